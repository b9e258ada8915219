// A manual-reset event for the typer's worker threads: set stays set until
// reset, and a waiter can also give up when its thread is told to stop.
#pragma once

#include <condition_variable>
#include <mutex>

namespace vor::typer {

class WorkerEvent {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    cv_.notify_all();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
  }
  // Waits until set or until `stop` holds (checked whenever the event is set).
  template <class Stop>
  void wait(Stop stop) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return set_ || stop(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace vor::typer
