// Version information of the suite's own programs: ProductVersion,
// ProductName, FileVersion, FileDescription, OriginalFileName and
// InternalName, embedded at build time (cmake: vor_version_info) and read
// back from a program's path, as the programs read a module's version block.
//
// The record lives in an ELF section of its own, ".vorversion", so that it
// is found through the section table and never by scanning the file (the
// reader's own code holds the marker too):
//
//   "VORVERSION1" NUL, then Name NUL Value NUL pairs, then an empty name (NUL)
//
// Names are printable ASCII; values are UTF-8 and may be empty. Whatever
// follows the closing NUL (section padding) is not read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vor::sysinfo {

inline constexpr std::string_view kVersionSection = ".vorversion";
inline constexpr std::string_view kVersionMagic = "VORVERSION1";

// Windows error numbers a failed read leaves, as the programs report them.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorAccessDenied = 5;
// Not a program file, or one whose headers do not hold together.
inline constexpr int kErrorNoResourceSection = 1812;  // ERROR_RESOURCE_DATA_NOT_FOUND
// A program without a version record, or a record without the value asked for.
inline constexpr int kErrorNoVersionRecord = 1813;    // ERROR_RESOURCE_TYPE_NOT_FOUND

struct VersionInfo {
  // In the order recorded; a name given twice counts once (the first).
  std::vector<std::pair<std::string, std::string>> values;

  // The value of `name` (compared without regard to ASCII case, as the
  // version block's keys are), or nullptr.
  const std::string* value(std::string_view name) const;
};

struct VersionRead {
  int error = 0;  // 0, or one of the numbers above
  VersionInfo info;
  bool ok() const { return error == 0; }
};

// Reads the record of the program at `path`.
VersionRead readVersionInfo(const std::string& path);

// The same from bytes in memory, for tests and fuzzing: `elf` is a whole file.
VersionRead readVersionInfo(std::span<const std::uint8_t> elf);
// A record's bytes (the section's contents); nullopt when malformed.
std::optional<VersionInfo> parseVersionRecord(std::span<const std::uint8_t> record);
// The bytes of a record holding `values` (what vor_version_info embeds).
std::vector<std::uint8_t> makeVersionRecord(const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace vor::sysinfo
