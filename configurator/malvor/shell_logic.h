// The configurator's rules that need no window: placement corrections, the
// device list's texts, icons and layout arithmetic, the message list's lines,
// the databases offered for selection, the per-user database name and copy,
// the administrator check and the workstation ID change.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/variant.h"

namespace vor::malvor {

// ---- placement ---------------------------------------------------------------

enum class PlacementKey { Top, Left, Width, Height };

// A stored placement value ("Top", "Left", "Width", "Height" of section
// "VorConfig", twips) as the window takes it: `stored` read as a whole
// number (nullopt: no setting, `current` is used); negative gives 10; above
// the screen's size (height for Top and Height, width for the others) gives
// 10 for Top and 0 for the others; text that is no number gives 10.
long CorrectedPlacement(PlacementKey key, const std::optional<std::string>& stored, long current,
                        double screenWidthTwips, double screenHeightTwips);

// ---- device list -------------------------------------------------------------

// Icon index of a device type (compared without regard to case).
int IconIndex(std::string_view deviceType);
// The row's text when a database is opened: the type, or
// "NULL DEVICE TYPE CONFIGURED" for an empty type.
std::string OpenedItemText(std::string_view deviceType);
// The row's text after a refresh: "NULL DATA CONFIGURED" for a Null or
// empty type, else the type.
std::string RefreshedItemText(const values::Variant& deviceType);
// A field shown in the list: its text, "" for Null.
std::string FieldText(const values::Variant& value);
// The 1-based position of the row whose emulator ID text equals `selected`;
// 1 when none does (also for an empty list).
int FindSelectedItemIndex(const std::vector<std::string>& emulatorIds, std::int32_t selected);

struct ColumnSpec {
  const char* header;
  const char* settingsKey;
  int defaultWidth;  // pixels
};
inline constexpr ColumnSpec kColumns[] = {
    {"Device Type", "DeviceType", 200},   {"Device Title", "DeviceTitle", 130},
    {"Nem ID", "NemID", 130},             {"Window Title", "WindowTitle", 200},
    {"Emulator DataBaseID", "EmulatorDataBaseID", 100},
};

// The list's font size: below 20 one more; above 8 one less; the size is
// taken rounded to a whole number first.
int IncreasedFontSize(double size);
int DecreasedFontSize(double size);

// Where the controls go, in pixels of the client area.
struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};
struct ShellLayout {
  Rect list;             // ListView1 and MessageList
  int buttonLeft[6]{};   // cmdAdd, cmdEdit, cmdDelete, cmdConfirmDelete, cmdOK, cmdCancel
  int buttonTop[6]{};
  int lineRight = 0;     // the right end of Line1
  bool operator==(const ShellLayout&) const = default;
};
// The margins captured at load.
struct LayoutMargins {
  int listRight = 0, listBottom = 0;
  int buttonRight[6]{};
};
// The load layout: buttons at inner width - 85, the list at (2, 31) with
// width cmdCancel's left - 10 and height inner height - status bar - 35.
// The button tops are those a resize gives. Buttons wider than the 75 the
// column was made for (a caption the platform's font draws wider) move the
// column left by as much, so that they stay whole inside the window.
ShellLayout LoadLayout(int innerWidth, int innerHeight, int statusBarHeight, LayoutMargins& margins,
                       int buttonWidth = 75);
// The layout after a resize; nullopt when the client area is below 150 by 84
// (the controls stay where they were).
std::optional<ShellLayout> ResizedLayout(int innerWidth, int innerHeight, const LayoutMargins& margins);

// ---- message list ------------------------------------------------------------

inline constexpr std::string_view kCrLf = "\r\n";
// The date of the message list's lines (the short date) and the date and
// time of the security search lines (the general date).
std::string ShortDate(std::chrono::system_clock::time_point when);
std::string GeneralDate(std::chrono::system_clock::time_point when);
// date & "..Message=" & message & " -" & label & CR LF
std::string MessageLine(std::string_view date, std::string_view message, std::string_view label);
// date & "--" & text & CR LF
std::string AppendedLine(std::string_view date, std::string_view text);
// date & " Data Base Installed-" & path & CR LF
std::string InstalledLine(std::string_view date, std::string_view path);

// ---- database selection ------------------------------------------------------

struct SkippedDatabase {
  std::string name;
  std::string reason;
};
struct BinDatabases {
  std::vector<std::string> listed;       // configuration databases, in name order
  std::vector<SkippedDatabase> skipped;  // ".mdb" files that would not open
};
// The configuration databases among the files of `binFolder`: names ending
// in "mdb" (letter case as written), without "KestraCatalog" in them (any
// case), that open with a ConfigurationData table. A database without that
// table (the node address database) is left out silently; a file that does
// not open is left out and named with the reason.
BinDatabases ListBinDatabases(const std::string& binFolder);

// A user ID that may name a per-user database: 1 to 32 of A-Z a-z 0-9 . _ -,
// not "." or "..". Empty when it may, else why not.
std::string UserIdProblem(std::string_view userId);
// installPath & "Bin/VorDB_" & userId & ".mdb" (the ID checked beforehand).
std::string PerUserDatabasePath(std::string_view installPath, std::string_view userId);

// Copies the database `source` over `target` and gives the copy the group
// and mode of `source`, never more (without that group, no group rights).
// Throws db::DbError or std::system_error.
void CopyPerUserDatabase(const std::string& source, const std::string& target);

// ---- administrator check -----------------------------------------------------

struct AdministratorCheck {
  bool administrator = false;
  std::string group;    // the group asked for
  std::string failure;  // why the check could not be made; the user is then refused
};
// Whether the logged-on user belongs to the suite's administrator group,
// through the security library. `namesSearched` hears the library's
// NamesSearched events while it works. Only a count above 0 is membership.
AdministratorCheck IsVorAdministrator(const std::function<void(const std::string& nameSearched)>& namesSearched = {});

// ---- workstation ID ----------------------------------------------------------

// A workstation ID that may be stored: 1 to 25 characters without control
// characters. Empty when it may, else why not.
std::string WorkstationIdProblem(std::string_view id);
// "-" & id & "-" & title & "-" & "Port:" & port & "- IP:" & address; a Null
// field gives nothing.
std::string WorkstationWindowTitle(std::string_view id, const values::Variant& title, const values::Variant& port,
                                   const values::Variant& address);

struct WorkstationIdChange {
  bool ok = false;
  std::string message;  // what failed, naming the registry or the database
  int rowsChanged = 0;
};
// Writes `newId` into the registry and, with `alsoDatabase`, into every row
// of ConfigurationData of the database at `databasePath` (its
// Workstation_ID and the ConfiguredWindowTitle built from it). The rows are
// written in one transaction, the registry before it commits; any failure
// leaves both as they were and says which failed. An empty table is no
// failure.
WorkstationIdChange ChangeWorkstationId(std::string_view newId, bool alsoDatabase, const std::string& databasePath);

}  // namespace vor::malvor
