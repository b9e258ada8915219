// The install folder and registry settings, and the release texts of the
// About boxes, with their edge cases.
#include "configurator/common/install_settings.h"

#include "platform/clock/clock.h"
#include "platform/settings/settings.h"
#include "platform/settings/tests/test_support.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vor::install {
namespace {

using namespace vor::settings;
using settings::testsupport::HiveTest;

// An ASSERT that fails inside one of these helpers ends only the helper, and the calling test goes
// on. A failed setup therefore shows up as its own failure ahead of the ones that follow from it.
class InstallSettings : public HiveTest {
 protected:
  // The installer's keys, as `vor setup` makes them.
  void makeKey(std::string_view key) { ASSERT_EQ(createKey(HKLM, key), kSuccess); }
  // Creates the key when it is absent and stores the data byte for byte. Tests pass
  // stringData(...) for text with its terminator, and a plain literal for data without one or for
  // a value of zero bytes.
  void put(std::string_view key, std::string_view value, std::string_view data) {
    ASSERT_EQ(settings::setValue(HKLM, key, value, REG_SZ, data, CreateKey::Yes), kSuccess);
  }
};

// ---------------------------------------------------------------- GetInstallPath

TEST_F(InstallSettings, AProgramInSuiteBinHasTheSuiteFolderWhateverTheRegistrySays) {
  // The stored folder differs from both expected results, so neither of them can have come from
  // the registry.
  put(kInstallPathKey, kInstallPathValue, stringData("/elsewhere/"));
  // The flag starts as the opposite of what is expected, so the check fails if the call leaves it
  // untouched.
  bool fromRegistry = true;
  // The last folder goes and the separator before it stays: "/x/Suite/Bin" becomes "/x/Suite/",
  // and "/Bin" becomes "/".
  EXPECT_EQ(GetInstallPath(fromRegistry, "/x/Suite/Bin"), "/x/Suite/");
  EXPECT_FALSE(fromRegistry);
  EXPECT_EQ(GetInstallPath(fromRegistry, "/Bin"), "/");
  EXPECT_FALSE(fromRegistry);
}

TEST_F(InstallSettings, TheRootFolderOrNoFolderTakesTheRegistryText) {
  put(kInstallPathKey, kInstallPathValue, stringData("/opt/vor/"));
  bool fromRegistry = false;
  EXPECT_EQ(GetInstallPath(fromRegistry, "/"), "/opt/vor/");
  EXPECT_TRUE(fromRegistry);
  // Set back to false, or the true left by the first call would satisfy the second check.
  fromRegistry = false;
  EXPECT_EQ(GetInstallPath(fromRegistry, ""), "/opt/vor/");
  EXPECT_TRUE(fromRegistry);
  // A folder text without any separator: the walk stops at once, and the
  // folder up to its last separator is empty.
  EXPECT_EQ(GetInstallPath(fromRegistry, "Bin"), "");
  // The flag was still true from the call before. The empty result is thus reported as a folder
  // result, although the registry holds "/opt/vor/".
  EXPECT_FALSE(fromRegistry);
}

TEST_F(InstallSettings, InstallPathFromARegistryWithoutKeyOrValue) {
  bool fromRegistry = false;
  // A missing key gives empty text, while a key without the value gives "NO PATH". In both cases
  // the flag says that the registry was asked.
  EXPECT_EQ(GetInstallPath(fromRegistry, "/"), "");
  EXPECT_TRUE(fromRegistry);
  makeKey(kInstallPathKey);
  EXPECT_EQ(GetInstallPath(fromRegistry, "/"), "NO PATH");
  EXPECT_TRUE(fromRegistry);
  // The missing value does no harm when the program's folder already decides the path.
  EXPECT_EQ(GetInstallPath(fromRegistry, "/x/Suite/Bin"), "/x/Suite/");
}

TEST_F(InstallSettings, AZeroBytePathIsAFaultThatReturnsNothing) {
  // No stringData here: the value exists but holds zero bytes, not even a terminator. That is a
  // different case from a missing value, which gives "NO PATH".
  put(kInstallPathKey, kInstallPathValue, "");
  bool fromRegistry = false;
  Fault fault;
  // This folder would give "/x/Suite/" with a readable value or none, so the empty result shows
  // that the registry is read first and that its fault ends the call.
  EXPECT_EQ(GetInstallPath(fromRegistry, "/x/Suite/Bin", &fault), "");
  EXPECT_TRUE(fromRegistry);  // set on entry; the fault came before the folder rule
  EXPECT_EQ(fault.number, 5);
  EXPECT_EQ(fault.message, "The call or one of its arguments is not valid");
  EXPECT_EQ(fault.title, "Message From Configuration Program");
}

TEST_F(InstallSettings, TheRunningProgramsFolderIsThatOfItsExecutable) {
  // On Linux this link names the running test binary, so the expected folder holds wherever the
  // tests are built.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(ProgramFolder(), exe.parent_path().string());
  bool fromRegistry = true;
  // For a binary /b/tests/prog the program folder is /b/tests and the install path is "/b/". The
  // slash is added by hand because parent_path gives none at the end.
  EXPECT_EQ(GetInstallPath(fromRegistry), exe.parent_path().parent_path().string() + "/");
  EXPECT_FALSE(fromRegistry);
}

// ---------------------------------------------------------------- DEFAULTDB

TEST_F(InstallSettings, DefaultDbTrueReadsTrueAndFalseReadsFalse) {
  // SetUseDefaultDatabase does not create its key, so the key has to be there first.
  makeKey(kDefaultDbKey);
  ASSERT_EQ(SetUseDefaultDatabase(1), kSuccess);
  Value v;
  ASSERT_EQ(getValue(HKLM, kDefaultDbKey, kDefaultDbValue, v), kSuccess);
  // The explicit length keeps the terminator in the expected text: four letters and the zero byte
  // make 5, and FALSE below makes 6. Built from the bare literal, the string would stop before the
  // zero byte.
  EXPECT_EQ(v.data, std::string("TRUE\0", 5));
  EXPECT_TRUE(UseDefaultDatabase());
  ASSERT_EQ(SetUseDefaultDatabase(0), kSuccess);
  EXPECT_FALSE(UseDefaultDatabase());
  ASSERT_EQ(getValue(HKLM, kDefaultDbKey, kDefaultDbValue, v), kSuccess);
  EXPECT_EQ(v.data, std::string("FALSE\0", 6));
}

TEST_F(InstallSettings, DefaultDbReadsTrueOnlyForTextBeginningTrueInCapitals) {
  // The data is stored raw, so a row can leave out the terminator. Four bytes of "TRUE" read false
  // but "TRUEISH" reads true: the match is on the beginning of the text, and four bytes alone are
  // too few.
  const struct {
    std::string data;
    bool expected;
  } cases[] = {
      {stringData("True"), false},     // not in capitals
      {stringData("true"), false},
      {"TRUE", false},                 // without its terminator: only four characters
      {stringData("TRUEISH"), true},
      {stringData("FALSE"), false},
      {"FALSE", false},
      {stringData("FALSEHOOD"), false},
      {stringData("YES"), false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Each pass overwrites the same value, so a row does not depend on the rows before it.
    put(kDefaultDbKey, kDefaultDbValue, c.data);
    EXPECT_EQ(UseDefaultDatabase(), c.expected) << "data '" << c.data << "'";
  }
}

TEST_F(InstallSettings, AMissingDefaultDbKeyOrValueReadsFalse) {
  EXPECT_FALSE(UseDefaultDatabase());
  makeKey(kDefaultDbKey);
  EXPECT_FALSE(UseDefaultDatabase());
}

TEST_F(InstallSettings, SetUseDefaultDatabaseWritesOnlyIntoAnExistingKeyAndOnlyZeroOrOne) {
  // Without the key the result is kNotFound and the key stays absent, so a caller can tell that
  // the choice was not saved.
  EXPECT_EQ(SetUseDefaultDatabase(1), kNotFound);
  EXPECT_FALSE(keyExists(HKLM, kDefaultDbKey));
  makeKey(kDefaultDbKey);
  // Numbers other than 0 and 1 report success yet write nothing. Only the missing value at the end
  // of the test shows it.
  EXPECT_EQ(SetUseDefaultDatabase(2), kSuccess);
  EXPECT_EQ(SetUseDefaultDatabase(-1), kSuccess);
  Value v;
  EXPECT_EQ(getValue(HKLM, kDefaultDbKey, kDefaultDbValue, v), kNotFound);
}

// ---------------------------------------------------------------- WorkStationID

TEST_F(InstallSettings, AWorkstationIdWrittenReadsBackUnchanged) {
  makeKey(kWorkStationIdKey);
  EXPECT_EQ(SetRegistryWorkStationID("KESTRA-WS07"), kSuccess);
  EXPECT_EQ(GetWorkStationID(), "KESTRA-WS07");
  Value v;
  ASSERT_EQ(getValue(HKLM, kWorkStationIdKey, kWorkStationIdValue, v), kSuccess);
  // Eleven characters and the terminator make 12 bytes.
  EXPECT_EQ(v.data, std::string("KESTRA-WS07\0", 12));
  EXPECT_EQ(SetRegistryWorkStationID(""), kSuccess);  // an empty ID is accepted, as the workstation ID editor allows
  // An ID stored as empty text reads back as empty. It is neither the placeholder of a missing
  // value nor the fault of a zero-byte one.
  EXPECT_EQ(GetWorkStationID(), "");
}

TEST_F(InstallSettings, AWorkstationIdKeyWithoutIdGivesTheNoNamePlaceholderAndNoKeyGivesNothing) {
  EXPECT_EQ(GetWorkStationID(), "");
  makeKey(kWorkStationIdKey);
  EXPECT_EQ(GetWorkStationID(), "NOREGWORKSTATIONNAME");
}

TEST_F(InstallSettings, SettingTheWorkstationIdWithoutItsKeyWritesNothingAndGivesZero) {
  // Unlike SetUseDefaultDatabase, which gives kNotFound here, this setter reports success when its
  // key is missing. A caller has to read the ID back to know whether it was stored.
  EXPECT_EQ(SetRegistryWorkStationID("WS1"), kSuccess);
  EXPECT_FALSE(keyExists(HKLM, kWorkStationIdKey));
  EXPECT_EQ(GetWorkStationID(), "");
}

TEST_F(InstallSettings, AZeroByteWorkstationIdIsAFault) {
  put(kWorkStationIdKey, kWorkStationIdValue, "");
  Fault fault;
  EXPECT_EQ(GetWorkStationID(&fault), "");
  // Here the message names the failed step and the general text moves to the description; the
  // fault of GetInstallPath carries that general text as its message.
  EXPECT_EQ(fault.message, "Failed to Get Registry WorkstationID");
  EXPECT_EQ(fault.description, "The call or one of its arguments is not valid");
  EXPECT_EQ(fault.title, "Message From Configuration Program");
}

TEST_F(InstallSettings, AWorkstationIdTheHiveRefusesLeavesTheOldValueAndGivesZero) {
  // Writing HKLM needs rights; a refused write keeps the old value.
  const std::string saved = hivePath(HKLM);
  settings::testsupport::OpenFolder dir;
  const std::string hive = dir.path() + "/registry";
  ::setenv("VOR_REGISTRY", hive.c_str(), 1);
  // The old ID must be stored before the chmod below takes away the right to write.
  put(kWorkStationIdKey, kWorkStationIdValue, stringData("OLD"));
  // With this key present, a failed SetUseDefaultDatabase can only mean the refusal and not
  // kNotFound.
  makeKey(kDefaultDbKey);
  ASSERT_EQ(::chmod(hive.c_str(), 0444), 0);
  const std::string problems = settings::testsupport::inChild(
      [](std::vector<std::string>& fail) {
        // The refused write still gives kSuccess, so the proof lies in reading "OLD" back. The
        // database choice, in contrast, passes kAccessDenied on to its caller.
        const Result r = SetRegistryWorkStationID("NEW");
        if (r != kSuccess) fail.push_back(fmt::format("SetRegistryWorkStationID gave {}", r));
        if (GetWorkStationID() != "OLD") fail.push_back("the ID changed");
        if (SetUseDefaultDatabase(1) != kAccessDenied) fail.push_back("the database choice was not refused");
      },
      true);
  // EXPECT and not ASSERT, so that the line restoring VOR_REGISTRY still runs after a failure.
  EXPECT_EQ(problems, "");
  ::setenv("VOR_REGISTRY", saved.c_str(), 1);
}

// ---------------------------------------------------------------- daily log, database paths

clock::WallTime localTime(int year, int month, int day, int hour) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so March 2004 is stored as 104 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST_F(InstallSettings, TheDailyMessageLogPathOn5March2004) {
  // A clock set by hand fixes the date, so the file names do not depend on the day the test runs.
  clock::ManualClock manual(localTime(2004, 3, 5, 12));
  clock::Clock::install(&manual);
  EXPECT_EQ(GetDailyMessageLogPath("/x/Suite/"), "/x/Suite/MessageLogFile/VorKestraMessageLog20040305.txt");
  // 23:59 still belongs to 5 March and keeps the same file; hour 0 of 23 November below already
  // takes the new date. Month and day have two digits each, as in 0305.
  manual.setWallTime(localTime(2004, 3, 5, 23) + std::chrono::minutes(59));
  EXPECT_EQ(GetDailyMessageLogPath("/x/Suite/"), "/x/Suite/MessageLogFile/VorKestraMessageLog20040305.txt");
  manual.setWallTime(localTime(2004, 11, 23, 0));
  EXPECT_EQ(GetDailyMessageLogPath("/x/Suite/"), "/x/Suite/MessageLogFile/VorKestraMessageLog20041123.txt");
  // Takes the pointer out of Clock before the local manual clock goes out of scope.
  clock::Clock::install(nullptr);
}

TEST_F(InstallSettings, TheConfigurationDatabasePathRule) {
  EXPECT_EQ(SharedDatabasePath("/x/Suite/"), "/x/Suite/Bin/MalvorDB.mdb");
  EXPECT_EQ(UserDatabasePath("/x/Suite/", "jdoe"), "/x/Suite/Bin/VorDB_jdoe.mdb");
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(LoggedOnUserName(), pw->pw_name);

  // No DEFAULTDB key exists yet, which reads as false, so the user's own database is chosen just
  // as with a stored FALSE.
  EXPECT_EQ(ConfigDatabasePath("/x/Suite/"), fmt::format("/x/Suite/Bin/VorDB_{}.mdb", pw->pw_name));
  put(kDefaultDbKey, kDefaultDbValue, stringData("TRUE"));
  EXPECT_EQ(ConfigDatabasePath("/x/Suite/"), "/x/Suite/Bin/MalvorDB.mdb");
  put(kDefaultDbKey, kDefaultDbValue, stringData("FALSE"));
  EXPECT_EQ(ConfigDatabasePath("/x/Suite/"), fmt::format("/x/Suite/Bin/VorDB_{}.mdb", pw->pw_name));
}

// ---------------------------------------------------------------- release texts

constexpr const char* kMalvorRelease = "SOFTWARE\\BRAKMOOR\\Kestra\\Release Numbers\\Malvor";

TEST_F(InstallSettings, AMissingReleaseKeyOrValueGivesNoRegistryVersion) {
  EXPECT_EQ(GetMalvorRegistryVersion(), "NO_REGISTRY_VERSION");
  makeKey(kMalvorRelease);
  EXPECT_EQ(GetMalvorRegistryVersion(), "NO_REGISTRY_VERSION");
  // The right key with a value of another name still counts as a missing release.
  put(kMalvorRelease, "Other", stringData("9.9"));
  EXPECT_EQ(GetMalvorRegistryVersion(), "NO_REGISTRY_VERSION");
}

TEST_F(InstallSettings, AReleaseTextStoredWithItsTerminatorReadsWithoutIt) {
  put(kMalvorRelease, "Malvor", stringData("3.1"));
  EXPECT_EQ(GetMalvorRegistryVersion(), "3.1");
  // The key and value were stored as "Malvor", so this finds them without regard to case.
  EXPECT_EQ(GetRegistryReleaseText("malvor", "MALVOR"), "3.1");
  // Without a terminator the last character still goes.
  put(kMalvorRelease, "Malvor", "3.1");
  EXPECT_EQ(GetMalvorRegistryVersion(), "3.");
}

TEST_F(InstallSettings, AZeroByteReleaseValueGivesFailedRegistryVersion) {
  put(kMalvorRelease, "Malvor", "");
  // A value that exists but is empty gives its own text, which keeps it apart from a missing key
  // or value.
  EXPECT_EQ(GetMalvorRegistryVersion(), "FAILED_REGISTRY_VERSION");
}

TEST_F(InstallSettings, ReleaseTextsOfTheOtherProgramsAndTheirRules) {
  // The first argument of GetRegistryReleaseText is the last part of the key and the second is the
  // value name.
  put("SOFTWARE\\BRAKMOOR\\Kestra\\Release Numbers\\FileTransfer", "FT", stringData("2.4"));
  EXPECT_EQ(GetRegistryReleaseText("FileTransfer", "FT"), "2.4");
  // The file transfer client's own copy: a key that does not open gives "".
  ReleaseTextRule client;
  client.keyMissing = "";
  EXPECT_EQ(GetRegistryReleaseText("Quorrel", "LP", client), "");
  // The same missing key under the default rule gives the placeholder, so the empty text above
  // comes from the changed rule alone.
  EXPECT_EQ(GetRegistryReleaseText("Quorrel", "LP"), "NO_REGISTRY_VERSION");
}

TEST_F(InstallSettings, TheUpgradeToolsAllAccessReadGivesNoVersionWithoutWriteRights) {
  const std::string saved = hivePath(HKLM);
  settings::testsupport::OpenFolder dir;
  const std::string hive = dir.path() + "/registry";
  ::setenv("VOR_REGISTRY", hive.c_str(), 1);
  put(kMalvorRelease, "Malvor", stringData("3.1"));
  ASSERT_EQ(::chmod(hive.c_str(), 0444), 0);
  const std::string problems = settings::testsupport::inChild(
      [](std::vector<std::string>& fail) {
        // Opening for all access also asks for write rights, which the read-only hive refuses. The
        // result looks the same as for a missing key, although a plain read finds 3.1.
        if (GetMalvorRegistryVersion(KEY_ALL_ACCESS) != "NO_REGISTRY_VERSION") fail.push_back("all access read it");
        if (GetMalvorRegistryVersion() != "3.1") fail.push_back("a plain read failed");
      },
      true);
  EXPECT_EQ(problems, "");
  ::setenv("VOR_REGISTRY", saved.c_str(), 1);
}

TEST_F(InstallSettings, TheReadingPatternReportsItsFault) {
  put(kInstallPathKey, kInstallPathValue, "");
  bool ok = true;
  Fault fault;
  // "K" and "V" are the texts to return for a missing key and a missing value. The zero-byte value
  // gives neither, but empty text with ok set to false.
  EXPECT_EQ(ReadRegistryString(kInstallPathKey, kInstallPathValue, "K", "V", ok, &fault), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(fault.number, kInvalidProcedureCall);
  // A missing value or key is no fault: ok goes back to true, and only the returned text tells the
  // two apart.
  EXPECT_EQ(ReadRegistryString(kInstallPathKey, "Nope", "K", "V", ok), "V");
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadRegistryString("SOFTWARE\\Nope", "Nope", "K", "V", ok), "K");
  bool opened = true;
  // The opened flag starts true, so the check proves that the call clears it when the key does not
  // open.
  EXPECT_EQ(WriteRegistryString("SOFTWARE\\Nope", "x", "y", &opened), kNotFound);
  EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace vor::install
