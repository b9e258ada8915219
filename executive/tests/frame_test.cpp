// The executive in the test process, offscreen, on a scratch install with
// its own bus: the frame and its child, the menus, the status bar, the log
// views, the notice hook and the two ways of closing, the public class's
// work, the log file chooser, and the screenshot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "configurator/about/about.h"
#include "configurator/common/config_access.h"
#include "executive/ostran/custom_select_file.h"
#include "executive/ostran/executive.h"
#include "executive/ostran/mdi_main.h"
#include "executive/ostran/message_zone.h"
#include "executive/ostran/ostran_connect.h"
#include "executive/ostran/vor_main.h"
#include "executive/tests/ostran_test_support.h"
#include "executive_services/common/ring_log.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "outside/gatewick/gatewick.h"
#include "platform/launch/launch.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/geometry.h"
#include "platform/ui/hook.h"
#include "platform/values/convert.h"
#include "platform/values/twips.h"
#include "platform/windows/windows.h"
#include "testing/support/app_support.h"
#include "testing/support/cut_texts.h"
#include "testing/support/run_program.h"
#include "testing/support/list_cases.h"
#include "testing/support/loop_clock.h"
#include "testing/support/screenshot.h"

namespace vor::ostran {
namespace {

namespace fs = std::filesystem;
using testsupport::pumpUntil;

// Runs the whole executive inside the test process and works it as an operator or another program
// would: by menu actions, mouse clicks, posted window messages and calls by member name. The
// fixture makes a scratch install, and start() builds the executive on it, so saved settings and
// database rows that loading depends on are written before that call. Results are read back from
// the status panels, the saved settings, the ring log and the logs that the fake programs keep.
// Work that finishes later is awaited by pumping the event loop or by stepping a clock the test
// controls. The chooser tests need no executive and open their window directly on the install's
// folder.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Holds one install, one scripted user interface and at most one executive for each test. Tests
// that need settings or database rows in place at loading write them first and then call start().
class Frame : public ::testing::Test {
 protected:
  // The application object comes first: widgets cannot be created without it, and app() takes its
  // name from there.
  void SetUp() override {
    testsupport::ensureApp(testsupport::AppKind::Widgets);
    install = testing::makeInstall();
  }
  // Ends the executive while the install and the scripted user interface still exist. A test may
  // have reset it already; a second reset does nothing.
  void TearDown() override { exec.reset(); }

  std::string app() const { return QCoreApplication::applicationName().toStdString(); }
  // Starts the executive; `normal` saves the start-up state "1" first.
  void start(bool normal = true) {
    // Without this value the frame comes up minimized, since an empty state counts as zero.
    if (normal) settings::writeUserSetting(app(), "StartUpPos", "State", "1");
    Executive::Options o;
    o.programFolder = install.bin();
    // Both callbacks just count. The test process must outlive the executive, so ending the
    // program becomes a number that a test can look at.
    o.endProgram = [this] { ++ended; };
    o.frameUnloaded = [this] { ++unloads; };
    exec = std::make_unique<Executive>(o);
    ASSERT_TRUE(exec->Main());
    ASSERT_TRUE(frame()->isVisible());
  }
  MDIMain* frame() const { return exec->frame(); }
  MessageZone* zone() const { return frame()->messageZone(); }
  // Runs the menu item's action as a click would, and its directly connected handlers have
  // returned when this does. The check names the item when it is not found, where a null pointer
  // would end the whole run.
  void trigger(const char* item) {
    QAction* a = frame()->menuItem(item);
    ASSERT_NE(a, nullptr) << item;
    a->trigger();
  }
  std::string panel(int n) const { return zone()->panelText(n).toStdString(); }
  // Works the role out from the account that runs the test, so the tests pass both for an
  // administrator and for an ordinary user.
  std::string expectedRole() const {
    const auto who = gatewick::LoggedOnIdentity();
    if (gatewick::IsAdministrator(who, gatewick::MachineAdministratorGroups())) return std::string(kRoleAdministrator);
    return std::string(kRoleOperator);  // the demo configuration lists no engineer groups
  }

