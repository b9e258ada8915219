// XMODEM receive on a pty pair made by socat, lrzsz's sx sending: the
// driver's receive against lrzsz's own rx receiving the same file from the
// same sender. Ptys do not pace, so the time is what the two ends cost per
// block (and the pty round trip), not a line speed. Each run times from the
// start of the sender until the receiver has the whole file: the driver's
// WM_XMODEM_DONE, rx's exit. (sx may wait on after that: with rx on a pty
// it often misses rx's last ACK and times out on it.)
//   pinwick_bench [--short_round]
//   (--short_round, the tests' run: a 64 KiB file, received once each)
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <signal.h>
#include <unistd.h>

#include "platform/serial/port_table.h"
#include "serial_driver/pinwick/vek_comm.h"
#include "serial_driver/pinwick/xmodem.h"
#include "serial_driver/tests/driver_test_support.h"
#include "testing/support/bench_folder.h"

namespace ts = vor::serialdriver::testsupport;
using vor::pinwick::VekComm;

namespace {

std::size_t g_fileSize = 1 << 20;

// A scratch folder (with the hive) and application object of the
// benchmark's own, so that it never touches the machine's hive; the folder
// goes when the benchmark ends.
bool prepare() {
  static const bool ready = [] {
    ::setenv("VOR_TEST_SCRATCH", vor::testsupport::BenchFolder("pinwick-bench").c_str(), 1);
    ::setenv("VOR_REGISTRY", (ts::scratch() + "/registry").c_str(), 1);
    static int argc = 1;
    static char name[] = "xmodem_bench";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    ts::writeFile(ts::scratch() + "/send.bin", ts::randomBytes(g_fileSize, 1));
    return true;
  }();
  return ready && ts::havePrograms({"socat", "sx", "rx"});
}

void BM_PinwickReceive(benchmark::State& state) {
  if (!prepare()) return state.SkipWithError("socat, sx or rx is missing");
  ts::PtyPair line;
  if (!line.start("pinwick")) return state.SkipWithError("socat made no pty pair");
  vor::serial::setDevicePath("COM3", line.a());
  ts::MessageWindow window;
  VekComm driver;
  driver.CommPort("COM3");
  driver.SetDataAvailableCallBack(nullptr, window.handle());
  if (driver.OpenKSRConnection() != 0) return state.SkipWithError("the driver cannot open the pty");
  const std::string target = ts::scratch() + "/pinwick.out";
  driver.XMODEMTargetFile(target);
  std::size_t runs = 0;
  for (auto _ : state) {
    const std::size_t before = window.messages(vor::pinwick::WM_XMODEM_DONE).size();
    const auto start = std::chrono::steady_clock::now();
    driver.XMODEMTransfer(true);
    // The node shows its start text before it sends; the driver answers it
    // with its NAK at once.
    if (const int fd = ts::openPty(line.b()); fd >= 0) {
      const std::string startText(vor::pinwick::kXmodemStartTextSize, 'S');
      [[maybe_unused]] const auto n = ::write(fd, startText.data(), startText.size());
      ::close(fd);
    }
    ts::Process sx;
    sx.startOnPty({"sx", "-X", "send.bin"}, line.b(), ts::scratch());
    const bool done = ts::pumpUntil([&] {
      return window.messages(vor::pinwick::WM_XMODEM_DONE).size() > before || window.has(vor::pinwick::WM_SERIAL_READ_ERROR);
    });
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    sx.wait();
    if (!done || window.has(vor::pinwick::WM_SERIAL_READ_ERROR)) return state.SkipWithError("the receive failed");
    ++runs;
  }
  if (ts::readFile(target).size() != (g_fileSize + 127) / 128 * 128) state.SkipWithError("the file came short");
  state.SetBytesProcessed(static_cast<std::int64_t>(runs * g_fileSize));
  state.counters["blocks/s"] =
      benchmark::Counter(static_cast<double>(runs * g_fileSize / 128), benchmark::Counter::kIsRate);
}

void BM_LrzszRxReceive(benchmark::State& state) {
  if (!prepare()) return state.SkipWithError("socat, sx or rx is missing");
  std::size_t runs = 0;
  for (auto _ : state) {
    // A line of its own per run: sx, ended after rx is done, may still put
    // bytes on its line.
    const ts::LrzszReceive r = ts::lrzszReceive("send.bin", g_fileSize, "lrzsz" + std::to_string(runs));
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    state.SetIterationTime(r.seconds);
    ++runs;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(runs * g_fileSize));
  state.counters["blocks/s"] =
      benchmark::Counter(static_cast<double>(runs * g_fileSize / 128), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--short_round") continue;
    g_fileSize = 64 << 10;
    iterations = 1;
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    break;
  }
  benchmark::RegisterBenchmark("BM_PinwickReceive", BM_PinwickReceive)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(iterations);
  benchmark::RegisterBenchmark("BM_LrzszRxReceive", BM_LrzszRxReceive)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(iterations);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vor::testsupport::RunBenchEnd();
  return 0;
}
