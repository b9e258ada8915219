// The explorer window over the test install, offscreen: the hand-over at
// start-up, its drive and folder, the splitter drags, the return from the
// maximised state, the close with its saved settings and the next start,
// the transfer options mirrored with the classic window, the tab commands,
// and the built program (its close, and its end when its display goes).
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <fmt/format.h>

#include "file_transfer/client/common/explorer_settings.h"
#include "file_transfer/client/pemblow/frm_advanced.h"
#include "file_transfer/client/tests/pemblow_test_support.h"
#include "platform/paths/paths.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/display_loss.h"
#include "platform/ui/file_lists.h"
#include "platform/ui/geometry.h"
#include "platform/values/errors.h"
#include "platform/values/twips.h"
#include "platform/windows/windows.h"
#include "testing/support/app_support.h"
#include "testing/support/cut_texts.h"
#include "testing/support/run_program.h"
#include "testing/support/screenshot.h"

namespace vor::pemblow::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;
using testsupport::pumpUntil;

int px(double twips) { return values::pixelsFromTwips(twips); }

class ExplorerFrame : public PemblowTest {
 protected:
  void SetUp() override {
    PemblowTest::SetUp();
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { paths::setDefaultDriveMap({}); }

  // The client's start-up with the real explorer, until the posted hand-over
  // has shown it.
  // `before` sees the state once the client's start-up has run, before the
  // explorer's load.
  frmAdvanced& start(const std::function<void(ClientState&)>& before = {}) {
    client = std::make_unique<Client>(objects.factory(), false, true);
    client->state.Main(std::to_string(FileTransferEmulator()) + ":FILE TRANSFER");
    if (before) before(client->state);
    EXPECT_TRUE(pumpUntil([&] { return explorer() && explorer()->isVisible(); }));
    return *explorer();
  }
  frmAdvanced* explorer() const { return dynamic_cast<frmAdvanced*>(client->state.Explorer()); }
  QAction* item(const char* name) {
    for (auto* a : explorer()->findChildren<QAction*>(QLatin1String(name))) return a;
    ADD_FAILURE() << "no menu item " << name;
    return nullptr;
  }
  QComboBox* combo(const char* name) { return Named<QComboBox>(explorer(), name); }
  std::string userKey(const char* section) {
    const auto run = testsupport::runProgram(testsupport::installedProgram("vorreg"),
                                             {"--user", "list", std::string(settings::kUserSettingsKey) + "\\Pemblow\\" + section});
    return std::to_string(run.exitCode) + run.out + run.err;
  }
  // Mouse events with the buttons the forms' handlers look at.
  static void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }

  RecordingObjects objects;
  std::unique_ptr<Client> client;
};

