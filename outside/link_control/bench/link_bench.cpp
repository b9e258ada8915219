// Link throughput over loopback: a long stream from the simulated node to a
// link control whose host reads as a typer does (550 bytes per event), or
// in whole frames, against a plain TCP socket pair copying the same bytes.
//   build/bench/link_bench [--benchmark_min_time=2]
// The ratio that matters: bytes_per_second of PlainTcp over Link/550.
#include <QCoreApplication>


#include <benchmark/benchmark.h>

#include <cstdio>
#include <thread>

#include "outside/link_control/link_control.h"
#include "platform/net/net.h"
#include "platform/windows/windows.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/plain_tcp_copy.h"

namespace {

constexpr std::size_t kStream = 16u << 20;
constexpr int kPort = 50020;

std::vector<std::uint8_t> streamBytes() {
  std::vector<std::uint8_t> b(kStream);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131 + (i >> 10));
  return b;
}

void pumpUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_Link(benchmark::State& state) {
  const auto readSize = static_cast<std::int32_t>(state.range(0));
  const auto address = vor::nemsim::uniqueLoopbackAddress();
  vor::nemsim::DevicePorts node(address, "BENCH");
  std::string error;
  if (!node.start({kPort}, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  bool up = false;
  vor::windows::Window host("bench host", [&](std::uint32_t msg, std::int64_t, std::int64_t) {
    if (msg == vor::linkcontrol::WM_LINK_CONNECTED) up = true;
    return true;
  });
  vor::linkcontrol::LinkControl link;
  std::size_t received = 0;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(readSize));
  vor::linkcontrol::LinkControl::Events events;
  events.dataAvailable = [&](std::int32_t) {
    const auto n = link.ReadLinkData(buffer, readSize);
    if (n > 0) received += static_cast<std::size_t>(n);
  };
  link.setEvents(events);
  link.SetLinkWindow(host.handle());
  std::uint32_t ip = 0;
  vor::net::parseIPv4(address, ip);
  link.ConnectLinkText(static_cast<std::int32_t>(ip), kPort, 0, 1, 1, 0x0100, 1, 0, "BENCH");
  pumpUntil([&] { return up; });

  const auto bytes = streamBytes();
  for (auto _ : state) {
    received = 0;
    node.send(kPort, bytes);
    pumpUntil([&] { return received >= bytes.size(); });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Link)->Arg(550)->Arg(12276)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainTcp(benchmark::State& state) {
  vor::testsupport::PlainTcpCopy tcp(vor::nemsim::uniqueLoopbackAddress(), kPort);
  if (!tcp.ok()) {
    state.SkipWithError("cannot listen");
    return;
  }
  const auto bytes = streamBytes();
  for (auto _ : state) tcp.copy(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_PlainTcp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
