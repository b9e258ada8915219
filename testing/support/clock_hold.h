// Holds a test clock for a scope and lets it run again when the scope ends,
// however the scope is left (an early return of a failed wait too): for the
// clocks of testing/support that move themselves, through their pause()
// and resume().
#pragma once

namespace vor::testsupport {

template <class MovingClock>
class ClockHold {
 public:
  explicit ClockHold(MovingClock& clock) : clock_(clock) { clock_.pause(); }
  ~ClockHold() { clock_.resume(); }
  ClockHold(const ClockHold&) = delete;
  ClockHold& operator=(const ClockHold&) = delete;

 private:
  MovingClock& clock_;
};

}  // namespace vor::testsupport
