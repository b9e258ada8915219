// A window closed from outside while one of its boxes is open: the
// box is opened from the window's menu as the operator opens it, and the
// close comes from inside the box's own event loop, as a TERM or a posted
// close does.
#pragma once

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <functional>
#include <string>

#include "platform/windows/windows.h"
#include "testing/support/app_support.h"

namespace vor::testsupport {

struct CloseWay {
  const char* name;
  // Closes the window whose broker handle is given.
  std::function<void(QWidget* window, windows::Handle handle)> close;
};

// Runs `open` from the event loop (a command that opens a box or a popup
// menu) and, once a popup menu or a modal box is up, runs `whileOpen` with it
// from inside its own loop. Returns whether the box was seen.
inline bool withABoxOpen(QObject* context, std::function<void()> open, const std::function<void(QWidget* box)>& whileOpen) {
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activePopupWidget();
    if (!box) box = QApplication::activeModalWidget();
    if (!box) return;
    poll.stop();
    seen = true;
    whileOpen(box);
  });
  poll.start(10);
  QTimer::singleShot(0, context, std::move(open));
  pumpUntil([&] { return seen; });
  return seen;
}

// Triggers the menu item `item` of `window` and, once a modal box is up,
// closes the window by `way`. Returns whether the box was seen; `window`
// is then gone or, when it refused, still there with the box open.
inline bool closeWithABoxOpen(QWidget* window, windows::Handle handle, QAction* item, const CloseWay& way) {
  QPointer<QWidget> target(window);
  QPointer<QAction> action(item);
  return withABoxOpen(
      window,
      [action] {
        if (action) action->trigger();
      },
      [&](QWidget*) {
        if (target) way.close(target, handle);
      });
}

// The process's TERM, INT and HUP go back to their defaults after a case
// that asked the window to close on them.
struct TermRestored {
  ~TermRestored() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    ::sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
  }
};

}  // namespace vor::testsupport
