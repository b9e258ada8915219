/*
 * Lays out the bytes, header text and file name of a memory image. Nothing here touches a file or
 * keeps state: the memory read calls these helpers when the first block arrives, then appends
 * words block by block.
 */
#include "file_transfer/server/common/memory_image.h"

#include <fmt/printf.h>

namespace vor::hoxley {
namespace {

// Characters of `text` at the positions given (0-based); blanks past its end.
std::string pick(std::string_view text, std::initializer_list<std::size_t> at) {
  std::string out;
  for (std::size_t i : at) out.push_back(i < text.size() ? text[i] : ' ');
  return out;
}

}  // namespace

bool IsMemoryDevice(std::int32_t device) {
  return (device >= 0 && device <= 26) || device == 90 || device == 91 || device == 99;
}

// The field widths and blanks add up to kMemoryHeaderSize: 2+1+9+1+9+1+2+1+10+1+8+1+2 = 48. Nine
// octal digits hold values below 2^27; %9o pads but does not cut.
std::string MemoryImageHeader(std::int32_t device, std::uint64_t start, std::uint64_t count, int format,
                              std::string_view date, std::string_view time) {
  return fmt::sprintf("%02i %9o %9o %i %s %s %2s", device, start, count, format, std::string(date),
                      std::string(time), " ");
}

std::string MemoryImageName(std::uint32_t device, std::uint64_t start, std::uint64_t count, int format, bool dated,
                            std::string_view compactDate, std::string_view compactTime) {
  if (!dated) return fmt::sprintf("%02i_%09o_%09o_%i.MEM", device, start, count, format);
  return fmt::sprintf("%02i_%09o_%09o_%i_%s_%s.MEM", device, start, count, format, std::string(compactDate),
                      std::string(compactTime));
}

// 03/15/2024 gives 20240315: the year at positions 6 to 9 comes first, and the slashes are
// skipped.
std::string CompactDate(std::string_view date) { return pick(date, {6, 7, 8, 9, 0, 1, 3, 4}); }

std::string CompactTime(std::string_view time) { return pick(time, {0, 1, 3, 4, 6, 7}); }

// Word 0x123456 becomes 12 34 56 in format 24 and 56 34 12 00 otherwise. The bytes go after what
// `out` already holds.
void AppendImageWords(std::span<const std::uint32_t> words, int format, std::vector<std::uint8_t>& out) {
  const std::size_t at = out.size();
  out.resize(at + words.size() * (format == 24 ? 3 : 4));
  std::uint8_t* to = out.data() + at;
  for (std::uint32_t w : words) {
    if (format == 24) {
      *to++ = static_cast<std::uint8_t>(w >> 16);
      *to++ = static_cast<std::uint8_t>(w >> 8);
      *to++ = static_cast<std::uint8_t>(w);
    } else {
      *to++ = static_cast<std::uint8_t>(w);
      *to++ = static_cast<std::uint8_t>(w >> 8);
      *to++ = static_cast<std::uint8_t>(w >> 16);
      *to++ = static_cast<std::uint8_t>(w >> 24);
    }
  }
}

}  // namespace vor::hoxley
