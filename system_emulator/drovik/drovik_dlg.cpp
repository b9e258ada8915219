/*
 * Drives the main window of a serial and TCP terminal: it builds the menus, buttons, status bar
 * and text view, starts as a serial console, a Telnet session or a query-only window, and stores
 * its settings at the close. Text is queued with its colour, drained by a timer into the view, and
 * on the way copied to the lists for the echo file and the printer. Menu items run through
 * command(), messages from the driver and print server through windowProc(). OnInitDialog follows
 * the constructor and reads the settings; done() calls ShutDownConsole, which ends the sender and
 * the echo writer before the settings are written.
 */
#include "system_emulator/drovik/drovik_dlg.h"
#include "system_emulator/drovik/echo_naming.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusTipEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "outside/print_server/print_server.h"
#include "platform/bus/in_process.h"
#include "platform/paths/paths.h"
#include "platform/sysinfo/version_info.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/windows/widget_window.h"
#include "serial_driver/pinwick/vek_comm.h"
#include "system_emulator/drovik/port_configuration.h"
#include "system_emulator/drovik/query_dialogs.h"
#include "system_emulator/drovik/window_setup.h"
#include "system_emulator/drovik/vor_about.h"
#include "system_emulator/drovik/vor_rich_edit.h"
#include "typer/common/status_bar.h"
#include "typer/common/typer_texts.h"
#include "platform/sanitizer/handover.h"

namespace vor::drovik {
namespace {

constexpr int kToolHeight = 35;
constexpr int kStatusHeight = 22;
constexpr std::string_view kReleaseKey = "SOFTWARE\\Brakmoor\\Kestra\\Release Numbers\\Tolvane";
constexpr std::string_view kReleaseValue = "TOLVANE";
// One place of this is held back, so readReleaseText returns at most 259 characters.
constexpr std::size_t kMaxRegistryText = 260;
constexpr const char* kHelpFile = "User_AppB_Drovik.pdf";
// The main window's rectangle before any setting moves it.
constexpr WindowRect kStartRect{100, 100, 900, 600};
constexpr WindowRect kQueryOnlyRect{200, 100, 750, 500};

// The commands of the menus' items; an item whose identifier is not here
// would stay greyed (every item of the menus is here).
bool available(int id) {
  // A new menu item needs its identifier here, a row in kPrompts, an add() in buildMenu and a case
  // in command(). Without the entry here enableMenu can't switch it on, because it combines the
  // wish of its caller with this answer.
  switch (id) {
    case ID_EXIT: case ID_PRINT_BUFFER: case ID_COPY: case ID_CLEAR_BUFFER: case ID_HEX_DISPLAY:
    case ID_DATED_FILES: case ID_TIME_STAMP: case ID_START_CONNECTED: case ID_SAVE_SETUP_AS: case ID_ABOUT:
    case ID_PORT_SETUP: case ID_FLOW_CONTROL: case ID_TIME_OUTS: case ID_OPEN_SERIAL_PORT: case ID_CLOSE_SERIAL_PORT:
    case ID_ECHO_TO_FILE: case ID_ECHO_TO_PRINTER: case ID_PRINTER_SETUP: case ID_OPEN_ECHO_FILE:
    case ID_SEND_FILE: case ID_RECEIVE_FILE: case ID_CANCEL_RECEIVE:
    case ID_NEW_SESSION: case ID_NEW_CONNECTION: case ID_CONFIG_GUIDE: case ID_DOC_SUMMARY: case ID_HELP_USING:
    case ID_WINDOW_SETUP:
      return true;
    default:
      return false;
  }
}

struct Prompt {
  int id;
  std::string_view text;
};
constexpr Prompt kPrompts[] = {
    {ID_NEW_SESSION, "New instance of Drovik no connection dialog"},
    {ID_NEW_CONNECTION, "New instance of Drovik with a connection dialog..."},
    {ID_ECHO_TO_FILE, "Select to echo serial or TCP data to a file..."},
    {ID_ECHO_TO_PRINTER, "Select to echo serial or TCP data to a printer..."},
    {ID_PRINT_BUFFER, "Select item to print all lines currently in Drovik buffer..."},
    {ID_PRINTER_SETUP, "Select item to setup printer options..."},
    {ID_OPEN_ECHO_FILE, "Select item to view data in echo file..."},
    {ID_SEND_FILE, "Send file to Nem"},
    {ID_RECEIVE_FILE, "Select this menu item to receive a file from Nem. Data format will be S record"},
    {ID_CANCEL_RECEIVE, "Cancel any file receive functions...Also reset 0 the Nem."},
    {ID_EXIT, "Exit Drovik tool..."},
    {ID_COPY, "Copy current buffer selection..."},
    {ID_CLEAR_BUFFER, "Clear all data in Drovik display buffer... "},
    {ID_PORT_SETUP, "COM port setup dialog. Custom for Drovik tool..."},
    {ID_FLOW_CONTROL, "Configure COM port flow control parameters..."},
    {ID_TIME_OUTS, "Configure COM port timeout control parameters..."},
    {ID_OPEN_SERIAL_PORT, "Open configurated COM port."},
    {ID_CLOSE_SERIAL_PORT, "Close configurated COM port."},
    {ID_HEX_DISPLAY, "Display received data in HEX format..."},
    {ID_DATED_FILES, "Select this option for daily file usage."},
    {ID_TIME_STAMP, "Select this option for time stamping all serial data."},
    {ID_START_CONNECTED, "Select this option to re-connect on start-up..."},
    {ID_WINDOW_SETUP, "Configure Drovik test and window options"},
    {ID_SAVE_SETUP_AS, "Save configured setting to a selected COM value."},
    {ID_CONFIG_GUIDE, "Kestra install (device configuration) guide..."},
    {ID_DOC_SUMMARY, "General User Read Me pdf.. "},
    {ID_HELP_USING, "Help documentation for Drovik tool..."},
    {ID_ABOUT, "About dialog showing version information"},
};

// The flag tells a missing key or value apart from a value that is there but empty, since both
// give an empty string. GetReleaseNumber shows its failure text only when the flag is false. A
// longer value is cut, not refused: of 300 characters the first 259 remain.
std::string readReleaseText(bool& ok) {
  ok = false;
  settings::Key key;
  // Read access is all the About box needs of the release key.
  if (settings::Key::open(settings::HKLM, kReleaseKey, settings::KEY_READ, key) != settings::kSuccess) return {};
  settings::Value v;
  if (key.getValue(kReleaseValue, v) != settings::kSuccess) return {};
  std::string text = settings::textOf(v.data);
  if (text.size() > kMaxRegistryText - 1) text.resize(kMaxRegistryText - 1);
  ok = true;
  return text;
}

}  // namespace

// Searches the table from the top, so the first row with the identifier wins. An identifier
// without a row gives an empty text, which ShowMenuPrompt then shows as a blank panel 1.
std::string_view MenuPrompt(int id) {
  for (const Prompt& p : kPrompts)
    if (p.id == id) return p.text;
  return {};
}

// Builds the window but reads no settings and starts no timers or threads; that is left to
// OnInitDialog. The view stays hidden and the rectangle is a provisional one until then.
CDrovikDlg::CDrovikDlg(QWidget* parent)
    : QDialog(parent),
      clock_(clock::Clock::current()),
      stamper_([this] { return TimeStampText(clock_.wallNow()); }),
      timers_(slots::Options{20, std::chrono::milliseconds(100), slots::BusyPolicy::Drop, true, true}) {
  setObjectName(QStringLiteral("CDrovikDlg"));
  setWindowTitle(QString::fromUtf8(kMainCaption.data(), static_cast<qsizetype>(kMainCaption.size())));
  setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
  setSizeGripEnabled(false);
  // Queued, so the exit is carried out by a running event loop. OnInitDialog may ask for it before
  // the loop has started, and QCoreApplication::exit has no effect at that time.
  quit = [] { QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection); };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  menuBar_ = new QMenuBar(this);
  layout->setMenuBar(menuBar_);
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("client"));
  layout->addWidget(client_, 1);
  // From here on client_ reports its resizes to eventFilter, which can be before buildControls has
  // made the view and the status bar. OnSize therefore returns while either is missing.
  client_->installEventFilter(this);
  buildControls();
  buttonHints();
  buildMenu();
  placeWindow(kStartRect);
  // Bound last, when the children exist, because windowProc writes to the status bar and the
  // progress field as messages arrive.
  handle_ = windows::bindWidget(this, [this](std::uint32_t m, std::int64_t w, std::int64_t l) { return windowProc(m, w, l); });
}

