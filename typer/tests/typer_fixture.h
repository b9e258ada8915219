// The world a typer test runs in: a scratch install with the suite's
// databases and an I/O TYPER row on port 50020 (the demo configuration's
// first row), the message log server registered on the test's own bus, the
// print server registered, a simulated node on a loopback address of the
// test's own, and a test clock that moves while the test waits (in its
// event loop or on the clock).
#pragma once

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "executive_services/common/ring_log.h"
#include "executive_services/tests/install_fixture.h"
#include "outside/print_server/print_server.h"
#include "platform/bus/bus.h"
#include "platform/db/db.h"
#include "platform/print/print.h"
#include "platform/settings/settings.h"
#include "platform/values/convert.h"
#include "platform/values/variant.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/query_service.h"
#include "platform/windows/windows.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"
#include "testing/support/loop_clock.h"
#include "testing/support/tick_until.h"
#include "typer/common/status_bar.h"
#include "typer/common/typer_dialog.h"
#include "typer/common/vor_rich_edit.h"

namespace vor::typer::test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline constexpr int kPort = 50020;
inline constexpr const char* kNodeId = "NEM01";
inline constexpr const char* kCommandLine = "1:I/O TYPER";

inline Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A file's bytes ("" when it cannot be read).
inline std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class TyperTest : private testsupport::AppFirst<>, public ::testing::Test {
 protected:
  void SetUp() override {
    execsvc::testing::ScratchInstall scratch;
    execsvc::testing::makeScratchInstall(scratch);
    if (HasFatalFailure()) return;
    install = scratch.folder;
    ring = scratch.ring;
    configdb::CreateInstallDatabases(install, std::chrono::system_clock::now());
    configdb::AddDemoConfiguration(install, address, "WS01");
    setRegistry(std::string(install::kDefaultDbKey), std::string(install::kDefaultDbValue), "TRUE");
    setRegistry("SOFTWARE\\BRAKMOOR\\Kestra\\Release Numbers\\Brimso", "BRIMSO", "2.1");
    setRegistry(std::string(print::kPrintKey), std::string(print::kPdfFolderValue), (fs::path(install) / "PdfPrinter").string());
    // The installed program's version record, as an install holds it.
    const char* bin = std::getenv("VOR_BIN_DIR");
    ASSERT_TRUE(bin);
    // Links that name the built programs wherever the test runs from: a
    // relative folder would be read from the link's own folder.
    const fs::path programs = fs::absolute(bin);
    fs::create_symlink(programs / "Brimso", fs::path(install) / "Bin" / "Brimso");
    // A plain fork and exec: QProcess starts its child sharing this
    // process's memory, which a thread sanitizer run cannot follow.
    ASSERT_EQ(testsupport::runProgram(std::string(bin) + "/Mossel", {"/REGSERVER"}).exitCode, 0);
    printserver::registerServer();
    printserver::linkPrintServer();
    std::string error;
    // The other typer builds' installed programs and release.
    fs::create_symlink(programs / "Tolvane", fs::path(install) / "Bin" / "Tolvane");
    fs::create_symlink(programs / "Pelkin", fs::path(install) / "Bin" / "Pelkin");
    setRegistry("SOFTWARE\\BRAKMOOR\\Kestra\\Release Numbers\\Tolvane", "TOLVANE", "2.0");
    ASSERT_TRUE(node.start(nodePorts, &error)) << error;
  }

  void TearDown() override {
    if (dlg) {
      dlg->setAttribute(Qt::WA_DeleteOnClose, false);
      delete dlg.data();
    }
    // The message log server the case's typer started writes this case's
    // ring log until it ends: stopped here (writing what it holds), so that
    // the next case's lines go to its own.
    const pid_t logServer = bus::Bus::session().processOf(QStringLiteral("com.brakmoor.vor.Mossel"), std::chrono::seconds(2));
    if (logServer > 0) {
      ::kill(logServer, SIGTERM);
      testsupport::pumpUntil([&] { return !testsupport::processRunning(logServer); });
    }
  }

  static void setRegistry(const std::string& key, const std::string& value, const std::string& text) {
    settings::Key k;
    ASSERT_EQ(settings::Key::create(settings::HKLM, key, settings::KEY_ALL_ACCESS, k), settings::kSuccess);
    ASSERT_EQ(k.setString(value, text), settings::kSuccess);
  }

  // Changes fields of the typer's configuration row before the start.
  void setRow(const std::vector<std::pair<std::string, values::Variant>>& fields, int id = 1) {
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    db::Database database = ws.OpenDatabase((fs::path(install) / "Bin" / "MalvorDB.mdb").string());
    db::Recordset rs = database.OpenRecordset("ConfigurationData", db::dbOpenTable);
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
      if (values::toLong(rs.Fields("EmulatorID").Value()) != id) continue;
      rs.Edit();
      for (const auto& [name, value] : fields) rs.Fields(name) = value;
      rs.Update();
    }
    rs.Close();
    database.Close();
    ws.Close();
  }

  // Starts the typer window as the program does.
  void start(const std::string& commandLine = kCommandLine) {
    dlg = new CTolvaneDlg(build);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->initDialog(commandLine);
    dlg->show();
  }
  bool linkedUp(int links = 1, int port = kPort) {
    return testsupport::pumpUntil([&] { return node.links(port) >= links && dlg->connected() && dlg->lastStopLight() == 2; });
  }
  // Started and linked: the node's link, the window's and the lamp's, and
  // the line the link-up writes on the paper, which the scheduler's ticks
  // drain there. The clock holds still meanwhile and then gives the typer
  // its ticks one at a time (testsupport::tickUntil): on the test clock
  // the seconds of the link's and the node's time-outs (a hello, an answer,
  // a poll's answer) pass in moments, which a busy machine that holds a
  // thread back overruns. Each wait has pumpUntil's bound.
  ::testing::AssertionResult startLinked(const std::string& commandLine = kCommandLine, int port = kPort) {
    const testsupport::LoopClock::Paused held(clock);
    start(commandLine);
    if (linkedUp(1, port) && testsupport::tickUntil(clock.clock(), dlg->softTimers(), [&] {
          return paperHasLine(".* Async connection complete\\.\\.");
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no link-up; links " << node.links(port) << ", paper:\n"
                                         << ::testing::PrintToString(paperLines());
  }

  // On the held clock (LoopClock::Paused), gives the typer its ticks
  // one at a time until `done` while its link stays up for as long as the
  // wait takes: the link polls a node it has not heard for 5 s and drops it
  // 10 s after an unanswered poll, on the same clock. So the clock moves at
  // most kHeardWithin past the node's last poll answer (or the call), and
  // then waits in real time for the next answer however long a busy machine
  // keeps the link's or the node's thread from it. False when `done` did
  // not hold within `seconds` of real time.
  bool tickWhileLinked(const std::function<bool()>& done, int seconds = 60, int port = kPort) {
    static constexpr vor::clock::Duration kHeardWithin = std::chrono::seconds(6);
    int polls = node.polls(port);
    vor::clock::SteadyTime heardAt = clock.clock().steadyNow();
    return testsupport::tickUntil(clock.clock(), dlg->softTimers(), done, seconds, [&] {
      const vor::clock::SteadyTime now = clock.clock().steadyNow();
      if (const int answered = node.polls(port); answered > polls) {
        polls = answered;
        heardAt = now;
      }
      return now < heardAt + kHeardWithin;
    });
  }

  std::vector<std::string> paperLines() const {
    std::vector<std::string> lines;
    for (QTextBlock b = dlg->paper()->document()->begin(); b.isValid(); b = b.next()) lines.push_back(b.text().toStdString());
    return lines;
  }
  // How many lines of the paper match `pattern` (a whole-line regex).
  int paperCount(const std::string& pattern) const {
    const std::regex re(pattern);
    int n = 0;
    for (const auto& line : paperLines()) n += std::regex_match(line, re) ? 1 : 0;
    return n;
  }
  // An installed typer program started as the executive starts it.
  static ::testing::AssertionResult startProgram(QProcess& typer, const char* program, const char* commandLine) {
    typer.setProcessChannelMode(QProcess::ForwardedChannels);
    typer.start(QString::fromStdString(testsupport::installedProgram(program)), {QString::fromLatin1(commandLine)});
    if (typer.waitForStarted()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << program << " did not start";
  }
  // Posts WM_CLOSE to the program's window: it ends normally with 0.
  static ::testing::AssertionResult closedByBroker(QProcess& typer, windows::Handle window) {
    if (!windows::post(window, windows::WM_CLOSE, 0, 0)) return ::testing::AssertionFailure() << "post failed";
    if (!testsupport::pumpUntil([&] { return typer.state() == QProcess::NotRunning || typer.waitForFinished(10); }))
      return ::testing::AssertionFailure() << "still running";
    if (typer.exitStatus() != QProcess::NormalExit || typer.exitCode() != 0)
      return ::testing::AssertionFailure() << "ended with " << typer.exitCode();
    return ::testing::AssertionSuccess();
  }

  // The queued lines are on the paper and the display is not held.
  bool drained() {
    return testsupport::pumpUntil([&] { return dlg->queuedLines() == 0 && !dlg->held(); });
  }
  void clickPanel(int panel) {
    VorCStatusBar* bar = dlg->statusBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->panel(panel)->geometry().center());
  }
  bool paperHasLine(const std::string& pattern) const { return paperCount(pattern) > 0; }
  bool waitForLine(const std::string& pattern, int seconds = 30) {
    return testsupport::pumpUntil([&] { return paperHasLine(pattern); }, seconds);
  }
  std::vector<std::string> ringRecords() const {
    std::vector<std::string> r;
    ringlog::forEachRecord(ring, [&](std::string_view t) { r.emplace_back(t); });
    return r;
  }

  std::string install;
  std::string ring;
  std::string address = nemsim::uniqueLoopbackAddress();
  // The clock first: the node's thread reads it until the node has stopped,
  // so it must go after the node.
  testsupport::LoopClock clock{std::chrono::milliseconds(10)};
  nemsim::DevicePorts node{address, kNodeId};
  // The ports the node serves and the build start() makes.
  std::vector<int> nodePorts{kPort};
  TyperBuild build;
  QPointer<CTolvaneDlg> dlg;
};

}  // namespace vor::typer::test
