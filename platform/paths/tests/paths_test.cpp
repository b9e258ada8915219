#include "platform/paths/paths.h"

#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

namespace fs = std::filesystem;
using namespace vor::paths;

namespace {

// Creates missing parent folders and replaces earlier content. The temporary stream closes at the
// end of the statement, so the content is on disk when the function returns.
void touch(const fs::path& p, const std::string& content = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << content;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A tree of its own per test below the sandbox's scratch folder: an install
// folder with some of the suite's folders, and a folder standing for drive C:.
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* scratch = std::getenv("VOR_TEST_SCRATCH");
    ASSERT_NE(scratch, nullptr) << "run inside testing/vor-test-env";
    // The folder is named after the test without its fixture, so test names must differ between
    // PathsTest and ConfineTest. Clearing it first removes what an earlier run left.
    root = fs::path(scratch) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root);
    install = root / "install";
    driveC = root / "driveC";
    touch(install / "Bin" / "MalvorDB.mdb");
    touch(install / "Bin" / "FTDirectiveLog.dat");
    touch(install / "Bin" / "Brimso");
    touch(install / "ZepCatalogs" / "KestraCatalog.mdb");
    // Lower case on purpose: "C:\Vor" must find this folder by ignoring case.
    fs::create_directories(driveC / "vor");
    // C ends in a separator to check that it is not doubled, E names a relative folder to provoke
    // BadDriveMapping, and other letters are unmapped.
    drives = [this](char d) -> std::optional<std::string> {
      if (d == 'C') return driveC.string() + "/";
      if (d == 'E') return std::string("relative/folder");
      return std::nullopt;
    };
  }
  // The default map belongs to the whole process, so a test that installs one would otherwise
  // affect those after it.
  void TearDown() override { setDefaultDriveMap({}); }

  // "@I", "@C" and "@S" stand for the install folder, drive C's folder and the
  // test's own folder.
  std::string expand(std::string s) const {
    for (auto [tag, path] : {std::pair{"@I", install}, {"@C", driveC}, {"@S", root}}) {
      // Searches again from the start after each replacement, so it ends only if the inserted
      // paths contain no tag themselves.
      for (auto pos = s.find(tag); pos != std::string::npos; pos = s.find(tag)) s.replace(pos, 2, path.string());
    }
    return s;
  }

  fs::path root, install, driveC;
  DriveMap drives;
};

// InstallSlash is the install folder with a trailing "/", which must give the same result as
// without it.
enum class Base { None, Install, InstallSlash };

struct Conversion {
  std::string text;
  Base base;
  std::string expected;  // with the tags of expand()
};

