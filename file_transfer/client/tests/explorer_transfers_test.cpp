// The explorer's file operations (the clipboard file list on its own is
// file_list_test.cpp): the document kinds, the copy between folders and the
// delete and rename checks on their own (tables, a fuzz loop); the real explorer copying, pasting, deleting,
// renaming and opening documents over folders the tests build, with launches
// recorded and a recording viewer; sends, staged copies and an aborted
// directive against the real server and the simulated node; and lists put
// on the clipboard of a virtual display by another program.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "file_transfer/client/common/explorer_transfers.h"
#include "file_transfer/client/common/transfer_rules.h"
#include "file_transfer/client/pemblow/bus_objects.h"
#include "file_transfer/client/pemblow/frm_advanced.h"
#include "file_transfer/client/tests/pemblow_test_support.h"
#include "platform/launch/launch.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/file_lists.h"
#include "platform/values/convert.h"
#include "platform/values/strings.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/file_transfer.h"
#include "testing/support/app_support.h"
#include "testing/support/install_support.h"
#include "testing/support/list_cases.h"
#include "testing/support/mangle.h"
#include "testing/support/run_program.h"
#include "testing/support/screenshot.h"
#include "testing/support/drops.h"

namespace vor::pemblow::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;
using testsupport::pumpUntil;
using testsupport::WhenModal;

// A file that does not exist reads as an empty text, which lets the tests poll a log its writer
// has not created yet. Binary mode keeps the carriage returns for exact comparison.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// text is on disk when the next call looks at it.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// ---- the rules -----------------------------------------------------------------------------------

TEST(TransfersRules, DocumentKindsAndShellFailureLines) {
  // The kind is what follows the first dot, in lower case, so "archive.tar.gz" is of kind "tar.gz"
  // and invalid although "report.TXT" opens. The directive log is known by its exact spelling; in
  // lower case it is an ordinary .dat for the viewer.
  const std::pair<const char*, DocumentAction> kinds[] = {
      {"report.TXT", DocumentAction::Shell},       {"archive.tar.gz", DocumentAction::Invalid},
      {"FTDirectiveLog.dat", DocumentAction::ViewerLog}, {"ftdirectivelog.dat", DocumentAction::Viewer},
      {"x.mdb", DocumentAction::Catalog},          {"y.zzz", DocumentAction::Invalid},
      {"z.mem", DocumentAction::Viewer},           {"core", DocumentAction::NoKind},
      {"a.b.txt", DocumentAction::Invalid},        {"IMG.LLD", DocumentAction::Viewer},
  };
  for (const auto& [name, action] : kinds) EXPECT_EQ(DocumentActionFor(name), action) << name;
  EXPECT_EQ(DocumentKind("a.b.TXT"), "b.txt");
  // Code 31 adds a second line that explains it, while code 2 gives the number alone.
  EXPECT_EQ(ShellFailureLines(31),
            "ShellExecute error = 31\r\nShellExecute error = SE_ERR_NOASSOC No file association . A device attached to the "
            "system is not functioning.\r\n");
  EXPECT_EQ(ShellFailureLines(2), "ShellExecute error = 2\r\n");
}

TEST(TransfersRules, AFolderPasteCopiesWholeFilesAndKeepsWhatItCannotCopy) {
  const std::string from = ExplorerTest::folderOf("paste-from"), to = ExplorerTest::folderOf("paste-to");
  write(from + "/A.TXT", "alpha");
  write(from + "/B.TXT", "beta");
  write(to + "/B.TXT", "old beta");
  // The same file under the target's name: skipped and kept.
  fs::create_hard_link(from + "/A.TXT", to + "/A.TXT");
  // The true marks the list as cut, so sources are to be deleted after a successful copy.
  FileList list{FileList::Kind::Workstation, true, from, {"A.TXT", "B.TXT"}, "", 0, ""};
  auto done = PasteWorkstationFiles(list, to);
  EXPECT_EQ(done.failure, "");
  // A.TXT already is the target file through the hard link. It is not counted and, although the
  // list is a cut, not deleted.
  EXPECT_EQ(done.copied, 1u);
  EXPECT_EQ(readAll(to + "/B.TXT"), "beta");
  EXPECT_TRUE(fs::exists(from + "/A.TXT"));
  EXPECT_FALSE(fs::exists(from + "/B.TXT"));
  EXPECT_THAT(done.lines, ElementsAre("Source file-" + from + "/B.TXT to Destination file-" + to + "/B.TXT\r\n",
                                      "Deleted source file-" + from + "/B.TXT\r\n"));
  // Nothing but the pasted files is left in the target.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(to)) left.push_back(e.path().filename().string());
  // A directory is iterated in no fixed order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"A.TXT", "B.TXT"}));

  // The folder itself, however written: nothing copied or removed.
  fs::create_directory_symlink(from, Scratch("paste-link"));
  write(from + "/C.TXT", "gamma");
  // The source is written as the link and the target as the folder behind it. Comparing the two
  // texts would miss that they are one place, and a cut would then remove the file it had just
  // been pasted onto.
  list = {FileList::Kind::Workstation, true, Scratch("paste-link"), {"C.TXT"}, "", 0, ""};
  done = PasteWorkstationFiles(list, from);
  EXPECT_EQ(done.copied, 0u);
  EXPECT_TRUE(done.lines.empty());
  EXPECT_EQ(readAll(from + "/C.TXT"), "gamma");

  // A missing file stops the paste: later files are not copied, no source goes.
  list = {FileList::Kind::Workstation, true, from, {"C.TXT", "GONE.TXT", "A.TXT"}, "", 0, ""};
  // Takes away the hard link, so that a copy of A.TXT made after the failure would show up in the
  // target.
  fs::remove(to + "/A.TXT");
  done = PasteWorkstationFiles(list, to);
  EXPECT_THAT(done.failure, HasSubstr("GONE.TXT"));
  // C.TXT stands before the missing name and could be copied, yet its source remains: deletions
  // wait until the whole list has been copied.
  EXPECT_TRUE(fs::exists(from + "/C.TXT"));
  EXPECT_FALSE(fs::exists(to + "/A.TXT"));
}

TEST(TransfersRules, DeleteGuardsRenameChecksAndTheDirectiveList) {
  const std::string folder = ExplorerTest::folderOf("guards");
  const std::string media = ExplorerTest::folderOf("guards-media") + "/12_KestraCatalog.mdb";
  write(media, "db");
  fs::create_symlink(media, folder + "/media-link.mdb");
  write(folder + "/plain.txt", "x");
  write(folder + "/locked.txt", "x");
  ::chmod((folder + "/locked.txt").c_str(), 0444);
  write(folder + "/owner-writes.txt", "x");
  ::chmod((folder + "/owner-writes.txt").c_str(), 0644);
  // The blank entry stands for a guarded path that is not set; plain.txt below shows that it
  // blocks nothing.
  const std::vector<std::string> guarded{media, ""};
  // The template is refused by its name in exact case, without a file of that name in the folder,
  // and the lower-case spelling may be deleted. The link is refused because it leads to the
  // guarded file, and the locked one because its owner has no write permission.
  const std::pair<std::string, DeleteVerdict> cases[] = {
      {"KestraCatalog.mdb", DeleteVerdict::Template}, {"kestracatalog.mdb", DeleteVerdict::Delete},
      {"media-link.mdb", DeleteVerdict::InUse},       {"locked.txt", DeleteVerdict::ReadOnly},
      {"owner-writes.txt", DeleteVerdict::Delete},    {"plain.txt", DeleteVerdict::Delete},
  };
  for (const auto& [name, verdict] : cases)
    EXPECT_EQ(CheckWorkstationDelete(name, folder + "/" + name, guarded), verdict) << name;
  // Here the guarded path is given directly under an unrelated name, so the refusal rests on the
  // path and not on what the file is called.
  EXPECT_EQ(CheckWorkstationDelete("x", media, guarded), DeleteVerdict::InUse);

  // An empty answer means the rename may go ahead. A change of case alone is allowed, since no
  // other file has the new name.
  EXPECT_EQ(WorkstationRenameRefusal(folder, "plain.txt", "Plain.Txt"), "");
  EXPECT_THAT(WorkstationRenameRefusal(folder, "plain.txt", "locked.txt"), HasSubstr("already exists"));
  for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(WorkstationRenameRefusal(folder, "plain.txt", bad).empty()) << bad;
  // Both parts hold up to six characters, in capitals and without blanks. The dot is required and
  // the name may not be empty, but the password may: "NEW." passes, "NEW" and ".PW" do not, and
  // seven characters on either side are refused.
  const std::pair<const char*, bool> zep[] = {{"NEW.PW", true}, {"NEW.", true}, {"ABCDEF.GHIJKL", true},
                                              {"NEW", false},   {".PW", false}, {"ABCDEFG.PW", false},
                                              {"A.PWPWPWP", false}, {"A B.PW", false}, {"new.pw", false}};
  for (const auto& [text, valid] : zep) EXPECT_EQ(ZepRenameTextValid(text), valid) << text;

  // Both other spellings of the chosen path go, compared without regard to case, together with the
  // blank between them. The chosen spelling leads the list and the blank at the end stays.
  EXPECT_EQ(FixDirectivePathList({"/dir/a.txt", "", "/DIR/A.TXT", "/b", ""}, "/Dir/A.txt"),
            (std::vector<std::string>{"/Dir/A.txt", "/b", ""}));
}

