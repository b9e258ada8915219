/*
 * Helpers for tests that run a Qt event loop and watch other processes. The pump functions build
 * on pumpUntil(), which handles events until a condition holds or time runs out, so ensureApp()
 * has to come first. waitForEnd() pumps in the same way while it polls a child, and the remaining
 * process checks read /proc and send signals.
 */
#include "testing/support/app_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vor::testsupport {

// The application keeps references to argc and argv, hence the statics. The first call settles the
// kind; later calls change nothing.
void ensureApp(AppKind kind) {
  static int argc = 1;
  static char name[] = "vor_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
  if (kind == AppKind::Widgets) new QApplication(argc, argv);
  else new QCoreApplication(argc, argv);
}

bool pumpUntil(const std::function<bool()>& done, int seconds) {
  QElapsedTimer t;
  t.start();
  // The condition is tested before the clock, so one that already holds succeeds even with 0
  // seconds.
  while (!done()) {
    if (t.elapsed() > seconds * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool pumpQueued(int seconds) {
  // Twice: the window system's events are taken after the queued calls of a
  // pass, and what they queue in turn is handled in the next.
  for (int round = 0; round < 2; ++round) {
    // Shared ownership, because after a time-out the queued call may still run when this function
    // has returned.
    auto marked = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [marked] { *marked = true; }, Qt::QueuedConnection);
    if (!pumpUntil([marked] { return *marked; }, seconds)) return false;
  }
  return true;
}

bool pumpUntilGeometryRests(const QWidget& window, int seconds) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    const QRect was = window.frameGeometry();
    const qint64 left = seconds * 1000 - t.elapsed();
    // Rounded up to whole seconds: 300 ms left becomes 1, where plain division would give 0 and
    // leave the queue no time.
    if (left <= 0 || !pumpQueued(static_cast<int>((left + 999) / 1000))) return false;
    if (window.frameGeometry() == was) return true;
  }
}

std::string pumpUntilActive(const QWidget& window, int seconds) {
  const auto shown = [&] {
    // The handle is null until the widget has a native window.
    const QWindow* handle = window.windowHandle();
    return window.isActiveWindow() && handle && handle->isExposed();
  };
  if (pumpUntil(shown, seconds)) return {};
  return "the window \"" + window.windowTitle().toStdString() + "\" (" + window.objectName().toStdString() +
         ") was not active and shown after " + std::to_string(seconds) + " s";
}

namespace {

// The state letter of /proc/PID/stat (R, S, T, Z, ...); 0 when unread.
char processState(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The name in parentheses may itself hold spaces or ")", so the last ")" counts: "42 (a) b) S"
  // gives S.
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

}  // namespace

bool processRunning(qint64 pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  // A zombie still accepts signal 0, so its state has to be looked at as well.
  return processState(pid) != 'Z';
}

bool processStopped(qint64 pid) { return processState(pid) == 'T'; }

std::string waitForEnd(qint64 pid, int seconds) {
  int status = 0;
  pid_t gone = 0;
  // With WNOHANG, 0 means still running; a pid or -1 ends the wait. Success reaps the child, so a
  // second call for the same pid reports "not a child".
  if (!pumpUntil([&] { return (gone = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG)) != 0; }, seconds))
    return "still running after " + std::to_string(seconds) + " s";
  if (gone < 0) return std::string("not a child: ") + std::strerror(errno);
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

KilledAtEnd::~KilledAtEnd() {
  // kill() takes 0 and negative numbers for whole groups of processes, so only a positive pid may
  // reach it.
  if (pid > 0) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // Waiting reaps the child so that no zombie stays behind; a child already reaped fails with
    // ECHILD and ends the loop.
    while (::waitpid(static_cast<pid_t>(pid), nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (subreaper) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

int childrenRunning(const std::string& name) {
  int count = 0;
  const std::string self = std::to_string(::getpid());
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::path& entry = *it;
    const std::string pid = entry.filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry / "status");
    std::string line, command, parent;
    // A process that ended since the listing yields no lines, so its parent stays empty and it is
    // not counted.
    while (std::getline(status, line)) {
      if (line.rfind("Name:\t", 0) == 0) command = line.substr(6);
      else if (line.rfind("PPid:\t", 0) == 0) parent = line.substr(6);
    }
    // The kernel keeps 15 characters of the name.
    if (parent == self && command == name.substr(0, 15) && processRunning(std::stoll(pid))) ++count;
  }
  return error ? -1 : count;
}

}  // namespace vor::testsupport
