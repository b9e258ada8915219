// Calls, objects, by-reference outputs, Missing, events, errors and the
// apartment's waiting rules, with the server in this process on a
// connection of its own.
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "platform/bus/apartment.h"
#include "platform/bus/tests/bus_test_support.h"
#include "platform/bus/tests/test_classes.h"
#include "platform/bus/wire.h"
#include "platform/clock/clock.h"

namespace vor::bus::testing {
namespace {

using values::Variant;

using BusCallTest = LocalServerTest;

TEST_F(BusCallTest, MembersAreFoundByNameInAnyCaseAndByDispatchId) {
  Object o = create();
  EXPECT_EQ(o.call("Echo", {"abc"}), Value("abc"));
  EXPECT_EQ(o.call("eCHO", {5}), Value(5));
  EXPECT_EQ(o.call(DispId{1}, {Variant(std::int16_t(7))}), Value(std::int16_t(7)));
  EXPECT_EQ(o.call(DispId{12}, {Strings{"a", "b"}}), Value("a|b"));
}

// A server stopped and then destroyed leaves its connection free for another
// server of the same program, as one destroyed while serving does.
TEST_F(BusCallTest, AServerEndedOnAConnectionLetsTheNextOneServeThere) {
  for (bool stopFirst : {true, false}) {
    const QString name = server->busName();
    if (stopFirst) server->stop();
    server.reset();
    serverBus->releaseName(name);
    server = std::make_unique<Server>("bus_tests", ClassKind::WindowProgram,
                                      std::vector<ServedClass>{thingClass(kPeerProgId, kPeerClsid)}, *serverBus);
    ASSERT_TRUE(server->start()) << stopFirst;
    EXPECT_EQ(create().call("Echo", {"abc"}), Value("abc")) << stopFirst;
  }
}

TEST_F(BusCallTest, ValuesSurviveTheTripUnchanged) {
  Object o = create();
  const std::string withNul("a\0b", 3);
  const std::string notUtf8("caf\xe9");
  const std::vector<Value> values = {
      Value(),
      Value(Variant::null()),
      Value(std::int16_t(-32768)),
      Value(std::int32_t(2147483647)),
      Value(1.5f),
      Value(-2.25),
      Value(values::CurrencyValue{-123456789}),
      Value(Variant::date(36957.5871)),
      Value(""),
      Value("Grüße, 東京"),
      Value(withNul),
      Value(notUtf8),
      Value(std::uint8_t(255)),
      Value(values::Bytes{}),
      Value(values::Bytes{0, 1, 2, 0xff}),
      Value(Strings{}),
      Value(Strings{"one", "", "drei"}),
  };
  for (const auto& v : values) EXPECT_EQ(o.call("Echo", {v}), v) << describe(v);
}

TEST_F(BusCallTest, BooleansTravelAsTheIntegersMinusOneAndZero) {
  Object o = create();
  EXPECT_EQ(o.call("Echo", {true}), Value(std::int16_t(-1)));
  EXPECT_EQ(o.call("Echo", {false}), Value(std::int16_t(0)));
  EXPECT_TRUE(o.call("Echo", {true}).toBool());
}

TEST_F(BusCallTest, ByReferenceArgumentsComeBackWithTheirFinalValues) {
  Object o = create();
  std::vector<Value> args{"left", 2};
  EXPECT_TRUE(o.callRef("Swap", args).isEmpty());
  EXPECT_EQ(args[0], Value(2));
  EXPECT_EQ(args[1], Value("left"));
}

TEST_F(BusCallTest, OutputsAreWrittenOnlyWhereTheCallerPassedAPlace) {
  Object o = create();
  std::vector<Value> args{Value(), Value::missing(), "x"};
  EXPECT_EQ(o.callRef("Fill", args), Value(2));
  EXPECT_EQ(args[0], Value("out1"));
  EXPECT_TRUE(args[1].isMissing());
  EXPECT_EQ(args[2], Value("out3"));
  // The server sees Missing, not Empty.
  EXPECT_EQ(o.call("Describe", {Value::missing(), Value()}), Value(Strings{"Missing", "Empty"}));
}

TEST_F(BusCallTest, ErrorsKeepTheirNumbersAndTexts) {
  Object o = create();
  struct Case {
    const char* member;
    std::vector<Value> args;
    ErrorKind kind;
    std::int32_t number;
  };
  const Case cases[] = {
      {"NoSuchMember", {}, ErrorKind::UnknownMember, 438},
      {"Echo", {}, ErrorKind::BadArguments, 450},
      {"Echo", {1, 2}, ErrorKind::BadArguments, 450},
      {"Concat", {"not an array"}, ErrorKind::BadArguments, 13},
      {"Reverse", {Variant::null()}, ErrorKind::BadArguments, 94},
      {"Fail", {Value::missing(), "x"}, ErrorKind::BadArguments, 449},
      {"Fail", {70000.0, "x"}, ErrorKind::Server, 70000},
      {"Fail", {1e12, "x"}, ErrorKind::BadArguments, 6},
      {"Fail", {-2147221504 + 513, "Volume not mounted"}, ErrorKind::Server, -2147221504 + 513},
  };
  for (const auto& c : cases) {
    try {
      o.call(c.member, c.args);
      ADD_FAILURE() << c.member << " did not fail";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.member << ": " << e.what();
      EXPECT_EQ(e.number(), c.number) << c.member << ": " << e.what();
    }
  }
  try {
    o.call("Fail", {1001, "Volume not mounted"});
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "Volume not mounted");
  }
  try {
    o.call(DispId{99});
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 438);
  }
}

