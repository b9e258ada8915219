// Lyr2, the Lyr2 display station: one window that links to its node, shows
// what the process computer writes on the station's screen and answers its
// requests. The executive starts it with "<EmulatorID>:<DeviceType>".
#include <QApplication>

#include <string>

#include "display_station/lyr2/frm_main.h"
#include "platform/launch/toolkit_arguments.h"
#include "platform/ui/session_end.h"

int main(int argc, char** argv) {
  // TERM, INT and HUP are caught from the first line on.
  vor::ui::catchSessionEnd();
  // The command line text, read as the toolkit reads its options: before
  // its application object takes them out of argv.
  const std::string commandLine = vor::launch::commandLineText(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Lyr2"));
  QApplication::setQuitOnLastWindowClosed(true);
  vor::lyr2::frmMain::offerClasses();
  auto* window = new vor::lyr2::frmMain();
  window->setAttribute(Qt::WA_DeleteOnClose);
  // TERM (the session ending, the executive stopping the emulation), INT
  // (Ctrl-C in its terminal) and HUP (that terminal closed) close the
  // window.
  window->closeOnTerm();
  if (!window->Main(commandLine)) {
    delete window;
    return 1;
  }
  return QApplication::exec();
}
