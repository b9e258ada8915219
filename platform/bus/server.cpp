#include "platform/bus/server.h"

#include <QCoreApplication>
#include <QTimer>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <condition_variable>
#include <map>
#include <cstdio>
#include <set>
#include <utility>
#include <unistd.h>

#include <future>

#include <fmt/format.h>

#include "platform/bus/apartment.h"
#include "platform/bus/wire.h"
#include "platform/values/errors.h"
#include "platform/sanitizer/handover.h"

namespace vor::bus {

// What the bus thread needs of a server: whether it still exists, and which
// objects it has (for introspection).
struct Server::Core {
  Server* server = nullptr;  // apartment thread only
  QDBusConnection conn{QString()};
  std::mutex mutex;
  std::set<std::uint64_t> live;
  // The objects of free-threaded classes, served on the bus thread where
  // their calls arrive, with their clients; and how many of their calls are
  // running there.
  struct FreeObject {
    std::shared_ptr<ServedObject> object;
    QString client;
  };
  std::map<std::uint64_t, FreeObject> free;
  int freeCallsRunning = 0;
  std::condition_variable freeCallsDone;
};

namespace {

const QString kObjectsPrefix = wire::kObjectsPath + QLatin1Char('/');

const char kDispatchXml[] = R"(  <interface name="com.brakmoor.vor.Dispatch">
    <method name="Invoke">
      <arg name="member" type="s" direction="in"/>
      <arg name="args" type="av" direction="in"/>
      <arg name="result" type="v" direction="out"/>
      <arg name="byref" type="av" direction="out"/>
    </method>
    <method name="InvokeId">
      <arg name="dispid" type="i" direction="in"/>
      <arg name="args" type="av" direction="in"/>
      <arg name="result" type="v" direction="out"/>
      <arg name="byref" type="av" direction="out"/>
    </method>
    <method name="Release"/>
    <signal name="Event">
      <arg name="name" type="s"/>
      <arg name="args" type="av"/>
    </signal>
  </interface>
)";

const char kFactoryXml[] = R"(  <interface name="com.brakmoor.vor.ClassFactory">
    <method name="CreateInstance">
      <arg name="progid" type="s" direction="in"/>
      <arg name="path" type="o" direction="out"/>
    </method>
  </interface>
)";

std::optional<std::uint64_t> objectId(const QString& path) {
  if (!path.startsWith(kObjectsPrefix)) return std::nullopt;
  bool ok = false;
  const qulonglong id = path.mid(kObjectsPrefix.size()).toULongLong(&ok);
  if (!ok) return std::nullopt;
  return id;
}

bool isDispatchCall(const QDBusMessage& m) {
  const QString iface = m.interface();
  return m.path().startsWith(kObjectsPrefix) && (iface.isEmpty() || iface == wire::kDispatchInterface);
}

void checkInvokeSignature(const QDBusMessage& call) {
  const bool byName = call.member() == QLatin1String("Invoke");
  if (call.signature() != QLatin1String(byName ? "sav" : "iav"))
    throw Error::typeMismatch(fmt::format("{} takes ({}), not ({})", wire::toStd(call.member()), byName ? "sav" : "iav",
                                          wire::toStd(call.signature())));
}

// Runs an Invoke or InvokeId call of the right signature on `object`; its
// reply. Throws Error.
QDBusMessage invokeReply(ServedObject& object, const QDBusMessage& call) {
  const bool byName = call.member() == QLatin1String("Invoke");
  const QVariantList in = call.arguments();
  std::vector<Value> args = wire::decodeList(in.at(1), "argument");
  Value result;
  {
    CallArgs callArgs(args);
    try {
      result = byName ? object.invoke(wire::toStd(in.at(0).toString()), callArgs)
                      : object.invokeId(in.at(0).value<qint32>(), callArgs);
    } catch (const Error&) {
      throw;
    } catch (const std::exception& e) {
      throw Error(ErrorKind::Server, errnum::kAutomationError, std::string(values::standardErrorText(errnum::kAutomationError)), e.what());
    }
  }
  if (result.isMissing()) result = Value();
  return call.createReply({QVariant::fromValue(QDBusVariant(wire::encode(result))), wire::encodeList(args)});
}

