/*
 * Turns values into what a field of a given type can store, into text, and back from text to
 * numbers and dates. toFieldValue is the centre: it sends a value to the numeric, currency,
 * boolean, text or date helpers, which return the converted value or raise a database error.
 * toCriteriaValue reuses it and sorts its errors into a mismatch and an empty result. Dates are
 * OLE day numbers, reached through a day count from 1970. The functions share no state; the
 * parsers report bad text as nullopt and leave the error to their caller.
 */
#include "platform/db/convert.h"
#include "platform/db/db.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vor::db::detail {
namespace {

using values::CurrencyValue;
using values::DateValue;

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March here, so that a leap day falls at the end of its year and needs
  // no case of its own.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. For 1970-01-01 the year is 1969 and doy 306, so doe is 135080; with era 4
  // that makes 584388 + 135080 - 719468 = 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365; the last term keeps the final day of the 400
  // years in year 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

constexpr std::int64_t kOleEpochDays = 25569;  // 1899-12-30 to 1970-01-01
constexpr double kMinOleDate = -657434.0;      // 100-01-01
constexpr double kMaxOleDate = 2958465.999999;  // 9999-12-31 23:59:59

bool leapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1 to 12, since it indexes the table; callers test the month first.
unsigned daysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// An OLE date from its parts; the time of a date before the epoch counts
// away from zero, as OLE dates do.
double oleFrom(std::int64_t days, double timeFraction) {
  // 6:00 AM on 1899-12-29 is day -1 and thus -1.25, not -0.75.
  return days >= 0 ? days + timeFraction : days - timeFraction;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Scanner over a date text.
struct Scan {
  std::string_view s;
  std::size_t p = 0;
  bool end() const { return p >= s.size(); }
  bool eat(char c) {
    if (!end() && s[p] == c) {
      ++p;
      return true;
    }
    return false;
  }
  void blanks() {
    while (!end() && s[p] == ' ') ++p;
  }
  // 1 to `maxDigits` decimal digits.
  std::optional<int> number(int maxDigits, int* digits = nullptr) {
    // Digits beyond maxDigits stay unread for the next step to refuse: the hour of "123:00" reads
    // as 12 and then the colon is missing.
    int n = 0, count = 0;
    while (!end() && s[p] >= '0' && s[p] <= '9' && count < maxDigits) {
      n = n * 10 + (s[p] - '0');
      ++p;
      ++count;
    }
    if (digits) *digits = count;
    if (count == 0) return std::nullopt;
    return n;
  }
};

// "h:mm[:ss] [AM|PM]" at the scanner; the time as a fraction of a day.
std::optional<double> scanTime(Scan& sc) {
  auto h = sc.number(2);
  if (!h || !sc.eat(':')) return std::nullopt;
  int md = 0;
  auto mi = sc.number(2, &md);
  if (!mi || md != 2) return std::nullopt;
  int sec = 0;
  if (sc.eat(':')) {
    int sd = 0;
    auto s = sc.number(2, &sd);
    if (!s || sd != 2) return std::nullopt;
    sec = *s;
  }
  sc.blanks();
  int hour = *h;
  if (sc.p + 2 <= sc.s.size()) {
    std::string_view ap = sc.s.substr(sc.p, 2);
    bool am = equalsNoCase(ap, "am"), pm = equalsNoCase(ap, "pm");
    if (am || pm) {
      if (hour < 1 || hour > 12) return std::nullopt;
      // 12 AM becomes 0, 12 PM stays 12 and 2 PM becomes 14.
      hour = hour % 12 + (pm ? 12 : 0);
      sc.p += 2;
    }
  }
  if (hour > 23 || *mi > 59 || sec > 59) return std::nullopt;
  return (hour * 3600 + *mi * 60 + sec) / 86400.0;
}

std::string formatG(double d, int precision) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", precision, d);
  return buf;
}

std::string currencyText(std::int64_t scaled) {
  const bool neg = scaled < 0;
  // Negated as unsigned, because the lowest 64-bit value has no positive counterpart.
  const std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  std::string s = std::to_string(mag / 10000);
  std::uint64_t frac = mag % 10000;
  if (frac != 0) {
    char buf[8];
    // The padding keeps leading zeros of the fraction: 10500 leaves 500, printed as 0500 and
    // trimmed to 05, which gives 1.05.
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    s += "." + f;
  }
  return neg ? "-" + s : s;
}

[[noreturn]] void conversionError() { raise(err::ConversionError); }
[[noreturn]] void overflowError() { raise(err::NumericOverflow); }

// The value as a number, for the numeric field types.
double numberOf(const Variant& v) {
  const auto& st = v.storage();
  switch (v.type()) {
    case values::VarType::Integer: return std::get<std::int16_t>(st);
    case values::VarType::Long: return std::get<std::int32_t>(st);
    case values::VarType::Byte: return std::get<std::uint8_t>(st);
    case values::VarType::Single: return std::get<float>(st);
    case values::VarType::Double: return std::get<double>(st);
    case values::VarType::Currency: return static_cast<double>(std::get<CurrencyValue>(st).scaled) / 10000.0;
    case values::VarType::Date: return std::get<DateValue>(st).oleDate;
    case values::VarType::Boolean: return std::get<bool>(st) ? -1.0 : 0.0;
    case values::VarType::String: {
      auto n = parseNumber(std::get<std::string>(st));
      if (!n) conversionError();
      return *n;
    }
    default: conversionError();
  }
}

// Rounds half to even and checks the range of a whole-number type.
std::int64_t wholeNumber(double d, double lo, double hi) {
  // Must come first: NaN would pass both range comparisons below, and casting it is undefined.
  // parseNumber hands over infinity for text such as 1e999.
  if (!std::isfinite(d)) overflowError();
  const double r = std::nearbyint(d);  // default rounding: half to even
  // The range is tested after rounding: for a Byte 255.4 becomes 255 and fits, while 255.5 becomes
  // 256 and overflows.
  if (r < lo || r > hi) overflowError();
  return static_cast<std::int64_t>(r);
}

std::int64_t currencyOf(const Variant& v) {
  const auto& st = v.storage();
  switch (v.type()) {
    // Whole numbers and Currency stay in integer arithmetic, since a double holds only 53 bits and
    // would lose the last digits of large amounts.
    case values::VarType::Currency: return std::get<CurrencyValue>(st).scaled;
    case values::VarType::Integer: return std::int64_t{std::get<std::int16_t>(st)} * 10000;
    case values::VarType::Long: return std::int64_t{std::get<std::int32_t>(st)} * 10000;
    case values::VarType::Byte: return std::int64_t{std::get<std::uint8_t>(st)} * 10000;
    case values::VarType::Boolean: return std::get<bool>(st) ? -10000 : 0;
    default: {
      const double scaled = numberOf(v) * 10000.0;
      // The bounds lie just inside the 64-bit range, so that the cast in wholeNumber cannot
      // overflow.
      return wholeNumber(scaled, -9.2233720368547e18, 9.2233720368547e18);
    }
  }
}

bool booleanOf(const Variant& v) {
  // The words come first; other text falls through to numberOf, so "0" is false, "-1" is true and
  // "maybe" raises a conversion error.
  if (const auto* s = v.getIf<std::string>()) {
    std::string_view t = trimBlanks(*s);
    if (equalsNoCase(t, "true") || equalsNoCase(t, "yes") || equalsNoCase(t, "on")) return true;
    if (equalsNoCase(t, "false") || equalsNoCase(t, "no") || equalsNoCase(t, "off")) return false;
  }
  if (const auto* b = v.getIf<bool>()) return *b;
  if (const auto* c = v.getIf<CurrencyValue>()) return c->scaled != 0;
  return numberOf(v) != 0.0;
}

}  // namespace

