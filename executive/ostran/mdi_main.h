// MDIMain, the executive's frame "Vor Executive - Vor": the emulation list
// as its MDI child, the menus, the three-panel status bar MessageZone, the
// log views of the ring log, and the close request that turns into a
// staged shutdown while the file transfer server is alive. Its window is in
// the window broker; the notice hook (HookMDIMain) sits in front of its
// window procedure and logs the file transfer server's status and error
// texts.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/windows/windows.h"
#include "viewer/nisselkit/nissel.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;

namespace vor::ostran {

class Executive;
class MessageZone;
class frmVorMain;

inline constexpr std::string_view kFrameCaption = "Vor Executive - Vor";
inline constexpr std::string_view kLoggingOff = "Logging-Off";
inline constexpr std::string_view kAbortingText = "*****Aborting file transfer activity. Stand-by!*****";

// The notices of the file transfer server that the hook fetches texts for,
// and the reference number of its log lines.
inline constexpr std::uint32_t WM_FT_STATUS = 0x511;
inline constexpr std::uint32_t WM_FT_ERROR = 0x517;
inline constexpr int kNoticeRefNumber = 145;
// The COM error of a call that cannot be made while an input-synchronous
// call is dispatched: the server counts as alive.
inline constexpr std::int32_t kCantCallOutInInputSyncCall = static_cast<std::int32_t>(0x8001010D);

class MDIMain : public QMainWindow {
 public:
  explicit MDIMain(Executive& executive);
  ~MDIMain() override;

  // Form_Load: the message log object, the placement, the emulation list,
  // panel 1, the role (panel 3), the notice hook, the start-up state.
  // Failing steps are skipped.
  void Load();
  // Shows the frame in the state Load chose and puts it into the window
  // broker, where other programs find it by its caption.
  void showLoaded();

  // Public methods of the frame.
  void RefreshDataBaseAfterConfigurationRequest();
  void GetProfileDialog();

  void HookMDIMain();
  void UnhookMDIMain();
  bool hooked() const { return hooked_; }
  windows::Handle MainWindowHandle() const { return handle_; }

  MessageZone* messageZone() const { return zone_; }
  QMdiArea* mdiArea() const { return area_; }
  frmVorMain* vorMain() const { return vorMain_; }
  QMdiSubWindow* vorMainWindow() const { return vorMainWindow_; }
  // A menu item by its name (mnuExit, mnu5Min, ...).
  QAction* menuItem(const char* name) const;

  // The refresh item `item` (0-4) checked and the others not; none for nullopt.
  void checkRefreshItem(std::optional<int> item);

  // The frame has gone through its exit path.
  bool unloaded() const { return unloaded_; }
  // The file parsing control that turns the ring log into the log views' text.
  nisselkit::Nissel Nissel1;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildMenus();
  void applySavedPlacement();
  void decideRole();
  void applyStartUpState();
  bool windowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);
  bool NoticeWindowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);
  void abortPath();
  void exitPath();
  void panelClicked(int panel);
  void viewLog(std::optional<std::string> filter);
  void changeFontSize(bool increase);
  void chooseRefreshPeriod(int item);
  void chooseStartUpState(bool minimized);
  void tile(bool horizontal);
  void openHelp();
  void showAbout();

  Executive& exec_;
  MessageZone* zone_ = nullptr;
  QMdiArea* area_ = nullptr;
  frmVorMain* vorMain_ = nullptr;
  QMdiSubWindow* vorMainWindow_ = nullptr;
  windows::Handle handle_ = 0;
  std::function<bool(std::uint32_t, std::int64_t, std::int64_t)> procedure_;
  std::function<bool(std::uint32_t, std::int64_t, std::int64_t)> previousProcedure_;
  bool hooked_ = false;
  bool startMinimized_ = true;
  ui::Placement placement_;
  bool unloaded_ = false;
};

}  // namespace vor::ostran
