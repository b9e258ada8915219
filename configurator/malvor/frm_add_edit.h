// The device editor's windows: frmAddEdit, the dialog of one emulated
// device (one ConfigurationData row), its colour dialog frmAdvColorSelect
// and the node address book frmNem_DB. Controls carry the names the
// configurator's other windows and its tests find them by. The rules they
// follow without a window are in device_form_rules.h.
//
// A program links the editor in with UseDeviceEditorWindows().
#pragma once

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "configurator/common/config_access.h"
#include "configurator/malvor/device_editor.h"
#include "configurator/malvor/device_form_rules.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTreeWidget;

namespace vor::ui {
class MaskedEdit;
}

namespace vor::malvor {

struct Malvor;

// Remembers a masked address box's text when it gets the focus and checks
// it when it loses it: a sound address is rewritten with three digits a
// group, a bad one is refused in a Retry/Cancel box (Retry restores the
// remembered text and gives the focus back).
void WatchNodeAddressBox(ui::MaskedEdit* box);

class frmAdvColorSelect : public QDialog {
 public:
  // Runs Load: `deviceType` is the editor's device type text, `row` the
  // edited row's three colour texts (nullopt: a new device; an element
  // nullopt: Null).
  struct StoredColors {
    std::optional<std::string> input, output, background;
  };
  frmAdvColorSelect(Malvor& m, QWidget* parent, const std::string& deviceType,
                    const std::optional<StoredColors>& row);

  QComboBox* selector(ColorSelector which) const;
  std::int32_t swatch(ColorSelector which) const;
  // Shows a stored colour text on a selector, as its own decoding would.
  void preset(ColorSelector which, const std::optional<std::string>& stored);

  void cmdOK_Click();
  void cmdCancel_Click();
  void Browse_Click(ColorSelector which);

 private:
  void setSwatch(ColorSelector which, std::int32_t color);
  void selectorClick(ColorSelector which);
  void logFault(const std::string& description);

  Malvor& m_;
  QComboBox* combos_[3] = {};
  QLabel* swatches_[3] = {};
  QPushButton* browse_[3] = {};
  std::int32_t colors_[3] = {16777215, 16777215, 16777215};
  QLabel* lblInputText_ = nullptr;
  std::int32_t lastChosen_ = 0;
};

class frmNem_DB : public QDialog {
 public:
  explicit frmNem_DB(Malvor& m, QWidget* parent = nullptr);
  ~frmNem_DB() override;
  // Opening the database failed at load: the window closes when shown.
  bool OpenFailed() const { return openFailed_; }
  int exec() override;

  void cmdAdd_Click();
  void cmdEdit_Click();
  void cmdDelete_Click();
  void cmdUpdateField_Click();
  void cmdContact_Click();
  void ListView1_DblClick();

  static constexpr int kCollapsedTwips = 4170;
  static constexpr int kExpandedTwips = 6300;

 private:
  bool OpenDB();
  void CloseDB();
  void RefreshDBandView();
  // The NemDBid of the row highlighted, 0 for none: what Edit, a double
  // click and Delete act on.
  std::int32_t HighlightedNemid() const;
  bool FindNodeRow(std::int32_t id);
  bool seekRow(std::int32_t id);
  // The table opened again and listed, the node `id` highlighted (none for 0).
  void RefreshKeepingHighlight(std::int32_t id);
  void expand();
  void showEditing(bool visible);
  void loadRow(bool substitute);

  Malvor& m_;
  std::string path_;
  configdb::OpenedTable table_;
  bool opened_ = false;
  bool openFailed_ = false;
  // The row an Edit or double click began on: every UpDate of that edit
  // writes this row.
  std::int32_t editedId_ = 0;
  int NemEditMode_ = 0;
  // The list's sort order; a column click reverses it.
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  QTreeWidget* list_ = nullptr;
  QGroupBox* frame_ = nullptr;
  QLineEdit* txtDescription_ = nullptr;
  ui::MaskedEdit* IPAddress_ = nullptr;
};

class frmAddEdit : public QDialog, public DeviceEditor {
 public:
  explicit frmAddEdit(Malvor& m);
  ~frmAddEdit() override;

  // ---- DeviceEditor ----
  void SetCaption(const std::string& caption) override;
  std::string Caption() const override;
  void Move(int left, int top) override;
  void ShowModal() override;
  void Hide() override;
  void Unload() override;
  void UnloadAdvColorSelect() override;
  bool SetAddEditValues() override;
  void SetupDeviceTypeForm(const std::string& deviceType) override;
  bool Apply() override;
  void SetWindowTitleText(const std::string& text) override;
  void SetDeviceTypeEnabled(bool enabled) override;
  void SetOKEnabled(bool enabled) override;
  void SetAdvancedEnabled(bool enabled) override;
  bool AdvancedEnabled() const override;
  std::string NodeName() const override;
  std::string NodeAddress() const override;
  std::string PortNumber() const override;
  void ShowNodeAddressBook() override;

  // ---- the dialog's own routines and buttons ----
  void EnableAllDeviceFields();
  void ComposeWindowTitle();
  void LookupNodeAddress();
  void SyncLyr2ChannelToPort();
  void ShowApplyError(const std::string& text, const std::string& description);
  void cmdEditNem_Click();
  void cmdBrowse_Click();
  void cmdAdvanced_Click();
  void cmdOK_Click();
  void cmdCancel_Click();

  // The colour dialog, loaded (its Load run) on first reference.
  frmAdvColorSelect& AdvColorSelect();
  bool AdvColorSelectLoaded() const { return !color_.isNull(); }
  std::string StatusText() const;

 private:
  QWidget* build();
  void connectHandlers();
  void loadNodeBook();
  void appendMessage(const std::string& text);
  std::string computerName();

  Malvor& m_;
  QPointer<frmAdvColorSelect> color_;
  QStatusBar* status_ = nullptr;
  QLabel* statusText_ = nullptr;
};

// Links frmAddEdit into the program (SetDeviceEditorFactory).
void UseDeviceEditorWindows();

}  // namespace vor::malvor