// Counts UTF-16 units, not bytes: continuation bytes are skipped, and a lead byte from 0xF0 up
// starts a four-byte character that takes two units, so an emoji counts 2 and an accented letter
// 1.
std::size_t textLength(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;
    n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

}  // namespace vor::db::detail

namespace vor::db {

// Cuts text to size UTF-16 units, counted as in textLength, without splitting a character; a size
// of 0 or less leaves nothing. cut, which may be null, tells whether something was dropped.
std::string HeldToFieldSize(std::string utf8, int size, bool* cut) {
  const std::size_t limit = size > 0 ? static_cast<std::size_t>(size) : 0;
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const std::size_t width = static_cast<unsigned char>(utf8[at]) >= 0xF0 ? 2 : 1;
    if (units + width > limit) break;
    units += width;
    ++at;
    while (at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) ++at;
  }
  const bool left = at < utf8.size();
  if (left) utf8.resize(at);
  if (cut) *cut = left;
  return utf8;
}

}  // namespace vor::db

namespace vor::db::detail {

// The form is checked by hand before from_chars sees it, because from_chars would also take words
// such as inf and nan.
std::optional<double> parseNumber(std::string_view text) {
  std::string_view s = trimBlanks(text);
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') {
    neg = s[i] == '-';
    ++i;
  }
  // The sign is left out of the parsed part, since from_chars refuses a leading plus; it is
  // applied at the end.
  const std::size_t start = i;
  int digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    int expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double value = 0;
  std::string_view body = s.substr(start);
  // from_chars takes no leading '+' or '.'-only forms beyond what we checked.
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ptr != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) value = std::numeric_limits<double>::infinity();
  return neg ? -value : value;
}

