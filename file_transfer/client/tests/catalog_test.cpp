// The requests on the Zep computer's directory and the multi-file runs (the
// catalog's list and name rules on their own are file_list_test.cpp): the
// classic window's
// catalog, media status, delete and rename handlers and the runs against
// recording servers (call orders, refusals, every end of a run), and the
// real server against the simulated node (catalog and media copies filled,
// files deleted, renamed, sent and copied), with the runs started as the
// explorer starts them.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "file_transfer/client/common/explorer_transfers.h"
#include "file_transfer/client/common/transfer_rules.h"
#include "file_transfer/client/pemblow/bus_objects.h"
#include "file_transfer/client/pemblow/frm_dialogs.h"
#include "file_transfer/client/tests/pemblow_test_support.h"
#include "platform/db/db.h"
#include "platform/settings/user_settings.h"
#include "platform/values/convert.h"
#include "platform/values/strings.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/file_transfer.h"
#include "testing/support/app_support.h"
#include "testing/support/mangle.h"
#include "testing/support/run_program.h"
#include "testing/support/screenshot.h"

namespace vor::pemblow::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using testsupport::pumpUntil;
using testsupport::WhenModal;

// ---- the window against recording servers ---------------------------------------------------

constexpr const char* kSource = "D00001";
// Sends and staged copies go to this volume, while catalog requests, deletes and renames work on
// kSource.
constexpr const char* kTarget = "D00002";

// Runs the classic window on a factory of recording objects. No server answers by itself, so a
// request stays in flight until the test calls endRequest, and each step of a run can be checked
// before the next begins.
class CatalogWindow : public PemblowTest {
 protected:
  void SetUp() override {
    PemblowTest::SetUp();
    // Tests open and close windows freely; closing the last one must not make the application
    // quit.
    QApplication::setQuitOnLastWindowClosed(false);
    folder = Scratch("catalog-window");
    fs::remove_all(folder);
    fs::create_directories(folder);
    client = std::make_unique<Client>(objects.factory());
    client->state.BindExplorer(&explorer);
    client->state.Main(std::to_string(FileTransferEmulator()) + ":FILE TRANSFER");
    QApplication::processEvents();
    // Tests begin in the classic window's mode, and those that follow the explorer's path switch
    // this on themselves.
    client->state.ExplorerViewActive = false;
    // The dialogs answer from the tests' own scripts.
    client->state.seams.ShowYesNoAllDelete = [this] {
      ++confirmations;
      // Answers are used up in order. An empty queue means Cancel, so a question the test did not
      // expect ends the run instead of deleting something.
      client->state.DeleteAnswer = answers.empty() ? kDeleteCancel : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      // Sets the flag as the Yes to all button of the real dialog does, since the run reads it to
      // stop asking.
      if (client->state.DeleteAnswer == kDeleteYesToAll) client->state.DeleteYesToAll = true;
    };
  }
  frmFileTransfer& w() { return client->window(); }
  void set(const char* control, const std::string& text) { w().SetText(control, text); }
  void click(const char* button) { Named<QAbstractButton>(&w(), button)->click(); }
  // The content is six bytes, the size that the "File size=6" panel and the properties list are
  // checked against.
  std::string file(const std::string& name) {
    const std::string path = folder + "/" + name;
    std::ofstream(path) << "LINE\r\n";
    return path;
  }
  // Ends the request in flight as its notices would: the pump's slot 0.
  void endRequest() { client->state.OnServerRequestFinished(); }
  // An object that was never created gives an empty list, so the matcher fails with a readable
  // message instead of an index past the end.
  std::vector<std::string> callsOf(std::size_t object) {
    return object < objects.created.size() ? objects.created[object]->calls : std::vector<std::string>{};
  }
  // The window handle appears twice, inside the detail name and on its own. With handle 41 and
  // emulator 7 the text is StartFileTransfer(TransferDetail-41,41,7).
  std::string start() {
    const std::string hwnd = std::to_string(w().hWnd());
    return "StartFileTransfer(TransferDetail-" + hwnd + "," + hwnd + "," + std::to_string(FileTransferEmulator()) + ")";
  }

  // Both recorders are declared before the client, so they are destroyed after it and outlive the
  // references it holds.
  RecordingObjects objects;
  RecordingExplorer explorer;
  std::unique_ptr<Client> client;
  std::string folder;
  std::vector<std::int32_t> answers;
  int confirmations = 0;
};

