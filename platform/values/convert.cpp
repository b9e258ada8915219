/*
 * Converts Variant values to whole numbers, floating numbers, Booleans, dates and text, and raises
 * RuntimeError where a value does not fit. Text takes two steps: a scan fills an OleNumber with
 * decimal digits and a power of ten, or with hex/octal bits, and a second function turns that into
 * an integer or a double. The strict scan, parseOleNumber, must use up the whole text;
 * leadingNumber has its own scan that stops at the first character it cannot use. Inner steps
 * report a NumStatus, which the outer functions turn into an error or, in isNumber, into false.
 * Nothing is kept between calls.
 */
#include "platform/values/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/values/codepage.h"
#include "platform/values/dates.h"
#include "platform/values/errors.h"
#include "platform/values/format.h"
#include "platform/values/locale_c.h"

namespace vor::values {

namespace {

// Joins several lambdas into one visitor for std::visit, which needs a branch for each type a
// Variant can hold. An exact parameter type wins over a generic lambda, so a generic one serves as
// the branch for the rest.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Significant digits kept from a text; later digits only decide a tie.
constexpr std::size_t kMaxKeptDigits = 40;
// Exponents beyond this are out of every range anyway.
constexpr std::int64_t kExponentCap = 100000;

// Returned instead of thrown, so that isNumber can test a text without raising an error.
enum class NumStatus { Ok, Mismatch, Overflow };

// A number read from text by the strict rules of toDouble and toLong (US English).
struct OleNumber {
  bool negative = false;
  int base = 10;             // 10, 16 or 8
  std::string digits;        // decimal significant digits, no leading zeros ("" is zero)
  // "0.05" is held as digits "5" with -2, and "120.50" as "12050" with -2.
  std::int64_t pwr10 = 0;    // value = digits x 10^pwr10
  // Looked at by the rounding to a whole number, where one such digit lifts an apparent tie above
  // the half.
  bool droppedNonZero = false;  // a non-zero digit beyond kMaxKeptDigits
  std::uint64_t bits = 0;    // hex/octal value
};

bool isOleSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads in four stages: leading marks, an optional &H or &O, the digits with point and exponent,
// and trailing marks. "(1,234.5)" gives negative, digits "12345" and pwr10 -1, so -1234.5. The
// caller passes a fresh OleNumber, since the fields are added to and not reset; after a failure
// they are half filled and must not be used.
NumStatus parseOleNumber(std::string_view s, OleNumber& n) {
  std::size_t i = 0;
  bool leadPlus = false, leadMinus = false, currency = false, parens = false;
  // Blanks, signs, "$" and "(" may come in any order, each mark once: "-$5" and "$ -5" read alike.
  // A repeated mark ends the loop and then fails as a character that is no digit.
  for (;;) {
    if (i < s.size() && isOleSpace(s[i])) {
      while (i < s.size() && isOleSpace(s[i])) ++i;
    } else if (i < s.size() && s[i] == '+' && !leadPlus) {
      leadPlus = true;
      ++i;
    } else if (i < s.size() && s[i] == '-' && !leadMinus) {
      leadMinus = true;
      n.negative = true;
      ++i;
    } else if (i < s.size() && s[i] == '$' && !currency) {
      currency = true;
      ++i;
    } else if (i < s.size() && s[i] == '(' && !parens) {
      parens = true;
      ++i;
    } else {
      break;
    }
  }
  // An "&" with neither H nor O behind it is not stepped over, so the scan stops there and the
  // text ends as a Mismatch.
  if (i + 1 < s.size() && s[i] == '&') {
    const char r = s[i + 1];
    if (r == 'H' || r == 'h') n.base = 16;
    if (r == 'O' || r == 'o') n.base = 8;
    if (n.base != 10) i += 2;
  }

  bool sawDigit = false, decimal = false;
  while (i < s.size()) {
    const char c = s[i];
    const int hv = hexDigitValue(c);
    if (n.base != 10 && hv >= 0 && hv < n.base) {
      const int shift = n.base == 16 ? 4 : 3;
      // Tested before the shift, which would otherwise push high bits out unnoticed. The limit
      // here is 64 bits; the narrower 16 or 32 bits are checked by the functions that use the
      // value.
      if (n.bits > (std::numeric_limits<std::uint64_t>::max() >> shift)) return NumStatus::Overflow;
      n.bits = (n.bits << shift) | static_cast<std::uint64_t>(hv);
      sawDigit = true;
      ++i;
    } else if (n.base == 8 && (c == '8' || c == '9')) {
      return NumStatus::Mismatch;
    } else if (n.base == 10 && c >= '0' && c <= '9') {
      sawDigit = true;
      if (n.digits.empty() && c == '0') {
        if (decimal) --n.pwr10;  // 0.05: the zeros only scale
      } else if (n.digits.size() < kMaxKeptDigits) {
        n.digits.push_back(c);
        if (decimal) --n.pwr10;
      } else {
        // A digit past the fortieth is not stored. Before the point it still makes the number ten
        // times larger, so pwr10 grows; after the point it changes no scale.
        if (c != '0') n.droppedNonZero = true;
        if (!decimal) ++n.pwr10;
      }
      ++i;
    } else if (c == ',') {
      // Commas are skipped wherever they stand among the digits, without a check of the grouping:
      // "1,2,3" is 123.
      ++i;
    } else if (c == '.' && n.base == 10 && !decimal) {
      decimal = true;
      ++i;
    } else if ((c == 'e' || c == 'E') && n.base == 10) {
      ++i;
      bool expNegative = false;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        expNegative = s[i] == '-';
        ++i;
      }
      // An exponent mark needs at least one digit, so "1e" and "1e+" are a Mismatch; leadingNumber
      // reads "1e" as 1 instead.
      if (i >= s.size() || s[i] < '0' || s[i] > '9') return NumStatus::Mismatch;
      std::int64_t e = 0;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // The cap is applied at each digit, so an exponent of any length cannot overflow e.
        e = std::min(e * 10 + (s[i] - '0'), kExponentCap);
        ++i;
      }
      // Added to the scale the point has already set: "1.5e3" has digits "15" and -1 + 3 = 2, so
      // 1500.
      n.pwr10 += expNegative ? -e : e;
      break;  // nothing of the number may follow its exponent
    } else {
      break;
    }
  }

