// Keys typed as an operator types them: into the active window, each one to
// the control that has the focus at that moment.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "testing/support/app_support.h"

namespace vor::keys::test {

// Makes `window` the active window, as the operator's click on it does.
inline bool activate(QWidget* window) {
  window->activateWindow();
  return testsupport::pumpUntil([window] { return QApplication::activeWindow() == window; });
}

// "\t" is Tab, "\b" Shift+Tab, "\n" Enter; any other character its key.
inline void operatorTypes(QWidget* window, const char* keys) {
  for (const char* c = keys; *c; ++c) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_TRUE(to && to->window() == window) << "before key " << (c - keys) << " of \"" << keys << "\"";
    if (*c == '\t')
      QTest::keyClick(to, Qt::Key_Tab);
    else if (*c == '\b')
      QTest::keyClick(to, Qt::Key_Backtab, Qt::ShiftModifier);
    else if (*c == '\n')
      QTest::keyClick(to, Qt::Key_Return);
    else
      QTest::keyClick(to, *c);
  }
}

}  // namespace vor::keys::test
