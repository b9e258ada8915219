#include "platform/net/icmp.h"

#include <gtest/gtest.h>

#include "platform/net/net.h"

using namespace std::chrono_literals;
using namespace vor::net;

TEST(IcmpEcho, RequestBytesAndChecksum) {
  auto p = makeEchoRequest(0x1234, 1, 0x04030201);
  ASSERT_EQ(p.size(), 44u);
  EXPECT_EQ(p[0], 8);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[4], 0x12);
  EXPECT_EQ(p[5], 0x34);
  EXPECT_EQ(p[6], 0x00);
  EXPECT_EQ(p[7], 0x01);
  EXPECT_EQ(p[8], 0x01);
  EXPECT_EQ(p[11], 0x04);
  for (std::size_t i = 12; i < 44; ++i) EXPECT_EQ(p[i], 'E') << i;
  // A packet carrying a correct checksum sums to zero.
  EXPECT_EQ(internetChecksum(p.data(), p.size()), 0);
}

TEST(IcmpEcho, ChecksumOfKnownWords) {
  // RFC 1071's example words 0001 f203 f4f5 f6f7 sum to ddf2; the checksum
  // is its complement, 220d (bytes in memory order 0x22 0x0d).
  const std::uint8_t words[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  const std::uint16_t sum = internetChecksum(words, sizeof words);
  EXPECT_EQ(sum & 0xFF, 0x22);
  EXPECT_EQ(sum >> 8, 0x0d);
  const std::uint8_t odd[] = {0xFF};
  EXPECT_EQ(internetChecksum(odd, 1), static_cast<std::uint16_t>(~0x00FFu));
}

TEST(IcmpEcho, LoopbackAnswersOurOwnRequest) {
  IcmpSocket s;
  if (s.open(0x4242) != 0) GTEST_SKIP() << "this user may open no ICMP socket (error " << s.lastError() << ")";
  std::uint32_t dest = 0;
  ASSERT_TRUE(parseIPv4("127.0.0.1", dest));
  ASSERT_EQ(s.sendEcho(dest, 7, tickCount()), 0);
  IcmpPacket packet;
  bool answered = false;
  for (int i = 0; i < 10 && !answered; ++i) {
    ASSERT_EQ(s.receive(packet, 2s), Receive::Packet);
    // A raw socket also sees our own request and others' traffic on the host.
    answered = s.matches(packet, dest, 7);
  }
  EXPECT_TRUE(answered);
  EXPECT_FALSE(s.matches(packet, dest, 8));
}
