#include "testing/nemsim/device_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "executive_services/common/node_query_client.h"

#include "outside/link_control/link_errors.h"
#include "platform/clock/clock.h"
#include "testing/nemsim/query_service.h"
#include "testing/nemsim/scenario.h"

using namespace vor::nemsim;
using vor::linkcontrol::Frame;
using vor::linkcontrol::FrameType;
using vor::linkcontrol::Hello;
using vor::linkcontrol::HelloStep;
using vor::nodequery::StatusBody;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// How long a test waits for the node's threads: far beyond what a busy
// machine needs, so only a thing that never happens runs it out.
constexpr auto kLongWait = std::chrono::seconds(60);

// Polls `done` until it holds; a guard against a hang, not a timing check.
template <class F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + kLongWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A station speaking the transport by hand, to see the node's every byte.
class Station {
 public:
  Station(const std::string& address, int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~Station() { ::close(fd_); }

  bool connected() const { return connected_; }
  void finish() { ::shutdown(fd_, SHUT_WR); }
  void raw(const Bytes& b) { ASSERT_EQ(::send(fd_, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size())); }
  void frame(FrameType t, const Bytes& payload) { raw(vor::linkcontrol::encodeFrame(t, payload)); }
  void hello(HelloStep step, std::int32_t deviceClass = 0, std::string ws = "WS-ONE", std::int32_t ticket = 0) {
    Hello h;
    h.step = step;
    h.args = {0x7F000001, 50020, deviceClass, 1, 1, 0x0203, 1, 0};
    h.ticket = ticket;
    h.workstation = std::move(ws);
    frame(FrameType::Hello, vor::linkcontrol::encodeHello(h));
  }

  // The next frame, or nullopt when the node closed or reset the link (how
  // it ended is in ended()).
  std::optional<Frame> next() {
    std::vector<Frame> got;
    while (pending_.empty()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kLongWait).count())) <= 0) return std::nullopt;
      std::uint8_t buf[65536];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        ended_ = n == 0 ? 0 : errno;
        return std::nullopt;
      }
      error_ = reader_.feed(std::span(buf, static_cast<std::size_t>(n)), pending_);
      if (error_ && pending_.empty()) return std::nullopt;
    }
    Frame f = std::move(pending_.front());
    pending_.erase(pending_.begin());
    return f;
  }
  // Whether a frame waits right now, without waiting for one.
  bool nothingWaiting() {
    pollfd p{fd_, POLLIN, 0};
    return pending_.empty() && ::poll(&p, 1, 0) == 0;
  }
  int ended() const { return ended_; }
  std::int32_t readerError() const { return error_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  vor::linkcontrol::FrameReader reader_;
  std::vector<Frame> pending_;
  int ended_ = -1;
  std::int32_t error_ = 0;
};

std::int32_t numberOf(const Frame& f) { return *vor::linkcontrol::payloadNumber(f.payload); }

// Two polls of a linked station, each sent once the one before is answered.
// The node answers the second only after a pass of its serve loop that began
// once the first was answered, so what such a pass does with the clock as
// it stands now (a script's data that fell due, a link dropped for want of a
// hello) has been done by then.
struct RoundTrip {
  bool answered = true;  // both polls answered
  bool data = false;     // data came on the way
};
RoundTrip roundTrip(Station& s) {
  RoundTrip r;
  for (std::int32_t n : {1, 2}) {
    s.frame(FrameType::Poll, {0, 0, 0, static_cast<std::uint8_t>(n)});
    bool replied = false;
    for (auto f = s.next(); f; f = s.next()) {
      if (f->type == FrameType::Data && !f->payload.empty()) r.data = true;
      if (f->type == FrameType::PollReply && numberOf(*f) == n) {
        replied = true;
        break;
      }
    }
    r.answered = r.answered && replied;
  }
  return r;
}

class NemsimDevicePorts : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(node.start({50020, 50040, 50530}, &error)) << error; }
  // A test that installs it keeps it until the node's threads have ended.
  vor::clock::ManualClock clock;
  std::string address = uniqueLoopbackAddress();
  DevicePorts node{address, "NEM01"};
  std::string error;
};

}  // namespace

TEST(NemsimLinkPorts, FollowTheNodePortPlan) {
  const auto ports = linkPorts();
  EXPECT_EQ(ports.size(), 2u + 21u + 32u + 1u);
  for (int p : {50000, 50010, 50020, 50040, 50420, 50440, 50443, 50510, 50513, 50530}) EXPECT_TRUE(isLinkPort(p)) << p;
  for (int p : {50030, 50430, 50444, 50514, 50520, 50550, 50640, 49999}) EXPECT_FALSE(isLinkPort(p)) << p;
}

