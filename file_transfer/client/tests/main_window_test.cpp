// The start-up and the classic window over the test install: the command
// line, the emulation's row and its first schedule slot, the schedule page,
// bad input, the settings the window restores and saves, and its close.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QPlainTextEdit>

#include <gmock/gmock.h>

#include <filesystem>

#include "configurator/common/config_access.h"
#include "configurator/common/install_settings.h"
#include "configurator/common/schedule_record.h"
#include "file_transfer/client/common/client_settings.h"
#include "file_transfer/client/pemblow/caption_tab_bar.h"
#include "file_transfer/client/tests/pemblow_test_support.h"
#include "platform/settings/settings.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/geometry.h"
#include "platform/values/convert.h"
#include "platform/values/twips.h"
#include "testing/support/screenshot.h"
#include "testing/support/drops.h"

namespace vor::pemblow::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Directive id that the schedule tests store in the emulation's row as DirectiveIDReference. A
// schedule row belongs to it by key, the id, a colon and the slot, so the first slot is "4242:1".
// A row keyed "77:1" stands for some other emulation.
constexpr std::int32_t kDirective = 4242;

// Changes fields of the "File Transfer 1" row.
void editTransferRow(const std::function<void(db::Recordset&)>& edit) {
  auto table = configdb::OpenTable(ConfigDatabase(), configdb::kConfigurationTable);
  // Seek looks the key up in the index chosen here, so the index has to be set first.
  table.recordset.Index("PrimaryKey");
  table.recordset.Seek("=", FileTransferEmulator());
  // ASSERT in a void helper returns from the helper alone. When the row is missing, the test fails
  // but its remaining lines still run, on a row that was not edited.
  ASSERT_FALSE(table.recordset.NoMatch());
  // Edit and Update bracket the callback, so callers only assign fields and must not call either
  // themselves.
  table.recordset.Edit();
  edit(table.recordset);
  table.recordset.Update();
  table.Close();
}

// Adds a schedule row with `key` whose fields `fill` writes (none: the key
// alone, every other field without a value).
void addSchedule(const std::string& key, const std::function<void(db::Recordset&)>& fill = {}) {
  auto table = configdb::OpenTable(ConfigDatabase(), configdb::kScheduleTable);
  table.recordset.AddNew();
  // The key is written before `fill` runs. A `fill` that goes through fullSchedule brings a record
  // with its own key, 4242:1, so it belongs with that same key here.
  table.recordset.Fields("AssociatedIDDirective") = key;
  // A default-constructed std::function tests false, and calling it would throw
  // std::bad_function_call.
  if (fill) fill(table.recordset);
  table.recordset.Update();
  table.Close();
}

// Fills a row with values that differ from what an empty row shows, so the page test can tell a
// loaded field from an untouched one. Just `active` varies, because it decides whether the
// start-up locks the window.
void fullSchedule(db::Recordset& rs, bool active) {
  auto r = configdb::NewSchedule(std::to_string(kDirective) + ":1", 36526);
  r.directiveFilePath = "/srv/directives/NIGHTLY.DIR";
  r.transferActivate = active;
  r.everyAmount = 30;
  r.everyUnits = configdb::kEveryMinutes;
  r.startHour = 7;
  r.startMinute = 45;
  // 1 comes out as "PM" on the schedule page, and an empty field as "AM".
  r.startAmPm = 1;
  r.startMonth = 4;
  r.startDay = 7;
  r.startYear = 2005;
  r.weekdays[1] = true;  // Monday
  r.weekdays[0] = true;  // Sunday
  r.weeksOfMonth[4] = true;
  // Counted from Sunday as 0, so 3 is expected as "Wednesday" in the weekday box.
  r.weekOfMonthDay = 3;
  r.repeat = configdb::RepeatKind::DaysOfWeek;
  configdb::WriteScheduleFields(rs, r);
}

// Gives the window tests a client whose server objects are recorded fakes. A test calls start(),
// looks at the window through w(), tabs() and text(), and may close it and start again on the same
// install. Database rows and user settings outlive a client, which is how the tests with several
// cases check what a later start finds.
class MainWindow : public PemblowTest {
 protected:
  void SetUp() override {
    PemblowTest::SetUp();
    // Closing the last window would otherwise make Qt ask the application to quit, while these
    // tests close a window and open the next one in the same process.
    QApplication::setQuitOnLastWindowClosed(false);
  }
  // Runs the start-up with `commandLine` (default: the transfer emulation)
  // and lets the posted messages through.
  Client& start(std::string commandLine = {}) {
    // An empty argument means the default here, so an empty command line cannot be handed to Main
    // through this helper.
    if (commandLine.empty()) commandLine = std::to_string(FileTransferEmulator()) + ":FILE TRANSFER";
    client = std::make_unique<Client>(objects.factory());
    // The application title belongs to the process and not to the client. Without this reset a
    // start would begin with the title left by the one before it.
    ui::setAppTitle(std::string(kProgramName));  // as a new program's
    client->state.Main(commandLine);
    QApplication::processEvents();
    return *client;
  }
  // Needs an earlier start(), as `client` is null until then. The reference belongs to the current
  // client and must not be kept across another start().
  frmFileTransfer& w() { return client->window(); }
  QTabWidget* tabs() { return Named<QTabWidget>(&w(), "FTTab"); }
  std::string text(const char* name) { return client->text(name); }

