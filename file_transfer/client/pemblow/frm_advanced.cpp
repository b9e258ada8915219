/*
 * Builds the explorer window in code and runs it from loading to closing. The constructor creates
 * the menus and controls and enters most of them by name in placed_; layout_ holds their boxes in
 * twips, so a resize or splitter drag changes layout_ first and applyLayout then moves the
 * controls. Load restores the saved settings once and connects the options last, and
 * Form_QueryUnload writes the settings back. The option marks exist as toolbar boxes, menu items
 * and classic window boxes, kept equal by three handlers. Most steps run through quietly, so that
 * one failure does not stop the next.
 */
#include "file_transfer/client/pemblow/frm_advanced.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>

#include "file_transfer/client/common/client_settings.h"
#include "file_transfer/client/common/explorer_settings.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/box_focus.h"
#include "platform/ui/change_events.h"
#include "platform/ui/editable_combo.h"
#include "platform/ui/file_lists.h"
#include "platform/ui/column_widths.h"
#include "platform/ui/geometry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/path_drops.h"
#include "platform/ui/standard_icon.h"
#include "platform/values/errors.h"
#include "platform/values/twips.h"
#include "platform/windows/widget_window.h"

namespace vor::pemblow {

namespace explorer_ui {

int toPx(double twips) { return values::pixelsFromTwips(twips); }
double toTwips(int pixels) { return values::twipsFromPixels(pixels); }
// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// In twips, like the boxes in layout_; applyLayout converts it to pixels.
constexpr double kStatusBarHeight = 330;
// An index into images_, where the empty picture takes 0: 3 is the third entry of the
// constructor's table, SP_DriveHDIcon.
constexpr int kMemoryReadPicture = 3;
// Also an index into images_; the twelfth entry of the table is SP_DesktopIcon.
constexpr int kIdleIcon = 12;
constexpr const char* kRefusal = "Files list loading canceling request to unload\r\n";

// The two double-arrow cursors of the splitter bars, hot spot at the centre.
QCursor splitterCursor(bool vertical) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QPen(Qt::black, 2));
  // A vertical bar moves sideways, so its arrows point left and right; the other branch draws the
  // same figure turned by a quarter.
  if (vertical) {
    p.drawLine(14, 4, 14, 27);
    p.drawLine(18, 4, 18, 27);
    p.drawLine(2, 15, 12, 15);
    p.drawLine(20, 15, 30, 15);
    p.drawLine(2, 15, 6, 11);
    p.drawLine(2, 15, 6, 19);
    p.drawLine(30, 15, 26, 11);
    p.drawLine(30, 15, 26, 19);
  } else {
    p.drawLine(4, 14, 27, 14);
    p.drawLine(4, 18, 27, 18);
    p.drawLine(15, 2, 15, 12);
    p.drawLine(15, 20, 15, 30);
    p.drawLine(15, 2, 11, 6);
    p.drawLine(15, 2, 19, 6);
    p.drawLine(15, 30, 11, 26);
    p.drawLine(15, 30, 19, 26);
  }
  // The painter has to let go of the pixmap before the cursor takes it.
  p.end();
  return QCursor(pixmap, 15, 15);
}

// The forms' mouse Button argument: 1 left, 2 right, 4 middle, summed.
int formsButtons(Qt::MouseButtons buttons) {
  // Left and right held together give 3, so a handler that asks for exactly 1 reacts to the left
  // button alone.
  int b = 0;
  if (buttons & Qt::LeftButton) b |= 1;
  if (buttons & Qt::RightButton) b |= 2;
  if (buttons & Qt::MiddleButton) b |= 4;
  return b;
}

void setBoxValue(QCheckBox* box, int value) {
  // 1 is checked and 2 is the grey state; every other number clears the box. boxValue is the
  // reverse.
  box->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

int boxValue(const QCheckBox* box) {
  switch (box->checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    default: return 0;
  }
}

// A step of a handler that stands alone: its failure is skipped.
void quietly(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

}  // namespace explorer_ui

using namespace explorer_ui;

// A splitter bar: an image control whose mouse events go to the window's
// handlers with the forms' arguments (Button, X and Y in twips).
class SplitterBar : public QLabel {
 public:
  using Handler = std::function<void(int button, double x, double y)>;
  SplitterBar(QWidget* parent, bool vertical) : QLabel(parent) {
    setCursor(splitterCursor(vertical));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
  }
  // Each may be left empty; the event methods test it before the call.
  Handler pressed, moved, released;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (pressed) pressed(formsButtons(e->buttons()), toTwips(e->position().x()), toTwips(e->position().y()));
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (moved) moved(formsButtons(e->buttons()), toTwips(e->position().x()), toTwips(e->position().y()));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // On a release, buttons() no longer contains the button that was let go, so button() is asked
    // instead. With buttons(), splitterRelease would never see a 1 when the left button alone was
    // held.
    if (released) released(formsButtons(e->button()), toTwips(e->position().x()), toTwips(e->position().y()));
  }

 private:
  // Hides the function of the same name outside the class, which takes whole pixels and would drop
  // the fraction of a mouse position.
  static double toTwips(double px) { return px * values::kTwipsPerPixel; }
};

frmAdvanced::frmAdvanced(ClientState& state) : QMainWindow(nullptr), state_(state), layout_(ExplorerLayout::Designed()) {
  setObjectName(QStringLiteral("frmAdvanced"));
  setWindowTitle(QStringLiteral("File Transfer Explorer"));
  client_ = new QWidget;
  client_->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(client_);

  const QStyle::StandardPixmap pictures[] = {
      QStyle::SP_DirIcon,           QStyle::SP_FileIcon,          QStyle::SP_DriveHDIcon,
      QStyle::SP_ComputerIcon,      QStyle::SP_DialogSaveButton,  QStyle::SP_DialogOpenButton,
      QStyle::SP_FileDialogDetailedView, QStyle::SP_FileDialogListView, QStyle::SP_DirOpenIcon,
      QStyle::SP_DriveNetIcon,      QStyle::SP_BrowserReload,     QStyle::SP_DesktopIcon,
      QStyle::SP_DriveFDIcon,       QStyle::SP_MediaPlay,         QStyle::SP_MessageBoxWarning,
      QStyle::SP_BrowserStop,       QStyle::SP_DialogCancelButton, QStyle::SP_DialogApplyButton,
  };
  // Pictures count from 1: index 0 is an empty picture.
  images_.emplace_back();
  for (auto p : pictures) images_.push_back(ui::standardIcon(*style(), p));

  buildMenus();
  buildToolbar();
  buildWorkstationPane();
  buildPanels();
  buildCatalogPane();
  buildBottom();
  buildSplitters();
  // Not entered in placed_, so applyLayout leaves it alone; widget still finds it by its object
  // name.
  auto* list1 = new QListWidget(client_);
  list1->setObjectName(QStringLiteral("List1"));
  list1->hide();

  resize(toPx(layout_.designedWidth), toPx(layout_.designedHeight));
  // Comes after all the build steps, because the three ghosts are looked up with at(), which
  // throws for a name not yet entered. The resize has to come first as well, since the layout
  // reads the window's size.
  applyLayout();
  hwnd_ = windows::bindWidget(this, {});
  connectViews();
  connectTransfers();
}

// Load installs this filter on the whole application. Removing a filter that was never installed,
// or that closeEvent has already removed, does nothing.
frmAdvanced::~frmAdvanced() { qApp->removeEventFilter(this); }

// ---- building ------------------------------------------------------------------------------