QDBusMessage automationErrorReply(const QDBusMessage& call, const std::exception& e) {
  return wire::errorReply(call, Error(ErrorKind::Server, errnum::kAutomationError, std::string(values::standardErrorText(errnum::kAutomationError)), e.what()));
}

// Serves a call on an object of a free-threaded class where it arrives, on
// QtDBus's thread: no hand-over to the apartment and back. A Release of
// such an object by its client takes it off this path at once, so that no
// later call reaches it here; the apartment releases it as ever. False for
// every other message.
bool serveFreeThreaded(Server::Core& core, const QDBusMessage& m, const QDBusConnection& conn) {
  if (!isDispatchCall(m)) return false;
  const QString member = m.member();
  const bool invoke = member == QLatin1String("Invoke") || member == QLatin1String("InvokeId");
  if (!invoke && member != QLatin1String("Release")) return false;
  const auto id = objectId(m.path());
  if (!id) return false;
  std::shared_ptr<ServedObject> object;
  {
    std::lock_guard lk(core.mutex);
    const auto it = core.free.find(*id);
    if (it == core.free.end()) return false;
    if (!invoke) {
      if (it->second.client == m.service()) core.free.erase(it);
      return false;
    }
    object = it->second.object;
    ++core.freeCallsRunning;
  }
  QDBusMessage reply;
  try {
    checkInvokeSignature(m);
    reply = invokeReply(*object, m);
  } catch (const Error& e) {
    reply = wire::errorReply(m, e);
  } catch (const std::exception& e) {
    reply = automationErrorReply(m, e);
  }
  object.reset();
  if (m.isReplyRequired()) QDBusConnection(conn).send(reply);
  {
    std::lock_guard lk(core.mutex);
    --core.freeCallsRunning;
  }
  core.freeCallsDone.notify_all();
  return true;
}

// Takes calls off QtDBus's thread and queues them for the apartment.
class ServerNode final : public QDBusVirtualObject {
 public:
  ServerNode(std::shared_ptr<Server::Core> core, bool factory) : core_(std::move(core)), factory_(factory) {}

  QString introspect(const QString& path) const override {
    if (factory_) return QString::fromLatin1(kFactoryXml);
    std::lock_guard lk(core_->mutex);
    if (path == wire::kObjectsPath) {
      QString children;
      for (auto id : core_->live) children += QStringLiteral("  <node name=\"%1\"/>\n").arg(id);
      return children;
    }
    auto id = objectId(path);
    return id && core_->live.count(*id) ? QString::fromLatin1(kDispatchXml) : QString();
  }

  bool handleMessage(const QDBusMessage& m, const QDBusConnection& conn) override {
    if (m.type() != QDBusMessage::MethodCallMessage) return false;
    const QString iface = m.interface();
    if (iface == QLatin1String("org.freedesktop.DBus.Introspectable") ||
        iface == QLatin1String("org.freedesktop.DBus.Peer") ||
        iface == QLatin1String("org.freedesktop.DBus.Properties"))
      return false;
    m.setDelayedReply(true);
    if (!factory_ && serveFreeThreaded(*core_, m, conn)) return true;
    detail::Apartment::instance().post([core = core_, m, conn] {
      auto reply = [m, conn](const QDBusMessage& r) {
        if (m.isReplyRequired()) QDBusConnection(conn).send(r);
      };
      if (core->server)
        core->server->handleCall(m, reply);
      else
        reply(wire::errorReply(m, Error::serverUnavailable("the server has stopped")));
    });
    return true;
  }

 private:
  std::shared_ptr<Server::Core> core_;
  bool factory_;
};

}  // namespace

