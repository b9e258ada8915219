// Ping: loopback answers after one request of sequence 0; a host that never
// answers, and a name no resolver can find, give FALSE. The silent cases
// run in a network namespace of the test's own, so nothing leaves this
// machine; requests sent are counted from the namespace's ICMP counters.
#include <gtest/gtest.h>

#include <string>

#include "platform/net/icmp.h"
#include "support_library/yol/include/yol_ping.h"
#include "testing/support/running_clock.h"
#include "testing/support/silent_namespace.h"

namespace {

using vor::testsupport::icmpCounter;
using vor::testsupport::SilentNamespace;
using namespace std::chrono_literals;

bool mayPing() {
  vor::net::IcmpSocket s;
  return s.open(1) == 0;
}

TEST(YolPing, FewerThanOneAttemptIsFalseAtOnce) {
  YolCPing ping;
  EXPECT_EQ(ping.Ping(u"127.0.0.1", 0), YOL_FALSE);
  EXPECT_EQ(ping.Ping(u"127.0.0.1", -5), YOL_FALSE);
}

TEST(YolPing, LoopbackAnswersTheFirstRequest) {
  if (!mayPing()) GTEST_SKIP() << "this user may open no ICMP socket";
  YolCPing ping;
  EXPECT_EQ(ping.Ping(u"127.0.0.1", 1), YOL_TRUE);
  EXPECT_EQ(ping.Ping(u"localhost", 2), YOL_TRUE);  // a name resolves
  // The text goes to the resolver as the low byte of each character, up to
  // the first zero: U+0100 ends it.
  EXPECT_EQ(ping.Ping(std::u16string(u"127.0.0.1") + char16_t(0x0100) + u"junk", 1), YOL_TRUE);

  // Inside a namespace of our own, nothing else pings: exactly one request
  // went out, with sequence 0, and the one reply ended the call.
  SilentNamespace ns;
  if (!ns.ready()) GTEST_SKIP() << ns.why();
  YOL_BOOL answered = YOL_FALSE;
  long sent = -1;
  int requests = 0, sequenceZero = 0;
  bool raw = false;
  ASSERT_TRUE(ns.run([&] {
    vor::net::IcmpSocket watcher;  // a raw socket sees the request coming in over loopback
    raw = watcher.open(1) == 0 && watcher.isRaw();
    const long before = icmpCounter("OutEchos");
    answered = YolCPing().Ping(u"127.0.0.1", 3);
    sent = icmpCounter("OutEchos") - before;
    vor::net::IcmpPacket p;
    while (raw && watcher.receive(p, 0ms) == vor::net::Receive::Packet)
      if (p.type == 8 && p.from == 0x7F000001) {
        ++requests;
        if (p.sequence == 0) ++sequenceZero;
      }
  }));
  EXPECT_EQ(answered, YOL_TRUE);
  EXPECT_EQ(sent, 1);
  if (raw) {
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(sequenceZero, 1);
  }
}

TEST(YolPing, SilentHostsAndUnknownNamesGiveFalse) {
  SilentNamespace ns;
  if (!ns.ready()) GTEST_SKIP() << ns.why();
  vor::testsupport::RunningClock time;
  struct Case {
    std::u16string host;
    int attempts;
    long expectedSent;
  };
  const std::vector<Case> cases = {
      {u"198.18.0.2", 2, 2},
      {u"no-such-host.invalid", 3, 0},   // no resolver answers in the namespace
      {u"198.18.0.2.5", 2, 0},           // neither a name nor an address
      {u"", 2, 0},
      {std::u16string(1500, u'a'), 2, 0},  // over 1024 characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host.size() > 40 ? "long text" : std::string(c.host.begin(), c.host.end()));
    YOL_BOOL answered = YOL_TRUE;
    long sent = -1;
    const auto start = time.clock().steadyNow();
    ASSERT_TRUE(ns.run([&] {
      const long before = icmpCounter("OutEchos");
      answered = YolCPing().Ping(c.host, c.attempts);
      sent = icmpCounter("OutEchos") - before;
    }));
    EXPECT_EQ(answered, YOL_FALSE);
    EXPECT_EQ(sent, c.expectedSent);
    // The attempts are 1000 ms apart on the suite's clock.
    EXPECT_GE(time.clock().steadyNow() - start, (c.attempts - 1) * 1000ms);
  }
}

}  // namespace
