// Version data of a file: a PE file's version resource parsed into its
// fixed information and string tables, or the same built from the version
// record of one of the suite's ELF files. Every offset and length read from
// a file is checked against its buffer; walks are bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vor::yol {

struct FixedFileInfo {
  std::uint32_t signature = 0xFEEF04BD;
  std::uint32_t structVersion = 0x00010000;
  std::uint32_t fileVersionMS = 0, fileVersionLS = 0;
  std::uint32_t productVersionMS = 0, productVersionLS = 0;
  std::uint32_t flagsMask = 0, flags = 0;
  std::uint32_t os = 0, type = 0, subtype = 0;
  std::uint32_t dateMS = 0, dateLS = 0;
};

struct VersionData {
  std::uint32_t size = 0;  // bytes of the version data
  std::optional<FixedFileInfo> fixed;
  struct Table {
    std::u16string key;  // "040904b0"
    std::vector<std::pair<std::u16string, std::u16string>> strings;
  };
  std::vector<Table> tables;
  bool anyLanguage = false;  // the table answers for every language

  // The entry `name` of the table `key` (both without regard to ASCII
  // case); nullptr when there is none.
  const std::u16string* find(std::u16string_view key, std::u16string_view name) const;
};

inline constexpr std::uint32_t kVftApp = 1;
inline constexpr std::uint32_t kVftDll = 2;

// The bytes of the first version resource of a PE file; nullopt when the
// file is not one or has none.
std::optional<std::span<const std::uint8_t>> peVersionResource(std::span<const std::uint8_t> file);
// A VS_VERSIONINFO block; nullopt when malformed at its root.
std::optional<VersionData> parseVersionBlock(std::span<const std::uint8_t> block);
// Version data of a whole file in memory: PE or the suite's ELF.
std::optional<VersionData> versionDataOf(std::span<const std::uint8_t> file);

// "a.b.c.d" to the two version words; parts beyond 65535 or not numbers
// count 0.
std::pair<std::uint32_t, std::uint32_t> versionWords(std::string_view text);

}  // namespace vor::yol
