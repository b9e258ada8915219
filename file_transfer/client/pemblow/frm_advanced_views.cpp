// The explorer's views: the workstation list views and their fills, the
// view tabs, the catalog pane with its volume choice, media status, browse
// and refresh, the menu states of every view, and the memory read panel.
// What a row holds, how a view sorts and what each tab shows are the core's
// (explorer_views.h); this file puts them on the window.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "file_transfer/client/common/explorer_views.h"
#include "file_transfer/client/pemblow/frm_advanced.h"
#include "file_transfer/client/pemblow/frm_file_transfer.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/box_focus.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/file_lists.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"

namespace vor::pemblow {
namespace {

constexpr const char* kCatalogBrowseKey = "cmdBrowseCatalog";
constexpr const char* kMemoryFolderSection = "cmdBrowseNTPath1";
// Put into the file name field of the open dialog so that the operator can accept a folder without
// picking a file. browseMemoryFolder later looks for this text in the result and cuts it off, so
// the start of the wording here must agree with the text searched for there.
constexpr const char* kMemoryFolderPlaceholder = "CLICK ON FOLDER then Open Open";
constexpr long kExplorerDialog = 0x80000;
constexpr long kMustExist = 0x1000;
constexpr const char* kServerStillRunning = "File Transfer Server already running.";

QString toQ(const std::string& s) { return QString::fromStdString(s); }
std::string toStd(const QString& s) { return s.toStdString(); }

// A row of a list view. The size column of the NTFS view orders by the
// number it shows; every other cell as text.
class ViewRow : public QTreeWidgetItem {
 public:
  // The flag is passed as true for rows of the NTFS view and false for those of the sort view,
  // whose column of the same index may hold something other than a size.
  explicit ViewRow(bool sizeByValue) : sizeByValue_(sizeByValue) {}
  bool operator<(const QTreeWidgetItem& other) const override {
    // The sort column belongs to the view, not the row, so a row that is in no view yet compares
    // by column 0.
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    // Compared as text, "10000" comes before "900" because "1" is less than "9"; by the number
    // shown, 900 comes first.
    if (sizeByValue_ && column == kNtfsSizeColumn) return SizeCellLess(toStd(text(column)), toStd(other.text(column)));
    return text(column) < other.text(column);
  }

