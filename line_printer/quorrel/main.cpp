// Quorrel, the line printer client: one window that shows what the node's
// line printer prints, collected by its own server Brellan. The executive
// starts it with "<EmulatorID>:<DeviceType>".
#include <QApplication>

#include <string>

#include "executive_services/common/message_log_client.h"
#include "line_printer/quorrel/lp_form.h"
#include "platform/launch/toolkit_arguments.h"
#include "platform/ui/session_end.h"

int main(int argc, char** argv) {
  // TERM, INT and HUP are caught from the first line on.
  vor::ui::catchSessionEnd();
  // The command line text, read as the toolkit reads its options: before
  // its application object takes them out of argv.
  const std::string commandLine = vor::launch::commandLineText(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorrel"));
  // A setting the program cannot save is said in the message log, once a run.
  vor::msglog::logUnsavedSettings(vor::msglog::kEmulation);
  auto* window = new vor::quorrel::LPForm();
  window->setAttribute(Qt::WA_DeleteOnClose);
  // TERM (the session ending, the executive stopping the emulation), INT
  // (Ctrl-C in its terminal) and HUP (that terminal closed) end the program
  // whatever the operator may do, also while it loads.
  vor::ui::onSessionEnd(window, [window] { window->endSession(); });
  if (!window->Load(commandLine)) {
    delete window;
    return 1;
  }
  window->show();
  return QApplication::exec();
}
