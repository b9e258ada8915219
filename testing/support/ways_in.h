// The ways text can reach a text pane from outside its program's own
// writing, driven offscreen: the program's paste commands, the paste keys,
// the middle button, a drop of text, a drop of a file and a drag of the
// pane's own selection. A table of them runs against one pane, once with
// nothing on the clipboard (data without a single format, as an X clipboard
// nobody owns hands over) and once with text.
#pragma once

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/support/drops.h"

namespace vor::testsupport {

// Puts `text` on the clipboard, and on the X selection where the platform
// keeps one; without text, data that holds no format at all.
inline void putOnClipboard(const std::optional<QString>& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  auto data = [&] {
    auto* d = new QMimeData;
    if (text) d->setText(*text);
    return d;
  };
  clipboard->setMimeData(data(), QClipboard::Clipboard);
  if (clipboard->supportsSelection()) clipboard->setMimeData(data(), QClipboard::Selection);
}

enum class WayIn { EditPaste, ContextPaste, CtrlV, ShiftInsert, MiddleClick, TextDrop, FileDrop, DragOfSelection };

inline const char* nameOf(WayIn way) {
  switch (way) {
    case WayIn::EditPaste: return "Edit > Paste";
    case WayIn::ContextPaste: return "context menu Paste";
    case WayIn::CtrlV: return "Ctrl+V";
    case WayIn::ShiftInsert: return "Shift+Insert";
    case WayIn::MiddleClick: return "middle click";
    case WayIn::TextDrop: return "drop of text";
    case WayIn::FileDrop: return "drop of a file";
    case WayIn::DragOfSelection: return "drag of selected text";
  }
  return "?";
}

struct WayInCase {
  WayIn way;
  // With text on the clipboard: true when the way pastes it at the caret,
  // false when the pane stays as it was.
  bool pastes;
  // How the program's own command is reached (Edit > Paste, the context
  // menu's Paste); the keys, the mouse and the drops need none.
  std::function<void()> command = {};
};

// The ways a transcript meets: `commands` (the program's own paste
// commands) first, then the paste keys, which paste where `keysPaste`, and
// the middle button, the drops and a drag of the selection, none of which
// may change it.
inline std::vector<WayInCase> transcriptWays(bool keysPaste, std::vector<WayInCase> commands = {}) {
  for (WayIn way : {WayIn::CtrlV, WayIn::ShiftInsert}) commands.push_back({way, keysPaste});
  for (WayIn way : {WayIn::MiddleClick, WayIn::TextDrop, WayIn::FileDrop, WayIn::DragOfSelection})
    commands.push_back({way, false});
  return commands;
}

// Runs each case on `pane` with an empty clipboard and with text. Before
// each the pane holds `transcript` with the caret at its end; after it the
// pane holds the same, or the clipboard's text added at the caret where the
// case pastes. Drops are refused where nothing is taken (the source is told
// nothing was copied or moved). `droppedFile` is the path a file drop names.
inline void expectWaysIn(QPlainTextEdit& pane, const std::vector<WayInCase>& cases, const std::string& droppedFile) {
  const QString transcript = QStringLiteral("first line of the transcript\nconnection refused\n");
  const QString pasted = QStringLiteral("PASTED");
  QWidget* viewport = pane.viewport();
  for (const bool withText : {false, true}) {
    for (const WayInCase& c : cases) {
      SCOPED_TRACE(std::string(nameOf(c.way)) + (withText ? ", text on the clipboard" : ", empty clipboard"));
      pane.setPlainText(transcript);
      pane.moveCursor(QTextCursor::End);
      pane.setFocus();
      putOnClipboard(withText ? std::optional<QString>(pasted) : std::nullopt);
      QTextCursor inWord(pane.document());
      inWord.setPosition(transcript.indexOf(QStringLiteral("refused")) + 2);
      const QPoint atWord = pane.cursorRect(inWord).center();
      QTextCursor early(pane.document());
      early.setPosition(3);
      const QPoint atStart = pane.cursorRect(early).center();
      Qt::DropAction told = Qt::IgnoreAction;
      bool dropped = false;
      switch (c.way) {
        case WayIn::EditPaste:
        case WayIn::ContextPaste:
          ASSERT_TRUE(c.command);
          c.command();
          break;
        case WayIn::CtrlV: QTest::keyClick(&pane, Qt::Key_V, Qt::ControlModifier); break;
        case WayIn::ShiftInsert: QTest::keyClick(&pane, Qt::Key_Insert, Qt::ShiftModifier); break;
        case WayIn::MiddleClick: QTest::mouseClick(viewport, Qt::MiddleButton, Qt::NoModifier, atWord); break;
        case WayIn::TextDrop:
          told = dropOn(viewport, atWord, *textData(QStringLiteral("DROPPED")));
          dropped = true;
          break;
        case WayIn::FileDrop:
          told = dropOn(viewport, atWord, *fileData(droppedFile));
          dropped = true;
          break;
        case WayIn::DragOfSelection: {
          // The word "connection" selected, pressed and dragged past the
          // drag distance, then dropped at the start of the first line.
          QTextCursor word(pane.document());
          word.setPosition(transcript.indexOf(QStringLiteral("connection")));
          word.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
          pane.setTextCursor(word);
          QTextCursor inside(pane.document());
          inside.setPosition(word.selectionStart() + 3);
          const QPoint from = pane.cursorRect(inside).center();
          QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
          const QPoint away = from + QPoint(QApplication::startDragDistance() * 3, 0);
          QMouseEvent move(QEvent::MouseMove, away, viewport->mapToGlobal(away), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
          QCoreApplication::sendEvent(viewport, &move);
          QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, away);
          told = dropOn(viewport, atStart, *textData(QStringLiteral("connection")));
          dropped = true;
          break;
        }
      }
      QCoreApplication::processEvents();
      const bool adds = withText && c.pastes;
      EXPECT_EQ(pane.toPlainText().toStdString(), (adds ? transcript + pasted : transcript).toStdString());
      if (dropped) {
        EXPECT_EQ(told, Qt::IgnoreAction) << "the drag's source is told the drop was taken";
      }
    }
  }
}

}  // namespace vor::testsupport
