// CHoxleyDlg: running a directive file, one line at a time. Each line is
// parsed into an entry that runs as a receive, send or memory read; the
// entry's end (slot 4) leads to the next line (slot 6), a retry outcome to
// the same line once more (slot 12).
#include <cctype>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "file_transfer/server/common/dlg_common.h"
#include "file_transfer/server/common/hoxley_dlg.h"
#include "file_transfer/server/common/server_messages.h"
#include "platform/values/format.h"

namespace vor::hoxley {

namespace {

std::string directiveUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

void CHoxleyDlg::applyFlags(const DirectiveFlags& flags) {
  request_.OverWriteFlag = flags.overwrite;
  request_.StripContrlChar = flags.stripControl;
  request_.StripRecordFlag = flags.stripRecord;
  request_.LinkLoadFlag = flags.linkLoad;
  request_.AppendDateFlag = flags.appendDate;
}

void CHoxleyDlg::closeDirectiveFile() { directiveFile_.close(); }

// "hh:mm:ss MM/dd/yyyy." of now.
static std::string directiveStamp(clock::Clock& clock) {
  const std::time_t t = std::chrono::system_clock::to_time_t(clock.wallNow());
  std::tm tm{};
  localtime_r(&t, &tm);
  const values::DateTimeParts parts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return values::formatTimeParts(parts, "hh':'mm':'ss") + " " + values::formatDateParts(parts, "MM'/'dd'/'yyyy") + ".";
}

void CHoxleyDlg::directiveEnded(const std::string& lastLine) {
  if (!lastLine.empty()) LogServerStatus(lastLine);
  LogServerStatus("Directive file processing finished at " + directiveStamp(clock_));
  closeDirectiveFile();
  NotifyClient(WM_FT_REQUEST_ENDED);
}

void CHoxleyDlg::RunDirective(int step) {
  if (step == 0) {
    closeDirectiveFile();
    int cause = 0;
    std::string error;
    if (!directiveFile_.open(request_.DirectivePath, cause, error)) {
      request_.ErrorStatusText += fmt::format("Directive Control File exception: {} {}", FileErrorCause(cause), error);
      LogServerStatus(request_.ErrorStatusText);
      NotifyClient(WM_FT_REQUEST_ENDED);
      return;
    }
    directiveLineNumber_ = 0;
    directiveRepeatMark_ = false;
    directiveLine_.clear();
    LogServerStatus("  ");
    LogServerStatus("Directive file processing started at " + directiveStamp(clock_));
    directiveFlags_ = DirectiveFlags{};
    applyFlags(directiveFlags_);
    // The default folder lasts as long as the server: a folder one directive
    // file sets stays the default for the next. It starts as the folder the
    // server was started in.
    if (directiveDefaults_.folder.empty()) {
      std::error_code ec;
      std::string cwd = std::filesystem::current_path(ec).string();
      if (cwd.empty() || cwd.back() != '/') cwd += '/';
      directiveDefaults_.folder = cwd;
    }
    LogServerStatus("Current flags are: " + directiveFlags_.text());
    LogServerStatus("Current default directory is: " + directiveDefaults_.text());
  }
  if (!directiveFile_.isOpen()) return;

  applyFlags(directiveFlags_);
  const bool repeat = step == 2 && !directiveRepeatMark_ && directiveLineNumber_ > 0;
  if (repeat) {
    directiveRepeatMark_ = true;
  } else {
    directiveRepeatMark_ = false;
    const auto line = directiveFile_.nextDirectiveLine();
    if (!line) {
      if (directiveLineNumber_ > 0) {
        directiveEnded("Warning - no [END] found in directive file");
      } else {
        LogServerStatus("No Directives found! File Transfer halted.");
        // The run still ends as every run does, so that a scheduler waiting
        // for it hears of the end.
        closeDirectiveFile();
        NotifyClient(WM_FT_REQUEST_ENDED);
      }
      return;
    }
    directiveLine_ = *line;
    ++directiveLineNumber_;
  }
  LogServerStatus(" ");
  LogServerStatus(fmt::format("{}. {}", directiveLineNumber_, directiveLine_));

  DirectiveEntry entry;
  std::size_t position = 0;
  const int code = ParseDirectiveLine(directiveUpper(directiveLine_), directiveDefaults_, directiveFlags_, entry, position);
  if (code != 0) {
    for (const std::string& l : ReportDirectiveError(code, position, directiveLineNumber_)) LogServerStatus(l);
    slots_.arm(kSlotNextDirectiveLine, 10);
    return;
  }
  applyFlags(entry.flags);
  request_.ZepVolume = entry.volume;
  request_.ZepFileName = entry.name;
  request_.ZepPassword = entry.password;
  request_.NTPath = entry.ntPath;
  request_.NTFile = entry.ntFile;
  directiveRunning_ = true;
  entryKind_ = entry.kind;

  switch (entry.kind) {
    case EntryKind::Receive:
      operation_ = Operation::Receive;
      requestLive_ = true;
      receiveStart();
      return;
    case EntryKind::Send:
      requestLive_ = true;
      sendStart();
      return;
    case EntryKind::Memory:
      request_.StartAddr = entry.start;
      request_.DeviceNumber = entry.device;
      request_.Wordlength = entry.length;
      request_.Save24Bit = entry.format == 24;
      requestLive_ = true;
      memoryStart();
      return;
    case EntryKind::End:
      directiveEnded({});
      return;
    case EntryKind::Flags:
      applyFlags(directiveFlags_);
      LogServerStatus("Current default flags are now: " + directiveFlags_.text());
      slots_.arm(kSlotNextDirectiveLine, 10);
      return;
    case EntryKind::Dir:
      LogServerStatus("Current default directory is now: " + directiveDefaults_.text());
      slots_.arm(kSlotNextDirectiveLine, 10);
      return;
    case EntryKind::None:
      return;
  }
}

}  // namespace vor::hoxley
