/*
 * Turns Windows-style path texts into Linux paths and confines names from outside to a given
 * folder. toLinux picks a starting folder from the drive map, the root or the base, then walks the
 * components, matching each against the directory reached so far through resolveComponent. confine
 * shares that lookup but first rejects bad components, and afterwards follows every symbolic link
 * met on the way. join, split and the helpers built on split work on text alone and never touch
 * the disk. The installed drive map is the one piece of shared state, held under a mutex.
 */
#include "platform/paths/paths.h"

#include "platform/settings/settings.h"

#include <fmt/format.h>

#include <dirent.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

namespace vor::paths {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 8> kKnownFolders = {
    "Bin", "ZepCatalogs", "ZepTmp", "MessageLogFile", "DirectiveFiles", "EchoPrint", "FERRULEData", "QuorrelData"};

// Linux limits for one name and a whole path (NAME_MAX, PATH_MAX less its NUL).
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxPathBytes = 4095;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Changes A to Z alone and ignores the locale, so bytes of a multi-byte UTF-8 letter pass through
// and compare exactly.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool hasDrive(std::string_view t) { return t.size() >= 2 && isDriveLetter(t[0]) && t[1] == ':'; }

// For messages: the text with control bytes shown as \xNN, cut when long, so
// that an error about a hostile name stays readable.
std::string forMessage(std::string_view t) {
  std::string out = "\"";
  std::size_t shown = 0;
  for (unsigned char c : t) {
    // Counts bytes of the input, not of the output: up to 200 are shown, and one control byte may
    // take four characters.
    if (++shown > 200) {
      out += "...";
      break;
    }
    if (c < 0x20 || c == 0x7f)
      out += fmt::format("\\x{:02X}", c);
    else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

PathError error(PathErrc code, std::string message) { return PathError{code, std::move(message)}; }

// Returns views into t, so the text must outlive the result. Runs of separators yield no empty
// parts: "\a\\b\" gives "a" and "b".
std::vector<std::string_view> components(std::string_view t) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && isSeparator(t[i])) ++i;
    std::size_t j = i;
    while (j < t.size() && !isSeparator(t[j])) ++j;
    if (j > i) out.push_back(t.substr(i, j - i));
    i = j;
  }
  return out;
}

// The entry of `dir` named `want` without regard to ASCII case. Several
// entries can match on Linux; the first in byte order is taken so that every
// spelling of the name lands on the same one.
std::optional<std::string> findEntry(const fs::path& dir, std::string_view want) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // Byte order puts capitals first, so "Data" (0x44) beats "data" (0x64) in whatever order
    // readdir lists them. The name is copied because the entry may be overwritten by the next
    // readdir.
    if (equalsNoCase(name, want) && (!best || name < *best)) best = std::string(name);
  }
  ::closedir(d);
  return best;
}

// What is on disk wins over the known spelling: an existing "bin" is used even though the list
// says "Bin". confine passes false for knownSpelling, so a missing name from outside keeps its
// letters.
std::string resolveComponent(const fs::path& dir, std::string_view comp, bool knownSpelling) {
  if (auto found = findEntry(dir, comp)) return *found;
  if (knownSpelling)
    for (auto k : kKnownFolders)
      if (equalsNoCase(k, comp)) return std::string(k);
  return std::string(comp);
}

