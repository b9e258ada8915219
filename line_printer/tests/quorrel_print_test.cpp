// The line printer window's printing, clipboard and menu commands in
// process, against its own Brellan process and the simulated node: echo
// jobs and Paste to Printer as PDFs of the PDF printer, a missing printer,
// a failed job, the clipboard and Paste to File, the echo switches by
// configured mode, and the commands that only add lines.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QTreeView>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include "executive_services/common/message_log_client.h"
#include "executive_services/common/ring_log.h"
#include "line_printer/common/lp_core.h"
#include "line_printer/tests/quorrel_fixture.h"
#include "outside/brellan/brellan_app.h"
#include "platform/bus/bus.h"
#include "platform/launch/launch.h"
#include "platform/print/print.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/hook.h"
#include "platform/ui/session_end.h"
#include "testing/support/file_size_limit.h"
#include "testing/support/pdf_text.h"
#include "testing/support/screenshot.h"
#include "typer/common/status_bar.h"

namespace vor::quorrel {
namespace {

class QuorrelPrintTest : public QuorrelFixture {
 protected:
  void SetUp() override {
    QuorrelFixture::SetUp();
    if (HasFatalFailure()) return;
    pdfs = install + "PdfPrinter";
    fs::create_directories(pdfs);
    settings::Key k;
    ASSERT_EQ(settings::Key::create(settings::HKLM, std::string(print::kPrintKey), settings::KEY_ALL_ACCESS, k),
              settings::kSuccess);
    ASSERT_EQ(k.setString(std::string(print::kPdfFolderValue), pdfs), settings::kSuccess);
    setRow("Echo_Print", std::string("ON"));
    setRow("Local_Printer", std::string(print::kPdfPrinterName));
    setRow("Print_Buffer_Size", std::string("30"));
  }
  void TearDown() override {
    print::setSystemPrintersForTesting(std::nullopt);
    QuorrelFixture::TearDown();
  }

