// Dispatch IDs of the members of the Lyr2 screen control's interface
// `_Ly2Display`, in slot order, and of the events of `__Ly2Display`. Callers
// that bind late by number use these.
#pragma once

#include <cstdint>

namespace vor::zandorview::dispid {

// Numbers in the 0x6803 series run downwards in slot order: this one ends in 0x1e, BackColor in
// 0x1d, ForeColor in 0x1c. A late-bound caller holds the bare number, so a changed value would
// make it miss this member or reach another one, with no error when either side is built.
inline constexpr std::int32_t UseColorMap = 0x6803001e;
inline constexpr std::int32_t BackColor = 0x6803001d;
inline constexpr std::int32_t ForeColor = 0x6803001c;
// The 0x6003 series runs the other way, upwards from 0x20, and is interleaved with the falling
// one. Refresh therefore sits between ForeColor (0x1c) and Blinking (0x1b) without using up a
// number of their series.
inline constexpr std::int32_t Refresh = 0x60030020;
inline constexpr std::int32_t Blinking = 0x6803001b;
inline constexpr std::int32_t Reverse = 0x6803001a;
inline constexpr std::int32_t LowIntensity = 0x68030019;
inline constexpr std::int32_t LargeChars = 0x68030018;
inline constexpr std::int32_t Insert = 0x68030017;
inline constexpr std::int32_t KBfont = 0x68030016;
inline constexpr std::int32_t BlackAndWhite = 0x68030015;
inline constexpr std::int32_t VRUp = 0x68030014;
inline constexpr std::int32_t VRDown = 0x68030013;
// The standard COM dispatch ID for a font, -512, which lies outside both series; ScreenSize below
// carries on from VRDown, 0x13 to 0x12. The literal does not fit a signed 32-bit integer, hence
// the explicit cast.
inline constexpr std::int32_t Font = static_cast<std::int32_t>(0xfffffe00);
inline constexpr std::int32_t ScreenSize = 0x68030012;
inline constexpr std::int32_t FontSize = 0x68030011;
inline constexpr std::int32_t CMDBlinking = 0x68030010;
inline constexpr std::int32_t CMDProtect = 0x6803000f;
inline constexpr std::int32_t CMDLargeChars = 0x6803000e;
inline constexpr std::int32_t CMDReverse = 0x6803000d;
inline constexpr std::int32_t CMDLowIntensity = 0x6803000c;
inline constexpr std::int32_t CMDFont = 0x6803000b;
inline constexpr std::int32_t KBColor = 0x6803000a;
inline constexpr std::int32_t CMDColor = 0x68030009;
inline constexpr std::int32_t EditMode = 0x68030008;
inline constexpr std::int32_t EngineerKB = 0x68030007;
inline constexpr std::int32_t ShapeMove = 0x68030006;
// Follows Refresh (0x20) as 0x21 despite the slots between them, since the two series count
// independently.
inline constexpr std::int32_t LoadKeyboardMaps = 0x60030021;
inline constexpr std::int32_t OrqType = 0x68030005;
inline constexpr std::int32_t Lyr2KBType = 0x68030004;
inline constexpr std::int32_t NoFocus = 0x68030003;
inline constexpr std::int32_t SetBlinkTimerEnabled = 0x60030022;
inline constexpr std::int32_t hwnd = 0x68030002;
inline constexpr std::int32_t hdc = 0x68030001;
// The falling series ends here at 0x68030000. From UseColorMap down it has used each low value
// from 0x1e to 0 once, so no free number is left inside it.
inline constexpr std::int32_t Protect = 0x68030000;
// The rising series jumps from 0x22 to 0x3e here. An ID can't be worked out by counting
// declarations; take it from its constant.
inline constexpr std::int32_t ClearSelectRect = 0x6003003e;
inline constexpr std::int32_t InsertLine = 0x6003003f;
inline constexpr std::int32_t KBInsertLine = 0x60030040;
inline constexpr std::int32_t DeleteLine = 0x60030041;
inline constexpr std::int32_t KBDeleteLine = 0x60030042;
inline constexpr std::int32_t KBInsertColumn = 0x60030043;
inline constexpr std::int32_t InsertColumn = 0x60030044;
inline constexpr std::int32_t KBDeleteColumn = 0x60030045;
inline constexpr std::int32_t DeleteColumn = 0x60030046;
inline constexpr std::int32_t EraseWord = 0x60030047;
inline constexpr std::int32_t EraseEOL = 0x60030048;
inline constexpr std::int32_t KBEraseEOL = 0x60030049;
inline constexpr std::int32_t DisplayCaret = 0x6003004a;
inline constexpr std::int32_t UserHideCaret = 0x6003004b;
inline constexpr std::int32_t KBClearScreen = 0x6003004c;
inline constexpr std::int32_t ClearScreen = 0x6003004d;
inline constexpr std::int32_t FindnextTab = 0x6003004e;
inline constexpr std::int32_t TabForward = 0x6003004f;
inline constexpr std::int32_t Tabback = 0x60030050;
inline constexpr std::int32_t WriteChar = 0x60030051;
// 0x52 is skipped after WriteChar, and UserPut below leaves out 0x55 to 0x58. Closing such gaps
// would shift the numbers that callers already use.
inline constexpr std::int32_t InsertChar = 0x60030053;
inline constexpr std::int32_t DeleteChar = 0x60030054;
inline constexpr std::int32_t UserPut = 0x60030059;
inline constexpr std::int32_t DeleteALine = 0x6003005a;
inline constexpr std::int32_t InsertALine = 0x6003005b;
inline constexpr std::int32_t FullScreen = 0x6003005c;
inline constexpr std::int32_t QuarterScreen = 0x6003005d;
inline constexpr std::int32_t SizeCaret = 0x6003005e;
inline constexpr std::int32_t RedrawScreen = 0x60030060;
inline constexpr std::int32_t CmdPut = 0x60030061;
inline constexpr std::int32_t CmdGet = 0x60030062;
inline constexpr std::int32_t SetCmdProperties = 0x60030064;
inline constexpr std::int32_t ChangeCharSize = 0x60030065;
// Up comes before down here, but the matching events are numbered down first (6, then 7), so
// neither list can be derived from the other by an offset.
inline constexpr std::int32_t ChangeVertRptUP = 0x60030066;
inline constexpr std::int32_t ChangeVertRptDown = 0x60030067;
inline constexpr std::int32_t ChangeIntensity = 0x60030068;
inline constexpr std::int32_t ChangeReverse = 0x60030069;
inline constexpr std::int32_t SetKBColor = 0x6003006a;
// Another jump, from 0x6a to 0x6e; the next is to 0x79 at SetCaret.
inline constexpr std::int32_t ReturnXandY = 0x6003006e;
inline constexpr std::int32_t SetCaret = 0x60030079;
inline constexpr std::int32_t SelectAll = 0x6003007c;
inline constexpr std::int32_t AdjustSelectBlock = 0x6003007d;
inline constexpr std::int32_t SaveSelectBlock = 0x6003007e;
inline constexpr std::int32_t PasteBlock = 0x6003007f;
inline constexpr std::int32_t LoadPrintColorMap = 0x60030081;

}  // namespace vor::zandorview::dispid

