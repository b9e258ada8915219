// The node query protocol spoken on a Nem node's query port (TCP 50640):
// the 12-byte request, the reply header with its total length, the layout of
// the status reply body, the address text rule and the node's device table.
// Pure byte work; the exchange over a socket lives with its callers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vor::nodequery {

constexpr std::uint16_t kQueryPort = 50640;
constexpr std::size_t kHeaderSize = 12;
// Largest reply a client accepts: a 12-byte header and a 50,000-byte body.
constexpr std::size_t kMaxReplySize = 50012;
constexpr std::size_t kMaxBodySize = kMaxReplySize - kHeaderSize;
// A status body names fields up to the station revisions and is served
// with room to this size; shorter bodies read as zero.
constexpr std::size_t kStatusBodySize = 6924;

constexpr std::uint8_t kCommandStatus = 1;

// Device ports: 50000 + 10 * slot, slot 0..63.
constexpr int kFirstDevicePort = 50000;
constexpr int kSlotCount = 64;
constexpr int kSystemPort = 50550;  // the node's own port, slot 55
constexpr int kSystemSlot = 55;
// Lyr2 groups: ports 50440 + 10 * group (slots 44..51), four channels each,
// numbered port + 0 .. port + 3.
constexpr int kLyr2FirstPort = 50440;
constexpr int kLyr2Groups = 8;
constexpr int kLyr2Channels = 4;
constexpr int kLyr2FirstSlot = 44;

using Request = std::array<std::uint8_t, kHeaderSize>;

// The request: 'P' 0 'Q' '@' 6, the command, data2 (16 bits) and data1
// (32 bits), both most significant byte first.
Request makeRequest(std::uint8_t command, std::uint32_t data1 = 0, std::uint16_t data2 = 0);

// Total reply length announced in header bytes 6-7 (header included).
// `header` must hold at least 12 bytes.
std::uint16_t announcedLength(std::span<const std::uint8_t> header);

// "---.---.---.---" for 0, else "%d.%d.%d.%d" from the most significant
// byte down, the last byte shown as its low nibble when its high nibble is
// all ones (245 -> 5, 239 -> 239).
std::string addressText(std::uint32_t address);

// Slot of a device port, or nullopt for a port outside the plan.
std::optional<int> slotOfPort(int port);
// Lyr2 group and channel of a channel port 50440..50513, or nullopt.
struct Lyr2Channel {
  int group;
  int channel;
};
std::optional<Lyr2Channel> lyr2ChannelOfPort(int port);
bool isLyr2Port(int port);  // one of the eight group ports 50440..50510

// One device's entry of the node device table; kind and bus address are
// 9-character texts filled with blanks ("---------" for unlisted ports).
struct DeviceTableEntry {
  std::string kind;
  std::string busAddress;
};
// Entry for a device port or a Lyr2 channel port (which shares its group
// port's entry). Ports outside the plan give the unlisted entry.
DeviceTableEntry deviceTableEntry(int port);

// Connection record of one device port or Lyr2 channel.
struct Connection {
  bool connected = false;
  std::uint32_t workstationAddress = 0;
  std::string description;  // up to 24 characters, NUL padding removed
  std::uint32_t revision = 0;  // the workstation's software revision
};

// Read-only view of a status reply body. Fields beyond the received body
// read as zero, so a short or empty body is safe to decode.
class StatusBody {
 public:
  StatusBody() = default;
  explicit StatusBody(std::span<const std::uint8_t> body);

  Connection slot(int slot) const;                    // slot 0..63
  Connection lyr2(int group, int channel) const;      // 0..7, 0..3
  std::uint32_t slotState(int slot) const;            // raw: 0 and all ones mean free
  std::uint32_t nodeAddress() const;                  // slot 55's address field
  std::string nodeName() const;                       // slot 55's description

  // Connection record of a device port (50000..50630 in steps of 10) or a
  // Lyr2 channel port; nullopt for a port outside the plan.
  std::optional<Connection> port(int port) const;

  // Offsets in the body (documented layout; also used by the simulated node).
  static constexpr std::size_t kSlotStateOffset = 1792;
  static constexpr std::size_t kLyr2StateOffset = 2048;
  static constexpr std::size_t kSlotAddressOffset = 2304;
  static constexpr std::size_t kLyr2AddressOffset = 2560;
  static constexpr std::size_t kSlotDescriptionOffset = 2816;
  static constexpr std::size_t kLyr2DescriptionOffset = 4352;
  static constexpr std::size_t kSlotRevisionOffset = 5120;
  static constexpr std::size_t kLyr2RevisionOffset = 5376;
  static constexpr std::size_t kDescriptionSize = 24;

 private:
  std::uint32_t u32(std::size_t offset) const;
  std::string text(std::size_t offset, std::size_t width) const;

  std::vector<std::uint8_t> bytes_;
};

// Builds a status body (and a whole reply) from connection records: what the
// simulated node serves, and what tests compare decoders against.
class StatusBodyBuilder {
 public:
  StatusBodyBuilder();
  StatusBodyBuilder& slot(int slot, const Connection& c);
  StatusBodyBuilder& lyr2(int group, int channel, const Connection& c);
  StatusBodyBuilder& node(std::uint32_t address, const std::string& name);
  // A slot's state word as the node reports it (slot() writes 1 or 0).
  StatusBodyBuilder& slotState(int slot, std::uint32_t state);
  const std::vector<std::uint8_t>& body() const { return bytes_; }
  // Header (length in bytes 6-7) followed by the body.
  std::vector<std::uint8_t> reply() const;

 private:
  void putU32(std::size_t offset, std::uint32_t v);
  void putText(std::size_t offset, const std::string& s);
  std::vector<std::uint8_t> bytes_;
};

// A reply header announcing `total` bytes (header included).
std::array<std::uint8_t, kHeaderSize> makeReplyHeader(std::uint16_t total);

// What a client makes of an announced length: the number of bytes to read in
// all (12, an empty body, for any total of 12 or less), or an error for a
// length beyond the reply buffer.
struct LengthCheck {
  bool ok;
  std::size_t total;    // bytes to read, header included (>= 12)
  std::string error;    // when !ok
};
LengthCheck checkAnnouncedLength(std::uint16_t announced);

}  // namespace vor::nodequery
