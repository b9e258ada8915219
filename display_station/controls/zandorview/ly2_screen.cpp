/*
 * Holds the screen as a grid of character cells and paints it into an image. Host and keyboard
 * edits change cells first, then repaint the touched lines as runs of equal font and colour, so
 * the cells are the truth and the image can be rebuilt from them at a change of view. The blink
 * timer alternately paints over the blinking cells and draws them again without changing the
 * cells. Caret placement follows the cursor and the cell size, and tables of properties drive
 * loading and saving. Much of the work runs inside trapped, under a prefix that names the
 * operation.
 */
#include "display_station/controls/zandorview/ly2_screen.h"

#include <algorithm>
#include <new>

#include "platform/values/codepage.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"

namespace vor::zandorview {
namespace {

// The station's text as cell codes: each 16-bit character becomes its
// Windows-1252 code, or "?" when it has none (a character beyond 16 bits
// was two 16-bit characters, so two cells).
std::vector<std::uint8_t> toCodes(std::string_view text) {
  // The byte count is enough room: a character that takes two cells occupies four bytes in UTF-8.
  // Invalid input also becomes "?".
  std::vector<std::uint8_t> codes;
  codes.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const values::Utf8Char c = values::decodeUtf8(text, pos);
    pos += static_cast<std::size_t>(c.length);
    if (c.valid && c.cp > 0xFFFF) {
      codes.insert(codes.end(), 2, '?');
      continue;
    }
    const auto code = c.valid ? values::unicodeToWindows1252(c.cp) : std::nullopt;
    codes.push_back(code ? *code : '?');
  }
  return codes;
}

// The system colours a colour value of 0x800000nn may name.
std::uint32_t systemColor(std::uint32_t index) {
  switch (index) {
    case 5: return 0xFFFFFF;   // window
    case 15: return 0xF0F0F0;  // button face
    default: return 0x000000;  // window text, button text and the rest
  }
}

}  // namespace

// --- life ---------------------------------------------------------------------

Ly2Screen::Ly2Screen() : ScreenBase(11.0f) {
  cellX_ = cellY_ = kMargin;
  image_.fill(background());
  SizeCaret();
}

// The timer's callback holds a pointer to this object, so the timer is stopped before the members
// go.
Ly2Screen::~Ly2Screen() { stopBlinkTimer(); }


// Running out of memory gets its own error number; other exceptions are left to the base class.
Ly2Screen::Failure Ly2Screen::failureOf(const std::exception& e) const {
  if (dynamic_cast<const std::bad_alloc*>(&e))
    return {std::string(values::standardErrorText(values::err::OutOfMemory)), values::err::OutOfMemory};
  return ScreenBase::failureOf(e);
}

// --- properties with a range ------------------------------------------------------

namespace {
using controls::kInvalidPropertyText;
using controls::kInvalidPropertyValue;
bool validColor(int v) { return v >= 0 && v <= 15; }
bool validFont(int v) { return v >= 1 && v <= 4; }
bool validScreenSize(int v) { return v == kFullCell || v == kQuarterCell; }
bool validDrawWidth(int v) { return v >= 1; }
bool validDrawStyle(int v) { return v >= 0 && v <= 6; }
bool validDrawMode(int v) { return v >= 1 && v <= 16; }
}  // namespace

// A value out of range is logged and the property keeps its old value; nothing is thrown to the
// setter's caller.
void Ly2Screen::putInRange(const char* prefix, bool valid, std::int16_t& property, std::int16_t value) {
  if (!valid) return logError(prefix, kInvalidPropertyText, kInvalidPropertyValue);
  property = value;
}

void Ly2Screen::setCMDColor(std::int16_t v) { putInRange("Display.CMDColor ", validColor(v), cmdColor_, v); }
void Ly2Screen::setCMDFont(std::int16_t v) { putInRange("Display.CMDFont ", validFont(v), cmdFont_, v); }
void Ly2Screen::setKBColor(std::int16_t v) { putInRange("Display.KBColor ", validColor(v), kbColor_, v); }
void Ly2Screen::setKBfont(std::int16_t v) { putInRange("Display.KBfont ", validFont(v), kbFont_, v); }
// Sets the cell size without repainting. changeView is the path that also clears the image,
// redraws the cells and sizes the caret.
void Ly2Screen::setScreenSize(std::int16_t v) {
  putInRange("Display.ScreenSize ", validScreenSize(v), screenSize_, v);
}

// --- attributes and positions ---------------------------------------------------------

