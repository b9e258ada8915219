// The Lyr1 screen under the operator's hands, without a window: the keys
// as a table of key sequences against cells, cursor and raised events; the
// messages to the host with the line history and the function keys; the
// selection, copy, cut and paste as one table.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "display_station/controls/yarrickview/ly1_screen.h"

namespace vor::yarrickview {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The text must not be longer than kColumns, or the unsigned subtraction wraps round to a huge
// length.
std::string padded(const std::string& s) { return s + std::string(kColumns - s.size(), ' '); }
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Inversion {
  int left, top, right, bottom;
};

// Draws nothing: it counts text runs and records inversions in order, so a test can see when a
// highlight was put on and taken back.
class InvertingCanvas : public Ly1Canvas {
 public:
  void resize(int, int) override {}
  void clear(std::uint32_t) override {}
  void drawRun(int, int, int, int, std::string_view, int, std::uint32_t, std::uint32_t, int) override { ++runs; }
  void invert(int left, int top, int right, int bottom) override { inversions.push_back({left, top, right, bottom}); }
  std::vector<Inversion> inversions;
  int runs = 0;
};

// The screen without a window. The event hooks store what they are given, the clipboard is a plain
// member, and the helpers play the operator's keyboard and mouse.
class Operator : public Ly1Screen {
 public:
  Operator() {
    setCanvas(&canvas);
    // The maximized view has cells of 14 by 24 pixels, which px, py and the highlight test count
    // on.
    SetViewMaximized();
  }
  // Members are destroyed before the base class, so the canvas pointer is dropped here while the
  // canvas still exists.
  ~Operator() override { setCanvas(nullptr); }

  // Host text at a line, in the host colour.
  void put(int line, const std::string& text) {
    std::int32_t col = 0, l = line;
    SetCaret(col, l);
    const Bytes b = bytesOf(text);
    ProcessInput(b, static_cast<std::int32_t>(b.size()), false, false);
  }
  // Hides the base class's at, which gives access to a cell; here it places the cursor, column
  // first and line second.
  void at(int col, int line) {
    std::int32_t c = col, l = line;
    SetCaret(c, l);
  }
  void type(const std::string& text) {
    // Through unsigned char, because a character such as 0xE9 would otherwise arrive as a negative
    // code where char is signed.
    for (const char c : text) ControlKeyPress(static_cast<std::int16_t>(static_cast<unsigned char>(c)));
  }
  void key(std::int16_t code, std::int16_t shift = 0) { ControlKeyDown(code, shift); }
  // The top-left pixel of a cell, a little inside it.
  static float px(int col) { return static_cast<float>(col * 14 + 5); }
  static float py(int line) { return static_cast<float>(line * 24 + 5); }
  // A single move is enough, as the selection depends on the anchor and the latest pointer
  // position and not on the path between.
  void drag(int fromCol, int fromLine, int toCol, int toLine) {
    ControlMouseDown(1, 0, px(fromCol), py(fromLine));
    ControlMouseMove(1, 0, px(toCol), py(toLine));
    ControlMouseUp(1, 0, px(toCol), py(toLine));
  }
  std::string blockText() const {
    const Block b = selectedBlock();
    return std::to_string(b.firstLine) + "-" + std::to_string(b.lastLine) + "," + std::to_string(b.firstColumn) + "-" +
           std::to_string(b.lastColumn);
  }

  InvertingCanvas canvas;
  std::vector<Bytes> sent;
  std::vector<std::string> items, messages, errors;
  std::vector<std::pair<int, int>> keyDowns, keystrokes;
  std::vector<bool> enableMenu;
  std::optional<std::string> clipboard;
  int tones = 0, statusUpdates = 0, keyPresses = 0;

