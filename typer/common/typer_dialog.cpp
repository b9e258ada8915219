/*
 * Runs one typer window: text from the network link or a serial port is cut into lines, queued for
 * the paper and copied to an echo file and a print server, while the operator's lines and breaks
 * go the other way. Window, echo and serial reader code only append to the display queue under its
 * lock; a soft timer drains it on the window thread. Outside messages arrive in windowProc, menu
 * items in command and panel clicks in onPanelClick. initDialog runs its steps in a fixed order,
 * because later ones use the folder, configuration and versions found earlier. An accepted close
 * joins both worker threads before the window goes.
 */
#include "typer/common/typer_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWindowStateChangeEvent>

#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <QThread>

#include <fmt/format.h>

#include "config_control/malvordata/bus_executive.h"
#include "config_control/malvordata/kestra_data.h"
#include "outside/print_server/print_server.h"
#include "platform/bus/error.h"
#include "platform/bus/in_process.h"
#include "platform/bus/object.h"
#include "platform/launch/launch.h"
#include "platform/print/print.h"
#include "executive_services/common/ring_log.h"
#include "viewer/nisselkit/nissel.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "platform/sysinfo/version_info.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/ui/status_lamp.h"
#include "platform/threads/thread_start.h"
#include "platform/values/codepage.h"
#include "platform/windows/widget_window.h"
#include "serial_driver/common/node_errors.h"
#include "serial_driver/pinwick/vek_comm.h"
#include "typer/common/status_bar.h"
#include "typer/common/vor_rich_edit.h"
#include "platform/sanitizer/handover.h"

