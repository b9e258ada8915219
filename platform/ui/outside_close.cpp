#include "platform/ui/outside_close.h"

#include <QApplication>
#include <QDialog>
#include <QAbstractButton>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "platform/ui/display_loss.h"
#include "platform/ui/message_box.h"

namespace vor::ui {
namespace {

const char kCancelledProperty[] = "vorCancelledFromOutside";

// A modal window, or a popup (a menu runs its own loop in exec() as a
// dialog does).
bool isBox(const QWidget* w) {
  return w && w->isWindow() && (w->isModal() || w->windowType() == Qt::Popup);
}

// Threads inside a CloseHold (UI thread only).
int g_holds = 0;

// The button that ends a message box as Esc does: its escape button, else
// its Cancel, No, Abort or Close, else the one button that rejects or says
// no, else its only button.
QAbstractButton* escapeOf(QMessageBox* box) {
  if (QAbstractButton* b = box->escapeButton()) return b;
  for (auto which : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort, QMessageBox::Close}) {
    if (QAbstractButton* b = box->button(which)) return b;
  }
  const QList<QAbstractButton*> buttons = box->buttons();
  for (auto role : {QMessageBox::RejectRole, QMessageBox::NoRole}) {
    QAbstractButton* found = nullptr;
    int count = 0;
    for (QAbstractButton* b : buttons) {
      if (box->buttonRole(b) == role) {
        found = b;
        ++count;
      }
    }
    if (count == 1) return found;
  }
  return buttons.size() == 1 ? buttons.front() : nullptr;
}

// Ends `box` as its Cancel would, from the event loop rather than from
// inside whatever shows or closes it: a dialog rejected before its exec()
// has started its loop would wait forever. A message box gets an answer, so
// that code asking it (the toolkit's own questions included) never reads
// "no button".
void cancelLater(QWidget* box) {
  box->setProperty(kCancelledProperty, true);
  QPointer<QWidget> guard(box);
  QMetaObject::invokeMethod(
      box,
      [guard] {
        if (!guard || !guard->isVisible()) return;
        if (auto* message = qobject_cast<QMessageBox*>(guard.data())) {
          if (QAbstractButton* b = escapeOf(message)) b->click();
          if (!guard || !guard->isVisible()) return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(guard.data())) dialog->reject();
        else guard->close();
      },
      Qt::QueuedConnection);
}

// Watches modal windows as they show and hide, with the event loop level
// each was shown at (that of the code that called its exec()), and runs the
// held closes once the boxes have ended.
class BoxWatch : public QObject {
 public:
  explicit BoxWatch(QObject* parent) : QObject(parent) {
    retry_.setInterval(10);
    connect(&retry_, &QTimer::timeout, this, [this] { runHeldCloses(); });
  }

  struct Shown {
    QPointer<QWidget> box;
    int level;
  };
  struct Held {
    QPointer<QWidget> window;
    std::function<void()> close;
    int level;
  };

  // The open boxes other than `window`, outermost first.
  std::vector<QWidget*> openBoxes(const QWidget* window) {
    prune();
    std::vector<QWidget*> boxes;
    for (const auto& s : shown_) {
      if (s.box != window) boxes.push_back(s.box);
    }
    // A modal window shown before the watch began, or one shown some other
    // way, counts as well.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w != window && isBox(w) && w->isVisible() && std::find(boxes.begin(), boxes.end(), w) == boxes.end())
        boxes.insert(boxes.begin(), w);
    }
    return boxes;
  }

  // The loop level the outermost box other than `window` was shown at, a
  // box that has just hidden and whose exec() has not returned yet included.
  int outerLevel(const QWidget* window) {
    prune();
    int level = QThread::currentThread()->loopLevel();
    for (const auto& s : shown_) {
      if (s.box != window) level = std::min(level, s.level);
    }
    for (int l : settling_) level = std::min(level, l);
    return level;
  }