TEST_F(NemsimDevicePorts, AcceptsAHelloAndRecordsWhatTheStationSends) {
  Station s(address, 50020);
  ASSERT_TRUE(s.connected());
  s.hello(HelloStep::Single, 0, "WS-ONE");
  auto accept = s.next();
  ASSERT_TRUE(accept);
  EXPECT_EQ(accept->type, FrameType::Accept);
  EXPECT_EQ(accept->payload, bytesOf("NEM01"));
  s.frame(FrameType::Data, bytesOf("ABC"));
  s.frame(FrameType::Data, {0x00, 0x0D, 0xFF});
  ASSERT_TRUE(eventually([&] { return node.received(50020).size() == 6; }));
  EXPECT_EQ(node.received(50020), (Bytes{'A', 'B', 'C', 0x00, 0x0D, 0xFF}));
  EXPECT_EQ(node.packets(50020), (std::vector<Bytes>{bytesOf("ABC"), {0x00, 0x0D, 0xFF}}));
  const auto hellos = node.hellos(50020);
  ASSERT_EQ(hellos.size(), 1u);
  EXPECT_EQ(hellos[0].answer, HelloSeen::Answer::Accepted);
  EXPECT_EQ(hellos[0].hello.workstation, "WS-ONE");
  EXPECT_EQ(hellos[0].hello.version(), 0x0203);
  EXPECT_EQ(node.links(50020), 1);
  EXPECT_TRUE(node.linked(50020));
}

TEST_F(NemsimDevicePorts, RefusesAsPlannedAndWhileAnotherStationIsLinked) {
  node.setPlan(50040, PortPlan{HelloPolicy::Refuse, 0x8070, {}});
  {
    Station s(address, 50040);
    s.hello(HelloStep::Single);
    auto f = s.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, FrameType::Refuse);
    EXPECT_EQ(numberOf(*f), 0x8070);
    EXPECT_FALSE(s.next());
    EXPECT_EQ(s.ended(), 0) << "closed in order after the refusal";
  }

  Station first(address, 50020);
  first.hello(HelloStep::Single);
  ASSERT_EQ(first.next()->type, FrameType::Accept);
  {
    Station second(address, 50020);
    second.hello(HelloStep::Single, 0, "WS-TWO");
    auto f = second.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, FrameType::Refuse);
    EXPECT_EQ(numberOf(*f), vor::linkcontrol::ERR_DEV_INUSE);
  }
  // Once the first station has said goodbye the port is free again.
  first.frame(FrameType::Close, {0, 0, 0, 0});
  ASSERT_TRUE(eventually([&] { return !node.linked(50020); }));
  EXPECT_EQ(node.closes(50020), 1);
  Station third(address, 50020);
  third.hello(HelloStep::Single);
  EXPECT_EQ(third.next()->type, FrameType::Accept);
}

TEST_F(NemsimDevicePorts, TwoStepConnectWantsTheTicketOfItsOwnConnection) {
  Station s(address, 50530);
  s.hello(HelloStep::Open, 5);
  auto ticket = s.next();
  ASSERT_TRUE(ticket);
  ASSERT_EQ(ticket->type, FrameType::Ticket);
  EXPECT_GE(numberOf(*ticket), 0);
  EXPECT_FALSE(node.linked(50530)) << "an Open step is no link yet";

  {
    Station stranger(address, 50530);
    stranger.hello(HelloStep::Confirm, 5, "WS-TWO", numberOf(*ticket));
    auto f = stranger.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, FrameType::Refuse);
    EXPECT_EQ(numberOf(*f), vor::linkcontrol::ERR_WRONG_INT);
  }
  s.hello(HelloStep::Confirm, 5, "WS-ONE", numberOf(*ticket) + 1);
  auto wrong = s.next();
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->type, FrameType::Refuse);
  EXPECT_EQ(numberOf(*wrong), vor::linkcontrol::ERR_WRONG_INT);

  Station again(address, 50530);
  again.hello(HelloStep::Open, 5);
  const auto t = numberOf(*again.next());
  again.hello(HelloStep::Confirm, 5, "WS-ONE", t);
  auto accept = again.next();
  ASSERT_TRUE(accept);
  EXPECT_EQ(accept->type, FrameType::Accept);
  EXPECT_TRUE(node.linked(50530));
}

TEST_F(NemsimDevicePorts, RefusesTheFirstHellosOfAStepAsPlanned) {
  node.setHelloRefusals(50530, {{HelloStep::Open, vor::linkcontrol::ERR_DEV_INUSE, 2},
                                {HelloStep::Confirm, vor::linkcontrol::ERR_WRONG_INT, 1}});
  // Answers of the Open step and then the Confirm step, connection by
  // connection, until the link is up.
  std::vector<std::pair<FrameType, std::int32_t>> seen;
  for (int attempt = 0; attempt < 5 && !node.linked(50530); ++attempt) {
    Station s(address, 50530);
    s.hello(HelloStep::Open, 5);
    auto f = s.next();
    ASSERT_TRUE(f);
    seen.push_back({f->type, f->type == FrameType::Refuse ? numberOf(*f) : 0});
    if (f->type != FrameType::Ticket) continue;
    s.hello(HelloStep::Confirm, 5, "WS-ONE", numberOf(*f));
    auto g = s.next();
    ASSERT_TRUE(g);
    seen.push_back({g->type, g->type == FrameType::Refuse ? numberOf(*g) : 0});
    if (g->type == FrameType::Accept) {
      ASSERT_TRUE(eventually([&] { return node.linked(50530); }));
      // The link goes again when this station closes at the end of the
      // loop, maybe before the loop looks at it: the accept ends the loop.
      break;
    }
  }
  EXPECT_EQ(seen, (std::vector<std::pair<FrameType, std::int32_t>>{
                      {FrameType::Refuse, vor::linkcontrol::ERR_DEV_INUSE},
                      {FrameType::Refuse, vor::linkcontrol::ERR_DEV_INUSE},
                      {FrameType::Ticket, 0},
                      {FrameType::Refuse, vor::linkcontrol::ERR_WRONG_INT},
                      {FrameType::Ticket, 0},
                      {FrameType::Accept, 0}}));
}

