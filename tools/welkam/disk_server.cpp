/*
 * Removes the disk server's registry keys and data folders and reports through a time-stamped log.
 * A folder text from the machine hive goes through purgeTarget, which resolves it by the drive map
 * and answers missing, refused or allowed; confirmText words its warning from that answer, and
 * purgeFolder asks again before deleting. Files are deleted one by one from a Listing, without
 * descending into subfolders. The snapshot is shared state: TakeSnapshot and the purges write it
 * and IsFileListed reads it, so call order decides its answer. DeleteDiskServerKeys must come
 * after the purges, because it removes the key holding their paths.
 */
#include "tools/welkam/disk_server.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "platform/values/dates.h"
#include "platform/values/format.h"
#include "tools/welkam/removal.h"

namespace vor::welkam {
namespace {

namespace st = vor::settings;
using namespace std::chrono_literals;

bool lessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

std::string machineText(std::string_view key, std::string_view value) {
  std::string text;
  return st::getString(st::HKLM, key, value, text) == st::kSuccess ? text : std::string();
}

// The first folder of a colon-separated list in `variable`, else `fallback`.
fs::path firstOf(const char* variable, const char* fallback) {
  const char* set = std::getenv(variable);
  std::string_view list = set && *set ? set : fallback;
  std::string_view first = list.substr(0, list.find(':'));
  return fs::path(std::string(first.empty() ? fallback : first));
}

// Compares whole components, so /usrdata is not inside /usr although the text starts the same. A
// folder counts as inside itself; callers that need strictly below test for equality as well.
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Desktop entry values: the escapes of a string value, and the quoting of
// an Exec argument (in that order of unescaping, so applied the other way).
std::string execArgument(const std::string& arg) {
  // Traced for a$b: the quoting pass gives "a\$b", and the second pass doubles the backslash to
  // "a\\$b". A percent sign is doubled because a single one would start a field code.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out;
}

std::string entryValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

}  // namespace

// --- log --------------------------------------------------------------------

std::string Log::stamp() {
  const double now = values::oleFromTimePoint(clock::Clock::current().wallNow());
  return values::formatPicture(values::Variant::date(now), "ddddd ttttt");
}

void Log::line(std::string_view text) { append_(stamp() + std::string(text) + "\r\n"); }

void Log::error(std::string_view text) {
  ++errors_;
  line(text);
}

// --- names and folders ------------------------------------------------------

Names Names::fromSettings() {
  Names n;
  auto take = [](std::string_view value, std::string& into) {
    std::string text = machineText(kNamesKey, value);
    if (!text.empty()) into = text;
  };
  take("ServerProgram", n.serverProgram);
  take("ControlProgram", n.controlProgram);
  take("ComLibrary", n.comLibrary);
  take("ProgramGroup", n.programGroup);
  take("DesktopShortcut", n.desktopShortcut);
  take("AllUsersDesktop", n.allUsersDesktop);
  return n;
}

std::string fileNameOf(std::string_view name) {
  std::string n(name);
  // Longer than four, so a bare ".exe" is kept rather than cut to nothing. "ZepServer.EXE" becomes
  // "ZepServer"; "ZepDSCom.dll" stays whole.
  if (n.size() > 4) {
    std::string ext = n.substr(n.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".exe") n.resize(n.size() - 4);
  }
  return n;
}

bool Listing::set(const fs::path& to, std::error_code& ec) {
  ec.clear();
  if (!fs::is_directory(to, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  // Collected aside and moved in only after the whole folder was read, so a failure halfway leaves
  // folder and names matching each other.
  std::vector<std::string> found;
  for (fs::directory_iterator it(to, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    // is_regular_file follows links, so the separate link test is what keeps a link to a file out.
    // An entry whose type cannot be read is skipped.
    if (name.empty() || name.front() == '.' || !it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
    found.push_back(name);
  }
  if (ec) return false;
  std::sort(found.begin(), found.end(), lessNoCase);
  folder = to;
  names = std::move(found);
  return true;
}

void Listing::refresh() {
  std::error_code ec;
  if (!folder.empty()) set(fs::path(folder), ec);
}

bool isRealFolder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

std::optional<std::string> refusedFolder(const fs::path& folder) {
  if (!folder.is_absolute()) return "is not an absolute path";
  std::error_code ec;
  // Resolves links in the part that exists, so a link to /etc is judged as /etc. When that fails,
  // the check goes on with the path as written.
  fs::path real = fs::weakly_canonical(folder.lexically_normal(), ec);
  if (ec) real = folder.lexically_normal();
  if (!real.has_filename() && real != real.root_path()) real = real.parent_path();
  if (real == real.root_path()) return "is the root folder";
  // These are refused only as exact matches: /opt is refused, /opt/data is not. The list after it
  // refuses whole trees.
  static const std::array<std::string_view, 24> kSystem{
      "/bin", "/boot", "/dev", "/etc", "/home", "/lib", "/lib32", "/lib64", "/libx32", "/media", "/mnt", "/opt",
      "/proc", "/root", "/run", "/sbin", "/srv", "/sys", "/tmp", "/usr", "/var", "/usr/local", "/usr/share",
      "/var/lib"};
  for (auto s : kSystem)
    if (real == fs::path(std::string(s))) return "is a system folder";
  for (const char* pseudo : {"/proc", "/sys", "/dev", "/etc", "/boot"})
    if (inside(real, pseudo)) return "is a system folder";
  std::vector<fs::path> homes;
  if (const char* home = std::getenv("HOME"); home && *home) homes.emplace_back(home);
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) homes.emplace_back(pw->pw_dir);
  for (const auto& h : homes)
    if (real == fs::weakly_canonical(h, ec)) return "is a home folder";
  // Covers other users too: /home/user is refused, /home/user/data passes here.
  if (real.parent_path() == "/home") return "is a home folder";
  const std::string suite = machineText(kSuiteInstallKey, "PATH");
  if (!suite.empty()) {
    if (auto p = paths::toLinux(suite); p && p->is_absolute()) {
      fs::path s = fs::weakly_canonical(*p, ec);
      if (!ec && inside(real, s)) return "lies inside the suite's install folder";
    }
  }
  return std::nullopt;
}

// The tests run from cheap text checks to the file system, and the first that fails decides. The
// caller must look at missing and refusal before it uses folder, because folder is also filled in
// for some refusals.
PurgeTarget purgeTarget(std::string_view text) {
  PurgeTarget t;
  if (text.empty()) {
    t.missing = true;
    return t;
  }
  // The separator is required: "D:data" would depend on a current folder of the drive, so it is
  // refused like a relative path.
  const bool drivePath = text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
                         (text[2] == '\\' || text[2] == '/');
  if (!drivePath) {
    t.refusal = "is not a drive path (\"D:\\...\")";
    return t;
  }
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  // The map is asked directly before the conversion, so an unmapped drive gets a refusal that
  // names its letter; "d:\x" is looked up as D.
  const auto mapped = paths::defaultDriveMap()(letter);
  if (!mapped || mapped->empty() || !fs::path(*mapped).is_absolute()) {
    t.refusal = fmt::format("lies on drive {}:, which the drive map does not name", letter);
    return t;
  }
  const auto converted = paths::toLinux(text);
  if (!converted) {
    t.refusal = "cannot be resolved: " + converted.error().message;
    return t;
  }
  const fs::path root = fs::path(*mapped).lexically_normal();
  fs::path full = converted->lexically_normal();
  if (!full.has_filename()) full = full.parent_path();
  // With root /srv/d, /srv/d/DSOnline gives "DSOnline" and goes on; /srv/d itself gives "." and
  // /srv/x gives "../x", and both are refused. This is textual only, hence the walk below.
  const fs::path below = full.lexically_relative(root);
  if (below.empty() || below == "." || *below.begin() == "..") {
    t.folder = full;
    t.refusal = "is the drive's mapped folder " + root.string() + ", not a folder below it";
    return t;
  }
  std::error_code ec;
  if (!isRealFolder(root)) {
    t.missing = true;
    return t;
  }
  // Each step below the mapped folder must be a real folder: a link would
  // let the value point anywhere.
  fs::path at = root;
  for (const auto& part : below) {
    if (part.empty()) continue;
    at /= part;
    const auto type = fs::symlink_status(at, ec).type();
    if (type == fs::file_type::symlink) {
      t.folder = full;
      t.refusal = "has a symbolic link on the way (" + at.string() + ")";
      return t;
    }
    if (type == fs::file_type::not_found || ec) {
      t.missing = true;
      return t;
    }
    if (type != fs::file_type::directory) {
      t.folder = full;
      t.refusal = "is not a folder";
      return t;
    }
  }
  t.folder = full;
  // The walk did not look above root, where links may still be. Resolving both sides compares real
  // locations, and the equality test is needed because inside accepts the folder itself.
  const fs::path real = fs::canonical(full, ec);
  const fs::path realRoot = fs::canonical(root, ec);
  if (ec || !inside(real, realRoot) || real == realRoot) {
    t.refusal = "does not lie below the drive's mapped folder " + root.string();
    return t;
  }
  if (auto refused = refusedFolder(real)) {
    t.refusal = *refused;
    return t;
  }
  // A drive mapped high up must still not reach the system's own trees or
  // the settings kept in a home folder.
  static const std::array<std::string_view, 19> kSystemTrees{
      "/bin",  "/boot", "/dev",     "/etc",     "/lib",       "/lib32",    "/lib64",       "/libx32",   "/proc",
      "/root", "/run",  "/sbin",    "/sys",     "/usr",       "/var/lib",  "/var/log",     "/var/cache", "/var/spool",
      "/var/backups"};
  // Unlike the exact table in refusedFolder, this refuses everything beneath: /var/lib/data passes
  // there and stops here.
  for (auto s : kSystemTrees)
    if (inside(real, fs::path(std::string(s)))) {
      t.refusal = "is a system folder";
      return t;
    }
  std::vector<fs::path> homes{"/home"};
  if (const char* home = std::getenv("HOME"); home && *home) homes.emplace_back(fs::weakly_canonical(home, ec));
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) homes.emplace_back(fs::weakly_canonical(pw->pw_dir, ec));
  for (const auto& h : homes) {
    // An empty h has no components, so inside would accept any path for it.
    if (h.empty() || !inside(real, h)) continue;
    const fs::path inHome = real.lexically_relative(h);
    // A hidden component counts at any depth: /home/user/.config/data gives user/.config/data and
    // is refused, /home/user/data passes.
    for (const auto& part : inHome) {
      const std::string name = part.string();
      if (!name.empty() && name.front() == '.' && name != "." && name != "..") {
        t.refusal = "is a home folder";
        return t;
      }
    }
  }
  Listing listing;
  if (!listing.set(real, ec)) {
    t.refusal = "cannot be read: " + ec.message();
    return t;
  }
  t.files = std::move(listing.names);
  return t;
}

fs::path autostartFolder() { return firstOf("XDG_CONFIG_DIRS", "/etc/xdg") / "autostart"; }
fs::path applicationsFolder() { return firstOf("XDG_DATA_DIRS", "/usr/local/share") / "applications"; }

std::string autostartEntryText(const std::string& program) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Welkam\n"
      "Comment=Disk Server UnInstall\n"
      "Exec={}\n"
      "Path={}\n"
      "Terminal=false\n",
      execArgument(program), entryValue(autostartFolder().string()));
}

// --- routines ---------------------------------------------------------------

DiskServer::DiskServer(Log& log, std::function<void(std::string_view, std::string_view)> infoBox,
                       std::function<void(std::chrono::milliseconds)> pause)
    : log_(log), infoBox_(std::move(infoBox)), pause_(std::move(pause)) {}

std::string DiskServer::GetDiskServerInstallPath() { return machineText(kDiskServerKey, "DSInstallPath"); }

std::string DiskServer::readPathValue(std::string_view value, std::string_view failure) {
  std::string text;
  const st::Result r = st::getString(st::HKLM, kDiskServerKey, value, text);
  if (r == st::kSuccess) return text;
  // An absent value is normal and stays silent; other failures show the box, yet the caller still
  // gets empty text.
  if (r != st::kNotFound) infoBox_(failure, "DSConfigurator Registry Error");
  return {};
}

std::string DiskServer::GetDiskServerFilePath() {
  return readPathValue("FilePath", "Failed to get registry Disk Server file path.");
}

std::string DiskServer::GetDiskServerCheckpointPath() {
  return readPathValue("FilePathCheckpoint", "Failed to get registry Disk Server checkpoint file path.");
}

void DiskServer::DeleteDiskServerKeys() {
  std::vector<std::string> keys;
  // PD0 to PD10 make eleven keys; with the server key and the uninstall entry after them,
  // thirteen. A failure is logged and the loop goes on.
  for (int i = 0; i <= 10; ++i) keys.push_back(fmt::format("{}\\PD{}", kDiskServerKey, i));
  keys.emplace_back(kDiskServerKey);
  keys.emplace_back(kUninstallEntryKey);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const st::Result r = st::deleteKey(st::HKLM, keys[i]);
    if (i + 1 < keys.size())
      log_.line(" Deleting registry key " + keys[i] + " ");
    else
      log_.line(keys[i]);
    // A key that is not there is gone already; any other failure leaves it.
    if (r != st::kSuccess && r != st::kNotFound)
      log_.error(fmt::format(" ERROR {} was not deleted: {}", keys[i], st::resultText(r)));
  }
}

