/*
 * Converts text between UTF-16, UTF-8 and Windows-1252, and holds small helpers for bounded reads,
 * copies into caller buffers and numbers. UTF-8 serves as the middle form: toAnsi passes through
 * toUtf8, and hexText comes back through fromUtf8. The helpers that return a string_view point
 * into the caller's memory, so the view must not outlive that text.
 */
#include "support_library/yol/text.h"

#include <fmt/format.h>

#include "platform/values/codepage.h"

namespace vor::yol {

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The pair 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i then
      // keeps the low half from being read again as a lone surrogate.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    values::appendUtf8(out, cp);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

std::u16string fromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const values::Utf8Char c = values::decodeUtf8(text, i);
    i += static_cast<std::size_t>(c.length);
    const char32_t cp = c.valid ? c.cp : U'\uFFFD';
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::u16string fromAnsi(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char b : bytes) out.push_back(static_cast<char16_t>(values::windows1252ToUnicode(static_cast<unsigned char>(b))));
  return out;
}

std::string toAnsi(std::u16string_view text) { return values::toWindows1252(toUtf8(text)); }

std::u16string_view boundedText(const char16_t* p, std::size_t max) {
  if (!p) return {};
  std::size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return {p, n};
}

std::string_view boundedText(const char* p, std::size_t max) {
  if (!p) return {};
  std::size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return {p, n};
}

std::u16string_view cText(const char16_t* p) { return p ? std::u16string_view(p) : std::u16string_view(); }

bool copyOut(std::u16string_view text, char16_t* buffer, std::size_t size) {
  // The terminator needs a unit of its own, so a buffer of 4 takes at most 3 units of text, and a
  // size of 0 fails even for empty text.
  if (!buffer || text.size() >= size) return false;
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return true;
}

bool copyOut(std::string_view text, char* buffer, std::size_t size) {
  if (!buffer || text.size() >= size) return false;
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return true;
}

std::u16string hexText(std::uint32_t value) { return fromUtf8(fmt::format("0x{:x}", value)); }

std::uint32_t littleEndian32(std::string_view bytes) {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) {
    // The cast through unsigned char stops a byte of 0x80 or more from spreading its sign over the
    // higher bytes. Bytes 01 02 give 0x0201, and no bytes give 0.
    n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return n;
}

bool isBareName(std::u16string_view name) {
  // True when the name has no separator and no "..". An empty name passes as well.
  return name.find(u'/') == name.npos && name.find(u'\\') == name.npos && name.find(u"..") == name.npos;
}

}  // namespace vor::yol
