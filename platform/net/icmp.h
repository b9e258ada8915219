// ICMP echo for the suite's node pings. Uses a datagram ICMP socket where
// the system allows it to this user (net.ipv4.ping_group_range), else a raw
// socket (root or CAP_NET_RAW). Datagram sockets need no privilege and the
// kernel hands them only the replies to their own identifier; raw sockets
// see every ICMP packet the host receives, so callers must check identifier
// and sequence (matches() does).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vor::net {

constexpr std::size_t kEchoRequestSize = 44;

// The echo request the suite sends: type 8, code 0, checksum, identifier,
// sequence, the 32-bit millisecond tick at offset 8 (little-endian, as the
// sending host stores it), then 32 bytes of 'E'.
std::vector<std::uint8_t> makeEchoRequest(std::uint16_t identifier, std::uint16_t sequence, std::uint32_t tick);
// RFC 1071 Internet checksum.
std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t size);

// One received ICMP message (IP header removed).
struct IcmpPacket {
  std::uint32_t from = 0;  // sender address, host order
  std::uint8_t type = 0;
  std::uint8_t code = 0;
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  std::uint32_t tick = 0;  // the tick echoed back from offset 8
  std::uint8_t ttl = 0;    // 0 when the socket kind does not tell
  std::vector<std::uint8_t> bytes;  // the ICMP message as received
  bool isEchoReply() const { return type == 0; }
};

enum class Receive { Packet, TimedOut, Failed };

class IcmpSocket {
 public:
  IcmpSocket() = default;
  ~IcmpSocket();
  IcmpSocket(const IcmpSocket&) = delete;
  IcmpSocket& operator=(const IcmpSocket&) = delete;

  // Opens the socket; 0 or the Winsock error (10013 when this user may open
  // neither kind). `wantedIdentifier` is used where the socket kind lets us
  // choose (raw); a datagram socket gets its identifier from the kernel.
  int open(std::uint16_t wantedIdentifier);
  bool isRaw() const { return raw_; }
  // The identifier our requests carry on the wire.
  std::uint16_t identifier() const { return identifier_; }

  // Sends an echo request; 0 or the Winsock error.
  int sendEcho(std::uint32_t destination, std::uint16_t sequence, std::uint32_t tick);
  // Waits up to `timeout` (on vor::clock::Clock::current()) for a packet.
  Receive receive(IcmpPacket& packet, std::chrono::milliseconds timeout);
  // Whether a packet is the reply to our request `sequence` from `destination`.
  bool matches(const IcmpPacket& packet, std::uint32_t destination, std::uint16_t sequence) const;
  // Waits up to `timeout` for that reply, reading and passing over every
  // other packet: Packet when it came, TimedOut, or Failed (lastError()).
  Receive awaitReply(std::uint32_t destination, std::uint16_t sequence, std::chrono::milliseconds timeout);

  int lastError() const { return lastError_; }
  void close();

 private:
  int fd_ = -1;
  bool raw_ = false;
  std::uint16_t identifier_ = 0;
  int lastError_ = 0;
};

// Milliseconds since an arbitrary start, wrapping at 32 bits: the tick count
// the requests carry.
std::uint32_t tickCount();

}  // namespace vor::net
