// The viewer window driven in this process through its connection class,
// its menus and its Document Selection box, as a client and an operator
// would: listings with their status panels, the hexadecimal cap, DMPSAVE
// documents, the log views, the open dialog, bad documents, the stored
// settings and the window placement.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTimer>

#include <filesystem>

#include "configurator/about/about.h"
#include "executive_services/common/ring_log.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/geometry.h"
#include "platform/ui/keys.h"
#include "platform/values/twips.h"
#include "testing/support/app_support.h"
#include "testing/support/box_paste.h"
#include "testing/support/drops.h"
#include "viewer/nissel/tests/nissel_support.h"
#include "viewer/nissel/text_view.h"
#include "viewer/tests/test_support.h"

namespace vor::nissel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace viewertest;

// The four format entries and the two DMPSAVE marks, as a string of 0/1.
std::string marks(frmViewer* w) {
  std::string s;
  // The order of these names is what the expected strings elsewhere in the tests rely on: "100000"
  // is octal, "010000" hex, "001000" raw hex, "000100" ASCII, and "000001" the mark of the
  // Document Selection's DMPSAVE entry. A name added or moved here changes them all.
  for (const char* name : {"mnuOctal", "mnuHex", "mnuRawHex", "mnuAll", "mnQFormat", "mnuQFormatDocSelect"})
    s += w->action(name)->isChecked() ? '1' : '0';
  return s;
}

// Names only, without their folder, and sorted, because a directory is walked in no set order. A
// folder that does not exist throws and fails the test.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Shows the worked example in `w` through the document box.
void showExample(frmViewer* w, const std::string& path) {
  // Setting the text loads nothing by itself; the Enter handler starts the load. No tick is needed
  // after it, unlike after a client's request, but callers still have to settle the window before
  // they read the view.
  w->address()->setEditText(QString::fromStdString(path));
  w->cmbAddress_Enter();
}

using NisselWindow = ViewerTest;

TEST_F(NisselWindow, AFileDroppedOnTheDocumentSelectionGivesItsPath) {
  frmViewer* w = open();
  w->show();
  // The drop is aimed at the line edit inside the combo box, the part that takes the text.
  testsupport::expectPathDrops(*w->address()->lineEdit(), document("dropped.txt", "text"));
}

// A paste into the document box is undone alone, the typing before it
// kept, by the keys and by the menu alike.
TEST_F(NisselWindow, APasteIntoTheDocumentBoxIsUndoneAlone) {
  frmViewer* w = open();
  w->show();
  testsupport::expectPasteUndoneAlone(w->address());
}

// Follows one request from the client's call to the finished listing, with the panels, marks,
// pointer and output file that it leaves. It calls the member by its number, where the other tests
// call by name.
TEST_F(NisselWindow, MemoryImageListedWithItsHeaderPanels) {
  const std::string path = document("EXAMPLE.MEM", exampleMem());
  C_FTConnection object(*process);
  std::vector<bus::Value> args{path};
  bus::CallArgs byId(args);
  object.invokeId(C_FTConnection::kViewSelectedDocument, byId);
  frmViewer* w = object.window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->address()->currentText().toStdString(), path);
  EXPECT_EQ(w->CurrentViewKind, kDocument);

  // The request returns at once; the load comes with the timer's tick.
  tick(499ms);
  // At 499 ms the view must still be empty, and the one further millisecond sets the load off, so
  // the two ticks together pin the delay at 500 ms.
  EXPECT_EQ(w->view()->text(), "");
  tick(1ms);
  ASSERT_TRUE(settle(w));
  EXPECT_EQ(w->view()->text(), exampleOctalLine());
  const std::vector<std::string> panels{path, "Done", "Logical device =  0 ", "Start Address = 100 ",
                                        "Data length = 2 ", "Data Format =  24 ", "Kestra OCTAL Format  "};
  // Panels are numbered from 1 and the vector from 0, hence the i - 1.
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(w->panel(i), panels[static_cast<std::size_t>(i - 1)]) << "panel " << i;
  EXPECT_EQ(marks(w), "100000");
  EXPECT_EQ(w->CurrentViewFormat, kOctal);
  EXPECT_TRUE(w->action("mnuMenBias")->isEnabled());
  // The arrow shows that no busy pointer is left behind once the load is over.
  EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
  // The listing took the place of FTSpecial.txt, and nothing else is left.
  EXPECT_EQ(readFile(install + "FERRULEData/FTSpecial.txt"), exampleOctalLine());
  EXPECT_EQ(filesIn(install + "FERRULEData"), std::vector<std::string>{"FTSpecial.txt"});
}