TEST_F(ExplorerFrame, AFirstStartShowsTheExplorerWithItsDefaults) {
  settings::writeUserSetting(kProgramName, "DefaultView", "View", "True");
  settings::writeUserSetting(kProgramName, "OverWrite", "Value", "1");
  int stagingResets = 0;
  auto& e = start([&](ClientState& s) { s.explorerSeams.PrepareStagingFolder = [&] { ++stagingResets; }; });
  auto& main = client->window();
  EXPECT_EQ(e.windowTitle().toStdString(), ConfiguredTitle(FileTransferEmulator()));
  EXPECT_FALSE(main.isVisible());
  EXPECT_TRUE(client->state.ExplorerViewActive);
  EXPECT_TRUE(main.Checked("mnuZepExplorer"));
  EXPECT_EQ(stagingResets, 1);
  EXPECT_FALSE(client->state.ExplorerLoading);

  for (const char* list : {"cbNTPath1", "cbNTFile1", "manDirectivePath", "cmbVolume"}) EXPECT_EQ(combo(list)->count(), 0) << list;
  // The splitters where the designed window puts them.
  const ExplorerLayout designed = ExplorerLayout::Designed();
  const double designedS =
      values::twipsFromPixels(px(designed.designedHeight) - e.menuBar()->sizeHint().height()) - 330;
  EXPECT_EQ(e.Layout().top("MsgSplitter"), designedS - 574);
  EXPECT_EQ(e.Layout().left("NTZepSplitter"), values::twipsFromPixels(px(designed.designedWidth)) / 2 - 10);
  EXPECT_EQ(e.Layout().left("NTSplitter"), designed.width("Dir1") + 10);
  const auto g = e.GetGeometry();
  EXPECT_EQ(std::vector<double>({g.left, g.top, g.width, g.height}), std::vector<double>({10, 10, 5000, 10000}));

  // No drive C here: the folder list stays on the home folder, and that is
  // the folder the explorer keeps.
  auto* dir1 = Named<ui::DirListBox>(&e, "Dir1");
  EXPECT_EQ(dir1->Path(), fs::canonical(std::getenv("HOME")).string());
  EXPECT_EQ(Named<ui::DriveListBox>(&e, "Drive1")->Drive(), "/");
  EXPECT_EQ(client->state.NTFolderPath, dir1->Path());
  EXPECT_EQ(client->state.LastNTFolderPath, dir1->Path());
  EXPECT_EQ(e.PanelText(1), dir1->Path());

  // Menus, pictures and options as the start-up leaves them.
  EXPECT_TRUE(item("mnuOR")->isChecked());  // the classic window's overwrite box is ticked
  for (const char* m : {"mnuStripRecTypes", "mnuStripCntrl", "mnuCLNKLD"}) EXPECT_FALSE(item(m)->isChecked()) << m;
  for (const char* m : {"mnucopy", "mnuCut", "mnuPaste", "mnuRename", "mnuDelete"}) EXPECT_FALSE(item(m)->isEnabled()) << m;
  EXPECT_FALSE(item("sp2")->isVisible());
  EXPECT_FALSE(item("sp5")->isVisible());
  EXPECT_TRUE(item("sp10")->isVisible());
  EXPECT_EQ(e.IconImage(), 12);
  EXPECT_EQ(e.AbortPicture(), 16);
  EXPECT_TRUE(Named<QWidget>(&e, "cmdAbort")->isEnabled());
  auto* zepView = Named<QTreeWidget>(&e, "ZepView");
  ASSERT_EQ(zepView->columnCount(), 7);
  EXPECT_EQ(zepView->headerItem()->text(6).toStdString(), "File Pages");
  EXPECT_EQ(zepView->header()->sectionSize(0), px(1000));
  EXPECT_EQ(Named<QTreeWidget>(&e, "FileSystemNTFS")->header()->sectionSize(1), px(200));
  EXPECT_FALSE(Named<QWidget>(&e, "FileSystemNTFS")->isVisible());
  EXPECT_THAT(boxTitles(), ElementsAre());

  // The screenshot: the whole window, the grey catalog pane, a workstation
  // pane with something in it.
  e.Move({10, 10, 12000, 9000});
  QApplication::processEvents();
  const QImage shot = e.grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "explorer_frame.png"));
  EXPECT_EQ(shot.size(), e.size() * shot.devicePixelRatio());
  auto* zepHolder = Named<QWidget>(&e, "ZepHolder");
  const QPoint corner = zepHolder->mapTo(&e, QPoint(2, 2));
  EXPECT_EQ(shot.pixelColor(corner), QColor(192, 192, 192));
  auto* ntHolder = Named<QWidget>(&e, "NTHolder");
  const QRect pane(ntHolder->mapTo(&e, QPoint(0, 0)), ntHolder->size());
  EXPECT_GT(testsupport::distinctColours(shot, pane.intersected(shot.rect()), 3), 1);
}