std::optional<double> parseDateText(std::string_view text) {
  Scan sc{trimBlanks(text)};
  if (sc.s.empty()) return std::nullopt;
  // ISO form first: yyyy-mm-dd[( |T)hh:mm[:ss]]
  {
    // Each form is tried on a copy of the scanner, so a form that does not fit leaves the start
    // untouched for the next.
    Scan iso = sc;
    int yd = 0;
    auto y = iso.number(4, &yd);
    // Four digits and a dash settle the form: an error after this ends the parse instead of trying
    // the others. "2001-03-07 18:00" gives 36957.75.
    if (y && yd == 4 && iso.eat('-')) {
      auto m = iso.number(2);
      if (!m || !iso.eat('-')) return std::nullopt;
      auto d = iso.number(2);
      if (!d || *m < 1 || *m > 12 || *d < 1 || static_cast<unsigned>(*d) > daysInMonth(*y, *m)) return std::nullopt;
      double t = 0;
      if (!iso.end()) {
        if (!iso.eat('T') && !iso.eat(' ')) return std::nullopt;
        iso.blanks();
        auto tt = scanTime(iso);
        if (!tt) return std::nullopt;
        t = *tt;
      }
      iso.blanks();
      if (!iso.end()) return std::nullopt;
      return oleFrom(daysFromCivil(*y, *m, *d) + kOleEpochDays, t);
    }
  }
  // m/d/yyyy [time] or time alone.
  Scan us = sc;
  auto first = us.number(4);
  if (!first) return std::nullopt;
  if (us.eat('/')) {
    auto d = us.number(2);
    if (!d || !us.eat('/')) return std::nullopt;
    int yd = 0;
    auto y = us.number(4, &yd);
    if (!y || yd == 3) return std::nullopt;
    int year = *y;
    // Two-digit years below 30 belong to the 2000s: 29 gives 2029, 30 gives 1930.
    if (yd <= 2) year += year < 30 ? 2000 : 1900;
    const int m = *first;
    if (m < 1 || m > 12 || *d < 1 || static_cast<unsigned>(*d) > daysInMonth(year, m)) return std::nullopt;
    double t = 0;
    us.blanks();
    if (!us.end()) {
      auto tt = scanTime(us);
      if (!tt) return std::nullopt;
      t = *tt;
      us.blanks();
      if (!us.end()) return std::nullopt;
    }
    return oleFrom(daysFromCivil(year, m, *d) + kOleEpochDays, t);
  }
  Scan tm = sc;
  auto t = scanTime(tm);
  if (!t) return std::nullopt;
  tm.blanks();
  if (!tm.end()) return std::nullopt;
  return *t;
}

std::string formatOleDate(double ole) {
  if (!std::isfinite(ole) || ole < kMinOleDate || ole > kMaxOleDate + 1) return formatG(ole, 15);
  // Cutting towards zero undoes oleFrom: -1.25 gives day -1 and a quarter of a day, which is 6:00
  // AM on 12/29/1899.
  std::int64_t day = static_cast<std::int64_t>(std::trunc(ole));
  std::int64_t secs = std::llround(std::fabs(ole - static_cast<double>(day)) * 86400.0);
  // A time that rounds up to midnight stays at 11:59:59 PM, since the day is already fixed.
  if (secs >= 86400) secs = 86399;
  std::string dateText, timeText;
  if (day != 0) {
    std::int64_t y;
    unsigned m, d;
    civilFromDays(day - kOleEpochDays, y, m, d);
    dateText = fmt::format("{}/{}/{}", m, d, y);
  }
  // Midnight is left out beside a date; day 0 shows no date, so its time is printed even when it
  // is 12:00:00 AM.
  if (secs != 0 || day == 0) {
    const int h = static_cast<int>(secs / 3600);
    timeText = fmt::format("{}:{:02}:{:02} {}", h % 12 == 0 ? 12 : h % 12, (secs / 60) % 60, secs % 60,
                           h < 12 ? "AM" : "PM");
  }
  if (dateText.empty()) return timeText;
  if (timeText.empty()) return dateText;
  return dateText + " " + timeText;
}

