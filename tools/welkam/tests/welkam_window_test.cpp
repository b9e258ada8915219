// The uninstaller as the operator meets it: the window, its two phases, the
// removal with its boxes and log, the restart, and the program's start-up.
#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTextEdit>

#include <gmock/gmock.h>

#include <fstream>

#include "platform/bus/class_table.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "platform/settings/user_settings.h"
#include "platform/values/twips.h"
#include "platform/windows/windows.h"
#include "testing/support/app_support.h"
#include "testing/support/cut_texts.h"
#include "testing/support/run_program.h"
#include "testing/support/screenshot.h"
#include "tools/welkam/tests/welkam_test_support.h"

namespace vor::welkam::test {
namespace {

namespace st = vor::settings;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// The default "(none)" tells a phase that was never stored from a stored one, so a test can show
// that a start left the setting alone.
std::string Phase() { return st::readUserSetting("Welkam", "Welkam", "UNINSTALL", "(none)"); }
QString Text(frmMainUnInstall& w, const char* name) { return Named<QTextEdit>(&w, name)->toPlainText(); }

// What the suite registered itself, which no removal of the disk server may
// take away.
const char* const kSuiteClasses[] = {"Nissel.Support", "VorExective.CustomAPIs", "Nissel.C_FTConnection",
                                     "Pinwick.VekComm"};

// Tests queue their answers in `ui`, open a window, click, and then read what the removal left in
// the window's log, the folders, the keys and the fake programs' records.
class WelkamWindow : public WelkamTest {
 protected:
  // click() runs the connected handler before it returns, so a test can check the outcome on the
  // next line. Answers to message boxes must therefore be queued before this call.
  void Click(frmMainUnInstall& w) { Named<QPushButton>(&w, "cmdUnInstallAll")->click(); }
  // Compares with what SetUp wrote: the program files, the keys and a registered class. disk1.zvd
  // stands for the data files, the others are not looked at.
  void ExpectNothingChanged() {
    for (const auto& name : kBinFiles) EXPECT_TRUE(fs::exists(bin() / name)) << name;
    for (const auto& k : DiskServerKeys()) EXPECT_TRUE(st::keyExists(st::HKLM, k)) << k;
    EXPECT_TRUE(fs::exists(online() / "disk1.zvd"));
    EXPECT_TRUE(bus::ClassTable::find("ZepServer.DiskConfig"));
  }
};

TEST_F(WelkamWindow, YesRemovesTheDiskServerAndLeavesTheSuite) {
  // Only one answer is queued, matching the single box asserted below: a Yes to the warning is all
  // that this removal asks for.
  ui.answerMessageBox(ui::kAnswerYes);
  auto w = Open();
  Show(*w);
  Click(*w);

  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  EXPECT_EQ(ui.messageBoxes()[0].title, "Warning");
  // With Yes and No the second button is No, so pressing Enter without reading does not start the
  // deletion.
  EXPECT_EQ(ui.messageBoxes()[0].style, ui::kYesNo | ui::kIconExclamation | ui::kDefaultButton2 | ui::kSetForeground);
  EXPECT_THAT(ui.messageBoxes()[0].text, HasSubstr("THE DELETED FILES CANNOT BE RECOVERED!\r\n"));

  // Files, folders and keys of the disk server are gone; the data folder
  // keeps what the listing does not show.
  EXPECT_FALSE(fs::exists(install()));
  // The parent folder goes too, once the install folder inside it is gone.
  EXPECT_FALSE(fs::exists(drive() / "Program Files/Tarrow"));
  for (const auto& k : DiskServerKeys()) EXPECT_FALSE(st::keyExists(st::HKLM, k)) << k;
  EXPECT_TRUE(fs::exists(online() / ".keep"));
  EXPECT_FALSE(fs::exists(online() / "disk1.zvd"));

  const std::string log = w->logText();
  // The fixture writes 13 keys: PD0 to PD10 make 11, then DiskServer itself and the Uninstall
  // entry. Twelve lines carry this wording; the Uninstall entry's line is checked apart below.
  EXPECT_EQ(CountContaining(log, " Deleting registry key "), 12);
  EXPECT_EQ(CountContaining(log, " Deleting registry key SOFTWARE\\BRAKMOOR\\DiskServer\\PD0 "), 1);
  // This line differs from the other key lines: the path follows the M in front of it without a
  // space. The pair of checks pins that, 0 lines with the space and 1 without.
  EXPECT_EQ(CountContaining(log, "M SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zep Disk Server"), 0);
  EXPECT_EQ(CountContaining(log, "MSOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zep Disk Server"), 1);
  EXPECT_EQ(CountContaining(log, " ERROR deleting DSOnline files. "), 1);
  // The space at the end belongs to the file's name, as kBinFiles has it. A removal that trimmed
  // the names it lists would miss this file and could not empty the folder.
  EXPECT_EQ(CountContaining(log, " Deleting " + (bin() / "readme.txt ").string()), 1);
  EXPECT_EQ(CountContaining(log, " Installation path processing " + bin().string()), 1);
  // The disk server's own library is no library of the suite: its
  // unregistration fails and is counted.
  EXPECT_EQ(CountContaining(log, " ERROR " + testsupport::installedProgram("vorregsvr") + " /u /s " +
                                     (bin() / "ZepDSCom.dll").string() + " ended with status 1"),
            1);
  const auto lines = Lines(log);
  EXPECT_THAT(lines, ::testing::Contains(EndsWith(" Remove all options selected.. Stand-by ")));
  // Stops the test here if the log is too short, because size() - 2 is unsigned and would wrap
  // around to a huge index.
  ASSERT_GE(lines.size(), 2u);
  // The total agrees with the two ERROR lines checked above, the one for the DSOnline files and
  // the one for ZepDSCom.dll.
  EXPECT_EQ(lines[lines.size() - 2], "The Disk Server UnInstall completed with 2 errors.");
  EXPECT_EQ(lines.back(), "Press OK to exit uninstall and return to windows. ");
  // Lines() drops the CR and yields no empty line after a final LF, so the closing line break has
  // to be checked on the raw text.
  EXPECT_THAT(log, EndsWith("\r\n"));

  // Asked first: the connection, then the stops, then the programs' own
  // unregistration.
  const auto records = Lines(DiskServerLog());
  // Keeps the calls and drops the start records, then cuts the first word, which differs from run
  // to run: "p4711 ZepServer StopZepDSService" becomes "ZepServer StopZepDSService". A record
  // without a space stays whole, since npos + 1 is 0.
  std::vector<std::string> calls;
  for (const auto& r : records)
    if (r.find("started") == std::string::npos) calls.push_back(r.substr(r.find(' ') + 1));
  // ElementsAre wants exactly these calls in this order, so an extra, missing or swapped call
  // fails.
  EXPECT_THAT(calls, ElementsAre("ZepServer GetServerConnectionStatus", "ZepServer StopZepDSService",
                                 "ZepCP StopZepCPService", "ZepServer /Unregserver", "ZepCP /Unregserver"));

  for (const char* cls : kSuiteClasses) EXPECT_TRUE(bus::ClassTable::find(cls)) << cls;
  EXPECT_FALSE(bus::ClassTable::find("ZepServer.DiskConfig"));
  EXPECT_FALSE(bus::ClassTable::find("ZepCP.DSCP"));

  EXPECT_EQ(Phase(), "NEW");
  EXPECT_FALSE(fs::exists(autostartEntry()));
  EXPECT_EQ(Text(*w, "txtRemoveAll"), "UnInstall Completed");
  auto* ok = Named<QPushButton>(w.get(), "cmdCancel");
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_EQ(ok->toolTip(), "Press OK to exit uninstall and return to windows.");
  // The completed removal leaves the window open for the operator to press OK; the callback that
  // ends the program at once has not been called.
  EXPECT_EQ(ends, 0);
}

// Plays both sides of a restart in one process: the first window fails to unregister a program,
// stores its phase and asks for a reboot; the second window finds that phase and finishes. What
// links them is the user setting and the autostart entry, as nothing is handed over in memory.
TEST_F(WelkamWindow, AServerProgramThatWillNotUnregisterRestartsTheMachineAndTheNextStartFinishes) {
  // Has to be up before the click, so that the reboot request finds a logind on the private bus
  // and lands in the log that rebootCalls() counts.
  LogindMock logind;
  // The stream is a temporary, closed at the end of the statement, so the name is on disk before
  // the fake program looks for it.
  std::ofstream(Scratch("disk_server_unreg_fails")) << "ZepServer\n";
  ui.answerMessageBox(ui::kAnswerYes);
  ui.answerMessageBox(ui::kAnswerOk);
  {
    auto w = Open();
    Show(*w);
    Click(*w);
    ASSERT_EQ(ui.messageBoxes().size(), 2u);
    EXPECT_EQ(ui.messageBoxes()[1].title, "Disk Server service currently running.");
    EXPECT_EQ(ui.messageBoxes()[1].text,
              "Welkam needs to stop the Zep Disk Server\r\nand Reboot to continue the UnInstall.\r\n\r\n"
              "Press OK to Reboot system. ");
    EXPECT_EQ(ui.messageBoxes()[1].style, ui::kIconQuestion);
    // The phase is already stored when the reboot is requested; without it the next start would
    // open as a fresh window and wait for a click.
    EXPECT_EQ(Phase(), "UNINSTALL");
    EXPECT_EQ(logind.rebootCalls(), 1);
    ExpectNothingChanged();
    EXPECT_EQ(CountContaining(w->logText(), " Unregister ZepServer"), 1);
    // The failure of ZepServer ends the attempt, so ZepCP is not tried and stays registered.
    EXPECT_EQ(CountContaining(w->logText(), " Unregister ZepCP"), 0);
  }

  // The autostart entry starts this very program, and is a valid entry.
  ASSERT_TRUE(fs::exists(autostartEntry()));
  const auto entry = Lines(ReadFile(autostartEntry()));
  EXPECT_THAT(entry, ::testing::Contains("Exec=\"" + testsupport::installedProgram("Welkam") + "\""));
  const auto validate = testsupport::runProgram("desktop-file-validate", {autostartEntry().string()});
  EXPECT_EQ(validate.exitCode, 0) << validate.out << validate.err;

  // After the restart: no question, the removal runs by itself.
  fs::remove(Scratch("disk_server_unreg_fails"));
  // The first window was destroyed with its block, so this one can know of the earlier attempt
  // only from what was stored.
  auto again = Open();
  EXPECT_EQ(Text(*again, "txtRemoveAll"), "Continuing UnInstall of Disk Server");
  auto* ok = Named<QPushButton>(again.get(), "cmdCancel");
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_FALSE(ok->isEnabled());
  // The timer is what starts the continued removal, as the start button is hidden in this form.
  EXPECT_TRUE(again->timerEnabled());
  Show(*again);
  EXPECT_TRUE(Named<QPushButton>(again.get(), "cmdUnInstallAll")->isHidden());
  // Nothing is clicked here: the event loop has to run for the timer to fire, and OK becomes
  // enabled once the removal is complete.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return ok->isEnabled(); }, 60));
  EXPECT_FALSE(again->timerEnabled());
  // Still the two boxes of the first half, so the continued removal asked nothing.
  EXPECT_EQ(ui.messageBoxes().size(), 2u);
  EXPECT_EQ(Text(*again, "txtRemoveAll"), "UnInstall Completed");
  EXPECT_EQ(Phase(), "NEW");
  EXPECT_FALSE(fs::exists(autostartEntry()));
  EXPECT_FALSE(fs::exists(install()));
  EXPECT_FALSE(bus::ClassTable::find("ZepServer.DiskConfig"));
  // One record is from the attempt that failed, the other from the one that succeeded.
  EXPECT_EQ(CountContaining(DiskServerLog(), "ZepServer /Unregserver"), 2);
  EXPECT_EQ(logind.rebootCalls(), 1);
}

TEST_F(WelkamWindow, AConnectedProcessComputerStopsEverythingBeforeItStarts) {
  // A "1" in this file makes the fake disk server report a connection, the first thing the removal
  // asks about.
  std::ofstream(Scratch("disk_server_status")) << "1";
  auto w = Open();
  Show(*w);
  Click(*w);
  const auto lines = Lines(w->logText());
  // The first line is the greeting the window logs when it opens; the other two repeat the text of
  // the box.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Zep connected to Disk Server.");
  EXPECT_EQ(lines[2], "Stop Zep using Reset 0, then re-try UnInstall.");
  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  EXPECT_EQ(ui.messageBoxes()[0].title, "Zep Connected");
  EXPECT_EQ(ui.messageBoxes()[0].text, "Zep connected to Disk Server.\r\nStop Zep using Reset 0, then re-try UnInstall.\r\n");
  EXPECT_EQ(CountContaining(DiskServerLog(), "Stop"), 0);
  ExpectNothingChanged();
  EXPECT_EQ(Phase(), "(none)");
}

// Runs one refusal after another: each case spoils the install path or its folder, and the removal
// must show one box, end the program and leave data, keys and classes alone.
TEST_F(WelkamWindow, WithoutItsFolderThereIsNothingToUninstall) {
  struct Case {
    const char* what;
    // Kept as a function because it must run after the loop's SetUp(), which would write the
    // values back.
    std::function<void()> arrange;
    const char* box;
  };
  const fs::path elsewhere = Scratch("elsewhere");
  const Case cases[] = {
      {"no bin folder", [&] { fs::rename(bin(), install() / "old-bin"); }, "Nothing to uninstall good bye"},
      {"bin is a link", [&] {
         fs::rename(bin(), elsewhere);
         fs::create_directory_symlink(elsewhere, bin());
       }, "Nothing to uninstall good bye"},
      {"no install path, drive D: not mapped", [&] {
         // Both values go, so neither a stored path nor a path on drive D: leads to a folder. Only
         // values are deleted, which is why the check that the keys exist still holds.
         st::deleteValue(st::HKLM, "SOFTWARE\\BRAKMOOR\\DiskServer", "DSInstallPath");
         st::deleteValue(st::HKLM, paths::kDriveMapKey, "D");
       }, "Nothing to uninstall good bye"},
      {"the root folder", [&] { st::setString(st::HKLM, "SOFTWARE\\BRAKMOOR\\DiskServer", "DSInstallPath", "/"); },
       "is the root folder"},
      {"a system folder", [&] { st::setString(st::HKLM, "SOFTWARE\\BRAKMOOR\\DiskServer", "DSInstallPath", "/usr"); },
       "is a system folder"},
      {"the home folder", [&] {
         // CaseFolder made this folder the HOME of the case. The bin folder inside it keeps the
         // refusal from being the one for a missing bin.
         fs::create_directories(Scratch("home/bin"));
         st::setString(st::HKLM, "SOFTWARE\\BRAKMOOR\\DiskServer", "DSInstallPath", Scratch("home").string());
       }, "is a home folder"},
      {"the suite's install", [&] {
         st::setString(st::HKLM, "SOFTWARE\\BRAKMOOR\\DiskServer", "DSInstallPath", Scratch("install").string());
       }, "lies inside the suite's install folder"},
      {"a relative path", [&] {
         st::setString(st::HKLM, "SOFTWARE\\BRAKMOOR\\DiskServer", "DSInstallPath", "Tarrow\\Kestra Disk Server");
       }, "is not an absolute path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The test framework has run SetUp once already; running it again restores the values the
    // previous case changed. Repeating it does no harm: copyProgram leaves existing programs alone
    // and CaseFolder keeps the outer values from its first call.
    SetUp();
    ends = 0;
    // A scripted UI for this turn only, so the count of one box is not mixed with those of earlier
    // cases.
    ui::ScriptedUi boxes;
    c.arrange();
    auto w = Open();
    Show(*w);
    Click(*w);
    ASSERT_EQ(boxes.messageBoxes().size(), 1u);
    EXPECT_THAT(boxes.messageBoxes()[0].text, HasSubstr(c.box));
    EXPECT_EQ(boxes.messageBoxes()[0].title, "Welkam");
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(CountContaining(DiskServerLog(), "Stop"), 0);
    EXPECT_TRUE(fs::exists(online() / "disk1.zvd"));
    for (const auto& k : DiskServerKeys()) EXPECT_TRUE(st::keyExists(st::HKLM, k)) << k;
    EXPECT_TRUE(bus::ClassTable::find("ZepServer.DiskConfig"));
    // remove() deletes the link and not the folder behind it, which then moves back. Without these
    // two lines the next SetUp would work on the link or build a second bin folder beside the
    // renamed one.
    if (fs::is_symlink(bin())) fs::remove(bin()), fs::rename(elsewhere, bin());
    if (fs::exists(install() / "old-bin")) fs::rename(install() / "old-bin", bin());
  }
  EXPECT_TRUE(fs::exists(Scratch("install/Bin/Nissel")));
  EXPECT_TRUE(fs::exists(Scratch("home/bin")));
}

TEST_F(WelkamWindow, NoToTheQuestionStopsWithTheServicesStoppedAndNothingDeleted) {
  ui.answerMessageBox(ui::kAnswerNo);
  auto w = Open();
  Show(*w);
  Click(*w);
  EXPECT_THAT(Lines(w->logText()).back(), EndsWith(" Canceled disk server Welkam"));
  // The question comes before the stops, so after a No the fake programs have no stop call on
  // record.
  EXPECT_EQ(CountContaining(DiskServerLog(), "Stop"), 0);
  ExpectNothingChanged();
  EXPECT_EQ(Phase(), "(none)");
}

TEST_F(WelkamWindow, FreshWindowLayoutAndTheContinuationForm) {
  auto w = Open();
  Show(*w);
  EXPECT_EQ(w->windowTitle(), "Disk Server UnInstall");
  const auto lines = Lines(w->logText());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], EndsWith("M Disk Server Uninstall ready for action.."));
  EXPECT_THAT(Text(*w, "txtRemoveAll").toStdString(), HasSubstr("2. ALL FILES in D:\\DSOnline and D:\\DSCheckpoint.  \n"));
  EXPECT_EQ(Named<QPushButton>(w.get(), "cmdUnInstallAll")->text(), "UnInstall");
  EXPECT_EQ(Named<QPushButton>(w.get(), "cmdCancel")->text(), "Exit");
  EXPECT_FALSE(w->timerEnabled());
  EXPECT_EQ(w->installPath(), "D:\\Program Files\\Tarrow\\Kestra Disk Server");
  for (const char* hidden : {"ZepFiles", "OnlineCheckPT", "List1"}) EXPECT_TRUE(Named<QListWidget>(w.get(), hidden)->isHidden());