TEST_F(NemsimDevicePorts, PlaysItsScriptInOrderWithPauses) {
  vor::clock::Clock::install(&clock);
  node.setPlan(50020, PortPlan{HelloPolicy::Accept, 0,
                               {ScriptStep::send(bytesOf("HELLO")), ScriptStep::value(7),
                                ScriptStep::wait(std::chrono::seconds(1)), ScriptStep::send(bytesOf("BYE"))}});
  Station s(address, 50020);
  s.hello(HelloStep::Single);
  EXPECT_EQ(s.next()->type, FrameType::Accept);
  auto hello = s.next();
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->payload, bytesOf("HELLO"));
  auto value = s.next();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, FrameType::Value);
  EXPECT_EQ(value->payload, (Bytes{0, 7}));
  // The poll's answer comes before the rest: the pause holds it back.
  s.frame(FrameType::Poll, {0, 0, 0, 1});
  auto reply = s.next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->type, FrameType::PollReply);
  EXPECT_EQ(numberOf(*reply), 1);
  clock.advance(std::chrono::seconds(1));
  auto bye = s.next();
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->payload, bytesOf("BYE"));
  EXPECT_EQ(node.polls(50020), 1);
}

TEST_F(NemsimDevicePorts, FaultsBreakTheLinkAsNamed) {
  struct Case {
    LinkFault fault;
    std::int32_t code;
  } cases[] = {{LinkFault::Reset, 0}, {LinkFault::Hangup, 0}, {LinkFault::Close, 0x8090}, {LinkFault::BadLength, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    Station s(address, 50020);
    s.hello(HelloStep::Single);
    ASSERT_EQ(s.next()->type, FrameType::Accept);
    ASSERT_TRUE(node.inject(50020, c.fault, c.code));
    auto f = s.next();
    switch (c.fault) {
      case LinkFault::Reset:
        EXPECT_FALSE(f);
        EXPECT_EQ(s.ended(), ECONNRESET);
        break;
      case LinkFault::Hangup:
        EXPECT_FALSE(f);
        EXPECT_EQ(s.ended(), 0);
        break;
      case LinkFault::Close:
        ASSERT_TRUE(f);
        EXPECT_EQ(f->type, FrameType::Close);
        EXPECT_EQ(numberOf(*f), 0x8090);
        EXPECT_FALSE(s.next());
        EXPECT_EQ(s.ended(), 0);
        break;
      case LinkFault::BadLength:
        EXPECT_FALSE(f);
        EXPECT_EQ(s.readerError(), vor::linkcontrol::E_INVALID_MSG_DATALEN_HIGH);
        node.inject(50020, LinkFault::Reset);
        break;
      default:
        break;
    }
    ASSERT_TRUE(eventually([&] { return !node.linked(50020); }));
  }
}

TEST_F(NemsimDevicePorts, AScriptsFaultComesAfterItsLastWords) {
  node.setPlan(50040, PortPlan{HelloPolicy::Accept, 0, {ScriptStep::send(bytesOf("LAST")), ScriptStep::breakWith(LinkFault::Reset)}});
  node.setPlan(50020, PortPlan{HelloPolicy::Accept, 0, {ScriptStep::send(bytesOf("QUIET")), ScriptStep::breakWith(LinkFault::Silence)}});
  Station reset(address, 50040);
  reset.hello(HelloStep::Single);
  EXPECT_EQ(reset.next()->type, FrameType::Accept);
  auto last = reset.next();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->payload, bytesOf("LAST"));
  EXPECT_FALSE(reset.next());
  EXPECT_EQ(reset.ended(), ECONNRESET);

  Station quiet(address, 50020);
  quiet.hello(HelloStep::Single);
  EXPECT_EQ(quiet.next()->type, FrameType::Accept);
  auto words = quiet.next();
  ASSERT_TRUE(words);
  EXPECT_EQ(words->payload, bytesOf("QUIET"));
  EXPECT_TRUE(node.linked(50020));
  EXPECT_FALSE(node.send(50020, bytesOf("more")));
}

TEST_F(NemsimDevicePorts, ASilencedLinkHearsButNeverAnswers) {
  Station s(address, 50020);
  s.hello(HelloStep::Single);
  ASSERT_EQ(s.next()->type, FrameType::Accept);
  ASSERT_TRUE(node.inject(50020, LinkFault::Silence));
  EXPECT_FALSE(node.send(50020, bytesOf("X")));
  s.frame(FrameType::Poll, {0, 0, 0, 1});
  s.frame(FrameType::Data, bytesOf("typed"));
  // The data was taken after the poll; an answer would be on its way by now.
  ASSERT_TRUE(eventually([&] { return node.received(50020) == bytesOf("typed"); }));
  EXPECT_TRUE(s.nothingWaiting());
  EXPECT_EQ(node.polls(50020), 0);
  EXPECT_TRUE(node.linked(50020));
}

