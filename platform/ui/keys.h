// Key states the programs read from the platform: whether Caps Lock, Num
// Lock and Scroll Lock are on (status bar panels, the screen controls'
// typing rules) and the "pressed since?" test of a long pass (the Esc key);
// and a press of Caps Lock or Num Lock by the program (the Lyr1 station's
// lock panels).
//
// Where the application draws on an X server (the xcb platform), Caps Lock
// and Num Lock are the server's: read and set through the X keyboard
// extension (its lock request; Num Lock's modifier is the one the keyboard
// map gives the Num Lock key), on the user-interface thread. Elsewhere, and
// for Scroll Lock, Qt has no query for lock keys, so the state is learned
// from the key events this program receives (an application-wide event
// filter, installed by the first call):
//  - Caps Lock and Num Lock: from the native modifier bits of each key event
//    on Wayland (and on an X server without the keyboard extension: Lock
//    and Mod2); before the first key event, from the
//    keyboard lamps under /sys/class/leds when the kernel shows them, else
//    off.
//  - Scroll Lock, and the lock keys on other platforms: counted from presses
//    of the key since the first call.
// Limits without an X server: a lock key changed while another program has
// the keyboard is seen at this program's next key event; a Scroll Lock state
// set before the program started is seen only through the keyboard lamps;
// the program cannot press a lock key.
#pragma once

#include <cstdint>

namespace vor::ui {

enum class LockKey { CapsLock, NumLock, ScrollLock };

// Whether the lock key is on.
bool lockKeyOn(LockKey key);

// A key's state in the platform's shape: bit 15 set (a negative value) while
// the key is down, bit 0 toggled at each press; `qtKey` is a Qt::Key. For
// the lock keys bit 0 is the lock state.
std::int16_t keyState(int qtKey);

// Presses the lock key once (its lock toggles, as a press and release of
// the key would) and tells whether it could: only Caps Lock and Num Lock,
// only with an X server (see above). Without one nothing changes.
bool pressLockKey(LockKey key);

// Starts watching the keyboard (idempotent; every call above does it).
// Programs that test key states call it at start-up so that no press is
// missed.
void trackKeys();

}  // namespace vor::ui
