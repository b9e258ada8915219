#include "display_station/lyr2/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSessionManager>
#include <QScreen>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <fmt/format.h>

#include "config_control/malvordata/bus_executive.h"
#include "display_station/common/station_commands.h"
#include "executive_services/common/ring_log.h"
#include "platform/bus/error.h"
#include "platform/bus/in_process.h"
#include "platform/bus/object.h"
#include "platform/launch/launch.h"
#include "platform/settings/settings.h"
#include "platform/ui/msgbox.h"
#include "platform/vbrt/codepage.h"
#include "platform/windows/widget_window.h"
#include "viewer/nisselkit/nissel.h"

namespace vor::lyr2 {
namespace {

constexpr int kTwipsPerPixel = 15;
constexpr std::int32_t kReadMost = static_cast<std::int32_t>(station::Ly2Reply::kBufferSize);
using station::kInstallPathKey;
constexpr const char* kExecutiveProgId = "Ostran.C_OstranConnect";
constexpr const char* kFileParsingClassId = "{A86C0340-B55A-11D2-B6E3-00104B34CB85}";

// The keyboard use captions, by the row's option 0 to 4.
constexpr const char* kKeyboards[] = {"Olm Orq", "Zep Orq", "NT PC", "Zep/Olm", "Gaf"};

// The station's colour boxes, in the host's colour order.
constexpr QRgb kBoxColours[] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

frmMain::frmMain(QWidget* parent)
    : QMainWindow(parent),
      kestra_(kestra::busExecutive()),
      scheduler_(slots::Options{kSlots, std::chrono::seconds(1), slots::BusyPolicy::Drop, false, false}) {
  setObjectName(QStringLiteral("frmMain"));
  buildControls();
  buildMenus();
  source_ = std::make_unique<station::ScreenSource>(*display_);
  reply_ = std::make_unique<station::Ly2Reply>(
      *source_, [this](const std::vector<std::uint8_t>& b, std::int32_t n) { return link_.SendLinkData(b, n); },
      [this](const std::string& t) { logLine("-" + t); }, [this] { transmitReady_ = false; });
  receiveBuffer_.assign(station::Ly2Reply::kBufferSize, 0);
  command_.setEvents(this);
  handle_ = windows::bindWidget(this, [this](std::uint32_t m, std::int64_t w, std::int64_t l) { return Lyr2WindowProc(m, w, l); });

  linkcontrol::LinkControl::Events events;
  events.dataAvailable = [this](std::int32_t count) { CommHndlr_DataAvailable(count); };
  events.transmitReady = [this] { transmitReady_ = true; };
  events.linkError = [this](std::int32_t source, std::int32_t code) { CommHndlr_LinkError(source, code); };
  events.linkValue = [this](std::int32_t value) { reply_->ACK = static_cast<std::int16_t>(value); };
  link_.setEvents(std::move(events));

  connect(display_, &zandorview::Ly2Display::ModeChanged, this, [this](bool m) { Display_ModeChanged(m); });
  connect(display_, &zandorview::Ly2Display::SendFCText, this,
          [this](int X, int Y, short FC, const QString& s) { Display_SendFCText(X, Y, FC, s); });
  connect(display_, &zandorview::Ly2Display::SilenceRelays, this, [this] { Display_SilenceRelays(); });
  connect(display_, &zandorview::Ly2Display::MouseUp, this, [this] { GraphicMouseUp(); });
  connect(display_, &zandorview::Ly2Display::LogError, this, [this](const QString& t) { logLine(" " + t.toStdString()); });
  kestra_.OnGetErr([this](const std::string& message, std::int32_t) { log(message); });

  // The application's own activation: the window procedure's 0x1C.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    Lyr2WindowProc(WM_ACTIVATEAPP, s == Qt::ApplicationActive ? 1 : 0, 0);
  });
  // The window becomes active again from another window of this program
  // (not from another program, and not after a message box).
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
    static QPointer<QWindow> before;
    QWindow* previous = before.data();
    before = now;
    if (!loaded_ || !now || now != windowHandle() || !previous || previous == windowHandle()) return;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowHandle() == previous && !qobject_cast<QMessageBox*>(w)) Form_Activate();
  });
  // Ending the session or the process ("task manager") may close the
  // window whatever the row says.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { endingSession_ = true; });
  if (const int fd = launch::watchSignals({SIGTERM}); fd >= 0) {
    auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(n, &QSocketNotifier::activated, this, [this, fd] {
      char buf[16];
      [[maybe_unused]] auto r = ::read(fd, buf, sizeof buf);
      terminating_ = true;
      close();
    });
  }
}

frmMain::~frmMain() { scheduler_.stop(); }

