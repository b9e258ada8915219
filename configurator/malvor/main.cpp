// Malvor, the configurator: the engineer's tool for choosing and editing
// the suite's configuration database. It also serves the classes through
// which the key editors report back and other programs open a device
// (malvor_classes.h); "-RegServer" and "-UnregServer" write and remove them
// in the class table without showing anything.
#include <QApplication>

#include "configurator/common/install_settings.h"
#include "configurator/malvor/frm_add_edit.h"
#include "configurator/malvor/frm_malvordata.h"
#include "configurator/malvor/malvor.h"
#include "configurator/malvor/malvor_classes.h"
#include "executive_services/common/message_log_client.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "outside/gatewick/gatewick.h"
#include "platform/bus/server.h"
#include "platform/launch/instance_guard.h"
#include "platform/ui/message_box.h"
#include "platform/ui/session_end.h"

using namespace vor;

int main(int argc, char** argv) {
  // TERM, INT and HUP are caught from the first line on.
  vor::ui::catchSessionEnd();
  // Setup registers the classes where no screen may be at hand.
  if (auto code = bus::registrationRun(argc, argv, std::string(malvor::kServerName), bus::ClassKind::WindowProgram,
                                       malvor::ServedClasses(nullptr)))
    return *code;

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Malvor"));
  // A setting the program cannot save is said in the message log, once a run.
  msglog::logUnsavedSettings(msglog::kEmulation);
  ui::setAppTitle("Malvor");
  ostrankit::offerClass();
  gatewick::offerClass();
  malvor::OfferFileParsingControl();
  malvor::UseDeviceEditorWindows();

  if (bus::startedForAClientOffTheBus(malvor::kServerName, app.arguments())) return bus::kExitOffTheBus;

  malvor::Malvor m;
  constexpr int kExclamation = ui::kIconExclamation | ui::kSetForeground;
  install::Fault fault;
  bool fromRegistry = true;
  m.InstallPath = install::GetInstallPath(fromRegistry, &fault);
  if (fault.number != 0) ui::showMessageBox(fault.message, kExclamation, "Error from Executive Main");

  if (launch::anotherCopyRuns(malvor::kProgramName)) {
    ui::showMessageBox("Malvor Already Running", ui::kIconInformation | ui::kSetForeground, "Configuration Message");
    return malvor::kExitNormal;
  }

  install::Fault idFault;
  m.CurrentWorkStationID = install::GetWorkStationID(&idFault);
  if (idFault.number != 0) ui::showMessageBox(idFault.message, kExclamation, "Error from Executive Main");

  malvor::frmMalvordata window(m);
  // TERM, INT and HUP close the configurator by its ordinary close (the
  // executive told, the settings saved), which ends the program; during
  // its load too.
  ui::closeOnSessionEnd(&window);
  // The program ends with its main window, also one that closes hidden.
  m.mainWindowUnloaded = [] { QCoreApplication::quit(); };
  // Served from the start: a key editor or another program may call in
  // while the database is still being chosen.
  bus::Server server(std::string(malvor::kServerName), bus::ClassKind::WindowProgram, malvor::ServedClasses(&m));
  server.start();
  window.show();
  window.Load();
  if (window.Unloaded()) return malvor::kExitNormal;

  // The node address database must be there and writable.
  if (!malvor::CheckNodeDatabase(m)) return malvor::kExitRefused;
  // A close from outside that came while the start-up's boxes were open
  // runs from the event loop.
  return app.exec();
}
