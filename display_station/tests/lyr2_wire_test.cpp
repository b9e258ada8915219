// The Lyr2 station on the wire: start-up, link-up, host commands cut into
// blocks anywhere, replies byte for byte against the node's reference
// encoder, link faults and the window messages, in process and as the
// built program; the operator's keys, buttons, tables and panels.
#include "display_station/tests/lyr2_fixture.h"
#include "display_station/tests/message_log_retry.h"

#include <signal.h>

#include <sstream>

#include "testing/nemsim/scenario.h"

namespace vor::lyr2 {
namespace {

// The lamps are walked through their three states in one run: red while connecting, yellow once
// the clear and the link start are out, green after the first host block. Each step first waits
// for bytes at the node or for a lamp, so the checks must stay in this order.
TEST_F(Lyr2Wire, LinksUpAndSendsClearThenTheLinkStart) {
  start();
  // Before the link: red, the connecting text on line 1.
  EXPECT_EQ(win->Lights()->RedLite()->fillColor(), QColor(255, 0, 0));
  EXPECT_EQ(win->property("trafficIcon").toInt(), 2);
  EXPECT_EQ(lineText(1).substr(1, 21), kConnectingShown);
  // Taken before the link is up, because the link-up puts the node id in front of the caption. The
  // later checks build the linked caption as node id plus this text.
  const std::string title = win->WindowTitle();
  // Waits for the clear sequence and at least nine bytes behind it, so that the link start is
  // known to have begun. The rest of that block is fetched by receivedAfter, which is given its
  // full length.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return node.received(kPort).size() >= kClr.size() + 9; }));
  const Bytes got = node.received(kPort);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(kClr.size())), kClr);
  // The link start: CHI 128, FC 9 and line 0 of the cleared screen.
  nemsim::Lyr2Reference reference;
  std::uint8_t red = 1;  // the attribute of the status texts
  reference.screen().SetCmdProperties(red);
  reference.screen().ClearScreen();
  const Bytes linkStart = reference.fcLine(128, 9, 0, 0, 0);
  EXPECT_EQ(receivedAfter(kClr.size(), linkStart.size()), linkStart);
  EXPECT_EQ(win->Lights()->YellowLite()->fillColor(), QColor(255, 255, 0));  // pending until the host answers
  EXPECT_EQ(win->windowTitle().toStdString(), kNodeId + title);
  EXPECT_EQ(win->property("trafficIcon").toInt(), 1);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(kNodeId + title + " Connected to Nem") == 1; }));
  // A block from the host turns the lamps green. The scheduler's next
  // connect would be answered "already connected" (yellow) at any moment,
  // so it is stopped first.
  win->TimeScheduler().stop();
  node.send(kPort, encode("At 0 3; Text \"READY\""));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return win->Lights()->GreenLite()->fillColor() == QColor(0, 255, 0); }));
  EXPECT_EQ(lineText(3).substr(0, 5), "READY");

  // The screenshot after link-up.
  const QImage shot = win->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "lyr2-wire.png"));
  const QWidget* display = win->Display();
  // The grab covers the whole window, so the display's rectangle is mapped into window coordinates
  // first. More than one colour inside it shows that something was painted there besides the
  // background.
  const QRect area(display->mapTo(win, QPoint(0, 0)), display->size());
  EXPECT_GT(testsupport::distinctColours(shot, area, 2), 1);
}

// Paints the script once whole and keeps the cells, then feeds it again in two parts for each
// possible cut. A script of n bytes gives n - 1 passes, from 1 and n - 1 bytes up to n - 1 and 1,
// so neither part is empty.
TEST_F(Lyr2Wire, ScreenCutAtEveryBytePaintsAsUncut) {
  start();
  const Bytes script = encode(
      "Attributes 0x02; ClearScreen; Attributes 0x42; At 0 0; Text \"PROTECTED\"; Attributes 0x03; At 10 1; Text \"FIELD\"; "
      "Repeat = 0 2 79 2; Attributes 0x0C; At 75 3; Text \"WRAPS AROUND\"; InsertLines 0 5 9; "
      "At 2 6; Text \"\\xBFTAB\"; At 0 6; TabForward; Text \"X\"; DeleteChar 0 0; EraseWord 10 1; End");
  parse(script);
  const std::string whole = cells();
  for (std::size_t cut = 1; cut < script.size(); ++cut) {
    SCOPED_TRACE(cut);
    // Wipes the picture of the pass before. Otherwise a command lost at the cut could go
    // unnoticed, because its result would still be standing on the screen from the previous cut.
    parse(encode("ClearScreen; Attributes 0x02"));
    parse(Bytes(script.begin(), script.begin() + static_cast<long>(cut)));
    parse(Bytes(script.begin() + static_cast<long>(cut), script.end()));
    ASSERT_EQ(cells(), whole);
  }
}

// Station and reference are given the same screen, then the same request, and the station's bytes
// must equal the reference's. All requests run on one station and one reference, so state a
// request leaves on either side is still there for the next; a changed table order can change the
// expected bytes.
TEST_F(Lyr2Wire, RepliesEqualTheReferenceEncoders) {
  ASSERT_TRUE(startLinked());
  // One block: the screen, then each request; the node's model follows
  // the same bytes and encodes the replies it expects.
  const std::string screen =
      "Attributes 0x02; ClearScreen; Attributes 0x42; At 0 0; Text \"HEADER LINE\"; Attributes 0x05; At 3 2; Text \"\\xA3FIELD\\xBD\"; "
      "Attributes 0x01; At 0 4; Text \"UNPROTECTED\"; Repeat * 0 6 79 7; SetCursor 7 9; Attributes 0x42; "
      "At 40 2; Text \"\\xA3TWO\\xBD\\xBD\"";
  const char* requests[] = {"RequestPage", "RequestCompressedPage", "RequestPartialPage", "RequestUnprotected",
                            "RequestCursor", "SetFunctionCode 33; RequestFCI", "RequestLine 0 4",
                            "RequestFCLine 0 6", "RequestCursorLine", "RequestCursorFCLine"};
  nemsim::Lyr2Reference reference;
  reference.feed(encode(screen));
  for (const char* request : requests) {
    SCOPED_TRACE(request);
    // The node's record keeps growing over the whole test, so each reply is found by its offset.
    // The count has to be read before the block is sent, or a quick reply would already lie in
    // front of it.
    const std::size_t before = node.received(kPort).size();
    const Bytes block = encode(std::string(screen) + "; " + request);
    const auto expected = reference.replyTo(encode(request));
    // A request must yield exactly one reply from the reference; the assertion also guards the
    // access to element 0 below.
    ASSERT_EQ(expected.size(), 1u);
    node.send(kPort, block);
    EXPECT_EQ(receivedAfter(before, expected[0].size()), expected[0]);
  }
}

TEST_F(Lyr2Wire, ClearWritePageInOneBlockRepliesWithTheText) {
  ASSERT_TRUE(startLinked());
  const std::size_t before = node.received(kPort).size();
  node.send(kPort, encode("ClearScreen; At 0 0; Text \"IN ONE BLOCK\"; RequestPage"));
  // The text begins at offset 11 and one closing byte ends the reply, which leaves 3852 - 11 - 1 =
  // 3840 bytes for the page: 80 columns by 48 lines.
  const Bytes reply = receivedAfter(before, 3852);
  // Guards the range read next: 11 bytes in front plus the 12 characters of the text make 23. A
  // reply cut short by a time-out stops the test here instead of being read past its end.
  ASSERT_GE(reply.size(), 23u);
  EXPECT_EQ(std::string(reply.begin() + 11, reply.begin() + 23), "IN ONE BLOCK");
  EXPECT_EQ(reply.back(), 0x03);
}

