#include "platform/ui/box_focus.h"

#include <QFocusEvent>

namespace vor::ui {

namespace {

bool notPopup(const QEvent* event, QEvent::Type type) {
  return event->type() == type && static_cast<const QFocusEvent*>(event)->reason() != Qt::PopupFocusReason;
}

}  // namespace

bool entersBox(const QEvent* event) { return notPopup(event, QEvent::FocusIn); }

bool leavesBox(const QEvent* event) { return notPopup(event, QEvent::FocusOut); }

}  // namespace vor::ui
