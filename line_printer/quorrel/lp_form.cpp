#include "line_printer/quorrel/lp_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QHeaderView>
#include <QMenuBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include "configurator/common/install_settings.h"
#include "platform/paths/paths.h"
#include "platform/print/print.h"

#include "line_printer/common/lp_core.h"
#include "outside/brellan/brellan_app.h"
#include "platform/bus/bus.h"
#include "platform/clock/clock.h"
#include "platform/ui/msgbox.h"
#include "platform/vbrt/dates.h"
#include "platform/vbrt/format.h"
#include "typer/common/status_bar.h"

namespace vor::quorrel {
namespace {

constexpr int kFetchSlot = 1;
constexpr int kExpirySlot = 3;
constexpr int kUnlockSlot = 4;
constexpr int kWatchdogSlot = 7;
constexpr std::int32_t kLockTicks = 30000;
constexpr std::int32_t kUnlockTicks = 20;
const std::string kSpacer(8, ' ');

// The icons of this window: connected at 1, not connected at 2, the
// pending one (the not-connected icon) at 3, none at 4.
ui::IconPlan lpIcons() {
  ui::IconPlan plan;
  plan.icons[1] = ui::connectedIcon();
  plan.icons[2] = ui::notConnectedIcon();
  plan.icons[3] = ui::notConnectedIcon();
  return plan;
}

std::string controlFree(std::string s) {
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
  return out;
}

}  // namespace

// ---- the display rows ----

int DisplayModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int DisplayModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }
QVariant DisplayModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return rows_[static_cast<std::size_t>(index.row())];
}
QVariant DisplayModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role == Qt::DisplayRole && o == Qt::Horizontal && section == 0) return QStringLiteral("LP");
  return {};
}
void DisplayModel::append(const QString& text) {
  const int n = static_cast<int>(rows_.size());
  beginInsertRows({}, n, n);
  rows_.push_back(text);
  endInsertRows();
}
void DisplayModel::removeFirst() {
  if (rows_.empty()) return;
  beginRemoveRows({}, 0, 0);
  rows_.pop_front();
  endRemoveRows();
}

// ---- the server's calls for the core ----

class LPForm::ServerCalls : public lineprinter::LpServer {
 public:
  explicit ServerCalls(bus::Object object) : object_(std::move(object)) {}
  std::string GetLPDisplayString(std::int32_t& count) override {
    try {
      std::vector<bus::Value> args{count};
      std::string line = object_.callRef("GetLPDisplayString", args).toString();
      count = args[0].toLong();
      return line;
    } catch (const bus::Error& e) {
      throw lineprinter::ServerFailure{e.number(), e.text()};
    }
  }
  void Getmessages() override {
    try {
      object_.call("Getmessages");
    } catch (const bus::Error& e) {
      throw lineprinter::ServerFailure{e.number(), e.text()};
    }
  }

 private:
  bus::Object object_;
};

// ---- the window ----

