/*
 * Runs the window of a line printer emulation: a scrolling list of printed lines with status
 * panels, lamps and menus, fed by a server object reached over the bus. Display lines pass through
 * a core object, and echo printing through a printer object; both call back into the window
 * through hooks set in the constructor. Repeated work sits in numbered timer slots, and locking
 * the display means disarming the slot that fetches lines. The server reports events as window
 * messages, which are acted on only when the sender's process id matches the one recorded at
 * creation. Load must follow construction, because it reads the configuration, creates the server
 * and starts the timers.
 */
#include "line_printer/quorrel/lp_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QHeaderView>
#include <QMenuBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QPalette>

#include <cstring>
#include <functional>
#include <optional>

#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include "configurator/common/install_settings.h"
#include "platform/paths/paths.h"
#include "platform/print/print.h"

#include "executive_services/common/message_log_client.h"
#include "line_printer/common/lp_core.h"
#include "outside/brellan/brellan_app.h"
#include "platform/bus/bus.h"
#include "platform/clock/clock.h"
#include "platform/echo/echo_file.h"
#include "platform/sysinfo/version_info.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/geometry.h"
#include "platform/values/dates.h"
#include "platform/values/format.h"
#include "platform/windows/widget_window.h"
#include "typer/common/status_bar.h"

namespace vor::quorrel {
namespace {

// The timer slots tick every 100 ms, so a lock expires after 30000 ticks, which is 3000 seconds or
// 50 minutes, and an unlock finishes after 20 ticks, about 2 seconds.
constexpr double kStartFontSize = 8.25;
constexpr std::int32_t kLockTicks = 30000;
constexpr std::int32_t kUnlockTicks = 20;

// The icons of this window: connected at 1, not connected at 2, pending
// at 3, none at 4.
ui::IconPlan lpIcons() {
  ui::IconPlan plan;
  plan.icons[1] = ui::connectedIcon();
  plan.icons[2] = ui::notConnectedIcon();
  plan.icons[3] = ui::pendingIcon();
  return plan;
}

// The echo and selection jobs on the platform's printers, in the suite's
// fixed-pitch print font at 7 points.
class PlatformDoc : public lineprinter::PrintDoc {
 public:
  // Only remembers the printer and the orientation. The job itself is begun by the first text(),
  // so making a document does not yet touch the printer.
  PlatformDoc(std::string printer, const lineprinter::PageLayout& layout)
      : printer_(std::move(printer)), portrait_(layout.portrait) {}
  ~PlatformDoc() override = default;
  void text(int x, int y, const std::string& line) override {
    // The first line starts the job. If the printer refuses, the exception leaves begun_ false, so
    // a later call tries to begin again instead of drawing into a job that does not exist.
    if (!begun_) {
      print::PageSetup setup;
      setup.fontPoints = 7;
      setup.portrait = portrait_;
      if (!job_.begin(printer_, setup, "Line Printer")) throw lineprinter::PrintFailure{job_.error()};
      begun_ = true;
    }
    job_.text(x, y, line);
    drawn_ = true;
  }
  void newPage() override {
    // A page break asked for before any text is dropped, so the job cannot open with an empty
    // page.
    if (begun_) job_.newPage();
  }
  void end() override {
    // A document nothing was printed on is no job at all.
    if (!begun_ || !drawn_) {
      job_.abort();
      return;
    }
    // Cleared before the job is ended: if that fails and throws, another end() takes the abort
    // path above and does not end the same job twice.
    begun_ = false;
    const auto done = job_.end();
    if (!done.ok) throw lineprinter::PrintFailure{done.error, done.cause};
  }
  void abort() override {
    begun_ = false;
    job_.abort();
  }

 private:
  std::string printer_;
  bool portrait_;
  print::PositionedJob job_;
  bool begun_ = false;
  bool drawn_ = false;
};


// "major.minor.revision" of the installed program's version record.
std::string fileRevision(const std::string& install) {
  // The program's path is joined on without a separator, so install must already end in one. An
  // unmapped path, an unreadable version record or a missing ProductVersion gives an empty string,
  // and Load then shows its label with nothing after it.
  const auto program = paths::toLinux(install + "Bin\\Quorrel.exe");
  if (!program) return {};
  const sysinfo::VersionRead read = sysinfo::readVersionInfo(program->string());
  const std::string* version = read.ok() ? read.info.value("ProductVersion") : nullptr;
  if (!version) return {};
  std::string out;
  int parts = 0;
  for (char c : *version) {
    if (c == '.' && ++parts == 3) break;
    out += c;
  }
  return out;
}

// Drops bytes below 0x20 and the byte 0x7F. The cast to unsigned char matters where char is
// signed: a UTF-8 byte such as 0xC3 would otherwise be negative, count as less than 0x20 and be
// lost.
std::string controlFree(std::string s) {
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
  return out;
}

}  // namespace

// The default for docFactory_, which the echo printer's newDoc hook calls for each document it
// needs.
std::unique_ptr<lineprinter::PrintDoc> platformPrintDoc(const std::string& printer, const lineprinter::PageLayout& layout) {
  return std::make_unique<PlatformDoc>(printer, layout);
}

// ---- the display rows ----

int DisplayModel::rowCount(const QModelIndex& parent) const {
  // The rows form a flat list, so a valid parent, which is itself a row, must report no children.
  // Otherwise the tree view would find the whole list again beneath every row.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int DisplayModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }
QVariant DisplayModel::data(const QModelIndex& index, int role) const {
  // An index is checked for validity but not against the number of rows, so it must be one that is
  // still current. The begin and end calls in append and removeFirst are what keep the view's
  // indexes current.
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return rows_[static_cast<std::size_t>(index.row())];
}
QVariant DisplayModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role == Qt::DisplayRole && o == Qt::Horizontal && section == 0) return QStringLiteral("LP");
  return {};
}
void DisplayModel::append(const QString& text) {
  // The new row's position equals the old count: with 5 rows present, the announced range is 5 to
  // 5. The view must hear of it before rows_ changes and again afterwards, so the three steps stay
  // in this order.
  const int n = static_cast<int>(rows_.size());
  beginInsertRows({}, n, n);
  rows_.push_back(text);
  endInsertRows();
}
void DisplayModel::removeFirst() {
  // On an empty list there is no row 0 to announce, and pop_front on an empty container is
  // undefined.
  if (rows_.empty()) return;
  beginRemoveRows({}, 0, 0);
  rows_.pop_front();
  endRemoveRows();
}

