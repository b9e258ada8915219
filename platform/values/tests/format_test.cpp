/*
 * Checks how picture strings turn dates, times and numbers into text. Most tests are tables whose
 * loop runs one formatter per row under a trace naming the picture. Two picture dialects are
 * covered: formatDateParts and formatTimeParts take calendar fields and treat H and h as different
 * letters, while formatPicture takes a Variant and reads mm as month or minutes by its place. The
 * last test drops exact answers and feeds odd pictures to all three.
 */
#include "platform/values/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/values/convert.h"
#include "platform/values/tests/test_util.h"

using namespace vor::values;
using values_test::errorOf;
using values_test::show;

namespace {

// 2001-03-07 14:05:09, an afternoon moment that exercises every field.
const DateTimeParts kStamp{2001, 3, 7, 14, 5, 9};
// The same moment as kStamp: day 36957 is 2001-03-07, and 14 x 3600 + 5 x 60 + 9 = 50709 of the
// day's 86400 seconds. Change both constants together.
const double kStampOle = 36957.0 + 50709.0 / 86400.0;

}  // namespace

// The run length of a letter picks the form: d, dd, ddd and dddd give 7, 07, Wed and Wednesday.
// Single quotes hold literal text; a doubled quote gives one quote, and an unclosed literal runs
// to the end of the picture.
TEST(StampPictures, DatePictures) {
  struct {
    DateTimeParts when;
    std::string_view picture, want;
  } const rows[] = {
      {kStamp, "MM'/'dd'/'yyyy", "03/07/2001"},
      {kStamp, "MM'/'dd'/'yyyy.", "03/07/2001."},
      {{2004, 3, 5}, "yyyyMMdd", "20040305"},
      {kStamp, "MM/dd/yy", "03/07/01"},
      {kStamp, "d", "7"},
      {kStamp, "dd", "07"},
      {kStamp, "ddd", "Wed"},
      {kStamp, "dddd", "Wednesday"},
      {kStamp, "M", "3"},
      {kStamp, "MMM", "Mar"},
      {kStamp, "MMMM", "March"},
      {kStamp, "y", "1"},
      {kStamp, "yy", "01"},
      {kStamp, "yyyy", "2001"},
      {kStamp, "gg", "A.D."},
      {kStamp, "dddd, MMMM dd, yyyy", "Wednesday, March 07, 2001"},
      {kStamp, "h:mm", "h:mm"},  // time letters are literal here
      {kStamp, "''", "'"},
      {kStamp, "'it''s' d", "it's 7"},
      {kStamp, "'d'", "d"},
      {kStamp, "'unterminated d", "unterminated d"},
      {kStamp, "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(show(r.picture));
    EXPECT_EQ(formatDateParts(r.when, r.picture), r.want);
  }
}

// Lower-case h is the 12-hour clock with or without tt, upper-case H the 24-hour clock. Hour 0
// must show as 12 AM and hour 12 as 12 PM, where a plain modulo 12 would give 0 for both.
TEST(StampPictures, TimePictures) {
  struct {
    DateTimeParts when;
    std::string_view picture, want;
  } const rows[] = {
      {kStamp, " hh':'mm':'ss tt ", " 02:05:09 PM "},
      {kStamp, " hh':'mm':'ss tt", " 02:05:09 PM"},
      {kStamp, "hh':'mm':'ss", "02:05:09"},
      {kStamp, "hh':'mm':'ss tt", "02:05:09 PM"},
      {{2001, 3, 7, 14, 3, 7}, " HH':'mm':'ss':'tt", " 14:03:07:PM"},
      {{2001, 3, 7, 0, 30, 0}, "hh':'mm':'ss tt", "12:30:00 AM"},
      {{2001, 3, 7, 12, 0, 0}, "hh':'mm':'ss tt", "12:00:00 PM"},
      {{2001, 3, 7, 9, 5, 3}, "h:m:s", "9:5:3"},
      {{2001, 3, 7, 9, 5, 3}, "H HH", "9 09"},
      {{2001, 3, 7, 21, 5, 3}, "h hh H", "9 09 21"},
      {kStamp, "t", "P"},
      {{2001, 3, 7, 1}, "tt", "AM"},
      {kStamp, "dd HH", "dd 14"},  // date letters are literal here
      {kStamp, "'h'h", "h2"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(show(r.picture));
    EXPECT_EQ(formatTimeParts(r.when, r.picture), r.want);
  }
}

TEST(StampPictures, RingLogStampIsTwentyThreeCharacters) {
  // The ring log's stamp: date, then the time picture with a blank before and after.
  const std::string stamp = formatDateParts(kStamp, "MM'/'dd'/'yyyy") + formatTimeParts(kStamp, " hh':'mm':'ss tt ");
  // Ten characters of date plus thirteen of time: blank, eight for the clock, blank, two for the
  // marker, blank. The length holds because hh pads the hour.
  EXPECT_EQ(stamp, "03/07/2001 02:05:09 PM ");
  EXPECT_EQ(stamp.size(), 23u);
  const std::string status = formatDateParts(kStamp, "MM'/'dd'/'yyyy") + formatTimeParts(kStamp, " hh':'mm':'ss tt");
  EXPECT_EQ(status.size(), 22u);
}

// Percent multiplies by 100 first, so 1234.5 gives 123450.00%. Currency shows a negative in
// parentheses instead of with a minus sign. Text that is no number comes back unchanged, as abc
// does.
TEST(FormatPicture, NamedPictures) {
  struct {
    Variant value;
    std::string_view picture, want;
  } const rows[] = {
      {Variant::date(kStampOle), "General Date", "3/7/2001 2:05:09 PM"},
      {Variant::date(kStampOle), "general date", "3/7/2001 2:05:09 PM"},
      {Variant::date(kStampOle), "Long Date", "Wednesday, March 7, 2001"},
      {Variant::date(kStampOle), "Medium Date", "07-Mar-01"},
      {Variant::date(kStampOle), "Short Date", "3/7/2001"},
      {Variant::date(kStampOle), "Long Time", "2:05:09 PM"},
      {Variant::date(kStampOle), "Medium Time", "02:05 PM"},
      {Variant::date(kStampOle), "Short Time", "14:05"},
      {Variant(1234.5), "General Number", "1234.5"},
      {Variant(1234.5), "Fixed", "1234.50"},
      {Variant(1234.5), "Standard", "1,234.50"},
      {Variant(1234.5), "Percent", "123450.00%"},
      {Variant(1234.5), "Scientific", "1.23E+03"},
      {Variant(1234.5), "Currency", "$1,234.50"},
      {Variant(-1234.5), "Currency", "($1,234.50)"},
      {Variant(std::int32_t{5}), "Yes/No", "Yes"},
      {Variant(0.0), "Yes/No", "No"},
      {Variant(true), "True/False", "True"},
      {Variant(std::int32_t{0}), "On/Off", "Off"},
      {Variant("abc"), "Fixed", "abc"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.picture));
    EXPECT_EQ(formatPicture(r.value, r.picture), r.want);
  }
}

// After an hour field mm means minutes, elsewhere the month, so dd-mm hh:mm gives 07-03 14:05. An
// AM/PM marker also moves hh from 14 to 02. The w count starts at Sunday, making Wednesday 4, and
// y is the day of the year, 31 + 28 + 7 = 66.
TEST(FormatPicture, DatePictures) {
  const Variant stamp = Variant::date(kStampOle);
  struct {
    std::string_view picture, want;
  } const rows[] = {
      {"mm/dd/yyyy", "03/07/2001"},
      {"hh:mm:ss", "14:05:09"},
      {"hh:mm:ss AM/PM", "02:05:09 PM"},
      {"h:nn am/pm", "2:05 pm"},
      {"h:nn a/p", "2:05 p"},
      {"h:nn A/P", "2:05 P"},
      {"h:nn AMPM", "2:05 PM"},
      {"yyyymmdd", "20010307"},
      {"YYYYMMDD", "20010307"},
      {"m/d/yy", "3/7/01"},
      {"dddd, mmmm d", "Wednesday, March 7"},
      {"ddd mmm", "Wed Mar"},
      {"ddddd", "3/7/2001"},
      {"dddddd", "Wednesday, March 7, 2001"},
      {"w", "4"},
      {"ww", "10"},
      {"q", "1"},
      {"y", "66"},
      {"c", "3/7/2001 2:05:09 PM"},
      {"ttttt", "2:05:09 PM"},
      {"dd-mm hh:mm", "07-03 14:05"},
      {"\"Day\" d", "Day 7"},
      {"\\d d", "d 7"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.picture));
    EXPECT_EQ(formatPicture(stamp, r.picture), r.want);
  }
  // Values of other types become dates first: text is read month first, and a whole number counts
  // days, 36526 being 2000-01-01.
  EXPECT_EQ(formatPicture(Variant("4/7/2005"), "yyyymmdd"), "20050407");
  EXPECT_EQ(formatPicture(Variant(std::int32_t{36526}), "yyyy"), "2000");
  EXPECT_EQ(formatPicture(Variant::date(0.5), "hh:mm AM/PM"), "12:00 PM");
  EXPECT_EQ(formatPicture(Variant("no date"), "yyyy"), "no date");
  EXPECT_EQ(errorOf([] { formatPicture(Variant(1e10), "yyyy"); }), 6);
}

