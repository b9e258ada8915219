// The single-instance guard: "is another copy of this program running for
// this user?", as the executive and the configurator ask at start-up.
//
// The guard is an flock on a file of the user's runtime folder
// ($XDG_RUNTIME_DIR/vor/<name>.lock). The kernel drops the lock when the
// holding process ends in any way, so a crashed first copy never blocks the
// next start, and nothing has to be cleaned up.
#pragma once

#include <string>
#include <string_view>

namespace vor::launch {

class InstanceGuard {
 public:
  // Tries to take the guard of `program` (compared without regard to ASCII
  // case). Never blocks.
  explicit InstanceGuard(std::string_view program);
  ~InstanceGuard();
  InstanceGuard(InstanceGuard&& other) noexcept;
  InstanceGuard& operator=(InstanceGuard&& other) noexcept;
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // True when this object holds the guard: no other copy was running.
  bool first() const { return first_; }
  // Why the guard could not be checked at all (runtime folder unusable); the
  // object then reports first(), so that a broken folder never stops the
  // suite from starting. Empty when the check ran.
  const std::string& error() const { return error_; }
  const std::string& lockPath() const { return path_; }

 private:
  int fd_ = -1;
  bool first_ = true;
  std::string path_;
  std::string error_;
};

// Whether another copy of `program` runs for this user: true when one was
// running at the first call. The first call takes the guard and keeps it for
// the life of the process; later calls give the same answer.
bool anotherCopyRuns(std::string_view program);

// The folder of the user's lock files: $XDG_RUNTIME_DIR/vor, else
// /run/user/<uid>/vor, else <$TMPDIR or /tmp>/vor-<uid>. Created with mode
// 0700 when missing; a folder that is not ours or is open to others is
// refused (empty result, reason in `error`).
std::string runtimeFolder(std::string* error = nullptr);

}  // namespace vor::launch
