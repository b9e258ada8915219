// The upgrade tool's windows offscreen, driven through their named controls:
// the automatic run over an install's old databases, the main window's
// commands and panes, the screenshots, and the built program's refusal.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "configurator/common/config_schema.h"
#include "configurator/common/install_settings.h"
#include "outside/gatewick/gatewick.h"
#include "platform/clock/clock.h"
#include "platform/launch/launch.h"
#include "platform/settings/settings.h"
#include "platform/settings/user_settings.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/ui/hook.h"
#include "testing/support/screenshot.h"
#include "platform/windows/windows.h"
#include "testing/support/app_support.h"
#include "testing/support/cut_texts.h"
#include "testing/support/run_program.h"
#include "tools/harrox/program.h"
#include "tools/harrox/tests/harrox_test_support.h"

namespace vor::harrox {
namespace {

namespace fs = std::filesystem;
using namespace test;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// The manual clock's start, and the batch a second later.
const std::string kStamp = "3/7/2001--2:05:10 PM";

// The cast to unsigned char matters: toupper is undefined for the negative values that a plain
// char can hold for bytes above 127. The logs name each file in capitals, so the tests pass their
// paths through here before they search.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The panes are looked up by control name, so renaming a control breaks these tests even when its
// text stays right.
LogBox* box(QWidget* window, const char* name) { return Named<LogBox>(window, name); }

void saveShot(const QImage& shot, const char* name) { EXPECT_TRUE(testsupport::saveScreenshot(shot, name)); }

// The install of the automatic run: three old databases in Bin.
struct ThreeDatabases {
  // Only the names starting with VorDB_ appear in the closing summary. The shared database is
  // upgraded but not listed there.
  std::string shared = Bin() + "MalvorDB.mdb";
  std::string alice = Bin() + "VorDB_alice.mdb";
  std::string bob = Bin() + "VorDB_bob.mdb";
  // The constructor writes the files at once, so the object has to exist before the batch lists
  // Bin. Alice's schedule names 5:1 three times and 7:2 without a record for directive 7. Bob's
  // second record refers to directive 9, which his schedule lacks. These are the repairs the
  // automatic run is checked for.
  ThreeDatabases() {
    MakeOldDatabase(shared, {{{"I/O TYPER", 0, "TYPER 1"}}, {}});
    MakeOldDatabase(alice, {{{"FILE TRANSFER", 5}}, {"5:1", "5:1", "5:1", "7:2"}});
    MakeOldDatabase(bob, {{{"FILE TRANSFER", 5}, {"FILE TRANSFER", 9, "FT 2"}}, {"5:1"}});
  }
  // Same order as the batch takes them: its listing sorts without regard to case, and "malvordb"
  // comes before "vordb_alice" and "vordb_bob".
  std::vector<std::string> all() const { return {shared, alice, bob}; }
};

class Windows : public HarroxTest {
 protected:

  // The automatic run to its end: the batch a second after the load.
  void runBatch(Program& p) {
    // A failed ASSERT leaves only this helper, not the test that called it, so a caller goes on
    // after a failed start.
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.progress);
    // One millisecond short of the delay: the batch must not have run yet. The next single
    // millisecond makes up the full 1000.
    clock_.advance(std::chrono::milliseconds(999));
    QApplication::processEvents();
    EXPECT_FALSE(p.progress->BatchDone());
    clock_.advance(std::chrono::milliseconds(1));
    // Advancing the manual clock is not enough by itself; the event loop has to turn before the
    // batch is done, so the wait pumps events until then.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return p.progress->BatchDone(); }));
  }
  QAction* action(Program& p, const char* name) { return Named<QAction>(p.main.get(), name); }

