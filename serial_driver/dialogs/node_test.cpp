/*
 * Tests a node in two independent steps: ICMP echoes to see whether it answers, and a status
 * request to its query service for its name. echoTest() reports every outcome, exceptions
 * included, as text plus a pass flag. nameReply() runs the query and turns a failed exchange into
 * text through exchangeFailureText(), while nameRequest() keeps just the text. All of them block
 * the calling thread.
 */
#include "serial_driver/dialogs/node_test.h"

#include <unistd.h>

#include <fmt/format.h>

#include "platform/clock/clock.h"
#include "platform/net/icmp.h"
#include "platform/net/net.h"
#include "serial_driver/common/node_errors.h"

namespace vor::pinwick {
namespace {

std::string wsaText(int error) { return nodeerrors::errorText(error, nodeerrors::Variant::Driver); }

}  // namespace

// A round without an answer does not end the test: the remaining echoes are still sent, and the
// result is then "failed". Other errors return at once with their own text. With no replies at
// all, the receive waits add up to about 3 x 2 s = 6 s.
EchoResult echoTest(const std::string& address) {
  using namespace std::chrono_literals;
  EchoResult result;
  try {
    net::IcmpSocket socket;
    // The ICMP identifier is 16 bits wide, so only the low half of the process id is used: 70000
    // becomes 4464.
    if (const int err = socket.open(static_cast<std::uint16_t>(::getpid() & 0xFFFF)); err != 0) {
      result.text = fmt::format("WSASocket() failed err = {}\r\n", wsaText(err));
      return result;
    }
    std::uint32_t destination = 0;
    if (!net::parseIPv4(address, destination)) {
      result.text = fmt::format("{} failed ping. Error = {}\r\n", address, wsaText(net::kWsaEINVAL));
      return result;
    }
    auto& clk = clock::Clock::current();
    bool everyRound = true;
    for (std::uint16_t sequence = 0; sequence < 3; ++sequence) {
      // A send that times out is not fatal; the round goes on to wait and simply counts as
      // unanswered if nothing comes.
      if (const int err = socket.sendEcho(destination, sequence, net::tickCount());
          err != 0 && err != net::kWsaETIMEDOUT) {
        result.text = fmt::format("{} failed ping. Error = {}\r\n", address, wsaText(err));
        return result;
      }
      // Other ICMP traffic (a raw socket sees all of the host's) is not our
      // answer; the round waits on for ours.
      const auto deadline = clk.steadyNow() + 2s;
      bool answered = false;
      while (!answered) {
        // The time left is worked out anew for each packet against one fixed deadline. If foreign
        // traffic arrives after 500 ms, the next receive gets at most 1500 ms, so a busy network
        // cannot stretch the round.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clk.steadyNow());
        if (left.count() <= 0) break;
        net::IcmpPacket packet;
        const auto r = socket.receive(packet, left);
        if (r == net::Receive::TimedOut) break;
        if (r == net::Receive::Failed) {
          if (socket.lastError() == net::kWsaETIMEDOUT) break;
          result.text = fmt::format("{} recvfrom ping failed. Error = {}\r\n", address, wsaText(socket.lastError()));
          return result;
        }
        answered = socket.matches(packet, destination, sequence);
      }
      if (answered)
        clk.sleepFor(250ms);
      else
        everyRound = false;
    }
    result.passed = everyRound;
    result.text = everyRound ? fmt::format("IPAddr {} ready..\r\n", address) : fmt::format("IPAddr {} failed..\r\n", address);
  } catch (...) {
    result.text = "\r\nPING handler failed..\r\n";
    result.passed = false;
  }
  return result;
}

std::string nameRequest(const std::string& address, const nodequery::ExchangeOptions& options) {
  return nameReply(address, options).text;
}

// The early steps share the connect text. The switch has no default; the empty text after it
// covers a value outside the enumeration.
std::string exchangeFailureText(const nodequery::ExchangeResult& r) {
  using nodequery::Step;
  switch (r.failedStep) {
    case Step::None:
    case Step::Socket:
    case Step::Connect:
    // Our connect does not block: a refusal shows in the wait that follows.
    case Step::WritableWait: return fmt::format(" Err on connect call = {}", r.error);
    case Step::Option: return fmt::format(" Socket ioctlsocket SO_DONTLINGER failed err={}", r.error);
    case Step::Send: return fmt::format(" Send data failed err={}", r.error);
    case Step::HeaderWait: return fmt::format(" Read select failed err={} closing socket.\n", r.error);
    case Step::HeaderReceive: return fmt::format(" Read (recv) data failed err={}\n", r.error);
    case Step::RestWait: return fmt::format(" Read (select) failed err={}\n", r.error);
    case Step::RestReceive: return fmt::format(" Read (recv) failed err={}\n", r.error);
  }
  return {};
}

NameReply nameReply(const std::string& address, const nodequery::ExchangeOptions& options) {
  const auto r = nodequery::exchangeWithNode(address, nodequery::makeRequest(nodequery::kCommandStatus), options);
  if (!r.ok) return {false, exchangeFailureText(r)};
  // The body is a view into r.reply, so r must outlive it. The subtraction is unsigned and relies
  // on an ok exchange having delivered at least a whole header.
  const std::span<const std::uint8_t> body(r.reply.data() + nodequery::kHeaderSize,
                                           r.reply.size() - nodequery::kHeaderSize);
  return {true, nodequery::StatusBody(body).nodeName()};
}

}  // namespace vor::pinwick
