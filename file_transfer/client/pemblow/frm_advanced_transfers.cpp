// The explorer's file operations: copy, cut and paste through the clipboard
// file list, drag and drop, delete, rename and the properties window, the
// opening of documents by their kind, the manual directive panel and the
// server control commands. The list's format, the copy between folders and
// the delete and rename checks are the core's (explorer_transfers.h); the
// transfers themselves run in the client core and the classic window.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "configurator/about/about.h"
#include "file_transfer/client/common/catalog_listing.h"
#include "file_transfer/client/common/classic_menus.h"
#include "file_transfer/client/pemblow/frm_advanced.h"
#include "file_transfer/client/pemblow/frm_dialogs.h"
#include "file_transfer/client/pemblow/frm_file_transfer.h"
#include "platform/launch/launch.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/clipboard_offer.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/item_choice.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"
#include "platform/values/twips.h"

namespace vor::pemblow {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSelectToCopy = "To copy files select (NT File window) or (Zep File window)";
constexpr const char* kSelectToPaste = "To paste files select (NT File window) or (Zep File window)";
constexpr const char* kSelectionError = "Selection Error";
// Extra format that a catalog drag carries beside its list. ZepViewDragData stores this process's
// id under it and transferEvent compares that with getpid(), so a drag from another running client
// does not count as coming from this window's catalog view.
constexpr const char* kZepDrag = "application/x-vor-zep-view-drag";
constexpr int kForegroundInfo = ui::kIconInformation | ui::kSetForeground;
constexpr int kForegroundExclamation = ui::kIconExclamation | ui::kSetForeground;
// An explorer-style dialog whose file must exist.
constexpr long kDirectiveDialogFlags = 0x80000 | 0x1000;

QString qOf(const std::string& s) { return QString::fromStdString(s); }
std::string utf8Of(const QString& s) { return s.toStdString(); }

// Joins with exactly one slash when the folder ends in none or one: "/" and "a.txt" give "/a.txt",
// "/data" and "a.txt" give "/data/a.txt". An empty folder gives "/a.txt", a path at the root, so
// callers must pass a real folder.
std::string pathInFolder(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// Runs one step and drops any std::exception it throws, so that a failing display update cannot
// keep the steps after it from running. The failure is not reported anywhere, so wrap only steps
// whose outcome the code below does not depend on, or have the step set a flag as its last act.
void tryStep(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

// The error_code overload keeps a missing or unreadable path from throwing: such a path has no
// regular type and gives false. Symbolic links are followed, so a link to a regular file counts,
// while folders and devices do not.
bool isRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

// A rename that never replaces a file standing under the new name.
int renameNoReplace(const std::string& from, const std::string& to) {
  // The kernel makes the check and the rename in one operation, so a file that appears under the
  // new name at the last moment is kept and the call fails with EEXIST. Returns 0 on success,
  // otherwise -1 with the reason in errno, which the caller must read before making other calls.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

}  // namespace

// ---- drag sources ------------------------------------------------------------------------------

QStringList DragTree::mimeTypes() const {
  return {QString::fromUtf8(kFileListMimeType.data(), static_cast<int>(kFileListMimeType.size())),
          QStringLiteral("text/uri-list")};
}

// The rows Qt passes in are ignored; the callback reads the selection from the view itself. With
// no callback set the result is null, and Qt then starts no drag. A non-null result passes to Qt,
// which deletes it.
QMimeData* DragTree::mimeData(const QList<QTreeWidgetItem*>&) const { return dragData ? dragData() : nullptr; }

QStringList DragFileList::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* DragFileList::mimeData(const QList<QListWidgetItem*>&) const { return dragData ? dragData() : nullptr; }

// ---- wiring ------------------------------------------------------------------------------------

void frmAdvanced::connectTransfers() {
  // Ties a menu action to a member function without parameters; the inner lambda drops the checked
  // flag that triggered() sends. Handlers wired here find out for themselves which control has the
  // focus.
  const auto onItem = [this](const char* name, void (frmAdvanced::*handler)()) {
    connect(action(name), &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  };
  onItem("mnucopy", &frmAdvanced::mnucopy_Click);
  onItem("mnuCut", &frmAdvanced::mnuCut_Click);
  onItem("mnuPaste", &frmAdvanced::mnuPaste_Click);
  onItem("mnuDelete", &frmAdvanced::mnuDelete_Click);
  onItem("mnuRename", &frmAdvanced::mnuRename_Click);
  onItem("mnuFileProperties", &frmAdvanced::mnuFileProperties_Click);
  onItem("mnuFTLog", &frmAdvanced::mnuFTLog_Click);
  onItem("mnuUsing", &frmAdvanced::mnuUsing_Click);
  onItem("mnuEview", &frmAdvanced::mnuEview_Click);
  onItem("mnuabout", &frmAdvanced::mnuabout_Click);
  onItem("mnuAbortZepconn", &frmAdvanced::AbortServerConnection);
  // The menu's keys work wherever the focus is in the window.
  for (const char* name : {"mnucopy", "mnuCut", "mnuPaste", "mnuDelete", "mnuRename"})
    action(name)->setShortcutContext(Qt::WindowShortcut);
  // The cast is unchecked, so each name given here must belong to a push or tool button. Both
  // derive from QAbstractButton, which is why one helper serves the two kinds.
  const auto onButton = [this](const char* name, void (frmAdvanced::*handler)()) {
    connect(static_cast<QAbstractButton*>(widget(name)), &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  onButton("cmdAbort", &frmAdvanced::AbortServerConnection);
  onButton("cmdExitFT", &frmAdvanced::cmdExitFT_Click);
  onButton("Command1", &frmAdvanced::Command1_Click);
  onButton("cmdBrowseDir", &frmAdvanced::cmdBrowseDir_Click);
  onButton("cmdExec", &frmAdvanced::ExecuteManualDirective);
  onButton("cmdView", &frmAdvanced::cmdView_Click);
  onButton("cmdViewNTFile", &frmAdvanced::cmdViewNTFile_Click);
  // The browse button's own handler goes on to the toolbar.
  connect(static_cast<QAbstractButton*>(widget("cmdBrowse")), &QAbstractButton::clicked, this, [this] { toolbar_->setFocus(); });
  // Second connection on the same button. Qt calls slots in the order they were connected, so
  // AbortServerConnection has finished before the focus moves to the toolbar.
  connect(static_cast<QAbstractButton*>(widget("cmdAbort")), &QAbstractButton::clicked, this, [this] { toolbar_->setFocus(); });

  connect(file1_, &QListWidget::itemDoubleClicked, this, [this] { File1_DblClick(); });
  connect(file2_, &QListWidget::itemDoubleClicked, this, [this] { File2_DblClick(); });
  for (QTreeWidget* view : {ntfsView_, sortView_})
    connect(view, &QTreeWidget::itemDoubleClicked, this, [this] { FileSystemView_DblClick(); });

  // Drags: the catalog view carries its list, the workstation views their files.
  static_cast<DragTree*>(zepView_)->dragData = [this] { return ZepViewDragData(); };
  // Returns a callback bound to one view. The names and Dir1's path are read when a drag starts,
  // not when the callback is made, so it follows later folder changes. With "a.txt" selected in
  // "/data" the drag carries the URL of "/data/a.txt"; with nothing selected it carries an empty
  // URL list.
  const auto filesOf = [this](QWidget* view) {
    return [this, view] {
      auto* data = new QMimeData;
      QList<QUrl> urls;
      for (const auto& name : selectedFileNames(view)) urls << QUrl::fromLocalFile(qOf(pathInFolder(dir1_->Path(), name)));
      data->setUrls(urls);
      return data;
    };
  };
  // These casts hold only while the build functions create the two trees as DragTree and File1 as
  // DragFileList. The members are declared with their base types, so the compiler would not notice
  // a plain QTreeWidget here.
  static_cast<DragTree*>(ntfsView_)->dragData = filesOf(ntfsView_);
  static_cast<DragTree*>(sortView_)->dragData = filesOf(sortView_);
  static_cast<DragFileList*>(file1_)->dragData = filesOf(file1_);
  // File2 is left out on purpose of this list and of the matching one in transferEvent: it is
  // neither a drag source nor a drop target. A view added here needs an entry there too, or its
  // drops would not reach the explorer's handlers.
  for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{zepView_, ntfsView_, sortView_, file1_}) {
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    // Qt delivers drag and drop events to the viewport rather than to the view around it, which is
    // why transferEvent compares the watched object with view->viewport().
    view->viewport()->setAcceptDrops(true);
  }
  for (QWidget* panel : panels_) panel->installEventFilter(this);
  messagePane_->viewport()->installEventFilter(this);
  static_cast<QTextEdit*>(messagePane_)->setToolTip(
      QStringLiteral("Double clicking inside window will view data with Vor File Viewer."));
}

// Handles double clicks on the message pane, clicks on the status bar panels and the drag events
// of the four drop views. True means the event ends here and the widget does not see it; false
// lets it go on to its normal handling.
bool frmAdvanced::transferEvent(QObject* watched, QEvent* event) {
  const auto type = event->type();
  // Swallowing the event also keeps the text edit from selecting the word under the pointer, which
  // is what it does on a double click by itself.
  if (type == QEvent::MouseButtonDblClick && watched == messagePane_->viewport()) {
    FTmsgBox_DblClick();
    return true;
  }
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    if (watched != panels_[i]) continue;
    if (type == QEvent::MouseButtonPress) {
      // The button is remembered at the press and used at the release, in the numbering
      // StatusBar1_PanelClick expects: 1 left, 2 right, 4 middle, 0 for others. Panels count from
      // 1, so a left click on panels_[0] ends as StatusBar1_PanelClick(1, 1).
      const auto b = static_cast<QMouseEvent*>(event)->button();
      statusBarButton_ = b == Qt::LeftButton ? 1 : b == Qt::RightButton ? 2 : b == Qt::MiddleButton ? 4 : 0;
    } else if (type == QEvent::MouseButtonRelease) {
      StatusBar1_PanelClick(static_cast<int>(i) + 1, statusBarButton_);
    }
    return false;
  }
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  QWidget* target = nullptr;
  for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{zepView_, ntfsView_, sortView_, file1_})
    if (watched == view->viewport()) target = view;
  if (!target) return false;
  // One cast serves all three event types, because QDragEnterEvent derives from QDragMoveEvent and
  // that from QDropEvent.
  auto* drop = static_cast<QDropEvent*>(event);
  const QMimeData* data = drop->mimeData();
  // The source widget is known only for drags that start inside this application. The process id
  // in the drag data is the second way to recognise the catalog view's own drag when Qt reports no
  // source.
  const bool fromZepView = data && (drop->source() == zepView_ || drop->source() == zepView_->viewport() ||
                                    data->data(QLatin1String(kZepDrag)) == QByteArray::number(::getpid()));
  // A drag the view does not act on is refused, so its source is not told
  // it was copied; the answer given on entering holds while it moves.
  if (type == QEvent::DragEnter) dropTaken_ = data && takesDrop(target, *data, fromZepView);
  // A refused drag is still reported as handled. Returning false would pass it to the item view,
  // whose own drop code could accept it.
  if (!dropTaken_ || !(drop->possibleActions() & Qt::CopyAction)) {
    drop->ignore();
    return true;
  }
  // Forces a copy even when the source proposed a move. Were a move accepted, a file manager could
  // remove its originals once the drop is done, although the files were only sent.
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  // Entering and moving need no more than the answer; the work starts with the drop itself.
  if (type != QEvent::Drop) return true;
  if (target == zepView_)
    ZepView_OLEDragDrop(*data, fromZepView);
  else
    Workstation_OLEDragDrop(*data);
  return true;
}

// Must agree with the two drop handlers, since what it admits is what they act on. A workstation
// view takes a file list without URLs. The catalog view takes foreign URLs if at least one is a
// regular local file, so a drag of one folder and one file is taken and a drag of folders alone is
// refused.
bool frmAdvanced::takesDrop(const QWidget* target, const QMimeData& data, bool fromZepView) const {
  const QString listType = QString::fromUtf8(kFileListMimeType.data(), static_cast<int>(kFileListMimeType.size()));
  if (target != zepView_) return !data.hasUrls() && data.hasFormat(listType);
  if (!fromZepView && data.hasUrls()) {
    for (const QUrl& url : data.urls())
      if (url.isLocalFile() && isRegularFile(utf8Of(url.toLocalFile()))) return true;
    return false;
  }
  // Text on the clipboard is enough here because ZepView_OLEDragDrop falls back to it when the
  // drag has no list of its own. The text is not parsed yet; the drop handler does that.
  return data.hasFormat(listType) || !fileListOnClipboard().empty();
}

// ---- selections and the clipboard ---------------------------------------------------------------

std::vector<std::string> frmAdvanced::selectedFileNames(const QWidget* view) const {
  // Names come in row order, not in the order they were selected. List boxes give the item text
  // and trees the text of their first column; any other widget, or null, gives an empty result,
  // which callers treat as no selection.
  std::vector<std::string> names;
  if (const auto* list = qobject_cast<const QListWidget*>(view)) {
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->isSelected()) names.push_back(utf8Of(list->item(i)->text()));
  } else if (const auto* tree = qobject_cast<const QTreeWidget*>(view)) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      if (tree->topLevelItem(i)->isSelected()) names.push_back(utf8Of(tree->topLevelItem(i)->text(0)));
  }
  return names;
}

// Reads columns 0, 1 and 2 of each selected row as name, password and file type, in row order.
// zepDelete reads the same columns by itself because it also changes the rows, so a change of
// column order has to be made in both places and in zepRename.
std::vector<ZepItem> frmAdvanced::selectedZepItems() const {
  std::vector<ZepItem> items;
  for (int i = 0; i < zepView_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = zepView_->topLevelItem(i);
    if (!row->isSelected()) continue;
    // The type column is right-aligned with blanks; the number is the type.
    items.push_back({utf8Of(row->text(0)), utf8Of(row->text(1)), values::trimBlanks(utf8Of(row->text(2)))});
  }
  return items;
}

void frmAdvanced::putFileList(const std::string& text) {
  // When the seam is set it takes the place of the system clipboard altogether, and no Qt
  // clipboard object is touched.
  if (state_.seams.SetClipboardList) return state_.seams.SetClipboardList(text);
  auto* data = new QMimeData;
  // The same text is stored twice: as plain text, and under the list format by which a file list
  // can be told from ordinary text. The clipboard takes ownership of the data object.
  data->setText(qOf(text));
  data->setData(QString::fromUtf8(kFileListMimeType.data(), static_cast<int>(kFileListMimeType.size())),
                QByteArray::fromStdString(text));
  QApplication::clipboard()->setMimeData(data);
}

std::string frmAdvanced::fileListOnClipboard() const { return clipboardText(); }

void frmAdvanced::clearClipboard() {
  tryStep([&] {
    if (state_.seams.ClearClipboard)
      state_.seams.ClearClipboard();
    else
      QApplication::clipboard()->clear();
  });
}

// False means the user has already been told, in the status text and in the message pane, so
// callers just stop. Call it before any state is changed for the list: an unknown emulation must
// not leave a receive half prepared.
bool frmAdvanced::zepListAccepted(const FileList& list) {
  if (state_.IsFileTransferEmulator(list.emulatorId)) return true;
  state_.ShowStatusText("The list names no file transfer emulation:" + list.emulatorIdText);
  state_.AppendTransferMessage("Zep list of an unknown emulation" + list.emulatorIdText + " not taken-" + state_.TimeText() +
                               "\r\n");
  return false;
}

// ---- copy, cut and paste ---------------------------------------------------------------------------

bool frmAdvanced::putWorkstationSelection(const QWidget* view, bool cut, const char* noneSelected) {
  // Puts nothing on the clipboard unless the list was built, and leaves the old content in place
  // on a refusal. mnucopy_Click clears the clipboard before calling, mnuCut_Click does not. The
  // success text is left to the caller, as the two word it differently.
  const auto names = selectedFileNames(view);
  if (names.empty()) {
    state_.ShowStatusText(noneSelected);
    return false;
  }
  const BuiltList list = BuildWorkstationList(dir1_->Path(), names, cut);
  if (!list.ok()) {
    state_.ShowStatusText(list.refusal);
    return false;
  }
  putFileList(list.text);
  return true;
}

// Both the clipboard and MultiSelectlist are emptied before the selection is looked at. A failed
// copy therefore leaves no older list behind that a later paste could pick up by mistake.
void frmAdvanced::putZepSelection(bool cut) {
  clearClipboard();
  state_.MultiSelectlist.Clear();
  const auto items = selectedZepItems();
  if (items.empty()) {
    state_.ShowStatusText("No Zep files selected");
    return;
  }
  const BuiltList list = BuildZepList(state_.CommandLineEmulatorID, VolumeText(), items, cut);
  if (!list.ok()) {
    state_.ShowStatusText(list.refusal);
    return;
  }
  // The entries and the text come from the same BuiltList, so the receive list and the clipboard
  // name the same files. Fill both or neither.
  state_.MultiSelectlist.Assign(list.entries);
  putFileList(list.text);
  state_.ShowStatusText("Copied Zep File data to Clipboard");
}

// The focused control decides what is copied, so the command must not move the focus before
// activeControlName() has been read. Of the two tree views only FileSystemNTFS is served; the
// sorted view falls through to the hint text.
void frmAdvanced::mnucopy_Click() {
  const std::string name = activeControlName();
  try {
    if (name == "FileSystemNTFS" || name == "File1") {
      clearClipboard();
      if (putWorkstationSelection(name == "File1" ? static_cast<QWidget*>(file1_) : ntfsView_, false,
                                  "No NT files selected in"))
        state_.ShowStatusText("Copied NT File data to Clipboard");
    } else if (name == "ZepView") {
      putZepSelection(false);
    } else {
      state_.ShowStatusText(kSelectToCopy);
    }
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kForegroundExclamation, "Delete Error");
  }
  tryStep([&] { action("mnuPaste")->setEnabled(true); });
}