// ---- the window over folders the tests build ----------------------------------------------------

class TransfersTest : public ExplorerTest {
 protected:
  // A menu command as the operator gives it once the view's mouse-down has
  // set the menu up.
  void choose(const char* name) {
    // Triggering a disabled action does nothing in Qt, so the item is enabled by force. A test
    // that cares whether the explorer offers a command has to check isEnabled before calling this,
    // because the call itself changes the state.
    item(name)->setEnabled(true);
    item(name)->trigger();
  }
  void showTab(int number) {
    tab(number);
    QApplication::processEvents();
  }
  // Lets the events the folder change posted run, so that the views have settled before a test
  // selects files in them.
  void goTo(const std::string& folder) {
    go(folder);
    QApplication::processEvents();
  }
  ui::FileListBox* file1() { return Named<ui::FileListBox>(&e(), "File1"); }
  // Selects `names` in File1 (none: nothing) and gives it the focus.
  void selectFiles(const std::vector<std::string>& names) {
    auto* list = file1();
    // The tests write files straight to disk, so the list is read again before its rows are
    // searched. Names that are not listed are passed over without an error.
    list->Refresh();
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
      if (std::find(names.begin(), names.end(), list->item(i)->text().toStdString()) != names.end())
        list->item(i)->setSelected(true);
    // The menu commands work on the view that has the focus, so a selection without it would leave
    // the command acting on another view.
    list->setFocus();
  }
  void focus(const char* control) { Named<QWidget>(&e(), control)->setFocus(); }

  // The plain text of the edit box separates lines with a bare line feed, so expectations against
  // it use "\n" where the rules themselves return "\r\n".
  std::string messages() { return Named<QTextEdit>(&e(), "FTmsgBox")->toPlainText().toStdString(); }
  std::string listOnClipboard() { return client->state.seams.ClipboardText(); }
  std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(folder)) names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(TransfersTest, CopyCutAndPasteBetweenFolders) {
  const std::string from = ExplorerTest::folderOf("win-from"), to = ExplorerTest::folderOf("win-to");
  // Every file holds its own name as text, so reading a pasted copy tells which source it came
  // from.
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) write(from + "/" + name, name);
  auto& w = start(objects.factory());
  goTo(from);

  // Copy with nothing selected: no list, Paste still offered.
  selectFiles({});
  choose("mnucopy");
  EXPECT_EQ(listOnClipboard(), "");
  EXPECT_EQ(w.PanelText(2), "No NT files selected in");
  EXPECT_TRUE(item("mnuPaste")->isEnabled());

  selectFiles({"A.TXT", "B.TXT"});
  choose("mnucopy");
  // The list is the marker, the folder and then the names, each closed by a semicolon. A cut list
  // is told apart by a last word without one.
  EXPECT_EQ(listOnClipboard(), "NTFILES;" + from + ";A.TXT;B.TXT;");
  // The plain text beside it, for other programs; alone it is no list.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), listOnClipboard());

  // Paste onto a view that is no destination: refused, clipboard emptied.
  showTab(2);
  // The focus decides where the paste goes, and the properties view is no target for workstation
  // files.
  focus("FileSystemNTFS");
  choose("mnuPaste");
  ASSERT_FALSE(boxTitles().empty());
  EXPECT_EQ(boxTitles().back(), "Selection Error");
  EXPECT_EQ(listOnClipboard(), "");
  showTab(1);

  selectFiles({"A.TXT", "B.TXT"});
  choose("mnucopy");
  // Into its own folder: nothing copied, still reported.
  choose("mnuPaste");
  EXPECT_EQ(namesIn(from), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
  EXPECT_THAT(messages(), HasSubstr("NT files copy completed"));
  // The completion line alone does not prove a copy. The missing "Source file-" line shows that
  // the files were recognised as their own targets.
  EXPECT_THAT(messages(), Not(HasSubstr("Source file-")));

  selectFiles({"A.TXT", "B.TXT"});
  choose("mnucopy");
  goTo(to);
  selectFiles({});
  choose("mnuPaste");
  EXPECT_EQ(namesIn(to), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_EQ(readAll(to + "/B.TXT"), "B.TXT");
  // The paste used the list up, so the command is withdrawn. The next choose enables it again by
  // force to reach the handler with an empty clipboard.
  EXPECT_FALSE(item("mnuPaste")->isEnabled());
  // A second paste finds nothing and only reports.
  const auto before = messages();
  choose("mnuPaste");
  EXPECT_EQ(messages(), before + "NT files copy completed\n");

  // Cut and paste: moved once all are copied.
  goTo(from);
  selectFiles({"C.TXT"});
  choose("mnuCut");
  // CUTSOURCE closes the list with no semicolon after it. A copied file of that name would be
  // followed by one.
  EXPECT_EQ(listOnClipboard(), "NTFILES;" + from + ";C.TXT;CUTSOURCE");
  goTo(to);
  focus("Dir1");
  choose("mnuPaste");
  EXPECT_TRUE(fs::exists(to + "/C.TXT"));
  EXPECT_FALSE(fs::exists(from + "/C.TXT"));
  EXPECT_THAT(messages(), HasSubstr("Deleted source file-" + from + "/C.TXT"));
  EXPECT_EQ(w.PanelText(2), "NT files move completed");

  // Cut on a list view is refused with a box; a name with ";" is never listed.
  showTab(2);
  focus("FileSystemNTFS");
  const auto boxes = ui.messageBoxes().size();
  choose("mnuCut");
  ASSERT_EQ(ui.messageBoxes().size(), boxes + 1);
  EXPECT_EQ(boxTitles().back(), "Selection Error");
  showTab(1);
  // The semicolon separates the fields of the list, so this name would come back as two files, "X"
  // and "Y.TXT". The copy is turned down and the status panel gives the reason.
  write(to + "/X;Y.TXT", "x");
  selectFiles({"X;Y.TXT"});
  choose("mnucopy");
  EXPECT_EQ(listOnClipboard(), "");
  EXPECT_THAT(w.PanelText(2), HasSubstr("holds a \";\""));
}

// A copied list with a file named like the cut marker pastes as a copy:
// every source stays. Cut, that file moves like any other.
class PasteCopyList : public TransfersTest {};

TEST_F(PasteCopyList, ACopyListWithAFileNamedCutsourcePastesAsACopyAndKeepsTheSource) {
  const std::string from = ExplorerTest::folderOf("marker-from"), to = ExplorerTest::folderOf("marker-to"),
                    moved = ExplorerTest::folderOf("marker-moved");
  write(from + "/A.TXT", "alpha");
  write(from + "/CUTSOURCE", "named like the marker");
  auto& w = start(objects.factory());
  goTo(from);
  selectFiles({"A.TXT", "CUTSOURCE"});
  choose("mnucopy");
  // The final semicolon makes CUTSOURCE a file name here. A reader that dropped empty fields
  // before looking for the marker would take this copy for a move and delete both sources.
  EXPECT_EQ(listOnClipboard(), "NTFILES;" + from + ";A.TXT;CUTSOURCE;");
  goTo(to);
  focus("Dir1");
  choose("mnuPaste");
  EXPECT_EQ(namesIn(to), (std::vector<std::string>{"A.TXT", "CUTSOURCE"}));
  EXPECT_EQ(readAll(to + "/CUTSOURCE"), "named like the marker");
  EXPECT_EQ(namesIn(from), (std::vector<std::string>{"A.TXT", "CUTSOURCE"}));
  EXPECT_THAT(messages(), Not(HasSubstr("Deleted source file-")));
  EXPECT_EQ(w.PanelText(2), "NT files copy completed");

  goTo(from);
  selectFiles({"CUTSOURCE"});
  choose("mnuCut");
  // The first CUTSOURCE is the file and the second, unterminated one is the marker, so exactly one
  // name is moved.
  EXPECT_EQ(listOnClipboard(), "NTFILES;" + from + ";CUTSOURCE;CUTSOURCE");
  goTo(moved);
  focus("Dir1");
  choose("mnuPaste");
  EXPECT_EQ(namesIn(moved), std::vector<std::string>{"CUTSOURCE"});
  EXPECT_EQ(namesIn(from), std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(w.PanelText(2), "NT files move completed");
}

// Closing the explorer ends an open properties window through its own
// handler first, so that its placement and column widths are kept.
class PropertiesWindowOnClose : public TransfersTest {};

TEST_F(PropertiesWindowOnClose, TheCloseSavesTheOpenPropertiesWindowsSettings) {
  const std::string folder = ExplorerTest::folderOf("properties-close");
  write(folder + "/A.TXT", "alpha");
  // Removes what earlier runs stored, so the empty check before the close and the values after it
  // belong to this window.
  settings::deleteUserSettings(kProgramName, "ZepFP");
  auto& w = start(objects.factory());
  goTo(folder);
  choose("mnuFileProperties");
  QWidget* properties = w.FilePropertiesWindow();
  ASSERT_NE(properties, nullptr);
  properties->resize(640, 300);
  Named<QTreeWidget>(properties, "FilePropertiesList")->header()->resizeSection(1, 120);
  QApplication::processEvents();
  // The outer frame is measured while the window is still open, after the pending events have
  // applied the new size.
  const int width = properties->frameGeometry().width(), left = properties->frameGeometry().x();
  ASSERT_TRUE(properties->isVisible());
  // Nothing is written while the window is merely open and resized, so the values found below come
  // from the close.
  EXPECT_TRUE(settings::listUserSettings(kProgramName, "ZepFP").empty());

  ASSERT_TRUE(w.close());
  const auto twips = [](const char* key) {
    // A key that was not written reads as -1, which sets it apart from a stored zero.
    return values::toLong(values::Variant(settings::readUserSetting(kProgramName, "ZepFP", key, "-1")));
  };
  // Settings are kept in twips, 15 to the pixel: the column set to 120 pixels is stored as 1800.
  EXPECT_EQ(twips("frmW"), width * 15);
  EXPECT_EQ(twips("frmL"), left * 15);
  EXPECT_GT(twips("frmH"), 0);
  EXPECT_EQ(twips("FileSize"), 1800);
  for (const char* key : {"frmT", "Name", "FileType", "Created", "Accessed", "Modified"})
    EXPECT_NE(twips(key), -1) << key;
}

TEST_F(TransfersTest, DeleteKeepsGuardedAndReadOnlyFiles) {
  const std::string folder = ExplorerTest::folderOf("delete");
  for (const char* name : {"A.TXT", "B.TXT", "KestraCatalog.mdb", "locked.txt"}) write(folder + "/" + name, name);
  ::chmod((folder + "/locked.txt").c_str(), 0444);
  const std::string media = ExplorerTest::folderOf("delete-media") + "/media.mdb";
  write(media, "db");
  fs::create_symlink(media, folder + "/current.mdb");
  auto& w = start(objects.factory());
  // Guards the file that current.mdb links to, so deleting through the link has to be refused as
  // well.
  client->state.MediaDBCopyPath = media;
  goTo(folder);

  // No: nothing goes.
  selectFiles({"A.TXT"});
  // The answer is set before the command, because the question comes up while the command is still
  // running.
  ui.answerMessageBox(ui::kAnswerNo);
  choose("mnuDelete");
  EXPECT_TRUE(fs::exists(folder + "/A.TXT"));
  EXPECT_THAT(messages(), HasSubstr("Aborting delete process"));

  selectFiles({"A.TXT", "B.TXT", "KestraCatalog.mdb", "locked.txt", "current.mdb"});
  ui.answerMessageBox(ui::kAnswerYes);
  choose("mnuDelete");
  // The delete shows two boxes, the question and then the error for the files it kept, so the
  // question is the last but one.
  const auto question = ui.messageBoxes()[ui.messageBoxes().size() - 2];
  // The count is of the files selected, taken before the guards: five are asked about although two
  // can go.
  EXPECT_EQ(question.text, "Are you sure you want to delete these  5 items");
  EXPECT_EQ(question.title, "Zep NT file delete");
  EXPECT_EQ(boxTitles().back(), "Delete Error");
  // Byte order puts capitals first, so KestraCatalog.mdb comes before current.mdb.
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"KestraCatalog.mdb", "current.mdb", "locked.txt"}));
  EXPECT_THAT(messages(), HasSubstr("Can not delete KestraCatalog.mdb, this is a Vor required mdb."));
  EXPECT_THAT(messages(), HasSubstr("Can not delete the current active KestraCatalog database. DB = " + folder + "/current.mdb"));
  EXPECT_THAT(messages(), HasSubstr("ERROR deleting file-" + folder + "/locked.txt File set to read only"));
  EXPECT_THAT(messages(), HasSubstr("Sucessfully delete NT Files"));

  // Only guarded files left selected: nothing removed, the status says so.
  selectFiles({"KestraCatalog.mdb"});
  choose("mnuDelete");
  EXPECT_EQ(w.PanelText(2), "No NT files selected to delete");

  // The catalog copy the explorer has open is kept as well.
  fs::copy_file(Install() + "ZepCatalogs/KestraCatalog.mdb", folder + "/open.mdb");
  // No setting names this file; the guard has to learn of it from the database the client holds
  // open.
  ASSERT_TRUE(client->state.OpenCatalogDatabase(folder + "/open.mdb", true));
  selectFiles({"open.mdb"});
  choose("mnuDelete");
  EXPECT_TRUE(fs::exists(folder + "/open.mdb"));
  EXPECT_THAT(messages(), HasSubstr("DB = " + folder + "/open.mdb"));

  // The memory read boxes are emptied without a question.
  auto* device = Named<QLineEdit>(&w, "txtDeviceNumber");
  Named<QTabBar>(&w, "ViewSelect")->setCurrentIndex(4);
  device->setText(QStringLiteral("17,B5"));
  device->setFocus();
  // The count is taken just before the command, so an unchanged number shows that emptying the box
  // asked nothing.
  const auto boxes = ui.messageBoxes().size();
  choose("mnuDelete");
  EXPECT_EQ(device->text(), QString());
  EXPECT_EQ(ui.messageBoxes().size(), boxes);
}