  // A trailing sign counts if the same sign did not lead: "5-" is -5, but in "-5-" the last "-"
  // stays unread and the text fails. A ")" is taken once and needs its "(".
  bool trailPlus = false, trailMinus = false, closed = false;
  for (;;) {
    if (i < s.size() && isOleSpace(s[i])) {
      while (i < s.size() && isOleSpace(s[i])) ++i;
    } else if (i < s.size() && s[i] == '+' && !leadPlus && !trailPlus) {
      trailPlus = true;
      ++i;
    } else if (i < s.size() && s[i] == '-' && !leadMinus && !trailMinus) {
      trailMinus = true;
      n.negative = true;
      ++i;
    } else if (i < s.size() && s[i] == ')' && parens && !closed) {
      closed = true;
      n.negative = true;
      ++i;
    } else {
      break;
    }
  }
  if (parens && !closed) return NumStatus::Mismatch;
  // Anything left unread fails the text, and so does a text of marks alone, such as "$" or "&H".
  if (i != s.size() || !sawDigit) return NumStatus::Mismatch;
  return NumStatus::Ok;
}

// Hex/octal text as a 32-bit Long (the bits read unsigned).
NumStatus radixToLong(const OleNumber& n, std::int64_t& out) {
  // The top bit becomes the sign: &HFFFFFFFF is -1 and &H80000000 is the smallest Long.
  if (n.bits > 0xFFFFFFFFull) return NumStatus::Overflow;
  out = static_cast<std::int32_t>(static_cast<std::uint32_t>(n.bits));
  return NumStatus::Ok;
}

// The decimal number rounded to a whole number, a tie to even; Overflow
// beyond the int64 range.
NumStatus oleNumberToWhole(const OleNumber& n, std::int64_t& out) {
  // Works on the decimal digits and not through a double, so a tie is exactly the tie that was
  // written. "1234.5" has len 5 and pwr10 -1, so intLen is 4 and the "5" decides the rounding.
  const std::int64_t len = static_cast<std::int64_t>(n.digits.size());
  const std::int64_t intLen = len + n.pwr10;  // digits before the point (may be <= 0 or > len)
  if (intLen > 19) return NumStatus::Overflow;
  std::uint64_t v = 0;  // at most 19 digits (+1 from rounding): fits
  // Places beyond the stored digits count as zeros: "12e3" has two digits and intLen 5, which
  // gives 12000.
  for (std::int64_t k = 0; k < intLen; ++k) v = v * 10 + (k < len ? n.digits[static_cast<std::size_t>(k)] - '0' : 0);
  // The first digit after the point and whether anything non-zero follows it.
  if (intLen >= 0 && intLen < len) {
    // "2.5" stays at 2 because 2 is even, "3.5" goes to 4, and "2.51" goes to 3 because something
    // follows the 5. With a negative intLen the first digit after the point is a zero, so the
    // result stays 0 and this block is not entered.
    const int first = n.digits[static_cast<std::size_t>(intLen)] - '0';
    bool rest = n.droppedNonZero;
    for (std::int64_t k = intLen + 1; k < len; ++k) rest = rest || n.digits[static_cast<std::size_t>(k)] != '0';
    if (first > 5 || (first == 5 && (rest || (v & 1) != 0))) ++v;
  }
  if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return NumStatus::Overflow;
  out = n.negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  return NumStatus::Ok;
}

