// A 10 MB receive from the simulated node, from the classic window's
// Receive button to the window idle again (the server process ended and
// released), against ftctl running the same request against the same
// server from the command line. Both include the server's start, its
// designed waits and its end; the ratio is what the window adds.
//   dbus-run-session -- build/bench/pemblow_requests_bench [--short_round]
// (--short_round, the tests' run: a 1 MB receive, once each.) The node
// serves on a loopback address of the run's own.
#include <QAbstractButton>
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "file_transfer/client/common/client_state.h"
#include "file_transfer/client/pemblow/bus_objects.h"
#include "file_transfer/client/pemblow/frm_file_transfer.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/file_transfer.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/install_support.h"
#include "testing/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace vor;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kTransferRow = 11;  // the demo's "File Transfer 1"
// The size feeds both the record count in main and the file the node generates, so changing it
// here keeps the two in step.
constexpr std::uint32_t kRecordSize = 765;

// The vector is taken by value, so sorting leaves the caller's order alone. It must not be empty.
// With three runs the result is the element at index 1, with one run the element at index 0; an
// even count would give the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  bool shortRound = false;
  for (int i = 1; i < argc; ++i) shortRound = shortRound || std::string(argv[i]) == "--short_round";
  const int megabytes = shortRound ? 1 : 10;
  // Integer division plus one rounds up past the wanted size: 10,000,000 / 765 gives 13071, so
  // 13072 records make 10,000,080 bytes. The short round gets 1308 records, or 1,000,620 bytes.
  const std::uint64_t records = megabytes * 1'000'000 / kRecordSize + 1;
  const std::string nodeAddress = nemsim::uniqueLoopbackAddress();
  // Checked before anything is created on disk, so a run without a session bus leaves nothing
  // behind. Exit code 2 sets this apart from the failures further down, which return 1.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::fprintf(stderr, "run inside dbus-run-session\n");
    return 2;
  }
  const fs::path scratch = fs::temp_directory_path() / ("pemblow-requests-bench." + std::to_string(::getpid()));
  fs::create_directories(scratch / "runtime");
  // The XDG rules want the runtime directory open to its owner alone, whatever the umask gave it.
  fs::permissions(scratch / "runtime", fs::perms::owner_all);
  ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (scratch / "runtime").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string install;
  try {
    // The returned path is joined directly to "Bin" below, so it has to end in a separator.
    install = testsupport::SetupDemoInstall((scratch / "install").string(), nodeAddress);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    return 1;
  }
  ::setenv("VOR_BIN_DIR", (install + "Bin").c_str(), 1);
  // Qt picks its platform plugin while this object is constructed, so the environment has to be
  // set before this line.
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  nemsim::FileTransferNode node({{"D00001", {nemsim::ZepFile::generated("BIG", 512, records, kRecordSize)}}});
  nemsim::DevicePorts ports(nodeAddress, "DEMO-NEM");
  // The lambda holds the node by reference. The node is declared before the ports and is therefore
  // destroyed after them.
  ports.setPacketAnswerer(nemsim::kFileTransferPort, [&node](const std::vector<std::uint8_t>& p) { return node.answer(p); });
  std::string error;
  if (!ports.start({nemsim::kFileTransferPort}, &error)) {
    std::fprintf(stderr, "node: %s\n", error.c_str());
    return 1;
  }
  const fs::path out = scratch / "out";
  fs::create_directories(out);

  pemblow::ClientState client({.createObject = pemblow::BusObjects(),
                               .createMainWindow = [](pemblow::ClientState& s) -> std::unique_ptr<pemblow::ClassicView> {
                                 return std::make_unique<pemblow::frmFileTransfer>(s);
                               },
                               .createExplorer = {}});
  client.InstallPath = install;
  client.Main(std::to_string(kTransferRow) + ":FILE TRANSFER");
  QApplication::processEvents();
  // The reference cast throws if the main window is not the class the factory above creates.
  auto& window = dynamic_cast<pemblow::frmFileTransfer&>(client.frmFileTransfer());
  window.SetText("cbVolume", "D00001");
  window.SetText("cbFileName", "BIG.PW");
  window.SetText("cbNTPath", out.string());
  window.SetText("cbNTFile", "WINDOW");
  auto* receive = window.findChild<QAbstractButton*>(QStringLiteral("cmdReceive"));

  const int runs = shortRound ? 1 : 3;
  std::vector<double> windowSeconds, ftctlSeconds;
  for (int i = 0; i < runs; ++i) {
    // Each of the two receives starts with an empty target directory, and the emptying happens
    // before its clock starts.
    fs::remove_all(out);
    fs::create_directories(out);
    const auto start = Clock::now();
    // The click runs its handler within this call. The loop after it keeps the event queue
    // turning, and the measurement ends only when the server object is gone and the busy flag is
    // down.
    receive->click();
    while (client.TransferServerApp || client.ServerBusy) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    windowSeconds.push_back(secondsSince(start));

    fs::remove_all(out);
    fs::create_directories(out);
    const auto started = Clock::now();
    // The same request as the window's: BIG and PW are the two halves of the window's "BIG.PW".
    // Only the workstation file name differs, and the path carries its trailing slash here.
    const auto run = testsupport::runProgram(
        install + "Bin/ftctl",
        {"--timeout", "300", std::to_string(kTransferRow), "SetTransferType=,1", "SetVolume=D00001", "SetFileName=BIG",
         "SetPassword=PW", "SetNTPath=" + out.string() + "/", "SetNTFile=FTCTL"});
    ftctlSeconds.push_back(secondsSince(started));
    if (run.exitCode != 0) {
      std::fprintf(stderr, "ftctl: %s %s\n", run.out.c_str(), run.err.c_str());
      return 1;
    }
  }
  const double w = median(windowSeconds), f = median(ftctlSeconds);
  std::printf("%-44s median %8.2f s\n", fmt::format("{} MB receive, Receive button to idle", megabytes).c_str(), w);
  std::printf("%-44s median %8.2f s\n", fmt::format("{} MB receive, ftctl", megabytes).c_str(), f);
  std::printf("%-44s %8.2f\n", "ratio window / ftctl", w / f);
  // The ports stop answering while the node behind their callback still exists.
  ports.stop();
  window.hide();
  std::error_code ec;
  // The error_code overload does not throw on a file system error, so leftovers in the scratch
  // directory cannot turn a finished measurement into a failure.
  fs::remove_all(scratch, ec);
  return 0;
}
