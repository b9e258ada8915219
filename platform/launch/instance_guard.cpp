#include "platform/launch/instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include <fmt/format.h>

namespace vor::launch {
namespace {

// A folder that only this user can reach: ours, a directory, not a link, and
// not writable by group or others. Created with 0700 when missing.
bool usablePrivateFolder(const std::string& dir, std::string* why) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = fmt::format("{}: {}", dir, std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    *why = fmt::format("{}: {}", dir, std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    *why = fmt::format("{}: not a private folder of this user", dir);
    return false;
  }
  return true;
}

// Lock file names: the program name in lower case, anything but letters,
// digits, '.', '-' and '_' made '_', so a name can never leave the folder.
std::string lockFileName(std::string_view program) {
  std::string name;
  for (char c : program) {
    if (c >= 'A' && c <= 'Z') name += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') name += c;
    else if (c == '.' && !name.empty()) name += c;
    else name += '_';
  }
  if (name.empty()) name = "_";
  return name + ".lock";
}

}  // namespace

std::string runtimeFolder(std::string* error) {
  std::string why;
  std::string base;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const std::string userRun = fmt::format("/run/user/{}", ::geteuid());
    struct stat st {};
    if (::stat(userRun.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) base = userRun;
  }
  std::string dir;
  if (!base.empty()) {
    dir = base + "/vor";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    dir = fmt::format("{}/vor-{}", tmp && tmp[0] == '/' ? tmp : "/tmp", ::geteuid());
  }
  if (!usablePrivateFolder(dir, &why)) {
    if (error) *error = why;
    return {};
  }
  return dir;
}

InstanceGuard::InstanceGuard(std::string_view program) {
  const std::string dir = runtimeFolder(&error_);
  if (dir.empty()) return;
  path_ = dir + "/" + lockFileName(program);
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = fmt::format("{}: {}", path_, std::strerror(errno));
    return;
  }
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) {
    fd_ = fd;
    // The holder's pid, for a person looking at the folder; nobody reads it.
    const std::string pid = fmt::format("{}\n", ::getpid());
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
      // Only informative; the lock itself is what counts.
    }
    return;
  }
  const int e = errno;
  ::close(fd);
  if (e == EWOULDBLOCK) {
    first_ = false;
  } else {
    error_ = fmt::format("{}: {}", path_, std::strerror(e));
  }
}

InstanceGuard::~InstanceGuard() {
  if (fd_ >= 0) ::close(fd_);
}

InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept
    : fd_(other.fd_), first_(other.first_), path_(std::move(other.path_)), error_(std::move(other.error_)) {
  other.fd_ = -1;
}

InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    first_ = other.first_;
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
    other.fd_ = -1;
  }
  return *this;
}

bool anotherCopyRuns(std::string_view program) {
  // Held until the process ends, so that a later start sees this one.
  static std::mutex mutex;
  static std::optional<InstanceGuard> guard;
  std::lock_guard lk(mutex);
  if (!guard) guard.emplace(program);
  return !guard->first();
}

}  // namespace vor::launch
