/*
 * Runs a periodic callback through a slot table with a single slot. The constructor installs and
 * arms the callback, and setEnabled starts or stops the table. Whether the timer is on is kept
 * nowhere but in the table.
 */
#include "executive/ostran/clock_timer.h"

#include "platform/clock/clock.h"
#include "platform/slots/slots.h"

namespace vor::ostran {

namespace {

slots::Options timerOptions(std::chrono::milliseconds interval) {
  slots::Options o;
  o.slots = 1;
  o.period = interval;
  o.busy = slots::BusyPolicy::Drop;
  return o;
}

}  // namespace

// One slot, due on every tick.
struct ClockTimer::Table {
  explicit Table(std::chrono::milliseconds interval) : t(timerOptions(interval)) {}
  slots::SlotTable t;
};

ClockTimer::ClockTimer(std::chrono::milliseconds interval, std::function<void()> tick, Post post)
    : table_(std::make_unique<Table>(interval)), post_(std::move(post)) {
  table_->t.setHandler(0, std::move(tick));
  table_->t.arm(0, 1);
}

// Defined here because deleting the table needs the complete Table type.
ClockTimer::~ClockTimer() = default;

void ClockTimer::setEnabled(bool enabled) {
  // A repeated call changes nothing, so enabling a running timer does not start it afresh.
  if (enabled == table_->t.started()) return;
  if (enabled)
    table_->t.start(clock::Clock::current(), post_);
  else
    table_->t.stop();
}

bool ClockTimer::enabled() const { return table_->t.started(); }

}  // namespace vor::ostran
