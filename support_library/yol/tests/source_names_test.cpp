/*
 * Checks how a result code is turned into the name of the source registered for its subsystem, and
 * what the two exported lookups do when that fails. The subsystem is the twelve bits above the low
 * sixteen: 0xE0A10001 gives 0x0A1. One buffer carries the preferred name in and the found name
 * out, which lookupW and lookupA wrap into a single call. Tests on the fixture find a set of
 * sources written to the settings beforehand; the last two use plain TEST and run without them.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/settings/settings.h"
#include "support_library/yol/frame.h"
#include "support_library/yol/include/yol_messages.h"
#include "support_library/yol/text.h"
#include "support_library/yol/tests/yol_test_support.h"

using namespace yoltest;
using vor::yol::toUtf8;

namespace {

struct Lookup {
  YOL_RESULT result;
  std::uint32_t length;
  std::string name;  // UTF-8 of what the buffer holds
};

// The zeroed array keeps the preferred name terminated as long as it is shorter than 300
// characters. size is only what the library is told, so a test can claim a smaller buffer than
// there is. length starts at 99 so that a call which leaves it alone shows.
Lookup lookupW(std::uint32_t code, std::u16string preferred = {}, std::uint32_t size = 64) {
  char16_t buffer[300] = {};
  preferred.copy(buffer, preferred.size());
  std::uint32_t length = 99;
  const YOL_RESULT r = YolGetSourceNameW(static_cast<YOL_RESULT>(code), &length, buffer, size);
  return {r, length, r == YOL_S_OK ? toUtf8(buffer) : ""};
}

Lookup lookupA(std::uint32_t code, std::string preferred = {}, std::uint32_t size = 64) {
  char buffer[300] = {};
  preferred.copy(buffer, preferred.size());
  std::uint32_t length = 99;
  const YOL_RESULT r = YolGetSourceNameA(static_cast<YOL_RESULT>(code), &length, buffer, size);
  return {r, length, r == YOL_S_OK ? std::string(buffer) : ""};
}

class SourceNames : public YolTest {
 protected:
  void SetUp() override {
    YolTest::SetUp();
    using namespace vor::settings;
    addSourceName("VORTEST", " 0a1 : B02 :7");
    addSourceName("WATCHER", "0A1");
    addSourceName("G1SOURCE", "0G1");
    addSourceName("OWNTOO", "081");
    addSourceName("CAF\xC3\x89", "0B1");
    addSourceName("\xC5\x81" "ODZ", "0B3");
    addSourceName("bad..name", "0D1");
    addSourceName("EMPTYID", "");
    ASSERT_EQ(setDword(HKLM, "SOFTWARE\\Brakmoor\\SourceName\\DWORDID", "SubSystemID", 0x0E1, CreateKey::Yes), 0);
    // The text is 524 characters long and would parse to 0F1 if it were read, so only its length
    // can keep the name from being found.
    addSourceName("LONGID", "0F1:" + std::string(520, ' '));
  }
};

}  // namespace

TEST_F(SourceNames, SubsystemsMapToTheirSourcesWithThePreferredNameFirst) {
  struct Case {
    std::uint32_t code;
    std::u16string preferred;
    YOL_RESULT result;
    std::string name;
  } cases[] = {
      {0xE0A10001, u"", YOL_S_OK, "VORTEST"},  // enumerated first: the main name
      {0xE0A10001, u"WATCHER", YOL_S_OK, "WATCHER"},
      {0xE0A10001, u"watcher", YOL_S_OK, "VORTEST"},  // the preference is exact
      {0xE0A10001, u"NOBODY", YOL_S_OK, "VORTEST"},
      {0x6B020005, u"", YOL_S_OK, "VORTEST"},      // " B02 " trimmed
      {0xE0070000, u"", YOL_E_NO_SOURCE, ""},      // the piece "7" is no id
      {0xE0010000, u"", YOL_S_OK, "G1SOURCE"},     // "0G1": G counts 0
      {0xE0810000, u"", YOL_S_OK, "YOL"},          // the library's own stays first
      {0xE0810000, u"OWNTOO", YOL_S_OK, "OWNTOO"},
      {0xE0B10000, u"", YOL_S_OK, "CAF\xC3\x89"},
      {0xE0D10000, u"", YOL_E_NO_SOURCE, ""},      // a name holding ".." is refused
      {0xE0E10000, u"", YOL_E_NO_SOURCE, ""},      // SubSystemID not a string
      {0xE0F10000, u"", YOL_E_NO_SOURCE, ""},      // SubSystemID longer than 520 bytes
      {0x20000000, u"", YOL_E_NO_SOURCE, ""},
  };
  for (const auto& c : cases) {
    const Lookup got = lookupW(c.code, c.preferred);
    EXPECT_EQ(got.result, c.result) << std::hex << c.code;
    EXPECT_EQ(got.name, c.name) << std::hex << c.code;
    // The length counts UTF-16 units without the terminator: CAFÉ is five bytes of UTF-8 but gives
    // 4. A lookup without a source has to set it to 0, not leave the 99.
    EXPECT_EQ(got.length, got.result == YOL_S_OK ? vor::yol::fromUtf8(c.name).size() : 0u) << std::hex << c.code;
  }
  // The narrow form: Windows-1252, a name outside it with "?".
  EXPECT_EQ(lookupA(0xE0A10001, "WATCHER").name, "WATCHER");
  EXPECT_EQ(lookupA(0xE0B10000).name, "CAF\xC9");
  EXPECT_EQ(lookupA(0xE0B30000).name, "?ODZ");
  // The question mark form can be handed back as a preference; 0B3 has one source, so this ends at
  // the same name with or without a match.
  EXPECT_EQ(lookupA(0xE0B30000, "?ODZ").name, "?ODZ");
  EXPECT_TRUE(entries().empty()) << "lookups that succeed or find no source log nothing";
}

TEST_F(SourceNames, ANameIsStoredOnlyWhenShorterThanTheBufferElseLogged) {
  // VORTEST has seven characters and the terminator needs an eighth, so 7 fails and 8 is the
  // smallest size that works.
  const Lookup exact = lookupW(0xE0A10001, u"", 7);
  EXPECT_EQ(exact.result, YOL_E_NO_SOURCE);
  EXPECT_EQ(exact.length, 0u);
  EXPECT_EQ(lookupW(0xE0A10001, u"", 8).name, "VORTEST");
  EXPECT_EQ(lookupA(0xE0B10000, "", 4).result, YOL_E_NO_SOURCE);
  EXPECT_EQ(lookupA(0xE0B10000, "", 5).name, "CAF\xC9");

  // The preference is read only within the size given: "WATCHER" fills all
  // seven characters without a terminator, matches, and does not fit.
  char16_t unterminated[8] = {u'W', u'A', u'T', u'C', u'H', u'E', u'R', u'X'};
  std::uint32_t length = 0;
  EXPECT_EQ(YolGetSourceNameW(static_cast<YOL_RESULT>(0xE0A10001), &length, unterminated, 7), YOL_E_NO_SOURCE);
  // Index 7 lies just past the size given and must stay untouched.
  EXPECT_EQ(unterminated[7], u'X');
  // A narrow preference longer than the library converts is refused.
  EXPECT_EQ(lookupA(0xE0A10001, std::string(257, 'N'), 300).result, YOL_E_NO_SOURCE);

  // Only the four refused calls leave entries, in the order they were made; the two lookups that
  // fit add none.
  const auto logged = entries();
  ASSERT_EQ(logged.size(), 4u);
  const std::string id = ownIdString();
  // The last entry comes from the 257-character preference. Its size of 300 is large enough, so
  // the conversion fails and not the fit.
  const std::string expected[] = {
      "0xE08100D4 (category 0): " + id + ": LoadSourceNameW: a name or path of 0x7 characters does not fit a buffer of 0x7.",
      "0xE08100D4 (category 0): " + id + ": LoadSourceNameA: a name or path of 0x4 characters does not fit a buffer of 0x4.",
      "0xE08100D4 (category 0): " + id + ": LoadSourceNameW: a name or path of 0x7 characters does not fit a buffer of 0x7.",
      "0xE08100D3 (category 0): " + id + ": LoadSourceNameA: converting between wide and narrow text failed (error 0x7a).",
  };
  for (std::size_t i = 0; i < logged.size(); ++i) {
    EXPECT_EQ(logged[i].tag, "YOL");
    EXPECT_EQ(logged[i].severity, 3);
    EXPECT_EQ(logged[i].text, expected[i]);
  }
}

TEST_F(SourceNames, NullPointersAreRefusedAndLoggedOnce) {
  char16_t wide[16] = {u'k', u'e', u'p', u't', 0};
  char narrow[16] = "kept";
  std::uint32_t length = 5;
  EXPECT_EQ(YolGetSourceNameW(static_cast<YOL_RESULT>(0xE0A10001), nullptr, wide, 16), YOL_E_NULL_POINTER);
  // length keeps its 5 here: the null argument is refused before anything is written, unlike a
  // lookup without a source, which sets the length to 0.
  EXPECT_EQ(YolGetSourceNameW(static_cast<YOL_RESULT>(0xE0A10001), &length, nullptr, 16), YOL_E_NULL_POINTER);
  EXPECT_EQ(YolGetSourceNameA(static_cast<YOL_RESULT>(0xE0A10001), nullptr, narrow, 16), YOL_E_NULL_POINTER);
  EXPECT_EQ(toUtf8(wide), "kept");
  EXPECT_EQ(std::string(narrow), "kept");
  EXPECT_EQ(length, 5u);
  const auto logged = entries();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0].tag, "YOL");
  EXPECT_EQ(logged[0].severity, 3);
  EXPECT_EQ(logged[0].text, "0xE08100C9 (category 0): " + ownIdString() +
                                ": YolGetSourceNameW was called with a required pointer argument that is null.");
  EXPECT_NE(logged[2].text.find("YolGetSourceNameA"), std::string::npos);
}

TEST(SourceNameMap, WithoutTheKeyOnlyTheLibrarysOwnSubsystemHasASource) {
  EXPECT_EQ(lookupW(0xE0810065).name, "YOL");
  EXPECT_EQ(lookupA(0xE08100FF).name, "YOL");
  EXPECT_EQ(lookupW(0xE0A10001).result, YOL_E_NO_SOURCE);
  EXPECT_EQ(lookupA(0xE0A10001).result, YOL_E_NO_SOURCE);
}

// Pieces are cut at colons and trimmed, and one counts only with exactly three characters left:
// "12 3" has four and is dropped. A character that is no hex digit counts 0, so 0G1 becomes 0x001.
// Either case of a letter will do, and order and duplicates are kept, as FFF:fff:000 shows.
TEST(SourceNameMap, SubsystemIdTextsSplitIntoThreeCharacterPieces) {
  struct Case {
    std::u16string text;
    std::vector<std::uint16_t> ids;
  } cases[] = {
      {u" 0a1 : B02 :7", {0x0A1, 0xB02}},
      {u"0G1", {0x001}},
      {u"FFF:fff:000", {0xFFF, 0xFFF, 0x000}},
      {u"", {}},
      {u"::", {}},
      {u"12:1234: 12 3 :\t1", {}},
      {u"  abc  ", {0xABC}},
      {u"\u00E9\u00E91", {0x001}},
  };
  for (const auto& c : cases) EXPECT_EQ(vor::yol::parseSubsystemIds(c.text), c.ids) << toUtf8(c.text);
}
