// The Lyr1 station on the wire: start-up, link-up and the host's lines
// through the 200-byte pump, link faults and refused connects, the window
// messages, menus, status bar and the function key editor, in process and
// as the built program.
#include <QMimeData>

#include "display_station/tests/lyr1_fixture.h"
#include "display_station/tests/message_log_retry.h"

#include <signal.h>

namespace vor::lyr1 {
namespace {

TEST_F(Lyr1Wire, LinksUpAndShowsTheHostsLinesThroughThePump) {
  startNode(planOf("lyr1_script.nem"));
  start();
  EXPECT_EQ(win->Lights()->RedLite()->fillColor(), QColor(255, 0, 0));
  EXPECT_NE(win->panelText(1).find(": CONNECTING TO Zep..."), std::string::npos) << win->panelText(1);
  const std::string title = win->windowTitle().toStdString();
  // The host's last line asks for itself back: the whole script has gone
  // through the screen when it arrives.
  const Bytes back{0, 0, 0, 0, 'S', 'E', 'N', 'D', ' ', 'M', 'E', ' ', 'B', 'A', 'C', 'K', 13};
  ASSERT_TRUE(testsupport::pumpUntil([&] { return node.received(kPort).size() >= back.size(); }));
  EXPECT_EQ(node.received(kPort), back);
  EXPECT_EQ(win->windowTitle().toStdString(), kNodeId + title);
  EXPECT_EQ(win->NodeIdentity(), kNodeId);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return win->Lights()->GreenLite()->fillColor() == QColor(0, 255, 0) ||
                                                  win->Lights()->YellowLite()->fillColor() == QColor(255, 255, 0); }));
  EXPECT_EQ(win->Ly1Display1()->bells(), 1);
  EXPECT_EQ(lineText(0), padded("SYSTEM READY"));
  EXPECT_EQ(lineText(1), padded("LINE TWO"));
  std::string wrapped;
  for (int i = 0; i < 600; ++i) wrapped.push_back(static_cast<char>('A' + i % 26));
  for (int line = 2; line < 9; ++line) EXPECT_EQ(lineText(line), wrapped.substr(static_cast<std::size_t>(line - 2) * 80, 80));
  EXPECT_EQ(lineText(9), padded(wrapped.substr(560)));
  EXPECT_EQ(lineText(10), padded("SEND ME BACK"));
  EXPECT_EQ(lineText(11), padded(""));  // the bytes behind the request are dropped
  EXPECT_EQ(win->Ly1Display1()->CursorLine(), 11);
  // Drained 200 bytes a tick: every byte read once, never more than 200 a read.
  const auto& reads = win->reads();
  EXPECT_EQ(std::accumulate(reads.begin(), reads.end(), 0), 14 + 10 + 2 + 600 + 2 + 12 + 1 + 7);
  EXPECT_EQ(*std::max_element(reads.begin(), reads.end()), 200);
  EXPECT_GE(std::count(reads.begin(), reads.end(), 200), 3);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return !win->ProcInTimer()->isActive(); }));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(kNodeId + title + " Connected to Nem") == 1; }));
  EXPECT_EQ(win->panelText(1).find("CONNECTING"), std::string::npos);

  // The window with the host's lines.
  const QImage shot = win->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "lyr1-wire.png"));
  const QWidget* display = win->Ly1Display1();
  // (The full layout may reach past a screen as small as the test's.)
  const QRect area = QRect(display->mapTo(win, QPoint(0, 0)), display->size()) & shot.rect();
  EXPECT_GT(testsupport::distinctColours(shot, area, 2), 1);

  // What the screen control hands over goes out, never more than it held.
  struct Send {
    Bytes data;
    int count;
    Bytes out;
  };
  for (const Send& c : {Send{{0, 0, 0, 1, 13}, 5, {0, 0, 0, 1, 13}}, Send{{0, 0, 0, 0, 'A', 'B', 13}, 3, {0, 0, 0}},
                        Send{{0, 0, 0, 0, 'X', 13}, 50, {0, 0, 0, 0, 'X', 13}}}) {
    const std::size_t before = node.received(kPort).size();
    emit win->Ly1Display1()->SendDataToForm(c.data, c.count);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return node.received(kPort).size() >= before + c.out.size(); }));
    // Nothing more comes.
    EXPECT_EQ(settledAfter(before), c.out) << c.count;
  }
}

