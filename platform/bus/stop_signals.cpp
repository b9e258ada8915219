#include "platform/bus/stop_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#include <unistd.h>

#include "platform/launch/launch.h"

namespace vor::bus {

bool watchStopSignals(std::function<void()> onStop) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  const int fd = launch::watchSignals({SIGTERM, SIGINT, SIGHUP});
  if (fd < 0) return false;
  // Owned by the application: it watches for the program's whole life.
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, app, [fd, onStop = std::move(onStop)] {
    // Every byte the handler wrote so far: one wind-down for signals that
    // came together.
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
    if (onStop) onStop();
  });
  return true;
}

}  // namespace vor::bus
