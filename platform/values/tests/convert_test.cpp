/*
 * Checks the conversions between Variant values, numbers, texts and dates, mostly through tables
 * of an input and either the wanted value or the wanted error number. runTable walks the tables
 * whose input is a Variant and whose result may be an error; leadingNumber and isNumber have loops
 * of their own. Three numbers come up throughout: 13 for input that cannot be read as the type, 6
 * for a value out of range and 94 for Null. The same text can give different results in different
 * functions, above all for hexadecimal, so a change to shared parsing has to be checked against
 * several tables.
 */
#include "platform/values/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "platform/values/errors.h"
#include "platform/values/tests/test_util.h"

using namespace vor::values;
using values_test::Err;
using values_test::errorOf;
using values_test::show;

namespace {

// Builds the trace label of a row. Null has to be caught before the toText call, which raises
// error 94 for it: the label is made outside errorOf, so the exception would leave the test body.
// Text is shown through show to set it apart from a number that prints alike.
std::string describe(const Variant& v) {
  if (const std::string* s = v.getIf<std::string>()) return "text " + show(*s);
  if (v.isEmpty()) return "Empty";
  if (v.isNull()) return "Null";
  if (v.holds<Bytes>()) return "Bytes";
  return "type " + std::to_string(static_cast<int>(v.type())) + " value " + toText(v);
}

Variant text(std::string_view s) { return Variant(std::string(s)); }
// The cast narrows without a check, so callers must pass a value that fits 16 bits.
Variant i16(int v) { return Variant(static_cast<std::int16_t>(v)); }
Variant i32(std::int32_t v) { return Variant(v); }
// Takes ten-thousandths: cur(15000) is 1.5 and cur(1) is 0.0001.
Variant cur(std::int64_t scaled) { return Variant(CurrencyValue{scaled}); }

// One table line: `want` holds either the converted value or, as an Err, the number of the error
// the conversion must raise.
template <class T>
struct Row {
  Variant in;
  std::variant<T, Err> want;
};

// `convert` takes the Variant and returns something assignable to T, and T needs a default value.
// EXPECT_EQ compares floating-point results exactly, so a wanted value has to be exactly
// representable or computed by the same division as the result.
template <class T, class F>
void runTable(const std::vector<Row<T>>& rows, F convert) {
  for (const auto& row : rows) {
    SCOPED_TRACE(describe(row.in));
    if (const Err* e = std::get_if<Err>(&row.want)) {
      EXPECT_EQ(errorOf([&] { (void)convert(row.in); }), e->number);
    } else {
      T got{};
      // errorOf gives 0 when nothing is raised. An unexpected error therefore shows up as its
      // number against 0, and the table goes on with the next row.
      EXPECT_EQ(errorOf([&] { got = convert(row.in); }), 0);
      EXPECT_EQ(got, std::get<T>(row.want));
    }
  }
}

}  // namespace

// 12345 has no text of its own and gets the general one. what() must carry the same text as
// description(), for code that catches the standard exception.
TEST(Errors, CarryTheNumberAndItsStandardText) {
  struct {
    int number;
    std::string_view text;
  } const rows[] = {
      {5, "The call or one of its arguments is not valid"},
      {6, "The value is out of range for its type"},
      {13, "Type mismatch"},
      {91, "The object is not set"},
      {94, "A Null value cannot be used here"},
      {462, "The server is gone or cannot be reached"},
      {32755, "The dialog was cancelled"},
      {12345, "The program or an object reported an error"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.number);
    EXPECT_EQ(standardErrorText(r.number), r.text);
    const RuntimeError e(r.number);
    EXPECT_EQ(e.number(), r.number);
    EXPECT_EQ(e.description(), r.text);
    EXPECT_EQ(std::string(e.what()), r.text);
  }
  // A text passed along with the number replaces the standard one.
  const RuntimeError own(3021, "No current record.");
  EXPECT_EQ(own.number(), 3021);
  EXPECT_EQ(own.description(), "No current record.");
}

