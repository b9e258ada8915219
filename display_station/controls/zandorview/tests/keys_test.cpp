// The Lyr2 screen's keyboard: the key maps of the five keyboard kinds, key
// presses and releases through to the events they raise, typed characters,
// the keyboard write and edits, the attribute commands, and the key
// translation of the control's window (PC keys and a station keyboard's
// table).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>

#include <functional>
#include <map>
#include <sstream>

#include "display_station/controls/zandorview/ly2_display.h"
#include "display_station/controls/zandorview/tests/screen_support.h"
#include "platform/clock/clock.h"
#include "platform/settings/settings.h"
#include "platform/ui/hook.h"
#include "platform/values/errors.h"
#include "testing/support/app_support.h"

namespace vor::zandorview {
namespace {

using testing::put;
using testing::RecordingScreen;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// --- the key maps -------------------------------------------------------------------------------

// The maps as written in the keyboard's description: "key | code" rows for
// keys without the extended flag (ranges allowed), and "key | other kinds |
// kind 3 | kind 4" rows for keys with it ("-" is no function).
constexpr const char* kPlainHalf = R"(
136 | 16
137-143 | 104-110
146-155 | 32-41
156-159 | 52-55
167-172 | 56-61
173-182 | 42-51
183-185 | 62-64
193-195 | 65-67
196-207 | 80-91
208-209 | 100-101
210-212 | 116-118
213-215 | 25-27
216-218 | 13-15
)";

constexpr const char* kExtendedHalf = R"(
126 | 31 | 31 | 31
127 | 94 | 94 | 94
128 | 125 | 125 | 125
129 | 95 | 95 | 95
136 | 30 | 30 | 30
137 | 98 | - | -
138 | 96 | 96 | 96
139 | 99 | - | -
146 | 111 | 111 | 111
147 | 112 | 112 | 112
148 | 113 | 113 | 113
149 | 20 | 20 | 20
150 | 21 | 21 | 21
151 | 22 | 22 | 22
152 | 23 | 23 | 23
153 | 92 | 92 | 92
154 | 29 | 29 | 29
155 | 119 | 119 | 119
156 | 120 | 120 | 120
157 | 121 | 121 | 121
158 | 114 | - | 114
159 | 115 | 114 | 115
167 | 112 | - | 112
168 | - | - | 121
169 | 124 | 109 | 119
170 | - | 110 | -
171 | 104 | 104 | 104
172 | 101 | - | 121
173 | 111 | 111 | 17
174 | 122 | - | 10
175 | - | - | 12
176 | - | 108 | 108
177 | 110 | - | 111
178 | 121 | - | 105
179 | - | 27 | 9
180 | 11 | - | 1
181 | 18 | 9 | 0
182 | 12 | 12 | 11
183 | 109 | 112 | 18
184 | 93 | - | 109
185 | 19 | - | 110
193 | 119 | - | 122
194 | 126 | - | 102
195 | - | 74 | 74
196 | 0 | 73 | 73
197 | - | - | 124
198 | 72 | - | 75
199 | 108 | 71 | 71
200 | 71 | 72 | 72
201 | 103 | 93 | 93
202 | 24 | - | -
203 | 77 | 68 | 68
204 | 78 | 77 | 77
205 | 9 | 24 | 101
206 | 74 | 92 | 92
207 | 75 | - | 27
208 | 73 | 78 | 78
209 | - | 25 | 25
210 | 25 | 26 | 26
211 | 27 | 28 | 28
212 | 26 | 98 | 98
213 | 28 | 99 | 99
214 | 68 | 101 | -
215 | 69 | 105 | -
216 | 105 | 69 | -
217 | 17 | 17 | -
218 | 10 | 10 | -
)";

std::vector<std::vector<std::string>> rows(const char* table) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::istringstream cols(line);
    for (std::string cell; std::getline(cols, cell, '|');) {
      cell.erase(0, cell.find_first_not_of(' '));
      cell.erase(cell.find_last_not_of(' ') + 1);
      cells.push_back(cell);
    }
    out.push_back(cells);
  }
  return out;
}

std::pair<int, int> range(const std::string& text) {
  const auto dash = text.find('-');
  if (dash == std::string::npos) return {std::stoi(text), std::stoi(text)};
  return {std::stoi(text.substr(0, dash)), std::stoi(text.substr(dash + 1))};
}