namespace detail {

bool sameMember(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

void checkArgumentCount(std::string_view member, std::size_t count, int minArgs, int maxArgs) {
  if (static_cast<int>(count) < minArgs || (maxArgs >= 0 && static_cast<int>(count) > maxArgs)) {
    std::string want = maxArgs < 0             ? fmt::format("at least {}", minArgs)
                       : minArgs == maxArgs    ? fmt::format("{}", minArgs)
                                               : fmt::format("{} to {}", minArgs, maxArgs);
    throw Error::wrongArgumentCount(fmt::format("{} takes {} arguments, not {}", member, want, count));
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// CallArgs

const Value& CallArgs::operator[](std::size_t i) const {
  static const Value missing = Value::missing();
  return i < v_.size() ? v_[i] : missing;
}

template <class F>
auto CallArgs::read(std::size_t i, F&& f) const -> decltype(f(std::declval<const Value&>())) {
  try {
    return f((*this)[i]);
  } catch (const Error& e) {
    throw Error(e.kind(), e.number(), e.text(), fmt::format("argument {}: {}", i + 1, e.detail()));
  }
}

std::string CallArgs::str(std::size_t i) const { return read(i, [](const Value& v) { return v.toString(); }); }
std::int32_t CallArgs::lng(std::size_t i) const { return read(i, [](const Value& v) { return v.toLong(); }); }
std::int16_t CallArgs::integer(std::size_t i) const { return read(i, [](const Value& v) { return v.toInteger(); }); }
std::uint8_t CallArgs::byte(std::size_t i) const { return read(i, [](const Value& v) { return v.toByte(); }); }
double CallArgs::dbl(std::size_t i) const { return read(i, [](const Value& v) { return v.toDouble(); }); }
bool CallArgs::boolean(std::size_t i) const { return read(i, [](const Value& v) { return v.toBool(); }); }
values::Bytes CallArgs::bytes(std::size_t i) const { return read(i, [](const Value& v) { return v.toBytes(); }); }
Strings CallArgs::strings(std::size_t i) const { return read(i, [](const Value& v) { return v.strings(); }); }

void CallArgs::set(std::size_t i, Value v) {
  // The caller passed no place for it: nothing goes back.
  if (!has(i)) return;
  v_[i] = std::move(v);
}

// ---------------------------------------------------------------------------
// ServedObject

void ServedObject::fireEvent(std::string_view name, std::vector<Value> args) const {
  if (path_.isEmpty() || client_.isEmpty()) return;
  QDBusMessage signal =
      QDBusMessage::createTargetedSignal(client_, path_, wire::kDispatchInterface, QStringLiteral("Event"));
  signal << QString::fromUtf8(name.data(), qsizetype(name.size())) << wire::encodeList(args);
  QDBusConnection(conn_).send(signal);
}

// ---------------------------------------------------------------------------
// Server

ServerSwitch serverSwitch(const QStringList& args) {
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a.size() < 2 || (a[0] != QLatin1Char('-') && a[0] != QLatin1Char('/'))) continue;
    const QString word = a.mid(1);
    if (word.compare(QLatin1String("RegServer"), Qt::CaseInsensitive) == 0) return ServerSwitch::RegServer;
    if (word.compare(QLatin1String("UnregServer"), Qt::CaseInsensitive) == 0) return ServerSwitch::UnregServer;
    if (word.compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0) return ServerSwitch::Embedding;
  }
  return ServerSwitch::None;
}

std::optional<int> registrationRun(int argc, char** argv, const std::string& deliverable, ClassKind kind,
                                   std::vector<ServedClass> classes) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const ServerSwitch s = serverSwitch(args);
  if (s != ServerSwitch::RegServer && s != ServerSwitch::UnregServer) return std::nullopt;
  QCoreApplication app(argc, argv);
  Server server(deliverable, kind, std::move(classes));
  return server.handleRegistration(app.arguments(), QCoreApplication::applicationFilePath().toStdString()).value_or(0);
}

bool startedForAClientOffTheBus(std::string_view deliverable, const QStringList& args, Bus& bus) {
  if (serverSwitch(args) != ServerSwitch::Embedding || bus.isConnected()) return false;
  std::fprintf(stderr, "%.*s: cannot serve its classes: %s\n", static_cast<int>(deliverable.size()), deliverable.data(),
               bus.unavailableReason().c_str());
  return true;
}

Server::Server(std::string deliverable, ClassKind kind, std::vector<ServedClass> classes, Bus& bus)
    : deliverable_(std::move(deliverable)), kind_(kind), classes_(std::move(classes)), bus_(bus) {
  if (kind_ == ClassKind::InProcess) throw Error::cannotCreate(deliverable_, "in-process classes are not served");
  core_ = std::make_shared<Core>();
  core_->server = this;
  core_->conn = bus_.connection();
  for (auto& c : classes_) c.entry.kind = kind_;
  bus_.setDisconnectHandler([core = core_] {
    if (!core->server) return;
    core->server->serving_ = false;
    QCoreApplication::exit(0);
  });
}

Server::~Server() {
  settleFreeThreaded();
  disarmIdle();
  if (endTimer_) clock::Clock::current().stopTimer(endTimer_);
  // Also after stop(): its objects stay on the connection until here, and a
  // server started later on the same connection takes the same paths.
  if (registered_) {
    bus_.connection().unregisterObject(wire::kObjectsPath, QDBusConnection::UnregisterTree);
    bus_.connection().unregisterObject(wire::kFactoryPath);
  }
  for (auto& [id, live] : objects_) {
    if (!live.client.isEmpty()) bus_.unwatchPeer(live.client);
  }
  core_->server = nullptr;
  objects_.clear();
  released_.clear();
}

void Server::registerClasses(const std::string& programPath) const {
  for (const auto& c : classes_) {
    ClassEntry e = c.entry;
    e.kind = kind_;
    e.server = programPath;
    ClassTable::add(e);
  }
}

void Server::unregisterClasses(const std::string& programPath) const {
  for (const auto& c : classes_) ClassTable::remove(c.entry.clsid, programPath);
}

void Server::unregisterClasses() const {
  for (const auto& c : classes_) ClassTable::remove(c.entry.clsid);
}

std::optional<int> Server::handleRegistration(const QStringList& args, const std::string& programPath) const {
  const ServerSwitch s = serverSwitch(args);
  if (s != ServerSwitch::RegServer && s != ServerSwitch::UnregServer) return std::nullopt;
  try {
    if (s == ServerSwitch::RegServer)
      registerClasses(programPath);
    else
      unregisterClasses(programPath);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", deliverable_.c_str(), e.what());
    return 1;
  }
}

bool Server::start() {
  if (serving_) return true;
  // Started without a bus to serve on: said plainly, and no bus of its own.
  if (!bus_.isConnected()) {
    std::fprintf(stderr, "%s: cannot serve its classes: %s\n", deliverable_.c_str(), bus_.unavailableReason().c_str());
    return false;
  }
  auto conn = bus_.connection();
  auto* factory = new ServerNode(core_, true);
  auto* objects = new ServerNode(core_, false);
  for (QObject* node : {static_cast<QObject*>(factory), static_cast<QObject*>(objects)})
    node->moveToThread(bus_.ioContext()->thread());
  // The nodes belong to the connection's object tree from here on; they are
  // freed with the process. They live on QtDBus's thread, so that a call is
  // handed to the apartment where it arrives; registered from there, where
  // QtDBus may give them helper children of their own.
  // Waited for through a future rather than a blocking queued call, whose
  // wait (inside Qt) a thread checker cannot follow.
  std::promise<bool> answer;
  std::future<bool> answered = answer.get_future();
  QMetaObject::invokeMethod(
      bus_.ioContext(),
      handOver([conn, factory, objects, &answer]() mutable {
        answer.set_value(conn.registerVirtualObject(wire::kFactoryPath, factory) &&
                         conn.registerVirtualObject(wire::kObjectsPath, objects, QDBusConnection::SubPath));
      }),
      Qt::QueuedConnection);
  if (!answered.get()) {
    qWarning("vor::bus: %s could not register its objects: %s", deliverable_.c_str(),
             qPrintable(conn.lastError().message()));
    conn.unregisterObject(wire::kFactoryPath);
    return false;
  }
  registered_ = true;
  const QString name = QString::fromStdString(deliverable_);
  busName_ = kind_ == ClassKind::SingleUse ? wire::singleUseServerName(name, ::getpid()) : wire::sharedServerName(name);
  if (!bus_.requestName(busName_)) {
    conn.unregisterObject(wire::kObjectsPath, QDBusConnection::UnregisterTree);
    conn.unregisterObject(wire::kFactoryPath);
    registered_ = false;
    return false;
  }
  serving_ = true;
  armIdle();
  return true;
}

void Server::settleFreeThreaded() {
  std::unique_lock lk(core_->mutex);
  core_->free.clear();
  core_->freeCallsDone.wait(lk, [this] { return core_->freeCallsRunning == 0; });
}

void Server::stop() {
  // From here on every call is served by the apartment again, and a call
  // taken on the bus thread before has done its work when stop returns.
  settleFreeThreaded();
  if (!serving_) return;
  serving_ = false;
  disarmIdle();
  if (bus_.isConnected()) bus_.releaseName(busName_);
}

void Server::setObjectCountHandler(std::function<void(int)> handler) { onCount_ = std::move(handler); }

void Server::setBusLostHandler(std::function<void()> handler) {
  bus_.setDisconnectHandler([core = core_, handler = std::move(handler)] {
    if (core->server && handler) handler();
  });
}

namespace {

// A program whose life is a server's rule does not also end when its last
// window closes, as the toolkit has it by default: a box it shows while a
// client holds it is no window that keeps it, and its closing no reason to
// go. (A process without windows has no such rule to turn off.)
void endOnlyByTheRule() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && app->metaObject()->indexOfProperty("quitOnLastWindowClosed") >= 0)
    app->setProperty("quitOnLastWindowClosed", false);
}

}  // namespace