// Halves go to the even neighbour, and the range is checked after rounding: -2147483648.5 rounds
// to -2147483648 and fits, while 2147483647.5 rounds to 2147483648 and raises error 6. The lowest
// value is written as -2147483647 - 1 because 2147483648 does not fit an int before the minus
// applies. Currency rounds by the same rule: cur(15001) is 1.5001 and gives 2.
TEST(ToLong, RoundsToEvenAndKnowsItsLimits) {
  // Text rows allow a sign on either side, brackets for a negative, a dollar sign and commas
  // anywhere among the digits, but nothing left over. The row with 2.5, a long run of zeros and a
  // 1 must give 3: read as a double it would be exactly 2.5 and give 2, so the digits themselves
  // decide. Hexadecimal is a 32-bit pattern here, so &HFFFF is 65535 and &HFFFFFFFF is -1. The
  // word "True" is refused although the Boolean gives -1.
  const std::vector<Row<std::int32_t>> rows = {
      {Variant(), 0},
      {Variant::null(), Err{94}},
      {Variant(true), -1},
      {Variant(false), 0},
      {Variant(2.5), 2},
      {Variant(3.5), 4},
      {Variant(-2.5), -2},
      {Variant(0.5), 0},
      {Variant(1.5), 2},
      {Variant(-0.5), 0},
      {Variant(-1.5), -2},
      {Variant(2.4999), 2},
      {Variant(2.5000001), 3},
      {Variant(2147483647.0), 2147483647},
      {Variant(2147483646.5), 2147483646},
      {Variant(2147483647.5), Err{6}},
      {Variant(-2147483648.5), -2147483647 - 1},
      {Variant(-2147483649.0), Err{6}},
      {Variant(1e300), Err{6}},
      {Variant(std::numeric_limits<double>::infinity()), Err{6}},
      {Variant(std::numeric_limits<double>::quiet_NaN()), Err{6}},
      {Variant(2.5f), 2},
      {cur(25000), 2},
      {cur(35000), 4},
      {cur(-25000), -2},
      {cur(15001), 2},
      {cur(-15000), -2},
      {Variant::date(36957.586909722), 36958},
      {i16(-5), -5},
      {Variant(static_cast<std::uint8_t>(200)), 200},
      {Variant(Bytes{1, 2}), Err{13}},
      // Text, read strictly.
      {text("12"), 12},
      {text(" 12 "), 12},
      {text("\t12\r\n"), 12},
      {text("+12"), 12},
      {text("-12"), -12},
      {text("12-"), -12},
      {text("12+"), 12},
      {text("(12)"), -12},
      {text("$1,234"), 1234},
      {text("1,2,3"), 123},
      {text(",1"), 1},
      {text("1,,2"), 12},
      {text("&H1.8"), Err{13}},
      {text("1e3"), 1000},
      {text("1E+3"), 1000},
      {text("25e-1"), 2},
      {text("35e-1"), 4},
      {text("2.5"), 2},
      {text("3.5"), 4},
      {text("-2.5"), -2},
      {text("2.500000001"), 3},
      {text("2.50000000000000000000000000000000000000000000000001"), 3},
      {text("0.5"), 0},
      {text("1.5"), 2},
      {text(".5"), 0},
      {text("0.51"), 1},
      {text("0.05"), 0},
      {text("0"), 0},
      {text("000"), 0},
      {text("-0"), 0},
      {text("1e-5"), 0},
      {text("+-1"), -1},
      {text("&H1F"), 31},
      {text("&h1f"), 31},
      {text("&O17"), 15},
      {text("&HFFFF"), 65535},
      {text("&HFFFFFFFF"), -1},
      {text("&H100000000"), Err{6}},
      {text("2147483647"), 2147483647},
      {text("2147483648"), Err{6}},
      {text("-2147483648"), -2147483647 - 1},
      {text("-2147483649"), Err{6}},
      {text("1e10"), Err{6}},
      {text("99999999999999999999999"), Err{6}},
      {text(""), Err{13}},
      {text(" "), Err{13}},
      {text("abc"), Err{13}},
      {text("1 2"), Err{13}},
      {text("12abc"), Err{13}},
      {text("-"), Err{13}},
      {text("+"), Err{13}},
      {text("&H"), Err{13}},
      {text("&O8"), Err{13}},
      {text("1e"), Err{13}},
      {text("1e+"), Err{13}},
      {text("4/7/2005"), Err{13}},
      {text(std::string_view("1\0", 2)), Err{13}},
      {text(std::string_view("\0", 1)), Err{13}},
      {text("(12"), Err{13}},
      {text("12)"), Err{13}},
      {text("--1"), Err{13}},
      {text("1.2.3"), Err{13}},
      {text("$"), Err{13}},
      {text("."), Err{13}},
      {text("True"), Err{13}},
      {text("\xEF\xBC\x91"), Err{13}},  // a full-width digit one
  };
  runTable(rows, [](const Variant& v) { return toLong(v); });
}

