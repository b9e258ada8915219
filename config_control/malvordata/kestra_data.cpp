/*
 * Finds and opens the user's configuration database, loads one row into the properties, and serves
 * the host's other databases, text and executive calls. Each database sits in a Slot of workspace,
 * database and recordset: catalog and media take turns in one, function keys and nodes have their
 * own, and a row load uses a temporary one. Database failures are caught in the member and become
 * a GetErr report, a message box or a failing result. A table must be open before lines are saved
 * or keys read, and a successful clear leaves its slot closed.
 */
#include "config_control/malvordata/kestra_data.h"

#include "config_control/malvordata/catalog_line.h"
#include "config_control/malvordata/options.h"
#include "configurator/common/config_access.h"
#include "configurator/common/install_settings.h"
#include "platform/clock/clock.h"
#include "platform/db/errors.h"
#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"
#include "platform/values/errors.h"
#include "platform/values/format.h"
#include "platform/values/strings.h"

#include <fmt/format.h>

#include <cctype>
#include <optional>

namespace vor::kestra {

using values::Variant;

namespace {

constexpr int kInfoForeground = ui::kIconInformation | ui::kSetForeground;

constexpr std::string_view kConfigurationTable = "ConfigurationData";
constexpr std::string_view kCatalogTable = "KestraCatalogItems";
constexpr std::string_view kMediaTable = "MediaItems";
constexpr std::string_view kNodeTable = "NemData";
constexpr std::string_view kFunctionKeyTable = "Ly1FunctionKeys";
constexpr std::string_view kNodeDatabaseBelowInstall = "bin\\VorNemidAddrs.mdb";

constexpr std::string_view kNodeOpenTitle = "Message From IPAddress DataBase OpenDB function";
constexpr std::string_view kNodeReadTitle = "NemIPAddress DataBase Error";
constexpr std::string_view kNodeReadOnlyText = "VorNemidAddrs.mdb Data Base Set as Read Only";
constexpr std::string_view kInstallPathFailedText = "Failed to Get Registry Install Path";

// Every stamp in this file is taken here, as an OLE date: days in the whole part, time of day in
// the fraction.
double now() { return values::oleFromTimePoint(clock::Clock::current().wallNow()); }

// Table names compare without regard to case, so "mediaitems" and "MediaItems" count as one table.
bool sameName(std::string_view a, std::string_view b) { return values::toUpperCase(a) == values::toUpperCase(b); }

// A file below the install folder, as a path to open. An install folder
// that is not set (no registry key, no value) or not absolute would leave a
// path relative to whatever folder the program was started in, and the
// program would read some other installation's database; that is refused.
std::string installedFile(const std::string& install, const std::string& text) {
  // Always throws, so the checks below need no else branch; using path after a failed conversion
  // depends on that.
  auto refuse = [&](const std::string& why) {
    throw db::DbError(db::err::InvalidPath, fmt::format("{}, so '{}' cannot be found", why, text),
                      std::string(kControlSource));
  };
  if (install.empty())
    refuse(fmt::format("The install folder is not set (the registry key {} is missing)", install::kInstallPathKey));
  // The marker text would also fail the absolute-path test below, but the message would then name
  // it as a folder instead of pointing to the missing registry value.
  if (install == install::kNoPath)
    refuse(fmt::format("The install folder is not set (the registry key {} has no value {})", install::kInstallPathKey,
                       install::kInstallPathValue));
  const auto path = paths::toLinux(text);
  if (!path) refuse(path.error().message);
  if (!path->is_absolute()) refuse(fmt::format("The install folder '{}' is not an absolute folder", install));
  return path->string();
}

}  // namespace

// A workspace, a database and one table-type recordset, open together.
struct KestraData::Slot {
  db::Workspace workspace;
  db::Database database;
  db::Recordset recordset;
  std::string table;

  // `table` is set once the recordset is open.
  bool holds(std::string_view name) const { return !table.empty() && sameName(table, name); }

  // Closes recordset, database and workspace in that order; failures of
  // the closes do not matter, the objects are dropped in any case.
  void close() {
    // A slot that holds nothing fails its closes with 91, ignored as well.
    auto attempt = [](auto& object) {
      try {
        object.Close();
      } catch (const std::exception&) {
      }
    };
    attempt(recordset);
    attempt(database);
    attempt(workspace);
    // Emptying the objects makes a later step on this slot fail instead of reaching the old
    // database, and clearing the name keeps holds() false.
    recordset = {};
    database = {};
    workspace = {};
    table.clear();
  }