// Each file name carries its target as name, password and rest, split at the underscores:
// A_PW_1.TXT becomes file "A" and password "PW", both padded to six characters. The test follows
// three such files through one server.
TEST_F(CatalogWindow, AWorkstationSendRunHandsEachFileInOrderAndEndsClean) {
  auto& s = client->state;
  s.ExplorerViewActive = true;
  for (const char* name : {"A_PW_1.TXT", "B_PW_2.TXT", "C_PW_3.TXT"}) s.List1.append(file(name));
  s.CurrentZepVolume = kTarget;
  s.NTSendPending = false;
  s.MultipleSendActive = true;
  s.MultipleSendSource = SendSource::WorkstationPaths;
  s.SendMultipleFiles();
  // The first file went to a new server; each end of request sends the next
  // with the same one.
  for (int i = 0; i < 2; ++i) endRequest();
  // One object for three files shows that the server is kept between them.
  ASSERT_EQ(objects.created.size(), 1u);
  std::vector<std::string> files;
  // Keeps just the two calls that name a file, so the order of files can be read without the
  // settings between them.
  for (const auto& c : callsOf(0))
    if (c.rfind("SetNTFile(", 0) == 0 || c.rfind("SetFileName(", 0) == 0) files.push_back(c);
  EXPECT_THAT(files, ElementsAre("SetFileName(A     )", "SetNTFile(A_PW_1.TXT)", "SetFileName(B     )",
                                 "SetNTFile(B_PW_2.TXT)", "SetFileName(C     )", "SetNTFile(C_PW_3.TXT)"));
  const auto calls = callsOf(0);
  // Guards the slice below, which would run past the end if fewer than 13 calls were made.
  ASSERT_GE(calls.size(), 13u);
  // The exact order matters here: the start comes first, every setting follows, and
  // SetValidateandConnect comes last, as it sets the request going. The transfer type is 2 for
  // this send; the delete and rename tests expect 9 and 10.
  EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 13),
              ElementsAre(start(), "SetFileName(A     )", "SetPassword(PW    )", "SetVolume(D00002)",
                          "SetNTPath(" + folder + "/)", "SetNTFile(A_PW_1.TXT)", "SetStripRecordFlag(False)",
                          "SetOverWriteFlag(False)", "SetStripContrlChar(False)", "SetLinkLoadFlag(False)",
                          "SetAppendDateFlag(False)", "SetTransferType(MANUAL,2)", "SetValidateandConnect()"));
  EXPECT_TRUE(explorer.saw("Panel3=File size=6"));
  // The third end finds no file left, so it closes the run instead of sending.
  endRequest();
  EXPECT_THAT(explorer.calls, IsSupersetOf({"Panel2=NTFS->Zep send 1 of 3", "Panel2=NTFS->Zep send 2 of 3",
                                            "Panel2=NTFS->Zep send 3 of 3",
                                            "FTmsgBox+=**** DONE PROCESSING  MULTIPLE SEND ****\r\n"}));
  EXPECT_FALSE(s.MultipleSendActive);
  EXPECT_FALSE(s.NTSendPending);
  EXPECT_FALSE(s.ServerBusy);
  EXPECT_EQ(s.TransferServerApp, nullptr);
  // Set again for the next run; the count that follows, "1 of 1", shows that neither the old
  // position nor the old total is carried over.
  EXPECT_TRUE(s.SendListFirstFile);
  // The next run counts from 1 again.
  s.List1.append(file("D_PW_4.TXT"));
  s.MultipleSendActive = true;
  s.SendMultipleFiles();
  EXPECT_TRUE(explorer.saw("Panel2=NTFS->Zep send 1 of 1"));
}

// Ends a run in four ways: a rejected name, Abort, Cancel and an entry that cannot be sent. After
// each, the flags and the list must be back at rest, because a leftover entry or flag would let
// the end of some unrelated request carry on with the old run.
TEST_F(CatalogWindow, EveryEndOfARunLeavesNothingForTheNextRequestToResume) {
  auto& s = client->state;
  s.ExplorerViewActive = true;
  s.CurrentZepVolume = kTarget;
  // A name without the convention, second: the run ends at it.
  for (const char* name : {"A_PW_1.TXT", "PLAIN.TXT", "C_PW_3.TXT"}) s.List1.append(file(name));
  s.MultipleSendActive = true;
  s.SendMultipleFiles();
  // The end of the first file brings up PLAIN.TXT, which has no underscores to split at. The run
  // stops there, and C_PW_3.TXT is dropped with it.
  endRequest();
  EXPECT_THAT(boxTitles(), ElementsAre("Error Processing File Send"));
  EXPECT_TRUE(explorer.saw("FTmsgBox+=File-" + folder + "/PLAIN.TXT not processed invalid format\r\n"));
  EXPECT_TRUE(objects.last()->called("AbortServerApp"));
  // Kept so that a server created by a wrongly resumed run shows up as a higher count.
  const auto made = objects.created.size();
  // Holds the whole resting state in one place; the trace text names the ending that failed. The
  // send source must also be back at WorkstationPaths, or a later run could read the wrong list.
  const auto expectIdle = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_FALSE(s.MultipleSendActive);
    EXPECT_FALSE(s.NTSendPending);
    EXPECT_FALSE(s.MultipleDeleteActive);
    EXPECT_FALSE(s.DeleteYesToAll);
    EXPECT_EQ(s.MultipleSendSource, SendSource::WorkstationPaths);
    EXPECT_TRUE(s.List1.empty());
    EXPECT_FALSE(s.ServerBusy);
  };
  expectIdle("a rejected name");
  // Another request's end resumes nothing.
  s.ServerEvents.arm(kFinishedSlot);
  // The end arrives both ways, through the armed slot and the pump here and then by a direct call,
  // and neither may create a server.
  s.PumpServerEvents();
  endRequest();
  EXPECT_EQ(objects.created.size(), made);

  // Cancel in a delete run.
  for (const char* entry : {"F1.PW.130", "F2.PW.130"}) s.List1.append(entry);
  // Yes to all is given first so that Abort has a standing flag to clear. If it survived, the next
  // delete run would remove files without a question.
  answers = {kDeleteYesToAll};
  set("cbVolume", kSource);
  s.DeleteMultipleZepFiles();
  EXPECT_TRUE(s.DeleteYesToAll);
  w().cmdAbort_Click();  // the main window's Abort in the middle
  expectIdle("abort");
  for (const char* entry : {"F1.PW.130", "F2.PW.130"}) s.List1.append(entry);
  // The first question is cancelled, which ends the whole run and not just this file; F2 must not
  // be left in the list.
  answers = {kDeleteCancel};
  s.DeleteMultipleZepFiles();
  EXPECT_TRUE(std::any_of(explorer.calls.begin(), explorer.calls.end(),
                          [](const std::string& c) { return c.rfind("FTmsgBox+=Cancel Zep file delete-", 0) == 0; }));
  expectIdle("cancel");
  // An entry the server cannot take: refused before any server, run ended.
  const auto before = objects.created.size();
  // An entry needs name, password and file type. F1.PW lacks the third part, and the answer Yes
  // makes sure that the refusal comes from the entry and not from the question.
  for (const char* entry : {"F1.PW", "F2.PW.130"}) s.List1.append(entry);
  answers = {kDeleteYes};
  s.DeleteMultipleZepFiles();
  EXPECT_EQ(objects.created.size(), before);
  EXPECT_EQ(boxTitles().back(), "Delete Request Error");
  expectIdle("a bad entry");
}

