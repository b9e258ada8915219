#include "testing/nemsim/file_transfer.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "testing/nemsim/scenario.h"

using namespace vor::nemsim;
namespace lp = vor::linkpackets;

namespace {

using Bytes = std::vector<std::uint8_t>;

lp::NodePacket only(const PacketAnswer& a) {
  EXPECT_EQ(a.packets.size(), 1u);
  auto d = lp::decodeNodePacket(a.packets.at(0));
  EXPECT_TRUE(d) << d.error;
  return *d.packet;
}

Bytes request(std::string name, std::string password = "PW", std::string volume = "D00001") {
  return lp::encode(lp::ServerPacket{lp::ReceiveRequest{1, lp::nameField(name), lp::nameField(password), lp::nameField(volume)}});
}

const Bytes kAck = lp::encode(lp::ServerPacket{lp::Acknowledgement{'R'}});

// 15 records of 765 bytes to a block: three blocks.
ZepFile bigFile() { return ZepFile::generated("BIG", 512, 40, 765); }

TEST(NemsimFileTransfer, AnswersAReceiveBlockByBlockAsItIsAcknowledged) {
  FileTransferNode node({{"D00001", {bigFile()}}});
  auto first = std::get<lp::ReceiveBlock>(only(node.answer(request("BIG"))));
  EXPECT_EQ(first.block, 1u);
  EXPECT_FALSE(first.last);
  EXPECT_EQ(first.fileType, 512u);
  EXPECT_EQ(first.date, "20040827");
  EXPECT_EQ(first.size, (40u * 765 + 767) / 768);
  EXPECT_EQ(first.records.size(), 15u);
  EXPECT_EQ(first.records[1][2], ZepFile::fillByte(1, 2));
  auto second = std::get<lp::ReceiveBlock>(only(node.answer(kAck)));
  EXPECT_EQ(second.block, 2u);
  auto third = std::get<lp::ReceiveBlock>(only(node.answer(kAck)));
  EXPECT_TRUE(third.last);
  EXPECT_EQ(third.records.size(), 10u);
  EXPECT_TRUE(node.answer(kAck).packets.empty()) << "nothing follows the last block";

  // An abort ends the transfer; a new request starts over.
  node.answer(request("BIG"));
  node.answer(lp::encode(lp::ServerPacket{lp::TransferAbort{'R', 1}}));
  EXPECT_TRUE(node.answer(kAck).packets.empty());
  EXPECT_EQ(node.aborts(), 1);
  EXPECT_EQ(node.receiveRequests().size(), 2u);
}

TEST(NemsimFileTransfer, GeneratedRecordsHoldTheirFillBytesEverywhere) {
  // Records after the written ones, longer than the fill's cycle (and than
  // a block can carry), far enough into the file for the record number to
  // wrap a byte.
  for (const std::uint32_t size : {1029u, static_cast<std::uint32_t>(kMaxRecordSize + 300)}) {
    ZepFile file = ZepFile::generated("GEN", 512, 600, size);
    file.records = {{1, 2, 3}};
    EXPECT_EQ(file.record(0), (Bytes{1, 2, 3}));
    for (std::uint64_t r : {0u, 1u, 255u, 256u, 599u}) {
      const Bytes got = file.record(r + 1);
      ASSERT_EQ(got.size(), size);
      for (std::uint32_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], ZepFile::fillByte(r, i)) << size << " " << r << " " << i;
    }
  }
}

TEST(NemsimFileTransfer, UnknownFilesAndFaultsAnswerAsWritten) {
  ZepFile busy = bigFile();
  busy.faults = {{TransferFault::Kind::Status, 1, 0xF05, 1}, {TransferFault::Kind::Reset, 2, 0, 0}};
  ZepFile lying = bigFile();
  lying.name = "LIE";
  lying.faults = {{TransferFault::Kind::LieCount, 1, 0, 0}};
  FileTransferNode node({{"D00001", {busy, lying}}});
  EXPECT_EQ(std::get<lp::StatusPacket>(only(node.answer(request("NONE")))).status, kNoSuchFile);
  EXPECT_EQ(std::get<lp::StatusPacket>(only(node.answer(request("BIG", "XX")))).status, kNoSuchFile);
  EXPECT_EQ(std::get<lp::StatusPacket>(only(node.answer(request("BIG", "PW", "V00009")))).status, kNoSuchVolume);
  // Busy for the first request only; the second runs into the reset.
  EXPECT_EQ(std::get<lp::StatusPacket>(only(node.answer(request("BIG")))).status, 0xF05u);
  EXPECT_EQ(std::get<lp::ReceiveBlock>(only(node.answer(request("BIG")))).block, 1u);
  const PacketAnswer reset = node.answer(kAck);
  EXPECT_TRUE(reset.packets.empty());
  EXPECT_EQ(reset.fault, LinkFault::Reset);
  // A lying block does not decode.
  const PacketAnswer lie = node.answer(request("LIE"));
  ASSERT_EQ(lie.packets.size(), 1u);
  EXPECT_FALSE(lp::decodeNodePacket(lie.packets[0]));
  // What is no server packet gets the node's "invalid message".
  EXPECT_EQ(std::get<lp::StatusPacket>(only(node.answer(Bytes{'R', '0'}))).status, kBadMessage);
}

