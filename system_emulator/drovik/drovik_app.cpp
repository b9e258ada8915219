#include "system_emulator/drovik/drovik_app.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

#include "outside/gatewick/gatewick.h"
#include "outside/print_server/print_server.h"
#include "platform/bus/in_process.h"
#include "platform/launch/toolkit_arguments.h"
#include "platform/ui/message_box.h"
#include "platform/ui/session_end.h"
#include "serial_driver/pinwick/registration.h"
#include "system_emulator/drovik/drovik_dlg.h"

namespace vor::drovik {
namespace {

std::string programPathOf(const char* argv0) {
  // The class table names the program by its real path.
  const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  return (path.isEmpty() ? QFileInfo(QString::fromLocal8Bit(argv0)).absoluteFilePath() : path).toStdString();
}

}  // namespace

bus::ServedClass NemCClass() {
  bus::ServedClass c;
  c.entry.clsid = kNemCClsid;
  c.entry.progIds = {kNemCProgId, kNemCVersionIndependentProgId};
  c.entry.description = "NemC Class";
  c.create = [] { return std::make_unique<NemC>(); };
  return c;
}

bool CheckVorAdministrator() {
  try {
    auto groups = bus::createInProcess<gatewick::GatewickUserGroups>(gatewick::kVersionIndependentProgId);
    std::string group = gatewick::AdministratorGroup();
    std::int32_t count = 0;
    groups->IsUserInGroup(group, count);
    return count > 0;
  } catch (const std::exception&) {
    return false;
  }
}

int CDrovikApp::run(int argc, char** argv) {
  // The command line text, read as the toolkit reads its options: before
  // its application object takes them out of argv.
  const std::string commandLine = launch::commandLineText(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Drovik"));
  ui::setAppTitle("Drovik");
  if (bus::startedForAClientOffTheBus("Drovik", QApplication::arguments())) return bus::kExitOffTheBus;
  gatewick::offerClass();
  pinwick::linkVekComm();
  printserver::linkPrintServer();
  InitInstance(commandLine, programPathOf(argv[0]));
  ExitInstance();
  return 0;
}

bool CDrovikApp::InitInstance(const std::string& commandLine, const std::string& programPath) {
  // Before anything is read or written: a console that ends here has
  // changed nothing.
  if (!CheckVorAdministrator()) {
    ui::showMessageBox(kNotAdministrator, ui::kIconInformation | ui::kSetForeground, "Security Error");
    return false;
  }
  server_ = std::make_unique<bus::Server>("Drovik", bus::ClassKind::WindowProgram, std::vector{NemCClass()});
  moduleInitialised_ = true;
  try {
    server_->registerClasses(programPath);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Drovik: the class Drovik.NemC could not be registered: %s\n", e.what());
  }
  // The first console serves the class; the others run without serving it,
  // and a console never ends because the bus went.
  server_->setBusLostHandler([this] { server_->stop(); });
  server_->start();

  CDrovikDlg dlg;
  // TERM, INT and HUP close the console as a close from the executive does.
  ui::closeOnSessionEnd(&dlg, [&dlg] { dlg.accept(); });
  dlg.OnInitDialog(commandLine);
  dlg.exec();
  return true;
}

void CDrovikApp::ExitInstance() {
  if (moduleInitialised_ && server_) server_->stop();
  server_.reset();
}

}  // namespace vor::drovik
