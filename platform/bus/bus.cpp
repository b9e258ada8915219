#include "platform/bus/bus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/bus/apartment.h"
#include "platform/bus/router.h"
#include "platform/bus/wire.h"
#include "platform/sanitizer/handover.h"

namespace vor::bus {
namespace {

const QString kDBusService = QStringLiteral("org.freedesktop.DBus");
const QString kDBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kDBusInterface = QStringLiteral("org.freedesktop.DBus");
const QString kLocalPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString kLocalInterface = QStringLiteral("org.freedesktop.DBus.Local");
constexpr auto kDaemonTimeout = std::chrono::seconds(10);

std::atomic<int> g_privateConnections{0};

QDBusMessage daemonCall(const QString& member, const QVariantList& args) {
  QDBusMessage m = QDBusMessage::createMethodCall(kDBusService, kDBusPath, kDBusInterface, member);
  m.setArguments(args);
  return m;
}

// The bus gives up on a call a little after we do, so that the reply sink
// of a call we gave up on is freed; a call without time-out never expires.
int busTimeout(std::optional<Duration> timeout) {
  if (!timeout) return INT_MAX;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*timeout).count() + 5000;
  return ms > INT_MAX - 1 ? INT_MAX - 1 : static_cast<int>(ms);
}

// Sends `m` and runs `done` with its reply (or error reply, with all its
// arguments) on `context`'s thread, which must never be one that waits.
void sendWithCallback(QObject* context, const QDBusConnection& conn, const QDBusMessage& m, int timeout,
                      std::function<void(const QDBusMessage&)> done) {
  QMetaObject::invokeMethod(
      context,
      handOver([conn, m, timeout, done = std::move(done)]() mutable {
        QDBusPendingCall pending = conn.asyncCall(m, timeout);
        auto* watcher = new QDBusPendingCallWatcher(pending);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [done](QDBusPendingCallWatcher* w) {
          done(w->reply());
          w->deleteLater();
        });
      }),
      Qt::QueuedConnection);
}

// Where this process finds the session bus. Never a bus of its own: with no
// address, a connection through QtDBus's session type lets the bus library
// start one (X11 autolaunch), which nothing else of the suite would find
// and which outlives every program that used it. So the address is the
// environment's, less any entry that would start a bus, else the user's bus
// socket in the runtime folder (where a desktop's bus listens); with none,
// the process stays off the bus and says why.
struct SessionAddress {
  QString address;
  std::string missing;  // why there is none
};

// Why this process is off the bus, as found when it started (before it
// named kOffTheBusAddress itself); empty when it was started with that address.
std::string& offBusAtStart() {
  static std::string reason;
  return reason;
}

SessionAddress sessionAddress() {
  QStringList kept;
  const QString env = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  if (env == QLatin1String(kOffTheBusAddress)) {
    if (!offBusAtStart().empty()) return {{}, offBusAtStart()};
    return {{}, "no session bus: the program that started this one had none, and a program of the suite never "
                "starts a bus of its own"};
  }
  for (const QString& entry : env.split(QLatin1Char(';'), Qt::SkipEmptyParts))
    if (!entry.trimmed().startsWith(QLatin1String("autolaunch:"))) kept << entry;
  if (!kept.isEmpty()) return {kept.join(QLatin1Char(';')), {}};
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) {
    const QByteArray socket = runtime + "/bus";
    struct stat st {};
    if (::stat(socket.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid()) {
      // An address value escapes every byte but [-0-9A-Za-z_/.\*].
      return {QStringLiteral("unix:path=") + QString::fromLatin1(socket.toPercentEncoding("/\\*", "~")), {}};
    }
  }
  return {{},
          env.isEmpty() ? "no session bus: DBUS_SESSION_BUS_ADDRESS is not set, and a program of the suite never "
                          "starts a bus of its own"
                        : "no session bus: DBUS_SESSION_BUS_ADDRESS names none but one that would start a bus of "
                          "its own ('" + env.toStdString() + "')"};
}

