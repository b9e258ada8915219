/*
 * Builds the client's classic main window and carries it from load to close. The constructor makes
 * the controls under fixed object names, Load fills and restores them once, and Form_QueryUnload
 * saves the settings and lets go of the client state's resources once. Callers reach a control by
 * that object name through methods such as Text, SetText and SetEnabled, so the names given while
 * building are a contract with them. Load runs in guarded steps: one that fails is reported and
 * the next still runs, while the close swallows errors in the same way. Window messages go through
 * the bound handle to the client state, and the state's event pump queues its ticks back to this
 * window.
 */
#include "file_transfer/client/pemblow/frm_file_transfer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>

#include <climits>
#include <filesystem>

#include "file_transfer/client/common/client_settings.h"
#include "file_transfer/client/pemblow/caption_tab_bar.h"
#include "file_transfer/client/pemblow/frm_catalog_listing.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/editable_combo.h"
#include "platform/ui/geometry.h"
#include "platform/ui/masked_edit.h"
#include "platform/ui/outside_close.h"
#include "platform/ui/path_drops.h"
#include "platform/ui/standard_icon.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"
#include "platform/values/twips.h"
#include "platform/windows/widget_window.h"
#include "platform/windows/windows.h"

namespace vor::pemblow {
namespace {

// Raised when a number lies outside what a control can take: a check value, a list entry or a tab.
constexpr int kInvalidPropertyValue = 380;

// The design's client area and the outer height the load gives the window.
constexpr double kClientWidth = 8595;
constexpr double kClientHeight = 10185;
// In twips, like the two above. Those size the window in the constructor; restorePosition puts
// this height in their place during the load.
constexpr double kLoadedHeight = 9435;

// A twip is 1/1440 inch, so at 96 dots per inch 15 twips make a pixel and 405 twips are 27 pixels.
int px(double twips) { return values::pixelsFromTwips(twips); }
// Position and size are converted each on its own, so a right or bottom edge is the sum of two
// converted numbers and may lie a pixel off the converted sum.
QRect twipsRect(double left, double top, double width, double height) {
  return QRect(px(left), px(top), px(width), px(height));
}

// The length is passed along because a string_view need not end in a null character. Text is UTF-8
// on both sides, so q and str undo each other.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
std::string str(const QString& s) { return s.toStdString(); }

values::RuntimeError invalidProperty() { return values::RuntimeError(kInvalidPropertyValue, "Invalid property value"); }

// Makes a named, placed child widget. The parent goes last to the constructor, so W must take its
// own arguments before it, as QLabel(text, parent) does. The parent owns the result and deletes
// it; the pointers kept elsewhere are for use only. The name is what findChild and named look for
// later.
template <class W, class... Args>
W* make(QWidget* parent, const char* name, QRect at, Args&&... args) {
  auto* w = new W(std::forward<Args>(args)..., parent);
  w->setObjectName(QLatin1String(name));
  w->setGeometry(at);
  return w;
}

QLabel* label(QWidget* parent, const char* name, const char* text, QRect at) {
  return make<QLabel>(parent, name, at, QString::fromUtf8(text));
}

QComboBox* combo(QWidget* parent, const char* name, QRect at) {
  auto* c = make<QComboBox>(parent, name, at);
  ui::makeEditable(*c);
  // Without this, pressing Enter would add the typed text to the list, and saveRecentList would
  // then store it among the recent entries.
  c->setInsertPolicy(QComboBox::NoInsert);
  return c;
}

QPushButton* button(QWidget* parent, const char* name, const char* text, QRect at) {
  return make<QPushButton>(parent, name, at, QString::fromUtf8(text));
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* text, QRect at) {
  auto* c = make<QCheckBox>(parent, name, at, QString::fromUtf8(text));
  // A user's click can reach the grayed state as well, so code that reads a box must expect 2;
  // BoxTicked counts it as ticked.
  c->setTristate(true);  // 0 clear, 1 ticked, 2 grayed
  return c;
}

QRadioButton* option(QWidget* parent, const char* name, const char* text, QRect at) {
  return make<QRadioButton>(parent, name, at, QString::fromUtf8(text));
}

QGroupBox* frame(QWidget* parent, const char* name, const char* caption, QRect at) {
  return make<QGroupBox>(parent, name, at, QString::fromUtf8(caption));
}

// A check box's value as the window stores and compares it: 0 clear, 1
// ticked, 2 grayed.
int checkValue(const QCheckBox* box) {
  switch (box->checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    default: return 0;
  }
}

void setCheckValue(QCheckBox* box, long value) {
  // Saved settings and table fields come through here too. A 3 or a -1 is refused before the box
  // is touched, so it keeps the state it had.
  if (value < 0 || value > 2) throw invalidProperty();
  box->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

// Chooses a combo box's entry by its number: -1 for none, else an entry of
// its list.
void setChosenIndex(QComboBox* box, long index) {
  // The test is made while the number is still a long, so the cast below cannot turn a large value
  // into a valid entry. With two entries -1, 0 and 1 pass; with an empty list just -1 does.
  if (index < -1 || index >= box->count()) throw invalidProperty();
  box->setCurrentIndex(static_cast<int>(index));
}

// Option buttons of one container are exclusive, so clearing them all
// needs their exclusivity off for a moment.
void clearOptions(const std::array<QRadioButton*, 5>& options) {
  for (auto* o : options) o->setAutoExclusive(false);
  // Qt refuses to uncheck the checked button of an exclusive set, so this pass would leave that
  // one checked if the pass above had not run.
  for (auto* o : options) o->setChecked(false);
  for (auto* o : options) o->setAutoExclusive(true);
}

// The value of a field that may hold no value.
bool noValue(const values::Variant& v) {
  // Null, Empty and text of no length count as no value. A variant that holds no string gives no
  // text pointer below, so a number, 0 included, counts as a value.
  if (v.isNull() || v.isEmpty()) return true;
  const auto* text = v.getIf<std::string>();
  return text && text->empty();
}

QString shownText(std::string text) {
  // The pane keeps paragraphs; CR LF (and a lone CR) end a line.
  QString s = QString::fromStdString(text);
  // The pairs must go first: were lone CRs replaced before them, each CR LF would turn into two
  // line ends. As it stands, "a CR LF b CR c" becomes three lines.
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

// The tab control: its tabs as wide as their captions, nothing elided.
class TabControl : public QTabWidget {
 public:
  explicit TabControl(QWidget* parent) : QTabWidget(parent) {
    auto* bar = new CaptionTabBar;
    bar->setIconSize(QSize(14, 14));
    // QTabWidget wants its bar before the first tab is added, and setTabBar is protected, hence a
    // subclass that does it in its constructor. The tab widget takes ownership of the bar.
    setTabBar(bar);
  }
};

// The client area: keeps the status area at its bottom as the window's
// height changes.
class ClientArea : public QWidget {
 public:
  // Empty until the window sets it; resizeEvent tests it, since a resize may come before then.
  std::function<void()> resized;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (resized) resized();
  }
};

}  // namespace

// Makes and wires the controls but fills in no saved data; that is left to Load. The state is held
// by reference and used again in the destructor, so it must outlive the window.
frmFileTransfer::frmFileTransfer(ClientState& state) : state_(state) {
  setObjectName(QStringLiteral("frmFileTransfer"));
  setWindowTitle(QStringLiteral("File Transfer Functions"));
  auto* client = new ClientArea;
  client->setObjectName(QStringLiteral("ClientArea"));
  // This can be set before the status area exists, because layoutClientArea returns while
  // picture1_ is null.
  client->resized = [this] { layoutClientArea(); };
  client_ = client;
  setCentralWidget(client_);
  buildMenus();
  buildToolBar(client_);
  buildTabs(client_);
  transMsg_ = make<QPlainTextEdit>(client_, "TransMsg", twipsRect(180, 6840, 8235, 1380));
  transMsg_->setReadOnly(true);
  
  // Long message lines are not wrapped at the pane's edge.
  transMsg_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // setReadOnly sets interaction flags of its own, so these must follow it. The keyboard flag lets
  // a user select message lines without the mouse.
  transMsg_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  // Made without a place: layoutClientArea gives it one whenever the client area is resized.
  picture1_ = make<QFrame>(client_, "Picture1", QRect());
  auto* status = make<QLineEdit>(picture1_, "ftStatusBar", twipsRect(15, 15, 3585, 315));
  status->setReadOnly(true);
  progress_ = make<QProgressBar>(picture1_, "ProgressBar1", twipsRect(5115, 60, 3300, 255));
  progress_->setTextVisible(false);
  label(picture1_, "lblProgress", "% Completed:", twipsRect(3690, 45, 1350, 255));
  buildHiddenFields(client_);
  connectRequests();
  connectMenus();

  // The design's height is that of the client area alone, so the menu bar's height is added to it.
  resize(px(kClientWidth), px(kClientHeight) + menuBar()->sizeHint().height());
  // Ties a handle to the window. Messages that arrive at it, those of PostToSelf included, go to
  // the client state together with their sender. Load later gives the state the same handle.
  hwnd_ = windows::bindWidget(this, [this](std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
    return state_.DispatchMainWindowMessage(msg, wParam, lParam, windows::messageSender());
  });
}

frmFileTransfer::~frmFileTransfer() {
  // Form_QueryUnload stops the pump as well, but a window destroyed without being closed never
  // runs it. The state lives on after the window, so neither a tick nor a list callback may be
  // left pointing at it.
  state_.ServerEvents.stop();
  state_.MultiSelectlist.onChange = nullptr;
}

// ---- layout ------------------------------------------------------------------------

void frmFileTransfer::buildMenus() {
  auto* bar = menuBar();
  auto menu = [&](QWidget* parent, const char* name, const char* caption) {
    auto* m = new QMenu(QString::fromUtf8(caption), parent);
    m->setObjectName(QLatin1String(name));
    // The menu and its action need different names. named looks for the menu by the plain name and
    // hands out the action, whose state shows in the bar.
    m->menuAction()->setObjectName(QLatin1String(name) + QStringLiteral("Action"));
    return m;
  };
  // Each item's object name is the key that Checked, SetChecked, SetEnabled and SetVisible take.
  // An item made without checkable never reads as ticked.
  auto item = [&](QMenu* m, const char* name, const char* caption, bool checkable) {
    auto* a = m->addAction(QString::fromUtf8(caption));
    a->setObjectName(QLatin1String(name));
    a->setCheckable(checkable);
    return a;
  };
  auto* file = menu(bar, "mnuviewer", "&File");
  item(file, "mnuBtoV", "&Browse to View", false);
  item(file, "mnuNTSel", "View WinNt &Selection", false);
  item(file, "mnuLog", "File Transfer &Log", false);
  file->addSeparator()->setObjectName(QStringLiteral("spExit"));
  item(file, "mnuExit", "&Exit File Transfer", false);
  bar->addMenu(file);
  auto* options = menu(bar, "mnuOpt", "&Options");
  item(options, "mnuTooltips", "ToolTips Enabled", true);
  options->addSeparator()->setObjectName(QStringLiteral("sp6"));
  auto* startView = menu(options, "mnuDefaultView", "Default Startup View");
  item(startView, "mnuZepExplorer", "Explorer View", true);
  item(startView, "mnuZepFTView", "Tabs View", true);
  options->addMenu(startView);
  bar->addMenu(options);
  auto* view = menu(bar, "mnuView", "&View");
  item(view, "mnuVDetail", "Explorer View", false);
  bar->addMenu(view);
  auto* commands = menu(bar, "mnuCommands", "&Commands");
  item(commands, "mnuMediaStatus", "&Media Status", false);
  item(commands, "mnucatalog", "&Catalog", false);
  item(commands, "mnuSend", "&Send ", false);
  item(commands, "mnureceive", "&Receive", false);
  item(commands, "mnuRename", "Re&name", false);
  item(commands, "mnuDelete", "&Delete", false);
  commands->addSeparator()->setObjectName(QStringLiteral("sp1"));
  item(commands, "mnuAbortZepconnection", "Abort Connection", false);
  bar->addMenu(commands);
  auto* help = menu(bar, "mnuAbout", "&Help");
  item(help, "mnuUsing", "&Using File Transfer", false);
  item(help, "mnuFTAbout", "About &File Transfer", false);
  bar->addMenu(help);
}

void frmFileTransfer::buildToolBar(QWidget* client) {
  auto* bar = make<QFrame>(client, "Picture2", QRect(0, 0, px(kClientWidth), px(495)));
  bar->setFrameShape(QFrame::StyledPanel);
  struct Tool {
    const char* name;
    QStyle::StandardPixmap picture;
    const char* tip;
  };
  // The order here is the order from left to right, and the loop below sets its separators by
  // position, so an entry put in or moved shifts the groups.
  const Tool tools[] = {
      {"cmdBrowseFile4", QStyle::SP_DialogOpenButton, "Browse Catalog "},
      {"cmdCatalog", QStyle::SP_FileDialogContentsView, "Get Catalog for specified volume"},
      {"Command1", QStyle::SP_FileDialogInfoView, "View File Transfer event log"},
      {"cmdOK", QStyle::SP_DialogCloseButton, "Exit File Transfer Application"},
      {"cmdAbort", QStyle::SP_BrowserStop, "Abort Zep connecion"},
      {"cmdMediaStatus", QStyle::SP_DriveHDIcon, "Media Status-current volumes on-line"},
  };
  // Buttons stand 30 pixels apart and a separator adds 8. The six come out at 6, 36, 66, then 104,
  // 134, then 172, with the lines at 98 and 166.
  int x = 6;
  for (std::size_t i = 0; i < std::size(tools); ++i) {
    auto* b = make<QToolButton>(bar, tools[i].name, QRect(x, 3, 28, 27));
    b->setIcon(ui::standardIcon(*style(), tools[i].picture));
    b->setToolTip(QString::fromUtf8(tools[i].tip));
    x += 30;
    if (i == 2 || i == 4) {
      auto* line = make<QFrame>(bar, i == 2 ? "Line1" : "Line2", QRect(x + 2, 4, 2, 25));
      line->setFrameShape(QFrame::VLine);
      x += 8;
    }
  }
}

void frmFileTransfer::buildTabs(QWidget* client) {
  tabs_ = make<TabControl>(client, "FTTab", twipsRect(127, 510, 8340, 6300));
  const char* captions[] = {"File Transfer Options", "Automated Directive", "Manual Directive ",
                            "     Read       Memory"};
  // A tab's number is its place in this list, 0 to 3. The icons in Load, SelectTab and
  // SetTabEnabled count the same way.
  for (const char* caption : captions) {
    auto* page = new QWidget;
    tabs_->addTab(page, QString::fromUtf8(caption));
  }
  // This page must be built before the memory read page, which looks up two of its check boxes and
  // links them to its own.
  buildFileOptionsPage(tabs_->widget(0));
  buildSchedulePage(tabs_->widget(1));
  buildManualDirectivePage(tabs_->widget(2));
  buildMemoryReadPage(tabs_->widget(3));
}

// The names given here are looked up again by the lists of boxes in Load and Form_QueryUnload,
// which use what findChild returns without a test. A control renamed here must be renamed there
// too.
void frmFileTransfer::buildFileOptionsPage(QWidget* page) {
  auto* zep = frame(page, "Frame1", "Ferrule", QRect(8, 8, 266, 152));
  label(zep, "Label1", "Volume:", QRect(8, 26, 82, 20));
  combo(zep, "cbVolume", QRect(95, 24, 160, 24))->setToolTip(QStringLiteral("Select Desired Volume or blank to continue."));
  label(zep, "Label2", "File Name:", QRect(8, 56, 82, 20));
  combo(zep, "cbFileName", QRect(95, 54, 160, 24))->setToolTip(QStringLiteral("Select Desired (Filename.password)"));
  label(zep, "lblCount", "Files Selected:", QRect(8, 86, 87, 20));
  make<QLineEdit>(zep, "txtCount", QRect(95, 84, 60, 24));
  button(zep, "cmdRename", "Rename", QRect(95, 116, 75, 26))->setToolTip(QStringLiteral("Rename Zep File"));
  button(zep, "cmdDelete", "Delete", QRect(180, 116, 75, 26))->setToolTip(QStringLiteral("Delete Zep File"));

  const QString folderTip = QStringLiteral("Select a Desired Folder by Selecting folder then clicking Open Open.");
  const QString fileTip = QStringLiteral("Select a Desired File by Selecting folder then select a file with Open.");
  auto* nt = frame(page, "Frame3", "Workstation", QRect(282, 8, 262, 152));
  label(nt, "Label4", "WinNT Folder:", QRect(10, 24, 120, 20));
  auto* ntPath = combo(nt, "cbNTPath", QRect(10, 44, 170, 24));
  ntPath->setToolTip(folderTip);
  // lineEdit() is null for a box that cannot be edited, so this relies on combo having made it
  // editable.
  ui::takeDroppedPaths(*ntPath->lineEdit());
  button(nt, "cmdBrowseNTPath", "Browse", QRect(186, 43, 66, 26))->setToolTip(folderTip);
  label(nt, "lblWinNTfile", "WinNT File:", QRect(10, 82, 120, 20));
  auto* ntFile = combo(nt, "cbNTFile", QRect(10, 102, 170, 24));
  ntFile->setToolTip(QStringLiteral("Select desired file name. WinNT folder selection used as default.."));
  ui::takeDroppedPaths(*ntFile->lineEdit());
  button(nt, "cmdBrowseNTFile", "Browse", QRect(186, 101, 66, 26))->setToolTip(fileTip);

  auto* opts = frame(page, "Frame2", "Ferrule Options", QRect(8, 168, 536, 108));
  checkBox(opts, "chkStripCntrlChar", "Strip Control Characters", QRect(14, 24, 250, 22));
  checkBox(opts, "chkOverWrite", "Overwrite Existing", QRect(14, 50, 250, 22));
  checkBox(opts, "chkStripRecordType", "Strip Record Types", QRect(14, 76, 250, 22));
  checkBox(opts, "chkLinkLoad", "Convert LINKLD to Text", QRect(280, 24, 240, 22));
  checkBox(opts, "ChkTimeStamp", "Time Stamp File", QRect(280, 50, 240, 22));

  button(page, "cmdSend", "Send", QRect(150, 292, 110, 30))->setToolTip(QStringLiteral("Send NT file to Zep"));
  button(page, "cmdReceive", "Receive", QRect(290, 292, 110, 30))
      ->setToolTip(QStringLiteral("Receive Zep file and save to NT specified folder"));
}

void frmFileTransfer::buildSchedulePage(QWidget* page) {
  // The controls of one array share an object name: three are called txtTime, for example. A
  // lookup by name gives just one of them, so this property tells them apart, and the code here
  // uses the member arrays instead.
  auto indexed = [](QWidget* w, int index) {
    w->setProperty("Index", index);
    return w;
  };
  label(page, "lblDirectivePath", "Directive File Path", QRect(10, 8, 200, 20));
  ui::takeDroppedPaths(*make<QLineEdit>(page, "txtDirectivePath", QRect(10, 28, 534, 24)));

  auto* start = frame(page, "Frame7", "Start Date/Time", QRect(8, 58, 262, 92));
  label(start, "lblStartTime", "Start Time", QRect(10, 24, 70, 20));
  label(start, "lblOnDate", "On Date", QRect(10, 56, 70, 20));
  // The third column holds AM or PM for the time but the year for the date, so the date's field is
  // wider there, 52 pixels against 40.
  const int timeLeft[] = {85, 125, 165}, timeWidth[] = {32, 32, 40};
  for (int i = 0; i < 3; ++i) {
    txtTime_[i] = make<QLineEdit>(start, "txtTime", QRect(timeLeft[i], 22, timeWidth[i], 24));
    indexed(txtTime_[i], i);
    txtDate_[i] = make<QLineEdit>(start, "txtDate", QRect(timeLeft[i], 54, i == 2 ? 52 : timeWidth[i], 24));
    indexed(txtDate_[i], i);
  }
  label(start, "lblColon", ":", QRect(118, 24, 6, 20));
  label(start, "lblBackSlash", "/", QRect(118, 56, 6, 20));

  auto* repeat = frame(page, "Frame5", "Repeat Interval", QRect(278, 58, 266, 156));
  // An option's place is the table's RepeatIntervalType less one: code 3 is entry 2, optdayofWeek.
  // Reordering these would make GetCurrentData check the wrong button.
  const char* repeatNames[] = {"optOnce", "optEvery", "optdayofWeek", "optWeekofMonth", "optDay"};
  const char* repeatTexts[] = {"Only Once", "Every", "Day of the Week...", "Week of the Month...", "Day"};
  for (int i = 0; i < 5; ++i)
    repeatOptions_[i] = option(repeat, repeatNames[i], repeatTexts[i], QRect(10, 22 + 26 * i, i == 1 || i == 4 ? 62 : 160, 22));
  // This field stands beside "Every", whose row is at 22 + 26 = 48, and txtDayofMonth beside "Day"
  // at 22 + 104 = 126. Those two options are therefore just 62 pixels wide and end at 72, short of
  // the fields at 76.
  make<QLineEdit>(repeat, "txtEveryHour", QRect(76, 47, 40, 24));
  make<QComboBox>(repeat, "cmbotimeselector", QRect(122, 47, 96, 24));
  make<QLineEdit>(repeat, "txtDayofMonth", QRect(76, 125, 40, 24));
  label(repeat, "lblOfEM", "of every Month", QRect(122, 127, 120, 20));

  auto* automatic = frame(page, "Frame6", "Automatic Scheduling", QRect(8, 156, 262, 58));
  option(automatic, "optTransActDisable", "Disabled", QRect(10, 26, 100, 22));
  option(automatic, "optTransActEnable", "Enabled", QRect(130, 26, 100, 22));

  auto* days = frame(page, "Frame8", "Day of the Week", QRect(8, 220, 262, 142));
  // Monday is entry 0 here and in the column names GetCurrentData reads, and the two orders must
  // agree. The list of ComboDayofWeek starts with Sunday instead.
  const char* dayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  for (int i = 0; i < 7; ++i) {
    // Four boxes to a column: Thursday (3) ends the first at 22 + 84 = 106, and Friday (4) starts
    // the second at the top, 134 across.
    chkDayofWeek_[i] = checkBox(days, "chkDayofWeek", dayNames[i], QRect(i < 4 ? 10 : 134, 22 + 28 * (i % 4), 118, 22));
    indexed(chkDayofWeek_[i], i);
  }
  auto* weeks = frame(page, "Frame9", "Week of the Month", QRect(278, 220, 266, 142));
  const char* weekNames[] = {"First", "Second", "Third", "Fourth", "Last"};
  for (int i = 0; i < 5; ++i) {
    // Three to a column here, so "Fourth" and "Last" stand at 22 and 50 in the second one and
    // leave room below for the day of week label and list.
    chkWeekofMonth_[i] = checkBox(weeks, "chkWeekofMonth", weekNames[i], QRect(i < 3 ? 10 : 100, 22 + 28 * (i % 3), 84, 22));
    indexed(chkWeekofMonth_[i], i);
  }
  auto* lblDayofWeek = label(weeks, "lblDayofWeek", "Day of Week", QRect(100, 80, 90, 20));
  auto* ComboDayofWeek = make<QComboBox>(weeks, "ComboDayofWeek", QRect(100, 102, 150, 24));
  // Shown by the load.
  days->hide();
  weeks->hide();

  // A group holds its frame along with the controls inside, since a child stays hidden or disabled
  // as long as its parent is.
  WeekOfMonthGroup.assign(chkWeekofMonth_.begin(), chkWeekofMonth_.end());
  WeekOfMonthGroup.insert(WeekOfMonthGroup.end(), {ComboDayofWeek, lblDayofWeek, weeks});
  DayOfWeekGroup.assign(chkDayofWeek_.begin(), chkDayofWeek_.end());
  DayOfWeekGroup.push_back(days);
}

void frmFileTransfer::buildManualDirectivePage(QWidget* page) {
  auto* f = frame(page, "Frame10", "Manual Directive Processing ", QRect(8, 8, 536, 144));
  label(f, "Label3", "Directive File Path", QRect(10, 26, 200, 20));
  ui::takeDroppedPaths(*combo(f, "manDirectivePath", QRect(10, 48, 516, 24))->lineEdit());
  button(f, "cmdBrowseDir", "Browse", QRect(10, 96, 100, 28));
  button(f, "cmdView", "View File", QRect(218, 96, 100, 28))->setToolTip(QStringLiteral("View directive file in the text editor."));
  button(f, "cmdExec", "Execute", QRect(426, 96, 100, 28))
      ->setToolTip(QStringLiteral("Activate Hoxley with requested directive file."));
}

void frmFileTransfer::buildMemoryReadPage(QWidget* page) {
  const QString folderTip = QStringLiteral("Select a Desired Folder by Selecting folder then clicking Open Open.");
  const QString fileTip = QStringLiteral("Select a Desired File by Selecting folder then select a file with Open.");
  label(page, "lblDeviceNumber", "Address:", QRect(10, 14, 120, 20));
  make<QLineEdit>(page, "txtDeviceNumber", QRect(136, 12, 150, 24))->setToolTip(QStringLiteral("Help button for format"));
  label(page, "lblNumWords", "Number of Words:", QRect(10, 46, 120, 20));
  make<QLineEdit>(page, "txtNumWords", QRect(136, 44, 150, 24));
  button(page, "cmdHelp", "Help", QRect(300, 11, 80, 26));
  // These two are direct children of the page and the only option buttons there, so checking one
  // clears the other.
  option(page, "opt24Bit", "Save in 24 Bit format", QRect(10, 80, 180, 22));
  option(page, "opt32Bit", "Save in 32 Bit format", QRect(200, 80, 180, 22));
  button(page, "cmdMemoryRead", "Read Memory", QRect(400, 74, 134, 30))
      ->setToolTip(QStringLiteral("Activate Hoxley and Read Memory requested."));
  auto* nt = frame(page, "Frame4", "Workstation", QRect(8, 114, 536, 100));
  label(nt, "lblWinNTfolder", "WinNT Folder:", QRect(10, 28, 95, 20));
  auto* ntPath1 = combo(nt, "cbNTPath1", QRect(106, 26, 340, 24));
  ntPath1->setToolTip(folderTip);
  ui::takeDroppedPaths(*ntPath1->lineEdit());
  button(nt, "cmdBrowseNTPath1", "Browse", QRect(452, 25, 72, 26))->setToolTip(folderTip);
  label(nt, "lblWinNTFile1", "WinNT File:", QRect(10, 64, 95, 20));
  auto* ntFile1 = combo(nt, "cbNTFile1", QRect(106, 62, 340, 24));
  ntFile1->setToolTip(QStringLiteral("Select Desired File Name"));
  ui::takeDroppedPaths(*ntFile1->lineEdit());
  button(nt, "cmdBrowseNTFile1", "Browse", QRect(452, 61, 72, 26))->setToolTip(fileTip);
  auto* overwrite1 = checkBox(page, "chkOverWrite1", "Overwrite Existing", QRect(14, 224, 180, 22));
  auto* timeStamp1 = checkBox(page, "chkTimeStamp1", "Time Stamp File", QRect(200, 224, 180, 22));

  // Each option box of this page mirrors its partner on the file options
  // page; a copy into a box that holds the value already stops there.
  auto twin = [this](QCheckBox* a, QCheckBox* b) {
    connect(a, &QCheckBox::stateChanged, this, [a, b] {
      if (checkValue(b) != checkValue(a)) setCheckValue(b, checkValue(a));
    });
    connect(b, &QCheckBox::stateChanged, this, [a, b] {
      if (checkValue(a) != checkValue(b)) setCheckValue(a, checkValue(b));
    });
  };
  // Load restores the saved values into the first box of each pair; these links carry them over to
  // this page.
  twin(findChild<QCheckBox*>(QStringLiteral("chkOverWrite")), overwrite1);
  twin(findChild<QCheckBox*>(QStringLiteral("ChkTimeStamp")), timeStamp1);
}

// Fields that hold values without being shown. Code reads and sets them by name through Text and
// SetText, so they must exist even though no user sees them.
void frmFileTransfer::buildHiddenFields(QWidget* client) {
  const struct {
    const char* label;
    const char* labelText;
    const char* field;
  } fields[] = {{"lblNemID", "Nem ID:", "txtNemID"},
                {"lblDBRef_ID", "Port No:", "txtNemPortNumber"},
                {"lblNemAddr", "Nem IP Addr:", "txtNem_IP_Addr"}};
  int y = 8000;
  for (const auto& f : fields) {
    label(client, f.label, f.labelText, twipsRect(180, y, 1200, 285))->hide();
    // The address field is a MaskedEdit held as a QLineEdit. SetText looks for the masked kind
    // before the plain one for this reason.
    QLineEdit* edit = std::string_view(f.field) == "txtNem_IP_Addr"
                          ? make<ui::MaskedEdit>(client, f.field, twipsRect(1400, y, 2400, 285))
                          : make<QLineEdit>(client, f.field, twipsRect(1400, y, 2400, 285));
    edit->hide();
    y += 300;
  }
  make<QLineEdit>(client, "txtStartAddr", twipsRect(4000, 8000, 1500, 285))->hide();
  make<QListWidget>(client, "MultiSelectlist", twipsRect(180, 11190, 3000, 600))->hide();
}

void frmFileTransfer::layoutClientArea() {
  if (!picture1_) return;
  // The height is fixed and the width follows the client area. Taking the height off the bottom
  // keeps the strip at the lower edge at any window size.
  const int h = px(405);
  picture1_->setGeometry(0, client_->height() - h, client_->width(), h);
}

// ---- load ------------------------------------------------------------------------

void frmFileTransfer::loadStep(const std::function<void()>& step) {
  // Reports the error and returns, so that the load goes on with its next step. What a step had
  // done before it threw stays done.
  try {
    step();
  } catch (const std::exception& e) {
    ShowMainError(e);
  }
}

void frmFileTransfer::Load() {
  // The flag is set before the first step, so a second call does nothing, even one made while the
  // steps still run.
  if (loaded_) return;
  loaded_ = true;
  // Timer1 ticks the pump from the load until the window unloads.
  if (state_.services().runTimer)
    state_.ServerEvents.start(state_.Clock(), [this](std::function<void()> tick) {
      // The queued call runs the tick on this window's thread from its event loop, whatever thread
      // the clock calls from. A tick still waiting when the window is destroyed is dropped.
      QMetaObject::invokeMethod(this, std::move(tick), Qt::QueuedConnection);
    });

  loadStep([&] {  // 1
    SetChecked("mnuTooltips", true);
    SetEnabled("cmdAbort", false);
    SetVisible("lblProgress", false);
    SetVisible("ProgressBar1", false);
  });
  loadStep([&] { state_.CopyNewMediaDatabase(); });  // 2
  loadStep([&] { findChild<QLineEdit*>(QStringLiteral("ftStatusBar"))->setGeometry(twipsRect(15, 15, 3585, 315)); });
  for (const char* name : {"manDirectivePath", "cbVolume", "cbFileName", "cbNTFile", "cbNTPath", "cbNTFile1",
                           "cbNTPath1"})  // 4
    loadStep([&] {
      auto* box = findChild<QComboBox*>(QLatin1String(name));
      const auto entries = LoadRecentList(name);
      for (const auto& e : entries) box->addItem(QString::fromStdString(e));
      // Only the folder boxes show their newest entry; the others start empty.
      const std::string_view n(name);
      // Adding the first entry to an empty box makes it the current one; -1 undoes that. It must
      // come before the edit text is set, since changing the index changes the text too.
      box->setCurrentIndex(-1);
      // itemText(0) is empty when the list is, so a folder box without entries starts blank like
      // the others.
      box->setEditText(n == "cbNTPath" || n == "cbNTPath1" ? box->itemText(0) : QString());
    });
  // 5: the message pane does not wrap (set when it was made).
  loadStep([&] {  // 6
    SetVisible("Frame8", true);
    SetVisible("Frame9", true);
    move(0, 0);
  });
  // Collects the controls that EnableScheduleControls switches together. A name that finds no
  // widget puts a null in the group, which is skipped there.
  loadStep([&] {  // 7
    RepeatIntervalGroup.assign(repeatOptions_.begin(), repeatOptions_.end());
    for (const char* n : {"txtEveryHour", "cmbotimeselector", "lblOfEM", "txtDayofMonth", "Frame5"})
      RepeatIntervalGroup.push_back(findChild<QWidget*>(QLatin1String(n)));
    auto* lblStartTime = findChild<QWidget*>(QStringLiteral("lblStartTime"));
    auto* lblOnDate = findChild<QWidget*>(QStringLiteral("lblOnDate"));
    auto* lblColon = findChild<QWidget*>(QStringLiteral("lblColon"));
    auto* lblBackSlash = findChild<QWidget*>(QStringLiteral("lblBackSlash"));
    auto* frame7 = findChild<QWidget*>(QStringLiteral("Frame7"));
    StartDateTimeGroup = {lblStartTime, lblOnDate};
    StartDateTimeGroup.insert(StartDateTimeGroup.end(), txtDate_.begin(), txtDate_.end());
    StartDateTimeGroup.insert(StartDateTimeGroup.end(), txtTime_.begin(), txtTime_.end());
    StartDateTimeGroup.insert(StartDateTimeGroup.end(), {lblColon, lblBackSlash, frame7});
    // Frame7 with its labels and fields is in the start date group as well. The groups are all
    // given the same value, so setting those controls twice changes nothing.
    AutomaticSchedulingGroup = {findChild<QWidget*>(QStringLiteral("Frame6")),
                                findChild<QWidget*>(QStringLiteral("optTransActEnable")),
                                findChild<QWidget*>(QStringLiteral("optTransActDisable")), frame7, lblStartTime, lblOnDate};
    AutomaticSchedulingGroup.insert(AutomaticSchedulingGroup.end(), txtTime_.begin(), txtTime_.end());
    AutomaticSchedulingGroup.push_back(lblColon);
    AutomaticSchedulingGroup.insert(AutomaticSchedulingGroup.end(), txtDate_.begin(), txtDate_.end());
    AutomaticSchedulingGroup.push_back(lblBackSlash);
  });
  loadStep([&] {  // 8
    auto* units = findChild<QComboBox*>(QStringLiteral("cmbotimeselector"));
    // The table stores the entry's number in EveryTimeUnits: 0 for HOUR, 1 for MINUTE. The list
    // must be filled before step 10, because setChosenIndex refuses numbers beyond its end.
    units->addItems({QStringLiteral("HOUR"), QStringLiteral("MINUTE")});
    auto* weekday = findChild<QComboBox*>(QStringLiteral("ComboDayofWeek"));
    // Here too the number is what counts: DayOfWeek 0 chooses Sunday and 6 Saturday.
    weekday->addItems({QStringLiteral("Sunday"), QStringLiteral("Monday"), QStringLiteral("Tuesday"),
                       QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                       QStringLiteral("Saturday")});
    // Filled, a list box has no entry chosen until one is.
    units->setCurrentIndex(-1);
    weekday->setCurrentIndex(-1);
  });
  loadStep([&] {  // 9
    SetEnabled("cmdExec", true);
    findChild<QRadioButton*>(QStringLiteral("opt24Bit"))->setChecked(true);
    // Step 16 puts the saved value over this one; the tick stands where that step fails.
    setCheckValue(findChild<QCheckBox*>(QStringLiteral("chkOverWrite")), 1);
    setCheckValue(findChild<QCheckBox*>(QStringLiteral("chkOverWrite1")), 1);
  });
  loadStep([&] {  // 10
    // If the table cannot be opened, the step ends here and the page keeps the state it was built
    // with.
    state_.ScheduleRecordset = state_.ConfigDatabase.OpenRecordset("FileTransferSchedule", db::dbOpenTable);
    GetCurrentData(state_.ScheduleRecordset, 1);
  });
  loadStep([&] {  // 11
    SetText("txtNemPortNumber", "50530");
    SelectTab(0);
  });
  loadStep([&] {  // 12
    // The hook call takes no argument, so the handle has to be in the state before it. The second
    // pair below keeps the same order.
    state_.MainWindowHwnd = hwnd_;
    state_.HookMainWindow();
    // The explorer's Zep list comes with the explorer.
    state_.ZepViewHwnd = 0;
    state_.HookZepViewWindow();
  });
  loadStep([&] {  // 13
    // Runs after step 7, which fills three of the groups, and after step 10, which reads the
    // schedule. The values stay on show, but the controls take no input.
    EnableScheduleControls(false);
    for (const char* n : {"Frame6", "optTransActEnable", "optTransActDisable"}) SetEnabled(n, false);
  });
  loadStep([&] {  // 14
    // One picture for each tab, in the order buildTabs adds them.
    const QStyle::StandardPixmap pictures[] = {QStyle::SP_FileDialogDetailedView, QStyle::SP_BrowserReload,
                                               QStyle::SP_FileIcon, QStyle::SP_DriveHDIcon};
    for (int tab = 0; tab < 4; ++tab) {
      tabs_->setCurrentIndex(tab);
      tabs_->setTabIcon(tab, ui::standardIcon(*style(), pictures[tab]));
    }
  });
  // Not wrapped in loadStep, as it guards its own steps: a bad Top must not cost the saved Left.
  restorePosition();  // 15
  const std::pair<const char*, const char*> boxes[] = {{"OverWrite", "chkOverWrite"},
                                                       {"StripRecordType", "chkStripRecordType"},
                                                       {"StripCntrlChar", "chkStripCntrlChar"},
                                                       {"LinkLoad", "chkLinkLoad"},
                                                       {"TimeStamp", "ChkTimeStamp"}};
  for (const auto& [section, box] : boxes)  // 16
    loadStep([&] {
      // Form_QueryUnload writes the same sections. With nothing saved the value is 0, a clear box;
      // a number outside 0 to 2 is reported and that box stays as it was.
      const std::string saved = settings::readUserSetting(kProgramName, section, "Value", "0");
      setCheckValue(findChild<QCheckBox*>(QLatin1String(box)), values::toLong(values::Variant(saved)));
    });
}

// Each saved coordinate on its own: one that cannot be read is reported and
// the window keeps 10 there.
void frmFileTransfer::restorePosition() {
  ui::Placement p = ui::placementOf(*this);
  // 10 is both the default handed to the settings for a coordinate never saved and the value kept
  // when reading one throws, since its assignment is then not reached.
  p.left = p.top = 10;
  loadStep([&] { ui::applyPlacement(*this, p); });
  const auto saved = [&](const char* key, double current) {
    return values::toDouble(values::Variant(settings::readUserSetting(kProgramName, "FileTMain", key, values::toText(values::Variant(current)))));
  };
  // The coordinate goes through RestoredCoordinate together with the screen's height, both in
  // twips; the next line does the same with the width.
  loadStep([&] { p.top = RestoredCoordinate(saved("Top", p.top), ui::screenHeightTwips()); });
  loadStep([&] { p.left = RestoredCoordinate(saved("Left", p.left), ui::screenWidthTwips()); });
  // Set once the coordinates are read, for the second placement. The width is still the one taken
  // from the window at the start.
  p.height = kLoadedHeight;
  loadStep([&] { ui::applyPlacement(*this, p); });
  // The frame is known only once the window is shown: the placement is made
  // again then, so that it holds for the outer size.
  placeWhenShown_ = p;
}

void frmFileTransfer::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Just the first show after the load places the window, so a window that was moved, hidden and
  // shown again stays where it was put.
  if (!placeWhenShown_) return;
  const ui::Placement p = *placeWhenShown_;
  // Cleared before the placement is applied, so that another show event finds nothing left to do.
  placeWhenShown_.reset();
  ui::applyPlacement(*this, p);
}

// Reaches the controls through the groups, so it has to be called after step 7 of Load, which
// fills three of them. The directive path field is in none and keeps its state.
void frmFileTransfer::EnableScheduleControls(bool enabled) {
  for (auto* group : {&AutomaticSchedulingGroup, &StartDateTimeGroup, &RepeatIntervalGroup, &DayOfWeekGroup,
                      &WeekOfMonthGroup})
    for (QWidget* w : *group)
      if (w) w->setEnabled(enabled);
}

// ---- the schedule page -------------------------------------------------------------

void frmFileTransfer::GetCurrentData(db::Recordset& schedules, std::int16_t slot) {
  // Problems with the schedule go to the status text with their number instead of through
  // ShowMainError, so one missing column does not stop the rest of the page.
  const auto report = [&](const std::exception& e) {
    state_.ShowStatusText(FaultDescription(e) + "  Error Number=" + std::to_string(FaultNumber(e)));
  };
  const auto step = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      report(e);
    }
  };
  // Directive and slot joined by a colon: id 7 and slot 1 give "7:1".
  const std::string key = values::trimBlanks(std::to_string(state_.EmulatorDirectiveID)) + ":" + values::trimBlanks(std::to_string(slot));
  // An empty schedule table holds no row for the key either: the tab keeps
  // its state, as for any emulation without a schedule, and no error shows.
  try {
    if (schedules.RecordCount() <= 0) return;
  } catch (const std::exception&) {
    // A count that cannot be had: the steps below report what fails.
  }
  try {
    schedules.MoveFirst();
  } catch (const std::exception& e) {
    // 3021 is the data access error for no current record: the table has no rows, so this ends
    // quietly like an empty count.
    if (FaultNumber(e) == 3021) return;
    report(e);
  }
  // Seek searches by the index in force, so the index has to be chosen first.
  step([&] { schedules.Index("AssociatedIDDirective"); });
  step([&] { schedules.Seek("=", key); });
  try {
    // Without a match the page keeps its state. If the answer itself cannot be had, the method
    // stops as well, since the fields might then belong to some other row.
    if (schedules.NoMatch()) return;
  } catch (const std::exception& e) {
    report(e);
    return;
  }
  // Each field is read inside the step that uses it, so a column that fails is reported and leaves
  // just its own control unset.
  const auto field = [&](const char* name) { return schedules.Fields(name).Value(); };
  // A field without a value counts as 0 for numbers and is shown as "0" in text fields.
  const auto number = [](const values::Variant& v) { return noValue(v) ? 0L : static_cast<long>(values::toLong(v)); };
  const auto textOrZero = [](const values::Variant& v) { return noValue(v) ? QStringLiteral("0") : q(values::toText(v)); };

  step([&] {
    auto* path = findChild<QLineEdit*>(QStringLiteral("txtDirectivePath"));
    const auto v = field("DirectiveFilePath");
    if (noValue(v)) {
      path->setText(QStringLiteral("NULL"));
    } else {
      path->setText(q(values::toText(v)));
      // The tip gives the path in full when the field is too narrow for it.
      path->setToolTip(q(values::toText(v)));
    }
  });
  step([&] { findChild<QLineEdit*>(QStringLiteral("txtEveryHour"))->setText(textOrZero(field("EveryTimeAmout"))); });
  step([&] { findChild<QLineEdit*>(QStringLiteral("txtDayofMonth"))->setText(textOrZero(field("DayNumberOfEveryMonth"))); });
  // A unit without a value counts as 0 and so chooses HOUR. With two entries in the list a 2 is
  // reported and the choice stays.
  step([&] { setChosenIndex(findChild<QComboBox*>(QStringLiteral("cmbotimeselector")), number(field("EveryTimeUnits"))); });
  step([&] { txtTime_[0]->setText(textOrZero(field("StartTimeHour"))); });
  step([&] { txtTime_[1]->setText(textOrZero(field("StartTimeMinute"))); });
  // 0 or no value is AM; every other number is PM.
  step([&] { txtTime_[2]->setText(number(field("StartTimeAMPM")) == 0 ? QStringLiteral("AM") : QStringLiteral("PM")); });
  step([&] { txtDate_[0]->setText(textOrZero(field("StartDateMonth"))); });
  step([&] { txtDate_[1]->setText(textOrZero(field("StartDateDay"))); });
  step([&] { txtDate_[2]->setText(textOrZero(field("StartDateYear"))); });
  step([&] {
    // Any number but 0 means active. Checking one of the two buttons clears the other, as they
    // share a frame.
    const bool active = number(field("TransferActivate")) != 0;
    findChild<QRadioButton*>(QLatin1String(active ? "optTransActEnable" : "optTransActDisable"))->setChecked(true);
  });
  const char* days[] = {"DayofWeekMonday", "DayofWeekTuesday", "DayofWeekWednesday", "DayofWeekThursday",
                        "DayofWeekFriday", "DayofWeekSaturday", "DayofWeekSunday"};
  // The boxes are separate steps, so a value outside 0 to 2 for one day leaves the other six to be
  // set.
  for (int i = 0; i < 7; ++i) step([&] { setCheckValue(chkDayofWeek_[i], number(field(days[i]))); });
  const char* weeks[] = {"WeekofMonthFirst", "WeekofMonthSecond", "WeekofMonthThird", "WeekofMonthFourth",
                         "WeekofMonthLast"};
  for (int i = 0; i < 5; ++i) step([&] { setCheckValue(chkWeekofMonth_[i], number(field(weeks[i]))); });
  step([&] { setChosenIndex(findChild<QComboBox*>(QStringLiteral("ComboDayofWeek")), number(field("DayOfWeek"))); });
  step([&] {
    const auto v = field("RepeatIntervalType");
    // Without a type no option is checked, and the day and week frames keep the visibility they
    // have.
    if (noValue(v)) {
      clearOptions(repeatOptions_);
      return;
    }
    // Both frames are shown for every code, not just for the options that speak of days or weeks.
    for (auto* group : {&DayOfWeekGroup, &WeekOfMonthGroup})
      for (QWidget* w : *group) w->setVisible(true);
    const long code = values::toLong(v);
    // Code 4 checks entry 3, the week of the month. A number outside 1 to 5 clears all five, as a
    // missing one does.
    if (code >= 1 && code <= 5)
      repeatOptions_[static_cast<std::size_t>(code - 1)]->setChecked(true);
    else
      clearOptions(repeatOptions_);
  });
}

