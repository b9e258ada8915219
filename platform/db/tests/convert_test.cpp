// The text forms of numbers and dates that assignments convert, including
// what a user may have typed: good forms give the value, anything else is
// refused without harm.
#include "platform/db/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace vor::db;
using namespace vor::db::detail;

namespace {

TEST(Convert, NumbersFromText) {
  // An empty optional marks a text that must be refused. Blanks around a number are accepted, but
  // a blank inside it, a thousands comma, a hex prefix or trailing letters refuse the whole text,
  // so "12abc" does not yield 12.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"42", 42},         {" -7 ", -7},     {"+3.5", 3.5},     {".5", 0.5},     {"5.", 5},
      {"1e3", 1000},      {"2.5E-1", 0.25}, {"", std::nullopt}, {"  ", std::nullopt},
      {"-", std::nullopt}, {".", std::nullopt}, {"1,000", std::nullopt}, {"12abc", std::nullopt},
      {"0x10", std::nullopt}, {"1e", std::nullopt}, {"--1", std::nullopt}, {"1 2", std::nullopt},
      {"NaN", std::nullopt}, {"inf", std::nullopt}};
  for (auto [text, expected] : cases) EXPECT_EQ(parseNumber(text), expected) << '"' << text << '"';
  // Overflow is not a refusal: a well-formed number too large for a double comes back as infinity,
  // although the word "inf" is refused.
  EXPECT_TRUE(std::isinf(*parseNumber("1e999")));
}

TEST(Convert, DatesFromText) {
  // Dates count days from 30 December 1899, with the time as a fraction of a day.
  const double day = 38449;  // 7 April 2005
  // Before day zero the fraction still counts forward in time but is taken away from the number:
  // 6:00 AM on day -1 is -1 - 0.25 = -1.25, not -0.75. A time alone lands on day zero, so noon is
  // 0.5.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"4/7/2005", day},
      {"04/07/2005", day},
      {"4/7/05", day},
      {"4/7/2005 12:00:01 AM", day + 1.0 / 86400},
      {"4/7/2005 1:30 pm", day + 13.5 / 24},
      {"4/7/2005 23:59:59", day + 86399.0 / 86400},
      {"2005-04-07", day},
      {"2005-04-07T06:00", day + 0.25},
      {"12:00:00 PM", 0.5},
      {"0:00", 0.0},
      {"12/30/1899", 0.0},
      {"12/29/1899 6:00 AM", -1.25},
      {"2/29/2004", 38046},
      {"2/29/2005", std::nullopt},
      {"13/1/2005", std::nullopt},
      {"0/1/2005", std::nullopt},
      {"4/31/2005", std::nullopt},
      {"4/7/205", std::nullopt},
      {"4/7", std::nullopt},
      {"4/7/2005 25:00", std::nullopt},
      {"4/7/2005 10:60", std::nullopt},
      {"4/7/2005 13:00 PM", std::nullopt},
      {"4/7/2005 10:5", std::nullopt},
      {"4/7/2005 junk", std::nullopt},
      {"2005-4-7x", std::nullopt},
      {"2005-13-01", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"99999999999/1/1", std::nullopt},
  };
  for (auto [text, expected] : cases) {
    auto got = parseDateText(text);
    // Presence is compared first because the values need a tolerance; a mismatch ends the test
    // before an empty optional could be dereferenced.
    ASSERT_EQ(got.has_value(), expected.has_value()) << '"' << text << '"';
    if (got) {
      EXPECT_NEAR(*got, *expected, 1e-9) << '"' << text << '"';
    }
  }
}

TEST(Convert, TextOfValuesAsTheRuntimeWroteThem) {
  // A date leaves out a midnight time and a time leaves out day zero, but 0 itself still prints as
  // midnight. Currency holds ten-thousandths, so 12345 prints as 1.2345.
  const std::pair<Variant, const char*> cases[] = {
      {Variant::date(38449), "4/7/2005"},
      {Variant::date(38449.75), "4/7/2005 6:00:00 PM"},
      {Variant::date(0), "12:00:00 AM"},
      {Variant::date(1.0 / 86400), "12:00:01 AM"},
      {Variant::date(-1.25), "12/29/1899 6:00:00 AM"},
      {Variant::date(2958465), "12/31/9999"},
      {Variant(0.1), "0.1"},
      {Variant(1.0 / 3), "0.333333333333333"},
      {Variant(1e15), "1E+15"},
      {Variant(-2.5f), "-2.5"},
      {Variant(vor::values::CurrencyValue{12345}), "1.2345"},
      {Variant(vor::values::CurrencyValue{-1}), "-0.0001"},
      {Variant(false), "False"},
      {Variant(std::uint8_t{255}), "255"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(textOf(v), text);
  for (const auto& [v, text] : cases) {
    if (v.type() != vor::values::VarType::Date) continue;
    auto back = parseDateText(text);
    ASSERT_TRUE(back) << text;
    // The text keeps whole seconds, about 1.16e-5 of a day, so this tolerance still catches an
    // error of one second.
    EXPECT_NEAR(*back, v.get<vor::values::DateValue>().oleDate, 1e-6) << text;
  }
  EXPECT_EQ(textLength("abc"), 3u);
  // Length counts UTF-16 units, not bytes: these five UTF-8 bytes make three.
  EXPECT_EQ(textLength("\xc3\xa9t\xc3\xa9"), 3u);
  EXPECT_EQ(textLength("\xf0\x9f\x98\x80"), 2u);  // outside the BMP: two units
}

}  // namespace
