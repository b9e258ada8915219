// The file transfer of a simulated node: volumes of the attached computer
// (ids beginning with D or V) holding files (name, password, type, date and
// records), and its memory devices, served to the file transfer server over
// the node's packet link.
//
// What the node answers:
//   R0 receive     the file's records stop-and-wait: the first block at once,
//                  each further block when the server acknowledges the one
//                  before (R3)
//   S0 send        S1; each block S1, the last (S4) S5, which stores the
//                  file on the volume (replacing one of that name only when
//                  the request's overwrite option is set)
//   S0 delete or   S1; the confirmation (S4) removes or renames the file, S5
//   rename
//   M0 memory      the words stop-and-wait (M3) with the node's date and
//                  time; class 133 for an address or device it does not have
//   C0 catalog     the volume's catalog lines, a number of them to a block
//                  (C3 between blocks); an empty volume class 128 detail 4
//   C0 "MC S  "    the media status: a line for each volume, its name at
//                  characters 13-18
// Faults written for a file (its receive, delete or rename), a volume (its
// catalog, and sends to it) or a memory device replace one of the node's
// answers: a status packet, silence (polls unanswered too), quiet (no more
// packets, polls still answered), a reset connection, or a packet whose
// count, length or length word lies. Blocks of a receive, catalog or memory
// read count from 1; for a send, delete or rename answer 1 is the answer to
// the request, answer 2 to the first block or the confirmation, and so on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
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
  // The same into `out`, in the storage it has.
  void recordInto(std::uint64_t index, std::vector<std::uint8_t>& out) const;
  std::uint64_t byteCount() const;
  static std::uint8_t fillByte(std::uint64_t record, std::uint32_t at) {
    return static_cast<std::uint8_t>(record * 7 + at * 13 + 1);
  }
};

struct ZepVolume {
  std::string id;  // "D00001", "V00002"
  std::vector<ZepFile> files;
  std::vector<TransferFault> faults{};  // of its catalog, and of sends to it
  friend bool operator==(const ZepVolume&, const ZepVolume&) = default;
};

// One logical device of the attached computer's memory: `words` 24-bit
// words from address 0, each fillWord(device, address) unless set.
struct MemoryDevice {
  std::uint32_t device = 0;
  std::uint32_t words = 0;
  std::map<std::uint32_t, std::uint32_t> set;
  std::vector<TransferFault> faults;
  friend bool operator==(const MemoryDevice&, const MemoryDevice&) = default;

  std::uint32_t word(std::uint32_t address) const {
    const auto it = set.find(address);
    return it != set.end() ? it->second : fillWord(device, address);
  }
  static std::uint32_t fillWord(std::uint32_t device, std::uint32_t address) {
    return (device * 0x10101u + address * 0x3F1u + 1u) & 0xFFFFFFu;
  }
};

// The largest record a block can carry.
inline constexpr std::size_t kMaxRecordSize = linkpackets::kMaxPacketSize - 54 - 3;
// The most words a memory block carries.
inline constexpr std::size_t kMaxBlockWords = (linkpackets::kMaxPacketSize - 60) / 3;
inline constexpr std::size_t kDefaultCatalogBlockEntries = 30;

// Status codes of the node for a request it cannot serve.
inline constexpr std::uint32_t kNoSuchFile = 0x800040;    // file does not exist
inline constexpr std::uint32_t kNoSuchVolume = 0x800400;  // media not on-line
inline constexpr std::uint32_t kEmptyCatalog = 0x800004;  // no file on the volume
inline constexpr std::uint32_t kOutOfOrder = 0x820000;    // a block out of its order
inline constexpr std::uint32_t kBadAddress = 0x850000;    // no such memory
inline constexpr std::uint32_t kFileExists = 0x8C0000;    // exists, no overwrite
inline constexpr std::uint32_t kBadMessage = 0xF02;

// A catalog line of the file in the layout the catalog database cuts:
// number, name, password, pages, type, created, accessed, written.
std::string CatalogLine(std::size_t number, const ZepFile& file);
// A media status line of a volume, its name at characters 13-18.
std::string MediaLine(std::size_t number, const ZepVolume& volume);

