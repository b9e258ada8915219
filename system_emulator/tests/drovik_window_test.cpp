// The console window in the test process, offscreen, over a scratch install
// with COM3 on a socat pty: its start-up, its text pipeline with stamps, the
// keys that reach the port, its window procedure, its menus and small
// dialogs, its shutdown, and its screenshot.
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTextBlock>

#include "system_emulator/drovik/port_configuration.h"
#include "system_emulator/drovik/vor_about.h"
#include "system_emulator/tests/drovik_fixture.h"
#include "testing/support/big_pastes.h"
#include "testing/support/cut_texts.h"
#include "testing/support/install_support.h"
#include "testing/support/screenshot.h"
#include "testing/support/ways_in.h"
#include "typer/common/status_bar.h"

namespace vor::drovik::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using testsupport::Named;

// The stamp switch goes into COM3's stored setup before start(), since the console takes its setup
// from there when it starts. The test then follows stamping from on, through a line that arrives
// in two pieces, to the moment when received text turns it off.
TEST_F(ConsoleTest, StampedStartLineCarriedLinesAndTheUtilityMenu) {
  setString(PortKeyPath("COM3"), std::string(kTimeStamp), "TRUE");
  start();
  ASSERT_TRUE(waitForLine(kStampPattern + " System Emulation window ready\\."));
  const auto lines = viewLines();
  EXPECT_TRUE(std::regex_match(lines.at(0), std::regex(kStampPattern))) << lines.at(0);
  EXPECT_EQ(lines.at(1), lines.at(0) + " System Emulation window ready.");
  EXPECT_TRUE(dlg->menuChecked(ID_TIME_STAMP));

  // "AB" has no line end, so the line stays open until "C\r\n" completes it. The pattern allows
  // one stamp and then ABC unbroken; a stamp for the second piece would land between B and C.
  dlg->QueueSerialText("AB");
  dlg->QueueSerialText("C\r\n");
  ASSERT_TRUE(waitForLine(kStampPattern + "ABC"));

  // Receiving this heading is what switches stamping off. The heading and the line after it must
  // come out unstamped, and the live flag, the check mark and the setup text must all change
  // together, or the menu and the saved setup would disagree with the view.
  dlg->QueueSerialText(" Nem Utility Menu\r\n 1) ...\r\n");
  ASSERT_TRUE(waitForLine(" Nem Utility Menu"));
  EXPECT_TRUE(hasLine(" 1\\) \\.\\.\\."));
  EXPECT_FALSE(dlg->timeStamping());
  EXPECT_FALSE(dlg->menuChecked(ID_TIME_STAMP));
  EXPECT_EQ(dlg->setup().timeStamp, "FALSE");
}

TEST_F(ConsoleTest, KeysReachThePortAsBreaksAndPacedLines) {
  start();
  ASSERT_TRUE(drained());
  VorRichEdit* view = dlg->view();
  // Taken before anything is typed, so that the last check can show that HELLO came from the keys
  // and was not already in the start-up text.
  const std::string before = view->toPlainText().toStdString();
  // The port is still closed here, so Escape must give a message instead of a break, and the raw
  // 0x1B character must not end up in the view's text.
  QTest::keyClick(view, Qt::Key_Escape);
  ASSERT_TRUE(waitForLine(" Serial port not connected\\."));
  EXPECT_EQ(view->toPlainText().toStdString().find('\x1b'), std::string::npos);

  ASSERT_EQ(dlg->driver()->OpenKSRConnection(), 0);
  // The cases run in order on one open port and one view. Enter sends the pending line closed by a
  // lone carriage return, with no line feed. Escape, Ctrl+F1 and Alt+F1 must all send the same two
  // bytes, 0x02 and 0x0D.
  struct Case {
    const char* what;
    std::function<void()> keys;
    std::string bytes;
  } cases[] = {
      {"HELLO Enter", [&] { QTest::keyClicks(view, "HELLO"); QTest::keyClick(view, Qt::Key_Return); }, "HELLO\r"},
      {"ESC", [&] { QTest::keyClick(view, Qt::Key_Escape); }, std::string("\x02\r", 2)},
      {"Ctrl+F1", [&] { QTest::keyClick(view, Qt::Key_F1, Qt::ControlModifier); }, std::string("\x02\r", 2)},
      {"Alt+F1", [&] { QTest::keyClick(view, Qt::Key_F1, Qt::AltModifier); }, std::string("\x02\r", 2)},
      {"Backspace", [&] {
         // The pending line goes AB, A, AC, and AC is what the port gets. The view does not take
         // the B back, so it shows ABC, as the check after the loop expects.
         QTest::keyClicks(view, "AB");
         QTest::keyClick(view, Qt::Key_Backspace);
         QTest::keyClicks(view, "C");
         QTest::keyClick(view, Qt::Key_Return);
       }, "AC\r"},
      {"a line too long", [&] {
         // Of 300 typed characters the pending line keeps kMaxPendingLine, which the view check
         // below puts at 255, so the last 45 reach neither the port nor the view. Enter must still
         // work on the full line.
         QTest::keyClicks(view, QString(300, u'x'));
         QTest::keyClick(view, Qt::Key_Return);
       }, std::string(VorRichEdit::kMaxPendingLine, 'x') + "\r"},
  };
  for (const auto& c : cases) {
    c.keys();
    EXPECT_EQ(peerReads(c.bytes.size()), c.bytes) << c.what;
    // Enter and the break keys must leave nothing pending, otherwise the next case would send this
    // case's characters ahead of its own.
    EXPECT_TRUE(view->pendingLine().empty()) << c.what;
  }
  // Lines go out at a pace of their own, so the sender is given time to finish before the view is
  // judged.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return dlg->lineSender()->idle(); }));
  // Typed characters show where typed; the breaks and the backspace do not.
  EXPECT_THAT(view->toPlainText().toStdString(), HasSubstr("HELLO\nABC\n" + std::string(255, 'x') + "\n"));
  EXPECT_THAT(before, ::testing::Not(HasSubstr("HELLO")));
}

