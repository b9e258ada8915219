// The Lyr1 screen without its window: 48 lines of 80 cells written from the
// top like a scrolling terminal, the host stream interpreter, drawing in
// runs of one colour into the persistent image (a Ly1Canvas), the three
// views, the caret's state, the messages to the host, the function key
// table and the persisted properties. Qt-free; the control's widget
// (Lyr1_Display) derives from it and turns the hooks at the end into
// signals and repaints.
//
// Cells hold one byte of the system code page. Colours are the runtime's
// colour values (0x00BBGGRR; 0x800000nn names a system colour).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display_station/controls/common/property_bag.h"
#include "display_station/controls/common/screen_base.h"
#include "platform/db/db.h"

namespace vor::yarrickview {

using controls::kColumns;
using controls::kLines;
inline constexpr int kLeftMargin = 4;
inline constexpr int kTopMargin = 2;
// SendBuffer and KeyTextBuffer: indexes 0 to 12,276.
inline constexpr std::size_t kBufferSize = 12277;
inline constexpr int kFunctionKeys = 48;
inline constexpr int kHistoryLines = 10;

using controls::MemoryPropertyBag;
using controls::PropertyBag;

struct Ly1Cell {
  char Char = ' ';
  bool Attr = false;  // true: keyboard colour, false: host colour
  friend bool operator==(const Ly1Cell&, const Ly1Cell&) = default;
};

// The persistent image the screen draws into.
class Ly1Canvas {
 public:
  virtual ~Ly1Canvas() = default;
  // The image's size in pixels (the view's screen and margins).
  virtual void resize(int width, int height) = 0;
  // Cls: the whole image in the background colour (0xRRGGBB).
  virtual void clear(std::uint32_t background) = 0;
  // One text output call: the rectangle from (left, top) to `right` and
  // `height` pixels down filled with `background`, then the characters of
  // `text` from `left`, each `advance` pixels further, in `colour`
  // (0xRRGGBB) at `fontSize` points.
  virtual void drawRun(int left, int top, int right, int height, std::string_view text, int advance,
                       std::uint32_t colour, std::uint32_t background, int fontSize) = 0;
  // Inverts every pixel of the rectangle from (left, top) up to, not
  // including, (right, bottom): the selection's highlight, which the next
  // drawing of the cells beneath takes away again.
  virtual void invert(int left, int top, int right, int bottom) { (void)left, (void)top, (void)right, (void)bottom; }
};

// A rectangle in the image's pixels; left may lie right of right (and top
// below bottom) while a selection runs back from its anchor.
struct Ly1Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return left == right || top == bottom; }
  friend bool operator==(const Ly1Rect&, const Ly1Rect&) = default;
};

// The system caret of the control's window.
struct Ly1Caret : controls::CaretPlace {
  bool exists = false;
  int width = 2;
  int height = 0;
};

struct Ly1Key {
  std::string Text;
  bool Transmit = false;
};

// One view of the screen.
struct Ly1View {
  const char* name;
  int drawFontSize;
  int lineHeight;
  int caretHeight;
  int cellWidth;
};
inline constexpr Ly1View kViewMaximized{"max", 12, 24, 14, 14};
inline constexpr Ly1View kViewMidsized{"mid", 9, 16, 12, 10};
inline constexpr Ly1View kViewQtrsized{"qtr", 8, 12, 8, 7};

class Ly1Screen : public controls::ScreenBase<Ly1Caret> {
 public:
  Ly1Screen();
  ~Ly1Screen() override;

  // Where drawing goes; none draws nothing.
  void setCanvas(Ly1Canvas* canvas);

