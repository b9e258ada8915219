// The serial typer: the receive rules of a serial delivery on their own,
// then the window on a pty standing in for COM2 (COM1 missing), the test
// being the node at the pty's far end.
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "platform/serial/port_table.h"
#include "platform/ui/status_lamp.h"
#include "serial_driver/pinwick/registration.h"
#include "serial_driver/pinwick/vek_comm.h"
#include "testing/serialpeer/serial_peer.h"
#include "testing/support/screenshot.h"
#include "testing/support/ways_in.h"
#include "typer/common/serial_receive.h"
#include "typer/common/status_bar.h"
#include "typer/common/typer_builds.h"
#include "typer/tests/typer_fixture.h"

namespace vor::typer::test {
namespace {

using testsupport::pumpUntil;
using testsupport::stepUntil;

// ---- the receive rules ---------------------------------------------------------

std::vector<std::uint8_t> raw(std::string_view s) { return {s.begin(), s.end()}; }

TEST(PelkinReceive, DeliveriesAreCutAsTheNodeMeansThem) {
  struct Case {
    const char* what;
    std::vector<std::string> deliveries;
    std::vector<std::string> shown;  // over all deliveries
    std::string pending;
    bool operatorTurn = false;
  };
  const Case cases[] = {
      {"clear screen led by ESC drops the byte after it", {"XY\x1b[2JHello\n"}, {"ello\r\n"}, ""},
      {"clear screen without ESC keeps the byte after it", {"XY[2JHello\n"}, {"Hello\r\n"}, ""},
      {"only the first clear screen counts", {"[2JA\x1b[2JB\n"}, {"A[2JB\r\n"}, ""},
      {"a trailing clear screen keeps nothing", {"Hi\x1b[2J"}, {}, ""},
      {"three bytes with STX are the operator's turn", {std::string("\x02" "AB", 3)}, {}, "", true},
      {"four bytes with STX keep their text", {std::string("\x02" "ABC", 4)}, {}, "ABC"},
      {"a lone LF ends the line before it", {"Hello", "\n"}, {"Hello\r\n"}, ""},
      {"ETX ends a line too", {"END\x03"}, {"END\r\n"}, ""},
      {"NUL, CR, DEL and high bytes vanish", {std::string("A\0B\rC\x7f\xff\x1b\n", 9)}, {"ABC\r\n"}, ""},
      {"several line ends are one hand-over", {"ONE\nTWO\n"}, {"ONE\r\nTWO\r\n"}, ""},
      {"a prompt shows without its line end", {"\r\n INPER"}, {"\r\n INPER"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SerialReceive cut;
    std::vector<std::string> shown;
    bool turn = false;
    for (const auto& d : c.deliveries) {
      const SerialDelivery got = cut.receive(raw(d));
      shown.insert(shown.end(), got.shown.begin(), got.shown.end());
      turn = turn || got.operatorTurn;
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(cut.pending(), c.pending);
    EXPECT_EQ(turn, c.operatorTurn);
  }
}

TEST(PelkinReceive, ThirteenthPromptEndsItsLineAndLongLinesAreCut) {
  SerialReceive cut;
  for (int i = 1; i <= 13; ++i) {
    const SerialDelivery d = cut.receive(raw(" INPER"));
    ASSERT_EQ(d.shown.size(), 1u);
    EXPECT_EQ(d.shown[0], i == 13 ? " INPER\r\n" : " INPER") << i;
    EXPECT_TRUE(d.completed.empty());
  }
  EXPECT_EQ(cut.prompts(), 0);

  // A node that never ends its line cannot grow the line without bound.
  const std::string chunk(4000, 'x');
  std::size_t shownBytes = 0;
  for (int i = 0; i < 40; ++i) {
    for (const auto& t : cut.receive(raw(chunk)).shown) {
      EXPECT_EQ(t.size(), SerialReceive::kLineLimit + 2);
      shownBytes += t.size();
    }
    EXPECT_LT(cut.pending().size(), SerialReceive::kLineLimit);
  }
  EXPECT_EQ(shownBytes, 2 * (SerialReceive::kLineLimit + 2));
}

TEST(PelkinReceive, TheEchoOfASentLineIsRemovedAndNothingElse) {
  struct Case {
    const char* sent;
    const char* received;
    const char* shown;  // "" when nothing is shown
    const char* again;  // the same bytes once more: no echo looked for
  };
  const Case cases[] = {
      {"ABC\r", "ABC\r\n", "", "ABC\r\n"},
      {"ABC\r", "ABC\r\nDEF\n", "DEF\r\n", "ABC\r\nDEF\r\n"},
      {"XYZ\r", "pre XYZ\r\npost\n", "pre post\r\n", "pre XYZ\r\npost\r\n"},
      {"Q1\r", "other\n", "other\r\n", "other\r\n"},  // no echo: shown whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    SerialReceive cut;
    cut.lineSent(c.sent);
    const SerialDelivery d = cut.receive(raw(c.received));
    EXPECT_TRUE(d.lineEnded);
    EXPECT_EQ(d.shown.empty() ? std::string() : d.shown[0], c.shown);
    const SerialDelivery again = cut.receive(raw(c.received));
    EXPECT_EQ(again.shown.empty() ? std::string() : again.shown[0], c.again);
  }
}

TEST(PelkinReceive, SettingsTextNamesEveryValue) {
  EXPECT_EQ(serialSettingsText("COM2", 115200, 0, 8, 0, 2),
            " Opened port COM2 \r\n Baud Rate = 115200 \r\n Parity = none \r\n Data Byte = 8 \r\n Stop Bits = 1 bit \r\n"
            " Flow Control = none \r\n");
  EXPECT_EQ(serialSettingsText("COM1", 9600, 5, 7, 3, 4),
            " Opened port COM1 \r\n Baud Rate = 9600 \r\n Parity = Not Defined \r\n Data Byte = 7 \r\n Stop Bits = BAD DATA \r\n"
            " BAD DATA \r\n");
}

// ---- the window on a pty -------------------------------------------------------

class PelkinWindow : public TyperTest {
 protected:
  PelkinWindow() { build = serialBuild(); }
  void SetUp() override {
    TyperTest::SetUp();
    if (HasFatalFailure()) return;
    pinwick::registerServer();
    pinwick::linkVekComm();
    int slave = -1;
    char name[256];
    ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    slave_ = name;
    ASSERT_EQ(serial::setDevicePath("COM1", "/nonexistent/ttyS0"), settings::kSuccess);
    ASSERT_EQ(serial::setDevicePath("COM2", slave_), settings::kSuccess);
    setRow({{"Device_Type", "SIO TYPER"}}, 2);
    // The driver's reader waits 100 ms after a byte: a longer gap makes
    // each write of the peer a delivery of its own.
    peer.setGap(std::chrono::milliseconds(150));
    peer.adopt(master_, false);
  }
  void TearDown() override {
    TyperTest::TearDown();
    peer.close();
    if (master_ >= 0) ::close(master_);
  }
  void peerWrites(const std::string& bytes) { ASSERT_TRUE(peer.write(bytes)); }
  // What the node has been sent since the last look, waiting for `n` bytes
  // while the window runs.
  std::string peerReads(std::size_t n) {
    pumpUntil([&] { return peer.received().size() >= seen_ + n; });
    std::string got = peer.received().substr(seen_);
    seen_ += got.size();
    return got;
  }
  // The paper's lines after the last line matching `mark`, up to the end.
  std::vector<std::string> linesAfterLast(const std::string& mark) const {
    const auto lines = paperLines();
    std::size_t from = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == mark) from = i + 1;
    return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()};
  }
  serialpeer::SerialPeer peer;
  std::size_t seen_ = 0;
  std::string stty() const {
    std::string out;
    if (FILE* f = ::popen(("stty -F " + slave_ + " 2>&1").c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, f)) out += buf;
      ::pclose(f);
    }
    return out;
  }
  int master_ = -1;
  std::string slave_;
};

TEST_F(PelkinWindow, OpensComTwoAtFullSpeedAndTalksLineByLine) {
  start("2:SIO TYPER");
  ASSERT_TRUE(waitForLine(" Opened port COM2 ")) << ::testing::PrintToString(paperLines());
  EXPECT_TRUE(paperHasLine(" Baud Rate = 115200 "));
  EXPECT_TRUE(paperHasLine(" Parity = none "));
  EXPECT_TRUE(paperHasLine(" Data Byte = 8 "));
  EXPECT_EQ(paperCount(".*FAILED.*"), 0);
  EXPECT_NE(stty().find("speed 115200 baud"), std::string::npos) << stty();
  EXPECT_EQ(dlg->portName(), "COM2");
  EXPECT_EQ(dlg->typeWord(), "SIO TYPER");
  EXPECT_TRUE(pumpUntil([&] { return dlg->lamp()->state() == ui::StatusLamp::Connected; }));
  EXPECT_FALSE(dlg->menuEnabled(ID_OPEN_SERIAL_PORT));
  EXPECT_FALSE(dlg->menuEnabled(ID_PORT_SETUP));

  peerWrites("Hello\n");
  ASSERT_TRUE(waitForLine("Hello"));
  ASSERT_TRUE(drained());

  dlg->paper()->setFocus();
  QTest::keyClicks(dlg->paper(), "ABC");
  QTest::keyClick(dlg->paper(), Qt::Key_Return);
  EXPECT_EQ(peerReads(4), "ABC\r");
  // The node's echo of the line shows nothing more; its next line shows.
  peerWrites("ABC\r\n");
  peerWrites("DEF\n");
  ASSERT_TRUE(waitForLine("DEF"));
  EXPECT_EQ(paperCount("ABC"), 1);  // the typed line alone

  QTest::keyClick(dlg->paper(), Qt::Key_Escape);
  EXPECT_EQ(peerReads(2), std::string("\x02\r", 2));
  EXPECT_FALSE(dlg->inputSent());

  peerWrites(std::string("\x02" "AB", 3));
  EXPECT_TRUE(pumpUntil([&] { return dlg->lamp()->state() == ui::StatusLamp::Pending; }));

  dlg->command(ID_CLOSE_SERIAL_PORT);
  ASSERT_TRUE(waitForLine(" Closing COM2 "));
  EXPECT_TRUE(dlg->menuEnabled(ID_OPEN_SERIAL_PORT));
  dlg->command(ID_OPEN_SERIAL_PORT);
  ASSERT_TRUE(pumpUntil([&] { return paperCount(" Opened port COM2 ") == 2; }));
  peerWrites("AGAIN\n");
  ASSERT_TRUE(waitForLine("AGAIN"));
  ASSERT_TRUE(drained());

  QApplication::processEvents();
  const QImage shot = dlg->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_GT(testsupport::distinctColours(shot, shot.rect(), 4), 3);
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "pelkin.png"));
}