TEST_F(Lyr1Wire, ANodeResetRetriesLogsOnceAndLinksAgain) {
  startNode(planOf("lyr1_reset.nem"));
  start();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return node.links(kPort) >= 1; }));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return win->panelText(1).find(" - Retrying: ") != std::string::npos; }))
      << win->panelText(1);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return node.links(kPort) >= 2; })) << "no new link";
  win->Scheduler().stop();
  // The station's link closed, quietly, and what it posted before handled:
  // no report of its end can come after the link-up below.
  win->Vor_comm().CloseLink();
  node.stop();
  ASSERT_TRUE(testsupport::pumpQueued());
  // A link-up starts a new series of errors; two errors without a link-up
  // between them write one line.
  ASSERT_TRUE(windows::post(win->handle(), WM_LINK_CONNECTED));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !win->LinkErrorFlag(); }));
  ASSERT_TRUE(ringCaughtUp());
  const std::string caption = win->windowTitle().toStdString();
  const int before = ringCount(caption + "-");
  win->Vor_comm_LinkError(1, -10054);
  win->Vor_comm_LinkError(1, -10054);
  EXPECT_EQ(win->Lights()->RedLite()->fillColor(), QColor(255, 0, 0));
  EXPECT_TRUE(win->Scheduler().armed(kSlotConnect));
  EXPECT_EQ(win->Scheduler().counter(kSlotConnect), 2);
  EXPECT_EQ(ringCountOnceIn(caption + "-", before + 1) - before, 1);
}

// The message log server that could not be had while the window loaded.
class Lyr1MessageLog : public Lyr1Wire {};

TEST_F(Lyr1MessageLog, AServerThatComesUpAfterTheLoadGetsTheStationsLines) {
  startNode({});
  // No server on the bus, and none to be started while the window loads.
  stationtest::EndStandIns({"Mossel"});
  const std::string server = install + "Bin/Mossel";
  fs::rename(server, server + ".away");
  start();
  const auto loaded = clock.clock().steadyNow();
  fs::rename(server + ".away", server);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return node.links(kPort) >= 1; })) << "no link-up";
  // The first line once the retry interval has run out makes the log.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return clock.clock().steadyNow() >= loaded + msglog::kRetryInterval; }));
  win->Scheduler().stop();
  ASSERT_FALSE(win->LinkErrorFlag());
  win->Vor_comm_LinkError(1, -10054);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount("-Source =1") == 1; }));
}

// A message log server that is registered but never serves costs the
// station one bounded try at a time.
class MessageLogRetry : public Lyr1Wire {};

TEST_F(MessageLogRetry, AServerThatNeverServesCostsOneBoundedTryAtATime) {
  startNode({});
  clock.pause();
  stationtest::ExpectOneBoundedTryAtATime(
      install, clock.clock(),
      [&] {
        start();
        win->Scheduler().stop();
      },
      [&](const std::string& line) { emit win->Ly1Display1()->LogError(QString::fromStdString(line)); });
}