class FileTransferNode {
 public:
  explicit FileTransferNode(std::vector<ZepVolume> volumes = {}, std::vector<MemoryDevice> memory = {});

  // The node's date (MM/DD/YYYY) and time (HH:MM:SS) in memory reads, and
  // the date of files sent to it. Without it, memory reads carry 08/27/2004
  // 14:03:22 and a file sent is dated the day it arrives (local time, on
  // the suite's clock).
  void setClock(std::string date, std::string time);
  // Catalog and media status lines to a block (default 30).
  void setCatalogBlockEntries(std::size_t entries);

  // The answer to one packet of the server (DevicePorts::setPacketAnswerer).
  PacketAnswer answer(const std::vector<std::uint8_t>& packet);

  // What the server asked for, over all links.
  std::vector<linkpackets::ReceiveRequest> receiveRequests() const;
  std::vector<linkpackets::ServerPacket> requests() const;  // every request packet (x0)
  int acknowledgements() const;
  int aborts() const;
  // The volumes as they are now.
  std::vector<ZepVolume> volumes() const;

 private:
  // The exchange under way: blocks the node sends, or a file it takes.
  struct Transfer {
    enum class Kind { Receive, Memory, Catalog, Send, Delete, Rename } kind = Kind::Receive;
    std::vector<TransferFault> faults;
    int request = 0;            // which request of its subject this is, from 1
    std::uint32_t nextBlock = 1;  // of the node's blocks, or of its answers
    // Receive.
    const ZepFile* file = nullptr;
    std::uint64_t nextRecord = 0;
    // Memory read.
    MemoryDevice memory;
    std::uint32_t nextAddress = 0, endAddress = 0, startAddress = 0, wordCount = 0;
    // Catalog and media status.
    std::vector<std::string> lines;
    std::size_t nextLine = 0;
    std::string volume;
    // Send, delete, rename.
    linkpackets::SendRequest named;
    std::uint32_t nextIncoming = 1;
    ZepFile incoming;
  };

  PacketAnswer startReceive(const linkpackets::ReceiveRequest& request);
  PacketAnswer startMemory(const linkpackets::MemoryRequest& request);
  PacketAnswer startCatalog(const linkpackets::CatalogRequest& request);
  PacketAnswer startNamed(const linkpackets::SendRequest& request);
  PacketAnswer takeBlock(linkpackets::SendBlock&& block);
  PacketAnswer confirm(const linkpackets::Confirmation& confirmation);
  PacketAnswer nextBlock();
  // The step packet of a send, delete or rename with this phase, unless a
  // fault takes its place; `commit` makes the change on the volume when
  // the node answers.
  PacketAnswer step(char phase, const std::function<void()>& commit);
  const TransferFault* faultNow(std::uint32_t block) const;
  std::optional<PacketAnswer> faultAnswer(const TransferFault* fault, char letter);
  int countRequest(const std::string& subject);
  ZepVolume* findVolume(const std::string& field);
  ZepFile* findFile(ZepVolume& volume, const std::string& name, const std::string& password);

  std::vector<ZepVolume> volumes_;
  std::vector<MemoryDevice> memory_;
  std::string date_ = "08/27/2004", time_ = "14:03:22";
  bool clockSet_ = false;
  std::size_t catalogBlockEntries_ = kDefaultCatalogBlockEntries;
  mutable std::mutex mutex_;
  std::optional<Transfer> transfer_;
  std::map<std::string, int> requestsOf_;
  std::vector<linkpackets::ReceiveRequest> receiveRequests_;
  std::vector<linkpackets::ServerPacket> requests_;
  int acks_ = 0;
  int aborts_ = 0;
  // Records of a file a send replaced, their storage taken for the records
  // of the next send; freed at any other request.
  std::vector<std::vector<std::uint8_t>> recordPool_;
  // The fill words of one device as blocks carry them, from address 0 to
  // the highest read so far (its blocks are then copies, not made word by
  // word each time).
  const std::vector<std::uint8_t>& fillBytes(std::uint32_t device, std::uint32_t end);
  std::vector<std::uint8_t> fill_;
  std::uint32_t fillDevice_ = 0;
  // The last receive block sent, whose records' storage the next one takes.
  linkpackets::NodePacket receiveBlock_;
};

}  // namespace vor::nemsim