// No skips one file and the run goes on; Yes to all covers the file asked about and those after
// it.
TEST_F(CatalogWindow, ADeleteRunAskedNoThenYesToAllDeletesTheOtherTwo) {
  auto& s = client->state;
  set("cbVolume", kSource);
  for (const char* entry : {"F1.PW.130", "F2.PW.130", "F3.PW.512"}) s.List1.append(entry);
  answers = {kDeleteNo, kDeleteYesToAll};
  s.DeleteMultipleZepFiles();
  EXPECT_TRUE(objects.created.empty());
  EXPECT_THAT(client->messages(), HasSubstr("Will not delete Zep file-F1.PW.130 -"));
  // A refused file starts no server, so no server notice will come to move the run on. The run
  // arms the finished slot itself to reach the next file.
  EXPECT_TRUE(s.ServerEvents.armed(kFinishedSlot));
  endRequest();  // slot 0 comes due: the next file
  ASSERT_EQ(objects.created.size(), 1u);
  EXPECT_THAT(callsOf(0), IsSupersetOf({"SetZepFileType(130)", "SetFileName(F2    )", "SetPassword(PW    )",
                                        "SetVolume(D00001)", "SetTransferType(MANUAL,9)", "SetValidateandConnect()"}));
  // The first of these two ends starts F3 without a question; the second finds the list empty and
  // closes the run.
  endRequest();
  endRequest();
  // Three files but two questions: F1 was answered No, F2 Yes to all, and F3 was covered by that.
  EXPECT_EQ(confirmations, 2);
  // F3 goes out with its own file type, 512, not the 130 used for F2, and the connection is reset
  // along the way.
  EXPECT_THAT(objects.last()->calls, IsSupersetOf({"ResetNemConnection()", "SetZepFileType(512)", "SetFileName(F3    )"}));
  EXPECT_THAT(client->messages(), HasSubstr("**** DONE PROCESSING  MULTIPLE DELETE ****\n"));
  EXPECT_FALSE(s.DeleteYesToAll);
  EXPECT_FALSE(s.MultipleDeleteActive);
  // An empty list only says so.
  s.DeleteMultipleZepFiles();
  EXPECT_EQ(client->text("ftStatusBar"), "Found no Zep files to delete");
}

