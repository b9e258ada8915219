// The Lyr1 screen's selection: a rectangular block chosen with the mouse or
// with Shift and the cursor keys, highlighted by inverting its pixels, and
// what is done with it: copy, cut, delete, and pasting clipboard text.
#include <algorithm>

#include "display_station/controls/yarrickview/ly1_screen.h"

namespace vor::yarrickview {

// Takes corners in either order, since a selection drawn back from its anchor has right below
// left. Inverting the same rectangle twice restores the pixels, so a highlight must be taken back
// with the rectangle that drew it.
void Ly1Screen::invertRect(const Ly1Rect& r) {
  if (!canvas_ || r.empty()) return;
  canvas_->invert(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                  std::max(r.top, r.bottom));
}

// The anchor at the cell whose top-left pixel is (x, y): an empty
// rectangle there, the start and end cell that cell.
void Ly1Screen::anchorAt(std::int32_t x, std::int32_t y) {
  // The pixel must be a cell's top-left corner and the cell sizes non-zero, as both are divided by
  // here.
  selAnchorX_ = x;
  selAnchorY_ = y;
  selRect_ = {x, y, x, y};
  selStartColumn_ = selEndColumn_ = (x - kLeftMargin) / cellWidth_;
  selStartLine_ = selEndLine_ = (y - kTopMargin) / lineHeight_;
}

void Ly1Screen::ControlMouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y) {
  float x = X, y = Y;
  ScreenPositionFromPixel(x, y);
  caret_.x = cellX_;
  caret_.y = cellY_;
  CellFromPixel();
  MoveCaret(false, 0);
  onEnableMenu(false);
  keySelecting_ = false;
  // RemoveSelection clears the rectangle and the drag flag, so it has to run before the new anchor
  // and dragging_ are set.
  if (selectionShown_) RemoveSelection();
  anchorAt(cellX_, cellY_);
  dragging_ = true;
  onMouseDown(Button, Shift, X, Y);
}

void Ly1Screen::ControlMouseMove(std::int16_t, std::int16_t, float X, float Y) {
  if (dragging_) ExtendSelectionTo(static_cast<std::int32_t>(X), static_cast<std::int32_t>(Y));
}

void Ly1Screen::ControlMouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y) {
  dragging_ = false;
  onMouseUp(Button, Shift, X, Y);
}

// The rectangle keeps its direction. With cells 14 wide, an anchor in column 10 and the pointer in
// column 5, left is the far edge of column 10 and right the near edge of column 5, so both end
// cells are covered.
void Ly1Screen::ExtendSelectionTo(std::int32_t x, std::int32_t y) {
  const Ly1Rect previous = selRect_;
  trapped("Display.CopyScreenPositionFromPixel ", [&] {
    // A zero size would divide by zero below, and a negative one would give clamp an upper bound
    // under its lower one. selRect_ is assigned after the arithmetic, so an error leaves the old
    // selection standing.
    if (cellWidth_ <= 0 || lineHeight_ <= 0) throw values::RuntimeError(values::err::DivisionByZero);
    // The limit is the first pixel of the last column: at width 14, 79 * 14 = 1106, and 1106 / 14
    // is 79 again.
    x = std::clamp(x, 0, cellWidth_ * (kColumns - 1));
    y = std::clamp(y, 0, lineHeight_ * (kLines - 1));
    // Per axis: from the anchor cell's near edge to the pointer cell's far
    // edge, or back from the anchor cell's far edge to its near edge.
    Ly1Rect r;
    if (x >= selAnchorX_) {
      r.left = selAnchorX_;
      r.right = x / cellWidth_ * cellWidth_ + kLeftMargin + cellWidth_;
    } else {
      r.left = selAnchorX_ + cellWidth_;
      r.right = x / cellWidth_ * cellWidth_ + kLeftMargin;
    }
    if (y >= selAnchorY_) {
      r.top = selAnchorY_;
      r.bottom = y / lineHeight_ * lineHeight_ + kTopMargin + lineHeight_;
    } else {
      r.top = selAnchorY_ + lineHeight_;
      r.bottom = y / lineHeight_ * lineHeight_ + kTopMargin;
    }
    selRect_ = r;
    // SelectionEndCell
    selEndLine_ = (r.bottom - kTopMargin) / lineHeight_;
    // Going forward this is one past the last column; going back it is the last column reached.
    // selectedBlock relies on the difference.
    selEndColumn_ = (r.right - kLeftMargin) / cellWidth_;
  });
  // Moves within one cell give an equal rectangle and cost no redraw. After anchoring nothing is
  // shown yet, so the first extension inverts just the new rectangle.
  if (!(selRect_ == previous)) {
    if (selectionShown_) invertRect(previous);
    invertRect(selRect_);
    selectionShown_ = true;
    Refresh();
  }
  onEnableMenu(selRect_.left != selRect_.right && selRect_.top != selRect_.bottom);
}