  // Holds the queued answers to file dialogs and records the message boxes and file dialogs shown.
  // As a fixture member it is built before any Program in a test and outlives it, and its records
  // add up over the whole test.
  ui::ScriptedUi ui;
};

TEST_F(Windows, AutomaticRunUpgradesEveryDatabaseAndGivesTheVerdict) {
  ThreeDatabases files;
  Program p("/a");
  ASSERT_TRUE(p.Start());
  // The reference stays good to the end of the test because p owns the window; closing it only
  // hides it.
  frmInstallMessage& w = *p.progress;
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(p.main->isVisible());
  EXPECT_EQ(w.windowTitle().toStdString(), "Vor Database Update");
  auto* cmdExit = Named<QPushButton>(&w, "cmdExit");
  auto* cmdDetail = Named<QPushButton>(&w, "cmdDetail");
  // Until the batch is done the user can neither continue nor look at details. Both buttons are
  // checked again afterwards.
  EXPECT_FALSE(cmdExit->isEnabled());
  EXPECT_FALSE(cmdDetail->isVisible());
  EXPECT_FALSE(box(&w, "txtMsg")->isVisible());

  clock_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return w.BatchDone(); }));
  // The timer does not run the batch again.
  clock_.advance(std::chrono::seconds(5));
  QApplication::processEvents();

  for (const auto& path : files.all()) {
    SCOPED_TRACE(path);
    // Both rows carry the same stamp because the manual clock stands still while the batch works.
    // Sorting by rowid shows the order in which the two steps were recorded.
    EXPECT_EQ(Sql(path, "SELECT DBVersion, LastUpDate FROM Version ORDER BY rowid"),
              "2.2.10 Upgrade New Lyr1 Function Key Table|" + kStamp + "\n" +
              "2.2.11 Upgrade Added OperatorToolbarVisible table|" + kStamp);
    // The full list, not a count, so that a missing, doubled or misplaced key shows up.
    EXPECT_EQ(Sql(path, "SELECT group_concat(KeyCodeReference) FROM Ly1FunctionKeys"),
              "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,"
              "38,39,40,41,42,43,44,45,46,47,48");
    EXPECT_EQ(Sql(path, "SELECT count(*) FROM OperatorToolbarVisible"), "22");
    EXPECT_EQ(Sql(path, "SELECT group_concat(ColorName) FROM Lyr2PrintColorMap"),
              "Black,Red,Green,Yellow,Blue,Magenta,Cyan,White,lBlack,lRed,lGreen,lYellow,lBlue,lMagenta,lCyan,lWhite");
    // Counts entries of the schema itself, so 0 means that no table of this name exists after the
    // upgrade.
    EXPECT_EQ(Sql(path, "SELECT count(*) FROM sqlite_master WHERE name = 'KeyboardFileNames'"), "0");
  }
  // Of the four rows 5:1, 5:1, 5:1 and 7:2 one is left: the repeats go, and so does 7:2, whose
  // directive no record of alice refers to.
  EXPECT_EQ(Sql(files.alice, "SELECT FileTransferID, AssociatedIDDirective FROM FileTransferSchedule"), "1|5:1");
  // Record 1 keeps directive 5, which the schedule has. Record 2 pointed to 9, which it does not
  // have, so its reference is set to 0 and the record itself stays.
  EXPECT_EQ(Sql(files.bob, "SELECT EmulatorID, DirectiveIDReference FROM ConfigurationData ORDER BY EmulatorID"), "1|5\n2|0");

  // "Migration errors reported" does not mean that the upgrade failed: the repairs and missing
  // tables found on the way count as errors too, and the tables checked above are all in place.
  EXPECT_EQ(box(&w, "txtGenMsg")->text(), files.alice + "\r\n" + files.bob + "\r\n" +
                                              "Migration errors reported..\r\nDatabase update complete..\r\n");
  // The detail box holds the detail and error logs of all three files.
  const std::string& detail = box(&w, "txtMsg")->text();
  for (const auto& path : files.all()) EXPECT_THAT(detail, HasSubstr("PROCESSING " + upper(path) + "\r\n"));
  EXPECT_THAT(detail, HasSubstr("***ERROR*** Removing duplicate table entries idx= 3\r\n"));
  EXPECT_THAT(detail, HasSubstr("Set DirectiveIDReference =0; EmulatorID= 2\r\n"));
  // An automatic run that can do its work asks and tells nothing by message box, so the installer
  // is not held up.
  EXPECT_TRUE(ui.messageBoxes().empty());

  EXPECT_TRUE(cmdExit->isEnabled());
  EXPECT_TRUE(cmdDetail->isVisible());
  EXPECT_EQ(cmdDetail->text(), QStringLiteral("View Detail"));
  // Lets the changed buttons be laid out and painted before the window is grabbed.
  QApplication::processEvents();
  const QImage shot = w.grab().toImage();
  saveShot(shot, "harrox-install-message.png");
  // Yellow text on dark grey in the summary box, and a yellow "Continue".
  auto* summary = box(&w, "txtGenMsg");
  // The viewport leaves out the frame and scroll bars. Its corner is mapped to the window's
  // coordinates because the picture is of the whole window.
  const QRect area(summary->viewport()->mapTo(&w, QPoint(0, 0)), summary->viewport()->size());
  const auto colours = testsupport::countColours(shot, area, QColor(64, 64, 64), QColor(255, 255, 0));
  // The limits are loose on purpose: background must fill over half of the area, while smoothed
  // letter edges leave few pixels in the pure text colour.
  EXPECT_GT(colours.background, area.width() * area.height() / 2);
  EXPECT_GT(colours.text, 50);
  // Samples below the caption, so that no letter is hit: on a button 30 high the point lies 10
  // below the centre and about 5 above the lower edge.
  const QColor button = shot.pixelColor(cmdExit->geometry().center() + QPoint(0, cmdExit->height() / 3));
  EXPECT_TRUE(button.red() > 200 && button.green() > 200 && button.blue() < 80) << button.name().toStdString();

  // The caption names the view that a click leads to, not the one on show, so it changes together
  // with the boxes.
  cmdDetail->click();
  EXPECT_EQ(cmdDetail->text(), QStringLiteral("View Summary"));
  EXPECT_TRUE(box(&w, "txtMsg")->isVisible());
  EXPECT_FALSE(summary->isVisible());
  cmdDetail->click();
  EXPECT_EQ(cmdDetail->text(), QStringLiteral("View Detail"));
  EXPECT_TRUE(summary->isVisible());

  // The progress window keeps its smallest size.
  w.resize(100, 100);
  EXPECT_GE(w.width(), 478);
  EXPECT_GE(w.height(), 249);

  cmdExit->click();
  EXPECT_FALSE(w.isVisible());

  // A second run adds nothing.
  std::vector<std::string> before;
  for (const auto& path : files.all()) before.push_back(FileBytes(path));
  // The other accepted spelling of the automatic call. The databases are already upgraded, so this
  // run has nothing to repair and the verdict turns to "No migration errors".
  Program again("/s /a");
  runBatch(again);
  // Only the end is compared because the names of the user databases stand before the verdict.
  EXPECT_THAT(box(again.progress.get(), "txtGenMsg")->text(),
              EndsWith("No migration errors reported..\r\nDatabase update complete..\r\n"));
  // Two rows are what the first run left; a step done again would have added a third.
  for (const auto& path : files.all()) EXPECT_EQ(Sql(path, "SELECT count(*) FROM Version"), "2");
}

