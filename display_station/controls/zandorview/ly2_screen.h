// The Lyr2 screen without its window: the 80 x 48 cell store, the host's and
// the keyboard's current attributes, the host write operations, drawing in
// runs into the persistent image, blinking on the process clock, the two
// views, the caret's state and the persisted properties. Qt-free; the
// control's widget (Ly2Display) derives from it and turns the hooks at the
// end into signals and repaints.
//
// Positions are (column, line), 32-bit, passed by reference: operations that
// default a position outside the screen to the cursor's write the position
// used back. Booleans read and written through the property bag are the
// runtime's Booleans; in C++ they are bool.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "display_station/controls/common/property_bag.h"
#include "display_station/controls/common/screen_base.h"
#include "display_station/controls/zandorview/ly2_cell.h"
#include "display_station/controls/zandorview/ly2_image.h"
#include "platform/clock/clock.h"
#include "platform/values/variant.h"

namespace vor::zandorview {

// The container's property bag, shared with the Lyr1 screen control.
using controls::MemoryPropertyBag;
using controls::PropertyBag;

// The caret as the control draws it: kind 1 normal, 2 over a protected cell,
// 3 in the quarter view; 0 before the first placement.
struct Ly2Caret : controls::CaretPlace {
  int kind = 0;
  int size = kFullCell;
};

class Ly2Screen : public controls::ScreenBase<Ly2Caret> {
 public:
  Ly2Screen();
  ~Ly2Screen() override;

  // --- store and image ------------------------------------------------------
  const std::array<Ly2Cell, kCells>& ScreenCells() const { return cells_; }
  const Ly2Cell& cell(int col, int line) const { return cells_[static_cast<std::size_t>(cellIndex(col, line))]; }
  const Ly2Image& image() const { return image_; }
  const std::array<std::uint32_t, 16>& PrintColorMap() const { return printMap_; }
  std::int32_t CursorCol() const { return cursorCol_; }
  // The blink timer's tag: "ON" while blinking cells are hidden.
  const std::string& blinkTag() const { return tag_; }
  bool blinkTimerEnabled() const { return timerEnabled_; }

  // --- host attributes --------------------------------------------------------
  std::int16_t CMDColor() const { return cmdColor_; }
  void setCMDColor(std::int16_t v);  // 0-15
  std::int16_t CMDFont() const { return cmdFont_; }
  void setCMDFont(std::int16_t v);   // 1-4
  bool CMDProtect() const { return cmdProtect_; }
  void setCMDProtect(bool v) { cmdProtect_ = v; }
  bool CMDBlinking() const { return cmdBlinking_; }
  void setCMDBlinking(bool v) { cmdBlinking_ = v; }
  bool CMDLowIntensity() const { return cmdLowIntensity_; }
  void setCMDLowIntensity(bool v) { cmdLowIntensity_ = v; }
  bool CMDReverse() const { return cmdReverse_; }
  void setCMDReverse(bool v) { cmdReverse_ = v; }
  bool CMDLargeChars() const { return cmdLargeChars_; }
  void setCMDLargeChars(bool v) { cmdLargeChars_ = v; }

  // --- keyboard attributes and keyboard state (used by operator editing) -------
  std::int16_t KBColor() const { return kbColor_; }
  void setKBColor(std::int16_t v);   // 0-15
  std::int16_t KBfont() const { return kbFont_; }
  void setKBfont(std::int16_t v);    // 1-4
  bool Protect() const { return protect_; }
  void setProtect(bool v) { protect_ = v; }
  bool Blinking() const { return blinking_; }
  void setBlinking(bool v) { blinking_ = v; }
  bool LowIntensity() const { return lowIntensity_; }
  void setLowIntensity(bool v) { lowIntensity_ = v; }
  bool Reverse() const { return reverse_; }
  void setReverse(bool v) { reverse_ = v; }
  bool LargeChars() const { return largeChars_; }
  void setLargeChars(bool v) { largeChars_ = v; }
  bool VRUp() const { return vrUp_; }
  void setVRUp(bool v) { vrUp_ = v; }
  bool VRDown() const { return vrDown_; }
  void setVRDown(bool v) { vrDown_ = v; }
  bool EditMode() const { return editMode_; }
  void setEditMode(bool v) { editMode_ = v; }
  bool EngineerKB() const { return engineerKB_; }
  void setEngineerKB(bool v) { engineerKB_ = v; }
  std::int16_t OrqType() const { return orqType_; }
  void setOrqType(std::int16_t v) { orqType_ = v; }

