// The multi-file runs of the client: a list of files turned into one server
// request per file (multiple send of workstation files, the copy of Zep
// files through the staging folder, multiple delete), and the rename of one
// Zep file. Each step runs on the user-interface thread, from a window
// event or from the pump when the previous file's request has ended.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "file_transfer/client/common/client_state.h"
#include "file_transfer/client/common/explorer_transfers.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"

namespace vor::pemblow {
namespace {

namespace fs = std::filesystem;

constexpr int kErrorBoxStyle = ui::kIconInformation | ui::kSetForeground;

// The regular files of a folder that are not hidden, by name; folders and
// links are never taken.
std::vector<std::string> plainFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms do not throw: a folder that is missing or unreadable gives an empty list,
  // and an error midway ends the list with the names found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code statError;
    // symlink_status looks at the link itself, not at its target, so a link to a regular file
    // fails this test.
    if (!fs::is_regular_file(it->symlink_status(statError))) continue;
    names.push_back(name);
  }
  // Directory order is unspecified; sorting gives the send run a repeatable order.
  std::sort(names.begin(), names.end());
  return names;
}

// The file name of a workstation path.
std::string nameOf(const std::string& path) {
  // Both separators count, whichever comes last: "/in/AB_CD" gives "AB_CD", and a path without a
  // separator is returned whole.
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string folderOf(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  // The closing separator is kept, so folder and name put together give the path again:
  // "/in/AB_CD" splits into "/in/" and "AB_CD".
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

// Ties the seams to this object's own methods. The lambdas hold a bare this, so they must not be
// called after the ClientState is gone.
void ClientState::initCoreSeams() {
  seams.OpenMediaDatabase = [this] { OpenMediaDatabase(); };
  seams.OpenCatalogDatabase = [this](const std::string& path) { return OpenCatalogDatabase(path); };
  seams.BuildCatalogItemList = [this] { BuildCatalogItemList(); };
  seams.CloseCatalogDatabase = [this] { CloseCatalogDatabase(); };
  seams.DeleteMultipleZepFiles = [this] { DeleteMultipleZepFiles(); };
  seams.ContinueMultipleSend = [this] { ContinueMultipleSend(); };
  explorerSeams.PrepareStagingFolder = [this] { PrepareStagingFolder(); };
}

// ---- the server of a run ---------------------------------------------------------

void ClientState::startRunServer(const std::shared_ptr<AutomationObject>& server) {
  // The handle is narrowed to 32 bits once and sent both inside the text and as a number, so the
  // two agree: handle 4660 gives "TransferDetail-4660" and 4660.
  const std::int32_t hwnd = static_cast<std::int32_t>(frmFileTransfer().hWnd());
  server->Call("StartFileTransfer", {values::Variant("TransferDetail-" + std::to_string(hwnd)), values::Variant(hwnd),
                                     values::Variant(CommandLineEmulatorID)});
  ignoreFailure([&] { frmFileTransfer().SetEnabled("cmdAbort", true); });
}

// Leaves a started server for the file about to be requested. One that answers while ServerBusy is
// set is used again; otherwise a new one is made, and a failure to make it is thrown to the
// caller.
void ClientState::acquireRunServer() {
  bool answers = false;
  // Reading the status empties it; the text is of no use here.
  ignoreFailure([&] {
    serverCall("GetServerStatus");
    answers = true;
  });
  // No answer means the object held is dead or absent. Clearing ServerBusy is what sends control
  // into the creation branch below.
  if (!answers) {
    ReleaseTransferServer();
    ServerBusy = false;
  }
  if (!ServerBusy) {
    if (!services_.createObject) throw values::RuntimeError(values::err::CannotCreateObject);
    TransferServerApp = services_.createObject(kServerProgId);
    serverProcess_ = TransferServerApp->Process();
    // Busy only once there is a server: a class that cannot be made leaves
    // nothing refusing the next request.
    ServerBusy = true;
    ignoreFailure([&] {
      if (explorer_) explorer_->SetIconImage(kExplorerBusyIcon);
    });
    ignoreFailure([&] {
      if (!(ExplorerViewActive && explorer_)) frmFileTransfer().Refresh();
    });
  }
  // Runs for a server used again as well as for a new one, so each file of a run begins with its
  // own StartFileTransfer.
  startRunServer(TransferServerApp);
}

void ClientState::SendOptionFlags() {
  auto& main = frmFileTransfer();
  const std::pair<const char*, const char*> flags[] = {{"chkStripRecordType", "SetStripRecordFlag"},
                                                       {"chkOverWrite", "SetOverWriteFlag"},
                                                       {"chkStripCntrlChar", "SetStripContrlChar"},
                                                       {"chkLinkLoad", "SetLinkLoadFlag"},
                                                       {"ChkTimeStamp", "SetAppendDateFlag"}};
  // The calls go to the run's server, so one must be in place before this is used; a box that
  // cannot be read or a call that fails throws to the caller and ends its request.
  for (const auto& [box, member] : flags) serverCall(member, {values::Variant(main.BoxTicked(box))});
}

// Puts the lists, counters and flags of a run back to their idle values. It leaves ServerBusy and
// the server object alone; callers that are finished with the server release it themselves.
void ClientState::EndMultiFileRun() {
  // Worked out first, because the lines below reset both values it depends on and the staged
  // copies would then never be removed.
  const bool staged = MultipleSendActive && MultipleSendSource == SendSource::StagedCopies;
  MultipleSendActive = false;
  NTSendPending = false;
  MultipleDeleteActive = false;
  DeleteYesToAll = false;
  MultipleSendSource = SendSource::WorkstationPaths;
  List1.Clear();
  MultiSelectlist.Clear();
  SendListTotal = 0;
  SendListCounter = 0;
  SendListFirstFile = true;
  // The staged copies have been sent or are of no use any more.
  if (staged && !StagingFolder.empty())
    for (const auto& name : plainFiles(StagingFolder)) {
      // With the error_code form, a copy that cannot be deleted does not keep the remaining ones
      // from being removed.
      std::error_code ec;
      fs::remove(StagingFolder + name, ec);
    }
}

// ---- multiple send -------------------------------------------------------------------

void ClientState::SendMultipleFiles() {
  // The common way out for a workstation file that was not handed over and for an exception.
  // Failures of the server or the windows are swallowed, so it gets through to ServerBusy = false
  // and EndMultiFileRun.
  const auto terminate = [&] {
    AppendTransferMessage("Terminating send process closing Zep connection\r\n");
    ignoreFailure([&] { serverCall("AbortServerApp"); });
    // Leaves the server a moment between the abort request and the release of its object. It
    // blocks the calling thread for that quarter second.
    clock_->sleepFor(std::chrono::milliseconds(250));
    ReleaseTransferServer();
    ignoreFailure([&] { frmFileTransfer().SetEnabled("cmdAbort", false); });
    ignoreFailure([&] {
      if (!explorer_) return;
      explorer_->SetEnabled("cmdAbort", true);
      explorer_->SetAbortPicture(kAbortIdlePicture);
    });
    ShowStatusText(std::string(kTerminating) + TimeText());
    ServerBusy = false;
    EndMultiFileRun();
  };
  try {
    ignoreFailure([&] {
      if (!explorer_) return;
      explorer_->SetEnabled("cmdAbort", true);
      explorer_->SetAbortPicture(kAbortRunningPicture);
    });
    ShowStatusText("Zep send multiple-" + TimeText());
    acquireRunServer();
    bool handedOver = false;
    if (MultipleSendSource == SendSource::WorkstationPaths) {
      handedOver = SendNextNTFile();
      // For workstation files false always means trouble, as ContinueMultipleSend calls again only
      // while List1 holds names. For staged files false leads to the orderly close further down
      // instead.
      if (!handedOver) return terminate();
    } else {
      handedOver = SendNextStagedFile();
    }
    if (handedOver) {
      CurrentRequestType = kSendRequest;
      serverCall("SetTransferType", {values::Variant("MANUAL"), values::Variant(static_cast<std::int16_t>(kSendRequest))});
      // Comes last in every request of these runs: the file's fields, the option flags and the
      // transfer type have to be with the server before it.
      serverCall("SetValidateandConnect");
    } else {
      AppendTransferMessage("Finished send processing closing Zep connection\r\n");
      CatalogRefreshDue = ExplorerViewActive && explorer_;
      ignoreFailure([&] { serverCall("CloseServerApp"); });
      ServerEvents.arm(kFinishedSlot);
    }
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kErrorBoxStyle, "Error Process Multiple Send");
    // A run that cannot go on leaves the window idle, not busy forever.
    terminate();
  }
}

// Takes the first path off List1 and gives the server its fields; the transfer type and the
// connect are left to SendMultipleFiles. False means an empty list, a name that does not split or
// a failed call.
bool ClientState::SendNextNTFile() {
  try {
    NTSendPending = true;
    ServerBusy = true;
    if (List1.empty()) return false;
    // The total is taken once, before the first path leaves the list. With three files it stays 3
    // while the list shrinks, so the texts read "1 of 3", "2 of 3", "3 of 3".
    if (SendListFirstFile) {
      SendListTotal = static_cast<std::int32_t>(List1.size());
      SendListFirstFile = false;
    }
    ++SendListCounter;
    ShowStatusText("NTFS->Zep send " + std::to_string(SendListCounter) + " of " + std::to_string(SendListTotal));
    const std::string path = List1.TakeFirst();
    const std::string name = nameOf(path);
    // The Zep name and password come out of the workstation file name itself. A name that does not
    // split ends the whole run, because the caller terminates on false, and the files after it are
    // not sent.
    const auto entry = SplitUnderscoreName(name);
    if (!entry) {
      AppendTransferMessage("File-" + path + " not processed invalid format\r\n");
      ui::showMessageBox("File-" + path + "\r\n not processed invalid format\r\n", kErrorBoxStyle, "Error Processing File Send");
      return false;
    }
    serverCall("SetFileName", {values::Variant(entry->name)});
    serverCall("SetPassword", {values::Variant(entry->password)});
    serverCall("SetVolume", {values::Variant(CurrentZepVolume)});
    std::error_code ec;
    // Only for the explorer's panel: a file whose size cannot be read is still handed over.
    if (const auto size = fs::file_size(path, ec); !ec)
      ignoreFailure([&] {
        if (explorer_) explorer_->SetPanelText(3, "File size=" + std::to_string(size));
      });
    // The server takes a file name inside a folder, never a path.
    serverCall("SetNTPath", {values::Variant(folderOf(path))});
    serverCall("SetNTFile", {values::Variant(name)});
    SendOptionFlags();
    return true;
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kErrorBoxStyle, "Error on NTFS SendMultiple");
    CurrentZepVolume.clear();
    // The caller's terminate ends the run a second time after this; by then the lists are empty
    // and the flags reset.
    EndMultiFileRun();
    return false;
  }
}