// Each case must stop before a server is created. An empty box title means that no box may appear,
// and an empty message means that the status bar is not checked.
TEST_F(CatalogWindow, TheClassicDeleteRefusesWhatTheServerCouldNotTake) {
  struct Case {
    const char* name;
    std::string entry;
    std::string fileType;
    std::string boxTitle;  // empty: no box
    std::string message;
  };
  const Case cases[] = {
      {"no point", "NOPOINT", "130", "", "NT source file not a valid file format"},
      {"no file type chosen", "F1.PW", "", "Receive Request Error", ""},
      {"file type not a number", "F1.PW", "abc", "Receive Request Error", ""},
      {"several files", "[list selected]", "130", "Receive Request Error", "Multiple file delete not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client->state.SelectedZepFileType = c.fileType;
    set("cbVolume", kSource);
    set("cbFileName", c.entry);
    // Boxes add up over the cases, so the count taken before the click marks where this case's own
    // boxes begin.
    const auto boxes = ui.messageBoxes().size();
    click("cmdDelete");
    EXPECT_TRUE(objects.created.empty());
    const auto titles = boxTitles();
    if (c.boxTitle.empty()) {
      EXPECT_EQ(titles.size(), boxes);
    } else {
      EXPECT_THAT(std::vector<std::string>(titles.begin() + static_cast<long>(boxes), titles.end()), ElementsAre(c.boxTitle));
    }
    if (!c.message.empty()) {
      EXPECT_EQ(client->text("ftStatusBar"), c.message);
    }
  }
  // Index 0 belongs to the second case, since the first one raises no box.
  EXPECT_EQ(ui.messageBoxes()[0].text, "Choose the file from a catalog listing before deleting it.");

  // A chosen entry: the question, then the request with its file type.
  client->state.SelectedZepFileType = "130";
  set("cbFileName", "F1.PW.X");
  // The answer is queued before the click, because the question is asked and answered inside it.
  ui.answerMessageBox(ui::kAnswerYes);
  click("cmdDelete");
  EXPECT_EQ(ui.messageBoxes().back().text, "Are you sure you want to proceed with deleting F1.PW.X");
  ASSERT_EQ(objects.created.size(), 1u);
  // Here SetManualDirective comes before the start, unlike in the send and rename sequences. The
  // third part of F1.PW.X is not used: the file type sent is 130, from SelectedZepFileType.
  EXPECT_THAT(callsOf(0), ElementsAre("SetManualDirective(True)", start(), "SetZepFileType(130)",
                                      "SetFileName(F1    )", "SetPassword(PW    )", "SetVolume(D00001)",
                                      "SetTransferType(MANUAL,9)", "SetValidateandConnect()"));
  // A classic delete does not mark the client busy, although its server object exists. The rename
  // test expects the opposite.
  EXPECT_FALSE(client->state.ServerBusy);
}

TEST_F(CatalogWindow, RenameAsksConfirmsAndRunsAsABusyRequest) {
  auto& s = client->state;
  s.SelectedZepFileType = "130";
  set("cbVolume", kSource);
  set("cbFileName", "OLD   .PW    ");  // as the field leaves it
  // Cancelled, and confirmed unchanged: nothing happens.
  int shown = 0;
  s.seams.ShowRename = [&] { ++shown; };
  click("cmdRename");
  // The source carries the file type as a third part, while the text offered for editing leaves it
  // out, so the user cannot change it there.
  EXPECT_EQ(s.RenameSource, "OLD   .PW    .130");
  EXPECT_EQ(s.RenameText, "OLD   .PW    ");
  EXPECT_TRUE(objects.created.empty());
  // The real box: typed in lower case, stored in capitals.
  s.seams.ShowRename = [&] {
    // The dialog is never shown: its buttons work without an event loop, and the new name comes
    // back through the client's state.
    frmRename dialog(s, &w());
    ++shown;
    Named<QLineEdit>(&dialog, "txtRename")->setText(QStringLiteral("newnam.pw"));
    Named<QPushButton>(&dialog, "cmdOK")->click();
  };
  ui.answerMessageBox(ui::kAnswerYes);
  click("cmdRename");
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(ui.messageBoxes().back().text,
            "Are you sure you want to proceed with rename-OLD   .PW    .130 to NEWNAM.PW    .130");
  ASSERT_EQ(objects.created.size(), 1u);
  // The new name is handed over before the old one, each part padded to six characters: PW becomes
  // "PW    ", while NEWNAM already fills its six.
  EXPECT_THAT(callsOf(0), ElementsAre(start(), "SetZepFileType(130)", "ReNameZepFile(NEWNAM,PW    )",
                                      "SetFileName(OLD   )", "SetPassword(PW    )", "SetVolume(D00001)",
                                      "SetStripRecordFlag(False)", "SetOverWriteFlag(False)", "SetStripContrlChar(False)",
                                      "SetLinkLoadFlag(False)", "SetAppendDateFlag(False)", "SetTransferType(MANUAL,10)",
                                      "SetValidateandConnect()"));
  EXPECT_TRUE(s.ServerBusy);
  EXPECT_THAT(client->messages(), HasSubstr("Renamed Zep source file-OLD   .PW    .130 to NEWNAM.PW.130\n"));
  // While it runs a second rename only says so.
  EXPECT_FALSE(s.RenameZepFile("X.Y.130"));
  EXPECT_EQ(client->text("ftStatusBar"), "File Transfer Server already running.");
  endRequest();
  EXPECT_FALSE(s.ServerBusy);
  // Answered No: said so, no server.
  ui.answerMessageBox(ui::kAnswerNo);
  // The busy check comes before the question, so this answer could not have been used by the call
  // above. It belongs to this attempt, made once the client is idle.
  EXPECT_FALSE(s.RenameZepFile("X.Y.130"));
  EXPECT_THAT(client->messages(), HasSubstr("Aborting Zep rename process\n"));
  EXPECT_EQ(objects.created.size(), 1u);
  // A new name the server could not take: refused before any server.
  EXPECT_FALSE(s.RenameZepFile("X.Y"));
  // X.Y has no file type part. It is refused by a box, and the count below stays at the one server
  // from the earlier rename.
  EXPECT_EQ(boxTitles().back(), "Receive Request Error");
  EXPECT_EQ(objects.created.size(), 1u);
}

TEST_F(CatalogWindow, ACatalogRequestThatCannotStartSaysSoAndGoesIdle) {
  // Makes the factory fail when the client asks for the server object, so the request breaks down
  // after it has begun.
  objects.refused["Hoxley.Application"] = 429;
  set("cbVolume", kSource);
  click("cmdCatalog");
  // If the flag stayed set after the failure, later requests would be turned away as already
  // running.
  EXPECT_FALSE(client->state.ServerBusy);
  EXPECT_EQ(client->state.TransferServerApp, nullptr);
  EXPECT_THAT(client->text("ftStatusBar"), HasSubstr("Catalog request not started: "));
  EXPECT_THAT(client->messages(), HasSubstr("Catalog request not started: "));
  EXPECT_FALSE(Named<QToolButton>(&w(), "cmdAbort")->isEnabled());
  // A volume the copy's name cannot take: the copy's box, no request.
  objects.refused.clear();
  set("cbVolume", "");
  click("cmdCatalog");
  EXPECT_EQ(boxTitles().back(), "Error Processing data base copy");
  EXPECT_TRUE(objects.created.empty());
  set("cbVolume", kSource);
  set("txtNemID", "../x");
  click("cmdCatalog");
  EXPECT_EQ(ui.messageBoxes().back().text, "Error Processing KestraCatalog.mdb-75");
  EXPECT_TRUE(objects.created.empty());
  // The copy's name begins with the text of txtNemID. With "../x" it would climb out of
  // ZepCatalogs into the install folder, so this is the path that must not exist.
  EXPECT_FALSE(fs::exists(Install() + "x_D00001_KestraCatalog.mdb"));
}

// Covers the staging folder from creation to removal: a refused paste leaves it alone, an accepted
// one clears its plain files, a busy client does not touch it, and the client's end deletes it.
TEST_F(CatalogWindow, PastingAZepListFillsTheReceiveListAndEmptiesTheStagingFolder) {
  auto& s = client->state;
  std::string clipboard;
  bool cleared = false;
  // Captured by reference, so assigning to the local string changes what the next paste reads.
  s.seams.ClipboardText = [&] { return clipboard; };
  s.seams.ClearClipboard = [&] { cleared = true; };
  s.PrepareStagingFolder();
  const std::string staging = s.StagingFolder;
  // Emulator number and process number together keep two clients apart: emulator 7 in process 4321
  // would use ZepTmp/7-4321/.
  EXPECT_EQ(staging, Install() + "ZepTmp/" + std::to_string(FileTransferEmulator()) + "-" + std::to_string(::getpid()) + "/");
  ASSERT_TRUE(fs::is_directory(staging));
  // Three kinds of leftover are planted: a plain file that may be removed, and a folder and a link
  // that must stay.
  std::ofstream(staging + "OLD_PW_D00001") << "x";
  fs::create_directory(staging + "sub");
  fs::create_symlink("/etc/hostname", staging + "link");

  // Refused texts touch nothing.
  for (const std::string text : {"NTFILES;/tmp;A.TXT;", "ZepFILES; 12;X00001;F03   _PW    _D00001:130;"}) {
    clipboard = text;
    // The first text begins with a different keyword; the second names volume X00001 at its head
    // while its entry ends in D00001.
    s.PasteFileList();
    EXPECT_TRUE(fs::exists(staging + "OLD_PW_D00001"));
    EXPECT_TRUE(s.MultiSelectlist.empty());
  }
  clipboard = "ZepFILES; 12;D00001;F03   _PW    _D00001:130;F04   _PW    _D00001:130;";
  cleared = false;
  s.PasteFileList();
  EXPECT_TRUE(cleared);
  // The text after the volume is cut at each semicolon, and every piece keeps its padding and its
  // ":130" file type. The empty piece after the last semicolon gives no entry.
  EXPECT_EQ(s.MultiSelectlist.entries(),
            (std::vector<std::string>{"F03   _PW    _D00001:130", "F04   _PW    _D00001:130"}));
  // The window's hidden list shows the same.
  EXPECT_EQ(Named<QListWidget>(&w(), "MultiSelectlist")->count(), 2);
  EXPECT_FALSE(fs::exists(staging + "OLD_PW_D00001"));
  // Folders and links are never taken, so never deleted through.
  EXPECT_TRUE(fs::is_directory(staging + "sub"));
  EXPECT_TRUE(fs::is_symlink(staging + "link"));
  EXPECT_TRUE(fs::exists("/etc/hostname"));
  // While a run is under way the folder is left alone.
  std::ofstream(staging + "KEEP_PW_D00001") << "x";
  // Files in the folder may belong to the run in progress, so clearing it now would take them away
  // before they are sent.
  s.ServerBusy = true;
  s.PrepareStagingFolder();
  EXPECT_TRUE(fs::exists(staging + "KEEP_PW_D00001"));
  s.ServerBusy = false;
  // The client's end removes the folder.
  client.reset();
  EXPECT_FALSE(fs::exists(staging));
}

TEST_F(CatalogWindow, TheCatalogViewIsFilledFromACopyOrSaysItIsEmpty) {
  auto& s = client->state;
  s.ExplorerViewActive = true;
  const std::string copy = folder + "/7_D00003_KestraCatalog.mdb";
  // The copy of the catalog database serves first as an empty catalog and later with rows written
  // into it.
  db::CopyDatabase(Install() + "ZepCatalogs/KestraCatalog.mdb", copy);
  // Empty: the box, and the volume from the name of the copy last opened.
  s.CatalogNameParts = {"7", "D00003", "KestraCatalog.mdb"};
  ASSERT_TRUE(s.OpenCatalogDatabase(copy));
  s.BuildCatalogItemList();
  EXPECT_EQ(boxTitles().back(), "Catalog empty.");
  EXPECT_TRUE(explorer.saw("Panel1=Catalog empty. "));
  EXPECT_TRUE(explorer.saw("ZepView.OLEDropMode=1"));
  // With no rows to take a volume from, it comes from the middle part of the copy's name, D00003.
  EXPECT_EQ(explorer.volume, "D00003");
  EXPECT_EQ(s.CurrentZepVolume, "D00003");
  s.CloseCatalogDatabase();
  // Two rows, taken by their number; numbers padded to five.
  {
    auto ws = db::CreateWorkspace("", "admin", "");
    auto d = ws.OpenDatabase(copy);
    auto rows = d.OpenRecordset("KestraCatalogItems", db::dbOpenDynaset);
    // Written in reverse, so that the view shows FIRST on top only if it sorts by CatNumber.
    const std::tuple<int, const char*, int> items[] = {{2, "SECOND", 512}, {1, "FIRST", 130}};
    for (const auto& [number, name, type] : items) {
      rows.AddNew();
      rows.Fields("CatNumber") = values::Variant(number);
      rows.Fields("CatName") = values::Variant(std::string(name));
      rows.Fields("CatPassword") = values::Variant(std::string("PW"));
      rows.Fields("CatFileType") = values::Variant(type);
      rows.Fields("CatCreated") = values::Variant(20040827);
      rows.Fields("CatAccessed") = values::Variant(20040828);
      rows.Fields("CatWritten") = values::Variant(20040829);
      rows.Fields("CatPages") = values::Variant(12);
      rows.Fields("CatVolume") = values::Variant(std::string("D00003"));
      rows.Update();
    }
    rows.Close();
    d.Close();
  }
  // Taken again because the empty catalog has already raised a box; a filled one must add none.
  const auto boxes = ui.messageBoxes().size();
  ASSERT_TRUE(s.OpenCatalogDatabase(copy));
  s.BuildCatalogItemList();
  EXPECT_EQ(ui.messageBoxes().size(), boxes);
  ASSERT_EQ(explorer.rows.size(), 2u);
  // A number is right-aligned in five characters and followed by two blanks: 130 becomes "  130  "
  // and 12 becomes "   12  ". The dates are shown as their plain digits.
  EXPECT_EQ(explorer.rows[0], (std::array<std::string, 7>{"FIRST", "PW", "  130  ", "20040827", "20040828", "20040829",
                                                          "   12  "}));
  EXPECT_EQ(explorer.rows[1][0], "SECOND");
  EXPECT_TRUE(explorer.saw("Panel6=2"));
  EXPECT_EQ(client->text("cbVolume"), "D00003");
  s.CloseCatalogDatabase();
  // A file that is no catalog: the open's box for each step that fails.
  const std::string notCatalog = folder + "/plain.mdb";
  std::ofstream(notCatalog) << "not a database";
  const auto before = ui.messageBoxes().size();
  EXPECT_FALSE(s.OpenCatalogDatabase(notCatalog));
  EXPECT_EQ(ui.messageBoxes().size(), before + 2);  // the database and its table
  EXPECT_THAT(ui.messageBoxes().back().text, HasSubstr("Check if you actually selected a valid Catalog data base."));
  // The path is kept even though the open failed.
  EXPECT_EQ(s.CatalogDBCopyPath, notCatalog);
}

// ---- the small dialogs ------------------------------------------------------------------------

TEST_F(CatalogWindow, TheSmallDialogsAnswerThroughTheClientsState) {
  auto& s = client->state;
  set("cbFileName", "F01   .PW    .130");
  {
    // Set beforehand so that the check after the constructor shows the dialog clearing an old Yes
    // to all.
    s.DeleteYesToAll = true;
    frmYesNoAllDelete dialog(s, &w());
    EXPECT_FALSE(s.DeleteYesToAll);  // cleared on load
    EXPECT_EQ(Named<QLabel>(&dialog, "FileName")->text(), QStringLiteral("F01   .PW    .130"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Delete"));
    dialog.show();
    QApplication::processEvents();
    const QImage shot = dialog.grab().toImage();
    EXPECT_TRUE(testsupport::saveScreenshot(shot, "pemblow_catalog.png"));
    // A dialog that failed to paint would come out in one or two colours.
    EXPECT_GT(testsupport::distinctColours(shot, shot.rect(), 2), 2);
    // The order matters for the last check: Cancel follows Yes to all, so the flag still being set
    // afterwards shows that Cancel changes the answer but not the flag.
    const std::pair<const char*, std::int32_t> buttons[] = {
        {"cmdYes", kDeleteYes}, {"cmdNo", kDeleteNo}, {"cmdYesToall", kDeleteYesToAll}, {"cmdcancel", kDeleteCancel}};
    for (const auto& [name, answer] : buttons) {
      // Each button hides the dialog, so it is shown again before the next click; otherwise the
      // visibility check would pass without the button doing anything.
      dialog.show();
      Named<QPushButton>(&dialog, name)->click();
      EXPECT_EQ(s.DeleteAnswer, answer) << name;
      EXPECT_FALSE(dialog.isVisible());
    }
    EXPECT_TRUE(s.DeleteYesToAll);
  }
  {
    s.RenameText = "OLD.PW";
    frmRename dialog(s, &w());
    // The whole old name is selected, so typing replaces it.
    EXPECT_EQ(Named<QLineEdit>(&dialog, "txtRename")->selectedText(), QStringLiteral("OLD.PW"));
    Named<QLineEdit>(&dialog, "txtRename")->setText(QStringLiteral("changed"));
    Named<QPushButton>(&dialog, "cmdcancel")->click();
    // The edited text reaches the client's state through OK alone; Cancel leaves the old name
    // there.
    EXPECT_EQ(s.RenameText, "OLD.PW");
  }
  {
    // The modal path the classic window's Help button takes.
    WhenModal("frmHelpView", [](QDialog* d) {
      EXPECT_EQ(d->windowTitle(), QStringLiteral("Memory Transfer Help Format"));
      EXPECT_THAT(Named<QTextEdit>(d, "HelpText")->toPlainText().toStdString(), HasSubstr("17777777,C"));
      Named<QPushButton>(d, "cmdOK")->click();
    });
    // This click stays inside the modal dialog until the script above presses OK, which is why the
    // script is queued first.
    click("cmdHelp");
  }
  {
    // The workstation folder's files; one that has gone is passed over.
    settings::writeUserSetting(kProgramName, "ZepFP", "FileSize", "1500");
    settings::deleteUserSettings(kProgramName, "ZepFP", "Name");
    file("Present.txt");
    explorer.folder = folder;
    explorer.files = {"Present.txt", "Gone.txt"};
    frmFileProperties dialog(s, &w());
    auto* list = Named<QTreeWidget>(&dialog, "FilePropertiesList");
    // Two names are given but Gone.txt is not on disk, so one line remains. The assertion also
    // guards the item reads that follow.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Present.txt"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("6"));
    EXPECT_FALSE(list->topLevelItem(0)->text(2).isEmpty());
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("File Size"));
    // 1500 twips at 15 to the pixel make 100 pixels.
    EXPECT_EQ(list->header()->sectionSize(1), 100);  // 1500 twips saved
    dialog.resize(600, 400);
    dialog.accept();
    // Accepting the dialog stores its width; the test asks only for a positive number, since the
    // exact value depends on the frame and the screen.
    EXPECT_EQ(values::toLong(values::Variant(settings::readUserSetting(kProgramName, "ZepFP", "frmW", ""))) > 0, true);
  }
}

// ---- against the server and the simulated node ----------------------------------------------

std::vector<nemsim::ZepFile> catalogFiles() {
  std::vector<nemsim::ZepFile> files;
  for (int i = 1; i <= 25; ++i) {
    char name[8];
    // Two digits give F01 to F25, so alphabetical and catalog order agree, and three characters
    // with the terminator fit the buffer.
    std::snprintf(name, sizeof name, "F%02d", i);
    files.push_back(TextZepFile(name, {"LINE OF " + std::string(name)}));
  }
  return files;
}

// Runs the same client with real server objects against a simulated node on served ports. Results
// are read from the node's volumes and from the database copies, not from recorded calls, and the
// tests have to wait for them.
class CatalogAgainstTheServer : public PemblowTest {
 protected:
  void SetUp() override {
    PemblowTest::SetUp();
    QApplication::setQuitOnLastWindowClosed(false);
    // The source volume holds 25 files and the target just one, so anything new on the target was
    // put there by the test.
    node = std::make_unique<nemsim::FileTransferNode>(
        std::vector<nemsim::ZepVolume>{{kSource, catalogFiles()}, {kTarget, {TextZepFile("KEEP", {"K"})}}});
    node->setClock("08/27/2004", "14:03:22");
    // 25 catalog lines over two blocks.
    node->setCatalogBlockEntries(13);
    std::string error;
    ports = ServeNode(*node, error);
    ASSERT_TRUE(ports) << error;
    folder = Scratch("catalog-server");
    fs::remove_all(folder);
    fs::create_directories(folder);
    // BusObjects supplies the real server objects here, where the other fixture uses recorders.
    client = std::make_unique<Client>(BusObjects(), true);
    client->state.BindExplorer(&explorer);
    client->state.Main(std::to_string(FileTransferEmulator()) + ":FILE TRANSFER");
    QApplication::processEvents();
    client->state.ExplorerViewActive = false;
    set("cbVolume", kSource);
  }
  // The client goes first, while the node still answers, and the ports stop after it. They may be
  // null when SetUp failed early.
  void TearDown() override {
    client.reset();
    if (ports) ports->stop();
  }
  frmFileTransfer& w() { return client->window(); }
  void set(const char* control, const std::string& text) { w().SetText(control, text); }
  void click(const char* button) { Named<QAbstractButton>(&w(), button)->click(); }
  // Waits for the window to be idle again: no run, no server, no end of
  // request still due.
  void waitIdle(const char* what) {
    auto& s = client->state;
    // A failed assertion leaves this helper but not the calling test, which goes on to its own
    // checks. The messages of both views are printed to show how far the request came.
    ASSERT_TRUE(pumpUntil(
        [&] {
          // No single flag is enough. A file skipped in a delete run has no server but an armed
          // slot, and a classic delete has a server without ServerBusy.
          return !s.MultipleSendActive && !s.MultipleDeleteActive && !s.ServerBusy && s.TransferServerApp == nullptr &&
                 !s.ServerEvents.armed(kFinishedSlot);
        },
        90))
        << what << "\n" << client->messages() << joined(explorer.calls);
  }
  static std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }
  std::vector<std::string> namesOn(const std::string& volume) { return FileNamesOn(*node, volume); }
  // Reads the copy with a separate program, so the check does not rest on the client's own
  // database code. Just the first line of the answer is kept, which suits a COUNT query.
  std::string sqlite(const std::string& file, const std::string& query) {
    auto r = testsupport::runProgram("sqlite3", {file, query});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return values::trimBlanks(r.out.substr(0, r.out.find('\n')));
  }
  // Every file holds its own name, and binary mode keeps the line ending exactly as written.
  std::string write(const std::string& name) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << "FROM " << name << "\r\n";
    return path;
  }

  std::unique_ptr<nemsim::FileTransferNode> node;
  std::unique_ptr<nemsim::DevicePorts> ports;
  std::unique_ptr<Client> client;
  RecordingExplorer explorer;
  std::string folder;
};

