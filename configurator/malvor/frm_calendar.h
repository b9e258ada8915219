// frmCalendar ("Calendar Selection"): picks one date on a month calendar.
// A caller shows it modally and reads the date once it has hidden itself;
// OK and Cancel only hide it, so it keeps the date while it stays loaded,
// and a second showing starts from the date the first one left.
//
// Object names: Calendar1, txtMessage, cmdOK, cmdCancel.
#pragma once

#include <QDialog>

class QCalendarWidget;
class QLineEdit;

namespace vor::malvor {

class frmCalendar : public QDialog {
 public:
  explicit frmCalendar(QWidget* parent = nullptr);

  int Day() const;
  int Month() const;
  int Year() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QCalendarWidget* calendar_ = nullptr;
  QLineEdit* message_ = nullptr;
};

}  // namespace vor::malvor