LPForm::LPForm()
    : timers_(slots::Options{kSlots, std::chrono::milliseconds(100), slots::BusyPolicy::Drop, true, true}) {
  setObjectName(QStringLiteral("LPForm"));
  icons_ = lpIcons();
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  model_ = new DisplayModel(this);
  display_ = new QTreeView(central);
  display_->setObjectName(QStringLiteral("TextDisplay"));
  display_->setRootIsDecorated(false);
  display_->setUniformRowHeights(true);
  display_->setModel(model_);
  display_->setSelectionMode(QAbstractItemView::SingleSelection);
  QFont font(QStringLiteral("Lucida Console"));
  font.setStyleHint(QFont::Monospace);
  display_->setFont(font);
  layout->addWidget(display_, 1);
  auto* statusContainer = new QWidget(central);
  statusContainer->setObjectName(QStringLiteral("StatusContainer"));
  auto* statusRow = new QHBoxLayout(statusContainer);
  statusRow->setContentsMargins(0, 0, 0, 0);
  status_ = new typer::VorCStatusBar({"", "", "Normal ", "Echo File ", "Echo Printer ", "Portrait ", "UnLocked   "},
                                     statusContainer);
  status_->setObjectName(QStringLiteral("LPStatus"));
  status_->panel(2)->setVisible(false);
  status_->panel(3)->setVisible(false);
  status_->panel(3)->setToolTip(QStringLiteral("Set display update rate"));
  status_->panel(4)->setToolTip(QStringLiteral("Echo To File Off"));
  status_->panel(5)->setToolTip(QStringLiteral("Echo To Printer Off"));
  status_->panel(6)->setToolTip(QStringLiteral("Page orientation"));
  status_->panel(7)->setToolTip(QStringLiteral("Display lock"));
  status_->panel(1)->setToolTip(QStringLiteral("Messages"));
  status_->panel(2)->setToolTip(QStringLiteral("Server errors"));
  status_->setOn(7, false);
  statusRow->addWidget(status_, 1);
  lights_ = new ui::TrafficLights(statusContainer);
  lights_->setObjectName(QStringLiteral("TrafficFrame"));
  statusRow->addWidget(lights_);
  layout->addWidget(statusContainer);
  setCentralWidget(central);

  // The menus; what later work brings is there already, greyed.
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  for (const char* item : {"Paste to File", "Paste to Printer", "Print Setup", "Print Buffer"})
    file->addAction(QString::fromLatin1(item))->setEnabled(false);
  selectionActions_.push_back(file->actions()[0]);
  selectionActions_.push_back(file->actions()[1]);
  printBuffer_ = file->actions()[3];
  printBuffer_->setObjectName(QStringLiteral("mnuPrintBuffer"));
  file->addSeparator();
  QAction* exit = file->addAction(QStringLiteral("E&xit"));
  exit->setObjectName(QStringLiteral("mnuExit"));
  connect(exit, &QAction::triggered, this, [this] { close(); });
  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  for (const char* item : {"Copy", "Select All", "Find", "Clear Display"}) edit->addAction(QString::fromLatin1(item))->setEnabled(false);
  selectionActions_.push_back(edit->actions()[0]);
  selectionActions_.push_back(edit->actions()[1]);
  QMenu* echo = menuBar()->addMenu(QStringLiteral("E&cho"));
  for (const char* item : {"Echo To File", "Echo to Printer", "Open Echo File"})
    echo->addAction(QString::fromLatin1(item))->setEnabled(false);
  echoToFile_ = echo->actions()[0];
  echoToFile_->setObjectName(QStringLiteral("mnuEchoToFile"));
  echoToFile_->setCheckable(true);
  echoPrinter_ = echo->actions()[1];
  echoPrinter_->setObjectName(QStringLiteral("mnuEchoPrinter"));
  echoPrinter_->setCheckable(true);
  QMenu* view = menuBar()->addMenu(QStringLiteral("&Window"));
  for (const char* item : {"Maximize", "Quarter Screen", "Mid Size", "Portrait", "Landscape"})
    view->addAction(QString::fromLatin1(item))->setEnabled(false);
  // An open menu holds the display still; closing it lets it go on.
  for (QMenu* menu : {file, edit, echo, view}) {
    connect(menu, &QMenu::aboutToShow, this, [this] { LockDisplay(); });
    connect(menu, &QMenu::aboutToHide, this, [this] { UnlockDisplay(); });
  }
  display_->installEventFilter(this);
  display_->viewport()->installEventFilter(this);
  connect(display_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) {
    LockDisplay();
    selectionMenus(true);
  });

  lineprinter::ClientHooks hooks;
  hooks.pumpMessages = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  hooks.fetchArmed = [this] { return timers_.armed(kFetchSlot); };
  hooks.panel1 = [this](const std::string& t) { panel(1, t); };
  hooks.panel2 = [this](const std::string& t) {
    panel(2, t);
    status_->panel(2)->setVisible(!t.empty());
  };
  hooks.runWatchdogNow = [this] { timers_.setCounter(kWatchdogSlot, 1999999999); };
  hooks.setWatchdogLimit = [this](std::int32_t l) { timers_.setThreshold(kWatchdogSlot, l); };
  hooks.lampsRed = [this] { setTrafficLights(2); };
  hooks.server = [this]() -> lineprinter::LpServer* { return serverCalls_.get(); };
  hooks.createServer = [this] { createServer(); };
  hooks.releaseServer = [this] { releaseServer(); };
  hooks.startServer = [this] { startServer(); };
  hooks.applyEchoSettings = [this] { ApplyEchoSettings(); };
  hooks.echoLine = [this](const std::string& row) {
    if (!server_) return;
    std::vector<bus::Value> args{row};
    server_->callRef("AddToEchoFileList", args);
  };
  core_ = std::make_unique<lineprinter::ClientCore>(*this, std::move(hooks));

  window_ = windows::Window("", [this](std::uint32_t m, std::int64_t w, std::int64_t l) { return onMessage(m, w, l); });
}

