#include "platform/windows/broker.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/bus/bus.h"
#include "platform/bus/error.h"
#include "platform/bus/wire.h"
#include "platform/clock/clock.h"
#include "platform/clock/wait_setting.h"
#include "platform/windows/registry.h"
#include "platform/sanitizer/handover.h"
#include "platform/threads/thread_start.h"

namespace vor::windows::detail {

// One window as List() carries it: (u handle, s caption, x order).
struct WireWindow {
  quint32 handle = 0;
  QString caption;
  qint64 order = 0;
};

QDBusArgument& operator<<(QDBusArgument& a, const WireWindow& w) {
  a.beginStructure();
  a << w.handle << w.caption << w.order;
  a.endStructure();
  return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, WireWindow& w) {
  a.beginStructure();
  a >> w.handle >> w.caption >> w.order;
  a.endStructure();
  return a;
}

}  // namespace vor::windows::detail

Q_DECLARE_METATYPE(vor::windows::detail::WireWindow)

namespace vor::windows {
namespace detail {
namespace {

const QString kWindowsPath = QStringLiteral("/windows");
const QString kWindowsInterface = QStringLiteral("com.brakmoor.vor.Windows");
const QString kListSignature = QStringLiteral("a(usx)");

// A broker that has not answered by then is taken as not there: one hung or
// stopped process must not hold up everyone's search. Test-only:
// VOR_WINDOW_SEARCH_WAIT_MS sets a longer wait, so that a test whose verdict
// is not about this bound does not hang on how fast a busy machine lets a
// live broker answer.
std::chrono::milliseconds answerWithin() {
  static const auto within = vor::clock::waitSetting("VOR_WINDOW_SEARCH_WAIT_MS", std::chrono::milliseconds(250));
  return within;
}
// A post names one window, and a false answer tells the caller that window is
// gone: its owner is given longer, so that a busy machine does not make a
// live window look closed. A process that has ended answers at once.
// Test-only: VOR_WINDOW_POST_WAIT_MS sets a longer wait, so that a test can
// make a wait on a stopped window's owner outlast the test itself: then only
// what is meant to end such a wait (a stopped server's bound) ends it.
std::chrono::milliseconds postAnswerWithin() {
  static const auto within = vor::clock::waitSetting("VOR_WINDOW_POST_WAIT_MS", std::chrono::seconds(2));
  return within;
}
constexpr auto kDaemonWithin = std::chrono::seconds(10);

constexpr std::int32_t kInvalidWindowHandle = 1400;

const char kWindowsXml[] = R"xml(  <interface name="com.brakmoor.vor.Windows">
    <method name="List">
      <arg name="windows" type="a(usx)" direction="out"/>
    </method>
    <method name="Post">
      <arg name="handle" type="u" direction="in"/>
      <arg name="msg" type="u" direction="in"/>
      <arg name="wparam" type="x" direction="in"/>
      <arg name="lparam" type="x" direction="in"/>
    </method>
    <method name="PostMany">
      <arg name="handle" type="u" direction="in"/>
      <arg name="msgs" type="au" direction="in"/>
      <arg name="wparams" type="ax" direction="in"/>
      <arg name="lparams" type="ax" direction="in"/>
    </method>
  </interface>
)xml";

QDBusMessage invalidHandle(const QDBusMessage& call, quint32 h) {
  return bus::wire::errorReply(
      call, bus::Error(bus::ErrorKind::Server, kInvalidWindowHandle, "Invalid window handle.",
                       fmt::format("{:#x} is not a window of process {}", h, ::getpid())));
}

// The process a call came from, by its sender's unique name. Asked of the
// bus daemon once per sender (unique names are never reused while the
// daemon runs) and kept; on the broker thread only, so that the posts of one
// sender stay in order behind the one question. 0 when the daemon did not
// answer in time.
pid_t senderProcess(const QDBusMessage& call) {
  static std::map<QString, pid_t> known;
  const QString sender = call.service();
  if (sender.isEmpty()) return 0;
  if (auto it = known.find(sender); it != known.end()) return it->second;
  const pid_t pid = bus::Bus::session().processOf(sender, answerWithin());
  if (pid == 0) return 0;
  if (known.size() >= 4096) known.clear();  // senders that have gone
  known.emplace(sender, pid);
  return pid;
}

// The answer to one call on /windows; runs on the broker thread and touches
// nothing of the UI thread's.
QDBusMessage answer(const QDBusMessage& call) {
  const QString iface = call.interface();
  const QString member = call.member();
  if (iface.isEmpty() || iface == kWindowsInterface) {
    if (member == QLatin1String("List")) {
      if (!call.signature().isEmpty())
        return bus::wire::errorReply(call, bus::Error::typeMismatch("List takes no arguments, not (" +
                                                                    bus::wire::toStd(call.signature()) + ")"));
      QList<WireWindow> out;
      for (const auto& w : Registry::instance().topLevel())
        out.push_back(WireWindow{w.handle, QString::fromStdString(w.caption), w.order});
      return call.createReply(QVariant::fromValue(out));
    }
    if (member == QLatin1String("Post")) {
      if (call.signature() != QLatin1String("uuxx"))
        return bus::wire::errorReply(call, bus::Error::typeMismatch("Post takes (uuxx), not (" +
                                                                    bus::wire::toStd(call.signature()) + ")"));
      const QVariantList a = call.arguments();
      const quint32 h = a[0].toUInt();
      const quint32 msg = a[1].toUInt();
      const pid_t sender = msg != 0 ? senderProcess(call) : 0;  // message 0 only checks the handle
      if (!Registry::instance().post(h, msg, a[2].toLongLong(), a[3].toLongLong(), sender))
        return invalidHandle(call, h);
      return call.createReply();
    }
    if (member == QLatin1String("PostMany")) {
      if (call.signature() != QLatin1String("uauaxax"))
        return bus::wire::errorReply(call, bus::Error::typeMismatch("PostMany takes (uauaxax), not (" +
                                                                    bus::wire::toStd(call.signature()) + ")"));
      const QVariantList a = call.arguments();
      const quint32 h = a[0].toUInt();
      const auto msgs = qdbus_cast<QList<uint>>(a[1]);
      const auto wParams = qdbus_cast<QList<qlonglong>>(a[2]);
      const auto lParams = qdbus_cast<QList<qlonglong>>(a[3]);
      if (wParams.size() != msgs.size() || lParams.size() != msgs.size())
        return bus::wire::errorReply(call, bus::Error::typeMismatch(fmt::format(
                                               "PostMany takes as many wparams ({}) and lparams ({}) as msgs ({})",
                                               wParams.size(), lParams.size(), msgs.size())));
      std::vector<Message> messages;
      messages.reserve(static_cast<std::size_t>(msgs.size()));
      bool any = false;
      for (qsizetype i = 0; i < msgs.size(); ++i) {
        messages.push_back({msgs[i], wParams[i], lParams[i]});
        any = any || msgs[i] != 0;
      }
      if (!Registry::instance().post(h, messages, any ? senderProcess(call) : 0)) return invalidHandle(call, h);
      return call.createReply();
    }
  }
  return call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                               QStringLiteral("No method %1.%2 at %3").arg(iface, member, call.path()));
}

class WindowsNode final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return QString::fromLatin1(kWindowsXml); }

  bool handleMessage(const QDBusMessage& m, const QDBusConnection& conn) override {
    if (m.type() != QDBusMessage::MethodCallMessage) return false;
    const QString iface = m.interface();
    if (iface == QLatin1String("org.freedesktop.DBus.Introspectable") ||
        iface == QLatin1String("org.freedesktop.DBus.Peer") ||
        iface == QLatin1String("org.freedesktop.DBus.Properties"))
      return false;
    const QDBusMessage reply = answer(m);
    if (m.isReplyRequired()) QDBusConnection(conn).send(reply);
    return true;
  }
};

