// The classic window's requests on the Zep computer's directory: the
// catalog of a volume and the media status (lists the server writes into
// copies of the catalog database), and the delete and rename of one Zep
// file.
#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "file_transfer/client/common/explorer_transfers.h"
#include "file_transfer/client/common/transfer_rules.h"
#include "file_transfer/client/pemblow/frm_dialogs.h"
#include "file_transfer/client/pemblow/frm_file_transfer.h"
#include "platform/db/errors.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"

namespace vor::pemblow {
namespace {

constexpr int kDeleteBoxStyle = ui::kIconInformation | ui::kSetForeground;  // 0x10040
constexpr const char* kDeleteErrorTitle = "Receive Request Error";

// Runs one step and drops a std::exception it throws, so the steps after it still run. A caller
// that needs the outcome sets a flag as the step's last act; the flag keeps its starting value
// when the step throws.
void passOver(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

std::string errorText(const std::exception& e) {
  return FaultDescription(e) + "-\r\nErr Number = " + std::to_string(FaultNumber(e));
}

// A database error carries its own source; for other exceptions the pointer cast gives null and
// the program's name stands in.
std::string errorSource(const std::exception& e) {
  if (const auto* dbError = dynamic_cast<const db::DbError*>(&e)) return dbError->source();
  return std::string(kProgramName);
}

// Deletes every row of an open recordset, last first. Bounded by the rows
// it held, so a count that does not fall cannot keep it going.
void deleteAllRows(db::Recordset& rows) {
  // RecordCount is read once for the bound and again before each pass. With 3 rows, left runs 3,
  // 2, 1 and the loop ends; with none, MoveLast is never reached, which matters because an empty
  // set has no last row.
  for (int left = rows.RecordCount(); left > 0 && rows.RecordCount() != 0; --left) {
    rows.MoveLast();
    rows.Delete();
  }
}

}  // namespace

// Wires this page's four buttons and fills the dialog and clipboard seams of the shared state. The
// dialog seams capture this window, so they must not be called once it is destroyed.
void frmFileTransfer::connectCatalogRequests() {
  const std::pair<const char*, void (frmFileTransfer::*)()> buttons[] = {
      {"cmdCatalog", &frmFileTransfer::cmdCatalog_Click},
      {"cmdMediaStatus", &frmFileTransfer::cmdMediaStatus_Click},
      {"cmdDelete", &frmFileTransfer::cmdDelete_Click},
      {"cmdRename", &frmFileTransfer::cmdRename_Click},
  };
  // A button that is not found is skipped. The handler is copied into the lambda because the table
  // is local and gone by the time of a click.
  for (const auto& [name, handler] : buttons)
    if (auto* b = findChild<QAbstractButton*>(QLatin1String(name)))
      connect(b, &QAbstractButton::clicked, this, [this, handler = handler] { (this->*handler)(); });
  // The small dialogs, shown modally over this window.
  state_.seams.ShowYesNoAllDelete = [this] {
    frmYesNoAllDelete dialog(state_, this);
    dialog.exec();
  };
  // exec returns when the dialog has closed, so the seam's caller can read the result from the
  // state on the next line; cmdRename_Click depends on this with RenameText.
  state_.seams.ShowRename = [this] {
    frmRename dialog(state_, this);
    dialog.exec();
  };
  state_.seams.ShowMemoryHelp = [this] {
    frmHelpView dialog(state_, this);
    dialog.exec();
  };
  // The file list travels in a type of its own; plain text is never a list.
  static const QString listType = QString::fromUtf8(kFileListMimeType.data(), static_cast<int>(kFileListMimeType.size()));
  // Gives an empty string both when the clipboard has no data object and when its data lacks the
  // list type, so callers see one "no list" answer.
  state_.seams.ClipboardText = [] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(listType) ? data->data(listType).toStdString() : std::string();
  };
  state_.seams.SetClipboardList = [](const std::string& list) {
    // setMimeData hands the object over to the clipboard, so it must not be deleted here. The list
    // is stored twice: as text for pasting elsewhere, and under the list type, which is the one
    // ClipboardText reads back.
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(list));
    data->setData(listType, QByteArray::fromStdString(list));
    QGuiApplication::clipboard()->setMimeData(data);
  };
  state_.seams.ClearClipboard = [] { QGuiApplication::clipboard()->clear(); };
}

