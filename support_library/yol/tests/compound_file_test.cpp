// Compound files: the tree survives a write and a read, the storage API
// keeps its transaction and the file's owner and mode, and hostile files
// end in a result, never in an over-read or an endless walk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support_library/yol/compound_file.h"
#include "support_library/yol/include/yol_storage.h"
#include "support_library/yol/tests/files_test_support.h"
#include "support_library/yol/tests/yol_test_support.h"
#include "support_library/yol/text.h"

namespace cfb = vor::yol::cfb;

namespace {

// The same size and seed always give the same bytes, so a test can build the expected data again
// instead of keeping it.
std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// Returns the index of the new entry, which serves as the parent for entries below it. Indexes are
// used because adding to the vector may move its elements, which would leave a reference to the
// parent dangling.
std::size_t addEntry(cfb::Document& doc, std::size_t parent, std::u16string name, std::uint8_t type,
                     std::vector<std::uint8_t> data = {}) {
  cfb::Entry e;
  e.name = std::move(name);
  e.type = type;
  e.data = std::move(data);
  doc.entries.push_back(std::move(e));
  doc.entries[parent].children.push_back(doc.entries.size() - 1);
  return doc.entries.size() - 1;
}

// Root with a big stream, small streams (one empty) and a storage holding a
// stream: every kind of chain the format has.
cfb::Document sampleDocument() {
  cfb::Document doc;
  doc.entries[0].clsid[0] = 0x42;
  // The format keeps streams below 4096 bytes in the mini stream and larger ones in sectors of
  // their own. The 70000 bytes take the second way; the 4095 bytes of "Inner" are the largest size
  // that still takes the first.
  addEntry(doc, 0, u"Big", cfb::kStream, pattern(70000, 1));
  addEntry(doc, 0, u"small", cfb::kStream, pattern(100, 2));
  addEntry(doc, 0, u"Empty", cfb::kStream);
  const std::size_t sub = addEntry(doc, 0, u"Folder", cfb::kStorage);
  doc.entries[sub].stateBits = 7;
  doc.entries[sub].created = 0x01D0000000000001;
  addEntry(doc, sub, u"Inner", cfb::kStream, pattern(4095, 3));
  return doc;
}

// Writes the tree as text, one line for each entry, so that two documents can be compared and a
// difference read in the test output. Children are sorted by name because their order in the
// vector may change on the way through a file. The data enters only as size and sum, so bytes that
// changed places would not show here.
std::string dump(const cfb::Document& doc, std::size_t i = 0, const std::string& path = "") {
  const auto& e = doc.entries[i];
  std::string out = path + vor::yol::toUtf8(e.name) + " type " + std::to_string(e.type) + " size " +
                    std::to_string(e.data.size()) + " sum " + std::to_string(std::accumulate(e.data.begin(), e.data.end(), 0u)) +
                    " state " + std::to_string(e.stateBits) + " created " + std::to_string(e.created) + " clsid " +
                    std::to_string(e.clsid[0]) + "\n";
  std::vector<std::size_t> kids = e.children;
  std::sort(kids.begin(), kids.end(), [&](auto a, auto b) { return doc.entries[a].name < doc.entries[b].name; });
  for (std::size_t k : kids) out += dump(doc, k, path + vor::yol::toUtf8(e.name) + "/");
  return out;
}

}  // namespace

