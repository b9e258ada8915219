// The Lyr1 screen without a window: the host stream interpreter as a table
// of blocks against cells, cursor, raised lines and messages; drawing in
// runs, the views' metrics, caret and pixel conversions; the persisted
// properties; and mutated blocks.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "display_station/controls/yarrickview/ly1_screen.h"
#include "testing/support/exact_input.h"

namespace vor::yarrickview {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::ExactInput;

// Feeds byte blocks to an Ly1Screen and checks what it leaves in its cells, cursor and caret, and
// what it reports. Screen turns the protected callbacks into lists and counters, and
// RecordingCanvas does the same for the drawing calls, so a test reads both after the blocks have
// run. Setting a view gives the screen its metrics and redraws all lines, so tests that look at
// later drawing attach the canvas, set the view and then empty the recorded runs. The recorders
// keep adding up until a test clears them.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The text may have at most kColumns characters: with a longer one the unsigned count wraps round
// and std::string throws.
std::string padded(const std::string& s) { return s + std::string(kColumns - s.size(), ' '); }

// One drawRun call as recorded. The left, top and right values are canvas pixels with the margins
// included.
struct Run {
  int left, top, right, height;
  std::string text;
  int advance;
  std::uint32_t colour;
};

class RecordingCanvas : public Ly1Canvas {
 public:
  void resize(int w, int h) override { width = w, height = h; }
  void clear(std::uint32_t) override { ++clears; }
  // The two unnamed arguments are not recorded, so no test here notices a change in them.
  void drawRun(int left, int top, int right, int h, std::string_view text, int advance, std::uint32_t colour,
               std::uint32_t, int) override {
    // The text is copied because a string_view does not own its characters and the runs are read
    // long after the call.
    runs.push_back({left, top, right, h, std::string(text), advance, colour});
  }
  int width = 0, height = 0, clears = 0;
  std::vector<Run> runs;
};

// The overrides only record and never call back into the input, so the screen behaves as it would
// with a passive host.
class Screen : public Ly1Screen {
 public:
  // Each block from storage of exactly its size, so that a read past it is
  // seen.
  void feed(const std::string& block, bool echo = true, bool kb = false) {
    const ExactInput b(block);
    ProcessInput(b.bytes(), static_cast<std::int32_t>(b.size()), kb, echo);
  }
  std::vector<std::string> items, errors, keyErrors;
  std::vector<Bytes> sent;
  // refreshesWhileActive counts refreshes that arrive while InputActive() is still true. It has to
  // stay 0: the flag must be cleared before the window is shown.
  int bells = 0, refreshes = 0, refreshesWhileActive = 0, yellows = 0;

