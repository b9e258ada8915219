// The ping of the name request: loopback answers; a node that never answers
// fails within the waits. The silent nodes live in a network namespace of
// the test's own, so no echo request ever leaves this machine:
//  - 198.18.0.2, beyond a veth link whose far side is down: requests vanish;
//  - 127.0.0.1 with echo ignored: our requests come back over loopback to a
//    raw socket, but no reply does. Counting any packet as an answer would
//    call this node alive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "executive_services/ostrankit/node_members.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "platform/clock/clock.h"
#include "platform/launch/launch.h"
#include "platform/net/icmp.h"
#include "platform/net/net.h"
#include "testing/support/running_clock.h"

namespace vor::ostrankit {
namespace {

using namespace std::chrono_literals;

bool mayPing() {
  net::IcmpSocket s;
  return s.open(1) == 0;
}

std::string findIp() {
  std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/ip";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// A network namespace holding a link to nowhere, removed again whatever
// happens in the test. run() carries out work on a thread that has entered
// it; the rest of the test process stays where it was.
class SilentNamespace {
 public:
  SilentNamespace() {
    if (::geteuid() != 0) {
      why_ = "network namespaces need root";
      return;
    }
    ip_ = findIp();
    if (ip_.empty()) {
      why_ = "the ip command is not installed";
      return;
    }
    static std::atomic<int> counter{0};
    name_ = "vorping" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
    if (!ip({"netns", "add", name_})) {
      why_ = "ip netns add failed";
      name_.clear();
      return;
    }
    const std::vector<std::vector<std::string>> steps = {
        {"-n", name_, "link", "set", "lo", "up"},
        {"-n", name_, "link", "add", "vorp0", "type", "veth", "peer", "name", "vorp1"},
        // No neighbour discovery: requests go straight onto the link, whose
        // far side stays down and drops them.
        {"-n", name_, "link", "set", "vorp0", "arp", "off", "up"},
        {"-n", name_, "addr", "add", "198.18.0.1/30", "dev", "vorp0"},
    };
    for (const auto& step : steps)
      if (!ip(step)) {
        why_ = "setting up the namespace failed (ip " + step[2] + " " + step[3] + ")";
        return;
      }
    ready_ = true;
  }
  ~SilentNamespace() {
    if (!name_.empty()) ip({"netns", "del", name_});
  }

  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }

  // Runs `work` on a thread inside the namespace; false when it could not
  // enter it.
  bool run(const std::function<void()>& work) {
    bool entered = false;
    std::thread t([&] {
      const int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;
      entered = ::setns(fd, CLONE_NEWNET) == 0;
      ::close(fd);
      if (entered) work();
    });
    t.join();
    return entered;
  }

 private:
  bool ip(const std::vector<std::string>& args) {
    const launch::Launched started = launch::start(ip_, args);
    return started && launch::waitForExit(started.pid) == 0;
  }

  std::string ip_;
  std::string name_;
  std::string why_;
  bool ready_ = false;
};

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