  // Opens `path` shared and writable, as user "admin", with `name` as a
  // table-type recordset; throws on a failure, leaving the slot closed.
  void open(const std::string& path, std::string_view name) {
    // A slot is reused by opening it again; whatever it held goes first, so catalog and media can
    // share one.
    close();
    try {
      workspace = db::CreateWorkspace("", "admin", "", db::dbUseJet);
      database = workspace.OpenDatabase(path);
      recordset = database.OpenRecordset(name, db::dbOpenTable);
      table = std::string(name);
    } catch (...) {
      // Undoes the steps that did succeed, such as the workspace when OpenDatabase fails, before
      // the caller sees the exception.
      close();
      throw;
    }
  }
};

// An empty api is replaced at once, while an empty executive stays empty and is tested at each
// use. The three slots are created here and kept for the control's life, so members use them
// without a null check.
KestraData::KestraData(ExecutiveFactory executive, ApiLibraryFactory api)
    : executive_(std::move(executive)),
      api_(api ? std::move(api) : LocalApiLibraryFactory()),
      catalog_(std::make_unique<Slot>()),
      functionKeys_(std::make_unique<Slot>()),
      nodes_(std::make_unique<Slot>()) {}

// Has to be defined where Slot is complete: the header only declares it, and unique_ptr needs the
// full type to delete one. The closes are explicit because Slot has no destructor of its own.
KestraData::~KestraData() {
  catalog_->close();
  functionKeys_->close();
  nodes_->close();
}

void KestraData::OnGetErr(ErrorSink handler) { getErr_ = std::move(handler); }

// Without a handler the report is dropped, and the host sees only the member's return value, if it
// has one.
void KestraData::raise(const std::string& message, std::int32_t lParam) const {
  if (getErr_) getErr_(message, lParam);
}

void KestraData::raiseNumbered(const std::exception& e) const {
  const Fault f = FaultOf(e);
  raise(NumberedText(f), f.number);
}

// Here lParam names the operation that failed, such as 701 for opening the catalog; the failure's
// own number appears only in the text.
void KestraData::raiseCoded(const std::exception& e, std::int32_t lParam) const {
  raise(CodedText(FaultOf(e)), lParam);
}

// ---- the configuration row ------------------------------------------------------

std::string KestraData::configDatabaseLocation(std::string* installOut) {
  const std::string installFolder = GetInstallationPathFromRegistry();
  if (installOut) *installOut = installFolder;
  std::string user;
  try {
    // The user name is fetched before the choice of database is known, so a library that cannot be
    // created is reported even when the shared database is then used. After a failure the name
    // stays empty and the path is still built.
    std::unique_ptr<ApiLibrary> library = api_();
    if (!library) throw values::RuntimeError(values::err::CannotCreateObject);
    user = library->GetUserName();
  } catch (const std::exception& e) {
    raiseNumbered(e);
  }
  install::Fault fault;
  const bool shared = install::UseDefaultDatabase(&fault);
  // A fault in reading the choice is shown to the user, yet the returned flag still decides which
  // path is built.
  if (fault.number != 0) ui::showMessageBox(fault.message, kInfoForeground, fault.title);
  return shared ? install::SharedDatabasePath(installFolder) : install::UserDatabasePath(installFolder, user);
}

std::string KestraData::GetUSERidFullDatabasePATH() { return configDatabaseLocation(nullptr); }

std::int32_t KestraData::LoadEmulatorData(std::string_view CommandLine) {
  const std::size_t colon = CommandLine.find(':');
  if (colon == std::string_view::npos) return -1;

  const std::string idText(CommandLine.substr(0, colon));
  std::int32_t id = 0;
  try {
    id = values::toLong(Variant(idText));
  } catch (const values::RuntimeError& e) {
    const Fault f{e.number(),
                  fmt::format("The emulator ID '{}' of the command line '{}' is not a whole number: {}", idText,
                              CommandLine, e.description()),
                  std::string(kControlSource)};
    raise(NumberedText(f), f.number);
    return -1;
  }
  // "0:5" ends here silently, while "x:5" was reported above; both give the host -1.
  if (id == 0) return -1;

  // Each step runs even when the one before failed, and reports its own
  // failure; the row counts as loaded only when the last step completes.
  Slot config;
  // Closing the slot makes the remaining steps fail too, so one database that cannot be opened can
  // bring the host several GetErr reports for a single load.
  auto fail = [&](const std::exception& e) {
    raiseNumbered(e);
    config.close();
  };
  std::int32_t result = -1;
  try {
    std::string installFolder;
    const std::string location = configDatabaseLocation(&installFolder);
    // Stored before the open is tried, so InstallFolder() tells which folder was used even when
    // the database in it cannot be opened.
    installFolder_ = installFolder;
    config.open(installedFile(installFolder, location), kConfigurationTable);
  } catch (const std::exception& e) {
    fail(e);
  }
  try {
    configdb::SeekByPrimaryKey(config.recordset, id);
  } catch (const std::exception& e) {
    fail(e);
  }
  try {
    if (config.recordset.NoMatch()) {
      config.close();
      return -1;  // the host reports the missing row
    }
    LoadRow(config.recordset, data_, api_, [this](const std::string& m, std::int32_t l) { raise(m, l); });
    result = id;
  } catch (const std::exception& e) {
    fail(e);
  }
  // After a failed step this is a second close, which does no harm because Slot::close ignores
  // errors.
  config.close();
  return result;
}

// ---- catalog and media status ---------------------------------------------------

void KestraData::openCatalogSlot(const std::string& path, std::string_view table, std::int32_t lParam) {
  // Unlike Slot::open, which stops at the first failure and throws, this reports each failed step
  // to the host. A path that cannot be opened gives two reports with the same lParam: one from
  // OpenDatabase and one from OpenRecordset on the emptied slot.
  catalog_->close();
  // Step by step: a failed step closes the slot and the next still runs
  // (and fails in its turn on the closed slot).
  auto step = [&](auto&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      raiseCoded(e, lParam);
      catalog_->close();
    }
  };
  step([&] { catalog_->workspace = db::CreateWorkspace("", "admin", "", db::dbUseJet); });
  step([&] { catalog_->database = catalog_->workspace.OpenDatabase(path); });
  step([&] {
    catalog_->recordset = catalog_->database.OpenRecordset(table, db::dbOpenTable);
    // Reached only when OpenRecordset succeeded, so after a failure holds() is false and the save
    // members refuse their lines.
    catalog_->table = std::string(table);
  });
}