  // Smaller than its least size, the window snaps back; the log then fills
  // the width and ends above the buttons.
  using values::twipsFromPixels;
  w->resize(200, 150);
  // Lets the window's reaction to the resize run before it is measured.
  QCoreApplication::processEvents();
  // At 15 twips a pixel (96 dpi) the least size is 502 by 424 pixels, frame included.
  EXPECT_EQ(twipsFromPixels(w->frameGeometry().width()), 7530);
  EXPECT_EQ(twipsFromPixels(w->frameGeometry().height()), 6360);
  auto* log = Named<QPlainTextEdit>(w.get(), "msgList");
  EXPECT_NEAR(twipsFromPixels(log->width()), 7335, 15);
  // 1780 twips are 118.67 pixels at that scale, which no widget can have, so one pixel either way
  // is accepted.
  EXPECT_NEAR(twipsFromPixels(log->height()), 1780, 15);
  EXPECT_EQ(twipsFromPixels(log->y()), 3390);

  // "RemoveVor" keeps the start-up layout whatever the size.
  auto fixed = Open("RemoveVor");
  Show(*fixed);
  // Taken before the resize, so the comparison below shows that the button did not move.
  const QRect cancel = Named<QPushButton>(fixed.get(), "cmdCancel")->geometry();
  fixed->resize(200, 150);
  QCoreApplication::processEvents();
  EXPECT_EQ(fixed->width(), 200);
  EXPECT_EQ(Named<QPushButton>(fixed.get(), "cmdCancel")->geometry(), cancel);

