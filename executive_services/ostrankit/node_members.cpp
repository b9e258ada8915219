/*
 * Asks a node over the network for its status and turns the outcome into text: either the full
 * listing of its connections or just its name. Both paths make one exchange through askStatus, and
 * a failed exchange is worded from the step it stopped at, differently for each path. The name
 * path first rewrites the address as four decimal numbers and pings it, and sends the status
 * request only if the ping succeeded. The listing path takes the address as given and does not
 * ping. Calls block for their waits and share no state.
 */
#include "executive_services/ostrankit/node_members.h"

#include <unistd.h>

#include <climits>
#include <exception>

#include <fmt/format.h>

#include "platform/clock/clock.h"
#include "platform/net/icmp.h"
#include "platform/net/net.h"
#include "platform/values/codepage.h"

namespace vor::ostrankit {

using namespace std::chrono_literals;
using nodequery::ExchangeResult;
using nodequery::Step;

namespace {

// Applies to the writable and the readable wait separately, so a slow node can hold a listing for
// longer than these 3 s.
constexpr std::chrono::milliseconds kListingWait = 3000ms;
constexpr std::chrono::milliseconds kNameWait = 30000ms;
constexpr int kPingRequests = 2;
constexpr std::chrono::milliseconds kPingWait = 2000ms;
constexpr std::chrono::milliseconds kPingGap = 250ms;

// The connect is non-blocking and is completed during the writable wait, so
// a failure there is the connect's own: a refused node says "connect", as a
// blocking connect would have reported it.
bool connectFailed(const ExchangeResult& r) {
  return r.failedStep == Step::Socket || r.failedStep == Step::Connect || r.failedStep == Step::WritableWait;
}

// Status reply body; nodes send their texts in the Windows "ANSI" code page.
nodequery::StatusBody bodyOf(const ExchangeResult& r) {
  // A reply no longer than its header has no body, and cutting the header off a shorter one would
  // run past its end; both give an empty body.
  if (!r.ok || r.reply.size() <= nodequery::kHeaderSize) return {};
  return nodequery::StatusBody(std::span<const std::uint8_t>(r.reply).subspan(nodequery::kHeaderSize));
}

ExchangeResult askStatus(const std::string& address, std::chrono::milliseconds wait) {
  nodequery::ExchangeOptions options;
  options.writableWait = wait;
  options.readableWait = wait;
  return nodequery::exchangeWithNode(address, nodequery::makeRequest(nodequery::kCommandStatus), options);
}

// The printed port and the table's port differ for Lyr2 channels: 50441 is printed as itself but
// takes its bus address and kind from the group's port 50440.
std::string listingLine(int port, int tablePort, const nodequery::Connection& c) {
  const auto entry = nodequery::deviceTableEntry(tablePort);
  return fmt::format("{}    {}     {}     {}         {}\r\n", port, entry.busAddress, entry.kind,
                     nodequery::addressText(c.workstationAddress), values::fromWindows1252(c.description));
}

// atoi's reading of one part: blanks, a sign, digits; anything else ends it.
int decimalPart(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  // The value stops growing at INT_MAX + 1, so no run of digits can overflow it. That is one more
  // than INT_MAX so that the negative side still reaches INT_MIN: 99999999999 ends as 2147483647,
  // with a minus sign as -2147483648.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<long long>(v * 10 + (s[i] - '0'), INT_MAX + 1LL);
  if (negative) v = -v;
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

}  // namespace

std::string statusListing(const nodequery::StatusBody& body) {
  std::string out =
      "------------------------- Nem CONNECTION STATUS ------------------------------\r\n" +
      fmt::format("Nem BOARD ID = {}         IPAddress = {}\r\n", values::fromWindows1252(body.nodeName()),
                  nodequery::addressText(body.nodeAddress())) +
      "PORT     PAVREL ADDR    TYPE              IP ADDR       WORK STATION DESCRIPTION\r\n";
  for (int slot = 0; slot < nodequery::kSlotCount; ++slot) {
    const int port = nodequery::kFirstDevicePort + 10 * slot;
    if (port == nodequery::kSystemPort) continue;
    // A Lyr2 slot stands for a group and gives one line per channel: slot 44 is group 0, with
    // ports from 50440 up.
    if (nodequery::isLyr2Port(port)) {
      const int group = slot - nodequery::kLyr2FirstSlot;
      for (int channel = 0; channel < nodequery::kLyr2Channels; ++channel)
        out += listingLine(port + channel, port, body.lyr2(group, channel));
    } else {
      out += listingLine(port, port, body.slot(slot));
    }
  }
  return out;
}

// The text goes to the client in place of the listing, with nothing but its wording to mark it as
// an error.
std::string listingErrorText(const ExchangeResult& r) {
  switch (r.failedStep) {
    case Step::None:
    case Step::Socket:
    case Step::Connect:
    case Step::WritableWait: return fmt::format("Err on connect call = {}", r.error);
    case Step::Option: return fmt::format("Err on setsockopt call = {}", r.error);
    case Step::Send: return fmt::format("Err on send request to Nem = {}", r.error);
    case Step::HeaderWait: return fmt::format("Err on socket select = {}", r.error);
    case Step::HeaderReceive: return fmt::format("Err on socket recv = {}", r.error);
    case Step::RestWait:
    case Step::RestReceive: return fmt::format("Err on socket recv select = {}", r.error);
  }
  return fmt::format("Err on socket recv select = {}", r.error);
}

std::string nameErrorText(const ExchangeResult& r) {
  if (connectFailed(r) || r.failedStep == Step::None) return fmt::format(" Err on connect call = {}", r.error);
  return fmt::format(" Err on writefd select call = {}", r.error);
}

std::string nodeStatusListing(const std::string& address) {
  const ExchangeResult r = askStatus(address, kListingWait);
  if (!r.ok) return listingErrorText(r);
  return statusListing(bodyOf(r));
}

std::string canonicalAddress(const std::string& text) {
  int parts[4] = {0, 0, 0, 0};
  std::size_t start = 0;
  for (int i = 0; i < 4 && start <= text.size(); ++i) {
    std::size_t end = text.find('.', start);
    if (end == std::string::npos) end = text.size();
    parts[i] = decimalPart(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  return fmt::format("{}.{}.{}.{}", parts[0], parts[1], parts[2], parts[3]);
}

PingResult pingNode(const std::string& address) {
  PingResult result;
  try {
    std::uint32_t destination = 0;
    if (!net::parseIPv4(address, destination)) {
      result.error = net::kWsaEADDRNOTAVAIL;
      return result;
    }
    net::IcmpSocket socket;
    // Only the low 16 bits of the process id fit: 70000 becomes 4464.
    if (int err = socket.open(static_cast<std::uint16_t>(::getpid() & 0xFFFF)); err != 0) {
      result.error = err;
      return result;
    }
    auto& clock = vor::clock::Clock::current();
    bool missed = false;
    for (int i = 0; i < kPingRequests; ++i) {
      const auto sequence = static_cast<std::uint16_t>(i);
      if (int err = socket.sendEcho(destination, sequence, net::tickCount()); err != 0) {
        // A send that times out costs this echo; any other failure the ping.
        if (err != net::kWsaETIMEDOUT) {
          result.error = err;
          return result;
        }
        // One miss already fails the ping, but the next echo is still sent, so the answered count
        // can be 1 in a failed result.
        missed = true;
        continue;
      }
      const net::Receive got = socket.awaitReply(destination, sequence, kPingWait);
      if (got == net::Receive::Failed) {
        result.error = socket.lastError();
        return result;
      }
      const bool answered = got == net::Receive::Packet;
      if (!answered) {
        missed = true;
        continue;
      }
      ++result.answered;
      // The gap follows an answered echo only; a missed one goes straight to the next.
      if (i + 1 < kPingRequests) clock.sleepFor(kPingGap);
    }
    result.ok = !missed && result.answered == kPingRequests;
    if (!result.ok) result.error = net::kWsaETIMEDOUT;
  } catch (const std::exception&) {
    result.ok = false;
  }
  return result;
}

// The text is the name on success and the error otherwise. Pinging first lets a dead address fail
// after about 4 s, two missed replies, instead of the 30 s wait.
NodeName nodeName(const std::string& address) {
  const std::string canonical = canonicalAddress(address);
  if (!pingNode(canonical).ok) return {false, canonical + " PING failed"};
  const ExchangeResult r = askStatus(canonical, kNameWait);
  if (!r.ok) return {false, nameErrorText(r)};
  return {true, values::fromWindows1252(bodyOf(r).nodeName())};
}

}  // namespace vor::ostrankit