TEST_F(ExplorerFrame, TheSavedDriveAndFolderApplyWhenTheyCanBeReached) {
  const fs::path root = Scratch("drive-c");
  fs::create_directories(root / "Transfers" / "Sub");
  std::ofstream(root / "Transfers" / "A_B_VOL.TXT") << "x";
  std::ofstream(root / "Transfers" / ".hidden") << "x";
  const std::string canonicalRoot = fs::canonical(root).string();
  struct Case {
    const char* name;
    std::string drive, folder;
    std::string expectDrive, expectFolder;
  };
  const std::string home = fs::canonical(std::getenv("HOME")).string();
  const Case cases[] = {
      {"both reachable", "c:", canonicalRoot + "/Transfers", "c:", canonicalRoot + "/Transfers"},
      {"folder as the drive sees it", "c:", "c:\\transfers", "c:", canonicalRoot + "/Transfers"},
      {"folder gone", "c:", canonicalRoot + "/Gone", "c:", canonicalRoot},
      {"drive not mapped", "q:", canonicalRoot + "/Transfers", "/", canonicalRoot + "/Transfers"},
      {"neither", "q:", "q:\\x", "/", home},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paths::setDefaultDriveMap([&](char d) -> std::optional<std::string> {
      if (d == 'C') return root.string();
      return std::nullopt;
    });
    settings::writeUserSetting(kProgramName, "Drive", "Drive1", c.drive);
    settings::writeUserSetting(kProgramName, "DirPath", "Dir1Path", c.folder);
    auto& e = start();
    EXPECT_EQ(Named<ui::DriveListBox>(&e, "Drive1")->Drive(), c.expectDrive);
    EXPECT_EQ(Named<ui::DirListBox>(&e, "Dir1")->Path(), c.expectFolder);
    EXPECT_EQ(client->state.NTFolderPath, c.expectFolder);
    EXPECT_EQ(e.PanelText(1), c.expectFolder);
    if (c.expectFolder == canonicalRoot + "/Transfers") {
      EXPECT_THAT(Named<ui::FileListBox>(&e, "File1")->FileNames(), ElementsAre("A_B_VOL.TXT"));
    }
    // A drive with no folder behind it is not ready.
    EXPECT_THROW(Named<ui::DriveListBox>(&e, "Drive1")->SetDrive("q:"), values::RuntimeError);
    EXPECT_THAT(boxTitles(), ElementsAre());
    client.reset();
  }
}

