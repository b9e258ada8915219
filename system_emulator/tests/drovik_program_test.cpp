// The built Drovik as an operator starts it: its own process on the test's
// bus, its settings seen with vorreg, its window found and closed through
// the window broker, its class created by a client.
#include <QProcess>

#include <gmock/gmock.h>

#include <algorithm>

#include "outside/gatewick/gatewick.h"
#include "platform/bus/class_table.h"
#include "platform/bus/error.h"
#include "platform/bus/object.h"
#include "platform/serial/port_table.h"
#include "platform/settings/settings.h"
#include "platform/settings/tests/test_support.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/windows/windows.h"
#include "serial_driver/tests/driver_test_support.h"
#include "system_emulator/drovik/drovik_app.h"
#include "system_emulator/drovik/port_settings.h"
#include "system_emulator/tests/drovik_fixture.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"

namespace vor::drovik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::pumpUntil;
namespace ts = vor::serialdriver::testsupport;

// Each case runs the built program in a process of its own, so test and console meet only through
// the hives, the class table, the window broker and the ptys. A case keeps its consoles in locals,
// which are destroyed before the fixture's members; the ptys therefore outlast the processes that
// have them open.
class DrovikProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: emptying the hives deletes the machine hive's file, so the administrator
    // group, which is stored there, can only be set afterwards.
    testsupport::ensureApp(testsupport::AppKind::Widgets);
    // No port setup, class or group an earlier case left.
    test::freshHives();
    const auto reg = testsupport::runProgram(testsupport::installedProgram("vorregsvr"), {"Pinwick", "Gatewick"});
    ASSERT_EQ(reg.exitCode, 0) << reg.err;
    // The test user's own group administers the suite here.
    setAdministratorGroup(sysinfo::currentUserGroups().front());
    // No real serial device is ever touched: the ports are ptys.
    for (const char* port : {"COM3", "COM4"}) {
      pairs.emplace_back(std::make_unique<ts::PtyPair>());
      ASSERT_TRUE(pairs.back()->start(port));
      ASSERT_EQ(serial::setDevicePath(port, pairs.back()->a()), settings::kSuccess);
    }
  }

  // Returns void because ASSERT needs it. A failure here leaves only this function: after SetUp
  // the case's body is skipped, but a case that calls it directly runs on, already marked as
  // failed.
  static void setAdministratorGroup(const std::string& group) {
    ASSERT_EQ(settings::setString(settings::HKLM, gatewick::kSecurityKey, gatewick::kAdministratorGroupValue, group,
                                  settings::CreateKey::Yes),
              settings::kSuccess);
  }

  // The caller owns the process. Destroying a QProcess that still runs kills it, so a case that
  // stops at a failed ASSERT leaves no console behind for the next one.
  std::unique_ptr<QProcess> startConsole(const QStringList& args) {
    auto console = std::make_unique<QProcess>();
    // The console's output goes straight to the test's own, so it shows up in the test log and
    // cannot be read back from the QProcess.
    console->setProcessChannelMode(QProcess::ForwardedChannels);
    console->start(QString::fromStdString(testsupport::installedProgram("Drovik")), args);
    EXPECT_TRUE(console->waitForStarted());
    return console;
  }
  // The first window of `process` whose caption is `caption`.
  static windows::Handle windowOf(const QProcess& process, const std::string& caption) {
    // Stays 0 when no such window turns up before the wait runs out; callers must check for that
    // before they post to the handle.
    windows::Handle found = 0;
    pumpUntil([&] {
      // The caption alone is not enough: two consoles on different ports both show "Nem Status
      // Monitor", and only the process id tells them apart.
      for (const auto h : windows::findAll(caption))
        if (windows::processOf(h) == process.processId()) found = h;
      return found != 0;
    });
    return found;
  }
  static bool closeThroughTheBroker(QProcess& process, windows::Handle window) {
    if (!windows::post(window, windows::WM_CLOSE, 0, 0)) return false;
    // The state is asked first because waitForFinished returns false for a process that has
    // already ended. Without it, an exit noticed while the loop was pumped would look like a
    // console that never closed.
    if (!pumpUntil([&] { return process.state() == QProcess::NotRunning || process.waitForFinished(10); })) return false;
    // The exit code means something only after a normal exit, so a crash has to be ruled out
    // first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  }
  // `vorreg list KEY`, one entry per line: "name TYPE data".
  static std::vector<std::string> listed(const std::string& key) {
    const auto run = settings::testsupport::vorreg({"list", key});
    std::vector<std::string> lines;
    std::string line;
    for (char c : run.out) {
      if (c != '\n') {
        // Tabs become blanks, so a value with empty data ends in one: "DrovikEchoFileName REG_SZ
        // ".
        line += c == '\t' ? ' ' : c;
        continue;
      }
      lines.push_back(line);
      line.clear();
    }
    return lines;
  }

  // Held by pointer, so a pair stays at its address when the vector grows.
  std::vector<std::unique_ptr<ts::PtyPair>> pairs;
};

