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

void SlotTable::disarm(int slot) { at(slot).armed = false; }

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
  for (Slot& s : slots_)
    if (s.armed && s.counter < std::numeric_limits<std::int32_t>::max()) ++s.counter;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (!s.armed) {
      if (options_.zeroIdleCounters) s.counter = 0;
      continue;
    }
    if (!s.handler || s.counter < s.threshold) continue;
    // A copy: the handler may replace its own slot's handler.
    Handler handler = s.handler;
    handler();
    if (options_.zeroAfterRun) slots_[i].counter = 0;
  }
  return true;
}

void SlotTable::runPosted(const std::shared_ptr<Link>& link) {
  link->pending = false;
  if (!link->live) return;
  const bool outermost = !link->running.exchange(true);
  link->table->tick();
  if (outermost) link->running = false;
}

void SlotTable::start(clock::Clock& clock, Post post) {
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