// The first arrow fixes the anchor at the caret's cell; later ones move the cursor and stretch
// from that anchor while keySelecting_ stays set.
void Ly1Screen::ExtendSelectionByArrow(int keyCode) {
  if (!keySelecting_) {
    // The anchor where the caret stands.
    cellX_ = caret_.x;
    cellY_ = caret_.y;
    CellFromPixel();
    CellToPixel(cursorCol_, cursorLine_);
    anchorAt(cellX_, cellY_);
    keySelecting_ = true;
  }
  MoveCursorByArrow(keyCode);
  CellToPixel(cursorCol_, cursorLine_);
  ExtendSelectionTo(cellX_, cellY_);
}

// Inverts before clearing, as the rectangle is needed to take the highlight back. The menu is not
// told; a caller that wants it disabled does that itself.
void Ly1Screen::RemoveSelection() {
  if (selectionShown_) invertRect(selRect_);
  selRect_ = {};
  selectionShown_ = false;
  dragging_ = false;
  keySelecting_ = false;
  Refresh();
}

// Covers column 0 up to the one before the cursor: from column 6 that is 0 to 5. Setting
// keySelecting_ lets a following Shift+arrow extend from this anchor.
void Ly1Screen::SelectToLineStart() {
  if (cursorCol_ == 0) return;
  const std::int32_t y = lineHeight_ * cursorLine_ + kTopMargin;
  anchorAt(kLeftMargin, y);
  ExtendSelectionTo(cellWidth_ * (cursorCol_ - 1) + kLeftMargin, y);
  keySelecting_ = true;
}

void Ly1Screen::SelectToLineEnd() {
  if (cursorCol_ >= kColumns - 1) return;
  const std::int32_t y = lineHeight_ * cursorLine_ + kTopMargin;
  anchorAt(cellWidth_ * cursorCol_ + kLeftMargin, y);
  ExtendSelectionTo(cellWidth_ * (kColumns - 1) + kLeftMargin, y);
  keySelecting_ = true;
  cursorCol_ = kColumns - 1;  // the caret follows at its next move
}

void Ly1Screen::SelectAll() {
  if (selectionShown_) RemoveSelection();
  anchorAt(kLeftMargin, kTopMargin);
  caret_.x = kLeftMargin;
  caret_.y = kTopMargin;
  // Far outside the screen on purpose: ExtendSelectionTo clamps it to the last cell.
  ExtendSelectionTo(20000, 20000);
  cursorCol_ = 0;
  cursorLine_ = 0;
  MoveCaret();
}

Ly1Screen::Block Ly1Screen::selectedBlock() const {
  Block b{};
  // A forward end is exclusive: 1 and 4 give columns 1 to 3. Backward or equal values include both
  // cells: 10 and 5 give 5 to 10, 4 and 4 give 4 alone.
  if (selStartColumn_ < selEndColumn_) {
    b.firstColumn = selStartColumn_;
    b.lastColumn = selEndColumn_ - 1;
  } else {
    b.firstColumn = selEndColumn_;
    b.lastColumn = selStartColumn_;
  }
  if (selStartLine_ < selEndLine_) {
    b.firstLine = selStartLine_;
    b.lastLine = selEndLine_ - 1;
  } else {
    b.firstLine = selEndLine_;
    b.lastLine = selStartLine_;
  }
  b.firstColumn = std::clamp(b.firstColumn, 0, kColumns - 1);
  b.lastColumn = std::clamp(b.lastColumn, 0, kColumns - 1);
  b.firstLine = std::clamp(b.firstLine, 0, kLines - 1);
  b.lastLine = std::clamp(b.lastLine, 0, kLines - 1);
  return b;
}

