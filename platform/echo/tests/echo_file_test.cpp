// The echo writer's rule under writes that stop part way: only the unwritten
// rest is kept, the next pass completes the cut line first, and the file
// ends with every line whole, once, in order; the bound and the echo switch
// never drop the rest of a line the file holds in part.
#include "platform/echo/echo_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "testing/support/case_name.h"
#include "testing/support/file_size_limit.h"

namespace vor::echo {
namespace {

namespace fs = std::filesystem;

fs::path caseFolder() {
  const fs::path folder = fs::path(std::getenv("VOR_TEST_SCRATCH")) / "cases" / testsupport::caseName();
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string line(int n) { return fmt::format("LINE {:06}\r\n", n); }
std::string lines(int from, int to) {
  std::string out;
  for (int n = from; n <= to; ++n) out += line(n);
  return out;
}

// A disk that takes `room` more bytes, at most `chunk` a call (a short
// write), and then fails with `error`.
struct Disk {
  std::size_t room;
  std::size_t chunk;
  int error;
  std::size_t taken = 0;
  EchoFileWriter::Write write() {
    return [this](int fd, const char* data, std::size_t size) -> ssize_t {
      if (taken >= room) {
        errno = error;
        return -1;
      }
      const std::size_t n = std::min({size, chunk, room - taken});
      const ssize_t done = ::write(fd, data, n);
      if (done > 0) taken += static_cast<std::size_t>(done);
      return done;
    };
  }
};

ssize_t systemWrite(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }

// Every cut point of a batch, whole calls and short ones, a full disk and a
// file-size limit: after the cut a second batch comes, then the disk takes
// everything again; the file holds lines 1 to 8, each whole and once.
TEST(EchoWriterCuts, AWriteCutAnywhereLeavesEveryLineWholeAndOnce) {
  const fs::path folder = caseFolder();
  const std::size_t first = lines(1, 5).size();
  struct Kind {
    const char* name;
    std::size_t chunk;
    int error;
    const char* cause;
  } kinds[] = {{"full disk", 1 << 20, ENOSPC, "No space left on device"},
               {"short writes", 3, EFBIG, "File too large"},
               {"a byte at a time", 1, EIO, "Input/output error"}};
  for (const Kind& k : kinds)
    for (std::size_t room = 0; room < first; ++room) {
      SCOPED_TRACE(::testing::Message() << k.name << ", room " << room);
      const fs::path file = folder / fmt::format("{}-{}.txt", k.name, room);
      std::ofstream(file, std::ios::binary) << "OLD\r\n";
      EchoFileWriter writer;
      Disk disk{room, k.chunk, k.error};
      writer.setWrite(disk.write());
      for (int n = 1; n <= 5; ++n) writer.append(line(n));
      const auto cut = writer.pass(file);
      EXPECT_EQ(cut.outcome, EchoFileWriter::Outcome::NewFailure);
      EXPECT_EQ(cut.failure, EchoFileWriter::Failure::Write);
      EXPECT_EQ(writer.failure(), k.cause);
      EXPECT_EQ(readAll(file), "OLD\r\n" + lines(1, 5).substr(0, room));
      // Texts wholly written go; the one cut keeps its rest.
      EXPECT_EQ(writer.pending(), 5 - room / line(1).size());
      for (int n = 6; n <= 8; ++n) writer.append(line(n));
      EXPECT_EQ(writer.pass(file).outcome, EchoFileWriter::Outcome::Failing);
      writer.setWrite(systemWrite);
      const auto written = writer.pass(file);
      EXPECT_EQ(written.outcome, EchoFileWriter::Outcome::Written);
      EXPECT_EQ(readAll(file), "OLD\r\n" + lines(1, 8));
      EXPECT_EQ(writer.unwritten(), 0u);
      EXPECT_EQ(writer.failure(), "");
    }

  // The kernel's own cut: a file-size limit 5 bytes past the file's end.
  const fs::path file = folder / "limit.txt";
  std::ofstream(file, std::ios::binary) << "OLD\r\n";
  EchoFileWriter writer;
  for (int n = 1; n <= 5; ++n) writer.append(line(n));
  {
    testsupport::FileSizeLimit full(fs::file_size(file) + 5);
    EXPECT_EQ(writer.pass(file).outcome, EchoFileWriter::Outcome::NewFailure);
    EXPECT_EQ(writer.failure(), "File too large");
  }
  EXPECT_EQ(readAll(file), "OLD\r\nLINE ");
  for (int n = 6; n <= 8; ++n) writer.append(line(n));
  EXPECT_EQ(writer.pass(file).outcome, EchoFileWriter::Outcome::Written);
  EXPECT_EQ(readAll(file), "OLD\r\n" + lines(1, 8));
}

// While the file cannot be written the bound lets the oldest lines go and
// the echo switch empties the list, but the rest of a line the file holds in
// part stays until a pass completes it.
TEST(EchoWriterCuts, TheBoundAndTheSwitchKeepTheRestOfACutLine) {
  const fs::path folder = caseFolder();
  struct Case {
    const char* name;
    EchoFileWriter::Bounds bounds;
    bool switchedOff;
    std::string want;  // after the cut "LINE 0000"
    std::size_t dropped;
  } cases[] = {
      {"three texts", {3}, false, lines(1, 1) + line(9) + line(10), 7},
      {"forty bytes", {EchoFileWriter::kDefaultBound, 40}, false, lines(1, 1) + line(9) + line(10), 7},
      {"echo switched off", {}, true, lines(1, 1) + line(10), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / fmt::format("{}.txt", c.name);
    EchoFileWriter writer(c.bounds);
    Disk disk{9, 1 << 20, ENOSPC};
    writer.setWrite(disk.write());
    writer.append(line(1));
    writer.append(line(2));
    ASSERT_EQ(writer.pass(file).outcome, EchoFileWriter::Outcome::NewFailure);
    ASSERT_EQ(readAll(file), "LINE 0000");
    for (int n = 3; n <= 9; ++n) writer.append(line(n));
    if (c.switchedOff) writer.clear();
    writer.append(line(10));
    writer.setWrite(systemWrite);
    const auto written = writer.pass(file);
    EXPECT_EQ(written.outcome, EchoFileWriter::Outcome::Written);
    EXPECT_EQ(written.dropped, c.dropped);
    EXPECT_EQ(readAll(file), c.want);
  }
}

// What the writer hands its caller as values, and the two texts every
// program uses about lines it could not write.
TEST(EchoWriterCuts, FailuresAndCountsComeAsValuesAndTheTextsAreOne) {
  const fs::path folder = caseFolder();
  EchoFileWriter writer(2);
  std::vector<std::string> said;
  const auto report = [&](const std::string& t) { said.push_back(t); };
  for (int n = 1; n <= 4; ++n) writer.append(line(n));
  EXPECT_EQ(writer.unwritten(), 4u);  // 2 listed, 2 dropped and not yet said
  const auto opened = writer.pass(folder / "missing" / "x.txt", "STAMP", "NAME", report);
  EXPECT_EQ(opened.outcome, EchoFileWriter::Outcome::NewFailure);
  EXPECT_EQ(opened.failure, EchoFileWriter::Failure::Open);
  EXPECT_EQ(opened.dropped, 2u);
  EXPECT_EQ(writer.failure(), "No such file or directory");
  EXPECT_EQ(writer.failureCode(), ENOENT);
  EXPECT_EQ(said, (std::vector<std::string>{
                      "STAMP Echo file - 2 older lines were dropped while they could not be written \r\n",
                      "STAMP Echo file failed to open - NAME \r\n"}));
  EXPECT_EQ(writer.unwritten(), 2u);
  // A path that cannot be had says why, without a system error number.
  const auto refused = writer.pass(paths::PathError{paths::PathErrc::Empty, "no echo file folder is configured"});
  EXPECT_EQ(refused.outcome, EchoFileWriter::Outcome::Failing);
  EXPECT_EQ(writer.failure(), "no echo file folder is configured");
  EXPECT_EQ(writer.failureCode(), 0);

  EXPECT_EQ(droppedText(3), "Echo file - 3 older lines were dropped while they could not be written");
  EXPECT_EQ(unwrittenText(2, "File too large", "/x/e.txt"),
            "2 lines of the echo file were not written (File too large): /x/e.txt");
  EXPECT_EQ(unwrittenText(1, "", "/x/e.txt"), "1 lines of the echo file were not written: /x/e.txt");
}

}  // namespace
}  // namespace vor::echo