// ---- shutdown --------------------------------------------------------------------

void frmFileTransfer::saveRecentList(const char* combo) {
  auto* box = findChild<QComboBox*>(QLatin1String(combo));
  std::vector<std::string> entries;
  // Stores the entries of the list in their order. Text that was typed but is not in the list is
  // not among them.
  for (int i = 0; i < box->count(); ++i) entries.push_back(str(box->itemText(i)));
  SaveRecentList(combo, entries);
}

void frmFileTransfer::Form_QueryUnload() {
  // Closing this window unloads the explorer, whose own close unloads this one in turn. The flag,
  // set before any step, ends that round and lets each step run once.
  if (unloaded_) return;
  unloaded_ = true;
  // The window is going, so a failed step is dropped without a message and the next one still
  // runs; otherwise one unwritable setting would leave databases open.
  const auto ignore = [](const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception&) {
    }
  };
  ignore([&] { settings::writeUserSetting(kProgramName, "DefaultView", "View", Checked("mnuZepExplorer") ? "True" : "False"); });
  ignore([&] {
    // Top and left go out under the keys restorePosition reads. The height is not saved, because
    // the load sets a fixed one.
    const ui::Placement p = ui::placementOf(*this);
    settings::writeUserSetting(kProgramName, "FileTMain", "Top", values::toText(values::Variant(p.top)));
    settings::writeUserSetting(kProgramName, "FileTMain", "Left", values::toText(values::Variant(p.left)));
  });
  const std::pair<const char*, const char*> boxes[] = {{"OverWrite", "chkOverWrite"},
                                                       {"StripRecordType", "chkStripRecordType"},
                                                       {"StripCntrlChar", "chkStripCntrlChar"},
                                                       {"LinkLoad", "chkLinkLoad"},
                                                       {"TimeStamp", "ChkTimeStamp"}};
  for (const auto& [section, box] : boxes)
    ignore([&] {
      settings::writeUserSetting(kProgramName, section, "Value",
                            std::to_string(checkValue(findChild<QCheckBox*>(QLatin1String(box)))));
    });
  for (const char* combo : {"cbVolume", "cbFileName", "cbNTFile", "cbNTPath"}) ignore([&] { saveRecentList(combo); });
  // A server that still answers is told to abort, whatever it is doing.
  ignore([&] {
    auto server = state_.TransferServerApp;
    if (!server) return;
    // This asks whether the server still answers. If the call throws, the rest of the step is left
    // out: no abort, no wait and no release.
    server->Call("GetServerStatus");
    // Guarded on its own, so that a failed abort does not keep the release below from running.
    ignore([&] { server->Call("AbortServerApp"); });
    state_.Clock().sleepFor(std::chrono::milliseconds(100));
    state_.ReleaseTransferServer();
  });
  ignore([&] {
    // An empty path means there is no copy to remove. A file that has already gone is no error for
    // remove, and one that cannot be deleted throws and is passed over.
    if (!state_.MediaDBCopyPath.empty()) std::filesystem::remove(state_.MediaDBCopyPath);
  });
  ignore([&] {
    if (state_.seams.CloseCatalogDatabase) state_.seams.CloseCatalogDatabase();
  });
  ignore([&] {
    // The recordset came from the configuration database, so it is closed before that database is,
    // in the next step.
    state_.ScheduleRecordset.Close();
    state_.ScheduleRecordset = {};
  });
  ignore([&] { state_.CloseConfigurationDatabase(); });
  state_.EmulatorDirectiveID = 0;
  // Takes off the two hooks of the load's step 12 while the window still exists.
  state_.UnhookMainWindow();
  state_.UnhookZepViewWindow();
  ignore([&] {
    if (auto* explorer = state_.Explorer()) explorer->Unload();
  });
  state_.ServerEvents.stop();
  // The run's staging folder goes with the close: a display that went
  // ends the process right after it, without the state's destructor.
  state_.removeStagingFolder();
}

