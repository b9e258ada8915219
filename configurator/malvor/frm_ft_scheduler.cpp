/*
 * Edits the file transfer schedule that belongs to one directive number and writes it back to the
 * schedule table. The constructor builds the controls and loads the row, or the values of a new
 * schedule when there is none; callbacks then keep each text box and its up-down together. OK
 * checks the texts first and stores them through ApplyDataValues(), while Cancel, Escape and the
 * close box share one way out. CurrentDirectiveID must be set before the window is built, because
 * loading derives the row's key from it. When the window serves a detail request, leaving it also
 * takes down the editor and the main window.
 */
#include "configurator/malvor/frm_ft_scheduler.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/stat.h>

#include "configurator/common/config_access.h"
#include "configurator/malvor/device_editor.h"
#include "configurator/malvor/frm_malvordata.h"
#include "configurator/malvor/malvor.h"
#include "configurator/malvor/shell_logic.h"
#include "platform/launch/launch.h"
#include "platform/ui/box_focus.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/path_drops.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"
#include "platform/values/errors.h"

namespace vor::malvor {

namespace {

constexpr std::string_view kScheduleMessageTitle = "Configurator Message File Transfer";
constexpr std::string_view kOkErrorTitle = "Error Ok button ";
constexpr int kInfoForeground = ui::kIconInformation | ui::kSetForeground;
constexpr int kExclamationForeground = ui::kIconExclamation | ui::kSetForeground;
const char* const kWeekdays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kWeeks[5] = {"First", "Second", "Third", "Fourth", "Last"};

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

// Today as an OLE date with the time of day dropped, taken from the process's clock and not
// directly from the system, so a replaced clock also changes the default dates.
double today() { return values::dateOnly(values::oleFromTimePoint(clock::Clock::current().wallNow())); }

}  // namespace

// ---- the up-down control -------------------------------------------------------

UpDown::UpDown(int minimum, int maximum, QWidget* parent) : QWidget(parent), value_(minimum), min_(minimum), max_(maximum) {
  // The value starts at the minimum and no callback is attached yet, so building the control
  // notifies nobody.
  up_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_ = new QToolButton(this);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    b->setFixedSize(16, 11);
  }
  // The arrows stop at the limits and do not wrap round: at 24 of 24 a further click, or the
  // auto-repeat of a held button, does nothing.
  connect(up_, &QToolButton::clicked, this, [this] {
    if (value_ < max_) setValue(value_ + 1);
  });
  connect(down_, &QToolButton::clicked, this, [this] {
    if (value_ > min_) setValue(value_ - 1);
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(up_);
  layout->addWidget(down_);
  setFixedSize(16, 22);
}

// Limits the value to the range and reports it only when it differs from the one held. That
// silence on an equal value is what ends the loops between a box and its up-down, where each
// writes the other. With a range of 1 to 24, 30 becomes 24, and a second 30 causes no callback.
void UpDown::setValue(int value) {
  // std::clamp needs a lower limit that is not above the upper one; the inner max keeps that true
  // even if the maximum has been set below the minimum.
  value = std::clamp(value, min_, std::max(min_, max_));
  if (value == value_) return;
  value_ = value;
  if (changed_) changed_(value_);
}

// ---- the window ------------------------------------------------------------------

frmFTScheduler::frmFTScheduler(Malvor& m, QWidget* parent) : QDialog(parent), m_(m) {
  setObjectName(QStringLiteral("frmFTScheduler"));
  setWindowTitle(QStringLiteral("Kestra Vor File Transfer Scheduler"));
  // The controls and their callbacks must exist before load() runs, since loading works by writing
  // into them.
  buildControls();
  load();
}

frmFTScheduler::~frmFTScheduler() {
  // Stopping the timer ends the ticks for this window; a tick already queued is caught by the
  // QPointer check in load().
  if (timer_) clock::Clock::current().stopTimer(timer_);
}

// Creates the controls, lays them out and only at the end attaches the callbacks, so setting up
// the ranges triggers none of them. The object names are set here too, and a lookup by name
// depends on their exact spelling.
void frmFTScheduler::buildControls() {
  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
  };
  auto* label6 = new QLabel(QStringLiteral("Directive File Path"), this);
  named(label6, "Label6");
  directivePath_ = new QLineEdit(this);
  named(directivePath_, "txtDirectivePath");
  ui::takeDroppedPaths(*directivePath_);
  auto* browse = new QPushButton(QStringLiteral("Browse"), this);
  named(browse, "cmdBrowse");
  browse->setToolTip(QStringLiteral("Select desired directive file to process"));
  auto* view = new QPushButton(QStringLiteral("View "), this);
  named(view, "cmdView");
  view->setToolTip(QStringLiteral("View directive file in the text editor."));
  connect(browse, &QPushButton::clicked, this, [this] { cmdBrowse_Click(); });
  connect(view, &QPushButton::clicked, this, [this] { cmdView_Click(); });

  auto* activation = new QGroupBox(QStringLiteral("Transfer Activation"), this);
  named(activation, "TransActFrame");
  disable_ = new QRadioButton(QStringLiteral("Disabled"), activation);
  named(disable_, "optTransActDisable");
  enable_ = new QRadioButton(QStringLiteral("Enabled"), activation);
  named(enable_, "optTransActEnable");
  auto* activationLayout = new QHBoxLayout(activation);
  activationLayout->addWidget(disable_);
  activationLayout->addWidget(enable_);
  disable_->setChecked(true);

  time_ = new QLabel(this);
  named(time_, "lblTime");

  // Start date and time.
  sFrame_ = new QGroupBox(QStringLiteral("Start Date/Time"), this);
  named(sFrame_, "SFrame");
  auto* onDate = new QLabel(QStringLiteral("On Date:"), sFrame_);
  named(onDate, "lblOnDate");
  picker_ = new QDateEdit(sFrame_);
  named(picker_, "DTPicker1");
  picker_->setCalendarPopup(true);
  picker_->setDisplayFormat(QStringLiteral("M/d/yyyy"));
  for (int i = 0; i < 3; ++i) {
    date_[i] = new QLineEdit(sFrame_);
    date_[i]->setObjectName(QStringLiteral("txtDate_%1").arg(i));
    date_[i]->setFixedWidth(i == 2 ? 44 : 28);
  }
  auto* startTime = new QLabel(QStringLiteral("Start Time"), sFrame_);
  named(startTime, "lblStartTime");
  hour_ = new QLineEdit(sFrame_);
  named(hour_, "txtHour");
  hour_->setToolTip(QStringLiteral("Enter hour (format 0-23)"));
  auto* colon = new QLabel(QStringLiteral(":"), sFrame_);
  named(colon, "lblColon");
  minute_ = new QLineEdit(sFrame_);
  named(minute_, "txtMinute");
  minute_->setToolTip(QStringLiteral("Enter Minutes (format 0-59)"));
  ampm_ = new QLineEdit(sFrame_);
  named(ampm_, "txtAMPM");
  ampm_->setReadOnly(true);
  for (QLineEdit* box : {hour_, minute_, ampm_}) box->setFixedWidth(32);
  hourStart_ = new UpDown(0, kHourMax, sFrame_);
  named(hourStart_, "HourStart");
  minStart_ = new UpDown(0, kMinuteMax, sFrame_);
  named(minStart_, "MinStart");
  ampmStart_ = new UpDown(0, 1, sFrame_);
  named(ampmStart_, "AMPMStart");
  auto* hours = new QLabel(QStringLiteral("0-23"), sFrame_);
  named(hours, "lbl023");
  auto* minutes = new QLabel(QStringLiteral("0-59"), sFrame_);
  named(minutes, "lbl059");
  auto* sLayout = new QGridLayout(sFrame_);
  sLayout->addWidget(onDate, 0, 0);
  sLayout->addWidget(picker_, 0, 1, 1, 4);
  auto* dateRow = new QHBoxLayout;
  for (QLineEdit* d : date_) dateRow->addWidget(d);
  dateRow->addStretch();
  sLayout->addLayout(dateRow, 0, 5, 1, 4);
  sLayout->addWidget(startTime, 1, 0);
  auto* timeRow = new QHBoxLayout;
  timeRow->addWidget(hour_);
  timeRow->addWidget(hourStart_);
  timeRow->addWidget(colon);
  timeRow->addWidget(minute_);
  timeRow->addWidget(minStart_);
  timeRow->addWidget(ampm_);
  timeRow->addWidget(ampmStart_);
  timeRow->addStretch();
  sLayout->addLayout(timeRow, 1, 1, 1, 8);
  auto* hints = new QHBoxLayout;
  hints->addWidget(hours);
  hints->addSpacing(24);
  hints->addWidget(minutes);
  hints->addStretch();
  sLayout->addLayout(hints, 2, 1, 1, 8);

  // Repeat kinds.
  repeatFrame_ = new QGroupBox(QStringLiteral("Repeat Interval"), this);
  named(repeatFrame_, "RepeatFrame");
  repeatGroup_ = new QButtonGroup(this);
  const char* const optionNames[5] = {"optOnce", "optEvery", "optdayofWeek", "optWeekofMonth", "optDay"};
  const char* const optionCaptions[5] = {"Only Once", "Every", "Day of the Week...", "Week of the Month...", "Day"};
  for (int i = 0; i < 5; ++i) {
    repeatOption_[i] = new QRadioButton(QLatin1String(optionCaptions[i]), repeatFrame_);
    named(repeatOption_[i], optionNames[i]);
    // The button IDs and the repeat kinds both run from 1 to 5 in caption order: "Only Once" is 1
    // and "Day" is 5. selectRepeat() relies on this when it goes back from kind to button with k -
    // 1, so reordering the captions would change the stored meaning.
    repeatGroup_->addButton(repeatOption_[i], i + 1);
    connect(repeatOption_[i], &QRadioButton::clicked, this,
            [this, i] { selectRepeat(static_cast<configdb::RepeatKind>(i + 1)); });
  }
  everyAmount_ = new QLineEdit(repeatFrame_);
  named(everyAmount_, "txtEveryHour");
  everyAmount_->setFixedWidth(36);
  everyUpDown_ = new UpDown(1, 24, repeatFrame_);
  named(everyUpDown_, "HourMinUpDown");
  units_ = new QComboBox(repeatFrame_);
  named(units_, "cmbotimeselector");
  dayOfMonth_ = new QLineEdit(repeatFrame_);
  named(dayOfMonth_, "txtDayofMonth");
  dayOfMonth_->setFixedWidth(36);
  dayUpDown_ = new UpDown(1, kDayOfMonthMax, repeatFrame_);
  named(dayUpDown_, "DayVScroll");
  ofEveryMonth_ = new QLabel(QStringLiteral("of every Month"), repeatFrame_);
  named(ofEveryMonth_, "lblOfEM");
  auto* rLayout = new QGridLayout(repeatFrame_);
  rLayout->addWidget(repeatOption_[0], 0, 0);
  rLayout->addWidget(repeatOption_[1], 1, 0);
  auto* everyRow = new QHBoxLayout;
  everyRow->addWidget(everyAmount_);
  everyRow->addWidget(everyUpDown_);
  everyRow->addWidget(units_);
  everyRow->addStretch();
  rLayout->addLayout(everyRow, 1, 1);
  rLayout->addWidget(repeatOption_[2], 2, 0);
  rLayout->addWidget(repeatOption_[3], 3, 0);
  rLayout->addWidget(repeatOption_[4], 4, 0);
  auto* dayRow = new QHBoxLayout;
  dayRow->addWidget(dayOfMonth_);
  dayRow->addWidget(dayUpDown_);
  dayRow->addWidget(ofEveryMonth_);
  dayRow->addStretch();
  rLayout->addLayout(dayRow, 4, 1);

  dofwFrame_ = new QGroupBox(QStringLiteral("Day of the Week"), this);
  named(dofwFrame_, "DofWFrame");
  auto* dLayout = new QGridLayout(dofwFrame_);
  for (int i = 0; i < 7; ++i) {
    dayOfWeek_[i] = new QCheckBox(QLatin1String(kWeekdays[i]), dofwFrame_);
    dayOfWeek_[i]->setObjectName(QStringLiteral("chkDayofWeek_%1").arg(i));
    // Fills four rows and then starts the second column: Wednesday (3) goes to row 3, column 0,
    // and Thursday (4) to row 0, column 1.
    dLayout->addWidget(dayOfWeek_[i], i % 4, i / 4);
  }
  wofmFrame_ = new QGroupBox(QStringLiteral("Week of the Month"), this);
  named(wofmFrame_, "WofMFrame");
  auto* wLayout = new QGridLayout(wofmFrame_);
  for (int i = 0; i < 5; ++i) {
    weekOfMonth_[i] = new QCheckBox(QLatin1String(kWeeks[i]), wofmFrame_);
    weekOfMonth_[i]->setObjectName(QStringLiteral("chkWeekofMonth_%1").arg(i));
    // Three rows per column: "Fourth" (3) lands at row 0, column 1, and "Last" (4) at row 1,
    // column 1. Row 3 stays free for the weekday label and its list.
    wLayout->addWidget(weekOfMonth_[i], i % 3, i / 3);
  }
  auto* dayOfWeekLabel = new QLabel(QStringLiteral("day of week"), wofmFrame_);
  named(dayOfWeekLabel, "lblDayOfWeek");
  weekday_ = new QComboBox(wofmFrame_);
  named(weekday_, "ComboDayofWeek");
  wLayout->addWidget(dayOfWeekLabel, 3, 0);
  wLayout->addWidget(weekday_, 3, 1);

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  named(ok_, "cmdOK");
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  named(cancel_, "cmdCancel");
  // With autoDefault off, neither of these two buttons becomes the default merely by being an
  // auto-default button, so Enter in a text box does not press OK or Cancel by that route.
  ok_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  connect(ok_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(label6);
  pathRow->addWidget(directivePath_, 1);
  pathRow->addWidget(browse);
  pathRow->addWidget(view);
  auto* activationRow = new QHBoxLayout;
  activationRow->addWidget(activation);
  activationRow->addStretch();
  activationRow->addWidget(time_);
  auto* weekFrames = new QVBoxLayout;
  weekFrames->addWidget(dofwFrame_);
  weekFrames->addWidget(wofmFrame_);
  auto* repeatRow = new QHBoxLayout;
  repeatRow->addWidget(repeatFrame_, 1);
  repeatRow->addLayout(weekFrames);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(pathRow);
  layout->addLayout(activationRow);
  layout->addWidget(sFrame_);
  layout->addLayout(repeatRow);
  layout->addLayout(ButtonRow({ok_, cancel_}));

  // The rules that tie the boxes and their up-downs together.
  hourStart_->onChange([this](int v) { hourStartChanged(v); });
  minStart_->onChange([this](int v) { minute_->setText(QString::number(v)); });
  ampmStart_->onChange([this](int v) { ampmChanged(v); });
  everyUpDown_->onChange([this](int v) { everyAmount_->setText(QString::number(v)); });
  dayUpDown_->onChange([this](int v) { dayOfMonth_->setText(QString::number(v)); });
  connect(everyAmount_, &QLineEdit::textChanged, this, [this] { amountChanged(everyAmount_, everyUpDown_); });
  connect(dayOfMonth_, &QLineEdit::textChanged, this, [this] { amountChanged(dayOfMonth_, dayUpDown_); });
  // The upper limit depends on the unit: 60 for MINUTE, 24 for anything else. amountChanged()
  // compares typed amounts with this limit, so the unit has to be known before an amount is
  // judged.
  connect(units_, &QComboBox::currentIndexChanged, this,
          [this] { everyUpDown_->setMaximum(units_->currentText() == QStringLiteral("MINUTE") ? 60 : 24); });
  connect(picker_, &QDateEdit::dateChanged, this, [this] { dateChanged(); });
  // The hour is taken over when the box loses focus and not at each key, so a half-typed hour such
  // as the 1 of 15 does not switch AM and PM.
  ui::watchBoxFocus(hour_, {}, [this] { hourLostFocus(); });

  // The values of a new schedule until the load shows others.
  directivePath_->setText(QStringLiteral("NULL"));
  hour_->setText(QStringLiteral("0"));
  minute_->setText(QStringLiteral("0"));
  ampm_->setText(QStringLiteral("AM"));
  everyAmount_->setText(QStringLiteral("1"));
  dayOfMonth_->setText(QStringLiteral("1"));
  applyRepeatGroups({});
  setWindowIcon(DeviceIcon(9));
}

// Runs one part of the load and turns an exception into a line in the message list, where a list
// is attached. The later steps still run, so one failure does not leave the other controls
// unfilled; loadError_ remembers it for the single box at the end.
void frmFTScheduler::loadStep(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    loadError_ = true;
    if (m_.appendMessageLine)
      m_.appendMessageLine(fmt::format("FILE TRANSFER CONFIG ERROR:\r\n{}-{}-frmFTScheduler load",
                                       configdb::FaultDescription(e), configdb::FaultNumber(e)));
  }
}

// The steps build on one another: the lists are filled before the row selects entries in them, the
// table is opened before it is read, and the up-downs are set after the boxes show the stored
// values.
void frmFTScheduler::load() {
  loadError_ = false;
  ok_->setEnabled(true);
  loadStep([&] {
    const double t = today();
    // setDate() emits no signal when the date does not change, so dateChanged() is called directly
    // to make sure that the three date boxes are filled.
    picker_->setDate(QDate(values::yearOf(t), values::monthOf(t), values::dayOfMonth(t)));
    dateChanged();
    tickClock();
  });
  loadStep([&] {
    units_->addItems({QStringLiteral("HOUR"), QStringLiteral("MINUTE")});
    units_->setCurrentIndex(0);
    for (const char* d : kWeekdays) weekday_->addItem(QLatin1String(d));
    weekday_->setCurrentIndex(0);
  });
  loadStep([&] {
    // The table stays open in the shared state while the window is in use; ApplyDataValues()
    // writes through this same recordset.
    m_.ScheduleRecordset = m_.connection.database().OpenRecordset(configdb::kScheduleTable, db::RecordsetType::Table);
  });
  loadStep([&] { GetCurrentData(m_.ScheduleRecordset, configdb::kFirstScheduleSlot); });
  loadStep([&] {
    // Brings the up-downs to the amounts now shown. If setting the boxes already did so, the equal
    // value makes these calls do nothing.
    everyUpDown_->setValue(UpDownValueForAmount(ss(everyAmount_->text())));
    dayUpDown_->setValue(UpDownValueForAmount(ss(dayOfMonth_->text())));
  });
  loadStep([&] {
    // The leading number of the text is used and capped at the largest allowed value before it
    // reaches the up-down. A changed hour runs hourStartChanged(), which also rewrites the AM/PM
    // text from that hour.
    hourStart_->setValue(std::min(static_cast<int>(values::leadingNumber(ss(hour_->text()))), kHourMax));
    minStart_->setValue(std::min(static_cast<int>(values::leadingNumber(ss(minute_->text()))), kMinuteMax));
  });
  loadStep([&] {
    // The AM/PM up-down is matched to the text: 0 for AM, 1 for PM. Other text leaves it alone.
    if (ampm_->text() == QStringLiteral("AM")) ampmStart_->setValue(0);
    if (ampm_->text() == QStringLiteral("PM")) ampmStart_->setValue(1);
  });
  // The clock label, renewed every second on the process's clock.
  QPointer<frmFTScheduler> self(this);
  // The clock's callback touches no widget itself. It queues the update to the application's
  // thread, and the pointer is tested there because the window may be destroyed between the
  // queuing and the call.
  timer_ = clock::Clock::current().startTimer(std::chrono::seconds(1), [self] {
    QMetaObject::invokeMethod(
        qApp, [self] {
          if (self) self->tickClock();
        },
        Qt::QueuedConnection);
  });
  if (loadError_)
    ui::showMessageBox("Recieved load error check Configurator message list", kExclamationForeground, kScheduleMessageTitle);
}

void frmFTScheduler::tickClock() {
  time_->setText(TimeText());
}

QString frmFTScheduler::TimeText() const {
  return qs(GeneralDate(clock::Clock::current().wallNow()));
}

// Shows the schedule of the current directive in the given slot. associatedId_ is computed first
// and kept, because ApplyDataValues() later looks for the row by this key and not by a position in
// the table.
void frmFTScheduler::GetCurrentData(db::Recordset& schedules, int slot) {
  associatedId_ = configdb::ScheduleKey(m_.CurrentDirectiveID, slot);
  noRecord_ = false;
  // Starting from a new schedule dated today means that the code below can show a missing row and
  // a stored one in the same way.
  configdb::ScheduleRecord r = configdb::NewSchedule(associatedId_, today());
  try {
    // No row of its own (also an empty table): a new schedule, added on OK.
    if (schedules.RecordCount() < 1 || !configdb::SeekSchedule(schedules, associatedId_)) {
      noRecord_ = true;
    } else {
      r = configdb::ReadScheduleFields(schedules, today());
    }
  } catch (const std::exception&) {
    return;  // nothing readable: the controls keep what they show
  }
  directivePath_->setText(qs(r.directiveFilePath));
  everyAmount_->setText(QString::number(r.everyAmount));
  dayOfMonth_->setText(QString::number(r.dayOfMonth));
  // List index 1 is MINUTE and 0 is HOUR, as filled in by load(); Texts() uses the same mapping on
  // the way back, so the two must change together.
  units_->setCurrentIndex(r.everyUnits == configdb::kEveryMinutes ? 1 : 0);
  hour_->setText(QString::number(r.startHour));
  minute_->setText(QString::number(r.startMinute));
  ampm_->setText(r.startAmPm == 0 ? QStringLiteral("AM") : QStringLiteral("PM"));
  // The stored date goes through showDate() because it need not be a real date; the picker alone
  // could not show such numbers.
  showDate(r.startMonth, r.startDay, r.startYear);
  (r.transferActivate ? enable_ : disable_)->setChecked(true);
  for (int d = 0; d < 7; ++d) dayOfWeek_[d]->setChecked(r.weekdays[static_cast<std::size_t>(d)]);
  for (int w = 0; w < 5; ++w) weekOfMonth_[w]->setChecked(r.weeksOfMonth[static_cast<std::size_t>(w)]);
  // Stored days from 0 (Sunday) to 6 (Saturday) select an entry. Anything else, for example 7,
  // gives index -1 and an empty selection.
  weekday_->setCurrentIndex(r.weekOfMonthDay >= 0 && r.weekOfMonthDay <= 6 ? r.weekOfMonthDay : -1);
  // Comes last because it also decides which of the controls filled above are enabled.
  selectRepeat(r.repeat);
}

// The boxes are what Texts() reads, so they receive the stored numbers unchanged. For month 2, day
// 31 no valid date exists: the boxes show 2 and 31, and the picker keeps its earlier date.
void frmFTScheduler::showDate(int month, int day, int year) {
  date_[0]->setText(QString::number(month));
  date_[1]->setText(QString::number(day));
  date_[2]->setText(QString::number(year));
  // The picker takes the stored date when it is one; the boxes keep the
  // numbers either way.
  const QDate stored(year, month, day);
  if (stored.isValid()) {
    // Without the blocker the picker would emit dateChanged and write the boxes a second time.
    const QSignalBlocker quiet(picker_);
    picker_->setDate(stored);
  }
}

// Copies the picker into the boxes, replacing whatever was typed there. It does not work the other
// way: typing in a date box leaves the picker as it is.
void frmFTScheduler::dateChanged() {
  const QDate d = picker_->date();
  date_[0]->setText(QString::number(d.month()));
  date_[1]->setText(QString::number(d.day()));
  date_[2]->setText(QString::number(d.year()));
}

// Records the kind and shows it. A kind outside 1 to 5 still stays in repeat_, and is written back
// on OK unless the user picks a button, but it is shown with no button checked.
void frmFTScheduler::selectRepeat(configdb::RepeatKind kind) {
  repeat_ = kind;
  const int k = static_cast<int>(kind);
  if (k >= 1 && k <= 5) {
    repeatOption_[k - 1]->setChecked(true);
  } else {
    // An exclusive group does not let its checked button be cleared, so exclusivity is switched
    // off while the buttons are cleared.
    repeatGroup_->setExclusive(false);
    for (QRadioButton* o : repeatOption_) o->setChecked(false);
    repeatGroup_->setExclusive(true);
  }
  applyRepeatGroups(GroupsForRepeat(kind));
}

// Enables only the controls that the chosen kind uses.
void frmFTScheduler::applyRepeatGroups(const RepeatGroups& g) {
  for (QWidget* w : std::initializer_list<QWidget*>{everyAmount_, everyUpDown_, units_}) w->setEnabled(g.every);
  for (QWidget* w : std::initializer_list<QWidget*>{dayOfMonth_, dayUpDown_, ofEveryMonth_}) w->setEnabled(g.dayOfMonth);
  // The two week frames stand outside repeatFrame_, so disabling that frame does not reach them.
  // Testing sFrame_ keeps them disabled after SetAllDisabled(), even if the repeat kind is shown
  // again.
  dofwFrame_->setEnabled(g.daysOfWeek && sFrame_->isEnabled());
  wofmFrame_->setEnabled(g.weekOfMonth && sFrame_->isEnabled());
}

// The up-down counts a 24-hour clock, so 11 gives AM and 12 gives PM. The hour box is written
// first because setting ampmStart_ can run ampmChanged(), which reads that box.
void frmFTScheduler::hourStartChanged(int value) {
  hour_->setText(QString::number(value));
  ampm_->setText(value < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
  ampmStart_->setValue(value < 12 ? 0 : 1);
}

// An empty result from HourAfterHalfChange() leaves the hour box untouched; the AM/PM text changes
// in either case.
void frmFTScheduler::ampmChanged(int value) {
  const bool pm = value == 1;
  ampm_->setText(pm ? QStringLiteral("PM") : QStringLiteral("AM"));
  // The hour box moves by twelve; the hour's up-down stays where it is.
  if (const auto hour = HourAfterHalfChange(ss(hour_->text()), pm)) hour_->setText(qs(*hour));
}

void frmFTScheduler::hourLostFocus() {
  // A typed hour the up-down cannot hold stays as typed; OK refuses it.
  const auto hour = TypedWholeNumber(ss(hour_->text()));
  if (!hour || *hour < 0 || *hour > kHourMax) return;
  // If the up-down already holds this hour, setValue() runs no callback, which is why the AM/PM
  // text is also set directly below. A typed 15 gives PM, a typed 9 gives AM.
  hourStart_->setValue(*hour);
  ampm_->setText(*hour >= 12 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

// Carries a typed amount to its up-down and corrects the box where needed. With a maximum of 24, a
// typed 30 returns early and stays visible for the check on OK. A typed 0 gives the up-down 1, and
// since neither the text nor the number matches, "1" is written back. Another spelling of the same
// number is left alone.
void frmFTScheduler::amountChanged(QLineEdit* box, UpDown* upDown) {
  const int value = UpDownValueForAmount(ss(box->text()));
  // An amount beyond the up-down's range stays as typed; OK refuses it.
  if (value > upDown->maximum()) return;
  upDown->setValue(value);
  // 0, nothing or no number in the box: the up-down's 1 is written back.
  if (box->text() != QString::number(upDown->value()) && TypedWholeNumber(ss(box->text())) != upDown->value())
    box->setText(QString::number(upDown->value()));
}

// Disabling a frame disables everything in it, so the single controls keep their own state for
// when the frame is enabled again.
void frmFTScheduler::SetAllDisabled() {
  for (QGroupBox* frame : {sFrame_, wofmFrame_, repeatFrame_, dofwFrame_}) frame->setEnabled(false);
}

// Both the check in cmdOK_Click() and the write in ApplyDataValues() take their input from here,
// so the texts that were checked are the ones that get stored.
ScheduleTexts frmFTScheduler::Texts() const {
  ScheduleTexts t;
  t.hour = ss(hour_->text());
  t.minute = ss(minute_->text());
  t.amount = ss(everyAmount_->text());
  t.units = units_->currentIndex() == 1 ? configdb::kEveryMinutes : configdb::kEveryHours;
  t.dayOfMonth = ss(dayOfMonth_->text());
  t.month = ss(date_[0]->text());
  t.day = ss(date_[1]->text());
  t.year = ss(date_[2]->text());
  return t;
}

// ---- commands ---------------------------------------------------------------------

void frmFTScheduler::ApplyDataValues() {
  if (cancelled_) return;
  db::Recordset& rs = m_.ScheduleRecordset;
  // The row is found again by its key, so that a reopened table still
  // writes the row this window showed; a row that is not there is added.
  if (rs.RecordCount() > 0 && configdb::SeekSchedule(rs, associatedId_))
    rs.Edit();
  else
    rs.AddNew();
  // Edit() or AddNew() has started a change by now, so each way out of this block has to finish it
  // with Update() or drop it with CancelUpdate().
  try {
    configdb::ScheduleRecord r = configdb::NewSchedule(associatedId_, today());
    DeviceEditor* editor = m_.AddEdit();
    const auto now = clock::Clock::current().wallNow();
    // The second within the current minute, from 0 to 59: 125 seconds since the epoch give 5.
    // KestraNemidFor() takes it together with the node name.
    const int seconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() % 60);
    // Node name, address and port come from the device editor as it stands now and not from the
    // old schedule row. Without an open editor they are empty.
    r.nodeName = configdb::KestraNemidFor(editor ? editor->NodeName() : std::string(), seconds);
    r.nodeAddress = editor ? editor->NodeAddress() : std::string();
    r.portNumber = editor ? editor->PortNumber() : std::string();
    r.directiveFilePath = ss(directivePath_->text());
    TakeScheduleTexts(Texts(), r);
    // The index is stored as it is, so an empty selection is written as -1, which GetCurrentData()
    // shows as empty again.
    r.weekOfMonthDay = static_cast<std::int16_t>(weekday_->currentIndex());
    for (int d = 0; d < 7; ++d) r.weekdays[static_cast<std::size_t>(d)] = dayOfWeek_[d]->isChecked();
    for (int w = 0; w < 5; ++w) r.weeksOfMonth[static_cast<std::size_t>(w)] = weekOfMonth_[w]->isChecked();
    r.startAmPm = configdb::StartTimeAmPmCode(ss(ampm_->text()));
    r.transferActivate = !disable_->isChecked();
    r.repeat = repeat_;
    configdb::WriteScheduleFields(rs, r);
    rs.Update();
  } catch (...) {
    try {
      // A failure of the cancel itself is swallowed so that the exception rethrown below is still
      // the one that stopped the write.
      rs.CancelUpdate();
    } catch (const std::exception&) {
    }
    throw;
  }
  // Reached only after a successful write: the table is closed and the shared recordset is
  // replaced by an empty one, so nothing goes on using the closed one.
  rs.Close();
  rs = db::Recordset();
}

// Refused texts keep the window open with a message and nothing written. Once they pass, the
// window is hidden first and the row is written afterwards, so messages about a failed write
// appear without the window behind them.
void frmFTScheduler::cmdOK_Click() {
  if (const auto problem = CheckScheduleTexts(Texts())) {
    ui::showMessageBox(problem->message, kExclamationForeground, kScheduleMessageTitle);
    return;
  }
  cancelled_ = false;
  // done() hides the window, but a running exec() returns only after this handler has, so the
  // caller continues when the write has been tried.
  done(Accepted);
  try {
    (void)m_.ScheduleRecordset.Name();
  } catch (const std::exception& e) {
    ui::showMessageBox(configdb::FaultDescription(e) + "\r\nThe current FT Table has been corrupted\r\nabort all operation and start over",
               kInfoForeground, kOkErrorTitle);
  }
  try {
    ApplyDataValues();
  } catch (const std::exception& e) {
    ui::showMessageBox(configdb::FaultDescription(e), kInfoForeground, kOkErrorTitle);
    return;
  }
  if (DeviceEditor* editor = m_.AddEdit()) editor->SetAdvancedEnabled(false);
  noRecord_ = false;
  // A detail request exists only for this one edit, so after storing the row the remaining windows
  // are closed too.
  if (m_.DetailEditRequest) endDetailRequest();
}

// cancelled_ makes ApplyDataValues() return before it touches the table. The request flag is read
// before the scheduler is unloaded, so the decision below rests on its value at the moment of the
// cancel.
void frmFTScheduler::cmdCancel_Click() {
  cancelled_ = true;
  m_.UnloadCalendar();
  const bool detail = m_.DetailEditRequest;
  m_.UnloadScheduler();
  if (detail) endDetailRequest();
}

// Ends a run that was started for one schedule: the database is closed first, then the windows go
// from the innermost outwards, with the main window last. The editor is asked for again at each
// use and tested for null, since it may not exist or may have gone in the meantime.
void frmFTScheduler::endDetailRequest() {
  m_.connection.CloseConfigDatabaseIfOpen();
  m_.UnloadCalendar();
  if (DeviceEditor* editor = m_.AddEdit()) editor->UnloadAdvColorSelect();
  m_.UnloadScheduler();
  if (DeviceEditor* editor = m_.AddEdit()) editor->Unload();
  if (m_.main) m_.main->close();
}

// QDialog calls reject() for the Escape key, so Escape takes the same route as the Cancel button
// and does not merely hide the window.
void frmFTScheduler::reject() { cmdCancel_Click(); }

void frmFTScheduler::closeEvent(QCloseEvent* event) {
  // The close box leaves as Cancel does, so that a request of another
  // program never leaves the configurator running without a window.
  event->ignore();
  cmdCancel_Click();
}

void frmFTScheduler::cmdBrowse_Click() {
  ui::FileDialogRequest request;
  request.cancelError = true;
  // The folder name is appended directly, so InstallPath has to end in a separator.
  request.initDir = m_.InstallPath + "DirectiveFiles/";
  request.filter = "All Files (*.*)|*.*|Text Files(*.txt)|*.txt";
  request.filterIndex = 1;
  try {
    // A cancelled dialog can show up in two ways, as a flag in the result or as the
    // DialogCancelled error; both leave the path as it was and show no message.
    const ui::FileDialogResult chosen = ui::showOpen(request);
    if (!chosen.cancelled) directivePath_->setText(qs(chosen.fileName));
  } catch (const values::RuntimeError& e) {
    if (e.number() == values::err::DialogCancelled) return;
    ui::showMessageBox(fmt::format("File Transfer Browse Err\r\n{}-{}", e.description(), e.number()), kExclamationForeground,
               kScheduleMessageTitle);
  } catch (const std::exception& e) {
    ui::showMessageBox(fmt::format("File Transfer Browse Err\r\n{}-{}", configdb::FaultDescription(e), configdb::FaultNumber(e)),
               kExclamationForeground, kScheduleMessageTitle);
  }
}

// Only an existing regular file goes to the editor. An empty path, a missing file and a directory
// are refused with the same message, and so is the initial text "NULL" unless a file of that name
// exists.
void frmFTScheduler::cmdView_Click() {
  const std::string path = ss(directivePath_->text());
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    ui::showMessageBox(fmt::format("The directive file \"{}\" is not a file that can be viewed.", path), kExclamationForeground,
               kScheduleMessageTitle);
    return;
  }
  const int result = launch::openInEditor(path);
  // The launch reports failure through its return code and not by an exception, so the code has to
  // be tested here; it is included in the message.
  if (launch::shellOpenFailed(result))
    ui::showMessageBox(fmt::format("The directive file \"{}\" could not be opened in an editor (error {}).", path, result),
               kExclamationForeground, kScheduleMessageTitle);
}

// ---- opening it ---------------------------------------------------------------------

void OpenScheduleEditorFromDeviceEditor(Malvor& m) {
  // Settles the directive number before it asks for the scheduler window. In edit mode 1 the
  // number comes from the device's row, then from the number drawn earlier in this opening;
  // otherwise CurrentDirectiveID is used as it stands. Only if the result is 0 is a new one drawn.
  // For example, a null reference with 57 drawn earlier gives 57, and with 0 drawn earlier gives a
  // fresh number.
  if (DeviceEditor* editor = m.AddEdit()) editor->SetOKEnabled(true);
  m.ScheduleEdited = true;
  if (m.DeviceEditMode == 1 && m.connection.SeekEmulatorRecord(m.CurrentEmulatorID)) {
    const values::Variant reference = m.connection.recordset().Fields("DirectiveIDReference").Value();
    try {
      // A null reference and one that cannot be converted are both treated as 0, meaning that the
      // device has no number yet.
      m.CurrentDirectiveID = reference.isNull() ? 0 : values::toLong(reference);
    } catch (const std::exception&) {
      m.CurrentDirectiveID = 0;
    }
    // A row still at 0 keeps the number this opening of the editor drew,
    // so that a second Advanced does not orphan the first one's schedule.
    if (m.CurrentDirectiveID == 0) m.CurrentDirectiveID = m.DirectiveIdDrawn;
  }
  // Two devices sharing a number would run, and delete, each other's
  // schedules: a new number is one no device and no schedule row uses.
  if (m.CurrentDirectiveID == 0) {
    m.CurrentDirectiveID = configdb::DrawUnusedDirectiveId(m.connection.database());
    // Remembering the drawn number lets the next opening find it while the device's row still
    // holds 0.
    m.DirectiveIdDrawn = m.CurrentDirectiveID;
  }
  // If this call builds the window, its load uses CurrentDirectiveID for the key, so the number
  // above has to be final by now.
  frmFTScheduler& s = m.Scheduler();
  if (m.main) s.move(m.main->frameGeometry().topLeft());
  s.OKButton()->setEnabled(true);
  s.setModal(true);
  // Blocks until OK or Cancel. The reference is not used afterwards, because Cancel unloads the
  // window.
  s.exec();
}

// ---- showing it for another program ---------------------------------------------

void ShowScheduleEditor(Malvor& m) {
  // Unlike the way in from the device editor, this one draws no number, so CurrentDirectiveID has
  // to be set by the caller beforehand.
  m.ScheduleEdited = true;
  frmFTScheduler& s = m.Scheduler();
  s.OKButton()->setEnabled(true);
  // Changing a window flag hides a window that is already visible, so this has to come before
  // show().
  s.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (m.main) s.move(m.main->frameGeometry().topLeft());
  // The window is modeless and show() returns at once, so the caller learns nothing about the
  // outcome here; OK and Cancel finish the request through endDetailRequest() when
  // DetailEditRequest is set.
  s.setModal(false);
  s.show();
}

}  // namespace vor::malvor