namespace vor::zandorview::eventid {

// Events have a numbering of their own, 1 to 32 without a gap, well away from the member IDs. A
// sink tells events apart by this number alone, so a new event belongs after the last one.
inline constexpr std::int32_t LogError = 1;
inline constexpr std::int32_t ColorChanged = 2;
inline constexpr std::int32_t IntensityChanged = 3;
inline constexpr std::int32_t InverseChanged = 4;
inline constexpr std::int32_t CharSizeChanged = 5;
// Events 2 to 9 stand in the same order as the cases in Ly2Display::onKeyboardChanged, which picks
// its signal by name and not by these values.
inline constexpr std::int32_t VertRptDownChanged = 6;
inline constexpr std::int32_t VertRptUpChanged = 7;
inline constexpr std::int32_t BlinkChanged = 8;
inline constexpr std::int32_t InsertChanged = 9;
inline constexpr std::int32_t SilenceRelays = 10;
inline constexpr std::int32_t ModeChanged = 11;
inline constexpr std::int32_t SendXMITCursor = 12;
// The arguments are row first, then column, whereas SendXMITCursor, SendFCLine and SendFCText pass
// X before Y.
inline constexpr std::int32_t SendRowCol = 13;
inline constexpr std::int32_t SendFCLine = 14;
inline constexpr std::int32_t SendFCText = 15;
inline constexpr std::int32_t SendFunctionKey = 16;
inline constexpr std::int32_t Click = 17;
inline constexpr std::int32_t DblClick = 18;
inline constexpr std::int32_t KeyDown = 19;
inline constexpr std::int32_t KeyPress = 20;
inline constexpr std::int32_t KeyUp = 21;
inline constexpr std::int32_t MouseDown = 22;
inline constexpr std::int32_t MouseMove = 23;
inline constexpr std::int32_t MouseUp = 24;
inline constexpr std::int32_t WriteProperties = 25;
inline constexpr std::int32_t Show = 26;
inline constexpr std::int32_t Resize = 27;
inline constexpr std::int32_t ReadProperties = 28;
inline constexpr std::int32_t Paint = 29;
inline constexpr std::int32_t InitProperties = 30;
inline constexpr std::int32_t Hide = 31;
inline constexpr std::int32_t AsyncReadComplete = 32;

}  // namespace vor::zandorview::eventid