TEST(CompoundFile, TreeSurvivesWriteAndReadAndOlefileAgrees) {
  const cfb::Document doc = sampleDocument();
  const auto bytes = cfb::serialize(doc);
  cfb::Document back;
  ASSERT_EQ(cfb::parse(bytes, back), cfb::kOk);
  EXPECT_EQ(dump(back), dump(doc));
  // Compares the large stream byte for byte, which the sum in the dump cannot do. The name is
  // asked for in capitals, so the search must ignore case.
  EXPECT_EQ(back.entries[static_cast<std::size_t>(back.find(0, u"BIG"))].data, pattern(70000, 1));

  const std::string path = yoltest::scratch() + "/tree.cfb";
  yoltest::writeBytes(path, bytes);
  // A reader written independently of this library opens the same bytes, which catches an error
  // that the writer and the reader here share. It prints path, length and byte sum for each
  // stream.
  const auto r = yoltest::runPython("olefile", R"(
import olefile, sys
o = olefile.OleFileIO(sys.argv[1])
for e in sorted(o.listdir(streams=True, storages=False)):
    print("/".join(e), len(o.openstream(e).read()), sum(o.openstream(e).read()))
)", {path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find(' ')), "Big");
  EXPECT_NE(r.out.find("Big 70000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Empty 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Folder/Inner 4095"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("small 100"), std::string::npos) << r.out;
}

TEST(CompoundFile, ManyFatSectorsNeedTheDifatChain) {
  // 109 FAT sectors cover about 7 MB; more needs DIFAT sectors.
  cfb::Document doc;
  // 8 MB fill 16384 sectors of 512 bytes, and a FAT sector describes 128 of them. That takes at
  // least 128 FAT sectors, more than the 109 that the header can list.
  addEntry(doc, 0, u"Huge", cfb::kStream, pattern(8u << 20, 9));
  const auto bytes = cfb::serialize(doc);
  cfb::Document back;
  ASSERT_EQ(cfb::parse(bytes, back), cfb::kOk);
  EXPECT_EQ(back.entries[1].data, doc.entries[1].data);
}

namespace {
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is widened to unsigned before the shift; the others are promoted to int, where a
  // shift by 24 could run into the sign bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
}  // namespace

TEST(CompoundFile, LyingFilesEndInAResult) {
  const auto good = cfb::serialize(sampleDocument());
  // The header fills the first 512 bytes, so sector n starts at (n + 1) * 512 and sector 0 at 512.
  const std::size_t dirAt = (get32(good, 48) + 1) * 512;  // first directory sector
  const std::size_t fatAt = (get32(good, 76) + 1) * 512;  // first FAT sector
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    std::uint32_t result;
  };
  // Each case damages one thing in a valid file. Directory entries are 128 bytes long, so dirAt +
  // 128 + 72 is a field of the entry after the root. The looping chain is made by letting the FAT
  // slot of the first directory sector, 4 bytes for each sector number, name that same sector.
  const std::vector<Case> cases = {
      {"no signature", [](auto& b) { b[0] = 0; }, cfb::kFileAlreadyExists},
      {"shorter than a header", [](auto& b) { b.resize(300); }, cfb::kFileAlreadyExists},
      {"byte order", [](auto& b) { b[28] = 0; }, cfb::kInvalidHeader},
      {"sector size of version 4 in version 3", [](auto& b) { b[30] = 12; }, cfb::kInvalidHeader},
      {"FAT count beyond the file", [](auto& b) { put32(b, 44, 0x7FFFFFFF); }, cfb::kDocfileCorrupt},
      {"FAT sector beyond the file", [](auto& b) { put32(b, 76, 100000); }, cfb::kDocfileCorrupt},
      {"directory start beyond the file", [](auto& b) { put32(b, 48, 5000000); }, cfb::kDocfileCorrupt},
      {"directory chain loops on itself",
       [&](auto& b) { put32(b, fatAt + 4 * get32(b, 48), get32(b, 48)); }, cfb::kDocfileCorrupt},
      {"first entry not the root", [&](auto& b) { b[dirAt + 66] = 1; }, cfb::kDocfileCorrupt},
      {"child points back at the root", [&](auto& b) { put32(b, dirAt + 128 + 68, 0); }, cfb::kDocfileCorrupt},
      {"sibling beyond the directory", [&](auto& b) { put32(b, dirAt + 128 + 72, 9999); }, cfb::kDocfileCorrupt},
      {"name length odd", [&](auto& b) { b[dirAt + 128 + 64] = 7; }, cfb::kDocfileCorrupt},
      {"stream larger than its chain",
       [&](auto& b) {
         // Entry 0 is the root and is left out. Only "Big" is a stream of at least 4096 bytes. Its
         // 70000 bytes fill 137 sectors, which hold 70144; with 600 more it claims 70600 and would
         // need a 138th that its chain does not have.
         for (std::size_t e = 1; e < 8; ++e)
           if (b[dirAt + 128 * e + 66] == 2 && get32(b, dirAt + 128 * e + 120) >= 4096)
             put32(b, dirAt + 128 * e + 120, get32(b, dirAt + 128 * e + 120) + 600);
       },
       cfb::kDocfileCorrupt},
      {"stream size beyond the file", [&](auto& b) { put32(b, dirAt + 128 + 120, 0xFFFFFFF0); }, cfb::kDocfileCorrupt},
      {"mini FAT count beyond the file", [](auto& b) { put32(b, 64, 0x40000000); }, cfb::kDocfileCorrupt},
      {"cut after the directory", [&](auto& b) { b.resize(fatAt); }, cfb::kDocfileCorrupt},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that one kind of damage cannot hide or cause the result of
    // the next.
    auto bytes = good;
    c.spoil(bytes);
    cfb::Document doc;
    EXPECT_EQ(cfb::parse(bytes, doc), c.result) << c.what;
  }
}

