// One ping round trip on loopback: YolCPing::Ping("127.0.0.1", 1) against
// the system's `ping -c 1` (iputils-ping) to the same address, started and
// waited for as a user would. Both send one echo request and wait for its
// reply.
#include <fcntl.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support_library/yol/include/yol_ping.h"

extern char** environ;

namespace {

void BM_YolPingLoopback(benchmark::State& state) {
  YolCPing ping;
  for (auto _ : state) {
    if (ping.Ping(u"127.0.0.1", 1) != YOL_TRUE) {
      state.SkipWithError("no answer from 127.0.0.1 (ICMP sockets not allowed?)");
      return;
    }
  }
}
BENCHMARK(BM_YolPingLoopback)->Unit(benchmark::kMicrosecond);

void BM_PingCommandLoopback(benchmark::State& state) {
  std::vector<std::string> args = {"ping", "-n", "-q", "-c", "1", "-W", "1", "127.0.0.1"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its report goes to a scratch file (the benchmark may run with a /dev
  // of its own that has no null device).
  char sink[] = "/tmp/vor-ping-bench-XXXXXX";
  const int sinkFd = ::mkstemp(sink);
  if (sinkFd < 0) {
    state.SkipWithError("no scratch file for ping's report");
    return;
  }
  ::unlink(sink);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sinkFd, 1);
  posix_spawn_file_actions_adddup2(&actions, sinkFd, 2);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawnp(&pid, "ping", &actions, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("ping -c 1 127.0.0.1 failed (is iputils-ping installed?)");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(sinkFd);
}
BENCHMARK(BM_PingCommandLoopback)->Unit(benchmark::kMicrosecond);

}  // namespace
