#include "display_station/lyr2/input_hold.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace vor::lyr2 {
namespace {

bool heldKind(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::Shortcut:
      return true;
    default:
      return false;
  }
}

// The event to hand on later. Keys and mouse actions are made anew, so
// that they arrive as events the program sends itself: a key handed on
// then tries the window's shortcuts first, as the operator's key would
// have done.
std::unique_ptr<QEvent> copyOf(const QEvent* e) {
  switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto* k = static_cast<const QKeyEvent*>(e);
      return std::make_unique<QKeyEvent>(k->type(), k->key(), k->modifiers(), k->nativeScanCode(),
                                         k->nativeVirtualKey(), k->nativeModifiers(), k->text(), k->isAutoRepeat(),
                                         k->count(), k->device());
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      const auto* m = static_cast<const QMouseEvent*>(e);
      return std::make_unique<QMouseEvent>(m->type(), m->position(), m->scenePosition(), m->globalPosition(),
                                           m->button(), m->buttons(), m->modifiers(), m->pointingDevice());
    }
    default:
      return std::unique_ptr<QEvent>(e->clone());
  }
}

}  // namespace

InputHold::InputHold(QWidget* window) : window_(window) {}

InputHold::~InputHold() { stop(); }

bool InputHold::ours(const QObject* o) const {
  // Menus and their actions are children of the window too, though a shown
  // menu is a window of its own.
  for (; o; o = o->parent())
    if (o == window_) return true;
  return false;
}

void InputHold::hold() {
  if (holding_) return;
  holding_ = true;
  QCoreApplication::instance()->installEventFilter(this);
}

void InputHold::stop() {
  if (!holding_) return;
  holding_ = false;
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void InputHold::release() {
  stop();
  std::vector<Held> held;
  held.swap(held_);
  for (Held& h : held)
    if (h.receiver) QCoreApplication::postEvent(h.receiver, h.event.release());
}

void InputHold::discard() {
  stop();
  held_.clear();
}

bool InputHold::eventFilter(QObject* watched, QEvent* event) {
  if (!holding_) return false;
  const QEvent::Type type = event->type();
  if (type == QEvent::ShortcutOverride) {
    // The key's shortcut is tried when the key is handed on, not now.
    if (!ours(watched)) return false;
    event->accept();
    return true;
  }
  if (!heldKind(type) || !ours(watched)) return false;
  held_.push_back({watched, copyOf(event)});
  return true;
}

}  // namespace vor::lyr2