  testing::Install install;
  // Collects the message boxes, so that a test can count them and read their title, text and
  // style.
  ui::ScriptedUi ui;
  std::unique_ptr<Executive> exec;
  // `unloads` tells when closing is really complete: it stays 0 during a staged shutdown, although
  // the close was requested long before.
  int ended = 0, unloads = 0;
};

TEST_F(Frame, LoadsWithItsChildMenusAndPanels) {
  start();
  EXPECT_EQ(frame()->windowTitle(), q(kFrameCaption));
  // The frame must be found by its exact caption and give the same handle that it reports itself,
  // as notices are posted to that handle.
  EXPECT_EQ(windows::findExact(kFrameCaption), frame()->MainWindowHandle());
  EXPECT_FALSE(frame()->isMinimized());
  EXPECT_TRUE(frame()->menuItem("mnuFULL")->isChecked());
  EXPECT_FALSE(frame()->menuItem("mnuMin")->isChecked());

  // The menus, in their order on the menu bar and in each menu.
  std::map<std::string, std::vector<std::string>> expected = {
      {"mnuFile", {"mnuExit"}},
      {"mnuDevices", {"mnuProfile"}},
      {"mnuOptions", {"mnuMessage", "sp13", "mnuEMSize", "sp10", "mnuCRT", "sp12", "mnuExectiveStart"}},
      {"mnuMessage", {"mnuALL", "mnuVorExec", "mnuFTM", "mnuZepStat"}},
      {"mnuEMSize", {"mnuINC", "mnuDEC"}},
      {"mnuCRT", {"mnuNoAutoRefresh", "mnu1Min", "mnu5Min", "mnu10Min", "mnu30Min"}},
      {"mnuExectiveStart", {"mnuMin", "mnuFULL"}},
      {"mnuwindow", {"mnuArrange", "mnuTH", "mnuTV"}},
      {"mnuHelp", {"mnutopics", "Space4", "mnuAbout"}},
  };
  std::vector<std::string> bar;
  for (QAction* a : frame()->menuBar()->actions()) bar.push_back(a->objectName().toStdString());
  EXPECT_EQ(bar, (std::vector<std::string>{"mnuFile", "mnuDevices", "mnuOptions", "mnuwindow", "mnuHelp"}));
  for (const auto& [menu, items] : expected) {
    auto* m = frame()->findChild<QMenu*>(QString::fromStdString(menu));
    ASSERT_NE(m, nullptr) << menu;
    std::vector<std::string> got;
    for (QAction* a : m->actions()) got.push_back(a->objectName().toStdString());
    EXPECT_EQ(got, items) << menu;
  }
  EXPECT_EQ(frame()->menuItem("mnuExit")->text(), "&Exit                      Alt-F4");
  EXPECT_EQ(frame()->menuItem("mnuVorExec")->text(), "Vor Execuitve Messages");
  EXPECT_EQ(frame()->menuItem("mnuINC")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));

  // The child, maximized, with its refresh period from the default 30 minutes.
  ASSERT_NE(frame()->vorMain(), nullptr);
  EXPECT_TRUE(frame()->vorMainWindow()->isMaximized());
  // The period is kept as a text in seconds: 30 * 60 = 1800.
  EXPECT_EQ(frame()->vorMain()->RefreshPeriod, "1800");
  EXPECT_TRUE(frame()->menuItem("mnu30Min")->isChecked());
  // The list is empty because the demo configuration names no engineer groups; the next test adds
  // two rows and finds two.
  EXPECT_EQ(frame()->vorMain()->List1->count(), 0);
  EXPECT_TRUE(exec->api.listOpen());

