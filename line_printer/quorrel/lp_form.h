// LPForm, the line printer client's window: the display list TextDisplay
// fed from the server Brellan, the status bar LPStatus, the status lamps and
// the menus. The routines without a window live in ClientCore
// (line_printer/common); this class gives them the list, the server and the
// window's parts, and runs them on eleven soft-timer slots of 100 ms.
#pragma once

#include <QAbstractTableModel>
#include <QMainWindow>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config_control/malvordata/kestra_data.h"
#include "line_printer/common/client_core.h"
#include "line_printer/common/echo_print.h"
#include "platform/bus/object.h"
#include "platform/slots/slots.h"
#include "platform/ui/traffic_lights.h"
#include "platform/windows/windows.h"

class QTreeView;
class QAction;
class QMenu;

namespace vor::typer {
class VorCStatusBar;
}

namespace vor::quorrel {

// The soft timer slots the window's deferred work runs on.
inline constexpr int kCopySlot = 0;        // the clipboard file written
inline constexpr int kFetchSlot = 1;       // the display fetch
inline constexpr int kClipboardSlot = 2;   // the clipboard filled from it
inline constexpr int kExpirySlot = 3;      // the display lock's expiry
inline constexpr int kUnlockSlot = 4;      // the unlock's finish
inline constexpr int kWatchdogSlot = 7;    // the server watchdog
inline constexpr int kPrintJobSlot = 9;    // the echo print job
inline constexpr int kEchoFetchSlot = 10;  // the echo print lines fetched
// A printer document of the platform's printers, in the suite's fixed-pitch
// print font at 7 points: what the window prints on unless a test says.
std::unique_ptr<lineprinter::PrintDoc> platformPrintDoc(const std::string& printer, const lineprinter::PageLayout& layout);

// The display's empty separator line.
inline const std::string kSpacer(8, ' ');

// The rows of TextDisplay: one "LP" column; dropping the first row costs
// the same however long the list is.
class DisplayModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  void append(const QString& text);
  void removeFirst();
  const QString& row(int r) const { return rows_[static_cast<std::size_t>(r)]; }

 private:
  std::deque<QString> rows_;
};

class LPForm : public QMainWindow, public lineprinter::DisplayList {
 public:
  static constexpr int kSlots = 11;

  LPForm();
  ~LPForm() override;

  // Start-up from the command line "<EmulatorID>:<DeviceType>"; false when
  // the program is to end (its box has been shown).
  bool Load(const std::string& commandLine);

  // A close from the session (SIGTERM, the session manager): taken even
  // when the operator may not close the window.
  void endSession();

  // The display lock: the fetch stops and rows can be selected, until an
  // unlock or 50 minutes later.
  void LockDisplay();
  void UnlockDisplay();
  bool displayLocked() const;

  // The row's echo options pushed to the server, the menu and panels 4 and 5.
  void ApplyEchoSettings();
  // True when echo to printer is checked and its printer exists.
  bool CheckPrinter();

  // The window size presets.
  void ApplyMaximizedSize();
  void ApplyMidSize();
  void ApplyQuarterSize();

  // The menu commands and the status bar's switches.
  void mnuEchoToFile_Click();
  void mnuEchoPrinter_Click();
  void mnuOpenEchoFile_Click();
  void panelClick(int panel);
  void mnuPortrait_Click(bool portrait);
  void mnuPrtSetup_Click();
  void mnuPrintBuffer_Click();
  void mnuPPrinter_Click();
  void mnuClipBoard_Click();
  void mnuClipNote_Click();
  void mnuPFile_Click();
  void mnuSelectAll_Click();
  void mnuclear_Click();
  void mnuFind_Click();
  void mnudetail_Click();
  void mnuAbout_Click();
  void munQuorrel_Click();
  void mnuIncrease_Click();
  void mnuDecrease_Click();
  void viewMessageLog(bool thisEmulatorOnly);
  double fontSize() const { return fontSize_; }

  // The printer documents: the platform's printer unless a test gives its own.
  using DocFactory = std::function<std::unique_ptr<lineprinter::PrintDoc>(const std::string&, const lineprinter::PageLayout&)>;
  void setDocFactory(DocFactory factory) { docFactory_ = std::move(factory); }
  lineprinter::EchoPrinter& echoPrinter() { return *printer_; }
  // The find box while it is open.
  QWidget* findForm() const { return findForm_; }

