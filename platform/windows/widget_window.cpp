/*
 * Ties a widget to a broker registration through a child object that forwards title changes and
 * unregisters on destruction. The handle is also stored as a property on the widget, which is how
 * handleOf finds it and how bindWidget detects a second binding.
 */
#include "platform/windows/widget_window.h"
#include "platform/ui/outside_close.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <stdexcept>

namespace vor::windows {
namespace {

const char kHandleProperty[] = "vorWindowHandle";

// A child of the widget, so that the window leaves the broker with it.
class WidgetBinding : public QObject {
 public:
  WidgetBinding(QWidget* widget, Handler handler, WindowOptions options) : QObject(widget) {
    // Becomes null when the widget is destroyed, so the handler can test it before closing.
    QPointer<QWidget> target(widget);
    handle_ = registerWindow(widget->windowTitle().toStdString(),
                             [handler = std::move(handler), target](std::uint32_t msg, std::int64_t wParam,
                                                                    std::int64_t lParam) {
                               // The caller's handler goes first; a close request reaches the
                               // widget only if that handler is empty or returns false.
                               if (handler && handler(msg, wParam, lParam)) return true;
                               if (!isCloseRequest(msg, wParam) || !target) return false;
                               ui::closeFromOutside(target);
                               return true;
                             },
                             options);
    widget->setProperty(kHandleProperty, QVariant::fromValue(quint32(handle_)));
    connect(widget, &QWidget::windowTitleChanged, this,
            [h = handle_](const QString& title) { setCaption(h, title.toStdString()); });
  }
  // Uses the stored handle, because the widget may already be partly destroyed when it deletes its
  // children.
  ~WidgetBinding() override { unregisterWindow(handle_); }

  Handle handle() const { return handle_; }

 private:
  Handle handle_ = 0;
};

}  // namespace

Handle bindWidget(QWidget* window, Handler handler, WindowOptions options) {
  if (!window || !window->isWindow()) throw std::invalid_argument("only a window can be bound to the window broker");
  if (handleOf(window)) throw std::invalid_argument("this widget is bound to the window broker already");
  return (new WidgetBinding(window, std::move(handler), options))->handle();
}

Handle handleOf(const QWidget* window) {
  // An unbound widget lacks the property, and the resulting invalid QVariant converts to 0.
  return window ? window->property(kHandleProperty).value<quint32>() : 0;
}

}  // namespace vor::windows
