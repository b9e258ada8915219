/*
 * Runs the main window of a terminal station between a node link and a screen control. Node data
 * arrives as a link event that starts a short timer, which reads chunks into the screen control;
 * what the control wants sent or echoed comes back through its signals. Link, echo printer and key
 * editor notices, activation and menu highlighting all pass through one window procedure, which
 * ignores everything until loading hooks it. A scheduler with a connect slot and an echo slot
 * drives reconnecting and batched file writes. Main must attach the slots' handlers before loading
 * arms them, and loading must read the settings row before it sizes, colours or connects anything.
 */
#include "display_station/lyr1/frm_lyr1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStyle>
#include <QWindowStateChangeEvent>
#include <QSessionManager>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "config_control/malvordata/bus_executive.h"
#include "configurator/about/about.h"
#include "display_station/common/station_commands.h"
#include "display_station/common/station_texts.h"
#include "display_station/lyr1/lyr1_texts.h"
#include "platform/bus/error.h"
#include "platform/bus/in_process.h"
#include "platform/echo/echo_file.h"
#include "platform/launch/launch.h"
#include "platform/print/print.h"
#include "platform/paths/paths.h"
#include "platform/ui/clipboard_offer.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/ui/session_end.h"
#include "platform/windows/widget_window.h"
#include "viewer/nisselkit/nissel.h"

namespace vor::lyr1 {

namespace {

constexpr const char* kFileParsingClassId = "{A86C0340-B55A-11D2-B6E3-00104B34CB85}";

// The status bar's panels at run time.
const std::vector<std::string> kPanels{"", "", "", "", "CAPS", "NUM", "", "INS ", "Echo File ", "Echo Printer", "Scroll "};

}  // namespace

// Only builds and wires the window. Reading the settings, sizing and connecting wait for Main, so
// an object that was merely constructed has a handle and menus but no title, no link window and no
// running scheduler.
frmLyr1::frmLyr1(QWidget* parent)
    : QMainWindow(parent),
      kestra_(kestra::busExecutive()),
      scheduler_(slots::Options{kSlots, std::chrono::seconds(1), slots::BusyPolicy::Drop, true, true}) {
  setObjectName(QStringLiteral("frmLyr1"));
  buildControls();
  buildMenus();
  // The handle made here is what the link control and the echo printer are given later, so their
  // notices come back to Lyr1WindowProc.
  handle_ = windows::bindWidget(this, [this](std::uint32_t m, std::int64_t w, std::int64_t l) { return Lyr1WindowProc(m, w, l); });

  linkcontrol::LinkControl::Events events;
  events.dataAvailable = [this](std::int32_t count) { Vor_comm_DataAvailable(count); };
  events.linkError = [this](std::int32_t source, std::int32_t code) { Vor_comm_LinkError(source, code); };
  link_.setEvents(std::move(events));

  using D = yarrickview::Lyr1_Display;
  connect(display_, &D::SendDataToForm, this,
          [this](const std::vector<std::uint8_t>& d, int n) { Ly1Display1_SendDataToForm(d, n); });
  connect(display_, &D::LightGreen, this, [this] { SetTrafficLights(1); });
  connect(display_, &D::LightYellow, this, [this] { SetTrafficLights(3); });
  connect(display_, &D::LightRed, this, [this] { SetTrafficLights(2); });
  connect(display_, &D::EnableMenu, this, [this](bool on) { EditMenuRule(on); });
  connect(display_, &D::UpdateStatusBar, this, [this] { status_->setOn(8, display_->Insert()); });
  // A press on the screen disables the commands that need a selection; they stay disabled until
  // the control reports EnableMenu with true.
  connect(display_, &D::MouseDown, this, [this] { EditMenuRule(false); });
  connect(display_, &D::LogError, this, [this](const QString& t) { log(t.toStdString()); });
  connect(display_, &D::ReportLy1Error, this, [this](const QString& t) { log(t.toStdString()); });
  // The item is turned into one byte per character here, so characters outside Latin-1 do not
  // survive into the echo file or the echo printer.
  connect(display_, &D::ItemToProcess, this, [this](const QString& item) { Ly1Display1_ItemToProcess(item.toLatin1().toStdString()); });
  kestra_.OnGetErr([this](const std::string& message, std::int32_t) { log(message); });

  procInTimer_ = new QTimer(this);
  procInTimer_->setObjectName(QStringLiteral("ProcInTimer"));
  // Every 10 ms one chunk is read and then the event loop runs again, so a long burst from the
  // node does not hold up keys and painting.
  procInTimer_->setInterval(10);
  connect(procInTimer_, &QTimer::timeout, this, [this] { ProcInTimer_Timer(); });

  // The application's own activation: the window procedure's 0x1C.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    // Any application state other than active counts as inactive, so 0 is passed for hidden and
    // suspended too.
    Lyr1WindowProc(WM_ACTIVATEAPP, s == Qt::ApplicationActive ? 1 : 0, 0);
  });
  // Ending the session or the process ("task manager") may close the
  // window whatever the row says.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { endingSession_ = true; });
  // The same three flags decide in closeEvent. Change both together, or one would refuse a close
  // that the other lets through.
  ui::setCloseRefusal(this, [this] { return !closeAllowed_ && !terminating_ && !endingSession_; });
  ui::trackKeys();
}

// The scheduler's handlers capture this window, so it is stopped before the objects they use are
// released.
frmLyr1::~frmLyr1() {
  scheduler_.stop();
  echoPrinter_.reset();
  // The editor's object goes with the window.
  keyConfig_.reset();
}

void frmLyr1::closeOnTerm() {
  ui::onSessionEnd(this, [this] {
    // Set now, so that the close is not taken for one this window refuses.
    terminating_ = true;
    ui::closeFromOutside(this);
  });
}

void frmLyr1::offerClasses() {
  bus::addInProcessClass<nisselkit::Nissel>(kFileParsingClassId);
  ly1echo::linkEchoPrinter();
}

// The central column gives the screen area all the height the status row leaves. The screen
// control is a plain child of that area, outside any layout, because placeControl sets its
// geometry by hand.
void frmLyr1::buildControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* column = new QVBoxLayout(central);
  // The layouts size the window; what it holds never holds it wider.
  column->setSizeConstraint(QLayout::SetNoConstraint);
  if (layout()) layout()->setSizeConstraint(QLayout::SetNoConstraint);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The layouts place the screen control themselves.
  auto* screenArea = new QWidget(central);
  screenArea->setObjectName(QStringLiteral("screenArea"));
  display_ = new yarrickview::Lyr1_Display(screenArea);
  column->addWidget(screenArea, 1);

  auto* bottom = new QHBoxLayout;
  status_ = new typer::VorCStatusBar(kPanels, central);
  status_->setObjectName(QStringLiteral("Lyr1Status"));
  // The quarter window of a narrow screen leaves the bar little room: the
  // panels' sunken frames part them without spacing.
  status_->layout()->setSpacing(0);
  // Panels are numbered from 1, so these are the empty entries of kPanels. They shrink to one
  // pixel instead of being removed, which keeps the numbers of the others: CAPS stays 5, INS stays
  // 8.
  for (int panel : {2, 3, 4, 7}) {
    status_->panel(panel)->setMinimumWidth(1);
    status_->panel(panel)->setFixedWidth(1);
  }
  // Panel 11 is lit from the start; ToggleScrollMode later changes its text and leaves its lit
  // state alone.
  status_->setOn(11, true);
  status_->onClick([this](int panel) { Lyr1Status_PanelClick(panel); });
  bottom->addWidget(status_, 0, Qt::AlignLeft);
  lights_ = new ui::TrafficLights(central);
  bottom->addWidget(lights_);
  column->addLayout(bottom);
}

