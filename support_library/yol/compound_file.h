// Compound files (structured storage) as bytes: the whole tree of storages
// and streams read into memory, and written back as a fresh file of version
// 3 (512-byte sectors, FAT, mini FAT for streams under 4096 bytes, one
// directory sector chain). Every stream's bytes, every entry's class id,
// state bits and times survive a read and a write; sector placement does not.
//
// Reading trusts nothing: every offset is checked against the file, every
// chain walk ends after as many steps as the file has sectors, the
// directory tree is walked once per entry (a cycle is a corrupt file), and
// nothing is allocated beyond what the file's bytes can fill.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vor::yol::cfb {

// Results, as the platform numbers them.
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kInvalidFunction = 0x80030001;
inline constexpr std::uint32_t kFileNotFound = 0x80030002;
inline constexpr std::uint32_t kPathNotFound = 0x80030003;
inline constexpr std::uint32_t kAccessDenied = 0x80030005;
inline constexpr std::uint32_t kInsufficientMemory = 0x80030008;
inline constexpr std::uint32_t kInvalidPointer = 0x80030009;
inline constexpr std::uint32_t kWriteFault = 0x8003001D;
inline constexpr std::uint32_t kReadFault = 0x8003001E;
inline constexpr std::uint32_t kFileAlreadyExists = 0x80030050;
inline constexpr std::uint32_t kMediumFull = 0x80030070;
inline constexpr std::uint32_t kInvalidHeader = 0x800300FB;
inline constexpr std::uint32_t kInvalidName = 0x800300FC;
inline constexpr std::uint32_t kInvalidFlag = 0x800300FF;
inline constexpr std::uint32_t kReverted = 0x80030102;
inline constexpr std::uint32_t kDocfileCorrupt = 0x80030109;

// The largest file read, and the largest a stream may grow to.
inline constexpr std::size_t kMaxFileSize = std::size_t{256} << 20;

enum EntryType : std::uint8_t { kStorage = 1, kStream = 2, kRoot = 5 };

struct Entry {
  std::u16string name;
  std::uint8_t type = kStream;
  std::array<std::uint8_t, 16> clsid{};
  std::uint32_t stateBits = 0;
  std::uint64_t created = 0;
  std::uint64_t modified = 0;
  std::vector<std::uint8_t> data;    // a stream's bytes
  std::vector<std::size_t> children; // a storage's entries (indexes)
};

// Entry 0 is the root storage.
struct Document {
  std::vector<Entry> entries;
  Document();
  // The child of `storage` named `name` (compared as the format compares
  // names: without regard to case); -1 when none.
  long find(std::size_t storage, std::u16string_view name) const;
};

// Reads a compound file; kOk, kFileAlreadyExists (not a compound file at
// all), kInvalidHeader or kDocfileCorrupt.
std::uint32_t parse(std::span<const std::uint8_t> bytes, Document& out);
// The bytes of a version 3 file holding `doc`.
std::vector<std::uint8_t> serialize(const Document& doc);

// Names of at most 31 characters without "/", "\", ":" or "!".
bool validName(std::u16string_view name);

}  // namespace vor::yol::cfb
