// The Lyr2 station's receive path: host text from the simulated node through
// the station window's own link control, host stream parser and screen
// control (the window loaded from a configuration row, shown on the
// offscreen platform, linked to the node on a loopback address), against
// the same bytes fed to the node's reference picture of the screen
// (Lyr2Reference: the same parser and screen store, no window and no link),
// in turn in the same run. Three streams, each sent by the node in one go
// and ended by a function code request whose reply says that the station
// has parsed it all:
//   OneScreen   a screen of text (48 lines, about 4 KB);
//   TwoScreens  two such screens, the screen cleared between;
//   LongListing a listing of about 200 KB, paged 50 times.
// Counters of each case:
//   x                  the window's CPU time over the reference's (the UI
//                      thread's, which reads the link, parses and paints;
//                      median of the rounds);
//   paints_per_screen  paint events of the screen control over the screens
//                      of the stream;
//   window_mb_per_s    the stream's bytes over the window's wall time (to
//                      its reply and its paint);
//   cpu_x, share, ...  the whole process's (the node's thread included), as
//                      testing/support/in_turn.h gives them.
//
//   build/bench/lyr2_stream_bench
#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "display_station/lyr2/frm_main.h"
#include "outside/ly2command/ly2_command.h"
#include "platform/bus/bus.h"
#include "platform/db/db.h"
#include "platform/settings/settings.h"
#include "platform/ui/hook.h"
#include "platform/values/convert.h"
#include "testing/support/paint_count.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/lyr2_reference.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/bench_scratch.h"
#include "testing/support/in_turn.h"

namespace {

using namespace vor;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr const char* kStation = "Lyr2 Station 1";

Bytes encode(const std::string& script) {
  Bytes out;
  std::string error;
  if (!ly2command::encodeScript(script, out, &error)) {
    std::fprintf(stderr, "cannot encode the stream: %s\n", error.c_str());
    std::exit(1);
  }
  return out;
}

// `pages` screens of a file listing, each cleared first: a heading on line
// 0, then 47 lines of 80 characters in the colours of their kind. The
// stream ends with a function code request.
Bytes listing(int pages) {
  std::string script;
  int entry = 0;
  for (int page = 1; page <= pages; ++page) {
    script += "ClearScreen; Attributes 0x07; At 0 0; Text \"";
    std::string heading = "DIRECTORY LISTING OF VOLUME ZEP01   PAGE " + std::to_string(page) + " OF " +
                          std::to_string(pages);
    heading.resize(80, ' ');
    script += heading + "\"; ";
    for (int line = 1; line < 48; ++line, ++entry) {
      char text[96];
      std::snprintf(text, sizeof text, "%05d  FILE%05d.DAT  %8d BYTES  2026-12-%02d 10:%02d:%02d  OWNER%03d  RECORDS %06d",
                    entry, entry, 1000 + entry * 37 % 900000, 1 + entry % 28, entry % 60, (entry * 7) % 60,
                    entry % 1000, entry * 11 % 1000000);
      std::string row(text);
      row.resize(80, ' ');
      script += "Attributes 0x0" + std::to_string(1 + line % 7) + "; At 0 " + std::to_string(line) + "; Text \"" +
                row + "\"; ";
    }
  }
  script += "SetFunctionCode 33; RequestFCI";
  return encode(script);
}

std::string scratch() {
  static const std::string folder = testsupport::BenchScratch("lyr2_stream_bench");
  return folder;
}

// The CPU time of the calling thread, in ms.
double threadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

using testsupport::PaintCount;

// The station: an install with the demo rows naming the node, the window
// loaded from its Lyr2 row and linked to the node, for the whole run.
class Station {
 public:
  static Station& get() {
    static Station* s = nullptr;
    if (!s) {
      s = new Station;
      testsupport::AtBenchEnd([] {
        delete s;
        s = nullptr;
      });
    }
    return *s;
  }

  bool ready() const { return error.empty(); }
  std::string error;
  lyr2::frmMain* win = nullptr;
  nemsim::DevicePorts* node = nullptr;
  PaintCount* paints = nullptr;
  int port = 0;