  // Declared before `client` because members are destroyed in reverse order: the client, built on
  // this object's factory, goes first.
  RecordingObjects objects;
  std::unique_ptr<Client> client;
};

// The workstation folder and file boxes of the transfer and memory read
// pages and the directive file boxes take a dropped file's path.
TEST_F(MainWindow, AFileDroppedOnAPathBoxGivesItsPath) {
  start();
  for (const char* name : {"cbNTPath", "cbNTFile", "cbNTPath1", "cbNTFile1", "manDirectivePath", "txtDirectivePath"}) {
    SCOPED_TRACE(name);
    // The names cover combo boxes and plain line edits. For a combo box the drop goes to its inner
    // line edit; when no combo box has the name, the box is looked up as a line edit instead.
    auto* list = w().findChild<QComboBox*>(QLatin1String(name));
    QLineEdit* box = list ? list->lineEdit() : Named<QLineEdit>(&w(), name);
    testsupport::expectPathDrops(*box, Install() + "dropped.txt");
  }
}

TEST_F(MainWindow, TheEmulationsRowNamesTheWindowAndFillsTheNodeFields) {
  // The pass with an address has to come first, since the edit in the second pass stays in the
  // database.
  for (const bool nullAddress : {false, true}) {
    SCOPED_TRACE(nullAddress ? "no node address" : "node address");
    if (nullAddress) editTransferRow([](db::Recordset& rs) { rs.Fields("Kestra_Nem_IP_Address") = values::Variant::null(); });
    start();
    const std::string title = ConfiguredTitle(FileTransferEmulator());
    EXPECT_EQ(w().Caption(), title);
    EXPECT_EQ(ui::appTitle(), title);
    EXPECT_TRUE(w().isVisible());
    EXPECT_EQ(text("txtNemID"), "DEMO-NEM");
    const auto address = configdb::NodeAddressText(NodeAddress());
    // A Null address is shown as twelve X characters. The conditional dereferences `address` just
    // in the other pass.
    EXPECT_EQ(text("txtNem_IP_Addr"), nullAddress ? "XXXXXXXXXXXX" : *address);
    EXPECT_EQ(text("txtNemPortNumber"), "50530");
    // The node id is filled in though the field is not shown. isVisibleTo asks about the field
    // relative to the window, so the answer does not depend on the window itself being on screen.
    EXPECT_FALSE(Named<QLineEdit>(&w(), "txtNemID")->isVisibleTo(&w()));
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_FALSE(client->state.ExplorerViewActive);
    EXPECT_TRUE(client->state.MainWindowHooked());
    EXPECT_EQ(client->state.MainWindowHwnd, w().hWnd());
    // The media copy of this window, named by its handle.
    const std::string copy = Install() + "ZepCatalogs/KestraCatalog_" + std::to_string(w().hWnd()) + ".mdb";
    // The window handle is part of the file name, so the path is worked out while the window is
    // open and can still be checked after the close has removed the file.
    EXPECT_EQ(client->state.MediaDBCopyPath, copy);
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_THAT(client->messages(), HasSubstr("Copied a New ZepMedia DataBase. Path=" + copy + "\n"));
    EXPECT_THAT(boxTitles(), ElementsAre());
    w().close();
    EXPECT_FALSE(fs::exists(copy));
  }
}

