// The file transfer server as the program, one ftctl run for each request,
// against a simulated node in this process (hoxley_fixture.h): send, memory
// read, catalog, media status, delete and rename, with what lands on the
// node, in the NT folder and in the client's database copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <fmt/format.h>

#include "file_transfer/server/common/server_messages.h"
#include "file_transfer/server/tests/hoxley_fixture.h"
#include "platform/bus/server.h"

using namespace vor::hoxley;
using namespace vor::hoxley::programtests;
using vor::nemsim::MemoryDevice;
using vor::testsupport::runProgram;

namespace {

// One notice line of ftctl's output, cut down to its message number and wParam; the printed name
// is dropped. The defaulted equality lets a test compare the tail of a run's notices as a whole,
// order included.
struct Notice {
  std::uint32_t msg;
  long long wParam;
  friend bool operator==(const Notice&, const Notice&) = default;
};

// The notices ftctl printed, in order.
std::vector<Notice> noticesOf(const std::string& out) {
  // Scans the whole output for the word "notice " and keeps the places where a hex number, a name
  // and a decimal number follow. "notice 0x508 WM_FT_FILE_NAMED 0" gives {0x508, 0}; status lines
  // and anything that does not parse are passed over.
  std::vector<Notice> notices;
  std::size_t at = 0;
  while ((at = out.find("notice ", at)) != std::string::npos) {
    unsigned msg = 0;
    long long w = 0;
    // One byte more than the 63 characters sscanf may store, for the terminating zero.
    char name[64] = {};
    if (std::sscanf(out.c_str() + at, "notice %x %63s %lld", &msg, name, &w) == 3) notices.push_back({msg, w});
    // Steps over the 7 characters of "notice " whether or not the line parsed; without it the
    // search would find the same place again and never end.
    at += 7;
  }
  return notices;
}

// The wParams of the notices with number `msg`, in the order they were printed. No such notice
// gives an empty vector, so a comparison with a one-element vector also proves that the notice
// came exactly once.
std::vector<long long> wParamsOf(const std::vector<Notice>& notices, std::uint32_t msg) {
  std::vector<long long> out;
  for (const auto& n : notices)
    if (n.msg == msg) out.push_back(n.wParam);
  return out;
}

bool has(const std::vector<Notice>& notices, std::uint32_t msg) { return !wParamsOf(notices, msg).empty(); }

// Runs the sqlite3 command line program on the file, so the database is read from outside the
// server. The output comes back as printed, which is why expected values end each row with a
// newline. A failed query is recorded as a test failure, but the caller still goes on with what
// was printed.
std::string sqlite(const fs::path& database, const std::string& query) {
  const auto run = runProgram("sqlite3", {database.string(), query});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

// The files of the node's first volume as NAME.PASSWORD, for example "DEF.PW". Other volumes are
// not looked at, and a node without volumes makes at(0) throw.
std::vector<std::string> namesOn(const vor::nemsim::FileTransferNode& node) {
  std::vector<std::string> names;
  const auto volumes = node.volumes();
  for (const auto& f : volumes.at(0).files) names.push_back(f.name + "." + f.password);
  return names;
}

class HoxleyRequests : public HoxleyProgram {
 protected:
  // A copy of the install's catalog template, as the client makes one.
  fs::path catalogCopy(const std::string& name) const {
    const fs::path copy = caseDir / name;
    // copy_file throws when the target exists, so each copy within a case needs a name of its own;
    // the case folder starts out empty.
    fs::copy_file(install / "ZepCatalogs" / "KestraCatalog.mdb", copy);
    return copy;
  }
  std::string folder() const { return "SetNTPath=" + in.string() + "/"; }
};

// Compares two received files with each other rather than with fixed bytes: DAT goes node to
// DAT.BIN, back to the node as NEW, and out again as NEW.BIN. Any loss in the send shows as a
// difference, and the test needs no knowledge of the record file's layout.
TEST_F(HoxleyRequests, SentFilesComeBackByteForByte) {
  serveNode({zepFile("DAT", 512, {"ABCDEF", "XYZ"})});
  // The record file a receive writes, sent back under another name...
  auto run = ftctl(receiveMembers("DAT"));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const Bytes dat = fileBytes(in / "DAT.BIN");
  run = ftctl({"SetTransferType=,2", "SetVolume=D00001", "SetFileName=NEW", "SetPassword=PW", folder(),
               "SetNTFile=DAT.BIN"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("status: Send successful!"), std::string::npos) << run.out;
  // For a send the total is the size of the source file in bytes, and it is told once.
  EXPECT_EQ(wParamsOf(noticesOf(run.out), WM_FT_TOTAL), std::vector<long long>{static_cast<long long>(dat.size())});
  // ...and received again.
  run = ftctl(receiveMembers("NEW"));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(fileBytes(in / "NEW.BIN"), dat);

  // A text file: a record per line, in whole 3-byte units on the node.
  const Bytes text = bytesOf("ABC\r\n\r\nABCD\r\n");
  {
    // The braces around the stream close it, and so flush the file, before ftctl is started on it.
    std::ofstream(in / "SOURCE.TXT", std::ios::binary).write(reinterpret_cast<const char*>(text.data()),
                                                              static_cast<std::streamsize>(text.size()));
  }
  run = ftctl({"SetTransferType=,2", "SetVolume=D00001", "SetFileName=TXT", "SetPassword=PW", folder(),
               "SetNTFile=SOURCE.TXT"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto volumes = node->volumes();
  // The iterator points into the local `volumes`, which therefore has to stay alive for the checks
  // below.
  const auto sent = std::find_if(volumes[0].files.begin(), volumes[0].files.end(),
                                 [](const ZepFile& f) { return f.name == "TXT"; });
  ASSERT_NE(sent, volumes[0].files.end());
  // The send names no file type; the text file arrives as type 130, which a receive writes as
  // .TXT, while type 512 above came back as .BIN.
  EXPECT_EQ(sent->type, 130u);
  // "ABC" fills one unit exactly, the empty line still takes a unit of three zero bytes, and the 4
  // bytes of "ABCD" grow to 6. The receive below has to drop this padding again to give back the
  // same text, empty line included.
  EXPECT_EQ(sent->records, (std::vector<Bytes>{bytesOf("ABC"), Bytes(3, 0), {'A', 'B', 'C', 'D', 0, 0}}));
  run = ftctl(receiveMembers("TXT"));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(fileBytes(in / "TXT.TXT"), text);
}

// Builds the expected image independently of the server, a 48-byte header and then the words, and
// compares the whole file. A second read checks the 32-bit form by its size and first word.
TEST_F(HoxleyRequests, MemoryReadsWriteTheImageTheViewerReads) {
  auto fileTransfer = std::make_unique<vor::nemsim::FileTransferNode>(
      std::vector<ZepVolume>{}, std::vector<MemoryDevice>{{3, 4096, {{512, 0x123456}}, {}}});
  // The header carries this date and time, so they are fixed here to make the image comparable
  // byte for byte.
  fileTransfer->setClock("08/27/2004", "14:03:22");
  serve(std::move(fileTransfer));
  auto run = ftctl({"SetDeviceNumber=3,0", "SetStartAddr=512,0", "SetWordlength=128,0", folder(), "SetTransferType=,4"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // No SetNTFile was given, so the server forms the name: device 3 as 03, then start and length in
  // octal with nine digits (512 is 1000, 128 is 200), then the 24 bits of a word.
  const fs::path image = in / "03_000001000_000000200_24.MEM";
  EXPECT_NE(run.out.find("notice 0x508 WM_FT_FILE_NAMED 0\nfile: " + image.string()), std::string::npos) << run.out;
  // The system's printf program lays out the header. Start and length appear in octal,
  // right-aligned in nine columns; the fields take 2+9+9+2+10+8+2 = 42 characters, and the six
  // spaces between them make 48.
  const auto header = runProgram("printf", {"%02i %9o %9o %i %s %s %2s", "3", "512", "128", "24", "08/27/2004",
                                            "14:03:22", " "});
  ASSERT_EQ(header.exitCode, 0) << header.err;
  ASSERT_EQ(header.out.size(), 48u);
  Bytes expected = bytesOf(header.out);
  // Set up with the same values as the node's device, so word() also supplies the expected content
  // of the addresses other than 512.
  const MemoryDevice device{3, 4096, {{512, 0x123456}}, {}};
  for (std::uint32_t a = 512; a < 640; ++a) {
    const std::uint32_t w = device.word(a);
    // Each word is stored high byte first: 0x123456 at address 512 becomes 12 34 56. The 128 words
    // take 384 bytes after the header.
    expected.insert(expected.end(), {std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w)});
  }
  EXPECT_EQ(fileBytes(image), expected);
  // For a memory read the total counts words, not the 384 bytes written.
  EXPECT_EQ(wParamsOf(noticesOf(run.out), WM_FT_TOTAL), std::vector<long long>{128});

  // In 32 bits the word 12 34 56 is stored 56 34 12 00.
  run = ftctl({"SetDeviceNumber=3,0", "SetStartAddr=512,0", "SetWordlength=128,0", folder(), "SetNTFile=W32",
               "Set24BitSave=0", "SetTransferType=,4"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const Bytes wide = fileBytes(in / "W32.MEM");
  // Four bytes a word now: 48 + 512 = 560 bytes in all.
  ASSERT_EQ(wide.size(), 48u + 4 * 128);
  EXPECT_EQ(Bytes(wide.begin() + 48, wide.begin() + 52), (Bytes{0x56, 0x34, 0x12, 0x00}));
}

TEST_F(HoxleyRequests, ACatalogFillsTheClientsCopy) {
  ZepVolume full{kVolume, {}, {}};
  // Names run from F00 to F24, so the file in place 25 is F24.
  for (int i = 0; i < 25; ++i) full.files.push_back(ZepFile::generated(fmt::format("F{:02}", i), 512, 1, 768));
  serve(std::make_unique<vor::nemsim::FileTransferNode>(std::vector<ZepVolume>{full, {"V00002", {}, {}}}));

  const fs::path copy = catalogCopy("catalog.mdb");
  auto run = ftctl({"SetKestraCatalogName=" + copy.string(), "SetVolume=D00001", "SetTransferType=,3"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(sqlite(copy, "select count(*) from KestraCatalogItems"), "25\n");
  // CatNumber counts from 1 while the names count from 0, so 25 is the last file; a row lost or
  // out of order would show here.
  EXPECT_EQ(sqlite(copy, "select CatName from KestraCatalogItems where CatNumber = 25"), "F24\n");
  auto notices = noticesOf(run.out);
  EXPECT_EQ(wParamsOf(notices, WM_FT_TOTAL), std::vector<long long>{25});
  // Progress is told at every tenth file starting with 0. With 25 files the last one is 20; the
  // end itself is told by WM_FT_CATALOG_DONE.
  EXPECT_EQ(wParamsOf(notices, WM_FT_PROGRESS), (std::vector<long long>{0, 10, 20}));
  EXPECT_EQ(wParamsOf(notices, WM_FT_DATA_BLOCK).size(), 26u);  // the request, then each line
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(), (Notice{WM_FT_CATALOG_DONE, 0}));
  EXPECT_NE(run.out.find("status: ***DONE PROCESSING CATALOG REQUEST***"), std::string::npos) << run.out;

  // An empty volume ends the request without a catalog.
  const fs::path empty = catalogCopy("empty.mdb");
  run = ftctl({"SetKestraCatalogName=" + empty.string(), "SetVolume=V00002", "SetTransferType=,3"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto line = run.out.find("status: Zep Empty Ferrule Catalog\n");
  ASSERT_NE(line, std::string::npos) << run.out;
  EXPECT_LT(line, run.out.find("status: ***DONE PROCESSING CATALOG REQUEST***"));
  notices = noticesOf(run.out);
  // Guards the step back of two from end() below, which needs at least two notices.
  ASSERT_GE(notices.size(), 2u);
  EXPECT_EQ(std::vector<Notice>(notices.end() - 2, notices.end()),
            (std::vector<Notice>{{WM_FT_STATUS, 0}, {WM_FT_REQUEST_ENDED, 0}}));
  EXPECT_TRUE(has(notices, WM_FT_PHASE_DONE));
  // This is how a client tells the two endings apart: a filled catalog closes with
  // WM_FT_CATALOG_DONE, an empty volume with WM_FT_REQUEST_ENDED and no catalog notice at all.
  EXPECT_FALSE(has(notices, WM_FT_CATALOG_DONE));
  EXPECT_EQ(sqlite(empty, "select count(*) from KestraCatalogItems"), "0\n");
}

TEST_F(HoxleyRequests, AMediaStatusKeepsEveryBlock) {
  auto fileTransfer = std::make_unique<vor::nemsim::FileTransferNode>(std::vector<ZepVolume>{
      {"D00001", {}, {}}, {"V00002", {}, {}}, {"D00003", {}, {}}});
  // With two entries to a block the three volumes need two blocks, 2 and 1. MediaIndex must run on
  // across them, or D00003 would not be number 3.
  fileTransfer->setCatalogBlockEntries(2);
  serve(std::move(fileTransfer));
  const fs::path copy = catalogCopy("media.mdb");
  const auto run = ftctl({"SetMediaDBPath=" + copy.string(), "SetTransferType=,8"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // The volume name is the six characters from position 13 of the stored item; the query joins it
  // to its index to give one line a volume.
  EXPECT_EQ(sqlite(copy, "select MediaIndex || ' ' || substr(MediaStastusItem, 13, 6) from MediaItems "
                         "order by MediaIndex"),
            "1 D00001\n2 V00002\n3 D00003\n");
  const auto notices = noticesOf(run.out);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(), (Notice{WM_FT_MEDIA_DONE, 0}));
  EXPECT_NE(run.out.find("status: ***DONE PROCESSING MEDIA REQUEST***"), std::string::npos) << run.out;
}

TEST_F(HoxleyRequests, DeleteAndRenameChangeTheVolumeAndDevice27IsRefused) {
  serveNode({zepFile("ABC", 512, {"X"}), zepFile("DEF", 512, {"Y"})});
  auto run = ftctl({"SetVolume=D00001", "SetFileName=ABC", "SetPassword=PW", "SetZepFileType=512", "SetTransferType=,9"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("status: Delete successful file = ABC.PW.D00001"), std::string::npos) << run.out;
  // Only the named file is gone; its neighbour on the same volume is untouched.
  EXPECT_EQ(namesOn(*node), std::vector<std::string>{"DEF.PW"});

  // RenameZepFile carries the new name and the new password, so DEF.PW becomes XYZ.QQ.
  run = ftctl({"SetVolume=D00001", "SetFileName=DEF", "SetPassword=PW", "SetZepFileType=512", "RenameZepFile=XYZ,QQ",
               "SetTransferType=,10"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("status: Rename successful!"), std::string::npos) << run.out;
  EXPECT_EQ(namesOn(*node), std::vector<std::string>{"XYZ.QQ"});

  // The count before the refused read. An equal count afterwards shows that the server turned
  // device 27 down by itself.
  const auto asked = node->requests().size();
  run = ftctl({"SetDeviceNumber=27,0", folder(), "SetTransferType=,4"});
  ASSERT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("status: Invalid logical device 27 requested. Memory transfer aborted!"), std::string::npos)
      << run.out;
  const auto notices = noticesOf(run.out);
  ASSERT_GE(notices.size(), 2u);
  EXPECT_EQ(std::vector<Notice>(notices.end() - 2, notices.end()),
            (std::vector<Notice>{{WM_FT_PHASE_DONE, 0}, {WM_FT_REQUEST_ENDED, 0}}));
  EXPECT_EQ(node->requests().size(), asked) << "device 27 never reaches the node";
}

// ftctl's exit status says how the request ended, so scripts can rely on it.
class FtctlExitStatus : public HoxleyRequests {};

// Goes through the three exit statuses: 0 with nothing on stderr for success, 1 with the reason on
// stderr for a failed request, 2 for a command line that cannot be used.
TEST_F(FtctlExitStatus, ExitStatusFollowsTheRequestsOutcome) {
  serveNode({zepFile("ABC", 130, {"LINE1"})});
  auto run = ftctl(receiveMembers("ABC"));
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");

  // The node refuses the request (it has no such file): the request ends,
  // and ftctl says it failed.
  run = ftctl(receiveMembers("NOPE"));
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(run.err.starts_with("ftctl: the request failed: ")) << run.err;
  // A failed request ends with the same notice and wParam 0, so the notice alone does not tell
  // failure from success.
  EXPECT_NE(run.out.find("notice 0x512 WM_FT_REQUEST_ENDED 0"), std::string::npos) << run.out;

  // Bad usage, and the help that lists what can be set.
  run = runProgram(vor::testsupport::installedProgram("ftctl"), {"11", "SetVolume"});
  EXPECT_EQ(run.exitCode, 2);
  run = runProgram(vor::testsupport::installedProgram("ftctl"), {"--help"});
  EXPECT_EQ(run.exitCode, 0);
  for (const char* member : {"SetTransferType=,1", "SetVolume=D00001", "SetDirectivePath=", "SetStartAddr=512,0",
                             "RenameZepFile=XYZ,QQ"})
    EXPECT_NE(run.out.find(member), std::string::npos) << member << "\n" << run.out;
}

// A text file with LF line ends, the usual ones here: a record a line on the
// node, and CR LF line ends alone when it comes back.
class SendLineEnds : public HoxleyRequests {};

TEST_F(SendLineEnds, AnLfOnlyFileSendsARecordALineAndComesBackWithCrLf) {
  serveNode({});
  {
    std::ofstream(in / "SOURCE.TXT", std::ios::binary) << "FIRST LINE\nSECOND\nTHE THIRD LINE\n";
  }
  auto run = ftctl({"SetTransferType=,2", "SetVolume=D00001", "SetFileName=LINES", "SetPassword=PW", folder(),
                    "SetNTFile=SOURCE.TXT"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto volumes = node->volumes();
  const auto sent = std::find_if(volumes[0].files.begin(), volumes[0].files.end(),
                                 [](const ZepFile& f) { return f.name == "LINES"; });
  ASSERT_NE(sent, volumes[0].files.end());
  EXPECT_EQ(sent->type, 130u);
  // The lengths are given because a plain literal would stop at its first zero byte. 10 characters
  // are padded to 12 and 14 to 15; "SECOND" has 6 and needs no padding.
  EXPECT_EQ(sent->records, (std::vector<Bytes>{bytesOf(std::string("FIRST LINE\0\0", 12)), bytesOf("SECOND"),
                                               bytesOf(std::string("THE THIRD LINE\0", 15))}));
  run = ftctl(receiveMembers("LINES"));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(fileBytes(in / "LINES.TXT"), bytesOf("FIRST LINE\r\nSECOND\r\nTHE THIRD LINE\r\n"));
}

// ftctl ends with 1 at once for an emulator ID without a row, and for a
// catalog request whose database cannot be opened.
class FtctlMissingData : public HoxleyRequests {};

TEST_F(FtctlMissingData, AnIdWithoutARowAndAMissingCatalogDatabaseExitWithOne) {
  serveNode({zepFile("ABC", 130, {"LINE1"})});
  const std::string ftctlProgram = vor::testsupport::installedProgram("ftctl");
  // Put together here because the fixture's ftctl() always passes emulator 11.
  std::vector<std::string> args = {"--timeout", "60", "99"};
  for (auto& m : receiveMembers("ABC")) args.push_back(std::move(m));
  auto run = runProgram(ftctlProgram, args);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(run.err.starts_with("ftctl: emulator ID 99 has no row")) << run.err;
  EXPECT_NE(run.out.find("status: Failed to load File Transfer data."), std::string::npos) << run.out;
  // Given up before the first retry of the connection.
  EXPECT_EQ(run.out.find("Retry"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(in / "ABC.TXT"));
  run = runProgram(ftctlProgram, {"--timeout", "60", "0", "SetTransferType=,1"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(run.err.starts_with("ftctl: emulator ID 0 names no emulation")) << run.err;
  // Neither run left a server behind.
  EXPECT_TRUE(vor::testsupport::pumpUntil([] { return hoxleyServersOnTheBus().empty(); }));

  const fs::path missing = caseDir / "missing.mdb";
  run = ftctl({"SetKestraCatalogName=" + missing.string(), "SetVolume=D00001", "SetTransferType=,3"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(run.err.starts_with("ftctl: the request failed: ")) << run.err;
  // The open's line names the database.
  EXPECT_NE(run.out.find("missing.mdb"), std::string::npos) << run.out;
  // The failed open must not leave a new, empty database at the path.
  EXPECT_FALSE(fs::exists(missing));
  // The same request into a copy of the template still succeeds.
  run = ftctl({"SetKestraCatalogName=" + catalogCopy("catalog.mdb").string(), "SetVolume=D00001",
               "SetTransferType=,3"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

}  // namespace

namespace {

class HoxleyDirective : public HoxleyProgram {};

// An operator's directive run through ftctl: a rejected line with its caret,
// a receive the busy node makes the server repeat once, a memory read, and
// the end notice at [END].
TEST_F(HoxleyDirective, RunsItsLinesAgainstTheNode) {
  // The second record stays zero bytes long, since rounding 0 up to a multiple of 3 gives 0. It
  // comes back as an empty line, hence the two line ends in the expected text.
  ZepFile abc = zepFile("ABC", 130, {"LINE1", ""});
  // The fault has to be set before the volume is built below, because the volume takes a copy of
  // `abc`.
  abc.faults.push_back(TransferFault{TransferFault::Kind::Status, 1, 0xF05, 1});
  auto fileTransfer = std::make_unique<vor::nemsim::FileTransferNode>(
      std::vector<ZepVolume>{{kVolume, {abc}, {}}}, std::vector<MemoryDevice>{{3, 4096, {}, {}}});
  serve(std::move(fileTransfer));
  const fs::path file = caseDir / "batch.dir";
  // The second numbered line has no keyword and is the one rejected; the lines after it must still
  // run. The receive is written in lower case and still has to find ABC.PW on the node.
  std::ofstream(file, std::ios::binary) << "* nightly\r\n[DIR] = " << in.string()
                                        << "\r\nABC.PW.D00001\r\n[receive] = abc.pw.d00001;abc.txt\r\n"
                                           "[MEMORY] = 1000;B3;200;IMG.MEM\r\n[END]\r\n";
  const auto run = ftctl({"SetDirectivePath=" + file.string(), "SetManualDirective=1", "SetTransferType=DIRECTIVE,6"});
  // The rejected line makes the run a failed one for ftctl's exit status.
  ASSERT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(fileBytes(in / "ABC.TXT"), bytesOf("LINE1\r\n\r\n"));
  // The length 200 in the [MEMORY] line is octal, so 128 words of 3 bytes follow the header.
  EXPECT_EQ(fileBytes(in / "IMG.MEM").size(), 48u + 128u * 3u);
  EXPECT_NE(run.out.find("status: 2. ABC.PW.D00001\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("status:       ^ The following error occured at or around this position of the directive line.\n"),
            std::string::npos)
      << run.out;
  std::size_t repeats = 0;
  for (std::size_t at = run.out.find("status: 3. [receive]"); at != std::string::npos;
       at = run.out.find("status: 3. [receive]", at + 1))
    ++repeats;
  EXPECT_EQ(repeats, 2u) << run.out;
  EXPECT_NE(run.out.find("status: Directive file processing finished at "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("notice 0x512 WM_FT_REQUEST_ENDED"), std::string::npos) << run.out;
}

}  // namespace

namespace {

// The executive as a scheduled run's end report reaches it: its class
// C_OstranConnect served in this process on a connection of its own, each
// call written down.
class RecordingExecutive : public vor::bus::Dispatch<RecordingExecutive> {
 public:
  // Writes into the test's own list, which must outlive this object; the calls can then be read
  // whether or not the object still exists.
  explicit RecordingExecutive(std::vector<std::string>& calls) : calls_(calls) {}
  static std::span<const vor::bus::Method<RecordingExecutive>> methods() {
    // Static because the returned span only points at the table.
    static const vor::bus::Method<RecordingExecutive> table[] = {
        {"SetAutoModecleared", 0x60030003, &RecordingExecutive::setAutoModecleared, 0, 0},
        {"LogMessageToExecutive", 0x60030005, &RecordingExecutive::logMessageToExecutive, 2, 2},
    };
    return table;
  }
  vor::bus::Value setAutoModecleared(vor::bus::CallArgs&) {
    calls_.push_back("SetAutoModecleared");
    return {};
  }
  vor::bus::Value logMessageToExecutive(vor::bus::CallArgs& a) {
    // Text and number are joined by a space, the form endReports() searches for.
    calls_.push_back("LogMessageToExecutive " + a.str(0) + " " + std::to_string(a.lng(1)));
    return {};
  }

 private:
  std::vector<std::string>& calls_;
};

// Adds a running executive to the installed server, so that a test can see what the server reports
// to it. `calls` gathers the reports over the whole test.
class HoxleyScheduledRun : public HoxleyProgram {
 protected:
  void SetUp() override {
    HoxleyProgram::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function; without this check the
    // set-up would carry on with a broken install.
    if (HasFatalFailure()) return;
    executiveBus = vor::bus::Bus::open();
    executive = std::make_unique<vor::bus::Server>(
        "Ostran", vor::bus::ClassKind::WindowProgram,
        std::vector<vor::bus::ServedClass>{
            {{"{EBBAAA7F-016B-44A0-9E65-88AFA191DC33}", {"Ostran.C_OstranConnect"}, {}, {}, "C_OstranConnect"},
             [this] { return std::make_unique<RecordingExecutive>(calls); }}},
        *executiveBus);
    // Registered under the executive's program name; nothing starts it, a
    // report only reaches the executive that runs.
    executive->registerClasses((caseDir / "Ostran").string());
    ASSERT_TRUE(executive->start());
  }
  void TearDown() override {
    // The pointer is null when SetUp gave up early. The classes are unregistered while the server
    // still exists, and the server goes before the bus connection it was given.
    if (executive) executive->unregisterClasses();
    executive.reset();
    executiveBus.reset();
    HoxleyProgram::TearDown();
  }
  // Counts the recorded messages that begin with the server's closing text and end with the number
  // 321; other calls to the executive do not count.
  std::size_t endReports() const {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const std::string& c) {
      return c.starts_with("LogMessageToExecutive FTDirective Server Closing-") && c.ends_with(" 321");
    }));
  }

  // Declared before the executive, whose objects write into it, so it is destroyed after it.
  std::vector<std::string> calls;
  std::unique_ptr<vor::bus::Bus> executiveBus;
  std::unique_ptr<vor::bus::Server> executive;
};

// A scheduled directive run whose client ends with the server, with the
// executive running: however the two end, the server's end sends the run's
// end report, the executive's only sign that the run is over. The node goes
// quiet after the run's first blocks, so the run is under way at the end.
TEST_F(HoxleyScheduledRun, TheEndReportSurvivesTheClientEndingWithTheServer) {
  serveNode({ZepFile::generated("BIG", 512, 40, 765, {{TransferFault::Kind::Quiet, 3, 0, 0}})});
  const fs::path file = caseDir / "nightly.dir";
  std::ofstream(file, std::ios::binary) << "[DIR] = " << in.string() << "\r\n[RECEIVE] = BIG.PW.D00001;BIG.BIN\r\n[END]\r\n";
  enum class Ending { ClientKilled, BothTermed };
  const std::pair<Ending, const char*> endings[] = {{Ending::ClientKilled, "the client killed"},
                                                   {Ending::BothTermed, "client and server TERMed together"}};
  for (const auto& [ending, what] : endings) {
    SCOPED_TRACE(what);
    // `calls` and the node's counters carry on from one ending to the next, so each round is
    // measured against its own start.
    const std::size_t before = endReports();
    const int acksBefore = node->acknowledgements();
    QProcess ftctl;
    // Started through QProcess since the test has to act while ftctl runs. The limit is ten
    // minutes instead of ftctl()'s one, and SetManualDirective=1, which the operator's run sets,
    // is left out.
    QStringList a{"--timeout", "600", QString::number(kTransferEmulator),
                  QString::fromStdString("SetDirectivePath=" + file.string()), "SetTransferType=DIRECTIVE,6"};
    ftctl.start(QString::fromStdString(vor::testsupport::installedProgram("ftctl")), a);
    ASSERT_TRUE(ftctl.waitForStarted());
    ASSERT_TRUE(vor::testsupport::pumpUntil([&] { return node->acknowledgements() - acksBefore >= 2; }))
        << "the run's receive never got under way";
    const auto names = hoxleyServersOnTheBus();
    // Exactly one server may be on the bus, or the process ID taken below could belong to another
    // run.
    ASSERT_EQ(names.size(), 1u);
    const auto owner = vor::bus::Bus::session().connection().interface()->servicePid(QString::fromStdString(names[0]));
    ASSERT_TRUE(owner.isValid());
    // Taken while the server is alive: its bus name, the way to its process ID, goes when it ends.
    const pid_t server = static_cast<pid_t>(owner.value());
    EXPECT_EQ(endReports(), before) << "the run reported its end while under way";
    if (ending == Ending::ClientKilled) {
      // Sends SIGKILL, which ftctl cannot handle, so it has no chance to say goodbye and the
      // server has to notice the loss itself.
      ftctl.kill();
    } else {
      ::kill(static_cast<pid_t>(ftctl.processId()), SIGTERM);
      ::kill(server, SIGTERM);
    }
    ftctl.waitForFinished();
    // The report is sent as part of the server's end, so the count is read only once its process
    // has gone.
    ASSERT_TRUE(vor::testsupport::pumpUntil([&] { return !vor::testsupport::processRunning(server); }))
        << "the server stayed after its client";
    // Exactly one more: the report is neither lost nor sent twice when both processes end
    // together.
    EXPECT_EQ(endReports(), before + 1) << ::testing::PrintToString(calls);
    ASSERT_FALSE(calls.empty());
    // Clearing the auto mode comes after the end report and is the last call the executive gets.
    EXPECT_EQ(calls.back(), "SetAutoModecleared");
  }
}

}  // namespace
