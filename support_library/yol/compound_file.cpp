/*
 * Turns the bytes of a compound file into a Document and a Document back into bytes. On the way
 * in, parse rebuilds the sector table (FAT) first, because the directory, the mini FAT and the
 * mini stream are all chains through it. It then loads the directory tree, and each stream's bytes
 * with it, through walk. On the way out, serialize works in the opposite order: streams, mini
 * stream, mini FAT and directory are placed before the FAT that describes them, and the header
 * gets the resulting sector numbers. Directory slot and Document index coincide in a written file,
 * but not necessarily in one that was read.
 */
#include "support_library/yol/compound_file.h"

#include <algorithm>
#include <cstring>

namespace vor::yol::cfb {

namespace {

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Marks an unused table entry. Like the other special values here it is far above any possible
// table size, so the test `n >= fat.size()` stops a chain on all of them alike.
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
// Both directions must use the same limit: a stream of 4095 bytes lives in the mini stream, one of
// 4096 in sectors of its own. No flag in the entry tells which; the size alone decides.
constexpr std::uint32_t kMiniCutoff = 4096;
constexpr std::size_t kMiniSector = 64;
constexpr std::size_t kDirEntry = 128;
constexpr std::size_t kHeaderDifat = 109;

// The get and put helpers are little-endian on any host and check no bounds; the caller must know
// that the whole field lies inside the buffer.
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  // Each byte is widened before its shift, since a plain byte promotes to int and a top byte of
  // 0x80 or more would be shifted into the sign bit.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint64_t get64(std::span<const std::uint8_t> b, std::size_t at) {
  return get32(b, at) | (static_cast<std::uint64_t>(get32(b, at + 4)) << 32);
}
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  put32(b, at, static_cast<std::uint32_t>(v));
  put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// Folds ASCII and the Latin-1 letters 0xE0 to 0xFE. 0xF7 is left out because it is the division
// sign, and 32 below it stands the multiplication sign, not a capital. Other characters compare
// exactly, so case counts for them.
char16_t upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
  return c;
}

// The format's order of names within a storage: shorter first, then by
// upper-cased code units.
bool nameLess(std::u16string_view a, std::u16string_view b) {
  // Length decides before any letter does: "b" sorts before "aa".
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char16_t x = upper(a[i]), y = upper(b[i]);
    if (x != y) return x < y;
  }
  return false;
}

// Equality is derived from the order, so a lookup by name and the sorted directory tree can't
// disagree about which names are the same.
bool nameEqual(std::u16string_view a, std::u16string_view b) {
  return !nameLess(a, b) && !nameLess(b, a);
}

// The file seen as sectors; bytes past the end of a short last sector read
// as zero.
struct Sectors {
  std::span<const std::uint8_t> file;
  std::size_t size = 512;
  std::uint32_t count = 0;

  bool valid(std::uint32_t n) const { return n < count; }
  void append(std::uint32_t n, std::size_t bytes, std::vector<std::uint8_t>& out) const {
    // The header takes up the first sector-sized block, hence the + 1: with 512-byte sectors,
    // sector 0 starts at byte 512.
    const std::size_t start = (static_cast<std::size_t>(n) + 1) * size;
    // A valid sector number has at least one byte in the file; what the file lacks of `bytes` is
    // made up with zeros below, so `out` grows by exactly `bytes`.
    const std::size_t have = start < file.size() ? std::min(bytes, file.size() - start) : 0;
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(start),
               file.begin() + static_cast<std::ptrdiff_t>(start + have));
    out.resize(out.size() + (bytes - have), 0);
  }
};

