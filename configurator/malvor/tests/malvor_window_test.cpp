// The configurator's windows offscreen, over an install made by the setup
// script with the demo configuration, driven through their named controls.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "configurator/common/config_access.h"
#include "configurator/common/install_settings.h"
#include "configurator/malvor/frm_database_selection.h"
#include "configurator/malvor/frm_security.h"
#include "configurator/malvor/tests/malvor_test_support.h"
#include "outside/gatewick/gatewick.h"
#include "platform/bus/bus.h"
#include "platform/bus/object.h"
#include "platform/launch/launch.h"
#include "platform/settings/settings.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/item_choice.h"
#include "platform/values/convert.h"
#include "platform/windows/widget_window.h"
#include "platform/windows/windows.h"
#include "platform/ui/item_choice.h"
#include "testing/support/list_cases.h"
#include "testing/support/app_support.h"
#include "testing/support/list_cases.h"
#include "testing/support/run_program.h"

namespace vor::malvor {
namespace {

namespace fs = std::filesystem;
using namespace test;
using ::testing::HasSubstr;

std::string sharedDatabase() { return Install() + "Bin/MalvorDB.mdb"; }

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Reads the rows from top to bottom as the list shows them, so the result also tells the current
// sort order.
std::vector<std::string> rowsOf(QTreeWidget* list, int column) {
  std::vector<std::string> rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) rows.push_back(list->topLevelItem(i)->text(column).toStdString());
  return rows;
}

QAction* action(QWidget* window, const char* name) { return Named<QAction>(window, name); }

using MalvorShell = ShellTest;

TEST_F(MalvorShell, StartsOnTheSharedDatabaseWithTheDemoRows) {
  Shell shell;
  bool dialogChecked = false;
  shell.Load([&](QDialog* d) {
    // DEFAULTDB "TRUE" from setup: ticked, every other choice disabled.
    EXPECT_TRUE(Named<QCheckBox>(d, "chkDefaultDB")->isChecked());
    // With the shared database ticked, neither the three options, the list of databases nor the
    // user ID may be usable.
    for (const char* name : {"optVorDBSelection_0", "optVorDBSelection_1", "optVorDBSelection_2", "BDList", "txtUSERID"})
      EXPECT_FALSE(Named<QWidget>(d, name)->isEnabled()) << name;
    EXPECT_EQ(Named<QPushButton>(d, "cmdCancel")->text(), QStringLiteral("Cancel"));
    dialogChecked = true;
    Named<QPushButton>(d, "cmdOK")->click();
  });
  // The checks in the dialog run inside a callback; this flag proves that they ran at all.
  EXPECT_TRUE(dialogChecked);
  EXPECT_TRUE(shell.ends.empty());
  frmMalvordata& w = *shell.window;
  EXPECT_EQ(w.windowTitle().toStdString(), "Kestra Vor Configuration.. DB=" + sharedDatabase());
  // Found by that caption.
  EXPECT_EQ(windows::findFirst("Kestra Vor Configuration.. DB=" + sharedDatabase()), windows::handleOf(&w));
  QTreeWidget* list = Named<QTreeWidget>(&w, "ListView1");
  EXPECT_EQ(list->topLevelItemCount(), 11);
  EXPECT_EQ(list->columnCount(), 5);
  EXPECT_EQ(list->headerItem()->text(4), QStringLiteral("Emulator DataBaseID"));
  EXPECT_EQ(w.OldList().size(), 11u);
  // The row of emulator 1 (the default remembered one) is selected.
  ASSERT_TRUE(list->currentItem());
  EXPECT_EQ(list->currentItem()->text(4), QStringLiteral("1"));
  // Announced twice: by the dialog's OK and by the load.
  const std::string& text = w.MessageListText();
  EXPECT_EQ(countOf(text, " Data Base Installed-" + sharedDatabase() + "\r\n"), 2) << text;
  EXPECT_EQ(countOf(text, "..Message=Opening Data Base " + sharedDatabase() + " -frmMalvordata load\r\n"), 2);
  // rfind limited to position 0 asks whether the text starts with this heading.
  EXPECT_EQ(text.rfind("MessageList\r\n", 0), 0u);
  EXPECT_EQ(w.StatusPanel1(), "Opening Data Base " + sharedDatabase());
  EXPECT_EQ(install::UseDefaultDatabase(), true);
  // The button read "Cancel" while the dialog was up for the start; after the load the same dialog
  // offers "Finish".
  EXPECT_EQ(w.DatabaseSelection()->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->text(), QStringLiteral("Finish"));
  EXPECT_TRUE(Named<QAction>(&w, "mnuEditSG")->isEnabled());
  EXPECT_TRUE(Named<QPushButton>(&w, "cmdAdd")->isEnabled());
}

TEST_F(MalvorShell, RefusesWhomTheSecurityCheckDoesNotAdmit) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string says;
  };
  // The first case leaves the security library in place and names a group the user is not in; the
  // second keeps the right group and takes the library away. Each must refuse with a message of
  // its own.
  const std::vector<Case> cases = {
      {"a group the user lacks", [] { SetAdministratorGroup("vor-no-such-group"); },
       "Current user is not a member of vor-no-such-group group"},
      {"no security library", [] { gatewick::unregisterServer(); }, "The security check could not be made"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    Shell shell;
    shell.window->show();
    shell.window->Load();  // no selection dialog comes up
    // Exactly one end is asked for, with the refusal code; a second entry in the vector would fail
    // the comparison as well.
    EXPECT_EQ(shell.ends, std::vector<int>{kExitRefused});
    EXPECT_THAT(shell.window->MessageListText(), HasSubstr(c.says));
    EXPECT_FALSE(Named<QTreeWidget>(shell.window.get(), "ListView1")->isVisible());
    EXPECT_TRUE(Named<QPlainTextEdit>(shell.window.get(), "MessageList")->isVisible());
    ASSERT_FALSE(ui.messageBoxes().empty());
    EXPECT_THAT(ui.messageBoxes().back().text, HasSubstr(c.says));
    // Nothing was written for this user.
    EXPECT_TRUE(settings::listUserSettings("Malvor", "ListView1").empty());
    EXPECT_TRUE(settings::listUserSettings("Malvor", "VorConfig").empty());
    // Puts back both things a case may have changed, so that the second case fails for the missing
    // library and not for the group left by the first.
    gatewick::registerServer();
    SetAdministratorGroup(PrimaryGroup());
  }
}

