/*
 * Tests the version record from both ends: the parser on hand-written bytes, and the reader on ELF
 * images from makeElf, on files in the scratch folder and on the running test program itself. Most
 * inputs embed a record made from kSix, so a successful read must give back those six pairs in
 * order. Failures are checked by their error number, and the last case feeds randomly damaged
 * images to the reader.
 */
#include "platform/sysinfo/version_info.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "platform/sysinfo/tests/elf_fixture.h"

using namespace vor::sysinfo;
using vor::sysinfo::testing::ElfSection;
using vor::sysinfo::testing::ElfShape;
using vor::sysinfo::testing::makeElf;

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// The values are compared as a vector, so the order of the pairs counts as well as their text.
const Values kSix = {{"ProductVersion", "1.0.0"},  {"ProductName", "Vor"},
                     {"FileVersion", "1.0.0.7"},   {"FileDescription", "Vor Executive"},
                     {"OriginalFileName", "Ostran"}, {"InternalName", "Ostran"}};

std::string scratch(const std::string& name) { return std::string(std::getenv("VOR_TEST_SCRATCH")) + "/" + name; }

// The stream is a temporary that closes at the end of its statement, so the file is complete when
// the path is returned.
std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = scratch(name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(SysinfoVersionInfo, OwnProgramCarriesTheRecordTheBuildWrote) {
  char self[4096] = {};
  // readlink adds no NUL; the zeroed buffer and the byte held back supply it.
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const auto r = readVersionInfo(std::string(self));
  ASSERT_TRUE(r.ok()) << r.error;
  const Values expected = {{"ProductVersion", VOR_TEST_PROJECT_VERSION},
                           {"ProductName", "Vor test programs"},
                           {"FileVersion", VOR_TEST_PROJECT_VERSION},
                           {"FileDescription", "Tests of the sysinfo library"},
                           {"OriginalFileName", "sysinfo_tests"},
                           {"InternalName", "sysinfo_tests"}};
  EXPECT_EQ(r.info.values, expected);
}

TEST(SysinfoVersionInfo, EveryElfShapeIsRead) {
  // The flags are is64 and bigEndian, so the four shapes cover both classes in both byte orders.
  for (ElfShape shape : {ElfShape{true, false}, ElfShape{true, true}, ElfShape{false, false}, ElfShape{false, true}}) {
    const auto elf = makeElf({{".text", {1, 2, 3}}, {".vorversion", makeVersionRecord(kSix)}}, shape);
    const auto r = readVersionInfo(std::span<const std::uint8_t>(elf));
    ASSERT_TRUE(r.ok()) << "64-bit " << shape.is64 << " big-endian " << shape.bigEndian << ": " << r.error;
    EXPECT_EQ(r.info.values, kSix);
    ASSERT_NE(r.info.value("fileversion"), nullptr);  // keys without regard to case
    EXPECT_EQ(*r.info.value("fileversion"), "1.0.0.7");
    EXPECT_EQ(r.info.value("Comments"), nullptr);
  }
}

TEST(SysinfoVersionInfo, FilesWithoutARecordGiveTheirErrorNumber) {
  auto record = makeVersionRecord(kSix);
  auto big = record;
  // 70 KB is above the reader's limit of 64 KB. Zero padding after a record is allowed, so the
  // size alone causes the refusal.
  big.resize(70 * 1024, 0);
  auto badRecord = record;
  badRecord[0] = 'X';
  // makeElf puts the section table at the very end, so cutting 10 bytes leaves the last header
  // incomplete and the table no longer fits in the file.
  auto truncatedTable = makeElf({{".vorversion", record}});
  truncatedTable.resize(truncatedTable.size() - 10);

  const std::string file = writeFile("plain.txt", bytesOf("not a program\n"));
  ::mkdir(scratch("folder").c_str(), 0755);
  ::mkfifo(scratch("fifo").c_str(), 0644);
  // Section type 8 is SHT_NOBITS, a section without bytes in the file. The two similar names test
  // both sides of the name comparison: .vorversion2 matches until the NUL is expected, and
  // .vorversio ends one character early.
  struct Case {
    std::string what;
    std::string path;
    int error;
  } cases[] = {
      {"missing file", scratch("nothing-here"), kErrorFileNotFound},
      {"path through a file", file + "/below", kErrorPathNotFound},
      {"folder", scratch("folder"), kErrorNoResourceSection},
      {"FIFO (must not block)", scratch("fifo"), kErrorNoResourceSection},
      {"text file", file, kErrorNoResourceSection},
      {"empty file", writeFile("empty", {}), kErrorNoResourceSection},
      {"ELF without record", writeFile("bare", makeElf({{".text", {0x90}}})), kErrorNoVersionRecord},
      {"record with a bad marker", writeFile("badmagic", makeElf({{".vorversion", badRecord}})), kErrorNoVersionRecord},
      {"record section of no bytes", writeFile("nobits", makeElf({{".vorversion", record, 8}})),
       kErrorNoResourceSection},
      {"record section too large", writeFile("big", makeElf({{".vorversion", big}})), kErrorNoResourceSection},
      {"section table cut off", writeFile("cut", truncatedTable), kErrorNoResourceSection},
      {"similar section name", writeFile("similar", makeElf({{".vorversion2", record}, {".vorversio", record}})),
       kErrorNoVersionRecord},
  };
  for (const auto& c : cases) {
    const auto r = readVersionInfo(c.path);
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_TRUE(r.info.values.empty()) << c.what;
  }
}

TEST(SysinfoVersionRecord, ParsesWhatItIsGivenAndRefusesTheRest) {
  // The lengths are given because the strings contain NULs: 12 is the 11 characters of the marker
  // and its NUL. In the first case the 8 bytes read as A, x, B, an empty value and the empty name
  // that ends the record.
  const std::string magic("VORVERSION1\0", 12);
  struct Case {
    std::string what;
    std::string bytes;
    std::optional<Values> values;
  } cases[] = {
      {"two values", magic + std::string("A\0x\0B\0\0\0", 8), Values{{"A", "x"}, {"B", ""}}},
      {"padding after the end", magic + std::string("A\0x\0\0\0\0\0\xff", 9), Values{{"A", "x"}}},
      {"first of a name given twice", magic + std::string("A\0x\0a\0y\0\0", 9), Values{{"A", "x"}}},
      {"no values", magic + std::string("\0", 1), Values{}},
      {"no end", magic + std::string("A\0x\0", 4), std::nullopt},
      {"value without its NUL", magic + std::string("A\0x", 3), std::nullopt},
      {"control character in a name", magic + std::string("A\tB\0x\0\0", 7), std::nullopt},
      {"wrong marker", std::string("VORVERSION2\0\0", 13), std::nullopt},
      {"marker alone", magic, std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parseVersionRecord(std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
    // Stops the case when only one side has a value, so that c.values is not dereferenced empty
    // below.
    ASSERT_EQ(parsed.has_value(), c.values.has_value()) << c.what;
    if (parsed) {
      EXPECT_EQ(parsed->values, *c.values) << c.what;
    }
  }
  EXPECT_EQ(parseVersionRecord(makeVersionRecord(kSix))->values, kSix);
}

// Damaged program files end in an error number, never a crash or a hang.
TEST(SysinfoVersionInfo, FuzzedElfImagesNeverCrash) {
  // The fixed seed makes each run produce the same images, so a failure can be repeated.
  std::mt19937 rng(20240607);
  // The two seeds differ in class, byte order and number of sections, so the damage reaches both
  // header layouts.
  const auto seed64 = makeElf({{".text", {1, 2, 3, 4}}, {".vorversion", makeVersionRecord(kSix)}});
  const auto seed32 = makeElf({{".vorversion", makeVersionRecord(kSix)}}, {false, true});
  int read = 0;
  for (int i = 0; i < 20000; ++i) {
    auto elf = (i % 2) ? seed64 : seed32;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % elf.size();
      switch (rng() % 4) {
        case 0: elf[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1: elf[at] = static_cast<std::uint8_t>(rng()); break;
        case 2: elf[at] = (rng() % 2) ? 0xFF : 0x00; break;
        // Cuts the image after a random byte. At least one byte remains, so the modulo by
        // elf.size() in the next edit never divides by zero.
        case 3: elf.resize(at + 1); break;
      }
    }
    const auto r = readVersionInfo(std::span<const std::uint8_t>(elf));
    // The file and path errors come from opening a file, so an image in memory can give only these
    // three results.
    ASSERT_TRUE(r.error == 0 || r.error == kErrorNoResourceSection || r.error == kErrorNoVersionRecord) << r.error;
    read += r.ok();
  }
  EXPECT_GT(read, 0);  // the mutations leave some images intact enough to read
}
