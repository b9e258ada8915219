#include "platform/ui/masked_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QValidator>

#include "platform/ui/clipboard_offer.h"
#include "platform/ui/line_edit_menu.h"

#include "platform/values/errors.h"

namespace vor::ui {
namespace {

bool isMaskChar(QChar c) {
  switch (c.unicode()) {
    case '#': case '9': case 'A': case 'a': case '?': case '&': case 'C': return true;
    default: return false;
  }
}

// The net under the typing rules: any edit that QLineEdit makes on its own
// (a drop, an input method, the context menu's paste) and that would break
// the mask's shape is refused.
class MaskShapeValidator : public QValidator {
 public:
  MaskShapeValidator(const Mask* mask, QObject* parent) : QValidator(parent), mask_(mask) {}
  State validate(QString& input, int&) const override {
    if (input.size() != mask_->length()) return Invalid;
    const QString empty = mask_->emptyText();
    for (int i = 0; i < input.size(); ++i) {
      if (!mask_->isPlaceholder(i)) {
        if (input[i] != empty[i]) return Invalid;
      } else if (input[i] != mask_->prompt() && !mask_->accepts(i, input[i])) {
        return Invalid;
      }
    }
    return Acceptable;
  }

 private:
  const Mask* mask_;
};

}  // namespace

Mask::Mask(const QString& mask, QChar prompt) : prompt_(prompt) {
  for (qsizetype i = 0; i < mask.size(); ++i) {
    const QChar c = mask[i];
    if (c == QLatin1Char('\\') && i + 1 < mask.size()) {
      places_.push_back({mask[++i], true});
    } else {
      places_.push_back({c, !isMaskChar(c)});
    }
  }
}

bool Mask::isPlaceholder(int pos) const {
  return pos >= 0 && pos < length() && !places_[static_cast<size_t>(pos)].literal;
}

bool Mask::accepts(int pos, QChar c) const {
  if (!isPlaceholder(pos) || c == prompt_) return false;
  const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
  switch (places_[static_cast<size_t>(pos)].c.unicode()) {
    case '#': case '9': return digit;
    case 'A': case 'a': return digit || c.isLetter();
    case '?': return c.isLetter();
    default: return c.isPrint();  // '&', 'C'
  }
}

int Mask::literalAhead(int pos, QChar c) const {
  for (; pos < length(); ++pos) {
    const Place& p = places_[static_cast<size_t>(pos)];
    if (p.literal && p.c == c) return pos;
  }
  return -1;
}

QString Mask::emptyText() const {
  QString s;
  s.reserve(length());
  for (const auto& p : places_) s += p.literal ? p.c : prompt_;
  return s;
}

std::optional<QString> Mask::fit(const QString& value) const {
  if (empty()) return value;
  QString shown = emptyText();
  // What a value character does to an empty place: fill it, leave it empty,
  // or conflict.
  auto put = [&](int pos, QChar c) {
    if (c == prompt_) return true;
    if (accepts(pos, c)) {
      shown[pos] = c;
      return true;
    }
    return c == QLatin1Char(' ');
  };
  if (value.size() == length()) {
    for (int pos = 0; pos < length(); ++pos) {
      if (isPlaceholder(pos) && !put(pos, value[pos])) return std::nullopt;
    }
    return shown;
  }
  int pos = 0;
  for (qsizetype i = 0; i < value.size(); ++i, ++pos) {
    while (pos < length() && !isPlaceholder(pos)) {
      if (value[i] == places_[static_cast<size_t>(pos)].c) break;
      ++pos;
    }
    if (pos >= length()) return std::nullopt;
    if (!isPlaceholder(pos)) continue;  // the value's own copy of the literal
    if (put(pos, value[i])) continue;
    const int literal = literalAhead(pos, value[i]);
    if (literal < 0) return std::nullopt;
    pos = literal;
  }
  return shown;
}

QString Mask::clipText(const QString& shown) const {
  if (empty()) return shown;
  QString clip;
  for (int pos = 0; pos < length() && pos < shown.size(); ++pos) {
    if (isPlaceholder(pos) && shown[pos] != prompt_) clip += shown[pos];
  }
  return clip;
}

MaskedEdit::MaskedEdit(QWidget* parent) : QLineEdit(parent) {}

void MaskedEdit::setMask(const QString& mask) {
  const QString clip = clipText();
  maskText_ = mask;
  mask_ = Mask(mask, mask_.prompt());
  if (mask_.empty()) {
    setValidator(nullptr);
    QLineEdit::setText(clip);
    return;
  }
  setValidator(new MaskShapeValidator(&mask_, this));
  QLineEdit::setText(mask_.fit(clip).value_or(mask_.emptyText()));
  setCursorPosition(0);
}

void MaskedEdit::setPromptChar(QChar prompt) {
  const QString clip = clipText();
  mask_ = Mask(maskText_, prompt);
  if (!mask_.empty()) QLineEdit::setText(mask_.fit(clip).value_or(mask_.emptyText()));
}

void MaskedEdit::setText(const QString& value) {
  const auto shown = mask_.fit(value);
  if (!shown) throw values::RuntimeError(380, "Invalid property value");
  QLineEdit::setText(*shown);
}

QString MaskedEdit::clipText() const { return mask_.clipText(QLineEdit::text()); }

void MaskedEdit::editTo(const QString& shown) {
  const QString now = QLineEdit::text();
  if (shown == now) return;
  // The text keeps the mask's length: the places between the first and the
  // last that differ are replaced, as typing over a selection replaces it,
  // so that the box's undo history holds the edit as it holds typing.
  // Both ends of the comparison stay inside each text, whatever their
  // lengths.
  const int nowLength = static_cast<int>(now.size());
  const int shownLength = static_cast<int>(shown.size());
  int first = 0;
  while (first < nowLength && first < shownLength && now[first] == shown[first]) ++first;
  int nowEnd = nowLength;
  int shownEnd = shownLength;
  while (nowEnd > first && shownEnd > first && now[nowEnd - 1] == shown[shownEnd - 1]) {
    --nowEnd;
    --shownEnd;
  }
  setSelection(first, nowEnd - first);
  QLineEdit::insert(shown.mid(first, shownEnd - first));
}

void MaskedEdit::showText(const QString& shown, int caret) {
  while (caret < mask_.length() && !mask_.isPlaceholder(caret)) ++caret;
  editTo(shown);
  setCursorPosition(caret);
}

void MaskedEdit::clearPlaces(int from, int to) {
  QString shown = QLineEdit::text();
  for (int pos = from; pos < to; ++pos) {
    if (mask_.isPlaceholder(pos)) shown[pos] = mask_.prompt();
  }
  editTo(shown);
  setCursorPosition(from);
}

void MaskedEdit::typeText(const QString& typed) {
  if (hasSelectedText()) {
    const int start = selectionStart();
    clearPlaces(start, start + selectedText().size());
  }
  QString shown = QLineEdit::text();
  int pos = cursorPosition();
  for (const QChar c : typed) {
    while (pos < mask_.length() && !mask_.isPlaceholder(pos)) ++pos;
    if (pos >= mask_.length()) {
      QApplication::beep();
      break;
    }
    if (c == mask_.prompt() || mask_.accepts(pos, c)) {
      shown[pos++] = c;
      continue;
    }
    // A separator typed early jumps to the group after that literal, the
    // places skipped staying empty ("10." in "###.###").
    const int literal = mask_.literalAhead(pos, c);
    if (literal < 0) {
      QApplication::beep();
      break;
    }
    pos = literal + 1;
  }
  showText(shown, pos);
}

void MaskedEdit::pasteClipboard(QClipboard::Mode mode) {
  if (isReadOnly()) return;
  if (mask_.empty()) {
    pasteInto(this, mode);
    return;
  }
  // Each character typed fills a place or moves past one at least: the
  // mask's length is all a paste can use. The paste is an undo step of its
  // own, apart from the typing before and after it.
  const QString text = ClipboardOffer(mode).text(mask_.length());
  endUndoStep(this);
  typeText(text);
  endUndoStep(this);
}

void MaskedEdit::keyPressEvent(QKeyEvent* event) {
  if (mask_.empty() || isReadOnly()) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  if (event->matches(QKeySequence::Paste)) {
    pasteClipboard();
    return;
  }
  if (event->matches(QKeySequence::Cut)) {
    if (hasSelectedText()) {
      QApplication::clipboard()->setText(selectedText());
      const int start = selectionStart();
      clearPlaces(start, start + selectedText().size());
    }
    return;
  }
  if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
    if (hasSelectedText()) {
      const int start = selectionStart();
      clearPlaces(start, start + selectedText().size());
      return;
    }
    int pos = cursorPosition();
    if (event->key() == Qt::Key_Backspace) {
      do {
        --pos;
      } while (pos >= 0 && !mask_.isPlaceholder(pos));
      if (pos >= 0) clearPlaces(pos, pos + 1);
    } else {
      while (pos < mask_.length() && !mask_.isPlaceholder(pos)) ++pos;
      if (pos < mask_.length()) {
        const int caret = cursorPosition();
        clearPlaces(pos, pos + 1);
        setCursorPosition(caret);
      }
    }
    return;
  }
  const QString typed = event->text();
  const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  bool printable = !typed.isEmpty();
  for (const QChar c : typed) printable = printable && c.isPrint();
  if (printable && !command) {
    typeText(typed);
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace vor::ui
