// The configurator's device, schedule, class and menu commands, offscreen,
// over an install made by the setup script with the demo configuration, on
// a bus of the test's own, with the device editor and a stand-in key editor.
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <fmt/format.h>

#include "configurator/common/config_schema.h"
#include "configurator/common/schedule_record.h"
#include "configurator/malvor/device_commands.h"
#include "configurator/malvor/frm_calendar.h"
#include "configurator/malvor/frm_database_selection.h"
#include "configurator/malvor/frm_edit_reg.h"
#include "configurator/malvor/frm_security.h"
#include "configurator/malvor/frm_ft_scheduler.h"
#include "configurator/malvor/frm_lyr2_forms.h"
#include "configurator/malvor/lyr2_tables.h"
#include "configurator/malvor/malvor_classes.h"
#include "configurator/malvor/tests/malvor_test_support.h"
#include "executive_services/common/ring_log.h"
#include "platform/bus/class_table.h"
#include "platform/bus/object.h"
#include "platform/bus/server.h"
#include "platform/clock/clock.h"
#include "platform/launch/launch.h"
#include "platform/settings/user_settings.h"
#include "platform/values/convert.h"
#include "platform/values/format.h"
#include "configurator/malvor/frm_add_edit.h"
#include "platform/ui/item_choice.h"
#include "platform/windows/windows.h"
#include "testing/support/app_support.h"
#include "testing/support/file_size_limit.h"
#include "testing/support/list_cases.h"
#include "testing/support/run_program.h"

namespace vor::malvor {
namespace {

namespace fs = std::filesystem;
using namespace test;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Install() ends with a slash, so paths are made by appending to it.
std::string sharedDatabase() { return Install() + "Bin/MalvorDB.mdb"; }

QAction* action(QWidget* window, const char* name) { return Named<QAction>(window, name); }

frmAddEdit& editorOf(Shell& shell) {
  // The cast gives null both when there is no editor and when it is of another class. The throw
  // ends the test there instead of handing out a reference to nothing.
  auto* editor = dynamic_cast<frmAddEdit*>(shell.m.AddEdit());
  if (!editor) throw std::runtime_error("the device editor is not linked in");
  return *editor;
}

// Runs `script` on the device editor as soon as it is shown modally.
void WhileEditorShown(std::function<void(frmAddEdit&)> script) {
  // The script has to be set before the click that opens the editor, since that click does not
  // return until the dialog closes. For the same reason the script must close the editor itself.
  // It is copied because it runs after this function has returned.
  WhenModal("frmAddEdit", [script](QDialog* d) { script(*dynamic_cast<frmAddEdit*>(d)); });
}

void click(QWidget* window, const char* name) { Named<QPushButton>(window, name)->click(); }

// Column 1 holds the title and column 4 the emulator ID. A missing title is recorded with
// ADD_FAILURE, because the ASSERT macros cannot be used in a function that returns a value.
QTreeWidgetItem* rowTitled(frmMalvordata& w, const std::string& title) {
  auto* list = Named<QTreeWidget>(&w, "ListView1");
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(1).toStdString() == title) return list->topLevelItem(i);
  ADD_FAILURE() << "no device titled " << title;
  return nullptr;
}

// The engineer clicks the row of the device titled `title` where the list
// shows it; its emulator ID.
std::int32_t clickRow(frmMalvordata& w, const std::string& title) {
  QTreeWidgetItem* row = rowTitled(w, title);
  auto* list = Named<QTreeWidget>(&w, "ListView1");
  // The row is scrolled into sight first, since a click lands on a point of the viewport and a row
  // outside it has none. The click goes to the viewport, which is where an item view receives its
  // mouse events.
  list->scrollToItem(row);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, testsupport::list_cases::shownPoint(list, row));
  EXPECT_EQ(ui::highlightedItem(list), row) << "the click did not highlight " << title;
  return row->text(4).toInt();
}

// The shell loaded, its window shown tall enough for every row.
frmMalvordata& shownShell(Shell& shell) {
  shell.Load();
  frmMalvordata& w = *shell.window;
  w.resize(1000, 760);
  w.show();
  // The tests that follow click at points on the screen, and those are only settled once the
  // window has been laid out and exposed.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&w)) << "the configurator's window was never shown";
  return w;
}

// Clicks Edit: the emulator ID whose editor came up (its caption ends in
// it), "" when none came up. The editor is left with Cancel.
std::string editedByEdit(frmMalvordata& w) {
  std::string id;
  QTimer answer;
  // The click on Edit below blocks while the editor is open, so a timer looks for the editor from
  // inside the dialog's event loop. The timer is local: when no editor comes up it ends with this
  // function and nothing is left waiting for a later dialog.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* editor = dynamic_cast<frmAddEdit*>(QApplication::activeModalWidget());
    if (!editor) return;
    // Stopped before Cancel, so that it does not fire again while the editor closes.
    answer.stop();
    const std::string caption = editor->Caption();
    // The ID is what follows the last colon, "7" from a caption ending in "Device:7". Without a
    // colon rfind gives npos, and npos + 1 is 0, so the whole caption comes back and the
    // comparison fails visibly.
    id = caption.substr(caption.rfind(':') + 1);
    click(editor, "cmdCancel");
  });
  answer.start(5);
  click(&w, "cmdEdit");
  return id;
}

// Sends one event to the middle of the widget and returns when it has been handled. On a release
// the set of buttons still held is empty, as Qt reports it for a real mouse. A press alone is
// needed for Confirm Delete, which acts before any release.
void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent e(type, at, w->mapToGlobal(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
// A press and release with the left button: what a mouse click is.
void mouseClick(QWidget* w) {
  mouse(w, QEvent::MouseButtonPress, Qt::LeftButton);
  mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton);
}

// Delivers the loss of focus directly, so the box's handler runs without the box ever having held
// the keyboard focus. Setting the text alone does not run the rules tied to leaving the box.
void leave(QWidget* box) {
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(box, &out);
}

// The cast is not checked: the name must be that of an UpDown.
UpDown* upDown(QWidget* window, const char* name) { return static_cast<UpDown*>(Named<QWidget>(window, name)); }

// The schedule keys of the shared database.
std::vector<std::string> scheduleKeys() { return ColumnOf(sharedDatabase(), "AssociatedIDDirective", "FileTransferSchedule"); }

// One value of the shared database, through the sqlite3 shell.
std::string sqlite(const std::string& query) {
  // The query runs in a separate program, so it sees what has reached the database file and not
  // what this process holds in memory. Columns come back joined by "|", and the newline at the end
  // is cut off below.
  auto run = testsupport::runProgram("sqlite3", {sharedDatabase(), query});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  while (!run.out.empty() && (run.out.back() == '\n' || run.out.back() == '\r')) run.out.pop_back();
  return run.out;
}

// Gives the device `emulatorId` the directive number `reference` and adds
// schedule rows with `keys`.
void giveSchedules(std::int32_t emulatorId, std::int32_t reference, const std::vector<std::string>& keys) {
  auto t = configdb::OpenTable(sharedDatabase(), configdb::kConfigurationTable);
  // The index must be chosen before the seek, and the ID must exist, because Edit acts on the row
  // the seek found.
  t.recordset.Index("PrimaryKey");
  t.recordset.Seek("=", emulatorId);
  t.recordset.Edit();
  t.recordset.Fields("DirectiveIDReference") = reference;
  t.recordset.Update();
  auto schedules = t.database.OpenRecordset(configdb::kScheduleTable, db::RecordsetType::Table);
  // The rows carry only their key; the tests that use them look at which keys remain.
  for (const auto& key : keys) {
    schedules.AddNew();
    schedules.Fields("AssociatedIDDirective") = key;
    schedules.Update();
  }
  schedules.Close();
  t.Close();
}

std::string readFile(const std::string& path) {
  // Binary mode keeps the bytes as they are, which matters for comparing the ring log whole. A
  // file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MalvorDevices : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    OfferFileParsingControl();
    UseDeviceEditorWindows();
  }
  // The factory is shared by the whole process, so it is emptied after each test. An empty factory
  // means that there is no device editor, as WithoutADeviceEditorAddAndEditSaySo uses it.
  void TearDown() override { SetDeviceEditorFactory({}); }
};

// ---- the transfer schedule editor --------------------------------------------------------