void frmAdvanced::buildMenus() {
  auto* bar = menuBar();
  const auto menu = [&](QWidget* parent, const char* name, const char* caption) {
    auto* m = new QMenu(QString::fromUtf8(caption), parent);
    m->setObjectName(QLatin1String(name));
    // The menu's action carries the menu's name too, so a submenu can be found both as a widget
    // and as an action.
    m->menuAction()->setObjectName(QLatin1String(name));
    return m;
  };
  const auto item = [](QMenu* m, const char* name, const char* caption, const char* keys = nullptr) {
    auto* a = m->addAction(QString::fromUtf8(caption));
    a->setObjectName(QLatin1String(name));
    if (keys) a->setShortcut(QKeySequence(QLatin1String(keys)));
    return a;
  };
  // Separators get names because Load shows or hides some of them through action().
  const auto separator = [](QMenu* m, const char* name) { m->addSeparator()->setObjectName(QLatin1String(name)); };

  auto* file = menu(bar, "mnuviewer", "&File");
  auto* log = menu(file, "FTLog", "File Transfer log");
  item(log, "mnuFTLog", "View File Transfer log");
  file->addMenu(log);
  separator(file, "sp8");
  item(file, "mnuEview", "&Exit File Transfer");
  bar->addMenu(file);

  auto* editing = menu(bar, "mnuEditing", "&Editing");
  item(editing, "mnuCut", "Cut", "Ctrl+X");
  item(editing, "mnucopy", "Copy", "Ctrl+C");
  item(editing, "mnuPaste", "Paste", "Ctrl+V");
  separator(editing, "sp2");
  item(editing, "mnuDelete", "Delete", "Del");
  item(editing, "mnuRename", "Rename", "Ctrl+R");
  separator(editing, "sp5");
  item(editing, "mnuFileProperties", "Windows File Properties");
  separator(editing, "sp10");
  item(editing, "mnuRefresh", "Refresh view", "F5");
  bar->addMenu(editing);

  auto* options = menu(bar, "mnuOptions", "&Options");
  item(options, "mnuFTMainWindow", "File Transfer Options Tab");
  item(options, "mnuAutodirective", "Automated Directives Tab");
  item(options, "mnuManDirective", "Manual Directive Tab");
  item(options, "mnuReadMem", "Read Memory Tab");
  separator(options, "sp12");
  auto* ferrule = menu(options, "mnuF4Opt", "Ferrule Options");
  const std::pair<const char*, const char*> marks[] = {{"mnuOR", "Overwrite Existing"},
                                                       {"mnuStripRecTypes", "Strip Record Types"},
                                                       {"mnuStripCntrl", "Strip Control Characters"},
                                                       {"mnuCLNKLD", "Convert LINKLD to Text"},
                                                       {"mnutimestamp", "Time Stamp File  "}};
  // Checkable items toggle themselves when chosen, which optionItemChosen has to reckon with.
  for (auto [name, caption] : marks) item(ferrule, name, caption)->setCheckable(true);
  options->addMenu(ferrule);
  bar->addMenu(options);

  auto* view = menu(bar, "mnuview", "&View");
  item(view, "mnuFTMain", "Tabs View");
  bar->addMenu(view);

  auto* commands = menu(bar, "mnuCommands", "&Commands");
  item(commands, "mnuMStatus", "Media Status");
  item(commands, "mnuAbortZepconn", "Abort Connection ");
  bar->addMenu(commands);

  auto* help = menu(bar, "mnuHelp", "&Help");
  item(help, "mnuUsing", "&Using File Transfer");
  item(help, "mnuabout", "About &File Transfer");
  bar->addMenu(help);

  const std::pair<const char*, int> tabs[] = {
      {"mnuFTMainWindow", 0}, {"mnuAutodirective", 1}, {"mnuManDirective", 2}, {"mnuReadMem", 3}};
  // The captured number is the index of the classic window's tab, counted from 0. The initialiser
  // in the capture copies the structured binding, which C++17 does not let a lambda capture by its
  // plain name.
  for (auto [name, tab] : tabs)
    connect(action(name), &QAction::triggered, this, [this, tab = tab] { tabCommand(tab, false); });
  connect(action("mnuFTMain"), &QAction::triggered, this, [this] { tabCommand(0, true); });
  // The pointer is captured, not the text; it stays valid because the names are string literals.
  for (const char* name : {"mnuOR", "mnuStripRecTypes", "mnuStripCntrl", "mnuCLNKLD", "mnutimestamp"})
    connect(action(name), &QAction::triggered, this, [this, name] { optionItemChosen(name); });
}

void frmAdvanced::buildToolbar() {
  toolbar_ = new QFrame(client_);
  toolbar_->setObjectName(QStringLiteral("Toolbar1"));
  static_cast<QFrame*>(toolbar_)->setFrameShape(QFrame::StyledPanel);
  placed_["Toolbar1"] = toolbar_;
  auto* line = new QFrame(toolbar_);
  line->setObjectName(QStringLiteral("SPLine"));
  line->setFrameShape(QFrame::HLine);
  placed_["SPLine"] = line;
  // Runs from left to right in pixels. The five tools stand 28 apart from 4 on, so x is 144 after
  // them and the first check box starts at 152.
  int x = 4;
  const auto tool = [&](const char* name, QStyle::StandardPixmap picture, const char* tip) {
    auto* b = new QToolButton(toolbar_);
    b->setObjectName(QLatin1String(name));
    b->setIcon(ui::standardIcon(*style(), picture));
    b->setToolTip(QString::fromUtf8(tip));
    b->setGeometry(x, 2, 26, 26);
    x += 28;
  };
  tool("cmdMediaStatus", QStyle::SP_DriveHDIcon, "Media Status-current volumes on-line");
  tool("cmdAbort", QStyle::SP_BrowserStop, "This option aborts Zep connecion");
  tool("cmdBrowse", QStyle::SP_DialogOpenButton, "Browse for existing catalog");
  tool("Command1", QStyle::SP_FileDialogContentsView, "View File Transfer event log");
  tool("cmdExitFT", QStyle::SP_DialogCloseButton, "Exit File Transfer Application");
  x += 8;
  const std::pair<const char*, const char*> boxes[] = {{"chkmnuOR", "OverWrite Existing"},
                                                       {"ChkStripRecordTypes", "Strip Record Types"},
                                                       {"ChkStripControlchar", "Strip Control Characters"},
                                                       {"ChkConvLINKToText", "Convert LINKLD to Text"},
                                                       {"ChkTimeStamp", "Date Stamp File"}};
  for (auto [name, caption] : boxes) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), toolbar_);
    box->setObjectName(QLatin1String(name));
    // The width comes from the style and the font, so where each later box stands depends on the
    // captions before it.
    const int w = box->sizeHint().width();
    box->setGeometry(x, 5, w, 20);
    x += w + 8;
  }
}

void frmAdvanced::buildWorkstationPane() {
  auto* holder = new QFrame(client_);
  holder->setObjectName(QStringLiteral("NTHolder"));
  placed_["NTHolder"] = holder;
  drive1_ = new ui::DriveListBox(holder);
  dir1_ = new ui::DirListBox(holder);
  file1_ = new DragFileList(holder);
  auto* dir2 = dir2_ = new ui::DirListBox(holder);
  auto* file2 = file2_ = new ui::FileListBox(holder);
  const std::pair<QWidget*, const char*> lists[] = {
      {drive1_, "Drive1"}, {dir1_, "Dir1"}, {file1_, "File1"}, {dir2, "Dir2"}, {file2, "File2"}};
  for (auto [w, name] : lists) {
    // The same name serves as object name and as key in placed_, which is how layout_ finds the
    // control for a box.
    w->setObjectName(QLatin1String(name));
    placed_[name] = w;
  }
  dir2->hide();
  file2->hide();
  // Before the saved folder applies, the folder list shows the user's home.
  quietly([&] { dir1_->SetPath(QDir::homePath().toStdString()); });
  quietly([&] { file1_->SetPath(dir1_->Path()); });
  // Bound only after the home folder has been set, so the two steps above cannot reach Dir1_Change
  // while the views it clears do not exist yet.
  drive1_->onChange = [this] { Drive1_Change(); };
  dir1_->onChange = [this] { Dir1_Change(); };

  auto* title = new QLabel(QStringLiteral("File System( Files Only )"), holder);
  title->setObjectName(QStringLiteral("lblFileSystemSelection"));
  placed_["lblFileSystemSelection"] = title;
  ntfsView_ = new DragTree(holder);
  ntfsView_->setObjectName(QStringLiteral("FileSystemNTFS"));
  sortView_ = new DragTree(holder);
  sortView_->setObjectName(QStringLiteral("FileSystemZepSort"));
  for (auto* view : {ntfsView_, sortView_}) {
    view->setRootIsDecorated(false);
    // Lets the user pick several rows with Shift and Ctrl.
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    placed_[view->objectName().toStdString()] = view;
  }
}