// Every menu and item is filed under its object name. Commands fetch them with items_[name] and
// menus_[name], which yield a null pointer for a name that was never filed, so a renamed item must
// be renamed at each use as well. The order of the top menus matters too: Lyr1WindowProc
// recognises Edit by its position.
void frmLyr1::buildMenus() {
  auto menu = [this](const char* name, const char* caption, QMenu* parent = nullptr) {
    QMenu* m = parent ? parent->addMenu(QString::fromUtf8(caption)) : menuBar()->addMenu(QString::fromUtf8(caption));
    m->setObjectName(QLatin1String(name));
    m->menuAction()->setObjectName(QLatin1String(name));
    menus_[name] = m;
    // Hints while the mouse highlights an item; the menu closing clears them.
    connect(m, &QMenu::hovered, this, [this, m](QAction* a) {
      // A highlight counts as made by the mouse only while the pointer is inside the visible menu;
      // moving with the arrow keys while the pointer is elsewhere counts as the keyboard.
      MenuSelect(a, m->isVisible() && m->rect().contains(m->mapFromGlobal(QCursor::pos())));
    });
    connect(m, &QMenu::aboutToShow, this, [this, m] {
      // When a menu opens there is no pointer position inside it to go by, so a pressed mouse
      // button tells a mouse opening from a keyboard one.
      MenuSelect(m->menuAction(), QGuiApplication::mouseButtons() != Qt::NoButton);
    });
    connect(m, &QMenu::aboutToHide, this, [this] { MenuSelect(nullptr, false); });
    return m;
  };
  auto item = [this](QMenu* m, const char* name, const char* caption, const char* keys = nullptr) {
    QAction* a = m->addAction(QString::fromUtf8(caption));
    a->setObjectName(QLatin1String(name));
    if (keys) a->setShortcut(QKeySequence(QLatin1String(keys)));
    items_[name] = a;
    return a;
  };
  QMenu* file = menu("mnuFile", "&File");
  QAction* echoFile = item(file, "mnuEtoFile", "&Echo To File", "Ctrl+E");
  echoFile->setCheckable(true);
  // Qt flips a checkable item before it emits triggered. Flipping it back gives the command the
  // state from before the click, as when it is called from a status bar panel. From unchecked: Qt
  // checks it, this line unchecks it, the command checks it.
  connect(echoFile, &QAction::triggered, this, [this, echoFile] {
    // The command decides the check mark itself.
    echoFile->setChecked(!echoFile->isChecked());
    EchoToFileCommand();
  });
  QAction* echoPrinter = item(file, "mnuEtoPrinter", "E&cho To Printer");
  echoPrinter->setCheckable(true);
  connect(echoPrinter, &QAction::triggered, this, [this, echoPrinter] {
    echoPrinter->setChecked(!echoPrinter->isChecked());
    EchoToPrinterCommand();
  });
  connect(item(file, "mnuPrintBuf", "&Print Buffer"), &QAction::triggered, this, [this] { PrintBufferCommand(); });
  file->addSeparator();
  connect(item(file, "mnuOpenEchoFile", "&Open Echo File"), &QAction::triggered, this, [this] { OpenEchoFileCommand(); });
  file->addSeparator();
  // Form_Load disables this item when the row forbids closing, so the scheduler is not stopped
  // here for a close that would then be refused by that rule.
  connect(item(file, "mnuExit", "E&xit     Alt+F4"), &QAction::triggered, this, [this] {
    tickGuard_ = false;
    scheduler_.stop();
    close();
  });
  QMenu* edit = menu("mnuEdit", "&Edit");
  connect(item(edit, "mnuCopy", "&Copy", "Ctrl+C"), &QAction::triggered, this, [this] {
    status_->setText(1, "");
    display_->SaveSelectBlock(false);
  });
  connect(item(edit, "mnuPaste", "&Paste", "Ctrl+V"), &QAction::triggered, this, [this] { mnuPaste_Click(); });
  connect(item(edit, "mnuPtoFile", "Paste To &File"), &QAction::triggered, this, [this] { mnuPtoFile_Click(); });
  connect(item(edit, "mnuPtoPrinter", "Paste To P&rinter"), &QAction::triggered, this, [this] { mnuPtoPrinter_Click(); });
  connect(item(edit, "mnuSelAll", "Select &All", "Ctrl+A"), &QAction::triggered, this, [this] {
    status_->setText(1, "");
    display_->SelectAll();
  });
  QMenu* view = menu("mnuView", "&View");
  // The size commands set the check marks themselves.
  auto sizeItem = [&](const char* name, const char* caption, void (frmLyr1::*command)()) {
    QAction* a = item(view, name, caption);
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, a, command] {
      a->setChecked(!a->isChecked());
      (this->*command)();
    });
  };
  sizeItem("mnuMax", "Ma&ximize", &frmLyr1::MaximizeCommand);
  sizeItem("mnuMidsize", "&MidSize", &frmLyr1::MidSizeCommand);
  sizeItem("mnuQtrScreen", "&Quarter Screen", &frmLyr1::QuarterScreenCommand);
  connect(item(view, "mnuMinimize", "Minimi&ze"), &QAction::triggered, this, [this] { MinimizeCommand(); });
  view->addSeparator();
  QAction* scroll = item(view, "mnuToggleScrollMode", "&Scroll Mode", "Ctrl+S");
  scroll->setCheckable(true);
  // Matches the scroll mode that Form_Load sets on the screen control.
  scroll->setChecked(true);
  connect(scroll, &QAction::triggered, this, [this] {
    // The toggle decides the check mark itself.
    items_["mnuToggleScrollMode"]->setChecked(!items_["mnuToggleScrollMode"]->isChecked());
    ToggleScrollMode();
  });
  view->addSeparator();
  connect(item(view, "mnuDetail", "Emulator &Detail"), &QAction::triggered, this,
          [this] { station::ShowEmulatorDetail(emulatorId_, title_); });
  QMenu* plm = menu("mnuPLM", "View Vor Message Log", view);
  connect(item(plm, "idAllEmulatorMsgs", "All Emulator Messages"), &QAction::triggered, this,
          [this] { station::ViewAllEmulatorMessages(installPath_, title_); });
  connect(item(plm, "idThisEmulatorMsgsOnly", "This Emulator Messages Only"), &QAction::triggered, this,
          [this] { station::ViewThisEmulatorMessages(installPath_, title_, title_); });
  QMenu* configure = menu("mnuConfigure", "&Configure");
  connect(item(configure, "mnuFunctionKeys", "&Function Keys"), &QAction::triggered, this, [this] { mnuFunctionKeys_Click(); });
  QMenu* help = menu("mnuHelp", "&Help");
  connect(item(help, "mnuUsing", "&Using Lyr-1 Emulator", "F1"), &QAction::triggered, this, [this] { mnuUsing_Click(); });
  connect(item(help, "mnuAbout", "&About Lyr-1 Emulator"), &QAction::triggered, this, [this] {
    status_->setText(1, "");
    about::frmAbout box(about::AboutProgram::Lyr1Station, this);
    box.exec();
  });
}