// The staged counterpart of SendNextNTFile. List1 holds bare names here, as plainFiles gave them,
// so the folder is always StagingFolder.
bool ClientState::SendNextStagedFile() {
  try {
    if (List1.empty()) {
      // Nothing left to hand over: the run is over (a request is never
      // started with the fields of the previous file).
      CurrentZepVolume.clear();
      // MultipleSendActive and the source are still set at this point, which is how
      // EndMultiFileRun knows to delete the staged copies.
      EndMultiFileRun();
      return false;
    }
    const std::string name = List1.TakeFirst();
    const auto entry = SplitUnderscoreName(name);
    // Thrown, not returned, so a staged name that does not split shows a box and ends the run in
    // the handler below.
    if (!entry) throw values::RuntimeError(values::err::SubscriptOutOfRange);
    serverCall("SetFileName", {values::Variant(entry->name)});
    serverCall("SetPassword", {values::Variant(entry->password)});
    serverCall("SetVolume", {values::Variant(CurrentZepVolume)});
    serverCall("SetNTPath", {values::Variant(StagingFolder)});
    serverCall("SetNTFile", {values::Variant(name)});
    SendOptionFlags();
    TransferTypeCode = CurrentRequestType = kSendRequest;
    serverCall("SetTransferType", {values::Variant("MANUAL"), values::Variant(TransferTypeCode)});
    return true;
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kErrorBoxStyle, "Error on SendMultipleFileProcessing");
    CurrentZepVolume.clear();
    EndMultiFileRun();
    return false;
  }
}