 protected:
  void onItemToProcess(const std::string& item) override { items.push_back(item); }
  void onLogError(const std::string& text) override { errors.push_back(text); }
  void onSendDataToForm(const std::vector<std::uint8_t>& data, std::int32_t count) override {
    // Only the first count bytes belong to the message, so the vector's own size is not used.
    sent.emplace_back(data.begin(), data.begin() + count);
  }
  void onLightYellow() override { ++yellows; }
  void onReportLy1Error(const std::string& text) override { keyErrors.push_back(text); }
  void onBell() override { ++bells; }
  void onRefresh() override {
    ++refreshes;
    if (InputActive()) ++refreshesWhileActive;
  }
};

// Fills lines 0 to 47 with "Lnn" and leaves the cursor at line 47, column 0.
void fillNumbered(Screen& s) {
  std::string block;
  for (int line = 0; line < kLines; ++line) {
    char t[8];
    std::snprintf(t, sizeof t, "L%02d", line);
    block += t;
    if (line < kLines - 1) block += "\n";
  }
  block += "\x03";
  s.feed(block, false);
  // SetCaret takes its arguments by reference and writes to them, so it needs variables.
  std::int32_t x = 0, y = 47;
  s.SetCaret(x, y);
}

// An empty before or more means that step is skipped. The items and sent lists are compared whole
// and in order, so an extra or repeated entry fails too.
struct StreamCase {
  const char* name;
  std::function<void(Screen&)> before;  // state before the blocks
  std::vector<std::string> blocks;
  std::vector<std::pair<int, std::string>> lines;  // line, its text (padded to 80)
  int cursorLine, cursorColumn;
  // A line is raised when it is finished and also when a block ends within it. "HELLO" followed by
  // " WORLD\n" therefore gives "HELLO" and then "HELLO WORLD". An end of text raises the line
  // itself, and the end of the block right behind it does not raise it again.
  std::vector<std::string> items;  // lines raised, unpadded
  std::vector<Bytes> sent;
  int bells;
  std::function<void(const Screen&)> more;
};

TEST(Ly1Stream, BlocksWriteTheScreenAndRaiseTheirLines) {
  const std::string a80(80, 'A');
  std::string ignored;
  // Collects the 154 byte values outside the eight control bytes named here and the range 32 to
  // 125. Zero is among them, which std::string can hold. Byte 2 is left out although no case below
  // feeds it.
  for (int b = 0; b < 256; ++b)
    if (!(b == 2 || b == 3 || b == 7 || b == 10 || b == 11 || b == 12 || b == 13 || b == 17 || (b >= 32 && b <= 125)))
      ignored.push_back(static_cast<char>(b));
  // Some literals are split, as in "\x03" "CD", because a hex escape takes in all hex digits that
  // follow and C and D are such digits. "\x11REST" needs no split, since R is not one.
  const StreamCase cases[] = {
      {"85 bytes wrap to the next line", {}, {a80 + "BBBBB"}, {{0, a80}, {1, "BBBBB"}}, 1, 5, {a80, "BBBBB"}, {}, 0, {}},
      {"a line over two blocks is raised partly, then whole", {}, {"HELLO", " WORLD\n"},
       {{0, "HELLO WORLD"}}, 1, 0, {"HELLO", "HELLO WORLD"}, {}, 0, {}},
      {"end of text: the rest of the block from column 0, the caret behind the text", {}, {"AB\x03" "CD"},
       {{0, "CD"}}, 0, 2, {"AB", "CD"}, {}, 0,
       [](const Screen& s) { EXPECT_EQ(s.caret().x, 2 * 14 + kLeftMargin); }},
      {"end of text, then the next block goes on behind it", {}, {"AB\x03", "CD"}, {{0, "ABCD"}}, 0, 4,
       {"AB", "ABCD"}, {}, 0, {}},
      {"end of text, then a carriage return in the next block keeps the text", {},
       {"READY\r\nLINE TWO\x03", "\r\nX"}, {{0, "READY"}, {1, "LINE TWO"}, {2, "X"}}, 2, 1,
       {"READY", "LINE TWO", "LINE TWO", "X"}, {}, 0, {}},
      {"end of text on an empty line does nothing", {}, {"\x03\x03"}, {{0, ""}}, 0, 0, {}, {}, 0, {}},
      {"scroll mode: a line feed on line 47 moves every line up",
       [](Screen& s) { fillNumbered(s); s.setScrollMode(true); }, {"\n"},
       {{0, "L01"}, {46, "L47"}, {47, ""}}, 47, 0, {"L47"}, {}, 0,
       [](const Screen& s) {
         for (int col = 0; col < kColumns; ++col) EXPECT_TRUE(s.cell(col, 47).Attr) << col;
         EXPECT_FALSE(s.cell(0, 46).Attr);
       }},
      {"wrap mode: a line feed on line 47 goes to line 0, whose text stays",
       [](Screen& s) { fillNumbered(s); }, {"\nX"}, {{0, "X00"}, {47, "L47"}}, 0, 1, {"L47", "X00"}, {}, 0, {}},
      {"85 bytes on line 47 in scroll mode", [](Screen& s) { fillNumbered(s); s.setScrollMode(true); },
       {a80 + "BBBBB"}, {{45, "L46"}, {46, a80}, {47, "BBBBB"}}, 47, 5, {a80, "BBBBB"}, {}, 0, {}},
      {"carriage return erases from its column; shown at the line feed", {}, {"ABCDEFGH\x0bXY\r\n"},
       {{0, "XY"}}, 1, 0, {"XY"}, {}, 0, {}},
      {"form feed mid-line clears the screen; the next byte lands at the top left", {},
       {"LINE ONE\nABC\x0c" "D"}, {{0, "D"}, {1, ""}}, 0, 1, {"LINE ONE", "D"}, {}, 0,
       [](const Screen& s) {
         // Clearing sets Attr in the emptied cells. Only the cell that D was written to afterwards
         // has it clear, as host text does.
         EXPECT_FALSE(s.cell(0, 0).Attr);
         EXPECT_TRUE(s.cell(1, 0).Attr);
         EXPECT_TRUE(s.cell(5, 30).Attr);
       }},
      {"re-send request mid-block: the line is sent, the rest dropped", {}, {"LINE1\x11REST"},
       {{0, "LINE1"}, {1, ""}}, 1, 0, {}, {bytesOf(std::string("\0\0\0\0LINE1\r", 10))}, 0,
       [](const Screen& s) {
         // The request leaves the block early, yet the input must still be closed and the window
         // shown. The message is four zero bytes, the line without padding and a carriage return,
         // 4 + 5 + 1 = 10. The length is given because the first zero would otherwise end the
         // string.
         EXPECT_FALSE(s.InputActive());
         EXPECT_GT(s.refreshes, 0);
         EXPECT_EQ(s.yellows, 1);
       }},
      {"a re-send request on a blank line sends five bytes", {}, {"\x11"}, {}, 1, 0, {},
       {bytesOf(std::string("\0\0\0\0\r", 5))}, 0, {}},
      {"ignored bytes change nothing", {}, {ignored}, {{0, ""}}, 0, 0, {}, {}, 0,
       [](const Screen& s) {
         // A new screen has Attr clear, and a form feed sets it, so a byte wrongly taken for a
         // form feed shows up here although the text is blank either way.
         for (int col = 0; col < kColumns; ++col) EXPECT_FALSE(s.cell(col, 0).Attr);
       }},
      {"a bell sounds", {}, {"\x07" "A"}, {{0, "A"}}, 0, 1, {"A"}, {}, 1, {}},
      {"a bell while minimized is silent", [](Screen& s) { s.setWindowState(1); }, {"\x07"}, {}, 0, 0, {}, {}, 0, {}},
      {"without echo no line is raised", {}, {"ABC\nDEF"}, {{0, "ABC"}, {1, "DEF"}}, 1, 3, {}, {}, 0, {}},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s;
    RecordingCanvas canvas;
    s.setCanvas(&canvas);
    // The cases that check the caret count on this view's cell width of 14.
    s.SetViewMaximized();
    if (c.before) c.before(s);
    s.items.clear();
    // Echo is switched off by the words "without echo" in the case's name, so renaming that case
    // changes what it tests.
    const bool echo = std::string(c.name).find("without echo") == std::string::npos;
    for (const std::string& block : c.blocks) s.feed(block, echo);
    for (const auto& [line, text] : c.lines) EXPECT_EQ(s.lineText(line), padded(text)) << "line " << line;
    EXPECT_EQ(s.CursorLine(), c.cursorLine);
    EXPECT_EQ(s.CursorColumn(), c.cursorColumn);
    // Lines are raised at full width while the table holds them short. An 80-character entry gets
    // no padding.
    std::vector<std::string> items;
    for (const std::string& item : c.items) items.push_back(padded(item));
    EXPECT_EQ(s.items, items);
    EXPECT_EQ(s.sent, c.sent);
    EXPECT_EQ(s.bells, c.bells);
    EXPECT_EQ(s.refreshesWhileActive, 0);
    // The streamed part is evaluated only on failure, when the list is not empty, so front() is
    // valid.
    EXPECT_TRUE(s.errors.empty()) << s.errors.front();
    if (c.more) c.more(s);
  }
}

TEST(Ly1Stream, KeyboardColourAndTheRefreshOncePerBlock) {
  Screen s;
  s.feed("HOST", false, false);
  s.feed("KEY", false, true);
  // "HOST" fills columns 0 to 3 and "KEY" starts at 4, so these two cells are the border between
  // host and keyboard text.
  EXPECT_FALSE(s.cell(3, 0).Attr);
  EXPECT_TRUE(s.cell(4, 0).Attr);
  // A block that scrolls and clears still shows the window once, at its end.
  s.setScrollMode(true);
  s.refreshes = 0;
  s.feed(std::string(60, '\n') + "\x0c" "X", false);
  EXPECT_EQ(s.refreshes, 1);
  EXPECT_EQ(s.refreshesWhileActive, 0);
}

TEST(Ly1Stream, AReSentLineIsDrawnAndTheWindowShown) {
  Screen s;
  RecordingCanvas canvas;
  s.setCanvas(&canvas);
  s.SetViewMaximized();
  canvas.runs.clear();
  s.refreshes = 0;
  s.feed("ASK\x11" "DROPPED", false);
  ASSERT_GE(canvas.runs.size(), 2u);  // a whole line of one colour: two calls
  EXPECT_EQ(canvas.runs[0].text + canvas.runs[1].text, padded("ASK"));
  EXPECT_EQ(canvas.runs[0].top, 2);
  EXPECT_EQ(s.refreshes, 1);
  EXPECT_FALSE(s.InputActive());
}

TEST(Ly1Stream, ACountBeyondTheArrayReadsOnlyTheArray) {
  Screen s;
  const ExactInput b("ABC");
  // The three bytes present are written before the fourth read fails, and the failure must still
  // close the input.
  s.ProcessInput(b.bytes(), 1000, false, true);
  EXPECT_EQ(s.lineText(0), padded("ABC"));
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_EQ(s.errors[0], "Display.ProcessInput The index is out of range   Number: 9");
  EXPECT_FALSE(s.InputActive());
  s.ProcessInput(b.bytes(), -5, false, true);  // a negative count reads nothing
  EXPECT_EQ(s.CursorColumn(), 3);
}

TEST(Ly1Stream, MutatedBlocksKeepTheScreenSound) {
  Screen s;
  RecordingCanvas canvas;
  s.setCanvas(&canvas);
  s.SetViewMidsized();
  const Bytes seed = bytesOf(std::string("READY\r\nLINE\x03TWO\x0b\x0c\x07" "ABC\x11XYZ\n") + std::string(120, 'Q') + "\r\n\x0d");
  // The fixed seed lets a failing round be repeated with the same build. The screen is kept across
  // rounds, so each block starts from whatever the previous one left.
  std::mt19937 rng(5120);
  for (int round = 0; round < 2000; ++round) {
    Bytes b = seed;
    // Overwrites 1 to 16 bytes; the same position may be hit twice.
    for (int i = 0, n = 1 + static_cast<int>(rng() % 16); i < n; ++i) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
    if (rng() % 4 == 0) b.resize(rng() % (b.size() + 1));
    if (round % 97 == 0) s.setScrollMode(!s.ScrollMode());
    // Counts run from -10 to 29 beyond the block's size, so negative counts and reads past the end
    // both occur.
    const std::int32_t count = static_cast<std::int32_t>(rng() % (b.size() + 40)) - 10;
    const ExactInput block(b);
    s.ProcessInput(block.bytes(), count, rng() % 2 == 0, rng() % 2 == 0);
    ASSERT_FALSE(s.InputActive());
    ASSERT_GE(s.CursorLine(), 0);
    ASSERT_LT(s.CursorLine(), kLines);
    ASSERT_GE(s.CursorColumn(), 0);
    ASSERT_LT(s.CursorColumn(), kColumns);
    // The longest message is four zero bytes, 80 columns and a carriage return, 85 in all.
    for (const Bytes& m : s.sent) ASSERT_LE(m.size(), 85u);
  }
}

// ---- drawing ---------------------------------------------------------------------------------

TEST(Ly1Drawing, AWholeLineOfOneColourIsTwoCalls) {
  Screen s;
  RecordingCanvas canvas;
  s.setCanvas(&canvas);
  s.SetViewMaximized();
  s.feed(std::string(80, 'Z'), false);
  canvas.runs.clear();
  s.Writeline(0);
  ASSERT_EQ(canvas.runs.size(), 2u);
  EXPECT_EQ(canvas.runs[0].text, "Z");
  EXPECT_EQ(canvas.runs[0].left, 4);
  // The first call's rectangle reaches over the second cell, which the next call, starting at
  // column 1, then covers again.
  EXPECT_EQ(canvas.runs[0].right, 4 + 2 * 14);  // the first cell and the one behind it
  EXPECT_EQ(canvas.runs[1].text, std::string(79, 'Z'));
  EXPECT_EQ(canvas.runs[1].left, 4 + 14);
  EXPECT_EQ(canvas.runs[1].right, 4 + 80 * 14);
  EXPECT_EQ(canvas.runs[1].advance, 14);
  EXPECT_EQ(canvas.runs[1].colour, 0x00FF00u);
  EXPECT_EQ(canvas.runs[1].top, 2);
  EXPECT_EQ(canvas.runs[1].height, 24);
}

TEST(Ly1Drawing, AlternatingColoursAreOneCallACell) {
  Screen s;
  RecordingCanvas canvas;
  s.setCanvas(&canvas);
  s.SetViewQtrsized();
  s.setKBColor(0x0000FF);  // red
  s.HomeCursor();
  for (int col = 0; col < kColumns; ++col) {
    // The keyboard flag holds for a whole block, so changing the colour at each cell takes blocks
    // of one byte. Even columns are host text, odd ones keyboard text.
    const ExactInput b(Bytes{static_cast<std::uint8_t>('a' + col % 26)});
    s.ProcessInput(b.bytes(), 1, col % 2 == 1, false);
  }
  canvas.runs.clear();
  s.Writeline(0);
  ASSERT_EQ(canvas.runs.size(), 80u);
  for (int col = 0; col < kColumns; ++col) {
    EXPECT_EQ(canvas.runs[static_cast<std::size_t>(col)].left, 4 + 7 * col);
    // The property keeps red in the low byte and the canvas expects it in the high byte, so
    // 0x0000FF arrives as 0xFF0000. Green is the same in both.
    EXPECT_EQ(canvas.runs[static_cast<std::size_t>(col)].colour, col % 2 ? 0xFF0000u : 0x00FF00u);
  }
}

TEST(Ly1Drawing, ViewsSetTheirMetricsCaretAndImage) {
  struct Case {
    void (Ly1Screen::*set)();
    int cellWidth, lineHeight, caretHeight, fontSize;
  };
  Screen s;
  RecordingCanvas canvas;
  s.setCanvas(&canvas);
  // The first view comes again at the end, to show that its metrics return after smaller ones.
  for (const Case c : {Case{&Ly1Screen::SetViewMaximized, 14, 24, 14, 12}, Case{&Ly1Screen::SetViewMidsized, 10, 16, 12, 9},
                       Case{&Ly1Screen::SetViewQtrsized, 7, 12, 8, 8}, Case{&Ly1Screen::SetViewMaximized, 14, 24, 14, 12}}) {
    SCOPED_TRACE(c.cellWidth);
    canvas.runs.clear();
    (s.*c.set)();
    EXPECT_EQ(s.CellWidth(), c.cellWidth);
    EXPECT_EQ(s.ScreenSize(), c.cellWidth);
    EXPECT_EQ(s.LineHeight(), c.lineHeight);
    EXPECT_EQ(s.CaretHeight(), c.caretHeight);
    EXPECT_EQ(s.DrawFontSize(), c.fontSize);
    EXPECT_EQ(s.caret().height, c.caretHeight);
    EXPECT_TRUE(s.caret().shown);
    EXPECT_EQ(s.CharAdvance()[78], c.cellWidth);
    // The margins are 4 pixels on each side and 2 above and below: maximized gives 80 * 14 + 8 =
    // 1128 by 48 * 24 + 4 = 1156.
    EXPECT_EQ(canvas.width, 80 * c.cellWidth + 8);
    EXPECT_EQ(canvas.height, 48 * c.lineHeight + 4);
    EXPECT_EQ(canvas.runs.size(), 96u);  // every line redrawn (blank lines of one colour: two calls)
  }
  // With NoFocus a view makes no caret.
  Screen n;
  n.setNoFocus(true);
  n.SetViewMidsized();
  EXPECT_FALSE(n.caret().exists);
  n.MoveCaret(true, -1);  // the station's recreate still does
  EXPECT_EQ(n.caret().height, 12);
}

TEST(Ly1Drawing, CaretAndPixelConversions) {
  Screen s;
  s.SetViewMaximized();
  s.feed("ABC\nDE", false);
  std::int32_t x = 120, y = -3;
  s.SetCaret(x, y);  // both outside: the cursor stays
  EXPECT_EQ(s.CursorColumn(), 2);
  EXPECT_EQ(s.CursorLine(), 1);
  // The values passed in are replaced by the cursor's real column and line.
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(s.caret().x, 2 * 14 + 4);
  EXPECT_EQ(s.caret().y, 24 + 2);
  x = 79, y = 47;
  s.SetCaret(x, y);
  EXPECT_EQ(s.caret().x, 79 * 14 + 4);
  EXPECT_EQ(s.caret().y, 47 * 24 + 2);

  struct Snap {
    float x, y;
    int cellX, cellY, column, line;
  };
  // The pixel is divided by the cell size without taking off the margin first: 15 / 14 gives
  // column 1, whose cell starts at 1 * 14 + 4 = 18. 13.9 still gives column 0, and 10000 is held
  // at the last column and line.
  for (const Snap c : {Snap{10000, 10000, 79 * 14 + 4, 47 * 24 + 2, 79, 47}, Snap{0, 0, 4, 2, 0, 0},
                       Snap{15, 25, 18, 26, 1, 1}, Snap{13.9f, 23.9f, 4, 2, 0, 0}, Snap{28, 48, 32, 50, 2, 2}}) {
    SCOPED_TRACE(c.x);
    float px = c.x, py = c.y;
    s.ScreenPositionFromPixel(px, py);
    EXPECT_EQ(s.CellX(), c.cellX);
    EXPECT_EQ(s.CellY(), c.cellY);
    // Takes no arguments and works from the cell snapped just before, so the order of the two
    // calls matters.
    s.CellFromPixel();
    EXPECT_EQ(s.CursorColumn(), c.column);
    EXPECT_EQ(s.CursorLine(), c.line);
  }
  // Before a view the lines have no height: the snap reports the division.
  Screen fresh;
  float px = 10, py = 10;
  fresh.ScreenPositionFromPixel(px, py);
  ASSERT_EQ(fresh.errors.size(), 1u);
  EXPECT_EQ(fresh.errors[0], "Display.ScreenPositionFromPixel A number was divided by zero   Number: 11");
}

// ---- properties -----------------------------------------------------------------------------

TEST(Ly1Properties, AnEmptyBagGivesTheDefaultsAndSavingWritesThemInOrder) {
  Screen s;
  // A value other than the default shows that reading an empty bag resets the property instead of
  // leaving it alone.
  s.setKBColor(1);
  s.readProperties(MemoryPropertyBag(), "Ambient Sans");
  EXPECT_EQ(s.ForeColor(), 0x80000012u);
  EXPECT_FALSE(s.Insert());
  EXPECT_EQ(s.ScreenSize(), 14);
  EXPECT_EQ(s.FontSize(), 12.0f);
  EXPECT_FALSE(s.NoFocus());
  EXPECT_EQ(s.KBColor(), 0xFFFFFFu);
  EXPECT_EQ(s.CMDColor(), 0x00FF00u);
  EXPECT_FALSE(s.ScrollMode());
  EXPECT_EQ(s.BackGndColor(), 0u);
  EXPECT_FALSE(s.Echo());
  EXPECT_EQ(s.FullPathName(), "");
  EXPECT_EQ(s.Font(), "Ambient Sans");
  EXPECT_EQ(s.DrawMode(), 13);
  EXPECT_TRUE(s.errors.empty());

  s.setScrollMode(true);
  s.setFullPathName("db.mdb");
  MemoryPropertyBag saved;
  s.writeProperties(saved);
  std::vector<std::string> names;
  for (const auto& [name, value] : saved.entries()) names.push_back(name);
  // All 15 names are written, although only ScrollMode and FullPathName were changed from their
  // defaults.
  EXPECT_EQ(names, (std::vector<std::string>{"ForeColor", "RightToLeft", "DrawWidth", "DrawStyle", "DrawMode", "Insert",
                                             "ScreenSize", "FontSize", "NoFocus", "KBColor", "CMDColor", "ScrollMode",
                                             "BackGndColor", "Echo", "FullPathName"}));
  Screen back;
  back.readProperties(saved, "x");
  EXPECT_TRUE(back.ScrollMode());
  EXPECT_EQ(back.FullPathName(), "db.mdb");
}

TEST(Ly1Properties, ABagWithoutCMDColorDrawsHostTextGreen) {
  MemoryPropertyBag bag;
  bag.WriteProperty("KBColor", values::Variant(std::int32_t{0x0000FF}));
  bag.WriteProperty("ScreenSize", values::Variant("not a number"));  // skipped, reported
  Screen s;
  RecordingCanvas canvas;
  s.setCanvas(&canvas);
  s.readProperties(bag, "x");
  EXPECT_EQ(s.ScreenSize(), 14);
  ASSERT_EQ(s.errors.size(), 1u);
  // rfind with position 0 tests for a prefix, so the message may go on after the number.
  EXPECT_EQ(s.errors[0].rfind("Display.Initialize Type mismatch   Number: 13", 0), 0u) << s.errors[0];
  s.SetViewMaximized();
  canvas.runs.clear();
  s.feed("HOST", false);
  ASSERT_FALSE(canvas.runs.empty());
  EXPECT_EQ(canvas.runs[0].colour, 0x00FF00u);
}

TEST(Ly1Properties, LineNumberReadsTheCursorLineAndWritingMovesNothing) {
  Screen s;
  s.feed("\n\n\n", false);
  EXPECT_EQ(s.LineNumber(), 3);
  s.setLineNumber(20);
  EXPECT_EQ(s.LineNumber(), 3);
  EXPECT_EQ(s.CursorLine(), 3);
}

}  // namespace
}  // namespace vor::yarrickview
