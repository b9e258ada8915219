// frmMalvordata's device commands (add, edit, the two-step delete), its key
// editor, colour map, toolbar, node address book and message log commands,
// and what the public classes ask of it.
#include <QAction>
#include <QPushButton>
#include <QTreeWidget>

#include <sys/stat.h>

#include <filesystem>

#include "configurator/common/config_access.h"
#include "configurator/malvor/device_commands.h"
#include "configurator/malvor/device_editor.h"
#include "configurator/malvor/frm_ft_scheduler.h"
#include "configurator/malvor/frm_lyr2_forms.h"
#include "configurator/malvor/frm_malvordata.h"
#include "platform/bus/bus.h"
#include "platform/bus/error.h"
#include "platform/bus/in_process.h"
#include "platform/ui/item_choice.h"
#include "platform/ui/message_box.h"
#include "viewer/nisselkit/nissel.h"

namespace vor::malvor {

namespace {

constexpr std::string_view kLyr2EditorProgId = "Zandorkeys.Lyr2ConfigClass";
constexpr std::string_view kLyr1EditorClassId = "{1B79C74E-A123-45BA-AEA7-3311D2B9DBBD}";
constexpr std::string_view kLyr1EditorName = "Lyr1ConfigClass";
constexpr std::string_view kClearTitle = "Clear Vor Message Log";
// The error number for a refused request.
constexpr std::int32_t kPermissionDenied = 70;

std::string sv(std::string_view s) { return std::string(s); }

// What a key editor that could not be started is reported as.
std::string keyEditorFailure(std::string_view name, const bus::Error& e) {
  if (e.kind() == bus::ErrorKind::ClassNotRegistered)
    return fmt::format("{} could not be created: class not registered", name);
  return fmt::format("{} failed: {}{}", name, e.text(), e.detail().empty() ? "" : " (" + e.detail() + ")");
}

}  // namespace

// ---- add and edit ---------------------------------------------------------------

void frmMalvordata::cmdAdd_Click() {
  auto step = [this](auto&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      Report("Error in Add Device Selection Err=" + configdb::FaultDescription(e), "");
    }
  };
  if (m_.connection.ConfigDatabasePath.empty()) {
    Report(sv(kNoDatabaseOpen), sv(kAddLabel));
    m_.CurrentDeviceType.clear();
    return;
  }
  DeviceEditor* editor = m_.AddEdit();
  if (!editor) {
    Report(sv(kDeviceEditorMissing), sv(kAddLabel));
    m_.CurrentDeviceType.clear();
    return;
  }
  step([&] { editor->SetCaption(sv(kAddDeviceCaption)); });
  m_.DeviceEditMode = 0;
  m_.CurrentDirectiveID = 0;
  m_.DirectiveIdDrawn = 0;
  m_.DeviceAdded = false;
  m_.CurrentDeviceType = "Lyr-2";
  m_.CurrentEmulatorID = 0;
  step([&] { editor->SetAddEditValues(); });
  step([&] {
    mnuView_->menuAction()->setEnabled(true);
    editor->SetAdvancedEnabled(false);
    editor->SetDeviceTypeEnabled(true);
    buttons_[kOK]->setEnabled(true);
  });
  step([&] {
    const QPoint at = frameGeometry().topLeft();
    editor->Move(at.x(), at.y());
    editor->ShowModal();
  });
  Report("Add Device to DataBase", sv(kAddLabel));
  step([&] { RefreshDataView(0); });
  step([&] {
    // The new device, the one ID the list has now and had not before, is
    // highlighted; an Add that added nothing leaves none.
    const auto added = AddedDevice(oldList_, newList_);
    highlightDevice(added ? QString::fromStdString(*added) : QString());
    if (ui::highlightedItem(list_)) list_->setFocus();
  });
  buttons_[kAdd]->setEnabled(true);
  m_.CurrentDeviceType.clear();
}

void frmMalvordata::cmdEdit_Click() {
  // Edit acts on the highlighted row; with none it says so. The refresh
  // after the editor keeps that device highlighted by its ID.
  if (!chooseHighlightedDevice()) {
    if (m_.connection.ConfigDatabasePath.empty()) Report(sv(kNoDatabaseOpen), "");
    else Report(sv(kNoDeviceForEditing), "");
    return;
  }
  DisplayEdit();
}

