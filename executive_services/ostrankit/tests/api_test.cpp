// VorAPICustom's other members: addresses and byte order, version texts,
// computer and user, the workstation dialog, the desktop's file search, and
// the late-bound entry points that carry by-reference outputs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "executive_services/ostrankit/ostrankit.h"
#include "executive_services/ostrankit/workstation_dialog.h"
#include "platform/launch/launch.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/sysinfo/tests/elf_fixture.h"
#include "platform/sysinfo/version_info.h"
#include "platform/ui/hook.h"
#include "platform/windows/tests/windows_test_support.h"

namespace vor::ostrankit {
namespace {

// The test run has to set VOR_TEST_SCRATCH to an existing, writable folder, because files are
// created directly in it.
std::string scratch(const std::string& name) { return std::string(std::getenv("VOR_TEST_SCRATCH")) + "/" + name; }

// Path of the running test program, or an empty string on failure. readlink writes no terminating
// zero, so the buffer starts as zeros and the last byte is held back from it.
std::string selfPath() {
  char self[4096] = {};
  return ::readlink("/proc/self/exe", self, sizeof self - 1) > 0 ? self : "";
}

// Calls a member by name, as a late-bound caller does. `args` is taken by reference because a
// member can write an output into it, and the caller then reads it from the vector.
bus::Value invoke(VorAPICustom& api, const char* member, std::vector<bus::Value>& args) {
  bus::CallArgs call(args);
  return api.invoke(member, call);
}

}  // namespace

TEST(OstrankitApi, AddressBytesAndByteOrder) {
  VorAPICustom api;
  EXPECT_EQ(api.GetKestraIPAddress(10, 1, 2, 3), 0x0302010A);
  EXPECT_EQ(api.GetKestraIPAddress(255, 255, 255, 255), -1);

  // 10.1.2.3 as it lies in memory in network order, read on this
  // (little-endian) host, and back.
  std::int32_t out = 77;
  EXPECT_TRUE(api.GetCorrectByteOrder(1, 0x0302010A, out));
  EXPECT_EQ(out, 0x0A010203);
  EXPECT_TRUE(api.GetCorrectByteOrder(2, 0x0A010203, out));
  EXPECT_EQ(out, 0x0302010A);
  // 77 is a marker that no conversion here would give, so finding it again shows that the output
  // was not touched.
  out = 77;
  EXPECT_FALSE(api.GetCorrectByteOrder(3, 0x0A010203, out));
  EXPECT_EQ(out, 77);  // left as the caller passed it

  // Type 3 is refused, and the late-bound call reports that as an Empty result since it has no
  // separate return flag.
  std::vector<bus::Value> args{std::int32_t(3), std::int32_t(5)};
  EXPECT_TRUE(invoke(api, "GetCorrectByteOrder", args).isEmpty());
  args = {std::uint8_t(10), std::int16_t(1), std::int32_t(2), std::uint8_t(3)};
  EXPECT_EQ(invoke(api, "GetKestraIPAddress", args), bus::Value(std::int32_t(0x0302010A)));
}

// One object goes through a full, a failed and a partial read in turn. The steps build on each
// other: later checks rely on the texts earlier reads left behind, so their order matters.
TEST(OstrankitApi, VersionTextsOfAProgram) {
  VorAPICustom api;
  EXPECT_EQ(api.ProductVersion(), "");
  // The test program carries a version record of its own, and the texts below have to match it.
  ASSERT_EQ(api.SetUpVersionDataInfo(selfPath()), 1);
  EXPECT_EQ(api.ProductVersion(), VOR_TEST_PROJECT_VERSION);
  EXPECT_EQ(api.ProductName(), "Vor");
  EXPECT_EQ(api.FileVersion(), "1.0.0.5");
  EXPECT_EQ(api.FileDescription(), "Tests of the API library");
  EXPECT_EQ(api.OriginalFileName(), "ostrankit_tests");
  EXPECT_EQ(api.InternalName(), "OstrankitTests");

  // No record: nothing changes.
  std::ofstream(scratch("notes.txt")) << "no program\n";
  EXPECT_EQ(api.SetUpVersionDataInfo(scratch("notes.txt")), 0);
  EXPECT_EQ(api.versionError(), sysinfo::kErrorNoResourceSection);
  EXPECT_EQ(api.SetUpVersionDataInfo(scratch("missing")), 0);
  EXPECT_EQ(api.versionError(), sysinfo::kErrorFileNotFound);
  EXPECT_EQ(api.FileDescription(), "Tests of the API library");

  // A record that lacks FileVersion: the two values before it are taken,
  // the rest stay as they were.
  const auto elf = sysinfo::testing::makeElf(
      {{".vorversion", sysinfo::makeVersionRecord({{"ProductVersion", "9.9"},
                                                   {"ProductName", "Other"},
                                                   {"FileDescription", "Other program"}})}});
  std::ofstream(scratch("partial"), std::ios::binary).write(reinterpret_cast<const char*>(elf.data()), elf.size());
  EXPECT_EQ(api.SetUpVersionDataInfo(scratch("partial")), 0);
  EXPECT_EQ(api.versionError(), sysinfo::kErrorNoVersionRecord);
  EXPECT_EQ(api.ProductVersion(), "9.9");
  EXPECT_EQ(api.ProductName(), "Other");
  EXPECT_EQ(api.FileVersion(), "1.0.0.5");
  // FileVersion comes earlier in the read order, so FileDescription keeps its old text although
  // the record has one.
  EXPECT_EQ(api.FileDescription(), "Tests of the API library");

  // Late bound: the properties by dispatch ID.
  std::vector<bus::Value> none;
  bus::CallArgs noArgs(none);
  EXPECT_EQ(api.invokeId(16, noArgs), bus::Value(std::string("9.9")));
  EXPECT_EQ(api.invokeId(20, noArgs), bus::Value(std::string("ostrankit_tests")));
  std::vector<bus::Value> path{selfPath()};
  EXPECT_EQ(invoke(api, "SetUpVersionDataInfo", path), bus::Value(std::int16_t(1)));
}

TEST(OstrankitApi, ComputerAndUser) {
  VorAPICustom api;
  EXPECT_EQ(api.ComputerName(), sysinfo::computerName());
  EXPECT_EQ(api.GetUserName(), sysinfo::userName().value_or(""));
  const auto info = currentWorkStationInfo();
  // Both outcomes are accepted because the user ID running the tests may have no account, as can
  // happen in a container.
  if (sysinfo::userName()) {
    EXPECT_EQ(info.error, 0);
    EXPECT_EQ(info.userName, *sysinfo::userName());
    EXPECT_EQ(info.logonDomain, sysinfo::computerName());
    EXPECT_EQ(info.logonServer, sysinfo::computerName());
  } else {
    EXPECT_EQ(info.error, kErrorUserNotFound);
  }
}

TEST(OstrankitApi, WorkStationDialogShowsWhoIsLoggedOn) {
  windows::testing::ensureApp();
  // Headless mode is overridden so that a real dialog opens; the override is taken back after the
  // dialog closes, so later tests get the usual choice.
  ui::setHeadlessOverride(false);
  std::string caption, user, domain, server;
  bool hadOk = false;
  // Reads and closes the dialog once it is up, as the user would.
  QTimer poll;
  poll.setInterval(5);
  // showWorkStationInfo returns only once the dialog is closed, so the reading has to run from a
  // timer inside the dialog's own event loop.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    poll.stop();
    caption = w->windowTitle().toStdString();
    auto field = [w](const char* name) {
      auto* edit = w->findChild<QLineEdit*>(name);
      return edit ? edit->text().toStdString() : std::string("<no field>");
    };
    user = field("txtUserName");
    domain = field("txtLogonDomain");
    server = field("txtLogonServer");
    auto* ok = w->findChild<QPushButton*>("cmdOK");
    hadOk = ok != nullptr;
    // Without a button the dialog is still closed, so the test fails on hadOk and does not hang.
    if (ok) ok->click();
    else w->close();
  });
  poll.start();
  WorkStationInfo info{0, "alice", "HOST-7", "", "HOST-7"};
  showWorkStationInfo(info);
  ui::setHeadlessOverride(std::nullopt);
  EXPECT_EQ(caption, "Work Station Information-" + sysinfo::computerName());
  EXPECT_EQ(user, "alice");
  EXPECT_EQ(domain, "HOST-7");
  EXPECT_EQ(server, "HOST-7");
  EXPECT_TRUE(hadOk);
}

