/*
 * Lists the names of the non-directory entries of one folder and creates one-byte marker files in
 * it, answering with platform error numbers, 0 for success. Init sets the folder and fills names_
 * through CreateCapabilityList; each GetNextCapability then takes one name off the front until the
 * list is empty. Creating a file does not touch names_, so a new name turns up only after the list
 * is built again. The folder text is converted to a Linux path anew for each listing or creation.
 */
#include "support_library/yol/include/yol_capability.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "platform/paths/paths.h"
#include "support_library/yol/text.h"

namespace vor::yol::capability_files {

constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kPathNotFound = 3;
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kNoMoreFiles = 18;
constexpr std::uint32_t kWriteFault = 29;
constexpr std::uint32_t kDiskFull = 112;
constexpr std::uint32_t kInvalidParameter = 87;
constexpr std::size_t kMaxName = 260;

// The platform's number for errno of a directory or file call. `inFolder`:
// the call named something inside a folder that was found, so a missing
// entry is a missing file rather than a missing path.
std::uint32_t fromErrno(int err, bool inFolder) {
  // ENOENT depends on the caller: from opendir on a missing folder it gives 3, from openat inside
  // an open folder it gives 2.
  switch (err) {
    case ENOENT: return inFolder ? kFileNotFound : kPathNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP: return kAccessDenied;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case EIO: return kWriteFault;
    case ENAMETOOLONG: return 206;
    default: return kInvalidParameter;
  }
}

// The Linux folder of a directory text; nullopt when it does not convert.
std::optional<std::string> linuxFolder(const std::u16string& directory) {
  if (directory.empty()) return std::nullopt;
  const auto converted = vor::paths::toLinux(vor::yol::toUtf8(directory));
  if (!converted) return std::nullopt;
  return converted->string();
}

// Stops at one character, so "//" becomes "/" and not an empty text, which linuxFolder refuses.
std::u16string withoutTrailingSeparator(std::u16string text) {
  while (text.size() > 1 && (text.back() == u'\\' || text.back() == u'/')) text.pop_back();
  return text;
}

}  // namespace vor::yol::capability_files

YolCCapability::YolCCapability() = default;
YolCCapability::~YolCCapability() = default;

std::uint32_t YolCCapability::Init(const std::u16string& directory) {
  using namespace vor::yol::capability_files;
  directory_ = withoutTrailingSeparator(directory);
  return CreateCapabilityList();
}

std::uint32_t YolCCapability::CreateCapabilityList() {
  using namespace vor::yol::capability_files;
  // Cleared before the folder is looked up, so a failed call leaves an empty list instead of names
  // from an earlier folder.
  names_.clear();
  const auto folder = linuxFolder(directory_);
  if (!folder) return kPathNotFound;
  DIR* dir = ::opendir(folder->c_str());
  if (dir == nullptr) return fromErrno(errno, false);
  const int dirFd = ::dirfd(dir);
  std::uint32_t result = 0;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno reset before each call
    // tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) result = fromErrno(errno, true);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      // A link counts as what it leads to, as the platform's search shows it.
      struct stat st {};
      // A link whose target is missing fails the stat and so stays in the list as a file.
      isDirectory = ::fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDirectory) continue;
    std::u16string wide = vor::yol::fromUtf8(name);
    if (wide.size() >= kMaxName) continue;  // no room in a name of the list
    names_.push_back(std::move(wide));
  }
  ::closedir(dir);
  // A read fault midway drops the names gathered so far: the list is whole or empty.
  if (result != 0) names_.clear();
  return result;
}

std::uint32_t YolCCapability::GetNextCapability(std::u16string& text) {
  using namespace vor::yol::capability_files;
  if (names_.empty()) {
    text.clear();
    return kNoMoreFiles;
  }
  const std::u16string name = std::move(names_.front());
  names_.pop_front();
  if (names_.empty()) names_.shrink_to_fit();
  // Zeroing first leaves no tail of a longer earlier name. CreateCapabilityList admits only names
  // under 260 units.
  std::fill(std::begin(current_), std::end(current_), u'\0');
  std::copy(name.begin(), name.end(), current_);
  text = name;
  return 0;
}

std::uint32_t YolCCapability::CreateCapability(const char16_t* name) {
 return CreateCapabilityFile(name); }

std::uint32_t YolCCapability::CreateCapabilityFile(const char16_t* name) {
  using namespace vor::yol::capability_files;
  if (name == nullptr || *name == u'\0') return kInvalidParameter;
  const std::u16string_view bare = vor::yol::boundedText(name, kMaxName);
  if (bare.size() >= kMaxName || !vor::yol::isBareName(bare)) return kInvalidParameter;
  const std::string narrow = vor::yol::toUtf8(bare);
  if (narrow == "." || narrow.find('\0') != std::string::npos) return kInvalidParameter;
  const auto folder = linuxFolder(directory_);
  if (!folder) return kPathNotFound;
  const int dirFd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return fromErrno(errno, false);
  // Without O_EXCL or O_TRUNC an existing file is accepted, and only its first byte is
  // overwritten. O_NOFOLLOW makes a link of this name fail with ELOOP, reported as 5.
  const int fd = ::openat(dirFd, narrow.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  // Saved at once, because the close that follows may change errno.
  const int openErr = errno;
  ::close(dirFd);
  if (fd < 0) return fromErrno(openErr, true);
  const unsigned char mark = 0x1A;
  const ssize_t written = ::write(fd, &mark, 1);
  const int writeErr = errno;
  const int closed = ::close(fd);
  // A write of 0 bytes sets no errno, so it is reported as a plain write fault.
  if (written != 1) return written < 0 ? fromErrno(writeErr, true) : kWriteFault;
  if (closed != 0) return kWriteFault;
  return 0;
}