// Moves a multiple send on, with NTSendPending telling its two phases apart. For two staged files
// the first call loads List1 and sends one, the second call sends the other, and the third finds
// the list empty and finishes.
void ClientState::ContinueMultipleSend() {
  // A call that comes when no multiple send is under way, for instance after the run was ended,
  // changes nothing.
  if (!MultipleSendActive) return;
  if (NTSendPending) {
    if (!List1.empty()) return SendMultipleFiles();
    ReleaseTransferServer();
    ServerBusy = false;
    ShowStatusText(std::string(kDoneMultipleSend));
    AppendTransferMessage(std::string(kDoneMultipleSend) + "\r\n");
    CatalogRefreshDue = ExplorerViewActive && explorer_;
    ignoreFailure([&] {
      if (explorer_) explorer_->SetIconImage(kExplorerIdleIcon);
    });
    EndMultiFileRun();
    return;
  }
  // The receive into the staging folder has ended: its files are sent next.
  List1.Assign(StagingFolder.empty() ? std::vector<std::string>{} : plainFiles(StagingFolder));
  // Marks the send phase, so the next call takes the branch above instead of loading the folder
  // again and sending the same files twice.
  NTSendPending = true;
  ignoreFailure([&] { serverCall("CloseServerApp"); });
  ReleaseTransferServer();
  clock_->sleepFor(std::chrono::milliseconds(350));
  // The receive's server is finished with; clearing this makes acquireRunServer create a new one
  // for the sends.
  ServerBusy = false;
  // A receive that left no files behind ends the run here, before a server is made for it.
  if (List1.empty()) {
    ShowStatusText("No send files loaded for processing");
    AppendTransferMessage("No send files loaded for processing\r\n");
    EndMultiFileRun();
    return;
  }
  SendMultipleFiles();
}

