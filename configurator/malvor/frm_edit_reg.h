// frmEditREG ("Edit REGistry WorkStationID String Value"): changes this
// workstation's ID in the registry and, when asked, in every row of the
// selected configuration database. Shown modally from the main window.
//
// Object names: lblCurrentREGValue, txtNewWorkStationID, dbAction_0
// ("Change Registry Only"), dbAction_1 ("Change Registry and Database"),
// cmdAccept, cmdCancel.
#pragma once

#include <QDialog>

#include "configurator/malvor/malvor.h"

class QLabel;
class QLineEdit;
class QRadioButton;

namespace vor::malvor {

class frmMalvordata;

class frmEditREG : public QDialog {
 public:
  frmEditREG(Malvor& m, frmMalvordata& main);

  int DBActionChoice() const { return choice_; }
  void cmdAccept_Click();

 private:
  Malvor& m_;
  frmMalvordata& main_;
  QLineEdit* txtNewWorkStationID_ = nullptr;
  QRadioButton* dbAction_[2] = {};
  int choice_ = 0;
};

}  // namespace vor::malvor