// Processes of the suite other than this one, by the bus names they own.
std::vector<pid_t> otherProcesses(bus::Bus& bus) {
  auto m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
  auto reply = bus.call(m, kDaemonWithin);
  if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->signature() != QLatin1String("as")) {
    qWarning("vor::windows: the bus did not list its names; only this process's windows are listed");
    return {};
  }
  const QString prefix = bus::wire::processName(0).chopped(1);  // "com.brakmoor.vor.proc.p"
  const pid_t self = ::getpid();
  std::vector<pid_t> pids;
  for (const QString& name : reply->arguments().at(0).toStringList()) {
    if (!name.startsWith(prefix)) continue;
    const QString digits = name.mid(prefix.size());
    bool ok = false;
    const qlonglong pid = digits.toLongLong(&ok);
    // Only names the suite gives itself: plain decimal, a pid a handle can hold.
    if (!ok || pid <= 0 || pid > (0x7fffffff >> kNumberBits) || QString::number(pid) != digits) continue;
    if (pid != self) pids.push_back(static_cast<pid_t>(pid));
  }
  return pids;
}

// The windows in one process's answer to List; what does not fit is left
// out, with a warning, and never breaks the listing of the others.
void takeListReply(pid_t pid, const QDBusMessage& reply, std::vector<WindowInfo>& out) {
  if (reply.type() != QDBusMessage::ReplyMessage) return;  // gone meanwhile, or serves no windows
  if (reply.signature() != kListSignature) {
    qWarning("vor::windows: process %d answered List with (%s), not (a(usx)); left out", int(pid),
             qPrintable(reply.signature()));
    return;
  }
  const auto windows = qdbus_cast<QList<WireWindow>>(reply.arguments().at(0));
  for (const auto& w : windows) {
    if (!wellFormed(w.handle) || processOf(w.handle) != pid) {
      qWarning("vor::windows: process %d listed a window %#x that cannot be its own; left out", int(pid), w.handle);
      continue;
    }
    out.push_back(WindowInfo{w.handle, bus::wire::toStd(w.caption), w.order});
  }
}