class Lyr1Refused : public Lyr1Wire {
 protected:
  // Connects refused from load on: the cause logged once, the LAN line
  // once, a connect every ten ticks.
  void check(const char* field, const values::Variant& value, const std::string& cause) {
    editRow(field, value);
    start();
    win->Scheduler().stop();
    const std::string caption = win->windowTitle().toStdString();
    std::vector<int> runs;
    for (int tick = 1; tick <= 31; ++tick) {
      win->SchedulerTick();
      if (win->Scheduler().counter(kSlotConnect) == 0) runs.push_back(tick);
    }
    EXPECT_EQ(runs, (std::vector<int>{1, 11, 21, 31}));
    EXPECT_TRUE(win->Scheduler().armed(kSlotConnect));
    EXPECT_EQ(win->Lights()->RedLite()->fillColor(), QColor(255, 0, 0));
    EXPECT_NE(win->panelText(1).find(": NO Nem - CHECK LAN..."), std::string::npos) << win->panelText(1);
    EXPECT_EQ(ringCountOnceIn(caption + " LAN Error - could not find Nem", 1), 1);
    EXPECT_EQ(ringCountOnceIn(caption + " " + cause, 1), 1);
  }
};

TEST_F(Lyr1Refused, WithoutANodeAddress) { check("Kestra_Nem_IP_Address", values::Variant::null(), kNoAddressText); }

TEST_F(Lyr1Refused, WithPortZero) {
  std::string text;
  linkcontrol::LinkControl link;
  const std::int32_t refused = link.ConnectLinkText(0x7F000001, 0, 1, 1, 1, 0, 1, 0, "WS");
  ASSERT_NE(refused, 0);
  link.GetLinkErrorText(refused, text);
  check("Port_Numbers", values::Variant(std::int32_t{0}), text);
}