void frmFileTransfer::closeEvent(QCloseEvent* event) {
  Form_QueryUnload();
  // The close is never refused: whatever became of the steps above, the event is accepted.
  event->accept();
}

void EndSession(ClientState& client) {
  // Set before any window closes, so that whatever runs during the closing can see that the
  // session is ending.
  client.SessionEnding = true;
  // The state knows its windows by another type, so the cast crosses over to the widget side. A
  // window that is not loaded gives null, which the code below allows for.
  auto* main = dynamic_cast<QWidget*>(client.loadedMainWindow());
  auto* explorer = dynamic_cast<QWidget*>(client.Explorer());
  QWidget* first = main ? main : explorer;
  // With neither window there is nothing to close, and leaving the event loop is all that remains.
  if (!first) {
    QCoreApplication::quit();
    return;
  }
  // Closing one window can bring about the end of the other before its turn comes. A QPointer
  // turns null when its widget is destroyed, and the loop tests for that.
  QPointer<QWidget> mainWindow(main), explorerWindow(explorer);
  ui::closeFromOutside(
      first,
      [mainWindow, explorerWindow] {
        // Each window's close unloads the other as well; one whose close
        // has run already just closes again.
        for (const QPointer<QWidget>& w : {mainWindow, explorerWindow}) {
          if (w) w->close();
        }
        QCoreApplication::quit();
      },
      [] { return false; });
}

