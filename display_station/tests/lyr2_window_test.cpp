// The Lyr2 station's window commands: the two sizes with the toolbar lists
// and the engineer bar, the toolbar choice kept in the configuration row,
// the graphic keys, the menus (editors, user guide, About) and the screen
// print on the PDF printer, read back with pdfinfo and pdftoppm.
#include <QDialog>
#include <QPrinterInfo>
#include <QTimer>
#include <QtTest/QTest>

#include "config_control/malvordata/bus_executive.h"
#include "configurator/about/about.h"
#include "display_station/tests/lyr2_fixture.h"
#include "platform/launch/launch.h"
#include "platform/paths/paths.h"
#include "platform/print/print.h"
#include "platform/ui/hook.h"
#include "platform/ui/wrapping_button.h"
#include "testing/support/cut_texts.h"
#include "testing/support/pdf_raster.h"

namespace vor::lyr2 {
namespace {

int px(int twips) { return values::pixelsFromTwips(twips); }

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> out;
  if (fs::exists(folder))
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".pdf") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

class Lyr2Window : public Lyr2Wire {
 protected:
  void SetUp() override {
    Lyr2Wire::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(stationtest::ServeStandIns(scratch() + "/exe", {{"fake_zandorkeys", "Zandorkeys"}}));
    fs::remove(scratch() + "/zandorkeys.cue");
    fs::remove(scratch() + "/zandorkeys.log");
  }

  void TearDown() override {
    frmMain::setPointerMover(nullptr);
    Lyr2Wire::TearDown();
    stationtest::EndStandIns({"Zandorkeys"});
    frmMain::setRepeatClock(nullptr);
  }

  // Started and linked (the link-up clears the screen), the scheduler
  // stopped so that nothing but the test changes the window.
  void startAs(bool engineer) {
    if (engineer) ::setenv("VOR_TEST_ENGINEER", "1", 1);
    const auto linked = startLinked();
    ::unsetenv("VOR_TEST_ENGINEER");
    ASSERT_TRUE(linked);
    win->TimeScheduler().stop();
  }

  // The window at rest: nothing queued changes it any more. The clock is
  // held meanwhile, so that a busy moment cannot run the link's time-outs
  // out on the test clock.
  void settle() {
    const testsupport::LoopClock::Paused held(clock);
    ASSERT_TRUE(testsupport::pumpUntilGeometryRests(*win)) << "the window's geometry still changed 60 s on";
  }

  QComboBox* list(bool left) { return testsupport::Named<QComboBox>(win, left ? "LeftToolbar" : "RightToolbar"); }
  QPushButton* button(const char* name) { return testsupport::Named<QPushButton>(win, name); }
  QAction* item(const char* name) { return win->menuItem(name); }

