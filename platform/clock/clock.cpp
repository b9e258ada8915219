#include "platform/clock/clock.h"
#include "platform/threads/thread_start.h"

#include <atomic>
#include <thread>
#include <vector>

namespace vor::clock {
namespace {

// Real time. Timers run on one thread of their own, started with the first
// timer, each fired at its due time and re-armed from that due time so that
// a periodic timer does not drift.
class SystemClock final : public Clock {
 public:
  ~SystemClock() override {
    {
      std::lock_guard lk(mutex_);
      quit_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  WallTime wallNow() const override { return std::chrono::system_clock::now(); }
  SteadyTime steadyNow() const override { return std::chrono::steady_clock::now(); }

  bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, Duration timeout,
               const std::function<bool()>& pred) override {
    return cv.wait_for(lock, timeout, pred);
  }

  TimerId startTimer(Duration period, std::function<void()> fn) override {
    std::lock_guard lk(mutex_);
    TimerId id = nextId_++;
    timers_[id] = Timer{period, steadyNow() + period, std::move(fn)};
    if (!thread_.joinable()) thread_ = threads::spawn("vor-timers", [this] { run(); });
    cv_.notify_all();
    return id;
  }

  void stopTimer(TimerId id) override {
    std::unique_lock lk(mutex_);
    timers_.erase(id);
    if (std::this_thread::get_id() == thread_.get_id()) return;
    cv_.wait(lk, [&] { return running_ != id; });
  }

 private:
  struct Timer {
    Duration period;
    SteadyTime due;
    std::function<void()> fn;
  };

  void run() {
    std::unique_lock lk(mutex_);
    while (!quit_) {
      if (timers_.empty()) {
        cv_.wait(lk);
        continue;
      }
      auto next = timers_.begin();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.due < next->second.due) next = it;
      // A copy: a stopTimer while this waits erases the timer.
      if (const SteadyTime due = next->second.due; steadyNow() < due) {
        cv_.wait_until(lk, due);
        continue;
      }
      TimerId id = next->first;
      next->second.due += next->second.period;
      auto fn = next->second.fn;
      running_ = id;
      lk.unlock();
      fn();
      lk.lock();
      running_ = 0;
      cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<TimerId, Timer> timers_;
  TimerId nextId_ = 1;
  TimerId running_ = 0;
  bool quit_ = false;
  std::thread thread_;
};

std::atomic<Clock*> g_installed{nullptr};

}  // namespace

void Clock::sleepFor(Duration d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lk(m);
  waitFor(lk, cv, d, [] { return false; });
}

Clock& Clock::system() {
  // Never destroyed: worker threads (a link's loop, an echo writer) may ask
  // it for the time while exit() runs, whoever calls exit().
  static SystemClock* clock = new SystemClock;
  return *clock;
}

Clock& Clock::current() {
  Clock* c = g_installed.load(std::memory_order_acquire);
  return c ? *c : system();
}

void Clock::install(Clock* clock) { g_installed.store(clock, std::memory_order_release); }

// ---------------------------------------------------------------------------

ManualClock::ManualClock(WallTime start) : wall_(start), steady_(SteadyTime{} + std::chrono::hours(1)) {}

ManualClock::~ManualClock() {
  if (g_installed.load() == this) install(nullptr);
}

WallTime ManualClock::defaultStart() {
  // 2001-03-07 14:05:09 UTC
  return WallTime{} + std::chrono::seconds(983973909);
}

WallTime ManualClock::wallNow() const {
  std::lock_guard lk(mutex_);
  return wall_;
}

SteadyTime ManualClock::steadyNow() const {
  std::lock_guard lk(mutex_);
  return steady_;
}

bool ManualClock::waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, Duration timeout,
                          const std::function<bool()>& pred) {
  const SteadyTime deadline = steadyNow() + timeout;
  {
    std::lock_guard lk(mutex_);
    ++waiting_[&cv];
    ++waiterCount_;
  }
  bool result;
  for (;;) {
    if (pred()) {
      result = true;
      break;
    }
    if (steadyNow() >= deadline) {
      result = pred();
      break;
    }
    // advance() cannot take the waiter's own lock to notify it safely, so a
    // wake-up could fall between the checks above and the wait; a short real
    // wait closes that gap at a cost that only tests pay.
    cv.wait_for(lock, std::chrono::milliseconds(2));
  }
  std::lock_guard lk(mutex_);
  if (--waiting_[&cv] == 0) waiting_.erase(&cv);
  --waiterCount_;
  return result;
}

TimerId ManualClock::startTimer(Duration period, std::function<void()> fn) {
  std::lock_guard lk(mutex_);
  TimerId id = nextId_++;
  timers_[id] = Timer{period, steady_ + period, std::move(fn)};
  return id;
}

void ManualClock::stopTimer(TimerId id) {
  std::lock_guard lk(mutex_);
  timers_.erase(id);
}

void ManualClock::advance(Duration d) {
  std::unique_lock lk(mutex_);
  const SteadyTime target = steady_ + d;
  for (;;) {
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->second.due <= target && (next == timers_.end() || it->second.due < next->second.due)) next = it;
    if (next == timers_.end()) break;
    wall_ += std::chrono::duration_cast<WallTime::duration>(next->second.due - steady_);
    steady_ = next->second.due;
    next->second.due += next->second.period;
    auto fn = next->second.fn;
    lk.unlock();
    fn();
    lk.lock();
  }
  wall_ += std::chrono::duration_cast<WallTime::duration>(target - steady_);
  steady_ = target;
  lk.unlock();
  wakeAll();
}

void ManualClock::setWallTime(WallTime t) {
  {
    std::lock_guard lk(mutex_);
    wall_ = t;
  }
  wakeAll();
}

int ManualClock::waiters() const {
  std::lock_guard lk(mutex_);
  return waiterCount_;
}

void ManualClock::wakeAll() {
  // Notified under mutex_ so that no waiter can deregister and destroy its
  // condition variable in between.
  std::lock_guard lk(mutex_);
  for (auto& [cv, n] : waiting_) cv->notify_all();
}

namespace {
thread_local int t_otherProcessWaits = 0;
}  // namespace

OtherProcessWait::OtherProcessWait() { ++t_otherProcessWaits; }
OtherProcessWait::~OtherProcessWait() { --t_otherProcessWaits; }
bool OtherProcessWait::active() { return t_otherProcessWaits > 0; }

}  // namespace vor::clock
