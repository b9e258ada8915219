// Link throughput over loopback: a long stream from the simulated node to a
// link control whose host reads as a typer does (550 bytes per event), or
// in whole frames, against a plain TCP socket pair copying the same bytes.
//   build/bench/link_bench [--benchmark_min_time=2]
// The ratio that matters: bytes_per_second of Link/550 (and of whole
// frames, Link/12276) over PlainTcp; LinkAgainstPlainTcpInTurn gives it
// directly, measured in turns and printed round by round:
//   build/bench/link_bench --benchmark_filter=InTurn --benchmark_min_time=6
// PlainAgainstPlainInTurn runs the plain pair against itself the same way:
// the share of its rounds below a goal is what the machine alone costs.
#include <QCoreApplication>


#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <string_view>
#include <thread>

#include "outside/link_control/link_control.h"
#include "platform/net/net.h"
#include "platform/windows/windows.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/in_turn.h"
#include "testing/support/plain_tcp_copy.h"

namespace {

// A round's stream: long enough (128 MiB, some 50 ms of loopback here) that
// one scheduling hiccup does not decide the round; --short_round (the
// tests' run) sends 16 MiB.
std::size_t g_stream = 128u << 20;
constexpr int kPort = 50020;
constexpr std::size_t kPiece = 64 * 1024;

std::vector<std::uint8_t> streamBytes() {
  std::vector<std::uint8_t> b(g_stream);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131 + (i >> 10));
  return b;
}

// The host's event loop as an application runs it: asleep until an event
// comes, as the plain pair's reader sleeps in recv(). Every step towards
// `done` is an event.
void pumpUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The node and a link control reading from it as a host does, up.
class LinkRig {
 public:
  explicit LinkRig(std::int32_t readSize)
      : address_(vor::nemsim::uniqueLoopbackAddress()),
        node_(address_, "BENCH"),
        readSize_(readSize),
        buffer_(static_cast<std::size_t>(readSize)),
        host_("bench host", [this](std::uint32_t msg, std::int64_t, std::int64_t) {
          if (msg == vor::linkcontrol::WM_LINK_CONNECTED) up_ = true;
          return true;
        }) {}

  bool start(std::string& error) {
    if (!node_.start({kPort}, &error)) return false;
    vor::linkcontrol::LinkControl::Events events;
    events.dataAvailable = [this](std::int32_t) {
      const auto n = link_.ReadLinkData(buffer_, readSize_);
      if (n > 0) received_ += static_cast<std::size_t>(n);
    };
    link_.setEvents(events);
    link_.SetLinkWindow(host_.handle());
    std::uint32_t ip = 0;
    vor::net::parseIPv4(address_, ip);
    link_.ConnectLinkText(static_cast<std::int32_t>(ip), kPort, 0, 1, 1, 0x0100, 1, 0, "BENCH");
    pumpUntil([&] { return up_; });
    return true;
  }

  // Sends the stream from the node and waits until the host has read it
  // all. The node is given the bytes from a thread of its own, in 64 KiB
  // pieces written to the socket as the plain pair's writer writes them:
  // its framing is no work of the host's thread, and the stream does not
  // pile up in the node's memory ahead of the socket.
  void pass(const std::vector<std::uint8_t>& bytes) {
    received_ = 0;
    std::thread feed([&] {
      const std::span<const std::uint8_t> all(bytes);
      for (std::size_t at = 0; at < all.size(); at += kPiece)
        node_.sendPaced(kPort, all.subspan(at, std::min(kPiece, all.size() - at)));
    });
    pumpUntil([&] { return received_ >= bytes.size(); });
    feed.join();
  }

 private:
  std::string address_;
  vor::nemsim::DevicePorts node_;
  std::int32_t readSize_;
  std::vector<std::uint8_t> buffer_;
  std::size_t received_ = 0;
  bool up_ = false;
  vor::windows::Window host_;
  vor::linkcontrol::LinkControl link_;
};

void BM_Link(benchmark::State& state) {
  LinkRig link(static_cast<std::int32_t>(state.range(0)));
  std::string error;
  if (!link.start(error)) return state.SkipWithError(error.c_str());
  const auto bytes = streamBytes();
  for (auto _ : state) link.pass(bytes);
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

// The link and the plain pair in turn, each pass timed alone and the side
// that goes first alternating round by round, so that a busy machine weighs
// on both alike; every round is printed, the counters are the medians and
// ranges of the link's share of the plain pair's rate.
void BM_LinkAgainstPlainTcpInTurn(benchmark::State& state) {
  LinkRig link(static_cast<std::int32_t>(state.range(0)));
  vor::testsupport::PlainTcpCopy plain(vor::nemsim::uniqueLoopbackAddress(), kPort);
  std::string error;
  if (!link.start(error)) return state.SkipWithError(error.c_str());
  if (!plain.ok()) return state.SkipWithError("cannot listen");
  const auto bytes = streamBytes();
  vor::testsupport::InTurn turns("link/" + std::to_string(state.range(0)), "link", "plain");
  for (auto _ : state) turns.round([&] { link.pass(bytes); }, [&] { plain.copy(bytes); });
  turns.report(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size() * 2));
}
BENCHMARK(BM_LinkAgainstPlainTcpInTurn)->Arg(550)->Arg(12276)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain pair against a second plain pair, in turn as above: how far
// single rounds swing on this machine when both sides do the same work.
void BM_PlainAgainstPlainInTurn(benchmark::State& state) {
  vor::testsupport::PlainTcpCopy a(vor::nemsim::uniqueLoopbackAddress(), kPort);
  vor::testsupport::PlainTcpCopy b(vor::nemsim::uniqueLoopbackAddress(), kPort + 1);
  if (!a.ok() || !b.ok()) return state.SkipWithError("cannot listen");
  const auto bytes = streamBytes();
  vor::testsupport::InTurn turns("plain/plain", "first", "second");
  for (auto _ : state) turns.round([&] { a.copy(bytes); }, [&] { b.copy(bytes); });
  turns.report(state);
}
BENCHMARK(BM_PlainAgainstPlainInTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--short_round") continue;
    g_stream = 16u << 20;
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    break;
  }
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
