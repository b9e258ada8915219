// VorAPICustom's window members against windows of other processes
// (windows_test_peer) and of the test process itself.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "executive_services/ostrankit/ostrankit.h"
#include "platform/bus/in_process.h"
#include "platform/windows/tests/windows_test_support.h"
#include "platform/windows/windows.h"

namespace vor::ostrankit {
namespace {

using windows::Handle;
using windows::testing::Peer;
using windows::testing::PeerMessage;

constexpr std::uint32_t kSentinel = Peer::kSentinel;

// Tests open windows in peer processes, call a member through api, then settle the peer and
// compare what its windows received.
class OstrankitWindows : public ::testing::Test {
 protected:
  void SetUp() override { windows::testing::ensureApp(); }

  // Posting returns before the message is received, so a test must settle a peer before it reads
  // posted(). Without that, a missing message could merely be late.
  static void settle(const Peer& peer) { peer.settle(); }

  // What the peer's windows were posted, sentinels left out, in order.
  static std::vector<PeerMessage> posted(const Peer& peer) {
    // A copy of all that the peer has received since it started. Messages from earlier calls in
    // the same test are therefore still in it.
    auto all = peer.messages();
    all.erase(std::remove_if(all.begin(), all.end(), [](const PeerMessage& m) { return m.msg == kSentinel; }),
              all.end());
    return all;
  }

