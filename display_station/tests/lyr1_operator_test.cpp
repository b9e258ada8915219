// The Lyr1 station under the operator: keys and function keys to the
// simulated node, the Edit commands with Paste To Printer and Paste To
// File, the echo to dated files and to the echo printer, and the window's
// sizes, with the screenshot of a selection with both echoes on.
#include <QFileDialog>
#include <QTest>

#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "display_station/tests/lyr1_fixture.h"
#include "platform/echo/echo_file.h"
#include "platform/launch/launch.h"
#include "outside/ly1_echo_printer/ly1_echo_printer.h"
#include "platform/print/print.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/hook.h"
#include "testing/support/big_pastes.h"
#include "testing/support/cut_texts.h"
#include "testing/support/file_size_limit.h"
#include "testing/support/pdf_text.h"

namespace vor::lyr1 {
namespace {

class Lyr1Operator : public Lyr1Wire {
 protected:
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  void linkUp() {
    startNode(nemsim::PortPlan{});
    start();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !win->NodeIdentity().empty(); }));
  }

  // What the node received for `action`: once `expected` bytes have come,
  // everything the station sent before a mark sent after them.
  Bytes sentBy(const std::function<void()>& action, std::size_t expected) {
    const std::size_t before = node.received(kPort).size();
    action();
    testsupport::pumpUntil([&] { return node.received(kPort).size() >= before + expected; });
    return settledAfter(before);
  }

  // The function keys as the editor leaves them in the table.
  void setKeys(const std::map<int, std::pair<values::Variant, bool>>& keys) {
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    {
      db::Database database = ws.OpenDatabase(win->Ly1Display1()->FullPathName());
      db::Recordset rs = database.OpenRecordset("Ly1FunctionKeys", db::dbOpenTable);
      for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        const auto it = keys.find(values::toLong(rs.Fields("KeyCodeReference").Value()));
        if (it == keys.end()) continue;
        rs.Edit();
        rs.Fields("FunctionKey_Text") = it->second.first;
        rs.Fields("Transmit") = values::Variant(it->second.second);
        rs.Update();
      }
      rs.Close();
      database.Close();
    }
    ws.Close();
    auto* d = win->Ly1Display1();
    ASSERT_TRUE(d->OpenDataBase());
    d->ReadData();
    d->CloseDataBase();
  }

  // Host lines raised for the echo, as the pump raises them while an echo is on.
  void hostLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      const std::string block = line + "\r\n";
      const Bytes b(block.begin(), block.end());
      win->Ly1Display1()->ProcessInput(b, static_cast<std::int32_t>(b.size()), false, true);
    }
  }

  std::string echoFolder() const { return install + "EchoPrint/"; }
  std::vector<fs::path> pdfs() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(install + "PdfPrinter", ec))
      if (e.path().extension() == ".pdf") out.push_back(e.path());
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
      return fs::last_write_time(a) < fs::last_write_time(b);
    });
    return out;
  }
  // The first word of a printed file with its box in points.
  struct Word {
    std::string text;
    double xMin = 0, xMax = 0, yMin = 0;
  };
  static Word firstWord(const std::string& pdf) {
    const auto run = testsupport::runProgram("pdftotext", {"-bbox", pdf, "-"});
    Word w;
    const auto at = run.out.find("<word ");
    if (at == std::string::npos) return w;
    auto number = [&](const char* name) {
      const auto p = run.out.find(std::string(name) + "=\"", at);
      return std::stod(run.out.substr(p + std::strlen(name) + 2));
    };
    w.xMin = number("xMin");
    w.xMax = number("xMax");
    w.yMin = number("yMin");
    const auto open = run.out.find('>', at) + 1;
    w.text = run.out.substr(open, run.out.find('<', open) - open);
    return w;
  }
  // A drag over the first six cells of lines 0 and 1.
  void selectTwoLines() {
    auto* d = win->Ly1Display1();
    QTest::mousePress(d, Qt::LeftButton, {}, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(5 * d->CellWidth() + 2, d->LineHeight() + 5), QPointF(), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d, &move);
    QTest::mouseRelease(d, Qt::LeftButton, {}, QPoint(5 * d->CellWidth() + 2, d->LineHeight() + 5));
    ASSERT_TRUE(d->SelectionShown());
  }
  static std::vector<std::string> linesOf(const std::string& pdf) {
    std::vector<std::string> lines;
    for (const auto& page : testsupport::pdfPages(pdf))
      for (const auto& line : page)
        if (!line.empty()) lines.push_back(line);
    return lines;
  }
};