TEST_F(ExplorerFrame, EachSplitterBarDragsItsGhostWithTheLeftButtonAlone) {
  auto& e = start();
  e.Move({10, 10, 12000, 9000});
  QApplication::processEvents();
  struct Case {
    const char* bar;
    const char* ghost;
    QPoint to;  // pixels from the press point
    std::function<double()> divide;
  };
  const auto& m = e.Layout();
  const Case cases[] = {
      {"MsgSplitter", "picMsgSplitter", QPoint(0, -40), [&] { return m.top("MsgSplitter"); }},
      {"NTZepSplitter", "picSplitterNTZep", QPoint(30, 0), [&] { return m.left("NTZepSplitter"); }},
      {"NTSplitter", "picNTSplitter", QPoint(-20, 0), [&] { return m.left("NTSplitter"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bar);
    auto* bar = Named<QWidget>(&e, c.bar);
    auto* ghost = Named<QWidget>(&e, c.ghost);
    const QPoint grip(2, 2);
    const bool vertical = std::string_view(c.bar) != "MsgSplitter";
    const double before = c.divide();

    // Right button, and left with right: no ghost, nothing moves.
    QTest::mousePress(bar, Qt::RightButton, {}, grip);
    EXPECT_FALSE(ghost->isVisible());
    mouse(bar, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_FALSE(ghost->isVisible());
    QTest::mouseRelease(bar, Qt::RightButton, {}, grip);
    EXPECT_EQ(c.divide(), before);

    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    EXPECT_TRUE(ghost->isVisible());
    mouse(bar, QEvent::MouseMove, grip + c.to, Qt::NoButton, Qt::LeftButton);
    // The ghost's edge goes to the pointer; the panes wait for the release.
    const double edge = before + values::twipsFromPixels(vertical ? (grip + c.to).x() : (grip + c.to).y());
    EXPECT_EQ(vertical ? ghost->x() : ghost->y(), px(edge));
    EXPECT_EQ(c.divide(), before);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + c.to);
    EXPECT_FALSE(ghost->isVisible());
    EXPECT_EQ(c.divide(), edge);
    EXPECT_EQ(vertical ? bar->x() : bar->y(), px(edge));
  }
  EXPECT_FALSE(client->state.MessageSplitterDragging || client->state.PaneSplitterDragging ||
               client->state.FolderSplitterDragging);
  // Dragged far right, the pane splitter stops at W - 1000.
  auto* pane = Named<QWidget>(&e, "NTZepSplitter");
  QTest::mousePress(pane, Qt::LeftButton, {}, QPoint(1, 1));
  mouse(pane, QEvent::MouseMove, QPoint(2000, 1), Qt::NoButton, Qt::LeftButton);
  QTest::mouseRelease(pane, Qt::LeftButton, {}, QPoint(2000, 1));
  EXPECT_EQ(e.Layout().width("NTHolder"), 12000 - 1000);
  EXPECT_EQ(e.Layout().left("ZepHolder"), 12000 - 926);
  EXPECT_EQ(e.Layout().width("ZepHolder"), 775);

  // A left release over the classic window or the catalog list shows the
  // two vertical bars again.
  Named<QWidget>(&e, "NTSplitter")->hide();
  pane->hide();
  mouse(Named<QWidget>(&client->window(), "FTTab"), QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton,
        Qt::NoButton);
  EXPECT_TRUE(pane->isVisibleTo(&e));
  EXPECT_TRUE(Named<QWidget>(&e, "NTSplitter")->isVisibleTo(&e));
}

TEST_F(ExplorerFrame, OnlyTheReturnFromMaximisedNudgesTheWindow) {
  auto& e = start();
  ASSERT_TRUE(pumpUntil([&] { return client->state.ExplorerActivated; }));
  const auto size = [&] {
    const auto g = e.GetGeometry();
    return std::pair{g.width, g.height};
  };
  e.showMinimized();
  QApplication::processEvents();
  e.showNormal();
  ASSERT_TRUE(pumpUntil([&] { return !e.isMinimized(); })) << "the window stayed minimized";
  ASSERT_TRUE(testsupport::pumpUntilGeometryRests(e)) << "the window's geometry still changed 60 s on";
  EXPECT_EQ(size(), std::pair(5000.0, 10000.0));

  e.showMaximized();
  ASSERT_TRUE(pumpUntil([&] { return e.isMaximized(); }));
  QApplication::processEvents();
  EXPECT_TRUE(client->state.ExplorerWasMaximized);
  e.showNormal();
  ASSERT_TRUE(pumpUntil([&] { return size().first != 5000; }, 60)) << "the return from maximised left the size";
  ASSERT_TRUE(testsupport::pumpUntilGeometryRests(e)) << "the window's geometry still changed 60 s on";
  EXPECT_EQ(size(), std::pair(5010.0, 10010.0));
  EXPECT_FALSE(client->state.ExplorerWasMaximized);
}

TEST_F(ExplorerFrame, TheCloseSavesTheSettingsAndTheNextStartRestoresThem) {
  settings::writeUserSetting(kProgramName, "cmbVolume", "ItemIndex0", "VOL9");
  settings::writeUserSetting(kProgramName, "ZepView", "Password", "wide");
  settings::writeUserSetting(kProgramName, "FTAdvanced", "Top", "10");
  auto& e = start();
  EXPECT_THAT(boxTitles(), ElementsAre());  // a width that is no number is the default
  EXPECT_EQ(Named<QTreeWidget>(&e, "ZepView")->header()->sectionSize(1), px(1000));
  EXPECT_EQ(combo("cmbVolume")->count(), 1);

  // A fill under way refuses the close and writes nothing.
  const std::string hiveBefore = userKey("FTAdvanced");
  e.Move({-150, 300, 9000, 9000});
  {
    ClientState::ListLoadingScope loading(client->state);
    EXPECT_FALSE(e.close());
  }
  EXPECT_TRUE(e.isVisible());
  EXPECT_THAT(Named<QTextEdit>(&e, "FTmsgBox")->toPlainText().toStdString(),
              HasSubstr("Files list loading canceling request to unload\n"));
  EXPECT_EQ(userKey("FTAdvanced"), hiveBefore);
  // A fill that fails still lets the window close afterwards.
  try {
    ClientState::ListLoadingScope loading(client->state);
    throw std::runtime_error("fill failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(client->state.ListLoading());

  for (int i = 0; i < 25; ++i) combo("cbNTPath1")->addItem(QStringLiteral("/DATA/F%1/").arg(i));
  combo("manDirectivePath")->addItems({QStringLiteral("A.DIR"), QString(), QStringLiteral("C.DIR")});
  combo("cmbVolume")->clear();
  auto* zepView = Named<QTreeWidget>(&e, "ZepView");
  zepView->header()->resizeSection(6, px(1500));
  const double message = e.Layout().top("MsgSplitter");
  const double pane = e.Layout().left("NTZepSplitter");
  const double folder = e.Layout().left("NTSplitter");
  ASSERT_TRUE(e.close());
  EXPECT_FALSE(client->state.ExplorerViewActive);
  // The classic window went with it and saved its own.
  EXPECT_EQ(settings::readUserSetting(kProgramName, "DefaultView", "View"), "False");

  const auto section = [](const char* s) { return settings::listUserSettings(kProgramName, s); };
  EXPECT_EQ(section("cbNTPath1").size(), 20u);
  EXPECT_THAT(section("cbNTPath1").back(), Pair("ItemIndex19", "/DATA/F19/"));
  EXPECT_THAT(section("manDirectivePath"), ElementsAre(Pair("ItemIndex0", "A.DIR"), Pair("ItemIndex2", "C.DIR")));
  EXPECT_THAT(section("cmbVolume"), ElementsAre(Pair("ItemIndex0", "VOL9")));
  EXPECT_TRUE(section("cbNTFile1").empty());
  EXPECT_EQ(settings::readUserSetting(kProgramName, "FTAdvanced", "Top"), "300");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "FTAdvanced", "Left"), "0");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "FTAdvanced", "Width"), "9000");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "ZepView", "Password"), "1000");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "ZepView", "No"), "1500");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "ZepView", "FontSize"), "8.25");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "FileSystemNTFS", "FileSize"), "200");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "MsgSplitter", "MsgSplitter"), SettingNumber(message));
  EXPECT_EQ(settings::readUserSetting(kProgramName, "DirPath", "Dir1Path"), client->state.LastNTFolderPath);
  client.reset();

  auto& again = start();
  const auto g = again.GetGeometry();
  EXPECT_EQ(std::vector<double>({g.left, g.top, g.width, g.height}), std::vector<double>({0, 300, 9000, 9000}));
  EXPECT_EQ(again.Layout().top("MsgSplitter"), message);
  EXPECT_EQ(again.Layout().left("NTZepSplitter"), pane);
  EXPECT_EQ(again.Layout().left("NTSplitter"), folder);
  EXPECT_EQ(combo("cbNTPath1")->count(), 20);
  ASSERT_EQ(combo("manDirectivePath")->count(), 2);
  EXPECT_EQ(combo("manDirectivePath")->itemText(1).toStdString(), "C.DIR");
  EXPECT_EQ(combo("cmbVolume")->itemText(0).toStdString(), "VOL9");
  EXPECT_EQ(Named<QTreeWidget>(&again, "ZepView")->header()->sectionSize(6), px(1500));
}

