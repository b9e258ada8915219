/*
 * Connects the transfer server with the classic window and the explorer. BeginServerRequest
 * creates the server and starts a request; its notices arrive at MainWindowProc, which updates the
 * windows and arms slots of ServerEvents for the longer work. The slot handlers open results and
 * tell the server to close, and arm the finished slot, where OnServerRequestFinished releases the
 * server and clears ServerBusy unless a multiple send or delete still holds it. Output goes to the
 * explorer when it is both active and present, else to the classic window. Both windows are
 * created on first use.
 */
#include "file_transfer/client/common/client_state.h"

#include <unistd.h>

#include <array>
#include <utility>

#include "configurator/common/config_access.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"
#include "platform/values/errors.h"
#include "platform/values/format.h"
#include "platform/values/strings.h"
#include "viewer/nisselkit/nissel.h"

namespace vor::pemblow {
namespace {

struct CodeText {
  std::int32_t code;
  std::string_view text;
};

constexpr std::array kNodeCodes{
    CodeText{0xF01, " Nem Error: QX710/Nem Processing Error - aborted data transfer."},
    CodeText{0xF02, " Nem Error: Invalid message (message sequence/content error)."},
    CodeText{0xF03, " Nem Error: QX710 file transfer not available."},
    CodeText{0xF04, " Nem Error: Invalid buffer size."},
    CodeText{0xD00, " Nem Error: File Transfer port busy.."},
    CodeText{0xF05, " Zep/Nem File Transfer busy.. Retrying in 15 seconds.."},
};

// Codes are compared whole, not as bit flags: 3 matches neither 0x2 nor 0x1 and ends in the "no
// matching description" text.
constexpr std::array kFerruleCodes{
    CodeText{0xFFF, " Ferrule spooling stack is full."},
    CodeText{0x800, " Ferrule hardware mass storage error."},
    CodeText{0x400, " Ferrule media not online."},
    CodeText{0x240, " Ferrule media full trying to save new file."},
    CodeText{0x200, " Ferrule all file control blocks in use."},
    CodeText{0x180, " Ferrule media full and record truncated."},
    CodeText{0x100, " Ferrule media full or nearly full."},
    CodeText{0x80, " Ferrule logical chaining error."},
    CodeText{0x40, " Ferrule illegal FCB/ADDR or file doesn't exist."},
    CodeText{0x20, " Ferrule file ID syntax error."},
    CodeText{0x10, " Ferrule file in use error."},
    CodeText{0x8, " Ferrule file type mismatch error."},
    CodeText{0x4, " Ferrule end of file reached."},
    CodeText{0x2, " Ferrule record truncated error."},
    CodeText{0x1, " Ferrule short record error."},
};

// The node link failures a status text may report; each found one is
// appended with a time stamp and marks the explorer with its error icon.
constexpr std::array<std::string_view, 4> kLinkFailures{"E_CONNNECT_NO_RESPONSE", "E_POLL_TIMEOUT", "WSAECONNRESET",
                                                        "E_CONNECTION_CLOSED"};

constexpr int kExplorerErrorIcon = 14;
constexpr int kAbortDonePicture = kAbortIdlePicture;

bool containsNoCase(std::string_view text, std::string_view what) {
  return values::findPosition(text, what, values::CompareMethod::Text) > 0;
}

// The file name part of a path, folders of either kind of separator cut off.
std::string fileTitle(const std::string& path) {
  // Both "C:\Data\mem1.txt" and "/data/mem1.txt" give "mem1.txt"; a path that ends in a separator
  // gives an empty name.
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Family 0 selects the node table, any other value the Ferrule table. An unknown node code gives
// an empty text, which ProcessServerError takes as nothing to report; the Ferrule side gives some
// text for every code.
std::string FerruleStatusText(std::int32_t family, std::int32_t code) {
  if (family == 0) {
    for (const auto& c : kNodeCodes)
      if (c.code == code) return std::string(c.text);
    return {};
  }
  for (const auto& c : kFerruleCodes)
    if (c.code == code) return std::string(c.text);
  if (code == 0) return " Ferrule NO ERROR code = 0";
  return " Ferrule error received but no matching description. Code = " + std::to_string(code);
}

void ShowMainError(const std::exception& e) {
  ui::showMessageBox(FaultDescription(e), ui::kIconExclamation | ui::kSetForeground, kMainErrorTitle);
}

// clock_ is chosen through the services_ member because the parameter has been moved from;
// services_ must therefore be initialized first.
ClientState::ClientState(Services services)
    : ServerEvents(slots::Options{kServerEventSlots, std::chrono::seconds(1), slots::BusyPolicy::Coalesce, true, true}),
      services_(std::move(services)),
      clock_(services_.clock ? services_.clock : &clock::Clock::current()) {
  initSlotHandlers();
  initCoreSeams();
}

ClientState::~ClientState() {
  // Comes first because the slot handlers use the windows released below.
  ServerEvents.stop();
  removeStagingFolder();
  // The windows go first: their close paths may still reach the state.
  explorer_ = nullptr;
  ownExplorer_.reset();
  main_.reset();
}

ExplorerView& ClientState::frmAdvanced() {
  if (explorer_) return *explorer_;
  if (!services_.createExplorer) throw values::RuntimeError(values::err::ObjectNotSet);
  ownExplorer_ = services_.createExplorer(*this);
  // Set before Load, so that a call to frmAdvanced from within the load returns this window and
  // does not create a second one. frmFileTransfer keeps the same order.
  explorer_ = ownExplorer_.get();
  // The load runs on the first reference, before the referring statement.
  explorer_->Load();
  return *explorer_;
}

void ClientState::ShowExplorerView() {
  // The flag stays set even if the explorer cannot be created; the output methods also test
  // explorer_ and then use the classic window.
  ExplorerViewActive = true;
  ignoreFailure([&] { frmAdvanced().Show(); });
  ignoreFailure([&] { frmFileTransfer().Hide(); });
}

ClassicView& ClientState::frmFileTransfer() {
  if (!main_) {
    if (!services_.createMainWindow) throw values::RuntimeError(values::err::ObjectNotSet);
    main_ = services_.createMainWindow(*this);
    // Its load clears it: the explorer has not been activated since.
    ExplorerActivated = false;
    // The load runs on the first touch, before the touching statement.
    main_->Load();
  }
  return *main_;
}

// Drops any std::exception without a trace, so a missing control or server costs only the one
// step.
void ClientState::ignoreFailure(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

void ClientState::mainStep(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    ShowMainError(e);
  }
}

std::string ClientState::NowText() const {
  return values::formatGeneralDate(values::oleFromTimePoint(clock_->wallNow()));
}

std::string ClientState::TimeText() const {
  return values::formatGeneralDate(values::timeOnly(values::oleFromTimePoint(clock_->wallNow())));
}

// Throws when no server is held. The callers in this code run it inside ignoreFailure, so after a
// release they just lose that step.
values::Variant ClientState::serverCall(std::string_view member, std::vector<values::Variant> args) {
  // Keeps the object alive through a call that may release it.
  auto server = TransferServerApp;
  if (!server) throw values::RuntimeError(values::err::ObjectNotSet);
  return server->Call(member, std::move(args));
}

// ---- the slots -----------------------------------------------------------------

void ClientState::initSlotHandlers() {
  ServerEvents.setHandler(kFinishedSlot, [this] { OnServerRequestFinished(); });
  const std::pair<int, void (ClientState::*)()> disarmedAfter[] = {
      {kExecuteDirectiveSlot, &ClientState::OnExecuteDirectiveSlot},
      {kWatchdogSlot, &ClientState::OnWatchdogSlot},
      {kCloseServerSlot, &ClientState::OnCloseServerSlot},
      {kMediaReadySlot, &ClientState::OnMediaStatusReady},
      {kCatalogReadySlot, &ClientState::OnCatalogReady},
      {kReleaseServerSlot, &ClientState::OnReleaseServerSlot},
  };
  // Slots 1 to 6 are disarmed once their handler has returned; slot 0's
  // handler disarms (and may re-arm) itself.
  for (const auto& [slot, handler] : disarmedAfter)
    ServerEvents.setHandler(slot, [this, slot = slot, handler = handler] {
      (this->*handler)();
      // This also undoes an arming of the same slot by its own handler; the handlers that go on do
      // so by arming kFinishedSlot.
      ServerEvents.disarm(slot);
    });
}

void ClientState::InitServerEventSlots() {
  constexpr std::array<std::int32_t, kServerEventSlots> thresholds{1, 3, 1999999, 2, 2, 2, 10, 0, 19999999, 19999999, 19999999};
  for (int i = 0; i < kServerEventSlots; ++i) {
    ServerEvents.setThreshold(i, thresholds[i]);
    ServerEvents.disarm(i);
  }
}

void ClientState::OnServerRequestFinished() {
  auto& main = frmFileTransfer();
  const auto wait = [this](int ms) { clock_->sleepFor(std::chrono::milliseconds(ms)); };
  // In a multiple delete the server and ServerBusy are kept: only the connection is reset, and the
  // run goes on after the pause. The slot is disarmed first, so that an arming by the continued
  // run is not lost.
  if (MultipleDeleteActive) {
    ServerEvents.disarm(kFinishedSlot);
    ignoreFailure([&] { serverCall("ResetNemConnection"); });
    wait(250);
    ignoreFailure([&] {
      if (seams.DeleteMultipleZepFiles) seams.DeleteMultipleZepFiles();
    });
    return;
  }
  wait(250);
  // During a multiple send the server stays held and busy between files.
  if (!MultipleSendActive) {
    ReleaseTransferServer();
    ServerBusy = false;
    if (CurrentRequestType == kMultipleReceiveRequest) {
      ignoreFailure([&] { main.SetText("cbFileName", ""); });
      ignoreFailure([&] { main.SetText("txtCount", ""); });
    }
    ShowStatusText(std::string(kTerminating) + TimeText());
    ignoreFailure([&] {
      if (explorer_) explorer_->SetIconImage(kExplorerIdleIcon);
    });
  }
  ignoreFailure([&] { main.SetEnabled("cmdAbort", false); });
  ignoreFailure([&] {
    if (explorer_) {
      // The explorer's button stays enabled and only changes its picture, while the classic
      // window's button is disabled.
      explorer_->SetEnabled("cmdAbort", true);
      explorer_->SetAbortPicture(kAbortDonePicture);
    }
  });
  // Has to come before ContinueMultipleSend below: if that starts the next request and arms this
  // slot again, disarming afterwards would lose its finish.
  ServerEvents.disarm(kFinishedSlot);
  for (const char* button : {"cmdCatalog", "cmdReceive", "cmdSend"})
    ignoreFailure([&] { main.SetEnabled(button, true); });
  if (ExplorerViewActive && explorer_) {
    ignoreFailure([&] { explorer_->RefreshFileList(); });
    ignoreFailure([&] { explorer_->SetEnabled("cmbVolume", true); });
    ignoreFailure([&] { explorer_->SetEnabled("lblVList", true); });
  }
  // The early return leaves CatalogRefreshDue as it is, so a refresh still due waits for a later
  // finished request.
  if (ZepRenameActive) {
    AppendTransferMessage("**** DONE PROCESSING Zep FILE RENAME ****\r\n");
    ZepRenameActive = false;
    return;
  }
  if (MultipleSendActive)
    ignoreFailure([&] {
      if (seams.ContinueMultipleSend) seams.ContinueMultipleSend();
    });
  // The files a send run put on the volume show in the catalog pane.
  if (CatalogRefreshDue && !ServerBusy && !MultipleSendActive) {
    CatalogRefreshDue = false;
    ignoreFailure([&] {
      if (ExplorerViewActive && explorer_) explorer_->RefreshCatalogView();
    });
  }
}

void ClientState::OnExecuteDirectiveSlot() {
  ignoreFailure([&] {
    if (seams.ProcessExecute) seams.ProcessExecute();
  });
}

void ClientState::OnCloseServerSlot() {
  // In a multiple run the server is not told to close, but the finished slot is armed all the
  // same, and its handler continues the run.
  if (!MultipleSendActive && !MultipleDeleteActive) ignoreFailure([&] { serverCall("CloseServerApp"); });
  ServerEvents.arm(kFinishedSlot);
}

// The node the server reports goes into the captions of the windows in use.
void ClientState::takeServerNemID() {
  auto& main = frmFileTransfer();
  // Must run while the server is still held, so the callers do it before the close. If the call
  // fails, ServerNemID keeps its earlier value. The caption is built from BaseWindowCaption each
  // time, so the node is replaced and not appended again.
  ignoreFailure([&] { ServerNemID = values::toText(serverCall("GetNemid")); });
  ignoreFailure([&] { main.SetCaption(BaseWindowCaption + ServerNemID); });
  ignoreFailure([&] {
    if (ExplorerViewActive && explorer_) explorer_->SetCaption(main.Caption());
  });
}

void ClientState::OnMediaStatusReady() {
  auto& main = frmFileTransfer();
  ignoreFailure([&] {
    if (seams.OpenMediaDatabase) seams.OpenMediaDatabase();
  });
  takeServerNemID();
  // Armed before the server is told to close, so the request is finished and the server released
  // even when that call fails. OnCatalogReady keeps the same order.
  ServerEvents.arm(kFinishedSlot);
  ignoreFailure([&] { serverCall("CloseServerApp"); });
  ignoreFailure([&] { main.Refresh(); });
  ignoreFailure([&] {
    if (seams.ShowMediaView) seams.ShowMediaView(!ExplorerViewActive);
  });
}

void ClientState::OnCatalogReady() {
  auto& main = frmFileTransfer();
  ignoreFailure([&] { main.SetEnabled("cmdBrowseFile4", true); });
  ignoreFailure([&] {
    if (seams.OpenCatalogDatabase) seams.OpenCatalogDatabase(CatalogDBCopyPath);
  });
  takeServerNemID();
  ServerEvents.arm(kFinishedSlot);
  ignoreFailure([&] { serverCall("CloseServerApp"); });
  constexpr const char* kBuilding = "Building Catalog Items. Please Wait.";
  if (ExplorerViewActive) {
    ignoreFailure([&] {
      if (explorer_) explorer_->SetPanelText(1, kBuilding);
    });
    ignoreFailure([&] {
      if (seams.BuildCatalogItemList) seams.BuildCatalogItemList();
    });
  } else {
    ignoreFailure([&] { main.SetText("ftStatusBar", kBuilding); });
    ignoreFailure([&] { main.Refresh(); });
    ignoreFailure([&] {
      if (seams.ShowCatalogListing) seams.ShowCatalogListing();
    });
  }
}

void ClientState::OnReleaseServerSlot() {
  ReleaseTransferServer();
  ignoreFailure([&] { frmFileTransfer().SetEnabled("cmdAbort", false); });
  ignoreFailure([&] { frmFileTransfer().Unload(); });
}

// ---- the window procedure ------------------------------------------------------

void ClientState::HookMainWindow() { mainHooked_ = MainWindowHwnd != 0; }
void ClientState::UnhookMainWindow() { mainHooked_ = false; }
void ClientState::HookZepViewWindow() { zepViewHooked_ = ZepViewHwnd != 0; }
void ClientState::UnhookZepViewWindow() { zepViewHooked_ = false; }

bool ClientState::DispatchMainWindowMessage(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam,
                                            pid_t sender) {
  if (!mainHooked_) return false;
  return MainWindowProc(msg, wParam, lParam, sender);
}

bool ClientState::fromOwnServer(pid_t sender) {
  // A server whose process could not be told at its start is asked again.
  if (serverProcess_ == 0 && TransferServerApp) serverProcess_ = TransferServerApp->Process();
  // The test for 0 matters when neither process is known: 0 would otherwise equal 0 and let the
  // message through.
  return sender != 0 && sender == serverProcess_;
}

// True means the message is used up, which includes one dropped for its sender; false leaves it to
// the caller. Notices that lead to closing the server or opening its results only arm a slot here,
// and its handler does that work later.
bool ClientState::MainWindowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam, pid_t sender) {
  const bool windowMessage = msg == WM_FTRESTOREEXPLORER || msg == WM_FTSHOWEXPLORER;
  // The window's own messages are taken out of the notice range, since their sender is checked
  // against this process and not against the server.
  const bool serverNotice = (msg >= WM_FT_MEDIA_DONE && msg <= WM_FT_CODE_REPORT_RETRY) && !windowMessage;
  if (!windowMessage && !serverNotice) return false;
  // The window's own messages come from this process only, the notices from
  // the server of the running request only; anything else is dropped.
  if (windowMessage ? sender != ::getpid() : !fromOwnServer(sender)) return true;

  auto& main = frmFileTransfer();
  switch (msg) {
    case WM_FT_MEDIA_DONE:
      // The counter goes back to 0 with the disarming, so that no count from this request is
      // carried over to the next.
      ServerEvents.disarm(kWatchdogSlot);
      ServerEvents.setCounter(kWatchdogSlot, 0);
      ServerEvents.arm(kMediaReadySlot);
      return true;
    case WM_FT_WATCHDOG_CLEAR:
      ServerEvents.disarm(kWatchdogSlot);
      ServerEvents.setCounter(kWatchdogSlot, 0);
      return true;
    case WM_FT_CATALOG_DONE:
      ServerEvents.disarm(kWatchdogSlot);
      ServerEvents.setCounter(kWatchdogSlot, 0);
      ServerEvents.arm(kCatalogReadySlot);
      return true;
    case WM_FT_FILE_NAMED:
      ignoreFailure([&] {
        const std::string name = values::toText(serverCall("GetCorrectedWinNTFileName"));
        if (name.empty()) return;
        const std::string title = fileTitle(name);
        ReceiveNTFileName = title;
        // A title with "mem" anywhere, in any case, goes to the other box: "MEM1.txt" and
        // "member.txt" to cbNTFile1, "report.txt" to cbNTFile.
        if (containsNoCase(title, "mem")) {
          main.SetText("cbNTFile1", title);
          main.FixNTFile1List();
          // The explorer's panel names the same file, so that it opens what exists.
          ignoreFailure([&] {
            if (explorer_) explorer_->SetMemoryReadFile(title);
          });
        } else {
          main.SetText("cbNTFile", title);
        }
      });
      return true;
    case WM_FT_FUNCTION_COMPLETE:
      ShowStatusText("Transfer function complete");
      return true;
    case WM_FT_STATUS:
      ignoreFailure([&] {
        const std::string status = values::toText(serverCall("GetServerStatus"));
        if (status.empty()) return;
        bool matched = false;
        // The loop does not stop at the first hit: a status naming two of the failures is appended
        // twice, each time with the date and time. Without a hit it is appended once and
        // unstamped.
        for (auto failure : kLinkFailures) {
          if (!containsNoCase(status, failure)) continue;
          matched = true;
          ignoreFailure([&] {
            if (explorer_) explorer_->SetIconImage(kExplorerErrorIcon);
          });
          AppendTransferMessage(NowText() + " " + status);
        }
        if (!matched) AppendTransferMessage(status);
      });
      ignoreFailure([&] { main.ScrollTransMsgToEnd(); });
      return true;
    case WM_FT_REQUEST_ENDED:
      // This only arms the slot; the closing waits for OnCloseServerSlot, so the server is still
      // held for takeServerNemID below.
      ServerEvents.arm(kCloseServerSlot, 2);
      ReceiveListCount = 0;
      takeServerNemID();
      return true;
    case WM_FT_TOTAL:
      ignoreFailure([&] {
        main.SetVisible("lblProgress", true);
        main.SetVisible("ProgressBar1", true);
      });
      ignoreFailure([&] { main.SetProgressRange(0, wParam); });
      ignoreFailure([&] { main.SetProgressValue(0); });
      if (CurrentRequestType == kMultipleReceiveRequest)
        ignoreFailure([&] {
          // The server's number is raised by one: 2 with a ReceiveListCount of 5 reads as 3 of 5,
          // while 5 becomes 6 and shows nothing. Adding 1.0 makes the sum a double, which cannot
          // overflow as an integer sum could, before toInt brings it to 16 bits.
          const std::int16_t n = values::toInt(values::Variant(values::toLong(serverCall("GetReceiveListNumber")) + 1.0));
          if (n <= ReceiveListCount)
            ShowStatusText("Zep->NTFS" + values::signedNumberText(values::Variant(n)) + " of-" +
                           values::signedNumberText(values::Variant(ReceiveListCount)) + " " + TimeText());
        });
      return true;
    case WM_FT_PROGRESS:
      ignoreFailure([&] { main.SetProgressValue(wParam); });
      // The explorer gets the count for every request type, the classic window's status bar only
      // for media status and catalog requests.
      if (ExplorerViewActive) {
        ignoreFailure([&] {
          if (explorer_) explorer_->SetPanelText(6, values::signedNumberText(values::Variant(static_cast<std::int32_t>(wParam))) + " ");
        });
      } else if (TransferTypeCode == kMediaStatusRequest || TransferTypeCode == kCatalogRequest) {
        ignoreFailure([&] { main.SetText("ftStatusBar", values::signedNumberText(values::Variant(static_cast<std::int32_t>(wParam))) + " "); });
      }
      return true;
    case WM_FT_PHASE_DONE:
      ignoreFailure([&] {
        main.SetVisible("lblProgress", false);
        main.SetVisible("ProgressBar1", false);
      });
      return true;
    case WM_FTRESTOREEXPLORER:
      ignoreFailure([&] {
        if (!explorer_) return;
        auto g = explorer_->GetGeometry();
        g.width += 10;
        g.height += 10;
        explorer_->Move(g);
      });
      return true;
    case WM_FTSHOWEXPLORER:
      // Without an explorer the classic window stays the one in use.
      if (!explorer_ && !services_.createExplorer) return true;
      ShowExplorerView();
      return true;
    case WM_FT_CODE_REPORT_RETRY:
      ignoreFailure([&] {
        ProcessServerError(static_cast<std::int32_t>(msg), static_cast<std::int32_t>(wParam),
                           static_cast<std::int32_t>(lParam));
      });
      // Unlike the other code reports, this one also leads to the end of the request: it arms the
      // slot that closes the server and clears the receive count.
      ServerEvents.arm(kCloseServerSlot, 5);
      ReceiveListCount = 0;
      return true;
    default:
      // Codes below WM_FT_CODE_REPORT_RETRY are only reported; no slot is armed for them. The same
      // range test gives the result, so an unknown number is returned as not handled.
      if (msg >= WM_FT_CODE_REPORT && msg < WM_FT_CODE_REPORT_RETRY)
        ignoreFailure([&] {
          ProcessServerError(static_cast<std::int32_t>(msg), static_cast<std::int32_t>(wParam),
                             static_cast<std::int32_t>(lParam));
        });
      // Other numbers of the range are no notices of the server's.
      return msg >= WM_FT_CODE_REPORT && msg < WM_FT_CODE_REPORT_RETRY;
  }
}

// ---- requests ------------------------------------------------------------------

bool ClientState::IsServerBusy() {
  // More than a query: a busy server also brings up the message box.
  if (!ServerBusy) return false;
  ui::showMessageBox(
      "File Transfer Server is currently processing another request.\r\nPlease wait until the message, \"" +
          std::string(kTerminating) + "Time\"\r\nappears in the status bar.",
      ui::kIconInformation | ui::kSetForeground, kBusyTitle);
  return true;
}

bool ClientState::BeginServerRequest(std::int32_t requestType, std::int32_t transferTypeCode, bool manualDirective) {
  return BeginServerRequest(
      RequestStart{.requestType = requestType, .transferTypeCode = transferTypeCode, .manualDirective = manualDirective});
}

// Gives false only when the busy guard refuses; a server that cannot be created or started is
// thrown to the caller.
bool ClientState::BeginServerRequest(const RequestStart& start) {
  if (start.busyGuard && IsServerBusy()) return false;
  if (!services_.createObject) throw values::RuntimeError(values::err::CannotCreateObject);
  auto server = services_.createObject(kServerProgId);
  TransferServerApp = server;
  // Taken before the request starts, so that notices sent during StartFileTransfer already pass
  // fromOwnServer.
  serverProcess_ = server->Process();
  if (start.busyIcon) {
    ignoreFailure([&] {
      if (explorer_) explorer_->SetIconImage(kExplorerBusyIcon);
    });
    ignoreFailure([&] {
      if (!(ExplorerViewActive && explorer_)) frmFileTransfer().Refresh();
    });
  }
  const bool wasBusy = ServerBusy;
  if (start.setBusy) ServerBusy = true;
  CurrentRequestType = start.requestType;
  TransferTypeCode = start.transferTypeCode;
  ManualDirectiveFlag = start.manualDirective;
  try {
    // Inside the try because the first use of the window creates it and can fail too. Handle 4711
    // gives the name "TransferDetail-4711".
    const std::int32_t hwnd = static_cast<std::int32_t>(frmFileTransfer().hWnd());
    server->Call("SetManualDirective", {values::Variant(ManualDirectiveFlag)});
    server->Call("StartFileTransfer", {values::Variant("TransferDetail-" + std::to_string(hwnd)), values::Variant(hwnd),
                                       values::Variant(CommandLineEmulatorID)});
  } catch (...) {
    // A server that never took the request would keep every later request
    // refused as busy.
    ReleaseTransferServer();
    // With setBusy the flag was raised here and goes back to false; without it the value from
    // before stays, true or false.
    ServerBusy = wasBusy && !start.setBusy;
    throw;
  }
  if (start.enableAbort) ignoreFailure([&] { frmFileTransfer().SetEnabled("cmdAbort", true); });
  if (start.explorerAbort != RequestStart::ExplorerAbort::Untouched)
    ignoreFailure([&] {
      if (!explorer_) return;
      explorer_->SetEnabled("cmdAbort", true);
      if (start.explorerAbort == RequestStart::ExplorerAbort::EnabledWithPicture)
        explorer_->SetAbortPicture(start.explorerAbortPicture);
    });
  FocusActiveWindow();
  return true;
}

void ClientState::ReleaseTransferServer() {
  // Drops only this reference: a serverCall still running holds its own until it returns. With the
  // process back at 0, late notices of that server are dropped through fromOwnServer.
  TransferServerApp.reset();
  serverProcess_ = 0;
}

// ---- output ----------------------------------------------------------------------

void ClientState::AppendTransferMessage(const std::string& text) {
  ignoreFailure([&] {
    // Both tests are needed: the active flag can be set without an explorer, and an explorer can
    // exist while the classic window is in use.
    if (ExplorerViewActive && explorer_)
      explorer_->AppendFTmsgBox(text);
    else
      frmFileTransfer().AppendTransMsg(text);
  });
}

void ClientState::ShowStatusText(const std::string& text) {
  ignoreFailure([&] {
    if (ExplorerViewActive && explorer_)
      explorer_->SetPanelText(2, text);
    else
      frmFileTransfer().SetText("ftStatusBar", text);
  });
}

void ClientState::FocusActiveWindow() {
  ignoreFailure([&] {
    if (ExplorerViewActive && explorer_)
      explorer_->SetFocus();
    else
      frmFileTransfer().SetFocus();
  });
}

void ClientState::ViewDirectiveLog() {
  const std::string logPath = InstallPath + "Bin/FTDirectiveLog.dat";
  const std::string readPath = InstallPath + "Bin/FTDirectiveLogRead.txt";
  // This call comes first because the viewer is then given readPath to show. Nothing is caught
  // here, so a failure reaches the caller.
  frmFileTransfer().Nissel1().ThisEmulatorLogFileMessagesOnly(logPath, readPath, "Hoxley");
  if (!services_.createObject) throw values::RuntimeError(values::err::CannotCreateObject);
  auto DocumentViewer = services_.createObject(kViewerProgId);
  DocumentViewer->Call("ViewLogFile", {values::Variant(readPath), values::Variant(logPath)});
}

void ClientState::ProcessServerError(std::int32_t, std::int32_t family, std::int32_t code) {
  // The icon marks the error even when the code has no text and no message follows.
  if (explorer_) explorer_->SetIconImage(kExplorerErrorIcon);
  const std::string text = FerruleStatusText(family, code);
  if (text.empty()) return;
  // The texts of both tables begin with a blank, which separates them from the time: family 0 with
  // code 0xF04 appends the time and then " Nem Error: Invalid buffer size."
  AppendTransferMessage(NowText() + text + "\r\n");
}

}  // namespace vor::pemblow
