// The configurator's run-wide state (what its module-level values held) and
// the texts its windows share.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "configurator/common/config_access.h"

class QHBoxLayout;
class QWidget;

namespace vor::malvor {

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

  // Ends the program at once. Default: the process exits with the code.
  // Tests record the call instead; the callers return right after it.
  std::function<void(int code)> endProgram;
  bool ended = false;  // end() ran (with endProgram set, the process goes on)
  // Adds a line to the main window's message list (set by the window).
  std::function<void(const std::string& text)> appendMessageLine;

  Malvor();
  Malvor(const Malvor&) = delete;
  Malvor& operator=(const Malvor&) = delete;

  void end(int code);
  std::string binFolder() const;  // InstallPath & "Bin/"
};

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