  // Loads the window and waits until its server has said the link is up
  // and complete: "Connection Complete.." is a line of its own that the
  // server's notice adds after the lamp turns, so a test that counts lines
  // waits for it first.
  void start() {
    form = std::make_unique<LPForm>();
    ASSERT_TRUE(form->Load("9:LINE PRINTER"));
    form->show();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1 && node.linked(kPort); }, 60));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return connectionComplete(); }, 60))
        << "the server's Connection Complete never came:\n" << shownLines();
  }
  bool connectionComplete() const {
    const auto lines = form->displayLines();
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.ends_with(" Connection Complete.." + kEnd); });
  }
  std::string shownLines() const {
    std::string all;
    for (const auto& l : form->displayLines()) all += l + "\n";
    return all;
  }
  void sendLines(const std::string& prefix, int count) {
    std::string data;
    for (int i = 1; i <= count; ++i) data += prefix + std::to_string(i) + "\r\n";
    ASSERT_TRUE(node.send(kPort, Bytes(data.begin(), data.end())));
  }
  std::vector<std::string> pdfFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(pdfs))
      if (e.path().extension() == ".pdf") out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::size_t> pageSizes(const std::string& pdf) {
    std::vector<std::size_t> out;
    for (const auto& page : testsupport::pdfPages(pdf)) {
      std::size_t n = 0;
      for (const auto& line : page)
        if (!line.empty()) ++n;
      out.push_back(n);
    }
    return out;
  }
  static std::string pdfText(const std::string& pdf) {
    std::string all;
    for (const auto& page : testsupport::pdfPages(pdf))
      for (const auto& line : page) all += line + "\n";
    return all;
  }
  QAction* action(const char* name) const { return form->findChild<QAction*>(name); }
  typer::VorCStatusBar* status() const { return form->findChild<typer::VorCStatusBar*>("LPStatus"); }
  QTreeView* display() const { return form->findChild<QTreeView*>("TextDisplay"); }
  // Selects the display rows whose text starts with `prefix`.
  void select(const std::string& prefix) {
    form->LockDisplay();
    auto* view = display();
    view->clearSelection();
    const auto lines = form->displayLines();
    for (int r = 0; r < static_cast<int>(lines.size()); ++r)
      if (lines[static_cast<std::size_t>(r)].starts_with(prefix))
        view->selectionModel()->select(view->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  // With the clock held: the server has taken the node's `count` lines for
  // the echo print list (its notice says how many wait there), before the
  // window's ticks fetch and print them. A server the machine holds back
  // then cannot split the lines over two jobs.
  ::testing::AssertionResult serverListed(int count) {
    if (testsupport::pumpUntil([&] { return form->echoPrinter().echoCount() >= count; }, 60))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the server listed " << form->echoPrinter().echoCount() << " of " << count
                                         << " lines for the echo printer";
  }

  std::string pdfs;
};

TEST_F(QuorrelPrintTest, EchoLinesPrintInPagesOf63AndTheJobEndsWhenTheyStop) {
  start();
  const testsupport::LoopClock::Paused held(clock);
  sendLines("ECHO ", 130);
  ASSERT_TRUE(serverListed(130));
  ASSERT_TRUE(ticked([&] { return pdfFiles().size() == 1; }));
  EXPECT_EQ(status()->text(1), "Print Job done...");
  const auto file = pdfFiles()[0];
  EXPECT_EQ(pageSizes(file), (std::vector<std::size_t>{63, 63, 4}));
  const auto pages = testsupport::pdfPages(file);
  EXPECT_NE(pages.at(0).at(0).find("ECHO 1"), std::string::npos);
}

TEST_F(QuorrelPrintTest, PasteToPrinterIsAJobOfItsOwn) {
  start();
  for (int i = 1; i <= 130; ++i) form->AddDisplayLine("SEL " + std::to_string(i));
  const testsupport::LoopClock::Paused held(clock);
  sendLines("ECHO ", 5);
  ASSERT_TRUE(serverListed(5));
  ASSERT_TRUE(ticked([&] { return form->echoPrinter().jobOpen(); }));
  select("SEL ");
  action("mnuPPrinter")->trigger();
  ASSERT_EQ(pdfFiles().size(), 1u);
  const std::string pasted = pdfFiles()[0];
  EXPECT_EQ(pageSizes(pasted), (std::vector<std::size_t>{62, 62, 6}));
  EXPECT_EQ(pdfText(pasted).find("ECHO"), std::string::npos);
  // The echo job was neither ended nor joined.
  EXPECT_TRUE(form->echoPrinter().jobOpen());
  ASSERT_TRUE(ticked([&] { return pdfFiles().size() == 2; }));
  std::string echoed;
  for (const auto& f : pdfFiles())
    if (f != pasted) echoed = f;
  EXPECT_EQ(pageSizes(echoed), std::vector<std::size_t>{5});
  EXPECT_EQ(pdfText(echoed).find("SEL"), std::string::npos);
}

TEST_F(QuorrelPrintTest, AMissingPrinterHoldsTheLinesUntilPrinterSetupNamesOne) {
  print::setSystemPrintersForTesting(std::vector<std::string>{"Shop Printer"});
  setRow("Local_Printer", std::string("Shop Printer"));
  start();
  ASSERT_TRUE(action("mnuEchoPrinter")->isChecked());
  // The printer goes away before the first job.
  print::setSystemPrintersForTesting(std::vector<std::string>{});
  const testsupport::LoopClock::Paused held(clock);
  sendLines("WAIT ", 3);
  ASSERT_TRUE(serverListed(3));
  ASSERT_TRUE(ticked([&] { return hasLine("Initial printer setup failed. "); }));
  // The job is tried again twice more, and says nothing more.
  const auto ticks = form->softTimers().ticks();
  ASSERT_TRUE(ticked([&] { return form->softTimers().ticks() > ticks + 2 * lineprinter::EchoPrinter::kIdleTicks; }));
  EXPECT_TRUE(pdfFiles().empty());
  const auto lines = form->displayLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Initial printer setup failed. " + kEnd), 1);
  EXPECT_EQ(form->echoPrinter().listSize(), 3u);

  ui::ScriptedUi dialogs;
  dialogs.answerPrinter(std::string(print::kPdfPrinterName));
  action("mnuPrtSetup")->trigger();
  EXPECT_TRUE(hasLine("Current printer is Vor PDF Printer."));
  ASSERT_TRUE(ticked([&] { return pdfFiles().size() == 1; }));
  EXPECT_EQ(pageSizes(pdfFiles()[0]), std::vector<std::size_t>{3});
  // Cancelled, nothing changes and nothing is said.
  const auto before = form->displayLines().size();
  dialogs.cancelPrinter();
  action("mnuPrtSetup")->trigger();
  EXPECT_EQ(form->displayLines().size(), before);
  EXPECT_EQ(form->echoPrinter().printerName(), print::kPdfPrinterName);
}

TEST_F(QuorrelPrintTest, AFailedJobLeavesNoPdfAndEchoPrintingOff) {
  class Failing : public lineprinter::PrintDoc {
   public:
    void text(int, int, const std::string&) override { throw lineprinter::PrintFailure{"paper jam"}; }
    void newPage() override {}
    void end() override {}
    void abort() override {}
  };
  start();
  form->setDocFactory([](const std::string&, const lineprinter::PageLayout&) { return std::make_unique<Failing>(); });
  const testsupport::LoopClock::Paused held(clock);
  sendLines("FAIL ", 4);
  ASSERT_TRUE(serverListed(4));
  ASSERT_TRUE(ticked([&] { return status()->text(1) == "Aborting Print Job -paper jam"; }));
  EXPECT_FALSE(action("mnuEchoPrinter")->isChecked());
  EXPECT_FALSE(status()->isOn(5));
  EXPECT_EQ(form->echoPrinter().listSize(), 0u);
  EXPECT_TRUE(pdfFiles().empty());
}

// A job still waiting when the window closes (TERM, or File > Exit) with the
// PDF folder's disk full: no PDF and no part file is left, and the message
// log says, once, that the job was lost and why.
class QuorrelPrintLostAtClose : public QuorrelPrintTest {
 protected:
  void TearDown() override {
    const pid_t logServer = bus::Bus::session().processOf(QStringLiteral("com.brakmoor.vor.Mossel"), std::chrono::seconds(2));
    if (logServer > 0) ::kill(logServer, SIGTERM);
    QuorrelPrintTest::TearDown();
  }
  std::vector<std::string> records(const std::string& text) const {
    std::vector<std::string> found;
    ringlog::forEachRecord(ringlog::ringFilePath(install), [&](std::string_view r) {
      if (r.find(text) != std::string_view::npos) found.emplace_back(r);
    });
    return found;
  }
  void closeWithAJobWaiting(const std::function<void()>& close) {
    ASSERT_EQ(testsupport::runProgram(testsupport::installedProgram("Mossel"), {"/REGSERVER"}).exitCode, 0);
    // The message log server runs before the disk fills, and is held until
    // the test has read the record: one started under the file size limit
    // (its idle rule ends it 5 s after its last client) would inherit it.
    msglog::MessageLog probe(msglog::kEmulation);
    ASSERT_TRUE(probe.log("probe"));
    setRow("User_Close", std::string("YES"));
    start();
    // The job waits until the close: no tick may end it first.
    const testsupport::LoopClock::Paused held(clock);
    sendLines("LOST ", 5);
    ASSERT_TRUE(serverListed(5));
    ASSERT_TRUE(ticked([&] { return form->echoPrinter().jobOpen(); }));
    const std::string caption = form->windowTitle().toStdString();
    {
      testsupport::FileSizeLimit full(1);
      close();
    }
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(fs::is_empty(pdfs)) << ::testing::PrintToString(pdfFiles());
    // The cause first: the record's end may cut a long file name.
    const std::string said = caption + " Echo print job lost at close (File too large): The print file " + pdfs;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !records(said).empty(); }, 60));
    EXPECT_EQ(records(" Echo print job lost at close").size(), 1u);
  }
};