TEST_F(MainWindow, TheCommandLineNamesTheEmulationByTheNumberBeforeItsColon) {
  const std::int32_t ft = FileTransferEmulator();
  struct Case {
    std::string commandLine;
    std::int32_t id;
  };
  // The id counts only with a colon behind it: "12:FILE TRANSFER" gives 12, but "12" alone gives
  // 0. Text or nothing before the colon gives 0 too, and blanks around the number do no harm.
  const Case cases[] = {
      {std::to_string(ft) + ":FILE TRANSFER", ft},
      {"12:FILE TRANSFER", 12},
      {"12", 0},
      {"ABC:x", 0},
      {":FILE TRANSFER", 0},
      {" " + std::to_string(ft) + " :", ft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    start(c.commandLine);
    EXPECT_EQ(client->state.CommandLineText, c.commandLine);
    EXPECT_EQ(client->state.CommandLineEmulatorID, c.id);
    // 12 is read correctly but has no row, so it ends in the same fallback as an id of 0.
    const bool found = c.id == ft;
    // The two fallback titles differ: the window gets a neutral caption, while the application
    // title, which message boxes carry, names the invalid database.
    EXPECT_EQ(w().Caption(), found ? ConfiguredTitle(ft) : "File Transfer Functions");
    EXPECT_EQ(ui::appTitle(), found ? ConfiguredTitle(ft) : "File Transfer with Invalid Database");
    EXPECT_EQ(text("txtNemID"), found ? "DEMO-NEM" : "");
    EXPECT_TRUE(w().isVisible());
    w().close();
  }
  // An unknown emulation shows up in the titles and the empty node field, without a message box.
  EXPECT_THAT(boxTitles(), ElementsAre());
}

TEST_F(MainWindow, TheFirstScheduleSlotChoosesTheStartPage) {
  struct Case {
    const char* name;
    std::function<void()> schedule;
    int tab;
    // The message is expected when there are schedule rows but none for this emulation. An empty
    // table is silent.
    bool noMatchMessage;
  };
  const std::string key = std::to_string(kDirective) + ":1";
  // The cases build on one another: the second adds a foreign row, the third adds this emulation's
  // row as inactive, and the fourth switches that same row to active. Reordering them changes what
  // each start finds.
  const Case cases[] = {
      {"no schedule rows", [] {}, 0, false},
      {"rows, none of this emulation", [] { addSchedule("77:1"); }, 0, true},
      {"this emulation's row, not active", [&] { addSchedule(key, [](db::Recordset& rs) { fullSchedule(rs, false); }); },
       0, false},
      {"this emulation's row, active",
       [&] {
         auto table = configdb::OpenTable(ConfigDatabase(), configdb::kScheduleTable);
         table.recordset.Index("AssociatedIDDirective");
         table.recordset.Seek("=", key);
         table.recordset.Edit();
         table.recordset.Fields("TransferActivate") = true;
         table.recordset.Update();
         table.Close();
       },
       1, false},
  };
  // Links the emulation's row to directive 4242; without it the rows keyed "4242:1" would not be
  // this emulation's.
  editTransferRow([](db::Recordset& rs) { rs.Fields("DirectiveIDReference") = kDirective; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.schedule();
    start();
    // An active schedule opens page 1 and locks the rest of the client. An inactive row leaves it
    // as free as no row at all.
    const bool scheduled = c.tab == 1;
    EXPECT_EQ(tabs()->currentIndex(), c.tab);
    // Page 1 is left out of the list because it is the one the locked window shows.
    for (int tab : {0, 2, 3}) EXPECT_EQ(tabs()->isTabEnabled(tab), !scheduled) << tab;
    for (const char* control : {"cmdMediaStatus", "cmdCatalog", "cmdBrowseFile4"})
      EXPECT_EQ(Named<QWidget>(&w(), control)->isEnabled(), !scheduled) << control;
    // A menu's entry in the menu bar is its menuAction, so that is where the lock is checked, not
    // on the popup.
    for (const char* menu : {"mnuviewer", "mnuOpt", "mnuView", "mnuCommands"})
      EXPECT_EQ(Named<QMenu>(&w(), menu)->menuAction()->isEnabled(), !scheduled) << menu;
    EXPECT_EQ(client->messages().find("Failed to find matching emulator id.") != std::string::npos, c.noMatchMessage);
    // The directive id comes from the emulation's row, so it is set even when no schedule row
    // matches.
    EXPECT_EQ(client->state.EmulatorDirectiveID, kDirective);
    EXPECT_TRUE(w().isVisible());
    w().close();
  }
  EXPECT_THAT(boxTitles(), ElementsAre());
}

TEST_F(MainWindow, TheNoMatchMessageHasItsLines) {
  addSchedule("77:1");
  start();
  EXPECT_THAT(client->messages(),
              HasSubstr("\n\nFailed to find matching emulator id.\nThis error is caused by an FT scheduler problem.\n"
                        "If you are not using this device for automated scheduling\n"
                        "continue.  Otherwise, go back to the Malvor and finish the scheduling."));
}

// An install without schedules (the demo's) is no error: the schedule page
// keeps its state and the status bar stays clear.
class StatusBarEmptySchedule : public MainWindow {};

TEST_F(StatusBarEmptySchedule, AnEmptyScheduleTableLeavesTheStatusBarClear) {
  {
    // The inner block ends the use of the table before start() opens the same database.
    auto table = configdb::OpenTable(ConfigDatabase(), configdb::kScheduleTable);
    // Deletes from the front until the count reaches zero, so a table that is already empty is
    // left as it is.
    while (table.recordset.RecordCount() > 0) {
      table.recordset.MoveFirst();
      table.recordset.Delete();
    }
    table.Close();
  }
  start();
  EXPECT_EQ(text("ftStatusBar"), "");
  // With no row the path stays blank. A row whose path field is empty shows "NULL" instead, as the
  // schedule page test expects.
  EXPECT_EQ(text("txtDirectivePath"), "");
}

// A one-time schedule that the executive has run locks nothing any more.
class OneShotUnlocksClient : public MainWindow {};

TEST_F(OneShotUnlocksClient, ACompletedOneShotLeavesTheClientUnlocked) {
  const std::string key = std::to_string(kDirective) + ":1";
  editTransferRow([](db::Recordset& rs) { rs.Fields("DirectiveIDReference") = kDirective; });
  addSchedule(key, [](db::Recordset& rs) {
    fullSchedule(rs, true);
    // Must follow fullSchedule, which has just written a days-of-week repeat; this makes the row a
    // one-time schedule.
    rs.Fields("RepeatIntervalType") = std::int32_t{1};
  });
  // Changes the completed flag alone. The row stays active in both passes, so a difference in the
  // lock can come from nothing but this flag.
  const auto markRun = [&](bool complete) {
    auto table = configdb::OpenTable(ConfigDatabase(), configdb::kScheduleTable);
    ASSERT_TRUE(configdb::SeekSchedule(table.recordset, key));
    table.recordset.Edit();
    table.recordset.Fields("OneShotComplete") = complete;
    table.recordset.Update();
    table.Close();
  };
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "after its run" : "before its run");
    markRun(complete);
    start();
    // Before its run the one-time schedule locks the window like any active one: page 1 in front,
    // the other pages, buttons and menus off. Once it is complete the start opens page 0 with
    // everything enabled.
    const bool locked = !complete;
    EXPECT_EQ(tabs()->currentIndex(), locked ? 1 : 0);
    for (int tab : {0, 2, 3}) EXPECT_EQ(tabs()->isTabEnabled(tab), !locked) << tab;
    for (const char* control : {"cmdMediaStatus", "cmdCatalog", "cmdBrowseFile4"})
      EXPECT_EQ(Named<QWidget>(&w(), control)->isEnabled(), !locked) << control;
    for (const char* menu : {"mnuviewer", "mnuOpt", "mnuView", "mnuCommands"})
      EXPECT_EQ(Named<QMenu>(&w(), menu)->menuAction()->isEnabled(), !locked) << menu;
    w().close();
  }
  EXPECT_THAT(boxTitles(), ElementsAre());
}