TEST_F(Lyr1Operator, KeysAndFunctionKeysGoToTheNode) {
  linkUp();
  setKeys({{2, {values::Variant("RUN"), true}}, {4, {values::Variant("MOVE"), false}}, {13, {values::Variant("SF1"), false}},
           {42, {values::Variant("NEVER"), true}}, {3, {values::Variant::null(), true}}});
  auto* d = win->Ly1Display1();
  auto typeE9 = [d] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\xC3\xA9"));
    QApplication::sendEvent(d, &press);
  };
  struct Step {
    const char* name;
    std::function<void()> keys;
    Bytes sent;
  };
  const Step steps[] = {
      {"HELLO and Enter", [&] { QTest::keyClicks(d, "HELLO"); QTest::keyClick(d, Qt::Key_Return); },
       {0, 0, 0, 0, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x0D}},
      {"a blank line", [&] { QTest::keyClick(d, Qt::Key_Return); }, {0, 0, 0, 0, 0x0D}},
      {"0xE9 goes as 0x69", [&] { typeE9(); QTest::keyClick(d, Qt::Key_Return); },
       {0, 0, 0, 0, 0x69, 0x0D}},
      {"Esc", [&] { QTest::keyClick(d, Qt::Key_Escape); }, {0, 0, 0, 1, 0x0D}},
      {"the host's re-send goes unmasked", [&] {
         typeE9();
         const Bytes ask{0x11};
         node.send(kPort, ask);
       }, {0, 0, 0, 0, 0xE9, 0x0D}},
      {"F2 RUN with Transmit sends the line with it", [&] { QTest::keyClicks(d, "GO "); QTest::keyClick(d, Qt::Key_F2); },
       {0, 0, 0, 0, 'G', 'O', ' ', 'R', 'U', 'N', 0x0D}},
      {"F4 without Transmit only writes", [&] { QTest::keyClick(d, Qt::Key_F4); }, {}},
      {"Alt+F6 and a blank key do nothing", [&] {
         QTest::keyClick(d, Qt::Key_F6, Qt::AltModifier);
         QTest::keyClick(d, Qt::Key_F3);
       }, {}},
      {"Shift+F1 is entry 13", [&] { QTest::keyClick(d, Qt::Key_F1, Qt::ShiftModifier); }, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(sentBy(s.keys, s.sent.size()), s.sent);
  }
  const int line = d->CursorLine();
  EXPECT_EQ(d->lineText(line), padded("MOVESF1"));
  EXPECT_EQ(d->CursorColumn(), 7);
  EXPECT_TRUE(d->cell(0, line).Attr);
  EXPECT_EQ(d->lineText(line - 1), padded("GO RUN"));
}