namespace vor::typer {
namespace {

// The most bytes one data notice asks of the link. It has to stay at or below kReceiveBufferSize,
// the size initMembers gives the buffer that is read into.
constexpr std::int32_t kReadSize = 550;
constexpr std::size_t kReceiveBufferSize = 12276;
// Height of the strip kept free under the paper. The status bar fills it, and the lamp, 20 pixels
// high, sits at its lower left.
constexpr int kStatusHeight = 22;
// The status bar starts here. The lamp ends at 58, so two pixels stay between them.
constexpr int kLampLeft = 60;
constexpr int kLampWidth = 58;
constexpr int kLampHeight = 20;
// Timer counts are ticks of 10 ms, the period timers_ gets in the constructor, so 100 ticks make a
// second.
constexpr int kReconnectRetryTicks = 1000;  // 10 s after a failed link
constexpr std::string_view kInstallPathKey = "SOFTWARE\\Brakmoor\\Vor\\INSTALLPATH";
// readRegistryText keeps one byte less than this, so at most 259 bytes of a value come through.
constexpr std::size_t kMaxRegistryText = 260;

// The wait between two passes of EchoFileThread while echo is on. echoWake_ ends it early when the
// typer closes.
constexpr auto kEchoPassPause = std::chrono::milliseconds(500);

// The three lamps' states as the typer numbers them: 1 a send is
// outstanding (yellow), 2 linked (green), anything else red.
int lampStateOf(int state) {
  switch (state) {
    case 1: return ui::StatusLamp::Pending;
    case 2: return ui::StatusLamp::Connected;
    default: return ui::StatusLamp::Error;
  }
}

// The window icons: a lamp of the link state's colour.
QIcon iconFor(int icon) {
  QPixmap pixmap(32, 32);
  // A new QPixmap holds undefined pixels. Without this fill the corners outside the rounded square
  // would show whatever was in memory.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawRoundedRect(0, 0, 32, 32, 6, 6);
  // Green is for the connected icon and red for the connecting one; any other number gives grey.
  const QColor colour = icon == kIconConnected ? QColor(0, 255, 0) : icon == kIconConnecting ? QColor(255, 0, 0) : QColor(160, 160, 160);
  p.setBrush(colour);
  p.drawEllipse(6, 6, 20, 20);
  return QIcon(pixmap);
}

// Returns an empty text both for a failed read and for an empty value; only ok tells the two
// apart. getRegistryVersionText needs that difference, getInstallFolder does not.
std::string readRegistryText(std::string_view key, std::string_view value, bool* ok) {
  *ok = false;
  settings::Key k;
  if (settings::Key::open(settings::HKLM, key, settings::KEY_READ, k) != settings::kSuccess) return {};
  settings::Value v;
  if (k.getValue(value, v) != settings::kSuccess) return {};
  std::string text = settings::textOf(v.data);
  if (text.size() > kMaxRegistryText - 1) text.resize(kMaxRegistryText - 1);
  *ok = true;
  return text;
}

// The text of a failure notice's code. The code is looked up as it came,
// then negated: the table holds the link's own codes negative and the
// socket and node codes positive.
std::string noticeErrorText(std::int32_t code) {
  // A text that begins with "ERROR_CODE = " is taken to mean that the table has no entry for the
  // code. With -10061, for example, such an answer leads to a second look-up with 10061, while an
  // entry found for -10061 itself is returned at once.
  const std::string asSent = nodeerrors::errorText(code, nodeerrors::Variant::Typer);
  // The smallest 32-bit number has no positive counterpart, and negating it would overflow, so it
  // keeps the first answer. Codes of zero and above keep it too, since negating is meant for
  // negative ones.
  if (asSent.rfind("ERROR_CODE = ", 0) != 0 || code >= 0 || code == std::numeric_limits<std::int32_t>::min()) return asSent;
  return nodeerrors::errorText(-code, nodeerrors::Variant::Typer);
}

}  // namespace

// Builds the widgets, the menu and the link callbacks but connects nothing and starts no thread.
// That waits for initDialog, which relies on handle_ and the menu actions made here.
CTolvaneDlg::CTolvaneDlg(TyperBuild build, QWidget* parent)
    : QMainWindow(parent),
      build_(std::move(build)),
      clock_(clock::Clock::current()),
      timers_(slots::Options{20, std::chrono::milliseconds(10), slots::BusyPolicy::Coalesce, true, true}) {
  setObjectName(QStringLiteral("CTolvaneDlg"));
  auto* central = new QWidget(this);
  setCentralWidget(central);
  paper_ = new CVorRichEdit(*this, build_.textLimit, central);
  paper_->hide();  // until the display is set up
  statusBar_ = new VorCStatusBar(build_.panels, central);
  filter_.setPromptRule(build_.promptRule);
  filter_.setCutOnlyLonger(build_.cutOnlyLonger);
  // Panel numbers have no fixed meaning across builds. onPanelClick sorts them out from the
  // build's own panel fields.
  statusBar_->onClick([this](int panel) { onPanelClick(panel); });
  lamp_ = new ui::StatusLamp(central);
  // The lamps sit on black.
  QPalette black = lamp_->palette();
  black.setColor(QPalette::Window, Qt::black);
  lamp_->setPalette(black);
  lamp_->setAutoFillBackground(true);
  // Has to come before any enableMenu or checkMenu call, because those pass over ids that have no
  // action yet.
  buildMenu();
  resize(800, 500);
  // Gives the window a handle that messages can be posted to; they arrive in windowProc. The link,
  // the print server and the serial driver are all given this handle later.
  handle_ = windows::bindWidget(this, [this](std::uint32_t m, std::int64_t w, std::int64_t l) { return windowProc(m, w, l); });

  linkcontrol::LinkControl::Events events;
  events.dataAvailable = [this](std::int32_t count) { OnLinkDataAvailable(count); };
  // Lines and breaks go to SendLinkData as soon as they are entered and none wait here, so a link
  // ready to transmit calls for no work.
  events.transmitReady = [] {};
  events.linkError = [this](std::int32_t kind, std::int32_t code) { OnLinkError(kind, code); };
  link_.setEvents(std::move(events));
}

CTolvaneDlg::~CTolvaneDlg() {
  // The timers stop first, so that no further slot work is started against a port, thread or print
  // server that is being taken down.
  timers_.stop();
  closeSerialPort();
  // After an accepted close the threads are already joined. The joinable tests then leave this
  // second call with nothing to wait for.
  stopWorkerThreads();
  if (printServer_) {
    // A destructor that lets an exception out ends the program, so a print server that fails to
    // close is passed over.
    try {
      printServer_->ClosePrintServer();
    } catch (const std::exception&) {
    }
  }
}

// ---- start-up ----------------------------------------------------------------

void CTolvaneDlg::initDialog(const std::string& commandLine) {
  // A message log that cannot be had is reported on the paper; the typer
  // goes on without one.
  // The serial typer keeps no message log.
  if (!build_.serial) {
    // msgLogOpen_ decides for the rest of the run whether logMessage writes at all. Depending on
    // the build a failure is told in a box or on the paper; the queue can already take the line,
    // though it is drawn only once the timers run.
    msgLogOpen_ = msgLog_.open();
    if (!msgLogOpen_ && build_.failureBoxes)
      ui::showMessageBox("Failed to create Vor Message Server", ui::kOkOnly | ui::kIconInformation | ui::kSetForeground,
                 "COM Error");
    else if (!msgLogOpen_)
      QueueDisplayLine("Vor message log not available, the typer runs without it: " + msgLog_.lastError() + "\r\n");
  }
  // Puts the flags and the receive buffer into their starting state before the threads, the timers
  // and the link can use them.
  initMembers();
  startWorkerThreads();
  // A test can set this variable to make start-up fail at a point where both worker threads are
  // running, so that the clean-up has threads to join. A variable that is set but empty does not
  // count.
  if (const char* fail = std::getenv(kFailStartVariable); fail && *fail)
    throw std::runtime_error(std::string("start-up failed for a test (") + kFailStartVariable + ")");
  initMenuState();
  // Read before the configuration, because loadConfiguration builds the help file path from this
  // folder.
  installFolder_ = getInstallFolder();
  // The lower-cased form is what the database look-up gets, so the case used on the command line
  // makes no difference.
  commandLine_ = QString::fromStdString(commandLine).toLower().toStdString();
  loadConfiguration(commandLine_);
  initDisplay();
  initSoftTimers();
  // Also fills registryVersion_, which the next line parses. The release numbers found there go to
  // the node with each connect, so both steps have to precede connectLink.
  queueHeaderBlock();
  release_ = parseReleaseNumbers(registryVersion_);
  // A serial build opens its port and leaves the link alone. For the others a link control that
  // does not take the window handle means that no connection is tried here.
  if (build_.serial) {
    OpenSerialConnection();
  } else if (link_.SetLinkWindow(handle_)) {
    QueueDisplayLine("Connecting to Nem...\r\n \r\n");
    if (build_.iconWhileConnecting) setIcon(kIconConnecting);
    connectLink();
  }
  layoutControls();
}

void CTolvaneDlg::initMembers() {
  // Qt's offscreen platform has no one listening, so BeepThread runs as usual there but sounds
  // nothing.
  beepMute_ = QGuiApplication::platformName() == QLatin1String("offscreen");
  errorReported_ = false;
  noAutoScroll_ = false;
  inputSent_ = false;
  printServerReady_ = false;
  hold_ = false;
  releaseArmed_ = false;
  connected_ = false;
  // 3 is drawn red, the state before any link is up. The stop-light slot repaints the lamp from
  // this field.
  lastStopLight_ = 3;
  // Starting with today's date keeps the first day check from taking the start of the program for
  // a new day.
  dayChecked_ = dayText(clock_.wallNow());
  receiveBuffer_.assign(kReceiveBufferSize, 0);
}

void CTolvaneDlg::startWorkerThreads() {
  // Both flags are set before the threads start. Each thread's loop tests its flag first and would
  // end at once if it found it false.
  echoRun_ = true;
  beepRun_ = true;
  echoThread_ = threads::spawn("vor-echo", [this] { EchoFileThread(); });
  beepThread_ = threads::spawn("vor-beep", [this] { BeepThread(); });
}

void CTolvaneDlg::initMenuState() {
  // Copy and the two paste items follow the selection each time the Edit menu opens. Exit is
  // enabled at the end of loadConfiguration, and Open Echo File once echo to file has been set up.
  for (int id : {ID_COPY, ID_PASTE_TO_FILE, ID_PASTE_TO_PRINTER, ID_EXIT, ID_OPEN_ECHO_FILE}) enableMenu(id, false);
}

// An unreadable key gives an empty folder. ShowOnLineHelp and viewEmulatorMessages test for that
// and say so on the paper.
std::string CTolvaneDlg::getInstallFolder() const {
  bool ok = false;
  return readRegistryText(kInstallPathKey, "PATH", &ok);
}

// Loads this emulator's settings and derives from them the beep mode, caption, icon, help file,
// echo file name and trim size. Messages from the database object go to the paper through
// OnGetErr.
void CTolvaneDlg::loadConfiguration(const std::string& commandLine) {
  kestra::KestraData control(kestra::busExecutive());
  control.OnGetErr([this](const std::string& message, std::int32_t) { QueueDisplayLine(message); });
  const std::int32_t id = control.LoadEmulatorData(commandLine);
  // -1 means that nothing was loaded. The typer still goes on, with config_ as it was and no type
  // word, so the steps after this block have to work with default settings.
  if (id != -1) {
    emulatorId_ = id;
    config_ = control.Data();
    // The serial typer always starts beeping when not minimized.
    if (!build_.serial) switch (config_.TyperBeepBehavior) {
      case 0: beepMode_ = kBeepNever; break;
      case 1: beepMode_ = kBeepAlways; break;
      case 2: beepMode_ = kBeepWhenNotMinimized; break;
      // A number outside 0 to 2 leaves beepMode_ at the value it had.
      default: break;
    }
    title_ = caption_ = config_.WindowTitle;
    setWindowTitle(QString::fromStdString(caption_));
    filter_.setFormFeedToPrinter(config_.FFBehavior != 0);
    // The first identity with this device number supplies the type word, help file and icon. A
    // number the build does not list gets otherDevice instead. In both cases an empty help file or
    // an icon of 0 means that nothing is set.
    const auto known = std::find_if(build_.devices.begin(), build_.devices.end(),
                                    [&](const DeviceIdentity& d) { return d.number == config_.DeviceType; });
    if (known != build_.devices.end()) {
      typeWord_ = known->typeWord;
      // The folder and "bin\" are joined as they stand, so the registry's PATH has to end in a
      // backslash: "C:\Vor\" gives "C:\Vor\bin\" and the file name.
      if (!known->helpFile.empty()) helpFilePath_ = installFolder_ + "bin\\" + known->helpFile;
      if (known->icon != 0) setIcon(known->icon);
    } else {
      typeWord_ = build_.otherDevice.typeWord;
      if (!build_.otherDevice.helpFile.empty()) helpFilePath_ = installFolder_ + "bin\\" + build_.otherDevice.helpFile;
      if (build_.otherDevice.icon != 0) setIcon(build_.otherDevice.icon);
    }
    if (build_.clampScreenBuffer) {
      // Too small a size becomes 100, not 5, while too large a one is cut to the limit: 4 gives
      // 100, 5 stays 5 and 4000 gives 2500.
      if (config_.ScreeBufferSize < 5) config_.ScreeBufferSize = 100;
      if (config_.ScreeBufferSize > 2500) config_.ScreeBufferSize = 2500;
    }
  } else {
    typeWord_.clear();
    if (build_.failureBoxes) ui::showMessageBox("Failed to load emulator database image", ui::kOkOnly, "Database command line err");
  }
  // Until the link comes up the operator may always leave (the
  // configuration's rule applies from then on).
  enableMenu(ID_EXIT, true);
  // A copy, because PrinterSetup may choose another printer for this window while config_ keeps
  // the one from the database.
  echoPrinterId_ = config_.EchoPrinterID;
  storeEchoFileName(MakeEchoFileName(config_.FilePath, config_.Kestra_Nem_ID, typeWord_, config_.PortNo, clock_.wallNow()));
  // Taken after the clamp above. AdjustVorDisplayBuffer uses it both as the number of lines to
  // keep and as the margin before it trims.
  trimBufferSize_ = config_.ScreeBufferSize;
  StopLightIndicator(3);
}

void CTolvaneDlg::initDisplay() {
  paper_->show();
  // 7.5 points for the quarter screen, else 10 points (also the paper's own
  // default height).
  fontSize_ = config_.StartScreenSize == 1 ? 150 : 200;
  // Sizes are in twentieths of a point, so 150 is 7.5 points. The upper limit lies 10 points above
  // the starting size: 400, or 20 points, from a start of 200, and 350, or 17.5 points, from a
  // start of 150.
  minFontSize_ = 150;
  maxFontSize_ = fontSize_ + 200;
  paper_->setPaperFormat(fontSize_, config_.OutputTextColor, config_.BackGroundColor);
  // Sent through command, as if chosen from the View menu, so that the menu check, sizeState_ and
  // the remembered preset agree with the window from the start.
  switch (config_.StartScreenSize) {
    case 0: command(ID_MAXIMIZE); break;
    case 1: command(ID_QUARTER_SCREEN); break;
    case 2: command(ID_MINIMIZE); break;
    case 3: command(ID_MID_SIZE); break;
    default: break;
  }
  // The serial build takes 2, beep when not minimized, whatever the database holds.
  switch (build_.serial ? 2 : config_.TyperBeepBehavior) {
    case 0: command(ID_BEEP_NEVER); break;
    case 1: command(ID_BEEP_ALWAYS); break;
    case 2: command(ID_BEEP_NOT_MINIMIZED); break;
    default: break;
  }
  storeEchoFileName(MakeEchoFileName(config_.FilePath, config_.Kestra_Nem_ID, typeWord_, config_.PortNo, clock_.wallNow()));
  if (config_.FileCapture != 0) {
    // An empty path turns echo off here, unless the build accepts one and leaves it to the path
    // code to find a place.
    if (config_.FilePath.empty() && !build_.emptyEchoPathAllowed) {
      queueInvalidEchoPath(echoFileName_, "");
      showEchoFileSwitch(false);
    } else {
      showEchoFileSwitch(true);
      // The lines are kept from now on; until the file opens they wait in
      // the list and the writer reports the failure once.
      const auto target = echoTarget();
      // Opened only to learn whether the path works; the descriptor is closed again straight away.
      const int fd = target ? echo::openForAppend(*target) : -1;
      if (fd < 0)
        queueInvalidEchoPath(echoFileName_, build_.invalidEchoIndent);
      else
        ::close(fd);
      // Set even when the trial open failed, so that the echo thread keeps trying and the lines
      // kept so far can still reach the file.
      echoEvent_.set();
    }
    enableMenu(ID_OPEN_ECHO_FILE, true);
  }
  if (config_.EchoPrint != 0 && build_.keyPanels) statusBar_->setOn(build_.echoPrinterPanel, true);
  showInsertMode(true);
  showLockKeys();
  // One tick, so the queue is drained about every 10 ms. This is the rate the Fast item stands
  // for.
  displayRate_ = 1;
  checkMenu(ID_RATE_FAST, true);
  checkMenu(ID_RATE_NORMAL, false);
  checkMenu(ID_RATE_SLOW, false);
  paper_->setFocus();
  noAutoScroll_ = false;
}

// Gives each timer slot its handler and count, and starts the timers last so that none fires half
// set up. Slots meant to fire once disarm themselves; the repeating ones set their counter back to
// 0.
void CTolvaneDlg::initSoftTimers() {
  // Repaints the lamp in its last state and then disarms. Others arm the slot again when they want
  // a repaint, as changeEvent does when the window becomes active.
  timers_.setHandler(kSlotStopLight, [this] {
    StopLightIndicator(lastStopLight_);
    timers_.disarm(kSlotStopLight);
  });
  // ReconnectLink disarms this slot itself; it is armed again only by a failed connect or a link
  // error.
  timers_.setHandler(kSlotReconnect, [this] { ReconnectLink(); });
  timers_.setHandler(kSlotDrain, [this] { DrainDisplayQueue(); });
  timers_.setHandler(kSlotHoldRelease, [this] { releaseHold(); });
  // Fires once. Starting the print server is put off until the window is up, so a slow or failing
  // printer does not hold back start-up.
  timers_.setHandler(kSlotEchoPrintServer, [this] {
    timers_.disarm(kSlotEchoPrintServer);
    SetEchoPrintServer();
  });
  timers_.setHandler(kSlotDayCheck, [this] {
    if (CheckForNewYearMonthDay()) adjustOnNewDay();
  });
  if (build_.serial) {
    // No link to retry: the slot only counts.
    timers_.setHandler(kSlotReconnect, [this] { timers_.setCounter(kSlotReconnect, 0); });
    timers_.arm(kSlotReconnect, 100);
  }
  timers_.arm(kSlotStopLight, 10);
  // OnLinkError arms this slot without naming a count, so one is put in place here: 50 ticks, half
  // a second, unless the build brings its own.
  timers_.setThreshold(kSlotReconnect, build_.reconnectTicks != 0 ? build_.reconnectTicks : 50);
  // The printer flush and the trim below share kSlotTrim. A build may set only one of the two
  // counts, because the later handler replaces the earlier one.
  if (build_.printerFlushTicks != 0) {
    timers_.setHandler(kSlotTrim, [this] {
      FlushPrinterList();
      timers_.setCounter(kSlotTrim, 0);
    });
    timers_.arm(kSlotTrim, build_.printerFlushTicks);
  }
  if (build_.trimTicks != 0) {
    // The trim test runs all day long, not only on a new day.
    timers_.setHandler(kSlotTrim, [this] {
      AdjustVorDisplayBuffer();
      timers_.setCounter(kSlotTrim, 0);
    });
    timers_.arm(kSlotTrim, build_.trimTicks);
  }
  timers_.arm(kSlotDrain, 1);
  // 1500 ticks are 15 s, the longest a held paper waits once the drain has armed this slot.
  timers_.setThreshold(kSlotHoldRelease, 1500);
  // 50 ticks put the start of the print server half a second after the timers begin.
  timers_.arm(kSlotEchoPrintServer, 50);
  // 3000 ticks, so the date is looked at about 30 s after the start.
  timers_.arm(kSlotDayCheck, 3000);
  // Slot jobs touch widgets, so each is posted to this object and runs on the window thread, not
  // on the timers' own.
  timers_.start(clock_, [this](std::function<void()> job) {
    QMetaObject::invokeMethod(this, handOver(std::move(job)), Qt::QueuedConnection);
  });
}

// Reads both versions before it builds the text and keeps them, so that the About text can show
// them again without another read.
void CTolvaneDlg::queueHeaderBlock() {
  fileVersion_ = getFileVersionText();
  registryVersion_ = getRegistryVersionText();
  QueueDisplayLine(build_.headerLead + build_.headerTitle + "\r\n" + "File Version = " + fileVersion_ + "\r\n\r\n" +
                   "Vor Registry Version = " + registryVersion_ + "\r\n\r\n");
  QueueDisplayLine("File Capture Path\t\t= " + echoFileName_ + "\r\n");
  QueueDisplayLine("Echo Print \t\t\t= " + config_.EchoPrinterID + "\r\n");
  QueueDisplayLine(fmt::format("Screen Buffer Size\t\t= {} \r\n", config_.ScreeBufferSize));
  QueueDisplayLine(fmt::format("Print Buffer Lines\t\t= {} \r\n \r\n", config_.PrintBufferSize));
}

// Finds ProductVersion in the installed .exe, which is looked up through the install folder and
// not from the running program. A path that cannot be mapped, an unreadable file, a missing value
// or an odd version text all come back as the word NULL.
std::string CTolvaneDlg::getFileVersionText() {
  const auto program = paths::toLinux(installFolder_ + "bin\\" + build_.program + ".exe");
  if (!program) return "NULL";
  const sysinfo::VersionRead read = sysinfo::readVersionInfo(program->string());
  const std::string* version = read.ok() ? read.info.value("ProductVersion") : nullptr;
  const std::string text = version ? fourPartVersion(*version) : std::string();
  return text.empty() ? "NULL" : text;
}

std::string CTolvaneDlg::getRegistryVersionText() {
  bool ok = false;
  std::string text = readRegistryText(build_.releaseKey, build_.releaseValue, &ok);
  // The failure text is shown in the header and is also what parseReleaseNumbers gets, so that
  // parser has to cope with words in place of a version.
  return ok ? text : "Failed to read registry";
}

// Builds the menu from the build's switches, so some items exist in certain builds only. The ids
// are the link to command, which carries out both menu clicks and calls made from code.
void CTolvaneDlg::buildMenu() {
  // Each item is kept in actions_ under its id, so the rest of the class can enable, check or
  // query it by number.
  auto add = [this](QMenu* menu, int id, const char* text, bool checkable = false) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    a->setObjectName(QStringLiteral("cmd%1").arg(id));
    // The hover help reads this property to tell a command from the title of a popup.
    a->setProperty("command", id);
    a->setCheckable(checkable);
    // Qt flips the check of a checkable item before it sends triggered. Handlers therefore set the
    // check they want themselves and do not rely on the one they find.
    connect(a, &QAction::triggered, this, [this, id] { command(id); });
    actions_[id] = a;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  add(file, ID_ECHO_TO_FILE, "Echo To &File", true);
  add(file, ID_ECHO_TO_PRINTER, "Echo To &Printer", true);
  if (build_.serial) {
    QMenu* orientation = file->addMenu(QStringLiteral("Page Orientation"));
    add(orientation, ID_PORTRAIT, "Portrait", true);
    add(orientation, ID_LANDSCAPE, "Landscape", true);
  }
  add(file, ID_PRINT_BUFFER, "Print &Buffer");
  // The serial build has its own number for this item; both numbers end in PrinterSetup.
  add(file, build_.serial ? ID_SERIAL_PRINTER_SETUP : ID_PRINTER_SETUP, "Printer Set&up...");
  add(file, ID_OPEN_ECHO_FILE, "&Open Echo File");
  file->addSeparator();
  add(file, ID_EXIT, "E&xit");

  editMenu_ = menuBar()->addMenu(QStringLiteral("&Edit"));
  add(editMenu_, ID_COPY, "&Copy\tCtrl+C");
  if (build_.pasteItem) add(editMenu_, ID_PASTE, "&Paste\tCtrl+V");
  add(editMenu_, ID_PASTE_TO_FILE, "Paste To &File");
  add(editMenu_, ID_PASTE_TO_PRINTER, "Paste To P&rinter");
  add(editMenu_, ID_SELECT_ALL, "Select A&ll");
  editMenu_->addSeparator();
  add(editMenu_, ID_FIND, "&Find...\tCtrl+F");
  add(editMenu_, ID_FIND_NEXT, "Find &Next\tF3");
  editMenu_->addSeparator();
  add(editMenu_, ID_CLEAR_BUFFER, build_.clearBufferItem.c_str());
  // The selection is looked at when the menu opens, so Copy and the paste items are right at the
  // moment they can be seen.
  connect(editMenu_, &QMenu::aboutToShow, this, [this] { updateSelectionMenus(paper_->textCursor().hasSelection()); });

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  add(view, ID_FONT_LARGER, "&Increase Font Size");
  add(view, ID_FONT_SMALLER, "&Decrease Font Size");
  view->addSeparator();
  QMenu* beep = view->addMenu(QStringLiteral("&Beep"));
  add(beep, ID_BEEP_NOT_MINIMIZED, "Beep When Not &Minimized", true);
  add(beep, ID_BEEP_ALWAYS, "&Always Beep", true);
  add(beep, ID_BEEP_NEVER, "&Never Beep", true);
  QMenu* rate = view->addMenu(QStringLiteral("Display &Rate"));
  add(rate, ID_RATE_FAST, "&Fast", true);
  add(rate, ID_RATE_NORMAL, "&Normal", true);
  add(rate, ID_RATE_SLOW, "&Slow", true);
  QMenu* size = view->addMenu(QStringLiteral("&Window Size"));
  add(size, ID_MAXIMIZE, "Ma&ximize", true);
  add(size, ID_MID_SIZE, "Mi&d Size", true);
  add(size, ID_QUARTER_SCREEN, "&Quarter Screen", true);
  add(size, ID_MINIMIZE, "Mi&nimize", true);
  view->addSeparator();
  add(view, ID_EMULATOR_DETAIL, "&EmulatorDetail");
  // Stays null in the serial build, which has no log menu. The loop that connects the hover help
  // skips it for that reason.
  QMenu* log = nullptr;
  if (!build_.serial) {
    log = view->addMenu(QStringLiteral("View Vor Message &Log"));
    // These two ids come from the build, so command compares them in its default branch instead of
    // in a case label.
    add(log, build_.logAllId, "&All Emulator Messages");
    add(log, build_.logThisId, "&This Emulator Messages Only");
  } else {
    QMenu* port = menuBar()->addMenu(QStringLiteral("Serial Port"));
    add(port, ID_PORT_SETUP, "Port Setup");
    QMenu* connection = port->addMenu(QStringLiteral("Connection"));
    add(connection, ID_OPEN_SERIAL_PORT, "Open Serial Port");
    add(connection, ID_CLOSE_SERIAL_PORT, "Close Serial Port");
  }

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  if (build_.menuHelp) {
    // The highlighted item or popup explains itself on panel 1.
    const auto explain = [this](QAction* a) {
      if (!a) return;
      if (a->property("command").isValid()) {
        ShowStatusText(menuHelpText(a->property("command").toInt()));
        return;
      }
      // Popups have no command number and are known by their title, ampersand included. A renamed
      // menu title has to be changed here too, or its help text turns empty.
      const QString popup = a->menu() ? a->menu()->title() : QString();
      const char* text = popup == QLatin1String("&Edit")   ? "Vor custom Edit features"
                         : popup == QLatin1String("&View") ? "Vor custom View features"
                         : popup == QLatin1String("&Beep") ? "Vor custom Beep features"
                         : popup == QLatin1String("&Help") ? "Vor custom Help features"
                                                           : "";
      ShowStatusText(text);
    };
    // Titles on the bar and items inside the popups send separate hovered signals, so the same
    // function is connected to the bar and to each popup.
    connect(menuBar(), &QMenuBar::hovered, this, explain);
    for (QMenu* m : {file, editMenu_, view, beep, rate, size, log})
      if (m) connect(m, &QMenu::hovered, this, explain);
  }
  add(help, ID_HELP_USING, build_.usingItem.c_str());
  add(help, ID_ABOUT, build_.aboutItem.c_str());
}

std::string CTolvaneDlg::menuHelpText(int id) {
  switch (id) {
    case ID_ECHO_TO_FILE: return "Send Kestra data to a file";
    case ID_ECHO_TO_PRINTER: return "Send Kestra data to the printer";
    case ID_PRINT_BUFFER: return "Flush printer data to printer";
    case ID_COPY: return "Copy selected text to clipboard object";
    case ID_PASTE_TO_FILE: return "Copy selected text to file";
    case ID_PASTE_TO_PRINTER: return "copy selected text to printer";
    case ID_SELECT_ALL: return "Selects all text in display";
    case ID_FIND: return "Find text in display";
    case ID_CLEAR_BUFFER: return "Deletes all data in display and clears all buffers";
    case ID_OPEN_ECHO_FILE: return "Open echo file for viewing.";
    case ID_EXIT: return "Exit Brimso application";
    // An id without a text clears the panel, so the help of the item before does not stay on show.
    default: return "";
  }
}

void CTolvaneDlg::enableMenu(int id, bool on) {
  // An id that this build's menu lacks is passed over, which lets shared code name items such as
  // Port Setup without asking which build runs.
  if (auto it = actions_.find(id); it != actions_.end()) it->second->setEnabled(on);
}

void CTolvaneDlg::checkMenu(int id, bool on) {
  if (auto it = actions_.find(id); it != actions_.end()) it->second->setChecked(on);
}

// An item that is not in the menu counts as disabled, and in menuChecked as unchecked.
bool CTolvaneDlg::menuEnabled(int id) const {
  auto it = actions_.find(id);
  return it != actions_.end() && it->second->isEnabled();
}

bool CTolvaneDlg::menuChecked(int id) const {
  auto it = actions_.find(id);
  return it != actions_.end() && it->second->isChecked();
}

void CTolvaneDlg::updateSelectionMenus(bool hasSelection) {
  for (int id : {ID_COPY, ID_PASTE_TO_FILE, ID_PASTE_TO_PRINTER}) enableMenu(id, hasSelection);
}

void CTolvaneDlg::showInsertMode(bool insert) {
  if (build_.keyPanels) statusBar_->setOn(4, insert);
}

void CTolvaneDlg::showLockKeys() {
  if (!build_.keyPanels) return;
  // Panel 2 shows Caps Lock, 3 Num Lock and 4 the insert mode. Builds without key panels use these
  // numbers for something else, hence the test above.
  statusBar_->setOn(2, ui::lockKeyOn(ui::LockKey::CapsLock));
  statusBar_->setOn(3, ui::lockKeyOn(ui::LockKey::NumLock));
}

void CTolvaneDlg::setIcon(int icon) {
  // Remembered so that changeEvent can set the same icon again when the window comes back from
  // minimized or maximized.
  icon_ = icon;
  setWindowIcon(iconFor(icon));
}

// Places the three children by hand, as no Qt layout is used. With a central area of 800 by 500
// the paper is 478 high, the status bar starts at 60, 478 and is 740 wide, and the lamp sits at 0,
// 480.
void CTolvaneDlg::layoutControls() {
  const QWidget* central = centralWidget();
  const int cx = central->width(), cy = central->height();
  paper_->setGeometry(0, 0, cx, std::max(0, cy - kStatusHeight));
  // In a window too small for the strip the bar keeps its old place, since the width or position
  // would come out at zero or below.
  if (cy > kStatusHeight && cx > kLampLeft) statusBar_->setGeometry(kLampLeft, cy - kStatusHeight, cx - kLampLeft, kStatusHeight);
  lamp_->setGeometry(0, cy - kLampHeight, kLampWidth, kLampHeight);
}

void CTolvaneDlg::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  layoutControls();
}

