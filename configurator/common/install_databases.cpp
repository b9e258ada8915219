#include "configurator/common/install_databases.h"

#include "configurator/common/config_access.h"
#include "configurator/common/config_schema.h"
#include "platform/db/db.h"
#include "platform/paths/paths.h"
#include "platform/print/print.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <system_error>

namespace vor::configdb {

namespace fs = std::filesystem;

namespace {

fs::path installPathOf(std::string_view text, const fs::path& installDir) {
  auto p = paths::toLinux(text, installDir);
  if (!p) throw std::runtime_error(p.error().message);
  return *p;
}

// A private folder beside the target, removed with everything in it when
// the creation is over, whichever way it ends.
class BuildFolder {
 public:
  explicit BuildFolder(const fs::path& besides) {
    std::string pattern = (besides / ".vordb-create.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      throw std::runtime_error(fmt::format("cannot make a folder in {}: {}", besides.string(), std::strerror(errno)));
    }
    path_ = pattern;
  }
  ~BuildFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  BuildFolder(const BuildFolder&) = delete;
  BuildFolder& operator=(const BuildFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Puts the finished file at `target` unless something is there already.
// False when the target existed.
bool placeWithoutReplacing(const fs::path& built, const fs::path& target) {
  if (::link(built.c_str(), target.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  // A file system without hard links: an exclusive rename does the same.
  if (::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  throw std::runtime_error(fmt::format("cannot place {}: {}", target.string(), std::strerror(errno)));
}

// Why an existing file is not one of the suite's databases; empty when it
// is. Opened read-only, so nothing of it changes.
std::string whyNotOurs(const fs::path& path) {
  try {
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    db::Database database = ws.OpenDatabase(path.string(), false, true);
    database.Close();
    return {};
  } catch (const db::DbError& e) {
    return fmt::format("{} ({})", e.description(), e.number());
  }
}

InstallFile createIfMissing(const fs::path& installDir, std::string_view text,
                            const std::function<void(const std::string&)>& build) {
  InstallFile f{std::string(text), installPathOf(text, installDir), false, {}};
  std::error_code ec;
  if (fs::exists(fs::symlink_status(f.path, ec))) return f;
  fs::create_directories(f.path.parent_path(), ec);
  if (ec) throw std::runtime_error(fmt::format("cannot make {}: {}", f.path.parent_path().string(), ec.message()));
  BuildFolder scratch(f.path.parent_path());
  const fs::path built = scratch.path() / f.path.filename();
  build(built.string());
  f.created = placeWithoutReplacing(built, f.path);
  return f;
}

struct DemoDevice {
  std::string_view type;
  std::string_view title;
  int port;
  std::string_view channel;  // Lyr-2 only
};

// Ports from the node port plan: line printer 50000, typers and Lyr-1
// stations 50020 on in steps of 20, Lyr-2 stations 50440 on (the last digit
// is the channel), file transfer 50530.
constexpr DemoDevice kDemoDevices[] = {
    {"I/O TYPER", "IO Typer 1", 50020, ""},       {"I/O TYPER", "IO Typer 2", 50040, ""},
    {"RO TYPER", "RO Typer 1", 50060, ""},        {"RO TYPER", "RO Typer 2", 50080, ""},
    {"Lyr-1", "Lyr1 Station 1", 50100, ""},       {"Lyr-1", "Lyr1 Station 2", 50120, ""},
    {"Lyr-2", "Lyr2 Station 1", 50440, "0"},      {"Lyr-2", "Lyr2 Station 2", 50441, "1"},
    {"LINE PRINTER", "Line Printer 1", 50000, ""}, {"LINE PRINTER", "Line Printer 2", 50010, ""},
    {"FILE TRANSFER", "File Transfer 1", 50530, ""},
};

// The values the device editor gives a new device of each type.
void writeDemoRow(db::Recordset& rs, const DemoDevice& d, std::string_view address, std::string_view workstationId,
                  const std::string& echoFolder) {
  const std::string type(d.type);
  const bool lyr2 = type == "Lyr-2";
  const bool transfer = type == "FILE TRANSFER";
  const bool printer = type == "LINE PRINTER";
  const std::string port = std::to_string(d.port);
  rs.AddNew();
  rs.Fields("Device_Type") = type;
  rs.Fields("Kestra_Nem_IP_Address") = std::string(address);
  rs.Fields("Kestra_Nem_ID") = std::string(kDemoNodeName);
  rs.Fields("Device_Title") = std::string(d.title);
  rs.Fields("Port_Numbers") = port;
  rs.Fields("Screen_Buffer_Size") = lyr2 || transfer ? "" : printer ? "32000" : "100";
  rs.Fields("Print_Buffer_Size") = lyr2 || transfer ? "" : printer ? "10" : "60";
  rs.Fields("FileCapture_Path") = lyr2 ? std::string() : echoFolder;
  rs.Fields("Workstation_ID") = std::string(workstationId);
  rs.Fields("Lyr2_Channel") = std::string(d.channel);
  rs.Fields("FormFeed") = "Ignore All";
  rs.Fields("Startup_Screen_Size") = "FULL Size";
  rs.Fields("QRT_Size_Quadrant") = "1-Upper Left";
  rs.Fields("Echo_Print") = "OFF";
  // The printer echo printing and the print commands use: the PDF printer,
  // which every install has, where the device type takes a printer name;
  // a Lyr-2 station's choice per print; none for the file transfer, which
  // prints nothing.
  rs.Fields("Local_Printer") = lyr2 ? std::string("User Selectable") : transfer ? std::string()
                                                                     : std::string(print::kPdfPrinterName);
  rs.Fields("Auto_Start") = "NO";
  rs.Fields("User_Close") = "YES";
  rs.Fields("Hide_Menu_Bar") = "Enabled";
  rs.Fields("File_Capture") = "OFF";
  rs.Fields("Tessly") = false;
  rs.Fields("AlWaysOnTop") = false;
  rs.Fields("ConfiguredWindowTitle") = EmulationWindowTitle(workstationId, d.title, port, address);
  rs.Fields("WindowHandle") = std::int32_t{0};
  if (lyr2) {
    rs.Fields("Lyr2KBD_Function") = "Standard Orq";
    rs.Fields("Lyr2KBD_Type") = "Zep";
  }
  rs.Fields("DirectiveIDReference") = std::int32_t{0};
  // The colour form offers no input colour to output-only devices.
  rs.Fields("Input_Text_Color") = printer || type == "RO TYPER" ? "" : "Blue";
  rs.Fields("Output_Text_Color") = "Black";
  rs.Fields("Background_Color") = "White";
  rs.Update();
}

// A stored node address in its stored form (four groups of three digits),
// whichever way it was written; as it stands when it is no address.
std::string storedAddress(std::string_view text) {
  const auto stored = NodeAddressText(text);
  return stored ? *stored : std::string(text);
}

// The addresses the demo node's rows of NemData hold other than `address`
// (the node moved there by an earlier run given another one); empty when
// there is no such row.
std::vector<std::string> demoNodeAddressesOtherThan(const fs::path& nodeDb, const std::string& address) {
  OpenedTable nodes = OpenTable(nodeDb.string(), "NemData", true);
  std::vector<std::string> others;
  if (nodes.recordset.RecordCount() > 0) {
    for (nodes.recordset.MoveFirst(); !nodes.recordset.Eof(); nodes.recordset.MoveNext()) {
      const auto* name = nodes.recordset.Fields("NemidDescription").Value().getIf<std::string>();
      const auto* at = nodes.recordset.Fields("Nem_IP_Address").Value().getIf<std::string>();
      if (!name || *name != kDemoNodeName) continue;
      const std::string stored = storedAddress(at ? *at : std::string());
      if (stored != address && std::find(others.begin(), others.end(), stored) == others.end()) {
        others.push_back(stored);
      }
    }
  }
  nodes.Close();
  return others;
}

// Adds the demo node at `address` when NemData has no node of its name, and
// moves it there when it has one elsewhere. Whether it was added.
bool placeDemoNode(const fs::path& nodeDb, const std::string& address) {
  OpenedTable nodes = OpenTable(nodeDb.string(), "NemData");
  bool present = false;
  if (nodes.recordset.RecordCount() > 0) {
    for (nodes.recordset.MoveFirst(); !nodes.recordset.Eof(); nodes.recordset.MoveNext()) {
      const auto* name = nodes.recordset.Fields("NemidDescription").Value().getIf<std::string>();
      if (!name || *name != kDemoNodeName) continue;
      present = true;
      const auto* at = nodes.recordset.Fields("Nem_IP_Address").Value().getIf<std::string>();
      if (!at || storedAddress(*at) != address) {
        nodes.recordset.Edit();
        nodes.recordset.Fields("Nem_IP_Address") = address;
        nodes.recordset.Update();
      }
    }
  }
  if (!present) {
    nodes.recordset.AddNew();
    nodes.recordset.Fields("NemidDescription") = std::string(kDemoNodeName);
    nodes.recordset.Fields("Nem_IP_Address") = address;
    nodes.recordset.Update();
  }
  nodes.Close();
  return !present;
}

// Moves the rows of `rs` whose address column names one of `from` to `to`,
// and, in ConfigurationData, the address at the end of a caption that names
// one of them ("...- IP:<address>"). How many rows changed.
int moveRowsOffAddresses(db::Recordset& rs, const std::vector<std::string>& from, const std::string& to,
                         bool captions) {
  int moved = 0;
  if (rs.RecordCount() == 0) return 0;
  const auto named = [&](const std::string& text) {
    return std::find(from.begin(), from.end(), storedAddress(text)) != from.end();
  };
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
    const auto* at = rs.Fields("Kestra_Nem_IP_Address").Value().getIf<std::string>();
    const bool rowAddress = at && named(*at);
    std::string caption;
    bool captionAddress = false;
    if (captions) {
      const auto* c = rs.Fields("ConfiguredWindowTitle").Value().getIf<std::string>();
      constexpr std::string_view kTail = "- IP:";
      const auto tail = c ? c->rfind(kTail) : std::string::npos;
      if (tail != std::string::npos && named(c->substr(tail + kTail.size()))) {
        caption = c->substr(0, tail + kTail.size()) + to;
        captionAddress = true;
      }
    }
    if (!rowAddress && !captionAddress) continue;
    rs.Edit();
    if (rowAddress) rs.Fields("Kestra_Nem_IP_Address") = to;
    if (captionAddress) rs.Fields("ConfiguredWindowTitle") = caption;
    rs.Update();
    ++moved;
  }
  return moved;
}

}  // namespace

std::string EmulationWindowTitle(std::string_view workstationId, std::string_view deviceTitle, std::string_view port,
                                 std::string_view address) {
  return fmt::format("-{}-{}-Port:{}- IP:{}", workstationId, deviceTitle, port, address);
}

std::vector<InstallFile> CreateInstallDatabases(const fs::path& installDir, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  if (!fs::is_directory(installDir, ec)) {
    throw std::runtime_error(fmt::format("the install folder {} does not exist", installDir.string()));
  }
  // Files already there must be the suite's own before anything is made:
  // a file of another kind at one of the names means a wrong folder.
  std::vector<InstallFile> found;
  bool foreign = false;
  for (std::string_view text : {kSharedDatabaseText, kNodeAddressDatabaseText, kCatalogTemplateText}) {
    InstallFile f{std::string(text), installPathOf(text, installDir), false, {}};
    if (fs::exists(fs::symlink_status(f.path, ec))) {
      f.notOurs = whyNotOurs(f.path);
      foreign = foreign || !f.notOurs.empty();
    }
    found.push_back(std::move(f));
  }
  if (foreign) return found;

  const std::string stamp = VersionTimeStamp(now);
  std::vector<InstallFile> files;
  files.push_back(createIfMissing(installDir, kSharedDatabaseText,
                                  [&](const std::string& p) { CreateConfigurationDatabase(p, stamp); }));
  files.push_back(createIfMissing(installDir, kNodeAddressDatabaseText, CreateNodeAddressDatabase));
  files.push_back(createIfMissing(installDir, kCatalogTemplateText, CreateCatalogTemplate));
  return files;
}

DemoResult AddDemoConfiguration(const fs::path& installDir, std::string_view nodeAddress,
                                std::string_view workstationId) {
  std::string why;
  const auto address = NodeAddressText(nodeAddress, &why);
  if (!address) throw std::invalid_argument(why);
  const fs::path configDb = installPathOf(kSharedDatabaseText, installDir);
  const fs::path nodeDb = installPathOf(kNodeAddressDatabaseText, installDir);
  for (const auto& p : {configDb, nodeDb}) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) {
      throw std::runtime_error(fmt::format("{} is missing; run \"vordb create\" first", p.string()));
    }
  }

  DemoResult result;
  // A demo node at another address (an earlier run given another one): the
  // rows that name that address follow it to this one, so that no emulation
  // links to a node this demo's run does not serve. Rows first, the node
  // after, so that a run cut short between them moves the rest next time.
  result.movedFrom = demoNodeAddressesOtherThan(nodeDb, *address);

  std::string echoFolder = installDir.string();
  if (echoFolder.empty() || echoFolder.back() != '/') echoFolder += '/';
  echoFolder += "EchoPrint/";

  OpenedTable devices = OpenTable(configDb.string(), "ConfigurationData");
  // The emptiness test and the rows in one transaction, so that two runs at
  // once cannot both find the table empty.
  devices.database.BeginTrans();
  try {
    if (devices.recordset.RecordCount() == 0) {
      for (const auto& d : kDemoDevices) writeDemoRow(devices.recordset, d, *address, workstationId, echoFolder);
      result.devicesAdded = static_cast<int>(std::size(kDemoDevices));
    } else if (!result.movedFrom.empty()) {
      result.rowsMoved = moveRowsOffAddresses(devices.recordset, result.movedFrom, *address, true);
    }
    if (!result.movedFrom.empty()) {
      db::Recordset schedules = devices.database.OpenRecordset("FileTransferSchedule", db::dbOpenTable);
      result.rowsMoved += moveRowsOffAddresses(schedules, result.movedFrom, *address, false);
      schedules.Close();
    }
    devices.database.CommitTrans();
  } catch (...) {
    devices.database.Rollback();
    throw;
  }
  result.nodeAdded = placeDemoNode(nodeDb, *address);
  devices.Close();
  return result;
}

}  // namespace vor::configdb
