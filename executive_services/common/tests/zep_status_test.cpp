// The status service's logic without the bus: decoding a node's record, the
// answers for device ports and Lyr2 channels, the ring log lines of failed
// queries, and query runs against simulated nodes on loopback addresses
// (with simulated time for the 30 s waits).
#include "executive_services/stennet/zep_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <regex>
#include <thread>

#include "executive_services/common/ring_log.h"
#include "executive_services/common/tests/case_scratch.h"
#include "executive_services/stennet/service_unit.h"
#include "platform/net/net.h"
#include "testing/nemsim/query_service.h"

using namespace std::chrono_literals;
using vor::nemsim::QueryFault;
using vor::nemsim::QueryService;
using vor::nodequery::ExchangeResult;
using vor::nodequery::StatusBody;
using vor::nodequery::StatusBodyBuilder;
using vor::nodequery::Step;
using vor::zepstat::DeviceAnswer;
using vor::zepstat::NemStatusRecord;
using vor::zepstat::ZepStatus;

namespace {

void putWord(std::vector<std::uint8_t>& body, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) body[offset + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Node NEM01: port 50020 held by WS-ALPHA, 50030 free, Lyr2 group 0 with
// channels 1 and 3 held; the unread per-slot fields of the Lyr2 slot 44 and
// the neighbouring group's channels carry decoys a wrong lookup would find.
std::vector<std::uint8_t> nem01Body() {
  StatusBodyBuilder b;
  b.node(0x0A000001, "NEM01")
      .slot(2, {true, 0x0A000003, "WS-ALPHA"})
      .slot(44, {true, 0x0A0000FE, "DECOY-SLOT-44"})
      .slot(63, {true, 0x0A000009, "LAST-PORT"})
      .lyr2(0, 1, {true, 0x0A000006, "CONSOLE-1"})
      .lyr2(0, 3, {true, 0x0A000007, "CONSOLE-3"})
      .lyr2(1, 0, {true, 0x0A000008, "DECOY-GROUP-1"});
  return b.body();
}

NemStatusRecord nem01() { return vor::zepstat::decodeRecord("1", nem01Body()); }

// Lets simulated time run on while a run waits on a silent node.
struct TimeMover {
  vor::clock::ManualClock& clock;
  std::atomic<bool> done{false};
  std::thread thread;
  explicit TimeMover(vor::clock::ManualClock& c) : clock(c) {
    thread = std::thread([this] {
      while (!done) {
        clock.advance(500ms);
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  ~TimeMover() {
    done = true;
    thread.join();
  }
};

// Waits in real time for a condition that the code under test brings about
// by itself; the bound only keeps a fault from hanging the test.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

}  // namespace

TEST(ZepStatusRecord, DecodesSlotsChannelsAndTheNodeItself) {
  auto body = nem01Body();
  // The node's own state numbers are kept, not reduced to connected or not.
  putWord(body, StatusBody::kSlotStateOffset + 4 * 2, 7);
  putWord(body, StatusBody::kLyr2StateOffset + 4 * 3, 0xFFFFFFFF);
  // A Windows-1252 description byte (0xE9) reaches clients as UTF-8.
  body[StatusBody::kSlotDescriptionOffset + 24 * 2 + 8] = 0xE9;
  const auto r = vor::zepstat::decodeRecord("ID-7", body);
  EXPECT_EQ(r.nodeId, "ID-7");
  EXPECT_EQ(r.nodeName, "NEM01");
  EXPECT_EQ(r.nodeAddress, "10.0.0.1");

  EXPECT_EQ(r.ports[2].port, 50020);
  EXPECT_EQ(r.ports[2].state, 7);
  EXPECT_EQ(r.ports[2].description, "WS-ALPHA\xC3\xA9");
  EXPECT_EQ(r.ports[2].address, "10.0.0.3");
  EXPECT_EQ(r.ports[3].port, 50030);
  EXPECT_EQ(r.ports[3].state, 0);
  EXPECT_EQ(r.ports[3].address, "---.---.---.---");
  EXPECT_EQ(r.ports[63].port, 50630);

  // The Lyr2 slots and the system slot are left unfilled.
  for (int slot : {44, 51, 55}) {
    EXPECT_EQ(r.ports[slot].port, 0) << slot;
    EXPECT_EQ(r.ports[slot].state, 0) << slot;
  }
  for (int group = 0; group < 8; ++group)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.channels[4 * group + k].port, 50440 + 10 * group + k);
  EXPECT_EQ(r.channels[1].description, "CONSOLE-1");
  EXPECT_EQ(r.channels[1].address, "10.0.0.6");
  EXPECT_EQ(r.channels[3].state, -1);
  EXPECT_EQ(r.channels[4].description, "DECOY-GROUP-1");
}

TEST(ZepStatusRecord, EmptyBodyDecodesAsNothingConnected) {
  const auto r = vor::zepstat::decodeRecord("1", {});
  EXPECT_EQ(r.nodeName, "");
  EXPECT_EQ(r.nodeAddress, "---.---.---.---");
  for (const auto& s : r.ports) EXPECT_EQ(s.state, 0);
  for (const auto& c : r.channels) {
    EXPECT_EQ(c.state, 0);
    EXPECT_EQ(c.address, "---.---.---.---");
  }
}

TEST(ZepStatusAnswer, PortsChannelsAndNamesOfTheRecords) {
  const std::vector<NemStatusRecord> records{nem01()};
  struct Case {
    const char* name;
    std::int32_t port;
    bool answered;
    std::int32_t connected;
    const char* description;
    const char* address;
  } cases[] = {
      {"NEM01", 50020, true, 1, "WS-ALPHA", "10.0.0.3"},
      {"NEM01", 50030, true, 0, "", "---.---.---.---"},
      {"NEM01", 50000, true, 0, "", "---.---.---.---"},
      {"NEM01", 50630, true, 1, "LAST-PORT", "10.0.0.9"},
      // Lyr2 channels of group 0; the group port is channel 0.
      {"NEM01", 50440, true, 0, "", "---.---.---.---"},
      {"NEM01", 50441, true, 1, "CONSOLE-1", "10.0.0.6"},
      {"NEM01", 50442, true, 0, "", "---.---.---.---"},
      {"NEM01", 50443, true, 1, "CONSOLE-3", "10.0.0.7"},
      {"NEM01", 50450, true, 1, "DECOY-GROUP-1", "10.0.0.8"},
      // Channels that do not exist would reach into the next group.
      {"NEM01", 50444, false, 0, "", ""},
      {"NEM01", 50449, false, 0, "", ""},
      {"NEM01", 50514, false, 0, "", ""},
      // The node's own port and ports outside the plan.
      {"NEM01", 50550, false, 0, "", ""},
      {"NEM01", 50025, false, 0, "", ""},
      {"NEM01", 50640, false, 0, "", ""},
      {"NEM01", 49999, false, 0, "", ""},
      {"NEM01", 49991, false, 0, "", ""},
      {"NEM01", 0, false, 0, "", ""},
      {"NEM01", -50000, false, 0, "", ""},
      {"NEM01", INT_MIN, false, 0, "", ""},
      {"NEM01", INT_MAX, false, 0, "", ""},
      // Names compare with the stored name in upper case.
      {"nem01", 50020, false, 0, "", ""},
      {"NEM02", 50020, false, 0, "", ""},
      {"", 50020, false, 0, "", ""},
  };
  for (const auto& c : cases) {
    const DeviceAnswer a = vor::zepstat::answerFor(records, c.name, c.port);
    EXPECT_EQ(a.status, 0) << c.name << " " << c.port;
    EXPECT_EQ(a.answered, c.answered) << c.name << " " << c.port;
    if (!c.answered) continue;
    EXPECT_EQ(a.connected, c.connected) << c.port;
    EXPECT_EQ(a.description, c.description) << c.port;
    EXPECT_EQ(a.address, c.address) << c.port;
  }
}

TEST(ZepStatusAnswer, RecordChoiceAndTheEmptyList) {
  EXPECT_EQ(vor::zepstat::answerFor({}, "NEM01", 50020).status, -1);
  EXPECT_FALSE(vor::zepstat::answerFor({}, "NEM01", 50020).answered);

  // A node that reports its name in lower case matches the upper-case name;
  // a nameless node matches the empty name.
  StatusBodyBuilder lower, nameless, second;
  lower.node(0x0A000002, "nem02").slot(2, {true, 0x0A000004, "LOWER"});
  nameless.slot(2, {true, 0x0A000005, "NAMELESS"});
  second.node(0x0A000001, "NEM01").slot(2, {true, 0x0A000006, "SECOND"});
  const std::vector<NemStatusRecord> records{
      vor::zepstat::decodeRecord("2", lower.body()), vor::zepstat::decodeRecord("3", nameless.body()), nem01(),
      vor::zepstat::decodeRecord("4", second.body())};
  EXPECT_EQ(vor::zepstat::answerFor(records, "NEM02", 50020).description, "LOWER");
  EXPECT_EQ(vor::zepstat::answerFor(records, "", 50020).description, "NAMELESS");
  // Of two records of one name, the older answers.
  EXPECT_EQ(vor::zepstat::answerFor(records, "NEM01", 50020).description, "WS-ALPHA");
}

TEST(ZepStatusLog, FailureLinesByStepWithErrnoNumbers) {
  struct Case {
    Step step;
    int wsa;
    const char* line;
  } cases[] = {
      {Step::Socket, vor::net::kWsaEMFILE, " socket failure err=24"},
      {Step::Connect, vor::net::kWsaECONNREFUSED, " Connect Err = 111 IPAddr = 10.1.1.5"},
      {Step::Connect, vor::net::kWsaEADDRNOTAVAIL, " Connect Err = 99 IPAddr = 10.1.1.5"},
      // A connect call that reports a time-out itself.
      {Step::Connect, vor::net::kWsaETIMEDOUT, " Connect Err = 110 IPAddr = 10.1.1.5"},
      {Step::WritableWait, vor::net::kWsaECONNREFUSED, " Connect Err = 111 IPAddr = 10.1.1.5"},
      {Step::WritableWait, vor::net::kWsaEHOSTUNREACH, " Connect Err = 113 IPAddr = 10.1.1.5"},
      {Step::Option, vor::net::kWsaEINVAL, " Send Err = 22 IPAddr = 10.1.1.5"},
      {Step::Send, vor::net::kWsaECONNRESET, " Send Err = 104 IPAddr = 10.1.1.5"},
      {Step::HeaderWait, vor::net::kWsaETIMEDOUT, " Recv Err = 110 IPAddr = 10.1.1.5"},
      {Step::HeaderReceive, vor::net::kWsaEMSGSIZE, " Recv Err = 90 IPAddr = 10.1.1.5"},
      {Step::RestWait, vor::net::kWsaETIMEDOUT, " Recv Err = 110 IPAddr = 10.1.1.5"},
      // The rest of the reply: no equals sign before the address. A node
      // closing early has no errno; its Winsock number stands.
      {Step::RestReceive, 10094, " Recv Err = 10094 IPAddr 10.1.1.5"},
      {Step::RestReceive, vor::net::kWsaECONNRESET, " Recv Err = 104 IPAddr 10.1.1.5"},
  };
  for (const auto& c : cases) {
    ExchangeResult r;
    r.failedStep = c.step;
    r.error = c.wsa;
    EXPECT_EQ(vor::zepstat::failureMessage(r, "10.1.1.5"), c.line);
  }
  // Every Winsock number the network layer produces maps back to its errno.
  for (int err : {EINTR, EACCES, EFAULT, EINVAL, EMFILE, EAGAIN, EALREADY, ENOTSOCK, EMSGSIZE, EADDRINUSE,
                  EADDRNOTAVAIL, ENETDOWN, ENETUNREACH, ENETRESET, ECONNABORTED, ECONNRESET, ENOBUFS, EISCONN,
                  ENOTCONN, ESHUTDOWN, ETIMEDOUT, ECONNREFUSED, EHOSTDOWN, EHOSTUNREACH})
    EXPECT_EQ(vor::zepstat::errnoFromWsa(vor::net::wsaFromErrno(err)), err) << err;
  EXPECT_EQ(vor::zepstat::errnoFromWsa(vor::net::kWsaHOST_NOT_FOUND), vor::net::kWsaHOST_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// Runs against simulated nodes.

class ZepStatusRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ring = scratch.path() + "/FTDirectiveLog.dat";
    ASSERT_TRUE(vor::ringlog::create(ring));
    vor::clock::Clock::install(&clock);
  }
  void TearDown() override { vor::clock::Clock::install(nullptr); }

  // A node answering for `name` with port 50020 held by `workstation`.
  std::unique_ptr<QueryService> node(const std::string& name, const std::string& workstation,
                                     QueryFault fault = QueryFault::None) {
    auto n = std::make_unique<QueryService>(vor::nemsim::uniqueLoopbackAddress());
    std::string error;
    EXPECT_TRUE(n->start(&error)) << error;
    StatusBodyBuilder b;
    b.node(0x0A000001, name).slot(2, {true, 0x0A000003, workstation});
    n->setStatusBody(b.body());
    n->setFault(fault);
    return n;
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> r;
    vor::ringlog::forEachRecord(ring, [&](std::string_view t) { r.emplace_back(t); });
    return r;
  }

  vor::execsvc::testing::CaseScratch scratch;
  vor::clock::ManualClock clock;
  std::string ring;
};

TEST_F(ZepStatusRun, SilentAndRefusingNodesLeaveLinesAndTheRunGoesOn) {
  auto answering = node("NEMA", "WS-A");
  auto silent = node("NEMS", "WS-S", QueryFault::Silence);
  const std::string refusing = vor::nemsim::uniqueLoopbackAddress();  // nothing listens there

  ZepStatus status({ring});
  status.loadNems("S", silent->address());
  status.loadNems("R", refusing);
  status.loadNems("A", answering->address());
  const auto start = clock.steadyNow();
  status.getAllNemInfo(1234);
  EXPECT_FALSE(status.isDataReady());
  {
    TimeMover time(clock);
    ASSERT_TRUE(eventually([&] { return status.isDataReady(); }));
  }
  // The silent node held the run for its full 30 s wait, no longer than the
  // time moved on meanwhile.
  EXPECT_GE(clock.steadyNow() - start, 30s);

  const auto records = status.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].nodeId, "A");
  EXPECT_EQ(status.isDeviceConnected("NEMA", 50020).description, "WS-A");
  // Failed nodes have no record: their ports get no answer, status 0.
  const auto none = status.isDeviceConnected("NEMS", 50020);
  EXPECT_EQ(none.status, 0);
  EXPECT_FALSE(none.answered);

  const std::string stamp = R"(\d\d/\d\d/\d{4} (0[1-9]|1[0-2]):[0-5]\d:[0-5]\d (AM|PM))";
  const auto l = lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_TRUE(std::regex_match(l[0], std::regex("ZepStatus: " + stamp + "  Recv Err = 110 IPAddr = " +
                                                std::regex_replace(silent->address(), std::regex("\\."), "\\."))))
      << l[0];
  EXPECT_TRUE(std::regex_match(l[1], std::regex("ZepStatus: " + stamp + "  Connect Err = 111 IPAddr = " +
                                                std::regex_replace(refusing, std::regex("\\."), "\\."))))
      << l[1];
}

// A node that trickles a reply it never finishes holds the run for its
// deadline and no longer; the nodes after it are still asked.
TEST_F(ZepStatusRun, ATricklingNodeHoldsTheRunOnlyForItsDeadline) {
  auto trickling = node("NEMT", "WS-T", QueryFault::Trickle);
  std::vector<std::uint8_t> reply(vor::nodequery::kMaxReplySize, 0);
  const auto h = vor::nodequery::makeReplyHeader(static_cast<std::uint16_t>(reply.size()));
  std::copy(h.begin(), h.end(), reply.begin());
  trickling->setReply(vor::nodequery::kCommandStatus, reply);
  vor::nemsim::Delivery trickle;
  trickle.gap = 1ms;  // half a second of the moving clock
  trickling->setDelivery(trickle);
  auto answering = node("NEMA", "WS-A");

  ZepStatus status({ring});
  status.loadNems("T", trickling->address());
  status.loadNems("A", answering->address());
  const auto start = clock.steadyNow();
  status.getAllNemInfo(1);
  {
    TimeMover time(clock);
    ASSERT_TRUE(eventually([&] { return status.isDataReady(); }));
  }
  // Each node's deadlines: 30 s to connect and 30 s for the whole reply.
  EXPECT_LT(clock.steadyNow() - start, 2 * 60s);
  const auto records = status.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].nodeId, "A");
  const auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_NE(l[0].find("  Recv Err = 110 IPAddr = " + trickling->address()), std::string::npos) << l[0];
}

