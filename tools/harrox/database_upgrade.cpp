// UpgradeDatabase: one configuration database brought to the current schema.
// Every operation of the engine that fails is reported in the error log and
// the step goes on with its next operation; the file is held exclusively and
// its changes are one transaction, so a configurator or executive never sees
// it half upgraded and a failure to save leaves it as it was.
#include <filesystem>

#include <fmt/format.h>

#include "configurator/common/config_access.h"
#include "configurator/common/config_schema.h"
#include "configurator/common/install_settings.h"
#include "platform/clock/clock.h"
#include "platform/db/db.h"
#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"
#include "platform/values/strings.h"
#include "tools/harrox/upgrade_apis.h"
#include "tools/harrox/upgrade_steps.h"

namespace vor::harrox {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kConfiguratorRunning =
    "Vor Configuration is Running. You must close Vor Configuration to upgrade data base.";
constexpr std::string_view kNotLocated = "Vor Configuration data base could not be located. Will terminate upgrade.";
constexpr std::string_view kNotVorDatabase = "***ERROR*** The database selected is not a Vor database.";
// Every refusal box: information icon, OK, brought to the foreground.
constexpr int kRefusalStyle = ui::kIconInformation | ui::kSetForeground;
constexpr std::string_view kRefusalTitle = "Configuration Message";

// The program an older install left in Bin goes (silently, whatever happens).
void removeOldProgram() {
  // Anything that throws here, from the registry lookup to the path translation, ends in the empty
  // handler, so a leftover program cannot stop the upgrade.
  try {
    const std::string install = install::RegistryInstallPath();
    // A non-empty text names a problem with the install folder; nothing is deleted under a folder
    // that fails this test.
    if (!InstallFolderProblem(install).empty()) return;
    const auto old = paths::toLinux("Bin\\Tarnwell.exe", install);
    std::error_code ec;
    // The error_code overloads report failure through ec instead of throwing, and is_regular_file
    // leaves a missing file or a directory of that name alone.
    if (old && fs::is_regular_file(*old, ec)) fs::remove(*old, ec);
  } catch (const std::exception&) {
  }
}

// A lock held by another program: the exclusive open could not be had.
bool isLockError(int number) {
  // Upgrade::open() uses this to tell "somebody else has the file" from other open failures: a
  // locked file is reported as in use and does not go on to the message that it is no Vor
  // database.
  return number == db::err::OpenedExclusively || number == db::err::Locked || number == db::err::TableLocked ||
         number == db::err::TableInUse;
}

// The lookup result is dereferenced without a test, so a caller may pass only names that
// ConfigurationTables() lists; a new step needs its table defined there first.
const configdb::TableSpec& definitionOf(std::string_view table) {
  return *configdb::FindTable(configdb::ConfigurationTables(), table);
}

}  // namespace

// Turns an exception from one operation into one error log line, the marker followed by the
// description, and returns false. Callers use the result for follow-up work, such as CancelUpdate
// after a failed row, or ignore it and go on.
bool StepLog::attempt(const std::function<void()>& op, std::string_view marker) {
  try {
    op();
    return true;
  } catch (const std::exception& e) {
    logs.AppendUpgradeText(std::string(marker) + ErrorOf(e).description + std::string(kCrLf));
    return false;
  }
}

// An empty result means the table did not open, for whatever reason. The one engine error whose
// number equals silentNumber is left out of the log, which lets a caller probe for a table whose
// absence is the wanted state; dropKeyboardFileNames() does so with ObjectNotFound.
std::optional<db::Recordset> StepLog::open(db::Database& database, std::string_view table, std::string_view marker,
                                           int silentNumber) {
  try {
    return database.OpenRecordset(table, db::dbOpenTable);
  } catch (const db::DbError& e) {
    if (e.number() != silentNumber) logs.AppendUpgradeText(std::string(marker) + e.description() + std::string(kCrLf));
  } catch (const std::exception& e) {
    logs.AppendUpgradeText(std::string(marker) + ErrorOf(e).description + std::string(kCrLf));
  }
  return std::nullopt;
}

