// frmDataBaseSelection ("Vor Database Selection"): copies a chosen
// configuration database to a new per-user database ("VorDB_<USERid>.mdb"
// by default). It stays open for further copies until Cancel.
//
// Object names: lblUSERid, txtUSERID, fraCreate, txtDB, cmdBrowse, Image3,
// cmdOK ("Save New Database"), cmdCancel.
#pragma once

#include <QDialog>

#include "tools/harrox/upgrade_apis.h"

class QLineEdit;

namespace vor::harrox {

class frmDataBaseSelection : public QDialog {
 public:
  frmDataBaseSelection(Harrox& h, QWidget* owner);

  void cmdBrowse_Click();
  void cmdOK_Click();

 private:
  Harrox& h_;
  QLineEdit* txtUSERID_ = nullptr;
  QLineEdit* txtDB_ = nullptr;
};

}  // namespace vor::harrox