  EXPECT_EQ(panel(1), std::string(kDatabasePrefix) + install.folder + "Bin/MalvorDB.mdb");
  EXPECT_EQ(panel(3), expectedRole());
  // An administrator counts as an engineer too, so the flag is false for the operator alone.
  EXPECT_EQ(exec->state.UserIsEngineer, expectedRole() != kRoleOperator);
  EXPECT_TRUE(frame()->hooked());
  EXPECT_TRUE(exec->messageHandlerHeld());
  EXPECT_TRUE(exec->scheduler.timerEnabled());
  EXPECT_TRUE(exec->scheduler.armed(kSlotEvaluation));
  EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST_F(Frame, EngineerGroupsMakeTheRole) {
  // A group the user belongs to, listed in SecurityGroup.
  const auto who = gatewick::LoggedOnIdentity();
  // The test borrows a real group of the account, so there has to be at least one.
  ASSERT_FALSE(who.groups.empty());
  auto t = configdb::OpenTable(install.folder + "Bin/MalvorDB.mdb", "SecurityGroup");
  // The group the user is not in goes first, so a yes can come only after a no: the search must
  // not stop at the first row.
  for (const std::string& g : {std::string("NoSuchGroupHere"), who.groups.front()}) {
    t.recordset.AddNew();
    t.recordset.Fields("EngineerGroup") = g;
    t.recordset.Update();
  }
  // The table is closed before the executive starts and reads the groups.
  t.Close();
  start();
  EXPECT_EQ(frame()->vorMain()->List1->count(), 2);
  EXPECT_TRUE(exec->state.UserIsEngineer);
  const std::string role = panel(3);
  // Administrator is decided ahead of the groups, so either text is right, depending on the
  // account that runs the test.
  EXPECT_TRUE(role == kRoleAdministrator || role == kRoleEngineer) << role;
}

TEST_F(Frame, FirstStartIsMinimized) {
  // No state is saved here, so this is what an operator sees on a new install.
  start(false);
  EXPECT_TRUE(frame()->isMinimized());
  EXPECT_TRUE(frame()->menuItem("mnuMin")->isChecked());
  EXPECT_FALSE(frame()->menuItem("mnuFULL")->isChecked());
}

TEST_F(Frame, SavedPlacementIsCorrected) {
  // The texts have to be in place before start(), because the placement is read while the frame
  // loads.
  for (const char* key : {"Top", "Left", "Width", "Height"}) settings::writeUserSetting(app(), "MDIMain", key, "not a number");
  start();
  const ui::Placement p = ui::placementOf(*frame());
  const double sw = ui::screenWidthTwips(), sh = ui::screenHeightTwips();
  // The frame is placed in whole pixels while the rule works in twips. At 96 dots per inch a pixel
  // is 1440 / 96 = 15 twips, hence the allowance.
  EXPECT_NEAR(p.top, 10, 15);
  EXPECT_NEAR(p.left, 10, 15);
  EXPECT_NEAR(p.width, sw - 2000, 15);
  EXPECT_NEAR(p.height, sh - 100, 15);
}

TEST_F(Frame, MenusOfFontRefreshStartUpAndWindows) {
  start();
  frmVorMain* list = frame()->vorMain();
  // 19 is the odd start that shows the overshoot: the first increase gives 21 and the second falls
  // back to 20.
  list->setListFontSize(19);
  trigger("mnuINC");
  EXPECT_EQ(list->listFontSize(), 21);
  trigger("mnuINC");
  EXPECT_EQ(list->listFontSize(), 20);
  // The same at the lower end: 9 goes to 7, and the next decrease comes back up to 8. That 8 is
  // what closing saves at the end of this test.
  list->setListFontSize(9);
  trigger("mnuDEC");
  trigger("mnuDEC");
  EXPECT_EQ(list->listFontSize(), 8);

  const std::pair<const char*, const char*> periods[] = {
      {"mnuNoAutoRefresh", "0"}, {"mnu1Min", "60"}, {"mnu5Min", "300"}, {"mnu10Min", "600"}, {"mnu30Min", "1800"}};
  for (const auto& [item, period] : periods) {
    // A count other than zero is set first, so that the reset by the menu item can be seen.
    list->RefreshCounter = 17;
    trigger(item);
    EXPECT_EQ(list->RefreshPeriod, period);
    EXPECT_EQ(list->RefreshCounter, 0);
    EXPECT_EQ(list->tmrAutoRefresh.enabled(), std::string(period) != "0") << item;
    // Exactly one period may be checked at a time. The comparison is of pointers, not of texts;
    // that is enough because both names come from the same table.
    for (const auto& [other, unused] : periods) EXPECT_EQ(frame()->menuItem(other)->isChecked(), other == item);
  }
  // Leaves a period that is not the default, so the value saved at closing must come from this
  // choice.
  trigger("mnu5Min");

  trigger("mnuMin");
  EXPECT_EQ(settings::readUserSetting(app(), "StartUpPos", "State"), "0");
  EXPECT_TRUE(frame()->menuItem("mnuMin")->isChecked());
  EXPECT_FALSE(frame()->menuItem("mnuFULL")->isChecked());
  EXPECT_FALSE(frame()->isMinimized());  // the present state stays

  // Profile shows the hidden list again, maximized, and clears the selection.
  frame()->vorMainWindow()->close();
  EXPECT_FALSE(frame()->vorMainWindow()->isVisible());
  exec->state.SelectedEmulatorID = 4;
  exec->state.SelectedDeviceType = "Lyr-2";
  trigger("mnuProfile");
  EXPECT_TRUE(frame()->vorMainWindow()->isVisible());
  EXPECT_TRUE(frame()->vorMainWindow()->isMaximized());
  EXPECT_EQ(exec->state.SelectedEmulatorID, 0);
  EXPECT_EQ(exec->state.SelectedDeviceType, "");

  // With a single child, tiling gives it the whole work area, so its geometry must equal the
  // viewport's rectangle.
  trigger("mnuTV");
  EXPECT_FALSE(frame()->vorMainWindow()->isMaximized());
  EXPECT_EQ(frame()->vorMainWindow()->geometry(), frame()->mdiArea()->viewport()->rect());

  // Closing writes the list's settings back.
  frame()->close();
  EXPECT_EQ(settings::readUserSetting(app(), "VorMain", "RefreshRate"), "5");
  EXPECT_EQ(settings::readUserSetting(app(), "ListView1", "FontSize"), "8");
}

TEST_F(Frame, StatusBarClicksShowAndClearTheDatabasePath) {
  start();
  const std::string path = std::string(kDatabasePrefix) + install.folder + "Bin/MalvorDB.mdb";
  QLabel* p1 = zone()->panel(1);
  // A simulated click is a press and a release. The press records the button and the click on the
  // panel then uses it, so this runs the whole path that the StatusBarClicks rule covers by
  // itself.
  QTest::mouseClick(p1, Qt::LeftButton);
  EXPECT_EQ(panel(1), "");
  QTest::mouseClick(p1, Qt::RightButton);
  EXPECT_EQ(panel(1), path);
  QTest::mouseClick(p1, Qt::LeftButton);
  EXPECT_EQ(panel(1), "");
  // The left press before this was used up by its own click, and the middle button records
  // nothing. With no press recorded, the path is shown.
  QTest::mouseClick(p1, Qt::MiddleButton);  // no left or right press recorded
  EXPECT_EQ(panel(1), path);
  QTest::mouseClick(zone()->panel(3), Qt::LeftButton);
  EXPECT_EQ(panel(1), path);
  EXPECT_EQ(p1->toolTip(), "Left click to clear right click to view DB ");
}

TEST_F(Frame, LogViewsExtractTheRingLogForTheViewer) {
  // The fake takes the viewer's place and writes each call to nissel.log, which is how the test
  // sees whether and with what the viewer was called.
  testing::registerFake("fake_nissel");
  start();
  const std::string ring = install.ring(), extract = ringlog::extractFilePath(install.folder);
  // Both records carry the same stamp and differ in type and text, so only the type can decide
  // which of them is extracted.
  const auto stamp = ringlog::messageLogStamp(std::chrono::system_clock::now());
  ringlog::append(ring, ringlog::messageLogRecord("from the executive", ringlog::kTypeExecutive, stamp));
  ringlog::append(ring, ringlog::messageLogRecord("from the server", ringlog::kTypeFileTransferServer, stamp));

  trigger("mnuVorExec");
  const std::string log = testing::readScratchFile("nissel.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);  // started, and the one call
  // The viewer gets the extract to show and the ring log's own path beside it, in this order.
  EXPECT_NE(log.find("ViewLogFile [\"" + extract + "\"] [\"" + ring + "\"]"), std::string::npos) << log;
  std::ifstream in(extract);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("from the executive"), std::string::npos);
  EXPECT_EQ(text.find("from the server"), std::string::npos);

  // A ring log that cannot be read: panel 1 says so, no viewer, and the
  // earlier extract is not left to be shown.
  fs::remove(ring);
  trigger("mnuALL");
  EXPECT_NE(panel(1).find("could not be read"), std::string::npos) << panel(1);
  // An unchanged log proves that the viewer was not called a second time.
  EXPECT_EQ(testing::readScratchFile("nissel.log"), log);
  std::ifstream again(extract);
  const std::string left((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(left.find("from the executive"), std::string::npos);
}

TEST_F(Frame, ClosingWithoutAServerSavesThePlacementAndEnds) {
  start();
  frame()->move(120, 90);
  frame()->resize(640, 480);
  // Taken before the exit, because the texts saved at closing are compared with it.
  const ui::Placement before = ui::placementOf(*frame());
  // With no server to wait for, the unload happens inside this call, so everything below can be
  // checked without pumping the event loop.
  trigger("mnuExit");
  EXPECT_EQ(unloads, 1);
  EXPECT_FALSE(frame()->isVisible());
  EXPECT_FALSE(frame()->hooked());
  EXPECT_FALSE(exec->messageHandlerHeld());
  EXPECT_FALSE(exec->api.listOpen());
  // PlacementText is the same rule the frame uses for writing, so fractions of a twip compare as
  // equal texts.
  EXPECT_EQ(settings::readUserSetting(app(), "MDIMain", "Top"), PlacementText(before.top));
  EXPECT_EQ(settings::readUserSetting(app(), "MDIMain", "Left"), PlacementText(before.left));
  EXPECT_EQ(settings::readUserSetting(app(), "MDIMain", "Width"), PlacementText(before.width));
  EXPECT_EQ(settings::readUserSetting(app(), "MDIMain", "Height"), PlacementText(before.height));
}

TEST_F(Frame, NoticesOfTheTransferServerAndTheStagedShutdown) {
  testing::registerFake("fake_hoxley");
  testsupport::LoopClock running(std::chrono::milliseconds(5));
  start();
  const auto handle = frame()->MainWindowHandle();

  // A notice while no server object exists: nothing to fetch, nothing logged.
  ASSERT_TRUE(windows::post(handle, WM_FT_STATUS));
  QCoreApplication::processEvents();

  // The script tells the fake server what to do inside StartFileTransfer, so it must be written
  // before that call. It queues two status lines and then posts two notices, so each notice has
  // one line to fetch.
  testing::writeScratchFile("hoxley.script",
                            "StartFileTransfer: status first line\n"
                            "StartFileTransfer: status second line\n"
                            "StartFileTransfer: post 0x511\n"
                            "StartFileTransfer: post 0x511\n"
                            "# an error text that no notice announces\n"
                            "StartFileTransfer: error not fetched\n");
  exec->TransferServer = bus::Object::create("Hoxley.Application");
  // The frame's handle travels with the call, so that the server knows which window to post its
  // notices to.
  exec->TransferServer.call("StartFileTransfer", {std::string("detail"), static_cast<std::int32_t>(handle), std::int32_t{0}});
  // Counts how often a member's name occurs in the server's log. The file is read afresh on each
  // call, so the count can grow while pumpUntil keeps asking.
  auto fetches = [](const char* member) {
    const std::string log = testing::readScratchFile("hoxley.log");
    std::size_t n = 0;
    for (auto at = log.find(member); at != std::string::npos; at = log.find(member, at + 1)) ++n;
    return n;
  };
  // The status lines are taken (the server has logged them itself) and not
  // logged again.
  ASSERT_TRUE(pumpUntil([&] { return fetches("GetServerStatus") == 2; }));
  // The second notice's handler, whose fetch the server has served, has
  // returned, and with it any (synchronous) log call it made.
  ASSERT_TRUE(testsupport::pumpQueued()) << "the notices' handler had not returned 60 s on";
  for (const auto& r : testing::ringRecords(install)) {
    EXPECT_EQ(r.find("-RefNumber= 145"), std::string::npos) << r;
    EXPECT_EQ(r.find("first line"), std::string::npos) << r;
  }

  // Only the process that serves this object may report the server done.
  exec->SetAutoModecleared(QStringLiteral(":1.9999"));
  EXPECT_FALSE(exec->scheduler.armed(kSlotServerClosed));
  exec->SetAutoModecleared(exec->TransferServer.serverName());
  EXPECT_TRUE(exec->scheduler.armed(kSlotServerClosed));

  // Closing while the server lives: the staged shutdown. From here the test
  // moves the clock a second at a time and lets each tick run before the
  // next, so a busy machine cannot drop a tick and stretch the count.
  running.pause();
  const auto requested = running.clock().steadyNow();
  // The frame refuses this close and stays visible: it asks the server to abort, lets go of the
  // message handler and stops the evaluation, and leaves the unload to the timer ticks.
  frame()->close();
  EXPECT_TRUE(frame()->isVisible());
  EXPECT_EQ(panel(3), std::string(kLoggingOff));
  EXPECT_EQ(panel(1), std::string(kAbortingText));
  EXPECT_TRUE(zone()->panel1Picture()->isVisible());
  EXPECT_TRUE(zone()->font().bold());
  EXPECT_NE(testing::readScratchFile("hoxley.log").find("AbortServerApp"), std::string::npos);
  EXPECT_FALSE(exec->messageHandlerHeld());
  EXPECT_FALSE(exec->scheduler.armed(kSlotEvaluation));
  EXPECT_EQ(unloads, 0);

  // Each step is one second, with at most 20 of them, so a shutdown that never ends fails here and
  // does not hang.
  ASSERT_TRUE(testsupport::stepUntil(running.clock(), [&] { return unloads != 0; }, std::chrono::seconds(1), 20));
  ASSERT_EQ(unloads, 1);
  const auto took = running.clock().steadyNow() - requested;
  // Three ticks and three more, counted from the tick after the request.
  EXPECT_GE(took, std::chrono::seconds(5));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_FALSE(frame()->isVisible());
  EXPECT_EQ(panel(1), std::string(kDisconnectingText));
  EXPECT_TRUE(exec->TransferServer.isNothing());
  // The server was told to abort, and after that its object is simply released; the ordinary
  // closing call must not follow.
  EXPECT_EQ(testing::readScratchFile("hoxley.log").find("CloseServerApp"), std::string::npos);
}

TEST_F(Frame, WorkOfThePublicClass) {
  start();
  C_OstranConnect obj(exec.get());
  // Calls a member by its name with a list of values, the way a request from another program
  // arrives, but without going over the bus.
  auto call = [&](std::string_view member, std::vector<bus::Value> args = {}) {
    bus::CallArgs a(args);
    return obj.invoke(member, a);
  };
  // The line is queued and its slot armed; the caller does not wait for it to be written. A text
  // with a line break inside still makes one entry.
  call("LogMessageToExecutive", {std::string("a\r\nb"), std::int32_t{7}});
  EXPECT_EQ(exec->scheduler.reportedLines().size(), 1u);
  EXPECT_TRUE(exec->scheduler.armed(kSlotReportedLines));
  EXPECT_EQ(call("IsUserEngineer").variant(), values::Variant(exec->state.UserIsEngineer));
  EXPECT_EQ(call("GetProductBuildVersion").variant(), values::Variant(exec->state.ProductBuildVersion));

  // A detail request from an emulation: the selection, the frame brought back.
  frame()->showMinimized();
  call("GetDetailForThisEmulator", {std::int32_t{5}});
  EXPECT_EQ(exec->state.SelectedEmulatorID, 5);
  EXPECT_EQ(exec->state.SelectedDeviceType, "Remote");
  EXPECT_FALSE(frame()->isMinimized());
  // With the database closed the same request must end in a text on panel 1. The connection stays
  // closed for the next step, which has to open it again.
  exec->api.CloseConfigurationDatabase();
  call("GetDetailForThisEmulator", {std::int32_t{5}});
  EXPECT_EQ(panel(1), std::string(kDatabaseNotOpen));

  // Re-reading the database opens the list connection again and asks for a
  // fresh schedule evaluation.
  exec->state.ResyncSchedules = false;
  // The flag was set to false just before, and the connection was closed above, so both results
  // can come only from this call.
  call("RefreshExeutiveDataBase");
  EXPECT_TRUE(exec->api.listOpen());
  EXPECT_TRUE(exec->state.ResyncSchedules);

  // SetAutoModecleared counts only from the executive's own server.
  exec->state.ServerClosedFlag = false;
  call("SetAutoModecleared");  // a caller that serves nothing of ours
  EXPECT_FALSE(exec->scheduler.armed(kSlotServerClosed));
}

TEST_F(Frame, HelpAndAbout) {
  start();
  // Records what would be opened and starts nothing. The result is chosen by the test, so both
  // outcomes can be played without a PDF viewer.
  launch::RecordingHook launches;
  launches.setOpenResult(launch::kShellFileNotFound);
  trigger("mnutopics");
  ASSERT_EQ(launches.requests().size(), 1u);
  const std::string document = launches.requests()[0].program;
  EXPECT_EQ(document, install.folder + "Bin/User_CH04_EXEC.pdf");
  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  // The number in the title is the result of the failed open.
  EXPECT_EQ(ui.messageBoxes()[0].title, "Help system return status:2");
  EXPECT_EQ(ui.messageBoxes()[0].text, HelpFailureText(document));
  EXPECT_EQ(ui.messageBoxes()[0].style, ui::kIconInformation | ui::kSetForeground);
  launches.setOpenResult(launch::kShellOk);
  trigger("mnutopics");
  // Still the one box from before: a successful open shows nothing.
  EXPECT_EQ(ui.messageBoxes().size(), 1u);

  trigger("mnuAbout");
  // The box is not modal, so the menu action has already returned and the open box can be looked
  // up among the frame's children.
  auto* about = frame()->findChild<about::frmAbout*>();
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  EXPECT_FALSE(about->isModal());
  EXPECT_EQ(about->texts().release, "Release: 1.0.0");
}

TEST_F(Frame, RunningTestFindsAnEmulationsWindow) {
  start();
  auto t = configdb::OpenTable(install.folder + "Bin/MalvorDB.mdb", "ConfigurationData");
  // Seek works on the index chosen here, and a field can be changed only between Edit and Update.
  t.recordset.Index("PrimaryKey");
  t.recordset.Seek("=", std::int32_t{2});
  t.recordset.Edit();
  t.recordset.Fields("DirectiveIDReference") = std::int32_t{8080};
  t.recordset.Update();
  // The title is read while the table is still open; the stub below takes it for its window, which
  // is how the search can find that row's emulation.
  const std::string title = values::toText(t.recordset.Fields("ConfiguredWindowTitle").Value());
  t.Close();

  ostrankit::VorAPICustom api;
  // The question whether a window exists is passed in by the caller: a handle other than 0 for the
  // row's title means that the emulation is running.
  auto search = [&](const EmulationRow& row) { return api.GetEmulatorHWNDID(std::string(row.title)) != 0; };
  EXPECT_FALSE(exec->api.IsThisEmulatorRunning("8080:x", search));
  QProcess emulation;
  emulation.start(QString::fromStdString(testing::testProgram("stub_emulation")), {QString::fromStdString(title)});
  // The stub's first output is the sign to go on; asking straight after the start could come
  // before its window exists.
  ASSERT_TRUE(emulation.waitForReadyRead(20000));
  EXPECT_TRUE(exec->api.IsThisEmulatorRunning("8080:x", search));
  emulation.kill();
  // Waits for the killed process, so that the QProcess object is not destroyed while it still
  // runs.
  emulation.waitForFinished();
}

TEST_F(Frame, LogFileChooser) {
  const std::string folder = install.folder + "MessageLogFile/";
  // The unnamed stream is closed at the end of the statement, so the file is complete before the
  // chooser lists the folder. "one" has 3 bytes and "three" has 5, the size expected below.
  std::ofstream(folder + "VorKestraMessageLog20050307.txt") << "one";
  std::ofstream(folder + "VorKestraMessageLog20050308.txt") << "three";
  // One width too small, one too large and one usable. The first two are replaced by the defaults
  // 3000 and 2000, the third is kept, each column judged by itself.
  settings::writeUserSetting(app(), "ZepFP", "Name", "0");
  settings::writeUserSetting(app(), "ZepFP", "Modified", "9000");
  settings::writeUserSetting(app(), "ZepFP", "FileSize", "1500");

  frmCustomSelectFile chooser(app(), install.folder);
  chooser.show();
  QTreeWidget* list = chooser.FilePropertiesList;
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->headerItem()->text(2), "File Size");
  EXPECT_NEAR(ui::columnWidthTwips(*list->header(), 0), 3000, 15);
  EXPECT_NEAR(ui::columnWidthTwips(*list->header(), 1), 2000, 15);
  EXPECT_NEAR(ui::columnWidthTwips(*list->header(), 2), 1500, 15);
  EXPECT_EQ(list->topLevelItem(1)->text(2), "5");
  EXPECT_EQ(list->font().pointSize(), 8);

  chooser.cmdOpen->click();  // nothing chosen yet
  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  EXPECT_EQ(ui.messageBoxes()[0].text, std::string(kNoFileSelected));
  EXPECT_TRUE(chooser.isVisible());

  // The first click on the name column turns the order to descending, which puts the 8th above the
  // 7th; the second turns it back.
  chooser.columnClick(0);
  EXPECT_TRUE(chooser.sortDescending());
  EXPECT_EQ(list->topLevelItem(0)->text(0), "VorKestraMessageLog20050308.txt");
  chooser.columnClick(0);
  EXPECT_FALSE(chooser.sortDescending());
  EXPECT_EQ(list->topLevelItem(0)->text(0), "VorKestraMessageLog20050307.txt");

  // The list is ascending again by now, so row 1 is the file of the 8th.
  chooser.itemClick(1);
  EXPECT_EQ(chooser.txtFileNameSelected->text(), "VorKestraMessageLog20050308.txt");
  chooser.cmdOpen->click();
  EXPECT_EQ(chooser.ChooserResult, 1);
  EXPECT_EQ(chooser.ChosenLogFilePath, folder + "VorKestraMessageLog20050308.txt");
  EXPECT_FALSE(chooser.isVisible());
  // The corrected width is what gets saved, in place of the "0" the test wrote.
  EXPECT_EQ(settings::readUserSetting(app(), "ZepFP", "Name"), "3000");  // the widths are kept at closing

  frmCustomSelectFile cancelled(app(), install.folder);
  cancelled.show();
  // A file is chosen before cancelling, so the empty results show that Cancel drops a choice
  // already made.
  cancelled.itemClick(0);
  cancelled.cmdCancel->click();
  EXPECT_EQ(cancelled.ChooserResult, 0);
  EXPECT_EQ(cancelled.ChosenLogFilePath, "");
  EXPECT_EQ(cancelled.ChosenLogFileName, "");
}

// A file clicked and left for another by the keys: Open takes the
// highlighted one.
TEST_F(Frame, LogFileChooserOpensTheFileReachedByTheKeys) {
  const std::string folder = install.folder + "MessageLogFile/";
  const std::vector<std::string> names = {"VorKestraMessageLog20050307.txt", "VorKestraMessageLog20050308.txt",
                                          "VorKestraMessageLog20050309.txt"};
  for (const std::string& name : names) std::ofstream(folder + name) << name;
  // A way is the row clicked first, the key pressed after it and the row that Open must then take.
  struct Way {
    const char* name;
    int clicked;
    Qt::Key key;
    int opened;
  };
  const Way ways[] = {
      {"Down", 0, Qt::Key_Down, 1},
      {"End", 0, Qt::Key_End, 2},
      {"Up", 2, Qt::Key_Up, 1},
      {"Home", 2, Qt::Key_Home, 0},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Each way gets a chooser of its own, so no choice is carried over from the one before.
    frmCustomSelectFile chooser(app(), install.folder);
    chooser.show();
    QTreeWidget* list = chooser.FilePropertiesList;
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // The rows in name order, whatever order the list keeps from before.
    list->sortItems(0, Qt::AscendingOrder);
    // An item view takes its mouse events on the viewport, while the key press goes to the list
    // itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(way.clicked)).center());
    QTest::keyClick(list, way.key);
    // Makes sure that the key did move the highlight; only then does a wrong file below speak
    // against the chooser.
    ASSERT_EQ(list->currentItem(), list->topLevelItem(way.opened)) << "the key did not move the highlight there";
    EXPECT_EQ(chooser.txtFileNameSelected->text().toStdString(), names[way.opened]);
    chooser.cmdOpen->click();
    EXPECT_EQ(chooser.ChooserResult, 1);
    EXPECT_EQ(chooser.ChosenLogFilePath, folder + names[way.opened]);
  }
}

// Every way people move the chooser's highlight, then Open: it opens the
// file highlighted when it is given, or says no file is selected.
TEST_F(Frame, LogFileChooserOpensTheRowHighlightedHoweverItGotThere) {
  const std::string folder = install.folder + "MessageLogFile/";
  for (const char* day : {"07", "08", "09", "10"})
    std::ofstream(folder + "VorKestraMessageLog200503" + day + ".txt") << day;
  frmCustomSelectFile chooser(app(), install.folder);
  chooser.resize(900, 700);
  chooser.show();
  // The cases send real mouse events to positions in the window, so it has to be on screen and
  // laid out first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser)) << "the chooser was never shown";
  QTreeWidget* list = chooser.FilePropertiesList;
  // The shared runner moves the highlight in its various ways and knows nothing of this window;
  // the functions set here tell it how to name a row, sort, open and start again.
  testsupport::ListUnderTest cases;
  cases.view = list;
  cases.keyOf = [list](const QModelIndex& index) { return list->itemFromIndex(index)->text(0).toStdString(); };
  // Clicks the header of the third column, 10 pixels in from its left edge and at half its height,
  // away from the edge where a drag would resize it.
  cases.sort = [list] {
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                      QPoint(list->header()->sectionViewportPosition(2) + 10, list->header()->height() / 2));
  };
  cases.command = [&] {
    // The boxes add up over all cases, so only a higher count than before tells that this Open was
    // refused. An empty name is then the answer to the runner.
    const std::size_t boxes = ui.messageBoxes().size();
    chooser.cmdOpen->click();
    if (ui.messageBoxes().size() > boxes) {
      EXPECT_EQ(ui.messageBoxes().back().text, "No file selected");
      return std::string();
    }
    EXPECT_EQ(chooser.ChosenLogFilePath, folder + chooser.ChosenLogFileName);
    return chooser.ChosenLogFileName;
  };
  // A successful Open hides the chooser, so it is shown again for the next case.
  cases.restore = [&] { chooser.show(); };
  testsupport::runListCases(cases);
}

// The executive's windows show their texts whole: the frame with its list,
// the log file chooser and the about box; and the list opens with columns
// wide enough for their headers and cells ("IO Typer 1" and "IO Typer 2"
// are told apart).
class ExecutiveWholeTexts : public Frame {};

TEST_F(ExecutiveWholeTexts, TheWindowsAndTheListsColumnsShowWholeTexts) {
  start();
  EXPECT_THAT(testsupport::CutTexts(frame()), ::testing::IsEmpty());
  QTreeWidget* view = frame()->vorMain()->ListView1;
  ASSERT_GT(view->topLevelItemCount(), 1);
  for (int c = 0; c < 6; ++c) {
    // The column needs the wider of its cells and its header. The cast is needed because QTreeView
    // makes sizeHintForColumn protected, while it is public in the base class.
    const int needed =
        std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c), view->header()->sectionSizeHint(c));
    EXPECT_GE(view->header()->sectionSize(c), needed) << view->headerItem()->text(c).toStdString();
  }

