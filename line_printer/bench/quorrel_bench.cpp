// Lines a second from the simulated node through the server stand-in and
// GetLPDisplayString into the line printer window's list, against the same
// lines read from a plain TCP socket straight into a bare QListWidget, in
// the same run. And 10,000 echo print lines from the server into PDF files
// as echo print jobs, against the same lines as one print::TextDocument
// handed to print::printText. Run it on a bus of its own:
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
#include "line_printer/common/echo_print.h"
#include "platform/print/print.h"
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

// The run's scratch folder (hives, install, PDF files) and the application
// object, made once, both gone when the run ends.
const std::string& scratch() {
  static const std::string root = vor::testsupport::BenchScratch("quorrel_bench");
  return root;
}

void setUpInstall(const std::string& address) {
  install = scratch() + "/install/";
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

// One simulated node for the whole run, stopped when the run ends, before
// the application and the scratch folder go.
vor::nemsim::DevicePorts& theNode() {
  static vor::nemsim::DevicePorts* node = nullptr;
  if (!node) {
    node = new vor::nemsim::DevicePorts(vor::nemsim::uniqueLoopbackAddress(), "NEM01");
    setUpInstall(node->address());
    node->start({kPort});
    vor::testsupport::AtBenchEnd([] {
      node->stop();
      delete node;
      node = nullptr;
    });
  }
  return *node;
}

// The server started for the client window and linked to the node.
void startLinked(vor::brellan::BrellanApplication& app, const vor::windows::Window& client) {
  std::vector<vor::bus::Value> args{std::string("bench"), static_cast<std::int32_t>(client.handle()), std::int32_t{9},
                                    std::int32_t{0}, std::int32_t{0}};
  vor::bus::CallArgs a(args);
  app.invoke("StartBrellan", a);
  while (!app.linkUp() || !theNode().linked(kPort)) QCoreApplication::processEvents();
}

void BM_NodeThroughBrellanIntoTheList(benchmark::State& state) {
  vor::nemsim::DevicePorts* node = &theNode();
  vor::windows::Window client("bench", [](std::uint32_t, std::int64_t, std::int64_t) { return true; });
  vor::brellan::BrellanApplication app;
  startLinked(app, client);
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
  scratch();  // the application the list needs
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

constexpr int kEchoLines = 10000;

void usePdfPrinter() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string folder = scratch() + "/pdf";
  fs::create_directories(folder);
  vor::settings::Key k;
  vor::settings::Key::create(vor::settings::HKLM, std::string(vor::print::kPrintKey), vor::settings::KEY_ALL_ACCESS, k);
  k.setString(std::string(vor::print::kPdfFolderValue), folder);
}

std::vector<std::string> echoLines() {
  std::vector<std::string> lines;
  for (int i = 1; i <= kEchoLines; ++i) lines.push_back("ECHO LINE " + std::to_string(i) + " OF THE BENCHMARK PRINTOUT");
  return lines;
}

void BM_EchoLinesThroughBrellanToPdf(benchmark::State& state) {
  usePdfPrinter();
  vor::nemsim::DevicePorts& node = theNode();
  vor::windows::Window client("bench", [](std::uint32_t, std::int64_t, std::int64_t) { return true; });
  vor::brellan::BrellanApplication app;
  startLinked(app, client);
  auto call = [&](const char* member, std::vector<vor::bus::Value> args) {
    vor::bus::CallArgs a(args);
    return app.invoke(member, a);
  };
  call("SetEchoToPrinter", {std::int16_t{1}});
  std::string text;
  for (const auto& l : echoLines()) text += l + "\r\n";
  const Bytes data(text.begin(), text.end());
  for (auto _ : state) {
    vor::lineprinter::PrintHooks hooks;
    hooks.echoPrinterChecked = [] { return true; };
    hooks.printBufferSize = [] { return 30; };
    hooks.printerExists = [](const std::string& n) { return vor::print::printerExists(n); };
    hooks.newDoc = vor::quorrel::platformPrintDoc;
    vor::lineprinter::EchoPrinter printer(hooks);
    printer.setPrinterName(std::string(vor::print::kPdfPrinterName));
    printer.setEchoCount(kEchoLines);
    node.send(kPort, data);
    // Fetched as the window fetches them, until all have come.
    while (printer.listSize() < static_cast<std::size_t>(kEchoLines)) {
      std::vector<vor::bus::Value> args{std::int32_t{0}};
      vor::bus::CallArgs a(args);
      std::string line = app.invoke("GetLPEchoPrintData", a).toString();
      if (args[0].toLong() == -1) {
        QCoreApplication::processEvents();
        continue;
      }
      printer.append(std::move(line));
    }
    printer.RunEchoPrintJob();
    printer.RunEchoPrintJob();
    if (printer.listSize() != 0 || printer.jobOpen()) state.SkipWithError("the echo lines were not printed");
    // The display queue is not this benchmark's: empty it.
    for (std::int32_t n = 0; n != -1;) {
      std::vector<vor::bus::Value> args{std::int32_t{0}};
      vor::bus::CallArgs a(args);
      app.invoke("GetLPDisplayString", a);
      n = args[0].toLong();
    }
  }
  state.SetItemsProcessed(state.iterations() * kEchoLines);
}
BENCHMARK(BM_EchoLinesThroughBrellanToPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SameLinesAsOneTextDocument(benchmark::State& state) {
  usePdfPrinter();
  const auto lines = echoLines();
  for (auto _ : state) {
    vor::print::TextDocument doc{"Line Printer", {}};
    for (std::size_t i = 0; i < lines.size(); i += 63)
      doc.pages.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(i),
                             lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), i + 63)));
    const auto done = vor::print::printText(vor::print::kPdfPrinterName, doc);
    if (!done.ok) state.SkipWithError(done.error.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kEchoLines);
}
BENCHMARK(BM_SameLinesAsOneTextDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