TEST_F(MainWindow, TheSchedulePageShowsTheRowAsItsControlsTakeIt) {
  struct Expect {
    const char* path;
    const char* every;
    const char* units;
    const char* time[3];
    const char* date[3];
    const char* active;
    // One entry per check box, 1 for checked. The boxes do not use the record's numbering:
    // fullSchedule sets weekday flags 0 and 1, and boxes 6 and 0 are expected to be checked.
    std::vector<int> days, weeks;
    const char* weekday;
    const char* repeat;  // the selected repeat option, "" for none
    std::string status;  // the status line after the load
  };
  struct Case {
    const char* name;
    std::function<void(db::Recordset&)> fill;
    Expect expect;
  };
  // An empty row still loads without an error: the path reads "NULL", numbers read 0, the unit is
  // HOUR and the day is Sunday, with no repeat option chosen. In the third case a stored -1 gives
  // "PM" just as 1 does.
  const Case cases[] = {
      {"every field empty", {}, {"NULL", "0", "HOUR", {"0", "0", "AM"}, {"0", "0", "0"}, "optTransActDisable", {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, "Sunday", "", ""}},
      {"a full row",
       [](db::Recordset& rs) { fullSchedule(rs, false); },
       {"/srv/directives/NIGHTLY.DIR", "30", "MINUTE", {"7", "45", "PM"}, {"4", "7", "2005"}, "optTransActDisable",
        {1, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, "Wednesday", "optdayofWeek", ""}},
      {"AM/PM -1",
       [](db::Recordset& rs) { rs.Fields("StartTimeAMPM") = std::int32_t{-1}; },
       {"NULL", "0", "HOUR", {"0", "0", "PM"}, {"0", "0", "0"}, "optTransActDisable", {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, "Sunday", "", ""}},
      {"units 2",
       [](db::Recordset& rs) {
         // Unit code 2 selects nothing and puts error 380 in the status line, yet hour 9 is still
         // shown, so one bad field does not blank the others. Repeat code 6 leaves the five
         // options off.
         rs.Fields("EveryTimeUnits") = std::int32_t{2};
         rs.Fields("StartTimeHour") = std::int32_t{9};
         rs.Fields("RepeatIntervalType") = std::int32_t{6};
       },
       {"NULL", "0", "", {"9", "0", "AM"}, {"0", "0", "0"}, "optTransActDisable", {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, "Sunday", "",
        "Invalid property value  Error Number=380"}},
  };
  editTransferRow([](db::Recordset& rs) { rs.Fields("DirectiveIDReference") = kDirective; });
  const std::string key = std::to_string(kDirective) + ":1";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto table = configdb::OpenTable(ConfigDatabase(), configdb::kScheduleTable);
      // The cases reuse one key, so the row of the previous case has to go first; otherwise the
      // start could find that one.
      while (table.recordset.RecordCount() > 0) {
        table.recordset.MoveFirst();
        table.recordset.Delete();
      }
      table.Close();
    }
    addSchedule(key, c.fill);
    start();
    const auto& e = c.expect;
    EXPECT_EQ(text("txtDirectivePath"), e.path);
    EXPECT_EQ(text("txtEveryHour"), e.every);
    EXPECT_EQ(Named<QComboBox>(&w(), "cmbotimeselector")->currentText().toStdString(), e.units);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Indexed<QLineEdit>(&w(), "txtTime", i)->text().toStdString(), e.time[i]) << i;
      EXPECT_EQ(Indexed<QLineEdit>(&w(), "txtDate", i)->text().toStdString(), e.date[i]) << i;
    }
    EXPECT_TRUE(Named<QRadioButton>(&w(), e.active)->isChecked());
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(Indexed<QCheckBox>(&w(), "chkDayofWeek", i)->checkState() == Qt::Checked, e.days[i] == 1) << i;
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(Indexed<QCheckBox>(&w(), "chkWeekofMonth", i)->checkState() == Qt::Checked, e.weeks[i] == 1) << i;
    EXPECT_EQ(Named<QComboBox>(&w(), "ComboDayofWeek")->currentText().toStdString(), e.weekday);
    // The comparison is by text, not by pointer. An empty `repeat` equals none of the names, which
    // requires all five options to be off.
    for (const char* option : {"optOnce", "optEvery", "optdayofWeek", "optWeekofMonth", "optDay"})
      EXPECT_EQ(Named<QRadioButton>(&w(), option)->isChecked(), option == std::string(e.repeat)) << option;
    EXPECT_EQ(text("ftStatusBar"), e.status);
    // Display only: the groups are disabled, the path box is not.
    for (const char* control : {"Frame5", "Frame6", "Frame7", "optTransActEnable", "cmbotimeselector", "ComboDayofWeek"})
      EXPECT_FALSE(Named<QWidget>(&w(), control)->isEnabled()) << control;
    EXPECT_FALSE(Indexed<QCheckBox>(&w(), "chkDayofWeek", 3)->isEnabled());
    EXPECT_TRUE(Named<QWidget>(&w(), "txtDirectivePath")->isEnabled());
    // Asks whether the frame was hidden explicitly. Page 0 is in front here, so isVisible would be
    // false for a frame on another page even when nothing hid it.
    EXPECT_FALSE(Named<QWidget>(&w(), "Frame8")->isHidden());
    w().close();
  }
  EXPECT_THAT(boxTitles(), ElementsAre());
}

