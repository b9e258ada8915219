// The line printer's Qt-free rules: the node error texts (all codes the
// client knows, against their neighbours), the printer's stream cut into
// lines (a table of real bytes and a bounded fuzz loop), the bounded queue
// and the echo file name.
#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <set>

#include "line_printer/common/lp_core.h"

namespace vor::lineprinter {
namespace {

using Bytes = std::vector<std::uint8_t>;
// A string holding a NUL keeps it here, since the view carries the length, and chars from 0x80 up
// become 128 to 255 rather than negative values.
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Kinds 1, 2 and 3 put RECVError, XMITError or NemError before the text, while 0 and 4 add
// nothing. The prefix stays even when the code is unknown, as the last case shows.
TEST(LpNodeErrorText, KindsAndCodes) {
  struct Case {
    std::int32_t kind, code;
    const char* text;
  } cases[] = {
      {2, 10054, "XMITError WSAECONNRESET - connection reset by peer"},
      {1, 10054, "RECVError WSAECONNRESET - connection reset by peer"},
      {3, 0x8030, "NemError ERR_DEV_INUSE    Device is in use"},
      {0, 9015, "NULL_ERROR_DESCRIPTION"},
      {4, 9000, "E_MESSAGE_TOO_LONG"},
      {0, 32912, "ERR_MSG_TYPE     Invalid message type"},
      {0, 32913, "NULL_ERROR_DESCRIPTION"},
      {0, 32960, "ERR_MG_MSG_SIZE  Message from Vor was > 8K"},
      {0, 32928, "ERR_NO_MSG_BUF   No message buffers are availble"},
      {0, 9010, "E_ALREADY_CONNECTED Emulated device already connected."},
      {2, 9210, "XMITError E_CONNNECT_NO_RESPONSE"},
      {0, 9211, "NULL_ERROR_DESCRIPTION"},
      {0, 9270, "NULL_ERROR_DESCRIPTION"},
      {0, 9031, "NULL_ERROR_DESCRIPTION"},
      {0, 10057, "WSAENOTCONN _Socket is not connected    "},
      {0, 11004, "WSANO_DATA - valid name, no data record of requested type"},
      {1, 0, "RECVError NULL_ERROR_DESCRIPTION"},
  };
  for (const auto& c : cases) EXPECT_EQ(NodeErrorText(c.kind, c.code), c.text) << c.kind << " " << c.code;
}

TEST(LpNodeErrorText, KnowsExactlyTheEightyThreeCodes) {
  std::set<std::int32_t> known;
  // Kind 0 adds no prefix, so an unknown code gives exactly the bare text compared with here.
  for (std::int32_t code = 0; code <= 0x9000; ++code)
    if (NodeErrorText(0, code) != "NULL_ERROR_DESCRIPTION") known.insert(code);
  EXPECT_EQ(known.size(), 83u);
  // These two series account for 27 and 13 of the 83 codes. The other 43 lie off them, such as
  // 10054.
  for (std::int32_t c = 9000; c <= 9260; c += 10) EXPECT_TRUE(known.count(c)) << c;
  for (std::int32_t c = 32768; c <= 32960; c += 16) EXPECT_TRUE(known.count(c)) << c;
}

// What the printer's bytes become, fed in the reads given.
std::vector<std::string> linesOf(const std::vector<std::string>& reads, std::string* partial = nullptr) {
  // One stream takes all the reads, so an unfinished line carries over: "ON", "E\r", "\nTW" gives
  // ONE and leaves TW as the partial.
  LpStream s;
  std::vector<std::string> out;
  for (const auto& r : reads) s.feed(bytesOf(r), [&](std::string l) { out.push_back(std::move(l)); });
  if (partial) *partial = s.partial();
  return out;
}

// A line goes out as soon as it holds 132 characters, so a line feed right after it ends an empty
// one. The control byte case passes its length to keep the NUL inside, and splits its literal so
// that \x1b does not take in the B.
TEST(LpStreamTest, BytesToLines) {
  const std::string w132(132, 'W');
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> lines;
    std::string partial;
  } cases[] = {
      {"LF ends, CR dropped", {"ONE\r\nTWO\n"}, {"ONE", "TWO"}, ""},
      {"split across reads", {"ON", "E\r", "\nTW"}, {"ONE"}, "TW"},
      {"empty lines kept", {"\n\r\n"}, {"", ""}, ""},
      {"FF alone", {"\f"}, {"\f"}, ""},
      {"FF ends a line", {"AB\fCD\n"}, {"AB", "\f", "CD"}, ""},
      {"control bytes dropped", {std::string("A\x01\x1b" "B\t\x7f" "C\x00\n", 10)}, {"ABC"}, ""},
      {"Windows-1252 kept, undefined dropped", {"\x80\xA0\xFF\x81\x8D\x8F\x90\x9D\n"}, {"\x80\xA0\xFF"}, ""},
      {"132 then the rest", {w132 + "X\n"}, {w132, "X"}, ""},
      {"exactly 132 then LF gives an empty line", {w132 + "\n"}, {w132, ""}, ""},
  };
  for (const auto& c : cases) {
    std::string partial;
    // This call also fills partial, so it has to come before the next check.
    EXPECT_EQ(linesOf(c.reads, &partial), c.lines) << c.name;
    EXPECT_EQ(partial, c.partial) << c.name;
  }
}

TEST(LpStreamTest, FuzzNeverYieldsUnprintableOrLongLines) {
  // The fixed seed lets a failing round be run again.
  std::mt19937 rng(52);
  const Bytes seed = bytesOf("LINE 1\r\nLINE 2\f\nA LONGER LINE WITH \x80\xE9 SIGNS\n");
  for (int round = 0; round < 2000; ++round) {
    Bytes b = seed;
    const int edits = 1 + static_cast<int>(rng() % 16);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 3) {
        // Edits replace or add bytes and never remove them, so the size used as divisor cannot
        // reach zero.
        case 0: b[rng() % b.size()] = static_cast<std::uint8_t>(rng()); break;
        case 1: b.insert(b.begin() + static_cast<long>(rng() % b.size()), static_cast<std::uint8_t>(rng())); break;
        // Up to 299 copies of one letter, enough to pass the line width twice.
        default: b.insert(b.end(), rng() % 300, static_cast<std::uint8_t>('A' + rng() % 26)); break;
      }
    }
    LpStream s;
    std::size_t printable = 0;
    // Form feeds are counted too, because each comes out as a line of its own.
    for (auto x : b) printable += printable1252(x) || x == '\f' ? 1 : 0;
    std::size_t seen = 0;
    // Fed in pieces of random size.
    for (std::size_t at = 0; at < b.size();) {
      // From 1 to 40 bytes, cut to what is left. At least one is taken, so the loop ends.
      const std::size_t n = std::min(b.size() - at, std::size_t{1} + rng() % 40);
      // A failed ASSERT leaves only this callback, and the feeding goes on.
      s.feed(std::span(b).subspan(at, n), [&](const std::string& l) {
        ASSERT_LE(l.size(), LpStream::kLineWidth);
        if (l == "\f") { ++seen; return; }
        for (char c : l) ASSERT_TRUE(printable1252(static_cast<std::uint8_t>(c)));
        seen += l.size();
      });
      at += n;
    }
    // Nothing printable is lost: every such byte is in a line or the rest.
    EXPECT_EQ(seen + s.partial().size(), printable);
  }
}