TEST_F(Windows, AutomaticRunWhileTheConfiguratorIsOpenChangesNoFile) {
  ThreeDatabases files;
  // The running configurator is recognised by the start of a window caption, so the database name
  // after it does not matter. The window has to stay in scope until the batch is done.
  windows::Window configurator("Kestra Vor Configuration.. DB=" + files.shared, {});
  std::vector<std::string> before;
  for (const auto& path : files.all()) before.push_back(FileBytes(path));
  Program p("/a");
  runBatch(p);
  // Compares whole files, which also catches a write that leaves the tables looking the same.
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(FileBytes(files.all()[i]), before[i]) << files.all()[i];
  const std::string refusal =
      "***ERROR*** Vor Configuration is Running. You must close Vor Configuration to upgrade data base.\r\n";
  // The check is made for each database, not once for the batch, so three files give three
  // refusals and three message boxes.
  EXPECT_EQ(box(p.progress.get(), "txtMsg")->text(), refusal + refusal + refusal);
  EXPECT_EQ(ui.messageBoxes().size(), 3u);
  // The summary goes by the file names found in Bin, not by success, so alice and bob are listed
  // although neither was touched.
  EXPECT_EQ(box(p.progress.get(), "txtGenMsg")->text(), files.alice + "\r\n" + files.bob + "\r\n" +
                                                            "Migration errors reported..\r\nDatabase update complete..\r\n");
}

