// TCP clients for the suite's node protocols: non-blocking connect and
// readiness waits that are always bounded, with errors reported as the
// Winsock numbers and names the programs show to operators.
//
// Waits take their time from vor::clock::Clock::current(), so a test with a
// manual clock can let a 30 s wait run out without sleeping for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct pollfd;

namespace vor::net {

// Winsock error numbers the programs show.
enum WsaError : int {
  kWsaOk = 0,
  kWsaEINTR = 10004,
  kWsaEACCES = 10013,
  kWsaEFAULT = 10014,
  kWsaEINVAL = 10022,
  kWsaEMFILE = 10024,
  kWsaEWOULDBLOCK = 10035,
  kWsaEINPROGRESS = 10036,
  kWsaEALREADY = 10037,
  kWsaENOTSOCK = 10038,
  kWsaEMSGSIZE = 10040,
  kWsaEADDRINUSE = 10048,
  kWsaEADDRNOTAVAIL = 10049,
  kWsaENETDOWN = 10050,
  kWsaENETUNREACH = 10051,
  kWsaENETRESET = 10052,
  kWsaECONNABORTED = 10053,
  kWsaECONNRESET = 10054,
  kWsaENOBUFS = 10055,
  kWsaEISCONN = 10056,
  kWsaENOTCONN = 10057,
  kWsaESHUTDOWN = 10058,
  kWsaETIMEDOUT = 10060,
  kWsaECONNREFUSED = 10061,
  kWsaEHOSTDOWN = 10064,
  kWsaEHOSTUNREACH = 10065,
  kWsaHOST_NOT_FOUND = 11001,
};

// The Winsock number for a Linux errno (10000 + errno's nearest Winsock
// counterpart; unknown errnos map to 10022 "invalid argument").
int wsaFromErrno(int err);
// The symbolic name ("WSAECONNREFUSED"), or "WSA<number>" for one not listed.
std::string wsaName(int wsa);

// Reads a dotted IPv4 address text, the one reader of address texts in the
// suite: four groups separated by points, each of one to three decimal
// digits and at most 255. Leading zeros are decimal, never octal:
// "127.000.077.001" (as the node address book and the configuration spell
// addresses) is 127.0.77.1. Anything else is refused (blanks, signs, hex,
// short forms such as "10.1", host names) and `why`, when given, says what
// is wrong ("group 2 is 300, above 255"). The address is in host order.
bool parseIPv4(std::string_view text, std::uint32_t& address, std::string* why = nullptr);
// An address in host order as "a.b.c.d" (no leading zeros).
std::string formatIPv4(std::uint32_t address);

enum class Wait { Ready, TimedOut, Failed };

// Waits until `p.fd` has one of `p.events` or `timeout` has passed on the
// process clock, as poll() does for one descriptor: 1 with `p.revents` set,
// 0 when the time ran out, -1 with errno. On the system clock it polls in
// real slices of 50 ms and reads the clock between them. On any other clock
// (a test's simulated time) it waits on that clock and looks at the
// descriptor each time the clock wakes its waiters and every few real
// milliseconds besides: simulated time alone ends the wait, whether the
// clock moves by itself or only while the thread waits on it, and a
// descriptor that becomes ready ends it even while the clock holds still.
int pollOnClock(pollfd& p, std::chrono::milliseconds timeout);

// A blocking-style TCP client socket whose every wait is bounded.
class TcpClient {
 public:
  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Creates the socket (connect() does so when needed). Returns 0 or the
  // Winsock error.
  int open();
  // Starts a connection. Returns 0 when the connection is made or under way
  // (the caller then waits for writability), else the Winsock error.
  int connect(const std::string& address, std::uint16_t port);
  // Waits until the socket can be written (a pending connect has finished)
  // or `timeout` has passed. A connect that failed reports Failed with its
  // error in lastError().
  Wait waitWritable(std::chrono::milliseconds timeout);
  // Waits until data (or the peer's close) can be read.
  Wait waitReadable(std::chrono::milliseconds timeout);
  // Sends all of `data`; returns 0 or the Winsock error.
  int sendAll(std::span<const std::uint8_t> data);
  // Receives up to `buffer.size()` bytes. Returns the count (0: the peer
  // closed the connection) or -1 with lastError() set.
  long receive(std::span<std::uint8_t> buffer);
  void close();

  bool isOpen() const { return fd_ >= 0; }
  int lastError() const { return lastError_; }
  int fd() const { return fd_; }

 private:
  Wait waitFor(short events, std::chrono::milliseconds timeout);

  int fd_ = -1;
  int lastError_ = 0;
};

}  // namespace vor::net
