#include "platform/ui/session_end.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>

#include <csignal>
#include <memory>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/launch/launch.h"
#include "platform/ui/display_loss.h"
#include "platform/ui/outside_close.h"

namespace vor::ui {
namespace {

// The read end of the signals' pipe (the process's own, see
// launch::watchSignals); -1 until the signals are first caught.
int g_sessionSignalFd = -1;
// Whether the three signals are caught now (restoreSessionEndSignals gives
// them back).
bool g_sessionSignalsCaught = false;
// A signal came that no registered end has taken yet.
bool g_sessionEndUntaken = false;

int caughtSignalsFd() {
  if (!g_sessionSignalsCaught) {
    g_sessionSignalFd = launch::watchSignals({SIGTERM, SIGINT, SIGHUP});
    g_sessionSignalsCaught = g_sessionSignalFd >= 0;
  }
  return g_sessionSignalFd;
}

// Takes every byte the handler wrote, so that the pipe's watch rests until
// the next signal. Whether there was any.
bool takeSignalBytes() {
  if (g_sessionSignalFd < 0) return false;
  bool any = false;
  char buf[64];
  while (::read(g_sessionSignalFd, buf, sizeof buf) > 0) any = true;
  return any;
}

// A signal that nobody can take yet: what the start-up asks ends as Esc
// ends it, until an end is registered.
void keepUntaken() {
  if (g_sessionEndUntaken) return;
  g_sessionEndUntaken = true;
  cancelEveryBox(true);
}

// One watch for the process: the signals' pipe is the process's own.
class SessionEndWatch : public QObject {
 public:
  SessionEndWatch(QObject* parent, int fd) : QObject(parent), notifier_(fd, QSocketNotifier::Read, this) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { signalled(); });
  }

  void add(QObject* context, std::function<void()> end) {
    ends_.push_back({context, std::move(end)});
    // A signal whose bytes the loop has not read yet counts as one that
    // came before this end.
    if (takeSignalBytes()) keepUntaken();
    if (!g_sessionEndUntaken) return;
    g_sessionEndUntaken = false;
    cancelEveryBox(false);
    queueEnds();
  }

  bool hasEnds() {
    std::erase_if(ends_, [](const End& e) { return !e.context; });
    return !ends_.empty();
  }

  void runNow() {
    if (running_ || ranNow_) return;
    ranNow_ = true;
    runEnds();
  }

 private:
  struct End {
    QPointer<QObject> context;
    std::function<void()> run;
  };

  void signalled() {
    takeSignalBytes();
    if (!hasEnds()) {
      keepUntaken();
      return;
    }
    queueEnds();
  }

  void queueEnds() {
    if (queued_ || running_) return;
    queued_ = true;
    // Queued, so that the end runs from the event loop and not inside a
    // wait that pumps events (a bus call serves its replies, not queued
    // work).
    QMetaObject::invokeMethod(this, [this] { runEnds(); }, Qt::QueuedConnection);
  }

  void runEnds() {
    queued_ = false;
    running_ = true;
    hasEnds();
    // A copy: an end may add or remove others.
    const std::vector<End> ends = ends_;
    for (const End& e : ends) {
      if (e.context && e.run) e.run();
    }
    running_ = false;
  }

  QSocketNotifier notifier_;
  std::vector<End> ends_;
  bool queued_ = false;
  bool running_ = false;
  bool ranNow_ = false;
};

QPointer<SessionEndWatch> g_sessionWatch;

SessionEndWatch* sessionWatch() {
  const int fd = caughtSignalsFd();
  if (g_sessionWatch || fd < 0) return g_sessionWatch;
  auto* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return nullptr;
  g_sessionWatch = new SessionEndWatch(app, fd);
  return g_sessionWatch;
}

}  // namespace

// The exit status of a session's end: the ordinary close's.
constexpr int kSessionEndStatus = 0;

void catchSessionEnd() {
  // Until the application object exists, nothing of the program is there to
  // close, and no loop may run for a long time (the toolkit's start waiting
  // on a display that does not answer): a signal ends the process at once.
  if (!QCoreApplication::instance() && !g_sessionSignalsCaught) launch::endAtOnceOnSignal(kSessionEndStatus);
  caughtSignalsFd();
  // A program that catches them before its application object exists is
  // watched from the moment it does (see the start-up function below).
  sessionWatch();
}

bool sessionEndPending() {
  SessionEndWatch* watch = sessionWatch();
  if (watch && watch->hasEnds()) return false;
  if (takeSignalBytes()) keepUntaken();
  return g_sessionEndUntaken;
}

void onSessionEnd(QObject* context, std::function<void()> end) {
  if (!context) return;
  // The display's loss ends the program as its session's end does.
  watchDisplayLoss();
  if (SessionEndWatch* watch = sessionWatch()) watch->add(context, std::move(end));
}

void closeOnSessionEnd(QWidget* window, std::function<void()> close) {
  QPointer<QWidget> target(window);
  onSessionEnd(window, [target, close] {
    if (target) closeFromOutside(target, close, [] { return false; });
  });
}

std::function<void()> endWithWindowsOnSessionEnd(QObject* context, std::function<std::vector<QWidget*>()> windows,
                                                 std::function<void()> unused, std::function<void()> quit) {
  auto ending = std::make_shared<bool>(false);
  auto quitWhenNoneLeft = [windows, quit] {
    if (windows().empty()) quit();
  };
  onSessionEnd(context, [ending, windows, quitWhenNoneLeft] {
    *ending = true;
    std::vector<QPointer<QWidget>> open;
    for (QWidget* w : windows()) open.emplace_back(w);
    for (const auto& w : open) {
      if (w) closeFromOutside(w, {}, [] { return false; });
    }
    quitWhenNoneLeft();
  });
  return [ending, unused, quitWhenNoneLeft] {
    if (*ending) quitWhenNoneLeft();
    else if (unused) unused();
  };
}

void runSessionEndsNow() {
  if (g_sessionWatch) g_sessionWatch->runNow();
}

void restoreSessionEndSignals() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  ::sigemptyset(&sa.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
  g_sessionSignalsCaught = false;
}

}  // namespace vor::ui

// A program that caught the signals before making its application object
// watches their pipe from the moment the object exists, so that a box its
// start-up shows ends on one (the object's event dispatcher may come only
// once its constructor has run: then from the first events it handles).
static void vorWatchSessionEndAtStart() {
  if (!vor::ui::g_sessionSignalsCaught) return;
  // From here a signal is kept for the program's own end (see above).
  vor::launch::stopEndingAtOnceOnSignal();
  if (QThread::currentThread()->eventDispatcher()) vor::ui::catchSessionEnd();
  else QMetaObject::invokeMethod(QCoreApplication::instance(), [] { vor::ui::catchSessionEnd(); }, Qt::QueuedConnection);
}
Q_COREAPP_STARTUP_FUNCTION(vorWatchSessionEndAtStart)
