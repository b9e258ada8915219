// The memory image file a memory read writes: a 48-character text header
// that the file viewer reads, then the words in the order received, three
// bytes each as the node sends them (format 24) or each a 32-bit
// little-endian number (format 32). Its name when the request gives none.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vor::hoxley {

inline constexpr std::size_t kMemoryHeaderSize = 48;

// The logical devices a memory read may name: 0-26, 90, 91 and 99.
bool IsMemoryDevice(std::int32_t device);

// "%02i %9o %9o %i %s %s %2s": device, start and count in octal, the
// format, the node's date (MM/DD/YYYY) and time (HH:MM:SS), a blank.
std::string MemoryImageHeader(std::int32_t device, std::uint64_t start, std::uint64_t count, int format,
                              std::string_view date, std::string_view time);

// "%02i_%09o_%09o_%i.MEM", or with `dated` "%02i_%09o_%09o_%i_%s_%s.MEM"
// with the date as YYYYMMDD and the time as HHMMSS.
std::string MemoryImageName(std::uint32_t device, std::uint64_t start, std::uint64_t count, int format, bool dated,
                            std::string_view compactDate, std::string_view compactTime);

// MM/DD/YYYY as YYYYMMDD, HH:MM:SS as HHMMSS (characters taken by position).
std::string CompactDate(std::string_view date);
std::string CompactTime(std::string_view time);

// Appends the words in the file's format (24 or 32).
void AppendImageWords(std::span<const std::uint32_t> words, int format, std::vector<std::uint8_t>& out);

}  // namespace vor::hoxley
