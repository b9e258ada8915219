// Transfer throughput of the file transfer server against a plain TCP copy
// of the same bytes over loopback, with the simulated node:
//   Receive     a 100 MB record file (type 512, records of 765 bytes) from
//               the node, block by block as it answers each acknowledgement
//   Send        the same file back to the node, block by block as it asks
//   MemoryRead  4 Mi words of a memory device into a memory image file
// Each is timed from its first block to its last (a send from the node
// taking its request, one round trip before its first block), so the
// designed waits (the second before the first packet, the pause between
// the connect steps, the end of the request) are not counted; they also
// run on a fast clock of their own.
//   dbus-run-session -- build/bench/hoxley_bench
// Figures: bytes_per_second of Receive and Send against PlainTcp,
// items_per_second (words) of MemoryRead against PlainTcpWords, and
// us_per_block (one block's round trip). The ratios that matter come from
// the *AgainstFloorInTurn benchmarks: each request and the protocol's floor
// (below) in turn, every round printed, the server's share of the floor's
// speed as the counter `share`:
//   dbus-run-session -- build/bench/hoxley_bench --benchmark_filter=Floor
// (--short_round: a sliver of each size, for the tests' run.) The files go
// to a scratch folder in the temporary folder (TMPDIR picks its file
// system); two untimed runs come before the rounds.
#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>
#include <utility>

#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "file_transfer/server/common/server_messages.h"
#include "file_transfer/server/hoxley/hoxley_window.h"
#include "outside/link_control/frames.h"
#include "outside/link_control/node_packets.h"
#include "platform/settings/settings.h"
#include "platform/windows/windows.h"
#include "testing/nemsim/file_transfer.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/in_turn.h"
#include "testing/support/plain_tcp_copy.h"
#include "testing/support/running_clock.h"

namespace {

namespace fs = std::filesystem;
using namespace vor::hoxley;
namespace lp = vor::linkpackets;

constexpr std::uint32_t kRecordSize = 765;
// The sizes of a round: 100 MB and 4 Mi words, or with --short_round (the
// tests' run) a sliver of each.
std::uint64_t g_records = (100u << 20) / kRecordSize;
std::uint64_t g_bytes = g_records * kRecordSize;
std::uint32_t g_words = 4u << 20;
constexpr std::uint32_t kDevice = 3;
constexpr std::int32_t kTransferEmulator = 11;  // the demo configuration's FILE TRANSFER row

fs::path g_scratch;

// The server's event loop as the program runs it: asleep until an event
// comes (a spinning loop would answer the link's events sooner than the
// program can).
void pumpUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// A scratch install, the simulated node, the server in this process and a
// client window that notes when the first and the last block went by.
class Bench {
 public:
  Bench() : address_(vor::nemsim::uniqueLoopbackAddress()), server_(vor::kestra::ExecutiveFactory{}, clock_.clock()) {
    const fs::path install = g_scratch / "install";
    fs::remove_all(install);
    fs::create_directories(install);
    vor::configdb::CreateInstallDatabases(install, std::chrono::system_clock::now());
    vor::configdb::AddDemoConfiguration(install, address_, "BENCH");
    vor::settings::Key key;
    vor::settings::Key::create(vor::settings::HKLM, vor::install::kInstallPathKey, vor::settings::KEY_ALL_ACCESS, key);
    key.setString(vor::install::kInstallPathValue, install.string() + "/");
    vor::settings::Key::create(vor::settings::HKLM, vor::install::kDefaultDbKey, vor::settings::KEY_ALL_ACCESS, key);
    key.setString(vor::install::kDefaultDbValue, "TRUE");
    fs::create_directories(folder());
    server_.create("");
  }

  fs::path folder() const { return g_scratch / "in"; }

  // Serves the node; an error text when it cannot.
  std::string serve(std::unique_ptr<vor::nemsim::FileTransferNode> node) {
    node_ = std::move(node);
    ports_ = std::make_unique<vor::nemsim::DevicePorts>(address_, "DEMO-NEM");
    ports_->setPacketAnswerer(vor::nemsim::kFileTransferPort, [this, n = node_.get()](const std::vector<std::uint8_t>& p) {
      // A send starts when the node takes its request (the first block
      // follows the node's answer at once): no notice of the server marks
      // it as soon as it happens.
      if (p.size() > 1 && p[0] == 'S' && p[1] == '0' && sendAsked_.load() == Clock::time_point{})
        sendAsked_.store(Clock::now());
      return n->answer(p);
    });
    std::string error;
    ports_->start({vor::nemsim::kFileTransferPort}, &error);
    return error;
  }
  vor::nemsim::FileTransferNode& node() { return *node_; }