// Judges the text afresh instead of relying on what confirmText found, since the folder may have
// changed in between. Missing is an ordinary log line, a refusal counts as an error.
void DiskServer::purgeFolder(std::string_view text, std::string_view errorPrefix, std::string_view what) {
  const PurgeTarget target = purgeTarget(text);
  if (target.missing) {
    log_.line(fmt::format(" No {} folder \"{}\"; no files deleted.", what, text));
    return;
  }
  if (!target.refusal.empty()) {
    const std::string named = target.folder.empty() ? fmt::format("\"{}\"", text) : target.folder.string();
    log_.error(fmt::format("{}The folder {} {}; no files deleted.", errorPrefix, named, target.refusal));
    return;
  }
  const fs::path dir = target.folder;
  std::error_code ec;
  if (!purge_.set(dir, ec)) {
    log_.error(std::string(errorPrefix) + ec.message());
    return;
  }
  // Replaces whatever TakeSnapshot gathered, so IsFileListed answers from this folder afterwards.
  // The loop walks snapshot_ by reference, so pause_ must not lead to a change of it.
  snapshot_ = purge_.names;
  for (const auto& name : snapshot_) {
    const fs::path file = dir / name;
    log_.line(" Deleting " + file.string());
    fs::remove(file, ec);
    if (ec) log_.error(std::string(errorPrefix) + ec.message());
    pause_(250ms);
  }
  // fs::remove takes only an empty folder. Subfolders, links and dot-files are not in the listing,
  // so if there are any the folder stays and the failure is logged.
  log_.line(" Deleting Folder " + dir.string());
  if (fs::remove(dir, ec), ec) log_.error(std::string(errorPrefix) + (ec ? ec.message() : "the folder is gone"));
}

