/*
 * Checks the node query formats in memory, with no connection made: request bytes, reply headers,
 * the rules that turn ports into slots and channels, and the status body. Expected bytes and
 * offsets are literals, so a change of layout fails here even when writer and reader change
 * together. The status body is tested from two sides: first from bytes placed by hand and read by
 * StatusBody, then from a StatusBodyBuilder reply, which StatusBody reads after the 12-byte header
 * is skipped.
 */
#include "executive_services/common/node_query.h"

#include <gtest/gtest.h>

#include <climits>

using namespace vor::nodequery;

TEST(NodeQueryRequest, Bytes) {
  const Request status = makeRequest(kCommandStatus);
  EXPECT_EQ(status, (Request{0x50, 0x00, 0x51, 0x40, 0x06, 0x01, 0, 0, 0, 0, 0, 0}));
  // The command 150 is byte 5, 0xA0B0 fills bytes 6 and 7, and 0x01020304 fills bytes 8 to 11,
  // each high byte first.
  const Request withData = makeRequest(150, 0x01020304, 0xA0B0);
  EXPECT_EQ(withData, (Request{0x50, 0x00, 0x51, 0x40, 0x06, 150, 0xA0, 0xB0, 0x01, 0x02, 0x03, 0x04}));
}

TEST(NodeQueryReply, AnnouncedLengthIsBigEndianBytesSixAndSeven) {
  // 0x14 * 256 + 0x0C = 5120 + 12 = 5132, so the announced length counts the header too.
  const std::uint8_t header[12] = {0, 0, 0, 0, 0, 0, 0x14, 0x0C, 0, 0, 0, 0};
  EXPECT_EQ(announcedLength(header), 5132);
  EXPECT_EQ(announcedLength(makeReplyHeader(12)), 12);
}

TEST(NodeQueryReply, LengthCheck) {
  // A total of 12 or less is a header with an empty body.
  struct Case {
    std::uint16_t announced;
    bool ok;
    std::size_t total;
  } cases[] = {{0, true, 12},     {11, true, 12},   {12, true, 12},  {5132, true, 5132},
               {50012, true, 50012}, {50013, false, 0}, {65535, false, 0}};
  // The edges are 50012, the last total accepted, and 50013, the first refused. On refusal total
  // is not compared; only an error text is required.
  for (const auto& c : cases) {
    auto r = checkAnnouncedLength(c.announced);
    EXPECT_EQ(r.ok, c.ok) << c.announced;
    if (r.ok) EXPECT_EQ(r.total, c.total) << c.announced;
    else EXPECT_FALSE(r.error.empty());
  }
}

TEST(NodeQueryAddress, TextRule) {
  // A last octet up to 0xEF prints as it is (239). From 0xF0 on only its low four bits print: 0xF5
  // gives 5, 0xF0 gives 0 and 0xFF gives 15. The all-zero address prints as dashes.
  struct Case {
    std::uint32_t address;
    const char* text;
  } cases[] = {
      {0, "---.---.---.---"},
      {0x0A0101F5, "10.1.1.5"},
      {0x0A0101EF, "10.1.1.239"},
      {0x0A0101F0, "10.1.1.0"},
      {0x0A0101FF, "10.1.1.15"},
      {0xC0A80001, "192.168.0.1"},
      {0xFFFFFFFF, "255.255.255.15"},
  };
  for (const auto& c : cases) EXPECT_EQ(addressText(c.address), c.text);
}

TEST(NodeQueryPorts, SlotsAndLyr2Channels) {
  // A slot is (port - 50000) / 10 and exists only for whole tens from 0 to 63: 50005 lies between
  // two slots, and 50640 would be slot 64.
  EXPECT_EQ(slotOfPort(50000), 0);
  EXPECT_EQ(slotOfPort(50630), 63);
  EXPECT_EQ(slotOfPort(50550), kSystemSlot);
  EXPECT_FALSE(slotOfPort(50640));
  EXPECT_FALSE(slotOfPort(50005));
  EXPECT_FALSE(slotOfPort(49990));
  EXPECT_TRUE(isLyr2Port(50440));
  EXPECT_TRUE(isLyr2Port(50510));
  EXPECT_FALSE(isLyr2Port(50520));
  // 50513 - 50440 = 73: the tens give group 7 and the units channel 3. Channels stop at 3, so
  // 50444 is refused.
  auto ch = lyr2ChannelOfPort(50513);
  ASSERT_TRUE(ch);
  EXPECT_EQ(ch->group, 7);
  EXPECT_EQ(ch->channel, 3);
  EXPECT_FALSE(lyr2ChannelOfPort(50444));
  EXPECT_FALSE(lyr2ChannelOfPort(50520));
  EXPECT_FALSE(lyr2ChannelOfPort(50439));
  // INT_MIN - 50000 does not fit in an int, so the range has to be checked before the subtraction.
  for (int extreme : {INT_MIN, INT_MIN + 1, -1, INT_MAX}) {
    EXPECT_FALSE(lyr2ChannelOfPort(extreme));
    EXPECT_FALSE(slotOfPort(extreme));
  }
}