// The cap counts the whole document, header included, and is itself allowed: 8,000,001 bytes bring
// the box and 8,000,000 are listed.
TEST_F(NisselWindow, HexadecimalListingsStopAtEightMillionBytes) {
  frmViewer* w = open();
  // The header takes 48 bytes, which are subtracted so that the document's total size, not its
  // data, lands just over the cap here and exactly on it in the next line.
  const std::string over = document("OVER.MEM", memHeader(2, 0, 1, 24) + std::string(8'000'001 - 48, '\x41'));
  const std::string cap = document("CAP.MEM", memHeader(2, 0, 1, 24) + std::string(8'000'000 - 48, '\x41'));

  // A listing is put up first, so that the refused document has something to leave in place.
  showExample(w, document("FIRST.MEM", exampleMem()));
  ASSERT_TRUE(settle(w));
  w->address()->setEditText(QString::fromStdString(over));
  // The answer has to be waiting before the command runs, since the box comes up in the course of
  // it.
  ui->answerMessageBox(ui::kAnswerOk);
  w->mnuHex_Click();
  ASSERT_TRUE(settle(w));
  ASSERT_EQ(ui->messageBoxes().size(), 1u);
  EXPECT_EQ(ui->messageBoxes()[0].text, "File too large to view.");
  EXPECT_EQ(ui->messageBoxes()[0].title, "File view error");
  EXPECT_EQ(ui->messageBoxes()[0].style, ui::kIconExclamation | ui::kSetForeground);
  // The Hex mark stays, and the view keeps the earlier listing.
  EXPECT_EQ(marks(w), "010000");
  EXPECT_EQ(w->panel(7), "Kestra HEX Format  ");
  EXPECT_EQ(w->CurrentViewFormat, kHex);
  EXPECT_EQ(w->view()->text(), exampleOctalLine());

  w->address()->setEditText(QString::fromStdString(cap));
  w->mnuRawHex_Click();
  ASSERT_TRUE(settle(w));
  // Still the one box from the document before: the one of exactly the cap's size brought none.
  EXPECT_EQ(ui->messageBoxes().size(), 1u);
  EXPECT_EQ(w->panel(2), "Done");
  EXPECT_EQ(marks(w), "001000");
  // 16 bytes a line, from the header on.
  EXPECT_EQ(w->view()->model()->lineCount(), 8'000'000u / 16 + 1);
  // Offset 0x30 is 48, the first byte after the header, so this line holds nothing but the filler
  // 0x41, the letter A.
  EXPECT_EQ(w->view()->model()->lineText(3), "00000030  41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 AAAAAAAAAAAAAAAA");
}

// The kind of document is settled during the call, so the label and the mark are there before any
// tick. Only the text waits for the timer.
TEST_F(NisselWindow, QfileShowsDmpsaveAtOnceAndItsListingAfterTheTick) {
  const std::string path = document("DUMP.BIN", exampleQfile());
  C_FTConnection object(*process);
  // The name is written in lower case on purpose of the check: members are found by name whatever
  // the case.
  call(object, "viewselecteddocument", {path});
  frmViewer* w = object.window();
  EXPECT_EQ(w->panel(7), "DMPSAVE Documents  ");
  EXPECT_EQ(w->CurrentViewKind, kQfile);
  EXPECT_EQ(marks(w), "000001");
  EXPECT_EQ(w->view()->text(), "");
  tick(500ms);
  ASSERT_TRUE(settle(w));
  EXPECT_EQ(w->view()->text(), exampleQfileListing());
  EXPECT_EQ(w->panel(1), path);
  EXPECT_EQ(w->panel(2), "Done");
  EXPECT_EQ(w->panel(7), "DMPSAVE Documents  ");
}