void frmMain::offerClasses() {
  orqrelay::offerClass();
  bus::addInProcessClass<nisselkit::Nissel>(kFileParsingClassId);
}

void frmMain::buildControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* toolbars = new QHBoxLayout;
  leftToolbarLabel_ = new QLabel(QStringLiteral("Left:"), central);
  leftToolbarLabel_->setObjectName(QStringLiteral("lblLeftToolbar"));
  leftToolbar_ = new QComboBox(central);
  leftToolbar_->setObjectName(QStringLiteral("LeftToolbar"));
  rightToolbarLabel_ = new QLabel(QStringLiteral("Right:"), central);
  rightToolbarLabel_->setObjectName(QStringLiteral("lblRightToolbar"));
  rightToolbar_ = new QComboBox(central);
  rightToolbar_->setObjectName(QStringLiteral("RightToolbar"));
  for (QComboBox* list : {leftToolbar_, rightToolbar_}) {
    list->addItems({"None", "Operator", "Engineer", "Batch", "User Defined", "Graphic"});
    list->setCurrentIndex(0);
  }
  toolbars->addWidget(leftToolbarLabel_);
  toolbars->addWidget(leftToolbar_);
  toolbars->addStretch();
  toolbars->addWidget(rightToolbarLabel_);
  toolbars->addWidget(rightToolbar_);
  column->addLayout(toolbars);

  display_ = new zandorview::Ly2Display(central);
  column->addWidget(display_, 1, Qt::AlignHCenter);

  auto* bottom = new QHBoxLayout;
  statusFrame_ = new QFrame(central);
  statusFrame_->setObjectName(QStringLiteral("StatusFrame"));
  auto* status = new QHBoxLayout(statusFrame_);
  status->setContentsMargins(2, 1, 2, 1);
  lights_ = new ui::TrafficLights(statusFrame_);
  status->addWidget(lights_);
  systemKB_ = new QLabel(statusFrame_);
  systemKB_->setObjectName(QStringLiteral("SystemKB"));
  status->addWidget(systemKB_);
  modeValue_ = new QLabel(statusFrame_);
  modeValue_->setObjectName(QStringLiteral("ModeValue"));
  status->addWidget(modeValue_);
  kbColorBox_ = new QLabel(statusFrame_);
  kbColorBox_->setObjectName(QStringLiteral("KBColorBox"));
  kbColorBox_->setFixedSize(18, 14);
  kbColorBox_->setAutoFillBackground(true);
  status->addWidget(kbColorBox_);
  for (int i = 0; i < 8; ++i) {
    auto* box = new QLabel(statusFrame_);
    box->setObjectName(QStringLiteral("KBColorSelectBox_%1").arg(i));
    box->setProperty("Index", i);
    box->setFixedSize(12, 14);
    box->setAutoFillBackground(true);
    QPalette p = box->palette();
    p.setColor(QPalette::Window, QColor::fromRgb(kBoxColours[i]));
    box->setPalette(p);
    status->addWidget(box);
    kbColorSelectBox_.push_back(box);
  }
  bottom->addWidget(statusFrame_);
  engStatusFrame_ = new QFrame(central);
  engStatusFrame_->setObjectName(QStringLiteral("EngStatusFrame"));
  auto* eng = new QHBoxLayout(engStatusFrame_);
  eng->setContentsMargins(2, 1, 2, 1);
  for (const char* name : {"RowNum", "ColNum"}) {
    auto* l = new QLabel(QStringLiteral("0"), engStatusFrame_);
    l->setObjectName(QLatin1String(name));
    eng->addWidget(l);
  }
  bottom->addWidget(engStatusFrame_);
  bottom->addStretch();
  column->addLayout(bottom);
}

