/*
 * Drives a sixteen-slot table at one tick a second and gives slots 0 to 11 their handlers. The
 * constructor binds each handler through install, which counts the run and swallows its
 * exceptions; a handler then resets or disarms its own slot and changes the shared ExecutiveState
 * or calls a hook. InitSchedulerSlots must set the thresholds and arm the starting slots before
 * ticks do useful work. After that, control passes between parts by arming slots: ReportLine arms
 * the log drain, and the first shutdown slot arms the second.
 */
#include "executive/ostran/scheduler.h"

#include <ctime>
#include <exception>

#include "configurator/common/schedule_record.h"
#include "executive/ostran/failures.h"
#include "platform/slots/slots.h"
#include "platform/values/convert.h"

namespace vor::ostran {

Day Today() {
  const std::time_t t = std::chrono::system_clock::to_time_t(clock::Clock::current().wallNow());
  std::tm tm{};
  ::localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0, so tm_year 125 with tm_mon 0 becomes January
  // 2025.
  return Day{std::chrono::year{tm.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
             std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

namespace {

slots::Options schedulerOptions() {
  slots::Options o;
  o.slots = kSchedulerSlots;
  o.period = std::chrono::seconds(1);
  o.busy = slots::BusyPolicy::Drop;
  // Each handler sets its own counter, as the slot plan says; a disarmed
  // slot's counter keeps its value.
  o.zeroAfterRun = false;
  o.zeroIdleCounters = false;
  return o;
}

}  // namespace

struct FileTransferScheduler::Table {
  slots::SlotTable t{schedulerOptions()};
};

FileTransferScheduler::FileTransferScheduler(ExecutiveState& state, Hooks hooks)
    : state_(state), hooks_(std::move(hooks)), table_(std::make_unique<Table>()) {
  // Slots without work: disarmed, counter 0.
  for (int slot : {kSlotIdle0, kSlotStartUp, kSlotTrayIcon})
    install(slot, [this, slot] {
      table_->t.disarm(slot);
      table_->t.setCounter(slot, 0);
    });

  // While no evaluation has finished, each due run only restarts the count. The run that settles
  // the automatic start leaves the slot armed, and the next due run disarms it. AutoStartDone is
  // set after the hook returns, so a hook that throws leaves it false.
  install(kSlotAutoStartGate, [this] {
    if (!state_.FirstEvaluationDone) {
      table_->t.setCounter(kSlotAutoStartGate, 0);  // waits for the first schedule evaluation
    } else if (state_.AutoStartDone) {
      table_->t.setCounter(kSlotAutoStartGate, 0);
      table_->t.disarm(kSlotAutoStartGate);
    } else if (state_.AutoStartMode >= 1 && state_.AutoStartMode <= 6) {
      call(hooks_.autoStartEmulators);
      state_.AutoStartDone = true;
      table_->t.setCounter(kSlotAutoStartGate, 0);
    } else {
      state_.AutoStartDone = true;
      table_->t.setCounter(kSlotAutoStartGate, 0);
    }
  });

  install(kSlotServerClosed, [this] {
    table_->t.disarm(kSlotServerClosed);
    state_.ServerClosedFlag = true;
    table_->t.setCounter(kSlotServerClosed, 0);
  });

  // The counter goes back to 0 before the hook runs, so an exception from the evaluation cannot
  // skip the reset.
  install(kSlotEvaluation, [this] {
    table_->t.setCounter(kSlotEvaluation, 0);
    call(hooks_.evaluateTransferSchedules);
  });

  install(kSlotBusyIndicator, [this] {
    table_->t.setCounter(kSlotBusyIndicator, 0);
    // Blinks the panel: empty text becomes the working text and any other text becomes empty.
    // Without a panel2 hook the text reads as empty, so the working text is written on each run.
    const std::string now = hooks_.panel2 ? hooks_.panel2() : std::string();
    if (hooks_.setPanel2) hooks_.setPanel2(now.empty() ? std::string(kWorkingText) : std::string());
  });

  install(kSlotReportedLines, [this] {
    // Disarmed before the drain: a line reported while the drain runs then finds the slot unarmed
    // and arms it again. Disarming afterwards could leave such a line waiting for the next report.
    table_->t.disarm(kSlotReportedLines);
    table_->t.setCounter(kSlotReportedLines, 0);
    for (const std::string& line : reported_.drain())
      if (hooks_.log) hooks_.log(line);
  });

  install(kSlotDayRoll, [this] {
    table_->t.setCounter(kSlotDayRoll, 0);
    const Day today = Today();
    if (today != state_.CurrentDay) {
      state_.CurrentDay = today;
      // Only raised here; this handler never clears it, so whoever acts on the new day has to.
      state_.DayChanged = true;
    }
  });

  install(kSlotReleaseServer, [this] {
    table_->t.disarm(kSlotReleaseServer);
    table_->t.setCounter(kSlotReleaseServer, 0);
    call(hooks_.releaseTransferServer);
  });

  install(kSlotShutdown1, [this] {
    table_->t.disarm(kSlotShutdown1);
    table_->t.setCounter(kSlotShutdown1, 0);
    if (hooks_.setPanel1) hooks_.setPanel1(std::string(kDisconnectingText));
    // The wait of three ticks, in place of the initial threshold of 5, lets the disconnecting text
    // show before the server is released and the frame unloaded.
    table_->t.arm(kSlotShutdown2, 3);
  });

  install(kSlotShutdown2, [this] {
    call(hooks_.releaseTransferServer);
    table_->t.disarm(kSlotShutdown2);
    call(hooks_.unloadFrame);
  });
}

FileTransferScheduler::~FileTransferScheduler() = default;

void FileTransferScheduler::install(int slot, std::function<void()> work) {
  table_->t.setHandler(slot, [this, slot, work = std::move(work)] {
    // Counted before the work starts, so runs() includes runs that failed.
    ++runs_[static_cast<std::size_t>(slot)];
    // A failing handler must not end the program or the pass: the other
    // due slots of this tick still run.
    try {
      work();
    } catch (const std::exception&) {
    }
  });
}

void FileTransferScheduler::call(const std::function<void()>& hook) const {
  if (hook) hook();
}

void FileTransferScheduler::InitSchedulerSlots() {
  for (int slot = 0; slot <= kLastDispatchedSlot; ++slot) table_->t.setThreshold(slot, kInitialThresholds[slot]);
  for (int slot = 0; slot < kSchedulerSlots; ++slot) table_->t.disarm(slot);
  for (int slot : {kSlotAutoStartGate, kSlotEvaluation, kSlotStartUp, kSlotDayRoll}) {
    // Armed without touching the counters.
    const std::int32_t kept = table_->t.counter(slot);
    table_->t.arm(slot);
    // arm() sets the counter to 0, so the kept value is put back: a slot that stood at 4 still
    // stands at 4.
    table_->t.setCounter(slot, kept);
  }
}

// Also false while held, and then the table is not ticked at all, so no counter moves.
bool FileTransferScheduler::SchedulerTick() { return !held_ && table_->t.tick(); }

void FileTransferScheduler::startTimer(clock::Clock& clock, PostFunction post) {
  if (!post) post = [](std::function<void()> job) { job(); };
  table_->t.start(clock, [this, post = std::move(post)](std::function<void()> tick) {
    post([this, tick = std::move(tick)] {
      // Tested when the posted job runs, not when the timer fires, so a tick queued before
      // hold(true) is dropped as well.
      if (!held_) tick();
    });
  });
}

void FileTransferScheduler::stopTimer() { table_->t.stop(); }

void FileTransferScheduler::ReportLine(std::string line) {
  // Pushed before the slot is armed, so a drain that follows the arming finds the line.
  reported_.push(std::move(line));
  if (!table_->t.armed(kSlotReportedLines)) table_->t.arm(kSlotReportedLines);
}

bool FileTransferScheduler::timerEnabled() const { return table_->t.started(); }
void FileTransferScheduler::arm(int slot) { table_->t.arm(slot); }
void FileTransferScheduler::arm(int slot, std::int32_t threshold) { table_->t.arm(slot, threshold); }
void FileTransferScheduler::disarm(int slot) { table_->t.disarm(slot); }
bool FileTransferScheduler::armed(int slot) const { return table_->t.armed(slot); }
std::int32_t FileTransferScheduler::counter(int slot) const { return table_->t.counter(slot); }
std::int32_t FileTransferScheduler::threshold(int slot) const { return table_->t.threshold(slot); }
void FileTransferScheduler::setThreshold(int slot, std::int32_t ticks) { table_->t.setThreshold(slot, ticks); }
void FileTransferScheduler::setCounter(int slot, std::int32_t ticks) { table_->t.setCounter(slot, ticks); }

bool IsTransferScheduleActive(db::Database& database, std::int32_t emulatorId) {
  db::Recordset rs = database.OpenRecordset("FileTransferSchedule", db::dbOpenTable);
  ClosedOnExit closer(rs);
  rs.MoveFirst();
  // Seek searches the current index, so the index has to be named first. Emulator 12 is looked up
  // as "12:1"; with no match the row is not read and the answer is false.
  rs.Index("AssociatedIDDirective");
  rs.Seek("=", std::to_string(emulatorId) + ":" + std::to_string(1));
  return !rs.NoMatch() && configdb::ScheduleStillActive(rs);
}

}  // namespace vor::ostran
