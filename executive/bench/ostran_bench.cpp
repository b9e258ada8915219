// Executive figures, each against its baseline:
// - LogMessageToExecutive from another process (this one), round trip p50
//   and p99, against a bare late-bound call of the same object
//   (IsUserEngineer, which only reads a flag);
// - start-up of Ostran to its frame shown (listed by the window broker),
//   against an empty Qt frame started and listed the same way.
// Run inside a bus of its own:
//   dbus-run-session -- build/bench/ostran_bench [--short_round]
// (--short_round, the tests' run: one start of each without a warm-up, 20
// calls of each after 5.)
// It makes a scratch install with `vor setup` and `vordb demo`, with its own
// machine hive, user settings and runtime folder, offscreen.
#include <QApplication>
#include <QMainWindow>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bus/object.h"
#include "platform/launch/launch.h"
#include "platform/windows/widget_window.h"
#include "platform/windows/windows.h"
#include "testing/support/install_support.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kFrameCaption = "Vor Executive - Vor";
constexpr const char* kEmptyCaption = "Empty Qt Frame";

struct Figures {
  double p50 = 0, p99 = 0;
};

Figures figures(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

void waitUntil(const std::function<bool()>& done, int seconds = 60) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > end) {
      std::fprintf(stderr, "timed out\n");
      std::exit(1);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
}

bool alive(int pid) { return ::kill(pid, 0) == 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }

// Milliseconds from starting `program` to its window `caption` being
// listed; the program is then closed with WM_CLOSE (or ended).
double startToFrame(const std::string& program, const std::vector<std::string>& args, const char* caption) {
  const auto t0 = Clock::now();
  const vor::launch::Launched l = vor::launch::start(program, args);
  if (!l) {
    std::fprintf(stderr, "%s\n", l.message.c_str());
    std::exit(1);
  }
  vor::windows::Handle h = 0;
  waitUntil([&] { return (h = vor::windows::findExact(caption)) != 0; });
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  vor::windows::post(h, vor::windows::WM_CLOSE);
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (vor::launch::waitForExit(l.pid) == std::nullopt && alive(l.pid) && Clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (alive(l.pid)) ::kill(l.pid, SIGKILL);
  waitUntil([&] { return vor::windows::findExact(caption) == 0; });
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  // The baseline frame: shown, then put into the window broker.
  if (argc == 2 && std::string(argv[1]) == "--empty-frame") {
    QApplication app(argc, argv);
    QMainWindow frame;
    frame.setWindowTitle(QString::fromLatin1(kEmptyCaption));
    frame.resize(700, 520);
    frame.show();
    vor::windows::bindWidget(&frame);
    return app.exec();
  }
  bool shortRound = false;
  for (int i = 1; i < argc; ++i) shortRound = shortRound || std::string(argv[i]) == "--short_round";
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::fprintf(stderr, "run inside dbus-run-session\n");
    return 2;
  }
  const fs::path self = fs::canonical("/proc/self/exe");
  const fs::path scratch = fs::temp_directory_path() / ("ostran-bench." + std::to_string(::getpid()));
  fs::create_directories(scratch / "runtime");
  fs::permissions(scratch / "runtime", fs::perms::owner_all);
  ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (scratch / "runtime").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string install;
  try {
    install = vor::testsupport::SetupDemoInstall((scratch / "install").string(), "127.0.77.1");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    return 1;
  }
  const std::string ostran = install + "Bin/Ostran";

  QCoreApplication app(argc, argv);

  // Start-up to the frame, after one start each that warms the caches (and
  // starts the message log server, which stays for the next starts).
  const int starts = shortRound ? 1 : 10;
  if (!shortRound) {
    startToFrame(ostran, {}, kFrameCaption);
    startToFrame(self.string(), {"--empty-frame"}, kEmptyCaption);
  }
  std::vector<double> ostranMs, emptyMs;
  for (int i = 0; i < starts; ++i) {
    ostranMs.push_back(startToFrame(ostran, {}, kFrameCaption));
    emptyMs.push_back(startToFrame(self.string(), {"--empty-frame"}, kEmptyCaption));
  }
  const Figures o = figures(ostranMs), e = figures(emptyMs);
  std::printf("%-36s median %8.1f ms\n", "start-up to frame, Ostran", o.p50);
  std::printf("%-36s median %8.1f ms\n", "start-up to frame, empty Qt frame", e.p50);
  std::printf("%-36s %8.2f\n", "ratio (median)", o.p50 / e.p50);

  // Round trips into a running executive. Fewer calls than the executive
  // queues in a second, so that none is dropped.
  const vor::launch::Launched l = vor::launch::start(ostran, {});
  waitUntil([] { return vor::windows::findExact(kFrameCaption) != 0; });
  vor::bus::Object executive = vor::bus::Object::create("Ostran.C_OstranConnect");
  const int calls = shortRound ? 20 : 900;
  auto time = [&](auto&& call) {
    std::vector<double> us;
    for (int i = 0; i < (shortRound ? 5 : 50); ++i) call(i);  // warm-up
    for (int i = 0; i < calls; ++i) {
      const auto t0 = Clock::now();
      call(i);
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return figures(us);
  };
  const Figures bare = time([&](int) { executive.call("IsUserEngineer"); });
  ::sleep(2);  // the warm-up's lines are logged
  const Figures log = time([&](int i) {
    executive.call("LogMessageToExecutive", {std::string("benchmark line ") + std::to_string(i), std::int32_t{i}});
  });
  std::printf("%-36s p50 %8.1f us  p99 %8.1f us\n", "LogMessageToExecutive", log.p50, log.p99);
  std::printf("%-36s p50 %8.1f us  p99 %8.1f us\n", "bare late-bound call (IsUserEngineer)", bare.p50, bare.p99);
  std::printf("%-36s p50 %8.2f      p99 %8.2f\n", "ratio", log.p50 / bare.p50, log.p99 / bare.p99);

  executive.release();
  vor::windows::post(vor::windows::findExact(kFrameCaption), vor::windows::WM_CLOSE);
  vor::launch::waitForExit(l.pid);
  fs::remove_all(scratch);
  return 0;
}