// The table covers what exists and what does not. "BIN\ftdirectivelog.DAT" takes the spelling
// found on disk, "ZEPTMP\" that of the suite's list, and "Reports\Out.TXT" keeps its own.
// "..\x.txt" climbs out of the install folder, while "C:\..\..\etc\passwd" stops at the drive's
// folder.
TEST_F(PathsTest, ConvertsWindowsTextsToLinuxPaths) {
  const Conversion cases[] = {
      {"Bin\\MalvorDB.mdb", Base::Install, "@I/Bin/MalvorDB.mdb"},
      {"Bin\\MalvorDB.mdb", Base::InstallSlash, "@I/Bin/MalvorDB.mdb"},
      {"Bin/MalvorDB.mdb", Base::Install, "@I/Bin/MalvorDB.mdb"},
      {"bin\\FTDirectiveLog.dat", Base::Install, "@I/Bin/FTDirectiveLog.dat"},
      {"BIN\\ftdirectivelog.DAT", Base::Install, "@I/Bin/FTDirectiveLog.dat"},
      {"bin\\VorDB_operator.mdb", Base::Install, "@I/Bin/VorDB_operator.mdb"},
      {"zepcatalogs\\kestracatalog.MDB", Base::Install, "@I/ZepCatalogs/KestraCatalog.mdb"},
      // Missing folders of the suite take their proper spelling, others keep theirs.
      {"messagelogfile\\VorKestraMessageLog20040305.txt", Base::Install,
       "@I/MessageLogFile/VorKestraMessageLog20040305.txt"},
      {"ZEPTMP\\", Base::Install, "@I/ZepTmp/"},
      {"echoprint\\Title_Brimso_50020_20040305.txt", Base::Install, "@I/EchoPrint/Title_Brimso_50020_20040305.txt"},
      {"quorreldata\\LPDisplayTmp.txt", Base::Install, "@I/QuorrelData/LPDisplayTmp.txt"},
      {"Reports\\Out.TXT", Base::Install, "@I/Reports/Out.TXT"},
      // Programs.
      {"Bin\\Brimso.exe", Base::Install, "@I/Bin/Brimso"},
      {"bin\\LYR1EX.EXE", Base::Install, "@I/Bin/LYR1EX"},
      {"Bin\\Setup.exe\\", Base::Install, "@I/Bin/Setup.exe/"},
      {"Bin\\.exe", Base::Install, "@I/Bin/.exe"},
      // Separators, "." and "..".
      {"Bin\\", Base::Install, "@I/Bin/"},
      {"Bin\\\\MalvorDB.mdb", Base::Install, "@I/Bin/MalvorDB.mdb"},
      {".\\Bin\\.\\MalvorDB.mdb", Base::Install, "@I/Bin/MalvorDB.mdb"},
      {"Bin\\..\\ZepCatalogs\\KestraCatalog.mdb", Base::Install, "@I/ZepCatalogs/KestraCatalog.mdb"},
      {"..\\x.txt", Base::Install, "@S/x.txt"},
      // Drives.
      {"C:\\Vor\\EchoPrint\\", Base::Install, "@C/vor/EchoPrint/"},
      {"c:\\IN\\DATA.BIN", Base::None, "@C/IN/DATA.BIN"},
      {"C:\\", Base::None, "@C/"},
      {"C:", Base::None, "@C"},
      {"C:DATA.TXT", Base::None, "@C/DATA.TXT"},
      {"\\Vor\\x.txt", Base::Install, "@C/vor/x.txt"},
      {"C:\\..\\..\\etc\\passwd", Base::None, "@C/etc/passwd"},
      {"C:\\WINNT\\system32\\Welkam.exe", Base::None, "@C/WINNT/system32/Welkam"},
      // Linux paths, as the install folder of a Linux installation is written.
      {"@I/bin\\FTDirectiveLog.dat", Base::None, "@I/Bin/FTDirectiveLog.dat"},
      {"@I/", Base::Install, "@I/"},
      // No base: relative stays relative.
      {"Reports\\x.txt", Base::None, "Reports/x.txt"},
  };
  for (const auto& c : cases) {
    const fs::path base = c.base == Base::None      ? fs::path()
                          : c.base == Base::Install ? install
                                                    : fs::path(install.string() + "/");
    // Tags are expanded in the input too, since some cases pass the absolute Linux path of the
    // install folder as text.
    auto r = toLinux(expand(c.text), base, drives);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message;
    EXPECT_EQ(r->string(), expand(c.expected)) << c.text;
  }
}

TEST_F(PathsTest, RefusesTextsThatNameNoPath) {
  // "\\?\C:\x" counts as a network path although it names a drive, because the two leading
  // backslashes are tested before any drive letter.
  const std::pair<std::string, PathErrc> cases[] = {
      {"", PathErrc::Empty},
      {std::string("Bin\0x", 5), PathErrc::NulByte},
      {"\\\\server\\share\\x", PathErrc::Unc},
      {"\\/server/share", PathErrc::Unc},
      {"D:\\x", PathErrc::UnmappedDrive},
      {"\\\\?\\C:\\x", PathErrc::Unc},
      {"E:\\x", PathErrc::BadDriveMapping},
  };
  for (const auto& [text, code] : cases) {
    auto r = toLinux(text, install, drives);
    ASSERT_FALSE(r) << text << " gave " << r->string();
    EXPECT_EQ(r.error().code, code) << text;
    EXPECT_FALSE(r.error().message.empty());
  }
  try {
    (void)toLinux("D:\\x", install, drives).value();
    FAIL() << "value() of an error must throw";
  } catch (const PathException& e) {
    EXPECT_EQ(e.error().code, PathErrc::UnmappedDrive);
    EXPECT_NE(std::string(e.what()).find("D:"), std::string::npos) << e.what();
  }
}