std::string textOf(const Variant& v) {
  const auto& st = v.storage();
  switch (v.type()) {
    case values::VarType::Empty:
    case values::VarType::Null: return {};
    case values::VarType::Integer: return std::to_string(std::get<std::int16_t>(st));
    case values::VarType::Long: return std::to_string(std::get<std::int32_t>(st));
    case values::VarType::Byte: return std::to_string(std::get<std::uint8_t>(st));
    // Seven digits for a Single and fifteen for a Double hide the binary remainder: 0.1 prints as
    // 0.1 in both.
    case values::VarType::Single: return formatG(std::get<float>(st), 7);
    case values::VarType::Double: return formatG(std::get<double>(st), 15);
    case values::VarType::Currency: return currencyText(std::get<CurrencyValue>(st).scaled);
    case values::VarType::Date: return formatOleDate(std::get<DateValue>(st).oleDate);
    case values::VarType::String: return std::get<std::string>(st);
    case values::VarType::Boolean: return std::get<bool>(st) ? "True" : "False";
    case values::VarType::ByteArray: {
      const auto& b = std::get<values::Bytes>(st);
      return std::string(b.begin(), b.end());
    }
  }
  return {};
}

// Empty and Null become Null before the type is looked at. Otherwise the value is converted or an
// error raised, such as a conversion error for unreadable text or an overflow for a number out of
// range. size matters to Text alone, which is refused when too long, not cut.
Variant toFieldValue(const Variant& v, DataType type, int size) {
  if (v.isNull() || v.isEmpty()) return Variant::null();
  switch (type) {
    case DataType::Text:
    case DataType::Memo: {
      if (v.holds<values::Bytes>()) conversionError();
      std::string s = textOf(v);
      if (type == DataType::Text && textLength(s) > static_cast<std::size_t>(size)) raise(err::FieldTooSmall);
      return Variant(std::move(s));
    }
    case DataType::Boolean:
      if (v.holds<values::Bytes>()) conversionError();
      return Variant(booleanOf(v));
    case DataType::Byte: return Variant(static_cast<std::uint8_t>(wholeNumber(numberOf(v), 0, 255)));
    case DataType::Integer: return Variant(static_cast<std::int16_t>(wholeNumber(numberOf(v), -32768, 32767)));
    case DataType::Long:
      return Variant(static_cast<std::int32_t>(wholeNumber(numberOf(v), -2147483648.0, 2147483647.0)));
    case DataType::Single: {
      const double d = numberOf(v);
      // The range is tested while the value is still a double, because casting one beyond FLT_MAX
      // to float is undefined.
      if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) overflowError();
      return Variant(static_cast<float>(d));
    }
    case DataType::Double: {
      const double d = numberOf(v);
      if (!std::isfinite(d)) overflowError();
      return Variant(d);
    }
    case DataType::Currency: return Variant(CurrencyValue{currencyOf(v)});
    case DataType::Date: {
      double ole;
      // Text must read as a date: the number 36957 is 2001-03-07, but the text "36957" raises a
      // conversion error.
      if (const auto* s = v.getIf<std::string>()) {
        auto parsed = parseDateText(*s);
        if (!parsed) conversionError();
        ole = *parsed;
      } else {
        ole = numberOf(v);
      }
      if (!std::isfinite(ole) || ole < kMinOleDate || ole > kMaxOleDate) overflowError();
      return Variant::date(ole);
    }
    case DataType::LongBinary:
      if (v.holds<values::Bytes>()) return v;
      if (const auto* s = v.getIf<std::string>()) return Variant(values::Bytes(s->begin(), s->end()));
      conversionError();
  }
  raise(err::InvalidFieldType);
}

// A value that cannot be read as the type raises CriteriaMismatch, other failures give nullopt:
// "abc" for a Long raises, 70000 for an Integer yields nothing. The largest possible size lifts
// the length limit on Text.
std::optional<Variant> toCriteriaValue(const Variant& v, DataType type) {
  try {
    return toFieldValue(v, type, std::numeric_limits<int>::max());
  } catch (const DbError& e) {
    if (e.number() == err::ConversionError) raise(err::CriteriaMismatch);
    return std::nullopt;
  }
}

}  // namespace vor::db::detail
