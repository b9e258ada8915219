// The typer's echo file writer under a steady stream: a producer lists
// 10,000 lines a second for 60 s (as the window's thread does) while the
// writer thread makes a pass every 500 ms; in the same run the same lines
// are fed to `tee -a` through a pipe. Figures: lines on disk for each, the
// longest time the producer waited for the list lock, and the ratio of the
// writer's lines on disk to tee's. EchoPass: the time of one pass that
// writes one line (the open, the look at which file it is, the write and
// the close), the writer's cost per pass at a low line rate.
//   build/bench/brimso_bench --benchmark_filter=Echo
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/echo/echo_file.h"
#include "testing/support/bench_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::size_t countLines(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// `tee -a file` with its standard input on a pipe we write; output discarded.
struct Tee {
  int fd = -1;
  pid_t pid = -1;
  explicit Tee(const fs::path& file) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(p[0], 0);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execlp("tee", "tee", "-a", file.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(p[0]);
    fd = p[1];
  }
  void write(const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  void finish() {
    if (fd >= 0) ::close(fd);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
  }
};

void EchoWriter(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  constexpr int kRate = 10000;
  const fs::path folder = vor::testsupport::BenchFolder("echo_bench");
  const fs::path echoFile = folder / "echo.txt";
  const fs::path teeFile = folder / "tee.txt";
  for (auto _ : state) {
    vor::echo::EchoFileWriter writer;
    std::atomic<bool> run{true};
    std::mutex sleepLock;
    std::condition_variable sleepWake;
    std::thread thread([&] {
      while (run) {
        writer.pass(echoFile, "", "echo.txt", [](const std::string&) {});
        std::unique_lock lock(sleepLock);
        sleepWake.wait_for(lock, std::chrono::milliseconds(500), [&] { return !run.load(); });
      }
    });
    Tee tee(teeFile);
    const auto start = Clock::now();
    const long total = static_cast<long>(seconds) * kRate;
    for (long i = 0; i < total; ++i) {
      // Paced: line i is due at i / rate seconds.
      std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / kRate));
      std::string line = fmt::format("{:08} THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 ABCDEFGHIJ\r\n", i);
      tee.write(line);
      writer.append(std::move(line));
    }
    {
      std::lock_guard lock(sleepLock);
      run = false;
    }
    sleepWake.notify_all();
    thread.join();
    writer.pass(echoFile, "", "echo.txt", [](const std::string&) {});  // the close's flush
    tee.finish();
    const double echoLines = static_cast<double>(countLines(echoFile));
    const double teeLines = static_cast<double>(countLines(teeFile));
    state.counters["lines_sent"] = static_cast<double>(total);
    state.counters["echo_lines_on_disk"] = echoLines;
    state.counters["tee_lines_on_disk"] = teeLines;
    state.counters["echo_to_tee"] = teeLines > 0 ? echoLines / teeLines : 0;
    state.counters["longest_wait_us"] =
        std::chrono::duration<double, std::micro>(writer.longestWait()).count();
  }
}
BENCHMARK(EchoWriter)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void EchoPass(benchmark::State& state) {
  const fs::path folder = vor::testsupport::BenchFolder("echo_pass_bench");
  const fs::path echoFile = folder / "echo.txt";
  vor::echo::EchoFileWriter writer;
  const std::string line = "00000000 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 ABCDEFGHIJ\r\n";
  for (auto _ : state) {
    writer.append(line);
    writer.pass(echoFile, "", "echo.txt", [](const std::string&) {});
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EchoPass)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
