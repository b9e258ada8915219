// frmMain, the Lyr2 station's one window: the screen control Display, the
// configuration row (KestraData), the node link (CommHndlr), the host stream
// parser (Command) and the one-second scheduler (TimeScheduler), with the
// start-up, the link handling, the host command dispatch and the replies;
// the operator's panels, function keys and user buttons with the tables
// behind them, and the keyboard attribute bar; the graphic keys, the two
// window sizes with the toolbar choice kept in the row, the menus (editors,
// user guide, About) and the screen print.
#pragma once

#include <QImage>
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config_control/malvordata/kestra_data.h"
#include "display_station/common/ly2_reply.h"
#include "display_station/common/lyr2_operator.h"
#include "display_station/common/lyr2_panels.h"
#include "display_station/common/screen_source.h"
#include "display_station/common/station_texts.h"
#include "display_station/controls/zandorview/ly2_display.h"
#include "executive_services/common/message_log_client.h"
#include "outside/link_control/link_control.h"
#include "outside/ly2command/ly2_command.h"
#include "outside/orq_relay/orq_relay.h"
#include "platform/slots/slots.h"
#include "platform/ui/traffic_lights.h"
#include "platform/windows/windows.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace vor::clock {
class Clock;
}

namespace vor::lyr2 {

// Scheduler slots with actions.
inline constexpr int kSlotConnect = 0;
inline constexpr int kSlotButtons = 2;
inline constexpr int kSlotLinkStart = 4;
inline constexpr int kSlots = 10;

// Window messages.
inline constexpr std::uint32_t WM_ACTIVATEAPP = 0x1C;
inline constexpr std::uint32_t WM_SYSCOMMAND = 0x112;
inline constexpr std::int64_t SC_MINIMIZE = 0xF020;
inline constexpr std::uint32_t WM_BUTTON_CONFIG_DONE = 0x528;
inline constexpr std::uint32_t WM_LINK_CONNECTED = 0x531;
inline constexpr std::uint32_t WM_LINK_FAILED_FIRST = 0x532;
inline constexpr std::uint32_t WM_LINK_FAILED_LAST = 0x534;
inline constexpr std::uint32_t WM_LINK_ALREADY_CONNECTED = 0x535;

inline constexpr const char* kConnectingText = "CONNECTING TO Zep....";

// The button and function key editor's class, and the user guide below the
// install folder.
inline constexpr const char* kLyr2ConfigClassId = "{A5074BBD-1F86-4174-BC16-CE79562A4ECD}";
inline constexpr const char* kLyr2ConfigClassName = "Lyr2ConfigClass";
inline constexpr const char* kHelpFile = "bin\\USER_CH05_Lyr-2.pdf";
// The echo printer setting that lets the operator choose at every print.
inline constexpr const char* kUserSelectable = "User Selectable";

// Window sizes, in twips.
inline constexpr int kQuarterWidth = 8620;
inline constexpr int kQuarterHeight = 6260;
inline constexpr int kToolbarHeight = 1350;
inline constexpr int kEngineerBarHeight = 320;
inline constexpr int kFullWidth = 17000;
inline constexpr int kFullHeight = 12560;

// The printed picture: where it starts on the page (twips) and how much of
// the size that fits the page it takes.
inline constexpr double kPrintLeft = 700;
inline constexpr double kPrintTop = 1300;
inline constexpr double kPrintScale = 0.9;
struct PrintedSize {
  double width = 0, height = 0;
};
// The largest size of the picture's shape that fits the page.
PrintedSize FitOnPage(double pictureWidth, double pictureHeight, double pageWidth, double pageHeight);
inline constexpr const char* kRetryingText = "RE-TRYING Zep CONNECTION ....";

class frmMain : public QMainWindow, private ly2command::Ly2CommandEvents {
 public:
  explicit frmMain(QWidget* parent = nullptr);
  ~frmMain() override;

  // Makes the in-process classes the station creates by name creatable in
  // this program (the class table still decides whether they may be).
  static void offerClasses();

  // TERM, INT or HUP to the process closes the window through the event
  // loop as its session's end does, whatever the row says (the process's
  // handlers for the rest of its life). For the program's main(): a process
  // that does not serve this window's event loop to the end (a test) keeps
  // their defaults and ends on them.
  void closeOnTerm();

  // The start procedure's part after the window exists: load, show, first
  // activation, the lamps' start colours. False when the configuration row
  // could not be loaded (the box has been shown; the program ends).
  bool Main(const std::string& commandLine);

