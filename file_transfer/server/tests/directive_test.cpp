// Directive files: whole runs on the bench (core_harness.h) against a
// simulated node. The parser's own cases are directive_parser_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "file_transfer/server/common/directive_file.h"
#include "file_transfer/server/common/memory_image.h"
#include "file_transfer/server/tests/core_harness.h"
#include "platform/paths/paths.h"

using namespace vor::hoxley;
using namespace vor::hoxley::testing;
using vor::nemsim::MemoryDevice;
using vor::nemsim::TransferFault;
using vor::nemsim::ZepFile;
using vor::nemsim::ZepVolume;

namespace {

// The volume that the simulated node carries and that the directive lines below name.
constexpr const char* kVolume = "D00001";

// Files from an earlier run stay in the folder, so tests that depend on a new file remove the old
// one first.
fs::path folderNamed(const char* name) {
  const fs::path p = scratch() / name;
  fs::create_directories(p);
  return p;
}

// ---- runs ----------------------------------------------------------------------------

ZepFile textFile(std::string name, std::vector<std::string> records, std::vector<TransferFault> faults = {}) {
  // Each file has the password PW and the date 20040827. That date is the one that turns up in a
  // received name when flag D is on.
  ZepFile f{std::move(name), "PW", 130, "20040827", {}, 0, 0, std::move(faults)};
  for (auto& r : records) {
    // Each record is filled with NULs to a multiple of three characters: LINE1 has 5, and (5 + 2)
    // / 3 * 3 gives 6. An empty record stays empty. The received text shows none of the filling.
    r.resize((r.size() + 2) / 3 * 3, '\0');
    f.records.push_back(bytesOf(r));
  }
  return f;
}

// Binary mode keeps the line ends as the test wrote them, so CRLF and LF can be mixed in one file.
// The temporary stream is closed at the end of its statement, so the file is complete on return.
fs::path writeDirective(const char* name, const std::string& text) {
  const fs::path p = scratch() / name;
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  return p;
}

// This only places the request; the run advances when the test ticks the harness. With manual set
// it is an operator's run, without it a scheduled one that reports to the executive.
void runDirective(Harness& h, const fs::path& file, bool manual = true) {
  h.request([&](ServerRequest& r) {
    r.TransferType = kDirective;
    r.DirectivePath = file.string();
    r.DirectivePathGiven = true;
    r.ManualDirective = manual;
  });
}

// For log lines whose end varies, such as those that close with a time.
bool loggedStartingWith(const Harness& h, const std::string& prefix) {
  return std::any_of(h.lines.begin(), h.lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

TEST(DirectiveRun, ReceivesAndReadsMemoryIntoTheDefaultFolder) {
  Harness h({ZepVolume{kVolume, {textFile("ABC", {"LINE1", ""})}}}, {MemoryDevice{3, 2048, {}, {}}});
  h.init();
  const fs::path out = folderNamed("dirrun");
  // With the old files gone, what is read below can only come from this run.
  fs::remove(out / "ABC.TXT");
  fs::remove(out / "IMG.MEM");
  const fs::path file = writeDirective("run.dir", "* a scheduled batch\r\n\r\n[DIR] = " + out.string() +
                                                      "\r\n[receive] = abc.pw.d00001;abc.txt\r\n"
                                                      "[MEMORY] = 1000;B3;200;IMG.MEM\r\n[END]\r\n[RECEIVE] = NOT.RUN.D00001\n");
  runDirective(h, file);
  ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
  // Each record ends in CRLF, so the empty second record gives a bare CRLF.
  EXPECT_EQ(fileBytes(out / "ABC.TXT"), bytesOf("LINE1\r\n\r\n"));
  const Bytes image = fileBytes(out / "IMG.MEM");
  ASSERT_FALSE(image.empty());
  EXPECT_TRUE(h.logged("Current flags are: O+,S-,R-,L-,D-,"));
  EXPECT_TRUE(h.logged("1. [DIR] = " + out.string()));
  EXPECT_TRUE(h.logged("Current default directory is now: " + out.string() + "/"));
  // The log keeps the line as it was written, although the parser is given it in upper case.
  EXPECT_TRUE(h.logged("2. [receive] = abc.pw.d00001;abc.txt"));
  EXPECT_TRUE(h.logged("4. [END]"));
  EXPECT_FALSE(h.logged("5. [RECEIVE] = NOT.RUN.D00001"));
  EXPECT_TRUE(loggedStartingWith(h, "Directive file processing started at "));
  EXPECT_TRUE(loggedStartingWith(h, "Directive file processing finished at "));
  // 128 words behind the image's header line.
  EXPECT_EQ(h.sentPackets('M', '0').size(), 1u);

  // Both files exist now: without O each entry is skipped with the warning,
  // and only the receive names the directive line it skips.
  Harness again({ZepVolume{kVolume, {textFile("ABC", {"LINE1", ""})}}}, {MemoryDevice{3, 2048, {}, {}}});
  again.init();
  // The [FLAGS] line has to stand before the entries, since it changes the defaults only for the
  // lines that follow it.
  runDirective(again, writeDirective("again.dir", "[DIR] = " + out.string() +
                                                      "\n[FLAGS] = O-\n[RECEIVE] = ABC.PW.D00001;ABC.TXT\n"
                                                      "[MEMORY] = 1000;B3;200;IMG.MEM\n[END]\n"));
  ASSERT_TRUE(again.tickUntil([&] { return again.ended(); }));
  EXPECT_EQ(std::count(again.lines.begin(), again.lines.end(),
                       "WARNING - file exists and overwrite flag not set. Skipping."),
            2);
  EXPECT_EQ(std::count_if(again.lines.begin(), again.lines.end(),
                          [](const std::string& l) { return l.rfind("No overwrite permission for: ", 0) == 0; }),
            1);
  EXPECT_TRUE(again.logged("No overwrite permission for: [RECEIVE] = ABC.PW.D00001;ABC.TXT"));
}

TEST(DirectiveRun, RejectedLinesAreReportedAndTheRunGoesOn) {
  Harness h({ZepVolume{kVolume, {textFile("ABC", {"X"})}}});
  h.init();
  const fs::path out = folderNamed("dirreject");
  const fs::path file = writeDirective(
      "reject.dir", "[DIR] = " + out.string() + "\nABC.PW.D00001\n[SEND] = ABC.PW.D00001\n[MEMORY] = 1000;X3;200\n"
                    "[FLAGS] = O-, D+\n[RECEIVE] = ABC.PW.D00001;R.TXT\n");
  runDirective(h, file);
  ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
  EXPECT_TRUE(h.logged("2. ABC.PW.D00001"));
  EXPECT_TRUE(h.logged("      ^ The following error occured at or around this position of the directive line."));
  EXPECT_TRUE(h.logged("The [Send] directive requires an NT file name."));
  EXPECT_TRUE(h.logged("Unknown error returned from the parser."));
  EXPECT_TRUE(h.logged("Current default flags are now: O-,S-,R-,L-,D+,"));
  // The last line ran with the new defaults: its name carries the date.
  EXPECT_TRUE(fs::exists(out / "R_20040827.TXT"));
  EXPECT_TRUE(h.logged("Warning - no [END] found in directive file"));
  EXPECT_TRUE(loggedStartingWith(h, "Directive file processing finished at "));
  // The end notice must be the last one sent; nothing may follow it.
  EXPECT_EQ(h.noticeNumbers().back(), WM_FT_REQUEST_ENDED);
}

TEST(DirectiveRun, ABusyEntryIsRepeatedOnceThenTheRunGoesOn) {
  // This fault is attached to the file BUSY alone, so OK is received without it.
  const TransferFault busy{TransferFault::Kind::Status, 1, 0xF05, 0};
  Harness h({ZepVolume{kVolume, {textFile("BUSY", {"X"}, {busy}), textFile("OK", {"Y"})}}});
  h.init();
  const fs::path out = folderNamed("dirbusy");
  fs::remove(out / "OK.TXT");
  const fs::path file = writeDirective("busy.dir", "[DIR] = " + out.string() +
                                                       "\n[RECEIVE] = BUSY.PW.D00001\n[RECEIVE] = OK.PW.D00001;OK.TXT\n[END]\n");
  runDirective(h, file);
  ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
  // The repeat logs its line again under the same number, 2, so the line count does not move on.
  EXPECT_EQ(std::count(h.lines.begin(), h.lines.end(), "2. [RECEIVE] = BUSY.PW.D00001"), 2);
  // Two of the requests are for BUSY, the first try and its repeat, and one is for OK.
  EXPECT_EQ(h.sentPackets('R', '0').size(), 3u);
  EXPECT_EQ(fileBytes(out / "OK.TXT"), bytesOf("Y\r\n"));
}

TEST(DirectiveRun, FilesWithoutDirectivesAndFilesThatCannotBeReadStillEndTheRun) {
  // Both kinds of run go through the same cases, because they show their end in different ways.
  for (bool scheduled : {false, true}) {
    SCOPED_TRACE(scheduled);
    struct Case {
      const char* what;
      fs::path file;
      std::string line;
    };
    const fs::path folder = folderNamed("dirnotafile");
    // The first file can be read but holds only comments and a blank line. The other two fail on
    // opening, and their log line carries an error number and its text: 2 for a missing file, 5
    // for a path that is a folder.
    const Case cases[] = {
        {"comments only", writeDirective("comments.dir", "* nothing\n\n*\n"), "No Directives found! File Transfer halted."},
        {"missing", scratch() / "missing.dir", "Directive Control File exception: 2 No such file or directory"},
        {"a folder", folder, "Directive Control File exception: 5 The directive file is not a regular file."},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Harness h;
      h.init();
      runDirective(h, c.file, !scheduled);
      // A fixed number of ticks is used rather than a wait for ended(), which is checked only for
      // the operator's run.
      h.tick(3);
      EXPECT_TRUE(h.logged(c.line));
      if (scheduled) {
        // The run's end went to the executive: the texts are emptied.
        EXPECT_TRUE(h.dlg.request().ServerStatusText.empty());
      } else {
        EXPECT_TRUE(h.ended());
      }
    }
  }
}

}  // namespace

namespace {

// Counts the end reports among the commands sent to the executive. Both the beginning and the
// closing 321 must match, so other messages logged there are not counted.
std::size_t endReports(const Harness& h) {
  return static_cast<std::size_t>(std::count_if(h.executive.begin(), h.executive.end(), [](const std::string& c) {
    return c.rfind("LogMessageToExecutive FTDirective Server Closing-", 0) == 0 && c.ends_with(" 321");
  }));
}

// The server's end while a scheduled run is under way (its client gone, its
// window closed, a session's end that does not wait for the abort) ends the
// run: the executive hears the end report, its only sign that the run is
// over, and clears its mark. A run that had its report gets no second one,
// and an operator's run none.
TEST(DirectiveRun, TheServersEndReportsTheScheduledRunItEnds) {
  // One way for the server to end during a run. An empty before means that nothing happens first;
  // reports is the number of end reports expected in total.
  struct Case {
    const char* what;
    bool manual;
    std::function<void(Harness&)> before;  // what happens before the end
    std::function<void(Harness&)> end;
    std::size_t reports;
  };
  const auto shutdown = [](Harness& h) { h.dlg.Shutdown(); };
  // The third and fourth cases differ in timing. In the third the shutdown comes before any tick,
  // so it has to make the report itself; in the fourth the abort has already reported and the
  // shutdown must add nothing. The operator's run expects none.
  const Case cases[] = {
      {"its client gone", false, {}, shutdown, 1},
      {"its window closed", false, {}, [](Harness& h) { h.dlg.OnClose(); }, 1},
      {"told to end, its client gone before the abort ran", false, [](Harness& h) { ASSERT_TRUE(h.dlg.EndSession()); },
       shutdown, 1},
      {"told to end, the abort's report made, then its client gone", false,
       [](Harness& h) {
         ASSERT_TRUE(h.dlg.EndSession());
         ASSERT_TRUE(h.tickUntil([&] { return endReports(h) == 1; })) << "the abort never reported the end";
       },
       shutdown, 1},
      {"an operator's run, its client gone", true, {}, shutdown, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The node takes the run's first receive and never answers it.
    Harness h({ZepVolume{kVolume, {textFile("ABC", {"X"})}}});
    h.init();
    // This is set before the request, so that the first receive stays open and the run cannot
    // finish by itself.
    h.answering = false;
    const fs::path out = folderNamed("dirended");
    runDirective(h, writeDirective("ended.dir", "[DIR] = " + out.string() + "\n[RECEIVE] = ABC.PW.D00001;ABC.TXT\n[END]\n"),
                 c.manual);
    // The run counts as under way only once its receive request has gone out; ending earlier would
    // test something else.
    ASSERT_TRUE(h.tickUntil([&] { return !h.sentPackets('R', '0').empty(); })) << "the run never asked for its file";
    if (c.before) c.before(h);
    // A failed ASSERT inside the lambda returns from the lambda only, so the test has to stop
    // itself here.
    if (::testing::Test::HasFatalFailure()) return;
    c.end(h);
    EXPECT_EQ(endReports(h), c.reports) << ::testing::PrintToString(h.executive);
    if (c.reports > 0) {
      // The mark is cleared after the report, so this command must be the last one.
      EXPECT_EQ(h.executive.back(), "SetAutoModecleared");
    }
    // Once ended, nothing more reaches the executive.
    h.dlg.Shutdown();
    // The ticks give work still pending a chance to send a second report, which the count below
    // would show.
    h.tick(20);
    EXPECT_EQ(endReports(h), c.reports);
  }
  // A scheduled run that ended by itself had its report; the server's end
  // later adds none.
  Harness h({ZepVolume{kVolume, {textFile("ABC", {"X"})}}});
  h.init();
  // With O+ an ABC.TXT left by an earlier run does not cause the receive to be skipped.
  runDirective(h, writeDirective("whole.dir", "[DIR] = " + folderNamed("dirwhole").string() +
                                                  "\n[FLAGS] = O+\n[RECEIVE] = ABC.PW.D00001;ABC.TXT\n[END]\n"),
               false);
  // This harness answers, so the report comes from the run's own end, before the server is shut
  // down.
  ASSERT_TRUE(h.tickUntil([&] { return endReports(h) == 1; })) << "the run never reported its end";
  h.dlg.Shutdown();
  EXPECT_EQ(endReports(h), 1u);
}

}  // namespace