TEST_F(QuorrelPrintLostAtClose, ByTerm) {
  struct SignalsRestored {
    ~SignalsRestored() { ui::restoreSessionEndSignals(); }
  } restored;
  closeWithAJobWaiting([&] {
    // TERM to the process, its end registered as the program registers it.
    ui::onSessionEnd(form.get(), [f = form.get()] { f->endSession(); });
    ::raise(SIGTERM);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !form->isVisible(); })) << "TERM closed nothing";
  });
}

TEST_F(QuorrelPrintLostAtClose, ByFileExit) {
  closeWithAJobWaiting([&] { action("mnuExit")->trigger(); });
}

TEST_F(QuorrelPrintTest, CopyPutsFixedWidthLinesOnTheClipboardAndPasteToFileAppends) {
  setRow("Echo_Print", std::string("OFF"));
  start();
  form->AddDisplayLine("CLIP one");
  form->AddDisplayLine("CLIP " + std::string(195, 'w'));
  form->AddDisplayLine("CLIP three");
  form->AddDisplayLine("OTHER line");
  const std::string clipFile = install + "QuorrelData/LPClipBoard9.txt";
  auto copied = [&] {
    const QString text = QApplication::clipboard()->text();
    return !text.isEmpty() && !fs::exists(clipFile);
  };

  // The editor's copy leaves its file; the next Copy starts afresh.
  launch::RecordingHook launches;
  select("OTHER");
  action("mnuClipNote")->trigger();
  ASSERT_EQ(launches.requests().size(), 1u);
  EXPECT_EQ(launches.requests()[0].kind, launch::Request::Kind::OpenInEditor);
  EXPECT_EQ(launches.requests()[0].program, clipFile);
  ASSERT_TRUE(fs::exists(clipFile));

  QApplication::clipboard()->clear();
  select("CLIP");
  action("mnuClipBoard")->trigger();
  ASSERT_TRUE(testsupport::pumpUntil(copied));
  const std::string text = QApplication::clipboard()->text().toStdString();
  // Each row ends in its character 160, which counts as one of the 180.
  const std::string nbsp = "\xC2\xA0";
  const std::string expected = "CLIP one" + nbsp + std::string(171, ' ') + "\r\n" + "CLIP " + std::string(175, 'w') +
                               "\r\n" + "CLIP three" + nbsp + std::string(169, ' ') + "\r\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(QApplication::clipboard()->text().size(), 3 * 182);

  // Paste to File writes the rows whole, and a second paste appends.
  ui::ScriptedUi dialogs;
  const std::string target = install + "pasted.txt";
  dialogs.answerFile(target);
  dialogs.answerFile(target);
  action("mnuPFile")->trigger();
  action("mnuPFile")->trigger();
  std::ifstream in(target, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  const std::string once = "CLIP one" + nbsp + "\r\nCLIP " + std::string(195, 'w') + nbsp + "\r\nCLIP three" + nbsp + "\r\n";
  EXPECT_EQ(got.str(), once + once);
  EXPECT_EQ(settings::readUserSetting(QCoreApplication::applicationName().toStdString(), "mnuPFile", "PasteToFile"),
            "pasted.txt");
  ASSERT_EQ(dialogs.fileDialogs().size(), 2u);
  EXPECT_EQ(dialogs.fileDialogs()[1].fileName, "pasted.txt");

  const QImage shot = form->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "quorrel_print.png"));
}