TEST_F(PelkinWindow, ScreenBufferSizeIsKeptWithinItsRange) {
  const std::pair<const char*, const char*> cases[] = {{"0", "100"}, {"4", "100"}, {"5", "5"}, {"2500", "2500"}, {"9999", "2500"}};
  for (const auto& [stored, shown] : cases) {
    SCOPED_TRACE(stored);
    setRow({{"Screen_Buffer_Size", stored}}, 2);
    start("2:SIO TYPER");
    ASSERT_TRUE(waitForLine(" Opened port COM2 "));
    EXPECT_TRUE(paperHasLine(std::string("Screen Buffer Size\t\t= ") + shown + " "));
    EXPECT_EQ(dlg->configuration().ScreeBufferSize, std::stoi(shown));
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    delete dlg.data();
  }
}

TEST_F(PelkinWindow, AFailedOpenIsShownAgainOnTheNextOpen) {
  ASSERT_EQ(serial::setDevicePath("COM2", "/nonexistent/ttyS1"), settings::kSuccess);
  start("2:SIO TYPER");
  ASSERT_TRUE(waitForLine(" FAILED to open serial port COM2 "));
  EXPECT_TRUE(pumpUntil([&] { return dlg->lamp()->state() == ui::StatusLamp::Error; }));
  EXPECT_TRUE(dlg->menuEnabled(ID_OPEN_SERIAL_PORT));
  EXPECT_TRUE(dlg->menuEnabled(ID_CLOSE_SERIAL_PORT));
  // The driver keeps the failed port until a close; that is no open port.
  dlg->command(ID_OPEN_SERIAL_PORT);
  ASSERT_TRUE(pumpUntil([&] { return paperCount(" FAILED to open serial port COM2 ") == 2; }));
  EXPECT_EQ(paperCount(" Opened port .*"), 0);
  EXPECT_EQ(dlg->lamp()->state(), ui::StatusLamp::Error);
}