  // Adds a line to the display, and to the echo file while Echo To File is
  // checked (a failure there is passed over and logged once until a line
  // gets through again).
  void AddDisplayLine(const std::string& text);
  // The reaction to a notice of the server (0x501 to 0x517), once its
  // sender has been found to be our server.
  void ServerNotice(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);
  // The echo file the server writes ("" without a server or when it fails
  // to say); none while a call out cannot be made (the notice is not acted on).
  std::optional<std::string> serverEchoFilePath();
  // Lamps and window icon: 1 connected, 2 not connected, 3 pending; other
  // states change nothing.
  void SetTrafficLights(int state);
  std::vector<std::string> displayLines() const;
  int lampState() const { return lampState_; }
  windows::Handle handle() const { return window_.handle(); }
  slots::SlotTable& softTimers() { return timers_; }
  lineprinter::ClientCore& core() { return *core_; }
  // The server's process, 0 when none is known.
  pid_t serverProcess() const { return serverPid_; }

  // The display list, as the routines of ClientCore see it.
  int rowCount() const override;
  std::string rowText(int row) const override;
  void removeFirst() override;
  void appendRow(const std::string& text) override;
  void selectRow(int row) override;
  void setMultiSelect(bool on) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class ServerCalls;

  bool onMessage(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void FinishUnlock();
  void ExpireDisplayLock();
  void buildMenus();
  QAction* item(QMenu* menu, const char* name, const char* caption, const char* shortcut = nullptr);
  void rebuildColumn();
  void setDisplayFont(double size);
  void FetchEchoPrintData();
  void WriteClipboardFile();
  void LoadClipboardFromFile();
  std::string clipboardFilePath() const;
  std::vector<int> selectedRows() const;
  // The selected rows whole, in display order.
  std::vector<std::string> selectedLines() const;
  // Appends `lines` to the file at `path`, as clipboard lines or as they are.
  bool writeLines(const std::string& path, const std::vector<std::string>& lines, bool clipboardLines);
  // Takes the selection now; the clipboard file is written from it later.
  void askForCopy();
  void echoPrinterOff();
  void echoFileLockedOn(const char* panelText);
  void echoFileAsChecked(const std::string& path);
  void echoPrinterAsChecked();
  void printerPanelOn(bool on, const char* tip);
  void selectionMenus(bool on);
  void setTrafficLights(int state);
  void createServer();
  void checkEchoFolder();
  void startServer();
  void releaseServer();
  // Hands a waiting echo print job to the printer as the window closes; a
  // job that cannot be printed is lost, which the message log says.
  void finishPrintJobAtClose();
  // The caption "<station id><WindowTitle>", also the application's title;
  // a failed call keeps the caption as it is.
  void updateCaption();
  void panel(int n, const std::string& text);
  std::string timeText() const;

  kestra::KestraData kestra_;
  std::int32_t emulatorId_ = -1;
  std::string windowCaption_;
  QTreeView* display_ = nullptr;
  std::vector<QAction*> selectionActions_;
  QAction* echoToFile_ = nullptr;
  QAction* echoPrinter_ = nullptr;
  QAction* printBuffer_ = nullptr;
  QAction* portrait_ = nullptr;
  QAction* landscape_ = nullptr;
  QAction* maximize_ = nullptr;
  QAction* midSize_ = nullptr;
  QAction* quarter_ = nullptr;
  QAction* increase_ = nullptr;
  QAction* decrease_ = nullptr;
  QMenu* editMenu_ = nullptr;
  double fontSize_ = 8.25;
  double screenWidth_ = 0;
  double screenHeight_ = 0;
  std::int32_t lastEchoStatus_ = 0;
  std::string lastFindText_;
  // The lines a Copy took when it was asked for: the display may move on
  // before the clipboard file is written.
  std::vector<std::string> copyLines_;
  QWidget* findForm_ = nullptr;
  std::unique_ptr<lineprinter::EchoPrinter> printer_;
  DocFactory docFactory_;
  DisplayModel* model_ = nullptr;
  typer::VorCStatusBar* status_ = nullptr;
  ui::TrafficLights* lights_ = nullptr;
  ui::IconPlan icons_;
  int lampState_ = 0;
  // The echo of display lines is failing: logged once for the whole run of
  // failures.
  bool echoFailing_ = false;
  std::optional<bus::Object> server_;
  std::unique_ptr<ServerCalls> serverCalls_;
  pid_t serverPid_ = 0;
  slots::SlotTable timers_;
  std::unique_ptr<lineprinter::ClientCore> core_;
  windows::Window window_;
  bool userClose_ = true;
  bool sessionEnd_ = false;
  std::string installPath_;
  std::string revision_;
};

}  // namespace vor::quorrel
