#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using vor::clock::Clock;
using vor::clock::ManualClock;

namespace {

// Polls `done` until it holds; false when it still did not after a minute,
// far beyond what a busy machine needs for another thread's step.
template <class F>
bool within(F done) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

TEST(ManualClock, TimersFireInTimeOrderAsTimeMovesOn) {
  ManualClock clock;
  std::vector<std::string> fired;
  clock.startTimer(250ms, [&] { fired.push_back("pace"); });
  clock.startTimer(1s, [&] { fired.push_back("tick"); });
  const auto wall0 = clock.wallNow();
  clock.advance(1s);
  EXPECT_EQ(fired, (std::vector<std::string>{"pace", "pace", "pace", "pace", "tick"}));
  EXPECT_EQ(clock.wallNow() - wall0, 1s);
}

TEST(ManualClock, StoppedTimerNoLongerFiresEvenFromItsOwnCallback) {
  ManualClock clock;
  int count = 0;
  vor::clock::TimerId id = 0;
  id = clock.startTimer(100ms, [&] {
    if (++count == 3) clock.stopTimer(id);
  });
  clock.advance(10s);
  EXPECT_EQ(count, 3);
}

TEST(ManualClock, WaitEndsOnTimeoutOnlyWhenSimulatedTimePasses) {
  ManualClock clock;
  std::mutex m;
  std::condition_variable_any cv;
  std::atomic<bool> done{false};
  std::atomic<int> checks{0};
  std::thread waiter([&] {
    std::unique_lock lk(m);
    bool r = clock.waitFor(lk, cv, 5s, [&] {
      ++checks;
      return false;
    });
    EXPECT_FALSE(r);
    done = true;
  });
  ASSERT_TRUE(within([&] { return clock.waiters() == 1; })) << "the waiter never waited";
  clock.advance(4900ms);
  // A check of the condition begun after the move is followed, under the
  // waiter's lock, by its look at the time: once the lock is free again the
  // waiter has either gone back to its wait or ended.
  const int before = [&] {
    std::lock_guard lk(m);
    return checks.load();
  }();
  ASSERT_TRUE(within([&] { return checks > before; })) << "the waiter never looked again after the clock moved";
  {
    std::lock_guard lk(m);
    EXPECT_FALSE(done);
  }
  clock.advance(100ms);
  waiter.join();
  EXPECT_TRUE(done);
}

TEST(ManualClock, WaitEndsEarlyWhenPredicateHolds) {
  ManualClock clock;
  std::mutex m;
  std::condition_variable_any cv;
  bool ready = false;
  std::thread waiter([&] {
    std::unique_lock lk(m);
    EXPECT_TRUE(clock.waitFor(lk, cv, 1h, [&] { return ready; }));
  });
  while (clock.waiters() == 0) std::this_thread::yield();
  {
    std::lock_guard lk(m);
    ready = true;
  }
  cv.notify_all();
  waiter.join();
}

TEST(ManualClock, WallTimeCanJumpWithoutMovingSteadyTime) {
  ManualClock clock;
  const auto steady0 = clock.steadyNow();
  clock.setWallTime(clock.wallNow() + 24h);
  EXPECT_EQ(clock.steadyNow(), steady0);
}

TEST(ClockCurrent, InstalledClockReplacesSystemUntilRemoved) {
  {
    ManualClock clock;
    Clock::install(&clock);
    EXPECT_EQ(&Clock::current(), &clock);
  }
  EXPECT_EQ(&Clock::current(), &Clock::system());
}

TEST(SystemClock, PeriodicTimerRunsAndStops) {
  Clock& clock = Clock::system();
  std::atomic<int> count{0};
  auto id = clock.startTimer(5ms, [&] { ++count; });
  ASSERT_TRUE(within([&] { return count >= 3; })) << "the timer never fired three times";
  clock.stopTimer(id);
  const int after = count;
  // One thread runs the timers, the earliest due first: by a later timer's
  // second run, the stopped one would have been due again.
  std::atomic<int> later{0};
  auto marker = clock.startTimer(5ms, [&] { ++later; });
  ASSERT_TRUE(within([&] { return later >= 2; })) << "the later timer never fired twice";
  clock.stopTimer(marker);
  EXPECT_EQ(count, after);
}

// A worker that asks the system clock for the time while exit() runs (a
// library ending the process under a running link or echo writer) finds it
// whole. The exit handler, registered before the clock is first used, runs
// after everything made later has been destroyed, and lets the worker ask
// only then.
TEST(SystemClockDeathTest, AWorkerStillAsksItWhileExitRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::atomic<int> phase{0};
        std::atexit([] {
          phase = 1;
          while (phase.load() != 2) std::this_thread::yield();
        });
        std::thread([] {
          while (phase.load() != 1) std::this_thread::yield();
          for (int i = 0; i < 100; ++i) (void)Clock::system().steadyNow();
          phase = 2;
        }).detach();
        (void)Clock::system().steadyNow();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
