/*
 * Checks a log file of fixed size that several processes append to: a 4-byte little-endian index
 * of the next record, then 20000 records of 256 bytes, 5120004 bytes in all. The fixture creates a
 * new file for each of its tests, which change it through append and clear and read it back
 * through forEachRecord or as raw bytes at known offsets. Some tests write the index directly, to
 * reach the wrap or a damaged state without thousands of appends. The tests of stamps need the
 * process to run in UTC.
 */
#include "executive_services/common/ring_log.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "executive_services/common/tests/case_scratch.h"

using namespace vor::ringlog;
namespace fs = std::filesystem;

namespace {

// Returns fewer bytes than asked for when the file ends early, and an empty string when it cannot
// be opened.
std::string readBytes(const std::string& path, std::size_t offset, std::size_t size) {
  std::ifstream f(path, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(offset));
  std::string s(size, '\0');
  f.read(s.data(), static_cast<std::streamsize>(size));
  s.resize(static_cast<std::size_t>(f.gcount()));
  return s;
}

// Opening for both reading and writing keeps the records in place; opening for writing alone would
// empty the file.
void writeIndex(const std::string& path, std::uint32_t v) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  f.write(b, 4);
}

std::uint32_t indexOf(const std::string& path) {
  auto b = readBytes(path, 0, 4);
  // Where char is signed, a byte of 0x80 or more would widen to a negative number and spoil the
  // higher bits, hence the casts. The file must hold at least four bytes.
  return std::uint8_t(b[0]) | std::uint8_t(b[1]) << 8 | std::uint8_t(b[2]) << 16 | std::uint32_t(std::uint8_t(b[3])) << 24;
}

// A record as it must appear on disk: the text's bytes, NUL-padded to 256.
std::string recordBytes(const std::string& bytes) {
  // The cut comes before the padding, so a text of 256 bytes or more fills the record with no NUL
  // at its end.
  std::string r = bytes.substr(0, 256);
  r.resize(256, '\0');
  return r;
}

class RingLog : public ::testing::Test {
 protected:
  void SetUp() override {
    install = scratch.path() + "/install/";
    // The folder has to exist before ringFilePath is called, because the path takes the folder's
    // spelling from the disk.
    fs::create_directories(install + "Bin");
    path = ringFilePath(install);
    ASSERT_TRUE(create(path));
  }
  vor::execsvc::testing::CaseScratch scratch;
  std::string install, path;
};

// 2001-03-07 14:05:09 in the tests' time zone (UTC).
const auto kAfternoon = std::chrono::system_clock::from_time_t(983973909);

}  // namespace

TEST(RingLogText, StampsAndRecordTexts) {
  const std::string s = messageLogStamp(kAfternoon);
  EXPECT_EQ(s, "03/07/2001 02:05:09 PM ");
  EXPECT_EQ(s.size(), 23u);
  const std::string z = statusServiceStamp(kAfternoon);
  EXPECT_EQ(z, "03/07/2001 02:05:09 PM");
  EXPECT_EQ(z.size(), 22u);
  // This is 50400 seconds, or 14 hours, earlier: 00:05:09, which must show as 12 and not as 00.
  EXPECT_EQ(messageLogStamp(std::chrono::system_clock::from_time_t(983923509)), "03/07/2001 12:05:09 AM ");

  struct Case {
    int type;
    const char* message;
    const char* text;
  } cases[] = {
      {1, "Sent D0:FILE.PW", "Hoxley: 03/07/2001 02:05:09 PM  Sent D0:FILE.PW"},
      {1, "", "Hoxley: 03/07/2001 02:05:09 PM  "},
      {100, "Started 3", "VorExec: 03/07/2001 02:05:09 PM  Started 3"},
      {0, "Typer up", "03/07/2001 02:05:09 PM Typer up"},
      {7, "x", "03/07/2001 02:05:09 PM x"},
  };
  // Types 1 and 100 put a name first and a blank after the stamp, which already ends in one, so
  // two blanks precede the message. Types 0 and 7 have the stamp alone.
  for (const auto& c : cases) EXPECT_EQ(messageLogRecord(c.message, c.type, s), c.text) << c.type;
  EXPECT_EQ(statusServiceRecord(" Connect Err = 10061 IPAddr = 10.0.0.1", z),
            "ZepStatus: 03/07/2001 02:05:09 PM  Connect Err = 10061 IPAddr = 10.0.0.1");
}

TEST(RingLogText, PathsFollowTheBinFolderAsSpeltOnDisk) {
  const vor::execsvc::testing::CaseScratch scratch;
  const std::string install = scratch.path() + "/other/";
  // Lower case here, where the fixture makes Bin; both paths must repeat what is found.
  fs::create_directories(install + "bin");
  EXPECT_EQ(ringFilePath(install), install + "bin/FTDirectiveLog.dat");
  EXPECT_EQ(extractFilePath(install), install + "bin/FTDirectiveLogRead.txt");
}

