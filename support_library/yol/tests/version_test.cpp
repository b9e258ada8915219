// Version data: PE fixtures built by the mingw resource tools read as
// pefile reads them, the suite's own programs through their version record,
// and hostile PE files end in FALSE.
#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>
#include <string>
#include <vector>

#include "support_library/yol/include/yol_version.h"
#include "support_library/yol/tests/files_test_support.h"
#include "support_library/yol/tests/yol_test_support.h"
#include "support_library/yol/text.h"
#include "support_library/yol/version_data.h"

using vor::yol::fromUtf8;
using vor::yol::toUtf8;

namespace {

// Each line of fixed and blocks must bring its own line end. The translation is the same for each
// fixture: 0x409 with 1200, which is 0x4B0, matches a table named 040904b0.
std::string versionScript(const std::string& fixed, const std::string& blocks) {
  return "1 VERSIONINFO\n" + fixed +
         "BEGIN\n"
         "  BLOCK \"StringFileInfo\"\n"
         "  BEGIN\n" +
         blocks +
         "  END\n"
         "  BLOCK \"VarFileInfo\"\n"
         "  BEGIN\n"
         "    VALUE \"Translation\", 0x409, 1200\n"
         "  END\n"
         "END\n";
}

// The order is that of the item numbers: the first name is item 11 and the last item 21, so
// ProductName, the ninth, is item 19.
const char* const kEntries[] = {"CompanyName",      "FileDescription", "FileVersion", "InternalName",
                                "LegalCopyright",   "LegalTrademarks", "OriginalFileName", "PrivateBuild",
                                "ProductName",      "ProductVersion",  "SpecialBuild"};

// Each value repeats its entry's name, so an item that returns the wrong entry shows in the
// comparison.
std::string fullBlock(const std::string& key) {
  std::string b = "    BLOCK \"" + key + "\"\n    BEGIN\n";
  for (const char* e : kEntries) b += std::string("      VALUE \"") + e + "\", \"" + e + " of the fixture\"\n";
  return b + "    END\n";
}

const std::string kFixed =
    "FILEVERSION 3,1,2,0\nPRODUCTVERSION 4,5,6,7\nFILEFLAGSMASK 0x3f\nFILEFLAGS 0x2\n"
    "FILEOS 0x40004\nFILETYPE 0x1\nFILESUBTYPE 0x0\n";

// Tells three outcomes apart: a text, "FALSE" for a refused item, and "unchanged" when GetVerData
// returns TRUE without touching the string.
std::string item(YolCVers& v, std::uint32_t n) {
  std::u16string t = u"unchanged";
  return v.GetVerData(t, n) ? toUtf8(t) : "FALSE";
}

}  // namespace