TEST_F(DrovikProgram, StartReadsThePortSetupAtItsDefaultsAndTheCloseWritesItBack) {
  auto console = startConsole({"COM3"});
  const windows::Handle window = windowOf(*console, "Nem Status Monitor");
  ASSERT_NE(window, 0u);
  // The window position is the last value the start reads; the window
  // title follows when the start's name request composes the caption.
  ASSERT_TRUE(pumpUntil([] { return PeekPortSetting("COM3", kWindowTitle).has_value(); }));
  // ElementsAre checks the order as well as the texts. A first read stores its default, so the
  // list also pins the order in which the start reads its settings; moving a read breaks this
  // check.
  EXPECT_THAT(listed("SOFTWARE\\Brakmoor\\Drovik\\COM3"),
              ElementsAre("TCPTextColor REG_SZ 65280", "SerialOutputTextColor REG_SZ 65535", "BackGoundColor REG_SZ 0",
                          "UserTextColor REG_SZ 16776960", "DrovikUseDatedFilesStatus REG_SZ FALSE",
                          "DrovikSerialTestName REG_SZ NOT DEFINED", "DrovikSerialTestIP REG_SZ NOT DEFINED",
                          "DrovikEchoFileName REG_SZ ", "DrovikEchoFileStatus REG_SZ FALSE",
                          "DrovikCOMPortTimeOuts REG_SZ NOT DEFINED", "DrovikSerialPortConn REG_SZ FALSE",
                          "DrovikTimeStamp REG_SZ FALSE", "DrovikDisplayHEXStatus REG_SZ FALSE",
                          "DrovikLastIPAddrUsed REG_SZ 0.0.0.0", "DrovikWindowPos REG_SZ 100 ; 100 ; 900 ; 600",
                          "DrovikWindowTitle REG_SZ Nem Status Monitor"));
  EXPECT_THAT(listed("SOFTWARE\\Brakmoor\\Drovik"), ElementsAre("DrovikActivePorts REG_DWORD 0", "COM3\\"));

  // Its class is in the class table, and an object of it has no members.
  const auto entry = bus::ClassTable::find(kNemCVersionIndependentProgId);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->clsid, kNemCClsid);
  EXPECT_EQ(entry->kind, bus::ClassKind::WindowProgram);
  // Found by the version-independent name above and created by the other one, so both names have
  // to lead to the class.
  auto nemC = bus::Object::create(kNemCProgId);
  try {
    nemC.call("Refresh");
    ADD_FAILURE() << "a member answered";
  } catch (const bus::Error& e) {
    EXPECT_EQ(e.kind(), bus::ErrorKind::UnknownMember);
  }
  nemC.release();

  // Returns true only once the process has ended, so what the shutdown wrote can be read from here
  // on.
  ASSERT_TRUE(closeThroughTheBroker(*console, window));
  EXPECT_EQ(PeekPortSetting("COM3", kComPort), "COM3");
  EXPECT_EQ(PeekPortSetting("COM3", kWindowTitle), "Nem Status Monitor");
  // The 16 values of the start plus DrovikComPort, which only the shutdown writes. The shutdown's
  // other 15 overwrite values already there, and DrovikCOMPortTimeOuts stays from the start.
  EXPECT_EQ(listed("SOFTWARE\\Brakmoor\\Drovik\\COM3").size(), 17u);
}