// The echo switches, menu and panels by configured mode.
TEST_F(QuorrelPrintTest, EchoSwitchesByConfiguredMode) {
  struct Mode {
    const char* stored;
    bool fileChecked, fileEnabled;
    const char* fileTip;
    bool printerChecked, printerEnabled;
  };
  const Mode modes[] = {
      {"OFF", false, true, "Echo To File Off", false, true},
      {"ON", true, true, "Echo To File On", true, true},
      {"LOCKED ON", true, false, "Echo To File(Locked on)", true, false},
      {"SOMETIMES", false, true, "Echo To File Off", false, true},
  };
  for (const Mode& m : modes) {
    setRow("File_Capture", std::string(m.stored));
    setRow("Echo_Print", std::string(m.stored));
    start();
    SCOPED_TRACE(m.stored);
    EXPECT_EQ(action("mnuEchoToFile")->isChecked(), m.fileChecked);
    EXPECT_EQ(action("mnuEchoToFile")->isEnabled(), m.fileEnabled);
    EXPECT_EQ(status()->panel(4)->toolTip().toStdString(), m.fileTip);
    EXPECT_EQ(status()->isOn(4), m.fileChecked);
    EXPECT_EQ(action("mnuEchoPrinter")->isChecked(), m.printerChecked);
    EXPECT_EQ(action("mnuEchoPrinter")->isEnabled(), m.printerEnabled);
    EXPECT_EQ(status()->isOn(5), m.printerChecked);
    // The printer's panel: locked on stays on, the others toggle.
    form->panelClick(5);
    const bool lockedOn = std::string(m.stored) == "LOCKED ON";
    EXPECT_EQ(action("mnuEchoPrinter")->isChecked(), lockedOn ? true : !m.printerChecked);
    // The file's menu command: locked on re-asserts itself, the others toggle.
    action("mnuEchoToFile")->trigger();
    EXPECT_EQ(action("mnuEchoToFile")->isChecked(), lockedOn ? true : !m.fileChecked);
    // Orientation from its panel.
    form->panelClick(6);
    EXPECT_EQ(status()->text(6), "Landscape ");
    EXPECT_TRUE(action("mnuLandscape")->isChecked());
    form.reset();
  }
}

