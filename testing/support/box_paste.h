// Pastes into a one-line box as an operator does, driven offscreen: Ctrl+V,
// Shift+Insert, or Paste from the box's right-click menu, and the undo and
// redo keys after. The box is a one-line box, or a combo, spin or date box,
// whose keys reach it as the keyboard's do (through the program's event
// filters).
#pragma once

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include "testing/support/ways_in.h"

namespace vor::testsupport {

enum class BoxPaste { CtrlV, ShiftInsert, MenuPaste };

inline const char* nameOf(BoxPaste way) {
  switch (way) {
    case BoxPaste::CtrlV: return "Ctrl+V";
    case BoxPaste::ShiftInsert: return "Shift+Insert";
    case BoxPaste::MenuPaste: return "the menu's Paste";
  }
  return "?";
}

// The one-line box a combo, spin or date box edits in; the box itself
// otherwise.
inline QLineEdit* textBoxOf(QWidget* box) {
  if (auto* edit = qobject_cast<QLineEdit*>(box)) return edit;
  if (auto* combo = qobject_cast<QComboBox*>(box)) return combo->lineEdit();
  return box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
}

// The commands of the menu a right click on the box's text opens, without
// their keys; the menu is closed after. Empty when no menu opens.
inline QStringList boxMenuCommands(QWidget* box) {
  QLineEdit* edit = textBoxOf(box);
  const QPoint at = edit->rect().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit->mapToGlobal(at));
  QApplication::sendEvent(edit, &event);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  QStringList commands;
  if (!menu) return commands;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) commands << a->text().section(QLatin1Char('\t'), 0, 0);
  menu->close();
  return commands;
}

// Pastes into `box` the `way` an operator does. The menu's Paste must be
// offered and enabled.
inline void pasteBy(QWidget* box, BoxPaste way) {
  switch (way) {
    case BoxPaste::CtrlV: QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier); return;
    case BoxPaste::ShiftInsert: QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier); return;
    case BoxPaste::MenuPaste: break;
  }
  QLineEdit* edit = textBoxOf(box);
  const QPoint at = edit->rect().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit->mapToGlobal(at));
  QApplication::sendEvent(edit, &event);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr) << "a right click opened no menu";
  QAction* paste = nullptr;
  for (QAction* a : menu->actions())
    if (a->text().section(QLatin1Char('\t'), 0, 0) == QLatin1String("&Paste")) paste = a;
  if (!paste || !paste->isEnabled()) menu->close();
  ASSERT_NE(paste, nullptr) << "the menu offers no Paste";
  ASSERT_TRUE(paste->isEnabled()) << "the menu's Paste is not enabled";
  paste->trigger();
  menu->close();
}

// The undo and redo keys (Ctrl+Z, Ctrl+Shift+Z).
inline void undoKey(QWidget* box) { QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier); }
inline void redoKey(QWidget* box) { QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

// In a program's box, by each way of pasting: the box emptied, "ab"
// typed, Backspace over it, "D0" typed, "XY" pasted: Ctrl+Z gives "D0",
// the paste alone taken back, and redo gives "D0XY".
inline void expectPasteUndoneAlone(QWidget* box) {
  QLineEdit* edit = textBoxOf(box);
  ASSERT_NE(edit, nullptr) << "no text box";
  for (BoxPaste way : {BoxPaste::CtrlV, BoxPaste::ShiftInsert, BoxPaste::MenuPaste}) {
    SCOPED_TRACE(nameOf(way));
    edit->clear();
    putOnClipboard(QStringLiteral("XY"));
    QTest::keyClicks(box, QStringLiteral("ab"));
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, QStringLiteral("D0"));
    ASSERT_EQ(edit->text().toStdString(), "D0") << "typed";
    pasteBy(box, way);
    EXPECT_EQ(edit->text().toStdString(), "D0XY") << "pasted";
    undoKey(box);
    EXPECT_EQ(edit->text().toStdString(), "D0") << "undo took back more or less than the paste";
    redoKey(box);
    EXPECT_EQ(edit->text().toStdString(), "D0XY") << "redo did not bring the paste back";
  }
  QApplication::clipboard()->clear();
}

}  // namespace vor::testsupport