TEST_F(DrovikProgram, ASecondConsoleRunsBesideTheOneThatServesTheClass) {
  auto first = startConsole({"COM3"});
  const windows::Handle firstWindow = windowOf(*first, "Nem Status Monitor");
  ASSERT_NE(firstWindow, 0u);
  // Lower case on purpose: the port's settings are looked up as COM4 below.
  auto second = startConsole({"com4"});
  const windows::Handle secondWindow = windowOf(*second, "Nem Status Monitor");
  ASSERT_NE(secondWindow, 0u);
  EXPECT_EQ(windows::findAll("Nem Status Monitor").size(), 2u);
  // The second goes first, to show that its exit does not take away the class the first one
  // serves.
  ASSERT_TRUE(closeThroughTheBroker(*second, secondWindow));
  // The first still serves.
  EXPECT_NO_THROW(bus::Object::create(kNemCVersionIndependentProgId).release());
  EXPECT_EQ(first->state(), QProcess::Running);
  EXPECT_TRUE(PeekPortSetting("COM4", kComPort).has_value());
  ASSERT_TRUE(closeThroughTheBroker(*first, firstWindow));
}

TEST_F(DrovikProgram, NewSessionIsAQueryOnlyInstanceSavedUnderItsOwnName) {
  auto console = startConsole({"NEW SESSION"});
  const windows::Handle window = windowOf(*console, "QUERY ONLY MODE");
  ASSERT_NE(window, 0u);
  EXPECT_FALSE(windows::findFirst("Nem Status Monitor"));
  ASSERT_TRUE(closeThroughTheBroker(*console, window));
  // The session's name stands where a port name would, both as the key and as the stored port.
  EXPECT_EQ(PeekPortSetting("NEW SESSION", kComPort), "NEW SESSION");
  EXPECT_EQ(PeekPortSetting("NEW SESSION", kSerialTestName), "NEW SESSION");
  EXPECT_EQ(PeekPortSetting("NEW SESSION", kTimeStamp), "FALSE");
}

TEST_F(DrovikProgram, NewConnectionClosedWithoutOkEndsTheConsoleAndTouchesNothing) {
  // SetUp maps only COM3 and COM4, while this command line carries the default port COM1. It gets
  // the far end of the COM3 pair, so a console that did open it would reach a pty and no device.
  ASSERT_EQ(serial::setDevicePath("COM1", pairs.front()->b()), settings::kSuccess);
  // Two arguments here, one in the case above: the words must reach the classification joined by a
  // single blank, as two blanks would give the default start.
  auto console = startConsole({"NEW", "CONNECTION"});
  const windows::Handle dialog = windowOf(*console, "Drovik New Connection");
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(closeThroughTheBroker(*console, dialog));
  // Starts at 7 so that the 0 checked below must come from the hive and not from the variable.
  std::uint32_t active = 7;
  EXPECT_EQ(settings::getDword(settings::HKLM, kSettingsKey, kActivePorts, active), settings::kSuccess);
  EXPECT_EQ(active, 0u);
  // The serial port of the default session was not touched.
  EXPECT_FALSE(serial::loadKeptState("COM1").dcbKept);
  EXPECT_FALSE(PeekPortSetting("COM1", kComPort));
}

TEST_F(DrovikProgram, AUserOutsideTheAdministratorGroupIsToldAndNothingChanges) {
  // A group of the machine that the test user is not in (or none at all).
  const auto mine = sysinfo::currentUserGroups();
  // Kept if the user is in every group of the machine; the check then meets a group name that is
  // not among the user's.
  std::string other = "vor-no-such-group";
  for (const auto& g : sysinfo::machineGroups())
    if (std::find(mine.begin(), mine.end(), g) == mine.end()) other = g;
  setAdministratorGroup(other);
  const auto run = testsupport::runProgram(testsupport::installedProgram("Drovik"), {"COM3"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.err, HasSubstr("Security Error: VorAdministrator security check failed..You are not a member!! "
                                 "Good bye.. -> OK"));
  // An accepted start creates this key and registers the class, so finding neither shows that the
  // refusal comes before both.
  EXPECT_FALSE(settings::keyExists(settings::HKLM, "SOFTWARE\\Brakmoor\\Drovik"));
  EXPECT_FALSE(bus::ClassTable::find(kNemCProgId));
}

}  // namespace
}  // namespace vor::drovik
