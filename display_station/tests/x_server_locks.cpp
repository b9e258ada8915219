/*
 * Asks the X server for its locked modifiers over a short-lived connection and tests them against
 * the masks its keyboard map gives the two keys.
 */
#include "display_station/tests/x_server_locks.h"

// Last: the X headers' macros (None, Bool, Status ...) must follow every
// other header.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace vor::lyr1::test {

std::optional<ServerLocks> ServerLockState(std::string* error) {
  auto fail = [&](const char* why) -> std::optional<ServerLocks> {
    if (error) *error = why;
    return std::nullopt;
  };
  int major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
  Display* d = XkbOpenDisplay(nullptr, nullptr, nullptr, &major, &minor, &reason);
  if (!d) return fail("no X display with the keyboard extension");
  const unsigned int caps = XkbKeysymToModifiers(d, XK_Caps_Lock);
  const unsigned int num = XkbKeysymToModifiers(d, XK_Num_Lock);
  XkbStateRec state{};
  const bool read = XkbGetState(d, XkbUseCoreKbd, &state) == Success;
  // Closed before the checks, so neither failure return leaves the connection open.
  XCloseDisplay(d);
  if (!read) return fail("the keyboard state cannot be read");
  if (!num) return fail("the keyboard map gives Num Lock no modifier");
  // Without a mapped Caps Lock the core Lock bit stands in; with masks 0x02 and 0x10, locked_mods
  // 0x10 gives caps false, num true.
  return ServerLocks{(state.locked_mods & (caps ? caps : LockMask)) != 0, (state.locked_mods & num) != 0};
}

}  // namespace vor::lyr1::test
