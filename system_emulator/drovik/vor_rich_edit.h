// VorRichEdit: the console's terminal view. Text reaches it only through
// the display list drained by the main dialog (appendText, at the end, in
// the item's colour); what the operator types goes to the serial port:
// ESC, Ctrl+F1 and Alt+F1 send a break (STX CR), Enter sends the line typed
// since the last Enter one byte at a time. Typed characters show at the
// caret in the user colour; ESC and Backspace do not show. The view is a
// transcript: drops, drags and the middle button put nothing on it. A paste
// puts on a line no more than a typed line may hold; the rest is cut, with
// the beep of a full line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/text_pane.h"

class QMenu;

namespace vor::drovik {

class CDrovikDlg;

class VorRichEdit : public ui::PlainTextPane {
 public:
  // Characters a line may hold before Enter; more are refused with a beep.
  static constexpr std::size_t kMaxPendingLine = 255;
  // Characters the view keeps: past this the oldest lines go, a tenth of
  // the limit at a time.
  static constexpr int kTextLimit = 4'000'000;

  VorRichEdit(CDrovikDlg& dlg, QWidget* parent);

  // Bold fixed-pitch font `twips` high, the colour of new text, the
  // background.
  void setTerminalFormat(std::int32_t twips, std::int32_t textColour, std::int32_t background);
  void setBackgroundColour(std::int32_t background);
  // The colour of what is typed or inserted next.
  void setSelectionColour(std::int32_t colour);
  // Inserts `text` (line ends CR LF, or a lone CR or LF) at the end of the
  // text in `colour`, with the caret after it.
  void appendText(const std::string& text, std::int32_t colour);
  // The caret to the start of the line after the caret's, when there is one.
  void caretToNextLine();

  // The line typed since the last Enter or ESC.
  const std::string& pendingLine() const { return pending_; }
  int textLength() const;

  // The right button's menu ("&Edit": Copy, Clear), set for the selection,
  // and what its items do.
  QMenu* contextMenu();
  void runContextCommand(int id);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool onKeyDown(QKeyEvent* event);
  bool onSysKeyDown(QKeyEvent* event);
  void onChar(QKeyEvent* event, char c);

  CDrovikDlg& dlg_;
  std::string pending_;
};

}  // namespace vor::drovik