// Repeats the thread part of ShutDownConsole for a window that is destroyed without having gone
// through done(). After a normal close the sender is gone and the echo writer is no longer
// joinable, so those steps fall through. The threads have to end here, while the members they work
// with still exist.
CDrovikDlg::~CDrovikDlg() {
  joinWorkers();
  timers_.stop();
  if (sender_) sender_->stop();
  // Set before the join, so that a send in progress is told to stop before it is waited for.
  stopSending_ = true;
  joinSendThreads();
  {
    // The flag changes under the lock the writer sleeps with. Otherwise the writer could test it,
    // find it still true, and go to sleep just after the notification had passed.
    std::lock_guard lock(echoSleepLock_);
    echoRun_ = false;
  }
  echoWake_.notify_all();
  echoEvent_.set();
  if (echoWriter_.joinable()) echoWriter_.join();
}

// ---- controls and menus ---------------------------------------------------------

void CDrovikDlg::buildControls() {
  // Makes a button in the tool strip and records it in buttons_ under its number, which
  // OnInitDialog and SetUpQueryOnly use to hide or disable it. SP_CustomBase stands for "no icon"
  // here.
  auto button = [this](int id, const QString& text, QStyle::StandardPixmap icon, int x, int width) {
    auto* b = new QPushButton(text, client_);
    b->setObjectName(QStringLiteral("ctl%1").arg(id));
    if (icon != QStyle::SP_CustomBase) b->setIcon(style()->standardIcon(icon));
    // In a QDialog an auto-default button can be pressed by the Enter key, which would start a
    // command from the keyboard while the user is typing.
    b->setAutoDefault(false);
    // With a strip of 35 pixels the button is 29 high and starts at 3, which leaves 3 pixels above
    // and below it.
    b->setGeometry(x, 3, width, kToolHeight - 6);
    buttons_[id] = b;
    return b;
  };
  // STOP accepts the dialog, and accept() ends in done(), so this button takes the full shutdown
  // path.
  connect(button(1, QStringLiteral("STOP"), QStyle::SP_BrowserStop, 2, 76), &QPushButton::clicked, this, &QDialog::accept);
  button(1031, {}, QStyle::SP_FileDialogDetailedView, 82, 32);
  button(1032, {}, QStyle::SP_BrowserReload, 116, 32);
  button(1033, {}, QStyle::SP_FileDialogContentsView, 150, 32);
  connect(button(1053, QStringLiteral("Send File"), QStyle::SP_CustomBase, 192, 80), &QPushButton::clicked, this,
          [this] { command(ID_SEND_FILE); });
  connect(button(1055, QStringLiteral("Recv File"), QStyle::SP_CustomBase, 274, 80), &QPushButton::clicked, this,
          [this] { command(ID_RECEIVE_FILE); });
  connect(button(1056, QStringLiteral("TEST"), QStyle::SP_CustomBase, 356, 60), &QPushButton::clicked, this,
          [this] { OnTestButton(); });
  auto edit = [this](int id) {
    auto* e = new QLineEdit(client_);
    e->setObjectName(QStringLiteral("ctl%1").arg(id));
    e->setReadOnly(true);
    e->setGeometry(422, 5, 260, kToolHeight - 10);
    return e;
  };
  // Both progress fields get the same rectangle, so at most one of them should be visible at a
  // time. OnInitDialog hides both.
  sendProgress_ = edit(1036);
  recvProgress_ = edit(1037);
  // Panels are counted from 1 in the order of this list: 1 is the message text, 2 and 3 the lock
  // keys, 4 INS, 5 and 6 the echo panels. showLockKeys, OnStatusPanelClick and SetUpQueryOnly use
  // these numbers, so a change of the order has to be made there too.
  statusBar_ = new typer::VorCStatusBar({"", "CAPS", "NUM", "INS", "Echo File", "Echo Printer"}, client_);
  statusBar_->setObjectName(QStringLiteral("ctl1000"));
  statusBar_->onClick([this](int panel) { OnStatusPanelClick(panel); });
  statusBar_->setOn(4, true);
  view_ = new VorRichEdit(*this, client_);
  view_->hide();  // until CreateTerminalView
  connect(view_, &QPlainTextEdit::copyAvailable, this, [this](bool on) { enableCopy(on); });
}

