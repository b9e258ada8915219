/*
 * Wires the executive's parts around one shared state, runs its start-up and shutdown, and carries
 * log lines, panel texts and calls from other programs to them. The constructor gives the API, the
 * scheduler, the schedule evaluation and the automatic start hooks into this object, through which
 * they reach the log, the frame and one another. Main fills the state first, because the file
 * checks and the frame are built on it, then loads the frame and sets up the scheduler's slots.
 * The frame does not exist before that and may be closed later, so code that uses it outside Main
 * tests it first.
 */
#include "executive/ostran/executive.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <QFileInfo>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "configurator/common/install_settings.h"
#include "executive/ostran/emulation_list.h"
#include "executive/ostran/failures.h"
#include "executive/ostran/ui_thread.h"
#include "platform/values/convert.h"
#include "platform/windows/windows.h"
#include "executive/ostran/mdi_main.h"
#include "executive/ostran/message_zone.h"
#include "executive/ostran/vor_main.h"
#include "outside/gatewick/gatewick.h"
#include "platform/bus/error.h"
#include "platform/launch/instance_guard.h"
#include "platform/sysinfo/version_info.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"

namespace vor::ostran {

namespace {

constexpr int kForegroundBox = ui::kOkOnly | ui::kSetForeground;

// An empty message means there was no fault, so callers pass their Fault without testing it. The
// fault's own title wins over `title`, which only fills in when that one is empty.
void showFault(const install::Fault& fault, int style, std::string_view title) {
  if (fault.message.empty()) return;
  ui::showMessageBox(fault.message, style, fault.title.empty() ? title : std::string_view(fault.title));
}

// Reads the version from the running binary through /proc/self/exe, so the folder it was started
// from does not matter. A failed read or an absent ProductVersion gives an empty text, not an
// error.
std::string ownProductVersion() {
  const sysinfo::VersionRead read = sysinfo::readVersionInfo("/proc/self/exe");
  if (const std::string* v = read.ok() ? read.info.value("ProductVersion") : nullptr) return *v;
  return {};
}

// TransferServer as the schedule evaluation drives it: every call checked,
// bus errors turned into the runtime's numbers.
class BusTransferServer : public TransferServerPort {
 public:
  // Holds a reference to the executive's own server object, not a copy: create and release here
  // change what the executive sees as TransferServer, and that object must outlive this port.
  explicit BusTransferServer(bus::Object& object) : object_(object) {}
  bool exists() const override { return static_cast<bool>(object_); }
  void create() override {
    // The old server is let go before a new one is asked for. If creation then throws, the object
    // stays empty and does not go on pointing at the old server.
    release();
    guarded([&] { object_ = bus::Object::create("Hoxley.Application"); });
  }
  void release() override { object_.release(); object_ = bus::Object(); }
  void GetRunningStatus() override { call("GetRunningStatus", {}); }
  void StartFileTransfer(const std::string& detail, std::uint32_t window, std::int32_t emulatorId) override {
    // The bus value is a signed 32-bit number, so a window handle with the top bit set travels as
    // a negative one: 0x80000001 is sent as -2147483647, with the same bits.
    call("StartFileTransfer", {bus::Value(detail), bus::Value(static_cast<std::int32_t>(window)), bus::Value(emulatorId)});
  }
  void SetDirectivePath(const std::string& path) override { call("SetDirectivePath", {bus::Value(path)}); }
  void SetTransferType(const std::string& name, std::int32_t code) override {
    call("SetTransferType", {bus::Value(name), bus::Value(code)});
  }
  void SetValidateandConnect() override { call("SetValidateandConnect", {}); }
  void AbortServerApp() override { call("AbortServerApp", {}); }