// Looks among the items first, then among the menus, whose own action is returned. An unknown name
// gives null and, unlike the [] lookups in the commands, adds no entry.
QAction* frmLyr1::menuItem(const char* name) const {
  if (auto it = items_.find(name); it != items_.end()) return it->second;
  if (auto it = menus_.find(name); it != menus_.end()) return it->second->menuAction();
  return nullptr;
}

QMenu* frmLyr1::menu(const char* name) const {
  auto it = menus_.find(name);
  return it == menus_.end() ? nullptr : it->second;
}

// ---- start-up ------------------------------------------------------------------------

void frmLyr1::Main(const std::string& commandLine) {
  // The order counts: clearing the scheduler after Form_Load would drop the connect slot that
  // loading arms, and loading before show lets window flags, size and colours take effect before
  // the window appears.
  commandLine_ = commandLine;
  InitScheduler();
  Form_Load();
  show();
  // Set only after show, so an activation that arrives while showing does not run Form_Activate
  // through changeEvent; the call below does it once for the start.
  loaded_ = true;
  Form_Activate();
  // Red lit, the others dark.
  lights_->setLamps(2);
}

// Attaching the handlers arms neither slot. Form_Load arms the connect slot for the first attempt,
// and the first echoed line arms the echo slot.
void frmLyr1::InitScheduler() {
  scheduler_.clear();
  for (int slot = 0; slot < kSlots; ++slot) {
    scheduler_.setThreshold(slot, 0);
    scheduler_.setCounter(slot, 0);
  }
  scheduler_.setHandler(kSlotConnect, [this] { ConnectToNode(); });
  scheduler_.setHandler(kSlotEcho, [this] { WriteEchoLines(); });
}

void frmLyr1::SchedulerTick() { scheduler_.tick(); }

// Presets the counter to 2 after arming, so that this value is the one that holds. The threshold
// is left as it was last set: 1 from Form_Load, or kRetryTicks once an attempt or a send has
// failed.
void frmLyr1::ScheduleReconnect() {
  scheduler_.arm(kSlotConnect);
  scheduler_.setCounter(kSlotConnect, 2);
}

// Resets the link's error flags, then loads the settings row, the window, the echo state and the
// link in that order. A missing row, an unusable link window or an unreadable key database does
// not end loading; the window still appears.
void frmLyr1::Form_Load() {
  linkError_ = false;
  lanReport_ = false;
  causeLogged_ = false;
  tickGuard_ = true;
  // Jobs are queued to this window's event loop, so the handlers run on the window's thread and
  // may touch its controls. With the window as the context object, Qt drops jobs still queued when
  // it is destroyed.
  scheduler_.start(clock::Clock::current(), [this](std::function<void()> job) {
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
  });
  SetTrafficLights(2);

  emulatorId_ = kestra_.LoadEmulatorData(commandLine_);
  display_->setFullPathName(kestra_.GetUSERidFullDatabasePATH());
  // Made now; one the server could not give now is asked for again by a
  // later line, at most once a retry interval, so a server that comes up
  // late still gets the station's lines and one that never serves holds a
  // line up for one bounded try at most.
  msgLog_.open();
  msgLogOpen_ = true;
  // Without a row the title says so and closing is allowed, since no row's rule can then forbid it
  // and the operator must be able to get rid of the window.
  if (emulatorId_ == -1) {
    title_ = kDataBaseErrorCaption;
    setWindowTitle(QString::fromLatin1(kDataBaseErrorCaption));
    closeAllowed_ = true;
  } else {
    title_ = kestra_.WindowTitle();
    setWindowTitle(QString::fromStdString(title_));
    port_ = kestra_.PortNo();
    closeAllowed_ = kestra_.UserClose();
    if (!closeAllowed_) {
      // Changed before Main calls show, because Qt hides a visible window whose flags are changed.
      setWindowFlag(Qt::WindowCloseButtonHint, false);  // RemoveCloseItem
      items_["mnuExit"]->setEnabled(false);
    }
  }
  installPath_ = station::GetInstallPath();

  // Also sets the twip scale and the screen width on which every later layout depends, so it comes
  // before anything that may resize the window.
  ApplyStartSize();
  LoadScreenColours();

  status_->setText(11, "Scroll ");
  display_->setScrollMode(true);
  UpdateStatusBar();

  EditMenuRule(false);
  items_["mnuPrintBuf"]->setEnabled(false);
  echoFileLock_ = false;
  echoPrinterLock_ = false;
  // A row value above 0 starts printer echo at once; with 2 EchoToPrinterCommand also locks it, so
  // the operator cannot turn it off again.
  if (kestra_.EchoPrint() > 0) EchoToPrinterCommand();

  hooked_ = true;  // Hook: the window procedure sees the broker's messages from now on
  // The hook is on before the link learns the handle, as Lyr1WindowProc would ignore a notice that
  // came earlier.
  if (link_.SetLinkWindow(handle_)) {
    ShowConnecting();
    // The first attempt is left to the scheduler rather than made here, so the window can be shown
    // before the link is asked to connect.
    scheduler_.setThreshold(kSlotConnect, 1);
    scheduler_.arm(kSlotConnect);
  } else {
    ui::showMessageBox("Vor_comm Failed To SetAll Functions", ui::kIconInformation | ui::kSetForeground, title_);
  }
  // The function key definitions are read last. If the database cannot be opened, the operator is
  // told and the station runs on with the keys the control already has.
  if (display_->OpenDataBase()) {
    display_->ReadData();
    display_->CloseDataBase();
  } else {
    ui::showMessageBox("Could not open function key definition database", ui::kIconInformation | ui::kSetForeground,
               windowTitle().toStdString());
  }
}

// Runs at start and again whenever the window becomes active, so the keyboard returns to the
// screen control and a locked printer item is disabled once more.
void frmLyr1::Form_Activate() {
  display_->setFocus();
  if (echoPrinterLock_) items_["mnuEtoPrinter"]->setEnabled(false);
}

// ---- connect ------------------------------------------------------------------------------

