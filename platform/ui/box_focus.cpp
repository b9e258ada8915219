#include "platform/ui/box_focus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace vor::ui {

namespace {

bool focusEvent(const QEvent* event, QEvent::Type type) {
  return event->type() == type && static_cast<const QFocusEvent*>(event)->reason() != Qt::PopupFocusReason;
}

// A FocusOut because the program lost the activation to another
// application: the toolkit takes the focus from the box with the
// activation's reason once no window of the program is active.
bool lostWithTheActivation(const QEvent* event) {
  return event->type() == QEvent::FocusOut &&
         static_cast<const QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason &&
         QApplication::activeWindow() == nullptr;
}

// A FocusOut of the operator leaving the box: neither a popup taking the
// focus nor the program losing the activation.
bool leftTheBox(const QEvent* event) {
  return focusEvent(event, QEvent::FocusOut) && !lostWithTheActivation(event);
}

// The widgets that had the focus when the program lost the activation and
// have not had it since, for entersBox (a box's watch follows its own box
// and needs none of this). The toolkit says a focus change (focusChanged)
// after its FocusOut and FocusIn, so during the FocusIn that gives such a
// widget the focus again it is still listed.
std::vector<QPointer<QWidget>>& heldAway() {
  static std::vector<QPointer<QWidget>> held;
  return held;
}

bool isHeldAway(const QWidget* w) {
  const auto& held = heldAway();
  return w && std::find(held.begin(), held.end(), w) != held.end();
}

void followTheFocus() {
  static QPointer<QApplication> followed;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || followed == app) return;
  followed = app;
  QObject::connect(app, &QApplication::focusChanged, app, [](QWidget* old, QWidget* now) {
    auto& held = heldAway();
    std::erase_if(held, [now](const QPointer<QWidget>& w) { return !w || w == now; });
    if (!now && old && QApplication::activeWindow() == nullptr && !isHeldAway(old)) held.emplace_back(old);
  });
}

class BoxFocusWatch : public QObject {
 public:
  BoxFocusWatch(QWidget* taker, std::function<void()> entered, std::function<void()> left)
      : QObject(taker), taker_(taker), type_(taker->metaObject()), entered_(std::move(entered)), left_(std::move(left)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (lostWithTheActivation(event)) {
      awaitTheActivation();
    } else if (away_ && event->type() == QEvent::FocusIn) {
      // Back in the box it never left.
      stopAwaiting();
    } else if (entered_ && focusEvent(event, QEvent::FocusIn)) {
      entered_();
    } else if (left_ && leftTheBox(event) && !beingDestroyed()) {
      left_();
    }
    return false;
  }

 private:
  // The program is activated again; the focus going elsewhere than the box
  // leaves it then.
  void awaitTheActivation() {
    away_ = true;
    if (activation_) return;
    activation_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      if (!now || !away_) return;
      stopAwaiting();
      if (now != taker_ && taker_->isVisible() && left_) left_();
    });
  }

  // A box being destroyed gives up the focus (its QWidget destructor clears
  // it) with its window half gone: no leaving, whose action may work on the
  // window's other controls. By then the box is no more than a QWidget, a
  // class that the box's own class derives from.
  bool beingDestroyed() {
    const QMetaObject* now = taker_->metaObject();
    if (now == type_) return false;
    if (now->inherits(type_)) {
      type_ = now;  // watched from a constructor of a class the box derives from
      return false;
    }
    return true;
  }

  void stopAwaiting() {
    away_ = false;
    disconnect(activation_);
    activation_ = {};
  }

  QWidget* taker_;
  const QMetaObject* type_;  // the box's class
  std::function<void()> entered_;
  std::function<void()> left_;
  bool away_ = false;
  QMetaObject::Connection activation_;
};

}  // namespace

bool entersBox(const QEvent* event) {
  followTheFocus();
  // The FocusIn goes to the widget that has just become the focus widget.
  return focusEvent(event, QEvent::FocusIn) && !isHeldAway(QApplication::focusWidget());
}

bool leavesBox(const QEvent* event) {
  followTheFocus();
  return leftTheBox(event);
}

QWidget* focusTaker(QWidget* box) {
  QWidget* taker = box;
  while (QWidget* proxy = taker->focusProxy()) taker = proxy;
  return taker;
}

void watchBoxFocus(QWidget* box, std::function<void()> entered, std::function<void()> left) {
  QWidget* taker = focusTaker(box);
  taker->installEventFilter(new BoxFocusWatch(taker, std::move(entered), std::move(left)));
}

}  // namespace vor::ui