void Server::quitWhenIdle(Duration idle, std::function<void()> onIdle) {
  endOnlyByTheRule();
  idle_ = idle;
  onIdle_ = onIdle ? std::move(onIdle) : [this] {
    stop();
    QCoreApplication::exit(0);
  };
  disarmIdle();
  armIdle();
}

std::function<void()> Server::endWhenUnused(std::function<bool()> inUse, std::chrono::milliseconds grace) {
  endOnlyByTheRule();
  auto check = [this, inUse = std::move(inUse)] {
    QTimer::singleShot(0, [this, inUse] {
      if (objectCount() != 0 || inUse()) return;
      stop();
      QCoreApplication::quit();
    });
  };
  setObjectCountHandler([check](int) { check(); });
  QTimer::singleShot(grace, check);
  return check;
}

void Server::endOnceClientsGo(std::chrono::milliseconds bound, std::optional<clock::SteadyTime> since,
                              std::function<void()> onEnd) {
  if (ending_) return;
  ending_ = true;
  stop();
  idle_.reset();
  disarmIdle();
  onEnd_ = onEnd ? std::move(onEnd) : [] { QCoreApplication::quit(); };
  if (objects_.empty()) return endNow();
  setObjectCountHandler([core = core_](int count) {
    if (count == 0 && core->server) core->server->endNow();
  });
  auto& clock = clock::Clock::current();
  const clock::SteadyTime now = clock.steadyNow();
  const clock::SteadyTime from = since.value_or(now);
  auto bounded = [core = core_, from] {
    Server* s = core->server;
    if (!s || !s->onEnd_) return;
    if (!s->objects_.empty()) {
      // The time from the stop to the end as it came: the bound, or more
      // when the program's own wind-down (a writing held up) outlasted it.
      const auto after =
          std::chrono::duration_cast<std::chrono::milliseconds>(clock::Clock::current().steadyNow() - from);
      const std::size_t held = s->objects_.size();
      std::fprintf(stderr, "%s: ended %lld ms after the stop with %zu object%s still held by %s\n",
                   s->deliverable_.c_str(), static_cast<long long>(after.count()), held, held == 1 ? "" : "s",
                   held == 1 ? "its client" : "their clients");
      // This job may run inside such a wait (its end is what ends the
      // process) or before one that is still to come in the same turn.
      detail::Apartment::instance().endWaitsInProgress();
    }
    s->endNow();
  };
  const clock::Duration left = from + bound - now;
  if (left <= clock::Duration::zero()) return detail::Apartment::instance().post(bounded);
  // Served in the next wait of the apartment thread or from its loop,
  // whichever comes first: a wait for a client's answer then in progress
  // does not put the end off.
  endTimer_ = clock.startTimer(left, [bounded] { detail::Apartment::instance().post(bounded); });
}

