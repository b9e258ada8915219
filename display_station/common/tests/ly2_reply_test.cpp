// The reply builder over a real screen store: every message byte for byte.
#include "display_station/common/ly2_reply.h"
#include "display_station/common/screen_source.h"
#include "display_station/common/station_texts.h"

#include <gtest/gtest.h>

namespace vor::station {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins pieces of an expected message, so that a test can write header, attribute field, text and
// end byte separately.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Runs the reply builder against a real screen store and a pretend node. Tests write to the
// screen, call a request and compare the bytes in sent; what the node answers is set through
// status, and the log lines are collected in logged.
class ReplyTest : public ::testing::Test {
 protected:
  // Holds for what is written afterwards, so tests call it before put.
  void attributes(std::uint8_t a) { screen.SetCmdProperties(a); }
  void put(const std::string& codes, int col, int line) {
    std::int32_t x = col, y = line;
    // The reverse of the conversion in ScreenSource::run, so a code put here, such as 0xA3, comes
    // back as the same byte in the reply.
    screen.CmdPut(values::fromWindows1252(codes), x, y);
  }
  void clear(std::uint8_t a) {
    // Set before the clear so that the blanks take this attribute too; the expected bodies rely on
    // it with their leading 0x19 field.
    attributes(a);
    screen.ClearScreen();
  }
  // The replies to host requests carry 0 in the header's byte 3.
  static Bytes header(std::uint8_t col, std::uint8_t line, std::uint8_t chi = 0, std::uint8_t channel = 0) {
    const auto a = Ly2Reply::EncodeCursor(col, line);
    // Nine bytes: the CHI value is byte 3, the channel byte 5, and the cursor address fills the
    // last two.
    return {0, 0, 0, chi, 1, channel, 0x79, a[0], a[1]};
  }

