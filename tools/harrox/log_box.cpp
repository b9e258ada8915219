/*
 * Keeps two forms of each log: the exact text with its CR LF line ends in text_, and the document
 * on screen with single line breaks. WindowLogs picks the target on each call, so lines move to
 * the progress window's boxes once AutomaticRun is set and that window is known. With neither
 * window set, a line is dropped.
 */
#include "tools/harrox/log_box.h"

#include <QTextCursor>

#include "tools/harrox/frm_harrox.h"
#include "tools/harrox/frm_install_message.h"

namespace vor::harrox {

namespace {

// What the box shows: CR LF as one line break.
QString shown(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

}  // namespace

LogBox::LogBox(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void LogBox::setText(std::string_view text) {
  text_ = std::string(text);
  setPlainText(shown(text_));
  moveCursor(QTextCursor::End);
}

void LogBox::append(std::string_view text, int caretBack) {
  text_ += text;
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(shown(text));
  // Counts in the shown text, where CR LF is one character: after "abc\r\n" the end is 4, so a
  // caretBack of 1 leaves the caret at 3, behind "abc" and not on the empty line below.
  const int end = cursor.position();
  cursor.setPosition(std::max(0, end - caretBack));
  setTextCursor(cursor);
  ensureCursorVisible();
}

int LogBox::caretFromEnd() const {
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  return end.position() - textCursor().position();
}

void WindowLogs::AppendMessageText(std::string_view text) {
  if (automatic())
    progress_->txtMsg()->append(text);
  else if (main_)
    main_->txtMessage()->append(text);
}

void WindowLogs::AppendGeneralMessageText(std::string_view text) {
  if (automatic())
    progress_->txtGenMsg()->append(text);
  else if (main_)
    main_->txtMessage()->append(text);
}

void WindowLogs::AppendUpgradeText(std::string_view text) {
  if (automatic())
    progress_->txtMsg()->append(text);
  else if (main_)
    main_->txtErrorMsgs()->append(text, 1);
}

void WindowLogs::ReplaceMessageText(std::string_view text) {
  if (main_) main_->txtMessage()->setText(text);
}

void WindowLogs::Repaint() {
  if (main_) main_->repaint();
}

}  // namespace vor::harrox
