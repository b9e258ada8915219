/*
 * Builds and runs the configurator's main window: a sortable list of configured devices, a message
 * log sharing the same area, six buttons, the menus and a status line. Load restores the
 * placement, checks administrator membership, lets the user pick a database and fills the list
 * through AnnounceDatabase and SetViewData; RefreshDataView refills it later. Both fills share a
 * snapshot of the rows, reused while the database file's committed state is unchanged. A chosen
 * row is copied into the shared Malvor object, where the dialogs and commands find it. Closing
 * passes through QueryUnload, which closes the database, notifies the executive and saves
 * settings.
 */
#include "configurator/malvor/frm_malvordata.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QTreeWidget>

#include "configurator/about/about.h"
#include "configurator/common/install_settings.h"
#include "configurator/common/schedule_record.h"
#include "configurator/malvor/device_commands.h"
#include "configurator/malvor/device_editor.h"
#include "configurator/malvor/frm_database_selection.h"
#include "configurator/malvor/frm_edit_reg.h"
#include "configurator/malvor/frm_security.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "platform/bus/bus.h"
#include "platform/bus/in_process.h"
#include "platform/bus/object.h"
#include "platform/clock/clock.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/column_widths.h"
#include "platform/ui/geometry.h"
#include "platform/ui/item_choice.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/twips.h"
#include "platform/windows/widget_window.h"

namespace vor::malvor {
namespace {

constexpr const char* kLoadLabel = " frmVorConguration load";
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
// The window's design size (client area, pixels).
constexpr int kDesignWidth = 780;
constexpr int kDesignHeight = 440;
// Names and captions run parallel to buttons_, which is indexed with the Button values (kAdd,
// kEdit and so on). Reordering one array without the other, or without the enum, would connect a
// caption to another button's handler.
const char* const kButtonNames[6] = {"cmdAdd", "cmdEdit", "cmdDelete", "cmdConfirmDelete", "cmdOK", "cmdCancel"};
const char* const kButtonCaptions[6] = {"Add", "Edit", "Delete", "Confirm Delete", "OK", "Cancel"};

std::string app() { return std::string(kProgramName); }

// Takes the wall time from the current clock object, not from the system directly, so all dates in
// the log follow whatever clock is installed there.
std::string now(std::string (*format)(std::chrono::system_clock::time_point)) {
  return format(clock::Clock::current().wallNow());
}

// A per-user setting of section/key, nullopt when it is not there.
std::optional<std::string> storedSetting(std::string_view section, std::string_view key) {
  const std::string path = fmt::format("{}\\{}\\{}", settings::kUserSettingsKey, app(), section);
  std::string value;
  // Any result but success counts as "not there", so a value that cannot be read leads to the
  // caller's default just as a missing one does.
  if (settings::getString(settings::HKCU, path, key, value) != settings::kSuccess) return std::nullopt;
  return value;
}

// A numeric setting; throws the runtime's type mismatch for text that is no number.
std::int32_t numberSetting(std::string_view section, std::string_view key, std::int32_t fallback) {
  const auto stored = storedSetting(section, key);
  // The fallback covers only a missing value. Text that is present but not numeric throws, so
  // callers run this inside a guarded step.
  return stored ? values::toLong(values::Variant(*stored)) : fallback;
}

// Rounds to four decimals before making text: 1234.56789 becomes 12345678.9, rounds to 12345679
// and is written as 1234.5679.
std::string numberText(double value) {
  return values::toText(values::Variant(values::roundHalfEven(value * 10000.0) / 10000.0));
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

namespace {

// Paints a 16 by 16 tile with a one-letter glyph. The colour and glyph tables are both indexed by
// the icon number, so they have to stay the same length and in the same order.
QIcon drawDeviceIcon(int index) {
  static const QColor kFill[] = {QColor(), QColor(0, 120, 215), QColor(0, 153, 76), QColor(230, 140, 0),
                                 QColor(120, 60, 180), QColor(200, 40, 40), QColor(0, 150, 170),
                                 QColor(150, 110, 60), QColor(128, 128, 128), QColor(), QColor(220, 60, 150)};
  static const char kGlyph[] = " 12IPRFSX?E";
  // Indexes outside 1 to 10, and 9, are drawn as 8. The empty colours at positions 0 and 9 are
  // therefore not used for painting; they only keep the other entries at their own index.
  if (index < 1 || index > 10 || index == 9) index = 8;
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(Qt::black);
  p.setBrush(kFill[index]);
  p.drawRect(0, 0, 15, 15);
  QFont font = p.font();
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, QString(QLatin1Char(kGlyph[index])));
  return QIcon(pixmap);
}

}  // namespace

// The icons are made at the first call and kept for the life of the program. QPixmap needs the GUI
// application object, so that first call must come after it exists.
QIcon DeviceIcon(int index) {
  // Drawn once per index; the list asks for one per row.
  static const std::vector<QIcon> icons = [] {
    std::vector<QIcon> all;
    // Slots 0 and 9 are filled too, with the picture of 8, so that an icon's number is also its
    // position in the vector.
    for (int i = 0; i <= 10; ++i) all.push_back(drawDeviceIcon(i));
    return all;
  }();
  // Applies the same fallback as drawDeviceIcon and keeps the subscript in range: 0, 9, 11 and
  // negative numbers all return icon 8.
  return icons[index >= 1 && index <= 10 && index != 9 ? index : 8];
}

namespace {

// A row of the device list that keeps its five texts and its icon itself:
// a thousand of them are made, and sorted, without a value per cell in the
// item's tables. A cell set later through the item's own setters is the
// item's as usual.
class DeviceItem : public QTreeWidgetItem {
 public:
  DeviceItem(const QString& type, const QString& title, const QString& nemId, const QString& windowTitle,
             const QString& id, int icon)
      : texts_{type, title, nemId, windowTitle, id}, icon_(icon) {
    // The item has its five columns, as one whose texts were set has.
    QTreeWidgetItem::setData(4, Qt::UserRole, QVariant());
  }

  // Answers from texts_ and icon_ until a cell is overridden. Bits 0 to 4 of set_ stand for the
  // columns and bit 5 for the icon: after setText(1, ...) set_ is binary 10, and column 1 is then
  // read from the base class. Sorting and text() come through here as well, so they see the same
  // values as the view.
  QVariant data(int column, int role) const override {
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && column >= 0 && column < 5 && !(set_ & (1u << column)))
      return texts_[column];
    if (role == Qt::DecorationRole && column == 0 && !(set_ & kIconSet)) return DeviceIcon(icon_);
    return QTreeWidgetItem::data(column, role);
  }

  // The bit is set before the base class stores the value, because the base call notifies the
  // view, which may read the cell back at once and must already be sent to the stored value.
  void setData(int column, int role, const QVariant& value) override {
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && column >= 0 && column < 5) set_ |= 1u << column;
    if (role == Qt::DecorationRole && column == 0) set_ |= kIconSet;
    QTreeWidgetItem::setData(column, role, value);
  }

 private:
  static constexpr unsigned kIconSet = 1u << 5;
  QString texts_[5];
  int icon_;
  unsigned set_ = 0;  // cells set through the setters since
};

}  // namespace