TEST_F(MalvorDevices, AdvancedScheduleIsStoredOnOkOnly) {
  Shell shell;
  shell.Load();
  frmMalvordata& w = *shell.window;
  const std::int32_t id = clickRow(w, "File Transfer 1");
  // Two dialogs nest here: Edit opens the device editor, whose Advanced button opens the schedule
  // editor. Both scripts are set before Edit is clicked. The inner one closes the schedule editor,
  // and only then does this script go on to its own Cancel.
  WhileEditorShown([](frmAddEdit& e) {
    click(&e, "cmdAdvanced");
    click(&e, "cmdCancel");
  });

  // Cancel, on an empty table: nothing is written.
  ASSERT_TRUE(scheduleKeys().empty());
  WhenModal("frmFTScheduler", [](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Kestra Vor File Transfer Scheduler"));
    // With no directive file chosen the path box shows the word NULL, not an empty text.
    EXPECT_EQ(Named<QLineEdit>(d, "txtDirectivePath")->text(), QStringLiteral("NULL"));
    Named<QPushButton>(d, "cmdCancel")->click();
  });
  Named<QPushButton>(&w, "cmdEdit")->click();
  // The table was empty before, so a single row would show that Cancel had written something.
  EXPECT_TRUE(scheduleKeys().empty());
  EXPECT_FALSE(shell.m.SchedulerLoaded());

  // "Every" 30 "MINUTE" from 14:05, enabled, OK; the device editor's OK
  // then stores the device's directive number.
  WhileEditorShown([](frmAddEdit& e) {
    click(&e, "cmdAdvanced");
    EXPECT_FALSE(e.AdvancedEnabled());  // the schedule editor's OK disabled it
    click(&e, "cmdOK");
  });
  WhenModal("frmFTScheduler", [&](QDialog* d) {
    Named<QRadioButton>(d, "optEvery")->click();
    Named<QLineEdit>(d, "txtEveryHour")->setText(QStringLiteral("30"));
    // Index 1 is the minutes, and it is also the 1 found in EveryTimeUnits in the stored row
    // below. Index 0 is the hours, with their lower limit of 24.
    Named<QComboBox>(d, "cmbotimeselector")->setCurrentIndex(1);
    auto* hour = Named<QLineEdit>(d, "txtHour");
    hour->setText(QStringLiteral("14"));
    // The half of the day is worked out when the hour box is left, so 14 turns AM/PM to PM only
    // after this.
    leave(hour);
    Named<QLineEdit>(d, "txtMinute")->setText(QStringLiteral("05"));
    Named<QRadioButton>(d, "optTransActEnable")->click();
    EXPECT_EQ(Named<QLineEdit>(d, "txtAMPM")->text(), QStringLiteral("PM"));

    // The filled editor: the weekday frames of the other kinds are greyed.
    const QImage shot = Screenshot(d, "malvor_schedule");
    EXPECT_EQ(shot.size(), d->size());
    // Finds the darkest pixel in the rectangle spanning two widgets, with grey running from 0 for
    // black to 255 for white. Enabled captions are drawn darker than greyed ones, so the lowest
    // value tells the two apart without reading any text.
    auto darkest = [&](QWidget* from, QWidget* to) {
      const QRect area = QRect(from->mapTo(d, QPoint(0, 0)), from->size()).united(QRect(to->mapTo(d, QPoint(0, 0)), to->size()));
      int least = 255;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) least = std::min(least, qGray(shot.pixel(x, y)));
      return least;
    };
    // The enabled row sets the scale, so the check does not depend on the colours of one
    // particular style. A greyed frame must be lighter by more than 40 of 255 steps.
    const int everyRow = darkest(Named<QWidget>(d, "optEvery"), Named<QWidget>(d, "cmbotimeselector"));
    for (const char* frame : {"DofWFrame", "WofMFrame"}) {
      auto* f = Named<QWidget>(d, frame);
      EXPECT_FALSE(f->isEnabled()) << frame;
      EXPECT_GT(darkest(f, f), everyRow + 40) << frame;
    }
    Named<QPushButton>(d, "cmdOK")->click();
  });
  Named<QPushButton>(&w, "cmdEdit")->click();

  const std::int32_t reference = shell.m.CurrentDirectiveID;
  EXPECT_GE(reference, configdb::kDirectiveIdBase);
  // The column is read in table order, so the device with ID n is expected at index n - 1. This
  // relies on the demo devices being numbered from 1 without a gap.
  EXPECT_EQ(ColumnOf(sharedDatabase(), "DirectiveIDReference")[static_cast<std::size_t>(id - 1)], std::to_string(reference));
  // The key is the directive number with the slot, and the first schedule of a device takes slot
  // 1.
  const std::string key = std::to_string(reference) + ":1";
  EXPECT_EQ(scheduleKeys(), std::vector<std::string>{key});
  EXPECT_FALSE(shell.m.SchedulerLoaded());  // the device editor's Apply unloaded it
  // As the shell sees the file ...
  EXPECT_EQ(sqlite("SELECT AssociatedIDDirective, RepeatIntervalType, EveryTimeAmout, EveryTimeUnits, StartTimeAMPM, "
                   "CAST(round(CurrentStartTime * 86400) AS INTEGER), TransferActivate, KestraNemid, FTPortNumber "
                   "FROM FileTransferSchedule"),
            key + "|2|30|1|1|" + std::to_string(14 * 3600 + 5 * 60 + 1) + "|-1|DEMO-NEM|50530");
  // ... and as the database layer reads it.
  auto t = configdb::OpenTable(sharedDatabase(), configdb::kScheduleTable, true);
  t.recordset.MoveFirst();
  EXPECT_EQ(values::toText(t.recordset.Fields("EveryTimeAmout").Value()), "30");
  // The amount of 30 is stored in CountHours as well, although the unit is minutes.
  EXPECT_EQ(values::toText(t.recordset.Fields("CountHours").Value()), "30");
  // The start time is stored one second past the minute typed. As the shell query above counts it,
  // 14:05:01 is 14 * 3600 + 5 * 60 + 1 = 50701 seconds, kept in the database as a fraction of a
  // day.
  EXPECT_EQ(values::formatPicture(t.recordset.Fields("CurrentStartTime").Value(), "hh:nn:ss"), "14:05:01");
  EXPECT_EQ(values::toLong(t.recordset.Fields("StartTimeHour").Value()), 14);
  EXPECT_EQ(values::toLong(t.recordset.Fields("StartTimeMinute").Value()), 5);
  t.Close();
}

TEST_F(MalvorDevices, ScheduleEditorRulesThroughItsControls) {
  Shell shell;
  shell.Load();
  // The directive number is set before the form is made. With a number in place the editor can be
  // used alone, without the device editor that normally leads to it.
  shell.m.CurrentDirectiveID = 424242;
  frmFTScheduler& s = shell.m.Scheduler();
  auto* hour = Named<QLineEdit>(&s, "txtHour");
  auto* ampm = Named<QLineEdit>(&s, "txtAMPM");
  auto* amount = Named<QLineEdit>(&s, "txtEveryHour");
  auto* units = Named<QComboBox>(&s, "cmbotimeselector");
  UpDown* half = upDown(&s, "AMPMStart");
  UpDown* every = upDown(&s, "HourMinUpDown");
  // Both halves are needed: the text alone would leave the AM/PM box as it was.
  auto typeHour = [&](const char* text) {
    hour->setText(QLatin1String(text));
    leave(hour);
  };
  // The steps share one form and run in order, each starting from what the last one left. With 15
  // and PM, choosing AM takes 12 off and shows " 3"; choosing PM adds it again and shows " 15". 12
  // reads the same in both halves, and 25 changes neither box.
  struct Step {
    const char* name;
    std::function<void()> act;
    const char* hour;
    const char* half;
  };
  const Step steps[] = {
      {"15 typed, the box left", [&] { typeHour("15"); }, "15", "PM"},
      {"AM chosen on its up-down", [&] { half->downButton()->click(); }, " 3", "AM"},
      {"PM chosen again", [&] { half->upButton()->click(); }, " 15", "PM"},
      {"12 typed", [&] { typeHour("12"); }, "12", "PM"},
      {"12 stays with AM", [&] { half->downButton()->click(); }, "12", "AM"},
      {"0 on the hour's up-down", [&] { upDown(&s, "HourStart")->setValue(0); }, "0", "AM"},
      {"an hour the up-down cannot hold stays as typed", [&] { typeHour("25"); }, "25", "AM"},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(hour->text().toStdString(), step.hour) << step.name;
    EXPECT_EQ(ampm->text().toStdString(), step.half) << step.name;
  }

  // What is typed, what the box shows afterwards and where the up-down stands. Zero, empty,
  // negative and unreadable amounts turn into 1 at once, without leaving the box. Too large a one
  // is not corrected: with hours, 30 stays in the box while the up-down stops at 24.
  struct Amount {
    int unit;
    const char* typed;
    const char* shown;
    int upDown;
  };
  const Amount amounts[] = {
      {0, "0", "1", 1},    {0, "", "1", 1},      {0, "abc", "1", 1}, {0, "24", "24", 24},
      {0, "30", "30", 24},  // beyond the hours: left for OK to refuse
      {1, "60", "60", 60},  {1, "-5", "1", 1},
  };
  for (const auto& a : amounts) {
    // The unit comes first, because it sets the upper limit that the typed amount meets.
    units->setCurrentIndex(a.unit);
    amount->setText(QLatin1String(a.typed));
    EXPECT_EQ(amount->text().toStdString(), a.shown) << a.typed;
    EXPECT_EQ(every->value(), a.upDown) << a.typed;
  }

  // Each repeat kind enables its own fields.
  struct Kind {
    const char* option;
    bool every, day, weekdays, weeks;
  };
  const Kind kinds[] = {
      {"optOnce", false, false, false, false},    {"optEvery", true, false, false, false},
      {"optdayofWeek", false, false, true, false}, {"optWeekofMonth", false, false, false, true},
      {"optDay", false, true, false, false},
  };
  // The options exclude one another, so each click must also switch off the fields of the kind
  // before it. That is why all five states are checked after every click.
  for (const auto& k : kinds) {
    Named<QRadioButton>(&s, k.option)->click();
    EXPECT_EQ(amount->isEnabled(), k.every) << k.option;
    EXPECT_EQ(units->isEnabled(), k.every) << k.option;
    EXPECT_EQ(Named<QLineEdit>(&s, "txtDayofMonth")->isEnabled(), k.day) << k.option;
    EXPECT_EQ(Named<QWidget>(&s, "DofWFrame")->isEnabled(), k.weekdays) << k.option;
    EXPECT_EQ(Named<QWidget>(&s, "WofMFrame")->isEnabled(), k.weeks) << k.option;
  }
  // The last option clicked in the loop was optDay, and the repeat kind must follow the click.
  EXPECT_EQ(s.RepeatIntervalType(), configdb::RepeatKind::DayOfMonth);

  // Read-only planning for another program: only the path, activation and OK.
  s.SetAllDisabled();
  for (const char* frame : {"SFrame", "RepeatFrame", "DofWFrame", "WofMFrame"})
    EXPECT_FALSE(Named<QWidget>(&s, frame)->isEnabled()) << frame;
  for (const char* control : {"txtDirectivePath", "cmdBrowse", "optTransActEnable", "cmdOK"})
    EXPECT_TRUE(Named<QWidget>(&s, control)->isEnabled()) << control;

  // The date picker writes month, day and year into the boxes.
  Named<QDateEdit>(&s, "DTPicker1")->setDate(QDate(2005, 4, 7));
  // The boxes take plain numbers without a leading zero, in the order month, day, year.
  EXPECT_EQ(Named<QLineEdit>(&s, "txtDate_0")->text(), QStringLiteral("4"));
  EXPECT_EQ(Named<QLineEdit>(&s, "txtDate_1")->text(), QStringLiteral("7"));
  EXPECT_EQ(Named<QLineEdit>(&s, "txtDate_2")->text(), QStringLiteral("2005"));
  shell.m.UnloadScheduler();
}

TEST_F(MalvorDevices, OkRefusesWhatTheUpDownsCannotHoldAndWritesNothing) {
  Shell shell;
  shell.Load();
  shell.m.CurrentDirectiveID = 424242;
  // This call returns with the window still open, unlike the modal way through the device editor,
  // so the test can press OK again and again on one form.
  ShowScheduleEditor(shell.m);
  frmFTScheduler& s = shell.m.Scheduler();
  struct Case {
    const char* box;
    const char* text;
    const char* field;
  };
  const Case cases[] = {
      {"txtHour", "24", "Start Time hour"},
      {"txtMinute", "6O", "Start Time minute"},
      {"txtEveryHour", "25", "Every (amount of hours)"},
      {"txtDayofMonth", "32", "Day of every Month"},
      {"txtDate_1", "", "On Date day"},
  };
  for (const auto& c : cases) {
    auto* box = Named<QLineEdit>(&s, c.box);
    // The old text is put back after each case. Only one box is wrong at a time, and the last OK
    // of the test finds nothing left to refuse.
    const QString kept = box->text();
    box->setText(QLatin1String(c.text));
    const std::size_t before = ui.messageBoxes().size();
    Named<QPushButton>(&s, "cmdOK")->click();
    // The list of boxes grows through the whole test, so the size before the click shows that this
    // OK added exactly one. ASSERT keeps back() below from reading the box of an earlier case.
    ASSERT_EQ(ui.messageBoxes().size(), before + 1) << c.box;
    EXPECT_THAT(ui.messageBoxes().back().text, HasSubstr(c.field));
    EXPECT_EQ(ui.messageBoxes().back().title, "Configurator Message File Transfer");
    EXPECT_TRUE(s.isVisible()) << c.box;
    EXPECT_TRUE(scheduleKeys().empty()) << c.box;
    box->setText(kept);
  }
  // A start date its month does not have that year is refused as the day,
  // the window stays open with the engineer's date in it.
  const char* const dateBoxes[] = {"txtDate_0", "txtDate_1", "txtDate_2"};
  std::vector<QString> keptDate;
  for (const char* b : dateBoxes) keptDate.push_back(Named<QLineEdit>(&s, b)->text());
  for (const auto& date : {std::vector<const char*>{"2", "29", "2027"}, {"2", "30", "2028"}, {"4", "31", "2027"}}) {
    SCOPED_TRACE(fmt::format("{}/{}/{}", date[0], date[1], date[2]));
    // All three boxes are set for each date, since whether a day exists depends on the month and
    // the year: 29 is refused with February 2027, and 30 even in the leap year 2028.
    for (std::size_t i = 0; i < 3; ++i) Named<QLineEdit>(&s, dateBoxes[i])->setText(QLatin1String(date[i]));
    const std::size_t before = ui.messageBoxes().size();
    Named<QPushButton>(&s, "cmdOK")->click();
    ASSERT_EQ(ui.messageBoxes().size(), before + 1);
    EXPECT_THAT(ui.messageBoxes().back().text, HasSubstr("On Date day"));
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(Named<QLineEdit>(&s, "txtDate_1")->text(), QLatin1String(date[1])) << "the edit was lost";
    EXPECT_TRUE(scheduleKeys().empty());
  }
  for (std::size_t i = 0; i < 3; ++i) Named<QLineEdit>(&s, dateBoxes[i])->setText(keptDate[i]);
  // Put right, the same OK stores the row.
  Named<QPushButton>(&s, "cmdOK")->click();
  EXPECT_FALSE(s.isVisible());
  // The row gets slot 1, so the refused attempts before it have not used up a slot.
  EXPECT_EQ(scheduleKeys(), std::vector<std::string>{"424242:1"});
  shell.m.UnloadScheduler();
}

