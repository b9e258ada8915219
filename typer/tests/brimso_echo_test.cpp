// The typer's echo to file and printer, its settings and its commands: the
// echo file written byte for byte across a day change and a close, the
// printer echo and the pastes, the switches and the small commands, each
// against the simulated node, the PDF printer and the recording stand-ins.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "platform/echo/echo_file.h"
#include "platform/launch/launch.h"
#include "platform/ui/hook.h"
#include "platform/windows/windows.h"
#include "testing/support/file_size_limit.h"
#include "testing/support/pdf_text.h"
#include "testing/support/screenshot.h"
#include "typer/common/status_bar.h"
#include "typer/tests/typer_fixture.h"

namespace vor::typer::test {
namespace {

using echo::EchoFileWriter;
using echo::echoFilePath;
using testsupport::pumpUntil;

std::string numbered(const std::string& prefix, int from, int count) {
  std::string out;
  for (int i = from; i < from + count; ++i) out += fmt::format("{}{:05}\r\n", prefix, i);
  return out;
}

// ---- without a window ------------------------------------------------------------

TEST(BrimsoEchoRules, FontSizeSteps) {
  struct Case {
    std::int32_t size;
    bool larger;
    std::optional<std::int32_t> next;
  } cases[] = {
      {160, false, 145},         // below the minimum once
      {145, false, std::nullopt}, // and no further
      {150, false, std::nullopt},
      {386, true, 401},          // 14 below the maximum of 400 ends 1 above it
      {401, true, std::nullopt},
      {400, true, std::nullopt},
      {200, true, 215},
  };
  for (const auto& c : cases) EXPECT_EQ(nextFontSize(c.size, c.larger, 150, 400), c.next) << c.size << " " << c.larger;
}

TEST(BrimsoEchoRules, EchoFilePathStaysInItsFolder) {
  const fs::path base = fs::path(std::getenv("VOR_TEST_SCRATCH")) / "inst";
  fs::create_directories(base / "EchoPrint");
  struct Case {
    std::string name, node, type;
    std::string expected;  // empty: refused
  } cases[] = {
      {"EchoPrint\\N1_Brimso_50020_20050305.txt", "N1", "Brimso", (base / "EchoPrint/N1_Brimso_50020_20050305.txt").string()},
      {"echoprint\\N1_Brimso_1_20050305.txt", "N1", "Brimso", (base / "EchoPrint/N1_Brimso_1_20050305.txt").string()},
      // No folder at all is refused; a folder without its separator joins
      // the node ID.
      {"EchoPrintN1_Brimso_1_20050305.txt", "N1", "Brimso", ""},
      {base.string() + "/EchoPrintN1_Brimso_1_x.txt", "N1", "Brimso", (base / "EchoPrintN1_Brimso_1_x.txt").string()},
      {"EchoPrint\\..\\x_Brimso_1_d.txt", "..\\x", "Brimso", ""},
      {"EchoPrint\\a/b_Brimso_1_d.txt", "a/b", "Brimso", ""},
      {"EchoPrint\\N1_a\\b_1_d.txt", "N1", "a\\b", ""},
      {"EchoPrint\\N1_.._1_d.txt", "N1", "..", ""},
  };
  for (const auto& c : cases) {
    const auto r = echoFilePath(c.name, c.node, c.type, base);
    if (c.expected.empty())
      EXPECT_FALSE(r) << c.name;
    else
      EXPECT_EQ(r ? r->string() : r.error().message, c.expected) << c.name;
  }
}

TEST(BrimsoEchoRules, WriterKeepsOrderBoundsTheListAndReportsOnce) {
  const fs::path folder = fs::path(std::getenv("VOR_TEST_SCRATCH")) / "w";
  fs::create_directories(folder);
  const fs::path file = folder / "echo.txt";
  fs::create_directories(file);  // a folder where the file should be: it cannot open
  EchoFileWriter writer(5);
  std::vector<std::string> reports;
  auto report = [&](const std::string& t) { reports.push_back(t); };
  for (int i = 0; i < 8; ++i) writer.append(fmt::format("L{}\r\n", i));
  EXPECT_EQ(writer.pending(), 5u);
  writer.pass(file, "STAMP", "NAME", report);
  writer.pass(file, "STAMP", "NAME", report);
  ASSERT_EQ(reports.size(), 2u) << ::testing::PrintToString(reports);
  EXPECT_EQ(reports[0], "STAMP Echo file - 3 older lines were dropped while they could not be written \r\n");
  EXPECT_EQ(reports[1], "STAMP Echo file failed to open - NAME \r\n");
  EXPECT_EQ(writer.pending(), 5u);
  fs::remove(file);
  writer.pass(file, "STAMP", "NAME", report);
  writer.append("L8\r\n");
  writer.pass(file, "STAMP", "NAME", report);
  EXPECT_EQ(readAll(file), "L3\r\nL4\r\nL5\r\nL6\r\nL7\r\nL8\r\n");
  EXPECT_EQ(writer.pending(), 0u);
  EXPECT_EQ(reports.size(), 2u);
  // A later failure is reported again, once.
  fs::remove(file);
  fs::create_directories(file);
  writer.append("L9\r\n");
  writer.pass(file, "S", "N", report);
  writer.pass(file, "S", "N", report);
  EXPECT_EQ(reports.size(), 3u);
}

// A file that cannot be written, whether its open fails (a folder in the
// file's place) or only its writes do (a full disk; the open succeeds), is
// said once however many passes meet it, with its cause kept for the message
// log; the texts wait in order and go in once the file takes them.
TEST(BrimsoEchoRules, AFailureIsSaidOncePerFailureNotOncePerPass) {
  const fs::path folder = fs::path(std::getenv("VOR_TEST_SCRATCH")) / "failures";
  fs::create_directories(folder);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> breakIt;
    const char* line;
    const char* cause;
  };
  std::optional<testsupport::FileSizeLimit> full;
  const Case cases[] = {
      {"open fails", [](const fs::path& file) { fs::create_directories(file / "x"); },
       "STAMP Echo file failed to open - NAME \r\n", "Is a directory"},
      {"write fails",
       [&](const fs::path& file) {
         std::ofstream(file) << "OLD\r\n";
         full.emplace(5);
       },
       "STAMP Echo write file failed- NAME \r\n", "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / c.name;
    EchoFileWriter writer;
    std::vector<std::string> reports;
    auto report = [&](const std::string& t) { reports.push_back(t); };
    c.breakIt(file);
    writer.append("L1\r\n");
    EXPECT_EQ(writer.pass(file, "STAMP", "NAME", report).outcome, EchoFileWriter::Outcome::NewFailure);
    writer.append("L2\r\n");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(writer.pass(file, "STAMP", "NAME", report).outcome, EchoFileWriter::Outcome::Failing);
    EXPECT_EQ(reports, std::vector<std::string>{c.line});
    EXPECT_EQ(writer.failure(), c.cause);
    EXPECT_EQ(writer.pending(), 2u);
    full.reset();
    fs::remove_all(file);
    EXPECT_EQ(writer.pass(file, "STAMP", "NAME", report).outcome, EchoFileWriter::Outcome::Written);
    EXPECT_EQ(readAll(file), "L1\r\nL2\r\n");
    EXPECT_EQ(writer.failure(), "");
    EXPECT_EQ(reports.size(), 1u);
  }
}

// ---- the window ---------------------------------------------------------------

class BrimsoEcho : public TyperTest {
 protected:
  void SetUp() override {
    TyperTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(fs::path(install) / "EchoPrint");
    setRow({{"File_Capture", "ON"},
            {"FileCapture_Path", install + "EchoPrint\\"},
            {"Echo_Print", "ON"},
            {"Local_Printer", std::string(print::kPdfPrinterName)},
            {"Print_Buffer_Size", "60"},
            {"Kestra_Nem_ID", std::string(kNodeId)}});
    clock.clock().setWallTime(testsupport::utcTime(2026, 3, 5, 23, 50, 0));
  }

