// The disk server's folder and registry routines on their own: what the
// readers give for odd values, which keys go, which folders are purged and
// which never are, and what the listings and the snapshot hold.
#include <gmock/gmock.h>

#include <fstream>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "tools/welkam/disk_server.h"
#include "tools/welkam/tests/welkam_test_support.h"

namespace vor::welkam::test {
namespace {

namespace st = vor::settings;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Collects the log in text and the message boxes as "title: text" in boxes. Both are declared
// before log and ds, whose callbacks write to them. The pause callback does nothing, so the purges
// run without waiting.
class Routines : public ::testing::Test {
 protected:
  void SetUp() override {
    caseFolder.enter();
    clock::Clock::install(&clock);
    ASSERT_EQ(st::setString(st::HKLM, paths::kDriveMapKey, "D", Scratch("D").string(), st::CreateKey::Yes),
              st::kSuccess);
  }
  void TearDown() override {
    // The installed clock is a member of this fixture, so it is taken out before the fixture is
    // destroyed.
    clock::Clock::install(nullptr);
    caseFolder.leave();
  }
  CaseFolder caseFolder;
  clock::ManualClock clock;
  std::string text;
  std::vector<std::string> boxes;
  Log log{[this](std::string_view raw) { text += raw; }};
  DiskServer ds{log, [this](std::string_view t, std::string_view title) { boxes.push_back(std::string(title) + ": " + std::string(t)); },
                [](std::chrono::milliseconds) {}};
};

// Creates the folder with its parents and gives each file its own name as content.
void Fill(const fs::path& folder, std::initializer_list<const char*> names) {
  fs::create_directories(folder);
  for (const char* n : names) std::ofstream(folder / n) << n;
}

// Settings that don't exist are no error for the readers or for the key removal: the paths come
// back empty, no box is shown and the error count stays 0.
TEST_F(Routines, ReadersAndKeysOnAMachineWithoutTheDiskServer) {
  EXPECT_EQ(DiskServer::GetDiskServerInstallPath(), "");
  EXPECT_EQ(ds.GetDiskServerFilePath(), "");
  EXPECT_EQ(ds.GetDiskServerCheckpointPath(), "");
  EXPECT_TRUE(boxes.empty());

  ds.DeleteDiskServerKeys();
  const auto lines = Lines(text);
  // Eleven lines for PD0 to PD10, one for the DiskServer key and one for the Uninstall key make
  // 13.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "3/7/2001 2:05:09 PM Deleting registry key SOFTWARE\\BRAKMOOR\\DiskServer\\PD0 ");
  EXPECT_EQ(lines[10], "3/7/2001 2:05:09 PM Deleting registry key SOFTWARE\\BRAKMOOR\\DiskServer\\PD10 ");
  EXPECT_EQ(lines[11], "3/7/2001 2:05:09 PM Deleting registry key SOFTWARE\\BRAKMOOR\\DiskServer ");
  // This line is expected with no blank or wording between the time and the key, unlike the
  // others.
  EXPECT_EQ(lines[12], "3/7/2001 2:05:09 PMSOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zep Disk Server");
  EXPECT_EQ(log.errors(), 0);

  // The key without the install path value gives no path (never the
  // program's own folder); a value that is no text shows the registry box.
  const std::string key = "SOFTWARE\\BRAKMOOR\\DiskServer";
  ASSERT_EQ(st::createKey(st::HKLM, key), st::kSuccess);
  // A number where text is expected makes the reader return an empty path and report it.
  ASSERT_EQ(st::setDword(st::HKLM, key, "FilePath", 7), st::kSuccess);
  ASSERT_EQ(st::setString(st::HKLM, key, "FilePathCheckpoint", "D:\\DSCheckpoint\\"), st::kSuccess);
  EXPECT_EQ(DiskServer::GetDiskServerInstallPath(), "");
  EXPECT_EQ(ds.GetDiskServerFilePath(), "");
  EXPECT_EQ(ds.GetDiskServerCheckpointPath(), "D:\\DSCheckpoint\\");
  // Exactly one box: the missing install path and the readable checkpoint path add none.
  EXPECT_THAT(boxes, ElementsAre("DSConfigurator Registry Error: Failed to get registry Disk Server file path."));

  // A key that has kept a subkey of its own stays, and says so.
  ASSERT_EQ(st::createKey(st::HKLM, key + "\\PD11"), st::kSuccess);
  text.clear();
  ds.DeleteDiskServerKeys();
  // PD11 lies outside the PD0 to PD10 that are deleted, so the parent key still has a subkey and
  // can't go.
  EXPECT_TRUE(st::keyExists(st::HKLM, key));
  // Clearing text doesn't reset the count, which was 0 after the first removal, so this 1 comes
  // from the second.
  EXPECT_EQ(log.errors(), 1);
  EXPECT_EQ(CountContaining(text, " ERROR SOFTWARE\\BRAKMOOR\\DiskServer was not deleted"), 1);
}

TEST_F(Routines, OnlyTheExactCheckpointFolderIsPurged) {
  Fill(Scratch("D/DSCheckpoint"), {"a.ckp", "b.ckp"});
  const std::string key = "SOFTWARE\\BRAKMOOR\\DiskServer";
  for (const char* value : {"D:\\DSCheckpoint", "d:\\dscheckpoint\\", "D:\\DSCheckpoint\\\\", ""}) {
    ASSERT_EQ(st::setString(st::HKLM, key, "FilePathCheckpoint", value, st::CreateKey::Yes), st::kSuccess);
    text.clear();
    ds.DeleteCheckpointFiles();
    // A value that doesn't match is passed over without a log line, unlike a refused data folder.
    EXPECT_EQ(text, "") << value;
    EXPECT_TRUE(fs::exists(Scratch("D/DSCheckpoint/a.ckp"))) << value;
  }
  ASSERT_EQ(st::setString(st::HKLM, key, "FilePathCheckpoint", "D:\\DSCheckpoint\\"), st::kSuccess);
  ds.DeleteCheckpointFiles();
  EXPECT_FALSE(fs::exists(Scratch("D/DSCheckpoint")));
  // Two files and the folder itself; the folder's line also contains " Deleting " and so is
  // counted here.
  EXPECT_EQ(CountContaining(text, " Deleting "), 3);
  EXPECT_EQ(CountContaining(text, " Deleting Folder " + Scratch("D/DSCheckpoint").string()), 1);
  EXPECT_EQ(log.errors(), 0);

  // Drive D: unmapped: the fixed folder names nothing.
  Fill(Scratch("D/DSCheckpoint"), {"a.ckp"});
  // The setting still holds the exact path, so the missing drive mapping alone must stop the
  // purge.
  st::deleteValue(st::HKLM, paths::kDriveMapKey, "D");
  text.clear();
  ds.DeleteCheckpointFiles();
  EXPECT_EQ(text, "");
  EXPECT_TRUE(fs::exists(Scratch("D/DSCheckpoint/a.ckp")));
}

// The data folder value must be a drive path that resolves to a real
// folder below the drive's mapped folder; everything else is refused with
// its own line and nothing in it is touched.
using PurgeFolderChecks = Routines;

TEST_F(PurgeFolderChecks, OnlyARealFolderBelowAMappedDriveIsEmptied) {
  const fs::path root = Scratch("");
  // Maps D to the scratch root instead of its D folder, so the folders made below can be named as
  // D:\home, D:\install and so on.
  ASSERT_EQ(st::setString(st::HKLM, paths::kDriveMapKey, "D", root.string()), st::kSuccess);
  Fill(Scratch("home/.ssh"), {"id_ed25519", "authorized_keys"});
  Fill(Scratch("install/Bin"), {"Ostran"});
  Fill(Scratch("real-data"), {"x.zvd"});
  Fill(Scratch("top"), {"top.txt"});
  std::ofstream(Scratch("top.txt")) << "top";
  // The link lies directly below the mapped folder and leads to a real one, so only the check for
  // links can refuse it.
  fs::create_directory_symlink(Scratch("real-data"), Scratch("linked-data"));
  // Stored with a trailing slash, which must not keep D:\install from being recognised as the
  // suite's folder.
  ASSERT_EQ(st::setString(st::HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH", "PATH", Scratch("install").string() + "/",
                          st::CreateKey::Yes),
            st::kSuccess);
  const std::string prefix = " ERROR deleting DSOnline files. The folder ";
  struct Case {
    std::string filePath;
    std::string says;
  };
  // The texts are matched as parts of the line. D:\top\.. must be resolved before it is judged, as
  // it leads back to the mapped folder, and D:\Install\BIN must find install/Bin despite its
  // different case.
  const Case cases[] = {
      {"", " No DSOnline folder \"\"; no files deleted."},
      {"D:\\DSOnline", " No DSOnline folder \"D:\\DSOnline\"; no files deleted."},
      {"DSOnline", prefix + "\"DSOnline\" is not a drive path"},
      {"/usr/bin", prefix + "\"/usr/bin\" is not a drive path"},
      {Scratch("home/.ssh").string(), " is not a drive path"},
      {"D:\\home\\.ssh", prefix + Scratch("home/.ssh").string() + " is a home folder"},
      {"D:\\home", prefix + Scratch("home").string() + " is a home folder"},
      {"E:\\DSOnline", prefix + "\"E:\\DSOnline\" lies on drive E:, which the drive map does not name"},
      {"D:\\linked-data", prefix + Scratch("linked-data").string() + " has a symbolic link on the way"},
      {"D:\\linked-data\\", " has a symbolic link on the way"},
      {"D:\\", " is the drive's mapped folder"},
      {"D:\\top\\..", " is the drive's mapped folder"},
      {"D:\\install", prefix + Scratch("install").string() + " lies inside the suite's install folder"},
      {"D:\\Install\\BIN", " lies inside the suite's install folder"},
      {"D:\\top.txt", " is not a folder"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(st::setString(st::HKLM, "SOFTWARE\\BRAKMOOR\\DiskServer", "FilePath", c.filePath, st::CreateKey::Yes),
              st::kSuccess);
    text.clear();
    ds.DeleteOnlineFiles();
    const auto lines = Lines(text);
    // One line per value shows that the refusal is final: a second line would mean that a file was
    // deleted or another rule was reported.
    ASSERT_EQ(lines.size(), 1u) << c.filePath << "\n" << text;
    EXPECT_THAT(lines[0], HasSubstr(c.says)) << c.filePath;
    EXPECT_THAT(lines[0], ::testing::EndsWith("; no files deleted.")) << c.filePath;
  }
  // Checked after all the cases, so a file lost to any one of them shows up here.
  for (const char* file : {"home/.ssh/id_ed25519", "home/.ssh/authorized_keys", "install/Bin/Ostran", "real-data/x.zvd",
                           "top/top.txt", "top.txt"})
    EXPECT_TRUE(fs::exists(Scratch(file))) << file;

  // A real folder below the mapped one: its regular files go, a subfolder,
  // a link and what the link points to stay, and the warning names it.
  Fill(Scratch("DSOnline"), {"disk1.zvd", "disk2.zvd"});
  fs::create_directories(Scratch("DSOnline/keep"));
  Fill(Scratch("DSOnline/keep"), {"inner.zvd"});
  fs::create_symlink(Scratch("top/top.txt"), Scratch("DSOnline/link.zvd"));
  // Written in lower case, yet it has to find the folder DSOnline.
  ASSERT_EQ(st::setString(st::HKLM, "SOFTWARE\\BRAKMOOR\\DiskServer", "FilePath", "d:\\dsonline"), st::kSuccess);
  const std::string warning = ds.confirmText();
  // The count of 2 takes in disk1.zvd and disk2.zvd but neither the subfolder nor the link, so the
  // warning agrees with what is deleted below.
  EXPECT_THAT(warning, HasSubstr(Scratch("DSOnline").string() + " (2 files) will be emptied.\r\n"));
  EXPECT_THAT(warning, HasSubstr("THE DELETED FILES CANNOT BE RECOVERED!"));
  text.clear();
  ds.DeleteOnlineFiles();
  EXPECT_FALSE(fs::exists(Scratch("DSOnline/disk1.zvd")));
  EXPECT_FALSE(fs::exists(Scratch("DSOnline/disk2.zvd")));
  EXPECT_TRUE(fs::exists(Scratch("DSOnline/keep/inner.zvd")));
  EXPECT_TRUE(fs::is_symlink(Scratch("DSOnline/link.zvd")));
  EXPECT_TRUE(fs::exists(Scratch("top/top.txt")));

  // A refused value is named in the warning with its rule.
  ASSERT_EQ(st::setString(st::HKLM, "SOFTWARE\\BRAKMOOR\\DiskServer", "FilePath", "D:\\linked-data"), st::kSuccess);
  EXPECT_THAT(ds.confirmText(), HasSubstr("D:\\linked-data will not be touched: it has a symbolic link on the way"));
}

// A drive mapped to the root still never reaches the system's trees; only
// the decision is asked for, nothing is purged outside the scratch folder.
TEST_F(PurgeFolderChecks, ADriveMappedHighUpDoesNotReachSystemFolders) {
  ASSERT_EQ(st::setString(st::HKLM, paths::kDriveMapKey, "D", "/"), st::kSuccess);
  for (const char* value : {"D:\\usr\\bin", "D:\\usr\\lib", "D:\\var\\lib\\dpkg", "D:\\var\\log", "D:\\etc",
                            "D:\\bin", "D:\\home"}) {
    // purgeTarget() gives the decision and the list of files without deleting, which makes it
    // possible to ask about real system paths.
    const PurgeTarget t = purgeTarget(value);
    if (t.missing) continue;  // not on this machine
    EXPECT_FALSE(t.refusal.empty()) << value;
    // A refused target must carry no files either, so nothing is left for a caller to delete.
    EXPECT_TRUE(t.files.empty()) << value;
  }
  // Stands outside the loop, where a missing folder is skipped, so at least this path is checked
  // for its exact rule.
  EXPECT_THAT(purgeTarget("D:\\usr\\bin").refusal, HasSubstr("is a system folder"));
}

TEST_F(Routines, ListingsHoldRegularFilesAndTheSnapshotKeepsWhatItSaw) {
  const fs::path bin = Scratch("D/ds/bin");
  Fill(bin, {"b.dll", "A.exe", "c ", ".hidden"});
  fs::create_directories(bin / "sub");
  Fill(Scratch("outside"), {"target"});
  fs::create_symlink(Scratch("outside/target"), bin / "link");
  ds.TakeSnapshot(bin, false);
  // The hidden file, the subfolder and the link are left out, the capital sorts before the small
  // letters, and the trailing blank of "c " is kept.
  EXPECT_THAT(ds.general().names, ElementsAre("A.exe", "b.dll", "c "));
  ds.TakeSnapshot(bin, false);
  // With false the three names are added to the three already there, duplicates included; with
  // true, below, the snapshot is replaced.
  EXPECT_EQ(ds.snapshot().size(), 6u);
  ds.TakeSnapshot(bin, true);
  EXPECT_THAT(ds.snapshot(), ElementsAre("A.exe", "b.dll", "c "));

  fs::remove(bin / "b.dll");
  // The deleted file still counts as listed because the answer comes from the snapshot, while the
  // same call reads the folder again, as the next line shows.
  EXPECT_TRUE(ds.IsFileListed("b.dll"));
  EXPECT_THAT(ds.general().names, ElementsAre("A.exe", "c "));
  // Names are compared exactly: neither a different case nor a missing trailing blank matches.
  EXPECT_FALSE(ds.IsFileListed("B.DLL"));
  EXPECT_FALSE(ds.IsFileListed("c"));
  EXPECT_THROW(ds.TakeSnapshot(Scratch("D/none"), true), std::system_error);
  // A listing that throws leaves the earlier snapshot whole, even when a replacement was asked
  // for, so a caller that doesn't want the old names must clear it.
  EXPECT_THAT(ds.snapshot(), ElementsAre("A.exe", "b.dll", "c "));
  // The ending .EXE is dropped, while .dll stays part of the name.
  EXPECT_EQ(fileNameOf("ZepServer.EXE"), "ZepServer");
  EXPECT_EQ(fileNameOf("Pinwick.dll"), "Pinwick.dll");
}

}  // namespace
}  // namespace vor::welkam::test
