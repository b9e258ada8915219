// The console's view fed from its display list: 10,000 queued lines drained
// in one tick with time stamps (the new-data flag set, as a burst from the
// node sets it), against the same lines appended one by one to a bare
// QPlainTextEdit, and put into one in a single insert (what drawing alone
// costs). All are drawn (offscreen) before the time is taken. And a
// connection status query from the Last command button until its listing is
// queued, against a bare exchangeWithNode with the same node.
//   build/bench/drovik_bench
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "executive_services/common/node_query_client.h"
#include "platform/serial/port_table.h"
#include "platform/settings/settings.h"
#include "serial_driver/pinwick/registration.h"
#include "system_emulator/drovik/drovik_dlg.h"
#include "system_emulator/drovik/port_settings.h"
#include "system_emulator/drovik/vor_rich_edit.h"
#include "testing/nemsim/query_service.h"
#include "testing/nemsim/scenario.h"
#include "testing/support/bench_scratch.h"

namespace {

namespace fs = std::filesystem;
constexpr int kLines = 10000;

// A node's status line: 78 characters and CR LF.
std::string lineOf(int n) {
  std::string line = " Port " + std::to_string(50000 + n % 640) + " state 0x" + std::to_string(100000 + n) + " ";
  while (line.size() < 78) line += static_cast<char>('A' + (line.size() + n) % 26);
  return line + "\r\n";
}

// A scratch folder for the hives and the application object (both go when
// the benchmarks are over), and the console's port.
struct World {
  World() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    folder = vor::testsupport::BenchScratch("drovik_bench");
    vor::pinwick::registerServer();
    vor::pinwick::linkVekComm();
    // The console configures its port at start: a device that is not there.
    vor::serial::setDevicePath("COM3", (folder / "no-such-tty").string());
    vor::settings::setString(vor::settings::HKLM, vor::drovik::PortKeyPath("COM3"), vor::drovik::kTimeStamp, "TRUE",
                             vor::settings::CreateKey::Yes);
  }
  fs::path folder;
};

void app() { static World world; }

void BM_DrainStamped(benchmark::State& state) {
  app();
  vor::drovik::CDrovikDlg dlg;
  dlg.OnInitDialog("COM3");
  dlg.show();
  // The bench runs the drain itself, as the tick would.
  dlg.schedule().stop();
  dlg.DrainDisplayList();
  if (!dlg.timeStamping()) {
    state.SkipWithError("time stamping is off");
    return;
  }
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; ++i) lines.push_back(lineOf(i));
  for (auto _ : state) {
    state.PauseTiming();
    dlg.view()->clear();
    for (const auto& line : lines) dlg.QueueSerialText(line);
    dlg.setNewData();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    dlg.DrainDisplayList();
    QCoreApplication::processEvents();
  }
  if (dlg.view()->document()->blockCount() < kLines) state.SkipWithError("lines missing from the view");
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_DrainStamped)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlainTextEditAppend(benchmark::State& state) {
  app();
  QPlainTextEdit edit;
  edit.resize(800, 500);
  edit.show();
  std::vector<QString> lines;
  for (int i = 0; i < kLines; ++i) {
    const std::string line = lineOf(i);
    lines.push_back(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size() - 2)));
  }
  for (auto _ : state) {
    state.PauseTiming();
    edit.clear();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    for (const auto& line : lines) edit.appendPlainText(line);
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PlainTextEditAppend)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlainTextEditOneInsert(benchmark::State& state) {
  app();
  QPlainTextEdit edit;
  edit.resize(800, 500);
  edit.show();
  QString text;
  for (int i = 0; i < kLines; ++i) {
    const std::string line = lineOf(i);
    text += QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size() - 2)) + u'\n';
  }
  for (auto _ : state) {
    state.PauseTiming();
    edit.clear();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    QTextCursor end(edit.document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    edit.setTextCursor(end);
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PlainTextEditOneInsert)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A node with a few connected ports, listening on a loopback address of its
// own; null when it cannot listen.
vor::nemsim::QueryService* statusNode() {
  static vor::nemsim::QueryService service(vor::nemsim::uniqueLoopbackAddress());
  static const bool started = [] {
    const auto parsed = vor::nemsim::parseScenario(
        "node NEM01 10.0.0.1\nport 50020 10.0.0.5 DESK-ONE\nport 50030 10.0.0.6 DESK-TWO\nlyr2 50441 10.0.0.7 L2\n");
    service.setStatusBody(parsed.scenario.statusBody());
    return service.start();
  }();
  return started ? &service : nullptr;
}

void BM_StatusQueryFromButton(benchmark::State& state) {
  app();
  vor::nemsim::QueryService* service = statusNode();
  if (!service) return state.SkipWithError("the node could not listen");
  vor::drovik::CDrovikDlg dlg;
  dlg.OnInitDialog("NEW SESSION");
  dlg.request().address = service->address();
  dlg.request().command = 1;
  dlg.request().statusListing = true;
  auto* last = dlg.findChild<QPushButton*>(QStringLiteral("ctl1032"));
  for (auto _ : state) {
    last->click();
    while (dlg.queryRunning()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    state.PauseTiming();
    QCoreApplication::processEvents();
    dlg.displayList().clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StatusQueryFromButton)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareStatusExchange(benchmark::State& state) {
  vor::nemsim::QueryService* service = statusNode();
  if (!service) return state.SkipWithError("the node could not listen");
  for (auto _ : state) {
    const auto r = vor::nodequery::exchangeWithNode(service->address(), vor::nodequery::makeRequest(1));
    if (!r.ok) return state.SkipWithError(r.detail.c_str());
    benchmark::DoNotOptimize(r.reply.data());
  }
}
BENCHMARK(BM_BareStatusExchange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
