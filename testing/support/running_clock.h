// A manual clock, installed as the process clock, that moves itself on in
// small steps from a thread of its own: waits of seconds and tens of seconds
// run out in moments without being shortened. Not installed, it runs only
// what is given it explicitly, while the rest of the process keeps real time.
#pragma once

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/clock/clock.h"

namespace vor::testsupport {

// The wall time of a date and time of day given in UTC (tests run with
// TZ=UTC, so it is also the local time they expect).
inline vor::clock::WallTime utcTime(int year, int month, int day, int h, int m, int s) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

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

  // Holds the clock for a scope and lets it run again when the scope ends,
  // however the scope is left (an early return of a failed wait too).
  class Paused {
   public:
    explicit Paused(RunningClock& clock) : clock_(clock) { clock_.pause(); }
    ~Paused() { clock_.resume(); }
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;

   private:
    RunningClock& clock_;
  };

 private:
  bool installed_;
  vor::clock::Duration step_;
  vor::clock::ManualClock clock_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace vor::testsupport
