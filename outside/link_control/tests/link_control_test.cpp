// The link control against the simulated node: a test host window gets the
// notices, the events are recorded as a host's handlers would see them.
#include "outside/link_control/link_control.h"

#include <QCoreApplication>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/net/net.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/app_support.h"

using namespace vor::linkcontrol;
using vor::nemsim::DevicePorts;
using vor::nemsim::HelloPolicy;
using vor::nemsim::LinkFault;
using vor::nemsim::PortPlan;
using vor::testsupport::pumpUntil;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes pattern(std::size_t n, unsigned seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return b;
}

bool onUiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// The host's view, in the order it saw things: notices as "notice 531 50020
// -10054", events as "LinkError 1 -10054" and so on.
struct HostLog {
  std::vector<std::string> lines;
  bool offThread = false;
  void add(std::string line) {
    if (!onUiThread()) offThread = true;
    lines.push_back(std::move(line));
  }
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  std::size_t count(const std::string& prefix) const {
    return std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
  }
};

std::string notice(std::uint32_t msg, std::int64_t port, std::int64_t code) {
  return "notice " + fmt::format("{:x}", msg) + " " + std::to_string(port) + " " + std::to_string(code);
}

// A manual clock installed for one test. The clock itself is never
// destroyed: the node's and the link's threads may be inside one of its
// calls as the test ends.
class TestClock {
 public:
  TestClock() { vor::clock::Clock::install(&clock()); }
  ~TestClock() { vor::clock::Clock::install(nullptr); }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;
  void advance(vor::clock::Duration d) { clock().advance(d); }

 private:
  static vor::clock::ManualClock& clock() {
    static auto* const c = new vor::clock::ManualClock;
    return *c;
  }
};

class LinkControlTest : private vor::testsupport::AppFirst<vor::testsupport::AppKind::Core>,
                        public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vor::net::parseIPv4(address, ip));
    std::string error;
    ASSERT_TRUE(node.start({50020, 50040, 50060, 50530}, &error)) << error;
    ASSERT_TRUE(link.SetLinkWindow(host.handle()));
    link.setEvents(events());
  }

  // Handlers that record and read nothing.
  LinkControl::Events events() {
    LinkControl::Events e;
    e.dataAvailable = [this](std::int32_t n) { log.add("DataAvailable " + std::to_string(n)); };
    e.transmitReady = [this] { log.add("TransmitReady"); };
    e.linkError = [this](std::int32_t kind, std::int32_t code) {
      log.add("LinkError " + std::to_string(kind) + " " + std::to_string(code));
    };
    e.linkValue = [this](std::int32_t v) { log.add("LinkValue " + std::to_string(v)); };
    return e;
  }

  std::int32_t connectText(int port, std::int32_t deviceClass = 0) {
    return link.ConnectLinkText(static_cast<std::int32_t>(ip), port, deviceClass, 1, 1, 0x0102, 1, 0, "WS-ONE");
  }
  bool connectUp(int port = 50020) {
    log.lines.clear();
    return connectText(port) == 0 && waitFor(notice(WM_LINK_CONNECTED, port, 0));
  }
  bool waitFor(const std::string& line) { return pumpUntil([&] { return log.has(line); }); }
  // Runs posted work until the node has dropped its end of the link.
  bool nodeLetGo(int port) { return pumpUntil([&] { return !node.linked(port); }); }

  std::string address = vor::nemsim::uniqueLoopbackAddress();
  std::uint32_t ip = 0;
  DevicePorts node{address, "NEM01"};
  HostLog log;
  vor::windows::Window host{"-WS-ONE-Typer-Port:50020-", [this](std::uint32_t m, std::int64_t w, std::int64_t l) {
                              log.add(notice(m, w, l));
                              return true;
                            }};
  LinkControl link;
};

}  // namespace

TEST_F(LinkControlTest, ConnectsWithTheHelloItWasGiven) {
  EXPECT_EQ(link.linkState(), LinkControl::LinkState::Down);
  ASSERT_TRUE(connectUp());
  EXPECT_EQ(link.linkState(), LinkControl::LinkState::Up);
  EXPECT_EQ(link.GetLinkNemid(), "NEM01");
  const auto hellos = node.hellos(50020);
  ASSERT_EQ(hellos.size(), 1u);
  EXPECT_EQ(hellos[0].hello.step, HelloStep::Single);
  EXPECT_EQ(hellos[0].hello.args, (std::array<std::int32_t, 8>{static_cast<std::int32_t>(ip), 50020, 0, 1, 1, 0x0102, 1, 0}));
  EXPECT_EQ(hellos[0].hello.workstation, "WS-ONE");
  EXPECT_FALSE(log.offThread);
}

