// The built viewer through the bus, as the suite's programs use it: its
// registration, one window for each object a client creates, windows that
// stay when the objects go, and a start by hand.
#include <gtest/gtest.h>

#include <QProcess>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "executive_services/common/ring_log.h"
#include "platform/bus/bus.h"
#include "platform/bus/class_table.h"
#include "platform/bus/object.h"
#include "platform/bus/wire.h"
#include "platform/windows/windows.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"
#include "viewer/nissel/tests/nissel_support.h"
#include "viewer/tests/test_support.h"

namespace vor::nissel::testing {
namespace {

namespace fs = std::filesystem;
using namespace viewertest;

// What a window of the viewer process shows, from its snapshot.
std::map<std::string, std::string> snapshotOf(windows::Handle window, const std::string& folder) {
  const std::string path = folder + "/" + std::to_string(window) + ".txt";
  fs::remove(path);
  if (!windows::post(window, kSnapshotMessage)) return {};
  if (!testsupport::pumpUntil([&] { return fs::exists(path); })) return {};
  const std::string s = readFile(path);
  std::map<std::string, std::string> fields;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t eq = s.find('=', at);
    const std::string key = s.substr(at, eq - at);
    if (key == "text") {
      fields[key] = s.substr(eq + 1);
      break;
    }
    const std::size_t end = s.find('\n', eq);
    fields[key] = s.substr(eq + 1, end - eq - 1);
    at = end + 1;
  }
  return fields;
}

// The viewer's windows of process `pid`.
std::vector<windows::Handle> viewerWindows(pid_t pid) {
  std::vector<windows::Handle> found;
  for (windows::Handle h : windows::findAll("File Viewer"))
    if (windows::processOf(h) == pid) found.push_back(h);
  return found;
}

// Starts the viewer by hand with `arguments` in `nissel`; its one window,
// or 0 when it never came.
windows::Handle startByHand(QProcess& nissel, const QStringList& arguments) {
  nissel.start(QString::fromStdString(testsupport::installedProgram("Nissel")), arguments);
  if (!nissel.waitForStarted()) return 0;
  const auto pid = static_cast<pid_t>(nissel.processId());
  std::vector<windows::Handle> found;
  if (!testsupport::pumpUntil([&] {
        found = viewerWindows(pid);
        return found.size() == 1;
      }))
    return 0;
  return found[0];
}

class NisselProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ensureApp(testsupport::AppKind::Widgets);
    install = makeInstall();
    snapshots = scratch() + "/snapshots";
    fs::create_directories(snapshots);
    ::setenv("VOR_NISSEL_SNAPSHOTS", snapshots.c_str(), 1);
  }
  // The viewer the bus started lives as long as its bus: ended here, so
  // that the next case starts one of its own.
  void TearDown() override {
    auto& bus = bus::Bus::session();
    const QString served = bus::wire::sharedServerName(QStringLiteral("Nissel"));
    const pid_t pid = bus.processOf(served, std::chrono::seconds(2));
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    testsupport::pumpUntil([&] { return bus.nameOwner(served).isEmpty(); });
  }
  std::string install, snapshots;
};

