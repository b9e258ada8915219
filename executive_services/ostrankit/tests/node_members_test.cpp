// The node members against a simulated node (nemsim): the listing and the
// name of a scenario, every fault of the node, and a fuzz loop over replies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "executive_services/common/node_query.h"
#include "executive_services/ostrankit/node_members.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "platform/clock/clock.h"
#include "platform/net/icmp.h"
#include "testing/nemsim/query_service.h"
#include "testing/nemsim/scenario.h"
#include "testing/support/running_clock.h"

namespace vor::ostrankit {
namespace {

using namespace std::chrono_literals;
using nemsim::QueryFault;
using nemsim::QueryService;

using TimeMover = vor::testsupport::RunningClock;

// The name request pings a node before it asks for the name, so a user who may open no ICMP socket
// can check only the listing. Tests call this to skip, or to return after their listing half.
bool mayPing() {
  net::IcmpSocket s;
  return s.open(1) == 0;
}

// The entries are chosen for their places in the listing: the first row (50000), the last row
// (50630), a row without a type (50330), and single stations of a port that has four rows (50440,
// 50443, 50512). The text of 50630 is 24 characters long, the full width of a name or description.
constexpr const char* kScenario = R"(# a node with a few workstations
node NEM-07 10.0.0.1
port 50000 10.0.0.5 PRINTER ROOM
port 50020 10.1.2.245 WS ONE
port 50330 10.1.2.239 OKVA
lyr2 50440 10.0.0.6 CONSOLE A
lyr2 50443 10.0.0.7 CONSOLE D
lyr2 50512 10.0.0.8 STATION 8-2
port 50630 10.0.0.9 ABCDEFGHIJKLMNOPQRSTUVWX
)";

// The last line gets its CR LF too, so a listing ends in a line break. An empty vector gives an
// empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Also serves as the mark of a listing: error texts start with "Err", so a result that starts with
// this line came from a reply that was read to its end.
const std::string kHeading = "------------------------- Nem CONNECTION STATUS ------------------------------";
const std::string kColumns = "PORT     PAVREL ADDR    TYPE              IP ADDR       WORK STATION DESCRIPTION";

// The listing of kScenario, written out.
const std::vector<std::string> kScenarioPorts = {
      "50000    /7507         LPR-2         10.0.0.5         PRINTER ROOM",
      "50010    /7506         LPR-1         ---.---.---.---         ",
      "50020    /4206         Lyr1          10.1.2.5         WS ONE",
      "50030    /4207         Lyr1          ---.---.---.---         ",
      "50040    /4202         Lyr1          ---.---.---.---         ",
      "50050    /4205         Lyr1          ---.---.---.---         ",
      "50060    /4202         Lyr1          ---.---.---.---         ",
      "50070    /4203         Lyr1          ---.---.---.---         ",
      "50080    /4200         Lyr1          ---.---.---.---         ",
      "50090    /4201         Lyr1          ---.---.---.---         ",
      "50100    /6300         Lyr1          ---.---.---.---         ",
      "50110    /6301         Lyr1          ---.---.---.---         ",
      "50120    /6206         Lyr1          ---.---.---.---         ",
      "50130    /6207         Lyr1          ---.---.---.---         ",
      "50140    /6204         Lyr1          ---.---.---.---         ",
      "50150    /6205         Lyr1          ---.---.---.---         ",
      "50160    /6202         Lyr1          ---.---.---.---         ",
      "50170    /6203         Lyr1          ---.---.---.---         ",
      "50180    /6200         Lyr1          ---.---.---.---         ",
      "50190    /6201         Lyr1          ---.---.---.---         ",
      "50200    /6106         Lyr1          ---.---.---.---         ",
      "50210    /6107         Lyr1          ---.---.---.---         ",
      "50220    /6104         Lyr1          ---.---.---.---         ",
      "50230    /6105         Lyr1          ---.---.---.---         ",
      "50240    /6102         TYPER         ---.---.---.---         ",
      "50250    /6103         TYPER         ---.---.---.---         ",
      "50260    ---------     ---------     ---.---.---.---         ",
      "50270    ---------     ---------     ---.---.---.---         ",
      "50280    ---------     ---------     ---.---.---.---         ",
      "50290    ---------     ---------     ---.---.---.---         ",
      "50300    ---------     ---------     ---.---.---.---         ",
      "50310    ---------     ---------     ---.---.---.---         ",
      "50320    ---------     ---------     ---.---.---.---         ",
      "50330    ---------     ---------     10.1.2.239         OKVA",
      "50340    /7106         TYPER         ---.---.---.---         ",
      "50350    /7107         TYPER         ---.---.---.---         ",
      "50360    /7104         TYPER         ---.---.---.---         ",
      "50370    /7105         TYPER         ---.---.---.---         ",
      "50380    /7102         TYPER         ---.---.---.---         ",
      "50390    /7103         TYPER         ---.---.---.---         ",
      "50400    /7100         TYPER         ---.---.---.---         ",
      "50410    /7101         TYPER         ---.---.---.---         ",
      "50420    /4100         TYPER         ---.---.---.---         ",
      "50430    /4101         TYPER         ---.---.---.---         ",
      "50440    /5501         Lyr2          10.0.0.6         CONSOLE A",
      "50441    /5501         Lyr2          ---.---.---.---         ",
      "50442    /5501         Lyr2          ---.---.---.---         ",
      "50443    /5501         Lyr2          10.0.0.7         CONSOLE D",
      "50450    /5500         Lyr2          ---.---.---.---         ",
      "50451    /5500         Lyr2          ---.---.---.---         ",
      "50452    /5500         Lyr2          ---.---.---.---         ",
      "50453    /5500         Lyr2          ---.---.---.---         ",
      "50460    /5407         Lyr2          ---.---.---.---         ",
      "50461    /5407         Lyr2          ---.---.---.---         ",
      "50462    /5407         Lyr2          ---.---.---.---         ",
      "50463    /5407         Lyr2          ---.---.---.---         ",
      "50470    /5406         Lyr2          ---.---.---.---         ",
      "50471    /5406         Lyr2          ---.---.---.---         ",
      "50472    /5406         Lyr2          ---.---.---.---         ",
      "50473    /5406         Lyr2          ---.---.---.---         ",
      "50480    /5405         Lyr2          ---.---.---.---         ",
      "50481    /5405         Lyr2          ---.---.---.---         ",
      "50482    /5405         Lyr2          ---.---.---.---         ",
      "50483    /5405         Lyr2          ---.---.---.---         ",
      "50490    /5404         Lyr2          ---.---.---.---         ",
      "50491    /5404         Lyr2          ---.---.---.---         ",
      "50492    /5404         Lyr2          ---.---.---.---         ",
      "50493    /5404         Lyr2          ---.---.---.---         ",
      "50500    /5403         Lyr2          ---.---.---.---         ",
      "50501    /5403         Lyr2          ---.---.---.---         ",
      "50502    /5403         Lyr2          ---.---.---.---         ",
      "50503    /5403         Lyr2          ---.---.---.---         ",
      "50510    /5402         Lyr2          ---.---.---.---         ",
      "50511    /5402         Lyr2          ---.---.---.---         ",
      "50512    /5402         Lyr2          10.0.0.8         STATION 8-2",
      "50513    /5402         Lyr2          ---.---.---.---         ",
      "50520    /7405         FUTURE2       ---.---.---.---         ",
      "50530    /7404         FUTURE1       ---.---.---.---         ",
      "50540    ---------     SBMS          ---.---.---.---         ",
      "50560    /7700         KSRT          ---.---.---.---         ",
      "50570    /7701         KSRT          ---.---.---.---         ",
      "50580    /7702         Lyr1T         ---.---.---.---         ",
      "50590    /7703         Lyr1T         ---.---.---.---         ",
      "50600    /7704         LPRT          ---.---.---.---         ",
      "50610    /7705         Lyr2T         ---.---.---.---         ",
      "50620    ---------     RAMD INT      ---.---.---.---         ",
      "50630    /7402         RAMD          10.0.0.9         ABCDEFGHIJKLMNOPQRSTUVWX",
};

// A node with nothing connected and no name, as an empty body reads.
std::string emptyListing() {
  // An empty name leaves its place blank, so the ten spaces after "=" are the one before the name
  // and the nine after it. A node address of zero shows as dashes, as an unconnected port does.
  std::vector<std::string> lines{kHeading, "Nem BOARD ID =          IPAddress = ---.---.---.---", kColumns};
  // Taken by value, because the row is cut below while kScenarioPorts must stay as it is for the
  // other tests.
  for (std::string line : kScenarioPorts) {
    // Every port unconnected: address dashes, no description.
    const std::size_t at = 37;  // where the address column starts
    line = line.substr(0, at) + "---.---.---.---         ";
    lines.push_back(line);
  }
  return joined(lines);
}

// Each test gets a running simulated node that answers the status request with kScenario. A test
// then swaps the body, the whole reply or the fault through node and calls the members through
// api. What it sets stays in force for its later calls.
class OstrankitNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A failed assertion here keeps the test body from running, so a node that could not start is
    // reported as such and not as a wrong listing.
    ASSERT_TRUE(node.start(&error)) << error;
    auto scenario = nemsim::parseScenario(kScenario);
    ASSERT_TRUE(scenario.ok) << scenario.error;
    node.setStatusBody(scenario.scenario.statusBody());
  }

  // The members take an address but no port, so nodes can be told apart only by address.
  QueryService node{nemsim::uniqueLoopbackAddress()};
  VorAPICustom api;
};

}  // namespace