// Hands the digits and the power of ten to from_chars as one text such as "12345e-1"; it rounds
// once to the nearest double and takes no notice of the locale. Hex and octal values go through
// the 32-bit Long, so "&HFFFF" is 65535 here.
NumStatus oleNumberToDouble(const OleNumber& n, double& out) {
  if (n.base != 10) {
    std::int64_t l = 0;
    const NumStatus st = radixToLong(n, l);
    out = static_cast<double>(l);
    return st;
  }
  if (n.digits.empty()) {
    out = 0.0;
    return NumStatus::Ok;
  }
  std::string text = n.digits;
  text.push_back('e');
  text += std::to_string(n.pwr10);
  double v = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars reports numbers too large and too small with the same code. The count of digits
  // plus pwr10 tells them apart: "1e-400" gives -399 and becomes zero, "1e400" gives 401 and is an
  // Overflow.
  if (r.ec == std::errc::result_out_of_range &&
      static_cast<std::int64_t>(n.digits.size()) + n.pwr10 < 0) {
    v = 0.0;  // below the smallest double: zero, not an error
  } else if (r.ec != std::errc() || !std::isfinite(v)) {
    return NumStatus::Overflow;
  }
  // The test for zero keeps "-0" from becoming a negative zero.
  out = n.negative && v != 0.0 ? -v : v;
  return NumStatus::Ok;
}

// To be called with a failed status: Ok would be raised as a type mismatch.
[[noreturn]] void raiseFor(NumStatus st) {
  throw RuntimeError(st == NumStatus::Overflow ? err::Overflow : err::TypeMismatch);
}

// radixBits, 16 or 32, is the width at which hex and octal text takes its sign: "&HFFFF" is -1 at
// 16 and 65535 at 32, and "&H10000" overflows at 16. Decimal text ignores it and is held to its
// range by toWhole.
std::int64_t textToWhole(const std::string& s, int radixBits) {
  OleNumber n;
  NumStatus st = parseOleNumber(s, n);
  if (st != NumStatus::Ok) raiseFor(st);
  std::int64_t v = 0;
  if (n.base != 10) {
    const std::uint64_t mask = radixBits == 16 ? 0xFFFFull : 0xFFFFFFFFull;
    if (n.bits > mask) raiseFor(NumStatus::Overflow);
    v = radixBits == 16 ? static_cast<std::int16_t>(static_cast<std::uint16_t>(n.bits))
                        : static_cast<std::int32_t>(static_cast<std::uint32_t>(n.bits));
    return v;
  }
  st = oleNumberToWhole(n, v);
  if (st != NumStatus::Ok) raiseFor(st);
  return v;
}

double textToDouble(const std::string& s) {
  OleNumber n;
  NumStatus st = parseOleNumber(s, n);
  if (st != NumStatus::Ok) raiseFor(st);
  double v = 0.0;
  st = oleNumberToDouble(n, v);
  if (st != NumStatus::Ok) raiseFor(st);
  return v;
}

// The amount is held in ten-thousandths and rounded in integers, a tie to even: 25000 (2.5) gives
// 2, 35000 gives 4. Division cuts toward zero, so a negative amount steps down: -35000 has q -3
// and ends at -4.
std::int64_t currencyToWhole(std::int64_t scaled) {
  std::int64_t q = scaled / 10000;
  const std::int64_t r = scaled % 10000;  // same sign as scaled
  const std::int64_t ar = r < 0 ? -r : r;
  if (ar > 5000 || (ar == 5000 && (q & 1) != 0)) q += scaled < 0 ? -1 : 1;
  return q;
}

