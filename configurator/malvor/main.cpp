// Malvor, the configurator: the engineer's tool for choosing and editing
// the suite's configuration database.
#include <QApplication>

#include "configurator/common/install_settings.h"
#include "configurator/malvor/frm_malvordata.h"
#include "configurator/malvor/malvor.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "outside/gatewick/gatewick.h"
#include "platform/launch/instance_guard.h"
#include "platform/ui/msgbox.h"

using namespace vor;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Malvor"));
  ui::setAppTitle("Malvor");
  ostrankit::offerClass();
  gatewick::offerClass();

  malvor::Malvor m;
  constexpr int kExclamation = ui::vbExclamation | ui::vbMsgBoxSetForeground;
  install::Fault fault;
  bool fromRegistry = true;
  m.InstallPath = install::GetInstallPath(fromRegistry, &fault);
  if (fault.number != 0) ui::msgBox(fault.message, kExclamation, "Error from Executive Main");

  if (launch::previousInstance(malvor::kProgramName)) {
    ui::msgBox("Malvor Already Running", ui::vbInformation | ui::vbMsgBoxSetForeground, "Configuration Message");
    return malvor::kExitNormal;
  }

  install::Fault idFault;
  m.CurrentWorkStationID = install::GetWorkStationID(&idFault);
  if (idFault.number != 0) ui::msgBox(idFault.message, kExclamation, "Error from Executive Main");

  malvor::frmMalvordata window(m);
  window.show();
  window.Load();

  // The node address database must be there and writable.
  if (!malvor::CheckNodeDatabase(m)) return malvor::kExitRefused;
  return app.exec();
}
