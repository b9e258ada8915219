// A memory image of 24-bit words as the file transfer server writes one:
// its 48-byte header, then random words with some printable bytes among
// them, written 1 MB at a time. Shared by the listing and viewer benchmarks.
#pragma once

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vor::viewerbench {

inline bool makeImage(const std::string& path, std::size_t bytes) {
  const std::size_t words = (bytes - 48) / 3;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const std::string header = fmt::format("{:02d} {:9o} {:9o} {} {} {} {:>2}", 3, 01000, words & 0777777777, 24,
                                         "08/27/2004", "14:03:22", " ");
  std::fwrite(header.data(), 1, header.size(), f);
  std::mt19937 rng(7);
  std::vector<unsigned char> chunk((1 << 20) / 3 * 3);
  std::size_t left = words * 3;
  while (left > 0) {
    const std::size_t n = std::min(left, chunk.size());
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned r = rng();
      chunk[i] = static_cast<unsigned char>((r & 3) == 0 ? 0x20 + (r >> 8) % 95 : r >> 16);
    }
    std::fwrite(chunk.data(), 1, n, f);
    left -= n;
  }
  return std::fclose(f) == 0;
}

}  // namespace vor::viewerbench
