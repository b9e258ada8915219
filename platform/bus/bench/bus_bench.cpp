// Round trip of a late-bound call with one text argument (Invoke "Echo"
// through vor::bus, waited for in the apartment's way), against a bare
// QtDBus blocking call of the same shape to a plain exported slot of the
// same server process. Needs a session bus: run under dbus-run-session.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <span>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/bus/object.h"
#include "platform/bus/server.h"

namespace {

using namespace vor::bus;

// The child serves under these names and the parent calls by them, so one definition keeps both
// processes in step.
constexpr char kProgId[] = "BusBench.Echo";
const QString kBarePath = QStringLiteral("/bare");
const QString kBareInterface = QStringLiteral("com.brakmoor.vor.BusBench");

class EchoThing : public Dispatch<EchoThing> {
 public:
  static std::span<const Method<EchoThing>> methods() {
    static const Method<EchoThing> table[] = {{"Echo", 1, &EchoThing::echo, 1, 1}};
    return table;
  }
  Value echo(CallArgs& a) { return a.str(0); }
};

// The interface named in Q_CLASSINFO must equal kBareInterface; otherwise the bare calls get an
// error reply instead of reaching the slot.
class Bare : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.brakmoor.vor.BusBench")
 public Q_SLOTS:
  QString Echo(const QString& text) { return text; }
};

// QCoreApplication keeps references to argc and argv, so they need static storage that outlives
// the application object.
int argcStore = 1;
char nameStore[] = "bus_bench";
char* argvStore[] = {nameStore, nullptr};
pid_t serverPid = 0;

// The server runs in a child forked before this process made any thread or
// application object.
[[noreturn]] void runServer() {
  QCoreApplication app(argcStore, argvStore);
  ServedClass cls;
  cls.entry.clsid = "{6F1C2A10-0000-4000-8000-0000000000B1}";
  cls.entry.progIds = {kProgId};
  cls.create = [] { return std::make_unique<EchoThing>(); };
  Server server("bus_bench", ClassKind::MultipleUse, {cls});
  Bare bare;
  // Exported before start() and the event loop; `bare` can live on the stack because this function
  // never returns.
  server.bus().connection().registerObject(kBarePath, &bare, QDBusConnection::ExportAllSlots);
  // _Exit skips the atexit handlers and static destructors that the child inherited from the
  // benchmark process.
  if (!server.start()) std::_Exit(3);
  std::_Exit(app.exec());
}

// `ok` stays false until the server was found and both ways of calling it are set up; the
// benchmarks skip themselves without it.
struct Setup {
  Object object;
  QDBusConnection bare{QString()};
  QString server;
  bool ok = false;
};

// The static runs its initialiser once, on the first call, so the benchmarks share one server and
// one pair of connections.
Setup& setup() {
  static Setup s = [] {
    Setup r;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return r;
    serverPid = ::fork();
    if (serverPid == 0) runServer();
    std::atexit([] {
      ::kill(serverPid, SIGTERM);
      ::waitpid(serverPid, nullptr, 0);
    });
    // Must exist before the first Bus::session(), whose apartment aborts without an application
    // object. It is never deleted.
    new QCoreApplication(argcStore, argvStore);
    const QString name = QStringLiteral("com.brakmoor.vor.bus_bench");
    // Polls until the child owns its name: at most 500 pauses of 10 ms, about five seconds plus
    // the lookups themselves.
    for (int i = 0; i < 500 && Bus::session().nameOwner(name).isEmpty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    r.server = Bus::session().nameOwner(name);
    if (r.server.isEmpty()) return r;
    r.object = Object::createOn(r.server, kProgId);
    // A connection of its own name, so the bare calls bypass vor::bus and its apartment.
    r.bare = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("bare"));
    r.ok = true;
    return r;
  }();
  return s;
}

void BM_LateBoundCallWithText(benchmark::State& state) {
  // The first call may fork and wait for the server; that happens before the loop, where timing
  // starts.
  auto& s = setup();
  if (!s.ok) return state.SkipWithError("no session bus (run under dbus-run-session)");
  const std::string text = "Start RECEIVE REQUEST processing at 14:05:09 on 03/07/2001.";
  for (auto _ : state) {
    Value v = s.object.call("Echo", {text});
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_LateBoundCallWithText)->Unit(benchmark::kMicrosecond);

void BM_BareQtDBusCallWithText(benchmark::State& state) {
  auto& s = setup();
  if (!s.ok) return state.SkipWithError("no session bus (run under dbus-run-session)");
  // Built once and sent again in each iteration, so the bare time leaves out building the message.
  QDBusMessage m = QDBusMessage::createMethodCall(s.server, kBarePath, kBareInterface, QStringLiteral("Echo"));
  m << QStringLiteral("Start RECEIVE REQUEST processing at 14:05:09 on 03/07/2001.");
  for (auto _ : state) {
    QDBusMessage reply = s.bare.call(m);
    // A failed call also returns a message, of error type; unchecked, it would be timed as though
    // it were an echo.
    if (reply.type() != QDBusMessage::ReplyMessage) return state.SkipWithError("bare call failed");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_BareQtDBusCallWithText)->Unit(benchmark::kMicrosecond);

// Both calls in turn, each timed alone, so that both see the same load of a
// busy machine; the counters are the mean round trips and their ratio.
void BM_LateBoundAgainstBareInTurn(benchmark::State& state) {
  auto& s = setup();
  if (!s.ok) return state.SkipWithError("no session bus (run under dbus-run-session)");
  const std::string text = "Start RECEIVE REQUEST processing at 14:05:09 on 03/07/2001.";
  QDBusMessage m = QDBusMessage::createMethodCall(s.server, kBarePath, kBareInterface, QStringLiteral("Echo"));
  m << QString::fromStdString(text);
  using Clock = std::chrono::steady_clock;
  Clock::duration late{}, bare{};
  for (auto _ : state) {
    // t1 both ends the late-bound span and starts the bare one. The reply check comes after t2, so
    // it counts in neither sum, though the framework's own time for an iteration covers both
    // calls.
    const auto t0 = Clock::now();
    Value v = s.object.call("Echo", {text});
    const auto t1 = Clock::now();
    QDBusMessage reply = s.bare.call(m);
    const auto t2 = Clock::now();
    if (reply.type() != QDBusMessage::ReplyMessage) return state.SkipWithError("bare call failed");
    benchmark::DoNotOptimize(v);
    late += t1 - t0;
    bare += t2 - t1;
  }
  // The sums become means per iteration: for example, 200 ms late and 100 ms bare over 1000
  // iterations give 200 us, 100 us and a ratio of 2.
  const double n = static_cast<double>(state.iterations());
  const double lateUs = std::chrono::duration<double, std::micro>(late).count() / n;
  const double bareUs = std::chrono::duration<double, std::micro>(bare).count() / n;
  state.counters["late_us"] = lateUs;
  state.counters["bare_us"] = bareUs;
  state.counters["ratio"] = lateUs / bareUs;
}
BENCHMARK(BM_LateBoundAgainstBareInTurn)->Unit(benchmark::kMicrosecond);

}  // namespace

#include "bus_bench.moc"