// ---- catalog --------------------------------------------------------------------------------

void frmFileTransfer::cmdCatalog_Click() {
  if (state_.IsServerBusy()) return;
  ProcessCatalogReguest();
}

// Prepares an empty catalog copy, then starts the server on it. The old listing and database are
// closed first, a new copy is made, the fields are checked, the copy's rows are deleted, and the
// request begins last. The method returns once the request is started; the rows arrive later.
void frmFileTransfer::ProcessCatalogReguest() {
  bool answers = false;
  // The reply itself is not used: a call that returns proves a server is still at work, while one
  // that throws leaves answers false and the request goes on.
  if (state_.TransferServerApp) passOver([&] {
      state_.TransferServerApp->Call("GetServerStatus");
      answers = true;
    });
  if (answers) {
    constexpr const char* kBusy = "Hoxley busy with a catalog request";
    if (state_.ExplorerViewActive && state_.Explorer())
      passOver([&] { state_.Explorer()->SetPanelText(1, kBusy); });
    else
      passOver([&] { SetText("ftStatusBar", kBusy); });
    return;
  }
  // Until the server is asked, a failing step is passed over.
  passOver([&] {
    if (state_.seams.CloseCatalogListing) state_.seams.CloseCatalogListing();
  });
  // The copy in use is closed before a new one is made. If that copying fails, the request ends on
  // the next line, before any field is checked or server started.
  passOver([&] { state_.CloseCatalogDatabase(); });
  if (!state_.CopyNewCatalogDatabase()) return;
  bool valid = false;
  // A validation that throws leaves valid false, so it counts as a refusal and the browse button
  // is enabled again.
  passOver([&] { valid = ValidatePrimaryInputData(1); });
  if (!valid) {
    passOver([&] { SetEnabled("cmdBrowseFile4", true); });
    return;
  }
  // The recordset is replaced even when Close throws, so no later step can meet the old one.
  passOver([&] { state_.ScheduleRecordset.Close(); });
  state_.ScheduleRecordset = db::Recordset();
  passOver([&] { state_.CloseMediaDatabase(); });
  passOver([&] { ClearCatalogItems(); });
  state_.ShowStatusText("Starting catalog request");
  if (state_.ExplorerViewActive && state_.Explorer()) passOver([&] { state_.Explorer()->SetPanelText(3, ""); });
  try {
    state_.BeginServerRequest(RequestStart{.requestType = kCatalogRequest,
                                           .transferTypeCode = kCatalogRequest,
                                           .busyGuard = false,
                                           .busyIcon = true,
                                           .enableAbort = true,
                                           .explorerAbort = RequestStart::ExplorerAbort::Enabled});
    // The reference is taken only after BeginServerRequest, since the probe above allows for there
    // being no server object before it. The path and field values are sent first;
    // SetValidateandConnect is the closing call, as in the media status and delete requests.
    auto& server = *state_.TransferServerApp;
    server.Call("SetKestraCatalogName", {values::Variant(state_.CatalogDBCopyPath)});
    SetCatalogTransferValues();
    server.Call("SetValidateandConnect");
  } catch (const std::exception& e) {
    // No notice will come for a request that never started: the window is
    // idle again and says why.
    state_.ReleaseTransferServer();
    state_.ServerBusy = false;
    passOver([&] { SetEnabled("cmdAbort", false); });
    const std::string text = "Catalog request not started: " + FaultDescription(e);
    state_.AppendTransferMessage(text + "\r\n");
    state_.ShowStatusText(text);
  }
}

// Empties the table in the catalog copy so that the server's rows are not mixed with older ones. A
// failure is shown in a box and not passed on, so the caller continues with the request.
void frmFileTransfer::ClearCatalogItems() {
  try {
    state_.OpenCatalogDatabase(state_.CatalogDBCopyPath);
    deleteAllRows(state_.CatalogRecordset);
    // The recordset is dropped before its database is closed, so it does not outlive the
    // connection it was opened on.
    state_.CatalogRecordset = db::Recordset();
    state_.CloseCatalogDatabase();
  } catch (const std::exception& e) {
    ui::showMessageBox(errorText(e));
  }
}

