#include "outside/link_control/node_packets.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

using namespace vor::linkpackets;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// DATA / PW / VOL1 as they travel.
constexpr const char* kNames = "444154412020 505720202020 564F4C312020";

std::string withNames(const std::string& before, const std::string& after = "") {
  return before + " " + kNames + " " + after;
}

struct ServerCase {
  const char* what;
  ServerPacket packet;
  std::string bytes;
};

std::vector<ServerCase> serverCases() {
  const std::uint32_t send = sendOperation(flagByte(true, false, false), 130);
  return {
      {"C0 catalog", CatalogRequest{"VOL1  "}, "43 30 00 00 00000000 06000000 564F4C312020"},
      {"C0 media status", CatalogRequest{std::string(kMediaStatusVolume)}, "43 30 00 00 00000000 06000000 4D4320532020"},
      {"R0", ReceiveRequest{0x13, "DATA  ", "PW    ", "VOL1  "}, withNames("52 30 13 00 00000000 12000000")},
      {"M0", MemoryRequest{flagByte(false, true, true), 7, 0x01000010, 0x100},
       "4D 30 15 00 00000000 0F000000 000007 000001 000010 000000 000100 000000"},
      {"S0 send", SendRequest{3, send, "DATA  ", "PW    ", "VOL1  "}, withNames("53 30 03 00 00000000 12000000 030082")},
      {"S0 delete", SendRequest{kDeleteOption, deleteOperation(130), "DATA  ", "PW    ", "VOL1  "},
       withNames("53 30 40 00 00000000 12000000 440082")},
      {"S0 rename", SendRequest{kRenameOption, renameOperation(130), "DATA  ", "PW    ", "VOL1  "},
       withNames("53 30 80 00 00000000 12000000 840082")},
      {"S2", SendBlock{false, send, "DATA  ", "PW    ", "VOL1  ", 1, {bytesOf("ABC"), {0, 0, 0}}},
       withNames("53 32 00 00 00000000 0000002A 4C0000 030082", "000001 000002 000001 414243 000001 000000")},
      {"S4 last block", SendBlock{true, send, "DATA  ", "PW    ", "VOL1  ", 2, {bytesOf("DEFGHI")}},
       withNames("53 34 00 00 00000000 00000027 4C0000 030082", "000002 000001 000002 444546474849")},
      {"S2 without records", SendBlock{false, send, "DATA  ", "PW    ", "VOL1  ", 3, {}},
       withNames("53 32 00 00 00000000 0000001E 4C0000 030082", "000003 000000")},
      {"S4 delete", Confirmation{deleteOperation(130), "DATA  ", "PW    ", "VOL1  ", false, "", ""},
       withNames("53 34 82 00 00000000 0000001E 4C0000 440082", "000001 000001")},
      {"S4 rename", Confirmation{renameOperation(130), "DATA  ", "PW    ", "VOL1  ", true, "NEW   ", "PW2   "},
       withNames("53 34 82 00 00000000 0000002A 4C0000 840082", "000001 000001 4E4557202020 505732202020")},
      {"C3", Acknowledgement{'C'}, "43 33 00 00 00000000 00000000"},
      {"R3", Acknowledgement{'R'}, "52 33 00 00 00000000 00000000"},
      {"M3", Acknowledgement{'M'}, "4D 33 00 00 00000000 00000000"},
      {"R abort", TransferAbort{'R', 1}, "52 30 01 00 00000084 00000000 000000000000000000000000000000000000"},
      {"M abort", TransferAbort{'M', 5}, "4D 30 05 00 00000084 00000000 000000000000000000000000000000000000"},
      {"E0", AbortRequest{}, "45 30 00 00 00000084 00000000"},
  };
}

struct NodeCase {
  const char* what;
  NodePacket packet;
};