TEST_F(Lyr1Operator, EditCommandsCopyPasteAndPrintTheSelection) {
  editRow("Local_Printer", values::Variant(std::string(print::kPdfPrinterName)));
  start();
  win->Scheduler().stop();
  auto* d = win->Ly1Display1();
  const std::string text = "SELECT ME\r\nAND ME\r\n";
  const Bytes b(text.begin(), text.end());
  d->ProcessInput(b, static_cast<std::int32_t>(b.size()), false, false);
  // Nothing selected: the commands are off and do nothing.
  EXPECT_FALSE(win->menuItem("mnuCopy")->isEnabled());
  win->CollectSelectBlock(1, std::string(print::kPdfPrinterName));
  EXPECT_TRUE(pdfs().empty());

  ASSERT_NO_FATAL_FAILURE(selectTwoLines());
  EXPECT_TRUE(win->menuItem("mnuCopy")->isEnabled());
  EXPECT_TRUE(win->menuItem("mnuPtoPrinter")->isEnabled());
  win->menuItem("mnuCopy")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "SELECT\r\nAND ME\r\n");

  // Paste To Printer on the exact printer: the block behind a margin of
  // nine blanks, measured against a line printed from the left edge.
  win->menuItem("mnuPtoPrinter")->trigger();
  ASSERT_EQ(pdfs().size(), 1u);
  const fs::path printed = pdfs()[0];
  EXPECT_EQ(linesOf(printed.string()), (std::vector<std::string>{"SELECT", "AND ME"}));
  {
    print::PositionedJob edge;
    ASSERT_TRUE(edge.begin(print::kPdfPrinterName, {print::PageSetup{}.fontFamily, 8, true, "Letter"}, "edge")) << edge.error();
    edge.text(0, 800, "EDGE");
    ASSERT_TRUE(edge.end().ok);
  }
  ASSERT_EQ(pdfs().size(), 2u);
  const Word block = firstWord(printed.string()), left = firstWord(pdfs()[1].string());
  ASSERT_EQ(block.text, "SELECT");
  const double advance = (block.xMax - block.xMin) / 6;
  EXPECT_NEAR((block.xMin - left.xMin) / advance, 9.0, 0.2);
  EXPECT_NEAR(block.yMin, left.yMin, 0.5);
  fs::remove(pdfs()[1]);
  // Paste To File: no margin, a line end behind the block, appended.
  const std::string chosen = scratch() + "/paste.log";
  fs::remove(scratch() + "/paste.txt");
  win->PasteToFile(chosen);
  win->PasteToFile(chosen);
  EXPECT_EQ(readFile(scratch() + "/paste.txt"), "SELECT\r\nAND ME\r\nSELECT\r\nAND ME\r\n");
  // A printer by another name: the box, nothing printed.
  boxes.clear();
  win->CollectSelectBlock(1, "vor pdf printer");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Printer Selection error: Printer defined in data base does not exist on this machine.", 0), 0u)
      << boxes[0];
  EXPECT_EQ(pdfs().size(), 1u);

  // Paste puts the clipboard at the cursor and turns the edit commands off.
  std::int32_t col = 20, line = 10;
  d->SetCaret(col, line);
  win->menuItem("mnuPaste")->trigger();
  EXPECT_EQ(d->lineText(10), padded(std::string(20, ' ') + "SELECT"));
  EXPECT_EQ(d->lineText(11), padded(std::string(20, ' ') + "AND ME"));
  EXPECT_FALSE(win->menuItem("mnuCopy")->isEnabled());
  // Select All, then Ctrl+X through the keys: the whole screen cut.
  win->menuItem("mnuSelAll")->trigger();
  EXPECT_TRUE(d->SelectionShown());
  QTest::keyClick(d, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(d->lineText(0), padded(""));
  // An empty clipboard: the tone and nothing else.
  QApplication::clipboard()->clear();
  const int tones = d->tones();
  QTest::keyClick(d, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(d->tones(), tones + 1);
}

// A paste from a clipboard of megabytes takes what the screen can hold from
// the cursor on: the lines down to the last screen line, each to the last
// column, and the reader hands on no more than that.
TEST_F(Lyr1Operator, APasteOfMegabytesTakesWhatTheScreenHolds) {
  start();
  win->Scheduler().stop();
  auto* d = win->Ly1Display1();
  struct Case {
    const char* what;
    QString clipboard;
    int col, line;
    std::string read;                // what the reader hands on
    std::vector<std::string> shown;  // the screen's lines from `line` on, from `col`
  } cases[] = {
      {"200,000 lines", testsupport::manyPastedLines(), 72, 45, "L000000\r\nL000001\r\nL000002\r\n",
       {"L000000 ", "L000001 ", "L000002 "}},
      {"a line of 3 MB", testsupport::longPastedLine(), 70, 47, "HEADWWWWWW", {"HEADWWWWWW"}},
      {"a line of 3 MB after a few lines", QStringLiteral("ONE\nTWO\n") + testsupport::longPastedLine(), 0, 44,
       "ONE\r\nTWO\r\nHEAD" + std::string(76, 'W'), {"ONE" + std::string(77, ' '), "TWO", "HEAD" + std::string(76, 'W')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QApplication::clipboard()->setText(c.clipboard);
    const std::string read = d->clipboardText(48 - c.line, 80 - c.col).value_or("none");
    EXPECT_EQ(read.size(), c.read.size());
    EXPECT_EQ(read.substr(0, 4096), c.read);
    std::int32_t col = c.col, line = c.line;
    d->SetCaret(col, line);
    QTest::keyClick(d, Qt::Key_Insert, Qt::ShiftModifier);
    const int lines = static_cast<int>(c.shown.size());
    for (int i = 0; i < lines; ++i) {
      const std::string& want = c.shown[static_cast<std::size_t>(i)];
      EXPECT_EQ(d->lineText(c.line + i).substr(static_cast<std::size_t>(c.col), want.size()), want);
    }
    EXPECT_EQ(d->LineNumber(), c.line + lines - 1);
    EXPECT_EQ(d->CursorColumn(), 79);
  }
}

// Paste To File and Paste To Printer take the block when they are chosen:
// node lines remove a selection, also while the save dialog is open.
class Lyr1PasteCommands : public Lyr1Operator {};

TEST_F(Lyr1PasteCommands, PasteToFileWritesTheLinesSelectedWhenChosenThoughNodeLinesArrive) {
  start();
  win->Scheduler().stop();
  auto* d = win->Ly1Display1();
  hostLines({"FIRST LINE", "SECOND LINE"});
  ASSERT_NO_FATAL_FAILURE(selectTwoLines());
  ASSERT_TRUE(win->menuItem("mnuPtoFile")->isEnabled());
  const std::string chosen = scratch() + "/held.log";
  fs::remove(scratch() + "/held.txt");
  // The real save dialog, so that the node's lines arrive while it is open.
  ui::setHeadlessOverride(false);
  struct Shown {
    ~Shown() { ui::setHeadlessOverride(std::nullopt); }
  } shown;
  bool selectionGone = false;
  testsupport::WhenModal(ui::kFileDialogName, [&](QDialog* dialog) {
    // Enough lines to scroll the selected ones off the screen.
    std::vector<std::string> lines;
    for (int i = 0; i < 60; ++i) lines.push_back("NODE LINE " + std::to_string(i));
    hostLines(lines);
    selectionGone = !d->SelectionShown();
    auto* files = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->windowTitle(), "All files are saved with a '.txt' extension");
    files->selectFile(QString::fromStdString(chosen));
    dialog->accept();  // QFileDialog::accept, as the Save button
  });
  win->menuItem("mnuPtoFile")->trigger();
  EXPECT_TRUE(selectionGone);
  EXPECT_EQ(d->lineText(0).rfind("NODE LINE", 0), 0u);
  EXPECT_EQ(readFile(scratch() + "/held.txt"), "FIRST \r\nSECOND\r\n");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(Lyr1PasteCommands, WithTheSelectionGoneBothCommandsSaySoAndWriteNothing) {
  editRow("Local_Printer", values::Variant(std::string(print::kPdfPrinterName)));
  start();
  win->Scheduler().stop();
  hostLines({"FIRST LINE", "SECOND LINE"});
  ASSERT_NO_FATAL_FAILURE(selectTwoLines());
  // A node line takes the selection away; the commands stay offered.
  hostLines({"NODE LINE"});
  ASSERT_FALSE(win->Ly1Display1()->SelectionShown());
  ASSERT_TRUE(win->menuItem("mnuPtoPrinter")->isEnabled());
  boxes.clear();
  ui::ScriptedUi dialogs;
  win->menuItem("mnuPtoPrinter")->trigger();
  win->menuItem("mnuPtoFile")->trigger();
  const auto told = dialogs.messageBoxes();
  ASSERT_EQ(told.size(), 2u);
  for (const auto& [box, command] : {std::pair{told[0], "Paste To Printer"}, std::pair{told[1], "Paste To File"}}) {
    EXPECT_EQ(box.title, command);
    EXPECT_EQ(box.text.rfind("Nothing is selected on the screen, so nothing was pasted.", 0), 0u) << box.text;
    EXPECT_NE(box.text.find(std::string("then choose ") + command), std::string::npos) << box.text;
  }
  // No file was asked for, nothing printed.
  EXPECT_TRUE(dialogs.fileDialogs().empty());
  EXPECT_TRUE(pdfs().empty());
}

TEST_F(Lyr1Operator, EchoToDatedFiles) {
  fs::create_directories(echoFolder());
  start();
  win->Scheduler().stop();
  clock.clock().setWallTime(testsupport::utcTime(2026, 3, 9, 23, 59, 40));
  // Before the first link-up the name begins with "_Ly1_".
  const std::string first = echoFolder() + "_Ly1_50100_20260309.txt";
  win->Lyr1Status_PanelClick(9);
  ASSERT_TRUE(win->EchoFileOn());
  EXPECT_TRUE(win->Lyr1Status()->isOn(9));
  EXPECT_TRUE(win->Ly1Display1()->Echo());
  ASSERT_TRUE(fs::exists(first));
  EXPECT_EQ(fs::file_size(first), 0u);

  // Three lines within five seconds: one batch, CR LF each, no blank line.
  hostLines({"ONE", "TWO", "THREE"});
  std::string want;
  for (const char* l : {"ONE", "TWO", "THREE"}) want += padded(l) + "\r\n";
  for (int tick = 1; tick <= 4; ++tick) win->SchedulerTick();
  EXPECT_EQ(fs::file_size(first), 0u);
  win->SchedulerTick();
  EXPECT_EQ(readFile(first), want);
  EXPECT_FALSE(win->Scheduler().armed(kSlotEcho));

  // After midnight the next batch goes to the new day's file.
  clock.clock().setWallTime(testsupport::utcTime(2026, 3, 10, 0, 0, 5));
  hostLines({"NEXT DAY"});
  for (int tick = 1; tick <= 5; ++tick) win->SchedulerTick();
  EXPECT_EQ(readFile(echoFolder() + "_Ly1_50100_20260310.txt"), padded("NEXT DAY") + "\r\n");
  EXPECT_EQ(readFile(first), want);

  // The folder cannot be written: the lines stay, panel 1 and one log line
  // say why; once it can, the next batch writes them all.
  const std::string second = echoFolder() + "_Ly1_50100_20260310.txt";
  fs::rename(echoFolder(), install + "EchoPrint.away");
  std::ofstream(install + "EchoPrint") << "not a folder";
  hostLines({"KEPT 1", "KEPT 2"});
  for (int tick = 1; tick <= 5; ++tick) win->SchedulerTick();
  EXPECT_EQ(win->pendingEchoLines(), 2u);
  // The cause before the file's name, which a message log record may cut.
  const std::string said = "Echo file not written (Not a directory): ";
  EXPECT_NE(win->panelText(1).find(said), std::string::npos) << win->panelText(1);
  hostLines({"KEPT 3"});
  for (int tick = 1; tick <= 5; ++tick) win->SchedulerTick();
  EXPECT_EQ(ringCountOnceIn(said, 1), 1);
  fs::remove(install + "EchoPrint");
  fs::rename(install + "EchoPrint.away", echoFolder());
  for (int tick = 1; tick <= 5; ++tick) win->SchedulerTick();
  EXPECT_EQ(win->pendingEchoLines(), 0u);
  EXPECT_EQ(readFile(second), padded("NEXT DAY") + "\r\n" + padded("KEPT 1") + "\r\n" + padded("KEPT 2") + "\r\n" +
                                  padded("KEPT 3") + "\r\n");

  // Switched off: panel 9 off, the echo rule clears Echo.
  win->menuItem("mnuEtoFile")->trigger();
  EXPECT_FALSE(win->EchoFileOn());
  EXPECT_FALSE(win->Lyr1Status()->isOn(9));
  EXPECT_FALSE(win->Ly1Display1()->Echo());
}

TEST_F(Lyr1Operator, ClosingWritesTheLinesStillWaitingForTheirBatch) {
  fs::create_directories(echoFolder());
  start();
  win->Scheduler().stop();
  clock.clock().setWallTime(testsupport::utcTime(2026, 3, 9, 12, 0, 0));
  win->Lyr1Status_PanelClick(9);
  hostLines({"LAST WORDS"});
  win->SchedulerTick();
  ASSERT_TRUE(win->close());
  EXPECT_EQ(readFile(echoFolder() + "_Ly1_50100_20260309.txt"), padded("LAST WORDS") + "\r\n");
}

// Lines the echo file would not take when the station closes: the close
// says in the message log how many lines of which file were not written,
// and why, whether the folder cannot be had or the disk is full part way
// through a line (the file is then cut back to its last whole line).
TEST_F(Lyr1Operator, ClosingWithLinesTheFileWouldNotTakeSaysHowManyAndWhy) {
  const std::string file = echoFolder() + "_Ly1_50100_20260309.txt";
  constexpr std::size_t kFull = 1 << 20;
  std::optional<testsupport::FileSizeLimit> full;
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    const char* cause;
    std::optional<std::string> kept;  // the file after the close
  };
  const Case cases[] = {
      {"folder is a file",
       [&] {
         fs::remove_all(echoFolder());
         std::ofstream(install + "EchoPrint") << "not a folder";
       },
       "Not a directory", std::nullopt},
      {"full disk",
       [&] {
         std::ofstream(file) << std::string(kFull, 'x');
         // Room for the line end the file lacks and "KEP".
         full.emplace(kFull + 5);
       },
       "File too large", std::string(kFull, 'x') + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(install + "EchoPrint");
    fs::create_directories(echoFolder());
    if (!win) start();
    win->Scheduler().stop();
    clock.clock().setWallTime(testsupport::utcTime(2026, 3, 9, 12, 0, 0));
    win->Lyr1Status_PanelClick(9);
    ASSERT_TRUE(win->EchoFileOn());
    c.breakIt();
    hostLines({"KEPT 1", "KEPT 2"});
    win->SchedulerTick();
    ASSERT_TRUE(win->close());
    full.reset();
    const std::string said = " 2 lines of the echo file were not written (" + std::string(c.cause) + "): ";
    EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(said) == 1; })) << said << ::testing::PrintToString(ring());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return win.isNull(); }));
    if (c.kept) {
      EXPECT_EQ(readFile(file), *c.kept);
    }
    std::error_code ec;
    fs::remove(file, ec);
    // The next case's count starts again.
    ASSERT_TRUE(vor::ringlog::clear(vor::ringlog::ringFilePath(install)));
  }
}

