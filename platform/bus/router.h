// Receivers of a connection's signals (internal to the bus library): event
// signals on QtDBus's own thread, in order with the replies; name changes
// and the connection's loss on the bus thread. They hand them to the
// apartment.
#pragma once

#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace vor::bus {
class Bus;
}

namespace vor::bus::detail {

// The tie between a Bus and what runs on the bus thread on its behalf; cut
// when the Bus goes, so that late replies and signals find nobody.
struct BusLink {
  std::mutex mutex;
  Bus* bus = nullptr;

  template <class F>
  void with(F&& f) {
    std::lock_guard lk(mutex);
    if (bus) f(*bus);
  }
};

// Signals for one connection, on one thread.
class Router : public QObject {
  Q_OBJECT
 public:
  explicit Router(std::shared_ptr<BusLink> link) : link_(std::move(link)) {}

 public Q_SLOTS:
  void onEvent(const QDBusMessage& signal);
  void onNameOwnerChanged(const QDBusMessage& signal);
  void onDisconnected();

 private:
  std::shared_ptr<BusLink> link_;
};

}  // namespace vor::bus::detail