  // The three toolbar fields of the row as the sqlite3 shell reads them.
  std::string storedFields() {
    const auto run = testsupport::runProgram(
        "sqlite3", {install + "Bin/MalvorDB.mdb",
                    "SELECT Print_Buffer_Size || '|' || Screen_Buffer_Size || '|' || FormFeed FROM ConfigurationData "
                    "WHERE EmulatorID = " + std::to_string(emulatorId)});
    std::string out = run.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// ---- sizes ----------------------------------------------------------------------------------------

TEST_F(Lyr2Window, QuarterSizesFollowTheListsAndTheEngineerBar) {
  editRow("Startup_Screen_Size", std::string("QTR SIZE"));
  editRow("QRT_Size_Quadrant", std::string("1-UPPER LEFT"));
  startAs(true);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return item("mnuQuarterScreen")->isChecked(); }));
  const int usable = win->UsableHeightTwips() / 15;
  struct Size {
    int left, right;
    bool engineerBar;
    int heightTwips;
  };
  const Size sizes[] = {
      {1, 5, false, 8960}, {1, 5, true, 9280}, {3, 0, true, 7930}, {0, 2, false, 7610}, {0, 0, false, 6260},
  };
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.left * 100 + s.right * 10 + s.engineerBar);
    list(true)->setCurrentIndex(s.left);
    list(false)->setCurrentIndex(s.right);
    if (item("mnuShowEngSts")->isChecked() != s.engineerBar) button("ShowEngBar")->click();
    settle();
    // The lists' and the bar's changes end at the rule's height, not 40 above it.
    EXPECT_EQ(win->height(), px(s.heightTwips));
    EXPECT_EQ(win->width(), px(8620));
    EXPECT_EQ(item("mnuShowEngSts")->isChecked(), s.engineerBar);
    EXPECT_EQ(button("ShowEngBar")->property("open").toBool(), s.engineerBar);
    // Moved up only when it would reach below the usable height.
    EXPECT_LE(win->y() + win->height(), usable);
    if (px(s.heightTwips) > usable) {
      EXPECT_EQ(win->y(), usable - px(s.heightTwips));
    }
  }

  // Batch in both lists: the other list gives it up.
  list(true)->setCurrentIndex(4);
  list(false)->setCurrentIndex(4);
  EXPECT_EQ(list(true)->currentIndex(), 0);
  EXPECT_EQ(frmMainTest::panelOf(*win, false), station::Panel::Batch);
  list(true)->setCurrentIndex(4);
  EXPECT_EQ(list(false)->currentIndex(), 0);
  settle();
  EXPECT_EQ(win->height(), px(6260 + 1350));

  // Full size and back: the quarter window comes back where it was.
  win->move(40, 30);
  settle();
  const QPoint before = win->pos();
  item("mnuFullScreen")->trigger();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return win->width() == px(17000); }));
  EXPECT_TRUE(item("mnuFullScreen")->isChecked());
  EXPECT_FALSE(item("mnuShowEngSts")->isEnabled());
  EXPECT_EQ(win->pos(), QPoint(0, 0));
  EXPECT_EQ(win->SavedTop(), before.y());
  item("mnuQuarterScreen")->trigger();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return item("mnuQuarterScreen")->isChecked() && win->width() == px(8620); }));
  settle();
  EXPECT_EQ(win->pos(), before);
  EXPECT_EQ(win->height(), px(6260 + 1350));
  // The View menu's engineer bar item toggles it as the button does.
  item("mnuShowEngSts")->trigger();
  settle();
  EXPECT_TRUE(item("mnuShowEngSts")->isChecked());
  EXPECT_EQ(win->height(), px(6260 + 1350 + 320));
}

// ---- toolbar state in the row -----------------------------------------------------------------------

TEST_F(Lyr2Window, TheToolbarChoiceSurvivesARestart) {
  editRow("Startup_Screen_Size", std::string("MID SIZE"));
  ui::ScriptedUi boxes;
  startAs(true);
  // The demo row: empty sizes, a form feed text: no panels, the bar closed.
  EXPECT_EQ(list(true)->currentIndex(), 0);
  EXPECT_EQ(list(false)->currentIndex(), 0);
  EXPECT_FALSE(item("mnuShowEngSts")->isChecked());
  list(true)->setCurrentIndex(2);
  list(false)->setCurrentIndex(5);
  EXPECT_EQ(storedFields(), "2|5|0");
  win->close();
  delete win.data();
  startAs(true);
  EXPECT_EQ(list(true)->currentIndex(), 2);
  EXPECT_EQ(list(false)->currentIndex(), 5);
  EXPECT_FALSE(win->PanelFrame(station::Panel::Engineer)->isHidden());
  EXPECT_FALSE(win->PanelFrame(station::Panel::Graphic)->isHidden());
  EXPECT_TRUE(boxes.messageBoxes().empty());
}

TEST_F(Lyr2Window, StoredValuesAsOneTable) {
  struct Case {
    const char* name;
    values::Variant left, right, engineerBar;
    int shownLeft, shownRight;
    bool barOpen;
    std::string box;
  };
  const Case cases[] = {
      {"null", values::Variant::null(), values::Variant::null(), values::Variant::null(), 0, 0, false, ""},
      {"numbers", "3", "1", "1", 3, 1, true, ""},
      {"flag text", "4", "", "Yes", 4, 0, false, ""},
      {"outside 0-5", "9", "-1", "2", 0, 0, false, ""},
      {"not a number", "abc", "2", "1", 0, 0, false, "Get Tool and Status:  Type mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editRow("Print_Buffer_Size", c.left);
    editRow("Screen_Buffer_Size", c.right);
    editRow("FormFeed", c.engineerBar);
    ui::ScriptedUi boxes;
    startAs(true);
    EXPECT_EQ(list(true)->currentIndex(), c.shownLeft);
    EXPECT_EQ(list(false)->currentIndex(), c.shownRight);
    EXPECT_EQ(item("mnuShowEngSts")->isChecked(), c.barOpen);
    // The box is answered by the hook; activation does not ask again.
    const auto shown = boxes.messageBoxes();
    if (c.box.empty()) {
      EXPECT_TRUE(shown.empty()) << shown.front().text;
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, c.box);
    }
    win->setAttribute(Qt::WA_DeleteOnClose, false);
    delete win.data();
  }
}