// Follows a chain through `fat`, collecting `want` bytes of units of
// `unit` bytes read by `read`. False on a chain that leaves the table, loops
// (more steps than the table has entries) or ends before `want` bytes.
template <typename Read>
bool walk(const std::vector<std::uint32_t>& fat, std::uint32_t start, std::uint64_t want, std::size_t unit,
          Read read, std::vector<std::uint8_t>& out) {
  // A `want` of 0 succeeds with empty output and never looks at `start`, which is why an empty
  // stream may carry any start value.
  out.clear();
  std::uint32_t n = start;
  std::size_t steps = 0;
  while (out.size() < want) {
    if (n >= fat.size() || ++steps > fat.size()) return false;
    // The last unit is cut to what is still wanted: 1000 bytes in units of 512 are read as 512 and
    // 488. Whether the chain goes on after that is not examined.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(unit, want - out.size()));
    if (!read(n, take, out)) return false;
    n = fat[n];
  }
  return true;
}

// Whole chain, as many units as it has (for the directory).
bool walkAll(const std::vector<std::uint32_t>& fat, std::uint32_t start, std::vector<std::uint32_t>& chain) {
  chain.clear();
  std::uint32_t n = start;
  while (n != kEndOfChain) {
    // A chain without repeats can't be longer than the table, so reaching that length before the
    // end mark means a loop.
    if (n >= fat.size() || chain.size() >= fat.size()) return false;
    chain.push_back(n);
    n = fat[n];
  }
  return true;
}

}  // namespace

// A new document holds just the root, at index 0. serialize relies on that place, as it hangs the
// mini stream on entry 0.
Document::Document() {
  Entry root;
  root.name = u"Root Entry";
  root.type = kRoot;
  entries.push_back(std::move(root));
}

// Looks at direct children, not deeper levels, and returns the first match. `storage` must be a
// valid index into entries.
long Document::find(std::size_t storage, std::u16string_view name) const {
  for (std::size_t i : entries[storage].children)
    if (nameEqual(entries[i].name, name)) return static_cast<long>(i);
  return -1;
}

bool validName(std::u16string_view name) {
  // The name field has 64 bytes, which is 31 characters and a terminating zero. parse does not
  // apply this check, so a document that was read can hold names refused here.
  if (name.empty() || name.size() > 31) return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0) return false;
  return true;
}