TEST_F(MalvorShell, SelectionListsTheConfigurationDatabasesAndNamesAForeignFile) {
  const std::string bin = Install() + "Bin/";
  // A text file with the right ending: it must be named in the message list as not offered,
  // instead of stopping the start.
  std::ofstream(bin + "x.mdb") << "no database here";
  fs::copy_file(sharedDatabase(), bin + "VorDB_ann.mdb", fs::copy_options::overwrite_existing);
  // This is a good copy of the shared database, so only its name can keep it out of the offered
  // list checked below.
  fs::copy_file(sharedDatabase(), bin + "Other.MDB", fs::copy_options::overwrite_existing);
  // Without its key the choice reads "use a listed one" and cannot be written.
  ASSERT_EQ(settings::deleteKey(settings::HKLM, install::kDefaultDbKey), settings::kSuccess);
  Shell shell;
  std::vector<std::string> offered;
  shell.Load([&](QDialog* d) {
    EXPECT_FALSE(Named<QCheckBox>(d, "chkDefaultDB")->isChecked());
    EXPECT_TRUE(Named<QRadioButton>(d, "optVorDBSelection_2")->isChecked());
    EXPECT_FALSE(Named<QLineEdit>(d, "txtUSERID")->isEnabled());
    auto* list = Named<QListWidget>(d, "BDList");
    for (int i = 0; i < list->count(); ++i) offered.push_back(list->item(i)->text().toStdString());
    // Option 2 with nothing picked: the dialog stays.
    Named<QPushButton>(d, "cmdOK")->click();
    EXPECT_TRUE(d->isVisible());
    // Selecting an item from code does not send itemClicked, so the signal is sent by hand to
    // complete what a user's click would do.
    list->item(1)->setSelected(true);
    emit list->itemClicked(list->item(1));
    Named<QPushButton>(d, "cmdOK")->click();
  });
  // Two of the four files are offered, in this order; item 1, picked above, is therefore
  // VorDB_ann.mdb.
  EXPECT_EQ(offered, (std::vector<std::string>{"MalvorDB.mdb", "VorDB_ann.mdb"}));
  const auto boxes = ui.messageBoxes();
  // Both presses of OK try to write the choice and fail for want of the key. The first press then
  // also reports that nothing is picked, the second opens the database: write failure, no
  // selection, write failure.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_THAT(boxes[0].text, HasSubstr("The database choice could not be written to SOFTWARE\\BRAKMOOR\\Vor\\DEFAULTDB"));
  EXPECT_EQ(boxes[1].text, "No Database selected");
  EXPECT_EQ(boxes[2].text, boxes[0].text);
  EXPECT_THAT(shell.window->MessageListText(), HasSubstr("x.mdb in Bin is not offered: "));
  EXPECT_EQ(shell.window->windowTitle().toStdString(), "Kestra Vor Configuration.. DB=" + bin + "VorDB_ann.mdb");
  EXPECT_EQ(install::UseDefaultDatabase(), false);
}

