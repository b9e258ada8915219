/*
 * Checks the text functions and the twips conversion against small tables. Positions and lengths
 * count characters of UTF-8 text, not bytes, and positions start at 1, so most tables mix ASCII
 * with multi-byte letters and stray bytes. Asking for more than the text holds gives a shorter or
 * empty result, while a negative length or a start below 1 raises error 5.
 */
#include "platform/values/strings.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/values/tests/test_util.h"
#include "platform/values/twips.h"

using namespace vor::values;
using values_test::errorOf;
using values_test::show;

namespace {
// Six bytes for five characters, so a function that counts bytes gives itself away.
const std::string kArger = "\xC3\x84rger";                   // "Ärger", 5 characters
const std::string kNihongo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // three CJK characters
}  // namespace

TEST(Strings, CountAndCutByCharacter) {
  EXPECT_EQ(charCount(""), 0);
  EXPECT_EQ(charCount(kArger), 5);
  EXPECT_EQ(charCount(kNihongo), 3);
  EXPECT_EQ(charCount("a\xFF" "b"), 3);  // a stray byte is one character
  // The clock row cuts eight characters from position 10, which gives 2:05:09 and a trailing
  // blank; the trim removes that blank, and an hour of two digits would fill all eight. Literals
  // such as a\xFF and b are split because a hex escape would take the b as another digit.
  struct {
    std::string got, want;
  } const rows[] = {
      {leadingChars(kArger, 1), "\xC3\x84"},
      {leadingChars(kArger, 0), ""},
      {leadingChars(kArger, 99), kArger},
      {trailingChars(kArger, 2), "er"},
      {trailingChars(kNihongo, 1), "\xE8\xAA\x9E"},
      {trailingChars(kNihongo, 9), kNihongo},
      {substring(kArger, 2), "rger"},
      {substring(kArger, 1, 2), "\xC3\x84r"},
      {substring(kNihongo, 2, 1), "\xE6\x9C\xAC"},
      {substring(kArger, 6), ""},
      {substring(kArger, 99, 3), ""},
      {substring(kArger, 4, 99), "er"},
      // The display stations take the eight characters from position 10 of the date-and-time text.
      {trimBlanks(substring("3/7/2001 2:05:09 PM", 10, 8)), "2:05:09"},
      {leadingChars("a\xFF" "b", 2), "a\xFF"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << show(r.got);
  EXPECT_EQ(errorOf([] { leadingChars("x", -1); }), 5);
  EXPECT_EQ(errorOf([] { trailingChars("x", -1); }), 5);
  // Position 0 is an error, whereas a start past the end, as in the rows with 6 and 99, gives an
  // empty text.
  EXPECT_EQ(errorOf([] { substring("x", 0); }), 5);
  EXPECT_EQ(errorOf([] { substring("x", 1, -1); }), 5);
}

TEST(Strings, TrimBlanksTakesBlanksOnly) {
  EXPECT_EQ(trimBlanks("  a b  "), "a b");
  EXPECT_EQ(trimBlanks("  a"), "a");
  EXPECT_EQ(trimBlanks("a  "), "a");
  // Tabs stay, and so does the no-break space on the next line: the space character is the one
  // thing trimmed.
  EXPECT_EQ(trimBlanks("\ta\t"), "\ta\t");
  EXPECT_EQ(trimBlanks("\xC2\xA0" "a"), "\xC2\xA0" "a");
  EXPECT_EQ(trimBlanks("    "), "");
  EXPECT_EQ(trimBlanks(""), "");
}

TEST(Strings, CaseCoversWindows1252Letters) {
  struct {
    std::string lower, upper;
  } const rows[] = {
      {"abc xyz 123", "ABC XYZ 123"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA9", "\xC3\x84\xC3\x96\xC3\x9C\xC3\x89"},  // äöüé
      {"\xC3\xBF", "\xC5\xB8"},                                                  // ÿ Ÿ
      {"\xC5\xA1\xC5\x93\xC5\xBE", "\xC5\xA0\xC5\x92\xC5\xBD"},                  // š œ ž
      {"\xC4\x81\xC4\xBA", "\xC4\x80\xC4\xB9"},                                  // ā ĺ
      {"\xCE\xB1\xCF\x89", "\xCE\x91\xCE\xA9"},                                  // α ω
      {"\xD0\xB6\xD1\x91", "\xD0\x96\xD0\x81"},                                  // ж ё
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(show(r.lower));
    EXPECT_EQ(toUpperCase(r.lower), r.upper);
    // Rows must map both ways. One-way cases stand below the table, such as the final sigma, which
    // shares its capital with the ordinary sigma.
    EXPECT_EQ(toLowerCase(r.upper), r.lower);
  }
  EXPECT_EQ(toUpperCase("\xC3\x9F"), "\xC3\x9F");     // ß stays
  // In Windows-1252 this sign sits among the lower-case letters, where the usual shift of 20 hex
  // would turn it into the multiplication sign.
  EXPECT_EQ(toUpperCase("\xC3\xB7"), "\xC3\xB7");     // ÷ is no letter
  EXPECT_EQ(toUpperCase("a\xFF" "b"), "A\xFF" "B");  // stray bytes kept
  EXPECT_EQ(toUpperCase("\xCF\x82"), "\xCE\xA3");     // final sigma
}

// The result counts from the start of the text, not from the starting position: searching abcabc
// for c from 4 gives 6. An empty search text is found at the start position while that lies inside
// the text, so 2 gives 2, but 4 in a text of three gives 0.
TEST(Strings, FindPositionIsOneBased) {
  struct {
    std::int64_t start;
    std::string s1, s2;
    CompareMethod cmp;
    std::int64_t want;
  } const rows[] = {
      {1, "abcabc", "c", CompareMethod::Binary, 3},
      {4, "abcabc", "c", CompareMethod::Binary, 6},
      {7, "abcabc", "c", CompareMethod::Binary, 0},
      {1, "abc", "C", CompareMethod::Binary, 0},
      {1, "abc", "C", CompareMethod::Text, 3},
      {1, "WSAECONNRESET occurred", "wsaeconnreset", CompareMethod::Text, 1},
      {1, kArger, "r", CompareMethod::Binary, 2},
      {1, kNihongo, "\xE8\xAA\x9E", CompareMethod::Binary, 3},
      {1, "\xC3\xA4x", "\xC3\x84", CompareMethod::Text, 1},
      {1, "\xC3\xA9", "\xA9", CompareMethod::Binary, 0},  // no match inside a character
      {1, "", "a", CompareMethod::Binary, 0},
      {1, "", "", CompareMethod::Binary, 0},
      {2, "abc", "", CompareMethod::Binary, 2},
      {4, "abc", "", CompareMethod::Binary, 0},
      {1, "MEMORY.MEM", "MEM", CompareMethod::Binary, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(show(r.s1) + " " + show(r.s2) + " from " + std::to_string(r.start));
    EXPECT_EQ(findPosition(r.start, r.s1, r.s2, r.cmp), r.want);
  }
  EXPECT_EQ(findPosition("abc", "b"), 2);
  EXPECT_EQ(errorOf([] { findPosition(0, "abc", "b"); }), 5);
}

// Empty text splits into no items rather than one empty item, and an empty separator leaves the
// text whole. Replacement runs left to right without overlap, so aaa with aa replaced by b gives
// ba.
TEST(Strings, SplitAtAndReplaceAll) {
  EXPECT_EQ(splitAt("010.001.002.003", "."), (std::vector<std::string>{"010", "001", "002", "003"}));
  EXPECT_EQ(splitAt("a..b", "."), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(splitAt("", "."), std::vector<std::string>{});
  EXPECT_EQ(splitAt("a b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(splitAt("abc", ""), std::vector<std::string>{"abc"});
  EXPECT_EQ(splitAt("a::b", "::"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(replaceAll("{x}{y}", "{", "*"), "*x}*y}");
  EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
}

TEST(Twips, FifteenPerPixel) {
  struct {
    double twips;
    int pixels;
  } const rows[] = {
      {0, 0},     {7, 0},     {7.5, 1},   {8, 1},       {15, 1},      {22, 1},     {22.5, 2},
      {23, 2},    {-7, 0},    {-7.5, -1}, {-8, -1},     {4425, 295},  {1e30, std::numeric_limits<int>::max()},
      {-1e30, std::numeric_limits<int>::min()},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.twips);
    EXPECT_EQ(pixelsFromTwips(r.twips), r.pixels);
  }
  // Converting NaN to int is undefined in C++, so it needs its own answer ahead of the cast; the
  // rows with 1e30 cover the range limits likewise.
  EXPECT_EQ(pixelsFromTwips(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(twipsFromPixels(295), 4425.0);
  EXPECT_EQ(twipsFromPixels(-2), -30.0);
  // Whole pixels must survive the trip through twips and back, negative ones included.
  for (int px = -1000; px <= 1000; ++px) EXPECT_EQ(pixelsFromTwips(twipsFromPixels(px)), px);
}
