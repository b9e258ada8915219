// The install folder and the machine-wide registry settings (install folder,
// database choice, workstation ID, daily message log path, configuration
// database path) and the release texts of the About boxes, with the suite's
// registry reading and writing patterns and their placeholder texts. The
// configurator, the executive and the other window programs link this.
//
// Paths are Linux texts built with "/" and the install folder's own folder
// spellings ("Bin/", "MessageLogFile/"); the install folder ends in "/".
//
// On an unexpected fault these routines show nothing themselves: they fill a
// Fault (message, title, the fault's number and description) for the caller
// to show in its message box, and return what they had so far.
#pragma once

#include "platform/settings/settings.h"

#include <string>
#include <string_view>

namespace vor::install {

inline constexpr std::string_view kInstallPathKey = "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH";
inline constexpr std::string_view kInstallPathValue = "PATH";
inline constexpr std::string_view kDefaultDbKey = "SOFTWARE\\BRAKMOOR\\Vor\\DEFAULTDB";
inline constexpr std::string_view kDefaultDbValue = "DEFAULT";
inline constexpr std::string_view kWorkStationIdKey = "SOFTWARE\\BRAKMOOR\\Kestra\\WorkStationID";
inline constexpr std::string_view kWorkStationIdValue = "ID";
inline constexpr std::string_view kReleaseNumbersKey = "SOFTWARE\\BRAKMOOR\\Kestra\\Release Numbers";

inline constexpr std::string_view kNoPath = "NO PATH";
inline constexpr std::string_view kNoWorkStationName = "NOREGWORKSTATIONNAME";
inline constexpr std::string_view kNoRegistryVersion = "NO_REGISTRY_VERSION";
inline constexpr std::string_view kFailedRegistryVersion = "FAILED_REGISTRY_VERSION";

inline constexpr std::string_view kConfigurationMessageTitle = "Message From Configuration Program";

// Folders and files below the install folder.
inline constexpr std::string_view kBinFolder = "Bin/";
inline constexpr std::string_view kMessageLogFolder = "MessageLogFile/";
inline constexpr std::string_view kSharedDatabaseFile = "MalvorDB.mdb";

// A fault for the operator's message box; the caller shows it through the
// message-box layer (or logs it, as the executive's variants do).
struct Fault {
  long number = 0;          // the runtime's error number (5: a negative length)
  std::string description;  // the fault's own description
  std::string message;      // the box's text
  std::string title;        // the box's title; empty: a plain box with the program's title
};

// Error 5 with its standard text, which the readers' "size less one"
// raises for a value of zero bytes.
inline constexpr long kInvalidProcedureCall = 5;
inline constexpr std::string_view kInvalidProcedureCallText = "The call or one of its arguments is not valid";

// The suite's reading pattern on HKLM: open `key` (with `access`,
// KEY_READ unless the caller needs otherwise), ask the value's size, read it and
// drop its last character (the terminator). A key that cannot be opened gives
// `keyMissing`, a value whose size cannot be had gives `valueMissing`. A value
// of zero bytes is the fault path: `ok` becomes false, `fault` gets error 5,
// and the result is empty.
std::string ReadRegistryString(std::string_view key, std::string_view value, std::string_view keyMissing,
                               std::string_view valueMissing, bool& ok, Fault* fault = nullptr,
                               settings::Access access = settings::KEY_READ);

// The writing pattern: open the existing key with access 6 (never creating
// it) and write `text` with its terminator as a string value. Returns the
// write's status; when the key cannot be opened nothing is written,
// `opened` (when given) is false and the open's status is returned.
settings::Result WriteRegistryString(std::string_view key, std::string_view value, std::string_view text,
                                     bool* opened = nullptr);

// The folder of the running executable (/proc/self/exe), without a trailing
// "/" unless it is the root.
std::string ProgramFolder();

// GetInstallPath: the folder above the program's folder, with a trailing
// "/" (a program in /x/Suite/Bin gives /x/Suite/), `fromRegistry` false;
// only when the program folder is empty or ends in "/" (the root) the value
// "PATH" of the INSTALLPATH key ("" key missing, "NO PATH" value missing),
// `fromRegistry` true. The overload takes the program folder (tests).
std::string GetInstallPath(bool& fromRegistry, Fault* fault = nullptr);
std::string GetInstallPath(bool& fromRegistry, std::string_view programFolder, Fault* fault = nullptr);

// The install folder as the programs other than the configurator and the
// executive take it: the value "PATH" of the INSTALLPATH key, "" when the key
// is missing, "NO PATH" when the value is.
std::string RegistryInstallPath(Fault* fault = nullptr);

// The workstation ID: "" when the key is missing, "NOREGWORKSTATIONNAME"
// when its value "ID" is.
std::string GetWorkStationID(Fault* fault = nullptr);

// Writes the workstation ID into the existing key; the status of the write
// (0 on success), and 0 also when the key cannot be opened.
settings::Result SetRegistryWorkStationID(std::string_view newId, Fault* fault = nullptr);

// The database choice: true exactly when the value "DEFAULT" (read with its
// terminator) is longer than four characters, does not begin "FALSE" and
// begins "TRUE"; false for anything else, a missing key or value included.
bool UseDefaultDatabase(Fault* fault = nullptr);

// Writes "FALSE" for 0 and "TRUE" for 1 into the existing key; any other
// choice writes nothing. Returns the status (the open's when the key could
// not be opened; 0 when nothing was to be written).
settings::Result SetUseDefaultDatabase(long choice, Fault* fault = nullptr);

// installPath & "MessageLogFile/VorKestraMessageLog" & YYYYMMDD & ".txt"
// for today in local time (the suite's clock).
std::string GetDailyMessageLogPath(std::string_view installPath, Fault* fault = nullptr);

// The configuration database path rule.
std::string SharedDatabasePath(std::string_view installPath);                          // Bin/MalvorDB.mdb
std::string UserDatabasePath(std::string_view installPath, std::string_view userId);  // Bin/VorDB_<user>.mdb
// The logged-on user's name (the real user id's account name).
std::string LoggedOnUserName();
// The database of the programs other than the configurator: the shared one
// when UseDefaultDatabase is true, the logged-on user's otherwise.
std::string ConfigDatabasePath(std::string_view installPath, Fault* fault = nullptr);

// A release text: value `valueName` of
// "SOFTWARE\BRAKMOOR\Kestra\Release Numbers\<program>", less its last
// character (the terminator). The rule holds the texts for a key that does
// not open and a value whose size cannot be had, the text for a fault (a
// value of zero bytes), and the access the key is opened with.
struct ReleaseTextRule {
  settings::Access access = settings::KEY_READ;  // the upgrade tool: KEY_ALL_ACCESS (0x2003F)
  std::string_view keyMissing = kNoRegistryVersion;
  std::string_view valueMissing = kNoRegistryVersion;
  std::string_view fault = kFailedRegistryVersion;
};
std::string GetRegistryReleaseText(std::string_view program, std::string_view valueName,
                                   const ReleaseTextRule& rule = {});
// The configurator's own: program and value "Malvor".
std::string GetMalvorRegistryVersion(settings::Access access = settings::KEY_READ);

}  // namespace vor::install
