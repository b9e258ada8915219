// Built alone (outside the library's unity source): the X headers below
// define macros that would break any Qt code after them.
#include "platform/ui/x11_locks.h"
#include "platform/ui/display_loss.h"

#include <QGuiApplication>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace vor::ui::x11 {
namespace {

// This application's own X connection, on its user-interface thread only
// (Xlib calls on it from other threads would race the toolkit's).
Display* display() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app || QThread::currentThread() != app->thread()) return nullptr;
  // A call on a connection that has broken ends the process at once.
  if (displayLost()) return nullptr;
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  Display* d = x11 ? x11->display() : nullptr;
  if (!d) return nullptr;
  // The extension is asked for once per connection.
  static Display* checked = nullptr;
  static bool present = false;
  if (checked != d) {
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    present = XkbQueryExtension(d, &opcode, &event, &error, &major, &minor);
    checked = d;
  }
  return present ? d : nullptr;
}

// The modifier the keyboard map gives the lock's key. Caps Lock is the
// core Lock modifier where the map names none; Num Lock's differs between
// maps (usually Mod2), so it is never guessed.
unsigned int maskOf(Display* d, Lock lock) {
  if (lock == Lock::Caps) {
    const unsigned int mask = XkbKeysymToModifiers(d, XK_Caps_Lock);
    return mask ? mask : LockMask;
  }
  return XkbKeysymToModifiers(d, XK_Num_Lock);
}

}  // namespace

std::optional<bool> lockOn(Lock lock) {
  Display* d = display();
  if (!d) return std::nullopt;
  const unsigned int mask = maskOf(d, lock);
  if (!mask) return std::nullopt;
  XkbStateRec state{};
  if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return std::nullopt;
  return (state.locked_mods & mask) != 0;
}

bool setLock(Lock lock, bool on) {
  Display* d = display();
  if (!d) return false;
  const unsigned int mask = maskOf(d, lock);
  if (!mask) return false;
  if (!XkbLockModifiers(d, XkbUseCoreKbd, mask, on ? mask : 0)) return false;
  // Done before anyone reads the state again.
  XSync(d, False);
  return true;
}

}  // namespace vor::ui::x11