// The optional is emptied even when Close fails, so a later call on the same recordset does
// nothing and no step can go on using it.
void StepLog::close(std::optional<db::Recordset>& rs) {
  if (!rs) return;
  attempt([&] { rs->Close(); });
  rs.reset();
}

namespace {

// One pass over one file, driven by run(). refused() and open() may turn the file down; after that
// the steps share database_ and version_, each step logs its own failures, and close() commits and
// lets go of the file. An object serves for a single run.
class Upgrade {
 public:
  Upgrade(Harrox& h, const std::string& path) : h_(h), L_(*h.logs), log_{*h.logs}, path_(path) {}

  bool run();

 private:
  // D writes to the message log and E to the error log. Inside UpgradeDatabase the logs are an
  // ErrorNoticingLogs, so a text with the error mark sent through E also sets
  // MigrationErrorsReported.
  void D(std::string_view text) { L_.AppendMessageText(text); }
  void E(std::string_view text) { L_.AppendUpgradeText(text); }
  static std::string line(std::string_view text) { return std::string(text) + std::string(kCrLf); }
  // Raised for refusals and also when a step finds something to change, so a file that needed a
  // new table counts as reported even if creating it went well. Nothing in this class clears the
  // flag.
  void report() { h_.MigrationErrorsReported = true; }

  bool refused();
  bool open();
  void dropKeyboardFileNames();
  void versionTable();
  void ly1FunctionKeys();
  void operatorToolbar();
  void printColorMap();
  void close();
  void release();

  // A failure is logged and not returned. Steps find out by reopening the table afterwards: the
  // optional is then empty, which they test before writing rows.
  void create(std::string_view table) {
    log_.attempt([&] { configdb::CreateTable(*database_, definitionOf(table)); });
  }
  std::optional<db::Recordset> openTable(std::string_view table, std::string_view marker = kErrorMark,
                                         int silentNumber = 0) {
    return log_.open(*database_, table, marker, silentNumber);
  }
  // The default rows of a new table, each with its own AddNew and Update.
  void writeDefaults(db::Recordset& rs, std::string_view table) {
    // Rows stand alone: when one fails, it is logged and the next one is still tried.
    for (const auto& row : configdb::DefaultRows(table, stamp_)) {
      const bool ok = log_.attempt([&] {
        rs.AddNew();
        for (const auto& [field, value] : row) rs.Fields(field) = value;
        rs.Update();
      });
      // Drops the half-filled new record, so that the AddNew of the next row starts from a clean
      // edit buffer.
      if (!ok) log_.attempt([&] { rs.CancelUpdate(); });
    }
  }
  // The upgrades from 2.2.10 on: whether `table` opens; when it does, the
  // upgrade's two lines and nothing more.
  bool present(std::string_view table, std::string_view created, std::string_view noAction) {
    D(line("Checking if " + std::string(table) + " table exists."));
    // Opening the table is the existence test. A missing table therefore leaves an error line,
    // which also sets the verdict flag, before the calling step creates it.
    auto rs = openTable(table);
    if (!rs) return false;
    log_.close(rs);
    D(line(created));
    D(line(noAction) + std::string(kCrLf));
    return true;
  }
  // The count starts at -1, so when RecordCount fails the table passes for not empty and no
  // default rows are added to contents nobody could read.
  bool isEmpty(db::Recordset& rs) {
    int count = -1;
    log_.attempt([&] { count = rs.RecordCount(); });
    return count == 0;
  }
  void appendVersionRow(std::string_view text) {
    // version_ is empty when the Version table could be neither opened nor created. The upgrade
    // itself still stands; the missing history row is named in the error log instead.
    if (!version_) {
      E(line(std::string(kErrorMark) + "The Version table is not open; the step \"" + std::string(text) +
             "\" was not recorded."));
      return;
    }
    db::Recordset& v = *version_;
    const bool ok = log_.attempt([&] {
      v.AddNew();
      v.Fields("DBVersion") = std::string(text);
      v.Fields("LastUpDate") = stamp_;
      v.Update();
    });
    if (!ok) log_.attempt([&] { v.CancelUpdate(); });
  }

