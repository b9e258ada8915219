// CheckFileTransferTables: the file transfer schedule rows and their devices
// made consistent again. Both tables are read once; the findings are worked
// out in that copy (the database is held exclusively by the upgrade, so
// nobody changes it meanwhile) and the repairs go to the rows by their keys,
// in the order and with the lines of a walk that compares every row with
// every other.
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "configurator/common/config_access.h"
#include "configurator/common/schedule_record.h"
#include "platform/db/db.h"
#include "platform/values/convert.h"
#include "platform/values/strings.h"
#include "tools/harrox/upgrade_apis.h"
#include "tools/harrox/upgrade_steps.h"

namespace vor::harrox {

namespace {

constexpr std::string_view kFileTransferType = "FILE TRANSFER";

struct ScheduleRow {
  std::int32_t id = 0;           // FileTransferID
  std::optional<std::string> link;  // AssociatedIDDirective; nothing for Null
  bool deleted = false;
};

struct DeviceRow {
  values::Variant emulatorId;
  bool fileTransfer = false;
  std::optional<std::int32_t> directive;  // DirectiveIDReference; nothing for Null
};

// A whole number of a field, or nothing when it is Null or does not convert.
std::optional<std::int32_t> numberOf(const values::Variant& v) {
  if (v.isNull() || v.isEmpty()) return std::nullopt;
  try {
    return values::toLong(v);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

class Repair {
 public:
  Repair(Harrox& h, db::Database& database, const std::string& path)
      : h_(h), L_(*h.logs), log_{*h.logs}, database_(database), path_(path) {}

  void run();

 private:
  void D(std::string_view text) { L_.AppendMessageText(std::string(text) + std::string(kCrLf)); }
  void E(std::string_view text) { L_.AppendUpgradeText(std::string(text) + std::string(kCrLf)); }

  bool readSchedules();
  bool readDevices();
  void duplicates();
  void incompleteDevices();
  void orphans();
  void deviceLinks();
  void emptySchedule();
  // Deletes the schedule rows of `ids`; those that went.
  std::unordered_set<std::int32_t> deleteSchedules(const std::unordered_set<std::int32_t>& ids);

  Harrox& h_;
  Logs& L_;
  StepLog log_;
  db::Database& database_;
  const std::string& path_;
  std::optional<db::Recordset> S_, C_;
  std::vector<ScheduleRow> schedules_;
  std::vector<DeviceRow> devices_;
};

bool Repair::readSchedules() {
  db::Recordset& s = *S_;
  return log_.attempt([&] {
    if (s.RecordCount() == 0) return;
    for (s.MoveFirst(); !s.Eof(); s.MoveNext()) {
      ScheduleRow row;
      row.id = values::toLong(s.Fields("FileTransferID").Value());
      const values::Variant& link = s.Fields("AssociatedIDDirective").Value();
      if (!link.isNull()) row.link = values::toText(link);
      schedules_.push_back(std::move(row));
    }
  });
}

bool Repair::readDevices() {
  db::Recordset& c = *C_;
  return log_.attempt([&] {
    if (c.RecordCount() == 0) return;
    for (c.MoveFirst(); !c.Eof(); c.MoveNext()) {
      DeviceRow row;
      row.emulatorId = c.Fields("EmulatorID").Value();
      const values::Variant& type = c.Fields("Device_Type").Value();
      const auto* text = type.getIf<std::string>();
      row.fileTransfer = text && *text == kFileTransferType;
      row.directive = numberOf(c.Fields("DirectiveIDReference").Value());
      devices_.push_back(std::move(row));
    }
  });
}

std::unordered_set<std::int32_t> Repair::deleteSchedules(const std::unordered_set<std::int32_t>& ids) {
  std::unordered_set<std::int32_t> deleted;
  if (ids.empty()) return deleted;
  // One walk in table order: a delete there needs no fresh read of the
  // table's keys, as one after a seek on an index would.
  db::Recordset& s = *S_;
  log_.attempt([&] {
    if (!s.Index().empty()) s.Index("");
    for (s.MoveFirst(); !s.Eof(); s.MoveNext()) {
      const std::int32_t id = values::toLong(s.Fields("FileTransferID").Value());
      if (ids.contains(id) && log_.attempt([&] { s.Delete(); })) deleted.insert(id);
    }
  });
  for (auto& row : schedules_)
    if (deleted.contains(row.id)) row.deleted = true;
  return deleted;
}

void Repair::duplicates() {
  D("    checking for duplicate file transfer table entries");
  // Rows sharing a link text, grouped in the order of each text's first
  // row: every later row of a group goes, the first stays.
  std::unordered_map<std::string, std::size_t> groupOf;
  std::vector<std::vector<ScheduleRow*>> groups;
  for (auto& row : schedules_) {
    if (!row.link) continue;
    auto [it, added] = groupOf.try_emplace(*row.link, groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(&row);
  }
  std::unordered_set<std::int32_t> later;
  for (const auto& group : groups)
    for (std::size_t j = 1; j < group.size(); ++j) later.insert(group[j]->id);
  const auto deleted = deleteSchedules(later);
  bool removed = false;
  for (const auto& group : groups) {
    for (std::size_t j = 1; j < group.size(); ++j) {
      if (!deleted.contains(group[j]->id)) continue;
      E("***ERROR*** Removing duplicate table entries idx=" + values::signedNumberText(values::Variant(group[j]->id)));
      removed = true;
    }
  }
  if (!removed) D("No duplicate file transfer entries.  Table OK.");
}

void Repair::incompleteDevices() {
  for (const auto& device : devices_) {
    if (device.fileTransfer && device.directive && *device.directive == 0)
      E("***WARNING*** FILE TRANSFER ID=" + values::signedNumberText(device.emulatorId) +
        " database entries incomplete. Use Advanced Button to finish entries.");
  }
}

void Repair::orphans() {
  D("    Checking file transfer schedule tables for corruption.");
  std::unordered_set<std::int32_t> directives;
  for (const auto& device : devices_)
    if (device.directive) directives.insert(*device.directive);
  std::vector<std::int32_t> orphaned;
  for (const auto& row : schedules_) {
    if (row.deleted) continue;
    // A link without its slot, with no number or number 0, or whose number no
    // device holds, belongs to nobody.
    const auto key = configdb::SplitScheduleKey(row.link.value_or(std::string()));
    const bool owned = key.parts.size() >= 2 && key.directiveId && *key.directiveId != 0 &&
                       directives.contains(*key.directiveId);
    if (!owned) orphaned.push_back(row.id);
  }
  if (!orphaned.empty()) h_.MigrationErrorsReported = true;
  for (const std::int32_t id : orphaned)
    E("***ERROR*** Found corrupted file transfer schedule record. Deleted record id-" + values::signedNumberText(values::Variant(id)));
  deleteSchedules({orphaned.begin(), orphaned.end()});
}

void Repair::deviceLinks() {
  D("    Checking File Transfer Malvordata table for corruption.");
  std::unordered_set<std::int32_t> linked;
  for (const auto& row : schedules_) {
    if (row.deleted || !row.link) continue;
    const auto key = configdb::SplitScheduleKey(*row.link);
    if (key.wellFormed()) linked.insert(*key.directiveId);
  }
  db::Recordset& c = *C_;
  for (auto& device : devices_) {
    if (!device.fileTransfer || !device.directive || *device.directive == 0) continue;
    if (linked.contains(*device.directive)) continue;
    bool reset = false;
    log_.attempt([&] {
      if (c.Index() != "PrimaryKey") c.Index("PrimaryKey");
      c.Seek("=", device.emulatorId);
      if (c.NoMatch()) return;
      c.Edit();
      c.Fields("DirectiveIDReference") = std::int32_t{0};
      c.Update();
      reset = true;
    });
    if (!reset) continue;
    device.directive = 0;
    E("***ERROR*** Found corrupted file transfer record. Set DirectiveIDReference =0; EmulatorID=" +
      values::signedNumberText(device.emulatorId));
  }
}

void Repair::emptySchedule() {
  D("    Checking file transfer for incomplete database entries.");
  if (devices_.empty()) {
    D("No emulators entered in database.");
    E("***ERROR*** The database selected has no emulator record entries.");
    E("            Use Vor Configurator to enter your emulator data.");
    return;
  }
  incompleteDevices();
}

void Repair::run() {
  D("Checking file transfer tables.");
  S_ = log_.open(database_, configdb::kScheduleTable);
  C_ = log_.open(database_, configdb::kConfigurationTable);
  E(values::toUpperCase("Processing " + path_));
  // Without both tables, or with rows that cannot be read, there is nothing
  // sound to compare.
  if (S_ && C_ && readSchedules() && readDevices()) {
    if (schedules_.empty()) {
      emptySchedule();
    } else {
      duplicates();
      D("    Checking file transfer for incomplete database entries.");
      incompleteDevices();
      orphans();
      deviceLinks();
    }
  }
  D("Finished file transfer database checks.");
  log_.close(C_);
  log_.close(S_);
}

}  // namespace

void CheckFileTransferTables(Harrox& h, db::Database& database, const std::string& path) {
  Repair repair(h, database, path);
  repair.run();
}

}  // namespace vor::harrox
