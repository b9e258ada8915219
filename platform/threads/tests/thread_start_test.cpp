#include "platform/threads/thread_start.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QThread>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// What makes the start fail: the system with no room left for a thread's
// stack, or the test switch.
enum class Refusal { NoRoom, TestSwitch };

// Leaves the process too little address space for another thread's stack.
void leaveNoRoomForAThread() {
  std::ifstream status("/proc/self/status");
  long kb = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) kb = std::stol(line.substr(7));
  const rlim_t limit = rlim_t(kb + 1024) * 1024;
  const rlimit r{limit, limit};
  ::setrlimit(RLIMIT_AS, &r);
}

void refuse(Refusal how) {
  if (how == Refusal::NoRoom) leaveNoRoomForAThread();
  else ::setenv(vor::threads::kFailStartVariable, "vor-other,vor-test-worker", 1);
}

void startAQThread(Refusal how) {
  QThread thread;
  thread.setObjectName(QStringLiteral("vor-test-worker"));
  refuse(how);
  vor::threads::start(thread);
  std::_Exit(0);  // went on: the start was not refused
}

void spawnAStdThread(Refusal how) {
  refuse(how);
  std::thread thread = vor::threads::spawn("vor-test-worker", [] {});
  thread.join();
  std::_Exit(0);
}

// A thread the toolkit starts for itself, not through start().
void startAToolkitThread() {
  QThread thread;
  leaveNoRoomForAThread();
  thread.start();
  std::_Exit(0);
}

constexpr char kNoRoom[] = "Resource temporarily unavailable";
constexpr char kSwitch[] = "refused for a test";

std::string oneLine(const std::string& what, const char* cause) {
  return "^threads_tests: cannot start " + what + ": " + cause + "\n$";
}

bool underASanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

}  // namespace

// Every way a thread the program waits for can fail to start ends the
// program with status 1 and one line naming the program and the thread:
// never a hang, an abort or a core.
TEST(ThreadStart, AThreadThatCannotStartEndsTheProgramInOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string named = "its thread vor-test-worker";
  EXPECT_EXIT(startAQThread(Refusal::TestSwitch), testing::ExitedWithCode(1), oneLine(named, kSwitch));
  EXPECT_EXIT(spawnAStdThread(Refusal::TestSwitch), testing::ExitedWithCode(1), oneLine(named, kSwitch));
  // An address-space limit means nothing under a sanitizer's shadow memory.
  if (underASanitizer()) return;
  EXPECT_EXIT(startAQThread(Refusal::NoRoom), testing::ExitedWithCode(1), oneLine(named, kNoRoom));
  EXPECT_EXIT(spawnAStdThread(Refusal::NoRoom), testing::ExitedWithCode(1), oneLine(named, kNoRoom));
  EXPECT_EXIT(startAToolkitThread(), testing::ExitedWithCode(1), oneLine("a thread of the toolkit", kNoRoom));
}

// Threads the switch does not name start as ever.
TEST(ThreadStart, ThreadsTheSwitchDoesNotNameStart) {
  ::setenv(vor::threads::kFailStartVariable, "vor-test-worker-2,other", 1);
  std::atomic<int> ran{0};
  std::unique_ptr<QThread> qthread(QThread::create([&] { ++ran; }));
  qthread->setObjectName(QStringLiteral("vor-test-worker"));
  vor::threads::start(*qthread);
  std::thread plain = vor::threads::spawn("vor-test-worker", [&] { ++ran; });
  plain.join();
  EXPECT_TRUE(qthread->wait(QDeadlineTimer(60000))) << "the started thread never ended";
  EXPECT_EQ(ran, 2);
  ::unsetenv(vor::threads::kFailStartVariable);
}