TEST_F(QuorrelPrintTest, CommandsThatAddLines) {
  setRow("AlWaysOnTop", true);
  start();
  launch::RecordingHook launches;
  launches.setOpenResult(launch::kShellPathNotFound);
  action("munQuorrel")->trigger();
  EXPECT_TRUE(hasLine("On-line help is not available."));
  EXPECT_TRUE(hasLine("A PDF viewer may not be installed OR"));
  action("mnuAbout")->trigger();
  EXPECT_TRUE(hasLine("Line Printer Emulation"));
  action("mnuFind")->trigger();
  EXPECT_TRUE(hasLine("Can not use Find with always on top set."));
  EXPECT_EQ(form->findForm(), nullptr);
  // Font captions as the commands step.
  action("mnuIncrease")->trigger();
  EXPECT_EQ(action("mnuIncrease")->text(), "&Increase Font Size( 10.25)");
  action("mnuDecrease")->trigger();
  action("mnuDecrease")->trigger();
  EXPECT_EQ(action("mnuDecrease")->text(), "&Decrease Font Size( 8)");
  EXPECT_EQ(action("mnuIncrease")->text(), "&Increase Font Size");
  EXPECT_EQ(form->fontSize(), 8);
  // Clear Buffer empties the display.
  action("mnuclear")->trigger();
  EXPECT_TRUE(form->displayLines().empty()) << shownLines();
}

TEST_F(QuorrelPrintTest, TheEchoFileOpensOnlyWhenItIsThere) {
  setRow("File_Capture", std::string("OFF"));
  start();
  launch::RecordingHook launches;
  action("mnuOpenEchoFile")->trigger();
  EXPECT_TRUE(launches.requests().empty());
  const auto lines = form->displayLines();
  ASSERT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("The echo file does not exist yet: "); }));
  // Switched on, the server writes it (the path itself is its first line).
  action("mnuEchoToFile")->trigger();
  ASSERT_TRUE(action("mnuEchoToFile")->isChecked());
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    for (const auto& e : fs::directory_iterator(install + "EchoPrint"))
      if (e.path().extension() == ".txt") return true;
    return false;
  }));
  action("mnuOpenEchoFile")->trigger();
  ASSERT_EQ(launches.requests().size(), 1u);
  EXPECT_EQ(launches.requests()[0].kind, launch::Request::Kind::OpenDocument);
  EXPECT_EQ(fs::path(launches.requests()[0].program).parent_path(), fs::canonical(install + "EchoPrint"));
  EXPECT_TRUE(form->softTimers().armed(kFetchSlot));

  // The file's panel switches echo to file off and on again.
  form->panelClick(4);
  EXPECT_FALSE(action("mnuEchoToFile")->isChecked());
  EXPECT_EQ(status()->panel(4)->toolTip(), "Echo File Off");
  form->panelClick(4);
  EXPECT_TRUE(action("mnuEchoToFile")->isChecked());
  EXPECT_EQ(status()->text(1), launches.requests()[0].program);
  // The lock panel: locks, then unlocks with the fetch back at once.
  form->panelClick(7);
  EXPECT_TRUE(form->displayLocked());
  EXPECT_FALSE(form->softTimers().armed(kFetchSlot));
  form->panelClick(7);
  EXPECT_FALSE(form->displayLocked());
  EXPECT_TRUE(form->softTimers().armed(kFetchSlot));
  EXPECT_FALSE(action("mnuClipBoard")->isEnabled());
}