std::string frmLyr1::timeText() {
  // Local time as eight characters, such as 09:05:07, which fit the buffer with their closing
  // null.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

std::string frmLyr1::caption() const { return windowTitle().toStdString(); }

void frmLyr1::ShowConnecting() { status_->setText(1, timeText() + ": CONNECTING TO Zep..."); }

// One attempt per arming: the slot is disarmed first and each way out arms it again. Address, port
// and version are asked for anew every time, so the attempt does not depend on values kept from
// the last one.
void frmLyr1::ConnectToNode() {
  scheduler_.disarm(kSlotConnect);
  const std::int32_t address = kestra_.KestraIPAddress();
  port_ = kestra_.PortNo();
  const std::string version = kestra_.GetLyr1RegistryVersion();
  // An empty version is sent as -1 rather than parsed.
  const std::int32_t number = version.empty() ? -1 : station::VersionToNumber(version);
  std::int32_t result = 0;
  // Address 0 means none is configured. The link is not asked at all, the cause stays
  // kNoAddressText, and the retry is scheduled as for any other failure.
  if (address != 0) {
    result = link_.ConnectLinkText(address, port_, 1, 1, 1, number, 1, 0, kestra_.WorkStationID());
    // Result 0 shows nothing here: the outcome of the attempt arrives as a window message, and
    // linkConnected or the failure notices set the lamps and the text.
    if (result == 0) {
      ScheduleReconnect();
      return;
    }
  }
  SetTrafficLights(2);
  std::string cause = kNoAddressText;
  if (address != 0) link_.GetLinkErrorText(result, cause);
  // The cause once an episode (until the next link-up), and the station
  // keeps trying.
  if (!causeLogged_) {
    causeLogged_ = true;
    log(caption() + " " + cause);
  }
  // Repeated failures go through three stages. The first sets both flags and shows the cause; the
  // second shows the LAN text, logs it and clears lanReport_; the third and later ones only renew
  // the status text. linkConnected clears linkError_, so the next outage starts from the first
  // stage again.
  if (linkError_) {
    status_->setText(1, timeText() + ": NO Nem - CHECK LAN...");
    if (lanReport_) {
      log(caption() + " LAN Error - could not find Nem");
      lanReport_ = false;
    }
  } else {
    linkError_ = true;
    lanReport_ = true;
    status_->setText(1, timeText() + ": " + cause);
  }
  scheduler_.setThreshold(kSlotConnect, kRetryTicks);
  scheduler_.arm(kSlotConnect);
}

// The state numbers follow the screen control's signals: 1 for green, 2 for red, 3 for yellow.
// State 4 is used for the link's failure notices.
void frmLyr1::SetTrafficLights(int state) { ui::SetTrafficLights(state, *lights_, this); }

// Lines logged before Form_Load opens the message log, or after closeEvent closes it, are dropped
// silently.
void frmLyr1::log(const std::string& text) {
  if (msgLogOpen_) msgLog_.log(text);
}

// ---- link -----------------------------------------------------------------------------------

void frmLyr1::Vor_comm_DataAvailable(std::int32_t) {
  // The announced count is not used, because the timer keeps reading until the link has nothing
  // more. A notice that comes while it runs merely starts the 10 ms afresh.
  procInTimer_->start();
  SetTrafficLights(1);
  status_->setText(1, "");
}

void frmLyr1::ProcInTimer_Timer() {
  // Takes at most kReadChunk bytes a tick and hands them to the screen control, telling it whether
  // either echo is on. A count below 1, whether nothing was left or the read failed, stops the
  // timer until the next data notice.
  std::vector<std::uint8_t> buffer(kTransferBuffer, 0);
  const std::int32_t count = link_.ReadLinkData(buffer, kReadChunk);
  if (count < 1) {
    procInTimer_->stop();
    return;
  }
  reads_.push_back(count);
  display_->ProcessInput(buffer, count, false, echoFileOn_ || echoPrinterOn_);
}

void frmLyr1::Vor_comm_LinkError(std::int32_t source, std::int32_t code) {
  std::string text;
  link_.GetLinkErrorText(code, text);
  // Must come before linkError_ is set below: only the first error since the last link-up is
  // logged, while the status text and the reconnect follow each one.
  if (!linkError_) log(caption() + "-" + text + "-" + station::numberText(code) + "-Source =" + std::to_string(source));
  SetTrafficLights(2);
  status_->setText(1, timeText() + " - Retrying: " + text);
  ScheduleReconnect();
  linkError_ = true;
}

void frmLyr1::Ly1Display1_SendDataToForm(const std::vector<std::uint8_t>& sData, std::int32_t NumChars) {
  std::vector<std::uint8_t> buffer(kTransferBuffer, 0);
  // Copies one byte more than NumChars when the control supplied it, bounded by the data and the
  // buffer; that extra byte is not counted as sent. With NumChars 5 and 6 bytes given, 6 are
  // copied and 5 sent; with NumChars 10 and 4 bytes given, 4 are copied and 4 sent.
  const std::size_t copied = std::min({static_cast<std::size_t>(std::max(NumChars, 0)) + 1, sData.size(), kTransferBuffer});
  std::copy_n(sData.begin(), copied, buffer.begin());
  // No more than was copied goes out.
  const std::int32_t count = std::min(NumChars, static_cast<std::int32_t>(copied));
  const std::int32_t status = link_.SendLinkData(buffer, count);
  if (status >= 0) return;
  std::string text;
  // Not every failed send costs the link: a kind above 0 is shown to the operator, but only kinds
  // 1 and 2 are logged, turn the lamp red and schedule a reconnect.
  const std::int32_t kind = link_.GetLinkErrorText(status, text);
  if (kind > 0) status_->setText(1, timeText() + ": " + text);
  if (kind == 1 || kind == 2) {
    log(caption() + " " + text);
    SetTrafficLights(2);
    // Read before the slot is set up again and put back afterwards, so that the ticks already
    // counted still count. A run of failed sends, one for each key pressed, then does not push the
    // retry further away.
    const std::int32_t counter = scheduler_.counter(kSlotConnect);
    scheduler_.setThreshold(kSlotConnect, kRetryTicks);
    scheduler_.arm(kSlotConnect);
    scheduler_.setCounter(kSlotConnect, counter);
  }
}

// The node's identity is put before title_, which itself stays unchanged, so a second link-up
// replaces the prefix instead of adding another. The identity also goes into the echo file's name
// and, when not empty, makes closeEvent log the shut-down. Clearing the two error flags lets the
// next outage be logged anew.
void frmLyr1::linkConnected() {
  nodeIdentity_ = station::printableNodeText(link_.GetLinkNemid());
  setWindowTitle(QString::fromStdString(nodeIdentity_ + title_));
  QGuiApplication::setApplicationDisplayName(windowTitle());
  SetTrafficLights(1);
  status_->setText(1, "Connection Ready...");
  log(caption() + " Connected to Nem");
  linkError_ = false;
  causeLogged_ = false;
}

void frmLyr1::LoadScreenColours() {
  // The row's colours become the screen's properties as the control loads
  // them at start, with what it holds already: so it takes its background
  // at once, not first when it gets the focus (a station started from the
  // executive, which keeps the focus, would show text on black).
  controls::MemoryPropertyBag bag;
  // The control's present properties go into the bag first and the row's three colours then
  // replace theirs. In the opposite order the old colours would overwrite the row's.
  display_->writeProperties(bag);
  bag.WriteProperty("BackGndColor", values::Variant(kestra_.BackGroundColor()));
  bag.WriteProperty("KBColor", values::Variant(kestra_.InputTextColor()));
  bag.WriteProperty("CMDColor", values::Variant(kestra_.OutputTextColor()));
  display_->readProperties(bag);
}

// ---- window procedure ---------------------------------------------------------------------------

bool frmLyr1::Lyr1WindowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  (void)lParam;
  // Messages are ignored before loading hooks the window and after closeEvent unhooks it. Besides
  // real window messages, the application's state change and MenuSelect call in directly. The
  // station's own notices are answered with true; activation, menu highlighting and unknown
  // messages with false.
  if (!hooked_) return false;
  // The link notices are the link control's, and the editor's notice the
  // API library's: this process's own or nobody's.
  if (msg >= WM_LINK_CONNECTED && msg <= WM_LINK_ALREADY_CONNECTED && windows::messageSender() != ::getpid()) return true;
  switch (msg) {
    case WM_ACTIVATEAPP:
      // Losing activation marks the control as without focus and hides its caret; regaining it
      // reverses both and rereads the lock keys, which may have changed while another program was
      // active.
      if (wParam == 0) {
        display_->setNoFocus(true);
        display_->UserHideCaret();
      } else {
        display_->setNoFocus(false);
        display_->CreateShowCaret();
        UpdateStatusBar();
      }
      return false;
    case WM_MENUSELECT: {
      // The high word carries the flags and the low word the item, as MenuSelect packs them. The
      // flags' lowest four bits are masked off before comparing, and kMenuClosed is ruled out
      // first.
      const auto flags = static_cast<std::uint16_t>((wParam >> 16) & 0xFFFF);
      const auto itemId = static_cast<std::uint16_t>(wParam & 0xFFFF);
      if (flags != kMenuClosed && (flags & 0xFFF0) == (MF_MOUSESELECT | MF_HILITE | MF_POPUP)) {
        // For a menu of the bar the number is its position: File is 0 and Edit is 1, so this is
        // Edit being opened. Inserting a menu before Edit would break the test.
        if ((itemId & 0xF) == 1) {
          // Paste is offered by the clipboard's formats alone, asked for
          // once: its data may be megabytes, or an owner that never answers.
          items_["mnuPaste"]->setEnabled(ui::ClipboardOffer().hasText());
        }
        status_->setText(1, "");
      } else if (flags != kMenuClosed && (flags & 0xFFF0) == (MF_MOUSESELECT | MF_HILITE)) {
        // Hints are shown for items highlighted with the mouse; an item without a command number
        // or a hint leaves the panel as it was. A highlight made with the keyboard falls to the
        // last branch, which clears the panel.
        if (const char* name = menuItemOfCommand(itemId))
          if (const char* hint = menuHint(name)) status_->setText(1, hint);
      } else {
        status_->setText(1, "");
      }
      return false;
    }
    case WM_ECHO_PRINTER_NOTICE:
      return true;
    case WM_ECHO_PRINTER_READY:
      EchoPrinterReady();
      return true;
    case WM_FKEY_CONFIG_DONE:
      fkeyConfigDone();
      return true;
    case WM_LINK_CONNECTED:
      linkConnected();
      return true;
    // Three neighbouring numbers, first, first plus one and last, are handled alike: state 4 on
    // the lamps and a new attempt soon.
    case WM_LINK_FAILED_FIRST:
    case WM_LINK_FAILED_FIRST + 1:
    case WM_LINK_FAILED_LAST:
      SetTrafficLights(4);
      ScheduleReconnect();
      return true;
    case WM_LINK_ALREADY_CONNECTED:
      SetTrafficLights(3);
      return true;
    default:
      return false;
  }
}

