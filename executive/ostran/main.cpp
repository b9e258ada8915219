// Ostran, the executive: its frame with the emulation list, the scheduler,
// and the server of the class C_OstranConnect. "-RegServer" and
// "-UnregServer" (any case, "-" or "/") write or remove the class in the
// install's class table and need no display; "-Embedding" is how the bus
// starts it for a client that created the class, with the whole start-up.
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

#include "executive/ostran/executive.h"
#include "executive/ostran/file_transfer_results.h"
#include "executive/ostran/mdi_main.h"
#include "executive/ostran/ostran_connect.h"
#include "executive_services/common/message_log_client.h"
#include "platform/bus/server.h"
#include "platform/ui/outside_close.h"
#include "platform/ui/session_end.h"

namespace {

QStringList arguments(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  return args;
}

std::string programPath(const char* argv0) {
  // The class table names the program by its real path.
  const QFileInfo self(QStringLiteral("/proc/self/exe"));
  const QString path = self.symLinkTarget();
  return (path.isEmpty() ? QFileInfo(QString::fromLocal8Bit(argv0)).absoluteFilePath() : path).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  // TERM, INT and HUP are caught from the first line on.
  vor::ui::catchSessionEnd();
  using vor::bus::ServerSwitch;
  const ServerSwitch sw = vor::bus::serverSwitch(arguments(argc, argv));
  if (sw == ServerSwitch::RegServer || sw == ServerSwitch::UnregServer) {
    QCoreApplication app(argc, argv);
    vor::bus::Server server("Ostran", vor::bus::ClassKind::WindowProgram, {vor::ostran::OstranConnectClass(nullptr), vor::ostran::FileTransferResultsClass(nullptr)});
    return server.handleRegistration(app.arguments(), programPath(argv[0])).value_or(0);
  }

  QApplication app(argc, argv);
  // A setting the program cannot save is said in the message log, once a run.
  vor::msglog::logUnsavedSettings(vor::msglog::kExecutive);
  QApplication::setQuitOnLastWindowClosed(false);  // the frame's unload ends the executive
  if (vor::bus::startedForAClientOffTheBus("Ostran", app.arguments())) return vor::bus::kExitOffTheBus;
  vor::ostran::Executive executive;
  vor::bus::Server server("Ostran", vor::bus::ClassKind::WindowProgram, {vor::ostran::OstranConnectClass(&executive),
                                                                        vor::ostran::FileTransferResultsClass(&executive)});
  const bool started = executive.Main([&server] {
    // Off the bus, start() has said why; the executive runs all the same.
    if (!server.start() && !server.offTheBus())
      std::fprintf(stderr, "Ostran: another process serves Ostran.C_OstranConnect\n");
  });
  if (!started) return 0;
  // TERM, INT and HUP close the frame by its ordinary close (its staged
  // shut-down while the transfer server runs), which ends the executive.
  vor::ui::onSessionEnd(&app, [&executive] {
    if (auto* frame = executive.frame()) vor::ui::closeFromOutside(frame, {}, [] { return false; });
  });
  return app.exec();
}