// ---- media status ---------------------------------------------------------------------------

void frmFileTransfer::cmdMediaStatus_Click() {
  if (state_.IsServerBusy()) return;
  ProcessMediaStatus();
}

// Follows the catalog request's pattern, but validation and start share one try block, so a
// failure in either is shown in a box. The closing of the listing has its own passOver and cannot
// stop the request.
void frmFileTransfer::ProcessMediaStatus() {
  if (serverStillAnswers()) return;
  try {
    passOver([&] {
      if (state_.seams.CloseCatalogListing) state_.seams.CloseCatalogListing();
    });
    if (!ValidatePrimaryInputData(6)) return;
    ClearMediaItems();
    const std::string request = "Zep Media request-" + state_.TimeText();
    state_.AppendTransferMessage(request + "\r\n");
    state_.ShowStatusText(request);
    state_.BeginServerRequest(RequestStart{.requestType = kMediaStatusRequest,
                                           .transferTypeCode = kMediaStatusRequest,
                                           .busyGuard = false,
                                           .busyIcon = true,
                                           .enableAbort = true,
                                           .explorerAbort = RequestStart::ExplorerAbort::EnabledWithPicture,
                                           .explorerAbortPicture = kAbortRunningPicture});
    auto& server = *state_.TransferServerApp;
    // The code is set in the state before SetTransferType, which sends the state's value rather
    // than the constant.
    state_.TransferTypeCode = kMediaStatusRequest;
    server.Call("SetMediaDBPath", {values::Variant(state_.MediaDBCopyPath)});
    state_.CurrentRequestType = kMediaStatusRequest;
    server.Call("SetTransferType", {values::Variant("MANUAL"), values::Variant(state_.TransferTypeCode)});
    server.Call("SetValidateandConnect");
  } catch (const std::exception& e) {
    ui::showMessageBox(errorText(e) + "\r\nSource=Media Request");
    // A request that did not start leaves nothing busy.
    if (state_.TransferServerApp) {
      // Reached only when a server object exists; a failure before one was made has nothing to
      // release and leaves the busy flag as it was.
      state_.ReleaseTransferServer();
      state_.ServerBusy = false;
      passOver([&] { SetEnabled("cmdAbort", false); });
    }
  }
}

void frmFileTransfer::ClearMediaItems() {
  try {
    state_.OpenMediaDatabase();
    // The count first: an empty copy has no last row to move to.
    deleteAllRows(state_.MediaRecordset);
    state_.MediaRecordset = db::Recordset();
    state_.CloseMediaDatabase();
  } catch (const std::exception& e) {
    ui::showMessageBox(errorText(e) + "\r\nSource=" + errorSource(e));
  }
}

// ---- delete and rename -------------------------------------------------------------------------

