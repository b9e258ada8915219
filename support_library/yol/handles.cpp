// The library's event objects and their handles.
#include "support_library/yol/handles.h"

#include "platform/settings/settings.h"
#include "support_library/yol/frame.h"

namespace vor::yol {

// Setting an event that is already set changes nothing: two calls with no wait between them leave
// one signal. All waiters wake, but the first to get the mutex clears the flag and the others go
// on waiting.
void Event::set() {
  {
    std::lock_guard lk(mutex_);
    set_ = true;
  }
  cv_.notify_all();
}

bool Event::wait(std::optional<clock::Duration> timeout) {
  std::unique_lock lk(mutex_);
  const auto isSet = [this] { return set_; };
  if (!timeout) {
    // The predicate is tested before blocking, so a signal set earlier is taken at once and
    // spurious wakeups are ignored.
    cv_.wait(lk, isSet);
  } else if (!clock::Clock::current().waitFor(lk, cv_, *timeout, isSet)) {
    return false;
  }
  // Still under the mutex that the predicate was tested with, so one signal releases one wait.
  set_ = false;
  return true;
}

YOL_HANDLE HandleTable::add(std::shared_ptr<Event> event) {
  std::lock_guard lk(mutex_);
  const std::uintptr_t value = next_;
  // Values run 0x104, 0x108, 0x10C and so on. As none is used twice, a closed handle cannot come
  // to name a newer event.
  next_ += 4;
  entries_[value] = Entry{std::move(event), 1};
  return reinterpret_cast<YOL_HANDLE>(value);
}

std::shared_ptr<Event> HandleTable::find(YOL_HANDLE handle) const {
  std::lock_guard lk(mutex_);
  const auto it = entries_.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == entries_.end() ? nullptr : it->second.event;
}

bool HandleTable::hold(YOL_HANDLE handle) {
  std::lock_guard lk(mutex_);
  const auto it = entries_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == entries_.end()) return false;
  ++it->second.holds;
  return true;
}

bool HandleTable::release(YOL_HANDLE handle) {
  // Declared before the lock guard, so it is destroyed after it: if this was the last reference,
  // the event's destructor runs with the table unlocked.
  std::shared_ptr<Event> last;  // let go outside the lock
  std::lock_guard lk(mutex_);
  const auto it = entries_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == entries_.end()) return false;
  if (--it->second.holds == 0) {
    last = std::move(it->second.event);
    entries_.erase(it);
  }
  return true;
}

EventHold::EventHold(std::shared_ptr<HandleTable> table, YOL_HANDLE handle, std::shared_ptr<Event> event)
    : table_(std::move(table)), handle_(handle), event_(std::move(event)) {}

// The hold shares ownership of the table, so this release works even after the frame has gone.
EventHold::~EventHold() { table_->release(handle_); }

std::shared_ptr<EventHold> EventHold::create() {
  const auto& table = Frame::get().handles();
  auto event = std::make_shared<Event>();
  const YOL_HANDLE handle = table->add(event);
  return std::shared_ptr<EventHold>(new EventHold(table, handle, std::move(event)));
}

std::shared_ptr<EventHold> EventHold::take(YOL_HANDLE handle) {
  const auto& table = Frame::get().handles();
  auto event = table->find(handle);
  // The table is unlocked between find() and hold(), so another thread may close the last hold in
  // between; hold() then fails and nothing is taken.
  if (!event || !table->hold(handle)) return nullptr;
  return std::shared_ptr<EventHold>(new EventHold(table, handle, std::move(event)));
}

}  // namespace vor::yol

using namespace vor::yol;

// The new handle starts with one hold, the caller's, which YolCloseHandle() gives back.
YOL_HANDLE YolCreateEvent(void) { return Frame::get().handles()->add(std::make_shared<Event>()); }

YOL_BOOL YolSetEvent(YOL_HANDLE event) {
  const auto e = Frame::get().handles()->find(event);
  if (!e) {
    YolSetLastError(vor::settings::kInvalidHandle);
    return YOL_FALSE;
  }
  e->set();
  return YOL_TRUE;
}

std::uint32_t YolWaitForEvent(YOL_HANDLE event, std::uint32_t milliseconds) {
  // The caller's hold may be closed by another thread while this one waits:
  // the wait keeps the object itself.
  const auto e = Frame::get().handles()->find(event);
  if (!e) {
    YolSetLastError(vor::settings::kInvalidHandle);
    return YOL_WAIT_FAILED;
  }
  std::optional<vor::clock::Duration> timeout;
  // YOL_INFINITE leaves the timeout empty, which wait() takes as no limit.
  if (milliseconds != YOL_INFINITE) timeout = std::chrono::milliseconds(milliseconds);
  return e->wait(timeout) ? YOL_WAIT_OBJECT_0 : YOL_WAIT_TIMEOUT;
}

YOL_BOOL YolCloseHandle(YOL_HANDLE handle) {
  // Drops one hold only. If a library member took the handle too, its value stays valid until that
  // member lets go.
  if (!Frame::get().handles()->release(handle)) {
    YolSetLastError(vor::settings::kInvalidHandle);
    return YOL_FALSE;
  }
  return YOL_TRUE;
}