// A folder path without a trailing separator, so that parent_path() goes up.
fs::path withoutTrailingSeparator(fs::path p) {
  // Normalising keeps a trailing separator, and the parent of "/a/b/" is "/a/b", so the loop
  // strips it. The has_relative_path test stops at "/", which has no file name and is its own
  // parent.
  p = p.lexically_normal();
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// Compares whole components, not characters, so "/x/recv2" does not count as inside "/x/recv". The
// folder itself does count. Both paths must already be free of links and "..", as the comparison
// is purely textual.
bool isInside(const fs::path& p, const fs::path& folder) {
  auto f = folder.begin();
  auto q = p.begin();
  for (; f != folder.end(); ++f, ++q) {
    if (f->empty()) continue;  // a trailing separator of the folder
    if (q == p.end() || *q != *f) return false;
  }
  return true;
}

// lstat looks at the link itself; stat would follow it and miss a link whose target does not
// exist.
bool isSymlink(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Where a symbolic link finally leads, whether or not its target exists.
std::optional<fs::path> linkTarget(fs::path link) {
  // The hop limit ends a ring of links; the caller treats the missing result as leading outside.
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    fs::path t = fs::read_symlink(link, ec);
    if (ec) return std::nullopt;
    // A relative target counts from the folder holding the link, not from the current folder.
    if (t.is_relative()) t = link.parent_path() / t;
    t = fs::weakly_canonical(t, ec);
    if (ec) return std::nullopt;
    // weakly_canonical leaves a dangling link as it is: follow it by hand.
    if (!isSymlink(t)) return t;
    link = t;
  }
  return std::nullopt;
}

std::mutex& driveMapMutex() {
  // A function-local static is built on first use, so the map can be used during the start-up of
  // other static objects.
  static std::mutex m;
  return m;
}

DriveMap& installedDriveMap() {
  static DriveMap map;
  return map;
}

// The machine hive's drive map: value "C" of kDriveMapKey for drive C:. A
// value of another type than text counts as mapped to nothing usable, so
// that the operator hears about the bad entry rather than a missing one.
std::optional<std::string> hiveDriveMap(char drive) {
  std::string folder;
  const auto r = settings::getString(settings::HKLM, kDriveMapKey, std::string(1, drive), folder);
  if (r == settings::kSuccess) return folder;
  // The empty text fails the absolute-folder test in toLinux and so becomes BadDriveMapping, not
  // UnmappedDrive.
  if (r == settings::kUnsupportedType) return std::string();
  return std::nullopt;
}

}  // namespace

DriveMap defaultDriveMap() {
  // Returns a copy made under the lock. The map is called after the lock is released, so a map
  // function may itself use setDefaultDriveMap without deadlock.
  std::lock_guard lk(driveMapMutex());
  if (installedDriveMap()) return installedDriveMap();
  return hiveDriveMap;
}

void setDefaultDriveMap(DriveMap map) {
  std::lock_guard lk(driveMapMutex());
  installedDriveMap() = std::move(map);
}

const std::array<std::string_view, 8>& knownFolders() { return kKnownFolders; }

