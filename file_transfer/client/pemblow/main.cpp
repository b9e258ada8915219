// Pemblow, the file transfer client: started by the executive for one FILE
// TRANSFER emulation with the command line "<EmulatorID>:<device type>".
#include <QApplication>
#include <QStringList>

#include "executive_services/common/message_log_client.h"
#include "file_transfer/client/common/client_state.h"
#include "file_transfer/client/pemblow/bus_objects.h"
#include "file_transfer/client/pemblow/frm_advanced.h"
#include "file_transfer/client/pemblow/frm_file_transfer.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/ui/session_end.h"

using namespace vor;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(pemblow::kProgramName.data(), pemblow::kProgramName.size()));
  // A setting the program cannot save is said in the message log, once a run.
  msglog::logUnsavedSettings(msglog::kEmulation);
  ui::setAppTitle(std::string(pemblow::kProgramName));

  pemblow::ClientState client({
      .clock = nullptr,
      .createObject = pemblow::BusObjects(),
      .createMainWindow = [](pemblow::ClientState& state) -> std::unique_ptr<pemblow::ClassicView> {
        return std::make_unique<pemblow::frmFileTransfer>(state);
      },
      .runTimer = true,
      .createExplorer = [](pemblow::ClientState& state) -> std::unique_ptr<pemblow::ExplorerView> {
        return std::make_unique<pemblow::frmAdvanced>(state);
      },
  });
  // TERM, INT and HUP end the client as its main window's close does (its
  // settings saved, the server told to abort, the explorer unloaded), and
  // the program with it, whichever window is still up.
  ui::onSessionEnd(&app, [&client] {
    auto* main = dynamic_cast<QWidget*>(client.loadedMainWindow());
    if (!main) {
      QCoreApplication::quit();
      return;
    }
    ui::closeFromOutside(
        main,
        [main] {
          main->close();
          QCoreApplication::quit();
        },
        [] { return false; });
  });
  client.Main(QApplication::arguments().mid(1).join(QLatin1Char(' ')).toStdString());
  return app.exec();
}
