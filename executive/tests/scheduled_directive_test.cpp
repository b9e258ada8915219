// A scheduled directive run from end to end: the executive's frame in this
// process on a simulated clock, the real file transfer server started on the
// test's own bus, and a simulated node in this process. The schedule comes
// due, the server runs the directive file against the node, and its end
// report frees the row for its next time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include <fmt/format.h>

#include "configurator/common/config_access.h"
#include "executive/ostran/executive.h"
#include "executive/ostran/ostran_connect.h"
#include "executive/tests/ostran_test_support.h"
#include "executive_services/common/message_log_client.h"
#include "platform/bus/server.h"
#include "platform/ui/hook.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/file_transfer.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"
#include "testing/support/loop_clock.h"

namespace vor::ostran {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool anyRecordHas(const testing::Install& install, const std::string& text) {
  for (const auto& r : testing::ringRecords(install))
    if (r.find(text) != std::string::npos) return true;
  return false;
}

// What a run leaves for a test to look at, while the executive still runs.
struct ScheduledRun {
  const testing::Install& install;
  fs::path in;  // the directive's folder
  std::int32_t emulatorId = 0;
  std::string database;
};

// Sets up "File Transfer 1" with a schedule every 30 minutes from 08:30
// that receives a file and reads memory from a simulated node, runs the
// executive from 08:29:30 until the server's end report is logged and a
// pass has cleared the row's running mark, and then hands the run to
// `check`.
void RunDueSchedule(const std::function<void(const ScheduledRun&)>& check) {
  testsupport::ensureApp(testsupport::AppKind::Widgets);
  const testing::Install install = testing::makeInstall();
  // The server, and the executive's class that its end report creates
  // (served by this process once the frame is up).
  for (const char* program : {"Hoxley", "Ostran"}) {
    const auto reg = testsupport::runProgram(testsupport::installedProgram(program), {"-RegServer"});
    ASSERT_EQ(reg.exitCode, 0) << program << ": " << reg.err;
  }
  ui::ScriptedUi ui;

  // The node: a text file on D00001 and memory device 3.
  const std::string address = nemsim::uniqueLoopbackAddress();
  nemsim::ZepFile abc{"ABC", "PW", 130, "20040827", {}, 0, 0, {}};
  for (std::string r : {std::string("LINE1"), std::string()}) {
    r.resize((r.size() + 2) / 3 * 3, '\0');
    abc.records.emplace_back(r.begin(), r.end());
  }
  nemsim::FileTransferNode node({{"D00001", {abc}, {}}}, {{3, 4096, {}, {}}});
  nemsim::DevicePorts ports(address, "DEMO-NEM");
  ports.setPacketAnswerer(nemsim::kFileTransferPort, [&](const std::vector<std::uint8_t>& p) { return node.answer(p); });
  std::string error;
  ASSERT_TRUE(ports.start({nemsim::kFileTransferPort}, &error)) << error;

  // "File Transfer 1" gets directive 200000 and the node's address; its
  // schedule runs a directive file every 30 minutes from 08:30.
  const std::string database = install.folder + "Bin/MalvorDB.mdb";
  const fs::path in = fs::path(testing::scratch()) / "in";
  fs::create_directories(in);
  const fs::path directive = fs::path(testing::scratch()) / "nightly.dir";
  std::ofstream(directive, std::ios::binary) << "[DIR] = " << in.string()
                                             << "\r\n[RECEIVE] = ABC.PW.D00001;ABC.TXT\r\n"
                                                "[MEMORY] = 1000;B3;200;IMG.MEM\r\n[END]\r\n";
  std::int32_t emulatorId = 0;
  {
    auto t = configdb::OpenTable(database, "ConfigurationData");
    for (t.recordset.MoveFirst(); !t.recordset.Eof(); t.recordset.MoveNext()) {
      if (values::toText(t.recordset.Fields("Device_Title").Value()) != "File Transfer 1") continue;
      emulatorId = values::toLong(t.recordset.Fields("EmulatorID").Value());
      t.recordset.Edit();
      t.recordset.Fields("DirectiveIDReference") = std::int32_t{200000};
      // Stored as the device editor's mask writes it: "127.000.077.001".
      std::string padded;
      std::size_t from = 0;
      for (int part = 0; part < 4; ++part) {
        const std::size_t dot = address.find('.', from);
        padded += fmt::format("{}{:03}", part ? "." : "", std::stoi(address.substr(from, dot - from)));
        from = dot + 1;
      }
      t.recordset.Fields("Kestra_Nem_IP_Address") = padded;
      t.recordset.Update();
    }
    t.Close();
    auto s = configdb::OpenTable(database, "FileTransferSchedule");
    // The scratch install outlives a case: each starts without schedules.
    while (s.recordset.RecordCount() > 0) {
      s.recordset.MoveFirst();
      s.recordset.Delete();
    }
    s.recordset.AddNew();
    s.recordset.Fields("AssociatedIDDirective") = "200000:1";
    s.recordset.Fields("DirectiveFilePath") = directive.string();
    s.recordset.Fields("TransferActivate") = true;
    s.recordset.Fields("RepeatIntervalType") = std::int32_t{2};
    s.recordset.Fields("EveryTimeAmout") = std::int32_t{30};
    s.recordset.Fields("EveryTimeUnits") = std::int32_t{1};
    s.recordset.Fields("StartDateYear") = std::int32_t{2026};
    s.recordset.Fields("StartDateMonth") = std::int32_t{3};
    s.recordset.Fields("StartDateDay") = std::int32_t{10};
    s.recordset.Fields("StartTimeHour") = std::int32_t{8};
    s.recordset.Fields("StartTimeMinute") = std::int32_t{30};
    s.recordset.Update();
    s.Close();
  }
  ASSERT_NE(emulatorId, 0);

  // This run's end report (the ring may hold an earlier case's).
  const auto endReports = [&] {
    const auto records = testing::ringRecords(install);
    return std::count_if(records.begin(), records.end(),
                         [](const std::string& r) { return r.find("FTDirective Server Closing-") != std::string::npos; });
  };
  const auto reportsBefore = endReports();
  // The clock holds still but where the test moves it: one of the
  // scheduler's seconds at a time, each run on the frame's thread before
  // the next, until the schedule's start.
  testsupport::LoopClock running;
  running.pause();
  running.clock().setWallTime(testsupport::utcTime(2026, 3, 10, 8, 29, 30));
  Executive::Options o;
  o.programFolder = install.bin();
  o.endProgram = [] {};
  o.frameUnloaded = [] {};
  auto exec = std::make_unique<Executive>(o);
  bus::Server server("Ostran", bus::ClassKind::WindowProgram, {OstranConnectClass(exec.get())});
  ASSERT_TRUE(exec->Main([&] { ASSERT_TRUE(server.start()); }));

  const auto runningMark = [&] {
    auto s = configdb::OpenTable(database, "FileTransferSchedule", true);
    s.recordset.MoveFirst();
    const bool on = values::toBool(s.recordset.Fields("CurrentlyRunning").Value());
    s.Close();
    return on;
  };
  const auto log = [&] {
    std::string all;
    for (const auto& r : testing::ringRecords(install)) all += r + "\n";
    return all;
  };
  // Up to a quarter of an hour of passes; the start is due within a minute.
  constexpr int kSteps = 15 * 60;
  ASSERT_TRUE(testsupport::stepUntil(running.clock(), runningMark, std::chrono::seconds(1), kSteps))
      << "the schedule never started; the log holds:\n" << log();
  // While the server runs the directive file in real time, the executive's
  // clock moves a second for each tenth of a second of real time, never
  // past 08:58: its ticks take the server's reports (the end report comes
  // through the executive's queue of reported lines), and its passes see
  // the server gone and clear the running mark. However slow the machine,
  // the mark is cleared before the next due time, or the wait runs out.
  const auto limit = testsupport::utcTime(2026, 3, 10, 8, 58, 0);
  QElapsedTimer sinceStep;
  sinceStep.start();
  const auto tickSlowly = [&](const std::function<bool()>& done) {
    return testsupport::pumpUntil(
        [&] {
          if (done()) return true;
          if (sinceStep.elapsed() >= 100 && running.clock().wallNow() < limit) {
            running.clock().advance(std::chrono::seconds(1));
            sinceStep.restart();
          }
          return false;
        },
        90);
  };
  ASSERT_TRUE(tickSlowly([&] { return endReports() > reportsBefore; }))
      << "no end report within 90 s; the log holds:\n" << log();
  ASSERT_TRUE(tickSlowly([&] { return !runningMark(); })) << "the running mark stayed after the end report";
  // The lines the executive was told of have left its queue for the message
  // log, and the log has written every line it was given before one of the
  // test's own: what the executive logged of the run is in the ring.
  ASSERT_TRUE(tickSlowly([&] { return exec->scheduler.reportedLines().size() == 0; }))
      << "the executive's reported lines still waited to be logged after 90 s";
  const std::string lastLine = "scheduled run test: the run's lines are logged";
  {
    msglog::MessageLog own(msglog::kExecutive);
    ASSERT_TRUE(own.open()) << own.lastError();
    ASSERT_TRUE(own.log(lastLine).has_value()) << own.lastError();
    own.close();
  }
  ASSERT_TRUE(testsupport::pumpUntil([&] { return anyRecordHas(install, lastLine); }, 90))
      << "the message log never wrote the test's line; the log holds:\n" << log();
  check(ScheduledRun{install, in, emulatorId, database});
  // The name goes with the executive: a later test's program that creates
  // the executive's class must not find it held by this process.
  server.stop();
  exec.reset();
  ports.stop();
}

TEST(ScheduledDirective, ADueScheduleRunsItsDirectiveFileThroughTheServer) {
  RunDueSchedule([](const ScheduledRun& run) {
    const testing::Install& install = run.install;
    const fs::path& in = run.in;
    const std::int32_t emulatorId = run.emulatorId;
    const std::string& database = run.database;
    EXPECT_TRUE(anyRecordHas(install, " id=" + std::to_string(emulatorId)));
    EXPECT_TRUE(anyRecordHas(install, "Auto Start="));
    EXPECT_TRUE(anyRecordHas(install, "-RefNumber= 321"));
    const std::vector<std::uint8_t> text = {'L', 'I', 'N', 'E', '1', '\r', '\n', '\r', '\n'};
    EXPECT_EQ(fileBytes(in / "ABC.TXT"), text);
    EXPECT_EQ(fileBytes(in / "IMG.MEM").size(), 48u + 128u * 3u);

    // The next pass after the report clears the running mark; the next due
    // time lies 30 minutes on.
    const auto row = [&](std::string_view name) {
      auto s = configdb::OpenTable(database, "FileTransferSchedule", true);
      s.recordset.MoveFirst();
      values::Variant v = s.recordset.Fields(name).Value();
      s.Close();
      return v;
    };
    EXPECT_FALSE(values::toBool(row("CurrentlyRunning")));
    // The run started in the walk at or after 08:29:59, within a pass of it.
    const auto due = values::fromOleDate(values::dateOnly(values::toDate(row("CurrentStartDate"))) +
                                       values::timeOnly(values::toDate(row("CurrentStartTime"))));
    const int minuteOfDay = due.hour * 60 + due.minute;
    EXPECT_EQ((std::vector<int>{due.year, due.month, due.day, due.second}), (std::vector<int>{2026, 3, 10, 0}));
    EXPECT_GE(minuteOfDay, 8 * 60 + 59);
    EXPECT_LE(minuteOfDay, 9 * 60);
  });
}

// The server logs each line of the run itself; the executive, told of them,
// does not log them again.
TEST(ScheduledRunLog, EachLineOfTheRunIsLoggedOnce) {
  RunDueSchedule([](const ScheduledRun& run) {
    std::vector<std::string> serverLines, others;
    for (const std::string& r : testing::ringRecords(run.install)) {
      // "Hoxley: MM/dd/yyyy hh:mm:ss tt  <line>"
      if (r.rfind("Hoxley: ", 0) == 0 && r.size() > 32) serverLines.push_back(r.substr(32));
      else others.push_back(r);
    }
    ASSERT_FALSE(serverLines.empty());
    for (const std::string& line : serverLines) {
      if (line.size() < 8) continue;
      for (const std::string& r : others) EXPECT_EQ(r.find(line), std::string::npos) << line << " again in: " << r;
    }
  });
}

}  // namespace
}  // namespace vor::ostran
