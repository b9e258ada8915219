// The registry across processes: vorreg, concurrent writers, change
// notification from another process, read-only hives, file modes.
#include "platform/settings/hive.h"
#include "platform/settings/settings.h"
#include "platform/settings/tests/test_support.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vor::settings {
namespace {

using namespace std::chrono_literals;
using testsupport::HiveTest;
using testsupport::inChild;
using testsupport::inChildAs;
using testsupport::OpenFolder;
using testsupport::vorreg;
using ::testing::HasSubstr;

// Has no root in front: the library calls pass HKLM beside it, and vorreg takes a path without a
// root as one in the machine hive.
constexpr const char* kKey = "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH";

// Binary mode keeps every byte, so two reads can be compared to show that a hive file was not
// touched. A file that cannot be opened reads as an empty string.
std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class RegistryProcesses : public HiveTest {};

TEST_F(RegistryProcesses, AValueSetByVorregIsReadHereAndTheOtherWayRound) {
  // Needed before the set below, because set writes only into a key that exists. The one call
  // makes every missing parent on the path as well.
  ASSERT_EQ(vorreg({"mkkey", kKey}).exitCode, 0);
  auto set = vorreg({"set", kKey, "PATH", "/opt/vor/"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  Value v;
  // Written as "PATH" and asked for as "path", so this lookup also depends on value names being
  // compared without regard to case.
  ASSERT_EQ(getValue(HKLM, kKey, "path", v), kSuccess);
  EXPECT_EQ(v.type, REG_SZ);
  // The text has 9 characters and the NUL makes 10. The explicit length is needed: a std::string
  // built from the literal alone would stop at the first NUL and hold only 9 bytes.
  EXPECT_EQ(v.data, std::string("/opt/vor/\0", 10));  // stored with its terminator

  ASSERT_EQ(setString(HKLM, kKey, "Other", "written here"), kSuccess);
  // The path now names its root and the value name differs in case from "Other". vorreg prints the
  // text without the stored NUL and ends it with a newline.
  auto get = vorreg({"get", "HKLM\\" + std::string(kKey), "other"});
  EXPECT_EQ(get.exitCode, 0);
  EXPECT_EQ(get.out, "written here\n");
}

TEST_F(RegistryProcesses, VorregTellsAMissingKeyFromAMissingValue) {
  // The same command runs twice, before and after the key is created. Both runs exit with 1, so
  // only the error text tells a caller which of the two was absent.
  auto noKey = vorreg({"get", kKey, "PATH"});
  EXPECT_EQ(noKey.exitCode, 1);
  EXPECT_EQ(noKey.out, "");
  EXPECT_THAT(noKey.err, HasSubstr("key HKEY_LOCAL_MACHINE\\SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH does not exist"));
  ASSERT_EQ(createKey(HKLM, kKey), kSuccess);
  auto noValue = vorreg({"get", kKey, "PATH"});
  EXPECT_EQ(noValue.exitCode, 1);
  EXPECT_THAT(noValue.err, HasSubstr("value \"PATH\" does not exist"));
  // set writes into an existing key only, as the suite's writers do.
  auto setNoKey = vorreg({"set", "SOFTWARE\\Nowhere", "PATH", "x"});
  EXPECT_EQ(setNoKey.exitCode, 1);
  EXPECT_THAT(setNoKey.err, HasSubstr("does not exist"));
  EXPECT_FALSE(keyExists(HKLM, "SOFTWARE\\Nowhere"));
}

TEST_F(RegistryProcesses, VorregRejectsBadUsageWithExit2) {
  // The cases are a missing command, too few arguments, an unknown command, an unknown option, a
  // DWORD that is no number, one that is too large, and --dword given to get. 4294967296 is 2 to
  // the power 32, one more than a 32-bit value can hold. Exit code 2 means a misused command line,
  // while 1 means the registry operation itself failed.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"get", kKey}, {"set", kKey, "V"}, {"frob", kKey}, {"--bogus", "get", kKey, "V"},
           {"set", "--dword", kKey, "V", "twelve"}, {"set", "--dword", kKey, "V", "4294967296"},
           {"get", "--dword", kKey, "V"}}) {
    auto r = vorreg(args);
    EXPECT_EQ(r.exitCode, 2) << fmt::format("{}", fmt::join(args, " "));
    EXPECT_THAT(r.err, HasSubstr("usage: vorreg"));
  }
  // Asking for help is not misuse, so it ends with 0 although no command is given.
  EXPECT_EQ(vorreg({"--help"}).exitCode, 0);
}

TEST_F(RegistryProcesses, VorregWritesDwordsListsAndDeletes) {
  ASSERT_EQ(vorreg({"mkkey", "SOFTWARE\\BRAKMOOR\\Serial\\COM1"}).exitCode, 0);
  // The number may be given in hexadecimal: 0x2580 is 2*4096 + 5*256 + 8*16 = 9600, the decimal
  // form that get and list print further down.
  ASSERT_EQ(vorreg({"set", "--dword", "SOFTWARE\\BRAKMOOR\\Serial\\COM1", "Baud", "0x2580"}).exitCode, 0);
  ASSERT_EQ(vorreg({"set", "SOFTWARE\\BRAKMOOR\\Serial\\COM1", "Device", "/dev/ttyS0"}).exitCode, 0);
  ASSERT_EQ(vorreg({"mkkey", "SOFTWARE\\BRAKMOOR\\Serial\\COM1\\State"}).exitCode, 0);
  std::uint32_t baud = 0;
  ASSERT_EQ(getDword(HKLM, "SOFTWARE\\BRAKMOOR\\Serial\\COM1", "Baud", baud), kSuccess);
  EXPECT_EQ(baud, 9600u);
  EXPECT_EQ(vorreg({"get", "SOFTWARE\\BRAKMOOR\\Serial\\COM1", "Baud"}).out, "9600\n");

  auto list = vorreg({"list", "software\\brakmoor\\serial\\com1"});
  EXPECT_EQ(list.exitCode, 0);
  // Values come first in the order written, each as name, type and data parted by tabs. Subkeys
  // follow, marked by a trailing backslash. The path was given in lower case and still finds the
  // key.
  EXPECT_EQ(list.out, "Baud\tREG_DWORD\t9600\nDevice\tREG_SZ\t/dev/ttyS0\nState\\\n");

  // Without a value name, del removes the key itself. The State subkey still exists here, so the
  // key must be refused and stay.
  auto withSubkeys = vorreg({"del", "SOFTWARE\\BRAKMOOR\\Serial\\COM1"});
  EXPECT_EQ(withSubkeys.exitCode, 1);
  EXPECT_THAT(withSubkeys.err, HasSubstr("has subkeys"));
  EXPECT_EQ(vorreg({"del", "SOFTWARE\\BRAKMOOR\\Serial\\COM1", "Baud"}).exitCode, 0);
  // Repeating the deletion fails because the value is already gone: a missing value is an error
  // here, unlike in a Batch.
  EXPECT_EQ(vorreg({"del", "SOFTWARE\\BRAKMOOR\\Serial\\COM1", "Baud"}).exitCode, 1);
  // The subkey has to go first; only then can its parent be deleted without --tree.
  EXPECT_EQ(vorreg({"del", "SOFTWARE\\BRAKMOOR\\Serial\\COM1\\State"}).exitCode, 0);
  EXPECT_EQ(vorreg({"del", "SOFTWARE\\BRAKMOOR\\Serial\\COM1"}).exitCode, 0);
  EXPECT_FALSE(keyExists(HKLM, "SOFTWARE\\BRAKMOOR\\Serial\\COM1"));
  // Serial outlived the deletion of COM1, since deleting a key leaves its parent. COM2 and State
  // give it two levels for --tree to remove in one call.
  ASSERT_EQ(vorreg({"mkkey", "SOFTWARE\\BRAKMOOR\\Serial\\COM2\\State"}).exitCode, 0);
  EXPECT_EQ(vorreg({"del", "--tree", "SOFTWARE\\BRAKMOOR\\Serial"}).exitCode, 0);
  EXPECT_FALSE(keyExists(HKLM, "SOFTWARE\\BRAKMOOR\\Serial"));
}

TEST_F(RegistryProcesses, VorregUserWorksOnTheUserHive) {
  ASSERT_EQ(vorreg({"--user", "mkkey", "Software\\Vor"}).exitCode, 0);
  ASSERT_EQ(vorreg({"--user", "set", "Software\\Vor", "Name", "mine"}).exitCode, 0);
  std::string text;
  EXPECT_EQ(getString(HKCU, "Software\\Vor", "Name", text), kSuccess);
  EXPECT_EQ(text, "mine");
  // Shows that --user did not write to the machine hive. The two hives are separate files, so the
  // same path can exist in one and not in the other.
  EXPECT_FALSE(keyExists(HKLM, "Software\\Vor"));
  // Naming the root in the path reaches the user hive without --user.
  EXPECT_EQ(vorreg({"get", "HKCU\\Software\\Vor", "Name"}).out, "mine\n");
  EXPECT_EQ(vorreg({"get", "Software\\Vor", "Name"}).exitCode, 1);  // HKLM by default
}

TEST_F(RegistryProcesses, TwoWriterProcessesLoseNoValue) {
  constexpr int kEach = 1000;
  // The key must exist before the children start, because setString without CreateKey::Yes gives 2
  // for a missing key. It also means the parent has used the hive before forking, and SQLite
  // connections must not be carried across a fork.
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Race"), kSuccess);
  std::vector<pid_t> children;
  // Each child writes names of its own, a0 to a999 and b0 to b999. No write replaces another, so
  // any name absent at the end is a lost update.
  for (const char* who : {"a", "b"}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int bad = 0;
      for (int i = 0; i < kEach; ++i) {
        // Each write is a transaction of its own, racing the other process.
        if (setString(HKLM, "SOFTWARE\\Race", fmt::format("{}{}", who, i), std::to_string(i)) != kSuccess) ++bad;
      }
      // The failure count is reduced to 0 or 1 because an exit status keeps only 8 bits: 256
      // failures would otherwise read as 0. _exit leaves without running the exit handlers and
      // buffered output inherited from the parent.
      _exit(bad ? 1 : 0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WIFEXITED comes first because the exit status has meaning only for a child that ended by
    // itself, not for one killed by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer saw a failure";
  }
  Key k;
  std::vector<Value> values;
  ASSERT_EQ(Key::open(HKLM, "SOFTWARE\\Race", KEY_READ, k), kSuccess);
  ASSERT_EQ(k.values(values), kSuccess);
  // 2 * 1000 = 2000 values must be there, no more and no fewer. The loops below then check that
  // each name holds its own number.
  EXPECT_EQ(values.size(), 2u * kEach);
  for (const char* who : {"a", "b"}) {
    for (int i = 0; i < kEach; ++i) {
      std::string text;
      ASSERT_EQ(getString(HKLM, "SOFTWARE\\Race", fmt::format("{}{}", who, i), text), kSuccess) << who << i;
      ASSERT_EQ(text, std::to_string(i));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(hivePath(HKLM) + "-journal"));
}

TEST_F(RegistryProcesses, AChangeWatchSeesAWriteOfAnotherProcess) {
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Watched\\Deep"), kSuccess);
  ChangeWatch w;
  // Armed before the writer starts: a write made before arming would not count as a change, and
  // the wait would run to its limit.
  ASSERT_EQ(w.arm(HKLM, "SOFTWARE\\Watched", true), kSuccess);
  std::string problems;
  // The writer needs a thread because wait blocks this one. The short sleep gives the wait time to
  // begin, but the result does not depend on it, since the watch is already armed.
  std::thread writer([&] {
    std::this_thread::sleep_for(100ms);
    problems = inChild([](std::vector<std::string>& fail) {
      if (setString(HKLM, "SOFTWARE\\Watched\\Deep", "v", "1") != kSuccess) fail.push_back("write failed");
    });
  });
  // Bounds far beyond a busy machine's start of the writing process: only a
  // write the watch never sees runs them out.
  EXPECT_TRUE(w.wait(60s));
  // Joining must come before problems is read, as the writer thread assigns it. It also ensures
  // that the first write is finished before the watch is armed again.
  writer.join();
  EXPECT_EQ(problems, "");
  // The watch has fired and would stay so; rearm starts again from the present state, which is why
  // changed is false right after it.
  ASSERT_EQ(w.rearm(), kSuccess);
  EXPECT_FALSE(w.changed());
  // vorreg has already ended when wait is called, so the change must be found by comparison with
  // the state at arming and not only by an event during the wait.
  ASSERT_EQ(vorreg({"set", "SOFTWARE\\Watched\\Deep", "v", "2"}).exitCode, 0);
  EXPECT_TRUE(w.wait(60s));
}

// A hive that this process may not write: a read-only file, or a file in a
// read-only folder (where no journal can be made). Run in a child without
// root rights when the tests run as root, since root writes anything.
void expectReadOnly(const std::string& hive) {
  // The findings travel back as text, empty when there are none. A gtest expectation failing
  // inside the child would be recorded only in the child's copy of the test state and be lost to
  // the parent.
  const std::string problems = inChild(
      [&](std::vector<std::string>& fail) {
        ::setenv("VOR_REGISTRY", hive.c_str(), 1);
        auto check = [&](bool ok, const std::string& what) {
          if (!ok) fail.push_back(what);
        };
        Key k;
        // The refusal comes at open, before any write is tried. Access 6 is refused as well, while
        // the read-only open that follows must still succeed.
        check(Key::open(HKLM, kKey, KEY_ALL_ACCESS, k) == kAccessDenied, "open for all access is not 5");
        check(Key::open(HKLM, kKey, KEY_SET_AND_CREATE, k) == kAccessDenied, "open with access 6 is not 5");
        check(Key::open(HKLM, kKey, KEY_READ, k) == kSuccess, "open for reading failed");
        std::string text;
        check(getString(HKLM, kKey, "PATH", text) == kSuccess && text == "/old/", "reading failed");
        Result r = setString(HKLM, kKey, "PATH", "/new/");
        check(r == kAccessDenied, fmt::format("setString gave {}, not 5", r));
        r = createKey(HKLM, "SOFTWARE\\New");
        check(r == kAccessDenied, fmt::format("createKey gave {}, not 5", r));
        check(deleteKey(HKLM, kKey) == kAccessDenied, "deleteKey is not 5");
        check(Batch(HKLM).setString(kKey, "PATH", "/new/").commit() == kAccessDenied, "batch is not 5");
        Key open;
        // Creating a key that already exists changes nothing in the hive, so with read access it
        // has to work even where writing is impossible.
        check(Key::create(HKLM, kKey, KEY_READ, open) == kSuccess, "create of an existing key for reading failed");
        // MAXIMUM_ALLOWED asks for whatever can be granted. On this hive the open succeeds with
        // reading alone, and access() must report that reduced mask.
        check(Key::open(HKLM, kKey, MAXIMUM_ALLOWED, open) == kSuccess && !(open.access() & KEY_SET_VALUE),
              "MAXIMUM_ALLOWED granted writing");
        // Read again after all the refused writes, to show that they failed without leaving a
        // partial change.
        check(getString(HKLM, kKey, "PATH", text) == kSuccess && text == "/old/", "the value changed");
      },
      /*dropRoot=*/true);
  EXPECT_EQ(problems, "");
}

void makeHive(const std::string& hive) {
  ::setenv("VOR_REGISTRY", hive.c_str(), 1);
  // Creates key and value in one call and leaves VOR_REGISTRY pointing at the new hive; each
  // caller keeps the former path and sets it back. A failing ASSERT here ends only this helper,
  // not the test that called it.
  ASSERT_EQ(setString(HKLM, kKey, "PATH", "/old/", CreateKey::Yes), kSuccess);
}

TEST_F(RegistryProcesses, AReadOnlyHiveFileGives5) {
  const std::string saved = hivePath(HKLM);
  OpenFolder dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string hive = dir.path() + "/registry";
  makeHive(hive);
  // The folder stays open to everyone, so the file's own mode is the only reason for the refusal.
  // It is set after makeHive, which has to write.
  ASSERT_EQ(::chmod(hive.c_str(), 0444), 0);
  expectReadOnly(hive);
  ::setenv("VOR_REGISTRY", saved.c_str(), 1);
}

TEST_F(RegistryProcesses, AHiveInAReadOnlyFolderGives5) {
  const std::string saved = hivePath(HKLM);
  OpenFolder dir;
  const std::string hive = dir.path() + "/registry";
  makeHive(hive);
  // The reverse of the previous test: anyone may write the file, but the folder takes no new
  // entries. SQLite has to create its rollback journal beside the database, so a write must still
  // give 5.
  ASSERT_EQ(::chmod(hive.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  expectReadOnly(hive);
  ::setenv("VOR_REGISTRY", saved.c_str(), 1);
}

TEST_F(RegistryProcesses, ANewHiveIsNotCreatedInAFolderThatCannotBeWritten) {
  const std::string saved = hivePath(HKLM);
  OpenFolder dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  // The folder "sub" does not exist and cannot be made either. The result must be 5 for lack of
  // permission, not 3 for an unusable path.
  const std::string hive = dir.path() + "/sub/registry";
  const std::string problems = inChild(
      [&](std::vector<std::string>& fail) {
        ::setenv("VOR_REGISTRY", hive.c_str(), 1);
        const Result r = createKey(HKLM, "SOFTWARE");
        if (r != kAccessDenied) fail.push_back(fmt::format("createKey gave {}", r));
        if (::access(hive.c_str(), F_OK) == 0) fail.push_back("a hive file was made");
      },
      true);
  EXPECT_EQ(problems, "");
  ::setenv("VOR_REGISTRY", saved.c_str(), 1);
}

TEST_F(RegistryProcesses, ANewHiveGetsMode0664LessTheUmask) {
  const std::string hive = hivePath(HKLM);
  // The umask takes bits away from 0664: 002 removes none of them and leaves 0664, while 022
  // removes the group's write and gives 0644. The file is unlinked in between because a mode is
  // chosen only when a file is created.
  const mode_t old = ::umask(002);
  ASSERT_EQ(createKey(HKLM, "SOFTWARE"), kSuccess);
  struct stat st {};
  ASSERT_EQ(::stat(hive.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  ::unlink(hive.c_str());
  ::umask(022);
  ASSERT_EQ(createKey(HKLM, "SOFTWARE"), kSuccess);
  ASSERT_EQ(::stat(hive.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ::umask(old);

  // The user hive's folder is made as needed.
  ASSERT_EQ(createKey(HKCU, "Software"), kSuccess);
  EXPECT_TRUE(std::filesystem::is_regular_file(hivePath(HKCU)));
}

// The user's settings are the user's alone whatever the umask: the folders
// made for the user hive are 0700 and the hive 0600. The machine hive keeps
// its group's write (0664 less the umask).
TEST_F(RegistryProcesses, TheUsersHiveAndItsFoldersArePrivateWhateverTheUmask) {
  const std::string savedXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string config = HiveTest::scratch() + "/fresh/config";
  // Removes what an earlier run may have left, so that createKey has to make these folders itself;
  // existing ones would keep the modes they had.
  std::filesystem::remove_all(HiveTest::scratch() + "/fresh");
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // With an umask of 0 nothing is masked out, so the modes seen below are exactly those the
  // library asked for. The results are kept and asserted only after the umask is set back, so a
  // failure cannot leave it at 0 for later tests.
  const mode_t old = ::umask(0);
  const Result user = createKey(HKCU, "Software\\Vor");
  const Result machine = createKey(HKLM, "SOFTWARE");
  ::umask(old);
  ASSERT_EQ(user, kSuccess);
  ASSERT_EQ(machine, kSuccess);
  auto modeOf = [](const std::string& p) {
    struct stat st {};
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda must return
    // one. The mask 07777 below also covers the setuid, setgid and sticky bits.
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(modeOf(config), 0700u);
  EXPECT_EQ(modeOf(config + "/vor"), 0700u);
  EXPECT_EQ(modeOf(hivePath(HKCU)), 0600u);
  // Even with no umask to help, others get no write access to the machine hive.
  EXPECT_EQ(modeOf(hivePath(HKLM)), 0664u);
  // Writing keeps the modes.
  ASSERT_EQ(setString(HKCU, "Software\\Vor", "x", "1"), kSuccess);
  EXPECT_EQ(modeOf(hivePath(HKCU)), 0600u);
  ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
}

// Only an empty (or missing) file becomes a hive, and only a hive of ours
// in a known format is read or written. Anything else, a suite database
// among them, gives 1009 to every caller and stays byte for byte as it was.
TEST_F(RegistryProcesses, AFileThatIsNotOurHiveGives1009AndIsLeftAlone) {
  const std::string hive = hivePath(HKLM);
  // Builds the file with plain sqlite3 calls, past the library, so that it can hold content the
  // library would not write. The old file is removed first, as every case uses the same path.
  auto sql = [&](const char* script) {
    std::filesystem::remove(hive);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(hive.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, script, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  // The hive's tables as every hive written so far holds them.
  const char* ourTables =
      "CREATE TABLE hive(one INTEGER PRIMARY KEY CHECK (one = 1), uuid INTEGER NOT NULL,"
      " generation INTEGER NOT NULL);"
      "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
      " name TEXT NOT NULL, fold TEXT NOT NULL, stamp INTEGER NOT NULL, UNIQUE (parent, fold));"
      "CREATE TABLE vals(seq INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
      " name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
      " UNIQUE (key, fold));"
      "CREATE INDEX vals_in_order ON vals(key, seq);"
      "INSERT INTO hive VALUES (1, 7, 1);";
  // Each case holds a function and not a ready file, since they all share one path and each file
  // must be made just before it is checked. The cases built on our tables differ from a valid hive
  // by one thing: an extra table, a foreign application_id, or a higher user_version.
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a suite database",
       [&] {
         sql("CREATE TABLE _vor_meta(key TEXT PRIMARY KEY, value); INSERT INTO _vor_meta VALUES ('format', 1);"
             "CREATE TABLE ConfigurationData(EmulatorID INTEGER PRIMARY KEY, Device_Type TEXT);");
       }},
      {"another program's database", [&] { sql("CREATE TABLE t(x); INSERT INTO t VALUES (1);"); }},
      {"a database whose only mark is its version", [&] { sql("PRAGMA user_version = 1;"); }},
      {"our tables beside another's",
       [&] { sql((std::string(ourTables) + "CREATE TABLE extra(x); PRAGMA user_version = 1;").c_str()); }},
      {"our tables under another mark",
       [&] { sql((std::string(ourTables) + "PRAGMA user_version = 1; PRAGMA application_id = 42;").c_str()); }},
      {"a hive of a newer format",
       [&] { sql((std::string(ourTables) + "PRAGMA user_version = 2; PRAGMA application_id = 1450144328;").c_str()); }},
      {"a text file", [&] { std::ofstream(hive) << "[HKEY_LOCAL_MACHINE\\SOFTWARE]\nnot a database at all, no\n"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    // Taken before the first call, so that the readers, the writers and vorreg are all covered by
    // the one comparison at the end.
    const std::string before = readAll(hive);
    std::string text;
    EXPECT_EQ(getString(HKLM, "SOFTWARE", "x", text), kBadDb);
    EXPECT_EQ(createKey(HKLM, "SOFTWARE\\Vor"), kBadDb);
    EXPECT_EQ(setString(HKLM, "SOFTWARE", "x", "1", CreateKey::Yes), kBadDb);
    const auto set = vorreg({"set", "SOFTWARE\\Vor", "x", "1"});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_THAT(set.err, HasSubstr("(1009)"));
    // Compared inside EXPECT_TRUE so that a failure prints the short message instead of two binary
    // files.
    EXPECT_TRUE(readAll(hive) == before) << "the file changed";
  }

  // An empty file and a hive written before hives were marked both serve;
  // the older hive carries the mark from its next write on.
  std::filesystem::remove(hive);
  { std::ofstream(hive).flush(); }
  EXPECT_EQ(setString(HKLM, "SOFTWARE", "x", "1", CreateKey::Yes), kSuccess);
  // Version 1 and our tables, but no application_id, which SQLite then reports as 0. This is
  // accepted, unlike the case above that has the version and no tables.
  sql((std::string(ourTables) + "PRAGMA user_version = 1;").c_str());
  std::string text;
  // 2 and not 1009: the hive is recognised, and merely has no such key yet. The write that follows
  // is the one that adds the mark.
  EXPECT_EQ(getString(HKLM, "SOFTWARE", "x", text), kNotFound);
  EXPECT_EQ(setString(HKLM, "SOFTWARE", "x", "2", CreateKey::Yes), kSuccess);
  EXPECT_EQ(getString(HKLM, "SOFTWARE", "x", text), kSuccess);
  EXPECT_EQ(text, "2");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(hive.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // The same number as 1450144328 in the newer-format case, here in hexadecimal. It is read
  // straight through SQLite, since the library does not expose it.
  EXPECT_EQ(sqlite3_column_int64(st, 0), 0x566F7248);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST_F(RegistryProcesses, WritesKeepTheHiveFilesGroupAndMode) {
  const std::string hive = hivePath(HKLM);
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Kept"), kSuccess);
  // 0660 is not a mode that the library gives a new machine hive, so a file replaced during a
  // write would show by its mode.
  ASSERT_EQ(::chmod(hive.c_str(), 0660), 0);
  gid_t group = ::getegid();
  // Only root can give the file to a group the process may not belong to; otherwise its own group
  // has to serve. The -1 in chown leaves the owner as it is.
  if (::geteuid() == 0) {
    group = testsupport::kNobody;
    ASSERT_EQ(::chown(hive.c_str(), static_cast<uid_t>(-1), group), 0);
  }
  // Twenty separate transactions, each with a journal made and removed. The key is then deleted
  // together with its values, which do not block the deletion as subkeys would.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(setString(HKLM, "SOFTWARE\\Kept", fmt::format("v{}", i), "x"), kSuccess);
  ASSERT_EQ(deleteKey(HKLM, "SOFTWARE\\Kept") == kSuccess, true);
  struct stat st {};
  ASSERT_EQ(::stat(hive.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_gid, group);
  // No journal is left beside the hive.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(hive).parent_path()))
    EXPECT_THAT(e.path().filename().string(), ::testing::Not(HasSubstr("journal")));
}

TEST_F(RegistryProcesses, AForkedChildOpensItsOwnConnection) {
  // The parent uses the hive before the child starts, so a connection inherited through the fork
  // would be put to use by the child's calls.
  ASSERT_EQ(setString(HKLM, "SOFTWARE\\Fork", "parent", "1", CreateKey::Yes), kSuccess);
  const std::string problems = inChild([](std::vector<std::string>& fail) {
    std::string text;
    if (getString(HKLM, "SOFTWARE\\Fork", "parent", text) != kSuccess || text != "1") fail.push_back("read");
    if (setString(HKLM, "SOFTWARE\\Fork", "child", "2") != kSuccess) fail.push_back("write");
  });
  EXPECT_EQ(problems, "");
  std::string text;
  EXPECT_EQ(getString(HKLM, "SOFTWARE\\Fork", "child", text), kSuccess);
  EXPECT_EQ(text, "2");
  // The parent must still be able to write after the child has used the hive and ended.
  EXPECT_EQ(setString(HKLM, "SOFTWARE\\Fork", "parent", "3"), kSuccess);
}

// A writer that dies inside a transaction leaves a hot journal, which SQLite
// opens only when it can write it. The journal gets the hive's group, so that
// another member of that group (not the dead writer) recovers the hive.
TEST_F(RegistryProcesses, AJournalLeftByADeadWriterCanBeRecoveredByTheHivesGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make two users of one group";
  // The two users have different primary groups and share only kGroup, so whatever one can do with
  // the other's files comes through that group.
  constexpr unsigned kGroup = 4242, kWriter = 4243, kOther = 4244;
  const std::string saved = hivePath(HKLM);
  OpenFolder dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string hive = dir.path() + "/registry";
  makeHive(hive);
  ASSERT_EQ(::chown(hive.c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(hive.c_str(), 0660), 0);

  // The writer: its own primary group, a member of the hive's group. It
  // starts a write through the hive's VFS, checks the journal and dies.
  std::string problems = inChildAs(kWriter, kWriter, {kGroup}, [&](std::vector<std::string>& fail) {
    sqlite3* db = nullptr;
    // Opened through SQLite directly because the library's own calls finish their transactions,
    // and this one must stay open. Naming the hive's VFS matters: it is what gives the journal its
    // group.
    if (sqlite3_open_v2(hive.c_str(), &db, SQLITE_OPEN_READWRITE, detail::hiveVfs()) != SQLITE_OK) {
      fail.push_back("open failed");
      return;
    }
    // BEGIN IMMEDIATE takes the write lock at once and the UPDATE makes SQLite start the journal.
    // No COMMIT follows.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE vals SET data = x'2f6e65772f00'", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
      fail.push_back("write failed");
    struct stat st {};
    if (::stat((hive + "-journal").c_str(), &st) != 0) {
      fail.push_back("no journal during the write");
    } else {
      // A new file normally takes its creator's primary group, here 4243. The other user is not in
      // that group and could not write such a journal.
      if (st.st_gid != kGroup) fail.push_back(fmt::format("journal group {}", st.st_gid));
      if ((st.st_mode & 0777) != 0660) fail.push_back(fmt::format("journal mode {:o}", st.st_mode & 0777));
    }
    // The child ends here with _exit, its transaction still open: a crash.
  });
  ASSERT_EQ(problems, "");
  // Without a journal left behind there would be nothing to recover, and the second half would
  // prove nothing.
  ASSERT_TRUE(std::filesystem::exists(hive + "-journal"));

  problems = inChildAs(kOther, kOther, {kGroup}, [&](std::vector<std::string>& fail) {
    ::setenv("VOR_REGISTRY", hive.c_str(), 1);
    std::string text;
    // Even this read has to write: SQLite rolls the hive back from the hot journal before it
    // returns any data. Getting "/old/" shows that the rollback took place.
    const Result r = getString(HKLM, kKey, "PATH", text);
    if (r != kSuccess) fail.push_back(fmt::format("reading gave {}", r));
    if (text != "/old/") fail.push_back("the dead writer's change is visible: " + text);
    if (setString(HKLM, kKey, "PATH", "/next/") != kSuccess) fail.push_back("writing failed");
  });
  EXPECT_EQ(problems, "");
  // Recovery removes the dead writer's journal, and the write after it removes its own at commit.
  EXPECT_FALSE(std::filesystem::exists(hive + "-journal"));
  ::setenv("VOR_REGISTRY", hive.c_str(), 1);
  std::string text;
  EXPECT_EQ(getString(HKLM, kKey, "PATH", text), kSuccess);
  EXPECT_EQ(text, "/next/");
  ::setenv("VOR_REGISTRY", saved.c_str(), 1);
}

}  // namespace
}  // namespace vor::settings
