// Latency from a write of a watched value to the subscriber's callback: a
// local value (told through the change notices) and a remote one naming this
// computer (polled every 1000 ms on the system clock, writes at random
// moments between polls), with a YolCRegistry change notice and a plain
// inotify watch on the hive file as the floor. Each reports the median and
// the 99th percentile of its samples (manual time: only the write-to-notice
// span is timed).
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings/settings.h"
#include "platform/sysinfo/sysinfo.h"
#include "support_library/yol/include/yol.h"
#include "support_library/yol/text.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kValues = "SOFTWARE\\Brakmoor\\Ulv MemoryMonitor\\Values\\";

std::mutex g_mutex;
std::condition_variable g_cv;
std::uint32_t g_told = 0xFFFFFFFF;
Clock::time_point g_toldAt;

void told(std::uint32_t& value) {
  const auto at = Clock::now();
  {
    std::lock_guard lk(g_mutex);
    g_told = value;
    g_toldAt = at;
  }
  g_cv.notify_all();
}

// When `value` was told (waits for it).
Clock::time_point waitTold(std::uint32_t value) {
  std::unique_lock lk(g_mutex);
  g_cv.wait(lk, [&] { return g_told == value; });
  return g_toldAt;
}

void report(benchmark::State& state, std::vector<double> micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) {
    const auto i = static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1) + 0.5);
    return micros[std::min(i, micros.size() - 1)];
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
}

void setValue(const std::string& name, std::uint32_t v) {
  vor::settings::setDword(vor::settings::HKLM, kValues + name, "Value", v, vor::settings::CreateKey::Yes);
}

// A watched value, local or polled, with a random pause before each write
// (so that writes fall anywhere between two polls).
void watchedValue(benchmark::State& state, const std::string& name, const std::u16string& machine, int maxPauseMs) {
  setValue(name, 0);
  YolCDataVal val;
  val.Init(vor::yol::fromUtf8(name), machine);
  val.SubscribeVal(told, nullptr);
  waitTold(0);
  std::mt19937 rng(28);
  std::vector<double> micros;
  std::uint32_t n = 1;
  for (auto _ : state) {
    if (maxPauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rng() % maxPauseMs));
    const auto t0 = Clock::now();
    setValue(name, n);
    const std::chrono::duration<double> took = waitTold(n) - t0;
    state.SetIterationTime(took.count());
    micros.push_back(took.count() * 1e6);
    ++n;
  }
  val.Close();
  report(state, std::move(micros));
}

void BM_Latency_LocalValue(benchmark::State& state) { watchedValue(state, "BenchLocal", u"", 0); }
BENCHMARK(BM_Latency_LocalValue)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_Latency_PolledValue(benchmark::State& state) {
  watchedValue(state, "BenchPolled", vor::yol::fromUtf8(vor::sysinfo::computerName()), 1000);
}
BENCHMARK(BM_Latency_PolledValue)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_Latency_RegistryNotice(benchmark::State& state) {
  setValue("BenchNotice", 0);
  YolCRegistry reg;
  reg.Init(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Brakmoor\\Ulv MemoryMonitor\\Values\\BenchNotice", 0);
  YOL_HANDLE event = nullptr;
  reg.Subscribe(&event);
  std::vector<double> micros;
  std::uint32_t n = 1;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    setValue("BenchNotice", n++);
    YolWaitForEvent(event, YOL_INFINITE);
    const std::chrono::duration<double> took = Clock::now() - t0;
    state.SetIterationTime(took.count());
    micros.push_back(took.count() * 1e6);
    reg.Resubscribe();
  }
  reg.Close();
  report(state, std::move(micros));
}
BENCHMARK(BM_Latency_RegistryNotice)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

// The floor: the write, and an inotify watch of the hive file seeing it.
void BM_Latency_InotifyFloor(benchmark::State& state) {
  setValue("BenchFloor", 0);
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(fd, vor::settings::hivePath(vor::settings::HKLM).c_str(), IN_MODIFY | IN_CLOSE_WRITE);
  char buffer[4096];
  std::vector<double> micros;
  std::uint32_t n = 1;
  for (auto _ : state) {
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    const auto t0 = Clock::now();
    setValue("BenchFloor", n++);
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, -1);
    const std::chrono::duration<double> took = Clock::now() - t0;
    state.SetIterationTime(took.count());
    micros.push_back(took.count() * 1e6);
  }
  ::close(fd);
  report(state, std::move(micros));
}
BENCHMARK(BM_Latency_InotifyFloor)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace
