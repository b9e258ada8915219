// LPForm, the line printer client's window: the display list TextDisplay
// fed from the server Brellan, the status bar LPStatus, the status lamps and
// the menus. The routines without a window live in ClientCore
// (line_printer/common); this class gives them the list, the server and the
// window's parts, and runs them on eleven soft-timer slots of 100 ms.
#pragma once

#include <QAbstractTableModel>
#include <QMainWindow>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "config_control/malvordata/kestra_data.h"
#include "line_printer/common/client_core.h"
#include "platform/bus/object.h"
#include "platform/slots/slots.h"
#include "platform/ui/traffic_lights.h"
#include "platform/windows/windows.h"

class QTreeView;
class QAction;

namespace vor::typer {
class VorCStatusBar;
}

namespace vor::quorrel {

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

  // Adds a line to the display.
  void AddDisplayLine(const std::string& text);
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
  void selectionMenus(bool on);
  void setTrafficLights(int state);
  void createServer();
  void checkEchoFolder();
  void startServer();
  void releaseServer();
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
  DisplayModel* model_ = nullptr;
  typer::VorCStatusBar* status_ = nullptr;
  ui::TrafficLights* lights_ = nullptr;
  ui::IconPlan icons_;
  int lampState_ = 0;
  std::optional<bus::Object> server_;
  std::unique_ptr<ServerCalls> serverCalls_;
  pid_t serverPid_ = 0;
  slots::SlotTable timers_;
  std::unique_ptr<lineprinter::ClientCore> core_;
  windows::Window window_;
  bool userClose_ = true;
  bool sessionEnd_ = false;
  std::string installPath_;
};

}  // namespace vor::quorrel
