// The console's node queries without a window: what each command code does
// (sent, awaited, shown), how replies become display text (text, hex dump,
// the connection status listing), the query itself over
// nodequery::exchangeWithNode with a line for every step that fails, and the
// Telnet-like session. Everything reaches the display through a QuerySink,
// which the window implements with its display list. Qt-free.
//
//   QueryRequest q{"10.0.0.1", 50640, 31};
//   QueryOutcome out = RunNemQuery(q, sink);   // on a worker thread
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "executive_services/common/node_query.h"

namespace vor::drovik {

// Which of the display's colours a line takes.
enum class Ink { Tcp, Serial, Error };

// Where a query's lines go; called from the worker that runs it.
class QuerySink {
 public:
  virtual ~QuerySink() = default;
  virtual void queue(std::string text, Ink ink) = 0;
  // Shows everything queued at the next tick.
  virtual void refresh() = 0;
  // The query has its result (or gave up, or a session has started): the
  // progress indication may stop.
  virtual void resultIn() {}
};

inline constexpr int kTelnetCommand = 244;
inline constexpr int kPingCommand = 245;

// What a command code does with its reply.
enum class ReplyUse {
  CommandLine,  // 0: read, then its one line
  Status,       // 1: read; the listing, the caption or nothing
  Closed,       // 2, 3, 28, 29: sent, connection closed, nothing awaited
  Hidden,       // 5..27: read, nothing shown
  Text,         // 30..149
  HexDump,      // 4, 150..243, 246..255
  Telnet,       // 244: a session, no request
  Ping,         // 245: never sent
};
ReplyUse ReplyUseOf(int command);

// The query request of the main window as one query takes it.
struct QueryRequest {
  std::string address;
  std::uint16_t port = nodequery::kQueryPort;
  std::uint8_t command = 1;
  std::int32_t data1 = 0;
  std::int32_t data2 = 0;  // sent as its low 16 bits
  bool statusListing = false;
  bool nameRequest = false;
  bool hexDisplay = false;
  bool testArmed = false;
};

struct QueryOutcome {
  bool ok = false;
  bool connectFailed = false;  // the caption then shows the last known name
  bool nameReceived = false;   // a name request's answer is in nodeName
  std::string nodeName;
};

// Connects, sends, reads and shows one query. The connection gets 10 s, the
// whole reply one 30 s deadline; a reply the node cuts short, or one that
// announces more than 50,012 bytes, is a failure line like any other.
QueryOutcome RunNemQuery(const QueryRequest& request, QuerySink& sink);

// ---- texts ---------------------------------------------------------------------

// The text of a text reply: the body's bytes other than NUL, the ANSI
// code page shown as such, then CR LF; " TCP/IP connection OK" instead for
// 149 while a connection test is armed.
std::string TextReply(std::span<const std::uint8_t> reply, int command, bool testArmed);
// One line per 16 bytes of the whole reply: "%08X  ", "%02X " a byte, the
// printable bytes (others "."), CR LF; a short last line is not padded.
std::vector<std::string> HexDumpLines(std::span<const std::uint8_t> reply);

// "%03d.%03d.%03d.%03d", the last part's low nibble alone when its high
// nibble is all ones; "---.---.---.---" for 0.
std::string FormatNemAddress(std::uint32_t address);
// "" for 0, else "%03d.%02d" of the value's 256s (magnitude) and the rest.
std::string FormatRevision(std::uint32_t revision);
// The connection status listing as queued: one item of three heading lines,
// then one item per shown row.
std::vector<std::string> ConnectionStatusItems(const nodequery::StatusBody& body);

// The bytes of a Telnet peer that are shown: the printable ones
// (0x20..0x7E), CR and LF.
std::string TelnetShown(std::span<const std::uint8_t> bytes);
// A text a node names itself or a workstation by, as the console shows it:
// by the suite's one rule for node texts (values::nodeTextShown), decoded
// from the ANSI code page as the other replies are, up to a NUL, without
// control characters, so that nothing in it can break the line it stands in
// or reach the display raw.
std::string NodeTextShown(std::string_view text);
// The workstation's own name as the name service gives it.
std::string LocalHostName();

// A Telnet-like session: a plain TCP connection whose incoming printable
// bytes are shown and to which typed bytes go one by one.
class TelnetSession {
 public:
  // Runs until the peer closes, a socket error, or abort(); on the caller's
  // thread.
  void run(const std::string& address, std::uint16_t port, QuerySink& sink);
  // Sends one typed byte (from the window's thread); false when no session
  // is open.
  bool send(char c);
  // Ends a running session as a close would (the window is going).
  void abort();
  bool active() const { return fd_.load() >= 0; }

 private:
  std::mutex mutex_;
  std::atomic<int> fd_{-1};
  std::atomic<bool> aborted_{false};
};

}  // namespace vor::drovik