Bytes sendRequest(std::uint8_t option, std::uint32_t operation, std::string name = "NEW") {
  return lp::encode(lp::ServerPacket{lp::SendRequest{option, operation, lp::nameField(name), "PW    ", "D00001"}});
}

Bytes sendBlock(std::uint32_t block, bool last, std::vector<Bytes> records, std::uint32_t operation = 0x010200) {
  return lp::encode(lp::ServerPacket{lp::SendBlock{last, operation, "NEW   ", "PW    ", "D00001", block, std::move(records)}});
}

char stepOf(const PacketAnswer& a) { return std::get<lp::StepPacket>(only(a)).phase; }

TEST(NemsimFileTransfer, TakesSentFilesAndChangesItsVolume) {
  FileTransferNode node({{"D00001", {ZepFile::generated("OLD", 130, 1, 3)}, {}}});
  node.setClock("12/31/1999", "23:59:59");
  // A send: S1 for the request and each block, S5 for the last; the file
  // is on the volume only then.
  EXPECT_EQ(stepOf(node.answer(sendRequest(1, 0x010200))), '1');
  EXPECT_EQ(stepOf(node.answer(sendBlock(1, false, {{'A', 'B', 'C'}}))), '1');
  EXPECT_EQ(node.volumes()[0].files.size(), 1u);
  EXPECT_EQ(stepOf(node.answer(sendBlock(2, true, {{'D', 'E', 'F'}, {}}))), '5');
  const ZepFile sent = node.volumes()[0].files.at(1);
  EXPECT_EQ(sent, (ZepFile{"NEW", "PW", 512, "19991231", {{'A', 'B', 'C'}, {'D', 'E', 'F'}, {}}, 0, 0, {}}));

  // It is there now: only the overwrite option replaces it.
  EXPECT_EQ(std::get<lp::StatusPacket>(only(node.answer(sendRequest(1, 0x010200)))).status, kFileExists);
  EXPECT_EQ(stepOf(node.answer(sendRequest(5, 0x05000A))), '1');
  // A block out of its order, or of another operation, ends the send.
  EXPECT_EQ(std::get<lp::StatusPacket>(only(node.answer(sendBlock(2, true, {}, 0x05000A)))).status, kOutOfOrder);
  EXPECT_EQ(std::get<lp::StatusPacket>(only(node.answer(sendBlock(1, true, {})))).status, kOutOfOrder);
  EXPECT_EQ(node.volumes()[0].files.at(1).type, 512u);

  // Rename, then delete, each after its confirmation.
  const auto confirm = [](std::uint32_t operation, std::string name, bool rename) {
    return lp::encode(lp::ServerPacket{lp::Confirmation{operation, lp::nameField(name), "PW    ", "D00001", rename,
                                                        rename ? "RENAMD" : "", rename ? "P2    " : ""}});
  };
  EXPECT_EQ(stepOf(node.answer(sendRequest(0x80, 0x840200))), '1');
  EXPECT_EQ(stepOf(node.answer(confirm(0x840200, "NEW", true))), '5');
  EXPECT_EQ(node.volumes()[0].files.at(1).name, "RENAMD");
  EXPECT_EQ(node.volumes()[0].files.at(1).password, "P2");
  EXPECT_EQ(std::get<lp::StatusPacket>(only(node.answer(sendRequest(0x40, 0x440200)))).status, kNoSuchFile);
  EXPECT_EQ(stepOf(node.answer(sendRequest(0x40, 0x440082, "OLD"))), '1');
  EXPECT_EQ(stepOf(node.answer(confirm(0x440082, "OLD", false))), '5');
  ASSERT_EQ(node.volumes()[0].files.size(), 1u);
  EXPECT_EQ(node.volumes()[0].files[0].name, "RENAMD");
}

