/*
 * Opens, checks, seeks in and closes the configuration database, and turns its failures into
 * messages for the operator. A connection is three nested objects, workspace, database and
 * recordset, made in that order and closed in reverse. The free functions let exceptions through
 * to their caller, whereas ConfigConnection catches them: a failed open goes through
 * fatalOpenFault and normally ends the program, while a failed seek or close is reported and
 * returns false. SeekEmulatorRecord needs an earlier successful OpenConfigDatabase, because it
 * works on the recordset that call left behind.
 */
#include "configurator/common/config_access.h"

#include "platform/db/errors.h"
#include "platform/net/net.h"
#include "platform/ui/message_box.h"
#include "platform/values/errors.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace vor::configdb {

namespace {

constexpr int kInfoForeground = ui::kIconInformation | ui::kSetForeground;

// errno is looked at only after access has failed, when it is meaningful. A missing file is not
// counted as unwritable; a refused permission or a read-only file system is.
bool cannotWrite(const std::string& path) { return ::access(path.c_str(), W_OK) != 0 && errno != ENOENT; }

// The configurator edits the database: one this user can only read opens
// read-only underneath, and is refused here (3051, the file cannot be
// opened), so that no edit is made that could not be saved.
void requireWritable(const db::Database& database, const std::string& path) {
  // raise throws, so callers put this inside the try block whose handler deals with failed opens.
  if (!database.Updatable()) db::raise(db::err::CannotOpenFile, path);
}

}  // namespace

std::string FaultDescription(const std::exception& e) {
  if (const auto* d = dynamic_cast<const db::DbError*>(&e)) return d->description();
  if (const auto* r = dynamic_cast<const values::RuntimeError*>(&e)) return r->description();
  return e.what();
}

int FaultNumber(const std::exception& e) {
  if (const auto* d = dynamic_cast<const db::DbError*>(&e)) return d->number();
  if (const auto* r = dynamic_cast<const values::RuntimeError*>(&e)) return r->number();
  return 0;
}

bool IsReadOnlyDatabaseFile(const std::string& path) {
  std::error_code ec;
  // The error_code form reports trouble by returning false instead of throwing. A folder or a
  // missing file ends here.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  if (cannotWrite(path)) return true;
  std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare file name such as "MalvorDB.mdb" has no parent path, and its folder is then the current
  // one.
  if (folder.empty()) folder = ".";
  // Creating a file in a folder takes both write and search permission, so lacking either one
  // counts.
  return ::access(folder.c_str(), W_OK | X_OK) != 0;
}

void OpenedTable::Close() {
  // Each object is closed even when the one before it fails, as the
  // programs' close routines do; the first failure is passed on.
  std::exception_ptr first;
  auto attempt = [&](auto& object) {
    try {
      object.Close();
    } catch (...) {
      // Later failures are often only a result of the first, so that one is kept.
      if (!first) first = std::current_exception();
    }
  };
  attempt(recordset);
  attempt(database);
  attempt(workspace);
  // Dropped even when closing failed, so the structure is empty whether Close returns or throws.
  recordset = {};
  database = {};
  workspace = {};
  if (first) std::rethrow_exception(first);
}

// The objects are held in t from the start, so when a later step throws, the earlier ones are
// released as t is destroyed.
OpenedTable OpenTable(const std::string& path, std::string_view table, bool readOnly) {
  OpenedTable t;
  t.workspace = db::CreateWorkspace("", "admin", "", db::dbUseJet);
  t.database = t.workspace.OpenDatabase(path, false, readOnly);
  t.recordset = t.database.OpenRecordset(table, db::dbOpenTable);
  return t;
}

// ---- the connection --------------------------------------------------------

ConfigConnection::ConfigConnection(ConnectionHooks hooks) : hooks_(std::move(hooks)) {}

void ConfigConnection::addMessage(const std::string& text) const {
  // Calling an empty std::function would throw, and the hook is optional.
  if (hooks_.messageList) hooks_.messageList(text);
}

void ConfigConnection::fatalOpenFault(const std::string& path, const std::exception& e, std::string_view readOnlyText) {
  // For a file that cannot be written, the caller's text and the advice replace the fault's
  // description; any other fault is shown by its description.
  const std::string text = IsReadOnlyDatabaseFile(path)
                               ? fmt::format("{}\r\n{}", readOnlyText, kReadOnlyAdvice)
                               : "Error Opening DataBase=" + FaultDescription(e);
  ui::showMessageBox(text, kInfoForeground, kOpenDataBaseErrorTitle);
  // With a hook that returns, control goes back to the caller, which then returns false. std::exit
  // does not come back.
  if (hooks_.endProgram) {
    hooks_.endProgram();
  } else {
    std::exit(EXIT_FAILURE);
  }
}

// Works in two stages with different outcomes: a file that cannot be opened for writing is fatal,
// while one that opens but has no ConfigurationData table only makes the result false.
bool ConfigConnection::TestConfigDatabase(const std::string& path) {
  db::Workspace ws;
  db::Database database;
  try {
    ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    database = ws.OpenDatabase(path);
    requireWritable(database, path);
  } catch (const std::exception& e) {
    fatalOpenFault(path, e, "Data Base Set as Read Only");
    return false;
  }
  bool result = true;
  try {
    db::Recordset rs = database.OpenRecordset(kConfigurationTable, db::dbOpenTable);
    rs.Close();
  } catch (const std::exception&) {
    result = false;
  }
  // Runs also when the table was missing, and a fault in closing makes the result false as well.
  try {
    database.Close();
    ws.Close();
  } catch (const std::exception&) {
    result = false;
  }
  return result;
}

