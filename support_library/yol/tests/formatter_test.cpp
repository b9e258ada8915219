/*
 * Checks how message texts expand, from the lowest layer upwards. Tables of texts and values go
 * through expandMessage by way of expand; formatMessage adds the buffer, the terminator and the
 * last error; the YolFormatMessage calls add values passed as a va_list or an array. Two language
 * tests cover the mapping of locale names to language ids and the environment variables it starts
 * from. Two random tests compare plain inserts with their written-out form and hold results to the
 * room given. Both draw from fixed seeds, so a failing round comes back on the next run.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/settings/settings.h"
#include "support_library/yol/formatter.h"
#include "support_library/yol/include/yol_messages.h"
#include "support_library/yol/languages.h"
#include "support_library/yol/text.h"

using namespace vor::yol;

namespace {

// Strings and numbers alike travel as pointer-sized integers, so a string goes in as its address
// and must outlive the call.
std::uintptr_t p(const void* v) { return reinterpret_cast<std::uintptr_t>(v); }

// Formats `text` (wide) with the values given, their count known.
std::string expand(std::u16string_view text, std::vector<std::uintptr_t> values, std::uint32_t flags = 0,
                   TextForm form = TextForm::Wide, std::uint32_t* error = nullptr) {
  // The count goes along with the values, so an insert past the last one can be refused and not
  // read. 4096 limits the output's length, far above what the tables produce. A failure becomes a
  // text such as "<error 87>", which then shows in the comparison with the expected text.
  std::u16string out;
  const std::uint32_t r = expandMessage(text, flags, form, FormatArgs::array(values.data(), values.size()), 4096, out);
  if (error) *error = r;
  return r ? "<error " + std::to_string(r) + ">" : toUtf8(out);
}

// YolFormatMessageW from a string with the arguments as a real va_list.
std::uint32_t formatFromStringV(std::uint32_t* length, char16_t* buffer, std::uint32_t size, const char16_t* text,
                                ...) {
  // The formatter reads the values through the address of ap, so va_end has to wait until the call
  // is back. A va_list carries no count: the caller must pass a value for each insert, of the type
  // the insert names.
  va_list ap;
  va_start(ap, text);
  const YOL_RESULT r = YolFormatMessageW(0, length, YOL_FORMAT_FROM_STRING, text, 0, buffer, size, &ap);
  va_end(ap);
  return static_cast<std::uint32_t>(r);
}

}  // namespace

// "%0" ends the text, so "kept%0 dropped %1" needs no value; "% " gives a space alone, so "100%
// sure" loses its sign; an unknown letter keeps its "%". The size prefix cuts the value first:
// 0x1FFFF with "h" is 0xFFFF, thus -1 or 65535, and 0x100000005 with "l" is 5, since "l" means 32
// bits here. An insert number has at most two digits, so "%100" is insert 10 followed by "0".
TEST(Formatter, InsertsAndEscapesFollowThePlatformRules) {
  const char16_t* wa = u"alpha";
  const char* na = "b\xE9ta";  // Windows-1252
  struct Case {
    std::u16string text;
    std::vector<std::uintptr_t> args;
    std::string expected;
  } cases[] = {
      {u"Cannot open %1 on %2.", {p(u"a"), p(u"b")}, "Cannot open a on b."},
      {u"%2 before %1, %1 again", {p(u"x"), p(u"y")}, "y before x, x again"},
      {u"line%nnext%rcr%ttab% space%.dot%!bang%%pct", {}, "line\r\nnext\rcr\ttab space.dot!bang%pct"},
      {u"kept%0 dropped %1", {}, "kept"},
      {u"100%% sure, 100% sure, %q and a trailing %", {}, "100% sure, 100 sure, %q and a trailing %"},
      {u"%1!d! %1!u! %1!x! %1!X! %1!o!", {0xFFFFFFFFu}, "-1 4294967295 ffffffff FFFFFFFF 37777777777"},
      {u"[%1!5d!] [%1!-5d!] [%1!05d!] [%1!+d!] [%1!#x!]", {42}, "[   42] [42   ] [00042] [+42] [0x2a]"},
      {u"%1!hd! %1!hu!", {0x1FFFF}, "-1 65535"},
      {u"%1!I64d! %1!lld! %1!Iu!", {std::uintptr_t(-2)}, "-2 -2 18446744073709551614"},
      {u"%1!ld! %1!I32d!", {std::uintptr_t(0x100000005)}, "5 5"},
      {u"%1!.3d!|%1!8.3d!|", {7}, "007|     007|"},
      {u"[%1!6s!] [%1!-6s!] [%1!.2s!] [%1]", {p(wa)}, "[ alpha] [alpha ] [al] [alpha]"},
      {u"%1!S! %1!hs!", {p(na)}, "b\xC3\xA9ta b\xC3\xA9ta"},
      {u"%1!ls! %1!ws!", {p(wa)}, "alpha alpha"},
      {u"%1!c!%2!C!%3!3c!", {u'\u20AC', 0xE9, 'z'}, "\xE2\x82\xAC\xC3\xA9  z"},
      {u"%1 and %1!s!", {0}, "(null) and (null)"},
      {u"%1!p!", {0xAB}, "00000000000000AB"},
      {u"%10|%100", {1, 2, 3, 4, 5, 6, 7, 8, 9, p(u"ten")}, "ten|ten0"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.text, c.args), c.expected) << toUtf8(c.text);

  // The narrow form reads %s as narrow text and %S as wide.
  EXPECT_EQ(expand(u"%1 %2!S!", {p(na), p(wa)}, 0, TextForm::Narrow), "b\xC3\xA9ta alpha");
  // Ignoring inserts keeps them as written; the escapes still apply.
  EXPECT_EQ(expand(u"%1!5d! and %2%n%%", {}, kFormatIgnoreInserts), "%1!5d! and %2\r\n%");
}

// A value that was not given must be reported, not fetched. With two strings, "%1 %2 %3" fails at
// the third insert although the first two could be expanded.
TEST(Formatter, BadInsertsAndShortRoomAreErrorsNeverReads) {
  struct Case {
    std::u16string text;
    std::vector<std::uintptr_t> args;
    std::uint32_t error;
  } cases[] = {
      {u"needs %1", {}, kErrorInvalidParameter},                  // no values at all
      {u"%1 %2 %3", {p(u"a"), p(u"b")}, kErrorInvalidParameter},  // beyond the strings given
      {u"%1!*d!", {5, 6}, kErrorInvalidParameter},                // "*" is not supported
      {u"%1!d", {5}, kErrorInvalidParameter},                     // no closing "!"
      {u"%1!!", {5}, kErrorInvalidParameter},
      {u"%1!f!", {5}, kErrorInvalidParameter},
      {u"%1!qd!", {5}, kErrorInvalidParameter},
      {u"%1!12345d!", {5}, kErrorInvalidParameter},
      {u"%1!.12345s!", {5}, kErrorInvalidParameter},
  };
  for (const auto& c : cases) {
    // Starts as 0, the value for success, so a row that expands after all fails the comparison.
    // The text from expand is dropped, as only the number counts here.
    std::uint32_t error = 0;
    expand(c.text, c.args, 0, TextForm::Wide, &error);
    EXPECT_EQ(error, c.error) << toUtf8(c.text);
  }
  std::u16string out;
  const std::uintptr_t one = 1;
  // A width of four digits is accepted, where the five of 12345 in the table are not. The error
  // here comes from the room: 9999 characters do not go into 100.
  EXPECT_EQ(expandMessage(u"%1!9999d!", 0, TextForm::Wide, FormatArgs::array(&one, 1), 100, out),
            kErrorInsufficientBuffer);
  // The limit counts characters without a terminator, so five fit a limit of 5 and six do not.
  EXPECT_EQ(expandMessage(u"12345", 0, TextForm::Wide, FormatArgs(), 5, out), 0u);
  EXPECT_EQ(expandMessage(u"123456", 0, TextForm::Wide, FormatArgs(), 5, out), kErrorInsufficientBuffer);
}

// The return value is the length without the terminator; 0 means failure, with the reason in the
// last error. An array of 8 therefore takes 7 characters, and a text of 8 is one too many.
TEST(Formatter, PlatformFormatterFillsTheCallersBufferOrFailsWithTheError) {
  char16_t wide[8];
  char narrow[8];
  MessageOrigin none;
  // From a string: exactly room for the text and its terminator, and one less.
  EXPECT_EQ(formatMessage(TextForm::Wide, kFormatFromString, u"1234567", none, 0, 0, wide, 8, {}), 7u);
  EXPECT_EQ(std::u16string(wide), u"1234567");
  // Cleared first, so that the error read below must come from this call.
  YolSetLastError(0);
  EXPECT_EQ(formatMessage(TextForm::Wide, kFormatFromString, u"12345678", none, 0, 0, wide, 8, {}), 0u);
  EXPECT_EQ(YolGetLastError(), kErrorInsufficientBuffer);
  // Narrow: Windows-1252 in and out; a character outside it is "?".
  const std::uintptr_t w = p(u"\u20AC\u0100");
  // In the narrow form "S" reads a wide string. U+20AC becomes the byte 0x80 and U+0100 becomes
  // "?"; with 0xE9 and the colon that makes 4 characters.
  EXPECT_EQ(formatMessage(TextForm::Narrow, kFormatFromString | kFormatArgumentArray, "\xE9:%1!S!", none, 0, 0, narrow,
                          8, FormatArgs::array(&w, 1)),
            4u);
  EXPECT_EQ(std::string(narrow), "\xE9:\x80?");

  // The flags must name one origin, with a source and a buffer where they are needed, and
  // allocation is refused. For a module handle the error held in the origin is passed on; an
  // origin without one gives kErrorNoMessageTable.
  struct Case {
    std::uint32_t flags;
    const void* source;
    MessageOrigin origin;
    std::uint32_t id;
    void* buffer;
    std::uint32_t error;
  } cases[] = {
      {kFormatFromString | kFormatAllocateBuffer, u"x", none, 0, wide, kErrorInvalidParameter},
      {kFormatFromString, nullptr, none, 0, wide, kErrorInvalidParameter},
      {kFormatFromString | kFormatFromSystem, u"x", none, 2, wide, kErrorInvalidParameter},
      {kFormatFromString, u"x", none, 0, nullptr, kErrorInvalidParameter},
      {0, nullptr, none, 2, wide, kErrorInvalidParameter},  // no origin at all
      {kFormatFromHmodule, nullptr, none, 1, wide, kErrorNoMessageTable},
      {kFormatFromHmodule, nullptr, MessageOrigin{nullptr, kErrorInvalidHandle}, 1, wide, kErrorInvalidHandle},
      {kFormatFromSystem, nullptr, none, 0x7FFF1234, wide, kErrorMessageNotFound},
  };
  for (const auto& c : cases) {
    YolSetLastError(0);
    EXPECT_EQ(formatMessage(TextForm::Wide, c.flags, c.source, c.origin, c.id, 0, c.buffer, 8, {}), 0u) << c.flags;
    EXPECT_EQ(YolGetLastError(), c.error) << c.flags;
  }
}

// Number 2 must read the same here as in the settings library, and EAGAIN as strerror words it. A
// number known to none of the sources gives an empty optional, the case formatMessage reports as
// kErrorMessageNotFound.
TEST(Formatter, SystemTextsComeFromTheRegistryNumbersTheLibrarysOwnAndErrno) {
  EXPECT_EQ(toUtf8(*systemText(2)), vor::settings::resultText(2));
  EXPECT_EQ(toUtf8(*systemText(87)), "The parameter is incorrect.");
  EXPECT_EQ(toUtf8(*systemText(122)), "The data area passed to a system call is too small.");
  EXPECT_EQ(toUtf8(*systemText(EAGAIN)), std::strerror(EAGAIN));
  EXPECT_FALSE(systemText(0x7FFF1234));
}

TEST(Formatter, ExportedFormatterTakesAVaListOrAnArray) {
  char16_t buffer[64];
  std::uint32_t length = 0;
  // The inserts are out of order. A va_list can only be read forwards, so reaching "%2" means
  // fetching "one" first and keeping it for "%1".
  EXPECT_EQ(formatFromStringV(&length, buffer, 64, u"%2 of %1: %3!d!", u"one", u"two", 42),
            static_cast<std::uint32_t>(YOL_S_OK));
  EXPECT_EQ(toUtf8(std::u16string(buffer, length)), "two of one: 42");

  // The array travels in the va_list parameter, and only YOL_FORMAT_ARGUMENT_ARRAY tells the
  // formatter to read it as an array. Leaving out the flag would have it walk these two values as
  // a va_list.
  const std::uintptr_t values[] = {p(u"x"), 7};
  ASSERT_EQ(YolFormatMessageW(0, &length, YOL_FORMAT_FROM_STRING | YOL_FORMAT_ARGUMENT_ARRAY, u"%1=%2!u!", 0, buffer,
                              64, reinterpret_cast<va_list*>(const_cast<std::uintptr_t*>(values))),
            YOL_S_OK);
  EXPECT_EQ(toUtf8(std::u16string(buffer, length)), "x=7");

  char narrow[64];
  ASSERT_EQ(YolFormatMessageA(5, &length, YOL_FORMAT_FROM_SYSTEM, nullptr, 0, narrow, 64, nullptr), YOL_S_OK);
  EXPECT_EQ(std::string(narrow, length), "Access is denied.");
}

// The codeset after "." and the modifier after "@" play no part. A territory without an id of its
// own falls back to its language, as de_BE to 0x0407, and an unknown language to 0x0409. A bare
// language has its own default: "pt" is 0x0816, not the 0x0416 of pt_BR.
TEST(Languages, LocalesMapToLanguageIds) {
  struct Case {
    const char* locale;
    std::uint16_t id;
  } cases[] = {
      {"C", 0x0409},        {"C.UTF-8", 0x0409},      {"POSIX", 0x0409},  {"", 0x0409},
      {"en_US.UTF-8", 0x0409}, {"en_GB", 0x0809},     {"de_DE.UTF-8", 0x0407}, {"de_CH.UTF-8", 0x0807},
      {"de_AT@euro", 0x0C07}, {"de_BE", 0x0407},      {"de", 0x0407},     {"fr_CA.ISO-8859-1", 0x0C0C},
      {"pt_BR", 0x0416},    {"pt", 0x0816},           {"ja_JP.eucJP", 0x0411}, {"zh_TW", 0x0404},
      {"xx_YY", 0x0409},    {"sv_FI", 0x081D},
  };
  for (const auto& c : cases) EXPECT_EQ(langIdOfLocale(c.locale), c.id) << c.locale;
  // Reads the environment of the test process, so this check depends on how the tests are started.
  EXPECT_EQ(userDefaultLangId(), 0x0409) << "tests run under LC_ALL=C.UTF-8";
}

// The first of LC_ALL, LC_MESSAGES and LANG with a value names the user's
// language; an empty one counts as unset.
TEST(Languages, TheUsersLanguageComesFromTheFirstLocaleVariableSet) {
  // The environment belongs to the whole process, so the old values are put back at the end. The
  // checks in between are EXPECT, which carry on after a failure; an ASSERT would leave before the
  // restore. The optional keeps an unset variable apart from one that is set but empty.
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  } saved[] = {{"LC_ALL", {}}, {"LC_MESSAGES", {}}, {"LANG", {}}};
  // The text is copied, because the pointer from getenv may go stale once setenv or unsetenv has
  // run.
  for (auto& v : saved)
    if (const char* now = std::getenv(v.name)) v.value = now;
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    std::uint16_t id;
  } cases[] = {
      {"de_DE.UTF-8", "fr_FR", "ja_JP", 0x0407}, {nullptr, "fr_FR", "ja_JP", 0x040C}, {"", "", "ja_JP", 0x0411},
      {nullptr, nullptr, "pt_BR", 0x0416},       {nullptr, nullptr, nullptr, 0x0409}, {"", "", "", 0x0409},
  };
  for (const auto& c : cases) {
    // Same order as in saved, since one index serves both. A null removes the variable; an empty
    // string sets it without a value.
    const char* values[] = {c.lcAll, c.lcMessages, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) ::setenv(saved[i].name, values[i], 1);
      else ::unsetenv(saved[i].name);
    }
    EXPECT_EQ(userDefaultLangId(), c.id) << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-")
                                         << " " << (c.lang ? c.lang : "-");
  }
  for (const auto& v : saved) {
    if (v.value) ::setenv(v.name, v.value->c_str(), 1);
    else ::unsetenv(v.name);
  }
}

// A message of plain inserts ("%1") is expanded in one pass; the same
// message with the inserts' default format written out ("%1!s!") goes
// through the general parser. Both must give the same text or error.
// (An insert already followed by "!" takes the general way in both.)
TEST(Formatter, PlainInsertsExpandAsTheirWrittenOutFormat) {
  std::mt19937 rng(11);
  // Pieces also join across their borders: "%" before "1" makes an insert, and "%1" before "1"
  // makes "%11", for which there is no value.
  const std::u16string pieces[] = {u"%",  u"%%", u"%0", u"%1", u"%2", u"%9", u"%10", u"%n", u"%r", u"%t", u"%.",
                                   u"%!", u"% ", u"%x", u"!",  u"1",  u"text", u"\u00E9", u"\r\n"};
  const char16_t* values[10] = {u"one", u"", u"three", u"\u00E9\u00E9", u"v5", u"v6", u"v7", u"v8", u"v9", u"v10"};
  std::uintptr_t args[10];
  for (int i = 0; i < 10; ++i) args[i] = reinterpret_cast<std::uintptr_t>(values[i]);
  for (int round = 0; round < 5000; ++round) {
    std::u16string plain;
    const int n = 1 + static_cast<int>(rng() % 10);
    for (int i = 0; i < n; ++i) plain += pieces[rng() % std::size(pieces)];
    // The twin: each insert of the plain text with "!s!" behind it.
    std::u16string written;
    for (std::size_t i = 0; i < plain.size();) {
      // An escape is copied as a pair, so the second sign of "%%" is not taken for the start of an
      // insert: "%%1" stays as it is, while "%10text" becomes "%10!s!text".
      if (plain[i] != u'%' || i + 1 == plain.size()) {
        written += plain[i++];
        continue;
      }
      const bool insert = plain[i + 1] >= u'1' && plain[i + 1] <= u'9';
      written += plain.substr(i, 2);
      i += 2;
      if (!insert) continue;
      // A second digit belongs to the insert's number, so the format must go behind both.
      if (i < plain.size() && plain[i] >= u'0' && plain[i] <= u'9') written += plain[i++];
      if (i == plain.size() || plain[i] != u'!') written += u"!s!";
    }
    // Without a rewritten insert both texts are the same and comparing them shows nothing.
    if (plain == written) continue;
    // With 0 to 10 values, inserts may point past the last one. Half the rounds have room for at
    // most 39 characters, so both ways must also agree on when the room runs out.
    const std::size_t count = rng() % 11;
    const std::size_t limit = rng() % 2 ? 4096 : rng() % 40;
    std::u16string plainOut, writtenOut;
    const std::uint32_t plainResult =
        expandMessage(plain, 0, TextForm::Wide, FormatArgs::array(args, count), limit, plainOut);
    const std::uint32_t writtenResult =
        expandMessage(written, 0, TextForm::Wide, FormatArgs::array(args, count), limit, writtenOut);
    ASSERT_EQ(plainResult, writtenResult) << toUtf8(plain) << " / " << toUtf8(written);
    // After an error only the codes have to agree; what the output strings then hold is left open.
    if (plainResult == 0) {
      ASSERT_EQ(plainOut, writtenOut) << toUtf8(plain);
    }
  }
}

// Random message texts and values through the formatter: a result within
// the room given, or one of its two errors.
TEST(Formatter, MutatedMessagesStayInsideTheirRoom) {
  std::mt19937 rng(7);
  const std::u16string pieces[] = {u"%",  u"!",   u"1", u"9", u"0", u"%1", u"%2!", u"!s!", u"d!", u"n", u"r", u"t",
                                   u".", u"-", u"05", u"I64", u"h", u"l", u"S", u"c", u"p", u"x", u"text", u"\u00E9"};
  // Text that reads as "x" narrow and as "xy" wide, so that every format may
  // read it either way without running past its end.
  alignas(char16_t) static const char both[] = {'x', 0, 'y', 0, 0, 0};
  for (int round = 0; round < 5000; ++round) {
    std::u16string text;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    // Nine copies of one address give "%1" to "%9" a value; a number of two digits, such as "%10",
    // has none and must end in kErrorInvalidParameter.
    const std::vector<std::uintptr_t> args(9, p(both));
    // From 0 to 63; with a limit of 0 only an empty result fits.
    const std::size_t limit = rng() % 64;
    const TextForm form = rng() % 2 ? TextForm::Wide : TextForm::Narrow;
    std::u16string out;
    // About a third of the rounds leave the inserts as written, which sets the escapes alone
    // against the limit.
    const std::uint32_t r = expandMessage(text, rng() % 3 == 0 ? kFormatIgnoreInserts : 0, form,
                                          FormatArgs::array(args.data(), args.size()), limit, out);
    if (r == 0) EXPECT_LE(out.size(), limit) << toUtf8(text);
    else EXPECT_TRUE(r == kErrorInvalidParameter || r == kErrorInsufficientBuffer) << toUtf8(text);
  }
}