  frmCustomSelectFile chooser(app(), install.folder);
  chooser.show();
  EXPECT_THAT(testsupport::CutTexts(&chooser), ::testing::IsEmpty());

  trigger("mnuAbout");
  auto* about = frame()->findChild<about::frmAbout*>();
  ASSERT_NE(about, nullptr);
  EXPECT_THAT(testsupport::CutTexts(about), ::testing::IsEmpty());
}

// The frame with its child, rendered offscreen into the test artifacts.
TEST_F(Frame, Screenshot) {
  start();
  frame()->resize(800, 560);
  QCoreApplication::processEvents();
  const QImage shot = frame()->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "ostran_main.png"));
  // Holds while one logical pixel is one pixel of the image, as grab() returns a picture scaled by
  // the device's pixel ratio.
  EXPECT_EQ(shot.size(), frame()->size());

  // Counts the pixels of each colour. QRect's right and bottom are still inside the rectangle,
  // hence the <= in both loops.
  auto colours = [&](const QRect& r) {
    std::map<QRgb, int> seen;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) ++seen[shot.pixel(x, y)];
    return seen;
  };
  // The colour with the highest count is taken as the background of the area.
  auto commonest = [&](const QRect& r) {
    const auto seen = colours(r);
    return std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  };
  QLabel* role = zone()->panel(3);
  // A widget's position is relative to its parent, so it is mapped to the frame, whose top left
  // corner is the picture's origin.
  const QRect panel3(role->mapTo(frame(), QPoint(0, 0)), role->size());
  EXPECT_GT(colours(panel3).size(), 1u) << "panel 3 shows no text";
  const QRect area(frame()->mdiArea()->mapTo(frame(), QPoint(0, 0)), frame()->mdiArea()->size());
  const QRect bar(zone()->mapTo(frame(), QPoint(0, 0)), zone()->size());
  EXPECT_NE(commonest(area), commonest(bar));
}

