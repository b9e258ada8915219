// A window's one-shot timer on the process clock (vor::clock): armed with
// an interval, it fires once on the window's thread, through the window's
// post function, unless it is disarmed or armed anew before then.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/clock/clock.h"

namespace vor::nissel {

class OneShotTimer {
 public:
  using Post = std::function<void(std::function<void()>)>;
  OneShotTimer(Post post, std::function<void()> fire);
  ~OneShotTimer();
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // Arms the timer (again, from now); an interval of 0 leaves it disarmed.
  void arm(clock::Duration interval);
  void disarm();
  bool armed() const { return armed_; }
  clock::Duration interval() const { return interval_; }

 private:
  struct Shared;
  Post post_;
  std::function<void()> fire_;
  std::shared_ptr<Shared> shared_;
  bool armed_ = false;
  clock::Duration interval_{0};
  std::uint64_t generation_ = 0;
};

}  // namespace vor::nissel