TEST_F(Lyr2Window, AChoiceForADeletedRowShowsBothBoxesAfterTheLayout) {
  editRow("Startup_Screen_Size", std::string("MID SIZE"));
  startAs(true);
  stationtest::WithConfigurationRows(install, [&](db::Recordset& rs) {
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
      if (values::toLong(rs.Fields("EmulatorID").Value()) == emulatorId) rs.Delete();
  });
  ui::ScriptedUi boxes;
  list(true)->setCurrentIndex(2);
  EXPECT_FALSE(win->PanelFrame(station::Panel::Engineer)->isHidden());
  const auto shown = boxes.messageBoxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "Could Not Find This Emulator in DataBase,  EmulatorID Seek=" + std::to_string(emulatorId));
  EXPECT_EQ(shown[1].text.rfind("SaveToolandStatus:  ", 0), 0u) << shown[1].text;
}

// ---- graphic keys -----------------------------------------------------------------------------------

TEST_F(Lyr2Window, GraphicKeysPlaceTheirSymbols) {
  editRow("Startup_Screen_Size", std::string("MID SIZE"));
  startAs(true);
  list(false)->setCurrentIndex(5);
  ASSERT_FALSE(win->PanelFrame(station::Panel::Graphic)->isHidden());
  std::vector<QPoint> moves;
  frmMain::setPointerMover([&](const QPoint& p) { moves.push_back(p); });
  zandorview::Ly2Display* d = win->Display();
  auto at = [](int col, int line) { return QPoint(col * 14 + 5, line * 14 + 5); };
  auto code = [&](int col, int line) { return static_cast<int>(d->cell(col, line).Char); };
  auto click = [&](Qt::MouseButton b, int col, int line) {
    QTest::mousePress(d, b, Qt::NoModifier, at(col, line));
    QTest::mouseRelease(d, b, Qt::NoModifier, at(col, line));
  };

  EXPECT_EQ(win->HighestGraphicKey(), 31);
  EXPECT_EQ(button("GraphicKey_5")->property("Caption").toString(), QString(QChar(197)) + ' ' + QChar(165));
  button("GraphicKey_5")->click();
  EXPECT_EQ(win->SelectedGraphicKey(), 5);
  EXPECT_EQ(button("GraphicKey_5")->palette().color(QPalette::Button), QColor(255, 255, 0));
  click(Qt::LeftButton, 3, 5);
  click(Qt::RightButton, 4, 5);
  EXPECT_EQ(code(3, 5), 197);
  EXPECT_EQ(code(4, 5), 165);
  EXPECT_FALSE(win->GraphicRepeatEnabled());
  // Each release puts the pointer one cell on.
  ASSERT_EQ(moves.size(), 2u);
  const QPoint pointer = QCursor::pos();
  EXPECT_EQ(moves[1], QPoint(pointer.x() + 14, pointer.y()));

  // A middle button places nothing and repeats nothing.
  QTest::mousePress(d, Qt::MiddleButton, Qt::NoModifier, at(6, 5));
  EXPECT_FALSE(win->GraphicRepeatEnabled());
  QTest::mouseRelease(d, Qt::MiddleButton, Qt::NoModifier, at(6, 5));
  EXPECT_EQ(code(6, 5), ' ');

  // The selected key again: nothing selected, clicks place nothing.
  button("GraphicKey_5")->click();
  EXPECT_EQ(win->SelectedGraphicKey(), -1);
  EXPECT_NE(button("GraphicKey_5")->palette().color(QPalette::Button), QColor(255, 255, 0));
  click(Qt::LeftButton, 7, 5);
  EXPECT_EQ(code(7, 5), ' ');

  // Key 33 only with large characters.
  button("GraphicKey_33")->click();
  EXPECT_EQ(win->SelectedGraphicKey(), -1);
  button("CommandLC")->click();
  EXPECT_EQ(win->HighestGraphicKey(), 35);
  button("GraphicKey_33")->click();
  EXPECT_EQ(win->SelectedGraphicKey(), 33);
  click(Qt::LeftButton, 10, 8);
  click(Qt::RightButton, 12, 8);
  EXPECT_EQ(code(10, 8), '\\');
  EXPECT_EQ(code(12, 8), '^');
  // A change of the character size drops the choice.
  button("CommandLC")->click();
  EXPECT_EQ(win->SelectedGraphicKey(), -1);
  EXPECT_EQ(win->HighestGraphicKey(), 31);
}

