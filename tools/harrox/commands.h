// The menu commands of the main window that need no window of their own:
// the choice of a database file (the open-file dialog with the remembered
// folder and name), the upgrade of one chosen file, the help document, and
// the registry write of the workstation ID editor.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "tools/harrox/upgrade_apis.h"

namespace vor::harrox {

// Which per-user settings (application "Harrox") a file choice reads, and
// where it stores the chosen file ("Folder": its full path, "Name": its
// name); `storeSection` empty: nothing is stored.
struct FileChoice {
  std::string_view folderSection, folderDefault;  // key "Folder"
  std::string_view nameSection, nameDefault;      // key "Name"
  std::string_view storeSection;
};
// "Browse to Migrate Existing Database".
inline constexpr FileChoice kBrowseChoice{"cmdBrowseCatalog", "Brakmoor\\Kestra\\bin", "cmdBrowseCatalog",
                                          "KestraCatalog.mdb", "cmdBrowseCatalog"};
// "Browse to Replace WorkStation ID".
inline constexpr FileChoice kWorkstationChoice{"cmdBrowseCatalog", "Brakmoor\\Kestra\\bin", "cmdWKSid", "MalvorDB.mdb",
                                               "cmdWKSid"};
// "Browse for Exisitng Vor Database" of the per-user copy.
inline constexpr FileChoice kUserIdChoice{"BrowseUSERid", "Brakmoor\\Kestra\\bin", "BrowseUSERidfilename",
                                          "MalvorDB.mdb", ""};

inline constexpr std::string_view kDatabaseFilter = "Vor Database Files (*.mdb*)|*.mdb*";
inline constexpr std::string_view kSelectTitle = "Select Vor Database";

// The dialog's initial folder: the remembered folder text up to the first
// occurrence of the remembered name (letter case aside); the install folder
// when the text is the install folder itself; otherwise none ("").
std::string InitialFolder(std::string_view folder, std::string_view name, std::string_view installPath);

// Shows the open-file dialog of `choice` and stores the choice; the chosen
// file's full path. A cancel throws the runtime's error 32755.
std::string ChooseDatabaseFile(const Harrox& h, const FileChoice& choice);

// Whether `e` is a cancelled dialog (error 32755), which ends a command silently.
bool IsCancel(const std::exception& e);
// description & "-" & CR LF & "Err Number = " & number & CR LF [& "Source=" & source]
std::string ErrorBoxText(const ErrorInfo& info, bool withSource);
// The box that ends a failed file choice ("Catalog Browse Error").
void ShowCatalogBrowseError(const std::exception& e);

// "Browse to Migrate Existing Database": a chosen file upgraded.
void BrowseAndUpgrade(Harrox& h);

// "Using Database Migration Tool": opens Bin/User_AppC_Harrox.pdf; a
// failure goes to the error log and a box.
inline constexpr std::string_view kHelpDocument = "User_AppC_Harrox.pdf";
void ShowHelpDocument(Harrox& h);

// The editor's registry write of a new workstation ID: a failure (the key
// missing or the write refused) is written to the error log and shown.
bool WriteRegistryWorkStationID(Harrox& h, const std::string& id);

}  // namespace vor::harrox
