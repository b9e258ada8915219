// A scripted double of the configurator's device editor (the DeviceEditor
// seam). It writes down every call the configurator makes on it, holds the
// values of the controls the configurator sets and reads, and while it is
// "shown" runs the test's script, which presses its buttons: OK stores the
// device through Apply and hides it, Cancel hides it, Advanced opens the
// transfer schedule editor for a "FILE TRANSFER" device as the editor's
// own button does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "configurator/malvor/device_editor.h"

namespace vor::malvor::test {

class ScriptedDeviceEditor : public DeviceEditor {
 public:
  explicit ScriptedDeviceEditor(Malvor& m);
  ~ScriptedDeviceEditor() override;

  // Run while the editor is shown; without one the editor is cancelled.
  std::function<void(ScriptedDeviceEditor&)> whileShown;
  // Run by ShowNodeAddressBook; without one it fails as a missing window.
  std::function<void()> nodeAddressBook;
  // Every call, in order: "SetCaption <caption>", "SetAddEditValues",
  // "SetupDeviceTypeForm <type>", "ShowModal", "Hide", "Apply", "Unload", ...
  std::vector<std::string> calls;

  // The controls.
  std::string caption, windowTitleText, deviceType;
  std::string nodeName, nodeAddress = "127.000.077.009", portNumber;
  std::string deviceTitle;  // what Apply stores as Device_Title for a new device
  bool deviceTypeEnabled = true, okEnabled = true, advancedEnabled = true;
  bool shown = false;
  int left = 0, top = 0;

  // The editor's buttons.
  void ClickOK();
  void ClickCancel();
  void ClickAdvanced();

  void SetCaption(const std::string& text) override;
  std::string Caption() const override { return caption; }
  void Move(int l, int t) override;
  void ShowModal() override;
  void Hide() override;
  void Unload() override;
  void UnloadAdvColorSelect() override;
  bool SetAddEditValues() override;
  void SetupDeviceTypeForm(const std::string& type) override;
  void Apply() override;
  void SetWindowTitleText(const std::string& text) override;
  void SetDeviceTypeEnabled(bool enabled) override;
  void SetOKEnabled(bool enabled) override;
  void SetAdvancedEnabled(bool enabled) override;
  bool AdvancedEnabled() const override { return advancedEnabled; }
  std::string NodeName() const override { return nodeName; }
  std::string NodeAddress() const override { return nodeAddress; }
  std::string PortNumber() const override { return portNumber; }
  void ShowNodeAddressBook() override;

 private:
  Malvor& m_;
};

// Links the double into the configurator: every run then makes one,
// handed to `made` first (to script it). The last one made stays
// reachable until the next is made.
void UseScriptedDeviceEditor(std::function<void(ScriptedDeviceEditor&)> made = {});
ScriptedDeviceEditor* LastScriptedDeviceEditor();

}  // namespace vor::malvor::test