TEST_F(CatalogAgainstTheServer, TheCatalogFillsItsCopy) {
  // The classic window's catalog ends in the listing, shown modally.
  int listed = 0;
  WhenModal("frmCatalogListing", [&](QDialog* d) {
    // Stays 0 if the listing never opens, so the count check also proves that the dialog was
    // shown.
    listed = Named<QListWidget>(d, "CatSelection")->count();
    Named<QPushButton>(d, "cmdOK")->click();
  });
  click("cmdCatalog");
  waitIdle("catalog");
  // The catalog arrives as blocks of 13 and 12 lines, so 25 means that both were stored.
  EXPECT_EQ(listed, 25);
  const std::string copy = Install() + "ZepCatalogs/" + client->text("txtNemID") + "_D00001_KestraCatalog.mdb";
  EXPECT_EQ(client->state.CatalogDBCopyPath, copy);
  EXPECT_EQ(sqlite(copy, "SELECT COUNT(*) FROM KestraCatalogItems"), "25");
  EXPECT_THAT(client->messages(), HasSubstr("Copied a New KestraCatalog DataBase. Path=" + copy));
  EXPECT_TRUE(boxTitles().empty()) << boxTitles().front();

  // From the explorer: the view filled in catalog order; a second request
  // overwrites the copy rather than adding to it.
  client->state.ExplorerViewActive = true;
  w().ProcessCatalogReguest();
  waitIdle("explorer catalog");
  // The assertion stops the test before rows[24] is read from a shorter list.
  ASSERT_EQ(explorer.rows.size(), 25u) << joined(explorer.calls);
  EXPECT_EQ(explorer.rows[0][0], "F01");
  EXPECT_EQ(explorer.rows[0][2], "  130  ");
  EXPECT_EQ(explorer.rows[24][0], "F25");
  EXPECT_EQ(client->state.CurrentZepVolume, kSource);
  // A request that added to the copy would give 50.
  EXPECT_EQ(sqlite(copy, "SELECT COUNT(*) FROM KestraCatalogItems"), "25");
}

