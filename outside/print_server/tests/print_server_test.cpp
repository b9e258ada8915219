// The print server as a window uses it: notices to a test window, jobs on
// the PDF printer read back with pdftotext.
#include "outside/print_server/print_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/bus/error.h"
#include "platform/bus/in_process.h"
#include "platform/settings/settings.h"
#include "platform/windows/windows.h"
#include "testing/support/app_support.h"
#include "testing/support/pdf_text.h"

namespace fs = std::filesystem;
using namespace vor::printserver;
using vor::testsupport::pdfPages;
using vor::testsupport::pumpUntil;
using Pages = std::vector<std::vector<std::string>>;

namespace {

// What the window received, without the lParam; the equality lets std::count find a notice among
// the others.
struct Notice {
  std::uint32_t msg;
  std::int64_t wParam;
  friend bool operator==(const Notice&, const Notice&) = default;
};

// Gives each case a real window that records its notices and a print folder of its own. AppFirst
// is the first base, so it is constructed before the window member.
class PrintServerTest : private vor::testsupport::AppFirst<>, public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of the case's own: the jobs of other cases are not this one's.
    folder = fs::path(std::getenv("VOR_TEST_SCRATCH")) / "cases" /
             ::testing::UnitTest::GetInstance()->current_test_info()->name() / "Printed";
    // Files left by an earlier run would be counted as jobs of this one.
    fs::remove_all(folder);
    vor::settings::Key key;
    ASSERT_EQ(vor::settings::Key::create(vor::settings::HKLM, vor::print::kPrintKey, vor::settings::KEY_ALL_ACCESS, key),
              vor::settings::kSuccess);
    ASSERT_EQ(key.setString(vor::print::kPdfFolderValue, folder.string()), vor::settings::kSuccess);
  }

  std::int32_t handle() const { return static_cast<std::int32_t>(window.handle()); }
  bool setUp(VorPrintServer& server, std::int32_t lines, const std::string& printer = std::string(vor::print::kPdfPrinterName)) {
    return server.SetupPrintServer(lines, printer, 0, handle(), WM_PRINT_READY) != 0;
  }
  // Counts from the start of the case, not since the last call, so a later wait passes the running
  // total: 2 for the second job, 3 for the third.
  bool noticed(Notice n, std::size_t times = 1) {
    return pumpUntil([&] { return std::count(notices.begin(), notices.end(), n) >= static_cast<long>(times); });
  }
  // The jobs printed so far, oldest first, as their pages of lines.
  std::vector<Pages> jobs() const {
    std::vector<fs::path> files;
    // The folder was removed in SetUp, so until something makes it again a missing folder means no
    // jobs.
    if (fs::exists(folder))
      for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
    // A directory is listed in no set order, so the names have to be sorted to give the jobs by
    // age.
    std::sort(files.begin(), files.end());
    std::vector<Pages> out;
    for (const auto& f : files) out.push_back(pdfPages(f.string()));
    return out;
  }

  fs::path folder;
  std::vector<Notice> notices;
  // Declared after `notices`, which its callback fills: it is created later and destroyed first,
  // so the callback never meets a vector that is gone.
  vor::windows::Window window{"Typer -WS01- Port:50020", [this](std::uint32_t m, std::int64_t w, std::int64_t) {
                                notices.push_back({m, w});
                                return true;
                              }};
};

// Both ends are included: 61 to 70 gives ten lines.
std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> lines;
  for (int i = from; i <= to; ++i) lines.push_back("LINE " + std::to_string(i));
  return lines;
}

}  // namespace

TEST_F(PrintServerTest, FullBufferPrintsAJobAndPrintBufferTheRest) {
  VorPrintServer server;
  ASSERT_TRUE(setUp(server, 60));
  ASSERT_TRUE(noticed({WM_PRINT_READY, kServerReady}));
  for (const auto& line : numbered(1, 70)) EXPECT_EQ(server.StorePrintLine(line, 1, 60), 0);
  ASSERT_TRUE(noticed({WM_PRINT_READY, kJobDone}));
  auto printed = jobs();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], Pages{numbered(1, 60)});

  EXPECT_EQ(server.PrintBuffer(), 0);
  ASSERT_TRUE(noticed({WM_PRINT_READY, kJobDone}, 2));
  printed = jobs();
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[1], Pages{numbered(61, 70)});

  // Nothing stored: nothing printed.
  EXPECT_EQ(server.PrintBuffer(), 0);
  // No notice will come to wait for, so the idle queue shows that nothing more is being printed.
  server.waitIdle();
  EXPECT_EQ(jobs().size(), 2u);

  // One text bringing more lines than the buffer holds: the job goes as the
  // buffer fills, the rest waits for the next.
  std::string text;
  for (const auto& line : numbered(1, 70)) text += line + "\r\n";
  EXPECT_EQ(server.StorePrintLine(text, 1, 60), 0);
  // The 60th line inside the text sends the third job, before the rest of the text has been split.
  ASSERT_TRUE(noticed({WM_PRINT_READY, kJobDone}, 3));
  EXPECT_EQ(server.PrintBuffer(), 0);
  ASSERT_TRUE(noticed({WM_PRINT_READY, kJobDone}, 4));
  printed = jobs();
  ASSERT_EQ(printed.size(), 4u);
  EXPECT_EQ(printed[2], Pages{numbered(1, 60)});
  EXPECT_EQ(printed[3], Pages{numbered(61, 70)});
}

