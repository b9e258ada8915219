// frmLyr1, the Lyr1 station's one window: the screen control Ly1Display1,
// the configuration row (KestraData1), the node link (Vor_comm), the status
// bar Lyr1Status, the lamps, the one-second scheduler (Timer1) and the 10 ms
// data pump (ProcInTimer), with the start-up, the link handling, the menus
// and the station's window procedure, the echo to file and printer and the
// window's sizes and layouts.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config_control/malvordata/kestra_data.h"
#include "display_station/controls/yarrickview/lyr1_display.h"
#include "executive_services/common/message_log_client.h"
#include "display_station/lyr1/lyr1_texts.h"
#include "outside/link_control/link_control.h"
#include "outside/ly1_echo_printer/ly1_echo_printer.h"
#include "platform/bus/object.h"
#include "platform/echo/echo_file.h"
#include "platform/paths/paths.h"
#include "platform/slots/slots.h"
#include "platform/ui/traffic_lights.h"
#include "platform/windows/windows.h"
#include "typer/common/status_bar.h"

class QAction;
class QMenu;
class QTimer;

namespace vor::lyr1 {

// Scheduler slots with actions.
inline constexpr int kSlotConnect = 0;
inline constexpr int kSlotEcho = 5;
inline constexpr int kSlots = 11;
// A refused connect or a send that lost the link: the connect again after
// this many ticks.
inline constexpr int kRetryTicks = 10;
// What one pump tick reads at most, and the transfer buffer.
inline constexpr std::int32_t kReadChunk = 200;
inline constexpr std::size_t kTransferBuffer = 12277;

// Window messages.
inline constexpr std::uint32_t WM_ACTIVATEAPP = 0x1C;
inline constexpr std::uint32_t WM_MENUSELECT = 0x11F;
inline constexpr std::uint32_t WM_ECHO_PRINTER_NOTICE = 0x501;
inline constexpr std::uint32_t WM_ECHO_PRINTER_READY = 0x502;
inline constexpr std::uint32_t WM_FKEY_CONFIG_DONE = 0x529;
inline constexpr std::uint32_t WM_LINK_CONNECTED = 0x531;
inline constexpr std::uint32_t WM_LINK_FAILED_FIRST = 0x532;
inline constexpr std::uint32_t WM_LINK_FAILED_LAST = 0x534;
inline constexpr std::uint32_t WM_LINK_ALREADY_CONNECTED = 0x535;

// The function key editor's class.
inline constexpr const char* kLyr1ConfigClassId = "{1B79C74E-A123-45BA-AEA7-3311D2B9DBBD}";
inline constexpr const char* kDataBaseErrorCaption = "Data base error -- close emulation and try again";
inline constexpr const char* kNoAddressText = "no node address configured";
inline constexpr const char* kHelpFile = "bin\\USER_CH06_Lyr-1.pdf";
// Ticks from the first pending echo line to its batch.
inline constexpr int kEchoTicks = 5;
// Echo lines kept while the file cannot be written: a megabyte of them,
// however many lines that is.
inline constexpr echo::EchoFileWriter::Bounds kEchoBounds{std::numeric_limits<std::size_t>::max(), std::size_t{1} << 20};

class frmLyr1 : public QMainWindow {
 public:
  explicit frmLyr1(QWidget* parent = nullptr);
  ~frmLyr1() override;

  // Makes the in-process classes the station creates by name creatable in
  // this program (the class table still decides whether they may be).
  static void offerClasses();

  // TERM, INT or HUP to the process closes the window through the event
  // loop as its session's end does, whatever the row says (the process's
  // handlers for the rest of its life). For the program's main(): a process
  // that does not serve this window's event loop to the end (a test) keeps
  // their defaults and ends on them.
  void closeOnTerm();

  // The start procedure: keeps the command line, shows the window (its load
  // runs) and lights the red lamp.
  void Main(const std::string& commandLine);

  // --- what tests and the later parts reach ---------------------------------------
  yarrickview::Lyr1_Display* Ly1Display1() const { return display_; }
  typer::VorCStatusBar* Lyr1Status() const { return status_; }
  linkcontrol::LinkControl& Vor_comm() { return link_; }
  slots::SlotTable& Scheduler() { return scheduler_; }
  ui::TrafficLights* Lights() const { return lights_; }
  QTimer* ProcInTimer() const { return procInTimer_; }
  windows::Handle handle() const { return handle_; }
  std::int32_t EmulatorID() const { return emulatorId_; }
  const std::string& NodeIdentity() const { return nodeIdentity_; }
  bool LinkErrorFlag() const { return linkError_; }
  bool TickGuard() const { return tickGuard_; }
  bool KeyEditorOpen() const { return keyConfig_.has_value(); }
  // The counts of the pump's reads that brought bytes, in order.
  const std::vector<std::int32_t>& reads() const { return reads_; }
  QAction* menuItem(const char* name) const;
  QMenu* menu(const char* name) const;
  std::string panelText(int panel) const { return status_->text(panel); }

  // The scheduler's step (what each one-second tick runs), for tests that
  // drive it by hand.
  void SchedulerTick();
  void ScheduleReconnect();
  void SetTrafficLights(int state);

  // The link control's events.
  void Vor_comm_DataAvailable(std::int32_t count);
  void Vor_comm_LinkError(std::int32_t source, std::int32_t code);
  void ProcInTimer_Timer();

