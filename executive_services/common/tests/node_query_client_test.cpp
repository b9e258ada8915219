#include "executive_services/common/node_query_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/net/net.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/running_clock.h"

using namespace std::chrono_literals;
using namespace vor::nodequery;
using vor::nemsim::QueryFault;
using vor::nemsim::QueryService;

namespace {

class NodeQueryExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(node.start(&error)) << error;
    StatusBodyBuilder b;
    b.slot(2, {true, 0x0A0000F3, "WS-ALPHA"}).node(0x0A000001, "NEM-ONE");
    node.setStatusBody(b.body());
  }
  QueryService node{vor::nemsim::uniqueLoopbackAddress()};
};

using TimeMover = vor::testsupport::RunningClock;

}  // namespace

TEST_F(NodeQueryExchange, StatusReplyIsReadWhole) {
  auto r = exchangeWithNode(node.address(), makeRequest(kCommandStatus));
  ASSERT_TRUE(r.ok) << r.detail;
  ASSERT_EQ(r.reply.size(), 12u + kStatusBodySize);
  StatusBody body(std::span<const std::uint8_t>(r.reply).subspan(12));
  EXPECT_EQ(body.nodeName(), "NEM-ONE");
  EXPECT_EQ(body.port(50020)->description, "WS-ALPHA");
  ASSERT_EQ(node.requests().size(), 1u);
  EXPECT_EQ(node.requests()[0], makeRequest(kCommandStatus));
}

TEST_F(NodeQueryExchange, ReplyInPiecesIsPutTogether) {
  node.setFault(QueryFault::Pieces);
  auto r = exchangeWithNode(node.address(), makeRequest(kCommandStatus));
  ASSERT_TRUE(r.ok) << r.detail;
  StatusBody body(std::span<const std::uint8_t>(r.reply).subspan(12));
  EXPECT_EQ(body.nodeName(), "NEM-ONE");
}

TEST_F(NodeQueryExchange, HeaderOnlyReplyHasEmptyBody) {
  auto h = makeReplyHeader(12);
  node.setReply(kCommandStatus, {h.begin(), h.end()});
  auto r = exchangeWithNode(node.address(), makeRequest(kCommandStatus));
  ASSERT_TRUE(r.ok) << r.detail;
  EXPECT_EQ(r.reply.size(), 12u);
  // A total below the header's own 12 bytes is an empty body as well; what
  // follows the header is not read.
  for (std::uint16_t total : {0, 5, 11}) {
    node.setFault(QueryFault::LyingLength, total);
    r = exchangeWithNode(node.address(), makeRequest(kCommandStatus));
    ASSERT_TRUE(r.ok) << total << ": " << r.detail;
    EXPECT_EQ(r.reply.size(), 12u) << total;
  }
}

TEST_F(NodeQueryExchange, FaultsEndInErrorsNeverAHang) {
  struct Case {
    QueryFault fault;
    std::uint16_t lying;
    Step step;
    int error;
  } cases[] = {
      {QueryFault::LyingLength, 60000, Step::HeaderReceive, vor::net::kWsaEMSGSIZE},
      {QueryFault::CloseMidReply, 0, Step::RestReceive, 10094},
  };
  for (const auto& c : cases) {
    node.setFault(c.fault, c.lying);
    auto r = exchangeWithNode(node.address(), makeRequest(kCommandStatus));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failedStep, c.step) << r.detail;
    EXPECT_EQ(r.error, c.error) << r.detail;
    EXPECT_FALSE(r.detail.empty());
  }
}

TEST_F(NodeQueryExchange, ResetMidReplyIsAnError) {
  node.setFault(QueryFault::ResetMidReply);
  auto r = exchangeWithNode(node.address(), makeRequest(kCommandStatus));
  EXPECT_FALSE(r.ok);
  // A reset may discard what had arrived, so it can strike while the header
  // is still awaited.
  EXPECT_NE(r.failedStep, Step::None) << r.detail;
  EXPECT_TRUE(r.error == vor::net::kWsaECONNRESET || r.error == 10094) << r.error;
}

TEST_F(NodeQueryExchange, SilentNodeTimesOutAfterTheReadableWait) {
  node.setFault(QueryFault::Silence);
  TimeMover time;
  ExchangeOptions options;
  options.readableWait = 30s;
  auto r = exchangeWithNode(node.address(), makeRequest(kCommandStatus), options);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failedStep, Step::HeaderWait);
  EXPECT_EQ(r.error, vor::net::kWsaETIMEDOUT);
}

// A node that trickles its reply gets one deadline for all of it, not one
// for each byte: a 50,012-byte reply at a byte every half second would take
// seven hours.
TEST_F(NodeQueryExchange, ATrickledReplyEndsAtTheReplysDeadline) {
  std::vector<std::uint8_t> reply(kMaxReplySize, 0);
  auto h = makeReplyHeader(static_cast<std::uint16_t>(kMaxReplySize));
  std::copy(h.begin(), h.end(), reply.begin());
  node.setReply(kCommandStatus, reply);
  node.setFault(QueryFault::Trickle);
  vor::nemsim::Delivery trickle;
  trickle.gap = 5ms;        // 500 ms of the running clock
  trickle.stopAfter = 4000;  // then silence, so a wait per byte ends too, late
  node.setDelivery(trickle);
  TimeMover time;
  ExchangeOptions options;
  options.readableWait = 30s;
  const auto start = vor::clock::Clock::current().steadyNow();
  auto r = exchangeWithNode(node.address(), makeRequest(kCommandStatus), options);
  const auto took = vor::clock::Clock::current().steadyNow() - start;
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.failedStep == Step::HeaderWait || r.failedStep == Step::RestWait) << r.detail;
  EXPECT_EQ(r.error, vor::net::kWsaETIMEDOUT);
  EXPECT_GE(took, 30s);
  // The deadline came while the node still sent: a wait per byte would
  // have taken every byte before the silence and only then run out.
  EXPECT_LT(r.reply.size(), trickle.stopAfter);
}

