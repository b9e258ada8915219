// Mouse clicks sent to the widget's top-level window at the widget's place,
// not to the widget itself, so that the toolkit routes them as it routes a
// real click: the press gives the focus by the widget's policy, and a right
// button's press opens the widget's menu, whose opening moves the focus.
#pragma once

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <optional>
#include <string>

namespace vor::testsupport {

// A click on `widget` at `at` (the middle when not given), which must be in
// a shown window.
inline void clickThroughWindow(QWidget* widget, Qt::MouseButton button = Qt::LeftButton,
                               std::optional<QPoint> at = std::nullopt) {
  QWidget* window = widget->window();
  QTest::mouseClick(window->windowHandle(), button, {}, widget->mapTo(window, at.value_or(widget->rect().center())));
}

// A right click on `widget` (at `at`, else its middle): the menu it opened,
// or null.
inline QMenu* rightClickMenu(QWidget* widget, std::optional<QPoint> at = std::nullopt) {
  clickThroughWindow(widget, Qt::RightButton, at);
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// A key pressed where the focus is, as the keyboard gives it (Tab moves
// the focus on to the next control).
inline void pressWhereFocused(Qt::Key key) {
  if (QWidget* focused = QApplication::focusWidget()) QTest::keyClick(focused, key);
}

// A right click on `widget` (at `at`, else its middle) that opens its menu,
// then Escape on the menu: "" when the menu opened and closed, else what
// did not happen.
inline std::string openAndCloseMenu(QWidget* widget, std::optional<QPoint> at = std::nullopt) {
  QMenu* menu = rightClickMenu(widget, at);
  if (!menu) return "a right click opened no menu";
  QTest::keyClick(menu, Qt::Key_Escape);
  if (QApplication::activePopupWidget()) return "Escape left the menu open";
  return "";
}

}  // namespace vor::testsupport