  Harrox& h_;
  Logs& L_;
  StepLog log_;
  // A reference, not a copy: the caller's string has to outlive this object, as it does in
  // UpgradeDatabase.
  const std::string& path_;
  // Set once in run() before the file is opened, so default rows and Version rows written in one
  // run carry the same time.
  std::string stamp_;
  // Declared from the outside in: members are destroyed in reverse order, so if an exception ends
  // the run, the recordset goes before the database and the database before the workspace.
  std::optional<db::Workspace> workspace_;
  std::optional<db::Database> database_;
  // Open from versionTable() until close(), because the later steps append their rows to it.
  std::optional<db::Recordset> version_;
  // True only after BeginTrans succeeded; close() commits on this condition.
  bool inTransaction_ = false;
};

// Returns true when the file must not be touched. The checks run before the database is opened,
// and each refusal raises the verdict flag, so a skipped file shows up in the result.
bool Upgrade::refused() {
  removeOldProgram();

  bool running = false;
  // If the windows cannot be listed, a running configurator cannot be ruled out, so this counts as
  // a refusal too.
  try {
    running = ConfiguratorRunning();
  } catch (const std::exception& e) {
    E(line(std::string(kErrorMark) + "The open windows could not be listed, so " + path_ + " was not upgraded: " +
           ErrorOf(e).description));
    report();
    return true;
  }
  if (running) {
    E(line(std::string(kErrorMark) + std::string(kConfiguratorRunning)));
    ui::showMessageBox(kConfiguratorRunning, kRefusalStyle, kRefusalTitle);
    report();
    return true;
  }
  std::error_code ec;
  // With the error_code overload a path that cannot be queried also yields false and is treated as
  // not located.
  if (!fs::exists(path_, ec)) {
    ui::showMessageBox(kNotLocated, kRefusalStyle, kRefusalTitle);
    D(kNotLocated);
    report();
    return true;
  }
  if (configdb::IsReadOnlyDatabaseFile(path_)) {
    const std::string text = ReadOnlyText(path_);
    ui::showMessageBox(text, kRefusalStyle, kRefusalTitle);
    D(text);
    report();
    return true;
  }
  return false;
}

// The database is closed before the workspace it was opened from. Both optionals are emptied even
// if a Close failed, so a second call has no effect.
void Upgrade::release() {
  if (database_) log_.attempt([&] { database_->Close(); });
  if (workspace_) log_.attempt([&] { workspace_->Close(); });
  database_.reset();
  workspace_.reset();
}

// Returns true with database_ open and identified. On false the cause has been logged, the flag
// raised and whatever was opened released, so run() can simply stop.
bool Upgrade::open() {
  log_.attempt([&] { workspace_ = db::CreateWorkspace("", "admin", "", db::dbUseJet); });
  if (workspace_) {
    try {
      // Held exclusively until the end: nobody else reads or writes it meanwhile.
      database_ = workspace_->OpenDatabase(path_, true, false);
    } catch (const db::DbError& e) {
      // Returning here keeps a busy file from falling through to the check below, which would call
      // it no Vor database.
      if (isLockError(e.number())) {
        E(line(std::string(kErrorMark) + path_ + " is in use by another program and was left as it was: " +
               e.description()));
        report();
        release();
        return false;
      }
      E(line(std::string(kErrorMark) + e.description()));
    } catch (const std::exception& e) {
      E(line(std::string(kErrorMark) + ErrorOf(e).description));
    }
  }
  bool ours = false;
  if (database_) {
    // The configuration table serves as the mark of a Vor database: if it opens, the file is
    // accepted. It is closed again at once, before the transaction begins.
    auto configuration = openTable(configdb::kConfigurationTable);
    ours = configuration.has_value();
    log_.close(configuration);
  }
  if (!ours) {
    E(line(kNotVorDatabase));
    report();
    release();
    return false;
  }
  // Begun after the last refusal, so no early return leaves a transaction pending. If it cannot
  // begin, the failure is logged and the steps run without one.
  inTransaction_ = log_.attempt([&] { database_->BeginTrans(); });
  return true;
}

void Upgrade::dropKeyboardFileNames() {
  D(std::string(kCrLf) + line("Checking if KeyboardFileNames table is deleted."));
  auto keyboard = openTable("KeyboardFileNames", kErrorMark, db::err::ObjectNotFound);
  if (keyboard) {
    // The probe has to be closed first; the engine does not delete a table that is still open.
    log_.close(keyboard);
    log_.attempt([&] { database_->TableDefs().Delete("KeyboardFileNames"); });
    D(line("    Deleting KeyboardFileNames table."));
    report();
  }
  D(kCrLf);
}

// Has to run before the table steps, which record themselves through version_. A new table is
// opened again after its creation, and if that fails too, version_ stays empty and
// appendVersionRow() reports the unrecorded steps.
void Upgrade::versionTable() {
  D(line("Checking if Version table exists."));
  version_ = openTable("Version", "***ERROR***");
  if (version_) {
    D(line("Version table OK. Will update entries.") + std::string(kCrLf));
    return;
  }
  report();
  D(line("Adding Version table to; " + path_));
  D(line("Creating new Version table."));
  create("Version");
  version_ = openTable("Version");
}

// A table that is already there ends the step without a Version row, so running the upgrade again
// on a finished file adds no second entry.
void Upgrade::ly1FunctionKeys() {
  if (present("Ly1FunctionKeys", "Ly1FunctionKey table already created.", "No table action needed.")) return;
  report();
  E(line("***ERROR*** Database does not have a Ly1FunctionKeys table"));
  D(line("Creating Ly1FunctionKeys table."));
  D(line("Creating Ly1FunctionKeys fields and attributes."));
  D(line("Adding Ly1FunctionKeys table to; " + path_));
  create("Ly1FunctionKeys");
  auto keys = openTable("Ly1FunctionKeys");
  // present() can also fail on a table that exists but would not open that time; testing for rows
  // keeps the defaults from being added twice.
  if (keys && isEmpty(*keys)) {
    D(line("Creating Ly1FunctionKeys record items."));
    writeDefaults(*keys, "Ly1FunctionKeys");
    E(line("***ERROR*** Initialializing Ly1FunctionKeys table complete"));
  }
  log_.close(keys);
  appendVersionRow(configdb::kVersionLy1FunctionKeys);
}

void Upgrade::operatorToolbar() {
  if (present("OperatorToolbarVisible", "OperatorToolbarVisible table already created.",
              "No OperatorToolbarVisible table action needed."))
    return;
  report();
  D(line("Creating OperatorToolbar table"));
  D(line("Adding OperatorToolbar table to; " + path_));
  create("OperatorToolbarVisible");
  auto toolbar = openTable("OperatorToolbarVisible");
  E(line("***ERROR*** Updating Version table with OperatorToolbar info."));
  if (toolbar) writeDefaults(*toolbar, "OperatorToolbarVisible");
  log_.close(toolbar);
  appendVersionRow(configdb::kVersionOperatorToolbar);
}

// Follows the pattern of ly1FunctionKeys(), but adds no row to the Version table.
void Upgrade::printColorMap() {
  if (present("Lyr2PrintColorMap", "Lyr2PrintColorMap table already created.",
              "No Lyr2PrintColorMap table action needed."))
    return;
  report();
  E(line("***ERROR*** Database does not have a Lyr2PrintColorMap table"));
  D(line("Creating Lyr2PrintColorMap table."));
  create("Lyr2PrintColorMap");
  auto colors = openTable("Lyr2PrintColorMap");
  if (colors && isEmpty(*colors)) writeDefaults(*colors, "Lyr2PrintColorMap");
  log_.close(colors);
}

void Upgrade::close() {
  // The order matters: the last recordset is closed, then the transaction committed, and only then
  // does release() close the database the transaction belongs to.
  log_.close(version_);
  if (inTransaction_ && !log_.attempt([&] { database_->CommitTrans(); })) {
    E(line(std::string(kErrorMark) + "The changes to " + path_ + " could not be saved; the file was left as it was."));
    report();
  }
  release();
  D(line("Upgrade done."));
}

// False means the file was turned down by refused() or open(). True means the steps ran to the
// end, even if some of them logged errors; whether it went well is read from
// MigrationErrorsReported.
bool Upgrade::run() {
  if (refused()) return false;
  stamp_ = configdb::VersionTimeStamp(clock::Clock::current().wallNow());
  D(kCrLf);
  D(line(values::toUpperCase("Processing " + path_)));
  if (!open()) return false;
  dropKeyboardFileNames();
  versionTable();
  ly1FunctionKeys();
  operatorToolbar();
  printColorMap();
  // Needs database_ still open, so it has to stay ahead of close(), and it works inside the same
  // transaction.
  CheckFileTransferTables(h_, *database_, path_);
  close();
  return true;
}

}  // namespace