TEST_F(Lyr2Window, HoldingRepeatsAlongTheLineAndUpwardsStopsByItself) {
  editRow("Startup_Screen_Size", std::string("MID SIZE"));
  startAs(true);
  list(false)->setCurrentIndex(5);
  frmMain::setPointerMover([](const QPoint&) {});
  zandorview::Ly2Display* d = win->Display();
  auto code = [&](int col, int line) { return static_cast<int>(d->cell(col, line).Char); };
  // The repeat's timer runs on a clock of the test's own; the link keeps
  // the process's.
  clock::ManualClock manual;
  frmMain::setRepeatClock(&manual);
  auto advance = [&](int ms) {
    manual.advance(std::chrono::milliseconds(ms));
    QCoreApplication::processEvents();
  };

  button("GraphicKey_2")->click();
  QTest::mousePress(d, Qt::LeftButton, Qt::NoModifier, QPoint(3 * 14 + 5, 20 * 14 + 5));
  EXPECT_TRUE(win->GraphicRepeatEnabled());
  EXPECT_EQ(code(3, 20), 194);
  advance(600);
  for (int col = 4; col < 16; ++col) EXPECT_EQ(code(col, 20), ' ') << col;
  advance(300);
  QTest::mouseRelease(d, Qt::LeftButton, Qt::NoModifier, QPoint(3 * 14 + 5, 20 * 14 + 5));
  EXPECT_FALSE(win->GraphicRepeatEnabled());
  for (int col = 3; col <= 13; ++col) EXPECT_EQ(code(col, 20), 194) << col;
  EXPECT_EQ(code(14, 20), ' ');
  advance(300);
  EXPECT_EQ(code(14, 20), ' ');

  // Upwards from line 3: lines 2, 1 and 0, then the repeat ends by itself.
  button("CommandVRU")->click();
  ASSERT_TRUE(d->VRUp());
  QTest::mousePress(d, Qt::RightButton, Qt::NoModifier, QPoint(30 * 14 + 5, 3 * 14 + 5));
  advance(600);
  for (int i = 0; i < 3; ++i) advance(30);
  EXPECT_FALSE(win->GraphicRepeatEnabled());
  for (int line = 0; line <= 3; ++line) EXPECT_EQ(code(30, line), 162) << line;
  QTest::mouseRelease(d, Qt::RightButton, Qt::NoModifier, QPoint(30 * 14 + 5, 3 * 14 + 5));
}

// ---- menus -----------------------------------------------------------------------------------------

TEST_F(Lyr2Window, EditorsWaitForTheirNoticeAndAMissingOneIsSaid) {
  startAs(true);
  const std::string log = scratch() + "/zandorkeys.log";
  const char* const editorItems[] = {"mnuFunctionKeys", "mnuUserButtons", "mnuHelpAbout"};
  item("mnuFunctionKeys")->trigger();
  EXPECT_TRUE(testsupport::pumpUntil([&] { return readFile(log).find("ShowFKeyConfig [Long 200] [Long 240]") != std::string::npos; }))
      << readFile(log);
  settle();
  for (const char* name : editorItems) EXPECT_FALSE(item(name)->isEnabled()) << name;
  // The editor's notice brings them back.
  std::ofstream(scratch() + "/zandorkeys.cue") << "closed";
  win->mnuUserButtons_Click();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return item("mnuUserButtons")->isEnabled(); })) << readFile(log);
  EXPECT_NE(readFile(log).find("ShowButtonConfig [Long 240] [Long 200]"), std::string::npos);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return readFile(log).find("posted WM_BUTTON_CONFIG_DONE 358") != std::string::npos; }));
  for (const char* name : editorItems) EXPECT_TRUE(item(name)->isEnabled()) << name;

  // No editor class: a box naming it, the items back, the station goes on.
  ASSERT_EQ(testsupport::runProgram(scratch() + "/exe/Zandorkeys", {"-UnregServer"}).exitCode, 0);
  ui::ScriptedUi boxes;
  item("mnuFunctionKeys")->trigger();
  ASSERT_EQ(boxes.messageBoxes().size(), 1u);
  EXPECT_NE(boxes.messageBoxes()[0].text.find("Lyr2ConfigClass"), std::string::npos);
  for (const char* name : editorItems) EXPECT_TRUE(item(name)->isEnabled()) << name;
}