void frmMain::buildMenus() {
  auto menu = [this](const char* name, const char* caption, QMenu* parent = nullptr) {
    QMenu* m = parent ? parent->addMenu(QString::fromUtf8(caption)) : menuBar()->addMenu(QString::fromUtf8(caption));
    m->setObjectName(QLatin1String(name));
    m->menuAction()->setObjectName(QLatin1String(name));
    menus_[name] = m;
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
  item(file, "mnuPrint", "Print &Display (Color w/ Black Background)", "Ctrl+D");
  item(file, "mnuPrintWhite", "&Print Display (Color Map w/ White Background)", "Ctrl+P");
  connect(item(file, "mnuExit", "E&xit"), &QAction::triggered, this, [this] { close(); });
  QMenu* edit = menu("mnuEdit", "&Edit");
  item(edit, "mnuCopy", "&Copy", "Ctrl+C");
  item(edit, "mnuPaste", "&Paste", "Ctrl+V");
  item(edit, "mnu_SelectAll", "Select &All", "Ctrl+A");
  QMenu* view = menu("mnuView", "&View");
  item(view, "mnuFullScreen", "&Full Screen");
  item(view, "mnuQuarterScreen", "&Quarter Screen")->setCheckable(true);
  item(view, "mnuMinimized", "Minimi&ze");
  view->addSeparator();
  item(view, "mnuShowEngSts", "Show &Engineer Status Bar")->setCheckable(true);
  item(view, "mnuBlackAndWhite", "Black && White")->setCheckable(true);
  view->addSeparator();
  connect(item(view, "mnuDetail", "Emulator &Detail"), &QAction::triggered, this, [this] { mnuDetail_Click(); });
  QMenu* pml = menu("mnuPML", "View Vor Message Log", view);
  connect(item(pml, "idAllEmulatorMsgs", "All Emulator Messages"), &QAction::triggered, this,
          [this] { idAllEmulatorMsgs_Click(); });
  connect(item(pml, "idThisEmulatorMsgsOnly", "This Emulator Messages Only"), &QAction::triggered, this,
          [this] { idThisEmulatorMsgsOnly_Click(); });
  QMenu* configure = menu("mnuConfigure", "&Configure");
  item(configure, "mnuFunctionKeys", "&Function Keys");
  item(configure, "mnuUserButtons", "&User Buttons");
  QMenu* help = menu("mnuHelp", "&Help");
  item(help, "mnuUsing", "&Using Lyr-2 Emulator", "Ctrl+H");
  item(help, "mnuHelpAbout", "&About Lyr-2 Emulator");
  // What later parts do behind these items is not here yet.
  for (const char* later : {"mnuPrint", "mnuPrintWhite", "mnuCopy", "mnuPaste", "mnu_SelectAll", "mnuFullScreen",
                            "mnuQuarterScreen", "mnuShowEngSts", "mnuBlackAndWhite", "mnuFunctionKeys",
                            "mnuUserButtons", "mnuUsing", "mnuHelpAbout"})
    items_[later]->setProperty("later", true);
  connect(items_["mnuMinimized"], &QAction::triggered, this, [this] { showMinimized(); });
}

QAction* frmMain::menuItem(const char* name) const {
  if (auto it = items_.find(name); it != items_.end()) return it->second;
  if (auto it = menus_.find(name); it != menus_.end()) return it->second->menuAction();
  return nullptr;
}

// ---- start-up ----------------------------------------------------------------------

bool frmMain::Main(const std::string& commandLine) {
  commandLine_ = commandLine;
  InitScheduler();
  if (!Form_Load(commandLine)) return false;
  show();
  loaded_ = true;
  Form_Activate();
  // Red lit, the others dark; the icon stays as the load set it.
  lights_->setLamps(2);
  receiveEnabled_ = true;
  transmitReady_ = false;
  return true;
}

void frmMain::InitScheduler() {
  scheduler_.clear();
  for (int slot = 0; slot < kSlots; ++slot) {
    scheduler_.setThreshold(slot, slot == kSlotConnect ? 2 : slot == kSlotLinkStart ? 1 : 0);
    scheduler_.setCounter(slot, 0);
    scheduler_.setHandler(slot, [this, slot] { RunSlot(slot); });
  }
}

void frmMain::RunSlot(int slot) {
  // The count starts again before the action, so what the action sets (a
  // re-armed connect, a back-off) holds: the next connect comes three ticks
  // after an accepted one.
  scheduler_.setCounter(slot, 0);
  switch (slot) {
    case kSlotConnect: ConnectToNode(); break;
    case kSlotButtons: ReloadButtonDataBase(); break;
    case kSlotLinkStart: SendLinkStart(); break;
    default: break;
  }
}

void frmMain::SchedulerTick() { scheduler_.tick(); }

bool frmMain::Form_Load(const std::string& commandLine) {
  linkErrorLogged_ = false;
  setupDone_ = false;
  resizing_ = false;
  emulatorId_ = kestra_.LoadEmulatorData(commandLine);
  if (emulatorId_ == -1) {
    ui::msgBox("Error in configuration data base or bad emulator data base id.", ui::vbCritical, "Lyr2 Error");
    return false;
  }
  title_ = kestra_.WindowTitle();
  msgLogOpen_ = msgLog_.open();
  scheduler_.start(clock::Clock::current(), [this](std::function<void()> job) {
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
  });
  SetTrafficLights(2);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    screenWidthTwips_ = screen->geometry().width() * kTwipsPerPixel;
    usableHeightTwips_ = screen->availableGeometry().height() * kTwipsPerPixel;
  }
  setGeometry(0, 0, 17000 / kTwipsPerPixel, 12560 / kTwipsPerPixel);

  isEngineer_ = CheckUserEngineer();
  display_->setEngineerKB(isEngineer_);
  // The install folder is needed by the log views and the help; say so now
  // when it is missing rather than build paths from nothing later.
  installPath_ = GetInstallPath();
  if (installPath_.empty() || installPath_ == "NO PATH")
    logLine(" The install folder is not set (" + std::string(kInstallPathKey) + " PATH)");

  if (OpenButtonDataBase()) {
    ReadButtonDataBase();
    CloseButtonDataBase();
  } else {
    ui::msgBox("Could Not open data base (FKey and Button)", ui::vbInformation | ui::vbMsgBoxSetForeground, title_);
  }
  reply_->Initialize();
  setWindowTitle(QString::fromStdString(title_));
  reply_->DGChannel = static_cast<std::uint8_t>(kestra_.Lyr2_Channel() & 0xFF);

  switch (kestra_.StartScreenSize()) {
    case 0: setWindowState(Qt::WindowMaximized); break;
    case 1: {
      PrepareQuarterScreen();
      QRect g = geometry();
      const int screenW = screenWidthTwips_ / kTwipsPerPixel, usableH = usableHeightTwips_ / kTwipsPerPixel;
      const int q = kestra_.QTRScreenSize();
      if (q == 1 || q == 3) g.moveLeft(screenW - g.width());
      if (q == 2 || q == 3) g.moveTop(usableH - g.height());
      setGeometry(g);
      break;
    }
    case 2: setWindowState(Qt::WindowMinimized); break;
    default: break;
  }

  userClose_ = kestra_.UserClose();
  if (!userClose_) {
    items_["mnuExit"]->setEnabled(false);
    items_["mnuMinimized"]->setEnabled(false);
    RemoveCloseItem();
    RemoveMinimizeItem();
  }
  onTop_ = kestra_.AlwaysOntop();

  const std::int32_t kb = kestra_.Lyr2KBD_Function();
  if (kb >= 0 && kb <= 4) {
    systemKB_->setText(QLatin1String(kKeyboards[kb]));
    display_->setOrqType(static_cast<std::int16_t>(kb));
  }
  std::int16_t kind = display_->OrqType();
  display_->LoadKeyboardMaps(kind);

  modeValue_->setText(QStringLiteral("NORMAL"));
  modeValue_->setStyleSheet(QStringLiteral("color: #008000"));
  kbColorBox_->setPalette(kbColorSelectBox_[2]->palette());
  kbColorBox_->setProperty("Tag", QStringLiteral("2"));
  display_->setKBfont(1);
  display_->setReverse(false);
  display_->setLargeChars(false);
  display_->setNoFocus(false);
  SetGraphicKeyFont("Lyr2 14 1");
  reply_->CHIReg = 128;

  if (display_->EngineerKB()) {
    engStatusFrame_->show();
    menus_["mnuConfigure"]->menuAction()->setVisible(true);
    SetGraphicKeyFont("Lyr2 14 1");
  } else {
    engStatusFrame_->hide();
    menus_["mnuConfigure"]->menuAction()->setVisible(false);
    items_["mnuUsing"]->setVisible(false);
    items_["mnuDetail"]->setEnabled(false);
  }
  menusHidden_ = kestra_.HideMenu();
  if (menusHidden_) {
    for (const char* m : {"mnuFile", "mnuEdit", "mnuView", "mnuConfigure", "mnuHelp"}) menus_[m]->menuAction()->setVisible(false);
    for (QWidget* w : std::initializer_list<QWidget*>{engStatusFrame_, leftToolbarLabel_, rightToolbarLabel_, leftToolbar_, rightToolbar_})
      w->hide();
  }

  echoPrinter_ = kestra_.EchoPrinterID();
  hooked_ = true;  // Hook: the window procedure sees the broker's messages from now on

  if (link_.SetLinkWindow(handle_)) {
    statusLines_.reset();
    ShowConnecting();
    const std::int32_t result = connectLink();
    if (result == 0) ArmConnect();
    else armBackoff(result);
    setupDone_ = true;
  } else {
    ui::msgBox("Vor_comm Failed To SetAll Functions", ui::vbInformation | ui::vbMsgBoxSetForeground, title_);
  }
  return true;
}

