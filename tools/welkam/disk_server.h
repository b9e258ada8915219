// What the uninstaller knows of the companion disk server: where its
// install, data and checkpoint folders are (machine hive), the names of its
// files and program group, the folder listings and the file-name snapshot
// that decide what is unregistered and deleted, and the routines that
// remove its registry keys and empty its data folders. Everything reports
// into the uninstaller's log.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::welkam {

namespace fs = std::filesystem;

inline constexpr std::string_view kProgramName = "Welkam";
inline constexpr std::string_view kDiskServerKey = "SOFTWARE\\BRAKMOOR\\DiskServer";
inline constexpr std::string_view kUninstallEntryKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zep Disk Server";
// The uninstaller's own settings: the disk server's file and group names.
inline constexpr std::string_view kNamesKey = "SOFTWARE\\BRAKMOOR\\Welkam";
// The suite's install folder, which the uninstaller never touches.
inline constexpr std::string_view kSuiteInstallKey = "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH";

inline constexpr std::string_view kDefaultInstallPath = "D:\\Program Files\\Tarrow\\Kestra Disk Server";
inline constexpr std::string_view kMakerFolder = "D:\\Program Files\\Tarrow";
inline constexpr std::string_view kCheckpointPath = "D:\\DSCheckpoint\\";

// The log of the window (msgList): raw text goes to `append`; a line is the
// current local date and time ("3/7/2001 2:05:09 PM"), the text and CR LF.
class Log {
 public:
  explicit Log(std::function<void(std::string_view)> append) : append_(std::move(append)) {}
  void line(std::string_view text);
  void plain(std::string_view text) { append_(text); }
  // A line that reports a failure; counted.
  void error(std::string_view text);
  int errors() const { return errors_; }
  void resetErrors() { errors_ = 0; }

  static std::string stamp();

 private:
  std::function<void(std::string_view)> append_;
  int errors_ = 0;
};

// The disk server's names as this machine's installation uses them: values
// of HKLM kNamesKey, each with its default when unset or empty.
//   ServerProgram    "ZepServer.exe"
//   ControlProgram   "ZepCP.exe"
//   ComLibrary       "ZepDSCom.dll"
//   ProgramGroup     "Zep Disk Server"     (folder of the applications menu)
//   DesktopShortcut  "Disk Server Configurator.desktop"
//   AllUsersDesktop  (no default)          the desktop folder shared by all
//                                          users; unset: no desktop step
// "<Name>.exe" names the program file "<Name>", as everywhere in the suite.
struct Names {
  std::string serverProgram = "ZepServer.exe";
  std::string controlProgram = "ZepCP.exe";
  std::string comLibrary = "ZepDSCom.dll";
  std::string programGroup = "Zep Disk Server";
  std::string desktopShortcut = "Disk Server Configurator.desktop";
  std::string allUsersDesktop;

  static Names fromSettings();
};

// A file's name in a folder listing: "<Name>.exe" becomes "<Name>".
std::string fileNameOf(std::string_view name);

// A folder listing: the names of the folder's regular files (no dot-files,
// no links, no folders), sorted without regard to case.
struct Listing {
  fs::path folder;
  std::vector<std::string> names;

  // Points the listing at `folder` and reads it; a folder that cannot be
  // read leaves the listing as it was and says why.
  bool set(const fs::path& folder, std::error_code& ec);
  void refresh();
};

// Why a folder may not be treated as the disk server's (the root, a system
// or home folder, the suite's install or a folder inside it, a relative
// path), or nullopt when it may.
std::optional<std::string> refusedFolder(const fs::path& folder);

// A real folder (not a link to one).
bool isRealFolder(const fs::path& path);

// What the purge may do with a data-folder value. Only a drive path
// ("D:\...") of a mapped drive counts, resolved through the drive map to an
// existing folder strictly below the drive's mapped folder with no link on
// the way, and not a system, home or suite install folder.
struct PurgeTarget {
  fs::path folder;                 // the resolved folder, when there is one
  std::string refusal;             // which rule refused it; empty when allowed
  bool missing = false;            // the value names no existing folder
  std::vector<std::string> files;  // the regular files directly in it
};
PurgeTarget purgeTarget(std::string_view text);

// The folders of the desktop that stand for the platform's shared ones.
fs::path autostartFolder();     // first of $XDG_CONFIG_DIRS (/etc/xdg) + "/autostart"
fs::path applicationsFolder();  // first of $XDG_DATA_DIRS (/usr/local/share) + "/applications"
inline constexpr std::string_view kAutostartEntry = "welkam.desktop";

// The autostart entry that starts `program` again after the restart.
std::string autostartEntryText(const std::string& program);

// The folder and registry routines of the removal.
class DiskServer {
 public:
  DiskServer(Log& log, std::function<void(std::string_view text, std::string_view title)> infoBox,
             std::function<void(std::chrono::milliseconds)> pause);

  // The install folder's text from the machine hive, "" when the key or
  // the value is missing or holds no text.
  static std::string GetDiskServerInstallPath();
  // The data and checkpoint folders' texts, "" when missing; a value that
  // is no text shows the registry error box and gives "".
  std::string GetDiskServerFilePath();
  std::string GetDiskServerCheckpointPath();

  // The thirteen keys, children first, each with its log line.
  void DeleteDiskServerKeys();
  // Empties and removes the data folder that FilePath names, when
  // purgeTarget allows it; else one log line saying why not.
  void DeleteOnlineFiles();
  // The same for the checkpoint folder, only when FilePathCheckpoint is
  // exactly "D:\DSCheckpoint\".
  void DeleteCheckpointFiles();

  // The warning before the removal: the fixed text with, after its first
  // sentence, each folder that will be emptied and how many files it holds
  // (or why it will not be touched).
  std::string confirmText();

  // Sets the general listing to `folder` (throws std::system_error when it
  // cannot) and appends its names to the snapshot, cleared first if asked.
  void TakeSnapshot(const fs::path& folder, bool clear);
  // Whether the snapshot holds exactly this name (the general listing is
  // read again, the snapshot is not).
  bool IsFileListed(std::string_view name);

  Listing& general() { return general_; }
  Listing& purge() { return purge_; }
  std::vector<std::string>& snapshot() { return snapshot_; }

 private:
  std::string readPathValue(std::string_view value, std::string_view failure);
  void purgeFolder(std::string_view text, std::string_view errorPrefix, std::string_view what);

  Log& log_;
  std::function<void(std::string_view, std::string_view)> infoBox_;
  std::function<void(std::chrono::milliseconds)> pause_;
  Listing general_;
  Listing purge_;
  std::vector<std::string> snapshot_;
};

}  // namespace vor::welkam