namespace {

std::string blockLine(const Ly1Screen& s, const Ly1Screen::Block& b, int line) {
  std::string text;
  for (int col = b.firstColumn; col <= b.lastColumn; ++col) text += s.cell(col, line).Char;
  return text;
}

}  // namespace

std::string Ly1Screen::blockClipboardText() const {
  const Block b = selectedBlock();
  std::string text;
  for (int line = b.firstLine; line <= b.lastLine; ++line) text += blockLine(*this, b, line) + "\r\n";
  return text;
}

std::string Ly1Screen::blockPrintText(int margin) const {
  const Block b = selectedBlock();
  const std::string pad(static_cast<std::size_t>(std::max(margin, 0)), ' ');
  std::string text;
  for (int line = b.firstLine; line <= b.lastLine; ++line) {
    // CR LF stands between lines and not after the last, unlike the clipboard text.
    if (line > b.firstLine) text += "\r\n";
    text += pad + blockLine(*this, b, line);
  }
  return text;
}

// Blanks become keyboard cells. Writeline redraws them without the highlight, so callers just drop
// selectionShown_; inverting again would bring a highlight back.
void Ly1Screen::blankBlock() {
  const Block b = selectedBlock();
  for (int line = b.firstLine; line <= b.lastLine; ++line) {
    for (int col = b.firstColumn; col <= b.lastColumn; ++col) at(col, line) = {' ', true};
    Writeline(line);
  }
}

void Ly1Screen::DeleteSelection() {
  blankBlock();
  selectionShown_ = false;
  onEnableMenu(false);
  Refresh();
}

void Ly1Screen::SaveSelectBlock(bool Cut) {
  if (!selectionShown_) return;
  // The text is taken before a cut blanks its cells.
  trapped("SaveSelectBlock:  ", [&] { setClipboardText(blockClipboardText()); });
  if (Cut) {
    blankBlock();
    selectionShown_ = false;
    keySelecting_ = false;
  }
  Refresh();
}

void Ly1Screen::PasteBlock() {
  if (selectionShown_) RemoveSelection();
  const std::optional<std::string> clip = clipboardText(kLines - cursorLine_, kColumns - cursorCol_);
  // Past this point the text has at least one character, so the first t[p] is in range.
  if (!clip || clip->empty()) {
    onTone();
    return;
  }
  const std::string& t = *clip;
  std::size_t p = 0;
  const int startColumn = cursorCol_;
  int line = cursorLine_;
  int c = startColumn;
  bool ended = false;
  while (line < kLines && !ended) {
    c = startColumn;
    while (c < kColumns) {
      const auto ch = static_cast<unsigned char>(t[p]);
      if (ch == '\r') {
        ++p;
        if (p < t.size() && t[p] == '\n') ++p;
        break;
      }
      // A control character leaves its cell alone but still uses a column: "a\tb" over "ABC" gives
      // "aBb".
      if (ch >= 32) {
        at(c, line) = {static_cast<char>(ch), true};
        if (c == kColumns - 1) {
          // The rest of a text line too long for the screen is left out;
          // the next text line goes on the next screen line.
          const std::size_t cr = t.find('\r', p + 1);
          p = cr == std::string::npos ? t.size() : cr + 1;
          if (p < t.size() && t[p] == '\n') ++p;
          break;
        }
      }
      // Leaving before ++c keeps the cursor on the last pasted character; after a line end it
      // stands one behind the text.
      if (++p >= t.size()) break;
      ++c;
    }
    Writeline(line);
    ended = p >= t.size();
    if (!ended) ++line;
  }
  // Text that outlasts the screen leaves line at kLines.
  cursorLine_ = std::min(line, kLines - 1);
  cursorCol_ = std::min(c, kColumns - 1);
  MoveCaret();
  Refresh();
}

}  // namespace vor::yarrickview