TEST_F(ConsoleTest, WindowProcedureTakesTheTableMessages) {
  start();
  ASSERT_TRUE(drained());
  struct Case {
    std::uint32_t msg;
    std::int64_t wParam;
    // This text is matched as a pattern, which is why its full stops are escaped; the status text
    // below is compared character for character, trailing blanks included.
    const char* line;    // a line of the view, or nullptr
    // The five status texts in the table all differ, if only in capitals, so the wait for one
    // cannot be met by what an earlier case left in the panel.
    const char* status;  // status panel 1, or nullptr
  } cases[] = {
      {0x0517, 5, " Serial driver write error = 5 ", nullptr},
      {0x0518, 1167, " Serial driver read error = 1167 ", nullptr},
      {0x0520, 0, " Failed to open Nem recv file\\.\\.", nullptr},
      {0x0521, 1024, " XMODEM recv finished\\.\\.Total bytes = 1024", nullptr},
      {0x0502, 0x102, nullptr, "Vor Print Server ready! "},
      {0x0502, 0x103, nullptr, "Paste to printer job finished! "},
      {0x0503, 0x101, nullptr, "Vor print job done."},
      {0x0503, 0x102, nullptr, "Vor print server ready! "},
      {0x0504, 1001, " Invalid printer defined in Vor database\\.", "Invalid printer defined in Vor database."},
  };
  for (const auto& c : cases) {
    // A posted message is handled when the event loop next runs, so its effects have to be waited
    // for and cannot be checked straight after the post.
    ASSERT_TRUE(windows::post(dlg->handle(), c.msg, c.wParam, 0));
    if (c.line) {
      EXPECT_TRUE(waitForLine(c.line)) << std::hex << c.msg;
    }
    if (c.status) {
      EXPECT_TRUE(testsupport::pumpUntil([&] { return dlg->statusBar()->text(1) == c.status; })) << std::hex << c.msg;
    }
  }
  // The packet number counts the messages, while the byte count is the last wParam and not a sum:
  // after 128 and 256 the field must read 2 packets and 256 bytes, not 384.
  ASSERT_TRUE(windows::post(dlg->handle(), 0x0519, 128, 0));
  ASSERT_TRUE(windows::post(dlg->handle(), 0x0519, 256, 0));
  EXPECT_TRUE(testsupport::pumpUntil(
      [&] { return Named<QLineEdit>(dlg, "ctl1037")->text() == "Packet = 2 Bytes Recv = 256"; }));
  // The start posted one status query; a posted 0x522 starts another.
  EXPECT_EQ(dlg->statusQueriesStarted(), 1);
  ASSERT_TRUE(windows::post(dlg->handle(), 0x0522, 0, 0));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return dlg->statusQueriesStarted() == 2; }));
  // Messages outside the table are left to the default handling.
  for (std::uint32_t other : {0x0501u, 0x0505u, 0x0516u, 0x0523u, 0x0531u, 0x0112u})
    EXPECT_FALSE(dlg->windowProc(other, 0, 0)) << std::hex << other;
}

