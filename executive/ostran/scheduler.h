// The executive's scheduler: sixteen delay slots on the frame's one-second
// timer (vor::slots), each with its enabled flag, counter and threshold in
// ticks. Work that arrives from other programs or from the frame's close
// request records its data and arms a slot; the slot's handler runs on a
// later tick, on the user-interface thread. Slots 1 (automatic start gate),
// 3 (schedule evaluation), 4 and 7 (day roll) run from start-up; 2, 6, 9 and
// 10 when armed; 12 to 15 never.
//
// A tick that falls due while the previous one still runs (a handler that
// waits on a dialog or a bus call) is dropped, not queued.
//
// The slot table stays inside the library: its header needs Qt's keyword
// macros off, which would cost the windows code its precompiled header.
//
// The work of the frame and of later parts (status bar panels, the log line
// writer, releasing the file transfer server, unloading the frame, the
// automatic start and the schedule evaluation) comes in through Hooks; an
// empty hook does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "executive/ostran/executive_state.h"
#include "executive/ostran/reported_lines.h"
#include "platform/clock/clock.h"
#include "platform/db/db.h"

namespace vor::ostran {

inline constexpr int kSchedulerSlots = 16;
// Slots above this number are never run, armed or not.
inline constexpr int kLastDispatchedSlot = 11;

enum SchedulerSlot : int {
  kSlotIdle0 = 0,
  kSlotAutoStartGate = 1,
  kSlotServerClosed = 2,
  kSlotEvaluation = 3,
  kSlotStartUp = 4,
  kSlotBusyIndicator = 5,
  kSlotReportedLines = 6,
  kSlotDayRoll = 7,
  kSlotReleaseServer = 8,
  kSlotShutdown1 = 9,
  kSlotShutdown2 = 10,
  kSlotTrayIcon = 11,
};

// Thresholds of slots 0 to 11 after InitSchedulerSlots.
inline constexpr std::int32_t kInitialThresholds[kLastDispatchedSlot + 1] = {1, 5, 1, 10, 1, 1, 1, 30, 2, 19999999, 5, 0};

inline constexpr std::string_view kWorkingText = "Working..";
inline constexpr std::string_view kDisconnectingText = "*****Disconnecting from Zep. Stand-by!*****";

// Hands a job to the user-interface thread; may be called from any thread.
using PostFunction = std::function<void(std::function<void()>)>;

class FileTransferScheduler {
 public:
  struct Hooks {
    std::function<void(const std::string&)> log;  // LogToMessageHandler
    std::function<void(const std::string&)> setPanel1;
    std::function<std::string()> panel2;
    std::function<void(const std::string&)> setPanel2;
    std::function<void()> releaseTransferServer;
    std::function<void()> unloadFrame;
    std::function<void()> autoStartEmulators;
    std::function<void()> evaluateTransferSchedules;
  };

  FileTransferScheduler(ExecutiveState& state, Hooks hooks);
  ~FileTransferScheduler();
  FileTransferScheduler(const FileTransferScheduler&) = delete;
  FileTransferScheduler& operator=(const FileTransferScheduler&) = delete;

  // Thresholds of slots 0-11 as kInitialThresholds (12-15 keep theirs), all
  // sixteen disarmed, then slots 1, 3, 4 and 7 armed. Counters stay.
  void InitSchedulerSlots();
  // One tick (the Schedulertimer handler): every armed slot's counter goes
  // up by one, then the due slots 0-11 run in ascending order. False when
  // the tick was dropped because one is running.
  bool SchedulerTick();

  // The Schedulertimer: ticks every second of `clock`, each handed to the
  // user-interface thread by `post`.
  void startTimer(clock::Clock& clock, PostFunction post);
  // While held, every tick is dropped (the automatic start's pauses: the
  // frame keeps painting and serving calls, but no slot runs).
  void hold(bool on) { held_ = on; }
  bool held() const { return held_; }
  void stopTimer();
  bool timerEnabled() const;

  // The arming contract of the other parts: arm sets the enabled flag and
  // the counter 0 (the threshold first, in the second form); disarm clears
  // the flag.
  void arm(int slot);
  void arm(int slot, std::int32_t threshold);
  void disarm(int slot);
  bool armed(int slot) const;
  std::int32_t counter(int slot) const;
  std::int32_t threshold(int slot) const;
  void setThreshold(int slot, std::int32_t ticks);
  void setCounter(int slot, std::int32_t ticks);

  // LogMessageToExecutive: queues the formatted line and arms slot 6
  // unless it is armed already (so a steady stream of reports cannot keep
  // pushing the drain back).
  void ReportLine(std::string line);
  const ReportedLines& reportedLines() const { return reported_; }

  // Counts of handler runs per slot, for tests and the benchmark.
  std::uint64_t runs(int slot) const { return runs_.at(static_cast<std::size_t>(slot)); }

 private:
  void install(int slot, std::function<void()> work);
  void call(const std::function<void()>& hook) const;

  ExecutiveState& state_;
  Hooks hooks_;
  ReportedLines reported_;
  struct Table;
  std::unique_ptr<Table> table_;
  std::array<std::uint64_t, kSchedulerSlots> runs_{};
  bool held_ = false;
};

// Whether schedule slot 1 of the emulation `emulatorId` is active: table
// FileTransferSchedule of the open configuration database, index
// "AssociatedIDDirective", key "<id>:1". Failures (an empty table, a missing
// index) are thrown to the caller as db::DbError.
bool IsTransferScheduleActive(db::Database& database, std::int32_t emulatorId);

}  // namespace vor::ostran