TEST(CompoundFile, MutatedFilesNeverOverreadOrLoop) {
  const auto good = cfb::serialize(sampleDocument());
  std::mt19937 rng(20260213);
  int parsed = 0;
  for (int round = 0; round < 1500; ++round) {
    auto bytes = good;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % bytes.size();
      // Four kinds of damage: a random byte, a 32-bit value that looks like an end of chain or a
      // low sector number, a cut, and an aligned word of the header. The cut leaves at least one
      // byte, because the next position is taken modulo the size.
      switch (rng() % 4) {
        case 0: bytes[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: if (at + 4 <= bytes.size()) put32(bytes, at, rng() % 2 ? 0xFFFFFFFE : rng() % 300); break;
        case 2: bytes.resize(std::max<std::size_t>(at, 1)); break;
        default: if (at < 512 && at + 4 <= bytes.size()) put32(bytes, at & ~3u, static_cast<std::uint32_t>(rng())); break;
      }
    }
    cfb::Document doc;
    // Damage may go unnoticed or hit unused bytes, so success is allowed. What was read must then
    // be sound enough to be written and read again with the same tree.
    if (cfb::parse(bytes, doc) == cfb::kOk) {
      ++parsed;
      cfb::Document again;
      EXPECT_EQ(cfb::parse(cfb::serialize(doc), again), cfb::kOk);
      EXPECT_EQ(dump(again), dump(doc));
    }
  }
  EXPECT_GT(parsed, 0);
}