  // --- what tests and the later parts reach -------------------------------------
  zandorview::Ly2Display* Display() const { return display_; }
  ly2command::Ly2Command& Command() { return command_; }
  station::Ly2Reply& Reply() { return *reply_; }
  linkcontrol::LinkControl& CommHndlr() { return link_; }
  slots::SlotTable& TimeScheduler() { return scheduler_; }
  ui::TrafficLights* Lights() const { return lights_; }
  windows::Handle handle() const { return handle_; }
  std::int32_t EmulatorID() const { return emulatorId_; }
  bool IsEngineer() const { return isEngineer_; }
  int StatusLine() const { return statusLines_.line(); }
  bool ReceiveEnabled() const { return receiveEnabled_; }
  bool TransmitReady() const { return transmitReady_; }
  const std::string& WindowTitle() const { return title_; }
  // Host events dropped or mended at dispatch (with their log lines).
  int droppedEvents() const { return dropped_; }
  // Activations run so far.
  int activations() const { return activations_; }
  QAction* menuItem(const char* name) const;
  orqrelay::OrqRelayControl* Relays() const { return relays_.get(); }

  // The link control's events. Received data is read and parsed in blocks,
  // each whole in one call, several a turn of the event loop: until the link
  // has no more, a few milliseconds have passed or a few replies have gone
  // out. The rest is read in a turn of its own, after what the window had
  // queued meanwhile (the operator's input first) and a repaint of the
  // screen. A link error or a link-lost notice drops that read: what the
  // failed link still holds is never read.
  void CommHndlr_DataAvailable(std::int32_t count);
  void CommHndlr_LinkError(std::int32_t source, std::int32_t code);

  // The scheduler's step (what each one-second tick runs), for tests that
  // drive it by hand.
  void SchedulerTick();
  void SetTrafficLights(int state);
  void ArmConnect();
  void ShowStatusText(const std::string& text);
  // The install folder ("" without the key, "NO PATH" without the value).
  static std::string GetInstallPath();
  bool CheckUserEngineer();

  // The station's window procedure: true when it took the message (a
  // dropped one included).
  bool Lyr2WindowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);

  // The button and function key tables.
  bool OpenButtonDataBase();
  void ReadButtonDataBase();
  void CloseButtonDataBase();
  void ReloadButtonDataBase();
  const station::ButtonTables& ButtonTables() const { return tables_; }

  // The panels and their arrangements.
  QFrame* PanelFrame(station::Panel panel) const;
  void LayoutFullScreen();
  void LayoutPanelsBelowScreen();
  void LayoutPanelsAboveStatus();
  void ShowQuarterScreen();

  // The operator's requests.
  void Display_SendFunctionKey(std::int16_t KeyCode, std::int16_t Shift);
  void Display_SendFCLine(std::int32_t X, std::int32_t Y, std::int16_t FC);
  void Display_SendXMITCursor(std::int32_t X, std::int32_t Y);
  void UserBtn_Click(int Index);
  void UserBtnReadLine_Click(int Index);
  void UserDefBtn_Click(int Index);

  // The toolbar state kept in the configuration row: false (after its box)
  // when it could not be read.
  bool GetToolandStatus(std::int16_t& left, std::int16_t& right, std::int16_t& engineerBar);
  void SaveToolandStatus();

  // Window sizes, toolbar choice and the engineer bar.
  void mnuQuarterScreen_Click();
  void mnuFullScreen_Click();
  void mnuMinimized_Click();
  void mnuShowEngSts_Click();
  void ShowEngBar_Click();
  void LeftToolbar_Click();
  void RightToolbar_Click();
  void PrepareQuarterScreen();
  void HideEngineerStatusBar();
  void ShowEngineerStatusBar();
  int SavedTop() const { return savedTop_; }
  int SavedLeft() const { return savedLeft_; }
  int UsableHeightTwips() const { return usableHeightTwips_; }

  // The graphic keys.
  void SetGraphicKeyFont(const std::string& fontName);
  void GraphicKey_Click(int Index);
  void Display_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
  void GraphicMouseUp();
  void GraphicRepeat_Timer();
  int SelectedGraphicKey() const { return selectedGraphicKey_; }
  int HighestGraphicKey() const { return highestGraphicKey_; }
  bool GraphicRepeatEnabled() const { return repeatTimer_ != 0; }
  // Where the pointer is moved after a placement; tests record the moves
  // (the default moves the platform's pointer where it can be moved).
  static void setPointerMover(std::function<void(const QPoint&)> mover);
  // The clock the repeat runs on; nullptr: the process's clock. Tests run a
  // clock of their own by hand without moving the link's time.
  static void setRepeatClock(clock::Clock* clock);

