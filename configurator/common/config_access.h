// The configuration database connection that the configurator holds while it
// runs (workspace, database, table-type recordset on ConfigurationData), its
// test, open, reopen and close routines, the seek of an emulator's row, and
// the small helpers of the device editor: address group padding, the Lyr-2
// channel that follows a port, and whether a database file is one the user
// cannot write. Every program opens its databases the same way (OpenTable).
//
// Message boxes go through vor_ui, so the routines also run headless and
// tests answer them with the ui hook. Lines for the configurator's message
// list go to a sink the program gives.
#pragma once

#include "platform/db/db.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vor::configdb {

inline constexpr std::string_view kOpenDataBaseErrorTitle = "Open Data Base Error";
inline constexpr std::string_view kMessageFromConfigurationTitle = "Message From Configuration";
inline constexpr std::string_view kReadOnlyAdvice = "Use Windows NT Explorer Properties to Change Read-Only Attributes";
inline constexpr std::string_view kConfigurationTable = "ConfigurationData";

// The text of a caught failure, as the operator is shown it: a database
// error's description, a runtime error's, or the exception's text.
std::string FaultDescription(const std::exception& e);
// Its number: a database error's or a runtime error's; 0 for others.
int FaultNumber(const std::exception& e);

// Whether the database file at `path` is one this user cannot write: the
// file (or, since the journal is written beside it, its folder) refuses
// writing, or lies on a read-only file system. False for a missing file.
// Such a file opens read-only; the configurator's own opens refuse it with
// 3051.
bool IsReadOnlyDatabaseFile(const std::string& path);

// The one access pattern of the suite: a workspace for "admin" with an empty
// password, the database opened shared and writable, one table-type
// recordset. Close() closes recordset, database and workspace in that order.
struct OpenedTable {
  db::Workspace workspace;
  db::Database database;
  db::Recordset recordset;
  void Close();
};
OpenedTable OpenTable(const std::string& path, std::string_view table, bool readOnly = false);

// MoveFirst, Index("PrimaryKey") and Seek("=", key) on a table-type
// recordset: the steps the programs take to make a row current, with their
// outcome, their faults and the position they leave. When the row is found
// straight away the first row is never looked for: in table or primary-key
// order MoveFirst fails only on an empty table, and the Seek redoes all else
// it does. Otherwise the three steps run as written.
void SeekByPrimaryKey(db::Recordset& recordset, std::int32_t key);

struct ConnectionHooks {
  // A line for the configurator's message list (its status bar and dated
  // list); nothing when not set.
  std::function<void(const std::string& text)> messageList;
  // Called after the message of a fatal open fault: the configurator ends at
  // once, without its close path. Default: the process exits with status 1.
  std::function<void()> endProgram;
};

// The configurator's connection. One user-interface thread uses it.
class ConfigConnection {
 public:
  explicit ConfigConnection(ConnectionHooks hooks = {});

  // Whether `path` is a configuration database: true when it opens and has a
  // ConfigurationData table, false when it opens without one. A file that
  // does not open at all (missing, not a database, not writable) is fatal:
  // the read-only or the open error message, then endProgram. Uses objects of
  // its own and leaves the connection as it was.
  bool TestConfigDatabase(const std::string& path);

  // Opens workspace, database and ConfigurationData and keeps them; any
  // fault is fatal as above (returns false when endProgram returns).
  bool OpenConfigDatabase(const std::string& path);
  // CloseConfigDatabase, then OpenConfigDatabase(ConfigDatabasePath).
  bool ReopenConfigDatabase();
  // Closes recordset, database and workspace; each fault adds "Error Closing
  // DataBase=<description>" to the message list and makes the result false
  // (so with nothing open the result is false). The objects are dropped.
  bool CloseConfigDatabase();
  // Closes only when the recordset is open; false, with nothing shown, when
  // it is not.
  bool CloseConfigDatabaseIfOpen();

  // Makes the row of `emulatorId` current in the recordset; does nothing for
  // 0. A missing row shows "Could Not Find This Emulator in DataBase,
  // EmulatorID Seek=<id>" under the program's title, and the recordset's
  // position is then undefined. A fault shows "Error Finding Record=..."
  // in the message list and a box. True when the row is current.
  bool SeekEmulatorRecord(std::int32_t emulatorId);

  bool isOpen() const;
  db::Workspace& workspace() { return workspace_; }
  db::Database& database() { return database_; }
  db::Recordset& recordset() { return recordset_; }

  // The full path of the database to open; "" when none was chosen.
  std::string ConfigDatabasePath;

 private:
  void fatalOpenFault(const std::string& path, const std::exception& e, std::string_view readOnlyText);
  void addMessage(const std::string& text) const;

  ConnectionHooks hooks_;
  db::Workspace workspace_;
  db::Database database_;
  db::Recordset recordset_;
};

// One group of a masked node address ("###.###.###.###", prompt "_") as
// three digits: digits are kept, "_" and other characters skipped, a blank
// ends the scan and returns the digits so far unpadded; one digit gets "00"
// in front, two get "0"; no digits give "". Only the first three characters
// are looked at. "7__" -> "007", "12_" -> "012", "1 5" -> "1".
std::string FormatIPAddressByte(std::string_view group);

// A dotted node address typed by a person or a script ("127.0.77.1") in the
// stored form, four groups of three digits ("127.000.077.001"). Refused,
// with the reason in `error`: anything but four groups of one to three
// digits separated by points, or a group above 255.
std::optional<std::string> NodeAddressText(std::string_view dotted, std::string* error = nullptr);

// The Lyr-2 channel entry that goes with the selected port entry: the
// device type is the one chosen in the dialog until the device has been
// stored, the stored type after; only a "Lyr-2" device has a channel, whose
// list is in step with the port list, so the index is the port's.
std::optional<int> Lyr2ChannelIndexForPort(bool deviceAdded, std::string_view chosenDeviceType,
                                           std::string_view currentDeviceType, int portIndex);

}  // namespace vor::configdb