 private:
  template <class F>
  static void guarded(F&& f) {
    // Only bus errors are translated, keeping their number and text; an exception of another type
    // passes through unchanged.
    try {
      f();
    } catch (const bus::Error& e) {
      throw ServerCallError(e.number(), e.what());
    }
  }
  void call(std::string_view member, std::vector<bus::Value> args) {
    // A call without a server fails with the same exception type as a call the server refused, so
    // callers need to handle only ServerCallError for both.
    if (!object_) throw ServerCallError(kErrObjectNotSet, "The object is not set");
    guarded([&] { object_.call(member, std::move(args)); });
  }
  bus::Object& object_;
};

// Collects the rows marked for automatic start. A failure to open the workspace, database or table
// goes to the caller, while a failure inside one row is logged and costs only that row.
std::vector<AutoStartRow> readAutoStartRows(const std::string& databasePath,
                                            const std::function<void(const std::string&)>& log) {
  std::vector<AutoStartRow> rows;
  db::Workspace ws = db::CreateWorkspace("", "admin", "");
  // Declared before the database and the recordset, so it is destroyed after them, on the early
  // return and on an exception as well.
  ClosedOnExit closeWs(ws);
  db::Database database = ws.OpenDatabase(databasePath);
  db::Recordset rs = database.OpenRecordset("ConfigurationData", db::dbOpenTable);
  // An empty table leaves here, because MoveFirst needs a record to move to.
  if (rs.RecordCount() < 1) return rows;
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
    try {
      const values::Variant& autoStart = rs.Fields("Auto_Start").Value();
      AutoStartRow row;
      row.autoStart = autoStart.isNull() ? std::string() : values::toText(autoStart);
      // The comparison is exact, so "Yes" or a Null, read as empty text, does not start anything.
      // The continue still runs the loop's MoveNext, as does a row that ended in the handler
      // below.
      if (row.autoStart != "YES") continue;
      row.deviceType = values::toText(rs.Fields("Device_Type").Value());
      row.emulatorId = values::toLong(rs.Fields("EmulatorID").Value());
      const values::Variant& title = rs.Fields("ConfiguredWindowTitle").Value();
      // A Null title becomes empty text, for which the window search finds nothing.
      row.title = title.isNull() ? std::string() : values::toText(title);
      rows.push_back(std::move(row));
    } catch (const std::exception& e) {
      log(fmt::format("{}-{}-AutoStartEmulators", ErrorDescription(e), ErrorNumber(e)));
    }
  }
  return rows;
}

}  // namespace