 private:
  bool sizeByValue_;
};

// The row has no parent, so the caller owns it until it is added to a view, which then deletes it.
// The array's size fixes the number of columns filled at compile time, one cell for each column
// from 0.
template <std::size_t N>
QTreeWidgetItem* makeViewRow(const std::array<std::string, N>& cells, bool sizeByValue) {
  auto* row = new ViewRow(sizeByValue);
  for (std::size_t i = 0; i < N; ++i) row->setText(static_cast<int>(i), toQ(cells[i]));
  return row;
}

template <std::size_t N>
void addViewRow(QTreeWidget* view, const std::array<std::string, N>& cells, bool sizeByValue) {
  view->addTopLevelItem(makeViewRow(cells, sizeByValue));
}

// Runs a step whose failure must not stop the caller. A throw ends that step at once, so
// statements sharing one lambda are skipped together; steps that must run independently need a
// call each. What is caught is std::exception and its descendants, and anything else passes
// through.
void skipFailure(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

// The mouse handlers below test for 1 (left) and 2 (right). A button with no number here gives 0,
// which matches neither test.
int buttonOf(Qt::MouseButton b) { return b == Qt::LeftButton ? 1 : b == Qt::RightButton ? 2 : b == Qt::MiddleButton ? 4 : 0; }

}  // namespace

// ---- wiring ----------------------------------------------------------------------------------

void frmAdvanced::connectViews() {
  // The tab bar counts from 0 and ViewSelect_Click from 1, so index 3 arrives there as tab 4. The
  // signal comes when the current tab changes, not when the same tab is clicked again.
  connect(viewSelect_, &QTabBar::currentChanged, this, [this](int index) { ViewSelect_Click(index + 1); });
  // A click on a folder brings back the first tab, and the switch itself runs ViewSelect_Click(1).
  // When that tab is already current, the index does not change and nothing is run from here.
  connect(dir1_, &QListWidget::itemClicked, this, [this] { viewSelect_->setCurrentIndex(0); });
  for (QTreeWidget* view : {ntfsView_, sortView_, zepView_}) {
    // Rows of one height: a row added during a fill does not make the view
    // measure every row again.
    view->setUniformRowHeights(true);
    // A header reports sectionClicked only for clickable sections. Sorting goes through
    // headerClicked rather than the view's own sorting, so rows added during a fill are not sorted
    // one at a time.
    view->header()->setSectionsClickable(true);
    connect(view->header(), &QHeaderView::sectionClicked, this, [this, view](int column) { headerClicked(view, column); });
  }
  // The size and date of the file selected, whatever selected it: a click
  // of any button, a drag, the keys.
  for (ui::FileListBox* list : {file1_, file2_})
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, list] { showSelectionStatus(list, list == file1_); });
  // An edited label would be carried nowhere: the catalog view offers none.
  zepView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* volume = static_cast<QComboBox*>(widget("cmbVolume"));
  // The catalog pane shows whether the operator is in it (the catalog view
  // or the volume box); leaving the file list empties its status panel. A
  // popup taking the focus for a while (a list's menu, the volume box's
  // list) and another application's activation neither enter nor leave.
  for (QWidget* inPane : {static_cast<QWidget*>(zepView_), static_cast<QWidget*>(volume)})
    ui::watchBoxFocus(inPane, [this] { setPaneFocused(true); }, [this] { setPaneFocused(false); });
  ui::watchBoxFocus(file1_, {}, [this] { skipFailure([&] { SetPanelText(1, ""); }); });
  volume->setToolTip(QStringLiteral("Select desired Zep volume"));
  // The activated signal comes from the operator's choice, even of the volume already shown, and
  // not from changes made in code. Clearing the box or setting its text, as cmdMediaStatus_Click
  // does, therefore starts no catalog request.
  connect(volume, qOverload<int>(&QComboBox::activated), this, [this] { cmbVolume_Click(); });
  // Connects a button, found by its object name, to a handler without arguments. The cast is
  // unchecked, so the name must belong to a QAbstractButton.
  const auto clicked = [this](const char* name, void (frmAdvanced::*handler)()) {
    connect(static_cast<QAbstractButton*>(widget(name)), &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  clicked("cmdMediaStatus", &frmAdvanced::cmdMediaStatus_Click);
  clicked("cmdBrowse", &frmAdvanced::BrowseCatalogDatabase);
  clicked("cmdMemoryRead", &frmAdvanced::cmdMemoryRead_Click);
  clicked("cmdBrowseNTPath1", &frmAdvanced::browseMemoryFolder);
  clicked("cmdBrowseNTFile1", &frmAdvanced::browseMemoryFile);
  connect(static_cast<QAbstractButton*>(widget("cmdHelp")), &QAbstractButton::clicked, this, [this] {
    // The seam is tested at the time of the click, so it may be set after the wiring is done, and
    // the button does nothing while it is empty.
    if (state_.seams.ShowMemoryHelp) state_.seams.ShowMemoryHelp();
  });
  connect(action("mnuMStatus"), &QAction::triggered, this, [this] { mnuMStatus_Click(); });
  connect(action("mnuRefresh"), &QAction::triggered, this, [this] { mnuRefresh_Click(); });
}

// The explorer hands its requests to the classic window through this pointer. When the state's
// form is not the real window class, the cast gives null and the caller gets an ObjectRequired
// error instead of a null pointer, so callers need not test the result.
frmFileTransfer* frmAdvanced::classic() const {
  auto* w = dynamic_cast<frmFileTransfer*>(&state_.frmFileTransfer());
  if (!w) throw values::RuntimeError(values::err::ObjectRequired);
  return w;
}

// The focus may sit on an unnamed inner widget, so the walk goes up through the parents to the
// first one with an object name. It stops at this window and gives an empty string when nothing
// has the focus or no name is found. The handlers compare the result with exact object names such
// as "File1" and "ZepView".
std::string frmAdvanced::activeControlName() const {
  for (QWidget* w = focusWidget(); w && w != this; w = w->parentWidget())
    if (!w->objectName().isEmpty()) return toStd(w->objectName());
  return {};
}

// A clipboard seam, when set, takes the place of the system clipboard, so the menu states can be
// worked out without touching it.
std::string frmAdvanced::clipboardText() const {
  if (state_.seams.ClipboardText) return state_.seams.ClipboardText();
  return toStd(QApplication::clipboard()->text());
}

// Watches presses and keys on their way to the controls. It returns false on each path, so the
// control still gets the event and does its own selecting. Other event types leave first, before
// the cost of finding the owner.
bool frmAdvanced::viewEvent(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
      break;
    default:
      return false;
  }
  auto* w = qobject_cast<QWidget*>(watched);
  // Widgets in other top-level windows, such as dialogs and popups, are not this window's views.
  if (!w || w->window() != this) return false;
  QWidget* owner = w;
  // Events of a list's viewport or a box's line edit are the control's.
  for (QWidget* c : std::initializer_list<QWidget*>{file1_, file2_, ntfsView_, sortView_, zepView_, widget("cmbVolume"),
                                                    widget("cbNTPath1"), widget("cbNTFile1"), widget("manDirectivePath")})
    if (w == c || c->isAncestorOf(w)) owner = c;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      const int button = buttonOf(e->button());
      const QPoint at = e->globalPosition().toPoint();
      if (owner == file1_ || owner == file2_ || owner == ntfsView_ || owner == sortView_) workstationMouseDown(owner, button, at);
      else if (owner == zepView_) zepViewMouseDown(button, at);
      return false;
    }
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Up and Down move the selection in the file list, so they report it as the active file
      // system just as a left click does in workstationMouseDown.
      if (owner == file1_ && w == file1_ && (key == Qt::Key_Up || key == Qt::Key_Down) && activeControlName() == "File1")
        skipFailure([&] { SetPanelText(1, "NTFS file system selected.."); });
      return false;
    }
    default:
      return false;
  }
}

// ---- selection status and menu states --------------------------------------------------------

void frmAdvanced::showSelectionStatus(ui::FileListBox* list, bool withCount) {
  try {
    // The last selected file in the list's order that exists; none
    // selected keeps the panels as they are.
    const std::string folder = list->Path();
    // Going from the end, the first match is the last in the list's order, and the loop stops
    // there. With a, b and c listed, a and c selected and c gone from the disk, c is passed over
    // and a is shown.
    for (int i = list->count() - 1; i >= 0; --i) {
      if (!list->item(i)->isSelected()) continue;
      const auto file = ReadWorkstationFile(folder + "/" + toStd(list->item(i)->text()));
      if (!file) continue;
      SetPanelText(3, FileSizeText(file->size));
      SetPanelText(4, LastModifiedText(file->modified));
      // The count is of the files listed, not of those selected, and is shown for File1 alone.
      if (withCount) SetPanelText(6, FileCountText(list->count()));
      break;
    }
  } catch (const std::exception& e) {
    // Two separate steps, so that the error number is still tried when the text cannot be shown. A
    // failure in the status panels must not escape into the selection signal.
    skipFailure([&] { SetPanelText(1, FaultDescription(e)); });
    skipFailure([&] { SetPanelText(2, values::signedNumberText(values::Variant(FaultNumber(e)))); });
  }
}