  // Runs one request; the seconds from its first block to its last.
  double run(const std::function<void(ServerRequest&)>& set) {
    first_ = last_ = {};
    sendAsked_.store({});
    started_ = done_ = ended_ = false;
    ServerRequest& r = server_.dlg()->request();
    r.ClientWindow = client_.handle();
    r.NoticesEnabled = true;
    r.LoadEmulatorID = kTransferEmulator;
    r.NTPath = folder().string() + "/";
    r.OverWriteFlag = true;
    set(r);
    server_.postSelf(WM_FT_LOAD_EMULATOR, 0, 0);
    server_.postSelf(WM_FT_START_REQUEST, 0, 0);
    pumpUntil([&] { return ended_; });
    return done_ ? std::chrono::duration<double>(last_ - first_).count() : -1;
  }
  std::string status() { return server_.dlg()->request().ServerStatusText; }

 private:
  bool onNotice(std::uint32_t msg) {
    // The first block: a file named (receive, memory read), or the node
    // taking a send's request (see serve).
    if (msg == WM_FT_FILE_NAMED && !started_) {
      first_ = Clock::now();
      started_ = true;
    } else if (msg == WM_FT_PHASE_DONE && !done_ && (started_ || sendAsked_.load() != Clock::time_point{})) {
      last_ = Clock::now();
      if (!started_) first_ = sendAsked_.load();
      started_ = done_ = true;
    } else if (msg == WM_FT_REQUEST_ENDED) {
      ended_ = true;
    }
    return true;
  }