void Ly2Screen::SetCmdProperties(std::uint8_t& Properties) {
  // Besides the flags, two values are derived. Low intensity adds 8 to the colour, so colour 2
  // becomes 10. The font is 1 for normal, 2 for reverse, 3 for large and 4 for large reverse
  // characters. Cells store both the flags and the derived values.
  const std::uint8_t p = Properties;
  cmdBlinking_ = p & attr::Blink;
  cmdProtect_ = p & attr::Protect;
  cmdLargeChars_ = p & attr::Large;
  cmdLowIntensity_ = p & attr::LowIntensity;
  cmdReverse_ = p & attr::Reverse;
  cmdColor_ = static_cast<std::int16_t>((p & attr::ColorBits) + (cmdLowIntensity_ ? 8 : 0));
  cmdFont_ = static_cast<std::int16_t>((cmdLargeChars_ ? 3 : 1) + (cmdReverse_ ? 1 : 0));
}

// A space that carries the current command attributes, used both to blank cells and as the
// template whose character CmdPut replaces.
Ly2Cell Ly2Screen::MakeCmdCell() const {
  return {.Char = ' ', .Font = cmdFont_, .Color = cmdColor_, .Protect = cmdProtect_, .Blink = cmdBlinking_,
          .LowIntensity = cmdLowIntensity_, .Reverse = cmdReverse_, .LargeChars = cmdLargeChars_};
}

// --- drawing ------------------------------------------------------------------------

std::uint32_t Ly2Screen::background() const {
  // With the top bit set the low byte is the index of a system colour, so 0x80000005 gives
  // 0xFFFFFF; otherwise the low 24 bits are the colour itself.
  return backColor_ & 0x80000000u ? systemColor(backColor_ & 0xFF) : backColor_ & 0xFFFFFF;
}

std::uint32_t Ly2Screen::textColor(std::int16_t color) const {
  // The check protects the table lookups below and comes first, so a bad colour fails in black and
  // white too.
  if (!validColor(color)) throw values::RuntimeError(values::err::SubscriptOutOfRange);
  if (blackAndWhite_) return 0xFFFFFF;
  return useColorMap_ ? printMap_[static_cast<std::size_t>(color)] : kColorTable[static_cast<std::size_t>(color)];
}

// Draws one run in a single font and text colour, the characters coming from the cells. The pixel
// position is the column times the cell size plus the margin: at size 14, column 3 starts 42
// pixels after the margin.
void Ly2Screen::drawRun(int line, int firstCol, int lastCol, std::int16_t font, std::uint32_t text) {
  if (!validFont(font)) throw values::RuntimeError(values::err::SubscriptOutOfRange);
  const int s = screenSize_;
  const std::uint32_t back = background();
  for (int col = firstCol; col <= lastCol; ++col)
    image_.drawCell(std::min(col, kColumns - 1) * s + kMargin, line * s + kMargin, s, font, cell(col, line).Char, text,
                    back);
}

// The first cell's font and colour are used for the whole run, so the caller must pass cells that
// agree in both. CmdPut does, because it writes them from one template. An empty run returns
// before a cell is read.
void Ly2Screen::WriteCommonProps(int line, int firstCol, int lastCol) {
  trapped("Display.WriteCommonProps ", [&] {
    if (firstCol > lastCol) return;
    const Ly2Cell& first = cell(firstCol, line);
    drawRun(line, firstCol, lastCol, first.Font, textColor(first.Color));
  });
}

// Repaints from fromCol to the end of the line and splits it into the longest runs that share font
// and colour. Columns to the left keep their pixels. Blinking cells are drawn visible here,
// whatever phase the blinking is in.
void Ly2Screen::Writeline(int line, int fromCol) {
  trapped("Display.Writeline ", [&] {
    for (int start = fromCol; start < kColumns;) {
      const Ly2Cell& first = cell(start, line);
      int end = start;
      while (end + 1 < kColumns && cell(end + 1, line).Font == first.Font && cell(end + 1, line).Color == first.Color)
        ++end;
      drawRun(line, start, end, first.Font, textColor(first.Color));
      start = end + 1;
    }
  });
}

void Ly2Screen::Refresh() { onRefresh(); }

// --- host write operations ---------------------------------------------------------------