TEST_F(ExplorerFrame, TheSessionsEndClosesBothWindowsPastAListLoadingWithTheirSaves) {
  auto& e = start();
  QPointer<QWidget> explorerWindow(&e);
  QPointer<QWidget> classic(dynamic_cast<QWidget*>(client->state.loadedMainWindow()));
  ASSERT_TRUE(classic);
  e.Move({-150, 400, 8000, 8000});
  {
    // A list still loading, which refuses any other close.
    ClientState::ListLoadingScope loading(client->state);
    EndSession(client->state);
    EXPECT_FALSE(explorerWindow && explorerWindow->isVisible());
    EXPECT_FALSE(classic && classic->isVisible());
  }
  if (explorerWindow) {
    EXPECT_THAT(Named<QTextEdit>(explorerWindow, "FTmsgBox")->toPlainText().toStdString(),
                Not(HasSubstr("canceling request to unload")));
  }
  // The explorer's saves and the classic window's.
  EXPECT_EQ(settings::readUserSetting(kProgramName, "FTAdvanced", "Top"), "400");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "FTAdvanced", "Width"), "8000");
  EXPECT_FALSE(settings::readUserSetting(kProgramName, "DirPath", "Dir1Path").empty());
  EXPECT_FALSE(settings::readUserSetting(kProgramName, "FileTMain", "Top").empty());
}

TEST_F(ExplorerFrame, TheStagingResetWaitsForARunningMultiFileRequest) {
  for (const bool running : {false, true}) {
    int resets = 0;
    start([&](ClientState& s) {
      s.explorerSeams.PrepareStagingFolder = [&] { ++resets; };
      s.MultipleSendActive = running;
    });
    EXPECT_EQ(resets, running ? 0 : 1);
    client.reset();
  }
}