TEST_F(Lyr1Wire, TheOperatorsAndTheExecutivesCloseAreRefusedWithoutUserClose) {
  editRow("User_Close", values::Variant("NO"));
  start();
  EXPECT_FALSE(win->menuItem("mnuExit")->isEnabled());
  EXPECT_FALSE(win->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(win->close());
  ASSERT_TRUE(windows::post(win->handle(), 0x10 /* WM_CLOSE */));
  // Handled in turn with what was queued here: with no box open the close
  // runs (and is refused) in its handler.
  ASSERT_TRUE(testsupport::pumpQueued());
  ASSERT_TRUE(win);
  EXPECT_TRUE(win->isVisible());
  EXPECT_TRUE(win->TickGuard());
}

// The Edit menu offers Paste by the formats the clipboard says it holds and
// never reads its data: a clipboard of megabytes, or an owner that never
// answers, would hold the menu.
TEST_F(Lyr1Wire, TheEditMenuOffersPasteWithoutReadingTheClipboard) {
  start();
  win->Scheduler().stop();
  struct CountingData : QMimeData {
    mutable int reads = 0;
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    QVariant retrieveData(const QString&, QMetaType) const override {
      ++reads;
      return QStringLiteral("held");
    }
  };
  auto* data = new CountingData;
  QApplication::clipboard()->setMimeData(data);
  win->menuItem("mnuPaste")->setEnabled(false);
  win->MenuSelect(win->menuItem("mnuEdit"), true);
  EXPECT_TRUE(win->menuItem("mnuPaste")->isEnabled());
  EXPECT_EQ(data->reads, 0);
  QApplication::clipboard()->clear();
}

TEST_F(Lyr1Wire, MenuHintsPasteStateStatusPanelsAndScrollMode) {
  start();
  win->Scheduler().stop();
  struct Hint {
    const char* item;
    const char* hint;
  };
  for (const Hint h : {Hint{"mnuEtoFile", "Send Kestra data to a file."}, Hint{"mnuExit", "Quit Lyr1 Application"},
                       Hint{"mnuPtoFile", "Paste selection to a file."}, Hint{"mnuToggleScrollMode", "Toggle scroll mode/wrap mode."},
                       Hint{"idThisEmulatorMsgsOnly", "Display Messages for this Emulator Only."},
                       Hint{"mnuAbout", "Display Lyr1 About Box."}}) {
    win->MenuSelect(win->menuItem(h.item), true);
    EXPECT_EQ(win->panelText(1), h.hint) << h.item;
    win->MenuSelect(win->menuItem(h.item), false);  // by the keyboard: no hint
    EXPECT_EQ(win->panelText(1), "") << h.item;
  }
  win->MenuSelect(win->menuItem("mnuPLM"), true);  // a submenu's own item has its hint
  EXPECT_EQ(win->panelText(1), "Display Log Options.");
  win->MenuSelect(nullptr, false);
  EXPECT_EQ(win->panelText(1), "");

  // Paste follows the clipboard when the Edit menu opens with the mouse;
  // another menu leaves it as it is.
  QApplication::clipboard()->setText(QStringLiteral("some text"));
  win->MenuSelect(win->menuItem("mnuEdit"), true);
  EXPECT_TRUE(win->menuItem("mnuPaste")->isEnabled());
  QApplication::clipboard()->clear();
  win->MenuSelect(win->menuItem("mnuView"), true);
  EXPECT_TRUE(win->menuItem("mnuPaste")->isEnabled());
  win->MenuSelect(win->menuItem("mnuEdit"), false);
  EXPECT_TRUE(win->menuItem("mnuPaste")->isEnabled());
  win->MenuSelect(win->menuItem("mnuEdit"), true);
  EXPECT_FALSE(win->menuItem("mnuPaste")->isEnabled());
  // The edit-menu rule at load, and Print Buffer without an echo printer.
  for (const char* off : {"mnuCopy", "mnuPtoFile", "mnuPtoPrinter", "mnuPrintBuf"})
    EXPECT_FALSE(win->menuItem(off)->isEnabled()) << off;
  for (const char* on : {"mnuEtoFile", "mnuEtoPrinter", "mnuOpenEchoFile", "mnuMax", "mnuSelAll"})
    EXPECT_TRUE(win->menuItem(on)->isEnabled()) << on;

  // Panels: 11 panels, insert and scroll mode by click.
  for (int panel = 1; panel <= 11; ++panel) ASSERT_NE(win->Lyr1Status()->panel(panel), nullptr) << panel;
  EXPECT_EQ(win->panelText(11), "Scroll ");
  EXPECT_TRUE(win->menuItem("mnuToggleScrollMode")->isChecked());
  EXPECT_TRUE(win->Ly1Display1()->ScrollMode());
  win->Lyr1Status_PanelClick(11);
  EXPECT_EQ(win->panelText(11), "Wrap  ");
  EXPECT_FALSE(win->menuItem("mnuToggleScrollMode")->isChecked());
  EXPECT_FALSE(win->Ly1Display1()->ScrollMode());
  win->menuItem("mnuToggleScrollMode")->trigger();
  EXPECT_EQ(win->panelText(11), "Scroll ");
  EXPECT_TRUE(win->Ly1Display1()->ScrollMode());
  EXPECT_FALSE(win->Lyr1Status()->isOn(8));
  win->Lyr1Status_PanelClick(8);
  EXPECT_TRUE(win->Ly1Display1()->Insert());
  EXPECT_TRUE(win->Lyr1Status()->isOn(8));
  // Without an X server the lock panels only show the keys: two clicks
  // change nothing.
  const bool caps = win->Lyr1Status()->isOn(5);
  win->Lyr1Status_PanelClick(5);
  win->Lyr1Status_PanelClick(5);
  EXPECT_EQ(win->Lyr1Status()->isOn(5), caps);
  EXPECT_EQ(win->Lyr1Status()->text(5), "CAPS");
  EXPECT_EQ(win->Lyr1Status()->text(6), "NUM");
}

TEST(Lyr1Texts, PasteToFileNames) {
  struct Case {
    const char* chosen;
    const char* saved;
  };
  for (const Case c : {Case{"report.log", "report.txt"}, Case{"report", "report.txt"}, Case{"my.report", "my.report.txt"},
                       Case{"a.b.c.d.e", "a.b.c.txt"}, Case{"/tmp/out/report.log", "/tmp/out/report.txt"},
                       Case{"/tmp/a.b/cd", "/tmp/a.b/cd.txt"}, Case{"x.txt", "x.txt"}, Case{".txt", ".txt"}})
    EXPECT_EQ(PasteToFileName(c.chosen), c.saved) << c.chosen;
}

TEST_F(Lyr1Wire, TheKeyEditorIsOpenedAndItsEndReadsTheKeysAgain) {
  start();
  win->Scheduler().stop();
  // The keys as the editor would leave them, and a row of no key.
  {
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    db::Database database = ws.OpenDatabase(win->Ly1Display1()->FullPathName());
    db::Recordset rs = database.OpenRecordset("Ly1FunctionKeys", db::dbOpenTable);
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
      const int key = values::toLong(rs.Fields("KeyCodeReference").Value());
      if (key != 2 && key != 14) continue;
      rs.Edit();
      rs.Fields("FunctionKey_Text") = key == 2 ? values::Variant("RUN") : values::Variant::null();
      rs.Fields("Transmit") = values::Variant(key == 2);
      rs.Update();
    }
    while (rs.RecordCount() < 49) {
      rs.AddNew();
      rs.Fields("FunctionKey_Text") = values::Variant("NO KEY");
      rs.Update();
    }
    rs.Close();
    database.Close();
    ws.Close();
  }
  std::ofstream(scratch() + "/lyr1config.cue") << "1";
  win->menuItem("mnuFunctionKeys")->trigger();
  EXPECT_TRUE(win->KeyEditorOpen());
  const std::string log = scratch() + "/lyr1config.log";
  EXPECT_TRUE(testsupport::pumpUntil([&] { return readFile(log).find("ShowLyr1FKeyConfig [Long 200] [Long 240]") != std::string::npos; }))
      << readFile(log);
  // The editor's notice: the menus back, the keys read again, the object released.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !win->KeyEditorOpen(); })) << readFile(log);
  EXPECT_TRUE(win->menuItem("mnuFunctionKeys")->isEnabled());
  EXPECT_TRUE(win->menuItem("mnuHelp")->isEnabled());
  EXPECT_EQ(win->Ly1Display1()->FunctionKey(2).Text, "RUN");
  EXPECT_TRUE(win->Ly1Display1()->FunctionKey(2).Transmit);
  EXPECT_EQ(win->Ly1Display1()->FunctionKey(14).Text, " ");
  const std::string rowError = "Lyr1 Error Reading DataBase Err No. = 9";
  ASSERT_TRUE(testsupport::pumpUntil([&] { return ringCount(rowError) >= 1; }));
  // (The notice goes to every window whose caption holds "Port:" and again
  // to those whose caption holds "Lyr1": this one may get it twice. Both
  // are queued here once the editor says it posted.)
  ASSERT_TRUE(testsupport::pumpUntil([&] { return readFile(log).find("posted WM_FKEY_CONFIG_DONE") != std::string::npos; }))
      << readFile(log);
  ASSERT_TRUE(ringCaughtUp());
  const int reads = ringCount(rowError);

  // A second notice without an open editor does no harm.
  ASSERT_TRUE(windows::post(win->handle(), WM_FKEY_CONFIG_DONE, 69, 357));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(rowError) == reads + 1; }));
  EXPECT_TRUE(win->menuItem("mnuFunctionKeys")->isEnabled());
  EXPECT_FALSE(win->KeyEditorOpen());

  // Without the editor's class: a box says so and the items come back.
  ASSERT_EQ(testsupport::runProgram(scratch() + "/exe/Lyr1Config", {"-UnregServer"}).exitCode, 0);
  boxes.clear();
  win->menuItem("mnuFunctionKeys")->trigger();
  EXPECT_FALSE(win->KeyEditorOpen());
  EXPECT_TRUE(win->menuItem("mnuFunctionKeys")->isEnabled());
  EXPECT_TRUE(win->menuItem("mnuHelp")->isEnabled());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("The function key editor (Lyr1ConfigClass) is missing"), std::string::npos) << boxes[0];
}