TEST_F(ConsoleTest, EveryWayOutShutsDownOnceAndSavesThePortSetup) {
  // Five different values make a swap visible in the stored text. "10,30,20,40,50" at the end
  // reads as interval, read constant, read multiplier, write multiplier, write constant.
  serial::CommTimeouts kept;
  kept.ReadIntervalTimeout = 10;
  kept.ReadTotalTimeoutMultiplier = 20;
  kept.ReadTotalTimeoutConstant = 30;
  kept.WriteTotalTimeoutMultiplier = 40;
  kept.WriteTotalTimeoutConstant = 50;
  ASSERT_EQ(serial::keepTimeouts("COM3", kept), settings::kSuccess);
  start();
  ASSERT_TRUE(drained());
  // Both switches are turned on in the running console and nowhere else, so finding TRUE in the
  // hive afterwards proves that the shutdown wrote them.
  dlg->command(ID_HEX_DISPLAY);
  dlg->command(ID_START_CONNECTED);
  EXPECT_TRUE(dlg->hexDisplay());
  EXPECT_EQ(stored("COM3", kDisplayHexStatus), "FALSE");  // toggles reach the hive at shutdown
  // Three closes are queued before the loop gets to run, so the second and third are handled by a
  // window that is already shutting down. The direct close() further down is a fourth, on a window
  // no longer visible.
  ASSERT_TRUE(windows::post(dlg->handle(), WM_SYSCOMMAND, SC_CLOSE, 0));
  ASSERT_TRUE(windows::post(dlg->handle(), windows::WM_CLOSE, 0, 0));
  ASSERT_TRUE(windows::post(dlg->handle(), WM_CONSOLE_CLOSE, 0, 0));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !dlg->isVisible(); }));
  dlg->close();
  // The other two closes were posted before the round trip's mark: handled.
  ASSERT_TRUE(testsupport::pumpQueued()) << "the closes posted to the window were not all handled";
  // Four requests to close must still give one shutdown; a second run would save the setup again
  // after the driver had been let go.
  EXPECT_EQ(dlg->shutDownRuns(), 1);
  EXPECT_EQ(stored("COM3", kComPort), "COM3");
  EXPECT_EQ(stored("COM3", kDisplayHexStatus), "TRUE");
  EXPECT_EQ(stored("COM3", kSerialPortConn), "TRUE");
  EXPECT_EQ(stored("COM3", kWindowTitle), "Nem Status Monitor");
  // The driver read the port's time-outs as it closed it; the read side's
  // constant comes before its multiplier.
  EXPECT_EQ(stored("COM3", kComPortTimeOuts), "10,30,20,40,50");
  // The shutdown drops the driver, so code that can run after it must expect a null pointer here.
  EXPECT_EQ(dlg->driver(), nullptr);
}

TEST_F(ConsoleTest, OptionsTogglesFollowTheirCheckMarks) {
  start();
  struct Case {
    int id;
    // Start-connected has no live flag to ask in this test, so its entry returns true and the case
    // rests on the check mark and the setup text.
    std::function<bool()> flag;
    std::function<std::string()> text;
  } cases[] = {
      {ID_HEX_DISPLAY, [&] { return dlg->hexDisplay(); }, [&] { return dlg->setup().hexDisplay; }},
      {ID_DATED_FILES, [&] { return dlg->datedFiles(); }, [&] { return dlg->setup().datedFiles; }},
      {ID_TIME_STAMP, [&] { return dlg->timeStamping(); }, [&] { return dlg->setup().timeStamp; }},
      {ID_START_CONNECTED, [] { return true; }, [&] { return dlg->setup().serialPortConn; }},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(dlg->menuEnabled(c.id)) << c.id;
    // Menu actions are found by the name "cmd" followed by the command number. Triggering the
    // action switches on, and the direct command() below switches off, so both routes are covered;
    // the order relies on the four switches being off after the start.
    dlg->findChild<QAction*>(QStringLiteral("cmd%1").arg(c.id))->trigger();
    EXPECT_TRUE(dlg->menuChecked(c.id)) << c.id;
    EXPECT_TRUE(c.flag()) << c.id;
    EXPECT_EQ(c.text(), "TRUE") << c.id;
    dlg->command(c.id);
    EXPECT_FALSE(dlg->menuChecked(c.id)) << c.id;
    EXPECT_EQ(c.text(), "FALSE") << c.id;
  }
  // Every item works.
  for (int id : {ID_EXIT, ID_PRINT_BUFFER, ID_CLEAR_BUFFER, ID_SAVE_SETUP_AS, ID_ABOUT, ID_PORT_SETUP, ID_FLOW_CONTROL,
                 ID_TIME_OUTS, ID_OPEN_SERIAL_PORT, ID_CLOSE_SERIAL_PORT, ID_ECHO_TO_FILE, ID_ECHO_TO_PRINTER,
                 ID_PRINTER_SETUP, ID_OPEN_ECHO_FILE, ID_SEND_FILE, ID_RECEIVE_FILE, ID_CANCEL_RECEIVE, ID_NEW_SESSION,
                 ID_NEW_CONNECTION, ID_WINDOW_SETUP, ID_CONFIG_GUIDE, ID_DOC_SUMMARY, ID_HELP_USING})
    EXPECT_TRUE(dlg->menuEnabled(id)) << id;
  // A hovered item shows its prompt.
  dlg->findChild<QAction*>(QStringLiteral("cmd%1").arg(ID_SAVE_SETUP_AS))->hover();
  // Hovering puts the prompt into panel 1, the same panel that takes the printer messages, and a
  // click on that panel empties it.
  EXPECT_EQ(dlg->statusBar()->text(1), "Save configured setting to a selected COM value.");
  dlg->OnStatusPanelClick(1);
  EXPECT_EQ(dlg->statusBar()->text(1), "");
}