TEST_F(NemsimDevicePorts, ADeafLinkStillSendsButHearsNothing) {
  node.setPlan(50020, PortPlan{HelloPolicy::Accept, 0, {ScriptStep::breakWith(LinkFault::Deaf), ScriptStep::send(bytesOf("STILL"))}});
  Station s(address, 50020);
  s.hello(HelloStep::Single);
  ASSERT_EQ(s.next()->type, FrameType::Accept);
  auto words = s.next();
  ASSERT_TRUE(words);
  EXPECT_EQ(words->payload, bytesOf("STILL"));
  s.frame(FrameType::Poll, {0, 0, 0, 1});
  s.frame(FrameType::Data, bytesOf("typed"));
  EXPECT_TRUE(node.send(50020, bytesOf("more")));
  auto more = s.next();
  ASSERT_TRUE(more);
  EXPECT_EQ(more->payload, bytesOf("more"));
  // Had the poll and the data been read, the answer would have come first.
  EXPECT_TRUE(s.nothingWaiting());
  EXPECT_EQ(node.polls(50020), 0);
  EXPECT_TRUE(node.received(50020).empty());
  EXPECT_TRUE(node.linked(50020));
}

TEST_F(NemsimDevicePorts, GarbledStationFramesEndTheLinkWithTheNodesReason) {
  const Bytes good = vor::linkcontrol::encodeFrame(FrameType::Data, bytesOf("x"));
  // A hello without a workstation text whose length byte claims nine.
  Bytes lyingHello = vor::linkcontrol::encodeFrame(FrameType::Hello, vor::linkcontrol::encodeHello(Hello{}));
  lyingHello.back() = 9;
  struct Case {
    const char* what;
    Bytes bytes;
    std::int32_t code;
  } cases[] = {
      {"bad magic", {'X', 'L', 1, 0x10, 0, 0, 0, 1, 'x'}, vor::linkcontrol::ERR_MSG_TYPE},
      {"newer header", {'V', 'L', 2, 0x10, 0, 0, 0, 1, 'x'}, vor::linkcontrol::ERR_HDR_REV},
      {"header version 0", {'V', 'L', 0, 0x10, 0, 0, 0, 1, 'x'}, vor::linkcontrol::ERR_HDR_REV},
      {"unknown type", {'V', 'L', 1, 0x7E, 0, 0, 0, 1, 'x'}, vor::linkcontrol::ERR_MSG_TYPE},
      {"length too high", {'V', 'L', 1, 0x10, 0x7F, 0xFF, 0xFF, 0xFF}, vor::linkcontrol::ERR_CM_MSG_SIZE},
      {"empty data frame", {'V', 'L', 1, 0x10, 0, 0, 0, 0}, vor::linkcontrol::ERR_CM_MSG_SIZE},
      {"data before the hello", good, vor::linkcontrol::ERR_MSG_TYPE},
      {"hello that lies about its text", lyingHello, vor::linkcontrol::ERR_CM_MSG_SIZE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station s(address, 50040);
    s.raw(c.bytes);
    auto f = s.next();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->type == FrameType::Refuse || f->type == FrameType::Close);
    EXPECT_EQ(numberOf(*f), c.code);
    EXPECT_FALSE(s.next());
  }
  EXPECT_EQ(node.links(50040), 0);
}

TEST_F(NemsimDevicePorts, PacketHandlerAnswersEachPacketOfItsPort) {
  node.setPacketHandler(50530, [](const Bytes& packet) {
    Bytes reversed(packet.rbegin(), packet.rend());
    return std::vector<Bytes>{reversed, bytesOf("done")};
  });
  Station s(address, 50530);
  s.hello(HelloStep::Single, 5);
  ASSERT_EQ(s.next()->type, FrameType::Accept);
  s.frame(FrameType::Data, bytesOf("C0xyz"));
  EXPECT_EQ(s.next()->payload, bytesOf("zyx0C"));
  EXPECT_EQ(s.next()->payload, bytesOf("done"));
  EXPECT_EQ(node.packets(50530), std::vector<Bytes>{bytesOf("C0xyz")});
}

TEST_F(NemsimDevicePorts, NoiseFromAStationNeverHurtsTheNode) {
  std::mt19937 rng(8);
  for (int round = 0; round < 200; ++round) {
    Station s(address, 50040);
    Bytes noise(1 + rng() % 300);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    // Half the rounds start like a frame, so the header checks are reached.
    if (round % 2 == 0 && noise.size() > 3) noise[0] = 'V', noise[1] = 'L', noise[2] = 1;
    s.raw(noise);
    // The node ends every such link, at the latest when the station stops.
    s.finish();
    while (s.next()) {
    }
    EXPECT_GE(s.ended(), 0) << "round " << round;
  }
  Station fine(address, 50040);
  fine.hello(HelloStep::Single);
  EXPECT_EQ(fine.next()->type, FrameType::Accept);
}

