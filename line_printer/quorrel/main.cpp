// Quorrel, the line printer client: one window that shows what the node's
// line printer prints, collected by its own server Brellan. The executive
// starts it with "<EmulatorID>:<DeviceType>".
#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "line_printer/quorrel/lp_form.h"

namespace {
int signalPipe[2] = {-1, -1};
void onTerm(int) {
  const char c = 1;
  [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}
}  // namespace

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
  // SIGTERM (the session ending, the executive stopping the emulation) ends
  // the program whatever the operator may do.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] { window->endSession(); });
    std::signal(SIGTERM, onTerm);
  }
  return QApplication::exec();
}