TEST_F(MainWindow, BadInputIsReportedAndTheWindowStillOpens) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    // The list is compared whole, so an extra, missing or reordered box fails the case.
    std::vector<std::string> boxes;  // "title|text" of each box, in order
  };
  const std::string mainError = "Error from Pemblow Main|";
  // The cases run in order on one install: the second moves the database away, and the third moves
  // it back before deleting the schedule table. The close after the first case writes the settings
  // anew, so its bad values do not add boxes to the later ones.
  const Case cases[] = {
      {"stored values a control cannot take",
       [] {
         // The 7 is a number but no check box state, which gives "Invalid property value". The
         // words "high" and "perhaps" cannot be converted at all and give "Type mismatch". The
         // boxes come in the order the window reads the settings, with the 7 between the two
         // words.
         settings::writeUserSetting(kProgramName, "OverWrite", "Value", "7");
         settings::writeUserSetting(kProgramName, "FileTMain", "Top", "high");
         settings::writeUserSetting(kProgramName, "DefaultView", "View", "perhaps");
       },
       {mainError + "Type mismatch", mainError + "Invalid property value", mainError + "Type mismatch"}},
      {"no configuration database",
       [] { fs::rename(ConfigDatabase(), ConfigDatabase() + ".away"); },
       {"Pemblow|Error Opening DataBase=Could not find file '" + ConfigDatabase() + "'.",
        "Pemblow|Error Opening DataBase=The object is not set.",
        "File Transfer with Invalid Database|Error Finding Record=The object is not set.",
        mainError + "The object is not set.",  // the start-up's schedule check
        mainError + "The object is not set."}},  // the load's schedule page
      {"no schedule table",
       [] {
         fs::rename(ConfigDatabase() + ".away", ConfigDatabase());
         auto table = configdb::OpenTable(ConfigDatabase(), configdb::kConfigurationTable);
         table.database.TableDefs().Delete(configdb::kScheduleTable);
         table.Close();
       },
       {mainError + "The database engine could not find the object 'FileTransferSchedule'. Make sure the object "
                    "exists and that you spell its name and the path name correctly.",
        mainError + "The database engine could not find the object 'FileTransferSchedule'. Make sure the object "
                    "exists and that you spell its name and the path name correctly."}},
  };
  // Built before any case spoils the install, so the emulation's number is not asked for while the
  // database is away.
  const std::string commandLine = std::to_string(FileTransferEmulator()) + ":FILE TRANSFER";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    // The list of boxes grows over the whole test; the count taken here separates the boxes of
    // this start from earlier ones.
    const std::size_t before = ui.messageBoxes().size();
    start(commandLine);
    std::vector<std::string> boxes;
    for (std::size_t i = before; i < ui.messageBoxes().size(); ++i)
      boxes.push_back(ui.messageBoxes()[i].title + "|" + ui.messageBoxes()[i].text);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_TRUE(w().isVisible());
    EXPECT_TRUE(client->state.MainWindowHooked());
    EXPECT_EQ(tabs()->currentIndex(), 0);
    w().close();
  }
}