// Turns Qt's menu signals into the message Lyr1WindowProc expects. No item stands for a menu that
// closed and is sent as kMenuClosed without an item number.
void frmLyr1::MenuSelect(QAction* item, bool byMouse) {
  if (!item) {
    Lyr1WindowProc(WM_MENUSELECT, static_cast<std::int64_t>(kMenuClosed) << 16, 0);
    return;
  }
  std::uint16_t flags = MF_HILITE;
  if (byMouse) flags |= MF_MOUSESELECT;
  std::uint16_t id = 0;
  if (QMenu* popup = item->menu()) {
    flags |= MF_POPUP;
    // A menu of the bar: its position there; a submenu: its item's command.
    const auto bar = menuBar()->actions();
    const auto at = bar.indexOf(popup->menuAction());
    // Found on the bar: the number is the position there and the popup flag stays on. Opening Edit
    // with the mouse therefore arrives as mouse, highlight and popup with number 1.
    if (at >= 0) {
      id = static_cast<std::uint16_t>(at);
    } else {
      // A submenu such as the message log's loses the popup flag, so it is treated as an ordinary
      // item and can show a hint; with the flag, its number would be mistaken for a position on
      // the bar.
      flags &= static_cast<std::uint16_t>(~MF_POPUP);
      id = menuCommandId(item->objectName().toStdString());
    }
  } else {
    id = menuCommandId(item->objectName().toStdString());
  }
  Lyr1WindowProc(WM_MENUSELECT, (static_cast<std::int64_t>(flags) << 16) | id, 0);
}

// ---- status bar ----------------------------------------------------------------------------------

void frmLyr1::UpdateStatusBar() {
  // Caps Lock pressed twice is Caps Lock as it was; the panels then show
  // both keys afresh. Where no key can be pressed they show them alone.
  if (ui::pressLockKey(ui::LockKey::CapsLock)) ui::pressLockKey(ui::LockKey::CapsLock);
  ShowLockPanels();
}

void frmLyr1::ShowLockPanels() {
  status_->setOn(5, ui::lockKeyOn(ui::LockKey::CapsLock));
  status_->setOn(6, ui::lockKeyOn(ui::LockKey::NumLock));
}

// The numbers are the panels' places in kPanels counted from 1, and each case runs the same
// command as its menu item where there is one. Clicks on other panels do nothing.
void frmLyr1::Lyr1Status_PanelClick(int panel) {
  switch (panel) {
    case 5:
      ui::pressLockKey(ui::LockKey::CapsLock);
      ShowLockPanels();
      break;
    case 6:
      ui::pressLockKey(ui::LockKey::NumLock);
      ShowLockPanels();
      break;
    case 8:
      display_->setInsert(!display_->Insert());
      status_->setOn(8, display_->Insert());
      break;
    case 9: EchoToFileCommand(); break;
    case 10: EchoToPrinterCommand(); break;
    case 11: ToggleScrollMode(); break;
    default: break;
  }
}

void frmLyr1::ToggleScrollMode() {
  display_->setScrollMode(!display_->ScrollMode());
  // The mode is read back from the control, so the check mark and the panel show what it actually
  // took.
  const bool checked = display_->ScrollMode();
  items_["mnuToggleScrollMode"]->setChecked(checked);
  status_->setText(11, checked ? "Scroll " : "Wrap  ");
  status_->setText(1, "");
}

// Covers the three commands that need a selected block. Paste is not among them, as it depends on
// the clipboard and is set when the Edit menu opens.
void frmLyr1::EditMenuRule(bool enabled) {
  for (const char* name : {"mnuCopy", "mnuPtoPrinter", "mnuPtoFile"}) items_[name]->setEnabled(enabled);
}

// ---- commands -------------------------------------------------------------------------------------