// A batch the disk takes only part of (a file-size limit 5 bytes past the
// file's end, as a full disk cuts a write at a page): the next batch, once
// there is room, completes the cut line and writes the rest, every line
// whole and once, in order.
TEST_F(Lyr1Operator, ABatchCutPartWayIsCompletedByTheNextOne) {
  fs::create_directories(echoFolder());
  start();
  win->Scheduler().stop();
  clock.clock().setWallTime(testsupport::utcTime(2026, 3, 9, 12, 0, 0));
  const std::string file = echoFolder() + "_Ly1_50100_20260309.txt";
  win->Lyr1Status_PanelClick(9);
  ASSERT_TRUE(win->EchoFileOn());
  std::vector<std::string> sent;
  for (int n = 1; n <= 12; ++n) sent.push_back(fmt::format("LINE {:06}", n));
  hostLines({sent[0], sent[1]});
  for (int tick = 1; tick <= 5; ++tick) win->SchedulerTick();
  ASSERT_EQ(win->pendingEchoLines(), 0u);
  hostLines({sent[2], sent[3], sent[4], sent[5], sent[6], sent[7]});
  {
    testsupport::FileSizeLimit full(fs::file_size(file) + 5);
    for (int tick = 1; tick <= 5; ++tick) win->SchedulerTick();
  }
  std::string want;
  for (int n = 0; n < 2; ++n) want += padded(sent[static_cast<std::size_t>(n)]) + "\r\n";
  ASSERT_EQ(readFile(file), want + "LINE ");
  EXPECT_EQ(win->pendingEchoLines(), 6u);
  hostLines({sent[8], sent[9], sent[10], sent[11]});
  for (int tick = 1; tick <= 5; ++tick) win->SchedulerTick();
  EXPECT_EQ(win->pendingEchoLines(), 0u);
  for (std::size_t n = 2; n < sent.size(); ++n) want += padded(sent[n]) + "\r\n";
  EXPECT_EQ(readFile(file), want);
}

