/*
 * Pins the Windows-1252, UTF-8 and UTF-16 conversions down to exact bytes. Expected texts that are
 * not ASCII are written as escapes, and inputs that contain a zero byte are built with an explicit
 * length, because a plain literal would end there. Each test stands alone and shares no state with
 * the others.
 */
#include "platform/values/codepage.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/values/tests/test_util.h"

using namespace vor::values;
using values_test::show;

TEST(Windows1252, HighRangeTable) {
  // Bytes 0x80-0x9F as the code page maps them; the five undefined bytes map to the
  // C1 control of the same number.
  const char32_t want[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
  };
  for (int b = 0x80; b <= 0x9F; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(windows1252ToUnicode(static_cast<unsigned char>(b)), want[b - 0x80]);
    const auto back = unicodeToWindows1252(want[b - 0x80]);
    // ASSERT leaves the test here, so the next line does not read an empty optional.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, b);
  }
  // Latin-1 and ASCII are identical.
  for (int b = 0; b < 0x100; ++b) {
    if (b >= 0x80 && b <= 0x9F) continue;
    EXPECT_EQ(windows1252ToUnicode(static_cast<unsigned char>(b)), static_cast<char32_t>(b));
  }
}

// The text holds all 256 byte values, zero included, so the five undefined bytes must also survive
// the trip through their C1 controls.
TEST(Windows1252, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 0x100; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = fromWindows1252(all);
  EXPECT_TRUE(isValidUtf8(utf8));
  EXPECT_EQ(toWindows1252(utf8), all);
}

// A character without a byte in the code page gives one "?" however long its UTF-8 form is. For
// ill-formed input, "\xE2\x82x" gives "?x" because the two bytes are a good start that x cuts off,
// while "\xC0\xAF" gives two because 0xC0 can start no sequence. The literal "a\xFF" "b" is split
// because a hex escape would take the b as a further digit.
TEST(Windows1252, FromUtf8) {
  struct {
    std::string in, want;
  } const rows[] = {
      {"plain ASCII", "plain ASCII"},
      {"\xE2\x82\xAC", "\x80"},                // euro sign
      {"caf\xC3\xA9", "caf\xE9"},              // e acute
      {"\xC5\x92uvre", "\x8Cuvre"},            // OE ligature
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"},
      {"\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", "\x81\x8D\x8F\x90\x9D"},
      {"\xC2\x80", "?"},                      // U+0080 has no byte of its own in 1252
      {"\xC4\x80", "?"},                      // A macron: no best-fit to "A"
      {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},     // two CJK characters
      {"\xF0\x9F\x98\x80", "?"},              // one emoji
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      // Ill-formed input: one "?" per maximal ill-formed subpart.
      {"\xC3", "?"},
      {"\xE2\x82", "?"},
      {"\xE2\x82x", "?x"},
      {"\xC0\xAF", "??"},                     // overlong
      {"\xED\xA0\x80", "???"},                // a surrogate
      {"\xF4\x90\x80\x80", "????"},           // above U+10FFFF
      {"\xF5", "?"},
      {"a\xFF" "b", "a?b"},
      {"\x80\x80", "??"},
      {"\xF0\x9F\x98", "?"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(show(r.in));
    EXPECT_EQ(toWindows1252(r.in), r.want);
  }
}

TEST(Windows1252, ToUtf8) {
  EXPECT_EQ(fromWindows1252("\x80 5"), "\xE2\x82\xAC 5");
  EXPECT_EQ(fromWindows1252("\x81"), "\xC2\x81");
  EXPECT_EQ(fromWindows1252("\xFF"), "\xC3\xBF");
  EXPECT_EQ(fromWindows1252("\x9F"), "\xC5\xB8");
  EXPECT_EQ(fromWindows1252(std::string("\0", 1)), std::string("\0", 1));
  EXPECT_EQ(fromWindows1252(""), "");
}

// An invalid row expects U+FFFD and the number of bytes to skip. "\xE2\x82" skips two, being a
// good but unfinished start; "\xE2\x28\xA1" skips one, since 0x28 cannot continue the sequence.
TEST(Utf8, DecodesAndValidates) {
  struct {
    std::string in;
    char32_t cp;
    int length;
    bool valid;
  } const rows[] = {
      {"A", 0x41, 1, true},
      {"\xC3\xA9", 0xE9, 2, true},
      {"\xE2\x82\xAC", 0x20AC, 3, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\xC1\xBF", 0xFFFD, 1, false},
      {"\xE0\x9F\x80", 0xFFFD, 1, false},
      {"\xED\xBF\xBF", 0xFFFD, 1, false},
      {"\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},
      {"\xE2\x28\xA1", 0xFFFD, 1, false},
      {"\xE2\x82", 0xFFFD, 2, false},
      {"\xBF", 0xFFFD, 1, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(show(r.in));
    const Utf8Char c = decodeUtf8(r.in, 0);
    EXPECT_EQ(c.cp, r.cp);
    EXPECT_EQ(c.length, r.length);
    EXPECT_EQ(c.valid, r.valid);
    // decodeUtf8 looks at one character and isValidUtf8 at the whole text. They agree here because
    // each valid row is exactly one character long.
    EXPECT_EQ(isValidUtf8(r.in), r.valid);
  }
  std::string out;
  // Surrogates and numbers above U+10FFFF have no UTF-8 form, so each is written as U+FFFD.
  appendUtf8(out, 0xD800);
  appendUtf8(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The pair D83D DE00 is 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. After an unpaired high surrogate
// the next unit is still read for itself, so the "A" stays.
TEST(Utf16, ByteArraysAsText) {
  EXPECT_EQ(fromUtf16le(std::string("A\0B\0", 4)), "AB");
  EXPECT_EQ(fromUtf16le(std::string("\x3D\xD8\x00\xDE", 4)), "\xF0\x9F\x98\x80");  // a surrogate pair
  EXPECT_EQ(fromUtf16le(std::string("\x3D\xD8" "A\0", 4)), "\xEF\xBF\xBD" "A");    // unpaired high surrogate
  EXPECT_EQ(fromUtf16le(std::string("A\0B", 3)), "A");                             // odd last byte dropped
}
