#include "platform/ui/display_loss.h"

#include <QApplication>
#include <QEvent>
#include <QString>
#include <QThread>
#include <QWidget>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/message_box.h"
#include "platform/ui/session_end.h"

namespace vor::ui {
namespace {

// How the toolkit says the display has gone: from its event loop ("... (error
// N). Did the X11 server die?"), and from the display library's I/O error
// handler (": <cause> (code N)"). Either ends the process once said.
constexpr char kLossWarning[] = "The X11 connection broke";

std::atomic<bool> g_lost{false};
bool g_watching = false;
QtMessageHandler g_previous = nullptr;

bool onGuiThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// The boxes open now belong to the stack frames that run them (a message
// box of a window's method lives on its stack), which never resume: they are
// taken from their windows, so that a window deleted below does not delete
// them as its children.
void detachOpenBoxes() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->parentWidget() && (w->isModal() || w->windowType() == Qt::Popup)) w->setParent(nullptr);
  }
}

[[noreturn]] void endForLoss() {
  // Nobody can answer a box any more: one asked for by an end answers with
  // its default button, as without a display.
  setHeadlessOverride(true);
  detachOpenBoxes();
  runSessionEndsNow();
  // What the ends closed goes now, its links and workers stopped in its
  // destructor: the event loop that would delete it never runs again. A
  // destructor may hand one more object over.
  for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::fflush(nullptr);
  // Ended without running exit()'s destructors: the toolkit's and the bus's
  // threads still run, and nothing they use may go under them.
  std::_Exit(kDisplayLostStatus);
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (g_previous) g_previous(type, context, text);
  else std::fprintf(stderr, "%s\n", qPrintable(text));
  if (type != QtWarningMsg || !text.startsWith(QLatin1String(kLossWarning))) return;
  // Said again while the ends run (a box's own loop found it): the toolkit
  // ends the process then.
  if (!onGuiThread() || g_lost.exchange(true)) return;
  endForLoss();
}

}  // namespace

void watchDisplayLoss() {
  if (g_watching || !onGuiThread()) return;
  g_watching = true;
  g_previous = qInstallMessageHandler(handleMessage);
}

bool displayLost() { return g_lost.load(); }

}  // namespace vor::ui