  // Any stored phase but exactly "NEW" continues; a removal that stops
  // early leaves "OK" disabled.
  st::writeUserSetting("Welkam", "Welkam", "UNINSTALL", "new");
  // The reported connection stops the continued removal at its first step. That gives the one box
  // below, the disabled OK and the untouched phase.
  std::ofstream(Scratch("disk_server_status")) << "1";
  auto continued = Open();
  Show(*continued);
  auto* ok = Named<QPushButton>(continued.get(), "cmdCancel");
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !continued->timerEnabled(); }));
  EXPECT_EQ(ui.messageBoxes().size(), 1u);
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_EQ(Phase(), "new");
}

class WelkamWindowTexts : public WelkamWindow {};

// The uninstaller's captions and labels show whole, in the window as it
// opens, at its least size and in the fixed layout of "RemoveVor".
TEST_F(WelkamWindowTexts, NoTextIsCut) {
  auto w = Open();
  Show(*w);
  EXPECT_THAT(testsupport::CutTexts(w.get()), ::testing::IsEmpty());
  // Far below the least size, so the window snaps back to it and is checked at its tightest
  // layout.
  w->resize(1, 1);
  QCoreApplication::processEvents();
  EXPECT_THAT(testsupport::CutTexts(w.get()), ::testing::IsEmpty()) << "least size";
  auto fixed = Open("RemoveVor");
  Show(*fixed);
  EXPECT_THAT(testsupport::CutTexts(fixed.get()), ::testing::IsEmpty()) << "RemoveVor";
}