// Halves round away from zero, and rounding follows the decimal digits rather than the binary
// value: the double nearest 1.005 lies just below it, yet 1.01 is wanted. A mantissa that rounds
// up to 10 moves the exponent, so 9.999 gives 1.00E+01. A second section shows a negative without
// its sign, -5 giving (5), and -0.001 rounded to zero carries no minus.
TEST(FormatPicture, NumberPictures) {
  struct {
    double value;
    std::string_view picture, want;
  } const rows[] = {
      {2.5, "0", "3"},
      {3.5, "0", "4"},
      {-2.5, "0", "-3"},
      {1.005, "0.00", "1.01"},
      {1234567, "#,##0", "1,234,567"},
      {0, "#,##0", "0"},
      {1234.5, "#,##0.00", "1,234.50"},
      {5, "00", "05"},
      {42, "00000", "00042"},
      {123456, "00", "123456"},
      {5, "#.##", "5."},
      {0.5, "#.##", ".5"},
      {1.5, "0.0#", "1.5"},
      {1.25, "0.0#", "1.25"},
      {1.256, "0.0#", "1.26"},
      {0, "#", ""},
      {0.25, "0%", "25%"},
      {0.125, "0.0%", "12.5%"},
      {12345, "0.00E+00", "1.23E+04"},
      {12345, "0.00E-00", "1.23E04"},
      {0.00012345, "0.00E+00", "1.23E-04"},
      {0.00012345, "0.00e-0", "1.23e-4"},
      {0, "0.00E+00", "0.00E+00"},
      {9.999, "0.00E+00", "1.00E+01"},
      {12345, "00.0E+0", "12.3E+3"},
      {-5, "0;(0)", "(5)"},
      {5, "0;(0)", "5"},
      {0, "0;-0;\"zero\"", "zero"},
      {-0.001, "0.00", "0.00"},
      {-1.5, "0.00", "-1.50"},
      {5551234567.0, "(000) 000-0000", "(555) 123-4567"},
      {1234.5, "$#,##0.00", "$1,234.50"},
      {3, "0 \"items\"", "3 items"},
      {3, "\\#0", "#3"},
      {1.5, ".00", "1.50"},
      {8.25, "0.####", "8.25"},
      {1e20, "0", "100000000000000000000"},
      {0.1 + 0.2, "0.000000000000000000", "0.300000000000000000"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.picture) + " of " + std::to_string(r.value));
    EXPECT_EQ(formatPicture(Variant(r.value), r.picture), r.want);
  }
}

