// Brellan: the line printer server stand-in. Every creation of
// "BrellanApp.Application" starts a process of its own ("-Embedding"),
// which serves that one object and ends when its client lets go of it,
// leaves the bus, or calls CloseServerApp.
//   Brellan -RegServer | -UnregServer    write or remove the class
//   Brellan -Embedding                   serve one client (the bus starts it so)
#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include "outside/brellan/brellan_app.h"
#include "platform/bus/server.h"
#include "platform/bus/stop_signals.h"

namespace {
// How long a server started for a client waits for it to come.
constexpr auto kClientWait = std::chrono::seconds(30);
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  vor::bus::Server server("Brellan", vor::bus::ClassKind::SingleUse,
                          {vor::brellan::brellanClass([] { QTimer::singleShot(0, [] { QCoreApplication::quit(); }); })});
  if (auto code = server.handleRegistration(args, self)) return *code;
  if (vor::bus::serverSwitch(args) != vor::bus::ServerSwitch::Embedding) {
    std::fprintf(stderr, "Brellan serves BrellanApp.Application to the client that starts it; "
                         "run it with -RegServer or -UnregServer to register or remove the class.\n");
    return 2;
  }
  // TERM (a tear-down, the session's end), INT and HUP close the object as
  // its client's CloseServerApp does, which ends the process; with no object
  // yet it ends at once.
  vor::bus::watchStopSignals([] {
    if (!vor::brellan::BrellanApplication::closeAll()) QCoreApplication::quit();
  });
  // Its own name, so nothing else can hold it: a server that cannot serve
  // has failed (with no bus, it has said why).
  if (!server.start()) return vor::bus::kExitOffTheBus;
  server.quitWhenIdle(kClientWait);
  return app.exec();
}