// ---- the server's calls for the core ----

class LPForm::ServerCalls : public lineprinter::LpServer {
 public:
  // Keeps its own handle to the server object beside the window's server_, so releaseServer has to
  // drop both. Its methods turn bus errors into ServerFailure, the type the timer wrapper in Load
  // handles.
  explicit ServerCalls(bus::Object object) : object_(std::move(object)) {}
  std::string GetLPDisplayString(std::int32_t& count) override {
    try {
      // The count travels both ways: it goes out as the first argument, and the server's new value
      // is read back from the same place. It is assigned last, so a call that throws leaves the
      // caller's count as it was.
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
    : timers_(slots::Options{kSlots, std::chrono::milliseconds(100), slots::BusyPolicy::Drop, false, true, true}) {
  // The slots' kinds: one-shot, periodic, and the echo fetch that times
  // itself; the echo print job waits while a routine holds the display.
  for (int slot : {kCopySlot, kClipboardSlot, kExpirySlot, kUnlockSlot})
    timers_.setAfterRun(slot, slots::AfterRun::ZeroAndDisarm);
  for (int slot : {kFetchSlot, kWatchdogSlot, kPrintJobSlot}) timers_.setAfterRun(slot, slots::AfterRun::ZeroCounter);
  timers_.setAfterRun(kEchoFetchSlot, slots::AfterRun::Keep);
  // core_ is tested because this hold is installed before the core has been created further down.
  timers_.setHold(kPrintJobSlot, [this] { return core_ && core_->displayBusy(); });
  setObjectName(QStringLiteral("LPForm"));
  // What closeEvent refuses: a close the row does not allow, but at the
  // session's end. A close while a routine holds the display is no refusal:
  // the routines pump events under a close hold, so a close from outside
  // waits until they have let go, and one that meets the display busy all
  // the same is put off until it is free.
  ui::setCloseRefusal(this, [this] { return !userClose_ && !sessionEnd_; });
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
  display_->setContextMenuPolicy(Qt::CustomContextMenu);
  setDisplayFont(kStartFontSize);
  layout->addWidget(display_, 1);
  auto* statusContainer = new QWidget(central);
  statusContainer->setObjectName(QStringLiteral("StatusContainer"));
  auto* statusRow = new QHBoxLayout(statusContainer);
  statusRow->setContentsMargins(0, 0, 0, 0);
  status_ = new typer::VorCStatusBar({"", "", "Normal ", "Echo File ", "Echo Printer ", "Portrait ", "UnLocked   "},
                                     statusContainer);
  status_->setObjectName(QStringLiteral("LPStatus"));
  // Panel 2 appears only while it has an error to show; the panel2 hook below switches its
  // visibility with its text.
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

  // The check marks of the menu items echoToFile_ and echoPrinter_ are themselves the echo state
  // that the hooks below read, so the items must exist before a hook is called.
  buildMenus();
  // Both objects are watched because key presses reach the view while mouse presses reach its
  // viewport.
  display_->installEventFilter(this);
  display_->viewport()->installEventFilter(this);
  // actionTriggered comes from the operator moving the bar and not from setValue, so the scrolling
  // done by appendRow for new lines does not lock the display.
  connect(display_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) {
    LockDisplay();
    selectionMenus(true);
  });

  lineprinter::ClientHooks hooks;
  // User input is held back while events are pumped, so the window repaints during a long routine
  // without a click or key starting another routine inside it.
  hooks.pumpMessages = [] { ui::pumpEvents(QEventLoop::ExcludeUserInputEvents); };
  hooks.fetchArmed = [this] { return timers_.armed(kFetchSlot); };
  hooks.panel1 = [this](const std::string& t) { panel(1, t); };
  hooks.panel2 = [this](const std::string& t) {
    panel(2, t);
    status_->panel(2)->setVisible(!t.empty());
  };
  // Moves the counter far past the watchdog's limit, so that the slot is due at the next tick
  // without changing the limit itself.
  hooks.runWatchdogNow = [this] { timers_.setCounter(kWatchdogSlot, 1999999999); };
  hooks.setWatchdogLimit = [this](std::int32_t l) { timers_.setThreshold(kWatchdogSlot, l); };
  hooks.lampsRed = [this] { setTrafficLights(2); };
  // Gives null while there is no server, because releaseServer clears serverCalls_ together with
  // server_.
  hooks.server = [this]() -> lineprinter::LpServer* { return serverCalls_.get(); };
  hooks.createServer = [this] { createServer(); };
  hooks.releaseServer = [this] { releaseServer(); };
  hooks.startServer = [this] { startServer(); };
  hooks.applyEchoSettings = [this] { ApplyEchoSettings(); };
  hooks.echoLine = [this](const std::string& row) {
    // The line is skipped unless Echo To File is checked and a server exists. A bus error ends
    // inside this hook, so a failing echo file does not stop lines from being displayed.
    if (!echoToFile_ || !echoToFile_->isChecked() || !server_) return;
    try {
      std::vector<bus::Value> args{row};
      server_->callRef("AddToEchoFileList", args);
      echoFailing_ = false;
    } catch (const bus::Error& e) {
      // The line stays on the display; the echo file misses it. Said once
      // until the server takes a line again.
      if (!echoFailing_)
        qWarning("Quorrel: display lines are not reaching the echo file (said once until one does again): %s", e.what());
      echoFailing_ = true;
    }
  };
  // The core takes the window itself as well as the hooks. Both hold a reference to this window,
  // so neither may be used after it is gone.
  core_ = std::make_unique<lineprinter::ClientCore>(*this, std::move(hooks));

  lineprinter::PrintHooks print;
  print.panel1 = [this](const std::string& t) { panel(1, t); };
  print.addDisplayLine = [this](const std::string& t) { AddDisplayLine(t); };
  print.pumpMessages = [] { ui::pumpEvents(QEventLoop::ExcludeUserInputEvents); };
  print.closePending = [this] { return core_->closePending(); };
  print.unloadWindow = [this] { close(); };
  print.displayBusy = [this](bool on) { core_->setDisplayBusy(on); };
  print.echoPrinterChecked = [this] { return echoPrinter_->isChecked(); };
  print.printBufferSize = [this] { return kestra_.PrintBufferSize(); };
  print.printerExists = [](const std::string& name) { return print::printerExists(name); };
  // docFactory_ is looked up at each call, not now, so it may be assigned after this hook is made,
  // as happens below, and a later replacement takes effect for the next document.
  print.newDoc = [this](const std::string& printer, const lineprinter::PageLayout& layout) {
    return docFactory_(printer, layout);
  };
  print.resetJobCounter = [this] { timers_.setCounter(kPrintJobSlot, 0); };
  print.armJob = [this](std::int32_t limit) { timers_.arm(kPrintJobSlot, limit); };
  print.disarmUnlockFinish = [this] { timers_.disarm(kUnlockSlot); };
  print.echoPrinterOff = [this] { echoPrinterOff(); };
  printer_ = std::make_unique<lineprinter::EchoPrinter>(std::move(print));
  docFactory_ = platformPrintDoc;

  status_->onClick([this](int n) { panelClick(n); });
  // The context menu signal gives a position within the viewport, so that is the widget it must be
  // mapped from. Mapping from the view itself would shift the menu by the height of the header.
  connect(display_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { editMenu_->popup(display_->viewport()->mapToGlobal(at)); });

  // Made last, because a message can reach the timers, lamps, core and printer, which must all
  // exist by then.
  window_ = windows::Window("", [this](std::uint32_t m, std::int64_t w, std::int64_t l) { return onMessage(m, w, l); });
}

// The slot handlers use this window and its members, so the timers stop before the members are
// destroyed.
LPForm::~LPForm() { timers_.stop(); }

// Gives the local time as general date text. tm counts years from 1900 and months from 0, so a
// tm_year of 124 and a tm_mon of 0 become 2024 and 1.
std::string LPForm::timeText() const {
  const auto now = clock::Clock::current().wallNow();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  values::DateTimeParts parts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return values::formatGeneralDate(values::toOleDate(parts));
}

void LPForm::panel(int n, const std::string& text) { status_->setText(n, text); }

// The steps depend on each other: install folder, emulator data, server, echo settings, window
// size, then timers. A false result means a message box has been shown and neither the server nor
// the timers were started.
bool LPForm::Load(const std::string& commandLine) {
  // Without a readable install folder every path the window builds would be
  // wrong: say so and end before anything is written.
  installPath_ = install::RegistryInstallPath();
  if (installPath_.empty() || installPath_ == "NO PATH") {
    ui::showMessageBox(installPath_.empty() ? "The install folder is not in the registry (key SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH)."
                                    : "The install folder cannot be read (value PATH of SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH).",
               ui::kIconCritical, "Line Printer Error");
    return false;
  }
  setTrafficLights(2);
  printBuffer_->setEnabled(true);
  AddDisplayLine(kSpacer);
  AddDisplayLine(kSpacer);
  AddDisplayLine("Kestra Line Printer Emulation Window");
  revision_ = fileRevision(installPath_);
  AddDisplayLine("File Revision " + revision_);
  AddDisplayLine("Registry Product Version = " + kestra_.GetQuorrelRegistryVersion());
  AddDisplayLine(kSpacer);
  mnuPortrait_Click(true);
  // An id of -1 means failure. Any other id is kept, because startServer hands it to the server to
  // name the emulator to run.
  emulatorId_ = kestra_.LoadEmulatorData(commandLine);
  if (emulatorId_ == -1) {
    ui::showMessageBox("Error in configuration data base or bad emulator data base id.", ui::kIconCritical, "Line Printer Error");
    return false;
  }
  // The caption lives in three places: this member, the Qt title and the message window.
  // updateCaption refreshes the same three, and startServer passes the member on, so it must be
  // set before that call.
  windowCaption_ = kestra_.WindowTitle();
  setWindowTitle(QString::fromStdString(windowCaption_));
  window_.setCaption(windowCaption_);
  printer_->setPrinterName(kestra_.EchoPrinterID());
  core_->setLineLimit(lineprinter::ClientCore::lineLimitOf(kestra_.ScreeBufferSize()));
  // Setting the window flags hides a window that is already visible, so this belongs before the
  // window is shown.
  userClose_ = kestra_.UserClose();
  if (!userClose_) {
    // No close box and no Exit: the emulation runs until the executive or
    // the session ends it.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint);
    if (auto* exit = findChild<QAction*>(QStringLiteral("mnuExit"))) exit->setEnabled(false);
  }
  // Dividing by 24 hours gives whole days since the clock's epoch: 100000 seconds gives 1. The
  // fetch handler below passes the same measure, so both must change together or the core would
  // compare unlike numbers.
  core_->setDisplayDate(clock::Clock::current().wallNow().time_since_epoch() / std::chrono::hours(24));

  // Wraps a slot routine so that a failure ends on panel 1 and does not escape into the event
  // loop, and the slot can run again later. ServerFailure and PrintFailure have their own handlers
  // because their text is in description, not what().
  auto guarded = [this](std::function<void()> routine) {
    return [this, routine = std::move(routine)] {
      try {
        routine();
      } catch (const std::exception& e) {
        panel(1, std::string(e.what()) + "- occured during timed tasks.");
      } catch (const lineprinter::ServerFailure& f) {
        panel(1, f.description + "- occured during timed tasks.");
      } catch (const lineprinter::PrintFailure& f) {
        panel(1, f.description + "- occured during timed tasks.");
      }
    };
  };
  timers_.setHandler(kFetchSlot, guarded([this] {
    // A true result asks for the window to close. It goes through close(), so closeEvent can still
    // refuse or postpone it.
    if (core_->FetchDisplayLines(clock::Clock::current().wallNow().time_since_epoch() / std::chrono::hours(24))) close();
  }));
  timers_.setHandler(kWatchdogSlot, guarded([this] { core_->ServerWatchdog(); }));
  timers_.setHandler(kUnlockSlot, guarded([this] { FinishUnlock(); }));
  timers_.setHandler(kExpirySlot, guarded([this] { ExpireDisplayLock(); }));
  timers_.setHandler(kCopySlot, guarded([this] { WriteClipboardFile(); }));
  timers_.setHandler(kClipboardSlot, guarded([this] { LoadClipboardFromFile(); }));
  timers_.setHandler(kPrintJobSlot, guarded([this] { printer_->RunEchoPrintJob(); }));
  timers_.setHandler(kEchoFetchSlot, guarded([this] { FetchEchoPrintData(); }));
  // createServer has already written the error to the display, so nothing more is said here. The
  // window opens without a server, and the later steps test server_ before using it.
  try {
    createServer();
  } catch (const lineprinter::ServerFailure&) {
  }
  checkEchoFolder();
  panel(7, "UnLocked   ");
  status_->setOn(7, false);
  // Comes after createServer, since the settings are sent to the server as well as shown in the
  // menu. A bus error is written to the display and loading goes on.
  try {
    ApplyEchoSettings();
  } catch (const bus::Error& e) {
    AddDisplayLine("Line Printer Load error ");
    AddDisplayLine(e.text());
  }
  panel(3, "Normal ");
  // Read before the size presets, because rebuildColumn and ApplyMidSize use the stored width and
  // ask the system only while it is still 0.
  screenWidth_ = ui::screenWidthTwips();
  screenHeight_ = ui::screenHeightTwips();
  for (QAction* a : {maximize_, quarter_, midSize_}) a->setChecked(false);
  // Only the three real sizes carry a check mark. Starting minimized, or with a value outside 0 to
  // 3, leaves all three unchecked.
  switch (kestra_.StartScreenSize()) {
    case 0:
      ApplyMaximizedSize();
      maximize_->setChecked(true);
      break;
    case 1:
      ApplyQuarterSize();
      quarter_->setChecked(true);
      break;
    case 2: setWindowState(Qt::WindowMinimized); break;
    case 3:
      ApplyMidSize();
      midSize_->setChecked(true);
      break;
    default: break;
  }
  QPalette colours = display_->palette();
  colours.setColor(QPalette::Base, ui::fromBgr(kestra_.BackGroundColor()));
  colours.setColor(QPalette::Text, ui::fromBgr(kestra_.OutputTextColor()));
  display_->setPalette(colours);
  printer_->setEchoCount(0);
  lastEchoStatus_ = 0;
  rebuildColumn();
  setMultiSelect(false);

  // Our platform fetches every 100 ms.
  timers_.arm(kFetchSlot, 1);
  // Arming only prepares the slots. No tick reaches them until timers_.start at the end, by which
  // time the startup lines are written and the server has been started.
  timers_.arm(kWatchdogSlot, lineprinter::ClientCore::kWatchdogLimit);
  timers_.arm(kPrintJobSlot, lineprinter::EchoPrinter::kIdleTicks);

  // The server's own path is preferred. With no server, a failed call or an empty answer, the name
  // is worked out from the configuration and today's date instead.
  std::string echoFile;
  try {
    if (server_) echoFile = server_->call("GetCurrentEchoFilePath").toString();
  } catch (const bus::Error&) {
  }
  if (echoFile.empty())
    echoFile = lineprinter::echoFileName("", kestra_.Kestra_Nem_ID(), kestra_.PortNo(), clock::Clock::current().wallNow());
  // Keeps the last 12 characters: a path ending in "_20240131.txt" gives "20240131.txt". A shorter
  // name is used whole, since subtracting 12 from a smaller unsigned size would wrap round.
  const std::string day = echoFile.size() > 12 ? echoFile.substr(echoFile.size() - 12) : echoFile;
  AddDisplayLine(fmt::format("File capture path   = {}{}_LP{}_{}", kestra_.FilePath(), kestra_.Kestra_Nem_ID(),
                             kestra_.PortNo(), day));
  AddDisplayLine("Echo Printer        = " + kestra_.EchoPrinterID());
  AddDisplayLine("Screen Buffer Size  = " + std::to_string(kestra_.ScreeBufferSize()));
  AddDisplayLine("Print Buffer Lines  = " + std::to_string(kestra_.PrintBufferSize()));
  AddDisplayLine(kSpacer);
  printer_->setPrinterName(kestra_.EchoPrinterID());
  startServer();
  // Each due job is queued to this window's event loop, so the routines run on the window's
  // thread, one from the loop at a time, and not inside the timer's tick. That is why they may
  // touch widgets freely.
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
  // mkstemp replaces the six X's in place with a unique ending. The string must therefore be
  // writable, and it afterwards holds the real name that unlink needs.
  std::string pattern = (*folder / ".quorrel-write-check-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return;
  ::close(fd);
  ::unlink(pattern.c_str());
}

// Makes the server object and fills the three members that stand for it: the process id, the
// core's view of it and the window's own handle. A failure is shown on the display first and then
// thrown as ServerFailure, so callers need not report it again.
void LPForm::createServer() {
  try {
    auto object = bus::Object::create(brellan::kProgId);
    // This id is what onMessage compares with a message's sender; without it, every notice from
    // the server would be dropped.
    serverPid_ = bus::Bus::session().processOf(object.serverName());
    // serverCalls_ takes its copy first, because the next line moves the object away.
    serverCalls_ = std::make_unique<ServerCalls>(object);
    server_ = std::move(object);
  } catch (const bus::Error& e) {
    AddDisplayLine("Line Printer Load error ");
    AddDisplayLine(e.text());
    throw lineprinter::ServerFailure{e.number(), e.text()};
  }
}

// The counterpart of createServer. Setting the process id to 0 makes onMessage discard notices
// still arriving from the old server.
void LPForm::releaseServer() {
  serverCalls_.reset();
  server_.reset();
  serverPid_ = 0;
}

void LPForm::startServer() {
  if (!server_) return;
  try {
    // The order is fixed by the call: caption, window handle, emulator id, then y before x. The
    // caption and id must already be set by Load.
    std::vector<bus::Value> args{windowCaption_, static_cast<std::int32_t>(window_.handle()), emulatorId_,
                                 static_cast<std::int32_t>(y()), static_cast<std::int32_t>(x())};
    server_->callRef("StartBrellan", args);
  } catch (const bus::Error& e) {
    AddDisplayLine("Line Printer Load error ");
    AddDisplayLine(e.text());
  }
}

void LPForm::updateCaption() {
  // A missing server is thrown as a bus error so that it shares the path of a failed call: the old
  // title stays but is still published below. When the error is kCantCallOut, the method returns
  // with nothing updated.
  try {
    if (!server_) throw bus::Error::objectNotSet("no line printer server");
    const std::string id = controlFree(server_->call("GetStationId").toString());
    // Built from the configured title, not from the current one, so repeated connections replace
    // the station id and do not pile ids up. An id of "AB" and a title of " Printer" give "AB
    // Printer".
    setWindowTitle(QString::fromStdString(id + kestra_.WindowTitle()));
  } catch (const bus::Error& e) {
    if (e.number() == lineprinter::kCantCallOut) return;
  }
  // The caption as it now stands, new or kept, is the application's title
  // too.
  windowCaption_ = windowTitle().toStdString();
  QGuiApplication::setApplicationDisplayName(windowTitle());
  window_.setCaption(windowCaption_);
}

void LPForm::SetTrafficLights(int state) { setTrafficLights(state); }

void LPForm::setTrafficLights(int state) {
  // States outside 1 to 3 are ignored. lampState_ follows only when the lamps were really changed,
  // so it records what is shown and not what was asked for.
  if (state < 1 || state > 3) return;
  if (ui::SetTrafficLights(state, *lights_, this, icons_)) lampState_ = state;
}

bool LPForm::onMessage(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  // The range test relies on the fatal error notice having the lowest number and the echo file
  // notice the highest. A new notice numbered outside them would not reach ServerNotice. Messages
  // from another process are reported as handled but cause no reaction.
  if (msg >= brellan::WM_LP_FATAL_ERROR && msg <= brellan::WM_LP_ECHO_FILE_OFF) {
    // Only our own server speaks for the printer.
    if (serverPid_ == 0 || windows::messageSender() != serverPid_) return true;
    ServerNotice(msg, wParam, lParam);
    return true;
  }
  if (windows::isCloseRequest(msg, wParam)) {
    ui::closeFromOutside(this);
    return true;
  }
  return false;
}

// The result has three meanings. No value means the call was refused and the caller must stop its
// reaction; an empty string means no server or another failure, and the caller goes on; anything
// else is the path.
std::optional<std::string> LPForm::serverEchoFilePath() {
  try {
    return server_ ? server_->call("GetCurrentEchoFilePath").toString() : std::string();
  } catch (const bus::Error& e) {
    if (e.number() == lineprinter::kCantCallOut) return std::nullopt;
  }
  return std::string();
}

void LPForm::ServerNotice(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  // A server call that fails inside a reaction is passed over and the
  // reaction goes on with its next step; one refused because the call came
  // inside an input-synchronous call ends the reaction there.
  switch (msg) {
    case brellan::WM_LP_FATAL_ERROR:
      setTrafficLights(2);
      panel(1, "Brellan received fatal error. Please shut down.");
      AddDisplayLine(timeText() + " Brellan received fatal error. Please shut down.");
      break;
    case brellan::WM_LP_STARTED: panel(1, "Brellan Started.."); break;
    case brellan::WM_LP_NODE_ERROR:
      // When nodeErrorLine gives no line for the code, neither the display nor the panel changes.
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
      // 0 announces the connection and refreshes the caption, 1 refreshes the caption silently,
      // and other values do nothing.
      if (wParam == 0) {
        panel(1, timeText() + " Connection Complete..");
        AddDisplayLine(timeText() + " Connection Complete..");
        updateCaption();
      } else if (wParam == 1) {
        updateCaption();
      }
      break;
    case brellan::WM_LP_LINK_UP: setTrafficLights(1); break;
    case brellan::WM_LP_PRINT_DATA:
      printer_->setEchoCount(static_cast<std::int32_t>(lParam));
      // Hurries the print job once a full print buffer has built up. With lastEchoStatus_ at 100
      // and a buffer of 50, a count of 149 is not enough and 150 is. The subtraction is done in 64
      // bits so that it cannot overflow.
      if (static_cast<std::int64_t>(printer_->echoCount()) - lastEchoStatus_ >= kestra_.PrintBufferSize())
        timers_.armKeepingCount(kPrintJobSlot, lineprinter::EchoPrinter::kWaitTicks);
      // The fetch of the echo data is due after 3 ticks, about 300 ms. The slot's counter is kept,
      // so a steady stream of notices does not keep putting the fetch off.
      timers_.armKeepingCount(kEchoFetchSlot, 3);
      break;
    case brellan::WM_LP_ECHO_FILE_ERROR: {
      // The server keeps the lines and tries again; the failure is said here
      // once, as the server sends it once.
      const std::optional<std::string> path = serverEchoFilePath();
      if (!path) break;
      // wParam carries an errno value from the server, which strerror turns into words.
      panel(1, timeText() + " " + echo::notWrittenText(std::strerror(static_cast<int>(wParam)), *path));
      break;
    }
    case brellan::WM_LP_ECHO_FILE_OFF: {
      // The server could not open the echo file: said as the box of a
      // failed Echo To File, once the reaction is over.
      const std::optional<std::string> path = serverEchoFilePath();
      if (!path) break;
      // The server is told first. An ordinary failure still lets the panel and menu go to off,
      // while a refused call leaves them as they are.
      try {
        if (server_) server_->call("SetEchoToFile", {std::int16_t{0}});
      } catch (const bus::Error& e) {
        if (e.number() == lineprinter::kCantCallOut) break;
      }
      status_->setOn(4, false);
      panel(4, "Echo File ");
      status_->panel(4)->setToolTip(QStringLiteral("Echo File Off"));
      panel(1, "");
      echoToFile_->setChecked(false);
      // The box is modal and would otherwise hold this message handler open until it is answered.
      // The path is copied because the local variable is gone by then, and using this as context
      // drops the box if the window is destroyed first.
      QTimer::singleShot(0, this, [path = *path] {
        ui::showMessageBox("Failed To Create Echo File -- Check Configuration\r\n" + path,
                           ui::kIconExclamation | ui::kSetForeground, "File Echo Error");
      });
      break;
    }
    case brellan::WM_LP_LINK_DOWN: setTrafficLights(2); break;
    default: break;
  }
}

// With sessionEnd_ set, closeEvent passes over both of its obstacles: the configuration that
// forbids closing and a busy display.
void LPForm::endSession() {
  // Set now, so that the close is not taken for one this window refuses.
  sessionEnd_ = true;
  ui::closeFromOutside(this);
}

void LPForm::closeEvent(QCloseEvent* event) {
  if (!userClose_ && !sessionEnd_) {
    event->ignore();
    return;
  }
  // A close that finds the display busy is postponed, not dropped. Fetching stops and the server
  // is told to close at once, but the timers, print job and server object stay until a later close
  // is accepted.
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
    // The timers stop first so that no print slot runs while the last job is being finished. The
    // server object is released after that.
    timers_.stop();
    finishPrintJobAtClose();
    releaseServer();
  }
}

void LPForm::finishPrintJobAtClose() {
  const std::optional<lineprinter::PrintFailure> lost = printer_->finishAtClose();
  if (!lost) return;
  // The window goes with it: the message log is the only place left to say
  // that the job's lines were never printed. The cause comes before the
  // file's name: a long name is cut at the end of the log's record.
  msglog::MessageLog log(msglog::kEmulation);
  const std::string text = windowCaption_ + " Echo print job lost at close" +
                           (lost->cause.empty() ? std::string() : " (" + lost->cause + ")") + ": " + lost->description;
  // One the message log cannot take, it says on standard error.
  log.log(text);
  log.close();
}

void LPForm::AddDisplayLine(const std::string& text) { core_->AddDisplayLine(text); }

// For both settings 0 is off, 1 is on and 2 is on and locked; other values change nothing. Bus
// errors are left to the caller, so one raised while sending the file setting means the printer
// setting is not applied.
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
    // Checked before the test because CheckPrinter returns false at once for an unchecked item.
    // The real outcome is written back below.
    echoPrinter_->setChecked(true);
    const bool found = CheckPrinter();
    if (found) {
      // The item is locked only when the printer exists. With a missing printer it stays enabled,
      // so the operator can pick another in Printer Setup and switch the echo on.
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

// More than a test: it also enables or disables Print Buffer and, when the printer is missing,
// explains this on the display and clears the echo check mark. It returns true only when the echo
// is checked and the printer exists.
bool LPForm::CheckPrinter() {
  if (!echoPrinter_->isChecked()) {
    printBuffer_->setEnabled(false);
    return false;
  }
  printBuffer_->setEnabled(true);
  if (print::printerExists(printer_->printerName())) return true;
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
  // Zeroing the counter gives every new lock action the full 30000 ticks again, so the lock
  // expires only after that long without one.
  timers_.setCounter(kExpirySlot, 0);
  timers_.arm(kExpirySlot, kLockTicks);
  // Stopping the fetch is what holds the display still. The pending unlock must be cancelled too,
  // or FinishUnlock would start the fetch again within 20 ticks while the operator is still
  // reading.
  timers_.disarm(kFetchSlot);
  timers_.disarm(kUnlockSlot);
  setMultiSelect(true);
  panel(7, "");
  status_->setOn(7, true);
  panel(7, "Locked");
}

// Fetching resumes at once here, and the unlock slot only tidies up 20 ticks later, when
// FinishUnlock disarms the expiry. LockDisplay cancels that slot if the operator locks again in
// between.
void LPForm::UnlockDisplay() {
  timers_.arm(kUnlockSlot, kUnlockTicks);
  timers_.arm(kFetchSlot);
  setMultiSelect(false);
  panel(7, "UnLocked   ");
  status_->setOn(7, false);
}

// The lit state of panel 7 is the only record of the lock, so code that locks or unlocks must set
// it; appendRow depends on it.
bool LPForm::displayLocked() const { return status_->isOn(7); }

// Runs from the unlock slot, and also as the first half of ExpireDisplayLock. It leaves panel 7
// alone, because on the slot's path the panel was already changed when the unlock was requested.
void LPForm::FinishUnlock() {
  setMultiSelect(false);
  timers_.arm(kFetchSlot);
  timers_.disarm(kExpirySlot);
}

// Ends a lock left alone for too long, so that a forgotten selection does not keep new lines from
// being fetched for good.
void LPForm::ExpireDisplayLock() {
  FinishUnlock();
  panel(7, "UnLocked   ");
  status_->setOn(7, false);
}

void LPForm::selectionMenus(bool on) {
  for (QAction* a : selectionActions_) a->setEnabled(on);
}

// Returning true swallows the event and false lets the view handle it too. The locking cases
// return false, so the click still selects and the key still moves.
bool LPForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == display_->viewport() && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    LockDisplay();
    selectionMenus(true);
    return false;
  }
  if (watched != display_ || event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  // Only these three modifiers count. The keypad flag is masked out, so End and Home on the
  // numeric keypad still compare equal to no modifier.
  const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool ctrl = mods & Qt::ControlModifier;
  // Differs from UnlockDisplay in that the fetch stays off until FinishUnlock. Each press restarts
  // the 20 ticks, so holding the key down delays the resumption until about 2 seconds after the
  // last press.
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
      // Plain End and Home scroll sideways and are swallowed, otherwise the view would also jump
      // to the last or first row.
      if (mods == Qt::NoModifier) {
        display_->horizontalScrollBar()->setValue(display_->horizontalScrollBar()->maximum());
        return true;
      }
      return false;
    case Qt::Key_Home:
      // Returns to single selection but leaves the lock as it is, since going to the oldest line
      // is still reading back.
      if (ctrl) {
        setMultiSelect(false);
        return false;
      }
      if (mods == Qt::NoModifier) {
        display_->horizontalScrollBar()->setValue(0);
        return true;
      }
      return false;
    case Qt::Key_C:
      // Locked, Ctrl+C copies the selection; unlocked the list has it.
      if (ctrl && !timers_.armed(kFetchSlot)) {
        askForCopy();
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
  // While the operator holds the display locked to read or select older
  // lines, a new line joins the list without taking the selection or moving
  // the view, so that Copy and Paste to File take the operator's lines;
  // unlocked, the display follows the newest line.
  if (displayLocked()) return;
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


// ---- menus, presets, font ----

QAction* LPForm::item(QMenu* menu, const char* name, const char* caption, const char* shortcut) {
  QAction* a = menu->addAction(QString::fromUtf8(caption));
  // The object name is how an item is found later: Load looks up "mnuExit" this way to disable it,
  // so changing a name here breaks such lookups without a compile error.
  a->setObjectName(QString::fromLatin1(name));
  if (shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
  return a;
}

void LPForm::buildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  echoToFile_ = item(file, "mnuEchoToFile", "Echo To File");
  echoToFile_->setCheckable(true);
  // Connected to triggered, which fires when the operator chooses the item but not on setChecked.
  // ApplyEchoSettings, CheckPrinter and the error reactions can therefore change the mark without
  // running the click handler.
  connect(echoToFile_, &QAction::triggered, this, [this] { mnuEchoToFile_Click(); });
  echoPrinter_ = item(file, "mnuEchoPrinter", "Echo to Printer");
  echoPrinter_->setCheckable(true);
  connect(echoPrinter_, &QAction::triggered, this, [this] { mnuEchoPrinter_Click(); });
  QMenu* orientation = file->addMenu(QStringLiteral("Page Orientation"));
  orientation->menuAction()->setObjectName(QStringLiteral("mnuOrientation"));
  portrait_ = item(orientation, "mnuPortrait", "Portrait");
  landscape_ = item(orientation, "mnuLandscape", "Landscape");
  for (QAction* a : {portrait_, landscape_}) a->setCheckable(true);
  connect(portrait_, &QAction::triggered, this, [this] { mnuPortrait_Click(true); });
  connect(landscape_, &QAction::triggered, this, [this] { mnuPortrait_Click(false); });
  file->addSeparator();
  printBuffer_ = item(file, "mnuPrintBuffer", "Print Buffer");
  connect(printBuffer_, &QAction::triggered, this, [this] { mnuPrintBuffer_Click(); });
  connect(item(file, "mnuPrtSetup", "Printer Setup"), &QAction::triggered, this, [this] { mnuPrtSetup_Click(); });
  file->addSeparator();
  connect(item(file, "mnuOpenEchoFile", "Open Echo File"), &QAction::triggered, this, [this] { mnuOpenEchoFile_Click(); });
  file->addSeparator();
  connect(item(file, "mnuExit", "Exit "), &QAction::triggered, this, [this] { close(); });

  QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
  editMenu_ = edit;
  QAction* copy = item(edit, "mnuClipBoard", "Copy", "Ctrl+C");
  connect(copy, &QAction::triggered, this, [this] { mnuClipBoard_Click(); });
  item(edit, "mnuPaste", "Paste", "Ctrl+V");  // shown, and does nothing
  QAction* pasteFile = item(edit, "mnuPFile", "Paste to File");
  connect(pasteFile, &QAction::triggered, this, [this] { mnuPFile_Click(); });
  QAction* pastePrinter = item(edit, "mnuPPrinter", "Paste to Printer");
  connect(pastePrinter, &QAction::triggered, this, [this] { mnuPPrinter_Click(); });
  QAction* selectAll = item(edit, "mnuSelectAll", "Select All", "Ctrl+A");
  connect(selectAll, &QAction::triggered, this, [this] { mnuSelectAll_Click(); });
  // These four are switched together by selectionMenus: on when a click, scroll or key locks the
  // display, off when a key unlocks it.
  selectionActions_ = {copy, pasteFile, pastePrinter, selectAll};
  edit->addSeparator();
  connect(item(edit, "mnuClipNote", "Copy Selection and Open Editor"), &QAction::triggered, this,
          [this] { mnuClipNote_Click(); });
  edit->addSeparator();
  connect(item(edit, "mnuFind", "Find", "Ctrl+F"), &QAction::triggered, this, [this] { mnuFind_Click(); });
  edit->addSeparator();
  connect(item(edit, "mnuclear", "Clear Buffer"), &QAction::triggered, this, [this] { mnuclear_Click(); });

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  maximize_ = item(view, "mnuMaximize", "&Maximize");
  midSize_ = item(view, "mnuMidSize", "Mid &Size");
  quarter_ = item(view, "mnuQuarter", "&Quarter Screen");
  for (QAction* a : {maximize_, midSize_, quarter_}) a->setCheckable(true);
  // Choosing a checkable item that is already checked would clear its mark, so all three are set
  // by hand after every choice and exactly one stays checked.
  auto presetChecks = [this](QAction* on) {
    for (QAction* a : {maximize_, midSize_, quarter_}) a->setChecked(a == on);
  };
  connect(maximize_, &QAction::triggered, this, [this, presetChecks] {
    setWindowState(Qt::WindowMaximized);
    presetChecks(maximize_);
    UnlockDisplay();
  });
  connect(midSize_, &QAction::triggered, this, [this, presetChecks] {
    // The maximized or minimized state is left first, so that the placement applied next is that
    // of a normal window.
    setWindowState(Qt::WindowNoState);
    ApplyMidSize();
    presetChecks(midSize_);
    UnlockDisplay();
  });
  connect(quarter_, &QAction::triggered, this, [this, presetChecks] {
    setWindowState(Qt::WindowNoState);
    ApplyQuarterSize();
    presetChecks(quarter_);
    UnlockDisplay();
  });
  connect(item(view, "mnuMinimize", "Minimi&ze"), &QAction::triggered, this, [this] {
    setWindowState(Qt::WindowMinimized);
    UnlockDisplay();
  });
  view->addSeparator();
  increase_ = item(view, "mnuIncrease", "&Increase Font Size", "Ctrl+I");
  connect(increase_, &QAction::triggered, this, [this] { mnuIncrease_Click(); });
  decrease_ = item(view, "mnuDecrease", "&Decrease Font Size", "Ctrl+D");
  connect(decrease_, &QAction::triggered, this, [this] { mnuDecrease_Click(); });
  view->addSeparator();
  connect(item(view, "mnudetail", "Emulator &Detail"), &QAction::triggered, this, [this] { mnudetail_Click(); });
  QMenu* log = view->addMenu(QStringLiteral("View Vor Message Log"));
  log->menuAction()->setObjectName(QStringLiteral("mnuPML"));
  connect(item(log, "mnuAllMessages", "All Emulator Messages"), &QAction::triggered, this, [this] { viewMessageLog(false); });
  connect(item(log, "mnuThisMessages", "This Emulator Messages Only"), &QAction::triggered, this,
          [this] { viewMessageLog(true); });

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  connect(item(help, "munQuorrel", "&Using Line Printer"), &QAction::triggered, this, [this] { munQuorrel_Click(); });
  connect(item(help, "mnuAbout", "&About Line Printer"), &QAction::triggered, this, [this] { mnuAbout_Click(); });

  // An open menu holds the display still; closing it lets it go on.
  for (QMenu* menu : {file, edit, view, help, orientation, log}) {
    // The Edit menu is also the context menu, so a right click locks the display as well. Hiding a
    // menu unlocks even if the operator had locked the display before opening it.
    connect(menu, &QMenu::aboutToShow, this, [this] { LockDisplay(); });
    connect(menu, &QMenu::aboutToHide, this, [this] { UnlockDisplay(); });
  }
}

void LPForm::setDisplayFont(double size) {
  fontSize_ = size;
  QFont font(QStringLiteral("Lucida Console"));
  // If Lucida Console is not installed, the hint steers Qt to another fixed-pitch font, which
  // keeps printed columns aligned.
  font.setStyleHint(QFont::Monospace);
  font.setBold(true);
  font.setPointSizeF(size);
  display_->setFont(font);
}

void LPForm::rebuildColumn() {
  // The column is 10000 twips wider than the screen, at 1440 twips to the inch: a screen of 28800
  // gives 38800. This is what leaves the horizontal bar room to scroll for long lines.
  ui::setColumnWidthTwips(*display_->header(), 0, (screenWidth_ > 0 ? screenWidth_ : ui::screenWidthTwips()) + 10000);
}

void LPForm::ApplyMaximizedSize() {
  setWindowState(Qt::WindowMaximized);
  panel(1, "");
}

void LPForm::ApplyMidSize() {
  const double w = screenWidth_ > 0 ? screenWidth_ : ui::screenWidthTwips();
  // Centred across the screen and 600 twips from the top: on a screen 28800 wide, left is (28800 -
  // 12200) / 2 = 8300.
  ui::Placement p{(w - 12200) / 2, 600, 12200, 6900, ui::kWindowNormal};
  ui::applyPlacement(*this, p);
  rebuildColumn();
  setDisplayFont(12);
}

void LPForm::ApplyQuarterSize() {
  const double w = ui::screenWidthTwips();
  ui::Placement p = ui::placementOf(*this);
  p.windowState = ui::kWindowNormal;
  p.width = w / 2;
  p.height = ui::screenHeightTwips() / 2;
  // 0 is top left, 1 top right, 2 bottom left and 3 bottom right. On a screen of 28800 by 16200
  // the window is 14400 by 8100, and 3 puts it at left 14400, top 8100. Other values keep the
  // position read by placementOf.
  switch (kestra_.QTRScreenSize()) {
    case 0: p.left = 0, p.top = 0; break;
    case 1: p.left = w / 2, p.top = 0; break;
    case 2: p.left = 0, p.top = p.height; break;
    case 3: p.left = w / 2, p.top = p.height; break;
    default: break;
  }
  ui::applyPlacement(*this, p);
  rebuildColumn();
  setDisplayFont(8);
}

void LPForm::printerPanelOn(bool on, const char* tip) {
  status_->setOn(5, on);
  panel(5, "Echo Printer ");
  // A null tip leaves the present tool tip unchanged.
  if (tip) status_->panel(5)->setToolTip(QString::fromLatin1(tip));
}

void LPForm::echoPrinterOff() {
  echoPrinter_->setChecked(false);
  // The bus error is swallowed so that the panel still goes to off when the server cannot be
  // reached. The echo printer calls this through a hook and gets no exception from that call.
  try {
    if (server_) server_->call("SetEchoToPrinter", {std::int16_t{0}});
  } catch (const bus::Error&) {
  }
  printerPanelOn(false, "Echo To Printer Off");
}

}  // namespace vor::quorrel
