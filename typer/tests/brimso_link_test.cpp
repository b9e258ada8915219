// The input-output typer window against the simulated node, offscreen, on
// the running test clock: what the node prints reaches the paper, what the
// operator types reaches the node, failures are shown once and retried.
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTest>

#include "platform/ui/dialogs.h"
#include "platform/ui/status_lamp.h"
#include "platform/windows/windows.h"
#include "testing/support/big_pastes.h"
#include "testing/support/pdf_text.h"
#include "testing/support/screenshot.h"
#include "testing/support/ways_in.h"
#include "typer/common/status_bar.h"
#include "typer/tests/typer_fixture.h"

namespace vor::typer::test {
namespace {

using testsupport::pumpUntil;

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

const std::string kStamp = R"(\d\d/\d\d/\d\d (0[1-9]|1[0-2]):[0-5]\d:[0-5]\d (AM|PM))";

// Lines the node sends, each "<prefix><n>" and CR LF.
std::string numberedLines(const std::string& prefix, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += fmt::format("{}{:05}\r\n", prefix, i);
  return out;
}

// Whether `lines` holds `wanted` one after the other.
bool holdsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  return std::search(lines.begin(), lines.end(), wanted.begin(), wanted.end()) != lines.end();
}

class BrimsoLinkTest : public TyperTest {
 protected:
  // Posts to the dialog, then waits until a later post from this thread
  // to another window of the process has arrived: the first has been
  // handled by then.
  void postAndSettle(std::uint32_t msg, std::int64_t wParam = 0) {
    bool seen = false;
    windows::Window marker("marker", [&](std::uint32_t, std::int64_t, std::int64_t) {
      seen = true;
      return true;
    });
    ASSERT_TRUE(windows::post(dlg->handle(), msg, wParam, 0));
    ASSERT_TRUE(windows::post(marker.handle(), windows::WM_USER, 0, 0));
    ASSERT_TRUE(pumpUntil([&] { return seen; }));
  }
  std::string title() const { return dlg->configuration().WindowTitle; }
};

TEST_F(BrimsoLinkTest, LinkUpShowsTheNodeInTheCaptionAndSendsTheHelloOfThisBuild) {
  ASSERT_TRUE(startLinked());
  EXPECT_EQ(dlg->caption(), std::string(kNodeId) + " " + title());
  EXPECT_EQ(dlg->windowTitle().toStdString(), dlg->caption());
  EXPECT_EQ(windows::findExact(dlg->caption()), dlg->handle());
  EXPECT_EQ(dlg->icon(), kIconConnected);
  const auto hellos = node.hellos(kPort);
  ASSERT_EQ(hellos.size(), 1u);
  EXPECT_EQ(hellos[0].hello.args[2], 0);       // device class of a typer
  EXPECT_EQ(hellos[0].hello.args[5], 0x0201);  // release 2.1
  EXPECT_EQ(hellos[0].hello.workstation, dlg->configuration().WorkStationID);

  // The header block, from the install's version record and release text.
  const std::string echoName = dlg->configuration().FilePath + "DEMO-NEM_Brimso_50020_20010307.txt";
  EXPECT_EQ(dlg->echoFileName(), echoName);
  const std::vector<std::string> header = {"Kestra I/O Typer Emulation Window",
                                           "File Version = 1.0.0.0",
                                           "",
                                           "Vor Registry Version = 2.1",
                                           "",
                                           "File Capture Path\t\t= " + echoName,
                                           "Echo Print \t\t\t= Vor PDF Printer",
                                           "Screen Buffer Size\t\t= 100 ",
                                           "Print Buffer Lines\t\t= 60 ",
                                           " ",
                                           "Connecting to Nem...",
                                           " "};
  EXPECT_TRUE(holdsInOrder(paperLines(), header)) << ::testing::PrintToString(paperLines());
  // The log line of the link-up went through the message log server.
  EXPECT_TRUE(dlg->messageLogOpen());
  EXPECT_TRUE(pumpUntil([&] {
    const auto r = ringRecords();
    return std::any_of(r.begin(), r.end(), [&](const std::string& l) { return l.ends_with(dlg->caption() + " Connected to Nem"); });
  }));
}

TEST_F(BrimsoLinkTest, NodeOutputReachesThePaperWholeAndInOrder) {
  ASSERT_TRUE(startLinked());
  ASSERT_TRUE(node.send(kPort, bytes("ABC\r\nDEF")));
  ASSERT_TRUE(waitForLine("ABC"));
  ASSERT_TRUE(node.send(kPort, bytes("GHI\r")));
  ASSERT_TRUE(waitForLine("DEFGHI"));
  EXPECT_TRUE(holdsInOrder(paperLines(), {"ABC", "DEFGHI"}));

  // A burst of short lines, read 550 bytes at a time, however the reads
  // cut the lines.
  const std::string burst = numberedLines("B", 250);
  ASSERT_EQ(burst.size(), 2000u);
  ASSERT_TRUE(node.send(kPort, bytes(burst)));
  ASSERT_TRUE(waitForLine("B00249"));
  std::vector<std::string> wanted;
  for (int i = 0; i < 250; ++i) wanted.push_back(fmt::format("B{:05}", i));
  EXPECT_TRUE(holdsInOrder(paperLines(), wanted));
  EXPECT_EQ(paperCount("B\\d{5}"), 250);
  EXPECT_EQ(dlg->lastStopLight(), 2);
}

TEST_F(BrimsoLinkTest, OperatorLineAndBreakReachTheNodeAndAPostedCloseIsRefusedAfterwards) {
  ASSERT_TRUE(startLinked());
  ASSERT_TRUE(drained());
  CVorRichEdit* paper = dlg->paper();
  QTest::keyClicks(paper, "HELLO");
  EXPECT_TRUE(dlg->held());  // typing holds the display
  QTest::keyClick(paper, Qt::Key_Return);
  const Bytes line = {0, 0, 0, 0, 'H', 'E', 'L', 'L', 'O', 0x0D};
  ASSERT_TRUE(pumpUntil([&] { return node.received(kPort) == line; }));
  EXPECT_FALSE(dlg->held());
  EXPECT_EQ(dlg->statusBar()->text(1), "Send Cmd...HELLO");
  EXPECT_EQ(paper->history().count(), 1);

  QTest::keyClick(paper, Qt::Key_Escape);
  Bytes both = line;
  both.insert(both.end(), {0, 0, 0, 1, 0x0D});
  ASSERT_TRUE(pumpUntil([&] { return node.received(kPort) == both; }));
  EXPECT_EQ(dlg->statusBar()->text(1), "Break..");
  // The typed line stays on the paper, in the input colour.
  const QTextBlock typed = paper->document()->findBlockByNumber(paper->lineCount() - 2);
  EXPECT_EQ(typed.text().toStdString(), "HELLO");
  EXPECT_EQ(typed.begin().fragment().charFormat().foreground().color(), ui::fromBgr(dlg->inputColour()));

  // Once the operator has sent something, another program's close is
  // refused; the system close still ends the typer.
  ASSERT_TRUE(dlg->inputSent());
  postAndSettle(windows::WM_CLOSE);
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(dlg->isVisible());
  const std::string caption = dlg->caption();
  ASSERT_TRUE(windows::post(dlg->handle(), WM_SYSCOMMAND, SC_CLOSE, 0));
  ASSERT_TRUE(pumpUntil([&] { return dlg.isNull(); }));
  EXPECT_TRUE(pumpUntil([&] {
    const auto r = ringRecords();
    return std::any_of(r.begin(), r.end(), [&](const std::string& l) { return l.ends_with(caption + " Shut Down"); });
  }));
}

TEST_F(BrimsoLinkTest, PostedCloseEndsAnIdleTyperButNotOneThatMayNotBeClosedByTheUser) {
  setRow({{"User_Close", "NO"}});
  ASSERT_TRUE(startLinked());
  EXPECT_FALSE(dlg->menuEnabled(ID_EXIT));
  postAndSettle(WM_SYSCOMMAND, SC_CLOSE);
  EXPECT_TRUE(dlg && dlg->isVisible());
  dlg->close();  // the title bar's close box
  EXPECT_TRUE(dlg && dlg->isVisible());
  // Nothing typed: a close from elsewhere ends it.
  ASSERT_TRUE(windows::post(dlg->handle(), windows::WM_CLOSE, 0, 0));
  EXPECT_TRUE(pumpUntil([&] { return dlg.isNull(); }));
}

// A typer whose link never came up has no session to protect: whatever its
// row says, the operator can leave it by Exit, the close box or a posted
// close. The rule of the row applies once the link has been up.
class BrimsoCloseUnlinked : public BrimsoLinkTest {};

TEST_F(BrimsoCloseUnlinked, ATyperThatNeverLinkedClosesEveryWay) {
  enum class Way { Exit, CloseBox, PostedClose };
  struct Case {
    const char* what;
    std::string commandLine;
    Way way;
  } cases[] = {
      {"missing row, Exit", "99:I/O TYPER", Way::Exit},
      {"missing row, close box", "99:I/O TYPER", Way::CloseBox},
      {"missing row, WM_CLOSE", "99:I/O TYPER", Way::PostedClose},
      {"row that may not be closed, node silent, close box", kCommandLine, Way::CloseBox},
  };
  setRow({{"User_Close", "NO"}});
  node.stop();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start(c.commandLine);
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(dlg->menuEnabled(ID_EXIT));
    switch (c.way) {
      case Way::Exit: dlg->command(ID_EXIT); break;
      case Way::CloseBox: dlg->close(); break;
      case Way::PostedClose: ASSERT_TRUE(windows::post(dlg->handle(), windows::WM_CLOSE, 0, 0)); break;
    }
    EXPECT_TRUE(pumpUntil([&] { return dlg.isNull(); }));
    if (dlg) delete dlg.data();
  }
}

