#include "executive_services/common/message_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "executive_services/common/ring_log.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class MessageQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vor::clock::Clock::install(&clock);
    const std::string install = std::string(std::getenv("VOR_TEST_SCRATCH")) + "/install/";
    fs::create_directories(install + "Bin");
    ring = vor::ringlog::ringFilePath(install);
    ASSERT_TRUE(vor::ringlog::create(ring));
  }
  void TearDown() override { vor::clock::Clock::install(nullptr); }

  std::vector<std::string> records() {
    std::vector<std::string> r;
    vor::ringlog::forEachRecord(ring, [&](std::string_view t) { r.emplace_back(t); });
    return r;
  }
  // Moves simulated time on by one pace once the writer is waiting, and
  // lets it finish what it does with that tick.
  void tick(vor::msglog::MessageQueue& q) {
    while (clock.waiters() == 0) std::this_thread::yield();
    const auto before = q.pending();
    clock.advance(vor::msglog::MessageQueue::kPace);
    if (before > 0)
      while (q.pending() == before) std::this_thread::yield();
    while (clock.waiters() == 0) std::this_thread::yield();
  }

  vor::clock::ManualClock clock;
  std::string ring;
};

}  // namespace

TEST_F(MessageQueueTest, StatusCountsTheQueueAndLinesLeaveOnePerPace) {
  vor::msglog::MessageQueue q(ring);
  EXPECT_EQ(q.add("first", 1, 0), 1);
  EXPECT_EQ(q.add("second", 100, 5), 2);
  EXPECT_EQ(q.add("third", 7, 0), 3);
  EXPECT_TRUE(records().empty());

  tick(q);
  ASSERT_EQ(records().size(), 1u);
  tick(q);
  tick(q);
  // 2001-03-07 14:05:09 UTC plus one, two and three paces.
  EXPECT_EQ(records(), (std::vector<std::string>{"Hoxley: 03/07/2001 02:05:09 PM  first",
                                                 "VorExec: 03/07/2001 02:05:09 PM  second",
                                                 "03/07/2001 02:05:09 PM third"}));
  EXPECT_EQ(q.pending(), 0u);
}

TEST_F(MessageQueueTest, EachLineIsStampedWhenItIsWritten) {
  vor::msglog::MessageQueue q(ring);
  for (int i = 0; i < 10; ++i) q.add("line " + std::to_string(i), 0, 0);
  for (int i = 0; i < 10; ++i) tick(q);
  auto r = records();
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r.front(), "03/07/2001 02:05:09 PM line 0");
  // Ten paces of 250 ms: the last line is written two seconds later.
  EXPECT_EQ(r.back(), "03/07/2001 02:05:11 PM line 9");
}

TEST_F(MessageQueueTest, MissingRingFileDropsLinesQuietly) {
  fs::remove(ring);
  vor::msglog::MessageQueue q(ring);
  q.add("lost", 1, 0);
  tick(q);
  EXPECT_EQ(q.pending(), 0u);
  EXPECT_FALSE(fs::exists(ring));
}

TEST_F(MessageQueueTest, FlushWritesEverythingWithoutThePace) {
  vor::msglog::MessageQueue q(ring);
  for (int i = 0; i < 50; ++i) q.add("line " + std::to_string(i), 0, 0);
  q.flush();  // simulated time does not move: only a flush can empty the queue
  EXPECT_EQ(q.pending(), 0u);
  auto r = records();
  ASSERT_EQ(r.size(), 50u);
  EXPECT_EQ(r.back(), "03/07/2001 02:05:09 PM line 49");
}
