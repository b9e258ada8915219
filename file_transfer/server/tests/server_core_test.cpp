// The server's steps on the bench (core_harness.h): requests against a
// simulated node's file transfer, with time moved on tick by tick.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "executive_services/common/ring_log.h"
#include "file_transfer/server/tests/core_harness.h"
#include "testing/support/file_size_limit.h"

using namespace vor::hoxley;
using namespace vor::hoxley::testing;
namespace lp = vor::linkpackets;
using vor::nemsim::TransferFault;
using vor::nemsim::ZepFile;
using vor::nemsim::ZepVolume;

namespace {

// The volume name also appears spelled out in the receive-list entries and in expected names such
// as ABC_PW_D00001.TXT, as does the password PW that textFile sets. Changing either here alone
// breaks those cases.
constexpr const char* kVolume = "D00001";

// Pads each record with NUL bytes up to a multiple of 3: "LINE1" has 5 bytes, (5 + 2) / 3 * 3 = 6,
// so one NUL is added, while an empty record stays empty. The padding matters to the expected
// contents: plain text files come out without it, a kept link-load file with it.
ZepFile textFile(std::string name, std::vector<std::string> records, std::string date = "20040827") {
  ZepFile f{std::move(name), "PW", 130, std::move(date), {}, 0, 0, {}};
  for (auto& r : records) {
    r.resize((r.size() + 2) / 3 * 3, '\0');
    f.records.push_back(bytesOf(r));
  }
  return f;
}

// Goes through textFile, so the padding to 3 applies here too. The records used with it have 3 or
// 6 bytes and stay unpadded, which is why the expected counts {6, 0} and {3, 0} equal the lengths
// of the strings given.
ZepFile recordFile(std::string name, std::vector<std::string> records, std::uint32_t type = 512) {
  ZepFile f = textFile(std::move(name), std::move(records));
  f.type = type;
  return f;
}

// Creates the folder on each call, so after fs::remove_all(inFolder()) the next call brings it
// back empty. It needs a running test, because current_test_info() is null outside one.
fs::path inFolder() {
  // A folder of the running case's own: no file another case received.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path p = scratch() / "cases" / (std::string(test->test_suite_name()) + "." + test->name()) / "in";
  fs::create_directories(p);
  return p;
}

// A receive of one file into the folder "in".
std::function<void(ServerRequest&)> receive(const std::string& name, const std::string& ntFile = "",
                                            std::function<void(ServerRequest&)> more = {}) {
  // Captures by copy, so the filler may outlive the arguments, as it does in the case tables. The
  // folder is looked up only when the request is filled, and `more` runs last so that it can
  // override any field set here. An empty `more` has to be skipped, since calling it would throw.
  return [=](ServerRequest& r) {
    r.TransferType = kReceive;
    r.ZepVolume = kVolume;
    r.ZepFileName = name;
    r.ZepPassword = "PW";
    r.NTPath = inFolder().string() + "/";
    r.NTFile = ntFile.empty() ? name : ntFile;
    if (more) more(r);
  };
}

// The text comes to 28 bytes, 23 of wording and 5 digits, with no terminator in the result: type 7
// gives "...type:00007". Even the widest int, 11 characters, needs only 35 of the 40 bytes.
Bytes binHeader(int type) {
  char h[40];
  std::snprintf(h, sizeof h, "QX710 binary file type:%05d", type);
  return bytesOf(h);
}

// Lets an expected file be spliced from a header, counts and text. A part written as {6, 0} is the
// two bytes 6 and 0, not six zeros.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The NUL is appended separately because building the string from a plain literal would stop at
// it. The result has 11 + 1 + 4 = 16 bytes, which textFile pads to 18; hence the two zero bytes
// before the line end in the "link-load kept" case.
std::string linkLoadHeader() { return std::string("%%%ABCDEF\x01H", 11) + std::string(1, '\0') + " HDR"; }

// One file on the node, the request options for it and what must be on disk afterwards. An empty
// ntFile means the node's own name is used, and empty options change nothing in the request.
struct FileCase {
  const char* what;
  ZepFile file;
  std::string ntFile;
  std::function<void(ServerRequest&)> options;
  std::string savedAs;
  Bytes content;
  // Compared with the number of R3 packets the server sent, so one is expected for each block
  // received.
  int blocks;
};

TEST(ServerReceive, WritesEachKindOfFileAsItsTypeSays) {
  const ZepFile big = ZepFile::generated("BIG", 512, 30, 765);
  // Expected layout of a file of records: the header, then for each record a two-byte count, low
  // byte first, and its bytes. For 765 the count is 253, 2, since 2 * 256 + 253 = 765.
  Bytes bigContent = binHeader(512);
  for (std::uint64_t r = 0; r < 30; ++r) {
    bigContent.push_back(765 & 0xFF);
    bigContent.push_back(765 >> 8);
    for (std::uint32_t i = 0; i < 765; ++i) bigContent.push_back(ZepFile::fillByte(r, i));
  }
  // The file's type picks the extension, whatever the request names: ABC.bin still becomes
  // ABC.TXT. The link-load rows use the same kind of input with and without the flag: converted,
  // the records with \x01 vanish and the nine-character prefix is cut off; kept, everything stays,
  // padding included. "B" is a separate literal because it would otherwise be read as a hex digit
  // of \x02.
  const FileCase cases[] = {
      {"text", textFile("ABC", {"LINE1", ""}), "", {}, "ABC.TXT", bytesOf("LINE1\r\n\r\n"), 1},
      {"records", recordFile("DAT", {"ABCDEF", "XYZ"}), "", {}, "DAT.BIN",
       concat({binHeader(512), {6, 0}, bytesOf("ABCDEF"), {3, 0}, bytesOf("XYZ")}), 1},
      {"dated", recordFile("DAT", {"ABC"}, 7), "DATA", [](ServerRequest& r) { r.AppendDateFlag = true; },
       "DATA_20040827.BIN", concat({binHeader(7), {3, 0}, bytesOf("ABC")}), 1},
      {"known extension replaced", textFile("ABC", {"A"}), "ABC.bin", {}, "ABC.TXT", bytesOf("A\r\n"), 1},
      {"link-load converted", textFile("LL", {linkLoadHeader(), "%%%123456LINE", "%%%123456\x01X"}), "", [](ServerRequest& r) { r.LinkLoadFlag = true; },
       "LL.TXT", bytesOf("LINE\r\n"), 1},
      {"link-load kept", textFile("LL", {linkLoadHeader(), "%%%123456LINE"}), "", {}, "LL.LLD",
       concat({bytesOf(linkLoadHeader()), {0, 0, '\r', '\n'}, bytesOf("%%%123456LINE"), {0, 0, '\r', '\n'}}), 1},
      {"control characters stripped", textFile("CC", {"A\x01\x02" "B"}), "", [](ServerRequest& r) { r.StripContrlChar = true; },
       "CC.TXT", bytesOf("AB\r\n"), 1},
      {"two blocks", big, "", {}, "BIG.BIN", bigContent, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Earlier cases of the loop share the folder, and a file left there would raise the overwrite
    // question. Filling the request makes the folder again.
    fs::remove_all(inFolder());
    Harness h({ZepVolume{kVolume, {c.file}}});
    h.init();
    h.request(receive(c.file.name, c.ntFile, c.options));
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    const fs::path saved = inFolder() / c.savedAs;
    EXPECT_EQ(h.dlg.request().CorrectedNTFileName, saved.string());
    EXPECT_EQ(fileBytes(saved), c.content);
    EXPECT_EQ(h.sentPackets('R', '3').size(), static_cast<std::size_t>(c.blocks));
    EXPECT_TRUE(h.logged("Receive successful!"));
    // Times of the file: the node's date, the time of day of the first block.
    struct stat st {};
    ASSERT_EQ(::stat(saved.c_str(), &st), 0);
    // tm_year counts from 1900 and tm_mon from 0, so the date 20040827 set by textFile shows up as
    // 104 and 7 before the corrections below.
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2004);
    EXPECT_EQ(tm.tm_mon + 1, 8);
    EXPECT_EQ(tm.tm_mday, 27);
    // The notices of a one-file receive, in order.
    std::vector<std::uint32_t> got;
    // Status and progress notices depend on how many lines and records there are, so they are left
    // out and only the fixed sequence is compared.
    for (auto n : h.noticeNumbers())
      if (n != WM_FT_STATUS && n != WM_FT_PROGRESS) got.push_back(n);
    EXPECT_EQ(got, (std::vector<std::uint32_t>{WM_FT_FILE_NAMED, WM_FT_TOTAL, WM_FT_PHASE_DONE, WM_FT_PHASE_DONE,
                                               WM_FT_REQUEST_ENDED}));
  }
}

// A file the disk will not take is no success, and the entry's last word
// names the cause: a folder that is a file (the file cannot be created,
// the node is told to abort) and a disk that takes nothing more (the file
// size limit refuses the bytes as a full disk does; they are written only
// at the close). The file already there stays as it was.
TEST(ServerReceive, AFileTheDiskWillNotTakeIsNoSuccessAndTheLastLineSaysWhy) {
  struct Case {
    const char* what;
    std::string ntFolder;  // below the case's folder
    std::uint64_t limit;   // 0: none
    std::string last;      // the failure's line, after the abort's if any
  };
  const Case cases[] = {
      {"folder is a file", "blocker/", 0, "could not be created: Not a directory"},
      {"full disk", "", 16, "Receive failed with I/O exception: File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(inFolder());
    std::ofstream(inFolder() / "blocker") << "not a folder";
    std::ofstream(inFolder() / "ABC.TXT") << "OLD";
    Harness h({ZepVolume{kVolume, {textFile("ABC", {"LINE1", "LINE2", "LINE3"})}}});
    h.init();
    h.request(receive("ABC", "", [&](ServerRequest& r) {
      r.NTPath = inFolder().string() + "/" + c.ntFolder;
      r.OverWriteFlag = true;
    }));
    {
      // The limit is in force only while the receive runs: the files above are written before it,
      // and the object is gone before the checks. Three lines of 5 characters plus CR LF make 3 *
      // 7 = 21 bytes, which is over 16.
      std::optional<vor::testsupport::FileSizeLimit> full;
      if (c.limit != 0) full.emplace(c.limit);
      ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    }
    EXPECT_FALSE(h.logged("Receive successful!")) << ::testing::PrintToString(h.lines);
    // Searches from the end, so it finds the last failure line, the one that has to name the
    // cause.
    auto failure = std::find_if(h.lines.rbegin(), h.lines.rend(),
                                [](const std::string& l) { return l.starts_with("Receive failed"); });
    ASSERT_NE(failure, h.lines.rend()) << ::testing::PrintToString(h.lines);
    EXPECT_TRUE(failure->ends_with(c.last)) << *failure;
    const auto aborted = std::find(h.lines.begin(), h.lines.end(), "Sending Abort packet to Zep");
    if (aborted != h.lines.end()) {
      // Both sides are positions counted from 1 at the front. With five lines, a failure in the
      // last gives rend - failure = 5 and an abort line just before it gives 3 + 1 = 4, so
      // "greater" means the cause was logged after the abort.
      EXPECT_GT(h.lines.rend() - failure, aborted - h.lines.begin() + 1);
    }
    // The request allows overwriting, so the old content survives because the receive failed, not
    // because replacing was forbidden. The loop below also catches a leftover partial file.
    EXPECT_EQ(fileBytes(inFolder() / "ABC.TXT"), bytesOf("OLD"));
    for (const auto& e : fs::directory_iterator(inFolder()))
      EXPECT_TRUE(e.path().filename() == "ABC.TXT" || e.path().filename() == "blocker") << e.path();
  }
}

TEST(ServerReceive, ProgressCountsBytesAfterEveryTenthRecordOfABlock) {
  Harness h({ZepVolume{kVolume, {ZepFile::generated("BIG", 512, 30, 765)}}});
  h.init();
  h.request(receive("BIG"));
  ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
  std::vector<std::int64_t> progress;
  // Starts at a value no total can have, so a missing notice fails the check instead of passing as
  // zero.
  std::int64_t total = -1;
  for (const auto& n : h.notices) {
    if (n.msg == WM_FT_PROGRESS) progress.push_back(n.wParam);
    if (n.msg == WM_FT_TOTAL) total = n.wParam;
  }
  // 15 records of 765 bytes fit a block: the 10th of each block reports.
  EXPECT_EQ(progress, (std::vector<std::int64_t>{0, 10 * 765, 25 * 765}));
  // The total is the byte count rounded up to a multiple of 768: 30 * 765 = 22950 becomes 23040.
  // The last progress value is 25 * 765 = 19125, so progress does not reach the total even when
  // the receive succeeds.
  EXPECT_EQ(total, (30 * 765 + 767) / 768 * 768);
}

TEST(ServerReceive, NodeStatusEndsTheEntryWithItsTextAndOutcome) {
  struct Case {
    std::uint32_t status;
    std::uint32_t block;
    std::vector<std::string> lines;
  };
  // The expected texts show the status in different bases: 0xF05 appears as hex f05, while the
  // 0x40 at the end of 0x800040 appears as octal 0100.
  const Case cases[] = {
      {0xF05, 1, {"Zep busy -- Will retry in 15 seconds.. f05"}},
      {0x800040, 2, {"Zep Ferrule error -- Illegal FCB or address or file does not exist. 0100."}},
      {0xF01, 1,
       {"Nem Error -- Kestra/Nem processing error - data transfer aborted. f01",
        "Unrecoverable error or user abort - process is terminated"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The fault replaces the given block with the status. At 15 records to a block, 40 records
    // make three blocks, so block 2 falls in the middle of a transfer that has already begun.
    ZepFile f = ZepFile::generated("DAT", 512, 40, 765, {{TransferFault::Kind::Status, c.block, c.status, 0}});
    Harness h({ZepVolume{kVolume, {f}}});
    h.init();
    h.request(receive("DAT"));
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    auto at = std::find(h.lines.begin(), h.lines.end(), c.lines.front());
    ASSERT_NE(at, h.lines.end());
    // Takes as many lines as the case lists, starting at the first match, so the second line must
    // follow directly with nothing logged between them.
    EXPECT_EQ(std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(c.lines.size())), c.lines);
    EXPECT_FALSE(h.logged("Receive successful!"));
    EXPECT_EQ(h.noticeNumbers().back(), WM_FT_REQUEST_ENDED);
  }
}

TEST(ServerReceive, LyingBlocksAbortTheTransferAndFailTheEntry) {
  using Kind = TransferFault::Kind;
  // Each lie sits in block 2, after a good first block, so the server has to abandon a receive
  // that is already under way.
  for (Kind lie : {Kind::LieCount, Kind::LieLength, Kind::LieWord}) {
    SCOPED_TRACE(static_cast<int>(lie));
    fs::remove_all(inFolder());
    Harness h({ZepVolume{kVolume, {ZepFile::generated("DAT", 512, 40, 765, {{lie, 2, 0, 0}})}}});
    h.init();
    h.request(receive("DAT"));
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    const auto bad = std::find_if(h.lines.begin(), h.lines.end(), [](const std::string& l) {
      return l.starts_with("Receive failed: the node sent a packet that does not hold what it says (");
    });
    ASSERT_NE(bad, h.lines.end()) << ::testing::PrintToString(h.lines);
    // The reason must be logged directly before the abort line, so a reader of the log sees the
    // cause first.
    EXPECT_EQ(*(bad + 1), "Sending Abort packet to Zep");
    const auto aborts = h.sentPackets('R', '0');
    ASSERT_EQ(aborts.size(), 2u);  // the request, then the abort
    // The abort begins with the same two letters as the request, which is why the filter above
    // returns both and why the second one is decoded to tell what it is.
    EXPECT_EQ(lp::decodeServerPacket(aborts[1]).packet, lp::ServerPacket(lp::TransferAbort{'R', 1}));
    EXPECT_EQ(h.node.aborts(), 1);
    EXPECT_FALSE(h.logged("Receive successful!"));
    EXPECT_EQ(h.noticeNumbers().back(), WM_FT_REQUEST_ENDED);
  }
}

TEST(ServerReceive, BlocksOutOfOrderAreALie) {
  Harness h;
  // Plays the node by hand: it is given a packet the server sent and returns the replies, none for
  // anything but R0. Both blocks come back at once, so block 3 is already waiting when block 2 is
  // due.
  h.answer = [](const Bytes& p) -> std::vector<Bytes> {
    if (p[0] != 'R' || p[1] != '0') return {};
    lp::ReceiveBlock b{false, 512, "20040827", 1, 1, {bytesOf("ABC")}};
    lp::ReceiveBlock skipped = b;
    skipped.block = 3;
    return {lp::encode(lp::NodePacket{b}), lp::encode(lp::NodePacket{skipped})};
  };
  h.init();
  h.request(receive("DAT"));
  ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
  EXPECT_TRUE(h.logged("Receive failed: the node sent a packet that does not hold what it says "
                       "(block 3 came where block 2 was due)."));
}

TEST(ServerReceive, ExistingFilesAreOverwrittenOnlyWhenAllowed) {
  struct Case {
    const char* what;
    int type;
    bool overwrite;
    // 6 is yes and 7 is no. The rows that expect no box carry the answer that would give the
    // opposite result: the overwrite flag replaces the file despite a 7, and a multiple receive
    // skips it despite a 6, which shows the answer was not used.
    int answer;
    bool replaced;
    std::vector<std::string> boxes;
    const char* line;
  };
  const std::string box = "Hoxley File Exists: Overwrite file - " + (inFolder() / "ABC.TXT").string();
  const Case cases[] = {
      {"operator says no", kReceive, false, 7, false, {box}, "Skipping - user selected to not overwrite"},
      {"operator says yes", kReceive, false, 6, true, {box}, "Receive successful!"},
      {"overwrite flag", kReceive, true, 7, true, {}, "Receive successful!"},
      {"multiple receive", kMultipleReceive, false, 6, false, {},
       "WARNING - file exists and overwrite flag not set. Skipping."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(inFolder());
    // A multiple receive builds the local name from file name, password and volume, so the old
    // file has to carry that name to be in the way.
    const fs::path existing = inFolder() / (c.type == kReceive ? "ABC.TXT" : "ABC_PW_D00001.TXT");
    std::ofstream(existing) << "OLD";
    Harness h({ZepVolume{kVolume, {textFile("ABC", {"NEW"})}}});
    h.boxAnswer = c.answer;
    h.init();
    h.request(receive("ABC", "", [&](ServerRequest& r) {
      r.TransferType = c.type;
      r.OverWriteFlag = c.overwrite;
      // Set for both kinds of request. An entry holds the name and the password in columns seven
      // characters wide, then the volume, a colon and the type.
      r.ReceiveList = {"ABC    PW     D00001:130"};
    }));
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    EXPECT_EQ(fileBytes(existing), bytesOf(c.replaced ? "NEW\r\n" : "OLD"));
    EXPECT_EQ(h.boxes, c.boxes);
    EXPECT_TRUE(h.logged(c.line));
    // Declining to overwrite still costs an abort, because the request has already gone to the
    // node by then and the transfer must be stopped there.
    EXPECT_EQ(h.node.aborts(), c.replaced ? 0 : 1);
  }
}

TEST(ServerReceive, MultipleReceiveWalksItsListAndGoesOnPastFailures) {
  Harness h({ZepVolume{kVolume, {textFile("ABC", {"A"}), recordFile("DAT", {"XYZ"})}}});
  h.init();
  h.request([](ServerRequest& r) {
    r.TransferType = kMultipleReceive;
    r.NTPath = inFolder().string() + "/";
    // NOPE is not on the volume and stands in the middle, so receiving DAT proves that the walk
    // goes on after a failed entry.
    r.ReceiveList = {"ABC    PW     D00001:130", "NOPE   PW     D00001:130", "DAT    PW     D00001:512"};
  });
  ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
  EXPECT_EQ(fileBytes(inFolder() / "ABC_PW_D00001.TXT"), bytesOf("A\r\n"));
  EXPECT_EQ(fileBytes(inFolder() / "DAT_PW_D00001.BIN"), concat({binHeader(512), {3, 0}, bytesOf("XYZ")}));
  // The name in the failure line has no extension: no block arrived, so the type that would choose
  // one is unknown.
  EXPECT_TRUE(h.logged("Receive of " + (inFolder() / "NOPE_PW_D00001").string() + " failed!"));
  EXPECT_EQ(h.lines.back(), "******* DONE PROCESSING MULTIPLE RECEIVE FILE ******");
  // Counts the entries passed, the failed one included, just as the node saw three requests.
  EXPECT_EQ(h.dlg.request().ReceiveListNumber, 3);
  EXPECT_EQ(h.node.receiveRequests().size(), 3u);
  // The link stays up between entries.
  EXPECT_EQ(h.connects, 1);

  Harness empty;
  empty.init();
  empty.request([](ServerRequest& r) { r.TransferType = kMultipleReceive; });
  // Checked without a single tick: an empty list ends the request while it is being started.
  EXPECT_TRUE(empty.ended());
  EXPECT_TRUE(empty.logged("Multiple Receive requested but found no entries to process"));
}

TEST(ServerReceive, BadZepFieldsEndTheEntryBeforeAnythingIsSent) {
  Harness h;
  h.init();
  h.request(receive("abc"));
  ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
  // The position counts from 1, and lower case letters are not accepted in a name.
  EXPECT_TRUE(h.logged("Error: Illegal character a at position 1 in Ferrule name abc!"));
  EXPECT_TRUE(h.sentPackets('R', '0').empty());
}

TEST(ServerConnect, AFailedSecondStepKeepsTheRequestUntilTheRetryLimit) {
  {
    Harness h({ZepVolume{kVolume, {textFile("ABC", {"A"})}}});
    // Each connection attempt uses up one result, and once the list is empty the next attempt
    // succeeds. Three failures therefore mean four connects and three retry notices.
    h.confirmResults = {-32944, -32816, -10061};
    h.init();
    h.request(receive("ABC"));
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    EXPECT_EQ(h.connects, 4);
    EXPECT_TRUE(h.logged("Vor failed to connect! Error = link error -32944"));
    EXPECT_TRUE(h.logged("Waiting 10 Seconds and retrying"));
    const auto n = h.noticeNumbers();
    EXPECT_EQ(std::count(n.begin(), n.end(), WM_FT_RETRY_LIMIT), 3);
    EXPECT_TRUE(h.logged("Receive successful!"));
    EXPECT_EQ(fileBytes(inFolder() / "ABC.TXT"), bytesOf("A\r\n"));
  }
  {
    Harness h;
    // Seven failures are supplied but only six attempts are expected. The one left over shows that
    // the server stopped at its limit, not because the list ran out.
    h.confirmResults = {-10061, -10061, -10061, -10061, -10061, -10061, -10061};
    h.init();
    h.request(receive("ABC"));
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    EXPECT_EQ(h.connects, 6);
    EXPECT_EQ(h.dlg.request().ServerStatusText, "Retry limit exceeded. File Transfer Server has closed!");
    const auto n = h.noticeNumbers();
    EXPECT_EQ(std::vector<std::uint32_t>(n.end() - 3, n.end()),
              (std::vector<std::uint32_t>{WM_FT_RETRY_LIMIT, WM_FT_RETRY_LIMIT, WM_FT_REQUEST_ENDED}));
    // A long wait after the end, to show that no retry is still pending.
    h.tick(600);
    EXPECT_EQ(h.connects, 6);
  }
}

TEST(ServerNotices, AScheduledDirectiveRunPassesOnlyStatusNotices) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual);
    Harness h;
    h.init();
    h.request([&](ServerRequest& r) {
      r.TransferType = kDirective;
      r.ManualDirective = manual;
    });
    // Two ticks, because a scheduled run finishes one tick later than it starts and its end is
    // checked below.
    h.tick(2);
    const auto n = h.noticeNumbers();
    if (manual) {
      // The run (here of no file at all) ends with the end notice.
      ASSERT_FALSE(n.empty());
      EXPECT_EQ(n.back(), WM_FT_REQUEST_ENDED);
    } else {
      // Holds for an empty list as well: a scheduled run may post no notice, but must not post one
      // of another kind.
      EXPECT_TRUE(std::all_of(n.begin(), n.end(), [](auto m) { return m == WM_FT_STATUS; }));
      // The run's end came one tick later: the texts are emptied and the
      // server stays up for the scheduler's next run.
      EXPECT_TRUE(h.dlg.request().ServerStatusText.empty());
      EXPECT_FALSE(h.closed);
    }
  }
  // Before StartFileTransfer nothing is posted at all.
  Harness quiet;
  quiet.init();
  quiet.dlg.LogServerStatus("line");
  EXPECT_TRUE(quiet.notices.empty());
  EXPECT_EQ(quiet.dlg.request().ServerStatusText, "line\r\n");
}

TEST(ServerNotices, StatusLinesGoToTheRingLogWhenTheLogServerFails) {
  Harness h;
  h.logServer = false;
  h.logFailure = std::string(200, 'D') + " why";
  const std::string ring = vor::ringlog::ringFilePath(h.installFolder);
  // Records are counted below, so those of an earlier run must not remain in the file.
  fs::remove(ring);
  h.init();
  EXPECT_EQ(h.boxes, std::vector<std::string>{"COM Error: Failed to create Vor Message Server"});
  // No request is started here, so the fields that let notices through are set by hand. The old
  // error text is there so that finding it empty later proves it was cleared.
  h.dlg.request().NoticesEnabled = true;
  h.dlg.request().ClientWindow = kClientWindow;
  h.dlg.request().ErrorStatusText = "old error";
  h.dlg.LogServerStatus("first");
  h.dlg.OnGetErr("catalog went wrong", 700);
  ASSERT_EQ(fs::file_size(ring), vor::ringlog::kFileSize);
  std::vector<std::string> records;
  vor::ringlog::forEachRecord(ring, [&](std::string_view r) { records.emplace_back(r); });
  // Two lines were logged, so there are two records, but each holds the reason the log server
  // failed and not the line itself. The reason is cut to 131 characters, which removes the rest of
  // the 200 D's and " why".
  EXPECT_EQ(records, std::vector<std::string>(2, std::string(131, 'D')));
  // The lines still reach the client.
  EXPECT_EQ(h.dlg.request().ServerStatusText, "first\r\ncatalog went wrong\r\n");
  EXPECT_TRUE(h.dlg.request().ErrorStatusText.empty());
  EXPECT_EQ(h.notices, (std::vector<Notice>{{WM_FT_STATUS, 0}, {WM_FT_STATUS, 0}}));
}

TEST(ServerAbort, SendsTheAbortRequestAndClosesTheServer) {
  Harness h({ZepVolume{kVolume, {ZepFile::generated("DAT", 512, 40, 765, {{TransferFault::Kind::Quiet, 2, 0, 0}})}}});
  h.init();
  h.request(receive("DAT"));
  // Waits until the first block has been answered; the node is quiet from block 2 on, so the
  // receive cannot finish before the abort arrives.
  ASSERT_TRUE(h.tickUntil([&] { return !h.sentPackets('R', '3').empty(); }));
  h.postSelf(WM_FT_ABORT);
  // Handles the posted message without moving time on, so the abort's line is seen before the tick
  // that sends the packet.
  h.pump();
  EXPECT_EQ(h.lines.back(), "File Transfer Function was aborted by user!");
  h.tick();
  const auto abort = h.sentPackets('E', '0');
  ASSERT_EQ(abort.size(), 1u);
  EXPECT_EQ(lp::decodeServerPacket(abort[0]).packet, lp::ServerPacket(lp::AbortRequest{}));
  // Pins the delay to the tick: 14 ticks after the abort request the server is still up, and the
  // 15th closes it.
  h.tick(14);
  EXPECT_FALSE(h.closed);
  h.tick();
  EXPECT_TRUE(h.closed);
  EXPECT_FALSE(h.linkOpen);
  EXPECT_EQ(h.noticeNumbers().back(), WM_FT_PHASE_DONE);
}

// The hidden files of receives still under way in `folder`.
std::vector<fs::path> partFiles(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".hoxley-") && name.ends_with(".part")) out.push_back(e.path());
  }
  return out;
}