// The engineer clicks one database and moves on to another with the keys:
// OK opens the highlighted one.
TEST_F(MalvorShell, SelectionOpensTheDatabaseReachedByTheKeys) {
  const std::string bin = Install() + "Bin/";
  fs::copy_file(sharedDatabase(), bin + "VorDB_ann.mdb", fs::copy_options::overwrite_existing);
  fs::copy_file(sharedDatabase(), bin + "VorDB_bob.mdb", fs::copy_options::overwrite_existing);
  // With the stored choice at "FALSE" the shared database is not forced, so the listed databases
  // can be picked.
  settings::setString(settings::HKLM, install::kDefaultDbKey, install::kDefaultDbValue, "FALSE");
  // One way to move: the row clicked first, the key pressed next and the file that must open. The
  // rows are MalvorDB at 0, VorDB_ann at 1 and VorDB_bob at 2, so Down from 0 and Up from 2 both
  // end on VorDB_ann.
  struct Way {
    const char* name;
    int clicked;
    Qt::Key key;
    const char* opened;
  };
  const Way ways[] = {
      {"Down", 0, Qt::Key_Down, "VorDB_ann.mdb"},
      {"End", 0, Qt::Key_End, "VorDB_bob.mdb"},
      {"Up", 2, Qt::Key_Up, "VorDB_ann.mdb"},
      {"a typed letter", 2, Qt::Key_M, "MalvorDB.mdb"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Shell shell;
    shell.Load([&](QDialog* d) {
      Named<QRadioButton>(d, "optVorDBSelection_2")->click();
      auto* list = Named<QListWidget>(d, "BDList");
      ASSERT_EQ(list->count(), 3);
      // A real mouse event goes to the viewport, which is the widget that receives clicks on the
      // rows, at the centre of the wanted row.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(way.clicked)).center());
      QTest::keyClick(list, way.key);
      // Checked before OK, so that a key that does nothing is told apart from an OK that opens the
      // wrong database.
      EXPECT_EQ(list->currentItem()->text().toStdString(), way.opened) << "the key did not move the highlight there";
      Named<QPushButton>(d, "cmdOK")->click();
    });
    // The clicked row and the expected one differ in each way, so a dialog that remembered only
    // the click would fail here.
    EXPECT_EQ(shell.window->windowTitle().toStdString(), "Kestra Vor Configuration.. DB=" + bin + way.opened);
  }
}

// Every way people move the highlight in the database list, then OK: the
// database opened is the one highlighted when OK is given, and with none
// highlighted OK says none is selected.
TEST_F(MalvorShell, SelectionOpensTheDatabaseHighlightedHoweverItGotThere) {
  const std::string bin = Install() + "Bin/";
  for (const char* user : {"ann", "bob", "cid"})
    fs::copy_file(sharedDatabase(), bin + "VorDB_" + user + ".mdb", fs::copy_options::overwrite_existing);
  settings::setString(settings::HKLM, install::kDefaultDbKey, install::kDefaultDbValue, "FALSE");
  Shell shell;
  shell.Load([&](QDialog* d) {
    d->resize(500, 700);
    Named<QRadioButton>(d, "optVorDBSelection_2")->click();
    auto* list = Named<QListWidget>(d, "BDList");
    ASSERT_EQ(list->count(), 4);
    // The shared list cases move the highlight in their own ways; these callbacks tell them how to
    // name a row, how to carry out the command and how to make the list usable again.
    testsupport::ListUnderTest cases;
    cases.view = list;
    cases.keyOf = [list](const QModelIndex& index) { return list->itemFromIndex(index)->text().toStdString(); };
    // Presses OK and returns the file name of the database opened, or an empty text when OK
    // reported that none is selected.
    cases.command = [&] {
      // Cleared first, so that a path left by the case before cannot pass for the result of this
      // press.
      shell.m.SelectedDatabasePath.clear();
      const std::size_t boxes = ui.messageBoxes().size();
      Named<QPushButton>(d, "cmdOK")->click();
      // A box added by this press means OK was refused. Boxes from earlier cases stay in the list,
      // so the count is compared and not just tested for zero.
      if (ui.messageBoxes().size() > boxes) {
        EXPECT_EQ(ui.messageBoxes().back().text, "No Database selected");
        return std::string();
      }
      EXPECT_FALSE(d->isVisible()) << "OK neither opened a database nor said why";
      return fs::path(shell.m.SelectedDatabasePath).filename().string();
    };
    // OK hid the dialog; the engineer opens it again for the next case.
    cases.restore = [d] { d->show(); };
    testsupport::runListCases(cases);
    // The dialog ends with a database opened.
    testsupport::list_cases::click(cases, 0);
    // The cases may end with any highlight, so row 0 is clicked once more; this OK then decides
    // the caption checked after the load.
    Named<QPushButton>(d, "cmdOK")->click();
  });
  EXPECT_EQ(shell.window->windowTitle().toStdString(), "Kestra Vor Configuration.. DB=" + bin + "MalvorDB.mdb");
}

// Option 0: a per-user copy of the shared database, asked before replacing.
TEST_F(MalvorShell, PerUserCopyAsksBeforeReplacingAndRefusesBadUserIds) {
  const std::string bin = Install() + "Bin/";
  settings::setString(settings::HKLM, install::kDefaultDbKey, install::kDefaultDbValue, "FALSE");
  // The file is plain text on purpose: its one line shows whether the copy was made, which a real
  // database in its place would not show.
  std::ofstream(bin + "VorDB_bob.mdb") << "kept";
  Shell shell;
  shell.Load([&](QDialog* d) {
    Named<QRadioButton>(d, "optVorDBSelection_0")->click();
    EXPECT_TRUE(Named<QLineEdit>(d, "txtUSERID")->isEnabled());
    auto* user = Named<QLineEdit>(d, "txtUSERID");
    auto* ok = Named<QPushButton>(d, "cmdOK");
    // Each refusal leaves the dialog open, so one run can go through a missing ID, three invalid
    // ones, a declined copy and an accepted one.
    ok->click();  // no user ID
    for (const char* bad : {"../etc", "a b", ".."}) {
      user->setText(QLatin1String(bad));
      ok->click();
      EXPECT_TRUE(d->isVisible()) << bad;
    }
    user->setText(QStringLiteral("bob"));
    // The answer is set before the click, because the question comes up and is answered while
    // click() is still running.
    ui.answerMessageBox(ui::kAnswerNo);
    ok->click();  // not replaced: the file and the dialog stay
    EXPECT_TRUE(d->isVisible());
    std::ifstream kept(bin + "VorDB_bob.mdb");
    std::string content;
    std::getline(kept, content);
    // Answering No must leave the old file as it was, not emptied or half copied.
    EXPECT_EQ(content, "kept");
    ui.answerMessageBox(ui::kAnswerYes);
    ok->click();  // replaced
  });
  const auto boxes = ui.messageBoxes();
  // One box for the missing ID, three for the invalid ones and two questions about replacing: 1 +
  // 3 + 2 = 6, in the order of the presses.
  ASSERT_EQ(boxes.size(), 6u);
  EXPECT_EQ(boxes[0].text, "No USERid provided");
  EXPECT_EQ(boxes[0].title, "USERid Missing");
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(boxes[i].title, "USERid Invalid");
  EXPECT_THAT(boxes[1].text, HasSubstr("../etc"));
  EXPECT_THAT(boxes[4].text, HasSubstr("VorDB_bob.mdb exists already"));
  // Taken as a path from Bin, "../etc" leads one folder up, which is where a file made from that
  // ID would show.
  EXPECT_FALSE(fs::exists(Install() + "etc.mdb"));
  EXPECT_EQ(shell.window->windowTitle().toStdString(), "Kestra Vor Configuration.. DB=" + bin + "VorDB_bob.mdb");
  // Eleven rows, the same as in the shared database, prove that the text file was really replaced
  // by a copy.
  EXPECT_EQ(Named<QTreeWidget>(shell.window.get(), "ListView1")->topLevelItemCount(), 11);
  EXPECT_EQ(install::UseDefaultDatabase(), false);
}

TEST_F(MalvorShell, CancelAtStartUpEndsAtOnceAndFinishClosesThroughTheClosePath) {
  {
    // The first Shell lives in a block of its own, so its window and state are gone before the
    // second start.
    Shell shell;
    shell.Load([](QDialog* d) { Named<QPushButton>(d, "cmdCancel")->click(); });
    EXPECT_EQ(shell.ends, std::vector<int>{kExitNormal});
    // Cancelling at the start must not save list settings; the second half checks that closing
    // after a load does save them.
    EXPECT_TRUE(settings::listUserSettings("Malvor", "ListView1").empty());
  }
  Shell shell;
  shell.Load();
  WhenModal("frmDataBaseSelection", [](QDialog* d) {
    EXPECT_EQ(Named<QPushButton>(d, "cmdCancel")->text(), QStringLiteral("Finish"));
    Named<QPushButton>(d, "cmdCancel")->click();
  });
  // The dialog is modal, so trigger() comes back only after the armed action has pressed Finish.
  action(shell.window.get(), "mnuOpen")->trigger();
  // Finish closes the window in the ordinary way and does not ask for the program to end at once,
  // unlike Cancel above.
  EXPECT_TRUE(shell.ends.empty());
  EXPECT_TRUE(shell.m.DatabaseSelectionCancelled);
  EXPECT_FALSE(shell.window->isVisible());
  EXPECT_FALSE(shell.m.connection.isOpen());
  // The saved column width shows that the close path ran to its saving step and did not merely
  // hide the window.
  EXPECT_EQ(settings::readUserSetting("Malvor", "ListView1", "DeviceType"), "200");
}

TEST_F(MalvorShell, ClosingTellsARunningExecutiveToReloadAndStartsNone) {
  // The stand-in executive, as "Ostran" in a folder of its own, registered.
  const std::string ostran = Scratch("exe/Ostran");
  fs::create_directories(Scratch("exe"));
  fs::create_symlink(QCoreApplication::applicationDirPath().toStdString() + "/fake_ostran", ostran);
  ASSERT_EQ(testsupport::runProgram(ostran, {"-RegServer"}).exitCode, 0);

  enum class Executive { None, WindowListedNameFree, Running };
  // In this order: the executive, once up, stays up.
  for (Executive executive : {Executive::None, Executive::WindowListedNameFree, Executive::Running}) {
    SCOPED_TRACE(executive == Executive::None                   ? "no executive"
                 : executive == Executive::WindowListedNameFree ? "its window listed, its bus name free"
                                                                : "executive up");
    // An executive on its way out: its window still listed, its bus name
    // already given up.
    windows::Window ending;
    // The window is declared outside this condition so that it stays listed for the whole round,
    // through the load and the close.
    if (executive == Executive::WindowListedNameFree) ending = windows::Window("Vor Executive - Vor", {});
    if (executive == Executive::Running) {
      bus::Object::create("Ostran.C_OstranConnect").release();
      // The executive starts in another process, so the test keeps handling events until its
      // window is listed; closing earlier might not find it.
      ASSERT_TRUE(testsupport::pumpUntil([] { return windows::findFirst("Vor Executive") != 0; }));
    }
    Shell shell;
    shell.Load();
    // This goes through the window's close path, which the destructor of Shell avoids.
    shell.window->close();
    // In the rounds before the executive runs there may be no log at all; the stream then gives no
    // lines and both counts are 0.
    std::ifstream log(Scratch("executive.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    const auto count = [&](const char* part) {
      return std::count_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    // A listed window is not enough: with the bus name free no reload may be sent. The log is
    // shared by the three rounds, so a call or a start in an early round would also show in the
    // last one, as 2 instead of 1.
    EXPECT_EQ(count("RefreshExeutiveDataBase"), executive == Executive::Running ? 1 : 0)
        << ::testing::PrintToString(lines);
    // Only the test started the executive.
    EXPECT_EQ(count("started"), executive == Executive::Running ? 1 : 0) << ::testing::PrintToString(lines);
    // The close saved the list's and the window's settings.
    EXPECT_EQ(settings::readUserSetting("Malvor", "ListView1", "ItemSelected"), "1");
    EXPECT_FALSE(settings::readUserSetting("Malvor", "VorConfig", "Width").empty());
  }
}

TEST_F(MalvorShell, ViewsFontSizeAndSortingOfTheList) {
  Shell shell;
  shell.Load();
  frmMalvordata& w = *shell.window;
  auto* list = Named<QTreeWidget>(&w, "ListView1");
  auto* messages = Named<QPlainTextEdit>(&w, "MessageList");

  // The message view and the device view exclude each other; the editing commands and the File
  // menu are off while the messages show and must come back with the list.
  action(&w, "mnuMessageSum")->trigger();
  EXPECT_FALSE(list->isVisible());
  EXPECT_TRUE(messages->isVisible());
  EXPECT_FALSE(action(&w, "mnuEditSG")->isEnabled());
  EXPECT_FALSE(Named<QMenu>(&w, "mnuFile")->menuAction()->isEnabled());
  EXPECT_EQ(Named<QLabel>(&w, "lblSummaryStatement")->text(), QStringLiteral("Configuration Message Summary"));
  action(&w, "mnuConfDev")->trigger();
  EXPECT_TRUE(list->isVisible());
  EXPECT_FALSE(messages->isVisible());
  EXPECT_TRUE(action(&w, "mnuEditSG")->isEnabled());
  EXPECT_TRUE(Named<QMenu>(&w, "mnuFile")->menuAction()->isEnabled());
  EXPECT_TRUE(action(&w, "mnuConfDev")->isChecked());

  // Font size: 8 at first, up to 20 and no further, down to 8 and no further.
  EXPECT_EQ(list->font().pointSize(), 8);
  // The range from 8 to 20 is 12 points, so 14 steps run past the end and test the limit as well
  // as the steps; the way down does the same.
  for (int i = 0; i < 14; ++i) action(&w, "mnuInc")->trigger();
  EXPECT_EQ(list->font().pointSize(), 20);
  for (int i = 0; i < 14; ++i) action(&w, "mnuDEC")->trigger();
  EXPECT_EQ(list->font().pointSize(), 8);

  // Column clicks toggle the order, on another column too, and are saved.
  const auto ids = [&] { return rowsOf(list, 4); };
  // The header's signal is sent directly in place of a mouse click. The order starts at 0,
  // ascending, so the first click already turns it to 1.
  emit list->header()->sectionClicked(4);
  EXPECT_EQ(w.DeviceListSortKey(), 4);
  EXPECT_EQ(w.DeviceListSortOrder(), 1);
  EXPECT_EQ(ids().front(), "9");  // text order, descending: 9, 8, ..., 11, 10, 1
  emit list->header()->sectionClicked(4);
  // Text order rising puts "1" first, then "10", "11" and "2".
  EXPECT_EQ(ids().front(), "1");
  EXPECT_EQ(settings::readUserSetting("Malvor", "ListView1", "SortOrder"), "0");
  emit list->header()->sectionClicked(1);
  // The new column does not start again at ascending: the order was 0 after the second click and
  // is flipped to 1 here.
  EXPECT_EQ(w.DeviceListSortOrder(), 1);
  EXPECT_EQ(settings::readUserSetting("Malvor", "ListView1", "SortKey"), "1");

  // A click on a row remembers the device and reports it.
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w)) << "the configurator's window was never shown";
  QTreeWidgetItem* row = list->topLevelItem(2);
  // The row must be in view before its place is worked out, or the click would fall outside the
  // viewport.
  list->scrollToItem(row);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, testsupport::list_cases::shownPoint(list, row));
  // The selected index counts from 1, so row 2 of the tree is device 3. The emulator ID comes from
  // the row's last column, because after sorting the position says nothing about the ID.
  EXPECT_EQ(w.SelectedDeviceIndex(), 3);
  EXPECT_EQ(shell.m.SelectedEmulatorID, row->text(4).toInt());
  EXPECT_EQ(w.StatusPanel1(), "Selected Device= " + row->text(0).toStdString() + " " + row->text(1).toStdString());
  EXPECT_THAT(w.MessageListText(), HasSubstr("..Message=Selected Device= " + row->text(0).toStdString()));
}