TEST_F(TransfersTest, RenamesKeepCaseAndNeverReplace) {
  const std::string folder = ExplorerTest::folderOf("rename");
  write(folder + "/report.txt", "r");
  write(folder + "/taken.txt", "t");
  auto& w = start(objects.factory());
  goTo(folder);
  const auto rename = [&](const std::string& name, const char* typed) {
    selectFiles({name});
    // The handler has to be in place before the rename is chosen: the command does not return
    // until the modal dialog has closed, and the handler is what closes it.
    WhenModal("frmRename", [typed](QDialog* d) {
      EXPECT_EQ(d->windowTitle().toStdString(), "NTFS Rename");
      Named<QLineEdit>(d, "txtRename")->setText(QLatin1String(typed));
      Named<QPushButton>(d, "cmdOK")->click();
    });
    choose("mnuRename");
  };
  // A workstation name may hold several dots and mixed case. The Zep form NAME.PASSWORD is not
  // asked of it.
  rename("report.txt", "Report.Final.txt");
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"Report.Final.txt", "taken.txt"}));
  EXPECT_EQ(w.PanelText(2), "Renamed NT File completed");
  rename("Report.Final.txt", "taken.txt");
  EXPECT_EQ(boxTitles().back(), "Rename Error");
  EXPECT_EQ(readAll(folder + "/taken.txt"), "t");
  // A name with a path in it would move the file out of the folder, so the unchanged listing shows
  // that it was refused.
  rename("Report.Final.txt", "../outside.txt");
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"Report.Final.txt", "taken.txt"}));

  // The properties window: beside the explorer, on top, titled by the folder.
  choose("mnuFileProperties");
  QWidget* properties = w.FilePropertiesWindow();
  ASSERT_NE(properties, nullptr);
  EXPECT_EQ(properties->windowTitle().toStdString(), "Properties-" + folder);
  EXPECT_FALSE(properties->isModal());
  EXPECT_TRUE(properties->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(Named<QTreeWidget>(properties, "FilePropertiesList")->topLevelItemCount(), 2);
  choose("mnuFileProperties");
  // A second command brings back the window that is already open rather than making another.
  EXPECT_EQ(w.FilePropertiesWindow(), properties);
  properties->close();

  // A Zep rename must read NAME.PASSWORD; a refused one starts nothing.
  auto* zep = Named<QTreeWidget>(&w, "ZepView");
  // An empty function takes the place of the catalog listing, so the row added next is the one the
  // test works on.
  client->state.seams.BuildCatalogItemList = [] {};
  w.AddZepViewRow({"OLD", "PW", "   130  ", "", "", "", ""});
  zep->topLevelItem(0)->setSelected(true);
  zep->setFocus();
  WhenModal("frmRename", [](QDialog* d) {
    // The box offers the name and password joined by a dot, the same form it demands back.
    EXPECT_EQ(Named<QLineEdit>(d, "txtRename")->text().toStdString(), "OLD.PW");
    Named<QLineEdit>(d, "txtRename")->setText(QStringLiteral("NEWNAME"));
    Named<QPushButton>(d, "cmdOK")->click();
  });
  choose("mnuRename");
  EXPECT_THAT(w.PanelText(2), HasSubstr("NAME.PASSWORD"));
  EXPECT_FALSE(client->state.ZepRenameActive);
  EXPECT_TRUE(objects.created.empty());
}