// The process told to end (TERM, INT or HUP) in the middle of a request ends
// it as an abort does and tells its client: the file being written goes at
// once, the node gets the abort request, the link closes and the end
// notices follow the abort's line. With no request there is nothing to end.
TEST(ServerAbort, TheProcessEndAbortsARunningRequestAndTellsItsClient) {
  using Kind = TransferFault::Kind;
  struct Case {
    const char* what;
    std::function<void(ServerRequest&)> request;
  };
  const Case cases[] = {
      {"a receive", receive("DAT")},
      {"a memory read",
       [](ServerRequest& r) {
         r.TransferType = kMemoryRead;
         r.DeviceNumber = 3;
         r.StartAddr = 0;
         r.Wordlength = 20000;
         r.NTPath = inFolder().string() + "/";
         r.NTFile = "W24";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(inFolder());
    // The node goes quiet after its first block: the request waits with its
    // file open.
    Harness h({ZepVolume{kVolume, {ZepFile::generated("DAT", 512, 40, 765, {{Kind::Quiet, 2, 0, 0}})}}},
              {vor::nemsim::MemoryDevice{3, 20000, {}, {{Kind::Quiet, 2, 0, 0}}}});
    h.init();
    // The return value tells whether a request was running to be ended: false before the request
    // and again once it is over.
    EXPECT_FALSE(h.dlg.EndSession()) << "nothing runs yet";
    h.request(c.request);
    ASSERT_TRUE(h.tickUntil([&] { return !h.sentPackets('R', '3').empty() || !h.sentPackets('M', '3').empty(); }));
    ASSERT_EQ(partFiles(inFolder()).size(), 1u);
    // Drops what the transfer itself posted, so the comparison below can list exactly the notices
    // of the ending.
    h.notices.clear();

    EXPECT_TRUE(h.dlg.EndSession());
    EXPECT_TRUE(h.dlg.EndSession()) << "a second signal is the same end";
    h.pump();
    EXPECT_TRUE(partFiles(inFolder()).empty());
    EXPECT_EQ(h.lines.back(), "File Transfer Function was aborted: the File Transfer Server was told to end.");
    // The file is removed at once, but the request counts as running until the abort has gone out
    // and the link is closed, which takes further ticks.
    EXPECT_TRUE(h.dlg.requestRunning());
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }, 30));
    EXPECT_EQ(h.sentPackets('E', '0').size(), 1u);
    EXPECT_EQ(h.node.aborts(), 1);
    EXPECT_FALSE(h.linkOpen);
    EXPECT_FALSE(h.dlg.requestRunning());
    EXPECT_EQ(h.noticeNumbers(), (std::vector<std::uint32_t>{WM_FT_STATUS, WM_FT_PHASE_DONE, WM_FT_REQUEST_ENDED}));
    // The window is the program's to close, and nothing else runs.
    EXPECT_FALSE(h.closed);
    // Far longer than the ending took, so a late retry, a second abort or a repeated notice would
    // show up in the counts below.
    h.tick(400);
    EXPECT_EQ(h.noticeNumbers().size(), 3u);
    EXPECT_EQ(h.sentPackets('E', '0').size(), 1u);
    EXPECT_FALSE(h.dlg.EndSession());
    EXPECT_TRUE(fs::is_empty(inFolder()));
  }
}