// Two rounds of the same fault: the second shows that the station recovers fully from the first.
// Each round stops the scheduler, resets the link, checks text and lamps at rest, starts the
// scheduler again and waits for a new link.
TEST_F(Lyr2Wire, NodeResetShowsTheErrorLogsOnceAndReconnects) {
  ASSERT_TRUE(startLinked());
  const std::string caption = win->windowTitle().toStdString();
  for (int reset = 0; reset < 2; ++reset) {
    // The number of links before the reset. A reconnect is recognised further down by this count
    // having grown, not by the lamps, which are themselves under test.
    const int links = node.links(kPort);
    // No connect until the error has been seen: under load a reconnect (or
    // a refused one) could repaint the screen before the test looked.
    win->TimeScheduler().stop();
    ASSERT_TRUE(node.inject(kPort, nemsim::LinkFault::Reset));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
      const int line = win->StatusLine();
      return line > 0 && lineText(line - 1).substr(1, 21) == kConnectingShown &&
             lineText(line).find(" - ") != std::string::npos;
    }));
    if (reset == 0) {
      EXPECT_EQ(lineText(1).substr(1, 21), kConnectingShown);
      EXPECT_NE(lineText(2).find(" - "), std::string::npos) << lineText(2);
    }
    // Until a new link is made the lamps never show one: red after the
    // error, all dark once the link-lost notice follows it. The link posts
    // the notice after the error, and nothing of the link comes after it.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return win->Lights()->RedLite()->fillColor() == QColor(85, 0, 0); }))
        << "the red lamp stayed on: the link-lost notice was never handled";
    // Lets everything already queued be handled before the other two lamps are read, so that a
    // late message cannot light one of them after the check.
    ASSERT_TRUE(testsupport::pumpQueued());
    EXPECT_EQ(win->Lights()->GreenLite()->fillColor(), QColor(0, 85, 0));
    EXPECT_EQ(win->Lights()->YellowLite()->fillColor(), QColor(85, 85, 0));
    // The scheduler hands over its jobs as functions; the queued call runs each in the window's
    // thread from the event loop, as window code requires. With the window as context object, Qt
    // drops a job still queued when the window is destroyed.
    win->TimeScheduler().start(clock.clock(), [w = win.data()](std::function<void()> job) {
      QMetaObject::invokeMethod(w, std::move(job), Qt::QueuedConnection);
    });
    bool greenBeforeLink = false;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
      // The lamp is sampled on each poll, before the link count decides whether to go on waiting.
      // Looking only after the loop would miss a green lamp that was lit too early and put out
      // again.
      if (node.links(kPort) == links && win->Lights()->GreenLite()->fillColor() == QColor(0, 255, 0)) greenBeforeLink = true;
      return node.links(kPort) > links;
    })) << "no reconnect";
    EXPECT_FALSE(greenBeforeLink);
    // The station has taken the link-up when it has cleared the screen.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
      return win->Lights()->RedLite()->fillColor() == QColor(85, 0, 0) &&
             lineText(1).substr(1, 21) != kConnectingShown;
    }));
  }
  // Each reset was the first error after a link-up: one line each.
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(caption + "-") >= 2; }));
}

// The message log server that could not be had while the window loaded.
class Lyr2MessageLog : public Lyr2Wire {};

TEST_F(Lyr2MessageLog, AServerThatComesUpAfterTheLoadGetsTheStationsLines) {
  // No server on the bus, and none to be started while the window loads.
  stationtest::EndStandIns({"Mossel"});
  const std::string server = install + "Bin/Mossel";
  fs::rename(server, server + ".away");
  start();
  // Read after start has returned, so the load's failed try lies at or before this moment. Once
  // this time plus the retry interval is reached, the station is surely allowed to try again.
  const auto loaded = clock.clock().steadyNow();
  fs::rename(server + ".away", server);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return node.received(kPort).size() >= kClr.size(); })) << "no link-up";
  // The first line once the retry interval has run out makes the log.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return clock.clock().steadyNow() >= loaded + msglog::kRetryInterval; }));
  win->TimeScheduler().stop();
  // The handler is called directly to produce one line at a known moment. Its first argument shows
  // up as the source, here 0, which is the text searched for; with the scheduler stopped no
  // connect attempt adds to it.
  win->CommHndlr_LinkError(0, 10054);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount("-Source =0") == 1; }));
}

// A message log server that is registered but never serves costs the
// station one bounded try at a time.
class MessageLogRetry : public Lyr2Wire {};

TEST_F(MessageLogRetry, AServerThatNeverServesCostsOneBoundedTryAtATime) {
  // Held from before the load, so that time on this clock does not run on with the machine's speed
  // while the tries are measured.
  clock.pause();
  // The helper gets two actions: one that loads the window and stops its scheduler, and one that
  // raises the display's LogError signal with a given line. Lines therefore take the station's own
  // path to the log instead of going to the server directly.
  stationtest::ExpectOneBoundedTryAtATime(
      install, clock.clock(),
      [&] {
        start();
        win->TimeScheduler().stop();
      },
      [&](const std::string& line) { emit win->Display()->LogError(QString::fromStdString(line)); });
}

TEST_F(Lyr2Wire, TwoErrorsWithoutLinkUpLogOneLine) {
  // The node stays silent, so no link-up comes between the two errors. That is the condition for
  // the second one not being logged.
  node.setPlan(kPort, {nemsim::HelloPolicy::Silent, 0, {}});
  start();
  win->TimeScheduler().stop();
  const std::string caption = win->windowTitle().toStdString();
  for (int i = 0; i < 2; ++i) {
    // Any value other than -1 would do. It makes the check below meaningful: a counter of -1
    // afterwards can only come from the error having armed the slot anew.
    win->TimeScheduler().setCounter(kSlotConnect, 5);
    win->CommHndlr_LinkError(1, -10054);
    // Each error re-arms the connect and shows itself below the connecting text.
    EXPECT_TRUE(win->TimeScheduler().armed(kSlotConnect));
    EXPECT_EQ(win->TimeScheduler().counter(kSlotConnect), -1);
    EXPECT_EQ(win->Lights()->RedLite()->fillColor(), QColor(255, 0, 0));
  }
  // Each error writes a pair of lines, so the last pair is the newest line and the one above it.
  // The screen shows both errors although the log has room for only the first.
  const int line = win->StatusLine();
  EXPECT_EQ(lineText(line - 1).substr(1, 21), kConnectingShown);
  EXPECT_NE(lineText(line).find("-10054"), std::string::npos) << lineText(line);
  EXPECT_EQ(ringCountOnceIn(caption + "-", 1), 1);
  // The code with its sign or blank, the source as its digits.
  EXPECT_EQ(ringCountOnceIn("-10054-Source =1", 1), 1);
}

TEST_F(Lyr2Wire, AcceptedConnectsRunEveryThirdTick) {
  start();
  auto& s = win->TimeScheduler();
  s.stop();
  // Accepted connects (the link is up or pending): the third tick after
  // arming, then every third tick.
  win->ArmConnect();
  std::vector<int> counts;
  for (int i = 0; i < 7; ++i) {
    // The counter is noted before the tick, so the list shows the state each tick starts from.
    // Seven samples cover two full rounds, with connects on ticks 3 and 6, and the -1 that opens a
    // third.
    counts.push_back(s.counter(kSlotConnect));
    win->SchedulerTick();
  }
  EXPECT_EQ(counts, (std::vector<int>{-1, 0, 1, -1, 0, 1, -1}));
  EXPECT_TRUE(s.armed(kSlotConnect));
}

TEST_F(Lyr2Wire, RefusedConnectsBackOffAndLogTheCauseOnce) {
  // Port 0: every connect is refused, the one at load too.
  editRow("Port_Numbers", 0);
  start();
  win->TimeScheduler().stop();
  const std::string caption = win->windowTitle().toStdString();
  // Each refused connect from the scheduler writes the retrying text on
  // the next status line.
  std::vector<int> gaps;
  int line = win->StatusLine(), since = 0;
  // The expected gaps add up to 3 + 6 + 12 + 24 + 30 + 30 = 105 ticks, so 120 leaves a margin. A
  // station that stops trying ends the loop with fewer gaps and fails the comparison instead of
  // hanging.
  for (int tick = 0; tick < 120 && gaps.size() < 6; ++tick) {
    win->SchedulerTick();
    ++since;
    // A retry is recognised by the status line moving on; the ticks counted since the last move
    // are the gap. The waits double from 3 up to 24 and then stay at 30, where doubling would have
    // given 48.
    if (win->StatusLine() != line) {
      line = win->StatusLine();
      gaps.push_back(since);
      since = 0;
    }
  }
  EXPECT_EQ(gaps, (std::vector<int>{3, 6, 12, 24, 30, 30}));
  EXPECT_EQ(lineText(line).substr(1, 29), "RE-TRYING ZEP CONNECTION ....");
  EXPECT_EQ(win->Lights()->RedLite()->fillColor(), QColor(255, 0, 0));
  // Counts the refusal at load and the six from the ticks together: seven refusals with the same
  // cause leave one line in the log.
  EXPECT_EQ(ringCountOnceIn(caption + "-Connect refused", 1), 1);
}

