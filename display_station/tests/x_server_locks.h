// The lock keys as the X server reports them to another program on the
// display: a connection of its own (DISPLAY) and the keyboard extension's
// state, so that a test checks what the station did without asking the
// station's own code.
#pragma once

#include <optional>
#include <string>

namespace vor::lyr1::test {

struct ServerLocks {
  bool caps = false;
  bool num = false;
};

// The server's Caps Lock and Num Lock; nullopt (and why in `error`) without
// a display, its keyboard extension or a Num Lock modifier in its map.
std::optional<ServerLocks> ServerLockState(std::string* error = nullptr);

}  // namespace vor::lyr1::test