// Stored values are texts and pass through two steps, reading and fitting. "1e2" reads as 100,
// while "abc" and "x1" are no numbers and give 10. An empty height gives 10000, which is then cut
// to the screen less 500 if the screen is lower than that.
TEST_F(NisselWindow, StoredPlacementIsFittedToTheScreen) {
  // The expected values are worked out from the screen the test runs on, so the cases hold for any
  // screen size that the stored numbers suit.
  const double screenW = ui::screenWidthTwips(), screenH = ui::screenHeightTwips();
  ASSERT_GT(screenW, 0);
  struct Case {
    const char *top, *left, *width, *height;
    double eTop, eLeft, eWidth, eHeight;
  } cases[] = {
      {"100", "200", "30000", "4000", 100, 200, screenW - 500, 4000},
      {"-200", "abc", "6000", "", 10, 10, 6000, 10000 > screenH ? screenH - 500 : 10000},
      {"1e2", "x1", "5000", "99999", 100, 10, 5000, screenH - 500},
  };
  // Twips as the window has them: whole pixels.
  auto onPixels = [](double twips) { return values::twipsFromPixels(values::pixelsFromTwips(twips)); };
  for (const auto& c : cases) {
    // All four keys are written before the window is opened, because it takes its placement from
    // them as it is made.
    for (auto [key, value] : {std::pair{"Top", c.top}, {"Left", c.left}, {"Width", c.width}, {"Height", c.height}})
      settings::writeUserSetting(kSettingsApp, "FTView", key, value);
    frmViewer* w = open();
    const ui::Placement p = ui::placementOf(*w);
    EXPECT_EQ(p.top, onPixels(c.eTop)) << c.top;
    EXPECT_EQ(p.left, onPixels(c.eLeft)) << c.left;
    EXPECT_EQ(p.width, onPixels(c.eWidth)) << c.width;
    EXPECT_EQ(p.height, onPixels(c.eHeight)) << c.height;
    // A client's request puts it back the same way.
    w->resize(50, 50);
    // The window was shrunk just before, so the width checked next can only come from this second
    // placement.
    w->PlaceViewerWindow();
    EXPECT_EQ(ui::placementOf(*w).width, onPixels(c.eWidth));
    // Closing stores the window's own placement under the same keys. The next case writes all four
    // again, so nothing carries over.
    w->close();
  }
}