TEST_F(BrimsoLinkTest, NodeResetIsShownOnceAndRetriedAfterTenSeconds) {
  ASSERT_TRUE(startLinked());
  const std::string caption = escaped(dlg->caption());
  ASSERT_TRUE(node.inject(kPort, nemsim::LinkFault::Reset));
  const std::string failed = escaped("Nem connection failed...err = WSAECONNRESET - connection reset by peer");
  ASSERT_TRUE(waitForLine(failed));
  const std::uint64_t failedAt = dlg->softTimers().ticks();
  EXPECT_EQ(paperCount(kStamp + " " + caption + " RECVError WSAECONNRESET - connection reset by peer -10054"), 1);
  EXPECT_EQ(paperCount(failed), 1);
  EXPECT_GE(paperCount(escaped("Re-trying connection to Nem...")), 1);
  EXPECT_EQ(dlg->lastStopLight(), 3);
  EXPECT_EQ(dlg->icon(), kIconConnecting);
  EXPECT_EQ(dlg->softTimers().threshold(kSlotReconnect), 1000);

  // A second error of the same episode changes the status, not the paper.
  const int retryLines = paperCount(escaped("Re-trying connection to Nem..."));
  dlg->OnLinkError(2, -10053);
  ASSERT_TRUE(drained());
  EXPECT_EQ(paperCount(".*XMITError.*"), 0);
  EXPECT_EQ(paperCount(escaped("Re-trying connection to Nem...")), retryLines);
  EXPECT_EQ(dlg->statusBar()->text(1), "XMITError WSAECONNABORTED - software casused connection abort");

  ASSERT_TRUE(linkedUp(2));
  EXPECT_GE(dlg->softTimers().ticks() - failedAt, 1000u);
  EXPECT_EQ(node.hellos(kPort).size(), 2u);
  // A new episode is reported again.
  ASSERT_TRUE(node.inject(kPort, nemsim::LinkFault::Reset));
  ASSERT_TRUE(pumpUntil([&] { return paperCount(".* RECVError .*") == 2; }));
}