// Nothing is moved or removed here. The cut mark travels inside the list, and pasteIntoFolder
// hands it to PasteWorkstationFiles; until then the sources stay untouched. The tree views are not
// served by this command, unlike by copy.
void frmAdvanced::mnuCut_Click() {
  const std::string name = activeControlName();
  try {
    if (name == "File1") {
      if (putWorkstationSelection(file1_, true, "No NT files selected")) {
        state_.AppendTransferMessage("Copied NT File data to Clipboard\r\n");
        state_.ShowStatusText("Copied NT File data to Clipboard");
      }
    } else if (name == "ZepView") {
      putZepSelection(true);
    } else {
      ui::showMessageBox(kSelectToCopy, kForegroundInfo, kSelectionError);
    }
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kForegroundExclamation, "Cut Error");
  }
  tryStep([&] { action("mnuPaste")->setEnabled(true); });
}

void frmAdvanced::mnuPaste_Click() {
  const std::string name = activeControlName();
  if (name == "txtDeviceNumber" || name == "txtNumWords") {
    // The box takes the text in place of its own, no more than it holds.
    auto* box = static_cast<QLineEdit*>(widget(name));
    box->setText(ui::ClipboardOffer().text(std::min(box->maxLength(), ui::kPasteCharacters)));
    return;
  }
  // Dir1 counts as the folder it shows, so pasting with the focus on the folder tree or on its
  // file list gives the same result.
  if (name == "File1" || name == "Dir1") return pasteIntoFolder();
  if (name == "ZepView") return pasteOntoZepView();
  ui::showMessageBox(kSelectToPaste, kForegroundInfo, kSelectionError);
  clearClipboard();
}

