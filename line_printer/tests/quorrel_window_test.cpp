// The line printer window in process against its own Brellan process and
// the simulated node: lines shown in order, green lamps, the caption the
// broker lists, notices from strangers ignored, a killed server re-created,
// and the screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QTreeView>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <filesystem>

#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "executive_services/tests/install_fixture.h"
#include "line_printer/quorrel/lp_form.h"
#include "line_printer/tests/quorrel_fixture.h"
#include "outside/brellan/brellan_app.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/app_support.h"
#include "testing/support/ways_in.h"
#include "testing/support/run_program.h"
#include "testing/support/screenshot.h"
#include "platform/bus/bus.h"
#include "platform/db/db.h"
#include <cctype>
#include "platform/ui/geometry.h"
#include "platform/ui/hook.h"
#include "platform/windows/window_snapshot.h"
#include "platform/values/convert.h"
#include "platform/values/variant.h"
#include <fstream>
#include <sstream>

namespace vor::quorrel {
namespace {

using QuorrelWindowTest = QuorrelFixture;

TEST_F(QuorrelWindowTest, LinesFlowInOrderUnderGreenLamps) {
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  form->show();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1; }));
  ASSERT_NE(form->serverProcess(), 0);
  ASSERT_NE(form->serverProcess(), ::getpid());
  // The broker lists the caption "<node id><title>".
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->windowTitle().startsWith("NEM01-WS01-"); }));
  EXPECT_NE(windows::findFirst("NEM01-WS01-Line Printer 1-"), 0);

  // 1,000 lines in bursts of 200, a form feed after every 63rd.
  std::vector<std::string> expected;
  for (int burst = 0; burst < 5; ++burst) {
    std::string data;
    for (int i = burst * 200 + 1; i <= burst * 200 + 200; ++i) {
      data += "LINE " + std::to_string(i) + "\r\n";
      expected.push_back("LINE " + std::to_string(i) + kEnd);
      if (i % 63 == 0) {
        data += "\f";
        expected.push_back("\f" + kEnd);
      }
    }
    ASSERT_TRUE(node.send(kPort, Bytes(data.begin(), data.end())));
  }
  // A round trip to the server for each line: on a busy machine that takes
  // long, and the wait goes on for as long as lines keep coming.
  ASSERT_TRUE(ticked([&] { return printed().size() >= expected.size(); }, 60, [&] { return printed().size(); }))
      << "the node's lines were not all shown: " << printed().size() << " of " << expected.size();
  EXPECT_EQ(printed(), expected);

  // A notice from a process other than the server changes nothing.
  windows::post(form->handle(), brellan::WM_LP_LINK_DOWN);
  ASSERT_TRUE(testsupport::pumpQueued());
  EXPECT_EQ(form->lampState(), 1);

  const QImage shot = form->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "quorrel_core.png"));
}

TEST_F(QuorrelWindowTest, AKilledServerIsReplacedAndLinesFlowAgain) {
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1; }));
  const pid_t first = form->serverProcess();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return hasLine("Created Brellan sucessfully..."); }, 60));
  EXPECT_TRUE(hasLine("WARNING Brellan not responding"));
  EXPECT_TRUE(hasLine("Re-Creating Brellan please standby..."));
  EXPECT_NE(form->serverProcess(), first);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1 && node.linked(kPort); }, 60));
  const std::string data = "LINE AGAIN\n";
  ASSERT_TRUE(node.send(kPort, Bytes(data.begin(), data.end())));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return hasLine("LINE AGAIN"); }));
}

TEST_F(QuorrelWindowTest, NodeResetShowsTheReceiveErrorLine) {
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1; }));
  ASSERT_TRUE(node.inject(kPort, nemsim::LinkFault::Reset));
  const std::string tail = " RECVError WSAECONNRESET - connection reset by peer Error Code =  10054" + kEnd;
  EXPECT_TRUE(testsupport::pumpUntil([&] {
    for (const auto& l : form->displayLines())
      if (l.ends_with(tail)) return true;
    return false;
  }));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 2; }));
}

