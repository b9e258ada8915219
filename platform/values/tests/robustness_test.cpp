// Bad input never crashes the value functions: it gives a value or a RuntimeError with its
// number, and nothing else escapes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/values/values.h"
#include "platform/values/tests/test_util.h"

using namespace vor::values;
using values_test::errorOf;
using values_test::show;

// Error 6 is overflow and 13 a type mismatch. The functions part ways on purpose: the shorter run
// of nines fits a double, so it is numeric, but overflows toLong; a lone sign is a mismatch for
// toLong, while leadingNumber returns normally. Too small an exponent is no error. The literal
// before 12 is split because \012 would be read as one octal escape.
TEST(BadInput, LeadingNumberIsNumberToLongGiveClearAnswers) {
  struct {
    std::string in;
    bool numeric;
    int toLongError;  // 0 when toLong succeeds
    int leadingNumberError;  // 0 when leadingNumber succeeds
  } const rows[] = {
      {"1e400", false, 6, 6},
      {"-1e400", false, 6, 6},
      {"99999999999999999999999999999999999999999999999999", true, 6, 0},
      {std::string(100000, '9'), false, 6, 6},
      {"0." + std::string(100000, '0') + "1", true, 0, 0},
      {"1e99999999999999999999", false, 6, 6},
      {"1e-99999999999999999999", true, 0, 0},
      {"-", false, 13, 0},
      {"+", false, 13, 0},
      {"--", false, 13, 0},
      {"&H", false, 13, 0},
      {"&O", false, 13, 0},
      {"&", false, 13, 0},
      {"&HFFFFFFFFFFFFFFFFF", false, 6, 6},
      {std::string("\0", 1), false, 13, 0},
      {std::string("\0\0\0", 3), false, 13, 0},
      {std::string("12\0", 3), false, 13, 0},
      {std::string("\0" "12", 3), false, 13, 0},
      {"\xFF\xFE", false, 13, 0},
      {"1\xC3", false, 13, 0},
      {"\xC3\xA9", false, 13, 0},
      {"()", false, 13, 0},
      {"$", false, 13, 0},
      {"e", false, 13, 0},
      {",", false, 13, 0},
      {"1e-", false, 13, 0},
  };
  for (const auto& r : rows) {
    // Two rows hold about 100,000 characters, so the trace shows the first 40.
    SCOPED_TRACE(show(r.in.size() > 40 ? r.in.substr(0, 40) + "..." : r.in));
    EXPECT_EQ(isNumber(Variant(r.in)), r.numeric);
    EXPECT_EQ(errorOf([&] { (void)toLong(Variant(r.in)); }), r.toLongError);
    EXPECT_EQ(errorOf([&] { (void)leadingNumber(r.in); }), r.leadingNumberError);
  }
}

namespace {

// Random text biased towards what the parsers look at: digits, signs,
// separators, radix prefixes, blanks, date words, NUL and high bytes.
std::string randomText(std::mt19937& rng) {
  // Whole UTF-8 sequences stand beside lone lead and trail bytes, so the joined text can be valid,
  // broken, or valid by chance, as when C3 is followed by A9.
  static const std::vector<std::string> kPieces = {
      "0", "1", "5", "9", "12", ".", ",", "+", "-", "e", "E", "d", "D", "&", "H", "h", "O", "F", "G", " ",
      "\t", "\n", "\r", "$", "(", ")", "%", "/", ":", "AM", "pm", "Apr", "March", "Monday", "'", "\"", "\\",
      "#", "@", ";", std::string("\0", 1), "\x80", "\xC3", "\xA9", "\xE2\x82\xAC", "\xFF", "\xF0\x9F\x98\x80",
      "yyyy", "MM", "dd", "hh", "mm", "ss", "tt", "AM/PM", "E+", "0.00", "#,##0",
  };
  std::uniform_int_distribution<int> len(0, 12);
  // Both bounds are inclusive, hence the minus one; without it the index could run past the last
  // piece.
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> coin(0, 9);
  std::string s;
  for (int n = len(rng); n > 0; --n) {
    if (coin(rng) == 0) s.push_back(static_cast<char>(byte(rng)));
    else s += kPieces[piece(rng)];
  }
  return s;
}

// Swallows a RuntimeError whatever its number. Another exception type passes through and fails the
// calling test.
template <class F>
void onlyRuntimeErrors(F&& f) {
  try {
    f();
  } catch (const RuntimeError&) {
  }
}

}  // namespace

TEST(BadInput, FuzzLoopOverRandomText) {
  // The texts, lengths and bytes all draw from this one generator, so an added or removed draw
  // changes the texts of later iterations.
  std::mt19937 rng(20010307);  // fixed seed: the same texts on every run
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> blen(0, 24);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    const std::string s = randomText(rng);
    SCOPED_TRACE(show(s));
    const Variant v(s);

    // isNumber is exactly "toDouble accepts it", and toLong agrees on mismatches.
    const int dblError = errorOf([&] { (void)toDouble(v); });
    EXPECT_EQ(isNumber(v), dblError == 0);
    const int lngError = errorOf([&] { (void)toLong(v); });
    EXPECT_TRUE(lngError == 0 || lngError == 6 || lngError == 13);
    if (dblError == 13) {
      EXPECT_EQ(lngError, 13);
    }
    // Text without a number is no error here, so 13 must not appear.
    const int leadingNumberError = errorOf([&] { (void)leadingNumber(s); });
    EXPECT_TRUE(leadingNumberError == 0 || leadingNumberError == 6);

    onlyRuntimeErrors([&] { (void)toInt(v); });
    onlyRuntimeErrors([&] { (void)toBool(v); });
    onlyRuntimeErrors([&] { (void)toDate(v); });
    onlyRuntimeErrors([&] { (void)signedNumberText(v); });
    // A date the parser accepts must lie within the range fromOleDate can take apart.
    if (const auto d = parseDateText(s)) {
      EXPECT_NO_THROW((void)fromOleDate(*d));
    }

    // The code page: always a byte per character, always valid UTF-8 back.
    const std::string ansi = toWindows1252(s);
    EXPECT_EQ(static_cast<std::int64_t>(ansi.size()), charCount(s));
    EXPECT_TRUE(isValidUtf8(fromWindows1252(ansi)));
    std::string bytes;
    for (int n = blen(rng); n > 0; --n) bytes.push_back(static_cast<char>(byte(rng)));
    const std::string utf8 = fromWindows1252(bytes);
    EXPECT_TRUE(isValidUtf8(utf8));
    // Starting from bytes, the round trip must be exact for all 256 values, so no two may share a
    // character. Starting from text it cannot be: a character outside the code page still becomes
    // one byte.
    EXPECT_EQ(toWindows1252(utf8), bytes);

    // Pictures of random text.
    onlyRuntimeErrors([&] { (void)formatPicture(Variant(1234.5678), s); });
    onlyRuntimeErrors([&] { (void)formatPicture(Variant::date(36957.586909722), s); });
    onlyRuntimeErrors([&] { (void)formatPicture(v, "0.00"); });
    (void)formatDateParts(DateTimeParts{2001, 3, 7, 14, 5, 9}, s);
    (void)formatTimeParts(DateTimeParts{2001, 3, 7, 14, 5, 9}, s);

    // String functions on random text.
    (void)toUpperCase(s);
    (void)trimBlanks(s);
    (void)substring(s, 2, 3);
    (void)findPosition(s, "1", CompareMethod::Text);
  }
}
