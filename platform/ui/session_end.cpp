#include "platform/ui/session_end.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/launch/launch.h"
#include "platform/ui/display_loss.h"
#include "platform/ui/outside_close.h"

namespace vor::ui {
namespace {

// One watch for the process: the signals' pipe is the process's own.
class SessionEndWatch : public QObject {
 public:
  SessionEndWatch(QObject* parent, int fd) : QObject(parent), fd_(fd), notifier_(fd, QSocketNotifier::Read, this) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { signalled(); });
  }

  void add(QObject* context, std::function<void()> end) { ends_.push_back({context, std::move(end)}); }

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
    // Every byte the handler wrote is taken, so that the notifier rests
    // until the next signal.
    char buf[64];
    while (::read(fd_, buf, sizeof buf) > 0) {
    }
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
    std::erase_if(ends_, [](const End& e) { return !e.context; });
    // A copy: an end may add or remove others.
    const std::vector<End> ends = ends_;
    for (const End& e : ends) {
      if (e.context && e.run) e.run();
    }
    running_ = false;
  }

  int fd_;
  QSocketNotifier notifier_;
  std::vector<End> ends_;
  bool queued_ = false;
  bool running_ = false;
  bool ranNow_ = false;
};

QPointer<SessionEndWatch> g_sessionWatch;

}  // namespace

void onSessionEnd(QObject* context, std::function<void()> end) {
  auto* app = QCoreApplication::instance();
  if (!context || !app) return;
  // The display's loss ends the program as its session's end does.
  watchDisplayLoss();
  if (!g_sessionWatch) {
    const int fd = launch::watchSignals({SIGTERM, SIGINT, SIGHUP});
    if (fd < 0) return;
    g_sessionWatch = new SessionEndWatch(app, fd);
  }
  g_sessionWatch->add(context, std::move(end));
}

void closeOnSessionEnd(QWidget* window, std::function<void()> close) {
  QPointer<QWidget> target(window);
  onSessionEnd(window, [target, close] {
    if (target) closeFromOutside(target, close, [] { return false; });
  });
}

void runSessionEndsNow() {
  if (g_sessionWatch) g_sessionWatch->runNow();
}

void restoreSessionEndSignals() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  ::sigemptyset(&sa.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
}

}  // namespace vor::ui