// The first three documents fail in the conversion and are reported in the panels, without a box.
// The last two are stopped by a box. In each case the view must keep the listing of GOOD.MEM.
TEST_F(NisselWindow, BadDocumentsLeaveTheViewAsItWas) {
  frmViewer* w = open();
  showExample(w, document("GOOD.MEM", exampleMem()));
  ASSERT_TRUE(settle(w));
  // The device field holds "ab", which is no number; the other header fields and the data word are
  // in order, so the device alone is to blame.
  const std::string badDevice = document("BAD.MEM", memHeaderFields("ab", "100", "2", "24") + words24({1}));
  const std::string badBin = document("BAD.BIN", "not a binary file at all, not at all");
  const std::string missingMem = folder + "/GONE.MEM";
  // No notes.doc is written by this test, yet its box speaks of the extension: that is checked
  // before the file is looked for. The missing .txt passes that check and fails at the next, with
  // the panels left as they stood during the request.
  struct Case {
    std::string path;
    std::string panel1;       // empty: not looked at
    std::string panel2;       // empty: not looked at
    std::string box, title;   // a message box, if any
  } cases[] = {
      {badDevice, "Error invalid logical device for file - " + badDevice, "Process Request Failed", "", ""},
      {badBin, "Unable to process " + badBin + " - not a compatable binary file!.", "Process Request Failed", "", ""},
      {missingMem, "Failed to open Input File - " + missingMem, "Process Request Failed", "", ""},
      {folder + "/notes.doc", "", "", "Invalid file extension", "Nissel Error"},
      {folder + "/gone.txt", folder + "/gone.txt", "Processing Request", "The file was not found",
       "Error on CheckDocumentType"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The boxes pile up over the whole test, so each case counts from where the one before left
    // off.
    const std::size_t boxes = ui->messageBoxes().size();
    w->address()->setEditText(QString::fromStdString(c.path));
    w->cmbAddress_Enter();
    ASSERT_TRUE(settle(w));
    EXPECT_EQ(w->view()->text(), exampleOctalLine());
    if (!c.panel1.empty()) {
      EXPECT_EQ(w->panel(1), c.panel1);
    }
    if (!c.panel2.empty()) {
      EXPECT_EQ(w->panel(2), c.panel2);
    }
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    if (c.box.empty()) {
      EXPECT_EQ(ui->messageBoxes().size(), boxes);
    } else {
      ASSERT_EQ(ui->messageBoxes().size(), boxes + 1);
      EXPECT_EQ(ui->messageBoxes().back().text, c.box);
      EXPECT_EQ(ui->messageBoxes().back().title, c.title);
    }
  }
  // A request for a document that has gone by the time of the load.
  C_FTConnection object(*process);
  // The same missing file as in the table, now through a client's request: the failure shows only
  // after the tick, with the same two panel texts, and the box keeps the name.
  call(object, "ViewSelectedDocument", {missingMem});
  tick(500ms);
  ASSERT_TRUE(settle(object.window()));
  EXPECT_EQ(object.window()->panel(1), "Failed to open Input File - " + missingMem);
  EXPECT_EQ(object.window()->panel(2), "Process Request Failed");
  EXPECT_EQ(object.window()->address()->currentText().toStdString(), missingMem);
}

// Message lists come as text in the call itself, so they are shown with no file, no tick and no
// settling. A window appears only through a request that shows something; setting the format alone
// leaves it hidden.
TEST_F(NisselWindow, MessageListsAndAWindowNoRequestShowed) {
  C_FTConnection lists(*process);
  call(lists, "ViewSelectedMessageList", {"first line\r\n"});
  call(lists, "UpdateMessageList", {"second"});
  call(lists, "SetFormatASCII");
  frmViewer* w = lists.window();
  EXPECT_TRUE(w->isVisible());
  // The update is added at the end as it is, with no line break of its own: the one between the
  // lines came with the first text.
  EXPECT_EQ(w->view()->text(), "first line\r\nsecond");
  EXPECT_EQ(w->panel(7), "ASCII Documents  ");
  // Only the four format entries are compared; the two DMPSAVE marks are cut off.
  EXPECT_EQ(marks(w).substr(0, 4), "0001");
  EXPECT_EQ(w->CurrentViewFormat, kAscii);

  // The guarded pointer turns null when the window is deleted, which is how the wait below sees it
  // go after its connection has left the inner scope.
  QPointer<frmViewer> hidden;
  {
    C_FTConnection quiet(*process);
    call(quiet, "SetFormatASCII");
    hidden = quiet.window();
    EXPECT_FALSE(hidden->isVisible());
  }
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    // Qt holds deferred deletions back until control returns to the loop they were posted from, so
    // they are delivered here by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !hidden;
  }));
  // The window left is the one that was shown; its connection is still in scope.
  EXPECT_EQ(process->windows().size(), 1u);
}

TEST_F(NisselWindow, ALaterRequestWinsOverARunningConversion) {
  // Six million bytes of data are meant to keep the conversion busy while the next request comes
  // in.
  const std::string big = document("BIG.MEM", memHeader(2, 0, 1, 24) + std::string(6'000'000, '\x41'));
  C_FTConnection object(*process);
  call(object, "ViewSelectedDocument", {big});
  tick(500ms);
  frmViewer* w = object.window();
  // This call comes after the tick that started the conversion, and from here on the conversion's
  // result is out of date.
  call(object, "ViewSelectedMessageList", {"later"});
  ASSERT_TRUE(settle(w));
  // The abandoned conversion is first let run to its end, and then its messages are delivered.
  // Checked any earlier, the view could look right merely because the late result had not arrived
  // yet.
  process->conversions().waitAll();
  QCoreApplication::processEvents();
  EXPECT_EQ(w->view()->text(), "later");
  EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
  // An abandoned listing leaves no file of its own behind.
  for (const std::string& name : filesIn(install + "FERRULEData")) EXPECT_EQ(name, "FTSpecial.txt");
}