void KestraData::OpenKestraCatalogDataBase(const std::string& KestraDBPath) {
  openCatalogSlot(KestraDBPath, kCatalogTable, kCatalogOpenError);
  catalogPath_ = KestraDBPath;  // also after a failure
}

// Takes the slot away from an open catalog; catalog lines are refused until the catalog is opened
// again. The catalog's remembered path is left alone.
void KestraData::OpenKestraMediaStatusDataBase(const std::string& MediaDBPath) {
  openCatalogSlot(MediaDBPath, kMediaTable, kMediaOpenError);
}

void KestraData::CloseKestraCatalogDataBase() { catalog_->close(); }

// Closes whichever of the two tables is open, the catalog included.
void KestraData::CloseKestraMediaStatusDataBase() { catalog_->close(); }

namespace {

// Deletes every row of the slot's table in one transaction, so a failure
// part-way leaves the rows as they were rather than half of them.
void deleteAllRows(db::Database& database, db::Recordset& rs) {
  // The transaction belongs to the database the recordset was opened from, so the caller must pass
  // the two from one slot.
  database.BeginTrans();
  try {
    while (rs.RecordCount() != 0) {
      // A deleted row is no longer a current record, so each pass has to move to a remaining row
      // before it deletes.
      rs.MoveLast();
      rs.Delete();
    }
    database.CommitTrans();
  } catch (...) {
    // A failing rollback is ignored so that the host hears of the failure that caused it.
    try {
      database.Rollback();
    } catch (const std::exception&) {
    }
    throw;
  }
}

}  // namespace

void KestraData::ClearCatalogDataBaseItems() {
  // The path is the one last given to OpenKestraCatalogDataBase, even if that open failed or the
  // media database has been opened since.
  if (catalogPath_.empty()) return;
  try {
    // Replaces whatever the shared slot held, an open media table included. After a successful
    // clear the slot is closed, so the host must open the catalog again before it saves lines.
    catalog_->open(catalogPath_, kCatalogTable);
    deleteAllRows(catalog_->database, catalog_->recordset);
    catalog_->close();
  } catch (const std::exception& e) {
    raiseCoded(e, kCatalogItemsError);
  }
}