// Mutated node packets: whatever they say, the server neither crashes nor
// writes anything outside the request's folder.
TEST(ServerReceive, FuzzedPacketsNeverWriteOutsideTheFolder) {
  // The request's folder lies one level below the root that is searched, so a file that climbs out
  // by one step is still found.
  const fs::path root = scratch() / "fuzz";
  const fs::path in = root / "in";
  // The seed is fixed, so the round number printed with a failure can be found again in the next
  // run.
  Fuzz fuzz(20240827);
  const auto pick = [&](int n) { return fuzz.pick(n); };
  // Each date has exactly 8 characters, as a good one has, so it fits the field and only its
  // content is wrong. Dates matter here because AppendDateFlag puts them into the file name.
  const std::string dates[] = {"20040827", "/../../x", "..\\..\\xx", "20041301", std::string(8, '\0'), "2004/8/7"};
  for (int round = 0; round < 300; ++round) {
    fs::remove_all(root);
    fs::create_directories(in);
    lp::ReceiveBlock first{false, pick(2) ? 130u : 512u, dates[pick(6)], 3, 1, {}};
    // Up to five records of 0 to 12 bytes in steps of 3, so empty blocks and empty records occur
    // too.
    for (int r = pick(6); r > 0; --r) first.records.push_back(Bytes(static_cast<std::size_t>(3 * pick(5)), 'A'));
    lp::ReceiveBlock last = first;
    last.block = 2;
    last.last = true;
    std::vector<Bytes> packets = {lp::encode(lp::NodePacket{first}), lp::encode(lp::NodePacket{last})};
    fuzz.mutate(packets, 'R');
    Harness h;
    h.answer = [&](const Bytes& sent) -> std::vector<Bytes> {
      // An abort starts with R0 as well, so the length is checked too in order to answer just the
      // request.
      if (sent[0] == 'R' && sent[1] == '0' && sent.size() == 30) return packets;
      return {};
    };
    h.init();
    h.request([&](ServerRequest& r) {
      r.TransferType = kReceive;
      r.ZepVolume = kVolume;
      r.ZepFileName = "DAT";
      r.ZepPassword = "PW";
      r.NTPath = in.string() + "/";
      r.NTFile = "OUT";
      r.AppendDateFlag = pick(2);
      r.OverWriteFlag = true;
    });
    // A fixed number of ticks instead of waiting for the end, since mutated packets may leave the
    // request waiting. What counts is where files lie at that moment.
    h.tick(40);
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.path() == in) continue;
      ASSERT_EQ(e.path().parent_path(), in) << "round " << round << ": " << e.path();
      ASSERT_TRUE(e.is_regular_file()) << "round " << round << ": " << e.path();
    }
  }
}

}  // namespace

