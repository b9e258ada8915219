// Lyr1, the Lyr1 display station: one window that links to its node and
// shows what the process computer sends on a scrolling 80-column screen.
// The executive starts it with "<EmulatorID>:<DeviceType>".
#include <QApplication>

#include <string>

#include "display_station/lyr1/frm_lyr1.h"
#include "platform/launch/toolkit_arguments.h"
#include "platform/ui/session_end.h"

int main(int argc, char** argv) {
  // TERM, INT and HUP are caught from the first line on.
  vor::ui::catchSessionEnd();
  // The command line text, read as the toolkit reads its options: before
  // its application object takes them out of argv.
  const std::string commandLine = vor::launch::commandLineText(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Lyr1"));
  QApplication::setQuitOnLastWindowClosed(true);
  vor::lyr1::frmLyr1::offerClasses();
  auto* window = new vor::lyr1::frmLyr1();
  window->setAttribute(Qt::WA_DeleteOnClose);
  // TERM (the session ending, the executive stopping the emulation), INT
  // (Ctrl-C in its terminal) and HUP (that terminal closed) close the
  // window.
  window->closeOnTerm();
  window->Main(commandLine);
  return QApplication::exec();
}
