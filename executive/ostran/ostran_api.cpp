/*
 * Opens, searches and closes the executive's configuration and node address databases, and turns
 * failures into log lines or message boxes. It holds three separate sets of workspace, database
 * and recordset: one that lookup opens and closes around a single search, one for the list that
 * stays open after OpenUserDatabase, and one for the node addresses. Searches by key go through
 * lookup, which hands the found row to a callback. SeekSelectedEmulator moves the list recordset
 * instead, so OpenUserDatabase has to come before it. Install files are found from the install
 * path in state_, the configuration database from its ConfigDatabasePath.
 */
#include "executive/ostran/ostran_api.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>

#include "configurator/common/config_access.h"
#include "configurator/common/install_settings.h"
#include "executive/ostran/failures.h"
#include "platform/db/errors.h"
#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"

namespace vor::ostran {

namespace {

constexpr int kExclamationBox = ui::kOkOnly | ui::kIconExclamation | ui::kSetForeground;
constexpr int kInformationBox = ui::kOkOnly | ui::kIconInformation | ui::kSetForeground;

constexpr std::string_view kCheckList = "Check for the following Database Issues:\r\n";

}  // namespace

// A null field and a field that cannot be read both give an empty text, so callers cannot tell
// them apart.
std::string NodeOfRow(db::Recordset& rs) {
  try {
    const values::Variant& v = rs.Fields("Kestra_Nem_ID").Value();
    return v.isNull() ? std::string() : values::toText(v);
  } catch (const std::exception&) {
    return {};
  }
}

std::string ErrorDescription(const std::exception& e) { return configdb::FaultDescription(e); }

// Only the two error types that carry a number are asked for it; another exception gives 0, and
// its log line ends in "Err Number=0".
long ErrorNumber(const std::exception& e) {
  if (const auto* d = dynamic_cast<const db::DbError*>(&e)) return d->number();
  if (const auto* r = dynamic_cast<const values::RuntimeError*>(&e)) return r->number();
  return 0;
}

std::string ErrorLine(const std::exception& e) {
  return fmt::format("{}, Err Number={}", ErrorDescription(e), ErrorNumber(e));
}

// The mode counts as read-only when nobody has a write bit: 0444 does, while 0644 leaves the
// answer to IsReadOnlyDatabaseFile. A file that stat cannot reach counts as not read-only, so a
// missing file has to be caught separately, as checkInstallFile does.
bool HasReadOnlyAttribute(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || configdb::IsReadOnlyDatabaseFile(path);
}

OstranApi::OstranApi(ExecutiveState& state, Hooks hooks) : state_(state), hooks_(std::move(hooks)) {}

// CloseNemDatabase lets a failing Close through, and an exception leaving a destructor would end
// the program, so only this call needs the wrapper here. The other two deal with their failures
// themselves.
OstranApi::~OstranApi() {
  CloseLookupDatabase();
  CloseConfigurationDatabase();
  IgnoringFailure([this] { CloseNemDatabase(); });
}

void OstranApi::log(const std::string& text) const {
  if (hooks_.log) hooks_.log(text);
}

// When toLinux finds no path, the name is joined to the install path as it stands, so callers
// still get a path they can test or show in a message.
std::string OstranApi::installFile(std::string_view text) const {
  if (auto p = paths::toLinux(text, state_.InstallPath)) return p->string();
  return paths::join(state_.InstallPath, text);
}

// Logs a failure of f and returns normally, so the caller goes on with its next step. Nothing is
// put between prefix and error text; a separator has to be part of the prefix.
void OstranApi::step(std::string_view prefix, const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    log(std::string(prefix) + ErrorLine(e));
  }
}

// ---- Start-up checks ----------------------------------------------------------

// A file of the install that the executive cannot start without, and the
// texts of its two boxes.
struct OstranApi::InstallFileCheck {
  std::string_view file;
  std::string_view missing;   // first line when it is missing
  std::string_view problem;   // first line when it is read-only
  std::string_view kind;      // "<kind> database on local drive", "... configured correctly"
  std::string_view name;      // "<name> database is set to read only"
  bool readOnlyEnds;
};