// Puts the classic window into list mode: the file name box shows the list marker in place of a
// name, the single workstation file controls are emptied and disabled, and the target folder is
// written with a closing slash ("/data" becomes "/data/", "/" stays). It starts nothing;
// receiveList must follow.
void frmAdvanced::SetUpListReceive(const std::string& folder) {
  auto* main = classic();
  main->SetText("cbFileName", std::string(kListMarker));
  tryStep([&] { main->SetItalic("cbFileName", true); });
  main->SetEnabled("lblWinNTfile", false);
  main->SetText("cbNTFile", "");
  main->SetEnabled("cbNTFile", false);
  main->SetText("cbNTPath", folder.ends_with('/') ? folder : folder + "/");
  main->SetEnabled("cmdBrowseNTFile", false);
}

// The kind of list decides the way. A workstation list is copied or moved between folders right
// here, while a catalog list only starts a receive through the classic window. The target folder
// is read first, so that it stays the same for the whole paste.
void frmAdvanced::pasteIntoFolder() {
  const std::string target = dir1_->Path();
  const std::string text = fileListOnClipboard();
  const auto list = text.empty() ? std::nullopt : ParseFileList(text);
  bool cut = false;
  std::string failure;
  if (list && list->kind == FileList::Kind::Workstation) {
    cut = list->cut;
    const FolderPaste done = PasteWorkstationFiles(*list, target);
    // The result lines are joined and appended once, which spares the message pane a new layout
    // for each file.
    std::string lines;
    for (const auto& line : done.lines) lines += line;
    if (!lines.empty()) state_.AppendTransferMessage(lines);
    failure = done.failure;
  } else if (list && list->kind == FileList::Kind::Zep) {
    if (zepListAccepted(*list)) {
      // The receive takes the entries of the list pasted, whichever list
      // this process made last.
      state_.MultiSelectlist.Assign(list->names);
      try {
        SetUpListReceive(target);
        receiveList(state_.CommandLineEmulatorID, VolumeText());
      } catch (const std::exception& e) {
        failure = FaultDescription(e);
      }
    }
  }
  // Reached whatever the list was and whether or not it failed, so a list can be pasted only once.
  // For a cut list that matters: its sources may no longer be where the list says.
  clearClipboard();
  tryStep([&] { action("mnuPaste")->setEnabled(false); });
  if (!failure.empty()) {
    state_.AppendTransferMessage("Paste stopped-" + failure + "\r\n");
    state_.ShowStatusText("Paste stopped-" + failure);
  } else {
    const std::string done = cut ? "NT files move completed" : "NT files copy completed";
    state_.AppendTransferMessage(done + "\r\n");
    state_.ShowStatusText(done);
  }
  tryStep([&] { file1_->Refresh(); });
}

