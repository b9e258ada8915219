// frmEditREG ("Edit REGistry WorkStationID String Value"): asks for the new
// workstation ID of the chosen database, writes it to the registry and hands
// it over in NewWorkStationID (empty after Cancel or a close).
//
// Object names: fraAction ("Record Set Action"), optAction_0, Label1,
// txtNewWorkStationID, cmdAccept, cmdCancel.
#pragma once

#include <QDialog>

#include "tools/harrox/upgrade_apis.h"

class QLineEdit;

namespace vor::harrox {

class frmEditREG : public QDialog {
 public:
  frmEditREG(Harrox& h, QWidget* owner);

  void cmdAccept_Click();

 private:
  Harrox& h_;
  QLineEdit* txtNewWorkStationID_ = nullptr;
};

}  // namespace vor::harrox
