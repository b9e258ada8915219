// Pemblow, the file transfer client: started by the executive for one FILE
// TRANSFER emulation with the command line "<EmulatorID>:<device type>".
#include <QApplication>
#include <QStringList>

#include "executive_services/common/message_log_client.h"
#include "file_transfer/client/common/client_state.h"
#include "file_transfer/client/pemblow/bus_objects.h"
#include "file_transfer/client/pemblow/frm_advanced.h"
#include "file_transfer/client/pemblow/frm_file_transfer.h"
#include "platform/launch/toolkit_arguments.h"
#include "platform/ui/message_box.h"
#include "platform/ui/session_end.h"

using namespace vor;

int main(int argc, char** argv) {
  // TERM, INT and HUP are caught from the first line on.
  vor::ui::catchSessionEnd();
  // The command line text, read as the toolkit reads its options: before
  // its application object takes them out of argv.
  const std::string commandLine = launch::commandLineText(argc, argv);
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
  client.Main(commandLine);
  // TERM, INT and HUP end the client as its session's end does, once its
  // windows are there: one that came during the start-up has ended its
  // boxes as Esc does and is taken here.
  ui::onSessionEnd(&app, [&client] { pemblow::EndSession(client); });
  return app.exec();
}
