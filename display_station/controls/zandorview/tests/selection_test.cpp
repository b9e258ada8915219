// The Lyr2 screen's selection, its inverted rectangle, and the copy buffer
// file that copy, cut and paste hand blocks through: its bytes, its
// replacement, and the files a paste refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "display_station/controls/zandorview/tests/screen_support.h"
#include "platform/values/errors.h"

namespace vor::zandorview {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::RecordingScreen;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Cells = std::array<Ly2Cell, kCells>;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The middle of a cell in pixels, full view.
float px(int col) { return static_cast<float>(col * kFullCell + kMargin + kFullCell / 2); }

class Ly2KeysSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* scratch = std::getenv("VOR_TEST_SCRATCH");
    folder = fs::path(scratch ? scratch : fs::temp_directory_path().string()) / "bin";
    fs::remove_all(folder);
    fs::create_directories(folder);
    s.setCopyBufferFolder(folder.string());
    s.setEngineerKB(true);
    std::int16_t kind = 2;
    s.LoadKeyboardMaps(kind);
    // Lines 2-5, columns 2-11: letters shifted per line, in two colours.
    for (int line = 2; line <= 5; ++line) {
      std::string text;
      for (int col = 2; col < 12; ++col) text.push_back(static_cast<char>('A' + (col - 2 + line * 3) % 26));
      put(s, static_cast<std::uint8_t>(line % 2 ? 0x03 : 0x0E), text, 2, line);
    }
  }

  void drag(int fromCol, int fromLine, int toCol, int toLine) {
    s.ControlMouseDown(1, 0, px(fromCol), px(fromLine));
    s.ControlMouseMove(1, 0, px(toCol), px(toLine));
    s.ControlMouseUp(1, 0, px(toCol), px(toLine));
  }

  void cursorTo(int col, int line) {
    std::int32_t x = col, y = line;
    s.SetCaret(x, y);
  }

  void copy(bool cut = false) { s.SaveSelectBlock(cut); }

  fs::path buffer() const { return folder / "CpyCb.bin"; }

  RecordingScreen s;
  fs::path folder;
};

// Pixels of the image that differ from `before`, as a rectangle
// (left, top, right, bottom), or all zero when none do.
std::array<int, 4> changedRect(const Ly2Image& now, const std::vector<std::uint32_t>& before) {
  std::array<int, 4> r{Ly2Image::kWidth, Ly2Image::kHeight, 0, 0};
  bool any = false;
  for (int y = 0; y < Ly2Image::kHeight; ++y)
    for (int x = 0; x < Ly2Image::kWidth; ++x) {
      const std::uint32_t was = before[static_cast<std::size_t>(y * Ly2Image::kWidth + x)];
      if (now.pixel(x, y) == was) continue;
      EXPECT_EQ(now.pixel(x, y), was ^ 0x00FFFFFFu) << x << "," << y;  // inverted, not redrawn
      any = true;
      r = {std::min(r[0], x), std::min(r[1], y), std::max(r[2], x + 1), std::max(r[3], y + 1)};
    }
  return any ? r : std::array<int, 4>{};
}

std::vector<std::uint32_t> pixels(const Ly2Image& img) {
  return {img.pixels(), img.pixels() + Ly2Image::kWidth * Ly2Image::kHeight};
}

