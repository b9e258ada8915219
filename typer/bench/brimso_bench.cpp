// Typer output drawn on the paper: the simulated node sends lines of printer
// output, the typer window reads them through the link control, filters
// them and draws them into its paper window (offscreen), against the same
// lines appended to a bare QPlainTextEdit that keeps as many lines as the
// paper does. Figures: MB/s of node output, and the process's resident
// memory once 10, 100 and 500 MB have been drawn.
//   build/bench/brimso_bench --benchmark_filter=Paper/500
// (run one size per process for memory figures of its own).
//
// A paste of one line of 20 MB (and of 20 MB of short lines) into the
// paper with Ctrl+V: the time until the window has drawn it, and the
// process's peak resident memory during it.
//   build/bench/brimso_bench --benchmark_filter=Paste
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <QTextBlock>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "executive_services/common/ring_log.h"
#include "platform/serial/port_table.h"
#include "platform/settings/settings.h"
#include "serial_driver/pinwick/registration.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/bench_scratch.h"
#include "typer/common/typer_builds.h"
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

// ---- the serial typer: 10 MB from the node's end of a pty ------------------------

// A pty pair: the node writes the master, the typer (or the plain reader)
// has the slave.
struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    int s = -1;
    char name[256];
    if (::openpty(&master, &s, name, nullptr, nullptr) != 0) return;
    ::close(s);
    slave = name;
  }
  ~Pty() {
    if (master >= 0) ::close(master);
  }
};

// Writes `total` bytes of typer lines to `fd` on a thread of its own (the
// pty's buffer paces it); the last line's text in `last`.
std::thread nodeWriter(int fd, std::size_t total, std::string& last) {
  std::uint64_t next = 0;
  std::size_t planned = 0;
  while (planned < total) planned += lineOf(next++).size();
  last = lineOf(next - 1).substr(0, kLineLength - 2);
  return std::thread([fd, count = next] {
    std::uint64_t n = 0;
    while (n < count) {
      std::string chunk;
      while (chunk.size() < 64 * 1024 && n < count) chunk += lineOf(n++);
      std::size_t done = 0;
      while (done < chunk.size()) {
        const ssize_t w = ::write(fd, chunk.data() + done, chunk.size() - done);
        if (w <= 0) return;
        done += static_cast<std::size_t>(w);
      }
    }
  });
}

// Pumps the window until `done`, noting the longest time between two turns
// of the event loop.
template <class Done>
double pumpNotingStall(Done done) {
  auto before = std::chrono::steady_clock::now();
  double longest = 0;
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto now = std::chrono::steady_clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(now - before).count());
    before = now;
  }
  return longest;
}

// The node's lines through the serial port driver, the serial typer's
// receive rules and display queue onto its paper.
void BM_PelkinSerial(benchmark::State& state) {
  app();
  const std::size_t total = static_cast<std::size_t>(state.range(0)) << 20;
  vor::pinwick::registerServer();
  vor::pinwick::linkVekComm();
  Pty pty;
  vor::serial::setDevicePath("COM1", "/nonexistent/ttyS0");
  vor::serial::setDevicePath("COM2", pty.slave);
  vor::typer::CTolvaneDlg dlg(vor::typer::serialBuild());
  dlg.initDialog("1:SIO TYPER");
  dlg.show();
  pumpUntil([&] { return dlg.lastStopLight() == 2 || dlg.portName() == "COM2"; });
  const QPlainTextEdit& paper = *dlg.paper();
  for (auto _ : state) {
    std::string last;
    const auto start = std::chrono::steady_clock::now();
    std::thread writer = nodeWriter(pty.master, total, last);
    const double stall = pumpNotingStall([&] { return lastLine(paper) == last; });
    writer.join();
    report(state, total, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["longest_stall_ms"] = stall;
  }
}
BENCHMARK(BM_PelkinSerial)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same bytes read from the slave by a plain loop and appended to a bare
// QPlainTextEdit that keeps as many characters as the serial paper.
void BM_PlainPtyRead(benchmark::State& state) {
  app();
  const std::size_t total = static_cast<std::size_t>(state.range(0)) << 20;
  Pty pty;
  const int fd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  QPlainTextEdit edit;
  edit.setMaximumBlockCount(static_cast<int>(6000000 / (kLineLength - 1)));
  edit.setUndoRedoEnabled(false);
  edit.show();
  for (auto _ : state) {
    std::string last;
    const auto start = std::chrono::steady_clock::now();
    std::thread writer = nodeWriter(pty.master, total, last);
    std::string pending;
    const double stall = pumpNotingStall([&] {
      char buf[65536];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) pending.append(buf, static_cast<std::size_t>(n));
      const auto end = pending.rfind('\n');
      if (end != std::string::npos) {
        QString text = QString::fromLatin1(pending.data(), static_cast<qsizetype>(end));
        text.remove(QLatin1Char('\r'));
        pending.erase(0, end + 1);
        QTextCursor c(edit.document());
        c.movePosition(QTextCursor::End);
        c.insertText(text + QLatin1Char('\n'));
      }
      return lastLine(edit) == last;
    });
    writer.join();
    report(state, total, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["longest_stall_ms"] = stall;
  }
  ::close(fd);
}
BENCHMARK(BM_PlainPtyRead)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// ---- a paste of megabytes --------------------------------------------------------

// The process's peak resident memory since the last reset, in kB.
long peakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string field;
  long kb = 0;
  while (status >> field) {
    if (field == "VmHWM:") {
      status >> kb;
      break;
    }
  }
  return kb;
}

// From here on the peak counts anew.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// `range(0)` MB on the clipboard, one line or lines of 78 characters, put
// on the input-output typer's paper with Ctrl+V.
void pasteIntoPaper(benchmark::State& state, bool oneLine) {
  app();
  const qsizetype size = static_cast<qsizetype>(state.range(0)) << 20;
  vor::typer::CTolvaneDlg dlg;
  dlg.initDialog("1:I/O TYPER");
  dlg.show();
  QCoreApplication::processEvents();
  QPlainTextEdit& paper = *dlg.paper();
  paper.setFocus();
  for (auto _ : state) {
    QString text;
    if (oneLine) {
      text = QString(size, u'W');
    } else {
      const QString line = QString(78, u'L') + QStringLiteral("\r\n");
      text = line.repeated(size / line.size());
    }
    auto* data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
    paper.moveCursor(QTextCursor::End);
    const int before = paper.document()->characterCount();
    const long resident = residentKb();
    resetPeakResident();
    const auto start = std::chrono::steady_clock::now();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    QCoreApplication::sendEvent(&paper, &press);
    QCoreApplication::processEvents();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["added_chars"] = paper.document()->characterCount() - before;
    state.counters["resident_before_MB"] = static_cast<double>(resident) / 1024.0;
    state.counters["peak_MB"] = static_cast<double>(peakResidentKb()) / 1024.0;
    QGuiApplication::clipboard()->clear();
  }
}

void BM_PasteOneLine(benchmark::State& state) { pasteIntoPaper(state, true); }
BENCHMARK(BM_PasteOneLine)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PasteLines(benchmark::State& state) { pasteIntoPaper(state, false); }
BENCHMARK(BM_PasteLines)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
