// Pastes into a one-line box as an operator does, driven offscreen: Ctrl+V,
// Shift+Insert, Paste from the box's right-click menu, or the middle button
// (where the platform keeps an X selection), and the undo and redo keys
// after. The box is a one-line box, or a combo, spin or date box, whose keys
// reach it as the keyboard's do (through the program's event filters). A
// table of addresses typed and pasted compares a masked box with an
// ordinary toolkit box given the same input mask, and an address box of four
// decimal groups (the platform's address control) with its own reference.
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

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "platform/net/net.h"
#include "testing/support/drops.h"
#include "testing/support/ways_in.h"

namespace vor::testsupport {

// The ways a text is put into a box from outside: the paste keys, the
// menu's Paste, the middle button (the X selection), and a drop of the
// clipboard's text at the caret.
enum class BoxPaste { CtrlV, ShiftInsert, MenuPaste, MiddleButton, Drop };

inline const char* nameOf(BoxPaste way) {
  switch (way) {
    case BoxPaste::CtrlV: return "Ctrl+V";
    case BoxPaste::ShiftInsert: return "Shift+Insert";
    case BoxPaste::MenuPaste: return "the menu's Paste";
    case BoxPaste::MiddleButton: return "the middle button";
    case BoxPaste::Drop: return "a drop";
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

// Drops the clipboard's text on `edit` at its caret, as a text dragged from
// another program.
inline void dropClipboardText(QLineEdit* edit) {
  const auto data = textData(QGuiApplication::clipboard()->text());
  EXPECT_NE(dropOn(edit, caretPoint(edit), *data), Qt::IgnoreAction) << "the box refused the drop";
}

// Pastes into `box` the `way` an operator does. The menu's Paste must be
// offered and enabled; the middle button goes down and up at the caret; a
// drop drops the clipboard's text at the caret.
inline void pasteBy(QWidget* box, BoxPaste way) {
  switch (way) {
    case BoxPaste::CtrlV: QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier); return;
    case BoxPaste::ShiftInsert: QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier); return;
    case BoxPaste::MiddleButton: {
      QLineEdit* edit = textBoxOf(box);
      QTest::mouseClick(edit, Qt::MiddleButton, {}, caretPoint(edit));
      return;
    }
    case BoxPaste::Drop: dropClipboardText(textBoxOf(box)); return;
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
// the box's own form pasted back, over all and over a selection, and as
// they come from other programs: longer than the box's 15 places, with
// blanks, a tab, line ends or words before and after them, with a port or
// a node name after them (a line of the console's node list).
inline std::vector<MaskedEditCase> addressEditCases() {
  using W = MaskedEditWay;
  const QString full = QStringLiteral("127.000.077.130");
  return {
      {"a blank typed before an address", {}, W::Type, QStringLiteral(" 127.0.77.131"), -1, 0,
       QStringLiteral("127.0__.77_.131")},
      {"words typed before an address and a blank after it", {}, W::Type, QStringLiteral("IP: 10.1.2.3 "), -1, 0,
       QStringLiteral("10_.1__.2__.3__")},
      {"a blank and the box's form pasted over all", QStringLiteral("10.1.2.3"), W::Paste,
       QStringLiteral(" 127.000.077.131"), 0, -1, QStringLiteral("127.000.077.131")},
      {"a tab and an address pasted over all", QStringLiteral("10.1.2.3"), W::Paste,
       QStringLiteral("\t192.168.100.200"), 0, -1, QStringLiteral("192.168.100.200")},
      {"an address between line ends pasted over all", QStringLiteral("10.1.2.3"), W::Paste,
       QStringLiteral("\n127.000.077.131\n"), 0, -1, QStringLiteral("127.000.077.131")},
      {"\"IP: \" and an address pasted over all", QStringLiteral("10.1.2.3"), W::Paste,
       QStringLiteral("IP: 127.0.77.131"), 0, -1, QStringLiteral("127.0__.77_.131")},
      {"an address and a blank pasted over all", QStringLiteral("10.1.2.3"), W::Paste,
       QStringLiteral("127.0.77.150 "), 0, -1, QStringLiteral("127.0__.77_.150")},
      {"a blank and an address pasted into the emptied box", {}, W::Paste, QStringLiteral(" 127.000.077.131"), 0, 0,
       QStringLiteral("127.000.077.131")},
      {"an address and a CR LF pasted into the emptied box", {}, W::Paste, QStringLiteral("127.000.077.150\r\n"), 0,
       0, QStringLiteral("127.000.077.150")},
      {"a line of a list pasted into the emptied box", {}, W::Paste,
       QStringLiteral("\tNem IP Address:  010.001.002.003  \r\n"), 0, 0, QStringLiteral("010.001.002.003")},
      {"an address and a port pasted over all", QStringLiteral("10.1.2.3"), W::Paste,
       QStringLiteral("127.0.77.131:8080"), 0, -1, QStringLiteral("127.0__.77_.131")},
      {"an address and a port pasted into the emptied box", {}, W::Paste, QStringLiteral("127.0.77.131:8080"), 0, 0,
       QStringLiteral("127.0__.77_.131")},
      {"a line of the console's node list pasted over all", QStringLiteral("10.1.2.3"), W::Paste,
       QStringLiteral("127.000.077.134:NODE-134"), 0, -1, QStringLiteral("127.000.077.134")},
      {"a line of the console's node list pasted into the emptied box", {}, W::Paste,
       QStringLiteral("127.000.077.134:NODE-134"), 0, 0, QStringLiteral("127.000.077.134")},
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
// a case's stated text is the ordinary box's. A paste runs by Ctrl+V,
// Shift+Insert and the menu's Paste, and, where it pastes over no
// selection, by a drop at the caret and by the middle button where there is
// an X selection.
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
  std::vector<BoxPaste> ways{BoxPaste::CtrlV, BoxPaste::ShiftInsert, BoxPaste::MenuPaste, BoxPaste::Drop};
  if (QGuiApplication::clipboard()->supportsSelection()) ways.push_back(BoxPaste::MiddleButton);
  for (const MaskedEditCase& c : cases) {
    const std::vector<BoxPaste> runs = c.way == MaskedEditWay::Paste ? ways : std::vector<BoxPaste>{BoxPaste::CtrlV};
    for (BoxPaste way : runs) {
      // A middle button or a drop puts the caret where it goes down, so
      // that it pastes over no selection.
      if ((way == BoxPaste::MiddleButton || way == BoxPaste::Drop) && c.length != 0) continue;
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
        else if (way == BoxPaste::Drop)
          dropClipboardText(&ordinary);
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

// The reference of an address box of four decimal groups (the platform's
// address control, as the console's test address box is): the address it
// reads after case `c` of the table, or nullopt for a case that edits part
// of a masked box's places (only cases that type into the emptied box, or
// paste over all of it or into the emptied box, give a whole address).
// Pasted: the address net::parseIPv4 reads from the text's first number
// (a run of digits and points beginning with a digit, the points that end
// it left out), with what follows it (a port, a node name) left out as a
// masked box leaves out what does not fit it; nullopt when that is no
// address, when the text holds no digit, or when a later number of the
// text is an address too (a text with two addresses is refused). Typed:
// each group as typed, read as decimal (an empty or missing group reads
// 0): a dot ends a group, a fourth digit begins the next one, as the
// control moves on after three; a key that is neither a digit nor a dot, a
// dot after the fourth group's start and a digit that would take a group
// above 255 are refused.
inline std::optional<std::string> groupsAddressAfter(const MaskedEditCase& c) {
  const bool whole = c.length < 0 || (c.start.isEmpty() && c.length == 0 && c.from <= 0);
  if (!whole) return std::nullopt;
  const std::string text = c.text.toStdString();
  if (c.way == MaskedEditWay::Paste) {
    const std::regex number("[0-9][0-9.]*");
    std::vector<std::optional<std::uint32_t>> numbers;  // each number, read as an address where it is one
    for (auto m = std::sregex_iterator(text.begin(), text.end(), number); m != std::sregex_iterator(); ++m) {
      std::string n = m->str();
      n.erase(n.find_last_not_of('.') + 1);
      std::uint32_t address = 0;
      numbers.push_back(net::parseIPv4(n, address) ? std::optional<std::uint32_t>(address) : std::nullopt);
    }
    if (numbers.empty() || !numbers.front()) return std::nullopt;
    const auto addresses = std::count_if(numbers.begin(), numbers.end(), [](const auto& n) { return n.has_value(); });
    if (addresses != 1) return std::nullopt;
    return net::formatIPv4(*numbers.front());
  }
  int groups[4] = {0, 0, 0, 0};
  int digits[4] = {0, 0, 0, 0};
  int at = 0;
  for (const char key : text) {
    if (key == '.') {
      if (at < 3) ++at;
      continue;
    }
    if (key < '0' || key > '9') continue;
    if (digits[at] == 3) {
      if (at == 3) continue;
      ++at;
    }
    const int value = groups[at] * 10 + (key - '0');
    if (value > 255) continue;
    groups[at] = value;
    ++digits[at];
  }
  return std::to_string(groups[0]) + "." + std::to_string(groups[1]) + "." + std::to_string(groups[2]) + "." +
         std::to_string(groups[3]);
}

// Runs the cases of `cases` that give a whole address (groupsAddressAfter)
// in `box`, an address box of four decimal groups whose keys reach it
// through the program's event filters: each case empties the box, types its
// start and selects all of it where it pastes over all, then types or
// pastes its text; `address` (the box's reading) is then the reference's.
// A paste runs by Ctrl+V, Shift+Insert, the menu's Paste, a drop, and the
// middle button where there is an X selection (a drop and the middle button
// only into the emptied box), each one undo step: Ctrl+Z gives back the
// text before it, Ctrl+Shift+Z the paste again. Says how many cases ran.
inline int expectAddressesReadAsTheirReference(QWidget* box, const std::function<std::string()>& address,
                                               const std::vector<MaskedEditCase>& cases) {
  QLineEdit* edit = textBoxOf(box);
  EXPECT_NE(edit, nullptr) << "no text box";
  if (!edit) return 0;
  std::vector<BoxPaste> ways{BoxPaste::CtrlV, BoxPaste::ShiftInsert, BoxPaste::MenuPaste, BoxPaste::Drop};
  if (QGuiApplication::clipboard()->supportsSelection()) ways.push_back(BoxPaste::MiddleButton);
  int ran = 0;
  for (const MaskedEditCase& c : cases) {
    const std::optional<std::string> reference = groupsAddressAfter(c);
    if (!reference) continue;
    ++ran;
    const std::vector<BoxPaste> runs = c.way == MaskedEditWay::Paste ? ways : std::vector<BoxPaste>{BoxPaste::CtrlV};
    for (BoxPaste way : runs) {
      if ((way == BoxPaste::MiddleButton || way == BoxPaste::Drop) && c.length != 0) continue;
      SCOPED_TRACE(std::string(c.what) + (c.way == MaskedEditWay::Paste ? std::string(", ") + nameOf(way) : ""));
      edit->selectAll();
      QTest::keyClick(box, Qt::Key_Delete);
      EXPECT_EQ(edit->text().toStdString(), "") << "the box was not emptied";
      QTest::keyClicks(box, c.start);
      if (c.length < 0) edit->selectAll();
      if (c.way == MaskedEditWay::Type) {
        QTest::keyClicks(box, c.text);
        EXPECT_EQ(address(), *reference) << "typed \"" << c.text.toStdString() << "\", the box shows \""
                                         << edit->text().toStdString() << '"';
        continue;
      }
      const QString before = edit->text();
      putOnClipboard(c.text);
      pasteBy(box, way);
      EXPECT_EQ(address(), *reference) << "pasted \"" << c.text.toStdString() << "\", the box shows \""
                                       << edit->text().toStdString() << '"';
      const QString pasted = edit->text();
      undoKey(box);
      EXPECT_EQ(edit->text().toStdString(), before.toStdString()) << "Ctrl+Z did not give the text before the paste";
      redoKey(box);
      EXPECT_EQ(edit->text().toStdString(), pasted.toStdString()) << "Ctrl+Shift+Z did not give the paste again";
    }
  }
  QApplication::clipboard()->clear();
  return ran;
}

}  // namespace vor::testsupport