// A whole number by the rules of toLong and toInt, checked against [lo, hi].
std::int64_t toWhole(const Variant& v, std::int64_t lo, std::int64_t hi, int radixBits) {
  const auto fromDouble = [](double d) -> std::int64_t {
    const double r = roundHalfEven(d);
    // Casting a double outside the int64 range is undefined, so the limit sits a little inside
    // 2^63, about 9.223e18. NaN and infinity have already been refused by roundHalfEven.
    if (r < -9.2e18 || r > 9.2e18) throw RuntimeError(err::Overflow);
    return static_cast<std::int64_t>(r);
  };
  const std::int64_t w = std::visit(
      Overloaded{
          [](EmptyValue) -> std::int64_t { return 0; },
          [](NullValue) -> std::int64_t { throw RuntimeError(err::InvalidUseOfNull); },
          [](std::int16_t x) -> std::int64_t { return x; },
          [](std::int32_t x) -> std::int64_t { return x; },
          [&](float x) -> std::int64_t { return fromDouble(x); },
          [&](double x) -> std::int64_t { return fromDouble(x); },
          [](CurrencyValue c) -> std::int64_t { return currencyToWhole(c.scaled); },
          [&](DateValue d) -> std::int64_t { return fromDouble(d.oleDate); },
          [&](const std::string& s) -> std::int64_t { return textToWhole(s, radixBits); },
          [](bool b) -> std::int64_t { return b ? -1 : 0; },
          [](std::uint8_t x) -> std::int64_t { return x; },
          [](const Bytes&) -> std::int64_t { throw RuntimeError(err::TypeMismatch); },
      },
      v.storage());
  // The range is checked after rounding: for toInt 32767.4 becomes 32767 and passes, while 32767.5
  // becomes 32768 and overflows.
  if (w < lo || w > hi) throw RuntimeError(err::Overflow);
  return w;
}

// Shortest-form text of a binary floating value with `precision` significant
// digits, as toText prints it ("1.5", "1E+15", "1E-05").
std::string printFloating(double x, int precision) {
  // Catches negative zero as well, which to_chars would print as "-0".
  if (x == 0.0) return "0";
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  // The general form drops trailing zeros and changes to an exponent once the number needs more
  // than `precision` digits before the point. Fifteen digits hide binary noise: 0.1 + 0.2 prints
  // as 0.3.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, precision);
  std::string out(buf, r.ptr);
  for (char& c : out) {
    if (c == 'e') c = 'E';
  }
  return out;
}

// Seven digits are what a float holds reliably: 0.1f prints as "0.1", where fifteen digits would
// show 0.100000001490116.
std::string printFloat(float x) {
  if (x == 0.0f) return "0";
  if (!std::isfinite(x)) return printFloating(x, 7);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 7);
  std::string out(buf, r.ptr);
  for (char& c : out) {
    if (c == 'e') c = 'E';
  }
  return out;
}

std::string printCurrency(std::int64_t scaled) {
  const bool neg = scaled < 0;
  // The magnitude is formed in unsigned arithmetic, because negating the smallest int64 as a
  // signed number would overflow.
  const std::uint64_t a = neg ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  const std::uint64_t whole = a / 10000;
  const auto frac = static_cast<unsigned>(a % 10000);
  std::string out = neg ? "-" : "";
  out += std::to_string(whole);
  if (frac != 0) {
    std::string f = std::to_string(frac);
    // The fraction needs its leading zeros back before the trailing ones go: 10050 leaves frac 50,
    // which becomes "0050", then "005", and prints as "1.005".
    f.insert(0, 4 - f.size(), '0');
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += '.';
    out += f;
  }
  return out;
}

// Decides whether toText has already put a "-" in front. Types outside the listed ones take the
// generic branch and count as not negative; so does a negative zero, which prints as "0".
bool isNegativeNumber(const Variant& v) {
  return std::visit(Overloaded{
                        [](std::int16_t x) { return x < 0; },
                        [](std::int32_t x) { return x < 0; },
                        [](float x) { return x < 0; },
                        [](double x) { return x < 0; },
                        [](CurrencyValue c) { return c.scaled < 0; },
                        [](const auto&) { return false; },
                    },
                    v.storage());
}

// leadingNumber's blanks: space, tab and line feed are ignored wherever they stand.
bool isLeadingNumberBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