// (extended, key) -> function code of keyboard kind `kind`, -1 where none.
std::map<std::pair<int, int>, int> expectedMap(int kind) {
  std::map<std::pair<int, int>, int> m;
  for (int key = 126; key <= 218; ++key) m[{0, key}] = m[{1, key}] = -1;
  for (const auto& r : rows(kPlainHalf)) {
    const auto [k0, k1] = range(r[0]);
    const auto [c0, c1] = range(r[1]);
    EXPECT_EQ(k1 - k0, c1 - c0) << r[0];
    for (int key = k0; key <= k1; ++key) m[{0, key}] = c0 + key - k0;
  }
  const std::size_t column = kind == 3 ? 2 : kind == 4 ? 3 : 1;
  for (const auto& r : rows(kExtendedHalf)) m[{1, std::stoi(r[0])}] = r[column] == "-" ? -1 : std::stoi(r[column]);
  return m;
}

TEST(Ly2KeysMaps, EveryKeyOfEveryKindWithAndWithoutTheExtendedFlag) {
  RecordingScreen s;
  // Nothing is mapped before the station loads a kind: every entry is 0.
  EXPECT_EQ(s.keyMapEntry(1, 200), 0);
  for (std::int16_t kind = 0; kind <= 4; ++kind) {
    s.LoadKeyboardMaps(kind);
    const auto expected = expectedMap(kind);
    int mismatches = 0;
    for (const auto& [at, code] : expected) {
      if (s.keyMapEntry(at.first, at.second) != code && ++mismatches < 10)
        ADD_FAILURE() << "kind " << kind << " extended " << at.first << " key " << at.second << ": "
                      << s.keyMapEntry(at.first, at.second) << ", expected " << code;
    }
    EXPECT_EQ(mismatches, 0) << "kind " << kind;
    EXPECT_EQ(s.keyMapEntry(0, 125), -1);
    EXPECT_EQ(s.keyMapEntry(1, 219), -1);
  }
}

// --- key presses ----------------------------------------------------------------------------------

struct Act {
  enum Kind { Down, Up, Type, DblClick } kind;
  int key = 0;
  int shift = 0;
  bool extended = false;
  int scan = 0;
};
Act down(int key, bool extended = false, int shift = 0, int scan = 0) { return {Act::Down, key, shift, extended, scan}; }
Act up(int key, bool extended = false, int shift = 0, int scan = 0) { return {Act::Up, key, shift, extended, scan}; }
Act type(char c) { return {Act::Type, static_cast<unsigned char>(c)}; }
Act dblClick() { return {Act::DblClick}; }

void run(RecordingScreen& s, const Act& a) {
  switch (a.kind) {
    case Act::Down:
      s.KeyboardHookProc(static_cast<std::int16_t>(a.key), static_cast<std::int16_t>(a.scan), a.extended);
      s.ControlKeyDown(static_cast<std::int16_t>(a.key), static_cast<std::int16_t>(a.shift));
      break;
    case Act::Up:
      s.KeyboardHookProc(static_cast<std::int16_t>(a.key), static_cast<std::int16_t>(a.scan), a.extended);
      s.ControlKeyUp(static_cast<std::int16_t>(a.key), static_cast<std::int16_t>(a.shift));
      break;
    case Act::Type: s.ControlKeyPress(static_cast<std::int16_t>(a.key)); break;
    case Act::DblClick: s.ControlDblClick(); break;
  }
}

struct KeyCase {
  const char* name;
  int kind;
  bool engineer = false;
  bool editMode = false;
  bool scrollLock = false;
  std::pair<int, int> cursor{4, 0};
  std::vector<Act> acts;
  std::vector<std::string> events;
  std::pair<int, int> cursorAfter{-1, -1};  // unchecked when negative
};