// ---- the staging folder and the clipboard's list ------------------------------------------

void ClientState::PrepareStagingFolder() {
  // The name is made once per process from the emulator id and the process id, so two running
  // clients do not share a folder: id 2 in process 4711 gives "ZepTmp/2-4711/". The closing "/"
  // matters, because file names are appended to it directly.
  if (StagingFolder.empty())
    StagingFolder = InstallPath + "ZepTmp/" + std::to_string(CommandLineEmulatorID) + "-" + std::to_string(::getpid()) + "/";
  // Its files and List1 belong to the run or request under way.
  if (ServerBusy || NTSendPending || MultipleDeleteActive) return;
  const auto step = [](const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      ui::showMessageBox(FaultDescription(e), kErrorBoxStyle, "Error processing check Zep folder status");
    }
  };
  step([&] { fs::create_directories(StagingFolder); });
  step([&] { List1.Assign(plainFiles(StagingFolder)); });
  // List1 serves as a scratch list and is not changed during the loop. Each removal is a step of
  // its own: one that fails shows its box and the others still run.
  for (const auto& name : List1.entries())
    step([&] { fs::remove(StagingFolder + name); });
  List1.Clear();
}

void ClientState::removeStagingFolder() {
  // An empty name means PrepareStagingFolder never ran in this process, so there is nothing to
  // remove.
  if (StagingFolder.empty()) return;
  std::error_code ec;
  fs::remove_all(StagingFolder, ec);
}

// Checks the clipboard before anything is taken from it. The clipboard is emptied on a refusal and
// on a fault here, and by the overload after a good list, so the same list is not pasted twice.
void ClientState::PasteFileList() {
  const auto clearClipboard = [&] {
    ignoreFailure([&] {
      if (seams.ClearClipboard) seams.ClearClipboard();
    });
  };
  try {
    const std::string text = seams.ClipboardText ? seams.ClipboardText() : std::string();
    const auto list = ParseFileList(text);
    if (!list || list->kind != FileList::Kind::Zep) {
      // Someone else's text, or a list not made by the explorer: nothing of
      // it reaches the receive list or the staging folder.
      ui::showMessageBox("The clipboard holds no list of Zep files.");
      clearClipboard();
      return;
    }
    PasteFileList(*list);
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e));
    clearClipboard();
  }
}