TEST_F(MalvorShell, RefreshKeepsOldListAndShowsPlaceholders) {
  Shell shell;
  shell.Load();
  frmMalvordata& w = *shell.window;
  {
    // Opened and closed in a block of its own, so the rows are written and the table is released
    // before the window reads it again.
    auto t = configdb::OpenTable(sharedDatabase(), configdb::kConfigurationTable);
    t.recordset.AddNew();
    // An empty text and a Null are different values in the database; both must end up as a
    // placeholder in the first column.
    t.recordset.Fields("Device_Type") = std::string("");
    t.recordset.Update();
    t.recordset.AddNew();  // a Null type
    t.recordset.Fields("Device_Title") = std::string("untyped");
    t.recordset.Update();
    t.Close();
  }
  // With 0 the refresh leaves the old list at the 11 rows of the load while the new list grows to
  // 13, which keeps the two comparable. The call with 1 at the end brings the old list to 13 too.
  w.RefreshDataView(0);
  EXPECT_EQ(w.OldList().size(), 11u);
  EXPECT_EQ(w.NewList().size(), 13u);
  auto* list = Named<QTreeWidget>(&w, "ListView1");
  auto texts = rowsOf(list, 0);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "NULL DATA CONFIGURED"), 2);
  w.SetViewData(sharedDatabase());
  texts = rowsOf(list, 0);
  // Filling and refreshing use different placeholder texts for the same two rows, so both ways are
  // checked.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "NULL DEVICE TYPE CONFIGURED"), 2);
  EXPECT_EQ(list->topLevelItemCount(), 13);
  // Two rows show the placeholder but the message comes once; the load before it met no such row.
  EXPECT_EQ(countOf(w.MessageListText(), "..Message=A Null value cannot be used here -SetViewData\r\n"), 1);
  w.RefreshDataView(1);
  EXPECT_EQ(w.OldList().size(), 13u);
}

