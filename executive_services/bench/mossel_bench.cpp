// Message log figures: VorMsgLog call latency through the bus with 1 and 8
// client processes (median and 99th percentile), a 1 MB line against a short
// one (latency and the server's peak memory), and the cost of one ring log
// append. Run inside a bus of its own:
//   dbus-run-session -- build/bench/mossel_bench [path/to/Mossel]
// It makes a scratch install and machine hive, registers Mossel there and
// leaves the caller's settings alone. --short_round (the tests' run) makes
// a few calls of each kind only.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "executive_services/common/message_log_client.h"
#include "executive_services/common/ring_log.h"
#include "platform/bus/bus.h"
#include "platform/bus/error.h"
#include "platform/bus/object.h"
#include "platform/bus/wire.h"
#include "platform/settings/settings.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<double> timeCalls(int count, std::size_t lineSize = 0) {
  vor::msglog::MessageLog log(vor::msglog::kEmulation);
  if (!log.open()) {
    std::fprintf(stderr, "cannot create VorMsg: %s\n", log.lastError().c_str());
    std::exit(1);
  }
  std::vector<double> us;
  us.reserve(count);
  for (int i = 0; i < count; ++i) {
    std::string line = "benchmark line " + std::to_string(i);
    if (lineSize > line.size()) line.resize(lineSize, 'x');
    auto t0 = Clock::now();
    log.log(line);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  return us;
}

// The peak resident memory of the Mossel process, in kB (0 when not found).
long mosselPeakKb() {
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::FILE* f = std::fopen((e.path() / "status").c_str(), "r");
    if (!f) continue;
    char line[256];
    bool mossel = false;
    long peak = 0;
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "Name:\tMossel", 12) == 0) mossel = true;
      std::sscanf(line, "VmHWM: %ld", &peak);
    }
    std::fclose(f);
    if (mossel) return peak;
  }
  return 0;
}

// The 1-client run in turn with its baseline: each log call followed (or,
// every other call, preceded) by a bare bus call to the same server
// connection (the bus's own Ping), so both see the same machine. Rounds of
// 500 pairs; every round printed with both sides' median and p99.
void inTurnWithBareCall(int rounds, int each) {
  // The call the client makes (message_log_client.cpp), on an object whose
  // server's bus name the baseline needs.
  vor::bus::Object log;
  try {
    log = vor::bus::Object::create(vor::msglog::MessageLog::kProgId);
  } catch (const vor::bus::Error& e) {
    std::fprintf(stderr, "cannot create VorMsg: %s\n", e.what());
    std::exit(1);
  }
  const QString server = log.serverName();
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QDBusMessage ping =
      QDBusMessage::createMethodCall(server, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
                                     QStringLiteral("Ping"));
  auto timeOne = [](const std::function<void()>& call) {
    const auto t0 = Clock::now();
    call();
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  };
  auto pct = [](std::vector<double> v, int p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(p) / 100)];
  };
  std::vector<double> p99Log, p99Bare;
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> logUs, bareUs;
    for (int i = 0; i < each; ++i) {
      auto logCall = [&] {
        std::vector<vor::bus::Value> args{"benchmark line " + std::to_string(i), vor::msglog::kEmulation, 0, 0};
        logUs.push_back(timeOne([&] { log.callRef("VorMsgLog", args); }));
      };
      auto bareCall = [&] { bareUs.push_back(timeOne([&] { bus.call(ping); })); };
      if (i % 2) {
        bareCall();
        logCall();
      } else {
        logCall();
        bareCall();
      }
    }
    p99Log.push_back(pct(logUs, 99));
    p99Bare.push_back(pct(bareUs, 99));
    std::printf("1 client in turn, round %d: VorMsgLog median %7.1f us p99 %7.1f us | bare call median %7.1f us p99 "
                "%7.1f us | p99 ratio %.2f\n",
                r + 1, pct(logUs, 50), pct(logUs, 99), pct(bareUs, 50), pct(bareUs, 99), pct(logUs, 99) / pct(bareUs, 99));
  }
  std::printf("1 client in turn: p99 median over %d rounds: VorMsgLog %.1f us, bare call %.1f us\n", rounds,
              pct(p99Log, 50), pct(p99Bare, 50));
}

void report(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  std::printf("%-28s calls %6zu  median %8.1f us  p99 %8.1f us\n", what, us.size(), us[us.size() / 2],
              us[us.size() * 99 / 100]);
}

}  // namespace

