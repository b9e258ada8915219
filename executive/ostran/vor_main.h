// frmVorMain, the emulation list window: the frame's MDI child. One row per
// configured emulation (ListView1, images of ImageList2), Start and
// Shutdown of the chosen emulation's program (cmdButton 0 and 1), its
// read-only detail sheet (cmdDetail), the node connection state query
// (cmdRefresh, polled by tmrDataReady) and its automatic repeat
// (tmrAutoRefresh), and the engineer group list List1 of the role check.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "executive/ostran/clock_timer.h"
#include "executive/ostran/detail_sheet.h"
#include "executive/ostran/emulation_list.h"
#include "platform/bus/object.h"

class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vor::ostran {

class Executive;

inline constexpr std::string_view kDatabaseNotOpen = "****DataBase Not Open****";
inline constexpr std::string_view kNoDeviceForViewing = "No device selected for Viewing";

// The 24 row images, drawn once: label, background by state, red frame
// (not on 7, the hand writing on a sheet).
const std::vector<QIcon>& ImageList2();

class frmVorMain : public QWidget {
 public:
  explicit frmVorMain(Executive& executive, QWidget* parent = nullptr);
  ~frmVorMain() override;

  // Form_Load: engineer groups, font size, refresh period, placement,
  // SetViewData, the remembered row, and a first connection status query.
  // Failing steps are skipped.
  void Load();
  // QueryUnload: saves the list's and the window's settings.
  void QueryUnload();
  // Form_Unload: QueryUnload's settings, then the list connection closes.
  void Unload();

  // Rebuilds the list from the configuration table at `databasePath`,
  // without / with the node connection state of the last query.
  void SetViewData(const std::string& databasePath);
  void RefreshListWithNemConnectionData(const std::string& databasePath);
  // The detail sheet of SelectedEmulatorID, after its checks; the sheet is
  // shown by `showDetail` (by default this window's own sheet).
  void ActivateDetail();
  std::function<void()> showDetail;
  frmDetail* detailSheet() const { return detail_.data(); }

  // The list's events, as the operator's clicks raise them. `row` counts
  // from 1.
  void ItemClick(int row);
  void Click();
  void DblClick();
  void ColumnClick(int column);
  void cmdButton_Click(int index);
  void cmdRefresh_Click();
  void tmrDataReady_Timer();
  void StartSelectedEmulator();

  QListWidget* List1 = nullptr;
  QTreeWidget* ListView1 = nullptr;
  QPushButton* cmdButton[2] = {nullptr, nullptr};
  QPushButton* cmdDetail = nullptr;
  QPushButton* cmdRefresh = nullptr;
  QPushButton* cmdCancel = nullptr;

  // tmrAutoRefresh and its counting: RefreshCounter counts seconds up to
  // RefreshPeriod (none while it is "0") and then runs `refresh` (by
  // default the Refresh Status click).
  ClockTimer tmrAutoRefresh;
  std::string RefreshPeriod = "0";
  std::int32_t RefreshCounter = 0;
  std::function<void()> refresh;

  ClockTimer tmrDataReady;
  std::int32_t StatusPollCount = 0;
  // Watches the windows that Shutdown asked to close: a window gone is
  // logged as stopped, one still open after kStopGraceSeconds as refused.
  ClockTimer tmrStopWatch;
  std::int32_t ClickedItemIndex = 0;
  std::int32_t SelectedItemIndex = 0;
  bus::Object ConnectionStatusObject;

  // The caption the list gives itself ("Vor configured emulations..<id>").
  std::string caption() const { return caption_; }

  double listFontSize() const;
  void setListFontSize(double points);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void autoRefreshTick();
  void Shutdown();
  void showDetailSheet();
  void prepareList(const std::string& databasePath);
  void fillRows(const std::vector<ListRow>& rows);
  RowSources rowSources(const windows::Search& shown);
  void saveListSettings();
  // Widens the columns narrower than their header or a cell needs.
  void widenColumnsToContents();
  void selectRow(int row);
  // After the list was rebuilt: the row of emulation `highlighted` (0:
  // none) is highlighted again, found by its emulator ID; the choice ends
  // when its row is gone.
  void keepChosenRow(std::int32_t highlighted);
  static std::int32_t rowEmulatorId(const QTreeWidgetItem* item);
  // The emulator ID of the highlighted row, 0 when none is highlighted.
  std::int32_t highlightedEmulatorId() const;
  // A command's choice: the highlighted row, or none.
  void takeHighlightedRow();
  void stopWatchTick();
  // Runs `f`; a failure is logged and shown under `title`.
  void reported(std::string_view title, const std::function<void()>& f);

  Executive& exec_;
  bool loaded_ = false;
  // The last press on the list hit no row.
  bool pressOnNoRow_ = false;
  std::string caption_;
  int sortColumn_ = 0;
  bool sortDescending_ = false;
  QPointer<frmDetail> detail_;
  struct PendingStop {
    windows::Handle window = 0;
    std::int32_t id = 0;
    int ticks = 0;
    std::string type;
  };
  std::vector<PendingStop> pendingStops_;
};

}  // namespace vor::ostran