TEST_F(Ly2KeysSelection, DragsEitherWayAndShiftArrowsSelectTheSameInvertedBlock) {
  const auto before = pixels(s.image());
  const std::array<int, 4> blockPixels = {3 * 14 + 2, 2 * 14 + 2, 11 * 14 + 2, 6 * 14 + 2};

  drag(10, 5, 3, 2);
  EXPECT_TRUE(s.SelectionShown());
  EXPECT_EQ(s.selectedBlock(), (std::array<std::int32_t, 4>{3, 2, 10, 5}));
  EXPECT_EQ(changedRect(s.image(), before), blockPixels);
  // No MouseMove while selecting.
  EXPECT_THAT(s.events, ElementsAre("MouseDown 1 149 79", "MouseUp 1"));

  s.ClearSelectRect();
  EXPECT_FALSE(s.SelectionShown());
  EXPECT_EQ(pixels(s.image()), before);

  drag(3, 2, 10, 5);
  EXPECT_EQ(s.selectedBlock(), (std::array<std::int32_t, 4>{3, 2, 10, 5}));
  EXPECT_EQ(changedRect(s.image(), before), blockPixels);

  // The keyboard: from (3, 2), seven to the right and three down. The
  // mouse-down clears the shown selection first.
  s.ControlMouseDown(1, 0, px(3), px(2));
  s.ControlMouseUp(1, 0, px(3), px(2));
  EXPECT_FALSE(s.SelectionShown());  // a click in one cell shows nothing
  EXPECT_EQ(pixels(s.image()), before);
  for (int i = 0; i < 7; ++i) s.ControlKeyDown(39, 1);
  for (int i = 0; i < 3; ++i) s.ControlKeyDown(40, 1);
  EXPECT_TRUE(s.KeySelecting());
  EXPECT_EQ(s.selectedBlock(), (std::array<std::int32_t, 4>{3, 2, 10, 5}));
  EXPECT_EQ(changedRect(s.image(), before), blockPixels);
  EXPECT_EQ(s.CursorCol(), 10);
  EXPECT_EQ(s.CursorLine(), 5);

  // Any other key clears it, Ctrl alone does not.
  s.ControlKeyDown('C', 2);
  EXPECT_TRUE(s.SelectionShown());
  s.ControlKeyDown(36, 0);
  EXPECT_FALSE(s.SelectionShown());
  EXPECT_EQ(pixels(s.image()), before);
  EXPECT_THAT(s.errors, ElementsAre());
}

TEST_F(Ly2KeysSelection, TheOrdinaryKeyboardNeverSelects) {
  s.setEngineerKB(false);
  drag(10, 5, 3, 2);
  s.ControlKeyDown(39, 1);
  s.SelectAll();
  EXPECT_FALSE(s.SelectionShown());
  EXPECT_THAT(s.events, ElementsAre("MouseDown 1 149 79", "MouseMove 1", "MouseUp 1"));
  EXPECT_EQ(s.CursorCol(), 10);  // the mouse-down set the cursor, nothing else moved it
  EXPECT_EQ(s.CursorLine(), 5);
}

TEST_F(Ly2KeysSelection, SelectAllTakesTheWholeScreenAndAViewChangeForgetsIt) {
  s.SelectAll();
  EXPECT_TRUE(s.SelectionShown());
  EXPECT_EQ(s.selectedBlock(), (std::array<std::int32_t, 4>{0, 0, 79, 47}));
  EXPECT_EQ(s.CursorCol(), 79);
  EXPECT_EQ(s.CursorLine(), 47);
  s.QuarterScreen();
  EXPECT_FALSE(s.SelectionShown());
  const auto quarter = pixels(s.image());
  s.ClearSelectRect();  // nothing left to restore
  EXPECT_EQ(pixels(s.image()), quarter);
  bool cut = false;
  s.SaveSelectBlock(cut);
  EXPECT_FALSE(fs::exists(buffer()));
  // Ctrl+Home wipes the surface, and the shown selection with it.
  s.SelectAll();
  s.ControlKeyDown(36, 2);
  EXPECT_FALSE(s.SelectionShown());
  const auto wiped = pixels(s.image());
  s.ClearSelectRect();
  EXPECT_EQ(pixels(s.image()), wiped);
}

TEST_F(Ly2KeysSelection, MousePositionsAreHeldToTheScreen) {
  s.ControlMouseDown(1, 0, -50.0f, 99999.0f);
  EXPECT_EQ(s.CursorCol(), 0);
  EXPECT_EQ(s.CursorLine(), 47);
  EXPECT_EQ(s.events.back(), "MouseDown 1 0 658");
  s.ControlMouseMove(1, 0, 1e9f, -1e9f);
  EXPECT_EQ(s.selectedBlock(), (std::array<std::int32_t, 4>{0, 0, 79, 47}));
  std::int16_t ch = 'W';
  float x = px(20), y = px(9);
  s.UserPut(ch, x, y);
  EXPECT_EQ(s.cell(20, 9).Char, 'W');
  EXPECT_EQ(s.CursorCol(), 21);
}