void KestraData::ClearMediaDataBaseItems(const std::string& ZepMediaDBPath) {
  try {
    catalog_->open(ZepMediaDBPath, kMediaTable);
    deleteAllRows(catalog_->database, catalog_->recordset);
    catalog_->close();
  } catch (const std::exception& e) {
    raiseCoded(e, kCatalogItemsError);
  }
}

namespace {

// The slot must hold `table`: a line stored into the other table of the
// slot would leave a row of Nulls there.
void requireTable(bool holds, std::string_view table) {
  if (!holds)
    throw db::DbError(db::err::ObjectNotSet, fmt::format("The table '{}' is not open", table),
                      std::string(kControlSource));
}

// Drops a half-filled new row so that it does not linger in the recordset after a failed save.
// There may be nothing to cancel, when AddNew itself failed for instance, so errors are ignored.
void cancelPending(db::Recordset& rs) {
  try {
    rs.CancelUpdate();
  } catch (const std::exception&) {
  }
}

}  // namespace

bool KestraData::SaveCatalogLineItemToDataBase(const std::string& ItemData, const std::string& VolumeRequested) {
  db::Recordset& rs = catalog_->recordset;
  try {
    requireTable(catalog_->holds(kCatalogTable), kCatalogTable);
    rs.AddNew();
  } catch (const std::exception& e) {
    raiseCoded(e, kCatalogItemsError);
    return false;
  }
  // A field that cannot take its value stays unset; the row is still written.
  auto set = [&rs](std::string_view field, const Variant& value) {
    try {
      rs.Fields(field) = value;
    } catch (const std::exception&) {
    }
  };
  // Stands outside a try because unreadable columns come back as marker values, not exceptions.
  // The raw line is stored beside the columns, so a row with markers still shows what the node
  // sent.
  const CatalogColumns c = ParseCatalogLine(ItemData);
  set("CataLogItem", ItemData);
  set("CatNumber", c.CatNumber);
  set("CatName", c.CatName);
  set("CatPassword", c.CatPassword);
  set("CatPages", c.CatPages);
  set("CatFileType", c.CatFileType);
  set("CatCreated", c.CatCreated);
  set("CatAccessed", c.CatAccessed);
  set("CatWritten", c.CatWritten);
  set("CatVolume", VolumeRequested);
  set("CatTimeStamp", Variant::date(now()));
  try {
    rs.Update();
  } catch (const std::exception& e) {
    // The pending row is cancelled before the report, so the recordset is already tidied when the
    // host's handler runs.
    cancelPending(rs);
    raiseCoded(e, kCatalogItemsError);
    return false;
  }
  return true;
}

bool KestraData::SaveMediaStatusLineItemToDataBase(const std::string& ItemData) {
  // Counted before anything can fail: if the second line is not stored, the third still gets 3,
  // and the gap shows in MediaIndex.
  ++mediaLineCount_;
  db::Recordset& rs = catalog_->recordset;
  try {
    // Here one try covers the fields as well, so a field that refuses its value loses the whole
    // line, whereas a catalog row is written without that field.
    requireTable(catalog_->holds(kMediaTable), kMediaTable);
    rs.AddNew();
    rs.Fields("MediaStastusItem") = ItemData;
    rs.Fields("MediaTimeStamp") = Variant::date(now());
    rs.Fields("MediaIndex") = mediaLineCount_;
    rs.Update();
    return true;
  } catch (const std::exception& e) {
    cancelPending(rs);
    raiseCoded(e, kCatalogItemsError);
    return false;
  }
}

// Opening or clearing the media table leaves the count running; only this call makes the next line
// number 1 again.
void KestraData::ResetMediaItemCount() { mediaLineCount_ = 0; }

// ---- node address book ----------------------------------------------------------