// ---- a configuration database whose description of a table is damaged ----------

std::string fileBytes(const std::string& path) {
  // Binary, so that the bytes come back unchanged and two readings can be compared exactly.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Damages the description of a table in the database file before the executive opens it, and looks
// in the ring log for what the executive has to say about it.
class ExecutiveDamagedSchedule : public Frame {
 protected:
  std::string database() const { return install.bin() + "/MalvorDB.mdb"; }
  // The index list names a field the table does not have.
  void damageIndexList(const char* table) {
    // The change is made from outside by the sqlite3 program, so the test needs it installed. It
    // renames the field in every index entry of the table and leaves the table's rows alone.
    const auto run = testsupport::runProgram(
        "sqlite3", {database(), std::string("UPDATE _vor_index_fields SET field_name = 'Gone' WHERE table_name = '") +
                                    table + "';"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  // Reads the ring log again on each call, so it can serve as a condition to wait on.
  bool logged(const std::string& text) const {
    for (const std::string& r : testing::ringRecords(install))
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(ExecutiveDamagedSchedule, ADamagedScheduleTableIsReportedAndTheExecutiveRunsOn) {
  damageIndexList("FileTransferSchedule");
  // Taken after the damage and before the start, so the comparison at the end shows whether the
  // executive itself wrote to the file.
  const std::string before = fileBytes(database());
  start();
  EXPECT_TRUE(exec->api.listOpen());
  EXPECT_EQ(ended, 0);
  // The list stands; the evaluation pass says why it cannot read the schedules.
  EXPECT_GT(frame()->vorMain()->ListView1->topLevelItemCount(), 0);
  // Called directly, so the test need not wait for the scheduler to reach its evaluation slot.
  exec->evaluation.EvaluateTransferSchedules();
  EXPECT_TRUE(pumpUntil([&] { return logged("Cannot open database"); }));
  EXPECT_TRUE(frame()->isVisible());
  // The executive goes first, so that whatever it might still write at its end is in the file
  // before the bytes are compared.
  exec.reset();
  EXPECT_EQ(fileBytes(database()), before);
}

}  // namespace
}  // namespace vor::ostran