// The hooks capture this and look at the members only when they run. They must not run before
// construction is complete, and the object must stay at its address as long as the parts can call
// them.
Executive::Executive(Options options)
    : api(state, OstranApi::Hooks{
                     [this](const std::string& text) { LogToMessageHandler(text); },
                     [this](const std::string& text) { setPanel1(text); },
                     [this] { return panel1(); },
                     [this] {
                       if (frame_) frame_->UnhookMDIMain();
                     },
                     [this] {
                       // Set before endProgram is called, because that function may return: Main
                       // then finds the flag after loading the frame and gives up the start.
                       ended_ = true;
                       if (options_.endProgram) {
                         options_.endProgram();
                       } else {
                         // _Exit runs no destructors or exit handlers and need not write out
                         // buffered output, so the streams are flushed first.
                         std::fflush(nullptr);
                         std::_Exit(EXIT_FAILURE);
                       }
                     }}),
      scheduler(state, FileTransferScheduler::Hooks{
                           [this](const std::string& text) { LogToMessageHandler(text); },
                           [this](const std::string& text) { setPanel1(text); },
                           [this] {
                             return frame_ ? frame_->messageZone()->panelText(2).toStdString() : std::string();
                           },
                           [this](const std::string& text) {
                             if (frame_) frame_->messageZone()->setPanelText(2, QString::fromStdString(text));
                           },
                           [this] { TransferServer.release(); },
                           [this] {
                             if (frame_) frame_->close();
                           },
                           [this] { autoStart.AutoStartEmulators(); },
                           [this] { evaluation.EvaluateTransferSchedules(); }}),
      serverPort(std::make_unique<BusTransferServer>(TransferServer)),
      evaluation(state, *serverPort,
                 ScheduleEvaluation::Hooks{
                     [this](const std::string& text) { LogToMessageHandler(text); },
                     [this](const std::string& text) { setPanel1(text); },
                     [] { ui::pumpEvents(QEventLoop::ExcludeUserInputEvents); },
                     [this](std::int32_t directiveId, std::int32_t& emulatorId) {
                       return api.GetEmulatorAppTitleFromDirectiveRef(directiveId, emulatorId);
                     },
                     [this](const std::string& reference) {
                       // EmulationNotGone also counts a program that does not answer as running,
                       // so a silent transfer is not taken for a finished one.
                       return api.IsThisEmulatorRunning(reference, EmulationNotGone);
                     },
                     [this] { return frame_ ? static_cast<std::uint32_t>(frame_->MainWindowHandle()) : 0U; }}),
      autoStart(state,
                AutoStart::Hooks{
                    [this](const std::string& text) { LogToMessageHandler(text); },
                    [this] {
                      // The path is read when the hook runs, not when it is made: Main sets it
                      // only after construction.
                      return readAutoStartRows(state.ConfigDatabasePath,
                                               [this](const std::string& text) { LogToMessageHandler(text); });
                    },
                    [](const AutoStartRow& row) -> std::uint32_t {
                      // One search answers both questions below, so the window and the state are
                      // judged from the same listing.
                      const windows::Search shown = windows::searchWindows();
                      if (const windows::Handle h = GetEmulatorHWNDID(row.title, shown.windows)) return h;
                      // A silent process is reported by an exception because a plain 0 would look
                      // to the caller like an emulation that is not there.
                      if (EmulationStateOf(shown, {row.emulatorId, row.deviceType, row.title, {}}) ==
                          EmulationState::NotAnswering)
                        throw EmulationNotAnswering(row.deviceType);
                      return 0;
                    },
                    [](std::chrono::milliseconds wait, std::function<void()> then) {
                      // One tick of a timer on the process clock, handed to the
                      // user-interface thread.
                      auto id = std::make_shared<clock::TimerId>(0);
                      // The timer may tick again before the user-interface thread gets round to
                      // stopping it. The first tick's exchange returns false and goes on; a later
                      // one gets true and leaves, so `then` is posted once.
                      auto fired = std::make_shared<std::atomic<bool>>(false);
                      *id = clock::Clock::current().startTimer(wait, [id, fired, then = std::move(then)] {
                        if (fired->exchange(true)) return;
                        const clock::TimerId timer = *id;
                        PostToUiThread([timer, then] {
                          // Stopped before `then` runs, so the timer is already ended if `then`
                          // throws or takes long.
                          clock::Clock::current().stopTimer(timer);
                          then();
                        });
                      });
                    },
                    [this](bool on) { scheduler.hold(on); }}),
      options_(std::move(options)) {
  // The in-process classes the executive creates.
  gatewick::offerClass();
}

Executive::~Executive() {
  // The timer goes first, since the scheduler's hooks use the frame and the server. The log goes
  // last, so that lines written while those two are taken down still have somewhere to go.
  scheduler.stopTimer();
  delete frame_.data();
  TransferServer.release();
  messageHandler_.reset();
}

