// The commands that work on one chosen database or copy databases: the
// workstation ID rewrite, the configuration database test of the per-user
// copy, and the catalog copies into ZepCatalogs.
#include <filesystem>

#include <fmt/format.h>

#include "configurator/common/config_access.h"
#include "configurator/common/install_settings.h"
#include "configurator/malvor/shell_logic.h"
#include "platform/db/db.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "tools/harrox/upgrade_apis.h"

namespace vor::harrox {

namespace fs = std::filesystem;

namespace {

constexpr int kInfoBox = ui::kOkOnly | ui::kIconInformation | ui::kSetForeground;

std::string crlfLine(std::string_view text) { return std::string(text) + std::string(kCrLf); }

// The read-only refusal of the workstation ID change and the database test:
// a box and the same text in the upper pane.
void refuseReadOnly(Harrox& h, const std::string& path) {
  const std::string text = ReadOnlyText(path);
  ui::showMessageBox(text, kInfoBox, "Configuration Message");
  h.logs->AppendMessageText(text);
}

}  // namespace

// Gives true only when no step failed. After the two early refusals, every database call runs
// through `step`, so a failure is reported and the work goes on with whatever can still be done.
bool ChangeDatabaseWorkstationID(Harrox& h, const std::string& path) {
  Logs& L = *h.logs;
  // Without an ID every record would lose its workstation and its caption.
  if (h.NewWorkStationID.empty()) {
    L.AppendMessageText(crlfLine("No new workstation ID was given; " + path + " was not changed."));
    return false;
  }
  if (configdb::IsReadOnlyDatabaseFile(path)) {
    refuseReadOnly(h, path);
    return false;
  }

  // Starts true and is only ever set to false, so one failure anywhere, even in a closing call,
  // decides the result.
  bool ours = true;
  auto step = [&](const std::function<void()>& op) {
    try {
      op();
      return true;
    } catch (const std::exception& e) {
      const ErrorInfo info = ErrorOf(e);
      L.AppendUpgradeText(crlfLine("***ERROR*** " + info.description));
      ui::showMessageBox(fmt::format("{}-{}Err Number = {}{}Source={}", info.description, kCrLf, info.number, kCrLf, info.source),
                 kInfoBox, "Database Error");
      ours = false;
      return false;
    }
  };

  std::optional<db::Workspace> ws;
  std::optional<db::Database> database;
  std::optional<db::Recordset> rs;
  // Each open depends on the one before it: a failure leaves its optional empty, the later opens
  // are skipped, and the missing recordset leads to the refusal below.
  step([&] { ws = db::CreateWorkspace("", "admin", "", db::dbUseJet); });
  if (ws) step([&] { database = ws->OpenDatabase(path, false, false); });
  if (database) step([&] { rs = database->OpenRecordset(configdb::kConfigurationTable, db::dbOpenTable); });
  if (!rs) ours = false;

  if (!ours) {
    L.AppendUpgradeText(crlfLine("The database selected is not a Vor database."));
  } else if (h.WorkStationAction == 0) {
    const std::string id = h.NewWorkStationID;
    db::Recordset& r = *rs;
    step([&] { r.MoveFirst(); });
    // Stays true when Eof itself fails, so the loop is not entered on an unknown position.
    bool atEnd = true;
    step([&] { atEnd = r.Eof(); });
    while (!atEnd) {
      step([&] { r.Edit(); });
      step([&] { L.AppendMessageText(crlfLine("Changing record item:" + values::toText(r.Fields("EmulatorID").Value()))); });
      // Each field has its own step: when one assignment fails, the other and the Update are still
      // tried for this record.
      step([&] { r.Fields("Workstation_ID") = id; });
      step([&] {
        // Built from `id` and the record's own title, ports and address, so the caption carries
        // the new ID without reading back the field just assigned.
        r.Fields("ConfiguredWindowTitle") =
            malvor::WorkstationWindowTitle(id, r.Fields("Device_Title").Value(), r.Fields("Port_Numbers").Value(),
                                           r.Fields("Kestra_Nem_IP_Address").Value());
      });
      step([&] { r.Update(); });
      // A walk that cannot move on would never end.
      if (!step([&] { r.MoveNext(); }) || !step([&] { atEnd = r.Eof(); })) break;
    }
    L.AppendMessageText(crlfLine("Request competed.."));
  }

  // Closed in the reverse order of opening, each only if it was opened, and reached after a
  // refusal or a broken-off walk as well.
  if (rs) step([&] { rs->Close(); });
  if (database) step([&] { database->Close(); });
  if (ws) step([&] { ws->Close(); });
  return ours;
}

// The test is whether the configuration table opens; its rows are not looked at. A missing or
// read-only file is explained to the operator, while a file that fails to open gives false without
// a message.
bool IsVorDatabase(Harrox& h, const std::string& path) {
  std::error_code ec;
  // The error_code form does not throw; a path that cannot be examined gives false and is reported
  // as not found.
  if (!fs::exists(path, ec)) {
    ui::showMessageBox("Database error = " + std::string(values::standardErrorText(values::err::FileNotFound)), kInfoBox,
               "Database validation error");
    return false;
  }
  if (configdb::IsReadOnlyDatabaseFile(path)) {
    refuseReadOnly(h, path);
    return false;
  }
  std::optional<db::Workspace> ws;
  std::optional<db::Database> database;
  bool ours = false;
  try {
    ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    database = ws->OpenDatabase(path, false, false);
    database->OpenRecordset(configdb::kConfigurationTable, db::dbOpenTable).Close();
    // Set last, so a failure in any call above, the recordset's Close included, leaves the answer
    // false.
    ours = true;
  } catch (const std::exception&) {
  }
  // Closing has its own try block, so a failure here does not change the answer already found.
  try {
    if (database) database->Close();
    if (ws) ws->Close();
  } catch (const std::exception&) {
  }
  return ours;
}

void CreateCatalogDatabases(Harrox& h) {
  if (!RefreshInstallPath(h, "Move File Transfer Data Base")) return;
  Logs& L = *h.logs;
  // Every failure is reported and the next step goes on; a path or file
  // access error (the folder is there already) is no news.
  auto report = [&](const std::exception& e) {
    const ErrorInfo info = ErrorOf(e);
    if (info.number == values::err::PathFileAccess) return;
    L.AppendUpgradeText(fmt::format("{} {}{}", info.description, info.number, kCrLf));
  };
  const std::string catalogs = h.InstallPath + "ZepCatalogs";
  try {
    std::error_code ec;
    // create_directory gives false without an error when the folder already exists. That case is
    // turned into an exception as well, so the heading below replaces the pane's text only when
    // the folder was really made; on a later run the copy lines are added to what the pane holds.
    if (!fs::create_directory(catalogs, ec)) {
      if (!ec) ec = std::make_error_code(std::errc::file_exists);
      throw fs::filesystem_error("create_directory", catalogs, ec);
    }
    L.ReplaceMessageText(crlfLine("Creating:  " + catalogs));
  } catch (const std::exception& e) {
    report(e);
  }
  const std::string bin = h.InstallPath + std::string(install::kBinFolder);
  std::vector<std::string> names;
  try {
    // When the listing throws, `names` stays empty and the loop below copies nothing.
    names = ListFolder(bin);
  } catch (const std::exception& e) {
    report(e);
  }
  for (const auto& name : names) {
    // Both parts may stand anywhere in the name, in any case: "kestracatalog2.MDB" is copied, and
    // so is "KestraCatalog.mdb.bak".
    if (!NameContains(name, ".mdb") || !NameContains(name, "KestraCatalog")) continue;
    const std::string source = bin + name;
    const std::string target = catalogs + "/" + name;
    // Written before the copy, so an error line can be matched to the file being copied.
    L.AppendMessageText(crlfLine("Copy: " + source + "-to- " + target));
    try {
      db::CopyDatabase(source, target);
    } catch (const std::exception& e) {
      report(e);
    }
    L.Repaint();
  }
}

}  // namespace vor::harrox