TEST(FormatPicture, OtherValues) {
  EXPECT_EQ(formatPicture(Variant::null()), "");
  EXPECT_EQ(formatPicture(Variant::null(), "0;0;0;\"none\""), "none");
  EXPECT_EQ(formatPicture(Variant(), "0"), "");
  EXPECT_EQ(formatPicture(Variant("abc"), "0.00"), "abc");
  EXPECT_EQ(formatPicture(Variant("12.5"), "0.00"), "12.50");
  EXPECT_EQ(formatPicture(Variant::date(36526.0), "0.00"), "36526.00");
  EXPECT_EQ(formatPicture(Variant(2.5)), "2.5");
  EXPECT_EQ(formatPicture(Variant(true)), "True");
  EXPECT_EQ(formatPicture(Variant(true), "0"), "-1");
  EXPECT_EQ(formatPicture(Variant(Bytes{0x41, 0}), "0"), "A");
  EXPECT_EQ(formatGeneralDate(0.0), "12:00:00 AM");
  // The fraction counts forward from midnight even on a negative date: -1.25 is day -1,
  // 1899-12-29, plus a quarter of a day, not 18:00 on the 28th.
  EXPECT_EQ(formatGeneralDate(-1.25), "12/29/1899 6:00:00 AM");
}

TEST(FormatPicture, OddPicturesNeverCrash) {
  const std::vector<std::string> pictures = {
      "", "\"", "\\", ";", ";;;;", "0;", ";0", "E+", "0E+", "0E", "0.0.0", ",,,", "%%%", "#,##0,,", "[Red]0",
      "@@@", "&&", "<>", "!", "dddddddddd", "mmmmmmm", "yyyyyyy", "hhhhh", "AM/PM", "A/", "ttttttt", "'", "''",
      "'''", "\xFF\xFE", std::string("\0", 1), std::string("0\0#", 3), "0000000000000000000000000000000000000000",
      ".0000000000000000000000000000000000000000", "0E+0000000000", "#,#,#,#", "c c c", "\"unterminated",
  };
  // The two dates fall on the first and last days of the OLE range, in years 100 and 9999. The
  // smallest 32-bit number is written as a subtraction because 2147483648 does not fit an int.
  const std::vector<Variant> values = {
      Variant(0.0), Variant(-1.5), Variant(1e300), Variant(-1e-300), Variant(std::int32_t{-2147483647 - 1}),
      Variant::date(-657434.0), Variant::date(2958465.99), Variant("text"), Variant("1e5"), Variant(),
      Variant::null(), Variant(true), Variant(CurrencyValue{-922337203685477580}), Variant(Bytes{1, 2, 3}),
  };
  for (const auto& pic : pictures) {
    // The try sits inside this loop so that one refused pair does not skip the rest. The part
    // formatters called after the loop have no try, so even a RuntimeError fails the test there,
    // also for month 0 or hour -1.
    for (const auto& v : values) {
      SCOPED_TRACE(show(pic));
      try {
        (void)formatPicture(v, pic);
      } catch (const RuntimeError&) {
        // Only runtime errors are allowed (a number out of the date range).
      }
    }
    (void)formatDateParts(kStamp, pic);
    (void)formatTimeParts(kStamp, pic);
    (void)formatDateParts(DateTimeParts{0, 0, 0, -1, 99, -7}, pic);
    (void)formatTimeParts(DateTimeParts{0, 0, 0, -1, 99, -7}, pic);
  }
}