 protected:
  void onSendDataToForm(const std::vector<std::uint8_t>& data, std::int32_t count) override {
    // Stores the first count bytes, which are what is sent; count must not exceed the size of
    // data.
    sent.emplace_back(data.begin(), data.begin() + count);
  }
  void onItemToProcess(const std::string& item) override { items.push_back(item); }
  void onLogError(const std::string& text) override { errors.push_back(text); }
  void onKeyDown(std::int16_t k, std::int16_t s) override { keyDowns.emplace_back(k, s); }
  void onKeyPress(std::int16_t) override { ++keyPresses; }
  void onEnableMenu(bool on) override { enableMenu.push_back(on); }
  void onUpdateStatusBar() override { ++statusUpdates; }
  void onSendKeystroke(std::int16_t k, std::int16_t s) override {
    keystrokes.emplace_back(k, s);
    // Passing it on as well lets the keystroke reach the control, so the KeyDown that follows from
    // it can be counted.
    Ly1Screen::onSendKeystroke(k, s);
  }
  // Ignores the limits it is asked for and returns the whole text, so PasteBlock has to cut long
  // lines by itself.
  std::optional<std::string> clipboardText(int, int) override { return clipboard; }
  void setClipboardText(const std::string& text) override { clipboard = text; }
  void onTone() override { ++tones; }
  void onMessage(const std::string& text) override { messages.push_back(text); }
};

// The values are single bits and can be combined: Shift | Ctrl is 3.
enum : std::int16_t { Shift = 1, Ctrl = 2, Alt = 4 };
enum : std::int16_t {
  kBack = 8, kTab = 9, kEnter = 13, kEsc = 27, kPgUp = 33, kPgDn = 34, kEnd = 35, kHome = 36, kLeft = 37, kUp = 38,
  kRight = 39, kDown = 40, kIns = 46 - 1, kDel = 46, kF1 = 112, kF2 = 113, kF6 = 117,
};

// One row of the key table. The expected cursor is given as line, then column, the other way round
// from Operator::at.
struct KeyCase {
  const char* name;
  std::function<void(Operator&)> act;
  std::vector<std::pair<int, std::string>> lines;  // line, text (padded)
  int line, column;                                // the cursor after
  // May be empty, and is then skipped.
  std::function<void(const Operator&)> more;
};

TEST(Ly1Operator, KeysEditTheScreenAndMoveTheCursor) {
  // The Tab rows rest on stops at multiples of 5: 73 goes to 75, 75 to the next line, and
  // Shift+Tab takes 13 back to 10. In insert mode an X at column 10 pushes the K that stood there
  // to column 11.
  const KeyCase cases[] = {
      {"typing at the last cell wraps to the top left", [](Operator& s) { s.at(79, 47); s.type("X"); },
       {{47, std::string(79, ' ') + "X"}}, 0, 0,
       [](const Operator& s) { EXPECT_TRUE(s.cell(79, 47).Attr); }},
      {"insert mode opens a gap", [](Operator& s) { s.put(3, "ABCDEFGHIJKLMNOP"); s.setInsert(true); s.at(10, 3); s.type("X"); },
       {{3, "ABCDEFGHIJXKLMNOP"}}, 3, 11, {}},
      {"insert mode at column 79 replaces the last cell",
       [](Operator& s) { s.put(3, std::string(80, 'A')); s.setInsert(true); s.at(79, 3); s.type("X"); },
       {{3, std::string(79, 'A') + "X"}}, 4, 0, {}},
      {"overtype", [](Operator& s) { s.put(3, "ABCDEF"); s.at(2, 3); s.type("xy"); }, {{3, "ABxyEF"}}, 3, 4,
       [](const Operator& s) { EXPECT_FALSE(s.cell(1, 3).Attr); EXPECT_TRUE(s.cell(2, 3).Attr); }},
      {"Backspace at the top left blanks the last cell", [](Operator& s) { s.put(47, std::string(80, 'Z')); s.at(0, 0); s.key(kBack); },
       {{47, std::string(79, 'Z')}}, 47, 79, {}},
      {"Backspace pulls the line left", [](Operator& s) { s.put(2, "ABCDE"); s.at(2, 2); s.key(kBack); }, {{2, "ACDE"}}, 2, 1, {}},
      {"Delete pulls the line left, the cursor stays", [](Operator& s) { s.put(2, "ABCDE"); s.at(1, 2); s.key(kDel); },
       {{2, "ACDE"}}, 2, 1, {}},
      {"End on a blank line", [](Operator& s) { s.at(40, 6); s.key(kEnd); }, {}, 6, 0, {}},
      {"End behind the text", [](Operator& s) { s.put(6, "AB  CD"); s.at(0, 6); s.key(kEnd); }, {}, 6, 6, {}},
      {"End on a full line", [](Operator& s) { s.put(6, std::string(80, 'F')); s.at(0, 6); s.key(kEnd); }, {}, 6, 79, {}},
      {"Tab from 73 to 75, then to the next line", [](Operator& s) { s.at(73, 5); s.key(kTab); EXPECT_EQ(s.CursorColumn(), 75); s.key(kTab); },
       {}, 6, 0, {}},
      {"Tab from 0 to 5", [](Operator& s) { s.at(0, 5); s.key(kTab); }, {}, 5, 5, {}},
      {"Tab on the last line's tab zone wraps to line 0", [](Operator& s) { s.at(78, 47); s.key(kTab); }, {}, 0, 0, {}},
      {"Shift+Tab back to the stop below", [](Operator& s) { s.at(13, 5); s.key(kTab, Shift); }, {}, 5, 10, {}},
      {"Shift+Tab from column 0 to 75 of the line above", [](Operator& s) { s.at(0, 5); s.key(kTab, Shift); }, {}, 4, 75, {}},
      {"Shift+Tab from the top left", [](Operator& s) { s.at(0, 0); s.key(kTab, Shift); }, {}, 47, 75, {}},
      {"Page Up deletes the cursor line", [](Operator& s) { s.put(4, "FOUR"); s.put(5, "FIVE"); s.put(47, "LAST"); s.at(3, 4); s.key(kPgUp); },
       {{4, "FIVE"}, {46, "LAST"}, {47, ""}}, 4, 3, [](const Operator& s) { EXPECT_TRUE(s.cell(0, 47).Attr); }},
      {"Page Down opens a blank line", [](Operator& s) { s.put(4, "FOUR"); s.put(47, "LAST"); s.at(3, 4); s.key(kPgDn); },
       {{4, ""}, {5, "FOUR"}, {47, ""}}, 4, 3, [](const Operator& s) { EXPECT_TRUE(s.cell(0, 4).Attr); }},
      {"Ctrl+Page Down to the last cell", [](Operator& s) { s.at(30, 20); s.key(kPgDn, Ctrl); }, {}, 47, 79, {}},
      {"Ctrl+Page Up home", [](Operator& s) { s.at(30, 20); s.key(kPgUp, Ctrl); }, {}, 0, 0, {}},
      {"Home", [](Operator& s) { s.at(30, 20); s.key(kHome); }, {}, 0, 0, {}},
      {"Alt+Home to column 0", [](Operator& s) { s.at(30, 20); s.key(kHome, Alt); }, {}, 20, 0, {}},
      {"arrows wrap around the screen",
       [](Operator& s) { s.at(0, 0); s.key(kLeft); EXPECT_EQ(s.CursorLine(), 47); s.key(kRight); EXPECT_EQ(s.CursorLine(), 0); s.key(kUp); s.key(kDown); s.key(kDown); },
       {}, 1, 0, {}},
      {"Ctrl+Enter erases to the line's end", [](Operator& s) { s.put(9, "KEEP GONE"); s.at(4, 9); s.key(kEnter, Ctrl); },
       {{9, "KEEP"}}, 9, 4, {}},
      {"Ctrl+Up and Ctrl+Down delete and insert lines",
       [](Operator& s) { s.put(1, "ONE"); s.put(2, "TWO"); s.at(0, 1); s.key(kUp, Ctrl); EXPECT_EQ(s.lineText(1), padded("TWO")); s.key(kDown, Ctrl); },
       {{1, ""}, {2, "TWO"}}, 1, 0, {}},
      {"Ctrl+Home clears the screen", [](Operator& s) { s.put(9, "TEXT"); s.at(4, 9); s.key(kHome, Ctrl); }, {{9, ""}}, 0, 0,
       [](const Operator& s) { EXPECT_TRUE(s.cell(0, 9).Attr); }},
      {"Insert toggles insert mode and tells the status bar", [](Operator& s) { s.key(kIns); }, {}, 0, 0,
       [](const Operator& s) { EXPECT_TRUE(s.Insert()); EXPECT_EQ(s.statusUpdates, 1); }},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh screen for each row, so no row depends on the one before it.
    Operator s;
    c.act(s);
    // The padding makes this a check of the full line: whatever follows the expected text must be
    // blank.
    for (const auto& [line, text] : c.lines) EXPECT_EQ(s.lineText(line), padded(text)) << "line " << line;
    EXPECT_EQ(s.CursorLine(), c.line);
    EXPECT_EQ(s.CursorColumn(), c.column);
    // The message is evaluated only when the check fails, so front() is not reached on an empty
    // list.
    EXPECT_TRUE(s.errors.empty()) << s.errors.front();
    if (c.more) c.more(s);
  }
}

TEST(Ly1Operator, WhichKeysRaiseKeyDown) {
  struct Case {
    std::int16_t code, shift;
    bool raised;
  };
  // Modifier keys by themselves raise nothing, and neither does Shift+Right, which goes to the
  // selection. Alt+Home moves the cursor and is raised all the same.
  for (const Case c : {Case{16, Shift, false}, Case{17, Ctrl, false}, Case{18, Alt, false}, Case{kF2, 0, false},
                       Case{kF1, Shift, false}, Case{kF6, Alt, false}, Case{kRight, Shift, false}, Case{kEnter, 0, true},
                       Case{kF1, 0, true}, Case{kRight, 0, true}, Case{65, 0, true}, Case{kHome, Alt, true}}) {
    Operator s;
    s.key(c.code, c.shift);
    EXPECT_EQ(s.keyDowns.size(), c.raised ? 1u : 0u) << c.code << "/" << c.shift;
  }
  // Every character is raised as KeyPress; only those above 31 are written.
  Operator s;
  // CR is raised as KeyPress but takes no cell, so the A that follows lands in column 0.
  s.ControlKeyPress(13);
  s.ControlKeyPress('A');
  EXPECT_EQ(s.keyPresses, 2);
  EXPECT_EQ(s.lineText(0), padded("A"));
}

TEST(Ly1Operator, RepliesBreaksAndTheEcho) {
  Operator s;
  // With the echo on, a sent line also comes back as an item, which the items check below relies
  // on.
  s.setEcho(true);
  s.at(0, 3);
  s.type("HELLO");
  s.key(kEnter);
  s.key(kEnter);  // a blank line
  s.at(0, 10);
  // The sent form keeps seven bits: 0xE9 & 0x7F is 0x69, the letter i, hence CAFi in the message
  // and the item.
  s.type("CAF\xE9");
  s.key(kEnter);
  // Esc, Ctrl with code 3, Ctrl+F1 and Alt+F1 are four ways to the same break message.
  s.key(kEsc);
  s.key(3, Ctrl);
  s.key(kF1, Ctrl);
  s.key(kF1, Alt);
  const Bytes brk{0, 0, 0, 1, 13};
  // The lengths are spelled out because a string built from the literal alone would end at its
  // first zero byte. Four zero bytes, five letters and CR make 10; a blank line still sends 4 + 1
  // = 5.
  const std::vector<Bytes> want{bytesOf(std::string("\0\0\0\0HELLO\r", 10)), bytesOf(std::string("\0\0\0\0\r", 5)),
                                bytesOf(std::string("\0\0\0\0CAFi\r", 9)), brk, brk, brk, brk};
  EXPECT_EQ(s.sent, want);
  // Three lines give three items, the blank one included; the breaks add none.
  EXPECT_EQ(s.items, (std::vector<std::string>{"HELLO\r", "\r", "CAFi\r"}));
  EXPECT_EQ(s.CursorLine(), 11);
  // A re-send goes unmasked and leaves the history's count alone.
  s.at(0, 20);
  s.type("R\xE9");
  s.ReSendline();
  EXPECT_EQ(s.sent.back(), bytesOf(std::string("\0\0\0\0R\xE9\r", 7)));
  // Three is HELLO, the blank line and the CAF line, so a blank line takes a place in the history
  // too.
  EXPECT_EQ(s.HistoryCount(), 3);
}

TEST(Ly1Operator, TheLastTenLinesComeBackInTurn) {
  Operator s;
  for (int n = 1; n <= 11; ++n) {
    s.at(0, 0);
    s.type("LINE " + std::to_string(n));
    s.key(kEnter);
  }
  EXPECT_EQ(s.HistoryCount(), 10);
  s.at(0, 30);
  std::vector<std::string> shown;
  for (int k = 0; k < 11; ++k) {
    s.key('U', Ctrl);
    shown.push_back(s.lineText(30));
  }
  std::vector<std::string> want;
  for (int n = 11; n >= 2; --n) want.push_back(padded("LINE " + std::to_string(n)));
  want.push_back(want.back());  // past the oldest nothing changes
  EXPECT_EQ(shown, want);
  EXPECT_EQ(s.CursorColumn(), 6);
  // Ctrl+D after Ctrl+U: the line the last Ctrl+U showed, then newer ones.
  s.key('D', Ctrl);
  EXPECT_EQ(s.lineText(30), padded("LINE 2"));
  s.key('D', Ctrl);
  EXPECT_EQ(s.lineText(30), padded("LINE 3"));
  for (int k = 0; k < 12; ++k) s.key('d', Ctrl);  // keypad 4 with Ctrl: recall too
  EXPECT_EQ(s.lineText(30), padded("LINE 11"));
}

TEST(Ly1Operator, FunctionKeys) {
  struct Case {
    const char* name;
    int entry;
    Ly1Key key;
    std::int16_t code, shift;
    std::string line;  // the cursor line after (from column 0)
    int column, sends, keystrokes;
  };
  // An entry number is the key's own number plus 12 for Shift, 24 for Ctrl or 36 for Alt: Ctrl+F2
  // is 24 + 2 = 26 and Alt+F12 is 36 + 12 = 48. In the last row X goes to column 3, CR returns to
  // column 0 and Y replaces the A, which leaves "YB X" with the cursor at 1.
  const Case cases[] = {
      {"F2 transmits", 2, {"RUN", true}, kF2, 0, "", 0, 1, 1},
      {"F2 without transmit moves the caret", 2, {"RUN", false}, kF2, 0, "AB RUN", 6, 0, 1},
      {"Shift+F1 is entry 13", 13, {"S1", false}, kF1, Shift, "AB S1", 5, 0, 1},
      {"Ctrl+F2 is entry 26", 26, {"C2", false}, kF2, Ctrl, "AB C2", 5, 0, 1},
      {"Alt+F12 is entry 48", 48, {"A12", false}, 123, Alt, "AB A12", 6, 0, 1},
      {"Alt+F6 does nothing", 42, {"NO", true}, kF6, Alt, "AB", 3, 0, 0},
      {"a blank text does nothing", 2, {"   ", true}, kF2, 0, "AB", 3, 0, 0},
      {"other modifier sets do nothing", 2, {"NO", true}, kF2, Shift | Ctrl, "AB", 3, 0, 0},
      {"control characters act as in host data", 3, {"X\rY", false}, 114, 0, "YB X", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Operator s;
    s.setFunctionKey(c.entry, c.key);
    s.at(0, 5);
    // Something already typed shows that the key's text is added at the cursor and that a transmit
    // sends the whole line.
    s.type("AB ");
    s.key(c.code, c.shift);
    EXPECT_EQ(static_cast<int>(s.sent.size()), c.sends);
    EXPECT_EQ(static_cast<int>(s.keystrokes.size()), c.keystrokes);
    if (c.sends) {
      // Four zero bytes, the six characters of "AB RUN" and CR make 11.
      EXPECT_EQ(s.sent[0], bytesOf(std::string("\0\0\0\0AB RUN\r", 11)));
      EXPECT_EQ(s.CursorLine(), 6);
      // Column 4 holds the U of RUN: text from a function key counts as keyboard input.
      EXPECT_TRUE(s.cell(4, 5).Attr);
    } else {
      EXPECT_EQ(s.lineText(5), padded(c.line));
      EXPECT_EQ(s.CursorColumn(), c.column);
    }
    // The keystroke reaches the control, which passes it on.
    for (const auto& k : s.keystrokes) EXPECT_EQ(k, (std::pair<int, int>{kPgDn, Alt}));
    // The function key raises no KeyDown of its own; the one counted here comes from the keystroke
    // it sends.
    EXPECT_EQ(s.keyDowns.size(), s.keystrokes.size());
  }
  // Key codes past the table's 48 entries reach nothing.
  {
    Operator s;
    s.DoFunctionKey(0, 200);
    s.DoFunctionKey(Alt, 30);
    EXPECT_TRUE(s.keystrokes.empty());
    EXPECT_TRUE(s.messages.empty());
  }
  // A text longer than the buffer takes what fits and nothing beyond it.
  Operator s;
  // More than three times the 80 * 48 = 3840 cells of the screen, so the text also runs past the
  // last cell.
  s.setFunctionKey(2, {std::string(12276, 'K'), false});
  s.at(0, 0);
  s.key(kF2);
  EXPECT_TRUE(s.messages.empty());
  EXPECT_EQ(s.lineText(0), padded(std::string(80, 'K')));
}

// One row of the selection table. The block is compared only while a selection is shown, the
// clipboard in each row; nullopt there means that nothing was copied.
struct SelectCase {
  const char* name;
  std::function<void(Operator&)> act;
  bool shown;
  std::string block;  // "lines,columns" while shown
  std::optional<std::string> clipboard;
  std::vector<std::pair<int, std::string>> lines;
  std::function<void(const Operator&)> more;
};

TEST(Ly1Operator, SelectCopyCutAndPaste) {
  // Three lines of twelve different characters, so a block that is off by one cell shows in the
  // text.
  auto screen = [](Operator& s) {
    s.put(2, "ABCDEFGHIJKL");
    s.put(3, "MNOPQRSTUVWX");
    s.put(4, "012345678901");
  };
  // From column 20 there is room for 60 of the 70 characters; the other ten must not spill onto
  // the next line. The rows capture this string by reference, so it is declared before them.
  const std::string longLine(70, 'L');
  const SelectCase cases[] = {
      {"a drag back and up", [&](Operator& s) { screen(s); s.drag(10, 2, 5, 4); }, true, "2-4,5-10", {}, {},
       [](const Operator& s) { EXPECT_EQ(s.enableMenu.back(), true); }},
      {"a drag forward", [&](Operator& s) { screen(s); s.drag(1, 2, 3, 3); }, true, "2-3,1-3", {}, {}, {}},
      {"a drag back to the anchor cell selects it", [&](Operator& s) {
         screen(s);
         // Out to another cell and back within one drag. The end column is then 5, or 4 when taken
         // as backward, and selectedBlock makes column 4 of either.
         s.ControlMouseDown(1, 0, Operator::px(4), Operator::py(3));
         s.ControlMouseMove(1, 0, Operator::px(9), Operator::py(4));
         s.ControlMouseMove(1, 0, Operator::px(4), Operator::py(3));
       }, true, "3-3,4-4", {}, {}, {}},
      {"a click selects nothing", [&](Operator& s) { screen(s); s.drag(1, 2, 3, 3); s.ControlMouseDown(1, 0, 40, 60); s.ControlMouseUp(1, 0, 40, 60); },
       false, "", {}, {}, [](const Operator& s) {
         EXPECT_EQ(s.enableMenu.back(), false);
         EXPECT_EQ(s.CursorLine(), 2);
         EXPECT_EQ(s.CursorColumn(), 2);
       }},
      {"copy: ten characters with CR LF", [&](Operator& s) { screen(s); s.drag(0, 2, 2, 3); s.key('C', Ctrl); }, true, "2-3,0-2",
       std::string("ABC\r\nMNO\r\n"), {{2, "ABCDEFGHIJKL"}}, {}},
      {"cut blanks the block and the highlight", [&](Operator& s) { screen(s); s.drag(0, 2, 2, 3); s.key('X', Ctrl); }, false, "",
       std::string("ABC\r\nMNO\r\n"), {{2, "   DEFGHIJKL"}, {3, "   PQRSTUVWX"}},
       [](const Operator& s) { EXPECT_TRUE(s.cell(0, 2).Attr); }},
      {"Delete blanks the block", [&](Operator& s) { screen(s); s.drag(1, 4, 2, 4); s.key(kDel); }, false, "", {},
       {{4, "0  345678901"}}, [](const Operator& s) { EXPECT_EQ(s.enableMenu.back(), false); }},
      {"Shift+Home from column 6", [&](Operator& s) { screen(s); s.at(6, 3); s.key(kHome, Shift); }, true, "3-3,0-5", {}, {},
       [](const Operator& s) { EXPECT_EQ(s.CursorColumn(), 6); }},
      {"Shift+End from column 70", [&](Operator& s) { screen(s); s.at(70, 3); s.key(kEnd, Shift); }, true, "3-3,70-79", {}, {},
       [](const Operator& s) { EXPECT_EQ(s.CursorColumn(), 79); }},
      {"Shift+arrows grow the block from where they began", [&](Operator& s) {
         screen(s);
         s.at(3, 2);
         s.key(kRight, Shift);
         s.key(kRight, Shift);
         s.key(kDown, Shift);
       }, true, "2-3,3-5", {}, {}, {}},
      {"another key removes the selection", [&](Operator& s) { screen(s); s.drag(0, 2, 2, 3); s.key(kRight); }, false, "", {}, {}, {}},
      {"host data removes the selection", [&](Operator& s) {
         screen(s);
         s.drag(0, 2, 2, 3);
         const Bytes b = bytesOf("Z");
         s.ProcessInput(b, 1, false, false);
       }, false, "", {}, {{3, "MNOPQRSTUVWX"}}, [](const Operator& s) { EXPECT_EQ(s.enableMenu.back(), true); }},
      {"Ctrl keeps it", [&](Operator& s) { screen(s); s.drag(0, 2, 2, 3); s.key(kPgUp, Ctrl); }, true, "2-3,0-2", {}, {}, {}},
      {"select all", [&](Operator& s) { screen(s); s.at(9, 9); s.SelectAll(); }, true, "0-47,0-79", {}, {},
       [](const Operator& s) { EXPECT_EQ(s.CursorLine(), 0); }},
      {"three lines pasted at column 20", [&](Operator& s) {
         s.clipboard = "ONE\r\nTWO\r\nTHREE";
         s.at(20, 7);
         // Shift+Insert takes the way through the key handling, while the later paste rows call
         // PasteBlock directly.
         s.key(kIns, Shift);
       }, false, "", std::string("ONE\r\nTWO\r\nTHREE"),
       {{7, std::string(20, ' ') + "ONE"}, {8, std::string(20, ' ') + "TWO"}, {9, std::string(20, ' ') + "THREE"}},
       [](const Operator& s) {
         EXPECT_EQ(s.CursorLine(), 9);
         EXPECT_EQ(s.CursorColumn(), 24);  // on the last pasted character
         EXPECT_TRUE(s.cell(20, 7).Attr);
       }},
      {"a long line is cut at column 79, the next goes on below", [&](Operator& s) {
         s.clipboard = longLine + "\r\nNEXT\r\n";
         s.at(20, 7);
         s.PasteBlock();
       }, false, "", longLine + "\r\nNEXT\r\n", {{7, std::string(20, ' ') + longLine.substr(0, 60)}, {8, std::string(20, ' ') + "NEXT"}},
       [](const Operator& s) {
         EXPECT_EQ(s.CursorLine(), 8);
         EXPECT_EQ(s.CursorColumn(), 24);  // behind the text that ended with a line end
       }},
      {"control characters keep their cells", [&](Operator& s) { screen(s); s.clipboard = "a\tb"; s.at(0, 2); s.PasteBlock(); },
       false, "", std::string("a\tb"), {{2, "aBbDEFGHIJKL"}}, {}},
      {"an empty clipboard only sounds the tone", [&](Operator& s) { screen(s); s.at(0, 2); s.PasteBlock(); }, false, "", {},
       {{2, "ABCDEFGHIJKL"}}, [](const Operator& s) { EXPECT_EQ(s.tones, 1); }},
      {"nothing to copy without a selection", [&](Operator& s) { screen(s); s.key('C', Ctrl); s.key('X', Ctrl); }, false, "", {},
       {{2, "ABCDEFGHIJKL"}}, {}},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.name);
    Operator s;
    // The checks inside a row's action run here, before the common ones below.
    c.act(s);
    EXPECT_EQ(s.SelectionShown(), c.shown);
    if (c.shown) {
      EXPECT_EQ(s.blockText(), c.block);
    }
    EXPECT_EQ(s.clipboard, c.clipboard);
    for (const auto& [line, text] : c.lines) EXPECT_EQ(s.lineText(line), padded(text)) << "line " << line;
    EXPECT_TRUE(s.errors.empty()) << s.errors.front();
    if (c.more) c.more(s);
  }
}

// Two inversions of one rectangle cancel out, so one too many or too few would leave a wrong
// highlight on the screen. The test therefore counts the calls as well as comparing their corners.
TEST(Ly1Operator, TheHighlightIsInvertedOnceAndTakenBackOnce) {
  Operator s;
  s.drag(2, 1, 4, 2);
  ASSERT_FALSE(s.canvas.inversions.empty());
  const Inversion shown = s.canvas.inversions.back();
  EXPECT_EQ(shown.left, 2 * 14 + kLeftMargin);
  EXPECT_EQ(shown.right, 5 * 14 + kLeftMargin);
  EXPECT_EQ(shown.top, 1 * 24 + kTopMargin);
  EXPECT_EQ(shown.bottom, 3 * 24 + kTopMargin);
  const std::size_t before = s.canvas.inversions.size();
  s.RemoveSelection();
  ASSERT_EQ(s.canvas.inversions.size(), before + 1);
  EXPECT_EQ(s.canvas.inversions.back().left, shown.left);
  s.RemoveSelection();  // nothing shown: nothing inverted
  EXPECT_EQ(s.canvas.inversions.size(), before + 1);
  // Cut redraws the cells: no inversion takes the highlight back later.
  s.drag(2, 1, 4, 2);
  s.SaveSelectBlock(true);
  const std::size_t afterCut = s.canvas.inversions.size();
  // The cut has cleared the shown flag, so this call finds nothing to invert.
  s.RemoveSelection();
  EXPECT_EQ(s.canvas.inversions.size(), afterCut);
  // Print text: the margin before every line, CR LF between them.
  s.put(0, "ABC");
  s.put(1, "DEF");
  s.drag(0, 0, 1, 1);
  // The printer's copy uses a margin of 9 and the file's a margin of 0; neither ends with CR LF.
  EXPECT_EQ(s.blockPrintText(9), "         AB\r\n         DE");
  EXPECT_EQ(s.blockPrintText(0), "AB\r\nDE");
}

}  // namespace
}  // namespace vor::yarrickview
