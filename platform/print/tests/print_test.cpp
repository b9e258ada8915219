// Printers by exact name and the PDF printer's jobs, read back with pdftotext.
#include "platform/print/print.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>

#include "platform/settings/settings.h"
#include "testing/support/app_support.h"
#include "testing/support/file_size_limit.h"
#include "testing/support/pdf_raster.h"
#include "testing/support/pdf_text.h"

namespace fs = std::filesystem;
using namespace vor::print;
using vor::testsupport::pdfPages;

namespace {

class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vor::testsupport::ensureApp(vor::testsupport::AppKind::Widgets);
    // A folder of the case's own; no folder named in the hive yet.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    caseFolder_ = fs::path(std::getenv("VOR_TEST_SCRATCH")) / "cases" / test->name();
    fs::remove_all(caseFolder_);
    vor::settings::deleteValue(vor::settings::HKLM, kPrintKey, kPdfFolderValue);
  }

  void TearDown() override { vor::settings::deleteValue(vor::settings::HKLM, kPrintKey, kPdfFolderValue); }

  // Names the PDF printer's folder in the machine hive, as setup does.
  fs::path nameFolder() {
    const fs::path folder = caseFolder_ / "install" / "Printed";
    vor::settings::Key key;
    EXPECT_EQ(vor::settings::Key::create(vor::settings::HKLM, kPrintKey, vor::settings::KEY_ALL_ACCESS, key),
              vor::settings::kSuccess);
    EXPECT_EQ(key.setString(kPdfFolderValue, folder.string()), vor::settings::kSuccess);
    return folder;
  }

  static std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::exists(folder))
      for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  }

  fs::path caseFolder_;
};

std::vector<std::string> numbered(const std::string& prefix, int from, int to) {
  std::vector<std::string> lines;
  for (int i = from; i <= to; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

}  // namespace

TEST_F(PrintTest, PdfPrinterIsListedOnlyWhileItsFolderIsNamed) {
  EXPECT_FALSE(pdfFolder());
  EXPECT_FALSE(printerExists(kPdfPrinterName));
  const auto refused = printText(kPdfPrinterName, {"job", {{"LINE"}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("no folder"), std::string::npos) << refused.error;

  const fs::path folder = nameFolder();
  ASSERT_EQ(pdfFolder(), folder.string());
  const auto names = printerNames();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), kPdfPrinterName);
  // Exact names only: no case folding, no trimming, no prefix.
  for (const char* near : {"vor pdf printer", "Vor PDF Printer ", "Vor PDF", ""}) {
    SCOPED_TRACE(near);
    EXPECT_FALSE(printerExists(near));
  }
  EXPECT_TRUE(printerExists(kPdfPrinterName));

  const auto unknown = printText("No Such Printer 4711", {"job", {{"LINE"}}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(unknown.error.find("No Such Printer 4711"), std::string::npos) << unknown.error;
  EXPECT_TRUE(filesIn(folder).empty());
}

TEST_F(PrintTest, PdfJobHoldsItsPagesLinesAndNothingElse) {
  const fs::path folder = nameFolder();
  TextDocument doc;
  doc.title = "Typer 50020";
  // A page longer than a sheet goes on over the next sheet; a page break
  // always starts a new one; a wide line goes on, on the next line; tabs
  // become blanks and other control characters are left out.
  doc.pages.push_back(numbered("FIRST ", 1, 70));
  doc.pages.push_back({"A\tB", std::string("C\x07") + "D", std::string(100, 'W') + "END"});
  const auto done = printText(kPdfPrinterName, doc);
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(filesIn(folder), std::vector<fs::path>{done.file});
  EXPECT_EQ(fs::path(done.file).extension(), ".pdf");
  EXPECT_EQ(done.sheets, 3);

  const auto pages = pdfPages(done.file);
  ASSERT_EQ(pages.size(), 3u);
  std::vector<std::string> first = pages[0];
  first.insert(first.end(), pages[1].begin(), pages[1].end());
  EXPECT_EQ(first, numbered("FIRST ", 1, 70));
  EXPECT_GE(pages[0].size(), 60u);
  ASSERT_EQ(pages[2].size(), 4u);
  EXPECT_EQ(pages[2][0], "A       B");
  EXPECT_EQ(pages[2][1], "CD");
  EXPECT_EQ(pages[2][2] + pages[2][3], std::string(100, 'W') + "END");

  // Each job its own file; nothing half written is left behind.
  const auto again = printText(kPdfPrinterName, {"again", {{"ONE"}}});
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_NE(again.file, done.file);
  EXPECT_EQ(filesIn(folder).size(), 2u);
  EXPECT_EQ(pdfPages(again.file), (std::vector<std::vector<std::string>>{{"ONE"}}));
}

TEST_F(PrintTest, EmptyJobWritesNothing) {
  const fs::path folder = nameFolder();
  const auto done = printText(kPdfPrinterName, {"empty", {}});
  EXPECT_TRUE(done.ok);
  EXPECT_TRUE(done.file.empty());
  EXPECT_TRUE(filesIn(folder).empty());
}

TEST_F(PrintTest, PositionedJobPlacesLinesWhereAskedAndPrintsNoEmptyPage) {
  const fs::path folder = nameFolder();
  PositionedJob job;
  ASSERT_TRUE(job.begin(kPdfPrinterName, {"DejaVu Sans Mono", 7, false, "A4"}, "Positioned")) << job.error();
  // Landscape A4 less the margins.
  EXPECT_NEAR(job.pageWidthTwips(), 11.69 * 1440 - 720, 30);
  EXPECT_NEAR(job.pageHeightTwips(), 8.27 * 1440 - 720, 30);
  job.text(0, 0, "TOP LEFT");
  job.text(1440, 1440, "ONE INCH IN");
  job.text(0, 2880, std::string(400, 'W') + " END");  // far wider than the page: not wrapped
  job.newPage();
  job.newPage();  // nothing drawn since the last: no page of its own
  job.text(0, 0, "SECOND PAGE");
  job.newPage();  // and none at the end either
  const PrintResult done = job.end();
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(done.sheets, 2);
  const auto pages = pdfPages(done.file);
  ASSERT_EQ(pages.size(), 2u);
  std::vector<std::string> first;
  for (const auto& l : pages[0])
    if (!l.empty()) first.push_back(l);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0], "TOP LEFT");
  // An inch at 7 points is about 17 character widths of blanks before the text.
  EXPECT_GT(first[1].find("ONE INCH IN"), 10u);
  EXPECT_EQ(first[2].rfind("WWWW", 0), 0u);
  EXPECT_EQ(pages[1][0], "SECOND PAGE");

  // An aborted job leaves nothing behind.
  PositionedJob dropped;
  ASSERT_TRUE(dropped.begin(kPdfPrinterName, {}, "Dropped"));
  dropped.text(0, 0, "NEVER");
  dropped.abort();
  EXPECT_EQ(filesIn(folder).size(), 1u);
  PositionedJob nowhere;
  EXPECT_FALSE(nowhere.begin("No Such Printer", {}, "x"));
  EXPECT_NE(nowhere.error().find("No Such Printer"), std::string::npos);
}

TEST_F(PrintTest, ImageJobPutsOnePictureWhereAskedAtItsSize) {
  nameFolder();
  // Four flat quarters, as a screen grab has them.
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::black);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x)
      if (x >= 20 && y < 10) picture.setPixel(x, y, qRgb(255, 0, 0));
      else if (x < 20 && y >= 10) picture.setPixel(x, y, qRgb(0, 0, 255));
  PositionedJob job;
  ASSERT_TRUE(job.begin(kPdfPrinterName, {.portrait = false}, "Picture")) << job.error();
  // Two inches by one, one inch in from the printable area's corner.
  job.image(1440, 1440, 2880, 1440, picture);
  const PrintResult done = job.end();
  ASSERT_TRUE(done.ok) << done.error;
  const auto facts = vor::testsupport::pdfFacts(done.file);
  EXPECT_EQ(facts.pages, 1);
  EXPECT_TRUE(facts.landscape);
  const QImage page = vor::testsupport::pdfFirstPage(done.file, 72);
  ASSERT_FALSE(page.isNull());
  // At 72 dpi an inch is 72 points; the printable area starts at the margin
  // (6.35 mm, 18 points).
  const int left = 18 + 72, top = 18 + 72;
  auto near = [&](int x, int y, QRgb want) {
    const QColor got = page.pixelColor(x, y);
    return std::abs(got.red() - qRed(want)) < 40 && std::abs(got.green() - qGreen(want)) < 40 &&
           std::abs(got.blue() - qBlue(want)) < 40;
  };
  EXPECT_TRUE(near(left + 36, top + 18, qRgb(0, 0, 0)));
  EXPECT_TRUE(near(left + 108, top + 18, qRgb(255, 0, 0)));
  EXPECT_TRUE(near(left + 36, top + 54, qRgb(0, 0, 255)));
  EXPECT_TRUE(near(left + 108, top + 54, qRgb(0, 0, 0)));
  // Nothing beyond the rectangle.
  EXPECT_TRUE(near(left + 150, top + 36, qRgb(255, 255, 255)));
  EXPECT_TRUE(near(left + 36, top + 80, qRgb(255, 255, 255)));
}

