#include "testing/nemsim/file_transfer.h"

#include <gtest/gtest.h>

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

}  // namespace