TEST_F(Lyr1Wire, HelpDetailAndLogViews) {
  start();
  win->Scheduler().stop();
  win->menuItem("mnuDetail")->trigger();
  win->menuItem("idAllEmulatorMsgs")->trigger();
  EXPECT_TRUE(testsupport::pumpUntil([&] {
    return readFile(scratch() + "/executive.log").find("GetDetailForThisEmulator [Long " + std::to_string(emulatorId) + "]") !=
           std::string::npos;
  }));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return readFile(scratch() + "/nissel.log").find("ViewLogFile") != std::string::npos; }));
  // The install without its help file: the box gives the status and says a
  // PDF viewer may be missing.
  ASSERT_TRUE(fs::remove(install + "Bin/USER_CH06_Lyr-1.pdf"));
  boxes.clear();
  win->menuItem("mnuUsing")->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Help system return status: 2:", 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find("A PDF viewer may not be installed"), std::string::npos);
  EXPECT_NE(boxes[0].find("USER_CH06_Lyr-1.pdf is missing"), std::string::npos);
}

class Lyr1ScreenBackground : public Lyr1Wire {};

TEST_F(Lyr1ScreenBackground, TheStationShowsItsConfiguredBackgroundBeforeAnyFocus) {
  editRow("Background_Color", values::Variant(std::string("Blue")));
  start();
  win->Scheduler().stop();
  auto* d = win->Ly1Display1();
  // Started as the executive starts it: the focus is elsewhere yet.
  ASSERT_FALSE(d->hasFocus());
  const QColor blue(0, 0, 255);
  EXPECT_EQ(d->BackColor(), 0xFF0000u);
  EXPECT_EQ(QColor(d->image().pixel(1, 1)), blue);
  // Host text lands on it too: the cells behind the text are blue.
  const std::string text = "HELLO\r\n";
  const Bytes b(text.begin(), text.end());
  d->ProcessInput(b, static_cast<std::int32_t>(b.size()), false, false);
  EXPECT_EQ(QColor(d->image().pixel(40 * d->CellWidth() + 6, 2 + d->LineHeight() / 2)), blue);
  const QImage shown = d->grab().toImage();
  EXPECT_EQ(QColor(shown.pixel(shown.width() - 2, shown.height() - 2)), blue);
  // The focus still takes a colour set after the start.
  d->setBackGndColor(0x00FF00);
  EXPECT_EQ(d->BackColor(), 0xFF0000u);
  d->EnterFocus();
  EXPECT_EQ(d->BackColor(), 0x00FF00u);
  EXPECT_EQ(QColor(d->image().pixel(1, 1)), QColor(0, 255, 0));
}

