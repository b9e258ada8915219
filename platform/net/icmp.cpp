/*
 * Builds ICMP echo requests, sends them and picks the matching reply out of whatever the socket
 * receives. open() comes first: it settles the socket kind and the identifier, which sendEcho()
 * writes into each request and matches() later compares. awaitReply() repeats receive() until a
 * packet matches or the clock runs out. Failures are kept in lastError_ as Winsock numbers, while
 * a time-out leaves lastError_ as it was.
 */
#include "platform/net/icmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock/clock.h"
#include "platform/net/net.h"

namespace vor::net {

// Pairs are read low byte first. The one's complement sum comes out byte-swapped but otherwise
// equal in either order, so the result is right as long as it is stored low byte first too. Bytes
// 08 00 45 give 0x0008 + 0x0045 = 0x004D, and the complement 0xFFB2.
std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] | (data[i + 1] << 8));
  // An odd last byte counts as if a zero byte followed it.
  if (size & 1) sum += data[size - 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::vector<std::uint8_t> makeEchoRequest(std::uint16_t identifier, std::uint16_t sequence, std::uint32_t tick) {
  std::vector<std::uint8_t> p(kEchoRequestSize, 0);
  p[0] = 8;
  // Identifier and sequence in network order, as on the wire.
  p[4] = static_cast<std::uint8_t>(identifier >> 8);
  p[5] = static_cast<std::uint8_t>(identifier);
  p[6] = static_cast<std::uint8_t>(sequence >> 8);
  p[7] = static_cast<std::uint8_t>(sequence);
  for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<std::uint8_t>(tick >> (8 * i));
  std::fill(p.begin() + 12, p.end(), 'E');
  // The checksum must be taken last, while bytes 2 and 3 are still zero; a field changed after
  // this would no longer agree with it.
  const std::uint16_t sum = internetChecksum(p.data(), p.size());
  // The checksum is summed in memory order, so it is stored the same way.
  p[2] = static_cast<std::uint8_t>(sum);
  p[3] = static_cast<std::uint8_t>(sum >> 8);
  return p;
}

// The cast keeps the low 32 bits, so the count wraps after about 49.7 days. Unsigned subtraction
// of two ticks still gives the elapsed time across one wrap.
std::uint32_t tickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      vor::clock::Clock::current().steadyNow().time_since_epoch());
  return static_cast<std::uint32_t>(ms.count());
}

IcmpSocket::~IcmpSocket() { close(); }

void IcmpSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int IcmpSocket::open(std::uint16_t wantedIdentifier) {
  close();
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd_ >= 0) {
    raw_ = false;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    sa.sin_family = AF_INET;
    // Connecting is not needed; the kernel picks the identifier at the first
    // send unless we bind. Bind with port 0 so it is known before sending.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      // errno is read before close(), which may overwrite it.
      lastError_ = wsaFromErrno(errno);
      close();
      return lastError_;
    }
    // For a datagram ICMP socket the kernel reports the echo identifier in the port field.
    identifier_ = ntohs(sa.sin_port);
    return lastError_ = 0;
  }
  // Kept because the second socket() call overwrites errno.
  const int dgramErrno = errno;
  fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd_ >= 0) {
    raw_ = true;
    identifier_ = wantedIdentifier;
    return lastError_ = 0;
  }
  // Report the refusal of the socket kind an ordinary user would get.
  lastError_ = wsaFromErrno(errno == EPERM || errno == EACCES ? EACCES : dgramErrno);
  return lastError_;
}

int IcmpSocket::sendEcho(std::uint32_t destination, std::uint16_t sequence, std::uint32_t tick) {
  if (fd_ < 0) return lastError_ = kWsaENOTSOCK;
  auto packet = makeEchoRequest(identifier_, sequence, tick);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(destination);
  for (;;) {
    ssize_t n = ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (n == static_cast<ssize_t>(packet.size())) return lastError_ = 0;
    if (n < 0 && errno == EINTR) continue;
    // A short send sets no errno, so it gets an error number of its own.
    return lastError_ = (n < 0 ? wsaFromErrno(errno) : kWsaEMSGSIZE);
  }
}

// Takes one packet, of whatever kind. `packet` is untouched on a time-out and is reset only once
// something has been read.
Receive IcmpSocket::receive(IcmpPacket& packet, std::chrono::milliseconds timeout) {
  if (fd_ < 0) {
    lastError_ = kWsaENOTSOCK;
    return Receive::Failed;
  }
  pollfd p{fd_, POLLIN, 0};
  const int ready = pollOnClock(p, timeout);
  if (ready < 0) {
    lastError_ = wsaFromErrno(errno);
    return Receive::Failed;
  }
  if (ready == 0) return Receive::TimedOut;
  std::uint8_t buffer[1024];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) {
    lastError_ = wsaFromErrno(errno);
    return Receive::Failed;
  }
  std::size_t offset = 0;
  packet = IcmpPacket{};
  if (raw_) {
    // A raw socket delivers the IP header first; its length is in the header.
    if (n < 20) {
      lastError_ = kWsaEMSGSIZE;
      return Receive::Failed;
    }
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, 0x46 gives 24.
    offset = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
    packet.ttl = buffer[8];
    // Without the upper bound, assign() below would get a start beyond its end.
    if (offset < 20 || offset > static_cast<std::size_t>(n)) {
      lastError_ = kWsaEMSGSIZE;
      return Receive::Failed;
    }
  }
  packet.from = ntohl(from.sin_addr.s_addr);
  packet.bytes.assign(buffer + offset, buffer + n);
  const auto& b = packet.bytes;
  if (b.size() >= 1) packet.type = b[0];
  if (b.size() >= 2) packet.code = b[1];
  // Fields the message is too short to hold keep their zero defaults.
  if (b.size() >= 8) {
    packet.identifier = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
    packet.sequence = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
  }
  if (b.size() >= 12)
    packet.tick = static_cast<std::uint32_t>(b[8] | (b[9] << 8) | (b[10] << 16) | (static_cast<std::uint32_t>(b[11]) << 24));
  return Receive::Packet;
}

// The type test matters on loopback, where our own request has the same address, identifier and
// sequence as its reply and differs only in type.
bool IcmpSocket::matches(const IcmpPacket& packet, std::uint32_t destination, std::uint16_t sequence) const {
  return packet.isEchoReply() && packet.from == destination && packet.identifier == identifier_ &&
         packet.sequence == sequence;
}

Receive IcmpSocket::awaitReply(std::uint32_t destination, std::uint16_t sequence, std::chrono::milliseconds timeout) {
  using namespace std::chrono_literals;
  auto& clock = vor::clock::Clock::current();
  // Fixed once, so passing over packets does not lengthen the wait: with 1000 ms allowed and a
  // stranger after 300 ms, the next receive() gets 700 ms.
  const auto deadline = clock.steadyNow() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.steadyNow());
    IcmpPacket packet;
    // Clamped to zero, a late round still looks once for a packet already queued.
    const Receive got = receive(packet, std::max(left, 0ms));
    if (got != Receive::Packet) return got;
    // A raw socket sees every ICMP packet of the host, our own requests on
    // loopback among them: only our reply to this request counts.
    if (matches(packet, destination, sequence)) return Receive::Packet;
    if (clock.steadyNow() >= deadline) return Receive::TimedOut;  // a stream of strangers ends no later
  }
}

}  // namespace vor::net
