#include "platform/windows/registry.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/windows/broker.h"
#include "platform/windows/window_snapshot.h"
#include "platform/sanitizer/handover.h"

namespace vor::windows {
namespace detail {
namespace {

// One posted message on its way to the UI thread. A QEvent and not a job of
// the bus apartment: the apartment runs its jobs inside bus waits, while
// posted events wait for the event loop, so a message posted while the UI
// thread is inside a bus call is handled only after the outermost call has
// returned, as the suite's programs expect.
class PostedMessage : public QEvent {
 public:
  static QEvent::Type kind() {
    static const int type = QEvent::registerEventType();
    return static_cast<QEvent::Type>(type);
  }
  PostedMessage(Handle h, std::uint64_t serial, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam,
                pid_t sender)
      : QEvent(kind()), handle(h), serial(serial), msg(msg), wParam(wParam), lParam(lParam), sender(sender) {}

  Handle handle;
  std::uint64_t serial;
  std::uint32_t msg;
  std::int64_t wParam;
  std::int64_t lParam;
  pid_t sender;
};

// Several messages for one window, posted at once and handled in turn.
class PostedMessages : public QEvent {
 public:
  static QEvent::Type kind() {
    static const int type = QEvent::registerEventType();
    return static_cast<QEvent::Type>(type);
  }
  PostedMessages(Handle h, std::uint64_t serial, std::vector<Message> messages, pid_t sender)
      : QEvent(kind()), handle(h), serial(serial), messages(std::move(messages)), sender(sender) {}

