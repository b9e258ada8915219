// Dates as the suite stores and carries them: OLE dates (a double counting
// days since 1899-12-30 00:00, the time of day as the fraction), their
// calendar parts, the builders the programs use, local wall time and the
// reading of a date in text.
//
// OLE encoding (what the databases store and the bus carries):
// | OLE value | date and time           | note                                          |
// |-----------|-------------------------|-----------------------------------------------|
// | 0.0       | 1899-12-30 00:00:00     | day zero; a time alone is a time on day zero  |
// | 1.0       | 1899-12-31              |                                               |
// | 2.0       | 1900-01-01              | no 1900-02-29 problem: 60.0 is 1900-02-28     |
// | 36526.0   | 2000-01-01              |                                               |
// | 2.25      | 1900-01-01 06:00        |                                               |
// | -1.25     | 1899-12-29 06:00        | negative: the fraction still counts forwards  |
// | -0.25     | 1899-12-30 06:00        | same moment as 0.25 (OLE's own ambiguity)     |
// Valid range: 100-01-01 (-657434.0) to 9999-12-31 23:59:59 (2958465.99999...).
// Decoding rounds to the nearest second; anything out of range (or NaN)
// throws RuntimeError 6 (out of range); builders that leave the range throw 5
// (an argument is not valid).
//
// Arithmetic (makeTime, the schedules' day counts) works on the linear time
// line (linearFromOle), not on the raw OLE value, so it is right across day
// zero and for negative dates; plain "date + 1" on a raw OLE value is right
// only from day zero on.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vor::values {

struct DateTimeParts {
  int year = 1899;
  int month = 12;  // 1-12
  int day = 30;    // 1-31
  int hour = 0;    // 0-23
  int minute = 0;
  int second = 0;
  friend bool operator==(const DateTimeParts&, const DateTimeParts&) = default;
};

inline constexpr double kOleDateMin = -657434.0;           // 100-01-01
inline constexpr double kOleDateMax = 2958465.99999999;    // 9999-12-31 23:59:59

// Calendar parts to an OLE date. Parts must be a real date and time
// (month 1-12, day within the month, 0-23:0-59:0-59, year 100-9999), else
// RuntimeError 5. makeDate/makeTime roll values outside those ranges over.
double toOleDate(const DateTimeParts& parts);
// OLE date to calendar parts, rounded to the nearest second.
DateTimeParts fromOleDate(double oleDate);

// Days since 1899-12-30 with the time as a fraction that always counts
// forwards (floor semantics): the time line the arithmetic works on.
double linearFromOle(double oleDate);
double oleFromLinear(double linear);

// makeDate(year, month, day): years 0-29 are 2000-2029 and 30-99 are
// 1930-1999; a month outside 1-12 moves into earlier or later years
// (month 13 of 2000 is January 2001, month 0 is December 1999); a day outside
// the month counts on from the month's first (day 0 is the last day of the
// month before, day 32 of January is 1 February).
double makeDate(int year, int month, int day);
// makeTime(hour, minute, second): the total of the three as a time, so
// minutes of 60 or more carry into the hour and 24 hours or more into the
// next day (makeTime(24, 5, 0) is 1899-12-31 00:05, OLE 1.0034722...).
// Negative totals go back from day zero (makeTime(-1, 0, 0) is 1899-12-29 23:00).
double makeTime(int hour, int minute, int second);

// The date alone (time 00:00) and the time alone (on day zero).
double dateOnly(double oleDate);
double timeOnly(double oleDate);

// The year (100-9999), the month (1-12) and the day of the month (1-31) of
// a date.
int yearOf(double oleDate);
int monthOf(double oleDate);
int dayOfMonth(double oleDate);
// The days of `month` (1 to 12) in `year` of the Gregorian calendar.
int daysInMonth(std::int64_t year, int month);
// The day of the week counted from `firstDayOfWeek` (1 Sunday ... 7 Saturday;
// 0 is Sunday too): 1 for that day; with the default, 1 Sunday to 7 Saturday.
// RuntimeError 5 for a first day outside 0-7.
int weekdayOf(double oleDate, int firstDayOfWeek = 1);

// Local wall time (the TZ of the process) to and from OLE dates. The way
// there keeps fractions of a second; the way back is to the whole second.
// A local time that a clock change skips or repeats is resolved as the C
// library's mktime does with tm_isdst = -1.
double oleFromTimePoint(std::chrono::system_clock::time_point tp);
std::chrono::system_clock::time_point timePointFromOle(double oleDate);

// A date or a time in text (what toDate reads), in the English (United
// States) order of the C locale:
// | text                          | value                                     |
// |-------------------------------|-------------------------------------------|
// | "4/7/2005", "04-07-2005"      | 7 April 2005 (month first)                |
// | "2005-04-07", "2005/4/7"      | 7 April 2005 (a 4-digit first number is the year) |
// | "13/4/2005"                   | 13 April 2005 (a first number above 12 is the day) |
// | "4/7/05", "4/7/35"            | 2005, 1935 (two-digit years: 00-29 -> 20xx, 30-99 -> 19xx) |
// | "7 April 2005", "April 7, 2005", "7-Apr-05", "Thursday, April 07, 2005" | month names, 3 letters or full |
// | "1:05:01 PM", "13:05", "1 PM", "12:00:01 AM", "1:05p" | a time on day zero          |
// | "4/7/2005 1:05:01 PM"         | date and time                             |
// | "", "4/7", "2/30/2005", "25:00", "abc", "36526" | not a date                |
std::optional<double> parseDateText(std::string_view text);

}  // namespace vor::values