// ---- display -----------------------------------------------------------------

void CTolvaneDlg::QueueDisplayLine(const std::string& text) {
  {
    // The echo thread and the serial reader call this as well as the window thread, so nothing
    // here may touch the paper. The lock covers only the append; DrainDisplayQueue does the
    // drawing.
    std::lock_guard lock(displayLock_);
    // Colour and font size are taken now, so a line keeps the look that was valid when it was
    // queued.
    displayQueue_.push_back({text, config_.OutputTextColor, fontSize_});
  }
  if (build_.serial) {
    // The lamp is redrawn on the window thread a little after any line,
    // the serial reader's lines included.
    if (QThread::currentThread() == thread())
      timers_.arm(kSlotStopLight);
    else
      QMetaObject::invokeMethod(this, handOver([this] { timers_.arm(kSlotStopLight); }), Qt::QueuedConnection);
  }
}

std::size_t CTolvaneDlg::queuedLines() {
  std::lock_guard lock(displayLock_);
  return displayQueue_.size();
}

void CTolvaneDlg::ShowStatusText(const std::string& text) { statusBar_->setText(1, text); }

std::string CTolvaneDlg::MakeTimeStamp() const { return makeTimeStamp(clock_.wallNow()); }

// Runs from the drain slot on the window thread. While the paper is held the lines simply stay in
// the queue, in order, until a later round finds the hold gone.
void CTolvaneDlg::DrainDisplayQueue() {
  if (!hold_) {
    std::vector<DisplayLineEntry> entries;
    {
      // The entries are moved out under the lock and written after it is released, so other
      // threads can go on queuing while the paper is being filled.
      std::lock_guard lock(displayLock_);
      entries.assign(std::make_move_iterator(displayQueue_.begin()), std::make_move_iterator(displayQueue_.end()));
      displayQueue_.clear();
    }
    WriteDisplayLines(entries);
    // Sets the slot's count again from the rate now chosen, and the counter back to 0, so the
    // pause runs from the end of this round.
    timers_.setThreshold(kSlotDrain, displayRate_);
    timers_.setCounter(kSlotDrain, 0);
  } else if (!releaseArmed_) {
    // Only the first drain that finds the paper held arms the release. Without releaseArmed_ each
    // later round would arm it again.
    timers_.arm(kSlotHoldRelease);
    releaseArmed_ = true;
  }
}

void CTolvaneDlg::WriteDisplayLines(std::vector<DisplayLineEntry>& entries) {
  if (entries.empty() || hold_) return;
  // Lines of one colour go in at once: the same text as line by line.
  std::size_t i = 0;
  // Neighbouring entries of one colour are joined and the order is kept: colours A, A, B, A make
  // three appends, not two.
  while (i < entries.size()) {
    std::string run = std::move(entries[i].text);
    const std::int32_t colour = entries[i].colour;
    for (++i; i < entries.size() && entries[i].colour == colour; ++i) run += entries[i].text;
    paper_->appendOutput(run, colour, false);
  }
  // Every written line may sound the bell; a beep absorbs the calls that
  // come while it sounds.
  if (beepMode_ == kBeepAlways || (beepMode_ == kBeepWhenNotMinimized && sizeState_ != kSizeMinimized)) ringBell();
}