  // --- look and view -----------------------------------------------------------
  // BackColor, ForeColor, NoFocus, Insert, FontSize, Font and the drawing
  // surface's RightToLeft, DrawWidth, DrawStyle and DrawMode are the base's.
  bool UseColorMap() const { return useColorMap_; }
  void setUseColorMap(bool v) { useColorMap_ = v; }
  bool BlackAndWhite() const { return blackAndWhite_; }
  void setBlackAndWhite(bool v) { blackAndWhite_ = v; }
  // The cell side; setting it only stores it (FullScreen and QuarterScreen
  // switch the view).
  std::int16_t ScreenSize() const { return screenSize_; }
  void setScreenSize(std::int16_t v);  // 14 or 7

  // Stored and persisted only.
  bool ShapeMove() const { return shapeMove_; }
  void setShapeMove(bool v) { shapeMove_ = v; }
  std::int16_t Lyr2KBType() const { return lyr2KBType_; }
  void setLyr2KBType(std::int16_t v) { lyr2KBType_ = v; }
  // The font object (Font): read from the property bag, never written to
  // it, never used for drawing.
  void setFontObject(const std::string& v) { font_ = v; }  // QWidget has a setFont of its own

  // --- host write operations -------------------------------------------------
  void SetCmdProperties(std::uint8_t& Properties);
  void CmdPut(const std::string& DataString, std::int32_t& X, std::int32_t& Y);
  std::string CmdGet(std::int32_t& X, std::int32_t& Y, std::uint8_t& Properties, bool& Wrap);
  void InsertLine(std::int32_t& ColNbr, std::int32_t& LineNbr);
  void DeleteLine(std::int32_t& ColNbr, std::int32_t& LineNbr);
  void InsertALine(std::int32_t& X0, std::int32_t& Y0, std::int32_t& Y);
  void DeleteALine(std::int32_t& X0, std::int32_t& Y0, std::int32_t& Y);
  void InsertColumn(std::int32_t& ColNbr, std::int32_t& LineNbr);
  void DeleteColumn(std::int32_t& ColNbr, std::int32_t& LineNbr);
  // Refuses (LogError, no change) a position outside the screen.
  void InsertChar(std::int32_t& X, std::int32_t& Y);
  void EraseEOL(std::int32_t& columnN, std::int32_t& lineN);
  void EraseWord(std::int32_t& columnN, std::int32_t& lineN);
  void ClearScreen();
  // 16 colour values (0x00BBGGRR); anything else keeps the old map.
  void LoadPrintColorMap(const std::vector<values::Variant>& Colors);
  void Refresh();

  // --- blinking, views, caret --------------------------------------------------
  void SetBlinkTimerEnabled(bool m_Enabled);
  void FullScreen();
  void QuarterScreen();
  void RedrawScreen();
  void SizeCaret();
  void SetCaret(std::int32_t& X, std::int32_t& Y);
  void ReturnXandY(std::int32_t& X, std::int32_t& Y) const;
  void DisplayCaret();