// Runs `run`, answering the dialog named `name` with `answer` if it comes up
// meanwhile; nothing is wrong when it does not.
void answeringIfShown(const char* name, const std::function<void(QDialog*)>& answer, const std::function<void()>& run) {
  // The timer keeps firing inside the dialog's own event loop, which is how the answer gets in
  // while the command is held up. It ends with this scope, so a dialog that never appears leaves
  // nothing behind.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // The name is compared as well as the type, so another modal dialog that happens to be up is
    // left alone.
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (modal && modal->objectName() == QLatin1String(name) && modal->isVisible()) answer(modal);
  });
  watch.start(5);
  run();
}

// The menu a right-click opened, closed as the operator closes it.
void closeMenu() {
  // Without an open popup nothing is sent, so calling this before any command is harmless.
  if (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, Qt::Key_Escape);
}

// Rename acts on the file the list highlights when it is given, whatever
// put the highlight there, and on nothing when no file is highlighted; of
// several files selected, on the one the keys move from. Copy takes the
// files selected on screen. Each list through the shared table of the ways
// people move a list's highlight.
TEST_F(TransfersTest, CommandsActOnTheFilesHighlighted) {
  const std::string folder = ExplorerTest::folderOf("highlight");
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) write(folder + "/" + name, name);
  auto& w = start(objects.factory());
  goTo(folder);
  // The text the rename box offered, the box then cancelled; "" when no box
  // came up.
  const auto renameOffers = [&] {
    // An open popup takes the input first, so it is closed before the command is given.
    closeMenu();
    std::string offered;
    answeringIfShown(
        "frmRename",
        [&](QDialog* d) {
          // The text is read before the cancel closes the box. Cancelling keeps the files and rows
          // as they are for the cases that follow.
          offered = Named<QLineEdit>(d, "txtRename")->text().toStdString();
          Named<QPushButton>(d, "cmdcancel")->click();
        },
        [&] { choose("mnuRename"); });
    return offered;
  };
  const auto rowText = [](const QModelIndex& row) { return row.data().toString().toStdString(); };
  // A list of the table's cases whose rows are known by their first column's text.
  const auto casesOf = [&](QAbstractItemView* view) {
    testsupport::ListUnderTest list;
    list.view = view;
    list.keyOf = rowText;
    return list;
  };

  {
    SCOPED_TRACE("the workstation file list");
    auto* files = file1();
    files->setFocus();
    testsupport::ListUnderTest list = casesOf(files);
    list.command = renameOffers;
    // The refresh goes by the focused view too, so the list takes the focus back first.
    list.refill = [&] {
      files->setFocus();
      choose("mnuRefresh");
    };
    list.commandThatEnds = [&] { (void)renameOffers(); };
    testsupport::runListCases(list);
    // Of two files selected, the one the keys moved to.
    testsupport::list_cases::click(list, 2);
    // The click puts the highlight on c.txt, the row with index 2, and Shift with Up extends the
    // selection to b.txt. Both are selected, but the current row is b.txt, and that is the one the
    // rename has to offer.
    QTest::keyClick(files, Qt::Key_Up, Qt::ShiftModifier);
    ASSERT_EQ(files->selectedItems().size(), 2);
    EXPECT_EQ(renameOffers(), "b.txt");
  }
  {
    SCOPED_TRACE("the catalog view");
    auto* zep = Named<QTreeWidget>(&w, "ZepView");
    client->state.seams.BuildCatalogItemList = [] {};
    w.SetupZepView();
    for (const char* name : {"ALPHA", "BRAVO", "CHARLY", "DELTA", "ECHO"})
      w.AddZepViewRow({name, "PW", "   130  ", "", "", "", ""});
    zep->setFocus();
    testsupport::ListUnderTest list = casesOf(zep);
    // The box offers NAME.PASSWORD.
    list.command = [&] {
      const std::string offered = renameOffers();
      // Cuts the offered text down to the name, the key the table knows the row by. When no box
      // came up there is no dot, and the empty text passes through unchanged.
      return offered.substr(0, offered.find('.'));
    };
    list.sort = [&] {
      QHeaderView* header = zep->header();
      // Clicks the heading four pixels inside the first column, clear of the border where a press
      // would start a resize.
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(0) + 4, header->height() / 2));
    };
    list.commandThatEnds = [&] { (void)renameOffers(); };
    testsupport::runListCases(list);
    testsupport::list_cases::click(list, 2);
    QTest::keyClick(zep, Qt::Key_Up, Qt::ShiftModifier);
    ASSERT_EQ(zep->selectedItems().size(), 2);
    // The expected name is read from the row now at index 1, since the cases before it may have
    // left the view sorted the other way.
    EXPECT_EQ(list.command(), rowText(zep->model()->index(1, 0)));
    EXPECT_FALSE(client->state.ZepRenameActive);
  }
  {
    SCOPED_TRACE("the properties view");
    showTab(2);
    auto* ntfs = Named<QTreeWidget>(&w, "FileSystemNTFS");
    ntfs->setFocus();
    testsupport::ListUnderTest list = casesOf(ntfs);
    list.severalRows = true;
    // The names of the list Copy put on the clipboard, one a line.
    list.command = [&] {
      closeMenu();
      ntfs->setFocus();
      choose("mnucopy");
      // The first two fields are the marker and the folder, so names start at the third. Empty
      // parts are dropped because of the closing semicolon, and an empty clipboard yields no
      // fields and so an empty text.
      const QStringList fields = QString::fromStdString(listOnClipboard()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
      return fields.size() > 2 ? fields.mid(2).join(QLatin1Char('\n')).toStdString() : std::string();
    };
    list.sort = [&] {
      QHeaderView* header = ntfs->header();
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(0) + 4, header->height() / 2));
    };
    list.refill = [&] {
      ntfs->setFocus();
      choose("mnuRefresh");
    };
    testsupport::runListCases(list);
  }
}