void frmMain::Form_Activate() {
  ++activations_;
  if (menusHidden_) {
    leftToolbar_->setCurrentIndex(0);
    rightToolbar_->setCurrentIndex(0);
    items_["mnuShowEngSts"]->setChecked(false);
  } else {
    GetToolandStatus();
    if (!isEngineer_) {
      for (QComboBox* list : {leftToolbar_, rightToolbar_})
        if (list->count() >= 6) list->removeItem(5);
    }
  }
  // The print colour map comes with the button tables.
  if (items_["mnuQuarterScreen"]->isChecked()) resize(width(), height() + 40 / kTwipsPerPixel);
  display_->setFocus();
  if (onTop_) setWindowFlag(Qt::WindowStaysOnTopHint, true);
  relays_.reset();
  try {
    relays_ = bus::createInProcess<orqrelay::OrqRelayControl>(orqrelay::OrqRelayControl::kClsid);
    relays_->setLog([this](const std::string& t) { logLine("-" + t); });
  } catch (const std::exception&) {
    // A station without keyboard relays works all the same.
  }
}

bool frmMain::CheckUserEngineer() {
  try {
    bus::Object executive = bus::Object::create(kExecutiveProgId);
    const bool engineer = executive.call("IsUserEngineer").toBool();
    executive.release();
    return engineer;
  } catch (const bus::Error& e) {
    log(" Lyr2 IsUserEngineer Check Error =" + station::numberText(e.number()));
  } catch (const std::exception&) {
    log(" Lyr2 IsUserEngineer Check Error =" + station::numberText(-1));
  }
  return false;
}

