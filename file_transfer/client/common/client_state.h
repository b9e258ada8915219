// The file transfer client Pemblow's shared state and core routines: the
// start-up Main, the configuration database access, the window procedure of
// the classic window with its eleven-slot deferred-event pump, the busy
// guard and the common start of a server request, and the output routines
// that write to whichever window is in use. Everything runs on the program's
// one user-interface thread. Qt-free; the windows are views (client_views.h).
//
//   ClientState client({.createObject = busObjects, .createMainWindow = makeWindow});
//   client.Main("12:FILE TRANSFER");   // the window is made, loaded and shown
//   ...
//   if (client.BeginServerRequest(kReceive, kReceive, true)) {
//     client.TransferServerApp->Call("SetFileName", {...});   // the request's setters
//     ...
//     client.TransferServerApp->Call("SetValidateandConnect");
//   }
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "configurator/common/config_access.h"
#include "file_transfer/client/common/client_views.h"
#include "file_transfer/client/common/explorer_transfers.h"
#include "file_transfer/client/common/transfer_rules.h"
#include "file_transfer/client/common/work_list.h"
#include "platform/clock/clock.h"
#include "platform/db/db.h"
#include "platform/slots/slots.h"

namespace vor::pemblow {

inline constexpr std::string_view kProgramName = "Pemblow";
inline constexpr std::string_view kServerProgId = "Hoxley.Application";
inline constexpr std::string_view kViewerProgId = "Nissel.C_FTConnection";

inline constexpr std::string_view kMainErrorTitle = "Error from Pemblow Main";
inline constexpr std::string_view kInvalidDatabaseTitle = "File Transfer with Invalid Database";
inline constexpr std::string_view kBusyTitle = "Hoxley Active message";
inline constexpr std::string_view kTerminating = "Hoxley is terminating-";
inline constexpr std::string_view kNoScheduleMessage =
    "\r\n\r\nFailed to find matching emulator id.\r\nThis error is caused by an FT scheduler problem.\r\n"
    "If you are not using this device for automated scheduling\r\n"
    "continue.  Otherwise, go back to the Malvor and finish the scheduling.";

// The client window's own messages and the server's notices.
inline constexpr std::uint32_t WM_FT_MEDIA_DONE = 0x502;
inline constexpr std::uint32_t WM_FT_WATCHDOG_CLEAR = 0x504;
inline constexpr std::uint32_t WM_FT_CATALOG_DONE = 0x505;
inline constexpr std::uint32_t WM_FT_FILE_NAMED = 0x508;
inline constexpr std::uint32_t WM_FT_FUNCTION_COMPLETE = 0x509;
inline constexpr std::uint32_t WM_FT_STATUS = 0x511;
inline constexpr std::uint32_t WM_FT_REQUEST_ENDED = 0x512;
inline constexpr std::uint32_t WM_FT_TOTAL = 0x514;
inline constexpr std::uint32_t WM_FT_PROGRESS = 0x515;
inline constexpr std::uint32_t WM_FT_PHASE_DONE = 0x516;
inline constexpr std::uint32_t WM_FTRESTOREEXPLORER = 0x520;
inline constexpr std::uint32_t WM_FTSHOWEXPLORER = 0x521;
inline constexpr std::uint32_t WM_FT_CODE_REPORT = 0x530;        // 0x530 to 0x534
inline constexpr std::uint32_t WM_FT_CODE_REPORT_RETRY = 0x535;

// The deferred-event slots.
inline constexpr int kServerEventSlots = 11;
inline constexpr int kFinishedSlot = 0;
inline constexpr int kExecuteDirectiveSlot = 1;
inline constexpr int kWatchdogSlot = 2;
inline constexpr int kCloseServerSlot = 3;
inline constexpr int kMediaReadySlot = 4;
inline constexpr int kCatalogReadySlot = 5;
inline constexpr int kReleaseServerSlot = 6;

// Request kinds (CurrentRequestType) and server codes (TransferTypeCode).
inline constexpr std::int32_t kReceiveRequest = 1;
inline constexpr std::int32_t kSendRequest = 2;
inline constexpr std::int32_t kCatalogRequest = 3;
inline constexpr std::int32_t kMemoryReadRequest = 4;
inline constexpr std::int32_t kMultipleReceiveRequest = 5;
inline constexpr std::int32_t kDirectiveRequest = 6;
inline constexpr std::int32_t kMediaStatusRequest = 8;
inline constexpr std::int32_t kDeleteRequest = 9;
inline constexpr std::int32_t kRenameRequest = 10;

// The delete confirmation's answers (DeleteAnswer).
inline constexpr std::int32_t kDeleteYes = 6;
inline constexpr std::int32_t kDeleteNo = 7;
inline constexpr std::int32_t kDeleteYesToAll = 1;
inline constexpr std::int32_t kDeleteCancel = 2;

// Which list a multiple send takes its files from: the workstation paths in
// List1, or the copies a multiple receive left in the staging folder.
enum class SendSource { WorkstationPaths, StagedCopies };

inline constexpr std::string_view kDoneMultipleSend = "**** DONE PROCESSING  MULTIPLE SEND ****";
inline constexpr std::string_view kDoneMultipleDelete = "**** DONE PROCESSING  MULTIPLE DELETE ****";

// The texts of a code report: node codes (family 0) and the Ferrule file
// system's status codes (any other family), each beginning with a blank;
// empty for a node code without a text.
std::string FerruleStatusText(std::int32_t family, std::int32_t code);

// The message box of a failed step of the start-up (and of the window's
// load, which the start-up runs).
void ShowMainError(const std::exception& e);
using configdb::FaultDescription;
using configdb::FaultNumber;

// How a request's start differs from request to request; the steps
// themselves are BeginServerRequest's.
struct RequestStart {
  std::int32_t requestType = 0;
  std::int32_t transferTypeCode = 0;
  bool manualDirective = true;
  // The "Hoxley Active message" guard first (the starter may have asked it).
  bool busyGuard = true;
  // ServerBusy is set for the request's life.
  bool setBusy = true;
  // The explorer shows its busy icon and the window in use is redrawn.
  bool busyIcon = false;
  // The main window's Abort button is enabled once the server has started.
  bool enableAbort = false;
  // The explorer's Abort button: left alone, enabled, or enabled with this
  // picture of the main window's images.
  enum class ExplorerAbort { Untouched, Enabled, EnabledWithPicture } explorerAbort = ExplorerAbort::Untouched;
  int explorerAbortPicture = 0;
};

inline constexpr int kExplorerIdleIcon = 12;
inline constexpr int kExplorerBusyIcon = 13;
inline constexpr int kAbortRunningPicture = 15;
inline constexpr int kAbortIdlePicture = 16;

class ClientState {
 public:
  struct Services {
    // Time stamps, the handlers' short waits and Timer1's ticks; the
    // current clock when null.
    clock::Clock* clock = nullptr;
    // Hoxley.Application and Nissel.C_FTConnection.
    ObjectFactory createObject;
    // Makes the classic window; the core loads it at once.
    std::function<std::unique_ptr<ClassicView>(ClientState&)> createMainWindow;
    // The window's Timer1 ticks the pump; off, tests tick by hand.
    bool runTimer = true;
    // Makes the explorer window; the core binds it and runs its load on
    // first reference. None: the client has no explorer.
    std::function<std::unique_ptr<ExplorerView>(ClientState&)> createExplorer;
  };