TEST_F(MainWindow, TheFirstStartHasNoSettingsAndTheCloseWritesThem) {
  start();
  for (const char* combo : {"cbVolume", "cbFileName", "cbNTFile", "cbNTPath", "cbNTFile1", "cbNTPath1", "manDirectivePath"}) {
    EXPECT_EQ(Named<QComboBox>(&w(), combo)->count(), 0) << combo;
    EXPECT_EQ(text(combo), "") << combo;
  }
  for (const char* box : {"chkOverWrite", "chkStripRecordType", "chkStripCntrlChar", "chkLinkLoad", "ChkTimeStamp",
                          "chkOverWrite1", "chkTimeStamp1"})
    EXPECT_EQ(Named<QCheckBox>(&w(), box)->checkState(), Qt::Unchecked) << box;
  EXPECT_TRUE(w().Checked("mnuTooltips"));
  EXPECT_FALSE(w().Checked("mnuZepExplorer"));
  EXPECT_FALSE(w().Checked("mnuZepFTView"));
  EXPECT_FALSE(Named<QWidget>(&w(), "cmdAbort")->isEnabled());
  const ui::Placement at = ui::placementOf(w());
  // With no saved position the window goes to 10 twips from both edges. That is less than a pixel
  // at 15 twips each, so the expectation uses the same conversion as the window.
  EXPECT_EQ(w().frameGeometry().topLeft(), QPoint(values::pixelsFromTwips(10), values::pixelsFromTwips(10)));
  // A window is a whole number of pixels high, so the 9435 twips are taken to pixels and back
  // before comparing.
  EXPECT_EQ(at.height, values::twipsFromPixels(values::pixelsFromTwips(9435)));

  // The operator's choices, then the close.
  Named<QCheckBox>(&w(), "chkTimeStamp1")->setCheckState(Qt::Checked);
  // The time stamp boxes of the two pages mirror each other: checking one checks the other.
  EXPECT_EQ(Named<QCheckBox>(&w(), "ChkTimeStamp")->checkState(), Qt::Checked);
  Named<QCheckBox>(&w(), "chkLinkLoad")->setCheckState(Qt::PartiallyChecked);
  w().SetChecked("mnuZepExplorer", true);
  w().move(40, 30);
  Named<QComboBox>(&w(), "cbVolume")->addItems({"D00001", "V00002"});
  w().close();
  // The close also closes the configuration recordset, so even counting its rows throws from then
  // on.
  EXPECT_THROW(client->state.ConfigRecordset.RecordCount(), std::exception);
  EXPECT_FALSE(client->state.MainWindowHooked());
  EXPECT_EQ(client->state.EmulatorDirectiveID, 0);
  EXPECT_FALSE(client->state.ServerEvents.started());
  EXPECT_EQ(settings::readUserSetting(kProgramName, "DefaultView", "View"), "True");
  // Positions are saved in twips: the window was moved to y 30 and x 40, and at 15 twips a pixel
  // that is 450 and 600.
  EXPECT_EQ(settings::readUserSetting(kProgramName, "FileTMain", "Top"), "450");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "FileTMain", "Left"), "600");
  // Stored states are 0 unchecked, 1 checked and 2 greyed. Qt's enum has the last two the other
  // way round, with PartiallyChecked 1 and Checked 2, so casting the enum straight into the
  // setting would swap them.
  EXPECT_EQ(settings::readUserSetting(kProgramName, "TimeStamp", "Value"), "1");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "LinkLoad", "Value"), "2");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "OverWrite", "Value"), "0");

  // The next start restores them.
  start();
  // This start reads what the close above stored, so the pair checks that saving and restoring
  // agree, including the greyed state.
  EXPECT_EQ(w().frameGeometry().topLeft(), QPoint(40, 30));
  EXPECT_TRUE(w().Checked("mnuZepExplorer"));
  EXPECT_EQ(Named<QCheckBox>(&w(), "chkTimeStamp1")->checkState(), Qt::Checked);
  EXPECT_EQ(Named<QCheckBox>(&w(), "chkLinkLoad")->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(Named<QComboBox>(&w(), "cbVolume")->count(), 2);
  EXPECT_THAT(boxTitles(), ElementsAre());
}