void frmMalvordata::DisplayEdit() {
  // Failing steps are skipped; the editor still opens.
  auto step = [](auto&& fn) {
    try {
      fn();
    } catch (const std::exception&) {
    }
  };
  if (m_.SelectedDeviceIndex == 0) return;
  buttons_[kOK]->setEnabled(true);
  if (m_.connection.ConfigDatabasePath.empty()) {
    Report(sv(kNoDatabaseOpen), "");
    return;
  }
  if (m_.CurrentDeviceType.empty()) {
    Report(sv(kNoDeviceForEditing), "");
    buttons_[kAdd]->setEnabled(true);
    mnuView_->menuAction()->setEnabled(true);
    return;
  }
  DeviceEditor* editor = m_.AddEdit();
  if (!editor) {
    Report(sv(kDeviceEditorMissing), "");
    return;
  }
  m_.DeviceEditMode = 1;
  m_.DirectiveIdDrawn = 0;
  step([&] { editor->SetCaption(EditDeviceCaption(m_.CurrentEmulatorID)); });
  step([&] { editor->SetAddEditValues(); });
  step([&] {
    editor->SetWindowTitleText("Update");
    editor->SetDeviceTypeEnabled(false);
    editor->SetOKEnabled(true);
  });
  step([&] {
    const QPoint at = frameGeometry().topLeft();
    editor->Move(at.x(), at.y());
    // For another program's view of the schedule the editor stays hidden.
    if (!m_.DetailEditRequest) editor->ShowModal();
  });
  step([&] { editor->SetupDeviceTypeForm(m_.CurrentDeviceType); });
  step([&] { RefreshDataView(0); });
  step([&] {
    if (QTreeWidgetItem* current = ui::highlightedItem(list_)) list_->scrollToItem(current);
  });
  buttons_[kAdd]->setEnabled(true);
  mnuView_->menuAction()->setEnabled(true);
}

// ---- delete ----------------------------------------------------------------------

void frmMalvordata::cmdDelete_MouseDown() {
  if (m_.connection.ConfigDatabasePath.empty()) {
    Report(sv(kNoDatabaseOpen), "");
    m_.CurrentDeviceType.clear();
    return;
  }
  deletePressed_ = true;
  // The delete is for the highlighted row, or for none.
  chooseHighlightedDevice();
  // A failing step is skipped.
  try {
    // A database that will not open is left as it was; the connection's
    // own open would end the program.
    configdb::OpenTable(m_.connection.ConfigDatabasePath, configdb::kConfigurationTable).Close();
    m_.connection.CloseConfigDatabaseIfOpen();
    m_.connection.OpenConfigDatabase(m_.connection.ConfigDatabasePath);
  } catch (const std::exception&) {
  }
  if (m_.CurrentDeviceType.empty()) {
    Report(sv(kNoDeviceForDeleting), "");
  } else {
    try {
      db::Recordset& rs = m_.connection.recordset();
      if (rs.RecordCount() < 1) {
        ui::HighlightByCode byCode(list_);
        list_->clear();
        RefreshDataView(1);
        return;
      }
      rs.MoveFirst();
      rs.Index("PrimaryKey");
      rs.Seek("=", m_.CurrentEmulatorID);
      if (rs.NoMatch()) {
        Report(sv(kDeviceNotInDatabase), "");
      } else {
        Report(DeleteReport(kDeleteLead, m_.CurrentDeviceType, m_.CurrentEmulatorID), "");
        // The armed device is kept by its ID; the confirm seeks it again.
        armedEmulatorId_ = m_.CurrentEmulatorID;
        armedDeviceType_ = m_.CurrentDeviceType;
        buttons_[kConfirmDelete]->show();
      }
    } catch (const std::exception&) {
    }
  }
  mnuView_->menuAction()->setEnabled(true);
  m_.CurrentDeviceType.clear();
}

void frmMalvordata::cmdDelete_Click() {
  if (!deletePressed_) {
    buttons_[kConfirmDelete]->hide();
    armedEmulatorId_.reset();
    Report(DeleteReport(kCanceledDeleteLead, m_.CurrentDeviceType, m_.CurrentEmulatorID), sv(kDeleteLabel));
  }
  deletePressed_ = false;
}

void frmMalvordata::cmdConfirmDelete_MouseDown(int button) {
  // A confirm with another row highlighted than the armed one deletes
  // nothing: the armed delete ends, as a choice of that row ends it.
  if (armedEmulatorId_ && highlightedDeviceId() != QString::number(*armedEmulatorId_)) {
    disarmDelete();
    return;
  }
  // The refresh after it highlights the same device again by its ID; a
  // deleted device leaves no row highlighted.
  DeleteDeviceCascade(button);
}

