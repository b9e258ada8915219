#include "platform/ui/box_focus.h"

#include <QFocusEvent>
#include <QWidget>

#include <utility>

namespace vor::ui {

namespace {

bool notPopup(const QEvent* event, QEvent::Type type) {
  return event->type() == type && static_cast<const QFocusEvent*>(event)->reason() != Qt::PopupFocusReason;
}

class BoxFocusWatch : public QObject {
 public:
  BoxFocusWatch(QWidget* taker, std::function<void()> entered, std::function<void()> left)
      : QObject(taker), entered_(std::move(entered)), left_(std::move(left)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (entered_ && entersBox(event)) entered_();
    else if (left_ && leavesBox(event)) left_();
    return false;
  }

 private:
  std::function<void()> entered_;
  std::function<void()> left_;
};

}  // namespace

bool entersBox(const QEvent* event) { return notPopup(event, QEvent::FocusIn); }

bool leavesBox(const QEvent* event) { return notPopup(event, QEvent::FocusOut); }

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