TEST_F(MainWindow, RecentListsKeepTheirFirstTwentyEntriesAndComeBackInStoredOrder) {
  struct Case {
    int entries;
    int kept;
  };
  // The order matters: 3 entries after 20, then none after 3, show that a close replaces the
  // stored list and leaves no older entries behind it. 25 and 20 lie on either side of the limit.
  for (const Case c : {Case{25, 20}, Case{3, 3}, Case{0, 0}, Case{20, 20}}) {
    SCOPED_TRACE(c.entries);
    start();
    for (const char* combo : {"cbFileName", "cbNTPath"}) {
      auto* box = Named<QComboBox>(&w(), combo);
      // The start has refilled the box from the previous case, so it is emptied before this case's
      // entries go in.
      box->clear();
      for (int i = 0; i < c.entries; ++i) box->addItem(QStringLiteral("%1%2").arg(QLatin1String(combo)).arg(i));
    }
    w().close();
    for (const char* combo : {"cbFileName", "cbNTPath"}) {
      const auto stored = settings::listUserSettings(kProgramName, combo);
      // ASSERT and not EXPECT, because the loop below indexes `stored` up to `kept`.
      ASSERT_EQ(stored.size(), static_cast<std::size_t>(c.kept)) << combo;
      for (int i = 0; i < c.kept; ++i) {
        EXPECT_EQ(stored[i].first, "ItemIndex" + std::to_string(i));
        EXPECT_EQ(stored[i].second, combo + std::to_string(i));
      }
    }
    start();
    auto* names = Named<QComboBox>(&w(), "cbFileName");
    ASSERT_EQ(names->count(), c.kept);
    for (int i = 0; i < c.kept; ++i) EXPECT_EQ(names->itemText(i).toStdString(), "cbFileName" + std::to_string(i));
    // Only the folder box shows its newest entry.
    EXPECT_EQ(text("cbFileName"), "");
    EXPECT_EQ(text("cbNTPath"), c.kept ? "cbNTPath0" : "");
    w().close();
  }
}

TEST_F(MainWindow, TheCloseAbortsAServerThatStillAnswersAndLeavesAGoneOneAlone) {
  for (const int gone : {0, 462}) {
    SCOPED_TRACE(gone);
    start();
    // With `gone` set, the fake server fails its status call with that number; with 0 the hook is
    // cleared again and the call succeeds. The hook must be in place before the request below,
    // which brings the server object into being.
    objects.prepare = [gone](RecordingObject& o) { o.failures["GetServerStatus"] = gone; };
    if (!gone) objects.prepare = {};
    ASSERT_TRUE(client->state.BeginServerRequest(kReceiveRequest, kReceiveRequest, true));
    // Fetched before the close, so the calls it recorded can still be read after the client has
    // let go of the server.
    auto server = objects.last();
    w().close();
    EXPECT_TRUE(server->called("GetServerStatus"));
    // The close asks for the status first and sends the abort only if that succeeds. After an
    // abort the client's reference is empty; with a server that failed the status call it stays
    // set.
    EXPECT_EQ(server->called("AbortServerApp"), !gone);
    EXPECT_EQ(client->state.TransferServerApp == nullptr, !gone);
  }
}

TEST(ClientSettings, ASavedPositionOffTheScreenPutsTheWindowAtTen) {
  struct Case {
    double saved, screen, placed;
  };
  // Both ends of the screen count as on it: 0 and 15360 are kept, while -300 and 20000 fall back
  // to 10. The fallback is a fixed 10, not the nearest edge.
  for (const Case c : {Case{20000, 15360, 10}, Case{-300, 15360, 10}, Case{15360, 15360, 15360}, Case{0, 15360, 0},
                       Case{4500, 15360, 4500}})
    EXPECT_EQ(RestoredCoordinate(c.saved, c.screen), c.placed) << c.saved;
}

TEST(ClientSettings, TheListUpdateSweepsEmptiesAndDuplicatesAndPutsTheTextFirst) {
  struct Case {
    std::vector<std::string> entries;
    std::string text;
    bool keepLastEmpty;
    std::vector<std::string> after;
  };
  // In the first case "a.mem" leaves its old place and returns in front as "A.MEM", so the text is
  // upper-cased. In the second, three empty entries shrink to the last one, which goes too when
  // `keepLastEmpty` is false. An empty text adds nothing in front.
  const Case cases[] = {
      {{"B.MEM", "a.mem", "C.MEM"}, "a.mem", true, {"A.MEM", "B.MEM", "C.MEM"}},
      {{"", "X", "", ""}, "y", true, {"Y", "X", ""}},
      {{"", "X", "", ""}, "y", false, {"Y", "X"}},
      {{"X"}, "", true, {"X"}},
  };
  for (const auto& c : cases) {
    // Works on copies because the call changes the list in place and the case is still needed for
    // the comparison.
    auto entries = c.entries;
    std::string text = c.text;
    UpdateRecentList(entries, text, c.keepLastEmpty);
    EXPECT_EQ(entries, c.after) << c.text;
  }
}