void frmMalvordata::DeleteDeviceCascade(int button) {
  refillKeeps_ = highlightedDeviceId();
  if (button == 1) {
    Report(DeleteReport(kConfirmDeleteLead, m_.CurrentDeviceType, m_.CurrentEmulatorID), "");
    if (!armedEmulatorId_) {
      Report(sv(kDeviceNotInDatabase), "");
    } else {
      const CascadeResult result = DeleteDeviceWithItsRows(m_.connection.database(), *armedEmulatorId_);
      if (result.outcome == CascadeOutcome::NotFound) Report(sv(kDeviceNotInDatabase), "");
      if (result.outcome == CascadeOutcome::Failed) Report("Error in Confirm Delete Err=" + result.description, "");
      if (result.outcome == CascadeOutcome::Deleted) {
        buttons_[kOK]->setEnabled(true);
        // Nothing but this delete was committed since the list's rows were
        // read: the refresh below may take them, less the device.
        if (result.startedFrom && listRows_.state && *result.startedFrom == *listRows_.state) {
          listRows_.afterOwnDelete = result.startedFrom;
          ++listRows_.afterOwnDelete->changeCounter;
          listRows_.deletedId = std::to_string(*armedEmulatorId_);
        }
      }
    }
    armedEmulatorId_.reset();
    buttons_[kConfirmDelete]->hide();
  } else if (button == 2) {
    buttons_[kConfirmDelete]->hide();
    armedEmulatorId_.reset();
    Report(DeleteReport(kCanceledDeleteLead, m_.CurrentDeviceType, m_.CurrentEmulatorID), "");
  }
  ui::HighlightByCode byCode(list_);
  list_->clear();
  RefreshDataView(1);
}

// ---- key editors -----------------------------------------------------------------

namespace {

// A key editor started for the configurator's database, shown at `at`:
// created, told the database path (by reference), then shown.
bus::Object startKeyEditor(std::string_view cls, const char* startedBy, const char* show, const std::string& path,
                           QPoint at) {
  bus::Object editor = bus::Object::create(cls);
  std::vector<bus::Value> byReference{path};
  editor.callRef(startedBy, byReference);
  editor.call(show, {std::int32_t(at.y()), std::int32_t(at.x())});
  return editor;
}

}  // namespace

void frmMalvordata::OpenLyr2KeyEditor(bool buttons) {
  // One key editor at a time: both items wait for it to be done.
  mnuLyr2Func_->setEnabled(false);
  mnuLyr2Button_->setEnabled(false);
  try {
    m_.Lyr2KeyEditor = startKeyEditor(kLyr2EditorProgId, "SetStartedByVorconfig",
                                      buttons ? "ShowButtonConfig" : "ShowFKeyConfig", m_.SelectedDatabasePath,
                                      frameGeometry().topLeft());
    const QString server = m_.Lyr2KeyEditor.serverName();
    bus::Bus::session().watchPeer(server, [this, server] { keyEditorGone(true, server); });
  } catch (const bus::Error& e) {
    Report(keyEditorFailure(kLyr2EditorProgId, e), "");
    mnuLyr2Func_->setEnabled(true);
    mnuLyr2Button_->setEnabled(true);
  }
  buttons_[kOK]->setEnabled(true);
}

void frmMalvordata::mnuLyr1Func_Click() {
  mnuLyr1Func_->setEnabled(false);
  try {
    m_.Lyr1KeyEditor = startKeyEditor(kLyr1EditorClassId, "SetLyr1StartedByVorconfig", "ShowLyr1FKeyConfig",
                                      m_.SelectedDatabasePath, frameGeometry().topLeft());
    const QString server = m_.Lyr1KeyEditor.serverName();
    bus::Bus::session().watchPeer(server, [this, server] { keyEditorGone(false, server); });
  } catch (const bus::Error& e) {
    Report(keyEditorFailure(kLyr1EditorName, e), "");
    mnuLyr1Func_->setEnabled(true);
  }
  buttons_[kOK]->setEnabled(true);
}

void frmMalvordata::keyEditorGone(bool lyr2, const QString& server) {
  // An editor whose process ended without reporting back: its items come back.
  bus::Object& held = lyr2 ? m_.Lyr2KeyEditor : m_.Lyr1KeyEditor;
  if (!held || held.serverName() != server) return;
  held = bus::Object();
  if (lyr2) {
    mnuLyr2Func_->setEnabled(true);
    mnuLyr2Button_->setEnabled(true);
  } else {
    mnuLyr1Func_->setEnabled(true);
  }
}