std::uint32_t parse(std::span<const std::uint8_t> bytes, Document& out) {
  if (bytes.size() < 512 || std::memcmp(bytes.data(), kSignature, 8) != 0) return kFileAlreadyExists;
  if (bytes.size() > kMaxFileSize) return kInsufficientMemory;
  const std::uint16_t major = get16(bytes, 26);
  const std::uint16_t shift = get16(bytes, 30);
  // Two layouts are accepted: version 3 with shift 9 (512-byte sectors) and version 4 with shift
  // 12 (4096). The 6 is the mini sector shift, 64 bytes, which kMiniSector takes for granted.
  if (get16(bytes, 28) != 0xFFFE || !((major == 3 && shift == 9) || (major == 4 && shift == 12)) ||
      get16(bytes, 32) != 6)
    return kInvalidHeader;

  Sectors sec;
  sec.file = bytes;
  sec.size = std::size_t{1} << shift;
  // The earlier test for 512 bytes doesn't cover a 4096-byte header sector; without this one the
  // subtraction below could wrap.
  if (bytes.size() < sec.size) return kInvalidHeader;
  // Rounds up so that a short last sector counts: 1300 bytes with 512-byte sectors give 1299 / 512
  // = 2 sectors, the second with 276 bytes of its own.
  sec.count = static_cast<std::uint32_t>((bytes.size() - sec.size + sec.size - 1) / sec.size);
  const std::size_t perSector = sec.size / 4;

  // FAT sectors: 109 in the header, the rest in the DIFAT chain.
  const std::uint32_t fatCount = get32(bytes, 44);
  if (fatCount > sec.count) return kDocfileCorrupt;
  std::vector<std::uint32_t> fatSectors;
  for (std::size_t i = 0; i < kHeaderDifat && fatSectors.size() < fatCount; ++i)
    fatSectors.push_back(get32(bytes, 76 + 4 * i));
  std::uint32_t difat = get32(bytes, 68);
  std::size_t difatSteps = 0;
  std::vector<std::uint8_t> buf;
  while (fatSectors.size() < fatCount) {
    if (!sec.valid(difat) || ++difatSteps > sec.count) return kDocfileCorrupt;
    buf.clear();
    sec.append(difat, sec.size, buf);
    // The last slot of a DIFAT sector is the number of the next one, so a 512-byte sector yields
    // 127 FAT sector numbers, not 128.
    for (std::size_t i = 0; i + 1 < perSector && fatSectors.size() < fatCount; ++i)
      fatSectors.push_back(get32(buf, 4 * i));
    difat = get32(buf, sec.size - 4);
  }
  std::vector<std::uint32_t> fat;
  fat.reserve(fatSectors.size() * perSector);
  for (std::uint32_t s : fatSectors) {
    if (!sec.valid(s)) return kDocfileCorrupt;
    buf.clear();
    sec.append(s, sec.size, buf);
    for (std::size_t i = 0; i < perSector; ++i) fat.push_back(get32(buf, 4 * i));
  }
  // Entries beyond the file's sectors can never be followed.
  if (fat.size() > sec.count) fat.resize(sec.count);

  auto readSector = [&](std::uint32_t n, std::size_t take, std::vector<std::uint8_t>& o) {
    if (!sec.valid(n)) return false;
    sec.append(n, take, o);
    return true;
  };

  // Directory.
  std::vector<std::uint32_t> dirChain;
  if (!walkAll(fat, get32(bytes, 48), dirChain) || dirChain.empty()) return kDocfileCorrupt;
  std::vector<std::uint8_t> dir;
  // The result can be ignored: walkAll admits only numbers below fat.size(), which was cut to the
  // sector count above.
  for (std::uint32_t s : dirChain) readSector(s, sec.size, dir);
  const std::size_t dirCount = dir.size() / kDirEntry;
  auto entryAt = [&](std::size_t i) { return std::span<const std::uint8_t>(dir).subspan(i * kDirEntry, kDirEntry); };
  if (entryAt(0)[66] != kRoot) return kDocfileCorrupt;

  // Mini FAT and mini stream.
  std::vector<std::uint32_t> miniFat;
  {
    const std::uint32_t miniCount = get32(bytes, 64);
    if (miniCount > sec.count) return kDocfileCorrupt;
    const std::uint32_t first = get32(bytes, 60);
    if (miniCount > 0 && first != kEndOfChain) {
      std::vector<std::uint8_t> raw;
      if (!walk(fat, first, std::uint64_t{miniCount} * sec.size, sec.size, readSector, raw))
        return kDocfileCorrupt;
      for (std::size_t i = 0; i + 4 <= raw.size(); i += 4) miniFat.push_back(get32(raw, i));
    }
  }
  std::vector<std::uint8_t> ministream;
  {
    const auto root = entryAt(0);
    // In version 3 only the low four bytes of the size field count; the upper four are ignored.
    // Stream sizes in `load` are read the same way.
    const std::uint64_t size = major == 3 ? get32(root, 120) : get64(root, 120);
    if (size > bytes.size()) return kDocfileCorrupt;
    if (size > 0 && !walk(fat, get32(root, 116), size, sec.size, readSector, ministream))
      return kDocfileCorrupt;
  }
  // Entries past the end of the mini stream lead nowhere, and cutting them also lowers the step
  // limit that walk takes from the table's size.
  if (miniFat.size() > ministream.size() / kMiniSector + 1) miniFat.resize(ministream.size() / kMiniSector + 1);
  auto readMini = [&](std::uint32_t n, std::size_t take, std::vector<std::uint8_t>& o) {
    const std::size_t at = static_cast<std::size_t>(n) * kMiniSector;
    if (at + take > ministream.size()) return false;
    o.insert(o.end(), ministream.begin() + static_cast<std::ptrdiff_t>(at),
             ministream.begin() + static_cast<std::ptrdiff_t>(at + take));
    return true;
  };

  // The tree: every entry reached once from the root.
  Document doc;
  doc.entries.clear();
  // Maps a directory slot to its place in doc.entries, -1 until loaded. The two differ because
  // entries are numbered in the order they are reached and unreachable slots are dropped.
  std::vector<long> index(dirCount, -1);
  auto load = [&](std::size_t i) -> std::uint32_t {
    const auto e = entryAt(i);
    Entry entry;
    const std::uint16_t nameBytes = get16(e, 64);
    if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0) return kDocfileCorrupt;
    // The byte count includes the terminating zero, which is not kept: 22 bytes give the 10
    // characters of "Root Entry".
    for (std::size_t k = 0; k + 1 < nameBytes / 2u; ++k) entry.name.push_back(static_cast<char16_t>(get16(e, 2 * k)));
    entry.type = e[66];
    if (entry.type != kStorage && entry.type != kStream && entry.type != kRoot) return kDocfileCorrupt;
    if (i != 0 && entry.type == kRoot) return kDocfileCorrupt;
    std::copy(e.begin() + 80, e.begin() + 96, entry.clsid.begin());
    entry.stateBits = get32(e, 96);
    entry.created = get64(e, 100);
    entry.modified = get64(e, 108);
    if (entry.type == kStream) {
      const std::uint64_t size = major == 3 ? get32(e, 120) : get64(e, 120);
      if (size > bytes.size()) return kDocfileCorrupt;
      const std::uint32_t start = get32(e, 116);
      const bool ok = size < kMiniCutoff ? walk(miniFat, start, size, kMiniSector, readMini, entry.data)
                                         : walk(fat, start, size, sec.size, readSector, entry.data);
      if (!ok) return kDocfileCorrupt;
    }
    index[i] = static_cast<long>(doc.entries.size());
    doc.entries.push_back(std::move(entry));
    return kOk;
  };
  // The root must be loaded first so that it becomes entry 0.
  if (std::uint32_t r = load(0); r != kOk) return r;
  // Storages still to expand: (directory index of the storage, its child).
  std::vector<std::pair<std::size_t, std::uint32_t>> storages{{0, get32(entryAt(0), 76)}};
  while (!storages.empty()) {
    // Copied, not bound by reference, because the pop destroys the element. Explicit stacks
    // instead of recursion keep a deeply nested or lopsided tree from using up the call stack.
    auto [parent, top] = storages.back();
    storages.pop_back();
    std::vector<std::uint32_t> stack;
    if (top != kNoStream) stack.push_back(top);
    while (!stack.empty()) {
      const std::uint32_t i = stack.back();
      stack.pop_back();
      if (i >= dirCount || index[i] != -1) return kDocfileCorrupt;
      if (std::uint32_t r = load(i); r != kOk) return r;
      // Siblings hang in a binary tree, but all of them become children of the same storage. They
      // are collected in visiting order, not by name; serialize sorts them again.
      doc.entries[static_cast<std::size_t>(index[parent])].children.push_back(static_cast<std::size_t>(index[i]));
      const auto e = entryAt(i);
      for (std::size_t at : {68, 72})
        if (get32(e, at) != kNoStream) stack.push_back(get32(e, at));
      if (e[66] == kStorage) storages.emplace_back(i, get32(e, 76));
    }
  }
  (void)kFree;
  (void)kMaxRegular;
  // `out` is assigned only here, so a failed parse leaves the caller's document as it was.
  out = std::move(doc);
  return kOk;
}