TEST(NemsimFileTransfer, ReadsMemoryAndCatalogsInBlocks) {
  MemoryDevice device{5, 10000, {{7, 0xABCDEF}}, {{TransferFault::Kind::LieCount, 2, 0, 1}}};
  FileTransferNode node({{"D00001", {ZepFile::generated("A", 130, 3, 300), ZepFile::generated("B", 512, 1, 768)}, {}},
                         {"V00002", {}, {}}},
                        {device});
  node.setCatalogBlockEntries(1);
  const auto memory = [](std::uint32_t device, std::uint32_t start, std::uint32_t count) {
    return lp::encode(lp::ServerPacket{lp::MemoryRequest{1, device, start, count}});
  };
  const Bytes mAck = lp::encode(lp::ServerPacket{lp::Acknowledgement{'M'}});
  auto first = std::get<lp::MemoryBlock>(only(node.answer(memory(5, 7, 5000))));
  EXPECT_EQ(first, (lp::MemoryBlock{false, "08/27/2004", "14:03:22", 5, 0, 7, 0, 5000, 1, first.words}));
  ASSERT_EQ(first.words.size(), kMaxBlockWords);
  EXPECT_EQ(first.words[0], 0xABCDEFu);
  EXPECT_EQ(first.words[1], MemoryDevice::fillWord(5, 8));
  // The first read's second block lies about its count; the next read's does not.
  EXPECT_FALSE(lp::decodeNodePacket(node.answer(mAck).packets.at(0)));
  node.answer(memory(5, 7, 5000));
  auto second = std::get<lp::MemoryBlock>(only(node.answer(mAck)));
  EXPECT_TRUE(second.last);
  EXPECT_EQ(second.words.size(), 5000 - kMaxBlockWords);
  EXPECT_EQ(std::get<lp::StatusPacket>(only(node.answer(memory(5, 9999, 2)))).status, kBadAddress);
  EXPECT_EQ(std::get<lp::StatusPacket>(only(node.answer(memory(6, 0, 1)))).status, kBadAddress);

  // Catalog lines in the catalog's column layout, one to a block here.
  const auto catalog = [](std::string volume) { return lp::encode(lp::ServerPacket{lp::CatalogRequest{volume}}); };
  const Bytes cAck = lp::encode(lp::ServerPacket{lp::Acknowledgement{'C'}});
  auto a = std::get<lp::CatalogBlock>(only(node.answer(catalog("D00001"))));
  EXPECT_EQ(a, (lp::CatalogBlock{false, "D00001", 2, 1,
                                 {"     1   A        PW            1      130    20040827 20040827 20040827"}}));
  auto b = std::get<lp::CatalogBlock>(only(node.answer(cAck)));
  EXPECT_TRUE(b.last);
  EXPECT_EQ(b.entries[0].substr(0, 42), "     2   B        PW            1      512");
  EXPECT_EQ(std::get<lp::StatusPacket>(only(node.answer(catalog("V00002")))).status, kEmptyCatalog);
  EXPECT_EQ(std::get<lp::StatusPacket>(only(node.answer(catalog("V00009")))).status, kNoSuchVolume);
  // The media status: a line for each volume, its name at characters 13-18.
  auto media = std::get<lp::CatalogBlock>(only(node.answer(catalog("MC S  "))));
  EXPECT_EQ(media.volume, "MC S  ");
  EXPECT_EQ(media.totalEntries, 2u);
  EXPECT_EQ(media.entries[0], "   1    20  D00001     49998       0  00:00:00  ");
  EXPECT_EQ(std::get<lp::CatalogBlock>(only(node.answer(cAck))).entries[0].substr(12, 6), "V00002");
  EXPECT_TRUE(node.answer(cAck).packets.empty()) << "nothing follows the last block";
}

}  // namespace

namespace {

std::string localDate() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &tm);
  return text;
}

}  // namespace

// The demo node keeps no clock of its own: a file sent to it is dated the
// day it came (and listed so in its catalog); a scenario's clock dates it
// as the clock says.
TEST(DemoNodeAnswers, AFileSentIsDatedTheDayItCame) {
  std::ifstream in(NEMSIM_DEMO_SCENARIO);
  std::stringstream demo;
  demo << in.rdbuf();
  for (const bool clocked : {false, true}) {
    SCOPED_TRACE(clocked ? "with a clock" : "the demo's node");
    const auto parsed = parseScenario(demo.str() + (clocked ? "clock 12/31/1999 23:59:59\n" : ""));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const auto node = FileTransferNodeFor(parsed.scenario);
    const std::string before = localDate();
    ASSERT_EQ(stepOf(node->answer(sendRequest(1, 0x010082))), '1');
    ASSERT_EQ(stepOf(node->answer(sendBlock(1, true, {{'H', 'I', ' '}}, 0x010082))), '5');
    const std::string after = localDate();
    const auto volumes = node->volumes();
    ASSERT_FALSE(volumes.empty());
    const ZepFile& sent = volumes[0].files.back();
    ASSERT_EQ(sent.name, "NEW");
    if (clocked) {
      EXPECT_EQ(sent.date, "19991231");
    } else {
      EXPECT_TRUE(sent.date == before || sent.date == after) << sent.date << ", today " << after;
      EXPECT_NE(CatalogLine(1, sent).find(sent.date), std::string::npos);
    }
  }
}