std::vector<NodeCase> nodeCases() {
  return {
      {"C1", CatalogBlock{false, "VOL1  ", 40, 1, {padToUnits("FILE1 PW1"), padToUnits("FILE22 PW2 130")}}},
      {"C2 empty", CatalogBlock{true, "MC S  ", 0, 3, {}}},
      {"R1", ReceiveBlock{false, 130, "20040827", 12, 1, {bytesOf("ABC"), {}, Bytes(246, 0x20)}}},
      {"R2", ReceiveBlock{true, 0, "00000000", 0, 2, {Bytes(3, 0)}}},
      {"M1", MemoryBlock{false, "08/27/2004", "13:45:00", 9, 1, 0x10, 0, 3000, 1, {0, 1, 0xFFFFFF}}},
      {"M2", MemoryBlock{true, "          ", "        ", 0, 0, 0, 0, 0, 2, {}}},
      {"S1", StepPacket{'S', '1'}},
      {"S5", StepPacket{'S', '5'}},
      {"E5", StepPacket{'E', '5'}},
      {"status", StatusPacket{'C', '1', 0x00800004}},
      {"status with a high byte", StatusPacket{'E', '1', 0xFF000F05}},
  };
}

template <class Variant>
std::string kindOf(const Variant& v) {
  return std::to_string(v.index());
}

}  // namespace

TEST(LinkPackets, ServerPacketsAreTheseBytesAndReadBack) {
  for (const auto& c : serverCases()) {
    SCOPED_TRACE(c.what);
    const Bytes expected = hex(c.bytes);
    const Bytes encoded = encode(c.packet);
    EXPECT_EQ(encoded, expected);
    if (const auto* block = std::get_if<SendBlock>(&c.packet)) {
      EXPECT_EQ(encode(*block), expected);
    }
    auto decoded = decodeServerPacket(expected);
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(*decoded.packet, c.packet);
  }
}

TEST(LinkPackets, NodePacketsRoundTrip) {
  // One in real bytes, the rest through the codec.
  const Bytes catalog = hex(
      "43 32 00 00 00000000 00000024 000000000000 564F4C312020 000002 000001 000002 000001 414243 000002 444546474849");
  auto d = decodeNodePacket(catalog);
  ASSERT_TRUE(d) << d.error;
  EXPECT_EQ(*d.packet, NodePacket(CatalogBlock{true, "VOL1  ", 2, 1, {"ABC", "DEFGHI"}}));
  EXPECT_EQ(encode(*d.packet), catalog);
  EXPECT_EQ(encode(NodePacket(StatusPacket{'C', '1', 0x00800004})), hex("43 31 00 00 00800004 00000000"));
  EXPECT_EQ(encode(NodePacket(StepPacket{'S', '5'})), hex("53 35 00 00 00000000 00000000"));

  for (const auto& c : nodeCases()) {
    SCOPED_TRACE(c.what);
    auto back = decodeNodePacket(encode(c.packet));
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(*back.packet, c.packet);
  }
}

TEST(LinkPackets, EveryCutOfAPacketIsRefused) {
  for (const auto& c : serverCases()) {
    const Bytes full = encode(c.packet);
    for (std::size_t n = 0; n < full.size(); ++n)
      EXPECT_FALSE(decodeServerPacket(std::span(full.data(), n))) << c.what << " cut to " << n;
  }
  for (const auto& c : nodeCases()) {
    const Bytes full = encode(c.packet);
    // A status packet is its header; the rest never mattered.
    const std::size_t upTo = std::holds_alternative<StatusPacket>(c.packet) ? kHeaderSize : full.size();
    for (std::size_t n = 0; n < upTo; ++n)
      EXPECT_FALSE(decodeNodePacket(std::span(full.data(), n))) << c.what << " cut to " << n;
  }
}

