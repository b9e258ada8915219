// Hoxley: the file transfer server. Every client's creation of
// Hoxley.Application starts a process of its own ("-Embedding"), which runs
// that client's requests one at a time and ends once the client has let go.
//   Hoxley -RegServer | /UnregServer     write or remove the class
//   Hoxley -Embedding                    serve one client (the bus starts it so)
//   Hoxley <EmulatorID>:<DeviceType>     take the node of that emulation
#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "config_control/malvordata/bus_executive.h"
#include "file_transfer/server/hoxley/hoxley_window.h"
#include "platform/bus/server.h"
#include "platform/launch/toolkit_arguments.h"
#include "platform/ui/session_end.h"

namespace {

// How long a server started for a client waits for it to come.
constexpr auto kClientWait = std::chrono::seconds(30);

bool haveDisplay() {
  return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
         qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// A registration run (any of "-RegServer", "/UnregServer", "regserver", in
// any case) needs no display and no bus.
bool registrationRun(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!a.empty() && (a[0] == '-' || a[0] == '/')) a.erase(0, 1);
    if (a == "regserver" || a == "unregserver") return true;
  }
  return false;
}

// The command line without the runtime's switch: `arguments` as the
// toolkit leaves them.
std::string commandLineOf(const std::vector<std::string>& arguments) {
  QStringList rest;
  for (const std::string& argument : arguments) {
    const QString a = QString::fromLocal8Bit(argument.c_str());
    if (a.size() > 1 && (a[0] == QLatin1Char('-') || a[0] == QLatin1Char('/')) &&
        (a.mid(1).compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0 ||
         a.mid(1).compare(QLatin1String("Automation"), Qt::CaseInsensitive) == 0))
      continue;
    rest << a;
  }
  return rest.join(QLatin1Char(' ')).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  // TERM, INT and HUP are caught from the first line on.
  vor::ui::catchSessionEnd();
  // Boxes can only be shown with a display; without one they are answered
  // by their default button.
  const bool windows = haveDisplay() && !registrationRun(argc, argv);
  // Its own arguments, read as the toolkit reads its options: before the
  // application object takes them out of argv.
  const std::vector<std::string> own = vor::launch::argumentsLeftByToolkit(
      argc, argv, windows ? vor::launch::ToolkitApplication::Widgets : vor::launch::ToolkitApplication::Core);
  std::unique_ptr<QCoreApplication> app =
      windows ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const std::string self = QCoreApplication::applicationFilePath().toStdString();

  // The window comes after a registration run has had its chance: that run
  // needs no bus.
  std::unique_ptr<vor::hoxley::HoxleyWindow> window;
  vor::bus::Server server("Hoxley", vor::bus::ClassKind::SingleUse,
                          {vor::hoxley::hoxleyApplicationClass([&window] { return window.get(); })});
  if (auto code = server.handleRegistration(args, self)) return *code;

  const std::string command = commandLineOf(own);
  std::string lowered = command;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool embedded = vor::bus::serverSwitch(args) == vor::bus::ServerSwitch::Embedding;
  if (!embedded || lowered == "regserver") {
    // Started by hand: the class is written down, as a registration run does.
    try {
      server.registerClasses(self);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Hoxley: %s\n", e.what());
    }
    if (lowered == "regserver") return 0;
  }
  // A TERM, INT or HUP that came during the start-up ends the server
  // before it takes anything on.
  if (vor::ui::sessionEndPending()) return 0;
  window = std::make_unique<vor::hoxley::HoxleyWindow>(vor::kestra::busExecutive());
  if (!window->create(command)) return 0;
  // Its own name, so nothing else can hold it: a server that cannot serve
  // has failed (with no bus, it has said why).
  if (!server.start()) return vor::bus::kExitOffTheBus;

  // The process lives while its client holds the object; a client that lets
  // go, or leaves the bus, ends it, with link and files closed.
  vor::hoxley::liveForItsClient(server, *window, kClientWait);
  return app->exec();
}
