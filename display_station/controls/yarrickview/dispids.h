// Dispatch IDs of the members of the Lyr1 screen control's interface
// `_Lyr1_Display`, in slot order, and of the events of `__Lyr1_Display`.
// Callers that bind late by number use these.
#pragma once

#include <cstdint>

namespace vor::yarrickview::dispid {

// The 0x6803 numbers run without a gap from 0x6803000e here down to 0x68030000, yet they don't
// stand together: WindowState, the lowest, comes near the end of the list. A member's number can't
// be worked out from the one above it.
inline constexpr std::int32_t LineNumber = 0x6803000e;
inline constexpr std::int32_t ForeColor = 0x6803000d;
// The 0x6003 numbers rise down the list instead, from 0x60030010 here to 0x60030028 at
// KBInsertLine and on to ReadData.
inline constexpr std::int32_t Refresh = 0x60030010;
inline constexpr std::int32_t Insert = 0x6803000c;
// The literal is above the largest 32-bit signed value, hence the cast; the result is -512, the
// only negative ID here. Held in a wider signed type without the cast it would be 4294966784 and
// no longer compare equal.
inline constexpr std::int32_t Font = static_cast<std::int32_t>(0xfffffe00);
inline constexpr std::int32_t ScreenSize = 0x6803000b;
inline constexpr std::int32_t FontSize = 0x6803000a;
inline constexpr std::int32_t NoFocus = 0x68030009;
inline constexpr std::int32_t KBColor = 0x68030008;
inline constexpr std::int32_t CMDColor = 0x68030007;
inline constexpr std::int32_t ScrollMode = 0x68030006;
inline constexpr std::int32_t BackGndColor = 0x68030005;
inline constexpr std::int32_t Echo = 0x68030004;
inline constexpr std::int32_t FullPathName = 0x68030003;
inline constexpr std::int32_t hwnd = 0x68030002;
inline constexpr std::int32_t hdc = 0x68030001;
inline constexpr std::int32_t KBInsertLine = 0x60030028;
inline constexpr std::int32_t KBDeleteLine = 0x60030029;
inline constexpr std::int32_t KBEraseEOL = 0x6003002a;
inline constexpr std::int32_t UserHideCaret = 0x6003002b;
inline constexpr std::int32_t KBClearScreen = 0x6003002c;
inline constexpr std::int32_t TabForward = 0x6003002d;
inline constexpr std::int32_t TabBack = 0x6003002e;
inline constexpr std::int32_t WriteChar = 0x6003002f;
// 0x60030030 is skipped before this one, and wider gaps follow, such as 0x60030038 to 0x60030040.
// Adding one to the previous ID is therefore no way to number a member.
inline constexpr std::int32_t DeleteChar = 0x60030031;
inline constexpr std::int32_t SetViewMaximized = 0x60030033;
inline constexpr std::int32_t SetViewMidsized = 0x60030034;
inline constexpr std::int32_t SetViewQtrsized = 0x60030035;
inline constexpr std::int32_t MoveCaret = 0x60030036;
inline constexpr std::int32_t RedrawScreen = 0x60030038;
inline constexpr std::int32_t ProcessInput = 0x60030040;
inline constexpr std::int32_t CreateShowCaret = 0x60030044;
inline constexpr std::int32_t SetCaret = 0x60030048;
inline constexpr std::int32_t PasteBlock = 0x6003004b;
inline constexpr std::int32_t SaveSelectBlock = 0x6003004d;
inline constexpr std::int32_t SelectAll = 0x60030055;
inline constexpr std::int32_t CollectSelectBlock = 0x60030056;
inline constexpr std::int32_t WindowState = 0x68030000;
inline constexpr std::int32_t OpenDataBase = 0x60030057;
inline constexpr std::int32_t CloseDataBase = 0x60030058;
inline constexpr std::int32_t ReadData = 0x60030059;

// Events, in interface order.
namespace event {
// Events count from 1 to 29 without a gap, well apart from the member IDs. Callers hold these
// numbers, so putting an event in the middle and renumbering the rest would make them answer the
// wrong one.
inline constexpr std::int32_t LightGreen = 1;
inline constexpr std::int32_t LightYellow = 2;
inline constexpr std::int32_t LightRed = 3;
inline constexpr std::int32_t VorCommError = 4;
inline constexpr std::int32_t LogError = 5;
inline constexpr std::int32_t ReportVorCommError = 6;
inline constexpr std::int32_t ReconnectRequest = 7;
inline constexpr std::int32_t ReportLy1Error = 8;
inline constexpr std::int32_t ItemToProcess = 9;
inline constexpr std::int32_t EnableMenu = 10;
inline constexpr std::int32_t UpdateStatusBar = 11;
inline constexpr std::int32_t SendFunctionKey = 12;
inline constexpr std::int32_t SendDataToForm = 13;
inline constexpr std::int32_t Click = 14;
inline constexpr std::int32_t DblClick = 15;
inline constexpr std::int32_t KeyDown = 16;
inline constexpr std::int32_t KeyPress = 17;
inline constexpr std::int32_t KeyUp = 18;
inline constexpr std::int32_t MouseDown = 19;
inline constexpr std::int32_t MouseMove = 20;
inline constexpr std::int32_t MouseUp = 21;
inline constexpr std::int32_t WriteProperties = 22;
inline constexpr std::int32_t Show = 23;
inline constexpr std::int32_t Resize = 24;
inline constexpr std::int32_t ReadProperties = 25;
inline constexpr std::int32_t Paint = 26;
inline constexpr std::int32_t InitProperties = 27;
inline constexpr std::int32_t Hide = 28;
inline constexpr std::int32_t AsyncReadComplete = 29;
}  // namespace event

}  // namespace vor::yarrickview::dispid
