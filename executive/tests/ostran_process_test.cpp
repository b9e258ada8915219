// The built Ostran as an operator and the other programs meet it: on an
// install made by `vor setup` and `vordb demo`, on the test's own bus, with
// the message log server started on demand.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "executive/ostran/mdi_main.h"
#include "executive/tests/ostran_test_support.h"
#include "platform/bus/object.h"
#include "platform/launch/launch.h"
#include "platform/settings/user_settings.h"
#include "platform/windows/windows.h"
#include "testing/support/app_support.h"

namespace vor::ostran {
namespace {

using testsupport::processRunning;
using testsupport::pumpUntil;

class OstranProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ensureApp(testsupport::AppKind::Core);
    install = testing::setupInstall();
    program = install.folder + "Bin/Ostran";
  }
  void TearDown() override {
    for (int pid : started)
      if (processRunning(pid)) ::kill(pid, SIGKILL);
  }

  // The frame's window once it is there; 0 when it did not come.
  static windows::Handle frameWindow() {
    windows::Handle h = 0;
    pumpUntil([&] { return (h = windows::findExact(kFrameCaption)) != 0; }, 60);
    return h;
  }
  int startExecutive() {
    const launch::Launched l = launch::start(program, {}, install.bin());
    EXPECT_TRUE(l) << l.message;
    started.push_back(l.pid);
    return l.pid;
  }
  // The operator's close: the frame takes the exit path and the process ends.
  static void closeExecutive(windows::Handle frame) {
    const pid_t pid = windows::processOf(frame);
    ASSERT_TRUE(windows::post(frame, windows::WM_CLOSE));
    EXPECT_TRUE(pumpUntil([&] { return !processRunning(pid); }, 60));
  }

  testing::Install install;
  std::string program;
  std::vector<int> started;
};

TEST_F(OstranProcess, ASecondCopyEndsAndTheFirstStays) {
  const int first = startExecutive();
  const windows::Handle frame = frameWindow();
  ASSERT_NE(frame, 0u);
  EXPECT_EQ(windows::processOf(frame), first);

  const auto second = testsupport::runProgram(program, {});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_NE(second.err.find("Ostran Message: Vor Executive is already running... -> OK"), std::string::npos)
      << second.err;
  EXPECT_TRUE(processRunning(first));
  EXPECT_EQ(windows::findAll(kFrameCaption), std::vector<windows::Handle>{frame});

  closeExecutive(frame);
}

TEST_F(OstranProcess, ReportedLinesReachTheRingLogInOrder) {
  startExecutive();
  const windows::Handle frame = frameWindow();
  ASSERT_NE(frame, 0u);
  bus::Object executive = bus::Object::create("Ostran.C_OstranConnect");
  const auto from = std::chrono::system_clock::now();
  executive.call("LogMessageToExecutive", {std::string("a\r\nb"), std::int32_t{7}});
  executive.call("LogMessageToExecutive", {std::string("c"), std::int32_t{-5}});
  // Members by dispatch ID too.
  EXPECT_TRUE(executive.call(bus::DispId{0x60030004}).variant().holds<std::int16_t>());

  auto reported = [&] {
    std::vector<std::string> out;
    for (const auto& r : testing::ringRecords(install))
      if (r.find("-RefNumber=") != std::string::npos) out.push_back(r);
    return out;
  };
  ASSERT_TRUE(pumpUntil([&] { return reported().size() >= 2; }));
  const auto to = std::chrono::system_clock::now();
  const auto records = reported();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(testing::isExecutiveRecord(records[0], "a-RefNumber= 7", from, to)) << records[0];
  EXPECT_TRUE(testing::isExecutiveRecord(records[1], "c-RefNumber=-5", from, to)) << records[1];

  executive.release();
  closeExecutive(frame);
}

TEST_F(OstranProcess, CreatingTheClassStartsTheExecutive) {
  ASSERT_EQ(windows::findExact(kFrameCaption), 0u);
  bus::Object executive = bus::Object::create("Ostran.C_OstranConnect");
  EXPECT_NO_THROW(executive.call("IsUserEngineer"));
  const windows::Handle frame = frameWindow();
  ASSERT_NE(frame, 0u);
  started.push_back(windows::processOf(frame));
  executive.release();
  closeExecutive(frame);
}

// The executive's close with its user settings unwritable (a file where
// their folder would be): the placement and the list's settings are not
// saved, and the message log says so once, not once a setting.
TEST_F(OstranProcess, SettingsThatCannotBeSavedAreSaidOnceInTheMessageLog) {
  const std::filesystem::path store = std::filesystem::path(settings::hivePath(settings::HKCU)).parent_path();
  std::filesystem::remove_all(store);
  std::ofstream(store) << "not a folder";
  // The folder comes back for the tests after this one in the process.
  struct Restore {
    std::filesystem::path store;
    ~Restore() {
      std::filesystem::remove(store);
      std::filesystem::create_directories(store);
      std::filesystem::permissions(store, std::filesystem::perms::owner_all);
    }
  } restore{store};
  startExecutive();
  const windows::Handle frame = frameWindow();
  ASSERT_NE(frame, 0u);
  closeExecutive(frame);
  const auto said = [&] {
    std::vector<std::string> out;
    for (const auto& r : testing::ringRecords(install))
      if (r.find("Ostran: the user settings cannot be saved (") != std::string::npos) out.push_back(r);
    return out;
  };
  EXPECT_TRUE(pumpUntil([&] { return !said().empty(); }));
  const auto records = said();
  ASSERT_EQ(records.size(), 1u) << ::testing::PrintToString(testing::ringRecords(install));
  EXPECT_NE(records[0].find(" in " + settings::hivePath(settings::HKCU) + "): "), std::string::npos) << records[0];
}

}  // namespace
}  // namespace vor::ostran
