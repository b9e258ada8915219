// The executive's file transfer scheduler: every ten seconds (slot 3) one
// pass over the rows of FileTransferSchedule. A re-initialisation pass
// rebuilds the list of rows, works out each row's next due moment, clears
// the run markers and makes sure the file transfer server exists; a walk
// pass checks the server and hands at most one due row to it as a
// scheduled directive run. While that run goes on, passes only watch the
// server; its end comes back through SetAutoModecleared (slot 2).
//
// Due moments are kept as full date-times (CurrentStartDate holds the day,
// CurrentStartTime the time of day), so an interval that runs past
// midnight lands on the next day. A row that cannot be read is logged once
// with its FTid and skipped; the other rows go on.
//
// The server is reached through TransferServerPort (Hoxley.Application on
// the bus in the program, a recording double in tests). Qt-free.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "executive/ostran/executive_state.h"
#include "platform/db/db.h"

namespace vor::ostran {

// Errors of server calls, with the runtime's numbers.
inline constexpr std::int32_t kErrObjectNotSet = 91;
inline constexpr std::int32_t kErrCantCallOutInInputSyncCall = static_cast<std::int32_t>(0x8001010DU);

class ServerCallError : public std::runtime_error {
 public:
  ServerCallError(std::int32_t number, const std::string& description)
      : std::runtime_error(description), number_(number) {}
  std::int32_t number() const { return number_; }

 private:
  std::int32_t number_;
};

// The executive's one Hoxley.Application object. Every member throws
// ServerCallError on failure (91 when no object is held).
class TransferServerPort {
 public:
  virtual ~TransferServerPort() = default;
  virtual bool exists() const = 0;
  // Releases what is held, then asks for a new object.
  virtual void create() = 0;
  virtual void release() = 0;
  virtual void GetRunningStatus() = 0;
  virtual void StartFileTransfer(const std::string& detail, std::uint32_t window, std::int32_t emulatorId) = 0;
  virtual void SetDirectivePath(const std::string& path) = 0;
  virtual void SetTransferType(const std::string& name, std::int32_t code) = 0;
  virtual void SetValidateandConnect() = 0;
  virtual void AbortServerApp() = 0;
};

inline constexpr std::string_view kCriticalSchedulerError =
    "*** Critical error in FT scheduler, will re-sync database and retry. ***";
inline constexpr std::string_view kNoMatchingScheduleId = "Failed to find matching scheduler id.";

// The next due moment of an "every N hours / minutes" row, in seconds from
// today's midnight: past 86400 when it falls on a later day. `mode` 0 (hours)
// or 2 (minutes) in a re-initialisation pass, 1 after a due time; the
// functions set it to 1 when the start hour lies before the present hour.
// `nowSeconds` is the present time of day in seconds.
std::int64_t NextStartEveryHours(std::int32_t n, std::int32_t startHour, std::int32_t startMinute, std::int32_t& mode,
                                 std::int64_t nowSeconds);
std::int64_t NextStartEveryMinutes(std::int32_t n, std::int32_t startHour, std::int32_t startMinute,
                                   std::int32_t& mode, std::int64_t nowSeconds);

class ScheduleEvaluation {
 public:
  struct Hooks {
    std::function<void(const std::string&)> log;  // LogToMessageHandler
    std::function<void(const std::string&)> setPanel1;
    // Lets pending window events run once (once per row of a walk).
    std::function<void()> pumpEvents;
    // GetEmulatorAppTitleFromDirectiveRef: the title, or "NULL" with the
    // emulator ID left alone.
    std::function<std::string(std::int32_t directiveId, std::int32_t& emulatorId)> titleByDirective;
    // IsThisEmulatorRunning.
    std::function<bool(const std::string& reference)> isEmulatorRunning;
    // The frame window's handle, the target of the server's notices.
    std::function<std::uint32_t()> mainWindowHandle;
  };

  ScheduleEvaluation(ExecutiveState& state, TransferServerPort& server, Hooks hooks);

  // One pass (slot 3).
  void EvaluateTransferSchedules();

  // List1: the FileTransferID of each row at the last re-initialisation.
  const std::vector<std::string>& scheduleList() const { return list1_; }
  bool transferLaunched() const { return transferLaunched_; }

 private:
  struct Now;
  void reinitialise(db::Database& database, db::Recordset& rs, const Now& now);
  void walk(db::Recordset& rs, const Now& now);
  void evaluateRow(db::Recordset& rs, const Now& now);
  bool StartScheduledTransfer(const std::string& reference, db::Recordset& schedule);
  // False when the probe failed; `busy` when the thread could not call out.
  bool probe(bool& busy);
  void createServer(std::string_view line);
  void serverStep(const std::function<void()>& f);
  void rowFailed(const std::string& id, const std::exception& e);
  void rowPassed(const std::string& id);
  void log(const std::string& text) const;

  ExecutiveState& state_;
  TransferServerPort& server_;
  Hooks hooks_;
  std::vector<std::string> list1_;
  bool transferLaunched_ = false;
  // Rows whose failure has been logged, with the line, so it is not
  // repeated every ten seconds.
  std::map<std::string, std::string> failedRows_;
};

}  // namespace vor::ostran
