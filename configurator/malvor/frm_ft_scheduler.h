// frmFTScheduler ("Kestra Vor File Transfer Scheduler"): the transfer
// schedule of one "FILE TRANSFER" device, slot 1 of its rows in
// FileTransferSchedule: the directive file, whether the schedule is
// enabled, the start date and time and the kind of repetition. Opened
// modally from the device editor's "Advanced" button, or modeless and
// topmost for another program's request (C_VorDetail), then read-only in
// its planning fields. The row is written on OK only; a refused entry keeps
// the window open and writes nothing.
//
// Object names: Label6, txtDirectivePath, cmdBrowse, cmdView,
// TransActFrame (optTransActDisable, optTransActEnable), SFrame (lblOnDate,
// DTPicker1, txtDate_0..2, lblStartTime, txtHour, lblColon, txtMinute,
// txtAMPM, HourStart, MinStart, AMPMStart, lbl023, lbl059), RepeatFrame
// (optOnce, optEvery, optdayofWeek, optWeekofMonth, optDay, txtEveryHour,
// HourMinUpDown, cmbotimeselector, txtDayofMonth, DayVScroll, lblOfEM),
// DofWFrame (chkDayofWeek_0..6), WofMFrame (chkWeekofMonth_0..4,
// lblDayOfWeek, ComboDayofWeek), lblTime, cmdOK, cmdCancel.
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>
#include <string>

#include "configurator/common/schedule_record.h"
#include "configurator/malvor/schedule_rules.h"
#include "platform/clock/clock.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace vor::malvor {

struct Malvor;

// An up-down control beside a text box: a value between a minimum and a
// maximum, stepped with its two arrows. Setting another value calls the
// change handler (whether the user or the code sets it); setting the value
// it has calls nothing.
class UpDown : public QWidget {
 public:
  UpDown(int minimum, int maximum, QWidget* parent);
  int value() const { return value_; }
  int maximum() const { return max_; }
  // A value outside the range is brought into it.
  void setValue(int value);
  // The value is left where it is, even beyond the new maximum.
  void setMaximum(int maximum) { max_ = maximum; }
  void onChange(std::function<void(int)> handler) { changed_ = std::move(handler); }
  QToolButton* upButton() const { return up_; }
  QToolButton* downButton() const { return down_; }

 private:
  int value_ = 0;
  int min_ = 0;
  int max_ = 0;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  std::function<void(int)> changed_;
};

class frmFTScheduler : public QDialog {
 public:
  // Loads the window: the controls with today's date, the recordset on
  // FileTransferSchedule of the open database and the values of the row
  // "<CurrentDirectiveID>:1" (or of a new schedule).
  frmFTScheduler(Malvor& m, QWidget* parent);
  ~frmFTScheduler() override;

  // Shows the row "<CurrentDirectiveID>:<slot>" of `schedules`, or a new
  // schedule's values when there is none; each field that cannot be read
  // keeps what its control shows.
  void GetCurrentData(db::Recordset& schedules, int slot);
  // Writes the window's values into the row (added when it is not there)
  // and closes ScheduleRecordset. Throws on failure; writes nothing after
  // Cancel.
  void ApplyDataValues();
  // Disables the start date and time, the repeat kinds and both weekday
  // frames for good; the directive file, activation and OK stay usable.
  void SetAllDisabled();

  void cmdOK_Click();
  void cmdCancel_Click();
  void cmdBrowse_Click();
  void cmdView_Click();

  // What the engineer typed, as the check and the save read it.
  ScheduleTexts Texts() const;
  const std::string& AssociatedID() const { return associatedId_; }
  bool NoRecord() const { return noRecord_; }
  configdb::RepeatKind RepeatIntervalType() const { return repeat_; }
  // The clock label's text now (renewed every second).
  QString TimeText() const;

  QPushButton* OKButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void buildControls();
  void load();
  void loadStep(const std::function<void()>& step);
  void selectRepeat(configdb::RepeatKind kind);
  void applyRepeatGroups(const RepeatGroups& groups);
  void hourStartChanged(int value);
  void ampmChanged(int value);
  void hourLostFocus();
  void amountChanged(QLineEdit* box, UpDown* upDown);
  void dateChanged();
  void showDate(int month, int day, int year);
  void tickClock();
  // The end of a request of another program: the database closed, the
  // configurator's windows unloaded, the main window last.
  void endDetailRequest();

  Malvor& m_;
  std::string associatedId_;
  bool noRecord_ = false;
  bool cancelled_ = false;
  bool loadError_ = false;
  configdb::RepeatKind repeat_ = configdb::RepeatKind::None;
  clock::TimerId timer_ = 0;

  QLineEdit* directivePath_ = nullptr;
  QRadioButton* disable_ = nullptr;
  QRadioButton* enable_ = nullptr;
  QGroupBox* sFrame_ = nullptr;
  QGroupBox* repeatFrame_ = nullptr;
  QGroupBox* dofwFrame_ = nullptr;
  QGroupBox* wofmFrame_ = nullptr;
  QDateEdit* picker_ = nullptr;
  QLineEdit* date_[3] = {};
  QLineEdit* hour_ = nullptr;
  QLineEdit* minute_ = nullptr;
  QLineEdit* ampm_ = nullptr;
  UpDown* hourStart_ = nullptr;
  UpDown* minStart_ = nullptr;
  UpDown* ampmStart_ = nullptr;
  QButtonGroup* repeatGroup_ = nullptr;
  QRadioButton* repeatOption_[5] = {};  // optOnce .. optDay, kinds 1 to 5
  QLineEdit* everyAmount_ = nullptr;
  UpDown* everyUpDown_ = nullptr;
  QComboBox* units_ = nullptr;
  QLineEdit* dayOfMonth_ = nullptr;
  UpDown* dayUpDown_ = nullptr;
  QLabel* ofEveryMonth_ = nullptr;
  QCheckBox* dayOfWeek_[7] = {};
  QCheckBox* weekOfMonth_[5] = {};
  QComboBox* weekday_ = nullptr;
  QLabel* time_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Shows the schedule editor for another program's request: marks the
// schedule as edited, enables its OK and shows it modeless and topmost at
// the main window's place.
void ShowScheduleEditor(Malvor& m);

}  // namespace vor::malvor
