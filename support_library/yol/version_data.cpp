/*
 * Extracts version information from a file image held in memory. versionDataOf looks at the
 * leading bytes: an ELF image has its version record turned into the same structure, while for
 * other input peVersionResource walks the PE headers and resource tree to the version bytes, which
 * parseVersionBlock then reads as nested blocks. The intermediate steps work on views into the
 * caller's buffer, but the resulting VersionData owns copies of its texts, so the image may be
 * freed afterwards. The raw readers check nothing themselves and depend on a bounds check made
 * before them.
 */
#include "support_library/yol/version_data.h"

#include <algorithm>
#include <cstring>

#include "platform/sysinfo/version_info.h"
#include "support_library/yol/text.h"

namespace vor::yol {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::size_t kMaxSections = 96;
constexpr int kMaxDepth = 6;

// Precondition for u16 and u32: the bytes from `at` on must already be known to lie in the buffer,
// through fits or a comparison with its end.
std::uint16_t u16(Bytes b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t u32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }
// Compares n with the room left instead of adding at + n, which could wrap round for large values
// taken from a file.
bool fits(Bytes b, std::size_t at, std::size_t n) { return at <= b.size() && n <= b.size() - at; }

char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
bool sameKey(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return asciiLower(x) == asciiLower(y); });
}

// One block of the version data: key, value and children.
struct Block {
  // Bytes of the whole block, its six-byte header and children included; the parent uses it to
  // step to the next sibling.
  std::size_t length = 0;
  std::uint16_t type = 0;
  std::u16string key;
  // A view into the parsed buffer, not a copy, so a Block must not outlive those bytes.
  Bytes value;
  std::vector<Block> children;
};

// A UTF-16 text from `at` up to a NUL before `end`; false without one.
bool readText(Bytes b, std::size_t at, std::size_t end, std::u16string& out, std::size_t& after) {
  out.clear();
  for (std::size_t p = at; p + 2 <= end; p += 2) {
    const char16_t c = u16(b, p);
    if (c == 0) {
      after = p + 2;
      return true;
    }
    out.push_back(c);
  }
  return false;
}

// Reads one block at `at` and, by recursion, its children. The header is three 16-bit numbers:
// length, value length and type. Each child is confined to its parent's end, and the depth limit
// keeps nested input from exhausting the stack.
std::optional<Block> parseBlock(Bytes b, std::size_t at, std::size_t end, int depth) {
  if (depth > kMaxDepth || at + 6 > end) return std::nullopt;
  Block block;
  block.length = u16(b, at);
  // A length below 6 couldn't even cover the header. Refusing it also guarantees that the child
  // loop moves forward.
  if (block.length < 6 || block.length > end - at) return std::nullopt;
  const std::size_t blockEnd = at + block.length;
  const std::uint16_t valueLength = u16(b, at + 2);
  block.type = u16(b, at + 4);
  std::size_t p = 0;
  if (!readText(b, at + 6, blockEnd, block.key, p)) return std::nullopt;
  // Padding is counted from the start of the buffer. For a root named VS_VERSION_INFO the key ends
  // at 6 + 32 = 38, so the value starts at 40; with a 52-byte value the children start at 92.
  p = std::min(align4(p), blockEnd);
  // Type 1 marks text, whose length is counted in UTF-16 units, hence the doubling; otherwise it
  // is in bytes. An overlong length is cut at the block's end instead of failing the block.
  const std::size_t valueBytes = std::min<std::size_t>(block.type == 1 ? valueLength * 2u : valueLength, blockEnd - p);
  block.value = b.subspan(p, valueBytes);
  for (std::size_t c = align4(p + valueBytes); c + 6 <= blockEnd;) {
    auto child = parseBlock(b, c, blockEnd, depth + 1);
    // A malformed child ends the list, but the siblings read before it are kept.
    if (!child) break;
    c = align4(c + child->length);
    block.children.push_back(std::move(*child));
  }
  return block;
}

}  // namespace

const std::u16string* VersionData::find(std::u16string_view key, std::u16string_view name) const {
  for (const auto& t : tables) {
    // With anyLanguage set the key is ignored. A table that matches but lacks the name doesn't end
    // the search, so a later table with the same key can still answer.
    if (!anyLanguage && !sameKey(t.key, key)) continue;
    for (const auto& [n, v] : t.strings)
      if (sameKey(n, name)) return &v;
  }
  return nullptr;
}

