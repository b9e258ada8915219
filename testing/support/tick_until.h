// Runs a window's scheduler one tick at a time on a clock that otherwise
// holds still, until a condition holds.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock/clock.h"
#include "platform/slots/slots.h"
#include "testing/support/app_support.h"

namespace vor::testsupport {

// Runs the event loop until `done` holds, moving `clock` on by one period of
// `table` each time the table has run the tick the last move made due. The
// clock moves no faster than the table takes its ticks, so no time-out on
// it (a link's, a node's, a server start's) runs out while a busy machine
// keeps a thread waiting. False when `done` did not hold within `seconds`,
// as pumpUntil bounds it. `mayMove`, when given, holds the clock besides
// until it allows the next move: the caller's way to let a thread that runs
// in real time catch up with the clock first.
inline bool tickUntil(clock::ManualClock& clock, slots::SlotTable& table, const std::function<bool()>& done,
                      int seconds = 30, const std::function<bool()>& mayMove = {}) {
  std::uint64_t ran = table.ticks();
  bool moved = false;
  return pumpUntil(
      [&] {
        if (done()) return true;
        if ((!moved || table.ticks() > ran) && (!mayMove || mayMove())) {
          ran = table.ticks();
          moved = true;
          clock.advance(table.options().period);
        }
        return false;
      },
      seconds);
}

}  // namespace vor::testsupport