TEST_F(PelkinWindow, ExitAndTheSystemCloseBothReleaseThePort) {
  enum class Way { Exit, SystemClose, PostedClose };
  for (Way way : {Way::Exit, Way::SystemClose, Way::PostedClose}) {
    SCOPED_TRACE(static_cast<int>(way));
    start("2:SIO TYPER");
    ASSERT_TRUE(waitForLine(" Opened port COM2 "));
    // Lines still arriving while the window goes.
    peerWrites("LATE 1\nLATE 2\n");
    switch (way) {
      case Way::Exit: dlg->command(ID_EXIT); break;
      case Way::SystemClose: ASSERT_TRUE(windows::post(dlg->handle(), WM_SYSCOMMAND, SC_CLOSE, 0)); break;
      case Way::PostedClose: ASSERT_TRUE(windows::post(dlg->handle(), windows::WM_CLOSE, 0, 0)); break;
    }
    ASSERT_TRUE(pumpUntil([&] { return dlg.isNull(); }));
    // The port is free for the next holder.
    auto next = std::make_unique<pinwick::VekComm>();
    next->CommPort("COM2");
    EXPECT_EQ(next->OpenKSRConnection(), 0);
    next->CloseKSRConnection();
  }
}

TEST_F(PelkinWindow, DeliveriesReachThePaperAsTheNodeMeansThem) {
  struct Case {
    const char* what;
    std::vector<std::string> deliveries;  // each one write of the peer
    std::vector<std::string> shown;       // paper lines it adds
    int lamp = ui::StatusLamp::Connected;
  };
  const Case cases[] = {
      {"clear screen led by ESC", {"XY\x1b[2JHello\n"}, {"ello"}},
      {"clear screen without ESC", {"XY[2JHello\n"}, {"Hello"}},
      {"a trailing clear screen keeps nothing", {"Hi\x1b[2J"}, {}},
      {"three bytes with STX", {std::string("\x02" "AB", 3)}, {}, ui::StatusLamp::Pending},
      {"a lone LF ends the line", {"Lone", "\n"}, {"Lone"}},
      {"thirteen prompts", std::vector<std::string>(13, " INPER"), {[] {
         std::string line;
         for (int i = 0; i < 13; ++i) line += " INPER";
         return line;
       }()}},
  };
  start("2:SIO TYPER");
  ASSERT_TRUE(waitForLine(" Opened port COM2 "));
  int marks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string mark = "MARK " + std::to_string(++marks);
    peerWrites(mark + "\n");
    ASSERT_TRUE(waitForLine(mark));
    std::vector<serialpeer::Step> steps;
    for (const auto& d : c.deliveries) steps.push_back({d, {}});
    ASSERT_TRUE(peer.play(steps));
    EXPECT_TRUE(pumpUntil([&] { return dlg->lamp()->state() == c.lamp; })) << dlg->lamp()->state();
    // The next mark closes the case: what the case left on the paper is
    // between the two.
    const std::string end = "END " + std::to_string(marks);
    peerWrites(end + "\n");
    ASSERT_TRUE(waitForLine(end));
    std::vector<std::string> between = linesAfterLast(mark);
    const auto dropEmpty = [&] {
      while (!between.empty() && between.back().empty()) between.pop_back();
    };
    dropEmpty();
    ASSERT_FALSE(between.empty());
    EXPECT_EQ(between.back(), end);
    between.pop_back();
    dropEmpty();
    EXPECT_EQ(between, c.shown);
  }
}

