#include "testing/support/app_support.h"

#include <QApplication>
#include <QElapsedTimer>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace vor::testsupport {

void ensureApp(AppKind kind) {
  static int argc = 1;
  static char name[] = "vor_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
  if (kind == AppKind::Widgets) new QApplication(argc, argv);
  else new QCoreApplication(argc, argv);
}

bool pumpUntil(const std::function<bool()>& done, int seconds) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > seconds * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool processRunning(qint64 pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

}  // namespace vor::testsupport
