// A bound on a wait that the environment may lengthen: for the waits whose
// product bound is short (a peer's answer, another process's lock), which
// tests lengthen so that no verdict hangs on how fast a busy machine lets
// the other side in. Read once per bound.
#pragma once

#include <chrono>
#include <cstdlib>

namespace vor::clock {

// The wait NAME gives in milliseconds (1 to 600000), or `otherwise`.
inline std::chrono::milliseconds waitSetting(const char* name, std::chrono::milliseconds otherwise) {
  const char* set = std::getenv(name);
  const long ms = set ? std::strtol(set, nullptr, 10) : 0;
  return ms > 0 && ms <= 600000 ? std::chrono::milliseconds(ms) : otherwise;
}

}  // namespace vor::clock