TEST_F(WelkamWindow, Screenshot) {
  auto w = Open();
  Show(*w);
  const QImage shot = w->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "welkam.png"));
  // The grabbed picture is in device pixels and the window's size in logical ones; they agree at a
  // scale factor of 1.
  EXPECT_EQ(shot.size(), w->size());
  for (const char* name : {"txtRemoveAll", "msgList", "cmdUnInstallAll", "cmdCancel", "Image1"})
    EXPECT_TRUE(Named<QWidget>(w.get(), name)->isVisible()) << name;
  // The log is yellow on dark grey.
  auto* log = Named<QPlainTextEdit>(w.get(), "msgList");
  // Moves the log's visible area into the window's coordinates, which are those of the picture.
  const QRect area(log->viewport()->mapTo(w.get(), QPoint(0, 0)), log->viewport()->size());
  const auto colours = testsupport::countColours(shot, area, QColor(64, 64, 64), QColor(255, 255, 0));
  // More than half of the area must be background and over 20 pixels pure yellow, enough to prove
  // that text was drawn without depending on the font.
  EXPECT_GT(colours.background, area.width() * area.height() / 2);
  EXPECT_GT(colours.text, 20);
}

TEST(WelkamProgram, TheCommandLineDecidesWhetherThereIsAWindow) {
  EXPECT_EQ(startAction(""), StartAction::Window);
  EXPECT_EQ(startAction("RemoveVor"), StartAction::WindowFixedLayout);
  EXPECT_EQ(startAction("CANCELALL"), StartAction::Cancel);
  // Near misses in case, a trailing space and an inner space: the word has to match exactly.
  for (const char* other : {"cancelall", "RemoveVor ", "Remove Vor", "/?"})
    EXPECT_EQ(startAction(other), StartAction::Unknown) << other;

  const std::string welkam = testsupport::installedProgram("Welkam");
  const auto cancel = testsupport::runProgram(welkam, {"CANCELALL"});
  EXPECT_EQ(cancel.exitCode, 0);
  EXPECT_EQ(cancel.out + cancel.err, "");
  const auto other = testsupport::runProgram(welkam, {"--purge", "all"});
  EXPECT_EQ(other.exitCode, 2);
  // The arguments are joined with a space and quoted in the message, so the operator sees what was
  // not understood.
  EXPECT_THAT(other.err, HasSubstr("\"--purge all\""));
  EXPECT_EQ(st::readUserSetting("Welkam", "Welkam", "UNINSTALL", "(none)"), "(none)");
}