void frmFileTransfer::cmdDelete_Click() {
  // The checks run from the general to the particular: no other request, valid fields, a single
  // file rather than a list, a point in the name, a known file type. The user is asked only after
  // all have passed, and the server is started only after a yes.
  if (state_.IsServerBusy()) return;
  if (serverStillAnswers()) return;
  try {
    if (!ValidatePrimaryInputData(8)) return;
    const std::string entry = Text("cbFileName");
    if (IsListMarker(entry, false)) {
      constexpr const char* kMultiple = "Multiple file delete not supported";
      ui::showMessageBox(kMultiple, kDeleteBoxStyle, kDeleteErrorTitle);
      state_.AppendTransferMessage(std::string(kMultiple) + "\r\n");
      state_.ShowStatusText(kMultiple);
      return;
    }
    if (entry.find('.') == std::string::npos) {
      // Nothing the server could delete: said so, and no question follows.
      constexpr const char* kNoFormat = "NT source file not a valid file format";
      state_.AppendTransferMessage(std::string(kNoFormat) + "\r\n");
      state_.ShowStatusText(kNoFormat);
      return;
    }
    // The type comes from the state, not from the field. Blank text is refused by its own test,
    // whatever isNumber makes of it, so toLong below gets a number.
    if (!values::isNumber(values::Variant(values::trimBlanks(state_.SelectedZepFileType))) ||
        values::trimBlanks(state_.SelectedZepFileType).empty()) {
      ui::showMessageBox("Choose the file from a catalog listing before deleting it.", kDeleteBoxStyle, kDeleteErrorTitle);
      return;
    }
    // "AB.CD" gives the name "AB" and the password "CD", each then passed through PadZepField. A
    // third piece, as in "AB.CD.EF", is not used.
    const auto pieces = values::splitAt(entry, ".");
    const std::string name = PadZepField(pieces[0]);
    const std::string password = PadZepField(pieces.size() > 1 ? pieces[1] : std::string());
    state_.MultipleDeleteActive = false;
    if (ui::showMessageBox("Are you sure you want to proceed with deleting " + entry, ui::kYesNo, "Zep file delete") != ui::kAnswerYes) {
      state_.AppendTransferMessage("Will not delete Zep file-" + entry + " -" + state_.TimeText() + "\r\n");
      // A refusal still arms the finished slot, so the end of the request is handled by the
      // deferred events although no server was started.
      state_.ServerEvents.arm(kFinishedSlot);
      return;
    }
    state_.BeginServerRequest(RequestStart{.requestType = kDeleteRequest,
                                           .transferTypeCode = state_.TransferTypeCode,
                                           .busyGuard = false,
                                           .setBusy = false,
                                           .busyIcon = true,
                                           .enableAbort = true});
    auto& server = *state_.TransferServerApp;
    server.Call("SetZepFileType", {values::Variant(values::toLong(values::Variant(values::trimBlanks(state_.SelectedZepFileType))))});
    server.Call("SetFileName", {values::Variant(name)});
    server.Call("SetPassword", {values::Variant(password)});
    server.Call("SetVolume", {values::Variant(Text("cbVolume"))});
    state_.CurrentRequestType = kDeleteRequest;
    // The delete code goes to the server directly, as a 16-bit value; the state's TransferTypeCode
    // is not set to it here.
    server.Call("SetTransferType", {values::Variant("MANUAL"), values::Variant(static_cast<std::int16_t>(kDeleteRequest))});
    server.Call("SetValidateandConnect");
    // Written after the last server call, so the pane does not announce a start when one of the
    // calls has thrown.
    state_.AppendTransferMessage("\r\nStarting Zep delete file-" + entry + "-" + state_.TimeText() + "\r\n");
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kDeleteBoxStyle, kDeleteErrorTitle);
    state_.MultipleDeleteActive = false;
  }
}

void frmFileTransfer::cmdRename_Click() {
  if (state_.IsServerBusy()) return;
  const std::string entry = Text("cbFileName");
  const auto refuse = [&](const char* text) {
    state_.AppendTransferMessage(std::string(text) + "\r\n");
    state_.ShowStatusText(text);
  };
  if (IsListMarker(entry, false)) return refuse("Multiple file rename not supported");
  try {
    if (!ValidatePrimaryInputData(7)) return;
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kDeleteBoxStyle, kDeleteErrorTitle);
    return;
  }
  // The field is read again because validation has run since the first reading; the name used is
  // the one it left there.
  const std::string current = Text("cbFileName");
  if (current.empty() || current.find('.') == std::string::npos)
    return refuse("Renamed Zep source file not a valid file format");
  // For "AB.CD" with type 5, oldEntry is "AB.CD.5" while the dialog gets "AB.CD" in RenameText.
  // The type is added back afterwards, so it cannot be edited there; an unchanged name gives
  // "AB.CD.5" again and the method ends without a message.
  const std::string oldEntry = current + "." + state_.SelectedZepFileType;
  state_.RenameSource = oldEntry;
  const auto pieces = values::splitAt(current, ".");
  state_.RenameText = pieces[0] + "." + (pieces.size() > 1 ? pieces[1] : std::string());
  if (state_.seams.ShowRename) state_.seams.ShowRename();
  const std::string newEntry = state_.RenameText + "." + state_.SelectedZepFileType;
  if (newEntry == oldEntry) return;
  state_.AppendTransferMessage("Renamed Zep source file-" + oldEntry + " to " + newEntry + "\r\n");
  state_.ShowStatusText("Processing Zep file rename");
  state_.ZepRenameActive = false;
  // Only the new three-part name is passed; the old one was put in RenameSource before the dialog
  // opened.
  state_.RenameZepFile(newEntry);
}

}  // namespace vor::pemblow