TEST_F(Lyr2Window, UserGuideAboutAndTheEditMenu) {
  editRow("AlWaysOnTop", true);
  startAs(true);
  ASSERT_TRUE(win->Topmost());
  // Made topmost at activation without being hidden and made again.
  frmMainTest::activate(*win);
  EXPECT_TRUE(win->isVisible());
  EXPECT_TRUE(win->Topmost());
  launch::RecordingHook launches;
  ui::ScriptedUi boxes;
  // Cancelled: nothing opens, the window stays on top.
  boxes.answerMessageBox(ui::kAnswerCancel);
  item("mnuUsing")->trigger();
  EXPECT_TRUE(launches.requests().empty());
  EXPECT_TRUE(win->Topmost());
  ASSERT_EQ(boxes.messageBoxes().size(), 1u);
  EXPECT_EQ(boxes.messageBoxes()[0].title, "ALWAYS ON TOP MESSAGE");
  // OK: no longer on top, and the guide is asked for; the shell's 2 is said.
  boxes.answerMessageBox(ui::kAnswerOk);
  launches.setOpenResult(launch::kShellFileNotFound);
  item("mnuUsing")->trigger();
  EXPECT_FALSE(win->Topmost());
  ASSERT_EQ(launches.requests().size(), 1u);
  const fs::path opened = launches.requests()[0].program;
  EXPECT_EQ(opened.filename(), "USER_CH05_Lyr-2.pdf");
  EXPECT_EQ(QString::fromStdString(opened.parent_path().filename().string()).toLower(), "bin");
  EXPECT_EQ(opened.parent_path().parent_path().string() + "/", install);
  ASSERT_EQ(boxes.messageBoxes().size(), 3u);
  EXPECT_EQ(boxes.messageBoxes()[2].title, "Help system return status: 2");
  EXPECT_EQ(boxes.messageBoxes()[2].text.rfind("On-line help is not available.", 0), 0u);
  EXPECT_NE(boxes.messageBoxes()[2].text.find("USER_CH05_Lyr-2.pdf is missing"), std::string::npos);

  // About: the shared box with the station's title and release, on top
  // while the station is, and the station on top again afterwards.
  std::string title, release;
  bool boxOnTop = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!box) return;
    title = testsupport::Named<QLabel>(box, "lblTitle")->text().toStdString();
    release = testsupport::Named<QLabel>(box, "lblProdVersion")->text().toStdString();
    boxOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    box->accept();
  });
  item("mnuHelpAbout")->trigger();
  EXPECT_EQ(title, "Lyr-2");
  kestra::KestraData data(kestra::busExecutive());
  EXPECT_EQ(release, "Release: " + data.GetLyr2RegistryVersion());
  EXPECT_TRUE(boxOnTop);
  EXPECT_TRUE(win->Topmost());

  // Edit and the black and white view.
  parse(encode("Attributes 0x02; ClearScreen; At 0 0; Text \"COPY ME\""));
  item("mnu_SelectAll")->trigger();
  // The copy buffer goes to the station's folder, never beside the test
  // program, where parallel runs would share it.
  const fs::path besideProgram = paths::programFolder() / zandorview::Ly2Screen::kCopyBufferName;
  std::error_code absent;
  const auto besideBefore = fs::last_write_time(besideProgram, absent);
  item("mnuCopy")->trigger();
  EXPECT_TRUE(fs::exists(install + "Bin/" + zandorview::Ly2Screen::kCopyBufferName));
  EXPECT_EQ(fs::last_write_time(besideProgram, absent), besideBefore);
  parse(encode("ClearScreen"));
  std::int32_t x = 0, y = 4;
  win->Display()->SetCaret(x, y);
  item("mnuPaste")->trigger();
  EXPECT_EQ(lineText(4).substr(0, 7), "COPY ME");
  item("mnuBlackAndWhite")->trigger();
  EXPECT_TRUE(win->Display()->BlackAndWhite());
  EXPECT_TRUE(item("mnuBlackAndWhite")->isChecked());
  item("mnuBlackAndWhite")->trigger();
  EXPECT_FALSE(win->Display()->BlackAndWhite());
  EXPECT_FALSE(item("mnuBlackAndWhite")->isChecked());
}

// ---- screen print ----------------------------------------------------------------------------------

