/*
 * Converts between OLE dates, calendar parts, system clock times and date text. Decoding turns an
 * OLE value into whole seconds on a linear time line, and floor division then splits that count
 * into a day and a second of the day, alike on both sides of day zero. Encoding goes the other way
 * and puts back the OLE form for negative days. A system clock time skips the whole-second count
 * on its way in, so that it keeps its fraction. Text is cut into tokens, a time is taken out
 * first, the rest is read as a date, and the checked parts are then encoded like any others.
 */
#include "platform/values/dates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "platform/values/errors.h"
#include "platform/values/locale_c.h"

namespace vor::values {

namespace {

// OLE day 0 (1899-12-30) is day -25569 of the Unix epoch.
constexpr std::int64_t kOleEpochOffset = 25569;
constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds towards minus infinity where plain division rounds towards zero: floorDivI(-1, 86400) is
// -1, not 0, so a second before midnight belongs to the day before. Callers pass a positive b.
std::int64_t floorDivI(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// For a positive b the result is 0 to b - 1 even when a is negative: floorModI(-1, 86400) is
// 86399.
std::int64_t floorModI(std::int64_t a, std::int64_t b) { return a - floorDivI(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // Counts January and February to the year before, so that the year starts in March and a leap
  // day falls at its end.
  y -= m <= 2;
  const std::int64_t era = floorDivI(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2000-01-01: era 4, yoe 399,
  // doy 306, doe 146037, which gives 10957, and with kOleEpochOffset 36526.
  return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, again with years that start in March.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = floorDivI(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: doe 146096 gives 145999 / 365 = 399, where 400 would be a year too far.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// OLE day numbers of the first and last valid day.
const std::int64_t kFirstOleDay = daysFromCivil(100, 1, 1) + kOleEpochOffset;
const std::int64_t kLastOleDay = daysFromCivil(9999, 12, 31) + kOleEpochOffset;

// Whole seconds on the linear time line (days since day zero x 86400),
// rounded to the nearest second; RuntimeError 6 when outside the valid range.
std::int64_t linearSecondsOf(double oleDate) {
  // A coarse check that keeps NaN, infinities and huge values away from llround. The margin of a
  // day is needed below, because -657434.75 is 18:00 on the first valid day.
  if (!std::isfinite(oleDate) || oleDate <= kOleDateMin - 1.0 || oleDate >= kOleDateMax + 1.0)
    throw RuntimeError(err::Overflow);
  const std::int64_t s = std::llround(linearFromOle(oleDate) * static_cast<double>(kSecondsPerDay));
  // The exact check comes after rounding, which can carry a value past the end: 2958465.999999
  // rounds up to the midnight after the last day and is refused.
  if (s < kFirstOleDay * kSecondsPerDay || s >= (kLastOleDay + 1) * kSecondsPerDay)
    throw RuntimeError(err::Overflow);
  return s;
}

// Linear seconds back to an OLE date; RuntimeError `errorNumber` outside the range.
double oleFromLinearSeconds(std::int64_t s, int errorNumber) {
  if (s < kFirstOleDay * kSecondsPerDay || s >= (kLastOleDay + 1) * kSecondsPerDay)
    throw RuntimeError(errorNumber);
  const std::int64_t days = floorDivI(s, kSecondsPerDay);
  const std::int64_t secs = s - days * kSecondsPerDay;
  const double frac = static_cast<double>(secs) / static_cast<double>(kSecondsPerDay);
  // Before day zero the fraction is subtracted, as OLE has it: -64800 seconds is day -1 plus 21600
  // seconds, so -1 - 0.25 = -1.25.
  return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

DateTimeParts partsFromLinearSeconds(std::int64_t s) {
  const std::int64_t days = floorDivI(s, kSecondsPerDay);
  const std::int64_t secs = s - days * kSecondsPerDay;
  DateTimeParts p;
  civilFromDays(days - kOleEpochOffset, p.year, p.month, p.day);
  p.hour = static_cast<int>(secs / 3600);
  p.minute = static_cast<int>(secs / 60 % 60);
  p.second = static_cast<int>(secs % 60);
  return p;
}

// Does no checking of its own; toOleDate tests the parts before it calls this.
std::int64_t linearSecondsOfParts(const DateTimeParts& p) {
  const std::int64_t days = daysFromCivil(p.year, p.month, p.day) + kOleEpochOffset;
  return days * kSecondsPerDay + p.hour * 3600 + p.minute * 60 + p.second;
}

// --- date text ------------------------------------------------------------

// `word` (lower case) equals `name` ignoring case, or its first three letters.
bool matchesEnglishName(const std::string& word, std::string_view name) {
  const auto same = [&](std::size_t n) {
    if (word.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (word[i] != c_locale::asciiLower(name[i])) return false;
    }
    return true;
  };
  return same(name.size()) || same(3);
}

enum class DateTokKind { Number, Word, Sep };
// The field order matters to the brace initialisation of separators in tokenizeDateText. digits
// counts leading zeros too, so "05" and "0005" have the same value but are read as different
// years.
struct DateTok {
  DateTokKind kind = DateTokKind::Number;
  std::int64_t value = 0;  // Number
  int digits = 0;          // Number
  std::string text;        // Word (lower case) or the separator
};

// Returns false on a character that no date can hold, line breaks included. Letters and digits
// need no blank between them: "1:05p" gives 1, ":", 5 and "p".
bool tokenizeDateText(std::string_view s, std::vector<DateTok>& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c >= '0' && c <= '9') {
      DateTok t;
      t.kind = DateTokKind::Number;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // At most nine digits, so that the value fits the casts to int in parseDateText.
        if (++t.digits > 9) return false;
        t.value = t.value * 10 + (s[i] - '0');
        ++i;
      }
      out.push_back(t);
    } else if (c_locale::isAsciiLetter(static_cast<char>(c))) {
      DateTok t;
      t.kind = DateTokKind::Word;
      while (i < s.size() && c_locale::isAsciiLetter(s[i])) {
        t.text.push_back(c_locale::asciiLower(s[i]));
        ++i;
      }
      out.push_back(t);
    } else if (c == '/' || c == '-' || c == '.' || c == ',' || c == ':') {
      out.push_back(DateTok{DateTokKind::Sep, 0, 0, std::string(1, static_cast<char>(c))});
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// 1-12 for an English month name (full or its first three letters), else 0.
int monthFromWord(const std::string& w) {
  for (std::size_t i = 0; i < c_locale::kMonthNames.size(); ++i) {
    if (matchesEnglishName(w, c_locale::kMonthNames[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

bool isDayName(const std::string& w) {
  for (const auto n : c_locale::kDayNames) {
    if (matchesEnglishName(w, n)) return true;
  }
  return false;
}

// "am"/"a" -> 1, "pm"/"p" -> 2, else 0.
int ampmFromWord(const std::string& w) {
  if (w == "am" || w == "a") return 1;
  if (w == "pm" || w == "p") return 2;
  return 0;
}

// Only one or two digits are windowed: "05" is 2005 and "35" is 1935, while "005" stays 5 and is
// then refused as a year before 100.
std::int64_t windowYear(const DateTok& t) {
  if (t.digits <= 2) return t.value < 30 ? 2000 + t.value : 1900 + t.value;
  return t.value;
}

}  // namespace

int daysInMonth(std::int64_t y, int m) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the array, so it must be 1 to 12; toOleDate and parseDateText test it first.
  return m == 2 && isLeapYear(y) ? 29 : kDays[static_cast<std::size_t>(m - 1)];
}

// Mirrors the fraction of a negative value: -1.25 has d = -1 and becomes -1 + 0.25 = -0.75. Values
// from zero up are the same on both lines.
double linearFromOle(double oleDate) {
  if (oleDate >= 0.0) return oleDate;
  const double d = std::trunc(oleDate);
  return d + (d - oleDate);
}

// Undoes linearFromOle: -0.75 has floor -1 and a fraction of 0.25, which gives -1.25.
double oleFromLinear(double linear) {
  const double d = std::floor(linear);
  if (d >= 0.0) return linear;
  return d - (linear - d);
}

double toOleDate(const DateTimeParts& p) {
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > daysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 ||
      p.second < 0 || p.second > 59)
    throw RuntimeError(err::InvalidProcedureCall);
  return oleFromLinearSeconds(linearSecondsOfParts(p), err::InvalidProcedureCall);
}

DateTimeParts fromOleDate(double oleDate) { return partsFromLinearSeconds(linearSecondsOf(oleDate)); }

double makeDate(int yearArg, int monthArg, int dayArg) {
  std::int64_t y = yearArg;
  // The two-digit window applies to the argument before months are carried, so makeDate(0, 0, 1)
  // starts from 2000 and ends in December 1999.
  if (y >= 0 && y <= 29) y += 2000;
  else if (y >= 30 && y <= 99) y += 1900;
  const std::int64_t m0 = static_cast<std::int64_t>(monthArg) - 1;
  y += floorDivI(m0, 12);
  const int m = static_cast<int>(floorModI(m0, 12)) + 1;
  // Wider than the valid years on purpose, since the day can still lead back into range:
  // makeDate(9999, 13, 0) passes through January 10000 and gives 9999-12-31. oleFromLinearSeconds
  // makes the exact check.
  if (y < 0 || y > 20000) throw RuntimeError(err::InvalidProcedureCall);
  const std::int64_t days = daysFromCivil(y, m, 1) + kOleEpochOffset + (static_cast<std::int64_t>(dayArg) - 1);
  return oleFromLinearSeconds(days * kSecondsPerDay, err::InvalidProcedureCall);
}

// Only the total counts, so parts may be negative: makeTime(1, -30, 0) is 1800 seconds, or 00:30.
// makeTime(-1, 0, 0) is day -1 plus 82800 seconds, which encodes as about -1.9583.
double makeTime(int h, int m, int s) {
  const std::int64_t total = static_cast<std::int64_t>(h) * 3600 + static_cast<std::int64_t>(m) * 60 + s;
  return oleFromLinearSeconds(total, err::InvalidProcedureCall);
}

// Rounds to the second before cutting, so a time within half a second of midnight gives the next
// day.
double dateOnly(double oleDate) {
  const std::int64_t s = linearSecondsOf(oleDate);
  return oleFromLinearSeconds(floorDivI(s, kSecondsPerDay) * kSecondsPerDay, err::Overflow);
}

// The result is at least 0 and below 1, also for negative dates: -1.25 gives 0.25.
double timeOnly(double oleDate) {
  const std::int64_t s = linearSecondsOf(oleDate);
  return static_cast<double>(floorModI(s, kSecondsPerDay)) / static_cast<double>(kSecondsPerDay);
}

int yearOf(double d) { return fromOleDate(d).year; }
int monthOf(double d) { return fromOleDate(d).month; }
int dayOfMonth(double d) { return fromOleDate(d).day; }

int weekdayOf(double oleDate, int firstDayOfWeek) {
  if (firstDayOfWeek == 0) firstDayOfWeek = 1;  // "system" first day: Sunday in the C locale
  if (firstDayOfWeek < 1 || firstDayOfWeek > 7) throw RuntimeError(err::InvalidProcedureCall);
  const std::int64_t days = floorDivI(linearSecondsOf(oleDate), kSecondsPerDay);
  // Day zero, 1899-12-30, was a Saturday (7).
  const int sundayBased = static_cast<int>(floorModI(days + 6, 7)) + 1;
  // Turns the Sunday-based day round to the chosen start: with Monday (2) first, a Sunday (1)
  // gives floorModI(-1, 7) + 1 = 7.
  return static_cast<int>(floorModI(sundayBased - firstDayOfWeek, 7)) + 1;
}

double oleFromTimePoint(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  // Floor rather than truncation keeps the fraction from 0 up to 1 for times before 1970 as well.
  // localtime_r takes whole seconds, so the fraction is added back afterwards.
  const auto whole = floor<seconds>(tp);
  const double frac = duration<double>(tp - whole).count();
  const std::time_t t = static_cast<std::time_t>(whole.time_since_epoch().count());
  std::tm lt{};
  if (localtime_r(&t, &lt) == nullptr) throw RuntimeError(err::Overflow);
  const std::int64_t days = daysFromCivil(lt.tm_year + 1900LL, lt.tm_mon + 1, lt.tm_mday) + kOleEpochOffset;
  if (days < kFirstOleDay || days > kLastOleDay) throw RuntimeError(err::Overflow);
  const int sec = std::min(lt.tm_sec, 59);  // a leap second shows as :59
  const double linear =
      static_cast<double>(days) +
      (lt.tm_hour * 3600.0 + lt.tm_min * 60.0 + sec + frac) / static_cast<double>(kSecondsPerDay);
  return oleFromLinear(linear);
}

std::chrono::system_clock::time_point timePointFromOle(double oleDate) {
  const DateTimeParts p = fromOleDate(oleDate);
  std::tm lt{};
  lt.tm_year = p.year - 1900;
  lt.tm_mon = p.month - 1;
  lt.tm_mday = p.day;
  lt.tm_hour = p.hour;
  lt.tm_min = p.minute;
  lt.tm_sec = p.second;
  // Lets mktime work out whether daylight saving time applies; a 0 would declare standard time and
  // shift summer times.
  lt.tm_isdst = -1;
  const std::time_t t = std::mktime(&lt);
  return std::chrono::system_clock::from_time_t(t);
}

std::optional<double> parseDateText(std::string_view text) {
  std::vector<DateTok> toks;
  if (!tokenizeDateText(text, toks) || toks.empty()) return std::nullopt;

  // Time: N ':' N [':' N] [am/pm], or N am/pm. It is taken out of the list;
  // the rest must be a date (or nothing).
  int h = -1, mi = 0, se = 0, ampm = 0;
  // An empty range at the end means that no time was found and no token is skipped below.
  std::size_t timeBegin = toks.size(), timeEnd = toks.size();
  // Takes the first time it meets. In "4/7/2005 1:05:01 PM" that is tokens 5 to 10, which leaves
  // 4, 7 and 2005 for the date.
  for (std::size_t i = 0; i + 1 < toks.size(); ++i) {
    if (toks[i].kind != DateTokKind::Number) continue;
    const DateTok& next = toks[i + 1];
    if (next.kind == DateTokKind::Sep && next.text == ":") {
      if (i + 2 >= toks.size() || toks[i + 2].kind != DateTokKind::Number) return std::nullopt;
      h = static_cast<int>(toks[i].value);
      mi = static_cast<int>(toks[i + 2].value);
      std::size_t j = i + 3;
      if (j + 1 < toks.size() && toks[j].kind == DateTokKind::Sep && toks[j].text == ":" &&
          toks[j + 1].kind == DateTokKind::Number) {
        se = static_cast<int>(toks[j + 1].value);
        j += 2;
      }
      if (j < toks.size() && toks[j].kind == DateTokKind::Word && ampmFromWord(toks[j].text) != 0) {
        ampm = ampmFromWord(toks[j].text);
        ++j;
      }
      timeBegin = i;
      timeEnd = j;
      break;
    }
    if (next.kind == DateTokKind::Word && ampmFromWord(next.text) != 0) {
      h = static_cast<int>(toks[i].value);
      ampm = ampmFromWord(next.text);
      timeBegin = i;
      timeEnd = i + 2;
      break;
    }
  }
  // h stays -1 without a time. On the 12-hour clock 12 AM becomes 0, 12 PM stays 12 and 1 PM
  // becomes 13.
  if (h >= 0) {
    if (mi > 59 || se > 59) return std::nullopt;
    if (ampm != 0) {
      if (h > 12) return std::nullopt;
      if (ampm == 1 && h == 12) h = 0;
      if (ampm == 2 && h < 12) h += 12;
    } else if (h > 23) {
      return std::nullopt;
    }
  }

  // Date from the remaining tokens: numbers, at most one month name, an
  // optional day name; separators are only separators.
  std::vector<const DateTok*> nums;
  int monthWord = 0;
  bool anyDateToken = false;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    if (i >= timeBegin && i < timeEnd) continue;
    const DateTok& t = toks[i];
    if (t.kind == DateTokKind::Sep) continue;
    anyDateToken = true;
    if (t.kind == DateTokKind::Number) {
      nums.push_back(&t);
    } else if (const int mw = monthFromWord(t.text); mw != 0 && monthWord == 0) {
      monthWord = mw;
    } else if (!isDayName(t.text)) {
      // Refuses unknown words and also a second month name, which fails the test above and is no
      // day name either.
      return std::nullopt;
    }
  }
  std::int64_t y = 0;
  int mo = 0, d = 0;
  // Tells a year from a day: three or more digits, or a value no day can have, so "35" counts as a
  // year but "05" does not.
  const auto isYearLike = [](const DateTok* t) { return t->digits >= 3 || t->value > 31; };
  if (anyDateToken) {
    if (monthWord != 0) {
      mo = monthWord;
      if (nums.size() == 2) {
        if (isYearLike(nums[0])) {
          y = windowYear(*nums[0]);
          d = static_cast<int>(nums[1]->value);
        } else {
          d = static_cast<int>(nums[0]->value);
          y = windowYear(*nums[1]);
        }
      } else if (nums.size() == 1 && isYearLike(nums[0])) {
        y = windowYear(*nums[0]);
        d = 1;
      } else {
        return std::nullopt;
      }
    } else if (nums.size() == 3) {
      if (isYearLike(nums[0])) {
        y = windowYear(*nums[0]);
        mo = static_cast<int>(nums[1]->value);
        d = static_cast<int>(nums[2]->value);
      } else {
        mo = static_cast<int>(nums[0]->value);
        d = static_cast<int>(nums[1]->value);
        y = windowYear(*nums[2]);
        // Swaps only if the second number can be a month; "13/14/2005" stays as it is and fails
        // the range check below.
        if (mo > 12 && d >= 1 && d <= 12) std::swap(mo, d);
      }
    } else {
      return std::nullopt;
    }
    // The month is tested before daysInMonth uses it as an index.
    if (y < 100 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo)) return std::nullopt;
  } else if (h < 0) {
    return std::nullopt;
  }

  // The defaults are day zero at midnight, so a time alone lands on day zero and a date alone at
  // 00:00. The parts have been checked by now, so toOleDate does not throw.
  DateTimeParts p;
  if (anyDateToken) {
    p.year = static_cast<int>(y);
    p.month = mo;
    p.day = d;
  }
  if (h >= 0) {
    p.hour = h;
    p.minute = mi;
    p.second = se;
  }
  return toOleDate(p);
}

}  // namespace vor::values