TEST_F(MalvorDevices, DirectiveFileBrowseViewAndTheClockLabel) {
  clock::ManualClock manual;  // 7 March 2001 14:05:09
  // The clock is installed before the shell exists, so the forms take their first time from it.
  // The block below ends the shell and its forms before the clock is taken away again at the end
  // of the test.
  clock::Clock::install(&manual);
  // Catches requests to open a file, so that View can be checked by what it asked for without
  // starting an editor.
  launch::RecordingHook launches;
  {
    Shell shell;
    shell.Load();
    shell.m.CurrentDirectiveID = 424242;
    frmFTScheduler& s = shell.m.Scheduler();
    auto* path = Named<QLineEdit>(&s, "txtDirectivePath");

    // Browse: a cancel changes nothing and says nothing; a choice is taken.
    ui.cancelFile();
    Named<QPushButton>(&s, "cmdBrowse")->click();
    EXPECT_EQ(path->text(), QStringLiteral("NULL"));
    EXPECT_TRUE(ui.messageBoxes().empty());
    const std::string directive = Install() + "DirectiveFiles/nightly.txt";
    std::ofstream(directive) << "DIRECTIVE\r\n";
    ui.answerFile(directive);
    Named<QPushButton>(&s, "cmdBrowse")->click();
    EXPECT_EQ(path->text().toStdString(), directive);
    const auto asked = ui.fileDialogs();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].initDir, Install() + "DirectiveFiles/");
    EXPECT_EQ(asked[0].filter, "All Files (*.*)|*.*|Text Files(*.txt)|*.txt");
    // With cancelError set, a cancel reaches the form as an error. The form must swallow that one,
    // which is why the message list was still empty after the first Browse.
    EXPECT_TRUE(asked[0].cancelError);

    // View: the file in the editor, by its path alone; anything else is named.
    Named<QPushButton>(&s, "cmdView")->click();
    // A folder exists but is not a file. View must name it in a message and must not pass it on,
    // so there is one launch request in all, from the file before it.
    path->setText(QString::fromStdString(Install() + "DirectiveFiles"));
    Named<QPushButton>(&s, "cmdView")->click();
    const auto opened = launches.requests();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].kind, launch::Request::Kind::OpenInEditor);
    EXPECT_EQ(opened[0].program, directive);
    ASSERT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_THAT(ui.messageBoxes()[0].text, HasSubstr("\"" + Install() + "DirectiveFiles\""));

    // The clock label follows the process's clock, second by second.
    auto* time = Named<QLabel>(&s, "lblTime");
    EXPECT_EQ(time->text(), QStringLiteral("3/7/2001 2:05:09 PM"));
    manual.advance(std::chrono::seconds(1));
    // Moving the clock does not redraw the label by itself. The event loop has to run until the
    // form has looked at the clock again.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return time->text() == QStringLiteral("3/7/2001 2:05:10 PM"); }));
    shell.m.UnloadScheduler();
  }
  clock::Clock::install(nullptr);
}

TEST_F(MalvorDevices, CalendarKeepsItsDateWhileHidden) {
  clock::ManualClock manual;
  clock::Clock::install(&manual);
  {
    Shell shell;
    frmCalendar& c = shell.m.Calendar();
    EXPECT_EQ(QDate(c.Year(), c.Month(), c.Day()), QDate(2001, 3, 7));  // the clock's today
    // Any date other than the clock's will do; it shows below whether the form kept its own date
    // or read the clock again.
    Named<QCalendarWidget>(&c, "Calendar1")->setSelectedDate(QDate(2005, 4, 7));
    Named<QPushButton>(&c, "cmdCancel")->click();
    EXPECT_FALSE(c.isVisible());
    // Cancel only hides the form: asking for the calendar again gives the same object with its
    // date. Only UnloadCalendar ends it, and the next one made starts from the clock's date once
    // more.
    EXPECT_EQ(&shell.m.Calendar(), &c);
    EXPECT_EQ(QDate(c.Year(), c.Month(), c.Day()), QDate(2005, 4, 7));
    shell.m.UnloadCalendar();
    EXPECT_FALSE(shell.m.CalendarLoaded());
    frmCalendar& again = shell.m.Calendar();
    EXPECT_EQ(QDate(again.Year(), again.Month(), again.Day()), QDate(2001, 3, 7));
  }
  clock::Clock::install(nullptr);
}

// ---- add, edit and delete ------------------------------------------------------------------

TEST_F(MalvorDevices, AddSelectsTheNewDeviceAndEditOpensTheSelectedOne) {
  Shell shell;
  shell.Load();
  frmMalvordata& w = *shell.window;
  auto* list = Named<QTreeWidget>(&w, "ListView1");
  bool advancedAtShow = true, typeAtShow = false;
  std::string caption;
  // Cancelled in the editor: no new device, none selected.
  WhileEditorShown([](frmAddEdit& e) { click(&e, "cmdCancel"); });
  Named<QPushButton>(&w, "cmdAdd")->click();
  // The demo configuration has 11 devices, so a cancelled add leaves the count as it was and the
  // added device below makes 12.
  EXPECT_EQ(list->topLevelItemCount(), 11);
  EXPECT_TRUE(list->selectedItems().empty());

  WhileEditorShown([&](frmAddEdit& e) {
    // The state is copied out while the editor is open and checked after the click has returned,
    // since the form changes when it closes.
    advancedAtShow = e.AdvancedEnabled();
    typeAtShow = Named<QComboBox>(&e, "combDeviceType")->isEnabled();
    caption = e.Caption();
    Named<QComboBox>(&e, "combDeviceType")->setCurrentText("I/O TYPER");
    Named<QLineEdit>(&e, "txtDeviceTitle")->setText("Typer 9");
    click(&e, "cmdOK");
  });
  Named<QPushButton>(&w, "cmdAdd")->click();
  EXPECT_EQ(caption, "Kestra Vor Configuration - ADD Vor Emulated Device");
  EXPECT_FALSE(advancedAtShow);
  EXPECT_TRUE(typeAtShow);
  EXPECT_EQ(list->topLevelItemCount(), 12);
  ASSERT_TRUE(list->currentItem());
  EXPECT_EQ(list->currentItem()->text(1), QStringLiteral("Typer 9"));
  EXPECT_EQ(w.StatusPanel1(), "Add Device to DataBase");
  EXPECT_THAT(w.MessageListText(), HasSubstr("..Message=Add Device to DataBase -cmdAdd_Click\r\n"));
  // An add must not leave the new device's type behind as the current one.
  EXPECT_TRUE(shell.m.CurrentDeviceType.empty());

  // Edit: the editor for the selected row, which is selected again after.
  const std::int32_t id = clickRow(w, "IO Typer 2");
  // This index counts from 1, which is why the check after the edit adds 1 to the list's own
  // index.
  const int index = w.SelectedDeviceIndex();
  std::string shownTitle;
  bool typeEnabled = true;
  QPoint shownAt;
  WhileEditorShown([&](frmAddEdit& e) {
    caption = e.Caption();
    // "Update" was put into the title box; its change composed the real title.
    shownTitle = Named<QLineEdit>(&e, "txtWindowTitle")->text().toStdString();
    typeEnabled = Named<QComboBox>(&e, "combDeviceType")->isEnabled();
    shownAt = e.pos();
    click(&e, "cmdOK");
  });
  Named<QPushButton>(&w, "cmdEdit")->click();
  frmAddEdit& editor = editorOf(shell);
  EXPECT_EQ(caption, "Kestra Vor Configuration - Edit Vor Emulated Device:" + std::to_string(id));
  EXPECT_EQ(shownTitle.rfind("-", 0), 0u) << shownTitle;
  EXPECT_THAT(shownTitle, HasSubstr("-IO Typer 2-Port:"));
  // The type can be chosen for a new device only; when a stored one is edited the box is locked.
  EXPECT_FALSE(typeEnabled);
  EXPECT_EQ(shownAt, w.frameGeometry().topLeft());
  EXPECT_FALSE(editor.isVisible());
  // After it closed, the form was set up again for the device's type.
  EXPECT_TRUE(Named<QComboBox>(&editor, "comboTyperBeep")->isEnabled());
  EXPECT_EQ(Named<QComboBox>(&editor, "comboStartScrnSize")->currentText(), "FULL Size");
  // The list is filled again after the editor closes, so the selection has to be put back on the
  // same device.
  EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()) + 1, index);

  // The list's double click does the same.
  bool shown = false;
  WhileEditorShown([&](frmAddEdit& e) {
    shown = true;
    click(&e, "cmdCancel");
  });
  // The signal is raised directly with the current item. It shows that the double click is
  // connected to the same command as Edit.
  emit list->itemDoubleClicked(list->currentItem(), 0);
  EXPECT_TRUE(shown);
}