Result<fs::path> toLinux(std::string_view text, const fs::path& base, const DriveMap& drives) {
  if (text.empty()) return error(PathErrc::Empty, "No path given.");
  if (text.find('\0') != std::string_view::npos)
    return error(PathErrc::NulByte, fmt::format("The path {} holds a NUL byte.", forMessage(text)));
  // At least one of the two separators must be a backslash: "//srv/x" goes on as a Linux path with
  // a doubled separator.
  if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1]) && (text[0] == '\\' || text[1] == '\\'))
    return error(PathErrc::Unc, fmt::format("The network path {} cannot be used here.", forMessage(text)));

  // Where the text starts, and how far ".." may climb.
  fs::path out;
  // Stays empty for a relative start, where ".." may climb without limit.
  std::optional<fs::path> floor;
  std::string_view rest = text;
  std::optional<char> drive;
  if (hasDrive(text)) {
    // Clearing bit 0x20 makes an ASCII letter upper case ('c' 0x63 becomes 'C' 0x43); hasDrive has
    // already made sure it is a letter.
    drive = static_cast<char>(text[0] & ~0x20);
    rest = text.substr(2);
  } else if (text[0] == '\\') {
    drive = 'C';
    rest = text.substr(1);
  }
  if (drive) {
    const DriveMap map = drives ? drives : defaultDriveMap();
    std::optional<std::string> root = map ? map(*drive) : std::nullopt;
    if (!root)
      return error(PathErrc::UnmappedDrive,
                   fmt::format("Drive {}: of the path {} is not mapped to a folder (registry key HKLM\\{}, value "
                               "\"{}\").",
                               *drive, forMessage(text), kDriveMapKey, *drive));
    if (root->empty() || (*root)[0] != '/' || root->find('\0') != std::string::npos)
      return error(PathErrc::BadDriveMapping,
                   fmt::format("Drive {}: is mapped to {}, which is not an absolute folder.", *drive, forMessage(*root)));
    // Stripping the separator matters for the floor: with "/d/" as start, the first ".." would
    // only reach "/d" and would no longer equal the floor.
    out = withoutTrailingSeparator(*root);
    floor = out;
  } else if (text[0] == '/') {
    out = "/";
    floor = out;
  } else if (!base.empty()) {
    out = withoutTrailingSeparator(base);
    // The floor is the root and not the base, so "..\x.txt" may leave the base folder. Callers
    // that must stay inside a folder use confine.
    if (out.is_absolute()) floor = out.root_path();
  }

  const auto comps = components(rest);
  const bool trailing = !rest.empty() && isSeparator(rest.back());
  for (std::size_t i = 0; i < comps.size(); ++i) {
    std::string_view c = comps[i];
    if (c == ".") continue;
    if (c == "..") {
      if (floor && out == *floor) continue;
      // parent_path of an empty path or of ".." would lose a level, so the climb is recorded
      // instead: "..\..\x" without a base gives "../../x".
      if (out.empty() || out.filename() == "..")
        out /= "..";
      else
        out = out.parent_path();
      continue;
    }
    std::string name(c);
    const bool last = i + 1 == comps.size() && !trailing;
    // More than four characters are required so that a file named just ".exe" keeps its name; a
    // trailing separator marks a folder, whose name is left alone.
    if (last && name.size() > 4 && equalsNoCase(std::string_view(name).substr(name.size() - 4), ".exe"))
      name.resize(name.size() - 4);
    out /= resolveComponent(out, name, true);
  }
  // A relative text such as "a\.." cancels out to nothing, which stands for the current folder.
  if (out.empty()) out = ".";
  // Appending an empty component adds the separator. The root has no file name and already ends in
  // one.
  if (trailing && out.has_filename()) out /= "";
  return out;
}

std::string forDisplay(std::string_view text, const fs::path& base, const DriveMap& drives) {
  auto p = toLinux(text, base, drives);
  return p ? p->string() : std::string(text);
}

bool exists(std::string_view text, const fs::path& base, const DriveMap& drives) {
  auto p = toLinux(text, base, drives);
  std::error_code ec;
  // Testing p first matters, since dereferencing a Result without a value throws; the error_code
  // overload keeps file system errors from throwing as well.
  return p && fs::exists(*p, ec);
}

bool isFolder(std::string_view text, const fs::path& base, const DriveMap& drives) {
  auto p = toLinux(text, base, drives);
  std::error_code ec;
  return p && fs::is_directory(*p, ec);
}

std::string join(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (isSeparator(folder.back())) {
    while (!name.empty() && isSeparator(name.front())) name.remove_prefix(1);
    return std::string(folder) + std::string(name);
  }
  if (!name.empty() && isSeparator(name.front())) return std::string(folder) + std::string(name);
  const auto lastSep = folder.find_last_of("\\/");
  // The last separator decides in a mixed text: "/srv/vor/Bin\sub" continues with a backslash.
  const char sep = lastSep == std::string_view::npos ? '\\' : folder[lastSep];
  std::string out(folder);
  out += sep;
  out += name;
  return out;
}