TEST_F(BrimsoLinkTest, CommandLineWithoutARowShowsTheHeaderAndAFailedConnect) {
  for (const char* commandLine : {"99:I/O TYPER", "", "I/O TYPER", "0:I/O TYPER", "x:y:z"}) {
    SCOPED_TRACE(commandLine);
    start(commandLine);
    ASSERT_TRUE(waitForLine(escaped("Nem connection failed...err = WSAEADDRNOTAVAIL - cannon assign requested address")));
    EXPECT_TRUE(holdsInOrder(paperLines(), {"Kestra I/O Typer Emulation Window", "File Version = 1.0.0.0"}));
    EXPECT_TRUE(paperHasLine("File Capture Path\t\t= __0_20010307\\.txt"));
    EXPECT_TRUE(paperHasLine("Screen Buffer Size\t\t= 0 "));
    EXPECT_TRUE(paperHasLine("Connecting to Nem\\.\\.\\."));
    EXPECT_EQ(dlg->lastStopLight(), 3);
    EXPECT_EQ(dlg->emulatorId(), -1);
    EXPECT_EQ(node.hellos(kPort).size(), 0u);
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    delete dlg.data();
  }
}

TEST_F(BrimsoLinkTest, EchoPrinterGetsEachPrintedLine) {
  setRow({{"Echo_Print", "ON"}, {"Local_Printer", std::string(print::kPdfPrinterName)}, {"Print_Buffer_Size", "3"}});
  ASSERT_TRUE(startLinked());
  ASSERT_TRUE(pumpUntil([&] { return dlg->printServerReady() && dlg->echoToPrinter(); }));
  EXPECT_EQ(dlg->echoPrintMode(), 1);
  EXPECT_TRUE(dlg->statusBar()->isOn(6));
  EXPECT_TRUE(dlg->menuChecked(ID_ECHO_TO_PRINTER));
  ASSERT_TRUE(node.send(kPort, bytes("ONE\r\nTWO\r\nTHREE\x0C" "FOUR\r\n")));
  const fs::path folder = fs::path(install) / "PdfPrinter";
  std::vector<std::vector<std::string>> pages;
  ASSERT_TRUE(pumpUntil([&] {
    if (!fs::exists(folder)) return false;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".pdf") pages = testsupport::pdfPages(e.path().string());
    return !pages.empty();
  }));
  // Three lines fill the buffer; the form feed ended a line (and, with
  // form feeds ignored, went no further).
  EXPECT_EQ(pages, (std::vector<std::vector<std::string>>{{"ONE", "TWO", "THREE"}}));
  EXPECT_TRUE(pumpUntil([&] { return dlg->statusBar()->text(1) == "Vor print job done."; }));
}