  fs::path echoFile(const char* day) const {
    return fs::path(install) / "EchoPrint" / fmt::format("{}_Brimso_{}_{}.txt", kNodeId, kPort, day);
  }
  fs::path pdfFolder() const { return fs::path(install) / "PdfPrinter"; }
  std::vector<fs::path> pdfs() const {
    std::vector<fs::path> out;
    std::error_code ec;
    if (fs::exists(pdfFolder(), ec))
      for (const auto& e : fs::directory_iterator(pdfFolder()))
        if (e.path().extension() == ".pdf") out.push_back(e.path());
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
      return fs::last_write_time(a) < fs::last_write_time(b) || (fs::last_write_time(a) == fs::last_write_time(b) && a < b);
    });
    return out;
  }
  // The lines of the PDFs printed so far, all pages of each.
  std::vector<std::vector<std::string>> printedJobs() const {
    std::vector<std::vector<std::string>> jobs;
    for (const auto& p : pdfs()) {
      std::vector<std::string> lines;
      for (const auto& page : testsupport::pdfPages(p.string())) lines.insert(lines.end(), page.begin(), page.end());
      jobs.push_back(lines);
    }
    return jobs;
  }
  void selectPaperLines(const std::string& first, const std::string& last) {
    const QString text = dlg->paper()->toPlainText();
    const int from = text.indexOf(QString::fromStdString(first));
    const int to = text.indexOf(QString::fromStdString(last)) + static_cast<int>(last.size());
    ASSERT_GE(from, 0);
    QTextCursor c(dlg->paper()->document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    dlg->paper()->setTextCursor(c);
  }
  bool printerReady() {
    return pumpUntil([&] { return dlg->printServerReady() && dlg->echoToPrinter(); });
  }
};

TEST_F(BrimsoEcho, ReceivedAndSentLinesLandByteForByteInTheFileOfTheirDay) {
  ASSERT_TRUE(startLinked());
  EXPECT_TRUE(dlg->echoToFile());
  EXPECT_TRUE(dlg->statusBar()->isOn(5));
  EXPECT_TRUE(dlg->menuChecked(ID_ECHO_TO_FILE));
  EXPECT_TRUE(dlg->menuEnabled(ID_OPEN_ECHO_FILE));
  ASSERT_TRUE(node.send(kPort, bytes("ABC\r\n")));
  ASSERT_TRUE(waitForLine("ABC"));
  ASSERT_TRUE(pumpUntil([&] { return dlg->queuedLines() == 0 && !dlg->held(); }));
  QTest::keyClicks(dlg->paper(), "HELLO");
  QTest::keyClick(dlg->paper(), Qt::Key_Return);
  const fs::path first = echoFile("20260305");
  ASSERT_TRUE(pumpUntil([&] { return readAll(first) == "ABC\r\nHELLO\r\n"; })) << readAll(first);

  // Past midnight the next pass opens the next day's file; the old one keeps
  // what it had.
  clock.clock().setWallTime(testsupport::utcTime(2026, 3, 6, 0, 0, 5));
  ASSERT_TRUE(node.send(kPort, bytes("DEF\r\n\r\nGHI\r\n")));
  const fs::path second = echoFile("20260306");
  ASSERT_TRUE(pumpUntil([&] { return readAll(second) == "DEF\r\n\r\nGHI\r\n"; })) << readAll(second);
  EXPECT_EQ(readAll(first), "ABC\r\nHELLO\r\n");

  // Switched off, nothing more is written; switched on, the day's name is
  // shown and writing goes on.
  dlg->command(ID_ECHO_TO_FILE);
  EXPECT_FALSE(dlg->echoToFile());
  EXPECT_EQ(dlg->statusBar()->text(1), "File echo disabled");
  ASSERT_TRUE(node.send(kPort, bytes("LOST\r\n")));
  ASSERT_TRUE(waitForLine("LOST"));
  dlg->command(ID_ECHO_TO_FILE);
  EXPECT_TRUE(dlg->echoToFile());
  EXPECT_EQ(dlg->echoFileName(), install + "EchoPrint\\" + fmt::format("{}_Brimso_{}_20260306.txt", kNodeId, kPort));
  EXPECT_EQ(dlg->statusBar()->text(1), dlg->echoFileName());
  ASSERT_TRUE(node.send(kPort, bytes("KEPT\r\n")));
  ASSERT_TRUE(pumpUntil([&] { return readAll(second) == "DEF\r\n\r\nGHI\r\nKEPT\r\n"; })) << readAll(second);
}

TEST_F(BrimsoEcho, CloseRightAfterAThousandLinesLeavesAllOfThemInTheFile) {
  setRow({{"Echo_Print", "OFF"}});
  ASSERT_TRUE(startLinked());
  ASSERT_TRUE(node.send(kPort, bytes(numbered("L", 0, 1000))));
  ASSERT_TRUE(waitForLine("L00999"));
  ASSERT_TRUE(windows::post(dlg->handle(), WM_SYSCOMMAND, SC_CLOSE, 0));
  ASSERT_TRUE(pumpUntil([&] { return dlg.isNull(); }));
  EXPECT_EQ(readAll(echoFile("20260305")), numbered("L", 0, 1000));
}

TEST_F(BrimsoEcho, UnopenableFileIsReportedOnceAndTheKeptLinesWrittenWhenItOpens) {
  // A folder in the file's place: no one can open it, whoever runs the test.
  const fs::path file = echoFile("20260305");
  fs::create_directories(file);
  ASSERT_TRUE(startLinked());
  EXPECT_TRUE(dlg->echoToFile());  // on from the configuration, waiting for the file
  EXPECT_TRUE(paperHasLine(" Invalid echo file path configured in database\\."));
  ASSERT_TRUE(node.send(kPort, bytes("ONE\r\n")));
  ASSERT_TRUE(waitForLine(".* Echo file failed to open - .*"));
  ASSERT_TRUE(node.send(kPort, bytes("TWO\r\n")));
  ASSERT_TRUE(waitForLine("TWO"));
  // Several passes later still one report.
  const std::uint64_t at = dlg->softTimers().ticks();
  ASSERT_TRUE(pumpUntil([&] { return dlg->softTimers().ticks() > at + 200; }));
  EXPECT_EQ(paperCount(".* Echo file failed to open - .*"), 1);
  EXPECT_EQ(dlg->echoPending(), 2u);
  fs::remove(file);
  ASSERT_TRUE(pumpUntil([&] { return readAll(file) == "ONE\r\nTWO\r\n"; })) << readAll(file);
  EXPECT_EQ(paperCount(".* Echo file failed to open - .*"), 1);
}

// A full disk (the file opens, its writes fail) part way through a line:
// said once on the paper and once in the message log with its cause,
// however many passes meet it; a close while it lasts cuts the file back to
// its last whole line and says in the log how many lines were not written.
TEST_F(BrimsoEcho, AFullDiskIsSaidOnceAndAtCloseTheLinesItKeptFromTheFile) {
  setRow({{"Echo_Print", "OFF"}});
  const fs::path file = echoFile("20260305");
  constexpr std::size_t kFull = 64 * 1024;
  std::ofstream(file) << std::string(kFull, 'x');
  ASSERT_TRUE(startLinked());
  const std::string caption = dlg->caption();
  const auto logged = [&](const std::string& text) {
    return pumpUntil([&] {
      const auto r = ringRecords();
      return std::any_of(r.begin(), r.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    });
  };
  {
    // Room for the line end the file lacks and "ON".
    testsupport::FileSizeLimit full(kFull + 4);
    ASSERT_TRUE(node.send(kPort, bytes("ONE\r\n")));
    ASSERT_TRUE(waitForLine(".* Echo write file failed- .*"));
    ASSERT_TRUE(node.send(kPort, bytes("TWO\r\n")));
    ASSERT_TRUE(waitForLine("TWO"));
    const std::uint64_t at = dlg->softTimers().ticks();
    ASSERT_TRUE(pumpUntil([&] { return dlg->softTimers().ticks() > at + 200; }));
    EXPECT_EQ(paperCount(".* Echo write file failed- .*"), 1);
    EXPECT_TRUE(logged(caption + " Echo file not written (File too large): "));
    ASSERT_TRUE(windows::post(dlg->handle(), WM_SYSCOMMAND, SC_CLOSE, 0));
    ASSERT_TRUE(pumpUntil([&] { return dlg.isNull(); }));
  }
  EXPECT_TRUE(logged(caption + " 2 lines of the echo file were not written (File too large): "))
      << ::testing::PrintToString(ringRecords());
  EXPECT_EQ(readAll(file), std::string(kFull, 'x') + "\r\n");
}

// The user frees the full disk by removing the echo file, and later by
// emptying it, while the typer holds the rest of a line the full disk cut:
// the file the typer writes next starts with a whole line, and the rest let
// go is said on the paper and in the message log.
TEST_F(BrimsoEcho, AnEchoFileRemovedOrEmptiedAfterAFullDiskStartsWithAWholeLine) {
  setRow({{"Echo_Print", "OFF"}});
  const fs::path file = echoFile("20260305");
  constexpr std::size_t kFull = 64 * 1024;
  std::ofstream(file) << std::string(kFull, 'x') << "\r\n";
  ASSERT_TRUE(startLinked());
  const std::string caption = dlg->caption();
  const auto droppedLogged = [&](int times) {
    return pumpUntil([&] {
      const auto r = ringRecords();
      return std::count_if(r.begin(), r.end(), [&](const std::string& l) {
               return l.find(caption + " Echo file - 1 older lines were dropped while they could not be written: ") !=
                      std::string::npos;
             }) == times;
    });
  };
  struct Way {
    const char* name;
    std::function<void()> act;
    const char* cut;   // the line the full disk cuts
    const char* next;  // the first line of the file the user left
  } ways[] = {
      {"removed", [&] { fs::remove(file); }, "ONE\r\n", "TWO\r\n"},
      {"emptied", [&] { std::ofstream(file, std::ios::trunc); }, "THREE\r\n", "FOUR\r\n"},
  };
  int round = 0;
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    ++round;
    // Room for two bytes of the line.
    testsupport::FileSizeLimit full(fs::file_size(file) + 2);
    ASSERT_TRUE(node.send(kPort, bytes(w.cut)));
    ASSERT_TRUE(pumpUntil([&] { return paperCount(".* Echo write file failed- .*") == round; }));
    w.act();
    ASSERT_TRUE(node.send(kPort, bytes(w.next)));
    ASSERT_TRUE(pumpUntil([&] { return readAll(file) == w.next; })) << readAll(file);
    EXPECT_TRUE(droppedLogged(round)) << ::testing::PrintToString(ringRecords());
    EXPECT_TRUE(pumpUntil(
        [&] { return paperCount(".* Echo file - 1 older lines were dropped while they could not be written.*") == round; }));
  }
  ASSERT_TRUE(windows::post(dlg->handle(), WM_SYSCOMMAND, SC_CLOSE, 0));
  ASSERT_TRUE(pumpUntil([&] { return dlg.isNull(); }));
  EXPECT_EQ(readAll(file), "FOUR\r\n");
}

TEST_F(BrimsoEcho, PrinterEchoPrintBufferPastesAndPrinterSetup) {
  ui::ScriptedUi ui;
  ASSERT_TRUE(startLinked());
  ASSERT_TRUE(printerReady());
  ASSERT_TRUE(node.send(kPort, bytes(numbered("P", 0, 70))));
  ASSERT_TRUE(pumpUntil([&] { return pdfs().size() == 1; }));
  std::vector<std::string> first;
  for (int i = 0; i < 60; ++i) first.push_back(fmt::format("P{:05}", i));
  EXPECT_EQ(printedJobs(), std::vector<std::vector<std::string>>{first});
  ASSERT_TRUE(waitForLine("P00069"));
  dlg->command(ID_PRINT_BUFFER);
  ASSERT_TRUE(pumpUntil([&] { return pdfs().size() == 2; }));
  std::vector<std::string> rest;
  for (int i = 60; i < 70; ++i) rest.push_back(fmt::format("P{:05}", i));
  EXPECT_EQ(printedJobs()[1], rest);

  // Paste To Printer prints the selection as one job.
  selectPaperLines("P00003", "P00005");
  dlg->command(ID_PASTE_TO_PRINTER);
  ASSERT_TRUE(pumpUntil([&] { return pdfs().size() == 3; }));
  EXPECT_EQ(printedJobs()[2], (std::vector<std::string>{"P00003", "P00004", "P00005"}));

  // A printer the system does not know is reported as the server finds it.
  ui.answerPrinter("NoSuchPrinter");
  dlg->command(ID_PRINTER_SETUP);
  EXPECT_EQ(dlg->echoPrinterId(), "NoSuchPrinter");
  ASSERT_TRUE(waitForLine(" Current printer is NoSuchPrinter"));
  EXPECT_TRUE(paperHasLine(" Changing printer only applies to this emulator instance\\."));
  // (New lines on the paper moved the caret: select again.)
  selectPaperLines("P00003", "P00005");
  dlg->command(ID_PASTE_TO_PRINTER);
  ASSERT_TRUE(waitForLine(" Invalid printer defined in Vor database\\."));
  EXPECT_FALSE(dlg->printServerReady());

  // Choosing the PDF printer again: the next paste creates a server and
  // prints there, and no setting of the machine or the user changes.
  const std::string machineHive = std::getenv("VOR_REGISTRY");
  const std::string userHive = std::string(std::getenv("XDG_CONFIG_HOME")) + "/vor/user-registry";
  const std::string machineBefore = readAll(machineHive), userBefore = readAll(userHive);
  ui.answerPrinter(std::string(print::kPdfPrinterName));
  dlg->command(ID_PRINTER_SETUP);
  ASSERT_EQ(ui.printerDialogs().size(), 2u);
  EXPECT_EQ(ui.printerDialogs()[1].printer, "NoSuchPrinter");
  EXPECT_THAT(ui.printerDialogs()[1].printers, ::testing::Contains(std::string(print::kPdfPrinterName)));
  ASSERT_TRUE(waitForLine(" Current printer is Vor PDF Printer"));
  selectPaperLines("P00003", "P00005");
  dlg->command(ID_PASTE_TO_PRINTER);
  ASSERT_TRUE(pumpUntil([&] { return pdfs().size() == 4; }));
  EXPECT_EQ(printedJobs()[3], (std::vector<std::string>{"P00003", "P00004", "P00005"}));
  EXPECT_TRUE(dlg->printServerReady());
  EXPECT_EQ(readAll(machineHive), machineBefore);
  EXPECT_EQ(readAll(userHive), userBefore);

  // Nothing selected: the box, and no job.
  QTextCursor none = dlg->paper()->textCursor();
  none.clearSelection();
  dlg->paper()->setTextCursor(none);
  dlg->command(ID_PASTE_TO_PRINTER);
  ASSERT_FALSE(ui.messageBoxes().empty());
  EXPECT_EQ(ui.messageBoxes().back().title, "Selection Error");
  EXPECT_EQ(ui.messageBoxes().back().text, "No text selected for paste to printer. ");
}

TEST_F(BrimsoEcho, PanelsSwitchTheEchoesUnlessTheConfigurationFixesThem) {
  struct Case {
    const char* capture;
    const char* print;
    bool switches;
  } cases[] = {{"ON", "ON", true}, {"LOCKED ON", "LOCKED ON", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capture);
    if (dlg) {
      dlg->setAttribute(Qt::WA_DeleteOnClose, false);
      delete dlg.data();
    }
    setRow({{"File_Capture", c.capture}, {"Echo_Print", c.print}});
    ASSERT_TRUE(startLinked());
    ASSERT_TRUE(printerReady());
    clickPanel(5);
    EXPECT_EQ(dlg->echoToFile(), !c.switches);
    EXPECT_EQ(dlg->statusBar()->isOn(5), !c.switches);
    clickPanel(6);
    EXPECT_EQ(dlg->echoToPrinter(), !c.switches);
    EXPECT_EQ(dlg->statusBar()->isOn(6), !c.switches);
    EXPECT_EQ(dlg->printServerReady(), !c.switches);
    if (c.switches) {
      EXPECT_EQ(dlg->statusBar()->text(1), "Vor print server disabled! ");
      EXPECT_FALSE(dlg->menuChecked(ID_ECHO_TO_PRINTER));
      clickPanel(6);
      EXPECT_TRUE(dlg->echoToPrinter());
      EXPECT_TRUE(dlg->printServerReady());
      EXPECT_EQ(dlg->echoPrintMode(), 1);
      EXPECT_TRUE(waitForLine(std::string(print::kPdfPrinterName)));
    }
    // The hold panel works in both.
    clickPanel(7);
    EXPECT_TRUE(dlg->held());
    clickPanel(7);
    EXPECT_FALSE(dlg->held());
  }
}

TEST_F(BrimsoEcho, FontFindAndDisplayRate) {
  ASSERT_TRUE(startLinked());
  ASSERT_TRUE(node.send(kPort, bytes("alpha beta\r\nAlphabet ALPHA\r\nalpha\r\n")));
  ASSERT_TRUE(waitForLine("alpha"));
  ASSERT_TRUE(pumpUntil([&] { return dlg->queuedLines() == 0 && !dlg->held(); }));

  // The new size reaches every line already on the paper.
  ASSERT_EQ(dlg->fontSize(), 200);
  dlg->command(ID_FONT_LARGER);
  EXPECT_EQ(dlg->fontSize(), 215);
  const QTextBlock firstBlock = dlg->paper()->document()->firstBlock();
  EXPECT_DOUBLE_EQ(firstBlock.begin().fragment().charFormat().font().pointSizeF(), 215 / 20.0);
  dlg->command(ID_FONT_SMALLER);
  EXPECT_EQ(dlg->fontSize(), 200);

  // Find Next before any Find searches nothing.
  const int caret = dlg->paper()->textCursor().position();
  dlg->command(ID_FIND_NEXT);
  EXPECT_EQ(dlg->paper()->textCursor().position(), caret);
  EXPECT_FALSE(dlg->paper()->textCursor().hasSelection());

  const QString text = dlg->paper()->toPlainText();
  const int a1 = text.indexOf(QStringLiteral("alpha beta"));
  const int a2 = text.indexOf(QStringLiteral("Alphabet"));
  const int a3 = text.indexOf(QStringLiteral("ALPHA"));
  const int a4 = text.indexOf(QStringLiteral("\nalpha\n")) + 1;
  struct Case {
    bool wholeWord, matchCase;
    std::vector<int> starts;  // successive finds; -1 none (then from the top)
  } cases[] = {
      {false, false, {a1, a2, a3, a4, -1, a1}},
      {true, false, {a1, a3, a4, -1, a1}},
      {true, true, {a1, a4, -1, a1}},
      {false, true, {a1, a4, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.wholeWord << c.matchCase);
    dlg->command(ID_FIND);
    CFindWhat* find = dlg->findDialog();
    ASSERT_TRUE(find);
    find->findChild<QLineEdit*>("ctl1016")->setText("alpha");
    find->findChild<QCheckBox*>("ctl1017")->setChecked(c.wholeWord);
    find->findChild<QCheckBox*>("ctl1018")->setChecked(c.matchCase);
    QPushButton* next = find->findChild<QPushButton*>("ctl1015");
    ASSERT_TRUE(next);
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
      // The first from the dialog, the others with F3 on the kept state.
      if (i == 0)
        next->click();
      else
        QTest::keyClick(dlg->paper(), Qt::Key_F3);
      const QTextCursor cur = dlg->paper()->textCursor();
      if (c.starts[i] < 0) {
        EXPECT_EQ(dlg->findState().rangeStart, 0) << i;
        EXPECT_EQ(dlg->findState().rangeEnd, -1) << i;
      } else {
        EXPECT_EQ(cur.selectionStart(), c.starts[i]) << i;
        EXPECT_EQ(cur.selectedText().toLower(), QStringLiteral("alpha")) << i;
      }
    }
  }
  // A selection is what a new Find dialog offers.
  selectPaperLines("beta", "beta");
  dlg->command(ID_FIND);
  EXPECT_EQ(dlg->findDialog()->findChild<QLineEdit*>("ctl1016")->text(), QStringLiteral("beta"));
  dlg->findDialog()->findChild<QPushButton*>("ctl2")->click();
  EXPECT_TRUE(pumpUntil([&] { return dlg->findDialog() == nullptr; }));

  struct Rate {
    int id, ticks;
  } rates[] = {{ID_RATE_SLOW, 20}, {ID_RATE_NORMAL, 5}, {ID_RATE_FAST, 1}};
  for (const auto& r : rates) {
    dlg->command(r.id);
    EXPECT_EQ(dlg->displayRate(), r.ticks);
    EXPECT_EQ(dlg->softTimers().threshold(kSlotDrain), r.ticks);
    EXPECT_TRUE(dlg->softTimers().armed(kSlotDrain));
    for (int other : {ID_RATE_FAST, ID_RATE_NORMAL, ID_RATE_SLOW}) EXPECT_EQ(dlg->menuChecked(other), other == r.id);
  }
}

TEST_F(BrimsoEcho, FilesHelpAboutAndTheExecutiveAndViewerCommands) {
  ui::ScriptedUi ui;
  ASSERT_TRUE(startLinked());
  ASSERT_TRUE(node.send(kPort, bytes("FIRST\r\nSECOND\r\n")));
  ASSERT_TRUE(waitForLine("SECOND"));

  // Paste To File appends the selection; a cancel changes nothing.
  const fs::path pasted = fs::path(install) / "pasted.txt";
  { std::ofstream(pasted, std::ios::binary) << "OLD\r\n"; }
  selectPaperLines("FIRST", "SECOND");
  ui.answerFile(pasted.string());
  dlg->command(ID_PASTE_TO_FILE);
  EXPECT_EQ(readAll(pasted), "OLD\r\nFIRST\r\nSECOND");
  EXPECT_EQ(dlg->statusBar()->text(1), "Save to:" + pasted.string());
  ASSERT_EQ(ui.fileDialogs().size(), 1u);
  EXPECT_EQ(ui.fileDialogs()[0].title, "Save");
  EXPECT_EQ(ui.fileDialogs()[0].filterIndex, 2);
  ui.cancelFile();
  dlg->command(ID_PASTE_TO_FILE);
  EXPECT_EQ(readAll(pasted), "OLD\r\nFIRST\r\nSECOND");

  {
    launch::RecordingHook launches;
    // Open Echo File: the day's file once it exists, else the box.
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(echoFile("20260305")); }));
    dlg->command(ID_OPEN_ECHO_FILE);
    // Help opens the install's help file; a failure shows the neutral box.
    dlg->command(ID_HELP_USING);
    launches.setOpenResult(launch::kShellNoAssociation);
    QTest::keyClick(dlg->paper(), Qt::Key_F1);
    const auto requests = launches.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].program, echoFile("20260305").string());
    EXPECT_EQ(requests[1].kind, launch::Request::Kind::OpenDocument);
    EXPECT_EQ(requests[1].program, install + "Bin/User_CH07_Brimso.pdf");
    ASSERT_FALSE(ui.messageBoxes().empty());
    const auto help = ui.messageBoxes().back();
    EXPECT_EQ(help.title, "Vor Help Error");
    EXPECT_NE(help.text.find("PDF viewer"), std::string::npos) << help.text;
    EXPECT_NE(help.text.find(install + "Bin/User_CH07_Brimso.pdf"), std::string::npos) << help.text;
    clock.clock().setWallTime(testsupport::utcTime(2026, 3, 7, 12, 0, 0));
    dlg->command(ID_OPEN_ECHO_FILE);
    EXPECT_EQ(launches.requests().size(), 3u);
    EXPECT_EQ(ui.messageBoxes().back().title, "Echo File Error");
    EXPECT_EQ(ui.messageBoxes().back().text, "Echo file-" + install + "EchoPrint\\" +
                                             fmt::format("{}_Brimso_{}_20260307.txt", kNodeId, kPort) +
                                             "\r\nis missing or a bad path specified in database.");
  }

  // About: four lines on the paper.
  dlg->command(ID_ABOUT);
  EXPECT_TRUE(std::regex_match(dlg->aboutText(), std::regex("\r\nKestra I/O Typer Emulation\r\nFile Version = [^\r\n]+\r\n"
                                                             "Vor Registry Version = 2\\.1\r\n")))
      << dlg->aboutText();
  ASSERT_TRUE(waitForLine("Kestra I/O Typer Emulation"));
  EXPECT_EQ(paperCount("Vor Registry Version = 2\\.1"), 2);  // the header's and About's

  // The executive's detail: with none running, creating its class starts one.
  const fs::path bin = fs::path(install) / "Bin";
  const std::string tests = QCoreApplication::applicationDirPath().toStdString();
  fs::create_symlink(fs::path(tests) / "fake_ostran", bin / "Ostran");
  ASSERT_EQ(QProcess::execute(QString::fromStdString((bin / "Ostran").string()), {"-RegServer"}), 0);
  dlg->command(ID_EMULATOR_DETAIL);
  const std::string executiveLog = readAll(fs::path(std::getenv("VOR_TEST_SCRATCH")) / "executive.log");
  EXPECT_NE(executiveLog.find("started -Embedding"), std::string::npos) << executiveLog;
  EXPECT_NE(executiveLog.find(fmt::format("GetDetailForThisEmulator [Long {}]", dlg->emulatorId())), std::string::npos)
      << executiveLog;

  // The log views hand the extract and the ring to the viewer; with no
  // record to show (no ring log) the box comes first.
  fs::create_symlink(fs::path(tests) / "fake_nissel", bin / "Nissel");
  ASSERT_EQ(QProcess::execute(QString::fromStdString((bin / "Nissel").string()), {"-RegServer"}), 0);
  const std::string extract = install + "Bin/FTDirectiveLogRead.txt";
  const std::string viewLine = "ViewLogFile [\"" + extract + "\"] [\"" + ring + "\"]";
  const fs::path nisselLog = fs::path(std::getenv("VOR_TEST_SCRATCH")) / "nissel.log";
  dlg->command(ID_LOG_ALL);
  EXPECT_NE(readAll(nisselLog).find(viewLine), std::string::npos) << readAll(nisselLog);
  const std::size_t boxes = ui.messageBoxes().size();
  fs::remove(ring);
  dlg->command(ID_LOG_THIS);
  ASSERT_EQ(ui.messageBoxes().size(), boxes + 1);
  EXPECT_EQ(ui.messageBoxes().back().text, "No messages found for this emulator");
  EXPECT_EQ(ui.messageBoxes().back().title, "Message Status");
  const std::string log = readAll(nisselLog);
  EXPECT_NE(log.rfind(viewLine), log.find(viewLine)) << log;  // viewed twice
}