// An OK whose Apply fails (a disk that takes no more: the file size limit
// refuses the database's writes as a full disk does) says why, stores
// nothing and keeps the device form open with the operator's edit; the next
// OK, with room again, stores the edit once and closes the form. Adding and
// editing alike.
TEST_F(MalvorDevices, AFailedApplyKeepsTheFormAndTheEditForAnotherOk) {
  Shell shell;
  shell.Load();
  frmMalvordata& w = *shell.window;
  // The two ways differ in how the editor is opened and in how many rows they leave: an add brings
  // one more, an edit none.
  const struct {
    const char* name;
    std::function<void()> open;
    const char* title;
    std::size_t added;
  } ways[] = {
      {"add", [&] { click(&w, "cmdAdd"); }, "Added While Full", 1},
      {"edit",
       [&] {
         clickRow(w, "IO Typer 2");
         click(&w, "cmdEdit");
       },
       "Edited While Full", 0},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    // Read anew for each way, because the edit starts from a table that already holds the device
    // added by the first.
    const std::vector<std::string> before = ColumnOf(sharedDatabase(), "Device_Title");
    bool keptOpen = false;
    std::string said, typed;
    std::vector<std::string> whileOpen;
    WhileEditorShown([&](frmAddEdit& e) {
      // Only a new device needs a type; for a stored one the box is locked.
      if (std::string(way.name) == "add") Named<QComboBox>(&e, "combDeviceType")->setCurrentText("I/O TYPER");
      Named<QLineEdit>(&e, "txtDeviceTitle")->setText(way.title);
      const std::size_t boxes = ui.messageBoxes().size();
      {
        // The limit lasts for this block only. It ends before the table is read and before the
        // second OK, which needs to write again.
        testsupport::FileSizeLimit full(1);
        click(&e, "cmdOK");
      }
      keptOpen = e.isVisible();
      // The first new box is taken, at the index equal to the old count, so that a later message
      // cannot hide the reason given for the failure.
      if (ui.messageBoxes().size() > boxes) said = ui.messageBoxes()[boxes].text;
      typed = Named<QLineEdit>(&e, "txtDeviceTitle")->text().toStdString();
      // Read while the form is still open, this shows that the failed write left nothing behind,
      // neither a new row nor a changed title.
      whileOpen = ColumnOf(sharedDatabase(), "Device_Title");
      // Guarded, so that a form which closed by mistake is not clicked again and the test fails on
      // keptOpen instead.
      if (keptOpen) click(&e, "cmdOK");
    });
    way.open();
    EXPECT_TRUE(keptOpen);
    EXPECT_THAT(said, ::testing::StartsWith("Error On Apply="));
    EXPECT_EQ(typed, way.title);
    EXPECT_EQ(whileOpen, before);
    EXPECT_FALSE(editorOf(shell).isVisible());
    const std::vector<std::string> after = ColumnOf(sharedDatabase(), "Device_Title");
    // Exactly one: the failed attempt and the one after it must not both have stored the title.
    EXPECT_EQ(std::count(after.begin(), after.end(), std::string(way.title)), 1);
    EXPECT_EQ(after.size(), before.size() + way.added);
  }
}

TEST_F(MalvorDevices, WithoutADeviceEditorAddAndEditSaySo) {
  // Empties the factory that SetUp filled, before the shell is made, so that this shell finds no
  // device editor.
  SetDeviceEditorFactory({});
  Shell shell;
  shell.Load();
  frmMalvordata& w = *shell.window;
  Named<QPushButton>(&w, "cmdAdd")->click();
  EXPECT_EQ(w.StatusPanel1(), "Device editor not available");
  EXPECT_THAT(w.MessageListText(), HasSubstr("..Message=Device editor not available -cmdAdd_Click\r\n"));
  clickRow(w, "RO Typer 1");
  Named<QPushButton>(&w, "cmdEdit")->click();
  EXPECT_EQ(w.StatusPanel1(), "Device editor not available");
  // The node address book comes with the device editor: its failure box.
  action(&w, "mnuNemDB")->trigger();
  ASSERT_FALSE(ui.messageBoxes().empty());
  EXPECT_EQ(ui.messageBoxes().back().text, "Node address book editor not available");
  // A command that could not open its window must give the main window's buttons back.
  EXPECT_TRUE(Named<QPushButton>(&w, "cmdOK")->isEnabled());
}

TEST_F(MalvorDevices, DeleteIsArmedByAMousePressAndConfirmedWithTheLeftButton) {
  Shell shell;
  shell.Load();
  frmMalvordata& w = *shell.window;
  auto* list = Named<QTreeWidget>(&w, "ListView1");
  auto* del = Named<QPushButton>(&w, "cmdDelete");
  auto* confirm = Named<QPushButton>(&w, "cmdConfirmDelete");
  const std::int32_t id = rowTitled(w, "File Transfer 1")->text(4).toInt();
  // Three rows belong to the device's number 777. The one for 778 is there to be left alone, which
  // the check after the delete relies on.
  giveSchedules(id, 777, {"777:1", "777:2", "777:3", "778:1"});
  const std::string idText = std::to_string(id);

  clickRow(w, "File Transfer 1");
  const int index = w.SelectedDeviceIndex();
  mouseClick(del);  // the press arms, its own click keeps it armed
  EXPECT_TRUE(confirm->isVisible());
  EXPECT_EQ(w.StatusPanel1(), "Delete Device FILE TRANSFER Emulator DB_ID=" + idText);
  // QAbstractButton::click() raises the button's signals but sends no mouse press event, so
  // nothing arms the delete again and the click counts as a second, cancelling one.
  del->click();  // a click without a press (the keyboard) cancels
  EXPECT_FALSE(confirm->isVisible());
  EXPECT_FALSE(w.DeleteArmed());
  EXPECT_THAT(w.MessageListText(), HasSubstr("..Message=Canceled delete device  Emulator DB_ID=" + idText + " -cmdDelete_Click\r\n"));

  struct Press {
    const char* name;
    Qt::MouseButton button;
    bool armedAfter;
    int rowsAfter;
  };
  const Press presses[] = {
      {"right cancels", Qt::RightButton, false, 11},
      {"middle only refreshes", Qt::MiddleButton, true, 11},
      {"left deletes", Qt::LeftButton, false, 10},
  };
  for (const auto& p : presses) {
    // Only a press that ended the armed state needs a new one. The right button cancels, so the
    // middle case arms again; the middle button leaves it armed, so the left case confirms that
    // same arming.
    SCOPED_TRACE(p.name);
    if (!w.DeleteArmed()) {
      clickRow(w, "File Transfer 1");
      mouseClick(del);
    }
    mouse(confirm, QEvent::MouseButtonPress, p.button);
    EXPECT_EQ(w.DeleteArmed(), p.armedAfter);
    EXPECT_EQ(confirm->isVisible(), p.armedAfter);
    EXPECT_EQ(list->topLevelItemCount(), p.rowsAfter);
    // The saved list of IDs must have as many entries as the list shows, or the next add would
    // take an old device for a new one.
    EXPECT_EQ(w.OldList().size(), static_cast<std::size_t>(p.rowsAfter));  // a full refresh
  }
  EXPECT_THAT(w.MessageListText(), HasSubstr("..Message=Confirm Delete Device  Emulator DB_ID=" + idText + " -\r\n"));
  const auto ids = ColumnOf(sharedDatabase(), "EmulatorID");
  EXPECT_EQ(std::count(ids.begin(), ids.end(), idText), 0);
  // The device's three schedule rows went with it, and the row of the other number stayed.
  EXPECT_EQ(scheduleKeys(), std::vector<std::string>{"778:1"});
  // No other device takes the deleted one's place as the highlighted row.
  EXPECT_EQ(ui::highlightedItem(list), nullptr) << "row " << index << " went to another device";
  EXPECT_TRUE(Named<QPushButton>(&w, "cmdOK")->isEnabled());

  const QImage shot = Screenshot(&w, "malvor_devices");
  EXPECT_EQ(shot.size(), w.size());
  // Counts the rows in the picture itself, so a row that is in the list but was never drawn would
  // be missed.
  EXPECT_EQ(RowBands(shot, &w, list), 10);
}