TEST(NodeQueryDeviceTable, Entries) {
  struct Case {
    int port;
    const char* kind;
    const char* bus;
  } cases[] = {
      {50000, "LPR-2    ", "/7507    "}, {50040, "Lyr1     ", "/4202    "}, {50060, "Lyr1     ", "/4202    "},
      {50250, "TYPER    ", "/6103    "}, {50260, "---------", "---------"}, {50330, "---------", "---------"},
      {50430, "TYPER    ", "/4101    "}, {50443, "Lyr2     ", "/5501    "}, {50512, "Lyr2     ", "/5402    "},
      {50540, "SBMS     ", "---------"}, {50620, "RAMD INT ", "---------"}, {50630, "RAMD     ", "/7402    "},
      {50640, "---------", "---------"},
  };
  // Both texts are nine characters wide, padded with blanks or filled with dashes, and the padding
  // is part of the comparison.
  for (const auto& c : cases) {
    auto e = deviceTableEntry(c.port);
    EXPECT_EQ(e.kind, c.kind) << c.port;
    EXPECT_EQ(e.busAddress, c.bus) << c.port;
  }
}

namespace {
// Stores v high byte first; each assignment keeps only the low eight bits. The vector is not
// grown, so at + 4 must lie within it.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = v >> 24;
  b[at + 1] = v >> 16;
  b[at + 2] = v >> 8;
  b[at + 3] = v;
}
void putText(std::vector<std::uint8_t>& b, std::size_t at, const std::string& s) {
  std::copy(s.begin(), s.end(), b.begin() + at);
}
}  // namespace

// Fields laid down at their byte offsets by hand, independent of the builder.
TEST(NodeQueryStatusBody, DecodesFieldsAtTheirOffsets) {
  std::vector<std::uint8_t> body(5120, 0);
  // The state is 7 rather than 1, so connected must not depend on the value being exactly 1.
  put32(body, 1792 + 4 * 2, 7);            // slot 2 (port 50020) connected
  put32(body, 2304 + 4 * 2, 0x0A0000F3);   // from 10.0.0.243
  putText(body, 2816 + 24 * 2, "WS-ALPHA");
  // A group takes 16 bytes, four channels of 4, so this is byte 2048 + 16 + 12 = 2076.
  put32(body, 2048 + 16 * 1 + 4 * 3, 1);   // Lyr2 group 1 channel 3 (50453)
  put32(body, 2560 + 16 * 1 + 4 * 3, 0xC0A80102);
  putText(body, 4352 + 96 * 1 + 24 * 3, "CONSOLE-7");
  put32(body, 2524, 0x0A000001);
  putText(body, 4136, "ABCDEFGHIJKLMNOPQRSTUVWX");  // 24 characters, no NUL

  StatusBody s(body);
  auto p = s.port(50020);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->connected);
  // 0xF3 prints as 3 under the address text rule.
  EXPECT_EQ(addressText(p->workstationAddress), "10.0.0.3");
  EXPECT_EQ(p->description, "WS-ALPHA");
  auto l = s.port(50453);
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->connected);
  EXPECT_EQ(addressText(l->workstationAddress), "192.168.1.2");
  EXPECT_EQ(l->description, "CONSOLE-7");
  EXPECT_FALSE(s.port(50030)->connected);
  EXPECT_EQ(s.nodeAddress(), 0x0A000001u);
  EXPECT_EQ(s.nodeName(), "ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_FALSE(s.port(50640));
}

TEST(NodeQueryStatusBody, EmptyAndShortBodiesReadAsZero) {
  StatusBody empty;
  EXPECT_EQ(empty.nodeName(), "");
  EXPECT_EQ(addressText(empty.nodeAddress()), "---.---.---.---");
  EXPECT_FALSE(empty.slot(63).connected);
  EXPECT_EQ(empty.lyr2(7, 3).description, "");

  // A body cut in the middle of the node name keeps what arrived.
  std::vector<std::uint8_t> body(4140, 0);
  // The body ends at byte 4140, right after these four characters; the channel descriptions, from
  // 4352 on, are missing altogether.
  putText(body, 4136, "NODE");
  StatusBody cut(body);
  EXPECT_EQ(cut.nodeName(), "NODE");
  EXPECT_EQ(cut.lyr2(0, 0).description, "");
}

TEST(NodeQueryStatusBody, BuilderRoundTrip) {
  StatusBodyBuilder b;
  b.slot(0, {true, 0x7F000002, "LP-STATION", 0x0102}).lyr2(7, 0, {true, 0x7F000003, "L2", 7}).node(0x7F000001, "NEM01");
  b.slotState(33, 0xFFFFFFFF);
  auto reply = b.reply();
  ASSERT_EQ(reply.size(), 12u + 6924u);
  EXPECT_EQ(announcedLength(reply), 6936);
  StatusBody s(std::span<const std::uint8_t>(reply).subspan(12));
  EXPECT_EQ(s.port(50000)->description, "LP-STATION");
  // Revisions sit at 5120 + 4i and 5376 + 4k, states at 1792 + 4i.
  EXPECT_EQ(s.port(50000)->revision, 0x0102u);
  EXPECT_EQ(s.port(50510)->revision, 7u);
  EXPECT_EQ(reply[12 + 5120 + 3], 0x02);
  // Group 7, channel 0 is entry 7 * 4 + 0 = 28, and the low byte of a big-endian value is its
  // fourth.
  EXPECT_EQ(reply[12 + 5376 + 4 * 28 + 3], 7);
  EXPECT_EQ(s.slotState(33), 0xFFFFFFFFu);
  EXPECT_EQ(s.slotState(0), 1u);
  // A Lyr2 group port is its channel 0; the slot fields of the group are not read.
  EXPECT_TRUE(s.port(50510)->connected);
  EXPECT_EQ(s.port(50510)->workstationAddress, 0x7F000003u);
  EXPECT_EQ(s.nodeName(), "NEM01");
}