void frmAdvanced::buildPanels() {
  // The panels are children of the workstation pane, so buildWorkstationPane has to run first;
  // at() throws otherwise.
  auto* holder = placed_.at("NTHolder");
  auto* wks = new QGroupBox(QStringLiteral("Zep Read Memory"), holder);
  wks->setObjectName(QStringLiteral("frmWKS"));
  auto* mandir = new QGroupBox(QStringLiteral("Manual Directive"), holder);
  mandir->setObjectName(QStringLiteral("frmMANDIR"));
  placed_["frmWKS"] = wks;
  placed_["frmMANDIR"] = mandir;
  // Each panel covers the pane it is shown over: the title and bar beneath
  // it do not show through.
  for (auto* panel : {wks, mandir}) panel->setAutoFillBackground(true);
  const auto add = [&](QWidget* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    placed_[name] = w;
  };
  add(new QLabel(QStringLiteral("Memory Read"), wks), "Label1");
  add(new QLabel(QStringLiteral("Address:"), wks), "lblDeviceNumber");
  add(new QLineEdit(wks), "txtDeviceNumber");
  add(new QLabel(QStringLiteral("Size:"), wks), "lblNumWords");
  add(new QLineEdit(wks), "txtNumWords");
  for (const char* name : {"txtDeviceNumber", "txtNumWords"})
    placed_.at(name)->setToolTip(QStringLiteral("Help button for format"));
  add(new QLabel(QStringLiteral("Start Address:"), wks), "lblStartAddr");
  add(new QLineEdit(wks), "txtStartAddr");
  // The two radio buttons share a parent, so Qt keeps them exclusive and checking one clears the
  // other.
  add(new QRadioButton(QStringLiteral("Save in 24 Bit format"), wks), "opt24Bit");
  add(new QRadioButton(QStringLiteral("Save in 32 Bit format"), wks), "opt32Bit");
  add(new QLabel(QStringLiteral("WinNT Folder:"), wks), "lblWinNTfolder");
  for (const char* name : {"cbNTPath1", "cbNTFile1"}) {
    auto* box = new QComboBox(wks);
    ui::makeEditable(*box);
    // Pressing Enter does not add the typed text to the list; entries come in through code alone.
    box->setInsertPolicy(QComboBox::NoInsert);
    ui::takeDroppedPaths(*box->lineEdit());
    add(box, name);
    // Each button is created right after its box, which also makes it the next stop in Qt's
    // default tab order.
    if (std::string_view(name) == "cbNTPath1") add(new QPushButton(QStringLiteral("Browse"), wks), "cmdBrowseNTPath1");
    else add(new QPushButton(QStringLiteral("Browse"), wks), "cmdBrowseNTFile1");
  }
  add(new QLabel(QStringLiteral("WinNT File:"), wks), "lblWinNTFile1");
  add(new QPushButton(QStringLiteral("Read Memory"), wks), "cmdMemoryRead");
  add(new QPushButton(QStringLiteral("Help"), wks), "cmdHelp");
  add(new QPushButton(QStringLiteral("View File"), wks), "cmdViewNTFile");
  const QString folderTip = QStringLiteral("Select a Desired Folder by Selecting folder then clicking Open Open.");
  placed_.at("cbNTPath1")->setToolTip(folderTip);
  placed_.at("cmdBrowseNTPath1")->setToolTip(folderTip);
  placed_.at("cbNTFile1")->setToolTip(QStringLiteral("Select Desired File Name"));
  placed_.at("cmdBrowseNTFile1")->setToolTip(
      QStringLiteral("Select a Desired File by Selecting folder then select a file with Open."));

  add(new QLabel(QStringLiteral("Manual Directive Processing "), mandir), "Label2");
  add(new QLabel(QStringLiteral("Directive File Path"), mandir), "Label3");
  auto* path = new QComboBox(mandir);
  ui::makeEditable(*path);
  path->setInsertPolicy(QComboBox::NoInsert);
  ui::takeDroppedPaths(*path->lineEdit());
  add(path, "manDirectivePath");
  add(new QPushButton(QStringLiteral("Browse"), mandir), "cmdBrowseDir");
  add(new QPushButton(QStringLiteral("View Directive File"), mandir), "cmdView");
  add(new QPushButton(QStringLiteral("Execute Directive"), mandir), "cmdExec");
  placed_.at("cmdView")->setToolTip(QStringLiteral("View directive file in the text editor."));
  placed_.at("cmdExec")->setToolTip(QStringLiteral("Activate Hoxley with requested directive file."));
  // Leaving a path box keeps its entry in its list, the memory file name in
  // its ".mem" form.
  ui::watchBoxFocus(placed_.at("cbNTFile1"), {}, [this] { memoryFileLostFocus(); });
  ui::watchBoxFocus(placed_.at("cbNTPath1"), {}, [this] { memoryFolderLostFocus(); });
  ui::watchBoxFocus(path, {}, [this] { directivePathLostFocus(); });
  // The view tabs show the panels; the first tab shows neither.
  wks->hide();
  mandir->hide();
}

void frmAdvanced::buildCatalogPane() {
  auto* holder = new QFrame(client_);
  holder->setObjectName(QStringLiteral("ZepHolder"));
  placed_["ZepHolder"] = holder;
  auto* volumes = new QLabel(QStringLiteral("Volume:"), holder);
  volumes->setObjectName(QStringLiteral("lblVList"));
  placed_["lblVList"] = volumes;
  auto* volume = new QComboBox(holder);
  volume->setObjectName(QStringLiteral("cmbVolume"));
  ui::makeEditable(*volume);
  // As with the path boxes, typing a volume and pressing Enter leaves the list unchanged.
  volume->setInsertPolicy(QComboBox::NoInsert);
  placed_["cmbVolume"] = volume;
  auto* title = new QLabel(QStringLiteral("Zep Catalog"), holder);
  title->setObjectName(QStringLiteral("lblTitle"));
  placed_["lblTitle"] = title;
  zepView_ = new DragTree(holder);
  zepView_->setObjectName(QStringLiteral("ZepView"));
  zepView_->setRootIsDecorated(false);
  zepView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  placed_["ZepView"] = zepView_;
}