// The wait for the connection: a node that refuses it (or cannot be
// reached) is the connect's failure; a wait that runs out, or fails for any
// other cause, writes the wait's own line.
class ZepStatusConnectWait : public ZepStatusRun {};

TEST_F(ZepStatusConnectWait, ARefusalIsTheConnectsAndAWaitThatEndsOtherwiseItsOwn) {
  const struct {
    int wsa;
    const char* line;
  } cases[] = {
      {vor::net::kWsaECONNREFUSED, " Connect Err = 111 IPAddr = 10.1.1.5"},
      {vor::net::kWsaETIMEDOUT, " Select Err = 110 IPAddr = 10.1.1.5"},
      {vor::net::kWsaEINVAL, " Select Err = 22 IPAddr = 10.1.1.5"},
      {vor::net::kWsaENOTSOCK, " Select Err = 88 IPAddr = 10.1.1.5"},
  };
  for (const auto& c : cases) {
    ExchangeResult r;
    r.failedStep = Step::WritableWait;
    r.error = c.wsa;
    EXPECT_EQ(vor::zepstat::failureMessage(r, "10.1.1.5"), c.line) << c.wsa;
  }

  // A node whose connects are never answered holds the run for the wait,
  // then leaves the wait's line; a node nobody listens at, the connect's.
  const std::string unanswered = vor::nemsim::uniqueLoopbackAddress();
  vor::nemsim::UnansweredPort port(unanswered, vor::nodequery::kQueryPort);
  ASSERT_TRUE(port.ok());
  const std::string refusing = vor::nemsim::uniqueLoopbackAddress();
  ZepStatus status({ring});
  status.loadNems("U", unanswered);
  status.loadNems("R", refusing);
  const auto start = clock.steadyNow();
  status.getAllNemInfo(1);
  {
    TimeMover time(clock);
    ASSERT_TRUE(eventually([&] { return status.isDataReady(); }));
  }
  EXPECT_GE(clock.steadyNow() - start, 30s);
  EXPECT_TRUE(status.records().empty());
  const auto l = lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_NE(l[0].find("  Select Err = 110 IPAddr = " + unanswered), std::string::npos) << l[0];
  EXPECT_NE(l[1].find("  Connect Err = 111 IPAddr = " + refusing), std::string::npos) << l[1];
}