// Two folders that differ only in case: every spelling reaches the same one,
// so a file written as "bin\x" is the file later read as "Bin\x".
TEST_F(PathsTest, FoldersDifferingOnlyInCaseResolveToOneWhateverTheSpelling) {
  // Both folders hold a file "f" with different content, so the content read shows which one was
  // reached. "Data" comes first in byte order, hence "upper" for each spelling.
  touch(root / "twins" / "data" / "f", "lower");
  touch(root / "twins" / "Data" / "f", "upper");
  std::set<std::string> seen;
  for (const char* text : {"data\\f", "Data\\f", "DATA\\F", "dAtA\\f"}) {
    auto r = toLinux(text, root / "twins", drives);
    ASSERT_TRUE(r) << text;
    seen.insert(r->string());
    EXPECT_EQ(readAll(*r), "upper") << text;
  }
  // One distinct path for four spellings; equal content alone would not prove that.
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(PathsTest, FoldersCreatedFromConvertedPathsCarryTheSuitesSpelling) {
  // SetUp has already made Bin and ZepCatalogs; with them gone, the spelling can come from the
  // list alone and not from the disk.
  fs::remove_all(install);
  fs::create_directories(install);
  for (auto known : knownFolders()) {
    std::string lower;
    // The cast is needed because tolower is undefined for negative char values other than EOF.
    for (char c : known) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto r = toLinux(lower + "\\", install, drives);
    ASSERT_TRUE(r);
    fs::create_directories(*r);
  }
  std::set<std::string> made;
  for (const auto& e : fs::directory_iterator(install)) made.insert(e.path().filename().string());
  // Comparing whole sets also catches an extra folder, such as a lower-case twin of a known one.
  EXPECT_EQ(made, std::set<std::string>(knownFolders().begin(), knownFolders().end()));
  // Once there, any spelling finds them.
  EXPECT_TRUE(isFolder("ZEPTMP\\", install, drives));
  EXPECT_TRUE(isFolder("ferruledata", install, drives));
}

TEST_F(PathsTest, ExistsAndIsFolderIgnoreCase) {
  EXPECT_TRUE(exists("BIN\\malvordb.MDB", install, drives));
  EXPECT_TRUE(isFolder("bin", install, drives));
  EXPECT_TRUE(isFolder("c:\\VOR\\", {}, drives));
  EXPECT_FALSE(isFolder("Bin\\MalvorDB.mdb", install, drives));
  EXPECT_FALSE(exists("Bin\\Nothing.mdb", install, drives));
  // An unmapped drive here, and a NUL byte in the next check, make the conversion fail; both must
  // read as "does not exist" rather than throw.
  EXPECT_FALSE(exists("D:\\x", install, drives));
  EXPECT_FALSE(exists(std::string("Bin\0", 4), install, drives));
}

TEST_F(PathsTest, DefaultDriveMapReadsTheMachineHiveUnlessOneIsInstalled) {
  namespace reg = vor::settings;
  // Needs a machine hive without an entry for C at the start, since no map has been installed yet.
  EXPECT_EQ(toLinux("C:\\x").error().code, PathErrc::UnmappedDrive);
  ASSERT_EQ(reg::setString(reg::HKLM, kDriveMapKey, "C", driveC.string(), reg::CreateKey::Yes), reg::kSuccess);
  // A number instead of text: the drive then counts as badly mapped, while F, which has no value,
  // counts as unmapped.
  ASSERT_EQ(reg::setDword(reg::HKLM, kDriveMapKey, "D", 1), reg::kSuccess);
  auto r = toLinux("c:\\Vor\\x");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, driveC / "vor" / "x");
  EXPECT_EQ(toLinux("D:\\x").error().code, PathErrc::BadDriveMapping);
  EXPECT_EQ(toLinux("F:\\x").error().code, PathErrc::UnmappedDrive);

  // An installed map replaces the hive's completely: C becomes unmapped although its registry
  // value is still there.
  setDefaultDriveMap([this](char d) -> std::optional<std::string> {
    if (d == 'F') return (root / "driveF").string();
    return std::nullopt;
  });
  EXPECT_EQ(toLinux("f:\\x").value(), root / "driveF" / "x");
  EXPECT_EQ(toLinux("C:\\x").error().code, PathErrc::UnmappedDrive);
  // The empty function brings the hive's map back, and C resolves again from the value written
  // above.
  setDefaultDriveMap({});
  EXPECT_EQ(toLinux("C:\\x").value(), driveC / "x");
}

TEST_F(PathsTest, DisplayShowsTheLinuxPathOrTheTextAsConfigured) {
  EXPECT_EQ(forDisplay("MessageLogFile\\VorKestraMessageLog20040305.txt", install.string() + "/", drives),
            (install / "MessageLogFile" / "VorKestraMessageLog20040305.txt").string());
  // D has no mapping, so the conversion fails and the configured text comes back unchanged,
  // backslashes included.
  EXPECT_EQ(forDisplay("D:\\Logs\\", install, drives), "D:\\Logs\\");
}