// Every cell of the list, row by row.
std::vector<std::vector<std::string>> cellsOf(QTreeWidget* list) {
  // All five columns are taken, so rows with equal types and titles are still told apart by their
  // emulator ID.
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    rows.emplace_back();
    for (int c = 0; c < 5; ++c) rows.back().push_back(list->topLevelItem(i)->text(c).toStdString());
  }
  return rows;
}

TEST_F(MalvorShell, ListRowsComeInTheOrderOfTheListsOwnSortsAndShowOtherProgramsWrites) {
  // Texts that a sort of its own could order unlike the list: letter case,
  // empty texts, a letter beyond ASCII, a trailing blank, equal texts.
  {
    auto t = configdb::OpenTable(sharedDatabase(), configdb::kConfigurationTable);
    // Ten titles added to the 11 demo rows make 21. The two "b" entries are equal on purpose, so
    // their order depends on the earlier sort and not on the title.
    const char* const titles[] = {"b", "B", "", "a", "\xC3\x84rger", "a ", "b", "zeta", "Zeta", "10"};
    const char* const types[] = {"Lyr-2", "lyr-2", ""};
    for (int i = 0; i < 10; ++i) {
      t.recordset.AddNew();
      // The types repeat in threes: rows 0, 3, 6 and 9 get "Lyr-2", rows 1, 4 and 7 "lyr-2" and
      // rows 2, 5 and 8 an empty text. Titles and types therefore do not sort alike.
      t.recordset.Fields("Device_Type") = std::string(types[i % 3]);
      t.recordset.Fields("Device_Title") = std::string(titles[i]);
      t.recordset.Update();
    }
    t.Close();
  }
  // The rows as the database holds them now, in a plain tree sorted by the
  // list's own sorts: a fill sorts by the type and then by the sort column,
  // a refresh by the sort column only.
  auto expected = [](bool fill, int key, int order) {
    QTreeWidget plain;
    plain.setColumnCount(5);
    auto t = configdb::OpenTable(sharedDatabase(), configdb::kConfigurationTable);
    for (t.recordset.MoveFirst(); !t.recordset.Eof(); t.recordset.MoveNext()) {
      const values::Variant type = t.recordset.Fields("Device_Type").Value();
      auto* item = new QTreeWidgetItem(&plain);
      const std::string first = fill ? OpenedItemText(FieldText(type)) : RefreshedItemText(type);
      const char* const fields[] = {"Device_Title", "Kestra_Nem_ID", "ConfiguredWindowTitle", "EmulatorID"};
      item->setText(0, QString::fromStdString(first));
      for (int c = 1; c < 5; ++c)
        item->setText(c, QString::fromStdString(FieldText(t.recordset.Fields(fields[c - 1]).Value())));
    }
    t.Close();
    // The tree's sort is stable: rows with the same text in the sort column keep the order this
    // first sort gave them. Leaving it out would show in the rows with equal titles.
    if (fill) plain.sortItems(0, Qt::AscendingOrder);
    plain.sortItems(key, order == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
    return cellsOf(&plain);
  };
  int changes = 0;
  for (const auto& [key, order] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}, {4, 1}}) {
    SCOPED_TRACE(::testing::Message() << "sort column " << key << ", order " << order);
    // Written before the Shell is made, because the load takes the sort column and order from the
    // user's settings.
    settings::writeUserSetting("Malvor", "ListView1", "SortKey", std::to_string(key));
    settings::writeUserSetting("Malvor", "ListView1", "SortOrder", std::to_string(order));
    Shell shell;
    shell.Load();
    frmMalvordata& w = *shell.window;
    auto* list = Named<QTreeWidget>(&w, "ListView1");
    EXPECT_EQ(cellsOf(list), expected(true, key, order));
    EXPECT_EQ(list->header()->sortIndicatorSection(), key);
    // Filled again with nothing written in between, and after another
    // program's change.
    w.SetViewData(sharedDatabase());
    EXPECT_EQ(cellsOf(list), expected(true, key, order));
    {
      auto t = configdb::OpenTable(sharedDatabase(), configdb::kConfigurationTable);
      // Another program's write is played by a second opening of the same table: the row with key
      // 3 is found through the primary key and changed behind the window's back.
      t.recordset.Index("PrimaryKey");
      t.recordset.Seek("=", 3);
      t.recordset.Edit();
      // The counter goes up in each round, from "changed 1" to "changed 5", so every round writes
      // a title the row did not have before.
      t.recordset.Fields("Device_Title") = "changed " + std::to_string(++changes);
      t.recordset.Update();
      t.Close();
    }
    w.RefreshDataView(0);
    EXPECT_EQ(cellsOf(list), expected(false, key, order));
    // The changed row must replace its old entry and not be added beside it.
    EXPECT_EQ(std::count(w.NewList().begin(), w.NewList().end(), "3"), 1);
    // Refreshed again with nothing written, and after this window's own
    // deletes (of a row near the top of the list and one near its end; not
    // the row the next round changes).
    w.RefreshDataView(0);
    EXPECT_EQ(cellsOf(list), expected(false, key, order));
    // Both positions are fixed before the first delete. With 21 rows they are 1 and 18; after one
    // row is gone, 18 is the last but one of 20. Each round removes two rows, so the last one
    // starts with 13 and uses 1 and 10.
    for (int row : {1, list->topLevelItemCount() - 3}) {
      // Row 3 is passed over for its neighbour, because the next round looks it up by its key and
      // needs it to be there.
      if (list->topLevelItem(row)->text(4) == "3") ++row;
      QTreeWidgetItem* item = list->topLevelItem(row);
      ui::highlightItem(list, item);
      // Read before the delete, since the item may not outlive it.
      const std::string deleted = item->text(4).toStdString();
      w.cmdDelete_MouseDown();
      // Deleting takes two steps, the request and then the confirmation; the lists are compared
      // only after both.
      w.cmdConfirmDelete_MouseDown(1);
      EXPECT_EQ(std::count(w.NewList().begin(), w.NewList().end(), deleted), 0);
      EXPECT_EQ(cellsOf(list), expected(false, key, order));
    }
    // A fill brings back the order by type below the sort column, which the refreshes above do not
    // apply, so the expectation changes back too.
    w.SetViewData(sharedDatabase());
    EXPECT_EQ(cellsOf(list), expected(true, key, order));
  }
}