void Ly2Screen::CmdPut(const std::string& DataString, std::int32_t& X, std::int32_t& Y) {
  // Writes the text from the given position, wrapping at the end of a line and from the bottom
  // line to the top. Each line is painted when its last column is filled, and the rest after the
  // loop. X and Y are not advanced past the text.
  trapped("Display.cmdput ", [&] {
    DefaultToCursor(X, Y);
    const std::vector<std::uint8_t> codes = toCodes(DataString);
    int col = X, line = Y, runStart = X;
    // The last column of the final, partly filled line. Five characters from column kColumns - 3
    // fill three cells there and columns 0 and 1 of the next line, and (5 + kColumns - 3) %
    // kColumns - 1 is 1. Empty text gives X - 1, which makes an empty run.
    const int lastCol = static_cast<int>((codes.size() + static_cast<std::size_t>(X)) % kColumns) - 1;
    bool nothingLeft = false;
    Ly2Cell written = MakeCmdCell();
    for (std::size_t i = 0; i < codes.size(); ++i) {
      written.Char = codes[i];
      at(col, line) = written;
      if (col == kColumns - 1) {
        WriteCommonProps(line, runStart, kColumns - 1);
        line = (line + 1) % kLines;
        col = 0;
        runStart = 0;
        // The text ended exactly in the last column and its line is already painted, so no run
        // remains on the next line.
        if (i + 1 == codes.size()) nothingLeft = true;
      } else {
        ++col;
      }
    }
    if (!nothingLeft) WriteCommonProps(line, runStart, lastCol);
  });
}

// Compares a cell with its successor in reading order, which for the last column is column 0 of
// the next line. The last cell of the screen has no successor and answers false, which also ends
// CmdGet's loop there. The font is not compared.
bool Ly2Screen::Nextcharpropssame(int col, int line) {
  bool same = false;
  trapped("Display.Nextcharpropssame ", [&] {
    if (col == kColumns - 1 && line == kLines - 1) return;
    const Ly2Cell& a = cell(col, line);
    const Ly2Cell& b = col == kColumns - 1 ? cell(0, line + 1) : cell(col + 1, line);
    same = a.Blink == b.Blink && a.Protect == b.Protect && a.LowIntensity == b.LowIntensity &&
           a.Reverse == b.Reverse && a.Color == b.Color && a.LargeChars == b.LargeChars;
  });
  return same;
}

std::string Ly2Screen::CmdGet(std::int32_t& X, std::int32_t& Y, std::uint8_t& Properties, bool& Wrap) {
  std::string codes;
  // Reads a field: the characters from the start position on, as long as the attributes stay the
  // same. At least the first cell is returned. Properties describes that cell in the bit layout
  // SetCmdProperties takes apart.
  trapped("Display.Cmdget ", [&] {
    DefaultToCursor(X, Y);
    const Ly2Cell& first = cell(X, Y);
    Properties = static_cast<std::uint8_t>((first.Color & attr::ColorBits) | (first.Blink ? attr::Blink : 0) |
                                           (first.Protect ? attr::Protect : 0) | (first.LargeChars ? attr::Large : 0) |
                                           (first.LowIntensity ? attr::LowIntensity : 0) |
                                           (first.Reverse ? attr::Reverse : 0));
    // Without Wrap the field ends with its own line; with it the field may run on to the bottom of
    // the screen, but not back to the top.
    const int lastLine = Wrap ? kLines - 1 : Y;
    int col = X, line = Y;
    for (;;) {
      codes.push_back(static_cast<char>(cell(col, line).Char));
      if (!Nextcharpropssame(col, line)) break;
      if (col == kColumns - 1) {
        col = 0;
        if (++line > lastLine) break;
      } else {
        ++col;
      }
    }
  });
  return values::fromWindows1252(codes);
}

void Ly2Screen::shiftLines(int fromCol, int top, int bottom, bool down) {
  for (int i = top; i < bottom; ++i) {
    const int line = down ? bottom - (i - top) : i;
    const int source = down ? line - 1 : line + 1;
    for (int col = fromCol; col < kColumns; ++col) at(col, line) = cell(col, source);
  }
  const Ly2Cell blank = MakeCmdCell();
  for (int col = fromCol; col < kColumns; ++col) at(col, down ? top : bottom) = blank;
  for (int line = top; line <= bottom; ++line) Writeline(line, fromCol);
}