void frmAdvanced::buildBottom() {
  viewSelect_ = new QTabBar(client_);
  viewSelect_->setObjectName(QStringLiteral("ViewSelect"));
  viewSelect_->setExpanding(false);
  viewSelect_->setUsesScrollButtons(true);
  // The order fixes the tab indexes. "Zep Read Memory" is index 4, the number splitterRelease asks
  // for, so moving a tab means changing that test too.
  const std::pair<const char*, const char*> tabs[] = {
      {"File System (Names)", "Select File System w/Files Only"},
      {"Files w/Properties", "Select File System w/NTFS Properties"},
      {"Files w/Zep Sort ", "Select File System w/Zep Sorted "},
      {"ZepCatalogs", "Select ZepCatalog folder"},
      {"Zep Read Memory", "Select Zep Read Memory"},
      {"Manual Directive", "Select to test a directive file"},
  };
  for (auto [caption, tip] : tabs) {
    const int i = viewSelect_->addTab(QString::fromUtf8(caption));
    viewSelect_->setTabToolTip(i, QString::fromUtf8(tip));
  }
  placed_["ViewSelect"] = viewSelect_;

  messagePane_ = new QTextEdit(client_);
  messagePane_->setObjectName(QStringLiteral("FTmsgBox"));
  messagePane_->setReadOnly(true);
  // Long messages stay on one line and scroll sideways.
  messagePane_->setLineWrapMode(QTextEdit::NoWrap);
  placed_["FTmsgBox"] = messagePane_;

  auto* status = new QFrame(client_);
  status->setObjectName(QStringLiteral("StatusBar1"));
  statusBar_ = status;
  placed_["StatusBar1"] = status;
  const char* tips[] = {"Click for Nissel, also general error message", "General file transfer messages",
                        "File size of selected NT file", "Date last modified of selected NT file",
                        "Current working volume", "Total file count or byte copy count"};
  // Panel names count from 1 and panels_ from 0; SetPanelText and PanelText take the number
  // counted from 1 and subtract.
  for (int i = 0; i < 6; ++i) {
    auto* panel = new QLabel(status);
    panel->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i + 1));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setToolTip(QString::fromUtf8(tips[i]));
    panels_.push_back(panel);
  }
}

void frmAdvanced::buildSplitters() {
  const auto bar = [&](QWidget* parent, const char* name, bool vertical, Splitter s) {
    auto* b = new SplitterBar(parent, vertical);
    b->setObjectName(QLatin1String(name));
    // The splitter is captured by value, as this lambda's arguments are gone by the time the bar
    // is pressed.
    b->pressed = [this, s](int button, double, double) { splitterPress(s, button); };
    b->moved = [this, s](int button, double x, double y) { splitterMove(s, button, x, y); };
    b->released = [this, s](int button, double, double) { splitterRelease(s, button); };
    // A bar lies beneath the controls of its container: where the memory
    // read or directive panel covers the pane, the panel's boxes take the
    // clicks and the folder bar shows only where nothing else lies.
    b->lower();
    placed_[name] = b;
  };
  bar(client_, "MsgSplitter", false, Splitter::Message);
  bar(client_, "NTZepSplitter", true, Splitter::Pane);
  // The folder bar lies inside the workstation pane, so its position counts from that pane's
  // corner and not from the client area's.
  bar(placed_.at("NTHolder"), "NTSplitter", true, Splitter::Folder);
  // These grey strips stand in for the bars during a drag. All three are children of client_, even
  // the folder bar's, so that one strip's box counts from a different corner than its bar's. They
  // stay hidden until splitterPress shows one.
  for (const char* name : {"picMsgSplitter", "picSplitterNTZep", "picNTSplitter"}) {
    auto* ghost = new QWidget(client_);
    ghost->setObjectName(QLatin1String(name));
    ghost->setAutoFillBackground(true);
    QPalette p = ghost->palette();
    p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    ghost->setPalette(p);
    ghost->hide();
    placed_[name] = ghost;
  }
  auto* zep = placed_.at("ZepHolder");
  zep->setAutoFillBackground(true);
  QPalette grey = zep->palette();
  grey.setColor(QPalette::Window, QColor(192, 192, 192));
  zep->setPalette(grey);
}

// ---- layout ------------------------------------------------------------------------------

QWidget* frmAdvanced::widget(std::string_view name) const {
  // The map answers for the controls that take part in the layout. Others, such as the toolbar's
  // buttons and check boxes, are found by object name among the children.
  const auto it = placed_.find(name);
  if (it != placed_.end()) return it->second;
  if (auto* w = findChild<QWidget*>(qs(name))) return w;
  // Throwing instead of returning null lets the callers use the result directly and leave a
  // missing control to quietly.
  throw values::RuntimeError(values::err::ObjectRequired);
}

QAction* frmAdvanced::action(std::string_view name) const {
  // Returns on its first pass, so the first action of that name wins.
  for (auto* a : findChildren<QAction*>(qs(name))) return a;
  throw values::RuntimeError(values::err::ObjectRequired);
}

// The measures the layout rules work with, all in twips: W is the window's outer width, T the
// toolbar's height and S the top of the status bar.
Frame frmAdvanced::CurrentFrame() const {
  Frame f;
  f.W = GetGeometry().width;
  f.T = layout_.height("Toolbar1");
  // isVisibleTo also answers before the window is shown; isVisible would be false then and the
  // menu's height would be missed.
  const int menu = menuBar()->isVisibleTo(this) ? menuBar()->sizeHint().height() : 0;
  // At 15 twips a pixel, a window 600 pixels high with a 20 pixel menu gives 580 * 15 - 330 =
  // 8370.
  f.S = toTwips(height() - menu) - kStatusBarHeight;
  return f;
}

// Carries layout_ over to the controls and changes nothing in layout_, so it can run again at no
// cost to the stored positions. Whoever changes layout_ has to call it before the change shows.
void frmAdvanced::applyLayout() {
  const Frame f = CurrentFrame();
  const int clientWidth = width();
  toolbar_->setGeometry(0, 0, clientWidth, toPx(f.T));
  statusBar_->setGeometry(0, toPx(f.S), clientWidth, toPx(kStatusBarHeight));
  // Six equal panels: a width of 1200 gives them 200 pixels each, of which 198 are used so that a
  // gap of two remains. The lower bound keeps the division from giving 0 in a very narrow window.
  const int panelWidth = std::max(1, clientWidth / 6);
  for (std::size_t i = 0; i < panels_.size(); ++i)
    panels_[i]->setGeometry(static_cast<int>(i) * panelWidth, 1, panelWidth - 2, toPx(kStatusBarHeight) - 2);
  for (const auto& [name, box] : layout_.boxes()) {
    // Both were placed above at the full client width, which their boxes must not overwrite.
    if (name == "Toolbar1" || name == "StatusBar1") continue;
    const auto it = placed_.find(name);
    // The layout may hold boxes for which no control was entered; they are passed over.
    if (it == placed_.end()) continue;
    // The line is described by its right end instead of a box, and is two pixels high whatever the
    // layout says.
    if (name == "SPLine") {
      it->second->setGeometry(0, 0, toPx(layout_.lineX2), 2);
      continue;
    }
    it->second->setGeometry(toPx(box.left), toPx(box.top), toPx(box.width), toPx(box.height));
  }
  // Keeps the ghosts on top of their siblings, so that one shown in a drag is not covered by a
  // pane.
  for (const char* ghost : {"picMsgSplitter", "picSplitterNTZep", "picNTSplitter"}) placed_.at(ghost)->raise();
}

// The one way a change of size or window state reaches the layout. It gathers the frame and the
// state, lets ResizeLayout work out the boxes, and then moves the controls.
void frmAdvanced::runResizeLayout() {
  ResizeInput in;
  in.frame = CurrentFrame();
  in.state = isMinimized() ? WindowState::Minimized : isMaximized() ? WindowState::Maximized : WindowState::Normal;
  in.screenHeight = ui::screenHeightTwips();
  in.activated = state_.ExplorerActivated;
  // The answer says whether the classic window is to be told. That message goes out only after the
  // controls have been moved, and a failure to reach that window is skipped.
  const bool post = ResizeLayout(layout_, in, state_.ExplorerWasMaximized);
  applyLayout();
  if (post)
    quietly([&] { windows::post(state_.frmFileTransfer().hWnd(), WM_FTRESTOREEXPLORER, 0, 0); });
}

void frmAdvanced::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  runResizeLayout();
}