std::string frmMain::GetInstallPath() { return station::GetInstallPath(); }

// ---- scheduler and connect -----------------------------------------------------------

void frmMain::ArmConnect() {
  scheduler_.arm(kSlotConnect);
  scheduler_.setCounter(kSlotConnect, -1);
}

void frmMain::armBackoff(std::int32_t result) {
  // The connect runs once the count has climbed from here to the threshold.
  const std::int32_t counter = scheduler_.threshold(kSlotConnect) - backoff_.next();
  scheduler_.arm(kSlotConnect);
  scheduler_.setCounter(kSlotConnect, counter);
  if (refusalLogged_) return;
  refusalLogged_ = true;
  std::string text;
  link_.GetLinkErrorText(result, text);
  logLine(fmt::format("-Connect refused: {} -{}", text, station::numberText(result)));
}

std::int32_t frmMain::connectLink() {
  const std::string version = kestra_.GetLyr2RegistryVersion();
  const std::int32_t number = version.empty() ? -1 : station::VersionToNumber(version);
  return link_.ConnectLinkText(kestra_.KestraIPAddress(), kestra_.PortNo(), 3, 1, 1, number, 1, 0, kestra_.WorkStationID());
}

void frmMain::ConnectToNode() {
  scheduler_.disarm(kSlotConnect);
  reply_->DGChannel = static_cast<std::uint8_t>(kestra_.Lyr2_Channel() & 0xFF);
  const std::int32_t result = connectLink();
  if (result != 0) {
    SetTrafficLights(2);
    ShowRetrying();
    armBackoff(result);
  } else {
    ArmConnect();
  }
}

void frmMain::ReloadButtonDataBase() {
  if (OpenButtonDataBase()) {
    ReadButtonDataBase();
    CloseButtonDataBase();
  }
  scheduler_.setCounter(kSlotButtons, 0);
  scheduler_.setThreshold(kSlotButtons, 0);
  scheduler_.disarm(kSlotButtons);
}

void frmMain::SendLinkStart() {
  station::Ly2Reply& r = *reply_;
  r.x = r.y = 0;
  r.xStart = r.yStart = 0;
  r.CHIReg = 128;
  r.FCReg = 9;
  SetTrafficLights(3);
  command_.ResetParser(0, 0);
  r.SendFCLine();
  scheduler_.disarm(kSlotLinkStart);
  scheduler_.setCounter(kSlotLinkStart, 0);
}

void frmMain::ShowConnecting() {
  display_->ClearScreen();
  std::uint8_t a = 1;
  display_->SetCmdProperties(a);
  ShowStatusText(kConnectingText);
}

void frmMain::ShowRetrying() {
  display_->ClearScreen();
  std::uint8_t a = 1;
  display_->SetCmdProperties(a);
  ShowStatusText(kRetryingText);
}

void frmMain::ShowStatusText(const std::string& text) {
  bool clear = false;
  std::int32_t line = statusLines_.next(clear);
  if (clear) display_->ClearScreen();
  std::int32_t col = 1;
  display_->CmdPut(upper(text), col, line);
}

void frmMain::SetTrafficLights(int state) { ui::SetTrafficLights(state, *lights_, this); }

void frmMain::log(const std::string& text) {
  if (msgLogOpen_) msgLog_.log(text);
}

void frmMain::logLine(const std::string& textAfterCaption) { log(windowTitle().toStdString() + textAfterCaption); }

// ---- link ----------------------------------------------------------------------------------