PathParts split(std::string_view text) {
  PathParts parts;
  if (hasDrive(text)) {
    parts.drive = std::string(text.substr(0, 2));
    text.remove_prefix(2);
  }
  const auto lastSep = text.find_last_of("\\/");
  std::string_view file = text;
  if (lastSep != std::string_view::npos) {
    parts.folder = std::string(text.substr(0, lastSep + 1));
    file = text.substr(lastSep + 1);
  }
  // The search covers the file name alone, so the dot in "a.b\c" does not produce an extension.
  const auto dot = file.rfind('.');
  if (dot == std::string_view::npos) {
    parts.name = std::string(file);
  } else {
    parts.name = std::string(file.substr(0, dot));
    parts.extension = std::string(file.substr(dot));
  }
  return parts;
}

std::string fileName(std::string_view text) {
  PathParts p = split(text);
  return p.name + p.extension;
}

std::string folderOf(std::string_view text) {
  PathParts p = split(text);
  return p.drive + p.folder;
}

Result<fs::path> confine(const fs::path& folder, std::string_view name) {
  if (folder.empty()) return error(PathErrc::BadFolder, "No folder given to hold the file.");
  if (name.find('\0') != std::string_view::npos)
    return error(PathErrc::NulByte, fmt::format("The file name {} holds a NUL byte.", forMessage(name)));
  if (!name.empty() && isSeparator(name[0]))
    return error(PathErrc::Absolute, fmt::format("The file name {} is an absolute path; a name inside {} is needed.",
                                                 forMessage(name), forMessage(folder.native())));
  if (hasDrive(name))
    return error(PathErrc::DriveLetter, fmt::format("The file name {} names a drive; a name inside {} is needed.",
                                                    forMessage(name), forMessage(folder.native())));

  // The whole name is checked before the disk is consulted. The parts are views into name, which
  // outlives them.
  std::vector<std::string_view> comps;
  for (std::string_view c : components(name)) {
    if (c == ".") continue;
    if (c == "..")
      return error(PathErrc::ParentComponent,
                   fmt::format("The file name {} holds \"..\"; it may not leave {}.", forMessage(name),
                               forMessage(folder.native())));
    if (c.size() > kMaxNameBytes)
      return error(PathErrc::TooLong, fmt::format("The file name {} has a part longer than {} bytes.", forMessage(name),
                                                  kMaxNameBytes));
    comps.push_back(c);
  }
  if (comps.empty()) return error(PathErrc::Empty, fmt::format("The file name {} names no file.", forMessage(name)));

  fs::path out = folder;
  std::vector<std::string> resolved;
  for (std::string_view c : comps) {
    // Lookup runs in the folder as resolved so far, so a part below "SUB" is sought in the
    // existing "sub".
    resolved.push_back(resolveComponent(out, c, false));
    out /= resolved.back();
  }
  if (out.native().size() > kMaxPathBytes)
    return error(PathErrc::TooLong,
                 fmt::format("The path of {} inside {} is longer than {} bytes.", forMessage(name),
                             forMessage(folder.native()), kMaxPathBytes));

  // A link inside the folder may lead anywhere; the name is only good when
  // every link on its way stays inside.
  std::error_code ec;
  // Link targets come back with links resolved, so the folder must be resolved too; otherwise a
  // folder reached through a link of its own would seem to contain none of them. If this fails, ec
  // makes any link below a refusal.
  const fs::path realFolder = withoutTrailingSeparator(fs::weakly_canonical(folder, ec));
  fs::path walk = folder;
  for (const auto& part : resolved) {
    // Each prefix is tested, because a link in the middle redirects everything after it. The
    // folder itself is not tested, so it may be a link.
    walk /= part;
    if (!isSymlink(walk)) continue;
    auto target = ec ? std::nullopt : linkTarget(walk);
    if (!target || !isInside(*target, realFolder))
      return error(PathErrc::SymlinkEscape,
                   fmt::format("The file name {} leads through the link {} out of {}.", forMessage(name),
                               forMessage(walk.native()), forMessage(folder.native())));
  }
  return out;
}

// The kernel keeps /proc/self/exe as a link to the running executable, so the answer does not
// depend on the current folder or argv[0].
fs::path programFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

}  // namespace vor::paths
