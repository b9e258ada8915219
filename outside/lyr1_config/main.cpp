// Lyr1Config, the Lyr1 station's function key configurator: a window program
// serving Lyr1ConfigClass, through which the configurator shows its editor.
// "-RegServer" and "-UnregServer" write and remove the class in the class
// table without showing anything. The program lives while a client holds an
// object or the editor is loaded.
#include <QApplication>

#include "executive_services/ostrankit/ostrankit.h"
#include "outside/lyr1_config/lyr1_config.h"
#include "platform/bus/server.h"
#include "platform/ui/message_box.h"
#include "platform/ui/session_end.h"

using namespace vor;

int main(int argc, char** argv) {
  // TERM, INT and HUP are caught from the first line on.
  vor::ui::catchSessionEnd();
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
  // Ends once no client holds an object and no editor is loaded. TERM, INT
  // and HUP close each editor by its ordinary close (its notices to the
  // configurator and the station), and the program ends with them, whoever
  // holds an object.
  editors.onFormUnloaded = ui::endWithWindowsOnSessionEnd(
      &app, [&editors] {
        std::vector<QWidget*> forms;
        if (auto* f = editors.Form()) forms.push_back(f);
        return forms;
      },
      server.endWhenUnused([&] { return editors.Form() != nullptr; }, std::chrono::seconds(30)), [&server] {
        server.stop();
        QCoreApplication::quit();
      });
  return app.exec();
}
