// A table of delay slots driven by one periodic tick: the way the server,
// the typers, the executive and the console do their deferred, retried and
// periodic work on their user-interface thread.
//
// Each slot has an armed flag, a counter and a threshold in ticks, and may
// have a handler. A tick adds one to the counter of every armed slot, then
// looks at the slots in ascending order: a disarmed slot's counter goes back
// to 0 (unless the table keeps idle counters), an armed slot with a handler
// whose counter has reached its threshold runs the handler. A handler that
// arms a higher slot has that slot looked at in the same pass, with counter
// 0. Whether the table zeroes a slot's counter after its handler ran, or the
// handler looks after its own counter, is the table's choice (Options).
//
// The tick comes from vor::clock and is handed to the owner's thread through
// a post function (a window's message queue, the bus apartment); at most one
// tick is ever waiting there. Ticks that fall due while a tick runs are
// either coalesced into one tick after it or dropped (BusyPolicy). A tick
// that arrives while a handler waits in a nested loop is always dropped.
//
// Qt's keyword macro `slots` would swallow this namespace's name. Every Qt
// target has <QtCore> first (its precompiled header), so this header takes
// the macro away for the rest of the translation unit: Qt code that includes
// it writes Q_SLOTS, as Qt's own headers do.
#pragma once

#ifdef slots
#undef slots
#endif

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/clock/clock.h"

namespace vor::slots {

enum class BusyPolicy {
  // Ticks that fall due while a tick runs or waits to run become one tick,
  // run as soon as the owner's thread is free again.
  Coalesce,
  // Ticks that fall due while a tick runs or waits to run are lost; the next
  // tick is the next one that falls due with the owner idle.
  Drop,
};

struct Options {
  int slots = 20;
  clock::Duration period = std::chrono::milliseconds(100);
  BusyPolicy busy = BusyPolicy::Coalesce;
  // The table sets a slot's counter to 0 after its handler ran. Off: the
  // handler sets the counter (or disarms the slot) itself.
  bool zeroAfterRun = true;
  // Disarmed slots have their counter set to 0 on every tick. Off: their
  // counters keep whatever they last held.
  bool zeroIdleCounters = true;
  // Each armed slot counts its tick when the pass reaches it, not all at
  // the start of the pass: a slot that a lower slot's handler arms counts
  // that same tick already.
  bool countOnVisit = false;
};

// What a slot's own counter and armed flag become after its handler ran,
// where a table mixes slots of different kinds.
enum class AfterRun {
  Table,          // as Options::zeroAfterRun says
  ZeroCounter,    // periodic: counter 0, still armed
  ZeroAndDisarm,  // one-shot: counter 0, disarmed (also when the handler re-armed it)
  Keep,           // the handler looks after both itself
};

class SlotTable {
 public:
  using Handler = std::function<void()>;
  // Hands a job to the owner's thread; may be called from any thread. An
  // empty function runs ticks on the clock's timer context itself.
  using Post = std::function<void(std::function<void()>)>;

  explicit SlotTable(Options options = {});
  ~SlotTable();
  SlotTable(const SlotTable&) = delete;
  SlotTable& operator=(const SlotTable&) = delete;

  int size() const { return static_cast<int>(slots_.size()); }
  const Options& options() const { return options_; }

  // Slot numbers outside 0..size()-1 throw std::out_of_range.
  void setHandler(int slot, Handler handler);
  void setThreshold(int slot, std::int32_t ticks);
  std::int32_t threshold(int slot) const;
  void setCounter(int slot, std::int32_t ticks);
  std::int32_t counter(int slot) const;
  bool armed(int slot) const;

  // Arms the slot and restarts its count (arming an armed slot restarts it
  // too); the second form sets the threshold first.
  void arm(int slot);
  void arm(int slot, std::int32_t threshold);
  // Disarms the slot; its counter is left to the next tick.
  void disarm(int slot);
  // Arms the slot with a new threshold and leaves its counter as it is.
  void armKeepingCount(int slot, std::int32_t threshold);
  // Disarms every slot and zeroes every counter; thresholds and handlers stay.
  void clear();

  // The slot's kind (Table unless set).
  void setAfterRun(int slot, AfterRun after);
  // While `hold` answers true the armed slot's counter is set to 0 on each
  // tick and its handler does not run. An empty function holds nothing.
  void setHold(int slot, std::function<bool()> hold);

  // One tick, on the owner's thread. Returns false when it was dropped
  // because a tick is already running further down the stack.
  bool tick();
  // Number of ticks run so far (not counting dropped ones).
  std::uint64_t ticks() const { return ticks_; }

  // Ticks every period of `clock` until stop() or destruction.
  void start(clock::Clock& clock, Post post = {});
  // Stops the ticks; a tick already handed to the owner's thread is ignored.
  // Call on the owner's thread.
  void stop();
  bool started() const { return timer_ != 0; }

 private:
  struct Slot {
    bool armed = false;
    std::int32_t counter = 0;
    std::int32_t threshold = 0;
    Handler handler;
    AfterRun after = AfterRun::Table;
    std::function<bool()> hold;
  };
  // Shared with the clock's timer and with ticks waiting on the owner's
  // thread, so that neither touches a table that has gone.
  struct Link {
    std::atomic<bool> pending{false};
    std::atomic<bool> running{false};
    std::atomic<bool> live{true};
    SlotTable* table = nullptr;
  };

  Slot& at(int slot);
  const Slot& at(int slot) const;
  void fromClock();
  static void runPosted(const std::shared_ptr<Link>& link);

  Options options_;
  std::vector<Slot> slots_;
  bool inTick_ = false;
  std::uint64_t ticks_ = 0;
  clock::Clock* clock_ = nullptr;
  clock::TimerId timer_ = 0;
  std::shared_ptr<Link> link_;
};

}  // namespace vor::slots