TEST(Ly2KeysPress, KeysBecomeFunctionCodesTextsAndEvents) {
  const std::vector<KeyCase> cases = {
      {"kind 1 extended 200: FC 71 with the cursor line, then KeyDown", 1, false, false, false, {4, 0},
       {down(200, true)}, {"FCLine 71 4,0 LINE ZERO", "KeyDown 200 0"}},
      {"kind 0 extended 200: nothing at all", 0, false, false, false, {4, 0}, {down(200, true)}, {}},
      {"kind 2 extended 200: nothing at all", 2, false, false, false, {4, 0}, {down(200, true)}, {}},
      {"kind 2 plain 146 is ignored", 2, false, false, false, {4, 0}, {down(146)}, {}},
      {"kind 0 plain 146 sends FC 32", 0, false, false, false, {4, 0}, {down(146)},
       {"FCLine 32 4,0 LINE ZERO", "KeyDown 146 0"}},
      {"kind 4 key 225 by its scan code 214: nothing down, FC 19 up", 4, false, false, false, {4, 0},
       {down(225, true, 0, 214), up(225, true, 0, 214)}, {"KeyDown 214 0", "FCLine 19 4,0 LINE ZERO", "KeyUp 225 0"}},
      {"kind 4 key 225 scan 218 up sends FC 24", 4, false, false, false, {4, 0}, {up(225, false, 0, 218)},
       {"FCLine 24 4,0 LINE ZERO", "KeyUp 225 0"}},
      {"Scroll Lock: the arrows send 31, 94, 125, 95 and do not move", 2, false, false, true, {4, 0},
       {down(37, true), down(38, true), down(39, true), down(40, true)},
       {"FCLine 31 4,0 LINE ZERO", "FCLine 94 4,0 LINE ZERO", "FCLine 125 4,0 LINE ZERO", "FCLine 95 4,0 LINE ZERO"},
       {4, 0}},
      {"arrows without Scroll Lock move and wrap", 2, false, false, false, {0, 0},
       {down(37, true), down(38, true)}, {}, {79, 46}},
      {"Backspace under Scroll Lock still moves left", 2, false, false, true, {4, 0}, {down(8)}, {}, {3, 0}},
      {"pad minus sends FC 9 and swallows the minus after it, not the next", 2, false, false, false, {4, 0},
       {down(109), type('-'), type('-')}, {"FCLine 9 4,0 LINE ZERO", "KeyPress 45", "KeyPress 45"}, {5, 0}},
      {"pad minus in edit mode writes the minus", 2, true, true, false, {4, 0}, {down(109), type('-')},
       {"KeyPress 45"}, {5, 0}},
      {"F5 sends the function key; with Ctrl+Shift nothing", 2, false, false, false, {4, 0},
       {down(116), down(116, false, 3), down(116, false, 4)}, {"FKey 116 0", "FKey 116 4"}},
      {"Enter outside edit mode sends FC 103", 2, false, false, false, {4, 0}, {down(13)},
       {"FCLine 103 4,0 LINE ZERO"}},
      {"Enter in edit mode on line 47 goes to (0, 0)", 2, true, true, false, {30, 47}, {down(13)}, {}, {0, 0}},
      {"Esc and Ctrl+Break transmit the cursor", 2, false, false, false, {7, 3}, {down(27), down(3, true, 2)},
       {"XMIT 7 3", "XMIT 7 3"}},
      {"Page Up and Down, pad plus", 2, false, false, false, {4, 0}, {down(33, true), down(34, true), down(107)},
       {"FCLine 71 4,0 LINE ZERO", "FCLine 72 4,0 LINE ZERO", "FCLine 24 4,0 LINE ZERO"}},
      {"Home and End", 2, false, false, false, {9, 9}, {down(35, true), down(35, true), down(36, true)}, {}, {0, 0}},
      {"kind 3 extended 158 sends the text HPD", 3, false, false, false, {4, 0}, {down(158, true)},
       {"FCText 24 0,0 HPD", "KeyDown 158 0"}},
      {"kind 3 extended 178 and 193", 3, false, false, false, {4, 0}, {down(178, true), down(193, true)},
       {"FCText 9 0,0 XX0", "KeyDown 178 0", "XMIT 4 0", "KeyDown 193 0"}},
      {"kind 1 extended 176 silences the relays", 1, false, false, false, {4, 0}, {down(176, true)},
       {"Silence", "KeyDown 176 0"}},
      {"kind 1 extended 168 and 175 send texts", 1, false, false, false, {4, 0}, {down(168, true), down(175, true)},
       {"FCText 9 0,0 XX113", "KeyDown 168 0", "FCText 9 0,0 XX8", "KeyDown 175 0"}},
      {"kind 4 extended 170 homes the cursor", 4, false, false, false, {9, 9}, {down(170, true)},
       {"KeyDown 170 0"}, {0, 0}},
      {"plain 189 stops: the minus comes as a typed character", 1, false, false, false, {4, 0}, {down(189)}, {},
       {4, 0}},
      {"Ctrl+189 writes a minus on the ordinary keyboard", 1, false, false, false, {4, 0}, {down(189, false, 2)},
       {"KeyDown 189 2"}, {5, 0}},
      {"modifier keys alone do nothing", 2, false, false, false, {4, 0}, {down(16), down(17, false, 2), down(18, false, 4)},
       {}},
      {"Ctrl+E on the engineer's keyboard toggles edit mode", 2, true, false, false, {4, 0},
       {down('E', false, 2), down('E', false, 2)}, {"Mode 1", "KeyDown 69 2", "Mode 0", "KeyDown 69 2"}},
      {"Ctrl+E on the ordinary keyboard is only a key", 2, false, false, false, {4, 0}, {down('E', false, 2)},
       {"KeyDown 69 2"}},
      {"Insert on the engineer's keyboard toggles insert", 2, true, false, false, {4, 0}, {down(45, true)},
       {"InsertChanged", "KeyDown 45 0"}},
      {"Insert on the ordinary keyboard does nothing", 2, false, false, false, {4, 0}, {down(45, true)}, {}},
      {"double click sends FC 9 outside edit mode", 2, false, false, false, {4, 0}, {dblClick()},
       {"FCLine 9 4,0 LINE ZERO", "DblClick"}},
      {"double click in edit mode only raises DblClick", 2, true, true, false, {4, 0}, {dblClick()}, {"DblClick"}},
      {"every release raises KeyUp", 2, false, false, false, {4, 0}, {up(65, false, 1)}, {"KeyUp 65 1"}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingScreen s;
    put(s, 0x02, "LINE ZERO", 0, 0);
    std::int16_t kind = static_cast<std::int16_t>(c.kind);
    s.setOrqType(kind);
    s.LoadKeyboardMaps(kind);
    s.setEngineerKB(c.engineer);
    s.setEditMode(c.editMode);
    s.scroll = c.scrollLock;
    std::int32_t x = c.cursor.first, y = c.cursor.second;
    s.SetCaret(x, y);
    for (const Act& a : c.acts) run(s, a);
    EXPECT_THAT(s.events, ElementsAreArray(c.events));
    EXPECT_THAT(s.errors, ElementsAre());
    if (c.cursorAfter.first >= 0) {
      EXPECT_EQ(s.CursorCol(), c.cursorAfter.first);
      EXPECT_EQ(s.CursorLine(), c.cursorAfter.second);
    }
  }
}

TEST(Ly2KeysPress, TabsBackspaceAndDeleteWorkOnTheScreen) {
  RecordingScreen s;
  std::int16_t kind = 2;
  s.LoadKeyboardMaps(kind);
  s.setEngineerKB(true);
  put(s, 0x02, "\xC2\xBF" "field" "\xC2\xBF" "next", 10, 5);  // tab stops at 10 and 16
  std::int32_t x = 0, y = 5;
  s.SetCaret(x, y);
  run(s, down(9));
  EXPECT_EQ(s.CursorCol(), 11);
  run(s, down(9));
  EXPECT_EQ(s.CursorCol(), 17);
  run(s, down(9, false, 1));  // back to the field before
  EXPECT_EQ(s.CursorCol(), 11);
  // Backspace from column 17: to 16 (the tab stop) and closes up over it.
  x = 17;
  s.SetCaret(x, y);
  run(s, down(8));
  EXPECT_EQ(s.CursorCol(), 16);
  EXPECT_EQ(testing::lineText(s, 5, 10, 20), "\xBF" "fieldnext ");
  run(s, down(46, true));  // Delete at 16
  EXPECT_EQ(testing::lineText(s, 5, 10, 20), "\xBF" "fieldext  ");
}

// A failure inside the key handler is logged, not thrown out of the event.
TEST(Ly2KeysPress, AFailureInTheKeyHandlerBecomesLogError) {
  class Failing : public RecordingScreen {
   protected:
    void onSendFCLine(std::int32_t, std::int32_t, std::int16_t, const std::string&) override {
      throw values::RuntimeError(values::err::Overflow);
    }
  } s;
  std::int16_t kind = 2;
  s.LoadKeyboardMaps(kind);
  run(s, down(33, true));
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_THAT(s.errors[0], HasSubstr("Display.Keydown "));
  EXPECT_THAT(s.errors[0], HasSubstr("Number: 6"));
}

// --- typed characters and the keyboard write ---------------------------------------------------

TEST(Ly2KeysTyping, LettersOnBothKeyboardsFollowShiftAndCapsLock) {
  struct Case {
    bool engineer;
    bool caps;
    int kind;
    char typed;
    int written;  // -1: nothing written
  };
  const Case cases[] = {
      {true, false, 2, 'a', 'A'},   {true, false, 2, 'A', 193},  {true, true, 2, 'a', 193},
      {true, true, 2, 'A', 'A'},    {true, false, 4, 'A', 'A'},  {false, false, 2, 'a', 'A'},
      {false, false, 2, 'A', 'A'},  {false, true, 2, 'a', 'A'},  {true, false, 2, '`', 223},
      {true, false, 2, '~', 192},   {true, false, 2, '{', 219},  {true, false, 2, '+', -1},
      {true, false, 2, '=', -1},    {true, false, 2, '5', '5'},  {false, false, 2, '5', '5'},
      {false, false, 2, '.', '.'},  {false, false, 2, ',', -1},  {false, false, 2, '*', -1},
      {true, false, 2, '*', '*'},   {true, false, 2, '\x01', -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.engineer ? "engineer" : "ordinary") << " caps " << c.caps << " kind "
                                      << c.kind << " typed " << static_cast<int>(c.typed));
    RecordingScreen s;
    s.setEngineerKB(c.engineer);
    s.setOrqType(static_cast<std::int16_t>(c.kind));
    s.caps = c.caps;
    std::int32_t x = 3, y = 2;
    s.SetCaret(x, y);
    s.ControlKeyPress(static_cast<std::int16_t>(static_cast<unsigned char>(c.typed)));
    EXPECT_EQ(s.events.back(), "KeyPress " + std::to_string(static_cast<unsigned char>(c.typed)));
    if (c.written < 0) {
      EXPECT_EQ(s.cell(3, 2), Ly2Cell{});
      EXPECT_EQ(s.CursorCol(), 3);
    } else {
      EXPECT_EQ(s.cell(3, 2).Char, c.written);
      EXPECT_EQ(s.CursorCol(), 4);
    }
  }
}