// Moves cells sideways within each line. To the right it copies from the last column backwards and
// blanks fromCol; to the left it copies forwards and blanks the last column. Either way a source
// is read before it is overwritten, and one cell per line is lost.
void Ly2Screen::shiftColumns(int fromCol, int top, int bottom, bool right) {
  const Ly2Cell blank = MakeCmdCell();
  for (int line = top; line <= bottom; ++line) {
    for (int i = fromCol; i < kColumns - 1; ++i) {
      const int col = right ? kColumns - 1 - (i - fromCol) : i;
      at(col, line) = cell(right ? col - 1 : col + 1, line);
    }
    at(right ? fromCol : kColumns - 1, line) = blank;
    Writeline(line, fromCol);
  }
}

// Only the columns from ColNbr on move down, and their part of the bottom line is lost.
void Ly2Screen::InsertLine(std::int32_t& ColNbr, std::int32_t& LineNbr) {
  DefaultToCursor(ColNbr, LineNbr);
  shiftLines(ColNbr, LineNbr, kLines - 1, true);
  Refresh();
}

void Ly2Screen::DeleteLine(std::int32_t& ColNbr, std::int32_t& LineNbr) {
  DefaultToCursor(ColNbr, LineNbr);
  shiftLines(ColNbr, LineNbr, kLines - 1, false);
  Refresh();
}

// Like InsertLine, but lines below Y stay in place. Both line numbers are settled before they are
// compared, and a range that ends above its start changes nothing.
void Ly2Screen::InsertALine(std::int32_t& X0, std::int32_t& Y0, std::int32_t& Y) {
  DefaultToCursor(X0, Y0);
  DefaultToCursor(X0, Y);
  if (Y < Y0) return;
  shiftLines(X0, Y0, Y, true);
  Refresh();
}

void Ly2Screen::DeleteALine(std::int32_t& X0, std::int32_t& Y0, std::int32_t& Y) {
  DefaultToCursor(X0, Y0);
  DefaultToCursor(X0, Y);
  if (Y < Y0) return;
  shiftLines(X0, Y0, Y, false);
  Refresh();
}

void Ly2Screen::InsertColumn(std::int32_t& ColNbr, std::int32_t& LineNbr) {
  DefaultToCursor(ColNbr, LineNbr);
  shiftColumns(ColNbr, LineNbr, kLines - 1, true);
  Refresh();
}

void Ly2Screen::DeleteColumn(std::int32_t& ColNbr, std::int32_t& LineNbr) {
  DefaultToCursor(ColNbr, LineNbr);
  shiftColumns(ColNbr, LineNbr, kLines - 1, false);
  Refresh();
}

void Ly2Screen::InsertChar(std::int32_t& X, std::int32_t& Y) {
  // Positions are not defaulted here; one outside the screen would shift
  // cells of the wrong line (or none), so it is refused.
  if (X < 0 || X >= kColumns || Y < 0 || Y >= kLines)
    return logError("Display.InsertChar ",
                    std::string(values::standardErrorText(values::err::SubscriptOutOfRange)) + " (column " +
                        std::to_string(X) + ", line " + std::to_string(Y) + ")",
                    values::err::SubscriptOutOfRange);
  // Top and bottom are the same line, so the cell pushed out of the last column is lost and does
  // not wrap.
  shiftColumns(X, Y, Y, true);
}

void Ly2Screen::EraseEOL(std::int32_t& columnN, std::int32_t& lineN) {
  DefaultToCursor(columnN, lineN);
  const Ly2Cell blank = MakeCmdCell();
  for (int col = columnN; col < kColumns; ++col) at(col, lineN) = blank;
  Writeline(lineN, columnN);
  Refresh();
}

void Ly2Screen::EraseWord(std::int32_t& columnN, std::int32_t& lineN) {
  DefaultToCursor(columnN, lineN);
  const Ly2Cell blank = MakeCmdCell();
  // Blanks cells up to the next space on lines first..last; true when a
  // space was met (its position in col and line).
  int col = columnN, line = lineN;
  // Column and line are shared with the outer code. The first pass starts at columnN; a pass that
  // meets no space leaves col at 0, so the second starts at the top left corner. Lines blanked to
  // their end are painted here, the line with the space after the passes.
  auto erase = [&](int first, int last) {
    for (line = first; line <= last; ++line) {
      for (; col < kColumns; ++col) {
        if (cell(col, line).Char == ' ') return true;
        at(col, line) = blank;
      }
      Writeline(line, 0);
      col = 0;
    }
    return false;
  };
  // The blank template holds a space, so the second pass meets one at the
  // latest where the erase began.
  if (!erase(lineN, kLines - 1) && !erase(0, lineN)) {
    col = columnN;
    line = lineN;
  }
  // The caller gets back where the erase stopped, at the space that ended the word. If the start
  // cell already holds a space, nothing is erased and the position stays the same.
  columnN = col;
  lineN = line;
  Writeline(line, 0);
  Refresh();
}