TEST_F(BusCallTest, AReferenceThatHoldsNothingGivesError91) {
  Object o;
  try {
    o.call("Echo", {1});
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::ObjectNotSet);
    EXPECT_EQ(e.number(), 91);
  }
  Object p = create();
  p.release();
  EXPECT_THROW(p.call("Echo", {1}), Error);
}

TEST_F(BusCallTest, ObjectsAreCountedAndReleasedWithTheirLastReference) {
  std::vector<int> counts;
  server->setObjectCountHandler([&](int n) { counts.push_back(n); });
  Object a = create();
  Object copy = a;
  Object b = create();
  EXPECT_EQ(server->objectCount(), 2);
  a.release();
  ASSERT_TRUE(pumpUntil([&] { return true; }, 1));
  EXPECT_EQ(copy.call("ObjectCount"), Value(2));  // the copy still holds it
  copy.release();
  b.release();
  ASSERT_TRUE(pumpUntil([&] { return server->objectCount() == 0; }));
  EXPECT_EQ(counts.back(), 0);
}

TEST_F(BusCallTest, ObjectsOfAClientThatLeavesTheBusAreReleased) {
  auto clientBus = Bus::open();
  CreateOptions options;
  options.bus = clientBus.get();
  Object mine = create();
  Object theirs = Object::createOn(server->busName(), kPeerProgId, options);
  Object theirs2 = Object::createOn(server->busName(), kPeerProgId, options);
  EXPECT_EQ(server->objectCount(), 3);
  clientBus->close();
  ASSERT_TRUE(pumpUntil([&] { return server->objectCount() == 1; }));
  EXPECT_EQ(mine.call("ObjectCount"), Value(1));
}

TEST_F(BusCallTest, EventsReachTheClientWithTheirArguments) {
  Object o = create();
  std::vector<std::pair<std::string, std::vector<Value>>> heard;
  o.onEvent([&](const std::string& name, const std::vector<Value>& args) { heard.emplace_back(name, args); });
  o.call("Fire", {"Progress", 42, "half"});
  o.call("Fire", {"Done"});
  ASSERT_TRUE(pumpUntil([&] { return heard.size() == 2; }));
  EXPECT_EQ(heard[0].first, "Progress");
  EXPECT_EQ(heard[0].second, (std::vector<Value>{42, "half"}));
  EXPECT_EQ(heard[1].first, "Done");
  EXPECT_TRUE(heard[1].second.empty());
}

TEST_F(BusCallTest, EventsOfOneObjectDoNotReachSubscribersOfAnother) {
  Object a = create();
  Object b = create();
  int heardA = 0, heardB = 0;
  a.onEvent([&](const std::string&, const std::vector<Value>&) { ++heardA; });
  b.onEvent([&](const std::string&, const std::vector<Value>&) { ++heardB; });
  b.call("Fire", {"x"});
  a.call("Fire", {"y"});
  ASSERT_TRUE(pumpUntil([&] { return heardA == 1 && heardB == 1; }));
}

// A served member that records whether other queued work of the process ran
// while the caller waited.
TEST_F(BusCallTest, QueuedWorkAndTimersWaitUntilTheOutermostCallReturns) {
  Object o = create();
  bool posted = false, timer = false, duringEvent = true;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { posted = true; }, Qt::QueuedConnection);
  QTimer::singleShot(0, [&] { timer = true; });
  o.onEvent([&](const std::string&, const std::vector<Value>&) { duringEvent = posted || timer; });
  // The event is served inside the next call's wait, like an incoming call.
  o.call("Fire", {"x"});
  o.call("Echo", {1});
  EXPECT_FALSE(posted);
  EXPECT_FALSE(timer);
  ASSERT_TRUE(pumpUntil([&] { return posted && timer; }));
  EXPECT_FALSE(duringEvent);
}