// Fixed-seed fuzzing of how a reply arrives: split at random places, with
// random pauses, the header itself in pieces, and with totals that match
// the bytes sent, fall short of them, exceed them or are below the header.
// The exchange puts together exactly what was announced or reports the
// node's close; it never hangs or reads past the announced total.
TEST_F(NodeQueryExchange, SplitAndTrickledRepliesArePutTogetherExactly) {
  std::mt19937 rng(1103);
  for (int round = 0; round < 80; ++round) {
    vor::nemsim::Delivery d;
    d.seed = static_cast<std::uint32_t>(rng());
    const std::size_t pieces[] = {1, 2, 5, 13, 700, 6000};
    d.maxPiece = pieces[rng() % std::size(pieces)];
    d.maxPause = std::chrono::microseconds(rng() % 3 == 0 ? 0 : rng() % 400);
    // Byte-sized pieces get short bodies, so the loop stays quick.
    const std::size_t bodyLimit = d.maxPiece < 10 ? 300 : kStatusBodySize + 2000;
    std::vector<std::uint8_t> body(rng() % (bodyLimit + 1));
    for (auto& b : body) b = static_cast<std::uint8_t>(rng());
    const std::size_t sent = kHeaderSize + body.size();
    std::size_t announced = sent;
    switch (rng() % 5) {
      case 0: announced = rng() % (kHeaderSize + 1); break;  // an empty body
      case 1: announced = kHeaderSize + rng() % (body.size() + 1); break;  // less than sent
      case 2: announced = sent + 1 + rng() % 3000; break;  // more than will come
      default: break;
    }
    auto h = makeReplyHeader(static_cast<std::uint16_t>(announced));
    std::vector<std::uint8_t> reply(h.begin(), h.end());
    reply.insert(reply.end(), body.begin(), body.end());
    node.setReply(kCommandStatus, reply);
    node.setFault(QueryFault::Split);
    node.setDelivery(d);

    auto r = exchangeWithNode(node.address(), makeRequest(kCommandStatus));
    SCOPED_TRACE(::testing::Message() << "round " << round << ", announced " << announced << " of " << sent
                                      << ", pieces up to " << d.maxPiece);
    if (announced > sent) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.failedStep, Step::RestReceive) << r.detail;
      EXPECT_EQ(r.error, 10094);
      EXPECT_EQ(r.reply, reply);
      continue;
    }
    ASSERT_TRUE(r.ok) << r.detail;
    const std::size_t want = std::max(announced, kHeaderSize);
    EXPECT_EQ(r.reply, std::vector<std::uint8_t>(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(want)));
  }
}

// A connection that is not made within the connect wait ends there, in
// that wait; no request goes out and nothing more is waited for. The clock
// holds still but for one move of the connect wait's length, made once the
// exchange waits on it: however slow the machine, the exchange ends then,
// and one that waited longer would not end at all.
TEST(NodeQueryExchangeUnanswered, AConnectThatDoesNotCompleteIsAConnectFailure) {
  const std::string address = vor::nemsim::uniqueLoopbackAddress();
  vor::nemsim::UnansweredPort unanswered(address, kQueryPort);
  ASSERT_TRUE(unanswered.ok());
  vor::clock::ManualClock clock;
  vor::clock::Clock::install(&clock);
  ExchangeOptions options;
  options.writableWait = 3s;
  options.readableWait = 30s;
  const auto start = clock.steadyNow();
  ExchangeResult r;
  std::atomic<bool> ended{false};
  std::thread exchange([&] {
    r = exchangeWithNode(address, makeRequest(kCommandStatus), options);
    ended = true;
  });
  const auto until = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return done();
  };
  const bool waited = until([&] { return clock.waiters() > 0 || ended; });
  clock.advance(options.writableWait);
  const bool endedInTime = until([&] { return ended.load(); });
  const auto took = clock.steadyNow() - start;
  // Whatever it still waits for runs out, so the thread can be joined.
  while (!ended) clock.advance(options.readableWait);
  exchange.join();
  vor::clock::Clock::install(nullptr);
  EXPECT_TRUE(waited) << "the exchange never waited on the clock";
  EXPECT_TRUE(endedInTime) << "the exchange did not end when its connect wait had passed";
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failedStep, Step::WritableWait) << r.detail;
  EXPECT_EQ(r.error, vor::net::kWsaETIMEDOUT);
  // Ended in the connect wait, long before the wait for a reply would have.
  EXPECT_LT(took, options.readableWait);
}

TEST(NodeQueryExchangeRefused, NobodyListening) {
  auto r = exchangeWithNode(vor::nemsim::uniqueLoopbackAddress(), makeRequest(kCommandStatus));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.failedStep == Step::Connect || r.failedStep == Step::WritableWait);
  EXPECT_EQ(r.error, vor::net::kWsaECONNREFUSED);
}

TEST_F(NodeQueryExchange, CommandWithoutReplyIsSentAndClosed) {
  ExchangeOptions options;
  options.expectReply = false;
  auto r = exchangeWithNode(node.address(), makeRequest(2), options);
  EXPECT_TRUE(r.ok);
}
