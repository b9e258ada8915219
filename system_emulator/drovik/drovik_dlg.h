// CDrovikDlg: the console's main window, "Nem Status Monitor". One instance
// per process runs one session: a serial console on COM1..COM8 or a
// query-only instance ("NEW SESSION"). It owns all session state: the
// serial driver (VekComm), the terminal view (VorRichEdit) fed only through
// the display list, the port setup read from and written back to the
// machine hive, and twenty schedule slots on one 100 ms tick of vor::clock.
//
//   CDrovikDlg dlg;
//   dlg.OnInitDialog("COM3");     // the program's command line
//   dlg.exec();                   // ends by STOP, Exit, the close box or a posted close
//
// Other programs reach it through the window broker (its caption) and post
// it the messages of its window procedure: the print server's 0x502-0x504,
// the serial driver's 0x517-0x521, its own 0x522 (node status query),
// 0x506 and WM_CLOSE (end the console), WM_SYSCOMMAND SC_CLOSE and
// SC_RESTORE. Every way out runs ShutDownConsole once.
//
// Controls by object name: "ctl<id>" for the controls of the dialog template
// (ctl1 STOP, ctl1031-ctl1033, ctl1036, ctl1037, ctl1053, ctl1055, ctl1056,
// the status bar ctl1000 with panels "panel1".."panel6"), the view
// "VorRichEdit", menu items "cmd<id>" (each with its number in the property
// "command").
#pragma once

#include <QDialog>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/echo/echo_file.h"
#include "platform/slots/slots.h"
#include "platform/windows/windows.h"
#include "system_emulator/drovik/console_texts.h"
#include "system_emulator/drovik/display_list.h"
#include "system_emulator/drovik/line_sender.h"
#include "system_emulator/drovik/nem_ping.h"
#include "system_emulator/drovik/nem_query.h"
#include "system_emulator/drovik/port_settings.h"
#include "system_emulator/drovik/serial_receive.h"
#include "typer/common/worker_event.h"

class QAction;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;

namespace vor::pinwick {
class VekComm;
}
namespace vor::printserver {
class VorPrintServer;
}
namespace vor::typer {
class VorCStatusBar;
}

namespace vor::drovik {

class VorRichEdit;

// Window messages the console takes.
inline constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr std::int64_t SC_CLOSE = 0xF060;
inline constexpr std::int64_t SC_RESTORE = 0xF120;
inline constexpr std::uint32_t WM_CONSOLE_CLOSE = 0x0506;
inline constexpr std::uint32_t WM_SEND_STATUS_QUERY = 0x0522;

// The session command of a Telnet session: typed characters go straight to
// its socket.
inline constexpr int kTelnetSession = kTelnetCommand;

// The query request every node query uses: the dialogs fill it, the
// buttons run it.
struct NemRequest {
  std::string address;  // "0.0.0.0": none entered
  int port = nodequery::kQueryPort;
  int command = 1;  // the session command
  std::int32_t data1 = 0;
  std::int32_t data2 = 0;
  bool statusListing = false;
  bool nameRequest = false;
};

// Command numbers of the menus.
enum Command : int {
  ID_HELP_USING = 9,
  ID_ECHO_TO_FILE = 32771,
  ID_ECHO_TO_PRINTER = 32772,
  ID_PRINT_BUFFER = 32773,
  ID_COPY = 32774,
  ID_NEW_QUERY = 32787,
  ID_PORT_SETUP = 32795,
  ID_FLOW_CONTROL = 32796,
  ID_TIME_OUTS = 32797,
  ID_SEND_FILE = 32798,
  ID_OPEN_SERIAL_PORT = 32799,
  ID_CLOSE_SERIAL_PORT = 32800,
  ID_PRINTER_SETUP = 32801,
  ID_OPEN_ECHO_FILE = 32802,
  ID_CLEAR_BUFFER = 32803,
  ID_HEX_DISPLAY = 32804,
  ID_DATED_FILES = 32807,
  ID_RECEIVE_FILE = 32808,
  ID_CANCEL_RECEIVE = 32809,
  ID_TIME_STAMP = 32810,
  ID_START_CONNECTED = 32811,
  ID_WINDOW_SETUP = 32812,
  ID_RESET_ACTIVE_PORTS = 32814,
  ID_SAVE_SETUP_AS = 32815,
  ID_NEW_SESSION = 32816,
  ID_NEW_CONNECTION = 32817,
  ID_CONFIG_GUIDE = 32819,
  ID_DOC_SUMMARY = 32820,
  ID_ABOUT = 57664,
  ID_EXIT = 57665,
};

// Schedule slots.
enum Slot : int { kSlotDate = 0, kSlotDrain = 2, kSlotFocus = 3, kSlotPrinter = 6 };

// The status text of a menu item ("" for a number without one).
std::string_view MenuPrompt(int id);

class CDrovikDlg : public QDialog {
 public:
  explicit CDrovikDlg(QWidget* parent = nullptr);
  ~CDrovikDlg() override;