TEST(Lyr1EchoNames, TheNodeTextCannotMoveTheFile) {
  std::tm day{};
  day.tm_year = 2004 - 1900;
  day.tm_mon = 7;
  day.tm_mday = 27;
  struct Case {
    const char* node;
    const char* name;
  };
  for (const Case c : {Case{"N12", "/srv/echo/N12_Ly1_50020_20040827.txt"}, Case{"", "/srv/echo/_Ly1_50020_20040827.txt"},
                       Case{"../x", "/srv/echo/___x_Ly1_50020_20040827.txt"},
                       Case{"A/B\\C D.E", "/srv/echo/A_B_C_D_E_Ly1_50020_20040827.txt"},
                       Case{"0123456789012345678901234567890123456789", "/srv/echo/01234567890123456789012345678901_Ly1_50020_20040827.txt"}}) {
    const std::string name = echoFileName("/srv/echo/", c.node, 50020, day);
    EXPECT_EQ(name, c.name) << c.node;
    const auto path = echo::echoFilePath(name, echoNodeText(c.node), "Ly1", "/srv");
    ASSERT_TRUE(path) << c.node;
    EXPECT_EQ(path->parent_path(), fs::path("/srv/echo")) << c.node;
  }
}

TEST(Lyr1EchoNames, KeptLinesGiveWayAndAreCountedOutsideTheFile) {
  const fs::path folder = fs::path(scratch()) / "echo-batch";
  fs::remove_all(folder);
  echo::EchoFileWriter batch(echo::EchoFileWriter::Bounds{std::numeric_limits<std::size_t>::max(), 100});
  for (int n = 0; n < 6; ++n) batch.append(std::string(30, static_cast<char>('A' + n)) + "\r\n");
  const auto failed = batch.pass(folder / "none" / "x.txt");
  EXPECT_EQ(failed.outcome, echo::EchoFileWriter::Outcome::NewFailure);
  EXPECT_EQ(failed.dropped, 3u);
  EXPECT_EQ(batch.pass(folder / "none" / "x.txt").outcome, echo::EchoFileWriter::Outcome::Failing);
  EXPECT_EQ(batch.pending(), 3u);
  fs::create_directories(folder);
  const auto written = batch.pass(folder / "x.txt");
  ASSERT_EQ(written.outcome, echo::EchoFileWriter::Outcome::Written);
  EXPECT_EQ(written.dropped, 0u);
  // The file holds the station's lines and nothing about the failure.
  EXPECT_EQ(readFile((folder / "x.txt").string()),
            std::string(30, 'D') + "\r\n" + std::string(30, 'E') + "\r\n" + std::string(30, 'F') + "\r\n");
  EXPECT_EQ(batch.unwritten(), 0u);
}

