// Lyr1Config, the Lyr1 station's function key configurator: a window program
// serving Lyr1ConfigClass, through which the configurator shows its editor.
// "-RegServer" and "-UnregServer" write and remove the class in the class
// table without showing anything. The program lives while a client holds an
// object or the editor is loaded.
#include <QApplication>

#include "outside/lyr1_config/lyr1_config.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "platform/bus/server.h"
#include "platform/ui/message_box.h"

using namespace vor;

int main(int argc, char** argv) {
  if (auto code = bus::registrationRun(argc, argv, lyr1::kServerName, bus::ClassKind::WindowProgram, {lyr1::Lyr1ConfigServedClass()})) return *code;

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Lyr1Config"));
  QApplication::setQuitOnLastWindowClosed(false);
  ui::setAppTitle("Lyr1Config");
  ostrankit::offerClass();

  bus::Server server(lyr1::kServerName, bus::ClassKind::WindowProgram, {lyr1::Lyr1ConfigServedClass()});
  // Another copy serves already (3), or there is no bus to serve on.
  if (!server.start()) return server.offTheBus() ? bus::kExitOffTheBus : 3;
  auto& editors = lyr1::Lyr1Editor::instance();
  // Ends once no client holds an object and no editor is loaded.
  editors.onFormUnloaded = server.endWhenUnused([&] { return editors.Form() != nullptr; }, std::chrono::seconds(30));
  return app.exec();
}