TEST_F(Ly2KeysSelection, ACopyPastedNearTheCornerIsCutToTheScreen) {
  drag(2, 2, 11, 5);
  copy();
  EXPECT_TRUE(s.SelectionShown());  // a copy leaves it shown
  ASSERT_EQ(fs::file_size(buffer()), 57616u);
  s.ClearSelectRect();
  const Cells source = s.ScreenCells();
  const auto image = pixels(s.image());
  drag(20, 20, 25, 25);  // shown again: the paste clears it first
  cursorTo(75, 46);
  s.PasteBlock();
  EXPECT_FALSE(s.SelectionShown());
  EXPECT_EQ(s.CursorCol(), 75);
  EXPECT_EQ(s.CursorLine(), 46);
  int pasted = 0;
  for (int line = 0; line < kLines; ++line)
    for (int col = 0; col < kColumns; ++col) {
      const bool target = col >= 75 && line >= 46;
      const Ly2Cell& expected = target ? source[cellIndex(col - 73, line - 44)] : source[cellIndex(col, line)];
      EXPECT_EQ(s.cell(col, line), expected) << col << "," << line;
      pasted += target;
    }
  EXPECT_EQ(pasted, 10);
  EXPECT_NE(pixels(s.image()), image);
  EXPECT_THAT(s.errors, ElementsAre());
}

TEST_F(Ly2KeysSelection, PasteLeavesProtectedTargetsAndUnprotectsWhatItPastes) {
  put(s, 0x45, "PR", 4, 3);  // protected source cells
  put(s, 0x41, "#", 41, 21);  // a protected target
  drag(2, 2, 6, 4);
  copy();
  const Cells before = s.ScreenCells();
  cursorTo(40, 20);
  s.PasteBlock();
  for (int line = 0; line <= 2; ++line)
    for (int col = 0; col <= 4; ++col) {
      SCOPED_TRACE(::testing::Message() << col << "," << line);
      const Ly2Cell& now = s.cell(40 + col, 20 + line);
      if (col == 1 && line == 1) {
        EXPECT_EQ(now, before[cellIndex(41, 21)]);
        continue;
      }
      Ly2Cell expected = before[cellIndex(2 + col, 2 + line)];
      expected.Protect = false;
      EXPECT_EQ(now, expected);
    }
}

TEST_F(Ly2KeysSelection, CutBlanksTheUnprotectedCellsWithTheKeyboardTemplate) {
  put(s, 0x45, "P", 5, 3);
  s.setKBColor(5);
  drag(2, 2, 11, 5);
  const Cells before = s.ScreenCells();
  s.ControlKeyDown('X', 2);  // Ctrl+X
  EXPECT_FALSE(s.SelectionShown());
  Ly2Cell blank;
  blank.Color = 5;
  for (int line = 2; line <= 5; ++line)
    for (int col = 2; col <= 11; ++col)
      EXPECT_EQ(s.cell(col, line), col == 5 && line == 3 ? before[cellIndex(5, 3)] : blank) << col << "," << line;
  // What was cut comes back with a paste.
  cursorTo(2, 2);
  s.ControlKeyDown(45, 1);  // Shift+Insert
  for (int line = 2; line <= 5; ++line)
    for (int col = 2; col <= 11; ++col) {
      if (!(col == 5 && line == 3)) {
        EXPECT_EQ(s.cell(col, line), before[cellIndex(col, line)]) << col << "," << line;
      }
    }
  EXPECT_THAT(s.errors, ElementsAre());
}

TEST_F(Ly2KeysSelection, SavingWithNothingShownLeavesTheEarlierFileAsItWas) {
  drag(2, 2, 4, 4);
  copy();
  const std::string earlier = readAll(buffer());
  s.ClearSelectRect();
  const Cells screen = s.ScreenCells();
  copy(true);
  copy(false);
  EXPECT_EQ(readAll(buffer()), earlier);
  EXPECT_TRUE(s.ScreenCells() == screen);
}

