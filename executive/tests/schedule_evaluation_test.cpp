// The schedule evaluation and the automatic start without windows: rows of
// FileTransferSchedule on a scratch install, a manual clock, a recording
// file transfer server, and launches and window searches of the test's own.
#include "executive/ostran/schedule_evaluation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "configurator/common/config_access.h"
#include "executive/ostran/auto_start.h"
#include "executive/ostran/emulation_list.h"
#include "executive/tests/ostran_test_support.h"
#include "platform/clock/clock.h"
#include "platform/launch/launch.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"

namespace vor::ostran {
namespace {

using values::Variant;

clock::WallTime at(int y, int mo, int d, int h, int mi, int s = 0) {
  return values::timePointFromOle(values::makeDate(y, mo, d) + values::makeTime(h, mi, s));
}

// A Hoxley.Application that writes down every call.
struct RecordingServer : TransferServerPort {
  bool held = false;
  bool alive = false;
  std::string failing;  // a member that fails
  std::vector<std::string> calls;
  int creations = 0;

  void check(const std::string& member) {
    calls.push_back(member);
    if (!held) throw ServerCallError(kErrObjectNotSet, "The object is not set");
    if (!alive || member == failing) throw ServerCallError(462, "The server is gone or cannot be reached");
  }
  bool exists() const override { return held; }
  void create() override {
    calls.push_back("create");
    ++creations;
    held = alive = true;
  }
  void release() override { held = false; }
  void GetRunningStatus() override { check("GetRunningStatus"); }
  void StartFileTransfer(const std::string& d, std::uint32_t w, std::int32_t id) override {
    check("StartFileTransfer " + d + " " + std::to_string(w) + " " + std::to_string(id));
  }
  void SetDirectivePath(const std::string& p) override { check("SetDirectivePath " + p); }
  void SetTransferType(const std::string& n, std::int32_t c) override { check("SetTransferType " + n + " " + std::to_string(c)); }
  void SetValidateandConnect() override { check("SetValidateandConnect"); }
  void AbortServerApp() override { check("AbortServerApp"); }
  int count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
};

struct Bench {
  testing::Install install = testing::makeInstall();
  clock::ManualClock clock{at(2026, 3, 10, 8, 0)};
  ExecutiveState state;
  RecordingServer server;
  std::vector<std::string> logged;
  std::string panel1;
  std::string directive = testing::scratch() + "/batch.dir";
  // directive number -> emulator ID
  std::map<std::int32_t, std::int32_t> emulations{{200000, 11}, {300000, 12}};
  ScheduleEvaluation eval{state, server,
                          ScheduleEvaluation::Hooks{
                              [this](const std::string& s) { logged.push_back(s); },
                              [this](const std::string& s) { panel1 = s; },
                              {},
                              [this](std::int32_t d, std::int32_t& id) {
                                const auto it = emulations.find(d);
                                if (it == emulations.end()) return std::string("NULL");
                                id = it->second;
                                return "File Transfer " + std::to_string(id);
                              },
                              [](const std::string&) { return false; },
                              [] { return 777U; }}};

  Bench() {
    clock::Clock::install(&clock);
    state.ConfigDatabasePath = install.folder + "Bin/MalvorDB.mdb";
    std::ofstream(directive) << "[END]\n";
    // The scratch install outlives a case: each starts without schedules.
    auto t = configdb::OpenTable(state.ConfigDatabasePath, "FileTransferSchedule");
    while (t.recordset.RecordCount() > 0) {
      t.recordset.MoveFirst();
      t.recordset.Delete();
    }
    t.Close();
  }
  ~Bench() { clock::Clock::install(nullptr); }