// Emulator Detail starts the executive when none runs; the log views hand
// the extract (this emulator's: its port's lines only) to the viewer.
TEST_F(QuorrelPrintTest, DetailAndMessageLogsReachTheirClasses) {
  start();
  const fs::path bin = fs::path(install) / "Bin";
  const std::string tests = QCoreApplication::applicationDirPath().toStdString();
  const fs::path scratch = std::getenv("VOR_TEST_SCRATCH");
  auto readAll = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  fs::create_symlink(fs::path(tests) / "fake_ostran", bin / "Ostran");
  ASSERT_EQ(testsupport::runProgram((bin / "Ostran").string(), {"-RegServer"}).exitCode, 0);
  action("mnudetail")->trigger();
  EXPECT_NE(readAll(scratch / "executive.log").find("GetDetailForThisEmulator [Long 9]"), std::string::npos)
      << readAll(scratch / "executive.log");

  fs::create_symlink(fs::path(tests) / "fake_nissel", bin / "Nissel");
  ASSERT_EQ(testsupport::runProgram((bin / "Nissel").string(), {"-RegServer"}).exitCode, 0);
  const std::string ring = ringlog::ringFilePath(install);
  const std::string extract = ringlog::extractFilePath(install);
  const std::string view = "ViewLogFile [\"" + extract + "\"] [\"" + ring + "\"]";
  auto views = [&] {
    const std::string log = readAll(scratch / "nissel.log");
    std::size_t n = 0;
    for (auto at = log.find(view); at != std::string::npos; at = log.find(view, at + 1)) ++n;
    return n;
  };
  const auto stamp = ringlog::messageLogStamp(std::chrono::system_clock::now());
  ASSERT_TRUE(ringlog::append(ring, ringlog::messageLogRecord("Line printer -Port:50000 linked", 0, stamp)));
  ASSERT_TRUE(ringlog::append(ring, ringlog::messageLogRecord("Typer -Port:50020 linked", 0, stamp)));
  action("mnuThisMessages")->trigger();
  EXPECT_EQ(views(), 1u) << readAll(scratch / "nissel.log");
  EXPECT_NE(readAll(extract).find("-Port:50000"), std::string::npos);
  EXPECT_EQ(readAll(extract).find("-Port:50020"), std::string::npos);
  action("mnuAllMessages")->trigger();
  EXPECT_EQ(views(), 2u);
}

}  // namespace
}  // namespace vor::quorrel

namespace vor::quorrel {
namespace {

// Copy and Paste to File take the lines selected when the operator chose
// them, though the closing Edit menu lets the display go on and new lines
// take the selection before the file is written.
class LpSelectionTakenWhenChosen : public QuorrelPrintTest {
 protected:
  // The Edit menu opened and closed, as choosing one of its items does.
  void throughEditMenu() {
    QMenu* edit = nullptr;
    for (QObject* o : action("mnuPFile")->associatedObjects())
      if (auto* m = qobject_cast<QMenu*>(o)) edit = m;
    ASSERT_NE(edit, nullptr);
    emit edit->aboutToShow();
    emit edit->aboutToHide();
  }
  std::vector<std::string> lines(const std::string& prefix, int count, const std::string& end) const {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back(prefix + std::to_string(i) + end);
    return out;
  }
};

// A file dialog that stays open until `whileOpen` has run.
class SlowFileDialog : public ui::ScriptedUi {
 public:
  std::function<void()> whileOpen;
  ui::FileDialogResult fileDialog(const ui::FileDialogRequest& request) override {
    if (whileOpen) whileOpen();
    return ScriptedUi::fileDialog(request);
  }
};

TEST_F(LpSelectionTakenWhenChosen, PasteToFileWritesTheLinesSelectedThoughNodeLinesArriveMeanwhile) {
  setRow("Echo_Print", std::string("OFF"));
  start();
  sendLines("LINE ", 5);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return printed().size() == 5; }));
  select("LINE ");
  throughEditMenu();
  SlowFileDialog dialog;
  const std::string target = install + "five.txt";
  dialog.answerFile(target);
  dialog.whileOpen = [&] {
    sendLines("NODE ", 3);
    // The display goes on while the box is open: the newest line is selected.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return hasLine("NODE 3"); }));
  };
  action("mnuPFile")->trigger();
  ASSERT_EQ(dialog.fileDialogs().size(), 1u);
  std::string expected;
  for (const auto& l : lines("LINE ", 5, kEnd)) expected += l + "\r\n";
  std::ifstream in(target, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), expected);
  EXPECT_EQ(status()->text(1), "Paste to file complete   ");
}