TEST_F(ConsoleTest, SaveSetupAsWritesTheChosenPortOnly) {
  start();
  // Hex display is changed in the running console first, so TRUE under COM5 shows that Save As
  // writes the current setup and not COM3's stored values.
  dlg->command(ID_HEX_DISPLAY);
  dlg->command(ID_SAVE_SETUP_AS);
  auto* save = dlg->findChild<DrovikPortConfiguration*>();
  ASSERT_TRUE(save);
  EXPECT_EQ(save->windowTitle(), "Save As (Port Configuration)");
  auto* ports = Named<QComboBox>(save, "ctl1049");
  auto* ok = Named<QPushButton>(save, "ctl1");
  EXPECT_EQ(ports->count(), 8);
  // No port is chosen in advance, and OK stays disabled until one is, so a setup cannot be saved
  // without naming its target.
  EXPECT_EQ(ports->currentIndex(), -1);
  EXPECT_FALSE(ok->isEnabled());
  // The list counts from zero, so index 4 is COM5, and index 5 further down is COM6.
  ports->setCurrentIndex(4);
  EXPECT_TRUE(ok->isEnabled());
  ok->click();
  EXPECT_EQ(stored("COM5", kComPort), "COM5");
  EXPECT_EQ(stored("COM5", kDisplayHexStatus), "TRUE");
  EXPECT_EQ(stored("COM5", kWindowTitle), "Nem Status Monitor");
  // Save As leaves out the test name and the time-outs: for a port that had no setup before, these
  // values stay absent instead of being written empty.
  EXPECT_EQ(stored("COM5", kSerialTestName), "<missing>");
  EXPECT_EQ(stored("COM5", kComPortTimeOuts), "<missing>");

  dlg->command(ID_SAVE_SETUP_AS);
  // The first dialog may outlive its click until the event loop has run. Waiting until a single
  // one is left makes sure that the lookup below finds the new dialog.
  testsupport::pumpUntil([&] { return dlg->findChildren<DrovikPortConfiguration*>().size() == 1; });
  save = dlg->findChildren<DrovikPortConfiguration*>().constLast();
  Named<QComboBox>(save, "ctl1049")->setCurrentIndex(5);
  // This button abandons the dialog. Although a port was chosen, not even the key for COM6 may be
  // made.
  Named<QPushButton>(save, "ctl2")->click();
  EXPECT_FALSE(settings::keyExists(settings::HKLM, PortKeyPath("COM6")));
}

TEST_F(ConsoleTest, QueryOnlyInstanceKeepsTheHelpMenuAlone) {
  start("new session");
  // The checks below are mostly about things that must not happen, such as text in the view or a
  // status query. Letting more than 20 ticks pass first gives them the chance to go wrong.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return dlg->schedule().ticks() > 20; }));
  EXPECT_TRUE(dlg->queryOnly());
  EXPECT_EQ(dlg->windowTitle(), "QUERY ONLY MODE");
  // The argument was given in lower case, and the port name comes back in capitals.
  EXPECT_EQ(dlg->portName(), "NEW SESSION");
  std::vector<std::string> menus;
  for (QAction* a : dlg->findChild<QMenuBar*>()->actions()) menus.push_back(a->text().toStdString());
  EXPECT_THAT(menus, ElementsAre("&Help"));
  for (const char* id : {"ctl1053", "ctl1055", "ctl1056"}) EXPECT_FALSE(Named<QPushButton>(dlg, id)->isEnabled()) << id;
  EXPECT_TRUE(Named<QPushButton>(dlg, "ctl1033")->isEnabled());
  EXPECT_EQ(dlg->frameGeometry(), QRect(200, 100, 550, 400));
  EXPECT_EQ(dlg->view()->toPlainText(), "");
  EXPECT_EQ(dlg->driver()->CommPort(), "");  // the driver is not given a port
  EXPECT_EQ(dlg->statusQueriesStarted(), 0);
  EXPECT_FALSE(dlg->timeStamping());
}

