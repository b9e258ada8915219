// A manual-reset event that poll() can wait on together with a device: the
// stand-in for the Windows events the serial threads wait on. Set stays set
// until reset; every waiter sees it. Safe to use from any thread.
#pragma once

#include <chrono>

namespace vor::serial {

class Event {
 public:
  explicit Event(bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  bool isSet() const;
  // Waits until set; false when `timeout` passed first (a negative timeout
  // waits for ever). Real time: callers that need the suite's clock wait in
  // slices.
  bool wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) const;

  // Readable while the event is set.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace vor::serial