class Lyr2WindowPrint : public Lyr2Window {
 protected:
  void SetUp() override {
    Lyr2Window::SetUp();
    if (HasFatalFailure()) return;
    pdfs = install + "PdfPrinter";
    settings::Key k;
    ASSERT_EQ(settings::Key::create(settings::HKLM, std::string(print::kPrintKey), settings::KEY_ALL_ACCESS, k),
              settings::kSuccess);
    ASSERT_EQ(k.setString(std::string(print::kPdfFolderValue), pdfs), settings::kSuccess);
    // The machine's own printers are none of the test's business.
    print::setSystemPrintersForTesting(std::vector<std::string>{});
  }
  void TearDown() override {
    print::setSystemPrintersForTesting(std::nullopt);
    Lyr2Window::TearDown();
  }

  // The screen's probe: four reversed cells of host colour 2 at (10, 10),
  // the rest black.
  void showProbe() { parse(encode("Attributes 0x02; ClearScreen; Attributes 0x0A; At 10 10; Text \"    \"; Attributes 0x02")); }

  // The colour printed where the picture has (x, y), on page 1 at 144 dpi.
  QColor printedAt(const QImage& page, const QImage& picture, int x, int y) {
    // The page is letter landscape less the PDF printer's margins (a quarter inch).
    const PrintedSize fit = FitOnPage(picture.width(), picture.height(), 15840 - 720, 12240 - 720);
    const double scale = fit.width * kPrintScale / picture.width();  // twips a picture pixel
    const double tx = 360 + kPrintLeft + (x + 0.5) * scale, ty = 360 + kPrintTop + (y + 0.5) * scale;
    return page.pixelColor(static_cast<int>(tx / 10), static_cast<int>(ty / 10));
  }

  static bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 48 && std::abs(a.green() - b.green()) < 48 && std::abs(a.blue() - b.blue()) < 48;
  }

  std::string pdfs;
};

TEST_F(Lyr2WindowPrint, ColourAndWhitePrintsOnThePdfPrinter) {
  editRow("Local_Printer", std::string(print::kPdfPrinterName));
  editRow("Startup_Screen_Size", std::string("MID SIZE"));
  // An operator's stored graphic panel is no panel.
  editRow("Screen_Buffer_Size", std::string("5"));
  const QString defaultBefore = QPrinterInfo::defaultPrinterName();
  startAs(false);
  EXPECT_EQ(list(false)->currentIndex(), 0);
  EXPECT_EQ(list(true)->count(), 5);
  EXPECT_TRUE(win->PanelFrame(station::Panel::Graphic)->isHidden());

  showProbe();
  zandorview::Ly2Display* d = win->Display();
  const QPoint probe(10 * 14 + 7 + 14, 10 * 14 + 7), background(60 * 14, 40 * 14);
  const QColor probeColour = d->grab().toImage().pixelColor(probe);
  ASSERT_NE(probeColour, QColor(0, 0, 0));
  const std::uint32_t mapped = d->PrintColorMap()[2];
  const QColor probeMapped(mapped & 0xFF, (mapped >> 8) & 0xFF, (mapped >> 16) & 0xFF);

  struct Print {
    const char* item;
    QColor back, probe;
  };
  for (const Print& p : {Print{"mnuPrint", QColor(0, 0, 0), probeColour}, Print{"mnuPrintWhite", QColor(255, 255, 255), probeMapped}}) {
    SCOPED_TRACE(p.item);
    const std::size_t before = filesIn(pdfs).size();
    item(p.item)->trigger();
    const auto files = filesIn(pdfs);
    ASSERT_EQ(files.size(), before + 1);
    const auto facts = testsupport::pdfFacts(files.back());
    EXPECT_EQ(facts.pages, 1);
    EXPECT_TRUE(facts.landscape);
    const QImage& picture = win->PrintPict();
    EXPECT_EQ(picture.width(), d->width() - 3);
    const QImage page = testsupport::pdfFirstPage(files.back(), 144);
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(near(printedAt(page, picture, background.x() - 1, background.y()), p.back))
        << printedAt(page, picture, background.x() - 1, background.y()).name().toStdString();
    EXPECT_TRUE(near(printedAt(page, picture, probe.x() - 1, probe.y()), p.probe))
        << printedAt(page, picture, probe.x() - 1, probe.y()).name().toStdString() << " " << p.probe.name().toStdString();
    // The screen shows its own colours on black again.
    EXPECT_EQ(d->BackColor(), 0u);
    EXPECT_FALSE(d->UseColorMap());
    EXPECT_EQ(d->grab().toImage().pixelColor(background), QColor(0, 0, 0));
    EXPECT_EQ(d->grab().toImage().pixelColor(probe), probeColour);
  }

  // The quarter view prints the left half of the full view's width: the
  // whole quarter picture, the probe in it.
  item("mnuQuarterScreen")->trigger();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return d->ScreenSize() == 7; }));
  item("mnuPrint")->trigger();
  EXPECT_EQ(filesIn(pdfs).size(), 3u);
  EXPECT_EQ(win->PrintPict().width(), zandorview::Ly2Image::kWidth / 2);
  EXPECT_EQ(win->PrintPict().pixelColor(10 * 7 + 3 + 7 - 1, 10 * 7 + 3), probeColour);
  EXPECT_TRUE(testsupport::pdfFacts(filesIn(pdfs).back()).landscape);
  // Nothing asked for or changed the default printer, and nothing failed.
  EXPECT_EQ(QPrinterInfo::defaultPrinterName(), defaultBefore);
  EXPECT_EQ(ringCount(" Lyr2 CaptureWindow Error"), 0);
}

