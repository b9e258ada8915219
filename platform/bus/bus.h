// A connection to the session bus and the one call path of the suite: a
// call is sent asynchronously and waited for in the apartment's way (see
// apartment.h), never with QDBusInterface or a blocking QtDBus call, whose
// waits either deadlock a call back into the caller or run the caller's
// timers and posted work inside the call.
//
// Most code never touches this class: it creates objects (object.h) or
// serves classes (server.h), which use Bus::session().
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/bus/value.h"
#include "platform/clock/clock.h"

namespace vor::bus {

namespace detail {
class Router;
struct BusLink;
}

using Duration = clock::Duration;

// What a process off the bus names as its bus (DBUS_SESSION_BUS_ADDRESS)
// for every other part of it and for the programs it starts: a socket below
// a file that is no folder, which cannot exist, so that the bus library,
// the toolkit and any child fail to connect at once instead of starting a
// bus of their own (the bus library starts one when no address is named at
// all). A program started with it is off the bus too, and says so.
inline constexpr char kOffTheBusAddress[] = "unix:path=/dev/null/vor-off-the-session-bus";

// How long a call waits for its answer before the caller asks whether the
// server is still there (then the call fails as busy) or not (462).
inline constexpr Duration kDefaultCallTimeout = std::chrono::seconds(30);

struct CallOptions {
  // No value: wait as long as it takes (a call that returns only when a
  // modal dialog of the server has closed).
  std::optional<Duration> timeout = kDefaultCallTimeout;

  static CallOptions noTimeout() { return CallOptions{std::nullopt}; }
  static CallOptions within(Duration d) { return CallOptions{d}; }
};

// What a server object's Event signal delivers to its client.
using EventHandler = std::function<void(const std::string& name, const std::vector<Value>& args)>;

class Bus {
 public:
  // The session bus connection of this process, made on first use (a
  // QCoreApplication must exist). It owns com.brakmoor.vor.proc.p<pid>.
  // The bus is the one DBUS_SESSION_BUS_ADDRESS names (else the user's bus
  // socket $XDG_RUNTIME_DIR/bus); without one the connection stays
  // unconnected (unavailableReason() says why) and no bus is ever started.
  // Before main, every process of the suite puts the bus it found into its
  // DBUS_SESSION_BUS_ADDRESS, or, having none, an address that cannot be
  // reached: so neither the toolkit's own session connection (which its
  // accessibility bridge opens) nor a program it starts ever starts a bus.
  static Bus& session();
  // A further, private connection to the session bus: its own unique name,
  // so one process can stand for two (tests), and closing it looks to
  // servers like a client process that went away.
  static std::unique_ptr<Bus> open();

  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  QDBusConnection connection() const { return conn_; }
  QString uniqueName() const { return unique_; }
  bool isConnected() const;
  // The bus's address, for programs started to serve on the same bus;
  // empty when there was none to connect to.
  QString address() const { return address_; }
  // Why the bus cannot be used: the connection could not be made, or it
  // has closed since; empty while it is connected.
  std::string unavailableReason() const;
  // Leaves the bus (private connections only; the session connection stays).
  void close();

  // Called on the apartment thread when the bus connection is lost (the bus
  // daemon ended). Servers end then; see Server.
  void setDisconnectHandler(std::function<void()> handler);

  // --- The transport underneath Object and Server. ---

  // Sends `call` and waits for its reply (or error reply). nullopt when
  // `timeout` passed first on the process's clock.
  std::optional<QDBusMessage> call(const QDBusMessage& call, std::optional<Duration> timeout);
  // Sends all `calls` at once and waits for their replies as call() does,
  // with one deadline for all: `timeout` from now. The replies in the
  // order of the calls; nullopt for each that had none by the deadline.
  std::vector<std::optional<QDBusMessage>> callAll(const std::vector<QDBusMessage>& calls,
                                                   std::optional<Duration> timeout);
  // Sends without waiting for any reply.
  void send(const QDBusMessage& message);

  // The unique name owning `name` now, or empty when none does.
  QString nameOwner(const QString& name);
  // The process id of the connection that owns `name` (a unique or a
  // well-known name) as the bus daemon reports it; 0 when the name has no
  // owner or the daemon did not answer within `within`.
  pid_t processOf(const QString& name, Duration within = std::chrono::seconds(10));
  // Asks for a well-known name without queueing. True when this connection
  // owns it now.
  bool requestName(const QString& name);
  void releaseName(const QString& name);

  // Event signals of one object of one server; the handler runs on the
  // apartment thread, served like an incoming call.
  std::uint64_t subscribeEvents(const QString& sender, const QString& path, EventHandler handler);
  void unsubscribeEvents(std::uint64_t id);

  // The connection that calls objects this one serves. QtDBus would
  // short-circuit a call from a connection to itself, straight to objects
  // it cannot reach through the apartment; a second connection of the
  // process goes round through the bus daemon like any other client.
  Bus& loopback();

  // Calls `gone` once, on the apartment thread, when the connection with
  // this unique name has left the bus (also when it had already left).
  void watchPeer(const QString& uniqueName, std::function<void()> gone);
  void unwatchPeer(const QString& uniqueName);

 private:
  friend class detail::Router;
  friend class Server;
  friend struct detail::BusLink;
  explicit Bus(QDBusConnection conn, bool shared);
  static std::unique_ptr<Bus> connectSession(const QString& name, bool shared);
  // A QObject of the thread that reads this connection (QtDBus's own), to
  // run short work there that never waits.
  QObject* ioContext() const { return ioContext_; }
  std::uint64_t startCall(const QDBusMessage& call, std::optional<Duration> timeout);
  void deliverEvent(const QDBusMessage& signal);
  void peerGone(const QString& uniqueName);
  void lost();

  struct Subscription {
    QString sender;
    QString path;
    std::shared_ptr<EventHandler> handler;
  };

  QDBusConnection conn_;
  bool shared_;
  QString unique_;
  QString address_;
  std::string unavailable_;
  std::unique_ptr<Bus> loopback_;
  std::shared_ptr<detail::BusLink> link_;
  detail::Router* router_ = nullptr;       // on the bus thread
  detail::Router* eventRouter_ = nullptr;  // on QtDBus's thread
  QObject* ioContext_ = nullptr;
  std::mutex mutex_;
  std::map<std::uint64_t, Subscription> subscriptions_;
  std::uint64_t nextSubscription_ = 1;
  std::map<QString, std::function<void()>> peers_;
  std::function<void()> onLost_;
  std::atomic<bool> lost_{false};
};

}  // namespace vor::bus