TEST_F(MalvorShell, ListSettingsThatAreNoNumbersAreReportedAndSkipped) {
  // Two values are no numbers, "77" is a good width, and "9" is a number but outside the columns 0
  // to 4. A bad value may spoil only its own setting.
  for (const auto& [key, value] : {std::pair{"DeviceType", "wide"}, {"NemID", "77"}, {"FontSize", "big"},
                                   {"SortKey", "9"}, {"SortOrder", "1"}})
    settings::writeUserSetting("Malvor", "ListView1", key, value);
  Shell shell;
  shell.Load();
  frmMalvordata& w = *shell.window;
  auto* list = Named<QTreeWidget>(&w, "ListView1");
  EXPECT_EQ(list->columnCount(), 5);
  EXPECT_EQ(list->header()->sectionSize(0), 200);  // the default
  EXPECT_EQ(list->header()->sectionSize(2), 77);
  EXPECT_EQ(list->font().pointSize(), 8);
  EXPECT_EQ(w.DeviceListSortKey(), 0);
  // The order is still taken although the column stored beside it was refused and fell back to 0.
  EXPECT_EQ(w.DeviceListSortOrder(), 1);
  EXPECT_EQ(countOf(w.MessageListText(), "..Message=Type mismatch -SetViewData\r\n"), 4);  // two loads, two bad numbers
  EXPECT_THAT(w.MessageListText(), HasSubstr("The sort column 9 is not a column of the list -SetViewData"));
}