// The list and the three state fields have to be set before SendMultipleFiles, which takes no
// arguments and so gets its work through state_. WorkstationPaths marks the entries as the user's
// own files, in contrast to the StagedCopies of copyZepFilesHere.
void frmAdvanced::sendWorkstationFiles(const std::vector<std::string>& paths) {
  state_.List1.Assign(paths);
  state_.NTSendPending = false;
  state_.MultipleSendActive = true;
  state_.MultipleSendSource = SendSource::WorkstationPaths;
  tryStep([&] { SetPanelText(4, ""); });
  state_.SendMultipleFiles();
}

// Copies from catalog to catalog in two legs: the files are received into the staging folder
// first, and the StagedCopies source marks them for the send that follows. The receive only opens
// the process, so everything the second leg needs has to be stored in state_ before it starts.
void frmAdvanced::copyZepFilesHere(const FileList& list) {
  state_.ZepListEmulatorID = list.emulatorIdText;
  state_.ZepListVolume = list.volume;
  // The folder is prepared at first use and has to exist before SetUpListReceive writes its path
  // into the classic window.
  if (state_.StagingFolder.empty()) state_.PrepareStagingFolder();
  SetUpListReceive(state_.StagingFolder);
  // The receive list, the staging folder emptied, the clipboard cleared.
  state_.PasteFileList(list);
  state_.NTSendPending = false;
  state_.MultipleSendActive = true;
  state_.MultipleSendSource = SendSource::StagedCopies;
  // Emulator and volume are those named in the list, where the files come from. The volume shown
  // in the explorer is the destination and would be the wrong one to read here.
  receiveList(list.emulatorId, state_.ZepListVolume);
}

// The box gets the volume without its blanks, while ProcessReceiveCommand gets it as passed. The
// text has to be set before the call, because the command looks at the box.
void frmAdvanced::receiveList(std::int32_t emulatorId, const std::string& volume) {
  // The classic window checks its own volume box before a receive.
  classic()->SetText("cbVolume", values::trimBlanks(volume));
  classic()->ProcessReceiveCommand(emulatorId, volume);
}

// Workstation files are sent at once; catalog files go through the staging folder by way of
// copyZepFilesHere. List1 is emptied first, so an earlier send cannot leave entries behind if the
// clipboard turns out to hold no usable list.
void frmAdvanced::pasteOntoZepView() {
  state_.List1.Clear();
  const std::string text = fileListOnClipboard();
  const auto list = text.empty() ? std::nullopt : ParseFileList(text);
  try {
    if (list && list->kind == FileList::Kind::Workstation) {
      // A cut list is sent as a copy: its sources stay where they are.
      std::vector<std::string> paths;
      for (const auto& name : list->names) paths.push_back(pathInFolder(list->folder, name));
      // The paths are already built at this point, "/data" and "a.txt" having become
      // "/data/a.txt", so emptying the clipboard loses nothing the send needs.
      clearClipboard();
      sendWorkstationFiles(paths);
    } else if (list && list->kind == FileList::Kind::Zep) {
      if (zepListAccepted(*list)) copyZepFilesHere(*list);
    } else if (!text.empty()) {
      state_.ShowStatusText("The clipboard holds no file list");
    }
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kForegroundInfo, "Paste Error");
  }
  clearClipboard();
  tryStep([&] { action("mnuPaste")->setEnabled(false); });
  tryStep([&] { file1_->Refresh(); });
}

// ---- drag and drop ---------------------------------------------------------------------------------

QMimeData* frmAdvanced::ZepViewDragData() {
  // Runs as a drag starts. Clearing the clipboard and the receive list first means that an empty
  // or refused selection leaves nothing to drop: the returned object then has no formats, the
  // clipboard has no text, and takesDrop refuses it on the explorer's views.
  clearClipboard();
  state_.MultiSelectlist.Clear();
  auto* data = new QMimeData;
  tryStep([&] { classic()->SetText("cbNTPath", dir1_->Path() + "/"); });
  const auto items = selectedZepItems();
  if (items.empty()) {
    tryStep([&] { state_.ShowStatusText("No Zep files selected"); });
    return data;
  }
  const BuiltList list = BuildZepList(state_.CommandLineEmulatorID, VolumeText(), items, false);
  if (!list.ok()) {
    tryStep([&] { state_.ShowStatusText(list.refusal); });
    return data;
  }
  // The receive list, the clipboard and the drag data all get the same entries, so it makes no
  // difference to a later drop on the catalog view whether it reads the drag or the clipboard.
  state_.MultiSelectlist.Assign(list.entries);
  tryStep([&] { putFileList(list.text); });
  data->setData(QString::fromUtf8(kFileListMimeType.data(), static_cast<int>(kFileListMimeType.size())),
                QByteArray::fromStdString(list.text));
  data->setData(QLatin1String(kZepDrag), QByteArray::number(::getpid()));
  tryStep([&] { state_.ShowStatusText("Zep OLEGiveFeedback copy to Clipboard"); });
  return data;
}

// Receives catalog files into Dir1's folder. The checks run from cheap to specific, and apart from
// zepListAccepted they end the drop without a message. The server is asked about again at the drop
// because it may have become busy since the drag entered the view.
void frmAdvanced::Workstation_OLEDragDrop(const QMimeData& data) {
  if (state_.IsServerBusy()) return;
  // Files from the desktop or the explorer's own views land nowhere here.
  if (data.hasUrls()) return;
  const QString type = QString::fromUtf8(kFileListMimeType.data(), static_cast<int>(kFileListMimeType.size()));
  if (!data.hasFormat(type)) return;
  const auto list = ParseFileList(data.data(type).toStdString());
  if (!list || list->kind != FileList::Kind::Zep || !zepListAccepted(*list)) return;
  try {
    // Taken from the dropped list and not from what ZepViewDragData stored, since the drag may
    // have started in another client process with its own MultiSelectlist.
    state_.MultiSelectlist.Assign(list->names);
    SetUpListReceive(dir1_->Path());
    tryStep([&] { SetPanelText(3, ""); });
    tryStep([&] { SetPanelText(4, ""); });
    receiveList(state_.CommandLineEmulatorID, VolumeText());
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), ui::kIconInformation, "Zep Files drag/drop");
  }
}

// Two kinds of drop end here: files from outside are sent to the shown volume, and a catalog list
// is copied through the staging folder. Folders and remote URLs among the files are skipped, by
// the same test that takesDrop uses.
void frmAdvanced::ZepView_OLEDragDrop(const QMimeData& data, bool fromZepView) {
  if (state_.IsServerBusy()) return;
  try {
    if (!fromZepView && data.hasUrls()) {
      std::vector<std::string> paths;
      for (const QUrl& url : data.urls())
        if (url.isLocalFile() && isRegularFile(utf8Of(url.toLocalFile()))) paths.push_back(utf8Of(url.toLocalFile()));
      // The files are tested again at the drop, so those removed since the drag entered the view
      // drop out and the result can be empty.
      if (paths.empty()) return;
      sendWorkstationFiles(paths);
      return;
    }
    const QString type = QString::fromUtf8(kFileListMimeType.data(), static_cast<int>(kFileListMimeType.size()));
    const std::string text = data.hasFormat(type) ? data.data(type).toStdString() : fileListOnClipboard();
    if (text.empty()) return;
    state_.ShowStatusText("Processing drop request..");
    const auto list = ParseFileList(text);
    // A list of workstation files is not taken by this route, only by paste. The clipboard is
    // cleared, so the rejected text is not tried again on the next drop.
    if (!list || list->kind != FileList::Kind::Zep) {
      clearClipboard();
      return;
    }
    if (zepListAccepted(*list)) copyZepFilesHere(*list);
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), ui::kIconInformation, "Zep Files drag/drop");
    clearClipboard();
  }
}

// ---- delete ------------------------------------------------------------------------------------------

