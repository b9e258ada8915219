// A manual clock, installed as the process clock, that moves on only while
// the thread that made it waits: in its event loop, where a timer of that
// loop moves it on in steps between the loop's events, or blocked on the
// clock itself (a sleep or a bounded wait on the clock, a synchronous call
// whose bound is on the clock), where a watcher thread moves it on in steps
// for as long as that thread is blocked in the clock's wait. So simulated
// time never moves while the test or the code under test runs on that
// thread (a window's handler, a pass of its scheduler, a check between two
// reads of the clock), and it moves no further than a few steps in one turn
// of the loop: a machine that holds the test's thread back holds its clock
// back with it. On a quiet machine it moves a step a millisecond, as a
// RunningClock does. Through a wait on another process's work (a bus
// call's reply, marked by vor::clock::OtherProcessWait) it moves no faster
// than real time, whatever its step: a bound on another process is never
// shorter in real time than the product's own.
//
// For tests of windows and servers whose code runs on the test's thread.
// Code that waits on the clock from worker threads while the test thread
// blocks on something other than the clock (no event loop, no clock wait)
// needs RunningClock, which moves from a thread of its own.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clock/clock.h"
#include "testing/support/clock_hold.h"
#include "testing/support/utc_time.h"

namespace vor::testsupport {

class LoopClock {
 public:
  explicit LoopClock(vor::clock::Duration step = std::chrono::milliseconds(10)) : step_(step) {
    vor::clock::Clock::install(&clock_);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(1);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { turn(); });
    resumeSteps();
    watcher_ = std::thread([this] { watch(); });
  }
  ~LoopClock() {
    done_ = true;
    watcher_.join();
    timer_->stop();
    vor::clock::Clock::install(nullptr);
  }
  LoopClock(const LoopClock&) = delete;
  LoopClock& operator=(const LoopClock&) = delete;

  // Stops the clock's own steps; it stays installed and moves only when the
  // test advances it (testsupport::stepUntil, tickUntil). Holds nest: the
  // steps start again when every pause has its resume.
  void pause() {
    {
      // Waits for a watcher's step in flight, so none lands after the hold.
      const std::lock_guard lk(moving_);
      ++holds_;
    }
    timer_->stop();
  }
  void resume() {
    {
      const std::lock_guard lk(moving_);
      if (holds_ == 0 || --holds_ > 0) return;
    }
    resumeSteps();
  }

  vor::clock::ManualClock& clock() { return clock_; }

  // Holds the clock for a scope.
  using Paused = ClockHold<LoopClock>;

 private:
  // The most steps one turn of the loop moves the clock: a turn that comes
  // late (the thread was busy or held back) moves it no further.
  static constexpr qint64 kMostStepsATurn = 4;

  void resumeSteps() {
    sinceStep_.start();
    timer_->start();
  }
  // A step for each millisecond since the last turn, up to kMostStepsATurn.
  void turn() {
    const qint64 steps = std::clamp<qint64>(sinceStep_.restart(), 1, kMostStepsATurn);
    clock_.advance(step_ * steps);
  }

  // A step a millisecond while the owning thread is blocked in a wait on
  // the clock, and none while it runs or the clock is held. A wait on
  // another process counts from the first look that finds it (the real
  // time before that look may have passed before the wait began), and each
  // later look moves the clock no more than the real time since the one
  // before: so the clock never moves further through such a wait than the
  // real time the wait has taken.
  void watch() {
    auto last = std::chrono::steady_clock::now();
    std::uint64_t seenOtherWait = 0;
    while (!done_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto now = std::chrono::steady_clock::now();
      const std::lock_guard lk(moving_);
      if (holds_ == 0 && clock_.ownerWaits()) {
        if (!clock_.ownerWaitsOnOtherProcess()) {
          clock_.advance(step_);
        } else if (const std::uint64_t wait = clock_.otherProcessWaitsBegun(); wait != seenOtherWait) {
          seenOtherWait = wait;
        } else {
          clock_.advance(std::min<vor::clock::Duration>(step_, now - last));
        }
      }
      last = now;
    }
  }

  // The manual clock, knowing when the thread that made it is blocked in
  // one of its waits.
  class OwnedClock final : public vor::clock::ManualClock {
   public:
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, vor::clock::Duration timeout,
                 const std::function<bool()>& pred) override {
      if (std::this_thread::get_id() != owner_) return ManualClock::waitFor(lock, cv, timeout, pred);
      struct Counted {
        std::atomic<int>* n;
        explicit Counted(std::atomic<int>* count) : n(count) {
          if (n) ++*n;
        }
        ~Counted() {
          if (n) --*n;
        }
        // Counted on another process before counted at all, and the other
        // way round at the end: the watcher never takes such a wait for one
        // of the clock's own.
      };
      const bool onOtherProcess = vor::clock::OtherProcessWait::active();
      // Numbered before it is counted: the watcher that finds it counts its
      // real time only from then on.
      if (onOtherProcess) ++otherProcessWaitsBegun_;
      const Counted onOther(onOtherProcess ? &ownerWaitsOnOthers_ : nullptr), counted(&ownerWaits_);
      return ManualClock::waitFor(lock, cv, timeout, pred);
    }
    bool ownerWaits() const { return ownerWaits_ > 0; }
    bool ownerWaitsOnOtherProcess() const { return ownerWaitsOnOthers_ > 0; }
    // How many of the owner's waits on another process have begun.
    std::uint64_t otherProcessWaitsBegun() const { return otherProcessWaitsBegun_; }

   private:
    const std::thread::id owner_ = std::this_thread::get_id();
    std::atomic<int> ownerWaits_{0};
    std::atomic<int> ownerWaitsOnOthers_{0};
    std::atomic<std::uint64_t> otherProcessWaitsBegun_{0};
  };

  vor::clock::Duration step_;
  std::mutex moving_;
  int holds_ = 0;
  std::atomic<bool> done_{false};
  std::thread watcher_;
  OwnedClock clock_;
  std::unique_ptr<QTimer> timer_ = std::make_unique<QTimer>();
  QElapsedTimer sinceStep_;
};

}  // namespace vor::testsupport
