// The database files of a fresh install (the shared configuration database,
// the node address database and the catalog template) and the small demo
// configuration that `./vor run` starts with. Used by the command vordb.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vor::configdb {

// Where the files lie below the install folder, as the programs name them.
inline constexpr std::string_view kSharedDatabaseText = "Bin\\MalvorDB.mdb";
inline constexpr std::string_view kNodeAddressDatabaseText = "Bin\\VorNemidAddrs.mdb";
inline constexpr std::string_view kCatalogTemplateText = "ZepCatalogs\\KestraCatalog.mdb";

struct InstallFile {
  std::string text;             // "Bin\MalvorDB.mdb"
  std::filesystem::path path;   // the file below the install folder
  bool created = false;         // false: it existed and was left alone
  std::string notOurs;          // why an existing file is no suite database
};

// Makes those of the three files that are missing (and their folders). An
// existing file is never touched, whatever it holds; when one of them is not
// a suite database (its `notOurs` says why), nothing at all is made. Each
// file is built under a private name and linked into place only when
// complete, so a failure or a second creator never leaves a half-built
// database behind. Throws a db::DbError or std::runtime_error on failure.
std::vector<InstallFile> CreateInstallDatabases(const std::filesystem::path& installDir,
                                                std::chrono::system_clock::time_point now);

inline constexpr std::string_view kDemoNodeName = "DEMO-NEM";

struct DemoResult {
  int devicesAdded = 0;  // 0 when ConfigurationData already held rows
  bool nodeAdded = false;
  std::vector<std::string> movedFrom;  // the demo node's other addresses, stored form
  int rowsMoved = 0;                   // rows of ConfigurationData and FileTransferSchedule
};

// Adds the demo node (kDemoNodeName at `nodeAddress`, a dotted address, to
// NemData unless a node of that name is there) and a few emulations of each
// network device type on that node's ports, but only into an empty
// ConfigurationData, so running it again changes nothing. A demo node that
// NemData holds at another address is moved to `nodeAddress`, and with it
// only the rows that named its old address: a ConfigurationData row's
// Kestra_Nem_IP_Address and the address its caption ends with, and a
// FileTransferSchedule row's Kestra_Nem_IP_Address. Throws
// std::invalid_argument for an address that is not one, and
// std::runtime_error when the files are missing.
DemoResult AddDemoConfiguration(const std::filesystem::path& installDir, std::string_view nodeAddress,
                                std::string_view workstationId);

// The caption the executive finds an emulation by:
// "-" & workstation & "-" & title & "-" & "Port:" & port & "- IP:" & address.
std::string EmulationWindowTitle(std::string_view workstationId, std::string_view deviceTitle, std::string_view port,
                                 std::string_view address);

}  // namespace vor::configdb