void frmAdvanced::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The frame is known only once the window is shown: the placement asked
  // for is made again, so that it holds for the outer size.
  if (asked_ && !isMaximized() && !isMinimized()) {
    const Geometry g = *asked_;
    ui::applyPlacement(*this, {g.left, g.top, g.width, g.height, ui::kWindowNormal});
  }
}

void frmAdvanced::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // A return from maximised is laid out when the restored size has arrived
  // (its resize), so that the classic window's nudge reads that size.
  const bool restoring = !isMinimized() && !isMaximized() && state_.ExplorerWasMaximized;
  if (event->type() == QEvent::WindowStateChange && !restoring) runResizeLayout();
  // Notes that the window has been active once; runResizeLayout hands this on to the layout rules.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) Form_Activate();
}

// The window's outer place in twips. Pixels are coarser than twips, so converting back would shift
// a saved placement a little each time; the values asked for are returned while they still match
// the screen.
ExplorerView::Geometry frmAdvanced::GetGeometry() const {
  const QRect outer = frameGeometry();
  Geometry g{toTwips(outer.x()), toTwips(outer.y()), toTwips(outer.width()), toTwips(outer.height())};
  // At 15 twips a pixel, a width of 9007 shows as 600 pixels, which converts back to 9000. As the
  // pixels still agree, 9007 is returned. A window moved or sized by the user no longer agrees and
  // gets its converted values.
  if (asked_ && !isMaximized() && !isMinimized()) {
    const Geometry& a = *asked_;
    if (toPx(a.left) == outer.x() && toPx(a.top) == outer.y() && toPx(a.width) == outer.width() &&
        toPx(a.height) == outer.height())
      return a;
  }
  return g;
}

void frmAdvanced::Move(const Geometry& g) {
  ui::Placement p;
  p.left = g.left;
  p.top = g.top;
  p.width = g.width;
  p.height = g.height;
  ui::applyPlacement(*this, p);
  // Kept before the layout runs, because CurrentFrame takes its width from GetGeometry, which
  // prefers these values. showEvent uses them again.
  asked_ = g;
  // The window system lays out a window as its size changes, hidden or not.
  runResizeLayout();
}

// ---- load ------------------------------------------------------------------------------

QWidget* frmAdvanced::classicWindow() const { return dynamic_cast<QWidget*>(&state_.frmFileTransfer()); }

// Finds a check box of the classic window by its object name. A missing one throws, so callers
// wrap the call in quietly to skip that box alone.
QCheckBox* frmAdvanced::classicBox(const char* name) const {
  auto* box = classicWindow()->findChild<QCheckBox*>(QLatin1String(name));
  if (!box) throw values::RuntimeError(values::err::ObjectRequired);
  return box;
}

void frmAdvanced::loadRecentEntries(QComboBox* box, std::string_view section) {
  for (const auto& entry : LoadRecentList(section)) box->addItem(QString::fromStdString(entry));
  // The first item added to an empty combo box becomes its current one, so both the choice and the
  // text are cleared and the box starts blank.
  box->setCurrentIndex(-1);
  box->setEditText(QString());
}

// Gives a list view its headers, widths and font, and answers for each column whether its width
// came from the settings. SetupZepView passes that answer on so that only the other columns are
// fitted.
std::vector<bool> frmAdvanced::setupListColumns(QTreeWidget* view, std::string_view section,
                                               const std::vector<ColumnSpec>& columns) {
  view->setColumnCount(static_cast<int>(columns.size()));
  auto* header = new QTreeWidgetItem;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    header->setText(static_cast<int>(i), QString::fromUtf8(columns[i].header));
    // The column's key travels with the header. ZepViewHasColumns also takes it as the sign that
    // this function has run.
    header->setData(static_cast<int>(i), Qt::UserRole, QString::fromUtf8(columns[i].key));
    header->setTextAlignment(static_cast<int>(i), columns[i].rightAligned ? Qt::AlignRight | Qt::AlignVCenter
                                                                          : Qt::AlignLeft | Qt::AlignVCenter);
  }
  view->setHeaderItem(header);
  view->header()->setStretchLastSection(false);
  // The twips asked for are kept beside the pixels, so that a width the user
  // did not change is saved as it was read.
  QVariantList asked;
  std::vector<bool> stored;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto width = StoredColumnWidth(section, columns[i]);
    const double twips = width.value_or(columns[i].defaultWidth);
    ui::setColumnWidthTwips(*view->header(), static_cast<int>(i), twips);
    asked.push_back(twips);
    stored.push_back(width.has_value());
  }
  // saveListColumns reads this property back under the same name; the two have to change together.
  view->header()->setProperty("vorTwips", asked);
  QFont font = view->font();
  font.setPointSizeF(kListFontSize);
  view->setFont(font);
  return stored;
}

void frmAdvanced::saveListColumns(QTreeWidget* view, std::string_view section, const std::vector<ColumnSpec>& columns) {
  std::vector<double> widths;
  const QVariantList asked = view->header()->property("vorTwips").toList();
  for (int i = 0; i < view->columnCount(); ++i) {
    const double shown = ui::columnWidthTwips(*view->header(), i);
    // A column counts as untouched when the twips asked for still give the pixel width it has now.
    // It is then saved with its old twips, so repeated loading and saving does not make widths
    // drift.
    const bool unchanged = i < asked.size() && toPx(asked[i].toDouble()) == view->header()->sectionSize(i);
    widths.push_back(unchanged ? asked[i].toDouble() : shown);
  }
  SaveColumnWidths(section, columns, widths);
}