  std::string address_;
  vor::testsupport::RunningClock clock_{std::chrono::milliseconds(100), false};
  HoxleyWindow server_;
  std::unique_ptr<vor::nemsim::FileTransferNode> node_;
  std::unique_ptr<vor::nemsim::DevicePorts> ports_;
  using Clock = std::chrono::steady_clock;
  Clock::time_point first_, last_;
  std::atomic<Clock::time_point> sendAsked_{};
  bool started_ = false, done_ = false, ended_ = false;
  vor::windows::Window client_{"bench client",
                               [this](std::uint32_t msg, std::int64_t, std::int64_t) { return onNotice(msg); },
                               vor::windows::WindowOptions{0, true}};
};

// Runs the request once per iteration, timed from its first block to its
// last. `failure` says what went wrong with a run (empty: it completed);
// `blocks` counts the blocks of the run just done.
void timeRuns(benchmark::State& state, Bench& bench, const std::function<void(ServerRequest&)>& request,
              const std::function<std::string()>& failure, const std::function<std::uint64_t()>& blocks) {
  std::uint64_t total = 0;
  double seconds = 0;
  for (auto _ : state) {
    const double s = bench.run(request);
    const std::string why = s < 0 ? "no end" : failure();
    if (!why.empty()) return state.SkipWithError((why + ": " + bench.status()).c_str());
    total += blocks();
    seconds += s;
    state.SetIterationTime(s);
  }
  state.counters["blocks"] = static_cast<double>(total) / static_cast<double>(state.iterations());
  state.counters["us_per_block"] = total ? seconds * 1e6 / static_cast<double>(total) : 0.0;
}

// The blocks the node sent since the last call: one acknowledgement each.
std::function<std::uint64_t()> acknowledged(Bench& bench) {
  return [&bench, before = bench.node().acknowledgements()]() mutable {
    const int now = bench.node().acknowledgements();
    return static_cast<std::uint64_t>(now - std::exchange(before, now));
  };
}

// The three requests and how each tells that its run completed. A receive
// and a memory read write a new file each round, as the first round does:
// the file of the round before is not theirs to delete.
void receiveRequest(ServerRequest& r) {
  fs::remove(g_scratch / "in" / "BIG.BIN");
  r.TransferType = kReceive;
  r.ZepVolume = "D00001";
  r.ZepFileName = "BIG";
  r.ZepPassword = "PW";
  r.NTFile = "BIG";
}
std::function<std::string()> receivedWhole(Bench& bench) {
  return [&bench] {
    return fs::file_size(bench.folder() / "BIG.BIN") == 28 + g_records * (kRecordSize + 2) ? "" : "the file is not whole";
  };
}

void sendRequest(ServerRequest& r) {
  r.TransferType = kSend;
  r.ZepVolume = "D00001";
  r.ZepFileName = "BIG";
  r.ZepPassword = "PW";
  r.NTFile = "BIG.BIN";
}
std::function<std::string()> sentWhole(Bench& bench) {
  return [&bench] {
    const auto volumes = bench.node().volumes();
    return volumes[0].files.size() == 1 && volumes[0].files[0].records.size() == g_records ? "" : "the file is not whole";
  };
}
// The file a receive of the node's big file writes, for a send.
void writeBigFile(Bench& bench) {
  std::ofstream out(bench.folder() / "BIG.BIN", std::ios::binary | std::ios::trunc);
  out << "QX710 binary file type:00512";
  std::vector<char> record(kRecordSize + 2);
  record[0] = static_cast<char>(kRecordSize & 0xFF);
  record[1] = static_cast<char>(kRecordSize >> 8);
  for (std::uint64_t r = 0; r < g_records; ++r) {
    for (std::uint32_t i = 0; i < kRecordSize; ++i) record[2 + i] = static_cast<char>(vor::nemsim::ZepFile::fillByte(r, i));
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
}

void memoryRequest(ServerRequest& r) {
  fs::remove(g_scratch / "in" / "IMAGE.MEM");
  r.TransferType = kMemoryRead;
  r.DeviceNumber = kDevice;
  r.StartAddr = 0;
  r.Wordlength = static_cast<std::int32_t>(g_words);
  r.NTFile = "IMAGE";
}
std::function<std::string()> imageWhole(Bench& bench) {
  return [&bench] { return fs::file_size(bench.folder() / "IMAGE.MEM") == 48 + 3ull * g_words ? "" : "the image is not whole"; };
}

void BM_Receive(benchmark::State& state) {
  Bench bench;
  if (auto error = bench.serve(std::make_unique<vor::nemsim::FileTransferNode>(std::vector<vor::nemsim::ZepVolume>{
          {"D00001", {vor::nemsim::ZepFile::generated("BIG", 512, g_records, kRecordSize)}, {}}}));
      !error.empty())
    return state.SkipWithError(error.c_str());
  timeRuns(state, bench, receiveRequest, receivedWhole(bench), acknowledged(bench));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
}
BENCHMARK(BM_Receive)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Send(benchmark::State& state) {
  Bench bench;
  if (auto error = bench.serve(std::make_unique<vor::nemsim::FileTransferNode>(
          std::vector<vor::nemsim::ZepVolume>{{"D00001", {}, {}}}));
      !error.empty())
    return state.SkipWithError(error.c_str());
  writeBigFile(bench);
  // Seven records of 768 bytes to a block.
  timeRuns(state, bench, sendRequest, sentWhole(bench), [] { return (g_records + 6) / 7; });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
}
BENCHMARK(BM_Send)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_MemoryRead(benchmark::State& state) {
  Bench bench;
  if (auto error = bench.serve(std::make_unique<vor::nemsim::FileTransferNode>(
          std::vector<vor::nemsim::ZepVolume>{}, std::vector<vor::nemsim::MemoryDevice>{{kDevice, g_words, {}, {}}}));
      !error.empty())
    return state.SkipWithError(error.c_str());
  timeRuns(state, bench, memoryRequest, imageWhole(bench), acknowledged(bench));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g_words));
}
BENCHMARK(BM_MemoryRead)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

// ---- The protocol's floor ---------------------------------------------------
//
// The same frames over a plain loopback TCP pair, stop-and-wait, with no
// packet work and no file: one end sends a block's frame and waits for the
// answer's frame, the other reads each frame whole and answers. The blocks
// are those of the server's run (the node's own, made once beforehand, or
// for a send blocks of the same records), so the floor moves what the
// server moves, as often.
class FloorBlocks {
 public:
  // Block i (from 0) of `count`: the first, the last, or one from between.
  const std::vector<std::uint8_t>& block(std::uint64_t i) const {
    return i == 0 ? first_ : i + 1 == count_ ? last_ : middle_;
  }
  std::uint64_t count() const { return count_; }
  // The frame that answers every block but the last, and the last.
  std::vector<std::uint8_t> answer, lastAnswer;

