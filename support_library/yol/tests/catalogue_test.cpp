/*
 * Checks the reader of message catalogues on text in memory, on paths that hold no usable
 * catalogue, and on randomly damaged text. Parsing gives either a catalogue or an error with a
 * line number, and two small helpers turn the first kind into strings that a table of cases can
 * compare. The file loader adds a numeric error and a reason on top of that. The last test also
 * sends the messages that survive damage through the formatter, since a message is only of use
 * once it can be expanded within a limit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <string>
#include <variant>

#include "support_library/yol/catalogue.h"
#include "support_library/yol/formatter.h"
#include "support_library/yol/text.h"
#include "support_library/yol/tests/yol_test_support.h"

using namespace vor::yol;

namespace {

// The reference points into the argument, so the variant must outlive it. When parsing failed, the
// test is marked as failed and goes on with a shared empty catalogue, which avoids reading the
// wrong side of the variant.
const Catalogue& parsed(const std::variant<Catalogue, Catalogue::Error>& v) {
  if (const auto* e = std::get_if<Catalogue::Error>(&v)) ADD_FAILURE() << e->describe();
  static const Catalogue empty = std::get<Catalogue>(Catalogue::parse(""));
  const auto* c = std::get_if<Catalogue>(&v);
  return c ? *c : empty;
}

std::string textOf(const Catalogue& c, std::uint32_t id, std::uint16_t lang) {
  const std::u16string* t = c.find(id, lang);
  return t ? toUtf8(*t) : "<none>";
}

}  // namespace

TEST(Catalogue, ReadsMessagesAndChoosesTheLanguageAskedThenNeutralThenFirst) {
  const auto v = Catalogue::parse(
      "\xEF\xBB\xBF# a comment\r\n"
      "\r\n"
      "   \t\n"
      "E0A10001=Cannot open %1 on %2.\r\n"
      "0xe0a10001:0407=Kann %1 nicht \xC3\xB6" "ffnen.\n"
      "1:0x40C=premier\n"
      "1:0407=erste\n"
      "2=\n"
      "3=a = b # not a comment\n");
  const Catalogue& c = parsed(v);
  ASSERT_EQ(c.messages().size(), 6u);
  EXPECT_EQ(c.messages()[0].line, 4);
  struct Case {
    std::uint32_t id;
    std::uint16_t lang;
    std::string text;
  } cases[] = {
      {0xE0A10001, 0x0407, "Kann %1 nicht \xC3\xB6" "ffnen."},
      {0xE0A10001, 0x0409, "Cannot open %1 on %2."},  // neutral (no language) is the first neutral
      {0xE0A10001, 0, "Cannot open %1 on %2."},
      {1, 0x0407, "erste"},
      {1, 0x0409, "premier"},  // no neutral: the first of the file
      {2, 0, ""},
      {3, 0, "a = b # not a comment"},
      {4, 0, "<none>"},
  };
  for (const auto& k : cases) EXPECT_EQ(textOf(c, k.id, k.lang), k.text) << std::hex << k.id << " " << k.lang;
}

TEST(Catalogue, RefusesAMalformedTextNamingTheLine) {
  // Duplicates are judged by value and not by spelling: "1" and "0x1" are the same id, and "409"
  // and "0409" the same language. The text with a NUL is given with its length of 15, because a
  // plain literal would end at the NUL.
  struct Case {
    std::string text;
    int line;
    std::string reason;
  } cases[] = {
      {"1=a\nno equals sign\n", 2, "has no \"=\""},
      {"=text\n", 1, "message id \"\" is not 1 to 8 hex digits"},
      {"123456789=x\n", 1, "message id \"123456789\""},
      {"E0G1=x\n", 1, "message id \"E0G1\""},
      {" 1=x\n", 1, "message id \" 1\""},
      {"1:=x\n", 1, "language id \"\" is not 1 to 4 hex digits"},
      {"1:12345=x\n", 1, "language id \"12345\""},
      {"1:04 07=x\n", 1, "language id \"04 07\""},
      {"1=a\n2=b\n0x1=c\n", 3, "was already given on line 1"},
      {"1:409=a\n1:0409=b\n", 2, "was already given on line 1"},
      {"1=ok\n2=bad \xC3(\n", 2, "not valid UTF-8"},
      {std::string("1=nul \0 inside\n", 15), 1, "NUL"},
      {"1=a\rb\n", 1, "carriage return"},
      {"# fine\n\n" + std::string(300, 'F') + "=x\n", 3, "..."},
  };
  for (const auto& k : cases) {
    const auto v = Catalogue::parse(k.text);
    const auto* e = std::get_if<Catalogue::Error>(&v);
    ASSERT_NE(e, nullptr) << k.text;
    EXPECT_EQ(e->line, k.line) << k.text;
    EXPECT_NE(e->describe().find(k.reason), std::string::npos) << e->describe();
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the description begins with the line number.
    EXPECT_EQ(e->describe().rfind("line " + std::to_string(k.line) + ": ", 0), 0u) << e->describe();
    EXPECT_LT(e->describe().size(), 200u) << "a refused line is quoted short";
  }
}

TEST(Catalogue, FilesThatAreNoCatalogueAreRefusedWithTheirReason) {
  const std::string dir = yoltest::scratch();
  const std::string fifo = dir + "/fifo.cat";
  // Opening a fifo for reading normally blocks until someone opens it for writing. Nobody does so
  // here, so a loader that waited would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A path that leads through a regular file gives 3, while a missing file or folder gives 2. The
  // large file is one byte over the limit and consists of a single comment line, so its size alone
  // is what can be objected to.
  struct Case {
    std::string path;
    std::uint32_t error;
    std::string reason;
  } cases[] = {
      {dir + "/missing.cat", 2, "cannot open"},
      {dir + "/nofolder/x.cat", 2, "cannot open"},
      {yoltest::writeFile("plain", "x") + "/x.cat", 3, "cannot open"},
      {dir, 5, "is a folder"},
      {fifo, 13, "not a regular file"},  // and does not wait for a writer
      {yoltest::writeFile("big.cat", std::string(kMaxCatalogueBytes + 1, '#')), 8, "larger than"},
      {yoltest::writeFile("bad.cat", "1=a\n\nbroken\n"), 13, "bad.cat: line 3: "},
  };
  for (const auto& k : cases) {
    const LoadedCatalogue loaded = loadCatalogue(k.path);
    EXPECT_FALSE(loaded.catalogue) << k.path;
    EXPECT_EQ(loaded.error, k.error) << k.path;
    EXPECT_NE(loaded.reason.find(k.reason), std::string::npos) << loaded.reason;
  }
  const LoadedCatalogue good = loadCatalogue(yoltest::writeFile("good.cat", "1=one\n"));
  ASSERT_TRUE(good.catalogue);
  EXPECT_EQ(textOf(*good.catalogue, 1, 0), "one");
}

// Mutated catalogues and the messages they hold, formatted with a known
// number of insertion strings: refused or read, never a crash, an over-read
// or an unbounded result.
TEST(Catalogue, MutatedCataloguesAndTheirMessagesNeverBreakTheReaderOrTheFormatter) {
  const std::string seed =
      "# seed\n"
      "E0A10001=Cannot open %1 on %2.%n\n"
      "E0A10002:0407=%1!5d! %2!-8s! %3!x! %4!.3s!%0 gone\n"
      "3=%% %r%t% %.%! %q %99 %1!I64u! %2!c!\n";
  // The seed is fixed and the standard defines this generator's output, so a round that fails
  // fails again on the next run.
  std::mt19937 rng(20240607);
  const std::string alphabet = "%!0123456789:=#\n\r\t sdxXcCSpIlh.-+*EeAa\xC3\xA9\xFF";
  const char16_t* strings[] = {u"alpha", u"", u"gamma delta", u"\u20AC"};
  std::vector<std::uintptr_t> args;
  for (const char16_t* s : strings) args.push_back(reinterpret_cast<std::uintptr_t>(s));
  int accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the size, which lets an insertion go at the very end. Erasing and
      // overwriting need an existing character and wrap it round: with 10 characters, position 10
      // becomes 0.
      const std::size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 1:
          if (!text.empty()) text.erase(at % text.size(), 1 + rng() % 3);
          break;
        default:
          if (!text.empty()) text[at % text.size()] = alphabet[rng() % alphabet.size()];
          break;
      }
    }
    const auto v = Catalogue::parse(text);
    if (const auto* e = std::get_if<Catalogue::Error>(&v)) {
      EXPECT_GT(e->line, 0);
      continue;
    }
    ++accepted;
    for (const auto& m : std::get<Catalogue>(v).messages()) {
      std::u16string out;
      const std::size_t limit = 1 + rng() % 200;
      // The formatter is told that there are four arguments, so an insert such as %99 must be
      // refused and not fetched from beyond the array. The limit changes from 1 to 200 so that
      // messages also run out of room.
      const std::uint32_t r = expandMessage(m.text, kFormatArgumentArray, TextForm::Wide,
                                            FormatArgs::array(args.data(), args.size()), limit, out);
      if (r == 0) EXPECT_LE(out.size(), limit);
      else EXPECT_TRUE(r == kErrorInvalidParameter || r == kErrorInsufficientBuffer) << r;
    }
  }
  // A reader that refused everything would pass the loop without the formatter ever being called;
  // this makes sure that enough rounds reach it.
  EXPECT_GT(accepted, 100) << "the mutations should leave many catalogues readable";
}