std::string ReadOnlyText(std::string_view path) {
  return fmt::format("Database-{} is set to Read-only.{}Remove Read-only attribute and try again.", path, kCrLf);
}

namespace {

// Passes every text on to the tool's logs and sets the verdict flag when the
// error log gets an error line, so that the summary never calls a file clean
// whose detail lists an error.
class ErrorNoticingLogs : public Logs {
 public:
  // Both arguments are kept as references, so the real logs and the flag must outlive this object.
  ErrorNoticingLogs(Logs& inner, bool& reported) : inner_(inner), reported_(reported) {}
  void AppendMessageText(std::string_view text) override { inner_.AppendMessageText(text); }
  void AppendGeneralMessageText(std::string_view text) override { inner_.AppendGeneralMessageText(text); }
  void AppendUpgradeText(std::string_view text) override {
    // The mark with or without its blank (the Version table's line has none).
    if (text.find("***ERROR***") != std::string_view::npos) reported_ = true;
    inner_.AppendUpgradeText(text);
  }
  void ReplaceMessageText(std::string_view text) override { inner_.ReplaceMessageText(text); }
  void Repaint() override { inner_.Repaint(); }

 private:
  Logs& inner_;
  bool& reported_;
};

// Sets h.logs for the life of the object and puts the old one back.
class LogsSwap {
 public:
  // old_ is filled in the initializer list, before the body overwrites the pointer, so it holds
  // the logs that were set before.
  LogsSwap(Harrox& h, Logs& logs) : h_(h), old_(h.logs) { h.logs = &logs; }
  ~LogsSwap() { h_.logs = old_; }
  LogsSwap(const LogsSwap&) = delete;
  LogsSwap& operator=(const LogsSwap&) = delete;

 private:
  Harrox& h_;
  Logs* old_;
};

}  // namespace

// The order of the three objects matters. noticing takes the real logs before swap replaces them,
// and Upgrade binds to h.logs in its constructor, so it must come after swap to write through the
// noticing logs. Destruction runs backwards: h.logs points at the real logs again before noticing
// is gone, also when run() throws.
bool UpgradeDatabase(Harrox& h, const std::string& path) {
  ErrorNoticingLogs noticing(*h.logs, h.MigrationErrorsReported);
  LogsSwap swap(h, noticing);
  Upgrade upgrade(h, path);
  return upgrade.run();
}

}  // namespace vor::harrox