// Before main, so before any part of the program (the toolkit's
// accessibility bridge above all, which opens the toolkit's own session
// connection at the first widget update) can ask for the session bus: the
// environment names the bus this process uses, or kOffTheBusAddress when it
// has none. Every program of the suite links this library.
[[maybe_unused]] const bool g_addressSettled = [] {
  const SessionAddress where = sessionAddress();
  if (!where.address.isEmpty()) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", where.address.toLocal8Bit().constData(), 1);
  } else {
    if (qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS") != QLatin1String(kOffTheBusAddress))
      offBusAtStart() = where.missing;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kOffTheBusAddress, 1);
  }
  return true;
}();

}  // namespace

// ---------------------------------------------------------------------------

namespace detail {

void Router::onEvent(const QDBusMessage& signal) {
  link_->with([&](Bus& bus) { bus.deliverEvent(signal); });
}

void Router::onNameOwnerChanged(const QDBusMessage& signal) {
  const QVariantList a = signal.arguments();
  if (a.size() != 3 || !a[2].toString().isEmpty()) return;
  link_->with([&](Bus& bus) { bus.peerGone(a[0].toString()); });
}

void Router::onDisconnected() {
  link_->with([](Bus& bus) { bus.lost(); });
}

}  // namespace detail

// ---------------------------------------------------------------------------

std::unique_ptr<Bus> Bus::connectSession(const QString& name, bool shared) {
  const SessionAddress where = sessionAddress();
  // Connected by address, never by QtDBus's session type (see
  // sessionAddress).
  QDBusConnection conn =
      where.address.isEmpty() ? QDBusConnection(name) : QDBusConnection::connectToBus(where.address, name);
  std::unique_ptr<Bus> bus(new Bus(conn, shared));
  bus->address_ = where.address;
  if (!where.missing.empty())
    bus->unavailable_ = where.missing;
  else if (!conn.isConnected())
    bus->unavailable_ = "the session bus at " + where.address.toStdString() + " cannot be reached: " +
                        conn.lastError().message().toStdString();
  return bus;
}

Bus& Bus::session() {
  // Not QDBusConnection::sessionBus(): QtDBus holds back incoming calls on
  // that one until the main event loop has run once, and a server started
  // for a waiting client may have to serve before that.
  static Bus* bus = connectSession(QStringLiteral("vor-session"), true).release();
  return *bus;
}

std::unique_ptr<Bus> Bus::open() {
  const int n = ++g_privateConnections;
  return connectSession(QStringLiteral("vor-bus-%1").arg(n), false);
}

Bus::Bus(QDBusConnection conn, bool shared) : conn_(std::move(conn)), shared_(shared) {
  auto& apartment = detail::Apartment::instance();
  unique_ = conn_.baseService();
  link_ = std::make_shared<detail::BusLink>();
  link_->bus = this;
  // QtDBus reads every connection of the process on a thread of its own.
  // Replies and events are taken there, in the order they arrive, and
  // handed straight to the apartment: one thread hop less per call than
  // through a thread of ours.
  QThread* io = conn_.interface() ? conn_.interface()->thread() : apartment.busThread();
  ioContext_ = new QObject();
  ioContext_->moveToThread(io);
  eventRouter_ = new detail::Router(link_);
  eventRouter_->moveToThread(io);
  // Name changes and the connection's loss are taken on our bus thread: what
  // they lead to disconnects match rules, which QtDBus's own thread may not.
  router_ = new detail::Router(link_);
  router_->moveToThread(apartment.busThread());
  conn_.connect(QString(), kLocalPath, kLocalInterface, QStringLiteral("Disconnected"), router_,
                SLOT(onDisconnected()));
  if (shared_ && conn_.isConnected()) requestName(wire::processName(::getpid()));
}

Bus::~Bus() {
  {
    std::lock_guard lk(link_->mutex);
    link_->bus = nullptr;
  }
  router_->deleteLater();
  eventRouter_->deleteLater();
  ioContext_->deleteLater();
  if (!shared_) close();
}

bool Bus::isConnected() const { return !lost_ && conn_.isConnected(); }

std::string Bus::unavailableReason() const {
  if (!unavailable_.empty()) return unavailable_;
  return isConnected() ? std::string() : "the session bus connection has closed";
}

void Bus::close() {
  if (shared_ || lost_.exchange(true)) return;
  // The connection closes only when no QDBusConnection refers to it.
  const QString name = conn_.name();
  conn_ = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus(name);
}

