// The Windows "ANSI" code page (Windows-1252) of the suite's files and the
// UTF-8 that every text of the suite is held in. Files, records and registry
// data kept as ANSI or "8-bit text in the system code page" pass through
// here.
//
// | direction            | input                        | result                                   |
// |----------------------|------------------------------|------------------------------------------|
// | toWindows1252        | ASCII, U+00A0-U+00FF         | the same byte                            |
// |                      | the 27 characters of 80-9F   | their byte (U+20AC -> 0x80, ...)         |
// |                      | U+0081 U+008D U+008F U+0090  | 0x81 0x8D 0x8F 0x90 0x9D (round trip)    |
// |                      |   U+009D                     |                                          |
// |                      | any other character          | "?" (no best-fit: U+0100 is "?", not A)  |
// |                      | invalid UTF-8                | one "?" per maximal ill-formed subpart   |
// | fromWindows1252      | 0x00-0x7F, 0xA0-0xFF         | U+0000-U+007F, U+00A0-U+00FF             |
// |                      | 0x80-0x9F                    | the table below; the five undefined      |
// |                      |                              | bytes give the C1 controls U+0081, ...   |
// NUL is an ordinary character both ways (the caller decides where a record ends).
//
// Bytes 0x80-0x9F:
//   80 U+20AC  81 U+0081  82 U+201A  83 U+0192  84 U+201E  85 U+2026  86 U+2020  87 U+2021
//   88 U+02C6  89 U+2030  8A U+0160  8B U+2039  8C U+0152  8D U+008D  8E U+017D  8F U+008F
//   90 U+0090  91 U+2018  92 U+2019  93 U+201C  94 U+201D  95 U+2022  96 U+2013  97 U+2014
//   98 U+02DC  99 U+2122  9A U+0161  9B U+203A  9C U+0153  9D U+009D  9E U+017E  9F U+0178
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vor::values {

// One decoded UTF-8 sequence: a code point and the number of bytes it used.
// An ill-formed sequence gives valid = false, cp = U+FFFD and the length of
// its maximal subpart (at least 1), as the Unicode standard recommends.
struct Utf8Char {
  char32_t cp = 0;
  int length = 1;
  bool valid = false;
};

// Decodes the sequence that starts at byte `pos` (< s.size()).
Utf8Char decodeUtf8(std::string_view s, std::size_t pos);
// Appends the UTF-8 form of `cp` (U+FFFD for a surrogate or a value above U+10FFFF).
void appendUtf8(std::string& out, char32_t cp);
bool isValidUtf8(std::string_view s);

// Unicode character of one Windows-1252 byte.
char32_t windows1252ToUnicode(unsigned char byte);
// Windows-1252 byte of a character, if it has one.
std::optional<unsigned char> unicodeToWindows1252(char32_t cp);

// UTF-8 text to Windows-1252 bytes (held in a std::string).
std::string toWindows1252(std::string_view utf8);
// Windows-1252 bytes to UTF-8 text; always valid UTF-8.
std::string fromWindows1252(std::string_view bytes);

// UTF-8 text without its control characters (C0, DEL and C1), for a text
// from outside shown inside a line; an ill-formed byte is kept as it is.
std::string withoutControlCharacters(std::string_view utf8);

// A text a node sends (its name, a workstation's description), as every
// program of the suite shows it: the bytes up to the first NUL, decoded from
// the ANSI code page (the node's texts are in it, whatever they look like),
// without control characters, so that nothing in it can break the line it
// stands in or reach a window raw.
std::string nodeTextShown(std::string_view bytes);

// UTF-16LE bytes (a Byte() array read as a String's characters) to
// UTF-8; an odd last byte is dropped, unpaired surrogates become U+FFFD.
std::string fromUtf16le(std::string_view bytes);

}  // namespace vor::values
