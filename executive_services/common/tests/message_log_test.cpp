#include "executive_services/common/message_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "executive_services/common/ring_log.h"
#include "executive_services/common/tests/case_scratch.h"
#include "testing/support/file_size_limit.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class MessageQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vor::clock::Clock::install(&clock);
    const std::string install = scratch.path() + "/install/";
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

  vor::execsvc::testing::CaseScratch scratch;
  vor::clock::ManualClock clock;
  std::string ring;
};

}  // namespace

TEST_F(MessageQueueTest, StatusCountsTheQueueAndLinesLeaveOnePerPace) {
  vor::msglog::MessageQueue q("Mossel", ring);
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

// A line's stamp is the moment its record is written: ten lines logged at
// once reach the file over two and a half seconds, each with its own stamp.
TEST_F(MessageQueueTest, EachLineIsStampedWhenItIsWritten) {
  vor::msglog::MessageQueue q("Mossel", ring);
  for (int i = 0; i < 10; ++i) q.add("line " + std::to_string(i), 0, 0);
  for (int i = 0; i < 10; ++i) tick(q);
  auto r = records();
  ASSERT_EQ(r.size(), 10u);
  // Written 250 ms apart from 14:05:09.25 on.
  EXPECT_EQ(r[0], "03/07/2001 02:05:09 PM line 0");
  EXPECT_EQ(r[2], "03/07/2001 02:05:09 PM line 2");
  EXPECT_EQ(r[3], "03/07/2001 02:05:10 PM line 3");
  EXPECT_EQ(r[9], "03/07/2001 02:05:11 PM line 9");
}

// A text is cut to what a record can show when it is taken, so a huge line
// costs no more than a short one from then on; what reaches the file is the
// same as a cut made at writing would give.
TEST(MessageQueueText, CutToWhatARecordCanShow) {
  struct Case {
    const char* what;
    std::string text;
    std::string kept;
  } cases[] = {
      {"short", "hello", "hello"},
      {"exactly a record", std::string(256, 'a'), std::string(256, 'a')},
      {"one over", std::string(257, 'a'), std::string(256, 'a')},
      {"huge", std::string(5 << 20, 'z'), std::string(256, 'z')},
      // Two bytes a character in UTF-8, one in the record.
      {"accented", [] { std::string t; for (int i = 0; i < 300; ++i) t += "\xC3\xA9"; return t; }(),
       [] { std::string t; for (int i = 0; i < 256; ++i) t += "\xC3\xA9"; return t; }()},
      {"not UTF-8", std::string(300, '\xFF'), std::string(256, '\xFF')},
  };
  for (auto& c : cases) {
    std::string t = c.text;
    vor::msglog::MessageQueue::cutToRecord(t);
    EXPECT_EQ(t, c.kept) << c.what;
  }
}

// Beyond its bound the queue gives up its oldest waiting lines for one
// record that says how many went; newer lines all stay, in order.
TEST_F(MessageQueueTest, ABoundedQueueTellsOfTheLinesItDropped) {
  vor::msglog::MessageQueue q("Mossel", ring, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(q.add("line " + std::to_string(i), 0, 0), i + 1);
  for (int i = 10; i < 25; ++i) EXPECT_EQ(q.add("line " + std::to_string(i), 100, 0), 10);
  q.flush();
  auto r = records();
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r.front(), "03/07/2001 02:05:09 PM Mossel dropped 16 message lines: more than 10 were waiting");
  for (int i = 1; i < 10; ++i)
    EXPECT_EQ(r[i], "VorExec: 03/07/2001 02:05:09 PM  line " + std::to_string(15 + i)) << i;
  EXPECT_EQ(vor::msglog::MessageQueue::kMaxQueued, 20000u);
}

TEST_F(MessageQueueTest, MissingRingFileDropsLinesAndIsNotMade) {
  fs::remove(ring);
  vor::msglog::MessageQueue q("Mossel", ring, vor::msglog::MessageQueue::kMaxQueued, [](const std::string&) {});
  q.add("lost", 1, 0);
  tick(q);
  EXPECT_EQ(q.pending(), 0u);
  EXPECT_FALSE(fs::exists(ring));
}

TEST_F(MessageQueueTest, FlushWritesEverythingWithoutThePace) {
  vor::msglog::MessageQueue q("Mossel", ring);
  for (int i = 0; i < 50; ++i) q.add("line " + std::to_string(i), 0, 0);
  q.flush();  // simulated time does not move: only a flush can empty the queue
  EXPECT_EQ(q.pending(), 0u);
  auto r = records();
  ASSERT_EQ(r.size(), 50u);
  EXPECT_EQ(r.back(), "03/07/2001 02:05:09 PM line 49");
  // Once flushed, a line added goes in as it comes, with no flush after it
  // and the pace still held: a server that ends takes its clients' last
  // lines into the file while it still serves.
  for (const char* line : {"late line 1", "late line 2"}) {
    q.add(line, 0, 0);
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (records().size() < r.size() + 1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    r = records();
    ASSERT_EQ(r.back(), std::string("03/07/2001 02:05:09 PM ") + line) << "a line added after the flush stayed queued";
  }
}

// Eight clients at once, with the writer moving on during the burst: the
// records of dropped lines count exactly the lines that are not in the
// ring, and no line of the burst is overwritten by a later one.
using MessageQueueDroppedCount = MessageQueueTest;
TEST_F(MessageQueueDroppedCount, TheDroppedCountIsEveryLineMissing) {
  constexpr int kClients = 8, kLines = 3000;
  vor::msglog::MessageQueue q("Mossel", ring);
  auto burst = [&](int from, int to) {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back([&, c] {
        for (int i = from; i < to; ++i) q.add("c" + std::to_string(c) + " l" + std::to_string(i), 0, 0);
      });
    for (auto& t : clients) t.join();
  };
  burst(0, 1500);
  for (int i = 0; i < 40; ++i) tick(q);
  burst(1500, kLines);
  q.flush();
  std::size_t present = 0, dropped = 0;
  const std::regex droppedRecord(".* Mossel dropped ([0-9]+) message lines: more than 20000 were waiting");
  for (const auto& r : records()) {
    std::smatch m;
    if (std::regex_match(r, m, droppedRecord))
      dropped += std::stoul(m[1]);
    else if (r.find(" c") != std::string::npos)
      ++present;
  }
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(dropped, std::size_t(kClients * kLines) - present);
}

// A ring file that cannot be written: the lines are lost, which the writer
// says once (not once a line) with the cause, and says again, with how many
// were lost, when a record goes in once more, each time in the name of the
// program that serves the queue. The faults: the ring's folder is a file; a
// device in the ring's place; a disk that takes no more (the file size
// limit refuses the record's bytes as a full disk does).
TEST_F(MessageQueueTest, AnUnwritableRingIsSaidOnceAndAgainWhenItWorks) {
  const std::string kServer = "LogServer";
  struct Case {
    const char* name;
    std::function<std::string()> breakIt;  // gives the ring path to use
    std::function<void()> mendIt;
    const char* cause;
  };
  const std::string blocker = scratch.path() + "/blocker";
  const std::string device = scratch.path() + "/device.dat";
  std::optional<vor::testsupport::FileSizeLimit> full;
  const Case cases[] = {
      {"folder is a file",
       [&] {
         std::ofstream(blocker) << "x";
         return blocker + "/FTDirectiveLog.dat";
       },
       [&] {
         fs::remove(blocker);
         fs::create_directories(blocker);
         ASSERT_TRUE(vor::ringlog::create(blocker + "/FTDirectiveLog.dat"));
       },
       "Not a directory"},
      {"device in its place",
       [&] {
         fs::create_symlink("/dev/full", device);
         return device;
       },
       [&] {
         fs::remove(device);
         ASSERT_TRUE(vor::ringlog::create(device));
       },
       "Invalid argument"},
      {"full disk",
       [&] {
         full.emplace(100);
         return ring;
       },
       [&] { full.reset(); },
       "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex m;
    std::vector<std::string> said;
    const std::string path = c.breakIt();
    vor::msglog::MessageQueue q(kServer, path, vor::msglog::MessageQueue::kMaxQueued, [&](const std::string& line) {
      std::lock_guard lock(m);
      said.push_back(line);
    });
    for (int i = 0; i < 3; ++i) q.add("lost " + std::to_string(i), 0, 0);
    q.flush();
    c.mendIt();
    {
      std::lock_guard lock(m);
      ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
      EXPECT_EQ(said[0].rfind(kServer + ": message records cannot be written to " + path + ": " + c.cause, 0), 0u)
          << said[0];
    }
    q.add("back", 0, 0);
    q.flush();
    std::lock_guard lock(m);
    ASSERT_EQ(said.size(), 2u) << testing::PrintToString(said);
    EXPECT_EQ(said[1], kServer + ": message records are written to " + path + " again; 3 lines were lost");
    std::vector<std::string> kept;
    vor::ringlog::forEachRecord(path, [&](std::string_view t) { kept.emplace_back(t); });
    EXPECT_EQ(kept, std::vector<std::string>{"03/07/2001 02:05:09 PM back"});
  }
}