std::optional<Bytes> peVersionResource(Bytes file) {
  if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
  const std::size_t pe = u32(file, 0x3C);
  // 24 bytes are the four of the signature and the twenty of the COFF header, which covers the
  // reads of sectionCount and optSize below.
  if (!fits(file, pe, 24) || std::memcmp(file.data() + pe, "PE\0\0", 4) != 0) return std::nullopt;
  const std::size_t coff = pe + 4;
  const std::size_t sectionCount = u16(file, coff + 2);
  const std::size_t optSize = u16(file, coff + 16);
  const std::size_t opt = coff + 20;
  if (!fits(file, opt, optSize) || optSize < 2 || sectionCount > kMaxSections) return std::nullopt;
  std::size_t dirCountAt = 0;
  // The magic tells PE32 (0x10b) from PE32+ (0x20b), whose wider fields push the directory count
  // from offset 92 to 108.
  switch (u16(file, opt)) {
    case 0x10b: dirCountAt = opt + 92; break;
    case 0x20b: dirCountAt = opt + 108; break;
    default: return std::nullopt;
  }
  // The resource directory is the third entry, index 2, so the count and three 8-byte entries must
  // fit in the optional header. In PE32 its RVA is therefore read at opt + 92 + 4 + 16 = opt +
  // 112.
  if (dirCountAt + 4 + 3 * 8 > opt + optSize || u32(file, dirCountAt) < 3) return std::nullopt;
  const std::uint32_t resourceRva = u32(file, dirCountAt + 4 + 2 * 8);
  if (resourceRva == 0) return std::nullopt;
  const std::size_t sections = opt + optSize;
  if (!fits(file, sections, sectionCount * 40)) return std::nullopt;

  // The raw bytes of the section holding `rva`, from `rva` on.
  auto atRva = [&](std::uint32_t rva) -> std::optional<Bytes> {
    for (std::size_t i = 0; i < sectionCount; ++i) {
      const std::size_t s = sections + 40 * i;
      const std::uint32_t va = u32(file, s + 12), raw = u32(file, s + 16), ptr = u32(file, s + 20);
      // Either size may be the larger one: raw data is padded to the file alignment, while the
      // virtual size can include zero-filled memory.
      const std::uint32_t span = std::max(u32(file, s + 8), raw);
      if (rva < va || rva - va >= span) continue;
      const std::size_t into = rva - va;
      // An address past the raw data has no bytes in the file. Otherwise, with va 0x1000, raw
      // 0x200 and ptr 0x400, RVA 0x1010 maps to offset 0x410 with 0x1F0 bytes left.
      if (into >= raw || !fits(file, ptr, raw)) return std::nullopt;
      return file.subspan(ptr + into, raw - into);
    }
    return std::nullopt;
  };
  const auto res = atRva(resourceRva);
  if (!res) return std::nullopt;
  const Bytes r = *res;

  // Type, name and language levels: RT_VERSION, then the first entry of each.
  std::size_t dir = 0;
  // Offsets inside the tree count from the start of the resource data, so they index r directly.
  // The fixed three levels also mean that a tree pointing back at itself can't loop for ever.
  for (int level = 0; level < 3; ++level) {
    if (!fits(r, dir, 16)) return std::nullopt;
    const std::size_t named = u16(r, dir + 12), ids = u16(r, dir + 14);
    if (!fits(r, dir + 16, (named + ids) * 8)) return std::nullopt;
    std::optional<std::uint32_t> target;
    if (level == 0) {
      // Named entries come before numbered ones, so the search for the type number starts at index
      // `named`.
      for (std::size_t k = named; k < named + ids && !target; ++k)
        if (u32(r, dir + 16 + 8 * k) == kRtVersion) target = u32(r, dir + 16 + 8 * k + 4);
    } else if (named + ids > 0) {
      target = u32(r, dir + 16 + 4);
    }
    if (!target) return std::nullopt;
    const bool subdirectory = (*target & 0x80000000u) != 0;
    // The top bit marks a further directory. It must be set on the first two levels and clear on
    // the third, where the target is the data entry.
    if (subdirectory != (level < 2)) return std::nullopt;
    dir = *target & 0x7FFFFFFFu;
  }
  if (!fits(r, dir, 16)) return std::nullopt;
  const std::uint32_t dataRva = u32(r, dir), dataSize = u32(r, dir + 4);
  // Unlike the tree's own offsets, the data entry holds an RVA, so it goes through the section
  // table again and may lie in another section.
  const auto data = atRva(dataRva);
  if (!data || dataSize > data->size()) return std::nullopt;
  return data->first(dataSize);
}