TEST_F(TransfersTest, DocumentsOpenByTheirKind) {
  const std::string folder = ExplorerTest::folderOf("kinds");
  for (const char* name : {"report.TXT", "archive.tar.gz", "FTDirectiveLog.dat", "ftdirectivelog.dat", "x.mdb", "y.zzz",
                           "z.mem", "core"})
    write(folder + "/" + name, name);
  const std::string self = fs::read_symlink("/proc/self/exe").parent_path().string();
  ASSERT_EQ(testsupport::runProgram(self + "/fake_nissel", {"-RegServer"}).exitCode, 0);
  const std::string log = StandInFile("nissel.log");
  // The log outlives a run, and an old entry would satisfy the waits below at once.
  fs::remove(log);
  // Takes the launches of documents and the editor and notes them, so no program of the desktop is
  // started.
  launch::RecordingHook launches;
  auto& w = start(BusObjects());
  goTo(folder);
  // A double click on the file's row in the properties view.
  showTab(2);
  auto* ntfs = Named<QTreeWidget>(&w, "FileSystemNTFS");
  const auto doubleClick = [&](const char* name) {
    // The match respects case, so FTDirectiveLog.dat and ftdirectivelog.dat find their own rows.
    const auto found = ntfs->findItems(QLatin1String(name), Qt::MatchExactly, 0);
    ASSERT_EQ(found.size(), 1) << name << " is not listed once in the properties view";
    // A row outside the visible part has no position a click could reach.
    ntfs->scrollToItem(found.front());
    // A click, then the second press the toolkit gives as a double click.
    const QPoint at = ntfs->visualItemRect(found.front()).center();
    QTest::mouseClick(ntfs->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(ntfs->viewport(), Qt::LeftButton, {}, at);
  };

  doubleClick("report.TXT");
  ASSERT_EQ(launches.requests().size(), 1u);
  EXPECT_EQ(launches.requests()[0].kind, launch::Request::Kind::OpenDocument);
  EXPECT_EQ(launches.requests()[0].program, folder + "/report.TXT");
  doubleClick("archive.tar.gz");
  EXPECT_EQ(ui.messageBoxes().back().text, "Invalid file format");
  EXPECT_EQ(boxTitles().back(), "File Transfer Error");
  const auto boxes = ui.messageBoxes().size();
  doubleClick("core");
  // A name without a dot opens nothing and shows no box, unlike the invalid format just before.
  EXPECT_EQ(ui.messageBoxes().size(), boxes);
  doubleClick("FTDirectiveLog.dat");
  doubleClick("ftdirectivelog.dat");
  // The viewer is another process and writes its log in its own time. Waiting for the later of the
  // two requests means that the earlier one can be checked straight away.
  ASSERT_TRUE(pumpUntil([&] { return readAll(log).find("ftdirectivelog") != std::string::npos; }));
  EXPECT_THAT(readAll(log), HasSubstr("ViewLogFile [\"" + Install() + "Bin/FTDirectiveLogRead.txt\"] [\"" + folder +
                                      "/FTDirectiveLog.dat\"]"));
  EXPECT_THAT(readAll(log), HasSubstr("ViewSelectedDocument [\"" + folder + "/ftdirectivelog.dat\"]"));

  // File1 with x.mdb, y.zzz and z.mem: the catalog (not a database here),
  // the invalid box, then the viewer, and the handler ends.
  selectFiles({"x.mdb", "y.zzz", "z.mem"});
  const auto before = ui.messageBoxes().size();
  w.File1_DblClick();
  // Two boxes at least are expected, one for the file that is no database and one for the invalid
  // kind. The viewer's log then shows that the handler went on to z.mem.
  ASSERT_GE(ui.messageBoxes().size(), before + 2);
  EXPECT_EQ(boxTitles().back(), "File Transfer Error");
  ASSERT_TRUE(pumpUntil([&] { return readAll(log).find("z.mem") != std::string::npos; }));

  // No association: both lines; a missing help document: one line and the box.
  launches.setOpenResult(launch::kShellNoAssociation);
  // The same document now meets a launcher that reports code 31, which brings both lines into the
  // message pane.
  doubleClick("report.TXT");
  EXPECT_THAT(messages(), HasSubstr("ShellExecute error = 31\nShellExecute error = SE_ERR_NOASSOC No file association"));
  launches.setOpenResult(launch::kShellFileNotFound);
  choose("mnuUsing");
  EXPECT_EQ(boxTitles().back(), "Help system return status: 2");
  EXPECT_THAT(messages(), HasSubstr("ShellExecute error = 2\n"));
  EXPECT_THAT(ui.messageBoxes().back().text, HasSubstr("A PDF viewer"));

  // View File: an empty path, exactly 4,000,000 bytes, one byte more.
  Named<QTabBar>(&w, "ViewSelect")->setCurrentIndex(4);
  Named<QComboBox>(&w, "cbNTPath1")->setEditText(QString());
  Named<QComboBox>(&w, "cbNTFile1")->setEditText(QString());
  Named<QPushButton>(&w, "cmdViewNTFile")->click();
  EXPECT_EQ(ui.messageBoxes().back().text, "Error no file path selected");
  std::ofstream(folder + "/big.mem").flush();
  // Setting the length makes a file of the limit's exact size without writing four million bytes.
  fs::resize_file(folder + "/big.mem", 4000000);
  Named<QComboBox>(&w, "cbNTPath1")->setEditText(QString::fromStdString(folder + "/"));
  Named<QComboBox>(&w, "cbNTFile1")->setEditText(QStringLiteral("big.mem"));
  const auto count = ui.messageBoxes().size();
  Named<QPushButton>(&w, "cmdViewNTFile")->click();
  // The limit itself is still allowed. The warning starts one byte above it, and the No queued for
  // that case keeps the large file from being opened.
  EXPECT_EQ(ui.messageBoxes().size(), count);
  fs::resize_file(folder + "/big.mem", 4000001);
  ui.answerMessageBox(ui::kAnswerNo);
  Named<QPushButton>(&w, "cmdViewNTFile")->click();
  EXPECT_EQ(boxTitles().back(), "Large file warning");

  // The directive file goes to the editor, through the launcher.
  write(folder + "/batch.dir", "[END]\r\n");
  Named<QComboBox>(&w, "manDirectivePath")->setEditText(QString::fromStdString(folder + "/batch.dir"));
  Named<QPushButton>(&w, "cmdView")->click();
  EXPECT_EQ(launches.requests().back().kind, launch::Request::Kind::OpenInEditor);
  EXPECT_EQ(launches.requests().back().program, folder + "/batch.dir");

  // Status panel 1: a right click empties it.
  w.SetPanelText(1, "something");
  w.StatusBar1_PanelClick(1, 2);
  EXPECT_EQ(w.PanelText(1), "");
}

TEST_F(TransfersTest, TheDirectivePanelAndAbortWithNothingRunning) {
  auto& w = start(objects.factory());
  Named<QComboBox>(&w, "manDirectivePath")->setEditText(QString());
  Named<QPushButton>(&w, "cmdExec")->click();
  EXPECT_EQ(w.PanelText(2), "Bad directive file reference.");
  EXPECT_EQ(boxTitles().back(), "Directive File Selection Error");
  EXPECT_TRUE(objects.created.empty());

  // The browse: the chosen path once at the top, its case kept.
  const std::string folder = ExplorerTest::folderOf("directives");
  write(folder + "/A.txt", "[END]\r\n");
  auto* box = Named<QComboBox>(&w, "manDirectivePath");
  // The list already holds the chosen path in lower case, a blank and another path.
  box->addItems({QString::fromStdString(values::toLowerCase(folder) + "/a.txt"), QString(), QStringLiteral("/other")});
  ui.answerFile(folder + "/A.txt");
  Named<QPushButton>(&w, "cmdBrowseDir")->click();
  EXPECT_EQ(ui.fileDialogs().back().title, "Browse Directive files");
  EXPECT_EQ(box->currentText().toStdString(), folder + "/A.txt");
  // The lower-case spelling and the blank are gone, which leaves the chosen path and "/other".
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(0).toStdString(), folder + "/A.txt");
  // Despite the name of the setting, what is kept is the full path with the file name.
  EXPECT_EQ(settings::readUserSetting(kProgramName, "BrowseDirective", "Folder", ""), folder + "/A.txt");

  Named<QToolButton>(&w, "cmdAbort")->click();
  EXPECT_THAT(w.PanelText(2), HasSubstr("Hoxley is not active"));
  EXPECT_THAT(messages(), HasSubstr("User request denied, Hoxley is not active-"));

  // The volume box as the media view fills it.
  w.ClearVolumeList();
  // The entries are neither sorted nor rearranged; V00001 stays ahead of D00002.
  w.AddVolumeEntry("V00001");
  w.AddVolumeEntry("D00002");
  EXPECT_EQ(w.VolumeEntries(), (std::vector<std::string>{"V00001", "D00002"}));
}

// A view takes only the drags it acts on: the folder views a Zep list, the
// catalog view workstation files and Zep lists. Any other drag is refused,
// so its source is never told it was copied, and starts nothing.
TEST_F(TransfersTest, ViewsRefuseTheDropsTheyDoNotActOn) {
  const std::string folder = ExplorerTest::folderOf("refused");
  write(folder + "/OUTSIDE.TXT", "x");
  auto& w = start(objects.factory());
  goTo(folder);
  // An empty clipboard ensures that whatever starts can only have come from the dropped data.
  QApplication::clipboard()->clear();
  ASSERT_EQ(listOnClipboard(), "");
  // The type's name is passed with its length, because the constant is a view and its data need
  // not end in a null.
  const QString listType = QString::fromUtf8(kFileListMimeType.data(), static_cast<int>(kFileListMimeType.size()));
  const auto text = testsupport::textData(QStringLiteral("some text"));
  const auto file = testsupport::fileData(folder + "/OUTSIDE.TXT");
  QMimeData zepList;
  zepList.setData(listType, QByteArray("ZepFILES; 1;D00001;ONE   _PW    _D00001:130;"));
  const auto before = objects.created.size();
  struct Case {
    const char* view;
    const QMimeData* data;
    bool taken;
  } cases[] = {
      {"FileSystemNTFS", text.get(), false},   {"FileSystemNTFS", file.get(), false},
      {"FileSystemZepSort", text.get(), false}, {"FileSystemZepSort", file.get(), false},
      {"File1", text.get(), false},            {"File1", file.get(), false},
      {"ZepView", text.get(), false},          {"File1", &zepList, true},
      {"FileSystemNTFS", &zepList, true},      {"ZepView", file.get(), true},
      {"ZepView", &zepList, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.view) + " " + c.data->formats().join(QLatin1Char(',')).toStdString());
    auto* view = Named<QAbstractItemView>(&w, c.view);
    QWidget* port = view->viewport();
    const QPoint at = port->rect().center();
    // The accepted drags are only held over the view, since letting go would start a transfer. The
    // refused ones are really dropped, to show that the full drop creates nothing either.
    if (c.taken) {
      EXPECT_EQ(testsupport::dragOver(port, at, *c.data), Qt::CopyAction);
    } else {
      EXPECT_EQ(testsupport::dropOn(port, at, *c.data), Qt::IgnoreAction);
      EXPECT_EQ(objects.created.size(), before);
    }
  }
}

