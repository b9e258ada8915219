// The executive: its start-up (Main), its module state, the shared module,
// the scheduler, the frame, its file transfer server object and its message
// log object, and the work behind the public class C_OstranConnect. One per
// process, used on the user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QPointer>
#include <QString>

#include "executive/ostran/auto_start.h"
#include "executive/ostran/executive_state.h"
#include "executive/ostran/ostran_api.h"
#include "executive/ostran/schedule_evaluation.h"
#include "executive/ostran/scheduler.h"
#include "executive_services/common/message_log_client.h"
#include "platform/bus/object.h"

namespace vor::ostran {

class MDIMain;

// The guard name of the single-instance check.
inline constexpr std::string_view kProgramName = "Ostran";

class Executive {
 public:
  struct Options {
    // The folder the install folder is taken from; empty: the running
    // program's own folder.
    std::string programFolder;
    // Ends the executive at once (a database it cannot do without). Default:
    // the process exits with status 1.
    std::function<void()> endProgram;
    // After the frame has unloaded. Default: the application quits.
    std::function<void()> frameUnloaded;
  };

  explicit Executive(Options options = {});
  ~Executive();
  Executive(const Executive&) = delete;
  Executive& operator=(const Executive&) = delete;

  // Start-up: the single-instance check, the install folder and database
  // choice, the start values, the two database checks, the frame, the
  // scheduler's slots. False when the executive ends before its frame is
  // shown (another copy runs, a database is missing, the frame was closed
  // while it loaded). `serve` runs as soon as this copy is known to be the
  // only one, so that a client that finds the frame also finds the class.
  bool Main(const std::function<void()>& serve = {});

  ExecutiveState state;
  OstranApi api;
  FileTransferScheduler scheduler;
  // The executive's one file transfer server object (Hoxley.Application);
  // holds nothing until the schedule evaluation creates it.
  bus::Object TransferServer;
  // The schedule evaluation and the automatic start, behind the scheduler's
  // slots 3 and 1; the evaluation reaches TransferServer through its port.
  std::unique_ptr<TransferServerPort> serverPort;
  ScheduleEvaluation evaluation;
  AutoStart autoStart;

  MDIMain* frame() const;
  // The executive was ended by a database it cannot do without.
  bool ended() const { return ended_; }

  // ---- The message log ----------------------------------------------------
  void openMessageHandler();
  void releaseMessageHandler();
  bool messageHandlerHeld() const { return messageHandler_.has_value(); }
  // Hands a line to the message log server as an executive line; every
  // failure is silent and the line is lost.
  void LogToMessageHandler(const std::string& text);

  // ---- Helpers of the windows ------------------------------------------------
  // The application name of the per-user settings.
  std::string settingsApp() const;
  void setPanel1(const std::string& text);
  std::string panel1() const;
  void checkRefreshItem(std::optional<int> item);
  // Starts the Schedulertimer (once; later calls keep it running).
  void startSchedulerTimer();
  void frameUnloaded();

  // ---- C_OstranConnect ------------------------------------------------------------
  std::string GetProductBuildVersion() const { return state.ProductBuildVersion; }
  // Re-reads the configuration database; a failure is thrown to the caller.
  void RefreshExeutiveDataBase();
  void GetDetailForThisEmulator(std::int32_t emulatorId);
  // Counts only when `caller` (a unique bus name) serves TransferServer;
  // any other caller is logged and ignored.
  void SetAutoModecleared(const QString& caller);
  bool IsUserEngineer() const { return state.UserIsEngineer; }
  void LogMessageToExecutive(std::string_view message, std::int32_t number);

 private:
  Options options_;
  bool ended_ = false;
  QPointer<MDIMain> frame_;
  std::optional<msglog::MessageLog> messageHandler_;
};

}  // namespace vor::ostran