// The file's layout built by hand: the header, then 15 bytes per cell at
// 16 + (column * 48 + line) * 15; cells never copied are all zero.
TEST_F(Ly2KeysSelection, TheCopyBufferFileHoldsTheBlockByteForByte) {
  put(s, 0x80 | 0x40 | 0x10 | 0x04, "\xC2\xA3", 5, 3);  // blinking protected low-intensity blue "£"
  put(s, 0x20 | 0x08 | 0x06, "Z", 6, 4);                  // large reverse cyan
  drag(5, 3, 7, 4);
  copy();
  auto bytesOf = [](std::vector<std::pair<std::pair<int, int>, Ly2Cell>> cells, std::array<std::int32_t, 4> block) {
    std::string b(57616, '\0');
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) b[static_cast<std::size_t>(4 * i + k)] = static_cast<char>((block[i] >> (8 * k)) & 0xFF);
    for (const auto& [at, c] : cells) {
      const std::size_t o = 16 + static_cast<std::size_t>(at.first * 48 + at.second) * 15;
      b[o] = static_cast<char>(c.Char);
      const int fields[] = {c.Font, c.Color, c.Protect ? -1 : 0, c.Blink ? -1 : 0, c.LowIntensity ? -1 : 0,
                            c.Reverse ? -1 : 0, c.LargeChars ? -1 : 0};
      for (int f = 0; f < 7; ++f) {
        b[o + 1 + 2 * f] = static_cast<char>(fields[f] & 0xFF);
        b[o + 2 + 2 * f] = static_cast<char>((fields[f] >> 8) & 0xFF);
      }
    }
    return b;
  };
  const Ly2Cell pound{0xA3, 1, 12, true, true, true, false, false};
  const Ly2Cell zed{'Z', 4, 6, false, false, false, true, true};
  std::vector<std::pair<std::pair<int, int>, Ly2Cell>> cells = {
      {{5, 3}, pound}, {{6, 3}, s.cell(6, 3)}, {{7, 3}, s.cell(7, 3)},
      {{5, 4}, s.cell(5, 4)}, {{6, 4}, zed}, {{7, 4}, s.cell(7, 4)}};
  const std::string file = readAll(buffer());
  EXPECT_TRUE(file == bytesOf(cells, {5, 3, 7, 4}));
  // The header as a hex dump shows it.
  char dump[64];
  std::snprintf(dump, sizeof dump, "%02x%02x %02x%02x %02x%02x %02x%02x", file[0], file[4], file[8], file[12], file[1],
                file[5], file[9], file[13]);
  EXPECT_STREQ(dump, "0503 0704 0000 0000");
  EXPECT_EQ(file.substr(16 + (5 * 48 + 3) * 15, 15),
            std::string("\xA3\x01\x00\x0C\x00\xFF\xFF\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 15));

  // A second copy changes only its own block's cells; the first block's
  // stay in the buffer.
  s.ClearSelectRect();
  drag(2, 2, 2, 2);
  EXPECT_FALSE(s.SelectionShown());
  drag(2, 2, 3, 2);
  copy();
  cells.push_back({{2, 2}, s.cell(2, 2)});
  cells.push_back({{3, 2}, s.cell(3, 2)});
  EXPECT_TRUE(readAll(buffer()) == bytesOf(cells, {2, 2, 3, 2}));
}

TEST_F(Ly2KeysSelection, AFileThatCannotBeUsedPastesNothingAndSaysWhy) {
  drag(2, 2, 6, 4);
  copy();
  s.ClearSelectRect();
  const std::string good = readAll(buffer());
  auto with = [&](std::size_t at, std::string bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  const std::size_t firstCell = 16 + (2 * 48 + 2) * 15;
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"missing", [&] { fs::remove(buffer()); }, "does not exist"},
      {"short", [&] { writeAll(buffer(), good.substr(0, 57615)); }, "57615 bytes long"},
      {"long", [&] { writeAll(buffer(), good + "x"); }, "57617 bytes long"},
      {"empty", [&] { writeAll(buffer(), ""); }, "0 bytes long"},
      {"first column after the last", [&] { writeAll(buffer(), with(0, std::string("\x07\0\0\0", 4))); }, "block"},
      {"last line 48", [&] { writeAll(buffer(), with(12, std::string("\x30\0\0\0", 4))); }, "block"},
      {"last column 80", [&] { writeAll(buffer(), with(8, std::string("\x50\0\0\0", 4))); }, "block"},
      {"negative first line", [&] { writeAll(buffer(), with(4, "\xFF\xFF\xFF\xFF")); }, "block"},
      {"font 0", [&] { writeAll(buffer(), with(firstCell + 1, std::string("\0\0", 2))); }, "font 0"},
      {"font 5", [&] { writeAll(buffer(), with(firstCell + 1, std::string("\x05\0", 2))); }, "font 5"},
      {"colour 16", [&] { writeAll(buffer(), with(firstCell + 3, std::string("\x10\0", 2))); }, "colour 16"},
      {"a folder", [&] {
         fs::remove(buffer());
         fs::create_directory(buffer());
       }, "not a regular file"},
  };
  // Somewhere to paste that shows any change.
  cursorTo(30, 30);
  const Cells screen = s.ScreenCells();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(buffer());
    c.make();
    s.errors.clear();
    s.PasteBlock();
    EXPECT_TRUE(s.ScreenCells() == screen);
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_THAT(s.errors[0], HasSubstr("Display.PasteBlock "));
    EXPECT_THAT(s.errors[0], HasSubstr(c.why));
  }
  // A paste never makes the file.
  fs::remove_all(buffer());
  s.PasteBlock();
  EXPECT_FALSE(fs::exists(buffer()));
  // A bad attribute outside the block does not matter.
  writeAll(buffer(), with(16 + (60 * 48 + 40) * 15 + 1, std::string("\x09\0", 2)));
  s.errors.clear();
  s.PasteBlock();
  EXPECT_THAT(s.errors, ElementsAre());
  EXPECT_EQ(s.cell(30, 30), screen[cellIndex(2, 2)]);
}