TEST(CompoundFile, StorageCommitsAsANewFileKeepingModeAndOtherStreams) {
  const std::string path = yoltest::scratch() + "/store.cfb";
  const std::u16string wpath = vor::yol::fromUtf8(path);
  YolIStorage* s = nullptr;
  EXPECT_EQ(YolStgOpenStorage(wpath.c_str(), YOL_STGM_READ | YOL_STGM_SHARE_DENY_WRITE, &s), YOL_STG_E_FILENOTFOUND);
  // Three bytes that are no compound file: opening now fails differently from the missing file
  // above, and creating must not replace what is already there.
  yoltest::writeBytes(path, {'n', 'o', 't'});
  EXPECT_EQ(YolStgOpenStorage(wpath.c_str(), YOL_STGM_READ, &s), YOL_STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(YolStgCreateDocfile(wpath.c_str(), YOL_STGM_READWRITE | YOL_STGM_TRANSACTED, &s), YOL_STG_E_FILEALREADYEXISTS);

  yoltest::writeBytes(path, cfb::serialize(sampleDocument()));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct stat before {};
  ::stat(path.c_str(), &before);

  const std::uint32_t mode = YOL_STGM_READWRITE | YOL_STGM_TRANSACTED | YOL_STGM_SHARE_DENY_NONE;
  ASSERT_EQ(YolStgOpenStorage(wpath.c_str(), mode, &s), YOL_STG_S_OK);
  YolIStream* stream = nullptr;
  // The refused calls fail for different reasons: a mode without exclusive sharing, a name that
  // does not exist, one that is taken and one with a slash. None may leave a trace, which the
  // comparison after the commit would show as an extra entry.
  EXPECT_EQ(s->OpenStream(u"small", YOL_STGM_READWRITE, &stream), YOL_STG_E_INVALIDFLAG);
  EXPECT_EQ(s->OpenStream(u"Nope", YOL_STGM_READWRITE | YOL_STGM_SHARE_EXCLUSIVE, &stream), YOL_STG_E_FILENOTFOUND);
  EXPECT_EQ(s->CreateStream(u"small", YOL_STGM_READWRITE | YOL_STGM_SHARE_EXCLUSIVE, &stream), YOL_STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(s->CreateStream(u"a/b", YOL_STGM_READWRITE | YOL_STGM_SHARE_EXCLUSIVE, &stream), YOL_STG_E_INVALIDNAME);
  ASSERT_EQ(s->CreateStream(u"New", YOL_STGM_READWRITE | YOL_STGM_SHARE_EXCLUSIVE, &stream), YOL_STG_S_OK);
  std::uint32_t written = 0;
  EXPECT_EQ(stream->Write("abc", 3, &written), YOL_STG_S_OK);
  // The stream is released before the commit, so the storage has to keep the written bytes itself
  // until then.
  stream->Release();
  // Not in the file before the commit.
  EXPECT_EQ(yoltest::readBytes(path), cfb::serialize(sampleDocument()));
  ASSERT_EQ(s->Commit(0), YOL_STG_S_OK);
  s->Release();

  struct stat after {};
  ::stat(path.c_str(), &after);
  // Another inode number means that the commit put a new file in place and did not write into the
  // old one. Mode and owner do not carry over to a new file by themselves, which is why they are
  // checked next.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  cfb::Document back;
  ASSERT_EQ(cfb::parse(yoltest::readBytes(path), back), cfb::kOk);
  cfb::Document expected = sampleDocument();
  addEntry(expected, 0, u"New", cfb::kStream, {'a', 'b', 'c'});
  EXPECT_EQ(dump(back), dump(expected));

  // Released without a commit: nothing reaches the file.
  ASSERT_EQ(YolStgOpenStorage(wpath.c_str(), mode, &s), YOL_STG_S_OK);
  ASSERT_EQ(s->OpenStream(u"New", YOL_STGM_READWRITE | YOL_STGM_SHARE_EXCLUSIVE, &stream), YOL_STG_S_OK);
  // The write itself goes to the open storage, and only a commit would carry it further; the file
  // must still hold "abc" after both releases.
  stream->Write("zzzz", 4, &written);
  stream->Release();
  s->Release();
  ASSERT_EQ(cfb::parse(yoltest::readBytes(path), back), cfb::kOk);
  EXPECT_EQ(dump(back), dump(expected));

  // A storage opened for reading takes no writes.
  ASSERT_EQ(YolStgOpenStorage(wpath.c_str(), YOL_STGM_READ | YOL_STGM_SHARE_DENY_WRITE, &s), YOL_STG_S_OK);
  // The stream may not ask for more than its storage was opened with, even though the same flags
  // worked on the writable storage above.
  EXPECT_EQ(s->OpenStream(u"New", YOL_STGM_READWRITE | YOL_STGM_SHARE_EXCLUSIVE, &stream), YOL_STG_E_ACCESSDENIED);
  s->Release();
}
