// The client's small dialogs: the delete confirmation frmYesNoAllDelete,
// the rename box frmRename, the file properties list frmFileProperties of
// the explorer's workstation folder, and the memory read help frmHelpView.
// Each carries its class name as object name and its controls' names, so
// that a test finds them as an operator would. They answer through the
// client's state (DeleteAnswer, DeleteYesToAll, RenameText).
#pragma once

#include <QDialog>

#include "file_transfer/client/common/client_state.h"

class QLineEdit;
class QTextEdit;
class QTreeWidget;
class QPushButton;

namespace vor::pemblow {

class frmYesNoAllDelete : public QDialog {
 public:
  // Load: DeleteYesToAll cleared, the entry of the classic window's file
  // name field shown.
  frmYesNoAllDelete(ClientState& state, QWidget* parent = nullptr);

 private:
  void answer(std::int32_t value);
  ClientState& state_;
};

class frmRename : public QDialog {
 public:
  // Load: RenameText shown, wholly selected.
  frmRename(ClientState& state, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  ClientState& state_;
  QLineEdit* txtRename_ = nullptr;
};

class frmFileProperties : public QDialog {
 public:
  frmFileProperties(ClientState& state, QWidget* parent = nullptr);
  // Fills the list with the files the explorer's file list names in its
  // folder; one that has gone is passed over.
  void ProcessFileProperties();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void done(int result) override;

 private:
  ClientState& state_;
  QTreeWidget* list_ = nullptr;
};

class frmHelpView : public QDialog {
 public:
  // Load: the help text of the install's Bin folder.
  frmHelpView(ClientState& state, QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QTextEdit* helpText_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace vor::pemblow