TEST_F(Lyr2Wire, StatusTextsWrapAfterLine47) {
  start();
  win->TimeScheduler().stop();
  for (int i = 0; i < 46; ++i) win->ShowStatusText("line");
  EXPECT_EQ(win->StatusLine(), 47);
  EXPECT_EQ(lineText(47).substr(1, 4), "LINE");
  win->ShowStatusText("again");
  EXPECT_EQ(win->StatusLine(), 1);
  EXPECT_EQ(lineText(1).substr(1, 5), "AGAIN");
  EXPECT_EQ(lineText(47).substr(1, 4), "    ");
}

TEST_F(Lyr2Wire, WindowMessages) {
  start();
  win->TimeScheduler().stop();
  auto& s = win->TimeScheduler();
  struct Case {
    std::int64_t lParam;
    bool reload;
  };
  for (const Case c : {Case{358, false}, Case{357, true}}) {
    // The button editor had them off while it was open.
    for (const char* item : {"mnuFunctionKeys", "mnuUserButtons", "mnuHelpAbout"}) win->menuItem(item)->setEnabled(false);
    // Disarmed before each post, so that an armed slot afterwards can only come from the message
    // just handled. Of the two notices, 357 arms the reload and 358 merely gives the menu items
    // back.
    s.disarm(kSlotButtons);
    ASSERT_TRUE(windows::post(win->handle(), WM_BUTTON_CONFIG_DONE, 68, c.lParam));
    // The post is handled later from the event loop. The items were switched off above, so one of
    // them coming back tells that the handler has run and the slot can be looked at.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return win->menuItem("mnuHelpAbout")->isEnabled(); }));
    EXPECT_EQ(s.armed(kSlotButtons), c.reload) << c.lParam;
    if (c.reload) {
      // A threshold of 2 and a counter of -1 mean that the reload comes with the third tick: -1,
      // 0, 1, then the run.
      EXPECT_EQ(s.threshold(kSlotButtons), 2);
      EXPECT_EQ(s.counter(kSlotButtons), -1);
    }
  }
  // The link notices count only from this process.
  const QString gdbus = QStringLiteral("gdbus");
  // The notice is posted once from a separate process and then once from this one. The pair is
  // needed: only the second, accepted post proves that the first was turned down for its sender
  // and not for its content.
  QProcess post;
  post.start(gdbus, {"call", "--session", "--dest", QStringLiteral("com.brakmoor.vor.proc.p%1").arg(QCoreApplication::applicationPid()),
                     "--object-path", "/windows", "--method", "com.brakmoor.vor.Windows.Post",
                     QStringLiteral("uint32 %1").arg(win->handle()), QStringLiteral("uint32 %1").arg(WM_LINK_ALREADY_CONNECTED),
                     "int64 0", "int64 0"});
  ASSERT_TRUE(post.waitForFinished(60000));
  // A post that failed would leave the lamp as it was too, and the next expectation would then
  // hold without having tested anything.
  ASSERT_EQ(post.exitCode(), 0) << post.readAllStandardError().toStdString();
  {
    // The broker took the post before it answered: it is queued here.
    const testsupport::LoopClock::Paused held(clock);
    ASSERT_TRUE(testsupport::pumpQueued());
  }
  EXPECT_NE(win->Lights()->YellowLite()->fillColor(), QColor(255, 255, 0)) << post.readAllStandardError().toStdString();
  ASSERT_TRUE(windows::post(win->handle(), WM_LINK_ALREADY_CONNECTED));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return win->Lights()->YellowLite()->fillColor() == QColor(255, 255, 0); }));
}

TEST_F(Lyr2Wire, MinimizeIsDroppedWhenTheOperatorMayNotClose) {
  editRow("User_Close", std::string("NO"));
  start();
  // True from the window procedure means that the message is used up and the default minimizing
  // does not follow. The command is handed in directly, since the missing title bar button alone
  // would not cover a request that comes another way.
  EXPECT_TRUE(win->Lyr2WindowProc(WM_SYSCOMMAND, SC_MINIMIZE, 0));
  EXPECT_FALSE(win->isMinimized());
  EXPECT_FALSE(win->menuItem("mnuExit")->isEnabled());
  EXPECT_FALSE(win->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(win->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(win->close());  // refused
  EXPECT_TRUE(win->isVisible());
}

TEST_F(Lyr2Wire, DetailAndLogViewsReachTheExecutiveAndTheViewer) {
  ::setenv("VOR_TEST_ENGINEER", "1", 1);
  // The station asks for the engineer's rights while it starts, so the variable is set around this
  // call alone. Removing it straight afterwards keeps later tests in the same process from
  // starting as engineers.
  start();
  ::unsetenv("VOR_TEST_ENGINEER");
  EXPECT_TRUE(win->IsEngineer());
  ASSERT_TRUE(win->menuItem("mnuDetail")->isEnabled());
  win->menuItem("mnuDetail")->trigger();
  win->menuItem("idAllEmulatorMsgs")->trigger();
  // A log that does not exist yet reads as an empty string, so the waits below can poll for the
  // files before the other programs have created them.
  auto read = [](const std::string& name) {
    std::ifstream in(scratch() + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Waits for the whole call with its argument, not just its name: the row's id must have crossed
  // the bus as a Long.
  EXPECT_TRUE(testsupport::pumpUntil([&] {
    return read("executive.log").find("GetDetailForThisEmulator [Long " + std::to_string(emulatorId) + "]") != std::string::npos;
  })) << read("executive.log");
  EXPECT_TRUE(testsupport::pumpUntil([&] { return read("nissel.log").find("ViewLogFile") != std::string::npos; }))
      << read("nissel.log");
}

TEST_F(Lyr2Wire, AnExecutiveThatCannotBeAskedMakesNoEngineer) {
  // With its registration gone the executive cannot be reached, although the variable set next
  // would make it answer yes. The result must therefore be no engineer, together with a line in
  // the log.
  ASSERT_EQ(testsupport::runProgram(scratch() + "/exe/Ostran", {"-UnregServer"}).exitCode, 0);
  ::setenv("VOR_TEST_ENGINEER", "1", 1);
  start();
  ::unsetenv("VOR_TEST_ENGINEER");
  EXPECT_FALSE(win->IsEngineer());
  EXPECT_TRUE(testsupport::pumpUntil([&] {
    // The line carries an error number whose value is left open here. A positive number has a
    // blank in the place of the sign and a negative one a minus, so both forms are looked for.
    for (const auto& r : ring())
      if (r.find(" Lyr2 IsUserEngineer Check Error =  ") != std::string::npos ||
          r.find(" Lyr2 IsUserEngineer Check Error = -") != std::string::npos)
        return true;
    return false;
  }));
}

TEST_F(Lyr2Wire, MutatedBlocksNeverCrashTheStation) {
  start();
  win->TimeScheduler().stop();
  const Bytes seed = encode(
      "ClearScreen; Attributes 0x42; At 0 0; Text \"ABC\"; Repeat x 0 1 79 1; InsertChar 5 5; DeleteLines 0 1 40; "
      "InsertLines 0 2 47; InsertColumn 3 3; DeleteColumn 3 3; EraseWord 2 2; KBClearScreen; TabBack; TabForward; "
      "RequestFCI; RequestPage; RequestPartialPage; RequestCursor; RequestUnprotected; AskCursor; "
      "RequestCompressedPage; RequestCursorLine; RequestCursorFCLine; SetFunctionCode 4; RequestFCLine 0 1; "
      "RequestLine 1 2; SetRelays 1; SetCursor 79 47; End");
  // A fixed seed makes each run mutate the same bytes, as the standard fixes this generator's
  // sequence. A round that fails can be repeated exactly.
  std::mt19937 rng(4417);
  for (int round = 0; round < 300; ++round) {
    Bytes b = seed;
    // Overwrites 1 to 12 bytes at random places; a place may be hit twice. Lengths inside commands
    // and the command codes themselves are changed alike, while the block keeps its size.
    for (int i = 0, n = 1 + static_cast<int>(rng() % 12); i < n; ++i) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
    // The cut lies between 1 and the full size. At the full size the second part is empty, so an
    // empty block is fed as well. The station is not reset between rounds, so a command left
    // unfinished meets the bytes of the next one.
    const std::size_t cut = 1 + rng() % b.size();
    parse(Bytes(b.begin(), b.begin() + static_cast<long>(cut)));
    parse(Bytes(b.begin() + static_cast<long>(cut), b.end()));
  }
  EXPECT_LE(win->Command().pending(), ly2command::Ly2Command::kMaxPartial);
}

// Runs the installed program as a process of its own, so only the node's record and the shared log
// can be read, not the window. The start, the link and the end are all judged from those two.
TEST_F(Lyr2Wire, TheProgramLinksUpAndLogsIt) {
  QProcess lyr2;
  // The braces make a list of one entry: the whole command line reaches the program as a single
  // argument and is not split at its blanks.
  lyr2.start(QString::fromStdString(testsupport::installedProgram("Lyr2")), {QString::fromStdString(commandLine())});
  ASSERT_TRUE(lyr2.waitForStarted());
  ASSERT_TRUE(testsupport::pumpUntil([&] { return node.received(kPort).size() >= kClr.size(); }));
  const Bytes got = node.received(kPort);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(kClr.size())), kClr);
  EXPECT_TRUE(testsupport::pumpUntil([&] {
    for (const auto& r : ring())
      if (r.find(std::string(kNodeId)) != std::string::npos && r.find(" Connected to Nem") != std::string::npos) return true;
    return false;
  }));
  lyr2.terminate();  // the "task manager": closes even when the operator may not
  EXPECT_TRUE(lyr2.waitForFinished(60000));
  EXPECT_TRUE(testsupport::pumpUntil([&] {
    for (const auto& r : ring()) if (r.find(" Shut Down") != std::string::npos) return true;
    return false;
  }));
}

// The program's window closes on TERM (above); a window in a process that
// does not ask for that, as this test's, leaves TERM its default, so that
// the process ends on it whatever it is busy with.
TEST_F(Lyr2Wire, AWindowLeavesTermToItsProcessUnlessTheProgramAsks) {
  start();
  struct sigaction term {};
  // A null new action makes sigaction only report the present one, so the check does not disturb
  // the handling it looks at. The struct keyword above is needed because the type and the function
  // share their name.
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &term), 0);
  EXPECT_EQ(term.sa_handler, SIG_DFL);
}