// Every case stores far fewer than 60 lines, so PrintBuffer alone sends the job and each case
// yields exactly one.
TEST_F(PrintServerTest, FormFeedsAndLineEndsShapeThePages) {
  struct Case {
    const char* what;
    std::vector<std::string> stored;
    std::int32_t formFeed;
    Pages pages;
  } cases[] = {
      {"a lone FF breaks the page", {"A", "\f", "B"}, 1, {{"A"}, {"B"}}},
      {"FF ending a text breaks after it", {"A\f", "B"}, 1, {{"A"}, {"B"}}},
      {"FF ignored with form feed 0", {"A", "\f", "B"}, 0, {{"A", "B"}}},
      {"FF first and twice in a row waste no sheet", {"\f", "A", "\f", "\f", "B"}, 1, {{"A"}, {"B"}}},
      {"line ends inside a text", {"A\r\nB\nC\rD\r\n"}, 1, {{"A", "B", "C", "D"}}},
      {"empty text is an empty line", {"A", "", "B"}, 1, {{"A", "", "B"}}},
  };
  std::size_t printed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each case starts with no stored lines or pages, while the folder is shared
    // and keeps the earlier jobs.
    VorPrintServer server;
    ASSERT_TRUE(setUp(server, 60));
    for (const auto& s : c.stored) server.StorePrintLine(s, c.formFeed, 60);
    server.PrintBuffer();
    // The worker counts as idle only after the print call has returned, so the folder can be read
    // without pumping for the notice.
    server.waitIdle();
    const auto all = jobs();
    // The expected number grows by one per case; a case that printed nothing or twice would stop
    // here, before the wrong job is compared.
    ASSERT_EQ(all.size(), ++printed);
    // Job files sort by time and sequence; the newest is last.
    EXPECT_EQ(all.back(), c.pages);
  }
}

TEST_F(PrintServerTest, UnknownPrinterIsToldByNotice) {
  VorPrintServer server;
  // Set-up checks only the buffer size and the window, so it succeeds; the worker finds the
  // printer missing and posts the error.
  EXPECT_TRUE(setUp(server, 60, "No Such Printer"));
  ASSERT_TRUE(noticed({WM_ECHOPRINTER_ERROR, kInvalidPrinter}));
  // The check task ends after its error notice, so no ready notice can follow it.
  EXPECT_EQ(std::count(notices.begin(), notices.end(), Notice{WM_PRINT_READY, kServerReady}), 0);
  // A printer name is exact.
  EXPECT_TRUE(setUp(server, 60, "vor pdf printer"));
  ASSERT_TRUE(noticed({WM_ECHOPRINTER_ERROR, kInvalidPrinter}, 2));
  server.StorePrintLine("LOST", 1, 60);
  server.PrintBuffer();
  // The third error belongs to the job itself: the printer is looked up again for each task, and
  // the line is dropped with the job.
  ASSERT_TRUE(noticed({WM_ECHOPRINTER_ERROR, kInvalidPrinter}, 3));
  EXPECT_TRUE(jobs().empty());
}

// Goes through the states in order: never set up, set-up refused, set up, closed. Only the third
// takes lines.
TEST_F(PrintServerTest, SetupRefusesWhatItCannotServeAndMembersNeedIt) {
  VorPrintServer server;
  EXPECT_THROW(server.StorePrintLine("EARLY", 1, 60), vor::bus::Error);
  EXPECT_THROW(server.PrintBuffer(), vor::bus::Error);
  const std::string pdf(vor::print::kPdfPrinterName);
  EXPECT_EQ(server.SetupPrintServer(0, pdf, 0, handle(), WM_PRINT_READY), 0);
  EXPECT_EQ(server.SetupPrintServer(-5, pdf, 0, handle(), WM_PRINT_READY), 0);
  EXPECT_EQ(server.SetupPrintServer(60, pdf, 0, 0, WM_PRINT_READY), 0);
  EXPECT_EQ(server.SetupPrintServer(60, pdf, 0, handle() + 1, WM_PRINT_READY), 0);  // no such window
  // A refused set-up returns before it changes anything, so the server still counts as not set up.
  EXPECT_THROW(server.StorePrintLine("STILL NOT", 1, 60), vor::bus::Error);

  // Close prints what is stored; afterwards nothing is taken.
  ASSERT_TRUE(setUp(server, 60));
  server.StorePrintLine("KEPT", 1, 60);
  EXPECT_EQ(server.ClosePrintServer(), 0);
  EXPECT_THROW(server.StorePrintLine("AFTER", 1, 60), vor::bus::Error);
  // Closing only queues the job, so its notice arrives although the server already refuses new
  // lines.
  ASSERT_TRUE(noticed({WM_PRINT_READY, kJobDone}));
  EXPECT_EQ(jobs(), std::vector<Pages>{Pages{{"KEPT"}}});
}

TEST_F(PrintServerTest, CreatedThroughTheClassTableOnceRegistered) {
  linkPrintServer();
  // Linking the class is not enough: its ID must also stand in the class table, so creation fails
  // until registerServer has run.
  EXPECT_THROW(vor::bus::createInProcess<VorPrintServer>(kClsid), vor::bus::Error);
  registerServer();
  // The class ID and both program IDs lead to the same class. Each round's server is destroyed at
  // the end of the round, after its queued printer check has run.
  for (const char* id : {kClsid, kProgId, kVersionIndependentProgId}) {
    SCOPED_TRACE(id);
    auto server = vor::bus::createInProcess<VorPrintServer>(id);
    ASSERT_TRUE(server);
    EXPECT_TRUE(setUp(*server, 10));
  }
  EXPECT_TRUE(unregisterServer());
  // The class is still linked here; removing the table entry alone makes creation fail again.
  EXPECT_THROW(vor::bus::createInProcess<VorPrintServer>(kClsid), vor::bus::Error);
}