// ---- ClassicView -----------------------------------------------------------------

QObject* frmFileTransfer::named(std::string_view control) const {
  const QString name = q(control);
  // Menus are tried first because the caller needs the action: enabling or hiding that changes the
  // title in the bar.
  if (auto* menu = findChild<QMenu*>(name)) return menu->menuAction();
  // Where an array of controls shares a name, this gives just one of them. An unknown name throws
  // below, so callers need not test for null.
  if (auto* found = findChild<QObject*>(name)) return found;
  throw values::RuntimeError(values::err::ObjectRequired);
}

std::string frmFileTransfer::Caption() const { return str(windowTitle()); }
void frmFileTransfer::SetCaption(const std::string& caption) { setWindowTitle(q(caption)); }
void frmFileTransfer::Show() { show(); }
void frmFileTransfer::Hide() { hide(); }
// repaint draws at once rather than at the event loop's next turn, so the change shows even while
// the caller keeps the thread busy.
void frmFileTransfer::Refresh() { repaint(); }

void frmFileTransfer::SetFocus() {
  // Keys go to the active window, so focus alone would not bring them here.
  activateWindow();
  setFocus();
}

// The close event runs Form_QueryUnload, so unloading from code saves and releases the same things
// as closing by hand.
void frmFileTransfer::Unload() { close(); }

