/*
 * Puts the driver's modal dialogs behind plain functions. Each call builds its dialog on the
 * stack, blocks in exec() until the user closes it, and destroys it on return.
 */
#include "serial_driver/dialogs/dialogs.h"

#include <QApplication>

#include "serial_driver/dialogs/flow_control_dialog.h"
#include "serial_driver/dialogs/port_setup_dialog.h"
#include "serial_driver/dialogs/timeouts_dialog.h"

namespace vor::pinwick::dialogs {
namespace {

// The cast gives null both when no application object exists and when the application is not a
// widget one, which could not host a dialog.
bool canShow() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

void runPortSetup(serialdriver::PortSettings& holder, const std::vector<std::string>& nemSelections,
                  std::string& nemTestAddress, std::string& nemTestName) {
  if (!canShow()) return;
  PortSetupDialog dialog(holder, nemSelections, nemTestAddress, nemTestName);
  dialog.exec();
  // The result of exec() is not looked at, so both strings are copied back however the dialog was
  // closed.
  nemTestAddress = dialog.nemTestAddress();
  nemTestName = dialog.nemTestName();
}

void runTimeouts(const std::string& portName, serialdriver::PortSettings& holder) {
  if (!canShow()) return;
  TimeoutsDialog dialog(portName, holder);
  dialog.exec();
}

void runFlowControl(const std::string& portName) {
  if (!canShow()) return;
  FlowControlDialog dialog(portName);
  dialog.exec();
}

}  // namespace vor::pinwick::dialogs
