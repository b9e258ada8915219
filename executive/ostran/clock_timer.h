// A form's timer control on the process clock (vor::clock): `tick` runs on
// the thread `post` hands it to (the user-interface thread) every interval
// while the timer is enabled. A tick that falls due while the previous one
// is still waiting or running is dropped: late ticks never pile up.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vor::ostran {

class ClockTimer {
 public:
  using Post = std::function<void(std::function<void()>)>;
  ClockTimer(std::chrono::milliseconds interval, std::function<void()> tick, Post post);
  ~ClockTimer();
  ClockTimer(const ClockTimer&) = delete;
  ClockTimer& operator=(const ClockTimer&) = delete;

  void setEnabled(bool enabled);
  bool enabled() const;

 private:
  struct Table;
  std::unique_ptr<Table> table_;
  Post post_;
};

}  // namespace vor::ostran