// The keyboard write and the edits around protected cells.
TEST(Ly2KeysEditing, WriteAndEditsKeepProtectedCellsAndMoveTheCursor) {
  // A line of distinct characters with column 40 protected.
  auto ruler = [](RecordingScreen& s, int line) {
    std::string text;
    for (int col = 0; col < kColumns; ++col) text.push_back(static_cast<char>('0' + col % 75));
    put(s, 0x02, text, 0, line);
    put(s, 0x43, "#", 40, line);
  };
  struct Case {
    const char* name;
    std::vector<int> rulerLines;  // set up before the act
    std::function<void(RecordingScreen&)> act;
    std::function<void(RecordingScreen&, const std::array<Ly2Cell, kCells>& before)> check;
  };
  auto write = [](RecordingScreen& s, int ch, int col, int line) {
    std::int16_t c = static_cast<std::int16_t>(ch);
    std::int32_t x = col, y = line;
    s.WriteChar(c, x, y);
    EXPECT_EQ(x, s.CursorCol());
    EXPECT_EQ(y, s.CursorLine());
  };
  auto at = [](const std::array<Ly2Cell, kCells>& cells, int col, int line) {
    return cells[static_cast<std::size_t>(cellIndex(col, line))];
  };
  auto cursorIs = [](RecordingScreen& s, int col, int line) {
    EXPECT_EQ(s.CursorCol(), col);
    EXPECT_EQ(s.CursorLine(), line);
  };
  const std::vector<Case> cases = {
      {"writing at (79, 47) wraps to (0, 0)", {}, [&](RecordingScreen& s) { write(s, 'X', 79, 47); },
       [&](RecordingScreen& s, const auto&) {
         EXPECT_EQ(s.cell(79, 47).Char, 'X');
         cursorIs(s, 0, 0);
       }},
      {"with VRUp, writing on line 0 goes to line 47", {},
       [&](RecordingScreen& s) {
         s.setVRUp(true);
         write(s, 'U', 5, 0);
       },
       [&](RecordingScreen& s, const auto&) { cursorIs(s, 5, 47); }},
      {"with VRDown, writing on line 47 goes to line 0", {},
       [&](RecordingScreen& s) {
         s.setVRDown(true);
         write(s, 'D', 6, 47);
       },
       [&](RecordingScreen& s, const auto&) { cursorIs(s, 6, 0); }},
      {"a protected cell stays and the cursor still advances", {3},
       [&](RecordingScreen& s) {
         write(s, 'P', 40, 3);
       },
       [&](RecordingScreen& s, const auto& before) {
         EXPECT_EQ(s.cell(40, 3), at(before, 40, 3));
         cursorIs(s, 41, 3);
       }},
      {"insert at column 10 with column 40 protected", {7},
       [&](RecordingScreen& s) {
         s.setInsert(true);
         write(s, 'Z', 10, 7);
       },
       [&](RecordingScreen& s, const auto& before) {
         for (int col = 11; col <= 39; ++col) EXPECT_EQ(s.cell(col, 7), at(before, col - 1, 7)) << col;
         EXPECT_EQ(s.cell(40, 7), at(before, 40, 7));
         Ly2Cell blank;  // the keyboard template of a new control
         EXPECT_EQ(s.cell(41, 7), blank);
         for (int col = 42; col <= 79; ++col) EXPECT_EQ(s.cell(col, 7), at(before, col - 1, 7)) << col;
         EXPECT_EQ(s.cell(10, 7).Char, 'Z');
         cursorIs(s, 11, 7);
       }},
      {"the written cell takes all keyboard attributes", {},
       [&](RecordingScreen& s) {
         s.setKBColor(13);
         s.setKBfont(4);
         s.setProtect(true);
         s.setBlinking(true);
         s.setLowIntensity(true);
         s.setReverse(true);
         s.setLargeChars(true);
         write(s, 'Q', 2, 2);
       },
       [&](RecordingScreen& s, const auto&) {
         EXPECT_EQ(s.cell(2, 2), (Ly2Cell{'Q', 4, 13, true, true, true, true, true}));
       }},
      {"KBInsertLine: protected cells stay, cells under them take the blank", {10, 11},
       [&](RecordingScreen& s) {
         std::int32_t c = 30, l = 10;
         s.KBInsertLine(c, l);
       },
       [&](RecordingScreen& s, const auto& before) {
         EXPECT_EQ(s.cell(29, 10), at(before, 29, 10));  // left of the column: untouched
         EXPECT_EQ(s.cell(30, 10), Ly2Cell{});             // freed
         EXPECT_EQ(s.cell(40, 10), at(before, 40, 10));  // protected
         EXPECT_EQ(s.cell(30, 11), at(before, 30, 10));
         EXPECT_EQ(s.cell(40, 11), at(before, 40, 11));  // protected
         EXPECT_EQ(s.cell(40, 12), Ly2Cell{});             // its source was protected
         EXPECT_EQ(s.cell(31, 12), at(before, 31, 11));
       }},
      {"KBDeleteColumn: cells close up to the left, column 79 freed", {20},
       [&](RecordingScreen& s) {
         std::int32_t c = 38, l = 20;
         s.KBDeleteColumn(c, l);
       },
       [&](RecordingScreen& s, const auto& before) {
         EXPECT_EQ(s.cell(38, 20), at(before, 39, 20));
         EXPECT_EQ(s.cell(39, 20), Ly2Cell{});  // its source is protected
         EXPECT_EQ(s.cell(40, 20), at(before, 40, 20));
         EXPECT_EQ(s.cell(41, 20), at(before, 42, 20));
         EXPECT_EQ(s.cell(79, 20), Ly2Cell{});
       }},
      {"KBEraseEOL keeps the protected cell", {30},
       [&](RecordingScreen& s) {
         std::int32_t c = 35, l = 30;
         s.KBEraseEOL(c, l);
       },
       [&](RecordingScreen& s, const auto& before) {
         EXPECT_EQ(s.cell(34, 30), at(before, 34, 30));
         EXPECT_EQ(s.cell(35, 30), Ly2Cell{});
         EXPECT_EQ(s.cell(40, 30), at(before, 40, 30));
         EXPECT_EQ(s.cell(79, 30), Ly2Cell{});
       }},
      {"ChangeIntensity to -5 shows its message and takes colour 2", {},
       [&](RecordingScreen& s) {
         s.setKBColor(3);
         s.setLowIntensity(true);
         s.ChangeIntensity();
       },
       [&](RecordingScreen& s, const auto&) {
         EXPECT_THAT(s.events, ElementsAre("Msg m_KBColor out of range-5", "IntensityChanged"));
         EXPECT_EQ(s.KBColor(), 2);
         EXPECT_FALSE(s.LowIntensity());
         EXPECT_EQ(s.ForeColor(), kColorTable[2]);
       }},
      {"ChangeIntensity to 11 is in range", {},
       [&](RecordingScreen& s) {
         s.setKBColor(3);
         s.ChangeIntensity();
       },
       [&](RecordingScreen& s, const auto&) {
         EXPECT_THAT(s.events, ElementsAre("IntensityChanged"));
         EXPECT_EQ(s.KBColor(), 11);
       }},
      {"Ctrl+Alt letters set colour, size, reverse and vertical typing", {},
       [&](RecordingScreen& s) {
         s.setEngineerKB(true);
         s.setLowIntensity(true);
         for (char k : {'R', 'E', 'V', 'T', 'U', 'X'}) run(s, down(k, false, 6));
       },
       [&](RecordingScreen& s, const auto&) {
         EXPECT_THAT(s.events, ElementsAre("ColorChanged", "KeyDown 82 6", "CharSizeChanged", "KeyDown 69 6",
                                           "InverseChanged", "KeyDown 86 6", "VertRptDownChanged", "KeyDown 84 6",
                                           "VertRptUpChanged", "KeyDown 85 6", "BlinkChanged", "KeyDown 88 6"));
         EXPECT_EQ(s.KBColor(), 9);
         EXPECT_EQ(s.ForeColor(), kColorTable[9]);
         EXPECT_EQ(s.KBfont(), 4);
         EXPECT_TRUE(s.VRUp());
         EXPECT_FALSE(s.VRDown());
         EXPECT_TRUE(s.Blinking());
       }},
      {"Ctrl+Shift letters and Ctrl+pad minus write the station's graphics", {},
       [&](RecordingScreen& s) {
         s.setEngineerKB(true);
         run(s, down('A', false, 3));
         run(s, down(219, false, 3));
         run(s, down(109, false, 2));
         run(s, down(187));
         run(s, down(187, false, 1));
       },
       [&](RecordingScreen& s, const auto&) {
         EXPECT_EQ(testing::lineText(s, 0, 0, 4), "\xA1\xBB\xBF=+");
       }},
      {"Ctrl+arrows on the engineer's keyboard shift lines and columns at the cursor", {},
       [&](RecordingScreen& s) {
         s.setEngineerKB(true);
         put(s, 0x02, "ABC", 0, 0);
         run(s, down(39, true, 2));  // insert a column at (0, 0)
         run(s, down(40, true, 2));  // insert a line at (0, 0)
       },
       [&](RecordingScreen& s, const auto&) {
         EXPECT_EQ(testing::lineText(s, 1, 0, 3), " ABC");
         EXPECT_EQ(testing::lineText(s, 0, 0, 3), "    ");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingScreen s;
    for (int line : c.rulerLines) ruler(s, line);
    const std::array<Ly2Cell, kCells> before = s.ScreenCells();
    c.act(s);
    c.check(s, before);
    EXPECT_THAT(s.errors, ElementsAre());
  }
}

TEST(Ly2KeysEditing, WriteOutsideTheScreenFailsWithoutTouchingIt) {
  RecordingScreen s;
  const auto before = s.ScreenCells();
  std::int16_t c = 'A';
  std::int32_t x = 80, y = 0;
  try {
    s.WriteChar(c, x, y);
    ADD_FAILURE() << "no error";
  } catch (const values::RuntimeError& e) {
    EXPECT_EQ(e.number(), values::err::SubscriptOutOfRange);
  }
  EXPECT_TRUE(s.ScreenCells() == before);
  std::int16_t color = 12;
  bool low = true;  // 20: no such colour
  EXPECT_THROW(s.SetKBColor(color, low), values::RuntimeError);
  EXPECT_EQ(s.KBColor(), 2);
}

// --- the control's window: Qt keys, the station table, the box ------------------------------------

class Ly2KeysDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ensureApp(testsupport::AppKind::Widgets);
    clock::Clock::install(&clock_);
  }
  void TearDown() override { clock::Clock::install(nullptr); }

  static void press(QWidget& w, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {},
                    quint32 native = 0) {
    QKeyEvent pressEvent(QEvent::KeyPress, qtKey, mods, native, 0, 0, text);
    QApplication::sendEvent(&w, &pressEvent);
    QKeyEvent releaseEvent(QEvent::KeyRelease, qtKey, mods, native, 0, 0, text);
    QApplication::sendEvent(&w, &releaseEvent);
  }

  clock::ManualClock clock_;
};

