/*
 * Checks the slot table in two ways. The pass cases call tick() directly: each sets up a table,
 * runs a number of ticks and compares the recorded handler runs and the final counters. The clock
 * tests drive the table from a ManualClock and let an Owner queue stand for the owner's thread, so
 * posting, coalescing, dropping and stopping can be stepped through without real time or threads.
 */
#include "platform/slots/slots.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using vor::clock::ManualClock;
using vor::slots::AfterRun;
using vor::slots::BusyPolicy;
using vor::slots::Options;
using vor::slots::SlotTable;

namespace {

// Records "tick:slot" for every handler run.
struct Log {
  std::vector<std::string> runs;
  void add(const SlotTable& t, int slot) { runs.push_back(std::to_string(t.ticks()) + ":" + std::to_string(slot)); }
};

// One row of the pass test. The tick numbers in `runs` count from the end of `setup`, which may
// itself tick the table.
struct PassCase {
  const char* name;
  Options options;
  std::function<void(SlotTable&, Log&)> setup;
  int ticks;
  std::vector<std::string> runs;
  // Counters after the last tick, for the slots listed.
  std::vector<std::pair<int, int>> counters;
};

// GoogleTest finds this by its name and prints the case's title instead of its raw bytes.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

// The run is logged before `then` acts, so it shows even if `then` disarms the slot. The handler
// holds `t` and `log` by reference; both must outlive its last run.
void recordOn(SlotTable& t, Log& log, int slot, std::function<void()> then = {}) {
  t.setHandler(slot, [&t, &log, slot, then] {
    log.add(t, slot);
    if (then) then();
  });
}

Options table(int slots, bool zeroAfterRun = true, bool zeroIdle = true) {
  Options o;
  o.slots = slots;
  o.zeroAfterRun = zeroAfterRun;
  o.zeroIdleCounters = zeroIdle;
  return o;
}

// A table whose slots each count when the pass reaches them.
Options visiting(int slots) {
  Options o = table(slots, false);
  o.countOnVisit = true;
  return o;
}

const std::vector<PassCase>& passCases() {
  static const std::vector<PassCase> cases = {
      {"threshold 1 runs on every tick after arming", table(20),
       [](SlotTable& t, Log& l) {
         recordOn(t, l, 0);
         t.arm(0, 1);
       },
       3, {"1:0", "2:0", "3:0"}, {}},
      {"repeating slot runs every threshold ticks", table(20),
       [](SlotTable& t, Log& l) {
         // The counter reaches 3 on tick 3 and goes back to 0, reaches 3 again on tick 6, and tick
         // 7 leaves it at 1.
         recordOn(t, l, 4);
         t.arm(4, 3);
       },
       7, {"3:4", "6:4"}, {{4, 1}}},
      {"a handler that disarms its slot runs once and the counter stays 0", table(20),
       [](SlotTable& t, Log& l) {
         recordOn(t, l, 9, [&t] { t.disarm(9); });
         t.arm(9, 2);
       },
       6, {"2:9"}, {{9, 0}}},
      {"a handler re-arming its slot with a new threshold counts from 0", table(20),
       [](SlotTable& t, Log& l) {
         // Tick 2 runs the handler, which sets threshold 3 and counter 0; the next runs are
         // therefore on ticks 5 and 8.
         recordOn(t, l, 1, [&t] { t.arm(1, 3); });
         t.arm(1, 2);
       },
       8, {"2:1", "5:1", "8:1"}, {}},
      {"a higher slot armed in the pass is looked at with counter 0", table(16),
       [](SlotTable& t, Log& l) {
         // Tick 1 has already counted when slot 10 is armed, so the pass finds it at 0, below 1.
         // Tick 2 brings it to 1 and it runs.
         recordOn(t, l, 9, [&t] {
           t.disarm(9);
           t.arm(10, 1);
         });
         recordOn(t, l, 10, [&t] { t.disarm(10); });
         t.arm(9, 1);
       },
       3, {"1:9", "2:10"}, {}},
      {"a higher slot armed with threshold 0 runs in the same pass", table(16),
       [](SlotTable& t, Log& l) {
         // Slot 6 is reached later in the same pass with counter 0, and 0 is not below threshold
         // 0, so it runs at once.
         recordOn(t, l, 2, [&t] {
           t.disarm(2);
           t.arm(6, 0);
         });
         recordOn(t, l, 6, [&t] { t.disarm(6); });
         t.arm(2, 1);
       },
       2, {"1:2", "1:6"}, {}},
      {"a lower slot armed in the pass waits for the next tick's count", table(20),
       [](SlotTable& t, Log& l) {
         // The pass has gone by slot 0 when slot 5 arms it; tick 2 counts it to 1 and runs it.
         recordOn(t, l, 0, [&t] { t.disarm(0); });
         recordOn(t, l, 5, [&t] {
           t.disarm(5);
           t.arm(0, 1);
         });
         t.arm(5, 1);
       },
       3, {"1:5", "2:0"}, {}},
      {"a slot without handler never runs and its counter keeps counting", table(20),
       [](SlotTable& t, Log&) { t.arm(17, 2); }, 5, {}, {{17, 5}}},
      {"a disarmed slot's counter goes back to 0", table(20),
       [](SlotTable& t, Log&) {
         // Two ticks in the setup bring the counter to 2, so the single tested tick has something
         // to zero.
         t.arm(3, 100);
         t.tick();
         t.tick();
         t.disarm(3);
       },
       1, {}, {{3, 0}}},
      {"idle counters kept when the table keeps them", table(16, false, false),
       [](SlotTable& t, Log&) {
         t.arm(3, 100);
         t.tick();
         t.tick();
         t.disarm(3);
       },
       4, {}, {{3, 2}}},
      {"without zeroing after a run the handler owns its counter", table(16, false),
       [](SlotTable& t, Log& l) {
         // Slot 1 zeroes itself on ticks 2 and 4 and stands at 1 after tick 5. Slot 10 only
         // disarms on tick 3 with counter 3; the idle zeroing of tick 4 takes it to 0.
         recordOn(t, l, 1, [&t] { t.setCounter(1, 0); });
         recordOn(t, l, 10, [&t] { t.disarm(10); });
         t.arm(1, 2);
         t.arm(10, 3);
       },
       5, {"2:1", "3:10", "4:1"}, {{1, 1}, {10, 0}}},
      {"without zeroing a handler that leaves its counter runs on every tick", table(20, false),
       [](SlotTable& t, Log& l) {
         // Nothing zeroes the counter: it goes 2, 3, 4 and stays at or above the threshold of 2.
         recordOn(t, l, 2);
         t.arm(2, 2);
       },
       4, {"2:2", "3:2", "4:2"}, {{2, 4}}},
      {"thresholds compare signed: a negative one is due at once", table(20),
       [](SlotTable& t, Log& l) {
         recordOn(t, l, 7, [&t] { t.disarm(7); });
         t.arm(7, -5);
       },
       1, {"1:7"}, {}},
      {"counting on visit: a higher slot armed in the pass counts that tick", visiting(11),
       [](SlotTable& t, Log& l) {
         // Slot 10 is armed with counter 0 before the pass reaches it, counts to 1 on the visit
         // and runs in tick 1. Both slots are one-shot, so tick 2 runs nothing.
         recordOn(t, l, 0, [&t] { t.arm(10, 1); });
         recordOn(t, l, 10);
         t.setAfterRun(0, AfterRun::ZeroAndDisarm);
         t.setAfterRun(10, AfterRun::ZeroAndDisarm);
         t.arm(0, 1);
       },
       2, {"1:0", "1:10"}, {}},
      {"slot kinds: one-shot, periodic and one that keeps its count", visiting(11),
       [](SlotTable& t, Log& l) {
         // Slot 2 runs once and is disarmed. Slot 7 runs on ticks 2 and 4 and ends at 1. Slot 10
         // keeps its count, so it is due on ticks 3, 4 and 5 and ends at 5.
         recordOn(t, l, 2);
         recordOn(t, l, 7);
         recordOn(t, l, 10);
         t.setAfterRun(2, AfterRun::ZeroAndDisarm);
         t.setAfterRun(7, AfterRun::ZeroCounter);
         t.setAfterRun(10, AfterRun::Keep);
         t.arm(2, 2);
         t.arm(7, 2);
         t.arm(10, 3);
       },
       5, {"2:2", "2:7", "3:10", "4:7", "4:10", "5:10"}, {{2, 0}, {7, 1}, {10, 5}}},
      {"a one-shot slot that re-arms itself is disarmed when it returns", visiting(11),
       [](SlotTable& t, Log& l) {
         recordOn(t, l, 4, [&t] { t.arm(4, 1); });
         t.setAfterRun(4, AfterRun::ZeroAndDisarm);
         t.arm(4, 1);
       },
       3, {"1:4"}, {{4, 0}}},
      {"a held slot's counter stays 0 and it never runs while held", visiting(11),
       [](SlotTable& t, Log& l) {
         // Static because the lambdas use it after the setup has returned; it is set anew here
         // since it keeps its value between runs.
         static bool busy;
         busy = true;
         recordOn(t, l, 9);
         recordOn(t, l, 1, [] { busy = false; });
         t.setAfterRun(9, AfterRun::ZeroCounter);
         t.setHold(9, [] { return busy; });
         t.arm(9, 2);
         // Slot 1 ends the hold on tick 4, before the pass reaches slot 9, which counts to 1 in
         // that same tick, runs at 2 on tick 5 and is back at 1 after tick 6.
         t.arm(1, 4);
       },
       6, {"4:1", "5:1", "5:9", "6:1"}, {{9, 1}}},
      {"arming with the count kept", visiting(11),
       [](SlotTable& t, Log& l) {
         recordOn(t, l, 10);
         t.setAfterRun(10, AfterRun::Keep);
         // One tick takes the kept 2 to 3, the threshold. With arm() the count would restart at 0
         // and nothing would run.
         t.setCounter(10, 2);
         t.armKeepingCount(10, 3);
       },
       1, {"1:10"}, {{10, 3}}},
      {"slots run in ascending order within a tick", table(20),
       [](SlotTable& t, Log& l) {
         // Armed out of order on purpose: the slot number decides the order of runs, not the order
         // of arming.
         for (int s : {19, 3, 11}) {
           recordOn(t, l, s);
           t.arm(s, 1);
         }
       },
       1, {"1:3", "1:11", "1:19"}, {}},
  };
  return cases;
}

class Pass : public testing::TestWithParam<PassCase> {};

TEST_P(Pass, RunsWhatIsDue) {
  const PassCase& c = GetParam();
  SlotTable t(c.options);
  Log log;
  c.setup(t, log);
  log.runs.clear();
  const auto before = t.ticks();
  for (int i = 0; i < c.ticks; ++i) ASSERT_TRUE(t.tick());
  std::vector<std::string> rebased;
  // Takes the setup's ticks off the logged numbers: with `before` at 2, "3:4" becomes "1:4".
  for (const auto& r : log.runs) {
    const auto colon = r.find(':');
    rebased.push_back(std::to_string(std::stoull(r.substr(0, colon)) - before) + r.substr(colon));
  }
  EXPECT_EQ(rebased, c.runs) << c.name;
  for (auto [slot, counter] : c.counters) EXPECT_EQ(t.counter(slot), counter) << c.name << ", slot " << slot;
}

// Suites are named by index because the titles hold blanks, which GoogleTest does not accept in
// test names.
INSTANTIATE_TEST_SUITE_P(SlotTable, Pass, testing::ValuesIn(passCases()),
                         [](const testing::TestParamInfo<PassCase>& info) { return "case" + std::to_string(info.index); });

TEST(SlotTable, RefusesSlotNumbersOutsideTheTableAndEmptyTables) {
  SlotTable t(table(16));
  EXPECT_EQ(t.size(), 16);
  EXPECT_THROW(t.arm(16), std::out_of_range);
  EXPECT_THROW(t.setHandler(-1, [] {}), std::out_of_range);
  EXPECT_THROW(SlotTable(table(0)), std::invalid_argument);
  Options o;
  o.period = 0ms;
  EXPECT_THROW(SlotTable{o}, std::invalid_argument);
}

// The owner's thread as a queue of posted jobs that the test drains when it
// likes, so a busy owner is simply one that has not drained yet.
struct Owner {
  std::deque<std::function<void()>> jobs;
  // The function points at this Owner, so the Owner must outlive any timer that posts through it;
  // the tests declare it before the table.
  SlotTable::Post post() {
    return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
  }
  int drain() {
    int n = 0;
    while (!jobs.empty()) {
      // The job leaves the queue before it runs, since it may post more jobs or call drain()
      // again; left in front, it would be run twice.
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
      ++n;
    }
    return n;
  }
};

Options driven(BusyPolicy busy) {
  Options o;
  o.period = 100ms;
  o.busy = busy;
  return o;
}

TEST(SlotTableClock, TicksWaitingOnABusyOwnerBecomeOne) {
  for (BusyPolicy busy : {BusyPolicy::Coalesce, BusyPolicy::Drop}) {
    ManualClock clock;
    Owner owner;
    SlotTable t(driven(busy));
    t.start(clock, owner.post());
    // Five ticks fall due, at 100 to 500 ms. The first sets the pending flag and the other four
    // find it set, under either policy.
    clock.advance(550ms);
    EXPECT_EQ(owner.jobs.size(), 1u);
    owner.drain();
    EXPECT_EQ(t.ticks(), 1u);
    clock.advance(100ms);
    owner.drain();
    EXPECT_EQ(t.ticks(), 2u);
  }
}

TEST(SlotTableClock, TicksFallingDueDuringASlowHandlerAreCoalescedOrDropped) {
  struct Case {
    BusyPolicy busy;
    std::uint64_t ticksAfter;
  };
  for (Case c : {Case{BusyPolicy::Coalesce, 2}, Case{BusyPolicy::Drop, 1}}) {
    ManualClock clock;
    Owner owner;
    SlotTable t(driven(c.busy));
    // Disarms first, so that a coalesced second tick does not run the handler and move the clock
    // again.
    t.setHandler(3, [&] {
      t.disarm(3);
      clock.advance(350ms);  // a handler that keeps the thread 3.5 ticks
    });
    t.arm(3, 1);
    t.start(clock, owner.post());
    // The handler moves the clock from 100 to 450 ms, so 200, 300 and 400 fall due while it runs.
    // Coalesce posts the first and merges the others into it, giving 2 ticks; Drop sees the table
    // running and posts none, leaving 1.
    clock.advance(100ms);
    owner.drain();
    owner.drain();
    EXPECT_EQ(t.ticks(), c.ticksAfter) << (c.busy == BusyPolicy::Coalesce ? "coalesce" : "drop");
    // Regular ticking resumes either way.
    clock.advance(100ms);
    owner.drain();
    EXPECT_EQ(t.ticks(), c.ticksAfter + 1);
  }
}

TEST(SlotTableClock, ATickArrivingInsideANestedWaitIsDropped) {
  ManualClock clock;
  Owner owner;
  SlotTable t(driven(BusyPolicy::Coalesce));
  int runs = 0;
  // Starts as true so that the false expected below can only come from the nested call.
  bool nestedTickRan = true;
  t.setHandler(0, [&] {
    ++runs;
    t.disarm(0);
    // This tick is posted, as Coalesce allows, but the job reaches tick() while the outer one is
    // on the stack and is refused without being counted.
    clock.advance(100ms);
    owner.drain();  // a nested message loop, as a modal box or a bus call has
    nestedTickRan = t.tick();
  });
  t.arm(0, 1);
  t.start(clock, owner.post());
  clock.advance(100ms);
  owner.drain();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(t.ticks(), 1u);
  EXPECT_FALSE(nestedTickRan);
}

TEST(SlotTableClock, StoppedOrDestroyedTablesIgnoreTicksStillQueued) {
  ManualClock clock;
  Owner owner;
  {
    SlotTable t(driven(BusyPolicy::Coalesce));
    t.start(clock, owner.post());
    clock.advance(100ms);
    t.stop();
    EXPECT_FALSE(t.started());
    owner.drain();
    EXPECT_EQ(t.ticks(), 0u);
    clock.advance(1s);
    EXPECT_TRUE(owner.jobs.empty());
    t.start(clock, owner.post());
    clock.advance(100ms);
  }
  // The job is still taken from the queue and counted, but returns on the dead link before it uses
  // the table pointer.
  EXPECT_EQ(owner.drain(), 1);  // runs against a table that has gone: ignored
}

TEST(SlotTableClock, WithoutAPostTicksRunOnTheClocksTimer) {
  ManualClock clock;
  SlotTable t(driven(BusyPolicy::Coalesce));
  int runs = 0;
  t.setHandler(2, [&] { ++runs; });
  // Ten ticks in one second with threshold 5 give runs on ticks 5 and 10.
  t.arm(2, 5);
  t.start(clock);
  clock.advance(1s);
  EXPECT_EQ(t.ticks(), 10u);
  EXPECT_EQ(runs, 2);
}

}  // namespace