  // ListLoading for as long as it lives: a fill that fails or throws never
  // leaves the explorer refusing to close.
  class ListLoadingScope {
   public:
    explicit ListLoadingScope(ClientState& state) : state_(state), was_(state.listLoading_) {
      state_.listLoading_ = true;
    }
    ~ListLoadingScope() { state_.listLoading_ = was_; }
    ListLoadingScope(const ListLoadingScope&) = delete;
    ListLoadingScope& operator=(const ListLoadingScope&) = delete;

   private:
    ClientState& state_;
    bool was_;
  };

  explicit ClientState(Services services);
  ~ClientState();
  ClientState(const ClientState&) = delete;
  ClientState& operator=(const ClientState&) = delete;

  // ---- module state ------------------------------------------------------
  std::string CommandLineText;
  std::int32_t CommandLineEmulatorID = 0;
  // The emulation's DirectiveIDReference, the key of its schedule rows.
  std::int32_t EmulatorDirectiveID = 0;
  std::string InstallPath;  // ends in "/"
  std::string BaseWindowCaption;
  std::string ServerNemID;
  std::shared_ptr<AutomationObject> TransferServerApp;
  bool ServerBusy = false;
  std::int32_t CurrentRequestType = 0;
  std::int32_t TransferTypeCode = 0;
  bool ManualDirectiveFlag = false;
  bool ExplorerViewActive = false;
  // A list of the explorer is being filled (set through ListLoadingScope).
  bool ListLoading() const { return listLoading_; }
  // The program's session is ending (TERM, INT, HUP): no window refuses its
  // close.
  bool SessionEnding = false;
  bool MultipleSendActive = false;
  bool NTSendPending = false;
  // A send run of the explorer has ended whole: the catalog pane asks for
  // the volume's catalog again once the server has gone.
  bool CatalogRefreshDue = false;
  SendSource MultipleSendSource = SendSource::WorkstationPaths;
  std::int32_t SendListTotal = 0;
  std::int32_t SendListCounter = 0;
  bool SendListFirstFile = false;
  bool MultipleDeleteActive = false;
  bool ZepRenameActive = false;
  bool DeleteYesToAll = false;
  std::int32_t DeleteAnswer = 0;
  // The catalog file type of the entry last chosen in the catalog listing;
  // empty until one has been chosen.
  std::string SelectedZepFileType;
  // The rename box's text, and the full old entry of a rename.
  std::string RenameText;
  std::string RenameSource;
  // The volume shown in the explorer's catalog view: the target of every
  // multiple send.
  std::string CurrentZepVolume;
  // This process's staging folder (ending in "/"); empty until prepared.
  std::string StagingFolder;
  // Node id, volume and rest of the name of the catalog copy last opened
  // from the explorer's catalog folder list ([1] is the volume).
  std::array<std::string, 3> CatalogNameParts;
  // The work lists: the explorer's hidden List1 (send, delete and scratch
  // list) and the classic window's MultiSelectlist (receive list).
  WorkList List1;
  WorkList MultiSelectlist;
  std::string ReceiveNTFileName;
  // The memory read's last accepted values.
  MemReadParams MemReadParameters;
  std::int32_t ReceiveListCount = 0;
  std::string CatalogDBCopyPath;
  std::string MediaDBCopyPath;
  db::Workspace CatalogWorkspace;
  db::Database CatalogDatabase;
  db::Recordset CatalogRecordset;
  db::Workspace MediaWorkspace;
  db::Database MediaDatabase;
  db::Recordset MediaRecordset;
  db::Workspace ConfigWorkspace;
  db::Database ConfigDatabase;
  db::Recordset ConfigRecordset;
  // FileTransferSchedule, opened by the main window's load for its schedule
  // page.
  db::Recordset ScheduleRecordset;
  std::uint32_t MainWindowHwnd = 0;
  std::uint32_t ZepViewHwnd = 0;
  // ServerEventFlag, ServerEventCount and ServerEventThreshold.
  slots::SlotTable ServerEvents;

