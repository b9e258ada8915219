/*
 * Decides whether a run is automatic, finds the install folder, walks the databases in Bin and
 * turns exceptions into a number, a text and a source. The batch resolves the folder, lists Bin
 * and hands each matching file to UpgradeDatabase, then resolves and lists once more for the
 * summary. Its state lives in the Harrox object: the folder, the logs, which must be set before
 * the batch starts, and the error flag. The batch clears that flag at its start and AppendVerdict
 * reads it, so the verdict has to come after the batch.
 */
#include "tools/harrox/upgrade_apis.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "configurator/common/config_access.h"
#include "configurator/common/install_settings.h"
#include "platform/db/errors.h"
#include "platform/ui/message_box.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"
#include "platform/windows/windows.h"

namespace vor::harrox {

namespace fs = std::filesystem;

namespace {

// Only the beginning of a caption: the configurator's window goes on with the name of its open
// database.
constexpr std::string_view kConfiguratorCaption = "Kestra Vor Configuration";
constexpr int kInfoForeground = ui::kIconInformation | ui::kSetForeground;

// Changes A to Z alone and ignores the locale, so the sort order is the same on every machine.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The runtime error number of a file system error; 57 (device I/O error)
// for one without a number of its own.
long runtimeNumberOf(const std::error_code& ec) {
  // Error values have a meaning only within their category. A number from another one could equal
  // ENOENT by chance, so it gets the general 57.
  if (ec.category() != std::generic_category() && ec.category() != std::system_category()) return 57;
  switch (ec.value()) {
    case EEXIST: return values::err::PathFileAccess;
    case ENOENT:
    case ENOTDIR: return values::err::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return values::err::PermissionDenied;
    case ENOSPC: return 61;
    default: return 57;  // the device failed to read or write
  }
}

}  // namespace

// ---- start-up ------------------------------------------------------------------

bool IsAutomaticRun(std::string_view commandLine) { return commandLine == "/s /a" || commandLine == "/a"; }

// Starts at 1 to leave out the program's name: "/s" and "/a" give "/s /a", the form IsAutomaticRun
// compares with. Without arguments the result is empty and the run interactive.
std::string JoinArguments(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

std::string NotAdministratorText(std::string_view generalDate, std::string_view group) {
  return fmt::format("{} Current user is not a member of {} group{}Program will terminate.. Good bye..", generalDate,
                     group, kCrLf);
}

// ---- install folder and Bin listing -------------------------------------------------

std::string GetInstallPath() {
  // A registry fault is shown but does not end the call; the path is returned as it is, and
  // InstallFolderProblem judges it.
  install::Fault fault;
  std::string path = install::RegistryInstallPath(&fault);
  if (fault.number != 0) ui::showMessageBox("Failed to Get Registry Install Path", kInfoForeground, install::kConfigurationMessageTitle);
  return path;
}

// Gives the reason as text, empty when the folder can be used. The two registry cases come first,
// so that they get their own reason instead of one about the path.
std::string InstallFolderProblem(std::string_view installPath) {
  if (installPath.empty())
    return fmt::format("the registry holds no install folder (no key {})", install::kInstallPathKey);
  if (installPath == install::kNoPath)
    return fmt::format("the registry key {} holds no value {}", install::kInstallPathKey, install::kInstallPathValue);
  const fs::path p{std::string(installPath)};
  if (!p.is_absolute()) return "it is not an absolute path";
  // With an error code the test does not throw; a folder that cannot be examined is reported as
  // not there.
  std::error_code ec;
  if (!fs::is_directory(p, ec)) return "there is no such folder";
  return {};
}

// Reads the registry at each call, so a changed folder is noticed. On false the user has been told
// already, but the error flag is left to the caller.
bool RefreshInstallPath(Harrox& h, std::string_view command) {
  h.InstallPath = GetInstallPath();
  const std::string problem = InstallFolderProblem(h.InstallPath);
  if (problem.empty()) return true;
  const std::string text =
      fmt::format("The install folder \"{}\" cannot be used: {}. \"{}\" was not carried out.", h.InstallPath, problem, command);
  h.logs->AppendUpgradeText("***ERROR*** " + text + std::string(kCrLf));
  ui::showMessageBox(text, kInfoForeground, "Configuration Message");
  return false;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::error_code ec;
    // Ordinary files only: no folders, no hidden files, and a link only
    // when it leads to an ordinary file.
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    names.push_back(name);
  }
  // A directory is read in no particular order. Names equal but for case are ordered by their
  // bytes, so the result is the same each time.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = lowerAscii(a), lb = lowerAscii(b);
    return la != lb ? la < lb : a < b;
  });
  return names;
}

