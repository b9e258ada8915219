/*
 * Turns callers' path texts into Linux paths, opens regular files through them and writes outputs
 * that reach their target on commit. The three open functions differ in the flags they hand to one
 * shared helper. A replacing output takes one of two routes, chosen in create(): a named temporary
 * beside the target, later renamed, or a nameless one whose text is later copied over the target.
 * The commit calls tell the routes apart by which member is set, so create() comes first, then the
 * writing, then one commit.
 */
#include "viewer/common/files.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "platform/paths/paths.h"

namespace vor::viewer {

std::optional<std::string> linuxPath(std::string_view text) {
  auto path = paths::toLinux(text);
  if (!path) return std::nullopt;
  return path->string();
}

namespace {

// Sets the error to Failed first, so each early return reports it, and to None only once the
// descriptor is ready. Non-blocking mode serves the open alone and is cleared before the
// descriptor is handed out.
int openPath(std::string_view text, int flags, OpenError* error = nullptr) {
  if (error) *error = OpenError::Failed;
  const auto path = linuxPath(text);
  if (!path) return -1;
  int fd;
  // Without blocking, so that opening a FIFO cannot wait for a writer.
  do {
    fd = ::open(path->c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // When fstat fails the mode is still zero, so the error stays Failed, as it does for a folder.
    if (error && st.st_mode != 0 && !S_ISDIR(st.st_mode)) *error = OpenError::NotRegular;
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (error) *error = OpenError::None;
  return fd;
}

// "/a/b.txt" gives "/a", "/b.txt" gives "/" and a bare "b.txt" gives ".".
std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int openForReading(std::string_view text, OpenError* error) { return openPath(text, O_RDONLY, error); }

int createOrEmpty(std::string_view text) { return openPath(text, O_RDWR | O_CREAT | O_TRUNC); }

int openOrCreate(std::string_view text) { return openPath(text, O_RDWR | O_CREAT); }

ReplacingOutput::~ReplacingOutput() { discard(); }

// Drops whichever temporary is pending and resets both members, so calling it again does nothing.
void ReplacingOutput::discard() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  if (held_ >= 0) ::close(held_);
  held_ = -1;
}

int ReplacingOutput::create(std::string_view text) {
  discard();
  const auto path = linuxPath(text);
  if (!path) return -1;
  target_ = *path;
  struct stat st {};
  targetExists_ = ::lstat(target_.c_str(), &st) == 0;
  // A link is no regular file: following it would replace whatever it
  // points to, wherever that is.
  if (targetExists_) {
    if (!S_ISREG(st.st_mode)) return -1;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const std::string folder = folderOf(target_);
  const std::string name = target_.substr(target_.find_last_of('/') + 1);
  // A name already taken gets a fresh counter and random part, for at most 16 tries.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string candidate =
        fmt::format("{}/.{}.{}-{}-{:08x}", folder, name, ::getpid(), counter++, random());
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      const bool shutFolder = errno == EACCES || errno == EPERM || errno == EROFS;
      // Writing in place needs a target that exists and is writable; other failures end here.
      if (!shutFolder || !targetExists_ || ::access(target_.c_str(), W_OK) != 0) return -1;
      // The folder is closed to us but the file is ours to write.
      std::error_code ec;
      const auto tmp = std::filesystem::temp_directory_path(ec);
      const int text = ::open((ec ? std::string("/tmp") : tmp.string()).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      if (text < 0) return -1;
      // The temporary has no name, so this duplicate keeps its text alive after the caller closes
      // the returned descriptor.
      held_ = ::fcntl(text, F_DUPFD_CLOEXEC, 0);
      if (held_ < 0) {
        ::close(text);
        return -1;
      }
      return text;
    }
    temporary_ = candidate;
    if (targetExists_) {
      // The replacement keeps what the old file was given.
      (void)::fchown(fd, st.st_uid, st.st_gid);
      (void)::fchmod(fd, st.st_mode & 07777);
    }
    return fd;
  }
  return -1;
}

bool ReplacingOutput::target(dev_t& dev, ino_t& ino) const {
  dev = dev_;
  ino = ino_;
  return targetExists_;
}

bool ReplacingOutput::copyOver() {
  // Without O_CREAT this fails if the target has gone. Writing into the existing file keeps its
  // inode, owner and mode.
  const int to = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (to < 0) return false;
  char buffer[64 * 1024];
  bool ok = true;
  for (off_t at = 0; ok;) {
    // The duplicate shares its file offset with the caller's descriptor, which writing has moved,
    // so reads give their own position from 0.
    const ssize_t n = ::pread(held_, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += w;
    }
    at += n;
  }
  // The close stands first so that it runs even after a failed copy.
  return ::close(to) == 0 && ok;
}

bool ReplacingOutput::commit() {
  if (held_ >= 0) {
    const bool ok = copyOver();
    discard();
    return ok;
  }
  if (temporary_.empty()) return false;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    discard();
    return false;
  }
  // The name now belongs to nothing, so the destructor must not unlink it.
  temporary_.clear();
  return true;
}

bool ReplacingOutput::commitEmpty() {
  if (held_ >= 0) {
    // With the held text cut to nothing, commit() empties the target and copies no bytes.
    if (::ftruncate(held_, 0) != 0) {
      discard();
      return false;
    }
    return commit();
  }
  if (temporary_.empty()) return false;
  if (::truncate(temporary_.c_str(), 0) != 0) {
    discard();
    return false;
  }
  return commit();
}

bool anyEntryMatches(std::string_view text) {
  namespace fs = std::filesystem;
  const std::size_t cut = text.find_last_of("\\/");
  const std::string_view name = cut == std::string_view::npos ? text : text.substr(cut + 1);
  std::error_code ec;
  if (name.find_first_of("*?") == std::string_view::npos) {
    const auto path = linuxPath(text);
    // The link itself is examined, so a dangling link counts as an entry.
    return path && fs::exists(fs::symlink_status(*path, ec));
  }
  // The separator stays with the folder: "/a*" searches "/" for "a*".
  std::optional<std::string> folder =
      cut == std::string_view::npos ? std::optional<std::string>(".") : linuxPath(text.substr(0, cut + 1));
  if (!folder) return false;
  const std::string pattern(name);
  // A folder that cannot be read ends the loop and counts as no match.
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (::fnmatch(pattern.c_str(), entry.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0) return true;
  }
  return false;
}

}  // namespace vor::viewer
