// Across processes: events, calls back into a waiting caller, and a server
// that has gone or is busy. The servers are the test servers
// (test_server.cpp), each test on a bus of its own.
#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <csignal>
#include <thread>

#include <QDBusVariant>

#include "platform/bus/tests/bus_test_support.h"
#include "platform/bus/tests/test_classes.h"
#include "platform/bus/wire.h"
#include "platform/clock/clock.h"

namespace vor::bus::testing {
namespace {

TEST_F(BusActivationTest, EventsComeBackFromAnotherProcess) {
  Object o = Object::create(kMultiProgId);
  std::vector<Value> heard;
  o.onEvent([&](const std::string& name, const std::vector<Value>& args) {
    if (name == "Notice") heard = args;
  });
  o.call("Fire", {"Notice", 0x512, values::Bytes{1, 2, 3}});
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(heard, (std::vector<Value>{0x512, values::Bytes{1, 2, 3}}));
}

// The test process serves BusTest.Peer as a window program would, so the
// server can create it and call back while the test waits for its answer.
class BusCallBackTest : public BusActivationTest {
 protected:
  void SetUp() override {
    BusActivationTest::SetUp();
    server = std::make_unique<Server>("bus_tests", ClassKind::WindowProgram,
                                      std::vector<ServedClass>{thingClass(kPeerProgId, kPeerClsid)});
    server->registerClasses(QCoreApplication::applicationFilePath().toStdString());
    ASSERT_TRUE(server->start());
  }
  std::unique_ptr<Server> server;
};

TEST_F(BusCallBackTest, ACallsBWhichCallsABackBeforeAnswering) {
  Object b = Object::create(kMultiProgId);
  EXPECT_EQ(b.call("CallBack", {kPeerProgId, "Echo", "from A"}), Value("from A"));
  // Three levels each way: A -> B -> A -> B -> A -> B -> A.
  const std::string trace = b.call("Bounce", {kPeerProgId, 5}).toString();
  const std::string a = std::to_string(::getpid()), bpid = std::to_string(pidOf(b));
  EXPECT_EQ(trace, "pid " + a + " < pid " + bpid + " < pid " + a + " < pid " + bpid + " < pid " + a + " < pid " + bpid);
}

TEST_F(BusCallBackTest, AProgramMayCreateAClassItServesItself) {
  Object self = Object::create(kPeerProgId);
  EXPECT_EQ(self.serverName(), Bus::session().uniqueName());
  EXPECT_EQ(self.call("Pid"), Value(std::int32_t(::getpid())));
  EXPECT_EQ(server->objectCount(), 1);
  self.release();
  EXPECT_TRUE(pumpUntil([&] { return server->objectCount() == 0; }));
}

// Several calls waited on at once: each gets its own answer in the order
// asked, a server that keeps silent costs only its own answer, and the wait
// serves a call back into this process meanwhile.
TEST_F(BusCallBackTest, CallAllWaitsOnEveryReplyAtOnce) {
  const QString flag = qEnvironmentVariable("VOR_TEST_SCRATCH") + QStringLiteral("/go-on");
  QFile::remove(flag);  // not yet given: another case of this program may have left it
  Object silent = Object::create(kSingleProgId);
  Object b = Object::create(kMultiProgId);
  Object c = Object::create(kSingleProgId);
  auto invoke = [](const Object& o, const char* member, const std::vector<Value>& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(o.serverName(), o.path(), wire::kDispatchInterface, "Invoke");
    m.setArguments({QString::fromLatin1(member), wire::encodeList(args)});
    return m;
  };
  auto result = [](const std::optional<QDBusMessage>& reply) {
    if (!reply || reply->type() != QDBusMessage::ReplyMessage) return Value(std::string("no answer"));
    return wire::decode(reply->arguments().at(0).value<QDBusVariant>().variant());
  };
  const std::vector<QDBusMessage> calls = {
      invoke(silent, "WaitForFile", {flag.toStdString()}),
      invoke(b, "CallBack", {kPeerProgId, "Echo", "from A"}),
      invoke(c, "Echo", {"c"}),
      QDBusMessage::createMethodCall(wire::sharedServerName("NobodyServesThis"), wire::kObjectsPath,
                                     wire::kDispatchInterface, "Invoke"),
  };
  const auto replies = Bus::session().callAll(calls, std::chrono::milliseconds(500));
  QFile(flag).open(QIODevice::WriteOnly);
  ASSERT_EQ(replies.size(), calls.size());
  EXPECT_FALSE(replies[0]);
  EXPECT_EQ(result(replies[1]), Value("from A"));
  EXPECT_EQ(result(replies[2]), Value("c"));
  ASSERT_TRUE(replies[3]);
  EXPECT_EQ(wire::decodeError(*replies[3]).kind(), ErrorKind::ServerUnavailable);
  EXPECT_TRUE(Bus::session().callAll({}, std::chrono::milliseconds(500)).empty());
}

TEST_F(BusActivationTest, ACallToAKilledServerFailsAt462WithoutWaitingOut) {
  // Simulated time stands still: only an answer from the bus can end these
  // calls, never a time-out.
  clock::ManualClock frozen;
  clock::Clock::install(&frozen);
  Object o = Object::create(kMultiProgId);
  const auto pid = pidOf(o);
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(pumpUntil([&] { return !processRunning(pid); }));
  for (int i = 0; i < 2; ++i) {
    try {
      o.call("Echo", {1});
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::ServerUnavailable) << e.what();
      EXPECT_EQ(e.number(), 462);
    }
  }
  // A server that dies in the middle of a call.
  Object p = Object::create(kSingleProgId);
  try {
    p.call("Die");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 462) << e.what();
  }
  clock::Clock::install(nullptr);
}

TEST_F(BusActivationTest, ABusyServerIsReportedBusyNotGone) {
  const QString flag = qEnvironmentVariable("VOR_TEST_SCRATCH") + QStringLiteral("/go-on");
  Object blocker = Object::create(kMultiProgId);
  Object other = Object::create(kMultiProgId);
  std::atomic<bool> waiting{false};
  blocker.onEvent([&](const std::string& name, const std::vector<Value>&) {
    if (name == "waiting") waiting = true;
  });
  std::atomic<bool> done{false};
  std::thread t([&] {
    blocker.call("WaitForFile", {flag.toStdString()});
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return waiting.load(); }));
  try {
    other.call("Echo", {1}, CallOptions::within(std::chrono::milliseconds(300)));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Busy) << e.what();
  }
  QFile(flag).open(QIODevice::WriteOnly);
  EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
  t.join();
  EXPECT_EQ(other.call("Echo", {2}), Value(2));
}

}  // namespace
}  // namespace vor::bus::testing