void frmAdvanced::mnuDelete_Click() {
  const std::string name = activeControlName();
  tryStep([&] { state_.ShowStatusText("Requesting control-" + name); });
  if (name == "txtDeviceNumber" || name == "txtNumWords") {
    static_cast<QLineEdit*>(widget(name))->clear();
  } else if (name == "FileSystemNTFS" || name == "FileSystemZepSort" || name == "File1") {
    // File1 and both tree views show Dir1's folder, whereas File2 below belongs to Dir2. The
    // folder passed must be the one the view lists, because the names in it carry no path.
    workstationDelete(widget(name), dir1_->Path());
  } else if (name == "File2") {
    workstationDelete(file2_, dir2_->Path());
  } else if (name == "ZepView") {
    zepDelete();
  } else {
    state_.ShowStatusText("No Zep files selected to delete");
  }
}

// Asks once for the whole selection, then deals with each file separately: a refused or failed
// file is reported and the loop goes on to the next. There is no way back after the answer, as the
// files are unlinked and not moved to a trash folder.
void frmAdvanced::workstationDelete(QWidget* view, const std::string& folder) {
  const auto names = selectedFileNames(view);
  bool removed = false;
  if (!names.empty()) {
    if (ui::showMessageBox("Are you sure you want to delete these " + values::signedNumberText(values::Variant(static_cast<std::int32_t>(names.size()))) +
                       " items",
                   ui::kYesNo, "Zep NT file delete") != ui::kAnswerYes) {
      state_.AppendTransferMessage("Aborting delete process\r\n");
      return;
    }
    std::vector<std::string> guarded{state_.MediaDBCopyPath};
    // Reading the name of the open database may throw. The deletion then goes on with only
    // MediaDBCopyPath in the guarded list.
    tryStep([&] { guarded.push_back(state_.CatalogDatabase.Name()); });
    // The pane takes the lines in one go: a line at a time would lay the
    // pane out again for every file of a large selection.
    std::string lines;
    // Has to run before each error box. The pane then already shows what happened to the earlier
    // files while the box waits for its answer, and the lines stay in the order of events.
    const auto flush = [&] {
      if (!lines.empty()) state_.AppendTransferMessage(lines);
      lines.clear();
    };
    for (const auto& name : names) {
      const std::string path = pathInFolder(folder, name);
      // Inside this switch, continue moves on to the next file of the for loop, and only the
      // Delete verdict breaks out to the unlink below. The read-only check has to come first
      // because unlink asks for write permission on the folder, not on the file, and would remove
      // a read-only file.
      switch (CheckWorkstationDelete(name, path, guarded)) {
        case DeleteVerdict::Template:
          lines += "Can not delete KestraCatalog.mdb, this is a Vor required mdb.\r\n";
          continue;
        case DeleteVerdict::InUse:
          lines += "Can not delete the current active KestraCatalog database. DB = " + path + "\r\n";
          continue;
        case DeleteVerdict::ReadOnly:
          flush();
          ui::showMessageBox(std::string(values::standardErrorText(values::err::PermissionDenied)), kForegroundExclamation, "Delete Error");
          lines += "ERROR deleting file-" + path + " File set to read only\r\n";
          continue;
        case DeleteVerdict::Delete:
          break;
      }
      if (::unlink(path.c_str()) == 0) {
        lines += "Deleted file-" + path + "\r\n";
        removed = true;
      } else {
        // errno is saved before flush and the message box run, since either may make system calls
        // that overwrite it.
        const std::error_code ec(errno, std::generic_category());
        flush();
        ui::showMessageBox(ec.message(), kForegroundExclamation, "Delete Error");
        lines += "ERROR during delete file- err = " + std::to_string(ec.value()) + " - " + path + "\r\n";
      }
    }
    flush();
  }
  // The tree views are refilled from the folder and the method ends here. That also makes the cast
  // to FileListBox further down valid, as only File1 and File2 get that far.
  if (view == ntfsView_ || view == sortView_) {
    tryStep([&] { FillFileSystemViews(); });
    return;
  }
  if (removed)
    state_.AppendTransferMessage("Sucessfully delete NT Files\r\n");
  else
    state_.ShowStatusText("No NT files selected to delete");
  clearClipboard();
  tryStep([&] { action("mnuPaste")->setEnabled(false); });
  tryStep([&] { static_cast<ui::FileListBox*>(view)->Refresh(); });
}

// Collects the selected rows as delete entries, asks once, then hands the work on through state_.
// The clipboard is emptied at the start, because a list copied earlier may name files that are
// about to go.
void frmAdvanced::zepDelete() {
  clearClipboard();
  tryStep([&] { action("mnuPaste")->setEnabled(false); });
  state_.List1.Clear();
  std::vector<std::string> entries;
  for (int i = 0; i < zepView_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = zepView_->topLevelItem(i);
    if (!row->isSelected()) continue;
    // Dimmed until the view is filled again.
    for (int c = 0; c < row->columnCount(); ++c) row->setForeground(c, palette().brush(QPalette::Disabled, QPalette::Text));
    row->setData(0, Qt::UserRole + 1, true);
    const std::string entry = ZepDeleteEntry({utf8Of(row->text(0)), utf8Of(row->text(1)), values::trimBlanks(utf8Of(row->text(2)))});
    // Each selected row overwrites the box, so it ends up showing the last entry of the selection.
    tryStep([&] { classic()->SetText("cbFileName", entry); });
    entries.push_back(entry);
  }
  // List1 is how the entries reach the deletion, since DeleteMultipleZepFiles is called without
  // arguments. It has to be filled before that call, as does cbVolume.
  state_.List1.Assign(entries);
  if (entries.empty()) {
    state_.ShowStatusText("No Zep files selected to delete");
    return;
  }
  if (ui::showMessageBox("Are you sure you want to proceed with deleting " +
                     values::signedNumberText(values::Variant(static_cast<std::int32_t>(entries.size()))) + " items",
                 ui::kYesNo, "Zep file delete") != ui::kAnswerYes) {
    state_.AppendTransferMessage("Aborting Zep delete process\r\n");
    return;
  }
  state_.ShowStatusText("Processing delete request");
  tryStep([&] { classic()->SetText("cbVolume", VolumeText()); });
  // The request is made only when the seam is set; without it the rows stay dimmed and nothing is
  // deleted.
  if (state_.seams.DeleteMultipleZepFiles) state_.seams.DeleteMultipleZepFiles();
}

// ---- rename and properties ---------------------------------------------------------------------------

void frmAdvanced::mnuRename_Click() {
  // Holds for workstation files as well, though their rename needs no server. The command then
  // ends without a message.
  if (state_.IsServerBusy()) return;
  const std::string name = activeControlName();
  if (name == "File1") return workstationRename();
  if (name == "ZepView") return zepRename();
  state_.ShowStatusText("To rename files select (NT File window) or (Zep File window)");
}

