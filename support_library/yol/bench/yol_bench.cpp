// Events per second of YolCEvLog::LogEv against plain syslog(3) of the same
// text to the same socket (/dev/log): an error event at levels 0 and 3, a
// success event that only level 3 lets through, and an informational event
// that level 0 filters out.
//
// LogEvAgainstSyslogInTurn gives the ratio that matters: rounds of the
// same number of error events through each, in turn (testing/support/
// in_turn.h), every round printed with LogEv's share of syslog's rate:
//   build/bench/yol_bench --benchmark_filter=InTurn
//
// syslog(3) always writes to /dev/log, and the machine's socket is never
// the benchmark's to use: it runs in a mount namespace of its own with a
// private /dev holding a socket it drains itself (needs root or unprivileged
// user namespaces). Where no namespace can be had, LogEv writes to a socket
// in the benchmark's own folder and the syslog(3) benchmarks are skipped.
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/settings/settings.h"
#include "platform/sysinfo/event_log.h"
#include "support_library/yol/include/yol.h"
#include "testing/support/bench_folder.h"
#include "testing/support/in_turn.h"

namespace {

constexpr char kDevLog[] = "/dev/log";
const char* kText = "0xE0A10001 (category 0): Cannot open a on b.";

std::atomic<bool> g_stop{false};
std::atomic<long> g_received{0};
std::thread g_drain;
// The socket LogEv and the sink use: /dev/log of the private /dev, or one
// in the benchmark's folder when there is no namespace (then syslog(3)
// cannot be measured without reaching the machine's socket).
std::string g_logPath = kDevLog;
bool g_syslogMeasured = true;

void writeFileOrDie(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// A mount namespace of this process's own whose /dev is an empty tmpfs, so
// that /dev/log there is the benchmark's; the machine's /dev is never
// changed, whether it has a /dev/log or not.
bool privateDevLog() {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    writeFileOrDie("/proc/self/setgroups", "deny");
    writeFileOrDie("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    writeFileOrDie("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount("tmpfs", "/dev", "tmpfs", 0, "mode=755") == 0;
}

void startSink() {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", g_logPath.c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    std::perror(("bind " + g_logPath).c_str());
    std::exit(1);
  }
  timeval tv{0, 100000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  g_drain = std::thread([fd] {
    char buffer[4096];
    while (!g_stop) {
      if (::recv(fd, buffer, sizeof buffer, 0) > 0) ++g_received;
    }
    ::close(fd);
    ::unlink(g_logPath.c_str());
  });
}

void prepareWorld(bool ownDev) {
  const std::string dir = vor::testsupport::BenchFolder("yol-bench");
  if (!ownDev) {
    g_logPath = dir + "/log";
    g_syslogMeasured = false;
    vor::sysinfo::setEventLogSocket(g_logPath);
  }
  ::setenv("VOR_REGISTRY", (dir + "/registry").c_str(), 1);
  using namespace vor::settings;
  setString(HKLM, "SOFTWARE\\Brakmoor\\SourceName\\VORTEST", "SubSystemID", "0A1", CreateKey::Yes);
  const std::string catalogue = dir + "/vortest.cat";
  writeFileOrDie(catalogue, "E0A10001=Cannot open %1 on %2.\n20A10004=Done %1 %2.\n60A10003=Level %1.\n");
  setValue(HKLM, "System\\CurrentControlSet\\Services\\EventLog\\Application\\VORTEST", "EventMessageFile",
           REG_EXPAND_SZ, stringData(catalogue), CreateKey::Yes);
}

YolCEvLog& vortestLog() {
  static YolCEvLog* log = [] {
    auto* l = new YolCEvLog;
    l->RegisterSource(u"VORTEST");
    return l;
  }();
  return *log;
}

bool syslogMeasured(benchmark::State& state) {
  if (g_syslogMeasured) return true;
  state.SkipWithError("syslog(3) writes only to /dev/log: no namespace of the benchmark's own to give it one");
  return false;
}

void BM_Syslog(benchmark::State& state) {
  if (!syslogMeasured(state)) return;
  ::openlog("VORTEST", LOG_PID, LOG_USER);
  for (auto _ : state) ::syslog(LOG_ERR, "%s", kText);
  ::closelog();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Syslog);

void logEvAt(benchmark::State& state, int level, std::uint32_t id) {
  YolCEvLog& log = vortestLog();
  log.SetLevel(level);
  for (auto _ : state) benchmark::DoNotOptimize(log.LogEv(nullptr, id, 2, u"a", u"b"));
  state.SetItemsProcessed(state.iterations());
}

void BM_LogEv_ErrorAtLevel0(benchmark::State& state) { logEvAt(state, 0, 0xE0A10001); }
BENCHMARK(BM_LogEv_ErrorAtLevel0);
void BM_LogEv_ErrorAtLevel3(benchmark::State& state) { logEvAt(state, 3, 0xE0A10001); }
BENCHMARK(BM_LogEv_ErrorAtLevel3);
void BM_LogEv_SuccessAtLevel3(benchmark::State& state) { logEvAt(state, 3, 0x20A10004); }
BENCHMARK(BM_LogEv_SuccessAtLevel3);
void BM_LogEv_FilteredOut(benchmark::State& state) { logEvAt(state, 0, 0x60A10003); }
BENCHMARK(BM_LogEv_FilteredOut);

// Rounds of kTurnEvents error events (level 0) through LogEv and through
// syslog(3), the same text to the same socket, in turn.
constexpr int kTurnEvents = 20000;

void BM_LogEvAgainstSyslogInTurn(benchmark::State& state) {
  if (!syslogMeasured(state)) return;
  YolCEvLog& log = vortestLog();
  log.SetLevel(0);
  ::openlog("VORTEST", LOG_PID, LOG_USER);
  vor::testsupport::InTurn turns("evlog", "LogEv", "syslog");
  for (auto _ : state) {
    turns.round(
        [&] {
          for (int i = 0; i < kTurnEvents; ++i) benchmark::DoNotOptimize(log.LogEv(nullptr, 0xE0A10001, 2, u"a", u"b"));
        },
        [&] {
          for (int i = 0; i < kTurnEvents; ++i) ::syslog(LOG_ERR, "%s", kText);
        });
  }
  ::closelog();
  turns.report(state);
  state.SetItemsProcessed(state.iterations() * kTurnEvents * 2);
}
BENCHMARK(BM_LogEvAgainstSyslogInTurn)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const bool ownDev = privateDevLog();
  if (!ownDev)
    std::fprintf(stderr, "yol_bench: no mount namespace of its own; LogEv writes to a socket of its own, syslog(3) is not measured\n");
  prepareWorld(ownDev);
  startSink();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_stop = true;
  g_drain.join();
  std::printf("entries received: %ld\n", g_received.load());
  return 0;
}