TEST_F(Ly2KeysDisplay, PcKeysCarryTheFlagsOfAWindowsKeyboard) {
  struct Case {
    int qtKey;
    Qt::KeyboardModifiers mods;
    int code;
    bool extended;
  };
  const Case cases[] = {
      {Qt::Key_Left, Qt::NoModifier, 37, true},        {Qt::Key_Left, Qt::KeypadModifier, 37, false},
      {Qt::Key_Home, Qt::NoModifier, 36, true},        {Qt::Key_Delete, Qt::NoModifier, 46, true},
      {Qt::Key_Enter, Qt::KeypadModifier, 13, true},   {Qt::Key_Return, Qt::NoModifier, 13, false},
      {Qt::Key_Minus, Qt::KeypadModifier, 109, false}, {Qt::Key_Minus, Qt::NoModifier, 189, false},
      {Qt::Key_Plus, Qt::KeypadModifier, 107, false},  {Qt::Key_Equal, Qt::NoModifier, 187, false},
      {Qt::Key_Plus, Qt::ShiftModifier, 187, false},   {Qt::Key_F5, Qt::NoModifier, 116, false},
      {Qt::Key_Pause, Qt::ControlModifier, 3, true},   {Qt::Key_Backtab, Qt::ShiftModifier, 9, false},
      {Qt::Key_A, Qt::NoModifier, 'A', false},         {Qt::Key_7, Qt::KeypadModifier, 103, false},
      {Qt::Key_Slash, Qt::KeypadModifier, 111, true},  {Qt::Key_ScrollLock, Qt::NoModifier, 145, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Qt key 0x" << std::hex << c.qtKey);
    const auto k = pcKeystroke(c.qtKey, c.mods, 0);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->keyCode, c.code);
    EXPECT_EQ(k->extended, c.extended);
  }
  EXPECT_FALSE(pcKeystroke(Qt::Key_VolumeUp, Qt::NoModifier, 0).has_value());
}