TEST_F(RingLog, NewFileIsAllZero) {
  EXPECT_EQ(fs::file_size(path), 5120004u);
  EXPECT_EQ(indexOf(path), 0u);
  EXPECT_FALSE(create(path));  // an existing file is left alone
}

TEST_F(RingLog, AppendWritesRecordBytesAndMovesTheIndex) {
  // The text comes in as UTF-8 and is stored with one byte for the accented letter: C3 A9 becomes
  // E9.
  ASSERT_TRUE(append(path, "Hoxley: 03/07/2001 02:05:09 PM  caf\xc3\xa9"));
  EXPECT_EQ(readBytes(path, 4, 256), recordBytes("Hoxley: 03/07/2001 02:05:09 PM  caf\xe9"));
  EXPECT_EQ(indexOf(path), 1u);
  ASSERT_TRUE(append(path, "second"));
  EXPECT_EQ(readBytes(path, 260, 256), recordBytes("second"));
  EXPECT_EQ(indexOf(path), 2u);
}

TEST_F(RingLog, LengthsAtTheRecordsEdge) {
  // The d's begin at byte 257 of t300, so they would show up in the record after it if the text
  // were not cut.
  const std::string t255(255, 'a'), t256(256, 'b'), t300 = std::string(256, 'c') + std::string(44, 'd');
  ASSERT_TRUE(append(path, t255));
  ASSERT_TRUE(append(path, t256));
  ASSERT_TRUE(append(path, t300));
  EXPECT_EQ(readBytes(path, 4, 256), t255 + '\0');
  EXPECT_EQ(readBytes(path, 4 + 256, 256), t256);
  EXPECT_EQ(readBytes(path, 4 + 512, 256), std::string(256, 'c'));
  EXPECT_EQ(readBytes(path, 4 + 768, 1), std::string(1, '\0'));  // the record after is untouched
}

TEST_F(RingLog, LastRecordIsFollowedByTheFirst) {
  writeIndex(path, 19999);
  ASSERT_TRUE(append(path, "last"));
  // 4 + 256 * 19999 = 5119748, the start of the last record.
  EXPECT_EQ(readBytes(path, 5119748, 256), recordBytes("last"));
  EXPECT_EQ(indexOf(path), 0u);
  ASSERT_TRUE(append(path, "first"));
  EXPECT_EQ(readBytes(path, 4, 256), recordBytes("first"));
  EXPECT_EQ(indexOf(path), 1u);
}

TEST_F(RingLog, DamagedIndexCountsAsZero) {
  // 20000 is the first index out of range. Used as an offset it would make the file grow, which
  // the size check below would catch.
  for (std::uint32_t bad : {20000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    writeIndex(path, bad);
    ASSERT_TRUE(append(path, "after damage"));
    EXPECT_EQ(readBytes(path, 4, 256), recordBytes("after damage")) << bad;
    EXPECT_EQ(indexOf(path), 1u);
    EXPECT_EQ(fs::file_size(path), 5120004u);
  }
  // Readers learn of the damage and read from record 0.
  writeIndex(path, 20000);
  bool damaged = false;
  std::vector<std::string> seen;
  ASSERT_TRUE(forEachRecord(path, [&](std::string_view t) { seen.emplace_back(t); }, &damaged));
  EXPECT_TRUE(damaged);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "after damage");
  writeIndex(path, 1);
  // damaged is still true from the call before, so forEachRecord has to set it to false itself.
  ASSERT_TRUE(forEachRecord(path, [](std::string_view) {}, &damaged));
  EXPECT_FALSE(damaged);

  // A file too short to hold an index.
  fs::resize_file(path, 2);
  ASSERT_TRUE(append(path, "tiny"));
  EXPECT_EQ(readBytes(path, 4, 4), "tiny");
  EXPECT_EQ(indexOf(path), 1u);
}

TEST_F(RingLog, MissingFileDropsTheRecordAndStaysMissing) {
  fs::remove(path);
  // Opening the file for an append must not create it; only create does that.
  EXPECT_FALSE(append(path, "lost"));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(forEachRecord(path, [](std::string_view) {}));
  EXPECT_FALSE(clear(path));
  EXPECT_FALSE(fs::exists(path));
}