std::vector<std::uint8_t> serialize(const Document& doc) {
  constexpr std::size_t kSector = 512;
  constexpr std::size_t kPer = kSector / 4;
  const std::size_t count = doc.entries.size();

  // Stream placement: big streams in sectors of their own, small ones in
  // the mini stream.
  std::vector<std::uint32_t> start(count, kEndOfChain);
  std::vector<std::uint32_t> fat;
  std::vector<std::uint8_t> body;  // sector data after the header
  // Appends data as consecutive sectors and keeps body.size() equal to fat.size() * kSector, so a
  // FAT index is also a position in the body. With 5 sectors placed, 1000 bytes become sectors 5
  // and 6: fat[5] = 6, fat[6] = end of chain. Empty data takes no sector and returns the end mark.
  auto addChain = [&](std::span<const std::uint8_t> data) {
    const std::size_t n = (data.size() + kSector - 1) / kSector;
    const auto first = static_cast<std::uint32_t>(fat.size());
    for (std::size_t k = 0; k < n; ++k)
      fat.push_back(k + 1 < n ? static_cast<std::uint32_t>(fat.size() + 1) : kEndOfChain);
    body.insert(body.end(), data.begin(), data.end());
    body.resize(fat.size() * kSector, 0);
    return n ? first : kEndOfChain;
  };
  std::vector<std::uint8_t> mini;
  std::vector<std::uint32_t> miniFat;
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& e = doc.entries[i];
    if (e.type != kStream || e.data.empty()) continue;
    if (e.data.size() >= kMiniCutoff) {
      start[i] = addChain(e.data);
    } else {
      // 130 bytes need 3 mini sectors, and the padding below brings them to 192, so the next
      // stream starts on a unit boundary.
      const std::size_t n = (e.data.size() + kMiniSector - 1) / kMiniSector;
      start[i] = static_cast<std::uint32_t>(miniFat.size());
      for (std::size_t k = 0; k < n; ++k)
        miniFat.push_back(k + 1 < n ? static_cast<std::uint32_t>(miniFat.size() + 1) : kEndOfChain);
      mini.insert(mini.end(), e.data.begin(), e.data.end());
      mini.resize(miniFat.size() * kMiniSector, 0);
    }
  }
  // Must wait until the loop has placed all small streams, as the mini stream is stored as one
  // chain that belongs to the root entry.
  start[0] = addChain(mini);
  std::vector<std::uint8_t> miniFatBytes(miniFat.size() * 4);
  for (std::size_t k = 0; k < miniFat.size(); ++k) put32(miniFatBytes, 4 * k, miniFat[k]);
  const std::uint32_t miniFatStart = addChain(miniFatBytes);
  const auto miniFatSectors = static_cast<std::uint32_t>((miniFatBytes.size() + kSector - 1) / kSector);

  // Directory: each storage's children as a balanced tree in name order.
  std::vector<std::uint32_t> left(count, kNoStream), right(count, kNoStream), child(count, kNoStream);
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::size_t> kids = doc.entries[i].children;
    if (kids.empty()) continue;
    std::sort(kids.begin(), kids.end(),
              [&](std::size_t a, std::size_t b) { return nameLess(doc.entries[a].name, doc.entries[b].name); });
    auto build = [&](auto& self, std::size_t lo, std::size_t hi) -> std::uint32_t {
      if (lo >= hi) return kNoStream;
      // Taking the middle of the sorted range puts smaller names left and larger ones right, with
      // the halves differing by at most one: of three children the second becomes the top.
      const std::size_t mid = lo + (hi - lo) / 2;
      const std::size_t node = kids[mid];
      left[node] = self(self, lo, mid);
      right[node] = self(self, mid + 1, hi);
      return static_cast<std::uint32_t>(node);
    };
    child[i] = build(build, 0, kids.size());
  }
  // Rounded up to whole sectors of four entries: 5 entries take 8 slots. The spare slots need
  // explicit "no stream" links, because a zero there would point to the root.
  std::vector<std::uint8_t> dir(((count + 3) / 4) * 4 * kDirEntry, 0);
  for (std::size_t i = count; i < dir.size() / kDirEntry; ++i) {
    put32(dir, i * kDirEntry + 68, kNoStream);
    put32(dir, i * kDirEntry + 72, kNoStream);
    put32(dir, i * kDirEntry + 76, kNoStream);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& e = doc.entries[i];
    const std::size_t at = i * kDirEntry;
    const std::size_t n = std::min<std::size_t>(e.name.size(), 31);
    for (std::size_t k = 0; k < n; ++k) put16(dir, at + 2 * k, e.name[k]);
    put16(dir, at + 64, static_cast<std::uint16_t>(2 * (n + 1)));
    dir[at + 66] = e.type;
    dir[at + 67] = 1;  // black
    put32(dir, at + 68, left[i]);
    put32(dir, at + 72, right[i]);
    put32(dir, at + 76, child[i]);
    std::copy(e.clsid.begin(), e.clsid.end(), dir.begin() + static_cast<std::ptrdiff_t>(at + 80));
    put32(dir, at + 96, e.stateBits);
    put64(dir, at + 100, e.created);
    put64(dir, at + 108, e.modified);
    put32(dir, at + 116, start[i]);
    const std::uint64_t size = i == 0 ? mini.size() : e.type == kStream ? e.data.size() : 0;
    put64(dir, at + 120, size);
  }
  // The directory records the start of every other chain, so it is placed last of them; after it
  // the number of data sectors is final.
  const std::uint32_t dirStart = addChain(dir);

  // FAT and DIFAT sectors for everything, themselves included.
  const std::size_t data = fat.size();
  std::size_t fatSectors = 0, difatSectors = 0;
  // The FAT also lists its own sectors, so its size depends on itself. For 128 data sectors the
  // first pass asks for 1 FAT sector, the second sees 129 entries and asks for 2, and the third
  // confirms 2. The counts never shrink from pass to pass, so the loop settles.
  for (;;) {
    const std::size_t total = data + fatSectors + difatSectors;
    const std::size_t needFat = (total + kPer - 1) / kPer;
    // Rounds up in steps of 127: 110 FAT sectors need 1 DIFAT sector, 236 still 1, 237 need 2.
    const std::size_t needDifat = needFat > kHeaderDifat ? (needFat - kHeaderDifat + kPer - 2) / (kPer - 1) : 0;
    if (needFat == fatSectors && needDifat == difatSectors) break;
    fatSectors = needFat;
    difatSectors = needDifat;
  }
  // The numbers given out here fix the order of writing below: body, then FAT, then DIFAT.
  const auto fatFirst = static_cast<std::uint32_t>(data);
  for (std::size_t k = 0; k < fatSectors; ++k) fat.push_back(kFatSector);
  const auto difatFirst = static_cast<std::uint32_t>(fat.size());
  for (std::size_t k = 0; k < difatSectors; ++k) fat.push_back(kDifatSector);
  fat.resize(fatSectors * kPer, kFree);

  std::vector<std::uint8_t> out(kSector, 0);
  std::copy(std::begin(kSignature), std::end(kSignature), out.begin());
  put16(out, 24, 0x3E);
  put16(out, 26, 3);
  put16(out, 28, 0xFFFE);
  put16(out, 30, 9);
  put16(out, 32, 6);
  put32(out, 44, static_cast<std::uint32_t>(fatSectors));
  put32(out, 48, dirStart);
  put32(out, 56, kMiniCutoff);
  put32(out, 60, miniFatSectors ? miniFatStart : kEndOfChain);
  put32(out, 64, miniFatSectors);
  put32(out, 68, difatSectors ? difatFirst : kEndOfChain);
  put32(out, 72, static_cast<std::uint32_t>(difatSectors));
  for (std::size_t k = 0; k < kHeaderDifat; ++k)
    put32(out, 76 + 4 * k, k < fatSectors ? static_cast<std::uint32_t>(fatFirst + k) : kFree);
  out.insert(out.end(), body.begin(), body.end());
  std::vector<std::uint8_t> fatBytes(fat.size() * 4);
  for (std::size_t k = 0; k < fat.size(); ++k) put32(fatBytes, 4 * k, fat[k]);
  out.insert(out.end(), fatBytes.begin(), fatBytes.end());
  for (std::size_t d = 0; d < difatSectors; ++d) {
    std::vector<std::uint8_t> s(kSector, 0);
    for (std::size_t k = 0; k + 1 < kPer; ++k) {
      // The DIFAT continues where the header's 109 places end: sector 0 begins with FAT sector
      // 109, sector 1 with 236.
      const std::size_t f = kHeaderDifat + d * (kPer - 1) + k;
      put32(s, 4 * k, f < fatSectors ? static_cast<std::uint32_t>(fatFirst + f) : kFree);
    }
    put32(s, kSector - 4, d + 1 < difatSectors ? static_cast<std::uint32_t>(difatFirst + d + 1) : kEndOfChain);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

}  // namespace vor::yol::cfb