TEST_F(MalvorDevices, ConfirmActsOnTheArmedDeviceOnly) {
  struct Case {
    const char* name;
    // Runs between arming and Confirm, with the armed device's ID. What happens there must not
    // turn the delete onto another device or delete half of one.
    std::function<void(frmMalvordata&, std::int32_t)> meanwhile;
    int devicesLeft;
    std::vector<std::string> keysLeft;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"the list refreshed in between", [](frmMalvordata& w, std::int32_t) { action(&w, "mnuRefresh")->trigger(); }, 10,
       {"778:1"}, "Confirm Delete Device"},
      {"the row deleted by someone else",
       [](frmMalvordata&, std::int32_t id) {
         // Deletes the device's row on a connection of its own, as another program would. Confirm
         // then finds no such device, and the schedule rows must stay, because the cascade stops
         // when its device is not there.
         auto t = configdb::OpenTable(sharedDatabase(), configdb::kConfigurationTable);
         t.recordset.Index("PrimaryKey");
         t.recordset.Seek("=", id);
         t.recordset.Delete();
         t.Close();
       },
       10, {"777:1", "777:2", "777:3", "778:1"}, std::string(kDeviceNotInDatabase)},
      {"the device row's delete failing",
       [](frmMalvordata&, std::int32_t) {
         // The trigger makes SQLite refuse the delete of any device row. All four schedule keys
         // are expected afterwards, so schedule rows deleted in the same cascade have to come back
         // with the rollback.
         sqlite("CREATE TRIGGER refuse BEFORE DELETE ON ConfigurationData BEGIN SELECT RAISE(ABORT, 'injected'); END;");
       },
       11, {"777:1", "777:2", "777:3", "778:1"}, "Error in Confirm Delete Err="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy of the demo database for each case.
    static const std::string pristine = [] {
      // Made once, on the first pass of the loop, before any case has touched the database, so
      // each later copy starts from the untouched demo rows.
      const std::string copy = Scratch("pristine.mdb");
      fs::copy_file(sharedDatabase(), copy);
      return copy;
    }();
    // The database is put back before the shell opens it. This also removes whatever an earlier
    // case left inside the file.
    fs::copy_file(pristine, sharedDatabase(), fs::copy_options::overwrite_existing);
    Shell shell;
    shell.Load();
    frmMalvordata& w = *shell.window;
    const std::int32_t id = clickRow(w, "File Transfer 1");
    giveSchedules(id, 777, {"777:1", "777:2", "777:3", "778:1"});
    mouseClick(Named<QPushButton>(&w, "cmdDelete"));
    // Without an armed delete the rest would prove nothing, since Confirm would have no device to
    // act on.
    ASSERT_TRUE(w.DeleteArmed());
    c.meanwhile(w, id);
    mouse(Named<QPushButton>(&w, "cmdConfirmDelete"), QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_THAT(w.MessageListText(), HasSubstr(c.says));
    EXPECT_EQ(ColumnOf(sharedDatabase(), "EmulatorID").size(), static_cast<std::size_t>(c.devicesLeft));
    EXPECT_THAT(scheduleKeys(), ::testing::UnorderedElementsAreArray(c.keysLeft));
    // The delete is disarmed after a failure too, so a second press on Confirm cannot repeat it.
    EXPECT_FALSE(w.DeleteArmed());
  }
}

// The engineer clicks a row and moves the highlight with the keys: the
// highlighted device is the one Edit opens and Delete arms and removes.
TEST_F(MalvorDevices, TheRowReachedByTheKeysIsTheOneEditedAndDeleted) {
  Shell shell;
  shell.Load();
  frmMalvordata& w = *shell.window;
  auto* list = Named<QTreeWidget>(&w, "ListView1");
  // A click on the row where the operator sees it, then Down twice.
  const auto clickThenDownTwice = [&](const std::string& title) -> QTreeWidgetItem* {
    QTreeWidgetItem* row = rowTitled(w, title);
    if (!row) return nullptr;
    list->scrollToItem(row);
    // The click goes through the viewport like a real one, because what matters is the highlight
    // the user sees and not an item set by the program.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
    EXPECT_EQ(list->currentItem(), row) << "the click did not reach " << title;
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    return list->currentItem();
  };

  QTreeWidgetItem* highlighted = clickThenDownTwice("IO Typer 1");
  ASSERT_TRUE(highlighted);
  // The title and ID are copied out now. A command may fill the list again, and the item behind
  // the pointer would then be gone.
  const std::string editedTitle = highlighted->text(1).toStdString();
  const std::string editedId = highlighted->text(4).toStdString();
  // Pins the demo order: two rows below "IO Typer 1". Were the keys not to move the highlight, the
  // clicked row would be edited and this line would say so.
  EXPECT_EQ(editedTitle, "Line Printer 1");
  std::string caption, shownTitle;
  WhileEditorShown([&](frmAddEdit& e) {
    caption = e.Caption();
    shownTitle = Named<QLineEdit>(&e, "txtWindowTitle")->text().toStdString();
    click(&e, "cmdCancel");
  });
  click(&w, "cmdEdit");
  EXPECT_EQ(caption, "Kestra Vor Configuration - Edit Vor Emulated Device:" + editedId);
  // The dashes on both sides keep "Line Printer 1" from matching a longer title that only begins
  // the same way.
  EXPECT_THAT(shownTitle, HasSubstr("-" + editedTitle + "-"));

  highlighted = clickThenDownTwice("IO Typer 2");
  ASSERT_TRUE(highlighted);
  const std::string deletedTitle = highlighted->text(1).toStdString();
  const std::string deletedId = highlighted->text(4).toStdString();
  const std::string deletedType = highlighted->text(0).toStdString();
  EXPECT_EQ(deletedTitle, "Line Printer 2");
  const std::string clickedId = rowTitled(w, "IO Typer 2")->text(4).toStdString();
  const std::vector<std::string> before = ColumnOf(sharedDatabase(), "EmulatorID");
  mouseClick(Named<QPushButton>(&w, "cmdDelete"));
  EXPECT_EQ(w.StatusPanel1(), "Delete Device " + deletedType + " Emulator DB_ID=" + deletedId);
  ASSERT_TRUE(w.DeleteArmed());
  mouse(Named<QPushButton>(&w, "cmdConfirmDelete"), QEvent::MouseButtonPress, Qt::LeftButton);
  std::vector<std::string> expected = before;
  expected.erase(std::remove(expected.begin(), expected.end(), deletedId), expected.end());
  // Makes sure that the expected list really is one shorter. If the ID had not been in the table,
  // a delete that did nothing would pass the comparison below.
  ASSERT_EQ(expected.size(), before.size() - 1) << "device " << deletedId << " was not in the database";
  EXPECT_THAT(ColumnOf(sharedDatabase(), "EmulatorID"), ::testing::UnorderedElementsAreArray(expected))
      << "the highlighted device " << deletedId << " alone goes; the clicked one was " << clickedId;
}

// Every way people move the highlight, then Edit and then Delete with
// Confirm Delete: each acts on the device highlighted when it is given,
// or on none when none is highlighted.
TEST_F(MalvorDevices, EditAndDeleteActOnTheRowHighlightedHoweverItGotThere) {
  // Taken before the shell runs; the restore step further down copies deleted devices back from
  // it.
  const std::string backup = Install() + "before.mdb";
  fs::copy_file(sharedDatabase(), backup);
  Shell shell;
  frmMalvordata& w = shownShell(shell);
  auto* list = Named<QTreeWidget>(&w, "ListView1");
  ASSERT_GE(list->topLevelItemCount(), 4);

  testsupport::ListUnderTest cases;
  cases.view = list;
  // A row is known by its emulator ID, not by its place, because sorting and refilling move the
  // rows about.
  cases.keyOf = [list](const QModelIndex& index) { return list->itemFromIndex(index)->text(4).toStdString(); };
  // A click on the header of the title column, 10 pixels in from the section's left edge, so that
  // it sorts and does not grab the border to resize.
  cases.sort = [list] { QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                                          QPoint(list->header()->sectionViewportPosition(1) + 10, list->header()->height() / 2)); };
  cases.commandThatEnds = [&w] { editedByEdit(w); };
  cases.refill = [&w] { w.RefreshDataView(0); };

  SCOPED_TRACE("Edit");
  // The command returns the ID it acted on, or "" when nothing came up, so it can be compared with
  // the key of the highlighted row.
  cases.command = [&w] { return editedByEdit(w); };
  testsupport::runListCases(cases);

  SCOPED_TRACE("Delete, Confirm Delete");
  cases.armDelete = [&w] { mouseClick(Named<QPushButton>(&w, "cmdDelete")); };
  // Confirm Delete, where it shows: the device it deleted.
  cases.confirm = [&w] {
    // The device is found by comparing the table before and after, not by asking the window, so a
    // delete of the wrong row cannot hide. set_difference needs both lists sorted; sorting the IDs
    // as text is enough, since both use the same order.
    std::vector<std::string> before = ColumnOf(sharedDatabase(), "EmulatorID");
    // With nothing highlighted there is nothing to confirm and the button stays hidden. The two
    // lists are then equal and the answer is "".
    if (auto* confirm = Named<QPushButton>(&w, "cmdConfirmDelete"); confirm->isVisible())
      mouse(confirm, QEvent::MouseButtonPress, Qt::LeftButton);
    std::vector<std::string> after = ColumnOf(sharedDatabase(), "EmulatorID");
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    std::vector<std::string> gone;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    EXPECT_LE(gone.size(), 1u) << "one delete removed several devices";
    return gone.empty() ? std::string() : gone.front();
  };
  // Replaces the Edit command of the first round. It holds a reference to `cases` and calls the
  // confirm step set just above, so `cases` must live through the run.
  cases.command = [&w, &cases] {
    mouseClick(Named<QPushButton>(&w, "cmdDelete"));
    return cases.confirm();
  };
  // The deleted device comes back from the copy taken at the start.
  cases.restore = [&w, backup] {
    // Copies back only the devices whose ID is absent, so the ones still there do not clash with
    // their copies. The list is refreshed after it, since the shell knows nothing of a change made
    // by another program.
    sqlite("ATTACH '" + backup + "' AS before; INSERT INTO ConfigurationData SELECT * FROM before.ConfigurationData "
           "WHERE EmulatorID NOT IN (SELECT EmulatorID FROM ConfigurationData);");
    w.RefreshDataView(0);
  };
  testsupport::runListCases(cases);
}

// The operator's own steps, on the demo database sorted by type: the
// device highlighted at Delete is the one deleted, and no other.
TEST_F(MalvorDevices, TheDeviceHighlightedAtDeleteIsTheOneDeleted) {
  Shell shell;
  frmMalvordata& w = shownShell(shell);
  auto* list = Named<QTreeWidget>(&w, "ListView1");
  const auto at = [&](const std::string& title) { return testsupport::list_cases::shownPoint(list, rowTitled(w, title)); };
  const auto idOf = [&](const std::string& title) { return rowTitled(w, title)->text(4).toStdString(); };
  const auto deleteAndConfirm = [&] {
    // Read before Delete is pressed, because the press and the refresh after it may move the
    // highlight. With nothing highlighted it is "", which matches no ID, so the table is then
    // expected unchanged.
    const std::string highlighted = ui::highlightedItem(list) ? ui::highlightedItem(list)->text(4).toStdString() : "";
    const std::vector<std::string> before = ColumnOf(sharedDatabase(), "EmulatorID");
    mouseClick(Named<QPushButton>(&w, "cmdDelete"));
    auto* confirm = Named<QPushButton>(&w, "cmdConfirmDelete");
    if (confirm->isVisible()) mouse(confirm, QEvent::MouseButtonPress, Qt::LeftButton);
    std::vector<std::string> expected = before;
    std::erase(expected, highlighted);
    EXPECT_THAT(ColumnOf(sharedDatabase(), "EmulatorID"), ::testing::UnorderedElementsAreArray(expected))
        << "the device highlighted at Delete was " << highlighted;
  };

  // A right-click moves the highlight; Escape leaves it there.
  clickRow(w, "IO Typer 2");
  // The highlight was on "IO Typer 2" from the left click. Delete must follow the right click to
  // the printer and not go back to the row clicked first.
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at("Line Printer 2"));
  QTest::keyClick(list, Qt::Key_Escape);
  // The ID is taken while the row is still in the list; after the delete it could not be looked up
  // by title.
  const std::string printer2 = idOf("Line Printer 2");
  EXPECT_EQ(ui::highlightedItem(list), rowTitled(w, "Line Printer 2"));
  mouseClick(Named<QPushButton>(&w, "cmdDelete"));
  EXPECT_EQ(w.StatusPanel1(), "Delete Device " + rowTitled(w, "Line Printer 2")->text(0).toStdString() +
                                  " Emulator DB_ID=" + printer2);
  mouse(Named<QPushButton>(&w, "cmdConfirmDelete"), QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_THAT(ColumnOf(sharedDatabase(), "EmulatorID"), ::testing::Not(Contains(printer2)));
  // The device clicked first must have survived.
  EXPECT_THAT(ColumnOf(sharedDatabase(), "EmulatorID"), Contains(idOf("IO Typer 2")));
  EXPECT_EQ(ui::highlightedItem(list), nullptr) << "a deleted device's place went to another device";

  // A press on row 4 dragged to row 6.
  const auto rowAt = [&](int n) { return testsupport::list_cases::middleOf(list, n); };
  // rowAt counts from 0, so index 3 is the fourth row and index 5 the sixth. The moves pass over
  // the row between them, as a real drag does.
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, rowAt(3));
  QTest::mouseMove(list->viewport(), rowAt(4));
  QTest::mouseMove(list->viewport(), rowAt(5));
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, rowAt(5));
  // No row is named here: whichever one the drag left highlighted is the one that has to go.
  deleteAndConfirm();

  // Sorted by title, Edit and Cancel: the device stays highlighted where the sort put it.
  clickRow(w, "IO Typer 1");
  // Kept from before the sort, because the row's place changes while its ID does not.
  const std::string typer1 = idOf("IO Typer 1");
  QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                    QPoint(list->header()->sectionViewportPosition(1) + 10, list->header()->height() / 2));
  EXPECT_EQ(editedByEdit(w), typer1);
  ASSERT_TRUE(ui::highlightedItem(list));
  // Closing the editor fills the list again. A highlight put back by its old position would land
  // on another device in the sorted list, and the delete after this would take that one.
  EXPECT_EQ(ui::highlightedItem(list)->text(4).toStdString(), typer1) << "Cancel left another device highlighted";
  deleteAndConfirm();

  // A delete armed on one device ends when another is chosen.
  clickRow(w, "IO Typer 2");
  const std::string typer2 = idOf("IO Typer 2");
  mouseClick(Named<QPushButton>(&w, "cmdDelete"));
  ASSERT_TRUE(w.DeleteArmed());
  // Choosing another row must end the armed delete. Otherwise Confirm would stand beside a
  // highlighted device it does not mean.
  clickRow(w, "Lyr1 Station 1");
  EXPECT_FALSE(w.DeleteArmed()) << "the delete armed on IO Typer 2 survived the choice of another device";
  EXPECT_FALSE(Named<QPushButton>(&w, "cmdConfirmDelete")->isVisible());
  EXPECT_THAT(w.StatusPanel1(), HasSubstr("Canceled delete device"));
  EXPECT_THAT(ColumnOf(sharedDatabase(), "EmulatorID"), Contains(typer2));
}