  // Sends `stream` from the node and waits until the station has replied
  // to its closing request and painted what it shows: false after a minute.
  bool pass(const Bytes& stream) {
    const std::uint64_t replies = win->Reply().messages();
    node->send(port, stream);
    const auto end = Clock::now() + std::chrono::minutes(1);
    while (win->Reply().messages() == replies) {
      if (Clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The repaint of what the last turn changed, which may wait for the end
    // of a display frame.
    while (win->Display()->repaintPending()) {
      if (Clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::sendPostedEvents();
    return true;
  }

 private:
  Station() {
    // Off the bus, so that nothing outside the run is reached: the address
    // that names none (unset, it would let the toolkit's accessibility
    // bridge start a bus of its own under a display).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus::kOffTheBusAddress, 1);
    const std::string install = scratch() + "/install/";
    node = new nemsim::DevicePorts(nemsim::uniqueLoopbackAddress(), "NEM01");
    try {
      fs::create_directories(install + "Bin");
      settings::Key k;
      settings::Key::create(settings::HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH", settings::KEY_ALL_ACCESS, k);
      k.setString("PATH", install);
      settings::Key d;
      settings::Key::create(settings::HKLM, std::string(install::kDefaultDbKey), settings::KEY_ALL_ACCESS, d);
      d.setString(std::string(install::kDefaultDbValue), "TRUE");
      configdb::CreateInstallDatabases(install, std::chrono::system_clock::now());
      configdb::AddDemoConfiguration(install, node->address(), "WS01");
    } catch (const std::exception& e) {
      error = std::string("no install: ") + e.what();
      return;
    }
    const auto [id, rowPort] = row(install);
    port = rowPort;
    std::string why;
    if (id <= 0 || !node->start({port}, &why)) {
      error = "no station row or no node: " + why;
      return;
    }
    lyr2::frmMain::offerClasses();
    win = new lyr2::frmMain;
    if (!win->Main(std::to_string(id) + ":Lyr-2")) {
      error = "the window did not load" + (ui.messageBoxes().empty() ? std::string() : ": " + ui.messageBoxes().front().text);
      return;
    }
    paints = new PaintCount(win->Display());
    // Linked: the node has the link-up's CLR request. No ticks after it: no
    // link start or connect request comes between the streams.
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (node->received(port).size() < 17) {
      if (Clock::now() > end) {
        error = "the station never linked";
        return;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    win->TimeScheduler().stop();
    if (!ui.messageBoxes().empty()) error = "the window showed a box: " + ui.messageBoxes().front().text;
  }

  ~Station() {
    delete win;
    node->stop();
    delete node;
  }

  // The EmulatorID and port of the station's row.
  static std::pair<int, int> row(const std::string& install) {
    std::pair<int, int> found{-1, 0};
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    {
      db::Database database = ws.OpenDatabase(install + "Bin/MalvorDB.mdb");
      db::Recordset rs = database.OpenRecordset("ConfigurationData", db::dbOpenTable);
      for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
        if (values::toText(rs.Fields("Device_Title").Value()) == kStation)
          found = {values::toLong(rs.Fields("EmulatorID").Value()), values::toLong(rs.Fields("Port_Numbers").Value())};
      rs.Close();
      database.Close();
    }
    ws.Close();
    return found;
  }

  ui::ScriptedUi ui;  // a box the load would show is answered and reported
};

void streamCase(benchmark::State& state, int pages) {
  (void)scratch();
  Station& station = Station::get();
  if (!station.ready()) {
    state.SkipWithError(station.error.c_str());
    return;
  }
  const Bytes stream = listing(pages);
  nemsim::Lyr2Reference reference;
  testsupport::InTurn turns("lyr2_stream/" + std::to_string(pages), "window", "reference");
  // Per counted run: the UI thread's CPU time of each side, the paints.
  std::vector<double> windowMs, referenceMs;
  long paints = 0;
  int windowRuns = 0, referenceRuns = 0;
  bool failed = false;
  // A timer wakes the wait now and then, so a stream that never ends is seen.
  QTimer wake;
  wake.start(50);
  for (auto _ : state) {
    turns.round(
        [&] {
          const long before = station.paints->paints;
          const double cpu = threadCpuMs();
          if (!station.pass(stream)) failed = true;
          if (windowRuns++ == 0) return;  // the run that is not counted
          windowMs.push_back(threadCpuMs() - cpu);
          paints += station.paints->paints - before;
        },
        [&] {
          const double cpu = threadCpuMs();
          reference.feed(stream);
          if (referenceRuns++ == 0) return;
          referenceMs.push_back(threadCpuMs() - cpu);
        });
    if (failed) {
      state.SkipWithError("the station never answered the stream's last request");
      return;
    }
  }
  turns.report(state);
  std::vector<double> x;
  for (std::size_t i = 0; i < windowMs.size() && i < referenceMs.size(); ++i) x.push_back(windowMs[i] / referenceMs[i]);
  if (x.empty()) return;
  state.counters["x"] = median(x);
  state.counters["paints_per_screen"] =
      static_cast<double>(paints) / static_cast<double>(pages) / static_cast<double>(windowMs.size());
  state.counters["window_cpu_ms"] = median(windowMs);
  state.counters["reference_cpu_ms"] = median(referenceMs);
  // From the node's send to the station's reply and paint.
  state.counters["window_mb_per_s"] = static_cast<double>(stream.size()) / 1e3 / state.counters["window_ms"];
}

void BM_OneScreen(benchmark::State& state) { streamCase(state, 1); }
void BM_TwoScreens(benchmark::State& state) { streamCase(state, 2); }
void BM_LongListing(benchmark::State& state) { streamCase(state, 50); }
BENCHMARK(BM_OneScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TwoScreens)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongListing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
