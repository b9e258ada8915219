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
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd, 4);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  int accept() { return ::accept(fd, nullptr, nullptr); }
  ~Listener() { ::close(fd); }
};

}  // namespace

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
  EXPECT_EQ(a, 0x0A0101F5u);
  for (const char* bad : {"", "10.1.1", "10.1.1.256", "a.b.c.d", "10.1.1.1 ", "::1", "10.1.1.1.1"})
    EXPECT_FALSE(parseIPv4(bad, a)) << bad;
  EXPECT_FALSE(parseIPv4(std::string("10.1.1.1\0x", 10), a));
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
  EXPECT_EQ(c.receive(buf), 2);
  ::close(peer);
  ASSERT_EQ(c.waitReadable(5s), Wait::Ready);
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
  if (r == 0) {
    EXPECT_EQ(c.waitWritable(5s), Wait::Failed);
    r = c.lastError();
  }
  EXPECT_EQ(r, kWsaECONNREFUSED);
}

TEST(TcpClient, BadAddressIsAnErrorNotACrash) {
  TcpClient c;
  EXPECT_EQ(c.connect("no.such.address", 50640), kWsaEADDRNOTAVAIL);
  EXPECT_EQ(c.waitReadable(1ms), Wait::Failed);
}

TEST(TcpClient, SilentPeerTimesOutOnTheTestClock) {
  vor::clock::ManualClock clock;
  vor::clock::Clock::install(&clock);
  Listener l;
  TcpClient c;
  ASSERT_EQ(c.connect("127.0.0.1", l.port), 0);
  std::atomic<bool> done{false};
  std::thread mover([&] {
    while (!done) {
      clock.advance(1s);
      std::this_thread::sleep_for(1ms);
    }
  });
  EXPECT_EQ(c.waitReadable(30s), Wait::TimedOut);
  done = true;
  mover.join();
  EXPECT_GE(clock.steadyNow() - vor::clock::SteadyTime{}, 30s);
}
