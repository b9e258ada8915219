// Harrox, the database upgrade tool: brings the install's configuration
// databases to the current schema and repairs their file transfer records.
// "/s /a" or "/a" (the installer's call) runs the whole batch once in a
// progress window; without them the main window offers the commands.
#include <QApplication>

#include "outside/gatewick/gatewick.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/ui/session_end.h"
#include "tools/harrox/program.h"

using namespace vor;

int main(int argc, char** argv) {
  // TERM, INT and HUP are caught from the first line on.
  vor::ui::catchSessionEnd();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Harrox"));
  ui::setAppTitle("Harrox");
  gatewick::offerClass();

  harrox::Program program(harrox::JoinArguments(argc, argv));
  // TERM, INT and HUP close the window that is up by its ordinary close
  // (the progress window's ends the automatic run), which ends the tool.
  // Before any window shows, the main window's close from outside ends the
  // start-up's box (the refusal), and the tool ends as after its OK.
  ui::onSessionEnd(&app, [&program] {
    QWidget* window = program.progress ? static_cast<QWidget*>(program.progress.get()) : program.main.get();
    if (window) ui::closeFromOutside(window, {}, [] { return false; });
    if (!window || !window->isVisible()) QCoreApplication::quit();
  });
  if (!program.Start()) return 1;
  return app.exec();
}
