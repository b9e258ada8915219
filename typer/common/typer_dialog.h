// CTolvaneDlg: the typer's one window. It shows what the node prints on the
// paper window (CVorRichEdit), sends the operator's lines and breaks back
// through the network link control, keeps its deferred and periodic work in
// twenty soft timers on one 10 ms tick of vor::clock, and echoes printed
// lines to the print server. The same dialog serves every typer build; what
// differs between builds is in TyperBuild.
//
//   vor::typer::CTolvaneDlg dlg;                 // the input-output build
//   dlg.initDialog("12:I/O TYPER");              // configuration row 12
//   dlg.show();
//
// Other programs reach it through the window broker: its caption is the
// configured window title (after link-up "<node id> <title>"), and it takes
// the link control's notices 0x531-0x535, the print server's 0x502-0x504,
// 0x501 (draw the queued lines now), WM_SYSCOMMAND (SC_CLOSE, SC_MINIMIZE,
// SC_MAXIMIZE, SC_RESTORE) and WM_CLOSE. A WM_CLOSE is refused once the
// operator has sent a line or a break (until a system close clears that) and
// while the echo print server is up.
//
// Controls by object name: the paper window "CVorRichEdit", the status bar
// "VorCStatusBar" with panels "panel1" to "panel7", the stop light
// "StatusLamp", menu items "cmd<command number>" (each carrying its number
// in the property "command").
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <condition_variable>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config_control/malvordata/row_loader.h"
#include "executive_services/common/message_log_client.h"
#include "outside/link_control/link_control.h"
#include "platform/clock/clock.h"
#include "platform/echo/echo_file.h"
#include "platform/paths/paths.h"
#include "platform/slots/slots.h"
#include "typer/common/find_what.h"
#include "typer/common/receive_filter.h"
#include "typer/common/serial_receive.h"
#include "typer/common/typer_texts.h"
#include "typer/common/worker_event.h"

class QAction;
class QMenu;

namespace vor::ui {
class StatusLamp;
}
namespace vor::printserver {
class VorPrintServer;
}
namespace vor::pinwick {
class VekComm;
}

namespace vor::typer {

class CVorRichEdit;
class VorCStatusBar;

// Window messages the dialog takes.
inline constexpr std::uint32_t WM_DRAIN_DISPLAY = 0x501;
inline constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr std::int64_t SC_MINIMIZE = 0xF020;
inline constexpr std::int64_t SC_MAXIMIZE = 0xF030;
inline constexpr std::int64_t SC_CLOSE = 0xF060;
inline constexpr std::int64_t SC_RESTORE = 0xF120;

// Command numbers of the main menu.
enum Command : int {
  ID_ECHO_TO_FILE = 32771,
  ID_ECHO_TO_PRINTER = 32772,
  ID_PRINT_BUFFER = 32773,
  ID_COPY = 32774,
  ID_PASTE_TO_FILE = 32775,
  ID_PASTE_TO_PRINTER = 32776,
  ID_SELECT_ALL = 32777,
  ID_FIND = 32778,
  ID_MAXIMIZE = 32780,
  ID_MID_SIZE = 32781,
  ID_QUARTER_SCREEN = 32782,
  ID_MINIMIZE = 32783,
  ID_FONT_LARGER = 32784,
  ID_FONT_SMALLER = 32785,
  ID_EMULATOR_DETAIL = 32786,
  ID_BEEP_NOT_MINIMIZED = 32787,
  ID_BEEP_ALWAYS = 32788,
  ID_BEEP_NEVER = 32789,
  ID_RATE_FAST = 32790,
  ID_RATE_NORMAL = 32791,
  ID_RATE_SLOW = 32792,
  ID_PORTRAIT = 32794,
  ID_LANDSCAPE = 32795,
  ID_CLEAR_BUFFER = 32796,
  ID_OPEN_ECHO_FILE = 32798,
  ID_HELP_USING = 32799,
  ID_FIND_NEXT = 32801,
  ID_PRINTER_SETUP = 32802,
  ID_PORT_SETUP = 32802,          // the serial build's number for it
  ID_OPEN_SERIAL_PORT = 32806,    // serial build
  ID_CLOSE_SERIAL_PORT = 32807,   // serial build
  ID_SERIAL_PRINTER_SETUP = 32808,
  ID_LOG_ALL_RO = 32803,
  ID_LOG_THIS_RO = 32804,
  ID_LOG_ALL = 32805,
  ID_LOG_THIS = 32806,
  ID_PASTE = 57637,
  ID_ABOUT = 57664,
  ID_EXIT = 57665,
};

// Soft timer slots.
enum Slot : int {
  kSlotStopLight = 0,
  kSlotReconnect = 1,
  kSlotDrain = 2,
  kSlotHoldRelease = 3,
  kSlotEchoPrintServer = 4,
  kSlotDayCheck = 5,
  kSlotTrim = 6,
};

// Beep modes and window size states.
inline constexpr int kBeepWhenNotMinimized = 36;
inline constexpr int kBeepAlways = 37;
inline constexpr int kBeepNever = 38;
inline constexpr int kSizeMaximized = 17;
inline constexpr int kSizeMinimized = 19;
inline constexpr int kSizeRestored = 39;

// Window icons.
inline constexpr int kIconConnected = 129;
inline constexpr int kIconConfigured = 141;
inline constexpr int kIconConnecting = 143;

// What one device number of the configuration row makes of the window: the
// type word of the echo file name, the help file and the window icon (0:
// none).
struct DeviceIdentity {
  std::int32_t number = 0;
  std::string typeWord;
  std::string helpFile;
  int icon = 0;
};

// What makes one typer build different from another.
struct TyperBuild {
  std::string program = "Brimso";  // Bin\<program>.exe, named in errors
  std::string releaseKey = "SOFTWARE\\Brakmoor\\Kestra\\Release Numbers\\Brimso";
  std::string releaseValue = "BRIMSO";
  std::string headerTitle = "Kestra I/O Typer Emulation Window";
  // The device numbers this build knows; any other gets otherTypeWord.
  std::vector<DeviceIdentity> devices = {{0, "Brimso", "User_CH07_Brimso.pdf", kIconConfigured}};
  DeviceIdentity otherDevice = {-1, "BAD DEVICE TYPE", "", 0};
  int textLimit = 600000;          // characters the paper window keeps
  std::string usingItem = "&Using I/O Typer \tF1";
  std::string aboutItem = "&About I/O Typer...";
  std::string aboutTitle = "Kestra I/O Typer Emulation";

