#include "executive_services/common/node_query_client.h"

#include <gtest/gtest.h>

#include <atomic>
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
  ASSERT_EQ(r.reply.size(), 12u + 5120u);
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
}

TEST_F(NodeQueryExchange, FaultsEndInErrorsNeverAHang) {
  struct Case {
    QueryFault fault;
    std::uint16_t lying;
    Step step;
    int error;
  } cases[] = {
      {QueryFault::LyingLength, 5, Step::HeaderReceive, vor::net::kWsaEMSGSIZE},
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