TEST_F(OstrankitNodes, ListingOfAScenarioIsTheOneWrittenOut) {
  std::vector<std::string> lines{kHeading, "Nem BOARD ID = NEM-07         IPAddress = 10.0.0.1", kColumns};
  lines.insert(lines.end(), kScenarioPorts.begin(), kScenarioPorts.end());
  EXPECT_EQ(api.GetNemCDataFromDrovikPort(node.address()), joined(lines));
  // Must be an ASSERT: the next line reads the first request, which does not exist if nothing
  // arrived. The count also shows that one listing costs the node one request.
  ASSERT_EQ(node.requests().size(), 1u);
  EXPECT_EQ(node.requests()[0], nodequery::makeRequest(nodequery::kCommandStatus));
}

TEST_F(OstrankitNodes, ListingShowsTheNodesAnsiTextsAsUtf8) {
  nodequery::StatusBodyBuilder b;
  // The bytes are Windows-1252. 0xC9 is É there and in Latin-1, but 0x80 is the euro sign only in
  // Windows-1252, so it tells the two conversions apart. A hex escape takes in every hex digit
  // that follows it, so the characters after \xC9 must not be hex digits.
  b.node(0x0A000001, "N\xC9M").slot(0, {true, 0x0A000005, "CAF\xC9 \x80"});
  node.setStatusBody(b.body());
  const std::string listing = api.GetNemCDataFromDrovikPort(node.address());
  EXPECT_NE(listing.find("Nem BOARD ID = N\u00C9M         IPAddress"), std::string::npos) << listing;
  // The CR LF right after the euro sign shows that the description is neither padded nor followed
  // by leftover bytes.
  EXPECT_NE(listing.find("10.0.0.5         CAF\u00C9 \u20AC\r\n"), std::string::npos) << listing;
}

