// Brellan: the line printer server stand-in. Every creation of
// "BrellanApp.Application" starts a process of its own ("-Embedding"),
// which serves that one object and ends when its client lets go of it,
// leaves the bus, or calls CloseServerApp.
//
// Told to stop (TERM, INT, HUP) it closes its object as CloseServerApp
// does, gives its bus name up, and still serves its client until the client
// lets go or leaves, for at most drainTime() from the signal: a session's
// end closes the client's window in the same instant, and the window's last
// lines (the server's end among them) still reach the echo file.
//   Brellan -RegServer | -UnregServer    write or remove the class
//   Brellan -Embedding                   serve one client (the bus starts it so)
#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include "outside/brellan/brellan_app.h"
#include "platform/bus/server.h"
#include "platform/bus/stop_signals.h"
#include "platform/clock/wait_setting.h"

namespace {
// How long a server started for a client waits for it to come.
constexpr auto kClientWait = std::chrono::seconds(30);

// How long a server told to stop still serves its client: long enough for a
// window ending with it on a busy machine to show its last lines and list
// them; a client that stays past it finds the server gone. Tests lengthen it
// (VOR_BRELLAN_DRAIN_MS), so that a server that ends does so because its
// client has let go, never because the bound ran out.
std::chrono::milliseconds drainTime() {
  return vor::clock::waitSetting("VOR_BRELLAN_DRAIN_MS", std::chrono::seconds(5));
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  // Set by a stop signal: from then on the server's end rule, not the
  // object's close, ends the process.
  bool stopping = false;
  vor::bus::Server server("Brellan", vor::bus::ClassKind::SingleUse, {vor::brellan::brellanClass([&stopping] {
                            if (!stopping) QTimer::singleShot(0, [] { QCoreApplication::quit(); });
                          })});
  if (auto code = server.handleRegistration(args, self)) return *code;
  if (vor::bus::serverSwitch(args) != vor::bus::ServerSwitch::Embedding) {
    std::fprintf(stderr, "Brellan serves BrellanApp.Application to the client that starts it; "
                         "run it with -RegServer or -UnregServer to register or remove the class.\n");
    return 2;
  }
  // TERM (a tear-down, the session's end), INT and HUP close the object as
  // its client's CloseServerApp does; the process ends once its client has
  // let go (at once with no object yet), or once drainTime() has passed
  // since the signal. The bound is set first: the close tells the client,
  // and a client that does not answer (stopped) is waited for within it.
  vor::bus::watchStopSignals([&](vor::clock::SteadyTime heard) {
    if (stopping) return;
    stopping = true;
    server.endOnceClientsGo(drainTime(), heard);
    vor::brellan::BrellanApplication::closeAll();
  });
  // Its own name, so nothing else can hold it: a server that cannot serve
  // has failed (with no bus, it has said why).
  if (!server.start()) return vor::bus::kExitOffTheBus;
  server.quitWhenIdle(kClientWait);
  return app.exec();
}
