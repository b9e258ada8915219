// The ring log's text extract and its clearing through Nissel, on ring files
// written by the ring log library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "executive_services/common/ring_log.h"
#include "viewer/nisselkit/log_extract.h"
#include "viewer/tests/test_support.h"

using namespace vor::viewertest;
using vor::nisselkit::extractLine;
using vor::nisselkit::headerLine;
using vor::nisselkit::LogFilter;
namespace ringlog = vor::ringlog;

namespace {

// A message log server stamp and a status service stamp.
const std::string S = "03/07/2001 02:05:09 PM ";
const std::string Z = "03/07/2001 02:05:09 PM";

std::string server(const std::string& m) { return ringlog::messageLogRecord(m, 1, S); }
std::string executive(const std::string& m) { return ringlog::messageLogRecord(m, 100, S); }
std::string station(const std::string& m) { return ringlog::messageLogRecord(m, 0, S); }
std::string status(const std::string& m) { return ringlog::statusServiceRecord(m, Z); }

TEST(NisselkitLogRules, LinesPerFilter) {
  const std::optional<std::string> none;
  struct Case {
    std::string record;
    LogFilter filter;
    std::string title;
    std::optional<std::string> line;
  } cases[] = {
      // A server record: stamp and two blanks for all; a blank more for "Hoxley".
      {server("Sent FILE"), LogFilter::All, "", S + " Sent FILE"},
      {server("Sent FILE"), LogFilter::Server, "Hoxley", " " + S + " Sent FILE"},
      {server("Sent FILE"), LogFilter::Executive, "VorExec", none},
      {server("Sent FILE"), LogFilter::Title, "Lyr2-01", none},
      // An executive record, from its stamp on; kept by "Hoxley" only when
      // its message names it; kept by a station naming its title.
      {executive("Started Lyr2-01"), LogFilter::All, "", S + " Started Lyr2-01"},
      {executive("Started Lyr2-01"), LogFilter::Executive, "VorExec", S + " Started Lyr2-01"},
      {executive("Started Lyr2-01"), LogFilter::Server, "Hoxley", none},
      {executive("Hoxley link restarted"), LogFilter::Server, "Hoxley", "link restarted"},
      {executive("Started Lyr2-01"), LogFilter::Title, "Lyr2-01", S + " Started Lyr2-01"},
      {executive("Started Lyr2-02"), LogFilter::Title, "Lyr2-01", none},
      // A status record; "ZepStatus" is an ordinary title and keeps the tag.
      {status("Node 3 down"), LogFilter::All, "", Z + " Node 3 down"},
      {status("Node 3 down"), LogFilter::Title, "ZepStatus", "ZepStatus: " + Z + " Node 3 down"},
      {status("Node 3 down"), LogFilter::Server, "Hoxley", none},
      // A record without a tag is written whole.
      {station("Lyr2-01 connected"), LogFilter::All, "", S + "Lyr2-01 connected"},
      {station("Lyr2-01 connected"), LogFilter::Title, "Lyr2-01", S + "Lyr2-01 connected"},
      {station("-Port:7 paper out"), LogFilter::Title, "-Port:7", S + "-Port:7 paper out"},
      {station("Lyr2-01 connected"), LogFilter::Server, "Hoxley", none},
      // Searches respect case; the first tag in the order Hoxley, VorExec,
      // ZepStatus wins, wherever it stands.
      {server("Sent"), LogFilter::Title, "hoxley", none},
      {station("copied to hoxley"), LogFilter::Title, "hoxley", S + "copied to hoxley"},
      {"VorExec: x Hoxley: y", LogFilter::All, "", "y"},
      {"ZepStatus: a VorExec: b", LogFilter::All, "", "b"},
      {"Hoxley:", LogFilter::All, "", ""},
      {"Hoxley", LogFilter::Server, "Hoxley", ""},
      {"abc", LogFilter::Title, "", "abc"},
  };
  for (const auto& c : cases) {
    const auto line = extractLine(c.filter, c.record, c.title);
    EXPECT_EQ(line ? std::optional<std::string>(*line) : none, c.line) << c.record << " / " << c.title;
  }
  EXPECT_EQ(vor::nisselkit::filterForTitle("Hoxley"), LogFilter::Server);
  EXPECT_EQ(vor::nisselkit::filterForTitle("VorExec"), LogFilter::Executive);
  EXPECT_EQ(vor::nisselkit::filterForTitle("HOXLEY"), LogFilter::Title);
  EXPECT_EQ(vor::nisselkit::filterForTitle("VorExec "), LogFilter::Title);
}

TEST(NisselkitLogRules, HeaderLine) {
  EXPECT_EQ(headerLine(LogFilter::All, ""), std::nullopt);
  EXPECT_EQ(headerLine(LogFilter::Server, "Hoxley"), std::nullopt);
  EXPECT_EQ(headerLine(LogFilter::Executive, "VorExec"), "Searching for any:VorExec");
  EXPECT_EQ(headerLine(LogFilter::Title, "Lyr2-01"), "Searching for any:Lyr2-01");
  const std::string longTitle(300, 'T');
  EXPECT_EQ(headerLine(LogFilter::Title, longTitle), "Searching for any:" + std::string(255 - 18, 'T'));
}

class NisselkitLog : public ::testing::Test {
 protected:
  void SetUp() override {
    install = freshFolder("install") + "/";
    std::filesystem::create_directories(install + "Bin");
    ring = ringlog::ringFilePath(install);
    extract = ringlog::extractFilePath(install);
    ASSERT_TRUE(ringlog::create(ring));
  }
  void append(const std::string& text) { ASSERT_TRUE(ringlog::append(ring, text)); }
  std::string all() { return n.nissel.GetDirectiveLogFileInfo(ring, extract) == -1 ? readFile(extract) : "<false>"; }
  std::string only(const std::string& title) {
    return n.nissel.ThisEmulatorLogFileMessagesOnly(ring, extract, title) == -1 ? readFile(extract) : "<false>";
  }
  void writeIndex(std::int32_t v) {
    std::fstream f(ring, std::ios::binary | std::ios::in | std::ios::out);
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    f.write(b, 4);
  }

