// The file transfer of a simulated node: volumes of the attached computer
// (ids beginning with D or V) holding files (name, password, type, date and
// records), served to the file transfer server over the node's packet link.
// A receive request (R0) is answered stop-and-wait: the first block at
// once, each further block when the server acknowledges the one before
// (R3). Faults written for a file replace one of its blocks: a status
// packet, silence (polls unanswered too), quiet (no more packets, polls
// still answered), a reset connection, or a block whose record count,
// record length or length word lies.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "outside/link_control/node_packets.h"
#include "testing/nemsim/device_ports.h"

namespace vor::nemsim {

struct TransferFault {
  enum class Kind { Status, Silence, Quiet, Reset, LieCount, LieLength, LieWord };
  Kind kind = Kind::Status;
  std::uint32_t block = 1;   // the block it replaces, from 1
  std::uint32_t status = 0;  // Status: the status code
  int times = 0;             // the first `times` requests of the file; 0: every one
  friend bool operator==(const TransferFault&, const TransferFault&) = default;
};

struct ZepFile {
  std::string name, password;  // up to 6 characters each
  std::uint32_t type = 130;    // 130 text, 512 records, ...
  std::string date = "20010307";
  std::vector<std::vector<std::uint8_t>> records;  // each in 3-byte units
  // Generated records after those above: fillCount records of fillSize
  // bytes each, byte i of record r being fillByte(r, i).
  std::uint64_t fillCount = 0;
  std::uint32_t fillSize = 0;
  std::vector<TransferFault> faults;
  friend bool operator==(const ZepFile&, const ZepFile&) = default;

  // A file of `count` generated records of `size` bytes each.
  static ZepFile generated(std::string name, std::uint32_t type, std::uint64_t count, std::uint32_t size,
                           std::vector<TransferFault> faults = {}) {
    return ZepFile{std::move(name), "PW", type, "20040827", {}, count, size, std::move(faults)};
  }

  std::uint64_t recordCount() const { return records.size() + fillCount; }
  std::vector<std::uint8_t> record(std::uint64_t index) const;
  std::uint64_t byteCount() const;
  static std::uint8_t fillByte(std::uint64_t record, std::uint32_t at) {
    return static_cast<std::uint8_t>(record * 7 + at * 13 + 1);
  }
};

struct ZepVolume {
  std::string id;  // "D00001", "V00002"
  std::vector<ZepFile> files;
  friend bool operator==(const ZepVolume&, const ZepVolume&) = default;
};

// The largest record a block can carry.
inline constexpr std::size_t kMaxRecordSize = linkpackets::kMaxPacketSize - 54 - 3;

// Status codes of the node for a request it cannot serve.
inline constexpr std::uint32_t kNoSuchFile = 0x800040;    // file does not exist
inline constexpr std::uint32_t kNoSuchVolume = 0x800400;  // media not on-line
inline constexpr std::uint32_t kBadMessage = 0xF02;

class FileTransferNode {
 public:
  explicit FileTransferNode(std::vector<ZepVolume> volumes = {});

  // The answer to one packet of the server (DevicePorts::setPacketAnswerer).
  PacketAnswer answer(const std::vector<std::uint8_t>& packet);

  // What the server asked for, over all links.
  std::vector<linkpackets::ReceiveRequest> receiveRequests() const;
  int acknowledgements() const;
  int aborts() const;

 private:
  struct Transfer {
    const ZepFile* file = nullptr;
    std::uint64_t nextRecord = 0;
    std::uint32_t nextBlock = 1;
    int request = 0;  // which request of the file this is, from 1
  };
  PacketAnswer start(const linkpackets::ReceiveRequest& request);
  PacketAnswer nextBlock();

  std::vector<ZepVolume> volumes_;
  mutable std::mutex mutex_;
  std::optional<Transfer> transfer_;
  std::vector<std::pair<const ZepFile*, int>> requestsOfFile_;
  std::vector<linkpackets::ReceiveRequest> requests_;
  int acks_ = 0;
  int aborts_ = 0;
};

}  // namespace vor::nemsim
