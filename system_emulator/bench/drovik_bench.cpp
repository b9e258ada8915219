// The console's view fed from its display list: 10,000 queued lines drained
// in one tick with time stamps (the new-data flag set, as a burst from the
// node sets it), against the same lines appended one by one to a bare
// QPlainTextEdit, and put into one in a single insert (what drawing alone
// costs). All are drawn (offscreen) before the time is taken. And a
// connection status query from the Last command button until its listing is
// queued, against a bare exchangeWithNode with the same node. And the serial
// session on a socat pty pair: a 1 MB Receive Nem File (XMODEM, lrzsz's sx
// sending) against lrzsz's rx taking the same file from the same sender,
// and 1 MB from the node echoed to file against `tee -a` reading the same
// bytes from a pty (skipped when socat, sx, rx or tee is missing).
//   build/bench/drovik_bench
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "executive_services/common/node_query_client.h"
#include "platform/serial/port_table.h"
#include "platform/settings/settings.h"
#include "platform/ui/hook.h"
#include "serial_driver/pinwick/registration.h"
#include "serial_driver/pinwick/vek_comm.h"
#include "serial_driver/tests/driver_test_support.h"
#include "system_emulator/drovik/drovik_dlg.h"
#include "system_emulator/drovik/port_settings.h"
#include "system_emulator/drovik/vor_rich_edit.h"
#include "testing/nemsim/query_service.h"
#include "testing/nemsim/scenario.h"
#include "testing/support/bench_scratch.h"

namespace {

namespace fs = std::filesystem;
namespace ts = vor::serialdriver::testsupport;
constexpr int kLines = 10000;
constexpr std::size_t kTransferSize = 1 << 20;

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
    // The pty pairs and the peers' files go there too.
    ::setenv("VOR_TEST_SCRATCH", folder.c_str(), 1);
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

// ---- the serial session -------------------------------------------------------

// The console on COM4, one end of a pty pair, with its port open and time
// stamping off; the bench holds the far end. Null when no pty pair was made
// or the port did not open.
struct SerialConsole {
  ts::PtyPair line;
  vor::drovik::CDrovikDlg dlg;
  bool ready = false;

  explicit SerialConsole(const char* name) {
    if (!line.start(name)) return;
    vor::serial::setDevicePath("COM4", line.a());
    vor::settings::setString(vor::settings::HKLM, vor::drovik::PortKeyPath("COM4"), vor::drovik::kTimeStamp, "FALSE",
                             vor::settings::CreateKey::Yes);
    dlg.OnInitDialog("COM4");
    dlg.show();
    dlg.command(vor::drovik::ID_OPEN_SERIAL_PORT);
    ready = ts::pumpUntil([&] { return dlg.driver() && dlg.driver()->IsActive() != 0; }, {}, 10) && !dlg.timeStamping();
  }
  // Waits until everything queued has reached the view.
  bool settle() {
    return ts::pumpUntil([&] { return dlg.displayList().empty() && !dlg.transferActive(); }, {}, 30);
  }
};

std::int64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

void BM_ConsoleXmodemReceive(benchmark::State& state) {
  app();
  if (!ts::havePrograms({"socat", "sx"})) return state.SkipWithError("socat or sx (lrzsz) is missing");
  ts::writeFile(ts::scratch() + "/send.bin", ts::randomBytes(kTransferSize, 1));
  SerialConsole console("console-xmodem");
  if (!console.ready) return state.SkipWithError("the console could not open its pty");
  vor::ui::ScriptedUi ui;
  const std::string target = ts::scratch() + "/console.out";
  std::size_t runs = 0;
  for (auto _ : state) {
    if (!console.settle()) return state.SkipWithError("the console did not settle");
    ui.answerFile(target);
    const auto start = std::chrono::steady_clock::now();
    console.dlg.command(vor::drovik::ID_RECEIVE_FILE);
    ts::Process sx;
    sx.startOnPty({"sx", "-X", "send.bin"}, console.line.b(), ts::scratch());
    const bool done = ts::pumpUntil([&] { return !console.dlg.transferActive(); });
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    sx.wait();
    if (!done) return state.SkipWithError("the receive did not end");
    if (fileSize(target) != static_cast<std::int64_t>((kTransferSize + 127) / 128 * 128))
      return state.SkipWithError("the received file came short");
    ++runs;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(runs * kTransferSize));
}
BENCHMARK(BM_ConsoleXmodemReceive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LrzszRxReceive(benchmark::State& state) {
  app();
  if (!ts::havePrograms({"socat", "sx", "rx"})) return state.SkipWithError("socat, sx or rx (lrzsz) is missing");
  ts::writeFile(ts::scratch() + "/send.bin", ts::randomBytes(kTransferSize, 1));
  std::size_t runs = 0;
  for (auto _ : state) {
    const ts::LrzszReceive r = ts::lrzszReceive("send.bin", kTransferSize, "lrzsz" + std::to_string(runs));
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    state.SetIterationTime(r.seconds);
    ++runs;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(runs * kTransferSize));
}
BENCHMARK(BM_LrzszRxReceive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 1 MB of status lines, the node's side of an echo run, ending with a line
// that says so.
const std::string& echoText() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; t.size() + 80 < kTransferSize; ++i) t += lineOf(i);
    t += "END OF ECHO RUN";
    t.resize(kTransferSize - 2, '.');
    return t + "\r\n";
  }();
  return text;
}

