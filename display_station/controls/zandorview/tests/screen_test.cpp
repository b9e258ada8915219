// The Lyr2 cell store and its host write operations, without a window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "display_station/controls/zandorview/tests/screen_support.h"

namespace vor::zandorview {
namespace {

using testing::put;
using testing::RecordingScreen;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds the blank cell a test expects for a host attribute byte: it writes one character through
// the real put path on a throwaway screen, then swaps the character for a space. Tests compare
// whole cells with it, so every attribute counts, but the expectation is only as good as CmdPut
// itself.
Ly2Cell templateOf(std::uint8_t attribute) {
  RecordingScreen s;
  put(s, attribute, "x", 0, 0);
  Ly2Cell c = s.cell(0, 0);
  c.Char = ' ';
  return c;
}

// Drives one attribute byte through the whole round trip: decoded into the CMD properties, stamped
// on a cell by CmdPut, and encoded again by CmdGet. A fresh screen per row keeps one byte's
// settings out of the next.
TEST(Ly2ScreenTest, HostAttributeByteSetsTheHostAttributesAndReadsBack) {
  struct Case {
    std::uint8_t byte;
    std::int16_t color, font;
    bool blink, protect, large, low, reverse;
  };
  // The rows pin the bit layout: 0x80 blink, 0x40 protect, 0x20 large, 0x10 low intensity, 0x08
  // reverse, and the low three bits the colour. Low intensity also adds 8 to the colour, and the
  // font is 1, plus 1 for reverse, plus 2 for large. So 0x9C gives colour 4 + 8 = 12 and font 2,
  // and 0xFF gives colour 7 + 8 = 15 and font 4.
  const Case cases[] = {
      {0x9C, 12, 2, true, false, false, true, true},   // blink, low intensity, reverse, blue
      {0x28, 0, 4, false, false, true, false, true},   // large reverse black
      {0x00, 0, 1, false, false, false, false, false},
      {0x47, 7, 1, false, true, false, false, false},  // protected white
      {0x20, 0, 3, false, false, true, false, false},
      {0xFF, 15, 4, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    RecordingScreen s;
    std::uint8_t byte = c.byte;
    s.SetCmdProperties(byte);
    EXPECT_EQ(s.CMDColor(), c.color);
    EXPECT_EQ(s.CMDFont(), c.font);
    EXPECT_EQ(s.CMDBlinking(), c.blink);
    EXPECT_EQ(s.CMDProtect(), c.protect);
    EXPECT_EQ(s.CMDLargeChars(), c.large);
    EXPECT_EQ(s.CMDLowIntensity(), c.low);
    EXPECT_EQ(s.CMDReverse(), c.reverse);

    std::int32_t x = 30, y = 9;
    s.CmdPut("Q", x, y);
    std::uint8_t read = 0;
    bool wrap = false;
    // The answer is the single letter only because the untouched cell to its right has different
    // attributes, which ends the field. A row whose byte matched a fresh cell would read on past
    // the Q.
    EXPECT_EQ(s.CmdGet(x, y, read, wrap), "Q");
    EXPECT_EQ(read, c.byte);
    EXPECT_TRUE(s.errors.empty());
  }
}

// Twenty letters starting at column 70 leave ten for the last line, so K is the first to land at
// (0, 0).
TEST(Ly2ScreenTest, CmdPutWrapsFromLine47ToLine0AndLeavesTheCursor) {
  RecordingScreen s;
  std::int32_t cx = 3, cy = 4;
  s.SetCaret(cx, cy);
  put(s, 0x03, "ABCDEFGHIJKLMNOPQRST", 70, 47);
  EXPECT_EQ(testing::lineText(s, 47, 70, 79), "ABCDEFGHIJ");
  EXPECT_EQ(testing::lineText(s, 0, 0, 9), "KLMNOPQRST");
  EXPECT_EQ(s.cell(69, 47), Ly2Cell{});
  EXPECT_EQ(s.cell(10, 0), Ly2Cell{});
  EXPECT_EQ(s.cell(0, 1), Ly2Cell{});
  EXPECT_EQ(s.cell(5, 0).Color, 3);
  EXPECT_EQ(s.CursorCol(), 3);
  EXPECT_EQ(s.CursorLine(), 4);
  // CmdPut changes cells without raising a refresh.
  EXPECT_EQ(s.refreshes, 0);
}

TEST(Ly2ScreenTest, PositionsOutsideTheScreenDefaultToTheCursorAndAreHandedBack) {
  struct Case {
    std::int32_t x, y, usedX, usedY;
  };
  // Each coordinate is replaced on its own: with the cursor at (33, 12), (80, 5) becomes (33, 5)
  // and (7, 48) becomes (7, 12). Only the last row, wrong in both, lands on the cursor itself.
  const Case cases[] = {{80, 5, 33, 5}, {-1, 5, 33, 5}, {7, 48, 7, 12}, {7, -1, 7, 12}, {200, -9, 33, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    RecordingScreen s;
    std::int32_t cx = 33, cy = 12;
    s.SetCaret(cx, cy);
    std::uint8_t attribute = 0x01;
    s.SetCmdProperties(attribute);
    std::int32_t x = c.x, y = c.y;
    s.CmdPut("Z", x, y);
    EXPECT_EQ(x, c.usedX);
    EXPECT_EQ(y, c.usedY);
    EXPECT_EQ(s.cell(c.usedX, c.usedY).Char, 'Z');

    std::uint8_t props = 0;
    bool wrap = false;
    // CmdPut has overwritten x and y with the position it used, so the bad values are restored
    // here. Otherwise CmdGet would get a valid position and its own defaulting would go untested.
    x = c.x;
    y = c.y;
    EXPECT_EQ(s.CmdGet(x, y, props, wrap), "Z");
    EXPECT_EQ(x, c.usedX);
    EXPECT_EQ(props, 0x01);
  }
}

TEST(Ly2ScreenTest, CmdGetReadsTheFieldOfEqualAttributes) {
  RecordingScreen s;
  // A known background over all 3840 cells, so that each field below ends at a change of attribute
  // made here and not at a fresh cell.
  put(s, 0x02, std::string(80 * 48, '.'), 0, 0);
  put(s, 0x16, "ab", 78, 5);                   // line 5, columns 78-79
  put(s, 0x16, std::string(80, 'c'), 0, 6);    // the whole of line 6
  put(s, 0x03, "d", 0, 7);                     // line 7 begins otherwise
  std::uint8_t props = 0;
  bool wrap = false;
  std::int32_t x = 78, y = 5;
  EXPECT_EQ(s.CmdGet(x, y, props, wrap), "ab");
  EXPECT_EQ(props, 0x16);
  wrap = true;
  const std::string field = s.CmdGet(x, y, props, wrap);
  EXPECT_EQ(field.size(), 82u);
  EXPECT_EQ(field, "ab" + std::string(80, 'c'));

  // The last cell of the screen has no successor; the character alone
  // (not the font) does not end a field.
  put(s, 0x06, "Y", 79, 47);
  x = 79;
  y = 47;
  EXPECT_EQ(s.CmdGet(x, y, props, wrap), "Y");
  put(s, 0x03, "e", 1, 7);
  put(s, 0x0B, "f", 2, 7);  // reverse: another font, and Reverse differs
  x = 0;
  y = 7;
  EXPECT_EQ(s.CmdGet(x, y, props, wrap), "de");
}

TEST(Ly2ScreenTest, TextPassesThroughTheWindows1252CodePage) {
  RecordingScreen s;
  put(s, 0x02, "\xE2\x82\xAC\xC3\xA9\xC4\x80\xF0\x9F\x98\x80!", 0, 0);  // euro, e acute, A macron, an emoji
  // The UTF-8 input is stored as one code page byte per cell: the euro sign is 0x80 in
  // Windows-1252 and e acute is 0xE9. A macron has no place in that code page and becomes a
  // question mark.
  EXPECT_EQ(s.cell(0, 0).Char, 0x80);
  EXPECT_EQ(s.cell(1, 0).Char, 0xE9);
  EXPECT_EQ(s.cell(2, 0).Char, '?');
  EXPECT_EQ(s.cell(3, 0).Char, '?');  // beyond 16 bits: two characters
  EXPECT_EQ(s.cell(4, 0).Char, '?');
  EXPECT_EQ(s.cell(5, 0).Char, '!');
  std::int32_t x = 0, y = 0;
  std::uint8_t props = 0;
  bool wrap = false;
  EXPECT_THAT(s.CmdGet(x, y, props, wrap), StartsWith("\xE2\x82\xAC\xC3\xA9" "???" "!"));
}

// Line and column shifts on a screen whose cells name their line (for line
// operations) or their column (for column operations).
TEST(Ly2ScreenTest, ShiftsMoveCellsAndFillWithTheHostTemplate) {
  enum Fill { ByLine, ByColumn };
  struct Probe {
    int col, line;
    int from;  // the line or column whose cell it should hold; -1: the host template
  };
  struct Case {
    const char* name;
    Fill fill;
    std::function<void(Ly2Screen&)> op;
    std::vector<Probe> probes;
  };
  // Turns a two-argument screen operation into a callable for the table. The operations take their
  // position by non-const reference, so the callable makes fresh locals on each call; the captured
  // values could not be bound, being const inside the lambda.
  auto two = [](void (Ly2Screen::*op)(std::int32_t&, std::int32_t&), int a, int b) {
    return [=](Ly2Screen& s) {
      std::int32_t x = a, y = b;
      (s.*op)(x, y);
    };
  };
  // The same for the operations with a third argument, which in the table is the last line of the
  // region to shift.
  auto three = [](void (Ly2Screen::*op)(std::int32_t&, std::int32_t&, std::int32_t&), int a, int b, int c) {
    return [=](Ly2Screen& s) {
      std::int32_t x = a, y = b, z = c;
      (s.*op)(x, y, z);
    };
  };
  const Case cases[] = {
      {"InsertLine", ByLine, two(&Ly2Screen::InsertLine, 10, 5),
       {{10, 5, -1}, {79, 5, -1}, {10, 6, 5}, {10, 47, 46}, {9, 6, 6}, {10, 4, 4}}},
      {"DeleteLine", ByLine, two(&Ly2Screen::DeleteLine, 10, 5),
       {{10, 5, 6}, {10, 46, 47}, {10, 47, -1}, {9, 5, 5}, {10, 4, 4}}},
      {"InsertALine", ByLine, three(&Ly2Screen::InsertALine, 10, 5, 8),
       {{10, 5, -1}, {10, 6, 5}, {10, 8, 7}, {10, 9, 9}, {9, 6, 6}}},
      {"DeleteALine", ByLine, three(&Ly2Screen::DeleteALine, 10, 5, 8),
       {{10, 5, 6}, {10, 7, 8}, {10, 8, -1}, {10, 9, 9}, {9, 5, 5}}},
      {"InsertColumn", ByColumn, two(&Ly2Screen::InsertColumn, 10, 5),
       {{10, 5, -1}, {10, 47, -1}, {11, 5, 10}, {79, 47, 78}, {9, 5, 9}, {11, 4, 11}}},
      {"DeleteColumn", ByColumn, two(&Ly2Screen::DeleteColumn, 10, 5),
       {{10, 5, 11}, {78, 47, 79}, {79, 5, -1}, {9, 5, 9}, {10, 4, 10}}},
      {"InsertChar", ByColumn, two(&Ly2Screen::InsertChar, 10, 5),
       {{10, 5, -1}, {11, 5, 10}, {79, 5, 78}, {11, 6, 11}, {9, 5, 9}}},
      {"EraseEOL", ByColumn, two(&Ly2Screen::EraseEOL, 10, 5),
       {{10, 5, -1}, {79, 5, -1}, {9, 5, 9}, {10, 6, 10}}},
      {"ClearScreen", ByColumn, [](Ly2Screen& s) { s.ClearScreen(); }, {{0, 0, -1}, {79, 47, -1}, {40, 20, -1}}},
      // A column outside the screen takes the cursor's (20, 30).
      {"InsertLine at column 80", ByLine, two(&Ly2Screen::InsertLine, 80, 5),
       {{20, 5, -1}, {19, 6, 6}, {20, 6, 5}}},
  };
  // All shifted-in cells must match this exactly. Its byte differs from the 0x02 used for the fill
  // in blink, intensity, reverse and colour, so a blank made from the wrong attributes shows up.
  const Ly2Cell blank = templateOf(0x9C);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingScreen s;
    // Every cell gets a character that encodes its line or column, from 0x21 up to at most 0x21 +
    // 79 = 0x70. That range is plain ASCII, so each is a single UTF-8 byte, and it leaves out the
    // space, so no filled cell can pass for a blank.
    for (int line = 0; line < kLines; ++line)
      for (int col = 0; col < kColumns; ++col)
        put(s, 0x02, std::string(1, static_cast<char>(0x21 + (c.fill == ByLine ? line : col))), col, line);
    std::int32_t cx = 20, cy = 30;
    s.SetCaret(cx, cy);
    // This has to come after the fill, since each put sets the host attributes to 0x02.
    std::uint8_t attribute = 0x9C;
    s.SetCmdProperties(attribute);
    c.op(s);
    for (const Probe& p : c.probes) {
      SCOPED_TRACE(::testing::Message() << "cell " << p.col << "," << p.line);
      if (p.from < 0) {
        EXPECT_EQ(s.cell(p.col, p.line), blank);
      } else {
        // Character and colour are both checked, so a shift that moved the text but left the
        // attributes behind would fail.
        EXPECT_EQ(s.cell(p.col, p.line).Char, 0x21 + p.from);
        EXPECT_EQ(s.cell(p.col, p.line).Color, 2);
      }
    }
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(s.errors.empty()) << s.errors.front();
  }
}

// Covers calls that have to leave the cell store exactly as it was, some silently and some with
// one logged error.
TEST(Ly2ScreenTest, OperationsThatMustChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(RecordingScreen&)> op;
    const char* error;  // what LogError must say, or nullptr
  };
  const Case cases[] = {
      {"DeleteALine with the end above the start",
       [](RecordingScreen& s) {
         std::int32_t x0 = 0, y0 = 10, y = 5;
         s.DeleteALine(x0, y0, y);
       },
       nullptr},
      {"InsertALine with the end above the start",
       [](RecordingScreen& s) {
         std::int32_t x0 = 0, y0 = 10, y = 5;
         s.InsertALine(x0, y0, y);
       },
       nullptr},
      {"EraseWord on a space",
       [](RecordingScreen& s) {
         std::int32_t x = 5, y = 2;
         s.EraseWord(x, y);
         EXPECT_EQ(x, 5);
         EXPECT_EQ(y, 2);
       },
       nullptr},
      {"InsertChar at column 80",
       [](RecordingScreen& s) {
         // Unlike InsertLine, InsertChar does not fall back to the cursor for a position outside
         // the screen: it logs the error with the column and line it was given and shifts nothing.
         std::int32_t x = 80, y = 5;
         s.InsertChar(x, y);
       },
       "Display.InsertChar The index is out of range (column 80, line 5)   Number: 9"},
      {"InsertChar at line -1",
       [](RecordingScreen& s) {
         std::int32_t x = 3, y = -1;
         s.InsertChar(x, y);
       },
       "Display.InsertChar The index is out of range (column 3, line -1)   Number: 9"},
      {"an empty CmdPut",
       [](RecordingScreen& s) {
         std::int32_t x = 0, y = 0;
         s.CmdPut("", x, y);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingScreen s;
    put(s, 0x05, std::string(80 * 48, 'w'), 0, 0);
    put(s, 0x05, "ab cd", 3, 2);
    put(s, 0x05, "ab cd", 3, 5);
    const auto before = s.ScreenCells();
    // A template unlike the 0x05 cells, so that even blanking a cell that already holds a space
    // would change the comparison.
    std::uint8_t attribute = 0x9C;
    s.SetCmdProperties(attribute);
    c.op(s);
    // Compared inside EXPECT_TRUE so that a failure does not print both whole screens.
    EXPECT_TRUE(s.ScreenCells() == before);
    if (c.error)
      EXPECT_THAT(s.errors, ::testing::ElementsAre(c.error));
    else
      EXPECT_TRUE(s.errors.empty());
  }
}

// The word starts at column 10, so the erase from column 12 blanks the L, L and O in 12 to 14 and
// stops at the space in column 15, which is the position handed back.
TEST(Ly2ScreenTest, EraseWordBlanksUpToTheNextSpaceAndReturnsIt) {
  RecordingScreen s;
  put(s, 0x02, "HELLO WORLD", 10, 3);
  std::int32_t x = 12, y = 3;
  std::uint8_t attribute = 0x11;
  s.SetCmdProperties(attribute);
  s.EraseWord(x, y);
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 3);
  EXPECT_EQ(testing::lineText(s, 3, 10, 20), "HE    WORLD");
  // Erased cells take the host template in force at the time of the call, not the attributes the
  // word was written with.
  EXPECT_EQ(s.cell(12, 3), templateOf(0x11));
  EXPECT_EQ(s.cell(15, 3), templateOf(0x02));  // the space that stopped it stays

  // Without a space to the end of the screen the erase goes on at line 0.
  put(s, 0x02, "XXXXX", 75, 47);
  put(s, 0x02, "AB CD", 0, 0);
  // From (76, 47) the erase blanks four cells to the end of the screen, goes on through A and B at
  // (0, 0) and (1, 0), and stops at the space in column 2. The X in column 75 lies before the
  // start and stays.
  x = 76;
  y = 47;
  s.EraseWord(x, y);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(testing::lineText(s, 47, 75, 79), "X    ");
  EXPECT_EQ(testing::lineText(s, 0, 0, 4), "   CD");

  // A screen without any space: the erase ends where it began, now blank.
  put(s, 0x02, std::string(80 * 48, 'q'), 0, 0);
  x = 40;
  y = 20;
  s.EraseWord(x, y);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 20);
  // The cells on both sides of the start are checked: column 41 is the second one erased, and
  // column 39 the last, reached only after wrapping round the whole screen.
  EXPECT_EQ(s.cell(39, 20).Char, ' ');
  EXPECT_EQ(s.cell(41, 20).Char, ' ');
  EXPECT_TRUE(s.errors.empty());
}

TEST(Ly2ScreenTest, LoadPrintColorMapTakesSixteenColoursOrKeepsTheOldMap) {
  std::vector<values::Variant> good;
  // Sixteen greys from 0x000000 to 0x0F0F0F, each different from the others, so that a shifted or
  // reversed map would be noticed.
  for (int i = 0; i < 16; ++i) good.emplace_back(static_cast<std::int32_t>(0x010101 * i));
  struct Case {
    const char* name;
    std::vector<values::Variant> colors;
    const char* error;
  };
  // Returns a copy of the valid list with one entry replaced, which leaves the shared list intact
  // for the other rows and for the successful load at the end.
  auto with = [&](int index, values::Variant v) {
    auto c = good;
    c[static_cast<std::size_t>(index)] = std::move(v);
    return c;
  };
  auto seventeen = good;
  seventeen.emplace_back(0);
  // The rows cover the count, Null, a value that is not a number, and the range 0 to 0xFFFFFF. The
  // system colour is passed as a signed 32-bit value, so 0x80000012 is reported as -2147483630 and
  // refused as negative.
  const Case cases[] = {
      {"fifteen", std::vector<values::Variant>(good.begin(), good.end() - 1),
       "Display.LoadPrintColorMap The call or one of its arguments is not valid (15 colour values, 16 expected)"
       "   Number: 5"},
      {"seventeen", seventeen,
       "Display.LoadPrintColorMap The call or one of its arguments is not valid (17 colour values, 16 expected)"
       "   Number: 5"},
      {"none", {},
       "Display.LoadPrintColorMap The call or one of its arguments is not valid (0 colour values, 16 expected)"
       "   Number: 5"},
      {"a Null", with(3, values::Variant::null()),
       "Display.LoadPrintColorMap A Null value cannot be used here (colour 3)   Number: 94"},
      {"a word", with(4, "red"), "Display.LoadPrintColorMap Type mismatch (colour 4)   Number: 13"},
      {"negative", with(5, -1),
       "Display.LoadPrintColorMap The call or one of its arguments is not valid (colour 5 is -1)   Number: 5"},
      {"a system colour", with(6, static_cast<std::int32_t>(0x80000012u)),
       "Display.LoadPrintColorMap The call or one of its arguments is not valid (colour 6 is -2147483630)"
       "   Number: 5"},
      {"beyond 24 bits", with(7, 0x1000000),
       "Display.LoadPrintColorMap The call or one of its arguments is not valid (colour 7 is 16777216)   Number: 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingScreen s;
    s.LoadPrintColorMap(c.colors);
    // Loading is all or nothing: in the last row colours 0 to 6 are valid, yet none of them may
    // reach the map once colour 7 is refused.
    EXPECT_EQ(s.PrintColorMap(), kColorTable);
    EXPECT_THAT(s.errors, ::testing::ElementsAre(c.error));
  }
  RecordingScreen s;
  s.LoadPrintColorMap(good);
  EXPECT_EQ(s.PrintColorMap()[15], 0x0F0F0Fu);
  EXPECT_EQ(s.PrintColorMap()[1], 0x010101u);
  EXPECT_TRUE(s.errors.empty());
}

TEST(Ly2ScreenTest, PropertyPutsOutOfRangeKeepTheValueAndLogIt) {
  struct Case {
    const char* name;
    std::function<void(Ly2Screen&)> put;
    std::function<int(const Ly2Screen&)> get;
    int kept;
  };
  // The kept values are those of a fresh screen. The name serves as the trace and also as part of
  // the expected error text, so it must match the property name exactly, down to the small f in
  // KBfont.
  const Case cases[] = {
      {"CMDColor", [](Ly2Screen& s) { s.setCMDColor(16); }, [](const Ly2Screen& s) { return s.CMDColor(); }, 2},
      {"CMDColor", [](Ly2Screen& s) { s.setCMDColor(-1); }, [](const Ly2Screen& s) { return s.CMDColor(); }, 2},
      {"KBColor", [](Ly2Screen& s) { s.setKBColor(16); }, [](const Ly2Screen& s) { return s.KBColor(); }, 2},
      {"CMDFont", [](Ly2Screen& s) { s.setCMDFont(0); }, [](const Ly2Screen& s) { return s.CMDFont(); }, 1},
      {"KBfont", [](Ly2Screen& s) { s.setKBfont(5); }, [](const Ly2Screen& s) { return s.KBfont(); }, 1},
      {"ScreenSize", [](Ly2Screen& s) { s.setScreenSize(10); }, [](const Ly2Screen& s) { return s.ScreenSize(); },
       14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingScreen s;
    c.put(s);
    EXPECT_EQ(c.get(s), c.kept);
    EXPECT_THAT(s.errors, ::testing::ElementsAre(std::string("Display.") + c.name +
                                                 " Invalid property value   Number: 380"));
  }
  RecordingScreen s;
  // Accepted values, among them the edges of the ranges: 15 and 0 for the colours and 4 for the
  // fonts. None of them may log an error.
  s.setCMDColor(15);
  s.setKBColor(0);
  s.setCMDFont(4);
  s.setKBfont(3);
  s.setScreenSize(7);
  EXPECT_EQ(s.CMDColor(), 15);
  EXPECT_EQ(s.KBColor(), 0);
  EXPECT_EQ(s.CMDFont(), 4);
  EXPECT_EQ(s.KBfont(), 3);
  EXPECT_EQ(s.ScreenSize(), 7);
  EXPECT_TRUE(s.errors.empty());
}

// The keyboard's delete and clear never touch a protected cell and blank
// with the keyboard template.
TEST(Ly2ScreenTest, KeyboardDeleteAndClearKeepProtectedCells) {
  auto screen = [](RecordingScreen& s) {
    put(s, 0x02, "ABCDE", 0, 4);
    put(s, 0x42, "P", 5, 4);
    put(s, 0x02, "FGH", 6, 4);
    put(s, 0x02, "YZ", 78, 4);
    s.setKBColor(3);
  };
  struct Case {
    const char* name;
    std::int32_t col, line;
    bool lastProtected;   // column 79 of line 4 protected
    const char* start;    // columns 0-9 of line 4 afterwards
    const char* end;      // columns 77-79
    bool blankAt79;       // column 79 holds the keyboard blank
  };
  // In the first row, deleting B at column 1 moves C, D and E left. Column 4 is blanked, since its
  // right neighbour P may not move, and column 6 takes the G from column 7, so the F is lost. YZ
  // moves to columns 77 and 78, and column 79 becomes the keyboard blank.
  const Case cases[] = {
      {"closes up to a protected cell, which stays", 1, 4, false, "ACDE PGH  ", "YZ ", true},
      {"on the protected cell itself", 5, 4, false, "ABCDEPGH  ", "YZ ", true},
      {"at column 79 only blanks it", 79, 4, false, "ABCDEPFGH ", " Y ", true},
      {"at a protected column 79 changes nothing", 79, 4, true, "ABCDEPFGH ", " YZ", false},
      {"off the screen takes the cursor", -1, 99, false, "ABDE PGH  ", "YZ ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingScreen s;
    screen(s);
    // Rewrites the Z with the protect bit set, after the common setup has put it there
    // unprotected.
    if (c.lastProtected) put(s, 0x42, "Z", 79, 4);
    std::int32_t cx = 2, cy = 4;
    // The cursor matters only to the last row, where (-1, 99) falls back to (2, 4) and deletes the
    // C.
    s.SetCaret(cx, cy);
    std::int32_t x = c.col, y = c.line;
    s.DeleteChar(x, y);
    EXPECT_EQ(testing::lineText(s, 4, 0, 9), c.start);
    EXPECT_EQ(testing::lineText(s, 4, 77, 79), c.end);
    if (c.blankAt79) {
      EXPECT_EQ(s.cell(79, 4).Color, 3);
      EXPECT_EQ(s.cell(79, 4).Char, ' ');
    }
    if (c.lastProtected) {
      EXPECT_TRUE(s.cell(79, 4).Protect);
    }
    EXPECT_TRUE(s.errors.empty());
  }

  RecordingScreen s;
  screen(s);
  s.KBClearScreen();
  for (int col = 0; col < kColumns; ++col) {
    SCOPED_TRACE(col);
    const Ly2Cell& c = s.cell(col, 4);
    EXPECT_EQ(c.Char, col == 5 ? 'P' : ' ');
    EXPECT_EQ(c.Protect, col == 5);
    if (col != 5) {
      EXPECT_EQ(c.Color, 3);
    }
  }
  EXPECT_EQ(s.cell(0, 47).Color, 3);
}

// Tab stops are 0xBF in a cell that is not large; the field starts after it.
TEST(Ly2ScreenTest, TabSearchesFindTheFieldAfterATabStop) {
  RecordingScreen s;
  // The UTF-8 form of U+00BF, which the code page conversion stores as the single byte 0xBF, so
  // each put below fills one cell.
  const std::string stop = "\xC2\xBF";
  put(s, 0x02, stop, 5, 3);
  put(s, 0x22, stop, 40, 3);  // large characters: not a stop
  put(s, 0x9C, stop, 70, 3);  // the second font is a stop
  put(s, 0x02, stop, 10, 10);
  struct Case {
    std::int32_t x, y;
    bool back;
    std::int32_t toX, toY;
  };
  // The result is the column after the stop: the one at (70, 3) gives (71, 3), and the large one
  // at column 40 is passed over. All rows share one screen, which works because each passes its
  // own start position and the searches do not change cells.
  const Case cases[] = {
      {5, 3, false, 6, 3},     // a stop under the cursor counts going forward
      {6, 3, false, 71, 3},
      {71, 3, false, 11, 10},
      {11, 10, false, 0, 0},   // the search does not wrap past line 47: none
      {7, 3, true, 6, 3},      // backwards it starts two cells to the left
      {6, 3, true, 0, 0},      // so the field's own stop is skipped
      {11, 10, true, 71, 3},
      {0, 11, true, 11, 10},   // from column 0: the line above, from column 78
      {0, 0, true, 11, 10},    // from (0, 0): line 47 down
      {80, 3, false, 0, 0},    // off the screen: nothing found
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << (c.back ? " back" : ""));
    std::int32_t x = c.x, y = c.y;
    bool back = c.back;
    s.FindnextTab(x, y, back);
    EXPECT_EQ(x, c.toX);
    EXPECT_EQ(y, c.toY);
    // FindnextTab moves the cursor as well as the arguments, and does so even when it finds
    // nothing, when both go to (0, 0).
    EXPECT_EQ(s.CursorCol(), c.toX);
    EXPECT_EQ(s.CursorLine(), c.toY);
  }
  // A stop in the last cell: its field wraps to (0, 0); backwards from
  // (0, 0) the search starts at column 78 of line 47 and passes it.
  put(s, 0x02, stop, 79, 47);
  std::int32_t x = 75, y = 46;
  bool found = false;
  // TabForward reports the stop itself, not the field after it. That matters here because
  // FindnextTab gives (0, 0) both for this stop's wrapped field and for no stop at all; this call
  // shows that the stop is really found.
  s.TabForward(x, y, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(x, 79);
  EXPECT_EQ(y, 47);
  bool back = false;
  s.FindnextTab(x, y, back);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  back = true;
  s.FindnextTab(x, y, back);
  EXPECT_EQ(x, 11);
  EXPECT_EQ(y, 10);
  // found is still true from TabForward, so the false below must have been written by Tabback. A
  // start outside the screen finds nothing and leaves x as it was, where FindnextTab would have
  // set it to 0.
  x = 80;
  y = 3;
  s.Tabback(x, y, found);
  EXPECT_FALSE(found);
  EXPECT_EQ(x, 80);
}

}  // namespace
}  // namespace vor::zandorview
