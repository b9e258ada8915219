/*
 * Answers who and where the process is from the system's own databases: host name, the user's
 * login name, a user's groups and the machine's groups. The reentrant lookups go through one
 * helper that retries with a larger buffer, and their results are copied out before that buffer
 * goes. Failures come back as empty results, not exceptions.
 */
#include "platform/sysinfo/sysinfo.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>

namespace vor::sysinfo {
namespace {

// getpw*_r and getgr*_r report ERANGE when the buffer is short; entries with
// many members need more than sysconf's hint.
template <class Lookup>
bool withBuffer(long hint, Lookup&& lookup) {
  // sysconf gives -1 when it has no hint. From 1024 bytes, eight attempts reach 16 MiB before
  // giving up.
  std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 1024;
  for (int attempt = 0; attempt < 8; ++attempt, size *= 4) {
    std::vector<char> buffer(size);
    int err = lookup(buffer);
    // Success here includes "no such entry", so callers must also look at `found`.
    if (err != ERANGE) return err == 0;
  }
  return false;
}

// The name and primary group of a user ID; false when it has no entry.
bool passwdOf(uid_t uid, std::string& name, gid_t& gid) {
  passwd entry{};
  passwd* found = nullptr;
  bool ok = withBuffer(::sysconf(_SC_GETPW_R_SIZE_MAX), [&](std::vector<char>& b) {
    int err = ::getpwuid_r(uid, &entry, b.data(), b.size(), &found);
    if (err == 0 && found) {
      // Copied inside the lookup because pw_name points into the buffer, which is freed when the
      // attempt ends.
      name = found->pw_name;
      gid = found->pw_gid;
    }
    return err;
  });
  return ok && found;
}

std::string groupName(gid_t gid) {
  std::string name;
  group entry{};
  group* found = nullptr;
  withBuffer(::sysconf(_SC_GETGR_R_SIZE_MAX), [&](std::vector<char>& b) {
    int err = ::getgrgid_r(gid, &entry, b.data(), b.size(), &found);
    if (err == 0 && found) name = found->gr_name;
    return err;
  });
  // A group without an entry is shown by its number.
  return name.empty() ? std::to_string(gid) : name;
}

}  // namespace

std::string computerName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte stays 0, so a cut-off name is still terminated.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::optional<std::string> userName() {
  std::string name;
  gid_t gid = 0;
  // Uses the real user ID, not the effective one.
  if (!passwdOf(::getuid(), name, gid)) return std::nullopt;
  return name;
}

std::vector<std::string> userGroups(const std::string& user) {
  passwd entry{};
  passwd* found = nullptr;
  gid_t primary = 0;
  bool ok = withBuffer(::sysconf(_SC_GETPW_R_SIZE_MAX), [&](std::vector<char>& b) {
    int err = ::getpwnam_r(user.c_str(), &entry, b.data(), b.size(), &found);
    if (err == 0 && found) primary = found->pw_gid;
    return err;
  });
  if (!ok || !found) return {};

  std::vector<gid_t> gids(32);
  // getgrouplist returns -1 when the array is short. Growing to at least double ensures progress
  // whatever count it reports.
  for (;;) {
    int count = static_cast<int>(gids.size());
    if (::getgrouplist(user.c_str(), primary, gids.data(), &count) >= 0) {
      gids.resize(static_cast<std::size_t>(count));
      break;
    }
    // count now holds the number needed.
    gids.resize(std::max<std::size_t>(static_cast<std::size_t>(count), gids.size() * 2));
  }
  // The primary group comes first; the list holds it too, so it is skipped below.
  std::vector<std::string> names{groupName(primary)};
  for (gid_t g : gids) {
    if (g == primary) continue;
    std::string n = groupName(g);
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  }
  return names;
}

std::vector<std::string> currentUserGroups() {
  auto name = userName();
  return name ? userGroups(*name) : std::vector<std::string>{};
}

std::vector<std::string> machineGroups() {
  // getgrent walks one cursor per process.
  static std::mutex cursor;
  std::lock_guard lock(cursor);
  std::vector<std::string> names;
  ::setgrent();
  while (const group* g = ::getgrent()) {
    // Copied at once, as the next getgrent may overwrite the entry.
    std::string n = g->gr_name;
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  }
  ::endgrent();
  return names;
}

}  // namespace vor::sysinfo
