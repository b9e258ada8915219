/*
 * Finds the version record of an ELF program and turns it into name and value pairs. Both
 * readVersionInfo overloads wrap their input in a ByteSource and pass it to readFrom, which goes
 * from the ELF header to the section table, looks each section up in the names table and hands the
 * matching section to parseVersionRecord. Offsets and sizes from the file are checked against the
 * source's size before they are used, so damaged input ends in an error number. makeVersionRecord
 * writes the format that the parser reads.
 */
#include "platform/sysinfo/version_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vor::sysinfo {
namespace {

// Larger than any record we write by far; a bigger section is not ours.
constexpr std::uint64_t kMaxRecordSize = 64 * 1024;
constexpr std::size_t kMaxValues = 64;

// Random access to the bytes of a program file.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly `n` bytes at `offset`; false when they are not all there.
  virtual bool read(std::uint64_t offset, void* out, std::size_t n) const = 0;
};

// Borrows the bytes, which must stay alive and unchanged while the source is in use.
class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, void* out, std::size_t n) const override {
    // Subtracting instead of adding offset and n keeps a huge offset from wrapping round. With 100
    // bytes, offset 90 and n 20, 20 is more than the 10 left, so the read fails.
    if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
    // An empty span or vector may have a null data pointer, which memcpy must not be given even
    // for zero bytes.
    if (n) std::memcpy(out, bytes_.data() + offset, n);
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Takes over the descriptor and closes it, so a descriptor belongs to exactly one FileSource.
class FileSource final : public ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, void* out, std::size_t n) const override {
    if (offset > size_ || n > size_ - offset) return false;
    auto* p = static_cast<char*>(out);
    while (n > 0) {
      ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      // Zero means the file has become shorter since its size was taken.
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

// Reads the fields of an ELF file of either class and byte order.
class ElfReader {
 public:
  explicit ElfReader(const ByteSource& src) : src_(src) {}

  // Has to succeed before any field is read, because it sets the class and byte order that the
  // other readers use.
  bool readIdent() {
    std::uint8_t ident[16];
    if (!src_.read(0, ident, sizeof ident)) return false;
    if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') return false;
    if (ident[4] != 1 && ident[4] != 2) return false;
    if (ident[5] != 1 && ident[5] != 2) return false;
    is64_ = ident[4] == 2;
    bigEndian_ = ident[5] == 2;
    return true;
  }

  bool is64() const { return is64_; }

  bool u16(std::uint64_t at, std::uint64_t& v) const { return uint(at, 2, v); }
  bool u32(std::uint64_t at, std::uint64_t& v) const { return uint(at, 4, v); }
  // A word of the file's class: 8 bytes in ELF64, 4 in ELF32.
  bool word(std::uint64_t at, std::uint64_t& v) const { return uint(at, is64_ ? 8 : 4, v); }

  const ByteSource& source() const { return src_; }

 private:
  bool uint(std::uint64_t at, std::size_t width, std::uint64_t& v) const {
    std::uint8_t b[8];
    if (!src_.read(at, b, width)) return false;
    v = 0;
    // Takes the bytes from least to most significant: 12 34 (hex) gives 0x1234 in big-endian and
    // 0x3412 in little-endian order.
    for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(b[bigEndian_ ? width - 1 - i : i]) << (8 * i);
    return true;
  }

  const ByteSource& src_;
  bool is64_ = false;
  bool bigEndian_ = false;
};

struct SectionHeader {
  std::uint64_t name = 0, type = 0, offset = 0, size = 0, link = 0;
};

constexpr std::uint64_t kShtNobits = 8;
constexpr std::uint64_t kShnXindex = 0xFFFF;

bool sectionHeader(const ElfReader& elf, std::uint64_t at, SectionHeader& h) {
  // The flags and address before the offset are 8 bytes each in ELF64 and 4 in ELF32, hence 24
  // against 16.
  if (elf.is64())
    return elf.u32(at, h.name) && elf.u32(at + 4, h.type) && elf.word(at + 24, h.offset) &&
           elf.word(at + 32, h.size) && elf.u32(at + 40, h.link);
  return elf.u32(at, h.name) && elf.u32(at + 4, h.type) && elf.word(at + 16, h.offset) &&
         elf.word(at + 20, h.size) && elf.u32(at + 24, h.link);
}

bool within(const ByteSource& src, std::uint64_t offset, std::uint64_t size) {
  return offset <= src.size() && size <= src.size() - offset;
}

VersionRead failed(int error) {
  VersionRead r;
  r.error = error;
  return r;
}

VersionRead readFrom(const ByteSource& src) {
  ElfReader elf(src);
  if (!elf.readIdent()) return failed(kErrorNoResourceSection);

  std::uint64_t shoff = 0, shentsize = 0, shnum = 0, shstrndx = 0;
  // Position of the section table's offset; tail is where its entry size, entry count and names
  // index follow, 2 bytes each.
  const std::uint64_t base = elf.is64() ? 0x28 : 0x20;
  const std::uint64_t tail = elf.is64() ? 0x3A : 0x2E;
  if (!elf.word(base, shoff) || !elf.u16(tail, shentsize) || !elf.u16(tail + 2, shnum) ||
      !elf.u16(tail + 4, shstrndx))
    return failed(kErrorNoResourceSection);
  const std::uint64_t minEntry = elf.is64() ? 64 : 40;
  if (shoff == 0) return failed(kErrorNoVersionRecord);  // no section table at all
  // Larger entries are accepted, since shentsize is the step from one header to the next.
  if (shentsize < minEntry) return failed(kErrorNoResourceSection);

  // Counts too large for the header live in section 0 (extended numbering).
  if (shnum == 0 || shstrndx == kShnXindex) {
    SectionHeader zero;
    if (!sectionHeader(elf, shoff, zero)) return failed(kErrorNoResourceSection);
    if (shnum == 0) shnum = zero.size;
    if (shstrndx == kShnXindex) shstrndx = zero.link;
  }
  // The count is limited by division first, so that shnum * shentsize cannot overflow: a file of
  // 1000 bytes holds at most 15 entries of 64.
  if (shnum == 0 || shnum > src.size() / shentsize || !within(src, shoff, shnum * shentsize) || shstrndx >= shnum)
    return failed(kErrorNoResourceSection);

  SectionHeader names;
  if (!sectionHeader(elf, shoff + shstrndx * shentsize, names) || names.type == kShtNobits ||
      !within(src, names.offset, names.size))
    return failed(kErrorNoResourceSection);

  constexpr std::size_t nameLength = kVersionSection.size() + 1;  // with its NUL
  for (std::uint64_t i = 0; i < shnum; ++i) {
    SectionHeader h;
    if (!sectionHeader(elf, shoff + i * shentsize, h)) return failed(kErrorNoResourceSection);
    // A name outside the names table only rules out this section; a later one may still match.
    if (h.name >= names.size || nameLength > names.size - h.name) continue;
    char name[nameLength];
    if (!src.read(names.offset + h.name, name, nameLength)) return failed(kErrorNoResourceSection);
    // Comparing the NUL too keeps longer names with the same beginning from matching.
    if (std::memcmp(name, kVersionSection.data(), kVersionSection.size()) != 0 || name[kVersionSection.size()] != '\0')
      continue;
    // The size limit comes before the allocation, so a damaged header cannot ask for a huge
    // buffer.
    if (h.type == kShtNobits || h.size > kMaxRecordSize || !within(src, h.offset, h.size))
      return failed(kErrorNoResourceSection);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(h.size));
    if (!src.read(h.offset, record.data(), record.size())) return failed(kErrorNoResourceSection);
    auto info = parseVersionRecord(record);
    if (!info) return failed(kErrorNoVersionRecord);
    VersionRead r;
    r.info = std::move(*info);
    return r;
  }
  return failed(kErrorNoVersionRecord);
}

int openError(int err) {
  switch (err) {
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    default: return kErrorFileNotFound;
  }
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds A to Z only, independent of the locale; other bytes must be equal.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// The pointer refers into values and holds only until that vector changes.
const std::string* VersionInfo::value(std::string_view name) const {
  for (const auto& [n, v] : values)
    if (sameName(n, name)) return &v;
  return nullptr;
}

std::optional<VersionInfo> parseVersionRecord(std::span<const std::uint8_t> record) {
  std::size_t at = 0;
  // The next NUL-terminated text, or false when the record ends first.
  auto text = [&](std::string& out) {
    // Moves at past the NUL only when one is found. In "A NUL x NUL NUL" the calls give A, x and
    // then the empty name.
    for (std::size_t i = at; i < record.size(); ++i) {
      if (record[i] != 0) continue;
      out.assign(reinterpret_cast<const char*>(record.data()) + at, i - at);
      at = i + 1;
      return true;
    }
    return false;
  };
  std::string magic;
  if (!text(magic) || magic != kVersionMagic) return std::nullopt;
  VersionInfo info;
  for (;;) {
    std::string name, value;
    if (!text(name)) return std::nullopt;
    if (name.empty()) return info;
    // Bytes from 0x80 up are refused whether char is signed (negative, below 0x20) or unsigned
    // (above 0x7E).
    for (char c : name)
      if (c < 0x20 || c > 0x7E) return std::nullopt;
    if (!text(value)) return std::nullopt;
    // Tested before the duplicate check, so once 64 values are held even a repeated name makes the
    // record malformed.
    if (info.values.size() == kMaxValues) return std::nullopt;
    if (!info.value(name)) info.values.emplace_back(std::move(name), std::move(value));
  }
}

// Names must be non-empty and free of NULs, and so must values be free of NULs, or the record
// would read back differently. Without pairs the result is the marker and two NULs.
std::vector<std::uint8_t> makeVersionRecord(const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<std::uint8_t> out;
  auto put = [&](std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  };
  put(kVersionMagic);
  for (const auto& [name, value] : values) {
    put(name);
    put(value);
  }
  out.push_back(0);
  return out;
}

VersionRead readVersionInfo(std::span<const std::uint8_t> elf) { return readFrom(SpanSource(elf)); }

VersionRead readVersionInfo(const std::string& path) {
  // c_str() would end at the NUL and open a different, shorter path.
  if (path.find('\0') != std::string::npos) return failed(kErrorFileNotFound);
  // Non-blocking, so that a FIFO given as the path cannot stall the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed(openError(errno));
  struct stat st {};
  // Folders, FIFOs and devices can be opened too, but only a regular file has a size to check
  // offsets against.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failed(kErrorNoResourceSection);
  }
  // The temporary source closes fd after readFrom has returned; the result holds its own strings.
  return readFrom(FileSource(fd, static_cast<std::uint64_t>(st.st_size)));
}

}  // namespace vor::sysinfo