// When process `pid` started (in clock ticks after boot), which tells it
// from a later process given the same id; nullopt when it does not exist
// (a process that has ended and waits to be reaped does not).
std::optional<unsigned long long> processStart(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The name in parentheses may hold blanks and parentheses: the fields
  // after it count from its last ')'. State is field 3, start time 22.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int n = 3; n <= 22 && fields >> field; ++n) {
    if (n == 3 && field == "Z") return std::nullopt;
    if (n == 22) {
      try {
        return std::stoull(field);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// The file name of the program process `pid` runs ("" when it cannot be
// read); a program replaced on disk while it runs keeps its name.
std::string programOf(pid_t pid) {
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename().string();
  if (ec) return {};
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  return exe;
}

// The NUL-ended entries of the system's file `name` of process `pid`
// (cmdline, environ); nullopt when it cannot be read or is empty (as for a
// process that has ended, whose command line the system no longer holds).
std::optional<std::vector<std::string>> processEntries(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || all.empty()) return std::nullopt;
  std::vector<std::string> entries;
  std::size_t from = 0;
  while (from < all.size()) {
    std::size_t end = all.find('\0', from);
    if (end == std::string::npos) end = all.size();
    entries.push_back(all.substr(from, end - from));
    from = end + 1;
  }
  return entries;
}

// The arguments process `pid` was started with, its program's name left
// out; nullopt when they cannot be read.
std::optional<std::vector<std::string>> argumentsOf(pid_t pid) {
  auto arguments = processEntries(pid, "cmdline");
  if (arguments) arguments->erase(arguments->begin());
  return arguments;
}

// The value of `name` in the environment process `pid` started with;
// empty when it has none or it cannot be read.
std::string environmentValueOf(pid_t pid, std::string_view name) {
  for (const std::string& entry : processEntries(pid, "environ").value_or(std::vector<std::string>{})) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  }
  return {};
}

// The windows each process listed last to this one, kept so that a
// process that exists and does not answer one search (stopped, swapping)
// is not taken for one that has ended.
struct LastAnswer {
  unsigned long long started = 0;
  std::vector<WindowInfo> windows;
};
std::mutex g_lastMutex;
std::map<pid_t, LastAnswer> g_last;

QDBusMessage windowsCall(pid_t pid, const QString& member) {
  return QDBusMessage::createMethodCall(bus::wire::processName(pid), kWindowsPath, kWindowsInterface, member);
}

}  // namespace