void Ly2Screen::ClearScreen() {
  trapped("Display.ClearScreen ", [&] {
    // Protected cells are cleared too, unlike in KBClearScreen.
    cells_.fill(MakeCmdCell());
    for (int line = 0; line < kLines; ++line) Writeline(line, 0);
    Refresh();
  });
}

void Ly2Screen::LoadPrintColorMap(const std::vector<values::Variant>& Colors) {
  const char* prefix = "Display.LoadPrintColorMap ";
  if (Colors.size() != printMap_.size())
    return logError(prefix,
                    std::string(values::standardErrorText(values::err::InvalidProcedureCall)) + " (" +
                        std::to_string(Colors.size()) + " colour values, 16 expected)",
                    values::err::InvalidProcedureCall);
  // The new colours are collected apart and taken over only when all 16 are valid, so an error at
  // colour 7 leaves the old map whole.
  std::array<std::uint32_t, 16> map{};
  for (std::size_t i = 0; i < Colors.size(); ++i) {
    std::int32_t value = 0;
    try {
      value = values::toLong(Colors[i]);
    } catch (const values::RuntimeError& e) {
      return logError(prefix, e.description() + " (colour " + std::to_string(i) + ")", e.number());
    }
    if (value < 0 || value > 0xFFFFFF)
      return logError(prefix,
                      std::string(values::standardErrorText(values::err::InvalidProcedureCall)) + " (colour " +
                          std::to_string(i) + " is " + std::to_string(value) + ")",
                      values::err::InvalidProcedureCall);
    map[i] = static_cast<std::uint32_t>(value);
  }
  printMap_ = map;
}

// --- blinking ------------------------------------------------------------------------

void Ly2Screen::SetBlinkTimerEnabled(bool m_Enabled) {
  // Asking for the state already in force returns here, so a running interval is not restarted.
  if (m_Enabled == timerEnabled_) return;
  if (!m_Enabled) return stopBlinkTimer();
  timerEnabled_ = true;
  armBlinkTimer();
}

void Ly2Screen::armBlinkTimer() {
  // The old timer is stopped on the clock that started it, so this must come before timerClock_ is
  // replaced. An id of 0 means no timer.
  if (timerId_) timerClock_->stopTimer(timerId_);
  timerClock_ = &clock::Clock::current();
  // A tick of a timer that has since been replaced or stopped is dropped.
  const std::uint64_t generation = ++timerGeneration_;
  timerId_ = timerClock_->startTimer(std::chrono::milliseconds(intervalMs_), [this, generation] {
    if (tickPending_.exchange(true)) return;  // the last tick has not run yet
    post([this, generation] {
      // Cleared even for a tick of an outdated timer; otherwise the ticks of its successor would
      // be dropped for good.
      tickPending_ = false;
      if (timerEnabled_ && generation == timerGeneration_) timerTick();
    });
  });
}

void Ly2Screen::stopBlinkTimer() {
  timerEnabled_ = false;
  // A tick that is already posted carries the old number and so does nothing when it runs.
  ++timerGeneration_;
  if (timerId_) timerClock_->stopTimer(timerId_);
  timerId_ = 0;
}

// Alternates two phases. With tag_ "ON" the blinking cells are hidden; the tick draws them again
// and leaves them visible for 800 ms. Otherwise it looks for blinking cells, hides them for 600 ms
// and sets "ON". While none are found, tag_ stays unchanged and the search repeats every 600 ms.
void Ly2Screen::timerTick() {
  trapped("Display.Timer ", [&] {
    if (tag_ == "ON") {
      for (int line = 0; line < kLines; ++line) {
        auto& [first, last] = blinkRanges_[static_cast<std::size_t>(line)];
        if (first < 0) continue;
        // Uses the range saved when the cells were hidden, since a cell may have lost its blink
        // flag in the meantime and still has to be drawn again.
        Unblink(line, first, last);
        first = last = -1;
      }
      tag_ = "OFF";
      intervalMs_ = 800;
    } else {
      for (int line = 0; line < kLines; ++line) {
        auto& [first, last] = blinkRanges_[static_cast<std::size_t>(line)];
        // A start of kColumns stands for a line without blinking cells: the backward search has
        // nothing to try, and BlinkLine and Unblink both see an empty range.
        first = kColumns;
        for (int col = 0; col < kColumns; ++col)
          if (cell(col, line).Blink) {
            first = col;
            tag_ = "ON";
            break;
          }
        for (int col = kColumns - 1; col >= first; --col)
          if (cell(col, line).Blink) {
            last = col;
            break;
          }
        BlinkLine(line, first, last);
      }
      intervalMs_ = 600;
    }
    Refresh();
  });
  // A new interval counts from now.
  if (timerEnabled_) armBlinkTimer();
}