void frmLyr1::PasteBlock() { display_->PasteBlock(); }

void frmLyr1::CollectSelectBlock(std::int16_t WAction, const std::string& DevName) {
  std::int16_t action = WAction;
  std::string name = DevName;
  display_->CollectSelectBlock(action, name);
}

void frmLyr1::mnuPaste_Click() {
  status_->setText(1, "");
  PasteBlock();
  EditMenuRule(false);
}

void frmLyr1::PasteToFile(const std::string& chosen) {
  if (!chosen.empty()) {
    CollectSelectBlock(0, PasteToFileName(chosen));
    display_->MoveCaret(true, -1);
  }
  display_->MoveCaret(true, -1);
}

// WAction is 0 for a file and 1 for the printer. Without a selection the operator is told how to
// make one and nothing is returned, so callers need no message of their own.
std::optional<std::string> frmLyr1::TakeSelection(std::int16_t WAction, const char* command) {
  if (auto text = display_->SelectedBlockText(WAction)) return text;
  ui::showMessageBox(fmt::format("Nothing is selected on the screen, so nothing was pasted.\r\n"
                         "Select the lines with the mouse or with Shift and the arrow keys, then choose {}.\r\n"
                         "(Lines from the node remove a selection.)",
                         command),
             ui::kIconInformation, command);
  return std::nullopt;
}

void frmLyr1::mnuPtoPrinter_Click() {
  status_->setText(1, "");
  if (const auto text = TakeSelection(1, "Paste To Printer")) display_->WriteSelectBlock(1, kestra_.EchoPrinterID(), *text);
}

void frmLyr1::mnuPtoFile_Click() {
  status_->setText(1, "");
  // The block as it is now: node lines that arrive while the operator
  // chooses the file remove the selection.
  const auto text = TakeSelection(0, "Paste To File");
  if (text) {
    ui::FileDialogRequest request;
    request.title = "All files are saved with a '.txt' extension";
    const ui::FileDialogResult chosen = ui::showSave(request);
    // A cancelled dialog or an empty name writes nothing; the caret is still moved at the end.
    if (!chosen.cancelled && !chosen.fileName.empty()) {
      display_->WriteSelectBlock(0, PasteToFileName(chosen.fileName), *text);
      display_->MoveCaret(true, -1);
    }
  }
  display_->MoveCaret(true, -1);
}

void frmLyr1::mnuFunctionKeys_Click() {
  // Both stay disabled while the editor is open. fkeyConfigDone enables them when the editor's
  // notice arrives; if the editor cannot be created or shown, the handler below does so at once,
  // as no notice will come.
  items_["mnuFunctionKeys"]->setEnabled(false);
  menus_["mnuHelp"]->menuAction()->setEnabled(false);
  try {
    bus::Object editor = bus::Object::create(kLyr1ConfigClassId);
    editor.call("ShowLyr1FKeyConfig", {std::int32_t{200}, std::int32_t{240}});
    // Kept only after the editor has been shown, so keyConfig_ never holds an object whose call
    // failed. Holding it keeps the object alive while the operator edits.
    keyConfig_ = std::move(editor);
  } catch (const std::exception& e) {
    keyConfig_.reset();
    ui::showMessageBox(std::string("The function key editor (Lyr1ConfigClass) is missing: ") + e.what(),
               ui::kIconExclamation, title_);
    items_["mnuFunctionKeys"]->setEnabled(true);
    menus_["mnuHelp"]->menuAction()->setEnabled(true);
  }
}

// Ends what mnuFunctionKeys_Click began: the menus come back, the edited keys are read into the
// screen control, and the editor's object is let go.
void frmLyr1::fkeyConfigDone() {
  items_["mnuFunctionKeys"]->setEnabled(true);
  menus_["mnuConfigure"]->menuAction()->setEnabled(true);
  menus_["mnuHelp"]->menuAction()->setEnabled(true);
  readFunctionKeys();
  if (keyConfig_) {
    try {
      // An error from release is ignored, because the reference is dropped next in any case and
      // the station has nothing left to ask of the editor.
      keyConfig_->release();
    } catch (const std::exception&) {
    }
    keyConfig_.reset();
  }
  display_->setFocus();
}

// If the database cannot be opened, the control keeps the keys it has and, unlike at start-up, no
// message is shown.
void frmLyr1::readFunctionKeys() {
  if (display_->OpenDataBase()) {
    display_->ReadData();
    display_->CloseDataBase();
  }
}

void frmLyr1::mnuUsing_Click() {
  station::OpenUserGuide(installPath_ + kHelpFile);
}

// ---- window --------------------------------------------------------------------------------------

void frmLyr1::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  windowResized();
}

void frmLyr1::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // A change of state is handled in its own right, since it alters the window state the control is
  // told even when no new size comes with it.
  if (e->type() == QEvent::WindowStateChange) windowResized();
  if (e->type() == QEvent::ActivationChange && loaded_ && isActiveWindow()) Form_Activate();
}

void frmLyr1::closeEvent(QCloseEvent* e) {
  // A close is refused only when the row forbids it and neither a termination nor the end of the
  // session is under way. Nothing has been shut down at this point, so a refused window works on
  // unchanged.
  if (!closeAllowed_ && !terminating_ && !endingSession_) {
    e->ignore();
    return;
  }
  // From here on notices are ignored, so none of them can schedule a reconnect or touch the echo
  // printer during the shut-down.
  hooked_ = false;  // Unhook
  if (echoPrinterOn_ && echoPrinter_) {
    try {
      echoPrinter_->StoreEchoLine("");
    } catch (const std::exception&) {
    }
  }
  // The lines still waiting for their batch go to the file now rather than
  // with the station.
  WriteEchoLines(true);
  if (const std::size_t left = echo_.unwritten(); left > 0)
    log(caption() + " " + echo::unwrittenText(left, echo_.failure(), paths::forDisplay(echoFileName())));
  status_->setText(1, "Disconnecting from Zep! -- Lyr1 Shutting Down.");
  if (!nodeIdentity_.empty()) log(caption() + " Shut Down");
  // The scheduler and the read timer stop before the message log closes, and the log closes last
  // because the steps above still write to it.
  scheduler_.stop();
  procInTimer_->stop();
  msgLog_.close();
  msgLogOpen_ = false;
  e->accept();
}

// ---- echo ----------------------------------------------------------------------------------------

std::string frmLyr1::echoFileName() const {
  // The name is worked out afresh on each call from the current local day, so a station that runs
  // past midnight writes its next batch to the new day's file, including lines collected before
  // midnight.
  const std::time_t now = std::chrono::system_clock::to_time_t(clock::Clock::current().wallNow());
  std::tm day{};
  localtime_r(&now, &day);
  return lyr1::echoFileName(kestra_.FilePath(), nodeIdentity_, port_, day);
}

paths::Result<std::filesystem::path> frmLyr1::echoFilePath() const {
  return echo::echoFilePath(echoFileName(), echoNodeText(nodeIdentity_), "Ly1", installPath_);
}

// The control echoes while either echo is on. The rule reads the status panels, so callers must
// set panel 9 or 10 before calling it.
void frmLyr1::echoRule() { display_->setEcho(status_->isOn(10) || status_->isOn(9)); }