TEST_F(ConsoleTest, BadWindowPositionsAndColoursKeepTheirDefaultsAndUnknownSwitchTextsAreOn) {
  // The four numbers are left, top, right and bottom, and a bad one falls back by itself. In the
  // first case -5 becomes 100 and -1 becomes 600, so the width is 700 - 100 = 600 and the height
  // 600 - 10 = 590. With two numbers instead of four, the whole default frame is used, even though
  // 1 and 2 are readable.
  struct Case {
    const char* position;
    QRect frame;
  } cases[] = {
      {"-5 ; 10 ; 700 ; -1", QRect(100, 10, 600, 590)},
      {"1 ; 2", QRect(100, 100, 800, 500)},
      {"x;y;z;w", QRect(100, 100, 800, 500)},
  };
  // "green" is not a colour the setup can read, so the default must stand. These three values are
  // set once and serve each pass of the loop; the position alone changes.
  setString(PortKeyPath("COM3"), std::string(kTcpTextColor), "green");
  setString(PortKeyPath("COM3"), std::string(kDisplayHexStatus), "maybe");
  setString(PortKeyPath("COM3"), std::string(kUseDatedFiles), "yes");
  for (const auto& c : cases) {
    setString(PortKeyPath("COM3"), std::string(kWindowPos), c.position);
    start();
    EXPECT_EQ(dlg->frameGeometry(), c.frame) << c.position;
    EXPECT_EQ(dlg->setup().tcpColour, kDefaultTcpColour);
    // A switch is on unless it says "FALSE".
    EXPECT_TRUE(dlg->hexDisplay());
    EXPECT_TRUE(dlg->menuChecked(ID_HEX_DISPLAY));
    EXPECT_TRUE(dlg->menuChecked(ID_DATED_FILES));
    // The position is read at the start, so this window has to go before the next pass can start a
    // new one with the next text.
    delete dlg.data();
  }
}

TEST_F(ConsoleTest, AboutShowsTheProgramVersionAndTheReleaseOnceLabelled) {
  start();
  dlg->command(ID_ABOUT);
  auto* about = dlg->findChild<VorAbout*>();
  ASSERT_TRUE(about);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return about->isVisible(); }));
  EXPECT_EQ(Named<QLineEdit>(about, "ctl1034")->text(), "Vor Product: System Emulator");
  EXPECT_EQ(Named<QLineEdit>(about, "ctl1035")->text(), "File Version: 1.0.0.0");
  EXPECT_EQ(Named<QLineEdit>(about, "ctl1033")->text(), "Release: 2.7");
  EXPECT_TRUE(Named<QLineEdit>(about, "ctl1034")->font().bold());
  // A QPointer turns null when its object is destroyed, so this shows that the button deletes the
  // dialog and does not merely hide it.
  QPointer<VorAbout> gone(about);
  Named<QPushButton>(about, "ctl1032")->click();
  EXPECT_TRUE(testsupport::pumpUntil([&] { return gone.isNull(); }));
}

TEST_F(ConsoleTest, WithoutAnInstallPathTheViewSaysSoAndAboutStillOpens) {
  // Both removals must come before start(): the first takes away the install path, the second the
  // tree below which the product's own settings lie.
  ASSERT_EQ(settings::deleteValue(settings::HKLM, kInstallPathKey, kInstallPathValue), settings::kSuccess);
  ASSERT_EQ(settings::deleteTree(settings::HKLM, "SOFTWARE\\Brakmoor\\Kestra"), settings::kSuccess);
  start();
  ASSERT_TRUE(waitForLine(" No install path in the registry .*"));
  dlg->command(ID_ABOUT);
  auto* about = dlg->findChild<VorAbout*>();
  ASSERT_TRUE(about);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return about->isVisible(); }));
  // With nothing to read, the version field keeps its bare label and the release field says why it
  // is empty. The dialog still opens, and the version failure is also reported as a line in the
  // view.
  EXPECT_EQ(Named<QLineEdit>(about, "ctl1035")->text(), "File Version: ");
  EXPECT_EQ(Named<QLineEdit>(about, "ctl1033")->text(), "Release: Failed to read registry");
  EXPECT_TRUE(waitForLine("Failed to get file version information\\. "));
}