TEST_F(Lyr1Operator, EchoToThePrinter) {
  // A printer differing only in case is refused.
  editRow("Local_Printer", values::Variant(std::string("vor pdf printer")));
  start();
  win->Scheduler().stop();
  win->menuItem("mnuEtoPrinter")->trigger();
  EXPECT_FALSE(win->EchoPrinterOn());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Printer Selection error: ", 0), 0u) << boxes[0];
  delete win.data();

  editRow("Local_Printer", values::Variant(std::string(print::kPdfPrinterName)));
  start();
  win->Scheduler().stop();
  win->Lyr1Status_PanelClick(10);
  ASSERT_TRUE(win->EchoPrinterOn());
  EXPECT_TRUE(win->Lyr1Status()->isOn(10));
  EXPECT_TRUE(win->Ly1Display1()->Echo());
  EXPECT_TRUE(win->menuItem("mnuPrintBuf")->isEnabled());
  // Enabled again once the printer is found.
  EXPECT_TRUE(testsupport::pumpUntil([&] { return win->menuItem("mnuEtoPrinter")->isEnabled(); }));
  // 70 lines with a buffer of 60: 60 in the first job, the rest on Print Buffer.
  std::vector<std::string> lines;
  for (int n = 1; n <= 70; ++n) lines.push_back("ECHO " + std::to_string(n));
  hostLines(lines);
  win->EchoPrinter()->waitIdle();
  ASSERT_EQ(pdfs().size(), 1u);
  EXPECT_EQ(linesOf(pdfs()[0].string()), std::vector<std::string>(lines.begin(), lines.begin() + 60));
  win->menuItem("mnuPrintBuf")->trigger();
  win->EchoPrinter()->waitIdle();
  ASSERT_EQ(pdfs().size(), 2u);
  EXPECT_EQ(linesOf(pdfs()[1].string()), std::vector<std::string>(lines.begin() + 60, lines.end()));
  // Off: the object goes, Print Buffer off.
  win->menuItem("mnuEtoPrinter")->trigger();
  EXPECT_FALSE(win->EchoPrinterOn());
  EXPECT_EQ(win->EchoPrinter(), nullptr);
  EXPECT_FALSE(win->menuItem("mnuPrintBuf")->isEnabled());
  EXPECT_FALSE(win->Ly1Display1()->Echo());
}

