// Lines a second from the simulated node through the server stand-in and
// GetLPDisplayString into the line printer window's list, against the same
// lines read from a plain TCP socket straight into a bare QListWidget, in
// the same run. Run it on a bus of its own:
//   dbus-run-session -- build/bench/quorrel_bench
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QTreeView>

#include <cstdlib>
#include <filesystem>

#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "line_printer/common/client_core.h"
#include "line_printer/quorrel/lp_form.h"
#include "outside/brellan/brellan_app.h"
#include "platform/settings/settings.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/bench_scratch.h"
#include "testing/support/plain_tcp_copy.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
constexpr int kLines = 2000;
constexpr int kPort = 50000;

Bytes printout() {
  std::string s;
  for (int i = 1; i <= kLines; ++i) s += "LINE " + std::to_string(i) + " OF THE BENCHMARK PRINTOUT\r\n";
  return Bytes(s.begin(), s.end());
}

std::string install;

void setUpInstall(const std::string& address) {
  install = vor::testsupport::BenchScratch("quorrel_bench") + "/install/";
  fs::create_directories(install + "Bin");
  fs::create_directories(install + "EchoPrint");
  vor::settings::Key k;
  vor::settings::Key::create(vor::settings::HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH", vor::settings::KEY_ALL_ACCESS, k);
  k.setString("PATH", install);
  vor::settings::Key d;
  vor::settings::Key::create(vor::settings::HKLM, std::string(vor::install::kDefaultDbKey), vor::settings::KEY_ALL_ACCESS, d);
  d.setString(std::string(vor::install::kDefaultDbValue), "TRUE");
  vor::configdb::CreateInstallDatabases(install, std::chrono::system_clock::now());
  vor::configdb::AddDemoConfiguration(install, address, "WS01");
}

// The server's object called as the window calls it, without the bus hop
// of a process of its own.
struct InProcessServer : vor::lineprinter::LpServer {
  vor::brellan::BrellanApplication& app;
  explicit InProcessServer(vor::brellan::BrellanApplication& a) : app(a) {}
  std::string GetLPDisplayString(std::int32_t& count) override {
    std::vector<vor::bus::Value> args{count};
    vor::bus::CallArgs a(args);
    std::string line = app.invoke("GetLPDisplayString", a).toString();
    count = args[0].toLong();
    return line;
  }
  void Getmessages() override {}
};

void BM_NodeThroughBrellanIntoTheList(benchmark::State& state) {
  static vor::nemsim::DevicePorts* node = nullptr;
  if (!node) {
    node = new vor::nemsim::DevicePorts(vor::nemsim::uniqueLoopbackAddress(), "NEM01");
    setUpInstall(node->address());
    node->start({kPort});
  }
  vor::windows::Window client("bench", [](std::uint32_t, std::int64_t, std::int64_t) { return true; });
  vor::brellan::BrellanApplication app;
  {
    std::vector<vor::bus::Value> args{std::string("bench"), static_cast<std::int32_t>(client.handle()), std::int32_t{9},
                                      std::int32_t{0}, std::int32_t{0}};
    vor::bus::CallArgs a(args);
    app.invoke("StartBrellan", a);
  }
  while (!app.linkUp() || !node->linked(kPort)) QCoreApplication::processEvents();
  vor::quorrel::LPForm form;  // only its list: the routines need no server of its own
  InProcessServer server(app);
  vor::lineprinter::ClientHooks hooks;
  hooks.pumpMessages = [] { QCoreApplication::processEvents(); };
  hooks.server = [&]() -> vor::lineprinter::LpServer* { return &server; };
  vor::lineprinter::ClientCore core(form, hooks);
  const Bytes data = printout();
  for (auto _ : state) {
    const int before = form.rowCount();
    node->send(kPort, data);
    while (form.rowCount() - before < kLines) core.FetchDisplayLines(0);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_NodeThroughBrellanIntoTheList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSocketIntoABareList(benchmark::State& state) {
  vor::testsupport::PlainTcpCopy tcp(vor::nemsim::uniqueLoopbackAddress(), 50001);
  QListWidget list;
  list.setUniformItemSizes(true);  // as the window's list has uniform rows
  const Bytes data = printout();
  for (auto _ : state) {
    std::string received;
    tcp.copy(data);  // the bytes over the socket
    received.assign(data.begin(), data.end());
    std::size_t at = 0;
    for (std::size_t nl; (nl = received.find('\n', at)) != std::string::npos; at = nl + 1) {
      list.addItem(QString::fromLatin1(received.data() + at, static_cast<int>(nl - at - 1)));
      list.scrollToBottom();
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PlainSocketIntoABareList)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The node and the server's threads are left as they are.
  std::_Exit(0);
}