  // Status panels (1-based) and what each shows; 0 where the build has none.
  std::vector<std::string> panels = {"Status", "CAPS", "NUM", "INS", "Echo File", "Echo Printer", "Locked"};
  int echoFilePanel = 5;
  int echoPrinterPanel = 6;
  int holdPanel = 7;
  bool keyPanels = true;     // CAPS, NUM and INS on panels 2 to 4
  int ratePanel = 0;         // "Fast", "Normal" or "Slow"
  int orientationPanel = 0;  // "Portrait" or "Landscape", changed by a click

  // Menus.
  bool pasteItem = true;
  int logAllId = 32805;
  int logThisId = 32806;
  std::string clearBufferItem = "Clear &Buffer";
  bool menuHelp = false;  // help texts on panel 1 for the highlighted item

  // The operator sends nothing: typing, Enter and Escape stay local.
  bool readOnly = false;
  // Link failures: every LinkError shows its two lines (else only the first
  // after a link-up); a reconnect period fixed for the program's life (0:
  // the notices' own periods).
  bool reportEveryLinkError = false;
  int reconnectTicks = 0;
  // Slot 6 trims the paper window every so many ticks (0: no trim slot).
  int trimTicks = 0;
  // Receive: the " INPER" prompt rule, and whether a display line is cut
  // only when longer than its width (else from the width on).
  bool promptRule = true;
  bool cutOnlyLonger = false;
  bool indicatorOnData = true;
  // The connecting icon is set before the first connect (else the
  // configured icon stays until the first link notice).
  bool iconWhileConnecting = true;
  // Copy and Select All hold the display first.
  bool holdOnCopy = true;
  std::int32_t fontStep = 15;  // twips per Increase/Decrease Font Size

  // Start-up and run failures (no message log, no configuration row, an
  // escaped exception) are shown in boxes; otherwise on the paper, or not.
  bool failureBoxes = false;
  // A failure inside the window procedure is dropped without a box.
  bool quietWindowProc = false;
  // 0x501 draws the queued lines at once (else the message is not taken).
  bool drainOnMessage = true;
  // The print server's paste notices 0x102 and 0x103 on panel 1.
  std::string pasteReadyText = "Vor Print Server ready! ";
  std::string pasteFinishedText = "Paste to printer job finished! ";