TEST_F(CatalogAgainstTheServer, MediaStatusFillsItsCopy) {
  // Media status: one volume a block, two blocks; the first request runs
  // over the empty copy without a box.
  node->setCatalogBlockEntries(1);
  // Each ends in the media status view, shown modally.
  const auto closeMediaView = [] {
    // One script serves one dialog, so it is queued again before each request.
    WhenModal("frmViewMedia", [](QDialog* d) { Named<QPushButton>(d, "cmdOK")->click(); });
  };
  closeMediaView();
  click("cmdMediaStatus");
  waitIdle("media status");
  EXPECT_EQ(sqlite(client->state.MediaDBCopyPath, "SELECT COUNT(*) FROM MediaItems"), "2");
  closeMediaView();
  click("cmdMediaStatus");
  waitIdle("media status again");
  // The second request must replace the rows: 2 again, not 4.
  EXPECT_EQ(sqlite(client->state.MediaDBCopyPath, "SELECT COUNT(*) FROM MediaItems"), "2");
  EXPECT_TRUE(boxTitles().empty()) << boxTitles().front();
}

TEST_F(CatalogAgainstTheServer, DeleteAndRenameActOnTheVolume) {
  client->state.SelectedZepFileType = "130";  // as the catalog listing sets it
  set("cbFileName", "F01.PW");
  // The No comes first, to show that a refused delete starts no server process at all.
  ui.answerMessageBox(ui::kAnswerNo);
  click("cmdDelete");
  waitIdle("delete answered No");
  EXPECT_THAT(client->messages(), HasSubstr("Will not delete Zep file-F01.PW -"));
  EXPECT_EQ(client->state.ServerProcess(), 0);
  ui.answerMessageBox(ui::kAnswerYes);
  set("cbFileName", "F01.PW");
  click("cmdDelete");
  EXPECT_GT(client->state.ServerProcess(), 0);
  // Waits for the server object to go, since a classic delete never sets ServerBusy; after that
  // the node's volume can be read.
  ASSERT_TRUE(pumpUntil([&] { return client->state.TransferServerApp == nullptr; }, 90)) << client->messages();
  auto names = namesOn(kSource);
  EXPECT_EQ(std::count(names.begin(), names.end(), "F01.PW"), 0) << client->messages();
  // One file fewer than the 25 at the start, so the delete took nothing else.
  EXPECT_EQ(names.size(), 24u);

  // Rename through the real box, typed in lower case.
  set("cbFileName", "F02.PW");
  // The script fills in the name box, and the queued Yes then answers the question that follows
  // it.
  WhenModal("frmRename", [](QDialog* d) {
    Named<QLineEdit>(d, "txtRename")->setText(QStringLiteral("newnam.pw"));
    Named<QPushButton>(d, "cmdOK")->click();
  });
  ui.answerMessageBox(ui::kAnswerYes);
  click("cmdRename");
  waitIdle("rename");
  names = namesOn(kSource);
  EXPECT_EQ(std::count(names.begin(), names.end(), "NEWNAM.PW"), 1) << client->messages();
  EXPECT_EQ(std::count(names.begin(), names.end(), "F02.PW"), 0);
  // Only the questions were asked: no error on the way.
  for (const auto& title : boxTitles()) EXPECT_THAT(title, ::testing::AnyOf("Zep file delete", "Zep file rename"));
}