TEST_F(ConsoleTest, WithoutTheDriverTheConsoleStaysOpenAndKeepsTheStoredSetup) {
  // With the server unregistered before the start, creating the driver fails, and the console has
  // to run with no driver at all.
  pinwick::unregisterServer();
  setString(PortKeyPath("COM3"), std::string(kSerialTestName), "LAB NEM");
  start();
  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  EXPECT_EQ(ui.messageBoxes()[0].text, "Failed to create Serial Driver Dll");
  EXPECT_EQ(ui.messageBoxes()[0].title, "Driver Error");
  ASSERT_TRUE(drained());
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->statusQueriesStarted(), 0);
  QTest::keyClick(dlg->view(), Qt::Key_Escape);
  ASSERT_TRUE(waitForLine(" Serial port not connected\\."));
  // A normal shutdown writes the port's setup, as the test of the ways out shows. Here the test
  // name must survive and the port value must stay absent, so a console that never had a driver
  // saves nothing over the stored setup.
  dlg->accept();
  EXPECT_EQ(stored("COM3", kSerialTestName), "LAB NEM");
  EXPECT_EQ(stored("COM3", kComPort), "<missing>");
}

TEST_F(ConsoleTest, ClearingTheViewKeepsWhatIsQueuedAndCopyFollowsTheSelection) {
  start();
  ASSERT_TRUE(drained());
  EXPECT_FALSE(dlg->menuEnabled(ID_COPY));
  dlg->view()->selectAll();
  EXPECT_TRUE(dlg->menuEnabled(ID_COPY));
  // The caller owns the menu that contextMenu() returns, hence the unique_ptr.
  std::unique_ptr<QMenu> menu(dlg->view()->contextMenu());
  QMenu* edit = menu->actions().front()->menu();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->title(), "&Edit");
  EXPECT_TRUE(Named<QAction>(edit, "ctx32774")->isEnabled());
  EXPECT_EQ(Named<QAction>(edit, "ctx32803")->text(), "Clear Bufer");

  // Queued text reaches the view when the event loop runs. No events are pumped between these
  // calls and the clear, so the three lines are still waiting when the view is emptied and must
  // appear afterwards.
  for (const char* line : {"one\r\n", "two\r\n", "three\r\n"}) dlg->QueueSerialText(line);
  dlg->view()->runContextCommand(ID_CLEAR_BUFFER);
  // Clearing removes the selected text, and Copy has to be disabled along with the selection.
  EXPECT_FALSE(dlg->menuEnabled(ID_COPY));
  ASSERT_TRUE(waitForLine("three"));
  EXPECT_TRUE(hasLine("two"));
}

// The view's paste keys paste what the clipboard holds at the caret and
// nothing when it holds nothing; it has no Paste command, and the middle
// button, drops and a drag of its own text change nothing on it.
TEST_F(ConsoleTest, OnlyThePasteKeysPutTextOnTheView) {
  start();
  ASSERT_TRUE(drained());
  // The pause lasts as long as this object does, so it needs a name; an unnamed temporary would
  // end it on this same line.
  const testsupport::LoopClock::Paused held(clock);
  EXPECT_FALSE(dlg->findChild<QAction*>(QStringLiteral("cmd57637")));
  testsupport::expectWaysIn(*dlg->view(), testsupport::transcriptWays(true),
                            folder + "/dropped.txt");
}