TEST(VersionReader, PeFixtureReadsAsPefileReadsIt) {
  const std::string dll = yoltest::buildPe(yoltest::scratch(), "fixture", versionScript(kFixed, fullBlock("040904b0")));
  YolCVers v(fromUtf8(dll));
  EXPECT_EQ(item(v, 1), "3.1.2.0");
  EXPECT_EQ(item(v, 2), "FALSE");
  EXPECT_EQ(item(v, 3), "4.5.6.7");
  EXPECT_EQ(item(v, 5), "0x3f");
  EXPECT_EQ(item(v, 6), "0x2");
  EXPECT_EQ(item(v, 7), "VOS_NT_WINDOWS32");
  EXPECT_EQ(item(v, 8), "VFT_APP");
  EXPECT_EQ(item(v, 9), "VFT2_UNKNOWN");
  // The fixture sets no file date, so the time is zero and prints as the start of 1601.
  EXPECT_EQ(item(v, 10), "01/01/1601 00:00:00");
  EXPECT_EQ(item(v, 22), "FALSE");
  std::uint32_t words[2] = {};
  ASSERT_TRUE(v.GetVerData(words, 1));
  // Each word packs two parts of the version, the earlier one in the high half: 3,1 gives
  // 0x00030001 and 2,0 gives 0x00020000.
  EXPECT_EQ(words[0], 0x00030001u);
  EXPECT_EQ(words[1], 0x00020000u);
  // The overload that fills words refuses items that are no pair of numbers, even item 11, which
  // exists as text.
  EXPECT_FALSE(v.GetVerData(words, 4));
  EXPECT_FALSE(v.GetVerData(words, 11));

  const auto r = yoltest::runPython("pefile", R"(
import pefile, sys
names = sys.argv[2:]
pe = pefile.PE(sys.argv[1])
for fi in pe.FileInfo[0]:
    if fi.Key == b"StringFileInfo":
        entries = {k.decode().lower(): v.decode() for k, v in fi.StringTable[0].entries.items()}
        for n in names:
            print(entries.get(n.lower(), "FALSE"))
)", [&] {
    // The script takes the file first and then the names, so its lines come out in the order of
    // items 11 to 21. It compares names in lower case, so their spelling in the resource does not
    // matter.
    std::vector<std::string> a{dll};
    a.insert(a.end(), std::begin(kEntries), std::end(kEntries));
    return a;
  }());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string ours;
  for (std::uint32_t i = 11; i <= 21; ++i) ours += item(v, i) + "\n";
  EXPECT_EQ(ours, r.out);
  EXPECT_NE(ours.find("CompanyName of the fixture"), std::string::npos);

  // A copy shares the data and outlives the original.
  auto* original = new YolCVers(v);
  YolCVers copy(*original);
  // The original has to go before the copy is read, or the last check would not show that the copy
  // keeps the data alive.
  delete original;
  EXPECT_EQ(item(copy, 19), "ProductName of the fixture");
}

