// Harrox, the database upgrade tool: brings the install's configuration
// databases to the current schema and repairs their file transfer records.
// "/s /a" or "/a" (the installer's call) runs the whole batch once in a
// progress window; without them the main window offers the commands.
#include <QApplication>

#include "outside/gatewick/gatewick.h"
#include "platform/ui/message_box.h"
#include "tools/harrox/program.h"

using namespace vor;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Harrox"));
  ui::setAppTitle("Harrox");
  gatewick::offerClass();

  harrox::Program program(harrox::JoinArguments(argc, argv));
  if (!program.Start()) return 1;
  return app.exec();
}