TEST_F(Windows, ClosingTheProgressWindowBeforeTheBatchUpgradesNothing) {
  ThreeDatabases files;
  const std::string before = FileBytes(files.alice);
  Program p("/a");
  ASSERT_TRUE(p.Start());
  // Closed after the start but before the delay has passed. The three seconds that follow go well
  // beyond the one second the batch waits for.
  p.progress->close();
  clock_.advance(std::chrono::seconds(3));
  QApplication::processEvents();
  EXPECT_FALSE(p.progress->BatchDone());
  EXPECT_EQ(FileBytes(files.alice), before);
  // The main window stays hidden as well: closing the progress window does not turn the run into
  // an interactive one.
  EXPECT_FALSE(p.main->isVisible());
}

TEST_F(Windows, InteractiveRunWritesBothPanesAndNoVerdict) {
  ThreeDatabases files;
  // The comparison with the command line respects case, so "/A" opens the main window instead of
  // starting the batch.
  Program p("/A");  // not the installer's call
  ASSERT_TRUE(p.Start());
  EXPECT_FALSE(p.progress);
  frmHarrox& w = *p.main;
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle().toStdString(), "Vor Database Migration");
  EXPECT_TRUE(Named<QMenu>(&w, "mnuFile")->menuAction()->isVisible());
  EXPECT_EQ(w.centralWidget()->size(), QSize(529, 295));

  // The command runs the batch before trigger returns, so the panes can be read at once, with no
  // clock or event loop in between.
  action(p, "mnuReRun")->trigger();
  const std::string& upperPane = box(&w, "txtMessage")->text();
  EXPECT_THAT(upperPane, HasSubstr("PROCESSING " + upper(files.alice)));
  // With no progress window, details and summary share the upper pane, the summary last. Errors go
  // to the lower one.
  EXPECT_THAT(upperPane, EndsWith(files.alice + "\r\n" + files.bob + "\r\n"));
  EXPECT_THAT(upperPane, ::testing::Not(HasSubstr("migration errors")));
  LogBox* lower = box(&w, "txtErrorMsgs");
  EXPECT_THAT(lower->text(), HasSubstr("***ERROR*** Database does not have a Ly1FunctionKeys table\r\n"));
  EXPECT_EQ(lower->caretFromEnd(), 1);
  EXPECT_EQ(lower->palette().color(QPalette::Text), QColor(0, 0, 255));

  // The bar: dragged up by 1000 twips, the upper pane shrinks with it.
  QWidget* bar = Named<QWidget>(&w, "SplitterBar");
  const QPointF inside(10, 2);
  // The events are sent straight to the bar with positions relative to it. Press and release name
  // the button that changed; the move names none and gives the left button as held.
  QMouseEvent press(QEvent::MouseButtonPress, inside, bar->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &press);
  // The frame is drawn only while the bar is being dragged and is gone after the release.
  EXPECT_EQ(static_cast<QFrame*>(bar)->frameShape(), QFrame::Box);
  // A pixel is 15 twips here, so 66.67 pixels are about 1000 twips. The negative height lies above
  // the bar, where a drag upwards ends.
  const QPointF up(10, -66.67);
  QMouseEvent move(QEvent::MouseMove, up, bar->mapToGlobal(up), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, up, bar->mapToGlobal(up), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &release);
  EXPECT_EQ(static_cast<QFrame*>(bar)->frameShape(), QFrame::NoFrame);
  // The move counts in whole pixels: 66.67 becomes 67, and 67 times 15 is 1005. The bar ends at
  // 2195 twips.
  EXPECT_EQ(w.panes().bar.top, 3200 - 1005);
  // 2195 twips divided by 15 are 146.33 pixels, cut to 146.
  EXPECT_EQ(box(&w, "txtMessage")->height(), 146);
  // The lower pane starts right where the bar ends, with no gap or overlap after the drag.
  EXPECT_EQ(lower->y(), bar->y() + bar->height());

  QApplication::processEvents();
  const QImage shot = w.grab().toImage();
  saveShot(shot, "harrox-main.png");
  EXPECT_EQ(shot.size(), w.size());
  QSet<QRgb> colours;
  // Every third pixel in both directions is enough to tell a painted window from a blank one, and
  // costs a ninth of the reads.
  for (int y = 0; y < shot.height(); y += 3)
    for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 3);

  action(p, "mnuExit")->trigger();
  EXPECT_FALSE(w.isVisible());
}