  // The menus.
  void mnuCopy_Click();
  void mnuPaste_Click();
  void mnu_SelectAll_Click();
  void mnuBlackAndWhite_Click();
  void mnuFunctionKeys_Click();
  void mnuUserButtons_Click();
  void mnuUsing_Click();
  void mnuHelpAbout_Click();
  // Whether the window is kept above the others now.
  bool Topmost() const;

  // The screen print.
  void mnuPrint_Click();
  void mnuPrintWhite_Click();
  void CaptureScreenImage();
  // Prints the captured picture on `printDevice` (the row's echo printer):
  // a printer's exact name, or kUserSelectable to ask the operator.
  void PrintScreenImage(const std::string& printDevice);
  const QImage& PrintPict() const { return printPict_; }

  // View menu: the emulator's detail sheet and its messages in the log viewer.
  void mnuDetail_Click();
  void idAllEmulatorMsgs_Click();
  void idThisEmulatorMsgsOnly_Click();
  void RemoveCloseItem();
  void RemoveMinimizeItem();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void buildControls();
  void buildMenus();
  void connectMenus();
  // The row's toolbar state applied to the lists and the engineer bar item.
  void applyToolandStatus();
  void toolbarChosen(QComboBox* list);
  // The quarter-size height for the lists and the engineer bar, the window
  // kept above the bottom of the usable area.
  void fitQuarterHeight();
  int quarterHeight(bool countLists, int left, int right) const;
  void keepAboveBottom(int heightTwips);
  void setTopmost(bool on);
  void showEditor(const char* member, std::int32_t top, std::int32_t left);
  void stopGraphicRepeat();
  void startGraphicRepeat(int milliseconds);
  bool Form_Load(const std::string& commandLine);
  void Form_Activate();
  void InitScheduler();
  void RunSlot(int slot);
  void ConnectToNode();
  // ConnectLinkText with the row's values; the result.
  std::int32_t connectLink();
  // A refused connect: slot 0 again after the back-off, the cause logged
  // once until the next link-up.
  void armBackoff(std::int32_t result);
  void SendLinkStart();
  // The reply set up for line `Y` of the screen, cursor at `X`.
  station::Ly2Reply& replyForLine(std::int32_t X, std::int32_t Y);
  // The reply set up for a function code sent from line `Y` of the screen,
  // the traffic lights showing a send.
  station::Ly2Reply& replyFromLine(std::int32_t X, std::int32_t Y, std::int32_t FC);
  void ShowConnecting();
  void ShowRetrying();
  void log(const std::string& text);
  void logLine(const std::string& textAfterCaption);

  void linkConnected();
  // The read after a turn's blocks (nothing once it has been dropped).
  void readNext(std::uint64_t read);
  // Drops the read queued after a turn's blocks, if one is.
  void dropNextRead();

  // What a resize does: the arrangement for the window's state and width.
  void arrange();
  void buildPanels(QWidget* central);
  void buildStatusFrames(QWidget* central);
  QPushButton* panelButton(QWidget* frame, const QString& name, int index, const station::TwipsRect& place);
  // The user buttons from the tables, the operator positions a read hid.
  void applyUserButtons();
  void hideOperatorPosition(int position);
  station::Panel listPanel(const QComboBox* list) const;
  void showPanel(station::Panel panel, int left, int top);
  void placeStatusFrames();

  // The requests' shared steps.
  std::string readCursorLine();
  void sendRequest(const station::OperatorRequest& request);
  void SendToolbarRequest(const std::string& text);
  void postAltPageDown();
  // Runs a handler; a failing call of the control or the builder is
  // logged and ends it.
  template <class F>
  void guarded(const char* handler, F&& body);

  // The keyboard attribute buttons and indicators.
  void colourButton(QPushButton* button, bool on);
  void fillKBColorBox(std::uint32_t bgr);
  void CommandClick(QPushButton* button);
  void KBColorSelectBox_Click(int Index);
  void Display_KeyboardChanged(const char* event);
  void Display_SendRowCol(int row, int col);