bool ConfigConnection::OpenConfigDatabase(const std::string& path) {
  // The objects held before are only let go: callers close them first.
  try {
    workspace_ = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    database_ = workspace_.OpenDatabase(path);
    requireWritable(database_, path);
    recordset_ = database_.OpenRecordset(kConfigurationTable, db::dbOpenTable);
  } catch (const std::exception& e) {
    // An open that fails halfway may have set some of the members. They are let go, innermost
    // first, before the hook runs, so that it never meets a half-open connection.
    recordset_ = {};
    database_ = {};
    workspace_ = {};
    fatalOpenFault(path, e, "Malvordata Data Base Set as Read Only");
    return false;
  }
  return true;
}

bool ConfigConnection::ReopenConfigDatabase() {
  // The result is ignored on purpose of reopening: closing returns false when nothing was open,
  // and that must not prevent the open.
  CloseConfigDatabase();
  return OpenConfigDatabase(ConfigDatabasePath);
}

bool ConfigConnection::CloseConfigDatabase() {
  bool result = true;
  // Each object gets its own try, so a fault in the recordset does not keep the database and
  // workspace from being closed.
  auto attempt = [&](auto& object) {
    try {
      object.Close();
    } catch (const std::exception& e) {
      addMessage("Error Closing DataBase=" + FaultDescription(e));
      result = false;
    }
  };
  attempt(recordset_);
  attempt(database_);
  attempt(workspace_);
  recordset_ = {};
  database_ = {};
  workspace_ = {};
  return result;
}

bool ConfigConnection::CloseConfigDatabaseIfOpen() {
  // Asked first because closing what is not open would put error lines in the message list. False
  // therefore means either that nothing was open or that closing failed.
  if (!isOpen()) return false;
  return CloseConfigDatabase();
}

// No flag is kept: a recordset that is not open throws when asked for its name. This also holds
// when someone closed it through recordset().
bool ConfigConnection::isOpen() const {
  try {
    (void)recordset_.Name();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void SeekByPrimaryKey(db::Recordset& recordset, std::int32_t key) {
  constexpr std::string_view kPrimaryKey = "PrimaryKey";
  try {
    const std::string order = recordset.Index();
    // Compares without regard to case, and with both ends given, so a name of another length is
    // simply unequal. The casts matter because tolower is undefined for negative char values.
    const bool primary = std::equal(order.begin(), order.end(), kPrimaryKey.begin(), kPrimaryKey.end(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    if (order.empty() || primary) {
      recordset.Index("PrimaryKey");
      recordset.Seek("=", key);
      // Only a hit returns early. After a miss the full steps run, so that an empty table raises
      // MoveFirst's fault instead of passing for a missing row.
      if (!recordset.NoMatch()) return;
    }
  } catch (const std::exception&) {
    // The steps as written report it, in their order.
  }
  recordset.MoveFirst();
  recordset.Index("PrimaryKey");
  // May still end without a match, so the caller has to check NoMatch.
  recordset.Seek("=", key);
}

bool ConfigConnection::SeekEmulatorRecord(std::int32_t emulatorId) {
  if (emulatorId == 0) return false;
  try {
    SeekByPrimaryKey(recordset_, emulatorId);
    // A missing row is no exception, so it is tested for here. It gets a box only, whereas a fault
    // below goes to the message list as well.
    if (recordset_.NoMatch()) {
      ui::showMessageBox(fmt::format("Could Not Find This Emulator in DataBase,  EmulatorID Seek={}", emulatorId), ui::kOkOnly);
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    const std::string text = "Error Finding Record=" + FaultDescription(e);
    addMessage(text);
    ui::showMessageBox(text, kInfoForeground, kMessageFromConfigurationTitle);
    return false;
  }
}

// ---- device editor helpers ---------------------------------------------------

std::string FormatIPAddressByte(std::string_view group) {
  std::string digits;
  // Both bounds are needed, as the group may be shorter than three characters. "_7_" leaves "7",
  // padded below to "007", while " 12" stops at once and gives "".
  for (std::size_t i = 0; i < 3 && i < group.size(); ++i) {
    const char c = group[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == ' ') {
      return digits;  // a blank ends the group as it stands, unpadded
    }
  }
  if (digits.size() == 1) return "00" + digits;
  if (digits.size() == 2) return "0" + digits;
  return digits;
}

std::optional<std::string> NodeAddressText(std::string_view dotted, std::string* error) {
  std::uint32_t a = 0;
  std::string why;
  if (!net::parseIPv4(dotted, a, &why)) {
    // The reason is written only on refusal and only if the caller asked for it; on success error
    // keeps its old content.
    if (error) *error = fmt::format("'{}' is not a node address: {}", dotted, why);
    return std::nullopt;
  }
  return fmt::format("{:03}.{:03}.{:03}.{:03}", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
}

std::optional<int> Lyr2ChannelIndexForPort(bool deviceAdded, std::string_view chosenDeviceType,
                                           std::string_view currentDeviceType, int portIndex) {
  const std::string_view type = deviceAdded ? currentDeviceType : chosenDeviceType;
  // The comparison is exact, including case. No value means the device has no channel, which
  // differs from the index -1 below.
  if (type != "Lyr-2") return std::nullopt;
  return portIndex;  // -1 (no port chosen) clears the channel as well
}

}  // namespace vor::configdb