TEST_F(BrimsoEcho, WithoutAnInstallFolderHelpAndTheLogViewsSaySoAndDoNothing) {
  ui::ScriptedUi ui;
  launch::RecordingHook launches;
  settings::Key k;
  ASSERT_EQ(settings::Key::open(settings::HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH", settings::KEY_ALL_ACCESS, k),
            settings::kSuccess);
  ASSERT_EQ(k.deleteValue("PATH"), settings::kSuccess);
  start();
  ASSERT_TRUE(dlg->installFolder().empty());
  dlg->command(ID_HELP_USING);
  dlg->command(ID_LOG_ALL);
  dlg->command(ID_LOG_THIS);
  ASSERT_TRUE(waitForLine("On-line help is not available: no Vor install folder is recorded\\."));
  EXPECT_EQ(paperCount("The Vor message log cannot be shown: no Vor install folder is recorded\\."), 2);
  EXPECT_TRUE(launches.requests().empty());
  EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST_F(BrimsoEcho, ScreenshotWithBothEchoesOn) {
  ASSERT_TRUE(startLinked());
  ASSERT_TRUE(printerReady());
  ASSERT_TRUE(node.send(kPort, bytes("ECHOED TO FILE AND PRINTER\r\n")));
  ASSERT_TRUE(waitForLine("ECHOED TO FILE AND PRINTER"));
  ASSERT_TRUE(pumpUntil([&] { return dlg->queuedLines() == 0 && !dlg->held(); }));
  EXPECT_TRUE(dlg->statusBar()->isOn(5));
  EXPECT_TRUE(dlg->statusBar()->isOn(6));
  QApplication::processEvents();
  const QImage shot = dlg->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "brimso_echo.png"));
  // Not blank: more than one colour on it.
  const QColor corner = shot.pixelColor(shot.width() / 2, shot.height() / 2);
  int differing = 0;
  for (int y = 0; y < shot.height(); y += 4)
    for (int x = 0; x < shot.width(); x += 4) differing += shot.pixelColor(x, y) != corner;
  EXPECT_GT(differing, 100);
  for (int panel : {5, 6}) EXPECT_TRUE(dlg->statusBar()->panel(panel)->isVisible());
}

}  // namespace
}  // namespace vor::typer::test