// Puts the core's menu states on the actions. The paste state depends on whether the clipboard
// holds text, so the states are worked out again at each press rather than kept.
void frmAdvanced::applyMenuStates(EditSource source) {
  const EditingMenuStates m = WorkstationMenuStates(source, !clipboardText().empty());
  action("mnuFileProperties")->setVisible(m.propertiesVisible);
  // Properties is only switched off here; the right-click branch of workstationMouseDown switches
  // it on again. The order of the two matters: this must run first, or the menu would open with
  // the entry disabled.
  if (!m.propertiesEnabled) action("mnuFileProperties")->setEnabled(false);
  action("mnucopy")->setEnabled(m.copyCut);
  action("mnuCut")->setEnabled(m.copyCut);
  for (const char* sep : {"sp10", "sp2", "sp5"}) action(sep)->setVisible(true);
  action("mnuPaste")->setEnabled(m.paste);
  action("mnuRename")->setEnabled(m.rename);
  action("mnuDelete")->setEnabled(m.remove);
}

// Handles a press in either file list or either workstation view. The menu states are set for any
// button, because the same actions can be reached without the context menu; the right button then
// adjusts them and opens the menu.
void frmAdvanced::workstationMouseDown(QWidget* view, int button, QPoint at) {
  const bool file1 = view == file1_;
  const bool file2 = view == file2_;
  const EditSource source = file1 ? EditSource::File1 : file2 ? EditSource::File2 : EditSource::ListView;
  skipFailure([&] { applyMenuStates(source); });
  if (button == 1 && file1 && activeControlName() == "File1")
    skipFailure([&] { SetPanelText(1, "NTFS file system selected.."); });
  if (button == 2) {
    // A right press on the file list while another control has the focus opens no menu. It names
    // the active control in the panel and the transfer messages and asks for a file system to be
    // selected.
    if (file1 && activeControlName() != "File1") {
      const std::string name = activeControlName();
      skipFailure([&] { SetPanelText(1, "Active control is " + name); });
      state_.AppendTransferMessage("Active control is " + name + " " + "Select file system" + "\r\n");
    } else {
      skipFailure([&] {
        action("mnuRefresh")->setVisible(true);
        action("mnuFileProperties")->setEnabled(true);
      });
      // popup() returns at once without waiting for a choice, so the line after this branch still
      // runs while the menu is open.
      if (auto* menu = findChild<QMenu*>(QStringLiteral("mnuEditing"))) menu->popup(at);
    }
  }
  if (file1 || file2) skipFailure([&] { action("mnuFileProperties")->setVisible(true); });
}

// The catalog view's counterpart of workstationMouseDown. Cut is off, copy, rename and delete are
// on, and the context menu opens only when the view has rows to act on.
void frmAdvanced::zepViewMouseDown(int button, QPoint at) {
  try {
    if (activeControlName() == "ZepView") SetPanelText(1, "Zep file system selected..");
    action("mnucopy")->setEnabled(true);
    action("mnuCut")->setEnabled(false);
    for (const char* sep : {"sp5", "sp10", "sp2"}) action(sep)->setVisible(true);
    // An empty result means that the clipboard gives no reason to change the paste entry, which
    // then keeps its earlier state. This differs from a result of false, which disables it.
    if (const auto paste = ZepViewPasteState(clipboardText())) action("mnuPaste")->setEnabled(*paste);
    action("mnuRename")->setEnabled(true);
    action("mnuDelete")->setEnabled(true);
    if (button == 2 && zepView_->topLevelItemCount() > 0) {
      action("mnuRefresh")->setVisible(true);
      action("mnuFileProperties")->setEnabled(false);
      if (auto* menu = findChild<QMenu*>(QStringLiteral("mnuEditing"))) menu->popup(at);
    }
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), ui::kIconExclamation, "Zepview mousedown");
    // A fault here also empties the clipboard, whose text was read above to decide the paste
    // state. The seam is used when set, so the system clipboard is left alone in that case.
    skipFailure([&] {
      if (state_.seams.ClearClipboard) state_.seams.ClearClipboard();
      else QApplication::clipboard()->clear();
    });
  }
}

// ---- sorting ---------------------------------------------------------------------------------

void frmAdvanced::headerClicked(QTreeWidget* view, int column) {
  skipFailure([&] {
    // The first click on a view's header creates its sort state. The state is kept per view, so
    // the two workstation views and the catalog view can be ordered differently.
    sorts_[view].Click(column);
    sortView(view);
  });
}