  // The order of these members matters. The source refers to the screen and the reply to the
  // source, and the reply's callbacks use the members between, so the reply is built last and
  // destroyed first.
  zandorview::Ly2Screen screen;
  ScreenSource source{screen};
  std::vector<Bytes> sent;
  std::vector<std::string> logged;
  std::int32_t status = 0;
  int sentCalls = 0;
  Ly2Reply reply{source,
                 [this](const Bytes& buffer, std::int32_t n) {
                   // Only the first n bytes are the message, so the copy stops there instead of
                   // taking the whole buffer.
                   sent.emplace_back(buffer.begin(), buffer.begin() + n);
                   // Zero stands for a reply the node took; other values are refusals.
                   return status;
                 },
                 [this](const std::string& t) { logged.push_back(t); }, [this] { ++sentCalls; }};
};

TEST_F(ReplyTest, FixedMessagesAndCursorAddresses) {
  struct Address {
    int col, line;
    Bytes bytes;
  };
  for (const Address& a : {Address{0, 0, {0xE0, 0x00}}, Address{5, 1, {0xE0, 0x85}}, Address{5, 2, {0xE1, 0x05}},
                           Address{79, 47, {0xF7, 0xCF}}}) {
    const auto e = Ly2Reply::EncodeCursor(a.col, a.line);
    EXPECT_EQ(Bytes(e.begin(), e.end()), a.bytes) << a.col << "," << a.line;
  }
  reply.CHIReg = 0;
  reply.DGChannel = 5;
  reply.FCReg = 7;
  reply.SendFCI();
  reply.CHIReg = 128;
  reply.FCReg = 24;
  reply.DGChannel = 3;
  reply.FromToolBar("CLR");
  reply.x = 5;
  reply.y = 1;
  reply.SendXMITCursor();
  std::int32_t cx = 79, cy = 47;
  // SendCursor takes its position from the screen's caret, while SendXMITCursor above uses the x
  // and y of the reply. The two differ here so that a mix-up would show.
  screen.SetCaret(cx, cy);
  reply.SendCursor();
  ASSERT_EQ(sent.size(), 4u);
  // The function code message has no cursor address: 0x1B and the code follow the channel
  // directly.
  EXPECT_EQ(sent[0], (Bytes{0, 0, 0, 0, 1, 5, 0x1B, 7, 3}));
  // The toolbar text goes out with address 0,0, then function code 24 (0x18), an attribute field,
  // the letters and the end byte. CHIReg 128 appears as 0x80 in byte 3.
  EXPECT_EQ(sent[1], (Bytes{0, 0, 0, 0x80, 1, 3, 0x79, 0xE0, 0, 0x1B, 0x18, 0x19, 2, 0x43, 0x4C, 0x52, 3}));
  EXPECT_EQ(sent[2], cat({header(5, 1, 128, 3), {3}}));
  EXPECT_EQ(sent[3], cat({header(79, 47, 128, 3), {3}}));
  EXPECT_EQ(sentCalls, 4);
}

TEST_F(ReplyTest, CompressTable) {
  struct Case {
    std::string text;
    int col, line;
    // A repeat is written as 0x14, the character, the addresses of its first and last cell, and
    // 0x00. That takes seven bytes, and the cases show six equal characters left as they are and
    // seven compressed.
    Bytes bytes;
  };
  const Case cases[] = {
      {"AAAAAAAAAA", 0, 0, {0x14, 0x41, 0xE0, 0x00, 0xE0, 0x09, 0x00}},
      {"AAAAAA", 0, 0, {0x41, 0x41, 0x41, 0x41, 0x41, 0x41}},
      // A repeat past column 79 ends on the next line.
      {"BBBBBBBBBB", 75, 0, {0x14, 0x42, 0xE0, 0x4B, 0xE0, 0x84, 0x00}},
      // Text before and after a repeat; the position follows the text.
      {"xyCCCCCCCz", 0, 2, {0x78, 0x79, 0x14, 0x43, 0xE1, 0x02, 0xE1, 0x08, 0x00, 0x7A}},
      // The last cell of the screen wraps to the first.
      {"DDDDDDDD", 76, 47, {0x14, 0x44, 0xF7, 0xCC, 0xE0, 0x03, 0x00}},
  };
  for (const auto& c : cases) EXPECT_EQ(reply.Compress(c.text, c.col, c.line), c.bytes) << c.text;
}

TEST_F(ReplyTest, HostRequestedBodies) {
  clear(0x02);
  put("HELLO", 0, 2);
  reply.CHIReg = 0;
  reply.x = 0;
  reply.y = 2;
  reply.yStart = 2;
  reply.SendLine();
  reply.FCReg = 9;
  reply.SendFCLine();
  // Only the first line of the body moves to 0. x and y stay as they were, so the page still
  // carries the address 0,2 in its header.
  reply.yStart = 0;
  reply.SendPage();
  reply.SendCompPict();
  ASSERT_EQ(sent.size(), 4u);
  // Five letters and 75 blanks make the full line of 80.
  const Bytes line = cat({{0x19, 0x02}, {'H', 'E', 'L', 'L', 'O'}, Bytes(75, 0x20), {3}});
  EXPECT_EQ(sent[0], cat({header(0, 2), line}));
  EXPECT_EQ(sent[1], cat({header(0, 2), {0x1B, 9}, line}));
  // Two blank lines (160 cells) stand before the text, and the rest fills the screen's 48 * 80 =
  // 3840 cells.
  EXPECT_EQ(sent[2], cat({header(0, 2), {0x19, 0x02}, Bytes(160, 0x20), {'H', 'E', 'L', 'L', 'O'}, Bytes(3840 - 165, 0x20), {3}}));
  EXPECT_EQ(sent[3], cat({header(0, 2), {0x19, 0x02, 0x14, 0x20, 0xE0, 0x00, 0xE0, 0xCF, 0x00}, {'H', 'E', 'L', 'L', 'O'},
                          {0x14, 0x20, 0xE1, 0x05, 0xF7, 0xCF, 0x00}, {3}}));
}

TEST_F(ReplyTest, PartialPageCopiesTheMarkedFields) {
  clear(0x02);
  put("\xA3XY\xBD", 2, 0);
  put("\xA3Z\xBD", 10, 1);
  put("\xBD", 20, 1);  // a second end marker with no start between: the end
  put("\xA3QQ\xBD", 0, 5);
  reply.CHIReg = 0;
  reply.SendPartialPage();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], cat({header(2, 0), {0x19, 0x02, 0xA3, 'X', 'Y', 0xBD, 0xE0, 0x80, 0xA3, 'Z', 0xBD, 3}}));
}

TEST_F(ReplyTest, UnprotectedFieldsBetweenProtectedRuns) {
  // The whole screen starts out protected with 0x42, and the text is then written with 0x02, so it
  // is the only unprotected field.
  clear(0x42);
  attributes(0x02);
  put("ABCD", 5, 3);
  reply.CHIReg = 0;
  reply.SendUnprotSym();
  ASSERT_EQ(sent.size(), 1u);
  // The header names the field's first cell. After the text come the attribute and one blank of
  // the protected run that closes it.
  EXPECT_EQ(sent[0], cat({header(5, 3), {0x19, 0x02, 'A', 'B', 'C', 'D', 0x19, 0x42, 0x20, 3}}));
}