std::optional<VersionData> parseVersionBlock(Bytes block) {
  const auto root = parseBlock(block, 0, block.size(), 0);
  if (!root || !sameKey(root->key, u"VS_VERSION_INFO")) return std::nullopt;
  VersionData data;
  data.size = static_cast<std::uint32_t>(root->length);
  // The 52 bytes are thirteen 32-bit fields, read in the order of the list below. When the size or
  // signature doesn't match, `fixed` stays unset but the string tables are still read.
  if (root->value.size() >= 52 && u32(root->value, 0) == kFixedSignature) {
    FixedFileInfo f;
    std::uint32_t* fields[] = {&f.signature, &f.structVersion, &f.fileVersionMS, &f.fileVersionLS,
                               &f.productVersionMS, &f.productVersionLS, &f.flagsMask, &f.flags,
                               &f.os, &f.type, &f.subtype, &f.dateMS, &f.dateLS};
    for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = u32(root->value, 4 * i);
    data.fixed = f;
  }
  for (const Block& info : root->children) {
    // Other children of the root, such as VarFileInfo, are passed over.
    if (!sameKey(info.key, u"StringFileInfo")) continue;
    for (const Block& table : info.children) {
      VersionData::Table t;
      t.key = table.key;
      for (const Block& entry : table.children) {
        std::u16string value;
        std::size_t after = 0;
        if (!readText(entry.value, 0, entry.value.size(), value, after)) {
          // A value that fills its room without a terminator.
          value.clear();
          for (std::size_t p = 0; p + 2 <= entry.value.size(); p += 2) value.push_back(u16(entry.value, p));
        }
        t.strings.emplace_back(entry.key, std::move(value));
      }
      data.tables.push_back(std::move(t));
    }
  }
  return data;
}

// Missing parts count 0 and text after the fourth part is ignored: "5.2.3790" gives 0x00050002 and
// 0x0ECE0000.
std::pair<std::uint32_t, std::uint32_t> versionWords(std::string_view text) {
  std::uint32_t parts[4] = {};
  for (int i = 0; i < 4 && !text.empty(); ++i) {
    const std::size_t dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    std::uint32_t v = 0;
    // Five characters are enough for 65535. The limit also keeps a longer number, whose sum may
    // wrap round, from passing the range check below.
    bool ok = !piece.empty() && piece.size() <= 5;
    for (char c : piece) {
      if (c < '0' || c > '9') ok = false;
      v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    parts[i] = ok && v <= 0xFFFF ? v : 0;
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  return {(parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]};
}

namespace {

// Whether an ELF file names a program interpreter (a program, not a library).
bool elfHasInterpreter(Bytes elf) {
  if (elf.size() < 64 || elf[4] != 2 || elf[5] != 1) return false;  // 64-bit, little-endian
  // The 64-bit offset of the program header table is put together from two halves; entry size and
  // count follow at 0x36 and 0x38.
  const std::uint64_t phoff = u32(elf, 0x20) | (std::uint64_t{u32(elf, 0x24)} << 32);
  const std::size_t size = u16(elf, 0x36), count = u16(elf, 0x38);
  if (size < 4 || phoff > elf.size()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(phoff) + i * size;
    if (!fits(elf, at, 4)) return false;
    if (u32(elf, at) == 3) return true;  // PT_INTERP
  }
  return false;
}

std::optional<VersionData> elfVersionData(Bytes elf) {
  const auto read = sysinfo::readVersionInfo(elf);
  if (!read.ok()) return std::nullopt;
  VersionData data;
  data.size = static_cast<std::uint32_t>(sysinfo::makeVersionRecord(read.info.values).size());
  // An ELF file gets a fixed block even when its record names no version: the words then stay 0,
  // as do the flags, system and date.
  FixedFileInfo f;
  if (const std::string* v = read.info.value("FileVersion")) std::tie(f.fileVersionMS, f.fileVersionLS) = versionWords(*v);
  if (const std::string* v = read.info.value("ProductVersion"))
    std::tie(f.productVersionMS, f.productVersionLS) = versionWords(*v);
  f.type = elfHasInterpreter(elf) ? kVftApp : kVftDll;
  data.fixed = f;
  VersionData::Table t;
  for (const auto& [name, value] : read.info.values) t.strings.emplace_back(fromUtf8(name), fromUtf8(value));
  data.tables.push_back(std::move(t));
  // The table above has no language key, so without this flag `find` would not match a language
  // key such as "040904b0".
  data.anyLanguage = true;
  return data;
}

}  // namespace

std::optional<VersionData> versionDataOf(Bytes file) {
  // The ELF magic settles the choice: when its version record can't be read, the file is not tried
  // as PE.
  if (file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F')
    return elfVersionData(file);
  const auto block = peVersionResource(file);
  if (!block) return std::nullopt;
  return parseVersionBlock(*block);
}

}  // namespace vor::yol