TEST_F(Windows, BrowseUpgradesTheChosenFileAndRemembersIt) {
  const std::string path = Bin() + "VorDB_dave.mdb";
  MakeOldDatabase(path, {});
  Program p("");
  ASSERT_TRUE(p.Start());
  // Answers are used up in the order they are queued: the first Browse gets the file, the second
  // the cancel.
  ui.answerFile(path);
  ui.cancelFile();
  action(p, "mnuBrowse")->trigger();
  EXPECT_EQ(Sql(path, "SELECT count(*) FROM Version"), "2");
  // "Folder" holds the full path with the file name, although the next dialog starts in the folder
  // alone.
  EXPECT_EQ(settings::readUserSetting("Harrox", "cmdBrowseCatalog", "Folder"), path);
  EXPECT_EQ(settings::readUserSetting("Harrox", "cmdBrowseCatalog", "Name"), "VorDB_dave.mdb");
  // Even a database without records reports errors when it is old, as the tables it lacks are
  // logged as such.
  EXPECT_TRUE(p.h.MigrationErrorsReported);

  // The next choice starts from it; a cancel ends the command silently.
  action(p, "mnuBrowse")->trigger();
  const auto dialogs = ui.fileDialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].title, "Select Vor Database");
  EXPECT_EQ(dialogs[0].filter, "Vor Database Files (*.mdb*)|*.mdb*");
  // Before any choice is remembered the dialog offers this fixed name and no folder.
  EXPECT_EQ(dialogs[0].fileName, "KestraCatalog.mdb");
  EXPECT_EQ(dialogs[0].initDir, "");
  EXPECT_TRUE(dialogs[0].cancelError);
  EXPECT_EQ(dialogs[1].fileName, "VorDB_dave.mdb");
  EXPECT_EQ(dialogs[1].initDir, Bin());
  EXPECT_TRUE(ui.messageBoxes().empty());
  // The flag was true after the first command, so this shows that a new command clears it even
  // when it is cancelled.
  EXPECT_FALSE(p.h.MigrationErrorsReported);
}

TEST_F(Windows, ReplaceWorkStationIdThroughTheEditor) {
  const std::string path = Bin() + "MalvorDB.mdb";
  MakeCurrentDatabase(path, {{{"I/O TYPER", 0, "TYPER 1", "50020"}}, {}});
  Program p("");
  ASSERT_TRUE(p.Start());
  // Reads the registry anew at each call, so every part of the test sees what the last command
  // left there.
  auto id = [] {
    std::string value;
    settings::getString(settings::HKLM, install::kWorkStationIdKey, install::kWorkStationIdValue, value);
    return value;
  };

  // OK with a new ID: registry and every record.
  ui.answerFile(path);
  // The handler has to be set before the menu command: the dialog is modal, and trigger returns
  // only after the handler has closed it.
  AnswerModal("frmEditREG", [](QDialog* d) {
    EXPECT_EQ(d->windowTitle().toStdString(), "Edit REGistry WorkStationID String Value");
    Named<QLineEdit>(d, "txtNewWorkStationID")->setText(QStringLiteral("WS7"));
    Named<QPushButton>(d, "cmdAccept")->click();
  });
  action(p, "mnuWKSID")->trigger();
  EXPECT_EQ(id(), "WS7");
  // The window title contains the workstation ID, so it has to be rebuilt together with the ID
  // column.
  EXPECT_EQ(Sql(path, "SELECT Workstation_ID, ConfiguredWindowTitle FROM ConfigurationData"),
            "WS7|-WS7-TYPER 1-Port:50020- IP:127.000.077.001");
  EXPECT_EQ(settings::readUserSetting("Harrox", "cmdWKSid", "Folder"), path);
  EXPECT_EQ(settings::readUserSetting("Harrox", "cmdWKSid", "Name"), "MalvorDB.mdb");
  EXPECT_THAT(box(p.main.get(), "txtMessage")->text(), EndsWith("Changing record item:1\r\nRequest competed..\r\n"));

  // Cancel: nothing anywhere.
  const std::string before = FileBytes(path);
  ui.answerFile(path);
  AnswerModal("frmEditREG", [](QDialog* d) {
    Named<QLineEdit>(d, "txtNewWorkStationID")->setText(QStringLiteral("WS9"));
    Named<QPushButton>(d, "cmdCancel")->click();
  });
  action(p, "mnuWKSID")->trigger();
  EXPECT_EQ(id(), "WS7");
  EXPECT_EQ(FileBytes(path), before);
  EXPECT_THAT(box(p.main.get(), "txtMessage")->text(), EndsWith("No new workstation ID was given; " + path + " was not changed.\r\n"));

  // A registry without the key: the failure is told, the records follow.
  settings::deleteKey(settings::HKLM, install::kWorkStationIdKey);
  ui.answerFile(path);
  AnswerModal("frmEditREG", [](QDialog* d) {
    Named<QLineEdit>(d, "txtNewWorkStationID")->setText(QStringLiteral("WS8"));
    Named<QPushButton>(d, "cmdAccept")->click();
  });
  action(p, "mnuWKSID")->trigger();
  const auto boxes = ui.messageBoxes();
  // One box for the whole test: neither the accepted nor the cancelled change before it showed
  // any.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0].text, ::testing::StartsWith("Failed to Set New Registry WorkstationID"));
  EXPECT_EQ(boxes[0].title, "Message From Configuration Program");
  EXPECT_THAT(box(p.main.get(), "txtErrorMsgs")->text(), HasSubstr("***ERROR*** Failed to Set New Registry WorkstationID"));
  // The registry and the database are changed independently; the failed registry write does not
  // hold back the new ID in the records.
  EXPECT_EQ(Sql(path, "SELECT Workstation_ID FROM ConfigurationData"), "WS8");
}