// Compares the distance from the floor with one half, which also serves negative numbers: -2.5 has
// floor -3 and distance 0.5, and as -3 is odd the result is -2. NaN and infinity raise Overflow.
double roundHalfEven(double x) {
  if (!std::isfinite(x)) throw RuntimeError(err::Overflow);
  const double f = std::floor(x);
  const double diff = x - f;
  if (diff > 0.5) return f + 1.0;
  if (diff < 0.5) return f;
  return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

std::int32_t toLong(const Variant& v) {
  return static_cast<std::int32_t>(
      toWhole(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 32));
}

// The width 16 matters for hex text: "&HFFFF" is -1 here but 65535 in toLong. The limits passed to
// toWhole make the cast lossless.
std::int16_t toInt(const Variant& v) {
  return static_cast<std::int16_t>(
      toWhole(v, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max(), 16));
}

// Text is read strictly, so an empty text is a type mismatch, while an Empty value is 0. True is
// -1, as in toWhole.
double toDouble(const Variant& v) {
  return std::visit(Overloaded{
                        [](EmptyValue) { return 0.0; },
                        [](NullValue) -> double { throw RuntimeError(err::InvalidUseOfNull); },
                        [](std::int16_t x) { return static_cast<double>(x); },
                        [](std::int32_t x) { return static_cast<double>(x); },
                        [](float x) { return static_cast<double>(x); },
                        [](double x) { return x; },
                        [](CurrencyValue c) { return static_cast<double>(c.scaled) / 10000.0; },
                        [](DateValue d) { return d.oleDate; },
                        [](const std::string& s) { return textToDouble(s); },
                        [](bool b) { return b ? -1.0 : 0.0; },
                        [](std::uint8_t x) { return static_cast<double>(x); },
                        [](const Bytes&) -> double { throw RuntimeError(err::TypeMismatch); },
                    },
                    v.storage());
}

float toSingle(const Variant& v) {
  if (const float* f = v.getIf<float>()) return *f;
  const double d = toDouble(v);
  // Checked before the cast, since a double beyond the float range has no defined float value. A
  // Variant that already holds a float skips this and keeps its value, even an infinite one.
  if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
    throw RuntimeError(err::Overflow);
  return static_cast<float>(d);
}

// The words are compared whole and without regard to ASCII case; a text such as " true" with a
// blank does not match and then fails as a number. Any other text must be a number, true if it is
// not zero.
bool toBool(const Variant& v) {
  if (const std::string* s = v.getIf<std::string>()) {
    std::string lower;
    for (const char c : *s) lower.push_back(c_locale::asciiLower(c));
    if (lower == "true" || lower == "#true#") return true;
    if (lower == "false" || lower == "#false#") return false;
    return textToDouble(*s) != 0.0;
  }
  if (const bool* b = v.getIf<bool>()) return *b;
  if (const CurrencyValue* c = v.getIf<CurrencyValue>()) return c->scaled != 0;
  return toDouble(v) != 0.0;
}

std::string toText(const Variant& v) {
  return std::visit(Overloaded{
                        [](EmptyValue) { return std::string(); },
                        [](NullValue) -> std::string { throw RuntimeError(err::InvalidUseOfNull); },
                        [](std::int16_t x) { return std::to_string(x); },
                        [](std::int32_t x) { return std::to_string(x); },
                        [](float x) { return printFloat(x); },
                        [](double x) { return printFloating(x, 15); },
                        [](CurrencyValue c) { return printCurrency(c.scaled); },
                        [](DateValue d) { return formatGeneralDate(d.oleDate); },
                        [](const std::string& s) { return s; },
                        [](bool b) { return std::string(b ? "True" : "False"); },
                        [](std::uint8_t x) { return std::to_string(x); },
                        [](const Bytes& b) {
                          // The bytes are taken as UTF-16LE characters, so 41 00 42 00 gives "AB".
                          return fromUtf16le(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
                        },
                    },
                    v.storage());
}

// Puts a blank where a minus sign would stand, so 12 gives " 12" and -3 gives "-3". Text is first
// made a double and sent through again, which ends after one turn. Null is refused by toText.
std::string signedNumberText(const Variant& v) {
  if (v.holds<bool>() || v.holds<DateValue>()) return toText(v);
  if (v.holds<Bytes>()) throw RuntimeError(err::TypeMismatch);
  if (v.holds<std::string>()) return signedNumberText(Variant(toDouble(v)));
  // Empty needs its own answer, because toText gives it no characters at all.
  if (v.isEmpty()) return " 0";
  std::string text = toText(v);
  if (!isNegativeNumber(v)) text.insert(0, 1, ' ');
  return text;
}

double toDate(const Variant& v) {
  if (const DateValue* d = v.getIf<DateValue>()) return d->oleDate;
  if (v.isNull()) throw RuntimeError(err::InvalidUseOfNull);
  if (v.holds<Bytes>()) throw RuntimeError(err::TypeMismatch);
  if (const std::string* s = v.getIf<std::string>()) {
    if (const auto d = parseDateText(*s)) return *d;
    throw RuntimeError(err::TypeMismatch);
  }
  const double d = toDouble(v);
  // Less than one day is allowed past each limit, which leaves room for a time of day: kOleDateMax
  // + 0.75 passes and kOleDateMax + 1 overflows.
  if (!std::isfinite(d) || d <= kOleDateMin - 1.0 || d >= kOleDateMax + 1.0) throw RuntimeError(err::Overflow);
  return d;
}

bool isNumber(const Variant& v) {
  if (v.isNull() || v.holds<DateValue>() || v.holds<Bytes>()) return false;
  if (const std::string* s = v.getIf<std::string>()) {
    OleNumber n;
    if (parseOleNumber(*s, n) != NumStatus::Ok) return false;
    double d = 0.0;
    return oleNumberToDouble(n, d) == NumStatus::Ok;
  }
  return true;
}

// Takes as much of the start of the text as reads as a number, and gives 0 if there is none.
// Blanks between digits are passed over, so "12 34ab" is 1234, but a comma ends the number:
// "1,234" is 1.
double leadingNumber(std::string_view s) {
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < s.size() && isLeadingNumberBlank(s[i])) ++i;
  };
  skipBlanks();
  if (i < s.size() && s[i] == '&') {
    ++i;
    skipBlanks();
    int shift = 0;
    if (i < s.size() && (s[i] == 'H' || s[i] == 'h')) shift = 4;
    if (i < s.size() && (s[i] == 'O' || s[i] == 'o')) shift = 3;
    if (shift == 0) return 0.0;
    ++i;
    std::uint64_t bits = 0;
    bool any = false, overflow = false;
    for (;;) {
      skipBlanks();
      if (i >= s.size()) break;
      const int dv = hexDigitValue(s[i]);
      if (dv < 0 || dv >= (1 << shift)) break;
      any = true;
      // Once the value is past 32 bits it stops growing, so a long run of digits cannot wrap round
      // and look small again. The remaining digits are still read, and the error follows after the
      // loop.
      if (bits > 0xFFFFFFFFull) overflow = true;
      else bits = (bits << shift) | static_cast<std::uint64_t>(dv);
      ++i;
    }
    if (!any) return 0.0;
    if (overflow || bits > 0xFFFFFFFFull) throw RuntimeError(err::Overflow);
    skipBlanks();
    // A value of up to 16 bits is read as a signed 16-bit number unless an "&" follows: "&HFFFF"
    // is -1 and "&HFFFF&" is 65535.
    const bool longSuffix = i < s.size() && s[i] == '&';
    if (bits <= 0xFFFF && !longSuffix) return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  }

  OleNumber n;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    n.negative = s[i] == '-';
    ++i;
  }
  bool sawDigit = false, decimal = false;
  for (;;) {
    skipBlanks();
    if (i >= s.size()) break;
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      sawDigit = true;
      if (n.digits.empty() && c == '0') {
        if (decimal) --n.pwr10;
      } else if (n.digits.size() < kMaxKeptDigits) {
        n.digits.push_back(c);
        if (decimal) --n.pwr10;
      } else if (!decimal) {
        ++n.pwr10;
      }
      ++i;
    } else if (c == '.' && !decimal) {
      decimal = true;
      ++i;
    } else {
      break;
    }
  }
  if (!sawDigit) return 0.0;
  // E and D both mark an exponent: "1.5d2" is 150. A mark without digits behind it adds nothing,
  // so "12e" is 12.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    const std::size_t save = i;
    ++i;
    skipBlanks();
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      expNegative = s[i] == '-';
      ++i;
    }
    std::int64_t e = 0;
    bool expDigit = false;
    for (;;) {
      skipBlanks();
      if (i >= s.size() || s[i] < '0' || s[i] > '9') break;
      expDigit = true;
      e = std::min(e * 10 + (s[i] - '0'), kExponentCap);
      ++i;
    }
    if (expDigit) n.pwr10 += expNegative ? -e : e;
    else i = save;
  }
  double v = 0.0;
  // A malformed text never gets this far, so a failure here means a number too large for a double;
  // one too small comes back as 0.
  if (oleNumberToDouble(n, v) != NumStatus::Ok) throw RuntimeError(err::Overflow);
  return v;
}

}  // namespace vor::values