// The station keyboard's keys through the control's translation table.
class Lyr2WireKeys : public Lyr2Wire {};

TEST_F(Lyr2WireKeys, AZepOlmKeyFromTheTranslationTableReachesTheNode) {
  editRow("Lyr2KBD_Function", std::string("Zep/Olm Orq"));
  settings::Key key;
  ASSERT_EQ(settings::Key::create(settings::Root::LocalMachine,
                                  std::string(zandorview::StationKeyTable::kKeyPath) + "\\3", settings::KEY_ALL_ACCESS,
                                  key),
            settings::kSuccess);
  // The value's name is the key's native scan code, the same 191 that the events below carry. The
  // entry has to be stored before the station starts, and under subkey 3, because that is the type
  // the row's keyboard setting selects.
  ASSERT_EQ(key.setString("191", "158,1"), settings::kSuccess);
  ASSERT_TRUE(startLinked());
  EXPECT_EQ(win->Display()->OrqType(), 3);
  EXPECT_EQ(win->Display()->keyTable().size(), 1u);
  const std::size_t from = node.received(kPort).size();
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    // The Qt key is unknown and there is no text, so the scan code is the only thing the station
    // can recognise the key by. Press and release are both sent, as a real keyboard would.
    QKeyEvent e(type, Qt::Key_unknown, Qt::NoModifier, 191, 0, 0);
    QApplication::sendEvent(win->Display(), &e);
  }
  // Built like the other requests: a fixed front part, the function code 0x18 (24) after 0x1B,
  // then the text between the bytes 2 and 3, here 0x48 0x50 0x44, which is HPD.
  const Bytes expected{0, 0, 0, 0x80, 1, 0, 0x79, 0xE0, 0, 0x1B, 0x18, 0x19, 2, 0x48, 0x50, 0x44, 3};
  EXPECT_EQ(receivedAfter(from, expected.size()), expected);
}

}  // namespace
}  // namespace vor::lyr2

namespace vor::lyr2 {
namespace {

using Fields = std::vector<std::pair<const char*, values::Variant>>;

// Counts the Alt+Page Down keystrokes that reach a control.
class AltPageDowns : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      const auto* k = static_cast<QKeyEvent*>(e);
      // The modifiers must be Alt and nothing else. As only presses are looked at, a press with
      // its release counts once.
      if (k->key() == Qt::Key_PageDown && k->modifiers() == Qt::AltModifier) ++count;
    }
    // False lets the event go on to the control, so counting does not change what the station does
    // with the key.
    return false;
  }
};

// The operator's keys, buttons, tables and panels.
class Lyr2Operator : public Lyr2Wire {
 protected:
  // Sets fields of the row at `position` (stored order) of `table` in the
  // install's configuration database; deletes it when `fields` is empty.
  void setRow(const char* table, int position, const Fields& fields) {
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    {
      // The inner block ends the life of the recordset and the database before the workspace they
      // came from is closed.
      db::Database database = ws.OpenDatabase(install + "Bin/MalvorDB.mdb");
      db::Recordset rs = database.OpenRecordset(table, db::dbOpenTable);
      rs.MoveFirst();
      // Positions count from 0 while function keys count from 1: position 4 is the entry of F5.
      // The rows are reached by stepping from the first, so the position must exist in the table.
      for (int i = 0; i < position; ++i) rs.MoveNext();
      if (fields.empty()) {
        rs.Delete();
      } else {
        rs.Edit();
        for (const auto& [f, v] : fields) rs.Fields(f) = v;
        rs.Update();
      }
      rs.Close();
      database.Close();
    }
    ws.Close();
  }

  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent e(type, key, modifiers);
      // sendEvent delivers at once, so the station's handler has run when press returns. Whatever
      // the handler posts in turn still waits in the queue.
      QApplication::sendEvent(win->Display(), &e);
    }
  }

  QPushButton* button(const char* name) { return testsupport::Named<QPushButton>(win, name); }

  // What the node gets for `act`: once `n` bytes have come, everything the
  // station sent before a mark sent after them.
  Bytes sent(const std::function<void()>& act, std::size_t n) {
    // The offset is taken before the action. Waiting for n bytes gives the station time to send,
    // and the settled remainder then holds any bytes too many as well, so comparing with the
    // result also catches extra traffic. With n = 0 an empty result means that nothing was sent.
    const std::size_t from = node.received(kPort).size();
    act();
    receivedAfter(from, n);
    return settledAfter(from);
  }

  // The same picture on the station's screen and in the node's model.
  void show(const std::string& script) {
    // The bytes go into the model and straight into the station's parser, not over the link.
    // Screen changes made by other means leave the two apart, and the replies the model computes
    // no longer fit.
    reference.feed(encode(script));
    parse(encode(script));
  }

  nemsim::Lyr2Reference reference;
};

TEST_F(Lyr2Operator, RequestsReachTheNodeAsTheReferenceHasThem) {
  // The tables are read as the window loads, so the rows must be changed before the start.
  // Position 4 is F5; position 0 is the first user button.
  setRow("FunctionKeys", 4, {{"FunctionKey_Text", "XX15"}, {"FunctionCode", 9}});
  setRow("Buttons", 0, {{"ButtonCaption", "Abc"}, {"StringToSend", "ABC"}, {"FunctionCode", 300}});
  ASSERT_TRUE(startLinked());
  win->TimeScheduler().stop();

  EXPECT_EQ(sent([&] { press(Qt::Key_F5); }, 18),
            (Bytes{0, 0, 0, 0x80, 1, 0, 0x79, 0xE0, 0, 0x1B, 0x09, 0x19, 2, 0x58, 0x58, 0x31, 0x35, 0x03}));
  EXPECT_EQ(win->Lights()->YellowLite()->fillColor(), QColor(255, 255, 0));
  // The code travels in a single byte, so the stored 300 goes out as 300 - 256 = 44, which is
  // 0x2C. F5 above has code 9 and sends 0x09 in the same place.
  EXPECT_EQ(sent([&] { button("UserDefBtn_0")->click(); }, 17),
            (Bytes{0, 0, 0, 0x80, 1, 0, 0x79, 0xE0, 0, 0x1B, 0x2C, 0x19, 2, 0x41, 0x42, 0x43, 0x03}));

  show("Attributes 0x02; ClearScreen; At 0 7; Text \"LINE SEVEN\"; Attributes 0x42; At 30 7; Text \"KEPT\"; "
       "At 0 47; Text \"BOTTOM LINE\"; SetCursor 4 7");
  Bytes expected = reference.requestLine(128, 78, 4, 7, 7);
  EXPECT_EQ(sent([&] { button("UserBtn_0")->click(); }, expected.size()), expected);

  show("SetCursor 9 47");
  // The same kind of request from the bottom line, 47, which is the last line of the screen and so
  // the edge for a request that reads from the cursor.
  expected = reference.requestLine(128, 75, 9, 47, 47);
  EXPECT_EQ(sent([&] { button("UserBtnReadLine_0")->click(); }, expected.size()), expected);
  // Transmit cursor keeps the function code of the request before it.
  expected = reference.cursor(4, 9, 47);
  EXPECT_EQ(sent([&] { press(Qt::Key_Escape); }, expected.size()), expected);
  // The line read above went out with code 75 and the cursor report has none of its own, so the
  // register must still hold 75.
  EXPECT_EQ(win->Reply().FCReg, 75);
  // A function code the control raises itself comes with its line.
  expected = reference.fcLine(128, 72, 9, 47, 47);
  EXPECT_EQ(sent([&] { press(Qt::Key_PageDown); }, expected.size()), expected);
}

