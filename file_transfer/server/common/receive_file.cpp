#include "file_transfer/server/common/receive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/paths/paths.h"

namespace vor::hoxley {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

std::string systemText(int err) { return std::strerror(err); }

}  // namespace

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

bool ReceiveFile::create(const std::filesystem::path& path, std::string& error) {
  discard();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = systemText(errno);
    return false;
  }
  fd_ = fd;
  path_ = path;
  buffer_.clear();
  buffer_.reserve(kBufferSize);
  return true;
}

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
  if (buffer_.size() + bytes.size() > kBufferSize && !flush(error)) return false;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool ReceiveFile::close(std::string& error) {
  if (fd_ < 0) return true;
  bool ok = flush(error);
  if (::close(fd_) != 0 && ok) {
    error = systemText(errno);
    ok = false;
  }
  fd_ = -1;
  buffer_.clear();
  return ok;
}

void ReceiveFile::discard() {
  if (fd_ < 0) return;
  std::string ignored;
  flush(ignored);
  ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

bool SetFileTimes(const std::filesystem::path& path, int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  std::tm asked = tm;
  const std::time_t t = std::mktime(&tm);
  // mktime rolls 30 February over into March: such a date is none.
  if (t == static_cast<std::time_t>(-1) || tm.tm_mday != asked.tm_mday || tm.tm_mon != asked.tm_mon ||
      tm.tm_year != asked.tm_year)
    return false;
  const utimbuf times{t, t};
  return ::utime(path.c_str(), &times) == 0;
}

}  // namespace vor::hoxley