void frmMain::CommHndlr_DataAvailable(std::int32_t count) {
  if (!receiveEnabled_) return;
  receiveEnabled_ = false;
  // At most one buffer a read, and on until nothing is left.
  std::int32_t want = std::clamp(count, 1, kReadMost);
  for (;;) {
    std::int32_t got = 0;
    link_.ReadLinkData(receiveBuffer_, want, &got);
    if (got <= 0) break;
    if (receiveBuffer_.size() > station::Ly2Reply::kBufferSize) receiveBuffer_.resize(station::Ly2Reply::kBufferSize);
    command_.ParseHostData(receiveBuffer_, got);
    want = kReadMost;
  }
  display_->SizeCaret();
  SetTrafficLights(1);
  receiveEnabled_ = true;
}

void frmMain::CommHndlr_LinkError(std::int32_t source, std::int32_t code) {
  std::string text;
  link_.GetLinkErrorText(code, text);
  if (!linkErrorLogged_) logLine("-" + text + "-" + station::numberText(code) + "-Source =" + station::numberText(source));
  SetTrafficLights(2);
  ShowConnecting();
  ShowStatusText(text + " - " + station::numberText(code));
  ArmConnect();
  linkErrorLogged_ = true;
}

void frmMain::linkConnected() {
  const std::string node = station::printableNodeText(link_.GetLinkNemid());
  setWindowTitle(QString::fromStdString(node + title_));
  QGuiApplication::setApplicationDisplayName(windowTitle());
  SetTrafficLights(1);
  display_->ClearScreen();
  station::Ly2Reply& r = *reply_;
  r.FCReg = 24;
  r.x = r.y = 0;
  display_->DisplayCaret();
  std::int32_t x = 0, y = 0;
  display_->SetCaret(x, y);
  r.CHIReg = 128;
  r.FromToolBar("CLR");
  statusLines_.reset();
  const std::int32_t count = scheduler_.counter(kSlotLinkStart);
  scheduler_.arm(kSlotLinkStart);
  scheduler_.setCounter(kSlotLinkStart, count);
  logLine(" Connected to Nem");
  linkErrorLogged_ = false;
  backoff_.reset();
  refusalLogged_ = false;
}

bool frmMain::Lyr2WindowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  if (!hooked_) return false;
  // The link notices are the link control's, which lives in this process.
  if (msg >= WM_LINK_CONNECTED && msg <= WM_LINK_ALREADY_CONNECTED && windows::messageSender() != ::getpid()) return true;
  switch (msg) {
    case WM_ACTIVATEAPP:
      if (wParam == 0) {
        display_->setNoFocus(true);
        display_->UserHideCaret();
      } else {
        display_->setNoFocus(false);
        display_->SizeCaret();
      }
      return false;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_MINIMIZE) {
        if (!items_["mnuMinimized"]->isEnabled()) return true;  // dropped
        showMinimized();
        return true;
      }
      return false;
    case WM_BUTTON_CONFIG_DONE:
      for (const char* name : {"mnuFunctionKeys", "mnuUserButtons", "mnuHelpAbout"}) items_[name]->setEnabled(true);
      if (lParam != 358) {
        scheduler_.arm(kSlotButtons);
        scheduler_.setThreshold(kSlotButtons, 2);
        scheduler_.setCounter(kSlotButtons, -1);
      }
      return true;
    case WM_LINK_CONNECTED:
      linkConnected();
      return true;
    case WM_LINK_FAILED_FIRST:
    case WM_LINK_FAILED_FIRST + 1:
    case WM_LINK_FAILED_LAST:
      SetTrafficLights(4);
      ArmConnect();
      return true;
    case WM_LINK_ALREADY_CONNECTED:
      SetTrafficLights(3);
      return true;
    default:
      return false;
  }
}

// ---- window ---------------------------------------------------------------------------------

void frmMain::RemoveCloseItem() { setWindowFlag(Qt::WindowCloseButtonHint, false); }

void frmMain::RemoveMinimizeItem() { setWindowFlag(Qt::WindowMinimizeButtonHint, false); }

bool frmMain::event(QEvent* e) {
  // The window's lost focus asks for it again.
  if (e->type() == QEvent::WindowDeactivate && loaded_ && isVisible() && !isMinimized() && qApp->activeWindow() == nullptr)
    display_->setFocus();
  return QMainWindow::event(e);
}

void frmMain::changeEvent(QEvent* e) {
  // A minimize from the title bar while the row forbids it is undone.
  if (e->type() == QEvent::WindowStateChange && loaded_ && isMinimized() && !items_["mnuMinimized"]->isEnabled()) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(e);
    QMetaObject::invokeMethod(this, [this, old = change->oldState()] { setWindowState(old & ~Qt::WindowMinimized); },
                              Qt::QueuedConnection);
  }
  QMainWindow::changeEvent(e);
}

