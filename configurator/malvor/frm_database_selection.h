// frmDataBaseSelection ("Vor Database Selection"): which configuration
// database this run works on: the shared one, one found in Bin, or a new
// per-user copy; it also writes the database choice flag. Shown modally by
// the main window at start-up and for New and Open; it hides itself when a
// choice was carried out and keeps its list while loaded.
//
// Object names: chkDefaultDB, optVorDBSelection_0 ("MalvorDB.mdb"),
// optVorDBSelection_1 ("Selected Database from list"), optVorDBSelection_2
// ("Open an Existing Vor Database"), BDList, lblUSERid, txtUSERID, cmdOK,
// cmdCancel ("Cancel" at start-up, "Finish" after), mnuHelp, mnuTopic.
#pragma once

#include <QDialog>

#include <string>

#include "configurator/malvor/malvor.h"
#include "configurator/malvor/shell_logic.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace vor::malvor {

class frmMalvordata;

class frmDataBaseSelection : public QDialog {
 public:
  frmDataBaseSelection(Malvor& m, frmMalvordata& main);

  // Start-up: Cancel ends the program at once; afterwards the button is
  // "Finish" and closes the configurator through its close path.
  void setStartUp(bool startUp);
  // Loads the dialog when it is not loaded, then shows it modally.
  int exec() override;

  int SelectedOption() const { return selectedOption_; }
  const std::string& SelectedListEntry() const { return selectedListEntry_; }
  const BinDatabases& Databases() const { return databases_; }

  void cmdOK_Click();
  void cmdCancel_Click();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void load();
  void chkDefaultDB_Click();
  void optVorDBSelection_Click(int index);
  void BDList_Click();
  void setChoicesEnabled(bool enabled);
  // Copies `source` to the per-user database of the typed user ID; false
  // when nothing was copied (the dialog stays).
  bool copyToPerUser(const std::string& source);
  void finishChoice();
  void showFault(const std::exception& e);

  Malvor& m_;
  frmMalvordata& main_;
  QCheckBox* chkDefaultDB_ = nullptr;
  QRadioButton* options_[3] = {};
  QListWidget* BDList_ = nullptr;
  QLabel* lblUSERid_ = nullptr;
  QLineEdit* txtUSERID_ = nullptr;
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;

  bool loaded_ = false;
  int selectedOption_ = 2;
  std::string selectedListEntry_;
  BinDatabases databases_;
};

}  // namespace vor::malvor