TEST_F(QuorrelWindowTest, ScrollOrMenuLocksTheFetchAndCtrlEndUnlocks) {
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  form->show();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1; }));
  auto* display = form->findChild<QTreeView*>("TextDisplay");
  ASSERT_TRUE(display);
  display->setFocus();
  QTest::keyClick(display, Qt::Key_Up);
  EXPECT_TRUE(form->displayLocked());
  const std::string data = "LINE HELD\n";
  ASSERT_TRUE(node.send(kPort, Bytes(data.begin(), data.end())));
  // Twenty of the window's ticks go by locked, each of which would fetch.
  const auto ticks = form->softTimers().ticks();
  ASSERT_TRUE(ticked([&] { return form->softTimers().ticks() >= ticks + 20; }));
  EXPECT_FALSE(hasLine("LINE HELD"));
  QTest::keyClick(display, Qt::Key_End, Qt::ControlModifier);
  EXPECT_FALSE(form->displayLocked());
  EXPECT_TRUE(testsupport::pumpUntil([&] { return hasLine("LINE HELD"); }));

  // An open menu holds the display; closing it lets it go.
  QMenu* edit = form->menuBar()->findChildren<QMenu*>()[1];
  edit->popup(form->mapToGlobal(QPoint(10, 10)));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return form->displayLocked(); }));
  edit->hide();
  EXPECT_TRUE(testsupport::pumpUntil([&] { return !form->displayLocked(); }));
}

TEST_F(QuorrelWindowTest, EchoSettingsFromTheRow) {
  setRow("File_Capture", std::string("LOCKED ON"));
  setRow("Echo_Print", std::string("ON"));
  setRow("Local_Printer", std::string("No Such Printer 52"));
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  auto* file = form->findChild<QAction*>("mnuEchoToFile");
  auto* printer = form->findChild<QAction*>("mnuEchoPrinter");
  ASSERT_TRUE(file && printer);
  EXPECT_TRUE(file->isChecked());
  EXPECT_FALSE(file->isEnabled());
  EXPECT_EQ(file->text(), "Echo To File(Locked on)");
  EXPECT_FALSE(printer->isChecked());
  EXPECT_TRUE(hasLine("Printer defined in data base does not exist on this machine."));
  // Locked on: the printed lines reach the echo file.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1; }));
  const std::string data = "LINE TO FILE\n";
  ASSERT_TRUE(node.send(kPort, Bytes(data.begin(), data.end())));
  EXPECT_TRUE(testsupport::pumpUntil([&] {
    for (const auto& e : fs::directory_iterator(install + "EchoPrint")) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      if (text.str().find("LINE TO FILE\r\n") != std::string::npos) return true;
    }
    return false;
  }, 60));
}

TEST_F(QuorrelWindowTest, TheOperatorsTestFileIsNeverTouched) {
  const std::string mine = install + "EchoPrint/test.txt";
  std::ofstream(mine, std::ios::binary) << "the operator's own\r\n";
  const auto before = fs::last_write_time(mine);
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  std::ifstream in(mine, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "the operator's own\r\n");
  EXPECT_EQ(fs::last_write_time(mine), before);
  // And the check leaves nothing of its own behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(install + "EchoPrint"), fs::directory_iterator()), 1);
}