void Server::endNow() {
  if (endTimer_) clock::Clock::current().stopTimer(std::exchange(endTimer_, 0));
  if (!onEnd_) return;
  const std::function<void()> run = std::exchange(onEnd_, nullptr);
  run();
}

void Server::armIdle() {
  if (!idle_ || (!serving_ && !spent_) || !objects_.empty() || idleTimer_) return;
  const std::uint64_t generation = ++idleGeneration_;
  auto fire = [core = core_, generation] {
    Server* s = core->server;
    if (!s || generation != s->idleGeneration_ || !s->objects_.empty()) return;
    s->disarmIdle();
    if (s->onIdle_) s->onIdle_();
  };
  if (spent_) {
    // Nothing can come for a single-use server once its object is gone.
    detail::Apartment::instance().post(fire);
    return;
  }
  idleTimer_ = clock::Clock::current().startTimer(*idle_, [fire] { detail::Apartment::instance().post(fire); });
}

void Server::disarmIdle() {
  ++idleGeneration_;
  if (idleTimer_) clock::Clock::current().stopTimer(idleTimer_);
  idleTimer_ = 0;
}

void Server::countChanged() {
  if (objects_.empty())
    armIdle();
  else
    disarmIdle();
  if (onCount_) onCount_(objectCount());
}