// Callers never wait for the tone. They set the event and BeepThread sounds it; beepsRequested_
// counts the requests, including those that merge into one beep.
void CTolvaneDlg::ringBell() {
  ++beepsRequested_;
  beepEvent_.set();
}

// Disarming the release slot and zeroing its counter gives each new hold its full time: the next
// drain sees releaseArmed_ false and starts the wait afresh.
void CTolvaneDlg::HoldDisplay() {
  timers_.disarm(kSlotHoldRelease);
  timers_.setCounter(kSlotHoldRelease, 0);
  hold_ = true;
  releaseArmed_ = false;
  statusBar_->setText(build_.holdPanel, " Locked ");
  statusBar_->setOn(build_.holdPanel, true);
}

void CTolvaneDlg::ReleaseDisplay() {
  timers_.arm(kSlotHoldRelease);
  hold_ = false;
  releaseArmed_ = false;
  statusBar_->setText(build_.holdPanel, " UnLocked ");
  statusBar_->setOn(build_.holdPanel, false);
}

// The timer's way to let the paper go, with the same flags and panel as ReleaseDisplay but without
// touching the slot. The queued lines follow at the next drain.
void CTolvaneDlg::releaseHold() {
  hold_ = false;
  statusBar_->setText(build_.holdPanel, " UnLocked ");
  statusBar_->setOn(build_.holdPanel, false);
  releaseArmed_ = false;
}

// Three panel layouts meet here: the serial build, builds with an orientation panel that name
// their panels in fields, and the rest with fixed numbers 5, 6 and 7. An exception becomes a line
// on the paper and does not travel on into Qt.
void CTolvaneDlg::onPanelClick(int panel) {
  if (build_.serial) {
    try {
      switch (panel) {
        case 1: ShowStatusText(""); break;
        case 5: EchoToFile(); break;
        case 6: OnidEchoToPrinter(); break;
        case 7:
          // Only lets a held paper go; the hold release stays as it was.
          if (statusBar_->isOn(7)) {
            hold_ = false;
            statusBar_->setText(7, " UnLocked ");
            statusBar_->setOn(7, false);
          }
          break;
        default: break;
      }
    } catch (const std::exception& e) {
      // A failed click also ends a hold, so the error line queued next is not kept waiting behind
      // it.
      hold_ = false;
      statusBar_->setText(7, " UnLocked ");
      statusBar_->setOn(7, false);
      QueueDisplayLine(fmt::format("{} {} \r\n", MakeTimeStamp(), e.what()));
    }
    return;
  }
  try {
    // An orientationPanel of 0 means that the build has none.
    if (build_.orientationPanel != 0) {
      // Panels 2 and 3 both switch echo to file.
      if (panel == build_.ratePanel || panel == build_.echoFilePanel)
        EchoToFile();
      else if (panel == build_.echoPrinterPanel)
        OnidEchoToPrinter();
      else if (panel == build_.orientationPanel)
        command(statusBar_->text(panel) == "Portrait" ? ID_LANDSCAPE : ID_PORTRAIT);
      else if (panel == build_.holdPanel)
        statusBar_->isOn(panel) ? ReleaseDisplay() : HoldDisplay();
      return;
    }
    switch (panel) {
      case 5: EchoToFile(); break;
      case 6: OnidEchoToPrinter(); break;
      case 7:
        if (statusBar_->isOn(7))
          ReleaseDisplay();
        else
          HoldDisplay();
        break;
      default: break;
    }
  } catch (const std::exception&) {
    QueueDisplayLine(build_.orientationPanel != 0 ? "Exception error generated in OnVorStatusClick\r\n"
                                                  : "Exception error generated in WindowProc\r\n");
  }
}

// Answers true once for each change of date, because the new day is stored before it returns.
bool CTolvaneDlg::CheckForNewYearMonthDay() {
  const std::string today = dayText(clock_.wallNow());
  if (today == dayChecked_) return false;
  dayChecked_ = today;
  return true;
}

// Trims the oldest lines, but only when the paper holds more than twice trimBufferSize_, so that
// trims stay rare. With a size of 100, 200 lines are left alone, while 201 give an excess of 101,
// which is removed, and 100 lines remain.
void CTolvaneDlg::AdjustVorDisplayBuffer() {
  const int lines = paper_->lineCount();
  const int excess = lines - trimBufferSize_;
  if (excess <= trimBufferSize_) return;
  // The paper is held while its start is cut away, so nothing is written to it in between.
  HoldDisplay();
  int length = 0;
  for (int i = 0; i < excess; ++i) length += paper_->lineLength(i);
  // A length that reaches the whole text is not deleted, so a trim never empties the paper.
  if (length < paper_->textLength()) paper_->deleteFirst(length);
  if (!build_.serial) ReleaseDisplay();
}

void CTolvaneDlg::adjustOnNewDay() {
  try {
    if (build_.serial) {
      // The serial typer holds the paper over the new day's trim and leaves
      // it held: the operator, or the hold release 15 s on, lets it go.
      HoldDisplay();
      ShowStatusText("Adjusting VorDisplay buffer.. Stand-by!");
    }
    AdjustVorDisplayBuffer();
  } catch (const std::exception&) {
    if (build_.serial) QueueDisplayLine("Exception error AdjustVorDisplayBuffer\r\n");
  }
}

// ---- link ----------------------------------------------------------------------

void CTolvaneDlg::connectLink() {
  // A connect the control turns down at once (no address, no port) gets no
  // notice; it fails and is retried as a notice would have it.
  const std::int32_t result = link_.ConnectLinkText(config_.KestraIPAddress, config_.PortNo, 0, 1, 1,
                                                    release_.version(), 1, 0, config_.WorkStationID);
  // The code takes the same route as one from a connection notice, so noticeErrorText words it and
  // the retry is armed there.
  if (result < 0) onLinkFailed(result);
}

// The slot is disarmed before the connect, not after. A connect that is turned down at once arms
// it again in onLinkFailed, and disarming afterwards would cancel that retry.
void CTolvaneDlg::ReconnectLink() {
  timers_.disarm(kSlotReconnect);
  timers_.setCounter(kSlotReconnect, 0);
  connectLink();
}

void CTolvaneDlg::logMessage(const std::string& text) {
  if (msgLogOpen_) msgLog_.log(text);
}

void CTolvaneDlg::onLinkUp() {
  // Lets the next link error be shown on the paper again; OnLinkError shows only the first one of
  // a break in most set-ups.
  errorReported_ = false;
  nemid_ = link_.GetLinkNemid();
  StopLightIndicator(2);
  QueueDisplayLine(fmt::format("{} Async connection complete..", MakeTimeStamp()) + "\r\n");
  // Built from title_, not from the present caption, so a second connection does not put another
  // node id in front of the first.
  caption_ = nemid_ + " " + title_;
  setWindowTitle(QString::fromStdString(caption_));
  logMessage(caption_ + " Connected to Nem");
  connected_ = true;
  // Holds for the first connection only. Until then Exit is open to the operator; from here on
  // UserClose decides, and everConnected_ stays true through later breaks.
  if (!everConnected_) {
    everConnected_ = true;
    enableMenu(ID_EXIT, config_.UserClose);
  }
  ShowStatusText(fmt::format("{} Connection Complete..", MakeTimeStamp()));
  setIcon(kIconConnected);
}

// Reached from the three failure notices and from a connect refused at once. It reports the cause
// and arms a retry, so attempts go on for as long as the node does not answer.
void CTolvaneDlg::onLinkFailed(std::int64_t lParam) {
  const auto code = static_cast<std::int32_t>(lParam);
  const std::string text = "Nem connection failed...err = " + noticeErrorText(code);
  ShowStatusText(text);
  QueueDisplayLine(text + "\r\n");
  StopLightIndicator(3);
  setIcon(kIconConnecting);
  QueueDisplayLine("Re-trying connection to Nem...\r\n");
  timers_.arm(kSlotReconnect, build_.reconnectTicks != 0 ? build_.reconnectTicks : kReconnectRetryTicks);
}

void CTolvaneDlg::onAlreadyConnected() {
  errorReported_ = false;
  ShowStatusText("Nem already connected...");
  QueueDisplayLine("Nem already connected...\r\n");
}

// Handles a link that fails while in use: the status panel and the log get each error, the link is
// closed and a reconnect is armed. Kinds 1 to 3 put a prefix before the text, others none.
void CTolvaneDlg::OnLinkError(std::int32_t kind, std::int32_t code) {
  std::string text;
  link_.GetLinkErrorText(code, text);
  const char* prefix = kind == 1 ? "RECVError " : kind == 2 ? "XMITError " : kind == 3 ? "NemError " : "";
  text = prefix + text;
  const std::string stamp = MakeTimeStamp();
  ShowStatusText(text);
  StopLightIndicator(3);
  logMessage(fmt::format("{} {} {}", caption_, text, code));
  const std::string line = fmt::format("{} {} {} {}", stamp, caption_, text, code);
  // A broken link can raise many errors in a row. Only the first goes to the paper until onLinkUp
  // clears the flag, unless the build wants them all.
  if (!errorReported_ || build_.reportEveryLinkError) {
    errorReported_ = true;
    QueueDisplayLine(line + "\r\n");
    QueueDisplayLine("Re-trying connection to Nem...\r\n");
  }
  setIcon(kIconConnecting);
  // Closed before the retry is armed, so the reconnect starts from a closed link.
  link_.CloseLink();
  timers_.arm(kSlotReconnect);
  timers_.setCounter(kSlotReconnect, 0);
}

void CTolvaneDlg::SendKestraMsg(const std::string& text) {
  if (build_.readOnly) return;
  if (build_.serial) {
    // The serial line needs its own carriage return at the end; on the network lineFrame does the
    // wrapping.
    sendSerial(text + "\r", true);
    return;
  }
  if (!connected_) {
    ShowStatusText("Failed to send Nem message");
    return;
  }
  try {
    // Yellow before the send, so that a result below zero can turn the lamp red afterwards.
    StopLightIndicator(1);
    // Blanks at the end are dropped and the text is put into Windows-1252 before it is framed, so
    // the length sent counts code page bytes and not UTF-8 ones.
    const auto frame = lineFrame(values::toWindows1252(trimRight(text)));
    if (link_.SendLinkData(frame, static_cast<std::int32_t>(frame.size())) < 0) StopLightIndicator(3);
  } catch (const std::exception&) {
    QueueDisplayLine("Exception error generated in SendKestraMsg\r\n");
  }
}

void CTolvaneDlg::SendBreak() {
  if (build_.readOnly) return;
  if (build_.serial) {
    // Two bytes, 02 hex and a carriage return. Sent as something other than a line, so the bytes
    // reach neither the echo file nor the printer list.
    sendSerial(std::string("\x02\r", 2), false);
    return;
  }
  StopLightIndicator(1);
  const auto frame = breakFrame();
  if (link_.SendLinkData(frame, static_cast<std::int32_t>(frame.size())) < 0) StopLightIndicator(3);
}

// Sets a lamp widget, so it belongs on the window thread; the serial reader posts its calls. The
// state is kept for the stop-light slot to repaint.
void CTolvaneDlg::StopLightIndicator(int state) {
  lamp_->setState(lampStateOf(state));
  lastStopLight_ = state;
}

// ---- receive -----------------------------------------------------------------

void CTolvaneDlg::OnLinkDataAvailable(std::int32_t /*count*/) {
  if (build_.indicatorOnData) StopLightIndicator(2);
  // Takes at most kReadSize bytes for this notice. A negative result is an error and becomes an
  // empty span on the next line.
  const std::int32_t n = link_.ReadLinkData(receiveBuffer_, kReadSize);
  const std::span<const std::uint8_t> bytes(receiveBuffer_.data(), static_cast<std::size_t>(std::max(n, 0)));
  // The filter calls back once for each line it has cut, and separately when the bell is due. The
  // bell follows the same rule as written lines: always, or only while the window is not
  // minimized.
  filter_.receive(
      bytes, [this](const ReceivedLine& line) { DispatchReceivedLine(line); },
      [this] {
        if (beepMode_ == kBeepAlways || (beepMode_ == kBeepWhenNotMinimized && sizeState_ != kSizeMinimized)) ringBell();
      });
}

