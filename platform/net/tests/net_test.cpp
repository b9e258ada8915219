#include "platform/net/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/clock/clock.h"

using namespace std::chrono_literals;
using namespace vor::net;

namespace {

// A listening socket on 127.0.0.1 with a port of the kernel's choosing.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing leaves sin_port at 0, which asks bind for a free port; getsockname below reads back
    // the one chosen.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd, 4);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  // Blocks until a connection is queued, so the tests call it after waitWritable has reported
  // Ready. The caller owns the returned descriptor and must close it.
  int accept() { return ::accept(fd, nullptr, nullptr); }
  ~Listener() { ::close(fd); }
};

}  // namespace

// The mapping is not reversible: EPIPE and ECONNRESET share 10054, and EINPROGRESS and EAGAIN
// share 10035.
TEST(NetErrors, ErrnoMapsToWinsockNumbersAndNames) {
  struct Case {
    int err;
    int wsa;
    const char* name;
  } cases[] = {
      {ECONNREFUSED, 10061, "WSAECONNREFUSED"}, {ETIMEDOUT, 10060, "WSAETIMEDOUT"},
      {ECONNRESET, 10054, "WSAECONNRESET"},     {EPIPE, 10054, "WSAECONNRESET"},
      {EHOSTUNREACH, 10065, "WSAEHOSTUNREACH"}, {ENETUNREACH, 10051, "WSAENETUNREACH"},
      {EINPROGRESS, 10035, "WSAEWOULDBLOCK"},   {EAGAIN, 10035, "WSAEWOULDBLOCK"},
      {EADDRNOTAVAIL, 10049, "WSAEADDRNOTAVAIL"}, {ENOTCONN, 10057, "WSAENOTCONN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wsaFromErrno(c.err), c.wsa) << c.err;
    EXPECT_EQ(wsaName(c.wsa), c.name);
  }
  EXPECT_EQ(wsaName(12345), "WSA12345");
}

TEST(NetAddress, ParseIPv4) {
  std::uint32_t a = 0;
  EXPECT_TRUE(parseIPv4("10.1.1.245", a));
  // The first group lands in the top byte: 10, 1, 1, 245 become 0A 01 01 F5.
  EXPECT_EQ(a, 0x0A0101F5u);
  for (const char* bad : {"", "10.1.1", "10.1.1.256", "a.b.c.d", "10.1.1.1 ", "::1", "10.1.1.1.1"})
    EXPECT_FALSE(parseIPv4(bad, a)) << bad;
  // The explicit length of 10 keeps the NUL and the x after it; a parser that stopped at the NUL
  // would accept the text as 10.1.1.1.
  EXPECT_FALSE(parseIPv4(std::string("10.1.1.1\0x", 10), a));
}

// Address texts as operators type them and as the node address book and the
// configuration spell them (groups zero-padded to three digits): each group
// reads as a decimal number, leading zeros included; everything else is
// refused with the reason.
TEST(AddressTextGroups, GroupsReadAsDecimalLeadingZerosAllowed) {
  struct Good {
    const char* text;
    std::uint32_t address;
  } good[] = {
      {"127.000.077.001", 0x7F004D01u},  // 077 is seventy-seven, not octal 63
      {"127.0.77.1", 0x7F004D01u},
      {"010.001.002.003", 0x0A010203u},
      {"000.000.000.000", 0u},
      {"255.255.255.255", 0xFFFFFFFFu},
      {"08.09.010.099", 0x08090A63u},  // 08 and 09 are no octal mistakes either
      {"1.02.003.4", 0x01020304u},
  };
  for (const Good& c : good) {
    std::uint32_t a = 0xDEADBEEF;
    std::string why;
    EXPECT_TRUE(parseIPv4(c.text, a, &why)) << c.text << ": " << why;
    EXPECT_EQ(a, c.address) << c.text;
  }
  EXPECT_EQ(formatIPv4(0x7F004D01u), "127.0.77.1");

  struct Bad {
    // A std::string rather than a char pointer, so that the last case can carry its NUL byte.
    std::string text;
    const char* why;
  } bad[] = {
      {"256.0.0.1", "group 1 is 256, above 255"},
      {"127.000.300.001", "group 3 is 300, above 255"},
      {"127.0.0.999", "group 4 is 999, above 255"},
      {"127.0.0", "it needs four groups separated by points"},
      {"127", "it needs four groups separated by points"},
      {"", "it needs four groups separated by points"},
      {"1.2.3.4.5", "it needs four groups separated by points"},
      {"1..3.4", "group 2 must have one to three digits"},
      {"1.2.3.", "group 4 must have one to three digits"},
      {".1.2.3", "group 1 must have one to three digits"},
      {"0127.0.0.1", "group 1 must have one to three digits"},
      {"a.b.c.d", "group 1 holds 'a', not a digit"},
      {"10.1.1.1 ", "group 4 holds ' ', not a digit"},
      {" 10.1.1.1", "group 1 holds ' ', not a digit"},
      {"10.-1.1.1", "group 2 holds '-', not a digit"},
      {"10.+1.1.1", "group 2 holds '+', not a digit"},
      {"0x1.0.0.1", "group 1 holds 'x', not a digit"},
      {"localhost", "it needs four groups separated by points"},
      {"::1", "it needs four groups separated by points"},
      {std::string("10.1.1.1\0", 9), "group 4 holds '\\x00', not a digit"},
  };
  // The expected reasons also fix the order of the checks. The number of groups comes first, so
  // "localhost" is told about groups and not about letters; then the first bad group is named, as
  // "a.b.c.d" shows with group 1.
  for (const Bad& c : bad) {
    std::uint32_t a = 0x01020304;
    std::string why;
    EXPECT_FALSE(parseIPv4(c.text, a, &why)) << c.text;
    EXPECT_EQ(why, c.why) << c.text;
    EXPECT_EQ(a, 0x01020304u) << "a refused text changed the address: " << c.text;
  }

  // A connection to a padded address reaches the listener on the plain one.
  Listener l;
  TcpClient client;
  ASSERT_EQ(client.connect("127.000.000.001", l.port), 0);
  ASSERT_EQ(client.waitWritable(5s), Wait::Ready);
  const int accepted = l.accept();
  EXPECT_GE(accepted, 0);
  if (accepted >= 0) ::close(accepted);
}

TEST(TcpClient, ConnectSendReceiveAndPeerClose) {
  Listener l;
  TcpClient c;
  ASSERT_EQ(c.connect("127.0.0.1", l.port), 0);
  ASSERT_EQ(c.waitWritable(5s), Wait::Ready);
  int peer = l.accept();
  ASSERT_GE(peer, 0);
  const std::uint8_t hello[] = {1, 2, 3};
  ASSERT_EQ(c.sendAll(hello), 0);
  std::uint8_t got[3] = {};
  ASSERT_EQ(::recv(peer, got, 3, MSG_WAITALL), 3);
  EXPECT_EQ(got[2], 3);
  ::send(peer, "xy", 2, 0);
  ASSERT_EQ(c.waitReadable(5s), Wait::Ready);
  std::uint8_t buf[8];
  // Two bytes are returned although the buffer holds eight: receive does not wait to fill it.
  EXPECT_EQ(c.receive(buf), 2);
  ::close(peer);
  ASSERT_EQ(c.waitReadable(5s), Wait::Ready);
  // A closed peer makes the socket readable, and the read then gives 0, which marks the end of the
  // stream.
  EXPECT_EQ(c.receive(buf), 0);
}

TEST(TcpClient, RefusedConnectionReportsConnRefused) {
  std::uint16_t port;
  {
    Listener l;  // take a free port, then close it so nothing listens there
    port = l.port;
  }
  TcpClient c;
  int r = c.connect("127.0.0.1", port);
  // A refusal may come back from connect itself or only once the pending connection is waited on;
  // both routes leave the error in r.
  if (r == 0) {
    EXPECT_EQ(c.waitWritable(5s), Wait::Failed);
    r = c.lastError();
  }
  EXPECT_EQ(r, kWsaECONNREFUSED);
}

TEST(TcpClient, BadAddressIsAnErrorNotACrash) {
  TcpClient c;
  EXPECT_EQ(c.connect("no.such.address", 50640), kWsaEADDRNOTAVAIL);
  // After the failed connect the wait must report Failed rather than time out.
  EXPECT_EQ(c.waitReadable(1ms), Wait::Failed);
}

TEST(TcpClient, SilentPeerTimesOutOnTheTestClock) {
  vor::clock::ManualClock clock;
  vor::clock::Clock::install(&clock);
  Listener l;
  TcpClient c;
  ASSERT_EQ(c.connect("127.0.0.1", l.port), 0);
  std::atomic<bool> done{false};
  // Each turn adds a second of clock time for about a millisecond of real time, so the 30 s wait
  // ends quickly.
  std::thread mover([&] {
    while (!done) {
      clock.advance(1s);
      std::this_thread::sleep_for(1ms);
    }
  });
  // EXPECT rather than ASSERT: an early return here would destroy the running thread unjoined,
  // which terminates the process.
  EXPECT_EQ(c.waitReadable(30s), Wait::TimedOut);
  done = true;
  mover.join();
  EXPECT_GE(clock.steadyNow() - vor::clock::SteadyTime{}, 30s);
}