// The work of a served object that no call of its client's holds (a window
// message's, a stop signal's) may wait, and its client may let go of it or
// leave the bus meanwhile, served in that wait. The release counts at once;
// the object goes once the outermost wait has returned, never under the
// work that waited.
TEST_F(BusCallTest, AnObjectLetGoInsideAWaitGoesOnceTheOutermostWaitHasReturned) {
  struct Counted : Thing {
    explicit Counted(int& gone) : gone(gone) {}
    ~Counted() override { ++gone; }
    int& gone;
  };
  int gone = 0;
  ServedClass counted = thingClass("BusTest.Counted", "{6F1C2A10-0000-4000-8000-000000000005}");
  counted.create = [&gone] { return std::make_unique<Counted>(gone); };
  auto countedBus = Bus::open();
  Server countedServer("bus_tests_counted", ClassKind::MultipleUse, {counted}, *countedBus);
  ASSERT_TRUE(countedServer.start());
  Object waitedOn = create();
  for (bool leaves : {false, true}) {
    SCOPED_TRACE(leaves ? "the client leaves the bus" : "the client lets go");
    auto clientBus = Bus::open();
    CreateOptions options;
    options.bus = clientBus.get();
    Object held = Object::createOn(countedServer.busName(), "BusTest.Counted", options);
    const int before = gone;
    int goneInTheWait = -1;
    // Runs in the wait below, before the call it waits for is served.
    detail::Apartment::instance().post([&] {
      if (leaves)
        clientBus->close();
      else
        held.release();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(testsupport::kLongWaitSeconds);
      while (countedServer.objectCount() != 0 && std::chrono::steady_clock::now() < until)
        detail::Apartment::instance().pause(std::chrono::milliseconds(10));
      goneInTheWait = gone - before;
    });
    // The object's work: a call that waits.
    EXPECT_EQ(waitedOn.call("Echo", {1}), Value(1));
    ASSERT_EQ(countedServer.objectCount(), 0) << "the release was not served in the wait";
    EXPECT_EQ(goneInTheWait, 0) << "the object went inside the wait";
    EXPECT_EQ(gone, before) << "the object went before the work that waited was done";
    EXPECT_TRUE(pumpUntil([&] { return gone == before + 1; })) << "the object never went";
  }
  countedServer.stop();
}

// Work queued for the apartment before a wait runs in that wait, also when
// the reply it waits for has come already (a busy machine can deliver the
// reply before the caller's thread reaches its wait).
TEST_F(BusCallTest, WorkQueuedBeforeAWaitRunsInItThoughItsReplyCameFirst) {
  auto& apartment = detail::Apartment::instance();
  const std::uint64_t id = apartment.openCall();
  apartment.completeCall(id, QDBusMessage::createSignal("/", "vor.test", "Ready"));
  // Shared: work that misses the wait runs later from the event loop.
  auto ranInTheWait = std::make_shared<bool>(false);
  apartment.post([&apartment, ranInTheWait] { *ranInTheWait = apartment.insideWait(); });
  ASSERT_TRUE(apartment.waitReply(id, clock::Clock::current().steadyNow() + std::chrono::seconds(1)));
  EXPECT_TRUE(*ranInTheWait) << "the work queued before the wait did not run in it";
}

TEST_F(BusCallTest, ACallServedInsideAWaitMayCallOutAgain) {
  // The test process is both ends: the call to the local class runs in the
  // wait of the outer call and makes a call of its own.
  ClassEntry e;
  e.clsid = kPeerClsid;
  e.progIds = {kPeerProgId};
  e.kind = ClassKind::WindowProgram;
  e.server = QCoreApplication::applicationDirPath().toStdString() + "/bus_tests";
  ClassTable::add(e);
  Object o = create();
  EXPECT_EQ(o.call("CallBack", {kPeerProgId, "Echo", "deep"}), Value("deep"));
}

TEST_F(BusCallTest, TheIdleRuleCountsFromTheLastReleaseOnTheProcessClock) {
  clock::ManualClock manual;
  clock::Clock::install(&manual);
  int idle = 0;
  server->quitWhenIdle(std::chrono::seconds(5), [&] { ++idle; });
  Object o = create();
  manual.advance(std::chrono::seconds(60));
  ASSERT_TRUE(pumpUntil([] { return true; }, 1));
  EXPECT_EQ(idle, 0);  // an object lives
  o.release();
  ASSERT_TRUE(pumpUntil([&] { return server->objectCount() == 0; }));
  manual.advance(std::chrono::seconds(4));
  Object again = create();  // a client within five seconds
  again.release();
  ASSERT_TRUE(pumpUntil([&] { return server->objectCount() == 0; }));
  manual.advance(std::chrono::seconds(4));
  QCoreApplication::processEvents();
  EXPECT_EQ(idle, 0);
  manual.advance(std::chrono::seconds(1));
  ASSERT_TRUE(pumpUntil([&] { return idle == 1; }));
  clock::Clock::install(nullptr);
}