TEST_F(LinkControlTest, BurstIsReadIn550BytePiecesWithoutLossOrReordering) {
  Bytes got;
  std::vector<std::int32_t> counts, reads;
  auto e = events();
  e.dataAvailable = [&](std::int32_t count) {
    if (!onUiThread()) log.offThread = true;
    counts.push_back(count);
    Bytes buffer(550);
    const std::int32_t n = link.ReadLinkData(buffer, 550);
    reads.push_back(n);
    got.insert(got.end(), buffer.begin(), buffer.begin() + std::max(n, 0));
  };
  link.setEvents(e);
  ASSERT_TRUE(connectUp());

  const Bytes burst = pattern(2000, 1);
  ASSERT_TRUE(node.send(50020, burst));
  ASSERT_TRUE(pumpUntil([&] { return got.size() >= burst.size(); }));
  EXPECT_EQ(got, burst);
  EXPECT_EQ(reads, (std::vector<std::int32_t>{550, 550, 550, 350}));
  EXPECT_EQ(counts, (std::vector<std::int32_t>{2000, 1450, 900, 350}));

  // A long stream in uneven pieces, however they fall into events.
  got.clear();
  reads.clear();
  Bytes stream;
  for (unsigned i = 0; i < 37; ++i) {
    const Bytes piece = pattern(1 + (i * 977) % 6000, i);
    stream.insert(stream.end(), piece.begin(), piece.end());
    ASSERT_TRUE(node.send(50020, piece));
  }
  ASSERT_TRUE(pumpUntil([&] { return got.size() >= stream.size(); }));
  EXPECT_EQ(got, stream);
  EXPECT_LE(*std::max_element(reads.begin(), reads.end()), 550);
  EXPECT_FALSE(log.offThread);
}

TEST_F(LinkControlTest, SentBytesReachTheNodeExactly) {
  ASSERT_TRUE(connectUp());
  const Bytes line = {0, 0, 0, 0, 'L', 'O', 'G', 'O', 'N', 0x0D};
  const Bytes breakFrame = {0, 0, 0, 1, 0x0D};
  Bytes every(256);
  for (int i = 0; i < 256; ++i) every[i] = static_cast<std::uint8_t>(i);
  const Bytes big = pattern(40000, 3);
  // A count beyond the array sends the array and nothing past it.
  const Bytes shortArray = {'x', 'y'};
  for (const Bytes* b : std::initializer_list<const Bytes*>{&line, &breakFrame, &every, &big}) EXPECT_EQ(link.SendLinkData(*b, static_cast<std::int32_t>(b->size())), 0);
  EXPECT_EQ(link.SendLinkData(shortArray, 12277), 0);

  Bytes expected;
  for (const Bytes* b : std::initializer_list<const Bytes*>{&line, &breakFrame, &every, &big, &shortArray}) expected.insert(expected.end(), b->begin(), b->end());
  ASSERT_TRUE(pumpUntil([&] { return node.received(50020).size() >= expected.size(); }));
  EXPECT_EQ(node.received(50020), expected);
  EXPECT_TRUE(pumpUntil([&] { return log.count("TransmitReady") > 0; }));
}

TEST_F(LinkControlTest, SendsInQuickSuccessionReachTheNodeInOrder) {
  // Sends go out from the host's thread while nothing waits for the worker,
  // and queue behind it otherwise; a run faster than the node reads mixes
  // both, and neither may overtake the other.
  ASSERT_TRUE(connectUp());
  Bytes expected;
  for (unsigned i = 0; i < 200; ++i) {
    const Bytes piece = pattern(1000 + (i * 37) % 5000, i);
    std::int32_t r;
    while ((r = link.SendLinkData(piece, static_cast<std::int32_t>(piece.size()))) == -E_SEND_QUE_FULL)
      QCoreApplication::processEvents();
    ASSERT_EQ(r, 0) << "send " << i;
    expected.insert(expected.end(), piece.begin(), piece.end());
  }
  ASSERT_TRUE(pumpUntil([&] { return node.received(50020).size() >= expected.size(); }));
  EXPECT_EQ(node.received(50020), expected);
  EXPECT_TRUE(pumpUntil([&] { return log.count("TransmitReady") > 0; }));
}