// Paints each stretch of blinking cells over with one rectangle and leaves the steady cells
// between them alone. Columns 4 to 6 at cell size 14 make a rectangle 42 pixels wide that starts
// 56 pixels after the margin. The cells keep their characters for Unblink.
void Ly2Screen::BlinkLine(int line, int first, int last) {
  trapped("Display.BlinkLine ", [&] {
    const int s = screenSize_;
    const std::uint32_t back = background();
    for (int col = std::max(first, 0); col <= std::min(last, kColumns - 1);) {
      if (!cell(col, line).Blink) {
        ++col;
        continue;
      }
      int end = col;
      while (end + 1 <= std::min(last, kColumns - 1) && cell(end + 1, line).Blink) ++end;
      // Hidden cells show the background only.
      image_.fillRect(col * s + kMargin, line * s + kMargin, (end - col + 1) * s, s, back);
      col = end + 1;
    }
  });
}

void Ly2Screen::Unblink(int line, int first, int last) {
  trapped("Display.Unblink ", [&] {
    last = std::min(last, kColumns - 1);
    for (int start = std::max(first, 0); start <= last;) {
      const Ly2Cell& head = cell(start, line);
      int end = start;
      while (end + 1 <= last && cell(end + 1, line).Font == head.Font && cell(end + 1, line).Color == head.Color) ++end;
      // The colour table is indexed directly below, without textColor, so its range check is
      // repeated here.
      if (!validColor(head.Color)) throw values::RuntimeError(values::err::SubscriptOutOfRange);
      // The colour table, not the print map: blinking belongs to the screen.
      drawRun(line, start, end, head.Font,
              blackAndWhite_ ? 0xFFFFFF : kColorTable[static_cast<std::size_t>(head.Color)]);
      start = end + 1;
    }
  });
}

// --- views and caret ---------------------------------------------------------------------

void Ly2Screen::FullScreen() { changeView(kFullCell); }

void Ly2Screen::QuarterScreen() { changeView(kQuarterCell); }

// The image is cleared first, as smaller cells would not cover the old picture. The size must be
// set before the caret and the lines are drawn, because both work out their pixels from it.
void Ly2Screen::changeView(std::int16_t size) {
  image_.fill(background());
  screenSize_ = size;
  SizeCaret();
  // The selection lived only on the old surface.
  selectionShown_ = mouseSelecting_ = keySelecting_ = false;
  selRect_ = {};
  selShownRect_ = {};
  RedrawScreen();
  onViewChanged();
}

void Ly2Screen::RedrawScreen() {
  for (int line = 0; line < kLines; ++line) Writeline(line, 0);
}

void Ly2Screen::SizeCaret() {
  // Without the focus neither the caret nor the row and column report is updated.
  if (noFocus_) return;
  trapped("Display.sizecaret ", [&] {
    const bool full = screenSize_ == kFullCell;
    // The caret kind depends on the cell under the cursor: at full size 2 on a protected cell and
    // 1 elsewhere, and 3 in the quarter view. It therefore has to be worked out again after each
    // cursor move.
    caret_.kind = full ? (cell(cursorCol_, cursorLine_).Protect ? 2 : 1) : 3;
    caret_.size = screenSize_;
    placeCell(cursorCol_, cursorLine_, screenSize_, screenSize_, kMargin, kMargin);
    caretToCell(true);
  });
  onSendRowCol(cursorLine_, cursorCol_);
}

void Ly2Screen::SetCaret(std::int32_t& X, std::int32_t& Y) {
  cursorTo(X, Y);
  SizeCaret();
}

void Ly2Screen::ReturnXandY(std::int32_t& X, std::int32_t& Y) const {
  X = cursorCol_;
  Y = cursorLine_;
}

void Ly2Screen::DisplayCaret() {
  // The caret's placement leaves the cursor cell's pixel in CellX and CellY,
  // so reading the cursor back from them keeps it where it is. Without the
  // focus no placement happens and those values may be stale: the cursor
  // stays where it is then too.
  SizeCaret();
}

// --- persisted properties -------------------------------------------------------------------