TEST(PathText, JoinsFolderTextsAsTheProgramsBuildThem) {
  // A separator is added only where neither side supplies one, and it follows the last one used in
  // the folder: "C:\Vor" gets "\", "/srv/vor" gets "/". "C:" holds none and falls back to "\".
  // Separators inside the name are left as they are.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"C:\\Vor\\", "Bin\\MalvorDB.mdb", "C:\\Vor\\Bin\\MalvorDB.mdb"},
      {"C:\\Vor\\", "\\Bin", "C:\\Vor\\Bin"},
      {"C:\\Vor", "ZepTmp", "C:\\Vor\\ZepTmp"},
      {"C:", "x", "C:\\x"},
      {"/srv/vor/", "bin\\FTDirectiveLog.dat", "/srv/vor/bin\\FTDirectiveLog.dat"},
      {"/srv/vor", "EchoPrint\\", "/srv/vor/EchoPrint\\"},
      {"/srv/vor/Bin\\sub", "x", "/srv/vor/Bin\\sub\\x"},
      {"", "Bin\\x", "Bin\\x"},
      {"C:\\Vor\\", "", "C:\\Vor\\"},
  };
  for (const auto& [folder, name, expected] : cases) EXPECT_EQ(join(folder, name), expected) << folder << " + " << name;
}