TEST_F(MalvorShell, WorkstationIdEditorThroughItsControls) {
  Shell shell;
  shell.Load();
  WhenModal("frmEditREG", [](QDialog* d) {
    EXPECT_THAT(Named<QLabel>(d, "lblCurrentREGValue")->text().toStdString(), HasSubstr("REGistry WorkStation Value =   "));
    // The first action is the preset one, so the second has to be chosen by hand before Accept.
    EXPECT_TRUE(Named<QRadioButton>(d, "dbAction_0")->isChecked());
    Named<QLineEdit>(d, "txtNewWorkStationID")->setText(QStringLiteral("BENCH7"));
    Named<QRadioButton>(d, "dbAction_1")->click();
    Named<QPushButton>(d, "cmdAccept")->click();
  });
  action(shell.window.get(), "mnuEditREG")->trigger();
  // The new ID must arrive in three places: the install's settings, the running state and, below,
  // the window titles of the listed devices.
  EXPECT_EQ(install::GetWorkStationID(), "BENCH7");
  EXPECT_EQ(shell.m.CurrentWorkStationID, "BENCH7");
  auto* list = Named<QTreeWidget>(shell.window.get(), "ListView1");
  // Each configured window title has to begin with the new ID between dashes, which shows that the
  // change was carried into the device rows.
  for (const auto& title : rowsOf(list, 3)) EXPECT_EQ(title.rfind("-BENCH7-", 0), 0u) << title;
  EXPECT_TRUE(Named<QPushButton>(shell.window.get(), "cmdOK")->isEnabled());
}

TEST_F(MalvorShell, AdministratorCommandsRefuseOthers) {
  Shell shell;
  shell.Load();
  // The group is changed only after a successful load, so the refusal proves that the commands
  // check again when they are used.
  SetAdministratorGroup("vor-no-such-group");
  for (const char* command : {"mnuEditSG", "mnuEditREG"}) {
    // No answer to a modal dialog is armed here: the command must stop at its message box and open
    // no editor.
    action(shell.window.get(), command)->trigger();
    ASSERT_FALSE(ui.messageBoxes().empty());
    EXPECT_EQ(ui.messageBoxes().back().text, "Current user does not have administrative privileges.");
    EXPECT_EQ(ui.messageBoxes().back().title, "Vor Security Message");
  }
  // The button stays off when both commands are refused; the tests that complete an edit find it
  // on.
  EXPECT_FALSE(Named<QPushButton>(shell.window.get(), "cmdOK")->isEnabled());
}

TEST_F(MalvorShell, EngineerGroupsAreEditedAndSaved) {
  Shell shell;
  shell.Load();
  const std::string primary = PrimaryGroup();
  WhenModal("frmSecurity", [&](QDialog* d) {
    // The dialog was found by its name, and this cast relies on that name belonging to a
    // frmSecurity.
    auto* security = static_cast<frmSecurity*>(d);
    // Armed from inside the outer dialog's action, because the click on Add below does not return
    // until the inner dialog has closed.
    WhenModal("frmSelectGroup", [&](QDialog* s) {
      auto* groups = Named<QComboBox>(s, "cmbGroups");
      EXPECT_GE(groups->findText(QString::fromStdString(primary)), 0);  // the machine's groups
      // The group is typed in and need not be one of the machine's groups offered in the box.
      groups->setEditText(QStringLiteral("Engineers"));
      Named<QPushButton>(s, "cmdOK")->click();
    });
    Named<QPushButton>(d, "cmdAdd")->click();
    ASSERT_EQ(security->SecurityList()->count(), 1);
    // The first answer was used up by the first Add, so the second one needs its own.
    WhenModal("frmSelectGroup", [&](QDialog* s) {
      Named<QComboBox>(s, "cmbGroups")->setEditText(QStringLiteral("Engineers"));
      Named<QPushButton>(s, "cmdOK")->click();  // a duplicate: stays, emptied
      EXPECT_TRUE(s->isVisible());
      Named<QPushButton>(s, "cmdCancel")->click();
    });
    Named<QPushButton>(d, "cmdAdd")->click();
    EXPECT_EQ(security->SecurityList()->count(), 1);
    ui.answerMessageBox(ui::kAnswerYes);  // save the session
    Named<QPushButton>(d, "cmdOK")->click();
  });
  action(shell.window.get(), "mnuEditSG")->trigger();
  // The groups are read from the database itself, since the dialog's list would show the new one
  // even if nothing had been saved.
  auto rs = shell.m.connection.database().OpenRecordset("SecurityGroup", db::RecordsetType::Table);
  std::vector<std::string> saved;
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) saved.push_back(values::toText(rs.Fields("EngineerGroup").Value()));
  rs.Close();
  EXPECT_THAT(saved, ::testing::Contains("Engineers"));
  const auto boxes = ui.messageBoxes();
  // The question about saving puts up a box too, so the duplicate message is looked for anywhere
  // among them.
  EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](const auto& b) { return b.text == "This is a Duplicate Group Entry"; }));
  EXPECT_TRUE(Named<QPushButton>(shell.window.get(), "cmdOK")->isEnabled());
}

// An empty table gives an empty vector; the count is tested first so that MoveFirst is not called
// without a record.
std::vector<std::string> storedGroups(Malvor& m) {
  auto rs = m.connection.database().OpenRecordset("SecurityGroup", db::RecordsetType::Table);
  std::vector<std::string> groups;
  if (rs.RecordCount() > 0)
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) groups.push_back(values::toText(rs.Fields("EngineerGroup").Value()));
  rs.Close();
  return groups;
}