void frmMain::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (!setupDone_ || resizing_ || isMinimized()) return;
  if (isMaximized()) {
    LayoutFullScreen();
  } else if (width() * kTwipsPerPixel < 8720) {
    resizing_ = true;
    ShowQuarterScreen();
    LayoutPanelsAboveStatus();
    resizing_ = false;
  } else {
    LayoutFullScreen();
  }
  display_->RedrawScreen();
}

void frmMain::closeEvent(QCloseEvent* e) {
  if (!userClose_ && !terminating_ && !endingSession_) {
    e->ignore();
    return;
  }
  logLine(" Shut Down");
  if (relays_) {
    bool zep = false;
    relays_->Orqrelays(false, zep);
    relays_.reset();
  }
  hooked_ = false;
  scheduler_.stop();
  msgLog_.close();
  msgLogOpen_ = false;
  e->accept();
}

// ---- shared window commands --------------------------------------------------------------------

void frmMain::mnuDetail_Click() { station::ShowEmulatorDetail(emulatorId_, title_); }

void frmMain::idAllEmulatorMsgs_Click() { station::ViewAllEmulatorMessages(installPath_, title_); }

void frmMain::idThisEmulatorMsgsOnly_Click() { station::ViewThisEmulatorMessages(installPath_, title_, title_); }

// ---- screen control events ----------------------------------------------------------------------

void frmMain::Display_ModeChanged(bool mode) {
  modeValue_->setText(mode ? QStringLiteral("EDIT") : QStringLiteral("NORMAL"));
  modeValue_->setStyleSheet(mode ? QStringLiteral("color: #FF0000") : QStringLiteral("color: #008000"));
}

void frmMain::Display_SendFCText(int X, int Y, short FC, const QString& UserStr) {
  station::Ly2Reply& r = *reply_;
  r.x = static_cast<std::uint8_t>(X);
  r.y = static_cast<std::uint8_t>(Y);
  r.xStart = 0;
  r.yStart = static_cast<std::int16_t>(Y);
  r.CHIReg = 128;
  r.FCReg = static_cast<std::uint8_t>(FC);
  SetTrafficLights(3);
  r.FromToolBar(vbrt::toWindows1252(UserStr.toStdString()));
}

void frmMain::Display_SilenceRelays() {
  if (!relays_) return;
  bool zep = false;
  relays_->Orqrelays(false, zep);
}

// ---- host command dispatch ----------------------------------------------------------------------

bool frmMain::onScreen(const char* event, std::int32_t X, std::int32_t Y) {
  if (X >= 0 && X < 80 && Y >= 0 && Y < 48) return true;
  ++dropped_;
  logLine(fmt::format("-{} at column {} line {} is off the screen; dropped", event, X, Y));
  return false;
}

void frmMain::HostSetCursor(std::int16_t X, std::int16_t Y) {
  std::int32_t x = X, y = Y;
  display_->SetCaret(x, y);
  display_->Refresh();
}

void frmMain::HostSetAttributes(std::uint8_t a) { display_->SetCmdProperties(a); }

void frmMain::HostInsertChar(std::int16_t X, std::int16_t Y) {
  if (!onScreen("HostInsertChar", X, Y)) return;
  std::int32_t x = X, y = Y;
  display_->InsertChar(x, y);
  display_->Refresh();
}

void frmMain::HostDeleteChar(std::int16_t X, std::int16_t Y) {
  std::int32_t x = X, y = Y;
  display_->DeleteChar(x, y);
  display_->Refresh();
}

void frmMain::HostDeleteLines(std::int16_t X, std::int16_t Y, std::int16_t Z) {
  std::int32_t x = X, y = Y, z = Z;
  display_->DeleteALine(x, y, z);
}

void frmMain::HostInsertLines(std::int16_t X, std::int16_t Y, std::int16_t Z) {
  std::int32_t x = X, y = Y, z = Z;
  display_->InsertALine(x, y, z);
  display_->Refresh();
}

void frmMain::HostInsertColumn(std::int16_t X, std::int16_t Y) {
  std::int32_t x = X, y = Y;
  display_->InsertColumn(x, y);
  display_->Refresh();
}

void frmMain::HostDeleteColumn(std::int16_t X, std::int16_t Y) {
  std::int32_t x = X, y = Y;
  display_->DeleteColumn(x, y);
  display_->Refresh();
}

void frmMain::HostClearScreen() {
  display_->ClearScreen();
  display_->Refresh();
}

