// The emulation list's rules without its window: which window is a running
// emulation's, the programs the list starts per device type with their
// texts, and the rows the list shows (text, image, cells) built from the
// configuration table, with or without the node connection check.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db.h"
#include "platform/windows/windows.h"

namespace vor::ostran {

// The running emulation whose configured window title is `title`, on the
// node the row names `node`: the first window (oldest first) whose caption
// is exactly the title, else the first whose caption ends with it (an
// emulation puts its node's identity before the title) or holds it followed
// by the node's name (the file transfer client puts it after the title), so
// that neither "IO Typer 10" nor "NEM1-Typer B" is taken for the window of
// "IO Typer 1" or "NEM1-Typer". A title that ends in a number may also be
// followed by a node name the row spells otherwise, unless that name goes
// on with the number or starts with a blank. A title that is empty or
// "NULL" finds nothing, so that no unrelated window is ever taken for an
// emulation. 0 when there is none. The list is the broker's listing unless
// the caller passes one it already holds.
windows::Handle GetEmulatorHWNDID(std::string_view title, std::string_view node,
                                  const std::vector<windows::WindowInfo>& windows = windows::listWindows());
// The same where the row's node does not matter (a kind that puts nothing
// after its title).
windows::Handle GetEmulatorHWNDID(std::string_view title,
                                  const std::vector<windows::WindowInfo>& windows = windows::listWindows());

// One row of the emulation list as its emulation is looked for: its
// emulator ID, Device_Type, configured window title and node (empty where
// the node does not matter).
struct EmulationRow {
  std::int32_t id = 0;
  std::string_view type;
  std::string_view title;
  std::string_view node;
};

enum class EmulationState {
  NotRunning,
  Running,       // its window is listed
  NotAnswering,  // no window of it, but a process that may be it did not answer
};

// The state of a row's emulation in `search`, which every view of the row
// and every start or stop asks. Running when the row's window is listed
// (also as a silent process last listed it). Otherwise NotAnswering when a
// process of the row's program did not answer and may be the row's: it was
// started for the row's emulator ID, or its arguments cannot be read. A
// silent process started for another row, or for none, counts only for its
// own: a stopped copy of one typer never keeps the other typers' rows from
// starting.
EmulationState EmulationStateOf(const windows::Search& search, const EmulationRow& row);

// Whether a row's emulation may still run, asked of a fresh window search:
// running or not answering. A check that would take the emulation for gone
// (a scheduled transfer's run) asks this.
bool EmulationNotGone(const EmulationRow& row);

// The emulator ID a program started with `arguments` (after its name) under
// the toolkit platform setting `toolkitPlatform` loads: the programs read
// their command line text as launch::commandLineText gives it (the
// toolkit's options left out, the rest joined with blanks) and take the
// whole number before the first ':' ("3:RO TYPER"). nullopt when they load
// none (no ':', no number, or 0).
std::optional<std::int32_t> EmulatorIdOfArguments(const std::vector<std::string>& arguments,
                                                  std::string_view toolkitPlatform);

// Thrown by a window lookup that found no window of an emulation but a
// process that did not answer and may be it (EmulationState::NotAnswering).
class EmulationNotAnswering : public std::runtime_error {
 public:
  explicit EmulationNotAnswering(std::string_view deviceType);
};

// ---- Programs of the device types ----------------------------------------------

struct EmulatorProgram {
  std::string_view type;          // Device_Type, compared exactly
  std::string_view program;       // below the install folder
  std::string_view presentText;   // panel 1 when its window is present
  bool askBeforeSecondCopy;       // the file transfer asks "FT Warning"
  // The texts of a start; `title` and `id` as the list has them. Empty:
  // nothing is shown or logged at that point.
  std::string beforeStart(const std::string& title, std::int32_t id) const;
  std::string loggedAfterStart(const std::string& title, std::int32_t id) const;
  std::string panelAfterStart(const std::string& title, std::int32_t id) const;
};

// The program of a device type, or nullptr (also for "" and "Remote").
const EmulatorProgram* ProgramForType(std::string_view deviceType);

inline constexpr std::string_view kNoDeviceToStart = "No Device Selected To Start";
inline constexpr std::string_view kNoDeviceToStop = "No Device Selected To Stop";
inline constexpr std::string_view kFtWarningTitle = "FT Warning";
inline constexpr std::string_view kFtWarningText =
    "This file transfer already running.\r\nWould you like to start another copy?\r\n";
inline constexpr std::string_view kSelectDevice = "Select a device using Device Type column.";
inline constexpr std::string_view kStatusFailed = "Vor Connection status failed. ";
inline constexpr std::string_view kRefreshStatusFailed = "Refresh connection status failed..";
inline constexpr std::string_view kListCaptionPrefix = "Vor configured emulations..";
inline constexpr std::string_view kNullDataType = "NULL DATA TYPE CONFIGURED";
inline constexpr std::string_view kNullData = "NULLData";
inline constexpr std::uint32_t kStatusPollLimit = 600;

// "<id>:<type>": the emulation's command line.
std::string EmulationArgument(std::int32_t id, std::string_view deviceType);
// "Selected Device= <device title>-        <state>".
std::string SelectedDeviceText(std::string_view deviceTitle, std::string_view deviceType, bool running);
std::string StoppedText(std::int32_t id);
// An emulation whose window was asked to close and is still open after
// kStopGraceSeconds: it refused (a typer with a line sent does).
std::string StopRefusedText(std::int32_t id);
inline constexpr int kStopGraceSeconds = 5;
std::string NotRunningText(std::string_view deviceType);
// A process of the emulation's program exists and did not answer.
std::string NotAnsweringText(std::string_view deviceType);
// A Start that found one: no second copy is started.
std::string NotStartedAgainText(std::string_view deviceType);
std::string FailedToStartText(std::string_view title, std::string_view reason);

// ---- Rows ---------------------------------------------------------------------

// The list's columns: key, header, settings key of the width ("" for the
// hidden emulator ID).
struct ListColumn {
  std::string_view key, header, widthKey;
};
inline constexpr std::array<ListColumn, 7> kListColumns{{
    {"Type", "Device Type", "DeviceType"},
    {"Wk", "Port", "WorkStationID"},
    {"Title", "Device Title", "DeviceTitle"},
    {"Connected", "Nem ID", "Connected"},
    {"WindowTitle", "Window Title", "WindowTitle"},
    {"ConnectedID", "Connected ID", "ConnectedID"},
    {"EmulatorID", "Emulator DataBaseID", ""},
}};

// Image numbers 1-24 of a row.
enum class RowState { NotRunning, Running, PortInUse };
// The image of a kind (the exact Device_Type text) in a state; a file
// transfer with an active schedule takes 14 whatever its state.
int RowImage(std::string_view kind, RowState state, bool scheduleActive = false);
// Whether rows of the kind get a connection check when not running.
bool HasConnectionCheck(std::string_view kind);
// The short label an image shows (empty for 7, the hand).
std::string_view ImageLabel(int image);

struct ListRow {
  std::string text;                 // column 1
  int image = 7;
  std::array<std::string, 6> cells; // cells 1-6 (columns 2-7)
};

// What IsDeviceConnected hands back for one row.
struct ConnectionAnswer {
  std::int32_t status = 0;
  std::int32_t connected = -1;
  std::string description;
  std::string address;
};

struct RowSources {
  // Whether the emulation of the row (its Emulatorid, Device_Type,
  // ConfiguredWindowTitle and Kestra_Nem_ID) runs here; may throw.
  std::function<bool(const EmulationRow& row)> running;
  // IsTransferScheduleActive for a DirectiveIDReference; may throw.
  std::function<bool(std::int32_t directiveReference)> scheduleActive;
  // The status service's answer (node ID, node address, port); empty when
  // there is no service object. May throw.
  std::function<void(const std::string&, const std::string&, std::int32_t, ConnectionAnswer&)> isDeviceConnected;
  std::function<void(const std::string&)> log;
  std::function<void(const std::string&)> setPanel1;
};

// Walks the configuration table from its first record. Every failing step
// is logged ("<description>, Err Number=<n>"; a missing current record,
// 3021, silently) and leaves the row's values neutral.
std::vector<ListRow> BuildListRows(db::Recordset& rs, const RowSources& sources, bool connectionCheck);

// Cell 5: the address, a blank, the description cut to 24 characters.
std::string ConnectionCell(const ConnectionAnswer& answer);

}  // namespace vor::ostran