TEST_F(Lyr2Operator, KeysAndButtonsAsOneTable) {
  const std::pair<int, Fields> keys[] = {
      {13, {{"FunctionKey_Text", "S13"}, {"FunctionCode", 13}}}, {48, {{"FunctionKey_Text", "A48"}, {"FunctionCode", 48}}},
      {1, {{"FunctionKey_Text", "5"}, {"FunctionCode", 256}}},   {2, {{"FunctionKey_Text", "0"}, {"FunctionCode", 256}}},
      {3, {{"FunctionKey_Text", "61"}, {"FunctionCode", 256}}},  {4, {{"FunctionKey_Text", "ABC"}, {"FunctionCode", 256}}},
      {6, {{"FunctionKey_Text", ""}, {"FunctionCode", 130}}},    {7, {{"FunctionKey_Text", "XX7"}, {"FunctionCode", -1}}}};
  // The table numbers the entries as the keys do, so entry 13 is stored at position 12.
  for (const auto& [n, fields] : keys) setRow("FunctionKeys", n - 1, fields);
  setRow("Buttons", 1, {{"StringToSend", " "}, {"FunctionCode", 24}});
  setRow("Buttons", 2, {{"StringToSend", "ABC"}, {"FunctionCode", -1}});
  ASSERT_TRUE(startLinked());
  win->TimeScheduler().stop();
  AltPageDowns posted;
  win->Display()->installEventFilter(&posted);
  // Puts a blank in place of the panel button's text. A panel button sends the blank as text,
  // while a user button whose stored text is a blank sends the cursor's line; the two rows of the
  // table below keep this difference.
  button("UserBtn_41")->setProperty("Tag", QStringLiteral(" "));
  show("Attributes 0x02; ClearScreen; At 0 3; Text \"THE CURSOR LINE\"");

  struct Case {
    const char* what;
    std::function<void()> act;
    Bytes expected;  // empty: nothing sent
    int altPageDowns;
  };
  // The returned functions are stored in the table and run long after this call, so key, modifiers
  // and name are captured by value.
  auto key = [this](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { return [=, this] { press(k, m); }; };
  auto click = [this](const char* name) { return [=, this] { button(name)->click(); }; };
  // Code 256 makes the text the number of a station key: 5 goes out as code 36 with the cursor's
  // line, while 0, 61 and ABC send nothing. An entry with code -1 sends nothing either. Each
  // function key is followed by one Alt+Page Down, even where nothing goes to the node; the
  // buttons post none.
  const Case cases[] = {
      {"Shift+F1 is entry 13", key(Qt::Key_F1, Qt::ShiftModifier), reference.request(128, 13, 0, 0, "S13"), 1},
      {"Alt+F12 is entry 48", key(Qt::Key_F12, Qt::AltModifier), reference.request(128, 48, 0, 0, "A48"), 1},
      {"station key 5", key(Qt::Key_F1), reference.requestLine(128, 36, 6, 3, 3), 1},
      {"station key 0", key(Qt::Key_F2), {}, 1},
      {"station key 61", key(Qt::Key_F3), {}, 1},
      {"station key ABC", key(Qt::Key_F4), {}, 1},
      {"code 130, blank text", key(Qt::Key_F6), reference.requestLine(128, 130, 6, 3, 3), 1},
      {"key not configured", key(Qt::Key_F7), {}, 1},
      {"panel tag of a blank", click("UserBtn_41"), reference.request(128, 24, 0, 0, " "), 0},
      {"user button tag of a blank", click("UserDefBtn_1"), reference.requestLine(128, 24, 6, 3, 3), 0},
      {"user button without a code", click("UserDefBtn_2"), {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int32_t x = 6, y = 3;
    win->Display()->SetCaret(x, y);
    posted.count = 0;
    EXPECT_EQ(sent(c.act, c.expected.size()), c.expected);
    // The keystroke is posted, so it may come after the bytes. The wait ends at the expected count
    // and the equality below then catches one too many.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return posted.count >= c.altPageDowns; }));
    EXPECT_EQ(posted.count, c.altPageDowns);
  }
}

TEST_F(Lyr2Operator, TablesReachTheWindowAndReloadOnTheEditorsNotice) {
  // Position 8 belongs to UserBtnReadLine_0, not to UserBtn_8, which lies on the batch panel. The
  // checks on UserBtn_8 and UserBtn_20 show that neither the namesake nor the neighbour of a
  // hidden button is touched.
  setRow("OperatorToolbarVisible", 8, {{"Visible", false}});
  setRow("OperatorToolbarVisible", 21, {{"Visible", false}});
  setRow("Buttons", 1, {{"ButtonCaption", "Two"}, {"ToolTip", "<b>2</b>"}});
  setRow("Buttons", 2, {{"ButtonCaption", "A&B"}, {"ToolTip", "plain"}});
  setRow("FunctionKeys", 4, {{"FunctionKey_Text", "XX15"}, {"FunctionCode", 9}});
  setRow("Lyr2PrintColorMap", 1, {{"ColorValue", 0x123456}});
  start();
  win->TimeScheduler().stop();
  // isHidden asks for the button's own state. isVisible would be false for each of these while
  // their panel is not shown, and would tell nothing about the table.
  EXPECT_TRUE(button("UserBtnReadLine_0")->isHidden());
  EXPECT_TRUE(button("UserBtn_21")->isHidden());
  EXPECT_FALSE(button("UserBtn_8")->isHidden());
  EXPECT_FALSE(button("UserBtn_20")->isHidden());
  EXPECT_EQ(button("UserDefBtn_1")->text(), "Two");
  EXPECT_EQ(button("UserDefBtn_0")->text(), "");
  // Table texts are shown as they stand: no shortcut, no markup.
  EXPECT_TRUE(button("UserDefBtn_2")->shortcut().isEmpty());
  EXPECT_NE(button("UserDefBtn_1")->toolTip().indexOf("&lt;b&gt;2&lt;/b&gt;"), -1) << button("UserDefBtn_1")->toolTip().toStdString();
  EXPECT_EQ(button("UserDefBtn_2")->toolTip(), "plain");
  EXPECT_EQ(button("UserDefBtn_0")->property("HelpContextID").toInt(), -1);
  EXPECT_EQ(win->Display()->PrintColorMap()[1], 0x123456u);

  // These changes are made while the station runs, so nothing on the window may follow until a
  // notice asks for it.
  setRow("Buttons", 1, {{"ButtonCaption", "Changed"}});
  setRow("OperatorToolbarVisible", 8, {{"Visible", true}});
  setRow("FunctionKeys", 4, {});
  setRow("Lyr2PrintColorMap", 1, {{"ColorValue", 0x654321}});
  ostrankit::VorAPICustom api;
  auto& s = win->TimeScheduler();
  // The order matters: 358 comes first and must leave the old caption in place, although the table
  // already holds the new one. Only then does 357 make the station read it.
  for (const std::int32_t lParam : {358, 357}) {
    SCOPED_TRACE(lParam);
    win->menuItem("mnuHelpAbout")->setEnabled(false);
    EXPECT_EQ(api.PostLyr2ButtonDoneMessage("Port:", lParam), 1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return win->menuItem("mnuHelpAbout")->isEnabled(); }));
    {
      // A second notice may follow: both were posted before the call returned.
      const testsupport::LoopClock::Paused held(clock);
      ASSERT_TRUE(testsupport::pumpQueued());
    }
    // Two ticks bring the counter from -1 to 1 and must change nothing; the third reads the
    // tables. The slot is disarmed afterwards, so one notice gives one reload.
    win->SchedulerTick();
    win->SchedulerTick();
    EXPECT_EQ(button("UserDefBtn_1")->text(), "Two");
    win->SchedulerTick();
    EXPECT_EQ(button("UserDefBtn_1")->text(), lParam == 357 ? "Changed" : "Two");
    EXPECT_FALSE(s.armed(kSlotButtons));
  }
  // A deleted key keeps its entry, a hidden button stays hidden, and the
  // new colours wait for the next activation.
  EXPECT_EQ(*win->ButtonTables().keys.entry(5), (station::FunctionKeyEntry{"XX15", 9}));
  EXPECT_TRUE(button("UserBtnReadLine_0")->isHidden());
  EXPECT_EQ(win->Display()->PrintColorMap()[1], 0x123456u);
  frmMainTest::activate(*win);
  EXPECT_EQ(win->Display()->PrintColorMap()[1], 0x654321u);
}

TEST_F(Lyr2Operator, AnEngineerSeesEveryOperatorButton) {
  // The same row hides the button from an operator in the test above, so a button that shows here
  // is due to the engineer's rights.
  setRow("OperatorToolbarVisible", 8, {{"Visible", false}});
  ::setenv("VOR_TEST_ENGINEER", "1", 1);
  start();
  ::unsetenv("VOR_TEST_ENGINEER");
  ASSERT_TRUE(win->IsEngineer());
  EXPECT_FALSE(button("UserBtnReadLine_0")->isHidden());
}

TEST_F(Lyr2Operator, KeyboardAttributeBarAsOneTable) {
  ::setenv("VOR_TEST_ENGINEER", "1", 1);
  start();
  ::unsetenv("VOR_TEST_ENGINEER");
  win->TimeScheduler().stop();
  zandorview::Ly2Display& d = *win->Display();
  auto colour = [this](const char* name) { return button(name)->palette().color(QPalette::Button); };
  auto fill = [this] { return testsupport::Named<QLabel>(win, "KBColorBox")->palette().color(QPalette::Window); };
  const QColor white(255, 255, 255), grey(128, 128, 128);
  for (const char* name : {"CommandINT", "CommandINV", "CommandLC", "CommandBlink", "CommandVRD", "CommandVRU"})
    EXPECT_EQ(colour(name), grey) << name;
  EXPECT_EQ(fill(), QColor(0, 192, 0));
  EXPECT_EQ(testsupport::Named<QLabel>(win, "KBColorBox")->property("Tag").toString(), "2");

  // The steps run in this order on one display and each starts from what the one before left. The
  // second click on CommandINT, for instance, brings colour 12 back to the 4 chosen first.
  struct Step {
    const char* click;
    std::function<void()> check;
  };
  const Step steps[] = {
      {"KBColorSelectBox_4", [&] { EXPECT_EQ(d.KBColor(), 4); EXPECT_EQ(fill(), QColor(0, 0, 255)); }},
      {"CommandINT",
       [&] {
         EXPECT_EQ(d.KBColor(), 12);  // colour 4 in low intensity
         EXPECT_TRUE(d.LowIntensity());
         EXPECT_EQ(colour("CommandINT"), white);
         // The control's colour has red in the lowest byte, then green, then blue, so it is taken
         // apart by hand. The fill has to follow the dimmed colour actually in use and not the
         // plain blue of colour 4.
         EXPECT_EQ(fill(), QColor(d.ForeColor() & 0xFF, (d.ForeColor() >> 8) & 0xFF, (d.ForeColor() >> 16) & 0xFF));
         EXPECT_NE(fill(), QColor(0, 0, 255));
       }},
      {"CommandINT", [&] { EXPECT_EQ(d.KBColor(), 4); EXPECT_FALSE(d.LowIntensity()); EXPECT_EQ(colour("CommandINT"), grey); }},
      {"CommandVRD", [&] { EXPECT_TRUE(d.VRDown()); EXPECT_EQ(colour("CommandVRD"), white); EXPECT_EQ(colour("CommandVRU"), grey); }},
      {"CommandVRU",
       [&] {
         EXPECT_TRUE(d.VRUp());
         // The two directions exclude each other: choosing up drops down, and its button goes grey
         // without having been clicked.
         EXPECT_FALSE(d.VRDown());
         EXPECT_EQ(colour("CommandVRU"), white);
         EXPECT_EQ(colour("CommandVRD"), grey);
       }},
      {"CommandVRU", [&] { EXPECT_FALSE(d.VRUp()); EXPECT_EQ(colour("CommandVRU"), grey); }},
      {"CommandINV", [&] { EXPECT_TRUE(d.Reverse()); EXPECT_EQ(colour("CommandINV"), white); }},
      {"CommandLC", [&] { EXPECT_TRUE(d.LargeChars()); EXPECT_EQ(colour("CommandLC"), white); }},
      {"CommandLC", [&] { EXPECT_FALSE(d.LargeChars()); EXPECT_EQ(colour("CommandLC"), grey); }},
      {"CommandBlink", [&] { EXPECT_TRUE(d.Blinking()); EXPECT_EQ(colour("CommandBlink"), white); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.click);
    button(s.click)->click();
    s.check();
  }
  // The indicators follow the control, keyboard changes included.
  std::int32_t x = 0, y = 0;
  d.SetCaret(x, y);
  d.SizeCaret();
  EXPECT_EQ(testsupport::Named<QLineEdit>(win, "ColNum")->text(), "1");
  EXPECT_EQ(testsupport::Named<QLineEdit>(win, "RowNum")->text(), "1");
  press(Qt::Key_Insert);
  EXPECT_EQ(testsupport::Named<QLabel>(win, "InsertMode")->text(), d.Insert() ? "INS" : "OVR");
  EXPECT_TRUE(d.Insert());
  // A call that fails ends its handler with a line in the log; the
  // station goes on.
  testsupport::Named<QLabel>(win, "KBColorBox")->setProperty("Tag", QStringLiteral("X"));
  // The handler turns the box's tag into a number, which fails for X. Low intensity has already
  // been switched on by then and stays on, so the click on colour 1 that follows gives 1 + 8 = 9.
  button("CommandINT")->click();
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount("-Command failed: Type mismatch - 13") == 1; }));
  button("KBColorSelectBox_1")->click();
  EXPECT_EQ(d.KBColor(), 9);  // red, in the low intensity the failed click left set
}