void ClientState::PasteFileList(const FileList& list) {
  // Filling this list before the folder is prepared loses nothing: PrepareStagingFolder clears
  // List1, not MultiSelectlist.
  MultiSelectlist.Assign(list.names);
  PrepareStagingFolder();
  ignoreFailure([&] {
    if (seams.ClearClipboard) seams.ClearClipboard();
  });
}

// ---- multiple delete ------------------------------------------------------------------------

void ClientState::DeleteMultipleZepFiles() {
  const auto armFinished = [&] {
    // The slot's counter is saved and put back around the arming, so arming it here does not
    // disturb the count.
    const auto count = ServerEvents.counter(kFinishedSlot);
    ServerEvents.arm(kFinishedSlot);
    ServerEvents.setCounter(kFinishedSlot, count);
  };
  try {
    if (List1.empty()) {
      // The flag separates the end of a run from a call that had nothing to delete in the first
      // place.
      if (MultipleDeleteActive)
        AppendTransferMessage(std::string(kDoneMultipleDelete) + "\r\n");
      else
        ShowStatusText("Found no Zep files to delete");
      DeleteYesToAll = false;
      MultipleDeleteActive = false;
      armFinished();
      return;
    }
    // Set before the question is shown: while it is up, PrepareStagingFolder sees the flag and
    // leaves List1 alone.
    MultipleDeleteActive = true;
    ignoreFailure([&] {
      if (!explorer_) return;
      explorer_->SetEnabled("cmdAbort", true);
      explorer_->SetAbortPicture(kAbortRunningPicture);
    });
    const std::string entry = List1.TakeFirst();
    // The combo box carries the entry onward: SetDeleteFileValues reads it back from there, not
    // from a parameter.
    frmFileTransfer().SetText("cbFileName", entry);
    if (!DeleteYesToAll) {
      // A confirmation closed without an answer cancels.
      DeleteAnswer = kDeleteCancel;
      if (seams.ShowYesNoAllDelete) seams.ShowYesNoAllDelete();
      // No skips just this entry: List1 and the run's flags are kept and the finished slot is
      // armed. Cancel below also ends the run, which empties the list.
      if (DeleteAnswer == kDeleteNo) {
        AppendTransferMessage("Will not delete Zep file-" + entry + " -" + TimeText() + "\r\n");
        ServerEvents.arm(kFinishedSlot);
        return;
      }
      if (DeleteAnswer != kDeleteYes && DeleteAnswer != kDeleteYesToAll) {
        AppendTransferMessage("Cancel Zep file delete-" + TimeText() + "\r\n");
        ServerEvents.arm(kFinishedSlot);
        EndMultiFileRun();
        return;
      }
    }
    // An entry the server cannot take is refused before there is a server.
    const auto split = SplitDeleteEntry(entry);
    // The type is converted here only for the exception that text without a number raises; the
    // value sent is converted again in SetDeleteFileValues.
    if (!split) throw values::RuntimeError(values::err::SubscriptOutOfRange);
    (void)values::toLong(values::Variant(split->type));
    ShowStatusText("Started Zep delete-" + TimeText());
    acquireRunServer();
    // Needs both steps before it: the entry in cbFileName and a server that has been started.
    SetDeleteFileValues();
    CurrentRequestType = kDeleteRequest;
    serverCall("SetTransferType", {values::Variant("MANUAL"), values::Variant(static_cast<std::int16_t>(kDeleteRequest))});
    serverCall("SetValidateandConnect");
    AppendTransferMessage("\r\nRequesting Zep delete file-" + entry + "-" + TimeText() + "\r\n");
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kErrorBoxStyle, "Delete Request Error");
    EndMultiFileRun();
  }
}

// Gives the server the type, name, password and volume of the entry shown in the window. It splits
// the text again and throws when it does not split, so it does not rely on the caller's check.
void ClientState::SetDeleteFileValues() {
  auto& main = frmFileTransfer();
  const auto split = SplitDeleteEntry(main.Text("cbFileName"));
  if (!split) throw values::RuntimeError(values::err::SubscriptOutOfRange);
  TransferTypeCode = values::toLong(values::Variant(split->type));
  serverCall("SetZepFileType", {values::Variant(TransferTypeCode)});
  serverCall("SetFileName", {values::Variant(split->name)});
  serverCall("SetPassword", {values::Variant(split->password)});
  serverCall("SetVolume", {values::Variant(main.Text("cbVolume"))});
  SendOptionFlags();
}

