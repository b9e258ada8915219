#include "executive_services/common/ring_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/paths/paths.h"
#include "platform/values/codepage.h"
#include "platform/values/format.h"

#include <ctime>

namespace vor::ringlog {
namespace {

// An open ring file holding its lock until it goes out of scope.
class LockedFile {
 public:
  LockedFile(const std::string& path, int flags) {
    // Without blocking, and only a regular file: a FIFO or a device in the
    // ring's place must not hold a writer or a reader for ever.
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      errno = EINVAL;
      return;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    struct flock lk {};
    // Readers share the lock; a writer or a clear holds it alone.
    lk.l_type = (flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
    lk.l_whence = SEEK_SET;
    // Open-file-description locks: owned by this open file, not the process,
    // so a second open in the same process (another thread) is excluded too
    // and closing some other descriptor of the file never drops this lock.
    while (::fcntl(fd_, F_OFD_SETLKW, &lk) != 0) {
      if (errno != EINTR) {
        const int cause = errno;
        ::close(fd_);
        fd_ = -1;
        errno = cause;
        return;
      }
    }
  }
  ~LockedFile() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

bool readAll(int fd, void* data, std::size_t size, off_t offset, std::size_t* got) {
  auto* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, p + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (got) *got = done;
  return done == size;
}

bool writeAll(int fd, const void* data, std::size_t size, off_t offset) {
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, p + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The index as stored; a short read or a value outside the ring counts as 0.
int readIndex(int fd, bool* damaged = nullptr) {
  std::array<unsigned char, kIndexSize> b{};
  if (damaged) *damaged = true;
  if (!readAll(fd, b.data(), b.size(), 0, nullptr)) return 0;
  auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                     (static_cast<std::uint32_t>(b[2]) << 16) |
                                     (static_cast<std::uint32_t>(b[3]) << 24));
  if (v < 0 || v >= kRecordCount) return 0;
  if (damaged) *damaged = false;
  return v;
}

bool writeIndex(int fd, int index) {
  const auto v = static_cast<std::uint32_t>(index);
  const unsigned char b[kIndexSize] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                       static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return writeAll(fd, b, sizeof b, 0);
}

off_t recordOffset(int index) { return static_cast<off_t>(kIndexSize + kRecordSize * static_cast<std::size_t>(index)); }

}  // namespace

namespace {

// The file in the install's Bin folder, however that folder is spelt on disk.
std::string binFile(const std::string& installFolder, const std::string& name) {
  auto path = paths::toLinux("Bin\\" + name, installFolder);
  return path ? path->string() : installFolder + "Bin/" + name;
}

values::DateTimeParts localParts(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

std::string ringFilePath(const std::string& installFolder) {
  return binFile(installFolder, "FTDirectiveLog.dat");
}

std::string extractFilePath(const std::string& installFolder) {
  return binFile(installFolder, "FTDirectiveLogRead.txt");
}

std::string messageLogStamp(std::chrono::system_clock::time_point when) {
  const auto parts = localParts(when);
  return values::formatDateParts(parts, "MM'/'dd'/'yyyy") + values::formatTimeParts(parts, " hh':'mm':'ss tt ");
}

std::string statusServiceStamp(std::chrono::system_clock::time_point when) {
  const auto parts = localParts(when);
  return values::formatDateParts(parts, "MM'/'dd'/'yyyy") + values::formatTimeParts(parts, " hh':'mm':'ss tt");
}

std::string messageLogRecord(std::string_view message, int type, std::string_view stamp) {
  std::string text;
  if (type == kTypeFileTransferServer) text = "Hoxley: ";
  else if (type == kTypeExecutive) text = "VorExec: ";
  text += stamp;
  if (type == kTypeFileTransferServer || type == kTypeExecutive) text += ' ';
  text += message;
  return text;
}

std::string statusServiceRecord(std::string_view message, std::string_view stamp) {
  std::string text = "ZepStatus: ";
  text += stamp;
  text += ' ';
  text += message;
  return text;
}

bool append(const std::string& ringFile, std::string_view recordTextUtf8) {
  std::array<char, kRecordSize> record{};
  const std::string bytes = values::toWindows1252(recordTextUtf8);
  std::memcpy(record.data(), bytes.data(), std::min(bytes.size(), kRecordSize));

  LockedFile file(ringFile, O_RDWR);
  if (!file.ok()) return false;
  const int index = readIndex(file.fd());
  // What the slot held, so that a failed append (a full disk, say) can put
  // it back: readers would show a record left behind the index as the
  // oldest line.
  std::array<char, kRecordSize> previous{};
  std::size_t had = 0;
  readAll(file.fd(), previous.data(), previous.size(), recordOffset(index), &had);
  struct stat before {};
  const bool sized = ::fstat(file.fd(), &before) == 0;
  if (writeAll(file.fd(), record.data(), record.size(), recordOffset(index)) &&
      writeIndex(file.fd(), (index + 1) % kRecordCount))
    return true;
  const int cause = errno;
  // The bytes that did reach the slot went where blocks exist, so writing
  // the old ones back there succeeds; a file that grew goes back to its size.
  writeAll(file.fd(), previous.data(), had, recordOffset(index));
  if (sized) {
    struct stat after {};
    if (::fstat(file.fd(), &after) == 0 && after.st_size > before.st_size) (void)::ftruncate(file.fd(), before.st_size);
  }
  errno = cause;
  return false;
}

bool forEachRecord(const std::string& ringFile, const std::function<void(std::string_view)>& record,
                   bool* indexDamaged) {
  LockedFile file(ringFile, O_RDONLY);
  if (!file.ok()) return false;
  const int first = readIndex(file.fd(), indexDamaged);
  std::array<char, kRecordSize> buffer;
  for (int n = 0; n < kRecordCount; ++n) {
    const int index = (first + n) % kRecordCount;
    std::size_t got = 0;
    buffer.fill('\0');
    readAll(file.fd(), buffer.data(), buffer.size(), recordOffset(index), &got);
    const std::string_view text(buffer.data(), ::strnlen(buffer.data(), got));
    if (!text.empty()) record(text);
  }
  return true;
}

bool clear(const std::string& ringFile) {
  LockedFile file(ringFile, O_RDWR);
  if (!file.ok()) return false;
  static const std::array<char, 80 * kRecordSize> zeros{};
  for (std::size_t at = 0; at < kRecordCount * kRecordSize; at += zeros.size())
    if (!writeAll(file.fd(), zeros.data(), zeros.size(), static_cast<off_t>(at))) return false;
  return writeIndex(file.fd(), 1) && ::fsync(file.fd()) == 0;
}

bool create(const std::string& ringFile) {
  int fd = ::open(ringFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
  if (fd < 0) return false;
  const bool ok = ::ftruncate(fd, static_cast<off_t>(kFileSize)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace vor::ringlog