// Panel and button rectangles in twips, as the form places them.
struct Place {
  // Null for the user and graphic buttons, whose names are made from the frame and the position in
  // the list instead.
  const char* name;
  int left, top, width, height;
};
// Mostly columns of three at the tops 150, 520 and 900, with pairs of taller buttons between them.
// The ninth entry is UserBtnReadLine_0; UserBtn_8 stands in the batch table, so names must not be
// derived from positions here.
constexpr Place kOperatorPlaces[] = {
    {"UserBtn_0", 120, 150, 975, 375},   {"UserBtn_1", 120, 520, 975, 375},  {"UserBtn_2", 120, 900, 975, 375},
    {"UserBtn_3", 1200, 150, 975, 375},  {"UserBtn_4", 1200, 520, 975, 375}, {"UserBtn_5", 1200, 900, 975, 375},
    {"UserBtn_6", 2280, 150, 975, 375},  {"UserBtn_7", 2280, 520, 975, 375}, {"UserBtnReadLine_0", 2280, 900, 975, 375},
    {"UserBtn_9", 3345, 150, 540, 555},  {"UserBtn_10", 3350, 720, 540, 555}, {"UserBtn_11", 3980, 150, 780, 375},
    {"UserBtn_12", 3980, 520, 780, 375}, {"UserBtn_13", 3980, 900, 780, 375}, {"UserBtn_14", 4860, 150, 800, 375},
    {"UserBtn_15", 4860, 520, 800, 375}, {"UserBtn_16", 4860, 900, 800, 375}, {"UserBtn_17", 5775, 150, 800, 375},
    {"UserBtn_18", 5775, 520, 800, 375}, {"UserBtn_19", 5775, 900, 800, 375}, {"UserBtn_20", 6720, 150, 495, 555},
    {"UserBtn_21", 6720, 720, 495, 555}, {"UserBtn_64", 7360, 150, 915, 375}, {"UserBtn_65", 7360, 520, 915, 375},
    {"UserBtn_66", 7360, 900, 915, 375},
};
constexpr Place kEngineerPlaces[] = {
    {"UserBtn_43", 120, 150, 760, 375},  {"UserBtn_42", 120, 520, 760, 375},  {"UserBtn_41", 120, 900, 760, 375},
    {"UserBtn_40", 1020, 150, 760, 375}, {"UserBtn_39", 1020, 520, 760, 375}, {"UserBtn_38", 1020, 900, 760, 375},
    {"UserBtn_37", 1920, 150, 760, 375}, {"UserBtn_22", 1920, 520, 760, 375}, {"UserBtn_36", 1920, 900, 760, 375},
    {"UserBtn_35", 2805, 150, 760, 375}, {"UserBtn_34", 2805, 520, 760, 375}, {"UserBtn_33", 2805, 900, 760, 375},
    {"UserBtn_32", 3700, 150, 735, 375}, {"UserBtn_31", 3700, 520, 735, 375}, {"UserBtn_30", 3700, 900, 735, 375},
    {"UserBtn_29", 4575, 150, 720, 375}, {"UserBtn_28", 4575, 520, 720, 375}, {"UserBtn_27", 4575, 900, 720, 375},
    {"UserBtn_26", 5595, 150, 920, 375}, {"UserBtn_25", 5595, 520, 920, 375}, {"UserBtn_23", 5595, 900, 920, 375},
    {"UserBtn_24", 6645, 150, 800, 375}, {"UserBtn_44", 6645, 520, 800, 375}, {"UserBtn_45", 6645, 900, 800, 375},
    {"UserBtn_48", 7560, 150, 760, 375}, {"UserBtn_47", 7560, 520, 760, 375}, {"UserBtn_46", 7560, 900, 760, 375},
};
constexpr Place kBatchPlaces[] = {
    {"UserBtn_49", 120, 350, 975, 375},  {"UserBtn_50", 120, 720, 975, 375},  {"UserBtn_51", 1200, 150, 975, 375},
    {"UserBtn_52", 1200, 520, 975, 375}, {"UserBtn_53", 1200, 900, 975, 375}, {"UserBtn_54", 2280, 150, 975, 375},
    {"UserBtn_55", 2280, 520, 975, 375}, {"UserBtn_56", 2280, 900, 975, 375}, {"UserBtn_57", 3345, 540, 975, 375},
    {"UserBtn_58", 4440, 150, 975, 375}, {"UserBtn_59", 4440, 520, 975, 375}, {"UserBtn_60", 4440, 900, 975, 375},
    {"UserBtn_61", 5580, 150, 975, 375}, {"UserBtn_62", 5580, 520, 975, 375}, {"UserBtn_63", 5580, 900, 975, 375},
    {"UserBtn_67", 6660, 150, 495, 555}, {"UserBtn_68", 6660, 720, 495, 555}, {"UserBtn_8", 7290, 540, 975, 375},
};