TEST(LinkPackets, LyingPacketsAreRefusedWithTheReason) {
  const std::uint32_t send = sendOperation(1, 512);
  const Bytes block = encode(ServerPacket(SendBlock{false, send, "A", "B", "C", 1, {bytesOf("ABC"), bytesOf("DEF")}}));
  auto with = [](Bytes b, std::size_t at, std::uint8_t v) {
    b.at(at) = v;
    return b;
  };
  auto plus = [](Bytes b, std::uint8_t v) {
    b.push_back(v);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    const char* error;
  } serverBad[] = {
      {"length word one too many", with(block, 11, block[11] + 1), "length word says 43 bytes follow the header, 42 do"},
      {"record count one too many", with(block, 41, 3), "record 3 of 3 is cut off"},
      {"record longer than the packet", with(block, 44, 5), "record 1 announces 15 bytes, 9 are left"},
      {"a byte after the last record", [&] { auto b = plus(block, 0); b[11] += 1; return b; }(),
       "1 bytes follow the last record"},
      {"no send mark", with(block, 12, 0x4D), "send area does not start with 4C 00 00"},
      {"memory high part 2", with(encode(ServerPacket(MemoryRequest{})), 17, 2),
       "memory request with a high part other than 0 or 1"},
      {"catalog length word", with(encode(ServerPacket(CatalogRequest{"V"})), 8, 7),
       "catalog request with a wrong length word or option"},
      {"receive request too long", plus(encode(ServerPacket(ReceiveRequest{})), ' '), "receive request of 31 bytes, not 30"},
      {"acknowledgement with data", with(encode(ServerPacket(Acknowledgement{'R'})), 9, 1),
       "acknowledgement with bytes 2-11 not zero"},
      {"acknowledgement of a send", with(encode(ServerPacket(Acknowledgement{'R'})), 0, 'S'), "no acknowledgement for 'S'"},
      {"request with a status", with(encode(ServerPacket(CatalogRequest{"V"})), 7, 1), "C0 packet with status 1"},
      {"header byte 3", with(encode(ServerPacket(CatalogRequest{"V"})), 3, 1), "header byte 3 is not 0"},
      {"unknown phase", with(encode(ServerPacket(CatalogRequest{"V"})), 1, '9'), "no server packet 'C' '9'"},
      {"abort with bytes", with(encode(ServerPacket(TransferAbort{})), 20, 1), "transfer abort with bytes after the header"},
      {"confirmation with 2 records", with(encode(ServerPacket(Confirmation{deleteOperation(1), "A", "B", "C", false, "", ""})), 41, 2),
       "confirmation must carry block 1 and 1 record"},
      {"too big", Bytes(kMaxPacketSize + 1, 0), "packet of 12277 bytes; at most 12276"},
  };
  for (const auto& c : serverBad) {
    auto d = decodeServerPacket(c.bytes);
    EXPECT_FALSE(d) << c.what;
    EXPECT_EQ(d.error, c.error) << c.what;
  }

  const Bytes receive = encode(NodePacket(ReceiveBlock{false, 130, "20040827", 1, 1, {bytesOf("ABC")}}));
  const Bytes memory = encode(NodePacket(MemoryBlock{false, "08/27/2004", "13:45:00", 1, 0, 0, 0, 2, 1, {1, 2}}));
  const Bytes catalog = encode(NodePacket(CatalogBlock{false, "V", 1, 1, {"ABC"}}));
  Case nodeBad[] = {
      {"records count lies", with(receive, 53, 2), "record 2 of 2 is cut off"},
      {"record length lies", with(receive, 56, 2), "record 1 announces 6 bytes, 3 are left"},
      {"words count lies", with(memory, 59, 3), "block announces 3 words, 6 bytes follow"},
      {"entry count lies", with(catalog, 32, 0), "6 bytes follow the last entry"},
      {"length word lies", with(catalog, 11, 0), "length word says 0 bytes follow the header, 27 do"},
      {"unknown letter", with(catalog, 0, 'Q'), "no node packet with letter 'Q'"},
      {"unprintable letter", with(catalog, 0, 0), "no node packet with letter 0x00"},
      {"data block phase 3", with(catalog, 1, '3'), "no data block C '3'"},
      {"step packet phase 2", with(encode(NodePacket(StepPacket{})), 1, '2'), "no step packet S '2'"},
      {"step packet with a tail", plus(encode(NodePacket(StepPacket{})), 0), "step packet of 13 bytes, not 12"},
  };
  for (const auto& c : nodeBad) {
    auto d = decodeNodePacket(c.bytes);
    EXPECT_FALSE(d) << c.what;
    EXPECT_EQ(d.error, c.error) << c.what;
  }
}

