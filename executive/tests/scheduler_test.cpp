// The executive's scheduler without windows: the slot plan, the automatic
// start gate, the day roll, the staged shutdown on the clock, the reported
// lines, and the schedule query.
#include "executive/ostran/scheduler.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "executive/tests/ostran_test_support.h"
#include "configurator/common/config_access.h"
#include "platform/db/errors.h"

namespace vor::ostran {
namespace {

using namespace std::chrono_literals;

// A scheduler whose hooks write down what they are asked to do.
struct Recorded {
  ExecutiveState state;
  std::vector<std::string> logged;
  std::string panel1, panel2;
  int released = 0, unloaded = 0, autoStarts = 0, evaluations = 0;
  FileTransferScheduler scheduler{state, FileTransferScheduler::Hooks{
                                             [this](const std::string& s) { logged.push_back(s); },
                                             [this](const std::string& s) { panel1 = s; },
                                             [this] { return panel2; },
                                             [this](const std::string& s) { panel2 = s; },
                                             [this] { ++released; },
                                             [this] { ++unloaded; },
                                             [this] { ++autoStarts; },
                                             [this] { ++evaluations; }}};

  // The ticks (1-based) on which `slot`'s handler ran during `ticks` ticks.
  std::vector<int> runTicks(int slot, int ticks) {
    std::vector<int> when;
    for (int i = 1; i <= ticks; ++i) {
      const auto before = scheduler.runs(slot);
      scheduler.SchedulerTick();
      if (scheduler.runs(slot) != before) when.push_back(i);
    }
    return when;
  }
};

TEST(SlotPlan, StartUpThresholdsAndArmedSlots) {
  Recorded r;
  r.scheduler.setCounter(kSlotDayRoll, 4);  // counters are left alone
  r.scheduler.setThreshold(13, 9);          // so are slots 12-15's thresholds
  r.scheduler.arm(kSlotReportedLines);
  r.scheduler.InitSchedulerSlots();
  const std::int32_t thresholds[] = {1, 5, 1, 10, 1, 1, 1, 30, 2, 19999999, 5, 0, 0, 9, 0, 0};
  const std::set<int> armed = {kSlotAutoStartGate, kSlotEvaluation, kSlotStartUp, kSlotDayRoll};
  for (int slot = 0; slot < kSchedulerSlots; ++slot) {
    EXPECT_EQ(r.scheduler.threshold(slot), thresholds[slot]) << "slot " << slot;
    EXPECT_EQ(r.scheduler.armed(slot), armed.count(slot) == 1) << "slot " << slot;
  }
  EXPECT_EQ(r.scheduler.counter(kSlotDayRoll), 4);
}

// Each slot armed alone: the ticks its handler runs on, and whether it is
// still armed afterwards.
TEST(SlotPlan, EachSlotRunsOnItsTicksOnce) {
  struct Case {
    int slot;
    std::int32_t threshold;  // armed with it
    int ticks;
    std::vector<int> runs;
    bool armedAfter;
  };
  const Case cases[] = {
      {kSlotIdle0, 1, 3, {1}, false},
      {kSlotServerClosed, 1, 3, {1}, false},
      {kSlotEvaluation, 10, 25, {10, 20}, true},
      {kSlotStartUp, 1, 3, {1}, false},
      {kSlotBusyIndicator, 1, 3, {1, 2, 3}, true},
      {kSlotReportedLines, 1, 3, {1}, false},
      {kSlotDayRoll, 30, 61, {30, 60}, true},
      {kSlotReleaseServer, 2, 4, {2}, false},
      {kSlotShutdown1, 3, 7, {3}, false},
      {kSlotTrayIcon, 0, 3, {1}, false},
      // Never run, armed or not.
      {12, 0, 3, {}, true},
      {15, 1, 3, {}, true},
  };
  for (const Case& c : cases) {
    Recorded r;
    r.scheduler.arm(c.slot, c.threshold);
    EXPECT_EQ(r.runTicks(c.slot, c.ticks), c.runs) << "slot " << c.slot;
    EXPECT_EQ(r.scheduler.armed(c.slot), c.armedAfter) << "slot " << c.slot;
  }
}

TEST(SlotPlan, ADueSlotRunsOncePerTickWhateverItsCounter) {
  Recorded r;
  r.scheduler.arm(kSlotEvaluation, 10);
  r.scheduler.setCounter(kSlotEvaluation, 500);
  r.scheduler.arm(kSlotBusyIndicator, 1);
  EXPECT_EQ(r.runTicks(kSlotEvaluation, 3), std::vector<int>{1});
  EXPECT_EQ(r.evaluations, 1);
  // The busy indicator toggles once per tick (3 ticks, plus the first).
  EXPECT_EQ(r.scheduler.runs(kSlotBusyIndicator), 3u);
  EXPECT_EQ(r.panel2, std::string(kWorkingText));
}

TEST(SlotPlan, WorkOfTheHandlers) {
  Recorded r;
  r.state.ServerClosedFlag = false;
  r.scheduler.arm(kSlotServerClosed);
  r.scheduler.arm(kSlotReleaseServer, 1);
  r.scheduler.SchedulerTick();
  EXPECT_TRUE(r.state.ServerClosedFlag);
  EXPECT_EQ(r.released, 1);

  // Shutdown: slot 9 after 3 ticks shows its text and arms slot 10 (tested
  // in the same pass with counter 0), which releases the server and unloads
  // the frame 3 ticks later.
  Recorded s;
  s.scheduler.arm(kSlotShutdown1, 3);
  s.runTicks(kSlotShutdown1, 3);
  EXPECT_EQ(s.panel1, std::string(kDisconnectingText));
  EXPECT_TRUE(s.scheduler.armed(kSlotShutdown2));
  EXPECT_EQ(s.scheduler.threshold(kSlotShutdown2), 3);
  EXPECT_EQ(s.unloaded, 0);
  EXPECT_EQ(s.runTicks(kSlotShutdown2, 4), std::vector<int>{3});
  EXPECT_EQ(s.released, 1);
  EXPECT_EQ(s.unloaded, 1);
}

TEST(SlotPlan, AutomaticStartGate) {
  struct Case {
    bool ready;
    std::int16_t mode;
    int autoStarts;
    bool done;
    bool armedAfter;  // after 20 ticks
  };
  const Case cases[] = {
      {false, 1, 0, false, true},  // waits for the first evaluation, resetting its count
      {true, 1, 1, true, false},   // starts once, then disarms itself on its next turn
      {true, 6, 1, true, false},
      {true, 0, 0, true, false},   // a mode outside 1-6 marks the start done
      {true, 7, 0, true, false},
  };
  for (const Case& c : cases) {
    Recorded r;
    r.scheduler.InitSchedulerSlots();
    // The gate waits for the first evaluation to have run, not for the file
    // transfer server: a failing evaluation must not hold the start back.
    r.state.FirstEvaluationDone = c.ready;
    r.state.TransferServerReady = false;
    r.state.AutoStartMode = c.mode;
    const auto runs = r.runTicks(kSlotAutoStartGate, 20);
    EXPECT_EQ(r.autoStarts, c.autoStarts) << c.ready << "/" << c.mode;
    EXPECT_EQ(r.state.AutoStartDone, c.done) << c.ready << "/" << c.mode;
    EXPECT_EQ(r.scheduler.armed(kSlotAutoStartGate), c.armedAfter) << c.ready << "/" << c.mode;
    if (!c.ready) {
      EXPECT_EQ(runs, (std::vector<int>{5, 10, 15, 20}));
    }
  }
}

TEST(SlotPlan, DayRollOnTheProcessClock) {
  clock::ManualClock manual;
  clock::Clock::install(&manual);
  Recorded r;
  r.state.CurrentDay = Today();
  r.scheduler.InitSchedulerSlots();
  r.runTicks(kSlotDayRoll, 30);
  EXPECT_FALSE(r.state.DayChanged);
  manual.setWallTime(manual.wallNow() + 24h);
  r.runTicks(kSlotDayRoll, 30);
  EXPECT_TRUE(r.state.DayChanged);
  EXPECT_EQ(r.state.CurrentDay, Today());
  clock::Clock::install(nullptr);
}

TEST(SlotPlan, TheTimerTicksEverySecondOfTheClock) {
  clock::ManualClock manual;
  Recorded r;
  r.scheduler.arm(kSlotEvaluation, 1);
  r.scheduler.arm(kSlotShutdown1, 3);
  r.scheduler.startTimer(manual, [](std::function<void()> job) { job(); });
  manual.advance(6s);
  r.scheduler.stopTimer();
  manual.advance(3s);
  EXPECT_EQ(r.evaluations, 6);
  EXPECT_EQ(r.unloaded, 1);  // 3 s + 3 s after the close request
}

TEST(SlotPlan, ATickWhileAHandlerRunsIsDropped) {
  ExecutiveState state;
  FileTransferScheduler* self = nullptr;
  std::optional<bool> inner;
  FileTransferScheduler::Hooks hooks;
  // A handler that waits in a loop of its own, in which a tick falls due.
  hooks.releaseTransferServer = [&] { inner = self->SchedulerTick(); };
  FileTransferScheduler scheduler(state, hooks);
  self = &scheduler;
  scheduler.arm(kSlotReleaseServer, 1);
  EXPECT_TRUE(scheduler.SchedulerTick());
  EXPECT_EQ(inner, std::optional<bool>(false));
  EXPECT_EQ(scheduler.runs(kSlotReleaseServer), 1u);
}

// ---- Reported lines ------------------------------------------------------------------

TEST(ReportedLines, LoggedLineOfAReport) {
  const std::tuple<std::string, std::int32_t, std::string> cases[] = {
      {"a\r\nb", 7, "a-RefNumber= 7"},
      {"c", -5, "c-RefNumber=-5"},
      {"FTDirective Server Closing-3/7/2001 2:05:09 PM", 321, "FTDirective Server Closing-3/7/2001 2:05:09 PM-RefNumber= 321"},
      {"", 0, "-RefNumber= 0"},
      {"\r\nonly the second line", 1, "-RefNumber= 1"},
      {"lone\nline feed\r\nend", 2, "lone\nline feed-RefNumber= 2"},
      {"cr\ronly", -2147483647 - 1, "cr\ronly-RefNumber=-2147483648"},
  };
  for (const auto& [message, number, line] : cases) EXPECT_EQ(ReportedLines::LoggedLine(message, number), line);
}

TEST(ReportedLines, SlotSixLogsEveryLineInOrderAndSaysHowManyWereDropped) {
  Recorded r;
  r.scheduler.ReportLine("first");
  r.scheduler.SchedulerTick();  // armed by the first report, due one tick later
  EXPECT_EQ(r.logged, std::vector<std::string>{"first"});

  // Two reports before the tick: both, in order (none replaces the other),
  // and the second does not push the first back.
  r.logged.clear();
  r.scheduler.ReportLine("a-RefNumber= 7");
  r.scheduler.ReportLine("c-RefNumber=-5");
  r.scheduler.SchedulerTick();
  EXPECT_EQ(r.logged, (std::vector<std::string>{"a-RefNumber= 7", "c-RefNumber=-5"}));
  EXPECT_FALSE(r.scheduler.armed(kSlotReportedLines));

  r.logged.clear();
  for (int i = 0; i < 1005; ++i) r.scheduler.ReportLine("line " + std::to_string(i));
  r.scheduler.SchedulerTick();
  ASSERT_EQ(r.logged.size(), 1001u);
  EXPECT_EQ(r.logged.front(), "line 0");
  EXPECT_EQ(r.logged[999], "line 999");
  EXPECT_EQ(r.logged.back(), ReportedLines::DroppedNotice(5));
  EXPECT_NE(r.logged.back().find("5 reported line(s) dropped"), std::string::npos);

  r.logged.clear();
  r.scheduler.ReportLine("after");
  r.scheduler.SchedulerTick();
  EXPECT_EQ(r.logged, std::vector<std::string>{"after"});  // the count starts afresh
}

// ---- The schedule query -----------------------------------------------------------------

TEST(IsTransferScheduleActive, LooksAtScheduleSlotOneOnly) {
  const testing::Install install = testing::makeInstall();
  auto table = configdb::OpenTable(install.folder + "Bin/MalvorDB.mdb", "FileTransferSchedule");
  EXPECT_THROW(IsTransferScheduleActive(table.database, 12), db::DbError);  // an empty table fails
  const std::pair<const char*, bool> rows[] = {{"12:1", true}, {"12:2", false}, {"13:1", false}, {"13:2", true}};
  for (const auto& [key, active] : rows) {
    table.recordset.AddNew();
    table.recordset.Fields("AssociatedIDDirective") = key;
    table.recordset.Fields("TransferActivate") = active;
    table.recordset.Update();
  }
  EXPECT_TRUE(IsTransferScheduleActive(table.database, 12));
  EXPECT_FALSE(IsTransferScheduleActive(table.database, 13));  // only its slot 2 is active
  EXPECT_FALSE(IsTransferScheduleActive(table.database, 14));  // no schedule
  table.Close();
}

}  // namespace
}  // namespace vor::ostran