  // The station's window procedure: true when it took the message.
  bool Lyr1WindowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);
  // A menu or item highlighted (a closing menu: nullptr), as the window
  // procedure gets it.
  void MenuSelect(QAction* item, bool byMouse);

  // Status bar and its commands.
  // A click on panel 5 presses Caps Lock, on panel 6 Num Lock (where the
  // platform lets a program press them, see ui::pressLockKey).
  void Lyr1Status_PanelClick(int panel);
  void UpdateStatusBar();
  // Panels 5 and 6 show the lock keys' states.
  void ShowLockPanels();
  void ToggleScrollMode();
  // The edit-menu rule: Copy, Paste To File and Paste To Printer on or off.
  void EditMenuRule(bool enabled);

  // Commands.
  void mnuFunctionKeys_Click();
  void mnuUsing_Click();
  void mnuPaste_Click();
  // Paste To File and Paste To Printer: the selected block taken when the
  // command is chosen (nothing selected: the operator is told so), then
  // written where the save dialog says or printed.
  void mnuPtoFile_Click();
  void mnuPtoPrinter_Click();
  // Paste To File of the block selected now, with the name the save dialog
  // gave ("" when cancelled).
  void PasteToFile(const std::string& chosen);

  // Echo to file and printer.
  void Ly1Display1_ItemToProcess(const std::string& Item);
  // A batch of the echo file; the close's leaves the file ending in a
  // whole line.
  void WriteEchoLines(bool closing = false);
  void EchoToFileCommand();
  void EchoToPrinterCommand();
  void EchoPrinterReady();
  void PrintBufferCommand();
  void OpenEchoFileCommand();
  // Today's echo file: its name as configured and where it lies here.
  std::string echoFileName() const;
  paths::Result<std::filesystem::path> echoFilePath() const;
  bool EchoFileOn() const { return echoFileOn_; }
  bool EchoPrinterOn() const { return echoPrinterOn_; }
  ly1echo::Ly1EchoPrinter* EchoPrinter() const { return echoPrinter_.get(); }
  std::size_t pendingEchoLines() const { return echo_.pending(); }

  // Window sizes and layouts.
  void ApplyStartSize();
  void FullLayout();
  void MidLayout();
  void QuarterLayout();
  void MaximizeCommand();
  void MidSizeCommand();
  void QuarterScreenCommand();
  void MinimizeCommand();
  // The screen's width and usable height measured at load, in twips.
  int ScreenWidthTwips() const { return screenWidth_; }
  int UsableHeightTwips() const { return usableHeight_; }
  // Twips per pixel, horizontally (also used for heights).
  int twipsPerPixel() const { return tpp_; }
  // The window's lengths in twips.
  TwipRect windowTwips() const;
  TwipRect controlTwips() const;

  // The Edit commands.
  void CollectSelectBlock(std::int16_t WAction, const std::string& DevName);
  void PasteBlock();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildControls();
  void buildMenus();
  void Form_Load();
  void Form_Activate();
  void InitScheduler();
  void LoadScreenColours();
  void ConnectToNode();
  void ShowConnecting();
  void linkConnected();
  void Ly1Display1_SendDataToForm(const std::vector<std::uint8_t>& sData, std::int32_t NumChars);
  void fkeyConfigDone();
  void readFunctionKeys();
  // The text `WAction` writes of the block selected now; without one the
  // operator is told that `command` pasted nothing.
  std::optional<std::string> TakeSelection(std::int16_t WAction, const char* command);
  void log(const std::string& text);
  std::string caption() const;
  void echoRule();
  void windowResized();
  void fullLayout(bool clearStatus);
  void placeControl(Layout layout);
  void checkSize(const char* item);
  void setWindowTwips(const TwipRect& r);
  static std::string timeText();

  yarrickview::Lyr1_Display* display_ = nullptr;
  typer::VorCStatusBar* status_ = nullptr;
  ui::TrafficLights* lights_ = nullptr;
  QTimer* procInTimer_ = nullptr;
  std::map<std::string, QAction*> items_;
  std::map<std::string, QMenu*> menus_;

  kestra::KestraData kestra_;
  linkcontrol::LinkControl link_;
  slots::SlotTable scheduler_;
  msglog::MessageLog msgLog_{msglog::kEmulation, msglog::kRetryInterval};
  bool msgLogOpen_ = false;  // the window logs: from its load to its close
  std::optional<bus::Object> keyConfig_;
  windows::Handle handle_ = 0;

  std::string commandLine_;
  std::int32_t emulatorId_ = -1;
  std::int32_t port_ = 0;
  std::string title_;
  std::string installPath_;
  std::string nodeIdentity_;
  bool closeAllowed_ = true;
  bool tickGuard_ = false;
  bool linkError_ = false;
  bool lanReport_ = false;
  bool causeLogged_ = false;
  bool hooked_ = false;
  bool loaded_ = false;
  bool endingSession_ = false;
  bool terminating_ = false;
  bool echoFileOn_ = false;
  bool echoPrinterOn_ = false;
  bool echoFileLock_ = false;
  bool echoPrinterLock_ = false;
  echo::EchoFileWriter echo_{kEchoBounds};
  std::shared_ptr<ly1echo::Ly1EchoPrinter> echoPrinter_;
  int screenWidth_ = 0;
  int usableHeight_ = 0;
  int tpp_ = 15;
  bool laying_ = false;
  std::vector<std::int32_t> reads_;
};

}  // namespace vor::lyr1