// The toolkit's options before the word ("-style Fusion RemoveVor") are the
// toolkit's: the program reads only what its application object leaves.
TEST(WelkamProgram, TheWordAfterTheToolkitsOptionsDecides) {
  testsupport::ensureApp();
  const std::string welkam = testsupport::installedProgram("Welkam");
  const auto cancel = testsupport::runProgram(welkam, {"-style", "Fusion", "CANCELALL"});
  EXPECT_EQ(cancel.exitCode, 0) << cancel.err;
  EXPECT_EQ(cancel.out + cancel.err, "");
  // Toolkit options are removed even from between the program's own words, which leaves "--purge
  // all".
  const auto other = testsupport::runProgram(welkam, {"-reverse", "--purge", "-style=Fusion", "all"});
  EXPECT_EQ(other.exitCode, 2);
  EXPECT_THAT(other.err, HasSubstr("\"--purge all\""));

  QProcess program;
  program.start(QString::fromStdString(welkam), {"-style", "Fusion", "RemoveVor"});
  ASSERT_TRUE(program.waitForStarted());
  const auto pid = static_cast<pid_t>(program.processId());
  windows::Handle window = 0;
  // Matches title and process id, since another window may bear the same title. The wait also ends
  // if the program dies, so a true result does not yet mean that a window was found; the assertion
  // below checks both.
  const bool came = testsupport::pumpUntil([&] {
    for (windows::Handle h : windows::findAll("Disk Server UnInstall"))
      if (windows::processOf(h) == pid) window = h;
    return window != 0 || program.state() == QProcess::NotRunning;
  });
  ASSERT_TRUE(came && window != 0) << "the window never came; Welkam said: "
                                   << program.readAllStandardError().toStdString();
  // Closes the window by a message, as an operator would, so the program leaves through its normal
  // exit with status 0.
  EXPECT_TRUE(windows::post(window, windows::WM_CLOSE));
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 0);
  // Opening and closing the window without a removal stores no phase.
  EXPECT_EQ(Phase(), "(none)");
}

}  // namespace
}  // namespace vor::welkam::test