// Returns true only with a loaded, shown frame and the scheduler's slots set up. False means the
// program should end: another copy runs, a file check failed, or the frame ended while loading.
bool Executive::Main(const std::function<void()>& serve) {
  // The first start-up steps (one instance, install path, user, database
  // path, state): an unexpected failure is shown and start-up goes on.
  auto shown = [](auto&& f) {
    // Each step gets its own handler, so a failed one leaves its part of the state as it was and
    // the next steps still run.
    try {
      f();
    } catch (const std::exception& e) {
      ui::showMessageBox(ErrorDescription(e), ui::kIconExclamation | kForegroundBox, kErrorFromExecutiveMain);
    }
  };
  state.AutoStartDone = false;
  state.AutoStartMode = 1;
  state.TransferServerReady = false;
  state.NoActiveSchedule = true;

  if (launch::anotherCopyRuns(kProgramName)) {
    ui::showMessageBox(kAlreadyRunning, kForegroundBox, kOstranMessage);
    return false;
  }
  // Called only after the check for another copy, so a second copy never gets as far as serving.
  if (serve) serve();

  shown([this] {
    bool fromFolder = true;
    install::Fault fault;
    state.InstallPath = options_.programFolder.empty() ? install::GetInstallPath(fromFolder, &fault)
                                                       : install::GetInstallPath(fromFolder, options_.programFolder, &fault);
    // The box does not stop the start: the path that GetInstallPath returned is kept and used
    // below.
    if (!fault.message.empty())
      ui::showMessageBox("Failed to Get Registry Install Path", ui::kIconInformation | kForegroundBox,
                 install::kConfigurationMessageTitle);
  });
  shown([this] { state.LoggedOnUser = install::LoggedOnUserName(); });
  shown([this] {
    install::Fault fault;
    // Needs the two steps above: the shared path is built from the install path, the user's path
    // from the install path and the user name. The order of the three steps must stay.
    state.ConfigDatabasePath = install::UseDefaultDatabase(&fault)
                                   ? install::SharedDatabasePath(state.InstallPath)
                                   : install::UserDatabasePath(state.InstallPath, state.LoggedOnUser);
    showFault(fault, ui::kIconExclamation | kForegroundBox, kErrorFromExecutiveMain);
  });
  shown([this] {
    state.CurrentDay = Today();
    state.DayChanged = false;
    state.ServerClosedFlag = true;
    state.TransferServerCreated = false;
    state.IconFlashHold = 99;
    state.ScheduleIndex = 1;
    state.ResyncSchedules = true;
    state.UserIsEngineer = false;
    // Last in its step, so that a failure to read the version leaves the flags and counters above
    // already set.
    state.ProductBuildVersion = ownProductVersion();
  });

  // A missing catalog template or node address database ends the executive
  // after its box.
  if (!api.CheckCatalogTemplate()) return false;
  if (!api.CheckNodeAddressDatabase()) return false;

  frame_ = new MDIMain(*this);
  frame_->Load();
  // ended_ can be seen here only when the endProgram option was given and returned; without that
  // option the hook has already left the process.
  if (ended_ || frame_->unloaded()) {
    // The list connection failed, or the frame was closed while it loaded.
    delete frame_.data();
    return false;
  }
  frame_->showLoaded();
  scheduler.InitSchedulerSlots();
  // Lines reported while the executive started wait no longer.
  if (scheduler.reportedLines().size() > 0) scheduler.arm(kSlotReportedLines);
  return true;
}

MDIMain* Executive::frame() const { return frame_.data(); }

// ---- The message log --------------------------------------------------------------

void Executive::openMessageHandler() {
  // The log is opened as a local and moved into the member only on success. A set messageHandler_
  // therefore means a log that was opened, which is all that LogToMessageHandler tests.
  msglog::MessageLog log(msglog::kExecutive);
  // A log server that cannot be had leaves the executive without one: its
  // lines are lost, as they are after the first close request.
  if (log.open()) messageHandler_.emplace(std::move(log));
}

void Executive::releaseMessageHandler() {
  // Closed before it is dropped; a second call finds the member empty and does nothing.
  if (messageHandler_) messageHandler_->close();
  messageHandler_.reset();
}

// Never throws for a failed log call, because it is called from exception handlers here, where a
// second error would replace the one being reported.
void Executive::LogToMessageHandler(const std::string& text) {
  if (!messageHandler_) return;
  try {
    messageHandler_->log(text);
  } catch (const std::exception&) {
  }
}

// ---- Helpers of the windows ---------------------------------------------------------------

std::string Executive::settingsApp() const {
  const QString name = QCoreApplication::applicationName();
  // The folder and the last suffix are dropped: "/opt/bin/tool.v2.exe" gives "tool.v2". Without an
  // application name the program's constant name is used.
  return name.isEmpty() ? std::string(kProgramName) : QFileInfo(name).completeBaseName().toStdString();
}