  // A row of "every 30 minutes from 08:30 on 10 March 2026", changed by `set`.
  int addRow(const std::string& key, const std::function<void(db::Recordset&)>& set = {}) {
    auto t = configdb::OpenTable(state.ConfigDatabasePath, "FileTransferSchedule");
    auto& rs = t.recordset;
    rs.AddNew();
    rs.Fields("AssociatedIDDirective") = key;
    rs.Fields("DirectiveFilePath") = directive;
    rs.Fields("TransferActivate") = true;
    rs.Fields("RepeatIntervalType") = std::int32_t{2};
    rs.Fields("EveryTimeAmout") = std::int32_t{30};
    rs.Fields("EveryTimeUnits") = std::int32_t{1};
    rs.Fields("StartDateYear") = std::int32_t{2026};
    rs.Fields("StartDateMonth") = std::int32_t{3};
    rs.Fields("StartDateDay") = std::int32_t{10};
    rs.Fields("StartTimeHour") = std::int32_t{8};
    rs.Fields("StartTimeMinute") = std::int32_t{30};
    if (set) set(rs);
    rs.Update();
    rs.Index("PrimaryKey");
    rs.MoveLast();
    const int id = values::toLong(rs.Fields("FileTransferID").Value());
    t.Close();
    return id;
  }
  Variant fieldOf(int id, std::string_view name) {
    auto t = configdb::OpenTable(state.ConfigDatabasePath, "FileTransferSchedule");
    t.recordset.Index("PrimaryKey");
    t.recordset.Seek("=", id);
    Variant v = t.recordset.Fields(name).Value();
    t.Close();
    return v;
  }
  void deleteRow(int id) {
    auto t = configdb::OpenTable(state.ConfigDatabasePath, "FileTransferSchedule");
    t.recordset.Index("PrimaryKey");
    t.recordset.Seek("=", id);
    t.recordset.Delete();
    t.Close();
  }
  // The row's due moment as local "yyyy-mm-dd hh:mm:ss".
  std::string dueOf(int id) {
    const double day = values::toDate(fieldOf(id, "CurrentStartDate"));
    const double time = values::toDate(fieldOf(id, "CurrentStartTime"));
    const auto p = values::fromOleDate(values::dateOnly(day) + values::timeOnly(time));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
    return text;
  }
  bool running(int id) { return values::toBool(fieldOf(id, "CurrentlyRunning")); }
  void pass() { eval.EvaluateTransferSchedules(); }
  void passAt(clock::WallTime t) {
    clock.setWallTime(t);
    pass();
  }
  // The run's end report: slot 2 sets the flag.
  void runEnded() { state.ServerClosedFlag = true; }
  bool loggedLine(const std::string& line) const { return std::find(logged.begin(), logged.end(), line) != logged.end(); }
};

TEST(ScheduledDirective, EveryNMinutesOrHoursLandsOnItsFullDateAndTime) {
  struct Case {
    const char* what;
    int unit, amount, startHour, startMinute, startDay;
    clock::WallTime reinit;
    std::string afterReinit;
    clock::WallTime run;  // a walk that finds the row due
    std::string afterRun;
    bool edge;  // the run falls on the due moment itself
  };
  const Case cases[] = {
      {"30 minutes from 08:30", 1, 30, 8, 30, 10, at(2026, 3, 10, 8, 0), "2026-03-10 08:29:59", at(2026, 3, 10, 8, 29, 59),
       "2026-03-10 08:59:00", true},
      {"30 minutes, run at 23:50", 1, 30, 8, 30, 10, at(2026, 3, 10, 8, 0), "2026-03-10 08:29:59",
       at(2026, 3, 10, 23, 50), "2026-03-11 00:20:00", false},
      {"2 hours, run at 23:00", 0, 2, 8, 30, 10, at(2026, 3, 10, 8, 0), "2026-03-10 08:29:59", at(2026, 3, 10, 23, 0),
       "2026-03-11 01:30:00", false},
      {"started after an earlier start date", 1, 30, 8, 0, 9, at(2026, 3, 10, 10, 5), "2026-03-10 10:35:00",
       at(2026, 3, 10, 10, 35), "2026-03-10 11:05:00", true},
      {"hours from a start hour still to come", 0, 3, 14, 15, 9, at(2026, 3, 10, 10, 5), "2026-03-10 14:15:00",
       at(2026, 3, 10, 14, 15), "2026-03-10 17:15:00", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    const int id = b.addRow("200000:1", [&](db::Recordset& rs) {
      rs.Fields("EveryTimeUnits") = std::int32_t{c.unit};
      rs.Fields("EveryTimeAmout") = std::int32_t{c.amount};
      rs.Fields("StartTimeHour") = std::int32_t{c.startHour};
      rs.Fields("StartTimeMinute") = std::int32_t{c.startMinute};
      rs.Fields("StartDateDay") = std::int32_t{c.startDay};
    });
    b.passAt(c.reinit);
    EXPECT_EQ(b.dueOf(id), c.afterReinit);
    EXPECT_TRUE(b.loggedLine("File transfer server ready..\r\n"));
    // One second before it is due nothing starts.
    if (c.edge) {
      b.passAt(c.run - std::chrono::seconds(1));
      EXPECT_EQ(b.server.count("StartFileTransfer"), 0);
    }
    b.passAt(c.run);
    EXPECT_EQ(b.server.count("StartFileTransfer TransferDetail- 777 11"), 1);
    EXPECT_TRUE(b.loggedLine("Auto Start=File Transfer 11 id=11"));
    EXPECT_EQ(b.panel1, "Auto Start Emulator ID=11");
    EXPECT_EQ(b.dueOf(id), c.afterRun);
    EXPECT_TRUE(b.running(id));
    EXPECT_FALSE(b.state.ServerClosedFlag);
  }
}

TEST(ScheduledDirective, OneStartAPassAndTheWalkResumesAfterTheRun) {
  Bench b;
  const int first = b.addRow("200000:1");
  const int second = b.addRow("300000:1");
  b.passAt(at(2026, 3, 10, 8, 0));
  b.passAt(at(2026, 3, 10, 8, 31));
  EXPECT_TRUE(b.running(first));
  EXPECT_FALSE(b.running(second));
  EXPECT_EQ(b.server.calls, (std::vector<std::string>{
                                "GetRunningStatus", "create", "SetTransferType DIRECTIVE 6", "GetRunningStatus",
                                "StartFileTransfer TransferDetail- 777 11", "SetDirectivePath " + b.directive,
                                "SetTransferType DIRECTIVE 6", "SetValidateandConnect"}));
  // While the run goes on, passes only watch the server.
  b.server.calls.clear();
  b.passAt(at(2026, 3, 10, 8, 32));
  EXPECT_EQ(b.server.calls, std::vector<std::string>{"GetRunningStatus"});
  b.runEnded();
  b.passAt(at(2026, 3, 10, 8, 33));
  EXPECT_TRUE(b.running(second));
  EXPECT_EQ(b.server.count("StartFileTransfer TransferDetail- 777 12"), 1);
  // The first row's mark goes in the first pass that sees it with the run over.
  b.runEnded();
  b.passAt(at(2026, 3, 10, 8, 34));
  EXPECT_FALSE(b.running(first));
}

TEST(ScheduledDirective, ServerLossRowsDeletedAndTheDayChange) {
  Bench b;
  const int first = b.addRow("200000:1");
  const int second = b.addRow("300000:1", [](db::Recordset& rs) { rs.Fields("StartTimeHour") = std::int32_t{9}; });
  b.passAt(at(2026, 3, 10, 8, 0));
  b.passAt(at(2026, 3, 10, 8, 31));
  ASSERT_TRUE(b.running(first));
  // The server closed by hand mid-run: the next probe fails, the schedules
  // re-initialise and the server is made anew.
  b.server.alive = false;
  b.passAt(at(2026, 3, 10, 8, 32));
  EXPECT_TRUE(b.state.ServerClosedFlag);
  EXPECT_TRUE(b.state.ResyncSchedules);
  b.passAt(at(2026, 3, 10, 8, 33));
  EXPECT_FALSE(b.running(first));
  EXPECT_EQ(b.server.creations, 2);

  // A row deleted after the list was built: the walk that meets it says so,
  // the list is built afresh, and the rows after it run.
  b.deleteRow(first);
  b.passAt(at(2026, 3, 10, 9, 31));
  EXPECT_EQ(b.panel1, std::string(kNoMatchingScheduleId));
  EXPECT_TRUE(b.loggedLine(std::string(kNoMatchingScheduleId)));
  EXPECT_FALSE(b.running(second));
  b.passAt(at(2026, 3, 10, 9, 32));
  EXPECT_EQ(b.eval.scheduleList(), std::vector<std::string>{std::to_string(second)});
  b.passAt(at(2026, 3, 10, 9, 33));
  EXPECT_TRUE(b.running(second));

  // The day change: one clean-up, at the first walk at list position 1.
  b.runEnded();
  b.state.DayChanged = true;
  b.state.ScheduleIndex = 1;
  b.server.calls.clear();
  b.passAt(at(2026, 3, 11, 0, 0, 30));
  b.passAt(at(2026, 3, 11, 0, 0, 40));
  EXPECT_EQ(b.server.count("AbortServerApp"), 1);
  EXPECT_EQ(std::count(b.logged.begin(), b.logged.end(), "**resource clean-up and re-start ft server.**\r\n"), 1);
  EXPECT_FALSE(b.state.DayChanged);
}

TEST(ScheduledDirective, RowsThatCannotRunAreLoggedOnceAndSpent) {
  struct Case {
    const char* what;
    std::function<void(Bench&, db::Recordset&)> set;
    std::string logStart;
  };
  const Case cases[] = {
      {"no emulation has the reference",
       [](Bench&, db::Recordset& rs) { rs.Fields("AssociatedIDDirective") = "999999:1"; }, "Auto Start not made for 999999:1"},
      {"no colon", [](Bench&, db::Recordset& rs) { rs.Fields("AssociatedIDDirective") = "200000"; }, "Auto Start not made for 200000"},
      {"directive file NULL", [](Bench&, db::Recordset& rs) { rs.Fields("DirectiveFilePath") = "NULL"; },
       "Auto Start not made for 200000:1: the directive file \"NULL\""},
      {"a relative directive file", [](Bench&, db::Recordset& rs) { rs.Fields("DirectiveFilePath") = "batch.dir"; },
       "Auto Start not made for 200000:1: the directive file \"batch.dir\""},
      {"the server refuses a call", [](Bench& b, db::Recordset&) { b.server.failing = "SetValidateandConnect"; },
       "Auto Start not made for 200000:1: The server is gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    const int id = b.addRow("200000:1", [&](db::Recordset& rs) { c.set(b, rs); });
    b.passAt(at(2026, 3, 10, 8, 0));
    b.passAt(at(2026, 3, 10, 8, 31));
    EXPECT_FALSE(b.running(id));
    EXPECT_TRUE(b.state.ServerClosedFlag);
    EXPECT_EQ(std::count_if(b.logged.begin(), b.logged.end(),
                            [&](const std::string& l) { return l.rfind(c.logStart, 0) == 0; }),
              1);
    // The due time is spent: the next one lies 30 minutes on.
    EXPECT_EQ(b.dueOf(id), "2026-03-10 09:01:00");
  }

  // Empty start-date fields: that row is logged once with its FTid, the
  // others go on.
  Bench b;
  const int broken = b.addRow("300000:1", [](db::Recordset& rs) { rs.Fields("StartDateYear") = Variant::null(); });
  const int good = b.addRow("200000:1");
  for (int minute : {0, 31, 32, 33}) b.passAt(at(2026, 3, 10, 8, minute));
  EXPECT_TRUE(b.running(good));
  const std::string tag = "FTid =" + std::to_string(broken);
  EXPECT_EQ(std::count_if(b.logged.begin(), b.logged.end(),
                          [&](const std::string& l) { return l.find(tag) != std::string::npos; }),
            1);
}

TEST(ScheduledDirective, OnceOnlyAndWeeksOfTheMonth) {
  // Kind 1: once, on its start date at or after its start time; a later
  // re-initialisation does not make it run again.
  {
    Bench b;
    const int id = b.addRow("200000:1", [](db::Recordset& rs) { rs.Fields("RepeatIntervalType") = std::int32_t{1}; });
    b.passAt(at(2026, 3, 10, 8, 0));
    b.passAt(at(2026, 3, 10, 8, 29));
    EXPECT_EQ(b.server.count("StartFileTransfer"), 0);
    b.passAt(at(2026, 3, 10, 8, 30));
    EXPECT_EQ(b.server.count("StartFileTransfer"), 1);
    EXPECT_TRUE(values::toBool(b.fieldOf(id, "OneShotComplete")));
    b.runEnded();
    b.state.ResyncSchedules = true;
    b.passAt(at(2026, 3, 10, 9, 0));
    b.passAt(at(2026, 3, 10, 9, 1));
    EXPECT_EQ(b.server.count("StartFileTransfer"), 1);
    EXPECT_TRUE(values::toBool(b.fieldOf(id, "OneShotComplete")));
  }
  // Kind 4 on Saturdays (March 2026 begins on a Sunday): the 7th lies in
  // week 1, the 28th is the last Saturday.
  struct Case {
    const char* what;
    std::vector<const char*> weeks;
    std::vector<int> runDays;
  };
  const Case cases[] = {
      {"no week ticked: every Saturday", {}, {7, 14, 21, 28}},
      {"first week", {"WeekofMonthFirst"}, {7}},
      {"second week", {"WeekofMonthSecond"}, {14}},
      {"last", {"WeekofMonthLast"}, {28}},
      {"third and last", {"WeekofMonthThird", "WeekofMonthLast"}, {21, 28}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.addRow("200000:1", [&](db::Recordset& rs) {
      rs.Fields("RepeatIntervalType") = std::int32_t{4};
      rs.Fields("DayOfWeek") = std::int32_t{6};
      rs.Fields("StartDateDay") = std::int32_t{1};
      for (const char* w : {"WeekofMonthFirst", "WeekofMonthSecond", "WeekofMonthThird", "WeekofMonthFourth",
                            "WeekofMonthLast"})
        rs.Fields(w) = std::int32_t{0};
      for (const char* w : c.weeks) rs.Fields(w) = std::int32_t{1};
    });
    b.passAt(at(2026, 3, 1, 8, 0));
    std::vector<int> ran;
    for (int day = 1; day <= 31; ++day) {
      const int before = b.server.count("StartFileTransfer");
      b.passAt(at(2026, 3, day, 9, 0));
      b.runEnded();
      b.passAt(at(2026, 3, day, 9, 1));
      b.runEnded();
      if (b.server.count("StartFileTransfer") > before) ran.push_back(day);
    }
    EXPECT_EQ(ran, c.runDays);
  }
}

TEST(ScheduledDirective, WithoutAnActiveRowNoServerIsMade) {
  Bench b;
  b.addRow("200000:1", [](db::Recordset& rs) { rs.Fields("TransferActivate") = false; });
  for (int minute : {0, 31, 32}) b.passAt(at(2026, 3, 10, 8, minute));
  EXPECT_TRUE(b.server.calls.empty());
  EXPECT_TRUE(b.state.TransferServerReady);
  EXPECT_TRUE(b.state.ResyncSchedules);
  EXPECT_TRUE(b.state.FirstEvaluationDone);
}

// Kinds 3 (the ticked weekdays) and 5 (one day number of every month) over
// whole months, with passes before and after the start time each day and the
// run's end reported after each pass. March 2026 begins on a Sunday.
TEST(ScheduleCalendarDays, DaysOfTheWeekRunOnceOnEachTickedDay) {
  static constexpr const char* kDays[] = {"DayofWeekSunday",   "DayofWeekMonday", "DayofWeekTuesday",
                                          "DayofWeekWednesday", "DayofWeekThursday", "DayofWeekFriday",
                                          "DayofWeekSaturday"};
  struct Case {
    const char* what;
    std::vector<int> ticked;  // 0 Sunday .. 6 Saturday
    int startDay;
    std::vector<int> runDays;
  };
  const Case cases[] = {
      {"Monday and Wednesday", {1, 3}, 1, {2, 4, 9, 11, 16, 18, 23, 25, 30}},
      {"Saturday from the 15th", {6}, 15, {21, 28}},
      {"Sunday, the start date itself", {0}, 1, {1, 8, 15, 22, 29}},
      {"no day ticked", {}, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    const int id = b.addRow("200000:1", [&](db::Recordset& rs) {
      rs.Fields("RepeatIntervalType") = std::int32_t{3};
      rs.Fields("StartDateDay") = std::int32_t{c.startDay};
      for (int d = 0; d < 7; ++d) rs.Fields(kDays[d]) = std::int32_t{0};
      for (int d : c.ticked) rs.Fields(kDays[d]) = std::int32_t{1};
    });
    b.passAt(at(2026, 3, 1, 8, 0));
    std::vector<int> ran;
    for (int day = 1; day <= 31; ++day) {
      const int before = b.server.count("StartFileTransfer");
      for (int hour : {8, 9, 10}) {
        b.passAt(at(2026, 3, day, hour, 0));
        b.runEnded();
      }
      const int runs = b.server.count("StartFileTransfer") - before;
      EXPECT_LE(runs, 1) << "day " << day;
      if (runs > 0) ran.push_back(day);
    }
    EXPECT_EQ(ran, c.runDays);
    // The weekday (1 Sunday .. 7 Saturday) of the last run.
    if (!c.runDays.empty()) {
      EXPECT_EQ(values::toLong(b.fieldOf(id, "CurrentDayofWeek")), (c.runDays.back() - 1) % 7 + 1);
    }
  }
}

TEST(ScheduleCalendarDays, ADayOfTheMonthRunsOnceInEachMonthThatHasIt) {
  struct Case {
    const char* what;
    int dayNumber;
    int startDay;  // no start date holds this kind back
    std::vector<int> runDays;  // month * 100 + day
  };
  const Case cases[] = {
      {"the 10th", 10, 1, {310, 410}},
      {"the 10th, start date on the 20th", 10, 20, {310, 410}},
      {"the 31st: not in April", 31, 1, {331}},
      {"the 1st", 1, 1, {301, 401}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    const int id = b.addRow("200000:1", [&](db::Recordset& rs) {
      rs.Fields("RepeatIntervalType") = std::int32_t{5};
      rs.Fields("DayNumberOfEveryMonth") = std::int32_t{c.dayNumber};
      rs.Fields("StartDateDay") = std::int32_t{c.startDay};
    });
    b.passAt(at(2026, 3, 1, 7, 0));
    std::vector<int> ran;
    for (int month : {3, 4}) {
      for (int day = 1; day <= (month == 3 ? 31 : 30); ++day) {
        const int before = b.server.count("StartFileTransfer");
        for (int hour : {8, 9, 10}) {
          b.passAt(at(2026, month, day, hour, 0));
          b.runEnded();
        }
        const int runs = b.server.count("StartFileTransfer") - before;
        EXPECT_LE(runs, 1) << month << "/" << day;
        if (runs > 0) ran.push_back(month * 100 + day);
      }
    }
    EXPECT_EQ(ran, c.runDays);
    EXPECT_EQ(values::toLong(b.fieldOf(id, "CurrentMonthRun")), c.runDays.back() / 100);
  }
}

// Rows with one numeric field at an integer extreme, for each kind: a row
// whose numbers give a start or a next start outside what a date holds is
// logged once with its FTid and skipped; any other number changes nothing
// but whether (and when) the row is due.
// Beside them a sound row runs as always.
TEST(ScheduleExtremeNumbers, RowsWithNumbersAtTheIntegerExtremesAreSkippedWithOneLineEach) {
  const char* const numericFields[] = {
      "DirectiveFileReference", "CountMinutes", "CountHours", "MinutePulse", "EveryTimeAmout", "EveryTimeUnits",
      "DayNumberOfEveryMonth", "DayOfWeek", "FileTransferDeviceTitle", "StartTimeHour", "StartTimeMinute",
      "StartTimeAMPM", "StartDateMonth", "StartDateDay", "StartDateYear", "DayofWeekSunday", "DayofWeekMonday",
      "DayofWeekTuesday", "DayofWeekWednesday", "DayofWeekThursday", "DayofWeekFriday", "DayofWeekSaturday",
      "WeekofMonthFirst", "WeekofMonthSecond", "WeekofMonthThird", "WeekofMonthFourth", "WeekofMonthLast",
      "RepeatIntervalType", "CurrentDayofWeek", "CurrentWeekofMonth", "CurrentMonthRun"};
  // The start date at either extreme is no date; the start hour at either,
  // or the start minute at the lowest, puts the start time out of the dates'
  // range (the highest minute lies some 4,000 years on: never due); so does
  // the lowest interval of the kind that repeats every N minutes, at its
  // next start.
  const auto skipped = [](std::string_view name, std::int32_t value, int kind) {
    const bool lowest = value == std::numeric_limits<std::int32_t>::min();
    if (name == "StartDateYear" || name == "StartDateMonth" || name == "StartDateDay" || name == "StartTimeHour")
      return true;
    if (name == "StartTimeMinute") return lowest;
    if (name == "EveryTimeAmout") return kind == 2 && lowest;
    return false;
  };
  for (int kind = 1; kind <= 5; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    Bench b;
    struct Row {
      int id;
      std::string key, what;
      bool skipped;
    };
    std::vector<Row> rows;
    int next = 400000;
    for (const char* name : numericFields) {
      for (const std::int32_t value : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        // No emulation has these references: a row that comes due is spent
        // with a line of its own and leaves the walk going.
        const std::string key = std::to_string(next++) + ":1";
        const int id = b.addRow(key, [&](db::Recordset& rs) {
          rs.Fields("RepeatIntervalType") = std::int32_t{kind};
          rs.Fields(name) = value;
        });
        rows.push_back({id, key, fmt::format("{} = {}", name, value), skipped(name, value, kind)});
      }
    }
    const int good = b.addRow("200000:1");
    b.passAt(at(2026, 3, 10, 8, 0));
    for (int minute : {31, 32, 33, 34}) {
      b.passAt(at(2026, 3, 10, 8, minute));
      b.runEnded();
    }
    EXPECT_EQ(b.server.count("StartFileTransfer TransferDetail- 777 11"), 1);
    EXPECT_EQ(b.server.count("StartFileTransfer"), 1);
    EXPECT_NE(b.dueOf(good), "2026-03-10 08:29:59");
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      const std::string tag = "FTid =" + std::to_string(r.id) + "\r\n";
      const auto lines = std::count_if(b.logged.begin(), b.logged.end(),
                                       [&](const std::string& l) { return l.find(tag) != std::string::npos; });
      EXPECT_EQ(lines, r.skipped ? 1 : 0);
      if (r.skipped) {
        EXPECT_EQ(std::count_if(b.logged.begin(), b.logged.end(),
                                [&](const std::string& l) { return l.find("for " + r.key) != std::string::npos; }),
                  0);
      }
    }
  }
}

// Rows as the schedule editor writes them run as their kind says: an empty
// "every" box (stored as 0) on a row run by weekday or by day of the month
// is no reason to skip it, and a start minute of 60 or more carries on from
// the start hour. March 2026 begins on a Sunday.
TEST(ScheduleRowsAsTheEditorWritesThem, AnEmptyIntervalOnADayRowLetsItRunOnItsDays) {
  static constexpr const char* kDays[] = {"DayofWeekSunday",   "DayofWeekMonday", "DayofWeekTuesday",
                                          "DayofWeekWednesday", "DayofWeekThursday", "DayofWeekFriday",
                                          "DayofWeekSaturday"};
  struct Case {
    const char* what;
    int kind, units;
    std::vector<int> runDays;
  };
  const Case cases[] = {
      {"Mondays, the box in hours", 3, 0, {2, 9}},
      {"Mondays, the box in minutes", 3, 1, {2, 9}},
      {"the 4th of the month", 5, 0, {4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    const int id = b.addRow("200000:1", [&](db::Recordset& rs) {
      rs.Fields("RepeatIntervalType") = std::int32_t{c.kind};
      rs.Fields("EveryTimeAmout") = std::int32_t{0};
      rs.Fields("EveryTimeUnits") = std::int32_t{c.units};
      rs.Fields("StartDateDay") = std::int32_t{1};
      for (int d = 0; d < 7; ++d) rs.Fields(kDays[d]) = std::int32_t{d == 1 ? 1 : 0};
      rs.Fields("DayNumberOfEveryMonth") = std::int32_t{4};
    });
    b.passAt(at(2026, 3, 1, 8, 0));
    std::vector<int> ran;
    for (int day = 1; day <= 10; ++day) {
      const int before = b.server.count("StartFileTransfer");
      for (int hour : {8, 9, 10}) {
        b.passAt(at(2026, 3, day, hour, 0));
        b.runEnded();
      }
      if (b.server.count("StartFileTransfer") > before) ran.push_back(day);
    }
    EXPECT_EQ(ran, c.runDays);
    const std::string tag = "FTid =" + std::to_string(id);
    EXPECT_EQ(std::count_if(b.logged.begin(), b.logged.end(),
                            [&](const std::string& l) { return l.find(tag) != std::string::npos; }),
              0);
  }
}

TEST(ScheduleRowsAsTheEditorWritesThem, AStartMinuteOfSixtyOrMoreCarriesOnFromTheStartHour) {
  struct Case {
    const char* what;
    int kind, unit, amount, startHour, startMinute, startDay;
    clock::WallTime reinit;
    std::string afterReinit;
    clock::WallTime run;    // the first moment the row is due
    std::string afterRun;   // empty: the kind keeps its due moment
  };
  const Case cases[] = {
      // From an earlier start date the minute counts the interval on from
      // the start hour: 30 + 75 - 60 = 45.
      {"every 30 minutes, 10:75, from an earlier day", 2, 1, 30, 10, 75, 9, at(2026, 3, 10, 10, 5),
       "2026-03-10 10:45:00", at(2026, 3, 10, 10, 45), "2026-03-10 11:15:00"},
      // On the start date the start time itself is due: 08:75 is 09:15.
      {"every 30 minutes, 08:75, on its start date", 2, 1, 30, 8, 75, 10, at(2026, 3, 10, 8, 0),
       "2026-03-10 09:14:59", at(2026, 3, 10, 9, 14, 59), "2026-03-10 09:44:00"},
      {"every 2 hours, 08:90, from an earlier day", 2, 0, 2, 8, 90, 9, at(2026, 3, 10, 7, 5), "2026-03-10 09:30:00",
       at(2026, 3, 10, 9, 30), "2026-03-10 12:30:00"},
      {"Tuesdays at 08:90", 3, 1, 0, 8, 90, 10, at(2026, 3, 10, 8, 0), "2026-03-10 09:29:59",
       at(2026, 3, 10, 9, 29, 59), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    const int id = b.addRow("200000:1", [&](db::Recordset& rs) {
      rs.Fields("RepeatIntervalType") = std::int32_t{c.kind};
      rs.Fields("EveryTimeUnits") = std::int32_t{c.unit};
      rs.Fields("EveryTimeAmout") = std::int32_t{c.amount};
      rs.Fields("StartTimeHour") = std::int32_t{c.startHour};
      rs.Fields("StartTimeMinute") = std::int32_t{c.startMinute};
      rs.Fields("StartDateDay") = std::int32_t{c.startDay};
      for (const char* d : {"DayofWeekSunday", "DayofWeekMonday", "DayofWeekWednesday", "DayofWeekThursday",
                            "DayofWeekFriday", "DayofWeekSaturday"})
        rs.Fields(d) = std::int32_t{0};
      rs.Fields("DayofWeekTuesday") = std::int32_t{1};
    });
    b.passAt(c.reinit);
    EXPECT_EQ(b.dueOf(id), c.afterReinit);
    b.passAt(c.run - std::chrono::seconds(1));
    EXPECT_EQ(b.server.count("StartFileTransfer"), 0);
    b.passAt(c.run);
    EXPECT_EQ(b.server.count("StartFileTransfer TransferDetail- 777 11"), 1);
    EXPECT_TRUE(b.running(id));
    EXPECT_EQ(b.dueOf(id), c.afterRun.empty() ? c.afterReinit : c.afterRun);
  }
}

// ---- the window lookup and the automatic start --------------------------------------

TEST(AutoStartEmulators, TheWindowLookupWantsTheExactCaptionFirst) {
  const std::vector<windows::WindowInfo> list = {
      {11, "Typer 10", 1}, {12, "NODE1 Typer 1", 2}, {13, "Typer 1", 3}, {14, "Typer 2 copy", 4}};
  EXPECT_EQ(GetEmulatorHWNDID("Typer 1", list), 13u);
  EXPECT_EQ(GetEmulatorHWNDID("Typer 10", list), 11u);
  // Another emulation's longer caption is not this title's window.
  EXPECT_EQ(GetEmulatorHWNDID("Typer 2", list), 0u);
  EXPECT_EQ(GetEmulatorHWNDID("", list), 0u);
  EXPECT_EQ(GetEmulatorHWNDID("NULL", list), 0u);
  const std::vector<windows::WindowInfo> prefixed = {{21, "NODE1 Typer 1", 1}};
  EXPECT_EQ(GetEmulatorHWNDID("Typer 1", prefixed), 21u);
}

TEST(AutoStartEmulators, StartsYesRowsInOrderWithAPauseAfterEach) {
  ExecutiveState state;
  state.InstallPath = testing::scratch() + "/autostart/";
  state.OSMajorVersion = 6;
  std::vector<std::string> logged;
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<std::function<void()>> pending;
  std::vector<bool> holds;
  std::vector<AutoStartRow> rows = {
      {"YES", "I/O TYPER", 1, "IO Typer 1"},    {"yes", "I/O TYPER", 2, "IO Typer 2"},
      {"YES ", "RO TYPER", 3, "RO Typer 1"},    {"YES", "Lyr-2", 4, "Lyr2 Station 1"},
      {"YES", "FILE TRANSFER", 5, "File Transfer 1"}, {"YES", "LINE PRINTER", 6, "Line Printer 1"},
      {"YES", "Lyr-1", 7, "Broken lookup"},       {"YES", "RO TYPER", 8, "Silent typer"},
  };
  AutoStart a(state, AutoStart::Hooks{
                         [&](const std::string& s) { logged.push_back(s); },
                         [&] { return rows; },
                         [](const AutoStartRow& row) -> std::uint32_t {
                           if (row.title == "Broken lookup") throw std::runtime_error("no broker");
                           if (row.title == "Silent typer") throw EmulationNotAnswering(row.deviceType);
                           return row.title == "Lyr2 Station 1" ? 99 : 0;
                         },
                         [&](std::chrono::milliseconds wait, std::function<void()> then) {
                           pauses.push_back(wait);
                           pending.push_back(std::move(then));
                         },
                         [&](bool on) { holds.push_back(on); }});
  launch::RecordingHook hook;
  a.AutoStartEmulators();
  EXPECT_TRUE(a.running());
  while (!pending.empty()) {
    auto then = std::move(pending.back());
    pending.pop_back();
    if (hook.requests().size() == 1) hook.setStartResult(launch::Launched{-1, 2, "cannot start: No such file or directory"});
    then();
  }
  EXPECT_FALSE(a.running());
  const auto requests = hook.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].program, state.InstallPath + "Bin/Brimso");
  EXPECT_EQ(requests[0].args, std::vector<std::string>{"1:I/O TYPER"});
  EXPECT_EQ(requests[0].workDir, state.InstallPath + "Bin/");
  EXPECT_EQ(requests[1].args, std::vector<std::string>{"6:LINE PRINTER"});
  // A start, the FILE TRANSFER row and the printer each cost a pause; the
  // running Lyr-2 and the rows not exactly "YES" none.
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(8000)));
  EXPECT_EQ(holds, (std::vector<bool>{true, false}));
  EXPECT_EQ(logged.at(0), "(AUTO START)-Started Emulator ID=1");
  EXPECT_EQ(logged.at(1).rfind("(AUTO START)-Failed to start Emulator ID=6: " + state.InstallPath + "Bin/Quorrel: ", 0), 0u);
  // The failed lookup's row is not started; nor is the row whose program
  // runs in a process that did not answer, and the log says why.
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged.at(3), "(AUTO START)-Emulator ID=8 not started: RO TYPER-Emulator Not Answering.");
}

}  // namespace
}  // namespace vor::ostran
