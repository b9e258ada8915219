/*
 * Checks the conversions between calendar fields and OLE dates, doubles whose whole part counts
 * days from 30 December 1899 and whose fraction is the time of day. The first test ties toOleDate
 * and fromOleDate to known numbers; later tests use the two to build inputs and compare results,
 * so a failure there should be looked at first. Wanted times are written as seconds over 86400.
 * The wall-clock test depends on the time zone and sets it itself through ScopedTz.
 */
#include "platform/values/dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/tests/test_util.h"

using namespace vor::values;
using values_test::errorOf;
using values_test::show;

namespace {

std::string showParts(const DateTimeParts& p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return buf;
}

// Checks nothing, so it can also build the impossible dates that the error cases need.
DateTimeParts at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return {y, mo, d, h, mi, s}; }

// Sets TZ for the life of the object and puts the old value back.
class ScopedTz {
 public:
  // TZ belongs to the whole process, and tzset makes the C library take up the new value at once.
  // Nothing else may convert local times in parallel while the object lives.
  explicit ScopedTz(const char* tz) {
    // Copied, because the setenv that follows may change or free the storage getenv points to.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTz() {
    // A TZ that was not set is removed again, since an empty value is not the same as none.
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace

// Before day zero the fraction still counts forwards from midnight: 29 December 1899 is day -1, so
// 06:00 is -1.25 and 18:00 is -1.75. 1900 has no leap day, hence 60 for 28 February and 61 for 1
// March. The outermost rows are the first and last day of the range, in the years 100 and 9999.
TEST(OleDate, RoundTripsTheCalendar) {
  struct {
    DateTimeParts parts;
    double ole;
  } const rows[] = {
      {at(1899, 12, 30), 0.0},
      {at(1899, 12, 31), 1.0},
      {at(1900, 1, 1), 2.0},
      {at(1900, 2, 28), 60.0},
      {at(1900, 3, 1), 61.0},
      {at(2000, 1, 1), 36526.0},
      {at(2000, 2, 29), 36585.0},
      {at(2000, 3, 1), 36586.0},
      {at(2004, 3, 5), 38051.0},
      {at(2001, 3, 7, 14, 5, 9), 36957.0 + 50709.0 / 86400.0},
      {at(1900, 1, 1, 6), 2.25},
      {at(1899, 12, 29, 6), -1.25},
      {at(1899, 12, 29, 18), -1.75},
      {at(1899, 12, 28), -2.0},
      {at(1800, 1, 1), -36522.0},
      {at(100, 1, 1), -657434.0},
      {at(9999, 12, 31), 2958465.0},
      {at(9999, 12, 31, 23, 59, 59), 2958465.0 + 86399.0 / 86400.0},
      {at(1899, 12, 30, 12, 0, 1), 43201.0 / 86400.0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(showParts(r.parts));
    EXPECT_DOUBLE_EQ(toOleDate(r.parts), r.ole);
    // The fields can be compared exactly because fromOleDate rounds to whole seconds.
    EXPECT_EQ(fromOleDate(r.ole), r.parts);
  }
}

TEST(OleDate, DecodesTheOddCornersOfTheEncoding) {
  // -0.25: date part 0, the fraction counts forwards: the same moment as 0.25.
  EXPECT_EQ(fromOleDate(-0.25), at(1899, 12, 30, 6));
  EXPECT_EQ(fromOleDate(0.25), at(1899, 12, 30, 6));
  // Rounded to the nearest second, carrying into the next day.
  EXPECT_EQ(fromOleDate(36957.0 + 86399.6 / 86400.0), at(2001, 3, 8));
  EXPECT_EQ(fromOleDate(36957.0 + 0.4 / 86400.0), at(2001, 3, 7));
  // The first two values lie one day outside the range at either end.
  for (const double bad : {-657435.0, 2958466.0, 1e300, -1e300, std::nan("")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(errorOf([&] { fromOleDate(bad); }), 6);
  }
  // Impossible fields raise error 5, not 6, and do not roll over: second 60 is refused here while
  // makeTime carries it.
  for (const DateTimeParts& bad : {at(2001, 2, 29), at(2000, 13, 1), at(2000, 0, 1), at(99, 1, 1), at(10000, 1, 1),
                                   at(2000, 1, 1, 24), at(2000, 1, 1, 0, 60), at(2000, 1, 1, 0, 0, 60)}) {
    SCOPED_TRACE(showParts(bad));
    EXPECT_EQ(errorOf([&] { toOleDate(bad); }), 5);
  }
}

// OLE values run backwards within a day before day zero, as 18:00 is -1.75 and 06:00 is -1.25. The
// linear scale adds the fraction to the day instead: -1 + 0.25 = -0.75 and -1 + 0.75 = -0.25, so
// later is larger.
TEST(OleDate, LinearTimeLineIsMonotonic) {
  const std::pair<double, double> rows[] = {
      {0.0, 0.0}, {0.25, 0.25}, {-1.25, -0.75}, {-1.75, -0.25}, {-2.0, -2.0}, {-0.25, 0.25}, {36526.5, 36526.5},
  };
  for (const auto& [ole, linear] : rows) {
    SCOPED_TRACE(ole);
    EXPECT_DOUBLE_EQ(linearFromOle(ole), linear);
    // -0.25 and 0.25 are the same moment and share one linear value, which converts back to 0.25.
    if (ole != -0.25) {
      EXPECT_DOUBLE_EQ(oleFromLinear(linear), ole);
    }
  }
}

// Month 0 is the December before, and day 0 is the last day of the previous month. Years 0 to 29
// belong to 2000 and 30 to 99 to 1900. The century is settled before the months carry, so year 99
// with month 13 is January 2000.
TEST(MakeDate, RollsOverMonthsAndDaysAndReadsTwoDigitYears) {
  struct {
    int y, m, d;
    DateTimeParts want;
  } const rows[] = {
      {2004, 3, 5, at(2004, 3, 5)},   {99, 12, 31, at(1999, 12, 31)}, {29, 1, 1, at(2029, 1, 1)},
      {30, 1, 1, at(1930, 1, 1)},     {0, 1, 1, at(2000, 1, 1)},      {2000, 13, 1, at(2001, 1, 1)},
      {2000, 0, 1, at(1999, 12, 1)},  {2000, -1, 1, at(1999, 11, 1)}, {2000, 3, 0, at(2000, 2, 29)},
      {2001, 3, 0, at(2001, 2, 28)},  {2000, 1, 32, at(2000, 2, 1)},  {2001, 2, 29, at(2001, 3, 1)},
      {2000, 1, -30, at(1999, 12, 1)}, {1899, 12, 30, at(1899, 12, 30)}, {99, 13, 1, at(2000, 1, 1)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.y) + "/" + std::to_string(r.m) + "/" + std::to_string(r.d));
    EXPECT_EQ(fromOleDate(makeDate(r.y, r.m, r.d)), r.want);
  }
  EXPECT_EQ(errorOf([] { makeDate(10000, 1, 1); }), 5);
  EXPECT_EQ(errorOf([] { makeDate(9999, 12, 32); }), 5);
  EXPECT_EQ(errorOf([] { makeDate(-5, 1, 1); }), 5);
  // The month count is the largest int: the carry must not overflow into a year that looks valid.
  EXPECT_EQ(errorOf([] { makeDate(2000, 2147483647, 1); }), 5);
}

// One hour before midnight is 23:00 on day -1, written as -1 - 23/24 and not as -1/24. 24:05
// carries into day 1 and leaves 300 seconds.
TEST(MakeTime, CarriesIntoTheNextHourAndDay) {
  struct {
    int h, m, s;
    DateTimeParts want;
    double ole;
  } const rows[] = {
      {13, 5, 1, at(1899, 12, 30, 13, 5, 1), 47101.0 / 86400.0},
      {0, 0, 1, at(1899, 12, 30, 0, 0, 1), 1.0 / 86400.0},
      {0, 60, 0, at(1899, 12, 30, 1), 1.0 / 24.0},
      {24, 5, 0, at(1899, 12, 31, 0, 5), 1.0 + 300.0 / 86400.0},
      {23, 59, 60, at(1899, 12, 31), 1.0},
      {-1, 0, 0, at(1899, 12, 29, 23), -1.0 - 23.0 / 24.0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.h) + ":" + std::to_string(r.m) + ":" + std::to_string(r.s));
    const double got = makeTime(r.h, r.m, r.s);
    EXPECT_DOUBLE_EQ(got, r.ole);
    EXPECT_EQ(fromOleDate(got), r.want);
  }
  // A next time in hour 24 lies after every time of day (the schedule evaluation relies on it).
  EXPECT_GT(makeTime(24, 0, 0), makeTime(23, 59, 59));
}

// The first-day argument is 1 for Sunday and 2 for Monday, and the result counts from that day
// starting at 1. Wednesday is therefore 4 from Sunday and 3 from Monday.
TEST(DateParts, YearMonthDayAndWeekday) {
  const double d = toOleDate(at(2001, 3, 7, 14, 5, 9));
  EXPECT_EQ(yearOf(d), 2001);
  EXPECT_EQ(monthOf(d), 3);
  EXPECT_EQ(dayOfMonth(d), 7);
  struct {
    DateTimeParts when;
    int firstDay, want;
  } const rows[] = {
      {at(2001, 3, 7), 1, 4},          // Wednesday
      {at(2001, 3, 7), 2, 3},          // counted from Monday
      {at(2001, 3, 7), 0, 4},          // system first day: Sunday
      {at(1899, 12, 30), 1, 7},        // Saturday
      {at(1899, 12, 29, 12), 1, 6},    // Friday, a negative OLE date
      {at(1899, 12, 31), 1, 1},        // Sunday
      {at(2004, 3, 5), 1, 6},          // Friday
      {at(2000, 2, 29), 1, 3},         // Tuesday
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(showParts(r.when) + " first " + std::to_string(r.firstDay));
    EXPECT_EQ(weekdayOf(toOleDate(r.when), r.firstDay), r.want);
  }
  EXPECT_EQ(errorOf([] { weekdayOf(0.0, 8); }), 5);
  EXPECT_DOUBLE_EQ(dateOnly(toOleDate(at(2001, 3, 7, 14, 5, 9))), 36957.0);
  EXPECT_DOUBLE_EQ(timeOnly(toOleDate(at(2001, 3, 7, 14, 5, 9))), 50709.0 / 86400.0);
  // The date part is cut towards zero. Rounding down would give -2, the wrong day, and the time
  // would no longer be the 0.25 that means 06:00.
  EXPECT_DOUBLE_EQ(dateOnly(-1.25), -1.0);
  EXPECT_DOUBLE_EQ(timeOnly(-1.25), 0.25);
}

TEST(WallTime, ConvertsInTheLocalZone) {
  using namespace std::chrono;
  // 2001-03-07 14:05:09 UTC is Unix time 983973909.
  const system_clock::time_point t = system_clock::from_time_t(983973909);
  const double stamp = 36957.0 + 50709.0 / 86400.0;
  {
    // The inner block ends the zone's life, so TZ is restored before the next zone is set.
    ScopedTz tz("UTC0");
    EXPECT_DOUBLE_EQ(oleFromTimePoint(t), stamp);
    EXPECT_EQ(timePointFromOle(stamp), t);
    // Fractions of a second are kept in this direction; the rounding to seconds happens in
    // fromOleDate.
    EXPECT_DOUBLE_EQ(oleFromTimePoint(t + 500ms), stamp + 0.5 / 86400.0);
    // 1899-12-29 06:00 UTC, before day zero.
    const system_clock::time_point old = system_clock::from_time_t(-2209226400);
    EXPECT_EQ(fromOleDate(oleFromTimePoint(old)), at(1899, 12, 29, 6));
    EXPECT_EQ(timePointFromOle(-1.25), old);
  }
  {
    // The same moment is 09:05:09 in New York (standard time in March 2001).
    ScopedTz tz("EST5EDT,M4.1.0,M10.5.0");
    // The zone text spells out its own rules: five hours behind UTC, with summer time from the
    // first Sunday in April to the last in October. 7 March is before that, so 14:05:09 becomes
    // 09:05:09.
    EXPECT_EQ(fromOleDate(oleFromTimePoint(t)), at(2001, 3, 7, 9, 5, 9));
    EXPECT_EQ(timePointFromOle(toOleDate(at(2001, 3, 7, 9, 5, 9))), t);
    // Summer time: 2001-07-01 12:00 UTC is 08:00 local.
    const system_clock::time_point summer = system_clock::from_time_t(993988800);
    EXPECT_EQ(fromOleDate(oleFromTimePoint(summer)).hour, 8);
  }
}

// The month comes first unless that is impossible: 13/4/2005 is read as 13 April, and 13/13/2005
// fails. A four-digit number in front is the year. Two-digit years split as in makeDate, 05 to
// 2005 and 35 to 1935. A month and year alone mean the first of the month, and a time alone falls
// on day zero. Day and month without a year are refused, as is anything left over.
TEST(DateText, ReadsTheUsOrderAndMonthNames) {
  struct {
    std::string_view text;
    std::optional<DateTimeParts> want;
  } const rows[] = {
      {"4/7/2005", at(2005, 4, 7)},
      {"04-07-2005", at(2005, 4, 7)},
      {"4.7.2005", at(2005, 4, 7)},
      {"2005-04-07", at(2005, 4, 7)},
      {"2005/4/7", at(2005, 4, 7)},
      {"13/4/2005", at(2005, 4, 13)},
      {"4/7/05", at(2005, 4, 7)},
      {"4/7/35", at(1935, 4, 7)},
      {"7 April 2005", at(2005, 4, 7)},
      {"April 7, 2005", at(2005, 4, 7)},
      {"7-Apr-05", at(2005, 4, 7)},
      {"Thursday, April 07, 2005", at(2005, 4, 7)},
      {"APRIL 2005", at(2005, 4, 1)},
      {"1:05:01 PM", at(1899, 12, 30, 13, 5, 1)},
      {"13:05", at(1899, 12, 30, 13, 5)},
      {"1 PM", at(1899, 12, 30, 13)},
      {"12:00:01 AM", at(1899, 12, 30, 0, 0, 1)},
      {"12:30 PM", at(1899, 12, 30, 12, 30)},
      {"1:05p", at(1899, 12, 30, 13, 5)},
      {"4/7/2005 1:05:01 PM", at(2005, 4, 7, 13, 5, 1)},
      {"1:05:01 PM 4/7/2005", at(2005, 4, 7, 13, 5, 1)},
      {" 2/29/2000 ", at(2000, 2, 29)},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"4/7", std::nullopt},
      {"2/30/2005", std::nullopt},
      {"2/29/2001", std::nullopt},
      {"13/13/2005", std::nullopt},
      {"25:00", std::nullopt},
      {"13:00 PM", std::nullopt},
      {"12:60", std::nullopt},
      {"abc", std::nullopt},
      {"36526", std::nullopt},
      {"4/7/2005 x", std::nullopt},
      {"1:", std::nullopt},
      {"4/7/99999", std::nullopt},
      {"4/7/1234567890", std::nullopt},
      {"4\7\2005", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(show(r.text));
    const std::optional<double> got = parseDateText(r.text);
    // Ends the test on a mismatch, so that below both optionals hold a value whenever `got` does.
    ASSERT_EQ(got.has_value(), r.want.has_value());
    if (got) {
      EXPECT_EQ(fromOleDate(*got), *r.want);
    }
  }
}