  RequestSeams seams;
  ExplorerSeams explorerSeams;

  // ---- the explorer's state ------------------------------------------------------
  bool ExplorerLoading = false;
  // Activated since the classic window loaded: the resize layout then keeps
  // the message pane's height.
  bool ExplorerActivated = false;
  bool ExplorerWasMaximized = false;
  std::string NTFolderPath;
  std::string LastNTFolderPath;
  bool ZepSortFilled = false;
  bool PaneSplitterDragging = false;
  bool FolderSplitterDragging = false;
  bool MessageSplitterDragging = false;
  std::string ZepListEmulatorID;
  std::string ZepListVolume;

  // The classic window, made and loaded on first use.
  ClassicView& frmFileTransfer();
  ClassicView* loadedMainWindow() const { return main_.get(); }
  // The explorer window; none until the program binds one.
  void BindExplorer(ExplorerView* explorer) { explorer_ = explorer; }
  ExplorerView* Explorer() const { return explorer_; }
  // The explorer, made, bound and loaded on first reference (throws 91 when
  // the client has none).
  ExplorerView& frmAdvanced();
  // The hand-over to the explorer (the classic window's "Explorer View" and
  // WM_FTSHOWEXPLORER): the explorer becomes the window in use and is shown,
  // the classic window is hidden.
  void ShowExplorerView();
  // Places the explorer where the user's settings ("FTAdvanced") say, by
  // default at 10, 10 with 5000 by 10000 twips. A failure goes to the caller.
  void RestoreExplorerGeometry();

