// Nissel: the file viewer. Started by the operator (with a document on its
// command line or none), or by the bus with "-Embedding" for a client of its
// class C_FTConnection; "-regserver" (any case) registers the class and
// ends. One process serves every client, each object with a window of its
// own; the process ends when no window is open and no object is alive.
#include <QApplication>

#include <cstdio>

#include "platform/bus/server.h"
#include "platform/ui/keys.h"
#include "viewer/nissel/frm_viewer.h"
#include "viewer/nissel/ft_connection.h"
#include "viewer/nissel/viewer_process.h"
#include "viewer/nissel/viewer_rules.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  // The command line as one text, as the program saw it.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  const vor::nissel::StartRequest start = vor::nissel::parseCommandLine(commandLine);

  // The install folder is read once, whoever started the program.
  std::unique_ptr<vor::nissel::ViewerProcess> viewer;
  vor::bus::ServedClass served{vor::nissel::ftConnectionEntry(),
                               [&viewer] { return std::make_unique<vor::nissel::C_FTConnection>(*viewer); }};
  vor::bus::Server server("Nissel", vor::bus::ClassKind::WindowProgram, {served});
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  try {
    if (start.kind == vor::nissel::StartKind::Register) {
      server.registerClasses(program);
      return 0;
    }
    if (start.kind == vor::nissel::StartKind::Unregister) {
      server.unregisterClasses();
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Nissel: %s\n", e.what());
    return 1;
  }

  vor::ui::trackKeys();
  viewer = std::make_unique<vor::nissel::ViewerProcess>(vor::nissel::GetInstallPath());
  const bool embedding = start.kind == vor::nissel::StartKind::Embedding;
  // A copy started for a client that another copy already serves has
  // nothing to do; one started by the operator opens its window all the same.
  if (!server.start() && embedding) return 0;
  auto endIfUnused = [&] {
    if (viewer->windows().empty() && server.objectCount() == 0) QCoreApplication::quit();
  };
  viewer->onLastWindowGone(endIfUnused);
  server.setObjectCountHandler([&](int) { endIfUnused(); });
  // Windows stay when the bus goes; only new objects can no longer come.
  server.setBusLostHandler([&] { server.stop(); });
  if (embedding) {
    // A client that never comes leaves nothing to wait for.
    server.quitWhenIdle(std::chrono::seconds(30), endIfUnused);
  } else {
    vor::nissel::frmViewer* window = viewer->newWindow();
    if (start.kind == vor::nissel::StartKind::Document)
      window->OpenFromCommandLine(start.document);
    else
      window->show();
  }
  const int code = app.exec();
  server.stop();
  viewer.reset();
  return code;
}
