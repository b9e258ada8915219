/*
 * Turns key presses into single characters and puts received text, in colour, at the end of a
 * plain text view. appendAtEnd passes its text through paperText, inserts it and then trims from
 * the top. The functions keep no state of their own; it all lies in the edit passed in.
 */
#include "typer/common/paper_text.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>

#include "platform/ui/dialogs.h"

namespace vor::typer {

void setUpPaper(QPlainTextEdit& edit) {
  edit.setLineWrapMode(QPlainTextEdit::NoWrap);
  edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Undo steps would hold on to the text that appendAtEnd cuts.
  edit.setUndoRedoEnabled(false);
  edit.setContextMenuPolicy(Qt::DefaultContextMenu);
}

QFont paperFont(const QStringList& families, std::int32_t twips) {
  QFont font;
  font.setFamilies(families);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setBold(true);
  // Twenty twips make a point: 195 gives 9.75, which integer division would cut to 9.
  font.setPointSizeF(twips / 20.0);
  return font;
}

char typedCharacter(const QKeyEvent* e) {
  const int key = e->key();
  switch (key) {
    case Qt::Key_Escape: return 27;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Backspace: return 8;
    default: break;
  }
  // Ctrl+A gives 1, Ctrl+C 3, Ctrl+Z 26.
  if ((e->modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
    return static_cast<char>(key - Qt::Key_A + 1);
  const QString t = e->text();
  if (t.size() == 1 && t[0].unicode() < 0x80 && t[0].unicode() >= 0x20) return static_cast<char>(t[0].unicode());
  return 0;
}

QString paperText(const std::string& text) {
  QString out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Pairs go first; otherwise the next replacement would make two line ends of each.
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(u'\r', u'\n');
  return out;
}

void appendAtEnd(QPlainTextEdit& edit, const std::string& text, std::int32_t colour, int limit) {
  QTextDocument* doc = edit.document();
  QTextCursor c(doc);
  c.movePosition(QTextCursor::End);
  QTextCharFormat f = edit.currentCharFormat();
  f.setForeground(ui::fromBgr(colour));
  c.insertText(paperText(text), f);
  if (doc->characterCount() > limit) {
    // With a limit of 1000 and 1050 characters this finds the block at 150; it goes whole, leaving
    // at most 900.
    const QTextBlock last = doc->findBlock(doc->characterCount() - limit + limit / 10);
    QTextCursor cut(doc);
    cut.setPosition(0);
    // The last block's length reaches past the last cursor position, hence the min.
    cut.setPosition(std::min(last.position() + last.length(), doc->characterCount() - 1), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
  }
  c.movePosition(QTextCursor::End);
  edit.setTextCursor(c);
}

}  // namespace vor::typer