TEST_F(LinkControlTest, FailuresOfALiveLinkGiveTheEventThenTheNotice) {
  struct Case {
    const char* what;
    LinkFault fault;
    std::int32_t closeCode;
    std::string event;
    std::string notice;
  } cases[] = {
      {"reset", LinkFault::Reset, 0, "LinkError 1 -10054", notice(WM_LINK_LOST, 50020, -10054)},
      {"hang-up", LinkFault::Hangup, 0, "LinkError 1 -9130", notice(WM_LINK_LOST, 50020, -9130)},
      {"bad length", LinkFault::BadLength, 0, "LinkError 1 -9200", notice(WM_LINK_LOST, 50020, -9200)},
      {"closed with a reason", LinkFault::Close, 0x8090, "LinkError 3 -32912", notice(WM_LINK_REFUSED, 50020, -32912)},
      {"closed without one", LinkFault::Close, 0, "LinkError 3 -9270", notice(WM_LINK_REFUSED, 50020, -9270)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(connectUp());
    ASSERT_TRUE(node.inject(50020, c.fault, c.closeCode));
    ASSERT_TRUE(waitFor(c.notice));
    ASSERT_TRUE(log.has(c.event));
    const auto at = [&](const std::string& l) { return std::find(log.lines.begin(), log.lines.end(), l); };
    EXPECT_LT(at(c.event), at(c.notice)) << "the event comes first";
    EXPECT_EQ(log.count("notice 53"), 2u) << "one link-up, one failure";
    EXPECT_EQ(link.linkState(), LinkControl::LinkState::Down);
    ASSERT_TRUE(nodeLetGo(50020));
  }
}

TEST_F(LinkControlTest, SilentNodeIsFoundWithinTheBoundAndALiveOneIsNot) {
  TestClock clock;
  ASSERT_TRUE(connectUp());
  // A node that answers its polls keeps the link however long nothing else
  // is said.
  for (int round = 1; round <= 3; ++round) {
    clock.advance(std::chrono::seconds(6));
    ASSERT_TRUE(pumpUntil([&] { return node.polls(50020) == round; })) << round;
    // A byte behind the poll's answer: once it is here, so is the answer,
    // before the clock moves again.
    ASSERT_TRUE(node.send(50020, Bytes{'.'}));
    ASSERT_TRUE(pumpUntil([&] { return log.count("DataAvailable") == static_cast<std::size_t>(round); })) << round;
  }
  EXPECT_EQ(link.linkState(), LinkControl::LinkState::Up);
  EXPECT_EQ(log.count("notice"), 1u);

  ASSERT_TRUE(node.inject(50020, LinkFault::Silence));
  clock.advance(std::chrono::seconds(6));   // polled, no answer
  clock.advance(std::chrono::seconds(10));  // 16 s without a word
  ASSERT_TRUE(waitFor(notice(WM_LINK_NO_ANSWER, 50020, -E_POLL_TIMEOUT)));
  EXPECT_TRUE(log.has("LinkError 1 -9240"));
}

// The UI thread held up: waits, processing no events, until `done` or a
// bound of real time.
bool whileHeldUp(const std::function<bool()>& done, std::chrono::seconds within = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST_F(LinkControlTest, AHostHeldUpInALongCallKeepsItsLink) {
  // The UI thread reads the link's socket once the link is up; while it is
  // held up, the link's own polls must still be answered and heard.
  TestClock clock;
  ASSERT_TRUE(connectUp());
  QCoreApplication::processEvents();
  // The link polls after 5 s of silence and is dead 10 s after a poll it
  // did not hear answered. The clock moves on 5 s past the last answer the
  // link heard, and holds there until the node has the next poll and the
  // link has heard its answer, with the UI thread still held up: however
  // slowly the link's thread runs, the clock never reaches a link's death
  // unless the answer went unheard.
  // The link counts an answer as it reads it and stamps the time it heard
  // it once the read is done: a stamp that a busy machine delays past the
  // clock's move puts the poll 5 s later. A second move of 5 s reaches that
  // poll and stays 5 s short of a link's death from the earliest stamp.
  for (std::uint32_t poll = 1; poll <= 3; ++poll) {
    const auto polled = [&] { return node.polls(50020) >= static_cast<int>(poll); };
    clock.advance(std::chrono::seconds(5));
    ASSERT_EQ(link.linkState(), LinkControl::LinkState::Up) << "poll " << poll;
    if (!whileHeldUp(polled, std::chrono::seconds(2))) clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(whileHeldUp(polled)) << "the node never had poll " << poll;
    ASSERT_TRUE(whileHeldUp([&] { return link.pollsAnswered() >= poll; }))
        << "the link never heard the answer to poll " << poll;
    ASSERT_EQ(link.linkState(), LinkControl::LinkState::Up) << "poll " << poll;
  }
  // Back from its call, the host hears the node as before.
  ASSERT_TRUE(node.send(50020, Bytes{'.'}));
  ASSERT_TRUE(waitFor("DataAvailable 1"));
  EXPECT_EQ(log.count("notice"), 1u) << "the link-up only";
  EXPECT_EQ(log.count("LinkError"), 0u);
}

TEST_F(LinkControlTest, ValuesAndBytesThatComeTogetherKeepTheirOrder) {
  // Frames that wait together in the socket, read in one go by whichever
  // thread reads, still give their events in the frames' order.
  struct Case {
    const char* what;
    bool valueFirst;
  } cases[] = {{"bytes, then a value", false}, {"a value, then bytes", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(connectUp());
    QCoreApplication::processEvents();
    if (c.valueFirst) {
      ASSERT_TRUE(node.sendValue(50020, 7));
    }
    ASSERT_TRUE(node.send(50020, pattern(100, 9)));
    if (!c.valueFirst) {
      ASSERT_TRUE(node.sendValue(50020, 7));
    }
    ASSERT_TRUE(node.send(50020, pattern(50, 10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all of it at the socket
    ASSERT_TRUE(waitFor("LinkValue 7"));
    ASSERT_TRUE(pumpUntil([&] { return log.count("DataAvailable") > 0; }));
    const auto at = [&](const std::string& prefix) {
      return std::find_if(log.lines.begin(), log.lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(at("LinkValue") < at("DataAvailable"), c.valueFirst);
    EXPECT_EQ(link.CloseLink(), 0);
    ASSERT_TRUE(nodeLetGo(50020));
  }
}

TEST_F(LinkControlTest, RefusedAndUnansweredConnectsGiveTheirNotices) {
  TestClock clock;
  node.setPlan(50040, PortPlan{HelloPolicy::Refuse, ERR_DEV_INUSE, {}});
  node.setPlan(50060, PortPlan{HelloPolicy::Silent, 0, {}});

  EXPECT_EQ(connectText(50040), 0);
  ASSERT_TRUE(waitFor(notice(WM_LINK_REFUSED, 50040, -32816)));

  // Nothing listens on 50080.
  EXPECT_EQ(connectText(50080), 0);
  ASSERT_TRUE(waitFor(notice(WM_LINK_LOST, 50080, -10061)));

  EXPECT_EQ(connectText(50060), 0);
  ASSERT_TRUE(pumpUntil([&] { return node.hellos(50060).size() == 1; }));
  // Asking again while the first is on its way changes nothing.
  EXPECT_EQ(connectText(50060), 0);
  ASSERT_TRUE(waitFor(notice(WM_LINK_ALREADY_CONNECTED, 50060, 0)));
  EXPECT_EQ(link.linkState(), LinkControl::LinkState::Connecting);
  clock.advance(std::chrono::seconds(10));
  ASSERT_TRUE(waitFor(notice(WM_LINK_NO_ANSWER, 50060, -E_CONNECT_NO_RESPONSE)));
  EXPECT_EQ(node.hellos(50060).size(), 1u);

  // A port whose listener takes no more connections: the kernel drops the
  // connect, and the control gives up after its bound.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(50100);
  sa.sin_addr.s_addr = htonl(ip);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  EXPECT_EQ(connectText(50100), 0);
  ASSERT_TRUE(pumpUntil([&] { return link.linkState() == LinkControl::LinkState::Connecting; }));
  clock.advance(std::chrono::seconds(10));
  ASSERT_TRUE(waitFor(notice(WM_LINK_NO_ANSWER, 50100, -10060))) << ::testing::PrintToString(log.lines);
  ::close(filler);
  ::close(listener);

  // A port that another station holds.
  LinkControl other;
  EXPECT_EQ(other.ConnectLinkText(static_cast<std::int32_t>(ip), 50020, 0, 1, 1, 0, 1, 0, "WS-TWO"), 0);
  ASSERT_TRUE(pumpUntil([&] { return node.linked(50020); }));
  EXPECT_EQ(connectText(50020), 0);
  ASSERT_TRUE(waitFor(notice(WM_LINK_REFUSED, 50020, -32816)));

  // Failures before the link was up are notices only.
  EXPECT_EQ(log.count("LinkError"), 0u);
}

TEST_F(LinkControlTest, ASecondConnectLeavesALiveLinkAlone) {
  Bytes got;
  auto e = events();
  e.dataAvailable = [&](std::int32_t) {
    Bytes b(550);
    const auto n = link.ReadLinkData(b, 550);
    got.insert(got.end(), b.begin(), b.begin() + std::max(n, 0));
  };
  link.setEvents(e);
  ASSERT_TRUE(connectUp());
  EXPECT_EQ(connectText(50020), 0);
  ASSERT_TRUE(waitFor(notice(WM_LINK_ALREADY_CONNECTED, 50020, 0)));
  EXPECT_EQ(link.ConnectLink(static_cast<std::int32_t>(ip), 50020, 0, 1, 1, 0, 1, 0), -E_ALREADY_CONNECTED);

  EXPECT_EQ(link.linkState(), LinkControl::LinkState::Up);
  EXPECT_EQ(node.links(50020), 1);
  EXPECT_EQ(node.hellos(50020).size(), 1u);
  ASSERT_TRUE(node.send(50020, Bytes{'o', 'k'}));
  ASSERT_TRUE(pumpUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(link.SendLinkData(Bytes{'!'}, 1), 0);
  ASSERT_TRUE(pumpUntil([&] { return node.received(50020) == Bytes{'!'}; }));
}

TEST_F(LinkControlTest, FileTransferConnectsInTwoStepsAndReadsWholePackets) {
  std::vector<Bytes> packets;
  std::vector<std::int32_t> counts;
  auto e = events();
  e.dataAvailable = [&](std::int32_t count) {
    counts.push_back(count);
    Bytes buffer(12276);
    const auto n = link.ReadLinkData(buffer, 12276);
    if (n > 0) packets.emplace_back(buffer.begin(), buffer.begin() + n);
  };
  link.setEvents(e);

  const std::int32_t ticket = link.ConnectLink(static_cast<std::int32_t>(ip), 50530, 5, 1, 1, 0x0203, 1, 0);
  ASSERT_GE(ticket, 0);
  EXPECT_EQ(link.linkState(), LinkControl::LinkState::Opened);
  EXPECT_EQ(link.ConnectLinkShort(static_cast<std::int32_t>(ip), 50530, ticket, "WS-ONE"), 0);
  EXPECT_EQ(link.linkState(), LinkControl::LinkState::Up);
  EXPECT_EQ(link.GetLinkNemid(), "NEM01");
  const auto hellos = node.hellos(50530);
  ASSERT_EQ(hellos.size(), 2u);
  EXPECT_EQ(hellos[1].hello.step, HelloStep::Confirm);
  EXPECT_EQ(hellos[1].hello.ticket, ticket);
  EXPECT_EQ(hellos[1].hello.workstation, "WS-ONE");
  EXPECT_EQ(hellos[1].hello.deviceClass(), 5);

  const std::vector<Bytes> sent = {pattern(12, 1), pattern(300, 2), pattern(12276, 3)};
  for (const auto& p : sent) ASSERT_TRUE(node.send(50530, p));
  ASSERT_TRUE(pumpUntil([&] { return packets.size() == sent.size(); }));
  EXPECT_EQ(packets, sent);
  EXPECT_EQ(counts, (std::vector<std::int32_t>{12, 300, 12276}));
  EXPECT_EQ(log.count("notice"), 0u) << "the results told the host; no notice";

  // A packet longer than the caller's maximum stays for a larger read.
  link.setEvents(events());
  ASSERT_TRUE(node.send(50530, pattern(300, 4)));
  ASSERT_TRUE(waitFor("DataAvailable 300"));
  Bytes small(100);
  EXPECT_EQ(link.ReadLinkData(small, 100), -E_MESSAGE_TOO_LONG);
  Bytes whole;
  std::int32_t count = -1;
  EXPECT_EQ(link.ReadLinkData(whole, 12276, &count), 300);
  EXPECT_EQ(count, 300);
  EXPECT_EQ(whole, pattern(300, 4));

  // One send, one packet at the node; a packet too big for the node is refused.
  const Bytes request = pattern(33, 5);
  EXPECT_EQ(link.SendLinkData(request, 33), 0);
  EXPECT_EQ(link.SendLinkData(Bytes(12277), 12277), -E_MESSAGE_TOO_LONG);
  ASSERT_TRUE(pumpUntil([&] { return node.packets(50530).size() == 1; }));
  EXPECT_EQ(node.packets(50530)[0], request);
}

TEST_F(LinkControlTest, TwoStepConnectAnswersWithTheNodesRefusals) {
  const auto addr = static_cast<std::int32_t>(ip);
  // The second step without the first, or with a ticket of another
  // connection: the node does not know the ticket.
  EXPECT_EQ(link.ConnectLinkShort(addr, 50530, 12345, "WS-ONE"), -ERR_WRONG_INT);
  const std::int32_t ticket = link.ConnectLink(addr, 50530, 5, 1, 1, 0, 1, 0);
  ASSERT_GE(ticket, 0);
  EXPECT_EQ(link.ConnectLinkShort(addr, 50530, ticket + 1, "WS-ONE"), -ERR_WRONG_INT);
  EXPECT_EQ(link.linkState(), LinkControl::LinkState::Down);

  LinkControl holder;
  const std::int32_t t = holder.ConnectLink(addr, 50530, 5, 1, 1, 0, 1, 0);
  ASSERT_EQ(holder.ConnectLinkShort(addr, 50530, t, "WS-TWO"), 0);
  EXPECT_EQ(link.ConnectLink(addr, 50530, 5, 1, 1, 0, 1, 0), -ERR_DEV_INUSE);
  node.setPlan(50040, PortPlan{HelloPolicy::Refuse, 0x8070, {}});
  EXPECT_EQ(link.ConnectLink(addr, 50040, 5, 1, 1, 0, 1, 0), -0x8070);
  // Nothing listens there.
  EXPECT_EQ(link.ConnectLink(addr, 50080, 5, 1, 1, 0, 1, 0), -10061);
  EXPECT_EQ(log.count("notice"), 0u);
}

TEST_F(LinkControlTest, ValuesAndBytesThatCameBeforeAFailure) {
  ASSERT_TRUE(connectUp());
  ASSERT_TRUE(node.sendValue(50020, 0xBEEF));
  ASSERT_TRUE(waitFor("LinkValue 48879"));

  // The host reads nothing: one event, and the bytes wait in the control.
  const Bytes before = pattern(5000, 6);
  ASSERT_TRUE(node.send(50020, before));
  ASSERT_TRUE(waitFor("DataAvailable 5000"));
  ASSERT_TRUE(node.inject(50020, LinkFault::Reset));
  ASSERT_TRUE(waitFor(notice(WM_LINK_LOST, 50020, -10054)));
  EXPECT_EQ(log.count("DataAvailable"), 1u);
  Bytes buffer;
  EXPECT_EQ(link.ReadLinkData(buffer, 12276), 5000);
  EXPECT_EQ(buffer, before);
  EXPECT_EQ(link.ReadLinkData(buffer, 12276), 0);
}

TEST_F(LinkControlTest, CloseLinkHandsOverWhatWasQueuedAndTellsTheNode) {
  ASSERT_TRUE(connectUp());
  const Bytes queued = pattern(200000, 7);
  EXPECT_EQ(link.SendLinkData(queued, static_cast<std::int32_t>(queued.size())), 0);
  EXPECT_EQ(link.CloseLink(), 0);
  EXPECT_EQ(link.linkState(), LinkControl::LinkState::Down);
  ASSERT_TRUE(pumpUntil([&] { return node.closes(50020) == 1; }));
  EXPECT_EQ(node.received(50020), queued);
  EXPECT_EQ(link.SendLinkData(queued, 1), -E_NOT_CONNECTED);
  QCoreApplication::processEvents();
  EXPECT_EQ(log.count("notice"), 1u) << "only the link-up: closing is no failure";
  EXPECT_EQ(log.count("LinkError"), 0u);
}

TEST_F(LinkControlTest, AHostThatStopsReadingHoldsTheNodeBackAndLosesNothing) {
  std::int32_t most = 0;
  auto e = events();
  e.dataAvailable = [&](std::int32_t waiting) { most = std::max(most, waiting); };
  link.setEvents(e);
  ASSERT_TRUE(connectUp());
  const Bytes flood = pattern(3 * StationLink::kMaxUnread, 8);
  ASSERT_TRUE(node.send(50020, flood));
  // The control takes bytes up to its limit and leaves the rest to TCP: at
  // most one more read's worth of frames beyond it.
  const auto limit = static_cast<std::int32_t>(StationLink::kMaxUnread);
  ASSERT_TRUE(pumpUntil([&] { return most >= limit; }));
  Bytes got, buffer;
  ASSERT_TRUE(pumpUntil([&] {
    for (std::int32_t n; (n = link.ReadLinkData(buffer, 12276)) > 0;) got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    return got.size() >= flood.size();
  }));
  EXPECT_EQ(got, flood);
  EXPECT_LT(most, limit + 64 * 1024 + static_cast<std::int32_t>(kMaxDataSize));
  EXPECT_EQ(link.linkState(), LinkControl::LinkState::Up);
}

TEST_F(LinkControlTest, CallsWithBadArgumentsFailAlone) {
  Bytes buffer(10);
  std::int32_t count = 99;
  EXPECT_EQ(link.ReadLinkData(buffer, 0, &count), -E_ARRAY_ZERO_LENGTH);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(link.ReadLinkData(buffer, 550), 0);
  EXPECT_EQ(link.SendLinkData(buffer, 10), -E_NOT_CONNECTED);
  EXPECT_EQ(link.SendLinkData(buffer, 0), -E_ARRAY_ZERO_LENGTH);
  EXPECT_EQ(link.SendLinkData(Bytes{}, 5), -E_ARRAY_ZERO_LENGTH);
  EXPECT_NE(link.ConnectLinkText(0, 50020, 0, 1, 1, 0, 1, 0, "WS"), 0);
  EXPECT_NE(link.ConnectLinkText(static_cast<std::int32_t>(ip), 70000, 0, 1, 1, 0, 1, 0, "WS"), 0);
  EXPECT_EQ(link.ConnectLinkText(static_cast<std::int32_t>(ip), 50020, 0, 1, 1, 0, 1, 0, std::string(65, 'W')),
            -E_MESSAGE_TOO_LONG);
  EXPECT_EQ(link.linkState(), LinkControl::LinkState::Down);
  EXPECT_FALSE(link.SetLinkWindow(0));
  // A handle no process of ours has.
  EXPECT_FALSE(link.SetLinkWindow((vor::windows::Handle(0x3FFFFF) << 9) | 1));
  QCoreApplication::processEvents();
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(link.CloseLink(), 0);
}

TEST(LinkControlErrors, TextsAndKinds) {
  vor::testsupport::ensureApp();
  LinkControl link;
  struct Case {
    std::int32_t code;
    const char* text;
    std::int32_t kind;
  } cases[] = {
      {-10054, "WSAECONNRESET - connection reset by peer", kLinkFault},
      {10061, "WSAECONNREFUSED - connection refused", kLinkFault},
      {-10057, "WSAENOTCONN _Socket is not connected\t", kLinkFault},
      {-32816, "ERR_DEV_INUSE    Device is in use", kNodeRefused},
      {-32944, "ERR_WRONG_INT    Unique integer was incorrect", kNodeRefused},
      {-9240, "E_POLL_TIMEOUT", kLinkFault},
      {-9210, "E_CONNECT_NO_RESPONSE", kLinkFault},
      {-9130, "E_CONNECTION_CLOSED", kLinkFault},
      {-9270, "E_Nem_CLOSED_CONNECTION", kLinkFault},
      {-9100, "E_NOT_CONNECTED", kLinkFault},
      {-9031, "CONNECT_MSG(header only) send failed. ", kLinkFault},
      {-9000, "E_MESSAGE_TOO_LONG", kOtherError},
      {-9260, "E_SEND_QUE_FULL", kOtherError},
      {-9090, "E_ARRAY_ZERO_LENGTH", kOtherError},
      {0, "NULL_ERROR_DESCRIPTION", kNoError},
      {12345, "NULL_ERROR_DESCRIPTION", kOtherError},
      {INT_MIN, "NULL_ERROR_DESCRIPTION", kOtherError},
  };
  for (const auto& c : cases) {
    std::string text = "stale";
    EXPECT_EQ(link.GetLinkErrorText(c.code, text), c.kind) << c.code;
    EXPECT_EQ(text, c.text) << c.code;
  }
}