// ---- rename ---------------------------------------------------------------------------------

bool ClientState::RenameZepFile(const std::string& newText) {
  bool made = false;
  try {
    bool running = false;
    // A server that answers belongs to another request, so the rename is refused;
    // acquireRunServer, by contrast, would use a busy one again.
    if (TransferServerApp) ignoreFailure([&] {
        serverCall("GetServerStatus");
        running = true;
      });
    if (running) {
      ShowStatusText("File Transfer Server already running.");
      return false;
    }
    ignoreFailure([&] {
      if (!explorer_) return;
      explorer_->SetEnabled("cmdAbort", true);
      explorer_->SetAbortPicture(kAbortIdlePicture);
    });
    // Both entries are taken apart before anything reaches a server.
    const auto fields = values::splitAt(newText, ".");
    // Name, password and type are all required: "AB.CD" has two parts and is refused, "AB.CD.4"
    // passes, and parts after the third are ignored.
    if (fields.size() < 3) throw values::RuntimeError(values::err::SubscriptOutOfRange);
    const std::string newName = PadZepField(fields[0]);
    const std::string newPassword = PadZepField(fields[1]);
    const std::int32_t newType = values::toLong(values::Variant(fields[2]));
    // Built from the padded fields and the converted type, so the question shows the values that
    // will be sent, not the text as typed.
    const std::string rebuilt = newName + "." + newPassword + "." + std::to_string(newType);
    const auto old = values::splitAt(RenameSource, ".");
    // Two parts are enough for the old entry, because the type sent to the server is the new one.
    if (old.size() < 2) throw values::RuntimeError(values::err::SubscriptOutOfRange);
    if (ui::showMessageBox("Are you sure you want to proceed with rename-" + RenameSource + " to " + rebuilt, ui::kYesNo,
                   "Zep file rename") != ui::kAnswerYes) {
      AppendTransferMessage("Aborting Zep rename process\r\n");
      return false;
    }
    if (!services_.createObject) throw values::RuntimeError(values::err::CannotCreateObject);
    // This local reference keeps the object alive through the calls below, even if
    // TransferServerApp is released or replaced meanwhile.
    auto server = services_.createObject(kServerProgId);
    TransferServerApp = server;
    serverProcess_ = server->Process();
    // Busy for the request's life, so that its end is its own.
    ServerBusy = true;
    // From here on a failure has a server to give back; before this point the handler must leave
    // ServerBusy and the server object untouched.
    made = true;
    ignoreFailure([&] {
      if (explorer_) explorer_->SetIconImage(kExplorerBusyIcon);
    });
    ignoreFailure([&] {
      if (!(ExplorerViewActive && explorer_)) frmFileTransfer().Refresh();
    });
    startRunServer(server);
    auto& main = frmFileTransfer();
    server->Call("SetZepFileType", {values::Variant(newType)});
    // The new name and password travel in this call, while SetFileName and SetPassword below name
    // the existing file. Swapping the pairs would ask for the reverse rename.
    server->Call("ReNameZepFile", {values::Variant(newName), values::Variant(newPassword)});
    server->Call("SetFileName", {values::Variant(PadZepField(old[0]))});
    server->Call("SetPassword", {values::Variant(PadZepField(old[1]))});
    server->Call("SetVolume", {values::Variant(main.Text("cbVolume"))});
    SendOptionFlags();
    CurrentRequestType = kRenameRequest;
    server->Call("SetTransferType", {values::Variant("MANUAL"), values::Variant(static_cast<std::int16_t>(kRenameRequest))});
    server->Call("SetValidateandConnect");
    return true;
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kErrorBoxStyle, "Receive Request Error");
    if (made) {
      // A server that never took the request would keep the window busy.
      ReleaseTransferServer();
      ServerBusy = false;
    }
    return false;
  }
}

}  // namespace vor::pemblow