// Both log members share the load and the panels and differ in the format menu, which the disk
// server's log does without. Panel 1 names the ring log, though the text shown comes from its
// extract.
TEST_F(NisselWindow, LogViewsShowTheTextToItsEnd) {
  std::string log;
  for (int i = 0; i < 500; ++i) log += "06/01/2024 10:00:00 AM record " + std::to_string(i) + "\r\n";
  const std::string text = document("FTDirectiveLogRead.txt", log);
  const std::string ring = install + "Bin/FTDirectiveLog.dat";
  struct Case {
    const char* member;
    bool formatMenu;
  } cases[] = {{"ViewLogFile", true}, {"ViewDiskServerLogFile", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    C_FTConnection object(*process);
    call(object, c.member, {text, ring});
    frmViewer* w = object.window();
    EXPECT_EQ(w->address()->currentText().toStdString(), text);
    tick(500ms);
    ASSERT_TRUE(settle(w));
    EXPECT_TRUE(sameText(w->view()->text(), log));
    // The caret behind the last character and a top line past 400 of some 500 show that the view
    // was scrolled to its end, not just filled.
    EXPECT_EQ(w->view()->caret(), log.size());
    EXPECT_GT(w->view()->topLine(), 400u);
    EXPECT_EQ(w->panel(1), ring);
    EXPECT_EQ(w->panel(2), "Done");
    EXPECT_EQ(w->panel(7), "ASCII Documents  ");
    // The menu's action tells whether the menu stands in the menu bar; the menu's own visibility
    // would only tell whether it is pulled down.
    EXPECT_EQ(w->findChild<QMenu*>("mnuformat")->menuAction()->isVisible(), c.formatMenu);
    if (c.formatMenu) {
      EXPECT_EQ(marks(w).substr(0, 4), "0001");
    }

    // A text that has gone: the view keeps the log, panel 1 says why.
    call(object, c.member, {folder + "/gone.txt", ring});
    tick(500ms);
    ASSERT_TRUE(settle(w));
    EXPECT_TRUE(sameText(w->view()->text(), log));
    EXPECT_EQ(w->panel(1), "The file was not found");
    EXPECT_EQ(w->panel(2), "Processing Request");
  }
}

// Goes through the dialog's choices on one window: the global log, a local log, an ordinary
// document, a QFILE and a cancel. The order counts, since later checks look at the settings, the
// recent list and the folder that earlier choices left.
TEST_F(NisselWindow, OpenDialogRingLogsAndDocuments) {
  // The suite's ring log with two records.
  const std::string ring = install + "Bin/FTDirectiveLog.dat";
  ASSERT_TRUE(ringlog::create(ring));
  ASSERT_TRUE(ringlog::append(ring, "Hoxley: 06/01/2024 10:00:00 AM first"));
  ASSERT_TRUE(ringlog::append(ring, "06/01/2024 10:00:01 AM second"));
  RecordingNissel reference;
  const std::string expected = folder + "/expected.txt";
  // The expected text is made by the same extraction, called directly and written to a file of its
  // own, so the test does not spell out the extract's layout.
  reference.nissel.GetDirectiveLogFileInfo(ring, expected);
  // A disk server log of the same layout elsewhere.
  const std::string logs = folder + "/Logs/";
  fs::create_directories(logs);
  fs::copy_file(ring, logs + "DiskServerLog.dat");
  // And the same name as the suite's ring log in another folder.
  fs::copy_file(ring, folder + "/FTDirectiveLog.dat");

  frmViewer* w = open();
  // The dialog takes its answer from here, so it has to be set before each click.
  ui->answerFile(folder + "/FTDirectiveLog.dat");
  w->mnuOpen_Click();
  ASSERT_EQ(ui->fileDialogs().size(), 1u);
  const ui::FileDialogRequest request = ui->fileDialogs()[0];
  EXPECT_EQ(request.title, "Open");
  EXPECT_EQ(request.filter, kOpenFilter);
  EXPECT_EQ(request.filterIndex, 1);
  EXPECT_EQ(request.initDir, "Brakmoor\\Kestra\\");
  EXPECT_EQ(request.fileName, "Brakmoor\\Kestra\\*.*");
  EXPECT_TRUE(request.cancelError);
  // The file's name decided this, not its folder.
  EXPECT_EQ(w->CurrentViewKind, kGlobalLog);
  tick(500ms);
  ASSERT_TRUE(settle(w));
  EXPECT_EQ(w->view()->text(), readFile(expected));
  EXPECT_EQ(readFile(install + "Bin/FTDirectiveLogRead.txt"), readFile(expected));
  // The panel names the ring log under the install folder, although a copy elsewhere was chosen;
  // the extract, too, was written beside the installed log.
  EXPECT_EQ(w->panel(1), ring);
  EXPECT_EQ(w->panel(2), "Done");
  EXPECT_EQ(w->view()->caret(), w->view()->length());
  EXPECT_FALSE(w->findChild<QMenu*>("mnuformat")->menuAction()->isVisible());
  // A log view leaves the format at the octal a new window starts with.
  EXPECT_EQ(w->CurrentViewFormat, kOctal);
  // Neither the settings nor the box changed.
  EXPECT_EQ(settings::readUserSetting(kSettingsApp, "FileOpenClick", "FileName"), "");
  EXPECT_EQ(w->address()->currentText(), "");

  ui->answerFile(logs + "DiskServerLog.dat");
  w->mnuOpen_Click();
  // Both names are set during the click, ahead of the load. The load on the tick reads the chosen
  // log and writes the extract next to it, not under the install folder.
  EXPECT_EQ(w->LocalLogReadFile, logs + "DiskServerLogRead.txt");
  EXPECT_EQ(w->LocalLogDatFile, logs + "DiskServerLog.dat");
  tick(500ms);
  ASSERT_TRUE(settle(w));
  EXPECT_EQ(w->view()->text(), readFile(expected));
  EXPECT_EQ(readFile(logs + "DiskServerLogRead.txt"), readFile(expected));
  EXPECT_EQ(w->panel(1), logs + "DiskServerLog.dat");

  // An ordinary document: stored as the dialog's next start, listed, and
  // put at the head of the recent list.
  const std::string mem = document("EXAMPLE.MEM", exampleMem());
  ui->answerFile(mem);
  w->mnuOpen_Click();
  // No tick here: an ordinary document is loaded by the click itself, while the log views above
  // wait for the timer.
  ASSERT_TRUE(settle(w));
  EXPECT_EQ(w->view()->text(), exampleOctalLine());
  EXPECT_EQ(settings::readUserSetting(kSettingsApp, "FileOpenClick", "Folder"), folder + "/");
  EXPECT_EQ(settings::readUserSetting(kSettingsApp, "FileOpenClick", "FileName"), mem);
  EXPECT_EQ(w->address()->itemText(0).toStdString(), mem);

  // A QFILE chosen there is marked before it is listed.
  const std::string qfile = document("Q.BIN", exampleQfile());
  ui->answerFile(qfile);
  w->mnuOpen_Click();
  // Read before settling, as these texts must be up while the listing is still being made.
  EXPECT_EQ(w->panel(1), "QFILE - " + qfile);
  EXPECT_EQ(w->panel(7), "DMPSAVE Documents  ");
  ASSERT_TRUE(settle(w));
  EXPECT_EQ(w->view()->text(), exampleQfileListing());
  EXPECT_EQ(marks(w), "000001");
  // The recent list still begins with the memory image: choosing the QFILE did not put it at the
  // head.
  EXPECT_EQ(w->address()->itemText(0).toStdString(), mem);
  // The dialog started in the folder of the document in the box.
  EXPECT_EQ(ui->fileDialogs().back().initDir, folder + "/");

  // Cancelled: nothing changes.
  ui->cancelFile();
  w->mnuOpen_Click();
  EXPECT_EQ(w->view()->text(), exampleQfileListing());
}

// The document can overrule the command: a text file takes ASCII even when octal is asked for, and
// a memory image stays octal when ASCII is.
TEST_F(NisselWindow, FormatCommandsFollowTheDocument) {
  frmViewer* w = open();
  const std::string text = document("notes.txt", "plain\r\ntext");
  const std::string mem = document("EXAMPLE.MEM", exampleMem());
  const std::string bin = document("DATA.BIN", binHeader(17) + binRecord({1, 2}));

  // With an empty box only the marks and panel 7 change; Hex changes nothing.
  w->mnuAll_Click();
  EXPECT_EQ(marks(w), "000100");
  w->mnuHex_Click();
  EXPECT_EQ(marks(w), "000100");
  w->mnuOctal_Click();
  EXPECT_EQ(marks(w), "100000");

  // The steps share one window, and the order matters. The fifth expects no change, so its marks,
  // label and panel 4 are those the fourth left behind.
  struct Step {
    std::string document;
    void (frmViewer::*command)();
    std::string marks;
    std::string_view label;
    std::string panel4;
  } steps[] = {
      {text, &frmViewer::mnuOctal_Click, "000100", kAsciiLabel, ""},          // a text document takes ASCII
      {mem, &frmViewer::mnuAll_Click, "100000", kOctalLabel, ""},             // a memory image stays octal, 4-6 blank
      {mem, &frmViewer::mnuOctal_Click, "100000", kOctalLabel, "Start Address = 100 "},
      {mem, &frmViewer::mnuHex_Click, "010000", kHexLabel, "Start Address = 100 "},
      {bin, &frmViewer::mnuHex_Click, "010000", kHexLabel, "Start Address = 100 "},  // no "mem": nothing changes
      {bin, &frmViewer::mnuOctal_Click, "100000", kOctalLabel, ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.document + " " + s.marks);
    // Only the name in the box is changed; the command has to pick it up from there and load it.
    w->address()->setEditText(QString::fromStdString(s.document));
    (w->*s.command)();
    ASSERT_TRUE(settle(w));
    EXPECT_EQ(marks(w), s.marks);
    EXPECT_EQ(w->panel(7), s.label);
    EXPECT_EQ(w->panel(4), s.panel4);
  }
  // A line has room for eight words of nine columns each, the blank included. Three are used here,
  // so 5 * 9 = 45 blanks fill the rest. The nine points are the three bytes of each word, none of
  // them printable.
  EXPECT_EQ(w->view()->text(), "000000000  00000002 00000001 00000002 " + std::string(45, ' ') + ".........\r\n");
}

// Both windows write their listing to the same FTSpecial.txt, so the second replaces the first's
// file. The first must still show its own text and header panels, which therefore cannot depend on
// that file any more.
TEST_F(NisselWindow, AnotherWindowsConversionLeavesThisOneAlone) {
  frmViewer* a = open();
  frmViewer* b = open();
  showExample(a, document("A.MEM", exampleMem()));
  ASSERT_TRUE(settle(a));
  const std::string other = memHeader(1, 0, 1, 24) + words24({0x616263});
  showExample(b, document("B.MEM", other));
  ASSERT_TRUE(settle(b));
  // One word is used and seven are empty, which makes 7 * 9 = 63 blanks. The bytes 61, 62 and 63
  // are the letters abc.
  const std::string bListing = "000000000  30261143 " + std::string(63, ' ') + "abc";
  // Ties the octal digits in the text to the hexadecimal word above, so that a slip in either
  // stops the build.
  static_assert(030261143 == 0x616263);
  EXPECT_EQ(b->view()->text(), bListing);
  EXPECT_EQ(readFile(install + "FERRULEData/FTSpecial.txt"), bListing);
  EXPECT_EQ(a->view()->text(), exampleOctalLine());
  EXPECT_EQ(a->panel(3), "Logical device =  0 ");
  EXPECT_EQ(b->panel(3), "Logical device =  1 ");
}

// The list is cut from its end: of doc0 to doc34 the first thirty are stored, each under its
// position, and the five last are dropped.
TEST_F(NisselWindow, RecentDocumentsAreKeptThirtyDeep) {
  frmViewer* w = open();
  for (int i = 0; i < 35; ++i) w->address()->addItem(QString("doc%1.txt").arg(i));
  w->close();
  QCoreApplication::processEvents();
  const auto stored = settings::listUserSettings(kSettingsApp, "cmbAddress");
  ASSERT_EQ(stored.size(), 30u);
  EXPECT_EQ(stored.front(), (std::pair<std::string, std::string>{"ItemIndex0", "doc0.txt"}));
  EXPECT_EQ(stored.back(), (std::pair<std::string, std::string>{"ItemIndex29", "doc29.txt"}));

  w = open();
  // A new window reads the list back from the settings, in the same order.
  ASSERT_EQ(w->address()->count(), 30);
  EXPECT_EQ(w->address()->itemText(29), "doc29.txt");
  EXPECT_EQ(w->address()->currentText().toStdString(), "") << "a new window names a document it has not opened";
  // Leaving the box puts its text first and clears empty entries and
  // copies of it.
  w->address()->insertItem(1, "");
  w->address()->insertItem(3, "doc5.txt");
  w->address()->setEditText("doc5.txt");
  w->cmbAddress_LostFocus();
  // The two insertions made 32 entries. The empty one and both copies of doc5.txt, the inserted
  // and the stored, go, which leaves 29, and the text at the front makes 30 again.
  EXPECT_EQ(w->address()->count(), 30);
  EXPECT_EQ(w->address()->itemText(0), "doc5.txt");
  EXPECT_EQ(w->address()->itemText(1), "doc0.txt");
  EXPECT_EQ(w->address()->currentText(), "doc5.txt");
}

// The window reads the clipboard when it opens, so each case fills the clipboard first and then
// opens a window of its own.
TEST_F(NisselWindow, ClipboardStateAtLoad) {
  struct Case {
    std::function<QMimeData*()> data;
    const char* panel1;
  } cases[] = {
      {[] { return new QMimeData; }, "There is nothing on the Clipboard."},
      {[] {
         // The clipboard takes ownership of the data it is given, so each case makes a new object
         // and nothing here deletes it.
         auto* d = new QMimeData;
         d->setText("x");
         return d;
       },
       "The Clipboard contains only text."},
      {[] {
         auto* d = new QMimeData;
         d->setImageData(QImage(4, 4, QImage::Format_RGB32));
         return d;
       },
       "The Clipboard contains only a bitmap."},
      {[] {
         auto* d = new QMimeData;
         d->setText("x");
         // Text and rich text are both present, and only the rich text is named, as for code 9 in
         // the table of clipboard texts.
         d->setData("text/rtf", "{\\rtf1 x}");
         return d;
       },
       "The Clipboard contains only rich text."},
  };
  for (const auto& c : cases) {
    QGuiApplication::clipboard()->setMimeData(c.data());
    EXPECT_EQ(open()->panel(1), c.panel1);
  }
}

TEST_F(NisselWindow, CommandLineDocuments) {
  frmViewer* w = open();
  w->OpenFromCommandLine(document("DUMP.BIN", exampleQfile()));
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->panel(7), "DMPSAVE Documents  ");
  EXPECT_EQ(w->CurrentViewKind, kQfile);
  // A document from the command line is loaded within 100 ms, where a client's request takes 500.
  tick(100ms);
  ASSERT_TRUE(settle(w));
  EXPECT_EQ(w->view()->text(), exampleQfileListing());

  frmViewer* empty = open();
  // The name counts as a document, but the window comes up empty and its timer is not set, so
  // nothing is loaded later either.
  empty->OpenFromCommandLine("-embedding");
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->address()->currentText(), "");
  EXPECT_FALSE(empty->timer().armed());
}