TEST_F(Windows, NewUserIdDatabaseIsACheckedCopy) {
  const std::string shared = Bin() + "MalvorDB.mdb";
  MakeCurrentDatabase(shared, {{{"I/O TYPER", 0, "TYPER 1"}}, {}});
  const std::string nodes = Bin() + "VorNemidAddrs.mdb";
  // A database file of another kind, to show that the dialog looks at the contents and not just at
  // the extension.
  configdb::CreateNodeAddressDatabase(nodes);
  const std::string target = Bin() + "VorDB_carol.mdb";
  Program p("");
  ASSERT_TRUE(p.Start());
  std::vector<std::pair<std::string, std::string>> said;  // (title, text) of each box, in order
  // Capturing by reference is fine because the handler runs inside the trigger below, while all
  // these locals still exist.
  AnswerModal("frmDataBaseSelection", [&](QDialog* d) {
    EXPECT_EQ(d->windowTitle().toStdString(), "Vor Database Selection");
    auto* user = Named<QLineEdit>(d, "txtUSERID");
    auto* source = Named<QLineEdit>(d, "txtDB");
    auto* ok = Named<QPushButton>(d, "cmdOK");
    auto* browse = Named<QPushButton>(d, "cmdBrowse");
    // The checks come in a fixed order, first the USERid, then its form, then the source. Each
    // click on OK therefore gets one step further and gives one message.
    ok->click();  // no USERid
    // The USERid becomes part of a file name, so one with a path in it must be refused, or the
    // copy could land outside Bin.
    user->setText(QStringLiteral("../carol"));
    ok->click();  // a USERid that is no plain name
    user->setText(QStringLiteral("carol"));
    ok->click();  // no database
    ui.answerFile(nodes);
    browse->click();  // not a configuration database: txtDB stays empty
    EXPECT_TRUE(source->text().isEmpty());
    ui.answerFile(shared);
    browse->click();
    EXPECT_EQ(source->text().toStdString(), shared);
    // This OK passes every check and opens the save dialog, which takes the queued target.
    ui.answerFile(target);
    ok->click();
    ui.cancelFile();
    ok->click();  // the save dialog cancelled: silent
    // A finished copy leaves the dialog open, as does a cancelled save, so it has to be closed
    // here for trigger to return.
    Named<QPushButton>(d, "cmdCancel")->click();
  });
  action(p, "mnuUSERidDB")->trigger();
  for (const auto& b : ui.messageBoxes()) said.emplace_back(b.title, b.text);
  ASSERT_EQ(said.size(), 5u);
  EXPECT_EQ(said[0], (std::pair<std::string, std::string>{"USERid Error.", "Error no USERid specified."}));
  EXPECT_EQ(said[1].first, "USERid Error.");
  EXPECT_THAT(said[1].second, HasSubstr("\"../carol\" cannot name a database"));
  EXPECT_EQ(said[2], (std::pair<std::string, std::string>{"DataBase Error.", "Error no database specified."}));
  EXPECT_EQ(said[3], (std::pair<std::string, std::string>{"Database type error", "Database selected is not a Vor database."}));
  EXPECT_EQ(said[4], (std::pair<std::string, std::string>{"Copy complete", "Database copy complete"}));
  const auto dialogs = ui.fileDialogs();
  // Two dialogs from Browse and two from OK; the third entry is thus the first save, with a name
  // built from the USERid.
  ASSERT_EQ(dialogs.size(), 4u);
  EXPECT_EQ(dialogs[2].title, "Save USERid database");
  EXPECT_EQ(dialogs[2].fileName, "VorDB_carol.mdb");
  EXPECT_EQ(Sql(target, "SELECT Device_Title FROM ConfigurationData"), "TYPER 1");
  EXPECT_FALSE(fs::exists(Bin() + "../carol.mdb"));
}