TEST_F(TransfersTest, AFileDroppedOnAMemoryReadOrDirectiveBoxGivesItsPath) {
  auto& w = start(objects.factory());
  for (const char* name : {"cbNTPath1", "cbNTFile1", "manDirectivePath"}) {
    SCOPED_TRACE(name);
    // The path goes to the line edit inside the combo box, which is the part that takes the drop.
    testsupport::expectPathDrops(*Named<QComboBox>(&w, name)->lineEdit(), ExplorerTest::folderOf("boxes") + "/dropped.txt");
  }
}

TEST_F(TransfersTest, DropsAndZepRequestsTakeWhatTheyCarry) {
  const std::string folder = ExplorerTest::folderOf("drops");
  write(folder + "/AAA_PW_V00001", "a");
  auto& w = start(objects.factory());
  auto& s = client->state;
  goTo(folder);
  // The list carries the emulation as number text, so the expected list is built with the same
  // conversion instead of a plain number.
  const std::string id = values::signedNumberText(values::Variant(FileTransferEmulator()));
  const QString listType = QString::fromUtf8(kFileListMimeType.data(), static_cast<int>(kFileListMimeType.size()));

  // A Zep list dropped on a folder view receives its own entries, not the
  // last list this process made.
  s.MultiSelectlist.Assign({"OTHER _PW    _D00001:130"});
  w.SetVolumeText("D00001");
  QMimeData zepList;
  zepList.setData(listType, QByteArray::fromStdString("ZepFILES;" + id + ";D00001;ONE   _PW    _D00001:130;"));
  w.Workstation_OLEDragDrop(zepList);
  ASSERT_EQ(objects.created.size(), 1u) << messages() << client->messages() << (boxTitles().empty() ? "" : boxTitles().back());
  // Name and password are padded with blanks to six characters, then come the volume and the
  // record length: "ONE" is sent as "ONE   " and "PW" as "PW    ".
  EXPECT_THAT(objects.last()->calls, testing::Contains("LoadMultipleReceiveFileList(ONE   _PW    _D00001:130)"));
  EXPECT_THAT(objects.last()->calls, Not(testing::Contains(HasSubstr("OTHER"))));
  EXPECT_EQ(client->text("cbNTPath"), folder + "/");
  // The recording object never reports that it is done, so the test ends the transfer by hand.
  // Left busy, the client would not be ready for the next request.
  s.ServerBusy = false;
  s.ReleaseTransferServer();

  // A drag of catalog items carries the list, written once before the drag.
  auto* catalog = Named<QTreeWidget>(&w, "ZepView");
  w.AddZepViewRow({"DRAG", "PW", "   130  ", "", "", "", ""});
  catalog->topLevelItem(0)->setSelected(true);
  // The drag data belongs to the caller, and the pointer keeps it alive until the drop further
  // down has used it.
  std::unique_ptr<QMimeData> dragged(w.ZepViewDragData());
  const std::string carried = dragged->data(listType).toStdString();
  // The record length is shown as "   130  " in the view but goes into the list without its
  // blanks.
  EXPECT_EQ(carried, "ZepFILES;" + id + ";D00001;DRAG  _PW    _D00001:130;");
  EXPECT_EQ(listOnClipboard(), carried);
  EXPECT_EQ(s.MultiSelectlist.entries(), std::vector<std::string>{"DRAG  _PW    _D00001:130"});
  EXPECT_EQ(client->text("cbNTPath"), folder + "/");
  catalog->clear();
  // Dropped back on the catalog view: copied through the staging folder,
  // whatever the clipboard holds by then.
  QApplication::clipboard()->clear();
  const auto before = objects.created.size();
  w.ZepView_OLEDragDrop(*dragged, true);
  ASSERT_EQ(objects.created.size(), before + 1);
  // Catalog items dropped on the catalog take two steps, received into the staging folder and sent
  // from there, so the request recorded first is a receive.
  EXPECT_EQ(s.MultipleSendSource, SendSource::StagedCopies);
  EXPECT_THAT(objects.last()->calls, testing::Contains("LoadMultipleReceiveFileList(DRAG  _PW    _D00001:130)"));
  EXPECT_EQ(client->text("cbNTPath"), s.StagingFolder);
  s.ServerBusy = false;
  s.EndMultiFileRun();
  s.ReleaseTransferServer();

  // Files dropped on the catalog view are what it sends, in their order.
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder + "/AAA_PW_V00001")),
                 QUrl::fromLocalFile(QString::fromStdString(folder + "/missing_PW_V00001"))});
  // The sends go to the volume the client currently shows, not to the V00001 in the file's own
  // name.
  s.CurrentZepVolume = "D00002";
  w.ZepView_OLEDragDrop(files, false);
  ASSERT_EQ(objects.created.size(), 3u);
  EXPECT_THAT(objects.last()->calls, testing::Contains("SetNTFile(AAA_PW_V00001)"));
  EXPECT_THAT(objects.last()->calls, testing::Contains("SetVolume(D00002)"));
  // Of the two dropped paths only the first exists. The missing one is not left waiting in the
  // list for a later send.
  EXPECT_TRUE(s.List1.empty());
  s.ServerBusy = false;
  s.EndMultiFileRun();
  s.ReleaseTransferServer();

  // A cut list pasted onto the catalog view is sent as a copy: its source stays.
  selectFiles({"AAA_PW_V00001"});
  choose("mnuCut");
  Named<QTreeWidget>(&w, "ZepView")->setFocus();
  const auto sends = objects.created.size();
  choose("mnuPaste");
  ASSERT_EQ(objects.created.size(), sends + 1);
  EXPECT_THAT(objects.last()->calls, testing::Contains("SetNTFile(AAA_PW_V00001)"));
  EXPECT_TRUE(fs::exists(folder + "/AAA_PW_V00001"));
  // The files go to the node, so the cut marker has no effect: no source is deleted and no move is
  // reported.
  EXPECT_THAT(messages(), Not(HasSubstr("move completed")));
  s.ServerBusy = false;
  s.EndMultiFileRun();
  s.ReleaseTransferServer();

  // The catalog view: a delete dims the rows and asks per file; a rename
  // starts its request and says so.
  auto* zep = Named<QTreeWidget>(&w, "ZepView");
  w.AddZepViewRow({"A", "PW", "   130  ", "", "", "", ""});
  w.AddZepViewRow({"B", "", "   512  ", "", "", "", ""});
  for (int i = 0; i < 2; ++i) zep->topLevelItem(i)->setSelected(true);
  zep->setFocus();
  w.SetVolumeText("D00002");
  bool asked = false;
  // This handler waits for the question about the single file, which comes after the general one
  // on the whole selection.
  WhenModal("frmYesNoAllDelete", [&](QDialog* d) {
    asked = true;
    Named<QPushButton>(d, "cmdYesToall")->click();
  });
  choose("mnuDelete");
  EXPECT_TRUE(asked);
  EXPECT_EQ(ui.messageBoxes().back().text, "Are you sure you want to proceed with deleting  2 items");
  EXPECT_TRUE(s.DeleteYesToAll);
  // The first file has gone out as "A" padded to six, and the second waits in the list. Its empty
  // password leaves two dots together in "B..512".
  EXPECT_EQ(s.List1.entries(), std::vector<std::string>{"B..512"});
  EXPECT_THAT(objects.last()->calls, testing::Contains("SetFileName(A     )"));
  // This item value marks the row as one whose delete is under way, which is what draws it dimmed.
  EXPECT_TRUE(zep->topLevelItem(0)->data(0, Qt::UserRole + 1).toBool());
  s.ServerBusy = false;
  s.EndMultiFileRun();
  s.ReleaseTransferServer();

  zep->clearSelection();
  zep->topLevelItem(0)->setSelected(true);
  WhenModal("frmRename", [](QDialog* d) {
    Named<QLineEdit>(d, "txtRename")->setText(QStringLiteral("NEW.PW"));
    Named<QPushButton>(d, "cmdOK")->click();
  });
  ui.answerMessageBox(ui::kAnswerYes);
  choose("mnuRename");
  EXPECT_TRUE(s.ZepRenameActive);
  // The new name is sent padded to six characters in both parts, while the message pane shows it
  // trimmed and with the record length added.
  EXPECT_THAT(objects.last()->calls, testing::Contains("ReNameZepFile(NEW   ,PW    )"));
  EXPECT_THAT(messages(), HasSubstr("Renamed Zep source file-A.PW.130 to NEW.PW.130"));
  s.ServerBusy = false;
  // No finish event arrives from the recording object, so the rename flag is cleared by hand
  // together with the busy one. The refused rename below could not be told apart otherwise.
  s.ZepRenameActive = false;
  s.ReleaseTransferServer();
  // Answered No: no request, and the flag stays clear.
  WhenModal("frmRename", [](QDialog* d) {
    Named<QLineEdit>(d, "txtRename")->setText(QStringLiteral("OTHER.PW"));
    Named<QPushButton>(d, "cmdOK")->click();
  });
  ui.answerMessageBox(ui::kAnswerNo);
  const auto made = objects.created.size();
  choose("mnuRename");
  EXPECT_FALSE(s.ZepRenameActive);
  EXPECT_EQ(objects.created.size(), made);
}