TEST_F(ExplorerFrame, OptionsStayInStepWithTheClassicWindow) {
  auto& e = start();
  auto& main = client->window();
  const auto own = [&](const char* n) { return Named<QCheckBox>(&e, n); };
  const auto classic = [&](const char* n) { return Named<QCheckBox>(&main, n); };
  // Every box of an option reports its changes here, in order.
  std::vector<std::string> writes;
  for (const char* n : {"chkmnuOR", "ChkStripRecordTypes", "ChkStripControlchar", "ChkConvLINKToText", "ChkTimeStamp"})
    QObject::connect(own(n), &QCheckBox::stateChanged, [&writes, n] { writes.push_back(std::string("explorer ") + n); });
  for (const char* n : {"chkOverWrite", "chkOverWrite1", "chkStripRecordType", "chkStripCntrlChar", "chkLinkLoad",
                        "ChkTimeStamp", "chkTimeStamp1"})
    QObject::connect(classic(n), &QCheckBox::stateChanged, [&writes, n] { writes.push_back(std::string("main ") + n); });

  struct Option {
    const char* item;
    const char* box;
    std::vector<const char*> classicBoxes;
  };
  const Option options[] = {
      {"mnuOR", "chkmnuOR", {"chkOverWrite", "chkOverWrite1"}},
      {"mnuStripRecTypes", "ChkStripRecordTypes", {"chkStripRecordType"}},
      {"mnuStripCntrl", "ChkStripControlchar", {"chkStripCntrlChar"}},
      {"mnuCLNKLD", "ChkConvLINKToText", {"chkLinkLoad"}},
      {"mnutimestamp", "ChkTimeStamp", {"ChkTimeStamp", "chkTimeStamp1"}},
  };
  for (const auto& o : options) {
    SCOPED_TRACE(o.item);
    const bool start = item(o.item)->isChecked();
    // The menu item, twice.
    for (const bool expected : {!start, start}) {
      writes.clear();
      item(o.item)->trigger();
      EXPECT_EQ(item(o.item)->isChecked(), expected);
      EXPECT_EQ(own(o.box)->isChecked(), expected);
      for (const char* c : o.classicBoxes) EXPECT_EQ(classic(c)->isChecked(), expected) << c;
      // Each box changed once: the mirroring stopped where the boxes agreed.
      EXPECT_EQ(writes.size(), o.classicBoxes.size() + 1);
    }
    // The explorer's box.
    own(o.box)->click();
    EXPECT_EQ(item(o.item)->isChecked(), !start);
    for (const char* c : o.classicBoxes) EXPECT_EQ(classic(c)->isChecked(), !start) << c;
    // The classic window's box.
    classic(o.classicBoxes.front())->setCheckState(start ? Qt::Checked : Qt::Unchecked);
    EXPECT_EQ(own(o.box)->isChecked(), start);
    EXPECT_EQ(item(o.item)->isChecked(), start);
  }
}

TEST_F(ExplorerFrame, TabCommandsHandTheClassicWindowItsTab) {
  struct Case {
    const char* item;
    int tab;
  };
  for (const auto& c : {Case{"mnuReadMem", 3}, Case{"mnuFTMain", 0}, Case{"mnuManDirective", 2},
                        Case{"mnuAutodirective", 1}, Case{"mnuFTMainWindow", 0}}) {
    SCOPED_TRACE(c.item);
    auto& e = start();
    auto& main = client->window();
    main.SelectTab(2);
    item(c.item)->trigger();
    EXPECT_FALSE(e.isVisible());
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(client->state.ExplorerViewActive);
    EXPECT_EQ(main.SelectedTab(), c.tab);
    if (std::string_view(c.item) == "mnuFTMain") {
      EXPECT_EQ(ui::placementOf(main).height, 9435);
    }
    // Messages go to the classic window now; the explorer comes back
    // through the hand-over, without a second load.
    client->state.ShowExplorerView();
    EXPECT_TRUE(e.isVisible());
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(explorer(), &e);
    client.reset();
  }
}

TEST_F(ExplorerFrame, TheProgramClosesThroughItsExplorer) {
  const std::int32_t ft = FileTransferEmulator();
  const std::string title = ConfiguredTitle(ft);
  settings::writeUserSetting(kProgramName, "DefaultView", "View", "True");
  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(QString::fromStdString(Install() + "Bin/Pemblow"),
                {QString::fromStdString(std::to_string(ft) + ":FILE TRANSFER")});
  ASSERT_TRUE(program.waitForStarted());
  std::vector<windows::Handle> shown;
  // The classic window first, then the explorer, both with the row's title.
  ASSERT_TRUE(pumpUntil([&] { return (shown = windows::findAll(title)).size() == 2; }));
  EXPECT_EQ(windows::processOf(shown[1]), program.processId());
  ASSERT_TRUE(windows::post(shown[1], windows::WM_CLOSE));
  ASSERT_TRUE(pumpUntil([&] { return program.state() == QProcess::NotRunning; }));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(settings::readUserSetting(kProgramName, "FTAdvanced", "Width"), "5000");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "DirPath", "Dir1Path"), fs::canonical(std::getenv("HOME")).string());
  EXPECT_FALSE(settings::readUserSetting(kProgramName, "NTSplitter", "NTSplitter").empty());
  EXPECT_EQ(settings::readUserSetting(kProgramName, "DefaultView", "View"), "True");
}