namespace {

std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // The order in which a folder is listed is not defined, so names are sorted before they are
  // compared. Hidden files are listed too, which is how a leftover part file is noticed.
  std::sort(names.begin(), names.end());
  return names;
}

// Matches anywhere in a line, so a caller may give just the start of a message, as the memory
// check does with a text ending in "are not".
bool anyLineHolds(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

}  // namespace

// A receive is written beside its target and put in place only when
// complete: a node that falls silent or a file that passes the limit leaves
// the old file as it was and nothing else behind.
TEST(ReceiveKeepsOldFile, AFailedReceiveLeavesTheOldFileAndNoPartOfTheNewOne) {
  using Kind = TransferFault::Kind;
  struct Case {
    const char* what;
    ZepFile file;
    std::uint32_t limitKB;  // 0: the default
    std::string says;
  };
  const Case cases[] = {
      {"silent after block 1", ZepFile::generated("BIG", 512, 30, 765, {{Kind::Silence, 2, 0, 0}}), 0, ""},
      {"endless node", ZepFile::generated("BIG", 512, 100000000, 765), 64,
       "Receive failed with I/O exception: the file would pass the receive limit of 64 KB "
       "(SOFTWARE\\BRAKMOOR\\Vor\\Hoxley ReceiveLimitKB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(inFolder());
    const fs::path existing = inFolder() / "BIG.BIN";
    std::ofstream(existing) << "OLD CONTENT";
    // Stored before the harness is built, so the limit is in place when the receive starts.
    if (c.limitKB) {
      ASSERT_EQ(vor::settings::setDword(vor::settings::HKLM, kReceiveLimitKey, kReceiveLimitValue, c.limitKB,
                                        vor::settings::CreateKey::Yes),
                vor::settings::kSuccess);
    }
    Harness h({ZepVolume{kVolume, {c.file}}});
    h.init();
    h.request(receive("BIG", "", [](ServerRequest& r) { r.OverWriteFlag = true; }));
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    EXPECT_EQ(fileBytes(existing), bytesOf("OLD CONTENT"));
    EXPECT_EQ(entriesOf(inFolder()), std::vector<std::string>{"BIG.BIN"});
    EXPECT_FALSE(h.logged("Receive successful!"));
    if (!c.says.empty()) {
      EXPECT_TRUE(h.logged(c.says)) << ::testing::PrintToString(h.lines);
      // Stopped at the limit, not after the node ran dry.
      EXPECT_LT(h.sentPackets('R', '3').size(), 10u);
    }
  }

  // A receive that completes replaces the old file, keeping its mode.
  fs::remove_all(inFolder());
  const fs::path existing = inFolder() / "ABC.TXT";
  std::ofstream(existing) << "OLD";
  ::chmod(existing.c_str(), 0600);
  Harness h({ZepVolume{kVolume, {textFile("ABC", {"NEW"})}}});
  h.init();
  h.request(receive("ABC", "", [](ServerRequest& r) { r.OverWriteFlag = true; }));
  ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
  EXPECT_EQ(fileBytes(existing), bytesOf("NEW\r\n"));
  EXPECT_EQ(entriesOf(inFolder()), std::vector<std::string>{"ABC.TXT"});
  struct stat st {};
  ASSERT_EQ(::stat(existing.c_str(), &st), 0);
  // st_mode holds the kind of file as well; the mask keeps the permission bits alone.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The hidden file of a receive goes whichever way the receive ends in the
// process: the server's window closed under it, the receive's object
// destroyed, or the process ending through exit() with the receive open.
TEST(ReceiveKeepsOldFile, APartFileNeverOutlivesItsReceive) {
  fs::remove_all(inFolder());
  {
    Harness h({ZepVolume{kVolume, {ZepFile::generated("DAT", 512, 40, 765, {{TransferFault::Kind::Quiet, 2, 0, 0}})}}});
    h.init();
    h.request(receive("DAT"));
    ASSERT_TRUE(h.tickUntil([&] { return !h.sentPackets('R', '3').empty(); }));
    ASSERT_EQ(partFiles(inFolder()).size(), 1u);
    // Closing goes through the message queue like any other window message, and the part file must
    // be gone once it is handled, with no tick and while the harness still exists.
    h.postSelf(WM_CLOSE);
    h.pump();
    ASSERT_TRUE(h.closed);
    EXPECT_TRUE(partFiles(inFolder()).empty()) << "the window closed";
  }
  const fs::path target = inFolder() / "ABC.TXT";
  const Bytes bytes = bytesOf("LINE\r\n");
  {
    // Used directly, without a server, and left neither completed nor closed: leaving the block is
    // the only thing that can remove the part file.
    ReceiveFile file;
    std::string error;
    ASSERT_TRUE(file.create(target, error)) << error;
    ASSERT_TRUE(file.write(bytes, error)) << error;
    EXPECT_EQ(partFiles(inFolder()).size(), 1u);
  }
  EXPECT_TRUE(partFiles(inFolder()).empty()) << "the object destroyed";
  // In this style the child starts the test program anew and runs this test from its beginning
  // until it reaches the statement below, so everything above happens in the child too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::exit runs exit handlers, but the static is only a pointer, so no destructor removes the
  // file; the cleanup has to happen at exit by itself. A failed setup leaves through _Exit with
  // code 3, which skips the handlers and cannot be mistaken for the expected 0.
  EXPECT_EXIT(
      {
        // Never destroyed (and still reachable for a leak checker): the
        // process ends under it.
        static auto* const file = new ReceiveFile;
        std::string error;
        if (!file->create(target, error) || !file->write(bytes, error) || partFiles(inFolder()).size() != 1)
          std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(partFiles(inFolder()).empty()) << "the process ended through exit()";
  EXPECT_TRUE(fs::is_empty(inFolder()));
}

// Date and time fields of the node name files and fill headers: anything
// but their digits is refused for the entry, with a line that shows the
// control bytes as "?", and nothing is written.
TEST(ReceiveDateFields, DateAndTimeFieldsHoldingControlBytesAreRefused) {
  // All three have the right length of 8. The last has no control byte, only a "-" among the
  // digits, so length and printable text alone do not make a date acceptable.
  for (const std::string& date : {std::string("2004\r\n27"), std::string("\x1b[2J0827"), std::string("2004-827")}) {
    SCOPED_TRACE(::testing::PrintToString(date));
    fs::remove_all(inFolder());
    Harness h({ZepVolume{kVolume, {textFile("ABC", {"LINE"}, date)}}});
    h.init();
    h.request(receive("ABC", "ABC", [](ServerRequest& r) { r.AppendDateFlag = true; }));
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    EXPECT_TRUE(entriesOf(inFolder()).empty());
    EXPECT_TRUE(anyLineHolds(h.lines, "Receive failed: the node's file date \"" + PrintableNodeText(date) +
                                          "\" is not YYYYMMDD; nothing was written."))
        << ::testing::PrintToString(h.lines);
    // The date is quoted in the log, so a raw line break in it could forge a line of its own and
    // an escape could control a terminal.
    for (const auto& line : h.lines) EXPECT_EQ(line.find_first_of("\r\n\x1b"), std::string::npos) << line;
    EXPECT_EQ(h.node.aborts(), 1);
  }

  const vor::nemsim::MemoryDevice device{3, 8192, {{512, 0x123456}}, {}};
  // Each pair has one bad half: a line break in the time, an escape in the date, then a wrong
  // separator with no control byte. The year is a separate literal because its digits would
  // otherwise be read as part of \x1b.
  for (const auto& [date, time] : std::vector<std::pair<std::string, std::string>>{
           {"08/27/2004", "14\r\n3:22"}, {"08/27\x1b" "2004", "14:03:22"}, {"08/27/2004", "14-03-22"}}) {
    SCOPED_TRACE(::testing::PrintToString(date + " " + time));
    const fs::path folder = scratch() / "mem";
    fs::remove_all(folder);
    fs::create_directories(folder);
    Harness h({}, {device});
    h.node.setClock(date, time);
    h.init();
    h.request([&](ServerRequest& r) {
      r.TransferType = kMemoryRead;
      r.DeviceNumber = 3;
      // Octal 01000 is 512, the address of the one word the device was given above.
      r.StartAddr = 01000;
      r.Wordlength = 128;
      r.AppendDateFlag = true;
      r.NTPath = folder.string() + "/";
    });
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    EXPECT_TRUE(entriesOf(folder).empty());
    EXPECT_TRUE(anyLineHolds(h.lines, "Memory transfer failed: the node's date and time \"" +
                                          PrintableNodeText(date) + " " + PrintableNodeText(time) + "\" are not"))
        << ::testing::PrintToString(h.lines);
    for (const auto& line : h.lines) EXPECT_EQ(line.find_first_of("\r\n\x1b"), std::string::npos) << line;
  }
}