TEST(BoundedLinesTest, OldestGoAndOneLineSaysHowMany) {
  BoundedLines q(3);
  for (int i = 1; i <= 5; ++i) q.push("L" + std::to_string(i));
  // L1 and L2 were pushed out. The three lines kept and the one telling of the loss make four.
  EXPECT_EQ(q.size(), 4u);
  EXPECT_EQ(q.pop(), lostLinesText(2));
  EXPECT_EQ(q.pop(), "L3");
  EXPECT_EQ(q.pop(), "L4");
  EXPECT_EQ(q.pop(), "L5");
  EXPECT_EQ(q.pop(), std::nullopt);
  // The loss has been told, so this line comes out with no second notice before it.
  q.push("again");
  EXPECT_EQ(q.pop(), "again");
}

TEST(EchoFileNameTest, NodePortAndLocalDate) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 2;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  // Lets mktime work out whether daylight saving applies to this local time.
  tm.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(echoFileName("C:\\Echo\\", "NEM01", 50000, when), "C:\\Echo\\NEM01_LP50000_20260102.txt");
  // Two minutes after 23:59 is 00:01 the next day, so the name changes with the local date.
  EXPECT_EQ(echoFileName("C:\\Echo\\", "NEM01", 50000, when + std::chrono::minutes(2)),
            "C:\\Echo\\NEM01_LP50000_20260103.txt");
}

}  // namespace
}  // namespace vor::lineprinter