bool KestraData::OpenNemDataBase() {
  const std::string installFolder = GetInstallationPathFromRegistry();
  installFolder_ = installFolder;
  nemPath_ = paths::join(installFolder, kNodeDatabaseBelowInstall);
  try {
    // On success the path changes to its Linux form. If the folder is refused, the assignment does
    // not happen and the joined text from above stays for the read-only test and for
    // NemDataBasePath().
    nemPath_ = installedFile(installFolder, nemPath_);
    nodes_->open(nemPath_, kNodeTable);
    // A node book this user can only read opens read-only underneath; it is
    // refused here with 3051, whose message tells the user that opening the
    // file needs permission.
    if (!nodes_->database.Updatable()) db::raise(db::err::CannotOpenFile, nemPath_);
    return true;
  } catch (const std::exception& e) {
    // Closes the slot before the message box, so no database is held while the user reads it. The
    // file is then tested for being read-only, since that case gets advice instead of the plain
    // error text.
    nodes_->close();
    if (configdb::IsReadOnlyDatabaseFile(nemPath_)) {
      ui::showMessageBox(fmt::format("{}\r\n{}", kNodeReadOnlyText, configdb::kReadOnlyAdvice), kInfoForeground,
                 configdb::kOpenDataBaseErrorTitle);
    } else {
      ui::showMessageBox(FaultOf(e).description, kInfoForeground, kNodeOpenTitle);
    }
    return false;
  }
}

std::string KestraData::NemData() {
  db::Recordset& rs = nodes_->recordset;
  // A Null field becomes a fixed text, so each entry keeps its address, colon and description.
  auto text = [&rs](std::string_view field) {
    const Variant& v = rs.Fields(field).Value();
    return v.isNull() ? std::string(kNullText) : FieldText(v);
  };
  try {
    // Also protects the pop_back below, which needs at least one entry in the text.
    if (rs.RecordCount() < 1) return std::string(kNullText);
    std::string book;
    rs.MoveFirst();
    while (!rs.Eof()) {
      book += text("Nem_IP_Address") + ":" + text("NemidDescription") + ";";
      rs.MoveNext();
    }
    // Removes the separator after the last entry: "A:x;B:y;" becomes "A:x;B:y".
    book.pop_back();
    return values::trimBlanks(book);
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultOf(e).description, kInfoForeground, kNodeReadTitle);
    return "ERROR";
  }
}

void KestraData::CloseNemDataBase() { nodes_->close(); }

// ---- Lyr1 function keys -----------------------------------------------------------

void KestraData::OpenLyr1FunctionKeyDataBase(const std::string& Lyr1DB) {
  // With a slot of its own, the key table can stay open beside the catalog, media and node
  // databases. The steps report separately, as in openCatalogSlot.
  Slot& slot = *functionKeys_;
  slot.close();
  auto step = [&](auto&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      raiseCoded(e, kFunctionKeyOpenError);
      slot.close();
    }
  };
  step([&] { slot.workspace = db::CreateWorkspace("", "admin", "", db::dbUseJet); });
  step([&] { slot.database = slot.workspace.OpenDatabase(Lyr1DB); });
  step([&] {
    slot.recordset = slot.database.OpenRecordset(kFunctionKeyTable, db::dbOpenTable);
    slot.table = std::string(kFunctionKeyTable);
  });
}

bool KestraData::GetLyr1FCData(std::int16_t Index, std::string& szString, bool& bTransmit) {
  db::Recordset& rs = functionKeys_->recordset;
  try {
    rs.MoveFirst();
    while (!rs.Eof()) {
      const Variant& key = rs.Fields("keycodereference").Value();
      // Rows without a key code are skipped, since a Null has no number to compare.
      if (!key.isNull() && values::toLong(key) == Index) {
        const Variant& text = rs.Fields("FunctionKey_Text").Value();
        // A key without text gives one blank, not an empty string.
        szString = text.isNull() ? std::string(" ") : FieldText(text);
        // The flag may be stored as a Boolean or as text; of the texts only exactly "True" counts,
        // so "true" or Null gives false.
        const Variant& transmit = rs.Fields("Transmit").Value();
        bTransmit =
            transmit.holds<bool>() ? transmit.get<bool>() : (!transmit.isNull() && FieldText(transmit) == "True");
      }
      // The scan goes on after a match, which is how a later row with the same key code replaces
      // an earlier one. Stopping early would change which row wins.
      rs.MoveNext();
    }
    return true;
  } catch (const std::exception& e) {
    raiseCoded(e, kFunctionKeyReadError);
    return false;
  }
}

void KestraData::CloseLyr1FunctionKeyDataBase() { functionKeys_->close(); }

// ---- registry ---------------------------------------------------------------------

std::string KestraData::GetInstallationPathFromRegistry() {
  install::Fault fault;
  std::string path = install::RegistryInstallPath(&fault);
  // The empty result is what installedFile later recognizes as a folder that is not set, so a
  // database open after this fails with a clear message.
  if (fault.number != 0) {
    ui::showMessageBox(kInstallPathFailedText, kInfoForeground, install::kConfigurationMessageTitle);
    return {};
  }
  return path;
}

