// The read-only typer: the same window as the input-output typer, built to
// print what the node sends and to send nothing back; six status panels,
// menu help on panel 1, a link failure shown every time and retried every
// five seconds.
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QScrollBar>
#include <QTest>

#include <fstream>
#include <sstream>

#include "config_control/malvordata/kestra_data.h"
#include "platform/ui/hook.h"
#include "platform/windows/windows.h"
#include "testing/support/run_program.h"
#include "testing/support/screenshot.h"
#include "testing/support/ways_in.h"
#include "typer/common/status_bar.h"
#include "typer/common/typer_builds.h"
#include "typer/tests/typer_fixture.h"

namespace vor::typer::test {
namespace {

using testsupport::pumpUntil;

constexpr int kRoPort = 50040;
constexpr const char* kRoCommandLine = "2:RO TYPER";

class Tolvane : public TyperTest {
 protected:
  Tolvane() {
    nodePorts = {kPort, kRoPort};
    build = readOnlyBuild();
  }
  void SetUp() override {
    TyperTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(echoFolder());
    // The demo's second typer row, made a read-only typer capturing to file.
    setRow({{"Device_Type", "RO TYPER"},
            {"File_Capture", "ON"},
            {"FileCapture_Path", install + "EchoPrint\\"},
            {"Kestra_Nem_ID", std::string(kNodeId)}},
           2);
  }
  fs::path echoFolder() const { return fs::path(install) / "EchoPrint"; }
};

TEST_F(Tolvane, ShowsAndEchoesTheNodesLinesAndSendsNothingTyped) {
  ASSERT_TRUE(startLinked(kRoCommandLine, kRoPort));
  EXPECT_TRUE(paperHasLine("Kestra R/O Typer Emulation Window"));
  EXPECT_EQ(paperLines().front(), " ");  // the header's one-blank line
  EXPECT_EQ(dlg->typeWord(), "Tolvane");

  const std::string longLine(133, 'L');
  ASSERT_TRUE(node.send(kRoPort, bytes("FIRST LINE\r\n" + longLine + "\r\n INPER\r\n")));
  ASSERT_TRUE(waitForLine("FIRST LINE"));
  ASSERT_TRUE(drained());
  // A line of 133 characters shows its first 132; the rest is dropped and
  // the prompt is text like any other.
  EXPECT_EQ(paperCount(std::string(132, 'L')), 1);
  EXPECT_EQ(paperCount("L+"), 1);
  EXPECT_EQ(paperCount(" INPER"), 1);

  const int before = dlg->paper()->textLength();
  dlg->paper()->setFocus();
  QTest::keyClicks(dlg->paper(), "ABC");
  QTest::keyClick(dlg->paper(), Qt::Key_Return);
  QTest::keyClick(dlg->paper(), Qt::Key_Escape);
  QTest::keyClick(dlg->paper(), Qt::Key_F1, Qt::ControlModifier);
  dlg->SendKestraMsg("DIRECT");
  dlg->SendBreak();
  // What the node may have been sent has arrived by the time a round trip
  // of the node's own has come back.
  ASSERT_TRUE(node.send(kRoPort, bytes("LAST\r\n")));
  ASSERT_TRUE(waitForLine("LAST"));
  EXPECT_TRUE(node.received(kRoPort).empty());
  EXPECT_FALSE(dlg->inputSent());
  EXPECT_EQ(dlg->paper()->toPlainText().indexOf(QStringLiteral("ABC")), -1);
  EXPECT_GT(dlg->paper()->textLength(), before);
  EXPECT_FALSE(dlg->menuEnabled(ID_PASTE) || dlg->findChild<QAction*>(QStringLiteral("cmd57637")));

  // The typed keys never stop the window from closing.
  ASSERT_TRUE(windows::post(dlg->handle(), windows::WM_CLOSE, 0, 0));
  EXPECT_TRUE(pumpUntil([&] { return dlg.isNull(); }));
}

TEST_F(Tolvane, EveryLinkErrorShowsBothLinesAndTheRetryComesEveryFiveSeconds) {
  ASSERT_TRUE(startLinked(kRoCommandLine, kRoPort));
  EXPECT_EQ(dlg->softTimers().threshold(kSlotReconnect), 500);
  ASSERT_TRUE(node.inject(kRoPort, nemsim::LinkFault::Reset));
  ASSERT_TRUE(waitForLine(".* RECVError .* -10054"));
  const std::uint64_t failedAt = dlg->softTimers().ticks();
  // A second error of the same episode is shown again, with its own retry.
  dlg->OnLinkError(2, -10053);
  ASSERT_TRUE(drained());
  EXPECT_EQ(paperCount(".* XMITError .* -10053"), 1);
  EXPECT_GE(paperCount("Re-trying connection to Nem\\.\\.\\."), 2);
  EXPECT_EQ(dlg->softTimers().threshold(kSlotReconnect), 500);
  EXPECT_EQ(dlg->icon(), kIconConnecting);

  ASSERT_TRUE(linkedUp(2, kRoPort));
  const std::uint64_t upAt = dlg->softTimers().ticks();
  EXPECT_GE(upAt - failedAt, 450u);
  EXPECT_LT(upAt - failedAt, 1000u);
  EXPECT_EQ(dlg->softTimers().threshold(kSlotReconnect), 500);
}

TEST_F(Tolvane, DeviceNumberGivesTypeWordHelpFileAndIcon) {
  struct Case {
    const char* deviceType;  // the row's text and its number
    int number;
    const char* typeWord;
    const char* helpFile;
    int icon;
  };
  const Case cases[] = {
      {"I/O TYPER", 0, "Brimso", "User_CH07_Brimso.pdf", kIconConfigured},
      {"LINE PRINTER", 2, "", "", 0},
      {"RO TYPER", 4, "Tolvane", "User_CH08_Tolvane.pdf", kIconConnected},
      {"SIO TYPER", 6, "SYSTEM EMULATOR", "", 0},
      {"TELETYPE", -1, "BAD DEVICE TYPE", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deviceType);
    setRow({{"Device_Type", c.deviceType}, {"Port_Numbers", "1"}}, 2);
    start(kRoCommandLine);
    EXPECT_EQ(dlg->configuration().DeviceType, c.number);
    EXPECT_EQ(dlg->typeWord(), c.typeWord);
    const std::string help = dlg->helpFilePath();
    EXPECT_EQ(help.empty() ? std::string() : help.substr(help.rfind('\\') + 1), c.helpFile);
    // The icon stays the configured one until the first link notice.
    EXPECT_EQ(dlg->icon(), c.icon);
    EXPECT_EQ(dlg->echoFileName(), install + "EchoPrint\\" + kNodeId + "_" + c.typeWord + "_1_20010307.txt");
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    delete dlg.data();
  }
}

TEST_F(Tolvane, SixPanelsTheirClicksAndTheMenus) {
  ASSERT_TRUE(startLinked(kRoCommandLine, kRoPort));
  ASSERT_TRUE(drained());
  VorCStatusBar* bar = dlg->statusBar();
  EXPECT_EQ(bar->panel(7), nullptr);
  EXPECT_EQ(bar->text(3), "Echo File ");
  EXPECT_TRUE(bar->isOn(3));  // File capture is on
  EXPECT_EQ(bar->text(4), "Echo Printer ");
  EXPECT_EQ(bar->text(5), "Portrait");

  // Panel 5 only shows the orientation, turned by each click.
  clickPanel(5);
  EXPECT_EQ(bar->text(5), "Landscape");
  EXPECT_TRUE(dlg->menuChecked(ID_LANDSCAPE) || !dlg->findChild<QAction*>(QStringLiteral("cmd32795")));
  clickPanel(5);
  EXPECT_EQ(bar->text(5), "Portrait");
  // Panel 2 (the rate) switches echo to file like panel 3.
  clickPanel(2);
  EXPECT_FALSE(dlg->echoToFile());
  EXPECT_FALSE(bar->isOn(3));
  clickPanel(3);
  EXPECT_TRUE(dlg->echoToFile());
  // Panel 6 holds and releases.
  clickPanel(6);
  EXPECT_TRUE(dlg->held());
  EXPECT_EQ(bar->text(6), " Locked ");
  clickPanel(6);
  EXPECT_FALSE(dlg->held());
  EXPECT_EQ(bar->text(6), " UnLocked ");

  dlg->command(ID_RATE_SLOW);
  EXPECT_EQ(bar->text(2), "Slow");
  // Copy and Select All take effect at once, without holding the display.
  dlg->command(ID_SELECT_ALL);
  dlg->command(ID_COPY);
  EXPECT_FALSE(dlg->held());
  const auto size = dlg->fontSize();
  dlg->command(ID_FONT_LARGER);
  EXPECT_EQ(dlg->fontSize(), size + 10);

  // Menus: no Paste, the message log views renumbered, help on hover.
  EXPECT_EQ(dlg->findChild<QAction*>(QStringLiteral("cmd57637")), nullptr);
  EXPECT_NE(dlg->findChild<QAction*>(QStringLiteral("cmd32803")), nullptr);
  EXPECT_NE(dlg->findChild<QAction*>(QStringLiteral("cmd32804")), nullptr);
  EXPECT_EQ(dlg->findChild<QAction*>(QStringLiteral("cmd32796"))->text(), "Clear Buffer");
  EXPECT_EQ(dlg->findChild<QAction*>(QStringLiteral("cmd32799"))->text(), "&Using R/O Typer");
  QAction* echo = dlg->findChild<QAction*>(QStringLiteral("cmd32771"));
  ASSERT_NE(echo, nullptr);
  emit echo->hovered();
  for (QMenu* m : dlg->menuBar()->findChildren<QMenu*>()) {
    if (!m->actions().contains(echo)) continue;
    emit m->hovered(echo);
  }
  EXPECT_EQ(bar->text(1), "Send Kestra data to a file");

  dlg->command(ID_ABOUT);
  EXPECT_EQ(dlg->aboutText(), "\r\nKestra R/O Typer Emulation\r\nFile Version = 1.0.0.0\r\nVor Registry Version = 2.0\r\n");

  QTextCursor end = dlg->paper()->textCursor();
  end.clearSelection();
  dlg->paper()->setTextCursor(end);
  QApplication::processEvents();
  const QImage shot = dlg->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_GT(testsupport::distinctColours(shot, shot.rect(), 4), 3);
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "tolvane.png"));
}

