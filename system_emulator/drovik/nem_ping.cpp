/*
 * Sends a short series of ICMP echoes to one address and turns each outcome into a display line.
 * PingNem opens a raw socket, then for each echo sends, waits for a packet that matters and has
 * DecodeEchoReply word it; Pinger puts the lines into the sink and holds what differs between
 * variants. Timeouts let the series go on, while a send error ends it.
 */
#include "system_emulator/drovik/nem_ping.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include <fmt/format.h>

#include "platform/clock/clock.h"
#include "platform/net/net.h"
#include "serial_driver/common/node_errors.h"

namespace vor::drovik {

using namespace std::chrono_literals;

namespace {

// The echoes carry sequence numbers 0, 1 and 2. With no answers at all the waits add up to about 6
// s.
constexpr int kEchoes = 3;
constexpr auto kEchoWait = 2000ms;
// The IPv4 header in front of every received echo (no options).
constexpr std::size_t kIpHeaderSize = 20;

std::string pingErrorText(int code) { return nodeerrors::errorText(code, nodeerrors::Variant::Console); }

std::string dottedAddress(std::uint32_t address) {
  in_addr a{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// Every line goes through put, which remembers it as the last one, queues it and refreshes the
// display at once. PingNem takes the outcome's lastLine from here, so a line queued straight to
// the sink would be missing there.
class Pinger {
 public:
  Pinger(PingVariant v, QuerySink& sink) : variant_(v), sink_(sink) {}

  // A failure line ("E"): red for the query dialog, else the variant's colour.
  void failure(const std::string& text) { put(text, variant_ == PingVariant::QueryDialog ? Ink::Error : ink()); }
  void line(const std::string& text) { put(text, ink()); }
  // The dialogs' pings and the sync one word some lines differently.
  std::string word(std::string_view plain, std::string_view sync) const {
    return std::string(variant_ == PingVariant::Sync ? sync : plain);
  }
  bool sync() const { return variant_ == PingVariant::Sync; }
  // The connection test pauses 250 ms after a reply, the other variants a full second.
  std::chrono::milliseconds pause() const { return sync() ? 250ms : 1000ms; }
  const std::string& last() const { return last_; }

 private:
  Ink ink() const {
    return variant_ == PingVariant::Query || variant_ == PingVariant::Sync ? Ink::Serial : Ink::Tcp;
  }
  void put(const std::string& text, Ink ink) {
    last_ = text;
    sink_.queue(text, ink);
    sink_.refresh();
  }

  PingVariant variant_;
  QuerySink& sink_;
  std::string last_;
};

}  // namespace

std::string DecodeEchoReply(const net::IcmpPacket& packet, std::size_t size, std::uint16_t ourIdentifier,
                            std::uint32_t nowTick) {
  // The type is looked at before the identifier, so a message that is no echo reply is reported by
  // its type, whoever it was meant for.
  if (packet.type != 0) return fmt::format(" non-echo type {} recvd\r\n", packet.type);
  if (packet.identifier != ourIdentifier) return " reveived someone else's packet!\r\n";
  // The unsigned difference stays right when the tick counter wraps: sent at 0xFFFFFFF0 and
  // received at 0x10 gives 0x20, or 32 ms.
  return fmt::format(" {} bytes from {} icmp_seq = {}.time: {} ms \r\n", size, dottedAddress(packet.from), packet.sequence,
                     static_cast<std::int32_t>(nowTick - packet.tick));
}

PingOutcome PingNem(const std::string& address, PingVariant variant, QuerySink& sink) {
  Pinger p(variant, sink);
  PingOutcome out;
  try {
    net::IcmpSocket socket;
    // The low 16 bits of the process id serve as the echo identifier, by which DecodeEchoReply
    // later tells our replies from those of other programs.
    if (const int err = socket.open(static_cast<std::uint16_t>(::getpid() & 0xFFFF)); err != 0) {
      p.failure(fmt::format(fmt::runtime(p.word("WSASocket() failed: {}\r\n", " WSASocket() failed err = {}\r\n")),
                            pingErrorText(err)));
      out.lastLine = p.last();
      return out;
    }
    std::uint32_t destination = 0;
    const bool parsed = net::parseIPv4(address, destination);
    auto& clock = vor::clock::Clock::current();
    bool timedOut = false;
    for (int echo = 0; echo < kEchoes; ++echo) {
      const auto sequence = static_cast<std::uint16_t>(echo);
      // An address that does not parse is not sent to; it takes the path of a failed send, so the
      // first pass queues one failure line and returns.
      const int sent = parsed ? socket.sendEcho(destination, sequence, net::tickCount()) : net::kWsaEINVAL;
      if (sent == net::kWsaETIMEDOUT) {
        timedOut = true;
        p.failure(fmt::format(fmt::runtime(p.word("{} sendto timed out\r\n", " {} sendto timed out\r\n")), address));
        continue;
      }
      if (sent != 0) {
        p.failure(fmt::format(fmt::runtime(p.word("{} failed ping. Error = {}\r\n", " {} failed ping. Error = {}\r\n")),
                              address, pingErrorText(sent)));
        out.lastLine = p.last();
        return out;
      }
      // An echo request is never an answer, nor an echo reply from another
      // host: a raw socket sees every program's pings on this machine (our
      // own request looped back, others' requests and their replies).
      const auto deadline = clock.steadyNow() + kEchoWait;
      net::IcmpPacket packet;
      net::Receive got = net::Receive::TimedOut;
      // Once the wait is over the socket is still read until it is empty,
      // so what arrived in time counts however late this thread reads it.
      for (;;) {
        // Measured afresh on each pass, so skipped packets do not extend the 2 s; once past the
        // deadline the value is held at 0 rather than going negative.
        const auto left =
            std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.steadyNow()), 0ms);
        got = socket.receive(packet, left);
        if (got != net::Receive::Packet) break;
        // Echo requests and echo replies from other hosts are passed over and the wait goes on.
        // Other types are let through from any host, so that DecodeEchoReply can report them.
        if (packet.type != 8 && !(packet.type == 0 && packet.from != destination)) break;
        got = net::Receive::TimedOut;
      }
      // A timeout that the socket reports as an error is treated like a plain one, so it gets the
      // same line and lets the series go on.
      if (got == net::Receive::Failed && socket.lastError() == net::kWsaETIMEDOUT) got = net::Receive::TimedOut;
      if (got == net::Receive::TimedOut) {
        timedOut = true;
        p.failure(fmt::format(fmt::runtime(p.word("{} recvfrom timed out\r\n", " {} recvfrom timed out\r\n")), address));
        continue;
      }
      if (got == net::Receive::Failed) {
        p.failure(fmt::format(
            fmt::runtime(p.word("{} recvfrom ping failed. Error = {}\r\n", " {} recvfrom ping failed. Error = {}\r\n")),
            address, pingErrorText(socket.lastError())));
        // The connection test gives up at the first receive error with ok still false; the other
        // variants go on to the next echo.
        if (p.sync()) {
          out.lastLine = p.last();
          return out;
        }
        continue;
      }
      // The 20 header bytes are added to the packet's own count: 40 bytes are shown as 60.
      p.line(DecodeEchoReply(packet, packet.bytes.size() + kIpHeaderSize, socket.identifier(), net::tickCount()));
      // The pause follows the third reply too, but not a timeout, which has already used up its
      // wait.
      clock.sleepFor(p.pause());
    }
    if (p.sync()) {
      // Only the connection test sets ok to true. One timeout among the three echoes is enough to
      // keep it false, and then no closing line is queued.
      out.ok = !timedOut;
      if (out.ok) p.line(" PING query completed OK..\r\n");
    } else {
      p.line("\r\nPING query completed..\r\n");
    }
  } catch (const std::exception&) {
    // The Pinger is built outside the try block, so the failure line can still be queued here and
    // become lastLine.
    p.line("\r\nPING handler failed..\r\n");
    out.ok = false;
  }
  out.lastLine = p.last();
  return out;
}

}  // namespace vor::drovik
