/*
 * Stores received data so that the target name shows either the old file or the complete new one.
 * ReceiveFile collects bytes in a buffer, writes them to a temporary file beside the target and
 * renames it in close; discard, which the destructor also calls, drops it instead. The order is
 * create, any number of writes, then close or discard. The free functions check the node's date
 * and time texts, resolve the target path and set file times.
 */
#include "file_transfer/server/common/receive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "platform/paths/paths.h"
#include "platform/settings/settings.h"

namespace vor::hoxley {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

std::string systemText(int err) { return std::strerror(err); }

// 4 GiB, or 4294967296 bytes, used when no limit above zero is configured.
constexpr std::uint64_t kDefaultLimit = std::uint64_t(4) << 30;

// A position past the end counts as no digit. The cast matters because isdigit is undefined for
// negative char values.
bool digitsAt(std::string_view text, std::initializer_list<std::size_t> at) {
  for (std::size_t i : at)
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// The temporary files of this process's open receives. A process that
// ends through exit() (from wherever it is called) destroys nothing of its
// main's, so the files still open are removed by an exit handler. Never
// destroyed, so that a receive that ends while the process exits can still
// use it.
class PartFiles {
 public:
  static PartFiles& instance() {
    static PartFiles* const files = [] {
      auto* made = new PartFiles;
      // Registered inside the static's initialiser, so the handler is installed once, when the
      // first instance is asked for.
      std::atexit([] { PartFiles::instance().removeAll(); });
      return made;
    }();
    return *files;
  }
  void add(const std::filesystem::path& path) {
    std::lock_guard lk(mutex_);
    paths_.push_back(path);
  }
  // Called after the file has been renamed or unlinked, so that the exit handler does not later
  // remove a path this process has finished with.
  void forget(const std::filesystem::path& path) {
    std::lock_guard lk(mutex_);
    std::erase(paths_, path);
  }

 private:
  void removeAll() {
    std::lock_guard lk(mutex_);
    for (const auto& path : paths_) ::unlink(path.c_str());
    paths_.clear();
  }

  std::mutex mutex_;
  std::vector<std::filesystem::path> paths_;
};

}  // namespace

// The setting is in KB and is widened before multiplying, so even the largest 32-bit value does
// not overflow. 2048 gives 2097152 bytes; zero counts as not set.
std::uint64_t ReceiveLimitBytes() {
  std::uint32_t kb = 0;
  if (settings::getDword(settings::HKLM, kReceiveLimitKey, kReceiveLimitValue, kb) == settings::kSuccess && kb > 0)
    return std::uint64_t(kb) * 1024;
  return kDefaultLimit;
}

// Replaces control characters one for one, so that node text quoted in a message cannot break its
// line. Bytes from 0x80 up pass unchanged.
std::string PrintableNodeText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

// An empty result means the date is accepted. Only the form is checked: 20240230 passes here, and
// SetFileTimes is what turns such a date down.
std::string RefusedFileDate(std::string_view date) {
  if (date.size() == 8 && digitsAt(date, {0, 1, 2, 3, 4, 5, 6, 7})) return {};
  return "the node's file date \"" + PrintableNodeText(date) + "\" is not YYYYMMDD; nothing was written.";
}

// Fixes the separators as well as the digits, because CompactDate and CompactTime rely on these
// exact positions.
std::string RefusedMemoryDateTime(std::string_view date, std::string_view time) {
  const bool dateOk = date.size() == 10 && date[2] == '/' && date[5] == '/' && digitsAt(date, {0, 1, 3, 4, 6, 7, 8, 9});
  const bool timeOk = time.size() == 8 && time[2] == ':' && time[5] == ':' && digitsAt(time, {0, 1, 3, 4, 6, 7});
  if (dateOk && timeOk) return {};
  return "the node's date and time \"" + PrintableNodeText(date) + " " + PrintableNodeText(time) +
         "\" are not MM/DD/YYYY HH:MM:SS; nothing was written.";
}

// `out` is set only on success; on failure `error` says whether the folder or the name was at
// fault.
bool ResolveNTFile(const std::string& ntPath, const std::string& name, std::filesystem::path& out,
                   std::string& error) {
  auto folder = paths::toLinux(ntPath);
  if (!folder) {
    error = "The NT folder \"" + ntPath + "\" cannot be used: " + folder.error().message;
    return false;
  }
  auto file = paths::confine(*folder, name);
  if (!file) {
    error = "The NT file name \"" + name + "\" cannot be used in \"" + ntPath + "\": " + file.error().message;
    return false;
  }
  out = *file;
  return true;
}

ReceiveFile::~ReceiveFile() { discard(); }

// A file still open from before is discarded first. The temporary file lies in the target's own
// folder because rename cannot move a file between file systems.
bool ReceiveFile::create(const std::filesystem::path& path, std::string& error) {
  discard();
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const std::filesystem::path folder = path.parent_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path candidate =
        folder / fmt::format(".hoxley-{}-{}-{:08x}.part", ::getpid(), counter++, random());
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // A taken name or an interrupted call gets another try with a new counter and random value, up
    // to 16 in all; other errors end the loop at once.
    if (fd < 0 && (errno == EEXIST || errno == EINTR)) continue;
    if (fd < 0) break;
    // A replaced file keeps its permissions: the new copy takes the old file's mode.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);
    PartFiles::instance().add(candidate);
    fd_ = fd;
    path_ = path;
    temporary_ = candidate;
    buffer_.clear();
    buffer_.reserve(kBufferSize);
    written_ = 0;
    // Read for each file, so a changed setting applies from the next receive on.
    limit_ = ReceiveLimitBytes();
    return true;
  }
  error = systemText(errno == 0 ? EEXIST : errno);
  return false;
}

