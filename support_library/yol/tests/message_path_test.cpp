/*
 * Follows a message code from its number to the finished text. The subsystem in the code selects
 * an event source, the source's event log key holds EventMessageFile, that value is turned into a
 * path, and the catalogue found there supplies the text to be formatted. MessagePaths stops at the
 * path, MessageFormatting goes on to the text. Failures must return their own code and be logged
 * in a fixed wording. Each call of entries() also empties the log, so a count covers only the
 * events since the previous read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/settings/settings.h"
#include "support_library/yol/include/yol_messages.h"
#include "support_library/yol/text.h"
#include "support_library/yol/tests/yol_test_support.h"

using namespace yoltest;
using vor::yol::fromUtf8;
using vor::yol::toUtf8;

namespace {

// Reads as E, 0A1, 0001: the three digits after the first are the subsystem, which belongs to the
// source VORTEST, and the last four number the message.
constexpr auto kVortestCode = static_cast<YOL_RESULT>(0xE0A10001);

struct PathResult {
  YOL_RESULT result;
  std::uint32_t length;
  std::string path;
};

// The buffer is 8 characters longer than the size stated and filled with "#", so a write just past
// the end is noticed. Starting the length at 99 shows whether the call set it. The path is read up
// to its terminator, so a success without one would drag "#" characters along.
PathResult pathW(YOL_RESULT code, std::uint32_t size) {
  std::u16string buffer(size + 8, u'#');
  std::uint32_t length = 99;
  const YOL_RESULT r = YolGetMessageDllPathW(code, &length, buffer.data(), size);
  EXPECT_EQ(buffer[size], u'#') << "nothing beyond the size given";
  return {r, length, r == YOL_S_OK ? toUtf8(buffer.c_str()) : ""};
}

// Has the same signature as pathW, so a test can run both forms in one loop with the same
// expectations.
PathResult pathA(YOL_RESULT code, std::uint32_t size) {
  std::string buffer(size + 8, '#');
  std::uint32_t length = 99;
  const YOL_RESULT r = YolGetMessageDllPathA(code, &length, buffer.data(), size);
  EXPECT_EQ(buffer[size], '#') << "nothing beyond the size given";
  return {r, length, r == YOL_S_OK ? std::string(buffer.c_str()) : ""};
}

// Writes numbers as the log does, in lower-case hex without leading zeros. The path lengths vary
// with the scratch folder, so the expected log texts have to be put together at run time.
std::string hex(std::size_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%zx", v);
  return b;
}

// Apart from VORTEST, each source set up here fails at a step of its own: KEYLESS has no event log
// key, NOVALUE has a key without the value, DWORDVAL has a value of the wrong type and LONGVAL a
// text of 601 characters, too long to be read.
class MessagePaths : public YolTest {
 protected:
  void SetUp() override {
    YolTest::SetUp();
    // The list mixes blanks, lower case and a number without leading zeros. kVortestCode finds its
    // source only if " 0a1 " is read as 0A1.
    addSourceName("VORTEST", " 0a1 : B02 :7");
    addSourceName("NOVALUE", "0C4");
    addSourceName("DWORDVAL", "0C5");
    addSourceName("LONGVAL", "0C6");
    addSourceName("KEYLESS", "0C7");
    using namespace vor::settings;
    const std::string app = "System\\CurrentControlSet\\Services\\EventLog\\Application\\";
    ASSERT_EQ(createKey(HKLM, app + "NOVALUE"), 0);
    ASSERT_EQ(setDword(HKLM, app + "DWORDVAL", "EventMessageFile", 5, CreateKey::Yes), 0);
    registerMessageFile("LONGVAL", "/" + std::string(600, 'x'), 1);
  }
};

}  // namespace

// The length comes out as n whether or not the path fits, without the terminator, while the buffer
// needs n + 1.
TEST_F(MessagePaths, APlainPathFitsOnlyWithRoomForItsTerminator) {
  const std::string path = writeFile("m.cat", "E0A10001=x\n");
  registerMessageFile("VORTEST", path, 1);
  const auto n = static_cast<std::uint32_t>(path.size());
  for (auto get : {pathW, pathA}) {
    const PathResult shortOne = get(kVortestCode, n);
    EXPECT_EQ(shortOne.result, YOL_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(shortOne.length, n);
    const PathResult fits = get(kVortestCode, n + 1);
    EXPECT_EQ(fits.result, YOL_S_OK);
    EXPECT_EQ(fits.length, n);
    EXPECT_EQ(fits.path, path);
  }
  const auto logged = entries();
  // Only the two short calls log, in the order of the loop: wide first, then narrow.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].text, "0xE08100D4 (category 0): " + ownIdString() + ": YolGetMessageDllPathW: a name or path of " +
                                hex(n) + " characters does not fit a buffer of " + hex(n) + ".");
  EXPECT_NE(logged[1].text.find("YolGetMessageDllPathA"), std::string::npos);
}

TEST_F(MessagePaths, AnExpandablePathTakesTheEnvironmentAndNeedsRoomForTheTerminator) {
  ::setenv("YOLTEST_DIR", scratch().c_str(), 1);
  registerMessageFile("VORTEST", "%YOLTEST_DIR%/m.cat");
  const std::string expanded = scratch() + "/m.cat";
  const auto n = static_cast<std::uint32_t>(expanded.size());
  for (auto get : {pathW, pathA}) {
    const PathResult fits = get(kVortestCode, n + 1);
    EXPECT_EQ(fits.result, YOL_S_OK);
    EXPECT_EQ(fits.length, n);
    EXPECT_EQ(fits.path, expanded);
    // A caller can use this length directly as the size for a second call. For a plain path it
    // would have to add one for the terminator.
    const PathResult shortOne = get(kVortestCode, n);
    EXPECT_EQ(shortOne.result, YOL_E_MSGPATH_TOO_LONG);
    EXPECT_EQ(shortOne.length, n + 1) << "the expansion's count, terminator included";
  }
  const auto logged = entries();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].text, "0xE08100D1 (category 0): " + ownIdString() + ": YolGetMessageDllPathW: the expanded message "
                                "library path needs " + hex(n + 1) + " characters; the buffer holds " + hex(n) + ".");

  // The narrow form goes through 256 wide characters of its own.
  ::setenv("YOLTEST_DIR", ("/" + std::string(300, 'd')).c_str(), 1);
  // A slash, 300 letters and "/m.cat" make 307 characters. They fit the caller's 400 in the wide
  // form, but not the 256 the narrow form expands into, however large the caller's buffer is.
  EXPECT_EQ(pathW(kVortestCode, 400).result, YOL_S_OK);
  EXPECT_EQ(pathA(kVortestCode, 400).result, YOL_E_MSGPATH_TOO_LONG);
  // A variable that is not set stays as written.
  ::unsetenv("YOLTEST_DIR");
  EXPECT_EQ(pathW(kVortestCode, 400).path, "%YOLTEST_DIR%/m.cat");
}

TEST_F(MessagePaths, PathsOfTheRegistryAreResolvedToPathsHere) {
  using namespace vor::settings;
  // The folder is created in lower case and has to exist, because "MSGS" in the registered path is
  // matched to it whatever the case. No VorTest.cat is created, and its name comes back as it was
  // written.
  ASSERT_EQ(::mkdir((scratch() + "/msgs").c_str(), 0755), 0);
  // Maps the drive letter C to the scratch folder, so "C:\" turns into that folder and the
  // backslashes after it into slashes.
  ASSERT_EQ(setString(HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\DriveMap", "C", scratch(), CreateKey::Yes), 0);
  registerMessageFile("VORTEST", "C:\\MSGS\\VorTest.cat", 1);
  EXPECT_EQ(pathW(kVortestCode, 300).path, scratch() + "/msgs/VorTest.cat");
  // A drive without a mapping is no path here: the text stays as written.
  registerMessageFile("VORTEST", "Q:\\msgs\\x.cat", 1);
  EXPECT_EQ(pathA(kVortestCode, 300).path, "Q:\\msgs\\x.cat");
}

// The rows follow the lookup step by step: no source for subsystem 0E1, no key, no value, a value
// that is too long, a value of the wrong type. The two value errors share one result and differ
// only in the logged number, 0x2 against 0xea.
TEST_F(MessagePaths, EachFailureReturnsItsCodeAndLogsItsStrings) {
  const std::string id = ownIdString();
  const std::string fn = "YolGetMessageDllPathW";
  struct Case {
    std::uint32_t code;
    YOL_RESULT result;
    std::string logged;
  } cases[] = {
      {0xE0E10001, YOL_E_MSGPATH_NO_SOURCE,
       "0xE08100CC (category 0): " + id + ": " + fn + ": no event source is known for the code (result 0xe08100cb)."},
      {0xE0C70001, YOL_E_MSGPATH_OPEN_KEY,
       "0xE08100CD (category 0): " + id + ": " + fn + ": the event log key of source KEYLESS cannot be opened (error 0x2)."},
      {0xE0C40001, YOL_E_MSGPATH_READ_VALUE,
       "0xE08100CF (category 0): " + id + ": " + fn + ": the value EventMessageFile cannot be read (error 0x2)."},
      {0xE0C60001, YOL_E_MSGPATH_READ_VALUE,
       "0xE08100CF (category 0): " + id + ": " + fn + ": the value EventMessageFile cannot be read (error 0xea)."},
      {0xE0C50001, YOL_E_MSGPATH_VALUE_TYPE,
       "0xE08100D2 (category 0): " + id + ": " + fn +
           ": EventMessageFile is of type 0x4, neither a plain nor an expandable string."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathW(static_cast<YOL_RESULT>(c.code), 64).result, c.result) << std::hex << c.code;
    // Reading the log here empties it before the narrow call, so each form must have written
    // exactly one event of its own.
    const auto logged = entries();
    ASSERT_EQ(logged.size(), 1u) << std::hex << c.code;
    EXPECT_EQ(logged[0].tag, "YOL");
    EXPECT_EQ(logged[0].text, c.logged);
    EXPECT_EQ(pathA(static_cast<YOL_RESULT>(c.code), 64).result, c.result) << std::hex << c.code;
    EXPECT_EQ(entries().size(), 1u);
  }
  std::uint32_t length = 0;
  char16_t buffer[8];
  // One null pointer is enough for a refusal, the length in the first call and the buffer in the
  // second. The event names the form that was called.
  EXPECT_EQ(YolGetMessageDllPathW(kVortestCode, nullptr, buffer, 8), YOL_E_NULL_POINTER);
  EXPECT_EQ(YolGetMessageDllPathA(kVortestCode, &length, nullptr, 8), YOL_E_NULL_POINTER);
  const auto logged = entries();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].text, "0xE08100C9 (category 0): " + id +
                                ": YolGetMessageDllPathA was called with a required pointer argument that is null.");
}

// VORTEST gets a real catalogue here, so a code can go all the way from its number to a text. The
// base class has to be set up first, since the world and the registry entry are built on it.
class MessageFormatting : public YolTest {
 protected:
  void SetUp() override {
    YolTest::SetUp();
    world_ = makeVortestWorld();
    registerMessageFile("VORTEST", world_.vortestCatalogue);
  }

  // Formats `code` with the strings as an argument array.
  std::pair<YOL_RESULT, std::string> format(YOL_RESULT code, std::vector<const char16_t*> strings = {},
                                            std::uint32_t flags = YOL_FORMAT_ARGUMENT_ARRAY,
                                            const void* source = nullptr, std::uint32_t language = 0) {
    char16_t buffer[128];
    std::uint32_t length = 0;
    // The strings go as an array in the va_list parameter, which is right only with
    // YOL_FORMAT_ARGUMENT_ARRAY. Tests that pass flags without it must leave the strings empty, so
    // that a null goes in their place.
    const YOL_RESULT r = YolFormatMessageW(code, &length, flags, source, language, buffer, 128,
                                           strings.empty() ? nullptr : reinterpret_cast<va_list*>(strings.data()));
    return {r, r == YOL_S_OK ? toUtf8(std::u16string(buffer, length)) : ""};
  }

  VortestWorld world_;
};

// Language 0 gives the English text here, the same as 0x0409, and 0x0407 gives the German one. The
// narrow form returns the umlaut as the single byte F6, where the wide result turned to UTF-8 has
// two.
TEST_F(MessageFormatting, CodesOfASourceComeFromItsCatalogueInTheLanguageAsked) {
  EXPECT_EQ(format(kVortestCode, {u"a", u"b"}).second, "Cannot open a on b.");
  EXPECT_EQ(format(kVortestCode, {u"a", u"b"}, YOL_FORMAT_ARGUMENT_ARRAY, nullptr, 0x0407).second,
            "Kann a auf b nicht \xC3\xB6" "ffnen.");
  EXPECT_EQ(format(kVortestCode, {u"a", u"b"}, YOL_FORMAT_ARGUMENT_ARRAY, nullptr, 0x0409).second,
            "Cannot open a on b.");
  // A caller's source plays no part for such a code.
  EXPECT_EQ(format(kVortestCode, {u"a", u"b"}, YOL_FORMAT_ARGUMENT_ARRAY, u"ignored").second, "Cannot open a on b.");
  // The narrow form, in Windows-1252.
  const char16_t* strings[] = {u"a", u"b"};
  char narrow[64];
  std::uint32_t length = 0;
  ASSERT_EQ(YolFormatMessageA(kVortestCode, &length, YOL_FORMAT_ARGUMENT_ARRAY, nullptr, 0x0407, narrow, 64,
                              reinterpret_cast<va_list*>(strings)),
            YOL_S_OK);
  EXPECT_EQ(std::string(narrow, length), "Kann a auf b nicht \xF6" "ffnen.");
  // From a string even for a code of the scheme; bit 29 clear: no catalogue.
  EXPECT_EQ(format(kVortestCode, {u"x"}, YOL_FORMAT_ARGUMENT_ARRAY | YOL_FORMAT_FROM_STRING, u"given %1").second,
            "given x");
  EXPECT_EQ(format(5, {}, YOL_FORMAT_FROM_SYSTEM).second, "Access is denied.");
  // Differs from kVortestCode only in the first digit, yet it goes to the system's texts. They
  // have no such number, hence the error 0x13d in the log.
  EXPECT_EQ(format(0x00A10001, {}, YOL_FORMAT_FROM_SYSTEM).first, YOL_E_FORMAT_NO_LIBRARY);
  const auto logged = entries();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].text, "0xE08100D8 (category 0): " + ownIdString() + ": formatting \"\" failed (error 0x13d).");
}

TEST_F(MessageFormatting, ASubsystemsCatalogueIsReadOnceAndKept) {
  // This first call loads the catalogue for subsystem 0A1. Afterwards the registry key is deleted
  // and the file overwritten with a line that would not parse, so the next text can only come from
  // the copy kept in memory.
  EXPECT_EQ(format(static_cast<YOL_RESULT>(0x20A10004)).second, "Done.");
  ASSERT_EQ(vor::settings::deleteTree(vor::settings::HKLM,
                                      "System\\CurrentControlSet\\Services\\EventLog\\Application\\VORTEST"),
            0);
  writeFile("vortest.cat", "garbage\n");
  EXPECT_EQ(format(kVortestCode, {u"a", u"b"}).second, "Cannot open a on b.") << "neither registry nor file read again";
  // Subsystem 0xB02 has the same source but its own entry: looked up afresh.
  EXPECT_EQ(format(static_cast<YOL_RESULT>(0xEB020001)).first, YOL_E_FORMAT_NO_PATH);
}

TEST_F(MessageFormatting, FailuresLogTheCallersTextAndTheirNumbers) {
  const std::string id = ownIdString();
  // The first line is well formed and holds the very message asked for, but the second has no "=",
  // and that refuses the whole file.
  registerMessageFile("OTHER", writeFile("broken.cat", "E0C30001=fine\nE0C30002 no equals\n"));
  // Codes with bit 29 set need a catalogue and fail with a result for each step: path, load or
  // text. The codes 0 and 1 go straight to the formatter and share YOL_E_FORMAT_NO_LIBRARY, so
  // only the logged error number tells their failures apart. A failed path is logged twice, first
  // by the path lookup and then by the formatter. 0xE0A10001 fails with 0x57 because its text
  // needs two strings and gets none.
  struct Case {
    YOL_RESULT code;
    std::uint32_t flags;
    const void* source;
    YOL_RESULT result;
    std::vector<std::string> logged;  // the codes of the events, in order, and a piece of the last
    std::string piece;
  } cases[] = {
      {static_cast<YOL_RESULT>(0xE0E10001), 0, nullptr, YOL_E_FORMAT_NO_PATH, {"0xE08100CC", "0xE08100D5"},
       ": formatting \"\": the message library's path cannot be found (result 0xe08100cc)."},
      {static_cast<YOL_RESULT>(0xE0C30001), 0, nullptr, YOL_E_FORMAT_LOAD, {"0xE08100D6"}, "broken.cat: line 2: has no"},
      {static_cast<YOL_RESULT>(0xE0A10099), 0, nullptr, YOL_E_FORMAT_FROM_LIBRARY, {"0xE08100D7"},
       ": formatting \"\" from the message library failed (error 0x13d)."},
      {static_cast<YOL_RESULT>(0xE0A10001), 0, nullptr, YOL_E_FORMAT_FROM_LIBRARY, {"0xE08100D7"}, "(error 0x57)"},
      {0, YOL_FORMAT_FROM_STRING, u"text %1 without values", YOL_E_FORMAT_NO_LIBRARY, {"0xE08100D8"},
       ": formatting \"text %1 without values\" failed (error 0x57)."},
      {0, YOL_FORMAT_FROM_STRING, nullptr, YOL_E_FORMAT_NO_LIBRARY, {"0xE08100D8"}, "(error 0x57)"},
      // A handle the library never gave out is not read, not even as text.
      {1, YOL_FORMAT_FROM_HMODULE, u"not a handle", YOL_E_FORMAT_NO_LIBRARY, {"0xE08100D8"},
       ": formatting \"\" failed (error 0x6)."},
      {1, YOL_FORMAT_FROM_HMODULE, nullptr, YOL_E_FORMAT_NO_LIBRARY, {"0xE08100D8"}, "(error 0x715)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format(c.code, {}, c.flags, c.source).first, c.result) << std::hex << c.code;
    const auto logged = entries();
    ASSERT_EQ(logged.size(), c.logged.size()) << std::hex << c.code;
    // The first ten characters are "0x" and the eight digits of the event's code.
    for (std::size_t i = 0; i < logged.size(); ++i) EXPECT_EQ(logged[i].text.substr(0, 10), c.logged[i]);
    EXPECT_NE(logged.back().text.find(c.piece), std::string::npos) << logged.back().text;
  }
  std::uint32_t length = 0;
  char16_t buffer[4];
  EXPECT_EQ(YolFormatMessageW(kVortestCode, nullptr, 0, nullptr, 0, buffer, 4, nullptr), YOL_E_NULL_POINTER);
  // With both pointers null there is still only one event, as the count of three below shows.
  EXPECT_EQ(YolFormatMessageA(kVortestCode, nullptr, 0, nullptr, 0, nullptr, 4, nullptr), YOL_E_NULL_POINTER);
  // The buffer is too small: the length out is 0.
  EXPECT_EQ(YolFormatMessageW(static_cast<YOL_RESULT>(0x20A10004), &length, 0, nullptr, 0, buffer, 4, nullptr),
            YOL_E_FORMAT_FROM_LIBRARY);
  // "Done." needs six characters with its terminator and the buffer has four, which is the error
  // 0x7a in the last event.
  EXPECT_EQ(length, 0u);
  const auto logged = entries();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_NE(logged[0].text.find("YolFormatMessageW was called with a required pointer"), std::string::npos);
  EXPECT_NE(logged[1].text.find("YolFormatMessageA was called"), std::string::npos);
  EXPECT_NE(logged[2].text.find("(error 0x7a)"), std::string::npos);
}