// A missing file always ends the start-up, a read-only one when the check
// says so.
bool OstranApi::checkInstallFile(const InstallFileCheck& check) {
  const std::string path = installFile(check.file);
  // With the error code, exists does not throw; a path that cannot be examined is reported as
  // missing and ends the start-up.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    ui::showMessageBox(fmt::format("{}\r\nInstallationPath={}\r\n", check.missing, state_.InstallPath), kExclamationBox,
               kMessageFromExecutive);
    return false;
  }
  if (!HasReadOnlyAttribute(path)) return true;
  ui::showMessageBox(fmt::format("{}\r\n{}"
                         "1.  File security or permissions for this database.\r\n"
                         "2.  {} database on local drive.\r\n"
                         "3.  {} database configured correctly.\r\n"
                         "4.  {} database is set to read only.\r\n",
                         check.problem, kCheckList, check.kind, check.kind, check.name),
             kExclamationBox, kMessageFromExecutive);
  return !check.readOnlyEnds;
}

bool OstranApi::CheckCatalogTemplate() {
  // The closing false lets the start-up go on after the read-only box; only a missing template
  // stops it.
  return checkInstallFile({kCatalogTemplateFile, "The Kestra catalog database(KestraCatalog.mdb)is missing.",
                           "The Kestra Catalog database has a problem.", "KestraCatalog", "KestraCatalog", false});
}

bool OstranApi::CheckNodeAddressDatabase() {
  // The closing true makes a read-only address database end the start-up, just as a missing one
  // does.
  return checkInstallFile({kNodeAddressFile, "The VorNemidAddrs database(VorNemidAddrs.mdb)is missing.",
                           "The Runtime database(VorNemidAddrs.mdb) has a problem", "Runtime", "VorNemidAddrs", true});
}

// ---- The lookup connection ----------------------------------------------------

void OstranApi::OpenConfigurationDatabase() {
  // The path is taken anew at each opening, so a changed ConfigDatabasePath takes effect with the
  // next lookup.
  lookupDatabasePath_ = state_.ConfigDatabasePath;
  // Each step runs even when the one before failed: one broken database
  // can show the box up to three times.
  auto attempt = [this](auto&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      log(ErrorLine(e));
      ui::showMessageBox(kLookupOpenFailed, kExclamationBox, kMessageFromExecutive);
    }
  };
  attempt([this] { lookupWorkspace_ = db::CreateWorkspace("", "admin", ""); });
  attempt([this] { lookupDatabase_ = lookupWorkspace_.OpenDatabase(lookupDatabasePath_); });
  attempt([this] { lookupRecordset_ = lookupDatabase_.OpenRecordset(configdb::kConfigurationTable, db::dbOpenTable); });
}

// Closes the database and the workspace, then clears the handles even if a Close failed. The
// recordset is only dropped here; lookup closes it beforehand.
void OstranApi::CloseLookupDatabase() {
  IgnoringFailure([this] { lookupDatabase_.Close(); });
  IgnoringFailure([this] { lookupWorkspace_.Close(); });
  lookupRecordset_ = {};
  lookupDatabase_ = {};
  lookupWorkspace_ = {};
}