// Connections that never say hello are let go; one whose hello the port
// hears and never answers stays for the station to give up on.
TEST_F(NemsimDevicePorts, ConnectionsWithoutAHelloAreDroppedAfterAFewSeconds) {
  vor::clock::Clock::install(&clock);
  node.setPlan(50040, PortPlan{HelloPolicy::Silent, 0, {}});
  Station idle(address, 50020);
  Station half(address, 50020);
  {
    Hello h;
    h.workstation = "WS-HALF";
    const Bytes whole = vor::linkcontrol::encodeFrame(FrameType::Hello, vor::linkcontrol::encodeHello(h));
    half.raw(Bytes(whole.begin(), whole.begin() + 20));
  }
  Station heard(address, 50040);
  heard.hello(HelloStep::Single);
  ASSERT_TRUE(eventually([&] { return node.hellos(50040).size() == 1; }));
  // A linked station whose polls show when the node has looked at its links
  // with the clock moved.
  Station linked(address, 50530);
  linked.hello(HelloStep::Single);
  ASSERT_EQ(linked.next()->type, FrameType::Accept);

  clock.advance(std::chrono::seconds(4));
  ASSERT_TRUE(roundTrip(linked).answered) << "the node did not answer the linked station's polls";
  EXPECT_TRUE(idle.nothingWaiting()) << "dropped too early";
  clock.advance(std::chrono::seconds(1));
  EXPECT_FALSE(idle.next());
  EXPECT_EQ(idle.ended(), 0);
  EXPECT_FALSE(half.next());
  EXPECT_EQ(half.ended(), 0);
  ASSERT_TRUE(roundTrip(linked).answered) << "the node did not answer the linked station's polls";
  EXPECT_TRUE(heard.nothingWaiting());
  vor::clock::Clock::install(nullptr);
}