TEST(OstrankitApi, WorkStationFailuresShowABoxForThreeErrorsOnly) {
  windows::testing::ensureApp();
  ui::ScriptedUi ui;
  const std::pair<int, const char*> cases[] = {{8, "ERROR_NOT_ENOUGH_MEMORY"},
                                               {87, "ERROR_INVALID_PARAMETER"},
                                               {124, "ERROR_INVALID_LEVEL"},
                                               {kErrorUserNotFound, nullptr},
                                               {5, nullptr}};
  for (const auto& [error, text] : cases) {
    const auto before = ui.messageBoxes().size();
    showWorkStationInfo(WorkStationInfo{error, "", "", "", ""});
    const auto boxes = ui.messageBoxes();
    if (!text) {
      EXPECT_EQ(boxes.size(), before) << error;
      continue;
    }
    ASSERT_EQ(boxes.size(), before + 1) << error;
    EXPECT_EQ(boxes.back().text, text);
    EXPECT_EQ(boxes.back().title, "Error Getting WorkStation Information");
    EXPECT_EQ(boxes.back().style, ui::kIconInformation | ui::kSetForeground);
  }
}

// The desktop's search program is looked for on PATH, in a fixed order.
class OstrankitFindFiles : public ::testing::Test {
 protected:
  // PATH becomes a missing folder, an empty entry and the case's own folder, so a search also has
  // to pass over the first two. Search programs installed on the machine are not found and do not
  // affect the result.
  void SetUp() override {
    windows::testing::ensureApp();
    if (const char* p = std::getenv("PATH")) oldPath_ = p;
    // A folder of the case's own: no program another case put there.
    dir_ = scratch(std::string("bin-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ::mkdir(dir_.c_str(), 0755);
    ::setenv("PATH", ("/nonexistent::" + dir_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", oldPath_.c_str(), 1); }

  // Creates a small script as a search program. chmod sets the mode exactly, whatever the umask,
  // and also changes a file that exists already, which lets a test turn a 0644 file into a 0755
  // one.
  void tool(const std::string& name, mode_t mode = 0755) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
  }

  std::string oldPath_, dir_;
  launch::RecordingHook launches_;
  ui::ScriptedUi ui_;
  VorAPICustom api_;
};

TEST_F(OstrankitFindFiles, TheFirstSearchProgramFoundIsStartedOnTheWholeComputer) {
  // Created in the reverse of the search order, so the choice of gnome-search-tool comes from the
  // fixed list and not from the order of creation.
  tool("kfind");
  tool("gnome-search-tool");
  tool("catfish", 0644);  // not executable: passed over
  api_.ViewFindFilesDialog(0);
  auto requests = launches_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].program, dir_ + "/gnome-search-tool");
  EXPECT_EQ(requests[0].args, std::vector<std::string>{"--path=/"});
  EXPECT_TRUE(ui_.messageBoxes().empty());

  // Writing the file again with 0755 makes catfish eligible, and as the first name in the list it
  // now wins over gnome-search-tool.
  tool("catfish");
  std::vector<bus::Value> owner{std::int32_t(0)};
  invoke(api_, "ViewFindFilesDialog", owner);
  requests = launches_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].program, dir_ + "/catfish");
}