std::string DiskServer::confirmText() {
  std::string folders;
  auto describe = [&](const std::string& text) {
    if (text.empty()) return;
    const PurgeTarget t = purgeTarget(text);
    if (t.missing) return;
    if (!t.refusal.empty())
      folders += fmt::format("{} will not be touched: it {}.\r\n", text, t.refusal);
    else
      folders += fmt::format("{} ({} file{}) will be emptied.\r\n", t.folder.string(), t.files.size(),
                             t.files.size() == 1 ? "" : "s");
  };
  // Read quietly: the purge itself reports a value that is no text.
  describe(machineText(kDiskServerKey, "FilePath"));
  // Same exact comparison as in DeleteCheckpointFiles, so the warning names the checkpoint folder
  // only when that routine would consider it.
  if (const std::string checkpoint = machineText(kDiskServerKey, "FilePathCheckpoint"); checkpoint == kCheckpointPath)
    describe(checkpoint);
  std::string text(kConfirmText);
  // Inserted after the first line break: "A\r\n\r\nB" becomes A, a blank line, the folder lines, a
  // blank line, B. The fixed text must contain such a blank line.
  if (!folders.empty()) text.insert(text.find("\r\n\r\n") + 2, "\r\n" + folders);
  return text;
}

void DiskServer::DeleteOnlineFiles() {
  purgeFolder(GetDiskServerFilePath(), " ERROR deleting DSOnline files. ", "DSOnline");
}

void DiskServer::DeleteCheckpointFiles() {
  const std::string text = GetDiskServerCheckpointPath();
  // Cleared before the tests, so the snapshot is empty even when one of the returns below is
  // taken.
  snapshot_.clear();
  if (text != kCheckpointPath) return;
  // A fixed path on a drive that is not mapped names nothing here.
  if (!paths::toLinux(text)) return;
  purgeFolder(text, " ERROR deleting checkpoint files. ", "DSCheckpoint");
}

void DiskServer::TakeSnapshot(const fs::path& folder, bool clear) {
  std::error_code ec;
  // Throws before the snapshot is touched. Without clear, names add up over several folders, and a
  // name found in two appears twice.
  if (!general_.set(folder, ec)) throw std::system_error(ec, folder.string());
  if (clear) snapshot_.clear();
  snapshot_.insert(snapshot_.end(), general_.names.begin(), general_.names.end());
}

bool DiskServer::IsFileListed(std::string_view name) {
  general_.refresh();
  // Case matters here, although the listing is sorted without it, and ".exe" is not cut off; the
  // name must already have the form fileNameOf gives.
  return std::find(snapshot_.begin(), snapshot_.end(), name) != snapshot_.end();
}

}  // namespace vor::welkam