TEST_F(Tolvane, BuiltProgramEchoesByteForByteAndEndsOnAPostedClose) {
  nemsim::PortPlan plan;
  plan.script = {nemsim::ScriptStep::send(bytes("ALARM 1 TANK LEVEL HIGH\r\n")),
                 nemsim::ScriptStep::wait(std::chrono::milliseconds(50)),
                 nemsim::ScriptStep::send(bytes("ALARM 2\tPUMP\x07 TRIPPED\r\n\r\n"))};
  node.setPlan(kRoPort, plan);
  kestra::KestraData row;
  ASSERT_EQ(row.LoadEmulatorData(kRoCommandLine), 2);
  const std::string caption = std::string(kNodeId) + " " + row.WindowTitle();

  QProcess typer;
  ASSERT_TRUE(startProgram(typer, "Tolvane", kRoCommandLine));
  windows::Handle window = 0;
  ASSERT_TRUE(pumpUntil([&] { return (window = windows::findExact(caption)) != 0; }));
  const std::string expected = "ALARM 1 TANK LEVEL HIGH\r\nALARM 2\tPUMP TRIPPED\r\n\r\n";
  fs::path file;
  ASSERT_TRUE(pumpUntil([&] {
    for (const auto& e : fs::directory_iterator(echoFolder()))
      if (e.path().filename().string().rfind(std::string(kNodeId) + "_Tolvane_50040_", 0) == 0) file = e.path();
    return !file.empty() && readAll(file) == expected;
  })) << file << ": " << readAll(file);
  EXPECT_EQ(node.hellos(kRoPort).size(), 1u);
  EXPECT_TRUE(node.received(kRoPort).empty());

  EXPECT_TRUE(closedByBroker(typer, window));
}