TEST_F(QuorrelWindowTest, NoInstallFolderIsABoxAndTheEnd) {
  settings::Key k;
  ASSERT_EQ(settings::Key::create(settings::HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH", settings::KEY_ALL_ACCESS, k),
            settings::kSuccess);
  ASSERT_EQ(k.deleteValue("PATH"), settings::kSuccess);
  ui::ScriptedUi boxes;
  form = std::make_unique<LPForm>();
  EXPECT_FALSE(form->Load("9:LINE PRINTER"));
  ASSERT_EQ(boxes.messageBoxes().size(), 1u);
  EXPECT_EQ(boxes.messageBoxes()[0].title, "Line Printer Error");
  EXPECT_NE(boxes.messageBoxes()[0].text.find("INSTALLPATH"), std::string::npos);
  EXPECT_EQ(form->serverProcess(), 0);
  EXPECT_EQ(node.links(kPort), 0);
  EXPECT_TRUE(form->displayLines().empty());
}

// The find box over the display: forward, wrapping, case-blind; Enter in
// the text only moves to the button; the text is offered again next time.
TEST_F(QuorrelWindowTest, TheFindBoxSelectsTheNextMatchAndWraps) {
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  form->show();
  // Only these lines: the server's own notices are in before the clear.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1; }));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->windowTitle().startsWith("NEM01-WS01-"); }));
  form->mnuclear_Click();
  for (const char* l : {"alpha", "NEEDLE two", "gamma", "delta", "needle five"}) form->AddDisplayLine(l);
  auto* display = form->findChild<QTreeView*>("TextDisplay");
  std::vector<std::string> found;
  bool enterSearched = true;
  QTimer::singleShot(0, [&] {
    QWidget* box = form->findForm();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Find");
    auto* text = box->findChild<QLineEdit*>("FindText");
    auto* next = box->findChild<QPushButton*>("SearchDirection");
    ASSERT_TRUE(text && next && box->findChild<QPushButton*>("CancelFind"));
    EXPECT_EQ(text->toolTip(), "Enter desired search string");
    text->setFocus();
    text->setText("needle");
    const auto rows = form->displayLines().size();
    QTest::keyClick(text, Qt::Key_Return);
    enterSearched = form->displayLines().size() != rows || display->currentIndex().row() != static_cast<int>(rows) - 1;
    for (int i = 0; i < 3; ++i) {
      next->click();
      found.push_back(form->displayLines().at(static_cast<std::size_t>(display->currentIndex().row())));
    }
    box->findChild<QPushButton*>("CancelFind")->click();
  });
  form->mnuFind_Click();
  EXPECT_FALSE(enterSearched);
  EXPECT_EQ(found, (std::vector<std::string>{"NEEDLE two" + kEnd, "needle five" + kEnd, "NEEDLE two" + kEnd}));
  EXPECT_EQ(form->findForm(), nullptr);
  EXPECT_FALSE(form->displayLocked());

  // Opened again: the last text is offered, the search starts at the top,
  // and a text nowhere in the list says so.
  std::string offered;
  QTimer::singleShot(0, [&] {
    QWidget* box = form->findForm();
    ASSERT_TRUE(box);
    auto* text = box->findChild<QLineEdit*>("FindText");
    offered = text->text().toStdString();
    text->setText("absent");
    box->findChild<QPushButton*>("SearchDirection")->click();
    box->findChild<QPushButton*>("CancelFind")->click();
  });
  form->mnuFind_Click();
  EXPECT_EQ(offered, "needle");
  EXPECT_EQ(form->displayLines().back(), "End of file" + kEnd);
}

// The find box keeps its undo steps as an ordinary box does: "ab" typed,
// Paste from the box's own menu clicked (the menu taking the focus and
// giving it back), then Ctrl+Z twice takes back the paste, then the typing.
TEST_F(QuorrelWindowTest, TheFindBoxKeepsItsUndoStepsThroughItsMenusPaste) {
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  form->show();
  // The texts the box shows: pasted, then after each Ctrl+Z.
  auto steps = [](QLineEdit* box) {
    std::vector<std::string> shown;
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("ab"));
    testsupport::putOnClipboard(QStringLiteral("XY"));
    const QPoint at = box->rect().center();
    QContextMenuEvent right(QContextMenuEvent::Mouse, at, box->mapToGlobal(at));
    QApplication::sendEvent(box, &right);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) {
      ADD_FAILURE() << "a right click opened no menu";
      return shown;
    }
    QAction* paste = nullptr;
    for (QAction* a : menu->actions())
      if (a->text().startsWith(QLatin1String("&Paste"))) paste = a;
    if (!paste) {
      menu->close();
      ADD_FAILURE() << "the menu offers no Paste";
      return shown;
    }
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(paste).center());
    if (!testsupport::pumpUntil([] { return QApplication::activePopupWidget() == nullptr; }))
      ADD_FAILURE() << "the menu stayed open after its Paste was clicked";
    shown.push_back(box->text().toStdString());
    for (int i = 0; i < 2; ++i) {
      QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
      shown.push_back(box->text().toStdString());
    }
    return shown;
  };
  std::vector<std::string> findBox;
  QTimer::singleShot(0, [&] {
    QWidget* box = form->findForm();
    ASSERT_TRUE(box);
    // Whatever fails, the box is closed, so that its loop ends.
    EXPECT_EQ(testsupport::pumpUntilActive(*box), "");
    if (auto* text = box->findChild<QLineEdit*>("FindText"))
      findBox = steps(text);
    else
      ADD_FAILURE() << "the find box has no FindText";
    box->findChild<QPushButton*>("CancelFind")->click();
  });
  form->mnuFind_Click();

  QDialog plain;
  auto* ordinary = new QLineEdit(&plain);
  plain.show();
  ASSERT_EQ(testsupport::pumpUntilActive(plain), "");
  const std::vector<std::string> reference = steps(ordinary);
  EXPECT_EQ(reference, (std::vector<std::string>{"abXY", "ab", ""})) << "the ordinary box";
  EXPECT_EQ(findBox, reference) << "pasted, then each Ctrl+Z";
  QApplication::clipboard()->clear();
}

