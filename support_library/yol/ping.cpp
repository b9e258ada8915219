#include "support_library/yol/include/yol_ping.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/clock/clock.h"
#include "platform/net/icmp.h"
#include "platform/net/net.h"

namespace vor::yol::ping_host {

using namespace std::chrono_literals;

constexpr auto kReplyWait = 1000ms;
constexpr auto kAttemptGap = 1000ms;

// The host text as the socket library takes it: the low byte of each
// character, up to the first zero.
std::string narrowHost(const std::u16string& host) {
  std::string out;
  out.reserve(host.size());
  for (const char16_t c : host) {
    const char low = static_cast<char>(c & 0xFF);
    if (low == '\0') break;
    out += low;
  }
  return out;
}

// The IPv4 address of a dotted address text, else of a host name (host
// order); nullopt when it is neither. The text is read first, so that
// zero-padded groups are decimal: the name service would take "077" as
// octal.
std::optional<std::uint32_t> resolve(const std::string& host) {
  if (std::uint32_t dotted = 0; vor::net::parseIPv4(host, dotted)) return dotted;
  if (!host.empty()) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    hints.ai_protocol = IPPROTO_ICMP;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
      std::optional<std::uint32_t> address;
      if (found->ai_family == AF_INET && found->ai_addr != nullptr)
        address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
      ::freeaddrinfo(found);
      if (address) return address;
    }
  }
  return std::nullopt;
}

}  // namespace vor::yol::ping_host

YOL_BOOL YolCPing::Ping(const std::u16string& host, std::int32_t attempts) {
  using namespace vor::yol::ping_host;
  if (attempts < 1) return YOL_FALSE;
  auto& clock = vor::clock::Clock::current();
  const std::string narrow = narrowHost(host);
  vor::net::IcmpSocket socket;
  bool open = false;
  std::uint16_t sequence = 0;
  bool answered = false;
  for (std::int32_t attempt = 0; attempt < attempts && !answered; ++attempt) {
    if (attempt > 0) clock.sleepFor(kAttemptGap);
    if (!open) {
      if (const int err = socket.open(static_cast<std::uint16_t>(::getpid() & 0xFFFF)); err != 0) {
        YolSetLastError(static_cast<std::uint32_t>(err));
        continue;
      }
      open = true;
    }
    const auto address = resolve(narrow);
    if (!address) continue;
    const std::uint16_t thisSequence = sequence++;
    if (socket.sendEcho(*address, thisSequence, vor::net::tickCount()) != 0) continue;
    answered = socket.awaitReply(*address, thisSequence, kReplyWait) == vor::net::Receive::Packet;
  }
  socket.close();
  return answered ? YOL_TRUE : YOL_FALSE;
}
