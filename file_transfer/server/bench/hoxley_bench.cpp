// Receive throughput of the file transfer server: a 100 MB record file
// (type 512, records of 765 bytes) from the simulated node over loopback,
// block by block as the node answers each acknowledgement, written to a
// scratch folder; against a plain TCP copy of the same bytes. Timed from
// the first block to the last, so the designed waits (the second before
// the first packet, the pause between the connect steps, the end of the
// request) are not counted; they also run on a fast clock of their own.
//   dbus-run-session -- build/bench/hoxley_bench
// Figures: bytes_per_second of Receive against PlainTcp, and us_per_block
// (one block's round trip: node block, server writes and acknowledges).
#include <QCoreApplication>


#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "file_transfer/server/common/server_messages.h"
#include "file_transfer/server/hoxley/hoxley_window.h"
#include "platform/settings/settings.h"
#include "platform/windows/windows.h"
#include "testing/nemsim/file_transfer.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/plain_tcp_copy.h"
#include "testing/support/running_clock.h"

namespace {

namespace fs = std::filesystem;
using namespace vor::hoxley;

constexpr std::uint32_t kRecordSize = 765;
constexpr std::uint64_t kRecords = (100u << 20) / kRecordSize;
constexpr std::uint64_t kBytes = kRecords * kRecordSize;
constexpr std::int32_t kTransferEmulator = 11;  // the demo configuration's FILE TRANSFER row

fs::path g_scratch;

void pumpUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_Receive(benchmark::State& state) {
  const std::string address = vor::nemsim::uniqueLoopbackAddress();
  const fs::path install = g_scratch / "install";
  fs::remove_all(install);
  fs::create_directories(install);
  vor::configdb::CreateInstallDatabases(install, std::chrono::system_clock::now());
  vor::configdb::AddDemoConfiguration(install, address, "BENCH");
  vor::settings::Key key;
  vor::settings::Key::create(vor::settings::HKLM, vor::install::kInstallPathKey, vor::settings::KEY_ALL_ACCESS, key);
  key.setString(vor::install::kInstallPathValue, install.string() + "/");
  vor::settings::Key::create(vor::settings::HKLM, vor::install::kDefaultDbKey, vor::settings::KEY_ALL_ACCESS, key);
  key.setString(vor::install::kDefaultDbValue, "TRUE");
  const fs::path in = g_scratch / "in";
  fs::create_directories(in);

  vor::nemsim::FileTransferNode node({{"D00001", {vor::nemsim::ZepFile::generated("BIG", 512, kRecords, kRecordSize)}}});
  vor::nemsim::DevicePorts ports(address, "DEMO-NEM");
  ports.setPacketAnswerer(vor::nemsim::kFileTransferPort, [&](const std::vector<std::uint8_t>& p) { return node.answer(p); });
  std::string error;
  if (!ports.start({vor::nemsim::kFileTransferPort}, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }

  vor::testsupport::RunningClock clock(std::chrono::milliseconds(100), false);
  HoxleyWindow server(vor::kestra::ExecutiveFactory{}, clock.clock());
  server.create("");
  std::chrono::steady_clock::time_point first, last;
  bool named = false, done = false, ended = false;
  vor::windows::Window client("bench client", [&](std::uint32_t msg, std::int64_t, std::int64_t) {
    if (msg == WM_FT_FILE_NAMED) {
      first = std::chrono::steady_clock::now();
      named = true;
    } else if (msg == WM_FT_PHASE_DONE && named && !done) {
      last = std::chrono::steady_clock::now();
      done = true;
    } else if (msg == WM_FT_REQUEST_ENDED) {
      ended = true;
    }
    return true;
  }, vor::windows::WindowOptions{0, true});

  std::uint64_t blocks = 0;
  double seconds = 0;
  for (auto _ : state) {
    named = done = ended = false;
    const int acksBefore = node.acknowledgements();
    ServerRequest& r = server.dlg()->request();
    r.ClientWindow = client.handle();
    r.NoticesEnabled = true;
    r.LoadEmulatorID = kTransferEmulator;
    r.TransferType = kReceive;
    r.ZepVolume = "D00001";
    r.ZepFileName = "BIG";
    r.ZepPassword = "PW";
    r.NTPath = in.string() + "/";
    r.NTFile = "BIG";
    r.OverWriteFlag = true;
    server.postSelf(WM_FT_LOAD_EMULATOR, 0, 0);
    server.postSelf(WM_FT_START_REQUEST, 0, 0);
    pumpUntil([&] { return ended; });
    if (!done || fs::file_size(in / "BIG.BIN") != 28 + kRecords * (kRecordSize + 2)) {
      state.SkipWithError(("the receive did not complete: " + server.dlg()->request().ServerStatusText).c_str());
      return;
    }
    blocks += static_cast<std::uint64_t>(node.acknowledgements() - acksBefore);
    const double s = std::chrono::duration<double>(last - first).count();
    seconds += s;
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  state.counters["blocks"] = static_cast<double>(blocks) / static_cast<double>(state.iterations());
  state.counters["us_per_block"] = blocks ? seconds * 1e6 / static_cast<double>(blocks) : 0.0;
}
BENCHMARK(BM_Receive)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_PlainTcp(benchmark::State& state) {
  vor::testsupport::PlainTcpCopy tcp(vor::nemsim::uniqueLoopbackAddress(), vor::nemsim::kFileTransferPort);
  if (!tcp.ok()) {
    state.SkipWithError("cannot listen");
    return;
  }
  std::vector<std::uint8_t> bytes(kBytes);
  for (std::uint64_t r = 0; r < kRecords; ++r)
    for (std::uint32_t i = 0; i < kRecordSize; ++i) bytes[r * kRecordSize + i] = vor::nemsim::ZepFile::fillByte(r, i);
  for (auto _ : state) tcp.copy(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_PlainTcp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // A machine hive and folders of the benchmark's own.
  char pattern[] = "/tmp/hoxleybench.XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  g_scratch = pattern;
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
