// The lock keys on the X server this application draws on, through the X
// keyboard extension: the server's lock state, and a lock set or cleared as
// a press of the key would. Only where the application talks to an X server
// (the xcb platform) and only on its user-interface thread; elsewhere
// nothing is known and nothing is changed. Scroll Lock has no lock modifier
// of its own and is never handled here.
//
// Internal to vor_ui (keys.cpp); kept apart because the X headers define
// names (None, Bool, KeyPress ...) that clash with Qt's.
#pragma once

#include <optional>

namespace vor::ui::x11 {

enum class Lock { Caps, Num };

// Whether the lock is on, as the X server reports it; nullopt without one.
std::optional<bool> lockOn(Lock lock);

// Sets the lock on or off; false where it cannot be (no X server, no
// keyboard extension, no modifier for the key in the keyboard map).
bool setLock(Lock lock, bool on);

}  // namespace vor::ui::x11
