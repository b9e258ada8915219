/*
 * Decides what the add, edit and delete device commands report, and carries out the delete itself.
 * DeleteDeviceWithItsRows reads the device row first, because its type and reference fields choose
 * which rows of other tables go with it, and deletes that row last. The whole cascade runs in one
 * transaction on the database the caller passes in. Failures come back in the CascadeResult with
 * their text.
 */
#include "configurator/malvor/device_commands.h"

#include <fmt/format.h>

#include "configurator/common/config_access.h"
#include "configurator/common/schedule_record.h"
#include "configurator/malvor/shell_logic.h"
#include "platform/db/errors.h"
#include "platform/values/convert.h"
#include "platform/values/strings.h"

namespace vor::malvor {

std::string EditDeviceCaption(std::int32_t emulatorId) { return fmt::format("{}:{}", kEditDeviceCaption, emulatorId); }

std::string DeleteReport(std::string_view lead, std::string_view deviceType, std::int32_t emulatorId) {
  return fmt::format("{}{} Emulator DB_ID={}", lead, deviceType, emulatorId);
}

// The ID comes back in the new list's own spelling, not as the upper-case key: {"7","9"} against
// {"7","9","12"} gives "12".
std::optional<std::string> AddedDevice(const std::vector<std::string>& oldList, const std::vector<std::string>& newList) {
  if (oldList.empty()) return std::nullopt;
  for (const auto& id : newList) {
    const std::string key = values::toUpperCase(id);
    const bool known = std::any_of(oldList.begin(), oldList.end(), [&](const std::string& o) { return values::toUpperCase(o) == key; });
    if (!known) return id;
  }
  return std::nullopt;
}

namespace {

// Deletes every row of `table` (a table-type recordset) that the index
// `index` finds for `key`; the count deleted.
int deleteRowsWithKey(db::Recordset& table, std::string_view index, const values::Variant& key) {
  int deleted = 0;
  if (table.RecordCount() < 1) return 0;
  table.MoveFirst();
  table.Index(index);
  for (;;) {
    // Each pass seeks through the index again, so duplicates of the key go one by one until none
    // is left.
    table.Seek("=", key);
    if (table.NoMatch()) return deleted;
    table.Delete();
    ++deleted;
  }
}

// A whole-number field as the cascade takes it: Null, empty or no number
// is no value.
std::optional<std::int32_t> referenceOf(const values::Variant& v) {
  if (v.isNull() || v.isEmpty()) return std::nullopt;
  try {
    return values::toLong(v);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

CascadeResult DeleteDeviceWithItsRows(db::Database& database, std::int32_t emulatorId) {
  CascadeResult result;
  // Tells the catch block whether a transaction is pending; it stays true through CommitTrans, so
  // a failed commit is rolled back too.
  bool open = false;
  try {
    database.BeginTrans();
    open = true;
    const std::optional<db::FileState> startedFrom = database.CommittedState();
    db::Recordset devices = database.OpenRecordset(configdb::kConfigurationTable, db::RecordsetType::Table);
    devices.Index("PrimaryKey");
    devices.Seek("=", emulatorId);
    if (devices.NoMatch()) {
      devices.Close();
      database.Rollback();
      result.outcome = CascadeOutcome::NotFound;
      return result;
    }
    // Upper-cased here, so the literals compared below must be in capitals.
    const std::string type = values::toUpperCase(FieldText(devices.Fields("Device_Type").Value()));
    if (type == "FILE TRANSFER") {
      // A device without a directive number has no schedule rows; "0:1"
      // would name rows of no device.
      const auto reference = referenceOf(devices.Fields("DirectiveIDReference").Value());
      if (reference && *reference != 0) {
        db::Recordset schedules = database.OpenRecordset(configdb::kScheduleTable, db::RecordsetType::Table);
        for (int slot = configdb::kFirstScheduleSlot; slot <= configdb::kLastScheduleSlot; ++slot)
          result.scheduleRowsDeleted += deleteRowsWithKey(schedules, configdb::kScheduleKeyIndex,
                                                          values::Variant(configdb::ScheduleKey(*reference, slot)));
        schedules.Close();
      }
    } else if (type == "LYR-2") {
      const values::Variant file = devices.Fields("Engineer_KBD_Map_File").Value();
      if (!file.isNull() && !FieldText(file).empty()) {
        db::Recordset keyboards;
        bool haveTable = true;
        try {
          keyboards = database.OpenRecordset("KeyboardFileNames", db::RecordsetType::Table);
        } catch (const db::DbError& e) {
          // Newer databases no longer have the table, so nothing refers to it.
          if (e.number() != db::err::ObjectNotFound) throw;
          haveTable = false;
        }
        if (haveTable) {
          if (keyboards.RecordCount() > 0) {
            keyboards.MoveFirst();
            keyboards.Index("Keyboard_File_Name");
            keyboards.Seek("=", file);
            // One row at most goes here, unlike the loop over the schedule keys.
            if (!keyboards.NoMatch()) {
              keyboards.Delete();
              ++result.keyboardRowsDeleted;
            }
          }
          keyboards.Close();
        }
      }
    }
    // Its fields were needed above, so the device row goes only now.
    devices.Delete();
    devices.Close();
    database.CommitTrans();
    open = false;
    result.outcome = CascadeOutcome::Deleted;
    result.startedFrom = startedFrom;
  } catch (const std::exception& e) {
    if (open) {
      try {
        // A failing rollback is swallowed so that the first error is the one reported.
        database.Rollback();
      } catch (const std::exception&) {
      }
    }
    // Replaces the whole result: two schedule rows counted before the failure are back after the
    // rollback, so the counts return to 0.
    result = CascadeResult{CascadeOutcome::Failed, configdb::FaultDescription(e), 0, 0, std::nullopt};
  }
  return result;
}

}  // namespace vor::malvor