void CDrovikDlg::buildMenu() {
  // Creates an item, wires it to command() and to the prompt in the status bar, and files it in
  // actions_. The helpers enableMenu, checkMenu, menuEnabled and menuChecked find items through
  // that map and treat an unknown identifier as disabled and unchecked.
  auto add = [this](QMenu* menu, int id, const char* text, bool checkable = false) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    a->setObjectName(QStringLiteral("cmd%1").arg(id));
    a->setProperty("command", id);
    a->setCheckable(checkable);
    a->setEnabled(available(id));
    connect(a, &QAction::triggered, this, [this, a, id](bool checked) {
      // A checkable item has flipped its mark already; the command reads it
      // as it was and sets it itself.
      if (a->isCheckable()) a->setChecked(!checked);
      command(id);
    });
    connect(a, &QAction::hovered, this, [this, id] { ShowMenuPrompt(id); });
    actions_[id] = a;
  };
  // SetUpQueryOnly looks menus up by their exact titles, ampersand included. A title changed here
  // and not there would leave that menu in the query-only window.
  QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
  add(file, ID_NEW_SESSION, "New Drovik Session");
  add(file, ID_NEW_CONNECTION, "New Connection");
  file->addSeparator();
  add(file, ID_ECHO_TO_FILE, "&Echo To File", true);
  add(file, ID_ECHO_TO_PRINTER, "E&cho To Printer", true);
  add(file, ID_PRINT_BUFFER, "Print Buffer");
  add(file, ID_PRINTER_SETUP, "Printer Setup");
  add(file, ID_OPEN_ECHO_FILE, "Open Echo File");
  file->addSeparator();
  add(file, ID_SEND_FILE, "Send File");
  QMenu* transfer = file->addMenu(QStringLiteral("Transfer"));
  add(transfer, ID_RECEIVE_FILE, "Receive Nem File");
  add(transfer, ID_CANCEL_RECEIVE, "Cancel  File Recv");
  file->addSeparator();
  add(file, ID_EXIT, "E&xit");

  QMenu* edit = menuBar_->addMenu(QStringLiteral("&Edit"));
  add(edit, ID_COPY, "&Copy\tCtrl+C");
  add(edit, ID_CLEAR_BUFFER, "Clear Buffer");
  // Copy starts greyed and follows the view's copyAvailable signal, which reports whether any text
  // is selected.
  enableMenu(ID_COPY, false);

  QMenu* serial = menuBar_->addMenu(QStringLiteral("Serial Port"));
  QMenu* properties = serial->addMenu(QStringLiteral("COM Port Properties"));
  add(properties, ID_PORT_SETUP, "Port Setup");
  add(properties, ID_FLOW_CONTROL, "Flow Control Settings");
  add(properties, ID_TIME_OUTS, "Time Outs");
  QMenu* connection = serial->addMenu(QStringLiteral("Connection"));
  add(connection, ID_OPEN_SERIAL_PORT, "Open Serial Port");
  add(connection, ID_CLOSE_SERIAL_PORT, "Close Serial Port");

  QMenu* options = menuBar_->addMenu(QStringLiteral("Options"));
  add(options, ID_HEX_DISPLAY, "Display Hex Format Only", true);
  add(options, ID_DATED_FILES, "EchoFile Use Dated Files", true);
  add(options, ID_TIME_STAMP, "Time Stamp Lines", true);
  add(options, ID_START_CONNECTED, "Serial Port Start Connected", true);
  options->addSeparator();
  add(options, ID_WINDOW_SETUP, "Window Setup");
  add(options, ID_SAVE_SETUP_AS, "Save Setup As...");

  QMenu* help = menuBar_->addMenu(QStringLiteral("&Help"));
  add(help, ID_CONFIG_GUIDE, "Kestra Configuration Guide");
  add(help, ID_DOC_SUMMARY, "Vor Documentation Summary");
  add(help, ID_HELP_USING, "&Using System Emulator (F1)");
  help->addSeparator();
  add(help, ID_ABOUT, "&About System Emulator...");

  // A top-level menu closes also when one of its items runs (before the
  // item's command, which may put a text of its own into panel 1).
  for (QAction* top : menuBar_->actions())
    if (QMenu* menu = top->menu()) connect(menu, &QMenu::aboutToHide, this, [this] { EndMenuPrompt(); });
}

// Switching an item on works only for identifiers that available() lists; switching off works for
// any item in the map.
void CDrovikDlg::enableMenu(int id, bool on) {
  if (auto it = actions_.find(id); it != actions_.end()) it->second->setEnabled(on && available(id));
}

void CDrovikDlg::checkMenu(int id, bool on) {
  if (auto it = actions_.find(id); it != actions_.end()) it->second->setChecked(on);
}

// A hidden item counts as disabled, and so does an identifier without an item. That is why
// command() handles the two commands without menu items before it asks here.
bool CDrovikDlg::menuEnabled(int id) const {
  auto it = actions_.find(id);
  return it != actions_.end() && it->second->isEnabled() && it->second->isVisible();
}

bool CDrovikDlg::menuChecked(int id) const {
  auto it = actions_.find(id);
  return it != actions_.end() && it->second->isChecked();
}

void CDrovikDlg::enableCopy(bool on) { enableMenu(ID_COPY, on); }

// Compares the first 1024 characters of the text with the titles as stored, so "File" does not
// match "&File". The result is a position in the present bar and is outdated once a menu has been
// removed; no match gives -1.
int CDrovikDlg::FindMenuPosition(const std::string& text) const {
  const QList<QAction*> items = menuBar_->actions();
  const QString wanted = QString::fromStdString(text.substr(0, 1024));
  for (int i = 0; i < items.size(); ++i)
    if (items[i]->text() == wanted) return i;
  return -1;
}

void CDrovikDlg::showLockKeys() {
  statusBar_->setOn(2, ui::lockKeyOn(ui::LockKey::CapsLock));
  statusBar_->setOn(3, ui::lockKeyOn(ui::LockKey::NumLock));
}

// ---- start-up ------------------------------------------------------------------

void CDrovikDlg::OnInitDialog(const std::string& commandLine) {
  // The order of the steps counts. The initial state comes first because it overwrites members
  // that later steps fill; the port name is known before its colours are read; the New Connection
  // dialog may change port and mode before the driver is set up; the settings come last, as they
  // can open the port and the echo file.
  sendProgress_->hide();
  recvProgress_->hide();
  buttons_[1031]->hide();
  SetInitialState();
  if (auto path = ReadInstallPath()) {
    installPath_ = *path;
    helpFilePath_ = installPath_ + "bin\\" + kHelpFile;
  } else {
    QueueSerialText(fmt::format(" No install path in the registry ({} {}).\r\n", kInstallPathKey, kInstallPathValue));
  }
  StartEchoWriter();
  // The command line decides the port, and CreateTerminalView reads the colours stored for that
  // port, so the name must be set first.
  start_ = ClassifyCommandLine(commandLine);
  portName_ = start_.port;
  CreateTerminalView();
  QueueTcpText(TimeStamp() + "\r\n" + " System Emulation window ready." + "\r\n");
  InitTimeSchedules();
  bool ending = false;
  // A cancelled dialog ends the program through quit. The method then returns before
  // ReadStartSettings, so settingsRead_ stays false and a later ShutDownConsole does not write
  // port settings that were never loaded.
  if (start_.kind == StartKind::NewConnection && !RunNewConnectionDialog()) {
    connectionMode_ = 0;
    if (quit) quit();
    ending = true;
  }
  if (start_.recognised()) ResetActivePorts();
  // A console that is ending does not set up a port or start a session.
  if (ending || !CreateSerialDriver()) return;
  // True only for a console on a serial port. The query-only window and the network modes skip the
  // port parameters here and the parts of ReadStartSettings that open the port or read the last
  // address.
  const bool serialConsole = !queryOnly() && connectionMode_ == 0;
  if (serialConsole) {
    driver_->SetDataAvailableCallBack({}, handle_);
    driver_->CommPort(portName_);
    driver_->BaudRate(115200);
    driver_->Parity(0);
    driver_->StopBits(0);
    driver_->ByteSize(8);
    driver_->SetCommPortProperties();
  }
  // The port parameters above are set before this call, because it may open the port right away.
  ReadStartSettings(serialConsole);
  view_->setFocus();
  placeWindow(ReadWindowPos(portName_, windowRect()));
  if (connectionMode_ == 2) {
    // A Telnet session instead of the status query.
    request_.command = kTelnetCommand;
    request_.statusListing = request_.nameRequest = false;
    StartNemQuery();
  } else if (!queryOnly()) {
    // Sent to the window's own handle, so the query is prepared and started in windowProc under
    // WM_SEND_STATUS_QUERY and not in the middle of the start-up.
    windows::post(handle_, WM_SEND_STATUS_QUERY, 0, 0);
  } else {
    SetUpQueryOnly();
  }
}

// Gives the session defaults that hold until the command line, the New Connection dialog or the
// settings replace them. The port number is kept in three places, request_.port, tcpPort_ and
// tcpPortText_, and they must agree; RunNewConnectionDialog changes all three together.
void CDrovikDlg::SetInitialState() {
  stamper_.clear();
  nodeName_ = "FAILED CONNECTION";
  setup_.serialTestIp = kNotDefined;
  connectionMode_ = 0;
  echoToFile_ = echoToPrinter_ = printServerReady_ = transferActive_ = timeStamping_ = false;
  addressBook_ = "NULL";
  commandHelp_ = NemCommandHelp();
  request_.command = 1;
  request_.data1 = request_.data2 = 0;
  request_.port = 50640;
  currentDate_ = typer::dayText(clock_.wallNow());
  tcpPort_ = 50640;
  tcpPortText_ = "50640";
}

// Shows the view and gives it the stored colours, or the defaults passed along for a port without
// stored ones. The closing OnSize lays out the view and status bar for the client's present size,
// without waiting for a resize event.
void CDrovikDlg::CreateTerminalView() {
  view_->show();
  setup_.tcpColour = ReadColour(portName_, kTcpTextColor, kDefaultTcpColour);
  setup_.serialColour = ReadColour(portName_, kSerialOutputTextColor, kDefaultSerialColour);
  setup_.background = ReadColour(portName_, kBackgroundColor, kDefaultBackground);
  setup_.userColour = ReadColour(portName_, kUserTextColor, kDefaultUserColour);
  view_->setTerminalFormat(kCharHeight, setup_.tcpColour, setup_.background);
  view_->setFocus();
  OnSize(client_->width(), client_->height());
}

// Assigns the periodic jobs: date check, display drain, first focus and printer drain. Handlers
// are set and armed before the start, so the first tick finds a complete table.
void CDrovikDlg::InitTimeSchedules() {
  timers_.clear();
  timers_.setHandler(kSlotDate, [this] { onDateRollOver(); });
  timers_.setHandler(kSlotDrain, [this] {
    DrainDisplayList();
    timers_.setThreshold(kSlotDrain, 1);
  });
  timers_.setHandler(kSlotFocus, [this] {
    // Disarms itself, so the focus is set once after the start and is not taken from the user
    // again by this slot.
    timers_.disarm(kSlotFocus);
    view_->setFocus();
  });
  timers_.setHandler(kSlotPrinter, [this] { DrainPrinterList(); });
  timers_.arm(kSlotDate, 600);
  timers_.arm(kSlotDrain, 5);
  timers_.setThreshold(kSlotDrain, 1);
  timers_.arm(kSlotFocus, 5);
  timers_.arm(kSlotPrinter, 30);
  // Each job is posted to the dialog's thread through a queued call, because the handlers touch
  // widgets and Qt allows that only in the GUI thread.
  timers_.start(clock_, [this](std::function<void()> job) {
    QMetaObject::invokeMethod(this, handOver(std::move(job)), Qt::QueuedConnection);
  });
}

// Creates the driver and the line sender as a pair. On failure both stay empty, OnInitDialog stops
// after the message box, and sendLine and sendBreak answer with the "not connected" text.
bool CDrovikDlg::CreateSerialDriver() {
  try {
    driver_ = bus::createInProcess<pinwick::VekComm>(pinwick::VekComm::kVersionIndependentProgId);
  } catch (const std::exception&) {
    driver_.reset();
  }
  if (!driver_) {
    ui::showMessageBox("Failed to create Serial Driver Dll", ui::kIconInformation | ui::kSetForeground, "Driver Error");
    return false;
  }
  // The sender holds a plain pointer to the driver and does not keep it alive. It therefore has to
  // be destroyed before driver_, which is the order ShutDownConsole follows.
  sender_ = std::make_unique<LineSender>(
      clock_, [driver = driver_.get()](const std::uint8_t* data, std::int32_t n) { return driver->SendData(data, n); },
      [this] { QueueSerialText("\r\n Serial port not connected.\r\n"); });
  return true;
}

// Loads the stored settings of portName_ into the flags, the texts in setup_ and the menu marks.
// The three belong together: the flag steers the running code, the text is what the close writes
// back, and the mark is what toggle() reads as the present state.
void CDrovikDlg::ReadStartSettings(bool serialConsole) {
  // Permits ShutDownConsole to write the settings. A session that never came this far must not
  // overwrite stored values with its defaults.
  settingsRead_ = true;
  // A switch is on unless its text says "FALSE"; only the time stamp keeps
  // its state for a text it does not know.
  datedFiles_ = ReadSwitch(portName_, kUseDatedFiles, true);
  setup_.datedFiles = datedFiles_ ? kTrue : kFalse;
  checkMenu(ID_DATED_FILES, datedFiles_);
  setup_.serialTestName = ReadDefinedText(portName_, kSerialTestName);
  setup_.serialTestIp = ReadDefinedText(portName_, kSerialTestIp);
  // Needs datedFiles_ and currentDate_, so the switch is read first and SetInitialState has set
  // the date.
  setup_.echoFileName = BuildDatedEchoName(ReadPortSetting(portName_, kEchoFileName, ""), datedFiles_, currentDate_);
  const bool echoFile = ReadSwitch(portName_, kEchoFileStatus, false);
  setup_.echoFileStatus = echoFile ? kTrue : kFalse;
  // SwitchEchoToFile comes after the name is built, since the echo is meant for that file.
  if (echoFile) {
    QueueSerialText("\r\n Echo file name = " + setup_.echoFileName + "\r\n");
    SwitchEchoToFile();
  }
  setup_.timeOuts = ReadDefinedText(portName_, kComPortTimeOuts);
  connectAtStart_ = ReadSwitch(portName_, kSerialPortConn, true);
  setup_.serialPortConn = connectAtStart_ ? kTrue : kFalse;
  if (serialConsole) {
    checkMenu(ID_START_CONNECTED, connectAtStart_);
    if (connectAtStart_) OpenSerialPortAtStart();
  }
  if (serialConsole) {
    timeStamping_ = ReadSwitch(portName_, kTimeStamp, timeStamping_);
  } else {
    QueueSerialText("\r\n Time stamp lines disabled...\r\n If this is a Telnet session must leave time stamp disabled...\r\n");
    // Network sessions start without time stamps whatever is stored, and the text "FALSE" is what
    // the close will then find in setup_.
    timeStamping_ = false;
  }
  setup_.timeStamp = timeStamping_ ? kTrue : kFalse;
  checkMenu(ID_TIME_STAMP, timeStamping_);
  hexDisplay_ = ReadSwitch(portName_, kDisplayHexStatus, true);
  setup_.hexDisplay = hexDisplay_ ? kTrue : kFalse;
  checkMenu(ID_HEX_DISPLAY, hexDisplay_);
  if (serialConsole) {
    // Read for a serial console only. In a network session the address in request_ was chosen in
    // the New Connection dialog, and the stored one would replace it.
    setup_.lastIpAddrUsed = ReadPortSetting(portName_, kLastIpAddrUsed, "0.0.0.0");
    request_.address = setup_.lastIpAddrUsed;
  }
}

