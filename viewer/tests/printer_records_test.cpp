// The line printer record readers (Nissel::GetLPDisplayLineItem and
// Quorrelkit's LPSupport) and Nissel::IsFileNameValid.
#include <gtest/gtest.h>

#include <filesystem>

#include "viewer/quorrelkit/lp_support.h"
#include "viewer/tests/test_support.h"

using namespace vor::viewertest;
using vor::quorrelkit::LPSupport;

namespace {

class QuorrelkitRecords : public ::testing::Test {
 protected:
  // Each test starts in an empty folder, so a file left by another test or an earlier run cannot
  // sway the checks that a missing file gets created.
  void SetUp() override { folder = freshFolder("records"); }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    writeFile(path, bytes);
    return path;
  }
  std::string folder;
};

std::string filled(char c, std::size_t n) { return std::string(n, c); }

TEST_F(QuorrelkitRecords, ReadersByFileShape) {
  // 264 bytes: two whole records, blanks kept. 200 bytes: the second record
  // is cut. A NUL ends a record's text. A record beyond the file is empty
  // for the display readers.
  const std::string twoRecords = filled('A', 131) + " " + filled('B', 130) + "  ";
  // Record 1 takes 132 of the 200 bytes and leaves 68 for record 2: 67 of D and a blank. The
  // display readers return those 68 as they stand, while the echo reader takes an incomplete
  // record for the end of the file.
  const std::string cut = filled('C', 132) + filled('D', 67) + " ";
  // The explicit length 14 keeps the NUL and the ABC behind it; without it the string would stop
  // at the NUL. With the 118 of E the record is a full 132 bytes, so only the NUL can shorten the
  // answer.
  const std::string withNul = std::string("0123456789\0ABC", 14) + filled('E', 118);
  struct Case {
    std::string bytes;
    // Counted from 1: record r starts at byte (r - 1) * 132, so record 2 starts at byte 132.
    std::int32_t record;
    std::string display;  // GetLPDisplayLineItem and GetItemData
    std::string echo;     // GetEchoFileRecords
  } cases[] = {
      {twoRecords, 1, filled('A', 131) + " ", filled('A', 131) + " "},
      {twoRecords, 2, filled('B', 130) + "  ", filled('B', 130) + "  "},
      {twoRecords, 3, "", "ENDFILE\r\n"},
      {cut, 2, filled('D', 67) + " ", "ENDFILE\r\n"},
      {withNul, 1, "0123456789", "0123456789"},
      {std::string("caf\xE9", 4) + filled(' ', 128), 1, "caf\xC3\xA9" + filled(' ', 128),
       "caf\xC3\xA9" + filled(' ', 128)},
      {twoRecords, 1000000, "", "ENDFILE\r\n"},
  };
  for (const auto& c : cases) {
    // The same name serves every case. writeFile truncates, so a shorter case keeps no bytes of a
    // longer one before it.
    const std::string path = file("LPDisplayTmp.txt", c.bytes);
    RecordingNissel n;
    EXPECT_EQ(n.nissel.GetLPDisplayLineItem(c.record, path), c.display) << c.record;
    EXPECT_TRUE(n.events.empty());
    LPSupport lp;
    EXPECT_EQ(lp.OpenDisplayFile(path), 1);
    EXPECT_EQ(lp.GetItemData(c.record), c.display) << c.record;
    lp.EchoPrinterFilePath(path);
    EXPECT_EQ(lp.GetEchoFileRecords(c.record), c.echo) << c.record;
  }
}

TEST_F(QuorrelkitRecords, RecordNumberZeroOrLess) {
  const std::string path = file("LPPrintTmp.txt", filled('X', 264));
  // The last value is the smallest 32-bit integer, written as a subtraction because 2147483648
  // does not fit an int before the minus applies.
  for (std::int32_t record : {0, -1, -2147483647 - 1}) {
    RecordingNissel n;
    EXPECT_EQ(n.nissel.GetLPDisplayLineItem(record, path), "Received some kind of error");
    LPSupport lp;
    lp.OpenDisplayFile(path);
    EXPECT_EQ(lp.GetItemData(record), "NULL");
    lp.EchoPrinterFilePath(path);
    EXPECT_EQ(lp.GetEchoFileRecords(record), "ECHO PRINT FAILED DURING OPEN OR READ\r\n" + path);
    // The failed GetItemData above has left the display file open, so this NULL comes from the
    // record number and not from a closed file.
    EXPECT_EQ(lp.GetLPDisplayRecordItem(record), "NULL");
  }
}

