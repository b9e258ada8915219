#include "platform/ui/keys.h"

#include "platform/ui/x11_locks.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <map>
#include <optional>
#include <mutex>

namespace vor::ui {
namespace {

// Native modifier bits of X11 and of the usual Wayland keymaps.
constexpr quint32 kLockMask = 0x02;
constexpr quint32 kMod2Mask = 0x10;  // Num Lock

struct KeyRecord {
  bool down = false;
  bool toggled = false;
};

// The X server's lock of a Qt lock key, where there is one.
std::optional<x11::Lock> serverLockOf(int key) {
  if (key == Qt::Key_CapsLock) return x11::Lock::Caps;
  if (key == Qt::Key_NumLock) return x11::Lock::Num;
  return std::nullopt;
}

// Lamp state of the first keyboard lamp named "*::<name>", if any.
std::optional<bool> keyboardLamp(const char* name) {
  const QDir leds(QStringLiteral("/sys/class/leds"));
  const QStringList entries = leds.entryList({QStringLiteral("*::") + QLatin1String(name)}, QDir::Dirs | QDir::System);
  for (const QString& entry : entries) {
    QFile f(leds.filePath(entry) + QStringLiteral("/brightness"));
    if (f.open(QIODevice::ReadOnly)) return f.readAll().trimmed() != "0";
  }
  return std::nullopt;
}

class KeyTracker : public QObject {
 public:
  KeyTracker() {
    keys_[Qt::Key_CapsLock].toggled = keyboardLamp("capslock").value_or(false);
    keys_[Qt::Key_NumLock].toggled = keyboardLamp("numlock").value_or(false);
    keys_[Qt::Key_ScrollLock].toggled = keyboardLamp("scrolllock").value_or(false);
  }

  std::int16_t state(int key) {
    // The X server knows the lock for certain; asked outside the lock.
    std::optional<bool> server;
    if (const auto lock = serverLockOf(key)) server = x11::lockOn(*lock);
    std::lock_guard lk(mutex_);
    const KeyRecord r = keys_[key];
    const bool toggled = server.value_or(r.toggled);
    return static_cast<std::int16_t>((r.down ? 0x8000 : 0) | (toggled ? 1 : 0));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (isPropagation(watched, key)) return false;
    lastEvent_ = key;
    lastType_ = key->type();
    lastReceiver_ = watched;
    std::lock_guard lk(mutex_);
    KeyRecord& r = keys_[key->key()];
    if (key->type() == QEvent::KeyPress) {
      if (!key->isAutoRepeat()) r.toggled = !r.toggled;
      r.down = true;
    } else if (!key->isAutoRepeat()) {
      r.down = false;
    }
    if (!nativeBits_) {
      const QString platform = QGuiApplication::platformName();
      nativeBits_ = platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    }
    // The native bits describe the state before this event, so the lock
    // key's own event is left to the counting above.
    if (*nativeBits_) {
      const quint32 bits = key->nativeModifiers();
      if (key->key() != Qt::Key_CapsLock) keys_[Qt::Key_CapsLock].toggled = bits & kLockMask;
      if (key->key() != Qt::Key_NumLock) keys_[Qt::Key_NumLock].toggled = bits & kMod2Mask;
    }
    return false;
  }

 private:
  // A key event is offered to its window, then to the focus widget, then to
  // each parent until one accepts it; the application's filter sees every
  // offer, and only the first may count.
  bool isPropagation(QObject* watched, const QKeyEvent* key) const {
    if (key != lastEvent_ || key->type() != lastType_ || !lastReceiver_) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    if (auto* window = qobject_cast<QWindow*>(lastReceiver_.data())) return widget->window()->windowHandle() == window;
    auto* previous = qobject_cast<QWidget*>(lastReceiver_.data());
    return previous && widget != previous && widget->isAncestorOf(previous);
  }

  std::mutex mutex_;
  std::map<int, KeyRecord> keys_;
  std::optional<bool> nativeBits_;  // whether the native modifiers can be read; known at the first event
  const QKeyEvent* lastEvent_ = nullptr;
  QEvent::Type lastType_ = QEvent::None;
  QPointer<QObject> lastReceiver_;
};

KeyTracker* g_tracker = nullptr;
bool g_trackerInstalled = false;
std::mutex g_trackerMutex;

// The tracker lives as long as the application; made before there is one,
// it knows the lamps only until the application exists.
KeyTracker* tracker() {
  std::lock_guard lk(g_trackerMutex);
  if (!g_tracker) g_tracker = new KeyTracker;
  auto* app = QCoreApplication::instance();
  if (app && !g_trackerInstalled) {
    g_trackerInstalled = true;
    g_tracker->moveToThread(app->thread());
    g_tracker->setParent(app);
    app->installEventFilter(g_tracker);
    QObject::connect(g_tracker, &QObject::destroyed, [] {
      std::lock_guard lk(g_trackerMutex);
      g_tracker = nullptr;
      g_trackerInstalled = false;
    });
  }
  return g_tracker;
}

int qtKeyOf(LockKey key) {
  switch (key) {
    case LockKey::CapsLock: return Qt::Key_CapsLock;
    case LockKey::NumLock: return Qt::Key_NumLock;
    default: return Qt::Key_ScrollLock;
  }
}

}  // namespace

void trackKeys() { tracker(); }

std::int16_t keyState(int qtKey) { return tracker()->state(qtKey); }

bool lockKeyOn(LockKey key) { return keyState(qtKeyOf(key)) & 1; }

bool pressLockKey(LockKey key) {
  tracker();
  const auto lock = serverLockOf(qtKeyOf(key));
  if (!lock) return false;
  const std::optional<bool> on = x11::lockOn(*lock);
  return on && x11::setLock(*lock, !*on);
}

}  // namespace vor::ui
