// The Lyr1 station's CAPS and NUM panels on a real X server: a click
// presses the lock key, as the server itself then reports it.
#include <QGuiApplication>
#include <QTest>

#include "display_station/tests/lyr1_fixture.h"
#include "display_station/tests/x_server_locks.h"

namespace vor::lyr1 {
namespace {

class Lyr1LockKeys : public Lyr1Wire {};

// Runs under Xvfb, started by the test below: a fresh display with both
// locks off.
TEST_F(Lyr1LockKeys, ChildHalfUnderXvfbPanelsFiveAndSixPressCapsLockAndNumLock) {
  if (!std::getenv("VOR_LYR1_XVFB_CHILD")) GTEST_SKIP() << "started under a virtual display by the test beside it";
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  // Boxes go to the test's log, as without a display.
  ui::setHeadlessOverride(true);
  struct Shown {
    ~Shown() { ui::setHeadlessOverride(std::nullopt); }
  } shown;
  start();
  win->Scheduler().stop();
  auto* status = win->Lyr1Status();
  std::string why;
  const auto server = [&] {
    const auto locks = test::ServerLockState(&why);
    EXPECT_TRUE(locks) << why;
    return locks.value_or(test::ServerLocks{});
  };
  const auto click = [&](int panel) {
    QTest::mouseClick(status, Qt::LeftButton, {}, status->panel(panel)->geometry().center());
  };
  // The start's two Caps Lock presses left it off.
  ASSERT_FALSE(server().caps);
  ASSERT_FALSE(server().num);
  EXPECT_FALSE(status->isOn(5));
  EXPECT_FALSE(status->isOn(6));

  struct Case {
    int panel;
    bool test::ServerLocks::*pressed;
    bool test::ServerLocks::*other;
  };
  for (const Case& c : {Case{5, &test::ServerLocks::caps, &test::ServerLocks::num},
                        Case{6, &test::ServerLocks::num, &test::ServerLocks::caps}}) {
    SCOPED_TRACE(c.panel);
    click(c.panel);
    EXPECT_TRUE(server().*c.pressed);
    EXPECT_FALSE(server().*c.other);
    EXPECT_TRUE(status->isOn(c.panel));
    // Its two Caps Lock presses leave the keys as they were.
    win->UpdateStatusBar();
    EXPECT_TRUE(server().*c.pressed);
    EXPECT_FALSE(server().*c.other);
    EXPECT_TRUE(status->isOn(c.panel));
    click(c.panel);
    EXPECT_FALSE(server().*c.pressed);
    EXPECT_FALSE(status->isOn(c.panel));
  }
}

TEST(Lyr1LockKeysOnAnXServer, PanelsFiveAndSixPressTheLockKeys) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const auto run = testsupport::runOnOwnXServer(
      {"env", "QT_QPA_PLATFORM=xcb", "VOR_LYR1_XVFB_CHILD=1", self,
                   "--gtest_filter=Lyr1LockKeys.ChildHalfUnderXvfbPanelsFiveAndSixPressCapsLockAndNumLock"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace vor::lyr1