  // Whether a box shown below `level` has hidden so recently that its loop
  // may still run the pass it hid in (see unsettle): code running at
  // `level` then runs inside that box's exec(), whose caller has not gone on.
  bool settlingBelow(int level) const {
    return std::any_of(settling_.begin(), settling_.end(), [level](int l) { return l < level; });
  }

  bool holds(const QWidget* window) const { return window && isHeldWindow(window); }

  void hold(QWidget* window, std::function<void()> close) {
    for (auto& h : held_) {
      if (h.window == window) return;
    }
    held_.push_back({window, std::move(close), outerLevel(window)});
    const auto boxes = openBoxes(window);
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) cancelLater(*it);
    retry_.start();
  }

  bool pending() {
    std::erase_if(held_, [](const Held& h) { return !h.window; });
    return !held_.empty();
  }

  void cancelEvery(bool on) {
    cancelEvery_ = on;
    if (!on) return;
    const auto boxes = openBoxes(nullptr);
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) cancelLater(*it);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (isBox(w)) {
        prune();
        shown_.push_back({w, QThread::currentThread()->loopLevel()});
        if (cancelEvery_ || (pending() && !isHeldWindow(w))) cancelLater(w);
      }
    } else if (event->type() == QEvent::Hide && watched->isWidgetType()) {
      for (auto it = shown_.begin(); it != shown_.end();) {
        if (it->box && it->box != watched) {
          ++it;
          continue;
        }
        if (it->box) unsettle(it->level);
        it = shown_.erase(it);
      }
    }
    return false;
  }

 private:
  void prune() {
    std::erase_if(shown_, [](const Shown& s) { return !s.box || !s.box->isVisible(); });
  }

  bool isHeldWindow(const QWidget* w) const {
    return std::any_of(held_.begin(), held_.end(), [w](const Held& h) { return h.window == w; });
  }

  // A box that has just hidden has told its loop to end, but that loop
  // still runs the rest of the pass it hid in (a timer due in the same pass
  // included), at the level of the loop it returns to. Settled again once a
  // pass of its own has begun: a call queued now runs in a later pass, and
  // the one it queues in turn later still, whatever pass the hide came in.
  // Until then a close from outside that arrives is held at the level the
  // box was shown at, as it would be while the box was up.
  void unsettle(int level) {
    settling_.push_back(level);
    QMetaObject::invokeMethod(
        this,
        [this] {
          QMetaObject::invokeMethod(
              this, [this] { settling_.erase(settling_.begin()); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
  }

  // Whether a close held at `heldLevel` may run in a loop at `level`. A box
  // shown from code that ran inside a loop ends when that loop is back: the
  // level the box was shown at, or one below. A box shown while no loop ran
  // (level 0: a start-up before the main loop, or code that events pumped
  // outside any loop ran) returns to code that goes on; the close waits
  // until that code has returned to whatever handles events next with the
  // box's loop left: the main loop (level 1, the application's exec() or
  // the main dialog's) or the pump. It never runs in the middle of
  // start-up code: a bus call's wait runs no timers or queued work, code
  // that pumps events holds a CloseHold, and any box the start-up still
  // shows ends at once while the close is held.
  bool mayRunAt(int heldLevel, int level) const {
    if (heldLevel > 0) return level <= heldLevel;
    return level <= 1 && settling_.empty();
  }

  void runHeldCloses() {
    // A method pumping events under a hold is still on the stack.
    if (g_holds > 0) return;
    const int level = QThread::currentThread()->loopLevel();
    for (size_t i = 0; i < held_.size();) {
      Held& h = held_[i];
      if (!h.window) {
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      if (!mayRunAt(h.level, level) || !openBoxes(h.window).empty()) {
        ++i;
        continue;
      }
      // The close is no longer held once it runs: a box its own close
      // shows is the user's to answer.
      Held ready = std::move(h);
      held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
      if (held_.empty()) retry_.stop();
      if (ready.close) ready.close();
      else ready.window->close();
      return;  // the close may have changed the lists; the next tick goes on
    }
    if (held_.empty()) retry_.stop();
  }

  std::vector<Shown> shown_;
  std::vector<Held> held_;
  QTimer retry_;
  bool cancelEvery_ = false;
  // The loop levels of the boxes that have hidden and not settled yet, the
  // earliest first.
  std::vector<int> settling_;
};

QPointer<BoxWatch> g_watch;

const char kRefusalName[] = "vorCloseRefusal";

// A child of the window, so that its query goes with it.
class CloseRefusal : public QObject {
 public:
  CloseRefusal(QWidget* window, std::function<bool()> query) : QObject(window), refuses(std::move(query)) {
    setObjectName(QLatin1String(kRefusalName));
  }
  std::function<bool()> refuses;
};

CloseRefusal* refusalOf(QWidget* window) {
  for (QObject* child : window->children()) {
    if (child->objectName() == QLatin1String(kRefusalName)) {
      if (auto* r = dynamic_cast<CloseRefusal*>(child)) return r;
    }
  }
  return nullptr;
}

BoxWatch* watch() {
  watchBoxes();
  return g_watch;
}

}  // namespace

void watchBoxes() {
  auto* app = QCoreApplication::instance();
  if (g_watch || !app || QThread::currentThread() != app->thread()) return;
  g_watch = new BoxWatch(app);
  app->installEventFilter(g_watch);
}

void closeFromOutside(QWidget* window, std::function<void()> close, std::function<bool()> refuses) {
  if (!window) return;
  BoxWatch* w = watch();
  // Without a display the boxes' loops never return to let a held close
  // run: it runs now.
  if (!w || displayLost()) {
    if (close) close();
    else window->close();
    return;
  }
  // A second request for a window already held keeps the first, though the
  // box it waits for may have hidden already: that box's exec() may still be
  // on the stack.
  if (w->holds(window)) return;
  // A box that has just hidden counts as open until its exec() has returned
  // to the code that opened it.
  if (g_holds == 0 && !w->settlingBelow(QThread::currentThread()->loopLevel()) && w->openBoxes(window).empty()) {
    if (close) close();
    else window->close();
    return;
  }
  if (!refuses) {
    if (CloseRefusal* r = refusalOf(window)) refuses = r->refuses;
  }
  if (refuses && refuses()) return;
  w->hold(window, std::move(close));
}

void setCloseRefusal(QWidget* window, std::function<bool()> refuses) {
  if (!window) return;
  if (CloseRefusal* r = refusalOf(window)) r->refuses = std::move(refuses);
  else new CloseRefusal(window, std::move(refuses));
}

CloseHold::CloseHold() {
  auto* app = QCoreApplication::instance();
  counted_ = app && QThread::currentThread() == app->thread();
  if (counted_) ++g_holds;
}

CloseHold::~CloseHold() {
  if (counted_) --g_holds;
}

bool CloseHold::closeWaiting() { return closeFromOutsidePending(); }

void pumpEvents(QEventLoop::ProcessEventsFlags flags) {
  CloseHold hold;
  QCoreApplication::processEvents(flags);
}

bool closeFromOutsidePending() { return g_watch && g_watch->pending(); }

void cancelEveryBox(bool on) {
  if (BoxWatch* w = watch()) w->cancelEvery(on);
}

bool cancelledFromOutside(const QWidget* box) { return box && box->property(kCancelledProperty).toBool(); }

int cancelledAnswer(int style) {
  const std::vector<int> buttons = buttonsOf(style);
  if (std::find(buttons.begin(), buttons.end(), kAnswerCancel) != buttons.end()) return kAnswerCancel;
  if (std::find(buttons.begin(), buttons.end(), kAnswerNo) != buttons.end()) return kAnswerNo;
  if (std::find(buttons.begin(), buttons.end(), kAnswerAbort) != buttons.end()) return kAnswerAbort;
  return buttons.front();
}

}  // namespace vor::ui

// Boxes are watched from the start, so that the loop level of a box open
// when a close arrives is known.
static void vorWatchBoxesAtStart() { vor::ui::watchBoxes(); }
Q_COREAPP_STARTUP_FUNCTION(vorWatchBoxesAtStart)
