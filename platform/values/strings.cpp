/*
 * Works on UTF-8 text by character while the searching and cutting underneath run on bytes.
 * Character numbers become byte offsets by stepping through the text with decodeUtf8, either into
 * a full table (charStarts) or up to one character (byteOffsetOfChar), so the cost grows with the
 * text. Upper and lower case share one loop, mapCase, which takes the per-letter rule as a
 * function pointer. The Text search is a byte search on two upper-cased copies, checked against
 * the table of the original.
 */
#include "platform/values/strings.h"

#include <algorithm>

#include "platform/values/codepage.h"
#include "platform/values/errors.h"

namespace vor::values {

namespace {

// Byte offsets where each character starts, plus s.size() at the end.
std::vector<std::size_t> charStarts(std::string_view s) {
  std::vector<std::size_t> starts;
  starts.reserve(s.size() + 1);
  for (std::size_t i = 0; i < s.size();) {
    starts.push_back(i);
    // An ill-formed sequence advances by the length decodeUtf8 reports, so a sequence cut off
    // after two good bytes counts as one character.
    i += static_cast<std::size_t>(decodeUtf8(s, i).length);
  }
  starts.push_back(s.size());
  return starts;
}

// Byte offset of character index `n` (0-based), or s.size() beyond the end.
std::size_t byteOffsetOfChar(std::string_view s, std::int64_t n) {
  std::size_t i = 0;
  for (std::int64_t k = 0; k < n && i < s.size(); ++k) i += static_cast<std::size_t>(decodeUtf8(s, i).length);
  return i;
}

bool inRange(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// Latin Extended-A pairs: in these ranges the upper-case letter is even ...
bool latinAEvenUpper(char32_t c) {
  // The gaps hold letters without a one-to-one partner in the block: 0x130, 0x131, 0x138 and
  // 0x149. 0x178 is the capital of 0xFF and is mapped by its own line in upperOf and lowerOf.
  return inRange(c, 0x100, 0x12F) || inRange(c, 0x132, 0x137) || inRange(c, 0x14A, 0x177);
}
// ... and in these it is odd.
bool latinAOddUpper(char32_t c) { return inRange(c, 0x139, 0x148) || inRange(c, 0x179, 0x17E); }

// The parity of the code tells the case in Latin Extended-A: 0x101 is odd in an even-upper range
// and becomes 0x100, 0x13A is even in an odd-upper range and becomes 0x139. 0xF7 is the division
// sign, not a letter.
char32_t upperOf(char32_t c) {
  if (inRange(c, 'a', 'z')) return c - 0x20;
  if (c < 0x80) return c;
  if (inRange(c, 0xE0, 0xFE) && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (latinAEvenUpper(c)) return (c & 1) != 0 ? c - 1 : c;
  if (latinAOddUpper(c)) return (c & 1) == 0 ? c - 1 : c;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (inRange(c, 0x3B1, 0x3C9)) return c - 0x20;
  if (inRange(c, 0x430, 0x44F)) return c - 0x20;
  if (inRange(c, 0x450, 0x45F)) return c - 0x50;
  return c;
}

// Undoes upperOf except for the final sigma: 0x3C2 goes up to 0x3A3, which comes down as 0x3C3.
// 0x3A2 is unassigned and 0xD7 is the multiplication sign, so both stay.
char32_t lowerOf(char32_t c) {
  if (inRange(c, 'A', 'Z')) return c + 0x20;
  if (c < 0x80) return c;
  if (inRange(c, 0xC0, 0xDE) && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (latinAEvenUpper(c)) return (c & 1) == 0 ? c + 1 : c;
  if (latinAOddUpper(c)) return (c & 1) != 0 ? c + 1 : c;
  if (inRange(c, 0x391, 0x3A9) && c != 0x3A2) return c + 0x20;
  if (inRange(c, 0x410, 0x42F)) return c + 0x20;
  if (inRange(c, 0x400, 0x40F)) return c + 0x50;
  return c;
}

// Case mapping keeps every character's UTF-8 length, so byte offsets of the
// mapped text are those of the unmapped text (findPosition's Text compare relies on it).
std::string mapCase(std::string_view s, char32_t (*map)(char32_t)) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Char c = decodeUtf8(s, i);
    // Ill-formed bytes are copied raw. Encoding their U+FFFD instead would write three bytes and
    // shift the offsets after them.
    if (c.valid) appendUtf8(out, map(c.cp));
    else out.append(s.substr(i, static_cast<std::size_t>(c.length)));
    i += static_cast<std::size_t>(c.length);
  }
  return out;
}

}  // namespace

std::int64_t charCount(std::string_view s) { return static_cast<std::int64_t>(charStarts(s).size()) - 1; }

std::string leadingChars(std::string_view s, std::int64_t n) {
  if (n < 0) throw RuntimeError(err::InvalidProcedureCall);
  return std::string(s.substr(0, byteOffsetOfChar(s, n)));
}

std::string trailingChars(std::string_view s, std::int64_t n) {
  if (n < 0) throw RuntimeError(err::InvalidProcedureCall);
  const std::vector<std::size_t> starts = charStarts(s);
  const auto count = static_cast<std::int64_t>(starts.size()) - 1;
  if (n >= count) return std::string(s);
  // The closing entry of the table makes n = 0 yield "". For "Ärger" and n = 2 the starts are 0,
  // 2, 3, 4, 5, 6 and count is 5, so starts[3] = 4 gives "er".
  return std::string(s.substr(starts[static_cast<std::size_t>(count - n)]));
}

std::string substring(std::string_view s, std::int64_t start) {
  if (start < 1) throw RuntimeError(err::InvalidProcedureCall);
  return std::string(s.substr(byteOffsetOfChar(s, start - 1)));
}

std::string substring(std::string_view s, std::int64_t start, std::int64_t length) {
  if (start < 1 || length < 0) throw RuntimeError(err::InvalidProcedureCall);
  const std::size_t from = byteOffsetOfChar(s, start - 1);
  const std::string_view rest = s.substr(from);
  // The length is counted within the rest, so start and length are never added and a huge length
  // cannot overflow.
  return std::string(rest.substr(0, byteOffsetOfChar(rest, length)));
}

std::string trimBlanks(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return std::string();
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

std::string toUpperCase(std::string_view s) { return mapCase(s, upperOf); }
std::string toLowerCase(std::string_view s) { return mapCase(s, lowerOf); }

std::int64_t findPosition(std::string_view s1, std::string_view s2, CompareMethod compare) {
  return findPosition(1, s1, s2, compare);
}

// The order of the checks decides the edge cases: an empty s1 or a start past the end gives 0 even
// when s2 is empty. The table comes from the original s1 but also fits its upper-cased copy, and
// the copies are declared outside the if because s1 and s2 then view them.
std::int64_t findPosition(std::int64_t start, std::string_view s1, std::string_view s2, CompareMethod compare) {
  if (start < 1) throw RuntimeError(err::InvalidProcedureCall);
  const std::vector<std::size_t> starts = charStarts(s1);
  const auto count = static_cast<std::int64_t>(starts.size()) - 1;
  if (s1.empty() || start > count) return 0;
  if (s2.empty()) return start;
  std::string hayCase, needleCase;
  if (compare == CompareMethod::Text) {
    hayCase = toUpperCase(s1);
    needleCase = toUpperCase(s2);
    s1 = hayCase;
    s2 = needleCase;
  }
  std::size_t from = starts[static_cast<std::size_t>(start - 1)];
  while (from <= s1.size()) {
    const std::size_t at = s1.find(s2, from);
    if (at == std::string_view::npos) return 0;
    // Only a match that begins on a character counts (a stray byte of the
    // needle may sit inside a character of the text).
    const auto it = std::lower_bound(starts.begin(), starts.end(), at);
    // In "Ärger" the "g" is found at byte 3, which is entry 2 of the table, so the result is 3.
    if (it != starts.end() && *it == at) return static_cast<std::int64_t>(it - starts.begin()) + 1;
    from = at + 1;
  }
  return 0;
}

std::vector<std::string> splitAt(std::string_view s, std::string_view delimiter) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  // An empty delimiter would match at `from` without moving it, and the loop would not end.
  if (delimiter.empty()) {
    out.emplace_back(s);
    return out;
  }
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = s.find(delimiter, from);
    if (at == std::string_view::npos) {
      // A delimiter at the very end leaves an empty last piece: "a." at "." gives "a" and "".
      out.emplace_back(s.substr(from));
      return out;
    }
    out.emplace_back(s.substr(from, at - from));
    from = at + delimiter.size();
  }
}

std::string replaceAll(std::string_view s, std::string_view find, std::string_view with) {
  if (find.empty()) return std::string(s);
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = s.find(find, from);
    if (at == std::string_view::npos) break;
    out.append(s.substr(from, at - from));
    out.append(with);
    // The search goes on behind the match in s, so inserted text is not searched again: "aaa" with
    // "aa" replaced by "b" gives "ba".
    from = at + find.size();
  }
  out.append(s.substr(from));
  return out;
}

}  // namespace vor::values