TEST_F(Lyr1Operator, EchoPrintTwoLocksTheEchoOn) {
  editRow("Local_Printer", values::Variant(std::string(print::kPdfPrinterName)));
  editRow("Echo_Print", values::Variant(std::string("LOCKED ON")));
  start();
  win->Scheduler().stop();
  ASSERT_TRUE(win->EchoPrinterOn());
  EXPECT_FALSE(win->menuItem("mnuEtoPrinter")->isEnabled());
  win->Lyr1Status_PanelClick(10);
  win->EchoToPrinterCommand();
  EXPECT_TRUE(win->EchoPrinterOn());
  // The printer's notice does not unlock it. The print server has posted
  // it once its check of the printer is done; the echo printer hands it on
  // to the window in a post of its own, handled in the second round.
  ASSERT_NE(win->EchoPrinter(), nullptr);
  win->EchoPrinter()->waitIdle();
  ASSERT_TRUE(testsupport::pumpQueued());
  EXPECT_FALSE(win->menuItem("mnuEtoPrinter")->isEnabled());
}

TEST_F(Lyr1Operator, OpenEchoFileOpensOnlyTodaysFile) {
  fs::create_directories(echoFolder());
  start();
  win->Scheduler().stop();
  launch::RecordingHook launches;
  boxes.clear();
  win->menuItem("mnuOpenEchoFile")->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(" was not found -- EchoToFile must not have been on"), std::string::npos) << boxes[0];
  EXPECT_TRUE(launches.requests().empty());
  win->menuItem("mnuEtoFile")->trigger();
  win->menuItem("mnuOpenEchoFile")->trigger();
  ASSERT_EQ(launches.requests().size(), 1u);
  EXPECT_EQ(launches.requests()[0].kind, launch::Request::Kind::OpenDocument);
  EXPECT_EQ(fs::path(launches.requests()[0].program).parent_path(), fs::path(echoFolder()).parent_path());
}