bool NameContains(std::string_view name, std::string_view part) {
  // Positions count from 1 and 0 means not found. The part may stand anywhere and in any case:
  // "old_vordb_x.mdb.bak" contains both "VorDB_" and ".mdb".
  return values::findPosition(name, part, values::CompareMethod::Text) > 0;
}

// ---- the batch ----------------------------------------------------------------------

namespace {

constexpr std::string_view kBatchCommand = "Run migration for all databases";

// The Bin folder's files, or nothing with an error line when it cannot be listed.
bool listBin(Harrox& h, std::vector<std::string>& names) {
  const std::string bin = h.InstallPath + std::string(install::kBinFolder);
  try {
    // Opening or reading the folder can throw; names is replaced only when the listing is
    // complete.
    names = ListFolder(bin);
    return true;
  } catch (const fs::filesystem_error& e) {
    h.logs->AppendUpgradeText(fmt::format("***ERROR*** The folder {} cannot be listed: {}{}", bin, e.code().message(), kCrLf));
    h.MigrationErrorsReported = true;
    return false;
  }
}

}  // namespace

void UpgradeAllDatabases(Harrox& h) {
  h.MigrationErrorsReported = false;
  if (!RefreshInstallPath(h, kBatchCommand)) {
    h.MigrationErrorsReported = true;
    return;
  }
  std::vector<std::string> names;
  // Nothing to report here: listBin has written the error line and set the flag.
  if (!listBin(h, names)) return;
  const std::string bin = h.InstallPath + std::string(install::kBinFolder);
  for (const auto& name : names) {
    if (!NameContains(name, ".mdb")) continue;
    if (NameContains(name, "VorDB_")) UpgradeDatabase(h, bin + name);
    // "MalvorDB.mdb" has a dot where "VorDB_" needs an underscore, so it passes this test and not
    // the one above.
    if (NameContains(name, "MalvorDB.mdb")) UpgradeDatabase(h, bin + name);
  }

  // Resolved and listed afresh, so the summary shows Bin as it stands after the upgrades.
  if (!RefreshInstallPath(h, kBatchCommand)) {
    h.MigrationErrorsReported = true;
    return;
  }
  if (!listBin(h, names)) return;
  const std::string listed = h.InstallPath + std::string(install::kBinFolder);
  for (const auto& name : names) {
    // Lists by name alone, whether or not the upgrade succeeded, and leaves out MalvorDB.mdb.
    if (NameContains(name, ".mdb") && NameContains(name, "VorDB_"))
      h.logs->AppendGeneralMessageText(listed + name + std::string(kCrLf));
  }
}

void AppendVerdict(Harrox& h) {
  const std::string crlf(kCrLf);
  h.logs->AppendGeneralMessageText((h.MigrationErrorsReported ? "Migration errors reported.." : "No migration errors reported..") + crlf);
  h.logs->AppendGeneralMessageText("Database update complete.." + crlf);
}

// ---- one database ----------------------------------------------------------------------

bool ConfiguratorRunning() {
  for (const auto& w : windows::listWindows())
    if (w.caption.starts_with(kConfiguratorCaption)) return true;
  return false;
}

// ---- failures ----------------------------------------------------------------------------

ErrorInfo ErrorOf(const std::exception& e) {
  ErrorInfo info;
  // The default source; of the kinds below only a DbError brings its own.
  info.source = std::string(kProgramName);
  if (const auto* d = dynamic_cast<const db::DbError*>(&e)) {
    info.number = d->number();
    info.description = d->description();
    info.source = d->source();
  } else if (const auto* r = dynamic_cast<const values::RuntimeError*>(&e)) {
    info.number = r->number();
    info.description = r->description();
  } else if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e)) {
    // ENOSPC gives 61, for example; the standard text for that number is followed by the system's
    // own message in brackets.
    info.number = runtimeNumberOf(f->code());
    info.description = fmt::format("{} ({})", values::standardErrorText(static_cast<int>(info.number)),
                                   f->code().message());
  } else if (const auto* s = dynamic_cast<const std::system_error*>(&e)) {
    info.number = runtimeNumberOf(s->code());
    info.description = fmt::format("{} ({})", values::standardErrorText(static_cast<int>(info.number)),
                                   s->code().message());
  } else {
    info.number = 51;  // an internal fault
    info.description = configdb::FaultDescription(e);
  }
  return info;
}

}  // namespace vor::harrox
