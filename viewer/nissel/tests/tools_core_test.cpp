// The viewer's tools without a window: the paged find with its options, the
// kept search strings, the bias entry and address steps, Locate's block,
// the two renumbering passes and the line printing layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "viewer/nissel/memory_bias.h"
#include "viewer/nissel/print_layout.h"
#include "viewer/nissel/text_search.h"

namespace vor::nissel::testing {
namespace {

// Lines "AAAAAAAAA  DATA n" with octal addresses from `first`, CR LF between.
std::string listing(int lines, std::uint32_t first = 0, bool lastEnd = true) {
  std::string s;
  for (int i = 0; i < lines; ++i) {
    s += fmt::format("{:09o}  WORDS {:04}", first + 8u * static_cast<std::uint32_t>(i), i);
    // With `lastEnd` false the text ends right after the last line's digits, which gives the
    // passes a final line without CR LF.
    if (i + 1 < lines || lastEnd) s += "\r\n";
  }
  return s;
}

TEST(NisselToolsCore, FindHonoursCaseAndWholeWord) {
  // The offsets the cases rely on: "Alpha" at 0, "alphabet" at 6, "ALPHA_x" at 15, "alpha" at 23,
  // the upper case accented word at 30 and the lower case one at 34.
  const TextModel text("Alpha alphabet ALPHA_x alpha; \xC9T\xC9 \xE9t\xE9");
  struct Case {
    const char* what;
    std::uint64_t from;
    int options;
    std::int64_t expected;
  } cases[] = {
      {"alpha", 0, 0, 0},
      {"alpha", 0, kFindMatchCase, 6},
      {"alpha", 1, 0, 6},
      {"alpha", 1, kFindWholeWord, 23},  // "alphabet" and "ALPHA_x" are longer words
      {"ALPHA", 1, kFindWholeWord | kFindMatchCase, -1},
      {"ALPHA", 0, kFindMatchCase, 15},
      {"\xE9t\xE9", 0, 0, 30},           // Windows-1252 letters fold too
      {"\xE9t\xE9", 0, kFindMatchCase, 34},
      {"missing", 0, 0, -1},
      {"", 0, 0, -1},
  };
  // The underscore counts as part of a word and the semicolon does not. That is why the whole-word
  // search from 1 passes over 6 and 15 and stops at 23.
  for (const Case& c : cases)
    EXPECT_EQ(findText(text, c.what, c.from, c.options), c.expected) << c.what << " from " << c.from << " options " << c.options;
  // A limit keeps the match inside it.
  EXPECT_EQ(findText(text, "alpha", 1, 0, 11), 6);
  // The limit is the offset just past the last usable character. The match at 6 is five long and
  // ends at 11, so 11 admits it and 10 cuts off its last letter.
  EXPECT_EQ(findText(text, "alpha", 1, 0, 10), -1);
}

TEST(NisselToolsCore, FindSeesMatchesAcrossItsReadingSteps) {
  // Matches straddling each 1 MiB step, and a whole-word test whose
  // neighbour lies in the next step.
  std::string s(3 << 20, '.');
  const std::size_t step = 1 << 20;
  // Three letters lie on each side of the first boundary, so a search that looked at each step by
  // itself would miss this one.
  s.replace(step - 3, 6, "NEEDLE");
  s.replace(2 * step - 6, 6, "NEEDLE");
  // The second needle ends exactly on the boundary, and this letter is the first byte of the next
  // step. It turns the needle into part of a longer word, which shows only when the following step
  // is looked at.
  s[2 * step] = 'x';
  // The third needle ends with the text itself, so the end of the text has to count as the end of
  // a word.
  s.replace(3 * step - 6, 6, "NEEDLE");
  const TextModel text(s);
  EXPECT_EQ(findText(text, "needle", 0, 0), static_cast<std::int64_t>(step - 3));
  // Starting at `step` leaves out the first needle, which begins three bytes earlier.
  EXPECT_EQ(findText(text, "needle", step, 0), static_cast<std::int64_t>(2 * step - 6));
  EXPECT_EQ(findText(text, "needle", step, kFindWholeWord), static_cast<std::int64_t>(3 * step - 6));
}

TEST(NisselToolsCore, KeptSearchStringsAsStored) {
  EXPECT_EQ(findListToLoad(splitFindList("a:b"), 5), (std::vector<std::string>{"a", "b"}));
  // "DATA" alone stands for an empty list; `joinFindList` writes it when there is nothing to keep,
  // as checked below.
  EXPECT_TRUE(findListToLoad(splitFindList("DATA"), 5).empty());
  EXPECT_TRUE(findListToLoad(splitFindList(""), 5).empty());
  EXPECT_EQ(findListToLoad(splitFindList("1:2:3:4:5:6"), 5).size(), 5u);
  EXPECT_EQ(findListToLoad(splitFindList("1:2:3:4:5:6"), 10).size(), 6u);
  // However large the stored size, no more than 20 are taken.
  std::string many = "x";
  // This makes 31 entries, well past the cap and still far below the size of 1000 asked for.
  for (int i = 0; i < 30; ++i) many += ":x";
  EXPECT_EQ(findListToLoad(splitFindList(many), 1000).size(), 20u);
  EXPECT_EQ(joinFindList({}), "DATA");
  EXPECT_EQ(joinFindList({"a", "", "b"}), "a:b");
}

TEST(NisselToolsCore, BiasEntriesAndAddressSteps) {
  // The refusals differ by cause. "12" is good octal without the final zero, while "80" has the
  // zero but a digit that is not octal. Ten digits are too long, yet eleven sevens, 2^33 - 1 and
  // so past 32 bits, are reported as no octal number.
  struct Case {
    const char* entry;
    const char* value;  // accepted, or the refusal's text
    const char* title;
  } cases[] = {
      {"100", "000000100", ""},
      {"", "000000000", ""},
      {"7770", "000007770", ""},
      {"12", "Value entered for bias does not end with a zero.", "Error on entry"},
      {"80", "Value entered is not a valid octal number.", "Error on Start Address"},
      {"1234567010", "Value entered for bias is larger than 9 digits.", "Error on entry"},
      {"77777777777", "Value entered is not a valid octal number.", "Error on Start Address"},
      {"-10", "Value entered is not a valid octal number.", "Error on Start Address"},
  };
  for (const Case& c : cases) {
    const BiasEntry e = checkBiasEntry(c.entry);
    EXPECT_EQ(e.ok ? e.value : e.message, c.value) << c.entry;
    // An accepted entry has to leave the title empty as well.
    EXPECT_EQ(e.title, c.title) << c.entry;
  }
  EXPECT_EQ(NextOctalAddress("000000100"), "000000110");
  // The step is octal 10, so 7770 carries into a fifth digit and gives 10000.
  EXPECT_EQ(NextOctalAddress("000007770"), "000010000");
  // Nine digits are a minimum width, not a limit: the carry out of the ninth digit makes a tenth.
  EXPECT_EQ(NextOctalAddress("777777770"), "1000000000");  // no wrap
  EXPECT_THROW(NextOctalAddress("0000000x0"), std::invalid_argument);
}

TEST(NisselToolsCore, LocateSelectsFromTheStartLineThroughTheLastWord) {
  const std::string s = listing(80);
  const TextModel text(s);
  const LocateResult two = locateBlock(text, "000001000", "10");
  ASSERT_TRUE(two.ok) << two.message;
  EXPECT_EQ(text.text(two.start, two.length), text.lineText(64) + "\r\n" + text.lineText(65) + "\r\n");
  // Blanks around the start are ignored, and an empty count selects the start line alone.
  const LocateResult one = locateBlock(text, " 000001000 ", "");
  ASSERT_TRUE(one.ok);
  EXPECT_EQ(one.length, text.lineText(64).size() + 2);
  // The start has to be written with its leading zeros, as the listing shows it.
  EXPECT_EQ(locateBlock(text, "1000", "10").message, "Start Addr not a valid starting octal reference.");
  // The 80 lines end at address 000001170. The first start has a digit no octal address has, the
  // second block runs past the end, and the third start lies beyond it; all three get the same
  // message.
  for (auto [start, count] : {std::pair{"000009000", "10"}, {"000001000", "7777"}, {"777777770", "0"}})
    EXPECT_EQ(locateBlock(text, start, count).message, "Initial selection not a valid staring address") << start;
}

TEST(NisselToolsCore, AllPassRenumbersEveryLineAndKeepsTheRestWhenStopped) {
  const TextModel text(listing(5, 0, false));
  AllLinesPass all(text, "000000100");
  // `step` returns false once no line is left, so the loop ends by itself, here after a last line
  // that has no CR LF.
  while (all.step()) {
  }
  EXPECT_EQ(all.linesDone(), 5u);
  const TextModel done(all.result());
  for (std::uint64_t i = 0; i < 5; ++i)
    EXPECT_EQ(done.lineText(i), fmt::format("{:09o}  WORDS {:04}", 0100 + 8 * i, i));

  AllLinesPass stopped(text, "000007770");
  ASSERT_TRUE(stopped.step());
  ASSERT_TRUE(stopped.step());
  const TextModel part(stopped.result());
  EXPECT_EQ(part.lineText(0).substr(0, 9), "000007770");
  EXPECT_EQ(part.lineText(1).substr(0, 9), "000010000");
  EXPECT_EQ(part.lineText(2).substr(0, 9), "000000020");
  EXPECT_EQ(part.length(), text.length());
}

TEST(NisselToolsCore, SelectionPassLeavesNoMarker) {
  const std::string three = listing(3);
  ScratchPass pass(three, "000000200");
  ASSERT_TRUE(pass.valid());
  while (pass.step()) {
  }
  EXPECT_EQ(pass.result(), listing(3, 0200));
  // Ending inside a line: the marker is overwritten by the last address.
  ScratchPass partial(three.substr(0, three.size() - 12), "000000200");
  // The cut of 12 characters leaves the third line as its address and two blanks, with no line end
  // after it.
  while (partial.step()) {
  }
  EXPECT_EQ(partial.result().find("::"), std::string::npos);
  // Text that does not begin with an address in its first column is refused, and the result is
  // then the input unchanged.
  for (const char* bad : {"", "  0000010  DATA", "   WORD 1\r\n"}) {
    ScratchPass invalid(bad, "000000200");
    EXPECT_FALSE(invalid.valid()) << bad;
    EXPECT_EQ(invalid.result(), bad);
  }
}

TEST(NisselToolsCore, LinePrintingPlacesLinesAndStartsPagesAtFormFeeds) {
  std::string s;
  // With the form feed line, "AFTER" and the unterminated "LAST" this makes 73 lines, of which 72
  // are printed.
  for (int i = 1; i <= 70; ++i) s += fmt::format("L{}\r\n", i);
  s += "\f\r\nAFTER\r\nLAST";
  const TextModel text(s);
  struct Placed {
    int page;
    std::int32_t x, y;
    std::string line;
  };
  std::vector<Placed> placed;
  int page = 1;
  LinePrintSink sink;
  // The sink notes the page current at the moment of the call, so a page change has to be reported
  // before the first line placed on it.
  sink.text = [&](std::int32_t x, std::int32_t y, const std::string& line) { placed.push_back({page, x, y, line}); };
  sink.newPage = [&] { ++page; };
  int progress = 0;
  sink.progress = [&](std::uint64_t, std::uint64_t) { return ++progress > 0; };
  ASSERT_TRUE(printLines(text, printLayoutFor(true), sink));
  ASSERT_EQ(placed.size(), 72u);
  EXPECT_EQ(progress, 73);  // the form feed line is walked, not printed
  EXPECT_EQ(placed[0].x, 610);
  EXPECT_EQ(placed[0].y, 595);
  // Upright paper takes 62 lines, 230 units apart, so index 61 is the last on page 1 and index 62
  // starts again at the top.
  EXPECT_EQ(placed[61].y, 595 + 61 * 230);
  EXPECT_EQ(placed[61].page, 1);
  EXPECT_EQ(placed[62].page, 2);
  EXPECT_EQ(placed[62].y, 595);
  // Page 2 holds only L63 to L70; the form feed then starts page 3 although there was room left.
  EXPECT_EQ(placed[70].line, "AFTER");
  EXPECT_EQ(placed[70].page, 3);
  EXPECT_EQ(placed[70].y, 595);
  EXPECT_EQ(placed[71].line, "LAST");

  // The sink's functions hold references to `placed` and `page`, so both must be reset before the
  // same sink serves the second run.
  placed.clear();
  page = 1;
  ASSERT_TRUE(printLines(text, printLayoutFor(false), sink));
  EXPECT_EQ(placed[0].x, 810);
  EXPECT_EQ(placed[0].y, 695);
  EXPECT_EQ(placed[55].page, 1);
  EXPECT_EQ(placed[56].page, 2);
  // Sideways the lines are 180 apart and 56 fit, which makes index 55 the last on page 1.
  EXPECT_EQ(placed[55].y, 695 + 55 * 180);
}

}  // namespace
}  // namespace vor::nissel::testing