  Handle handle;
  std::uint64_t serial;
  std::vector<Message> messages;
  pid_t sender;
};

// The sender of the message whose handler runs on this thread now.
thread_local pid_t t_sender = 0;

class MessageDispatcher : public QObject {
 public:
  bool event(QEvent* e) override {
    takeOver(e);  // before reading anything of an event another thread made
    if (e->type() == PostedMessages::kind()) {
      // Each is delivered as a post of its own would be: a handler that
      // ends the window drops the rest.
      auto* m = static_cast<PostedMessages*>(e);
      for (const Message& one : m->messages)
        Registry::instance().deliver(m->handle, m->serial, one.msg, one.wParam, one.lParam, m->sender);
      return true;
    }
    if (e->type() != PostedMessage::kind()) return QObject::event(e);
    auto* m = static_cast<PostedMessage*>(e);
    Registry::instance().deliver(m->handle, m->serial, m->msg, m->wParam, m->lParam, m->sender);
    return true;
  }
};

// Monotonic clock time is the same for every process of the machine, so
// orders taken in different processes compare.
std::int64_t monotonicNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Registry& Registry::instance() {
  // Never destroyed: windows may unregister during static destruction.
  static Registry* r = new Registry();
  return *r;
}

Registry::Registry() : pid_(::getpid()) {
  auto* app = QCoreApplication::instance();
  if (!app) throw std::logic_error("vor::windows needs a QCoreApplication");
  dispatcher_ = new MessageDispatcher();
  dispatcher_->moveToThread(app->thread());
}

Handle Registry::add(std::string caption, Handler handler, WindowOptions options) {
  std::lock_guard lk(mutex_);
  if (options.owner && !windows_.count(options.owner))
    throw std::invalid_argument(fmt::format("owner {:#x} is not a window of this process", options.owner));
  if (pid_ <= 0 || pid_ > static_cast<pid_t>(0x7fffffffu >> kNumberBits))
    throw std::runtime_error(fmt::format("process id {} does not fit a window handle", pid_));
  Handle h = 0;
  for (Handle tries = 0; tries < kNumberMask && !h; ++tries) {
    lastNumber_ = lastNumber_ % kNumberMask + 1;
    const Handle candidate = (Handle(pid_) << kNumberBits) | lastNumber_;
    if (!windows_.count(candidate)) h = candidate;
  }
  if (!h) throw std::runtime_error(fmt::format("this process has {} windows already", kNumberMask));
  Entry e;
  e.caption = std::move(caption);
  if (handler) e.handler = std::make_shared<Handler>(std::move(handler));
  e.owner = options.owner;
  e.messageOnly = options.messageOnly;
  e.order = lastOrder_ = std::max(monotonicNow(), lastOrder_ + 1);
  e.serial = ++lastSerial_;
  windows_.emplace(h, std::move(e));
  return h;
}

bool Registry::setCaption(Handle h, std::string caption) {
  std::lock_guard lk(mutex_);
  auto it = windows_.find(h);
  if (it == windows_.end()) return false;
  it->second.caption = std::move(caption);
  return true;
}

bool Registry::remove(Handle h) {
  // Handlers go after the lock is released: their captures may be windows
  // that unregister themselves when destroyed.
  std::vector<std::shared_ptr<Handler>> gone;
  {
    std::lock_guard lk(mutex_);
    if (!windows_.count(h)) return false;
    std::vector<Handle> pending{h};
    while (!pending.empty()) {
      const Handle next = pending.back();
      pending.pop_back();
      auto it = windows_.find(next);
      if (it == windows_.end()) continue;
      gone.push_back(std::move(it->second.handler));
      windows_.erase(it);
      for (const auto& [owned, e] : windows_)
        if (e.owner == next) pending.push_back(owned);
    }
  }
  return true;
}

std::vector<WindowInfo> Registry::topLevel() const {
  std::vector<WindowInfo> out;
  {
    std::lock_guard lk(mutex_);
    for (const auto& [h, e] : windows_)
      if (!e.messageOnly) out.push_back(WindowInfo{h, e.caption, e.order});
  }
  std::sort(out.begin(), out.end(), [](const WindowInfo& a, const WindowInfo& b) { return a.order < b.order; });
  return out;
}

bool Registry::post(Handle h, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam, pid_t sender) {
  std::uint64_t serial;
  {
    std::lock_guard lk(mutex_);
    auto it = windows_.find(h);
    if (it == windows_.end()) return false;
    serial = it->second.serial;
  }
  if (msg != 0) QCoreApplication::postEvent(dispatcher_, handOverEvent(new PostedMessage(h, serial, msg, wParam, lParam, sender)));
  return true;
}

bool Registry::post(Handle h, std::span<const Message> messages, pid_t sender) {
  std::uint64_t serial;
  {
    std::lock_guard lk(mutex_);
    auto it = windows_.find(h);
    if (it == windows_.end()) return false;
    serial = it->second.serial;
  }
  std::vector<Message> delivered;
  delivered.reserve(messages.size());
  for (const Message& m : messages)
    if (m.msg != 0) delivered.push_back(m);
  if (!delivered.empty())
    QCoreApplication::postEvent(dispatcher_, handOverEvent(new PostedMessages(h, serial, std::move(delivered), sender)));
  return true;
}

void Registry::deliver(Handle h, std::uint64_t serial, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam,
                       pid_t sender) {
  std::shared_ptr<Handler> handler;
  std::string caption;
  {
    std::lock_guard lk(mutex_);
    auto it = windows_.find(h);
    if (it == windows_.end() || it->second.serial != serial) return;  // the window has gone
    handler = it->second.handler;
    if (msg == kSnapshotMessage) caption = it->second.caption;
  }
  // The tests' snapshot is the window layer's own, for every window.
  if (msg == kSnapshotMessage) {
    try {
      writeSnapshot(h, caption);
    } catch (const std::exception& e) {
      qWarning("vor::windows: the snapshot of window %#x failed: %s", h, e.what());
    }
    return;
  }
  if (!handler) return;
  // A handler may run a nested loop that delivers further messages.
  struct SenderScope {
    pid_t outer = t_sender;
    explicit SenderScope(pid_t s) { t_sender = s; }
    ~SenderScope() { t_sender = outer; }
  } scope(sender);
  try {
    (*handler)(msg, wParam, lParam);
  } catch (const std::exception& e) {
    qWarning("vor::windows: the handler of window %#x ended message %#x with an exception: %s", h, msg, e.what());
  } catch (...) {
    qWarning("vor::windows: the handler of window %#x ended message %#x with an unknown exception", h, msg);
  }
}

}  // namespace detail

Handle registerWindow(std::string caption, Handler handler, WindowOptions options) {
  auto& registry = detail::Registry::instance();
  // Before the window exists, so that it is on the bus as soon as it is
  // registered.
  detail::Broker::instance();
  return registry.add(std::move(caption), std::move(handler), options);
}

bool setCaption(Handle window, std::string caption) {
  return detail::Registry::instance().setCaption(window, std::move(caption));
}

bool unregisterWindow(Handle window) { return detail::Registry::instance().remove(window); }

pid_t messageSender() { return detail::t_sender; }

}  // namespace vor::windows