// Random damage to a good file: every paste either pastes or says why, and
// never writes outside the screen or makes the control fail.
TEST_F(Ly2KeysSelection, DamagedFilesNeverBreakThePaste) {
  drag(2, 2, 11, 5);
  copy();
  s.ClearSelectRect();
  const std::string good = readAll(buffer());
  std::mt19937 rng(4517);
  for (int round = 0; round < 300; ++round) {
    std::string b = good;
    const int hits = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < hits; ++i) {
      // Mostly the header and the block's cells, where the checks are.
      const std::size_t at = rng() % 3 == 0 ? rng() % 16 : 16 + (2 * 48 + 2) * 15 + rng() % (12 * 48 * 15);
      b[at] = static_cast<char>(rng());
    }
    if (rng() % 10 == 0) b.resize(rng() % b.size());
    writeAll(buffer(), b);
    std::int32_t x = static_cast<std::int32_t>(rng() % 80), y = static_cast<std::int32_t>(rng() % 48);
    s.SetCaret(x, y);
    s.errors.clear();
    s.PasteBlock();
    for (const auto& e : s.errors) ASSERT_THAT(e, HasSubstr("Display.PasteBlock ")) << "round " << round;
    for (const Ly2Cell& c : s.ScreenCells()) {
      ASSERT_GE(c.Font, 1);
      ASSERT_LE(c.Font, 4);
      ASSERT_GE(c.Color, 0);
      ASSERT_LE(c.Color, 15);
    }
  }
}

TEST_F(Ly2KeysSelection, ACopyReplacesTheFileWholeKeepingItsModeNotThroughALink) {
  drag(2, 2, 4, 4);
  copy();
  ASSERT_EQ(::chmod(buffer().c_str(), 0640), 0);
  struct stat first {};
  ASSERT_EQ(::stat(buffer().c_str(), &first), 0);
  copy();
  struct stat second {};
  ASSERT_EQ(::stat(buffer().c_str(), &second), 0);
  EXPECT_EQ(second.st_mode & 07777, 0640u);
  EXPECT_NE(second.st_ino, first.st_ino);  // a new file, renamed over the old one

  // A link in its place is replaced, and what it pointed at is untouched.
  writeAll(folder / "elsewhere.bin", "keep");
  fs::remove(buffer());
  fs::create_symlink(folder / "elsewhere.bin", buffer());
  copy();
  EXPECT_FALSE(fs::is_symlink(buffer()));
  EXPECT_EQ(fs::file_size(buffer()), 57616u);
  EXPECT_EQ(readAll(folder / "elsewhere.bin"), "keep");

  // Nothing but the buffer and the link's old target is left in the folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("CpyCb.bin", "elsewhere.bin"));
}

TEST_F(Ly2KeysSelection, ACutThatCannotBeWrittenFailsAndBlanksNothing) {
  s.setCopyBufferFolder((folder / "missing").string());
  drag(2, 2, 11, 5);
  const Cells before = s.ScreenCells();
  bool cut = true;
  try {
    s.SaveSelectBlock(cut);
    ADD_FAILURE() << "no error";
  } catch (const values::RuntimeError& e) {
    EXPECT_EQ(e.number(), values::err::PathNotFound);
    EXPECT_THAT(e.description(), HasSubstr("CpyCb.bin"));
  }
  EXPECT_TRUE(s.ScreenCells() == before);
  EXPECT_TRUE(s.SelectionShown());
  // Through Ctrl+X the failure is logged.
  s.ControlKeyDown('X', 2);
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_THAT(s.errors[0], HasSubstr("Display.Keydown "));
  EXPECT_TRUE(s.ScreenCells() == before);
}

}  // namespace
}  // namespace vor::zandorview