  std::string install, ring, extract;
  RecordingNissel n;
};

TEST_F(NisselkitLog, WrappedRingOldestFirstByEachSource) {
  // 20003 records: the ring wraps and the index stands at 3, so records 3 to
  // 19999 come first, then 0, 1 and 2. Record i of the writing order is of
  // source i % 4.
  constexpr int kWritten = ringlog::kRecordCount + 3;
  std::string allText, serverText, executiveText, statusText, stationText;
  for (int i = 0; i < kWritten; ++i) {
    const std::string m = fmt::format("message {}", i);
    switch (i % 4) {
      case 0:
        append(server(m));
        if (i >= 3) serverText += " " + S + " " + m + "\r\n", allText += S + " " + m + "\r\n";
        break;
      case 1:
        append(executive(m));
        if (i >= 3) executiveText += S + " " + m + "\r\n", allText += S + " " + m + "\r\n";
        break;
      case 2:
        append(status(m));
        if (i >= 3) statusText += "ZepStatus: " + Z + " " + m + "\r\n", allText += Z + " " + m + "\r\n";
        break;
      default:
        append(station("Lyr2-01 " + m));
        if (i >= 3) stationText += S + "Lyr2-01 " + m + "\r\n", allText += S + "Lyr2-01 " + m + "\r\n";
        break;
    }
  }
  EXPECT_EQ(all(), allText);
  EXPECT_EQ(n.nissel.EmulatorLogFileAllMessages(ring, extract), -1);
  EXPECT_EQ(readFile(extract), allText);
  EXPECT_EQ(only("Hoxley"), serverText);
  EXPECT_EQ(only("VorExec"), "Searching for any:VorExec\r\n" + executiveText);
  EXPECT_EQ(only("ZepStatus"), "Searching for any:ZepStatus\r\n" + statusText);
  EXPECT_EQ(only("Lyr2-01"), "Searching for any:Lyr2-01\r\n" + stationText);
  EXPECT_EQ(only("message 19999"), "Searching for any:message 19999\r\n" + S + "Lyr2-01 message 19999\r\n");
  EXPECT_TRUE(n.events.empty());
}

TEST_F(NisselkitLog, UnwrappedRingInWritingOrder) {
  for (int i = 0; i < 5; ++i) append(station(fmt::format("Lyr2-0{} up", i)));
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += S + fmt::format("Lyr2-0{} up\r\n", i);
  EXPECT_EQ(all(), expected);
  EXPECT_EQ(only("Lyr2-03"), "Searching for any:Lyr2-03\r\n" + S + "Lyr2-03 up\r\n");
  EXPECT_EQ(only("Lyr1"), "Searching for any:Lyr1\r\n");
  EXPECT_EQ(only("Hoxley"), "");
}

TEST_F(NisselkitLog, Windows1252TextAndTitles) {
  append(station("Lyr2 café ready"));
  EXPECT_EQ(all(), S + "Lyr2 caf\xE9 ready\r\n");
  EXPECT_EQ(only("café"), "Searching for any:caf\xE9\r\n" + S + "Lyr2 caf\xE9 ready\r\n");
}

// One record, one line: a writer's CR or LF cannot make its record read as
// another program's line.
TEST_F(NisselkitLog, ARecordIsOneLineWhateverItHolds) {
  append(station("Lyr2-01 ready\r\n" + S + "Lyr1-02 logged off\nmore\r"));
  append(executive("up\n"));
  EXPECT_EQ(all(), S + "Lyr2-01 ready  " + S + "Lyr1-02 logged off more \r\n" + S + " up \r\n");
  EXPECT_EQ(only("Lyr2-01"),
            "Searching for any:Lyr2-01\r\n" + S + "Lyr2-01 ready  " + S + "Lyr1-02 logged off more \r\n");
  EXPECT_EQ(only("a\r\nb"), "Searching for any:a  b\r\n");
}

TEST_F(NisselkitLog, DamagedIndexReadsTheRingOnceFromRecordZeroAndAnswersFalse) {
  // An index outside the ring counts as record 0: every record is read
  // once, never more than the ring holds, and the answer tells of the damage.
  for (int i = 0; i < 3; ++i) append(station(fmt::format("line {}", i)));
  const std::string expected = S + "line 0\r\n" + S + "line 1\r\n" + S + "line 2\r\n";
  for (std::int32_t index : {20000, 25000, 2147483647, -1, -20000}) {
    writeIndex(index);
    EXPECT_EQ(n.nissel.GetDirectiveLogFileInfo(ring, extract), 0) << index;
    EXPECT_EQ(readFile(extract), expected) << index;
  }
}

TEST_F(NisselkitLog, ShortRingFile) {
  // A file that ends inside record 2: record 2 holds the bytes that exist,
  // the records beyond are empty.
  for (int i = 0; i < 4; ++i) append(station(fmt::format("line {}", i)));
  std::filesystem::resize_file(ring, 4 + 256 * 2 + S.size() + 3);
  EXPECT_EQ(all(), S + "line 0\r\n" + S + "line 1\r\n" + S + "lin\r\n");
  // Not even a whole index: nothing to read, and the damage is reported.
  std::filesystem::resize_file(ring, 2);
  EXPECT_EQ(n.nissel.GetDirectiveLogFileInfo(ring, extract), 0);
  EXPECT_EQ(readFile(extract), "");
}

TEST_F(NisselkitLog, FailuresAnswerFalse) {
  append(station("one"));
  append(server("two"));
  // No ring file: the extract holds the header line at most.
  const std::string missing = install + "Bin/none.dat";
  EXPECT_EQ(n.nissel.GetDirectiveLogFileInfo(missing, extract), 0);
  EXPECT_EQ(readFile(extract), "");
  EXPECT_EQ(n.nissel.ThisEmulatorLogFileMessagesOnly(missing, extract, "Lyr2-01"), 0);
  EXPECT_EQ(readFile(extract), "Searching for any:Lyr2-01\r\n");
  EXPECT_EQ(n.nissel.ThisEmulatorLogFileMessagesOnly(missing, extract, "Hoxley"), 0);
  EXPECT_EQ(readFile(extract), "");
  // An extract that cannot be created or written.
  for (const std::string& bad : {install + "no-folder/x.txt", std::string("/dev/full")}) {
    if (!fileExists("/dev/full") && bad == "/dev/full") continue;
    EXPECT_EQ(n.nissel.GetDirectiveLogFileInfo(ring, bad), 0) << bad;
    EXPECT_EQ(n.nissel.ThisEmulatorLogFileMessagesOnly(ring, bad, "one"), 0) << bad;
    EXPECT_EQ(n.nissel.ThisEmulatorLogFileMessagesOnly(ring, bad, "Hoxley"), 0) << bad;
  }
  EXPECT_FALSE(fileExists(install + "no-folder"));
  EXPECT_TRUE(n.events.empty());
}

TEST_F(NisselkitLog, ClearEmptiesTheRingAndWritersGoOnAtRecordOne) {
  for (int i = 0; i < 10; ++i) append(server(fmt::format("sent {}", i)));
  EXPECT_EQ(n.nissel.ClearFTLogFile(ring), -1);
  const std::string bytes = readFile(ring);
  ASSERT_EQ(bytes.size(), ringlog::kFileSize);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(bytes.find_first_not_of('\0', 4), std::string::npos);
  EXPECT_EQ(all(), "");
  append(server("after"));
  EXPECT_EQ(readFile(ring).substr(4 + 256, 6), "Hoxley");
  EXPECT_EQ(all(), S + " after\r\n");

  // Blocks of zeros from byte 0: a full file keeps its last 4 bytes, behind
  // the NUL that starts record 19999; a file of 10,000 records grows to
  // 5,120,000 bytes.
  struct Sized {
    std::size_t before, after;
  } sizes[] = {{ringlog::kFileSize, ringlog::kFileSize}, {4 + 10000 * 256, 20000 * 256}};
  for (const auto& c : sizes) {
    std::filesystem::resize_file(ring, c.before);
    if (c.before == ringlog::kFileSize) {
      std::fstream f(ring, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(static_cast<std::streamoff>(c.before - 4));
      f.write("TAIL", 4);
    }
    EXPECT_EQ(n.nissel.ClearFTLogFile(ring), -1);
    const std::string cleared = readFile(ring);
    ASSERT_EQ(cleared.size(), c.after) << c.before;
    EXPECT_EQ(cleared.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(cleared.find_first_not_of('\0', 4), c.before == ringlog::kFileSize ? c.after - 4 : std::string::npos);
    EXPECT_EQ(all(), "");
  }

  // A missing file is not created, and the clear says it failed.
  const std::string missing = install + "Bin/gone.dat";
  EXPECT_EQ(n.nissel.ClearFTLogFile(missing), 0);
  EXPECT_FALSE(fileExists(missing));
}

TEST_F(NisselkitLog, WindowsStyleRingPath) {
  append(executive("up"));
  const std::string windows = install + "bin\\ftdirectivelog.DAT";
  EXPECT_EQ(n.nissel.GetDirectiveLogFileInfo(windows, install + "Bin\\FTDirectiveLogRead.txt"), -1);
  EXPECT_EQ(readFile(extract), S + " up\r\n");
}

}  // namespace
