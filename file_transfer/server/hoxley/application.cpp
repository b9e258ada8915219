// CHoxleyDlgAutoProxy: the automation object Hoxley.Application. A thin
// proxy over the server's window: setters write the request record,
// starters post the window's private messages, getters read (and some
// empty) the texts the server keeps. Once the window has gone, members do
// nothing and getters answer empty.
#include <array>

#include "file_transfer/server/common/automation_members.h"
#include "file_transfer/server/common/server_messages.h"
#include "file_transfer/server/hoxley/hoxley_window.h"

namespace vor::hoxley {
namespace {

using bus::CallArgs;
using bus::Method;
using bus::Value;

// An automation Boolean is a 16-bit integer whose true has all bits set, so true becomes -1 and
// false 0.
Value booleanValue(bool b) { return std::int16_t(b ? -1 : 0); }

// Handlers share one signature so that methods() can list them in a single table. The plain
// setters go through text, flag or firstInteger, which differ only in how they read argument 0.
class CHoxleyDlgAutoProxy : public bus::Dispatch<CHoxleyDlgAutoProxy> {
 public:
  explicit CHoxleyDlgAutoProxy(HoxleyWindow* window) : window_(window) {}

  static std::span<const Method<CHoxleyDlgAutoProxy>> methods();

 private:
  using Self = CHoxleyDlgAutoProxy;
  // Asked afresh on each call and not kept: HoxleyWindow::dlg() turns null once the window is
  // destroyed, and a kept pointer would go on reaching the dialog after that.
  CHoxleyDlg* dlg() { return window_ ? window_->dlg() : nullptr; }
  ServerRequest* record() {
    auto* d = dlg();
    return d ? &d->request() : nullptr;
  }
  // Runs f only on a live record. The setters read their arguments inside f, so a call after the
  // window has gone does not read them either.
  template <class F>
  Value withRecord(F f) {
    if (auto* r = record()) f(*r);
    return {};
  }
  // The message is only queued, so the client gets its answer before the work starts.
  Value post(std::uint32_t msg) {
    if (dlg()) window_->postSelf(msg, 0, 0);
    return {};
  }
  Value text(std::string ServerRequest::*field, CallArgs& a) {
    return withRecord([&](ServerRequest& r) { r.*field = a.str(0); });
  }
  Value flag(bool ServerRequest::*field, CallArgs& a) {
    return withRecord([&](ServerRequest& r) { r.*field = a.boolean(0); });
  }
  Value firstInteger(std::int32_t ServerRequest::*field, CallArgs& a) {
    return withRecord([&](ServerRequest& r) { r.*field = a.lng(0); });
  }
  Value takeText(std::string ServerRequest::*field) {
    auto* r = record();
    if (!r) return std::string();
    // A moved-from string holds an unspecified value, so it is cleared as well; a second read then
    // gets an empty text until a new one is written.
    std::string t = std::move(r->*field);
    (r->*field).clear();
    return t;
  }