TEST(Lyr1Layouts, SizesPlacesAndTheResizeRule) {
  struct Case {
    const char* name;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"the full layout centres the control", [] { EXPECT_EQ(controlRect(Layout::Full, 18000), (TwipRect{2850, 0, 12100, 11600})); }},
      {"the mid layout", [] { EXPECT_EQ(controlRect(Layout::Mid, 18000), (TwipRect{0, 0, 12100, 11570})); }},
      {"the quarter layout", [] { EXPECT_EQ(controlRect(Layout::Quarter, 12000), (TwipRect{1740, 0, 8520, 8700})); }},
      {"the mid window", [] { EXPECT_EQ(midWindow(19200), (TwipRect{3500, 0, 12200, 12570})); }},
      {"quadrant 3", [] { EXPECT_EQ(quarterCorner(3, 19200, 15000), (TwipPoint{9600, 5300})); }},
      {"quadrant 5 leaves the window where it is", [] { EXPECT_FALSE(quarterCorner(5, 19200, 15000)); }},
      {"a mid-size window counts as narrow on a 23,800-twip screen",
       [] { EXPECT_EQ(resizeLayout(false, kMidWindowWidth, 23800), Layout::Quarter); }},
      {"and as mid-size on a narrower one", [] { EXPECT_EQ(resizeLayout(false, kMidWindowWidth, 23000), Layout::Mid); }},
      {"maximized is the full layout", [] { EXPECT_EQ(resizeLayout(true, 6000, 23800), Layout::Full); }},
      {"start size 2 starts minimized", [] {
         const StartPlacement p = startPlacement(true, 2, 0, 19200, 15000);
         EXPECT_TRUE(p.minimize);
         EXPECT_FALSE(p.topmost);
         EXPECT_FALSE(p.move);
       }},
      {"quarter start on top in its quadrant", [] {
         const StartPlacement p = startPlacement(true, 1, 1, 19200, 15000);
         EXPECT_TRUE(p.topmost);
         EXPECT_EQ(p.move, (TwipPoint{9600, 0}));
         EXPECT_EQ(p.size, (TwipPoint{9600, 7500}));
       }},
      {"mid start on top at its place", [] { EXPECT_EQ(startPlacement(true, 3, 0, 19200, 15000).move, (TwipPoint{2955, 30})); }},
      {"without AlwaysOntop nothing before the start size", [] {
         const StartPlacement p = startPlacement(false, 0, 0, 19200, 15000);
         EXPECT_FALSE(p.topmost);
         EXPECT_FALSE(p.move);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST_F(Lyr1Operator, TheViewCommandsSizeTheWindow) {
  editRow("QRT_Size_Quadrant", values::Variant(std::string("5-NOWHERE")));
  start();
  win->Scheduler().stop();
  settle();
  const int tpp = win->twipsPerPixel();
  const int W = win->ScreenWidthTwips();
  EXPECT_TRUE(win->windowState() & Qt::WindowMaximized);
  EXPECT_TRUE(win->menuItem("mnuMax")->isChecked());
  EXPECT_EQ(win->Ly1Display1()->CellWidth(), 10);  // the mid view
  win->menuItem("mnuMidsize")->trigger();
  settle();
  EXPECT_FALSE(win->windowState() & Qt::WindowMaximized);
  EXPECT_TRUE(win->menuItem("mnuMidsize")->isChecked());
  EXPECT_FALSE(win->menuItem("mnuMax")->isChecked());
  EXPECT_EQ(win->width(), kMidWindowWidth / tpp);
  EXPECT_EQ(win->Lyr1Status()->width(), (kMidWindowWidth - kStatusBarShortfall) / tpp);
  // Quadrant 5: sized, not moved.
  win->move(40, 30);
  settle();
  const QPoint at = win->pos();
  win->menuItem("mnuQtrScreen")->trigger();
  settle();
  EXPECT_TRUE(win->menuItem("mnuQtrScreen")->isChecked());
  EXPECT_EQ(win->pos(), at);
  EXPECT_EQ(win->width(), W / 2 / tpp);
  EXPECT_EQ(win->height(), kQuarterWindowHeight / tpp);
  EXPECT_EQ(win->Ly1Display1()->CellWidth(), 7);  // the quarter view
  win->menuItem("mnuMinimize")->trigger();
  settle();
  EXPECT_TRUE(win->windowState() & Qt::WindowMinimized);
  EXPECT_EQ(win->Ly1Display1()->WindowState(), 1);
}

TEST_F(Lyr1Operator, StartSizeTwoStartsMinimized) {
  editRow("Startup_Screen_Size", values::Variant(std::string("MINIMIZED")));
  start();
  win->Scheduler().stop();
  EXPECT_TRUE(win->windowState() & Qt::WindowMinimized);
  // The first restore lays the window out by its width.
  win->setWindowState(Qt::WindowNoState);
  settle();
  EXPECT_EQ(win->Ly1Display1()->WindowState(), 0);
  EXPECT_GT(win->Ly1Display1()->CellWidth(), 0);
}

TEST_F(Lyr1Operator, ScreenshotOfASelectionWithBothEchoesOn) {
  fs::create_directories(echoFolder());
  editRow("Local_Printer", values::Variant(std::string(print::kPdfPrinterName)));
  start();
  win->Scheduler().stop();
  settle();
  win->Lyr1Status_PanelClick(9);
  win->Lyr1Status_PanelClick(10);
  hostLines({"SYSTEM READY", "SELECTED TEXT ON THE SCREEN", "MORE TEXT"});
  ASSERT_TRUE(testsupport::pumpQueued());
  auto* d = win->Ly1Display1();
  const int cw = d->CellWidth(), lh = d->LineHeight();
  d->ControlMouseDown(1, 0, 2, static_cast<float>(lh + 2));
  d->ControlMouseMove(1, 0, static_cast<float>(40 * cw + 2), static_cast<float>(2 * lh + 2));
  d->ControlMouseUp(1, 0, static_cast<float>(40 * cw + 2), static_cast<float>(2 * lh + 2));
  ASSERT_TRUE(d->SelectionShown());
  ASSERT_TRUE(testsupport::pumpQueued());
  const QImage shot = win->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "lyr1-operator.png"));
  EXPECT_TRUE(win->Lyr1Status()->isOn(9));
  EXPECT_TRUE(win->Lyr1Status()->isOn(10));
  // The block is inverted: blank cells inside it show the background's
  // inverse, those outside the background.
  const QPoint origin = d->mapTo(win.data(), QPoint(0, 0));
  auto pixelAt = [&](int col, int line) {
    return QColor(shot.pixel(origin + QPoint(col * cw + yarrickview::kLeftMargin + cw / 2, line * lh + yarrickview::kTopMargin + 1)));
  };
  const QColor background = pixelAt(45, 1);
  const QColor inverse(255 - background.red(), 255 - background.green(), 255 - background.blue());
  EXPECT_EQ(pixelAt(35, 1), inverse);
  EXPECT_EQ(pixelAt(35, 2), inverse);
  EXPECT_EQ(pixelAt(35, 4), background);
}

}  // namespace
}  // namespace vor::lyr1

namespace vor::lyr1 {
namespace {

// The status bar's panels show their texts whole in each of the window's
// sizes.
class Lyr1BarTexts : public Lyr1Operator {};

TEST_F(Lyr1BarTexts, TheStatusBarShowsEveryPanelWholeInEachSize) {
  start();
  win->Scheduler().stop();
  settle();
  for (const char* size : {"mnuMax", "mnuMidsize", "mnuQtrScreen"}) {
    SCOPED_TRACE(size);
    win->menuItem(size)->trigger();
    settle();
    EXPECT_TRUE(win->Lyr1Status()->isVisible());
    EXPECT_EQ(testsupport::CutTexts(win), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vor::lyr1