// ---- menus ------------------------------------------------------------------------------

TEST_F(MalvorDevices, ClearLogAsksFirstAndSaysWhenItCannotClear) {
  const std::string ring = ringlog::ringFilePath(Install());
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(ringlog::append(ring, "VorExec: 03/07/2001 02:05:09 PM line " + std::to_string(i)));
  const std::string filled = readFile(ring);
  // What a cleared log looks like: the full file size in zero bytes, with only the first byte set
  // to 1. The file keeps its length and is not removed.
  std::string cleared(ringlog::kFileSize, '\0');
  cleared[0] = '\x01';

  struct Case {
    const char* name;
    int answer;
    std::function<void()> arrange;
    // The whole content is compared, so a log that was only partly cleared, or changed in spite of
    // No, is noticed.
    std::string expected;  // the ring file afterwards ("" missing)
    std::string says;      // "" says nothing
  };
  // The Yes case comes last because it empties the log, and the cases before it expect the 30
  // lines still to be there.
  const std::vector<Case> cases = {
      {"No", ui::kAnswerNo, [] {}, filled, ""},
      {"no control registered", ui::kAnswerYes, [] { bus::ClassTable::remove(kFileParsingControlProgId); }, filled,
       "the file parsing control is not registered"},
      {"no ring log", ui::kAnswerYes, [&] { fs::rename(ring, ring + ".away"); }, "", "there is no message log at " + ring},
      {"Yes", ui::kAnswerYes, [] {}, cleared, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell shell;
    shell.Load();
    c.arrange();
    const std::size_t before = ui.messageBoxes().size();
    // The answer is queued first; the question is asked while the menu command runs.
    ui.answerMessageBox(c.answer);
    action(shell.window.get(), "mnuclear")->trigger();
    const auto boxes = ui.messageBoxes();
    ASSERT_GT(boxes.size(), before);
    // The question is the first box since the count was taken, and a failure adds another after
    // it. The second button, No, is the default, so a hasty Enter clears nothing.
    EXPECT_EQ(boxes[before].text, "Are you sure ?");
    EXPECT_EQ(boxes[before].title, "Clear Vor Message Log");
    EXPECT_EQ(boxes[before].style, ui::kYesNo | ui::kIconQuestion | ui::kDefaultButton2);
    EXPECT_EQ(fs::exists(ring) ? readFile(ring) : std::string(), c.expected);
    if (c.says.empty()) {
      EXPECT_EQ(boxes.size(), before + 1);
    } else {
      // A failure is told twice, in a box and in the status panel, and both must hold the reason.
      EXPECT_THAT(boxes.back().text, HasSubstr(c.says));
      EXPECT_THAT(shell.window->StatusPanel1(), HasSubstr(c.says));
    }
    // Put back what the case took away.
    if (fs::exists(ring + ".away")) fs::rename(ring + ".away", ring);
    // Registers the control again after the case that removed it. It runs after each case, and
    // ASSERT stops the loop if it fails, because the later ones could not clear the log.
    ASSERT_EQ(testsupport::runProgram(Install() + "Bin/vorregsvr", {"Nisselkit"}).exitCode, 0);
  }
}

TEST_F(MalvorDevices, OperatorToolbarFormByRowOrder) {
  struct Case {
    const char* name;
    int rows;
    // Keyed by the row's place in the table, counted from 0, which is also the number of its
    // button. A row not named here is stored as visible.
    std::map<int, values::Variant> stored;  // rows that are not visible (true)
    std::function<void(QDialog*)> engineer;
    std::vector<int> redShown;
    std::vector<std::string> saved;  // "" when nothing may be written
  };
  auto click = [](QDialog* d, const char* name) { Named<QPushButton>(d, name)->click(); };
  const std::vector<Case> cases = {
      {"all visible, all disabled, saved", 22, {}, [&](QDialog* d) {
         click(d, "Disable");
         click(d, "SaveChanges");
       },
       {}, std::vector<std::string>(22, "False")},
      {"hidden rows red", 22, {{3, false}, {20, false}},
       [&](QDialog* d) {
         // Row 3 was hidden, so one click shows it. Each click turns a button round, which is why
         // two clicks on button 4 cancel out.
         click(d, "UserBtn_3");  // shown again
         click(d, "UserBtn_4");
         click(d, "UserBtn_4");  // twice: as it was
         click(d, "UserBtn_21");
         click(d, "SaveChanges");
       },
       {3, 20}, [] {
         std::vector<std::string> v(22, "True");
         // Row 20 was hidden and never clicked, and row 21 was visible and clicked once, so these
         // two end as False. Row 3 was clicked back to True.
         v[20] = v[21] = "False";
         return v;
       }()},
      {"21 rows", 21, {}, [&](QDialog* d) {
         click(d, "SaveChanges");  // refused; the form stays
         EXPECT_TRUE(d->isVisible());
         click(d, "Cancel");
       },
       {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto t = configdb::OpenTable(sharedDatabase(), kToolbarTable);
      // Deleting the last row leaves 21 of the 22 the form needs, so that it must refuse to save.
      if (c.rows < kToolbarButtonCount) {
        t.recordset.MoveLast();
        t.recordset.Delete();
      }
      int n = 0;
      for (t.recordset.MoveFirst(); !t.recordset.Eof(); t.recordset.MoveNext(), ++n) {
        t.recordset.Edit();
        // Each row is set again for each case, so what an earlier case saved does not carry over.
        t.recordset.Fields("Visible") = c.stored.count(n) ? c.stored.at(n) : values::Variant(true);
        t.recordset.Update();
      }
      t.Close();
    }
    const auto before = ColumnOf(sharedDatabase(), "Visible", std::string(kToolbarTable));
    Shell shell;
    shell.Load();
    std::vector<int> red;
    WhenModal("frmOprToolBarConfig", [&](QDialog* d) {
      auto* form = static_cast<frmOprToolBarConfig*>(d);
      for (int n = 0; n < kToolbarButtonCount; ++n)
        if (form->BackColor(n) == 255) red.push_back(n);
      EXPECT_EQ(Named<QPushButton>(d, "UserBtn_0")->toolTip(), QStringLiteral("Emergency Alarms Display \"XX1\""));
      EXPECT_EQ(Named<QPushButton>(d, "UserBtn_20")->font().family(), QStringLiteral("DejaVu Sans"));
      c.engineer(d);
    });
    action(shell.window.get(), "mnuEnableOpr")->trigger();
    EXPECT_EQ(red, c.redShown);
    const auto after = ColumnOf(sharedDatabase(), "Visible", std::string(kToolbarTable));
    // An empty expectation means that nothing may have been written, so the column must equal what
    // was read before the form opened.
    EXPECT_EQ(after, c.saved.empty() ? before : c.saved);
    if (c.rows < kToolbarButtonCount) {
      const auto boxes = ui.messageBoxes();
      EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                              [](const auto& b) { return b.text == "Database Error:  Too few buttons records"; }),
                2);
    }
    EXPECT_TRUE(Named<QPushButton>(shell.window.get(), "cmdOK")->isEnabled());
  }
}

TEST_F(MalvorDevices, PrintColourMapFormByRowOrder) {
  // Reads the colours in table order, which is the order the form's buttons follow.
  auto stored = [] {
    std::vector<std::int32_t> v;
    for (const auto& s : ColumnOf(sharedDatabase(), "ColorValue", std::string(kColorMapTable))) v.push_back(std::stoi(s));
    return v;
  };
  // Two sets are kept apart by where they come from: the rows a new table is made with, and the
  // form's own defaults. The negative case below needs the second.
  std::vector<std::int32_t> newTable, formDefaults(kDefaultPrintColors.begin(), kDefaultPrintColors.end());
  for (const auto& c : configdb::kLyr2PrintColorMap) newTable.push_back(c.value);
  ASSERT_EQ(stored(), newTable);  // a new table holds the rows it was made with

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::int32_t> shown;
    std::function<void(QDialog*)> engineer;
    std::vector<std::int32_t> saved;
  };
  auto click = [](QDialog* d, const char* name) { Named<QPushButton>(d, name)->click(); };
  auto setRow = [](int row, values::Variant value) {
    auto t = configdb::OpenTable(sharedDatabase(), kColorMapTable);
    // The row is reached by counting from the first, since the form goes by row order too and not
    // by a name or key.
    t.recordset.MoveFirst();
    for (int i = 0; i < row; ++i) t.recordset.MoveNext();
    t.recordset.Edit();
    t.recordset.Fields("ColorValue") = value;
    t.recordset.Update();
    t.Close();
  };
  std::vector<std::int32_t> picked = newTable;
  // Only the third colour changes: the pick on button 3 is cancelled and must leave its colour
  // alone.
  picked[2] = 0x123456;
  const std::vector<Case> cases = {
      {"the table's colours, saved unchanged", [] {}, newTable, [&](QDialog* d) { click(d, "SaveChanges"); }, newTable},
      {"a colour picked, a cancelled pick", [] {}, newTable,
       [&](QDialog* d) {
         ui.answerColor(0x123456);
         click(d, "pcBtn_2");
         ui.cancelColor();
         click(d, "pcBtn_3");
         click(d, "SaveChanges");
       },
       picked},
      {"restored defaults, then Cancel", [] {}, newTable,
       [&](QDialog* d) {
         // Restoring fills the form only. Until SaveChanges the table keeps its rows, so Cancel
         // leaves them as they were.
         click(d, "Command1");
         click(d, "Cancel");
       },
       newTable},
      {"a negative value shows the defaults", [&] { setRow(4, std::int32_t{-1}); }, formDefaults,
       [&](QDialog* d) { click(d, "SaveChanges"); }, formDefaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts all rows back first, so a case starts from a new table's colours whatever the one
    // before saved.
    for (int i = 0; i < kPrintColorCount; ++i) setRow(i, newTable[static_cast<std::size_t>(i)]);
    c.arrange();
    Shell shell;
    shell.Load();
    std::vector<std::int32_t> shown;
    WhenModal("frmLyr2colorMap", [&](QDialog* d) {
      auto* form = static_cast<frmLyr2colorMap*>(d);
      for (int i = 0; i < kPrintColorCount; ++i) shown.push_back(form->BackColor(i));
      c.engineer(d);
    });
    action(shell.window.get(), "mnuColorMap")->trigger();
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(stored(), c.saved);
  }
}