// Applies the order last chosen by a header click, and is called again after a fill because new
// rows are simply appended. A view whose header was never clicked has no entry and keeps the order
// in which it was filled.
void frmAdvanced::sortView(QTreeWidget* view) {
  const auto it = sorts_.find(view);
  if (it == sorts_.end() || !it->second.active) return;
  view->sortItems(it->second.column, it->second.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// ---- fills -----------------------------------------------------------------------------------

std::string frmAdvanced::typeDescription(const std::string& path) {
  // By the name's ending: reading every file's content would make a large
  // folder slow to list.
  const QString suffix = QFileInfo(toQ(path)).suffix().toLower();
  // Descriptions are kept by lower-case ending, so REPORT.TXT and notes.txt need one lookup
  // between them. A folder of a thousand files with five endings asks the MIME database at most
  // five times.
  auto it = typeNames_.find(suffix);
  if (it == typeNames_.end()) {
    static const QMimeDatabase mime;
    it = typeNames_.emplace(suffix, mime.mimeTypeForFile(toQ(path), QMimeDatabase::MatchExtension).comment()).first;
  }
  return toStd(it->second);
}

// Ends a fill that is waiting inside ui::pumpEvents. Raising the generation makes its loop return
// when control comes back to it; that loop must not touch the view afterwards, since another fill
// may already own it.
void frmAdvanced::stopFill() {
  if (!filling_) return;
  ++fillGeneration_;
  // A part-filled view is read again when it is next shown.
  filling_->clear();
  // Without this, tab 3 would take the emptied view for a finished one and not fill it again.
  if (filling_ == sortView_) state_.ZepSortFilled = false;
  filling_ = nullptr;
}

// Fills one workstation view while the window stays usable. Events are handled between files, so
// this method, a tab change or a refresh may run inside the loop. The generation number tells the
// loop whether it is still the current fill: one started as 5 sees 7 after stopFill and a new fill
// have each added one, and gives up.
void frmAdvanced::fillWorkstationView(QTreeWidget* view) {
  stopFill();
  const int generation = ++fillGeneration_;
  const bool ntfs = view == ntfsView_;
  view->clear();
  if (ntfs)
    setupListColumns(view, kNTFSSection, NTFSColumns());
  else
    setupListColumns(view, kSortSection, SortColumns());
  filling_ = view;
  // The folder and its names as they are now: a later folder change stops
  // this fill rather than mixing two folders.
  const std::string folder = dir1_->Path();
  const std::vector<std::string> names = file1_->FileNames();
  ClientState::ListLoadingScope loading(state_);
  // Rows reach the view a few times a second rather than one by one: each
  // insertion lays out the whole view again.
  QList<QTreeWidgetItem*> pending;
  QElapsedTimer sinceShown;
  sinceShown.start();
  // Hands the collected rows to the view, which takes ownership of them. The list is cleared at
  // once so that the same rows are neither added again nor deleted by an abandoned fill.
  const auto show = [&] {
    view->addTopLevelItems(pending);
    pending.clear();
    sinceShown.restart();
  };
  for (const auto& name : names) {
    // Anything may have happened when this returns, including a new fill of the same view, so the
    // generation is tested before view or state is touched again.
    ui::pumpEvents();
    if (generation != fillGeneration_) {
      // These rows were not handed to the view and have no other owner. The rows already shown
      // were removed by stopFill, and filling_ now belongs to whoever stopped this fill, so it is
      // left alone.
      qDeleteAll(pending);
      return;
    }
    if (ntfs) {
      const std::string path = folder + "/" + name;
      // A file that cannot be read, for instance one deleted since the names were taken, gives no
      // row and the fill goes on.
      if (const auto file = ReadWorkstationFile(path)) pending.push_back(makeViewRow(NtfsRow(*file, typeDescription(path)), true));
    } else {
      if (const auto row = ZepSortRow(name)) pending.push_back(makeViewRow(*row, false));
      // Set even when the name gives no row. A folder in which no name qualifies leaves the view
      // empty, and this flag keeps tab 3 from reading the folder again each time it is shown.
      state_.ZepSortFilled = true;
    }
    if (sinceShown.elapsed() >= 200) show();
  }
  // Adds what was collected since the last 200 ms mark. In a small folder this is the only time
  // rows are shown.
  show();
  filling_ = nullptr;
  sortView(view);
}

// Fills both workstation views in one pass from a single list of names, with progress in panel 2.
// A fill under way is stopped first, since both views are cleared here. Unlike fillWorkstationView
// it does not pump events itself, and it adds each row directly.
void frmAdvanced::FillFileSystemViews() {
  if (state_.ExplorerLoading) return;
  stopFill();
  ntfsView_->clear();
  setupListColumns(ntfsView_, kNTFSSection, NTFSColumns());
  sortView_->clear();
  setupListColumns(sortView_, kSortSection, SortColumns());
  file1_->SetPath(dir1_->Path());
  file1_->Refresh();
  const std::string folder = file1_->Path();
  const std::vector<std::string> names = file1_->FileNames();
  const auto count = static_cast<std::int64_t>(names.size());
  for (std::int64_t i = 0; i < count; ++i) {
    // The index starts at 0 and the progress at 1, so three files are reported as 1, 2 and 3 of 3.
    SetPanelText(2, FillProgressText("NTFS View ", i + 1, count));
    const std::string path = folder + "/" + names[static_cast<std::size_t>(i)];
    if (const auto file = ReadWorkstationFile(path)) addViewRow(ntfsView_, NtfsRow(*file, typeDescription(path)), true);
  }
  for (std::int64_t i = 0; i < count; ++i) {
    SetPanelText(2, FillProgressText("Zep View ", i + 1, count));
    if (const auto row = ZepSortRow(names[static_cast<std::size_t>(i)])) addViewRow(sortView_, *row, false);
  }
  SetPanelText(2, "");
  sortView(ntfsView_);
  sortView(sortView_);
}

// ---- view tabs -------------------------------------------------------------------------------

void frmAdvanced::showTabControls(int tab) {
  for (const char* control : TabControls()) widget(control)->setVisible(TabShows(tab, control));
}

// Brings the folder list to the remembered workstation folder when tab 1 or 2 is shown. If the
// remembered folder is the catalog folder, the list stays where it is.
void frmAdvanced::folderRule() {
  if (state_.NTFolderPath != CatalogFolder(state_.InstallPath)) dir1_->SetPath(state_.NTFolderPath);
  // The folder the list really shows, not the text asked for.
  state_.LastNTFolderPath = dir1_->Path();
}

// Switches the window to a tab numbered from 1. Any running fill is stopped before the controls
// change, so a part-filled view is emptied and the row count tests below see it as unfilled.
void frmAdvanced::ViewSelect_Click(int tab) {
  if (tab < 1 || tab > kViewTabs) return;
  const auto label = [&] {
    // A tab without a label of its own leaves the earlier text standing.
    if (const char* text = ViewTabs()[static_cast<std::size_t>(tab - 1)].label)
      static_cast<QLabel*>(widget("lblFileSystemSelection"))->setText(QString::fromUtf8(text));
  };
  try {
    stopFill();
    switch (tab) {
      case 1:
        SetPanelText(2, "");
        ntfsView_->hide();
        sortView_->hide();
        file1_->show();
        saveListColumns(ntfsView_, kNTFSSection, NTFSColumns());
        state_.ZepSortFilled = false;
        label();
        folderRule();
        showTabControls(1);
        break;
      case 2:
        showTabControls(2);
        state_.ZepSortFilled = false;
        label();
        folderRule();
        // Rows from an earlier fill are kept, so returning to this tab does not read the folder
        // again; mnuRefresh_Click does that on request.
        if (ntfsView_->topLevelItemCount() == 0)
          fillWorkstationView(ntfsView_);
        else
          SetPanelText(2, "");
        break;
      case 3:
        showTabControls(3);
        label();
        state_.LastNTFolderPath = state_.NTFolderPath;
        // Both tests are needed: an empty view may be unfilled, or may belong to a folder that
        // gave no rows, and the flag tells the two apart.
        if (sortView_->topLevelItemCount() == 0 && !state_.ZepSortFilled)
          fillWorkstationView(sortView_);
        else
          SetPanelText(2, "");
        break;
      case 4: {
        drive1_->show();
        label();
        ntfsView_->hide();
        sortView_->hide();
        // The second file list serves the catalog folder, apart from the folder chosen for File1,
        // so dir1_ and the remembered workstation folder are left as they are.
        const std::string folder = CatalogFolder(state_.InstallPath);
        dir2_->SetPath(folder);
        file2_->SetPath(folder);
        file2_->Refresh();
        showTabControls(4);
        break;
      }
      case 5:
        showTabControls(5);
        // The panel is placed in the layout first and applyLayout then moves the real controls;
        // the focus steps follow once they are in place.
        PlaceMemoryReadPanel(layout_);
        applyLayout();
        // The walk through the two boxes normalises what they hold.
        widget("cbNTPath1")->setFocus();
        memoryFolderLostFocus();
        widget("cbNTFile1")->setFocus();
        memoryFileLostFocus();
        widget("cmdMemoryRead")->setFocus();
        break;
      case 6:
        showTabControls(6);
        PlaceDirectivePanel(layout_);
        applyLayout();
        break;
    }
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), ui::kIconExclamation, "Selection error");
  }
}

