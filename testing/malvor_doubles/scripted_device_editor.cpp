/*
 * A device editor without a window: it keeps the form's fields as plain members, logs calls in
 * `calls`, and lets a test's callback play the user while ShowModal runs. SetAddEditValues fills
 * the fields, the callback may change them and click, and Apply writes to the recordset. The edit
 * mode, current IDs and schedule flags are shared through the Malvor object, so their state
 * decides what is read and stored.
 */
#include "testing/malvor_doubles/scripted_device_editor.h"

#include <stdexcept>

#include "configurator/malvor/malvor.h"
#include "configurator/malvor/shell_logic.h"
#include "platform/vbrt/convert.h"
#include "platform/vbrt/strings.h"

namespace vor::malvor::test {

namespace {

// Returns a reference so that the factory and the destructor can both reassign the pointer, which
// owns nothing.
ScriptedDeviceEditor*& lastMade() {
  static ScriptedDeviceEditor* last = nullptr;
  return last;
}

}  // namespace

ScriptedDeviceEditor::ScriptedDeviceEditor(Malvor& m) : m_(m) {}

ScriptedDeviceEditor::~ScriptedDeviceEditor() {
  // An older editor going away must not clear the pointer to a newer one.
  if (lastMade() == this) lastMade() = nullptr;
}

void ScriptedDeviceEditor::SetCaption(const std::string& text) {
  caption = text;
  calls.push_back("SetCaption " + text);
}

void ScriptedDeviceEditor::Move(int l, int t) {
  left = l;
  top = t;
  calls.push_back("Move");
}

void ScriptedDeviceEditor::ShowModal() {
  calls.push_back("ShowModal");
  shown = true;
  // Runs synchronously; with no callback the dialog cancels itself, so ShowModal cannot block a
  // test.
  if (whileShown)
    whileShown(*this);
  else
    ClickCancel();
  shown = false;
}

void ScriptedDeviceEditor::Hide() {
  calls.push_back("Hide");
  shown = false;
}

void ScriptedDeviceEditor::Unload() { calls.push_back("Unload"); }

void ScriptedDeviceEditor::UnloadAdvColorSelect() { calls.push_back("UnloadAdvColorSelect"); }

bool ScriptedDeviceEditor::SetAddEditValues() {
  calls.push_back("SetAddEditValues");
  // Outside mode 1 only the type and node name are reset; the other fields keep what they held.
  if (m_.DeviceEditMode != 1) {
    deviceType = m_.CurrentDeviceType;
    nodeName.clear();
    return true;
  }
  if (!m_.connection.SeekEmulatorRecord(m_.CurrentEmulatorID)) return false;
  const db::Recordset& rs = m_.connection.recordset();
  deviceType = FieldText(rs.Fields("Device_Type").Value());
  nodeName = FieldText(rs.Fields("Kestra_Nem_ID").Value());
  nodeAddress = FieldText(rs.Fields("Kestra_Nem_IP_Address").Value());
  portNumber = FieldText(rs.Fields("Port_Numbers").Value());
  const vbrt::Variant reference = rs.Fields("DirectiveIDReference").Value();
  // Null becomes 0 before CLng could see it.
  m_.CurrentDirectiveID = reference.isNull() ? 0 : vbrt::CLng(reference);
  return true;
}

void ScriptedDeviceEditor::SetupDeviceTypeForm(const std::string& type) { calls.push_back("SetupDeviceTypeForm " + type); }

void ScriptedDeviceEditor::Apply() {
  calls.push_back("Apply");
  db::Recordset& rs = m_.connection.recordset();
  const bool transfer = vbrt::UCase(deviceType) == "FILE TRANSFER";
  if (m_.DeviceEditMode == 1) {
    if (!m_.connection.SeekEmulatorRecord(m_.CurrentEmulatorID)) return;
    rs.Edit();
    if (transfer) rs.Fields("DirectiveIDReference") = m_.CurrentDirectiveID;
    rs.Update();
  } else {
    // Keeps Apply followed by OK from adding the same device twice.
    if (m_.DeviceAdded) return;
    rs.AddNew();
    rs.Fields("Device_Type") = deviceType;
    rs.Fields("Device_Title") = deviceTitle;
    rs.Fields("Kestra_Nem_ID") = nodeName;
    rs.Fields("Kestra_Nem_IP_Address") = nodeAddress;
    rs.Fields("Port_Numbers") = portNumber;
    rs.Fields("Workstation_ID") = m_.CurrentWorkStationID;
    // With a current directive ID of 7, a file transfer stores 7 if the schedule was edited,
    // otherwise 0.
    rs.Fields("DirectiveIDReference") = transfer && m_.ScheduleEdited ? m_.CurrentDirectiveID : 0;
    rs.Update();
    m_.DeviceAdded = true;
  }
  // Must follow the write above, which still reads ScheduleEdited.
  if (m_.ScheduleEdited) {
    m_.UnloadScheduler();
    m_.ScheduleEdited = false;
  }
}

void ScriptedDeviceEditor::SetWindowTitleText(const std::string& text) { windowTitleText = text; }
void ScriptedDeviceEditor::SetDeviceTypeEnabled(bool enabled) { deviceTypeEnabled = enabled; }
void ScriptedDeviceEditor::SetOKEnabled(bool enabled) { okEnabled = enabled; }
void ScriptedDeviceEditor::SetAdvancedEnabled(bool enabled) { advancedEnabled = enabled; }

void ScriptedDeviceEditor::ShowNodeAddressBook() {
  calls.push_back("ShowNodeAddressBook");
  if (!nodeAddressBook) throw std::runtime_error("frmNem_DB is not part of this device editor");
  nodeAddressBook();
}

void ScriptedDeviceEditor::ClickOK() {
  calls.push_back("cmdOK");
  Apply();
  advancedEnabled = true;
  Hide();
}

void ScriptedDeviceEditor::ClickCancel() {
  calls.push_back("cmdCancel");
  Hide();
}

void ScriptedDeviceEditor::ClickAdvanced() {
  calls.push_back("cmdAdvanced");
  // The click is already logged when it is ignored here; case does not matter in the type.
  if (!advancedEnabled || vbrt::UCase(deviceType) != "FILE TRANSFER") return;
  OpenScheduleEditorFromDeviceEditor(m_);
}

void UseScriptedDeviceEditor(std::function<void(ScriptedDeviceEditor&)> made) {
  SetDeviceEditorFactory([made](Malvor& m) {
    auto editor = std::make_unique<ScriptedDeviceEditor>(m);
    // Set before `made` runs, so the callback can already use LastScriptedDeviceEditor.
    lastMade() = editor.get();
    if (made) made(*editor);
    return std::unique_ptr<DeviceEditor>(std::move(editor));
  });
}

// Null until an editor is made, and again once the newest is destroyed, even if an older one still
// lives.
ScriptedDeviceEditor* LastScriptedDeviceEditor() { return lastMade(); }

}  // namespace vor::malvor::test