void frmLyr1::Ly1Display1_ItemToProcess(const std::string& Item) {
  if (echoFileOn_) {
    echo_.append(Item, "\r\n");
    // Only the first line of a batch starts the wait. Lines that follow while the slot is armed
    // join that batch without restarting the count, so steady traffic cannot put the write off for
    // ever.
    if (!scheduler_.armed(kSlotEcho)) {
      scheduler_.setCounter(kSlotEcho, 0);
      scheduler_.setThreshold(kSlotEcho, kEchoTicks);
      scheduler_.arm(kSlotEcho);
    }
  }
  if (echoPrinterOn_ && echoPrinter_) {
    try {
      echoPrinter_->StoreEchoLine(Item);
    } catch (const std::exception& e) {
      // A failing printer costs the line but does not turn the echo off; the next line is tried
      // again.
      log(caption() + " Echo printer: " + e.what());
    }
  }
}

void frmLyr1::WriteEchoLines(bool closing) {
  if (echo_.pending() == 0) return;
  // The last call at closing uses finish instead of pass, as no later tick will come to write what
  // remains.
  const echo::EchoFileWriter::Pass done = closing ? echo_.finish(echoFilePath()) : echo_.pass(echoFilePath());
  // The file holds the station's lines alone; the gap is said here.
  if (done.dropped > 0) log(caption() + " " + echo::droppedText(done, paths::forDisplay(echoFileName())));
  if (done.outcome == echo::EchoFileWriter::Outcome::Written) {
    // With everything written the slot rests until the next echoed line arms it again. After a
    // failure it stays armed and the batch is tried again.
    scheduler_.disarm(kSlotEcho);
    return;
  }
  // What was not written stays for the next batch, as many ticks later
  // again; a line the file took in part is completed first.
  const std::string text = echo::notWrittenText(echo_.failure(), paths::forDisplay(echoFileName()));
  status_->setText(1, timeText() + ": " + text);
  // The status text is renewed at every failed try, but the log gets a line only when the failure
  // is a new one.
  if (done.outcome == echo::EchoFileWriter::Outcome::NewFailure) log(caption() + " " + text);
}

// Flips the menu's check mark, tries the file and lets echoFileOn_ follow the mark. Switching off
// does not discard lines already collected; the armed slot still writes them.
void frmLyr1::EchoToFileCommand() {
  if (echoFileLock_) return;
  QAction* item = items_["mnuEtoFile"];
  item->setChecked(!item->isChecked());
  status_->setText(9, "Echo File ");
  if (item->isChecked()) {
    status_->setOn(9, true);
    const auto path = echoFilePath();
    // Opened only to find out now whether the file can be written, and closed at once; the lines
    // themselves go out in WriteEchoLines. On failure the mark and the panel are taken back.
    const int fd = path ? echo::openForAppend(*path) : -1;
    if (fd >= 0) {
      ::close(fd);
    } else {
      ui::showMessageBox("Failed To Create Echo File -- Check Configuration\r\n" + paths::forDisplay(echoFileName()),
                 ui::kIconExclamation | ui::kSetForeground, "File Echo Error");
      item->setChecked(false);
      status_->setOn(9, false);
    }
  } else {
    status_->setOn(9, false);
  }
  echoFileOn_ = item->isChecked();
  status_->setText(1, "");
  echoRule();
  // With the value 2 the choice is fixed after this run: the item is disabled and the lock also
  // turns away clicks on panel 9.
  if (kestra_.FileCapture() == 2) {
    item->setEnabled(false);
    echoFileLock_ = true;
  }
}

void frmLyr1::EchoToPrinterCommand() {
  if (echoPrinterLock_) return;
  const std::string& printer = kestra_.EchoPrinterID();
  // Checked before anything is flipped, so a missing printer leaves the item, the panel and the
  // lock as they were.
  if (printer.empty() || !print::printerExists(printer)) {
    ui::showMessageBox("Printer defined in data base does not exist on this machine.", ui::kIconExclamation | ui::kSetForeground,
               "Printer Selection error");
    return;
  }
  QAction* item = items_["mnuEtoPrinter"];
  item->setChecked(!item->isChecked());
  if (item->isChecked()) {
    item->setEnabled(false);  // until the printer is ready
    try {
      auto made = bus::createInProcess<ly1echo::Ly1EchoPrinter>(ly1echo::kClsid);
      made->SetupEchoPrinter(kestra_.PrintBufferSize(), printer, 0, static_cast<std::int32_t>(handle_));
      // Stored only once its set-up has succeeded, so echoPrinter_ is either empty or ready to
      // take lines. If set-up throws, the handler unchecks and enables the item so that the
      // operator can try again.
      echoPrinter_ = std::move(made);
      status_->setText(10, "Echo Printer");
      status_->setOn(10, true);
      items_["mnuPrintBuf"]->setEnabled(true);
    } catch (const std::exception& e) {
      ui::showMessageBox(std::string("The echo printer (Ly1EchoPrinter) cannot be used: ") + e.what(), ui::kIconExclamation, title_);
      item->setChecked(false);
      item->setEnabled(true);
    }
  } else {
    if (echoPrinter_) {
      try {
        echoPrinter_->StoreEchoLine("");
      } catch (const std::exception&) {
      }
    }
    items_["mnuPrintBuf"]->setEnabled(false);
    echoPrinter_.reset();
    status_->setText(10, "Echo Printer");
    status_->setOn(10, false);
  }
  // Taken from the check mark, which by now reflects a start, a failed start or a stop alike.
  echoPrinterOn_ = item->isChecked();
  status_->setText(1, "");
  echoRule();
  if (kestra_.EchoPrint() == 2) {
    item->setEnabled(false);
    echoPrinterLock_ = true;
  }
}

// The printer's ready notice ends the wait begun in EchoToPrinterCommand, but does not lift a lock
// set by the row.
void frmLyr1::EchoPrinterReady() { items_["mnuEtoPrinter"]->setEnabled(!echoPrinterLock_); }

void frmLyr1::PrintBufferCommand() {
  if (echoPrinter_) {
    try {
      echoPrinter_->StoreEchoLine("");
      echoPrinter_->PrintEchoBuffer();
    } catch (const std::exception& e) {
      log(caption() + " Echo printer: " + e.what());
    }
  }
  status_->setText(1, "");
}

void frmLyr1::OpenEchoFileCommand() {
  const auto path = echoFilePath();
  std::error_code ec;
  // Only today's echo file itself, handed to the desktop as a document.
  if (!path || !std::filesystem::exists(*path, ec)) {
    ui::showMessageBox(paths::forDisplay(echoFileName()) + " was not found -- EchoToFile must not have been on", ui::kOkOnly);
    return;
  }
  // A directory or another object that is not a plain file under this name is not opened, and
  // nothing is said.
  if (!std::filesystem::is_regular_file(*path, ec)) return;
  // The file can vanish between the test above and the opening, so the desktop's own "not found"
  // gets the same message.
  if (launch::openDocument(path->string()) == launch::kShellFileNotFound)
    ui::showMessageBox(paths::forDisplay(echoFileName()) + " was not found -- EchoToFile must not have been on", ui::kOkOnly);
}