  // Texts that differ between builds.
  std::string headerLead = "\r\n\r\n";
  bool emptyEchoPathAllowed = false;
  const char* invalidEchoIndent = " ";
  bool setupErrorNamesPrinter = true;
  bool compactPrinterNotice = false;

  // The serial build: the node is reached through a serial port instead of
  // the link; received lines reach the echo printer in batches from slot 6,
  // every so many ticks; the screen buffer size is kept within 5..2500.
  bool serial = false;
  int printerFlushTicks = 0;
  bool clampScreenBuffer = false;
};

// One line waiting for the paper window.
struct DisplayLineEntry {
  std::string text;
  std::int32_t colour = 0;  // 0x00BBGGRR
  std::int32_t fontSize = 0;  // twips
};

class CTolvaneDlg : public QMainWindow {
 public:
  explicit CTolvaneDlg(TyperBuild build = {}, QWidget* parent = nullptr);
  ~CTolvaneDlg() override;

  // Dialog initialisation with the program's command line: the message log,
  // the worker threads, the configuration row, the paper window, the soft
  // timers, the header block and the first connect. Throws what a step of
  // it throws.
  // Test-only: with kFailStartVariable set (not empty) it throws once the
  // worker threads run, as a step that fails there would.
  void initDialog(const std::string& commandLine);
  static constexpr char kFailStartVariable[] = "VOR_FAIL_TYPER_START";

  // ---- used by the paper window and by tests ----
  // The only way text reaches the paper window: queued, drawn by the drain.
  void QueueDisplayLine(const std::string& text);
  void ShowStatusText(const std::string& text);
  std::string MakeTimeStamp() const;
  void HoldDisplay();
  void ReleaseDisplay();
  void DrainDisplayQueue();
  void SendKestraMsg(const std::string& text);
  void SendBreak();
  // The serial build: the operator's line as typed (its carriage return
  // included) to the port and the echo outputs; a key the full input
  // buffer cannot take beeps.
  void sendSerialLine(const std::string& bytes);
  void refuseInput();
  void StopLightIndicator(int state);
  void OnLinkDataAvailable(std::int32_t count);
  void OnLinkError(std::int32_t kind, std::int32_t code);
  // The window procedure: true when the message was taken.
  bool windowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);
  // Runs a menu command as the menu would.
  void command(int id);
  // The session's end (TERM, INT, HUP): the window closes from outside as
  // the system menu's close does, whatever the row or the link says: the
  // print server and the link closed, what the echo holds written, "Shut
  // Down" logged.
  void endSession();

  // A text for the echo file (the operator's sent line, a received line):
  // listed while echo to file is on, dropped otherwise.
  void echoToFileLine(std::string text);
  // Searches the paper forward with `state` and moves its range on: after
  // the found text, or back to the top when nothing was found.
  bool findInPaper(FindState& state);
  // What the Find dialog searched with, kept for Find Next.
  void SetFindState(const FindState& state) { findState_ = state; }
  const FindState& findState() const { return findState_; }
  CFindWhat* findDialog() const { return findDialog_; }

  // The operator has sent a line or a break (a WM_CLOSE is then refused).
  void markInputSent() {
    if (!build_.readOnly && !build_.serial) inputSent_ = true;
  }
  bool inputSent() const { return inputSent_; }
  void setNoAutoScroll(bool on) { noAutoScroll_ = on; }
  std::int32_t inputColour() const { return config_.InputTextColor; }
  void showInsertMode(bool insert);
  void showLockKeys();
  // Copy, Paste To File and Paste To Printer follow the selection.
  void updateSelectionMenus(bool hasSelection);
  void enableMenu(int id, bool on);
  void checkMenu(int id, bool on);
  bool menuEnabled(int id) const;
  bool menuChecked(int id) const;