bool OstranApi::lookupHeld() const {
  // A handle that holds nothing fails every member.
  auto holds = [](auto&& name) {
    try {
      name();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  // The names themselves are discarded; what counts is whether the call succeeds. One handle that
  // still answers is enough for true.
  return holds([this] { lookupWorkspace_.Name(); }) || holds([this] { lookupDatabase_.Name(); }) ||
         holds([this] { lookupRecordset_.Name(); });
}

void OstranApi::lookup(std::string_view prefix, std::string_view index, const values::Variant& key,
                       std::string_view missText, const std::function<void()>& onMatch) {
  // The lookup handles are members shared by all searches, so onMatch must not start another
  // lookup: it would replace the recordset being read. onMatch also has to copy what it needs,
  // since the row is gone once this method returns.
  OpenConfigurationDatabase();
  step(prefix, [&] { lookupRecordset_.MoveFirst(); });
  // Seek searches by the current index, so the index has to be chosen first; the key is then
  // compared with that index's field.
  step(prefix, [&] { lookupRecordset_.Index(index); });
  step(prefix, [&] { lookupRecordset_.Seek("=", key); });
  // A failing test counts as no match, as the step after a failure runs.
  bool noMatch = true;
  step(prefix, [&] { noMatch = lookupRecordset_.NoMatch(); });
  if (!noMatch) {
    step(prefix, onMatch);
  } else if (!missText.empty()) {
    if (hooks_.setPanel1) hooks_.setPanel1(std::string(missText));
    // The text is read back from the panel where possible, so the log holds what the panel really
    // shows.
    log(hooks_.panel1 ? hooks_.panel1() : std::string(missText));
  }
  // The recordset is closed while its database is still open, before CloseLookupDatabase takes
  // that away.
  IgnoringFailure([&] { lookupRecordset_.Close(); });
  lookupRecordset_ = {};
  CloseLookupDatabase();
}

// The result starts as kNullTitle and is replaced only when a row is found and its title can be
// read. The node is written after the title, so on a miss or a failing title *node keeps the
// caller's value.
std::string OstranApi::GetEmulatorAppTitle(std::int32_t emulatorId, std::string* node) {
  std::string result(kNullTitle);
  lookup("GetEmulatorAppTitle-", "PrimaryKey", emulatorId, kTitleLookupFailed, [&] {
    result = values::toText(lookupRecordset_.Fields("ConfiguredWindowTitle").Value());
    if (node) *node = NodeOfRow(lookupRecordset_);
  });
  return result;
}

// emulatorId is written only after a match, so the caller has to give it a starting value. If
// reading the id fails after the title was read, the title is still returned and emulatorId is
// unchanged.
std::string OstranApi::GetEmulatorAppTitleFromDirectiveRef(std::int32_t directiveId, std::int32_t& emulatorId) {
  std::string result(kNullTitle);
  lookup("GetEmulatorAppTitleFromDirectiveRef-", "DirectiveIDReference", directiveId, kTitleByDirectiveFailed, [&] {
    result = values::toText(lookupRecordset_.Fields("ConfiguredWindowTitle").Value());
    emulatorId = values::toLong(lookupRecordset_.Fields("Emulatorid").Value());
  });
  return result;
}

bool OstranApi::IsThisEmulatorRunning(std::string_view directiveReference,
                                      const std::function<bool(const EmulationRow& row)>& runs) {
  // The reference starts with the directive number, up to the first colon: "12:abc" searches for
  // 12. Without a colon nothing is opened, and the answer is false.
  const std::size_t colon = directiveReference.find(':');
  if (colon == std::string_view::npos) {
    log(std::string(kBadDirectiveReference));
    return false;
  }
  bool running = false;
  values::Variant key;
  step("IsThisEmulatorRunning", [&] { key = values::toLong(values::Variant{std::string(directiveReference.substr(0, colon))}); });
  // The empty miss text keeps a search without a match silent: panel 1 is left alone and nothing
  // is logged for it.
  lookup("IsThisEmulatorRunning", "DirectiveIDReference", key, {}, [&] {
    const std::string title = values::toText(lookupRecordset_.Fields("ConfiguredWindowTitle").Value());
    // A row without a title would match every window; it is no sign of a
    // running emulation.
    if (title.empty() || !runs) return;
    const values::Variant& idValue = lookupRecordset_.Fields("Emulatorid").Value();
    const values::Variant& typeValue = lookupRecordset_.Fields("Device_Type").Value();
    const std::string type = typeValue.isNull() ? std::string() : values::toText(typeValue);
    const std::string node = NodeOfRow(lookupRecordset_);
    // A null id is passed on as 0 and a null type as an empty text. The callback runs while the
    // lookup connection is open, so it must not call a method that does a lookup itself.
    running = runs(EmulationRow{idValue.isNull() ? 0 : values::toLong(idValue), type, title, node});
  });
  return running;
}

// ---- Selection ------------------------------------------------------------------

void OstranApi::ClearDetailSource() {
  state_.SelectedEmulatorID = 0;
  state_.SelectedDeviceType.clear();
}

// Moves the list recordset to the row of SelectedEmulatorID. Nothing is returned and failures are
// only logged, so the caller has to test for a match before it reads fields.
void OstranApi::SeekSelectedEmulator() {
  step("", [&] { configRecordset_.MoveFirst(); });
  step("", [&] { configRecordset_.Index("PrimaryKey"); });
  step("", [&] { configRecordset_.Seek("=", state_.SelectedEmulatorID); });
}

// Appends the groups to list1 without clearing it and skips null ones. It works on a connection of
// its own, leaving the lookup and list handles alone. Unlike the lookups it catches nothing, so a
// failing open or read reaches the caller.
void OstranApi::LoadEngineerGroups(std::vector<std::string>& list1) {
  db::Workspace ws = db::CreateWorkspace("", "admin", "");
  ClosedOnExit closer(ws);
  db::Database database = ws.OpenDatabase(state_.ConfigDatabasePath);
  db::Recordset rs = database.OpenRecordset("SecurityGroup", db::dbOpenTable);
  if (rs.RecordCount() > 0) {
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
      const values::Variant& group = rs.Fields("EngineerGroup").Value();
      if (!group.isNull()) list1.push_back(values::toText(group));
    }
  } else {
    // Only a table without rows takes the engineer right away; rows whose group is null leave the
    // flag as it was.
    state_.UserIsEngineer = false;
  }
  rs.Close();
  database.Close();
}

// ---- The list connection ----------------------------------------------------------

bool OstranApi::OpenUserDatabase(const std::string& path) {
  try {
    configWorkspace_ = db::CreateWorkspace("", "admin", "");
    configDatabase_ = configWorkspace_.OpenDatabase(path);
    configRecordset_ = configDatabase_.OpenRecordset(configdb::kConfigurationTable, db::dbOpenTable);
    return true;
  } catch (const std::exception& e) {
    // The frame is unhooked before the box waits for the user, and handles opened before the
    // failure are dropped before endProgram is called. If endProgram returns, the caller gets
    // false.
    if (hooks_.unhookFrame) hooks_.unhookFrame();
    ui::showMessageBox(fmt::format("An Error occured trying to open your USERid database.\r\nDatabase ={}\r\n\r\n{}"
                           "1.  File Security or permissions for this database.\r\n"
                           "2.  Database missing or not located in correct path.\r\n"
                           "3.  Database not configured correctly.\r\n"
                           "4.  {}",
                           path, kCheckList, ErrorDescription(e)),
               kExclamationBox, kMessageFromExecutive);
    CloseConfigurationDatabase();
    if (hooks_.endProgram) hooks_.endProgram();
    return false;
  }
}

// Returns true whatever the closes did. It also serves connections that were opened only in part,
// as after a failure in OpenUserDatabase.
bool OstranApi::CloseConfigurationDatabase() {
  IgnoringFailure([this] { configRecordset_.Close(); });
  IgnoringFailure([this] { configDatabase_.Close(); });
  IgnoringFailure([this] { configWorkspace_.Close(); });
  configRecordset_ = {};
  configDatabase_ = {};
  configWorkspace_ = {};
  return true;
}

bool OstranApi::listOpen() const {
  try {
    // An empty handle throws and counts as closed, and so does a database with an empty name.
    return !configDatabase_.Name().empty();
  } catch (const std::exception&) {
    return false;
  }
}

// ---- The node address connection ---------------------------------------------------

void OstranApi::OpenNemDatabase() {
  // The executive spells this one with a small "b"; the path lookup finds
  // the folder whatever its spelling.
  nemDatabasePath_ = installFile("bin\\VorNemidAddrs.mdb");
  // One try covers all three steps, so the first failure skips the rest and shows a single box.
  // Handles already opened stay set until CloseNemDatabase, and the caller learns of the failure
  // only from the box.
  try {
    nemWorkspace_ = db::CreateWorkspace("", "admin", "");
    nemDatabase_ = nemWorkspace_.OpenDatabase(nemDatabasePath_);
    nemRecordset_ = nemDatabase_.OpenRecordset("NemData", db::dbOpenTable);
  } catch (const std::exception& e) {
    if (HasReadOnlyAttribute(nemDatabasePath_)) {
      ui::showMessageBox(fmt::format("VorNemidAddrs.mdb Data Base Set as Read Only\r\n{}", configdb::kReadOnlyAdvice),
                 kInformationBox, configdb::kOpenDataBaseErrorTitle);
    } else {
      ui::showMessageBox(ErrorDescription(e), kInformationBox, "Message From IPAddress DataBase OpenDB function");
    }
  }
}

void OstranApi::CloseNemDatabase() {
  // The destructor of this local clears the three handles on every way out. If one Close throws,
  // the later ones are skipped and the exception reaches the caller, but no handle stays behind.
  struct Release {
    OstranApi& api;
    ~Release() {
      api.nemRecordset_ = {};
      api.nemDatabase_ = {};
      api.nemWorkspace_ = {};
    }
  } release{*this};
  nemRecordset_.Close();
  nemDatabase_.Close();
  nemWorkspace_.Close();
}

// ---- Small routines -------------------------------------------------------------------

std::string OstranApi::TrimIPAddress(std::string_view address) {
  // Splits at each dot and keeps empty parts: "10..5" gives "10", "" and "5".
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = address.find('.', start);
    parts.push_back(address.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::string result;
  std::int32_t number = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i < parts.size()) {
      try {
        number = values::toLong(values::Variant{std::string(parts[i])});
      } catch (const std::exception&) {
        // keeps the number of the part before
      }
    }
    if (i > 0) result += '.';
    result += std::to_string(number);
  }
  return result;
}

std::string OstranApi::GetVorExutiveRegistryVersion() { return install::GetRegistryReleaseText("Ostran", "Ostran"); }

}  // namespace vor::ostran