TEST_F(PelkinWindow, TypedLinesFollowTheInputBufferRules) {
  start("2:SIO TYPER");
  ASSERT_TRUE(waitForLine(" Opened port COM2 "));
  ASSERT_TRUE(drained());
  QWidget* paper = dlg->paper();
  paper->setFocus();
  struct Case {
    const char* what;
    std::function<void()> keys;
    std::string sent;
  };
  const int beepsBefore = dlg->beepsRequested();
  const Case cases[] = {
      {"backspace takes the last byte back",
       [&] {
         QTest::keyClicks(paper, "ABX");
         QTest::keyClick(paper, Qt::Key_Backspace);
         QTest::keyClicks(paper, "C");
         QTest::keyClick(paper, Qt::Key_Return);
       },
       "ABC\r"},
      {"a backspace on an empty buffer is harmless",
       [&] {
         QTest::keyClick(paper, Qt::Key_Backspace);
         QTest::keyClicks(paper, "Q");
         QTest::keyClick(paper, Qt::Key_Return);
       },
       "Q\r"},
      {"a recalled line is sent once ended",
       [&] {
         QTest::keyClick(paper, Qt::Key_D, Qt::ControlModifier);
         QTest::keyClick(paper, Qt::Key_Return);
       },
       "ABC\r"},  // recall starts at the oldest entry; its line end is not doubled
      {"Enter on an empty line sends a line end",
       [&] { QTest::keyClick(paper, Qt::Key_Return); },
       "\r"},
      {"the buffer keeps room for its line end",
       [&] {
         QTest::keyClicks(paper, QString(300, QLatin1Char('x')));
         QTest::keyClick(paper, Qt::Key_Return);
       },
       std::string(CVorRichEdit::kInputLimit - 1, 'x') + "\r"},
      {"a tab is dropped", [&] {
         QTest::keyClicks(paper, "T");
         QTest::keyClick(paper, Qt::Key_Tab);
         QTest::keyClick(paper, Qt::Key_Return);
       },
       "T\r"},
      {"Ctrl+F1 is the break", [&] { QTest::keyClick(paper, Qt::Key_F1, Qt::ControlModifier); }, std::string("\x02\r", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.keys();
    EXPECT_EQ(peerReads(c.sent.size()), c.sent);
    EXPECT_TRUE(dlg->paper()->input().empty());
    EXPECT_FALSE(dlg->held());
  }
  // Each refused key beeped.
  EXPECT_GE(dlg->beepsRequested() - beepsBefore, 300 - static_cast<int>(CVorRichEdit::kInputLimit - 1));
  EXPECT_EQ(dlg->statusBar()->text(1), "Break..");
  // Typed lines reach the history with their line end.
  EXPECT_EQ(dlg->paper()->history().entry(0), "ABC\r");
}

TEST_F(PelkinWindow, PanelsClicksBeepAndSizeFollowTheSerialRules) {
  setRow({{"Device_Type", "SIO TYPER"}, {"WindowHandle", 0}}, 2);  // never beep, as configured
  start("2:SIO TYPER");
  ASSERT_TRUE(waitForLine(" Opened port COM2 "));
  ASSERT_TRUE(drained());
  // The serial typer beeps when not minimized whatever the row says.
  EXPECT_EQ(dlg->beepMode(), kBeepWhenNotMinimized);
  EXPECT_TRUE(dlg->menuChecked(ID_BEEP_NOT_MINIMIZED));

  VorCStatusBar* bar = dlg->statusBar();
  QTest::mouseClick(dlg->paper()->viewport(), Qt::LeftButton);
  EXPECT_EQ(bar->text(1), "Ready..");
  EXPECT_TRUE(dlg->held());
  clickPanel(1);
  EXPECT_EQ(bar->text(1), "");
  // Panel 7 lets a held paper go without arming the timed release, and
  // never holds it.
  clickPanel(7);
  EXPECT_FALSE(dlg->held());
  EXPECT_EQ(bar->text(7), " UnLocked ");
  EXPECT_FALSE(dlg->softTimers().armed(kSlotHoldRelease) && dlg->holdReleaseArmed());
  clickPanel(7);
  EXPECT_FALSE(dlg->held());

  // The system menu's minimize leaves the View checks and the size state.
  const int sizeState = dlg->sizeState();
  ASSERT_TRUE(windows::post(dlg->handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0));
  ASSERT_TRUE(pumpUntil([&] { return dlg->isMinimized(); })) << "the window was not minimized within 30 s";
  // What the minimize sets off has been handled.
  ASSERT_TRUE(testsupport::pumpQueued());
  EXPECT_EQ(dlg->sizeState(), sizeState);
  EXPECT_FALSE(dlg->menuChecked(ID_MINIMIZE));
}

// The paper held by a click says "Ready.." until the operator leaves it; a
// popup over the paper (its menu) is no leaving.
TEST_F(PelkinWindow, APopupOverThePaperIsNoLeavingIt) {
  start("2:SIO TYPER");
  ASSERT_TRUE(waitForLine(" Opened port COM2 "));
  ASSERT_TRUE(drained());
  ASSERT_EQ(testsupport::pumpUntilActive(*dlg), "");
  VorCStatusBar* bar = dlg->statusBar();
  QTest::mouseClick(dlg->paper()->viewport(), Qt::LeftButton);
  ASSERT_TRUE(dlg->paper()->hasFocus());
  ASSERT_EQ(bar->text(1), "Ready..");
  {
    QMenu menu;
    menu.addAction(QStringLiteral("Something"));
    menu.popup(dlg->paper()->mapToGlobal(dlg->paper()->rect().center()));
    ASSERT_EQ(QApplication::activePopupWidget(), &menu) << "the menu did not open";
    EXPECT_EQ(bar->text(1), "Ready..") << "the menu's opening was taken for leaving the paper";
    QTest::keyClick(&menu, Qt::Key_Escape);
  }
  EXPECT_TRUE(dlg->paper()->hasFocus());
  EXPECT_EQ(bar->text(1), "Ready..");
}

// The serial paper has no Paste command; its paste keys paste what the
// clipboard holds and nothing when it holds nothing, and the middle
// button, drops and a drag of its own text change nothing on it.
TEST_F(PelkinWindow, OnlyThePasteKeysPutTextOnThePaper) {
  start("2:SIO TYPER");
  ASSERT_TRUE(waitForLine(" Opened port COM2 "));
  ASSERT_TRUE(drained());
  const testsupport::LoopClock::Paused held(clock);
  testsupport::expectWaysIn(*dlg->paper(), testsupport::transcriptWays(true),
                            install + "dropped.txt");
}

TEST_F(PelkinWindow, ANewDayHoldsThePaperUntilTheTimedRelease) {
  start("2:SIO TYPER");
  ASSERT_TRUE(waitForLine(" Opened port COM2 "));
  ASSERT_TRUE(drained());
  // The window's timers count ticks, and a busy machine merges ticks that
  // fall due together; from here the test moves the clock itself and lets
  // each step's tick run before the next, and the clock runs again when the
  // test ends, however it ends.
  const testsupport::LoopClock::Paused held(clock);
  clock.clock().setWallTime(clock.clock().wallNow() + std::chrono::hours(24));
  // The day check runs every 3,000 ticks of 10 ms.
  ASSERT_TRUE(stepUntil(clock.clock(), [&] { return dlg->held(); }, std::chrono::milliseconds(10), 4000));
  EXPECT_EQ(dlg->statusBar()->text(1), "Adjusting VorDisplay buffer.. Stand-by!");
  EXPECT_EQ(dlg->statusBar()->text(7), " Locked ");
  peerWrites("AFTER MIDNIGHT\n");
  // The line comes through the serial port's threads in real time; the
  // clock creeps meanwhile, a tick every 10 steps, far from the release.
  ASSERT_TRUE(stepUntil(clock.clock(), [&] { return dlg->queuedLines() > 0; }, std::chrono::milliseconds(1), 10000,
                        std::chrono::milliseconds(2)));
  EXPECT_FALSE(paperHasLine("AFTER MIDNIGHT"));
  // 1,500 ticks after the held paper was first asked to draw, it is drawn.
  EXPECT_TRUE(stepUntil(clock.clock(), [&] { return paperHasLine("AFTER MIDNIGHT"); }, std::chrono::milliseconds(10), 2000));
  EXPECT_FALSE(dlg->held());
}

}  // namespace
}  // namespace vor::typer::test