// A paste puts on the view no more than a typed line may hold: a longer
// line keeps its start, many lines keep those that fit in one paste, in
// order, each to the line's limit.
TEST_F(ConsoleTest, APasteKeepsToWhatALineMayHold) {
  start();
  ASSERT_TRUE(drained());
  const testsupport::LoopClock::Paused held(clock);
  VorRichEdit* view = dlg->view();
  view->setFocus();
  constexpr int kLimit = static_cast<int>(VorRichEdit::kMaxPendingLine);
  const QString manyLines = testsupport::manyPastedLines();
  const QString longLine = testsupport::longPastedLine();
  // Typed text counts towards the line's limit: with 255 allowed, HEAD is followed by 251 W's, but
  // after a typed AB by 249. The pasted lines are numbered from zero, so 8192 lines end at L008191
  // and 6553 at P06552. In the last case the 600 T's are cut to 255, yet THREE still follows, so a
  // long line does not end the paste.
  struct Case {
    const char* what;
    QString typed;  // on the line before the paste
    QString clipboard;
    std::string line;  // the caret's line afterwards
    int lines;         // lines the view then holds
  } cases[] = {
      {"a line of 3 MB", {}, longLine, "HEAD" + std::string(kLimit - 4, 'W'), 1},
      {"a line of 3 MB after typed text", QStringLiteral("AB"), longLine, "ABHEAD" + std::string(kLimit - 6, 'W'), 1},
      {"200,000 lines", {}, manyLines, "L008191", 8192},
      {"100,000 lines cut at the bound", {}, testsupport::unevenPastedLines(), "P06552 XX", 6553},
      {"a few lines of up to 600 characters", {},
       QStringLiteral("ONE\r\n") + QString(600, u'T') + QStringLiteral("\r\nTHREE"), "THREE", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty view, as the line counts and the length bound below take in
    // the whole document.
    view->runContextCommand(ID_CLEAR_BUFFER);
    QTest::keyClicks(view, c.typed);
    testsupport::putOnClipboard(c.clipboard);
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_LE(view->textLength(), c.typed.size() + ui::kPasteCharacters) << "the paste is bounded";
    EXPECT_EQ(view->textCursor().block().text().toStdString(), c.line);
    // This stops the test on a wrong count, because the checks below look up the second line by
    // number.
    ASSERT_EQ(view->document()->blockCount(), c.lines);
    // A block's length includes its separator, so one is taken off before it is compared with the
    // limit.
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) EXPECT_LE(b.length() - 1, kLimit);
    if (c.lines == 3 || c.clipboard == manyLines) {
      EXPECT_EQ(view->document()->begin().text().toStdString(), c.clipboard == manyLines ? "L000000" : "ONE");
      EXPECT_EQ(view->document()->findBlockByNumber(1).text().toStdString(),
                c.clipboard == manyLines ? "L000001" : std::string(kLimit, 'T'));
    }
  }
}

// Reset Active Ports has no menu item; its command sets the value, making
// it when it is missing.
class ConsoleResetActivePorts : public ConsoleTest {};

TEST_F(ConsoleResetActivePorts, ResetActivePortsCommandZeroesTheValue) {
  start();
  // Nine is a value that neither the test nor the console writes, so a read that left the variable
  // untouched could not pass for a zero.
  std::uint32_t active = 9;
  ASSERT_EQ(settings::getDword(settings::HKLM, kSettingsKey, kActivePorts, active), settings::kSuccess);
  ASSERT_EQ(active, 0u);  // the start reset it
  // The start has already zeroed the value, so it is raised to 5 to give the command something to
  // undo.
  ASSERT_EQ(settings::setDword(settings::HKLM, kSettingsKey, kActivePorts, 5), settings::kSuccess);
  dlg->command(ID_RESET_ACTIVE_PORTS);
  ASSERT_EQ(settings::getDword(settings::HKLM, kSettingsKey, kActivePorts, active), settings::kSuccess);
  EXPECT_EQ(active, 0u);

  ASSERT_EQ(settings::deleteValue(settings::HKLM, kSettingsKey, kActivePorts), settings::kSuccess);
  dlg->command(ID_RESET_ACTIVE_PORTS);
  // The variable still holds zero from the read above; setting it back to 9 makes sure that the
  // next zero comes from the value the command made.
  active = 9;
  EXPECT_EQ(settings::getDword(settings::HKLM, kSettingsKey, kActivePorts, active), settings::kSuccess);
  EXPECT_EQ(active, 0u);
  EXPECT_TRUE(dlg->isVisible());  // nothing else happened: the console runs on
}

TEST_F(ConsoleTest, Screenshot) {
  start();
  for (int i = 0; i < 12; ++i) dlg->QueueTcpText(fmt::format(" Line {} of the node's answer\r\n", i));
  dlg->setNewData();
  ASSERT_TRUE(waitForLine(" Line 11 of the node's answer"));
  QApplication::processEvents();
  const QImage shot = dlg->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "drovik.png"));
  // The start's name request may have put the node into the caption.
  EXPECT_THAT(dlg->windowTitle().toStdString(), HasSubstr("Nem Status Monitor"));
  for (const char* id : {"ctl1", "ctl1032", "ctl1033", "ctl1000", "VorRichEdit"})
    EXPECT_TRUE(Named<QWidget>(dlg, id)->isVisible()) << id;
  // The view is mostly its black background, with green text on it.
  const QRect view(dlg->view()->viewport()->mapTo(dlg, QPoint(0, 0)), dlg->view()->viewport()->size());
  // The image is of the whole dialog, so the view's rectangle has been mapped into the dialog's
  // coordinates first; otherwise the count would take in the buttons and the status bar.
  const auto count = testsupport::countColours(shot, view, Qt::black, QColor(0, 255, 0));
  // More than seven tenths of the view must be black: 500 by 300 pixels would need over 105,000.
  // The multiplication comes first because 7 / 10 in whole numbers is 0.
  EXPECT_GT(count.background, view.width() * view.height() * 7 / 10);
  EXPECT_GT(count.text, 200);
}