LPForm::~LPForm() { timers_.stop(); }

std::string LPForm::timeText() const {
  const auto now = clock::Clock::current().wallNow();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  vbrt::DateTimeParts parts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return vbrt::formatGeneralDate(vbrt::toOleDate(parts));
}

void LPForm::panel(int n, const std::string& text) { status_->setText(n, text); }

bool LPForm::Load(const std::string& commandLine) {
  // Without a readable install folder every path the window builds would be
  // wrong: say so and end before anything is written.
  installPath_ = install::RegistryInstallPath();
  if (installPath_.empty() || installPath_ == "NO PATH") {
    ui::msgBox(installPath_.empty() ? "The install folder is not in the registry (key SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH)."
                                    : "The install folder cannot be read (value PATH of SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH).",
               ui::vbCritical, "Line Printer Error");
    return false;
  }
  setTrafficLights(2);
  AddDisplayLine(kSpacer);
  AddDisplayLine(kSpacer);
  AddDisplayLine("Kestra Line Printer Emulation Window");
  AddDisplayLine("File Revision " + QCoreApplication::applicationVersion().toStdString());
  AddDisplayLine("Registry Product Version = " + kestra_.GetQuorrelRegistryVersion());
  AddDisplayLine(kSpacer);
  emulatorId_ = kestra_.LoadEmulatorData(commandLine);
  if (emulatorId_ == -1) {
    ui::msgBox("Error in configuration data base or bad emulator data base id.", ui::vbCritical, "Line Printer Error");
    return false;
  }
  windowCaption_ = kestra_.WindowTitle();
  setWindowTitle(QString::fromStdString(windowCaption_));
  window_.setCaption(windowCaption_);
  core_->setLineLimit(lineprinter::ClientCore::lineLimitOf(kestra_.ScreeBufferSize()));
  userClose_ = kestra_.UserClose();
  if (!userClose_)
    if (auto* exit = findChild<QAction*>(QStringLiteral("mnuExit"))) exit->setEnabled(false);
  core_->setDisplayDate(clock::Clock::current().wallNow().time_since_epoch() / std::chrono::hours(24));

  timers_.setHandler(kFetchSlot, [this] {
    if (core_->FetchDisplayLines(clock::Clock::current().wallNow().time_since_epoch() / std::chrono::hours(24))) close();
  });
  timers_.setHandler(kWatchdogSlot, [this] { core_->ServerWatchdog(); });
  timers_.setHandler(kUnlockSlot, [this] {
    timers_.disarm(kUnlockSlot);
    FinishUnlock();
  });
  timers_.setHandler(kExpirySlot, [this] {
    timers_.disarm(kExpirySlot);
    ExpireDisplayLock();
  });
  try {
    createServer();
  } catch (const lineprinter::ServerFailure&) {
  }
  checkEchoFolder();
  try {
    ApplyEchoSettings();
  } catch (const bus::Error& e) {
    AddDisplayLine("Line Printer Load error ");
    AddDisplayLine(e.text());
  }
  AddDisplayLine("File capture path   = " + kestra_.FilePath());
  AddDisplayLine("Echo Printer        = " + kestra_.EchoPrinterID());
  AddDisplayLine("Screen Buffer Size  = " + std::to_string(kestra_.ScreeBufferSize()));
  AddDisplayLine("Print Buffer Lines  = " + std::to_string(kestra_.PrintBufferSize()));
  AddDisplayLine(kSpacer);
  // Our platform fetches every 100 ms.
  timers_.arm(kFetchSlot, 1);
  timers_.arm(kWatchdogSlot, lineprinter::ClientCore::kWatchdogLimit);
  startServer();
  timers_.start(clock::Clock::current(), [this](std::function<void()> job) {
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
  });
  return true;
}