// A new install's map, as the form finds it, is what "Restore Default Print
// Colors" shows, row by row, and each row is named after its display colour.
class PrintColourMapOfANewInstall : public MalvorDevices {};

TEST_F(PrintColourMapOfANewInstall, EqualsTheRestoredDefaultsRowByRow) {
  std::vector<std::int32_t> stored;
  for (const auto& s : ColumnOf(sharedDatabase(), "ColorValue", std::string(kColorMapTable))) stored.push_back(std::stoi(s));
  // The form goes by row order alone, so the names have to stand in the order of the colours: the
  // eight full ones, then the eight with a leading "l".
  EXPECT_EQ(ColumnOf(sharedDatabase(), "ColorName", std::string(kColorMapTable)),
            (std::vector<std::string>{"Black", "Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "White", "lBlack",
                                      "lRed", "lGreen", "lYellow", "lBlue", "lMagenta", "lCyan", "lWhite"}));

  Shell shell;
  shell.Load();
  std::vector<std::int32_t> shown, restored;
  WhenModal("frmLyr2colorMap", [&](QDialog* d) {
    auto* form = static_cast<frmLyr2colorMap*>(d);
    // The colours as the form opened are read before the restore button is pressed. Reading them
    // after it would compare the defaults with themselves.
    for (int i = 0; i < kPrintColorCount; ++i) shown.push_back(form->BackColor(i));
    Named<QPushButton>(d, "Command1")->click();
    for (int i = 0; i < kPrintColorCount; ++i) restored.push_back(form->BackColor(i));
    Named<QPushButton>(d, "Cancel")->click();
  });
  action(shell.window.get(), "mnuColorMap")->trigger();
  // Also proves that the dialog came up at all: had the script not run, both lists would be empty
  // and equal.
  ASSERT_EQ(restored.size(), static_cast<std::size_t>(kPrintColorCount));
  EXPECT_EQ(stored, restored);
  EXPECT_EQ(shown, restored);
  // The form's restored set is the station's own colours: black, red, green,
  // yellow, blue, magenta, cyan, white, then their low-intensity forms.
  EXPECT_EQ(restored, (std::vector<std::int32_t>{0x000000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00,
                                                 0xFFFFFF, 0x000000, 0x0000B4, 0x008000, 0x008080, 0xB40000, 0x800080,
                                                 0x808000, 0xC0C0C0}));
}

// ---- the public classes ---------------------------------------------------------------------

class ServedConfigurator {
 public:
  // The served classes keep a pointer to the configurator, so the Malvor given here must outlive
  // this object. The tests declare it after the shell, and it is therefore destroyed first.
  explicit ServedConfigurator(Malvor& m) : server_(std::string(kServerName), bus::ClassKind::WindowProgram, ServedClasses(&m)) {
    EXPECT_TRUE(server_.start());
  }

 private:
  bus::Server server_;
};

TEST_F(MalvorDevices, KeyEditorsReportBackOneAtATime) {
  // The key editor program of the install, registered by the setup script.
  Shell shell;
  shell.Load();
  ServedConfigurator served(shell.m);
  frmMalvordata& w = *shell.window;
  QAction* buttons = action(&w, "mnuLyr2Button");
  QAction* functionKeys = action(&w, "mnuLyr2Func");
  // The two items go off and on together: while either editor is open neither may be started.
  auto both = [&](bool enabled) { return buttons->isEnabled() == enabled && functionKeys->isEnabled() == enabled; };
  auto editorWindow = [](const char* caption) {
    // The editor is a program of its own and its window takes time to appear, so the caption is
    // looked for while this process goes on handling events.
    windows::Handle h = 0;
    EXPECT_TRUE(testsupport::pumpUntil([&] { return (h = windows::findExact(caption)) != 0; })) << caption;
    return h;
  };

  buttons->trigger();
  EXPECT_TRUE(both(false)) << w.MessageListText();
  const windows::Handle buttonEditor = editorWindow("User Defined Button Configuration");

  // Another program's "done" is refused and changes nothing.
  {
    // A second connection to the bus stands for another program. The object it creates is served
    // by the same configurator, which must still tell this caller from the editor it started
    // itself.
    auto stranger = bus::Bus::open();
    bus::CreateOptions options;
    options.bus = stranger.get();
    auto done = bus::Object::create(kConfigButtonProgId, options);
    try {
      done.call("AllfunctionsDone");
      // Reached only if the call was taken; a refusal leaves through the catch below.
      ADD_FAILURE() << "a stranger's AllfunctionsDone was taken";
    } catch (const bus::Error& e) {
      EXPECT_EQ(e.number(), 70);
      EXPECT_THAT(e.text(), HasSubstr("only the key editor this configurator started"));
    }
    done.release();
  }
  // The refused call must not have given the menu items back.
  EXPECT_TRUE(both(false));

  // The editor closed from its window menu finds the configurator by its
  // caption and reports back.
  ASSERT_TRUE(windows::post(buttonEditor, windows::WM_CLOSE));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return both(true); }));
  // The configurator lets go of the finished editor, so the next menu command can start a new one.
  EXPECT_TRUE(shell.m.Lyr2KeyEditor.isNothing());

  // An editor whose process ends gives its items back as well.
  functionKeys->trigger();
  EXPECT_TRUE(both(false)) << w.MessageListText();
  const windows::Handle keyEditor = editorWindow("Function Key Configuration");
  // The process ID is taken from the handle by dropping its low nine bits. A zero handle would
  // make kill address pid 0, the test's whole process group, so the test stops before that.
  ASSERT_NE(keyEditor, 0u);
  ::kill(static_cast<pid_t>(keyEditor >> 9), SIGKILL);
  // A killed process has no chance to report back, so the configurator has to notice the loss on
  // its own and release both items.
  EXPECT_TRUE(testsupport::pumpUntil([&] { return both(true); }));

  // The Lyr1 configurator unregistered: said so, its item back.
  ASSERT_EQ(testsupport::runProgram(Install() + "Bin/Lyr1Config", {"-UnregServer"}).exitCode, 0);
  QAction* lyr1 = action(&w, "mnuLyr1Func");
  // With its class no longer registered the editor cannot be created. The command must say so and
  // leave its item usable, not greyed as if an editor were running.
  lyr1->trigger();
  EXPECT_THAT(w.StatusPanel1(), HasSubstr("class not registered"));
  EXPECT_THAT(w.MessageListText(), HasSubstr("Lyr1ConfigClass could not be created: class not registered"));
  EXPECT_TRUE(lyr1->isEnabled());
}

