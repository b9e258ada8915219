#include "platform/bus/object.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <sys/types.h>

#include <fmt/format.h>

#include "platform/bus/apartment.h"
#include "platform/bus/class_table.h"
#include "platform/bus/wire.h"

namespace vor::bus {

struct Object::Ref {
  Bus* bus = nullptr;
  QString server;
  QString path;
  std::vector<std::uint64_t> subscriptions;

  ~Ref() {
    for (auto id : subscriptions) bus->unsubscribeEvents(id);
    // Sent without waiting: a destructor must not serve calls, and a server
    // that has gone needs no release.
    if (bus->isConnected())
      bus->send(QDBusMessage::createMethodCall(server, path, wire::kDispatchInterface, QStringLiteral("Release")));
  }
};

namespace {

// After a call went unanswered: a server whose unique name has no owner any
// more has gone (462); one that is still there is busy.
[[noreturn]] void throwUnanswered(Bus& bus, const QString& server, const std::string& what) {
  if (bus.nameOwner(server).isEmpty()) throw Error::serverUnavailable(what + ": the server has gone");
  throw Error::busy(what + ": the server did not answer in time");
}

bool processRunning(qint64 pid) {
  if (pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // Ended but not yet reaped by whoever adopted it.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

// Starts a server program with "-Embedding", detached from us: it outlives
// us as COM servers do, and never holds our standard output. Its standard
// error is ours (a terminal, a session's journal, a test's log), so that what
// it reports reaches whoever reads our own reports, unless VOR_BUS_SERVER_LOG
// names a file for the standard error of every server started. It serves on
// our bus, whose address it is given, whatever our environment says.
qint64 startServer(const Bus& bus, const ClassEntry& entry, const std::string& id) {
  const QString program = QString::fromStdString(entry.server);
  QFileInfo info(program);
  if (entry.server.empty() || !info.isFile() || !info.isExecutable())
    throw Error::cannotCreate(id, "its server program '" + entry.server + "' is missing or not executable");
  QProcess p;
  p.setProgram(info.absoluteFilePath());
  p.setArguments({QStringLiteral("-Embedding")});
  p.setWorkingDirectory(info.absolutePath());
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardOutputFile(QProcess::nullDevice());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  p.setProcessEnvironment(environment);
  // Left unset, the standard error is inherited.
  if (const QString log = qEnvironmentVariable("VOR_BUS_SERVER_LOG"); !log.isEmpty())
    p.setStandardErrorFile(log, QIODevice::Append);
  qint64 pid = 0;
  if (!p.startDetached(&pid)) throw Error::cannotCreate(id, "could not start '" + entry.server + "'");
  return pid;
}

// Asks `owner` for the owner of `name` until `done` takes it, with a pause
// between asks that doubles up to 50 ms; `failed` (given the time allowed in
// ms) throws once `timeout` has passed.
template <class Owner, class Done, class Failed>
QString pollOwner(const QString& name, Duration timeout, Owner owner, Done done, Failed failed) {
  auto& clock = clock::Clock::current();
  const auto deadline = clock.steadyNow() + timeout;
  auto interval = std::chrono::milliseconds(2);
  for (;;) {
    QString found = owner();
    if (done(found)) return found;
    if (clock.steadyNow() >= deadline) failed(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
    if (const auto& hook = detail::whileCreationWaitsForName()) hook(name);
    detail::Apartment::instance().pause(interval);
    interval = std::min(interval * 2, std::chrono::milliseconds(50));
  }
}

// Waits until `name` has an owner and returns it; fails when the started
// process ends without anyone owning the name, or when time runs out.
QString waitForServer(Bus& bus, const QString& name, qint64 pid, const std::string& id, const ClassEntry& entry,
                      Duration timeout) {
  return pollOwner(
      name, timeout,
      [&] {
        QString owner = bus.nameOwner(name);
        // A copy that lost the race for the name ends at once; the winner
        // serves.
        if (owner.isEmpty() && !processRunning(pid)) {
          owner = bus.nameOwner(name);
          if (owner.isEmpty())
            throw Error::cannotCreate(id, "its server '" + entry.server + "' ended without serving the class");
        }
        return owner;
      },
      [](const QString& owner) { return !owner.isEmpty(); },
      [&](long long ms) {
        throw Error::cannotCreate(id, fmt::format("its server '{}' did not serve the class within {} ms", entry.server, ms));
      });
}

// A shared server that refused a creation because it is ending may still
// own its name: until its release reaches the bus, or, for one that lets its
// objects go first, until its connection closes. Waits until `ending` no
// longer owns `name` and returns the owner then (empty when nobody serves yet).
QString waitForNameToLeave(Bus& bus, const QString& name, const QString& ending, const std::string& id,
                           Duration timeout) {
  return pollOwner(
      name, timeout, [&] { return bus.nameOwner(name); }, [&](const QString& owner) { return owner != ending; },
      [&](long long ms) {
        throw Error::cannotCreate(
            id, fmt::format("the owner of its server's name serves no creation and still holds the name after {} ms", ms));
      });
}

// The answer of a connection that has no class factory: a process that is
// not a server, or a server past the end of its objects whose connection has
// not closed yet.
bool noFactoryThere(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ErrorMessage) return false;
  const QString name = reply.errorName();
  return name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
         name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
         name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod");
}

}  // namespace

namespace detail {
std::function<void(const QString& owner)>& beforeCreationReachesOwner() {
  static std::function<void(const QString&)> hook;
  return hook;
}
std::function<void(const QString& name)>& whileCreationWaitsForName() {
  static std::function<void(const QString&)> hook;
  return hook;
}
}  // namespace detail

Object Object::createOn(const QString& busName, std::string_view progIdOrClsid, const CreateOptions& options) {
  Bus* chosen = options.bus ? options.bus : &Bus::session();
  // An object this very connection serves is reached through the process's
  // second connection, for calls, events and release alike.
  if (busName == chosen->uniqueName() ||
      (!busName.startsWith(QLatin1Char(':')) && chosen->nameOwner(busName) == chosen->uniqueName()))
    chosen = &chosen->loopback();
  Bus& bus = *chosen;
  const std::string id(progIdOrClsid);
  QDBusMessage m =
      QDBusMessage::createMethodCall(busName, wire::kFactoryPath, wire::kFactoryInterface, QStringLiteral("CreateInstance"));
  m << QString::fromStdString(id);
  auto reply = bus.call(m, options.call.timeout);
  if (!reply || wire::isNoAnswer(*reply)) throwUnanswered(bus, busName, "creating " + id);
  if (noFactoryThere(*reply))
    throw Error::serverUnavailable(fmt::format("creating {}: {} serves no classes (any more): {}", id,
                                               wire::toStd(busName), wire::toStd(reply->errorMessage())));
  if (reply->type() == QDBusMessage::ErrorMessage) throw wire::decodeError(*reply);
  if (reply->signature() != QLatin1String("o"))
    throw Error::typeMismatch("creating " + id + ": the server answered '" + wire::toStd(reply->signature()) +
                              "' instead of an object path");
  auto ref = std::make_shared<Ref>();
  ref->bus = &bus;
  // Bound to the connection that made it, so that a restarted server is
  // never taken for the old one.
  ref->server = reply->service().isEmpty() ? busName : reply->service();
  ref->path = reply->arguments().at(0).value<QDBusObjectPath>().path();
  Object o;
  o.ref_ = std::move(ref);
  return o;
}

Object Object::createIfRunning(std::string_view progIdOrClsid, const CreateOptions& options) {
  const std::string id(progIdOrClsid);
  auto entry = ClassTable::find(id);
  if (!entry) throw Error::classNotRegistered(id);
  if (entry->kind != ClassKind::MultipleUse && entry->kind != ClassKind::WindowProgram)
    throw Error::cannotCreate(id, "only a class that one server serves to every client can be found running");
  Bus& bus = options.bus ? *options.bus : Bus::session();
  const QString deliverable = QFileInfo(QString::fromStdString(entry->server)).fileName();
  if (deliverable.isEmpty() || !bus.isConnected()) return {};
  const QString owner = bus.nameOwner(wire::sharedServerName(deliverable));
  if (owner.isEmpty()) return {};
  CreateOptions creation = options;
  if (!creation.call.timeout || *creation.call.timeout > options.startTimeout)
    creation.call.timeout = options.startTimeout;
  return createOn(owner, entry->progId(), creation);
}

Object Object::create(std::string_view progIdOrClsid, const CreateOptions& options) {
  const std::string id(progIdOrClsid);
  auto entry = ClassTable::find(id);
  if (!entry) throw Error::classNotRegistered(id);
  if (entry->kind == ClassKind::InProcess)
    throw Error::cannotCreate(id, "an in-process class is created with createInProcess, not on the bus");
  Bus& bus = options.bus ? *options.bus : Bus::session();
  const QString deliverable = QFileInfo(QString::fromStdString(entry->server)).fileName();
  if (deliverable.isEmpty()) throw Error::cannotCreate(id, "no server program is registered for it");
  // Off the bus, a server started now could only serve on a bus of its own.
  if (!bus.isConnected())
    throw Error::cannotCreate(id, bus.unavailableReason());

  QString ending;  // a shared server found ending: not asked again
  for (int attempt = 0;; ++attempt) {
    QString owner;
    if (entry->kind == ClassKind::SingleUse) {
      const qint64 pid = startServer(bus, *entry, id);
      owner = waitForServer(bus, wire::singleUseServerName(deliverable, pid), pid, id, *entry, options.startTimeout);
    } else {
      const QString name = wire::sharedServerName(deliverable);
      owner = bus.nameOwner(name);
      if (!ending.isEmpty() && owner == ending) owner = waitForNameToLeave(bus, name, ending, id, options.startTimeout);
      if (owner.isEmpty()) {
        const qint64 pid = startServer(bus, *entry, id);
        owner = waitForServer(bus, name, pid, id, *entry, options.startTimeout);
      }
    }
    if (entry->kind != ClassKind::SingleUse && detail::beforeCreationReachesOwner())
      detail::beforeCreationReachesOwner()(owner);
    // Answering the creation is part of serving the class: the server has
    // its start bound for it too, and no longer when calls may take longer.
    CreateOptions creation = options;
    if (!creation.call.timeout || *creation.call.timeout > options.startTimeout)
      creation.call.timeout = options.startTimeout;
    try {
      return createOn(owner, entry->progId(), creation);
    } catch (const Error& e) {
      // Nothing refused: the owner of the name took the creation and never
      // answered it.
      if (e.kind() == ErrorKind::Busy)
        throw Error::cannotCreate(
            id, fmt::format("the owner of its server's name ({}, process {}) did not answer the creation within {} ms",
                            wire::toStd(owner), bus.processOf(owner),
                            std::chrono::duration_cast<std::chrono::milliseconds>(*creation.call.timeout).count()));
      // A shared server that was ending just as we came, at whatever point
      // of its end: refusing as it stops, its objects gone, or its
      // connection closed. Once its name is free the program starts anew.
      if (e.kind() == ErrorKind::ServerUnavailable && attempt < 2 && entry->kind != ClassKind::SingleUse) {
        ending = owner;
        continue;
      }
      if (e.kind() == ErrorKind::CannotCreate || e.kind() == ErrorKind::ClassNotRegistered) throw;
      throw Error::cannotCreate(id, e.what());
    }
  }
}

Value Object::invoke(const QString& memberKind, const QVariant& member, std::vector<Value>& args,
                     const CallOptions& options) const {
  if (!ref_) throw Error::objectNotSet();
  Bus& bus = *ref_->bus;
  QDBusMessage m = QDBusMessage::createMethodCall(ref_->server, ref_->path, wire::kDispatchInterface, memberKind);
  m.setArguments({member, wire::encodeList(args)});
  const std::string what = memberKind == QLatin1String("Invoke") ? wire::toStd(member.toString())
                                                                 : "#" + std::to_string(member.toInt());
  auto reply = bus.call(m, options.timeout);
  if (!reply || wire::isNoAnswer(*reply)) throwUnanswered(bus, ref_->server, what);
  if (reply->type() == QDBusMessage::ErrorMessage) throw wire::decodeError(*reply);
  const QVariantList out = reply->arguments();
  if (reply->signature() != QLatin1String("vav"))
    throw Error::typeMismatch(what + ": the server answered '" + wire::toStd(reply->signature()) + "' instead of (vav)");
  Value result = wire::decode(out.at(0).value<QDBusVariant>().variant());
  std::vector<Value> finals = wire::decodeList(out.at(1), "by-reference value");
  for (std::size_t i = 0; i < args.size() && i < finals.size(); ++i)
    if (!args[i].isMissing()) args[i] = std::move(finals[i]);
  return result;
}

Value Object::call(std::string_view member, std::vector<Value> args, const CallOptions& options) const {
  return callRef(member, args, options);
}

Value Object::call(DispId id, std::vector<Value> args, const CallOptions& options) const {
  return callRef(id, args, options);
}

Value Object::callRef(std::string_view member, std::vector<Value>& args, const CallOptions& options) const {
  return invoke(QStringLiteral("Invoke"), QString::fromUtf8(member.data(), qsizetype(member.size())), args, options);
}

Value Object::callRef(DispId id, std::vector<Value>& args, const CallOptions& options) const {
  return invoke(QStringLiteral("InvokeId"), QVariant::fromValue(qint32(id.value)), args, options);
}

void Object::onEvent(EventHandler handler) const {
  if (!ref_) throw Error::objectNotSet();
  ref_->subscriptions.push_back(ref_->bus->subscribeEvents(ref_->server, ref_->path, std::move(handler)));
}

void Object::release() { ref_.reset(); }

QString Object::serverName() const { return ref_ ? ref_->server : QString(); }
QString Object::path() const { return ref_ ? ref_->path : QString(); }

}  // namespace vor::bus