void frmAdvanced::workstationRename() {
  // The file highlighted: of several selected, the one the keys move from.
  const QListWidgetItem* chosen = ui::highlightedItem(file1_);
  if (!chosen) return;
  const std::string oldName = utf8Of(chosen->text());
  const std::string folder = dir1_->Path();
  const std::string oldPath = pathInFolder(folder, oldName);
  // The dialog gets its text by way of state_, so this must be set before frmRename is built.
  state_.RenameText = oldName;
  frmRename box(state_, this);
  box.setWindowTitle(QStringLiteral("NTFS Rename"));
  // The name as typed: workstation names keep their letter case.
  std::string newName = oldName;
  // On cancel newName keeps the old name, newPath equals oldPath, and the whole rename block below
  // is skipped without a message.
  if (box.exec() == QDialog::Accepted) newName = utf8Of(box.findChild<QLineEdit*>(QStringLiteral("txtRename"))->text());
  state_.RenameText = newName;
  const std::string newPath = pathInFolder(folder, newName);
  // The name the file has once the rename is done or refused.
  std::string nameNow = oldName;
  if (newPath != oldPath) {
    // Two checks follow each other. The refusal gives a readable reason for names that can be
    // ruled out beforehand; renameNoReplace then still catches a file created under the new name
    // in between. In both cases nameNow stays the old name, so "a.txt" is highlighted again and
    // not "b.txt".
    const std::string refusal = WorkstationRenameRefusal(folder, oldName, newName);
    if (!refusal.empty()) {
      ui::showMessageBox(refusal, kForegroundInfo, "Rename Error");
    } else if (renameNoReplace(oldPath, newPath) != 0) {
      ui::showMessageBox(std::error_code(errno, std::generic_category()).message(), kForegroundInfo, "Rename Error");
    } else {
      state_.AppendTransferMessage("Renamed source file-" + oldPath + " to " + newPath + "\r\n");
      state_.ShowStatusText("Renamed NT File completed");
      nameNow = newName;
    }
  }
  tryStep([&] { file1_->Refresh(); });
  // The same file highlighted again, by its name, wherever the list put it.
  QListWidgetItem* again = nullptr;
  // Searched after the refresh, because the list's old items may be gone and the new name can sort
  // to another row. If the name is no longer listed, again stays null.
  for (int i = 0; i < file1_->count() && !again; ++i)
    if (utf8Of(file1_->item(i)->text()) == nameNow) again = file1_->item(i);
  ui::highlightItem(file1_, again);
  tryStep([&] { action("mnuPaste")->setEnabled(false); });
}

void frmAdvanced::zepRename() {
  clearClipboard();
  tryStep([&] { SetEnabled("cmdAbort", true); });
  tryStep([&] { SetAbortPicture(kAbortRunningPicture); });
  // The file highlighted: of several selected, the one the keys move from.
  const QTreeWidgetItem* chosen = ui::highlightedItem(zepView_);
  if (!chosen) {
    state_.ShowStatusText("No Zep files selected to rename");
    tryStep([&] { action("mnuPaste")->setEnabled(false); });
    return;
  }
  const ZepItem item{utf8Of(chosen->text(0)), utf8Of(chosen->text(1)), values::trimBlanks(utf8Of(chosen->text(2)))};
  const std::string oldEntry = ZepDeleteEntry(item);
  // Only NAME.PASSWORD is offered for editing; the type stays out of it and is added back below. A
  // file ABC with password X and type 1 is edited as "ABC.X", and typing "DEF.X" gives the new
  // entry "DEF.X.1".
  state_.RenameText = item.name + "." + item.password;
  // Kept in state_ because RenameZepFile is given only the new entry and has to learn the old one
  // from here.
  state_.RenameSource = oldEntry;
  {
    // The answer is read back from state_.RenameText and not from exec(), so an unchanged text
    // counts as no rename. The inner block destroys the dialog before the focus goes back to the
    // catalog view.
    frmRename box(state_, this);
    box.setWindowTitle(QStringLiteral("Zep File System Rename"));
    box.exec();
  }
  zepView_->setFocus();
  const std::string newEntry = state_.RenameText + "." + item.fileType;
  if (newEntry != oldEntry) {
    if (!ZepRenameTextValid(state_.RenameText)) {
      state_.ShowStatusText("A Zep name is NAME.PASSWORD: 1 to 6 and 0 to 6 letters or digits");
    } else {
      state_.AppendTransferMessage("Renamed Zep source file-" + oldEntry + " to " + newEntry + "\r\n");
      state_.ShowStatusText("Processing Zep file rename");
      tryStep([&] { classic()->SetText("cbVolume", VolumeText()); });
      // Set only for a request that really started: its end is a rename's.
      state_.ZepRenameActive = state_.RenameZepFile(newEntry);
    }
  }
  tryStep([&] { action("mnuPaste")->setEnabled(false); });
}