// Out of descriptors, the node neither spins on the connection it cannot
// take nor stops: the port rests and takes it once it can.
TEST_F(NemsimDevicePorts, AFailedAcceptRestsThePortInsteadOfSpinning) {
  vor::clock::Clock::install(&clock);
  QueryService query(uniqueLoopbackAddress());
  ASSERT_TRUE(query.start(&error)) << error;
  auto socketTo = [](const std::string& a, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, a.c_str(), &sa.sin_addr);
    return std::make_pair(fd, sa);
  };
  // The stations' sockets exist before the limit; connecting needs none.
  // A linked station's polls show the node's passes once it has failed.
  Station linked(address, 50530);
  linked.hello(HelloStep::Single);
  ASSERT_EQ(linked.next()->type, FrameType::Accept);
  auto [station, stationAt] = socketTo(address, 50020);
  auto [asker, askerAt] = socketTo(query.address(), 50640);

  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const bool connected = ::connect(station, reinterpret_cast<sockaddr*>(&stationAt), sizeof stationAt) == 0 &&
                         ::connect(asker, reinterpret_cast<sockaddr*>(&askerAt), sizeof askerAt) == 0;
  const auto since = std::chrono::steady_clock::now();
  const bool failed = eventually([&] { return node.acceptFailures() >= 1 && query.acceptFailures() >= 1; });
  // Two passes of the node's loop after its failure, and some real time
  // for the query port, which rests on real time.
  const bool passed = roundTrip(linked).answered;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int nodeFailures = node.acceptFailures(), queryFailures = query.acceptFailures();
  const auto rested = std::chrono::steady_clock::now() - since;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  ASSERT_TRUE(connected);
  ASSERT_TRUE(failed);
  ASSERT_TRUE(passed) << "the node did not answer the linked station's polls";
  // The simulated clock stands still: the port tried once and rests. The
  // query port tries once a rest of 100 ms, however long that time was.
  EXPECT_EQ(nodeFailures, 1);
  EXPECT_LE(queryFailures, 2 + rested / std::chrono::milliseconds(100));

  clock.advance(std::chrono::seconds(1));
  const Bytes hello = vor::linkcontrol::encodeFrame(FrameType::Hello, vor::linkcontrol::encodeHello(Hello{}));
  ASSERT_EQ(::send(station, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
  ASSERT_TRUE(eventually([&] { return node.hellos(50020).size() == 1; }));
  EXPECT_EQ(node.hellos(50020)[0].answer, HelloSeen::Answer::Accepted);
  const auto request = vor::nodequery::makeRequest(vor::nodequery::kCommandStatus);
  ASSERT_EQ(::send(asker, request.data(), request.size(), MSG_NOSIGNAL), 12);
  ASSERT_TRUE(eventually([&] { return query.requests().size() == 1; }));
  ::close(station);
  ::close(asker);
  vor::clock::Clock::install(nullptr);
}

TEST_F(NemsimDevicePorts, SentBytesGoOutAsWholeDataFramesInOrder) {
  // What the node sends goes to the socket at once while nothing waits
  // before it, and is queued behind what does; a station that reads late
  // makes the socket cut writes short mid-frame. Either way the station
  // gets the same frames: the bytes cut at 12,276, each value where it was
  // sent.
  struct Case {
    const char* what;
    bool paced;  // from a feeder thread of its own, as the benchmark feeds
  } cases[] = {{"send", false}, {"sendPaced", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station s(address, 50020);
    s.hello(HelloStep::Single);
    ASSERT_EQ(s.next()->type, FrameType::Accept);
    std::vector<Frame> expected;
    std::vector<Bytes> pieces;
    for (std::size_t size : {std::size_t{1}, vor::linkcontrol::kMaxDataSize, vor::linkcontrol::kMaxDataSize + 1,
                             std::size_t{65536 + 3}, std::size_t{6u << 20}, std::size_t{777}}) {
      Bytes piece(size);
      for (std::size_t k = 0; k < size; ++k) piece[k] = static_cast<std::uint8_t>(k * 7 + size);
      for (std::size_t at = 0; at < size; at += vor::linkcontrol::kMaxDataSize)
        expected.push_back(Frame{FrameType::Data, Bytes(piece.begin() + static_cast<std::ptrdiff_t>(at),
                                                         piece.begin() + static_cast<std::ptrdiff_t>(std::min(size, at + vor::linkcontrol::kMaxDataSize)))});
      expected.push_back(Frame{FrameType::Value, {0, static_cast<std::uint8_t>(pieces.size())}});
      pieces.push_back(std::move(piece));
    }
    std::thread feeder([&] {
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_TRUE(c.paced ? node.sendPaced(50020, pieces[i]) : node.send(50020, pieces[i]));
        EXPECT_TRUE(node.sendValue(50020, static_cast<std::uint16_t>(i)));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the socket full before the station reads
    for (std::size_t i = 0; i < expected.size(); ++i) {
      auto f = s.next();
      ASSERT_TRUE(f) << "frame " << i;
      ASSERT_EQ(*f, expected[i]) << "frame " << i;
    }
    feeder.join();
    EXPECT_TRUE(s.nothingWaiting());
    node.inject(50020, LinkFault::Hangup);
    ASSERT_TRUE(eventually([&] { return !node.linked(50020); }));
  }
}

TEST_F(NemsimDevicePorts, KeepsARecentWindowOfWhatStationsSend) {
  Station s(address, 50020);
  s.hello(HelloStep::Single);
  ASSERT_EQ(s.next()->type, FrameType::Accept);
  Bytes last;
  std::size_t sent = 0;
  for (std::uint32_t i = 0; sent < (9u << 20); ++i) {
    Bytes chunk(vor::linkcontrol::kMaxDataSize);
    for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<std::uint8_t>(i * 31 + k);
    s.frame(FrameType::Data, chunk);
    sent += chunk.size();
    last = std::move(chunk);
  }
  ASSERT_TRUE(eventually([&] {
    const auto p = node.packets(50020);
    return !p.empty() && p.back() == last;
  }));
  const Bytes received = node.received(50020);
  EXPECT_LE(received.size(), 2u << 20);
  EXPECT_GE(received.size(), last.size());
  EXPECT_TRUE(std::equal(last.rbegin(), last.rend(), received.rbegin()));
  std::size_t packetBytes = 0;
  for (const auto& p : node.packets(50020)) packetBytes += p.size();
  EXPECT_LE(packetBytes, (1u << 20) + vor::linkcontrol::kMaxDataSize);
}

// A query client that sends its request a byte at a time, or never, keeps
// nobody else waiting.
TEST(NemsimQueryService, ASlowClientHoldsUpNobody) {
  QueryService node(uniqueLoopbackAddress());
  std::string error;
  ASSERT_TRUE(node.start(&error)) << error;
  Station slow(node.address(), node.port());
  ASSERT_TRUE(slow.connected());
  slow.raw(Bytes{0x50});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  vor::nodequery::ExchangeOptions options;
  // A service held up by the slow client would never answer: the bound
  // only ends that case, far beyond what a busy machine needs to answer.
  options.readableWait = kLongWait;
  const auto r = vor::nodequery::exchangeWithNode(node.address(), vor::nodequery::makeRequest(1), options);
  EXPECT_TRUE(r.ok) << r.detail;
}

// ---- a port that repeats its script's tail and answers typed lines ----------------------------

namespace {

class NemsimPortReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    vor::clock::Clock::install(&clock);
    ASSERT_TRUE(node.start({50020}, &error)) << error;
  }
  void TearDown() override { node.stop(); }
  // The next data frame's text.
  static std::string nextData(Station& s) {
    for (auto f = s.next(); f; f = s.next())
      if (f->type == FrameType::Data) return std::string(f->payload.begin(), f->payload.end());
    return "(link ended)";
  }
  vor::clock::ManualClock clock;
  std::string address = uniqueLoopbackAddress();
  DevicePorts node{address, "NEM01"};
  std::string error;
};

}  // namespace

TEST_F(NemsimPortReplay, TheStepsAfterRepeatPlayAgainWhileTheLinkIsUp) {
  PortPlan plan;
  plan.script = {ScriptStep::send(bytesOf("READY")), ScriptStep::repeatFromHere(),
                 ScriptStep::wait(std::chrono::seconds(5)), ScriptStep::send(bytesOf("TICK"))};
  node.setPlan(50020, plan);
  Station s(address, 50020);
  s.hello(HelloStep::Single);
  EXPECT_EQ(s.next()->type, FrameType::Accept);
  EXPECT_EQ(nextData(s), "READY");
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(s.nothingWaiting()) << "round " << round;  // the pause holds the next line back
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(nextData(s), "TICK") << "round " << round;
  }
}

TEST_F(NemsimPortReplay, EveryLineTheStationSendsIsAnswered) {
  node.setAnswer(50020, bytesOf("HEARD\r\n"));
  Station s(address, 50020);
  s.hello(HelloStep::Single);
  EXPECT_EQ(s.next()->type, FrameType::Accept);
  // A line in pieces ended by CR LF, an LF line, a lone CR: three lines.
  s.frame(FrameType::Data, bytesOf("STA"));
  s.frame(FrameType::Data, bytesOf("TUS\r\nLIST\nGO\r"));
  std::string heard;
  while (heard.size() < 3 * 7) heard += nextData(s);
  EXPECT_EQ(heard, "HEARD\r\nHEARD\r\nHEARD\r\n");
  // Nothing more: a poll's reply is the next frame (an answer too many, for
  // the LF of CR LF, would come before it).
  s.frame(FrameType::Poll, {0, 0, 0, 9});
  auto next = s.next();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->type, FrameType::PollReply);
  EXPECT_EQ(node.received(50020), bytesOf("STATUS\r\nLIST\nGO\r"));
}