TEST(LinkPackets, WhatCannotTravelIsNotEncoded) {
  const ServerPacket server[] = {
      CatalogRequest{"VOLUME1"},
      SendBlock{false, 1, "A", "B", "C", 1, {Bytes(4)}},
      SendBlock{false, 1, "A", "B", "C", 0x1000000, {}},
      SendBlock{false, 1, "A", "B", "C", 1, {Bytes(12276)}},
      SendRequest{1, 0x1000000, "A", "B", "C"},
      Acknowledgement{'S'},
      TransferAbort{'C', 1},
  };
  for (const auto& p : server) EXPECT_THROW(encode(p), std::invalid_argument) << kindOf(p);
  const NodePacket node[] = {
      StatusPacket{'E', '1', 0xFF000000},
      StepPacket{'S', '2'},
      MemoryBlock{false, "8/27/2004", "13:45:00", 0, 0, 0, 0, 0, 1, {}},
      ReceiveBlock{false, 130, "2004082", 0, 1, {}},
      CatalogBlock{false, "V", 1, 1, {"AB"}},
      MemoryBlock{false, "08/27/2004", "13:45:00", 0, 0, 0, 0, 0, 1, {0x1000000}},
  };
  for (const auto& p : node) EXPECT_THROW(encode(p), std::invalid_argument) << kindOf(p);
}

TEST(LinkPackets, OptionsAndOperationWords) {
  EXPECT_EQ(flagByte(false, false, false), 1);
  EXPECT_EQ(flagByte(true, true, true), 1 + 2 + 4 + 16);
  EXPECT_EQ(sendOperation(flagByte(false, true, false), 512), 0x050200u);
  EXPECT_EQ(deleteOperation(130), 0x440082u);
  EXPECT_EQ(renameOperation(130), 0x840082u);
  EXPECT_EQ(nameField("AB"), "AB    ");
  EXPECT_THROW(nameField("ABCDEFG"), std::invalid_argument);
  EXPECT_EQ(padToUnits("ABCD"), "ABCD  ");
  EXPECT_EQ(padToUnits("", '\0'), "");
}