TEST_F(Lyr2WindowPrint, TheOperatorsChoiceHoldsForOneJobAndAnAbsentPrinterIsSaid) {
  editRow("Local_Printer", std::string(kUserSelectable));
  startAs(false);
  showProbe();
  ui::ScriptedUi dialogs;
  // Cancelled: nothing printed, nothing logged.
  dialogs.cancelPrinter();
  item("mnuPrint")->trigger();
  ASSERT_EQ(dialogs.printerDialogs().size(), 1u);
  EXPECT_EQ(dialogs.printerDialogs()[0].flags, 4);
  EXPECT_TRUE(dialogs.printerDialogs()[0].printer.empty());  // no default read to preselect
  EXPECT_EQ(dialogs.printerDialogs()[0].printers, std::vector<std::string>{std::string(print::kPdfPrinterName)});
  EXPECT_TRUE(filesIn(pdfs).empty());
  // Chosen: printed there; the next job asks again.
  dialogs.answerPrinter(std::string(print::kPdfPrinterName));
  item("mnuPrintWhite")->trigger();
  EXPECT_EQ(filesIn(pdfs).size(), 1u);
  dialogs.cancelPrinter();
  item("mnuPrint")->trigger();
  EXPECT_EQ(dialogs.printerDialogs().size(), 3u);
  EXPECT_EQ(filesIn(pdfs).size(), 1u);
  {
    const testsupport::LoopClock::Paused held(clock);
    ASSERT_TRUE(ringCaughtUp());
  }
  EXPECT_EQ(ringCount(" Lyr2 CaptureWindow Error"), 0);
  EXPECT_TRUE(dialogs.messageBoxes().empty());

  // A configured printer that is not there.
  win->setAttribute(Qt::WA_DeleteOnClose, false);
  delete win.data();
  editRow("Local_Printer", std::string("Back Office Laser"));
  startAs(false);
  item("mnuPrint")->trigger();
  ASSERT_EQ(dialogs.messageBoxes().size(), 1u);
  EXPECT_EQ(dialogs.messageBoxes()[0].text, "Printer Back Office Laser Not Found");
  EXPECT_EQ(filesIn(pdfs).size(), 1u);
}

// ---- texts of the bars ----------------------------------------------------------------------------

// The status bar, the engineer bar and the panels the lists choose show
// their texts whole, in both sizes.
class Lyr2BarTexts : public Lyr2Window {};

TEST_F(Lyr2BarTexts, TheStatusAndEngineerBarsShowEveryTextWholeInBothSizes) {
  editRow("Startup_Screen_Size", std::string("QTR SIZE"));
  startAs(true);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return item("mnuQuarterScreen")->isChecked(); }));
  if (!item("mnuShowEngSts")->isChecked()) button("ShowEngBar")->click();
  settle();
  ASSERT_TRUE(testsupport::Named<QFrame>(win, "EngStatusFrame")->isVisible());
  ASSERT_TRUE(button("CommandVRD")->isVisible());
  EXPECT_EQ(testsupport::CutTexts(win), std::vector<std::string>{});
  item("mnuFullScreen")->trigger();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return win->width() == px(17000); }));
  settle();
  ASSERT_TRUE(button("CommandVRD")->isVisible());
  EXPECT_EQ(testsupport::CutTexts(win), std::vector<std::string>{});
}