QRect pixels(int left, int top, int width, int height) {
  auto px = [](int twips) { return values::pixelsFromTwips(twips); };
  // Each of the four values is converted by itself, not the right and bottom edges. The first
  // operator button at 120, 150 with 975 by 375 twips becomes 8, 10 with 65 by 25 pixels.
  return {px(left), px(top), px(width), px(height)};
}

TEST_F(Lyr2Operator, EveryButtonWhereTheFormPutsIt) {
  start();
  struct Frame {
    const char* name;
    int width;
    std::vector<Place> places;
  };
  std::vector<Place> user, graphic;
  const int userLefts[] = {140, 1150, 2180, 3195, 4210, 5240, 6255, 7280}, rowTops[] = {150, 520, 900};
  // Counts down the columns: i / 3 picks the column and i % 3 the row, so number 4 lies at left
  // 1150, top 520.
  for (int i = 0; i < 24; ++i) user.push_back({nullptr, userLefts[i / 3], rowTops[i % 3], 975, 375});
  // Counts along the rows, ten to each: number 17 is column 7 in row 1, at left 30 + 7 * 840 =
  // 5910 and top 120 + 300 = 420.
  for (int i = 0; i < 40; ++i) graphic.push_back({nullptr, 30 + 840 * (i % 10), 120 + 300 * (i / 10), 830, 285});
  const Frame frames[] = {
      {"OperatorBTNFrame", 8415, {std::begin(kOperatorPlaces), std::end(kOperatorPlaces)}},
      {"EngineerBTNFrame", 8415, {std::begin(kEngineerPlaces), std::end(kEngineerPlaces)}},
      {"BatchFrame", 8415, {std::begin(kBatchPlaces), std::end(kBatchPlaces)}},
      {"UserDefinedFrame", 8415, user},
      {"GraphicFrame", 8535, graphic},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    QFrame* frame = testsupport::Named<QFrame>(win, f.name);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->size(), pixels(0, 0, f.width, 1335).size());
    const auto buttons = frame->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
    // Only direct children are counted, and the number must equal the table's. A button left over
    // in a frame is found this way, which the lookups by name below would miss.
    EXPECT_EQ(buttons.size(), static_cast<qsizetype>(f.places.size()));
    for (std::size_t i = 0; i < f.places.size(); ++i) {
      const Place& p = f.places[i];
      const QString name = p.name ? QString::fromLatin1(p.name)
                                  : QStringLiteral("%1_%2").arg(f.width == 8535 ? "GraphicKey" : "UserDefBtn").arg(i);
      auto* b = frame->findChild<QPushButton*>(name);
      ASSERT_NE(b, nullptr) << name.toStdString();
      EXPECT_EQ(b->geometry(), pixels(p.left, p.top, p.width, p.height)) << name.toStdString();
    }
  }
  // A few captions, codes and names as the operator sees them.
  EXPECT_EQ(button("UserBtn_9")->text(), "Page Fwd ");
  EXPECT_EQ(button("UserBtn_20")->text(), QString(QChar(0x25B2)));
  EXPECT_EQ(button("UserBtn_68")->text(), QString(QChar(0x25BC)));
  EXPECT_EQ(button("UserBtn_45")->toolTip(), "Functions Catalog  \"XX13\"");
  EXPECT_EQ(button("UserBtn_33")->property("Tag").toString(), "XX16");
  EXPECT_EQ(button("UserBtn_8")->property("HelpContextID").toInt(), 16);
  EXPECT_EQ(button("UserBtnReadLine_0")->toolTip(), "Display Other ");
}