// ---- refresh ---------------------------------------------------------------------------------

void frmAdvanced::mnuRefresh_Click() {
  // What is refreshed depends on the control that has the focus. The name is taken once, before
  // the refresh, because filling a view handles events and the focus may move meanwhile. A control
  // not listed below refreshes nothing.
  const std::string name = activeControlName();
  try {
    if (name == "File1" || name == "Drive1" || name == "Dir1" || name == "File2") {
      drive1_->Refresh();
      dir1_->Refresh();
      file1_->Refresh();
      file2_->Refresh();
      state_.ZepSortFilled = false;
    } else if (name == "FileSystemNTFS") {
      fillWorkstationView(ntfsView_);
    } else if (name == "FileSystemZepSort") {
      fillWorkstationView(sortView_);
      state_.ZepSortFilled = true;
    } else if (name == "ZepView") {
      refreshCatalog();
    }
  } catch (const std::exception& e) {
    skipFailure([&] { SetPanelText(1, "Refresh failed-" + FaultDescription(e)); });
  }
}

// Asks again for the catalog of the volume in the box. The old rows go first, and the volume is
// put into the classic window's cbVolume before that window is told to process the request. An
// empty box is no error and changes nothing.
void frmAdvanced::refreshCatalog() {
  const std::string volume = VolumeText();
  if (volume.empty()) return;
  if (!VolumeRequestable(volume)) {
    SetPanelText(1, "Not a volume name: " + volume);
    return;
  }
  ClearZepView();
  classic()->SetText("cbVolume", volume);
  SetPanelText(5, volume);
  state_.CurrentZepVolume = volume;
  SetPanelText(2, "Processing catalog request");
  classic()->ProcessCatalogReguest();
}

void frmAdvanced::RefreshCatalogView() {
  // Asked at the end of a request's handling: the new request starts once
  // that has returned.
  QTimer::singleShot(0, this, [this] {
    // Another request came first: its end refreshes what it changed.
    if (state_.ServerBusy || !state_.ExplorerViewActive) return;
    try {
      refreshCatalog();
    } catch (const std::exception& e) {
      skipFailure([&] { SetPanelText(1, "Refresh failed-" + FaultDescription(e)); });
    }
  });
}

// ---- the catalog pane ------------------------------------------------------------------------

void frmAdvanced::setPaneFocused(bool focused) {
  auto* pane = widget("ZepHolder");
  QPalette p = pane->palette();
  // The highlight colour is taken from the application's active palette, so the pane follows the
  // desktop theme while focused; otherwise it is a fixed light grey.
  p.setColor(QPalette::Window, focused ? QApplication::palette().color(QPalette::Active, QPalette::Highlight)
                                       : QColor(192, 192, 192));
  pane->setPalette(p);
}