TEST_F(Lyr1Wire, TheProgramLinksUpShowsTheScriptAndSaysSo) {
  startNode(planOf("lyr1_script.nem"));
  QProcess lyr1;
  lyr1.start(QString::fromStdString(testsupport::installedProgram("Lyr1")), {QString::fromStdString(commandLine())});
  ASSERT_TRUE(lyr1.waitForStarted());
  // The line the host asked back has been through the program's screen.
  const Bytes back{0, 0, 0, 0, 'S', 'E', 'N', 'D', ' ', 'M', 'E', ' ', 'B', 'A', 'C', 'K', 13};
  ASSERT_TRUE(testsupport::pumpUntil([&] { return node.received(kPort).size() >= back.size(); }));
  EXPECT_EQ(node.received(kPort), back);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return windows::findFirst(std::string(kNodeId) + rowText("ConfiguredWindowTitle")) != 0; }));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(std::string(kNodeId)) > 0 && ringCount(" Connected to Nem") > 0; }));
  lyr1.terminate();  // the "task manager": closes even when the operator may not
  EXPECT_TRUE(lyr1.waitForFinished(60000));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(" Shut Down") > 0; }));
}

// The program's window closes on TERM (above); a window in a process that
// does not ask for that, as this test's, leaves TERM its default, so that
// the process ends on it whatever it is busy with.
TEST_F(Lyr1Wire, AWindowLeavesTermToItsProcessUnlessTheProgramAsks) {
  start();
  struct sigaction term {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &term), 0);
  EXPECT_EQ(term.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace vor::lyr1