// ---- sizes and layouts -----------------------------------------------------------------------------

TwipRect frmLyr1::windowTwips() const {
  const QRect g = geometry();
  return {g.x() * tpp_, g.y() * tpp_, g.width() * tpp_, g.height() * tpp_};
}

TwipRect frmLyr1::controlTwips() const {
  const QRect g = display_->geometry();
  return {g.x() * tpp_, g.y() * tpp_, g.width() * tpp_, g.height() * tpp_};
}

void frmLyr1::setWindowTwips(const TwipRect& r) {
  // Whole pixels only: the division drops the remainder, so at 15 twips a pixel a width of 100
  // twips becomes 6 pixels and reads back as 90.
  setGeometry(r.left / tpp_, r.top / tpp_, r.width / tpp_, r.height / tpp_);
}

void frmLyr1::ApplyStartSize() {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
  // Twips per pixel, from 1440 twips an inch: 96 dpi gives 15, 144 dpi gives 10. A dpi that is not
  // positive counts as 96, and the lower bound of 1 keeps the divisions by tpp_ from dividing by
  // zero.
  tpp_ = std::max(1, static_cast<int>(std::lround(1440.0 / (dpi > 0 ? dpi : 96.0))));
  const QRect whole = screen ? screen->geometry() : QRect(0, 0, 800, 600);
  const QRect usable = screen ? screen->availableGeometry() : whole;
  screenWidth_ = whole.width() * tpp_;
  // The usable height: the caption bar and a full-screen client area.
  usableHeight_ = (usable.height()) * tpp_;

  const int startSize = kestra_.StartScreenSize();
  const StartPlacement p =
      startPlacement(kestra_.AlwaysOntop(), startSize, kestra_.QTRScreenSize(), screenWidth_, usableHeight_);
  if (p.topmost) setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (p.move) move(p.move->x / tpp_, p.move->y / tpp_);
  if (p.size) resize(p.size->x / tpp_, p.size->y / tpp_);
  if (p.minimize) setWindowState(windowState() | Qt::WindowMinimized);
  display_->move(0, 0);
  // 0 is full, 1 quarter, 2 minimized and 3 middle size. Any other value leaves the window as the
  // start placement put it.
  switch (startSize) {
    case 0: FullLayout(); break;
    case 1: QuarterScreenCommand(); break;
    case 2: setWindowState(windowState() | Qt::WindowMinimized); break;
    case 3: MidSizeCommand(); break;
    default: break;
  }
}

void frmLyr1::checkSize(const char* checked) {
  for (const char* name : {"mnuMax", "mnuMidsize", "mnuQtrScreen"}) items_[name]->setChecked(std::strcmp(name, checked) == 0);
}

void frmLyr1::placeControl(Layout layout) {
  // The control's rectangle depends on the width the window has now, so a command that changes the
  // window's size must do that before it calls this.
  const int inner = centralWidget()->width() * tpp_;
  const TwipRect r = controlRect(layout, inner);
  display_->setGeometry(r.left / tpp_, r.top / tpp_, r.width / tpp_, r.height / tpp_);
}

void frmLyr1::FullLayout() { fullLayout(true); }

void frmLyr1::fullLayout(bool clearStatus) {
  checkSize("mnuMax");
  // Asked for only when the window is not maximized yet, so a call from windowResized does not
  // request the state it is already in.
  if (!(windowState() & Qt::WindowMaximized)) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
  if (clearStatus) status_->setText(1, "");
  placeControl(Layout::Full);
  display_->SetViewMidsized();
}

// Arranges the control but leaves the window's size alone; MidSizeCommand sets that. windowResized
// can therefore use it at whatever width the operator has dragged to.
void frmLyr1::MidLayout() {
  placeControl(Layout::Mid);
  display_->SetViewMidsized();
}

void frmLyr1::QuarterLayout() {
  // Keeps the corner and forces the size: half the screen wide, at a fixed height. A screen of
  // 1920 pixels at 15 twips is 28800 twips, so the window becomes 14400 twips or 960 pixels wide.
  const TwipRect w = windowTwips();
  setWindowTwips({w.left, w.top, screenWidth_ / 2, kQuarterWindowHeight});
  placeControl(Layout::Quarter);
  display_->SetViewQtrsized();
}

void frmLyr1::MaximizeCommand() {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
  status_->setText(1, "");
  FullLayout();
}

void frmLyr1::MidSizeCommand() {
  // Leaves the maximized state first, so that the geometry set below is that of a normal window.
  if (windowState() & Qt::WindowMaximized) setWindowState(windowState() & ~Qt::WindowMaximized);
  checkSize("mnuMidsize");
  setWindowTwips(midWindow(screenWidth_));
  MidLayout();
  status_->setText(1, "");
}

void frmLyr1::QuarterScreenCommand() {
  if (windowState() & Qt::WindowMaximized) setWindowState(windowState() & ~Qt::WindowMaximized);
  checkSize("mnuQtrScreen");
  // Moves before QuarterLayout, which keeps whatever corner it finds. If the row's setting yields
  // no corner, the window stays where it is.
  if (const auto corner = quarterCorner(kestra_.QTRScreenSize(), screenWidth_, usableHeight_))
    move(corner->x / tpp_, corner->y / tpp_);
  QuarterLayout();
  status_->setText(1, "");
}

void frmLyr1::MinimizeCommand() {
  // Minimized is added to the present state, so a maximized window is still marked maximized when
  // it is restored.
  setWindowState(windowState() | Qt::WindowMinimized);
  status_->setText(1, "");
}

void frmLyr1::windowResized() {
  // Until ApplyStartSize has measured the screen there is no width to choose a layout by.
  if (!loaded_ && screenWidth_ == 0) return;
  // A layout's own resizing does not lay the window out again.
  if (laying_) return;
  // The layouts may resize the window and so lead back here; the flag ends that recursion. Size
  // commands do not set it, so a size they give is laid out here again by its width.
  laying_ = true;
  EditMenuRule(false);
  const Qt::WindowStates state = windowState();
  // Minimized is 1, maximized 2 and normal 0; a window marked both ways counts as minimized and is
  // not laid out below.
  display_->setWindowState(state & Qt::WindowMinimized ? 1 : state & Qt::WindowMaximized ? 2 : 0);
  if (!(state & Qt::WindowMinimized)) {
    const TwipRect w = windowTwips();
    // The window manager reports a maximized size after the command that
    // asked for it, which has cleared panel 1 already; what the station has
    // shown since stays.
    if (resizeLayout(state & Qt::WindowMaximized, w.width, screenWidth_) == Layout::Full)
      fullLayout(false);
    else if (resizeLayout(false, w.width, screenWidth_) == Layout::Quarter)
      QuarterLayout();
    else
      MidLayout();
    // Measured anew rather than taken from w, because QuarterLayout may just have changed the
    // window's width. A very narrow window still leaves the bar one pixel.
    status_->setFixedWidth(std::max(1, (windowTwips().width - kStatusBarShortfall) / tpp_));
  }
  laying_ = false;
}

}  // namespace vor::lyr1