frmMalvordata::frmMalvordata(Malvor& m) : m_(m) {
  setObjectName(QStringLiteral("frmMalvordata"));
  // Closing only hides the window. The object stays until its owner destroys it, and code that
  // returns from a dialog can still test closed_.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(q(std::string(kCaptionPrefix)));
  buildControls();
  buildMenus();
  // The menu bar's height is added on top, so that the client area comes out at the design height.
  // The status bar needs no such allowance, since it is a child of the client widget.
  resize(kDesignWidth, kDesignHeight + menuBar()->sizeHint().height());
  m_.appendMessageLine = [this](const std::string& text) { AppendMessageLine(text); };
  m_.main = this;
  // Other programs of the suite find the configurator by its caption.
  windows::bindWidget(this);
  // This first layout works on a throwaway margins object and leaves laidOut_ false. The margins
  // that later resizes rely on are taken in layoutAtLoad, after the stored placement has been
  // applied.
  LayoutMargins provisional;
  applyLayout(LoadLayout(kDesignWidth, kDesignHeight, statusBar_->sizeHint().height(), provisional));
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    // The session ending may not close the configurator.
    if (!QueryUnload(2)) manager.cancel();
  });
}

frmMalvordata::~frmMalvordata() {
  // The watches of held key editors call back into this window.
  for (const bus::Object* editor : {&m_.Lyr2KeyEditor, &m_.Lyr1KeyEditor})
    if (*editor) bus::Bus::session().unwatchPeer(editor->serverName());
  // The callback captured this window, so it must be gone before the window is. The main pointer
  // is cleared only if it still points here, which leaves another window that took over the role
  // untouched.
  m_.appendMessageLine = nullptr;
  if (m_.main == this) m_.main = nullptr;
}

