// Quorrel, the line printer client: one window that shows what the node's
// line printer prints, collected by its own server Brellan. The executive
// starts it with "<EmulatorID>:<DeviceType>".
#include <QApplication>

#include <string>

#include "line_printer/quorrel/lp_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorrel"));
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  auto* window = new vor::quorrel::LPForm();
  window->setAttribute(Qt::WA_DeleteOnClose);
  if (!window->Load(commandLine)) {
    delete window;
    return 1;
  }
  window->show();
  return QApplication::exec();
}
