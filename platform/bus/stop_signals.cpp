#include "platform/bus/stop_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <memory>

#include <unistd.h>

#include "platform/bus/apartment.h"
#include "platform/launch/launch.h"
#include "platform/sanitizer/handover.h"

namespace vor::bus {

bool watchStopSignals(std::function<void(clock::SteadyTime heard)> onStop) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  const int fd = launch::watchSignals({SIGTERM, SIGINT, SIGHUP});
  if (fd < 0) return false;
  QObject* busContext = detail::Apartment::instance().busContext();
  auto handler = std::make_shared<const std::function<void(clock::SteadyTime)>>(std::move(onStop));
  // The notifier lives on the bus thread, owned by its context, for the
  // program's whole life; made there, where it is watched.
  QMetaObject::invokeMethod(
      busContext,
      handOver([busContext, app, fd, handler] {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, busContext);
        QObject::connect(notifier, &QSocketNotifier::activated, busContext, [app, fd, handler] {
          const clock::SteadyTime heard = clock::Clock::current().steadyNow();
          // Every byte the handler wrote so far: one wind-down for signals
          // that came together.
          char bytes[64];
          while (::read(fd, bytes, sizeof bytes) > 0) {
          }
          QMetaObject::invokeMethod(
              app, handOver([handler, heard] {
                if (*handler) (*handler)(heard);
              }),
              Qt::QueuedConnection);
        });
      }),
      Qt::QueuedConnection);
  return true;
}

}  // namespace vor::bus