void frmMalvordata::buildControls() {
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("frmMalvordataClient"));
  setCentralWidget(client_);
  // Resizes are watched on the client widget, not on the window, because every position in the
  // layout is relative to the client area without the menu bar.
  client_->installEventFilter(this);

  lblSummaryStatement_ = new QLabel(QStringLiteral("Summary of Configured Devices"), client_);
  lblSummaryStatement_->setObjectName(QStringLiteral("lblSummaryStatement"));
  lblSummaryStatement_->setGeometry(6, 6, 400, 20);
  line1_ = new QFrame(client_);
  line1_->setObjectName(QStringLiteral("Line1"));
  line1_->setFrameShape(QFrame::HLine);
  line1_->setFrameShadow(QFrame::Sunken);

  list_ = new QTreeWidget(client_);
  list_->setObjectName(QStringLiteral("ListView1"));
  list_->setToolTip(QStringLiteral("Double click to edit selection"));
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAlternatingRowColors(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The list starts without columns; SetViewData creates them with their captions each time a
  // database is opened.
  list_->setColumnCount(0);
  QFont designFont = list_->font();
  designFont.setPointSize(8);
  list_->setFont(designFont);
  // The header is clickable, but the widget's automatic sorting is not switched on here.
  // columnClicked decides the order and sorts, and showRows inserts rows already sorted.
  list_->header()->setSectionsClickable(true);
  list_->header()->setSortIndicatorShown(true);
  list_->header()->setStretchLastSection(false);
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int c) { columnClicked(c); });
  ui::onItemChosen(list_, [this](QTreeWidgetItem* item) { itemChosen(item); });
  // The highlighted row is copied into the shared selection first, so the editor opens on the
  // device that was double-clicked. With no row highlighted, nothing opens.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (chooseHighlightedDevice()) DisplayEdit();
  });

  messageList_ = new QPlainTextEdit(client_);
  messageList_->setObjectName(QStringLiteral("MessageList"));
  messageList_->setReadOnly(true);
  messageList_->hide();
  setMessageText("MessageList" + std::string(kCrLf));

  // The column of buttons is as wide as its widest caption needs, never
  // narrower than it was made: no caption is cut.
  buttonWidth_ = kButtonWidth;
  // Two passes are needed: the final width is known only after all six captions have been
  // measured, the hidden Confirm Delete included. If the widest hint is 96 pixels, every button
  // becomes 96 wide; if all are below 75, they become 75.
  for (int i = 0; i < 6; ++i) {
    buttons_[i] = new QPushButton(QLatin1String(kButtonCaptions[i]), client_);
    buttons_[i]->setObjectName(QLatin1String(kButtonNames[i]));
    buttonWidth_ = std::max(buttonWidth_, buttons_[i]->sizeHint().width());
  }
  for (QPushButton* b : buttons_) b->resize(buttonWidth_, std::max(kButtonHeight, b->sizeHint().height()));
  buttons_[kConfirmDelete]->hide();
  setDeviceButtonsEnabled(true);
  connect(buttons_[kAdd], &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
  connect(buttons_[kEdit], &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
  connect(buttons_[kDelete], &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
  // The delete is armed and confirmed by mouse presses, whichever button.
  buttons_[kDelete]->installEventFilter(this);
  buttons_[kConfirmDelete]->installEventFilter(this);
  connect(buttons_[kOK], &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(buttons_[kCancel], &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

  // This bar belongs to the client widget and is not installed as the QMainWindow's own status
  // bar, so nothing places it automatically; applyLayout and layoutOnResize have to set its
  // geometry.
  statusBar_ = new QStatusBar(client_);
  statusBar_->setObjectName(QStringLiteral("VorStatusBar"));
  statusBar_->setSizeGripEnabled(false);
  panel1_ = new QLabel(statusBar_);
  panel1_->setObjectName(QStringLiteral("VorStatusBarPanel1"));
  statusBar_->addWidget(panel1_, 1);
}

void frmMalvordata::buildMenus() {
  // Returns the new action so that callers can keep those they later enable or check. The object
  // names are set alongside the captions, so a caption can change without changing the name an
  // action is found by.
  auto action = [this](QMenu* menu, const char* name, const char* caption, auto handler,
                       QKeySequence shortcut = {}) {
    QAction* a = menu->addAction(QLatin1String(caption));
    a->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    connect(a, &QAction::triggered, this, handler);
    return a;
  };
  auto menu = [this](const char* name, const char* caption, QMenu* parent = nullptr) {
    QMenu* mnu = parent ? parent->addMenu(QLatin1String(caption)) : menuBar()->addMenu(QLatin1String(caption));
    mnu->setObjectName(QLatin1String(name));
    mnu->menuAction()->setObjectName(QLatin1String(name));
    return mnu;
  };

  mnuFile_ = menu("mnuFile", "&File");
  action(mnuFile_, "mnuNew", "&New", [this] { mnuNew_Click(); }, QKeySequence(QStringLiteral("Ctrl+N")));
  // New and Open run the same handler: both bring up the database selection dialog.
  action(mnuFile_, "mnuOpen", "&Open", [this] { mnuNew_Click(); }, QKeySequence(QStringLiteral("Ctrl+O")));
  mnuFile_->addSeparator();
  // Goes through close(), hence closeEvent and QueryUnload, so leaving by the menu saves settings
  // just as the close box does.
  action(mnuFile_, "mnuExit", "E&xit", [this] { close(); });

  mnuView_ = menu("mnuView", "&View");
  mnuMessageSum_ = action(mnuView_, "mnuMessageSum", "&Message Summary", [this] { mnuMessageSum_Click(); });
  mnuConfDev_ = action(mnuView_, "mnuConfDev", "&Configured Devices", [this] { mnuConfDev_Click(); });
  mnuMessageSum_->setCheckable(true);
  mnuConfDev_->setCheckable(true);
  mnuConfDev_->setChecked(true);
  action(mnuView_, "mnuRefresh", "&Refresh", [this] {
    RefreshDataView(0);
    // Add comes back after a refresh, in either view.
    buttons_[kAdd]->setEnabled(true);
  });

  mnuOptions_ = menu("mnuOptions", "&Options");
  mnuEditSG_ = action(mnuOptions_, "mnuEditSG", "Edit Engineer &Security Group", [this] { mnuEditSG_Click(); });
  mnuEditREG_ = action(mnuOptions_, "mnuEditREG", "Edit &Workstation ID", [this] { mnuEditREG_Click(); });
  mnuOptions_->addSeparator();
  mnuLyr2Button_ = action(mnuOptions_, "mnuLyr2Button", "Edit Lyr2 &Buttons", [this] { OpenLyr2KeyEditor(true); });
  mnuLyr2Func_ = action(mnuOptions_, "mnuLyr2Func", "Edit Lyr2 &Function Keys", [this] { OpenLyr2KeyEditor(false); });
  action(mnuOptions_, "mnuColorMap", "Edit Lyr2 Print Color &Map", [this] { mnuColorMap_Click(); });
  action(mnuOptions_, "mnuEnableOpr", "Enable/Disable Lyr-2 &Operator Toolbar Buttons", [this] { mnuEnableOpr_Click(); });
  mnuOptions_->addSeparator();
  mnuLyr1Func_ = action(mnuOptions_, "mnuLyr1Func", "Edit &Lyr1 Function Keys", [this] { mnuLyr1Func_Click(); });
  mnuOptions_->addSeparator();
  action(mnuOptions_, "mnuNemDB", "Edit &Nem ID Addresses", [this] { mnuNemDB_Click(); });
  mnuOptions_->addSeparator();
  QMenu* font = menu("mnuFont", "Configuration View &Font Size", mnuOptions_);
  action(font, "mnuInc", "Increase Font Size", [this] { mnuFontSize(true); }, QKeySequence(QStringLiteral("Ctrl+I")));
  action(font, "mnuDEC", "Decrease Font Size", [this] { mnuFontSize(false); }, QKeySequence(QStringLiteral("Ctrl+D")));
  mnuOptions_->addSeparator();
  action(mnuOptions_, "mnuclear", "Clear Vor Global Message Log", [this] { mnuclear_Click(); });

  mnuHelp_ = menu("mnuHelp", "&Help");
  action(mnuHelp_, "mnuTopics", "&Using Vor Configuration Tool", [this] { ShowHelpDocument(m_); });
  mnuHelp_->addSeparator();
  action(mnuHelp_, "mnuAbout", "&About Vor Configurator", [this] { mnuAbout_Click(); });
}

// Covers only the three buttons that act on devices. OK, Cancel and Confirm Delete keep their
// state.
void frmMalvordata::setDeviceButtonsEnabled(bool enabled) {
  for (Button b : {kAdd, kEdit, kDelete}) buttons_[b]->setEnabled(enabled);
}

// ---- placement and layout ------------------------------------------------------

void frmMalvordata::restorePlacement() {
  ui::Placement p = ui::placementOf(*this);
  const double sw = ui::screenWidthTwips(), sh = ui::screenHeightTwips();
  // Handles one value at a time: if the stored text is unusable, the fault is reported and that
  // coordinate keeps its current value, while the other three are still restored. A missing
  // setting is passed on as nullopt. All lengths here are twips.
  auto take = [&](PlacementKey key, const char* name, double current) {
    try {
      return static_cast<double>(CorrectedPlacement(key, storedSetting("VorConfig", name),
                                                    static_cast<long>(values::roundHalfEven(current)), sw, sh));
    } catch (const std::exception& e) {
      Report(configdb::FaultDescription(e), kLoadLabel);
      return current;
    }
  };
  p.top = take(PlacementKey::Top, "Top", p.top);
  p.left = take(PlacementKey::Left, "Left", p.left);
  p.width = take(PlacementKey::Width, "Width", p.width);
  p.height = take(PlacementKey::Height, "Height", p.height);
  // The window always starts in the normal state; saveSettings likewise stores a placement only
  // from a window that is neither minimized nor maximized.
  p.windowState = ui::kWindowNormal;
  ui::applyPlacement(*this, p);
}

void frmMalvordata::layoutAtLoad() {
  applyLayout(LoadLayout(client_->width(), client_->height(), statusBar_->sizeHint().height(), margins_, buttonWidth_));
  // Set last, so if the layout throws, laidOut_ stays false and later resizes move only the status
  // bar instead of computing from margins that were not established.
  laidOut_ = true;
}

void frmMalvordata::layoutOnResize() {
  const int h = statusBar_->sizeHint().height();
  // The status bar follows every resize, even before the first layout. The other controls wait for
  // laidOut_ and are left alone while minimized, when the client size says nothing useful.
  statusBar_->setGeometry(0, client_->height() - h, client_->width(), h);
  if (!laidOut_ || isMinimized()) return;
  // An empty result means there is no layout for this size, and the controls stay where they were.
  if (auto layout = ResizedLayout(client_->width(), client_->height(), margins_)) applyLayout(*layout);
}

void frmMalvordata::applyLayout(const ShellLayout& l) {
  const QRect area(l.list.left, l.list.top, l.list.width, l.list.height);
  // The list and the message log get the same rectangle, since showView shows just one of them at
  // a time. Buttons are only moved; their size was fixed in buildControls.
  list_->setGeometry(area);
  messageList_->setGeometry(area);
  for (int i = 0; i < 6; ++i) buttons_[i]->move(l.buttonLeft[i], l.buttonTop[i]);
  line1_->setGeometry(0, 27, l.lineRight, 2);
  const int h = statusBar_->sizeHint().height();
  statusBar_->setGeometry(0, client_->height() - h, client_->width(), h);
}

bool frmMalvordata::eventFilter(QObject* watched, QEvent* event) {
  if (watched == client_ && event->type() == QEvent::Resize) layoutOnResize();
  if (event->type() == QEvent::MouseButtonPress) {
    // The buttons' numbers of the forms runtime: 1 left, 2 right, 4 middle.
    const auto* press = static_cast<QMouseEvent*>(event);
    const int button = press->button() == Qt::LeftButton    ? 1
                       : press->button() == Qt::RightButton ? 2
                       : press->button() == Qt::MiddleButton ? 4
                                                             : 0;
    // The press is handled here and then still passed on, so the MouseDown handler runs before the
    // button's own clicked signal, which comes at release. The second press of a double click
    // arrives as a different event type and does not reach these lines.
    if (watched == buttons_[kDelete]) cmdDelete_MouseDown();
    if (watched == buttons_[kConfirmDelete]) cmdConfirmDelete_MouseDown(button);
  }
  return QMainWindow::eventFilter(watched, event);
}

void frmMalvordata::changeEvent(QEvent* event) {
  // The activate event: the list takes the focus once a device was picked.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_.SelectedDeviceIndex > 0 &&
      list_->isVisible())
    list_->setFocus();
  QMainWindow::changeEvent(event);
}

// ---- load --------------------------------------------------------------------

void frmMalvordata::Load() {
  // Runs one stage of loading and turns an exception into a reported message, so that a bad
  // setting does not stop the stages after it.
  auto step = [this](auto&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      Report(configdb::FaultDescription(e), kLoadLabel);
    }
  };
  // The placement goes first because layoutAtLoad measures the client area that the placement
  // determines.
  step([&] { restorePlacement(); });
  step([&] { layoutAtLoad(); });
  step([&] {
    m_.ScheduleEdited = false;
    mnuEditSG_->setEnabled(false);
    mnuView_->menuAction()->setEnabled(true);
    buttons_[kConfirmDelete]->hide();
    buttons_[kDelete]->setProperty("Tag", QStringLiteral("False"));
    // OK stays disabled until the security group or workstation dialog has been run; their
    // handlers enable it.
    buttons_[kOK]->setEnabled(false);
    list_->show();
    buttons_[kAdd]->setText(QStringLiteral("Add"));
    buttons_[kEdit]->setText(QStringLiteral("Edit"));
    buttons_[kDelete]->setText(QStringLiteral("Delete"));
  });

  // Only members of the suite's administrator group go on; a check that
  // cannot be made refuses as well.
  const AdministratorCheck check =
      IsVorAdministrator([this](const std::string& name) { setMessageText(messageText_ + now(GeneralDate) + name + std::string(kCrLf)); });
  // A failure is tested before the membership flag, so the user is told that the check could not
  // be made and not that they lack membership.
  if (!check.failure.empty()) {
    refuse("The security check could not be made: " + check.failure);
    return;
  }
  if (!check.administrator) {
    refuse("Current user is not a member of " + check.group + " group");
    return;
  }
  frmDataBaseSelection* selection = DatabaseSelection();
  selection->setStartUp(true);
  selection->exec();
  // exec() runs its own event loop, in which this window may have been closed or the program
  // ended. Going on would open a database for a window that is already unloaded.
  if (closed_ || m_.ended) return;
  selection->setStartUp(false);

  // Has to precede the fill: SetViewData looks for this ID to highlight the row that was selected
  // when the settings were last saved. Without a stored value, ID 1 is looked for.
  step([&] { m_.SelectedEmulatorID = numberSetting("ListView1", "ItemSelected", 1); });
  if (m_.DatabaseSelectionCancelled) {
    m_.end(kExitNormal);
    return;
  }
  if (m_.SelectedDatabasePath.empty()) {
    panel1_->setText(q(" User administrator error.  View file: " + install::GetDailyMessageLogPath(m_.InstallPath)));
  } else {
    step([&] {
      // AnnounceDatabase reads the path from the connection, so it must be set first. The security
      // group menu is enabled last and stays disabled if announcing the database throws.
      m_.connection.ConfigDatabasePath = m_.SelectedDatabasePath;
      AnnounceDatabase();
      mnuEditSG_->setEnabled(true);
    });
  }
  SetDatabaseCaption();
}

// Leaves Cancel as the only button and hides all menus, then shows the reason and ends the program
// with the refusal code once the message box is dismissed.
void frmMalvordata::refuse(const std::string& reason) {
  list_->hide();
  messageList_->show();
  for (QMenu* menu : {mnuView_, mnuOptions_, mnuFile_, mnuHelp_}) menu->menuAction()->setVisible(false);
  for (Button b : {kEdit, kDelete, kConfirmDelete, kOK, kAdd}) buttons_[b]->hide();
  lblSummaryStatement_->setText(QStringLiteral(" Security Check summary "));
  const std::string text = now(ShortDate) + " " + reason;
  // Replaces the log instead of adding to it: the names listed during the security check disappear
  // and the refusal stands alone.
  setMessageText(text);
  ui::showMessageBox(text, ui::kOkOnly, kProgramName);
  m_.end(kExitRefused);
}

// ---- message list --------------------------------------------------------------

void frmMalvordata::setMessageText(std::string text) {
  // The full text is kept with its CR LF line ends, and only the displayed copy drops the CR. All
  // appending goes through here with the old text plus the new, which also scrolls the log to its
  // last line.
  messageText_ = std::move(text);
  QString shown = q(messageText_);
  shown.remove(QLatin1Char('\r'));
  messageList_->setPlainText(shown);
  messageList_->verticalScrollBar()->setValue(messageList_->verticalScrollBar()->maximum());
}

void frmMalvordata::SetMessageList(const std::string& message, const std::string& label) {
  setMessageText(messageText_ + MessageLine(now(ShortDate), message, label));
}

void frmMalvordata::AppendMessageLine(const std::string& text) {
  setMessageText(messageText_ + AppendedLine(now(ShortDate), text));
}

// Adds the text exactly as given, with no date and no line end; the caller supplies both if they
// are wanted.
void frmMalvordata::AppendMessageText(const std::string& text) { setMessageText(messageText_ + text); }

void frmMalvordata::SetStatusPanel1(const std::string& text) { panel1_->setText(q(text)); }

void frmMalvordata::ResortDeviceList() {
  // Two passes give a two-level order. The widget's sort is stable, so rows equal in the chosen
  // column keep the order by type that the first pass gave them.
  list_->sortItems(0, Qt::AscendingOrder);
  list_->sortItems(sortKey_, sortOrder_ == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void frmMalvordata::ProcessErr(std::int32_t, const std::string& description) {
  // No failure is recorded by the error handling here: the text alone.
  panel1_->setText(q(description));
  SetMessageList(description, "ProcessErr");
}

// Writes to both places: the status line shows only the latest text, while the log keeps each one
// with its label.
void frmMalvordata::Report(const std::string& text, const std::string& label) {
  panel1_->setText(q(text));
  SetMessageList(text, label);
}

std::string frmMalvordata::StatusPanel1() const { return panel1_->text().toStdString(); }

void frmMalvordata::AnnounceDatabase() {
  const std::string& path = m_.connection.ConfigDatabasePath;
  setMessageText(messageText_ + InstalledLine(now(ShortDate), path));
  SetViewData(path);
  // Reported after the fill, so the status line ends with the database path. Faults that
  // SetViewData reported before it remain readable in the log.
  Report("Opening Data Base " + path, "frmMalvordata load");
}

void frmMalvordata::SetDatabaseCaption() { setWindowTitle(q(std::string(kCaptionPrefix) + m_.SelectedDatabasePath)); }

// ---- device list ---------------------------------------------------------------

void frmMalvordata::SetViewData(const std::string& path) {
  // Guards each setting and each row separately. A fault is reported and the fill continues, so
  // one bad value does not leave the list empty.
  auto step = [this](auto&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      Report(configdb::FaultDescription(e), "SetViewData");
    }
  };
  // A new fill: the rows it passes through choose nothing.
  ui::HighlightByCode byCode(list_);
  oldList_.clear();
  list_->clear();
  // Dropping to zero columns discards the old ones; setHeaderLabels then creates as many as there
  // are captions.
  list_->setColumnCount(0);
  QStringList headers;
  for (const auto& c : kColumns) headers << QLatin1String(c.header);
  list_->setHeaderLabels(headers);
  std::vector<bool> stored(5, false);  // the columns whose widths the settings hold
  for (int i = 0; i < 5; ++i) {
    list_->header()->resizeSection(i, kColumns[i].defaultWidth);
    // A width that is no number keeps the column at its default width.
    step([&] {
      const auto width = storedSetting("ListView1", kColumns[i].settingsKey);
      if (!width) return;
      list_->header()->resizeSection(i, values::toLong(values::Variant(*width)));
      // Marked only after the conversion succeeded. A width that could not be read counts as not
      // stored, so that column is fitted to its texts at the end.
      stored[static_cast<std::size_t>(i)] = true;
    });
  }
  step([&] {
    const auto stored = storedSetting("ListView1", "FontSize");
    const double size = stored ? values::toDouble(values::Variant(*stored)) : 8.0;
    QFont font = list_->font();
    // Rounded to whole points and held to at least 1: "9.6" gives 10, and "0.2" rounds to 0 and is
    // raised to 1.
    font.setPointSize(std::max(1, static_cast<int>(values::roundHalfEven(size))));
    list_->setFont(font);
  });
  step([&] {
    const int key = numberSetting("ListView1", "SortKey", 0);
    // The exception is caught by the surrounding step, so sortKey_ keeps its previous valid value.
    // showRows and the header use it as a column number, hence the check for 0 to 4.
    if (key < 0 || key > 4) throw std::runtime_error("The sort column " + std::to_string(key) + " is not a column of the list");
    sortKey_ = key;
  });
  step([&] {
    const int order = numberSetting("ListView1", "SortOrder", 0);
    if (order != 0 && order != 1) throw std::runtime_error("The sort order " + std::to_string(order) + " is neither 0 nor 1");
    sortOrder_ = order;
  });
  list_->show();
  // However the rows end up, a column with no stored width shows its caption
  // and its cells whole; a stored width is the user's and stays as it is.
  const auto fit = qScopeGuard([this, stored] { ui::fitColumnsToTexts(*list_, stored); });

  // Returning here leaves a list with captions but no rows; the guard above still fits the
  // columns.
  if (!m_.connection.OpenConfigDatabase(path)) return;
  db::Recordset& rs = m_.connection.recordset();
  // Taken before the first row is read. Comparing it with the state after the walk shows whether
  // the file changed in between.
  const std::optional<db::FileState> before = m_.connection.database().CommittedState();
  std::vector<ListRow> rows;
  bool whole = false;  // every row read without a fault
  // With an unchanged file the table is not read again. What a walk would have caused is repeated
  // instead: the Null type reports are made, and the recordset is left beyond its last row.
  if (const std::vector<ListRow>* unchanged = unchangedRows(path, before)) {
    rows = *unchanged;
    whole = true;
    for (const ListRow& row : rows)
      if (row.nullType) Report(std::string(values::standardErrorText(values::err::InvalidUseOfNull)), "SetViewData");
    try {
      moveBeyondLastRow(rs);
    } catch (const std::exception&) {
    }
  } else {
    bool faulted = false;
    std::vector<bool> blank;  // a row whose read failed shows as an empty item
    step([&] {
      // An empty table leaves whole false. It therefore takes the branch for incomplete reads,
      // which drops the snapshot and adds no items.
      if (rs.RecordCount() < 1) return;
      rs.MoveFirst();
      while (!rs.Eof()) {
        // The row and its blank mark are added before reading, so a read that throws still leaves
        // a placeholder at the right position. rows and blank must stay equally long.
        rows.emplace_back();
        blank.push_back(true);
        step([&] {
          rows.back() = readListRow(rs);
          blank.back() = false;
          // A Null type is error 94 (a Null value where one is needed), reported.
          if (rows.back().nullType) Report(std::string(values::standardErrorText(values::err::InvalidUseOfNull)), "SetViewData");
        });
        faulted = faulted || blank.back();
        // Outside the inner step on purpose: a failing read skips one row, but a failing move ends
        // the walk, since retrying it could loop forever. The rows read so far are then shown.
        rs.MoveNext();
      }
      whole = !faulted;
    });
    if (!whole) {
      listRows_ = {};
      // As the rows came, the empty ones included, sorted by the list itself.
      QList<QTreeWidgetItem*> items;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (blank[i]) {
          // An unreadable record still takes up a line in the list, but it has no ID and is left
          // out of oldList_.
          items.push_back(new QTreeWidgetItem);
          continue;
        }
        const ListRow& r = rows[i];
        items.push_back(new DeviceItem(r.opened, r.title, r.nemId, r.windowTitle, r.idText, r.icon));
        oldList_.push_back(r.id);
      }
      list_->addTopLevelItems(items);
      list_->sortItems(0, Qt::AscendingOrder);
      list_->sortItems(sortKey_, sortOrder_ == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
    } else {
      keepRows(path, before, m_.connection.database().CommittedState(), rows);
    }
  }
  std::vector<std::string> ids;  // the rows' IDs in list order
  if (whole) {
    for (const ListRow& r : rows) oldList_.push_back(r.id);
    // Shown from the kept copy, when kept, so that it keeps its sorted order.
    const std::vector<ListRow>& shown = listRows_.state ? listRows_.rows : rows;
    // showRows returns positions into the rows in display order. The IDs are collected in that
    // order because the search below yields a position in the list, not in the table.
    for (std::size_t i : showRows(shown, true, true)) ids.push_back(shown[i].id);
  } else {
    for (int i = 0; i < list_->topLevelItemCount(); ++i) ids.push_back(list_->topLevelItem(i)->text(4).toStdString());
  }
  if (list_->topLevelItemCount() > 0) {
    ui::HighlightByCode byCode(list_);
    // FindSelectedItemIndex counts from 1, while the widget counts from 0.
    ui::highlightItem(list_, list_->topLevelItem(FindSelectedItemIndex(ids, m_.SelectedEmulatorID) - 1));
  }
}

// Prepares every text once, so that sorting and display need no further database access. The type
// is kept in two wordings, one for a freshly opened list and one for a refreshed list, which lets
// both views share one snapshot.
frmMalvordata::ListRow frmMalvordata::readListRow(db::Recordset& rs) {
  ListRow r;
  const values::Variant type = rs.Fields("Device_Type").Value();
  // A Null type shows as a row without a type.
  const std::string typeText = type.isNull() ? std::string() : values::toText(type);
  r.id = FieldText(rs.Fields("EmulatorID").Value());
  r.nullType = type.isNull();
  r.opened = q(OpenedItemText(typeText));
  // Gets the raw value, not typeText, so that a Null type can still be told from an empty one.
  r.refreshed = q(RefreshedItemText(type));
  r.icon = IconIndex(typeText);
  r.title = q(FieldText(rs.Fields("Device_Title").Value()));
  r.nemId = q(FieldText(rs.Fields("Kestra_Nem_ID").Value()));
  r.windowTitle = q(FieldText(rs.Fields("ConfiguredWindowTitle").Value()));
  r.idText = q(r.id);
  return r;
}

// Returns the snapshot if it still matches the file, otherwise null. The pointer leads into
// listRows_, so it is valid only until that snapshot is replaced or cleared.
const std::vector<frmMalvordata::ListRow>* frmMalvordata::unchangedRows(const std::string& path,
                                                                         const std::optional<db::FileState>& state) {
  ListSnapshot& s = listRows_;
  if (!state || !s.state || s.path != path) return nullptr;
  if (*state == *s.state) return &s.rows;
  // The second accepted state is the one recorded after this window deleted a device itself. The
  // snapshot is then corrected in memory instead of being read again.
  if (s.afterOwnDelete && *state == *s.afterOwnDelete) {
    // The sorted order less the deleted row is the order of the rows left:
    // each sort pass is stable.
    constexpr std::size_t kGone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> newIndex(s.rows.size());
    std::size_t kept = 0;
    // Maps old positions to new ones. With IDs A, B, C, order 2, 0, 1 and B deleted, newIndex is
    // 0, gone, 1; the order shrinks to 2, 0 and is renumbered to 1, 0, which is C then A in the
    // rows A, C. It has to be computed before the rows are erased.
    for (std::size_t i = 0; i < s.rows.size(); ++i) newIndex[i] = s.rows[i].id == s.deletedId ? kGone : kept++;
    std::erase_if(s.order, [&](std::size_t i) { return i >= newIndex.size() || newIndex[i] == kGone; });
    for (std::size_t& i : s.order) i = newIndex[i];
    std::erase_if(s.rows, [&](const ListRow& r) { return r.id == s.deletedId; });
    // Sizes differ when no order had been worked out for these rows. Forgetting the sort makes
    // showRows sort afresh.
    if (s.order.size() != s.rows.size()) s.sortedBy.reset();
    // The state after the delete becomes the snapshot's own, so the next call matches at the first
    // comparison.
    s.state = state;
    s.afterOwnDelete.reset();
    return &s.rows;
  }
  listRows_ = {};
  return nullptr;
}

// Stores the rows only if the file state is known and equal before and after the walk. The old
// snapshot is dropped in any case, so callers test listRows_.state to learn whether the new rows
// were kept.
void frmMalvordata::keepRows(const std::string& path, const std::optional<db::FileState>& before,
                             const std::optional<db::FileState>& after, std::vector<ListRow> rows) {
  listRows_ = {};
  // A write committed during the walk may show in part of the rows only.
  if (!before || !after || *before != *after) return;
  listRows_.path = path;
  listRows_.state = before;
  listRows_.rows = std::move(rows);
}

// Sorts positions instead of widget items, then adds the items in final order. opened selects the
// wording of the type column, and firstByType adds the initial pass by type. The result lists
// positions in rows in display order.
std::vector<std::size_t> frmMalvordata::showRows(const std::vector<ListRow>& rows, bool opened, bool firstByType) {
  auto text = [&](const ListRow& r, int column) -> const QString& {
    switch (column) {
      case 0: return opened ? r.opened : r.refreshed;
      case 1: return r.title;
      case 2: return r.nemId;
      case 3: return r.windowTitle;
      default: return r.idText;
    }
  };
  // The list's own sort, done once on the texts: stable, comparing the
  // texts as the items compare them, each pass keeping the order of equal rows.
  // The kept rows keep the order last found for them.
  const ListSnapshot::Sort sort{sortKey_, sortOrder_, opened, firstByType};
  // Compares addresses, not contents: an order is remembered only for the snapshot itself, because
  // positions found for another vector would not belong to it.
  const bool keptRows = &rows == &listRows_.rows;
  std::vector<std::size_t> order;
  if (keptRows && listRows_.sortedBy == sort && listRows_.order.size() == rows.size()) {
    order = listRows_.order;
  } else {
    order.resize(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto sortBy = [&](int column, bool descending) {
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = QString::compare(text(rows[a], column), text(rows[b], column), Qt::CaseSensitive);
        // Descending swaps the comparison instead of reversing the result, so equal rows keep
        // their earlier order in both directions. Two devices with the same title stay sorted by
        // type even when titles run from Z to A.
        return descending ? c > 0 : c < 0;
      });
    };
    if (firstByType) sortBy(0, false);
    // A second ascending pass on the same column would change nothing.
    if (!(firstByType && sortKey_ == 0 && sortOrder_ != 1)) sortBy(sortKey_, sortOrder_ == 1);
    if (keptRows) {
      listRows_.sortedBy = sort;
      listRows_.order = order;
    }
  }
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (std::size_t i : order) {
    const ListRow& r = rows[i];
    items.push_back(new DeviceItem(text(r, 0), r.title, r.nemId, r.windowTitle, r.idText, r.icon));
  }
  list_->addTopLevelItems(items);
  // The items went in already sorted, without the widget's own sort, so the arrow in the header
  // must be set by hand.
  list_->header()->setSortIndicator(sortKey_, sortOrder_ == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
  return order;
}

// Puts the recordset where a complete walk would have left it, so its position does not depend on
// whether the snapshot was used. An empty table has no last row to move to.
void frmMalvordata::moveBeyondLastRow(db::Recordset& rs) {
  if (rs.RecordCount() < 1) return;
  rs.MoveLast();
  rs.MoveNext();
}

void frmMalvordata::RefreshDataView(std::int32_t refreshType) {
  // The list's own columns fit the rows it ends with; the user's keep their
  // widths. The device highlighted before stays highlighted, by its ID,
  // wherever the refill puts it; a device that is gone leaves none.
  const QString highlighted = refillKeeps_.value_or(highlightedDeviceId());
  // A caller's request to keep a particular device highlighted applies to one refill only. The ID
  // was read above because the list may be cleared below.
  refillKeeps_.reset();
  ui::HighlightByCode byCode(list_);
  // Runs on each way out, the early return included, so the highlight and column widths are right
  // whether or not the rows were replaced.
  const auto fit = qScopeGuard([this, highlighted] {
    highlightDevice(highlighted);
    ui::refitColumnsToTexts(*list_);
  });
  newList_.clear();
  // With type 0 only newList_ is rebuilt and oldList_ keeps the IDs of the earlier fill; any other
  // type brings both up to date.
  if (refreshType != 0) oldList_.clear();
  m_.connection.CloseConfigDatabaseIfOpen();
  // The schedule editor's recordset belongs to the database closed here; it
  // is opened again on the reopened one.
  bool scheduleOpen = false;
  try {
    (void)m_.ScheduleRecordset.Name();
    // Reaching this line means that asking for the name did not throw, which serves as the test
    // for an open recordset. It is set before Close, so a failing Close does not prevent the
    // reopening.
    scheduleOpen = true;
    m_.ScheduleRecordset.Close();
  } catch (const std::exception&) {
  }
  // Replaced at once, so that no recordset of the closed database is left behind if the reopening
  // below fails.
  m_.ScheduleRecordset = db::Recordset();
  try {
    // A database that will not open leaves the rows as they were; the
    // connection's own open would end the program instead.
    const std::string path = m_.connection.ConfigDatabasePath;
    configdb::OpenTable(path, configdb::kConfigurationTable).Close();
    if (!m_.connection.OpenConfigDatabase(path)) return;
    if (scheduleOpen)
      m_.ScheduleRecordset = m_.connection.database().OpenRecordset(configdb::kScheduleTable, db::RecordsetType::Table);
    db::Recordset& rs = m_.connection.recordset();
    const std::optional<db::FileState> before = m_.connection.database().CommittedState();
    // The old rows are cleared only here, when the new ones are complete and in memory. The ID
    // lists follow table order, while the display follows the sort.
    auto take = [&](const std::vector<ListRow>& rows) {
      list_->clear();
      for (const ListRow& r : rows) {
        newList_.push_back(r.id);
        if (refreshType != 0) oldList_.push_back(r.id);
      }
      // A refresh sorts by the chosen column alone; rows equal in it stay in table order, unlike
      // after opening, where they are ordered by type.
      showRows(rows, false, false);
    };
    if (const std::vector<ListRow>* unchanged = unchangedRows(path, before)) {
      if (!unchanged->empty()) {
        take(*unchanged);
        moveBeyondLastRow(rs);
      }
    } else if (rs.RecordCount() > 0) {
      std::vector<ListRow> rows;
      try {
        rs.MoveFirst();
        while (!rs.Eof()) {
          rows.push_back(readListRow(rs));
          rs.MoveNext();
        }
      } catch (...) {
        // The rows read so far stay, as they came.
        list_->clear();
        QList<QTreeWidgetItem*> items;
        for (const ListRow& r : rows) {
          items.push_back(new DeviceItem(r.refreshed, r.title, r.nemId, r.windowTitle, r.idText, r.icon));
          newList_.push_back(r.id);
          if (refreshType != 0) oldList_.push_back(r.id);
        }
        list_->addTopLevelItems(items);
        // An incomplete set of rows must not pass for the table's contents at the next refresh.
        // The exception then goes on to the outer handler, which ends the refresh without a
        // message.
        listRows_ = {};
        throw;
      }
      keepRows(path, before, m_.connection.database().CommittedState(), rows);
      // If the file changed during the walk, nothing was kept, and the rows just read are shown
      // directly. Otherwise the kept copy is passed, so that its sorted order is remembered.
      take(listRows_.state ? listRows_.rows : rows);
    }
  } catch (const std::exception&) {
  }
  mnuView_->menuAction()->setEnabled(true);
}

void frmMalvordata::columnClicked(int column) {
  // Any click toggles the order, on another column too.
  sortKey_ = column;
  sortOrder_ = sortOrder_ == 1 ? 0 : 1;
  list_->sortItems(sortKey_, sortOrder_ == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
  // Stored at once and not only at closing, because SetViewData reads both values again whenever a
  // database is opened and would otherwise return to the previous order.
  settings::writeUserSetting(app(), "ListView1", "SortKey", std::to_string(sortKey_));
  settings::writeUserSetting(app(), "ListView1", "SortOrder", std::to_string(sortOrder_));
}

// Copies a row into the shared selection. Without an item, the index becomes 0, meaning none, and
// the type is cleared, but both emulator IDs keep their last value, so the last device can still
// be saved and highlighted again.
void frmMalvordata::chooseDevice(QTreeWidgetItem* item) {
  if (!item) {
    m_.SelectedDeviceIndex = 0;
    m_.CurrentDeviceType.clear();
    return;
  }
  try {
    m_.SelectedDeviceIndex = list_->indexOfTopLevelItem(item) + 1;
    m_.CurrentDeviceType = item->text(0).toStdString();
    // Converted after the index and type are set. If the ID text is not a number, those two
    // already describe the new row while the IDs remain those of the previous one, and the fault
    // is reported.
    m_.CurrentEmulatorID = values::toLong(values::Variant(item->text(4).toStdString()));
    m_.SelectedEmulatorID = m_.CurrentEmulatorID;
  } catch (const std::exception& e) {
    Report(configdb::FaultDescription(e), "");
  }
}

// Brings the shared selection in line with the highlighted row, clearing it when there is none,
// and tells the caller whether there is a device to work on.
bool frmMalvordata::chooseHighlightedDevice() {
  QTreeWidgetItem* item = ui::highlightedItem(list_);
  chooseDevice(item);
  return item != nullptr;
}

// Choosing the armed device again keeps the delete armed: with 7 armed, a row with ID 7 changes
// nothing, while a row with ID 12 cancels it.
void frmMalvordata::itemChosen(QTreeWidgetItem* item) {
  chooseDevice(item);
  if (item) Report("Selected Device= " + item->text(0).toStdString() + " " + item->text(1).toStdString(), "");
  // A delete armed on one device ends when another row, or none, is
  // chosen; the status line says so last.
  if (armedEmulatorId_ && (!item || item->text(4) != QString::number(*armedEmulatorId_))) disarmDelete();
}

void frmMalvordata::disarmDelete() {
  // Requires an armed delete, since the optional is read without a test. The ID is copied before
  // the reset because the report still needs it.
  const std::int32_t id = *armedEmulatorId_;
  armedEmulatorId_.reset();
  buttons_[kConfirmDelete]->hide();
  Report(DeleteReport(kCanceledDeleteLead, armedDeviceType_, id) + " (another device was chosen)", "");
}

QString frmMalvordata::highlightedDeviceId() const {
  const QTreeWidgetItem* item = ui::highlightedItem(list_);
  return item ? item->text(4) : QString();
}

void frmMalvordata::highlightDevice(const QString& id) {
  ui::HighlightByCode byCode(list_);
  // An empty ID removes the highlight. Because the change is made by code, it does not count as
  // the user choosing a device.
  ui::highlightItem(list_, id.isEmpty() ? nullptr : ui::itemWithKey(list_, 4, id));
}

// ---- commands ------------------------------------------------------------------

frmDataBaseSelection* frmMalvordata::DatabaseSelection() {
  // Created at first use and then reused, so the same dialog serves startup, the menu and Cancel.
  // unloadOtherWindows resets the pointer.
  if (!selection_) selection_ = new frmDataBaseSelection(m_, *this);
  return selection_;
}

void frmMalvordata::mnuNew_Click() {
  frmDataBaseSelection* selection = DatabaseSelection();
  selection->exec();
  // The main window may have been closed while the dialog was running. It is already unloaded
  // then, and no database may be opened for it.
  if (closed_) return;
  if (m_.DatabaseSelectionCancelled) {
    close();
    return;
  }
  // The old database is closed before the path changes, so the connection does not name one file
  // while holding another open.
  m_.connection.CloseConfigDatabaseIfOpen();
  m_.connection.ConfigDatabasePath = m_.SelectedDatabasePath;
  AnnounceDatabase();
  SetDatabaseCaption();
  // A dialog closed with its close box leaves the main window to come back here.
  if (!isVisible()) show();
}

void frmMalvordata::mnuMessageSum_Click() { showView(true); }

void frmMalvordata::mnuConfDev_Click() { showView(false); }

void frmMalvordata::showView(bool messages) {
  // In the message view nothing may change the database or the devices.
  lblSummaryStatement_->setText(messages ? QStringLiteral("Configuration Message Summary")
                                         : QStringLiteral("Summary of Configured Devices"));
  messageList_->setVisible(messages);
  list_->setVisible(!messages);
  mnuMessageSum_->setChecked(messages);
  mnuConfDev_->setChecked(!messages);
  setDeviceButtonsEnabled(!messages);
  mnuEditSG_->setEnabled(!messages);
  mnuFile_->menuAction()->setEnabled(!messages);
}

void frmMalvordata::refuseCommand(const std::string& reason) {
  ui::showMessageBox(reason.empty() ? std::string(kRefusalText) : std::string(kRefusalText) + "\n" + reason,
             ui::kIconExclamation | ui::kSetForeground, kSecurityMessageTitle);
}

// Shows the refusal itself, so callers simply return on false. The optional failed flag separates
// a check that could not be made from a user who is not a member. Load makes its own check because
// a refusal there ends the program.
bool frmMalvordata::administratorCheck(bool* failed) {
  const AdministratorCheck check = IsVorAdministrator(
      [this](const std::string& name) { setMessageText(messageText_ + now(GeneralDate) + name + std::string(kCrLf)); });
  if (failed) *failed = !check.failure.empty();
  if (!check.failure.empty()) {
    refuseCommand("The security check could not be made: " + check.failure);
    return false;
  }
  if (!check.administrator) refuseCommand({});
  return check.administrator;
}

void frmMalvordata::mnuEditSG_Click() {
  if (!administratorCheck()) return;
  frmSecurity security(m_, this);
  const QPoint at = frameGeometry().topLeft();
  security.move(at);
  // The height is given in twips: at 96 dots per inch, 15 twips make a pixel, so 4425 twips are
  // 295 pixels.
  security.resize(security.width(), values::pixelsFromTwips(4425));
  security.exec();
  // Enabled whatever the dialog's outcome, since exec's result is not examined.
  buttons_[kOK]->setEnabled(true);
}

void frmMalvordata::mnuEditREG_Click() {
  if (!administratorCheck()) return;
  frmEditREG edit(m_, *this);
  edit.exec();
  buttons_[kOK]->setEnabled(true);
}

void frmMalvordata::mnuFontSize(bool increase) {
  QFont font = list_->font();
  // QFont reports a point size of -1 when its size was set in pixels, so only positive fractional
  // sizes are used directly. The new size reaches the settings when the window closes.
  const double size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pointSize();
  font.setPointSize(increase ? IncreasedFontSize(size) : DecreasedFontSize(size));
  list_->setFont(font);
  ui::refitColumnsToTexts(*list_);
}

void frmMalvordata::mnuAbout_Click() {
  if (!about_) about_ = std::make_unique<about::frmAbout>(about::AboutProgram::Configurator, this);
  about_->show();
  about_->raise();
}

// OK saves nothing itself: it lets go of the database, and close() then leads through QueryUnload,
// which stores the settings.
void frmMalvordata::cmdOK_Click() {
  m_.connection.CloseConfigDatabaseIfOpen();
  close();
}

void frmMalvordata::cmdCancel_Click() {
  ui::CloseHold hold;
  hide();
  // Lets the hiding take effect on screen before the selection dialog starts its own loop. Cancel
  // thus leads back to choosing a database; mnuNew_Click shows the window again, or closes it if
  // the dialog was cancelled.
  QApplication::processEvents();
  mnuNew_Click();
}

// ---- close ---------------------------------------------------------------------

void frmMalvordata::closeEvent(QCloseEvent* event) {
  // A spontaneous event comes from the window system, such as the close box, and becomes mode 0; a
  // close() made by the program becomes mode 1.
  if (QueryUnload(event->spontaneous() ? 0 : 1))
    event->accept();
  else
    event->ignore();
}

// Performs the unload once and returns whether the window may close. closed_ marks a finished
// unload and closing_ one in progress, so a second close request made by one of the steps below
// returns at once instead of repeating them.
bool frmMalvordata::QueryUnload(int unloadMode) {
  if (closed_) return true;
  // Modes other than the two from closeEvent are refused, such as the 2 passed when the session
  // ends. An already unloaded window has answered true above.
  if (unloadMode != 0 && unloadMode != 1) return false;
  if (closing_) return true;
  closing_ = true;
  // The database is closed before the executive is told to refresh, so that this program no longer
  // holds it open at that moment.
  m_.connection.CloseConfigDatabase();
  // From here on a failing step is skipped.
  try {
    notifyExecutive();
  } catch (...) {
  }
  try {
    saveSettings();
  } catch (...) {
  }
  unloadOtherWindows();
  // Set before the callback, so whatever runs there already finds the window unloaded.
  closed_ = true;
  if (m_.mainWindowUnloaded) m_.mainWindowUnloaded();
  return true;
}

void frmMalvordata::notifyExecutive() {
  try {
    auto api = bus::createInProcess<ostrankit::VorAPICustom>(ostrankit::kVersionIndependentProgId);
    // First of two tests: with no executive window there is no one to tell. The second asks for a
    // running object, and failures in either end quietly, since the notice must not hold up
    // closing.
    if (api->GetEmulatorHWNDID("Vor Executive") == 0) return;
    // Only an executive that runs is told: its window may still be listed
    // while it ends (its display gone, its session ending), and one started
    // now would only load what it reads anyway.
    auto executive = bus::Object::createIfRunning("Ostran.C_OstranConnect");
    if (executive.isNothing()) return;
    executive.call("RefreshExeutiveDataBase");
    executive.release();
  } catch (const std::exception&) {
  }
}

void frmMalvordata::saveSettings() {
  auto save = [](const char* section, const char* key, const std::string& value) {
    settings::writeUserSetting(app(), section, key, value);
  };
  // Bounded by the actual column count: if no database was opened, the list has no columns and the
  // stored widths stay untouched. A width saved here counts as stored at the next fill.
  for (int i = 0; i < 5 && i < list_->columnCount(); ++i)
    save("ListView1", kColumns[i].settingsKey, std::to_string(list_->header()->sectionSize(i)));
  const QFont font = list_->font();
  save("ListView1", "FontSize", numberText(font.pointSizeF() > 0 ? font.pointSizeF() : font.pointSize()));
  save("ListView1", "ItemSelected", std::to_string(m_.SelectedEmulatorID));
  save("ListView1", "SortKey", std::to_string(sortKey_));
  save("ListView1", "SortOrder", std::to_string(sortOrder_));
  // A minimized or maximized window has no useful normal placement to report here, so the values
  // saved earlier remain.
  if (!isMinimized() && !isMaximized()) {
    const ui::Placement p = ui::placementOf(*this);
    save("VorConfig", "Top", numberText(p.top));
    save("VorConfig", "Left", numberText(p.left));
    save("VorConfig", "Width", numberText(p.width));
    save("VorConfig", "Height", numberText(p.height));
  }
}

void frmMalvordata::unloadOtherWindows() {
  // Each step on its own: a failing one does not keep the others open.
  auto step = [](auto&& fn) {
    try {
      fn();
    } catch (...) {
    }
  };
  step([&] { m_.UnloadCalendar(); });
  step([&] {
    // The editor may not exist, so it is asked for and tested in each step. Its colour selection
    // is unloaded before the editor itself.
    if (DeviceEditor* editor = m_.AddEdit()) editor->UnloadAdvColorSelect();
  });
  step([&] { m_.UnloadScheduler(); });
  step([&] {
    if (DeviceEditor* editor = m_.AddEdit()) editor->Unload();
  });
  if (about_) about_->close();
  if (selection_) {
    selection_->close();
    // Deletion is left to the event loop because this can run while the dialog's own exec() is
    // still active. With the pointer cleared, a later request would create a new dialog.
    selection_->deleteLater();
    selection_ = nullptr;
  }
}

}  // namespace vor::malvor