TEST_F(BrimsoLinkTest, UnknownEchoPrinterIsReportedAndTheServerLetGo) {
  setRow({{"Echo_Print", "ON"}, {"Local_Printer", "No Such Printer"}});
  ASSERT_TRUE(startLinked());
  ASSERT_TRUE(waitForLine(" Invalid printer defined in Vor database\\."));
  EXPECT_FALSE(dlg->printServerReady());
  EXPECT_EQ(dlg->statusBar()->text(1), " Invalid printer defined in Vor database.");
  // Echo to printer stays switched on, with no server to take lines.
  EXPECT_TRUE(dlg->echoToPrinter());
  EXPECT_TRUE(dlg->statusBar()->isOn(6));
  // The close is no longer held up by a print server.
  ASSERT_TRUE(windows::post(dlg->handle(), windows::WM_CLOSE, 0, 0));
  EXPECT_TRUE(pumpUntil([&] { return dlg.isNull(); }));
}

TEST_F(BrimsoLinkTest, HeldDisplayKeepsLinesQueuedUntilReleased) {
  ASSERT_TRUE(startLinked());
  // The release is 15 s of ticks away with the link up: the test gives the
  // ticks itself, the link kept heard meanwhile.
  const testsupport::LoopClock::Paused held(clock);
  ASSERT_TRUE(tickWhileLinked([&] { return dlg->queuedLines() == 0 && !dlg->held(); }));
  VorCStatusBar* bar = dlg->statusBar();
  const QPoint lockPanel = bar->panel(7)->geometry().center();
  QTest::mouseClick(bar, Qt::LeftButton, {}, lockPanel);
  const std::uint64_t heldAt = dlg->softTimers().ticks();
  ASSERT_TRUE(dlg->held());
  EXPECT_EQ(bar->text(7), " Locked ");
  ASSERT_TRUE(node.send(kPort, bytes("HELD\r\n")));
  ASSERT_TRUE(tickWhileLinked([&] { return dlg->queuedLines() == 1 && dlg->holdReleaseArmed(); }));
  EXPECT_FALSE(paperHasLine("HELD"));
  // Released on its own 15 s after the drain first found it held.
  ASSERT_TRUE(tickWhileLinked([&] { return paperHasLine("HELD"); }));
  EXPECT_GE(dlg->softTimers().ticks() - heldAt, 1500u);
  EXPECT_EQ(bar->text(7), " UnLocked ");
  EXPECT_FALSE(bar->isOn(7));

  // Select All holds again and stops a release armed earlier; the panel
  // releases at once.
  dlg->command(ID_SELECT_ALL);
  EXPECT_TRUE(dlg->held());
  EXPECT_FALSE(dlg->softTimers().armed(kSlotHoldRelease));
  ASSERT_TRUE(node.send(kPort, bytes("AGAIN\r\n")));
  ASSERT_TRUE(tickWhileLinked([&] { return dlg->queuedLines() == 1; }));
  QTest::mouseClick(bar, Qt::LeftButton, {}, lockPanel);
  EXPECT_FALSE(dlg->held());
  ASSERT_TRUE(tickWhileLinked([&] { return paperHasLine("AGAIN"); }));
}