  // --- keyboard: hook state, key maps and the control's key events ------------
  // What the keyboard hook records of each keystroke: the key code (0-255),
  // the scan code (kept for key 225) and the extended-key flag. The
  // control's key translation calls it before each key event.
  void KeyboardHookProc(std::int16_t keyCode, std::int16_t scanCode, bool extended);
  std::int16_t HookKey() const { return hookKey_; }
  std::int16_t HookExtended() const { return hookExtended_; }
  // The function code of (extended flag, key 126-218); -1 for none.
  std::int16_t keyMapEntry(int extended, int key) const;
  bool NumpadMinusSent() const { return numpadMinusSent_; }
  void LoadKeyboardMaps(std::int16_t& KBType);
  // The control's own key and mouse events; a failure inside the key
  // handlers becomes LogError.
  void ControlKeyDown(std::int16_t KeyCode, std::int16_t Shift);
  void ControlKeyPress(std::int16_t KeyAscii);
  void ControlKeyUp(std::int16_t KeyCode, std::int16_t Shift);
  void ControlClick();
  void ControlDblClick();
  void ControlMouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
  void ControlMouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);
  void ControlMouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y);
  void SendFunctionCode(std::int16_t FC);
  void SendFunctionText(std::int16_t FC, const std::string& Text);

  // --- operator editing -----------------------------------------------------------
  void KBInsertLine(std::int32_t& ColNbr, std::int32_t& LineNbr);
  void KBDeleteLine(std::int32_t& ColNbr, std::int32_t& LineNbr);
  void KBInsertColumn(std::int32_t& ColNbr, std::int32_t& LineNbr);
  void KBDeleteColumn(std::int32_t& ColNbr, std::int32_t& LineNbr);
  void KBEraseEOL(std::int32_t& columnN, std::int32_t& lineN);
  void KBClearScreen();
  void FindnextTab(std::int32_t& X, std::int32_t& Y, bool& Backtab);
  void TabForward(std::int32_t& X, std::int32_t& Y, bool& Found);
  void Tabback(std::int32_t& X, std::int32_t& Y, bool& Found);
  void WriteChar(std::int16_t& KBChar, std::int32_t& atCol, std::int32_t& atLine);
  void DeleteChar(std::int32_t& StartOfLine, std::int32_t& ThisLine);
  void ChangeCharSize();
  void ChangeVertRptUP();
  void ChangeVertRptDown();
  void ChangeIntensity();
  void ChangeReverse();
  void SetKBColor(std::int16_t& Color, bool& LIntensity);

  // --- selection and copy buffer ----------------------------------------------------
  static constexpr const char* kCopyBufferName = "CpyCb.bin";
  static constexpr std::size_t kCopyBufferSize = 16 + static_cast<std::size_t>(kCells) * 15;  // 57,616 bytes
  void UserPut(std::int16_t& SChar, float& X, float& Y);
  void ScreenPositionFromPixel(float& X, float& Y);
  void SelectAll();
  void AdjustSelectBlock(float& X, float& Y);
  void ClearSelectRect();
  // Failures to write the copy buffer file are thrown (values::RuntimeError)
  // to the caller.
  void SaveSelectBlock(bool& Cut);
  // A copy buffer file that cannot be used pastes nothing and raises LogError.
  void PasteBlock();
  bool SelectionShown() const { return selectionShown_; }
  bool MouseSelecting() const { return mouseSelecting_; }
  bool KeySelecting() const { return keySelecting_; }
  // The selected cells as an inclusive block: first column, first line,
  // last column, last line.
  std::array<std::int32_t, 4> selectedBlock() const;
  // "CpyCb.bin" in the folder of the running program. Tests point a control
  // at a folder of their own.
  std::string copyBufferPath() const;
  void setCopyBufferFolder(std::string folder) { copyFolder_ = std::move(folder); }

  // --- persisted properties ------------------------------------------------------
  // Loads every entry (a missing one takes its default; `ambientFont` is the
  // container's font, which `Font` takes when the bag has none). A value of
  // the wrong type or out of range keeps the current value and raises
  // LogError.
  void readProperties(const PropertyBag& bag, const std::string& ambientFont);
  // Saves every entry but "Font".
  void writeProperties(PropertyBag& bag);
  // A new control's values.
  void initProperties(const std::string& ambientFont);

 protected:
  // What the control tells its window and its host. Called on the thread
  // that owns the control.
  virtual void onSendRowCol(std::int32_t row, std::int32_t col) {}
  // The keyboard's and the mouse's events.
  virtual void onSendFCLine(std::int32_t X, std::int32_t Y, std::int16_t FC, const std::string& Line) {}
  virtual void onSendFCText(std::int32_t X, std::int32_t Y, std::int16_t FC, const std::string& UserStr) {}
  virtual void onSendFunctionKey(std::int16_t KeyCode, std::int16_t Shift) {}
  virtual void onSendXMITCursor(std::int32_t X, std::int32_t Y) {}
  virtual void onSilenceRelays() {}
  virtual void onModeChanged(bool Mode) {}
  virtual void onClick() {}
  virtual void onDblClick() {}
  virtual void onMouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y) {}
  // LoadKeyboardMaps has filled the maps of keyboard kind `kind`.
  virtual void onKeyboardMapsLoaded(std::int16_t kind) {}
  enum class KBEvent {
    ColorChanged, IntensityChanged, InverseChanged, CharSizeChanged,
    VertRptDownChanged, VertRptUpChanged, BlinkChanged, InsertChanged,
  };
  virtual void onKeyboardChanged(KBEvent event) {}
  // The one message box of the control (ChangeIntensity's).
  virtual void showMessage(const std::string& text) {}
  // Caps Lock toggled on or held; Scroll Lock toggled on and not held.
  virtual bool capsLockOn() const { return false; }
  virtual bool scrollLockOn() const { return false; }
  // Runs `job` on the thread that owns the control; called from the clock's
  // timer thread. Without a window the job runs at once.
  virtual void post(std::function<void()> job) { job(); }

  // Running out of memory is told as error 7 with its standard text.
  Failure failureOf(const std::exception& e) const override;
  // Stops the blink timer; a derived class calls it before it goes, so that
  // no tick reaches a half-destroyed control.
  void stopBlinkTimer();

 private:
  Ly2Cell& at(int col, int line) { return cells_[static_cast<std::size_t>(cellIndex(col, line))]; }
  Ly2Cell MakeCmdCell() const;
  Ly2Cell MakeKBCell() const;
  bool isTabStop(int col, int line) const;
  // Stores a property put, or keeps the value and raises LogError.
  void putInRange(const char* prefix, bool valid, std::int16_t& property, std::int16_t value);
  bool Nextcharpropssame(int col, int line);
  void WriteCommonProps(int line, int firstCol, int lastCol);
  void Writeline(int line, int fromCol);
  void drawRun(int line, int firstCol, int lastCol, std::int16_t font, std::uint32_t text);
  std::uint32_t textColor(std::int16_t color) const;
  std::uint32_t background() const;
  void timerTick();
  void BlinkLine(int line, int first, int last);
  void Unblink(int line, int first, int last);
  void armBlinkTimer();
  void changeView(std::int16_t size);
  // Lines top..bottom, columns fromCol-79, move one line down (or up); the
  // line left free takes the host template. Redraws the lines.
  void shiftLines(int fromCol, int top, int bottom, bool down);
  // Columns fromCol-79 of lines top..bottom move one column right (or left);
  // the column left free takes the host template. Redraws the lines.
  void shiftColumns(int fromCol, int top, int bottom, bool right);

  // Keyboard.
  void LoadKeyboardMap(std::int16_t KBType);
  bool keyDownSteps(std::int16_t& KeyCode, std::int16_t Shift);
  void TranslateKey(std::int16_t KeyCode, std::int16_t Shift, std::int16_t Extended);
  void TranslateStationKey(std::int16_t KeyCode, std::int16_t Extended);
  void TranslateEngineerKey(std::int16_t Shift, std::int16_t KeyCode, std::int16_t Extended);
  void typedCharacter(std::int16_t KeyAscii);
  void writeAtCursor(int code);
  void MoveCursorByArrow(std::int16_t KeyCode);
  void moveCursor(std::int16_t KeyCode);  // one cell by an arrow, wrapping
  void cursorHome();
  void cursorNewLine();
  void tabStep(bool back);
  // Keyboard edits: moves cells from `source(col, line)` into the cells of
  // the rectangle, freeing those without one; protected cells stay.
  void kbShiftLines(int fromCol, int line, bool insert);
  void kbShiftColumns(int fromCol, int line, bool insert);
  // Selection.
  void CursorFromPixel();
  void startSelection();
  void ShowSelectionRect(const std::array<std::int32_t, 4>& previous);
  void ExtendSelectionByArrow(std::int16_t KeyCode);
  void invertSelRect(const std::array<std::int32_t, 4>& rect);
  void writeCopyBuffer();

  std::array<Ly2Cell, kCells> cells_{};
  Ly2Image image_;
  std::array<std::uint32_t, 16> printMap_ = kColorTable;

  std::int16_t cmdColor_ = 2, cmdFont_ = 1;
  bool cmdProtect_ = false, cmdBlinking_ = false, cmdLowIntensity_ = false, cmdReverse_ = false,
       cmdLargeChars_ = false;
  std::int16_t kbColor_ = 2, kbFont_ = 1;
  bool protect_ = false, blinking_ = false, lowIntensity_ = false, reverse_ = false, largeChars_ = false;
  bool vrUp_ = false, vrDown_ = false, editMode_ = false, engineerKB_ = false;
  std::int16_t orqType_ = 2;

  bool useColorMap_ = false, blackAndWhite_ = false;
  std::int16_t screenSize_ = kFullCell;
  bool shapeMove_ = false;
  std::int16_t lyr2KBType_ = 0;


  // Keyboard.
  std::int16_t hookKey_ = 0, hookExtended_ = 0;
  std::array<std::int16_t, 186> keyMap_{};
  bool numpadMinusSent_ = false;

  // Selection: SelRect is anchor-side x, pointer-side x, anchor-side y,
  // pointer-side y, in pixels.
  std::array<std::int32_t, 4> selRect_{};
  std::array<std::int32_t, 4> selShownRect_{};  // left, top, right, bottom
  std::int32_t selAnchorX_ = 0, selAnchorY_ = 0;
  std::int32_t selStartCol_ = 0, selStartLine_ = 0, selEndCol_ = 0, selEndLine_ = 0;
  bool mouseSelecting_ = false, keySelecting_ = false, selectionShown_ = false;
  // The copy buffer: the block and every cell of the screen's shape, in
  // store order; a copy changes only the block's cells.
  std::array<std::int32_t, 4> copyBlock_{};  // FirstCol, FirstLine, LastCol, LastLine
  std::vector<Ly2Cell> copyCells_;
  std::string copyFolder_;

  // Blinking: the timer's tag and interval, and per line the first and last
  // column hidden by the last hiding tick (-1 once shown again).
  std::string tag_;
  int intervalMs_ = 600;
  std::array<std::pair<int, int>, kLines> blinkRanges_{};
  bool timerEnabled_ = false;
  clock::Clock* timerClock_ = nullptr;
  clock::TimerId timerId_ = 0;
  std::uint64_t timerGeneration_ = 0;  // changed on the owner's thread only
  std::atomic<bool> tickPending_{false};
};

}  // namespace vor::zandorview
