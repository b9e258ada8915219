// The Lyr2 station's test fixture: an install with the demo rows, the
// simulated node on a loopback address of its own, the stand-in programs
// the station calls, the running manual clock, and the station's window.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "display_station/lyr2/frm_main.h"
#include "executive_services/common/ring_log.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "display_station/tests/stand_ins.h"
#include "display_station/tests/station_marks.h"
#include "display_station/tests/station_rows.h"
#include "platform/db/db.h"
#include "platform/settings/settings.h"
#include "platform/ui/hook.h"
#include "platform/values/convert.h"
#include "platform/values/twips.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/lyr2_reference.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/app_support.h"
#include "testing/support/install_support.h"
#include "testing/support/run_program.h"
#include "testing/support/loop_clock.h"
#include "testing/support/screenshot.h"
#include "testing/support/tick_until.h"

namespace vor::lyr2 {

// What the tests reach that only the window itself calls.
class frmMainTest {
 public:
  static void activate(frmMain& w) { w.Form_Activate(); }
  static station::Panel panelOf(frmMain& w, bool left) { return w.listPanel(left ? w.leftToolbar_ : w.rightToolbar_); }
  static void linkStart(frmMain& w) { w.SendLinkStart(); }
};

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kPort = 50440;
constexpr const char* kNodeId = "NEM01";

// Status texts are written in capitals.
constexpr const char* kConnectingShown = "CONNECTING TO ZEP....";

const Bytes kClr{0, 0, 0, 0x80, 1, 0, 0x79, 0xE0, 0, 0x1B, 0x18, 0x19, 2, 0x43, 0x4C, 0x52, 3};

std::string scratch() {
  const char* s = std::getenv("VOR_TEST_SCRATCH");
  return s ? s : fs::temp_directory_path().string();
}

inline Bytes encode(const std::string& script) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(ly2command::encodeScript(script, out, &error)) << script << ": " << error;
  return out;
}

class Lyr2Wire : private testsupport::AppFirst<>, public ::testing::Test {
 protected:
  static void SetUpTestSuite() { frmMain::offerClasses(); }

  void SetUp() override {
    // A fresh install each test: the demo rows name this test's node.
    fs::remove_all(scratch() + "/install");
    install = testsupport::SetupDemoInstall(scratch() + "/install", address);
    // The stand-in executive and file viewer serve their classes here.
    ASSERT_TRUE(stationtest::ServeStandIns(scratch() + "/exe", {{"fake_ostran", "Ostran"}, {"fake_nissel", "Nissel"}}));
    emulatorId = rowOf("Lyr2 Station 1");
    ASSERT_GT(emulatorId, 0);
    std::string error;
    ASSERT_TRUE(node.start({kPort}, &error)) << error;
  }

  void TearDown() override {
    if (win) {
      win->setAttribute(Qt::WA_DeleteOnClose, false);
      delete win.data();
    }
    node.stop();
    stationtest::EndStandIns({"Ostran", "Nissel"});
  }

  int rowOf(const std::string& title) { return stationtest::RowOf(install, title); }

  // Sets one field of the station's configuration row.
  template <typename T>
  void editRow(const char* field, const T& value) {
    stationtest::EditRow(install, emulatorId, field, value);
  }