  Value SetVisibility(CallArgs&) { return {}; }
  // Argument 0 is not used. The window handle arrives signed and is stored unsigned, so -1 would
  // become 4294967295. The emulator ID is put in the record before the message is posted, so it is
  // in place when the message is handled; an ID of 0 posts nothing.
  Value StartFileTransfer(CallArgs& a) {
    auto* r = record();
    if (!r) return {};
    r->ClientWindow = static_cast<std::uint32_t>(a.lng(1));
    r->NoticesEnabled = true;
    r->LoadEmulatorID = a.lng(2);
    if (r->LoadEmulatorID != 0) window_->postSelf(WM_FT_LOAD_EMULATOR, 0, 0);
    return {};
  }
  // The type is the second argument; the first is ignored.
  Value SetTransferType(CallArgs& a) {
    return withRecord([&](ServerRequest& r) { r.TransferType = a.lng(1); });
  }
  Value SetVolume(CallArgs& a) { return text(&ServerRequest::ZepVolume, a); }
  Value SetFileName(CallArgs& a) { return text(&ServerRequest::ZepFileName, a); }
  Value SetNTPath(CallArgs& a) { return text(&ServerRequest::NTPath, a); }
  Value SetNTFile(CallArgs& a) { return text(&ServerRequest::NTFile, a); }
  // The extra flag tells an empty path that was given from a path that was never set.
  Value SetDirectivePath(CallArgs& a) {
    return withRecord([&](ServerRequest& r) {
      r.DirectivePath = a.str(0);
      r.DirectivePathGiven = true;
    });
  }
  Value SetWorkStationid(CallArgs& a) { return text(&ServerRequest::WorkStationid, a); }
  Value CloseServerApp(CallArgs&) { return post(WM_FT_CLOSE); }
  Value SetValidateandConnect(CallArgs&) { return post(WM_FT_START_REQUEST); }
  Value SetNemidDescription(CallArgs& a) { return text(&ServerRequest::NemidDescription, a); }
  Value SetFileType(CallArgs& a) { return text(&ServerRequest::FileTypeText, a); }
  Value SetStripRecordFlag(CallArgs& a) { return flag(&ServerRequest::StripRecordFlag, a); }
  Value SetOverWriteFlag(CallArgs& a) { return flag(&ServerRequest::OverWriteFlag, a); }
  Value SetStripContrlChar(CallArgs& a) { return flag(&ServerRequest::StripContrlChar, a); }
  Value SetPassword(CallArgs& a) { return text(&ServerRequest::ZepPassword, a); }
  // Each call adds one entry at the end, so order and duplicates are kept.
  Value LoadMultipleReceiveFileList(CallArgs& a) {
    return withRecord([&](ServerRequest& r) { r.ReceiveList.push_back(a.str(0)); });
  }
  Value SetStartAddr(CallArgs& a) { return firstInteger(&ServerRequest::StartAddr, a); }
  Value SetWordlength(CallArgs& a) { return firstInteger(&ServerRequest::Wordlength, a); }
  Value GetVorCommErrorDescription(CallArgs& a) {
    auto* d = dlg();
    return d ? d->GetVorCommErrorDescription(a.lng(0)) : std::string();
  }
  Value SetLinkLoadFlag(CallArgs& a) { return flag(&ServerRequest::LinkLoadFlag, a); }
  Value GetServerStatus(CallArgs&) { return takeText(&ServerRequest::ServerStatusText); }
  Value Set24BitSave(CallArgs& a) { return flag(&ServerRequest::Save24Bit, a); }
  // Copied, not taken, so reading it twice gives the same text, unlike GetServerStatus and
  // GetErrorStatus.
  Value GetCorrectedWinNTFileName(CallArgs&) {
    auto* r = record();
    return r ? r->CorrectedNTFileName : std::string();
  }
  Value SetAppendDateFlag(CallArgs& a) { return flag(&ServerRequest::AppendDateFlag, a); }
  Value SetDeviceNumber(CallArgs& a) { return firstInteger(&ServerRequest::DeviceNumber, a); }
  Value AbortServerApp(CallArgs&) { return post(WM_FT_ABORT); }
  Value GetNemid(CallArgs&) {
    auto* d = dlg();
    return d ? d->GetNemid() : std::string();
  }
  // The answer is true even when the window has gone and the name was not stored.
  Value SetKestraCatalogName(CallArgs& a) {
    text(&ServerRequest::KestraCatalogName, a);
    return booleanValue(true);
  }
  // Empties both status texts and answers true, with or without a window. A client that wants the
  // last texts must fetch them with GetServerStatus and GetErrorStatus before this call.
  Value GetRunningStatus(CallArgs&) {
    withRecord([](ServerRequest& r) {
      r.ServerStatusText.clear();
      r.ErrorStatusText.clear();
    });
    return booleanValue(true);
  }
  Value ResetNemConnection(CallArgs&) { return post(WM_FT_RESET_NODE); }
  Value SetManualDirective(CallArgs& a) { return flag(&ServerRequest::ManualDirective, a); }
  Value RenameZepFile(CallArgs& a) {
    return withRecord([&](ServerRequest& r) {
      r.RenameText1 = a.str(0);
      r.RenameText2 = a.str(1);
    });
  }
  Value SetZepFileType(CallArgs& a) { return firstInteger(&ServerRequest::ZepFileType, a); }
  Value SetMediaDBPath(CallArgs& a) { return text(&ServerRequest::MediaDBPath, a); }
  Value GetReceiveListNumber(CallArgs&) {
    auto* r = record();
    return r ? r->ReceiveListNumber : 0;
  }
  Value GetErrorStatus(CallArgs&) { return takeText(&ServerRequest::ErrorStatusText); }

