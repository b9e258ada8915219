// frmSecurity ("Engineer Group Security Edit"): the engineer groups of the
// configuration database (table SecurityGroup), with frmSelectGroup
// ("Security Group Entry ") to type or pick a group of the machine.
//
// Object names: SecurityList, cmdAdd, cmdRemove, cmdSaveList, cmdOK,
// cmdCancel, mnuView, mnuWKASTA; frmSelectGroup: lblSecurityTitle, cmbGroups,
// cmdOK, cmdCancel.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "configurator/malvor/malvor.h"

class QComboBox;
class QListWidget;
class QPushButton;

namespace vor::gatewick {
class GatewickUserGroups;
}

namespace vor::malvor {

class frmMalvordata;

class frmSecurity : public QDialog {
 public:
  frmSecurity(Malvor& m, QWidget* main);

  void SetReturnMessage(const std::string& group) { returnedGroup_ = group; }
  // Writes the list into SecurityGroup; false (with a message) when it failed.
  bool SaveSecurityList();
  bool SecurityListChanged() const { return changed_; }
  QListWidget* SecurityList() const { return list_; }

  void cmdAdd_Click();
  void cmdRemove_Click();
  void cmdOK_Click();

 private:
  void load();

  Malvor& m_;
  QWidget* main_;
  QListWidget* list_ = nullptr;
  std::string returnedGroup_;
  bool changed_ = false;
};

class frmSelectGroup : public QDialog {
 public:
  explicit frmSelectGroup(frmSecurity& security);
  ~frmSelectGroup() override;

  QComboBox* Groups() const { return groups_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void cmdOK_Click();

  frmSecurity& security_;
  QComboBox* groups_ = nullptr;
  std::shared_ptr<gatewick::GatewickUserGroups> pS_;
  bool answered_ = false;
};

}  // namespace vor::malvor
