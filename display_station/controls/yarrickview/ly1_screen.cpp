/*
 * Turns host bytes into a grid of character cells, paints the grid into a canvas and sends lines
 * of it back to the host. ProcessInput changes cells first and calls Writeline afterwards, so
 * RedrawScreen can rebuild the picture from the cells. Drawing, caret and pixel conversion share
 * the metrics that setView installs; the line height is 0 until it has run. Function keys are
 * loaded by OpenDataBase, ReadData and CloseDataBase, in that order, and properties are loaded and
 * saved through two tables of getters and setters.
 */
#include "display_station/controls/yarrickview/ly1_screen.h"

#include <cfenv>
#include <cmath>

#include "platform/values/convert.h"
#include "platform/values/errors.h"

namespace vor::yarrickview {

namespace {

// The runtime's division of singles: a zero divisor is error 11.
float divide(float a, float b) {
  // Reached when a pixel is converted before any view is set, because the line height is still 0
  // then.
  if (b == 0) throw values::RuntimeError(values::err::DivisionByZero);
  return a / b;
}

// Rounded to the nearest whole number, halves to even.
std::int32_t roundEven(double v) {
  // The caller's rounding mode is put back afterwards, since it applies to the whole thread. 2.5
  // gives 2 and 3.5 gives 4.
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(v);
  std::fesetround(mode);
  return static_cast<std::int32_t>(r);
}

}  // namespace

Ly1Screen::Ly1Screen() : ScreenBase(12), sendBuffer_(kBufferSize, 0) {
  // A new screen: every cell a host-coloured blank, the cursor at the top
  // left, the default cell width, no view yet.
  charAdvance_.fill(cellWidth_);
  CellToPixel(cursorCol_, cursorLine_);
}

Ly1Screen::~Ly1Screen() = default;

Ly1Screen::Failure Ly1Screen::failureOf(const std::exception& e) const {
  if (const auto* d = dynamic_cast<const db::DbError*>(&e)) return {d->description(), d->number()};
  return ScreenBase::failureOf(e);
}

// The canvas is not owned and must outlive its use here; null stops drawing. Only the size and
// background are set, so existing text appears with the next RedrawScreen. Without a view the
// image is just 48 * 0 + 2 * 2 = 4 pixels high.
void Ly1Screen::setCanvas(Ly1Canvas* canvas) {
  canvas_ = canvas;
  if (canvas_) {
    canvas_->resize(imageWidth(), imageHeight());
    canvas_->clear(rgbOf(backColor_));
  }
}

std::string Ly1Screen::lineText(int line) const {
  std::string s(kColumns, ' ');
  for (int col = 0; col < kColumns; ++col) s[static_cast<std::size_t>(col)] = cell(col, line).Char;
  return s;
}

// Swaps the red and blue bytes: 0x00FF0000 becomes 0x0000FF. With the top bit set, the low byte is
// an index instead, so 0x80000012 (index 18) takes the default branch and gives black.
std::uint32_t Ly1Screen::rgbOf(std::uint32_t colour) {
  if (colour & 0x80000000u) {
    switch (colour & 0xFF) {
      case 5: return 0xFFFFFF;   // window
      case 15: return 0xF0F0F0;  // button face
      default: return 0x000000;  // window text, button text and the rest
    }
  }
  return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// ---- host stream -------------------------------------------------------------------

void Ly1Screen::ProcessInput(std::span<const std::uint8_t> Data, std::int32_t NumberOfBytes, bool KBClr, bool EchoLine) {
  // Lines drawn below would leave a highlight half taken back.
  if (selectionShown_) RemoveSelection();
  // Holds back Refresh until the block is done, so the calls inside NewLine and KBClearScreen
  // raise nothing and the window is refreshed once at the end.
  inputActive_ = true;
  // The column being written is kept in c, and cursorCol_ catches up only at certain bytes and at
  // the end. The line has no such copy: writeCell goes by cursorLine_ directly.
  int c = cursorCol_;
  // A negative count becomes 0 here; cast directly it would turn into a huge unsigned number.
  std::size_t count = NumberOfBytes > 0 ? static_cast<std::size_t>(NumberOfBytes) : 0;
  if (count > Data.size()) {
    // Bytes the array cannot supply are not read.
    logError("Display.ProcessInput ", std::string(values::standardErrorText(values::err::SubscriptOutOfRange)),
             values::err::SubscriptOutOfRange);
    count = Data.size();
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = Data[i];
    switch (b) {
      case 3:
        // Leaves the cursor behind the text but sends further text back to column 0 of the same
        // line. If the block ends here, c is 0 and the cursor column set here stands.
        if (c > 0) {
          Writeline(cursorLine_);
          cursorCol_ = c;
          MoveCaret();
          if (EchoLine) EchoScreenLine(cursorLine_);
          c = 0;
        }
        break;
      case 7:
        if (windowState_ != 1) onBell();
        break;
      case 10:
        // The line is drawn and echoed before NewLine changes cursorLine_. Text after a line feed
        // starts at column 0, even without a carriage return.
        Writeline(cursorLine_);
        if (EchoLine) EchoScreenLine(cursorLine_);
        NewLine();
        c = 0;
        break;
      case 11:
        HomeCursor();
        c = 0;
        break;
      case 12:
        Cls();
        KBClearScreen();
        HomeCursor();
        c = 0;
        break;
      case 13:
        // Blanks the rest of the line, so a shorter text leaves no tail of an older one: after
        // "AB", columns 2 to 79 are cleared. Only cells change here; in a CR LF pair the line feed
        // draws them.
        for (int col = c; col < kColumns; ++col) writeCell(col, ' ', KBClr);
        cursorCol_ = 0;
        c = 0;
        break;
      case 17:
        // The line goes on the screen as it goes to the host; the window is
        // shown now rather than after the next block, and the rest of the
        // block is dropped.
        if (c > 0) Writeline(cursorLine_);
        // Must come before NewLine, because it sends the line cursorLine_ points at.
        ReSendline();
        NewLine();
        // Cleared before Refresh, which would otherwise do nothing.
        inputActive_ = false;
        Refresh();
        return;
      default:
        // Other bytes, 126 and above included, are dropped without taking up a column.
        if (b >= 32 && b <= 125) {
          writeCell(c, static_cast<char>(b), KBClr);
          ++c;
        }
        break;
    }
    // Wraps as soon as column 79 is filled, which keeps c within 0 to 79 for the next writeCell. A
    // line feed right after 80 characters therefore moves down a second time.
    if (c >= kColumns) {
      Writeline(cursorLine_);
      if (EchoLine) EchoScreenLine(cursorLine_);
      NewLine();
      c = 0;
    }
  }
  // An unfinished line is drawn and echoed as it stands, and the next block continues it from
  // cursorCol_. With EchoLine set, a line split over two blocks is echoed for each.
  if (c > 0) {
    Writeline(cursorLine_);
    if (EchoLine) EchoScreenLine(cursorLine_);
    cursorCol_ = c;
  }
  inputActive_ = false;
  Refresh();
}

void Ly1Screen::NewLine() {
  cursorCol_ = 0;
  if (cursorLine_ < kLines - 1) {
    ++cursorLine_;
  } else if (scrollMode_) {
    // ScrollUp leaves the last line in place as well as copied to the one above, so it has to be
    // blanked before the redraw.
    ScrollUp();
    BlankLine(kLines - 1);
    RedrawScreen();
    Refresh();
  } else {
    cursorLine_ = 0;
  }
  MoveCaret();
}

void Ly1Screen::HomeCursor() {
  cursorCol_ = 0;
  cursorLine_ = 0;
  MoveCaret();
}

void Ly1Screen::EchoScreenLine(int line) { onItemToProcess(lineText(line)); }

void Ly1Screen::ScrollUp() {
  // Runs from the top down so that each line is copied before it is overwritten.
  for (int line = 1; line < kLines; ++line) cells_[static_cast<std::size_t>(line - 1)] = cells_[static_cast<std::size_t>(line)];
}

void Ly1Screen::BlankLine(int line) { cells_[static_cast<std::size_t>(line)].fill(Ly1Cell{' ', true}); }

void Ly1Screen::KBClearScreen() {
  for (auto& line : cells_) line.fill(Ly1Cell{' ', true});
  RedrawScreen();
  Refresh();
}

// ---- drawing -----------------------------------------------------------------------

void Ly1Screen::Writeline(int line) {
  trapped("Display.Writeline ", [&] {
    // Checked before the canvas, so a wrong line is an error even when nothing is drawn.
    if (line < 0 || line >= kLines) throw values::RuntimeError(values::err::SubscriptOutOfRange);
    if (!canvas_) return;
    const auto& cells = cells_[static_cast<std::size_t>(line)];
    const int y = lineHeight_ * line + kTopMargin;
    const std::uint32_t background = rgbOf(backColor_);
    // One text output call: `len` cells from `col`, over the background up
    // to the right edge of the first cell behind them.
    auto draw = [&](int col, int len, std::uint32_t colour) {
      std::string text(static_cast<std::size_t>(len), ' ');
      for (int k = 0; k < len; ++k) text[static_cast<std::size_t>(k)] = cells[static_cast<std::size_t>(col + k)].Char;
      // The background reaches one cell past the text, except at the last column. Ten cells from
      // column 0 at width 14 fill up to pixel 14 * 10 + 4 + 14 = 158. The next run starts on that
      // extra cell and paints over it, so runs must be drawn from left to right.
      const int behind = std::min(col + len, kColumns - 1);
      canvas_->drawRun(cellWidth_ * col + kLeftMargin, y, cellWidth_ * behind + kLeftMargin + cellWidth_, lineHeight_, text,
                       charAdvance_[0], colour, background, drawFontSize_);
    };
    for (int start = 0; start < kColumns;) {
      // Each pass takes the longest stretch of cells with the same Attr, since one output call has
      // one colour.
      const bool attr = cells[static_cast<std::size_t>(start)].Attr;
      int end = start;
      while (end + 1 < kColumns && cells[static_cast<std::size_t>(end + 1)].Attr == attr) ++end;
      const std::uint32_t colour = rgbOf(attr ? kbColor_ : cmdColor_);
      // With all 80 cells alike, the calls cover 1 cell from column 0 and 79 from column 1.
      const int len = end - start + 1;
      // The advance table holds 79 entries: a whole line goes in two calls.
      if (len > static_cast<int>(charAdvance_.size())) {
        draw(start, 1, colour);
        draw(start + 1, len - 1, colour);
      } else {
        draw(start, len, colour);
      }
      start = end + 1;
    }
  });
}

void Ly1Screen::RedrawScreen() {
  // Repaints the cell area only; the margins keep what Cls last put there.
  for (int line = 0; line < kLines; ++line) Writeline(line);
}

void Ly1Screen::Refresh() {
  if (!inputActive_) onRefresh();
}

// Clears the picture and leaves the cells alone, so RedrawScreen can bring the text back.
// KBClearScreen is the one that empties the cells.
void Ly1Screen::Cls() {
  if (canvas_) canvas_->clear(rgbOf(backColor_));
}

void Ly1Screen::setView(const Ly1View& view) {
  // The metrics come first because the image size, the caret and the redraw all read them. For the
  // maximized view the image becomes 80 * 14 + 8 = 1128 by 48 * 24 + 4 = 1156 pixels.
  drawFontSize_ = view.drawFontSize;
  lineHeight_ = static_cast<std::int16_t>(view.lineHeight);
  caretHeight_ = static_cast<std::int16_t>(view.caretHeight);
  cellWidth_ = static_cast<std::int16_t>(view.cellWidth);
  if (canvas_) canvas_->resize(imageWidth(), imageHeight());
  Cls();
  // The screen drawn afresh has no highlight to take back.
  selectionShown_ = false;
  MoveCaret(true, caretHeight_);
  // Must precede the redraw, as Writeline takes its character spacing from this table.
  SetCharAdvance(cellWidth_);
  RedrawScreen();
  onViewChanged();
}

void Ly1Screen::MoveCaret(bool NewCaret, std::int16_t CHeight) {
  trapped("Display.MoveCaret ", [&] {
    // The cursor is brought back inside the grid first, even when the next check ends the call.
    if (cursorCol_ > kColumns - 1) cursorCol_ = kColumns - 1;
    if (cursorLine_ > kLines - 1) cursorLine_ = kLines - 1;
    // With noFocus_ set, a call that asks for a caret of positive height stops here. Plain moves
    // pass a height of 0 and still go through.
    if (CHeight > 0 && noFocus_) return;
    if (NewCaret) {
      if (CHeight < 0) CHeight = caretHeight_;
      caret_.exists = true;
      caret_.width = 2;
      caret_.height = CHeight;
    }
    CellToPixel(cursorCol_, cursorLine_);
    caretToCell(caret_.exists);
  });
}

void Ly1Screen::SetCaret(std::int32_t& X, std::int32_t& Y) {
  cursorTo(X, Y);
  MoveCaret();
}

void Ly1Screen::CellToPixel(std::int32_t Column, std::int32_t Line) {
  placeCell(Column, Line, cellWidth_, lineHeight_, kLeftMargin, kTopMargin);
}

void Ly1Screen::CellFromPixel() {
  cursorLine_ = roundEven(divide(static_cast<float>(cellY_ - kTopMargin), lineHeight_));
  cursorCol_ = roundEven(divide(static_cast<float>(cellX_ - kLeftMargin), cellWidth_));
}

// Snaps a point to the corner of its cell, ready for CellFromPixel. At width 14, X = 30 lies in
// column 2 and cellX_ becomes 2 * 14 + 4 = 32. X and Y are references, so the caller sees them cut
// to the last column and line.
void Ly1Screen::ScreenPositionFromPixel(float& X, float& Y) {
  trapped("Display.ScreenPositionFromPixel ", [&] {
    if (X > static_cast<float>(cellWidth_ * (kColumns - 1))) X = static_cast<float>(cellWidth_ * (kColumns - 1));
    if (Y > static_cast<float>(lineHeight_ * (kLines - 1))) Y = static_cast<float>(lineHeight_ * (kLines - 1));
    cellY_ = static_cast<std::int32_t>(std::floor(divide(Y, lineHeight_))) * lineHeight_ + kTopMargin;
    cellX_ = static_cast<std::int32_t>(std::floor(divide(X, cellWidth_))) * cellWidth_ + kLeftMargin;
  });
}

void Ly1Screen::ValidateCell(std::int32_t& Column, std::int32_t& Line) const { DefaultToCursor(Column, Line); }

void Ly1Screen::SetCharAdvance(std::int32_t width) { charAdvance_.fill(width); }

void Ly1Screen::EnterFocus() {
  MoveCaret(true, caretHeight_);
  TakeBackGndColor();
}

// setBackGndColor only stores a value; this is where it takes effect. Equal colours return early
// and save a full repaint.
void Ly1Screen::TakeBackGndColor() {
  if (backColor_ == backGndColor_) return;
  // The image keeps the screen: it is drawn again over the new background.
  backColor_ = backGndColor_;
  // Needed besides the redraw, which would leave the margins in the old colour.
  Cls();
  RedrawScreen();
  Refresh();
}

// ---- messages to the host, function keys -----------------------------------------------

void Ly1Screen::SendToHost(std::int32_t count) {
  onLightYellow();
  onSendDataToForm(sendBuffer_, count);
}

// Builds four zero bytes, the line without its trailing blanks, and a 13. For "AB", n is 2, the 13
// goes to index 6 and 7 bytes are sent; an empty line sends 5.
void Ly1Screen::ReSendline() {
  trapped("Display.ReSendline ", [&] {
    for (int k = 0; k < 4; ++k) sendBuffer_[static_cast<std::size_t>(k)] = 0;
    const auto& line = cells_[static_cast<std::size_t>(cursorLine_)];
    int last = -1;
    for (int col = 0; col < kColumns; ++col) {
      const Ly1Cell& cell = line[static_cast<std::size_t>(col)];
      sendBuffer_[static_cast<std::size_t>(4 + col)] = static_cast<std::uint8_t>(cell.Char);
      // historyCurrent_ counts from 1, and 0 means no entry. When one is current, it is replaced
      // by the line as sent, colours included.
      if (historyCurrent_ >= 1 && historyCurrent_ <= kHistoryLines)
        history_[static_cast<std::size_t>(historyCurrent_ - 1)][static_cast<std::size_t>(col)] = cell;
      // Remembers the last non-blank column, so blanks inside the text are kept.
      if (cell.Char != ' ') last = col;
    }
    const int n = last + 1;
    // Overwrites the first trailing blank copied above; whatever lies behind it is outside the
    // count.
    sendBuffer_[static_cast<std::size_t>(4 + n)] = 13;
    SendToHost(n + 5);
  });
}

// Each step has its own handler, so a failure is reported and the next step is still tried; one
// cause can bring several reports. The result is true either way, and failures are told only
// through onReportLy1Error.
bool Ly1Screen::OpenDataBase() {
  auto step = [&](auto&& f) {
    try {
      f();
    } catch (const db::DbError& e) {
      onReportLy1Error("Lyr1 Error Opening DataBase Err No. = " + std::to_string(e.number()));
    } catch (const values::RuntimeError& e) {
      onReportLy1Error("Lyr1 Error Opening DataBase Err No. = " + std::to_string(e.number()));
    }
  };
  step([&] { keyWorkspace_ = db::CreateWorkspace("", "admin", "", db::dbUseJet); });
  step([&] { keyDatabase_ = keyWorkspace_.OpenDatabase(fullPathName_, false, false); });
  step([&] { keyTable_ = keyDatabase_.OpenRecordset("Ly1FunctionKeys", db::dbOpenTable); });
  return true;
}

// Errors are caught at two levels: one in a row's data is reported and the row skipped, while one
// in moving through the table ends the reading.
void Ly1Screen::ReadData() {
  auto report = [&](int number) { onReportLy1Error("Lyr1 Error Reading DataBase Err No. = " + std::to_string(number)); };
  try {
    // An empty table has no first row to move to; it has nothing to read.
    if (!keyTable_.Eof()) keyTable_.MoveFirst();
    while (!keyTable_.Eof()) {
      try {
        const std::int32_t entry = values::toLong(keyTable_.Fields("keycodereference").Value());
        // Entries count from 1 to 48 and are stored one lower. If two rows name the same entry,
        // the later one wins.
        if (entry < 1 || entry > kFunctionKeys) throw values::RuntimeError(values::err::SubscriptOutOfRange);
        const values::Variant& text = keyTable_.Fields("FunctionKey_Text").Value();
        const values::Variant& transmit = keyTable_.Fields("Transmit").Value();
        // Both fields are fetched before the key is touched, so a failed fetch leaves its earlier
        // text and flag.
        Ly1Key& key = keys_[static_cast<std::size_t>(entry - 1)];
        // A null text is stored as one blank, and a null Transmit counts as false.
        key.Text = text.isNull() ? std::string(" ") : values::toText(text);
        key.Transmit = !transmit.isNull() && values::toBool(transmit);
      } catch (const db::DbError& e) {
        report(e.number());
      } catch (const values::RuntimeError& e) {
        report(e.number());
      }
      // Stands outside the row's handler so that a bad row is passed too; otherwise the loop would
      // meet it again without end.
      keyTable_.MoveNext();
    }
  } catch (const db::DbError& e) {
    report(e.number());
  } catch (const values::RuntimeError& e) {
    report(e.number());
  }
}

bool Ly1Screen::CloseDataBase() {
  auto step = [&](auto&& f) {
    try {
      f();
    } catch (const db::DbError& e) {
      onReportLy1Error("Lyr1 Error Closing DataBase Err No. = " + std::to_string(e.number()));
    } catch (const values::RuntimeError& e) {
      onReportLy1Error("Lyr1 Error Closing DataBase Err No. = " + std::to_string(e.number()));
    }
  };
  // Closed in the reverse order of opening, each step on its own, so a failed table close does not
  // keep the database open.
  step([&] { keyTable_.Close(); });
  step([&] { keyDatabase_.Close(); });
  step([&] { keyWorkspace_.Close(); });
  // The handles are replaced by empty ones even if a close failed.
  keyTable_ = db::Recordset();
  keyDatabase_ = db::Database();
  keyWorkspace_ = db::Workspace();
  return true;
}

// ---- persisted properties ----------------------------------------------------------------

namespace {

using controls::PersistedKind;
using Persisted = controls::Persisted<Ly1Screen>;

// Name serves as the stored key, the getter and, behind "set", the setter. Renaming an accessor
// therefore changes the key, and values saved under the old one are no longer found.
#define VOR_LY1_BOOL(Name) \
  {#Name, PersistedKind::Boolean, values::Variant(false), [](const Ly1Screen& s) { return values::Variant(s.Name()); }, \
   [](Ly1Screen& s, const values::Variant& v) { s.set##Name(v.get<bool>()); }}
// The braces make a default that does not fit 16 bits a compile error.
#define VOR_LY1_INT(Name, Default) \
  {#Name, PersistedKind::Integer, values::Variant(std::int16_t{Default}), [](const Ly1Screen& s) { return values::Variant(s.Name()); }, \
   [](Ly1Screen& s, const values::Variant& v) { s.set##Name(v.get<std::int16_t>()); }}
// Colours are stored as signed numbers: 0x80000012 is saved as -2147483630 and comes back with the
// same bits.
#define VOR_LY1_COLOR(Name, Default) \
  {#Name, PersistedKind::Color, values::Variant(static_cast<std::int32_t>(Default)), \
   [](const Ly1Screen& s) { return values::Variant(static_cast<std::int32_t>(s.Name())); }, \
   [](Ly1Screen& s, const values::Variant& v) { s.set##Name(static_cast<std::uint32_t>(v.get<std::int32_t>())); }}

// In the order they are saved and loaded; "Font" (loaded only) comes
// between "Insert" and "ScreenSize".
const Persisted kBefore[] = {
    VOR_LY1_COLOR(ForeColor, 0x80000012u),
    VOR_LY1_BOOL(RightToLeft),
    VOR_LY1_INT(DrawWidth, 1),
    VOR_LY1_INT(DrawStyle, 0),
    VOR_LY1_INT(DrawMode, 13),
    VOR_LY1_BOOL(Insert),
};

// ScreenSize reads and writes cellWidth_, so the current view's cell width is what gets saved,
// such as 10 for the midsized view.
const Persisted kAfter[] = {
    VOR_LY1_INT(ScreenSize, 14),
    {"FontSize", PersistedKind::Single, values::Variant(std::int16_t{12}), [](const Ly1Screen& s) { return values::Variant(s.FontSize()); },
     [](Ly1Screen& s, const values::Variant& v) { s.setFontSize(v.get<float>()); }},
    VOR_LY1_BOOL(NoFocus),
    VOR_LY1_COLOR(KBColor, 0xFFFFFFu),
    VOR_LY1_COLOR(CMDColor, 0x00FF00u),
    VOR_LY1_BOOL(ScrollMode),
    VOR_LY1_COLOR(BackGndColor, 0u),
    VOR_LY1_BOOL(Echo),
    {"FullPathName", PersistedKind::Text, values::Variant(std::string()),
     [](const Ly1Screen& s) { return values::Variant(s.FullPathName()); },
     [](Ly1Screen& s, const values::Variant& v) { s.setFullPathName(v.get<std::string>()); }},
};

#undef VOR_LY1_BOOL
#undef VOR_LY1_INT
#undef VOR_LY1_COLOR

}  // namespace

// BackGndColor is itself one of the loaded entries, so the background can be taken over only after
// the loading.
void Ly1Screen::readProperties(const PropertyBag& bag, const std::string& ambientFont) {
  readPersisted<Ly1Screen>(bag, kBefore, kAfter, ambientFont, [&](auto&& step) { trapped("Display.Initialize ", step); });
  // The screen shows its background from the start, not first when it
  // gets the focus: a station whose window keeps away the focus would
  // show text on black.
  TakeBackGndColor();
}

// Uses the same two tables as loading, so an entry added to one of them is both saved and loaded.
void Ly1Screen::writeProperties(PropertyBag& bag) {
  writePersisted<Ly1Screen>(bag, kBefore, kAfter, [&](auto&& step) { trapped("Display.WriteProperties ", step); });
}

}  // namespace vor::yarrickview
