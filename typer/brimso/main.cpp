// Brimso, the input-output typer: one window that shows what the node
// prints on a typer and sends the operator's lines back. The executive
// starts it with the command line "<EmulatorID>:<Device_Type text>".
#include <QApplication>

#include <string>

#include "outside/print_server/print_server.h"
#include "typer/common/typer_dialog.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Brimso"));
  vor::printserver::linkPrintServer();

  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  auto* dialog = new vor::typer::CTolvaneDlg();
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Start-up and the message loop go on past whatever a step throws: the
  // window is the program.
  try {
    dialog->initDialog(commandLine);
  } catch (const std::exception&) {
  }
  dialog->show();
  int result = 0;
  try {
    result = QApplication::exec();
  } catch (const std::exception&) {
  }
  return result;
}