// Restores the window's saved state in a fixed order, each step on its own so that a missing
// setting or control costs just that step. Only the first call does anything.
void frmAdvanced::Load() {
  if (loaded_) return;
  // Set before the work starts, so a call that comes back here from one of the steps returns at
  // once.
  loaded_ = true;
  // A run of several files, a delete or a rename may be under way when the
  // explorer is first referenced: its staged files must stay.
  const bool runActive = state_.MultipleSendActive || state_.MultipleDeleteActive || state_.ZepRenameActive;
  const auto step = [](const std::function<void()>& f) { quietly(f); };

  // Stays true until step 20. The steps in between catch their own failures, so an ordinary
  // exception does not leave the flag standing.
  state_.ExplorerLoading = true;  // 1
  step([&] {  // 2
    ntfsView_->hide();
    sortView_->hide();
  });
  step([&] {  // 3
    ntfsView_->clear();
    setupListColumns(ntfsView_, kNTFSSection, NTFSColumns());
  });
  step([&] {
    sortView_->clear();
    setupListColumns(sortView_, kSortSection, SortColumns());
  });
  for (const char* list : {"cbNTPath1", "cbNTFile1", "manDirectivePath"})  // 4
    step([&] { loadRecentEntries(static_cast<QComboBox*>(widget(list)), list); });
  step([&] { static_cast<QRadioButton*>(widget("opt24Bit"))->setChecked(true); });  // 5
  step([&] { static_cast<QPushButton*>(widget("cmdMemoryRead"))->setIcon(images_.at(kMemoryReadPicture)); });  // 6
  step([&] { SetIconImage(kIdleIcon); });
  step([&] {  // 7
    // The editing items start disabled, as nothing has been chosen in a view yet.
    for (const char* item : {"mnucopy", "mnuCut", "mnuPaste", "mnuRename", "mnuDelete"}) action(item)->setEnabled(false);
    SetEnabled("cmdAbort", true);
    action("sp10")->setVisible(true);
    action("sp2")->setVisible(false);
    action("sp5")->setVisible(false);
  });
  // Clears flags that runActive was computed from, as step 11 does with the delete flag; that is
  // why runActive is read at the top and not here.
  state_.DeleteYesToAll = false;  // 8
  state_.ZepRenameActive = false;
  const std::pair<const char*, const char*> marks[] = {  // 9
      {"mnuOR", "chkOverWrite"}, {"mnuStripRecTypes", "chkStripRecordType"},
      {"mnuStripCntrl", "chkStripCntrlChar"}, {"mnuCLNKLD", "chkLinkLoad"}};
  // A grey box counts as marked, since only 0 leaves the item clear.
  for (auto [item, box] : marks) step([&] { action(item)->setChecked(boxValue(classicBox(box)) != 0); });
  step([&] { action("mnuFileProperties")->setVisible(true); });  // 10
  state_.MultipleSendSource = SendSource::WorkstationPaths;  // 11
  state_.MultipleDeleteActive = false;
  step([&] {  // 12
    // The boxes are set up from the frame and the saved splitters before the window's own geometry
    // is restored in the next step.
    InitialLayout(layout_, CurrentFrame(), LoadSavedSplitters());
    applyLayout();
  });
  step([&] { state_.RestoreExplorerGeometry(); });  // 13
  step([&] { SetCaption(state_.BaseWindowCaption); });  // 14
  // Left out while a run is under way. The hook is optional and is tested before the call.
  step([&] {  // 15
    if (!runActive && state_.explorerSeams.PrepareStagingFolder) state_.explorerSeams.PrepareStagingFolder();
  });
  step([&] { drive1_->SetDrive(settings::readUserSetting(kProgramName, "Drive", "Drive1", "c:")); });  // 16: the drive
  // Drive1_Change sends the folder list to the drive's root, so the saved folder has to be applied
  // after the drive to win.
  step([&] { dir1_->SetPath(settings::readUserSetting(kProgramName, "DirPath", "Dir1Path", "c:")); });  // the folder
  step([&] { file1_->SetPath(dir1_->Path()); });  // the files
  // The folder the list reached, so that a saved folder that has gone
  // is not saved again.
  state_.NTFolderPath = dir1_->Path();
  state_.LastNTFolderPath = state_.NTFolderPath;
  step([&] { SetPanelText(1, dir1_->Path()); });  // its status panel
  step([&] {  // 17
    PlaceViewSelect(layout_);
    applyLayout();
  });
  step([&] { loadRecentEntries(static_cast<QComboBox*>(widget("cmbVolume")), "cmbVolume"); });  // 18
  // Needs no step around it, as it catches its failures itself and reports them in a message box.
  SetupZepView();  // 19
  state_.ExplorerLoading = false;  // 20
  step([&] { SetAbortPicture(kAbortIdlePicture); });  // 21

  // Connected at the end, so nothing set during the load passes through these handlers. It must
  // happen only once, because a second connection would run each handler twice; the loaded_ test
  // sees to that.
  connectOptions();
  watchClassicWindow();
}

void frmAdvanced::SetupZepView() {
  try {
    widget("lblVList")->setEnabled(true);
    zepView_->clear();
    const std::vector<bool> stored = setupListColumns(zepView_, kZepSection, ZepColumns());
    // A column with no stored width shows its caption whole; a stored width
    // is the user's and is the width the column gets.
    ui::fitColumnsToTexts(*zepView_, stored);
    // An optional hook, tested because it may not be set.
    if (state_.explorerSeams.UnloadMediaView) state_.explorerSeams.UnloadMediaView();
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), ui::kIconInformation, "Zep connection error");
  }
}

bool frmAdvanced::ZepViewHasColumns() const {
  // A tree always has some header item, so the test is for the key that setupListColumns stores in
  // column 0.
  return zepView_->headerItem() && zepView_->headerItem()->data(0, Qt::UserRole).isValid();
}

void frmAdvanced::ClearZepView() { zepView_->clear(); }

void frmAdvanced::AddZepViewRow(const std::array<std::string, 7>& cells) {
  // Creating the item with the view as parent appends the row and hands it to the view, which
  // deletes it when cleared.
  auto* row = new QTreeWidgetItem(zepView_);
  for (int i = 0; i < 7; ++i) row->setText(i, QString::fromStdString(cells[static_cast<std::size_t>(i)]));
  // A view sorted by the user stays sorted: once, when the build is over.
  const auto sort = sorts_.find(zepView_);
  // One sort serves a whole batch. The first row sets the flag and starts a zero timer, which
  // fires once control is back in the event loop; a thousand rows added in one go therefore lead
  // to one sort and not a thousand.
  if (sort != sorts_.end() && sort->second.active && !zepSortDue_) {
    zepSortDue_ = true;
    // Naming this as the context drops the pending call when the window is destroyed first.
    QTimer::singleShot(0, this, [this] {
      zepSortDue_ = false;
      sortView(zepView_);
    });
  }
}

void frmAdvanced::SetZepViewManualDrop() { zepView_->setAcceptDrops(true); }

std::string frmAdvanced::VolumeText() const {
  return static_cast<QComboBox*>(widget("cmbVolume"))->currentText().toStdString();
}

void frmAdvanced::SetVolumeText(const std::string& text) {
  // Changes the text shown and leaves the list of entries as it is.
  static_cast<QComboBox*>(widget("cmbVolume"))->setEditText(QString::fromStdString(text));
}

std::string frmAdvanced::FolderPath() const { return dir1_->Path(); }

std::vector<std::string> frmAdvanced::FileListNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < file1_->count(); ++i) names.push_back(file1_->item(i)->text().toStdString());
  return names;
}

// ---- drive and folder ----------------------------------------------------------------------

void frmAdvanced::Drive1_Change() {
  try {
    // Unlike most steps this failure is shown to the user, since a drive that cannot be read is an
    // answer to what they just chose.
    dir1_->SetPath(drive1_->RootFolder());
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), ui::kIconInformation, "Drive Error Message");
  }
}

// Follows the folder list to a new folder: the file list, the remembered paths and the status
// panel move along, and the two list views are emptied because their rows belong to the old
// folder.
void frmAdvanced::Dir1_Change() {
  stopFill();
  quietly([&] { file1_->SetPath(dir1_->Path()); });
  // Read back from the file list and not from the folder list, so the remembered path is that of
  // the files being listed.
  state_.NTFolderPath = file1_->Path();
  state_.LastNTFolderPath = state_.NTFolderPath;
  quietly([&] { SetPanelText(1, dir1_->Path()); });
  quietly([&] { file1_->Refresh(); });
  ntfsView_->clear();
  sortView_->clear();
  // Without this the emptied sort view would still count as filled.
  state_.ZepSortFilled = false;
}

// ---- activation and close --------------------------------------------------------------------

void frmAdvanced::Form_Activate() { state_.ExplorerActivated = true; }