TEST_F(ZepStatusRun, EachRunReplacesThePreviousRecords) {
  TimeMover time(clock);
  auto a = node("NEMA", "WS-A");
  auto b = node("NEMB", "WS-B");
  ZepStatus status({ring});

  status.loadNems("A", a->address());
  status.getAllNemInfo(0);
  ASSERT_TRUE(eventually([&] { return status.isDataReady(); }));
  EXPECT_TRUE(status.isDeviceConnected("NEMA", 50020).answered);
  EXPECT_EQ(status.queuedNodes(), 0u);

  status.loadNems("B", b->address());
  status.getAllNemInfo(0);
  ASSERT_TRUE(eventually([&] { return status.isDataReady(); }));
  ASSERT_EQ(status.records().size(), 1u);
  EXPECT_EQ(status.records()[0].nodeId, "B");
  EXPECT_FALSE(status.isDeviceConnected("NEMA", 50020).answered);
  EXPECT_EQ(status.isDeviceConnected("NEMB", 50020).description, "WS-B");
  // Each node was asked once: the first run's node is not asked again.
  EXPECT_EQ(a->requests().size(), 1u);

  // A run over no nodes leaves no records: the answer is -1 again.
  status.getAllNemInfo(0);
  ASSERT_TRUE(eventually([&] { return status.isDataReady(); }));
  EXPECT_EQ(status.isDeviceConnected("NEMB", 50020).status, -1);
}