void LPForm::checkEchoFolder() {
  // A file of our own, never one of the operator's, tells whether the echo
  // folder can be written.
  auto base = paths::toLinux(installPath_);
  if (!base) return;
  auto folder = paths::toLinux(kestra_.FilePath(), *base);
  if (!folder) return;
  std::string pattern = (*folder / ".quorrel-write-check-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return;
  ::close(fd);
  ::unlink(pattern.c_str());
}

void LPForm::createServer() {
  try {
    auto object = bus::Object::create(brellan::kProgId);
    serverPid_ = bus::Bus::session().processOf(object.serverName());
    serverCalls_ = std::make_unique<ServerCalls>(object);
    server_ = std::move(object);
  } catch (const bus::Error& e) {
    AddDisplayLine("Line Printer Load error ");
    AddDisplayLine(e.text());
    throw lineprinter::ServerFailure{e.number(), e.text()};
  }
}

void LPForm::releaseServer() {
  serverCalls_.reset();
  server_.reset();
  serverPid_ = 0;
}

void LPForm::startServer() {
  if (!server_) return;
  try {
    std::vector<bus::Value> args{windowCaption_, static_cast<std::int32_t>(window_.handle()), emulatorId_,
                                 static_cast<std::int32_t>(y()), static_cast<std::int32_t>(x())};
    server_->callRef("StartBrellan", args);
  } catch (const bus::Error& e) {
    AddDisplayLine("Line Printer Load error ");
    AddDisplayLine(e.text());
  }
}

void LPForm::updateCaption() {
  if (!server_) return;
  const std::string id = controlFree(server_->call("GetStationId").toString());
  windowCaption_ = id + kestra_.WindowTitle();
  setWindowTitle(QString::fromStdString(windowCaption_));
  window_.setCaption(windowCaption_);
}

void LPForm::setTrafficLights(int state) {
  if (state < 1 || state > 3) return;
  if (ui::SetTrafficLights(state, *lights_, this, icons_)) lampState_ = state;
}

bool LPForm::onMessage(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  if (msg >= brellan::WM_LP_FATAL_ERROR && msg <= brellan::WM_LP_ECHO_FILE_OFF) {
    // Only our own server speaks for the printer.
    if (serverPid_ == 0 || windows::messageSender() != serverPid_) return true;
    try {
      switch (msg) {
        case brellan::WM_LP_FATAL_ERROR:
          setTrafficLights(2);
          panel(1, "Brellan received fatal error. Please shut down.");
          AddDisplayLine(timeText() + " Brellan received fatal error. Please shut down.");
          break;
        case brellan::WM_LP_STARTED: panel(1, "Brellan Started.."); break;
        case brellan::WM_LP_NODE_ERROR:
          if (auto line = lineprinter::nodeErrorLine(timeText(), static_cast<std::int32_t>(wParam), lParam)) {
            AddDisplayLine(*line);
            panel(1, *lineprinter::nodeErrorLine(timeText(), static_cast<std::int32_t>(wParam), lParam));
          }
          break;
        case brellan::WM_LP_TERMINATING:
          AddDisplayLine("Brellan Terminating");
          panel(1, "Brellan Terminating");
          break;
        case brellan::WM_LP_CONNECTED:
          if (wParam == 0) {
            panel(1, timeText() + " Connection Complete..");
            AddDisplayLine(timeText() + " Connection Complete..");
            updateCaption();
          } else if (wParam == 1) {
            updateCaption();
          }
          break;
        case brellan::WM_LP_LINK_UP: setTrafficLights(1); break;
        case brellan::WM_LP_ECHO_FILE_OFF:
          if (server_) server_->call("SetEchoToFile", {std::int16_t{0}});
          status_->setOn(4, false);
          panel(4, "Echo File ");
          status_->panel(4)->setToolTip(QStringLiteral("Echo File Off"));
          panel(1, "");
          echoToFile_->setChecked(false);
          break;
        case brellan::WM_LP_LINK_DOWN: setTrafficLights(2); break;
        default: break;
      }
    } catch (const bus::Error&) {
    }
    return true;
  }
  if (msg == windows::WM_CLOSE) {
    close();
    return true;
  }
  return false;
}

void LPForm::endSession() {
  sessionEnd_ = true;
  close();
}

void LPForm::closeEvent(QCloseEvent* event) {
  if (!userClose_ && !sessionEnd_) {
    event->ignore();
    return;
  }
  if (core_->displayBusy() && !sessionEnd_) {
    core_->setClosePending(true);
    event->ignore();
  }
  timers_.disarm(kFetchSlot);
  try {
    if (server_) server_->call("CloseServerApp");
  } catch (const bus::Error&) {
  }
  if (event->isAccepted()) {
    timers_.stop();
    releaseServer();
  }
}

void LPForm::AddDisplayLine(const std::string& text) { core_->AddDisplayLine(text, echoToFile_ && echoToFile_->isChecked()); }

void LPForm::ApplyEchoSettings() {
  auto setEcho = [this](const char* member, std::int16_t on) {
    if (server_) server_->call(member, {on});
  };
  const std::int32_t file = kestra_.FileCapture();
  if (file >= 0 && file <= 2) {
    echoToFile_->setChecked(file != 0);
    if (file == 2) {
      echoToFile_->setText(QStringLiteral("Echo To File(Locked on)"));
      echoToFile_->setEnabled(false);
    }
    setEcho("SetEchoToFile", file == 0 ? 0 : 1);
    status_->panel(4)->setToolTip(file == 0   ? QStringLiteral("Echo To File Off")
                                  : file == 1 ? QStringLiteral("Echo To File On")
                                              : QStringLiteral("Echo To File(Locked on)"));
    status_->setOn(4, file != 0);
    panel(4, "Echo File ");
  }
  const std::int32_t printer = kestra_.EchoPrint();
  if (printer == 0) {
    echoPrinter_->setChecked(false);
    setEcho("SetEchoToPrinter", 0);
    status_->panel(5)->setToolTip(QStringLiteral("Echo To Printer Off"));
    status_->setOn(5, false);
    panel(5, "Echo Printer ");
  } else if (printer == 1 || printer == 2) {
    echoPrinter_->setChecked(true);
    const bool found = CheckPrinter();
    if (found) {
      if (printer == 2) {
        echoPrinter_->setText(QStringLiteral("Echo To Printer(Locked on)"));
        echoPrinter_->setEnabled(false);
      }
      status_->panel(5)->setToolTip(printer == 1 ? QStringLiteral("Echo To Printer On")
                                                 : QStringLiteral("Echo To Printer(Locked on)"));
    }
    echoPrinter_->setChecked(found);
    setEcho("SetEchoToPrinter", found ? 1 : 0);
    status_->setOn(5, found || printer == 2);
    panel(5, "Echo Printer ");
  }
}

bool LPForm::CheckPrinter() {
  if (!echoPrinter_->isChecked()) {
    printBuffer_->setEnabled(false);
    return false;
  }
  printBuffer_->setEnabled(true);
  if (print::printerExists(kestra_.EchoPrinterID())) return true;
  AddDisplayLine(kSpacer);
  AddDisplayLine("Printer defined in data base does not exist on this machine.");
  AddDisplayLine("Try using Printer setup to select a printer or Use Malvor to change database.");
  AddDisplayLine("Printer Setup will only apply to this emulator instance.");
  AddDisplayLine(kSpacer);
  printBuffer_->setEnabled(false);
  echoPrinter_->setChecked(false);
  return false;
}

void LPForm::LockDisplay() {
  timers_.setCounter(kExpirySlot, 0);
  timers_.arm(kExpirySlot, kLockTicks);
  timers_.disarm(kFetchSlot);
  timers_.disarm(kUnlockSlot);
  setMultiSelect(true);
  panel(7, "");
  status_->setOn(7, true);
  panel(7, "Locked");
}

void LPForm::UnlockDisplay() {
  timers_.arm(kUnlockSlot, kUnlockTicks);
  timers_.arm(kFetchSlot);
  setMultiSelect(false);
  panel(7, "UnLocked   ");
  status_->setOn(7, false);
}

bool LPForm::displayLocked() const { return status_->isOn(7); }

void LPForm::FinishUnlock() {
  setMultiSelect(false);
  timers_.arm(kFetchSlot);
  timers_.disarm(kExpirySlot);
}

void LPForm::ExpireDisplayLock() {
  FinishUnlock();
  panel(7, "UnLocked   ");
  status_->setOn(7, false);
}

void LPForm::selectionMenus(bool on) {
  for (QAction* a : selectionActions_) a->setEnabled(on);
}

bool LPForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == display_->viewport() && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    LockDisplay();
    selectionMenus(true);
    return false;
  }
  if (watched != display_ || event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool ctrl = mods & Qt::ControlModifier;
  auto unlockKeys = [this] {
    timers_.setCounter(kUnlockSlot, 0);
    timers_.arm(kUnlockSlot, kUnlockTicks);
    setMultiSelect(false);
    panel(7, "UnLocked...");
    status_->setOn(7, false);
    selectionMenus(false);
    // The fetch resumes with the unlock's finish.
  };
  switch (key->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_Up:
      LockDisplay();
      selectionMenus(true);
      return false;
    case Qt::Key_PageDown:
      if (ctrl) unlockKeys();
      return false;
    case Qt::Key_End:
      if (ctrl) {
        unlockKeys();
        return false;
      }
      if (mods == Qt::NoModifier) {
        display_->horizontalScrollBar()->setValue(display_->horizontalScrollBar()->maximum());
        return true;
      }
      return false;
    case Qt::Key_Home:
      if (ctrl) {
        setMultiSelect(false);
        return false;
      }
      if (mods == Qt::NoModifier) {
        display_->horizontalScrollBar()->setValue(0);
        return true;
      }
      return false;
    default: return false;
  }
}

std::vector<std::string> LPForm::displayLines() const {
  std::vector<std::string> out;
  for (int r = 0; r < model_->rowCount(); ++r) out.push_back(model_->row(r).toStdString());
  return out;
}

int LPForm::rowCount() const { return model_->rowCount(); }
std::string LPForm::rowText(int row) const { return model_->row(row).toStdString(); }
void LPForm::removeFirst() { model_->removeFirst(); }
void LPForm::appendRow(const std::string& text) {
  model_->append(QString::fromStdString(text));
  const QModelIndex last = model_->index(model_->rowCount() - 1, 0);
  display_->setCurrentIndex(last);
  display_->scrollTo(last);
}
void LPForm::selectRow(int row) {
  const QModelIndex i = model_->index(row, 0);
  display_->setCurrentIndex(i);
  display_->scrollTo(i);
}
void LPForm::setMultiSelect(bool on) {
  display_->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

}  // namespace vor::quorrel