  // --- state ------------------------------------------------------------------
  const Ly1Cell& cell(int col, int line) const { return cells_[static_cast<std::size_t>(line)][static_cast<std::size_t>(col)]; }
  // The 80 characters of a line.
  std::string lineText(int line) const;
  std::int32_t CursorColumn() const { return cursorCol_; }
  bool InputActive() const { return inputActive_; }
  std::int16_t CellWidth() const { return cellWidth_; }
  std::int16_t LineHeight() const { return lineHeight_; }
  std::int16_t CaretHeight() const { return caretHeight_; }
  std::int32_t DrawFontSize() const { return drawFontSize_; }
  const std::array<std::int32_t, 79>& CharAdvance() const { return charAdvance_; }
  std::int32_t CellX() const { return cellX_; }
  std::int32_t CellY() const { return cellY_; }
  // The image's size for the current view.
  int imageWidth() const { return kColumns * cellWidth_ + 2 * kLeftMargin; }
  int imageHeight() const { return kLines * lineHeight_ + 2 * kTopMargin; }
  // BackColor (the base's) is the control's own background colour:
  // BackGndColor once the properties were loaded or it had the focus.

  // --- host stream ----------------------------------------------------------
  // Takes bytes 0 to NumberOfBytes - 1 of Data; never more than Data holds
  // (the shortfall is reported once through LogError).
  void ProcessInput(std::span<const std::uint8_t> Data, std::int32_t NumberOfBytes, bool KBClr, bool EchoLine);
  void NewLine();
  void HomeCursor();
  void EchoScreenLine(int line);
  void ScrollUp();
  void BlankLine(int line);
  void KBClearScreen();

  // --- drawing, views, caret ----------------------------------------------
  void Writeline(int line);
  void RedrawScreen();
  void Refresh();
  void Cls();
  void SetViewMaximized() { setView(kViewMaximized); }
  void SetViewMidsized() { setView(kViewMidsized); }
  void SetViewQtrsized() { setView(kViewQtrsized); }
  // CHeight below 0 with NewCaret: the view's caret height.
  void MoveCaret(bool NewCaret = false, std::int16_t CHeight = 0);
  void CreateShowCaret() { MoveCaret(true, caretHeight_); }
  void SetCaret(std::int32_t& X, std::int32_t& Y);
  void CellToPixel(std::int32_t Column, std::int32_t Line);
  void CellFromPixel();
  void ScreenPositionFromPixel(float& X, float& Y);
  void ValidateCell(std::int32_t& Column, std::int32_t& Line) const;
  void SetCharAdvance(std::int32_t width);
  // The control got the focus (EnterFocus) / was given it (GotFocus).
  void EnterFocus();
  void GotFocus() { MoveCaret(false, 0); }
  // BackColor becomes BackGndColor; the screen is drawn again over it when
  // that changes it.
  void TakeBackGndColor();

  // --- keyboard and screen editing -----------------------------------------------
  // The control's key events (the window's KeyDown, KeyPress and KeyUp),
  // with the platform's key codes and modifiers (1 Shift, 2 Ctrl, 4 Alt).
  // Each raises the event of the same name through its hook.
  void ControlKeyDown(std::int16_t KeyCode, std::int16_t Shift);
  void ControlKeyPress(std::int16_t KeyAscii);
  void ControlKeyUp(std::int16_t KeyCode, std::int16_t Shift);
  void WriteChar(std::int16_t& KBChar, std::int32_t& atCol, std::int32_t& AtLine, bool II = false);
  void DeleteChar(std::int32_t& StartOfLine, std::int32_t& ThisLine);
  void BackSpace();
  // A key code 37 to 40: left, up, right, down.
  void MoveCursorByArrow(int keyCode);
  void TabForward(std::int32_t& X, std::int32_t& Y);
  void TabBack(std::int32_t& X, std::int32_t& Y);
  void KBInsertLine(std::int32_t& LineNbr);
  void KBDeleteLine(std::int32_t& LineNbr);
  void KBEraseEOL(std::int32_t& columnN, std::int32_t& lineN);
  // End: behind the last character of the cursor line.
  void EndOfLine();