void Server::handleCall(const QDBusMessage& call, const Reply& reply) {
  const QString member = call.member();
  const QString iface = call.interface();
  auto isIface = [&](const QString& want) { return iface.isEmpty() || iface == want; };
  try {
    if (call.path() == wire::kFactoryPath && member == QLatin1String("CreateInstance") &&
        isIface(wire::kFactoryInterface))
      return createInstance(call, reply);
    if (call.path().startsWith(kObjectsPrefix) && isIface(wire::kDispatchInterface)) {
      if (member == QLatin1String("Invoke") || member == QLatin1String("InvokeId")) return invoke(call, reply);
      if (member == QLatin1String("Release")) return release(call, reply);
    }
    reply(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                QStringLiteral("No method %1.%2 at %3").arg(iface, member, call.path())));
  } catch (const Error& e) {
    reply(wire::errorReply(call, e));
  } catch (const std::exception& e) {
    reply(automationErrorReply(call, e));
  }
}

void Server::createInstance(const QDBusMessage& call, const Reply& reply) {
  if (call.signature() != QLatin1String("s"))
    throw Error::typeMismatch("CreateInstance takes one text (s), not '" + wire::toStd(call.signature()) + "'");
  const std::string id = wire::toStd(call.arguments().at(0).toString());
  if (!serving_) throw Error::serverUnavailable("the server is shutting down");
  if (spent_) throw Error::cannotCreate(id, "a single-use server serves one object only");
  const ServedClass* cls = nullptr;
  for (const auto& c : classes_) {
    if (detail::sameMember(c.entry.clsid, id)) cls = &c;
    for (const auto& p : c.entry.progIds)
      if (detail::sameMember(p, id)) cls = &c;
  }
  if (!cls) throw Error::cannotCreate(id, deliverable_ + " does not serve this class");
  std::unique_ptr<ServedObject> object;
  try {
    object = cls->create();
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Error::cannotCreate(id, e.what());
  }
  if (!object) throw Error::cannotCreate(id, "the class made no object");

  const std::uint64_t objectNumber = nextId_++;
  const QString path = kObjectsPrefix + QString::number(objectNumber);
  const QString client = call.service();
  object->server_ = this;
  object->conn_ = bus_.connection();
  object->path_ = path;
  object->client_ = client;
  bool firstOfClient = true;
  for (const auto& [_, live] : objects_)
    if (live.client == client) firstOfClient = false;
  objects_[objectNumber] = Live{std::move(object), client};
  {
    std::lock_guard lk(core_->mutex);
    core_->live.insert(objectNumber);
    // Not while stopped: stop() hands every call back to the apartment.
    if (cls->freeThreaded && serving_) core_->free[objectNumber] = {objects_[objectNumber].object, client};
  }
  if (kind_ == ClassKind::SingleUse) spent_ = true;
  if (firstOfClient && !client.isEmpty())
    bus_.watchPeer(client, [core = core_, client] {
      if (core->server) core->server->releaseAllOf(client);
    });
  reply(call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
  countChanged();
}

void Server::invoke(const QDBusMessage& call, const Reply& reply) {
  checkInvokeSignature(call);
  auto id = objectId(call.path());
  auto it = id ? objects_.find(*id) : objects_.end();
  if (it == objects_.end()) throw Error::disconnected("no object at " + wire::toStd(call.path()));
  const std::shared_ptr<ServedObject> object = it->second.object;
  reply(invokeReply(*object, call));
}

void Server::release(const QDBusMessage& call, const Reply& reply) {
  auto id = objectId(call.path());
  auto it = id ? objects_.find(*id) : objects_.end();
  if (it != objects_.end() && it->second.client == call.service()) destroy(*id);
  reply(call.createReply());
}

void Server::releaseAllOf(const QString& client) {
  std::vector<std::uint64_t> ids;
  for (const auto& [id, live] : objects_)
    if (live.client == client) ids.push_back(id);
  for (auto id : ids) destroy(id);
}

void Server::destroy(std::uint64_t id) {
  auto it = objects_.find(id);
  if (it == objects_.end()) return;
  const QString client = it->second.client;
  auto object = std::move(it->second.object);
  objects_.erase(it);
  {
    std::lock_guard lk(core_->mutex);
    core_->live.erase(id);
    core_->free.erase(id);
  }
  bool lastOfClient = true;
  for (const auto& [_, live] : objects_)
    if (live.client == client) lastOfClient = false;
  if (lastOfClient && !client.isEmpty()) bus_.unwatchPeer(client);
  // Inside a wait the thread may be in the middle of the object's own work,
  // which goes on once the wait returns: the object outlives it.
  if (detail::Apartment::instance().insideWait()) {
    released_.push_back(std::move(object));
    if (released_.size() == 1)
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [core = core_] {
            if (core->server) core->server->destroyReleased();
          },
          Qt::QueuedConnection);
  }
  object.reset();
  countChanged();
}

void Server::destroyReleased() {
  // A destructor that waits may meet releases of its own: they come after.
  std::vector<std::shared_ptr<ServedObject>> going = std::exchange(released_, {});
  going.clear();
}

}  // namespace vor::bus