// Starts a catalog request for the chosen volume. The checks come before anything is cleared, so a
// refused choice leaves the rows of the catalog view in place.
void frmAdvanced::cmbVolume_Click() {
  if (state_.IsServerBusy()) return;
  static_cast<QLabel*>(widget("lblTitle"))->setText(QStringLiteral("Zep File System"));
  SetPanelText(6, "");
  QWidget* abort = classicWindow()->findChild<QWidget*>(QStringLiteral("cmdAbort"));
  // An enabled abort button on the classic window means that an earlier run has not ended yet. The
  // choice is dropped with a note, and the operator has to choose the volume again.
  if (abort && abort->isEnabled()) {
    state_.AppendTransferMessage("\r\nNOTE: Wait until Hoxley has terminated-" + state_.TimeText() + "\r\n\r\n");
    return;
  }
  const std::string volume = VolumeText();
  if (volume.empty()) return;
  // The volume becomes part of a file name and a request: only a volume
  // name goes on.
  if (!VolumeRequestable(volume)) {
    SetPanelText(1, "Not a volume name: " + volume);
    return;
  }
  // From here on the request is going ahead: the abort picture changes, the old rows are cleared,
  // and the volume is recorded in the classic window, the panel and the state before the request
  // is made.
  SetAbortPicture(kAbortRunningPicture);
  ClearZepView();
  SetZepViewManualDrop();
  classic()->SetText("cbVolume", volume);
  SetPanelText(5, volume);
  state_.CurrentZepVolume = volume;
  SetPanelText(1, "");
  classic()->ProcessCatalogReguest();
}

// Asks for the media status and empties the volume box beforehand, so that no volume from an
// earlier answer stays selectable.
void frmAdvanced::cmdMediaStatus_Click() {
  if (state_.IsServerBusy()) return;
  static_cast<QLabel*>(widget("lblTitle"))->setText(QStringLiteral("Zep File System"));
  auto* volume = static_cast<QComboBox*>(widget("cmbVolume"));
  volume->setEnabled(true);
  SetEnabled("cmdAbort", true);
  SetAbortPicture(kAbortRunningPicture);
  volume->clear();
  volume->setEditText(QString());
  // Kept from before the call, because a failure inside it is swallowed and there is no result to
  // test. A different, non-empty server afterwards is the sign that a request started; the same
  // one or none puts the idle picture back.
  const auto before = state_.TransferServerApp;
  skipFailure([&] { classic()->ProcessMediaStatus(); });
  // Busy only for a request that really went to a server of its own.
  const bool started = state_.TransferServerApp && state_.TransferServerApp != before;
  if (started)
    state_.ServerBusy = true;
  else
    SetAbortPicture(kAbortIdlePicture);
  SetPanelText(1, "");
  toolbar_->setFocus();
}

void frmAdvanced::mnuMStatus_Click() {
  if (state_.IsServerBusy()) return;
  SetPanelText(1, "");
  skipFailure([&] { classic()->ProcessMediaStatus(); });
}

// Lets the operator choose a catalog file and shows it. Any open catalog listing is closed first,
// and a failure to close it does not prevent the browse.
void frmAdvanced::BrowseCatalogDatabase() {
  skipFailure([&] {
    if (state_.seams.CloseCatalogListing) state_.seams.CloseCatalogListing();
  });
  try {
    (void)settings::readUserSetting(kProgramName, kCatalogBrowseKey, "Folder", "Brakmoor\\Kestra\\bin");
    const std::string name = settings::readUserSetting(kProgramName, kCatalogBrowseKey, "Name", "KestraCatalog.mdb");
    ui::FileDialogRequest r;
    r.flags = kExplorerDialog;
    r.title = "Select folder";
    r.initDir = CatalogFolder(state_.InstallPath);
    r.fileName = name;
    r.filter = "CatalogDB Files (*.mdb*)|*.mdb*";
    // With this set, cancelling the dialog arrives as an error, which the handler below recognises
    // by its number and leaves without a message.
    r.cancelError = true;
    const auto chosen = ui::showOpen(r);
    settings::writeUserSetting(kProgramName, kCatalogBrowseKey, "Folder", chosen.fileName);
    settings::writeUserSetting(kProgramName, kCatalogBrowseKey, "Name", chosen.fileTitle);
    ShowCatalogBrowse(chosen.fileName, chosen.fileTitle, false);
  } catch (const std::exception& e) {
    if (FaultNumber(e) == values::err::DialogCancelled) return;
    ui::showMessageBox(FaultDescription(e) + "-\r\nErr Number = " + std::to_string(FaultNumber(e)) + "\r\nSource=" +
                   std::string(kProgramName),
               ui::kIconInformation, "Catalog Browse Error");
  }
}

// Opens a catalog read-only and lists it in the explorer when that view is active, or otherwise in
// the classic listing. A catalog that does not open ends the method before any state or title
// changes.
void frmAdvanced::ShowCatalogBrowse(const std::string& path, const std::string& name, bool storeParts) {
  // A chosen catalog is looked at, never changed.
  if (!state_.OpenCatalogDatabase(path, true)) return;
  const auto parts = CatalogNameFields(name);
  if (storeParts) {
    // Three name parts are stored, so a name with fewer is refused before the first is written.
    // Without this test the loop would read past the end. When nothing is stored, a shorter name
    // is accepted, and an empty result gives a title without a first part.
    if (parts.size() < 3) return;
    for (std::size_t i = 0; i < 3; ++i) state_.CatalogNameParts[i] = parts[i];
    ClearZepView();
  }
  if (state_.ExplorerViewActive) {
    if (state_.seams.BuildCatalogItemList)
      state_.seams.BuildCatalogItemList();
    else
      state_.BuildCatalogItemList();
    static_cast<QLabel*>(widget("lblTitle"))
        ->setText(toQ((parts.empty() ? std::string() : parts[0]) + " Zep Catalog Browse"));
  } else {
    if (state_.seams.ShowCatalogListing) state_.seams.ShowCatalogListing();
    skipFailure([&] {
      if (auto* box = classicWindow()->findChild<QComboBox*>(QStringLiteral("cbFileName")))
        if (box->lineEdit()) box->lineEdit()->setCursorPosition(1);
    });
  }
}