  HoxleyWindow* window_;
};

std::span<const Method<CHoxleyDlgAutoProxy>> CHoxleyDlgAutoProxy::methods() {
  // Handlers in dispatch ID order; names and argument counts come from the
  // member list every client of the class shares.
  using Handler = Value (Self::*)(CallArgs&);
  // The position is the link: entry i must handle kAutomationMembers[i], and a swapped pair would
  // still compile but run under each other's names. One handler too many fails to compile; one too
  // few leaves a null pointer at the end.
  static constexpr std::array<Handler, kAutomationMembers.size()> kHandlers = {
      &Self::SetVisibility, &Self::StartFileTransfer, &Self::SetTransferType, &Self::SetVolume,
      &Self::SetFileName, &Self::SetNTPath, &Self::SetNTFile, &Self::SetDirectivePath,
      &Self::SetWorkStationid, &Self::CloseServerApp, &Self::SetValidateandConnect, &Self::SetNemidDescription,
      &Self::SetFileType, &Self::SetStripRecordFlag, &Self::SetOverWriteFlag, &Self::SetStripContrlChar,
      &Self::SetPassword, &Self::LoadMultipleReceiveFileList, &Self::SetStartAddr, &Self::SetWordlength,
      &Self::GetVorCommErrorDescription, &Self::SetLinkLoadFlag, &Self::GetServerStatus, &Self::Set24BitSave,
      &Self::GetCorrectedWinNTFileName, &Self::SetAppendDateFlag, &Self::SetDeviceNumber, &Self::AbortServerApp,
      &Self::GetNemid, &Self::SetKestraCatalogName, &Self::GetRunningStatus, &Self::ResetNemConnection,
      &Self::SetManualDirective, &Self::RenameZepFile, &Self::SetZepFileType, &Self::SetMediaDBPath,
      &Self::GetReceiveListNumber, &Self::GetErrorStatus,
  };
  // Built on the first call and kept for the life of the process, because the returned span only
  // points into it.
  static const auto table = [] {
    std::array<Method<Self>, kAutomationMembers.size()> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      const int count = static_cast<int>(kAutomationMembers[i].args.size());
      // Dispatch IDs start at 1: SetVisibility at index 0 gets 1, and GetErrorStatus at index 37
      // gets 38.
      t[i] = Method<Self>{kAutomationMembers[i].name, static_cast<std::int32_t>(i + 1), kHandlers[i], count, count};
    }
    return t;
  }();
  return table;
}

}  // namespace

// Takes a function and not a pointer because main registers the class before it makes the window.
// The function is called at each object's creation; an object made while it answers null stays
// without a window for good.
bus::ServedClass hoxleyApplicationClass(std::function<HoxleyWindow*()> window) {
  bus::ClassEntry entry;
  entry.clsid = std::string(kClassId);
  entry.progIds = {std::string(kProgId) + ".1", std::string(kProgId)};
  entry.description = "Hoxley Application";
  return {entry, [window = std::move(window)] { return std::make_unique<CHoxleyDlgAutoProxy>(window()); }};
}

}  // namespace vor::hoxley