  clock::Clock& Clock() const { return *clock_; }
  const Services& services() const { return services_; }

  // ---- start-up --------------------------------------------------------
  void Main(const std::string& commandLine);
  // The number before the first ":" of a command line; 0 when there is
  // none or it is not a number. Throws when the number does not fit.
  static std::int32_t EmulatorIdOf(const std::string& commandLine);

  // ---- install folder and configuration database -------------------------
  // The value PATH of SOFTWARE\BRAKMOOR\Vor\INSTALLPATH, ending in "/";
  // without the key or the value, the folder above the program's folder.
  static std::string GetInstallPath();
  static std::string GetInstallPath(std::string_view programFolder);
  static bool IsDefaultDatabase();
  bool OpenConfigurationDatabase(const std::string& path);
  bool FindEmulatorRecord();
  // A FILE TRANSFER row of the configuration database has this emulator ID.
  bool IsFileTransferEmulator(std::int32_t emulatorId);
  bool CloseConfigurationDatabase();
  // The catalog template copied for this process's media status requests;
  // its path goes into MediaDBCopyPath.
  bool CopyNewMediaDatabase();

  // ---- catalog and media databases (client_catalog.cpp) ------------------------
  // The template copied to "<node>_<volume>_KestraCatalog.mdb" of the
  // catalog folder for the next catalog request (the node and volume of the
  // classic window); its path goes into CatalogDBCopyPath.
  bool CopyNewCatalogDatabase();
  // False when any step failed (each said so in its box).
  bool OpenCatalogDatabase(const std::string& path, bool readOnly = false);
  void CloseCatalogDatabase();
  void OpenMediaDatabase();
  void CloseMediaDatabase();
  // Fills the explorer's catalog view from the open catalog database.
  void BuildCatalogItemList();

  // ---- multi-file runs (client_multifile.cpp) -----------------------------------
  // One step of a multiple send.
  void SendMultipleFiles();
  bool SendNextNTFile();
  bool SendNextStagedFile();
  // A file's request of a multiple send has ended: the next file, the send
  // phase of a staged copy, or the end of the run.
  void ContinueMultipleSend();
  // Makes this process's staging folder and empties it (never while a run
  // or request is active).
  void PrepareStagingFolder();
  // Removes this process's staging folder with what it holds: the
  // program's close does, whichever way it ends (Exit, TERM, the display's
  // loss, which ends the process without its destructors), and so does the
  // state's end.
  void removeStagingFolder();
  // The Zep file list of the clipboard into MultiSelectlist, the staging
  // folder emptied, the clipboard cleared.
  void PasteFileList();
  // The same for a list already read (a drop carries its own).
  void PasteFileList(const FileList& list);
  // One step of a multiple delete.
  void DeleteMultipleZepFiles();
  void SetDeleteFileValues();
  // Renames RenameSource to `newText` (NAME.PASSWORD.TYPE); true when a
  // request was started.
  bool RenameZepFile(const std::string& newText);
  // The five option boxes of the classic window to the server.
  void SendOptionFlags();
  // Every end of a multi-file run: no later request's end resumes it.
  void EndMultiFileRun();