  // Dialog initialisation with the program's command line (the arguments
  // joined by one blank).
  void OnInitDialog(const std::string& commandLine);

  // ---- the text pipeline (any thread) ----
  void QueueTcpText(std::string text);
  void QueueSerialText(std::string text);
  void QueueColouredText(std::string text, std::int32_t colour);
  // Makes the next tick show everything queued (producers of bursts).
  void setNewData() { display_.setNewData(true); }
  // ---- the window's thread ----
  void DrainDisplayList();
  std::string TimeStamp();
  void SetStatusText(const std::string& text);
  // A menu item's prompt in panel 1, which then takes the whole status bar
  // (the panels beside it would cut a long prompt) until the menus close;
  // their closing clears it, as a selection of no item shows no prompt.
  void ShowMenuPrompt(int id);
  void EndMenuPrompt();
  // The window procedure: true for the messages the console takes.
  bool windowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);
  // Runs a menu command as the menu would (greyed items do nothing).
  void command(int id);
  void OnStatusPanelClick(int panel);
  // FindMenuPosition: the position of the top-level menu whose text equals
  // `text`, -1 when there is none.
  int FindMenuPosition(const std::string& text) const;

  // ---- used by the view ----
  void sendBreak(bool reportClosedPort);
  void sendLine(const std::string& line);
  void setTypedLine(const std::string& line);
  void enableCopy(bool on);
  void showLockKeys();
  void OnHelpUsing();
  void SendTelnetByte(char c);

  // ---- node queries (the window's thread) ----
  void NewNemQuery();           // button 1033, command 32787
  void RepeatLastNemCommand();  // button 1032
  void RequestNemConnectionStatus();  // button 1031
  // The connection test's ping: three echoes, the result and the last line.
  PingOutcome PingNemAddress(const std::string& address);
  // Starts a dialog's ping of `address` (read while the dialog is open).
  void StartDialogPing(const std::string& address, PingVariant variant);
  // The node address book through the configuration data control: opened,
  // read and closed again; "NULL" when it holds no node.
  std::string ReadNemAddressBook();
  // "<port> = <title>", the title read from the settings each time.
  std::string WindowTitleText();
  void SetMainTitle(const std::string& text);
  NemRequest& request() { return request_; }
  const std::string& nodeName() const { return nodeName_; }
  bool queryRunning() const { return busy_; }
  bool progressRunning() const { return waiter_; }
  void setTestArmed(bool on) { testArmed_ = on; }
  // Waits for running query, session and ping threads (tests, shutdown).
  void joinWorkers();

  // ---- the serial session ----
  // The driver's data callback (its reader thread): the bytes go to the
  // window's thread, which cuts them into terminal text.
  void OnSerialDataAvailable(const char* data, std::int32_t count);
  void OnOpenSerialPort();
  void OnCloseSerialPort();
  void OnPortSetup();
  void DisplayPortSetting();
  // The caption of a serial console, open or "[disconnected]".
  std::string sessionTitle(bool open);
  ConsoleSerialReceive& serialReceive() { return serialRx_; }

  // ---- the TEST button ----
  // Starts the two-part connection test on a thread of its own.
  void OnTestButton();

  // ---- new instances and help ----
  // Starts this program again (the executable beside the running one, no
  // shell) as a query-only instance.
  void OnNewSession();
  void OnNewConnection();
  // Options / Window Setup: the console's colours.
  void OnWindowSetup();
  // Opens a help document (a Windows-style path below the install folder)
  // with the desktop's viewer; a box says so when it cannot be.
  void OpenHelpDocument(const std::string& path);