void Bus::setDisconnectHandler(std::function<void()> handler) {
  std::lock_guard lk(mutex_);
  onLost_ = std::move(handler);
}

void Bus::lost() {
  if (lost_.exchange(true)) return;
  std::function<void()> handler;
  {
    std::lock_guard lk(mutex_);
    handler = onLost_;
  }
  if (handler) detail::Apartment::instance().post(handler);
}

Bus& Bus::loopback() {
  std::lock_guard lk(mutex_);
  if (!loopback_) loopback_ = open();
  return *loopback_;
}

std::uint64_t Bus::startCall(const QDBusMessage& m, std::optional<Duration> timeout) {
  const std::uint64_t id = detail::Apartment::instance().openCall();
  sendWithCallback(ioContext_, conn_, m, busTimeout(timeout),
                   [id](const QDBusMessage& reply) { detail::Apartment::instance().completeCall(id, reply); });
  return id;
}

std::optional<QDBusMessage> Bus::call(const QDBusMessage& m, std::optional<Duration> timeout) {
  auto& apartment = detail::Apartment::instance();
  std::optional<clock::SteadyTime> deadline;
  if (timeout) deadline = clock::Clock::current().steadyNow() + *timeout;
  const std::uint64_t id = startCall(m, timeout);
  auto reply = apartment.waitReply(id, deadline);
  if (!reply) apartment.dropCall(id);
  return reply;
}

std::vector<std::optional<QDBusMessage>> Bus::callAll(const std::vector<QDBusMessage>& calls,
                                                      std::optional<Duration> timeout) {
  auto& apartment = detail::Apartment::instance();
  std::optional<clock::SteadyTime> deadline;
  if (timeout) deadline = clock::Clock::current().steadyNow() + *timeout;
  std::vector<std::uint64_t> ids;
  ids.reserve(calls.size());
  for (const auto& m : calls) ids.push_back(startCall(m, timeout));
  std::vector<std::optional<QDBusMessage>> replies;
  replies.reserve(calls.size());
  for (auto id : ids) {
    auto reply = apartment.waitReply(id, deadline);
    if (!reply) apartment.dropCall(id);
    replies.push_back(std::move(reply));
  }
  return replies;
}

void Bus::send(const QDBusMessage& message) { conn_.send(message); }

QString Bus::nameOwner(const QString& name) {
  auto reply = call(daemonCall(QStringLiteral("GetNameOwner"), {name}), kDaemonTimeout);
  if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().size() != 1) return {};
  return reply->arguments().at(0).toString();
}

pid_t Bus::processOf(const QString& name, Duration within) {
  auto reply = call(daemonCall(QStringLiteral("GetConnectionUnixProcessID"), {name}), within);
  if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().size() != 1) return 0;
  bool ok = false;
  const uint pid = reply->arguments().at(0).toUInt(&ok);
  return ok && pid <= static_cast<uint>(INT_MAX) ? static_cast<pid_t>(pid) : 0;
}

bool Bus::requestName(const QString& name) {
  constexpr uint kDoNotQueue = 4;
  constexpr uint kPrimaryOwner = 1, kAlreadyOwner = 4;
  auto reply = call(daemonCall(QStringLiteral("RequestName"), {name, QVariant::fromValue(kDoNotQueue)}), kDaemonTimeout);
  if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().size() != 1) return false;
  const uint result = reply->arguments().at(0).toUInt();
  return result == kPrimaryOwner || result == kAlreadyOwner;
}

void Bus::releaseName(const QString& name) { call(daemonCall(QStringLiteral("ReleaseName"), {name}), kDaemonTimeout); }

std::uint64_t Bus::subscribeEvents(const QString& sender, const QString& path, EventHandler handler) {
  bool first = true;
  std::uint64_t id;
  {
    std::lock_guard lk(mutex_);
    for (const auto& [_, s] : subscriptions_)
      if (s.sender == sender && s.path == path) first = false;
    id = nextSubscription_++;
    subscriptions_[id] = Subscription{sender, path, std::make_shared<EventHandler>(std::move(handler))};
  }
  if (first)
    conn_.connect(sender, path, wire::kDispatchInterface, QStringLiteral("Event"), eventRouter_,
                  SLOT(onEvent(QDBusMessage)));
  return id;
}

