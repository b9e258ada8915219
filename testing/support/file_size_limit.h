// A disk that takes no more, for the length of a scope: the process's file
// size limit is lowered, so every write to a regular file at or beyond
// `bytes` fails (EFBIG, "File too large") the way a write to a full disk
// fails, and the signal such a write raises is ignored. It holds for every
// thread of the process: keep the scope to the writes under test.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace vor::testsupport {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes) {
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    old_ = r.rlim_cur;
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    r.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = old_;
    ::setrlimit(RLIMIT_FSIZE, &r);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlim_t old_ = RLIM_INFINITY;
  void (*oldHandler_)(int) = SIG_DFL;
};

}  // namespace vor::testsupport