TEST_F(BusCallTest, TheServerCanBeDrivenByHandWithGdbus) {
  if (QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty()) GTEST_SKIP() << "gdbus is not installed";
  Object o = create();
  QProcess gdbus;
  gdbus.start(QStringLiteral("gdbus"),
              {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), server->busName(),
               QStringLiteral("--object-path"), o.path(), QStringLiteral("--method"),
               QStringLiteral("com.brakmoor.vor.Dispatch.Invoke"), QStringLiteral("fill"),
               QStringLiteral("[<'text'>, <(10, <-2147352572>)>, <int16 -1>]")});
  ASSERT_TRUE(pumpUntil([&] { return gdbus.state() == QProcess::NotRunning; }));
  EXPECT_EQ(gdbus.exitCode(), 0) << gdbus.readAllStandardError().toStdString();
  EXPECT_EQ(gdbus.readAllStandardOutput().trimmed().toStdString(),
            "(<2>, [<'out1'>, <(10, <-2147352572>)>, <'out3'>])");
}

// The Thing class served free-threaded: its calls are answered on QtDBus's
// thread, where they arrive.
class FreeThreadedCallTest : public LocalServerTest {
 protected:
  void SetUp() override {
    ensureApp();
    serverBus = Bus::open();
    ServedClass thing = thingClass(kPeerProgId, kPeerClsid);
    thing.freeThreaded = true;
    server = std::make_unique<Server>("bus_tests", ClassKind::WindowProgram, std::vector<ServedClass>{thing},
                                      *serverBus);
    ASSERT_TRUE(server->start());
  }

  // Runs `work` on a thread of its own while this (the apartment) thread
  // waits without serving anything; false when it did not end within 20 s.
  static bool whileApartmentBlocked(const std::function<void()>& work) {
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::thread worker([&] {
      work();
      done.set_value();
    });
    const bool inTime = ended.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    worker.join();
    return inTime;
  }
};

TEST_F(FreeThreadedCallTest, CallsAreAnsweredWhileTheApartmentThreadIsBusy) {
  Object o = create();
  Value echoed, missing, tooFew;
  std::vector<Value> swapped{"left", 2};
  ASSERT_TRUE(whileApartmentBlocked([&] {
    const auto within = CallOptions::within(std::chrono::seconds(10));
    echoed = o.call("Echo", {"abc"}, within);
    o.callRef("Swap", swapped, within);
    for (auto [member, out] : {std::pair{"NoSuchMember", &missing}, std::pair{"Echo", &tooFew}}) {
      try {
        o.call(member, {}, within);
      } catch (const Error& e) {
        *out = Value(e.number());
      }
    }
  }));
  EXPECT_EQ(echoed, Value("abc"));
  EXPECT_EQ(swapped[0], Value(2));
  EXPECT_EQ(swapped[1], Value("left"));
  EXPECT_EQ(missing, Value(438)) << "an unknown member keeps its error";
  EXPECT_EQ(tooFew, Value(450)) << "a wrong argument count keeps its error";
}

TEST_F(FreeThreadedCallTest, AfterStopTheApartmentServesTheObjectsAgain) {
  Object o = create();
  server->stop();
  std::optional<ErrorKind> unanswered;
  ASSERT_TRUE(whileApartmentBlocked([&] {
    try {
      o.call("Echo", {1}, CallOptions::within(std::chrono::milliseconds(300)));
    } catch (const Error& e) {
      unanswered = e.kind();
    }
  }));
  EXPECT_EQ(unanswered, ErrorKind::Busy) << "the blocked apartment could not answer";
  EXPECT_EQ(o.call("Echo", {2}), Value(2)) << "served while this thread waits";
}

TEST_F(FreeThreadedCallTest, AReleasedObjectTakesNoMoreCalls) {
  Object o = create();
  const QString path = o.path();
  o.release();  // sent without waiting; the call below comes after it
  QDBusMessage call = QDBusMessage::createMethodCall(server->busName(), path, wire::kDispatchInterface,
                                                     QStringLiteral("Invoke"));
  call.setArguments({QStringLiteral("Echo"), wire::encodeList({Value(1)})});
  const auto reply = Bus::session().call(call, std::chrono::seconds(10));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->type(), QDBusMessage::ErrorMessage);
  ASSERT_TRUE(pumpUntil([&] { return server->objectCount() == 0; }));
}

}  // namespace
}  // namespace vor::bus::testing