TEST_F(Lyr2Operator, PanelsInBothArrangements) {
  editRow("Startup_Screen_Size", std::string("MID SIZE"));  // the full size, not maximized
  ::setenv("VOR_TEST_ENGINEER", "1", 1);
  start();
  ::unsetenv("VOR_TEST_ENGINEER");
  win->TimeScheduler().stop();
  auto* left = testsupport::Named<QComboBox>(win, "LeftToolbar");
  auto* right = testsupport::Named<QComboBox>(win, "RightToolbar");
  const QWidget* display = win->Display();
  const QWidget* status = testsupport::Named<QFrame>(win, "StatusFrame");
  const QWidget* eng = testsupport::Named<QFrame>(win, "EngStatusFrame");
  const QWidget* showEngBar = button("ShowEngBar");
  auto frame = [this](station::Panel p) { return win->PanelFrame(p); };
  auto shown = [&] {
    std::vector<std::string> out;
    // The list index is also the panel's number, with 0 for no panel, so the loop starts at 1.
    for (int p = 1; p <= 5; ++p)
      if (!frame(static_cast<station::Panel>(p))->isHidden())
        out.push_back(frame(static_cast<station::Panel>(p))->objectName().toStdString());
    return out;
  };
  using station::Panel;

  // Full size: side by side under the screen, the engineer bar beside the
  // status bar.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return win->width() == 17000 / 15; }));
  EXPECT_EQ(display->x(), 1);
  struct Full {
    int left, right;
    std::vector<std::string> shown;
  };
  for (const Full& c : {Full{1, 4, {"OperatorBTNFrame", "BatchFrame"}}, Full{0, 0, {}}, Full{0, 5, {"GraphicFrame"}}}) {
    SCOPED_TRACE(c.left * 10 + c.right);
    left->setCurrentIndex(c.left);
    right->setCurrentIndex(c.right);
    // Called directly after the lists are set, so that the positions checked are those of this
    // choice and do not depend on a layout still waiting in the queue.
    win->LayoutFullScreen();
    EXPECT_EQ(shown(), c.shown);
    if (c.left) {
      EXPECT_EQ(frame(Panel(c.left))->pos(), QPoint(display->x(), display->y() + display->height()));
    }
    if (c.right) {
      // The right panel starts one panel width, 8415 twips or 561 pixels, from the display's left
      // edge, whether or not a left panel is shown; the pair 0 and 5 covers the empty left side.
      EXPECT_EQ(frame(Panel(c.right))->pos(), QPoint(display->x() + values::pixelsFromTwips(8415), display->y() + display->height()));
    }
    EXPECT_EQ(status->y() + status->height(), win->centralWidget()->height());
    EXPECT_EQ(eng->pos(), QPoint(status->width() + 1, status->y() + 1));
    EXPECT_TRUE(showEngBar->isHidden());
    EXPECT_FALSE(win->menuItem("mnuShowEngSts")->isEnabled());
    EXPECT_TRUE(win->menuItem("mnuFullScreen")->isChecked());
  }
  left->setCurrentIndex(1);
  right->setCurrentIndex(4);
  win->LayoutFullScreen();
  const QImage full = win->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(full, "lyr2-panels-full.png"));
  for (Panel p : {Panel::Operator, Panel::Batch})
    EXPECT_GT(testsupport::distinctColours(full, frame(p)->geometry().translated(win->centralWidget()->pos()), 2), 1);

  // Quarter size: stacked over the engineer bar or the status bar.
  struct Quarter {
    int left, right;
    bool engOpen;
  };
  // 8620 / 15 = 574 wide and (6260 + 2700 + 320) / 15 = 618 high: the quarter height with room for
  // two panels and the engineer bar. The resize alone must bring the window into the quarter
  // arrangement.
  win->resize(8620 / 15, (6260 + 2 * 1350 + 320) / 15);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return win->menuItem("mnuQuarterScreen")->isChecked(); }));
  for (const Quarter& c : {Quarter{3, 0, true}, Quarter{2, 5, true}, Quarter{2, 5, false}, Quarter{0, 0, false}}) {
    SCOPED_TRACE(c.left * 100 + c.right * 10 + c.engOpen);
    left->setCurrentIndex(c.left);
    right->setCurrentIndex(c.right);
    // setChecked does not raise triggered, so it sets only the state that the layout call below
    // reads.
    win->menuItem("mnuShowEngSts")->setChecked(c.engOpen);
    win->LayoutPanelsAboveStatus();
    EXPECT_FALSE(showEngBar->isHidden());
    EXPECT_TRUE(win->menuItem("mnuShowEngSts")->isEnabled());
    const int e = eng->y();
    // Open, the bar lies above the status bar and overlaps it by 3 pixels; closed, it starts at
    // the status bar's own top and sits to the right of it.
    EXPECT_EQ(e, c.engOpen ? status->y() - eng->height() + 3 : status->y());
    EXPECT_EQ(eng->x(), c.engOpen ? status->x() + 2 : status->width() + 2);
    // The panels are checked from below upwards: the first ends 5 pixels above the bar, and bottom
    // then moves to its top for the next. The right list's panel is the lower one, with the left's
    // directly on it. QRect's bottom is the last row inside, hence the + 1.
    int bottom = e - 5;
    if (c.right) {
      EXPECT_EQ(frame(Panel(c.right))->geometry().bottom() + 1, bottom);
      bottom = frame(Panel(c.right))->y();
    }
    if (c.left) {
      EXPECT_EQ(frame(Panel(c.left))->geometry().bottom() + 1, bottom);
      EXPECT_EQ(frame(Panel(c.left))->x(), display->x() + 3);
    }
    EXPECT_EQ(shown().size(), static_cast<std::size_t>((c.left ? 1 : 0) + (c.right ? 1 : 0)));
  }
  left->setCurrentIndex(3);
  right->setCurrentIndex(0);
  win->menuItem("mnuShowEngSts")->setChecked(true);
  win->LayoutPanelsAboveStatus();
  const QImage quarter = win->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(quarter, "lyr2-panels-quarter.png"));
  EXPECT_GT(testsupport::distinctColours(quarter, frame(Panel::User)->geometry().translated(win->centralWidget()->pos()), 2), 1);
  EXPECT_GT(testsupport::distinctColours(quarter, eng->geometry().translated(win->centralWidget()->pos()), 2), 1);
  EXPECT_LE(display->y() + display->height(), frame(Panel::User)->y());
}

}  // namespace
}  // namespace vor::lyr2

namespace vor::lyr2 {
namespace {

TEST_F(Lyr2Operator, AMissingTableIsSaidOnceAtStartUpAndTheControlKeepsItsColours) {
  {
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    db::Database database = ws.OpenDatabase(install + "Bin/MalvorDB.mdb");
    // The table is removed altogether, not just emptied, so that opening it fails. Workspace and
    // database are closed again before the station opens the same file.
    database.TableDefs().Delete("Lyr2PrintColorMap");
    database.Close();
    ws.Close();
  }
  ui::ScriptedUi boxes;
  start();
  win->TimeScheduler().stop();
  const std::string caption = win->windowTitle().toStdString();
  ASSERT_EQ(boxes.messageBoxes().size(), 1u);
  EXPECT_EQ(boxes.messageBoxes()[0].text, "Could Not open data base (FKey and Button)");
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(caption + " Lyr2 Error Opening DataBase =  3011") == 1; }));
  // No map was built: the control keeps its own.
  EXPECT_EQ(win->Display()->PrintColorMap(), zandorview::kColorTable);
  // A reload says nothing to the operator.
  win->ReloadButtonDataBase();
  EXPECT_EQ(boxes.messageBoxes().size(), 1u);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(caption + " Lyr2 Error Opening DataBase =  3011") == 2; }));
}

// The demo's two Lyr2 rows against the demo node's scenario: each station
// sends its link start, the node answers with the host's screen, and the
// lamps show the link green with the screen painted.
class Lyr2DemoLink : public Lyr2Wire {};

TEST_F(Lyr2DemoLink, BothDemoRowsShowTheLinkedLampAfterTheLinkStart) {
  // Reads the demo node's own scenario file, so a change there that no longer suits the two rows
  // shows up here. A file that could not be read would leave the text empty.
  std::ifstream in(testsupport::DemoNodeScenario());
  std::stringstream text;
  text << in.rdbuf();
  const auto parsed = nemsim::parseScenario(text.str());
  ASSERT_TRUE(parsed.ok) << parsed.error;
  // Channel 1 on a port of its own at the same node address.
  nemsim::DevicePorts second{address, kNodeId};
  std::string error;
  ASSERT_TRUE(second.start({kPort + 1}, &error)) << error;
  struct Row {
    const char* title;
    int port;
    nemsim::DevicePorts* node;
    const char* shown;
  };
  for (const Row& row : {Row{"Lyr2 Station 1", kPort, &node, "DEMO-NEM LYR2"},
                         Row{"Lyr2 Station 2", kPort + 1, &second, "DEMO-NEM LYR2 CHANNEL 1"}}) {
    SCOPED_TRACE(row.title);
    // A link without a plan in the scenario keeps the node's default behaviour. The link start's
    // answer, by contrast, must exist for both ports and is asserted.
    if (const auto plan = parsed.scenario.links.find(row.port); plan != parsed.scenario.links.end())
      row.node->setPlan(row.port, plan->second);
    ASSERT_TRUE(parsed.scenario.linkStartAnswers.count(row.port));
    row.node->setLinkStartAnswer(row.port, parsed.scenario.linkStartAnswers.at(row.port));
    // The fixture opens the row named by emulatorId, so it has to be set before start. Titles are
    // looked up because the ids belong to the database's contents.
    emulatorId = rowOf(row.title);
    ASSERT_GT(emulatorId, 0);
    start();
    // The link start is awaited separately from the lamp, so that a failure tells a station that
    // did not send from an answer that was not shown.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return row.node->linkStarts(row.port) >= 1; }))
        << "no link start; received " << row.node->received(row.port).size();
    EXPECT_TRUE(testsupport::pumpUntil([&] {
      return win->Lights()->GreenLite()->fillColor() == QColor(0, 255, 0) &&
             lineText(10).find(row.shown) != std::string::npos;
    })) << "line 10: " << lineText(10);
    // The window is deleted here so that the next row's station starts with the first one gone.
    // With the attribute off, closing does not free it as well.
    win->setAttribute(Qt::WA_DeleteOnClose, false);
    delete win.data();
  }
  second.stop();
}

}  // namespace
}  // namespace vor::lyr2
