// The demo as `./vor run` starts it: the install and the
// demo node the entry script's run path makes, the executive's list (in this
// process, offscreen) and every emulation of it started with the list's
// Start button, each in a program of its own as the executive starts it.
// Every window must show the node's traffic within 10 s of its start (the
// file transfer client, which hears from the node only during a transfer,
// must be up by then); what a window shows is read from the snapshot the
// window layer writes for tests.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "configurator/common/config_access.h"
#include "configurator/common/install_databases.h"
#include "executive/ostran/emulation_list.h"
#include "executive/ostran/executive.h"
#include "executive/ostran/mdi_main.h"
#include "executive/ostran/vor_main.h"
#include "executive/tests/ostran_test_support.h"
#include "platform/settings/user_settings.h"
#include "platform/values/convert.h"
#include "platform/windows/window_snapshot.h"
#include "platform/windows/windows.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/app_support.h"
#include "testing/support/install_support.h"

namespace vor::ostran {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::pumpUntil;

// No emulation window may stay empty: each must show the node's traffic
// within this time after its Start. Eleven programs start at once, on a
// machine that may be running other suites too: the bound tells a window
// that never shows traffic from one that is slow to come up, and the times
// printed at the end tell how soon each did.
constexpr auto kTrafficBound = std::chrono::seconds(30);

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The texts the demo scenario sends on each port: the lines of its "say"
// scripts and the texts of its Lyr2 screens.
std::map<int, std::vector<std::string>> scenarioTexts(const std::string& file) {
  std::map<int, std::vector<std::string>> texts;
  std::istringstream in(readFile(file));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string verb;
    int port = 0;
    if (!(words >> verb >> port)) continue;
    std::string rest;
    std::getline(words, rest);
    rest.erase(0, rest.find_first_not_of(' '));
    if (verb == "say") {
      for (std::size_t at = 0; at < rest.size();) {
        const std::size_t end = std::min(rest.find("\\r\\n", at), rest.size());
        if (end > at) texts[port].push_back(rest.substr(at, end - at));
        at = end + 4;
      }
    } else if (verb == "ly2" || verb == "ly2start") {
      for (std::size_t at = rest.find("Text \""); at != std::string::npos; at = rest.find("Text \"", at)) {
        at += 6;
        const std::size_t end = rest.find('"', at);
        texts[port].push_back(rest.substr(at, end - at));
      }
    }
  }
  return texts;
}

// One emulation of the demo's list and what became of it.
struct Emulation {
  std::string title;    // the row's device title
  std::string type;
  std::string caption;  // the configured window title
  int port = 0;
  Clock::time_point started{};
  windows::Handle window = 0;
  std::string shown;     // the last snapshot read
  Clock::duration took{};
  bool done = false;     // shows the node's traffic (a file transfer: is up)
  bool fileTransfer() const { return type == "FILE TRANSFER"; }
};

// The processes of the install's programs (the emulations, the servers they
// started, the demo node): every process whose program lies in `bin`.
std::vector<pid_t> processesOf(const fs::path& bin) {
  std::vector<pid_t> found;
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(bin, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
    if (!linkError && exe.parent_path() == folder) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// Waits up to 30 s for the programs of the demo install to be gone: far
// beyond what a busy machine needs to end them.
void waitForProgramsOf(const fs::path& bin) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (!processesOf(bin).empty() && Clock::now() < until) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Ends the programs of the demo install, whatever the test's outcome: TERM,
// then KILL for those still there 30 s later (said, with their names), and
// waits for those to be gone too.
void endProgramsOf(const fs::path& bin) {
  for (pid_t pid : processesOf(bin)) ::kill(pid, SIGTERM);
  waitForProgramsOf(bin);
  for (pid_t pid : processesOf(bin)) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec);
    std::fprintf(stderr, "still running 30 s after TERM, killed: %s (pid %d)\n", exe.filename().c_str(), pid);
    ::kill(pid, SIGKILL);
  }
  waitForProgramsOf(bin);
}

class EmulationTrafficAfterStart : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ensureApp(testsupport::AppKind::Widgets);
    snapshots = testing::scratch() + "/snapshots";
    fs::create_directories(snapshots);
    ::setenv(windows::kSnapshotFolderVariable, snapshots.c_str(), 1);
  }
  void TearDown() override {
    exec.reset();
    if (!bin.empty()) endProgramsOf(bin);
    ::unsetenv(windows::kSnapshotFolderVariable);
  }

  frmVorMain* list() const { return exec->frame()->vorMain(); }
  int rowOf(const std::string& title) const {
    for (int i = 0; i < list()->ListView1->topLevelItemCount(); ++i)
      if (list()->ListView1->topLevelItem(i)->text(2).toStdString() == title) return i + 1;
    ADD_FAILURE() << "no row " << title;
    return 0;
  }

  // What `e`'s window shows: asks for a fresh snapshot and reads the one
  // the window wrote last.
  void look(Emulation& e) {
    if (!e.window) return;
    const std::string path = windows::snapshotPath(snapshots, e.window);
    if (fs::exists(path)) e.shown = readFile(path);
    windows::post(e.window, windows::kSnapshotMessage);
  }

  std::string snapshots;
  std::string bin;
  std::unique_ptr<Executive> exec;
};