// A job the disk will not take becomes no finished PDF: the partial file
// goes and the caller is told why. The faults: the folder's place taken by
// a file (the job cannot be opened); a disk that takes the first bytes and
// then no more (the file size limit refuses the rest as a full disk does).
// Both kinds of job, the text job and the positioned one.
TEST_F(PrintTest, AJobTheDiskWillNotTakeIsNoFinishedPdf) {
  struct Fault {
    const char* name;
    std::uint64_t limit;  // 0: no limit, the folder is a file instead
    const char* cause;
  };
  using Job = std::function<PrintResult()>;
  const std::vector<std::string> lines = numbered("LINE ", 1, 400);
  const std::pair<const char*, Job> jobs[] = {
      {"text", [&] { return printText(kPdfPrinterName, {"Full", {lines, lines}}); }},
      {"positioned",
       [&] {
         PositionedJob job;
         if (!job.begin(kPdfPrinterName, {}, "Full")) {
           PrintResult r;
           r.error = job.error();
           return r;
         }
         for (int i = 0; i < 200; ++i) job.text(0, 200.0 * i, lines[static_cast<std::size_t>(i)]);
         return job.end();
       }},
  };
  const Fault faults[] = {{"folder is a file", 0, "Not a directory"}, {"full disk", 3000, "File too large"}};
  for (const auto& f : faults) {
    for (const auto& [kind, job] : jobs) {
      SCOPED_TRACE(std::string(f.name) + ", " + kind);
      const fs::path folder = nameFolder();
      fs::remove_all(folder.parent_path());
      if (f.limit == 0) {
        fs::create_directories(folder.parent_path());
        std::ofstream(folder) << "not a folder";
      }
      PrintResult done;
      {
        std::optional<vor::testsupport::FileSizeLimit> full;
        if (f.limit != 0) full.emplace(f.limit);
        done = job();
      }
      EXPECT_FALSE(done.ok);
      EXPECT_TRUE(done.file.empty()) << done.file;
      EXPECT_NE(done.error.find(f.cause), std::string::npos) << done.error;
      if (f.limit != 0) {
        EXPECT_TRUE(filesIn(folder).empty());
      }
    }
  }
}