// The limits again apply after rounding: -32768.5 gives -32768, but 32767.5 becomes 32768 and
// fails. Hexadecimal is a 16-bit pattern here, so &HFFFF is -1 where toLong gives 65535, and
// &H10000 raises error 6.
TEST(ToInt, IsSixteenBitsWide) {
  const std::vector<Row<int>> rows = {
      {Variant(32767.0), 32767},
      {Variant(32766.5), 32766},
      {Variant(32767.5), Err{6}},
      {Variant(-32768.5), -32768},
      {Variant(-32769.0), Err{6}},
      {i32(40000), Err{6}},
      {Variant(true), -1},
      {Variant(2.5), 2},
      {text("&HFFFF"), -1},
      {text("&H8000"), -32768},
      {text("&H10000"), Err{6}},
      {text(" 15 "), 15},
      {text("x"), Err{13}},
      {Variant::null(), Err{94}},
  };
  runTable(rows, [](const Variant& v) { return static_cast<int>(toInt(v)); });
}

// Too large a text raises error 6, but one too small for a double quietly becomes 0. Hexadecimal
// follows toLong, with &HFFFF as 65535. A date gives its day number, and a byte array is refused
// even when empty.
TEST(ToDouble, ReadsTextAndOtherTypes) {
  const std::vector<Row<double>> rows = {
      {text("1,234.5"), 1234.5},
      {text(" -0.25 "), -0.25},
      {text("1e3"), 1000.0},
      {text("&HFFFFFFFF"), -1.0},
      {text("&HFFFF"), 65535.0},
      {text("1e400"), Err{6}},
      {text("1e-400"), 0.0},
      {text(""), Err{13}},
      {cur(15000), 1.5},
      {Variant::date(2.25), 2.25},
      {Variant(true), -1.0},
      {Variant(), 0.0},
      {Variant::null(), Err{94}},
      {Variant(Bytes{}), Err{13}},
  };
  runTable(rows, [](const Variant& v) { return toDouble(v); });
}

// 1e39 is a fine double but lies above the largest float, about 3.4e38.
TEST(ToSingle, ChecksTheSingleRange) {
  const std::vector<Row<float>> rows = {
      {text("1.5"), 1.5f},
      {Variant(8.25), 8.25f},
      {Variant(1e39), Err{6}},
      {text("x"), Err{13}},
  };
  runTable(rows, [](const Variant& v) { return toSingle(v); });
}

// Any value other than zero is true, with no rounding first: 0.1 and cur(1), which is 0.0001, both
// count. Of the words, true and false are read in either case, also between # signs; "yes" is a
// mismatch.
TEST(ToBool, TakesNumbersAndTheWordsTrueAndFalse) {
  const std::vector<Row<bool>> rows = {
      {text("True"), true},  {text("false"), false}, {text("#TRUE#"), true}, {text("0"), false},
      {text("-1"), true},    {text(" 2 "), true},    {text("yes"), Err{13}}, {Variant(0.0), false},
      {Variant(0.1), true},  {Variant(), false},     {cur(1), true},         {Variant::null(), Err{94}},
  };
  runTable(rows, [](const Variant& v) { return toBool(v); });
}

