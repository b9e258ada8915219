/*
 * Renders calendar parts and variant values as text by scanning a picture from left to right and
 * appending to a string. The stamp functions formatDateParts and formatTimeParts walk their
 * picture directly, while formatPicture first settles null, empty and named pictures, then sends
 * the value down a number path or a date path. The number path picks a section, parses it into a
 * NumSection, rounds decimal text held in DecDigits and replays the tokens over those digits. The
 * date path turns the value into an OLE date, then into DateTimeParts, and looks ahead for an
 * AM/PM token before it renders. No state survives a call.
 */
#include "platform/values/format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/locale_c.h"

namespace vor::values {

namespace {

// ---------------------------------------------------------------------------
// Calendar helpers that never throw on odd parts (pictures must not crash).

bool fmtIsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// 0 Sunday ... 6 Saturday (Sakamoto), for y >= 1 and month 1-12.
int fmtDayOfWeek(int y, int m, int d) {
  static constexpr std::array<int, 12> t{0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // A month outside 1-12 would index past the table, so odd parts yield 0, which dayName can still
  // use as an index and shows as Sunday.
  if (m < 1 || m > 12 || y < 1) return 0;
  // January and February count as the end of the previous year, so a leap day takes effect from
  // March on. For 7 March 2001 the sum is 2001 + 500 - 20 + 5 + 2 + 7 = 2495, which leaves 3,
  // Wednesday.
  if (m < 3) --y;
  const int r = (y + y / 4 - y / 100 + y / 400 + t[static_cast<std::size_t>(m - 1)] + d) % 7;
  return r < 0 ? r + 7 : r;
}

// Counts from 1, adding the leap day only after February: 7 March 2001 is 59 + 7 = 66, and in 2000
// it is 67. A month outside 1-12 gives the bare day instead of reading past the table.
int fmtDayOfYear(const DateTimeParts& p) {
  static constexpr std::array<int, 12> cum{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (p.month < 1 || p.month > 12) return p.day;
  return cum[static_cast<std::size_t>(p.month - 1)] + p.day + (p.month > 2 && fmtIsLeap(p.year) ? 1 : 0);
}

// A month outside 1-12 gives an empty view, so the picture simply shows nothing at that place.
std::string_view monthName(int m, bool abbrev) {
  if (m < 1 || m > 12) return {};
  const auto i = static_cast<std::size_t>(m - 1);
  return abbrev ? c_locale::kMonthAbbrevs[i] : c_locale::kMonthNames[i];
}

std::string_view dayName(const DateTimeParts& p, bool abbrev) {
  const auto i = static_cast<std::size_t>(fmtDayOfWeek(p.year, p.month, p.day));
  return abbrev ? c_locale::kDayAbbrevs[i] : c_locale::kDayNames[i];
}

// The width is a minimum and never cuts digits: num(7, 2) is "07" and num(2001, 2) is "2001". The
// sign is put on after the padding and does not count towards the width, so num(-5, 2) is "-05".
std::string num(int v, int width) {
  std::string s = std::to_string(v < 0 ? -v : v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width - static_cast<int>(s.size())), '0');
  if (v < 0) s.insert(0, 1, '-');
  return s;
}

// Hours 0 and 12 both leave remainder 0 and must read 12; hour 14 gives 2.
int hour12(int h) {
  const int r = h % 12;
  return r == 0 ? 12 : r;
}

std::size_t runLength(std::string_view s, std::size_t i, char c) {
  std::size_t n = 0;
  while (i + n < s.size() && s[i + n] == c) ++n;
  return n;
}

// Only the picture's side is folded to lower case, so the letter passed in must already be lower
// case or it never matches.
std::size_t runLengthNoCase(std::string_view s, std::size_t i, char lower) {
  std::size_t n = 0;
  while (i + n < s.size() && c_locale::asciiLower(s[i + n]) == lower) ++n;
  return n;
}

// A stamp picture's quoted literal starting at the quote at `i`; returns the index after it.
std::size_t copyStampQuoted(std::string_view pic, std::size_t i, std::string& out) {
  // Two quotes where a literal would open are one quote character and open nothing. In "'''tis'"
  // the first two quotes give the apostrophe and the third opens the literal "tis".
  if (i + 1 < pic.size() && pic[i + 1] == '\'') {
    out.push_back('\'');
    return i + 2;
  }
  std::size_t j = i + 1;
  while (j < pic.size()) {
    if (pic[j] == '\'') {
      if (j + 1 < pic.size() && pic[j + 1] == '\'') {
        out.push_back('\'');
        j += 2;
        continue;
      }
      return j + 1;
    }
    out.push_back(pic[j]);
    ++j;
  }
  // A literal without a closing quote runs to the end of the picture.
  return j;
}

// ---------------------------------------------------------------------------
// Date pictures of a value (formatPicture).

bool startsWithNoCase(std::string_view s, std::size_t i, std::string_view word) {
  // The length test keeps the loop inside the picture near its end. As in runLengthNoCase, the
  // word must be given in lower case.
  if (i + word.size() > s.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (c_locale::asciiLower(s[i + k]) != word[k]) return false;
  }
  return true;
}

// Index after a picture literal ("text" or \c) at `i`, appending its text.
std::size_t copyFormatLiteral(std::string_view pic, std::size_t i, std::string& out) {
  if (pic[i] == '\\') {
    if (i + 1 < pic.size()) out.push_back(pic[i + 1]);
    // A lone backslash at the end, like an unclosed double quote below, would put the index past
    // the end, so both returns are clamped to the picture's size.
    return std::min(i + 2, pic.size());
  }
  std::size_t j = i + 1;  // after the opening double quote
  while (j < pic.size() && pic[j] != '"') out.push_back(pic[j++]);
  return std::min(j + 1, pic.size());
}

// The hour usually stands before its AM/PM token, so the renderer must know of the token
// beforehand: in "h:nn AM/PM" hour 14 has to come out as 2 before the token is reached. Literals
// are skipped, so a quoted "am/pm" does not switch the clock to 12 hours.
bool hasAmPmToken(std::string_view pic) {
  std::string ignored;
  for (std::size_t i = 0; i < pic.size();) {
    if (pic[i] == '"' || pic[i] == '\\') {
      i = copyFormatLiteral(pic, i, ignored);
    } else if (startsWithNoCase(pic, i, "am/pm") || startsWithNoCase(pic, i, "a/p") ||
               startsWithNoCase(pic, i, "ampm")) {
      return true;
    } else {
      ++i;
    }
  }
  return false;
}

std::string renderFormatDate(const DateTimeParts& p, std::string_view pic);

std::string shortDate(const DateTimeParts& p) {
  return std::to_string(p.month) + "/" + std::to_string(p.day) + "/" + num(p.year, 4);
}
std::string longDate(const DateTimeParts& p) {
  return std::string(dayName(p, false)) + ", " + std::string(monthName(p.month, false)) + " " +
         std::to_string(p.day) + ", " + num(p.year, 4);
}
std::string longTime(const DateTimeParts& p) {
  return std::to_string(hour12(p.hour)) + ":" + num(p.minute, 2) + ":" + num(p.second, 2) + " " +
         std::string(p.hour < 12 ? c_locale::kAm : c_locale::kPm);
}
std::string generalDate(const DateTimeParts& p) {
  // 30 December 1899 is day zero of OLE dates, so a value there is taken as a time alone. This
  // test comes before the midnight one, which makes the value 0 show as 12:00:00 AM and not as a
  // date.
  const bool dayZero = p.year == 1899 && p.month == 12 && p.day == 30;
  const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
  if (dayZero) return longTime(p);
  if (midnight) return shortDate(p);
  return shortDate(p) + " " + longTime(p);
}

std::string renderFormatDate(const DateTimeParts& p, std::string_view pic) {
  const bool twelveHour = hasAmPmToken(pic);
  // These two flags decide whether "m" or "mm" is a month or a minute. In "mm/dd hh:mm" the first
  // run comes before any hour and is the month, the second is the minute.
  bool seenHours = false, wroteMinutes = false;
  std::string out;
  std::size_t i = 0;
  while (i < pic.size()) {
    const char c = pic[i];
    const char lc = c_locale::asciiLower(c);
    if (c == '"' || c == '\\') {
      i = copyFormatLiteral(pic, i, out);
    } else if (startsWithNoCase(pic, i, "am/pm")) {
      const bool upper = c == 'A';
      out += p.hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
    } else if (startsWithNoCase(pic, i, "a/p")) {
      const bool upper = c == 'A';
      out += p.hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
      i += 3;
    } else if (startsWithNoCase(pic, i, "ampm")) {
      out += p.hour < 12 ? c_locale::kAm : c_locale::kPm;
      i += 4;
    } else if (startsWithNoCase(pic, i, "ttttt")) {
      out += longTime(p);
      i += 5;
    } else if (lc == 'c') {
      out += generalDate(p);
      ++i;
    } else if (lc == 'd') {
      // A run longer than the longest token is consumed in pieces: seven d's are a long date
      // followed by the plain day number. The other letters are capped in the same way.
      const std::size_t n = std::min<std::size_t>(runLengthNoCase(pic, i, 'd'), 6);
      switch (n) {
        case 1: out += std::to_string(p.day); break;
        case 2: out += num(p.day, 2); break;
        case 3: out += dayName(p, true); break;
        case 4: out += dayName(p, false); break;
        case 5: out += shortDate(p); break;
        default: out += longDate(p); break;
      }
      // A day after the hour brings back the month reading, so "hh dd/mm" ends with the month.
      seenHours = false;
      i += n;
    } else if (lc == 'w') {
      const std::size_t n = std::min<std::size_t>(runLengthNoCase(pic, i, 'w'), 2);
      const int wd = fmtDayOfWeek(p.year, p.month, p.day);
      if (n == 1) {
        out += std::to_string(wd + 1);
      } else {
        // Weeks begin on Sunday and week 1 is the one holding 1 January, however short. 1 January
        // 2001 is a Monday (1), so 7 March, day 66, gives (65 + 1) / 7 + 1 = 10.
        const int jan1 = fmtDayOfWeek(p.year, 1, 1);
        out += std::to_string((fmtDayOfYear(p) - 1 + jan1) / 7 + 1);
      }
      i += n;
    } else if (lc == 'm') {
      const std::size_t n = std::min<std::size_t>(runLengthNoCase(pic, i, 'm'), 4);
      // Runs of three or four letters are month names wherever they stand; only the short forms
      // can be minutes, and only once per picture.
      if (n <= 2 && seenHours && !wroteMinutes) {
        out += n == 1 ? std::to_string(p.minute) : num(p.minute, 2);
        wroteMinutes = true;
      } else if (n <= 2) {
        out += n == 1 ? std::to_string(p.month) : num(p.month, 2);
      } else {
        out += monthName(p.month, n == 3);
      }
      i += n;
    } else if (lc == 'q') {
      out += std::to_string((p.month - 1) / 3 + 1);
      ++i;
    } else if (lc == 'y') {
      std::size_t n = std::min<std::size_t>(runLengthNoCase(pic, i, 'y'), 4);
      if (n == 3) n = 2;  // "yyy" is "yy" followed by "y"
      if (n == 1) out += std::to_string(fmtDayOfYear(p));
      else if (n == 2) out += num(p.year % 100, 2);
      else out += num(p.year, 4);
      i += n;
    } else if (lc == 'h') {
      const std::size_t n = std::min<std::size_t>(runLengthNoCase(pic, i, 'h'), 2);
      const int h = twelveHour ? hour12(p.hour) : p.hour;
      out += n == 1 ? std::to_string(h) : num(h, 2);
      seenHours = true;
      i += n;
    } else if (lc == 'n') {
      const std::size_t n = std::min<std::size_t>(runLengthNoCase(pic, i, 'n'), 2);
      out += n == 1 ? std::to_string(p.minute) : num(p.minute, 2);
      i += n;
    } else if (lc == 's') {
      const std::size_t n = std::min<std::size_t>(runLengthNoCase(pic, i, 's'), 2);
      out += n == 1 ? std::to_string(p.second) : num(p.second, 2);
      i += n;
    } else {
      out.push_back(c);  // "/", ":" and everything else
      ++i;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Number pictures of a value (formatPicture).

enum class NumTokKind { Zero, Hash, Point, Literal, Exponent };
// One step of a parsed number section. The text is used by literals alone and the exp fields by
// the exponent alone; the decimal point and the digit placeholders need only the kind and the
// fraction flag.
struct NumTok {
  explicit NumTok(NumTokKind k) : kind(k) {}
  NumTokKind kind;
  bool fraction = false;  // placeholder after the point
  std::string text;       // Literal
  char expLetter = 'E';
  bool expAlwaysSign = false;
  int expDigits = 0;
};
// A section's tokens in picture order, with the totals that rounding needs before the first
// character is written. The place counts cover both 0 and # placeholders, while minInt is the
// least number of whole digits to show.
struct NumSection {
  std::vector<NumTok> toks;
  bool thousands = false;
  bool percent = false;
  bool exponent = false;
  bool hasPoint = false;
  int intPlaces = 0;
  int fracPlaces = 0;
  int minInt = 0;
};

// Turns a section into tokens and counts its placeholders on either side of the point. What is not
// recognised becomes a literal, so parsing cannot fail.
NumSection parseNumSection(std::string_view s) {
  NumSection sec;
  bool seenPlaceholder = false;
  int firstZero = -1;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '"' || c == '\\') {
      NumTok t(NumTokKind::Literal);
      i = copyFormatLiteral(s, i, t.text);
      sec.toks.push_back(t);
    } else if (c == '0' || c == '#') {
      NumTok t(c == '0' ? NumTokKind::Zero : NumTokKind::Hash);
      t.fraction = sec.hasPoint;
      if (sec.hasPoint) {
        ++sec.fracPlaces;
      } else {
        // Remembers where the first 0 stands among the whole places, because each place from there
        // to the point must show a digit even if it is written as #.
        if (c == '0' && firstZero < 0) firstZero = sec.intPlaces;
        ++sec.intPlaces;
      }
      seenPlaceholder = true;
      sec.toks.push_back(t);
      ++i;
    } else if (c == '.' && !sec.hasPoint && !sec.exponent) {
      sec.hasPoint = true;
      sec.toks.push_back(NumTok(NumTokKind::Point));
      // Grouping applies to the whole number, so the comma leaves a flag and no token. Before the
      // first placeholder or after the point it is copied as text by the last branch.
      ++i;
    } else if (c == ',' && !sec.hasPoint && seenPlaceholder) {
      sec.thousands = true;
      ++i;
    } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-') &&
               seenPlaceholder && !sec.exponent) {
      NumTok t(NumTokKind::Exponent);
      t.expLetter = c;
      t.expAlwaysSign = s[i + 1] == '+';
      // The zeros after the sign are counted here and belong to the exponent, so they do not add
      // to the whole or fraction places.
      i += 2;
      while (i < s.size() && (s[i] == '0' || s[i] == '#')) {
        ++t.expDigits;
        ++i;
      }
      sec.exponent = true;
      sec.toks.push_back(t);
    } else {
      // The sign is both a flag that scales the value by 100 and a literal that is shown. A quoted
      // or escaped % took the literal branch above and does not scale.
      if (c == '%') sec.percent = true;
      NumTok t(NumTokKind::Literal);
      t.text.push_back(c);
      sec.toks.push_back(t);
      ++i;
    }
  }
  // "#,##0" has its first 0 at index 3 of 4 places, giving 1; "0##" gives 3; "###" gives 0, so a
  // zero value shows no whole digit.
  sec.minInt = firstZero < 0 ? 0 : sec.intPlaces - firstZero;
  return sec;
}

// Splits a picture at ";" outside literals.
std::vector<std::string_view> splitSections(std::string_view pic) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  bool inQuote = false;
  for (std::size_t i = 0; i < pic.size(); ++i) {
    if (inQuote) {
      if (pic[i] == '"') inQuote = false;
    } else if (pic[i] == '"') {
      inQuote = true;
    } else if (pic[i] == '\\') {
      // Steps over the escaped character, so "\;" does not end a section.
      ++i;
    } else if (pic[i] == ';') {
      out.push_back(pic.substr(start, i - start));
      start = i + 1;
    }
  }
  // The remainder is added even when empty, so there is at least one section and callers may read
  // the first without a check.
  out.push_back(pic.substr(start));
  return out;
}

// |x| (finite, >= 0) as decimal digits: 15 significant digits, then rounded
// half away from zero to `keep` digits counted from the first one. `pointPos`
// is the number of digits before the decimal point (may be <= 0).
struct DecDigits {
  std::string digits;
  int pointPos = 0;
};

DecDigits sciDigits(double ax) {
  DecDigits d;
  if (ax == 0.0) {
    d.digits = std::string(15, '0');
    d.pointPos = 1;
    return d;
  }
  char buf[64];
  // One digit before the point and 14 after it make 15 significant digits. This first rounding
  // hides binary error: 1.005 is stored slightly low but comes out as 100500000000000, so its 5
  // can later round up.
  const auto r = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, 14);
  const std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = t.find('e');
  d.digits.push_back(t[0]);
  d.digits.append(t.substr(2, e - 2));
  // The exponent counts from the first digit, so one is added: 1234.5 is written with e+03 and has
  // pointPos 4; 0.05 has e-02 and pointPos -1.
  d.pointPos = std::atoi(std::string(t.substr(e + 1)).c_str()) + 1;
  return d;
}

// Rounds `d` to `keep` digits (keep may be <= 0), half away from zero; a carry
// out of the first digit moves the point.
void roundDigits(DecDigits& d, int keep) {
  // The last kept place lies more than one position before the first digit, so the value is below
  // a tenth of that place and rounds to nothing.
  if (keep < 0) {
    d.digits.clear();
    return;
  }
  if (static_cast<std::size_t>(keep) >= d.digits.size()) {
    d.digits.append(static_cast<std::size_t>(keep) - d.digits.size(), '0');
    return;
  }
  const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  if (!up) return;
  int k = keep - 1;
  while (k >= 0 && d.digits[static_cast<std::size_t>(k)] == '9') d.digits[static_cast<std::size_t>(k--)] = '0';
  if (k >= 0) {
    ++d.digits[static_cast<std::size_t>(k)];
  } else {
    // All kept digits were 9, or none were kept. 9.99 kept to two digits becomes "100" with
    // pointPos 2, which is 10.0; 0.5 kept to none becomes "1" with pointPos 1. The text is then
    // one digit longer than keep.
    d.digits.insert(0, 1, '1');
    ++d.pointPos;
  }
}

// A comma goes before each digit that has a multiple of three digits from itself to the end, so
// "1234567" becomes "1,234,567".
std::string groupThousands(const std::string& digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Works on the absolute value in three stages: scale and round to digit text, pad and group the
// whole part, then walk the tokens. The caller sets withSign to false for a section that carries
// its own marks for the sign.
std::string renderNumber(double x, const NumSection& sec, bool withSign) {
  double ax = std::fabs(x);
  if (sec.percent) ax *= 100.0;
  // Infinity and NaN have no digits to place, and the scaling by 100 can itself overflow. The text
  // is made from the original x, not from the scaled value.
  if (!std::isfinite(ax)) return toText(Variant(x));

  std::string whole, frac;
  int exponent = 0;
  if (sec.exponent) {
    // The mantissa has as many whole digits as the picture has whole places, and at least one.
    // 12345 under "##0.0E+0" keeps four digits, 1235, and the exponent is 5 - 3 = 2: "123.5E+2".
    const int ip = std::max(sec.intPlaces, 1);
    DecDigits d = sciDigits(ax);
    if (ax != 0.0) exponent = d.pointPos - ip;
    d.pointPos = ip;
    roundDigits(d, ip + sec.fracPlaces);
    if (d.pointPos > ip) {  // 9.99 -> 10.0: one more digit, one more power of ten
      d.digits.pop_back();
      d.pointPos = ip;
      ++exponent;
    }
    whole = d.digits.substr(0, static_cast<std::size_t>(ip));
    frac = d.digits.substr(static_cast<std::size_t>(ip));
    // Leading zeros are dropped so that the picture alone decides how many appear. For an all-zero
    // text the search gives npos, and the minimum turns that into erasing everything.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  } else {
    DecDigits d = sciDigits(ax);
    if (ax == 0.0) d.digits.clear();
    // Counting from the first significant digit, the digits to keep are those before the point
    // plus the fraction places. For 0.05 under "0.0" that is -1 + 1 = 0, and the leading 5 rounds
    // up to 0.1.
    roundDigits(d, d.pointPos + sec.fracPlaces);
    if (d.pointPos > 0) {
      whole = d.digits.substr(0, std::min<std::size_t>(static_cast<std::size_t>(d.pointPos), d.digits.size()));
      whole.append(static_cast<std::size_t>(d.pointPos) - whole.size(), '0');
      frac = d.digits.size() > static_cast<std::size_t>(d.pointPos) ? d.digits.substr(static_cast<std::size_t>(d.pointPos)) : "";
    } else {
      // A pointPos of zero or less means zeros between the point and the first digit: 0.005 has
      // pointPos -2 and gets "00" in front of its digits.
      frac = std::string(static_cast<std::size_t>(-d.pointPos), '0') + d.digits;
    }
    frac.resize(static_cast<std::size_t>(sec.fracPlaces), '0');
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  }
  // Judged after rounding, so -0.004 under "0.00" is "0.00" without a minus.
  const bool nonZero = whole.find_first_not_of('0') != std::string::npos ||
                       frac.find_first_not_of('0') != std::string::npos;

  std::string ints = whole;
  // Padding has to precede grouping so that the added zeros are grouped too: 12 under "0,000"
  // becomes "0012", then "0,012".
  if (static_cast<int>(ints.size()) < sec.minInt) ints.insert(0, static_cast<std::size_t>(sec.minInt) - ints.size(), '0');
  if (sec.thousands) ints = groupThousands(ints);

  std::string out;
  if (withSign && x < 0 && nonZero) out.push_back('-');
  int intIndex = 0, fracIndex = 0;
  const int P = sec.intPlaces;
  const int L = static_cast<int>(ints.size());
  bool wroteInts = false;
  for (const NumTok& t : sec.toks) {
    switch (t.kind) {
      case NumTokKind::Literal: out += t.text; break;
      case NumTokKind::Point:
        // A picture such as ".00" has no whole placeholder to carry the whole digits, so they are
        // written just before the point and 12.5 gives "12.50".
        if (P == 0 && !wroteInts) {
          out += ints;
          wroteInts = true;
        }
        out.push_back('.');
        break;
      case NumTokKind::Zero:
      case NumTokKind::Hash:
        if (t.fraction) {
          const auto j = static_cast<std::size_t>(fracIndex++);
          // A # is dropped only when no digit other than 0 follows from its place on. 1.05 under
          // "0.##" keeps its inner zero, while 1.5 under "0.0##" ends after the 5.
          const bool restZero = frac.find_first_not_of('0', j) == std::string::npos;
          if (j < frac.size() && !(t.kind == NumTokKind::Hash && restZero)) out.push_back(frac[j]);
        } else {
          const int k = intIndex++;
          if (sec.thousands) {
            // The first placeholder writes the whole grouped text and the others write nothing,
            // since the commas no longer line up with the places.
            if (k == 0) out += ints;
          } else if (L > P) {
            // The number has more digits than places, so the first place takes the surplus: 1234
            // under "00" writes "123", then "4". No digits are lost.
            if (k == 0) out += ints.substr(0, static_cast<std::size_t>(L - P + 1));
            else out.push_back(ints[static_cast<std::size_t>(L - P + k)]);
          } else {
            // The number is right-aligned in the places. With 5 under "##0" the first two indexes
            // are negative and print nothing, and the third prints the 5.
            const int idx = k - (P - L);
            if (idx >= 0) out.push_back(ints[static_cast<std::size_t>(idx)]);
            else if (t.kind == NumTokKind::Zero) out.push_back('0');
          }
          wroteInts = true;
        }
        break;
      case NumTokKind::Exponent: {
        out.push_back(t.expLetter);
        if (exponent < 0) out.push_back('-');
        else if (t.expAlwaysSign) out.push_back('+');
        out += num(std::abs(exponent), t.expDigits);
        break;
      }
    }
  }
  return out;
}

// The section is chosen from the value before rounding. An empty second or third section falls
// back to the first, which adds the minus itself; -5 under "0;(0)" takes the second and gives
// "(5)".
std::string formatNumberPicture(double x, std::string_view pic) {
  const std::vector<std::string_view> sections = splitSections(pic);
  if (x < 0 && sections.size() >= 2 && !sections[1].empty())
    return renderNumber(x, parseNumSection(sections[1]), false);
  if (x == 0 && sections.size() >= 3 && !sections[2].empty())
    return renderNumber(x, parseNumSection(sections[2]), false);
  return renderNumber(x, parseNumSection(sections[0]), true);
}

std::string formatNullPicture(std::string_view pic) {
  const std::vector<std::string_view> sections = splitSections(pic);
  // Zero stands in for the missing value, so a fourth section of plain text shows that text and a
  // digit placeholder in it shows as for zero.
  if (sections.size() >= 4) return renderNumber(0.0, parseNumSection(sections[3]), false);
  return {};
}

// A picture with digit placeholders is a number picture; one with date tokens
// (and no placeholders) a date picture; anything else is a number picture of
// literals.
bool isNumberPicture(std::string_view pic) {
  std::string ignored;
  bool dateToken = false;
  for (std::size_t i = 0; i < pic.size();) {
    const char c = pic[i];
    if (c == '"' || c == '\\') {
      i = copyFormatLiteral(pic, i, ignored);
      continue;
    }
    // One placeholder outside a literal settles it at once, even after date letters; a date letter
    // only sets the flag, because a placeholder may still follow.
    if (c == '0' || c == '#') return true;
    const char lc = c_locale::asciiLower(c);
    if (lc == 'd' || lc == 'w' || lc == 'm' || lc == 'q' || lc == 'y' || lc == 'h' || lc == 'n' || lc == 's' ||
        lc == 'c' || c == '/' || c == ':' || startsWithNoCase(pic, i, "am/pm") || startsWithNoCase(pic, i, "a/p") ||
        startsWithNoCase(pic, i, "ampm") || startsWithNoCase(pic, i, "ttttt"))
      dateToken = true;
    ++i;
  }
  return !dateToken;
}

std::string lowerAscii(std::string_view s) {
  std::string out;
  for (const char c : s) out.push_back(c_locale::asciiLower(c));
  return out;
}

// The number a value stands for under a number picture, if any.
std::optional<double> numberOf(const Variant& v) {
  if (v.holds<Bytes>()) return std::nullopt;
  if (const std::string* s = v.getIf<std::string>()) {
    // The check comes before the conversion, so text that is no number gives no value and the
    // caller falls back to toText.
    if (!isNumber(v)) return std::nullopt;
    return toDouble(*s);
  }
  return toDouble(v);
}

// The OLE date a value stands for under a date picture, if any.
std::optional<double> dateOf(const Variant& v) {
  if (v.holds<Bytes>()) return std::nullopt;
  if (const std::string* s = v.getIf<std::string>()) {
    // Text is tried as a date first and only then as a number, so text that reads as a date is
    // never taken for a day count.
    if (const auto d = parseDateText(*s)) return d;
    if (isNumber(v)) return toDate(Variant(toDouble(v)));
    return std::nullopt;
  }
  return toDate(v);
}

}  // namespace

// Letter case matters here, unlike in formatPicture: "M" is the month, while "m" is copied as
// text.
std::string formatDateParts(const DateTimeParts& p, std::string_view pic) {
  std::string out;
  for (std::size_t i = 0; i < pic.size();) {
    const char c = pic[i];
    if (c == '\'') {
      i = copyStampQuoted(pic, i, out);
      continue;
    }
    if (c != 'd' && c != 'M' && c != 'y' && c != 'g') {
      out.push_back(c);
      ++i;
      continue;
    }
    // A run is taken whole whatever its length, so "ddddd" is still the full day name and three or
    // more y's give the four-digit year.
    const std::size_t n = runLength(pic, i, c);
    i += n;
    switch (c) {
      case 'd':
        if (n == 1) out += std::to_string(p.day);
        else if (n == 2) out += num(p.day, 2);
        else out += dayName(p, n == 3);
        break;
      case 'M':
        if (n == 1) out += std::to_string(p.month);
        else if (n == 2) out += num(p.month, 2);
        else out += monthName(p.month, n == 3);
        break;
      case 'y':
        if (n == 1) out += std::to_string(p.year % 100);
        else if (n == 2) out += num(p.year % 100, 2);
        else out += num(p.year, 4);
        break;
      default:
        out += c_locale::kEra;
        break;
    }
  }
  return out;
}

// Has the same loop as formatDateParts with its own letters. Lower-case "h" uses the 12-hour clock
// whether or not the picture has a "t".
std::string formatTimeParts(const DateTimeParts& p, std::string_view pic) {
  std::string out;
  for (std::size_t i = 0; i < pic.size();) {
    const char c = pic[i];
    if (c == '\'') {
      i = copyStampQuoted(pic, i, out);
      continue;
    }
    if (c != 'h' && c != 'H' && c != 'm' && c != 's' && c != 't') {
      out.push_back(c);
      ++i;
      continue;
    }
    const std::size_t n = runLength(pic, i, c);
    i += n;
    const std::string_view designator = p.hour < 12 ? c_locale::kAm : c_locale::kPm;
    switch (c) {
      case 'h': out += n == 1 ? std::to_string(hour12(p.hour)) : num(hour12(p.hour), 2); break;
      case 'H': out += n == 1 ? std::to_string(p.hour) : num(p.hour, 2); break;
      case 'm': out += n == 1 ? std::to_string(p.minute) : num(p.minute, 2); break;
      case 's': out += n == 1 ? std::to_string(p.second) : num(p.second, 2); break;
      default: out += n == 1 ? designator.substr(0, 1) : designator; break;
    }
  }
  return out;
}

std::string formatGeneralDate(double oleDate) { return generalDate(fromOleDate(oleDate)); }

// Goes from special to general: no value, no picture, a named picture, then a number or date
// picture judged by its letters. When the value does not fit the chosen path, toText supplies the
// result.
std::string formatPicture(const Variant& value, std::string_view pic) {
  if (value.isNull() || value.isEmpty()) return pic.empty() ? std::string() : formatNullPicture(pic);
  if (pic.empty()) return toText(value);

  // Names must be compared before the picture is read as tokens: "Fixed" holds a d and "Standard"
  // an s, n and d, so both would otherwise be rendered as dates. The whole picture has to equal
  // the name.
  const std::string named = lowerAscii(pic);
  struct NamedDate {
    std::string_view name, picture;
  };
  static constexpr std::array kNamedDates{
      NamedDate{"general date", "c"},          NamedDate{"long date", "dddddd"},
      NamedDate{"medium date", "dd-mmm-yy"},   NamedDate{"short date", "ddddd"},
      NamedDate{"long time", "ttttt"},         NamedDate{"medium time", "hh:nn AMPM"},
      NamedDate{"short time", "hh:nn"},
  };
  for (const auto& nd : kNamedDates) {
    if (named == nd.name) {
      const auto d = dateOf(value);
      return d ? renderFormatDate(fromOleDate(*d), nd.picture) : toText(value);
    }
  }
  struct NamedNumber {
    std::string_view name, picture;
  };
  static constexpr std::array kNamedNumbers{
      NamedNumber{"currency", "$#,##0.00;($#,##0.00)"}, NamedNumber{"fixed", "0.00"},
      NamedNumber{"standard", "#,##0.00"},              NamedNumber{"percent", "0.00%"},
      NamedNumber{"scientific", "0.00E+00"},
  };
  for (const auto& nn : kNamedNumbers) {
    if (named == nn.name) {
      const auto x = numberOf(value);
      return x ? formatNumberPicture(*x, nn.picture) : toText(value);
    }
  }
  if (named == "general number") {
    const auto x = numberOf(value);
    return x ? toText(Variant(*x)) : toText(value);
  }
  // These three go by the number behind the value, and any value but zero counts as true, so -1
  // and 0.5 both give "Yes".
  if (named == "yes/no" || named == "true/false" || named == "on/off") {
    const auto x = numberOf(value);
    if (!x) return toText(value);
    if (named == "yes/no") return *x != 0 ? "Yes" : "No";
    if (named == "true/false") return *x != 0 ? "True" : "False";
    return *x != 0 ? "On" : "Off";
  }

  if (isNumberPicture(pic)) {
    const auto x = numberOf(value);
    return x ? formatNumberPicture(*x, pic) : toText(value);
  }
  const auto d = dateOf(value);
  return d ? renderFormatDate(fromOleDate(*d), pic) : toText(value);
}

}  // namespace vor::values