  // Sets user buttons in the install's database: `set` and `where` are the
  // clauses of an UPDATE of the Buttons table.
  void editButtons(const std::string& set, const std::string& where) {
    const auto run = testsupport::runProgram(
        "sqlite3", {install + "Bin/MalvorDB.mdb", "UPDATE Buttons SET " + set + " WHERE " + where});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  std::string commandLine() const { return std::to_string(emulatorId) + ":Lyr-2"; }

  void start() {
    win = new frmMain();
    // The copy buffer beside the installed programs, as on a station, so
    // that it never lands beside the test program nor outlives the test.
    win->Display()->setCopyBufferFolder(install + "Bin");
    win->setAttribute(Qt::WA_DeleteOnClose);
    ASSERT_TRUE(win->Main(commandLine()));
  }

  // Started, linked and past the link start: the node has the link, the
  // CLR request the station sends on it at once, and the whole link start
  // (the first function-code line) it sends a scheduler tick later. The
  // clock holds still meanwhile and then gives the station its ticks one at
  // a time (testsupport::tickUntil): on the test clock the seconds of the
  // station's, the link's and the node's time-outs (a hello, an answer, a
  // poll's answer) pass in moments, which a busy machine that holds a
  // thread back overruns. Each wait has pumpUntil's bound.
  ::testing::AssertionResult startLinked() {
    const testsupport::LoopClock::Paused held(clock);
    start();
    if (::testing::Test::HasFatalFailure()) return ::testing::AssertionFailure() << "the station did not start";
    if (!testsupport::pumpUntil([&] { return node.links(kPort) >= 1 && node.received(kPort).size() >= kClr.size(); }))
      return linkUpFailure("no link");
    if (!testsupport::tickUntil(clock.clock(), win->TimeScheduler(), [&] { return node.linkStarts(kPort) >= 1; }))
      return linkUpFailure("no link start");
    // Handed over once the station has settled: the link start's slot at
    // rest, the connecting text cleared away, the lamps past the link-up,
    // and what the link-up queued (its repaint too) run, so that what a
    // test does next meets the linked screen and nothing of the link-up
    // comes after it.
    if (!testsupport::tickUntil(clock.clock(), win->TimeScheduler(), [&] {
          return !win->TimeScheduler().armed(kSlotLinkStart) && lineText(1).substr(1, 21) != kConnectingShown &&
                 win->Lights()->RedLite()->fillColor() == QColor(85, 0, 0);
        }))
      return linkUpFailure("the link start did not settle");
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    win->Display()->repaint();
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult linkUpFailure(const char* what) {
    return ::testing::AssertionFailure() << what << "; received " << node.received(kPort).size() << ", links "
                                         << node.links(kPort) << ", link starts " << node.linkStarts(kPort)
                                         << ", scheduler ticks " << win->TimeScheduler().ticks() << ", the log:\n"
                                         << ::testing::PrintToString(ring());
  }

  // What the node got after `from` bytes, once `n` bytes have come.
  Bytes receivedAfter(std::size_t from, std::size_t n) {
    testsupport::pumpUntil([&] { return node.received(kPort).size() >= from + n; });
    const Bytes all = node.received(kPort);
    if (all.size() <= from) return {};
    return Bytes(all.begin() + static_cast<long>(from), all.end());
  }

  // What the node got after `from` bytes, everything the station sent
  // before a mark sent after it. The clock is held meanwhile: a busy moment
  // must not run the link's time-outs out on the test clock.
  Bytes settledAfter(std::size_t from) {
    const testsupport::LoopClock::Paused held(clock);
    return stationtest::ReceivedBeforeMark(node, kPort, win->CommHndlr(), from);
  }

  std::vector<std::string> ring() const { return stationtest::RingRecords(install); }
  int ringCount(const std::string& text) const { return stationtest::RingCount(install, text); }
  // Every line logged so far is in the ring (stationtest::RingCaughtUp).
  ::testing::AssertionResult ringCaughtUp() const { return stationtest::RingCaughtUp(install); }
  // How many hold `text` once `least` of them are in, and every line logged
  // before is (stationtest::RingCountOnceIn).
  int ringCountOnceIn(const std::string& text, int least) const {
    return stationtest::RingCountOnceIn(install, text, least);
  }

  std::string cells() const {
    std::string s;
    for (int line = 0; line < 48; ++line)
      for (int col = 0; col < 80; ++col) {
        const auto& c = win->Display()->cell(col, line);
        s.push_back(static_cast<char>(c.Char));
        s.push_back(static_cast<char>(c.Color));
        s.push_back(static_cast<char>(c.Font));
        s.push_back(c.Protect ? 'P' : '-');
      }
    return s;
  }

  std::string lineText(int line) const {
    std::string s;
    for (int col = 0; col < 80; ++col) s.push_back(static_cast<char>(win->Display()->cell(col, line).Char));
    return s;
  }

  void parse(const Bytes& bytes) {
    std::int32_t n = static_cast<std::int32_t>(bytes.size());
    win->Command().ParseHostData(bytes, n);
  }

  std::string install;
  std::string address = nemsim::uniqueLoopbackAddress();
  nemsim::DevicePorts node{address, kNodeId};
  testsupport::LoopClock clock{std::chrono::milliseconds(20)};
  QPointer<frmMain> win;
  int emulatorId = -1;
};

}  // namespace
}  // namespace vor::lyr2