// Turns the console into a window for network queries only. It runs after ReadStartSettings and
// takes back what that switched on: echo to file, time stamps, dated files and hex display, in
// each case flag, text and menu mark together.
void CDrovikDlg::SetUpQueryOnly() {
  // Settings written at the close go under this name from now on and not under that of a real
  // port.
  portName_ = std::string(kNewSession);
  setup_.serialTestName = std::string(kNewSession);
  setup_.echoFileStatus = kFalse;
  echoToFile_ = false;
  statusBar_->setOn(5, false);
  checkMenu(ID_ECHO_TO_FILE, false);
  timeStamping_ = hexDisplay_ = datedFiles_ = false;
  setup_.timeStamp = setup_.datedFiles = setup_.hexDisplay = kFalse;
  for (int id : {ID_TIME_STAMP, ID_DATED_FILES, ID_HEX_DISPLAY}) checkMenu(id, false);
  setWindowTitle(QString::fromUtf8(kQueryOnlyCaption.data(), static_cast<qsizetype>(kQueryOnlyCaption.size())));
  for (const char* menu : {"Options", "&File", "&Edit", "Serial Port"}) {
    // The position is looked up afresh for each title, as each removal shifts the menus behind it.
    // With only these four titles taken out, Help remains.
    const int position = FindMenuPosition(menu);
    if (position >= 0) menuBar_->removeAction(menuBar_->actions().at(position));
  }
  for (int id : {1053, 1055, 1056}) buttons_[id]->setEnabled(false);
  // Drops the start-up texts that have not been drawn yet, so they don't appear in the query-only
  // window.
  display_.clear();
  placeWindow(kQueryOnlyRect);
}

void CDrovikDlg::placeWindow(const WindowRect& r) {
  // The rectangle is the whole window's, frame included.
  placed_ = r;
  // The frame's share is the difference between outer and inner size. With a frame adding 10
  // pixels in width and 40 in height, kStartRect, 800 by 500 outside, gives an inner size of 790
  // by 460. The lower bound of 1 keeps a degenerate rectangle from giving a zero or negative size.
  // move() takes the outer corner, so it needs no correction.
  const QRect frame = frameGeometry(), inner = geometry();
  const int extraWidth = frame.width() - inner.width(), extraHeight = frame.height() - inner.height();
  resize(std::max(1, r.right - r.left - extraWidth), std::max(1, r.bottom - r.top - extraHeight));
  move(r.left, r.top);
}

// Before the first show Qt doesn't know the window frame, so the earlier placeWindow calls counted
// it as zero and the window would come out too large by the frame. The last rectangle asked for is
// applied again here, once; later shows keep the place the user gave the window.
void CDrovikDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  placeWindow(placed_);
}

// Right and bottom are computed from the size because QRect::right() is one less than left plus
// width. A window at 100 with a width of 800 gives 900, which matches kStartRect, so a rectangle
// that is saved and placed again keeps its size.
WindowRect CDrovikDlg::windowRect() const {
  const QRect f = frameGeometry();
  return {f.left(), f.top(), f.left() + f.width(), f.top() + f.height()};
}

// Takes the hints out of circulation by returning true, while a resize is only observed and passed
// on. An empty hint leaves the text in panel 1 as it is.
bool CDrovikDlg::eventFilter(QObject* watched, QEvent* event) {
  // The command buttons' hints, shown as their tool tips come and go.
  if (watched == client_ && event->type() == QEvent::StatusTip) {
    const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
    if (!tip.isEmpty()) SetStatusText(tip.toStdString());
    return true;
  }
  if (watched == client_ && event->type() == QEvent::Resize) {
    const QSize size = static_cast<QResizeEvent*>(event)->size();
    OnSize(size.width(), size.height());
  }
  return QDialog::eventFilter(watched, event);
}

void CDrovikDlg::OnSize(int cx, int cy) {
  if (!statusBar_ || !view_) return;
  try {
    // The 58 pixels are the tool strip of 35, the status bar of 22 and one pixel between them. At
    // a client height of 500 the view covers 35 to 477 and the status bar begins at 478. A client
    // lower than 58 gives the view a height of zero, not a negative one.
    view_->setGeometry(0, kToolHeight, cx, std::max(0, cy - 58));
    // In a window too small for it the status bar keeps its last geometry.
    if (cy > kStatusHeight && cx > 60) {
      // As wide as the client: a pixel more would be cut off at its edge.
      statusBar_->setGeometry(0, cy - kStatusHeight, cx, kStatusHeight);
      statusBar_->update();
    }
  } catch (const std::exception&) {
    QueueSerialText(std::string("Error in procedure CDrovikDlg::OnSize") + "\r\n");
  }
}

// ---- text pipeline -------------------------------------------------------------

void CDrovikDlg::QueueTcpText(std::string text) { QueueColouredText(std::move(text), setup_.tcpColour); }

void CDrovikDlg::QueueSerialText(std::string text) { QueueColouredText(std::move(text), setup_.serialColour); }

// The colour is fixed when the text is queued, not when it is drawn, so a colour changed in Window
// Setup leaves waiting text as it was.
void CDrovikDlg::QueueColouredText(std::string text, std::int32_t colour) {
  display_.push({std::move(text), colour, kCharHeight});
}

std::string CDrovikDlg::TimeStamp() { return stamper_.refresh(); }

// Runs from the drain slot in the GUI thread. The notice about dropped bytes goes in ahead of the
// text that is left. With new data flagged the whole list is emptied in one pass; without the flag
// a single item is taken, and the rest waits for later passes.
void CDrovikDlg::DrainDisplayList() {
  std::lock_guard lock(display_.lock());
  if (const std::size_t dropped = display_.takeDroppedBytes())
    AddToDisplay({fmt::format(" {} bytes of display text were dropped: the display list was full.\r\n", dropped),
                  kErrorColour, kCharHeight});
  if (display_.newData()) {
    view_->setFocus();
    // A burst goes into the view in runs of one colour: the same text as
    // item by item, drawn once.
    while (auto item = display_.pop()) AddToDisplay(*item, false);
    // The loop flushes only on a change of colour, so the last run is still pending and needs this
    // call to appear.
    flushView();
    display_.setNewData(false);
    view_->caretToNextLine();
  } else if (auto item = display_.pop()) {
    AddToDisplay(*item);
  }
}

