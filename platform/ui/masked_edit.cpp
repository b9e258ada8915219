#include "platform/ui/masked_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QValidator>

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

// The net under the input mask: an edit that would put in a place a
// character the mask's rules do not take (the toolkit's digits include
// every script's, and its letters or digits every number) is refused.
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

QString Mask::inputMask() const {
  QString toolkit;
  for (const auto& p : places_) {
    if (p.literal) {
      toolkit += QLatin1Char('\\');
      toolkit += p.c;
      continue;
    }
    switch (p.c.unicode()) {
      case '#': case '9': toolkit += QLatin1Char('0'); break;  // a digit
      case 'A': case 'a': toolkit += QLatin1Char('n'); break;  // a letter or digit
      case '?': toolkit += QLatin1Char('a'); break;            // a letter
      default: toolkit += QLatin1Char('x'); break;             // any printable character
    }
  }
  return toolkit + QLatin1Char(';') + prompt_;
}

MaskedEdit::MaskedEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::inputRejected, this, [] { QApplication::beep(); });
}

void MaskedEdit::applyMask(const QString& clip) {
  if (mask_.empty()) {
    setValidator(nullptr);
    setInputMask(QString());
    QLineEdit::setText(clip);
    return;
  }
  // The toolkit counts any character of a number as a digit and any of a
  // letter or number as a letter or digit; the validator keeps the places
  // to what the mask's rules take.
  if (!validator()) setValidator(new MaskShapeValidator(&mask_, this));
  setInputMask(mask_.inputMask());
  QLineEdit::setText(mask_.fit(clip).value_or(mask_.emptyText()));
  setCursorPosition(0);
}

void MaskedEdit::setMask(const QString& mask) {
  const QString clip = clipText();
  maskText_ = mask;
  mask_ = Mask(mask, mask_.prompt());
  applyMask(clip);
}

void MaskedEdit::setPromptChar(QChar prompt) {
  const QString clip = clipText();
  const int caret = cursorPosition();
  mask_ = Mask(maskText_, prompt);
  if (mask_.empty()) return;
  applyMask(clip);
  setCursorPosition(caret);
}

QString MaskedEdit::text() const { return textWithPrompts(this); }

void MaskedEdit::setText(const QString& value) {
  const auto shown = mask_.fit(value);
  if (!shown) throw values::RuntimeError(380, "Invalid property value");
  QLineEdit::setText(*shown);
}

QString MaskedEdit::clipText() const { return mask_.clipText(text()); }

void MaskedEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  const Qt::FocusReason reason = event->reason();
  if (!mask_.empty() && !hasSelectedText() &&
      (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)) {
    selectAll();
  }
}

void MaskedEdit::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection()) {
    QLineEdit::mouseReleaseEvent(event);
    return;
  }
  // The press has put the caret where the button went down; the text goes
  // in there, in place of no selection, an undo step of its own, as in an
  // ordinary box.
  deselect();
  pasteInto(this, QClipboard::Selection);
  event->accept();
}

}  // namespace vor::ui