void Bus::unsubscribeEvents(std::uint64_t id) {
  bool last = true;
  Subscription gone;
  {
    std::lock_guard lk(mutex_);
    auto it = subscriptions_.find(id);
    if (it == subscriptions_.end()) return;
    gone = std::move(it->second);
    subscriptions_.erase(it);
    for (const auto& [_, s] : subscriptions_)
      if (s.sender == gone.sender && s.path == gone.path) last = false;
  }
  if (last)
    conn_.disconnect(gone.sender, gone.path, wire::kDispatchInterface, QStringLiteral("Event"), eventRouter_,
                     SLOT(onEvent(QDBusMessage)));
}

void Bus::deliverEvent(const QDBusMessage& signal) {
  const QVariantList a = signal.arguments();
  if (signal.signature() != QLatin1String("sav") || a.size() != 2) {
    qWarning("vor::bus: ignored an Event signal with signature '%s' from %s", qPrintable(signal.signature()),
             qPrintable(signal.service()));
    return;
  }
  std::vector<Value> args;
  try {
    args = wire::decodeList(a[1], "event argument");
  } catch (const std::exception& e) {
    qWarning("vor::bus: ignored an Event signal from %s: %s", qPrintable(signal.service()), e.what());
    return;
  }
  const QByteArray nameUtf8 = a[0].toString().toUtf8();
  std::string name(nameUtf8.constData(), size_t(nameUtf8.size()));
  std::vector<std::shared_ptr<EventHandler>> targets;
  {
    std::lock_guard lk(mutex_);
    for (const auto& [id, s] : subscriptions_)
      if (s.sender == signal.service() && s.path == signal.path()) targets.push_back(s.handler);
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    detail::Apartment::instance().post([weak = std::weak_ptr<EventHandler>(targets[i]), name, args] {
      // Only a subscription still in place when its turn comes hears the event.
      auto handler = weak.lock();
      if (handler) (*handler)(name, args);
    });
  }
}

void Bus::watchPeer(const QString& uniqueName, std::function<void()> gone) {
  {
    std::lock_guard lk(mutex_);
    if (peers_.count(uniqueName)) {
      peers_[uniqueName] = std::move(gone);
      return;
    }
    peers_[uniqueName] = std::move(gone);
  }
  conn_.connect(kDBusService, kDBusPath, kDBusInterface, QStringLiteral("NameOwnerChanged"), QStringList{uniqueName},
                QString(), router_, SLOT(onNameOwnerChanged(QDBusMessage)));
  // A peer that left before the match rule was in place sent its last
  // NameOwnerChanged too early for us; unique names are never reused, so one
  // look now settles it.
  sendWithCallback(detail::Apartment::instance().busContext(), conn_,
                   daemonCall(QStringLiteral("NameHasOwner"), {uniqueName}), 10000,
                   [link = link_, uniqueName](const QDBusMessage& reply) {
                     if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1 &&
                         !reply.arguments().at(0).toBool())
                       link->with([&](Bus& bus) { bus.peerGone(uniqueName); });
                   });
}

void Bus::unwatchPeer(const QString& uniqueName) {
  {
    std::lock_guard lk(mutex_);
    if (!peers_.erase(uniqueName)) return;
  }
  conn_.disconnect(kDBusService, kDBusPath, kDBusInterface, QStringLiteral("NameOwnerChanged"), QStringList{uniqueName},
                   QString(), router_, SLOT(onNameOwnerChanged(QDBusMessage)));
}

void Bus::peerGone(const QString& uniqueName) {
  std::function<void()> gone;
  {
    std::lock_guard lk(mutex_);
    auto it = peers_.find(uniqueName);
    if (it == peers_.end()) return;
    gone = std::move(it->second);
    peers_.erase(it);
  }
  conn_.disconnect(kDBusService, kDBusPath, kDBusInterface, QStringLiteral("NameOwnerChanged"), QStringList{uniqueName},
                   QString(), router_, SLOT(onNameOwnerChanged(QDBusMessage)));
  if (gone) detail::Apartment::instance().post(std::move(gone));
}

}  // namespace vor::bus