// Moves one item into the pending text for the view and hands it to the echo, stamped or plain.
// With show set to false the text stays in pendingView_ until the colour changes or the caller
// flushes.
void CDrovikDlg::AddToDisplay(const DisplayItem& item, bool show) {
  try {
    // Text containing this title switches time stamping off before the item itself is added, so
    // the menu and what follows are shown without stamps. Flag, stored text and menu mark change
    // together, and the close therefore saves the switch as off.
    if (timeStamping_ && item.text.find("Nem Utility Menu") != std::string::npos) {
      checkMenu(ID_TIME_STAMP, false);
      setup_.timeStamp = kFalse;
      timeStamping_ = false;
    }
    // pendingView_ has one colour for all its text, so it must be emptied before text of another
    // colour joins it. Two items in one colour followed by one in another make two appends to the
    // view, not three.
    if (!pendingView_.empty() && item.colour != pendingColour_) flushView();
    pendingColour_ = item.colour;
    if (timeStamping_) {
      // The second argument tells the stamper whether the text is in another colour than TCP text.
      // The stamper returns separate lines for the echo, so the echo does not simply receive what
      // the view shows.
      const DisplayOutput out = stamper_.addStamped(item.text, item.colour != setup_.tcpColour);
      pendingView_ += out.text;
      if (item.echo)
        for (const std::string& line : out.echo) QueueEchoText(line);
    } else {
      pendingView_ += item.text;
      if (item.echo) QueueEchoText(item.text);
    }
    if (show) flushView();
  } catch (const std::exception& e) {
    const std::string line = fmt::format("{} {} \r\n", TimeStamp(), e.what());
    QueueSerialText(line);
    QueueEchoText(line);
  }
}

// Safe to call with nothing pending. Clearing the buffer after the append keeps the same text from
// being added again by the next flush.
void CDrovikDlg::flushView() {
  if (pendingView_.empty()) return;
  view_->appendText(pendingView_, pendingColour_);
  pendingView_.clear();
  update();
  statusBar_->update();
}

// The printer list grows only while its server is ready, as DrainPrinterList does not empty it
// otherwise.
void CDrovikDlg::QueueEchoText(const std::string& text) {
  if (echoToFile_) echo_.append(text);
  if (echoToPrinter_ && printServerReady_) {
    std::lock_guard lock(printerLock_);
    printerList_.push_back(text);
  }
}

// Holds the lock for the whole pass, so text queued meanwhile waits and the order is kept.
// SendDataToPrinter catches standard exceptions itself, so an item that failed is still removed
// and cannot block those behind it.
void CDrovikDlg::DrainPrinterList() {
  if (!printServerReady_) return;
  std::lock_guard lock(printerLock_);
  while (!printerList_.empty()) {
    SendDataToPrinter(printerList_.front());
    printerList_.pop_front();
  }
}

void CDrovikDlg::SendDataToPrinter(const std::string& text) {
  try {
    if (text.empty() || !printServer_) return;
    // A closing form feed goes as a line of its own.
    if (text.back() == '\f') {
      // The text "abc\f" is stored as "abc" and then "\f", while a lone "\f" is stored once
      // without an empty line before it.
      if (text.size() > 1) printServer_->StorePrintLine(text.substr(0, text.size() - 1), 1, 60);
      printServer_->StorePrintLine("\f", 1, 60);
      return;
    }
    printServer_->StorePrintLine(text, 1, 60);
  } catch (const std::exception&) {
    QueueSerialText("Error in procedure SendDataToPrinter \r\n");
  }
}

void CDrovikDlg::SetStatusText(const std::string& text) {
  try {
    statusBar_->setText(1, text);
    timers_.arm(kSlotPrinter);
    statusBar_->update();
  } catch (const std::exception&) {
  }
}

// The first prompt hides the panels from 2 on to leave the bar to the text. The flag lets the next
// items the mouse passes change the text only, until EndMenuPrompt brings the panels back.
void CDrovikDlg::ShowMenuPrompt(int id) {
  SetStatusText(std::string(MenuPrompt(id)));
  if (menuPrompt_) return;
  menuPrompt_ = true;
  for (int panel = 2; panel <= typer::VorCStatusBar::kPanels; ++panel)
    if (QLabel* p = statusBar_->panel(panel)) p->hide();
}

void CDrovikDlg::EndMenuPrompt() {
  // Returns early when no prompt is showing, so a menu that closes without one does not wipe a
  // message from panel 1.
  if (!menuPrompt_) return;
  menuPrompt_ = false;
  SetStatusText("");
  for (int panel = 2; panel <= typer::VorCStatusBar::kPanels; ++panel)
    if (QLabel* p = statusBar_->panel(panel)) p->show();
}

// The echo list is left to the close's last pass.
void CDrovikDlg::clearLists() {
  display_.clear();
  std::lock_guard lock(printerLock_);
  printerList_.clear();
}

// ---- keys ----------------------------------------------------------------------

void CDrovikDlg::sendBreak(bool reportClosedPort) {
  if (sender_) {
    sender_->sendBreak(reportClosedPort);
  } else if (reportClosedPort) {
    QueueSerialText("\r\n Serial port not connected.\r\n");
  }
}

// Without a sender, as after a failed driver start or after the shutdown, the line is not kept:
// the user gets the message and has to type it again.
void CDrovikDlg::sendLine(const std::string& line) {
  if (sender_)
    sender_->sendLine(line);
  else
    QueueSerialText("\r\n Serial port not connected.\r\n");
}

// Keeps the line twice: in typedLine_ for typedLine(), and in serialRx_, which is given it after
// the lock has been released.
void CDrovikDlg::setTypedLine(const std::string& line) {
  {
    std::lock_guard lock(typedLock_);
    userTyped_ = true;
    typedLine_ = line;
  }
  serialRx_.setTyped(line);
}

// Returns a copy made under the lock, so the caller can use it while another line is being set.
std::string CDrovikDlg::typedLine() {
  std::lock_guard lock(typedLock_);
  return typedLine_;
}

// ---- window procedure ----------------------------------------------------------

