// Text of the library's boundary: UTF-16 of the wide forms, Windows-1252 of
// the narrow forms, UTF-8 of the platform stand-ins (registry, event log,
// boxes). Caller buffers are only ever read within the size they give.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vor::yol {

std::string toUtf8(std::u16string_view text);
// Invalid UTF-8 becomes U+FFFD, one per maximal ill-formed subpart.
std::u16string fromUtf8(std::string_view text);
// Windows-1252 bytes to UTF-16 and back; a character without a byte is "?".
std::u16string fromAnsi(std::string_view bytes);
std::string toAnsi(std::u16string_view text);

// The NUL-terminated text at `p`, read no further than `max` units (a text
// without a terminator in that room is cut there). Null gives "".
std::u16string_view boundedText(const char16_t* p, std::size_t max);
std::string_view boundedText(const char* p, std::size_t max);
// A NUL-terminated text of unknown bounds (the caller's insertion strings).
std::u16string_view cText(const char16_t* p);

// Copies `text` and a terminator into `buffer` when it holds text.size() + 1
// units; false (and nothing written) otherwise.
bool copyOut(std::u16string_view text, char16_t* buffer, std::size_t size);
bool copyOut(std::string_view text, char* buffer, std::size_t size);

// "0x%x" as the library writes numbers into its events.
std::u16string hexText(std::uint32_t value);

// The number in up to four little-endian bytes, as the registry keeps a
// 32-bit value; bytes beyond the fourth are not looked at.
std::uint32_t littleEndian32(std::string_view bytes);

// Whether a name meant to stand alone holds "/", "\" or "..".
bool isBareName(std::u16string_view name);

}  // namespace vor::yol