TEST_F(OstrankitFindFiles, WithoutOneTheUserIsToldSo) {
  api_.ViewFindFilesDialog(0);
  EXPECT_TRUE(launches_.requests().empty());
  const auto boxes = ui_.messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Find Files");
  EXPECT_NE(boxes[0].text.find("No file search program"), std::string::npos);
  EXPECT_EQ(boxes[0].style, ui::kIconInformation);

  // Only kfind is present, and its start is made to fail: the user sees the launcher's own
  // message, and kfind gets the bare "/" as its argument.
  tool("kfind");
  launches_.setStartResult(launch::Launched{-1, 2, "cannot start kfind: No such file or directory"});
  api_.ViewFindFilesDialog(0);
  ASSERT_EQ(ui_.messageBoxes().size(), 2u);
  EXPECT_EQ(ui_.messageBoxes()[1].text, "cannot start kfind: No such file or directory");
  EXPECT_EQ(launches_.requests().back().args, std::vector<std::string>{"/"});
}

// 300 does not fit in a byte, so no host can answer and the outcome needs no network. The text
// shows the address rewritten part by part: "001" turns into 1.
TEST(OstrankitApi, LateBoundNameRequestWritesItsStatusBack) {
  VorAPICustom api;
  std::vector<bus::Value> args{std::string("300.001.2.3"), std::int32_t(5)};
  EXPECT_EQ(invoke(api, "GetNemNameViaNemDrovikPort", args), bus::Value(std::string("300.1.2.3 PING failed")));
  // The status went in as 5, so the 0 can only come from the call.
  EXPECT_EQ(args[1], bus::Value(std::int32_t(0)));
  // Left out, the status is simply not written.
  std::vector<bus::Value> one{std::string("300.1.2.3")};
  EXPECT_EQ(invoke(api, "GetNemNameViaNemDrovikPort", one), bus::Value(std::string("300.1.2.3 PING failed")));
  std::vector<bus::Value> none;
  bus::CallArgs noArgs(none);
  EXPECT_THROW(api.invokeId(24, noArgs), bus::Error);  // the address is not optional
}

}  // namespace vor::ostrankit
