/*
 * Tests the range check for addresses and the life of a monitored value, from naming or requesting
 * it to reading it and being told of changes. Values are published through the registry, either by
 * a helper process that obeys one command at a time or by the test itself. Subscribers are told by
 * a callback or an event; the callback used here stores what it gets in one global record, on
 * which the test thread waits. That record is shared by all tests, so it is emptied before each
 * test of the fixture.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings/settings.h"
#include "platform/sysinfo/sysinfo.h"
#include "support_library/yol/include/yol.h"
#include "support_library/yol/text.h"
#include "testing/support/running_clock.h"

using namespace vor::settings;
using namespace std::chrono_literals;

namespace {

const std::string kMonitor = "SOFTWARE\\Brakmoor\\Ulv MemoryMonitor";
const auto kMissing = static_cast<std::uint32_t>(YOL_E_REG_MISSING);
const auto kConflict = static_cast<std::uint32_t>(YOL_E_SECOND_SUBSCRIBER);

// The memory monitor's stand-in, a process of its own beside the tests,
// told what to publish through its standard input.
class FakeMonitor {
 public:
  // Two pipes become the child's standard input and output. Each side closes the ends it does not
  // use; if the child kept its copy of the writing end, it would never see the end of its input.
  // If the program cannot be started the child exits with 127, and the first command then fails
  // for want of an answer.
  FakeMonitor() {
    const auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "fake_ulv_monitor";
    int toChild[2], fromChild[2];
    EXPECT_EQ(::pipe(toChild), 0);
    EXPECT_EQ(::pipe(fromChild), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      ::close(toChild[1]);
      ::close(fromChild[0]);
      ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = ::fdopen(toChild[1], "w");
    out_ = ::fdopen(fromChild[0], "r");
  }
  ~FakeMonitor() {
    // Closing the pipe ends the child's input, its sign to finish. This has to come before the
    // wait, which would otherwise block on a child that is still waiting for commands.
    std::fclose(in_);
    std::fclose(out_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // Publishes `value` for the location and waits for the write to be done.
  void set(const std::string& name, std::uint32_t value) { command("set " + name + " " + std::to_string(value)); }
  void remove(const std::string& name) { command("remove " + name); }

 private:
  // Sends one line and waits for its "ok", so the registry has changed by the time set or remove
  // returns. The flush is needed because a stream on a pipe is buffered: without it both processes
  // would wait for each other.
  void command(const std::string& line) {
    std::fprintf(in_, "%s\n", line.c_str());
    std::fflush(in_);
    char answer[64] = {};
    ASSERT_NE(std::fgets(answer, sizeof answer, out_), nullptr) << "the fake monitor ended";
    ASSERT_EQ(std::string(answer), "ok\n") << line;
  }

  pid_t pid_ = -1;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
};

// What the callbacks were told, for the test thread to wait on.
struct Told {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::uint32_t> values;
  YolCDataVal* unsubscribeFrom = nullptr;  // a callback that ends its own subscription

  // The condition is called with the mutex held, so it must not take the lock itself. After 20
  // seconds the test is marked as failed and the values told so far are returned, so the caller
  // goes on and does not hang.
  std::vector<std::uint32_t> waitFor(const std::function<bool(const std::vector<std::uint32_t>&)>& done) {
    std::unique_lock lk(mutex);
    EXPECT_TRUE(cv.wait_for(lk, 20s, [&] { return done(values); })) << "not told in time";
    return values;
  }
  std::vector<std::uint32_t> waitForValue(std::uint32_t v) {
    // Looks at the last value only. The tests publish one value and wait for it before they
    // publish the next, so it cannot be overtaken.
    return waitFor([v](const auto& values) { return !values.empty() && values.back() == v; });
  }
  std::vector<std::uint32_t> now() {
    std::lock_guard lk(mutex);
    return values;
  }
};
Told g_told;

void record(std::uint32_t& value) {
  YolCDataVal* self = nullptr;
  {
    std::lock_guard lk(g_told.mutex);
    g_told.values.push_back(value);
    // Taking the pointer out leaves null behind, so the subscription is ended once and not again
    // on a later call. The unsubscribing itself happens after the lock is released, so the mutex
    // is not held during a call that may end the calling thread's work.
    self = std::exchange(g_told.unsubscribeFrom, nullptr);
  }
  g_told.cv.notify_all();
  if (self) self->UnsubscribeVal();
}

// Does nothing; it only has to be a different function from the one above, to be refused as a
// second callback.
void otherCallback(std::uint32_t&) {}

class DataValue : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lk(g_told.mutex);
    // Values left by an earlier test could satisfy a wait at once, before anything was told in
    // this one.
    g_told.values.clear();
    g_told.unsubscribeFrom = nullptr;
  }
  // The monitor runs and publishes another location: "Values" exists.
  void monitorRunning() { ASSERT_EQ(setDword(HKLM, kMonitor + "\\Values\\Other", "Value", 1, CreateKey::Yes), kSuccess); }
};

// Values told after the start are each told at least once and nothing else.
void expectToldInOrder(const std::vector<std::uint32_t>& told, const std::vector<std::uint32_t>& expected) {
  // A value may be told more than once, so equal neighbours are folded: 7, 7, 8 counts as 7, 8. A
  // value out of order or one that was never published still fails.
  std::vector<std::uint32_t> distinct;
  for (std::uint32_t v : told)
    if (distinct.empty() || distinct.back() != v) distinct.push_back(v);
  EXPECT_EQ(distinct, expected) << ::testing::PrintToString(told);
}

}  // namespace

TEST(UlvAddress, ValidAddressesLieInTwoRangesAndHoldTheWholeLocation) {
  // The ranges run from 0xE000 to 0xE8F0 and from 0x80000 to 0x107FFFF. Kinds 1, 2 and 3 take 1, 2
  // and 4 bytes, must be aligned to that size and must end inside the range: kind 3 fits at
  // 0x107FFFC, whose last byte is 0x107FFFF. For 0xFFFFFFFE with kind 3 the last byte would wrap
  // round to 1, which must not make it valid.
  struct Case {
    std::uint32_t address;
    std::uint32_t kind;
    bool valid;
  } cases[] = {
      {0xDFFF, 1, false},     {0xE000, 1, true},      {0xE8F0, 1, true},      {0xE8F1, 1, false},
      {0x7FFFF, 1, false},    {0x80000, 1, true},     {0x107FFFF, 1, true},   {0x1080000, 1, false},
      {0x107FFFE, 2, true},   {0x107FFFF, 2, false},  {0xE001, 2, false},     {0x80001, 2, false},
      {0xE000, 2, true},      {0x107FFFC, 3, true},   {0x107FFFE, 3, false},  {0x80003, 3, false},
      {0x80000, 4, false},    {0xE000, 0, false},     {0xFFFFFFFE, 3, false}, {0xFFFFFFFF, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidUlvAddress(c.address, c.kind), c.valid ? YOL_TRUE : YOL_FALSE)
        << std::hex << "0x" << c.address << " kind " << c.kind;
  }
}

TEST_F(DataValue, ALocalValueIsFoundWhenItAppearsAndToldOfEachWrite) {
  monitorRunning();
  FakeMonitor monitor;
  YolCDataVal val;
  ASSERT_EQ(val.Init(u"Loc1", u""), 0u);
  EXPECT_FALSE(val.IsMonitoring());
  EXPECT_FALSE(val.IsRemote());
  std::uint32_t got = 99;
  EXPECT_EQ(val.GetVal(got), kMissing);
  // Subscribing works although the value does not exist yet; the first call comes when it is
  // published.
  ASSERT_EQ(val.SubscribeVal(record, nullptr), 0u);
  EXPECT_TRUE(val.IsSubscribed());

  monitor.set("Loc1", 7);
  g_told.waitForValue(7);
  EXPECT_TRUE(val.IsMonitoring());
  monitor.set("Loc1", 8);
  expectToldInOrder(g_told.waitForValue(8), {7, 8});
  EXPECT_EQ(val.GetVal(got), 0u);
  EXPECT_EQ(got, 8u);

  // The value key going away sends the value back to waiting for it.
  monitor.remove("Loc1");
  EXPECT_NE(val.GetVal(got), 0u);
  EXPECT_FALSE(val.IsMonitoring());
  monitor.set("Loc1", 9);
  // The record is not emptied in between, so the expected list holds the values from before the
  // removal as well.
  expectToldInOrder(g_told.waitForValue(9), {7, 8, 9});
  val.UnsubscribeVal();
  EXPECT_FALSE(val.IsSubscribed());
}

TEST_F(DataValue, APolledValueIsToldOnlyWhenItChanges) {
  vor::testsupport::RunningClock clock;
  FakeMonitor monitor;
  YolCDataVal val;
  // Giving a computer name makes the value remote even when it is this machine's own, which lets
  // the polled way be tested without a second machine.
  ASSERT_EQ(val.Init(u"Loc2", vor::yol::fromUtf8(vor::sysinfo::computerName())), 0u);
  EXPECT_TRUE(val.IsRemote());
  ASSERT_EQ(val.SubscribeVal(record, nullptr), 0u);
  monitor.set("Loc2", 7);
  EXPECT_EQ(g_told.waitForValue(7), std::vector<std::uint32_t>{7});

  // Several polls of an unchanged value: nothing is told.
  auto pollsPass = [&clock] {
    const auto until = clock.clock().steadyNow() + 5s;
    while (clock.clock().steadyNow() < until) std::this_thread::sleep_for(1ms);
  };
  // Writes the same 7 again. A poll compares values and must stay silent, unlike the local value
  // above, which is told of each write.
  monitor.set("Loc2", 7);
  pollsPass();
  EXPECT_EQ(g_told.now(), std::vector<std::uint32_t>{7});
  monitor.set("Loc2", 8);
  g_told.waitForValue(8);
  pollsPass();
  EXPECT_EQ(g_told.now(), (std::vector<std::uint32_t>{7, 8}));
  val.Close();
  EXPECT_FALSE(val.IsSubscribed());
}

TEST_F(DataValue, AValueWithoutAnyMonitorKeyIsPolledForUntilItAppears) {
  // Not even "Values" exists yet: nothing to watch, so the thread polls
  // (on the suite's clock) until it can.
  vor::testsupport::RunningClock clock;
  FakeMonitor monitor;
  YolCDataVal val;
  ASSERT_EQ(val.Init(u"Loc3", u""), 0u);
  // Passing a null handle asks the object to make an event and hand it back through the same
  // variable.
  YOL_HANDLE event = nullptr;
  ASSERT_EQ(val.SubscribeVal(nullptr, &event), 0u);
  ASSERT_NE(event, nullptr);
  monitor.set("Loc3", 5);
  EXPECT_EQ(YolWaitForEvent(event, 3600000), YOL_WAIT_OBJECT_0);
  std::uint32_t got = 0;
  EXPECT_EQ(val.GetVal(got), 0u);
  EXPECT_EQ(got, 5u);
  val.UnsubscribeVal();
}

TEST_F(DataValue, SubscribersAgreeOnTheirWayOfBeingTold) {
  monitorRunning();
  YolCDataVal val;
  YOL_HANDLE event = nullptr;
  EXPECT_EQ(val.SubscribeVal(nullptr, &event), kMissing) << "before Init";
  ASSERT_EQ(val.Init(u"Other", u""), 0u);
  EXPECT_TRUE(val.IsMonitoring());
  // Neither a callback nor a place for an event: there is no way to tell this subscriber anything.
  EXPECT_EQ(val.SubscribeVal(nullptr, nullptr), kConflict);

  // The first event subscriber gets an event the object made.
  ASSERT_EQ(val.SubscribeVal(nullptr, &event), 0u);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(YolWaitForEvent(event, 10000), YOL_WAIT_OBJECT_0) << "told of the value at the start";
  // Whoever joins an event subscription must bring the very event in use. Another event, a null
  // handle and a callback are all refused.
  YOL_HANDLE same = event;
  EXPECT_EQ(val.SubscribeVal(nullptr, &same), 0u);
  YOL_HANDLE other = YolCreateEvent();
  YOL_HANDLE asked = other;
  EXPECT_EQ(val.SubscribeVal(nullptr, &asked), kConflict);
  asked = nullptr;
  EXPECT_EQ(val.SubscribeVal(nullptr, &asked), kConflict);
  EXPECT_EQ(val.SubscribeVal(record, nullptr), kConflict);
  // Two subscriptions succeeded, so the first call here only lowers the count and the event keeps
  // working. The refused attempts were not counted.
  val.UnsubscribeVal();
  EXPECT_TRUE(val.IsSubscribed());
  EXPECT_TRUE(YolSetEvent(event));
  val.UnsubscribeVal();
  EXPECT_FALSE(val.IsSubscribed());
  EXPECT_FALSE(YolSetEvent(event)) << "the object's own event is closed with the last subscriber";

  // Callback subscribers: the same callback counts, another is refused.
  ASSERT_EQ(val.SubscribeVal(record, nullptr), 0u);
  EXPECT_EQ(val.SubscribeVal(record, nullptr), 0u);
  EXPECT_EQ(val.SubscribeVal(otherCallback, nullptr), kConflict);
  asked = other;
  EXPECT_EQ(val.SubscribeVal(nullptr, &asked), kConflict);
  val.UnsubscribeVal();
  val.UnsubscribeVal();
  EXPECT_FALSE(val.IsSubscribed());

  // A caller's event stays the caller's.
  asked = other;
  ASSERT_EQ(val.SubscribeVal(nullptr, &asked), 0u);
  EXPECT_EQ(asked, other);
  EXPECT_EQ(YolWaitForEvent(other, 10000), YOL_WAIT_OBJECT_0);
  val.UnsubscribeVal();
  // Closing succeeds only because the object left this event open, unlike the one it had made
  // itself.
  EXPECT_TRUE(YolCloseHandle(other));
}

TEST_F(DataValue, ARequestWritesTheMonitorsContract) {
  const std::string locations = kMonitor + "\\Source\\Locations\\";
  YolCDataVal val;
  EXPECT_EQ(val.Delete(), kMissing) << "no name";
  // Type 2 needs an even address, so 0xE001 is refused, and it must be refused before any part of
  // the request is written.
  EXPECT_EQ(val.Init(u"Loc4", 12, 0xE001, 2), kMissing);
  EXPECT_FALSE(keyExists(HKLM, locations + "Loc4"));
  EXPECT_EQ(val.Init(u"", 12, 0xE000, 2), kMissing);
  EXPECT_EQ(val.Init(u"", u""), kMissing);

  ASSERT_EQ(val.Init(u"Loc4", 12, 0xE000, 2), 0u);
  std::vector<Value> written;
  Key key;
  ASSERT_EQ(Key::open(HKLM, locations + "Loc4", KEY_READ, key), kSuccess);
  ASSERT_EQ(key.values(written), kSuccess);
  std::vector<std::pair<std::string, std::uint32_t>> got;
  for (const Value& v : written) {
    EXPECT_EQ(v.type, REG_DWORD) << v.name;
    got.emplace_back(v.name, vor::yol::littleEndian32(v.data));
  }
  // Compared as a list, so the names, the numbers and the order in which the key returns them all
  // have to match.
  const std::vector<std::pair<std::string, std::uint32_t>> expected{
      {"UlvA#", 12}, {"Address", 0xE000}, {"Type", 2}, {"Rate", 1}, {"Start", 1}};
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(val.IsMonitoring());
  std::uint32_t n = 0;
  EXPECT_EQ(val.GetVal(n), kMissing);

  // A request for another name removes the earlier one first; a request
  // made again is written anew.
  ASSERT_EQ(setDword(HKLM, locations + "Loc4", "Stale", 1), kSuccess);
  // The planted extra value must not keep the old key alive: asking for "Loc5" removes "Loc4" with
  // everything in it.
  ASSERT_EQ(val.Init(u"Loc5", 13, 0x80000, 3), 0u);
  EXPECT_FALSE(keyExists(HKLM, locations + "Loc4"));
  ASSERT_EQ(val.Init(u"Loc5", 14, 0x80004, 3), 0u);
  std::uint32_t ulv = 0;
  EXPECT_EQ(getDword(HKLM, locations + "Loc5", "UlvA#", ulv), kSuccess);
  EXPECT_EQ(ulv, 14u);

  // Once published the value is read; Delete closes and withdraws.
  ASSERT_EQ(setDword(HKLM, kMonitor + "\\Values\\Loc5", "Value", 77, CreateKey::Yes), kSuccess);
  EXPECT_EQ(val.GetVal(n), 0u);
  EXPECT_EQ(n, 77u);
  EXPECT_TRUE(val.IsMonitoring());
  EXPECT_EQ(val.Delete(), 0u);
  EXPECT_FALSE(val.IsMonitoring());
  EXPECT_FALSE(keyExists(HKLM, locations + "Loc5"));
  EXPECT_EQ(val.GetVal(n), kMissing);

  // A value of the wrong type cannot be read.
  ASSERT_EQ(setString(HKLM, kMonitor + "\\Values\\Loc6", "Value", "77", CreateKey::Yes), kSuccess);
  ASSERT_EQ(val.Init(u"Loc6", u""), 0u);
  EXPECT_FALSE(val.IsMonitoring());
  EXPECT_EQ(val.GetVal(n), kMissing);
  // Another machine is never reached.
  ASSERT_EQ(val.Init(u"Loc5", u"ulvhost7"), 0u);
  EXPECT_TRUE(val.IsRemote());
  EXPECT_EQ(val.GetVal(n), kMissing);
}

TEST_F(DataValue, CopiesShareTheValueAndACallbackMayEndItsOwnSubscription) {
  monitorRunning();
  FakeMonitor monitor;
  monitor.set("Loc7", 1);
  // Held by pointer so that the original can be destroyed while the copy is still subscribed.
  auto original = std::make_unique<YolCDataVal>();
  ASSERT_EQ(original->Init(u"Loc7", u""), 0u);
  ASSERT_EQ(original->SubscribeVal(record, nullptr), 0u);
  g_told.waitForValue(1);

  // The copy keeps the value and its thread when the original goes.
  YolCDataVal copy(*original);
  original->Close();
  EXPECT_FALSE(original->IsSubscribed());
  original.reset();
  EXPECT_TRUE(copy.IsSubscribed());
  monitor.set("Loc7", 2);
  g_told.waitForValue(2);

  // A callback that unsubscribes ends the thread from within it.
  {
    // The callback reads this pointer on another thread, so it is set under the same mutex.
    std::lock_guard lk(g_told.mutex);
    g_told.unsubscribeFrom = &copy;
  }
  monitor.set("Loc7", 3);
  g_told.waitForValue(3);
  // The callback announces the value before it unsubscribes, so the wait above can return while
  // the subscription still stands. This allows it up to 2000 times 10 ms, or 20 seconds, to end.
  for (int i = 0; i < 2000 && copy.IsSubscribed(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(copy.IsSubscribed());
  const auto told = g_told.now().size();
  // Published while nobody is subscribed. The value can still be read directly, and the new
  // subscription below is told of this 4 as its starting value, which makes the record longer than
  // before.
  monitor.set("Loc7", 4);
  std::uint32_t n = 0;
  EXPECT_EQ(copy.GetVal(n), 0u);
  EXPECT_EQ(n, 4u);
  // Subscribing again starts a thread of its own.
  ASSERT_EQ(copy.SubscribeVal(record, nullptr), 0u);
  g_told.waitForValue(4);
  EXPECT_GT(g_told.now().size(), told);
  copy.Close();
}