TEST_F(ReplyTest, RequestsThatFindNothingSendNothing) {
  struct Case {
    const char* what;
    // Called before the request, so each case prepares its own screen on the shared fixture.
    std::function<void()> screen;
    std::function<void()> request;
  };
  const Case cases[] = {
      {"no start marker", [&] { clear(0x02); }, [&] { reply.SendPartialPage(); }},
      {"start marker only in large characters", [&] { clear(0x22); put("\xA3X\xBD", 4, 4); },
       [&] { reply.SendPartialPage(); }},
      {"protected everywhere", [&] { clear(0x42); }, [&] { reply.SendUnprotSym(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, or a message from an earlier one would be blamed on the next.
    sent.clear();
    c.screen();
    c.request();
    EXPECT_TRUE(sent.empty());
  }
}

TEST_F(ReplyTest, AlternatingAttributesCutThePageAtTheBuffer) {
  for (int line = 0; line < 48; ++line)
    for (int col = 0; col < 80; ++col) {
      // The attribute changes at each cell, so each character costs three bytes. The 3840 cells
      // would need 11520, which is more than the buffer takes.
      attributes(static_cast<std::uint8_t>((line * 80 + col) % 2 ? 0x01 : 0x02));
      put("A", col, line);
    }
  reply.CHIReg = 0;
  // Both requests go through pointers to members. With no two neighbouring cells alike in
  // attribute, the compressed page finds no repeats and must be cut in the same way.
  for (auto request : {&Ly2Reply::SendPage, &Ly2Reply::SendCompPict}) {
    sent.clear();
    logged.clear();
    (reply.*request)();
    ASSERT_EQ(sent.size(), 1u);
    const Bytes& m = sent[0];
    EXPECT_EQ(m.size(), Ly2Reply::kBufferSize);
    // The end byte must survive the cut, so room for it has to be kept while the body is filled.
    EXPECT_EQ(m.back(), 0x03);
    // Whole elements only: attribute fields and one-character runs.
    for (std::size_t i = 9; i + 1 < m.size(); i += 3) {
      ASSERT_EQ(m[i], 0x19) << i;
      ASSERT_EQ(m[i + 2], 'A') << i;
    }
    // The cut is logged once per message, not once for each cell left out.
    EXPECT_EQ(logged.size(), 1u);
  }
}

TEST_F(ReplyTest, RefusedSendIsLoggedOnce) {
  for (std::int32_t code : {-5, 7}) {
    logged.clear();
    status = code;
    reply.SendFCI();
    // A refused message is not kept: the write position is back at 0, so the next one starts from
    // an empty buffer.
    EXPECT_EQ(reply.ReplyIndex(), 0);
    // Said when the next message goes out.
    status = 0;
    reply.SendFCI();
    // A run of a single refusal gets no second line with a count. numberText puts the blank before
    // 7 and none before -5.
    EXPECT_EQ(logged, std::vector<std::string>{"Send data return code =" + numberText(code)});
  }
}

// A node that stops taking replies: each run of refusals is said when it
// starts and once more with its count when it ends, whatever its length.
class Ly2ReplyRefusalLog : public ReplyTest {};

TEST_F(Ly2ReplyRefusalLog, RefusalsAreOneLinePerEpisodeWithTheCount) {
  struct Step {
    std::int32_t status;
    int sends;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    // Whether the run is ended by EndRefusals, as at a station's close, instead of by a reply that
    // is taken.
    bool endAtClose;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a long run, then the link takes one", {{-9100, 5000}, {0, 3}}, false,
       {"Send data return code =-9100", "Send data return code =-9100 (5000 replies refused)"}},
      {"two runs apart", {{-9100, 2}, {0, 1}, {-9100, 3}, {0, 1}}, false,
       {"Send data return code =-9100", "Send data return code =-9100 (2 replies refused)",
        "Send data return code =-9100", "Send data return code =-9100 (3 replies refused)"}},
      {"the status changes inside a run", {{-9100, 4}, {-9010, 2}}, true,
       {"Send data return code =-9100", "Send data return code =-9100 (4 replies refused)",
        "Send data return code =-9010", "Send data return code =-9010 (2 replies refused)"}},
      {"one refusal, ended by the station", {{7, 1}}, true, {"Send data return code = 7"}},
      {"nothing refused", {{0, 10}}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    logged.clear();
    // The counter keeps growing over the cases, so each one compares the difference.
    const std::uint64_t before = reply.messages();
    std::uint64_t total = 0;
    for (const Step& step : c.steps) {
      status = step.status;
      for (int i = 0; i < step.sends; ++i) reply.SendFCI();
      total += static_cast<std::uint64_t>(step.sends);
    }
    if (c.endAtClose) reply.EndRefusals();
    EXPECT_EQ(logged, c.lines);
    EXPECT_EQ(reply.refusedInEpisode(), 0u);
    // Refused replies count as messages too.
    EXPECT_EQ(reply.messages() - before, total);
    reply.EndRefusals();  // nothing more
    EXPECT_EQ(logged, c.lines);
  }
}

// A node that stays linked and stops reading is said at its first refused
// reply, not only once it reads again or goes.
class Ly2ReplyRefusalRun : public ReplyTest {};

TEST_F(Ly2ReplyRefusalRun, TheFirstRefusalIsLoggedAtOnceAndTheCountAtTheEnd) {
  reply.SendFCI();
  EXPECT_TRUE(logged.empty());
  status = -9100;
  reply.SendFCI();
  EXPECT_EQ(logged, std::vector<std::string>{"Send data return code =-9100"});
  // The run goes on: nothing more while it lasts.
  for (int i = 0; i < 999; ++i) reply.SendPage();
  EXPECT_EQ(logged, std::vector<std::string>{"Send data return code =-9100"});
  // One function code message and 999 pages: different kinds of reply belong to the same run.
  EXPECT_EQ(reply.refusedInEpisode(), 1000u);
  status = 0;
  reply.SendFCI();
  EXPECT_EQ(logged, (std::vector<std::string>{"Send data return code =-9100",
                                              "Send data return code =-9100 (1000 replies refused)"}));
}

TEST(StationTexts, VersionNumbersStatusLinesAndBackoff) {
  struct V {
    const char* text;
    std::int32_t number;
  };
  // "2.10" gives 2 * 256 + 10 = 522. In "3.4a" the letter is dropped, so 3 * 256 + 4 = 772.
  for (const V& v : {V{"2.10", 522}, V{"3.4a", 772}, V{"7", -1}, V{"1.0", 256}, V{"", -1}})
    EXPECT_EQ(VersionToNumber(v.text), v.number) << v.text;

  StatusLines lines;
  // Starts as true so that the first check proves next really writes false.
  bool clear = true;
  for (int i = 1; i <= 47; ++i) {
    EXPECT_EQ(lines.next(clear), i);
    EXPECT_FALSE(clear);
  }
  EXPECT_EQ(lines.next(clear), 1);
  EXPECT_TRUE(clear);

  ConnectBackoff backoff;
  std::vector<int> ticks;
  for (int i = 0; i < 7; ++i) ticks.push_back(backoff.next());
  EXPECT_EQ(ticks, (std::vector<int>{3, 6, 12, 24, 30, 30, 30}));
  // After a reset the next wait is the shortest again, although the cap had been reached.
  backoff.reset();
  EXPECT_EQ(backoff.next(), 3);
  EXPECT_EQ(numberText(5), " 5");
  EXPECT_EQ(numberText(-5), "-5");
}

// The node's identification in a station's caption: from the ANSI code
// page, whatever the bytes look like, without a control character of any
// kind, as the console shows node texts.
TEST(StationNodeTexts, CaptionTextKeepsLettersAndDropsEveryControl) {
  // Some literals are split because a hex escape takes in the hex digits that follow it: "\x9DB"
  // would be read as one escape. The text with a NUL inside is given its length, since otherwise
  // the string would end at the NUL before the function saw it.
  const struct {
    std::string raw, shown;
  } cases[] = {
      {"NEM01", "NEM01"},
      {"Z\xFCrich-Ost", "Z\u00FCrich-Ost"},
      {"NEM\xC3\xA9", "NEM\u00C3\u00A9"},             // bytes that would read as UTF-8 "NEMé"
      {"Z\xC3\xBCrich-Ost", "Z\u00C3\u00BCrich-Ost"},
      {"A\x81\x9D" "B\x80", "AB\u20AC"},           // undefined bytes are C1 controls
      {"A\xC2\x85\xC2\x9B" "B", "A\u00C2\u2026\u00C2\u203AB"},  // letters, not UTF-8 C1 controls
      {"N\x1B[2J\x7F\tE\r\n", "N[2JE"},
      {std::string("Z\0Y", 3), "Z"},                  // up to the first NUL
  };
  // Only the control characters themselves go: from the escape sequence ESC [2J the printable
  // "[2J" stays. Byte 0x85 is an ellipsis in Windows-1252 and is therefore kept as a character.
  for (const auto& c : cases) EXPECT_EQ(printableNodeText(c.raw), c.shown) << c.shown;
}

}  // namespace
}  // namespace vor::station
