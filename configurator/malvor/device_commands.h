// The device commands' rules that need no window: the texts the add, edit
// and delete commands report, the device an add brought (the one emulator ID
// that the refreshed list has and the list before the add had not), and the
// delete of a device together with the rows that belong to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db.h"

namespace vor::malvor {

inline constexpr std::string_view kNoDatabaseOpen = "****No DataBase Open****";
inline constexpr std::string_view kNoDeviceForEditing = "No device selected for Editing";
inline constexpr std::string_view kNoDeviceForDeleting = "No device selected for Deleting";
inline constexpr std::string_view kDeviceNotInDatabase = "Imulator Not In Data Base or Already Deleted";
inline constexpr std::string_view kDeviceEditorMissing = "Device editor not available";
inline constexpr std::string_view kAddDeviceCaption = "Kestra Vor Configuration - ADD Vor Emulated Device";
inline constexpr std::string_view kEditDeviceCaption = "Kestra Vor Configuration - Edit Vor Emulated Device";
inline constexpr std::string_view kAddLabel = "cmdAdd_Click";
inline constexpr std::string_view kDeleteLabel = "cmdDelete_Click";

// The device editor's caption for editing: the edit caption, ":" and the ID.
std::string EditDeviceCaption(std::int32_t emulatorId);

// The delete reports: `lead` ("Delete Device ", "Confirm Delete Device ",
// "Canceled delete device "), the device type, " Emulator DB_ID=" and the ID.
inline constexpr std::string_view kDeleteLead = "Delete Device ";
inline constexpr std::string_view kConfirmDeleteLead = "Confirm Delete Device ";
inline constexpr std::string_view kCanceledDeleteLead = "Canceled delete device ";
std::string DeleteReport(std::string_view lead, std::string_view deviceType, std::int32_t emulatorId);

// The emulator ID an add brought: the first entry of `newList` that
// `oldList` does not hold (whole text, without regard to case). None when
// `oldList` is empty or every entry is in it.
std::optional<std::string> AddedDevice(const std::vector<std::string>& oldList, const std::vector<std::string>& newList);

enum class CascadeOutcome {
  Deleted,   // the device row and its own rows are gone
  NotFound,  // no device row has that ID: nothing was deleted
  Failed,    // a step failed: every row is as it was
};
struct CascadeResult {
  CascadeOutcome outcome = CascadeOutcome::Failed;
  std::string description;  // of the failure
  int scheduleRowsDeleted = 0;
  int keyboardRowsDeleted = 0;
  // Deleted: the file's state the transaction began on (nothing when it
  // could not be read); its commit moved the change counter on by one.
  std::optional<db::FileState> startedFrom;
};

// Deletes the ConfigurationData row of `emulatorId` and, first, the rows
// that belong to it: for a "FILE TRANSFER" device every FileTransferSchedule
// row keyed "<DirectiveIDReference>:1", ":2" or ":3" (a reference of 0 or
// Null has none), for a "Lyr-2" device the KeyboardFileNames row of its
// Engineer_KBD_Map_File (a database without that table has none). All in one
// transaction: a failing step leaves every row as it was.
CascadeResult DeleteDeviceWithItsRows(db::Database& database, std::int32_t emulatorId);

}  // namespace vor::malvor
