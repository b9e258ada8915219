// The registry semantics within one process: types, names, missing keys and
// values, order, deletion, result numbers, handles, batches, change watches
// and the per-user settings store.
#include "platform/settings/settings.h"
#include "platform/settings/tests/test_support.h"
#include "platform/settings/user_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vor::settings {
namespace {

using namespace std::chrono_literals;
using testsupport::HiveTest;
using ::testing::ElementsAre;

// F_OK asks whether the path exists, not whether it may be read, and a folder counts too. The
// tests use it to show that a call made no hive file.
bool fileExists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

// EXPECT is used because gtest's ASSERT macros need a void function. A failed open is therefore
// recorded and the function runs on, so a caller that expects an empty list still fails when the
// key is missing.
std::vector<std::string> valueNames(Root root, std::string_view path) {
  Key k;
  std::vector<Value> values;
  EXPECT_EQ(Key::open(root, path, KEY_READ, k), kSuccess);
  EXPECT_EQ(k.values(values), kSuccess);
  std::vector<std::string> names;
  for (const auto& v : values) names.push_back(v.name);
  return names;
}

// Same pattern as valueNames, for the direct children of a key. An empty path lists the keys at
// the root itself.
std::vector<std::string> subKeyNames(Root root, std::string_view path) {
  Key k;
  std::vector<std::string> names;
  EXPECT_EQ(Key::open(root, path, KEY_READ, k), kSuccess);
  EXPECT_EQ(k.subKeys(names), kSuccess);
  return names;
}

// Adds nothing to HiveTest but a suite name of its own. The tests count on starting without hive
// files and with VOR_REGISTRY, XDG_CONFIG_HOME and HOME set.
class RegistryHive : public HiveTest {};

// Writes through one handle, closes it and reads through a second one, so the bytes compared come
// from the store and not from state kept in the writer.
TEST_F(RegistryHive, EachTypeRoundTripsAsTheRawBytesWritten) {
  Key k;
  ASSERT_EQ(Key::create(HKLM, "SOFTWARE\\BRAKMOOR\\Types", KEY_ALL_ACCESS, k), kSuccess);
  // Data is a std::string so that it can carry NUL bytes and its own length. The Binary case
  // passes the count 5, since a plain literal starting with \x00 would give an empty string. The
  // last three cases cover text without a terminator, a value of no bytes, and UTF-8.
  const struct {
    const char* name;
    ValueType type;
    std::string data;
  } cases[] = {
      {"Sz", REG_SZ, stringData("hello")},
      {"Expand", REG_EXPAND_SZ, stringData("%HOME%\\Bin")},
      {"Binary", REG_BINARY, std::string("\x00\x01\xff\x00\x7f", 5)},
      {"Dword", REG_DWORD, dwordData(0xDEADBEEF)},
      {"NoTerminator", REG_SZ, "abc"},
      {"ZeroBytes", REG_SZ, ""},
      {"Utf8", REG_SZ, stringData("Z\xc3\xbcrich")},
  };
  for (const auto& c : cases) ASSERT_EQ(k.setValue(c.name, c.type, c.data), kSuccess) << c.name;
  k.close();

  Key r;
  ASSERT_EQ(Key::open(HKLM, "SOFTWARE\\BRAKMOOR\\Types", KEY_READ, r), kSuccess);
  for (const auto& c : cases) {
    // The type 99 and size 12345 match none of the cases, so a query that returns success without
    // filling them in is caught below.
    ValueType type = 99;
    std::uint32_t size = 12345;
    // A null buffer with a size pointer asks for type and size without copying data.
    ASSERT_EQ(r.queryValue(c.name, &type, nullptr, &size), kSuccess) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(size, c.data.size()) << c.name;
    Value v;
    ASSERT_EQ(r.getValue(c.name, v), kSuccess);
    EXPECT_EQ(v.data, c.data) << c.name;
    EXPECT_EQ(v.name, c.name);
  }
  EXPECT_EQ(dwordData(0xDEADBEEF), std::string("\xef\xbe\xad\xde", 4));  // little-endian, as Windows
  std::uint32_t dw = 0;
  EXPECT_EQ(getDword(HKLM, "SOFTWARE\\BRAKMOOR\\Types", "Dword", dw), kSuccess);
  EXPECT_EQ(dw, 0xDEADBEEFu);
  std::string text;
  // getString drops the stored terminator: "hello" is held as 6 bytes and comes back as 5
  // characters. "NoTerminator" is held as 3 bytes and comes back whole, so nothing is cut when the
  // terminator is absent.
  EXPECT_EQ(getString(HKLM, "SOFTWARE\\BRAKMOOR\\Types", "Sz", text), kSuccess);
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(getString(HKLM, "SOFTWARE\\BRAKMOOR\\Types", "NoTerminator", text), kSuccess);
  EXPECT_EQ(text, "abc");
  // The typed readers refuse a value of another type instead of converting it, in both directions.
  EXPECT_EQ(getString(HKLM, "SOFTWARE\\BRAKMOOR\\Types", "Dword", text), kUnsupportedType);
  EXPECT_EQ(getDword(HKLM, "SOFTWARE\\BRAKMOOR\\Types", "Sz", dw), kUnsupportedType);
}

TEST_F(RegistryHive, SizeQueryCountsTheTerminatorAndASmallBufferGives234) {
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH"), kSuccess);
  ASSERT_EQ(setString(HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH", "PATH", "/x/"), kSuccess);
  Key k;
  ASSERT_EQ(Key::open(HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH", KEY_READ, k), kSuccess);
  std::uint32_t size = 0;
  ASSERT_EQ(k.queryValue("PATH", nullptr, nullptr, &size), kSuccess);
  // "/x/" is 3 characters, and the stored terminator makes 4 bytes.
  EXPECT_EQ(size, 4u);

  char buf[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
  // The size goes in as the room in the buffer and comes out as the bytes needed. With 3 the text
  // alone would fit but not its terminator, so the call fails and size is raised to 4.
  size = 3;
  EXPECT_EQ(k.queryValue("PATH", nullptr, buf, &size), kMoreData);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(buf[0], '#');  // nothing copied
  // Room for exactly the stored size is enough; no spare byte is asked for.
  size = 4;
  ValueType type = 0;
  ASSERT_EQ(k.queryValue("PATH", &type, buf, &size), kSuccess);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::string(buf, 4), std::string("/x/\0", 4));
  // A buffer without a size is refused because its room is unknown. With both null the call is a
  // plain test for existence.
  EXPECT_EQ(k.queryValue("PATH", nullptr, buf, nullptr), kInvalidParameter);
  EXPECT_EQ(k.queryValue("PATH", nullptr, nullptr, nullptr), kSuccess);  // exists
}

// Lookup ignores case, while listings show the spelling used when the key or value was first made.
TEST_F(RegistryHive, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  Disposition d{};
  Key k;
  ASSERT_EQ(Key::create(HKLM, "Software\\Brakmoor\\Vor", KEY_ALL_ACCESS, k, &d), kSuccess);
  EXPECT_EQ(d, Disposition::CreatedNewKey);
  Key again;
  // Differs from the first path in case alone, so it opens the same key and the disposition says
  // so. From here k and again are two handles to one key.
  ASSERT_EQ(Key::create(HKLM, "SOFTWARE\\BRAKMOOR\\VOR", KEY_ALL_ACCESS, again, &d), kSuccess);
  EXPECT_EQ(d, Disposition::OpenedExistingKey);
  ASSERT_EQ(createKey(HKLM, "software\\BRAKMOOR\\vor\\Sub"), kSuccess);
  // The key was named again as SOFTWARE and software above, but the listing keeps the spelling of
  // the first create.
  EXPECT_THAT(subKeyNames(HKLM, ""), ElementsAre("Software"));
  EXPECT_THAT(subKeyNames(HKLM, "SOFTWARE"), ElementsAre("Brakmoor"));
  EXPECT_THAT(subKeyNames(HKLM, "software\\brakmoor\\VOR"), ElementsAre("Sub"));

  ASSERT_EQ(k.setString("Path", "first"), kSuccess);
  // Replaces the data of the value written through k. The name stays "Path", and there is still
  // one value.
  ASSERT_EQ(again.setString("PATH", "second"), kSuccess);
  EXPECT_THAT(valueNames(HKLM, "SOFTWARE\\BRAKMOOR\\VOR"), ElementsAre("Path"));
  std::string text;
  EXPECT_EQ(getString(HKLM, "software\\brakmoor\\vor", "pAtH", text), kSuccess);
  EXPECT_EQ(text, "second");

  // Letters beyond ASCII (the Windows-1252 repertoire), written as UTF-8.
  ASSERT_EQ(createKey(HKLM, "Software\\\xc3\x84rger"), kSuccess);  // Ärger
  // The two letters are the bytes C3 84 and C3 A4 in UTF-8, so folding just A to Z would not make
  // these names equal.
  EXPECT_TRUE(keyExists(HKLM, "SOFTWARE\\\xc3\xa4RGER"));             // äRGER
  ASSERT_EQ(setString(HKLM, "Software\\\xc3\x84rger", "\xc3\xa9t\xc3\xa9", "x"), kSuccess);  // été
  EXPECT_EQ(getString(HKLM, "Software\\\xc3\x84rger", "\xc3\x89T\xc3\x89", text), kSuccess);  // ÉTÉ
  EXPECT_THAT(valueNames(HKLM, "Software\\\xc3\x84rger"), ElementsAre("\xc3\xa9t\xc3\xa9"));
}

// Both cases return kNotFound; the optional Missing argument tells which of the two was absent.
TEST_F(RegistryHive, AMissingKeyIsToldApartFromAMissingValue) {
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\BRAKMOOR\\Kestra\\WorkStationID"), kSuccess);
  Key k;
  EXPECT_EQ(Key::open(HKLM, "SOFTWARE\\BRAKMOOR\\Kestra\\Nothing", KEY_READ, k), kNotFound);
  // A failed open leaves the handle closed, and the same object can be used for the next open.
  EXPECT_FALSE(k.isOpen());
  ASSERT_EQ(Key::open(HKLM, "SOFTWARE\\BRAKMOOR\\Kestra\\WorkStationID", KEY_READ, k), kSuccess);
  std::uint32_t size = 0;
  EXPECT_EQ(k.queryValue("ID", nullptr, nullptr, &size), kNotFound);

  Value v;
  Missing missing = Missing::Nothing;
  EXPECT_EQ(getValue(HKLM, "SOFTWARE\\BRAKMOOR\\Kestra\\WorkStationID", "ID", v, &missing), kNotFound);
  EXPECT_EQ(missing, Missing::Value);
  EXPECT_EQ(getValue(HKLM, "SOFTWARE\\BRAKMOOR\\Kestra\\Nothing", "ID", v, &missing), kNotFound);
  EXPECT_EQ(missing, Missing::Key);
  ASSERT_EQ(setString(HKLM, "SOFTWARE\\BRAKMOOR\\Kestra\\WorkStationID", "ID", "WS1"), kSuccess);
  EXPECT_EQ(getValue(HKLM, "SOFTWARE\\BRAKMOOR\\Kestra\\WorkStationID", "ID", v, &missing), kSuccess);
  // Missing still held Key from the earlier call, so this shows that success resets it.
  EXPECT_EQ(missing, Missing::Nothing);
}

// Reads, writes, deletes and a watch all meet an absent hive here. The file checks come last, so
// they cover each of those calls.
TEST_F(RegistryHive, ReadingAMissingHiveFindsNothingAndCreatesNoFile) {
  const std::string machine = hivePath(HKLM), user = hivePath(HKCU);
  Key k;
  EXPECT_EQ(Key::open(HKLM, "SOFTWARE", KEY_READ, k), kNotFound);
  // Without a hive file even the root cannot be opened, though an empty path is valid once the
  // file exists.
  EXPECT_EQ(Key::open(HKLM, "", KEY_READ, k), kNotFound);
  std::string text;
  Missing missing = Missing::Nothing;
  EXPECT_EQ(getString(HKCU, "Software", "x", text, &missing), kNotFound);
  EXPECT_EQ(missing, Missing::Key);
  EXPECT_FALSE(keyExists(HKCR, "CLSID"));
  // The suite's writers open the key and write; with nothing there, nothing is made.
  EXPECT_EQ(setString(HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\DEFAULTDB", "DEFAULT", "TRUE"), kNotFound);
  EXPECT_EQ(deleteValue(HKLM, "SOFTWARE", "x"), kNotFound);
  EXPECT_EQ(deleteKey(HKLM, "SOFTWARE"), kNotFound);
  ChangeWatch w;
  EXPECT_EQ(w.arm(HKLM, "SOFTWARE", true), kNotFound);
  // The settings reader hides the missing hive from its caller and hands back the default.
  EXPECT_EQ(readUserSetting("Malvor", "Main", "Top", "7"), "7");
  EXPECT_FALSE(fileExists(machine));
  EXPECT_FALSE(fileExists(user));
}

// Listing follows first-write order, not the alphabet. A value keeps its place until it is
// deleted.
TEST_F(RegistryHive, ValuesAreListedInTheOrderFirstWritten) {
  Key k;
  ASSERT_EQ(Key::create(HKLM, "SOFTWARE\\Order", KEY_ALL_ACCESS, k), kSuccess);
  for (const char* n : {"c", "a", "b"}) ASSERT_EQ(k.setString(n, n), kSuccess);
  ASSERT_EQ(k.setString("A", "again"), kSuccess);  // rewriting keeps the place and the spelling
  EXPECT_THAT(valueNames(HKLM, "SOFTWARE\\Order"), ElementsAre("c", "a", "b"));
  Value v;
  // Indexes start at 0, so c is 0, a is 1 and b is 2. Index 3 is one past the end and gives
  // kNoMoreItems.
  ASSERT_EQ(k.enumValue(1, v), kSuccess);
  EXPECT_EQ(v.name, "a");
  EXPECT_EQ(textOf(v.data), "again");
  EXPECT_EQ(k.enumValue(3, v), kNoMoreItems);

  ASSERT_EQ(k.deleteValue("a"), kSuccess);
  ASSERT_EQ(k.setString("A", "new"), kSuccess);  // deleted and written anew: at the end
  EXPECT_THAT(valueNames(HKLM, "SOFTWARE\\Order"), ElementsAre("c", "b", "A"));

  // New names in one setValues call are appended in array order, after the three values already
  // there.
  const ValueWrite many[] = {{"z", REG_SZ, "1"}, {"y", REG_DWORD, dwordData(2)}, {"x", REG_BINARY, "3"}};
  ASSERT_EQ(k.setValues(many), kSuccess);
  EXPECT_THAT(valueNames(HKLM, "SOFTWARE\\Order"), ElementsAre("c", "b", "A", "z", "y", "x"));
}

// Unlike values, subkeys do not keep creation order: b, A, c comes back as A, b, c.
TEST_F(RegistryHive, SubkeysAreListedSortedWithoutRegardToCase) {
  for (const char* n : {"b", "A", "c"}) ASSERT_EQ(createKey(HKLM, std::string("SOFTWARE\\Keys\\") + n), kSuccess);
  Key k;
  ASSERT_EQ(Key::open(HKLM, "SOFTWARE\\Keys", KEY_READ, k), kSuccess);
  std::string name;
  std::vector<std::string> seen;
  std::uint32_t i = 0;
  Result r;
  while ((r = k.enumKey(i++, name)) == kSuccess) seen.push_back(name);
  // The loop stops at the first result that is not success, so this check separates a normal end
  // of the list from an error partway.
  EXPECT_EQ(r, kNoMoreItems);
  EXPECT_THAT(seen, ElementsAre("A", "b", "c"));
}

// deleteKey takes childless keys, so a branch has to be removed from the bottom up. deleteTree
// removes a whole branch in one call.
TEST_F(RegistryHive, AKeyWithSubkeysIsNotDeleted) {
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\K\\Child\\Grand"), kSuccess);
  ASSERT_EQ(setString(HKLM, "SOFTWARE\\K\\Child", "v", "1"), kSuccess);
  // Grand is still below Child, so the delete is refused and both keys stay.
  EXPECT_EQ(deleteKey(HKLM, "SOFTWARE\\K\\Child"), kAccessDenied);
  EXPECT_TRUE(keyExists(HKLM, "SOFTWARE\\K\\Child\\Grand"));
  EXPECT_EQ(deleteKey(HKLM, "SOFTWARE\\K\\Child\\Grand"), kSuccess);
  EXPECT_EQ(deleteKey(HKLM, "software\\k\\child"), kSuccess);  // its values go with it
  EXPECT_FALSE(keyExists(HKLM, "SOFTWARE\\K\\Child"));
  EXPECT_EQ(deleteKey(HKLM, "SOFTWARE\\K\\Child"), kNotFound);
  EXPECT_TRUE(keyExists(HKLM, "SOFTWARE\\K"));
  EXPECT_EQ(deleteValue(HKLM, "SOFTWARE\\K", "nothing"), kNotFound);

  // A new key of the same name starts empty.
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\K\\Child"), kSuccess);
  // ElementsAre with no arguments matches an empty list: the value v of the deleted key has not
  // come back.
  EXPECT_THAT(valueNames(HKLM, "SOFTWARE\\K\\Child"), ElementsAre());

  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\K\\Child\\A\\B"), kSuccess);
  // Takes K with Child, A and B below it, and leaves the parent SOFTWARE in place.
  EXPECT_EQ(deleteTree(HKLM, "SOFTWARE\\K"), kSuccess);
  EXPECT_FALSE(keyExists(HKLM, "SOFTWARE\\K"));
  EXPECT_TRUE(keyExists(HKLM, "SOFTWARE"));

  Key root;
  // The hive file exists by now, so the empty path opens the root. deleteSubKey takes its path
  // relative to this handle.
  ASSERT_EQ(Key::open(HKLM, "", KEY_ALL_ACCESS, root), kSuccess);
  ASSERT_EQ(createKey(HKLM, "Lone"), kSuccess);
  EXPECT_EQ(root.deleteSubKey("Lone"), kSuccess);
  EXPECT_EQ(root.deleteSubKey(""), kAccessDenied);  // a root is never deleted
  EXPECT_EQ(deleteTree(HKLM, ""), kAccessDenied);
}

// A handle belongs to the key it opened, not to the path. Making a key again at that path does not
// bring the old handle back to life.
TEST_F(RegistryHive, AHandleToADeletedKeyGives1018) {
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Gone"), kSuccess);
  Key k;
  ASSERT_EQ(Key::open(HKLM, "SOFTWARE\\Gone", KEY_ALL_ACCESS, k), kSuccess);
  ASSERT_EQ(deleteKey(HKLM, "SOFTWARE\\Gone"), kSuccess);
  Value v;
  EXPECT_EQ(k.getValue("x", v), kKeyDeleted);
  EXPECT_EQ(k.setString("x", "y"), kKeyDeleted);
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Gone"), kSuccess);  // a new key, not the old one
  EXPECT_EQ(k.setString("x", "y"), kKeyDeleted);
  // So is a handle into a hive file that was replaced.
  Key k2;
  ASSERT_EQ(Key::open(HKLM, "SOFTWARE\\Gone", KEY_ALL_ACCESS, k2), kSuccess);
  // Removing the file while k2 is open leaves the handle pointing at a hive no longer found at its
  // path. It reports kKeyDeleted, and goes on doing so after createKey has made a new file.
  ASSERT_EQ(::unlink(hivePath(HKLM).c_str()), 0);
  EXPECT_EQ(k2.getValue("x", v), kKeyDeleted);
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Gone"), kSuccess);
  EXPECT_EQ(k2.setString("x", "y"), kKeyDeleted);
}

// Rights are fixed when a handle is opened and checked on each use, so two handles to one key can
// allow different things.
TEST_F(RegistryHive, HandlesDoOnlyWhatTheirAccessAllows) {
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Rights"), kSuccess);
  Key reader, writer;
  ASSERT_EQ(Key::open(HKLM, "SOFTWARE\\Rights", KEY_READ, reader), kSuccess);
  EXPECT_EQ(reader.setString("v", "x"), kAccessDenied);
  // This access covers setting values and creating subkeys but not reading, so the query through
  // writer below is denied even for the value it has just written.
  ASSERT_EQ(Key::open(HKLM, "SOFTWARE\\Rights", KEY_SET_AND_CREATE, writer), kSuccess);
  EXPECT_EQ(writer.setString("v", "x"), kSuccess);
  std::uint32_t size = 0;
  EXPECT_EQ(writer.queryValue("v", nullptr, nullptr, &size), kAccessDenied);
  EXPECT_EQ(reader.queryValue("v", nullptr, nullptr, &size), kSuccess);
  Key sub;
  // The right to create is looked up on the parent handle. The KEY_READ passed here is the access
  // wanted for the new handle.
  EXPECT_EQ(reader.createSubKey("New", KEY_READ, sub), kAccessDenied);
  EXPECT_EQ(writer.createSubKey("New", KEY_READ, sub), kSuccess);
  EXPECT_EQ(reader.openSubKey("new", KEY_READ, sub), kSuccess);
  // path() gives the spelling used in this open, "new", not the stored "New".
  EXPECT_EQ(sub.path(), "SOFTWARE\\Rights\\new");

  Key closed;
  Value v;
  // A Key that was never opened and one already closed behave alike: calls give kInvalidHandle,
  // and a second close is reported and not ignored.
  EXPECT_EQ(closed.getValue("v", v), kInvalidHandle);
  EXPECT_EQ(closed.close(), kInvalidHandle);
  EXPECT_EQ(reader.close(), kSuccess);
  EXPECT_EQ(reader.close(), kInvalidHandle);
}

TEST_F(RegistryHive, BadPathsGive87) {
  Key k;
  // The doubled backslash leaves an empty name in the middle of the path, which is an error,
  // unlike one at either end.
  EXPECT_EQ(Key::create(HKLM, "SOFTWARE\\\\Twice", KEY_ALL_ACCESS, k), kInvalidParameter);
  // The count 3 carries the NUL into the path. Without it the string would end at "A", which is a
  // valid name.
  EXPECT_EQ(createKey(HKLM, std::string("A\0B", 3)), kInvalidParameter);
  // One leading or trailing backslash is forgiven.
  EXPECT_EQ(createKey(HKLM, "\\SOFTWARE\\Edge\\"), kSuccess);
  EXPECT_TRUE(keyExists(HKLM, "SOFTWARE\\Edge"));
}

TEST_F(RegistryHive, ABatchIsWrittenWhollyOrNotAtAll) {
  ASSERT_EQ(createKey(HKLM, "SOFTWARE"), kSuccess);
  // The third step names a key that no step creates, and setString does not create keys. Commit
  // returns kNotFound, and the key made by the first step is not kept.
  Result r = Batch(HKLM)
                 .createKey("SOFTWARE\\Classes\\A")
                 .setString("SOFTWARE\\Classes\\A", "x", "1")
                 .setString("SOFTWARE\\Classes\\Missing", "y", "2")
                 .commit();
  EXPECT_EQ(r, kNotFound);
  EXPECT_FALSE(keyExists(HKLM, "SOFTWARE\\Classes\\A"));

  // Steps build on the ones before them: createKey makes both levels, and the writes then find
  // their keys. An empty value name is valid. Deleting a value that is not there does not fail the
  // batch, although the free deleteValue returns kNotFound for it.
  Batch ok(HKCR);
  ok.createKey("Mossel.VorMsg\\CLSID")
      .setString("Mossel.VorMsg", "", "VorMsg")
      .setString("Mossel.VorMsg\\CLSID", "", "{00000000-0000-0000-0000-000000000001}")
      .setDword("Mossel.VorMsg", "Flags", 3)
      .deleteValue("Mossel.VorMsg", "NotThere");
  ASSERT_EQ(ok.commit(), kSuccess);
  std::string text;
  EXPECT_EQ(getString(HKCR, "mossel.vormsg", "", text), kSuccess);
  EXPECT_EQ(text, "VorMsg");
  ASSERT_EQ(Batch(HKCR).deleteTree("Mossel.VorMsg").commit(), kSuccess);
  EXPECT_FALSE(keyExists(HKCR, "Mossel.VorMsg"));
}

// HKCR and HKLM share one file but not one tree: a key made under one root is not seen under the
// other. HKCU has a file of its own.
TEST_F(RegistryHive, ClassesRootIsARootOfItsOwnInTheMachineHive) {
  ASSERT_EQ(createKey(HKCR, "Mossel.VorMsg\\CLSID"), kSuccess);
  EXPECT_TRUE(fileExists(hivePath(HKLM)));
  EXPECT_FALSE(fileExists(hivePath(HKCU)));
  EXPECT_FALSE(keyExists(HKLM, "Mossel.VorMsg"));
  EXPECT_TRUE(keyExists(HKCR, "MOSSEL.VORMSG"));
  ASSERT_EQ(createKey(HKCU, "Software\\Vor"), kSuccess);
  EXPECT_TRUE(fileExists(hivePath(HKCU)));
  EXPECT_FALSE(keyExists(HKLM, "Software\\Vor"));
}

TEST_F(RegistryHive, HivePathsFollowTheEnvironment) {
  // The values are copied into strings because a later setenv may invalidate the pointers getenv
  // returns. The checks use EXPECT, so a failed one still reaches the lines that restore the
  // environment.
  const std::string reg = std::getenv("VOR_REGISTRY"), xdg = std::getenv("XDG_CONFIG_HOME"),
                    home = std::getenv("HOME");
  ::setenv("VOR_REGISTRY", "/srv/vor/registry", 1);
  EXPECT_EQ(hivePath(HKLM), "/srv/vor/registry");
  EXPECT_EQ(hivePath(HKCR), "/srv/vor/registry");
  ::unsetenv("VOR_REGISTRY");
  // Without VOR_REGISTRY the machine hive falls back to a fixed system path.
  EXPECT_EQ(hivePath(HKLM), "/etc/vor/registry");
  ::setenv("XDG_CONFIG_HOME", "/c", 1);
  EXPECT_EQ(hivePath(HKCU), "/c/vor/user-registry");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as XDG says
  ::setenv("HOME", "/h", 1);
  // The relative XDG path is passed over in favour of .config under HOME, the same result as when
  // the variable is not set at all.
  EXPECT_EQ(hivePath(HKCU), "/h/.config/vor/user-registry");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(hivePath(HKCU), "/h/.config/vor/user-registry");
  ::setenv("VOR_REGISTRY", reg.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
}

// A foreign file is told apart from a missing one: a missing hive reads as kNotFound and createKey
// makes it, whereas here both calls return kBadDb. The temporary stream closes at the end of its
// statement, so the text is on disk before the first read.
TEST_F(RegistryHive, AFileThatIsNoRegistryGives1009) {
  { std::ofstream(hivePath(HKLM)) << "[HKEY_LOCAL_MACHINE\\SOFTWARE]\nnot a database, longer than a header\n"; }
  std::string text;
  EXPECT_EQ(getString(HKLM, "SOFTWARE", "x", text), kBadDb);
  EXPECT_EQ(createKey(HKLM, "SOFTWARE"), kBadDb);
}

// ---------------------------------------------------------------- change watch

TEST_F(RegistryHive, AChangeWatchFiresOnceAndIsReArmedByTheCaller) {
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Watched"), kSuccess);
  ChangeWatch w;
  // The last argument says whether keys below the watched one count as well; false watches this
  // key alone.
  ASSERT_EQ(w.arm(HKLM, "SOFTWARE\\Watched", false), kSuccess);
  EXPECT_FALSE(w.changed());
  ASSERT_EQ(setString(HKLM, "SOFTWARE\\Watched", "v", "1"), kSuccess);
  EXPECT_TRUE(w.changed());
  EXPECT_TRUE(w.changed());  // stays fired: one shot, not a stream
  EXPECT_TRUE(w.wait(0ms));
  // Rearming takes the present state as the new starting point, so the write already seen does not
  // fire it again.
  ASSERT_EQ(w.rearm(), kSuccess);
  EXPECT_FALSE(w.changed());
  // Removing a value counts as a change just as writing one does.
  ASSERT_EQ(deleteValue(HKLM, "SOFTWARE\\Watched", "v"), kSuccess);
  EXPECT_TRUE(w.changed());
}

TEST_F(RegistryHive, AChangeWatchIgnoresOtherKeys) {
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Watched"), kSuccess);
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Other"), kSuccess);
  ChangeWatch w;
  // Watches the whole subtree, so the silence below comes from the changes being outside it and
  // not from a flat watch.
  ASSERT_EQ(w.arm(HKLM, "SOFTWARE\\Watched", true), kSuccess);
  ASSERT_EQ(setString(HKLM, "SOFTWARE\\Other", "v", "1"), kSuccess);
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Other\\Sub"), kSuccess);
  // HKCR lives in the same file as HKLM, so this writes to the watched hive file. The watch still
  // stays quiet: a change to the file alone is not enough.
  ASSERT_EQ(createKey(HKCR, "CLSID"), kSuccess);
  EXPECT_FALSE(w.changed());
  EXPECT_FALSE(w.wait(50ms));
}

// Two watches on one key differ just in the subtree flag, and each change is checked against both.
TEST_F(RegistryHive, WithoutSubtreeAWatchSeesNewSubkeysButNotTheirValues) {
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\W\\Child"), kSuccess);
  ChangeWatch flat, deep;
  ASSERT_EQ(flat.arm(HKLM, "SOFTWARE\\W", false), kSuccess);
  ASSERT_EQ(deep.arm(HKLM, "SOFTWARE\\W", true), kSuccess);
  ASSERT_EQ(setString(HKLM, "SOFTWARE\\W\\Child", "v", "1"), kSuccess);
  EXPECT_FALSE(flat.changed());
  EXPECT_TRUE(deep.changed());
  // Just deep is rearmed, because flat has not fired and is still armed from the start.
  ASSERT_EQ(deep.rearm(), kSuccess);
  // Grand is two levels below W, so it is a change for deep and not for flat. Second, made next,
  // sits directly under W and fires flat.
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\W\\Child\\Grand"), kSuccess);
  EXPECT_FALSE(flat.changed());
  EXPECT_TRUE(deep.changed());
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\W\\Second"), kSuccess);
  EXPECT_TRUE(flat.changed());
  ASSERT_EQ(flat.rearm(), kSuccess);
  ASSERT_EQ(deep.rearm(), kSuccess);
  // Removing a direct child changes W's own list of subkeys, so flat sees it too.
  ASSERT_EQ(deleteTree(HKLM, "SOFTWARE\\W\\Child"), kSuccess);
  EXPECT_TRUE(flat.changed());
  EXPECT_TRUE(deep.changed());
}

TEST_F(RegistryHive, AWatchFiresWhenItsKeyIsDeleted) {
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Doomed"), kSuccess);
  ChangeWatch w;
  ASSERT_EQ(w.arm(HKLM, "SOFTWARE\\Doomed", false), kSuccess);
  ASSERT_EQ(deleteKey(HKLM, "SOFTWARE\\Doomed"), kSuccess);
  EXPECT_TRUE(w.changed());
  // With its key gone the watch cannot be armed again, and the failed rearm leaves it in the fired
  // state.
  EXPECT_EQ(w.rearm(), kKeyDeleted);
  EXPECT_TRUE(w.changed());
}

TEST_F(RegistryHive, AWaitWithNothingChangingEndsAtItsTimeout) {
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Quiet"), kSuccess);
  ChangeWatch w;
  ASSERT_EQ(w.arm(HKLM, "SOFTWARE\\Quiet", true), kSuccess);
  // The steady clock is not moved by changes to the system time. Just the lower bound is checked,
  // since a busy machine may wake the thread late.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(w.wait(150ms));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 150ms);
  ChangeWatch idle;
  EXPECT_FALSE(idle.changed());
  // A watch that was never armed reports no change, and rearm has no key to return to.
  EXPECT_EQ(idle.rearm(), kInvalidHandle);
}

// ---------------------------------------------------------------- per-user settings

class UserSettings : public HiveTest {};

// The default stands in for a setting that is missing, never for one that was saved, even when the
// saved text is empty.
TEST_F(UserSettings, ASavedSettingReadsBackAndAMissingOneGivesTheDefault) {
  EXPECT_EQ(readUserSetting("Pemblow", "Main", "Top", "120"), "120");
  ASSERT_EQ(writeUserSetting("Pemblow", "Main", "Top", "360"), kSuccess);
  EXPECT_EQ(readUserSetting("Pemblow", "Main", "Top", "120"), "360");
  // Program, section and setting names all ignore case, as registry names do. Leaving out the
  // default means an empty string.
  EXPECT_EQ(readUserSetting("pemblow", "MAIN", "top"), "360");
  EXPECT_EQ(readUserSetting("Pemblow", "Main", "Left", "0"), "0");
  EXPECT_EQ(readUserSetting("Pemblow", "Other", "Top"), "");
  // An empty string is stored as a value, so the next read gives "" and not the default "120".
  ASSERT_EQ(writeUserSetting("Pemblow", "Main", "Top", ""), kSuccess);
  EXPECT_EQ(readUserSetting("Pemblow", "Main", "Top", "120"), "");
  // Program and section each become a key in the path, so an empty one is refused.
  EXPECT_EQ(writeUserSetting("", "Main", "Top", "1"), kInvalidParameter);
  EXPECT_EQ(writeUserSetting("Pemblow", "", "Top", "1"), kInvalidParameter);
}

// Program and section are nested keys below Program Settings, and the setting is a value in the
// section key. Reading it with getValue pins that layout.
TEST_F(UserSettings, TheyLiveInTheUserHiveUnderTheProgramSettingsKey) {
  ASSERT_EQ(writeUserSetting("Nissel", "cmbAddress", "ItemIndex0", "/x/a.txt"), kSuccess);
  Value v;
  ASSERT_EQ(getValue(HKCU, "Software\\Vor\\Program Settings\\Nissel\\cmbAddress", "ItemIndex0", v), kSuccess);
  EXPECT_EQ(v.type, REG_SZ);
  // "/x/a.txt" is 8 characters, and the terminator makes 9 bytes.
  EXPECT_EQ(v.data, std::string("/x/a.txt\0", 9));
  EXPECT_TRUE(fileExists(hivePath(HKCU)));
  EXPECT_FALSE(fileExists(hivePath(HKLM)));
}

TEST_F(UserSettings, ListUserSettingsGivesASectionInWriteOrder) {
  // A section that does not exist gives an empty list, with no error to handle.
  EXPECT_TRUE(listUserSettings("Pemblow", "cbVolume").empty());
  for (const char* k : {"ItemIndex0", "ItemIndex1", "ItemIndex10", "ItemIndex2"})
    ASSERT_EQ(writeUserSetting("Pemblow", "cbVolume", k, std::string("v") + k), kSuccess);
  ASSERT_EQ(writeUserSetting("Pemblow", "cbVolume", "ItemIndex1", "again"), kSuccess);
  using P = std::pair<std::string, std::string>;
  // The rewritten ItemIndex1 keeps its place with its new text. ItemIndex10 stands before
  // ItemIndex2 because it was written first; a caller who wants numeric order has to arrange it.
  EXPECT_THAT(listUserSettings("Pemblow", "cbVolume"),
              ElementsAre(P{"ItemIndex0", "vItemIndex0"}, P{"ItemIndex1", "again"},
                          P{"ItemIndex10", "vItemIndex10"}, P{"ItemIndex2", "vItemIndex2"}));
}

// The number of names given sets the reach: three delete one setting, two a section, one the whole
// program. At each level a second delete of the same thing gives kNotFound.
TEST_F(UserSettings, DeleteUserSettingsRemovesAKeyASectionOrAnApplication) {
  ASSERT_EQ(writeUserSetting("Lyr2", "Main", "Top", "1"), kSuccess);
  ASSERT_EQ(writeUserSetting("Lyr2", "Main", "Left", "2"), kSuccess);
  ASSERT_EQ(writeUserSetting("Lyr2", "Recent", "ItemIndex0", "a"), kSuccess);
  ASSERT_EQ(writeUserSetting("Lyr1", "Main", "Top", "9"), kSuccess);

  EXPECT_EQ(deleteUserSettings("Lyr2", "Main", "Top"), kSuccess);
  EXPECT_EQ(readUserSetting("Lyr2", "Main", "Top", "gone"), "gone");
  EXPECT_EQ(readUserSetting("Lyr2", "Main", "Left"), "2");
  EXPECT_EQ(deleteUserSettings("Lyr2", "Main", "Top"), kNotFound);

  EXPECT_EQ(deleteUserSettings("Lyr2", "Recent"), kSuccess);
  EXPECT_TRUE(listUserSettings("Lyr2", "Recent").empty());
  EXPECT_EQ(deleteUserSettings("Lyr2", "Recent"), kNotFound);

  // Main still exists with Left in it, so this removes a program key that has a section below it.
  // Lyr1 is not touched.
  EXPECT_EQ(deleteUserSettings("Lyr2"), kSuccess);
  EXPECT_EQ(readUserSetting("Lyr2", "Main", "Left", "none"), "none");
  EXPECT_EQ(readUserSetting("Lyr1", "Main", "Top"), "9");
  EXPECT_EQ(deleteUserSettings("Lyr2"), kNotFound);
}

TEST_F(UserSettings, ARecentListRewrittenShorterKeepsNoOldEntries) {
  // The recent-entry list pattern: delete the section, write ItemIndex0.. anew.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(writeUserSetting("Pemblow", "cbFileName", "ItemIndex" + std::to_string(i), "old"), kSuccess);
  // The result is ignored because kNotFound is normal on a first save. Without this delete,
  // ItemIndex2 to ItemIndex4 would stay as "old" behind the two new entries.
  deleteUserSettings("Pemblow", "cbFileName");
  for (int i = 0; i < 2; ++i) ASSERT_EQ(writeUserSetting("Pemblow", "cbFileName", "ItemIndex" + std::to_string(i), "new"), kSuccess);
  using P = std::pair<std::string, std::string>;
  EXPECT_THAT(listUserSettings("Pemblow", "cbFileName"), ElementsAre(P{"ItemIndex0", "new"}, P{"ItemIndex1", "new"}));
}

// A store that cannot be written (a file where its folder would be; a file
// that is no hive in its place): the first failure is said once, naming the
// program, the setting, the store and the cause, and the callers still get
// their result numbers; a caller's empty name and the delete of what is not
// there are not said; a report installed afresh says the next failure.
TEST_F(UserSettings, ASettingThatCannotBeSavedIsSaidOnceARun) {
  // The report callbacks below hold this vector by reference and append each message to it.
  std::vector<std::string> said;
  const std::string hive = hivePath(HKCU);
  const std::string folder = std::filesystem::path(hive).parent_path().string();
  // Each breakIt is run later, after a first save has worked, so the store fails in the middle of
  // a run and not from its start.
  const struct {
    const char* name;
    std::function<void()> breakIt;
  } cases[] = {
      {"folder is a file",
       [&] {
         // The folder has to go first, since a file cannot be opened for writing at a path that is
         // a folder.
         std::filesystem::remove_all(folder);
         std::ofstream(folder) << "not a folder";
       }},
      {"a file that is no hive",
       [&] {
         std::filesystem::remove_all(folder);
         std::filesystem::create_directories(folder);
         std::ofstream(hive) << "[HKEY_CURRENT_USER\\Software]\nnot a database, longer than a header\n";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears away what the case before left, such as a plain file in place of the folder;
    // otherwise the first save below could not succeed.
    std::filesystem::remove_all(folder);
    said.clear();
    // Installing a report also starts the once-a-run count afresh, which the second case needs
    // because the first has used it up.
    setUnsavedSettingsReport([&](const std::string& text) { said.push_back(text); });
    EXPECT_EQ(writeUserSetting("Nissel", "", "Top", "1"), kInvalidParameter);
    EXPECT_EQ(deleteUserSettings("Nissel", "FTView"), kNotFound);
    ASSERT_EQ(writeUserSetting("Nissel", "FTView", "Top", "1"), kSuccess);
    EXPECT_TRUE(said.empty());

    c.breakIt();
    // The cause, and so the number, may differ between the cases. It is kept in r to check that
    // later writes fail in the same way and that the message names it.
    const Result r = writeUserSetting("Nissel", "FTView", "Left", "2");
    EXPECT_NE(r, kSuccess);
    EXPECT_EQ(writeUserSetting("Nissel", "FTView", "Width", "3"), r);
    EXPECT_NE(deleteUserSettings("Nissel", "cmbAddress"), kSuccess);
    // Two writes and a delete have failed by now, but one message was sent. ASSERT stops the test
    // here if there is none, before said[0] is read.
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
    // The message names Left, the setting of the first failure, and not Width, which failed after
    // it.
    EXPECT_EQ(said[0], "Nissel: the user settings cannot be saved (FTView\\Left in " + hive + "): " + resultText(r) +
                           " (said once a run)");
    // The store is still broken; just the report is new. The next failure is therefore said again,
    // and the count goes from 1 to 2.
    setUnsavedSettingsReport([&](const std::string& text) { said.push_back(text); });
    EXPECT_EQ(writeUserSetting("Nissel", "FTView", "Height", "4"), r);
    EXPECT_EQ(said.size(), 2u);
  }
  std::filesystem::remove_all(folder);
  // The installed callback refers to the local vector, so it must be taken out before the test
  // returns.
  setUnsavedSettingsReport({});
}

}  // namespace
}  // namespace vor::settings