  VorAPICustom api;
};

TEST_F(OstrankitWindows, SearchesFindCaptionTextsInOtherProcesses) {
  // Checked before the peer exists, so the hits below can only come from its windows. A window
  // with such a caption left open elsewhere on the desktop would fail these lines.
  EXPECT_EQ(api.FindVorRunningEmulators("Port:"), "False");
  EXPECT_EQ(api.IsOstranRunning(), 0);
  EXPECT_EQ(api.IsVorFileTransferRunning(), 0);

  Peer peer({"Typer 7 Port:50020 10.1.2.3", "Vor Executive - Node Overview", "Hoxley File Transfer"});
  EXPECT_EQ(api.FindVorRunningEmulators("Port:"), "True");
  EXPECT_EQ(api.FindVorRunningEmulators("port:"), "False");  // case counts
  EXPECT_EQ(api.FindVorRunningEmulators("Port:50030"), "False");
  EXPECT_EQ(api.IsOstranRunning(), 1);
  EXPECT_EQ(api.IsVorFileTransferRunning(), 1);
  EXPECT_EQ(api.GetEmulatorHWNDID("Port:50020"), static_cast<std::int32_t>(peer.handle(0)));
  EXPECT_EQ(api.GetEmulatorHWNDID("Port:50030"), 0);

  // The searches must look at the windows open now: once the process is gone, its captions may no
  // longer be found.
  peer.kill();
  EXPECT_EQ(api.IsOstranRunning(), 0);
  EXPECT_EQ(api.FindVorRunningEmulators("Port:"), "False");
}

TEST_F(OstrankitWindows, WithTwoMatchesTheOldestWindowIsTheOne) {
  Peer first({"Lyr1 Port:50020"});
  // Belongs to the test process and is created between the two peers, so it is second in age. When
  // the first peer is killed it must win over the third, which also shows that the caller's own
  // windows are searched.
  windows::Window own("Lyr1 Port:50030", {});
  Peer third({"Lyr1 Port:50040"});
  EXPECT_EQ(api.GetEmulatorHWNDID("Lyr1 Port:"), static_cast<std::int32_t>(first.handle(0)));
  EXPECT_GT(api.GetEmulatorHWNDID("Lyr1 Port:"), 0);  // handles stay positive in 32 bits
  first.kill();
  EXPECT_EQ(api.GetEmulatorHWNDID("Lyr1 Port:"), static_cast<std::int32_t>(own.handle()));
}

TEST_F(OstrankitWindows, ReconnectGoesToEveryMatchingWindowOnce) {
  Peer peer({"Typer Port:50020", "Lyr2 Station Port:50440", "Lyr2 Station", "Configurator"});
  // 10.1.2.245 as a Long whose top bit is set: the bits arrive as they were.
  const auto ip = static_cast<std::int32_t>(0xF502010Au);
  EXPECT_EQ(api.PostReConnectMessageToAllEmulators("Port:", ip), 1);
  settle(peer);
  // Only the two captions with "Port:" get the message. "Lyr2 Station" does not, as this member
  // makes no second round for stations.
  EXPECT_EQ(posted(peer), (std::vector<PeerMessage>{{peer.handle(0), 0x527, 3505, ip}, {peer.handle(1), 0x527, 3505, ip}}));
}

TEST_F(OstrankitWindows, ConfigDoneGoesToTheNamedWindowsThenToTheStations) {
  Peer peer({"Typer Port:50020", "Lyr2 Station Port:50440", "Lyr2 Station", "Lyr1 Port:50100", "Configurator"});
  const Handle typer = peer.handle(0), lyr2Port = peer.handle(1), lyr2 = peer.handle(2), lyr1 = peer.handle(3);

  EXPECT_EQ(api.PostLyr2ButtonDoneMessage("Port:", 357), 1);
  settle(peer);
  // "Port:" first, in window order; then "Lyr2": the station with a port
  // in its caption gets it twice.
  EXPECT_EQ(posted(peer), (std::vector<PeerMessage>{{typer, 0x528, 68, 357},
                                                    {lyr2Port, 0x528, 68, 357},
                                                    {lyr1, 0x528, 68, 357},
                                                    {lyr2Port, 0x528, 68, 357},
                                                    {lyr2, 0x528, 68, 357}}));

  // Its caption has no port, so only the second round, for "Lyr1", can reach it. The window of
  // port 50100 matches in both rounds and gets the message twice.
  Peer second({"Lyr1 Keyboard"});
  EXPECT_EQ(api.PostLyr1ConfigDoneMessage("Port:50100", 358), 1);
  settle(peer);
  settle(second);
  const auto all = posted(peer);
  // Guards the iterator below, since begin() + 5 would run past the end if fewer messages had
  // arrived.
  ASSERT_GE(all.size(), 5u) << "the first messages were not all posted";
  EXPECT_EQ(std::vector<PeerMessage>(all.begin() + 5, all.end()),
            (std::vector<PeerMessage>{{lyr1, 0x529, 69, 358}, {lyr1, 0x529, 69, 358}}));
  EXPECT_EQ(posted(second), (std::vector<PeerMessage>{{second.handle(0), 0x529, 69, 358}}));
}

TEST_F(OstrankitWindows, NoMatchPostsNothingAndStillAnswersOne) {
  // The caption contains neither "Lyr1" nor "Lyr2", so the round for the stations finds nothing
  // either. The 1 that comes back therefore does not tell whether any window was reached.
  Peer peer({"Typer Port:50020"});
  EXPECT_EQ(api.PostReConnectMessageToAllEmulators("Port:99999", 1), 1);
  EXPECT_EQ(api.PostLyr2ButtonDoneMessage("Port:99999", 357), 1);
  EXPECT_EQ(api.PostLyr1ConfigDoneMessage("Port:99999", 357), 1);
  settle(peer);
  EXPECT_TRUE(posted(peer).empty());
}

// Late-bound callers create the class through the class table and call
// members by name or dispatch ID.
TEST_F(OstrankitWindows, LateBoundCallersReachTheSameMembers) {
  offerClass();
  // Offering the class is not enough to create it. It takes registerServer as well, after which
  // the version-independent ID, the versioned ID and the class ID all work.
  EXPECT_THROW(bus::createInProcess<VorAPICustom>(kVersionIndependentProgId), bus::Error);  // not registered yet
  registerServer();
  auto obj = bus::createInProcess<VorAPICustom>(kVersionIndependentProgId);
  ASSERT_TRUE(obj);
  EXPECT_TRUE(bus::createInProcess<VorAPICustom>(kProgId));
  EXPECT_TRUE(bus::createInProcess<VorAPICustom>(kClassId));

  Peer peer({"Typer Port:50020", "Vor Executive"});
  std::vector<bus::Value> args{std::string("Port:")};
  bus::CallArgs call(args);
  // Written in lower case on purpose: members are found by name whatever the case, unlike the
  // caption text passed in, where case counts.
  EXPECT_EQ(obj->invoke("findvorrunningemulators", call), bus::Value(std::string("True")));
  std::vector<bus::Value> none;
  bus::CallArgs noArgs(none);
  EXPECT_EQ(obj->invokeId(2, noArgs), bus::Value(std::int16_t(1)));  // IsOstranRunning: Integer 1
  std::vector<bus::Value> name{std::string("Port:50020")};
  bus::CallArgs byId(name);
  EXPECT_EQ(obj->invokeId(3, byId), bus::Value(static_cast<std::int32_t>(peer.handle(0))));
  std::vector<bus::Value> post{std::string("Port:"), std::int32_t(357)};
  bus::CallArgs postArgs(post);
  // ID 12 reaches PostLyr2ButtonDoneMessage, as the 0x528 message below shows. The caption has no
  // "Lyr2", so it arrives once.
  EXPECT_EQ(obj->invokeId(12, postArgs), bus::Value(std::int16_t(1)));
  settle(peer);
  EXPECT_EQ(posted(peer), (std::vector<PeerMessage>{{peer.handle(0), 0x528, 68, 357}}));

  EXPECT_THROW(obj->invokeId(5, noArgs), bus::Error);  // DISPID 5 is not used
  // Leaves the class unregistered again, which the first check of this test relies on if it is run
  // repeatedly in one process.
  EXPECT_TRUE(unregisterServer());
  EXPECT_THROW(bus::createInProcess<VorAPICustom>(kVersionIndependentProgId), bus::Error);
}

}  // namespace
}  // namespace vor::ostrankit
