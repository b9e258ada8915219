// Zandorkeys, the Lyr2 button and function key editor: a window program that
// serves Zandorkeys.Lyr2ConfigClass, through which the configurator and the
// Lyr2 station show one of its two editors. "-RegServer" and "-UnregServer"
// write and remove the class in the class table without showing anything.
// The program lives while a client holds an object or an editor is loaded.
#include <QApplication>

#include "display_station/keys/zandorkeys/frm_config_button.h"
#include "display_station/keys/zandorkeys/frm_config_function_key.h"
#include "display_station/keys/zandorkeys/key_editors.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "platform/bus/server.h"
#include "platform/ui/message_box.h"
#include "platform/ui/session_end.h"

using namespace vor;

int main(int argc, char** argv) {
  // TERM, INT and HUP are caught from the first line on.
  vor::ui::catchSessionEnd();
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
  // Ends once no client holds an object and no editor is loaded. TERM, INT
  // and HUP close each editor by its ordinary close (its notices to the
  // configurator and the station), and the program ends with them, whoever
  // holds an object.
  editors.onFormUnloaded = ui::endWithWindowsOnSessionEnd(
      &app, [&editors] {
        std::vector<QWidget*> forms;
        if (auto* f = editors.ButtonForm()) forms.push_back(f);
        if (auto* f = editors.FunctionKeyForm()) forms.push_back(f);
        return forms;
      },
      server.endWhenUnused([&] { return editors.AnyLoaded(); }, std::chrono::seconds(30)), [&server] {
        server.stop();
        QCoreApplication::quit();
      });
  return app.exec();
}
