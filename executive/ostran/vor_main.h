// frmVorMain, the emulation list window: the frame's MDI child. As far as
// the frame and the start-up need it: the engineer group list List1, the
// list view ListView1 (its rows are built elsewhere), the list's font size,
// the automatic refresh clock tmrAutoRefresh with its period, SetViewData
// opening the list connection, and ActivateDetail's checks.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "executive/ostran/clock_timer.h"

class QListWidget;
class QTreeWidget;

namespace vor::ostran {

class Executive;

inline constexpr std::string_view kDatabaseNotOpen = "****DataBase Not Open****";
inline constexpr std::string_view kNoDeviceForViewing = "No device selected for Viewing";

class frmVorMain : public QWidget {
 public:
  explicit frmVorMain(Executive& executive, QWidget* parent = nullptr);
  ~frmVorMain() override;

  // Form_Load: the engineer groups, the font size ("ListView1"/"FontSize"),
  // the refresh period ("VorMain"/"RefreshRate", checking the frame's
  // item), SetViewData. Failing steps are skipped.
  void Load();
  // Form_Unload: writes the font size and the refresh rate back and closes
  // the list connection.
  void Unload();

  // Opens the list connection on `databasePath` (the rows follow with the
  // list's own part).
  void SetViewData(const std::string& databasePath);
  // The detail sheet of SelectedEmulatorID, after its checks; the sheet
  // itself is shown by `showDetail`.
  void ActivateDetail();
  std::function<void()> showDetail;

  QListWidget* List1 = nullptr;
  QTreeWidget* ListView1 = nullptr;

  // tmrAutoRefresh and its counting: RefreshCounter counts seconds up to
  // RefreshPeriod (none while it is "0") and then runs `refresh`.
  ClockTimer tmrAutoRefresh;
  std::string RefreshPeriod = "0";
  std::int32_t RefreshCounter = 0;
  std::function<void()> refresh;

  double listFontSize() const;
  void setListFontSize(double points);

 private:
  void autoRefreshTick();

  Executive& exec_;
  bool loaded_ = false;
};

}  // namespace vor::ostran
