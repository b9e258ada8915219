// Pastes into a one-line box as an operator does, driven offscreen: Ctrl+V,
// Shift+Insert, Paste from the box's right-click menu, or the middle button
// (where the platform keeps an X selection), and the undo and redo keys
// after. The box is a one-line box, or a combo, spin or date box, whose keys
// reach it as the keyboard's do (through the program's event filters). A
// table of addresses typed and pasted compares a masked box with an
// ordinary toolkit box given the same input mask.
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

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "testing/support/ways_in.h"

namespace vor::testsupport {

enum class BoxPaste { CtrlV, ShiftInsert, MenuPaste, MiddleButton };

inline const char* nameOf(BoxPaste way) {
  switch (way) {
    case BoxPaste::CtrlV: return "Ctrl+V";
    case BoxPaste::ShiftInsert: return "Shift+Insert";
    case BoxPaste::MenuPaste: return "the menu's Paste";
    case BoxPaste::MiddleButton: return "the middle button";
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

// Where the caret of `edit` stands, in the box's own coordinates.
inline QPoint caretPoint(QLineEdit* edit) {
  struct Peek : QLineEdit {
    static QRect caretOf(const QLineEdit* e) { return (e->*(&Peek::cursorRect))(); }
  };
  return Peek::caretOf(edit).center();
}

// Pastes into `box` the `way` an operator does. The menu's Paste must be
// offered and enabled; the middle button goes down and up at the caret.
inline void pasteBy(QWidget* box, BoxPaste way) {
  switch (way) {
    case BoxPaste::CtrlV: QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier); return;
    case BoxPaste::ShiftInsert: QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier); return;
    case BoxPaste::MiddleButton: {
      QLineEdit* edit = textBoxOf(box);
      QTest::mouseClick(edit, Qt::MiddleButton, {}, caretPoint(edit));
      return;
    }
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

// What a one-line box shows: its text with the prompts of its mask, its
// caret and its selection.
struct BoxState {
  std::string text;
  int caret = 0;
  int selectionStart = -1;
  int selected = 0;
  bool operator==(const BoxState&) const = default;
};

inline BoxState stateOf(const QLineEdit* edit) {
  return {edit->displayText().toStdString(), edit->cursorPosition(), edit->selectionStart(),
          static_cast<int>(edit->selectedText().size())};
}

inline void PrintTo(const BoxState& s, std::ostream* os) {
  *os << '"' << s.text << "\" caret " << s.caret;
  if (s.selected > 0) *os << ", " << s.selected << " selected from " << s.selectionStart;
}

// An edit of a masked box: keys typed or a text pasted, at the caret or
// over a selection.
enum class MaskedEditWay { Type, Paste };

struct MaskedEditCase {
  const char* what;
  QString start;  // typed into the emptied box first
  MaskedEditWay way;
  QString text;   // typed key by key, or pasted
  int from = -1;  // the caret, or the selection's start (-1: where the start left it)
  int length = 0; // the selection's length (-1: all of the box)
  QString shown;  // the text after the edit (empty: not stated)
};

// Addresses as people type and paste them, into "###.###.###.###" (an
// ordinary box's "999.999.999.999;_"): with their dots, in every usual form,
// the box's own form pasted back, over all and over a selection.
inline std::vector<MaskedEditCase> addressEditCases() {
  using W = MaskedEditWay;
  const QString full = QStringLiteral("127.000.077.130");
  return {
      {"127.0.77.131 typed", {}, W::Type, QStringLiteral("127.0.77.131"), -1, 0, QStringLiteral("127.0__.77_.131")},
      {"192.168.1.10 typed", {}, W::Type, QStringLiteral("192.168.1.10"), -1, 0, QStringLiteral("192.168.1__.10_")},
      {"10.200.30.4 typed", {}, W::Type, QStringLiteral("10.200.30.4"), -1, 0, QStringLiteral("10_.200.30_.4__")},
      {"10.1.2.3 typed", {}, W::Type, QStringLiteral("10.1.2.3"), -1, 0, QStringLiteral("10_.1__.2__.3__")},
      {"010.001.002.003 typed", {}, W::Type, QStringLiteral("010.001.002.003"), -1, 0, QStringLiteral("010.001.002.003")},
      {"digits alone typed", {}, W::Type, QStringLiteral("127000077130"), -1, 0, full},
      {"a dot typed on an emptied place after a full group", QStringLiteral("192.168.1.10"), W::Type,
       QStringLiteral(".5"), 4, 0, {}},
      {"the box's own form pasted over all", QStringLiteral("127.0.77.131"), W::Paste, full, 0, -1, full},
      {"010.001.002.003 pasted over all", QStringLiteral("192.168.1.10"), W::Paste, QStringLiteral("010.001.002.003"),
       0, -1, QStringLiteral("010.001.002.003")},
      {"127.0.77.131 pasted over all", QStringLiteral("10.1.2.3"), W::Paste, QStringLiteral("127.0.77.131"), 0, -1,
       QStringLiteral("127.0__.77_.131")},
      {"10.1.2.3 pasted into the emptied box", {}, W::Paste, QStringLiteral("10.1.2.3"), 0, 0,
       QStringLiteral("10_.1__.2__.3__")},
      {"a group pasted over its selected places", full, W::Paste, QStringLiteral("77"), 8, 3,
       QStringLiteral("127.000.77_.130")},
      {"two groups pasted over a selection across a dot", full, W::Paste, QStringLiteral("1.2"), 4, 7,
       QStringLiteral("127.1__.2__.130")},
      {"a group and its dot pasted over a selection", full, W::Paste, QStringLiteral("55."), 4, 4,
       QStringLiteral("127.55_.077.130")},
      {"a digit typed over a selected group", full, W::Type, QStringLiteral("5"), 4, 3, QStringLiteral("127.5__.077.130")},
      {"a group typed over a selection", full, W::Type, QStringLiteral("1.2"), 4, 7, QStringLiteral("127.1__.2__.130")},
      {"a group pasted at the caret, nothing selected", QStringLiteral("192.168.1.10"), W::Paste, QStringLiteral("33"),
       8, 0, {}},
      {"an address pasted at the caret mid-box", QStringLiteral("10.1"), W::Paste, QStringLiteral("2.3"), 8, 0, {}},
  };
}

// Runs `cases` in `box` (a program's masked box, whose keys reach it
// through the program's event filters) and in an ordinary toolkit box given
// `inputMask`, pasted by the toolkit's own paste: each case empties both,
// types its start, puts the caret or the selection in place, makes its
// edit, then Ctrl+Z, Ctrl+Shift+Z and a digit. The text, caret and
// selection of the two boxes are the same after every key and every step;
// a case's stated text is the ordinary box's. A paste runs by Ctrl+V, by
// the menu's Paste, and by the middle button where there is an X selection.
inline void expectEditedAsAnOrdinaryBox(QWidget* box, const QString& inputMask,
                                       const std::vector<MaskedEditCase>& cases) {
  QLineEdit* edit = textBoxOf(box);
  ASSERT_NE(edit, nullptr) << "no text box";
  QLineEdit ordinary;
  ordinary.setInputMask(inputMask);
  ordinary.setFont(edit->font());
  ordinary.resize(edit->size());
  auto same = [&](const std::string& step) {
    EXPECT_EQ(stateOf(edit), stateOf(&ordinary)) << step << " (this box, then the ordinary box)";
  };
  auto type = [&](const QString& keys, const char* what) {
    for (const QChar c : keys) {
      QTest::keyClicks(box, QString(c));
      QTest::keyClicks(&ordinary, QString(c));
      same(std::string(what) + ", \"" + QString(c).toStdString() + "\" typed");
    }
  };
  std::vector<BoxPaste> ways{BoxPaste::CtrlV, BoxPaste::MenuPaste};
  if (QGuiApplication::clipboard()->supportsSelection()) ways.push_back(BoxPaste::MiddleButton);
  for (const MaskedEditCase& c : cases) {
    const std::vector<BoxPaste> runs = c.way == MaskedEditWay::Paste ? ways : std::vector<BoxPaste>{BoxPaste::CtrlV};
    for (BoxPaste way : runs) {
      // A middle button puts the caret where it goes down, so that it
      // pastes over no selection.
      if (way == BoxPaste::MiddleButton && c.length != 0) continue;
      SCOPED_TRACE(std::string(c.what) + (c.way == MaskedEditWay::Paste ? std::string(", ") + nameOf(way) : ""));
      for (QLineEdit* e : {edit, &ordinary}) {
        e->selectAll();
        QTest::keyClick(e == edit ? box : e, Qt::Key_Delete);
        e->setCursorPosition(0);
      }
      same("emptied");
      type(c.start, "the start");
      if (c.from >= 0) {
        for (QLineEdit* e : {edit, &ordinary}) {
          if (c.length < 0) {
            e->selectAll();
          } else if (c.length > 0) {
            e->setSelection(c.from, c.length);
          } else {
            e->setCursorPosition(c.from);
          }
        }
        same("the caret or selection put in place");
      }
      if (c.way == MaskedEditWay::Type) {
        type(c.text, "the edit");
      } else {
        putOnClipboard(c.text);
        pasteBy(box, way);
        if (way == BoxPaste::MiddleButton)
          QTest::mouseClick(&ordinary, Qt::MiddleButton, {}, caretPoint(&ordinary));
        else
          ordinary.paste();
        same("the paste");
      }
      if (!c.shown.isEmpty()) {
        EXPECT_EQ(ordinary.displayText().toStdString(), c.shown.toStdString()) << "the ordinary box";
      }
      undoKey(box);
      undoKey(&ordinary);
      same("Ctrl+Z");
      redoKey(box);
      redoKey(&ordinary);
      same("Ctrl+Shift+Z");
      type(QStringLiteral("5"), "after redo");
    }
  }
  QApplication::clipboard()->clear();
}

}  // namespace vor::testsupport