TEST_F(TransfersTest, ADirectiveThatFailsStopsAtOnceWithOneBox) {
  const std::string folder = ExplorerTest::folderOf("directive-fails");
  write(folder + "/Batch.dir", "[END]\r\n");
  // Makes the object fail at the call that hands over the path, before any connection is asked
  // for.
  objects.prepare = [](RecordingObject& o) { o.failures["SetDirectivePath"] = 462; };
  auto& w = start(objects.factory());
  Named<QComboBox>(&w, "manDirectivePath")->setEditText(QString::fromStdString(folder + "/Batch.dir"));
  const auto boxes = ui.messageBoxes().size();
  Named<QPushButton>(&w, "cmdExec")->click();
  ASSERT_EQ(ui.messageBoxes().size(), boxes + 1);
  EXPECT_EQ(boxTitles().back(), "Directive File Error");
  ASSERT_EQ(objects.created.size(), 1u);
  // The failure ends with an abort of the server as the last call, and the client then lets go of
  // the object and shows the idle icon again.
  EXPECT_EQ(objects.last()->calls.back(), "AbortServerApp()");
  EXPECT_THAT(objects.last()->calls, Not(testing::Contains("SetValidateandConnect()")));
  EXPECT_EQ(client->state.TransferServerApp, nullptr);
  EXPECT_EQ(w.IconImage(), kExplorerIdleIcon);
}

TEST_F(TransfersTest, TheClassicWindowsExplorerViewHandsOverWithAFreshWorkFolder) {
  start(objects.factory());
  auto& s = client->state;
  // Stands for a copy left behind by an earlier run; entering the explorer view again has to
  // remove it.
  std::ofstream(s.StagingFolder + "LEFT_PW_D00001") << "x";
  item("mnuFTMain")->trigger();
  // The explorer has to be inactive first, or the command below would prove nothing about the
  // return to it.
  ASSERT_FALSE(s.ExplorerViewActive);
  QAction* view = nullptr;
  for (auto* a : client->window().findChildren<QAction*>(QStringLiteral("mnuVDetail"))) view = a;
  ASSERT_NE(view, nullptr);
  view->trigger();
  EXPECT_TRUE(s.ExplorerViewActive);
  EXPECT_FALSE(fs::exists(s.StagingFolder + "LEFT_PW_D00001"));
  EXPECT_EQ(e().PanelText(2), "Ready for Zep file processing");
}

// ---- against the server and the simulated node ------------------------------------------------------

constexpr const char* kSource = "V00001";
constexpr const char* kTarget = "D00002";

class TransfersAgainstTheServer : public TransfersTest {
 protected:
  void SetUp() override {
    TransfersTest::SetUp();
    // The source volume holds two files and the target one. KEEP shows where the existing content
    // ends and the sent files begin.
    node = std::make_unique<nemsim::FileTransferNode>(std::vector<nemsim::ZepVolume>{
        {kSource, {TextZepFile("ONE", {"FIRST ONE"}), TextZepFile("TWO", {"FIRST TWO"})}},
        {kTarget, {TextZepFile("KEEP", {"K"})}}});
    // A fixed clock keeps the dates in the catalog the same from run to run.
    node->setClock("08/27/2004", "14:03:22");
    std::string error;
    ports = ServeNode(*node, error);
    ASSERT_TRUE(ports) << error;
  }
  void TearDown() override {
    // The client is taken down while the node still answers, and the ports stop afterwards. They
    // are missing when the set-up failed, hence the check.
    TransfersTest::TearDown();
    if (ports) ports->stop();
  }
  void waitIdle(const char* what) {
    auto& s = client->state;
    // Idle takes four things together: no request running, no server object held, no multiple send
    // under way and no finish event still waiting. Between two files of a multiple send some of
    // them can already be clear.
    ASSERT_TRUE(pumpUntil([&] { return !s.ServerBusy && s.TransferServerApp == nullptr && !s.MultipleSendActive &&
                                       !s.ServerEvents.armed(kFinishedSlot); },
                          90))
        << what << "\n" << messages();
  }
  void pickVolume(const char* volume) {
    auto* box = Named<QComboBox>(&e(), "cmbVolume");
    box->addItem(QLatin1String(volume));
    box->setCurrentIndex(box->count() - 1);
    // Changing the index from code does not raise the signal that a choice by the operator raises,
    // so it is emitted here to start the catalog request.
    emit box->activated(box->count() - 1);
  }
  std::vector<std::string> namesOn(const std::string& volume) { return FileNamesOn(*node, volume); }

  // Declared before the ports that serve it, so it is destroyed after them.
  std::unique_ptr<nemsim::FileTransferNode> node;
  std::unique_ptr<nemsim::DevicePorts> ports;
};

TEST_F(TransfersAgainstTheServer, ThreeWorkstationFilesPastedOnTheZepViewLandInOrder) {
  const std::string folder = ExplorerTest::folderOf("send-three");
  const std::vector<std::string> files{"AAA_PW_V00001", "BBB_PW_V00001", "CCC_PW_V00001"};
  for (const auto& f : files) write(folder + "/" + f, "TEXT OF " + f + "\r\n");
  auto& w = start(BusObjects(), true);
  pickVolume(kTarget);
  // The catalog request has to finish before the paste, since the client works on one transfer at
  // a time.
  waitIdle("catalog");
  goTo(folder);
  selectFiles(files);
  choose("mnucopy");
  Named<QTreeWidget>(&w, "ZepView")->setFocus();
  choose("mnuPaste");
  waitIdle("three sends");
  auto names = namesOn(kTarget);
  ASSERT_EQ(names.size(), 4u) << messages();
  // KEEP was there first, so the comparison starts at the second name and leaves the node's order
  // unsorted, which is what proves the sequence of the sends.
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()),
            (std::vector<std::string>{"AAA.PW", "BBB.PW", "CCC.PW"}));
  EXPECT_EQ(namesIn(folder), files);
  EXPECT_THAT(messages(), HasSubstr("**** DONE PROCESSING  MULTIPLE SEND ****"));
  EXPECT_THAT(boxTitles(), ElementsAre());

  // The screenshot: the explorer after the paste.
  w.Move({10, 10, 12000, 9000});
  QApplication::processEvents();
  const QImage shot = w.grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "explorer_transfer.png"));
  // The image counts device pixels and the window logical ones, so a scaled display needs the
  // ratio.
  EXPECT_EQ(shot.size(), w.size() * shot.devicePixelRatio());
  auto* pane = Named<QTextEdit>(&w, "FTmsgBox");
  const QRect area(pane->viewport()->mapTo(&w, QPoint(0, 0)), pane->viewport()->size());
  // More than one colour in the message pane means that text was painted there. The area is cut to
  // the image, so no pixel outside it is read.
  EXPECT_GT(testsupport::distinctColours(shot, area.intersected(shot.rect()), 2), 1);
}

