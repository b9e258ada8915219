// The masked edit box of the forms ("###.###.###.###" for a node address):
// a text box whose text always has the mask's shape, literals in place and
// the prompt character in every empty place.
//
// Mask characters: '#' and '9' a digit, 'A' and 'a' a letter or digit, '?' a
// letter, '&' and 'C' any printable character; '\' makes the next character
// a literal; every other character is a literal. ('>' and '<', case
// switches in some mask syntaxes, are not supported and show as literals.) Whether
// a place must be filled is not checked here: the programs test the text.
#pragma once

#include <QClipboard>
#include <QLineEdit>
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

 private:
  struct Place {
    QChar c;        // the literal, or the mask character
    bool literal;
  };
  std::vector<Place> places_;
  QChar prompt_;
};

// The widget. Typing fills the place at the caret and moves past literals;
// a character the place does not take is refused with a beep; Backspace and
// Delete empty places; paste fills places from the caret. Undo and Redo take
// typing and pastes back as in a plain box, a paste a step of its own. With
// an empty mask it is a plain text box.
//
// text() and setText() hide QLineEdit's: call them through a MaskedEdit.
// textChanged() is the control's Change event: it fires once for every
// change of the text, typed or set by code.
class MaskedEdit : public QLineEdit {
 public:
  explicit MaskedEdit(QWidget* parent = nullptr);

  void setMask(const QString& mask);
  QString mask() const { return maskText_; }
  void setPromptChar(QChar prompt);
  QChar promptChar() const { return mask_.prompt(); }

  // The text with literals and prompts (the control's Text).
  QString text() const { return QLineEdit::text(); }
  // Throws values::RuntimeError 380 ("Invalid property value") when `value`
  // conflicts with the mask; the text is then unchanged.
  void setText(const QString& value);
  // The filled places alone (the control's ClipText).
  QString clipText() const;
  // The Paste command: the clipboard's text typed from the caret, cut to as
  // many characters as the mask has places (with no mask, to what the box
  // holds); the clipboard's text is read whole (see ClipboardOffer::text).
  void pasteClipboard(QClipboard::Mode mode = QClipboard::Clipboard);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void typeText(const QString& typed);
  void clearPlaces(int from, int to);
  void showText(const QString& shown, int caret);
  // Makes the text `shown` (as long as the mask) by replacing the places
  // that differ, an edit the box's undo takes back.
  void editTo(const QString& shown);

  QString maskText_;
  Mask mask_;
};

}  // namespace vor::ui