// A missing install path is reported in a box and then treated as an empty path; it does not keep
// the viewer from starting.
TEST_F(NisselWindow, InstallPathMissingGivesItsMessage) {
  setInstallPath("");
  EXPECT_EQ(GetInstallPath(), "");
  ASSERT_EQ(ui->messageBoxes().size(), 1u);
  EXPECT_EQ(ui->messageBoxes()[0].text, "Failed to Get Registry Install Path");
  EXPECT_EQ(ui->messageBoxes()[0].title, "Message From Configuration Program");
  EXPECT_EQ(ui->messageBoxes()[0].style, ui::kIconInformation | ui::kSetForeground);
  // The window opens all the same, and a listing then has nowhere to go.
  ViewerProcess homeless("");
  // This process object was given the empty path, apart from the fixture's own. Its window works,
  // but the conversion cannot write its listing and ends as a failed request.
  frmViewer* w = homeless.newWindow();
  showExample(w, document("X.MEM", exampleMem()));
  ASSERT_TRUE(settle(w));
  EXPECT_EQ(w->panel(2), "Process Request Failed");
}

TEST_F(NisselWindow, AboutBoxAndEscapeKeyState) {
  frmViewer* w = open();
  std::string caption;
  // The timer is set before the box is opened, because the trigger below returns only when the box
  // is closed. The call fires inside the box's own event loop, notes the caption and dismisses it.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      caption = box->windowTitle().toStdString();
      box->reject();
    }
  });
  w->action("mnuAbout")->trigger();
  EXPECT_EQ(caption, "About File Viewer");

  // Tracking has to be on before the state is saved, as the comparisons below rest on the presses
  // seen since.
  ui::trackKeys();
  w->SavedEscState = ui::keyState(Qt::Key_Escape);
  // 27 is the key code of Escape, the same key whose state was just saved.
  EXPECT_TRUE(w->IsKeyStateUnchanged(27));
  // Press and release are sent as a pair to the view, where the keyboard's own events would go
  // while a document is read.
  auto press = [&] {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w->view(), &down);
    QApplication::sendEvent(w->view(), &up);
  };
  press();
  // Each full press flips the saved kind of state, so one press makes it differ and a second
  // brings it back to the saved value.
  EXPECT_FALSE(w->IsKeyStateUnchanged(27));
  press();
  EXPECT_TRUE(w->IsKeyStateUnchanged(27));
}

}  // namespace
}  // namespace vor::nissel::testing