TEST_F(LpSelectionTakenWhenChosen, CopyPutsTheLinesSelectedOnTheClipboardThoughALineArrivesMeanwhile) {
  setRow("Echo_Print", std::string("OFF"));
  start();
  for (const auto& l : lines("SEL ", 5, "")) form->AddDisplayLine(l);
  select("SEL ");
  throughEditMenu();
  QApplication::clipboard()->clear();
  action("mnuClipBoard")->trigger();
  // A line of the client's own comes before the clipboard file is written
  // and becomes the selected row.
  form->AddDisplayLine("LATE line");
  const std::string clipFile = install + "QuorrelData/LPClipBoard9.txt";
  ASSERT_TRUE(testsupport::pumpUntil(
      [&] { return !QApplication::clipboard()->text().isEmpty() && !fs::exists(clipFile); }));
  std::string expected;
  for (const auto& l : lines("SEL ", 5, kEnd)) expected += lineprinter::clipboardLine(l);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected);
}

// A line that arrives while the operator holds the display locked joins the
// list without taking the operator's selection or moving the view, so that
// Copy and Paste to File take the lines the operator selected, however late
// the client's own lines come. Unlocked, the display follows the newest line.
class LpLockedSelection : public QuorrelPrintTest {
 protected:
  std::vector<int> selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : display()->selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

TEST_F(LpLockedSelection, TheClientsOwnLateLineLeavesTheSelectionAndTheView) {
  setRow("Echo_Print", std::string("OFF"));
  start();
  for (const char* line : {"KEEP one", "KEEP two", "KEEP three"}) form->AddDisplayLine(line);
  for (int i = 1; i <= 80; ++i) form->AddDisplayLine("FILL " + std::to_string(i));
  select("KEEP");
  display()->scrollToTop();
  QApplication::processEvents();
  std::vector<int> kept;
  const auto lines = form->displayLines();
  for (int r = 0; r < static_cast<int>(lines.size()); ++r)
    if (lines[static_cast<std::size_t>(r)].starts_with("KEEP")) kept.push_back(r);
  ASSERT_EQ(kept.size(), 3u);
  ASSERT_EQ(selectedRows(), kept);
  QScrollBar* scroll = display()->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 0);
  const int at = scroll->value();

  QApplication::clipboard()->clear();
  action("mnuClipBoard")->trigger();
  // The server's connection notice comes late, after the copy was asked for.
  form->ServerNotice(brellan::WM_LP_CONNECTED, 0, 0);
  QApplication::processEvents();
  ASSERT_TRUE(form->displayLines().back().ends_with("Connection Complete.." + kEnd));
  EXPECT_EQ(selectedRows(), kept);
  EXPECT_EQ(scroll->value(), at);

  const std::string clipFile = install + "QuorrelData/LPClipBoard9.txt";
  ASSERT_TRUE(testsupport::pumpUntil(
      [&] { return !QApplication::clipboard()->text().isEmpty() && !fs::exists(clipFile); }));
  std::string copied, pasted;
  for (const char* line : {"KEEP one", "KEEP two", "KEEP three"}) {
    copied += lineprinter::clipboardLine(line + kEnd);
    pasted += line + kEnd + "\r\n";
  }
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), copied);
  ui::ScriptedUi dialogs;
  const std::string target = install + "kept.txt";
  dialogs.answerFile(target);
  action("mnuPFile")->trigger();
  std::ifstream in(target, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), pasted);

  // Unlocked, the newest line is the selected one and in view.
  form->UnlockDisplay();
  form->AddDisplayLine("AFTER");
  QApplication::processEvents();
  const int last = static_cast<int>(form->displayLines().size()) - 1;
  EXPECT_EQ(selectedRows(), std::vector<int>{last});
  EXPECT_EQ(scroll->value(), scroll->maximum());
}

}  // namespace
}  // namespace vor::quorrel
