/*
 * Loads a regular file into memory in one call, refusing other kinds of file and oversized ones
 * before any buffer is allocated.
 */
#include "support_library/yol/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vor::yol {

int readWholeFile(const std::string& path, std::size_t max, std::vector<std::uint8_t>& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int result = 0;
  // Asks the open descriptor, not the path, so the checks concern the very file that is read.
  if (::fstat(fd, &st) != 0) {
    result = errno;
  } else if (S_ISDIR(st.st_mode)) {
    result = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    result = EINVAL;
  } else if (static_cast<std::uint64_t>(st.st_size) > max) {
    result = EFBIG;
  } else {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      // A signal can interrupt the read before any data arrives; it is simply repeated.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);
  }
  ::close(fd);
  return result;
}

}  // namespace vor::yol