void frmFileTransfer::PostToSelf(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  // The message goes to the window's own handle and so comes back through the handler set in the
  // constructor.
  windows::post(hwnd_, msg, wParam, lParam);
}

void frmFileTransfer::AppendTransMsg(const std::string& text) {
  // Notices may come many to a frame. Each line goes into the pane at once,
  // but the pane (its text, scroll bars and what shows through its frame)
  // is painted once for the lines of a short while, rather than whole for
  // every line.
  if (transMsg_->updatesEnabled()) {
    // Updates being off also marks that a paint is due: a second line within the pace finds them
    // off and starts no second timer. The timer belongs to the pane and dies with it.
    transMsg_->setUpdatesEnabled(false);
    QTimer::singleShot(kTransMsgPaintPaceMs, transMsg_, [pane = transMsg_] { pane->setUpdatesEnabled(true); });
  }
  // A cursor on the document can insert although the pane is read-only to the user, and it does
  // not depend on where the pane's own cursor stands.
  QTextCursor end(transMsg_->document());
  end.movePosition(QTextCursor::End);
  // No line end is added, so the caller's text must bring its own; without one the next text
  // continues on the same line.
  end.insertText(shownText(text));
  ScrollTransMsgToEnd();
}

void frmFileTransfer::ScrollTransMsgToEnd() {
  // textCursor returns a copy, so it must be handed back to take effect. That also drops a
  // selection made in the pane.
  QTextCursor c = transMsg_->textCursor();
  c.movePosition(QTextCursor::End);
  transMsg_->setTextCursor(c);
  transMsg_->ensureCursorVisible();
}

