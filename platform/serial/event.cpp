#include "platform/serial/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace vor::serial {

Event::Event(bool initiallySet) {
  fd_ = ::eventfd(initiallySet ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

Event::~Event() {
  if (fd_ >= 0) ::close(fd_);
}

void Event::set() {
  // The counter only needs to be non-zero; a set event is not set again, so
  // it can never reach the limit where a write would block.
  if (isSet()) return;
  const std::uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Event::reset() {
  std::uint64_t value;
  while (::read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

bool Event::isSet() const { return wait(std::chrono::milliseconds(0)); }

bool Event::wait(std::chrono::milliseconds timeout) const {
  pollfd p{fd_, POLLIN, 0};
  const int ms = timeout.count() < 0 ? -1 : static_cast<int>(std::min<long long>(timeout.count(), 0x7FFFFFFF));
  for (;;) {
    const int r = ::poll(&p, 1, ms);
    if (r >= 0) return r > 0;
    if (errno != EINTR) return false;
  }
}

}  // namespace vor::serial