// The check itself: a caption wider than its control, and a control that
// its frame clips though the window holds it, on either side.
TEST(CutTextsCheck, AControlReachingOutOfTheFrameItLiesInIsCut) {
  testsupport::ensureApp(testsupport::AppKind::Widgets);
  QWidget window;
  window.resize(300, 100);
  auto* frame = new QFrame(&window);
  frame->setGeometry(100, 10, 120, 40);
  auto label = [&](const char* name, int x, int width) {
    auto* l = new QLabel(QStringLiteral("Ok"), frame);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(x, 5, width, 20);
    return l;
  };
  label("whole", 10, 40);
  label("outOnTheRight", 100, 40);
  label("outOnTheLeft", -20, 40);
  auto* narrow = new QPushButton(QStringLiteral("A caption far wider than its button"), &window);
  narrow->setObjectName(QStringLiteral("narrow"));
  narrow->setGeometry(5, 60, 40, 25);
  window.show();
  EXPECT_EQ(testsupport::CutTexts(&window),
            (std::vector<std::string>{"outOnTheRight: Ok", "outOnTheLeft: Ok", "narrow: A caption far wider than its button"}));
}

// A panel button's caption breaks at its blanks where one line would be
// cut: the tall, narrow page buttons show theirs on two lines; a word wider
// than the button, or more lines than it holds, is still cut.
TEST(CutTextsCheck, AWrappingButtonsCaptionIsCutOnlyWhereItsLinesDoNotFit) {
  testsupport::ensureApp(testsupport::AppKind::Widgets);
  QWidget window;
  window.resize(300, 100);
  QFont small = window.font();
  small.setPointSizeF(7);
  window.setFont(small);
  const struct {
    const char* name;
    const char* caption;
    bool wraps;
    QSize size;
    bool cut;
  } cases[] = {
      {"pageButton", "Page Fwd ", true, {36, 37}, false},
      {"plainPageButton", "Page Fwd ", false, {36, 37}, true},
      {"oneLongWord", "Forwardmost", true, {36, 37}, true},
      {"tooManyLines", "Page one two three four five", true, {36, 20}, true},
  };
  int x = 0;
  for (const auto& c : cases) {
    QPushButton* b = c.wraps ? new ui::WrappingButton(&window) : new QPushButton(&window);
    b->setObjectName(QLatin1String(c.name));
    b->setText(QLatin1String(c.caption));
    b->setGeometry(x, 10, c.size.width(), c.size.height());
    x += 60;
  }
  window.show();
  std::vector<std::string> expected;
  for (const auto& c : cases)
    if (c.cut) expected.push_back(std::string(c.name) + ": " + c.caption);
  EXPECT_EQ(testsupport::CutTexts(&window), expected);
  // What the wrapping button draws: both words, the caption itself unchanged.
  auto* page = testsupport::Named<QPushButton>(&window, "pageButton");
  EXPECT_EQ(page->text(), "Page Fwd ");
  const QImage drawn = page->grab().toImage();
  EXPECT_GT(testsupport::distinctColours(drawn, drawn.rect(), 2), 1);
}

// ---- screenshot ------------------------------------------------------------------------------------

TEST_F(Lyr2Window, QuarterWindowScreenshot) {
  editRow("Startup_Screen_Size", std::string("QTR SIZE"));
  editRow("Print_Buffer_Size", std::string("1"));
  editRow("Screen_Buffer_Size", std::string("5"));
  editRow("FormFeed", std::string("1"));
  startAs(true);
  parse(encode("Attributes 0x03; ClearScreen; At 2 2; Text \"LYR-2 QUARTER VIEW\"; Attributes 0x0C; At 2 4; Text \"  ALARM  \""));
  settle();
  ASSERT_TRUE(item("mnuQuarterScreen")->isChecked());
  EXPECT_EQ(win->size(), QSize(px(8620), px(6260 + 2 * 1350 + 320)));
  for (station::Panel p : {station::Panel::Operator, station::Panel::Graphic}) EXPECT_FALSE(win->PanelFrame(p)->isHidden());
  const QImage shot = win->grab().toImage();
  ASSERT_TRUE(testsupport::saveScreenshot(shot, "lyr2-window-quarter.png"));
  EXPECT_EQ(shot.size(), win->size());
  EXPECT_GT(testsupport::distinctColours(shot, shot.rect(), 2), 8);
  const QWidget* eng = testsupport::Named<QFrame>(win, "EngStatusFrame");
  EXPECT_GT(testsupport::distinctColours(shot, eng->geometry().translated(win->centralWidget()->pos()), 2), 1);
}

}  // namespace
}  // namespace vor::lyr2