TEST_F(Ly2KeysDisplay, QtKeysTypeEditAndSendThroughTheControl) {
  Ly2Display d;
  std::int16_t kind = 2;
  d.setOrqType(kind);
  d.LoadKeyboardMaps(kind);
  d.setEngineerKB(true);
  QSignalSpy keyDowns(&d, &Ly2Display::KeyDown);
  QSignalSpy presses(&d, &Ly2Display::KeyPress);
  QSignalSpy lines(&d, &Ly2Display::SendFCLine);

  press(d, Qt::Key_A, Qt::NoModifier, "a");
  press(d, Qt::Key_A, Qt::ShiftModifier, "A");
  press(d, Qt::Key_Tab, Qt::NoModifier, "\t");  // no tab stop: to (0, 0), not out of the control
  EXPECT_EQ(d.cell(0, 0).Char, 'A');
  EXPECT_EQ(d.cell(1, 0).Char, 193);
  EXPECT_EQ(d.CursorCol(), 0);
  // Ctrl+letters type nothing.
  press(d, Qt::Key_B, Qt::ControlModifier, "b");
  EXPECT_EQ(d.cell(0, 0).Char, 'A');
  EXPECT_EQ(presses.count(), 3);  // "a", "A" and the tab

  // Scroll Lock on: the arrows send their function codes.
  press(d, Qt::Key_ScrollLock);
  press(d, Qt::Key_Up);
  ASSERT_EQ(lines.count(), 1);
  EXPECT_EQ(lines.at(0).at(2).value<short>(), 94);
  press(d, Qt::Key_ScrollLock);
  press(d, Qt::Key_Down);
  EXPECT_EQ(lines.count(), 1);
  EXPECT_EQ(d.CursorLine(), 1);
  EXPECT_GE(keyDowns.count(), 3);
}