TEST_F(Windows, HelpWithoutItsDocumentSaysSoInTheErrorPane) {
  Program p("");
  ASSERT_TRUE(p.Start());
  // Takes the launch requests in place of the system, so no viewer starts and the test chooses the
  // result code.
  launch::RecordingHook launches;
  struct Case {
    int result;
    std::string lines;
  } cases[] = {
      {2, "ShellExecute error = 2\r\n"},
      {31, "ShellExecute error = 31\r\nShellExecute error = SE_ERR_NOASSOC No file association . A device attached to "
           "the system is not functioning.\r\n"},
  };
  const std::string document = Bin() + "User_AppC_Harrox.pdf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    // The pane collects text, and the comparison below is exact, so each case has to start with an
    // empty one.
    box(p.main.get(), "txtErrorMsgs")->setText("");
    // A fresh script inside the loop takes the boxes of this case alone; with the fixture's own
    // the count would grow from case to case.
    ui::ScriptedUi boxes;
    launches.setOpenResult(c.result);
    action(p, "mnuDBMig")->trigger();
    EXPECT_EQ(launches.requests().back().program, document);
    EXPECT_EQ(box(p.main.get(), "txtErrorMsgs")->text(), c.lines);
    ASSERT_EQ(boxes.messageBoxes().size(), 1u);
    EXPECT_EQ(boxes.messageBoxes()[0].title, "Help system return status:" + std::to_string(c.result));
    EXPECT_THAT(boxes.messageBoxes()[0].text, HasSubstr("A PDF viewer may not be installed OR\r\nthe Vor file: " + document +
                                                    " is missing\r\n"));
  }
  box(p.main.get(), "txtErrorMsgs")->setText("");
  // A successful launch writes nothing to the pane, which was emptied just before.
  launches.setOpenResult(launch::kShellOk);
  action(p, "mnuDBMig")->trigger();
  EXPECT_EQ(box(p.main.get(), "txtErrorMsgs")->text(), "");

  AnswerModal("frmAbout", [](QDialog* d) {
    EXPECT_EQ(Named<QLabel>(d, "Label1")->text().toStdString(), "Vor Database Migration Utility");
    EXPECT_TRUE(Named<QPushButton>(d, "cmdSysInfo"));
    Named<QPushButton>(d, "cmdOK")->click();
  });
  action(p, "mnuUPGrade")->trigger();
}

// ---- texts ---------------------------------------------------------------------------------

class HarroxWindowTexts : public Windows {};