  // ---- file transfers over the port ----
  void OnSendFile();
  void OnReceiveFile();
  void OnCancelReceive();
  std::int64_t bytesSent() const { return bytesSent_; }
  bool sending() const { return sending_; }
  bool receiving() const { return receiving_; }

  // ---- echo to file and printer ----
  void OnEchoToFile();
  void OnEchoToPrinter();
  void OnPrinterSetup();
  void OnOpenEchoFile();
  std::string echoFilePath();
  bool echoToFile() const { return echoToFile_; }
  bool echoToPrinter() const { return echoToPrinter_; }
  bool printServerReady() const { return printServerReady_; }
  std::size_t echoPending() const { return echo_.pending(); }
  // The writer's pause after a pass that could not write (backs off to 30 s).
  std::chrono::milliseconds echoRetryPause() const { return echoRetry_.load(); }

  // ---- state, for tests ----
  windows::Handle handle() const { return handle_; }
  VorRichEdit* view() const { return view_; }
  typer::VorCStatusBar* statusBar() const { return statusBar_; }
  pinwick::VekComm* driver() const { return driver_.get(); }
  slots::SlotTable& schedule() { return timers_; }
  DisplayList& displayList() { return display_; }
  const PortSetup& setup() const { return setup_; }
  const std::string& portName() const { return portName_; }
  const std::string& installPath() const { return installPath_; }
  const std::string& helpFilePath() const { return helpFilePath_; }
  const std::string& currentDate() const { return currentDate_; }
  const std::vector<std::string>& commandHelp() const { return commandHelp_; }
  bool queryOnly() const { return start_.kind == StartKind::NewSession; }
  int connectionMode() const { return connectionMode_; }
  int sessionCommand() const { return request_.command; }
  bool timeStamping() const { return timeStamping_; }
  bool hexDisplay() const { return hexDisplay_; }
  bool datedFiles() const { return datedFiles_; }
  bool transferActive() const { return transferActive_; }
  bool newDay() const { return newDay_; }
  bool userTyped() const { return userTyped_; }
  std::string typedLine();
  bool menuEnabled(int id) const;
  bool menuChecked(int id) const;
  int shutDownRuns() const { return shutDownRuns_; }
  int statusQueriesStarted() const { return statusQueries_; }
  LineSender* lineSender() const { return sender_.get(); }
  // How the console ends itself after a refused start (a posted quit of
  // the whole program by default); tests record it instead.
  std::function<void()> quit;

 protected:
  void done(int result) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Start-up steps.
  void SetInitialState();
  void CreateTerminalView();
  void InitTimeSchedules();
  bool CreateSerialDriver();
  void ReadStartSettings(bool serialConsole);
  void SetUpQueryOnly();
  void placeWindow(const WindowRect& rect);
  WindowRect windowRect() const;
  void buildMenu();
  void buildControls();
  void enableMenu(int id, bool on);
  void checkMenu(int id, bool on);

  // Text pipeline.
  // `show`: into the view at once; else it waits in a run of one colour
  // until flushView (or an item of another colour).
  void AddToDisplay(const DisplayItem& item, bool show = true);
  void flushView();
  void QueueEchoText(const std::string& text);
  void DrainPrinterList();
  void SendDataToPrinter(const std::string& text);

  // Window procedure and commands.
  void OnSize(int cx, int cy);
  void onSystemClose();
  void onDateRollOver();
  void closePrintServer();
  void clearLists();
  void toggle(int id, std::string& text, bool* flag);
  void OnSaveSetupAs();
  void OnAbout();
  std::string GetFileVersionText();
  std::string GetReleaseNumber();

  // Shutdown.
  void ShutDownConsole();
  void WriteTimeOuts();

  // Node queries.
  void StartNemQuery();
  void NemQueryWaiter();
  void NemQueryFinisher(QueryRequest query, int command);
  void queryEnded(const QueryOutcome& outcome, bool nameRequest);
  void StartNemPing(const std::string& address);
  void buttonHints();
  std::string questionStallText() const;

  // Echo to file and to the printer (drovik_echo.cpp).
  void StartEchoWriter();
  void EchoWriter();
  // The close's last pass, once the writer has stopped: what it cannot
  // write is counted in the message log, with its cause.
  void FinishEcho(const std::string& caption);
  void SwitchEchoToFile();
  void showEchoSwitch(bool on);
  bool SetupEchoPrintServer();
  void QueueUnechoed(std::string text);