namespace {

// The held editor, when `caller` is the process serving it; else the call fails.
bus::Object takeDoneEditor(bus::Object& held, const QString& caller, std::string_view member) {
  if (!held)
    throw bus::Error::server(kPermissionDenied, fmt::format("{}: the configurator holds no key editor", member));
  if (held.serverName() != caller)
    throw bus::Error::server(kPermissionDenied,
                             fmt::format("{}: only the key editor this configurator started may report that it is done", member));
  bus::Object editor = held;
  held = bus::Object();
  bus::Bus::session().unwatchPeer(editor.serverName());
  return editor;
}

}  // namespace

void frmMalvordata::AllfunctionsDone(const QString& caller) {
  bus::Object editor = takeDoneEditor(m_.Lyr2KeyEditor, caller, "AllfunctionsDone");
  mnuLyr2Func_->setEnabled(true);
  mnuLyr2Button_->setEnabled(true);
  editor.call("UnloadForms");
  editor.release();
}

void frmMalvordata::Lyr1AllfunctionsDone(const QString& caller) {
  bus::Object editor = takeDoneEditor(m_.Lyr1KeyEditor, caller, "Lyr1AllfunctionsDone");
  mnuLyr1Func_->setEnabled(true);
  editor.call("UnloadLyr1Forms");
  editor.release();
}

// ---- other programs' requests ------------------------------------------------------

void frmMalvordata::ViewScheduleInformation(const std::string& deviceType, std::int32_t emulatorId) {
  m_.DeviceEditMode = 1;
  m_.SelectedDeviceIndex = -1;
  m_.DetailEditRequest = true;
  m_.CurrentDeviceType = deviceType;
  m_.CurrentEmulatorID = emulatorId;
  hide();
  DisplayEdit();
}

void frmMalvordata::ViewFTFinalDetail() {
  if (DeviceEditor* editor = m_.AddEdit()) editor->Hide();
  ShowScheduleEditor(m_);
  frmFTScheduler& s = m_.Scheduler();
  s.CancelButton()->hide();
  s.SetAllDisabled();
}

void frmMalvordata::GetFTDetailForEditing(const std::string& deviceType, std::int32_t emulatorId) {
  m_.DeviceEditMode = 1;
  m_.SelectedDeviceIndex = -1;
  m_.CurrentDeviceType = deviceType;
  m_.CurrentEmulatorID = emulatorId;
  DisplayEdit();
}

// ---- Lyr2 forms, node address book, message log ---------------------------------------

void frmMalvordata::mnuColorMap_Click() {
  frmLyr2colorMap form(m_, this);
  form.exec();
  buttons_[kOK]->setEnabled(true);
}

void frmMalvordata::mnuEnableOpr_Click() {
  frmOprToolBarConfig form(m_, this);
  form.ShowModal();
  buttons_[kOK]->setEnabled(true);
}

void frmMalvordata::mnuNemDB_Click() {
  try {
    DeviceEditor* editor = m_.AddEdit();
    if (!editor) throw std::runtime_error("Node address book editor not available");
    editor->ShowNodeAddressBook();
  } catch (const std::exception& e) {
    ui::showMessageBox(configdb::FaultDescription(e));
  }
  buttons_[kOK]->setEnabled(true);
}

void frmMalvordata::mnuclear_Click() {
  const std::string path = m_.binFolder() + "FTDirectiveLog.dat";
  std::shared_ptr<nisselkit::Nissel> control;
  std::string unavailable;
  try {
    control = bus::createInProcess<nisselkit::Nissel>(kFileParsingControlProgId);
  } catch (const bus::Error& e) {
    unavailable = e.kind() == bus::ErrorKind::ClassNotRegistered ? "the file parsing control is not registered"
                                                                  : "the file parsing control failed: " + e.text();
  }
  const int answer = ui::showMessageBox("Are you sure ?", ui::kYesNo | ui::kIconQuestion | ui::kDefaultButton2, kClearTitle);
  if (answer != ui::kAnswerYes) return;
  struct stat st {};
  if (unavailable.empty() && (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
    unavailable = "there is no message log at " + path;
  if (unavailable.empty() && control->ClearFTLogFile(path) == 0) unavailable = "the message log " + path + " could not be written";
  if (unavailable.empty()) return;
  // A clear that cannot run says so.
  const std::string text = "The Vor Global Message Log was not cleared: " + unavailable;
  Report(text, "mnuclear_Click");
  ui::showMessageBox(text, ui::kIconExclamation | ui::kSetForeground, kClearTitle);
}

}  // namespace vor::malvor