// A disk that fills in the middle of a record: the file size limit lets the
// first bytes of the record through and refuses the rest, as a full disk
// refuses a block. The append fails and the slot is as it was, so readers
// never show a half-written record as the oldest line.
TEST_F(RingLog, AFailedAppendLeavesTheSlotAsItWas) {
  for (const char* t : {"r0", "r1", "r2"}) ASSERT_TRUE(append(path, t));
  writeIndex(path, 7);
  const std::string before = readBytes(path, 0, kFileSize);
  {
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write past the limit fails with
    // an error that append can report.
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old;
    // The limit applies to file offsets, so it takes effect although the file already has its full
    // size. It falls 100 bytes into record 7, halfway through the 200-byte text. Only the soft
    // limit is lowered, so it can be raised again.
    tight.rlim_cur = 4 + 256 * 7 + 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool appended = append(path, std::string(200, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(appended);
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of five megabytes.
  EXPECT_TRUE(readBytes(path, 0, kFileSize) == before) << "the file changed";
  std::vector<std::string> seen;
  ASSERT_TRUE(forEachRecord(path, [&](std::string_view t) { seen.emplace_back(t); }));
  // Reading starts at record 7 and goes round to 0, 1 and 2; records that are still empty are
  // passed over.
  EXPECT_EQ(seen, (std::vector<std::string>{"r0", "r1", "r2"}));
  // The next append, with room again, takes the slot.
  ASSERT_TRUE(append(path, "r7"));
  EXPECT_EQ(readBytes(path, 4 + 256 * 7, 256), recordBytes("r7"));
}

TEST_F(RingLog, RecordsComeOldestFirst) {
  for (const char* t : {"r0", "r1", "r2", "r3", "r4"}) ASSERT_TRUE(append(path, t));
  std::vector<std::string> seen;
  ASSERT_TRUE(forEachRecord(path, [&](std::string_view t) { seen.emplace_back(t); }));
  EXPECT_EQ(seen, (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));

  // After a wrap with the index at 3: records 3..19999 first, then 0, 1, 2.
  writeIndex(path, 19998);
  ASSERT_TRUE(append(path, "r19998"));
  ASSERT_TRUE(append(path, "r19999"));
  writeIndex(path, 3);
  seen.clear();
  ASSERT_TRUE(forEachRecord(path, [&](std::string_view t) { seen.emplace_back(t); }));
  // Records 5 to 19997 were never written and are left out, so seven texts come from a full round.
  EXPECT_EQ(seen, (std::vector<std::string>{"r3", "r4", "r19998", "r19999", "r0", "r1", "r2"}));
}

TEST_F(RingLog, ShortFileReadsWhatExists) {
  ASSERT_TRUE(append(path, "whole"));
  ASSERT_TRUE(append(path, "partly cut"));
  // Keeps the index, record 0 and six bytes of record 1. The index is 2, so reading starts beyond
  // the end of the file and must still come round to what is left.
  fs::resize_file(path, 4 + 256 + 6);
  std::vector<std::string> seen;
  ASSERT_TRUE(forEachRecord(path, [&](std::string_view t) { seen.emplace_back(t); }));
  EXPECT_EQ(seen, (std::vector<std::string>{"whole", "partly"}));
}

TEST_F(RingLog, ClearEmptiesEveryRecordAndRestartsAtOne) {
  writeIndex(path, 19999);
  // Fills record 19999 to its last byte, so that whatever clear does not reach can be seen.
  ASSERT_TRUE(append(path, std::string(256, 'z')));
  ASSERT_TRUE(append(path, "x"));
  ASSERT_TRUE(clear(path));
  EXPECT_EQ(indexOf(path), 1u);
  // Zeros from byte 0 on, 20000 blocks of 256: the last 4 bytes of record
  // 19999 stay, behind the NUL that now begins it.
  EXPECT_EQ(readBytes(path, 4, 5119996), std::string(5119996, '\0'));
  EXPECT_EQ(readBytes(path, 5120000, 4), "zzzz");
  int count = 0;
  ASSERT_TRUE(forEachRecord(path, [&](std::string_view) { ++count; }));
  EXPECT_EQ(count, 0);
  // With the index at 1 after a clear, the next text goes to record 1 and record 0 stays empty.
  ASSERT_TRUE(append(path, "next"));
  EXPECT_EQ(readBytes(path, 4 + 256, 4), "next");
}

TEST_F(RingLog, ConcurrentWritersNeverShareARecord) {
  // 4 * 5000 = 20000 appends fill each record exactly once. If two writers took the same slot, one
  // text would be lost and a record left empty, so the count would fall short.
  constexpr int kWriters = 4, kEach = 5000;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < kEach; ++i) ok &= append(path, "w" + std::to_string(w) + "-" + std::to_string(i));
      // A child leaves through _Exit, so it runs neither the remaining tests nor the fixture's
      // cleanup, which belong to the parent. Its exit status carries the result, as a failed
      // expectation in a child would not reach the parent.
      std::_Exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> distinct;
  int count = 0;
  ASSERT_TRUE(forEachRecord(path, [&](std::string_view t) {
    ++count;
    distinct.emplace(t);
  }));
  EXPECT_EQ(count, 20000);
  EXPECT_EQ(distinct.size(), 20000u);
  EXPECT_EQ(indexOf(path), 0u);  // exactly 20000 appends brought the index round
}
