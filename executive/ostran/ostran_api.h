// The executive's shared module: its start-up checks of the catalog
// template and the node address database, the three connections it keeps to
// its databases (the short-lived lookup connection, the list connection of
// the emulation list and the detail sheet, the node address connection),
// the lookups of an emulation's window caption, the engineer group list,
// the selection routines, the address normalisation and the release text of
// the About box.
//
// The routines go on past a failing step, as the executive always does:
// each failure is logged ("<description>, Err Number=<number>") through the
// log hook or shown in the box its description names, and the next step
// runs. Boxes go through vor_ui (a test answers them with its hook).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "executive/ostran/emulation_list.h"
#include "executive/ostran/executive_state.h"
#include "platform/db/db.h"

namespace vor::ostran {

inline constexpr std::string_view kMessageFromExecutive = "Message From Executive";
inline constexpr std::string_view kErrorFromExecutiveMain = "Error from Executive Main";
inline constexpr std::string_view kOstranMessage = "Ostran Message";
inline constexpr std::string_view kAlreadyRunning = "Vor Executive is already running...";
inline constexpr std::string_view kNullTitle = "NULL";
inline constexpr std::string_view kTitleLookupFailed = "Failed to get Emulator App title from data base.";
inline constexpr std::string_view kTitleByDirectiveFailed =
    "Failed to get Emulator App title from data base(directive reference).";
inline constexpr std::string_view kBadDirectiveReference =
    "IsThisEmulatorRunning Ref- Passed a bad reference directive string id.";
inline constexpr std::string_view kLookupOpenFailed =
    "An Error occured during the Opening of the Runtime FileTransfer Database.\r\n";

// Below the install folder, as the executive names them.
inline constexpr std::string_view kCatalogTemplateFile = "ZepCatalogs\\KestraCatalog.mdb";
inline constexpr std::string_view kNodeAddressFile = "Bin\\VorNemidAddrs.mdb";

// "<description>, Err Number=<number>" of a caught failure.
std::string ErrorLine(const std::exception& e);
// The description and the runtime's number of a caught failure (0 when it
// carries none).
std::string ErrorDescription(const std::exception& e);
long ErrorNumber(const std::exception& e);

// A configuration row's node (Kestra_Nem_ID) for the window search; "" when
// the row has none. Only a help to the search, so a row without it is no
// failure.
std::string NodeOfRow(db::Recordset& rs);

// Whether the file has the read-only attribute: no write permission for
// anyone, or none for this user.
bool HasReadOnlyAttribute(const std::string& path);

class OstranApi {
 public:
  struct Hooks {
    std::function<void(const std::string&)> log;  // LogToMessageHandler
    std::function<void(const std::string&)> setPanel1;
    std::function<std::string()> panel1;
    std::function<void()> unhookFrame;  // UnhookMDIMain
    std::function<void()> endProgram;   // ends the executive at once
  };

  OstranApi(ExecutiveState& state, Hooks hooks);
  ~OstranApi();
  OstranApi(const OstranApi&) = delete;
  OstranApi& operator=(const OstranApi&) = delete;

  // Start-up checks of the two install files: false when the executive ends.
  // A missing catalog template ends it, a read-only one only warns; a
  // missing or read-only node address database ends it.
  bool CheckCatalogTemplate();
  bool CheckNodeAddressDatabase();

  // ---- The lookup connection and its three lookups ------------------------
  void OpenConfigurationDatabase();
  void CloseLookupDatabase();
  // The ConfiguredWindowTitle of the emulation, or "NULL" after putting
  // the failure text into panel 1 and the log. `node`, when given, gets the
  // row's Kestra_Nem_ID (the name its window may carry after the title).
  std::string GetEmulatorAppTitle(std::int32_t emulatorId, std::string* node = nullptr);
  // The same by DirectiveIDReference; `emulatorId` gets the row's
  // EmulatorID on a match and is left alone otherwise.
  std::string GetEmulatorAppTitleFromDirectiveRef(std::int32_t directiveId, std::int32_t& emulatorId);
  // "<DirectiveIDReference>:<rest>": whether that emulation runs, asked of
  // `runs` with the row (its emulator ID, Device_Type, title and node); the
  // executive answers with the row's state (EmulationStateOf), so that a
  // copy that does not answer a search is not taken for gone.
  bool IsThisEmulatorRunning(std::string_view directiveReference,
                             const std::function<bool(const EmulationRow& row)>& runs);
  // Whether the lookup connection holds anything (it never should between
  // lookups).
  bool lookupHeld() const;

  // ---- Selection ----------------------------------------------------------------
  void ClearDetailSource();
  // Makes the row of SelectedEmulatorID current in the list connection
  // (without testing for a match).
  void SeekSelectedEmulator();

  // Adds the EngineerGroup names of SecurityGroup, in table order, to
  // `list1` (not cleared first); an empty table clears UserIsEngineer.
  // Failures go to the caller.
  void LoadEngineerGroups(std::vector<std::string>& list1);

  // ---- The list connection ------------------------------------------------------
  // Opens the configuration database at `path` with a table recordset on
  // ConfigurationData. Any failure ends the executive after its box.
  bool OpenUserDatabase(const std::string& path);
  bool CloseConfigurationDatabase();
  bool listOpen() const;
  db::Database& ConfigDatabase() { return configDatabase_; }
  db::Recordset& ConfigRecordset() { return configRecordset_; }

  // ---- The node address connection -----------------------------------------------
  // Failures show a box (read-only file, or the failure's description) and
  // skip the remaining steps.
  void OpenNemDatabase();
  void CloseNemDatabase();
  db::Recordset& NemRecordset() { return nemRecordset_; }

  // 010.001.002.003 -> 10.1.2.3; a part that is missing or not a number
  // repeats the number before it (0 for the first): 10.1.2 -> 10.1.2.2.
  static std::string TrimIPAddress(std::string_view address);

  // The release text of the About box.
  static std::string GetVorExutiveRegistryVersion();

 private:
  struct InstallFileCheck;
  bool checkInstallFile(const InstallFileCheck& check);
  void log(const std::string& text) const;
  std::string installFile(std::string_view text) const;
  // Runs one step; a failure is logged behind `prefix` and the next step runs.
  void step(std::string_view prefix, const std::function<void()>& f);
  // The lookups' one pattern on the lookup connection: open, first row,
  // index, seek `key`; a match runs `onMatch`, a miss puts `missText` (when
  // given) into panel 1 and the log; then the connection is closed.
  void lookup(std::string_view prefix, std::string_view index, const values::Variant& key, std::string_view missText,
              const std::function<void()>& onMatch);

  ExecutiveState& state_;
  Hooks hooks_;

  db::Workspace lookupWorkspace_;
  std::string lookupDatabasePath_;
  db::Database lookupDatabase_;
  db::Recordset lookupRecordset_;

  db::Workspace configWorkspace_;
  db::Database configDatabase_;
  db::Recordset configRecordset_;

  db::Workspace nemWorkspace_;
  std::string nemDatabasePath_;
  db::Database nemDatabase_;
  db::Recordset nemRecordset_;
};

}  // namespace vor::ostran