TEST_F(NisselProgram, EachObjectGetsAWindowThatOutlivesIt) {
  const auto reg = testsupport::runProgram(testsupport::installedProgram("Nissel"), {"-REGSERVER"});
  ASSERT_EQ(reg.exitCode, 0) << reg.err;
  const auto entry = bus::ClassTable::find("{26A0E0AE-3748-42A9-BC94-59BCF8677E28}");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->progId(), "Nissel.C_FTConnection");
  EXPECT_EQ(entry->kind, bus::ClassKind::WindowProgram);
  EXPECT_EQ(fs::path(entry->server).filename(), "Nissel");
  EXPECT_TRUE(windows::findAll("File Viewer").empty());

  // The client's side of a log view: the ring log and its extract.
  const std::string ring = install + "Bin/FTDirectiveLog.dat";
  const std::string extract = install + "Bin/FTDirectiveLogRead.txt";
  ASSERT_TRUE(ringlog::create(ring));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(ringlog::append(ring, "Hoxley: 06/01/2024 10:00:00 AM step " + std::to_string(i)));
  RecordingNissel client;
  ASSERT_EQ(client.nissel.ThisEmulatorLogFileMessagesOnly(ring, extract, "Hoxley"), -1);
  const std::string text = readFile(extract);
  ASSERT_FALSE(text.empty());

  auto first = bus::Object::create("Nissel.C_FTConnection");
  first.call("ViewLogFile", {extract, ring});
  auto second = bus::Object::create("{26A0E0AE-3748-42A9-BC94-59BCF8677E28}");
  second.call(bus::DispId{C_FTConnection::kViewLogFile}, {extract, ring});
  first.release();
  second.release();

  std::vector<windows::Handle> shown;
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    shown = windows::findAll("File Viewer");
    return shown.size() == 2;
  }));
  const pid_t viewer = windows::processOf(shown[0]);
  EXPECT_EQ(windows::processOf(shown[1]), viewer);
  EXPECT_NE(viewer, ::getpid());
  for (windows::Handle h : shown) {
    SCOPED_TRACE(h);
    std::map<std::string, std::string> s;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
      s = snapshotOf(h, snapshots);
      return s["panel2"] == "Done";
    }));
    EXPECT_EQ(s["caption"], "File Viewer");
    EXPECT_EQ(s["visible"], "1");
    EXPECT_EQ(s["cmbAddress"], extract);
    EXPECT_EQ(s["panel1"], ring);
    EXPECT_TRUE(sameText(s["text"], text));
    EXPECT_EQ(s["caret"], std::to_string(text.size()));
  }
  // Released long since, and both still there.
  EXPECT_EQ(viewerWindows(viewer).size(), 2u);

  // Closing them ends the program.
  for (windows::Handle h : shown) EXPECT_TRUE(windows::post(h, windows::WM_CLOSE));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return !testsupport::processRunning(viewer); }));
}

TEST_F(NisselProgram, LowerCaseEmbeddingOpensAnEmptyWindow) {
  QProcess nissel;
  const windows::Handle window = startByHand(nissel, {"-embedding"});
  ASSERT_NE(window, 0) << "the viewer's window never came";
  const auto s = snapshotOf(window, snapshots);
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.at("visible"), "1");
  EXPECT_EQ(s.at("cmbAddress"), "");
  EXPECT_EQ(s.at("length"), "0");
  EXPECT_EQ(s.at("panel7"), "Kestra OCTAL Format  ");
  EXPECT_TRUE(windows::post(window, windows::WM_CLOSE));
  ASSERT_TRUE(nissel.waitForFinished(30000));
  EXPECT_EQ(nissel.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(nissel.exitCode(), 0);
}

// A document named after the toolkit's options opens: the options are the
// toolkit's, not part of the document's name.
TEST_F(NisselProgram, ADocumentAfterToolkitOptionsOpens) {
  const std::string document = scratch() + "/options.txt";
  writeFile(document, "started with toolkit options\r\n");
  QProcess nissel;
  const windows::Handle window =
      startByHand(nissel, {"-style", "Fusion", "-reverse", QString::fromStdString(document)});
  ASSERT_NE(window, 0) << "the viewer's window never came";
  std::map<std::string, std::string> s;
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    s = snapshotOf(window, snapshots);
    return s["panel2"] == "Done";
  })) << "the document never finished loading; address box: " << s["cmbAddress"];
  EXPECT_EQ(s["cmbAddress"], document);
  EXPECT_TRUE(windows::post(window, windows::WM_CLOSE));
  ASSERT_TRUE(nissel.waitForFinished(30000));
  EXPECT_EQ(nissel.exitCode(), 0);
}

}  // namespace
}  // namespace vor::nissel::testing
