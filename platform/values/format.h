// Date, time and number pictures, in the two families the programs use, with
// the C locale's English names and "AM"/"PM".
//
// (a) Stamp pictures of calendar parts, formatDateParts for the date and
// formatTimeParts for the time (ring log stamps, echo file names, console
// stamps). Text in single quotes is literal ('' is one quote); every other
// character that is not a picture letter is copied.
// | date picture  | meaning                        | time picture  | meaning                       |
// |---------------|--------------------------------|---------------|-------------------------------|
// | d  / dd       | day 7 / 07                     | h  / hh       | hour of 12: 2 / 02            |
// | ddd / dddd    | Wed / Wednesday                | H  / HH       | hour of 24: 14 / 14, 9 / 09   |
// | M  / MM       | month 3 / 03                   | m  / mm       | minute 5 / 05                 |
// | MMM / MMMM    | Mar / March                    | s  / ss       | second 9 / 09                 |
// | y / yy / yyyy | 1 / 01 / 2001                  | t  / tt       | P / PM                        |
// | g, gg         | A.D.                           |               |                               |
// Letters of the other family are literal ("h" in a date picture stays "h").
// Examples: "MM'/'dd'/'yyyy" -> 03/07/2001, " hh':'mm':'ss tt " -> " 02:05:09 PM ",
// "yyyyMMdd" -> 20010307, " HH':'mm':'ss':'tt" -> " 14:05:09:PM", "MM/dd/yy" -> 03/07/01.
//
// (b) Pictures of a value, formatPicture(value, picture): the texts the
// programs show and store (dates of the schedules, stamps of the status bars).
// Named pictures (any case):
// | "General Date" | 3/7/2001 2:05:09 PM (date alone: 3/7/2001; day zero: 2:05:09 PM) |
// | "Long Date"    | Wednesday, March 7, 2001  | "Long Time"   | 2:05:09 PM  |
// | "Medium Date"  | 07-Mar-01                 | "Medium Time" | 02:05 PM    |
// | "Short Date"   | 3/7/2001                  | "Short Time"  | 14:05       |
// | "General Number" 1234.5 | "Fixed" 1234.50 | "Standard" 1,234.50 | "Percent" 123450.00% |
// | "Scientific" 1.23E+03 | "Currency" $1,234.50 / ($1,234.50) | "Yes/No", "True/False", "On/Off" |
// Date pictures (letters in any case):
// | d dd ddd dddd ddddd dddddd | 7, 07, Wed, Wednesday, short date, long date          |
// | m mm mmm mmmm              | month 3, 03, Mar, March; m/mm right after an hour is the minute |
// | y yy yyyy                  | day of the year 66, 01, 2001                          |
// | h hh / n nn / s ss         | hour (12-hour when an AM/PM token is present), minute, second |
// | w ww q                     | weekday 1-7 (Sunday 1), week of the year, quarter     |
// | AM/PM am/pm A/P a/p AMPM   | PM, pm, P, p, PM                                      |
// | c, ttttt                   | general date, long time                               |
// | / :                        | date and time separators ("/" and ":")                |
// Number pictures: 0 (digit or 0), # (digit or nothing), . (decimal point),
// "," among the whole digits (thousands grouping), % (x100, shown), E+0 E-0
// e+0 e-0 (exponent), up to four sections "positive;negative;zero;null".
// Rounding is half away from zero on the 15 significant digits a Double
// holds: formatPicture(2.5, "0") = "3", formatPicture(1.005, "0.00") = "1.01".
// Everywhere: "text" and \c are literal; any other character is copied.
// Not supported (copied as literal text): string pictures (@ & < >), the
// thousands-scaling comma before the point, "[colour]" sections.
// A value the picture cannot take (text that is no number or date) comes back
// as the text toText gives; Null and Empty give the fourth section (or "").
// No picture makes formatPicture throw; a number outside the date range under
// a date picture is RuntimeError 6 (out of range).
#pragma once

#include <string>
#include <string_view>

#include "platform/values/dates.h"
#include "platform/values/variant.h"

namespace vor::values {

// The date and the time of `when` under a stamp picture (a).
std::string formatDateParts(const DateTimeParts& when, std::string_view picture);
std::string formatTimeParts(const DateTimeParts& when, std::string_view picture);

// `value` under a picture (b); no picture: as toText gives it.
std::string formatPicture(const Variant& value, std::string_view picture = {});

// The general date of an OLE date (what toText gives for a date).
std::string formatGeneralDate(double oleDate);

}  // namespace vor::values