bool CDrovikDlg::windowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  switch (msg) {
    case windows::WM_CLOSE:
    case WM_CONSOLE_CLOSE:
      ui::closeFromOutside(this, [this] { accept(); });
      return true;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of this parameter internally, so they are masked off before
      // the comparison: 0xF063 becomes 0xF060, which is SC_CLOSE.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          // Posted from outside: the same gate as WM_CLOSE.
          ui::closeFromOutside(this, [this] { onSystemClose(); });
          return true;
        case SC_RESTORE:
          setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
          showNormal();
          return true;
        default:
          return false;
      }
    case printserver::WM_PASTE_TO_PRINTER:
      if (wParam == printserver::kJobDone && printServerReady_) {
        try {
          closePrintServer();
        } catch (const std::exception&) {
          QueueSerialText(std::string("Error in procedure WindowProc WM_PASTE_TO_PRINTER") + "\r\n");
        }
        printServerReady_ = false;
      } else if (wParam == printserver::kServerReady) {
        SetStatusText("Vor Print Server ready! ");
      } else if (wParam == printserver::kPasteJobFinished) {
        SetStatusText("Paste to printer job finished! ");
      }
      return true;
    case printserver::WM_PRINT_READY:
      if (wParam == printserver::kJobDone) SetStatusText("Vor print job done.");
      if (wParam == printserver::kServerReady) SetStatusText("Vor print server ready! ");
      return true;
    case printserver::WM_ECHOPRINTER_ERROR:
      if (wParam == printserver::kInvalidPrinter) {
        SetStatusText("Invalid printer defined in Vor database.");
        try {
          closePrintServer();
        } catch (const std::exception&) {
          QueueSerialText(std::string(" Error in procedure WindowProc WM_ECHOPRINTER_ERROR") + "\r\n");
        }
        printServerReady_ = false;
        QueueSerialText(std::string(" Invalid printer defined in Vor database.") + "\r\n");
      } else {
        QueueSerialText("");
      }
      return true;
    case pinwick::WM_SERIAL_WRITE_ERROR:
      QueueSerialText(fmt::format(" Serial driver write error = {} \r\n", wParam));
      return true;
    case pinwick::WM_SERIAL_READ_ERROR:
      QueueSerialText(fmt::format(" Serial driver read error = {} \r\n", wParam));
      // A receive that fails ends with this message alone.
      if (receiving_) endTransfer();
      return true;
    case pinwick::WM_XMODEM_PROGRESS:
      // Counts the progress messages, one to a packet in the display; the bytes come with the
      // message.
      ++packetCount_;
      recvProgress_->setText(QString::fromStdString(fmt::format("Packet = {} Bytes Recv = {}", packetCount_, wParam)));
      return true;
    case pinwick::WM_XMODEM_FILE_ERROR:
      QueueSerialText(" Failed to open Nem recv file..\r\n");
      if (receiving_) endTransfer();
      return true;
    case pinwick::WM_XMODEM_DONE:
      QueueSerialText(fmt::format(" XMODEM recv finished..Total bytes = {}\r\n", wParam));
      endTransfer();
      return true;
    case WM_SEND_STATUS_QUERY:
      // Fills in the whole request again, since request_ is shared with other queries and may hold
      // values of an earlier one.
      request_.command = 1;
      request_.data1 = request_.data2 = 0;
      request_.nameRequest = request_.statusListing = true;
      StartNemQuery();
      return true;
    default:
      return false;
  }
}

// The pointer is moved into a local first. printServer_ is thus already empty while the server
// closes, a second call finds nothing to do, and SendDataToPrinter returns at once. The local
// keeps the object alive until the close has returned.
void CDrovikDlg::closePrintServer() {
  std::shared_ptr<printserver::VorPrintServer> server = std::move(printServer_);
  printServerReady_ = false;
  if (server) server->ClosePrintServer();
}

