// Event objects of the library and the YOL_HANDLE values callers hold them
// by. An event is auto-reset: a wait that sees it set takes the signal.
//
// Ownership is shared: a handle value counts its holders (the caller that
// created it, every member of the library that took it), closing drops one
// hold, and the value stays valid until the last hold is gone. The object
// itself lives on while a thread still waits on it or a notice may set it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/clock/clock.h"
#include "support_library/yol/include/yol_registry.h"

namespace vor::yol {

class Event {
 public:
  void set();
  // Takes the signal once it is set. A timeout runs on the suite's clock;
  // nullopt waits without limit. False when the time ran out.
  bool wait(std::optional<clock::Duration> timeout);

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool set_ = false;
};

class HandleTable {
 public:
  // A new handle value for `event`, with one hold.
  YOL_HANDLE add(std::shared_ptr<Event> event);
  // The event of a valid handle, else null.
  std::shared_ptr<Event> find(YOL_HANDLE handle) const;
  // One more hold, one less; false for a value that is not a valid handle.
  bool hold(YOL_HANDLE handle);
  bool release(YOL_HANDLE handle);

 private:
  struct Entry {
    std::shared_ptr<Event> event;
    int holds = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::uintptr_t, Entry> entries_;
  std::uintptr_t next_ = 0x104;  // never 0; never reused
};

// One hold of a handle, kept by a member of the library and released when
// the last copy of it goes.
class EventHold {
 public:
  // A new event and its handle, held by the returned hold alone.
  static std::shared_ptr<EventHold> create();
  // A further hold of a caller's handle; null when it is not valid.
  static std::shared_ptr<EventHold> take(YOL_HANDLE handle);

  ~EventHold();
  EventHold(const EventHold&) = delete;
  EventHold& operator=(const EventHold&) = delete;

  YOL_HANDLE handle() const { return handle_; }
  const std::shared_ptr<Event>& event() const { return event_; }

 private:
  EventHold(std::shared_ptr<HandleTable> table, YOL_HANDLE handle, std::shared_ptr<Event> event);
  std::shared_ptr<HandleTable> table_;
  YOL_HANDLE handle_;
  std::shared_ptr<Event> event_;
};

}  // namespace vor::yol