// One write call may take only part of the data, so `done` moves on until the buffer is out. The
// buffer is cleared only on full success.
bool ReceiveFile::flush(std::string& error) {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = systemText(n < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return true;
}

bool ReceiveFile::write(std::span<const std::uint8_t> bytes, std::string& error) {
  if (fd_ < 0) {
    error = systemText(EBADF);
    return false;
  }
  // Compares with the room left instead of adding, which could overflow. With a limit of 2048
  // bytes and 2000 written, 48 more fit and 49 are refused.
  if (bytes.size() > limit_ - std::min(written_, limit_)) {
    error = fmt::format("the file would pass the receive limit of {} KB ({} {})", limit_ / 1024, kReceiveLimitKey,
                        kReceiveLimitValue);
    return false;
  }
  // Counts accepted bytes, including those still in the buffer, so the limit applies before they
  // reach the disk.
  written_ += bytes.size();
  if (buffer_.size() + bytes.size() > kBufferSize && !flush(error)) return false;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

// True when no file is open. The first error is the one reported; later steps still clean up but
// do not overwrite it.
bool ReceiveFile::close(std::string& error) {
  if (fd_ < 0) return true;
  bool ok = flush(error);
  // On the disk before it takes the target's name: a file system that
  // holds written data back reports a full disk only here.
  if (ok && ::fsync(fd_) != 0) {
    error = systemText(errno);
    ok = false;
  }
  // The descriptor is closed even after a failed flush or fsync, otherwise it would leak.
  if (::close(fd_) != 0 && ok) {
    error = systemText(errno);
    ok = false;
  }
  fd_ = -1;
  buffer_.clear();
  // The rename replaces an existing target in one step; until then the old file stays whole.
  if (ok && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = systemText(errno);
    ok = false;
  }
  if (!ok) ::unlink(temporary_.c_str());
  PartFiles::instance().forget(temporary_);
  temporary_.clear();
  return ok;
}

void ReceiveFile::discard() {
  // Makes a second call, or one after close, do nothing.
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  ::unlink(temporary_.c_str());
  PartFiles::instance().forget(temporary_);
  temporary_.clear();
}

bool SetFileTimes(const std::filesystem::path& path, int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0: March 2024 is 124 and 2. The -1 below lets mktime
  // decide on daylight saving, as the time is local.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  // mktime normalises its argument in place, so the values asked for are kept for the comparison.
  std::tm asked = tm;
  const std::time_t t = std::mktime(&tm);
  // mktime rolls 30 February over into March: such a date is none.
  if (t == static_cast<std::time_t>(-1) || tm.tm_mday != asked.tm_mday || tm.tm_mon != asked.tm_mon ||
      tm.tm_year != asked.tm_year)
    return false;
  // Sets access and modification time to the same moment.
  const utimbuf times{t, t};
  return ::utime(path.c_str(), &times) == 0;
}

}  // namespace vor::hoxley