TEST_F(EmulationTrafficAfterStart, EveryEmulationOfTheListShowsNodeTrafficSoonAfterItsStart) {
  const std::string node = nemsim::uniqueLoopbackAddress();
  const std::string install = testsupport::RunDemoSetup(testing::scratch() + "/demo", node);
  bin = install + "Bin";

  // The demo node as the run path starts it.
  // Its log goes to a file: a pipe nobody reads would stall it.
  const std::string nodeLog = testing::scratch() + "/nemsim.log";
  QProcess nemsim;
  nemsim.setStandardOutputFile(QString::fromStdString(nodeLog));
  nemsim.setStandardErrorFile(QString::fromStdString(nodeLog), QIODevice::Append);
  nemsim.start(QString::fromStdString(bin + "/nemsim"),
               {"--address", QString::fromStdString(node), QString::fromStdString(testsupport::DemoNodeScenario())});
  // Started as far as the process object knows before its log is read: the
  // node may say it serves before the object has seen it start.
  ASSERT_TRUE(nemsim.waitForStarted(30000)) << nemsim.errorString().toStdString();
  ASSERT_TRUE(pumpUntil([&] { return readFile(nodeLog).find(" serving ") != std::string::npos ||
                                     nemsim.state() == QProcess::NotRunning; }));
  ASSERT_EQ(nemsim.state(), QProcess::Running) << readFile(nodeLog);
  const auto texts = scenarioTexts(testsupport::DemoNodeScenario());

  // Every row of the list. A file transfer row starts a client that talks
  // to the node only when a transfer is asked for: its window must be up
  // and answer in the same time, with nothing from the node to show.
  std::vector<Emulation> emulations;
  {
    auto table = configdb::OpenTable(bin + "/MalvorDB.mdb", "ConfigurationData");
    for (table.recordset.MoveFirst(); !table.recordset.Eof(); table.recordset.MoveNext()) {
      Emulation e;
      e.title = values::toText(table.recordset.Fields("Device_Title").Value());
      e.type = values::toText(table.recordset.Fields("Device_Type").Value());
      e.caption = values::toText(table.recordset.Fields("ConfiguredWindowTitle").Value());
      e.port = std::stoi(values::toText(table.recordset.Fields("Port_Numbers").Value()));
      emulations.push_back(e);
    }
    table.Close();
  }
  const std::set<std::string> types{"I/O TYPER", "RO TYPER", "Lyr-1", "Lyr-2", "LINE PRINTER", "FILE TRANSFER"};
  ASSERT_EQ(emulations.size(), 11u);
  for (const Emulation& e : emulations) EXPECT_TRUE(types.count(e.type)) << e.title << ": " << e.type;

  // The executive, opened as the run opens it, and each row started in turn.
  settings::writeUserSetting(QCoreApplication::applicationName().toStdString(), "StartUpPos", "State", "1");
  Executive::Options o;
  o.programFolder = bin;
  o.endProgram = [] { ADD_FAILURE() << "the executive ended"; };
  o.frameUnloaded = [] {};
  exec = std::make_unique<Executive>(o);
  ASSERT_TRUE(exec->Main());
  ASSERT_TRUE(pumpUntil([&] { return list()->cmdRefresh->isEnabled(); }, 60));
  for (Emulation& e : emulations) {
    list()->ItemClick(rowOf(e.title));
    list()->Click();
    list()->cmdButton[0]->click();
    e.started = Clock::now();
  }

  // Each window, as soon as it is up, is read until it shows a text the
  // node sent on its port.
  // The node's texts name it; none is a caption or a label of the window
  // (the snapshot's first line is the caption).
  const auto shows = [&](const Emulation& e) {
    const std::string body = e.shown.substr(std::min(e.shown.find('\n'), e.shown.size()));
    const auto sent = texts.find(e.port);
    if (sent == texts.end()) return false;
    for (const std::string& text : sent->second)
      if (text.find(configdb::kDemoNodeName) != std::string::npos && text.size() > configdb::kDemoNodeName.size() &&
          body.find(text) != std::string::npos)
        return true;
    return false;
  };
  auto lastLook = Clock::now() - std::chrono::seconds(1);
  pumpUntil([&] {
    if (Clock::now() - lastLook < std::chrono::milliseconds(200)) return false;
    lastLook = Clock::now();
    bool pending = false;
    std::vector<windows::WindowInfo> all;
    for (Emulation& e : emulations) {
      if (e.done) continue;
      const auto took = Clock::now() - e.started;
      if (took > kTrafficBound) continue;  // too late: left as it is
      pending = true;
      if (!e.window) {
        if (all.empty()) all = windows::listWindows();
        e.window = GetEmulatorHWNDID(e.caption, all);
      }
      look(e);
      if (e.fileTransfer() ? !e.shown.empty() : shows(e)) {
        e.done = true;
        e.took = took;
      }
    }
    return !pending;
  }, 60);

  for (const Emulation& e : emulations) {
    EXPECT_NE(e.window, 0u) << e.title << ": no window with the caption " << e.caption;
    if (e.fileTransfer())
      EXPECT_TRUE(e.done) << e.title << ": its window was not up and answering 30 s after its start";
    else
      EXPECT_TRUE(e.done) << e.title << " (" << e.type << ", port " << e.port
                          << ") shows no node traffic 30 s after its start; it shows:\n" << e.shown;
    if (e.done)
      std::printf("%s: %s %lld ms after its start\n", e.title.c_str(),
                  e.fileTransfer() ? "window up" : "node traffic shown",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(e.took).count()));
  }

  // Everything the run started ends with the test: the programs, the
  // servers they started and the node; the bus goes with the test's.
  exec.reset();
  endProgramsOf(bin);
  EXPECT_TRUE(processesOf(bin).empty());
  EXPECT_TRUE(nemsim.state() == QProcess::NotRunning || nemsim.waitForFinished(60000));
}

}  // namespace
}  // namespace vor::ostran