TEST_F(MainWindow, TheInstallFolderEndsInASlashAndComesFromTheProgramWithoutTheSetting) {
  using namespace settings;
  // Writes the install folder setting, or removes just the value when `path` is null. Creating the
  // key first lets it work after the key itself has been deleted, which the last call of this test
  // relies on.
  const auto setPath = [](const char* path) {
    Key k;
    ASSERT_EQ(Key::create(HKLM, install::kInstallPathKey, KEY_ALL_ACCESS, k), kSuccess);
    if (path)
      ASSERT_EQ(k.setString(install::kInstallPathValue, path), kSuccess);
    else
      k.deleteValue(install::kInstallPathValue);
  };
  // Without a closing slash one is added; the next call shows that an existing one is not doubled.
  setPath("/srv/vor");
  EXPECT_EQ(ClientState::GetInstallPath("/opt/vor/Bin"), "/srv/vor/");
  setPath("/srv/vor/");
  EXPECT_EQ(ClientState::GetInstallPath("/opt/vor/Bin"), "/srv/vor/");
  // Without the value the folder is derived from the program's own: "/opt/vor/Bin" loses its last
  // part and becomes "/opt/vor/".
  setPath(nullptr);
  EXPECT_EQ(ClientState::GetInstallPath("/opt/vor/Bin"), "/opt/vor/");
  // Now the whole key goes, by way of its parent. A missing key has to give the same result as a
  // missing value.
  Key root;
  ASSERT_EQ(Key::open(HKLM, "SOFTWARE\\BRAKMOOR\\Vor", KEY_ALL_ACCESS, root), kSuccess);
  ASSERT_EQ(root.deleteSubKey("INSTALLPATH"), kSuccess);
  EXPECT_EQ(ClientState::GetInstallPath("/opt/vor/Bin"), "/opt/vor/");
  // Points the setting back to the test install, recreating the key deleted above.
  setPath(Install().c_str());
}

// The tab control keeps its size; each tab is as wide as its caption, shown
// whole on two lines, and all four fit the control.
class TabCaptions : public MainWindow {};

TEST_F(TabCaptions, TheTabsShowTheirWholeCaptions) {
  start();
  w().show();
  // Lets the pending show and layout events run, so the rectangles measured below are final.
  QApplication::processEvents();
  QTabWidget* control = tabs();
  EXPECT_EQ(control->geometry(), QRect(values::pixelsFromTwips(127), values::pixelsFromTwips(510),
                                       values::pixelsFromTwips(8340), values::pixelsFromTwips(6300)));
  // The control must carry the caption tab bar: ShownText exists on that class, so the test stops
  // here if a plain bar is in place.
  auto* bar = dynamic_cast<CaptionTabBar*>(control->tabBar());
  ASSERT_NE(bar, nullptr);
  // The odd blanks belong to the captions. tabText keeps them, while the shown lines are compared
  // with simplified(), which trims the ends and turns runs of blanks into one.
  const char* captions[] = {"File Transfer Options", "Automated Directive", "Manual Directive ", "     Read       Memory"};
  ASSERT_EQ(bar->count(), 4);
  const QFontMetrics metrics = bar->fontMetrics();
  int right = 0;
  for (int i = 0; i < bar->count(); ++i) {
    SCOPED_TRACE(captions[i]);
    EXPECT_EQ(bar->tabText(i).toStdString(), captions[i]);
    EXPECT_EQ(bar->elideMode(), Qt::ElideNone);
    const QStringList lines = bar->ShownText(i).split(QLatin1Char('\n'));
    // Every word of the caption is shown, in its order.
    EXPECT_EQ(lines.join(QLatin1Char(' ')), bar->tabText(i).simplified());
    const QRect tab = bar->tabRect(i);
    // An icon takes its own width plus a gap of 4 pixels from the room for the text.
    const int picture = bar->tabIcon(i).isNull() ? 0 : bar->iconSize().width() + 4;
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line) + picture, tab.width()) << line.toStdString();
    EXPECT_LE(static_cast<int>(lines.size()) * metrics.lineSpacing(), tab.height());
    EXPECT_GE(tab.left(), right);
    // QRect::right() is the last column inside the rectangle, so one more is the first free
    // column. The next tab may start there but not before, which rules out overlap.
    right = tab.right() + 1;
    EXPECT_TRUE(bar->rect().contains(tab));
  }
  EXPECT_LE(bar->geometry().right(), control->width() - 1);

  const QImage shot = w().grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "pemblow_tabs.png"));
  // The bar's geometry is relative to the tab control, so it is mapped to the window, whose
  // picture is examined.
  const QRect row(control->mapTo(&w(), bar->geometry().topLeft()), bar->size());
  // More than two colours in the tab row show that something was drawn there beyond a flat
  // background. The row is first clipped to the picture.
  EXPECT_GT(testsupport::distinctColours(shot, row.intersected(shot.rect()), 2), 2);
}

}  // namespace
}  // namespace vor::pemblow::test