// ---- the demo's node ------------------------------------------------------------------------

namespace {

// The demo install's emulations and their ports (configurator/common's demo rows).
struct DemoPort {
  const char* emulation;
  int port;
  bool periodic;  // hears again and again, not once
  bool answers;   // answers a typed line
};
constexpr DemoPort kDemoPorts[] = {
    {"IO Typer 1", 50020, true, true},       {"IO Typer 2", 50040, true, true},
    {"RO Typer 1", 50060, true, false},      {"RO Typer 2", 50080, true, false},
    {"Lyr1 Station 1", 50100, true, false},  {"Lyr1 Station 2", 50120, true, false},
    {"Lyr2 Station 1", 50440, false, false}, {"Lyr2 Station 2", 50441, false, false},
    {"Line Printer 1", 50000, true, false},  {"Line Printer 2", 50010, true, false},
};

// What a Lyr2 station on channel `channel` sends once linked: the CLR
// request, then the link start (function code 9 with the screen's first
// line, here blank).
Bytes lyr2LinkStart(std::uint8_t channel) {
  Bytes b{0, 0, 0, 0x80, 1, channel, 0x79, 0xE0, 0, 0x1B, 0x18, 0x19, 2, 'C', 'L', 'R', 3};
  const Bytes start{0, 0, 0, 0x80, 1, channel, 0x79, 0xE0, 0, 0x1B, 0x09, 0x19, 0x02};
  b.insert(b.end(), start.begin(), start.end());
  b.insert(b.end(), 80, ' ');
  b.push_back(3);
  return b;
}

Scenario demoScenario() {
  std::ifstream in(NEMSIM_DEMO_SCENARIO);
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = parseScenario(text.str());
  EXPECT_TRUE(parsed.ok) << parsed.error;
  return parsed.scenario;
}

}  // namespace

// Each emulation of the demo hears from the node within 10 s of linking up
// (the clock stands still: what comes, comes at once), the periodic ones
// again within the next 10 s, the I/O typers answer a typed line, and no
// port is held by another workstation.
// Whether data came before two poll round trips end: the node plays what is
// due at the top of each turn of its loop, so what the clock made due before
// the first poll is out before the second poll's reply.
bool dataSoFar(Station& s) { return roundTrip(s).data; }

TEST(NemsimDemoPorts, EveryEmulationHearsFromTheNodeAndNoPortIsHeldElsewhere) {
  vor::clock::ManualClock clock;
  vor::clock::Clock::install(&clock);
  const Scenario scenario = demoScenario();
  const StatusBody status(scenario.statusBody());
  EXPECT_EQ(status.nodeName(), "DEMO-NEM");
  std::vector<int> ports;
  for (const auto& d : kDemoPorts) {
    ports.push_back(d.port);
    const auto entry = status.port(d.port);
    EXPECT_TRUE(!entry || !entry->connected) << d.emulation << ": port " << d.port << " is held by another workstation";
  }
  const std::string address = uniqueLoopbackAddress();
  DevicePorts node(address, scenario.nodeName);
  for (const auto& [number, plan] : scenario.links) node.setPlan(number, plan);
  for (const auto& [number, answer] : scenario.answers) node.setAnswer(number, answer);
  for (const auto& [number, answer] : scenario.linkStartAnswers) node.setLinkStartAnswer(number, answer);
  std::string error;
  ASSERT_TRUE(node.start(ports, &error)) << error;

  std::vector<std::unique_ptr<Station>> stations;
  for (const auto& d : kDemoPorts) {
    stations.push_back(std::make_unique<Station>(address, d.port));
    Station& s = *stations.back();
    s.hello(HelloStep::Single, 0, "DEMO-WS");
    auto accept = s.next();
    ASSERT_TRUE(accept) << d.emulation;
    EXPECT_EQ(accept->type, FrameType::Accept) << d.emulation;
    // A Lyr2 station starts every link with its CLR request and its link
    // start; the host's screen answers the link start.
    if (const auto channel = vor::nodequery::lyr2ChannelOfPort(d.port))
      s.frame(FrameType::Data, lyr2LinkStart(static_cast<std::uint8_t>(channel->channel)));
  }
  // Whether data comes within 10 s from now.
  auto hears = [&](Station& s) {
    for (int second = 0; second <= 10; ++second) {
      if (dataSoFar(s)) return true;
      if (second < 10) clock.advance(std::chrono::seconds(1));
    }
    return false;
  };
  for (std::size_t i = 0; i < std::size(kDemoPorts); ++i) EXPECT_TRUE(hears(*stations[i])) << kDemoPorts[i].emulation;
  for (std::size_t i = 0; i < std::size(kDemoPorts); ++i) {
    const auto& d = kDemoPorts[i];
    if (!d.periodic) continue;
    dataSoFar(*stations[i]);
    EXPECT_TRUE(hears(*stations[i])) << d.emulation << " heard nothing more";
  }
  for (std::size_t i = 0; i < std::size(kDemoPorts); ++i) {
    const auto& d = kDemoPorts[i];
    if (!d.answers) continue;
    Station& s = *stations[i];
    dataSoFar(s);
    s.frame(FrameType::Data, bytesOf("STATUS\r"));
    std::optional<Frame> f;
    do f = s.next();
    while (f && f->type != FrameType::Data);
    ASSERT_TRUE(f) << d.emulation;
    EXPECT_NE(std::string(f->payload.begin(), f->payload.end()).find("LINE RECEIVED"), std::string::npos)
        << d.emulation;
  }
  node.stop();
}

