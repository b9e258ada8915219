// Zandorkeys, the Lyr2 button and function key editor: a window program that
// serves Zandorkeys.Lyr2ConfigClass, through which the configurator and the
// Lyr2 station show one of its two editors. "-RegServer" and "-UnregServer"
// write and remove the class in the class table without showing anything.
// The program lives while a client holds an object or an editor is loaded.
#include <QApplication>

#include "display_station/keys/zandorkeys/key_editors.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "platform/bus/server.h"
#include "platform/ui/message_box.h"

using namespace vor;

int main(int argc, char** argv) {
  if (auto code = bus::registrationRun(argc, argv, keys::kServerName, bus::ClassKind::WindowProgram, {keys::Lyr2ConfigServedClass()})) return *code;

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zandorkeys"));
  QApplication::setQuitOnLastWindowClosed(false);
  ui::setAppTitle("Zandorkeys");
  ostrankit::offerClass();

  bus::Server server(keys::kServerName, bus::ClassKind::WindowProgram, {keys::Lyr2ConfigServedClass()});
  // Another copy serves already (3), or there is no bus to serve on.
  if (!server.start()) return server.offTheBus() ? bus::kExitOffTheBus : 3;
  auto& editors = keys::KeyEditors::instance();
  // Ends once no client holds an object and no editor is loaded.
  editors.onFormUnloaded = server.endWhenUnused([&] { return editors.AnyLoaded(); }, std::chrono::seconds(30));
  return app.exec();
}