TEST_F(ZepStatusRun, LoadAndRunRequestsDuringARunAreQueued) {
  auto silent = node("NEMS", "WS-S", QueryFault::Silence);
  auto late = node("NEML", "WS-L");
  ZepStatus status({ring});
  status.loadNems("S", silent->address());
  status.getAllNemInfo(0);
  // Simulated time stands still: the run is held by the silent node.
  ASSERT_TRUE(eventually([&] { return silent->requests().size() == 1; }));

  status.loadNems("L", late->address());
  status.getAllNemInfo(0);
  EXPECT_FALSE(status.isDataReady());
  EXPECT_EQ(status.queuedNodes(), 1u);  // not taken into the run in progress
  EXPECT_TRUE(late->requests().empty());

  TimeMover time(clock);
  ASSERT_TRUE(eventually([&] { return status.isDataReady(); }));
  // The queued run followed and replaced the first run's (empty) results.
  ASSERT_EQ(status.records().size(), 1u);
  EXPECT_EQ(status.records()[0].nodeId, "L");
  EXPECT_EQ(late->requests().size(), 1u);
  EXPECT_EQ(status.queuedNodes(), 0u);
}

TEST_F(ZepStatusRun, StopEndsTheRunAfterTheNodeInProgress) {
  auto silent = node("NEMS", "WS-S", QueryFault::Silence);
  auto next = node("NEMN", "WS-N");
  auto status = std::make_unique<ZepStatus>(ZepStatus::Options{ring});
  status->loadNems("S", silent->address());
  status->loadNems("N", next->address());
  status->getAllNemInfo(0);
  ASSERT_TRUE(eventually([&] { return silent->requests().size() == 1; }));

  EXPECT_FALSE(status->stop(0s));  // the silent node still holds it
  status->getAllNemInfo(0);        // refused once stopping
  TimeMover time(clock);
  status.reset();                  // waits for the silent node's bounded wait
  EXPECT_TRUE(next->requests().empty());
}