void Executive::setPanel1(const std::string& text) {
  if (frame_) frame_->messageZone()->setPanelText(1, QString::fromStdString(text));
}

std::string Executive::panel1() const {
  return frame_ ? frame_->messageZone()->panelText(1).toStdString() : std::string();
}

void Executive::checkRefreshItem(std::optional<int> item) {
  if (frame_) frame_->checkRefreshItem(item);
}

void Executive::startSchedulerTimer() {
  // A timer already running is left alone, so repeated calls do not restart it. Its ticks are
  // given PostToUiThread to reach the user-interface thread.
  if (!scheduler.timerEnabled()) scheduler.startTimer(clock::Clock::current(), PostToUiThread);
}

void Executive::frameUnloaded() {
  // Stopped before anything else, so the scheduler does not keep working for a frame that is
  // going. The frameUnloaded option, when given, replaces the quit and must end the program itself
  // if that is wanted.
  scheduler.stopTimer();
  if (options_.frameUnloaded)
    options_.frameUnloaded();
  else  // queued: the frame may close before the event loop has started
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

// ---- C_OstranConnect --------------------------------------------------------------------------

void Executive::RefreshExeutiveDataBase() {
  // Lets failures out only as bus errors, so that the calling program receives a number and a
  // text.
  try {
    if (!frame_) throw bus::Error::server(91, "The executive's main window is not loaded.");
    frame_->RefreshDataBaseAfterConfigurationRequest();
  } catch (const bus::Error&) {
    // A bus error, also the one thrown above for an absent frame, keeps its own number instead of
    // being wrapped again below.
    throw;
  } catch (const std::exception& e) {
    throw bus::Error::server(static_cast<std::int32_t>(ErrorNumber(e)), ErrorDescription(e));
  }
}

// Shows the detail of one emulator in three separately guarded steps, so that a window that cannot
// be raised does not keep the detail from opening. The selection comes first because it has to be
// in the state when ActivateDetail runs.
void Executive::GetDetailForThisEmulator(std::int32_t emulatorId) {
  auto logged = [this](auto&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      LogToMessageHandler(fmt::format("{} Err Number={}", ErrorDescription(e), ErrorNumber(e)));
    }
  };
  logged([&] {
    state.SelectedEmulatorID = emulatorId;
    // "Remote" is no device type with a program: ProgramForType gives nullptr for it.
    state.SelectedDeviceType = "Remote";
  });
  logged([&] {
    if (!frame_) return;
    // showNormal brings a minimized or maximized frame back to its normal size; raise and
    // activateWindow then ask for it to be put in front.
    frame_->showNormal();
    frame_->setVisible(true);
    frame_->raise();
    frame_->activateWindow();
  });
  logged([&] {
    if (frame_ && frame_->vorMain()) frame_->vorMain()->ActivateDetail();
  });
}

void Executive::SetAutoModecleared(const QString& caller) {
  try {
    const QString server = TransferServer ? TransferServer.serverName() : QString();
    // The empty test matters when no server is held: both names could be empty and would otherwise
    // match. A true match only arms the scheduler's slot, so the closing is dealt with there and
    // not inside the server's call.
    if (!server.isEmpty() && server == caller) {
      scheduler.arm(kSlotServerClosed);
      return;
    }
    LogToMessageHandler(fmt::format("SetAutoModecleared from {} ignored: it does not serve the executive's file "
                                    "transfer server",
                                    caller.toStdString()));
  } catch (const std::exception&) {
  }
}

void Executive::LogMessageToExecutive(std::string_view message, std::int32_t number) {
  try {
    // The line is handed to the scheduler and not logged here, so the caller does not wait for the
    // log. Only a failure to hand it over is logged directly.
    scheduler.ReportLine(ReportedLines::LoggedLine(message, number));
  } catch (const std::exception& e) {
    LogToMessageHandler(fmt::format("{} Err Number={} LogMessageToExecutive", ErrorDescription(e), ErrorNumber(e)));
  }
}

}  // namespace vor::ostran
