// Threads a program waits for, started or the program ended.
//
// A program that goes on without a thread it waits for hangs: a call handed
// to the thread is never answered, a timer never fires, and the wait may sit
// where no signal can end it. So a thread that cannot start (the system has
// no memory or task left for it) ends the program at once: one line on
// standard error naming the program and the thread ("Drovik: cannot start
// its thread vor-windows: Resource temporarily unavailable") and exit status
// kThreadStartFailedStatus, never a hang, an abort or a core.
//
// Test-only: VOR_FAIL_THREAD_START names threads (by their names here,
// separated by commas) whose start fails as if the system had refused it.
#pragma once

#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

class QThread;

namespace vor::threads {

inline constexpr int kThreadStartFailedStatus = 1;

// The variable that makes named threads fail to start.
inline constexpr char kFailStartVariable[] = "VOR_FAIL_THREAD_START";

// Says that the thread `name` could not start, for `cause`, and ends the
// program (no destructors: the threads that did start still run).
[[noreturn]] void endForThread(std::string_view name, std::string_view cause);

// Whether VOR_FAIL_THREAD_START names `name`.
bool failsForTest(std::string_view name);

// A std::thread running `fn`, named `name` for the line above.
template <class F>
std::thread spawn(std::string_view name, F&& fn) {
  if (failsForTest(name)) endForThread(name, "refused for a test");
  try {
    return std::thread(std::forward<F>(fn));
  } catch (const std::system_error& e) {
    endForThread(name, e.code().message());
  }
}

// Starts `thread` (named by its object name), which the program then waits
// for.
void start(QThread& thread);

}  // namespace vor::threads