TEST_F(Tolvane, WindowProcedureAndPaperDifferences) {
  ASSERT_TRUE(startLinked(kRoCommandLine, kRoPort));
  ASSERT_TRUE(drained());
  // The print server's paste notices in this build's words; 0x501 is left
  // to the window.
  const std::pair<std::int64_t, const char*> notices[] = {{printserver::kServerReady, "Vor print server ready! "},
                                                         {printserver::kPasteJobFinished, "Vor print server terminating"}};
  for (const auto& [wParam, text] : notices) {
    EXPECT_TRUE(dlg->windowProc(printserver::WM_PASTE_TO_PRINTER, wParam, 0));
    EXPECT_EQ(dlg->statusBar()->text(1), text);
  }
  EXPECT_FALSE(dlg->windowProc(WM_DRAIN_DISPLAY, 0, 0));

  // Every vertical scroll request holds the paper, a line up included.
  std::string many;
  for (int i = 0; i < 300; ++i) many += "LINE " + std::to_string(i) + "\r\n";
  ASSERT_TRUE(node.send(kRoPort, bytes(many)));
  ASSERT_TRUE(waitForLine("LINE 299"));
  ASSERT_TRUE(drained());
  QScrollBar* bar = dlg->paper()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum() / 2);
  dlg->ReleaseDisplay();
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_TRUE(dlg->held());
}

// The read-only paper takes no paste at all: it offers no Paste command,
// and neither the paste keys, the middle button, drops nor a drag of its
// own text change it, whatever the clipboard holds.
TEST_F(Tolvane, ThePaperTakesNoPasteByAnyWay) {
  ASSERT_TRUE(startLinked(kRoCommandLine, kRoPort));
  ASSERT_TRUE(drained());
  const testsupport::LoopClock::Paused held(clock);
  CVorRichEdit* paper = dlg->paper();
  EXPECT_FALSE(dlg->findChild<QAction*>(QStringLiteral("cmd%1").arg(ID_PASTE)));
  {
    std::unique_ptr<QMenu> menu(paper->contextMenu());
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("ctx%1").arg(ID_PASTE)));
  }
  testsupport::expectWaysIn(*paper, testsupport::transcriptWays(false),
                            install + "dropped.txt");
}

TEST_F(Tolvane, AMissingConfigurationRowIsShownInABox) {
  ui::ScriptedUi ui;
  start("99:RO TYPER");
  bool shown = false;
  for (const auto& box : ui.messageBoxes())
    shown = shown || (box.text == "Failed to load emulator database image" && box.title == "Database command line err");
  EXPECT_TRUE(shown);
  // Start-up ran on to the end.
  EXPECT_TRUE(waitForLine("Kestra R/O Typer Emulation Window"));
}

}  // namespace
}  // namespace vor::typer::test
