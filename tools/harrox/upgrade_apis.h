// Harrox, the database upgrade tool: the run-wide state every command shares
// (the install folder, the run kind, the verdict flag, the workstation ID
// change), the three logs every step writes into, and the routines that need
// no window: the install folder, the listing of the Bin folder, the batch
// over its configuration databases, the upgrade of one file, the file
// transfer repair, the workstation ID rewrite, the configuration database
// test and the catalog copies.
//
// Paths are Linux texts; the install folder ends in "/" and its program
// folder is "Bin/".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::db {
class Database;
}

namespace vor::harrox {

inline constexpr std::string_view kProgramName = "Harrox";
inline constexpr std::string_view kCrLf = "\r\n";

// The three logs. The windows decide where each one goes (the progress
// window in the automatic run, the main window's panes otherwise); every
// text carries its own line ends.
class Logs {
 public:
  virtual ~Logs() = default;
  virtual void AppendMessageText(std::string_view text) = 0;         // detail log
  virtual void AppendGeneralMessageText(std::string_view text) = 0;  // summary log
  virtual void AppendUpgradeText(std::string_view text) = 0;         // error log
  // The main window's upper pane, replaced whole (the catalog copies' heading).
  virtual void ReplaceMessageText(std::string_view text) = 0;
  // Lets the window paint between long steps.
  virtual void Repaint() {}
};

// Logs kept as three texts, for runs without windows (tests, benchmarks).
class TextLogs : public Logs {
 public:
  std::string detail, summary, error;
  void AppendMessageText(std::string_view text) override { detail += text; }
  void AppendGeneralMessageText(std::string_view text) override { summary += text; }
  void AppendUpgradeText(std::string_view text) override { error += text; }
  void ReplaceMessageText(std::string_view text) override { detail = text; }
};

// The tool's module state: one per process.
struct Harrox {
  explicit Harrox(Logs& logs) : logs(&logs) {}

  // The install folder as GetInstallPath last gave it.
  std::string InstallPath;
  // The automatic run is under way: the logs go to the progress window.
  bool AutomaticRun = false;
  // Whether any file of the current batch or command had findings or was
  // refused; cleared when a batch or command begins.
  bool MigrationErrorsReported = false;
  // The program's arguments joined by one blank.
  std::string CommandLine;

  // The workstation ID change: the chosen database, the ID the editor hands
  // over (empty after Cancel) and the chosen action (0: every record).
  std::string WorkStationDatabasePath;
  std::string NewWorkStationID;
  int WorkStationAction = 0;

  Logs* logs;
};

// ---- start-up ------------------------------------------------------------------

// "/s /a" and "/a", exactly, select the automatic run.
bool IsAutomaticRun(std::string_view commandLine);
// The arguments after the program's name joined by one blank.
std::string JoinArguments(int argc, const char* const* argv);

// The refusal for a user outside the administrator group: the date and time,
// a blank, "Current user is not a member of <group> group", CR LF and
// "Program will terminate.. Good bye..".
std::string NotAdministratorText(std::string_view generalDate, std::string_view group);

// ---- install folder and Bin listing -----------------------------------------------

// The registry's install folder: "" when the key is missing, "NO PATH" when
// its value is; an unexpected fault shows "Failed to Get Registry Install
// Path" and gives what was read.
std::string GetInstallPath();
// Why `installPath` cannot be used to build paths ("", "NO PATH", not an
// absolute folder that exists); empty when it can.
std::string InstallFolderProblem(std::string_view installPath);
// Refreshes h.InstallPath; when it cannot be used, writes an error line and
// shows a box naming the command, and gives false.
bool RefreshInstallPath(Harrox& h, std::string_view command);

// The ordinary files of `folder` (no folders, no hidden files), in name order
// without regard to case. Throws std::filesystem::filesystem_error when the
// folder cannot be listed.
std::vector<std::string> ListFolder(const std::string& folder);
// Whether `name` contains `part`, letter case aside.
bool NameContains(std::string_view name, std::string_view part);

// ---- the batch ---------------------------------------------------------------------

// Upgrades every configuration database in the install's Bin folder (the
// per-user "VorDB_" files and "MalvorDB.mdb"), then lists the per-user ones
// in the summary log. Clears MigrationErrorsReported first.
void UpgradeAllDatabases(Harrox& h);
// The automatic run's closing lines: the verdict and "Database update complete..".
void AppendVerdict(Harrox& h);

// ---- one database --------------------------------------------------------------------

// Whether a configurator window is open: a top-level window whose caption
// begins "Kestra Vor Configuration".
bool ConfiguratorRunning();

// Brings the configuration database at `path` to the current schema and
// repairs its file transfer tables, holding it exclusively meanwhile. Sets
// MigrationErrorsReported when it changed the schema, deleted a schedule row
// that belonged to no device, or refused the file; never clears it. False after a refusal and for a file
// that is no configuration database.
bool UpgradeDatabase(Harrox& h, const std::string& path);

// The file transfer checks on the open database `database` (at `path`).
void CheckFileTransferTables(Harrox& h, db::Database& database, const std::string& path);

// ---- workstation ID, database test, catalog copies ---------------------------------------

// "Database-" & path & " is set to Read-only." & CR LF & "Remove Read-only
// attribute and try again."
std::string ReadOnlyText(std::string_view path);

// Rewrites Workstation_ID and ConfiguredWindowTitle of every record of the
// database at `path` with h.NewWorkStationID. An empty ID rewrites nothing.
bool ChangeDatabaseWorkstationID(Harrox& h, const std::string& path);

// Whether `path` is a configuration database this user can write.
bool IsVorDatabase(Harrox& h, const std::string& path);

// Copies the catalog databases of Bin into the install's ZepCatalogs folder,
// which it makes when missing.
void CreateCatalogDatabases(Harrox& h);

// ---- failures ----------------------------------------------------------------------------

// A caught failure: its runtime error number and description.
struct ErrorInfo {
  long number = 0;
  std::string description;
  std::string source;
};
ErrorInfo ErrorOf(const std::exception& e);

}  // namespace vor::harrox
