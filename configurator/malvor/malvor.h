// The configurator's run-wide state (what its module-level values held) and
// the texts its windows share.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "configurator/common/config_access.h"
#include "platform/bus/object.h"

class QHBoxLayout;
class QWidget;

namespace vor::malvor {

class DeviceEditor;
class frmCalendar;
class frmFTScheduler;
class frmMalvordata;

inline constexpr std::string_view kProgramName = "Malvor";
inline constexpr std::string_view kCaptionPrefix = "Kestra Vor Configuration.. DB=";
inline constexpr std::string_view kHelpDocument = "User_CH03_CONFIG.pdf";
inline constexpr std::string_view kRefusalText = "Current user does not have administrative privileges.";
inline constexpr std::string_view kSecurityMessageTitle = "Vor Security Message";

// How the program ends at once (no close path, nothing saved).
enum ExitCode { kExitNormal = 0, kExitRefused = 1 };

struct Malvor {
  // Install folder, ending in "/".
  std::string InstallPath;
  std::string CurrentWorkStationID;
  // The database chosen in the selection dialog; "" when none.
  std::string SelectedDatabasePath;
  bool DatabaseSelectionCancelled = false;
  std::int32_t SelectedEmulatorID = 1;
  bool ScheduleEdited = false;
  // The open configuration database; its ConfigDatabasePath is the path.
  configdb::ConfigConnection connection;

  // The device being added, edited or deleted, as the list's selection,
  // the device commands and the public classes set it.
  std::int32_t CurrentEmulatorID = 0;
  std::string CurrentDeviceType;
  std::int16_t DeviceEditMode = 0;  // 0 add, 1 edit
  std::int32_t CurrentDirectiveID = 0;
  // The directive number drawn for the device since its editor was opened
  // (0: none yet): an edited device whose row still holds 0 keeps it.
  std::int32_t DirectiveIdDrawn = 0;
  bool DeviceAdded = false;
  // 1-based row of the selected device; 0 none; -1 while another program's
  // request through C_VorDetail is served.
  int SelectedDeviceIndex = 0;
  // Another program asked to view a device's schedule; closing the schedule
  // editor then ends the configurator.
  bool DetailEditRequest = false;
  // The schedule editor's recordset on FileTransferSchedule, or no object.
  db::Recordset ScheduleRecordset;
  // The key editors the configurator started and holds until they are done.
  bus::Object Lyr2KeyEditor;
  bus::Object Lyr1KeyEditor;

  // The main window, while it exists.
  frmMalvordata* main = nullptr;
  // The device editor of this run, made on first use; nullptr when the
  // program has none linked in.
  DeviceEditor* AddEdit();
  // The transfer schedule editor and the calendar: loaded on first
  // reference (their load runs then), unloaded by Unload*.
  frmFTScheduler& Scheduler();
  bool SchedulerLoaded() const { return !scheduler_.isNull(); }
  void UnloadScheduler();
  frmCalendar& Calendar();
  bool CalendarLoaded() const { return !calendar_.isNull(); }
  void UnloadCalendar();

  // Ends the program at once. Default: the process exits with the code.
  // Tests record the call instead; the callers return right after it.
  std::function<void(int code)> endProgram;
  bool ended = false;  // end() ran (with endProgram set, the process goes on)
  // Adds a line to the main window's message list (set by the window).
  std::function<void(const std::string& text)> appendMessageLine;
  // Called when the main window has run its close-down.
  std::function<void()> mainWindowUnloaded;

  Malvor();
  ~Malvor();
  Malvor(const Malvor&) = delete;
  Malvor& operator=(const Malvor&) = delete;

  void end(int code);
  std::string binFolder() const;  // InstallPath & "Bin/"

 private:
  std::unique_ptr<DeviceEditor> addEdit_;
  bool addEditMade_ = false;
  QPointer<frmFTScheduler> scheduler_;
  QPointer<frmCalendar> calendar_;
};

// The file parsing control (Nisselkit's Nissel), which the configurator
// creates through the class table to clear the message log.
inline constexpr std::string_view kFileParsingControlProgId = "Nissel.Support";
inline constexpr std::string_view kFileParsingControlClassId = "{A86C0340-B55A-11D2-B6E3-00104B34CB85}";
// Makes it creatable in this process (once its class is registered).
void OfferFileParsingControl();

// The start-up's last check: the node address database "Bin/VorNemidAddrs.mdb"
// must be there and writable; otherwise its message, then the program ends
// at once. True when the program goes on.
bool CheckNodeDatabase(Malvor& m);

// The buttons of a dialog's last row, to its right.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons);

// Opens the configurator's help document with the desktop's PDF viewer; a
// failure shows the help status box owned by nobody in particular.
void ShowHelpDocument(const Malvor& m);

}  // namespace vor::malvor