std::string frmFileTransfer::Text(std::string_view control) const {
  // An unknown name throws ObjectRequired from named. A control that exists but is none of the
  // kinds below, such as a button or a menu item, throws NoSuchMember. For a combo box the result
  // is the text in the field, whether its list holds it or not.
  QObject* o = named(control);
  if (auto* edit = qobject_cast<QLineEdit*>(o)) return str(edit->text());
  if (auto* box = qobject_cast<QComboBox*>(o)) return str(box->currentText());
  if (auto* l = qobject_cast<QLabel*>(o)) return str(l->text());
  if (auto* t = qobject_cast<QPlainTextEdit*>(o)) return str(t->toPlainText());
  throw values::RuntimeError(values::err::NoSuchMember);
}

void frmFileTransfer::SetText(std::string_view control, const std::string& text) {
  QObject* o = named(control);
  // A masked field is also a QLineEdit, so it must be tried first: QLineEdit::setText is not
  // virtual, and a call through the base type would pass over a setText of the masked kind.
  if (auto* masked = dynamic_cast<ui::MaskedEdit*>(o)) return masked->setText(q(text));
  if (auto* edit = qobject_cast<QLineEdit*>(o)) return edit->setText(q(text));
  // This changes the field's text and chooses no entry. A box without an edit field, such as
  // cmbotimeselector, ignores it.
  if (auto* box = qobject_cast<QComboBox*>(o)) return box->setEditText(q(text));
  if (auto* l = qobject_cast<QLabel*>(o)) return l->setText(q(text));
  throw values::RuntimeError(values::err::NoSuchMember);
}