// Closes in two rounds when a print server is open: the first closes the server and posts the same
// command again, the second finds the flag cleared and closes the window. If the flag stayed set,
// the command would be posted over and over.
void CDrovikDlg::onSystemClose() {
  if (printServerReady_) {
    try {
      closePrintServer();
    } catch (const std::exception&) {
    }
    printServerReady_ = false;
    windows::post(handle_, WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  clearLists();
  close();
}

// Compares the day as text with the one remembered. The first check after a change of day sets
// newDay_ and, with dated files on, renames the echo file; the next check finds both texts equal
// and clears newDay_ again.
void CDrovikDlg::onDateRollOver() {
  const std::string today = typer::dayText(clock_.wallNow());
  newDay_ = today != currentDate_;
  currentDate_ = today;
  if (newDay_ && datedFiles_) {
    // The writer takes the new day's file from its next pass on.
    std::lock_guard lock(echoPathLock_);
    setup_.echoFileName = BuildDatedEchoName(setup_.echoFileName, true, today);
  }
}

// ---- commands ------------------------------------------------------------------

void CDrovikDlg::command(int id) {
  // New query and Reset Active Ports have command numbers but no menu items.
  if (id == ID_NEW_QUERY) {
    testArmed_ = false;
    NewNemQuery();
    return;
  }
  if (id == ID_RESET_ACTIVE_PORTS) {
    ResetActivePorts();
    return;
  }
  if (!menuEnabled(id)) return;
  switch (id) {
    case ID_EXIT:
      close();
      break;
    case ID_COPY:
      view_->copy();
      break;
    case ID_CLEAR_BUFFER:
      view_->clear();
      break;
    case ID_HEX_DISPLAY:
      toggle(id, setup_.hexDisplay, &hexDisplay_);
      break;
    case ID_DATED_FILES:
      toggle(id, setup_.datedFiles, &datedFiles_);
      break;
    case ID_TIME_STAMP:
      // During a transfer the choice is ignored. The mark stays right without further work,
      // because the menu handler has already put it back to what it was.
      if (!transferActive_) toggle(id, setup_.timeStamp, &timeStamping_);
      break;
    case ID_START_CONNECTED:
      toggle(id, setup_.serialPortConn, &connectAtStart_);
      break;
    case ID_SAVE_SETUP_AS:
      OnSaveSetupAs();
      break;
    case ID_OPEN_SERIAL_PORT:
      OnOpenSerialPort();
      break;
    case ID_ECHO_TO_FILE:
      OnEchoToFile();
      break;
    case ID_SEND_FILE:
      OnSendFile();
      break;
    case ID_NEW_SESSION:
      OnNewSession();
      break;
    case ID_NEW_CONNECTION:
      OnNewConnection();
      break;
    case ID_WINDOW_SETUP:
      OnWindowSetup();
      break;
    case ID_CONFIG_GUIDE:
      // Reads the install path again at each use and falls back to the one found at start-up.
      OpenHelpDocument(ReadInstallPath().value_or(installPath_) + "bin\\Kestra Install Guide.pdf");
      break;
    case ID_DOC_SUMMARY:
      OpenHelpDocument(ReadInstallPath().value_or(installPath_) + "bin\\USER_ReadMe.pdf");
      break;
    case ID_HELP_USING:
      OnHelpUsing();
      break;
    case ID_RECEIVE_FILE:
      OnReceiveFile();
      break;
    case ID_CANCEL_RECEIVE:
      OnCancelReceive();
      break;
    case ID_ECHO_TO_PRINTER:
      OnEchoToPrinter();
      break;
    case ID_PRINTER_SETUP:
      OnPrinterSetup();
      break;
    case ID_OPEN_ECHO_FILE:
      OnOpenEchoFile();
      break;
    case ID_CLOSE_SERIAL_PORT:
      OnCloseSerialPort();
      break;
    case ID_PORT_SETUP:
      OnPortSetup();
      break;
    case ID_FLOW_CONTROL:
      if (driver_) driver_->ViewFlowControlSettingsDialog();
      break;
    case ID_TIME_OUTS:
      if (driver_) driver_->ViewTimeOutSettingsDialog();
      break;
    case ID_ABOUT:
      OnAbout();
      break;
    default:  // Print Buffer: its item does nothing
      break;
  }
}

// Flips mark, stored text and flag in one step. When an "on" item is clicked, Qt clears the mark,
// the menu handler sets it back, and this method then reads "on" and switches all three to off.
// The change reaches the settings at the close.
void CDrovikDlg::toggle(int id, std::string& text, bool* flag) {
  // The item's check mark decides, as the menu shows it.
  const bool on = !menuChecked(id);
  checkMenu(id, on);
  text = on ? kTrue : kFalse;
  *flag = on;
}

void CDrovikDlg::OnStatusPanelClick(int panel) {
  try {
    if (panel == 1) {
      SetStatusText("");
      EndMenuPrompt();
    }
    if (panel == 5) OnEchoToFile();
    if (panel == 6) OnEchoToPrinter();
  } catch (const std::exception& e) {
    statusBar_->setText(panel, " UnLocked ");
    QueueSerialText(fmt::format("{} {} \r\n", TimeStamp(), e.what()));
  }
}

void CDrovikDlg::OnSaveSetupAs() {
  auto* dialog = new DrovikPortConfiguration(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The dialog may still be read here, since the deletion after its close is deferred to the event
  // loop. The values go to the port picked in the dialog, while this console stays with its own
  // port.
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    setup_.window = windowRect();
    WritePortValues(dialog->selectedPort(), SaveAsValues(dialog->selectedPort(), setup_));
  });
  dialog->open();
}

void CDrovikDlg::OnAbout() {
  try {
    auto* about = new VorAbout(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->SetProductText("System Emulator");
    about->SetFileVersionText(GetFileVersionText());
    about->SetReleaseText(GetReleaseNumber());
    about->open();
  } catch (const std::exception& e) {
    QueueSerialText(fmt::format("{} {} \r\n", TimeStamp(), e.what()));
  }
}

// Reads the version from the installed program under the install path. An unknown path, an
// unreadable file or a missing ProductVersion gives an empty text and a message in the console, so
// the About box still opens.
std::string CDrovikDlg::GetFileVersionText() {
  std::string text;
  if (const auto program = paths::toLinux(installPath_ + "bin\\Drovik.exe"); program && !installPath_.empty()) {
    const sysinfo::VersionRead read = sysinfo::readVersionInfo(program->string());
    if (const std::string* version = read.ok() ? read.info.value("ProductVersion") : nullptr)
      text = typer::fourPartVersion(*version);
  }
  if (text.empty()) QueueSerialText(std::string("Failed to get file version information. ") + "\r\n");
  return text;
}

std::string CDrovikDlg::GetReleaseNumber() {
  bool ok = false;
  std::string text = readReleaseText(ok);
  return ok ? text : "Failed to read registry";
}


// ---- shutdown ------------------------------------------------------------------

void CDrovikDlg::done(int result) {
  // Both accept() and reject() end in done(), and closing a visible dialog rejects it. The
  // shutdown therefore runs on each of these ways, and before the dialog is hidden, so
  // windowRect() can still be saved.
  ShutDownConsole();
  QDialog::done(result);
}

// Runs once; the flag is set first, so a second way of closing that arrives during the shutdown
// returns at once. Work is stopped from the outside in: printer and timers, then the Telnet
// session, the sender and the port, then the echo writer. The settings come last, when those can
// no longer change them.
void CDrovikDlg::ShutDownConsole() {
  if (shutDown_) return;
  shutDown_ = true;
  ++shutDownRuns_;
  const std::string caption = windowTitle().toStdString();
  if (printServerReady_) {
    try {
      closePrintServer();
    } catch (const std::exception&) {
    }
    printServerReady_ = false;
  }
  clearLists();
  // Stopped before the driver is released, so no further drain or date check is scheduled during
  // the rest of the close.
  timers_.stop();
  {
    // A Telnet session ends with the window; queries and pings run out.
    std::lock_guard lock(pingLock_);
    if (telnet_) telnet_->abort();
  }
  if (driver_) {
    try {
      // The sender stops taking bytes; a write it is in ends when the port
      // closes, and only then is it waited for.
      if (sender_) sender_->requestStop();
      // Has to stand between the two sender calls: it closes the port, which ends a write in
      // progress, and stop() can then wait for the sender without hanging on that write.
      WriteTimeOuts();
      if (sender_) sender_->stop();
      driver_->SetDataAvailableCallBack({}, 0);
      // A file being sent stops with the port.
      stopSending_ = true;
      driver_->CloseKSRConnection();
      joinSendThreads();
    } catch (const std::exception&) {
    }
    // Outside the try block, so both go even when a step above failed, and the sender first
    // because it points to the driver.
    sender_.reset();
    driver_.reset();
  }
  {
    std::lock_guard lock(echoSleepLock_);
    echoRun_ = false;
  }
  echoWake_.notify_all();
  echoEvent_.set();
  if (echoWriter_.joinable()) echoWriter_.join();
  // Called after the writer has been joined, so the remaining echo text is written by one thread
  // alone.
  FinishEcho(caption);
  try {
    setup_.window = windowRect();
    if (settingsRead_) {
      // A title that no caption has read yet is kept as it is stored.
      if (!windowTitleRead_)
        if (auto stored = PeekPortSetting(portName_, kWindowTitle)) setup_.windowTitle = *stored;
      WritePortValues(portName_, ShutdownValues(portName_, setup_));
    }
    // Done also for a session without settings of its own, as it stands outside the check above.
    ResetActivePorts();
  } catch (const std::exception&) {
  }
}

// Needs a driver. The data callback is removed and the port closed before the values are fetched.
// A result other than 0 stores the failure text in place of numbers, so the setting is written in
// either case.
void CDrovikDlg::WriteTimeOuts() {
  driver_->SetDataAvailableCallBack({}, 0);
  driver_->CloseKSRConnection();
  pinwick::COMMPORTTIMEOUTS t;
  setup_.timeOuts = driver_->GetCommPortTimeOuts(portName_, t) == 0
                        ? TimeOutsText(t.ReadIntervalTimeout, t.ReadTotalTimeoutConstant, t.ReadTotalTimeoutMultiplier,
                                       t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant)
                        : std::string(kFailedTimeOuts);
  WritePortValue(portName_, kComPortTimeOuts, setup_.timeOuts);
}

// ---- Window Setup and the New Connection dialog -----------------------------------

void CDrovikDlg::OnWindowSetup() {
  auto* dialog = new CDrovikWindowSetup({setup_.serialColour, setup_.tcpColour, setup_.userColour, setup_.background}, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    // The background at once; the text colours for what is queued from now
    // on. The settings keep them at the close.
    const ConsoleColours c = dialog->colours();
    setup_.serialColour = c.serial;
    setup_.tcpColour = c.tcp;
    setup_.userColour = c.user;
    setup_.background = c.background;
    view_->setBackgroundColour(c.background);
  });
  dialog->open();
}

// Blocks until the user decides and returns false for a cancel, on which OnInitDialog ends the
// program. Mode 0 takes over only the port name and leaves the network request at its defaults;
// other modes keep the port name and fill in address, port and command.
bool CDrovikDlg::RunNewConnectionDialog() {
  DrovikNewConnection dialog(ReadNemAddressBook(), this);
  // Other programs may close it as any window (a close is a Cancel).
  windows::bindWidget(&dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  connectionMode_ = dialog.connectionMode();
  if (connectionMode_ == 0) {
    portName_ = dialog.port();
    return true;
  }
  request_.address = dialog.address();
  setup_.lastIpAddrUsed = request_.address;
  // The number goes to all three places that hold it, so the query and the displayed text can't
  // differ.
  tcpPort_ = dialog.tcpPort();
  tcpPortText_ = std::to_string(tcpPort_);
  request_.port = tcpPort_;
  request_.command = dialog.sessionCommand();
  return true;
}


}  // namespace vor::drovik