TEST_F(MalvorDevices, AnotherProgramOpensADeviceAndViewsItsSchedule) {
  Shell shell;
  shell.Load();
  ServedConfigurator served(shell.m);
  frmMalvordata& w = *shell.window;
  const std::int32_t id = rowTitled(w, "File Transfer 1")->text(4).toInt();
  // The device gets a number but no schedule rows, so the row stored at the end can only come from
  // the schedule editor's OK.
  giveSchedules(id, 4711, {});
  std::string caption;
  // The script has to be in place before the call, which does not return while the editor is open.
  WhileEditorShown([&](frmAddEdit& e) {
    caption = e.Caption();
    click(&e, "cmdCancel");
  });

  auto caller = bus::Bus::open();
  bus::CreateOptions options;
  options.bus = caller.get();
  auto detail = bus::Object::create(kDetailProgId, options);

  // Editing: the device editor, shown modally while the caller waits.
  detail.call("GetFTDetailForEditing", {std::string("FILE TRANSFER"), id}, bus::CallOptions::noTimeout());
  EXPECT_EQ(caption, EditDeviceCaption(id));
  EXPECT_TRUE(w.isVisible());
  frmAddEdit& editor = editorOf(shell);

  // Viewing: the main window goes, the device editor stays hidden, the
  // schedule editor comes up read-only in its planning fields.
  caption.clear();
  detail.call("ViewScheduleInformation", {std::string("FILE TRANSFER"), id});
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(editor.isVisible());
  // The editor is hidden but has been loaded with the device, as its caption shows. The schedule
  // opened next takes its directive number from that device.
  EXPECT_EQ(editor.Caption(), EditDeviceCaption(id));
  detail.call("ViewFTFinalDetail");
  ASSERT_TRUE(shell.m.SchedulerLoaded());
  frmFTScheduler& s = shell.m.Scheduler();
  EXPECT_TRUE(s.isVisible());
  EXPECT_TRUE(s.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(Named<QPushButton>(&s, "cmdCancel")->isVisible());
  EXPECT_FALSE(Named<QWidget>(&s, "RepeatFrame")->isEnabled());
  // The key is ready before anything is saved: the device's number 4711 with slot 1, since it has
  // no schedule yet.
  EXPECT_EQ(s.AssociatedID(), "4711:1");
  detail.release();

  // Its OK stores the schedule and ends the configurator.
  Named<QRadioButton>(&s, "optTransActEnable")->click();
  // The caller has already released its object, so what ends the configurator here is OK.
  Named<QPushButton>(&s, "cmdOK")->click();
  EXPECT_EQ(scheduleKeys(), std::vector<std::string>{"4711:1"});
  EXPECT_TRUE(w.Unloaded());
  EXPECT_FALSE(shell.m.connection.isOpen());
  EXPECT_FALSE(editor.isVisible());
  // Ending the program must also take down the device editor and the colour window belonging to
  // it, which would otherwise stay behind hidden.
  EXPECT_FALSE(editor.AdvColorSelectLoaded());
}

// ---- the View menu's Refresh --------------------------------------------------------------

class MalvorRefreshCommands : public MalvorDevices {};

TEST_F(MalvorRefreshCommands, RefreshEnablesAddInTheDeviceViewAndNothingInTheMessageView) {
  Shell shell;
  shell.Load();
  frmMalvordata& w = *shell.window;
  // Lists what is enabled in a fixed order, so the whole state can be compared at once and an item
  // enabled by mistake shows up by name.
  auto enabled = [&] {
    std::vector<std::string> on;
    for (const char* b : {"cmdAdd", "cmdEdit", "cmdDelete"})
      if (Named<QPushButton>(&w, b)->isEnabled()) on.push_back(b);
    if (action(&w, "mnuEditSG")->isEnabled()) on.push_back("mnuEditSG");
    if (action(&w, "mnuFile")->isEnabled()) on.push_back("mnuFile");
    return on;
  };
  // The message view keeps the device commands, the group editor and File
  // off (its Refresh: ConfiguratorViewRefresh below).
  action(&w, "mnuMessageSum")->trigger();
  EXPECT_TRUE(enabled().empty());

  // The device view: Refresh gives Add back, and only Add.
  action(&w, "mnuConfDev")->trigger();
  // Switched off by hand, so whatever is on afterwards was switched on by Refresh.
  for (const char* b : {"cmdAdd", "cmdEdit", "cmdDelete"}) Named<QPushButton>(&w, b)->setEnabled(false);
  // Refresh is to leave the group editor as it was, whichever way that is, so its state is read
  // first and goes into the expected list. The list is built in the same order as enabled() gives
  // it.
  const bool groupEditor = action(&w, "mnuEditSG")->isEnabled();
  action(&w, "mnuRefresh")->trigger();
  std::vector<std::string> expected{"cmdAdd"};
  if (groupEditor) expected.push_back("mnuEditSG");
  expected.push_back("mnuFile");
  EXPECT_EQ(enabled(), expected);
  EXPECT_TRUE(action(&w, "mnuView")->isEnabled());
}

// Refresh gives Add back in the message view too; the other device
// commands, the group editor and File stay off there, and the view stays.
class ConfiguratorViewRefresh : public MalvorDevices {};

TEST_F(ConfiguratorViewRefresh, RefreshEnablesAddInTheMessageView) {
  Shell shell;
  shell.Load();
  frmMalvordata& w = *shell.window;
  action(&w, "mnuMessageSum")->trigger();
  // Add must be off to begin with, or the check after Refresh would pass without Refresh doing
  // anything.
  ASSERT_FALSE(Named<QPushButton>(&w, "cmdAdd")->isEnabled());
  action(&w, "mnuRefresh")->trigger();
  EXPECT_TRUE(Named<QPushButton>(&w, "cmdAdd")->isEnabled());
  for (const char* b : {"cmdEdit", "cmdDelete"}) EXPECT_FALSE(Named<QPushButton>(&w, b)->isEnabled()) << b;
  EXPECT_FALSE(action(&w, "mnuEditSG")->isEnabled());
  EXPECT_FALSE(action(&w, "mnuFile")->isEnabled());
  // isVisibleTo asks whether the list would show if its window did, so the answer does not depend
  // on the window being on the screen.
  EXPECT_TRUE(Named<QWidget>(&w, "MessageList")->isVisibleTo(&w));
  EXPECT_TRUE(action(&w, "mnuMessageSum")->isChecked());
}

// ---- whole texts --------------------------------------------------------------------------

class MalvorWholeTexts : public MalvorDevices {};

TEST_F(MalvorWholeTexts, TheDeleteConfirmationShowsWholeTexts) {
  Shell shell;
  shell.Load();
  frmMalvordata& w = *shell.window;
  auto* confirm = Named<QPushButton>(&w, "cmdConfirmDelete");
  clickRow(w, "File Transfer 1");
  mouseClick(Named<QPushButton>(&w, "cmdDelete"));
  ASSERT_TRUE(confirm->isVisible());
  const QImage shot = Screenshot(&w, "malvor_delete_confirmation");
  // The picture is in device pixels and the window's size is not, so the size is scaled by the
  // ratio between them.
  EXPECT_EQ(shot.size(), w.size() * w.devicePixelRatio());
  // The caption fits its button, and every button stands whole in the window.
  EXPECT_LE(confirm->fontMetrics().horizontalAdvance(confirm->text()) + 8, confirm->width());
  EXPECT_THAT(CutTexts(&w), ::testing::IsEmpty());
  // The buttons keep one column beside the list.
  auto* list = Named<QTreeWidget>(&w, "ListView1");
  for (const char* b : {"cmdAdd", "cmdEdit", "cmdDelete", "cmdConfirmDelete", "cmdOK", "cmdCancel"}) {
    auto* button = Named<QPushButton>(&w, b);
    // Confirm Delete appears only while a delete is armed, so its column is compared with that of
    // the others while it is showing.
    EXPECT_EQ(button->x(), confirm->x()) << b;
    EXPECT_GT(button->x(), list->geometry().right()) << b;
  }
  // Cancelled with the right button: nothing deleted.
  mouse(confirm, QEvent::MouseButtonPress, Qt::RightButton);
  EXPECT_FALSE(confirm->isVisible());
}

TEST_F(MalvorWholeTexts, TheConfiguratorsDialogsCutNoText) {
  Shell shell;
  shell.Load();
  frmMalvordata& w = *shell.window;
  auto look = [](QWidget* d, const char* name) {
    d->show();
    // The layout is settled when the pending events have been handled; measured earlier, the texts
    // would be compared with sizes that are not final.
    QApplication::processEvents();
    Screenshot(d, name);
    EXPECT_THAT(CutTexts(d), ::testing::IsEmpty()) << name;
    d->hide();
  };
  {
    // Each dialog lives in a block of its own and is gone before the next is made.
    frmDataBaseSelection d(shell.m, w);
    look(&d, "malvor_texts_selection");
  }
  {
    frmEditREG d(shell.m, w);
    look(&d, "malvor_texts_workstation");
  }
  {
    frmSecurity d(shell.m, &w);
    look(&d, "malvor_texts_security");
  }
  {
    frmOprToolBarConfig d(shell.m, &w);
    look(&d, "malvor_texts_toolbar");
  }
  {
    frmLyr2colorMap d(shell.m, &w);
    look(&d, "malvor_texts_colour_map");
  }
  {
    frmCalendar d(&w);
    look(&d, "malvor_texts_calendar");
  }
  {
    frmNem_DB d(shell.m, &w);
    look(&d, "malvor_texts_node_book");
    // The handler is called directly to bring the node book into the state of adding an entry, and
    // that state is looked at as well.
    d.cmdAdd_Click();
    look(&d, "malvor_texts_node_book_open");
  }
  // This form belongs to the shell and is made by the factory, so it is borrowed here and not
  // built like the others.
  look(&editorOf(shell), "malvor_texts_device_editor");
}

// The device list shows every caption and cell whole in the columns whose
// widths are its own, at any window size and list font; the widths the
// user's settings hold are the user's (StoredColumnWidths).
class MalvorListTexts : public MalvorDevices {};

TEST_F(MalvorListTexts, TheDeviceListCutsNoCaptionOrCell) {
  const struct {
    const char* storedWidth;  // of the type and window title columns; none: no stored width
    int windowWidth;          // 0: as the window opens
    int fontSteps;            // Increase Font Size this often
  } cases[] = {
      {nullptr, 0, 0}, {nullptr, 500, 0}, {nullptr, 1600, 0}, {"40", 0, 0}, {nullptr, 0, 3}, {"40", 0, 3},
  };
  for (const auto& c : cases) {
    const std::string label = fmt::format("{} px, window {}, font +{}", c.storedWidth ? c.storedWidth : "default",
                                          c.windowWidth, c.fontSteps);
    // Settings outlive a shell, so the widths of the case before are removed first. Both this and
    // the new widths have to come before Load, when the list takes them over.
    settings::deleteUserSettings(kProgramName);
    if (c.storedWidth)
      for (const char* key : {"DeviceType", "WindowTitle"})
        settings::writeUserSetting(kProgramName, "ListView1", key, c.storedWidth);
    Shell shell;
    shell.Load();
    frmMalvordata& w = *shell.window;
    if (c.windowWidth) w.resize(c.windowWidth, w.height());
    // Steps the font through the menu as a user would, so the columns have to be fitted again
    // after they were first laid out.
    for (int i = 0; i < c.fontSteps; ++i) action(&w, "mnuInc")->trigger();
    QApplication::processEvents();
    auto* list = Named<QTreeWidget>(&w, "ListView1");
    // An empty list has no cell to cut, and the check below would pass for nothing.
    ASSERT_GT(list->topLevelItemCount(), 0) << label;
    EXPECT_THAT(CutTexts(&w), ::testing::IsEmpty()) << label;
    // One picture is enough, of the case with default widths, size and font.
    if (!c.storedWidth && !c.windowWidth && !c.fontSteps) Screenshot(&w, "malvor_list_texts");
  }
}

// The device list keeps each width the user's settings hold, and one the
// user sets while it runs, through whatever fills it again; a column with
// no stored width opens wide enough for its caption and its cells, and
// keeps fitting them.
class StoredColumnWidths : public MalvorDevices {};

TEST_F(StoredColumnWidths, TheDeviceListKeepsTheUsersWidthsThroughEveryRefresh) {
  // Long enough that the title column must grow for it. The add case thereby tests that a column
  // without a stored width still follows its cells after the list was first filled.
  const std::string longTitle = "A device title wider than any column opens";
  const struct Case {
    const char* name;
    // The one thing done to the list in this case. The same widths must hold after each, because
    // each can fill or measure the list again.
    std::function<void(frmMalvordata&)> act;
  } cases[] = {
      {"load", [](frmMalvordata&) {}},
      {"refresh", [](frmMalvordata& w) { action(&w, "mnuRefresh")->trigger(); }},
      {"add",
       [&](frmMalvordata& w) {
         WhileEditorShown([&](frmAddEdit& e) {
           Named<QComboBox>(&e, "combDeviceType")->setCurrentText("I/O TYPER");
           Named<QLineEdit>(&e, "txtDeviceTitle")->setText(QString::fromStdString(longTitle));
           click(&e, "cmdOK");
         });
         click(&w, "cmdAdd");
         EXPECT_TRUE(rowTitled(w, longTitle));
       }},
      {"edit",
       [](frmMalvordata& w) {
         clickRow(w, "IO Typer 2");
         WhileEditorShown([](frmAddEdit& e) { click(&e, "cmdOK"); });
         click(&w, "cmdEdit");
       }},
      {"delete",
       [](frmMalvordata& w) {
         const int rows = Named<QTreeWidget>(&w, "ListView1")->topLevelItemCount();
         clickRow(w, "RO Typer 1");
         mouseClick(Named<QPushButton>(&w, "cmdDelete"));
         mouse(Named<QPushButton>(&w, "cmdConfirmDelete"), QEvent::MouseButtonPress, Qt::LeftButton);
         EXPECT_EQ(Named<QTreeWidget>(&w, "ListView1")->topLevelItemCount(), rows - 1);
       }},
      {"larger font",
       [](frmMalvordata& w) {
         for (int i = 0; i < 3; ++i) action(&w, "mnuInc")->trigger();
       }},
      {"smaller font", [](frmMalvordata& w) { action(&w, "mnuDEC")->trigger(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The type and window title columns narrowed by the user and stored;
    // no width stored for the others.
    settings::deleteUserSettings(kProgramName);
    settings::writeUserSetting(kProgramName, "ListView1", "DeviceType", "30");
    settings::writeUserSetting(kProgramName, "ListView1", "WindowTitle", "45");
    Shell shell;
    shell.Load();
    frmMalvordata& w = *shell.window;
    auto* list = Named<QTreeWidget>(&w, "ListView1");
    QHeaderView* header = list->header();
    // The user narrows the node column, which had no stored width.
    header->resizeSection(2, 40);
    c.act(w);
    QApplication::processEvents();
    // Exact widths, though 30 and 45 are too narrow for the texts: the user's choice goes before
    // fitting.
    EXPECT_EQ(header->sectionSize(0), 30);
    EXPECT_EQ(header->sectionSize(3), 45);
    EXPECT_EQ(header->sectionSize(2), 40);
    // Title and ID have no width from the user, so they must be at least as wide as both the
    // caption and the widest cell need.
    for (int column : {1, 4}) {
      EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "caption of column " << column;
      // The cast is needed because sizeHintForColumn is public in QAbstractItemView but protected
      // in QTreeView. The call is virtual, so the tree's own measure is still the one used.
      EXPECT_GE(header->sectionSize(column), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column))
          << "cells of column " << column;
    }
    EXPECT_THAT(CutTexts(&w), ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace vor::malvor