void frmAdvanced::mnuFileProperties_Click() {
  const auto twips = [](const char* key, double fallback) {
    // Saved placement is in twips. A missing key reads as "0" and so does text without a leading
    // number, and 0 selects the fallback: the catalog pane's size for height and width, the top
    // left corner for the position.
    const double v = values::leadingNumber(settings::readUserSetting(kProgramName, "ZepFP", key, "0"));
    return v == 0 ? fallback : v;
  };
  QWidget* holder = widget("ZepHolder");
  const double h = twips("frmH", values::twipsFromPixels(holder->height()));
  const double w = twips("frmW", values::twipsFromPixels(holder->width()));
  const double l = twips("frmL", 0), t = twips("frmT", 0);
  // properties_ is a QPointer and the window deletes itself on close, so the pointer is null again
  // after closing and a new window is made. While one is open it is reused, and only gets a new
  // title and placement.
  if (!properties_) {
    auto* window = new frmFileProperties(state_, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    properties_ = window;
  }
  properties_->setWindowTitle(qOf("Properties-" + dir1_->Path()));
  properties_->setModal(false);
  // Changing a window flag makes Qt hide a visible window, so show() has to stay after this line.
  properties_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  properties_->resize(values::pixelsFromTwips(w), values::pixelsFromTwips(h));
  properties_->move(values::pixelsFromTwips(l), values::pixelsFromTwips(t));
  properties_->show();
}

QWidget* frmAdvanced::FilePropertiesWindow() const { return properties_.data(); }

// ---- opening documents -------------------------------------------------------------------------------

void frmAdvanced::viewInViewer(const std::function<void(AutomationObject&)>& call) {
  // Each call makes its own viewer object, released when the function returns. A client without an
  // object factory is reported as an error the caller shows, in the same way as a viewer that
  // fails to start.
  if (!state_.services().createObject) throw values::RuntimeError(values::err::CannotCreateObject);
  std::shared_ptr<AutomationObject> viewer = state_.services().createObject(kViewerProgId);
  call(*viewer);
}

// The result steers the caller's loop. False ends it, so with several files selected the first one
// that goes to a viewer or the shell is the only one opened. Catalogs and invalid formats return
// true for the list boxes and let the next name have its turn. Failures to find the file or start
// the viewer are thrown.
bool frmAdvanced::openDocument(const std::string& folder, const std::string& name, QWidget* from) {
  const std::string path = pathInFolder(folder, name);
  const DocumentAction act = DocumentActionFor(name);
  const bool listView = from == ntfsView_ || from == sortView_;
  const auto status = [&](const char* text) {
    // A double click in File1 leaves the status text alone; the other views announce what they are
    // opening.
    if (from != file1_) state_.ShowStatusText(text + state_.TimeText());
  };
  switch (act) {
    case DocumentAction::NoKind:
      return false;
    case DocumentAction::Viewer:
    case DocumentAction::ViewerLog:
      status("Processing Nissel request-");
      if (!isRegularFile(path)) throw values::RuntimeError(values::err::FileNotFound);
      viewInViewer([&](AutomationObject& viewer) {
        if (act == DocumentAction::ViewerLog)
          viewer.Call("ViewLogFile", {values::Variant(state_.InstallPath + "Bin/FTDirectiveLogRead.txt"), values::Variant(path)});
        else
          viewer.Call("ViewSelectedDocument", {values::Variant(path)});
      });
      return false;
    case DocumentAction::Shell: {
      status(listView ? "Processing default viewer request-" : "Processing text editor request-");
      if (!isRegularFile(path)) throw values::RuntimeError(values::err::FileNotFound);
      // A failed shell start is written to the message pane and not thrown, so it does not appear
      // in the caller's error display.
      const int r = launch::openDocument(path);
      if (launch::shellOpenFailed(r)) state_.AppendTransferMessage(ShellFailureLines(r));
      return false;
    }
    case DocumentAction::Catalog:
      status("Processing database request-");
      // The last argument tells the browse that the file was picked in File2, the list of the
      // catalog folder.
      ShowCatalogBrowse(path, name, from == file2_);
      return !listView;
    case DocumentAction::Invalid:
      ui::showMessageBox("Invalid file format", ui::kIconInformation, "File Transfer Error");
      return !listView;
  }
  return false;
}

// The folder and the names are read once before the loop starts, so opening a catalog, which may
// change the views, does not alter the list being worked through.
void frmAdvanced::File1_DblClick() {
  tryStep([&] { widget("NTZepSplitter")->setVisible(true); });
  tryStep([&] { widget("NTSplitter")->setVisible(true); });
  const std::string folder = dir1_->Path();
  for (const auto& name : selectedFileNames(file1_)) {
    try {
      if (!openDocument(folder, name, file1_)) return;
    } catch (const std::exception& e) {
      // The error text goes to panel 1 and its number to panel 2, each in its own step so that one
      // failing does not lose the other.
      tryStep([&] { SetPanelText(1, FaultDescription(e)); });
      tryStep([&] { SetPanelText(2, values::signedNumberText(values::Variant(FaultNumber(e)))); });
      return;
    }
  }
}

void frmAdvanced::File2_DblClick() {
  tryStep([&] { widget("NTZepSplitter")->setVisible(true); });
  tryStep([&] { widget("NTSplitter")->setVisible(true); });
  const std::string folder = CatalogFolder(state_.InstallPath);
  tryStep([&] { dir2_->SetPath(folder); });
  // The selection is read before file2_ gets its path, since setting the path can refill the list
  // and lose what was selected.
  const auto names = selectedFileNames(file2_);
  tryStep([&] { file2_->SetPath(folder); });
  for (const auto& name : names) {
    try {
      if (!openDocument(dir2_->Path(), name, file2_)) return;
    } catch (const std::exception& e) {
      state_.ShowStatusText("Could not open " + name + "-" + FaultDescription(e));
      return;
    }
  }
}

void frmAdvanced::FileSystemView_DblClick() {
  tryStep([&] { widget("NTZepSplitter")->setVisible(true); });
  tryStep([&] { widget("NTSplitter")->setVisible(true); });
  // The file the view highlights, which the double click's press made so.
  QTreeWidget* view = ntfsView_->isVisible() ? ntfsView_ : sortView_;
  // Works on one file only, whatever else is selected, so openDocument's answer about going on is
  // not needed here.
  const QTreeWidgetItem* row = ui::highlightedItem(view);
  if (!row) return;
  const std::string name = utf8Of(row->text(0));
  try {
    openDocument(dir1_->Path(), name, view);
  } catch (const std::exception& e) {
    state_.ShowStatusText("Could not open " + name + "-" + FaultDescription(e));
  }
}

void frmAdvanced::cmdView_Click() {
  const std::string path = utf8Of(static_cast<QComboBox*>(widget("manDirectivePath"))->currentText());
  if (path.empty()) return;
  if (!isRegularFile(path)) {
    state_.ShowStatusText("Bad directive file reference.");
    return;
  }
  const int r = launch::openInEditor(path);
  state_.ShowStatusText(launch::shellOpenFailed(r) ? "No editor could open the directive file-" + state_.TimeText()
                                                   : "Processing text editor request-" + state_.TimeText());
}

void frmAdvanced::cmdViewNTFile_Click() {
  // The two texts are joined without a separator, so the path box must end in a slash: "/data/"
  // and "a.txt" give "/data/a.txt", while "/data" would give "/dataa.txt" and end as a file not
  // found.
  const std::string path = utf8Of(static_cast<QComboBox*>(widget("cbNTPath1"))->currentText()) +
                           utf8Of(static_cast<QComboBox*>(widget("cbNTFile1"))->currentText());
  if (path.empty()) {
    ui::showMessageBox("Error no file path selected", ui::kIconExclamation, "Error");
    return;
  }
  try {
    // Calls stat directly because the size is needed along with the type. Only a file larger than
    // kLargeViewFile brings up the question; one of exactly that size opens at once.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw values::RuntimeError(values::err::FileNotFound);
    if (static_cast<std::uint64_t>(st.st_size) > kLargeViewFile &&
        ui::showMessageBox("Large file may take several minutes to load.\r\nContinue loading Yes/No?", ui::kYesNo,
                   "Large file warning") != ui::kAnswerYes)
      return;
    viewInViewer([&](AutomationObject& viewer) { viewer.Call("ViewSelectedDocument", {values::Variant(path)}); });
  } catch (const std::exception& e) {
    ViewerBox(FaultDescription(e));
  }
}

void frmAdvanced::FTmsgBox_DblClick() {
  QString text = messagePane_->toPlainText();
  // toPlainText() separates lines with a bare line feed, and the viewer is given CR LF: "a\nb" is
  // passed as "a\r\nb".
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  CallViewer(state_, [&](AutomationObject& viewer) {
    viewer.Call("ViewSelectedMessageList", {values::Variant(utf8Of(text))});
    viewer.Call("SetFormatASCII");
  });
}

// Only the first panel reacts. The left button opens the messages in the viewer and any other
// button empties the panel's text.
void frmAdvanced::StatusBar1_PanelClick(int panel, int button) {
  if (panel != 1) return;
  if (button == 1)
    FTmsgBox_DblClick();
  else
    tryStep([&] { SetPanelText(1, ""); });
}

void frmAdvanced::mnuFTLog_Click() { viewDirectiveLog(); }

void frmAdvanced::viewDirectiveLog() {
  // Reported here as the main window reports it: a failure never leaves the
  // click.
  try {
    state_.ViewDirectiveLog();
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), ui::kIconInformation | ui::kSetForeground, std::string(kProgramName));
  }
}

void frmAdvanced::mnuUsing_Click() {
  const std::string document = state_.InstallPath + "Bin/User_CH10_FXFR.pdf";
  const int r = launch::openDocument(document);
  if (!launch::shellOpenFailed(r)) return state_.ShowStatusText("Processing help request-" + state_.TimeText());
  state_.AppendTransferMessage(ShellFailureLines(r));
  ui::showMessageBox(HelpFailureText(document), ui::kIconInformation, HelpFailureTitle(r));
}

// ---- the manual directive panel and server control ---------------------------------------------------

void frmAdvanced::cmdBrowseDir_Click() {
  ui::FileDialogRequest r;
  try {
    r.flags = kDirectiveDialogFlags;
    r.cancelError = true;
    r.title = "Browse Directive files";
    r.filter = "All Files (*.*)|*.*|Text Files(*.txt)|*.txt";
    r.filterIndex = 0;
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kForegroundInfo, "Browse Error");
  }
  try {
    // If the dialog throws, control goes to the empty handler below, and the path box, the stored
    // setting and the list all keep their content.
    const auto chosen = ui::showOpen(r);
    // Must come before FixDirectivePathList, which takes the chosen path from the box's current
    // text.
    static_cast<QComboBox*>(widget("manDirectivePath"))->setEditText(qOf(chosen.fileName));
    settings::writeUserSetting(kProgramName, "BrowseDirective", "Folder", chosen.fileName);
    FixDirectivePathList();
  } catch (const std::exception&) {
  }
}

