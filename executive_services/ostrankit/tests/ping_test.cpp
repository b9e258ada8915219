// The ping of the name request: loopback answers; a node that never answers
// fails within the waits. The silent nodes live in a network namespace of
// the test's own, so no echo request ever leaves this machine:
//  - 198.18.0.2, beyond a veth link whose far side is down: requests vanish;
//  - 127.0.0.1 with echo ignored: our requests come back over loopback to a
//    raw socket, but no reply does. Counting any packet as an answer would
//    call this node alive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "executive_services/ostrankit/node_members.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "platform/clock/clock.h"
#include "platform/net/icmp.h"
#include "platform/net/net.h"
#include "testing/support/running_clock.h"
#include "testing/support/silent_namespace.h"

namespace vor::ostrankit {
namespace {

using namespace std::chrono_literals;

bool mayPing() {
  net::IcmpSocket s;
  return s.open(1) == 0;
}

using vor::testsupport::SilentNamespace;
using TimeMover = vor::testsupport::RunningClock;

}  // namespace

TEST(OstrankitPing, LoopbackAnswersBothRequests) {
  if (!mayPing()) GTEST_SKIP() << "this user may open no ICMP socket";
  const PingResult r = pingNode("127.0.0.1");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.answered, 2);
  EXPECT_EQ(r.error, 0);
}

TEST(OstrankitPing, ANodeThatNeverAnswersFailsTheNameRequest) {
  SilentNamespace ns;
  if (!ns.ready()) GTEST_SKIP() << ns.why();
  TimeMover time;
  std::string name;
  std::int32_t status = 1;
  PingResult direct;
  ASSERT_TRUE(ns.run([&] {
    VorAPICustom api;
    name = api.GetNemNameViaNemDrovikPort("198.018.000.002", status);
    direct = pingNode("198.18.0.2");
  }));
  EXPECT_EQ(name, "198.18.0.2 PING failed");
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(direct.ok);
  EXPECT_EQ(direct.answered, 0);
  EXPECT_EQ(direct.error, net::kWsaETIMEDOUT);
}

TEST(OstrankitPing, OurOwnRequestsSeenOnLoopbackAreNoAnswer) {
  SilentNamespace ns;
  if (!ns.ready()) GTEST_SKIP() << ns.why();
  TimeMover time;
  PingResult r;
  int requestsSeen = 0;
  bool ignoring = false, raw = false;
  ASSERT_TRUE(ns.run([&] {
    // Written from inside: the namespace's own setting.
    const int fd = ::open("/proc/sys/net/ipv4/icmp_echo_ignore_all", O_WRONLY | O_CLOEXEC);
    ignoring = fd >= 0 && ::write(fd, "1", 1) == 1;
    if (fd >= 0) ::close(fd);
    if (!ignoring) return;
    net::IcmpSocket watcher;  // sees what a raw socket sees
    raw = watcher.open(1) == 0 && watcher.isRaw();
    if (!raw) return;
    r = pingNode("127.0.0.1");
    net::IcmpPacket p;
    while (watcher.receive(p, 0ms) == net::Receive::Packet)
      if (p.type == 8 && p.from == 0x7F000001) ++requestsSeen;
  }));
  if (!ignoring) GTEST_SKIP() << "cannot set icmp_echo_ignore_all in the namespace";
  if (!raw) GTEST_SKIP() << "no raw ICMP socket in the namespace";
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.answered, 0);
  EXPECT_EQ(requestsSeen, 2);  // both requests did come back, as requests
}

}  // namespace vor::ostrankit