// The help failure box names the guide as the platform writes its path.
class ConsoleHelpFailure : public ConsoleTest {};

TEST_F(ConsoleHelpFailure, TheFailureBoxGivesTheGuidesPlatformPath) {
  start("new session");
  dlg->OnHelpUsing();
  const auto boxes = ui.messageBoxes();
  // The count is asserted before the first box is used, since indexing an empty list would crash
  // the test instead of failing it.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Vor Help Error");
  EXPECT_THAT(boxes[0].text, HasSubstr("the Vor help file:  " + install + "Bin/User_AppB_Drovik.pdf is missing."));
  // One backslash anywhere in the message fails this, so a path that was converted in part is
  // caught too.
  EXPECT_THAT(boxes[0].text, ::testing::Not(HasSubstr("\\")));
}

// A menu item's prompt shows whole on the status bar while its menu is
// open, in the console as a serial console and as a query-only instance,
// in a window just wide enough for the longest prompt (a larger font does
// the same to a wider one); closing the menu gives the bar its panels back.
class ConsoleMenuPrompts : public ConsoleTest {
 protected:
  // Every item of a menu and of its submenus that has a command.
  static void itemsOf(QMenu* menu, std::vector<QAction*>& items) {
    // Submenus are walked recursively and their own entries are not listed. Separators carry no
    // command and drop out, so the toInt() calls made on the result always have a number to read.
    for (QAction* a : menu->actions()) {
      if (a->menu()) itemsOf(a->menu(), items);
      else if (a->property("command").isValid()) items.push_back(a);
    }
  }
  void checkEveryPrompt() {
    QApplication::processEvents();
    typer::VorCStatusBar* bar = dlg->statusBar();
    // The first pass measures the prompts in the font of the panel that will show them. The window
    // then becomes 24 pixels wider than the longest, but at least 440: a longest prompt of 500
    // gives 524, and one of 300 gives 440.
    int longest = 0;
    for (QAction* top : dlg->findChild<QMenuBar*>()->actions()) {
      if (!top->menu()) continue;
      std::vector<QAction*> items;
      itemsOf(top->menu(), items);
      for (QAction* a : items)
        longest = std::max(longest, bar->panel(1)->fontMetrics().horizontalAdvance(
                                        QString::fromStdString(std::string(MenuPrompt(a->property("command").toInt())))));
    }
    // No narrower than the command buttons reach.
    dlg->resize(std::max(longest + 24, 440), dlg->height());
    // The resize has to reach the layout before the prompts are judged, or they would be checked
    // against the old width.
    QApplication::processEvents();
    for (QAction* top : dlg->findChild<QMenuBar*>()->actions()) {
      QMenu* menu = top->menu();
      if (!menu) continue;
      SCOPED_TRACE(top->text().toStdString());
      // popup() returns at once, where exec() would block until the menu closed and the loop below
      // could not hover over its items.
      menu->popup(dlg->mapToGlobal(QPoint(0, 0)));
      QApplication::processEvents();
      std::vector<QAction*> items;
      itemsOf(menu, items);
      for (QAction* a : items) {
        a->hover();
        QApplication::processEvents();
        const std::string prompt(MenuPrompt(a->property("command").toInt()));
        EXPECT_EQ(bar->text(1), prompt);
        // The text being right does not show that it fits, so the whole dialog is also searched
        // for texts that are cut off.
        EXPECT_THAT(testsupport::CutTexts(dlg), ::testing::IsEmpty()) << prompt;
      }
      // Closing the menu must clear the prompt and bring back panels 2 to 6, which may have given
      // up their room to it. This is checked after each menu, so a panel that stays hidden is
      // traced to the menu that caused it.
      menu->hide();
      QApplication::processEvents();
      EXPECT_EQ(bar->text(1), "");
      for (int panel = 2; panel <= 6; ++panel) EXPECT_TRUE(bar->panel(panel)->isVisible()) << panel;
    }
    EXPECT_THAT(testsupport::CutTexts(dlg), ::testing::IsEmpty());
  }
};

TEST_F(ConsoleMenuPrompts, EveryPromptShowsWholeInASerialConsole) {
  start();
  checkEveryPrompt();
}

// This instance has the Help menu alone, so the window is sized for the longest Help prompt. That
// can make it narrower than the serial console, which is why the same check is run again here.
TEST_F(ConsoleMenuPrompts, EveryPromptShowsWholeInAQueryOnlyInstance) {
  start("NEW SESSION");
  checkEveryPrompt();
}

}  // namespace
}  // namespace vor::drovik::test