  // ---- state, for tests and the builds ----
  const TyperBuild& build() const { return build_; }
  // The help text a highlighted menu item puts on panel 1 (menu help builds).
  static std::string menuHelpText(int id);
  windows::Handle handle() const { return handle_; }
  CVorRichEdit* paper() const { return paper_; }
  VorCStatusBar* statusBar() const { return statusBar_; }
  ui::StatusLamp* lamp() const { return lamp_; }
  slots::SlotTable& softTimers() { return timers_; }
  linkcontrol::LinkControl& link() { return link_; }
  const kestra::EmulatorData& configuration() const { return config_; }
  std::int32_t emulatorId() const { return emulatorId_; }
  const std::string& caption() const { return caption_; }
  const std::string& echoFileName() const { return echoFileName_; }
  const std::string& installFolder() const { return installFolder_; }
  const std::string& typeWord() const { return typeWord_; }
  const std::string& helpFilePath() const { return helpFilePath_; }
  ReleaseNumbers releaseNumbers() const { return release_; }
  bool connected() const { return connected_; }
  bool held() const { return hold_; }
  bool holdReleaseArmed() const { return releaseArmed_; }
  bool printServerReady() const { return printServerReady_; }
  bool echoToPrinter() const { return echoToPrinter_; }
  bool echoToFile() const { return echoToFile_; }
  std::size_t echoPending() const { return echo_.pending(); }
  const std::string& echoPrinterId() const { return echoPrinterId_; }
  const std::string& aboutText() const { return aboutText_; }
  int echoPrintMode() const { return echoPrintMode_; }
  int beepMode() const { return beepMode_; }
  int lastStopLight() const { return lastStopLight_; }
  int icon() const { return icon_; }
  int sizeState() const { return sizeState_; }
  int lastSizePreset() const { return lastSizePreset_; }
  int displayRate() const { return displayRate_; }
  std::int32_t fontSize() const { return fontSize_; }
  std::size_t queuedLines();
  // The serial build's port: its name, the driver, the lines waiting for the
  // echo printer.
  const std::string& portName() const { return portName_; }
  pinwick::VekComm* serialDriver() const { return serial_.get(); }
  std::size_t printerLinesWaiting();
  // The data callback of the serial driver (reader thread).
  void OnSerialDataReceived(const char* data, std::int32_t count);
  // Beeps asked of the beep thread so far (sounded or muted).
  int beepsRequested() const { return beepsRequested_; }
  bool messageLogOpen() const { return msgLogOpen_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Start-up steps.
  void initMembers();
  void startWorkerThreads();
  void initMenuState();
  void loadConfiguration(const std::string& commandLine);
  void initDisplay();
  void initSoftTimers();
  void queueHeaderBlock();
  std::string getInstallFolder() const;
  std::string getFileVersionText();
  std::string getRegistryVersionText();
  void buildMenu();
  void layoutControls();
  void setIcon(int icon);

  // Link.
  void connectLink();
  void ReconnectLink();
  void onLinkUp();
  void onLinkFailed(std::int64_t lParam);
  void onAlreadyConnected();
  void logMessage(const std::string& text);

  // Serial port.
  void OpenSerialConnection();
  void OnOpenSerialPort();
  void OnCloseSerialPort();
  void OnPortSetup();
  void reportOpen(std::int32_t status);
  void closeSerialPort();
  void FlushPrinterList();
  void sendSerial(std::string bytes, bool line);

  // Receive.
  void DispatchReceivedLine(const ReceivedLine& line);
  void SendDataToPrinter(const std::string& text);
  void WriteDisplayLines(std::vector<DisplayLineEntry>& entries);
  void ringBell();

  // Timers.
  void releaseHold();
  bool CheckForNewYearMonthDay();
  void AdjustVorDisplayBuffer();
  void adjustOnNewDay();
  void SetEchoPrintServer();
  bool StartPrintServer();
  void closePrintServer();

  // Echo to file and printer.
  void EchoToFile();
  void OnidEchoToPrinter();
  void PrintStoredLines();
  void PasteToPrinter();
  void PrinterSetup();
  void OpenEchoFile();
  void PasteToFile();
  // Today's echo file as a Linux path, or why there is none.
  paths::Result<std::filesystem::path> echoTarget() const;
  std::string shownEchoFileName();
  void storeEchoFileName(const std::string& name);
  void queueInvalidEchoPath(const std::string& name, const char* indent);
  void showEchoFileSwitch(bool on);
  void setupPrintServerAgain();

  // Commands.
  void changeFontSize(bool larger);
  void openFind();
  void FindNextAgain();
  void setDisplayRate(int id);
  void ShowOnLineHelp();
  void ShowAboutText();
  void ShowEmulatorDetail();
  void viewEmulatorMessages(bool thisEmulatorOnly);
  std::string selectedText() const;
  void setBeepMode(int id);
  void sizePreset(int id);
  void SetDisplayMid();
  void SetDisplayQTR(std::int32_t corner);
  void RememberSizePreset();
  void showInState(Qt::WindowStates state);
  void untrackedSizeChange(Qt::WindowStates state);
  void onPanelClick(int panel);

  // Close.
  bool systemClose();
  bool acceptClose();
  // Whether acceptClose() would refuse now (a line or a break was sent, or
  // the print server is still up), without doing any of the close.
  bool refusesClose() const;
  // Whether systemClose() would refuse for the configuration alone (the
  // operator may not close a session that came up).
  bool refusesSystemClose() const;
  void stopWorkerThreads();
  void EchoFileThread();
  // One pass of the echo writer; a new failure goes to the message log too.
  // The close's pass leaves the file ending in a whole line.
  void echoPass(bool onWindowThread, bool closing = false);
  // At close: how many echo lines are left unwritten, and why.
  void logUnwrittenEcho();
  void BeepThread();

  const TyperBuild build_;
  clock::Clock& clock_;

  // Controls.
  CVorRichEdit* paper_ = nullptr;
  VorCStatusBar* statusBar_ = nullptr;
  ui::StatusLamp* lamp_ = nullptr;
  QMenu* editMenu_ = nullptr;
  std::map<int, QAction*> actions_;
  windows::Handle handle_ = 0;

  // Objects.
  msglog::MessageLog msgLog_{msglog::kEmulation};
  bool msgLogOpen_ = false;
  linkcontrol::LinkControl link_;
  std::shared_ptr<printserver::VorPrintServer> printServer_;
  std::atomic<bool> printServerReady_{false};  // read by the serial reader too

  // The configuration row and what follows from it.
  kestra::EmulatorData config_;
  std::int32_t emulatorId_ = -1;
  std::int32_t trimBufferSize_ = 0;
  std::string title_;
  std::string caption_;
  std::string echoFileName_;
  std::string typeWord_;
  std::string helpFilePath_;
  std::string installFolder_;
  std::string commandLine_;
  std::string fileVersion_;
  std::string registryVersion_;
  std::string aboutText_;
  ReleaseNumbers release_;
  // The printer echo and pastes print on: the configuration's, replaced by
  // Printer Setup for this window only.
  std::string echoPrinterId_;
  mutable std::mutex echoNameLock_;  // echoFileName_ is read by the echo thread
  FindState findState_;
  QPointer<CFindWhat> findDialog_;

  // Link state.
  bool connected_ = false;
  bool everConnected_ = false;  // the link came up at least once
  bool errorReported_ = false;
  bool inputSent_ = false;
  std::string nemid_;
  int lastStopLight_ = 3;
  int icon_ = 0;

  // Display state.
  std::mutex displayLock_;
  std::deque<DisplayLineEntry> displayQueue_;
  bool hold_ = false;
  bool releaseArmed_ = false;
  bool noAutoScroll_ = false;
  ReceiveFilter filter_;
  std::vector<std::uint8_t> receiveBuffer_;
  std::int32_t fontSize_ = 200;
  std::int32_t minFontSize_ = 150;
  std::int32_t maxFontSize_ = 400;
  int displayRate_ = 1;
  std::string dayChecked_;

  // Echo state.
  std::atomic<bool> echoToFile_{false};
  echo::EchoFileWriter echo_;
  std::atomic<bool> echoToPrinter_{false};
  int echoPrintMode_ = 0;

  // Beep and size.
  int beepMode_ = kBeepWhenNotMinimized;
  int sizeState_ = kSizeRestored;
  int lastSizePreset_ = -1;
  bool inPreset_ = false;

  // Worker threads.
  WorkerEvent echoEvent_;
  WorkerEvent beepEvent_;
  std::atomic<bool> echoRun_{false};
  std::atomic<bool> beepRun_{false};
  std::atomic<bool> beepMute_{false};
  std::thread echoThread_;
  std::mutex echoSleepMutex_;
  std::condition_variable_any echoWake_;
  std::thread beepThread_;
  std::mutex beepMutex_;
  std::condition_variable_any beepWake_;
  std::atomic<int> beepsRequested_{0};
  static constexpr int kBeepToneHz = 500;
  static constexpr std::chrono::milliseconds kBeepLength{100};

  slots::SlotTable timers_;
  // Serial port state.
  std::shared_ptr<pinwick::VekComm> serial_;
  std::string portName_;
  SerialReceive serialCut_;  // reader thread, but for the sent line
  std::mutex printerListLock_;
  std::deque<std::string> printerList_;
  static constexpr std::size_t kPrinterListLimit = 10000;  // oldest dropped beyond

  bool closing_ = false;
  bool closed_ = false;
};

}  // namespace vor::typer