  // ---- the window procedure and the pump ------------------------------------
  void HookMainWindow();
  void UnhookMainWindow();
  void HookZepViewWindow();
  void UnhookZepViewWindow();
  bool MainWindowHooked() const { return mainHooked_; }
  // A message posted to the main window from process `sender`: handled by
  // MainWindowProc while the window is hooked. False when the default
  // handling should have it.
  bool DispatchMainWindowMessage(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam, pid_t sender);
  bool MainWindowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam, pid_t sender);

  void InitServerEventSlots();
  void PumpServerEvents() { ServerEvents.tick(); }
  void OnServerRequestFinished();
  void OnExecuteDirectiveSlot();
  void OnWatchdogSlot() {}
  void OnCloseServerSlot();
  void OnMediaStatusReady();
  void OnCatalogReady();
  void OnReleaseServerSlot();

  // ---- requests ------------------------------------------------------------
  // The busy guard: while ServerBusy, the "Hoxley Active message" box, then
  // true.
  bool IsServerBusy();
  // The start every request shares: the busy guard, a new server into
  // TransferServerApp, ServerBusy and the request's kind, code and manual
  // flag, SetManualDirective, StartFileTransfer naming the main window and
  // the emulation, the focus to the window in use. False when the guard
  // refused. A failure is thrown to the starter, which reports it; the
  // state is then as before (no server held, not busy).
  bool BeginServerRequest(std::int32_t requestType, std::int32_t transferTypeCode, bool manualDirective);
  // The same start with the request's own differences.
  bool BeginServerRequest(const RequestStart& start);
  // Lets go of the server of the last request.
  void ReleaseTransferServer();
  pid_t ServerProcess() const { return serverProcess_; }

  // ---- output to the window in use ------------------------------------------
  void AppendTransferMessage(const std::string& text);
  void ShowStatusText(const std::string& text);
  void FocusActiveWindow();
  void ViewDirectiveLog();
  void ProcessServerError(std::int32_t msg, std::int32_t family, std::int32_t code);

  // The date and time of now and the time alone, as text, from the clock.
  std::string NowText() const;
  std::string TimeText() const;

 private:
  void initSlotHandlers();
  void initCoreSeams();
  // A server for the next step of a run: the one held while it answers,
  // else a new one; StartFileTransfer called.
  void acquireRunServer();
  void startRunServer(const std::shared_ptr<AutomationObject>& server);
  void closeMediaObjects();
  // Runs `step`, ignoring its failure (the handlers' error policy).
  static void ignoreFailure(const std::function<void()>& step);
  // A start-up step: a failure is shown in the start-up's error box.
  static void mainStep(const std::function<void()>& step);
  values::Variant serverCall(std::string_view member, std::vector<values::Variant> args = {});
  bool fromOwnServer(pid_t sender);
  void takeServerNemID();
  void scheduleCheck();

  Services services_;
  clock::Clock* clock_;
  std::unique_ptr<ClassicView> main_;
  ExplorerView* explorer_ = nullptr;
  std::unique_ptr<ExplorerView> ownExplorer_;
  bool listLoading_ = false;
  bool mainHooked_ = false;
  bool zepViewHooked_ = false;
  pid_t serverProcess_ = 0;
};

}  // namespace vor::pemblow
