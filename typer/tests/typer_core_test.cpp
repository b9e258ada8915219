// The typer's Qt-free rules: the receive filter (a table of what node bytes
// become, and a bounded fuzz loop), the printer split, and the small texts.
#include <gtest/gtest.h>

#include <random>

#include "typer/common/receive_filter.h"
#include "typer/common/typer_texts.h"
#include "testing/support/running_clock.h"

namespace vor::typer {
namespace {

using Lines = std::vector<ReceivedLine>;
using Bytes = std::vector<std::uint8_t>;

// Takes the length from the view, so a std::string with NUL bytes inside reaches the filter whole.
// Chars above 0x7F become 128 to 255 whether or not char is signed.
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct Fed {
  Lines lines;
  int bells = 0;
};

// Feeds each read in turn to one filter.
Fed feed(const std::vector<std::string>& reads, bool formFeedToPrinter = false) {
  // One filter lives through all the reads of a call, so a line begun in one read can end in a
  // later one: "ABC" then "DEF\r" gives ABCDEF. The next call starts with nothing pending.
  ReceiveFilter filter;
  filter.setFormFeedToPrinter(formFeedToPrinter);
  Fed fed;
  for (const auto& r : reads)
    filter.receive(bytesOf(r), [&](const ReceivedLine& l) { fed.lines.push_back(l); }, [&] { ++fed.bells; });
  return fed;
}

// Expected record, in the order display, printer, echo, for text that all three streams treat
// alike. The printer's copy has no line end, and an empty line reaches it as one space.
ReceivedLine ended(const std::string& text) { return {text + "\r\n", text.empty() ? " " : text, text + "\r\n"}; }

std::string operator*(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Each row goes through a fresh filter and its whole list of lines is compared, so a missing,
// extra or reordered line fails. A full display ends a line when the read runs out, not at the
// 132nd character: 140 characters and a CR in one read stay one line, cut for the display alone,
// while a read of 132 followed by "MORE\r" gives two.
TEST(ReceiveFilter, WhatNodeBytesBecome) {
  const std::string esc = "\x1b", prompt = " INPER";
  const std::string wide = std::string("0123456789") * 14;  // 140 characters
  std::vector<std::string> prompts13(13, prompt);
  // A read holding just the prompt is handed on at once without a line end. The thirteenth in a
  // row differs: its display and echo copies gain CR LF, while the printer's copy stays bare.
  Lines thirteen(12, ReceivedLine{prompt, prompt, prompt});
  thirteen.push_back({prompt + "\r\n", prompt, prompt + "\r\n"});
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    bool formFeedToPrinter;
    Lines lines;
    int bells = 0;
  } cases[] = {
      {"a line in one read", {"ABC\r\n"}, false, {ended("ABC")}},
      {"a line over two reads", {"ABC", "DEF\r"}, false, {ended("ABCDEF")}},
      {"a lone CR", {"\r"}, false, {{"\r\n", " ", "\r\n"}}},
      {"LF alone ends nothing", {"A\nB\r"}, false, {ended("AB")}},
      {"ESC drops the byte after it", {"X" + esc + "AY\r"}, false, {ended("XY")}},
      {"ESC at the end of a read drops only itself", {"X" + esc, "AY\r"}, false, {ended("XAY")}},
      {"ESC SO keeps SO for the display", {"X" + esc + "\x0eY\r"}, false, {{"X\x0eY\r\n", "XY", "XY\r\n"}}},
      {"FF ends the line, printed only when asked", {"AB\x0c"}, false, {ended("AB")}},
      {"FF to the printer", {"AB\x0c"}, true, {{"AB\r\n", "AB\x0c", "AB\r\n"}}},
      {"control characters by stream",
       {std::string("a\bb\tc\x0b" "d\x0e" "e\x0f" "f\r")},
       false,
       {{"a\bb\tc\x0b" "d\x0e" "e\x0f" "f\r\n", "a\bb\tc\x0b" "def", "a\bb\tcdef\r\n"}}},
      {"other bytes dropped", {std::string("A\x01\x1f\x7f\x80\xff\x1c" "B\r")}, false, {ended("AB")}},
      {"BEL rings and is not kept", {"A\x07" "B\x07\r"}, false, {ended("AB")}, 2},
      {"NUL bytes vanish, also first", {std::string("\0A\0B\r", 5)}, false, {ended("AB")}},
      {"NUL between ESC and its byte", {std::string("X\x1b\0" "AY\r", 6)}, false, {ended("XY")}},
      {"140 characters: the display keeps 132",
       {wide + "\r"},
       false,
       {{wide.substr(0, 132) + "\r\n", wide, wide + "\r\n"}}},
      {"a display past 131 ends the line without CR",
       {wide.substr(0, 132), "MORE\r"},
       false,
       {{wide.substr(0, 132) + "\r\n", wide.substr(0, 132), wide.substr(0, 132) + "\r\n"}, ended("MORE")}},
      {"thirteen prompts, one read each", prompts13, false, thirteen},
      {"two prompts in a read wait for a line end",
       {prompt + prompt, "\r"},
       false,
       {ended(prompt + prompt)}},
      {"a prompt ended at once is shown with its end", {prompt + "\r"}, false, {ended(prompt)}},
      {"a prompt, then text", {prompt, "OK\r"}, false, {{prompt, prompt, prompt}, ended("OK")}},
      {"an empty read hands on nothing", {"", "AB", "", "\r"}, false, {ended("AB")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Fed fed = feed(c.reads, c.formFeedToPrinter);
    EXPECT_EQ(fed.lines, c.lines);
    EXPECT_EQ(fed.bells, c.bells);
  }
}

// The flood has no CR. The first line ends when echo and printer reach 65536 characters; the
// remaining 4464 end with the read, because they have filled the display again.
TEST(ReceiveFilter, EchoAndPrinterLinesEndAt64KiBAndLoseNothing) {
  const std::string flood(70000, 'x');
  const Fed fed = feed({flood});
  ASSERT_EQ(fed.lines.size(), 2u);
  EXPECT_EQ(fed.lines[0].echo, std::string(65536, 'x') + "\r\n");
  EXPECT_EQ(fed.lines[0].printer, std::string(65536, 'x'));
  EXPECT_EQ(fed.lines[0].display, std::string(132, 'x') + "\r\n");
  EXPECT_EQ(fed.lines[1].echo, std::string(70000 - 65536, 'x') + "\r\n");
}

TEST(ReceiveFilter, AnyBytesInAnySplitStayInBoundsAndTheEchoKeepsEveryCharacter) {
  // The fixed seed, with plain remainders instead of library distributions, gives the same streams
  // on every run, so a reported round number can be reproduced.
  std::mt19937 rng(20260521);
  // Pieces that exercise the rules, among random bytes.
  const std::vector<std::string> pieces = {"\r", "\n", "\x0c", "\x1b", " INPER", "\x07", std::string(1, '\0'), "\x0e"};
  for (int round = 0; round < 2000; ++round) {
    std::string stream;
    // Zero parts is possible, so an empty stream followed by the closing CR is covered too.
    const int parts = static_cast<int>(rng() % 40);
    for (int i = 0; i < parts; ++i) {
      if (rng() % 3 == 0) {
        stream += pieces[rng() % pieces.size()];
      } else {
        const int n = static_cast<int>(rng() % 200);
        for (int k = 0; k < n; ++k) stream += static_cast<char>(rng() % 256);
      }
    }
    // ESC swallows the byte after it, but just itself at the end of a read, so what survives
    // depends on the random split. Odd rounds remove ESC, which makes their echo predictable from
    // the stream alone.
    const bool withEsc = round % 2 == 0;
    if (!withEsc) std::erase(stream, '\x1b');
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < stream.size();) {
      // At least one byte is taken each time, so the loop ends, and the minimum keeps the last
      // read inside the stream.
      const std::size_t n = std::min<std::size_t>(1 + rng() % 600, stream.size() - at);
      reads.push_back(stream.substr(at, n));
      at += n;
    }
    // The closing CR brings out whatever is still pending; without it the tail of the stream would
    // be missing from the echo compared below.
    reads.push_back("\r");
    const Fed fed = feed(reads, round % 3 == 0);
    std::string echoed;
    for (const auto& l : fed.lines) {
      ASSERT_FALSE(l.display.empty() && l.printer.empty() && l.echo.empty());
      ASSERT_LE(l.display.size(), ReceiveFilter::kDisplayWidth + 2);
      // The permitted control characters differ by stream: SO and SI pass to the display alone, FF
      // to the printer alone, VT to both of these but not to the echo.
      for (const char c : l.display) ASSERT_TRUE((c >= 0x20 && c <= 0x7E) || std::string_view("\b\t\x0b\x0e\x0f\r\n").find(c) != std::string_view::npos);
      for (const char c : l.printer) ASSERT_TRUE((c >= 0x20 && c <= 0x7E) || std::string_view("\b\t\x0b\x0c").find(c) != std::string_view::npos);
      for (const char c : l.echo) ASSERT_TRUE((c >= 0x20 && c <= 0x7E) || std::string_view("\b\t\r\n").find(c) != std::string_view::npos);
      // Line ends are left out because the filter also adds them where it splits a long line, so
      // they need not match those in the stream.
      for (const char c : l.echo)
        if (c != '\r' && c != '\n') echoed += c;
    }
    if (!withEsc) {
      std::string expected;
      for (const char c : stream)
        if ((c >= 0x20 && c <= 0x7E) || c == '\b' || c == '\t') expected += c;
      ASSERT_EQ(echoed, expected) << "round " << round;
    }
  }
}

// Just a form feed in last place is split off; one inside the text stays there. No empty store is
// made, so a lone form feed gives one entry and empty text gives none.
TEST(PrinterStores, FormFeedAtTheEndGoesAlone) {
  EXPECT_EQ(printerStores(""), std::vector<std::string>{});
  EXPECT_EQ(printerStores("AB"), std::vector<std::string>{"AB"});
  EXPECT_EQ(printerStores("AB\f"), (std::vector<std::string>{"AB", "\f"}));
  EXPECT_EQ(printerStores("\f"), std::vector<std::string>{"\f"});
  EXPECT_EQ(printerStores("A\fB"), std::vector<std::string>{"A\fB"});
}

// Arguments run year, month, day, hour, minute, second.
constexpr auto at = testsupport::utcTime;

TEST(TyperTexts, StampsAndEchoFileNames) {
  // The tests run with TZ=UTC.
  EXPECT_EQ(makeTimeStamp(at(2001, 3, 7, 14, 5, 9)), "03/07/01 02:05:09 PM");
  // Midnight and noon are the edges of the twelve-hour clock: hour 0 shows as 12 AM, and hour 12
  // stays 12 PM.
  EXPECT_EQ(makeTimeStamp(at(2010, 12, 31, 0, 0, 0)), "12/31/10 12:00:00 AM");
  EXPECT_EQ(makeTimeStamp(at(2010, 1, 2, 12, 30, 0)), "01/02/10 12:30:00 PM");
  EXPECT_EQ(dayText(at(2005, 3, 5, 23, 59, 59)), "20050305");
  EXPECT_EQ(MakeEchoFileName("EchoPrint\\", "N1", "Brimso", 50020, at(2005, 3, 5, 9, 0, 0)),
            "EchoPrint\\N1_Brimso_50020_20050305.txt");
  // No separator of its own: the folder and the node's name run together.
  EXPECT_EQ(MakeEchoFileName("EchoPrint", "N1", "BAD DEVICE TYPE", 7, at(2005, 3, 5, 9, 0, 0)),
            "EchoPrintN1_BAD DEVICE TYPE_7_20050305.txt");
}

// Without a dot both release numbers are zero. Otherwise each side gives its leading digits, so
// "10x.3y" is 10 and 3, and a third part is ignored.
TEST(TyperTexts, ReleaseNumbersAndVersions) {
  struct Case {
    const char* text;
    ReleaseNumbers numbers;
  } releases[] = {{"2.1", {2, 1}},   {" 3.14 ", {3, 14}}, {"7", {0, 0}},     {"", {0, 0}},
                  {"a.b", {0, 0}},   {"2.1.5", {2, 1}},   {"10x.3y", {10, 3}}, {".5", {0, 5}},
                  {"Failed to read registry", {0, 0}}};
  for (const auto& c : releases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseReleaseNumbers(c.text), c.numbers);
  }
  // The major number sits in the high byte and the minor in the low one: 2 * 256 + 1 is 0x0201.
  EXPECT_EQ(parseReleaseNumbers("2.1").version(), 0x0201);
  struct Version {
    const char* record;
    const char* text;
  } versions[] = {{"1.0.0", "1.0.0.0"}, {"2.1.0.11", "2.1.0.11"}, {"1.x.3", "1.0.3.0"},
                  {"70000.1", "0.1.0.0"}, {"5", "5.0.0.0"},        {"", ""}};
  // Absent or non-numeric parts become 0, and so does 70000, which does not fit 16 bits and is not
  // wrapped to 4464. An empty record stays empty instead of becoming four zeros.
  for (const auto& v : versions) {
    SCOPED_TRACE(v.record);
    EXPECT_EQ(fourPartVersion(v.record), v.text);
  }
}

TEST(TyperTexts, FramesOfLinesAndBreaks) {
  // The fourth leading byte tells the frames apart, 0 for a line and 1 for a break; both end in
  // CR, even with no text.
  EXPECT_EQ(lineFrame("HELLO"), (Bytes{0, 0, 0, 0, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x0D}));
  EXPECT_EQ(lineFrame(""), (Bytes{0, 0, 0, 0, 0x0D}));
  EXPECT_EQ(breakFrame(), (Bytes{0, 0, 0, 1, 0x0D}));
  EXPECT_EQ(trimRight("LOGON \t\r\n"), "LOGON");
  EXPECT_EQ(trimRight(" A B "), " A B");
}

TEST(InputHistory, KeepsNineteenAndRecallsWithinThem) {
  InputHistory h;
  h.add("");
  EXPECT_EQ(h.count(), 0);
  // At index 0, recalling older shows entry 0 again and stays.
  EXPECT_EQ(h.recallOlder(), "");
  EXPECT_EQ(h.index(), 0);
  // Twenty-five lines against room for nineteen push out the oldest six, so entry 0 becomes L7.
  // The empty line added earlier took no place.
  for (int i = 1; i <= 25; ++i) h.add("L" + std::to_string(i));
  EXPECT_EQ(h.count(), 19);
  EXPECT_EQ(h.entry(0), "L7");
  EXPECT_EQ(h.entry(18), "L25");
  std::string shown;
  for (int i = 0; i < 19; ++i) shown = h.recallNewer();
  EXPECT_EQ(shown, "L25");
  EXPECT_EQ(h.index(), 19);
  // From index 19 the most recent line shows.
  EXPECT_EQ(h.recallNewer(), "L25");
  EXPECT_EQ(h.index(), 19);
  // Index 19 is one past the last entry and shows L25, as does index 18, so stepping back gives
  // L25 twice before L24 at index 17.
  EXPECT_EQ(h.recallOlder(), "L25");
  EXPECT_EQ(h.recallOlder(), "L25");
  EXPECT_EQ(h.recallOlder(), "L24");
}

TEST(SizePresets, MidSizeAndQuarters) {
  const Rect work{0, 0, 1000, 800};
  // Rectangles are left, top, right, bottom, not width and height. Here 250 is a quarter of the
  // width, and 800 and 640 are four fifths of the width and height.
  EXPECT_EQ(midSizeRect(work), (Rect{250, 10, 800, 640}));
  struct Case {
    int corner;
    Rect rect;
  } cases[] = {{0, {0, 0, 500, 400}},   {1, {500, 0, 1000, 400}}, {2, {0, 400, 500, 800}},
               {3, {500, 400, 1000, 800}}, {7, {100, 50, 300, 150}}, {-1, {100, 50, 300, 150}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.corner);
    // Corners 0 to 3 run top left, top right, bottom left, bottom right. Other numbers ignore the
    // work area and give the middle half of the last rectangle: 400 by 200 becomes 100 to 300
    // across and 50 to 150 down.
    EXPECT_EQ(quarterRect(work, c.corner, Rect{0, 0, 400, 200}), c.rect);
  }
}

}  // namespace
}  // namespace vor::typer