  // The TEST button's connection test (drovik_query.cpp).
  struct ConnectionTestPlan {
    std::string serialAddress, serialName, port, lastAddress, lastName;
    bool portOpen = false;
  };
  void ConnectionTestThread(const ConnectionTestPlan& plan);
  bool RequestSeparatorOutput(const std::string& address);

  // Send File and Receive Nem File (drovik_transfer.cpp).
  void timeStampingOffForTransfer();
  void endTransfer();
  void joinSendThreads();

  // Opening the port at start (drovik_serial.cpp) and the New Connection
  // dialog of a "NEW CONNECTION" start.
  void OpenSerialPortAtStart();
  bool RunNewConnectionDialog();

  clock::Clock& clock_;

  // Controls.
  QWidget* client_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  VorRichEdit* view_ = nullptr;
  typer::VorCStatusBar* statusBar_ = nullptr;
  std::map<int, QPushButton*> buttons_;
  QLineEdit* sendProgress_ = nullptr;  // 1036
  QLineEdit* recvProgress_ = nullptr;  // 1037
  std::map<int, QAction*> actions_;
  bool menuPrompt_ = false;  // panel 1 alone on the status bar
  windows::Handle handle_ = 0;
  // Where the window goes; applied again once shown, when its frame is known.
  WindowRect placed_;
  bool shown_ = false;

  // Session identity.
  CommandLine start_;
  std::string portName_{kDefaultPort};
  int connectionMode_ = 0;
  NemRequest request_;
  int tcpPort_ = 50640;
  std::string tcpPortText_ = "50640";
  std::string nodeName_ = "FAILED CONNECTION";
  std::string addressBook_ = "NULL";
  std::mutex addressBookLock_;
  std::string installPath_;
  std::string helpFilePath_;
  std::string currentDate_;
  bool newDay_ = false;
  std::vector<std::string> commandHelp_;

  // Settings mirror.
  PortSetup setup_;
  bool settingsRead_ = false;
  bool windowTitleRead_ = false;
  bool timeStamping_ = false;
  bool hexDisplay_ = false;
  bool datedFiles_ = false;
  bool connectAtStart_ = false;

  // Text pipeline.
  DisplayList display_;
  LineStamper stamper_;
  std::string pendingView_;
  std::int32_t pendingColour_ = 0;
  echo::EchoFileWriter echo_;
  std::mutex echoPathLock_;  // setup_.echoFileName, read by the writer
  std::mutex echoSleepLock_;
  std::condition_variable_any echoWake_;
  std::atomic<std::chrono::milliseconds> echoRetry_{std::chrono::milliseconds(500)};
  std::string printerName_;
  std::mutex printerLock_;
  std::deque<std::string> printerList_;
  bool echoToFile_ = false;
  bool echoToPrinter_ = false;
  std::mutex typedLock_;
  bool userTyped_ = false;
  std::string typedLine_;

  // Transfers.
  bool transferActive_ = false;
  bool savedTimeStamping_ = false;
  int packetCount_ = 0;
  bool receiving_ = false;
  std::atomic<bool> sending_{false};
  std::atomic<bool> stopSending_{false};
  std::atomic<std::int64_t> bytesSent_{0};
  std::thread sendThread_;
  std::thread progressThread_;
  std::mutex progressLock_;
  std::condition_variable_any progressWake_;

  // Objects.
  std::shared_ptr<pinwick::VekComm> driver_;
  ConsoleSerialReceive serialRx_;  // the window's thread
  std::unique_ptr<LineSender> sender_;
  std::shared_ptr<printserver::VorPrintServer> printServer_;
  bool printServerReady_ = false;
  typer::WorkerEvent echoEvent_;
  std::atomic<bool> echoRun_{false};
  std::thread echoWriter_;

  // Node queries: one at a time, pings beside them.
  std::atomic<bool> busy_{false};
  std::atomic<bool> waiter_{false};
  std::atomic<bool> testArmed_{false};
  std::mutex waiterLock_;
  std::condition_variable_any waiterWake_;
  std::thread waiterThread_;
  std::thread finisherThread_;
  std::shared_ptr<TelnetSession> telnet_;
  std::mutex pingLock_;
  std::vector<std::thread> pings_;

  slots::SlotTable timers_;
  bool shutDown_ = false;
  int shutDownRuns_ = 0;
  int statusQueries_ = 0;
};

}  // namespace vor::drovik