// Doubles print with at most 15 significant digits, so 1234567890123456 turns into
// 1.23456789012346E+15 while the 15-digit number stays plain. On the small side 0.0001 is still
// plain and 0.00001 is 1E-05. A float prints at its own precision, 0.1 rather than the longer
// digits of its double. A date leaves out a midnight time, and leaves out the day when that is 0;
// for 0.0 the time remains. Bytes are read as UTF-16, low byte first: AC 20 is the euro sign.
TEST(ToText, PrintsNumbersWordsAndDates) {
  const std::vector<Row<std::string>> rows = {
      {Variant(1.5), "1.5"},
      {Variant(100.0), "100"},
      {Variant(-0.25), "-0.25"},
      {Variant(1e15), "1E+15"},
      {Variant(1e16), "1E+16"},
      {Variant(123456789012345.0), "123456789012345"},
      {Variant(1234567890123456.0), "1.23456789012346E+15"},
      {Variant(0.0001), "0.0001"},
      {Variant(0.00001), "1E-05"},
      {Variant(1.0 / 3.0), "0.333333333333333"},
      {Variant(2.0 / 3.0), "0.666666666666667"},
      {Variant(-0.0), "0"},
      {Variant(8.25f), "8.25"},
      {Variant(0.1f), "0.1"},
      {Variant(10.25f), "10.25"},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(), ""},
      {Variant::null(), Err{94}},
      {i16(-5), "-5"},
      {i32(12), "12"},
      {Variant(static_cast<std::uint8_t>(255)), "255"},
      {cur(15000), "1.5"},
      {cur(-12345), "-1.2345"},
      {cur(10000), "1"},
      {cur(0), "0"},
      {Variant::date(36957.58690972222), "3/7/2001 2:05:09 PM"},
      {Variant::date(36957.0), "3/7/2001"},
      {Variant::date(0.58690972222), "2:05:09 PM"},
      {Variant::date(0.0), "12:00:00 AM"},
      {Variant::date(0.0000115740740740741), "12:00:01 AM"},
      {Variant(Bytes{0x41, 0, 0x42, 0, 0xAC, 0x20}), "AB\xE2\x82\xAC"},
      {text("as is"), "as is"},
  };
  runTable(rows, [](const Variant& v) { return toText(v); });
}

// A number that is not negative gets a blank where the minus would stand. Text is converted to a
// number first, so "abc" raises error 13, while a Boolean gives its bare word without the blank.
TEST(SignedNumberText, KeepsAPlaceForTheSign) {
  const std::vector<Row<std::string>> rows = {
      {i32(12), " 12"},       {i32(-3), "-3"},          {i32(0), " 0"},       {Variant(1.5), " 1.5"},
      {i16(321), " 321"},     {text("12"), " 12"},      {text("-1"), "-1"},   {Variant(), " 0"},
      {Variant(true), "True"}, {Variant::null(), Err{94}}, {text("abc"), Err{13}}, {Variant(10.25f), " 10.25"},
  };
  runTable(rows, [](const Variant& v) { return signedNumberText(v); });
}

// Reads as far as the text makes sense and gives 0 when nothing does; error 6 for too large a
// number is the one error in the table. Blanks inside a number are skipped, so "1615 198th" gives
// 1615198, but a comma ends it. An unfinished exponent is dropped: "1e+" is 1. Hexadecimal up to
// FFFF is a 16-bit pattern judged by value, not by digit count: &H0000FFFF is -1, &H10000 is
// 65536, and a closing & makes &HFFFF& 65535.
TEST(LeadingNumber, ReadsTheLeadingNumber) {
  struct ValRow {
    std::string in;
    std::variant<double, Err> want;
  };
  const std::vector<ValRow> rows = {
      {"12abc", 12.0},
      {"  12", 12.0},
      {"1.2.3", 1.2},
      {" 1 2", 12.0},
      {"1 . 5", 1.5},
      {"- 1", -1.0},
      {"    1615 198th Street N.E.", 1615198.0},
      {" 2 45 7", 2457.0},
      {"24 and 57", 24.0},
      {"\t\n12", 12.0},
      {"\r12", 0.0},
      {"", 0.0},
      {"abc", 0.0},
      {"-", 0.0},
      {"+", 0.0},
      {"+-1", 0.0},
      {".", 0.0},
      {"$5", 0.0},
      {"1,000", 1.0},
      {"-.5", -0.5},
      {"+.5e1", 5.0},
      {"1e3", 1000.0},
      {"1D3", 1000.0},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"1e-2", 0.01},
      {"1 e 3", 1000.0},
      {"0x1F", 0.0},
      {"&H1F", 31.0},
      {"&o17", 15.0},
      {"& H 1 F", 31.0},
      {"&H", 0.0},
      {"&HG", 0.0},
      {"&O", 0.0},
      {"&O78", 7.0},
      {"&X1", 0.0},
      {"&HFFFF", -1.0},
      {"&H8000", -32768.0},
      {"&H7FFF", 32767.0},
      {"&H10000", 65536.0},
      {"&H7FFFFFFF", 2147483647.0},
      {"&HFFFFFFFF", -1.0},
      {"&HFFFF&", 65535.0},
      {"&H0000FFFF", -1.0},
      {"&H1FFFFFFFF", Err{6}},
      {"&HFFFFFFFFFFFFFFFFFFFF", Err{6}},
      {"1e400", Err{6}},
      {"1e-400", 0.0},
      {"50.5%", 50.5},
      {"12&", 12.0},
      {std::string("1\0 2", 4), 1.0},
      {"\xEF\xBC\x91", 0.0},
      {"1\xFF", 1.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(show(row.in));
    if (const Err* e = std::get_if<Err>(&row.want)) {
      EXPECT_EQ(errorOf([&] { (void)leadingNumber(row.in); }), e->number);
    } else {
      // No row expects -999, so a call that fails to deliver a value cannot pass for one of the
      // many rows that expect 0.
      double got = -999.0;
      EXPECT_EQ(errorOf([&] { got = leadingNumber(row.in); }), 0);
      // Allows a few units in the last place, unlike the exact compare in runTable.
      EXPECT_DOUBLE_EQ(got, std::get<double>(row.want));
    }
  }
}