int main(int argc, char** argv) {
  // A client process of the eight-client run: times its calls and writes
  // them to standard output.
  if (argc == 3 && std::string(argv[1]) == "--client") {
    QCoreApplication app(argc, argv);
    auto us = timeCalls(std::atoi(argv[2]));
    (void)!::write(1, us.data(), us.size() * sizeof(double));
    return 0;
  }
  // Calls of each run: single calls, rounds in turn and calls per round,
  // 1 MB lines, calls of each of the eight clients.
  int single = 2000, rounds = 3, perRound = 500, bigLines = 200, each = 500;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) != "--short_round") continue;
    single = 100, rounds = 1, perRound = 50, bigLines = 5, each = 20;
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    break;
  }
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::fprintf(stderr, "run inside dbus-run-session\n");
    return 2;
  }
  const fs::path exe = fs::canonical("/proc/self/exe");
  const std::string mossel = argc > 1 ? argv[1] : (exe.parent_path().parent_path() / "vor/Bin/Mossel").string();
  const std::string self = exe.string();
  const fs::path scratch = fs::temp_directory_path() / ("mossel-bench." + std::to_string(::getpid()));
  fs::create_directories(scratch / "install/Bin");
  ::setenv("VOR_REGISTRY", (scratch / "registry").c_str(), 1);
  const std::string install = (scratch / "install").string() + "/";
  const std::string ring = vor::ringlog::ringFilePath(install);
  vor::ringlog::create(ring);
  {
    vor::settings::Key key;
    vor::settings::Key::create(vor::settings::HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH",
                               vor::settings::KEY_ALL_ACCESS, key);
    key.setString("PATH", install);
  }

  // The append alone, on a scratch ring file.
  {
    const int n = 20000;
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) vor::ringlog::append(ring, "append cost line " + std::to_string(i));
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
    std::printf("%-28s %8.1f us each\n", "ring log append", us);
    vor::ringlog::clear(ring);
  }

  QCoreApplication app(argc, argv);
  if (QProcess::execute(QString::fromStdString(mossel), {"-RegServer"}) != 0) {
    std::fprintf(stderr, "cannot register %s\n", mossel.c_str());
    return 1;
  }
  report("VorMsgLog, 1 client", timeCalls(single));
  inTurnWithBareCall(rounds, perRound);
  std::printf("%-28s %8ld kB\n", "Mossel peak, short lines", mosselPeakKb());
  report("VorMsgLog, 1 MB lines", timeCalls(bigLines, std::size_t(1) << 20));
  std::printf("%-28s %8ld kB\n", "Mossel peak, 1 MB lines", mosselPeakKb());

  // Eight client processes at once (fresh processes: a fork of this one
  // would share its bus connection); each sends its latencies back.
  const int clients = 8;
  std::vector<int> pipes;
  for (int c = 0; c < clients; ++c) {
    int fd[2];
    if (::pipe(fd) != 0) return 1;
    if (::fork() == 0) {
      ::dup2(fd[1], 1);
      ::close(fd[0]);
      const std::string count = std::to_string(each);
      ::execl(self.c_str(), self.c_str(), "--client", count.c_str(), static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ::close(fd[1]);
    pipes.push_back(fd[0]);
  }
  std::vector<double> all;
  for (int fd : pipes) {
    std::vector<double> us(each);
    std::size_t got = 0;
    while (got < us.size() * sizeof(double)) {
      ssize_t n = ::read(fd, reinterpret_cast<char*>(us.data()) + got, us.size() * sizeof(double) - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    us.resize(got / sizeof(double));
    all.insert(all.end(), us.begin(), us.end());
    ::close(fd);
  }
  while (::wait(nullptr) > 0) {
  }
  report("VorMsgLog, 8 clients", all);
  // The server would write its queued lines at its pace for minutes after
  // the last call: told to stop, it writes them at once and ends, before
  // its ring file goes.
  const pid_t server = vor::bus::Bus::session().processOf(vor::bus::wire::sharedServerName(QStringLiteral("Mossel")));
  if (server > 0 && ::kill(server, SIGTERM) == 0) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (::kill(server, 0) == 0 && Clock::now() < end) ::usleep(20000);
  }
  fs::remove_all(scratch);
  return 0;
}