// Each line comes in three forms, for the paper, the echo file and the printer, as the filter may
// treat them differently. An empty form for the paper or the file is skipped.
void CTolvaneDlg::DispatchReceivedLine(const ReceivedLine& line) {
  if (!line.display.empty()) QueueDisplayLine(line.display);
  if (!line.echo.empty()) echoToFileLine(line.echo);
  if (echoToPrinter_ && printServerReady_) SendDataToPrinter(line.printer);
}

void CTolvaneDlg::SendDataToPrinter(const std::string& text) {
  try {
    const std::int32_t formFeed = config_.FFBehavior != 0 ? 1 : 0;
    // One text can give several stores, and each is handed over with the same form feed switch, 1
    // when FFBehavior is not zero. An exception costs the printer this text but leaves paper and
    // echo file alone.
    for (const auto& store : printerStores(text)) printServer_->StorePrintLine(store, formFeed, config_.PrintBufferSize);
  } catch (const std::exception&) {
    QueueDisplayLine("Error in procedure SendDataToPrinter \r\n");
  }
}

// ---- print server ------------------------------------------------------------

bool CTolvaneDlg::StartPrintServer() {
  try {
    // The first of two steps: create the server, then set it up with the printer and this window's
    // handle for its notices. printServerReady_ turns true only after both, and a set-up result of
    // 0 counts as failure.
    printServer_ = bus::createInProcess<printserver::VorPrintServer>(printserver::kClsid);
  } catch (const bus::Error& e) {
    const bool refused = e.kind() == bus::ErrorKind::ClassNotRegistered || e.kind() == bus::ErrorKind::CannotCreate;
    QueueDisplayLine(refused ? "Failed to setup Vor commmon print server.\r\n" : "Failed to create Vor commmon print server.\r\n");
    printServerReady_ = false;
    return false;
  } catch (const std::exception&) {
    QueueDisplayLine("Failed to create Vor commmon print server.\r\n");
    printServerReady_ = false;
    return false;
  }
  try {
    if (printServer_->SetupPrintServer(config_.PrintBufferSize, echoPrinterId_, 0,
                                       static_cast<std::int32_t>(handle_), printserver::WM_PRINT_READY) == 0) {
      QueueDisplayLine(build_.setupErrorNamesPrinter ? " Print server setup error. PrinterID = " + echoPrinterId_ + "\r\n"
                                                     : std::string("Print server setup error.\r\n"));
      printServerReady_ = false;
      return false;
    }
  } catch (const std::exception&) {
    QueueDisplayLine("Failed to setup Vor commmon print server.\r\n");
    return false;
  }
  printServerReady_ = true;
  return true;
}

void CTolvaneDlg::closePrintServer() {
  // If this throws, the two lines below are not reached. That is why callers clear
  // printServerReady_ in their own catch; a flag left true would make a network typer refuse to
  // close.
  if (printServer_) printServer_->ClosePrintServer();
  printServer_.reset();
  printServerReady_ = false;
}

// Applies the database's EchoPrint at start: 0 leaves printing off, 1 and 2 start the server. The
// difference shows later, when OnidEchoToPrinter ignores the operator for 2.
void CTolvaneDlg::SetEchoPrintServer() {
  try {
    if (config_.EchoPrint == 0) {
      echoPrintMode_ = 0;
    } else if (config_.EchoPrint == 1 || config_.EchoPrint == 2) {
      const bool ready = StartPrintServer();
      if (!ready) QueueDisplayLine("Failed to create Vor printer server. \r\n");
      statusBar_->setOn(build_.echoPrinterPanel, ready);
      checkMenu(ID_ECHO_TO_PRINTER, ready);
      echoToPrinter_ = ready;
      echoPrintMode_ = config_.EchoPrint;
    }
  } catch (const std::exception&) {
    QueueDisplayLine("Exception error generated in WindowProc\r\n");
  }
}

// ---- window procedure ----------------------------------------------------------

bool CTolvaneDlg::windowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  // Returns true for a message dealt with here and false for one that is not. The try keeps
  // exceptions from leaving into Qt's event loop, which is not made to carry them.
  try {
    switch (msg) {
      case WM_DRAIN_DISPLAY:
        if (!build_.drainOnMessage) return false;
        DrainDisplayQueue();
        return true;
      case pinwick::WM_SERIAL_WRITE_ERROR:
        if (!build_.serial) return false;
        QueueDisplayLine(fmt::format(" Serial driver write error = {} \r\n", wParam));
        return true;
      case pinwick::WM_SERIAL_READ_ERROR:
        if (!build_.serial) return false;
        QueueDisplayLine(fmt::format(" Serial driver read error = {} \r\n", wParam));
        return true;
      case printserver::WM_PASTE_TO_PRINTER:
        // Once a paste job is done the server is closed, which also clears printServerReady_, so
        // that a finished job does not block closing the window.
        if (wParam == printserver::kJobDone && printServerReady_) {
          try {
            closePrintServer();
          } catch (const std::exception&) {
            QueueDisplayLine("Exception error generated in WindowProc\r\n");
            printServerReady_ = false;
          }
        } else if (wParam == printserver::kServerReady) {
          ShowStatusText(build_.pasteReadyText);
        } else if (wParam == printserver::kPasteJobFinished) {
          ShowStatusText(build_.pasteFinishedText);
        }
        return true;
      case printserver::WM_PRINT_READY:
        if (wParam == printserver::kJobDone) ShowStatusText("Vor print job done.");
        if (wParam == printserver::kServerReady) ShowStatusText("Vor print server ready! ");
        return true;
      case printserver::WM_ECHOPRINTER_ERROR:
        if (wParam == printserver::kInvalidPrinter) {
          ShowStatusText(" Invalid printer defined in Vor database.");
          try {
            closePrintServer();
          } catch (const std::exception&) {
            QueueDisplayLine("Exception error generated in WindowProc\r\n");
          }
          printServerReady_ = false;
          QueueDisplayLine(" Invalid printer defined in Vor database.\r\n");
        } else {
          QueueDisplayLine("");
        }
        return true;
      case linkcontrol::WM_LINK_CONNECTED:
        onLinkUp();
        return true;
      case linkcontrol::WM_LINK_LOST:
      case linkcontrol::WM_LINK_NO_ANSWER:
      case linkcontrol::WM_LINK_REFUSED:
        onLinkFailed(lParam);
        return true;
      case linkcontrol::WM_LINK_ALREADY_CONNECTED:
        onAlreadyConnected();
        return true;
      case WM_SYSCOMMAND:
        // The low four bits of a system command are used by Windows itself, so they are masked off
        // first: F063 hex and F060 hex both count as SC_CLOSE.
        switch (wParam & 0xFFF0) {
          case SC_CLOSE:
            // Posted from outside: the same gate as WM_CLOSE, so that no box
            // or menu of this window is open under its close.
            ui::closeFromOutside(
                this,
                [this] {
                  if (systemClose()) {
                    // Marks the close as accepted, so closeEvent lets it through without asking
                    // systemClose a second time.
                    closing_ = true;
                    close();
                  }
                },
                [this] { return refusesClose() || refusesSystemClose(); });
            return true;
          // The serial typer leaves these to the window itself: the View
          // checks and the size state stay as they were.
          case SC_MINIMIZE: untrackedSizeChange(Qt::WindowMinimized); return true;
          case SC_MAXIMIZE: untrackedSizeChange(Qt::WindowMaximized); return true;
          case SC_RESTORE: showInState(Qt::WindowNoState); return true;
          default: return false;
        }
      case windows::WM_CLOSE:
        ui::closeFromOutside(
            this,
            [this] {
              if (acceptClose()) {
                closing_ = true;
                close();
              }
            },
            [this] { return refusesClose(); });
        return true;
      default:
        return false;
    }
  } catch (const std::exception&) {
    if (!build_.quietWindowProc) ui::showMessageBox("Exception errorWndproc " + build_.program, ui::kOkOnly);
    return true;
  }
}

// In the serial build inPreset_ is raised around the change, so changeEvent returns early and
// leaves the menu checks and sizeState_ alone.
void CTolvaneDlg::untrackedSizeChange(Qt::WindowStates state) {
  if (!build_.serial) {
    showInState(state);
    return;
  }
  inPreset_ = true;
  showInState(state);
  inPreset_ = false;
}

void CTolvaneDlg::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    // Coming to the front repaints the lamp after a short wait and gives the keyboard to the
    // paper, so typing works at once.
    timers_.arm(kSlotStopLight);
    paper_->setFocus();
  }
  // Changes made by sizePreset are skipped here, because it updates the menu and sizeState_
  // itself.
  if (event->type() != QEvent::WindowStateChange || inPreset_) return;
  const auto before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
  // The serial typer does not follow the system menu's minimize and
  // maximize.
  if (build_.serial && (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) return;
  if (windowState() & Qt::WindowMinimized) {
    // RememberSizePreset first notes the preset that was checked and then clears all the checks,
    // so it has to run before the new item is checked.
    RememberSizePreset();
    checkMenu(ID_MINIMIZE, true);
    sizeState_ = kSizeMinimized;
  } else if (windowState() & Qt::WindowMaximized) {
    RememberSizePreset();
    checkMenu(ID_MAXIMIZE, true);
    sizeState_ = kSizeMaximized;
  } else if (before & (Qt::WindowMinimized | Qt::WindowMaximized)) {
    sizeState_ = kSizeRestored;
    // Coming back from minimized or maximized restores the layout chosen before, 2 for mid size
    // and 3 for quarter screen. With 0 or 1 the window keeps the place Qt gives it.
    if (lastSizePreset_ == 2) command(ID_MID_SIZE);
    if (lastSizePreset_ == 3) command(ID_QUARTER_SCREEN);
    setIcon(icon_);
  }
}

// ---- commands ------------------------------------------------------------------

