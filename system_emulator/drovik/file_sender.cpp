/*
 * Copies a file to a writer block by block on the caller's thread, counting accepted bytes both in
 * the returned outcome and in an atomic that another thread can watch. End of file, a stop
 * request, a read error or a refused block ends the loop.
 */
#include "system_emulator/drovik/file_sender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vor::drovik {

SendOutcome SendFileInBlocks(const std::filesystem::path& path, const WriteBlock& write, std::atomic<std::int64_t>& sent,
                             const std::atomic<bool>* stop) {
  SendOutcome r;
  sent = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r.error = errno;
    return r;
  }
  r.opened = true;
  struct stat st {};
  // If the length cannot be had, size stays 0 and the send still goes on.
  if (::fstat(fd, &st) == 0) r.size = st.st_size;
  std::uint8_t block[kSendBlock];
  while (!(stop && stop->load())) {
    const ssize_t n = ::read(fd, block, sizeof block);
    // A signal that interrupts the read is no failure: the read is tried again after another look
    // at stop.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.readFailed = true;
      r.error = errno;
      break;
    }
    if (n == 0) break;
    if (write(block, static_cast<std::int32_t>(n)) < 0) {
      // What the port did not take is not counted, and nothing after it
      // is sent out of order.
      r.writeFailed = true;
      break;
    }
    r.sent += n;
    sent = r.sent;
  }
  ::close(fd);
  return r;
}

}  // namespace vor::drovik