namespace {

// A missing key and a read fault share one text; a missing value has its own. Program and value
// are passed separately because they can differ, as with "FileTransfer" and "FT".
std::string releaseText(std::string_view program, std::string_view value) {
  install::ReleaseTextRule rule;
  rule.keyMissing = install::kFailedRegistryVersion;
  rule.valueMissing = install::kNoRegistryVersion;
  rule.fault = install::kFailedRegistryVersion;
  return install::GetRegistryReleaseText(program, value, rule);
}

}  // namespace

std::string KestraData::GetLyr1RegistryVersion() { return releaseText("Lyr1", "Lyr1"); }
std::string KestraData::GetLyr2RegistryVersion() { return releaseText("Lyr2", "Lyr2"); }
std::string KestraData::GetBrimsoRegistryVersion() { return releaseText("Brimso", "BRIMSO"); }
std::string KestraData::GetTolvaneRegistryVersion() { return releaseText("Tolvane", "TOLVANE"); }
std::string KestraData::GetFileTransferRegistryVersion() { return releaseText("FileTransfer", "FT"); }
std::string KestraData::GetQuorrelRegistryVersion() { return releaseText("Quorrel", "LP"); }

// ---- text services ----------------------------------------------------------------

std::string KestraData::GetLongfromHexValue(std::string_view HexValue) {
  // The two skipped characters are not checked, so "&H1A" gives "26" just as "0x1A" does.
  const std::string digits = values::substring(HexValue, 3);
  // Eight digits fill the 32 bits exactly; a ninth would push the first out of the value.
  if (digits.empty() || digits.size() > 8) return "0";
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return "0";
    const unsigned d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
    // Each digit moves the earlier ones up four bits: for "1A" the value is 1, then 16 + 10 = 26.
    value = (value << 4) | d;
  }
  // The signed reading turns values from 0x80000000 up into negative numbers: 0x80000000 gives
  // "-2147483648".
  return std::to_string(static_cast<std::int32_t>(value));
}

std::string KestraData::FixStringLength(std::string_view StringToFix) {
  std::string text(StringToFix);
  // "AB" has length 2 and gets four blanks; an empty text becomes six.
  const std::int64_t length = values::charCount(text);
  if (length < 6) text.append(static_cast<std::size_t>(6 - length), ' ');
  return text;
}

std::string KestraData::GetTimeDateNow() { return values::formatGeneralDate(now()); }

std::string KestraData::DateTimeStampFileName(const std::string& m_filename) {
  try {
    const values::DateTimeParts t = values::fromOleDate(now());
    const std::string year = std::to_string(t.year);
    // The year may stand anywhere in the name, so in 2001 both "log_200137_145" and "Area2001"
    // come back unchanged, and a stamped name is not stamped twice in the same year.
    if (m_filename.empty() || m_filename.find(year) != std::string::npos) return m_filename;
    // On 7 March 2001 at 14:05, "log" becomes "log_200137_145".
    return fmt::format("{}_{}{}{}_{}{}", m_filename, t.year, t.month, t.day, t.hour, t.minute);
  } catch (const std::exception& e) {
    raiseNumbered(e);
    return {};
  }
}

// ---- the executive ----------------------------------------------------------------

bool KestraData::SendMessageToExecutive(const std::string& New_Message, std::int32_t m_Number) {
  try {
    if (!executive_) return true;
    // A fresh connection is made for each message and released on return. A null one means no
    // executive is running, and the message is dropped.
    std::unique_ptr<ExecutiveConnection> executive = executive_();
    if (executive) executive->LogMessageToExecutive(New_Message, m_Number);
  } catch (const std::exception&) {
    // The executive's absence is nobody's concern here.
  }
  return true;
}

void KestraData::ReportFTDirectiveServerIsTerminating() {
  // Declared outside the try because both calls below share this one connection, each under its
  // own catch.
  std::unique_ptr<ExecutiveConnection> executive;
  try {
    if (executive_) executive = executive_();
  } catch (const std::exception&) {
    return;
  }
  if (!executive) return;
  // Each call is tried even when the one before failed.
  try {
    executive->LogMessageToExecutive("FTDirective Server Closing-" + GetTimeDateNow(), kServerClosingNumber);
  } catch (const std::exception&) {
  }
  try {
    executive->SetAutoModecleared();
  } catch (const std::exception&) {
  }
}

}  // namespace vor::kestra
