// The loop clock moves simulated time only while the thread that made it
// waits: in its event loop or blocked on the clock itself, never while it
// runs.
#include "testing/support/loop_clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/bus/bus.h"
#include "testing/support/app_support.h"

using namespace std::chrono_literals;

namespace vor::testsupport {
namespace {

class LoopClockTest : public ::testing::Test {
 protected:
  int argc = 0;
  QCoreApplication app{argc, nullptr};
  LoopClock clock;
};

// A wait on the clock from the test's own thread, with no event loop to
// move it, still runs out: the clock moves while that thread is blocked in
// it. The real-time bound in the condition ends a wait that never would.
TEST_F(LoopClockTest, AWaitOnTheClockFromTheTestsThreadRunsOut) {
  const auto before = clock.clock().steadyNow();
  QElapsedTimer real;
  real.start();
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lk(m);
  const bool gaveUp = vor::clock::Clock::current().waitFor(lk, cv, 30s, [&] { return real.elapsed() > 90'000; });
  EXPECT_FALSE(gaveUp) << "the clock did not move 30 s in 90 s of real time while the test's thread waited on it";
  EXPECT_GE(clock.clock().steadyNow() - before, 30s);
}

// A worker's wait on the clock does not move it while the test's thread
// runs code; the worker's wait runs out once the test's thread waits in its
// loop.
TEST_F(LoopClockTest, AWorkersWaitMovesNothingWhileTheTestsThreadRuns) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lk(m);
    vor::clock::Clock::current().waitFor(lk, cv, 5s, [] { return false; });
    done = true;
  });
  const auto before = clock.clock().steadyNow();
  QElapsedTimer real;
  real.start();
  while (clock.clock().waiters() == 0 && real.elapsed() < 60'000) std::this_thread::yield();
  ASSERT_EQ(clock.clock().waiters(), 1) << "the worker never waited on the clock";
  // The test's thread runs without waiting for a while: no step lands.
  real.restart();
  while (real.elapsed() < 50) std::this_thread::yield();
  EXPECT_EQ(clock.clock().steadyNow(), before);
  EXPECT_FALSE(done);
  EXPECT_TRUE(pumpUntil([&] { return done.load(); }, 60)) << "the worker's 5 s wait did not run out in the loop";
  worker.join();
}

// A server that takes calls and never answers them: its object lives on
// the test's thread, which is blocked in the call meanwhile.
class SilentServer final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

// A bus call's bound is a bound on another process's work: however large
// the clock's step, the call waits at least its bound in real time before it
// gives up (the stations' 20 ms step once made a 10 s bound 0.55 s).
TEST(LoopClockOnTheBus, ACallsBoundIsNotShorterInRealTime) {
  int argc = 0;
  QCoreApplication app{argc, nullptr};
  LoopClock clock{20ms};
  // A connection of its own, as another process has.
  const std::unique_ptr<vor::bus::Bus> serving = vor::bus::Bus::open();
  QDBusConnection other = serving->connection();
  ASSERT_TRUE(other.isConnected()) << "no session bus";
  SilentServer server;
  ASSERT_TRUE(other.registerVirtualObject(QStringLiteral("/silent"), &server));
  auto& bus = vor::bus::Bus::session();
  ASSERT_TRUE(bus.isConnected());
  const auto call = QDBusMessage::createMethodCall(other.baseService(), QStringLiteral("/silent"),
                                                   QStringLiteral("com.brakmoor.vor.Silent"), QStringLiteral("Hold"));
  const auto before = clock.clock().steadyNow();
  // In microseconds: a bound cut short by less than a millisecond is cut
  // short all the same.
  const auto realBefore = std::chrono::steady_clock::now();
  const auto reply = bus.call(call, 1s);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - realBefore);
  EXPECT_FALSE(reply) << "the silent server answered";
  EXPECT_GE(clock.clock().steadyNow() - before, 1s);
  EXPECT_GE(took, 1s) << "a 1 s bound on another process ran out after " << took.count() << " us of real time";
  other.unregisterObject(QStringLiteral("/silent"));
}

}  // namespace
}  // namespace vor::testsupport