// Every caption and label of the tool's windows shows whole: the progress
// window with either caption of its detail button, the main window and the
// dialogs its menus open.
TEST_F(HarroxWindowTexts, NoWindowCutsItsTexts) {
  const std::string path = Bin() + "MalvorDB.mdb";
  MakeCurrentDatabase(path, {{{"I/O TYPER", 0, "TYPER 1", "50020"}}, {}});
  {
    // The inner block ends the automatic run and its window before the interactive program is
    // made.
    Program automatic("/a");
    runBatch(automatic);
    frmInstallMessage& w = *automatic.progress;
    auto* detail = Named<QPushButton>(&w, "cmdDetail");
    EXPECT_THAT(testsupport::CutTexts(&w), ::testing::IsEmpty()) << detail->text().toStdString();
    detail->click();
    // Fatal, because without the changed caption the next check would only repeat the one before.
    ASSERT_EQ(detail->text().toStdString(), "View Summary");
    EXPECT_THAT(testsupport::CutTexts(&w), ::testing::IsEmpty()) << detail->text().toStdString();
    // At the window's least size as well.
    w.resize(1, 1);
    QApplication::processEvents();
    EXPECT_THAT(testsupport::CutTexts(&w), ::testing::IsEmpty()) << "least size";
  }

  Program p("");
  ASSERT_TRUE(p.Start());
  EXPECT_THAT(testsupport::CutTexts(p.main.get()), ::testing::IsEmpty());
  std::vector<std::string> seen;
  auto check = [&seen](QDialog* d) {
    // The name is noted before the check, so it can label a failure, and the list shows at the end
    // which dialogs came up.
    seen.push_back(d->objectName().toStdString());
    EXPECT_THAT(testsupport::CutTexts(d), ::testing::IsEmpty()) << seen.back();
  };
  ui.answerFile(path);
  AnswerModal("frmEditREG", [&](QDialog* d) {
    check(d);
    Named<QPushButton>(d, "cmdCancel")->click();
  });
  action(p, "mnuWKSID")->trigger();
  AnswerModal("frmDataBaseSelection", [&](QDialog* d) {
    check(d);
    Named<QPushButton>(d, "cmdCancel")->click();
  });
  action(p, "mnuUSERidDB")->trigger();
  AnswerModal("frmAbout", [&](QDialog* d) {
    check(d);
    Named<QPushButton>(d, "cmdOK")->click();
  });
  action(p, "mnuUPGrade")->trigger();
  // Without this a dialog that never opened would pass unnoticed, since its check would not have
  // run.
  EXPECT_EQ(seen, (std::vector<std::string>{"frmEditREG", "frmDataBaseSelection", "frmAbout"}));
}

// ---- the built program -------------------------------------------------------------------

TEST_F(Windows, ProgramRefusesUsersOutsideTheGroupBeforeAnyWindow) {
  const auto user = sysinfo::userName();
  ASSERT_TRUE(user);
  const auto groups = sysinfo::userGroups(*user);
  // For a member of the group the program would not refuse, so the test has nothing to show there
  // and is skipped.
  if (std::find(groups.begin(), groups.end(), "VorAdministrator") != groups.end())
    GTEST_SKIP() << "the test's user is a member of VorAdministrator";
  ThreeDatabases files;
  const std::string before = FileBytes(files.alice);
  const std::string program = testsupport::installedProgram("Harrox");

  SetAdministratorGroup("VorAdministrator");
  // Runs the installed program as a process of its own, so that its exit code and error output are
  // tested along with the check.
  auto run = testsupport::runProgram(program, {"/s", "/a"});
  EXPECT_EQ(run.exitCode, 1);
  // The expression has to match the whole output, hence the optional part for earlier lines. The
  // line break in the message is printed as " | ", and the bar is escaped because it would
  // otherwise mean "or".
  EXPECT_THAT(run.err, ::testing::MatchesRegex(
                           "(.*\n)?Harrox: [0-9/]+ [0-9:]+ [AP]M Current user is not a member of VorAdministrator group"
                           " \\| Program will terminate.. Good bye.. -> OK\n"));

  // Without the security library the check fails closed.
  SetAdministratorGroup(PrimaryGroup());
  ASSERT_TRUE(gatewick::unregisterServer());
  run = testsupport::runProgram(program, {"/a"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("Harrox: The security check could not be made: "));
  // Covers both runs: each was called like the installer's and ended before the batch could touch
  // a file.
  EXPECT_EQ(FileBytes(files.alice), before);
}

}  // namespace
}  // namespace vor::harrox
