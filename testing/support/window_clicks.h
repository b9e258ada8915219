// Clicks as the window system delivers them, through the widget's window
// rather than to the widget itself: the press gives the focus by the
// widget's policy, and a right button's press opens its menu the way a
// right click does (the menu's opening moves the focus as it does then).
#pragma once

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>

namespace vor::testsupport {

// A click on the middle of `widget`, which must be in a shown window.
inline void clickThroughWindow(QWidget* widget, Qt::MouseButton button = Qt::LeftButton) {
  QWidget* window = widget->window();
  const QPoint at = widget->mapTo(window, widget->rect().center());
  QTest::mouseClick(window->windowHandle(), button, {}, at);
}

// A right click on `widget`: the menu it opened, or null.
inline QMenu* rightClickMenu(QWidget* widget) {
  clickThroughWindow(widget, Qt::RightButton);
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

}  // namespace vor::testsupport
