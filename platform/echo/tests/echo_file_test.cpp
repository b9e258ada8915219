// The echo writer's rule under writes that stop part way: only the unwritten
// rest is kept, the next pass completes the cut line first, and the file
// ends with every line whole, once, in order; the bound and the echo switch
// never drop the rest of a line the file holds in part.
#include "platform/echo/echo_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>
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

// A text and the line end its writer adds (the typers and the console list
// texts that carry their own; the Lyr1 station and the line printer add
// CR LF to each line).
struct Text {
  std::string text;
  std::string end;
};

// The close meets a full file part way through a line: the file is cut back
// to its last whole line, what the cut took off is counted with the lines
// not written, and the next run's lines follow whole. One case for each way
// the writers end their lines.
TEST(EchoWriterCuts, AFullFileAtTheCloseIsCutBackToItsLastWholeLine) {
  const fs::path folder = caseFolder();
  const std::string item = std::string(78, 'L') + "  ";  // a screen line of the station
  struct Case {
    const char* name;
    std::vector<Text> written;  // by passes before the close
    std::vector<Text> listed;   // when the close comes
    std::size_t room;           // what the disk takes of them
    std::string kept;           // the file after the close
    std::size_t unwritten;
  } cases[] = {
      {"typer lines, cut inside one", {{line(1), ""}, {line(2), ""}}, {{line(3), ""}, {line(4), ""}}, 7,
       lines(1, 2), 2},
      {"typer prompt without a line end, its answer cut",
       {{line(1), ""}, {"P>", ""}},
       {{"ANSWER\r\n", ""}},
       3,
       lines(1, 1),
       2},
      {"station line cut between CR and LF", {{item, "\r\n"}}, {{item, "\r\n"}, {item, "\r\n"}}, 81,
       item + "\r\n", 2},
      {"printer form feed cut before its line end, then its heading",
       {{"LAST OF PAGE", "\r\n"}},
       {{"\f", "\r\n"}, {"HEADING", "\r\n"}},
       1,
       "LAST OF PAGE\r\n",
       2},
      {"console text of two lines cut in the second", {{"ONE\r\n", ""}}, {{"TWO\r\nTHREE\r\n", ""}}, 8,
       "ONE\r\nTWO\r\n", 1},
      {"full at a line end: nothing to take off", {{line(1), ""}}, {{line(2), ""}}, 0, lines(1, 1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / fmt::format("{}.txt", c.name);
    {
      EchoFileWriter writer;
      for (const Text& t : c.written) {
        writer.append(t.text, t.end);
        ASSERT_EQ(writer.pass(file).outcome, EchoFileWriter::Outcome::Written);
      }
      for (const Text& t : c.listed) writer.append(t.text, t.end);
      testsupport::FileSizeLimit full(fs::file_size(file) + c.room);
      EXPECT_EQ(writer.finish(file).outcome, EchoFileWriter::Outcome::NewFailure);
      EXPECT_EQ(readAll(file), c.kept);
      EXPECT_EQ(writer.unwritten(), c.unwritten);
      EXPECT_EQ(writer.failure(), "File too large");
    }
    EchoFileWriter next;
    next.append("NEXT RUN", "\r\n");
    EXPECT_EQ(next.pass(file).outcome, EchoFileWriter::Outcome::Written);
    EXPECT_EQ(readAll(file), c.kept + "NEXT RUN\r\n");
  }

  // The day's file changes while the last one holds a line in part: that
  // file is cut back as at a close, and the new one takes whole lines; the
  // line let go is said with the last day's file, where it was cut. When
  // the last day's file is gone (removed to free the disk) the rest goes
  // all the same.
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "yesterday's file removed" : "yesterday's file kept");
    const std::string name = removed ? "removed" : "kept";
    const fs::path yesterday = folder / (name + "-yesterday.txt"), today = folder / (name + "-today.txt");
    EchoFileWriter writer;
    Disk disk{line(1).size() + 7, 1 << 20, ENOSPC};
    writer.setWrite(disk.write());
    for (int n = 1; n <= 3; ++n) writer.append(line(n));
    EXPECT_EQ(writer.pass(yesterday, "", "YESTERDAY").outcome, EchoFileWriter::Outcome::NewFailure);
    EXPECT_EQ(readAll(yesterday), lines(1, 1) + "LINE 00");
    if (removed) fs::remove(yesterday);
    writer.setWrite(systemWrite);
    const auto next = writer.pass(today, "", "TODAY");
    EXPECT_EQ(next.outcome, EchoFileWriter::Outcome::Written);
    EXPECT_EQ(next.dropped, 1u);
    EXPECT_EQ(droppedText(next, "TODAY"),
              "Echo file - 1 older lines were dropped while they could not be written: YESTERDAY");
    EXPECT_EQ(readAll(yesterday), removed ? "" : lines(1, 1));
    EXPECT_EQ(readAll(today), line(3));
  }
}