TEST_F(QuorrelkitRecords, MissingFilesAreCreatedBadPathsFail) {
  const std::string fresh = folder + "/fresh.txt";
  LPSupport lp;
  EXPECT_EQ(lp.OpenDisplayFile(fresh), 1);
  EXPECT_TRUE(fileExists(fresh));
  EXPECT_EQ(std::filesystem::file_size(fresh), 0u);

  // The parent folder does not exist, so opening cannot create the file, and each reader answers
  // with its own text for a failed open.
  const std::string bad = folder + "/missing-folder/x.txt";
  EXPECT_EQ(lp.OpenDisplayFile(bad), 0);
  EXPECT_EQ(lp.GetItemData(1), "FAILED TO OPEN FILE");
  lp.EchoPrinterFilePath(bad);
  EXPECT_EQ(lp.GetEchoFileRecords(1), "ECHO PRINT FAILED DURING OPEN.\r\n" + bad);
  RecordingNissel n;
  EXPECT_EQ(n.nissel.GetLPDisplayLineItem(1, bad), "Failed to open file");
  EXPECT_FALSE(fileExists(bad));

  // The echo file is created too, and reads as ended.
  const std::string echo = folder + "/echo.txt";
  lp.EchoPrinterFilePath(echo);
  EXPECT_EQ(lp.GetEchoFileRecords(1), "ENDFILE\r\n");
  EXPECT_TRUE(fileExists(echo));
}

TEST_F(QuorrelkitRecords, DisplayRecordItemNeedsAFileLeftOpen) {
  const std::string path = file("LPDisplayTmp.txt", filled('A', 132) + filled('B', 132));
  LPSupport lp;
  EXPECT_EQ(lp.GetLPDisplayRecordItem(1), "NULL");
  EXPECT_EQ(lp.OpenDisplayFile(path), 1);
  EXPECT_EQ(lp.GetLPDisplayRecordItem(1), "NULL");  // closed again by OpenDisplayFile
  // GetItemData opens the file by the path OpenDisplayFile was given, and closes it after a good
  // read, which is why the next call finds nothing open.
  EXPECT_EQ(lp.GetItemData(2), filled('B', 132));
  EXPECT_EQ(lp.GetLPDisplayRecordItem(1), "NULL");
  // A failed read leaves the display file open until CloseDisplayFile.
  EXPECT_EQ(lp.GetItemData(0), "NULL");
  EXPECT_EQ(lp.GetLPDisplayRecordItem(2), filled('B', 132));
  EXPECT_EQ(lp.GetLPDisplayRecordItem(3), "");
  // Closing answers 1 whether or not a file is open, as the second close below shows.
  EXPECT_EQ(lp.CloseDisplayFile(), 1);
  EXPECT_EQ(lp.GetLPDisplayRecordItem(2), "NULL");
  EXPECT_EQ(lp.CloseDisplayFile(), 1);
}

using NisselkitFileNames = QuorrelkitRecords;

// Folders count as names, a backslash separates like a slash, and a wildcard needs at least one
// match: the empty Sub gives 0 for "*", so "." and ".." do not count.
TEST_F(NisselkitFileNames, IsFileNameValid) {
  file("DUMP.MEM", "x");
  file("a.bin", "x");
  std::filesystem::create_directory(folder + "/Sub");
  struct Case {
    std::string name;
    std::int16_t answer;
  } cases[] = {
      {folder + "/DUMP.MEM", 1},
      {folder + "/dump.mem", 1},  // names are found without regard to case
      {folder + "\\Sub", 1},
      {folder + "/nothing.txt", 0},
      {folder + "/*.MEM", 1},
      {folder + "/*.BIN", 1},
      {folder + "/?.bin", 1},
      {folder + "/*.TXT", 0},
      {folder + "/Sub/*", 0},
      {folder + "/Su*/DUMP.MEM", 0},
      {"", 0},
  };
  RecordingNissel n;
  for (const auto& c : cases) EXPECT_EQ(n.nissel.IsFileNameValid(c.name), c.answer) << c.name;
}

}  // namespace