Broker& Broker::instance() {
  // The session connection first: making it may serve calls in its wait,
  // which must not find the broker half made.
  bus::Bus::session();
  // Never destroyed, like the apartment; the thread is stopped by a post
  // routine of the application.
  static Broker* b = new Broker();
  return *b;
}

void Broker::stop() {
  instance().thread_.quit();
  instance().thread_.wait();
}

Broker::Broker() {
  qDBusRegisterMetaType<WireWindow>();
  qDBusRegisterMetaType<QList<WireWindow>>();
  thread_.setObjectName(QStringLiteral("vor-windows"));
  threads::start(thread_);
  context_ = new QObject();
  context_->moveToThread(&thread_);
  qAddPostRoutine(&Broker::stop);

  QDBusConnection conn = bus::Bus::session().connection();
  if (!conn.isConnected()) {
    qWarning("vor::windows: no session bus; this process's windows are seen only by itself");
    return;
  }
  node_ = new WindowsNode();
  node_->moveToThread(&thread_);
  // Registered from the broker thread, whose object the node is: QtDBus
  // hands it incoming calls on that thread.
  // Waited for through a future rather than a blocking queued call, whose
  // wait (inside Qt) a thread checker cannot follow.
  std::promise<bool> answer;
  std::future<bool> answered = answer.get_future();
  QMetaObject::invokeMethod(
      context_,
      handOver([this, conn, &answer]() mutable { answer.set_value(conn.registerVirtualObject(kWindowsPath, node_)); }),
      Qt::QueuedConnection);
  if (!answered.get())
    qWarning("vor::windows: could not serve %s: %s", qPrintable(kWindowsPath), qPrintable(conn.lastError().message()));
}

}  // namespace detail

Search searchWindows() {
  Search found;
  std::vector<WindowInfo>& out = found.windows;
  out = detail::Registry::instance().topLevel();
  auto& bus = bus::Bus::session();
  if (bus.isConnected()) {
    const auto pids = detail::otherProcesses(bus);
    std::vector<QDBusMessage> calls;
    for (auto pid : pids) calls.push_back(detail::windowsCall(pid, QStringLiteral("List")));
    // Asked all at once; the UI thread waits as for any bus call.
    const auto replies = bus.callAll(calls, detail::answerWithin());
    const std::lock_guard lk(detail::g_lastMutex);
    std::map<pid_t, detail::LastAnswer> last;
    for (std::size_t i = 0; i < pids.size(); ++i) {
      const pid_t pid = pids[i];
      const auto started = detail::processStart(pid);
      if (replies[i]) {
        if (replies[i]->type() != QDBusMessage::ReplyMessage) continue;  // gone meanwhile, or serves no windows
        std::vector<WindowInfo> listed;
        detail::takeListReply(pid, *replies[i], listed);
        out.insert(out.end(), listed.begin(), listed.end());
        if (started) last[pid] = detail::LastAnswer{*started, std::move(listed)};
        continue;
      }
      if (!started) continue;  // ended
      // No answer in time from a process that is still there. What was
      // read of it counts only while it is the same process: one that has
      // ended meanwhile is gone, and its id may already be another's.
      SilentProcess quiet{pid, detail::programOf(pid), detail::argumentsOf(pid),
                          detail::environmentValueOf(pid, "QT_QPA_PLATFORM")};
      if (detail::processStart(pid) != started) continue;
      found.silent.push_back(std::move(quiet));
      if (auto it = detail::g_last.find(pid); it != detail::g_last.end() && it->second.started == *started) {
        for (WindowInfo w : it->second.windows) {
          w.answered = false;
          out.push_back(std::move(w));
        }
        last[pid] = std::move(it->second);
      }
    }
    // Processes that have gone are forgotten with this search.
    detail::g_last = std::move(last);
  }
  std::stable_sort(out.begin(), out.end(), [](const WindowInfo& a, const WindowInfo& b) {
    return a.order != b.order ? a.order < b.order : a.handle < b.handle;
  });
  return found;
}