TEST_F(Ly2KeysDisplay, AStationKeyboardTableTranslatesNativeKeysAndLogsBadEntries) {
  settings::Key key;
  ASSERT_EQ(settings::Key::create(settings::Root::LocalMachine, std::string(StationKeyTable::kKeyPath) + "\\3",
                                  settings::KEY_ALL_ACCESS, key),
            settings::kSuccess);
  key.setString("191", "158,1");
  key.setString("192", "300,1");    // no such key code
  key.setString("193", "40,1,999");  // no such scan code
  key.setString("194", "HPD");
  key.setString("x", "12");
  key.setString("195", "225, 0, 214");

  Ly2Display d;
  QSignalSpy errors(&d, &Ly2Display::LogError);
  QSignalSpy texts(&d, &Ly2Display::SendFCText);
  std::int16_t kind = 3;
  d.setOrqType(kind);
  d.LoadKeyboardMaps(kind);
  EXPECT_EQ(d.keyTable().size(), 2u);
  ASSERT_EQ(errors.count(), 4);
  for (const auto& e : errors) EXPECT_THAT(e.at(0).toString().toStdString(), HasSubstr("Display.LoadKeyboardMaps "));
  EXPECT_THAT(errors.at(0).at(0).toString().toStdString(), HasSubstr("outside 0-255"));

  press(d, Qt::Key_unknown, Qt::NoModifier, {}, 191);
  ASSERT_EQ(texts.count(), 1);
  EXPECT_EQ(texts.at(0).at(2).value<short>(), 24);
  EXPECT_EQ(texts.at(0).at(3).toString(), "HPD");
  EXPECT_EQ(d.HookKey(), 158);
  press(d, Qt::Key_unknown, Qt::NoModifier, {}, 195);
  EXPECT_EQ(d.HookKey(), 214);

  // The PC keyboard (kind 2) has no table.
  kind = 2;
  d.setOrqType(kind);
  d.LoadKeyboardMaps(kind);
  EXPECT_EQ(d.keyTable().size(), 0u);
}

TEST_F(Ly2KeysDisplay, ChangeIntensityOutOfRangeShowsTheBox) {
  ui::ScriptedUi boxes;
  Ly2Display d;
  QSignalSpy changed(&d, &Ly2Display::IntensityChanged);
  d.setKBColor(3);
  d.setLowIntensity(true);
  d.ChangeIntensity();
  ASSERT_EQ(boxes.messageBoxes().size(), 1u);
  EXPECT_EQ(boxes.messageBoxes()[0].text, "m_KBColor out of range-5");
  EXPECT_EQ(d.KBColor(), 2);
  EXPECT_EQ(changed.count(), 1);
}

}  // namespace
}  // namespace vor::zandorview