// The same run as in the recorder test, but here the end of each request comes from the server,
// and the files must really arrive on the target volume.
TEST_F(CatalogAgainstTheServer, WorkstationFilesSendAsOneRequestEach) {
  auto& s = client->state;
  s.ExplorerViewActive = true;
  // As the explorer starts a paste of workstation files.
  for (const char* name : {"A_PW_1.TXT", "B_PW_2.TXT", "C_PW_3.TXT"}) s.List1.append(write(name));
  s.CurrentZepVolume = kTarget;
  s.NTSendPending = false;
  s.MultipleSendActive = true;
  s.MultipleSendSource = SendSource::WorkstationPaths;
  s.SendMultipleFiles();
  waitIdle("send run");
  EXPECT_THAT(namesOn(kTarget), IsSupersetOf({"A.PW", "B.PW", "C.PW"})) << joined(explorer.calls);
  std::vector<std::string> counts;
  // The prefix "Panel2=" is seven characters long, so substr(7) leaves the panel's text.
  for (const auto& c : explorer.calls)
    if (c.rfind("Panel2=NTFS->Zep send", 0) == 0) counts.push_back(c.substr(7));
  EXPECT_THAT(counts, ElementsAre("NTFS->Zep send 1 of 3", "NTFS->Zep send 2 of 3", "NTFS->Zep send 3 of 3"));
  EXPECT_TRUE(explorer.saw("FTmsgBox+=**** DONE PROCESSING  MULTIPLE SEND ****\r\n"));

  // PLAIN.TXT second: the run ends there and the next request's end sends
  // nothing more.
  for (const char* name : {"D_PW_4.TXT", "PLAIN.TXT", "E_PW_5.TXT"}) s.List1.append(write(name));
  s.MultipleSendActive = true;
  s.SendMultipleFiles();
  // D is sent, PLAIN.TXT ends the run with a box, and E is still waiting at that moment.
  waitIdle("the run with a plain name");
  EXPECT_EQ(boxTitles().back(), "Error Processing File Send");
  s.ExplorerViewActive = false;
  set("cbFileName", "F03.PW");
  s.SelectedZepFileType = "130";
  ui.answerMessageBox(ui::kAnswerYes);
  // This delete has nothing to do with the send run. Its end is the event that would send E if the
  // stopped run had left something behind.
  click("cmdDelete");
  ASSERT_TRUE(pumpUntil([&] { return s.TransferServerApp == nullptr; }, 90)) << client->messages();
  const auto names = namesOn(kTarget);
  EXPECT_EQ(std::count(names.begin(), names.end(), "D.PW"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "E.PW"), 0);
  EXPECT_TRUE(s.List1.empty());
}

