// A manual clock, installed as the process clock, that moves itself on in
// small steps from a thread of its own: waits of seconds and tens of seconds
// run out in moments without being shortened. Not installed, it runs only
// what is given it explicitly, while the rest of the process keeps real time.
//
// It moves whatever the code under test is doing, so a busy moment can run
// a time-out out unseen: for code whose waits on the clock block the test's
// thread (worker threads, sleeps on the clock) and that waits on nothing
// real. Code that runs on the test's event loop takes LoopClock
// (loop_clock.h), which moves only while that loop waits.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock/clock.h"
#include "testing/support/clock_hold.h"
#include "testing/support/utc_time.h"

namespace vor::testsupport {

class RunningClock {
 public:
  explicit RunningClock(vor::clock::Duration step = std::chrono::milliseconds(100), bool install = true)
      : installed_(install), step_(step) {
    if (installed_) vor::clock::Clock::install(&clock_);
    resume();
  }
  ~RunningClock() {
    pause();
    if (installed_) vor::clock::Clock::install(nullptr);
  }
  // Stops the clock's own steps; it stays installed and moves only when the
  // test advances it, so a busy machine cannot let timers fall due unseen.
  void pause() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void resume() {
    if (thread_.joinable()) return;
    done_ = false;
    thread_ = std::thread([this] {
      while (!done_) {
        clock_.advance(step_);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  RunningClock(const RunningClock&) = delete;
  RunningClock& operator=(const RunningClock&) = delete;

  vor::clock::ManualClock& clock() { return clock_; }

  // Holds the clock for a scope.
  using Paused = ClockHold<RunningClock>;

 private:
  bool installed_;
  vor::clock::Duration step_;
  vor::clock::ManualClock clock_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace vor::testsupport