// Decides whether the window may close and, if so, saves its settings. True means the close is
// refused, so closeEvent ignores the event.
bool frmAdvanced::Form_QueryUnload() {
  // A second close is allowed straight away, without saving everything again.
  if (unloaded_) return false;
  // A list that is still loading holds the window open, but not when the session is ending.
  if (state_.ListLoading() && !state_.SessionEnding) {
    state_.AppendTransferMessage(kRefusal);
    return true;
  }
  // Set before the steps, because the last of them unloads the classic window and a close that
  // comes back here must not start the saving over.
  unloaded_ = true;
  const auto step = [](const std::function<void()>& f) { quietly(f); };
  // The properties window ends through its own handler, which saves its
  // placement and columns (also when it is hidden at this moment).
  step([&] {
    if (properties_) properties_->done(QDialog::Rejected);
  });
  state_.ExplorerViewActive = false;
  step([&] {
    saveListColumns(zepView_, kZepSection, ZepColumns());
    settings::writeUserSetting(kProgramName, kZepSection, "FontSize", SettingNumber(kListFontSize));
  });
  step([&] { SaveExplorerGeometry(GetGeometry()); });
  step([&] { settings::writeUserSetting(kProgramName, "Drive", "Drive1", drive1_->Drive()); });
  // The last folder the list reached is saved, not the text that was read at the start.
  step([&] { settings::writeUserSetting(kProgramName, "DirPath", "Dir1Path", state_.LastNTFolderPath); });
  step([&] {
    // Taken from layout_, which keeps twips, and not from the bars on the screen.
    SaveSplitters(layout_.top("MsgSplitter"), layout_.left("NTZepSplitter"), layout_.left("NTSplitter"));
  });
  step([&] { saveListColumns(ntfsView_, kNTFSSection, NTFSColumns()); });
  step([&] { saveListColumns(sortView_, kSortSection, SortColumns()); });
  // The volume list is saved with its empty entries, while the three path lists below leave theirs
  // out.
  step([&] { SaveRecentEntries("cmbVolume", comboEntries("cmbVolume"), EmptyEntries::Written); });
  for (const char* list : {"cbNTFile1", "cbNTPath1", "manDirectivePath"})
    step([&] { SaveRecentEntries(list, comboEntries(list), EmptyEntries::Skipped); });
  step([&] {
    // An empty path means there is no copy to delete.
    if (!state_.MediaDBCopyPath.empty()) std::filesystem::remove(state_.MediaDBCopyPath);
  });
  step([&] {
    // The window is asked for as a pointer and tested, so the step does nothing when none is
    // loaded.
    if (auto* main = state_.loadedMainWindow()) main->Unload();
  });
  return false;
}

std::vector<std::string> frmAdvanced::comboEntries(const char* name) const {
  auto* box = static_cast<QComboBox*>(widget(name));
  std::vector<std::string> entries;
  for (int i = 0; i < box->count(); ++i) entries.push_back(box->itemText(i).toStdString());
  return entries;
}

void frmAdvanced::closeEvent(QCloseEvent* event) {
  if (Form_QueryUnload()) {
    // Ignoring the event is what keeps the window open in Qt.
    event->ignore();
    return;
  }
  // The closed window still exists as an object, so without this it would go on seeing the
  // application's events until it is destroyed.
  qApp->removeEventFilter(this);
  event->accept();
}

// ---- splitters ------------------------------------------------------------------------------

bool& frmAdvanced::dragFlag(Splitter s) {
  switch (s) {
    case Splitter::Message: return state_.MessageSplitterDragging;
    case Splitter::Pane: return state_.PaneSplitterDragging;
    default: return state_.FolderSplitterDragging;
  }
}

// Starts a drag. The grey ghost is laid over the bar and shown; the bar and the panes do not move
// until the button is released.
void frmAdvanced::splitterPress(Splitter s, int button) {
  if (button != 1) return;
  PlaceGhost(layout_, s);
  auto* ghost = placed_.at(NamesOf(s).ghost);
  const Box& b = layout_.at(NamesOf(s).ghost);
  ghost->setGeometry(toPx(b.left), toPx(b.top), toPx(b.width), toPx(b.height));
  ghost->show();
  ghost->raise();
  dragFlag(s) = true;
}

// Follows the mouse with the ghost alone. A move without a press before it, or with another button
// held as well, is ignored.
void frmAdvanced::splitterMove(Splitter s, int button, double x, double y) {
  if (button != 1 || !dragFlag(s)) return;
  // The message bar lies flat and moves up and down, so it takes y; the two upright bars take x.
  // GhostPosition turns the mouse position into one for the ghost.
  const double at = GhostPosition(layout_, s, CurrentFrame(), s == Splitter::Message ? y : x);
  // The position is kept in layout_, where splitterRelease reads it as the end of the drag.
  MoveGhost(layout_, s, at);
  const Box& b = layout_.at(NamesOf(s).ghost);
  placed_.at(NamesOf(s).ghost)->setGeometry(toPx(b.left), toPx(b.top), toPx(b.width), toPx(b.height));
}

// Ends a drag: the ghost's edge becomes the new place of the bar, the matching rule rearranges the
// boxes in layout_, and applyLayout moves the controls.
void frmAdvanced::splitterRelease(Splitter s, int button) {
  if (button != 1) return;
  const double at = GhostEdge(layout_, s);
  const Frame f = CurrentFrame();
  switch (s) {
    case Splitter::Message: ApplyMessageSplitter(layout_, at, f); break;
    case Splitter::Pane: ApplyPaneSplitter(layout_, at, f); break;
    case Splitter::Folder: ApplyFolderSplitter(layout_, at); break;
  }
  applyLayout();
  // With the memory read panel showing (tab index 4), the focus visits both path boxes and ends on
  // the button. Each control is tried on its own, so one that is missing does not stop the others.
  if (s == Splitter::Pane && viewSelect_->currentIndex() == 4)
    for (const char* c : {"cbNTPath1", "cbNTFile1", "cmdMemoryRead"}) quietly([&] { widget(c)->setFocus(); });
  placed_.at(NamesOf(s).ghost)->hide();
  dragFlag(s) = false;
}

// Puts the cursor and the two upright bars back to normal when the left button is let go over the
// catalog view or the classic window.
void frmAdvanced::leftButtonReleasedElsewhere() {
  quietly([&] { unsetCursor(); });
  quietly([&] { widget("NTZepSplitter")->setVisible(true); });
  quietly([&] { widget("NTSplitter")->setVisible(true); });
}

// The filter sits on the application, since releases over the classic window or inside a child
// control do not reach this window's own mouse handlers.
void frmAdvanced::watchClassicWindow() { qApp->installEventFilter(this); }