void frmAdvanced::mnuZepZep_Click() {
  // The staging folder's files belong to a run that is still under way.
  if (state_.MultipleSendActive || state_.MultipleDeleteActive || state_.ZepRenameActive) return;
  // Each step is wrapped on its own, so a failed status message does not keep the staging folder
  // from being prepared, nor a failed preparation the list from being cleared.
  skipFailure([&] { state_.ShowStatusText("Removing tmp files from ZepTmp folder"); });
  skipFailure([&] { state_.PrepareStagingFolder(); });
  skipFailure([&] { state_.List1.Clear(); });
  skipFailure([&] { state_.ShowStatusText("Ready for Zep file processing"); });
  skipFailure([&] { SetEnabled("cmdBrowse", false); });
}

// ---- the memory read panel -------------------------------------------------------------------

void frmAdvanced::addRecentNoCase(const char* combo) {
  // Adds the box's current text to its own drop-down list, newest first. An empty text or one that
  // RecentListHolds finds already there changes nothing.
  auto* box = static_cast<QComboBox*>(widget(combo));
  const std::string text = toStd(box->currentText());
  if (text.empty()) return;
  std::vector<std::string> entries;
  for (int i = 0; i < box->count(); ++i) entries.push_back(toStd(box->itemText(i)));
  if (RecentListHolds(entries, text)) return;
  box->insertItem(0, toQ(text));
  // Inserting an entry may change the box's current item, so the text is set again to keep what
  // was entered.
  box->setEditText(toQ(text));
}

// The name is normalised before it is remembered, so the list holds the form that
// cmdMemoryRead_Click will use. An empty box is left empty rather than given a name.
void frmAdvanced::memoryFileLostFocus() {
  skipFailure([&] {
    auto* box = static_cast<QComboBox*>(widget("cbNTFile1"));
    const std::string text = toStd(box->currentText());
    if (!text.empty()) box->setEditText(toQ(MemoryFileName(text)));
    addRecentNoCase("cbNTFile1");
  });
}

void frmAdvanced::memoryFolderLostFocus() { skipFailure([&] { addRecentNoCase("cbNTPath1"); }); }

void frmAdvanced::directivePathLostFocus() { skipFailure([&] { addRecentNoCase("manDirectivePath"); }); }

void frmAdvanced::SetMemoryReadFile(const std::string& name) {
  // The text has to be in the box first, because addRecentNoCase reads it from there.
  static_cast<QComboBox*>(widget("cbNTFile1"))->setEditText(toQ(name));
  addRecentNoCase("cbNTFile1");
}

// Uses a file dialog to choose a folder: the placeholder stands in for a file name, and what
// precedes it in the result is the folder. Cancelling raises an error that is swallowed below, so
// the boxes and the stored setting keep their values.
void frmAdvanced::browseMemoryFolder() {
  try {
    ui::FileDialogRequest r;
    r.fileName = kMemoryFolderPlaceholder;
    r.cancelError = true;
    r.title = "Select folder";
    r.initDir = settings::readUserSetting(kProgramName, kMemoryFolderSection, "Folder", "");
    r.filter = "All Files (*.*)|*.*|Text Files(*.txt)|*.txt";
    r.filterIndex = 0;
    const auto chosen = ui::showOpen(r);
    // Compared as text, without regard to case, since the placeholder has "Open" where this has
    // "OPEN". For "D:/dumps/CLICK ON FOLDER then Open Open" the position is 10, counted from 1, so
    // the first 9 characters, "D:/dumps/", are kept.
    const auto at = values::findPosition(chosen.fileName, "CLICK ON FOLDER then OPEN", values::CompareMethod::Text);
    if (at <= 0) return;  // a real file was picked: nothing changes
    std::string folder = chosen.fileName.substr(0, static_cast<std::size_t>(at - 1));
    if (!folder.ends_with('/')) folder += '/';
    static_cast<QComboBox*>(widget("cbNTPath1"))->setEditText(toQ(folder));
    settings::writeUserSetting(kProgramName, kMemoryFolderSection, "Folder", folder);
    classic()->SetText("cbNTPath1", folder);
    classic()->FixNTPath1List();
  } catch (const std::exception&) {
  }
}

void frmAdvanced::browseMemoryFile() {
  try {
    ui::FileDialogRequest r;
    r.flags = kExplorerDialog | kMustExist;
    r.fileName = "FILE NAME";
    r.cancelError = true;
    r.title = "Select file";
    r.initDir = toStd(static_cast<QComboBox*>(widget("cbNTPath1"))->currentText());
    r.filter =
        "All Ferrule (*.bin;*.lld;*.mem;*.txt)|*.bin;*.lld;*.mem; *.txt|Binary Files (*.bin)|*.bin|Link Load Files "
        "(*.lld)|*.lld|Memory Files(*.mem)|*.mem|Text Files (*.txt)|*.txt";
    r.filterIndex = 0;
    const auto chosen = ui::showOpen(r);
    // Only the name is taken; the folder box keeps its text, even if the operator moved to another
    // folder in the dialog.
    static_cast<QComboBox*>(widget("cbNTFile1"))->setEditText(toQ(chosen.fileTitle));
    classic()->SetText("cbNTFile1", chosen.fileTitle);
    classic()->FixNTFile1List();
  } catch (const std::exception&) {
  }
}