std::vector<WindowInfo> listWindows() { return searchWindows().windows; }

bool processExists(pid_t pid) { return pid > 0 && detail::processStart(pid).has_value(); }

Handle findFirst(std::string_view text) {
  for (const auto& w : listWindows())
    if (w.caption.find(text) != std::string::npos) return w.handle;
  return 0;
}

std::vector<Handle> findAll(std::string_view text) {
  std::vector<Handle> out;
  for (const auto& w : listWindows())
    if (w.caption.find(text) != std::string::npos) out.push_back(w.handle);
  return out;
}

Handle findExact(std::string_view caption) {
  for (const auto& w : listWindows())
    if (w.caption == caption) return w.handle;
  return 0;
}

namespace {

// This process's id, kept so that a post (many a second on a transfer's
// block path) does not ask the kernel for it; a forked child sets its own.
std::atomic<pid_t> g_ownPid{0};
void takeOwnPid() { g_ownPid.store(::getpid(), std::memory_order_relaxed); }
pid_t ownPid() {
  static const bool kept = (takeOwnPid(), ::pthread_atfork(nullptr, nullptr, takeOwnPid) == 0);
  return kept ? g_ownPid.load(std::memory_order_relaxed) : ::getpid();
}

// What a broker's answer to a post says.
Delivery deliveryOf(pid_t pid, const std::optional<QDBusMessage>& reply) {
  if (reply && reply->type() == QDBusMessage::ReplyMessage) return Delivery::Queued;
  const bool silent = !reply || reply->errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                      reply->errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout");
  return silent && processExists(pid) ? Delivery::NoAnswer : Delivery::NoWindow;
}

}  // namespace

Delivery deliver(Handle window, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  if (!detail::wellFormed(window)) return Delivery::NoWindow;
  const pid_t pid = processOf(window);
  if (pid == ownPid())
    return detail::Registry::instance().post(window, msg, wParam, lParam, pid) ? Delivery::Queued : Delivery::NoWindow;
  auto& bus = bus::Bus::session();
  QDBusMessage m = detail::windowsCall(pid, QStringLiteral("Post"));
  m << quint32(window) << quint32(msg) << qint64(wParam) << qint64(lParam);
  return deliveryOf(pid, bus.call(m, detail::postAnswerWithin()));
}

bool post(Handle window, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  return deliver(window, msg, wParam, lParam) == Delivery::Queued;
}

bool post(Handle window, std::span<const Message> messages) {
  if (!detail::wellFormed(window)) return false;
  const pid_t pid = processOf(window);
  if (pid == ownPid()) return detail::Registry::instance().post(window, messages, pid);
  // One call for all: the broker there queues them as its own posts.
  QList<uint> msgs;
  QList<qlonglong> wParams, lParams;
  for (const Message& m : messages) {
    msgs.push_back(m.msg);
    wParams.push_back(m.wParam);
    lParams.push_back(m.lParam);
  }
  auto& bus = bus::Bus::session();
  QDBusMessage call = detail::windowsCall(pid, QStringLiteral("PostMany"));
  call << quint32(window) << QVariant::fromValue(msgs) << QVariant::fromValue(wParams) << QVariant::fromValue(lParams);
  auto reply = bus.call(call, detail::postAnswerWithin());
  return reply && reply->type() == QDBusMessage::ReplyMessage;
}

bool isWindow(Handle window) { return post(window, 0, 0, 0); }

}  // namespace vor::windows