// Sees the events of the whole application, so the cheap tests come before the search for a
// widget. The transfer and view handlers go first, and a true from either ends the event there; a
// button release is only watched and passes on to its target.
bool frmAdvanced::eventFilter(QObject* watched, QEvent* event) {
  if (transferEvent(watched, event)) return true;
  if (viewEvent(watched, event)) return true;
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (auto* w = qobject_cast<QWidget*>(watched)) {
      // A tree view gets its mouse events through its viewport, a child widget, so descendants
      // have to count as well.
      const bool overZepView = w == zepView_ || zepView_->isAncestorOf(w);
      QWidget* classic = state_.loadedMainWindow() ? dynamic_cast<QWidget*>(state_.loadedMainWindow()) : nullptr;
      const bool overClassic = classic && w->window() == classic;
      if (overZepView || overClassic) leftButtonReleasedElsewhere();
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- options and tab commands ----------------------------------------------------------------

void frmAdvanced::connectOptions() {
  for (const char* box : {"chkmnuOR", "ChkStripRecordTypes", "ChkStripControlchar", "ChkConvLINKToText", "ChkTimeStamp"})
    connect(static_cast<QCheckBox*>(widget(box)), &QCheckBox::stateChanged, this, [this, box] { optionBoxChanged(box); });
  // Each connection stands alone, because classicBox throws for a box the classic window does not
  // have and the others must still be connected.
  for (const char* box : {"chkOverWrite", "chkStripRecordType", "chkStripCntrlChar", "chkLinkLoad", "ChkTimeStamp"})
    quietly([&] {
      connect(classicBox(box), &QCheckBox::stateChanged, this, [this, box] { classicBoxChanged(box); });
    });
}

// Carries a toolbar box's state to the classic window and the menu. Writing the classic box calls
// classicBoxChanged, which writes the same value back; Qt signals a state only when it changes, so
// it ends there. Ticking chkmnuOR sets chkOverWrite to 1, and the write back of 1 raises no
// further signal.
void frmAdvanced::optionBoxChanged(const char* name) {
  const int v = boxValue(static_cast<QCheckBox*>(widget(name)));
  // setChecked does not raise triggered, so marking an item from here does not start
  // optionItemChosen.
  const auto mark = [&](const char* item) { quietly([&] { action(item)->setChecked(v != 0); }); };
  const auto classic = [&](const char* box) { quietly([&] { setBoxValue(classicBox(box), v); }); };
  const std::string_view n(name);
  if (n == "chkmnuOR") {
    // This box is written from here and from the menu handler, but no handler is connected to it,
    // so a change made in it is not carried back.
    classic("chkOverWrite1");
    classic("chkOverWrite");
    mark("mnuOR");
  } else if (n == "ChkStripRecordTypes") {
    mark("mnuStripRecTypes");
    classic("chkStripRecordType");
  } else if (n == "ChkStripControlchar") {
    mark("mnuStripCntrl");
    classic("chkStripCntrlChar");
  } else if (n == "ChkConvLINKToText") {
    mark("mnuCLNKLD");
    classic("chkLinkLoad");
  } else if (n == "ChkTimeStamp") {
    classic("ChkTimeStamp");
    classic("chkTimeStamp1");
    mark("mnutimestamp");
  }
}

void frmAdvanced::optionItemChosen(const char* name) {
  QAction* item = action(name);
  // The item's own mark belongs to the check box's handler: the toggle the
  // menu made is taken back, and its old state says what to write.
  const bool wasMarked = !item->isChecked();
  // Choosing an unmarked item arrives with the mark already on, so wasMarked is false, the mark is
  // taken off again and v is 1. Writing that 1 to the boxes below brings the mark back through
  // their handlers.
  item->setChecked(wasMarked);
  const int v = wasMarked ? 0 : 1;
  const auto classic = [&](const char* box) { quietly([&] { setBoxValue(classicBox(box), v); }); };
  const auto own = [&](const char* box) { quietly([&] { setBoxValue(static_cast<QCheckBox*>(widget(box)), v); }); };
  const std::string_view n(name);
  if (n == "mnuOR") {
    classic("chkOverWrite1");
    classic("chkOverWrite");
    own("chkmnuOR");
  } else if (n == "mnuStripRecTypes") {
    classic("chkStripRecordType");
    own("ChkStripRecordTypes");
  } else if (n == "mnuStripCntrl") {
    classic("chkStripCntrlChar");
    own("ChkStripControlchar");
  } else if (n == "mnuCLNKLD") {
    own("ChkConvLINKToText");
    classic("chkLinkLoad");
  } else if (n == "mnutimestamp") {
    classic("ChkTimeStamp");
    classic("chkTimeStamp1");
    own("ChkTimeStamp");
  }
}

// The way back, from a classic window box to the toolbar box and the menu item that belong to it.
void frmAdvanced::classicBoxChanged(const char* name) {
  // Each row names a classic box, then its toolbar box and its menu item. The last row has the
  // same name twice: two different boxes, one in each window. A new option needs a row here as
  // well as a branch in the two handlers above.
  const std::pair<const char*, std::pair<const char*, const char*>> twins[] = {
      {"chkOverWrite", {"chkmnuOR", "mnuOR"}},
      {"chkStripRecordType", {"ChkStripRecordTypes", "mnuStripRecTypes"}},
      {"chkStripCntrlChar", {"ChkStripControlchar", "mnuStripCntrl"}},
      {"chkLinkLoad", {"ChkConvLINKToText", "mnuCLNKLD"}},
      {"ChkTimeStamp", {"ChkTimeStamp", "mnutimestamp"}},
  };
  for (const auto& [classic, own] : twins) {
    // Compared as text, since two equal string literals need not share one address.
    if (std::string_view(classic) != name) continue;
    int v = 0;
    // If the classic box cannot be read, v stays 0 and the option is shown as off.
    quietly([&] { v = boxValue(classicBox(classic)); });
    quietly([&] { setBoxValue(static_cast<QCheckBox*>(widget(own.first)), v); });
    quietly([&] { action(own.second)->setChecked(v != 0); });
  }
}

// Leaves the explorer for the classic window and opens it at the given tab. The tab is selected
// before the window is shown, and each step runs even when the one before it failed.
void frmAdvanced::tabCommand(int tab, bool tabsView) {
  state_.ExplorerViewActive = false;
  quietly([&] { Hide(); });
  quietly([&] { state_.frmFileTransfer().SelectTab(tab); });
  quietly([&] { state_.frmFileTransfer().Show(); });
  // Only the View menu's command resets the window: it gets the normal state and a fixed height,
  // while its position and width are kept.
  if (tabsView)
    quietly([&] {
      QWidget* classic = classicWindow();
      ui::Placement p = ui::placementOf(*classic);
      p.height = 9435;
      p.windowState = ui::kWindowNormal;
      ui::applyPlacement(*classic, p);
    });
}

// ---- ExplorerView ------------------------------------------------------------------------------

void frmAdvanced::Hide() { hide(); }
void frmAdvanced::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void frmAdvanced::SetIconImage(int image) {
  // An index past the table throws here, before iconImage_ is changed, so the stored number names
  // the picture that is really shown.
  setWindowIcon(images_.at(static_cast<std::size_t>(image)));
  iconImage_ = image;
}

void frmAdvanced::Show() {
  show();
  raise();
  // Raising puts the window on top and activating asks for the keyboard; showing alone promises
  // neither for a window that is already visible.
  activateWindow();
}

void frmAdvanced::SetFocus() {
  activateWindow();
  setFocus();
}

// Goes through closeEvent, so the window may refuse and stay open while a list is loading.
void frmAdvanced::Unload() { close(); }

void frmAdvanced::AppendFTmsgBox(const std::string& text) {
  QString s = QString::fromStdString(text);
  // Reduced to a single character, so that a line end makes one new line in the document.
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  // A separate cursor writes at the end, wherever the user has clicked or selected. Making it the
  // pane's cursor afterwards drops that selection and scrolls to the new text.
  QTextCursor end(messagePane_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(s);
  messagePane_->setTextCursor(end);
  messagePane_->ensureCursorVisible();
}

void frmAdvanced::SetPanelText(int panel, const std::string& text) {
  // Panels count from 1. Writing to one that does not exist is an error, while PanelText answers
  // an empty text for it.
  if (panel < 1 || panel > static_cast<int>(panels_.size())) throw values::RuntimeError(values::err::SubscriptOutOfRange);
  static_cast<QLabel*>(panels_[static_cast<std::size_t>(panel - 1)])->setText(QString::fromStdString(text));
}

std::string frmAdvanced::PanelText(int panel) const {
  if (panel < 1 || panel > static_cast<int>(panels_.size())) return {};
  return static_cast<QLabel*>(panels_[static_cast<std::size_t>(panel - 1)])->text().toStdString();
}

// Takes the name of a control or a menu item. Widgets are tried first, so for a menu, whose action
// has the same name, the menu itself is switched. A name that fits neither throws.
void frmAdvanced::SetEnabled(std::string_view control, bool enabled) {
  if (auto* w = findChild<QWidget*>(qs(control))) return w->setEnabled(enabled);
  action(control)->setEnabled(enabled);
}

void frmAdvanced::SetAbortPicture(int image) {
  // Throws for an index outside images_ or a missing button, in which case abortPicture_ keeps its
  // old value.
  static_cast<QToolButton*>(widget("cmdAbort"))->setIcon(images_.at(static_cast<std::size_t>(image)));
  abortPicture_ = image;
}

void frmAdvanced::RefreshFileList() { file1_->Refresh(); }

void frmAdvanced::AddRecentEntry(std::string_view combo, const std::string& text) {
  auto* box = qobject_cast<QComboBox*>(widget(combo));
  // A name that belongs to some other kind of control is passed over, while an unknown name has
  // already thrown in widget.
  if (!box) return;
  // The newest entry goes on top. Nothing here looks for the same text further down, so a caller
  // that wants no duplicates has to test first.
  box->insertItem(0, QString::fromStdString(text));
  // Inserting into a list that already has entries does not change the text shown, so it is set as
  // well.
  box->setEditText(QString::fromStdString(text));
}

}  // namespace vor::pemblow
