// Small ELF files built by hand for the version record tests: an ELF header,
// the sections asked for and a section table, in either class and byte
// order. Nothing else of a real program is there, and nothing else is read.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vor::sysinfo::testing {

struct ElfSection {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::uint32_t type = 1;  // SHT_PROGBITS
};

struct ElfShape {
  bool is64 = true;
  bool bigEndian = false;
};

inline std::vector<std::uint8_t> makeElf(const std::vector<ElfSection>& sections, ElfShape shape = {}) {
  std::vector<std::uint8_t> out;
  auto put = [&](std::size_t at, std::uint64_t v, std::size_t width) {
    if (out.size() < at + width) out.resize(at + width);
    for (std::size_t i = 0; i < width; ++i)
      out[at + (shape.bigEndian ? width - 1 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const std::size_t headerSize = shape.is64 ? 64 : 52;
  const std::size_t entrySize = shape.is64 ? 64 : 40;
  out.assign(headerSize, 0);
  out[0] = 0x7F;
  out[1] = 'E';
  out[2] = 'L';
  out[3] = 'F';
  out[4] = shape.is64 ? 2 : 1;
  out[5] = shape.bigEndian ? 2 : 1;
  out[6] = 1;

  // Section 0 is the null section; the names table comes last.
  std::vector<std::uint8_t> names{0};
  std::vector<std::pair<std::size_t, std::size_t>> placed;  // offset, size
  std::vector<std::uint32_t> nameOffsets;
  for (const auto& s : sections) {
    nameOffsets.push_back(static_cast<std::uint32_t>(names.size()));
    names.insert(names.end(), s.name.begin(), s.name.end());
    names.push_back(0);
    placed.emplace_back(out.size(), s.bytes.size());
    out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  }
  const auto namesName = static_cast<std::uint32_t>(names.size());
  for (char c : std::string(".shstrtab")) names.push_back(static_cast<std::uint8_t>(c));
  names.push_back(0);
  const std::size_t namesAt = out.size();
  out.insert(out.end(), names.begin(), names.end());
  while (out.size() % 8) out.push_back(0);

  const std::size_t shoff = out.size();
  const std::size_t count = sections.size() + 2;
  out.resize(shoff + count * entrySize, 0);
  auto entry = [&](std::size_t index, std::uint32_t name, std::uint32_t type, std::size_t offset, std::size_t size) {
    const std::size_t at = shoff + index * entrySize;
    put(at, name, 4);
    put(at + 4, type, 4);
    if (shape.is64) {
      put(at + 24, offset, 8);
      put(at + 32, size, 8);
    } else {
      put(at + 16, offset, 4);
      put(at + 20, size, 4);
    }
  };
  for (std::size_t i = 0; i < sections.size(); ++i)
    entry(i + 1, nameOffsets[i], sections[i].type, placed[i].first, placed[i].second);
  entry(count - 1, namesName, 3 /* SHT_STRTAB */, namesAt, names.size());

  if (shape.is64) {
    put(0x28, shoff, 8);
    put(0x3A, entrySize, 2);
    put(0x3C, count, 2);
    put(0x3E, count - 1, 2);
  } else {
    put(0x20, shoff, 4);
    put(0x2E, entrySize, 2);
    put(0x30, count, 2);
    put(0x32, count - 1, 2);
  }
  return out;
}

}  // namespace vor::sysinfo::testing