TEST(LinkPackets, StatusTextsAndOutcomes) {
  struct Case {
    std::uint32_t status;
    const char* text;
    Outcome outcome;
  } cases[] = {
      {0xF01, "Nem Error -- Kestra/Nem processing error - data transfer aborted. f01", Outcome::Unrecoverable},
      {0xF02, "Nem Error -- Invalid message (message sequence or content error. f02", Outcome::Retry},
      {0xF03, "Nem Error -- Kestra file transfer unavailable. f03", Outcome::Unrecoverable},
      {0xF04, "Nem Error -- Invalid buffer size. f04", Outcome::Failed},
      {0xF05, "Zep busy -- Will retry in 15 seconds.. f05", Outcome::Retry},
      {0xAB000F05, "Zep busy -- Will retry in 15 seconds.. f05", Outcome::Retry},
      {(128u << 16) | 4, "Zep Empty Ferrule Catalog", Outcome::Failed},
      {(128u << 16) | 8, "Zep Ferrule error -- Type mismatch. 010.", Outcome::Failed},
      {(128u << 16) | 16, "Zep Ferrule error -- File in use. 020.", Outcome::Failed},
      {(128u << 16) | 64, "Zep Ferrule error -- Illegal FCB or address or file does not exist. 0100.", Outcome::Failed},
      {(128u << 16) | 512, "Zep Ferrule error -- All file control blocks in use. 01000.", Outcome::Retry},
      {(128u << 16) | 2048, "Zep Ferrule error -- Hardware mass storage error. 04000", Outcome::Failed},
      {(128u << 16) | 5, "Zep Ferrule error -- Unknown. 05.", Outcome::Failed},
      {(129u << 16) | 1, "Zep error -- Connection Error-Terminate. 0201.", Outcome::Failed},
      {131u << 16, "Zep error -- Busy. 0203.", Outcome::Retry},
      {(132u << 16) | 7, "Zep error -- Abort Operation and re-sync. 0204.", Outcome::Retry},
      {135u << 16, "Zep error -- Invalid file Name. 0207.", Outcome::Failed},
      {141u << 16, "Zep error -- Invalid record structure encountered. 0215.", Outcome::Failed},
      {(139u << 16) | 163, "Zep Disk error -- Drive sense error: 0243.", Outcome::Failed},
      {(139u << 16) | 176, "Zep Disk error -- Drive write protected. 0260.", Outcome::Failed},
      {(139u << 16) | 225, "Zep Disk error -- Pavrel bus: Check alarm. 0341.", Outcome::Failed},
      {(139u << 16) | 1, "Zep Disk error -- Unknown: 01.", Outcome::Failed},
      {136u << 16, "Zep error -- Unknown. 0210.", Outcome::Failed},
      {kAbortStatus, "Zep error -- Unknown. 00.", Outcome::Failed},
  };
  for (const auto& c : cases) {
    const auto r = describeStatus(c.status);
    EXPECT_EQ(r.text, c.text) << std::hex << c.status;
    EXPECT_EQ(r.outcome, c.outcome) << std::hex << c.status;
  }
}

TEST(LinkPackets, FuzzedPacketsNeverCrashTheReadersAndReadBackAlike) {
  std::mt19937 rng(5106);
  std::vector<Bytes> seeds;
  for (const auto& c : serverCases()) seeds.push_back(encode(c.packet));
  for (const auto& c : nodeCases()) seeds.push_back(encode(c.packet));
  int accepted = 0;
  // Decoded round after round into one packet, whose storage each block
  // takes over: it must read as a fresh decode does.
  NodePacket kept;
  for (int round = 0; round < 60000; ++round) {
    Bytes b = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !b.empty(); ++e) {
      switch (rng() % 5) {
        case 0: b[rng() % b.size()] = static_cast<std::uint8_t>(rng()); break;
        case 1: b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 2: b.resize(rng() % (b.size() + 1)); break;
        case 3: b.insert(b.end(), rng() % 8, static_cast<std::uint8_t>(rng())); break;
        // Small numbers where the counts and lengths live make lies that
        // are nearly true.
        case 4: b[rng() % b.size()] = static_cast<std::uint8_t>(rng() % 4); break;
      }
    }
    // Whatever is read must travel again unchanged: a server packet byte
    // for byte, a node packet field for field.
    if (auto d = decodeServerPacket(b)) {
      ++accepted;
      ASSERT_EQ(encode(*d.packet), b) << "round " << round;
    }
    std::string keptError;
    const bool keptOk = decodeNodePacket(b, kept, keptError);
    if (auto d = decodeNodePacket(b)) {
      ++accepted;
      auto again = decodeNodePacket(encode(*d.packet));
      ASSERT_TRUE(again) << "round " << round << ": " << again.error;
      ASSERT_EQ(*again.packet, *d.packet) << "round " << round;
      ASSERT_TRUE(keptOk) << "round " << round << ": " << keptError;
      ASSERT_EQ(kept, *d.packet) << "round " << round;
    } else {
      ASSERT_FALSE(keptOk) << "round " << round;
      ASSERT_EQ(keptError, d.error) << "round " << round;
    }
  }
  EXPECT_GT(accepted, 0) << "the mutations never made a packet: the loop tests nothing";
}