TEST_F(OstrankitNodes, NameRequestGivesTheScenariosName) {
  if (!mayPing()) GTEST_SKIP() << "this user may open no ICMP socket";
  // The address as people type it, with leading zeros.
  unsigned a = 0, b = 0, c = 0, d = 0;
  ASSERT_EQ(std::sscanf(node.address().c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4);
  // Neither 0 nor 1, so the check below shows that the member wrote the status.
  std::int32_t status = 7;
  EXPECT_EQ(api.GetNemNameViaNemDrovikPort(fmt::format("{:03}.{:03}.{:03}.{:03}", a, b, c, d), status), "NEM-07");
  EXPECT_EQ(status, 1);

  // A name of all 24 characters needs no NUL.
  node.setStatusBody(nodequery::StatusBodyBuilder().node(1, "ABCDEFGHIJKLMNOPQRSTUVWX").body());
  EXPECT_EQ(api.GetNemNameViaNemDrovikPort(node.address(), status), "ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ(status, 1);

  // A reply of the header alone has no body and so no name.
  auto h = nodequery::makeReplyHeader(12);
  node.setReply(nodequery::kCommandStatus, {h.begin(), h.end()});
  status = 0;
  // An empty name is still a success with status 1. A caller can tell it from a failure only by
  // the status or the error text.
  EXPECT_EQ(api.GetNemNameViaNemDrovikPort(node.address(), status), "");
  EXPECT_EQ(status, 1);
}

// Every fault of the node ends in the text for the step it broke, within the
// member's waits.
TEST_F(OstrankitNodes, EveryFaultEndsInItsErrorText) {
  // Each row gives the result of both members for one fault. A length of 60000 is refused at once
  // as too long (10040), while 8000 fits the buffer but is never filled, and ends in the same
  // 10094 as a closed connection. The name request's texts start with a space and name the same
  // step for each of these receive errors, so only the number tells them apart.
  struct Case {
    const char* what;
    QueryFault fault;
    std::uint16_t lying;
    std::string listing;  // empty: see below
    std::string name;
  } cases[] = {
      {"length beyond the reply buffer", QueryFault::LyingLength, 60000, "Err on socket recv = 10040",
       " Err on writefd select call = 10040"},
      {"length beyond what is sent", QueryFault::LyingLength, 8000, "Err on socket recv select = 10094",
       " Err on writefd select call = 10094"},
      {"closed in mid-reply", QueryFault::CloseMidReply, 0, "Err on socket recv select = 10094",
       " Err on writefd select call = 10094"},
      // A header announcing itself or less has an empty body.
      {"length below the header", QueryFault::LyingLength, 5, emptyListing(), ""},
      {"length of the header", QueryFault::LyingLength, 12, emptyListing(), ""},
      // Fields beyond a short body read as zero.
      {"length cutting the body short", QueryFault::LyingLength, 100, emptyListing(), ""},
  };
  // Asked once for the whole table, since the answer does not depend on the fault.
  const bool ping = mayPing();
  for (const auto& c : cases) {
    // The fault holds for both calls below, so the listing and the name are judged against the
    // same behaviour of the node. The length matters to LyingLength and is 0 for CloseMidReply. In
    // the last row it is 100, which leaves 100 - 12 = 88 bytes of body, too few to show the name
    // or any workstation.
    node.setFault(c.fault, c.lying);
    EXPECT_EQ(api.GetNemCDataFromDrovikPort(node.address()), c.listing) << c.what;
    if (!ping) continue;
    std::int32_t status = -1;
    EXPECT_EQ(api.GetNemNameViaNemDrovikPort(node.address(), status), c.name) << c.what;
    // The expected status follows from the expected name: a name that starts with " Err" wants 0
    // and any other wants 1, so the empty names of the short replies want 1.
    EXPECT_EQ(status, c.name.rfind(" Err", 0) == 0 ? 0 : 1) << c.what;
  }
}

TEST_F(OstrankitNodes, AResetInMidReplyIsAReceiveError) {
  node.setFault(QueryFault::ResetMidReply);
  // The reset may throw away what had arrived, so it can strike while the
  // header is still awaited, in the wait or in the receive.
  const std::string listing = api.GetNemCDataFromDrovikPort(node.address());
  // Any of the three steps may come with either number: 10054 is a connection reset, 10094 the
  // number a closed connection ends in above. regex_match must cover the whole text, so nothing
  // may follow the number.
  EXPECT_TRUE(std::regex_match(listing, std::regex("Err on socket (select|recv|recv select) = (10054|10094)")))
      << listing;
  if (!mayPing()) return;
  std::int32_t status = -1;
  const std::string name = api.GetNemNameViaNemDrovikPort(node.address(), status);
  // The name request uses one text for its receive errors, so here only the number can vary.
  EXPECT_TRUE(name == " Err on writefd select call = 10054" || name == " Err on writefd select call = 10094") << name;
  EXPECT_EQ(status, 0);
}

TEST_F(OstrankitNodes, AReplyInPiecesIsPutTogether) {
  node.setFault(QueryFault::Pieces);
  const std::string listing = api.GetNemCDataFromDrovikPort(node.address());
  // rfind with position 0 looks at the start of the text alone, so this is a prefix test. A
  // heading further down would not pass.
  EXPECT_EQ(listing.rfind(kHeading + "\r\nNem BOARD ID = NEM-07 ", 0), 0u) << listing;
  // Port 50443 stands in the middle of the listing, so its description shows that the pieces after
  // the first were taken in as well.
  EXPECT_NE(listing.find("CONSOLE D"), std::string::npos);
}

TEST_F(OstrankitNodes, ASilentNodeRunsOutOfTimeNotIntoAHang) {
  node.setFault(QueryFault::Silence);
  const bool ping = mayPing();
  // Stays alive to the end of the test, so it covers the waits of both requests.
  TimeMover time;
  // 10060 is the timeout error. The text names the plain "socket select", the wait for the header,
  // and not "socket recv select", which is where a reply broken off midway ends.
  EXPECT_EQ(api.GetNemCDataFromDrovikPort(node.address()), "Err on socket select = 10060");
  if (!ping) return;
  std::int32_t status = 1;
  EXPECT_EQ(api.GetNemNameViaNemDrovikPort(node.address(), status), " Err on writefd select call = 10060");
  EXPECT_EQ(status, 0);
}

TEST(OstrankitNodesRefused, NobodyListeningIsAConnectError) {
  // No node is started on this address, so the connection is refused (10061). The name request
  // gets past its ping all the same, because a loopback address answers without a listener, and so
  // it fails at the connect too.
  const std::string address = nemsim::uniqueLoopbackAddress();
  VorAPICustom api;
  EXPECT_EQ(api.GetNemCDataFromDrovikPort(address), "Err on connect call = 10061");
  if (!mayPing()) return;
  std::int32_t status = 1;
  EXPECT_EQ(api.GetNemNameViaNemDrovikPort(address, status), " Err on connect call = 10061");
  EXPECT_EQ(status, 0);
}

// A connection not made within the member's wait is a failed connect, told
// at the end of that wait.
TEST(OstrankitNodesUnanswered, AConnectThatDoesNotCompleteIsAConnectError) {
  const std::string address = nemsim::uniqueLoopbackAddress();
  // Holds the query port so that a connection is neither accepted nor refused, which makes the
  // error 10060 and not 10061. It must outlive both calls.
  nemsim::UnansweredPort unanswered(address, nodequery::kQueryPort);
  // Without the port held, the calls below would test some other failure.
  ASSERT_TRUE(unanswered.ok());
  const bool ping = mayPing();
  TimeMover time;
  VorAPICustom api;
  EXPECT_EQ(api.GetNemCDataFromDrovikPort(address), "Err on connect call = 10060");
  if (!ping) return;
  std::int32_t status = 1;
  EXPECT_EQ(api.GetNemNameViaNemDrovikPort(address, status), " Err on connect call = 10060");
  EXPECT_EQ(status, 0);
}

TEST(OstrankitNodesAddress, TextsAreRewrittenAsFourDecimalParts) {
  // Missing or empty parts become 0 and parts after the fourth are dropped. Each part is read as a
  // signed number: leading spaces and a sign are accepted, and text that starts with no digit
  // gives 0. So " 7.x8.+9.-1" becomes 7, 0, 9 and -1. There is no check against 255, and a number
  // too large for 32 bits stops at 2147483647.
  const std::pair<const char*, const char*> cases[] = {
      {"010.001.002.003", "10.1.2.3"}, {"10.1.2.3", "10.1.2.3"},   {"10.1", "10.1.0.0"},
      {"", "0.0.0.0"},                 {"1.2.3.4.5", "1.2.3.4"},   {"1..3", "1.0.3.0"},
      {" 7.x8.+9.-1", "7.0.9.-1"},     {"300.1.2.3", "300.1.2.3"}, {"99999999999.0.0.0", "2147483647.0.0.0"},
  };
  for (const auto& [text, canonical] : cases) EXPECT_EQ(canonicalAddress(text), canonical) << text;
}

TEST(OstrankitNodesAddress, AnAddressThatCannotBePingedFailsThePing) {
  VorAPICustom api;
  std::int32_t status = 1;
  EXPECT_EQ(api.GetNemNameViaNemDrovikPort("300.001.2.3", status), "300.1.2.3 PING failed");
  EXPECT_EQ(status, 0);
}

// Fixed-seed fuzzing of what a node can send: bodies of any size and
// content through the listing, then whole replies with lying lengths and
// garbage through the exchange. Every outcome is a listing or an error
// text, never a crash or a hang. Bounded in count and in time.
TEST_F(OstrankitNodes, FuzzedRepliesGiveAListingOrAnErrorText) {
  // Both loops draw from this one generator, so what the second loop sends depends on how many
  // rounds the first one had time for.
  std::mt19937 rng(1105);
  // Each loop runs its first rounds whatever the time, then goes on while
  // its share of a few seconds lasts.
  auto rounds = [](int minimum, int maximum, std::chrono::milliseconds budget) {
    // The clock starts when the lambda is made, not at the first round. Each limit is therefore
    // created directly before its loop, or the work in between would use up its budget.
    return [=, start = std::chrono::steady_clock::now()](int i) {
      return i < minimum || (i < maximum && std::chrono::steady_clock::now() - start < budget);
    };
  };
  // Used without a look at ok, because SetUp has already asserted that the same text parses.
  const auto valid = nemsim::parseScenario(kScenario).scenario.statusBody();
  auto validReply = std::vector<std::uint8_t>();
  {
    // The announced length covers header and body, so this reply is exact until a fault changes
    // its length field.
    auto h = nodequery::makeReplyHeader(static_cast<std::uint16_t>(12 + valid.size()));
    validReply.assign(h.begin(), h.end());
    validReply.insert(validReply.end(), valid.begin(), valid.end());
  }

  const auto bodies = rounds(200, 3000, 1500ms);
  for (int i = 0; bodies(i); ++i) {
    std::vector<std::uint8_t> body;
    if (i % 2) {
      // Sizes run from 0 to 99 bytes beyond kMaxBodySize, so bodies longer than a node should send
      // are read as well.
      body.resize(rng() % (nodequery::kMaxBodySize + 100));
      for (auto& byte : body) byte = static_cast<std::uint8_t>(rng());
    } else {
      body = valid;
      // Up to 50 bytes change, fewer where a position is drawn twice. Since C++17 the value is
      // drawn before the position, which keeps the sequence the same from one compiler to the
      // next.
      for (int e = 0; e < 50; ++e) body[rng() % body.size()] = static_cast<std::uint8_t>(rng());
      // The + 1 lets the full length come up as well as 0, so some bodies are damaged but not cut.
      body.resize(rng() % (body.size() + 1));
    }
    // Called directly and not through the node, so a round costs no connection and many fit into
    // the budget.
    const std::string listing = statusListing(nodequery::StatusBody(body));
    // Only the fixed start can be checked, since the name and all that follows may be garbage. It
    // must be an ASSERT before the next line, where size() - 2 would wrap on a text shorter than
    // two characters.
    ASSERT_EQ(listing.rfind(kHeading + "\r\nNem BOARD ID = ", 0), 0u);
    ASSERT_EQ(listing.substr(listing.size() - 2), "\r\n");
  }

  // Lists each step that may fail with its exact wording, so a new or reworded error text in the
  // member has to be added here.
  const std::regex errorText(
      "Err on (connect call|setsockopt call|send request to Nem|socket select|socket recv|socket recv select) = "
      "[0-9]+");
  int listings = 0, errors = 0;
  const auto replies = rounds(60, 400, 2500ms);
  for (int i = 0; replies(i); ++i) {
    std::vector<std::uint8_t> reply;
    // The node keeps its reply and its fault from one round to the next, so every branch sets
    // both. Otherwise a lying length would carry over into the rounds that mean to send their
    // bytes as they are.
    switch (rng() % 3) {
      case 0:  // a status reply whose length field lies
        node.setReply(nodequery::kCommandStatus, validReply);
        node.setFault(QueryFault::LyingLength, static_cast<std::uint16_t>(rng()));
        break;
      case 1:  // garbage of any length, header included
        // Lengths run from 0 to 199, so some replies end before the 12 header bytes are complete.
        reply.resize(rng() % 200);
        for (auto& byte : reply) byte = static_cast<std::uint8_t>(rng());
        node.setFault(QueryFault::None);
        node.setReply(nodequery::kCommandStatus, reply);
        break;
      default: {  // a plausible header over a random body
        std::vector<std::uint8_t> body(rng() % 6000);
        for (auto& byte : body) byte = static_cast<std::uint8_t>(rng());
        // With a body of 100 bytes, 112 are sent and the header announces 111, 112 or 113. The
        // last makes the member wait for a byte that never comes. An empty body with -1 announces
        // 11, less than the header itself.
        const int off = static_cast<int>(rng() % 3) - 1;  // one short, exact, one over
        auto h = nodequery::makeReplyHeader(static_cast<std::uint16_t>(12 + static_cast<int>(body.size()) + off));
        reply.assign(h.begin(), h.end());
        reply.insert(reply.end(), body.begin(), body.end());
        node.setFault(QueryFault::None);
        node.setReply(nodequery::kCommandStatus, reply);
      }
    }
    const std::string result = api.GetNemCDataFromDrovikPort(node.address());
    if (result.rfind(kHeading + "\r\n", 0) == 0) {
      ++listings;
    } else {
      ASSERT_TRUE(std::regex_match(result, errorText)) << result;
      ++errors;
    }
  }
  // Both outcomes must turn up. Otherwise the loop would also pass if, say, every request failed
  // at the connect and no reply was ever read.
  EXPECT_GT(listings, 0);
  EXPECT_GT(errors, 0);
}

}  // namespace vor::ostrankit