void CTolvaneDlg::command(int id) {
  // These ids are tried first in the serial build, and each returns at once, so the shared switch
  // below never sees them. Paste does nothing there.
  if (build_.serial) {
    // Numbers the serial build gives its own commands.
    switch (id) {
      case ID_PORT_SETUP: OnPortSetup(); return;
      case ID_OPEN_SERIAL_PORT: OnOpenSerialPort(); return;
      case ID_CLOSE_SERIAL_PORT: OnCloseSerialPort(); return;
      case ID_SERIAL_PRINTER_SETUP: PrinterSetup(); return;
      case ID_PASTE: return;
      default: break;
    }
  }
  switch (id) {
    case ID_COPY:
      // With the paper held, new output waits in the queue and does not reach the paper while the
      // operator works with the selection.
      if (build_.holdOnCopy) HoldDisplay();
      paper_->copy();
      break;
    case ID_PASTE:
      paper_->paste();
      break;
    case ID_SELECT_ALL:
      // Held for the same reason as in Copy: output arriving after the selection was made would
      // not be part of it.
      if (build_.holdOnCopy) HoldDisplay();
      paper_->selectAll();
      break;
    case ID_CLEAR_BUFFER:
      paper_->clear();
      break;
    case ID_BEEP_NOT_MINIMIZED:
    case ID_BEEP_ALWAYS:
    case ID_BEEP_NEVER:
      setBeepMode(id);
      break;
    case ID_MAXIMIZE:
    case ID_MID_SIZE:
    case ID_QUARTER_SCREEN:
    case ID_MINIMIZE:
      sizePreset(id);
      break;
    case ID_EXIT:
      // The serial typer's Exit is a plain close; it ends the same way.
      if (menuEnabled(ID_EXIT))
        build_.serial ? windows::post(handle_, windows::WM_CLOSE, 0, 0) : windows::post(handle_, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case ID_ECHO_TO_FILE: EchoToFile(); break;
    case ID_ECHO_TO_PRINTER: OnidEchoToPrinter(); break;
    case ID_PRINT_BUFFER: PrintStoredLines(); break;
    case ID_PRINTER_SETUP: PrinterSetup(); break;
    case ID_OPEN_ECHO_FILE: OpenEchoFile(); break;
    case ID_PASTE_TO_FILE: PasteToFile(); break;
    case ID_PASTE_TO_PRINTER: PasteToPrinter(); break;
    case ID_FONT_LARGER: changeFontSize(true); break;
    case ID_FONT_SMALLER: changeFontSize(false); break;
    case ID_FIND: openFind(); break;
    case ID_FIND_NEXT: FindNextAgain(); break;
    case ID_RATE_FAST:
    case ID_RATE_NORMAL:
    case ID_RATE_SLOW:
      setDisplayRate(id);
      break;
    case ID_HELP_USING: ShowOnLineHelp(); break;
    case ID_ABOUT: ShowAboutText(); break;
    case ID_EMULATOR_DETAIL: ShowEmulatorDetail(); break;
    case ID_PORTRAIT:
    case ID_LANDSCAPE:
      // Only shown: nothing prints differently.
      checkMenu(ID_PORTRAIT, id == ID_PORTRAIT);
      checkMenu(ID_LANDSCAPE, id == ID_LANDSCAPE);
      if (build_.orientationPanel != 0) statusBar_->setText(build_.orientationPanel, id == ID_PORTRAIT ? "Portrait" : "Landscape");
      break;
    default:
      if (id == build_.logAllId) viewEmulatorMessages(false);
      if (id == build_.logThisId) viewEmulatorMessages(true);
      break;
  }
}

// The three items act as a group of which one is checked. The check is set for each of them, since
// Qt has already flipped the one that was clicked.
void CTolvaneDlg::setBeepMode(int id) {
  for (int b : {ID_BEEP_NOT_MINIMIZED, ID_BEEP_ALWAYS, ID_BEEP_NEVER}) checkMenu(b, b == id);
  beepMode_ = id == ID_BEEP_NOT_MINIMIZED ? kBeepWhenNotMinimized : id == ID_BEEP_ALWAYS ? kBeepAlways : kBeepNever;
}

void CTolvaneDlg::sizePreset(int id) {
  // Keeps changeEvent from taking the state changes below for ones made by the operator outside
  // the menu.
  inPreset_ = true;
  switch (id) {
    case ID_MAXIMIZE:
      showInState(Qt::WindowMaximized);
      sizeState_ = kSizeMaximized;
      break;
    case ID_MINIMIZE:
      showInState(Qt::WindowMinimized);
      sizeState_ = kSizeMinimized;
      break;
    case ID_MID_SIZE:
      SetDisplayMid();
      break;
    default:
      // Quarter screen is the remaining case; the corner comes from the database.
      SetDisplayQTR(config_.QTRScreenSize);
      break;
  }
  inPreset_ = false;
  // Clears the checks of all four sizes, so the chosen item is checked only afterwards.
  RememberSizePreset();
  checkMenu(id, true);
}

void CTolvaneDlg::showInState(Qt::WindowStates state) {
  // The show functions would make a hidden window appear. While it is hidden, as it can be during
  // start-up, only the state is noted and it takes effect when the window is shown.
  if (isVisible()) {
    if (state & Qt::WindowMinimized)
      showMinimized();
    else if (state & Qt::WindowMaximized)
      showMaximized();
    else
      showNormal();
  } else {
    setWindowState(state);
  }
}

// Right and bottom are one past the last pixel, unlike QRect::right. A screen at 0 with width 1920
// gives 1920, not 1919, so right minus left is the true width for setGeometry.
static Rect toRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

void CTolvaneDlg::SetDisplayMid() {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  const Rect r = midSizeRect(toRect(s->availableGeometry()));
  // Back to the normal state first, so that the geometry set next applies to a normal window and
  // not to a maximized or minimized one.
  showInState(Qt::WindowNoState);
  setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
  sizeState_ = kSizeRestored;
}

void CTolvaneDlg::SetDisplayQTR(std::int32_t corner) {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  // quarterRect also gets the window's present normal rectangle, next to the screen area and the
  // corner number.
  const Rect r = quarterRect(toRect(s->availableGeometry()), corner, toRect(normalGeometry()));
  showInState(Qt::WindowNoState);
  setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
  sizeState_ = kSizeRestored;
}

// Notes which size item is checked and then unchecks all four. If more than one is checked the
// later entry of the table wins: with mid size and minimize both checked, 0 is kept.
void CTolvaneDlg::RememberSizePreset() {
  const std::pair<int, int> presets[] = {{ID_MAXIMIZE, 1}, {ID_MID_SIZE, 2}, {ID_QUARTER_SCREEN, 3}, {ID_MINIMIZE, 0}};
  for (const auto& [id, preset] : presets)
    if (menuChecked(id)) lastSizePreset_ = preset;
  for (const auto& [id, preset] : presets) checkMenu(id, false);
}

// ---- close ---------------------------------------------------------------------

bool CTolvaneDlg::systemClose() {
  // Nothing more arrives from the port while the window goes.
  if (build_.serial) closeSerialPort();
  // The configuration may forbid the operator to close a session; a typer
  // whose link never came up has no session to protect.
  if (!config_.UserClose && everConnected_) return false;
  // The print server goes first and then the whole test runs again. Whether closing worked or
  // threw, printServerReady_ is false by then, so there is one repeat at most.
  if (printServerReady_) {
    try {
      closePrintServer();
    } catch (const std::exception&) {
      printServerReady_ = false;
    }
    return systemClose();
  }
  link_.CloseLink();
  // Cleared so that acceptClose does not turn down a close that has already been granted here.
  inputSent_ = false;
  stopWorkerThreads();
  return acceptClose();
}

bool CTolvaneDlg::acceptClose() {
  // A second close request finds the work done and is simply agreed to, without another line in
  // the log.
  if (closed_) return true;
  if (build_.serial) {
    // One way out for Exit, the system close and a posted close, never
    // refused: the print server, then the port, then the workers.
    timers_.stop();
    if (printServerReady_) {
      try {
        closePrintServer();
      } catch (const std::exception&) {
        printServerReady_ = false;
      }
    }
    closeSerialPort();
  }
  // A network typer is not closed while input is outstanding or a print server is ready.
  // refusesClose makes the same test beforehand, and the two have to stay alike.
  if (inputSent_ || printServerReady_) return false;
  // One way out whichever message started it: the workers are stopped and
  // joined before anything they use goes.
  stopWorkerThreads();
  timers_.stop();
  // Only now is the count final: the last write attempt was made while the threads were being
  // stopped. It has to be logged before the shut-down line ends the record.
  logUnwrittenEcho();
  logMessage(caption_ + " Shut Down");
  {
    std::lock_guard lock(displayLock_);
    // Lines still waiting would have no paper to go to. The hold set below keeps any later drain
    // from writing.
    displayQueue_.clear();
  }
  HoldDisplay();
  closed_ = true;
  return true;
}

// Ends the typer without asking: the refusal test answers false, so neither UserClose nor a ready
// print server can stop it. The result of acceptClose is not looked at, and closing_ lets the
// close through.
void CTolvaneDlg::endSession() {
  ui::closeFromOutside(
      this,
      [this] {
        if (build_.serial) closeSerialPort();
        if (printServerReady_) {
          try {
            closePrintServer();
          } catch (const std::exception&) {
            printServerReady_ = false;
          }
        }
        link_.CloseLink();
        inputSent_ = false;
        acceptClose();
        closing_ = true;
        close();
      },
      [] { return false; });
}

// The same condition as in systemClose, told apart so that a posted close can be turned down
// before any work starts.
bool CTolvaneDlg::refusesSystemClose() const { return !config_.UserClose && everConnected_; }

bool CTolvaneDlg::refusesClose() const {
  return !closed_ && !build_.serial && (inputSent_ || printServerReady_);
}

void CTolvaneDlg::closeEvent(QCloseEvent* event) {
  // A close of our own (an accepted WM_CLOSE) goes through; the title bar's
  // close box is the system menu's close.
  if (closing_ || closed_ || systemClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void CTolvaneDlg::stopWorkerThreads() {
  // The flag falls before the event is set, so the woken thread finds it false and leaves its
  // loop.
  echoRun_ = false;
  echoEvent_.set();
  beepMute_ = true;
  {
    // BeepThread tests beepRun_ under this mutex. Changing it under the same lock keeps the
    // wake-up from falling between that test and the start of the wait.
    std::lock_guard lock(beepMutex_);
    beepRun_ = false;
  }
  beepWake_.notify_all();
  beepEvent_.set();
  {
    // echoRun_ was changed without this lock. Taking it once means that the echo thread is either
    // still ahead of its test and sees false, or already waiting and gets the wake-up below;
    // without it a close could sit out the half-second pause.
    std::lock_guard lock(echoSleepMutex_);
  }
  echoWake_.notify_all();
  // The workers reach the window thread only through queued calls, which nobody waits for, so
  // joining from the window thread cannot lock up on them.
  if (echoThread_.joinable()) echoThread_.join();
  if (beepThread_.joinable()) beepThread_.join();
  // What is still listed goes to the file now, so a close loses no line;
  // what the file cannot take leaves it ending in a whole line.
  if (echo_.pending() > 0) echoPass(true, true);
}

// One round of writing the kept lines to the day's file. The echo thread runs it with closing
// false; stopWorkerThreads runs it once more with both arguments true, after the threads have
// ended, so the writer is not used from two sides.
void CTolvaneDlg::echoPass(bool onWindowThread, bool closing) {
  const auto report = [this](const std::string& t) { QueueDisplayLine(t); };
  const echo::EchoFileWriter::Pass done = closing
                                              ? echo_.finish(echoTarget(), MakeTimeStamp(), shownEchoFileName(), report)
                                              : echo_.pass(echoTarget(), MakeTimeStamp(), shownEchoFileName(), report);
  const bool newFailure = done.outcome == echo::EchoFileWriter::Outcome::NewFailure;
  // Nothing is logged for a round without lost lines or a fresh failure, so a disk that stays
  // unwritable does not fill the message log.
  if (!newFailure && done.dropped == 0) return;
  // Said on the paper; the message log keeps the lines dropped and, once a
  // failure, its cause.
  auto say = [this, done, newFailure, cause = echo_.failure()] {
    if (done.dropped > 0) logMessage(caption_ + " " + echo::droppedText(done, shownEchoFileName()));
    if (newFailure) logMessage(caption_ + " " + echo::notWrittenText(cause, shownEchoFileName()));
  };
  // The message log and the caption belong to the window thread, so the echo thread posts this.
  // The cause was copied into the job and is not read from the writer later.
  if (onWindowThread) say();
  else QMetaObject::invokeMethod(this, handOver(std::move(say)), Qt::QueuedConnection);
}

void CTolvaneDlg::logUnwrittenEcho() {
  const std::size_t left = echo_.unwritten();
  // Lines that never reached the file are named in the log with their number and the cause; when
  // nothing is left there is no entry.
  if (left == 0) return;
  logMessage(caption_ + " " + echo::unwrittenText(left, echo_.failure(), shownEchoFileName()));
}

// Sleeps on echoEvent_ while echo is off. An exception in one pass becomes a line on the paper and
// the loop goes on, so a single failure does not end the echo.
void CTolvaneDlg::EchoFileThread() {
  while (echoRun_) {
    echoEvent_.wait([this] { return !echoRun_; });
    if (!echoRun_) break;
    try {
      echoPass(false);
    } catch (const std::exception& e) {
      std::string what = e.what();
      // A very long message is cut to 255 bytes before it goes on the paper.
      if (what.size() > 255) what.resize(255);
      QueueDisplayLine(fmt::format("{} {} \r\n File - {} \r\n", what, MakeTimeStamp(), shownEchoFileName()));
    }
    // The event stays set while echo is on: a pass every half second.
    std::unique_lock lock(echoSleepMutex_);
    clock_.waitFor(lock, echoWake_, kEchoPassPause, [this] { return !echoRun_.load(); });
  }
}

// ---- echo to file ---------------------------------------------------------------

void CTolvaneDlg::echoToFileLine(std::string text) {
  // With echo switched off the line is dropped here and not kept for later.
  if (echoToFile_) echo_.append(text);
}

paths::Result<std::filesystem::path> CTolvaneDlg::echoTarget() const {
  // The name is built from the present time on every call, so a date in it moves on by itself at
  // midnight. echoFileName_ is merely the name last shown or reported.
  const std::string name =
      MakeEchoFileName(config_.FilePath, config_.Kestra_Nem_ID, typeWord_, config_.PortNo, clock_.wallNow());
  std::filesystem::path base;
  // The base stays empty when no install folder is known or its path cannot be mapped;
  // echoFilePath then works from the name alone.
  if (!installFolder_.empty())
    if (auto install = paths::toLinux(installFolder_)) base = *install;
  return echo::echoFilePath(name, config_.Kestra_Nem_ID, typeWord_, base);
}

std::string CTolvaneDlg::shownEchoFileName() {
  // The echo thread asks for this name while the window thread may be storing a new one, so both
  // sides take the lock.
  std::lock_guard lock(echoNameLock_);
  return echoFileName_;
}

void CTolvaneDlg::storeEchoFileName(const std::string& name) {
  std::lock_guard lock(echoNameLock_);
  echoFileName_ = name;
}

void CTolvaneDlg::queueInvalidEchoPath(const std::string& name, const char* indent) {
  QueueDisplayLine(std::string(indent) + "Invalid echo file path configured in database.\r\n" + indent + "Path = " + name +
                   "\r\n");
}

// The panel, the menu check and the flag that echoToFileLine reads change together here, so they
// cannot drift apart.
void CTolvaneDlg::showEchoFileSwitch(bool on) {
  statusBar_->setOn(build_.echoFilePanel, on);
  checkMenu(ID_ECHO_TO_FILE, on);
  echoToFile_ = on;
}

void CTolvaneDlg::EchoToFile() {
  const std::string name =
      MakeEchoFileName(config_.FilePath, config_.Kestra_Nem_ID, typeWord_, config_.PortNo, clock_.wallNow());
  // With FileCapture at 2 the database has fixed the echo, and the operator cannot switch it.
  if (config_.FileCapture == 2) return;
  // The panel tells the present state, because a click on the menu item has already flipped the
  // item's own check.
  if (statusBar_->isOn(build_.echoFilePanel)) {
    showEchoFileSwitch(false);
    // Lines not yet written are thrown away when echo is switched off, and resetting the event
    // sends the echo thread back to sleep.
    echo_.clear();
    echoEvent_.reset();
    ShowStatusText("File echo disabled");
  } else {
    showEchoFileSwitch(true);
    if (config_.FilePath.empty()) {
      queueInvalidEchoPath(name, "");
      showEchoFileSwitch(false);
      return;
    }
    // Stored before the trial open, so that reports from the echo thread already carry the new
    // name.
    storeEchoFileName(name);
    const auto target = echoTarget();
    const int fd = target ? echo::openForAppend(*target) : -1;
    if (fd >= 0) {
      ::close(fd);
      QueueDisplayLine(name + "\r\n");
      ShowStatusText(name);
      echoEvent_.set();
    } else {
      queueInvalidEchoPath(name, "");
      showEchoFileSwitch(false);
    }
  }
  const auto target = echoTarget();
  std::error_code ec;
  // Whatever happened above, Open Echo File is enabled only when the day's file is really there.
  enableMenu(ID_OPEN_ECHO_FILE, target && std::filesystem::is_regular_file(*target, ec));
}

void CTolvaneDlg::OpenEchoFile() {
  const std::string name =
      MakeEchoFileName(config_.FilePath, config_.Kestra_Nem_ID, typeWord_, config_.PortNo, clock_.wallNow());
  const auto target = echoTarget();
  std::error_code ec;
  // Only the day's own file, never what a link there points at.
  if (target && std::filesystem::symlink_status(*target, ec).type() == std::filesystem::file_type::regular) {
    launch::openDocument(target->string());
    return;
  }
  ui::showMessageBox("Echo file-" + name + "\r\nis missing or a bad path specified in database.", ui::kOkOnly,
             "Echo File Error");
}

std::string CTolvaneDlg::selectedText() const {
  QString text = paper_->textCursor().selectedText();
  // Qt marks paragraph ends in a selection with U+2029 and line breaks with U+2028. Both become CR
  // LF, so two selected lines "A" and "B" come out as "A\r\nB".
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
  return text.toStdString();
}

void CTolvaneDlg::PasteToFile() {
  const std::string text = selectedText();
  if (text.empty()) {
    ui::showMessageBox("No text selected for paste to file. ", ui::kOkOnly, "Selection Error");
    return;
  }
  ui::FileDialogRequest request;
  request.title = "Save";
  request.filter = "All(*.*)|*.*| Text Files (*.txt)|*.txt";
  request.filterIndex = 2;
  request.flags = 0;
  const ui::FileDialogResult chosen = ui::showSave(request);
  if (chosen.cancelled || chosen.fileName.empty()) return;
  // Appended, never replacing what the file holds; in the code page the
  // echo file is written in.
  if (echo::appendToFile(chosen.fileName, values::toWindows1252(text)))
    ShowStatusText("Save to:" + chosen.fileName);
  else
    QueueDisplayLine("Bad paste to file path.\r\n");
}

// ---- echo to printer ------------------------------------------------------------

void CTolvaneDlg::OnidEchoToPrinter() {
  // With EchoPrint at 2 the database keeps printing on and the operator cannot switch it.
  if (config_.EchoPrint == 2) return;
  if (statusBar_->isOn(build_.echoPrinterPanel)) {
    statusBar_->setOn(build_.echoPrinterPanel, false);
    checkMenu(ID_ECHO_TO_PRINTER, false);
    echoToPrinter_ = false;
    if (printServerReady_) {
      try {
        closePrintServer();
        ShowStatusText("Vor print server disabled! ");
      } catch (const std::exception& e) {
        // closePrintServer did not get as far as dropping the object, so that is done here; the
        // next switch-on then starts with a new server.
        printServer_.reset();
        printServerReady_ = false;
        QueueDisplayLine(fmt::format("{} {} \r\n", MakeTimeStamp(), e.what()));
      }
    }
  } else {
    statusBar_->setOn(build_.echoPrinterPanel, true);
    checkMenu(ID_ECHO_TO_PRINTER, true);
    echoToPrinter_ = true;
    // The panel, check and flag were set ahead of the start and are all taken back if the server
    // does not come up, so a failed start leaves echo to printer off.
    if (StartPrintServer()) {
      QueueDisplayLine(echoPrinterId_ + "\r\n");
      echoPrintMode_ = 1;
    } else {
      echoPrintMode_ = 0;
      statusBar_->setOn(build_.echoPrinterPanel, false);
      checkMenu(ID_ECHO_TO_PRINTER, false);
      echoToPrinter_ = false;
    }
  }
}

void CTolvaneDlg::PrintStoredLines() {
  if (echoPrintMode_ == 0) return;
  try {
    // Thrown only to reach the catch below, so that a missing server and one that fails give the
    // same report.
    if (!printServer_) throw std::runtime_error("no print server");
    printServer_->PrintBuffer();
  } catch (const std::exception&) {
    QueueDisplayLine("Failed to Printbuffer, Vor print server.\r\n");
  }
}

void CTolvaneDlg::setupPrintServerAgain() {
  // The printer chosen since the last set-up takes effect here.
  printServer_->SetupPrintServer(config_.PrintBufferSize, echoPrinterId_, 0, static_cast<std::int32_t>(handle_),
                                 printserver::WM_PRINT_READY);
}

void CTolvaneDlg::PasteToPrinter() {
  try {
    const std::string text = selectedText();
    const std::int32_t formFeed = config_.FFBehavior != 0 ? 1 : 0;
    if (text.empty()) {
      ui::showMessageBox("No text selected for paste to printer. ", ui::kOkOnly, "Selection Error");
      return;
    }
    // A server that already runs for echo printing is used again; otherwise one is started for
    // this paste. WM_PASTE_TO_PRINTER in windowProc closes it when the job is done.
    if (!printServerReady_) {
      if (!StartPrintServer()) {
        QueueDisplayLine("Vor Print Server not ready..\r\n");
        ShowStatusText("Vor Print Server not ready..");
        return;
      }
      ShowStatusText("Vor Print Server ready..");
    }
    // Done even for a running server, because the operator may have picked another printer since
    // it was set up.
    setupPrintServerAgain();
    printServer_->StorePrintLine(text, formFeed, config_.PrintBufferSize);
    printServer_->PrintBuffer();
  } catch (const std::exception&) {
    QueueDisplayLine("Exception error generated in PasteToPrinter\r\n");
  }
}

void CTolvaneDlg::PrinterSetup() {
  ui::PrinterDialogRequest request;
  request.printers = print::printerNames();
  request.printer = echoPrinterId_;
  const ui::PrinterDialogResult chosen = ui::showPrinter(request);
  // Cancelling or choosing no name keeps the present printer. A new choice is used at the next
  // server set-up, by StartPrintServer or by a paste to the printer.
  if (chosen.cancelled || chosen.printer.empty()) return;
  // Kept for this window alone: no default printer, no profile entry and no
  // notice to other windows, so other programs print where they did.
  echoPrinterId_ = chosen.printer;
  if (build_.compactPrinterNotice)
    QueueDisplayLine("   PRINTER NOTIFICATION    \r\nCurrent printer is " + chosen.printer +
                     "\r\nChanging printer only applies to this emulator instance.\r\n");
  else
    QueueDisplayLine("\r\n      PRINTER NOTIFICATION    \r\n Current printer is " + chosen.printer +
                     "\r\n Changing printer only applies to this emulator instance.\r\n");
}

// ---- view and help commands -------------------------------------------------------

void CTolvaneDlg::changeFontSize(bool larger) {
  // Gives nothing when the size cannot go further in that direction, and then the paper is left as
  // it is.
  const auto next = nextFontSize(fontSize_, larger, minFontSize_, maxFontSize_, build_.fontStep);
  if (!next) return;
  {
    // The echo thread's reports read the size when they queue a line.
    std::lock_guard lock(displayLock_);
    fontSize_ = *next;
  }
  paper_->setPaperFormat(fontSize_, config_.OutputTextColor, config_.BackGroundColor);
}

void CTolvaneDlg::openFind() {
  // One find window at a time: an open one is replaced, so that the new one starts with the
  // present selection.
  if (findDialog_) delete findDialog_.data();
  findDialog_ = new CFindWhat(*this, selectedText(), this);
  findDialog_->setAttribute(Qt::WA_DeleteOnClose);
  findDialog_->show();
}

// Looks for the text from rangeStart on and selects the match in the paper. The state is updated
// so that the same call with the same state finds the next match, which is how FindNextAgain
// works.
bool CTolvaneDlg::findInPaper(FindState& state) {
  QTextCursor found;
  if (!state.text.empty()) {
    QTextDocument::FindFlags flags;
    if (state.wholeWord) flags |= QTextDocument::FindWholeWords;
    if (state.matchCase) flags |= QTextDocument::FindCaseSensitively;
    found = paper_->document()->find(QString::fromStdString(state.text), std::max(state.rangeStart, 0), flags);
    // A rangeEnd of -1 means no limit. Otherwise a match that ends beyond it counts as not found.
    if (!found.isNull() && state.rangeEnd >= 0 && found.selectionEnd() > state.rangeEnd) found = QTextCursor();
  }
  if (found.isNull()) {
    // After a miss the state goes back to the top without a limit, so the next search starts over
    // from the beginning.
    state.rangeStart = 0;
    state.rangeEnd = -1;
    return false;
  }
  paper_->setFocus();
  paper_->setTextCursor(found);
  // One past the start of the match, not past its end, so overlapping matches are found too: in
  // "aaa" the text "aa" is found at 0 and then at 1.
  state.rangeStart = found.selectionStart() + 1;
  state.rangeEnd = paper_->textLength();
  return true;
}

void CTolvaneDlg::FindNextAgain() {
  try {
    findInPaper(findState_);
  } catch (const std::exception&) {
    QueueDisplayLine("Exception error generated in FindNextAgain\r\n");
  }
}

void CTolvaneDlg::setDisplayRate(int id) {
  // In ticks of 10 ms: fast drains every 10 ms, normal every 50 and slow every 200. Only the pace
  // of the paper changes; the lines wait in the queue.
  const int rate = id == ID_RATE_FAST ? 1 : id == ID_RATE_NORMAL ? 5 : 20;
  timers_.arm(kSlotDrain, rate);
  timers_.setCounter(kSlotDrain, 0);
  displayRate_ = rate;
  if (build_.ratePanel != 0) statusBar_->setText(build_.ratePanel, id == ID_RATE_FAST ? "Fast" : id == ID_RATE_NORMAL ? "Normal" : "Slow");
  for (int r : {ID_RATE_FAST, ID_RATE_NORMAL, ID_RATE_SLOW}) checkMenu(r, r == id);
}

void CTolvaneDlg::ShowOnLineHelp() {
  // Without an install folder there is no help file to name; a path taken
  // from the working folder could open anything.
  if (installFolder_.empty() || helpFilePath_.empty()) {
    QueueDisplayLine("On-line help is not available: no Vor install folder is recorded.\r\n");
    return;
  }
  // A path that cannot be mapped is treated like a missing file and is named in the box as it was
  // recorded.
  const auto document = paths::toLinux(helpFilePath_);
  const std::string path = document ? document->string() : helpFilePath_;
  if (launch::shellOpenFailed(document ? launch::openDocument(path) : launch::kShellPathNotFound))
    ui::showMessageBox(helpFailureText(path), ui::kOkOnly, "Vor Help Error");
}

void CTolvaneDlg::ShowAboutText() {
  aboutText_ = "\r\n" + build_.aboutTitle + "\r\nFile Version = " + fileVersion_ + "\r\nVor Registry Version = " +
               registryVersion_ + "\r\n";
  QueueDisplayLine(aboutText_);
}

void CTolvaneDlg::ShowEmulatorDetail() {
  // Asks the executive, reached by its registered name, to show the details of this emulator
  // number. If it is not there the failure appears as a line on the paper.
  try {
    bus::Object executive = bus::Object::create(kestra::kExecutiveProgId);
    executive.call("GetDetailForThisEmulator", {emulatorId_});
    executive.release();
  } catch (const bus::Error& e) {
    QueueDisplayLine(e.text() + "\r\nConnection failed close emulator window manually\r\n");
  } catch (const std::exception& e) {
    QueueDisplayLine(std::string(e.what()) + "\r\nConnection failed close emulator window manually\r\n");
  }
}

void CTolvaneDlg::viewEmulatorMessages(bool thisEmulatorOnly) {
  const auto install = installFolder_.empty() ? paths::Result<std::filesystem::path>(paths::PathError{paths::PathErrc::Empty, ""})
                                              : paths::toLinux(installFolder_);
  if (!install) {
    QueueDisplayLine("The Vor message log cannot be shown: no Vor install folder is recorded.\r\n");
    return;
  }
  std::string folder = install->string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  const int style = ui::kOkOnly | ui::kIconInformation | ui::kSetForeground;
  bus::Object viewer;
  try {
    // The viewer is created before the log is read, so no extract is written when there is nothing
    // to show it with.
    viewer = bus::Object::create("Nissel.C_FTConnection");
  } catch (const std::exception&) {
    ui::showMessageBox("Failed to create Vor Nissel Library", style, "COM Error");
    return;
  }
  try {
    const std::string ring = ringlog::ringFilePath(folder);
    const std::string extract = ringlog::extractFilePath(folder);
    nisselkit::Nissel nissel;
    if (thisEmulatorOnly) {
      // The messages are picked by title_, the caption without the node id. A result of 0 brings
      // up the box, and the viewer is still opened afterwards.
      if (nissel.ThisEmulatorLogFileMessagesOnly(ring, extract, title_) == 0)
        ui::showMessageBox("No messages found for this emulator", style, "Message Status");
    } else {
      nissel.EmulatorLogFileAllMessages(ring, extract);
    }
    viewer.call("ViewLogFile", {extract, ring});
  } catch (const std::exception& e) {
    QueueDisplayLine(std::string(e.what()) + "\r\n");
  }
  // Reached after success and after a failed call alike, so the viewer object is let go on both
  // ways.
  viewer.release();
}

// ---- serial port -----------------------------------------------------------------

namespace {

// How long the driver waits between bytes of a delivery and for a write.
pinwick::COMMPORTTIMEOUTS serialTimeouts(std::int32_t readInterval) {
  pinwick::COMMPORTTIMEOUTS t;
  // The start-up tries pass 100 and a reopening from the menu passes -1; the write limit is the
  // same for both.
  t.ReadIntervalTimeout = readInterval;
  t.WriteTotalTimeoutConstant = 500;
  return t;
}

}  // namespace

// Creates the driver and opens the first port that works. serial_ stays empty when the driver
// cannot be created, and the other serial methods test for that.
void CTolvaneDlg::OpenSerialConnection() {
  try {
    serial_ = bus::createInProcess<pinwick::VekComm>(pinwick::VekComm::kClsid);
  } catch (const std::exception&) {
    serial_.reset();
  }
  if (!serial_) {
    QueueDisplayLine("Failed to create Brimso serial driver.\r\n");
    return;
  }
  try {
    std::int32_t status = serialdriver::kOpenFailed;
    std::int32_t applied = 0;
    // COM2 is tried only if COM1 gives kOpenFailed; any other result, good or bad, ends the loop.
    // When both fail, the report names COM2, the last one set.
    for (const char* port : {"COM1", "COM2"}) {
      serial_->CloseKSRConnection();
      serial_->CommPort(port);
      // Set before the port is opened, so the first bytes already have somewhere to go.
      serial_->SetDataAvailableCallBack([this](const char* d, std::int32_t n) { OnSerialDataReceived(d, n); }, handle_);
      // The line settings go to the port before it is held: once open the
      // driver applies none.
      serial_->BaudRate(115200);
      serial_->Parity(0);
      serial_->StopBits(0);
      serial_->ByteSize(8);
      applied = serial_->SetCommPortProperties();
      auto timeouts = serialTimeouts(100);
      serial_->SetCommPortTimeOuts(port, timeouts);
      status = serial_->OpenKSRConnection();
      if (status != serialdriver::kOpenFailed) break;
    }
    // Refused settings are mentioned only for a port that did open; otherwise reportOpen gives the
    // more useful reason.
    if (status == serialdriver::kStatusOk && applied != serialdriver::kStatusOk)
      QueueDisplayLine(fmt::format(" Serial port settings refused = {} {} \r\n", applied, serial_->GetErrorDescription(applied)));
    reportOpen(status);
  } catch (const std::exception&) {
    QueueDisplayLine("Failed to create Brimso serial driver.\r\n");
  }
}

// Brings the menu into line with the result. An open port disables Open and Port Setup until
// OnCloseSerialPort allows them again, while a failed one leaves Open available for another try.
void CTolvaneDlg::reportOpen(std::int32_t status) {
  portName_ = serial_->CommPort();
  // Only a port that opened counts as open; the driver says why not.
  if (status != serialdriver::kStatusOk) {
    QueueDisplayLine(fmt::format(" FAILED to open serial port {} \r\n", portName_));
    QueueDisplayLine(" " + serial_->GetErrorDescription(status) + " \r\n");
    StopLightIndicator(3);
    enableMenu(ID_CLOSE_SERIAL_PORT, true);
    enableMenu(ID_OPEN_SERIAL_PORT, true);
    return;
  }
  QueueDisplayLine(serialSettingsText(portName_, serial_->BaudRate(), serial_->Parity(), serial_->ByteSize(),
                                      serial_->StopBits(), serial_->FlowControl()));
  StopLightIndicator(2);
  enableMenu(ID_OPEN_SERIAL_PORT, false);
  enableMenu(ID_PORT_SETUP, false);
}

void CTolvaneDlg::OnOpenSerialPort() {
  if (!serial_) return;
  portName_ = serial_->CommPort();
  // OnCloseSerialPort took the callback away, so it has to be set again before the port is opened.
  serial_->SetDataAvailableCallBack([this](const char* d, std::int32_t n) { OnSerialDataReceived(d, n); }, handle_);
  auto timeouts = serialTimeouts(-1);
  serial_->SetCommPortTimeOuts(portName_, timeouts);
  reportOpen(serial_->OpenKSRConnection());
}

void CTolvaneDlg::OnCloseSerialPort() {
  if (!serial_) return;
  portName_ = serial_->CommPort();
  // The callback goes first, so nothing is delivered while the port is being closed.
  serial_->SetDataAvailableCallBack({}, 0);
  serial_->CloseKSRConnection();
  enableMenu(ID_CLOSE_SERIAL_PORT, true);
  enableMenu(ID_OPEN_SERIAL_PORT, true);
  enableMenu(ID_PORT_SETUP, true);
  QueueDisplayLine(fmt::format(" Closing {} \r\n", portName_));
}

void CTolvaneDlg::OnPortSetup() {
  if (!serial_) return;
  serial_->ViewCommPortSetupDialog();
  // Asked for again after the dialog, since the operator may have picked another port there.
  portName_ = serial_->CommPort();
  QueueDisplayLine(fmt::format(" {} setup complete. You may open port \r\n", portName_));
}

void CTolvaneDlg::closeSerialPort() {
  if (!serial_) return;
  // Once this returns no delivery runs and none will start.
  serial_->SetDataAvailableCallBack({}, 0);
  serial_->CloseKSRConnection();
}

// Called by the driver, not from the window thread, so it only fills locked lists and posts the
// lamp change. serialCut_ gives pieces to show at once, and completed text for the echo file and
// the printer.
void CTolvaneDlg::OnSerialDataReceived(const char* data, std::int32_t count) {
  if (!data || count <= 0) return;
  const SerialDelivery d =
      serialCut_.receive(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(count)));
  for (const auto& text : d.shown) QueueDisplayLine(text);
  if (!d.completed.empty()) {
    echoToFileLine(d.completed);
    if (echoToPrinter_ && printServerReady_) {
      // The print server is not called from here. The lines wait in this list for
      // FlushPrinterList; when it is full the oldest ones are dropped.
      std::lock_guard lock(printerListLock_);
      printerList_.push_back(d.completed);
      while (printerList_.size() > kPrinterListLimit) printerList_.pop_front();
    }
  }
  // The lamp belongs to the window thread.
  if (d.operatorTurn || d.lineEnded) {
    // The operator's turn wins when both are set: yellow then, and green for a line that merely
    // ended.
    const int state = d.operatorTurn ? 1 : 2;
    QMetaObject::invokeMethod(this, handOver([this, state] { StopLightIndicator(state); }), Qt::QueuedConnection);
  }
}

std::size_t CTolvaneDlg::printerLinesWaiting() {
  std::lock_guard lock(printerListLock_);
  return printerList_.size();
}

void CTolvaneDlg::FlushPrinterList() {
  // Without a ready server the list is left as it is, within its limit, and a later flush can
  // still send it.
  if (!printServerReady_) return;
  std::deque<std::string> lines;
  {
    std::lock_guard lock(printerListLock_);
    // Swapped out under the lock and printed after it, so a slow printer does not keep the serial
    // reader waiting.
    lines.swap(printerList_);
  }
  for (const auto& line : lines) SendDataToPrinter(line);
}

// Sends the bytes as they are. Unlike SendKestraMsg it adds no carriage return, so the caller has
// to bring one.
void CTolvaneDlg::sendSerialLine(const std::string& bytes) { sendSerial(bytes, true); }

void CTolvaneDlg::refuseInput() {
  ringBell();
  ShowStatusText("Line too long to send");
}

void CTolvaneDlg::sendSerial(std::string bytes, bool line) {
  if (bytes.empty()) return;
  if (!serial_) {
    ShowStatusText("Failed to send Nem message");
    return;
  }
  // The node's input buffer takes 255 bytes.
  if (bytes.size() > CVorRichEdit::kInputLimit) {
    refuseInput();
    return;
  }
  // Told before the bytes go out, because the node's reply can reach OnSerialDataReceived as soon
  // as they have.
  if (line) serialCut_.lineSent(bytes);
  serial_->SendData(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int32_t>(bytes.size()));
  if (line) {
    // The sent line ends with its carriage return; the echo outputs take
    // whole lines.
    std::string echoed = bytes;
    // A line sent as "RUN\r" is kept for the file and the printer as "RUN\r\n", while the node
    // gets only the carriage return.
    if (echoed.back() == '\r') echoed += '\n';
    echoToFileLine(echoed);
    if (echoToPrinter_ && printServerReady_) {
      // The list is shared with the serial reader and keeps the same limit here, so what was typed
      // and what was received stay in one order.
      std::lock_guard lock(printerListLock_);
      printerList_.push_back(std::move(echoed));
      while (printerList_.size() > kPrinterListLimit) printerList_.pop_front();
    }
  }
  StopLightIndicator(1);
}

void CTolvaneDlg::BeepThread() {
  while (beepRun_) {
    beepEvent_.wait([this] { return !beepRun_; });
    if (!beepRun_) break;
    // QApplication::beep belongs to the window thread, so the call is posted there. Muting skips
    // only the sound; the rest of the round stays the same.
    if (!beepMute_) QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }, Qt::QueuedConnection);
    // The tone's length; a close does not wait for it.
    std::unique_lock lock(beepMutex_);
    clock_.waitFor(lock, beepWake_, kBeepLength, [this] { return !beepRun_.load(); });
    // Reset after the tone and not before it, so requests made while it sounds are absorbed and a
    // burst of lines gives one beep.
    beepEvent_.reset();
  }
}

}  // namespace vor::typer