  // --- messages to the host, function keys ----------------------------------
  void SendToHost(std::int32_t count);
  // Enter: the cursor line to the host (the caller then calls NewLine).
  void SendReply();
  void Sendbreak();
  void RecallPreviousLine();
  void RecallNextLine();
  // The function key of this modifier and key code (F1 to F12).
  void DoFunctionKey(std::int16_t Shift, std::int16_t KeyCode);
  void ReSendline();
  const std::vector<std::uint8_t>& SendBuffer() const { return sendBuffer_; }
  bool OpenDataBase();
  void ReadData();
  bool CloseDataBase();
  // Entry 1 to 48.
  const Ly1Key& FunctionKey(int entry) const { return keys_[static_cast<std::size_t>(entry - 1)]; }
  std::int16_t HistoryCount() const { return historyCount_; }
  std::int16_t HistoryCurrent() const { return historyCurrent_; }
  // The function keys as the table would set them (tests, benchmarks).
  void setFunctionKey(int entry, Ly1Key key) { keys_[static_cast<std::size_t>(entry - 1)] = std::move(key); }

  // --- selection, copy, paste and print --------------------------------------------
  // The control's mouse events; MouseDown and MouseUp are raised on.
  void ControlMouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
  void ControlMouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);
  void ControlMouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y);
  void ExtendSelectionTo(std::int32_t x, std::int32_t y);
  void ExtendSelectionByArrow(int keyCode);
  void RemoveSelection();
  void DeleteSelection();
  void SelectToLineStart();
  void SelectToLineEnd();
  void SelectAll();
  void SaveSelectBlock(bool Cut);
  void PasteBlock();
  bool SelectionShown() const { return selectionShown_; }
  bool KeySelecting() const { return keySelecting_; }
  const Ly1Rect& SelRect() const { return selRect_; }
  // The block's first and last column and line (both included).
  struct Block {
    int firstColumn, lastColumn, firstLine, lastLine;
  };
  Block selectedBlock() const;
  // The clipboard's text of the block: every line followed by CR LF.
  std::string blockClipboardText() const;
  // What Paste To Printer and Paste To File take: `margin` blanks before
  // every line, CR LF between the lines, none behind the last.
  std::string blockPrintText(int margin) const;

  // --- properties -------------------------------------------------------------
  // ForeColor, RightToLeft, DrawWidth, DrawStyle, DrawMode, Insert, Font,
  // FontSize and NoFocus are the base's.
  void setFont(const std::string& v) { font_ = v; }
  std::int16_t ScreenSize() const { return cellWidth_; }
  void setScreenSize(std::int16_t v) { cellWidth_ = v; }
  std::uint32_t KBColor() const { return kbColor_; }
  void setKBColor(std::uint32_t v) { kbColor_ = v; }
  std::uint32_t CMDColor() const { return cmdColor_; }
  void setCMDColor(std::uint32_t v) { cmdColor_ = v; }
  bool ScrollMode() const { return scrollMode_; }
  void setScrollMode(bool v) { scrollMode_ = v; }
  std::uint32_t BackGndColor() const { return backGndColor_; }
  void setBackGndColor(std::uint32_t v) { backGndColor_ = v; }
  bool Echo() const { return echo_; }
  void setEcho(bool v) { echo_ = v; }
  const std::string& FullPathName() const { return fullPathName_; }
  void setFullPathName(const std::string& v) { fullPathName_ = v; }
  std::int16_t WindowState() const { return windowState_; }
  void setWindowState(std::int16_t v) { windowState_ = v; }
  // Reading gives the cursor's line; a value written is kept and moves nothing.
  std::int32_t LineNumber() const { return cursorLine_; }
  void setLineNumber(std::int32_t v) { lineNumber_ = v; }

  // Loads the persisted entries (a missing one takes its default) and
  // takes BackGndColor as the background; `ambientFont` stands for the
  // container's font.
  void readProperties(const PropertyBag& bag, const std::string& ambientFont);
  void writeProperties(PropertyBag& bag);

  // A colour value as 0xRRGGBB.
  static std::uint32_t rgbOf(std::uint32_t colour);

 protected:
  // Hooks for the window.
  virtual void onItemToProcess(const std::string& item) { (void)item; }
  virtual void onSendDataToForm(const std::vector<std::uint8_t>& data, std::int32_t count) { (void)data, (void)count; }
  virtual void onLightYellow() {}
  virtual void onReportLy1Error(const std::string& text) { (void)text; }
  virtual void onBell() {}
  virtual void onEnableMenu(bool GVal) { (void)GVal; }
  virtual void onUpdateStatusBar() {}
  // A keystroke for the active window (a function key's Alt+Page Down);
  // within the station it is the control's own.
  virtual void onSendKeystroke(std::int16_t KeyCode, std::int16_t Shift) { ControlKeyDown(KeyCode, Shift); }
  // The clipboard: its text (nothing when it holds none) and new text. A
  // paste takes at most `lines` lines of `columns` characters each: the text
  // may be cut to them (the rest of a longer line left out, the last line
  // kept with its line end).
  virtual std::optional<std::string> clipboardText(int lines, int columns) {
    (void)lines;
    (void)columns;
    return std::nullopt;
  }
  virtual void setClipboardText(const std::string& text) { (void)text; }
  // The 500 Hz, 150 ms tone of a paste without text.
  virtual void onTone() {}
  // A message box with OK.
  virtual void onMessage(const std::string& text) { (void)text; }
  // A database failure is told with its own description and number.
  Failure failureOf(const std::exception& e) const override;

 private:
  void setView(const Ly1View& view);
  void writeCell(int col, char c, bool attr) { cells_[static_cast<std::size_t>(cursorLine_)][static_cast<std::size_t>(col)] = {c, attr}; }
  Ly1Cell& at(int col, int line) { return cells_[static_cast<std::size_t>(line)][static_cast<std::size_t>(col)]; }
  void keyDownAction(std::int16_t KeyCode, std::int16_t Shift, bool& raise);
  void recallInto(int entry);
  void anchorAt(std::int32_t x, std::int32_t y);
  void invertRect(const Ly1Rect& r);
  void blankBlock();

  std::array<std::array<Ly1Cell, kColumns>, kLines> cells_{};
  bool inputActive_ = false;

  Ly1Canvas* canvas_ = nullptr;
  std::int16_t cellWidth_ = 14;
  std::int16_t lineHeight_ = 0;
  std::int16_t caretHeight_ = 0;
  std::int32_t drawFontSize_ = 12;
  std::array<std::int32_t, 79> charAdvance_{};

  std::vector<std::uint8_t> sendBuffer_;
  std::array<std::array<Ly1Cell, kColumns>, kHistoryLines> history_{};
  std::int16_t historyCount_ = 0;
  std::int16_t historyCurrent_ = 0;
  std::array<Ly1Key, kFunctionKeys> keys_{};
  db::Workspace keyWorkspace_;
  db::Database keyDatabase_;
  db::Recordset keyTable_;
  std::vector<std::uint8_t> keyTextBuffer_;

  bool selectionShown_ = false;
  bool dragging_ = false;
  bool keySelecting_ = false;
  std::int32_t selAnchorX_ = 0;
  std::int32_t selAnchorY_ = 0;
  Ly1Rect selRect_;
  std::int32_t selStartLine_ = 0;
  std::int32_t selStartColumn_ = 0;
  std::int32_t selEndLine_ = 0;
  std::int32_t selEndColumn_ = 0;

  std::uint32_t kbColor_ = 0xFFFFFF;
  std::uint32_t cmdColor_ = 0x00FF00;
  bool scrollMode_ = false;
  std::uint32_t backGndColor_ = 0;
  bool echo_ = false;
  std::string fullPathName_;
  std::int16_t windowState_ = 0;
  std::int32_t lineNumber_ = 0;
};

}  // namespace vor::yarrickview
