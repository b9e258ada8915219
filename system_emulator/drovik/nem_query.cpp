/*
 * Runs a node query from request to display text, and keeps a Telnet-like session going on a plain
 * TCP connection. RunNemQuery classifies the command, makes the exchange, and then either words
 * the failed step or hands the reply to the formatter its class calls for. The formatters are free
 * functions without state that return strings. TelnetSession shares its descriptor and abort flag
 * between the thread that runs it and the one that types or closes. Both paths block their caller,
 * so they belong on a worker thread.
 */
#include "system_emulator/drovik/nem_query.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "executive_services/common/node_query_client.h"
#include "platform/net/net.h"
#include "platform/values/codepage.h"
#include "serial_driver/common/node_errors.h"

namespace vor::drovik {

using namespace std::chrono_literals;
using nodequery::Step;

namespace {

// Used for queries and Telnet sessions alike; the reply wait below applies to queries alone.
constexpr auto kConnectWait = 10000ms;
constexpr auto kReplyWait = 30000ms;
// A Telnet session's wait ends at once when bytes come; between them it
// looks this often whether the window is going.
constexpr auto kTelnetPoll = 50ms;
constexpr std::string_view kFailedConnection = "FAILED CONNECTION";

// The bytes of a node's texts that the console shows as they are.
bool shownByte(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

std::string errorText(int code) { return nodeerrors::errorText(code, nodeerrors::Variant::Console); }

// The lines of a failed connection; the caption is the caller's.
void connectFailed(const std::string& address, int error, Ink ink, QuerySink& sink) {
  sink.queue(fmt::format(" {} failed to connect err = {}\r\n", address, errorText(error)), ink);
  sink.queue(fmt::format(" Nem Name = {}\r\n\r\n", kFailedConnection), ink);
}

// One line for the step an exchange failed in; true when it was the
// connection that failed.
bool reportFailure(const std::string& address, const nodequery::ExchangeResult& r, QuerySink& sink) {
  // One text serves all the cases below; which words surround it, and in which colour, depends on
  // the step. Only the connection group returns true, which RunNemQuery passes on as
  // connectFailed.
  const std::string text = errorText(r.error);
  switch (r.failedStep) {
    case Step::Socket:
      sink.queue(fmt::format(" {} Socket function call failed err = {}\r\n", address, text), Ink::Serial);
      return false;
    // A failed exchange that names no step is also reported as a failed connection.
    case Step::None:
    case Step::Connect:
    case Step::WritableWait:
      // Our connect is non-blocking: a refusal shows in the wait.
      connectFailed(address, r.error, Ink::Error, sink);
      return true;
    case Step::Option:
      sink.queue(fmt::format(" {} socket ioctlsocket SO_DONTLINGER failed err = {}\r\n", address, text), Ink::Serial);
      return false;
    case Step::Send:
      sink.queue(fmt::format(" Send data failed err={}\r\n", text), Ink::Serial);
      return false;
    case Step::HeaderWait:
    case Step::RestWait:
      // A timeout reads the same in both waits; other errors are worded by whether the header or
      // the rest was awaited.
      if (r.error == net::kWsaETIMEDOUT)
        sink.queue(" Read (recv) data timed out.. Aborting\r\n", Ink::Serial);
      else if (r.failedStep == Step::HeaderWait)
        sink.queue(fmt::format(" Read select failed err = {} closing socket.\r\n", text), Ink::Serial);
      else
        sink.queue(fmt::format(" Read (recv) data failed err = {} closing socket..\r\n", text), Ink::Serial);
      break;
    case Step::HeaderReceive:
      sink.queue(fmt::format(" Read (recv) data failed err = {}\r\n", text), Ink::Error);
      break;
    case Step::RestReceive:
      sink.queue(fmt::format(" Read (recv) data failed err = {}\r\n", text), Ink::Serial);
      break;
  }
  sink.refresh();
  return false;
}

void showStatus(const QueryRequest& q, std::span<const std::uint8_t> reply, QueryOutcome& out, QuerySink& sink) {
  // A reply no longer than its header gives an empty body. The check must come before subspan,
  // whose offset may not exceed the span's size.
  const nodequery::StatusBody body(reply.size() > nodequery::kHeaderSize ? reply.subspan(nodequery::kHeaderSize)
                                                                         : std::span<const std::uint8_t>{});
  // A name request puts nothing on the display: the name goes back in the outcome for the caller
  // to use.
  if (q.nameRequest) {
    out.nameReceived = true;
    out.nodeName = NodeTextShown(body.nodeName());
    return;
  }
  // Refreshed after every item, so a long listing can appear row by row.
  for (std::string& item : ConnectionStatusItems(body)) {
    sink.queue(std::move(item), Ink::Tcp);
    sink.refresh();
  }
}

}  // namespace

// Sorts a command code into what happens to its reply. The single codes are taken out first, so
// 244 and 245 do not end up in the hex dump that covers the rest from 150 up. For example, 27 is
// read and hidden, 28 closes without waiting, and 30 is shown as text.
ReplyUse ReplyUseOf(int command) {
  switch (command) {
    case 0: return ReplyUse::CommandLine;
    case 1: return ReplyUse::Status;
    case 2: case 3: case 28: case 29: return ReplyUse::Closed;
    case 4: return ReplyUse::HexDump;
    case kTelnetCommand: return ReplyUse::Telnet;
    case kPingCommand: return ReplyUse::Ping;
    default: break;
  }
  if (command >= 5 && command <= 27) return ReplyUse::Hidden;
  if (command >= 30 && command <= 149) return ReplyUse::Text;
  return ReplyUse::HexDump;
}

// Makes one exchange and shows its result; it returns when the exchange is over. Nothing here
// treats 244 or 245 specially, so a caller has to take those codes to TelnetSession and PingNem
// instead.
QueryOutcome RunNemQuery(const QueryRequest& q, QuerySink& sink) {
  QueryOutcome out;
  const ReplyUse use = ReplyUseOf(q.command);
  nodequery::ExchangeOptions options;
  options.port = q.port;
  options.writableWait = kConnectWait;
  options.readableWait = kReplyWait;
  // The commands of the Closed class get no answer, so waiting for one would hold the worker until
  // the reply deadline.
  options.expectReply = use != ReplyUse::Closed;
  // Negative values go out as their bit patterns: -1 becomes 0xFFFFFFFF in data1 and 0xFFFF in
  // data2.
  const auto request =
      nodequery::makeRequest(q.command, static_cast<std::uint32_t>(q.data1), static_cast<std::uint16_t>(q.data2));
  const nodequery::ExchangeResult r = nodequery::exchangeWithNode(q.address, request, options);
  // Called before success is known, so the progress indication stops after a failure too.
  sink.resultIn();
  if (!r.ok) {
    out.connectFailed = reportFailure(q.address, r, sink);
    return out;
  }
  out.ok = true;
  const std::span<const std::uint8_t> reply(r.reply);
  if (use == ReplyUse::Closed) return out;
  // This flag is tested first: a listing request with a command other than 1 shows nothing, and
  // command 1 without the flag is read but not shown.
  if (q.statusListing) {
    if (use == ReplyUse::Status) showStatus(q, reply, out, sink);
  } else if (use == ReplyUse::CommandLine) {
    sink.queue(fmt::format(" Nem CM query request command = {} received.\r\n", q.command), Ink::Tcp);
    sink.refresh();
  } else if (!q.hexDisplay && use == ReplyUse::Text) {
    sink.queue(TextReply(reply, q.command, q.testArmed), Ink::Tcp);
  } else if (!q.hexDisplay && use == ReplyUse::HexDump) {
    for (std::string& line : HexDumpLines(reply)) sink.queue(std::move(line), Ink::Tcp);
  }
  sink.refresh();
  return out;
}

std::string TextReply(std::span<const std::uint8_t> reply, int command, bool testArmed) {
  std::string bytes;
  // With a test armed the reply's content does not matter; that it arrived is the result.
  if (command == 149 && testArmed) {
    bytes = " TCP/IP connection OK";
  } else {
    // NULs are dropped wherever they stand, not taken as an end: a body of 'A', NUL, 'B' gives
    // "AB". A reply without a body yields just CR LF.
    for (std::size_t i = nodequery::kHeaderSize; i < reply.size(); ++i)
      if (reply[i] != 0) bytes.push_back(static_cast<char>(reply[i]));
    // Converted once all bytes are gathered, so that one beyond ASCII, such as 0x80 for the euro
    // sign, reaches the display as UTF-8.
    bytes = values::fromWindows1252(bytes);
  }
  return bytes + "\r\n";
}

std::vector<std::string> HexDumpLines(std::span<const std::uint8_t> reply) {
  std::vector<std::string> lines;
  // Offsets count from the start of the reply, header included. A reply of 20 bytes gives two
  // lines, at 00000000 and 00000010, the second with four bytes.
  for (std::size_t at = 0; at < reply.size(); at += 16) {
    const std::size_t end = std::min(reply.size(), at + 16);
    std::string line = fmt::format("{:08X}  ", at);
    for (std::size_t i = at; i < end; ++i) line += fmt::format("{:02X} ", reply[i]);
    for (std::size_t i = at; i < end; ++i)
      line.push_back(shownByte(reply[i]) ? static_cast<char>(reply[i]) : '.');
    lines.push_back(line + "\r\n");
  }
  return lines;
}

std::string FormatNemAddress(std::uint32_t a) {
  if (a == 0) return "---.---.---.---";
  unsigned last = a & 0xFF;
  if ((last & 0xF0) == 0xF0) last &= 0x0F;
  return fmt::format("{:03}.{:03}.{:03}.{:03}", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, last);
}

std::string FormatRevision(std::uint32_t revision) {
  if (revision == 0) return {};
  const auto r = static_cast<std::int64_t>(static_cast<std::int32_t>(revision));
  // For 258 this gives 1 with 2 left over, shown as "001.02". The widths are minimums: 1000 gives
  // 3 and 232, shown as "003.232".
  const std::int64_t h = std::llabs(r / 256);
  return fmt::format("{:03}.{:02}", h, r - 256 * h);
}

std::vector<std::string> ConnectionStatusItems(const nodequery::StatusBody& body) {
  std::vector<std::string> items;
  // The three heading lines form a single item, which is queued even when no row follows.
  items.push_back("------------------------- Nem CONNECTION STATUS ------------------------------\r\n" +
                  fmt::format("Nem BOARD ID = {}         IPAddress = {}\r\n", NodeTextShown(body.nodeName()),
                              FormatNemAddress(body.nodeAddress())) +
                  "  IP ADDR          REVISION   WORK STATION DESCRIPTION\r\n");
  auto row = [&](std::uint32_t address, const std::string& revision, const std::string& description) {
    items.push_back(
        fmt::format("   {}   {}    {}\r\n", FormatNemAddress(address), revision, NodeTextShown(description)));
  };
  for (int i = 0; i < nodequery::kSlotCount; ++i) {
    // A slot in this range stands for a group of channels. Each channel with a workstation gets a
    // row of its own, and the continue keeps the slot itself from being listed as well.
    if (i >= nodequery::kLyr2FirstSlot && i < nodequery::kLyr2FirstSlot + nodequery::kLyr2Groups) {
      for (int j = 0; j < nodequery::kLyr2Channels; ++j) {
        const nodequery::Connection c = body.lyr2(i - nodequery::kLyr2FirstSlot, j);
        if (c.workstationAddress != 0) row(c.workstationAddress, FormatRevision(c.revision), c.description);
      }
      continue;
    }
    const nodequery::Connection c = body.slot(i);
    // A workstation address of 0 marks an unused slot, which gets no row whatever its state.
    if (c.workstationAddress == 0) continue;
    const std::uint32_t state = body.slotState(i);
    if (i >= 56 && i <= 61) {
      // The test ports show whether they are held in place of a revision.
      row(c.workstationAddress, state != 0 && state != 0xFFFFFFFF ? "CONNECTED    " : "NOT CONNECTED", c.description);
    } else if ((i == 32 || i == 33) && state == 0) {
      items.push_back("OKVA emulation not configured \r\n");
    } else {
      row(c.workstationAddress, FormatRevision(c.revision), c.description);
    }
  }
  return items;
}

// Bytes are filtered one at a time, and terminal sequences are not interpreted: ESC [ 1 m loses
// its ESC and shows as "[1m".
std::string TelnetShown(std::span<const std::uint8_t> bytes) {
  std::string shown;
  for (std::uint8_t b : bytes)
    if (shownByte(b) || b == '\r' || b == '\n') shown.push_back(static_cast<char>(b));
  return shown;
}

std::string NodeTextShown(std::string_view text) { return values::nodeTextShown(text); }

std::string LocalHostName() {
  char host[256] = {};
  // One byte less than the zeroed buffer is offered, so the name stays terminated even if it is
  // cut short.
  if (::gethostname(host, sizeof host - 1) != 0) return "localhost";
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* info = nullptr;
  std::string name = host;
  // The resolver is asked for the canonical name; if it fails or gives an empty one, the plain
  // host name is returned.
  if (::getaddrinfo(host, nullptr, &hints, &info) == 0 && info) {
    if (info->ai_canonname && *info->ai_canonname) name = info->ai_canonname;
    ::freeaddrinfo(info);
  }
  return name;
}

// ---- Telnet ----------------------------------------------------------------------

void TelnetSession::run(const std::string& address, std::uint16_t port, QuerySink& sink) {
  // The session goes through connecting, publishing the descriptor, reading until an end is
  // reached, and withdrawing the descriptor. The abort flag is not reset, so an aborted object
  // cannot serve another session.
  net::TcpClient socket;
  // For ends before the session has started: the progress indication still has to stop, and the
  // queued failure line has to be shown.
  auto endEarly = [&] {
    sink.resultIn();
    sink.refresh();
  };
  if (const int err = socket.open(); err != 0) {
    sink.queue(fmt::format(" {} Socket function call failed err = {}\r\n", address, errorText(err)), Ink::Serial);
    return endEarly();
  }
  int err = socket.connect(address, port);
  if (err == 0) {
    // The connection counts as made only when the socket turns writable; a failed or expired wait
    // becomes an error code, so that one branch below reports all three ways to fail.
    switch (socket.waitWritable(kConnectWait)) {
      case net::Wait::Ready: break;
      case net::Wait::Failed: err = socket.lastError(); break;
      case net::Wait::TimedOut: err = net::kWsaETIMEDOUT; break;
    }
  }
  if (err != 0) {
    connectFailed(address, err, Ink::Error, sink);
    return endEarly();
  }
  {
    std::lock_guard lock(mutex_);
    // From here on send and abort can reach the socket. An abort during the connect has only set
    // the flag, which the loop finds on its first pass once the connection wait is over.
    fd_ = socket.fd();
  }
  sink.queue(fmt::format("\r\nTelnet session from {} to IPAddr:{}\r\n", LocalHostName(), address), Ink::Serial);
  sink.resultIn();
  sink.refresh();
  std::uint8_t buffer[512];
  std::string end;
  for (;;) {
    if (aborted_) {
      end = fmt::format("Telnet connection to {} terminated.\r\n", address);
      break;
    }
    const net::Wait w = socket.waitReadable(kTelnetPoll);
    // Nothing has come within 50 ms; going round again is what gets the abort flag looked at in a
    // quiet session.
    if (w == net::Wait::TimedOut) continue;
    if (w == net::Wait::Failed) {
      end = fmt::format(" Telnet session terminated with socket err = {}\r\n", errorText(socket.lastError()));
      break;
    }
    const long n = socket.receive(buffer);
    // The shutdown in abort wakes the wait and makes the receive return. Testing the flag here,
    // ahead of the error check, gives that end the "terminated" line and not a socket error.
    if (n == 0 || aborted_) {
      end = fmt::format("Telnet connection to {} terminated.\r\n", address);
      break;
    }
    if (n < 0) {
      end = fmt::format(" Telnet session terminated with socket err = {}\r\n", errorText(socket.lastError()));
      break;
    }
    if (std::string shown = TelnetShown(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
        !shown.empty()) {
      sink.queue(std::move(shown), Ink::Serial);
      sink.refresh();
    }
  }
  {
    std::lock_guard lock(mutex_);
    // Withdrawn under the lock before the socket goes out of scope, so that send and abort cannot
    // use a descriptor number that has since been closed and given to something else.
    fd_ = -1;
  }
  sink.queue(std::move(end), Ink::Serial);
  sink.refresh();
}

// Holds the lock through the write, so run cannot withdraw the descriptor in the middle of it.
bool TelnetSession::send(char c) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return false;
  // MSG_NOSIGNAL makes a write to a closed peer fail with false here, where SIGPIPE would by
  // default end the process.
  return ::send(fd_, &c, 1, MSG_NOSIGNAL) == 1;
}

void TelnetSession::abort() {
  std::lock_guard lock(mutex_);
  // Set before the shutdown, so that run, once woken, already finds it. The descriptor is shut
  // down but not closed, as run's socket still uses it.
  aborted_ = true;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace vor::drovik