// Start-up as the row says: the configured sizes in the lines, the limits,
// the mid-size preset with its font, portrait, the lock panel.
TEST_F(QuorrelWindowTest, StartUpFollowsTheRow) {
  setRow("Screen_Buffer_Size", std::string("5"));
  setRow("Startup_Screen_Size", std::string("MID SIZE"));
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  EXPECT_TRUE(hasLine("Kestra Line Printer Emulation Window"));
  EXPECT_TRUE(hasLine("Screen Buffer Size  = 5"));
  EXPECT_EQ(form->core().lineLimit(), 10);
  const auto lines = form->displayLines();
  const auto capture = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("File capture path   = "); });
  ASSERT_NE(capture, lines.end());
  // "<FilePath><node id>_LP<port>_<YYYYMMDD>.txt"
  EXPECT_NE(capture->find(std::string(configdb::kDemoNodeName) + "_LP50000_"), std::string::npos) << *capture;
  EXPECT_TRUE(capture->ends_with(".txt" + kEnd)) << *capture;
  EXPECT_TRUE(form->findChild<QAction*>("mnuMidSize")->isChecked());
  EXPECT_FALSE(form->findChild<QAction*>("mnuMaximize")->isChecked());
  EXPECT_EQ(form->fontSize(), 12);
  EXPECT_NEAR(ui::placementOf(*form).width, 12200, 30);
  EXPECT_TRUE(form->findChild<QAction*>("mnuPortrait")->isChecked());
  EXPECT_FALSE(form->displayLocked());
  EXPECT_TRUE(form->softTimers().armed(kPrintJobSlot));
  EXPECT_EQ(form->softTimers().threshold(kPrintJobSlot), 150);
  EXPECT_EQ(form->softTimers().threshold(kWatchdogSlot), 600);
  // Quarter Screen then halves the screen and takes the small font.
  form->findChild<QAction*>("mnuQuarter")->trigger();
  EXPECT_TRUE(form->findChild<QAction*>("mnuQuarter")->isChecked());
  EXPECT_FALSE(form->findChild<QAction*>("mnuMidSize")->isChecked());
  EXPECT_EQ(form->fontSize(), 8);
  EXPECT_NEAR(ui::placementOf(*form).width, ui::screenWidthTwips() / 2, 30);
}

// The built program with UserClose off: the operator's close is refused,
// the session's SIGTERM ends it and its server.
TEST_F(QuorrelWindowTest, UserCloseOffRefusesTheOperatorButNotTheSession) {
  setRow("User_Close", std::string("NO"));
  // Where its window writes what it shows when asked: the mark that the
  // messages posted before the asking have been handled.
  const std::string snapshots = install + "Snapshots";
  fs::create_directories(snapshots);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(windows::kSnapshotFolderVariable), QString::fromStdString(snapshots));
  QProcess quorrel;
  quorrel.setProcessEnvironment(environment);
  quorrel.setProcessChannelMode(QProcess::ForwardedChannels);
  quorrel.start(QString::fromStdString(testsupport::installedProgram("Quorrel")), {QStringLiteral("9:LINE PRINTER")});
  ASSERT_TRUE(quorrel.waitForStarted(testsupport::kLongWaitSeconds * 1000));
  windows::Handle window = 0;
  ASSERT_TRUE(testsupport::pumpUntil([&] { return (window = windows::findFirst("NEM01-WS01-Line Printer 1-")) != 0; }, 60));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return node.linked(kPort); }));
  ASSERT_TRUE(windows::post(window, windows::WM_CLOSE));
  // The window handles its messages in turn: a snapshot asked for after the
  // close is written once the close has been refused, and one asked for
  // after that once what the close set going (an end of the program) has
  // run too.
  for (int round = 1; round <= 2; ++round) {
    const std::string shot = windows::snapshotPath(snapshots, window);
    fs::remove(shot);
    ASSERT_TRUE(windows::post(window, windows::kSnapshotMessage)) << "the window went after the operator's close";
    ASSERT_TRUE(testsupport::pumpUntil([&] { return fs::exists(shot) || quorrel.state() != QProcess::Running; }))
        << "snapshot " << round << " after the operator's close was never written";
    ASSERT_EQ(quorrel.state(), QProcess::Running) << "the operator's close ended the program";
  }
  const pid_t pid = static_cast<pid_t>(quorrel.processId());
  // Its own Brellan process: the other suite process linked to the node,
  // looked for once a second until it serves on the bus.
  pid_t server = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(testsupport::kLongWaitSeconds);
  for (;;) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      if (close == std::string::npos || line.find("(Brellan)") == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t ppid;
      rest >> state >> ppid;
      const pid_t p = static_cast<pid_t>(std::stol(name));
      if (bus::Bus::session().processOf(QString("com.brakmoor.vor.Brellan.p%1").arg(p), std::chrono::milliseconds(500)) == p)
        server = p;
    }
    if (server != 0 || std::chrono::steady_clock::now() > until) break;
    testsupport::pumpUntil([] { return false; }, 1);
  }
  ASSERT_NE(server, 0) << "no Brellan process served its own name on the bus";
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(quorrel.waitForFinished(testsupport::kLongWaitSeconds * 1000));
  EXPECT_EQ(quorrel.exitStatus(), QProcess::NormalExit);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return !testsupport::processRunning(server); }));
}

}  // namespace
}  // namespace vor::quorrel