void frmFileTransfer::SetEnabled(std::string_view control, bool enabled) {
  QObject* o = named(control);
  // Controls are widgets, while menus and their items come from named as actions; the two share no
  // setEnabled, hence two casts.
  if (auto* w = qobject_cast<QWidget*>(o)) return w->setEnabled(enabled);
  if (auto* a = qobject_cast<QAction*>(o)) return a->setEnabled(enabled);
  throw values::RuntimeError(values::err::NoSuchMember);
}

void frmFileTransfer::SetVisible(std::string_view control, bool visible) {
  QObject* o = named(control);
  if (auto* w = qobject_cast<QWidget*>(o)) return w->setVisible(visible);
  if (auto* a = qobject_cast<QAction*>(o)) return a->setVisible(visible);
  throw values::RuntimeError(values::err::NoSuchMember);
}

bool frmFileTransfer::BoxTicked(std::string_view checkBox) const {
  // Grayed counts as ticked here, because anything but 0 does.
  if (auto* box = qobject_cast<QCheckBox*>(named(checkBox))) return checkValue(box) != 0;
  throw values::RuntimeError(values::err::NoSuchMember);
}

bool frmFileTransfer::Checked(std::string_view menuItem) const {
  if (auto* a = qobject_cast<QAction*>(named(menuItem))) return a->isChecked();
  throw values::RuntimeError(values::err::NoSuchMember);
}