  // Screen control events handled here.
  void Display_ModeChanged(bool mode);
  void Display_SendFCText(int X, int Y, short FC, const QString& UserStr);
  void Display_SilenceRelays();

  // Host positions the screen control has no default for: false, with a
  // log line, when the event must be dropped.
  bool onScreen(const char* event, std::int32_t X, std::int32_t Y);

  // Parser events.
  VOR_LY2COMMAND_EVENT_OVERRIDES
  void hostTab(std::int16_t X, std::int16_t Y, bool back);
  void pageWindow(bool atCaret);

  // Controls.
  zandorview::Ly2Display* display_ = nullptr;
  ui::TrafficLights* lights_ = nullptr;
  QFrame* statusFrame_ = nullptr;
  QFrame* engStatusFrame_ = nullptr;
  QLabel* systemKB_ = nullptr;
  QLabel* modeValue_ = nullptr;
  QLabel* kbColorBox_ = nullptr;
  std::vector<QPushButton*> kbColorSelectBox_;
  std::map<std::string, QPushButton*> commands_;
  QLineEdit* colNum_ = nullptr;
  QLineEdit* rowNum_ = nullptr;
  QLabel* insertMode_ = nullptr;
  QPushButton* showEngBar_ = nullptr;
  std::map<station::Panel, QFrame*> panels_;
  std::map<int, QPushButton*> userBtn_;
  QPushButton* userBtnReadLine_ = nullptr;
  std::vector<QPushButton*> userDefBtn_;
  std::vector<QPushButton*> graphicKey_;
  station::ButtonTables tables_;
  station::ButtonDataBase buttonDb_{[this](const std::string& t) { logLine(t); }};
  QLabel* leftToolbarLabel_ = nullptr;
  QLabel* rightToolbarLabel_ = nullptr;
  QComboBox* leftToolbar_ = nullptr;
  QComboBox* rightToolbar_ = nullptr;
  std::map<std::string, QAction*> items_;
  std::map<std::string, QMenu*> menus_;

  kestra::KestraData kestra_;
  linkcontrol::LinkControl link_;
  ly2command::Ly2Command command_;
  slots::SlotTable scheduler_;
  std::unique_ptr<station::ScreenSource> source_;
  std::unique_ptr<station::Ly2Reply> reply_;
  msglog::MessageLog msgLog_{msglog::kEmulation, msglog::kRetryInterval};
  bool msgLogOpen_ = false;  // the window logs: from its load to its close
  std::shared_ptr<orqrelay::OrqRelayControl> relays_;
  windows::Handle handle_ = 0;

  std::string commandLine_;
  std::int32_t emulatorId_ = -1;
  std::string title_;
  std::string installPath_;
  bool receiveEnabled_ = false;
  bool transmitReady_ = false;
  bool setupDone_ = false;
  bool linkErrorLogged_ = false;
  bool resizing_ = false;
  bool isEngineer_ = false;
  bool menusHidden_ = false;
  bool onTop_ = false;
  bool userClose_ = true;
  bool hooked_ = false;
  bool endingSession_ = false;
  bool terminating_ = false;
  bool loaded_ = false;
  bool applyingToolbars_ = false;
  int savedTop_ = 0;   // pixels
  int savedLeft_ = 0;  // pixels
  int selectedGraphicKey_ = -1;
  int highestGraphicKey_ = 31;
  float repeatPointerDX_ = 0, repeatPointerDY_ = 0, repeatX_ = 0, repeatY_ = 0;
  std::int16_t repeatChar_ = 0;
  int repeatInterval_ = 0;
  std::uint64_t repeatTimer_ = 0;
  clock::Clock* repeatClock_ = nullptr;
  // Ticks posted by a timer that has since been stopped are dropped.
  std::uint64_t repeatGeneration_ = 0;
  QImage printPict_;
  std::string echoPrinter_;
  station::StatusLines statusLines_;
  station::ConnectBackoff backoff_;
  bool refusalLogged_ = false;
  std::vector<std::uint8_t> receiveBuffer_;
  std::uint64_t nextRead_ = 0;  // the number of the read queued after a turn's blocks
  bool shutDown_ = false;       // the window has closed
  int dropped_ = 0;
  int activations_ = 0;
  int screenWidthTwips_ = 0;
  int usableHeightTwips_ = 0;
  QObject* signalWatch_ = nullptr;

  friend class frmMainTest;
};

}  // namespace vor::lyr2
