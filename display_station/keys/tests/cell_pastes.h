// The ways text comes into a key editor's cell box besides typing, driven
// as an operator drives them: the paste keys, Paste from the box's menu, a
// drop of text and the middle button (which takes the X selection, so only
// on an X server).
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "testing/support/box_paste.h"
#include "testing/support/drops.h"

namespace vor::keys::test {

enum class CellPaste { CtrlV, ShiftInsert, MenuPaste, Drop, MiddleButton, CtrlVPressedAlone };

inline const char* nameOf(CellPaste way) {
  switch (way) {
    case CellPaste::CtrlV: return "Ctrl+V";
    case CellPaste::ShiftInsert: return "Shift+Insert";
    case CellPaste::MenuPaste: return "the menu's Paste";
    case CellPaste::Drop: return "a drop of text";
    case CellPaste::MiddleButton: return "the middle button";
    case CellPaste::CtrlVPressedAlone: return "Ctrl+V, Ctrl down before the box had the focus";
  }
  return "?";
}

// Puts `dropped` (a drop carries its own text) or the clipboard's text into
// `box` the `way` given.
inline void pasteInto(QLineEdit* box, CellPaste way, const QString& dropped) {
  const QPoint middle = box->rect().center();
  switch (way) {
    case CellPaste::CtrlV: testsupport::pasteBy(box, testsupport::BoxPaste::CtrlV); return;
    case CellPaste::ShiftInsert: testsupport::pasteBy(box, testsupport::BoxPaste::ShiftInsert); return;
    case CellPaste::MenuPaste: testsupport::pasteBy(box, testsupport::BoxPaste::MenuPaste); return;
    case CellPaste::Drop:
      EXPECT_NE(testsupport::dropOn(box, middle, *testsupport::textData(dropped)), Qt::IgnoreAction)
          << "the box refused the drop";
      return;
    case CellPaste::MiddleButton: QTest::mouseClick(box, Qt::MiddleButton, Qt::NoModifier, middle); return;
    case CellPaste::CtrlVPressedAlone: {
      // The V key alone reaches the box: Ctrl went down before it had the focus.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
      QApplication::sendEvent(box, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
      QApplication::sendEvent(box, &release);
      return;
    }
  }
}

}  // namespace vor::keys::test