TEST(ZepStatusSwitch, SwitchesInAnyCaseWithDashOrSlash) {
  using vor::zepstat::Switch;
  struct Case {
    std::vector<std::string> args;
    Switch expected;
  } cases[] = {
      {{}, Switch::None},
      {{"-Service"}, Switch::Service},
      {{"/SERVICE"}, Switch::Service},
      {{"-regserver"}, Switch::RegServer},
      {{"/UnregServer"}, Switch::UnregServer},
      {{"-RunService"}, Switch::RunService},
      {{"-Embedding"}, Switch::Embedding},
      {{"Service"}, Switch::None},
      {{"-Services"}, Switch::None},
      {{"-"}, Switch::None},
      {{"x", "/regServer", "-Service"}, Switch::RegServer},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vor::zepstat::parseSwitch(c.args), c.expected) << ::testing::PrintToString(c.args);
}

TEST(ZepStatusUnit, ProgramAndHiveAreQuotedForSystemd) {
  const auto text = vor::zepstat::unitText("/opt/my vor/Bin/Sten\"net%$", "/srv/100% \\reg");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("ExecStart=\"/opt/my vor/Bin/Sten\\\"net%%$$\" -RunService\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("\"VOR_REGISTRY=/srv/100%% \\\\reg\""), std::string::npos) << *text;
  EXPECT_EQ(text->find('@'), std::string::npos) << *text;

  std::string error;
  EXPECT_FALSE(vor::zepstat::unitText("/opt/vor\n/Stennet", "/reg", &error));
  EXPECT_FALSE(error.empty());
}