// The display going away under the running program (a log-out whose
// display ends first): the program ends as its session's end ends it, and
// its staging folder (made as the explorer opens) goes with it, as it goes
// on Exit and on TERM. The half below runs on an X server of its own, made
// by the case after it: it starts the built program there, waits for both
// its windows and its staging folder, kills the X server and waits for the
// program's end.
constexpr char kLossProgramVariable[] = "VOR_PEMBLOW_LOSS_PROGRAM";
constexpr char kLossRowVariable[] = "VOR_PEMBLOW_LOSS_ROW";
constexpr char kLossTitleVariable[] = "VOR_PEMBLOW_LOSS_TITLE";
constexpr char kLossStagingVariable[] = "VOR_PEMBLOW_LOSS_STAGING";

TEST(ExplorerDisplayLossHalf, TheProgramOnAnXServerThatIsKilled) {
  const char* programPath = std::getenv(kLossProgramVariable);
  if (!programPath)
    GTEST_SKIP() << "run on an X server of its own by ExplorerFrame.TheDisplaysLossRemovesTheStagingFolder";
  const char* server = std::getenv("VOR_X_SERVER_PID");
  ASSERT_NE(server, nullptr) << "no X server named by x_server.sh";
  testsupport::ensureApp();
  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  // The program draws on the X server; this half stays off it.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  program.setProcessEnvironment(environment);
  program.start(QString::fromUtf8(programPath), {QString::fromUtf8(std::getenv(kLossRowVariable))});
  ASSERT_TRUE(program.waitForStarted()) << programPath << ": " << program.errorString().toStdString();
  const std::string staging =
      std::string(std::getenv(kLossStagingVariable)) + std::to_string(program.processId()) + "/";
  const std::string title = std::getenv(kLossTitleVariable);
  // Both windows listed: the explorer has loaded (its staging folder made)
  // and shown, from the program's event loop.
  const bool up = pumpUntil([&] { return windows::findAll(title).size() == 2 && fs::is_directory(staging); });
  if (!up) program.kill();
  ASSERT_TRUE(up) << "the program's two windows and its staging folder " << staging << " never came";
  ASSERT_EQ(::kill(static_cast<pid_t>(std::atoll(server)), SIGKILL), 0) << std::strerror(errno);
  const bool ended = pumpUntil([&] { return program.state() == QProcess::NotRunning; });
  if (!ended) program.kill();
  ASSERT_TRUE(ended) << "the program still ran " << testsupport::kLongWaitSeconds << " s after its display went";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "the program crashed when its display went";
  EXPECT_EQ(program.exitCode(), ui::kDisplayLostStatus);
  EXPECT_FALSE(fs::exists(staging)) << "the program left its staging folder " << staging << " when its display went";
}

