// The Lyr1 station's test fixture: an install with the demo rows, the
// simulated node on a loopback address of its own, the stand-in programs
// the station calls, the running manual clock, and the station's window.
#pragma once

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "display_station/lyr1/frm_lyr1.h"
#include "display_station/lyr1/lyr1_texts.h"
#include "executive_services/common/ring_log.h"
#include "display_station/tests/stand_ins.h"
#include "display_station/tests/station_marks.h"
#include "display_station/tests/station_rows.h"
#include "platform/db/db.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/query_service.h"
#include "testing/nemsim/scenario.h"
#include "testing/support/app_support.h"
#include "testing/support/install_support.h"
#include "testing/support/run_program.h"
#include "testing/support/loop_clock.h"
#include "testing/support/screenshot.h"

namespace vor::lyr1 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kPort = 50100;
constexpr const char* kNodeId = "NEM01";

std::string scratch() {
  const char* s = std::getenv("VOR_TEST_SCRATCH");
  return s ? s : fs::temp_directory_path().string();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline nemsim::PortPlan planOf(const char* file) {
  const auto parsed = nemsim::parseScenario(readFile(std::string(LYR1_SCENARIOS) + "/" + file));
  EXPECT_TRUE(parsed.ok) << parsed.error;
  return parsed.scenario.links.count(kPort) ? parsed.scenario.links.at(kPort) : nemsim::PortPlan{};
}

class Lyr1Wire : private testsupport::AppFirst<>, public ::testing::Test {
 protected:
  static void SetUpTestSuite() { frmLyr1::offerClasses(); }

  void SetUp() override {
    // A fresh install each test: the demo rows name this test's node.
    fs::remove_all(scratch() + "/install");
    install = testsupport::SetupDemoInstall(scratch() + "/install", address);
    // The stand-in executive, file viewer and key editor serve their classes here.
    ASSERT_TRUE(stationtest::ServeStandIns(
        scratch() + "/exe", {{"fake_ostran", "Ostran"}, {"fake_nissel", "Nissel"}, {"fake_lyr1_config", "Lyr1Config"}}));
    fs::remove(scratch() + "/lyr1config.cue");
    fs::remove(scratch() + "/lyr1config.log");
    emulatorId = rowOf("Lyr1 Station 1");
    ASSERT_GT(emulatorId, 0);
    ui::setHeadlessLog([this](std::string_view line) { boxes.emplace_back(line); });
  }

  void TearDown() override {
    ui::setHeadlessLog(nullptr);
    if (win) {
      win->setAttribute(Qt::WA_DeleteOnClose, false);
      delete win.data();
    }
    node.stop();
    stationtest::EndStandIns({"Ostran", "Nissel", "Lyr1Config"});
  }

  void startNode(const nemsim::PortPlan& plan) {
    std::string error;
    ASSERT_TRUE(node.start({kPort}, &error)) << error;
    node.setPlan(kPort, plan);
  }

  int rowOf(const std::string& title) { return stationtest::RowOf(install, title); }

  std::string rowText(const char* field) { return stationtest::RowText(install, emulatorId, field); }

  // Sets one field of the station's configuration row.
  void editRow(const char* field, const values::Variant& value) {
    stationtest::EditRow(install, emulatorId, field, value);
  }

  std::string commandLine() const { return std::to_string(emulatorId) + ":Lyr-1"; }

  void start() {
    win = new frmLyr1();
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->Main(commandLine());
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
  // What the node got after `from`, everything the station sent before a
  // mark sent after it. The clock is held meanwhile: a busy moment must not
  // run the link's time-outs out on the test clock.
  Bytes settledAfter(std::size_t from) {
    const testsupport::LoopClock::Paused held(clock);
    return stationtest::ReceivedBeforeMark(node, kPort, win->Vor_comm(), from);
  }
  std::string lineText(int line) const { return win->Ly1Display1()->lineText(line); }
  static std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

  std::string install;
  std::string address = nemsim::uniqueLoopbackAddress();
  nemsim::DevicePorts node{address, kNodeId};
  testsupport::LoopClock clock{std::chrono::milliseconds(20)};
  QPointer<frmLyr1> win;
  int emulatorId = -1;
  std::vector<std::string> boxes;
};

}  // namespace
}  // namespace vor::lyr1