TEST_F(TransfersAgainstTheServer, TwoCatalogItemsAreCopiedThroughThisClientsStagingFolder) {
  auto& w = start(BusObjects(), true);
  auto& s = client->state;
  // Another client's staging folder beside this one's.
  const std::string other = Install() + "ZepTmp/99-1/";
  fs::create_directories(other);
  write(other + "THEIRS_PW_D00002", "theirs");
  pickVolume(kSource);
  waitIdle("catalog of the source");
  auto* zep = Named<QTreeWidget>(&w, "ZepView");
  for (int i = 0; i < zep->topLevelItemCount(); ++i) {
    const std::string name = zep->topLevelItem(i)->text(0).toStdString();
    zep->topLevelItem(i)->setSelected(name == "ONE" || name == "TWO");
  }
  zep->setFocus();
  choose("mnucopy");
  // The list names the source volume for each item, so the paste still knows where to fetch from
  // after the view has moved on to the target.
  ASSERT_THAT(listOnClipboard(), HasSubstr("ONE   _PW    _V00001:130;"));
  pickVolume(kTarget);
  waitIdle("catalog of the target");
  zep->setFocus();
  choose("mnuPaste");
  // Checked directly after the paste, while the run is under way.
  EXPECT_EQ(s.MultipleSendSource, SendSource::StagedCopies);
  waitIdle("staged copy");
  EXPECT_THAT(namesOn(kTarget), IsSupersetOf({"ONE.PW", "TWO.PW"})) << messages();
  EXPECT_THAT(namesOn(kSource), IsSupersetOf({"ONE.PW", "TWO.PW"}));
  // The staged copies are removed once they have been sent, so the folder is empty but still
  // there.
  EXPECT_EQ(std::distance(fs::directory_iterator(s.StagingFolder), fs::directory_iterator()), 0);
  EXPECT_EQ(readAll(other + "THEIRS_PW_D00002"), "theirs");
  EXPECT_THAT(boxTitles(), ElementsAre());
}

TEST_F(TransfersAgainstTheServer, AbortStopsARunningDirective) {
  auto& w = start(BusObjects(), true);
  auto& s = client->state;
  ports->stop();  // nobody answers: the directive waits on the node
  const std::string folder = ExplorerTest::folderOf("directive-abort");
  const std::string directive = folder + "/Slow.dir";
  write(directive, "[DIR] = " + folder + "\r\n[receive] = slow.pw.v00001;slow.txt\r\n[END]\r\n");
  Named<QTabBar>(&w, "ViewSelect")->setCurrentIndex(5);
  Named<QComboBox>(&w, "manDirectivePath")->setEditText(QString::fromStdString(directive));
  Named<QPushButton>(&w, "cmdExec")->click();
  ASSERT_NE(s.TransferServerApp, nullptr) << messages() << (boxTitles().empty() ? "" : boxTitles().back());
  // The process number is taken while the object exists, since the abort drops the object and the
  // last check still needs the number.
  const pid_t server = s.TransferServerApp->Process();
  ASSERT_GT(server, 0);
  EXPECT_EQ(w.IconImage(), kExplorerBusyIcon);
  choose("mnuAbortZepconn");
  EXPECT_THAT(messages(), HasSubstr("User terminated Hoxley-"));
  EXPECT_EQ(s.TransferServerApp, nullptr);
  EXPECT_FALSE(s.ServerBusy);
  EXPECT_EQ(w.IconImage(), kExplorerIdleIcon);
  EXPECT_EQ(w.AbortPicture(), kAbortIdlePicture);
  EXPECT_TRUE(Named<QComboBox>(&w, "cmbVolume")->isEnabled());
  // The client's own state is clear at once, but the server is another process and takes a moment
  // to end.
  EXPECT_TRUE(pumpUntil([&] { return !testsupport::processRunning(server); })) << "the server lives on";
}

// The catalog pane after a send: it asks for the volume's catalog again by
// itself, so what was sent shows without the refresh command.
class SentFilesInTheCatalogPane : public TransfersAgainstTheServer {
 protected:
  // Sorted, so the comparisons do not depend on how the view orders its rows.
  std::vector<std::string> catalogNames() {
    auto* zep = Named<QTreeWidget>(&e(), "ZepView");
    std::vector<std::string> names;
    for (int i = 0; i < zep->topLevelItemCount(); ++i) names.push_back(zep->topLevelItem(i)->text(0).toStdString());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SentFilesInTheCatalogPane, AFileDroppedOnThePaneIsListedWithoutARefresh) {
  const std::string folder = ExplorerTest::folderOf("drag-send");
  write(folder + "/NEW_PW_D00002", "A NEW FILE\r\n");
  auto& w = start(BusObjects(), true);
  pickVolume(kTarget);
  waitIdle("catalog");
  ASSERT_EQ(catalogNames(), std::vector<std::string>{"KEEP"}) << messages();
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder + "/NEW_PW_D00002"))});
  Named<QTreeWidget>(&w, "ZepView")->setFocus();
  w.ZepView_OLEDragDrop(files, false);
  // Waits for the second row itself rather than for an idle client, because the send and the
  // catalog request that follows it are separate transfers.
  ASSERT_TRUE(pumpUntil([&] { return catalogNames().size() == 2; }, 90)) << messages();
  waitIdle("the catalog after the send");
  EXPECT_EQ(catalogNames(), (std::vector<std::string>{"KEEP", "NEW"}));
  EXPECT_THAT(namesOn(kTarget), IsSupersetOf({"NEW.PW"}));
  EXPECT_EQ(client->state.CurrentZepVolume, kTarget);
  EXPECT_THAT(boxTitles(), ElementsAre());
}

// ---- lists from another program, on a virtual display ---------------------------------------------

// Runs under Xvfb, started by the test below, with the window system's real
// clipboard: xclip puts the texts there as another program would.
TEST_F(TransfersTest, ChildHalfUnderXvfbForeignListsMoveNothing) {
  // In an ordinary run of the tests this half has no virtual display and is skipped; the variable
  // is set by the test that starts it.
  if (!std::getenv("VOR_XCLIP_CHILD")) GTEST_SKIP() << "started under a virtual display by the test beside it";
  const std::string from = ExplorerTest::folderOf("xclip-from"), to = ExplorerTest::folderOf("xclip-to");
  write(from + "/SCRATCH.TXT", "scratch");
  auto& w = start(objects.factory());
  const auto xclip = [](const std::string& text, const std::string& type) {
    const std::string file = Scratch("xclip.in");
    write(file, text);
    // xclip stays behind to serve the selection: started, not captured.
    const auto started = launch::start("xclip", {"-selection", "clipboard", "-t", type, "-i", file});
    ASSERT_TRUE(started) << started.message;
    // The program that was started ends as soon as its background copy holds the selection, so a
    // clean exit means the text is on offer.
    ASSERT_EQ(launch::waitForExit(started.pid), 0);
    // The new owner of the selection reaches this process through the window system, so the test
    // waits until the offered type can be seen.
    ASSERT_TRUE(pumpUntil([&] { return QApplication::clipboard()->mimeData()->hasFormat(QString::fromStdString(type)); }));
  };

  // A plain text list with the cut marker: no list, nothing copied or removed.
  xclip("NTFILES;" + from + ";SCRATCH.TXT;CUTSOURCE", "text/plain");
  goTo(to);
  focus("Dir1");
  choose("mnuPaste");
  EXPECT_TRUE(fs::exists(from + "/SCRATCH.TXT"));
  EXPECT_FALSE(fs::exists(to + "/SCRATCH.TXT"));

  // A Zep list in the list's own type, but naming no file transfer
  // emulation: nothing starts.
  xclip("ZepFILES; 424242;D00001;ONE   _PW    _D00001:130;", std::string(kFileListMimeType));
  Named<QTreeWidget>(&w, "ZepView")->setFocus();
  choose("mnuPaste");
  EXPECT_TRUE(objects.created.empty());
  EXPECT_FALSE(client->state.MultipleSendActive);
  EXPECT_THAT(w.PanelText(2), HasSubstr("no file transfer emulation"));
  // Even dropped on a folder view.
  QMimeData dropped;
  dropped.setData(QString::fromUtf8(kFileListMimeType.data(), static_cast<int>(kFileListMimeType.size())),
                  "ZepFILES; 424242;D00001;ONE   _PW    _D00001:130;");
  w.Workstation_OLEDragDrop(dropped);
  EXPECT_TRUE(objects.created.empty());
}

TEST(TransfersUnderXvfb, ForeignListsOnTheRealClipboardMoveNothing) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // The test program starts itself again with a filter for the one child test, on a display of its
  // own and with the platform plugin that uses the real X clipboard.
  const auto run = testsupport::runOnOwnXServer(
      {"env", "QT_QPA_PLATFORM=xcb", "VOR_XCLIP_CHILD=1", self,
                   "--gtest_filter=TransfersTest.ChildHalfUnderXvfbForeignListsMoveNothing"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  // The exit code is not enough, since a skipped child also ends with 0; the count shows that the
  // test really ran and passed.
  EXPECT_THAT(run.out, HasSubstr("[  PASSED  ] 1 test"));
}

}  // namespace
}  // namespace vor::pemblow::test