  // The node's blocks for `request`, each acknowledged with `ack`.
  static FloorBlocks fromNode(vor::nemsim::FileTransferNode& node, const lp::ServerPacket& request,
                              const lp::ServerPacket& ack) {
    FloorBlocks b;
    b.answer = b.lastAnswer = frame(lp::encode(ack));
    auto packets = node.answer(lp::encode(request)).packets;
    const auto ackBytes = lp::encode(ack);
    while (!packets.empty()) {
      auto f = frame(packets.front());
      if (b.count_ == 0) b.first_ = f;
      else if (b.count_ == 1) b.middle_ = f;
      b.last_ = std::move(f);
      ++b.count_;
      const bool last = packets.front().size() > 1 && packets.front()[1] == '2';
      if (last) break;
      packets = node.answer(ackBytes).packets;
    }
    if (b.count_ < 3) b.middle_ = b.last_;
    return b;
  }
  // `count` send blocks of `records` each, answered step by step.
  static FloorBlocks sendBlocks(std::uint64_t count, const std::vector<std::vector<std::uint8_t>>& records) {
    FloorBlocks b;
    b.count_ = count;
    lp::SendBlock block{false, 0, "BIG", "PW", "D00001", 1, records};
    b.first_ = b.middle_ = frame(lp::encode(block));
    block.last = true;
    b.last_ = frame(lp::encode(block));
    b.answer = frame(lp::encode(lp::StepPacket{'S', '1'}));
    b.lastAnswer = frame(lp::encode(lp::StepPacket{'S', '5'}));
    return b;
  }

 private:
  static std::vector<std::uint8_t> frame(const std::vector<std::uint8_t>& packet) {
    return vor::linkcontrol::encodeFrame(vor::linkcontrol::FrameType::Data, packet);
  }
  std::vector<std::uint8_t> first_, middle_, last_;
  std::uint64_t count_ = 0;
};