// The demo node answers each Lyr2 station's link start with its screen, on
// both channels of the demo, however the request is cut into frames; the
// CLR request before it, and a function code 9 line that is a reply to the
// host (not one the station caused), get no answer.
TEST(DemoNodeAnswers, TheLyr2LinkStartGetsTheScreenOnBothChannels) {
  const Scenario scenario = demoScenario();
  const std::string address = uniqueLoopbackAddress();
  DevicePorts node(address, scenario.nodeName);
  for (const auto& [number, answer] : scenario.linkStartAnswers) node.setLinkStartAnswer(number, answer);
  std::string error;
  ASSERT_TRUE(node.start({50440, 50441}, &error)) << error;
  for (const int port : {50440, 50441}) {
    SCOPED_TRACE(port);
    ASSERT_TRUE(scenario.linkStartAnswers.count(port));
    const Bytes screen = scenario.linkStartAnswers.at(port);
    EXPECT_NE(std::string(screen.begin(), screen.end()).find("DEMO-NEM LYR2"), std::string::npos);
    Station s(address, port);
    s.hello(HelloStep::Single, 3);
    ASSERT_EQ(s.next()->type, FrameType::Accept);
    const auto channel = static_cast<std::uint8_t>(port - 50440);
    const Bytes both = lyr2LinkStart(channel);
    const std::size_t clr = 17;
    // A reply to the host with function code 9 and the CLR request: no
    // answer, so a poll's reply is the next frame.
    Bytes hostReply(both.begin() + clr, both.end());
    hostReply[3] = 0;
    s.frame(FrameType::Data, hostReply);
    s.frame(FrameType::Data, Bytes(both.begin(), both.begin() + clr));
    s.frame(FrameType::Poll, {0, 0, 0, 1});
    auto f = s.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, FrameType::PollReply);
    // The link start, cut inside its header: one answer, the screen.
    s.frame(FrameType::Data, Bytes(both.begin() + clr, both.begin() + clr + 7));
    s.frame(FrameType::Data, Bytes(both.begin() + clr + 7, both.end()));
    f = s.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, FrameType::Data);
    EXPECT_EQ(f->payload, screen);
    s.frame(FrameType::Poll, {0, 0, 0, 2});
    f = s.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, FrameType::PollReply);
    EXPECT_EQ(node.linkStarts(port), 1);
  }
  node.stop();
}

// A linked display station checks its link on its own clock and shows each
// check as a message going out (yellow) until the node's next data (green):
// a Lyr1 station every second, a Lyr2 station every 3 s. The demo node
// sends each of the demo's stations data within a third of that, so that
// the green lamp shows the link most of the time.
TEST(DemoNodeLinkLamps, EachStationHearsFromTheNodeWithinAThirdOfItsLinkCheck) {
  using namespace std::chrono_literals;
  vor::clock::ManualClock clock;
  vor::clock::Clock::install(&clock);
  const Scenario scenario = demoScenario();
  const struct {
    const char* emulation;
    int port;
    std::chrono::milliseconds check;
  } cases[] = {
      {"Lyr1 Station 1", 50100, 1000ms},
      {"Lyr1 Station 2", 50120, 1000ms},
      {"Lyr2 Station 1", 50440, 3000ms},
      {"Lyr2 Station 2", 50441, 3000ms},
  };
  const std::string address = uniqueLoopbackAddress();
  DevicePorts node(address, scenario.nodeName);
  for (const auto& [number, plan] : scenario.links) node.setPlan(number, plan);
  for (const auto& [number, answer] : scenario.linkStartAnswers) node.setLinkStartAnswer(number, answer);
  std::vector<int> ports;
  for (const auto& c : cases) ports.push_back(c.port);
  std::string error;
  ASSERT_TRUE(node.start(ports, &error)) << error;
  constexpr auto kStep = 50ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.emulation);
    Station s(address, c.port);
    s.hello(HelloStep::Single, 0, "DEMO-WS");
    auto accept = s.next();
    ASSERT_TRUE(accept);
    ASSERT_EQ(accept->type, FrameType::Accept);
    if (const auto channel = vor::nodequery::lyr2ChannelOfPort(c.port))
      s.frame(FrameType::Data, lyr2LinkStart(static_cast<std::uint8_t>(channel->channel)));
    ASSERT_TRUE(dataSoFar(s));  // the station's first screen
    // Over more than a round of the node's script (its lines come every 5 s
    // at most), the longest stretch without data.
    std::chrono::milliseconds quiet{0}, longest{0};
    for (auto passed = 0ms; passed < 6s; passed += kStep) {
      clock.advance(kStep);
      quiet = dataSoFar(s) ? 0ms : quiet + kStep;
      longest = std::max(longest, quiet + kStep);
    }
    EXPECT_LE(longest, c.check / 3);
  }
  node.stop();
}
