// The end of a server told to stop, with a client that never lets go: the
// bound runs on the process's clock from the moment of the signal, and
// nothing the client does (holding its object, answering nothing) puts the
// end off.
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/bus/tests/bus_test_support.h"
#include "platform/bus/tests/test_classes.h"
#include "platform/clock/clock.h"
#include "testing/support/standard_error_to.h"

namespace vor::bus::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 5000ms;
constexpr char kBoundSaid[] = "bus_tests: ended 5000 ms after the stop with 1 object still held by its client\n";

// A client that takes every call made to it and never answers.
class NeverAnswers : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

// The server of LocalServerTest on a manual clock, and a client of its own
// connection that holds an object of the server and never answers a call.
class ServerEndTest : public LocalServerTest {
 protected:
  void SetUp() override {
    clock::Clock::install(&manual);
    LocalServerTest::SetUp();
    if (HasFatalFailure()) return;
    client = Bus::open();
    ASSERT_TRUE(client->connection().registerVirtualObject(kSilentPath, &silent));
    hold();
    said = qEnvironmentVariable("VOR_TEST_SCRATCH").toStdString() + "/server-end-stderr-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    held.reset();
    if (client) client->connection().unregisterObject(kSilentPath);
    client.reset();
    LocalServerTest::TearDown();
    clock::Clock::install(nullptr);
  }

  // An object of the server, created by the client that never answers.
  void hold() {
    CreateOptions options;
    options.bus = client.get();
    held.emplace(Object::createOn(server->busName(), kPeerProgId, options));
  }

  std::string stderrText() const {
    std::ifstream in(said);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static inline const QString kSilentPath = QStringLiteral("/never_answers");
  clock::ManualClock manual;
  NeverAnswers silent;
  std::unique_ptr<Bus> client;
  std::optional<Object> held;
  std::string said;  // the server's standard error
  int ended = 0;
};

// Whatever the program did between the signal and asking for the end (a
// wait for a client's answer, the writing of what it held), the bound counts
// from the signal: not ended a moment before it passes, ended once it has,
// once, and said so. Until then the object is still served.
TEST_F(ServerEndTest, TheBoundCountsFromTheSignalWithAClientThatNeverLetsGo) {
  const struct {
    std::chrono::milliseconds beforeAsked;  // from the signal to endOnceClientsGo
    const char* what;
  } cases[] = {{0ms, "asked at the signal"}, {2000ms, "asked after a wait of 2 s for a client's answer"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ended = 0;
    const clock::SteadyTime heard = manual.steadyNow();
    manual.advance(c.beforeAsked);
    {
      testsupport::StandardErrorTo file(said);
      ASSERT_TRUE(file.ok());
      server->endOnceClientsGo(kBound, heard, [&] { ++ended; });
      EXPECT_FALSE(server->isServing()) << "the name was not given up at once";
      manual.advance(kBound - c.beforeAsked - 1ms);
      ASSERT_TRUE(testsupport::pumpQueued());
      EXPECT_EQ(ended, 0) << "ended before its bound";
      EXPECT_EQ(held->call("Echo", {"still served"}), Value("still served"));
      manual.advance(1ms);
      ASSERT_TRUE(testsupport::pumpQueued());
      EXPECT_EQ(ended, 1) << "the bound passed and the server did not end";
      manual.advance(kBound);
      ASSERT_TRUE(testsupport::pumpQueued());
      EXPECT_EQ(ended, 1) << "ended more than once";
    }
    EXPECT_EQ(stderrText(), kBoundSaid);
    std::filesystem::remove(said);
    // The next case's server, on the same connection (this one has given
    // its name up).
    held.reset();
    server.reset();
    server = std::make_unique<Server>("bus_tests", ClassKind::WindowProgram,
                                      std::vector<ServedClass>{thingClass(kPeerProgId, kPeerClsid)}, *serverBus);
    ASSERT_TRUE(server->start());
    hold();
  }
}

// The bound passes while the server waits for its client's answer (a notice
// it sends as it closes) and the client never answers: that wait ends at
// once, as timed out, and the end runs, rather than after the call's own
// time-out. Should the wait not end, the test moves the clock past the
// call's time-out after a long wait of its own, and says so.
TEST_F(ServerEndTest, TheBoundEndsAWaitForAClientThatNeverAnswers) {
  // The connection the server calls its client on, made (with waits of its
  // own) before the end comes.
  Bus& session = Bus::session();
  const clock::SteadyTime heard = manual.steadyNow();
  testsupport::StandardErrorTo file(said);
  ASSERT_TRUE(file.ok());
  server->endOnceClientsGo(kBound, heard, [&] { ++ended; });
  manual.advance(kBound);
  std::promise<void> answered;
  std::future<void> back = answered.get_future();
  bool clockMoved = false;
  std::thread rescue([&] {
    if (back.wait_for(std::chrono::seconds(testsupport::kLongWaitSeconds)) == std::future_status::ready) return;
    clockMoved = true;
    manual.advance(kDefaultCallTimeout);
  });
  QDBusMessage call = QDBusMessage::createMethodCall(client->uniqueName(), kSilentPath,
                                                     QStringLiteral("com.brakmoor.vor.Test"), QStringLiteral("Notice"));
  const std::optional<QDBusMessage> reply = session.call(call, kDefaultCallTimeout);
  answered.set_value();
  rescue.join();
  EXPECT_FALSE(reply.has_value()) << "the wait for the client's answer ended with "
                                  << (reply ? reply->errorName().toStdString() : std::string());
  EXPECT_FALSE(clockMoved) << "the wait for the client's answer held the end up until its own time-out";
  EXPECT_EQ(ended, 1);
  // A wait that begins after the end is not cut short.
  EXPECT_EQ(held->call("Echo", {"after the end"}), Value("after the end"));
  std::fflush(stderr);
  EXPECT_EQ(stderrText(), kBoundSaid);
}

}  // namespace
}  // namespace vor::bus::testing