void frmFileTransfer::SetChecked(std::string_view menuItem, bool checked) {
  if (auto* a = qobject_cast<QAction*>(named(menuItem))) return a->setChecked(checked);
  throw values::RuntimeError(values::err::NoSuchMember);
}

void frmFileTransfer::SetProgressRange(std::int64_t minimum, std::int64_t maximum) {
  // A progress bar holds plain ints. A count beyond them is held at the limit instead of wrapping
  // round: 3,000,000,000 becomes 2,147,483,647.
  const auto clamp = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); };
  progress_->setRange(clamp(minimum), clamp(maximum));
}

void frmFileTransfer::SetProgressValue(std::int64_t value) {
  // The bar ignores a value outside its range, so SetProgressRange has to be called before the
  // values that need it.
  progress_->setValue(static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX)));
}

int frmFileTransfer::SelectedTab() const { return tabs_->currentIndex(); }

void frmFileTransfer::SelectTab(int tab) {
  // Qt would ignore a bad tab number without a word; here it is an error. With four tabs 0 to 3
  // pass.
  if (tab < 0 || tab >= tabs_->count()) throw invalidProperty();
  tabs_->setCurrentIndex(tab);
}

void frmFileTransfer::SetTabEnabled(int tab, bool enabled) {
  if (tab < 0 || tab >= tabs_->count()) throw invalidProperty();
  // When the tab being disabled is the current one, Qt moves on to another enabled tab, so
  // SelectedTab may change with this call.
  tabs_->setTabEnabled(tab, enabled);
}

}  // namespace vor::pemblow
