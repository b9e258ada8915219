// Typer output drawn on the paper: the simulated node sends lines of printer
// output, the typer window reads them through the link control, filters
// them and draws them into its paper window (offscreen), against the same
// lines appended to a bare QPlainTextEdit that keeps as many lines as the
// paper does. Figures: MB/s of node output, and the process's resident
// memory once 10, 100 and 500 MB have been drawn.
//   build/bench/brimso_bench --benchmark_filter=Paper/500
// (run one size per process for memory figures of its own).
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "executive_services/common/ring_log.h"
#include "platform/settings/settings.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/bench_scratch.h"
#include "typer/common/typer_dialog.h"
#include "typer/common/vor_rich_edit.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPort = 50020;
constexpr std::size_t kChunk = 1024 * 1024;
// Chunks the node may hold ahead of the paper.
constexpr int kInFlight = 4;
// A typical typer line: 78 characters and CR LF.
constexpr std::size_t kLineLength = 80;

std::string lineOf(std::uint64_t n) {
  std::string line = "L" + std::to_string(1000000000ULL + n).substr(1) + " ";
  while (line.size() < kLineLength - 2) line += static_cast<char>('A' + (line.size() + n) % 26);
  return line + "\r\n";
}

// Whole lines, about kChunk bytes, numbered on from `next`.
std::string chunkOf(std::uint64_t& next) {
  std::string chunk;
  chunk.reserve(kChunk + kLineLength);
  while (chunk.size() < kChunk) chunk += lineOf(next++);
  return chunk;
}

long residentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void setRegistry(const std::string& key, const std::string& value, const std::string& text) {
  vor::settings::Key k;
  vor::settings::Key::create(vor::settings::HKLM, key, vor::settings::KEY_ALL_ACCESS, k);
  k.setString(value, text);
}

// A scratch install with the demo configuration on the node's address, and
// the application object (both go when the benchmarks are over).
struct World {
  World() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    folder = vor::testsupport::BenchScratch("brimso_bench");
    fs::create_directories(folder / "install" / "Bin");
    const std::string install = (folder / "install").string() + "/";
    vor::ringlog::create(vor::ringlog::ringFilePath(install));
    setRegistry("SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH", "PATH", install);
    setRegistry(std::string(vor::install::kDefaultDbKey), std::string(vor::install::kDefaultDbValue), "TRUE");
    vor::configdb::CreateInstallDatabases(install, std::chrono::system_clock::now());
    vor::configdb::AddDemoConfiguration(install, address, "BENCH");
  }
  std::string address = vor::nemsim::uniqueLoopbackAddress();
  fs::path folder;
};

World& world() {
  static World w;
  return w;
}

void app() { world(); }

template <class Done>
void pumpUntil(Done done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The last line drawn that is not empty.
std::string lastLine(const QPlainTextEdit& edit) {
  for (QTextBlock b = edit.document()->lastBlock(); b.isValid(); b = b.previous())
    if (!b.text().isEmpty()) return b.text().toStdString();
  return {};
}

void report(benchmark::State& state, std::size_t bytes, double seconds) {
  state.SetIterationTime(seconds);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["MB_per_s"] = static_cast<double>(bytes) / 1e6 / seconds;
  state.counters["resident_MB"] = static_cast<double>(residentKb()) / 1024.0;
}

void BM_Paper(benchmark::State& state) {
  app();
  const std::size_t total = static_cast<std::size_t>(state.range(0)) << 20;
  vor::nemsim::DevicePorts node(world().address, "BENCH");
  std::string error;
  if (!node.start({kPort}, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  vor::typer::CTolvaneDlg dlg;
  dlg.initDialog("1:I/O TYPER");
  dlg.show();
  pumpUntil([&] { return dlg.connected(); });
  const QPlainTextEdit& paper = *dlg.paper();
  for (auto _ : state) {
    std::uint64_t next = 0;
    std::size_t sent = 0;
    std::deque<std::string> marks;  // the last line of each chunk in flight
    const auto start = std::chrono::steady_clock::now();
    // A few chunks in flight, so the node never holds the whole run.
    while (sent < total) {
      const std::string chunk = chunkOf(next);
      node.send(kPort, std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
      sent += chunk.size();
      marks.push_back(lineOf(next - 1).substr(0, kLineLength - 2));
      if (marks.size() == kInFlight) {
        pumpUntil([&] { return lastLine(paper) >= marks.front(); });
        marks.pop_front();
      }
    }
    pumpUntil([&] { return lastLine(paper) == marks.back(); });
    report(state, sent, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_Paper)->Arg(10)->Arg(100)->Arg(500)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A bare QPlainTextEdit that keeps as many of these lines as the paper keeps
// characters (600,000), fed the same lines by `put` (which takes the next
// line number and answers the bytes it put in) until the size is reached.
template <class Put>
void runBare(benchmark::State& state, bool batched, Put put) {
  app();
  const std::size_t total = static_cast<std::size_t>(state.range(0)) << 20;
  QPlainTextEdit edit;
  edit.setMaximumBlockCount(static_cast<int>(600000 / (kLineLength - 1)));
  edit.setUndoRedoEnabled(!batched);
  edit.show();
  for (auto _ : state) {
    std::uint64_t next = 0;
    std::size_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    while (sent < total) sent += put(edit, next);
    QCoreApplication::processEvents();
    report(state, sent, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// Line by line, as a bare widget is usually fed.
void BM_BareEdit(benchmark::State& state) {
  runBare(state, false, [](QPlainTextEdit& edit, std::uint64_t& next) {
    const std::string line = lineOf(next++);
    edit.appendPlainText(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size() - 2)));
    if (next % 2000 == 0) QCoreApplication::processEvents();
    return line.size();
  });
}
BENCHMARK(BM_BareEdit)->Arg(10)->Arg(100)->Arg(500)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A batch of lines at a time at the end, as the paper puts them in: what
// drawing alone costs.
void BM_BareEditBatched(benchmark::State& state) {
  runBare(state, true, [](QPlainTextEdit& edit, std::uint64_t& next) {
    std::string batch;
    while (batch.size() < 128 * 1024) batch += lineOf(next++);
    QString text = QString::fromLatin1(batch.data(), static_cast<qsizetype>(batch.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor end(edit.document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    edit.setTextCursor(end);
    QCoreApplication::processEvents();
    return batch.size();
  });
}
BENCHMARK(BM_BareEditBatched)->Arg(10)->Arg(100)->Arg(500)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
