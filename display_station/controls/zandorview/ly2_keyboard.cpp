// The Lyr2 screen's keyboard: the key maps of the five keyboard kinds, the
// key press, release and click handling, the station key translation, typed
// characters, the keyboard write and edits, cursor movement and the
// keyboard attribute commands.
#include <algorithm>
#include <cstring>

#include "display_station/controls/zandorview/ly2_screen.h"
#include "platform/values/codepage.h"
#include "platform/values/errors.h"

namespace vor::zandorview {
namespace {

constexpr int kFirstMappedKey = 126;
constexpr int kLastMappedKey = 218;
// Two entries, plain and extended, for each of the 93 keys from 126 to 218: 186 in all.
constexpr int kKeyMapSize = 2 * (kLastMappedKey - kFirstMappedKey + 1);

// Keys with the extended flag clear: the same for every kind.
struct KeyRange {
  // A run of keys with consecutive function codes. {137, 143, 104} gives key 137 code 104 and key
  // 140 code 107.
  int firstKey, lastKey, firstCode;
};
constexpr KeyRange kPlainKeys[] = {
    {136, 136, 16}, {137, 143, 104}, {146, 155, 32}, {156, 159, 52}, {167, 172, 56},
    {173, 182, 42}, {183, 185, 62},  {193, 195, 65}, {196, 207, 80}, {208, 209, 100},
    {210, 212, 116}, {213, 215, 25}, {216, 218, 13},
};

// Keys with the extended flag set: function code for the other kinds, kind
// 3 and kind 4; -1 is no function.
struct ExtendedKey {
  int key;
  std::int16_t other, kind3, kind4;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {126, 31, 31, 31},    {127, 94, 94, 94},    {128, 125, 125, 125}, {129, 95, 95, 95},
    {136, 30, 30, 30},    {137, 98, -1, -1},    {138, 96, 96, 96},    {139, 99, -1, -1},
    {146, 111, 111, 111}, {147, 112, 112, 112}, {148, 113, 113, 113}, {149, 20, 20, 20},
    {150, 21, 21, 21},    {151, 22, 22, 22},    {152, 23, 23, 23},    {153, 92, 92, 92},
    {154, 29, 29, 29},    {155, 119, 119, 119}, {156, 120, 120, 120}, {157, 121, 121, 121},
    {158, 114, -1, 114},  {159, 115, 114, 115}, {167, 112, -1, 112},  {168, -1, -1, 121},
    {169, 124, 109, 119}, {170, -1, 110, -1},   {171, 104, 104, 104}, {172, 101, -1, 121},
    {173, 111, 111, 17},  {174, 122, -1, 10},   {175, -1, -1, 12},    {176, -1, 108, 108},
    {177, 110, -1, 111},  {178, 121, -1, 105},  {179, -1, 27, 9},     {180, 11, -1, 1},
    {181, 18, 9, 0},      {182, 12, 12, 11},    {183, 109, 112, 18},  {184, 93, -1, 109},
    {185, 19, -1, 110},   {193, 119, -1, 122},  {194, 126, -1, 102},  {195, -1, 74, 74},
    {196, 0, 73, 73},     {197, -1, -1, 124},   {198, 72, -1, 75},    {199, 108, 71, 71},
    {200, 71, 72, 72},    {201, 103, 93, 93},   {202, 24, -1, -1},    {203, 77, 68, 68},
    {204, 78, 77, 77},    {205, 9, 24, 101},    {206, 74, 92, 92},    {207, 75, -1, 27},
    {208, 73, 78, 78},    {209, -1, 25, 25},    {210, 25, 26, 26},    {211, 27, 28, 28},
    {212, 26, 98, 98},    {213, 28, 99, 99},    {214, 68, 101, -1},   {215, 69, 105, -1},
    {216, 105, 69, -1},   {217, 17, 17, -1},    {218, 10, 10, -1},
};

// The plain and the extended entry of a key lie side by side: plain key 136 is entry 20, extended
// key 136 entry 21, and extended key 218 is the last, entry 185.
constexpr int keyMapIndex(int extended, int key) { return extended + 2 * (key - kFirstMappedKey); }

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Special keys of the process computer's keyboards that keyboard kinds 0 and
// 2 do not have.
bool IsIgnoredOrqKey(int key, int extended) {
  // A key without the extended flag never matches, so keyboard type 0 keeps its plain keys.
  return extended && (inRange(key, 136, 139) || key == 158 || key == 159 || inRange(key, 167, 185) ||
                      inRange(key, 193, 218));
}

// Covers the keys IsIgnoredOrqKey lets through. Type 2 applies both tests, which together drop
// every key of kPlainKeys and leave only 126 to 129 of kExtendedKeys.
bool IsIgnoredPCKey(int key, int extended) {
  if (extended) return inRange(key, 146, 157);
  return inRange(key, 136, 143) || inRange(key, 146, 159) || inRange(key, 167, 185) || inRange(key, 193, 218);
}

// Bits of the Shift argument, so 3 is both together. The arrow codes below are consecutive, which
// lets inRange(key, kLeft, kDown) stand for "is an arrow".
constexpr std::int16_t kShift = 1, kCtrl = 2;
constexpr std::int16_t kLeft = 37, kUp = 38, kRight = 39, kDown = 40;

}  // namespace

// --- hook and maps ----------------------------------------------------------------------------

void Ly2Screen::KeyboardHookProc(std::int16_t keyCode, std::int16_t scanCode, bool extended) {
  // Code 225 does not tell which key was pressed, so the scan code is kept in its place. The press
  // and release handlers read hookKey_ and hookExtended_, so this has to run before them for the
  // same key.
  hookKey_ = static_cast<std::int16_t>((keyCode == 225 ? scanCode : keyCode) & 0xFF);
  hookExtended_ = extended ? 1 : 0;
}

std::int16_t Ly2Screen::keyMapEntry(int extended, int key) const {
  // Keys outside the map give -1, the same value as a key without a function, and SendFunctionCode
  // drops both.
  if (key < kFirstMappedKey || key > kLastMappedKey || extended < 0 || extended > 1) return -1;
  return keyMap_[static_cast<std::size_t>(keyMapIndex(extended, key))];
}

void Ly2Screen::LoadKeyboardMaps(std::int16_t& KBType) {
  // The map is filled before the notification, so an override of onKeyboardMapsLoaded already
  // finds the new entries.
  LoadKeyboardMap(KBType);
  onKeyboardMapsLoaded(KBType);
}

void Ly2Screen::LoadKeyboardMap(std::int16_t KBType) {
  static_assert(kKeyMapSize == 186);
  // Clears the previous kind's map too. Keys that neither table names, such as 130 to 135, keep -1
  // and send nothing.
  keyMap_.fill(-1);
  for (const KeyRange& r : kPlainKeys)
    for (int key = r.firstKey; key <= r.lastKey; ++key)
      keyMap_[static_cast<std::size_t>(keyMapIndex(0, key))] = static_cast<std::int16_t>(r.firstCode + key - r.firstKey);
  // Kinds 3 and 4 have a column of their own; every other value of KBType takes the common one.
  // Extended key 181 thus gives 9 for kind 3, 0 for kind 4 and 18 otherwise. Code 0 is a real
  // function, only negative values are none.
  for (const ExtendedKey& k : kExtendedKeys)
    keyMap_[static_cast<std::size_t>(keyMapIndex(1, k.key))] = KBType == 3 ? k.kind3 : KBType == 4 ? k.kind4 : k.other;
}

// --- key press -----------------------------------------------------------------------------------

void Ly2Screen::ControlKeyDown(std::int16_t KeyCode, std::int16_t Shift) {
  // Starts as false, so a press whose first step does not finish is not translated.
  bool translate = false;
  trapped("Display.Keydown ", [&] { translate = keyDownSteps(KeyCode, Shift); });
  // Keys dealt with in keyDownSteps end here, without onKeyDown; only keys that went to the
  // translation are reported.
  if (!translate) return;
  // Replaced only after keyDownSteps, which still sees 225 and lets it pass. The translation and
  // onKeyDown get the code the hook kept.
  if (KeyCode == 225) KeyCode = hookKey_;
  trapped("Display.Keydown ", [&] { TranslateKey(KeyCode, Shift, hookExtended_); });
  onKeyDown(KeyCode, Shift);
}

// A key press before translation: a modifier key alone, the function keys,
// the keys the row's keyboard type ignores and the keys with a meaning of
// their own end here (a shown selection is cleared first); true when the key
// goes on to the translation.
bool Ly2Screen::keyDownSteps(std::int16_t& KeyCode, std::int16_t Shift) {
  const int key = KeyCode;
  // Shift, Ctrl and Alt alone leave before the selection is touched. Otherwise pressing Ctrl on
  // the way to Ctrl+X would already clear the block to be cut.
  if (key == 16 || key == 17 || key == 18) return false;

  if (selectionShown_) {
    const bool shiftArrow = Shift == kShift && inRange(key, kLeft, kDown);
    // Shift+arrow keeps a selection that is being made with the keys, so that it can grow, and
    // clears one made otherwise. Of the other keys, only those with Ctrl alone keep it.
    if (shiftArrow ? !keySelecting_ : Shift != kCtrl) ClearSelectRect();
  }

  if (inRange(key, 112, 123)) {
    // F1 to F12 are reported bare or with a single modifier. With a combination such as Shift+Ctrl
    // (3) they are swallowed, and in no case do they reach the translation.
    if (Shift == 0 || Shift == 1 || Shift == 2 || Shift == 4) onSendFunctionKey(KeyCode, Shift);
    return false;
  }

  // Tests the key the hook kept, not KeyCode, since KeyCode may be the unspecific 225. Function
  // keys have been handled above and work on every keyboard type.
  if (orqType_ == 0 && IsIgnoredOrqKey(hookKey_, hookExtended_)) return false;
  if (orqType_ == 2 && (IsIgnoredOrqKey(hookKey_, hookExtended_) || IsIgnoredPCKey(hookKey_, hookExtended_)))
    return false;

  switch (Shift) {
    case 0:
      switch (key) {
        case 8: {
          // Always a move: under Scroll Lock the Left arrow sends a code
          // instead, and the delete would then take the wrong cell.
          moveCursor(kLeft);
          // Read after the move, so the delete is aimed at the cell the caret has just reached,
          // not the one it left.
          std::int32_t col = cursorCol_, line = cursorLine_;
          DeleteChar(col, line);
          return false;
        }
        case 9: tabStep(false); return false;
        case 13:
          if (editMode_) cursorNewLine();
          else SendFunctionCode(103);
          return false;
        case 27: onSendXMITCursor(cursorCol_, cursorLine_); return false;
        case 33: SendFunctionCode(71); return false;
        case 34: SendFunctionCode(72); return false;
        case 35: cursorNewLine(); return false;
        case 36: cursorHome(); return false;
        case 37: case 38: case 39: case 40: MoveCursorByArrow(KeyCode); return false;
        // Insert and Delete have a meaning only on the engineer's keyboard, where
        // TranslateEngineerKey toggles insert mode or deletes a character.
        case 45: case 46: return engineerKB_;
        case 107: SendFunctionCode(24); return false;
        case 109:
          if (!editMode_) {
            // The numeric pad's minus also arrives as a typed '-'. The flag makes typedCharacter
            // drop that one character; in edit mode it stays unset and the minus is written.
            numpadMinusSent_ = true;
            SendFunctionCode(9);
          }
          return false;
        // Letters, digits and most punctuation stop here, because they are written by
        // typedCharacter when their character arrives. Translating them as well would handle one
        // keystroke twice. Key 187 goes on, as its '=' is written by the translation.
        default: return inRange(key, 136, 185) || key == 187 || key >= 193;
      }
    case 1:
      if (key == 9) {
        tabStep(true);
        return false;
      }
      if (inRange(key, kLeft, kDown)) {
        if (engineerKB_) ExtendSelectionByArrow(KeyCode);
        return false;
      }
      if (key == 45) {
        if (!engineerKB_) return true;
        PasteBlock();
        return false;
      }
      // The same split as without Shift: keys that yield a character stop, while 187 goes on and
      // TranslateEngineerKey writes its '+'.
      return !(inRange(key, 0, 111) || inRange(key, 124, 135) || key == 186 || inRange(key, 188, 192));
    case 2:
      // Windows reports Ctrl+Break as key 3. It sends the caret position, as Esc does without a
      // modifier.
      if (key == 3) {
        onSendXMITCursor(cursorCol_, cursorLine_);
        return false;
      }
      if (!engineerKB_) return true;
      if (key == 'E') {
        editMode_ = !editMode_;
        onModeChanged(editMode_);
        // Still goes on, so onKeyDown reports the key; TranslateEngineerKey has no case for Ctrl+E
        // and does nothing more.
        return true;
      }
      if (key == 'X') {
        bool cut = true;
        SaveSelectBlock(cut);
        return false;
      }
      return true;
    default: return Shift >= 3 && Shift <= 7;
  }
}

void Ly2Screen::TranslateKey(std::int16_t KeyCode, std::int16_t Shift, std::int16_t Extended) {
  if (engineerKB_) TranslateEngineerKey(Shift, KeyCode, Extended);
  else TranslateStationKey(KeyCode, Extended);
  // Done after every translated key, because a key may have moved the cursor without placing the
  // caret itself.
  SizeCaret();
}

void Ly2Screen::TranslateStationKey(std::int16_t KeyCode, std::int16_t Extended) {
  const int key = KeyCode;
  if (Extended) {
    // Does not return: the key goes on to the map lookup at the end, where the common column holds
    // -1 for 176 and so sends nothing more.
    if (key == 176 && orqType_ == 1) onSilenceRelays();
    switch (orqType_) {
      case 3:
        switch (key) {
          case 137: return tabStep(true);
          case 139: return tabStep(false);
          case 158: return SendFunctionText(24, "HPD");
          case 167: return SendFunctionText(24, "TFC");
          case 168: return SendFunctionText(24, "TAL");
          case 172: return SendFunctionText(9, "XX4");
          case 178: return SendFunctionText(9, "XX0");
          case 193: return onSendXMITCursor(cursorCol_, cursorLine_);
          default: break;
        }
        break;
      case 4:
        switch (key) {
          case 137: return tabStep(true);
          case 139: return tabStep(false);
          case 170: return cursorHome();
          default: break;
        }
        break;
      default:
        // These cases win over the key map. Extended key 207 has code 75 in the common column, yet
        // it moves the cursor home here and the code is not sent. Keys without a case fall through
        // to the map.
        switch (key) {
          case 168: return SendFunctionText(9, "XX113");
          case 170: case 207: return cursorHome();
          case 175: return SendFunctionText(9, "XX8");
          case 179: return tabStep(true);
          case 195: return onSendXMITCursor(cursorCol_, cursorLine_);
          case 209: return tabStep(false);
          default: break;
        }
        break;
    }
  } else if (key == 189) {
    return writeAtCursor('-');
  }
  if (inRange(key, kFirstMappedKey, kLastMappedKey)) SendFunctionCode(keyMapEntry(Extended ? 1 : 0, key));
}

void Ly2Screen::SendFunctionCode(std::int16_t FC) {
  // Map entries are passed in unchecked, so this is where -1, no function, ends without an event.
  if (FC < 0) return;
  std::string line;
  line.reserve(kColumns);
  // The whole cursor line goes with the code, one byte per cell and blanks included. The bytes are
  // Windows-1252 and are converted once the line is complete.
  for (int col = 0; col < kColumns; ++col) line.push_back(static_cast<char>(cell(col, cursorLine_).Char));
  onSendFCLine(cursorCol_, cursorLine_, FC, values::fromWindows1252(line));
}

void Ly2Screen::SendFunctionText(std::int16_t FC, const std::string& Text) {
  // Texts belong to no place on the screen, so the position is always 0, 0.
  if (FC >= 0) onSendFCText(0, 0, FC, Text);
}

// --- release and clicks ---------------------------------------------------------------------------

void Ly2Screen::ControlKeyUp(std::int16_t KeyCode, std::int16_t Shift) {
  trapped("Display.KeyUp ", [&] {
    // On type 4 these keys act on release. Their extended entries for kind 4 are -1, so the press
    // sent nothing for them and the function is not sent twice. Since KeyCode is 225 for all of
    // them, the hook's key tells them apart.
    if (orqType_ != 4 || KeyCode != 225) return;
    switch (hookKey_) {
      case 214: SendFunctionCode(19); break;
      case 215: SendFunctionCode(126); break;
      case 217: KBClearScreen(); break;
      case 218: SendFunctionCode(24); break;
      default: break;
    }
  });
  onKeyUp(KeyCode, Shift);
}

void Ly2Screen::ControlClick() { onClick(); }

void Ly2Screen::ControlDblClick() {
  // Sends the same code as the numeric pad's minus, and like it only outside edit mode.
  if (!editMode_) SendFunctionCode(9);
  onDblClick();
}

// --- engineer's keys and typed characters ------------------------------------------------------------

void Ly2Screen::TranslateEngineerKey(std::int16_t Shift, std::int16_t KeyCode, std::int16_t Extended) {
  const int key = KeyCode;
  // The edit commands take their position by non-const reference; copies keep them from changing
  // the cursor fields through it.
  std::int32_t col = cursorCol_, line = cursorLine_;
  switch (Shift) {
    case 0:
      if (key == 45) {
        insert_ = !insert_;
        onKeyboardChanged(KBEvent::InsertChanged);
      } else if (key == 46) {
        DeleteChar(col, line);
      } else if (key == 187) {
        writeAtCursor('=');
      } else {
        // The remaining unmodified keys mean the same as on the station keyboard.
        TranslateStationKey(KeyCode, Extended);
      }
      return;
    case 1:
      if (key == 187) writeAtCursor('+');
      return;
    case 2:
      switch (key) {
        case 35: return KBEraseEOL(col, line);
        case 36:
          // The wiped surface takes a shown selection with it.
          image_.fill(background());
          selectionShown_ = mouseSelecting_ = keySelecting_ = false;
          KBClearScreen();
          return cursorHome();
        case 37: return KBDeleteColumn(col, line);
        case 38: return KBDeleteLine(col, line);
        case 39: return KBInsertColumn(col, line);
        case 40: return KBInsertLine(col, line);
        case 109: case 189: return writeAtCursor(191);
        default: return;
      }
    case 3:
      // Ctrl+Shift reaches the character codes 160 to 190 and 222: 'A' (65) gives 161, 'Z' gives
      // 186, and keys 219 to 221 give 187 to 189.
      if (inRange(key, 'A', 'Z')) writeAtCursor(key + 96);
      else if (key == 188) writeAtCursor(222);
      else if (key == 190) writeAtCursor(190);
      else if (key == 192) writeAtCursor(160);
      else if (inRange(key, 219, 221)) writeAtCursor(key - 32);
      return;
    case 6: {
      constexpr const char kColorLetters[] = "KRGYBMCW";
      // The place of the letter is the colour number, so 'G' is 2 and 'W' is 7. The range test and
      // *at keep strchr from matching the string's closing zero. None of these letters is used by
      // the switch below.
      if (const char* at = key > 0 && key < 128 ? std::strchr(kColorLetters, key) : nullptr; at && *at) {
        std::int16_t color = static_cast<std::int16_t>(at - kColorLetters);
        // The current intensity is kept: with low intensity on, 'G' selects colour 10.
        bool low = lowIntensity_;
        return SetKBColor(color, low);
      }
      switch (key) {
        case 'E': return ChangeCharSize();
        case 'I': return ChangeIntensity();
        case 'T': return ChangeVertRptDown();
        case 'U': return ChangeVertRptUP();
        case 'V': return ChangeReverse();
        case 'X':
          blinking_ = !blinking_;
          return onKeyboardChanged(KBEvent::BlinkChanged);
        default: return;
      }
    }
    default: return;
  }
}

void Ly2Screen::ControlKeyPress(std::int16_t KeyAscii) {
  trapped("Display.Keypress ", [&] { typedCharacter(KeyAscii); });
  // Gets the character as typed, also when typedCharacter wrote another code or nothing.
  onKeyPress(KeyAscii);
}

void Ly2Screen::typedCharacter(std::int16_t KeyAscii) {
  const int c = KeyAscii;
  if (c == '-') {
    // The flag is good for one character; the next '-' is written again.
    if (numpadMinusSent_) numpadMinusSent_ = false;
    else writeAtCursor('-');
    return;
  }
  const bool caps = capsLockOn();
  if (!engineerKB_) {
    // The station keyboard has capitals only: 'a' (97) is written as 65. Characters not named here
    // are dropped.
    if (c == ' ' || c == '.' || inRange(c, '0', '9') || inRange(c, 'A', 'Z')) writeAtCursor(c);
    else if (inRange(c, 'a', 'z')) writeAtCursor(c - 32);
    return;
  }
  // '+' and '=' are left out because the key press has already written them. Letters have two
  // sets, 65 to 90 and 193 to 218. Without Caps Lock 'a' gives 65 and 'A' gives 193; with it 'A'
  // stays 65 and 'a' gives 193. On type 4 a capital typed without Caps Lock stays in the first
  // set. The accent, tilde and braces fill 192, 219 to 221 and 223 around the second set.
  if (inRange(c, 32, 42) || c == 44 || inRange(c, 46, 60) || inRange(c, 62, 64) || inRange(c, 91, 95))
    writeAtCursor(c);
  else if (inRange(c, 'A', 'Z')) writeAtCursor(!caps && orqType_ != 4 ? c + 128 : c);
  else if (inRange(c, 'a', 'z')) writeAtCursor(caps ? c + 96 : c - 32);
  else if (c == '`') writeAtCursor(223);
  else if (c == '~') writeAtCursor(192);
  else if (inRange(c, 123, 125)) writeAtCursor(c + 96);
}

void Ly2Screen::writeAtCursor(int code) {
  std::int16_t ch = static_cast<std::int16_t>(code);
  // Passes the cursor fields themselves, so WriteChar's position arguments are the cursor and its
  // advance is seen here at once.
  WriteChar(ch, cursorCol_, cursorLine_);
}

// --- the keyboard write -----------------------------------------------------------------------------

void Ly2Screen::WriteChar(std::int16_t& KBChar, std::int32_t& atCol, std::int32_t& atLine) {
  if (atCol < 0 || atCol >= kColumns || atLine < 0 || atLine >= kLines)
    throw values::RuntimeError(values::err::SubscriptOutOfRange,
                             std::string(values::standardErrorText(values::err::SubscriptOutOfRange)) + " (column " +
                                 std::to_string(atCol) + ", line " + std::to_string(atLine) + ")");
  // Copies are needed because atCol and atLine may refer to cursorCol_ and cursorLine_, which
  // change below while the old position is still in use.
  const int col = atCol, line = atLine;
  cursorCol_ = col;
  cursorLine_ = line;
  if (insert_) {
    // Opens a gap at the column; a protected cell neither moves nor is
    // moved into.
    const Ly2Cell blank = MakeKBCell();
    // Runs from the right end so that each cell is read before it is overwritten; the last
    // character of the line is lost. With col = 76, column 79 takes 78, 78 takes 77 and 77 takes
    // 76. A protected left neighbour supplies a blank instead of its content.
    for (int c = kColumns - 1; c > col; --c) {
      if (cell(c, line).Protect) continue;
      const Ly2Cell& left = cell(c - 1, line);
      at(c, line) = left.Protect ? blank : left;
    }
    Writeline(line, col);
  }
  // A protected cell keeps its content, but the cursor still moves on past it.
  if (!cell(col, line).Protect) {
    const std::uint32_t text = blackAndWhite_ ? 0xFFFFFF : kColorTable.at(static_cast<std::size_t>(kbColor_));
    Ly2Cell written = MakeKBCell();
    written.Char = static_cast<std::uint8_t>(KBChar & 0xFF);
    at(col, line) = written;
    drawRun(line, col, col, kbFont_, text);
  }
  // With vertical repeat the column stays and the line wraps, from 0 up to 47 or from 47 down to
  // 0. Otherwise column 79 leads to column 0 of the next line, and the last line to the first; the
  // screen never scrolls.
  if (vrUp_) {
    cursorLine_ = line == 0 ? kLines - 1 : line - 1;
  } else if (vrDown_) {
    cursorLine_ = (line + 1) % kLines;
  } else if (col + 1 >= kColumns) {
    cursorCol_ = 0;
    cursorLine_ = (line + 1) % kLines;
  } else {
    cursorCol_ = col + 1;
  }
  const std::int32_t newCol = cursorCol_, newLine = cursorLine_;
  atCol = newCol;
  atLine = newLine;
  SizeCaret();
  Refresh();
}

// --- keyboard edits -----------------------------------------------------------------------------------

void Ly2Screen::kbShiftLines(int fromCol, int line, bool insert) {
  const Ly2Cell blank = MakeKBCell();
  // Moves one line's cells, honouring protection on both sides: a protected target stays, and a
  // protected source leaves a blank, so protected content is never duplicated.
  auto move = [&](int target, int source) {
    for (int col = fromCol; col < kColumns; ++col) {
      if (cell(col, target).Protect) continue;
      const Ly2Cell& from = cell(col, source);
      at(col, target) = from.Protect ? blank : from;
    }
  };
  if (insert) {
    for (int target = kLines - 1; target > line; --target) move(target, target - 1);
  } else {
    for (int target = line; target < kLines - 1; ++target) move(target, target + 1);
  }
  const int freed = insert ? line : kLines - 1;
  for (int col = fromCol; col < kColumns; ++col)
    if (!cell(col, freed).Protect) at(col, freed) = blank;
  for (int l = line; l < kLines; ++l) Writeline(l, fromCol);
}

void Ly2Screen::kbShiftColumns(int fromCol, int line, bool insert) {
  const Ly2Cell blank = MakeKBCell();
  // Shifts every line from the given one to the bottom, not just that line.
  for (int l = line; l < kLines; ++l) {
    auto move = [&](int target, int source) {
      if (cell(target, l).Protect) return;
      const Ly2Cell& from = cell(source, l);
      at(target, l) = from.Protect ? blank : from;
    };
    if (insert) {
      // Again from the far end: inserting at column 77 copies 78 to 79, then 77 to 78, and blanks
      // 77. What stood in column 79 is lost unless protected.
      for (int col = kColumns - 1; col > fromCol; --col) move(col, col - 1);
    } else {
      for (int col = fromCol; col < kColumns - 1; ++col) move(col, col + 1);
    }
    const int freed = insert ? fromCol : kColumns - 1;
    if (!cell(freed, l).Protect) at(freed, l) = blank;
    Writeline(l, fromCol);
  }
}

void Ly2Screen::KBInsertLine(std::int32_t& ColNbr, std::int32_t& LineNbr) {
  // Comes first because the shift uses the position as this call leaves it. The other edit
  // commands keep the same order.
  DefaultToCursor(ColNbr, LineNbr);
  kbShiftLines(ColNbr, LineNbr, true);
  Refresh();
}

void Ly2Screen::KBDeleteLine(std::int32_t& ColNbr, std::int32_t& LineNbr) {
  DefaultToCursor(ColNbr, LineNbr);
  kbShiftLines(ColNbr, LineNbr, false);
  Refresh();
}

void Ly2Screen::KBInsertColumn(std::int32_t& ColNbr, std::int32_t& LineNbr) {
  DefaultToCursor(ColNbr, LineNbr);
  kbShiftColumns(ColNbr, LineNbr, true);
  Refresh();
}

void Ly2Screen::KBDeleteColumn(std::int32_t& ColNbr, std::int32_t& LineNbr) {
  DefaultToCursor(ColNbr, LineNbr);
  kbShiftColumns(ColNbr, LineNbr, false);
  Refresh();
}

void Ly2Screen::KBEraseEOL(std::int32_t& columnN, std::int32_t& lineN) {
  DefaultToCursor(columnN, lineN);
  const Ly2Cell blank = MakeKBCell();
  for (int col = columnN; col < kColumns; ++col)
    if (!cell(col, lineN).Protect) at(col, lineN) = blank;
  // One redraw after the loop covers all the blanked cells.
  Writeline(lineN, columnN);
  Refresh();
}

// --- cursor movement ------------------------------------------------------------------------------------

void Ly2Screen::MoveCursorByArrow(std::int16_t KeyCode) {
  // Adding 89 turns the arrows 37 to 40 into the extended keys 126 to 129, whose codes are the
  // same for every kind: Left sends 31, Up 94, Right 125 and Down 95. The cursor then stays where
  // it is.
  if (scrollLockOn()) return SendFunctionCode(keyMapEntry(1, KeyCode + 89));
  moveCursor(KeyCode);
}

void Ly2Screen::moveCursor(std::int16_t KeyCode) {
  if (stepCursor(KeyCode)) SizeCaret();
}

void Ly2Screen::cursorHome() {
  cursorCol_ = 0;
  cursorLine_ = 0;
  SizeCaret();
}

void Ly2Screen::cursorNewLine() {
  cursorCol_ = 0;
  cursorLine_ = (cursorLine_ + 1) % kLines;
  SizeCaret();
}

void Ly2Screen::tabStep(bool back) {
  std::int32_t col = cursorCol_, line = cursorLine_;
  // Works on copies and takes nothing back, so a move of the cursor is left to FindnextTab.
  FindnextTab(col, line, back);
}

// --- attribute commands ------------------------------------------------------------------------------------

void Ly2Screen::ChangeCharSize() {
  largeChars_ = !largeChars_;
  // Gives the font variants 1 to 4 of the glyph tables: large characters in reverse video are 3 +
  // 1 = 4. ChangeReverse computes the same, so either switch keeps the other's state.
  kbFont_ = static_cast<std::int16_t>((largeChars_ ? 3 : 1) + (reverse_ ? 1 : 0));
  onKeyboardChanged(KBEvent::CharSizeChanged);
}

void Ly2Screen::ChangeReverse() {
  reverse_ = !reverse_;
  kbFont_ = static_cast<std::int16_t>((largeChars_ ? 3 : 1) + (reverse_ ? 1 : 0));
  onKeyboardChanged(KBEvent::InverseChanged);
}

void Ly2Screen::ChangeVertRptUP() {
  vrUp_ = !vrUp_;
  // Up and down exclude each other, as WriteChar can advance only one way. Only the switch that
  // was pressed is reported, even if the other was on.
  vrDown_ = false;
  onKeyboardChanged(KBEvent::VertRptUpChanged);
}

void Ly2Screen::ChangeVertRptDown() {
  vrDown_ = !vrDown_;
  vrUp_ = false;
  onKeyboardChanged(KBEvent::VertRptDownChanged);
}

void Ly2Screen::ChangeIntensity() {
  lowIntensity_ = !lowIntensity_;
  // Colours 0 to 7 have their low-intensity forms at 8 to 15, so 2 becomes 10 and back. The result
  // leaves the table only if flag and colour disagree; colour 2 is then used, so that the lookup
  // below has a valid index.
  const int color = kbColor_ + (lowIntensity_ ? 8 : -8);
  if (color < 0 || color > 15) {
    showMessage("m_KBColor out of range" + (color >= 0 ? " " : std::string()) + std::to_string(color));
    kbColor_ = 2;
  } else {
    kbColor_ = static_cast<std::int16_t>(color);
  }
  foreColor_ = kColorTable[static_cast<std::size_t>(kbColor_)];
  onKeyboardChanged(KBEvent::IntensityChanged);
}

void Ly2Screen::SetKBColor(std::int16_t& Color, bool& LIntensity) {
  // Colour 2 with low intensity is entry 10. The sum is checked before any field changes, so a
  // refused colour leaves kbColor_ and foreColor_ matching.
  const int color = Color + (LIntensity ? 8 : 0);
  // A colour the table does not hold would make every later keyboard
  // write fail; it is refused and the colour kept.
  if (color < 0 || color > 15)
    throw values::RuntimeError(values::err::InvalidProcedureCall,
                             std::string(values::standardErrorText(values::err::InvalidProcedureCall)) + " (colour " +
                                 std::to_string(color) + ")");
  kbColor_ = static_cast<std::int16_t>(color);
  foreColor_ = kColorTable[static_cast<std::size_t>(kbColor_)];
  onKeyboardChanged(KBEvent::ColorChanged);
}

}  // namespace vor::zandorview
