/*
 * Counts ticks for armed slots and runs the handlers that have come due. A timer callback built in
 * start() filters each due tick through the flags of the shared Link and hands on runPosted(),
 * which checks that the table still lives and calls tick(). The slots have no lock, so handlers
 * and setters belong on the thread that ticks; the atomic flags in Link are what the timer side
 * reads.
 */
#include "platform/slots/slots.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace vor::slots {

SlotTable::SlotTable(Options options) : options_(options) {
  if (options_.slots <= 0) throw std::invalid_argument("a slot table needs at least one slot");
  if (options_.period <= clock::Duration::zero()) throw std::invalid_argument("a slot table needs a positive period");
  slots_.resize(static_cast<std::size_t>(options_.slots));
}

SlotTable::~SlotTable() { stop(); }

SlotTable::Slot& SlotTable::at(int slot) {
  if (slot < 0 || slot >= size()) throw std::out_of_range("no slot " + std::to_string(slot));
  return slots_[static_cast<std::size_t>(slot)];
}

const SlotTable::Slot& SlotTable::at(int slot) const {
  if (slot < 0 || slot >= size()) throw std::out_of_range("no slot " + std::to_string(slot));
  return slots_[static_cast<std::size_t>(slot)];
}

void SlotTable::setHandler(int slot, Handler handler) { at(slot).handler = std::move(handler); }
void SlotTable::setThreshold(int slot, std::int32_t ticks) { at(slot).threshold = ticks; }
std::int32_t SlotTable::threshold(int slot) const { return at(slot).threshold; }
void SlotTable::setCounter(int slot, std::int32_t ticks) { at(slot).counter = ticks; }
std::int32_t SlotTable::counter(int slot) const { return at(slot).counter; }
bool SlotTable::armed(int slot) const { return at(slot).armed; }

void SlotTable::arm(int slot) {
  Slot& s = at(slot);
  s.armed = true;
  s.counter = 0;
}

void SlotTable::arm(int slot, std::int32_t threshold) {
  at(slot).threshold = threshold;
  arm(slot);
}

void SlotTable::armKeepingCount(int slot, std::int32_t threshold) {
  Slot& s = at(slot);
  s.threshold = threshold;
  s.armed = true;
}

void SlotTable::disarm(int slot) { at(slot).armed = false; }

void SlotTable::setAfterRun(int slot, AfterRun after) { at(slot).after = after; }
void SlotTable::setHold(int slot, std::function<bool()> hold) { at(slot).hold = std::move(hold); }

void SlotTable::clear() {
  for (Slot& s : slots_) {
    s.armed = false;
    s.counter = 0;
  }
}

bool SlotTable::tick() {
  if (inTick_) return false;
  inTick_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inTick_};
  ++ticks_;
  auto count = [](Slot& s) {
    // Stops at the largest int32 instead of overflowing, so a slot armed for very long stays due.
    if (s.armed && s.counter < std::numeric_limits<std::int32_t>::max()) ++s.counter;
  };
  // Counting before any handler runs means a slot armed later in this pass still holds 0: with
  // threshold 1 it waits for the next tick.
  if (!options_.countOnVisit)
    for (Slot& s : slots_) count(s);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (!s.armed) {
      if (options_.zeroIdleCounters) s.counter = 0;
      continue;
    }
    if (options_.countOnVisit) count(s);
    if (s.hold && s.hold()) {
      slots_[i].counter = 0;
      continue;
    }
    if (!s.handler || s.counter < s.threshold) continue;
    // A copy: the handler may replace its own slot's handler.
    Handler handler = s.handler;
    handler();
    Slot& after = slots_[i];
    // The kind is read after the handler returned, so a setAfterRun() made inside it already
    // applies to this run.
    switch (after.after) {
      case AfterRun::Table:
        if (options_.zeroAfterRun) after.counter = 0;
        break;
      case AfterRun::ZeroCounter: after.counter = 0; break;
      case AfterRun::ZeroAndDisarm:
        after.counter = 0;
        after.armed = false;
        break;
      case AfterRun::Keep: break;
    }
  }
  return true;
}

void SlotTable::runPosted(const std::shared_ptr<Link>& link) {
  // Cleared before the tick, so that a tick falling due during a handler can still be posted under
  // Coalesce.
  link->pending = false;
  if (!link->live) return;
  // Only the outermost call clears the flag; a nested one doing so would let Drop post ticks while
  // the outer handler still runs.
  const bool outermost = !link->running.exchange(true);
  link->table->tick();
  if (outermost) link->running = false;
}

void SlotTable::start(clock::Clock& clock, Post post) {
  // Each start gets a fresh Link, so jobs queued by an earlier start find theirs dead and do
  // nothing.
  stop();
  link_ = std::make_shared<Link>();
  link_->table = this;
  clock_ = &clock;
  timer_ = clock.startTimer(options_.period, [link = link_, post = std::move(post), drop = options_.busy == BusyPolicy::Drop] {
    if (!link->live) return;
    if (drop && link->running) return;
    if (link->pending.exchange(true)) return;
    if (post)
      post([link] { runPosted(link); });
    else
      runPosted(link);
  });
}

void SlotTable::stop() {
  if (link_) link_->live = false;
  if (timer_) clock_->stopTimer(timer_);
  timer_ = 0;
  clock_ = nullptr;
  link_.reset();
}

}  // namespace vor::slots