class FloorPair {
 public:
  FloorPair() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(vor::nemsim::kFileTransferPort);
    ::inet_pton(AF_INET, vor::nemsim::uniqueLoopbackAddress().c_str(), &sa.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener_, 1) != 0) return;
    server_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(server_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return;
    node_ = ::accept(listener_, nullptr, nullptr);
    const int one = 1;
    for (int fd : {server_, node_}) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~FloorPair() {
    for (int fd : {node_, server_, listener_})
      if (fd >= 0) ::close(fd);
  }
  FloorPair(const FloorPair&) = delete;
  FloorPair& operator=(const FloorPair&) = delete;
  bool ok() const { return node_ >= 0; }

  // Moves every block stop-and-wait: from the node's thread to this one
  // (receive, memory read) or from this thread to the node's (send); false
  // when the pair broke.
  bool run(const FloorBlocks& blocks, bool nodeSends) {
    bool nodeOk = true;
    std::thread node([&] { nodeOk = exchange(node_, blocks, nodeSends); });
    const bool ok = exchange(server_, blocks, !nodeSends);
    node.join();
    return ok && nodeOk;
  }

 private:
  static bool exchange(int fd, const FloorBlocks& blocks, bool sends) {
    std::vector<std::uint8_t> in(vor::linkcontrol::kFrameHeaderSize + vor::linkcontrol::kMaxDataSize);
    for (std::uint64_t i = 0; i < blocks.count(); ++i) {
      const auto& block = blocks.block(i);
      const auto& answer = i + 1 == blocks.count() ? blocks.lastAnswer : blocks.answer;
      const auto& out = sends ? block : answer;
      const std::size_t want = sends ? answer.size() : block.size();
      if (sends && !put(fd, out)) return false;
      if (::recv(fd, in.data(), want, MSG_WAITALL) != static_cast<ssize_t>(want)) return false;
      if (!sends && !put(fd, out)) return false;
    }
    return true;
  }
  static bool put(int fd, const std::vector<std::uint8_t>& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  int listener_ = -1, server_ = -1, node_ = -1;
};

// The server and the floor in turn, round by round (testing/support/in_turn.h);
// the CPU times cover the server's whole request, its designed waits too.
void inTurn(benchmark::State& state, const char* name, Bench& bench, const std::function<void(ServerRequest&)>& request,
            const std::function<std::string()>& failure, const FloorBlocks& blocks, bool nodeSends) {
  FloorPair floor;
  if (!floor.ok()) return state.SkipWithError("cannot listen");
  vor::testsupport::InTurn turns(name, "server", "floor");
  std::string why;
  // Two runs before the rounds, untimed, so that no round pays for what only
  // the first runs do: the first connection of the process, the simulated
  // node taking storage for a file it then keeps and, for a send, for the
  // first file that replaces one (from then on a send's records go into the
  // storage of the file it replaces).
  for (int warm = 0; warm < 2; ++warm)
    if (bench.run(request) < 0 || !(why = failure()).empty())
      return state.SkipWithError(((why.empty() ? "no end" : why) + ": " + bench.status()).c_str());
  for (auto _ : state) {
    // The server's time runs from its first block to its last, as the
    // floor's does.
    turns.timedRound(
        [&] {
          const double s = bench.run(request);
          if (s < 0) why = "no end";
          else if (why.empty()) why = failure();
          return s * 1e3;
        },
        [&] {
          if (!floor.run(blocks, nodeSends)) why = "the floor's pair broke";
          return -1.0;
        });
    if (!why.empty()) return state.SkipWithError((why + ": " + bench.status()).c_str());
  }
  turns.report(state);
}

void BM_ReceiveAgainstFloorInTurn(benchmark::State& state) {
  Bench bench;
  const std::vector<vor::nemsim::ZepVolume> volumes{
      {"D00001", {vor::nemsim::ZepFile::generated("BIG", 512, g_records, kRecordSize)}, {}}};
  if (auto error = bench.serve(std::make_unique<vor::nemsim::FileTransferNode>(volumes)); !error.empty())
    return state.SkipWithError(error.c_str());
  vor::nemsim::FileTransferNode node(volumes);
  const auto blocks = FloorBlocks::fromNode(node, lp::ReceiveRequest{1, "BIG", "PW", "D00001"}, lp::Acknowledgement{'R'});
  inTurn(state, "receive", bench, receiveRequest, receivedWhole(bench), blocks, true);
}
BENCHMARK(BM_ReceiveAgainstFloorInTurn)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SendAgainstFloorInTurn(benchmark::State& state) {
  Bench bench;
  if (auto error = bench.serve(std::make_unique<vor::nemsim::FileTransferNode>(
          std::vector<vor::nemsim::ZepVolume>{{"D00001", {}, {}}}));
      !error.empty())
    return state.SkipWithError(error.c_str());
  writeBigFile(bench);
  std::vector<std::vector<std::uint8_t>> records;
  for (std::uint64_t r = 0; r < 7; ++r) {
    records.emplace_back(kRecordSize);
    for (std::uint32_t i = 0; i < kRecordSize; ++i) records.back()[i] = vor::nemsim::ZepFile::fillByte(r, i);
  }
  const auto blocks = FloorBlocks::sendBlocks((g_records + 6) / 7, records);
  inTurn(state, "send", bench, sendRequest, sentWhole(bench), blocks, false);
}
BENCHMARK(BM_SendAgainstFloorInTurn)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MemoryReadAgainstFloorInTurn(benchmark::State& state) {
  Bench bench;
  const std::vector<vor::nemsim::MemoryDevice> memory{{kDevice, g_words, {}, {}}};
  if (auto error = bench.serve(std::make_unique<vor::nemsim::FileTransferNode>(std::vector<vor::nemsim::ZepVolume>{}, memory));
      !error.empty())
    return state.SkipWithError(error.c_str());
  vor::nemsim::FileTransferNode node({}, memory);
  const auto blocks =
      FloorBlocks::fromNode(node, lp::MemoryRequest{1, kDevice, 0, g_words}, lp::Acknowledgement{'M'});
  inTurn(state, "memory read", bench, memoryRequest, imageWhole(bench), blocks, true);
}
BENCHMARK(BM_MemoryReadAgainstFloorInTurn)->Iterations(3)->Unit(benchmark::kMillisecond);


void plainCopy(benchmark::State& state, std::size_t size) {
  vor::testsupport::PlainTcpCopy tcp(vor::nemsim::uniqueLoopbackAddress(), vor::nemsim::kFileTransferPort);
  if (!tcp.ok()) return state.SkipWithError("cannot listen");
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = vor::nemsim::ZepFile::fillByte(i / kRecordSize, static_cast<std::uint32_t>(i % kRecordSize));
  for (auto _ : state) tcp.copy(bytes);
}

void BM_PlainTcp(benchmark::State& state) {
  plainCopy(state, g_bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
}
BENCHMARK(BM_PlainTcp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The words of the memory read, three bytes each.
void BM_PlainTcpWords(benchmark::State& state) {
  plainCopy(state, 3ull * g_words);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g_words));
}
BENCHMARK(BM_PlainTcpWords)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // A machine hive and folders of the benchmark's own.
  std::string pattern = (fs::temp_directory_path() / "hoxleybench.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  g_scratch = pattern;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--short_round") continue;
    g_records = 2000;
    g_bytes = g_records * kRecordSize;
    g_words = 60000;
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    break;
  }
  ::setenv("VOR_REGISTRY", (g_scratch / "registry").c_str(), 1);
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_scratch, ec);
  return 0;
}