TEST_F(CatalogAgainstTheServer, AStagedCopyLandsBothFilesAndEmptiesTheStagingFolder) {
  auto& s = client->state;
  s.ExplorerViewActive = true;
  const std::string id = std::to_string(FileTransferEmulator());
  // The text carries this client's own emulator number and names D00001 as the source, in the form
  // PasteFileList takes.
  s.seams.ClipboardText = [&] {
    return "ZepFILES; " + id + ";D00001;F03   _PW    _D00001:130;F04   _PW    _D00001:130;";
  };
  // As the explorer starts a paste of Zep files onto another volume.
  s.NTSendPending = false;
  s.MultipleSendActive = true;
  s.MultipleSendSource = SendSource::StagedCopies;
  // The paste fills the list that the receive below works through, so it has to come before it.
  s.PasteFileList();
  ASSERT_EQ(s.MultiSelectlist.size(), 2u);
  s.CurrentZepVolume = kTarget;
  set("cbNTPath", s.StagingFolder);
  set("cbNTFile", "");
  set("cbFileName", "[list selected]");
  // Two stages follow from this one call: both files are received from the source volume into the
  // staging folder, and from there they are sent on to CurrentZepVolume.
  w().ProcessReceiveCommand(FileTransferEmulator(), kSource);
  waitIdle("staged copy");
  EXPECT_THAT(namesOn(kTarget), IsSupersetOf({"F03.PW", "F04.PW"})) << client->messages() << joined(explorer.calls);
  // Counts what is left in the folder; the staged files must be gone once they have been sent.
  std::size_t left = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(s.StagingFolder)) ++left;
  EXPECT_EQ(left, 0u);
  EXPECT_TRUE(boxTitles().empty()) << boxTitles().front();
}

TEST_F(CatalogAgainstTheServer, ADeleteRunAnsweredNoThenYesToAllDeletesTwo) {
  auto& s = client->state;
  s.ExplorerViewActive = true;
  for (const char* entry : {"F05.PW.130", "F06.PW.130", "F07.PW.130"}) s.List1.append(entry);
  // The second script is queued from inside the first, after No is pressed, so that it meets the
  // next question and not the one still open.
  WhenModal("frmYesNoAllDelete", [](QDialog* d) {
    Named<QPushButton>(d, "cmdNo")->click();
    WhenModal("frmYesNoAllDelete", [](QDialog* again) { Named<QPushButton>(again, "cmdYesToall")->click(); });
  });
  s.DeleteMultipleZepFiles();
  // Waits for the closing line first, which shows that the run went through to its end and did not
  // merely fall idle.
  ASSERT_TRUE(pumpUntil([&] { return explorer.saw("FTmsgBox+=**** DONE PROCESSING  MULTIPLE DELETE ****\r\n"); }, 90))
      << joined(explorer.calls);
  waitIdle("delete run");
  const auto names = namesOn(kSource);
  // The file answered No is still on the volume; the two after it are gone, the last one without a
  // question of its own.
  EXPECT_EQ(std::count(names.begin(), names.end(), "F05.PW"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "F06.PW"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "F07.PW"), 0);
  EXPECT_FALSE(s.DeleteYesToAll);
}

}  // namespace
}  // namespace vor::pemblow::test