TEST(PathText, SplitsAtTheLastSeparator) {
  struct Case {
    // file is what fileName must return, that is name and extension together.
    std::string text, drive, folder, name, extension, file;
  };
  // The last dot counts, so "x.tar.gz" has the extension ".gz", and ".profile" is all extension
  // with an empty name.
  const Case cases[] = {
      {"C:\\IN\\DATA.BIN", "C:", "\\IN\\", "DATA", ".BIN", "DATA.BIN"},
      {"C:\\IN\\", "C:", "\\IN\\", "", "", ""},
      {"C:DATA", "C:", "", "DATA", "", "DATA"},
      {"/srv/vor/ZepTmp\\NAME_PW_VOL.txt", "", "/srv/vor/ZepTmp\\", "NAME_PW_VOL", ".txt", "NAME_PW_VOL.txt"},
      {"a.b\\c", "", "a.b\\", "c", "", "c"},
      {"x.tar.gz", "", "", "x.tar", ".gz", "x.tar.gz"},
      {".profile", "", "", "", ".profile", ".profile"},
      {"", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    const PathParts p = split(c.text);
    EXPECT_EQ(p.drive, c.drive) << c.text;
    EXPECT_EQ(p.folder, c.folder) << c.text;
    EXPECT_EQ(p.name, c.name) << c.text;
    EXPECT_EQ(p.extension, c.extension) << c.text;
    EXPECT_EQ(fileName(c.text), c.file) << c.text;
    // Drive and folder are adjacent in the text, so joining them gives back everything up to the
    // last separator.
    EXPECT_EQ(folderOf(c.text), c.drive + c.folder) << c.text;
  }
}

// A receive folder with a file, a subfolder, a link that stays inside and
// links that lead out.
class ConfineTest : public PathsTest {
 protected:
  // Relative link targets count from the folder that holds the link, so "../outside" from recv is
  // the sibling folder. A link may be made before its target exists, which is why chain can
  // precede hop.
  void SetUp() override {
    PathsTest::SetUp();
    folder = root / "recv";
    outside = root / "outside";
    touch(folder / "Report.TXT");
    fs::create_directories(folder / "sub");
    touch(outside / "passwd", "secret");
    fs::create_directory_symlink("sub", folder / "inlink");
    fs::create_directory_symlink("../outside", folder / "out");
    // The target does not exist; writing through this link would create it outside, so it must be
    // refused like a live one.
    fs::create_symlink("../outside/newfile", folder / "dangling");
    fs::create_directory_symlink("/etc", folder / "abs");
    // Only the third step leaves the folder: chain leads to hop, hop to out/passwd, and out to the
    // sibling folder.
    fs::create_symlink("hop", folder / "chain");
    fs::create_symlink("out/passwd", folder / "hop");
    fs::create_symlink("loop", folder / "loop");
    // Lies beside the receive folder, not in it, and serves as the folder argument itself.
    fs::create_directory_symlink(folder, root / "alias");
  }
  fs::path folder, outside;
};

TEST_F(ConfineTest, KeepsNamesInsideTheFolder) {
  // "ab:c" passes because only a letter directly followed by a colon counts as a drive. "a/b/"
  // loses its trailing separator, which toLinux would keep. 255 bytes is the longest part allowed.
  const std::pair<std::string, std::string> cases[] = {
      {"DATA_PW_VOL", "DATA_PW_VOL"},
      {"report.txt", "Report.TXT"},
      {"SUB\\x.txt", "sub/x.txt"},
      {".\\a", "a"},
      {"a\\\\b", "a/b"},
      {"a/b/", "a/b"},
      {"inlink\\x", "inlink/x"},
      {"REPORT}.TXT", "REPORT}.TXT"},
      {"ab:c", "ab:c"},
      {std::string(255, 'n'), std::string(255, 'n')},
  };
  for (const auto& [name, expected] : cases) {
    auto r = confine(folder, name);
    ASSERT_TRUE(r) << name << ": " << r.error().message;
    EXPECT_EQ(*r, folder / expected) << name;
  }
  // The folder reached through a link of its own is still the folder.
  auto r = confine(root / "alias", "inlink\\x");
  ASSERT_TRUE(r) << r.error().message;
  // The result keeps the alias as it was given; resolved paths serve the comparison only.
  EXPECT_EQ(*r, root / "alias" / "inlink" / "x");
}

TEST_F(ConfineTest, RefusesNamesThatLeaveTheFolder) {
  // Each part has 200 bytes, below the limit of 255, but 25 of them with their separators exceed
  // 4095, so the limit on the whole path is what refuses this name.
  std::string deep;
  for (int i = 0; i < 25; ++i) deep += std::string(200, 'd') + "\\";
  // The codes depend on the order of the checks: a network path is refused as Absolute for its
  // leading separator. "out" is refused even as the last part, since opening it would already lead
  // outside.
  const std::pair<std::string, PathErrc> cases[] = {
      {"..\\..\\etc\\passwd", PathErrc::ParentComponent},
      {"a/../../b", PathErrc::ParentComponent},
      {"a\\..", PathErrc::ParentComponent},
      {"/etc/passwd", PathErrc::Absolute},
      {"\\x", PathErrc::Absolute},
      {"\\\\srv\\share\\x", PathErrc::Absolute},
      {"C:\\x", PathErrc::DriveLetter},
      {"c:x", PathErrc::DriveLetter},
      {"", PathErrc::Empty},
      {".", PathErrc::Empty},
      {".\\/.", PathErrc::Empty},
      {std::string("a\0b", 3), PathErrc::NulByte},
      {std::string(256, 'n'), PathErrc::TooLong},
      {deep, PathErrc::TooLong},
      {"out", PathErrc::SymlinkEscape},
      {"out\\passwd", PathErrc::SymlinkEscape},
      {"OUT\\passwd", PathErrc::SymlinkEscape},
      {"dangling", PathErrc::SymlinkEscape},
      {"abs\\passwd", PathErrc::SymlinkEscape},
      {"chain", PathErrc::SymlinkEscape},
      {"loop", PathErrc::SymlinkEscape},
  };
  for (const auto& [name, code] : cases) {
    auto r = confine(folder, name);
    ASSERT_FALSE(r) << "accepted " << r->string();
    EXPECT_EQ(r.error().code, code) << name << ": " << r.error().message;
    EXPECT_FALSE(r.error().message.empty());
  }
  EXPECT_EQ(confine({}, "x").error().code, PathErrc::BadFolder);
  // Checking a name must not create anything, not even through the dangling link.
  EXPECT_FALSE(fs::exists(outside / "newfile"));
}

// Whatever bytes arrive, the answer is a path inside the folder or an error.
TEST_F(ConfineTest, ArbitraryBytesNeverEscapeOrThrow) {
  // Characters with a meaning in paths, a control byte and two bytes that are not valid UTF-8. The
  // NUL is appended separately, as the explicit length of 12 ends before it.
  const std::string alphabet = std::string("aB.\\/:C~ \x01\xff\xe9", 12) + std::string(1, '\0');
  // With a fixed seed, mt19937 yields the same sequence on each run, so a failing name can be
  // reproduced.
  std::mt19937 rng(20040305);
  for (int i = 0; i < 5000; ++i) {
    std::string name;
    const int len = static_cast<int>(rng() % 24);
    for (int k = 0; k < len; ++k) name += alphabet[rng() % alphabet.size()];
    // Result has no default constructor, so a placeholder error stands here until confine assigns
    // the real answer.
    Result<fs::path> r = PathError{PathErrc::Empty, ""};
    ASSERT_NO_THROW(r = confine(folder, name)) << name;
    if (r) {
      // A path outside the folder would come out relative as "../..." or, with nothing in common,
      // empty; the checks below exclude both.
      const fs::path rel = r->lexically_relative(folder);
      EXPECT_FALSE(rel.empty()) << name;
      EXPECT_NE(*rel.begin(), "..") << name;
      EXPECT_EQ(r->string().find('\0'), std::string::npos);
    }
    // toLinux need not stay inside the folder; here it only has to report bad input as a Result
    // instead of throwing.
    ASSERT_NO_THROW((void)toLinux(name, install, drives)) << name;
  }
}

}  // namespace
