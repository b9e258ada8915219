/*
 * Carries text between UTF-8, Windows-1252 bytes and UTF-16LE, one code point at a time. The loops
 * over UTF-8 step by the length decodeUtf8 reports, which is at least 1 even for a bad byte, so
 * they always advance and end. The readers of Windows-1252 and UTF-16LE write through appendUtf8,
 * which puts U+FFFD for what UTF-8 cannot hold. Nothing is kept between calls.
 */
#include "platform/values/codepage.h"

#include <array>
#include <cstdint>

namespace vor::values {

namespace {

// Windows-1252 bytes 0x80-0x9F. The bytes Windows leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same number, as
// MultiByteToWideChar does.
constexpr std::array<char32_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// The lead byte gives its low bits and each later byte adds six: E2 82 AC starts as 0x02, becomes
// 0x82 and ends as 0x20AC. The caller must keep pos inside s, because the first byte is read
// unchecked.
Utf8Char decodeUtf8(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  // Well-formed sequences (Unicode table 3-7): the lead byte fixes the length
  // and the range of the second byte; later bytes are 80-BF.
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // A second byte below A0 after E0, or below 90 after F0, would spell a character that has a
    // shorter form.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacement, 1, false};
  }
  int used = 1;
  for (int k = 0; k < need; ++k) {
    if (pos + used >= s.size()) return {kReplacement, used, false};
    const unsigned char b = byte(pos + used);
    // The length leaves out the byte that did not fit, so the caller decodes it afresh: E2 82 41
    // gives one bad sequence of length 2 and then "A".
    if (b < lo || b > hi) return {kReplacement, used, false};
    // The narrowed range holds for the second byte alone.
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++used;
  }
  return {cp, used, true};
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Char c = decodeUtf8(s, i);
    if (!c.valid) return false;
    i += static_cast<std::size_t>(c.length);
  }
  return true;
}

char32_t windows1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
  return byte;
}

std::optional<unsigned char> unicodeToWindows1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
  // The search covers the undefined bytes too, so U+0081 finds 0x81, while U+0080 is not in the
  // table and has no byte.
  for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] == cp) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

std::string toWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char c = decodeUtf8(utf8, i);
    i += static_cast<std::size_t>(c.length);
    const auto b = c.valid ? unicodeToWindows1252(c.cp) : std::nullopt;
    out.push_back(b ? static_cast<char>(*b) : '?');
  }
  return out;
}

std::string fromWindows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char ch : bytes) appendUtf8(out, windows1252ToUnicode(static_cast<unsigned char>(ch)));
  return out;
}

std::string withoutControlCharacters(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Char c = decodeUtf8(utf8, at);
    const bool control = c.valid && (c.cp < 0x20 || (c.cp >= 0x7F && c.cp <= 0x9F));
    if (!control) out.append(utf8.substr(at, static_cast<std::size_t>(c.length)));
    at += static_cast<std::size_t>(c.length);
  }
  return out;
}

std::string nodeTextShown(std::string_view bytes) {
  // The cut at the NUL comes first: later the NUL would be dropped as a control character and the
  // bytes behind it joined to the text. Without a NUL, find gives npos and substr takes
  // everything.
  return withoutControlCharacters(fromWindows1252(bytes.substr(0, bytes.find('\0'))));
}

std::string fromUtf16le(std::string_view bytes) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char16_t v = unit(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is
        // U+1F600.
        appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    // A high half without its partner is replaced alone; the unit after it is read in its own
    // right on the next turn.
    appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : static_cast<char32_t>(u));
  }
  return out;
}

}  // namespace vor::values