// Checks the device number and word count and puts the accepted values into MemReadParameters,
// from which cmdMemoryRead_Click sends them. On a refusal the check names the field at fault,
// which gets the focus with its text selected so that typing replaces it.
bool frmAdvanced::ValidateMemoryReadEntry() {
  const auto text = [&](const char* name) { return toStd(static_cast<QLineEdit*>(widget(name))->text()); };
  const MemoryReadCheck check =
      ValidateExplorerMemoryReadEntry(text("txtDeviceNumber"), text("txtNumWords"), state_.MemReadParameters);
  if (!check.valid) {
    ui::showMessageBox(check.message, ui::kIconExclamation | ui::kSetForeground, kAddressErrorTitle);
    auto* field = static_cast<QLineEdit*>(widget(check.field));
    field->setFocus();
    field->selectAll();
    return false;
  }
  // Shows the start address as worked out by the check, so the operator sees the value that will
  // be sent.
  static_cast<QLineEdit*>(widget("txtStartAddr"))->setText(QString::number(state_.MemReadParameters.startAddress[0]));
  return true;
}

// Sends a memory read request. Everything that can be refused is tested first, ending with the
// folder and file name; only then is the request begun, so an early return leaves no busy state to
// undo.
void frmAdvanced::cmdMemoryRead_Click() {
  if (state_.IsServerBusy()) return;
  if (!ValidateMemoryReadEntry()) {
    if (state_.seams.ShowMemoryHelp) state_.seams.ShowMemoryHelp();
    return;
  }
  bool answers = false;
  // A server object may remain after its server has gone. One that answers the status call is
  // running and blocks the request; one whose call throws is taken as gone.
  if (state_.TransferServerApp) skipFailure([&] {
      state_.TransferServerApp->Call("GetServerStatus");
      answers = true;
    });
  if (answers) {
    state_.ShowStatusText(kServerStillRunning);
    return;
  }
  auto* folderBox = static_cast<QComboBox*>(widget("cbNTPath1"));
  auto* fileBox = static_cast<QComboBox*>(widget("cbNTFile1"));
  if (folderBox->currentText().isEmpty()) {
    ui::showMessageBox("Failed to enter NT Path.", ui::kSetForeground, "Invalid NTFS path");
    folderBox->setFocus();
    return;
  }
  const std::string file = MemoryFileName(toStd(fileBox->currentText()));
  // The name is the server's file in the folder given: never a path.
  if (!SingleFileName(file)) {
    ui::showMessageBox("Failed to enter a valid file name.", ui::kSetForeground, "Invalid NTFS file");
    fileBox->setFocus();
    return;
  }
  skipFailure([&] { SetPanelText(1, ""); });
  skipFailure([&] { SetPanelText(2, "Read Memory Started"); });
  try {
    state_.BeginServerRequest(RequestStart{.requestType = kMemoryReadRequest,
                                           .transferTypeCode = kMemoryReadRequest,
                                           .busyGuard = false,
                                           .busyIcon = true,
                                           .explorerAbort = RequestStart::ExplorerAbort::EnabledWithPicture,
                                           .explorerAbortPicture = kAbortRunningPicture});
    // Taken only after BeginServerRequest, because the checks above also let the request through
    // with no server object at all.
    auto& server = *state_.TransferServerApp;
    std::string folder = toStd(folderBox->currentText());
    // The folder is sent with a closing slash, so "D:/dumps" becomes "D:/dumps/", and the box is
    // changed to match what was sent.
    if (!folder.ends_with('/')) {
      folder += '/';
      folderBox->setEditText(toQ(folder));
    }
    server.Call("SetNTPath", {values::Variant(folder)});
    fileBox->setEditText(toQ(file));
    server.Call("SetNTFile", {values::Variant(file)});
    state_.TransferTypeCode = state_.CurrentRequestType = kMemoryReadRequest;
    server.Call("SetTransferType", {values::Variant("MANUAL"), values::Variant(state_.TransferTypeCode)});
    const auto& p = state_.MemReadParameters;
    server.Call("SetDeviceNumber", {values::Variant(p.device[0]), values::Variant(p.device[1])});
    server.Call("SetStartAddr", {values::Variant(p.startAddress[0]), values::Variant(p.startAddress[1])});
    server.Call("SetWordlength", {values::Variant(p.wordCount[0]), values::Variant(p.wordCount[1])});
    // A partly checked box counts as checked here and for the time stamp below.
    server.Call("SetOverWriteFlag", {values::Variant(static_cast<QCheckBox*>(widget("chkmnuOR"))->checkState() != Qt::Unchecked)});
    server.Call("Set24BitSave", {values::Variant(static_cast<QRadioButton*>(widget("opt24Bit"))->isChecked())});
    server.Call("SetAppendDateFlag",
                {values::Variant(static_cast<QCheckBox*>(widget("ChkTimeStamp"))->checkState() != Qt::Unchecked)});
    // Comes last, after the folder, file, transfer type, addresses and options have been passed. A
    // throw from any of these calls lands in the handler below, which releases the server.
    server.Call("SetValidateandConnect");
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), ui::kIconInformation | ui::kSetForeground, "Receive Request Error");
    // No notice comes for a request the server never took: the window is
    // idle again.
    state_.ReleaseTransferServer();
    state_.ServerBusy = false;
    skipFailure([&] { SetIconImage(kExplorerIdleIcon); });
    skipFailure([&] { SetAbortPicture(kAbortIdlePicture); });
  }
}

}  // namespace vor::pemblow