TEST_F(ExplorerFrame, TheDisplaysLossRemovesTheStagingFolder) {
  const std::int32_t ft = FileTransferEmulator();
  // The explorer opens at the start, and with it the staging folder.
  settings::writeUserSetting(kProgramName, "DefaultView", "View", "True");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string stagingPrefix = Install() + "ZepTmp/" + std::to_string(ft) + "-";
  // The staging folders of the row there are now: others of this run's cases.
  const auto stagingFolders = [&] {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(Install() + "ZepTmp"))
      if (entry.path().string().starts_with(stagingPrefix)) found.insert(entry.path().string());
    return found;
  };
  const std::set<std::string> before = stagingFolders();
  const auto run = testsupport::runOnOwnXServer(
      {"env", std::string(kLossProgramVariable) + "=" + Install() + "Bin/Pemblow",
       std::string(kLossRowVariable) + "=" + std::to_string(ft) + ":FILE TRANSFER",
       std::string(kLossTitleVariable) + "=" + ConfiguredTitle(ft),
       std::string(kLossStagingVariable) + "=" + stagingPrefix, self,
       "--gtest_filter=ExplorerDisplayLossHalf.TheProgramOnAnXServerThatIsKilled"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << "the half on the X server did not run";
  std::vector<std::string> left;
  std::ranges::set_difference(stagingFolders(), before, std::back_inserter(left));
  EXPECT_THAT(left, ::testing::IsEmpty()) << "the program's staging folder was left behind";
}

// The explorer's catalog list shows its captions whole in the columns whose
// widths are its own, however wide the window is; the widths the settings
// hold are the user's (StoredColumnWidths).
class WholeExplorerTexts : public ExplorerFrame {};

TEST_F(WholeExplorerTexts, TheCatalogListCutsNoCaption) {
  const struct {
    const char* storedWidth;  // twips, of every other column of the pane; none: no stored width
    double windowWidth;       // twips; 0: as the window opens
  } cases[] = {{nullptr, 0}, {"300", 0}, {nullptr, 6000}, {nullptr, 15000}};
  for (const auto& c : cases) {
    const std::string label = fmt::format("{} twips, window {}", c.storedWidth ? c.storedWidth : "default", c.windowWidth);
    settings::deleteUserSettings(kProgramName, "ZepView");
    if (c.storedWidth)
      for (std::size_t i = 0; i < ZepColumns().size(); i += 2)
        settings::writeUserSetting(kProgramName, "ZepView", ZepColumns()[i].settingsKey, c.storedWidth);
    auto& e = start();
    if (c.windowWidth > 0) e.Move({10, 10, c.windowWidth, 9000});
    QApplication::processEvents();
    std::vector<std::string> cut;
    for (const std::string& text : testsupport::CutTexts(&e))
      if (text.starts_with("ZepView: ")) cut.push_back(text);
    EXPECT_THAT(cut, ::testing::IsEmpty()) << label;
    ASSERT_TRUE(e.close()) << label;
    client.reset();
  }
}

// The catalog view and the file properties list give each column the width
// the user's settings hold, however narrow; a column with no stored width
// opens wide enough for its caption and its cells.
class StoredColumnWidths : public ExplorerTest {};

TEST_F(StoredColumnWidths, TheCatalogViewAndTheFilePropertiesListKeepTheStoredWidths) {
  const std::string folder = folderOf("stored-widths");
  std::ofstream(folder + "/A FILE NAME WIDER THAN ITS COLUMN OPENS.TXT") << "text";
  const struct Case {
    const char* name;
    const char* section;
    std::vector<std::string> keys;  // in column order
    std::function<QTreeWidget*(frmAdvanced&)> open;
  } cases[] = {
      {"catalog view", "ZepView", {"Name", "Password", "FileType", "Created", "Accessed", "Wnt", "No"},
       [](frmAdvanced& e) { return Named<QTreeWidget>(&e, "ZepView"); }},
      {"file properties", "ZepFP", {"Name", "FileSize", "FileType", "Created", "Accessed", "Modified"},
       [&](frmAdvanced& e) {
         go(folder);
         QApplication::processEvents();
         item("mnuFileProperties")->setEnabled(true);
         item("mnuFileProperties")->trigger();
         QApplication::processEvents();
         return e.FilePropertiesWindow() ? Named<QTreeWidget>(e.FilePropertiesWindow(), "FilePropertiesList") : nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first and the third column narrowed by the user and stored; no
    // width stored for the others.
    settings::deleteUserSettings(kProgramName, c.section);
    settings::writeUserSetting(kProgramName, c.section, c.keys[0], "300");
    settings::writeUserSetting(kProgramName, c.section, c.keys[2], "450");
    auto& e = start(objects.factory());
    QTreeWidget* list = c.open(e);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->columnCount(), static_cast<int>(c.keys.size()));
    QHeaderView* header = list->header();
    EXPECT_EQ(header->sectionSize(0), px(300));
    EXPECT_EQ(header->sectionSize(2), px(450));
    for (int column = 0; column < list->columnCount(); ++column) {
      if (column == 0 || column == 2) continue;
      EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "caption of column " << column;
      EXPECT_GE(header->sectionSize(column), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column))
          << "cells of column " << column;
    }
    std::vector<std::string> cut;
    for (const std::string& text : testsupport::CutTexts(list->window()))
      if (text.starts_with(list->objectName().toStdString() + ": ")) cut.push_back(text);
    EXPECT_THAT(cut, ::testing::IsEmpty());
    ASSERT_TRUE(e.close());
    client.reset();
  }
}

}  // namespace
}  // namespace vor::pemblow::test