// The user frees a full disk by removing the echo file, emptying it or
// putting another in its place while its writer holds the rest of a line the
// full disk cut: that rest cannot complete its line in the file now there,
// so it goes, counted and said with the lines let go, and the file starts
// with a whole line. The close's cut on a full disk then follows the file
// as it is now, though it is smaller than the one the writer found at its
// start.
TEST(EchoWriterCuts, AFileRemovedEmptiedOrReplacedUnderItsWriterStartsWithAWholeLine) {
  const fs::path folder = caseFolder();
  const std::string found = std::string(200, 'F') + "\r\n";
  // Another file, written beside it, moved into its place.
  const auto replacedBy = [](std::string text) {
    return [text](const fs::path& file) {
      const fs::path other = file.string() + ".new";
      std::ofstream(other, std::ios::binary) << text;
      fs::rename(other, file);
    };
  };
  struct Way {
    const char* name;
    std::function<void(const fs::path&)> act;
    std::string left;  // what the file holds once the user is done
  } ways[] = {
      {"removed", [](const fs::path& file) { fs::remove(file); }, ""},
      {"emptied", [](const fs::path& file) { std::ofstream(file, std::ios::binary | std::ios::trunc); }, ""},
      {"replaced by a file of whole lines", replacedBy("OTHER\r\n"), "OTHER\r\n"},
      {"replaced by a file ending part way through a line", replacedBy("OTHER"), "OTHER\r\n"},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    const fs::path file = folder / fmt::format("{}.txt", w.name);
    std::ofstream(file, std::ios::binary) << found;
    std::vector<std::string> said;
    const auto report = [&](const std::string& t) { said.push_back(t); };
    EchoFileWriter writer;
    for (int n = 1; n <= 2; ++n) writer.append(line(n));
    ASSERT_EQ(writer.pass(file).outcome, EchoFileWriter::Outcome::Written);
    // The disk fills part way through line 3.
    Disk disk{7, 1 << 20, ENOSPC};
    writer.setWrite(disk.write());
    writer.append(line(3));
    ASSERT_EQ(writer.pass(file).outcome, EchoFileWriter::Outcome::NewFailure);
    ASSERT_EQ(readAll(file), found + lines(1, 2) + "LINE 00");

    w.act(file);
    writer.setWrite(systemWrite);
    writer.append(line(4));
    const auto freed = writer.pass(file, "STAMP", "NAME", report);
    EXPECT_EQ(freed.outcome, EchoFileWriter::Outcome::Written);
    EXPECT_EQ(freed.dropped, 1u);
    EXPECT_EQ(droppedText(freed, "NAME"), "Echo file - 1 older lines were dropped while they could not be written: NAME");
    EXPECT_EQ(said, std::vector<std::string>{"STAMP Echo file - 1 older lines were dropped while they could not be written \r\n"});
    EXPECT_EQ(readAll(file), w.left + line(4));

    // Full again at the close, part way through line 6: the file is cut
    // back to line 5's end, below the size the writer found at its start.
    for (int n = 5; n <= 6; ++n) writer.append(line(n));
    {
      testsupport::FileSizeLimit full(fs::file_size(file) + line(5).size() + 7);
      EXPECT_EQ(writer.finish(file).outcome, EchoFileWriter::Outcome::NewFailure);
    }
    EXPECT_EQ(readAll(file), w.left + lines(4, 5));
    EXPECT_EQ(writer.unwritten(), 1u);
  }
}

// A run that ended without its close (killed, the machine off) may leave a
// line without its end: the next run ends it before its own first line, and
// a close on a full disk never cuts into what the writer found.
TEST(EchoWriterCuts, ARunStartsOnANewLineAndNeverCutsWhatItFound) {
  const fs::path folder = caseFolder();
  struct Case {
    const char* name;
    std::string found;
    std::string after;  // the file after the next run's line
  } cases[] = {
      {"cut inside a line", "LINE 000001\r\nLINE 00", "LINE 000001\r\nLINE 00\r\nNEXT RUN\r\n"},
      {"cut between CR and LF", "LINE 000001\r", "LINE 000001\r\nNEXT RUN\r\n"},
      {"a printer form feed alone", "\f", "\f\r\nNEXT RUN\r\n"},
      {"whole", "LINE 000001\r\n", "LINE 000001\r\nNEXT RUN\r\n"},
      {"whole with LF alone", "LINE 000001\n", "LINE 000001\nNEXT RUN\r\n"},
      {"empty", "", "NEXT RUN\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / fmt::format("{}.txt", c.name);
    std::ofstream(file, std::ios::binary) << c.found;
    EchoFileWriter writer;
    writer.append("NEXT RUN", "\r\n");
    EXPECT_EQ(writer.pass(file).outcome, EchoFileWriter::Outcome::Written);
    EXPECT_EQ(readAll(file), c.after);
  }

  // Full when the run starts, and at its close: no room for the line end
  // owed, or for a part of it; the close leaves the file as it was found.
  for (const std::size_t room : {0, 1}) {
    SCOPED_TRACE(room);
    const fs::path file = folder / fmt::format("full-{}.txt", room);
    std::ofstream(file, std::ios::binary) << "xxxx";
    {
      EchoFileWriter writer;
      writer.append(line(1));
      testsupport::FileSizeLimit full(4 + room);
      EXPECT_EQ(writer.pass(file).outcome, EchoFileWriter::Outcome::NewFailure);
      writer.append(line(2));
      EXPECT_EQ(writer.finish(file).outcome, EchoFileWriter::Outcome::Failing);
      EXPECT_EQ(readAll(file), "xxxx");
      EXPECT_EQ(writer.unwritten(), 2u);
    }
    EchoFileWriter next;
    next.append(line(3));
    EXPECT_EQ(next.pass(file).outcome, EchoFileWriter::Outcome::Written);
    EXPECT_EQ(readAll(file), "xxxx\r\n" + line(3));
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
  EXPECT_EQ(notWrittenText("No space left on device", "/x/e.txt"), "Echo file not written (No space left on device): /x/e.txt");
  EXPECT_EQ(notWrittenText("No space left on device"), "Echo file not written (No space left on device)");
}

}  // namespace
}  // namespace vor::echo
