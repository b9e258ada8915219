// The device editor frmAddEdit as the configurator's other windows use it:
// its caption, fill, set-up and store routines, the controls they set or
// read, its "Advanced" button and the node address book editor that comes
// with it. The editor itself is a window of its own; a program links one in
// through SetDeviceEditorFactory, and without one the device commands say
// that no device editor is available.
//
// One editor object serves the whole run (Malvor::AddEdit()); it stays
// loaded while hidden.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vor::malvor {

struct Malvor;

class DeviceEditor {
 public:
  virtual ~DeviceEditor() = default;

  // ---- the window ----
  virtual void SetCaption(const std::string& caption) = 0;
  virtual std::string Caption() const = 0;
  // Places the window's outer top-left corner (pixels).
  virtual void Move(int left, int top) = 0;
  // Shows the window modally; returns when it has been hidden again (its OK
  // after Apply, or its Cancel).
  virtual void ShowModal() = 0;
  virtual void Hide() = 0;
  // Unloads the window, and its colour window with it.
  virtual void Unload() = 0;
  // Unloads the colour window frmAdvColorSelect alone.
  virtual void UnloadAdvColorSelect() = 0;

  // ---- routines ----
  // Fills every list and control from the row CurrentEmulatorID (edit
  // mode) or with a new device's defaults; sets CurrentDirectiveID from the
  // row. False when a step failed (each failure is reported as it happens).
  virtual bool SetAddEditValues() = 0;
  // Adapts the window to a device type (ports, channels, printers, options).
  virtual void SetupDeviceTypeForm(const std::string& deviceType) = 0;
  // Stores the device row (a new row in add mode, CurrentEmulatorID's in
  // edit mode) and, for a "FILE TRANSFER" device, its directive number.
  // False when a step failed (each failure is shown as it happens); a row
  // that was not stored is not counted as added.
  virtual bool Apply() = 0;

  // ---- controls the configurator sets ----
  virtual void SetWindowTitleText(const std::string& text) = 0;  // txtWindowTitle
  virtual void SetDeviceTypeEnabled(bool enabled) = 0;           // combDeviceType
  virtual void SetOKEnabled(bool enabled) = 0;                   // cmdOK
  virtual void SetAdvancedEnabled(bool enabled) = 0;             // cmdAdvanced
  virtual bool AdvancedEnabled() const = 0;

  // ---- controls the schedule editor reads when it saves ----
  virtual std::string NodeName() const = 0;     // txtNem_ID_Name (may be empty)
  virtual std::string NodeAddress() const = 0;  // txtNem_IP_Addr
  virtual std::string PortNumber() const = 0;   // txtPortNumber

  // ---- the node address book editor frmNem_DB ----
  // Shows it modally; throws (with the reason as its text) when it cannot.
  virtual void ShowNodeAddressBook() = 0;
};

// Makes the device editor of a run; called once, on the first reference.
using DeviceEditorFactory = std::function<std::unique_ptr<DeviceEditor>(Malvor& m)>;
// Links a device editor into the program (an empty factory unlinks it).
void SetDeviceEditorFactory(DeviceEditorFactory factory);
const DeviceEditorFactory& DeviceEditorFactoryInUse();

// "Advanced" of the device editor for a "FILE TRANSFER" device: enables the
// editor's OK, marks the schedule as edited, takes the device's directive
// number from its row when editing, gives a device without one an unused
// new number, and shows the transfer schedule editor modally at the main
// window's place. The device editor calls this from its own button.
void OpenScheduleEditorFromDeviceEditor(Malvor& m);

}  // namespace vor::malvor
