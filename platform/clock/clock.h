// The one source of time for timed logic of the suite: wall-clock time (time
// stamps, schedules, day roll), monotonic time (idle exits, pacing, socket
// waits), waits that end early when a condition holds, and periodic timers.
//
// Production code uses Clock::system(). Tests install a ManualClock and move
// time on by hand, so a 5 s idle rule or a 250 ms pacing is proven without
// sleeping and without loosening what the test checks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace vor::clock {

using WallTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;
using TimerId = std::uint64_t;

class Clock {
 public:
  virtual ~Clock() = default;

  virtual WallTime wallNow() const = 0;
  virtual SteadyTime steadyNow() const = 0;

  // Waits on `cv` (with `lock` held) until `pred` holds or `timeout` has
  // passed on this clock. Returns pred(). Whoever changes the state behind
  // `pred` notifies `cv` as usual; a manual clock also wakes every waiter
  // whenever time is moved on.
  virtual bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                       Duration timeout, const std::function<bool()>& pred) = 0;

  // Sleeps for `d` on this clock.
  void sleepFor(Duration d);

  // Periodic timer: `fn` runs every `period` on the clock's timer context
  // until stopped. The system clock runs timers on a thread of its own; a
  // manual clock runs them inside advance(). stopTimer() waits for a running
  // callback of that timer to return, unless called from within it.
  virtual TimerId startTimer(Duration period, std::function<void()> fn) = 0;
  virtual void stopTimer(TimerId id) = 0;

  // The clock in use by this process (the system clock unless a test has
  // installed another). Setting nullptr restores the system clock.
  static Clock& current();
  static void install(Clock* clock);
  static Clock& system();
};

// While one lives on a thread, that thread's waits on the clock wait for
// another process's work (a bus call's reply): their bound is a bound on
// that process, which runs in real time. A test clock moves time no faster
// than real time through such a wait, so that the bound is never shorter in
// real time than its length. Nests; the system clock ignores it.
class OtherProcessWait {
 public:
  OtherProcessWait();
  ~OtherProcessWait();
  OtherProcessWait(const OtherProcessWait&) = delete;
  OtherProcessWait& operator=(const OtherProcessWait&) = delete;

  // Whether one lives on the calling thread.
  static bool active();
};

// Simulated time for tests. Starts at the wall time given (default
// 2001-03-07 14:05:09 UTC) and a steady time of its own; only advance() and
// setWallTime() move it.
class ManualClock : public Clock {
 public:
  explicit ManualClock(WallTime start = defaultStart());
  ~ManualClock() override;

  WallTime wallNow() const override;
  SteadyTime steadyNow() const override;
  bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
               Duration timeout, const std::function<bool()>& pred) override;
  TimerId startTimer(Duration period, std::function<void()> fn) override;
  void stopTimer(TimerId id) override;

  // Moves both clocks on by `d`, firing every timer that falls due on the
  // way, in time order (timers due at the same moment in start order), and
  // wakes all waiters.
  void advance(Duration d);
  // Sets the wall clock alone (a day roll, a clock change); the steady clock
  // does not move and no timer fires.
  void setWallTime(WallTime t);
  // Number of threads currently blocked in waitFor (tests use it to know a
  // worker has reached its wait before moving time on).
  int waiters() const;

  static WallTime defaultStart();

 private:
  struct Timer {
    Duration period;
    SteadyTime due;
    std::function<void()> fn;
  };
  void wakeAll();

  mutable std::mutex mutex_;
  WallTime wall_;
  SteadyTime steady_;
  std::map<TimerId, Timer> timers_;
  TimerId nextId_ = 1;
  std::map<std::condition_variable_any*, int> waiting_;
  int waiterCount_ = 0;
};

}  // namespace vor::clock
