// CVorRichEdit: the typer's paper window. Output is appended at its end in
// the colour of each line; in the input-output build the operator types on
// it (in the input colour), recalls earlier lines, and sends the line under
// the caret with Enter or a break with Escape. Reading, selecting, scrolling
// up or typing holds the display, so new output never moves the text away
// from the operator; Enter, Escape, Page Down past the first page, Down on
// the last line, Ctrl+End and a scroll to the bottom release it. The paper
// is a transcript: drops, drags and the middle button put nothing on it, and
// the read-only build takes no paste at all. A paste puts on a line no more
// than the line can send (the rest is cut, with the bell and the status
// text of a line too long to send).
#pragma once

#include "platform/ui/text_pane.h"

class QMenu;

#include <cstdint>
#include <string>

#include "typer/common/typer_texts.h"

namespace vor::typer {

class CTolvaneDlg;

class CVorRichEdit : public ui::PlainTextPane {
 public:
  // The longest line GetCurrentLine hands on.
  static constexpr int kMaxLineLength = 1024;
  // The serial build's input buffer, its carriage return included.
  static constexpr std::size_t kInputLimit = 255;

  CVorRichEdit(CTolvaneDlg& dlg, int textLimit, QWidget* parent);

  // Font (bold, fixed pitch, `twips` high), the output colour for new
  // output and the background.
  void setPaperFormat(std::int32_t twips, std::int32_t outputColour, std::int32_t background);
  // Appends `text` (line ends CR LF, LF or CR) at the end in `colour`, puts
  // the caret after it and keeps the end in view unless `keepView`. When the
  // text passes the limit the oldest lines go.
  void appendOutput(const std::string& text, std::int32_t colour, bool keepView);

  // The text of the caret's line, at most kMaxLineLength characters.
  std::string GetCurrentLine() const;
  // The caret to the start of the next line, or a new line at the caret.
  void AdvanceInputLine();
  // Removes the first `count` characters and puts the caret at the end.
  void deleteFirst(int count);
  int textLength() const;
  int lineCount() const;
  int lineLength(int line) const;  // with its line end

  InputHistory& history() { return history_; }
  const std::string& input() const { return input_; }

  // The right button's menu, set for the selection (the display is held),
  // and what its items do.
  QMenu* contextMenu();
  void runContextCommand(int id);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // A paste cut to the line's limit is told as a line too long to send.
  void pasteWasCut() override;

 private:
  // The key-down rules; true when the key was fully handled.
  bool onKeyDown(QKeyEvent* event);
  // The character rules for a key that carries a character.
  void onChar(QKeyEvent* event, char c);
  void sendLine();
  // The serial build: typed bytes collect in the input buffer, which Enter
  // sends through the port.
  void onSerialChar(QKeyEvent* event, char c);
  void sendSerialInput();
  void serialBreak();
  bool onReadOnlyKeyDown(QKeyEvent* e);
  void replaceCurrentLine(const std::string& text);
  void deleteToLineEnd();
  void useInputColour();
  void onVerticalScroll(int action);

  CTolvaneDlg& dlg_;
  const int textLimit_;
  InputHistory history_;
  bool insertMode_ = true;
  std::string input_;  // serial build: the line typed so far, at most kInputLimit bytes
};

}  // namespace vor::typer