void frmMain::HostEraseWord(std::int16_t& X, std::int16_t& Y) {
  std::int32_t x = X, y = Y;
  display_->EraseWord(x, y);
  display_->Refresh();
}

void frmMain::HostKBClearScreen() {
  display_->KBClearScreen();
  display_->Refresh();
}

void frmMain::HostWriteText(std::int16_t X, std::int16_t Y, const std::string& Text) {
  std::int32_t x = X, y = Y;
  display_->CmdPut(vbrt::fromWindows1252(Text), x, y);
}

void frmMain::hostTab(std::int16_t X, std::int16_t Y, bool back) {
  if (!onScreen(back ? "HostTabBack" : "HostTabForward", X, Y)) return;
  std::int32_t x = X, y = Y;
  display_->FindnextTab(x, y, back);
  command_.ResetParser(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
}

void frmMain::HostTabForward(std::int16_t& X, std::int16_t& Y) { hostTab(X, Y, false); }

void frmMain::HostTabBack(std::int16_t& X, std::int16_t& Y) { hostTab(X, Y, true); }

void frmMain::HostRequestFCI() {
  reply_->CHIReg = 0;
  reply_->SendFCI();
}

void frmMain::pageWindow(bool atCaret) {
  station::Ly2Reply& r = *reply_;
  std::int32_t x = 0, y = 0;
  if (atCaret) display_->ReturnXandY(x, y);
  r.x = static_cast<std::uint8_t>(x);
  r.y = static_cast<std::uint8_t>(y);
  r.xStart = 0;
  r.yStart = 0;
  r.xStop = 79;
  r.yStop = 47;
  r.CHIReg = 0;
}

void frmMain::HostRequestPage() {
  pageWindow(true);
  reply_->SendPage();
}

void frmMain::HostRequestPartialPage() {
  pageWindow(false);
  reply_->SendPartialPage();
}

void frmMain::HostRequestCursor() {
  reply_->CHIReg = 0;
  reply_->SendCursor();
}

void frmMain::HostRequestUnprotected() {
  pageWindow(false);
  reply_->SendUnprotSym();
}

void frmMain::HostAskCursor(std::int16_t& X, std::int16_t& Y) {
  std::int32_t x = 0, y = 0;
  display_->ReturnXandY(x, y);
  X = static_cast<std::int16_t>(x);
  Y = static_cast<std::int16_t>(y);
}

void frmMain::HostRequestCompressedPage() {
  pageWindow(true);
  reply_->SendCompPict();
}

void frmMain::HostRequestCursorLine() {
  station::Ly2Reply& r = *reply_;
  std::int32_t x = 0, y = 0;
  display_->ReturnXandY(x, y);
  r.x = static_cast<std::uint8_t>(x);
  r.y = static_cast<std::uint8_t>(y);
  r.xStart = 0;
  r.yStart = static_cast<std::int16_t>(y);
  r.CHIReg = 0;
  r.SendLine();
}

void frmMain::HostRequestCursorFCLine() {
  station::Ly2Reply& r = *reply_;
  std::int32_t x = 0, y = 0;
  display_->ReturnXandY(x, y);
  r.x = static_cast<std::uint8_t>(x);
  r.y = static_cast<std::uint8_t>(y);
  r.xStart = 0;
  r.yStart = static_cast<std::int16_t>(y);
  r.CHIReg = 0;
  r.SendFCLine();
}

void frmMain::HostSetFunctionCode(std::uint8_t fc) {
  reply_->CHIReg = 0;
  reply_->FCReg = fc;
}

void frmMain::HostRequestFCLine(std::int32_t X, std::int32_t Y) {
  if (!onScreen("HostRequestFCLine", X, Y)) return;
  station::Ly2Reply& r = *reply_;
  r.x = static_cast<std::uint8_t>(X);
  r.y = static_cast<std::uint8_t>(Y);
  r.xStart = 0;
  r.yStart = static_cast<std::int16_t>(Y);
  r.CHIReg = 0;
  r.SendFCLine();
}

void frmMain::HostRequestLine(std::int32_t X, std::int32_t Y) {
  if (!onScreen("HostRequestLine", X, Y)) return;
  station::Ly2Reply& r = *reply_;
  r.x = static_cast<std::uint8_t>(X);
  r.y = static_cast<std::uint8_t>(Y);
  r.xStart = 0;
  r.yStart = static_cast<std::int16_t>(Y);
  r.CHIReg = 0;
  r.SendLine();
}

void frmMain::HostSetRelays(std::int16_t State) {
  if (!relays_) return;
  bool zep = display_->OrqType() == 1;
  try {
    relays_->Orqrelays(State == 1, zep);
  } catch (const std::exception&) {
  }
}

}  // namespace vor::lyr2