TEST(VersionReader, TablesOfOtherLanguagesAndNamesOfTheFixedItems) {
  struct Case {
    const char* what;
    std::string fixed;
    std::string blocks;
    std::vector<std::pair<std::uint32_t, std::string>> items;
  };
  // An entry that exists but is empty and a driver subtype without a name both return TRUE and
  // leave the string alone, so they read "unchanged". An entry that is absent reads "FALSE", and
  // unknown types and library subtypes get a name with question marks.
  const std::vector<Case> cases = {
      {"only a 040904E4 table", kFixed, fullBlock("040904E4"), {{11, "FALSE"}, {1, "3.1.2.0"}}},
      {"driver with an unnamed subtype", "FILEVERSION 1,0,0,0\nFILEOS 0x4\nFILETYPE 0x3\nFILESUBTYPE 12\n",
       "", {{8, "VFT_DRV"}, {9, "unchanged"}, {7, "VOS__WINDOWS32"}}},
      {"keyboard driver", "FILEVERSION 1,0,0,0\nFILEOS 0x12345\nFILETYPE 0x3\nFILESUBTYPE 2\n",
       "", {{9, "VFT2_DRV_KEYBOARD"}, {7, "VOS_UNKNOWN"}}},
      {"truetype font", "FILEVERSION 1,0,0,0\nFILETYPE 0x4\nFILESUBTYPE 3\n", "", {{8, "VFT_FONT"}, {9, "VFT2_FONT_TRUETYPE"}}},
      {"library of an unknown subtype", "FILEVERSION 1,0,0,0\nFILETYPE 0x2\nFILESUBTYPE 1\n", "",
       {{8, "VFT_DLL"}, {9, "VFT2_????"}}},
      {"type without a name", "FILEVERSION 1,0,0,0\nFILETYPE 0x6\n", "", {{8, "VFT_?????"}}},
      {"an empty entry", kFixed, "    BLOCK \"040904b0\"\n    BEGIN\n      VALUE \"CompanyName\", \"\"\n    END\n",
       {{11, "unchanged"}, {12, "FALSE"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string dll =
        yoltest::buildPe(yoltest::scratch(), "case" + std::to_string(n++), versionScript(c.fixed, c.blocks));
    YolCVers v(fromUtf8(dll));
    for (const auto& [i, expected] : c.items) EXPECT_EQ(item(v, i), expected) << c.what << ", item " << i;
  }
}

TEST(VersionReader, FilesWithoutVersionData) {
  const std::string noResources = yoltest::buildPe(yoltest::scratch(), "bare", "STRINGTABLE\nBEGIN\n  1 \"no version here\"\nEND\n");
  yoltest::writeBytes(yoltest::scratch() + "/text.txt", {'M', 'Z', 'x'});
  // Four ways to have no version data: a valid PE file without the resource, three bytes that only
  // begin like one, a path that does not exist and a directory.
  for (const std::string& path : {noResources, yoltest::scratch() + "/text.txt", yoltest::scratch() + "/missing",
                                  yoltest::scratch()}) {
    YolCVers v;
    EXPECT_FALSE(v.Initialize(fromUtf8(path))) << path;
    std::uint32_t words[2];
    // Runs from 0 to 22 to include the numbers just outside the items.
    for (std::uint32_t i = 0; i <= 22; ++i) {
      EXPECT_EQ(item(v, i), "FALSE") << path << " " << i;
      EXPECT_FALSE(v.GetVerData(words, i));
    }
  }
}

TEST(VersionReader, SuiteProgramsThroughTheirVersionRecord) {
  YolCVers program(fromUtf8(vor::testsupport::installedProgram("vorreg")));
  const std::string project = VOR_PROJECT_VERSION;
  const auto [ms, ls] = vor::yol::versionWords(project);
  EXPECT_EQ(item(program, 1), fmt::format("{}.{}.{}.{}", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF));
  // rfind with position 0 tests for a prefix: the four-part version must begin with the project's
  // own version text.
  EXPECT_EQ(item(program, 1).rfind(project, 0), 0u);
  EXPECT_EQ(item(program, 19), "Vor");
  EXPECT_EQ(item(program, 8), "VFT_APP");
  EXPECT_EQ(item(program, 12), "vorreg");  // description
  EXPECT_EQ(item(program, 11), "FALSE");   // no company name recorded
  EXPECT_EQ(item(program, 7), "VOS_UNKNOWN");

  YolCVers library(fromUtf8(vor::testsupport::installedProgram("libYol.so")));
  EXPECT_EQ(item(library, 8), "VFT_DLL");
  EXPECT_EQ(item(library, 17), "libYol.so");

  EXPECT_EQ(vor::yol::versionWords("1.2.3.4"), std::make_pair(0x00010002u, 0x00030004u));
  EXPECT_EQ(vor::yol::versionWords("7"), std::make_pair(0x00070000u, 0u));
  // A part that is no number or does not fit 16 bits counts 0 and keeps its place, so the 2 is
  // still the fourth part.
  EXPECT_EQ(vor::yol::versionWords("1.x.70000.2"), std::make_pair(0x00010000u, 0x00000002u));
}

TEST(VersionData, MutatedPeFilesNeverOverread) {
  const std::string dll = yoltest::buildPe(yoltest::scratch(), "fuzz", versionScript(kFixed, fullBlock("040904b0")));
  const auto good = yoltest::readBytes(dll);
  ASSERT_TRUE(vor::yol::versionDataOf(good));
  std::mt19937 rng(42017);
  int read = 0;
  for (int round = 0; round < 3000; ++round) {
    auto bytes = good;
    // The check for empty comes before each change because a cut may have removed all bytes, and
    // rng() % 0 is undefined.
    for (int e = 0, n = 1 + static_cast<int>(rng() % 6); e < n && !bytes.empty(); ++e) {
      const std::size_t at = rng() % bytes.size();
      switch (rng() % 4) {
        case 0: bytes[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: bytes[at] = 0xFF; break;
        case 2: bytes.resize(at); break;
        default: bytes[at] = 0; break;
      }
    }
    const auto data = vor::yol::versionDataOf(bytes);
    if (data) {
      ++read;
      // A table cannot hold more strings than the file has bytes, so a forged size that yields
      // endless entries would fail here.
      for (const auto& t : data->tables) EXPECT_LE(t.strings.size(), bytes.size());
    }
  }
  // Some mutated files must still parse; otherwise the rounds would only exercise early refusals
  // and never the reading of tables.
  EXPECT_GT(read, 0);
}
