// The masked edit box of the forms ("###.###.###.###" for a node address):
// a text box whose text always has the mask's shape, literals in place and
// the prompt character in every empty place.
//
// Mask characters: '#' and '9' a digit, 'A' and 'a' a letter or digit, '?' a
// letter, '&' and 'C' any printable character; '\' makes the next character
// a literal; every other character is a literal. ('>' and '<', case
// switches in some mask syntaxes, are not supported and show as literals; a
// ';' cannot be a literal, the toolkit's mask ending at it.) Whether a place
// must be filled is not checked here: the programs test the text.
#pragma once

#include <QLineEdit>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QString>
#include <optional>
#include <vector>

namespace vor::ui {

// The rules of a mask, apart from the widget.
class Mask {
 public:
  explicit Mask(const QString& mask = {}, QChar prompt = QLatin1Char('_'));

  bool empty() const { return places_.empty(); }
  int length() const { return static_cast<int>(places_.size()); }
  QChar prompt() const { return prompt_; }
  bool isPlaceholder(int pos) const;
  // Whether an empty placeholder at `pos` takes `c`.
  bool accepts(int pos, QChar c) const;
  // The text of an empty box: literals and prompts.
  QString emptyText() const;

  // The text a box shows after `value` is assigned to it, or nullopt when
  // the value conflicts with the mask (the control's error 380). A value as
  // long as the mask is taken place by place: its characters at literal
  // places are not looked at, so "010.001.002.003" shows as
  // "010-001-002-003" under "###-###-###-###". Any other value fills the
  // places in order, skipping literals ("010001002003" also shows as
  // "010-001-002-003"); a character that its place does not take but that
  // equals a literal further on moves to the place after that literal, the
  // places between staying empty, as typing it does ("10.1" shows as
  // "10_.1__.___.___"). A prompt character, and a blank where the place
  // takes none, leaves the place empty.
  std::optional<QString> fit(const QString& value) const;
  // The filled places of a shown text, without literals and prompts.
  QString clipText(const QString& shown) const;
  // The first literal at or after `pos` that is `c`; -1 when there is none.
  int literalAhead(int pos, QChar c) const;
  // The same mask in the toolkit's syntax (QLineEdit::setInputMask), every
  // place optional, every literal escaped, the prompt as its blank.
  QString inputMask() const;

 private:
  struct Place {
    QChar c;        // the literal, or the mask character
    bool literal;
  };
  std::vector<Place> places_;
  QChar prompt_;
};

// The widget: a QLineEdit with the mask as its input mask, so that typing,
// pastes, Backspace, Delete, Cut, Undo and Redo, text and caret, go as in
// an ordinary masked QLineEdit. A typed separator moves past the next
// literal that is that separator, the places between keeping what they
// hold, except where the box has just stepped past that same literal; a
// character at a literal place that equals the literal is taken there; a
// character no place takes is refused with a beep. A paste (the keys, the
// menu, the middle button) reads the clipboard's text once and gives the
// box all of it (up to kPasteCharacters, see pasteInto), as a drop does: the
// mask places what its places take and skips the rest (" 127.000.077.131"
// gives 127.000.077.131). With an empty mask it is a plain text box.
//
// text() and setText() hide QLineEdit's: call them through a MaskedEdit,
// or read a box known only as a QLineEdit with textWithPrompts()
// (QLineEdit::text() leaves the prompts out).
// textChanged() is the control's Change event: it fires once for every
// change of the text, typed or set by code.
// The text a one-line box shows: a box with an input mask (a MaskedEdit)
// with its literals and prompts, any other its text.
inline QString textWithPrompts(const QLineEdit* box) {
  return box->inputMask().isEmpty() ? box->text() : box->displayText();
}

class MaskedEdit : public QLineEdit {
 public:
  explicit MaskedEdit(QWidget* parent = nullptr);

  void setMask(const QString& mask);
  QString mask() const { return maskText_; }
  void setPromptChar(QChar prompt);
  QChar promptChar() const { return mask_.prompt(); }

  // The text with literals and prompts (the control's Text).
  QString text() const;
  // Throws values::RuntimeError 380 ("Invalid property value") when `value`
  // conflicts with the mask; the text is then unchanged.
  void setText(const QString& value);
  // The filled places alone (the control's ClipText).
  QString clipText() const;

 protected:
  // Reached by Tab, Shift+Tab or a shortcut, the box selects its text as a
  // plain box does, so that what is typed then replaces it all (an
  // ordinary masked box would put the caret on the first place).
  void focusInEvent(QFocusEvent* event) override;
  // The middle button pastes the X selection where it is released, as an
  // ordinary box does, reading it as a paste does.
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Gives the box the current mask and prompt, and the filled places
  // `clip` in them.
  void applyMask(const QString& clip);

  QString maskText_;
  Mask mask_;
};

}  // namespace vor::ui