TEST_F(BrimsoLinkTest, PaperKeysRecallEditAndOfferTheirMenu) {
  ASSERT_TRUE(startLinked());
  ASSERT_TRUE(drained());
  CVorRichEdit* paper = dlg->paper();
  for (const char* line : {"ONE", "TWO"}) {
    QTest::keyClicks(paper, line);
    QTest::keyClick(paper, Qt::Key_Return);
  }
  QTest::keyClick(paper, Qt::Key_Return);  // an empty line is sent, not kept
  ASSERT_EQ(paper->history().count(), 2);
  ASSERT_TRUE(pumpUntil([&] { return node.received(kPort).size() == 8 + 8 + 5; }));
  const Bytes sent = node.received(kPort);
  EXPECT_EQ(Bytes(sent.end() - 5, sent.end()), (Bytes{0, 0, 0, 0, 0x0D}));

  struct Step {
    Qt::Key key;
    std::string line;  // the caret's line afterwards
    int index;         // the recall index afterwards
  } steps[] = {
      {Qt::Key_U, "ONE", 1}, {Qt::Key_U, "TWO", 2}, {Qt::Key_U, "", 2},
      {Qt::Key_D, "", 1},    {Qt::Key_D, "TWO", 0}, {Qt::Key_D, "ONE", 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.line);
    QTest::keyClick(paper, s.key, Qt::ControlModifier);
    EXPECT_EQ(paper->GetCurrentLine(), s.line);
    EXPECT_EQ(paper->history().index(), s.index);
  }

  // Tab inserts nothing; Ctrl+Enter cuts the line at the caret and adds no line.
  QTest::keyClicks(paper, "XYZ");
  QTest::keyClick(paper, Qt::Key_Tab);
  EXPECT_EQ(paper->GetCurrentLine(), "ONEXYZ");
  const int lines = paper->lineCount();
  for (int i = 0; i < 3; ++i) QTest::keyClick(paper, Qt::Key_Left);
  QTest::keyClick(paper, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(paper->GetCurrentLine(), "ONE");
  EXPECT_EQ(paper->lineCount(), lines);

  // The right button's menu follows the selection, in both menus.
  struct MenuCase {
    bool select;
    bool copy, paste;
  } cases[] = {{false, false, true}, {true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    QTextCursor cursor = paper->textCursor();
    cursor.clearSelection();
    if (c.select) cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    paper->setTextCursor(cursor);
    std::unique_ptr<QMenu> menu(paper->contextMenu());
    auto item = [&](int id) { return menu->findChild<QAction*>(QStringLiteral("ctx%1").arg(id)); };
    EXPECT_EQ(item(ID_COPY)->isEnabled(), c.copy);
    EXPECT_EQ(item(ID_PASTE)->isEnabled(), c.paste);
    EXPECT_TRUE(item(ID_SELECT_ALL)->isEnabled());
    EXPECT_EQ(dlg->menuEnabled(ID_COPY), c.copy);
    EXPECT_TRUE(dlg->held());
  }
  // Copy, then paste at the line's end: the clipboard holds the selection.
  std::unique_ptr<QMenu> menu(paper->contextMenu());
  paper->runContextCommand(ID_COPY);
  QTextCursor end = paper->textCursor();
  end.movePosition(QTextCursor::EndOfBlock);
  paper->setTextCursor(end);
  paper->runContextCommand(ID_PASTE);
  EXPECT_EQ(paper->GetCurrentLine(), "ONEONE");

  // A line is sent with at most its first 1024 characters.
  QTest::keyClick(paper, Qt::Key_End, Qt::ControlModifier);
  paper->insertPlainText(QStringLiteral("\n") + QString(1100, u'W'));
  const std::size_t before = node.received(kPort).size();
  QTest::keyClick(paper, Qt::Key_Return);
  Bytes longLine = {0, 0, 0, 0};
  longLine.insert(longLine.end(), 1024, 'W');
  longLine.push_back(0x0D);
  ASSERT_TRUE(pumpUntil([&] { return node.received(kPort).size() >= before + longLine.size(); }));
  const Bytes all = node.received(kPort);
  EXPECT_EQ(Bytes(all.begin() + static_cast<long>(before), all.end()), longLine);
}

// The typer's own paste commands and keys paste what the clipboard holds
// at the caret and nothing when it holds nothing; the middle button, drops
// and a drag of the paper's own text change nothing on it.
TEST_F(BrimsoLinkTest, OnlyThePasteCommandsAndKeysPutTextOnThePaper) {
  ASSERT_TRUE(startLinked());
  ASSERT_TRUE(drained());
  // Nothing the node or the timers write comes between a case and its look.
  const testsupport::LoopClock::Paused held(clock);
  CVorRichEdit* paper = dlg->paper();
  auto* editPaste = dlg->findChild<QAction*>(QStringLiteral("cmd%1").arg(ID_PASTE));
  ASSERT_TRUE(editPaste);
  const auto contextPaste = [&] {
    std::unique_ptr<QMenu> menu(paper->contextMenu());
    QAction* paste = menu->findChild<QAction*>(QStringLiteral("ctx%1").arg(ID_PASTE));
    ASSERT_TRUE(paste && paste->isEnabled());
    paper->runContextCommand(paste->data().toInt());
  };
  using testsupport::WayIn;
  testsupport::expectWaysIn(*paper,
                            testsupport::transcriptWays(true, {{WayIn::EditPaste, true, [&] { editPaste->trigger(); }},
                                                               {WayIn::ContextPaste, true, contextPaste}}),
                            install + "dropped.txt");
}

// A paste puts on the paper no more than a line can send: a line longer
// than the line's limit keeps its start (with the bell and "Line too long
// to send"), many lines keep those that fit whole in one paste, in order,
// and Enter then sends what the caret's line holds.
TEST_F(BrimsoLinkTest, APasteKeepsToWhatTheLineCanSend) {
  ASSERT_TRUE(startLinked());
  ASSERT_TRUE(drained());
  const testsupport::LoopClock::Paused held(clock);
  CVorRichEdit* paper = dlg->paper();
  paper->setFocus();
  constexpr int kLimit = CVorRichEdit::kMaxLineLength;
  const QString manyLines = testsupport::manyPastedLines();
  const QString longLine = testsupport::longPastedLine();
  struct Case {
    const char* what;
    QString typed;      // on the line before the paste
    QString clipboard;
    std::string sent;   // what Enter then sends
    bool cut;
  } cases[] = {
      {"a line of 3 MB", {}, longLine, "HEAD" + std::string(kLimit - 4, 'W'), true},
      {"a line of 3 MB after typed text", QStringLiteral("CMD "), longLine, "CMD HEAD" + std::string(kLimit - 8, 'W'), true},
      {"200,000 lines", {}, manyLines, "L008191", true},
      {"100,000 lines cut at the bound", {}, testsupport::unevenPastedLines(), "P06552 XX", true},
      {"a few lines", {}, QStringLiteral("ONE\r\nTWO\r\nTHREE"), "THREE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTest::keyClick(paper, Qt::Key_End, Qt::ControlModifier);
    if (paper->textCursor().block().length() > 1) paper->AdvanceInputLine();
    QTest::keyClicks(paper, c.typed);
    testsupport::putOnClipboard(c.clipboard);
    const int before = paper->textLength();
    const int bells = dlg->beepsRequested();
    dlg->statusBar()->setText(1, "");
    QTest::keyClick(paper, Qt::Key_V, Qt::ControlModifier);
    EXPECT_LE(paper->textLength(), before + ui::kPasteCharacters) << "the paste is bounded";
    EXPECT_EQ(paper->GetCurrentLine(), c.sent);
    EXPECT_EQ(dlg->statusBar()->text(1) == "Line too long to send", c.cut);
    EXPECT_EQ(dlg->beepsRequested() - bells, c.cut ? 1 : 0);
    if (c.clipboard == manyLines) {
      // The lines that fit arrive whole and in order, the caret on the last.
      const QTextBlock last = paper->textCursor().block();
      EXPECT_EQ(last.previous().text().toStdString(), "L008190");
      EXPECT_EQ(paper->document()->findBlock(last.position() - 8 * 8191).text().toStdString(), "L000000");
    }
    const std::size_t sentBefore = node.received(kPort).size();
    QTest::keyClick(paper, Qt::Key_Return);
    Bytes wanted = {0, 0, 0, 0};
    wanted.insert(wanted.end(), c.sent.begin(), c.sent.end());
    wanted.push_back(0x0D);
    ASSERT_TRUE(pumpUntil([&] { return node.received(kPort).size() >= sentBefore + wanted.size(); }));
    const Bytes all = node.received(kPort);
    EXPECT_EQ(Bytes(all.begin() + static_cast<long>(sentBefore), all.end()), wanted);
  }
}

TEST_F(BrimsoLinkTest, NewDayTrimsAPaperHoldingMoreThanTwiceTheScreenBuffer) {
  setRow({{"Screen_Buffer_Size", "20"}});
  ASSERT_TRUE(startLinked());
  ASSERT_TRUE(drained());
  auto nextDay = [&] {
    clock.clock().setWallTime(clock.clock().wallNow() + std::chrono::hours(24));
    dlg->softTimers().setCounter(kSlotDayCheck, 2999);
    const std::uint64_t at = dlg->softTimers().ticks();
    ASSERT_TRUE(pumpUntil([&] { return dlg->softTimers().ticks() > at + 2; }));
  };
  const int before = dlg->paper()->lineCount();
  ASSERT_LE(before, 40);
  nextDay();
  EXPECT_EQ(dlg->paper()->lineCount(), before);

  ASSERT_TRUE(node.send(kPort, bytes(numberedLines("T", 60))));
  ASSERT_TRUE(waitForLine("T00059"));
  nextDay();
  // The newest 20 lines stay (the last of them the empty line the caret is on).
  EXPECT_EQ(dlg->paper()->lineCount(), 20);
  const auto lines = paperLines();
  EXPECT_EQ(lines.front(), "T00041");
  EXPECT_EQ(lines[lines.size() - 2], "T00059");
}

TEST_F(BrimsoLinkTest, ScreenshotAfterLinkUp) {
  setRow({{"Background_Color", "BLUE"}, {"Output_Text_Color", "YELLOW"}});
  ASSERT_TRUE(startLinked());
  ASSERT_TRUE(drained());
  QApplication::processEvents();
  const QImage shot = dlg->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "brimso.png"));
  auto pixelOf = [&](const QWidget* w, QPoint p) { return shot.pixelColor(w->mapTo(dlg.data(), p)); };
  const ui::StatusLamp* lamp = dlg->lamp();
  ASSERT_TRUE(lamp->isVisible());
  EXPECT_EQ(pixelOf(lamp, {14, 10}), QColor(85, 0, 0));   // red, dim
  EXPECT_EQ(pixelOf(lamp, {32, 10}), QColor(85, 85, 0));  // yellow, dim
  EXPECT_EQ(pixelOf(lamp, {50, 10}), QColor(0, 255, 0));  // green, lit

  // The paper in the row's background, holding output-colour text.
  const CVorRichEdit* paper = dlg->paper();
  const QRect area(paper->viewport()->mapTo(dlg.data(), QPoint(0, 0)), paper->viewport()->size());
  int background = 0, output = 0;
  for (int y = area.top(); y < area.bottom(); y += 2)
    for (int x = area.left(); x < area.right(); x += 2) {
      const QColor c = shot.pixelColor(x, y);
      background += c == QColor(0, 0, 255);
      output += c == QColor(255, 255, 0);
    }
  EXPECT_GT(background, output);
  EXPECT_GT(output, 50);

  for (int panel = 1; panel <= VorCStatusBar::kPanels; ++panel) {
    SCOPED_TRACE(panel);
    const QWidget* p = dlg->statusBar()->panel(panel);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(dlg->rect().contains(QRect(p->mapTo(dlg.data(), QPoint(0, 0)), p->size())));
  }
  EXPECT_EQ(dlg->windowTitle().toStdString(), std::string(kNodeId) + " " + title());
}

}  // namespace
}  // namespace vor::typer::test
