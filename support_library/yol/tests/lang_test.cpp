/*
 * Tests the way from a language id to a string in that language. Language entries in the registry
 * pair a name with an id; a resource module is looked for in the folder named after the entry, or
 * in the program's own folder when the language has no entry; its lines are parsed into a table of
 * strings that the load calls read. Wide and narrow calls work on the same entries, narrow text
 * being Windows-1252. Failures show as return codes, message boxes or log entries, and the tests
 * count the boxes and entries as they go.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/settings/settings.h"
#include "support_library/yol/include/yol.h"
#include "support_library/yol/languages.h"
#include "support_library/yol/resource_modules.h"
#include "support_library/yol/text.h"
#include "support_library/yol/tests/yol_test_support.h"

using namespace yoltest;
using namespace vor::settings;
using ::testing::HasSubstr;
using vor::yol::toUtf8;

namespace {

// Each language is a key below this one, named after the language, with its id in the dword
// "langID". The closing backslash lets a name be appended directly.
const std::string kI18n = "SOFTWARE\\Brakmoor\\I18N\\";

// copy writes no terminator; the zeroed record and the limit of one less than the array provide
// it, and a longer name is cut. For a search the id is the input and the name only a starting
// value.
YolLangEntryW entryW(const std::u16string& name, std::uint16_t id) {
  YolLangEntryW e{};
  name.copy(e.name, YOL_LANG_NAME_SIZE - 1);
  e.langId = id;
  return e;
}

YolLangEntryA entryA(const std::string& name, std::uint16_t id) {
  YolLangEntryA e{};
  name.copy(e.name, YOL_LANG_NAME_SIZE - 1);
  e.langId = id;
  return e;
}

}  // namespace

// Get takes a name and fills in the id; search takes an id and fills in the name. A failed call
// leaves the record as the caller set it, which the id 7 of "Wrong" and the name "keep" show.
TEST(LangEntries, AreSetReadSearchedAndRemovedInBothForms) {
  ASSERT_EQ(YolSetLangEntryW(entryW(u"English", 0x409)), 0u);
  // The literal is split because a hex escape runs on through the hex digits that follow: the "a"
  // would become part of it.
  ASSERT_EQ(YolSetLangEntryA(entryA("Fran\xE7" "ais", 0x40C)), 0u);  // Windows-1252
  std::uint32_t id = 0;
  // The name is converted on its way in: the byte E7 of the record is C3 A7 in the registry key.
  ASSERT_EQ(getDword(HKLM, kI18n + "Fran\xC3\xA7" "ais", "langID", id), kSuccess);
  EXPECT_EQ(id, 0x40Cu);
  // Rewriting an entry keeps one entry.
  ASSERT_EQ(YolSetLangEntryW(entryW(u"english", 0x809)), 0u);
  // Key names ignore case, so "english" with 0x809 went into the entry made at the start. This
  // call puts back the 0x409 that the lookup of "ENGLISH" expects.
  ASSERT_EQ(YolSetLangEntryW(entryW(u"English", 0x409)), 0u);
  // An entry key without a usable "langID" is passed over by the search.
  ASSERT_EQ(createKey(HKLM, kI18n + "Broken"), kSuccess);
  // Here "langID" exists but is a string, which a lookup reports as 13; "Broken" has no value at
  // all and gives 2.
  ASSERT_EQ(setString(HKLM, kI18n + "Wrong", "langID", "9", CreateKey::Yes), kSuccess);
  ASSERT_EQ(setDword(HKLM, kI18n + "Zulu", "langID", 0x435, CreateKey::Yes), kSuccess);

  YolLangEntryW w = entryW(u"ENGLISH", 0);
  EXPECT_EQ(YolGetLangEntryW(&w), 0u);
  EXPECT_EQ(w.langId, 0x409);
  YolLangEntryA a = entryA("Fran\xE7" "ais", 0);
  EXPECT_EQ(YolGetLangEntryA(&a), 0u);
  EXPECT_EQ(a.langId, 0x40C);
  YolLangEntryW broken = entryW(u"Broken", 7);
  EXPECT_EQ(YolGetLangEntryW(&broken), 2u);
  YolLangEntryW wrong = entryW(u"Wrong", 7);
  EXPECT_EQ(YolGetLangEntryW(&wrong), 13u);
  EXPECT_EQ(wrong.langId, 7) << "untouched";
  YolLangEntryW missing = entryW(u"Klingon", 7);
  EXPECT_EQ(YolGetLangEntryW(&missing), 2u);
  EXPECT_EQ(YolGetLangEntryW(nullptr), 87u);

  // "Zulu" sorts behind "Broken" and "Wrong", so the search has to get past both to find it.
  YolLangEntryW found = entryW(u"", 0x435);
  EXPECT_TRUE(YolSearchLangEntryW(&found));
  EXPECT_EQ(std::u16string(found.name), u"Zulu");
  YolLangEntryA foundA = entryA("", 0x40C);
  EXPECT_TRUE(YolSearchLangEntryA(&foundA));
  EXPECT_STREQ(foundA.name, "Fran\xE7" "ais");
  YolLangEntryW none = entryW(u"keep", 0x999);
  EXPECT_FALSE(YolSearchLangEntryW(&none));
  EXPECT_EQ(std::u16string(none.name), u"keep");
  EXPECT_FALSE(YolSearchLangEntryW(nullptr));

  EXPECT_EQ(YolRemoveLangEntryW(u"zulu"), 0u);
  EXPECT_FALSE(keyExists(HKLM, kI18n + "Zulu"));
  EXPECT_EQ(YolRemoveLangEntryA("Fran\xE7" "ais"), 0u);
  EXPECT_EQ(YolRemoveLangEntryW(u"Zulu"), 2u);
  EXPECT_EQ(YolRemoveLangEntryW(u""), 87u) << "would name the list itself";
  EXPECT_EQ(YolRemoveLangEntryW(nullptr), 87u);
  EXPECT_TRUE(keyExists(HKLM, "SOFTWARE\\Brakmoor\\I18N"));
}

// The count goes in as the room in the records and comes out as the number of entries. The first
// check needs a registry without a list, while the test above leaves entries behind, so the two
// cannot share one registry in that order.
TEST(LangEntries, TheListFillsWhatFitsAndCountsEveryEntry) {
  std::uint32_t count = 3;
  YolLangEntryW records[10]{};
  EXPECT_EQ(YolListLangEntriesW(records, &count), 2u) << "no list yet";
  EXPECT_EQ(count, 0u);

  const std::pair<const char16_t*, std::uint16_t> entries[] = {
      {u"Deutsch", 0x407}, {u"English", 0x409}, {u"Espanol", 0x40A}, {u"Italiano", 0x410}, {u"Nederlands", 0x413}};
  for (const auto& [name, id] : entries) ASSERT_EQ(YolSetLangEntryW(entryW(name, id)), 0u);

  count = 2;
  // Marks the record just past the stated room of 2; it must stay as it is although five entries
  // exist.
  records[2] = entryW(u"untouched", 1);
  EXPECT_EQ(YolListLangEntriesW(records, &count), 0u);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(std::u16string(records[0].name), u"Deutsch");
  EXPECT_EQ(records[0].langId, 0x407);
  EXPECT_EQ(std::u16string(records[1].name), u"English");
  EXPECT_EQ(records[1].langId, 0x409);
  EXPECT_EQ(std::u16string(records[2].name), u"untouched");

  // Null records with a count of 0 ask for the number of entries alone. Null records with room
  // claimed, as with the count of 1 below, are refused with 87.
  count = 0;
  EXPECT_EQ(YolListLangEntriesW(nullptr, &count), 0u);
  EXPECT_EQ(count, 5u);
  YolLangEntryA narrow[10]{};
  count = 10;
  EXPECT_EQ(YolListLangEntriesA(narrow, &count), 0u);
  EXPECT_EQ(count, 5u);
  EXPECT_STREQ(narrow[4].name, "Nederlands");
  EXPECT_EQ(narrow[4].langId, 0x413);
  count = 1;
  EXPECT_EQ(YolListLangEntriesW(nullptr, &count), 87u);
  EXPECT_EQ(YolListLangEntriesW(records, nullptr), 87u);

  // An entry that cannot be read stops the list; the ones before it count.
  ASSERT_EQ(createKey(HKLM, kI18n + "Finnish"), kSuccess);
  count = 10;
  EXPECT_EQ(YolListLangEntriesW(records, &count), 2u);
  EXPECT_EQ(count, 3u);
  // So does a name too long for the record.
  ASSERT_EQ(YolRemoveLangEntryW(u"Finnish"), 0u);
  // The name has 64 characters and sorts ahead of "Deutsch", so the count stops at 0. Its length
  // matters even though no records are asked for.
  ASSERT_EQ(setDword(HKLM, kI18n + "A" + std::string(63, 'x'), "langID", 1, CreateKey::Yes), kSuccess);
  count = 0;
  EXPECT_EQ(YolListLangEntriesW(nullptr, &count), 234u);
  EXPECT_EQ(count, 0u);
}

namespace {

// The base class is set up first, because scratch() is needed for the folder, and torn down last.
// The program's module and folder are held by the library, not by the fixture, so TearDown has to
// undo both or they would carry over into the next test.
class ResourceModules : public YolTest {
 protected:
  void SetUp() override {
    YolTest::SetUp();
    folder_ = scratch() + "/install/Bin";
    std::filesystem::create_directories(folder_);
    vor::yol::setProgramFolderForTests(folder_);
    ASSERT_EQ(YolSetLangEntryW(entryW(u"English", 0x409)), 0u);
    ASSERT_EQ(YolSetLangEntryW(entryW(u"Deutsch", 0x407)), 0u);
  }
  void TearDown() override {
    YolFreeResDllForExe();
    vor::yol::setProgramFolderForTests({});
    YolTest::TearDown();
  }
  // A module file below the install folder ("RC/English/App_rc.rct").
  std::string module(const std::string& below, const std::string& text) {
    const std::string path = scratch() + "/install/" + below;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // the path is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Reading the boxes does not empty their list, unlike entries(), so the counts within one test
  // add up.
  std::vector<std::string> boxes() {
    std::vector<std::string> texts;
    for (const auto& b : ui_->messageBoxes()) texts.push_back(b.text);
    return texts;
  }
  // The text is cut by the returned count and not at a terminator, so a count that is too high
  // brings a "#" or the terminator into the result. A string that is not found gives "" and also
  // shows a message box, which later counts include.
  std::string exeString(std::uint32_t id, int size = 64) {
    std::u16string buffer(static_cast<std::size_t>(size) + 1, u'#');
    const int n = YolLoadStringForExeW(id, buffer.data(), size);
    return toUtf8(buffer.substr(0, static_cast<std::size_t>(n)));
  }
  std::string folder_;
};

}  // namespace

// The three modules give string 1 different texts, so the text tells which file was loaded. Each
// load takes the place of the one before.
TEST_F(ResourceModules, TheModuleIsFoundThroughTheLanguagesEntry) {
  const std::string english = module("RC/English/App_rc.rct", "1=Hello\n2=Line\\none\\ttab \\\\ done\n");
  module("RC/Deutsch/App_rc.rct", "1=Hallo\n");
  module("Bin/App_rc.rct", "1=Neutral\n");

  YolLoadResDllForExeW(u"App", 0x409);
  EXPECT_EQ(exeString(1), "Hello");
  EXPECT_EQ(exeString(2), "Line\none\ttab \\ done");
  YolLoadResDllForExeW(u"App", 0x407);
  EXPECT_EQ(exeString(1), "Hallo");
  YolLoadResDllForExeA("App", 0x416);  // a language without an entry
  EXPECT_EQ(exeString(1), "Neutral");

  // The user's default language, whatever the system's is.
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  YolLoadResDllForExeW(u"App", YOL_LANG_SELECT_USER);
  EXPECT_EQ(exeString(1), "Hallo");
  ::setenv("LC_ALL", "C.UTF-8", 1);
  YolLoadResDllForExeW(u"App", YOL_LANG_SELECT_SYSTEM);
  // The system's language depends on the machine, so the expected text is worked out from it.
  const std::uint16_t system = vor::yol::systemDefaultLangId();
  EXPECT_EQ(exeString(1), system == 0x409 ? "Hello" : system == 0x407 ? "Hallo" : "Neutral");
  EXPECT_TRUE(boxes().empty());

  // A missing module: the box names the path the entry gives, below the
  // program's folder; the program is left with its own instance.
  YolLoadResDllForExeW(u"Other", 0x409);
  const std::string expected = scratch() + "/install/RC/English/Other_rc.rct";
  EXPECT_THAT(boxes(), ::testing::ElementsAre("Can't find or load resource Only Dll:\t" + expected));
  EXPECT_EQ(exeString(1), "");
  EXPECT_EQ(boxes().back(), "Failed to attempt to load a string");
  EXPECT_TRUE(entries().empty()) << "a missing module is the box's business alone";
}

TEST_F(ResourceModules, AMalformedModuleIsRefusedLoggedAndLeavesTheProgramsOwn) {
  // String 2 is well formed, yet the lookup below finds nothing: one bad line refuses the whole
  // table.
  module("RC/English/App_rc.rct", "1=Hello\n2=World\n1=Again\n");
  YolLoadResDllForExeW(u"App", 0x409);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_THAT(boxes()[0], HasSubstr("RC/English/App_rc.rct"));
  const auto logged = entries();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].tag, "YOL");
  EXPECT_THAT(logged[0].text, HasSubstr("0xE08101F5"));
  EXPECT_THAT(logged[0].text, HasSubstr("line 3: string 1 was already given on line 1"));
  EXPECT_EQ(exeString(2), "");

  // Names that would lead out of their folders are refused the same way.
  ASSERT_EQ(YolSetLangEntryW(entryW(u"..", 0x40C)), 0u);
  module("RC/App_rc.rct", "1=Outside\n");
  module("App_rc.rct", "1=Outside\n");
  YolLoadResDllForExeW(u"App", 0x40C);
  YolLoadResDllForExeW(u"../App", 0x416);
  YolLoadResDllForExeA("..\\App", 0x416);
  // One box for the malformed module, one for the lookup of string 2 and three for the refused
  // names. The log holds only the last three, since the read above emptied it.
  EXPECT_EQ(boxes().size(), 5u);
  EXPECT_EQ(entries().size(), 3u);
  EXPECT_EQ(exeString(1), "");
}

TEST_F(ResourceModules, ALibraryKeepsItsOwnModuleAndStringsAreCutToFit) {
  module("RC/English/Lib_rc.rct", "# strings of Lib\n7=Gr\xC3\xBC\xC3\x9F" "e\n8=\n");
  // A distinct non-null number that the test only compares and hands on. Given as the current
  // module too, it says that nothing is loaded yet.
  const auto instance = reinterpret_cast<YOL_HMODULE>(std::uintptr_t{0x4000});
  const YOL_HMODULE lib = YolLoadResDllForDllW(instance, instance, u"Lib", 0x409);
  ASSERT_NE(lib, instance);
  ASSERT_NE(lib, nullptr);

  char16_t wide[8];
  // Lengths count characters without the terminator: 5 here, although the text takes 7 bytes in
  // the file. A size of 4 leaves room for 3.
  EXPECT_EQ(YolLoadStringForDllW(7, wide, 8, lib), 5);
  EXPECT_EQ(std::u16string(wide), u"Gr\u00FC\u00DFe");
  EXPECT_EQ(YolLoadStringForDllW(7, wide, 4, lib), 3);
  EXPECT_EQ(std::u16string(wide), u"Gr\u00FC");
  char narrow[8];
  EXPECT_EQ(YolLoadStringForDllA(7, narrow, 8, lib), 5);
  EXPECT_STREQ(narrow, "Gr\xFC\xDF" "e");
  EXPECT_EQ(YolLoadStringForDllA(7, narrow, 3, lib), 2);
  EXPECT_EQ(YolLoadStringForDllW(7, wide, 0, lib), 0) << "no room: nothing copied";
  EXPECT_EQ(YolLoadStringForDllW(7, nullptr, 8, lib), 0);
  EXPECT_TRUE(boxes().empty());
  // An empty string is treated like a missing one: both return 0 and show a box, which makes the
  // two counted below. Cutting a string to fit showed none.
  EXPECT_EQ(YolLoadStringForDllW(8, wide, 8, lib), 0) << "an empty string";
  EXPECT_EQ(YolLoadStringForDllW(9, wide, 8, lib), 0) << "a missing string";
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(boxes().size(), 2u);

  // The program's module is not the library's.
  EXPECT_EQ(exeString(7), "");
  // Loading again unloads the current module; a failure gives the instance.
  const YOL_HMODULE again = YolLoadResDllForDllA(instance, lib, "Lib", 0x409);
  EXPECT_NE(again, lib);
  EXPECT_EQ(YolLoadStringForDllW(7, wide, 8, lib), 0) << "unloaded";
  // The current module goes even when the new one cannot be loaded, so the caller must use the
  // returned instance from here on and not the old handle.
  EXPECT_EQ(YolLoadResDllForDllW(instance, again, u"Nothing", 0x409), instance);
  EXPECT_EQ(YolLoadStringForDllW(7, wide, 8, again), 0) << "unloaded";
  YolFreeResDllForDll(instance, instance);
}

TEST(StringTable, BadTextIsRefusedNamingTheLine) {
  using vor::yol::StringTable;
  // A byte order mark, CRLF line ends, comments and blank lines are accepted, and 0 and 65535 are
  // the outermost ids. Only the first "=" divides a line, and a "#" within the text is part of it.
  const auto good = StringTable::parse("\xEF\xBB\xBF# comment\r\n\r\n0=zero\r\n65535=a = b # c\n12=\n");
  ASSERT_TRUE(std::holds_alternative<StringTable>(good));
  const auto& table = std::get<StringTable>(good);
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(*table.find(65535), u"a = b # c");
  EXPECT_EQ(*table.find(12), u"");
  // 65548 cut to 16 bits would be 12, an id that the table does have.
  EXPECT_EQ(table.find(65536 + 12), nullptr);

  // The row with a NUL gives its length of 6, since the string would otherwise end at that byte. A
  // carriage return is refused inside a line, but accepted before the line feed as in the table
  // above.
  struct Case {
    std::string text;
    int line;
    std::string reason;
  } cases[] = {
      {"1=a\nno equals\n", 2, "has no \"=\""},
      {"=a\n", 1, "string id \"\" is not a number"},
      {"65536=a\n", 1, "is not a number from 0 to 65535"},
      {"-1=a\n", 1, "is not a number"},
      {"0x10=a\n", 1, "is not a number"},
      {"123456=a\n", 1, "is not a number"},
      {"1=a\n2=b\n1=c\n", 3, "string 1 was already given on line 1"},
      {"1=a\\qb\n", 1, "\"\\\" that is not one of"},
      {"1=a\\\n", 1, "\"\\\" that is not one of"},
      {"1=a\xC3\n", 1, "is not valid UTF-8"},
      {std::string("1=a\0b\n", 6), 1, "holds a NUL byte"},
      {"1=a\rb\n", 1, "carriage return"},
  };
  for (const Case& c : cases) {
    const auto parsed = StringTable::parse(c.text);
    ASSERT_TRUE(std::holds_alternative<vor::yol::Catalogue::Error>(parsed)) << c.text;
    const auto& e = std::get<vor::yol::Catalogue::Error>(parsed);
    EXPECT_EQ(e.line, c.line) << c.text;
    EXPECT_THAT(e.reason, HasSubstr(c.reason)) << c.text;
  }

  // Mutations of a good table are parsed or refused, never more.
  const std::string seed = "# t\n1=one\n2=tw\\to\n300=three\\n\n65535=last\n";
  std::mt19937 rng(2807);
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < edits; ++i) {
      // The place may be one past the end, where an insertion appends; erasing and replacing do
      // nothing there.
      const std::size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0: text.insert(at, 1, static_cast<char>(rng() % 256)); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        // 15 is the number of characters in the literal without its terminator, and has to change
        // with it.
        default: if (at < text.size()) text[at] = "=\\\n0123456789#\r"[rng() % 15];
      }
    }
    const auto parsed = StringTable::parse(text);
    if (const auto* t = std::get_if<StringTable>(&parsed)) {
      // The seed has 5 lines and each of at most 4 edits can add one, so no more than 9 lines can
      // become entries.
      EXPECT_LE(t->size(), 9u);
    }
  }
}