// Replaces the whole table: what was stored before is lost unless the caller has kept it.
void storeGroups(Malvor& m, const std::vector<std::string>& groups) {
  auto rs = m.connection.database().OpenRecordset("SecurityGroup", db::RecordsetType::Table);
  while (rs.RecordCount() > 0) {
    // After a delete the current record is gone, so each turn goes back to the first one until the
    // count reaches 0.
    rs.MoveFirst();
    rs.Delete();
  }
  for (const auto& group : groups) {
    rs.AddNew();
    rs.Fields("EngineerGroup") = group;
    rs.Update();
  }
  rs.Close();
}

// Remove takes out the group highlighted when it is pressed, whatever put
// the highlight there, and none when no group is highlighted; once it is
// out, no group is highlighted.
TEST_F(MalvorShell, RemoveTakesOutTheGroupHighlighted) {
  Shell shell;
  shell.Load();
  const std::vector<std::string> before = storedGroups(shell.m);
  // Five names with different first letters, so that a typed letter can lead to one row only.
  storeGroups(shell.m, {"Alpha", "Bravo", "Charlie", "Delta", "Echo"});
  {
    // The dialog lives in this block and is gone before the stored groups are put back at the end.
    frmSecurity security(shell.m, shell.window.get());
    security.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&security)) << "the security window was never shown";
    QListWidget* groups = security.SecurityList();
    int removedAt = -1;
    QString removed;
    testsupport::ListUnderTest list;
    list.view = groups;
    list.keyOf = [](const QModelIndex& row) { return row.data().toString().toStdString(); };
    // Notes the list, presses Remove and finds the first place where the list differs. With Alpha,
    // Bravo, Charlie and Bravo taken out, place 1 now holds Charlie, so Bravo was removed. A
    // missing last row is caught by the count, and with no difference the result is an empty text.
    list.command = [&] {
      QStringList listed;
      for (int i = 0; i < groups->count(); ++i) listed << groups->item(i)->text();
      Named<QPushButton>(&security, "cmdRemove")->click();
      for (int i = 0; i < listed.size() && removedAt < 0; ++i)
        if (i >= groups->count() || groups->item(i)->text() != listed[i]) {
          removedAt = i;
          removed = listed[i];
        }
      // Checked only when a group went out; a highlight moving on to the neighbour would make a
      // second press remove that one as well.
      if (removedAt >= 0)
        EXPECT_EQ(ui::highlightedItem(groups), nullptr) << "a group is highlighted once " << removed.toStdString() << " is out";
      return removed.toStdString();
    };
    // Puts the group back at its old place, so every case starts from the same five rows, and
    // clears the notes, without which the next press would report the old result.
    list.restore = [&] {
      if (removedAt >= 0) groups->insertItem(removedAt, removed);
      removedAt = -1;
      removed.clear();
    };
    testsupport::runListCases(list);
  }
  storeGroups(shell.m, before);
}

TEST_F(MalvorShell, StartUpEndsWithoutTheNodeAddressDatabase) {
  Shell shell;
  // Checked first with the file in place, so the refusal below can only come from the renaming.
  EXPECT_TRUE(CheckNodeDatabase(shell.m));
  EXPECT_TRUE(shell.ends.empty());
  // The install belongs to this case alone, so the file need not be renamed back.
  fs::rename(Install() + "Bin/VorNemidAddrs.mdb", Install() + "Bin/VorNemidAddrs.old");
  EXPECT_FALSE(CheckNodeDatabase(shell.m));
  EXPECT_EQ(shell.ends, std::vector<int>{kExitRefused});
  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  EXPECT_EQ(ui.messageBoxes()[0].text,
            "The VorNemidAddrs database(VorNemidAddrs.mdb)is missing.\r\nInstallationPath=" + Install() + "\r\n");
  EXPECT_EQ(ui.messageBoxes()[0].title, "Message From Executive");
}

TEST_F(MalvorShell, HelpWithoutItsDocumentNamesThePath) {
  // The install without this chapter of the guide.
  const std::string document = Install() + "Bin/User_CH03_CONFIG.pdf";
  std::error_code ec;
  // The error code form does not throw, so an install that never had the document passes here too.
  fs::remove(document, ec);
  // The hook must be in place before the command runs: it notes the request and returns the set
  // result, so no viewer starts.
  launch::RecordingHook launches;
  launches.setOpenResult(launch::kShellFileNotFound);
  Shell shell;
  shell.Load();
  action(shell.window.get(), "mnuTopics")->trigger();
  ASSERT_EQ(launches.requests().size(), 1u);
  EXPECT_EQ(launches.requests()[0].program, document);
  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  const auto box = ui.messageBoxes()[0];
  // The title carries the result set on the hook, which ties the message to the outcome of the
  // launch.
  EXPECT_EQ(box.title, "Help system return status: 2");
  EXPECT_THAT(box.text, HasSubstr("the Vor file: " + document + " is missing"));
  EXPECT_THAT(box.text, HasSubstr("A PDF viewer may not be installed"));
}

TEST_F(MalvorShell, MainWindowScreenshot) {
  Shell shell;
  shell.Load();
  frmMalvordata& w = *shell.window;
  const QImage shot = Screenshot(&w, "malvor_main");
  EXPECT_EQ(shot.size(), w.size());
  auto* list = Named<QTreeWidget>(&w, "ListView1");
  // The picture is of the whole window, so the list's area is moved from the viewport's own
  // coordinates into the window's.
  const QRect area(list->viewport()->mapTo(&w, QPoint(0, 0)), list->viewport()->size());
  // The list area is not of one colour.
  QSet<QRgb> colours;
  // Every third pixel in both directions is enough to tell a painted list from a blank one.
  for (int y = area.top(); y < area.bottom(); y += 3)
    for (int x = area.left(); x < area.right(); x += 3) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 2);
  // One dark run for each of the 11 demo rows, so rows that exist in the list but were not painted
  // would show here.
  EXPECT_EQ(RowBands(shot, &w, list), 11);
}

}  // namespace
}  // namespace vor::malvor