namespace {

using controls::PersistedKind;
using Persisted = controls::Persisted<Ly2Screen>;

// The macro builds the saved name, the getter and the setter from one word, so renaming a method
// here would also rename the property in saved data.
#define VOR_LY2_BOOL(Name) \
  {#Name, PersistedKind::Boolean, values::Variant(false), [](const Ly2Screen& s) { return values::Variant(s.Name()); }, \
   [](Ly2Screen& s, const values::Variant& v) { s.set##Name(v.get<bool>()); }, nullptr}
// Valid is the same range test the setter uses, or nullptr for a property without one, such as
// OrqType.
#define VOR_LY2_INT(Name, Default, Valid) \
  {#Name, PersistedKind::Integer, values::Variant(std::int16_t{Default}), \
   [](const Ly2Screen& s) { return values::Variant(s.Name()); }, \
   [](Ly2Screen& s, const values::Variant& v) { s.set##Name(v.get<std::int16_t>()); }, Valid}

// The entries in the order they are saved and loaded; "Font" is handled
// between "VRDown" and "ScreenSize".
const Persisted kBefore[] = {
    {"ForeColor", PersistedKind::Color, values::Variant(static_cast<std::int32_t>(0x80000012u)),
     [](const Ly2Screen& s) { return values::Variant(static_cast<std::int32_t>(s.ForeColor())); },
     [](Ly2Screen& s, const values::Variant& v) { s.setForeColor(static_cast<std::uint32_t>(v.get<std::int32_t>())); },
     nullptr},
    VOR_LY2_BOOL(RightToLeft),
    VOR_LY2_INT(DrawWidth, 1, validDrawWidth),
    VOR_LY2_INT(DrawStyle, 0, validDrawStyle),
    VOR_LY2_INT(DrawMode, 13, validDrawMode),
    VOR_LY2_BOOL(Protect),
    VOR_LY2_BOOL(Blinking),
    VOR_LY2_BOOL(Reverse),
    VOR_LY2_BOOL(LowIntensity),
    VOR_LY2_BOOL(LargeChars),
    VOR_LY2_BOOL(Insert),
    VOR_LY2_INT(KBfont, 1, validFont),
    VOR_LY2_BOOL(BlackAndWhite),
    VOR_LY2_BOOL(VRUp),
    VOR_LY2_BOOL(VRDown),
};

const Persisted kAfter[] = {
    VOR_LY2_INT(ScreenSize, 14, validScreenSize),
    {"FontSize", PersistedKind::Single, values::Variant(std::int16_t{11}),
     [](const Ly2Screen& s) { return values::Variant(s.FontSize()); },
     [](Ly2Screen& s, const values::Variant& v) { s.setFontSize(v.get<float>()); }, nullptr},
    VOR_LY2_BOOL(CMDBlinking),
    VOR_LY2_BOOL(CMDProtect),
    VOR_LY2_BOOL(CMDLargeChars),
    VOR_LY2_BOOL(CMDReverse),
    VOR_LY2_BOOL(CMDLowIntensity),
    VOR_LY2_INT(CMDFont, 1, validFont),
    VOR_LY2_INT(KBColor, 2, validColor),
    VOR_LY2_INT(CMDColor, 2, validColor),
    VOR_LY2_BOOL(EditMode),
    VOR_LY2_BOOL(EngineerKB),
    VOR_LY2_BOOL(ShapeMove),
    VOR_LY2_INT(OrqType, 2, nullptr),
    VOR_LY2_INT(Lyr2KBType, 0, nullptr),
    VOR_LY2_BOOL(NoFocus),
};

#undef VOR_LY2_BOOL
#undef VOR_LY2_INT

}  // namespace

// The callback runs the shared reader's steps in trapped, so their errors carry this screen's
// prefix.
void Ly2Screen::readProperties(const PropertyBag& bag, const std::string& ambientFont) {
  readPersisted<Ly2Screen>(bag, kBefore, kAfter, ambientFont, [&](auto&& step) { trapped("Display.Initialize ", step); });
}

void Ly2Screen::writeProperties(PropertyBag& bag) {
  writePersisted<Ly2Screen>(bag, kBefore, kAfter, [&](auto&& step) { trapped("Display.WriteProperties ", step); });
}

// Loading from an empty bag gives the properties their defaults, which keeps the tables the one
// place where these are written down.
void Ly2Screen::initProperties(const std::string& ambientFont) { readProperties(MemoryPropertyBag(), ambientFont); }

}  // namespace vor::zandorview

namespace vor::zandorview {

// --- keyboard edits the host's commands use ------------------------------------------------

Ly2Cell Ly2Screen::MakeKBCell() const {
  // The keyboard's counterpart of MakeCmdCell, built from the keyboard attributes.
  return {.Char = ' ', .Font = kbFont_, .Color = kbColor_, .Protect = protect_, .Blink = blinking_,
          .LowIntensity = lowIntensity_, .Reverse = reverse_, .LargeChars = largeChars_};
}

void Ly2Screen::DeleteChar(std::int32_t& StartOfLine, std::int32_t& ThisLine) {
  // Closes the gap from right to left neighbour while protected cells stay put. A cell in front of
  // a protected one becomes blank, and cells behind it still move. With p protected and D in the
  // last column, "ABpCD" deleted from A becomes "B pD ".
  trapped("Display.DeleteChar ", [&] {
    DefaultToCursor(StartOfLine, ThisLine);
    const int line = ThisLine;
    const Ly2Cell blank = MakeKBCell();
    for (int col = StartOfLine; col < kColumns; ++col) {
      if (cell(col, line).Protect) continue;
      if (col == kColumns - 1) {
        at(col, line) = blank;
        continue;
      }
      const Ly2Cell& source = cell(col + 1, line);
      at(col, line) = source.Protect ? blank : source;
    }
    Writeline(line, StartOfLine);
    Refresh();
  });
}

void Ly2Screen::KBClearScreen() {
  trapped("Display.KBClearScreen ", [&] {
    const Ly2Cell blank = MakeKBCell();
    for (auto& c : cells_)
      if (!c.Protect) c = blank;
    for (int line = 0; line < kLines; ++line) Writeline(line, 0);
    Refresh();
  });
}

// Character 191 counts only in fonts 1 and 2, so the same code in the large fonts 3 and 4 is no
// stop.
bool Ly2Screen::isTabStop(int col, int line) const {
  const Ly2Cell& c = cell(col, line);
  return c.Char == 191 && (c.Font == 1 || c.Font == 2);
}

// Starts at the given cell itself, so a stop right there is found, and goes on to the bottom
// without wrapping. If nothing is found, or the position is off the screen, X and Y stay as they
// were.
void Ly2Screen::TabForward(std::int32_t& X, std::int32_t& Y, bool& Found) {
  Found = false;
  if (X < 0 || X >= kColumns || Y < 0 || Y >= kLines) return;
  for (int line = Y, col = X; line < kLines; ++line, col = 0) {
    for (; col < kColumns; ++col) {
      if (isTabStop(col, line)) {
        X = col;
        Y = line;
        Found = true;
        return;
      }
    }
  }
}

void Ly2Screen::Tabback(std::int32_t& X, std::int32_t& Y, bool& Found) {
  Found = false;
  if (X < 0 || X >= kColumns || Y < 0 || Y >= kLines) return;
  // FindnextTab leaves the cursor one cell after a stop, so the stop just used is at X - 1 and the
  // search begins before it: with a stop at 10 and the cursor at 11 it starts at 9. For X of 1
  // this gives -1, and the search moves straight on to the line above.
  int line = Y, from = X - 2;
  // From column 0 the stop just used would be the last cell of the previous line, or of the bottom
  // line when the cursor is at the top left, so the search begins one cell before that.
  if (X == 0) {
    line = Y == 0 ? kLines - 1 : Y - 1;
    from = kColumns - 2;
  }
  for (; line >= 0; --line, from = kColumns - 1) {
    for (int col = from; col >= 0; --col) {
      if (isTabStop(col, line)) {
        X = col;
        Y = line;
        Found = true;
        return;
      }
    }
  }
}

// Moves the cursor to the cell after the stop found: a stop at column 10 leads to column 11, one
// in the last column to the start of the next line, and from the bottom line to the top. Without a
// stop the cursor goes to the top left corner.
void Ly2Screen::FindnextTab(std::int32_t& X, std::int32_t& Y, bool& Backtab) {
  bool found = false;
  std::int32_t col = X, line = Y;
  if (Backtab) Tabback(col, line, found);
  else TabForward(col, line, found);
  if (found) {
    if (++col >= kColumns) {
      col = 0;
      line = (line + 1) % kLines;
    }
  } else {
    col = 0;
    line = 0;
  }
  cursorCol_ = X = col;
  cursorLine_ = Y = line;
  SizeCaret();
}

}  // namespace vor::zandorview
