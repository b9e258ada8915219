// Nissel: the file viewer. Started by the operator (with a document on its
// command line or none), or by the bus with "-Embedding" for a client of its
// class C_FTConnection; "-regserver" (any case) registers the class and
// ends. One process serves every client, each object with a window of its
// own; the process ends when no window is open and no object is alive.
#include <QApplication>
#include <QPointer>

#include <cstdio>
#include <filesystem>

#include "executive_services/common/message_log_client.h"
#include "platform/bus/class_table.h"
#include "platform/bus/server.h"
#include "platform/ui/keys.h"
#include "platform/ui/outside_close.h"
#include "platform/ui/session_end.h"
#include "platform/launch/toolkit_arguments.h"
#include "viewer/nissel/frm_viewer.h"
#include "viewer/nissel/ft_connection.h"
#include "viewer/nissel/viewer_process.h"
#include "viewer/nissel/viewer_rules.h"

int main(int argc, char** argv) {
  // TERM, INT and HUP are caught from the first line on.
  vor::ui::catchSessionEnd();
  // The command line as one text, the toolkit's options ("-style Fusion")
  // left out as its application object takes them.
  const vor::nissel::StartRequest start = vor::nissel::parseCommandLine(vor::launch::commandLineText(argc, argv));

  // Registration needs neither a display nor a bus (setup runs it without).
  if (start.kind == vor::nissel::StartKind::Register || start.kind == vor::nissel::StartKind::Unregister) {
    try {
      vor::bus::ClassEntry entry = vor::nissel::ftConnectionEntry();
      if (start.kind == vor::nissel::StartKind::Unregister) {
        vor::bus::ClassTable::remove(entry.clsid);
        return 0;
      }
      entry.kind = vor::bus::ClassKind::WindowProgram;
      entry.server = std::filesystem::read_symlink("/proc/self/exe").string();
      vor::bus::ClassTable::add(entry);
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Nissel: %s\n", e.what());
      return 1;
    }
  }

  QApplication app(argc, argv);
  // A setting the program cannot save is said in the message log, once a run.
  vor::msglog::logUnsavedSettings(vor::msglog::kEmulation);
  QApplication::setQuitOnLastWindowClosed(false);
  vor::ui::trackKeys();

  // The install folder is read once, whoever started the program; its
  // message waits until clients can be served, so that it never holds one up.
  bool installPathMissing = false;
  auto viewer = std::make_unique<vor::nissel::ViewerProcess>(vor::nissel::GetInstallPath(&installPathMissing));
  vor::bus::ServedClass served{vor::nissel::ftConnectionEntry(),
                               [&viewer] { return std::make_unique<vor::nissel::C_FTConnection>(*viewer); }};
  vor::bus::Server server("Nissel", vor::bus::ClassKind::WindowProgram, {served});
  const bool embedding = start.kind == vor::nissel::StartKind::Embedding;
  // A copy started for a client that another copy already serves has
  // nothing to do, and one that has no bus to serve on has failed; one
  // started by the operator opens its window all the same.
  if (!server.start() && embedding) return server.offTheBus() ? vor::bus::kExitOffTheBus : 0;
  // At the session's end the program goes with its windows, whoever still
  // holds an object.
  bool sessionEnding = false;
  auto endIfUnused = [&] {
    if (!viewer->windows().empty() || (server.objectCount() != 0 && !sessionEnding)) return;
    // The name goes first: a client arriving now starts a fresh copy.
    server.stop();
    QCoreApplication::quit();
  };
  viewer->onLastWindowGone(endIfUnused);
  server.setObjectCountHandler([&](int) { endIfUnused(); });
  // Windows stay when the bus goes; only new objects can no longer come.
  server.setBusLostHandler([&] { server.stop(); });
  if (installPathMissing) vor::nissel::ShowInstallPathMessage();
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
  // TERM, INT and HUP close every window as its own close does (its
  // settings saved), never refused, and end the program.
  vor::ui::onSessionEnd(&app, [&] {
    sessionEnding = true;
    std::vector<QPointer<vor::nissel::frmViewer>> windows(viewer->windows().begin(), viewer->windows().end());
    for (const auto& w : windows) {
      if (w) vor::ui::closeFromOutside(w, {}, [] { return false; });
    }
    endIfUnused();
  });
  return app.exec();
}
