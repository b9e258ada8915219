// The Lyr1 screen's keyboard: the key dispatch, the editing operations the
// keys and the host call, the replies to the host, the line history and
// the function keys.
#include <algorithm>

#include "display_station/controls/yarrickview/ly1_screen.h"
#include "platform/values/errors.h"

namespace vor::yarrickview {

namespace {

// Key codes and modifiers of the platform's key events.
enum : std::int16_t {
  kBackspace = 8, kTab = 9, kEnter = 13, kShiftKey = 16, kCtrlKey = 17, kAltKey = 18, kBreak = 3, kEsc = 27,
  kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36, kLeft = 37, kUp = 38, kRight = 39, kDown = 40,
  kInsert = 45, kDelete = 46, kF1 = 112, kF2 = 113, kF6 = 117, kF12 = 123,
};
// The same values shiftOf adds together. The switches below compare the whole sum, so Shift+Ctrl,
// 3, matches none of their cases.
enum : std::int16_t { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4 };

// A key's text takes the buffer from index 1 and an end-of-text behind it.
constexpr std::size_t kMaxKeyText = kBufferSize - 2;

// Throws rather than clamps, so an operation that calls this first leaves the screen and cursor
// untouched on a bad position.
void checkCell(std::int32_t col, std::int32_t line) {
  if (col < 0 || col >= kColumns || line < 0 || line >= kLines) throw values::RuntimeError(values::err::SubscriptOutOfRange);
}

bool isLetter(std::int16_t key, char upper) { return key == upper || key == upper + 32; }

}  // namespace

// ---- key events -----------------------------------------------------------------------

void Ly1Screen::ControlKeyDown(std::int16_t KeyCode, std::int16_t Shift) {
  // A modifier pressed alone does nothing. Without this, pressing Shift to begin a Shift+arrow
  // would already remove the selection in keyDownAction.
  if (KeyCode == kShiftKey || KeyCode == kCtrlKey || KeyCode == kAltKey) return;
  bool raise = true;
  trapped("Display.Keydown ", [&] { keyDownAction(KeyCode, Shift, raise); });
  if (raise) onKeyDown(KeyCode, Shift);
}

void Ly1Screen::keyDownAction(std::int16_t KeyCode, std::int16_t Shift, bool& raise) {
  const bool arrow = KeyCode >= kLeft && KeyCode <= kDown;
  // Shift+arrow goes on with a selection the keys began but drops one made otherwise. Ctrl
  // combinations and Delete keep it at this point because copying and deleting still need it; the
  // Ctrl cases that must lose it call RemoveSelection themselves. Any other key clears it.
  if (selectionShown_) {
    if (Shift == kShift && arrow) {
      if (!keySelecting_) RemoveSelection();
    } else if (Shift != kCtrl && KeyCode != kDelete) {
      RemoveSelection();
    }
  }
  // Plain F1 is not taken here, nor are Ctrl+F1 and Alt+F1, which send a break below. The flag is
  // cleared before the call, so function keys are not passed on to onKeyDown.
  if ((KeyCode == kF1 && Shift == kShift) || (KeyCode >= kF2 && KeyCode <= kF12)) {
    raise = false;
    DoFunctionKey(Shift, KeyCode);
    return;
  }
  switch (Shift) {
    case kNone:
      switch (KeyCode) {
        case kBackspace: BackSpace(); break;
        case kTab: TabForward(cursorCol_, cursorLine_); break;
        case kEnter:
          // The reply is read from the cursor's line, so it must go out before NewLine moves the
          // cursor.
          SendReply();
          NewLine();
          break;
        case kEsc: Sendbreak(); break;
        case kPageUp: KBDeleteLine(cursorLine_); break;
        case kPageDown: KBInsertLine(cursorLine_); break;
        case kEnd: EndOfLine(); break;
        case kHome: HomeCursor(); break;
        case kInsert:
          insert_ = !insert_;
          onUpdateStatusBar();
          break;
        case kDelete:
          if (selectionShown_) {
            DeleteSelection();
          } else {
            // DeleteChar takes its position by reference; copies keep the cursor members out of
            // its reach.
            std::int32_t col = cursorCol_, line = cursorLine_;
            DeleteChar(col, line);
          }
          break;
        default:
          if (arrow) MoveCursorByArrow(KeyCode);
          break;
      }
      break;
    case kShift:
      switch (KeyCode) {
        case kTab: TabBack(cursorCol_, cursorLine_); break;
        case kEnd: SelectToLineEnd(); break;
        case kHome: SelectToLineStart(); break;
        case kInsert: PasteBlock(); break;
        default:
          if (arrow) {
            raise = false;
            ExtendSelectionByArrow(KeyCode);
          }
          break;
      }
      break;
    case kCtrl:
      if (KeyCode == kBreak || KeyCode == kF1) {
        RemoveSelection();
        Sendbreak();
      } else if (KeyCode == kEnter) {
        RemoveSelection();
        std::int32_t col = cursorCol_, line = cursorLine_;
        KBEraseEOL(col, line);
      } else if (KeyCode == kPageUp) {
        HomeCursor();
      } else if (KeyCode == kPageDown) {
        HomeCursor();
        MoveCursorByArrow(kLeft);
      } else if (KeyCode == kHome) {
        RemoveSelection();
        Cls();
        KBClearScreen();
        HomeCursor();
      } else if (KeyCode == kUp) {
        RemoveSelection();
        KBDeleteLine(cursorLine_);
      } else if (KeyCode == kDown) {
        RemoveSelection();
        KBInsertLine(cursorLine_);
      } else if (isLetter(KeyCode, 'C')) {
        SaveSelectBlock(false);
      } else if (isLetter(KeyCode, 'D')) {
        RemoveSelection();
        RecallNextLine();
      } else if (isLetter(KeyCode, 'V')) {
        onEnableMenu(false);
      } else if (isLetter(KeyCode, 'X')) {
        SaveSelectBlock(true);
      } else if (isLetter(KeyCode, 'U')) {
        RemoveSelection();
        RecallPreviousLine();
      }
      break;
    case kAlt:
      if (KeyCode == kF1) {
        Sendbreak();
      } else if (KeyCode == kHome) {
        cursorCol_ = 0;
        MoveCaret();
      }
      break;
    default: break;
  }
}

// Only codes from 32 up are written. Backspace, Tab and Enter may arrive here as characters too,
// but keyDownAction has already acted on them, so they are just passed on to onKeyPress.
void Ly1Screen::ControlKeyPress(std::int16_t KeyAscii) {
  trapped("Display.Keypress ", [&] {
    if (KeyAscii > 31) {
      std::int16_t code = KeyAscii;
      std::int32_t col = cursorCol_, line = cursorLine_;
      WriteChar(code, col, line, false);
    }
  });
  onKeyPress(KeyAscii);
}

void Ly1Screen::ControlKeyUp(std::int16_t KeyCode, std::int16_t Shift) { onKeyUp(KeyCode, Shift); }

// ---- editing ---------------------------------------------------------------------------

void Ly1Screen::WriteChar(std::int16_t& KBChar, std::int32_t& atCol, std::int32_t& AtLine, bool II) {
  // The parameters may refer to the cursor members themselves, so the position is copied before
  // those are set.
  const std::int32_t col = atCol, line = AtLine;
  checkCell(col, line);
  cursorLine_ = line;
  cursorCol_ = col;
  auto& cells = cells_[static_cast<std::size_t>(line)];
  // In insert mode the rest of the line moves right by one, last cell first so that none is
  // overwritten before it is copied. At column 10, cells 10 to 78 go to 11 to 79. The whole line
  // is then redrawn, as more than one cell changed. `II` set to true skips this and overwrites.
  if (!II && insert_) {
    // OpenGap: cell 79 is lost.
    std::move_backward(cells.begin() + col, cells.end() - 1, cells.end());
    Writeline(line);
  }
  const char c = KBChar >= 0 && KBChar <= 255 ? static_cast<char>(KBChar) : '?';
  cells[static_cast<std::size_t>(col)] = {c, true};
  if (canvas_) {
    const int left = cellWidth_ * col + kLeftMargin;
    canvas_->drawRun(left, lineHeight_ * line + kTopMargin, left + cellWidth_, lineHeight_, std::string_view(&c, 1),
                     charAdvance_[0], rgbOf(kbColor_), rgbOf(backColor_), drawFontSize_);
  }
  // Typing wraps to the top of the screen; it never scrolls it.
  cursorCol_ = col + 1;
  if (cursorCol_ > kColumns - 1) {
    cursorCol_ = 0;
    cursorLine_ = line == kLines - 1 ? 0 : line + 1;
  }
  MoveCaret(false, 0);
  Refresh();
}

// Closes the gap by moving the cells right of the position one to the left and putting a blank in
// column 79. Other lines are not pulled up.
void Ly1Screen::DeleteChar(std::int32_t& StartOfLine, std::int32_t& ThisLine) {
  ValidateCell(StartOfLine, ThisLine);
  auto& cells = cells_[static_cast<std::size_t>(ThisLine)];
  std::move(cells.begin() + StartOfLine + 1, cells.end(), cells.begin() + StartOfLine);
  cells[kColumns - 1] = {' ', true};
  Writeline(ThisLine);
  Refresh();
}

void Ly1Screen::BackSpace() {
  // The cursor moves first, so the character deleted is the one it lands on.
  MoveCursorByArrow(kLeft);
  std::int32_t col = cursorCol_, line = cursorLine_;
  DeleteChar(col, line);
}

void Ly1Screen::MoveCursorByArrow(int keyCode) {
  stepCursor(keyCode);
  MoveCaret();
}

void Ly1Screen::TabForward(std::int32_t& X, std::int32_t& Y) {
  if (X < 75) {
    X = (std::max(X, -1) / 5 + 1) * 5;
  } else {
    X = 0;
    Y = Y >= kLines - 1 ? 0 : Y + 1;
  }
  cursorCol_ = X;
  cursorLine_ = Y;
  MoveCaret();
}

void Ly1Screen::TabBack(std::int32_t& X, std::int32_t& Y) {
  if (X > 0) {
    X = (X - 1) / 5 * 5;
  } else {
    X = 75;
    Y = Y <= 0 ? kLines - 1 : Y - 1;
  }
  cursorCol_ = X;
  cursorLine_ = Y;
  MoveCaret();
}

void Ly1Screen::KBInsertLine(std::int32_t& LineNbr) {
  const std::int32_t line = LineNbr;
  if (line < 0 || line >= kLines) return;
  for (int l = kLines - 2; l >= line; --l) cells_[static_cast<std::size_t>(l + 1)] = cells_[static_cast<std::size_t>(l)];
  BlankLine(line);
  for (int l = line; l < kLines; ++l) Writeline(l);
  Refresh();
}

void Ly1Screen::KBDeleteLine(std::int32_t& LineNbr) {
  const std::int32_t line = LineNbr;
  if (line < 0 || line >= kLines) return;
  // The reverse of KBInsertLine, so it runs from the top down, and the blank line comes in at the
  // foot.
  for (int l = line; l < kLines - 1; ++l) cells_[static_cast<std::size_t>(l)] = cells_[static_cast<std::size_t>(l + 1)];
  BlankLine(kLines - 1);
  for (int l = line; l < kLines; ++l) Writeline(l);
  Refresh();
}

void Ly1Screen::KBEraseEOL(std::int32_t& columnN, std::int32_t& lineN) {
  ValidateCell(columnN, lineN);
  for (int col = columnN; col < kColumns; ++col) at(col, lineN) = {' ', true};
  Writeline(lineN);
  Refresh();
}

void Ly1Screen::EndOfLine() {
  int last = -1;
  for (int col = 0; col < kColumns; ++col)
    if (cell(col, cursorLine_).Char != ' ') last = col;
  // One past the last character that is not a blank, but no further than column 79; a blank line
  // gives column 0.
  cursorCol_ = std::min(last + 1, kColumns - 1);
  MoveCaret();
}

// ---- replies -----------------------------------------------------------------------------

void Ly1Screen::SendReply() {
  trapped("Display.SendReply ", [&] {
    for (int k = 0; k < 4; ++k) sendBuffer_[static_cast<std::size_t>(k)] = 0;
    // When the history is full, the rotation brings the oldest entry to the end, where the new
    // line overwrites it. `historyCurrent_` counts from 1, and 0 means nothing earlier is left to
    // recall.
    if (historyCount_ == kHistoryLines) {
      std::rotate(history_.begin(), history_.begin() + 1, history_.end());
      historyCurrent_ = kHistoryLines;
    } else {
      historyCurrent_ = ++historyCount_;
    }
    const auto& line = cells_[static_cast<std::size_t>(cursorLine_)];
    auto& entry = history_[static_cast<std::size_t>(historyCurrent_ - 1)];
    int last = -1;
    for (int col = 0; col < kColumns; ++col) {
      const Ly1Cell& c = line[static_cast<std::size_t>(col)];
      // The host gets seven bits of each character, while the history keeps the whole cell.
      sendBuffer_[static_cast<std::size_t>(4 + col)] = static_cast<std::uint8_t>(c.Char) & 0x7F;
      entry[static_cast<std::size_t>(col)] = c;
      if (c.Char != ' ') last = col;
    }
    const int n = last + 1;
    // The loop has copied all 80 columns; this overwrites the first trailing blank, and the length
    // passed on leaves out the rest.
    sendBuffer_[static_cast<std::size_t>(4 + n)] = 13;
    SendToHost(n + 5);
    // EchoReply: what went out, with its carriage return.
    if (echo_) onItemToProcess(std::string(sendBuffer_.begin() + 4, sendBuffer_.begin() + 5 + n));
  });
}

void Ly1Screen::Sendbreak() {
  // The host's handlers run when the caller returns to the event loop.
  trapped("Display.Sendbreak", [&] {
    // The same four-byte head and carriage return as a reply without text, but with 1 in the
    // fourth byte.
    const std::uint8_t brk[] = {0, 0, 0, 1, 13};
    std::copy(std::begin(brk), std::end(brk), sendBuffer_.begin());
    SendToHost(5);
  });
}

void Ly1Screen::recallInto(int entry) {
  const auto& cells = history_[static_cast<std::size_t>(entry - 1)];
  cells_[static_cast<std::size_t>(cursorLine_)] = cells;
  int last = -1;
  for (int col = 0; col < kColumns; ++col)
    if (cells[static_cast<std::size_t>(col)].Char != ' ') last = col;
  cursorCol_ = last >= 0 ? last + 1 : cursorCol_ + 1;
  MoveCaret();
  Writeline(cursorLine_);
  Refresh();
}

void Ly1Screen::RecallPreviousLine() {
  if (historyCurrent_ == 0) return;
  // Shows the entry first and steps back afterwards, since SendReply leaves the position on the
  // newest line. With three lines kept, repeated calls show 3, 2 and 1 and then do nothing.
  recallInto(historyCurrent_);
  --historyCurrent_;
}

void Ly1Screen::RecallNextLine() {
  if (historyCurrent_ >= historyCount_) return;
  // Steps before showing, so after 3, 2 and 1 have been recalled backwards this shows 1, 2 and 3,
  // and stops at the newest.
  ++historyCurrent_;
  recallInto(historyCurrent_);
}

// ---- function keys ------------------------------------------------------------------------

void Ly1Screen::DoFunctionKey(std::int16_t Shift, std::int16_t KeyCode) {
  try {
    int entry = 0;
    // Each modifier has its own twelve entries: F2, code 113, is entry 2 alone, 14 with Shift, 26
    // with Ctrl and 38 with Alt. Alt+F6 is left out, and combined modifiers do nothing.
    switch (Shift) {
      case kNone: entry = KeyCode - 111; break;
      case kShift: entry = KeyCode - 99; break;
      case kCtrl: entry = KeyCode - 87; break;
      case kAlt:
        if (KeyCode == kF6) return;
        entry = KeyCode - 75;
        break;
      default: return;
    }
    // Only the table's entries: another key code must not reach past it.
    if (entry < 1 || entry > kFunctionKeys) return;
    const Ly1Key& key = keys_[static_cast<std::size_t>(entry - 1)];
    if (key.Text.find_first_not_of(' ') == std::string::npos) return;
    onSendKeystroke(kPageDown, kAlt);
    const std::size_t len = std::min(key.Text.size(), kMaxKeyText);
    // For a text of four characters, index 0 stays zero, 1 to 4 hold the text and 5 the
    // end-of-text, and the length passed is 5. The limit on `len` keeps the end-of-text within the
    // buffer's last index.
    keyTextBuffer_.assign(kBufferSize, 0);
    std::copy_n(key.Text.begin(), len, keyTextBuffer_.begin() + 1);
    keyTextBuffer_[len + 1] = 3;
    ProcessInput(keyTextBuffer_, static_cast<std::int32_t>(len + 1), true, false);
    // SendReply reads the screen, not the key's text, so the text must have gone through
    // ProcessInput first.
    if (key.Transmit) {
      SendReply();
      NewLine();
    } else {
      MoveCaret(false, 0);
    }
  } catch (const values::RuntimeError& e) {
    onMessage(e.description());
  } catch (const std::exception& e) {
    onMessage(e.what());
  }
}

}  // namespace vor::yarrickview