TEST(IsNumber, AcceptsWhatToDoubleAccepts) {
  struct NumRow {
    Variant in;
    bool want;
  };
  const std::vector<NumRow> rows = {
      {Variant(), true},
      {Variant::null(), false},
      {Variant(true), true},
      {i32(5), true},
      {Variant(2.5), true},
      {cur(1), true},
      {Variant::date(1.0), false},
      {Variant(Bytes{0x31}), false},
      {text(""), false},
      {text(" "), false},
      {text("12"), true},
      {text(" 12 "), true},
      {text("-12"), true},
      {text("12-"), true},
      {text("(12)"), true},
      {text("$1,000.50"), true},
      {text("1,000"), true},
      {text("1e3"), true},
      {text("&H1F"), true},
      {text("&O17"), true},
      {text("&H"), false},
      {text("&O8"), false},
      {text("1e"), false},
      {text("abc"), false},
      {text("12abc"), false},
      {text("1 2"), false},
      {text("."), false},
      {text("-"), false},
      {text("+"), false},
      {text("1.5"), true},
      {text(".5"), true},
      {text("1."), true},
      {text(std::string_view("1\0", 2)), false},
      {text("1e400"), false},
      {text("\xEF\xBC\x91"), false},
      {text("\xFF"), false},
      {text("4/7/2005"), false},
      {text("True"), false},
  };
  // The calls are not wrapped in errorOf: Null and unreadable text must answer false instead of
  // raising an error.
  for (const auto& row : rows) {
    SCOPED_TRACE(describe(row.in));
    EXPECT_EQ(isNumber(row.in), row.want);
  }
}

// A number is taken as a day count, but the same digits as text are not: 36526 gives 1 January
// 2000, "36526" raises error 13. 1e10 lies past the last day, 2958465, and raises error 6.
TEST(ToDate, TakesDatesTextAndNumbers) {
  const std::vector<Row<double>> rows = {
      {Variant::date(36957.5), 36957.5},
      {text("4/7/2005"), 38449.0},
      {text("1:05:01 PM"), (13 * 3600 + 5 * 60 + 1) / 86400.0},
      {i32(36526), 36526.0},
      {Variant(), 0.0},
      {Variant(1e10), Err{6}},
      {text("x"), Err{13}},
      {text("36526"), Err{13}},
      {Variant::null(), Err{94}},
  };
  runTable(rows, [](const Variant& v) { return toDate(v); });
}

// 0.49999999999999994 is the largest double below 0.5; adding 0.5 and taking the floor would round
// it up to 1. 1e300 is already whole and comes back unchanged. The -0.4 row also accepts a
// negative zero, which compares equal to 0.
TEST(RoundHalfEven, IsTheRoundingOfToLong) {
  const std::pair<double, double> rows[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0},
                                            {0.49999999999999994, 0}, {1e300, 1e300}, {-0.4, 0}};
  for (const auto& [x, want] : rows) {
    SCOPED_TRACE(x);
    EXPECT_EQ(roundHalfEven(x), want);
  }
  EXPECT_EQ(errorOf([] { roundHalfEven(std::nan("")); }), 6);
}