// Writes the echo text to the far end of a pty on a thread of its own (the
// pty takes a few KiB at a time); joined at the end.
class Feeder {
 public:
  explicit Feeder(const std::string& pty) : fd_(ts::openPty(pty)) {}
  ~Feeder() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void feed() {
    if (thread_.joinable()) thread_.join();
    thread_ = std::thread([this] {
      const std::string& t = echoText();
      for (std::size_t at = 0; at < t.size();) {
        const ssize_t n = ::write(fd_, t.data() + at, t.size() - at);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
      }
    });
  }

 private:
  int fd_;
  std::thread thread_;
};

// Until `path` has grown by one echo text past `from`, within 60 s.
bool grewByOneText(const std::string& path, std::int64_t from) {
  const auto want = from + static_cast<std::int64_t>(echoText().size());
  return ts::pumpUntil([&] { return fileSize(path) >= want; });
}

void BM_ConsoleEchoToFile(benchmark::State& state) {
  app();
  if (!ts::havePrograms({"socat"})) return state.SkipWithError("socat is missing");
  SerialConsole console("console-echo");
  if (!console.ready) return state.SkipWithError("the console could not open its pty");
  vor::ui::ScriptedUi ui;
  const std::string file = ts::scratch() + "/console-echo.txt";
  if (console.dlg.echoToFile()) console.dlg.command(vor::drovik::ID_ECHO_TO_FILE);
  ui.answerFile(file);
  console.dlg.command(vor::drovik::ID_ECHO_TO_FILE);
  if (!console.dlg.echoToFile()) return state.SkipWithError("echo to file did not start");
  Feeder feeder(console.line.b());
  if (!feeder.ok()) return state.SkipWithError("the far end did not open");
  std::size_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!console.settle() || !ts::pumpUntil([&] { return console.dlg.echoPending() == 0; }, {}, 30))
      return state.SkipWithError("the console did not settle");
    console.dlg.view()->clear();
    const std::int64_t before = fileSize(file);
    state.ResumeTiming();
    feeder.feed();
    if (!grewByOneText(file, before)) return state.SkipWithError("the echo file came short");
    ++runs;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(runs * kTransferSize));
}
BENCHMARK(BM_ConsoleEchoToFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TeeAppend(benchmark::State& state) {
  app();
  if (!ts::havePrograms({"socat", "tee"})) return state.SkipWithError("socat or tee is missing");
  ts::PtyPair line;
  if (!line.start("tee")) return state.SkipWithError("socat made no pty pair");
  const std::string file = ts::scratch() + "/tee.txt";
  ts::Process tee;
  if (!tee.startReadingPty({"tee", "-a", file}, line.a())) return state.SkipWithError("tee did not start");
  Feeder feeder(line.b());
  if (!feeder.ok()) return state.SkipWithError("the far end did not open");
  std::size_t runs = 0;
  for (auto _ : state) {
    const std::int64_t before = std::max<std::int64_t>(fileSize(file), 0);
    feeder.feed();
    if (!grewByOneText(file, before)) return state.SkipWithError("tee's file came short");
    ++runs;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(runs * kTransferSize));
}
BENCHMARK(BM_TeeAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