void frmAdvanced::FixDirectivePathList() {
  auto* box = static_cast<QComboBox*>(widget("manDirectivePath"));
  const std::string chosen = utf8Of(box->currentText());
  if (chosen.empty()) return;
  // The qualified name picks the function of the same name in the namespace; unqualified, the
  // member would hide it. The entries are read before the box is cleared.
  const auto entries = pemblow::FixDirectivePathList(comboEntries("manDirectivePath"), chosen);
  box->clear();
  for (const auto& e : entries) box->addItem(qOf(e));
  // Clearing and refilling an editable box changes its edit text, so the chosen path is put back
  // last.
  box->setEditText(qOf(chosen));
}

void frmAdvanced::ExecuteManualDirective() {
  bool answers = false;
  // Holding a server object does not prove that the server lives. Only if the call returns does
  // answers become true; if it throws, the object counts as dead and is replaced below.
  if (state_.TransferServerApp) tryStep([&] {
      state_.TransferServerApp->Call("GetServerStatus");
      answers = true;
    });
  if (answers) {
    state_.ShowStatusText("File Transfer Server already running.");
    return;
  }
  const std::string path = utf8Of(static_cast<QComboBox*>(widget("manDirectivePath"))->currentText());
  if (path.empty() || !isRegularFile(path)) {
    state_.ShowStatusText("Bad directive file reference.");
    ui::showMessageBox("Bad or No directive file.   Aborted request.", kForegroundExclamation, "Directive File Selection Error");
    return;
  }
  try {
    // A failed validation ends the request quietly here, before any server has been created, so
    // there is nothing to undo.
    if (!classic()->ValidatePrimaryInputData(5)) return;
    if (!state_.services().createObject) throw values::RuntimeError(values::err::CannotCreateObject);
    // The server is driven through a fixed sequence: manual mode, start, directive path, transfer
    // type, and last SetValidateandConnect, which acts on what was set before it. Keep that call
    // at the end. The object is stored in state_ from the start, so the abort command and the
    // handler below can reach it.
    state_.TransferServerApp = state_.services().createObject(kServerProgId);
    auto& server = *state_.TransferServerApp;
    tryStep([&] { SetIconImage(kExplorerBusyIcon); });
    tryStep([&] { state_.FocusActiveWindow(); });
    server.Call("SetManualDirective", {values::Variant(true)});
    // The classic window's handle is passed twice, as a number and inside the detail name: handle
    // 4096 gives "TransferDetail-4096".
    const auto hwnd = static_cast<std::int32_t>(state_.frmFileTransfer().hWnd());
    server.Call("StartFileTransfer", {values::Variant("TransferDetail-" + std::to_string(hwnd)), values::Variant(hwnd),
                                      values::Variant(state_.CommandLineEmulatorID)});
    SetEnabled("cmdAbort", true);
    server.Call("SetDirectivePath", {values::Variant(path)});
    SetAbortPicture(kAbortRunningPicture);
    server.Call("SetManualDirective", {values::Variant(true)});
    state_.TransferTypeCode = state_.CurrentRequestType = kDirectiveRequest;
    server.Call("SetTransferType", {values::Variant("DIRECTIVE"), values::Variant(state_.TransferTypeCode)});
    server.Call("SetValidateandConnect");
    state_.ShowStatusText(path);
  } catch (const std::exception& e) {
    // One box, and no server left that never took the directive.
    ui::showMessageBox(FaultDescription(e), kForegroundExclamation, "Directive File Error");
    // A step of its own, because the server may be the very thing that failed. An error from this
    // call must not keep ReleaseTransferServer from running, or the dead object would stay in
    // state_.
    tryStep([&] {
      if (state_.TransferServerApp) state_.TransferServerApp->Call("AbortServerApp");
    });
    state_.ReleaseTransferServer();
    tryStep([&] { SetIconImage(kExplorerIdleIcon); });
    tryStep([&] { SetAbortPicture(kAbortIdlePicture); });
  }
}

void frmAdvanced::AbortServerConnection() {
  // A directive started here holds a server without the busy flag: it can
  // be stopped as well.
  if (!state_.ServerBusy && !state_.TransferServerApp) {
    tryStep([&] { state_.ShowStatusText("Hoxley is not active" + state_.TimeText()); });
    tryStep([&] { state_.AppendTransferMessage("User request denied, Hoxley is not active-" + state_.TimeText() + "\r\n"); });
    return;
  }
  // From here on the steps are wrapped one by one, so that whatever fails, the busy flag is still
  // cleared and the controls come back to their idle state.
  tryStep([&] {
    if (state_.TransferServerApp) state_.TransferServerApp->Call("AbortServerApp");
  });
  tryStep([&] { SetIconImage(kExplorerIdleIcon); });
  // The pause stands between the abort request and the release of the server object; releasing
  // first would leave no object to send the abort through.
  tryStep([&] { state_.Clock().sleepFor(std::chrono::milliseconds(350)); });
  tryStep([&] { state_.ReleaseTransferServer(); });
  tryStep([&] { state_.frmFileTransfer().SetEnabled("cmdAbort", false); });
  tryStep([&] { SetAbortPicture(kAbortIdlePicture); });
  tryStep([&] { state_.ShowStatusText("Hoxley is terminating-" + state_.TimeText()); });
  tryStep([&] { widget("cmbVolume")->setEnabled(true); });
  tryStep([&] { state_.AppendTransferMessage("User terminated Hoxley-" + state_.TimeText() + "\r\n"); });
  // Cleared before the multiple file run is ended, so that code called from there no longer finds
  // the server marked as busy.
  state_.ServerBusy = false;
  // A run that was under way has no server any more.
  tryStep([&] { state_.EndMultiFileRun(); });
}

// Closes the client in order: abort, short pause, release, and the window last, since its closing
// ends the client. Each step is wrapped, so a server that no longer answers cannot keep the window
// open.
void frmAdvanced::cmdExitFT_Click() {
  tryStep([&] { toolbar_->setFocus(); });
  tryStep([&] {
    if (state_.TransferServerApp) state_.TransferServerApp->Call("AbortServerApp");
  });
  tryStep([&] { state_.Clock().sleepFor(std::chrono::milliseconds(100)); });
  tryStep([&] { state_.ReleaseTransferServer(); });
  tryStep([&] { Unload(); });
}

void frmAdvanced::mnuEview_Click() { tryStep([&] { Unload(); }); }

void frmAdvanced::Command1_Click() {
  tryStep([&] { toolbar_->setFocus(); });
  viewDirectiveLog();
}

void frmAdvanced::mnuabout_Click() {
  about::frmAbout box(about::AboutProgram::FileTransferClient, this);
  box.exec();
}

// ---- the volume box as the media view fills it ----------------------------------------------------

void frmAdvanced::ClearVolumeList() {
  auto* box = static_cast<QComboBox*>(widget("cmbVolume"));
  // Clearing an editable box also empties its edit text. The text is kept and set again, so a
  // volume the user has typed outlives the refill of the list.
  const QString text = box->currentText();
  box->clear();
  box->setEditText(text);
}

void frmAdvanced::AddVolumeEntry(const std::string& volume) {
  auto* box = static_cast<QComboBox*>(widget("cmbVolume"));
  // Adding the first item to an empty box makes it the current one and puts it in the edit field.
  // Restoring the text keeps what was there, even if it was empty.
  const QString text = box->currentText();
  box->addItem(qOf(volume));
  box->setEditText(text);
}

std::vector<std::string> frmAdvanced::VolumeEntries() const { return comboEntries("cmbVolume"); }

void frmAdvanced::ShowZepHolderActive() { setPaneFocused(true); }

}  // namespace vor::pemblow
