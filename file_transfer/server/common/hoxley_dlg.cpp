/*
 * Runs the file transfer server's requests from start to end: it logs the start, makes the link to
 * the node, sends the first packet, takes the node's answers and reports the end to the client or
 * the scheduler. Work moves by messages and timer slots rather than by waiting: a step arms a
 * slot, and the slot's handler runs the next step. EndEntry is where an entry's outcome becomes
 * the next slot, be it a retry, the next directive line or list entry, or the end. The exchange_
 * state, the request_ fields and the flags directiveRunning_ and multipleReceiveRunning_ are
 * shared by nearly all steps, so the order in which they are set matters.
 */
#include "file_transfer/server/common/hoxley_dlg.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <system_error>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "executive_services/common/ring_log.h"
#include "file_transfer/server/common/dlg_common.h"
#include "file_transfer/server/common/file_names.h"
#include "file_transfer/server/common/server_messages.h"
#include "outside/link_control/link_errors.h"
#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"
#include "platform/values/format.h"

namespace vor::hoxley {
namespace {

using namespace std::chrono_literals;
using namespace dlg;
namespace lp = linkpackets;

// The longest failure description a fallback record keeps.
constexpr std::size_t kFallbackTextSize = 131;
// receivePacket turns this status into a retry, whatever outcome describeStatus gives it.
constexpr std::uint32_t kNodeBusy = 0xF05;

std::string lower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7F can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  // A text of nothing but blanks must leave here, since substr would throw on npos. Tabs and line
  // ends are not blanks to this function and stay.
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// The leading digits of a text as a number, 0 when there are none.
int leadingNumber(std::string_view s) {
  int v = 0;
  // from_chars stops at the first character that is no digit, so "12ab" gives 12. It leaves v
  // alone when nothing can be read or the number does not fit, which is how 0 comes back.
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// Reads a leading "-" too, but no leading blank or "+". A number outside the 32-bit signed range
// leaves v untouched and so gives 0, as does an empty text.
std::int32_t numberOf(const std::string& text) {
  std::int32_t v = 0;
  const char* first = text.data();
  std::from_chars(first, first + text.size(), v);
  return v;
}

// "major.minor" as major * 256 + minor; 0 without a "." after the first
// character.
std::int32_t versionNumber(const std::string& text) {
  // The search starts at the second character, so ".5" has no major part and gives 0, while "4.12"
  // gives 4 * 256 + 12 = 1036. A minor part above 255 would run into the major one.
  const auto dot = text.find('.', 1);
  if (text.empty() || dot == std::string::npos) return 0;
  return leadingNumber(text) * 256 + leadingNumber(std::string_view(text).substr(dot + 1));
}

// At most `n` characters of a UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < n; ++count) {
    // Steps over one lead byte, then over its continuation bytes (10xxxxxx), so the cut at the end
    // falls between characters and not inside one.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

std::tm localNow(clock::Clock& clock) {
  const std::time_t t = std::chrono::system_clock::to_time_t(clock.wallNow());
  std::tm tm{};
  // Gives local time and not UTC, for the log stamps and for the time of day put on received
  // files.
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

// Ties each timer slot to its step. The slots count ticks of 100 ms, so arming one with 300 means
// 30 seconds. The steps run with `this` captured, which is why the timer has to be stopped before
// the object goes.
CHoxleyDlg::CHoxleyDlg(ServerHost& host, NodeLink& link, kestra::KestraData& config, clock::Clock& clock)
    : host_(host), link_(link), config_(config), clock_(clock), slots_(slots::Options{kTimerSlots, 100ms}) {
  // Wraps a member function as a handler. The functions bound this way have to disarm their own
  // slot themselves; the lambdas below do it for methods that are also called directly.
  const auto on = [this](int slot, void (CHoxleyDlg::*handler)()) {
    slots_.setHandler(slot, [this, handler] { (this->*handler)(); });
  };
  slots_.setHandler(kSlotTick, [] {});
  on(kSlotConnect, &CHoxleyDlg::connect);
  on(kSlotCatalogEnd, &CHoxleyDlg::catalogEnd);
  on(kSlotEntryEnded, &CHoxleyDlg::entryEnded);
  slots_.setHandler(kSlotNextReceiveEntry, [this] {
    // Disarmed before the call and not after it: NextReceiveEntry may lead to new arming, which a
    // later disarm would wipe out.
    slots_.disarm(kSlotNextReceiveEntry);
    NextReceiveEntry(1);
  });
  slots_.setHandler(kSlotCloseOutput, [this] {
    slots_.disarm(kSlotCloseOutput);
    closeOutputFile();
  });
  on(kSlotAbort, &CHoxleyDlg::abortRequest);
  on(kSlotEndOfWork, &CHoxleyDlg::endOfWork);
  on(kSlotUnrecoverable, &CHoxleyDlg::unrecoverableEnd);
  on(kSlotWatchdog, &CHoxleyDlg::watchdog);
  slots_.setHandler(kSlotRetryReceiveEntry, [this] {
    slots_.disarm(kSlotRetryReceiveEntry);
    NextReceiveEntry(2);
  });
  slots_.setHandler(kSlotNextDirectiveLine, [this] {
    // RunDirective arms this same slot again after a faulty line, [FLAGS] or [DIR], so the disarm
    // must come first or the run would stop there.
    slots_.disarm(kSlotNextDirectiveLine);
    RunDirective(1);
  });
  slots_.setHandler(kSlotRetryDirectiveLine, [this] {
    slots_.disarm(kSlotRetryDirectiveLine);
    RunDirective(2);
  });
  for (int slot : {14, 15}) slots_.setHandler(slot, [this, slot] { slots_.disarm(slot); });
}

// The handlers point into this object, so the timer is stopped before its members are destroyed.
CHoxleyDlg::~CHoxleyDlg() { slots_.stop(); }

// ---- window ------------------------------------------------------------------

bool CHoxleyDlg::OnInitDialog(const std::string& commandLine) {
  request_.NoticesEnabled = false;
  directiveRunning_ = false;
  multipleReceiveRunning_ = false;
  request_.ManualDirective = false;
  // The buffer gets its full size once here; OnDataAvailable reads every packet into it and hands
  // out views of it.
  receiveBuffer_.assign(kReceiveBufferSize, 0);

  const std::string command = lower(trimmed(commandLine));
  // A registration call ends before the configuration is read or the timer started. The command
  // was trimmed and lowered above, so "/RegServer " matches as well.
  if (command == "/regserver" || command == "-regserver" || command == "regserver") {
    host_.postSelf(WM_CLOSE);
    return false;
  }
  // The ring log first, so that a line of the start-up has somewhere to go.
  const std::string install = config_.GetInstallationPathFromRegistry();
  // LogServerStatus falls back to this ring while no message log exists. Without an installation
  // path the name stays empty and writeFallbackRecord does nothing.
  if (!install.empty() && install != "NO PATH") ringFile_ = ringlog::ringFilePath(install);

  if (!command.empty()) {
    if (config_.LoadEmulatorData(trimmed(commandLine)) == -1) {
      LogServerStatus("Failed to load File Transfer data.");
    } else {
      request_.WorkStationid = config_.WorkStationID();
      // Address and port are kept as text besides the numbers; takeNode converts the text again
      // whenever an operation is armed.
      addressText_ = std::to_string(config_.KestraIPAddress());
      portText_ = std::to_string(config_.PortNo());
      nodeAddress_ = config_.KestraIPAddress();
      nodePort_ = config_.PortNo();
      request_.NemidDescription = config_.Kestra_Nem_ID();
    }
  }
  slots_.start(clock_, [this](std::function<void()> job) { host_.runLater(std::move(job)); });
  // Starting thresholds in ticks, by slot number: 10 is one second, 150 is fifteen. Slots beyond
  // the eleven listed values start with 0, as the language fills the rest of the array.
  static constexpr std::int32_t kThresholds[kTimerSlots] = {1, 10, 10, 3, 10, 10, 150, 150, 150, 10, 5};
  for (int slot = 0; slot < kTimerSlots; ++slot) slots_.setThreshold(slot, kThresholds[slot]);
  slots_.clear();
  slots_.arm(kSlotTick);
  if (!link_.SetLinkWindow(host_.selfWindow())) LogServerStatus("File Transfer Failed to Setup all Vorcomm functions");
  request_.Save24Bit = true;
  linkConnected_ = false;
  retryCounter_ = 0;
  // The message log is created from a posted message, after this method has returned; lines logged
  // before that go to the ring.
  host_.postSelf(WM_FT_CREATE_LOG_SERVER);
  return true;
}

// Returns true for a message it took. Once closed_ is set nothing is taken any more, so a notice
// still queued cannot start work on a server that has ended.
bool CHoxleyDlg::WindowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  if (closed_) return false;
  switch (msg) {
    case WM_FT_RESET_NODE:
      resetNode();
      return true;
    case WM_FT_LOAD_EMULATOR:
      loadEmulator();
      return true;
    case WM_FT_START_REQUEST:
      startRequest();
      return true;
    case WM_FT_ABORT:
      LogServerStatus("File Transfer Function was aborted by user!");
      // The abort runs from the timer one tick later and not inside the message call; abortRequest
      // then sends the packet and schedules the end.
      slots_.arm(kSlotAbort, 1);
      return true;
    case WM_FT_CLOSE:
      slots_.arm(kSlotEndOfWork, 1);
      return true;
    case WM_FT_CREATE_LOG_SERVER:
      createLogServer();
      return true;
    case linkcontrol::WM_LINK_CONNECTED:
      // secondStep calls linkUp itself when the connection succeeds. The link's own notice must
      // then be dropped, or the first packet would go out twice.
      if (!linkConnected_) linkUp();
      return true;
    case linkcontrol::WM_LINK_LOST:
    case linkcontrol::WM_LINK_NO_ANSWER:
    case linkcontrol::WM_LINK_REFUSED:
      linkNotice(static_cast<std::int32_t>(lParam));
      return true;
    default:
      return false;
  }
}

void CHoxleyDlg::OnClose() {
  // Stopped first, so that no slot starts a new step while the files are being closed below.
  slots_.stop();
  // Nothing of a request runs after the close: a file it was receiving
  // goes with it.
  closeOutputFile();
  endWithTheServer();
  closed_ = true;
}

// Does what OnClose does and closes the link as well.
void CHoxleyDlg::Shutdown() {
  slots_.stop();
  closeLink();
  closeOutputFile();
  endWithTheServer();
  closed_ = true;
}

void CHoxleyDlg::reportRunEnd() {
  // Cleared before the report, so that endWithTheServer does not report the same run a second time
  // when the window closes later.
  endReportDue_ = false;
  config_.ReportFTDirectiveServerIsTerminating();
}

// A scheduled run that the server's end cuts short (its client gone, the
// session's end before the abort has run its course) ends with the server:
// the executive's only sign that the run is over is this report.
void CHoxleyDlg::endWithTheServer() {
  if (endReportDue_ && scheduledDirective()) reportRunEnd();
  closeDirectiveFile();
}

// True means that an abort is under way and the caller has to wait for it; false means that
// nothing is running and the server can end at once.
bool CHoxleyDlg::EndSession() {
  if (closed_) return false;
  // A repeated call must not arm the abort anew, which would push the end further away.
  if (endingSession_) return true;
  // Between two directive lines no transfer may be live, yet the run is not over; the open
  // directive file shows that.
  if (!requestLive_ && !(directiveRunning_ && directiveFile_.isOpen())) return false;
  endingSession_ = true;
  // Only the abort's own steps are left: no retry, next entry or end of
  // the request runs, no packet of the node is taken any more, and the file
  // being received goes now.
  for (int slot : {kSlotConnect, kSlotCatalogEnd, kSlotEntryEnded, kSlotNextReceiveEntry, kSlotNextDirectiveLine,
                   kSlotCloseOutput, kSlotEndOfWork, kSlotUnrecoverable, kSlotWatchdog, kSlotRetryDirectiveLine,
                   kSlotRetryReceiveEntry})
    slots_.disarm(slot);
  // With the exchange idle, receivePacket drops whatever the node still sends.
  exchange_ = Exchange::Idle;
  closeOutputFile();
  LogServerStatus("File Transfer Function was aborted: the File Transfer Server was told to end.");
  // One tick to abortRequest, then 15 ticks to endOfWork, which sees endingSession_ and reports
  // the end: about 1.6 seconds in all.
  slots_.arm(kSlotAbort, 1);
  return true;
}

void CHoxleyDlg::loadEmulator() {
  // The client's request names the emulator by its identifier alone; the colon is added here to
  // give the form that LoadEmulatorData is called with.
  if (config_.LoadEmulatorData(fmt::format("{}:", request_.LoadEmulatorID)) == -1)
    LogServerStatus("Failed to load File Transfer data.");
  request_.NemidDescription = config_.Kestra_Nem_ID();
  portText_ = std::to_string(config_.PortNo());
  addressText_ = std::to_string(config_.KestraIPAddress());
  request_.WorkStationid = config_.WorkStationID();
}

void CHoxleyDlg::resetNode() {
  closeLink();
  closeOutputFile();
}

void CHoxleyDlg::createLogServer() {
  std::string failure;
  logCreated_ = host_.createMessageLog(failure);
  if (!logCreated_) {
    // Kept because LogServerStatus uses it as the description of each fallback record for as long
    // as no message log exists.
    if (!failure.empty()) logFailure_ = failure;
    host_.showMessageBox("Failed to create Vor Message Server", ui::kIconInformation | ui::kSetForeground, "COM Error");
  }
  // Runs whether or not the log came up, so the server starts with link and files closed in both
  // cases.
  resetNode();
}

std::string CHoxleyDlg::timeStamp() const {
  const std::tm tm = localNow(clock_);
  // std::tm counts years from 1900 and months from 0, so a tm_mon of 2 is written as 03.
  const values::DateTimeParts parts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return values::formatTimeParts(parts, "hh':'mm':'ss") + " on " + values::formatDateParts(parts, "MM'/'dd'/'yyyy.");
}

// Works in two passes. The first switch logs the start, and the receive and directive kinds set
// their own run flags there and return. The other kinds fall through to the shared flag reset and
// are started by the second switch. An unknown kind returns before requestLive_ is set.
void CHoxleyDlg::startRequest() {
  const std::string stamp = timeStamp();
  LogServerStatus(" ");
  // Cleared for each new request; left set, it would make linkNotice refuse the retries of this
  // one.
  endedByLinkError_ = false;
  const auto line = [&](const char* text) { LogServerStatus(text + stamp); };
  switch (request_.TransferType) {
    case kReceive:
      line("Start RECEIVE REQUEST processing at ");
      directiveRunning_ = multipleReceiveRunning_ = false;
      operation_ = Operation::Receive;
      // Must be set before the link is tried: linkNotice retries only for a live request.
      requestLive_ = true;
      receiveStart();
      return;
    case kMultipleReceive:
      line("Start MULTIPLE RECEIVE REQUEST processing at ");
      multipleReceiveRunning_ = true;
      directiveRunning_ = false;
      operation_ = Operation::Receive;
      requestLive_ = true;
      NextReceiveEntry(0);
      return;
    case kSend: line("Start SEND REQUEST processing at "); break;
    case kCatalog: line("Start CATALOG REQUEST processing at "); break;
    case kMemoryRead: line("Start MEMORY REQUEST processing at "); break;
    case kDirective:
      line("Start DIRECTIVE REQUEST processing at ");
      directiveRunning_ = true;
      // Only a run of the scheduler owes the executive a report of its end; reportRunEnd settles
      // the debt.
      endReportDue_ = !request_.ManualDirective;
      multipleReceiveRunning_ = false;
      request_.ReceiveListNumber = 0;
      RunDirective(0);
      return;
    case kMediaStatus: line("Start MEDIA REQUEST processing at "); break;
    case kDelete:
      line("Start DELETE REQUEST processing at ");
      host_.pause(3s);
      break;
    case kRename: line("Start RENAME REQUEST processing at "); break;
    default: return;
  }
  // A media request leaves both flags as they stand, and EndEntry chooses the next step by them;
  // the other kinds that get here are single requests.
  if (request_.TransferType != kMediaStatus) directiveRunning_ = multipleReceiveRunning_ = false;
  requestLive_ = true;
  switch (request_.TransferType) {
    case kSend: sendStart(); break;
    case kCatalog: catalogStart(); break;
    case kMemoryRead: memoryStart(); break;
    case kMediaStatus: mediaStart(); break;
    // Kind 0 tells armOperation to leave TransferType as the client set it.
    case kDelete: armOperation(Operation::Delete, 0); break;
    case kRename: armOperation(Operation::Rename, 0); break;
    default: break;
  }
}

// ---- reporting -----------------------------------------------------------------

void CHoxleyDlg::NotifyClient(std::uint32_t notice, std::int64_t wParam, std::int64_t lParam) {
  if (!request_.NoticesEnabled) return;
  const auto post = [&] {
    if (request_.ClientWindow != 0) host_.postTo(request_.ClientWindow, notice, wParam, lParam);
  };
  if (!directiveRunning_ || request_.ManualDirective) return post();
  // A directive run for the scheduler: its status lines and errors reach the
  // executive; its end ends the run on the next tick.
  if (notice == WM_FT_STATUS || notice == WM_FT_ERROR) post();
  else if (notice == WM_FT_REQUEST_ENDED) slots_.arm(kSlotEndOfWork, 1);
}

// Tries the message log, then the ring. The ring record holds the description of the failure and
// not the text itself. If neither takes it, the status texts stay as they are and no notice goes
// out.
void CHoxleyDlg::LogServerStatus(const std::string& text) {
  std::string failure = logFailure_;
  bool logged = logCreated_ && host_.logMessage(text, failure);
  if (!logged) logged = writeFallbackRecord(failure);
  if (!logged) return;
  // The append must come before the clear below: callers pass request_.ErrorStatusText itself as
  // `text`. The clear also means that a caller who needs the error text after logging has to keep
  // a copy.
  request_.ServerStatusText += text + "\r\n";
  request_.ErrorStatusText.clear();
  NotifyClient(WM_FT_STATUS);
}

bool CHoxleyDlg::writeFallbackRecord(const std::string& description) {
  if (ringFile_.empty()) return false;
  ringlog::create(ringFile_);  // a ring that is there already stays as it is
  // Both cuts count whole UTF-8 characters. The second is the shorter one, so a description of 300
  // characters is stored with 131.
  return ringlog::append(ringFile_, firstCharacters(firstCharacters(description, 255), kFallbackTextSize));
}

void CHoxleyDlg::OnGetErr(const std::string& message, std::int32_t) {
  // Appended and not assigned: when LogServerStatus could not store an earlier message, that text
  // is still here and goes out with this one.
  request_.ErrorStatusText += message;
  LogServerStatus(request_.ErrorStatusText);
}

// ---- the connection ------------------------------------------------------------

void CHoxleyDlg::connect() {
  slots_.disarm(kSlotConnect);
  // Later entries of a directive or a receive list find the link still up and go straight to their
  // first packet.
  if (linkConnected_) {
    sendFirstPacket();
    return;
  }
  const std::int32_t version = versionNumber(config_.GetFileTransferRegistryVersion());
  const std::int32_t result = link_.ConnectLink(nodeAddress_, nodePort_, 5, 1, 1, version, 1, 0);
  if (result >= 0) {
    host_.pause(2s);
    secondStep(result);
    return;
  }
  // A busy server is no failure: it does not count towards the retry limit, so this wait can
  // repeat without end.
  if (result == kLinkInUse) {
    LogServerStatus("File transfer is already in use. Retrying in 30 seconds.");
    slots_.arm(kSlotConnect, 300);
    return;
  }
  LogServerStatus("Vor failed to connect! Error = " + link_.GetLinkErrorText(result));
  // Counting from 0, the first failure and the next three each arm a retry; the fifth finds the
  // counter at 4 and ends the request. secondStepFailed uses the same counter, and linkUp resets
  // it.
  if (retryCounter_ >= 4) {
    const std::string limit = "Retry limit exceeded. File Transfer Server has closed!";
    LogServerStatus(limit);
    // Replaces the collected status text, so that a client reading it at the end finds this line
    // alone.
    request_.ServerStatusText = limit;
    NotifyClient(WM_FT_REQUEST_ENDED);
    endOfRequest();
    return;
  }
  ++retryCounter_;
  LogServerStatus(fmt::format("Retry attempt: {} in 15 seconds", retryCounter_));
  // 150 ticks of 100 ms are the 15 seconds named in the line above.
  slots_.arm(kSlotConnect, 150);
}

void CHoxleyDlg::secondStep(std::int32_t ticket) {
  const std::int32_t result = link_.ConnectLinkShort(nodeAddress_, nodePort_, ticket, config_.WorkStationID());
  if (result >= 0) {
    linkUp();
    return;
  }
  LogServerStatus("Vor failed to connect! Error = " + link_.GetLinkErrorText(result));
  secondStepFailed(result);
}

void CHoxleyDlg::linkUp() {
  LogServerStatus("Network connection to host established.");
  NotifyClient(WM_FT_STATUS);
  // A link that came up gives the next loss of the link its full number of retries again.
  retryCounter_ = 0;
  linkConnected_ = true;
  // The node is not taken at its word: one that names itself otherwise than
  // the configuration says is told in the log.
  const std::string configured = trimmed(config_.Kestra_Nem_ID());
  const std::string named = trimmed(link_.GetLinkNemid());
  // Compared without regard to case or outer blanks, and only when the configuration names a node.
  // The request goes out even after the warning.
  if (!configured.empty() && lower(configured) != lower(named))
    LogServerStatus("Warning: the node names itself \"" + named + "\", not \"" + configured +
                    "\" as the emulation's configuration says.");
  sendFirstPacket();
}

// The request stays: it goes out once the link is up, or ends at the retry
// limit.
void CHoxleyDlg::secondStepFailed(std::int32_t code) {
  bool ended = false;
  if (code == kLinkRetryAtOnce) {
    // Two seconds, and the retry counter is left alone, as it is for a link in use.
    slots_.arm(kSlotConnect, 20);
  } else if (code == kLinkInUse) {
    LogServerStatus("Waiting 10 Seconds and retrying");
    // 100 ticks are ten seconds.
    slots_.arm(kSlotConnect, 100);
  } else if (retryCounter_ >= 5) {
    const std::string limit = "Retry limit exceeded. File Transfer Server has closed!";
    LogServerStatus(limit);
    request_.ServerStatusText = limit;
    NotifyClient(WM_FT_RETRY_LIMIT);
    ended = true;
  } else {
    ++retryCounter_;
    slots_.arm(kSlotConnect, 20);
  }
  // Despite its name, this notice goes out after each failure here, also when a retry is armed.
  // The client learns of the real end from WM_FT_REQUEST_ENDED.
  NotifyClient(WM_FT_RETRY_LIMIT);
  if (ended) {
    NotifyClient(WM_FT_REQUEST_ENDED);
    endOfRequest();
  }
}

void CHoxleyDlg::linkNotice(std::int32_t code) {
  // Cleared even when no request is live, so that the next connect builds a new link and does not
  // send into the lost one.
  linkConnected_ = false;
  // After OnLinkError the end is already armed; a retry from here would bring the ended request
  // back to life.
  if (endedByLinkError_ || !requestLive_) {
    NotifyClient(WM_FT_RETRY_LIMIT);
    return;
  }
  secondStepFailed(code);
}

void CHoxleyDlg::OnLinkError(std::int32_t, std::int32_t code) {
  const std::string text = link_.GetLinkErrorText(code);
  closeLink();
  closeOutputFile();
  exchange_ = Exchange::Idle;
  // A scheduled run is reported as ended at once, and closing its file keeps RunDirective from
  // reading another line.
  if (scheduledDirective()) {
    reportRunEnd();
    closeDirectiveFile();
  }
  request_.ErrorStatusText = fmt::format("Hoxley VorComm error: {}  ErrNum = {}", text, code);
  LogServerStatus(request_.ErrorStatusText);
  // An operator's request cannot go on without its link: it ends here
  // rather than leave the client waiting.
  if (requestLive_ && !scheduledDirective()) {
    endedByLinkError_ = true;
    // Two seconds later unrecoverableEnd closes everything and tells the client.
    slots_.arm(kSlotUnrecoverable, 20);
  }
}

void CHoxleyDlg::closeLink() {
  link_.CloseLink();
  linkConnected_ = false;
  // Without a link no packet can come, and a watchdog left armed would fire on that silence.
  slots_.disarm(kSlotWatchdog);
}

// ---- packets -------------------------------------------------------------------

bool CHoxleyDlg::sendPacket(const lp::ServerPacket& packet, std::int32_t* error) {
  return sendEncoded([&] { return lp::encode(packet); }, error);
}

bool CHoxleyDlg::sendPacket(const lp::SendBlock& block, std::int32_t* error) {
  return sendEncoded([&] { return lp::encode(block); }, error);
}

// Takes the encoding as a callable so that an exception from it is caught here for both packet
// types. A packet that cannot be encoded is reported as a negative link error and nothing is sent.
// `error` may be null; on success it receives 0.
template <class Encode>
bool CHoxleyDlg::sendEncoded(Encode encode, std::int32_t* error) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = encode();
  } catch (const std::invalid_argument&) {
    if (error) *error = -linkcontrol::E_MESSAGE_TOO_LONG;
    return false;
  }
  const std::int32_t result = link_.SendLinkData(bytes, static_cast<std::int32_t>(bytes.size()));
  if (error) *error = result;
  return result == 0;
}

// The node address and port of the loaded configuration row.
void CHoxleyDlg::takeNode() {
  // Uses the text kept by OnInitDialog or loadEmulator, so an emulator loaded since the last
  // request takes effect with this one.
  nodeAddress_ = numberOf(addressText_);
  nodePort_ = numberOf(portText_);
}

// Chooses the request packet once the link is up. A directive keeps TransferType at kDirective for
// its whole run, so the kind of its current line comes from entryKind_. A send that failed has
// armed its own way on through EndEntry, and the watchdog then stays off.
void CHoxleyDlg::sendFirstPacket() {
  slots_.disarm(kSlotWatchdog);
  bool sent = false;
  switch (request_.TransferType) {
    case kReceive:
    case kMultipleReceive: sent = sendReceiveRequest(); break;
    case kSend: sent = sendSendRequest(); break;
    case kCatalog: sent = sendCatalogRequest(); break;
    case kMemoryRead: sent = sendMemoryRequest(); break;
    case kMediaStatus: sent = sendMediaRequest(); break;
    case kDirective:
      switch (entryKind_) {
        case EntryKind::Receive: sent = sendReceiveRequest(); break;
        case EntryKind::Send: sent = sendSendRequest(); break;
        case EntryKind::Memory: sent = sendMemoryRequest(); break;
        default: break;
      }
      break;
    case kDelete:
      sendOperation_ = lp::deleteOperation(static_cast<std::uint16_t>(request_.ZepFileType));
      sent = sendNamedRequest(lp::kDeleteOption, sendOperation_, "Failed to Xmit Init S0 delete packet Err= {}-{}");
      break;
    case kRename:
      sendOperation_ = lp::renameOperation(static_cast<std::uint16_t>(request_.ZepFileType));
      sent = sendNamedRequest(lp::kRenameOption, sendOperation_, "Failed to Xmit Init S0 rename packet Err= {}-{}");
      break;
    default: break;
  }
  // The watchdog watches from the first packet on.
  if (sent) slots_.arm(kSlotWatchdog, kWatchdogTicks);
}

// The name, password and volume (and for a rename the new name and
// password) as the node must have them; a line for each fault.
bool CHoxleyDlg::checkZepFields(bool renameTexts) {
  const auto log = [this](const std::string& l) { LogServerStatus(l); };
  bool passed = CheckZepField("name", request_.ZepFileName, log);
  // The check stands left of && so that it runs even after an earlier fault: each field has to be
  // converted in place and get its own lines.
  passed = CheckZepField("password", request_.ZepPassword, log) && passed;
  passed = CheckZepField("volume", request_.ZepVolume, log) && passed;
  if (renameTexts) {
    passed = CheckZepField("name", request_.RenameText1, log) && passed;
    passed = CheckZepField("password", request_.RenameText2, log) && passed;
  }
  return passed;
}

// S0: a send, delete or rename request.
bool CHoxleyDlg::sendNamedRequest(std::uint8_t option, std::uint32_t operation, const char* failure) {
  if (!checkZepFields(operation_ == Operation::Rename)) {
    // checkZepFields has logged each fault already. With the text emptied, EndEntry adds no line
    // of its own.
    request_.ErrorStatusText.clear();
    EndEntry(1, kOutcomeFailed);
    return false;
  }
  std::int32_t error = 0;
  if (!sendPacket(lp::SendRequest{option, operation, field6(request_.ZepFileName), field6(request_.ZepPassword),
                                  field6(request_.ZepVolume)},
                  &error)) {
    // fmt::runtime is needed because the format comes in as a parameter. It must hold two places,
    // first for the error text and then for its number.
    request_.ErrorStatusText = fmt::format(fmt::runtime(failure), link_.GetLinkErrorText(error), error);
    EndEntry(3, kOutcomeUnrecoverable);
    return false;
  }
  // Set only after the packet went out, so an answer is expected only for a request that was
  // really sent.
  exchange_ = Exchange::AwaitFirst;
  nextBlock_ = 1;
  return true;
}

// A failed send is logged and nothing more; the state of the transfer does not change here.
void CHoxleyDlg::SendAck(char letter) {
  std::int32_t error = 0;
  if (!sendPacket(lp::Acknowledgement{letter}, &error))
    LogServerStatus(fmt::format("Failed to SendData {}3 ACK/NAK Err=", letter) + link_.GetLinkErrorText(error));
}

void CHoxleyDlg::SendAbortPacket(char letter, std::uint32_t) {
  LogServerStatus("Sending Abort packet to Zep");
  std::int32_t error = 0;
  const auto flags = lp::flagByte(request_.StripRecordFlag, request_.OverWriteFlag, request_.StripContrlChar);
  if (!sendPacket(lp::TransferAbort{letter, flags}, &error))
    LogServerStatus("Failed to Xmit Abort packet - Err=" +
                    fmt::format("Send abort failed..{}-{}", link_.GetLinkErrorText(error), error));
}

// The returned number goes straight into EndEntry, so the outcomes of describeStatus and the
// kOutcome constants in dlg_common.h have to keep the same values.
std::int32_t CHoxleyDlg::ReportNodeStatus(std::uint32_t code) {
  const lp::StatusReport report = lp::describeStatus(code);
  LogServerStatus(report.text);
  return static_cast<std::int32_t>(report.outcome);
}

// Ends one entry and arms what follows. Text choices 1 and 3 log request_.ErrorStatusText, 0 and 2
// add nothing because the cause is logged already, and higher ones give a general line. For a
// single request failed, retry and done all lead to kSlotUnrecoverable, so that slot is also the
// normal end of a successful transfer.
void CHoxleyDlg::EndEntry(int textChoice, int outcome) {
  NotifyClient(WM_FT_PHASE_DONE);
  std::string text;
  // Copied, because LogServerStatus clears ErrorStatusText while it logs.
  if (textChoice == 1 || textChoice == 3) text = request_.ErrorStatusText;
  else if (textChoice > 3) text = fmt::format("Unknown error transferring file: {}", request_.CorrectedNTFileName);
  if (!text.empty()) LogServerStatus(text);
  switch (outcome) {
    case kOutcomeUnrecoverable:
      LogServerStatus("Unrecoverable error or user abort - process is terminated");
      slots_.arm(kSlotUnrecoverable, 20);
      break;
    case kOutcomeFailed:
      if (directiveRunning_) {
        // A failed entry does not stop the run: entryEnded moves on to the next line or list
        // entry.
        slots_.arm(kSlotEntryEnded);
      } else if (multipleReceiveRunning_) {
        LogServerStatus(fmt::format("Receive of {} failed!", request_.CorrectedNTFileName));
        slots_.arm(kSlotEntryEnded);
      } else {
        slots_.arm(kSlotUnrecoverable, 20);
      }
      break;
    case kOutcomeRetry:
      if (directiveRunning_) {
        // Half a second later RunDirective(2) runs the same line again, but only once; a second
        // retry in a row moves on to the next line.
        slots_.arm(kSlotRetryDirectiveLine, 5);
      } else if (multipleReceiveRunning_) {
        LogServerStatus(fmt::format("Receive of {} failed! Will retry in 15 seconds..", request_.CorrectedNTFileName));
        slots_.arm(kSlotRetryReceiveEntry, 150);
      } else {
        slots_.arm(kSlotUnrecoverable, 20);
      }
      break;
    case kOutcomeDone:
      if (directiveRunning_ || multipleReceiveRunning_) slots_.arm(kSlotEntryEnded);
      else slots_.arm(kSlotUnrecoverable, 20);
      break;
    // kOutcomeNothingMore lands here and arms nothing, so whoever passes it has to see to the next
    // step.
    default:
      break;
  }
}

// Whatever the request still had armed goes with it.
void CHoxleyDlg::endOfRequest() {
  requestLive_ = false;
  exchange_ = Exchange::Idle;
  // kSlotEndOfWork is left out on purpose of the order of calls: for a scheduled directive
  // NotifyClient has often armed it just before, and it must still fire to report the end.
  for (int slot : {kSlotConnect, kSlotCatalogEnd, kSlotEntryEnded, kSlotNextReceiveEntry, kSlotWatchdog,
                   kSlotRetryReceiveEntry})
    slots_.disarm(slot);
}

// The request ends without an entry's end: the client hears of it at once.
void CHoxleyDlg::requestEndedHere() {
  NotifyClient(WM_FT_REQUEST_ENDED);
  endOfRequest();
}

// The phase of an 'S' or 'E' step packet of a send, delete or rename; none
// when the packet ended the step (a status, or a packet that lies) or is
// no step.
std::optional<char> CHoxleyDlg::stepPhase(std::span<const std::uint8_t> packet, const std::string& what,
                                          char abortLetter) {
  const auto decoded = lp::decodeNodePacket(packet);
  if (!decoded) {
    abortForBadPacket(what, decoded.error, abortLetter);
    return std::nullopt;
  }
  if (const auto* status = std::get_if<lp::StatusPacket>(&*decoded.packet)) {
    closeOutputFile();
    exchange_ = Exchange::Idle;
    // ReportNodeStatus runs first, as an argument, and logs the status text; choice 2 therefore
    // adds no second line.
    EndEntry(2, ReportNodeStatus(lp::statusCode(status->status)));
    return std::nullopt;
  }
  if (const auto* step = std::get_if<lp::StepPacket>(&*decoded.packet)) return step->phase;
  return std::nullopt;
}

// A request's operation begins: its packets go to their handler, and the
// connection follows in a second. `kind` is the request kind it stands
// for, unless a directive runs it.
void CHoxleyDlg::armOperation(Operation operation, std::int32_t kind) {
  operation_ = operation;
  exchange_ = Exchange::Idle;
  takeNode();
  // A directive must keep its own TransferType, since sendFirstPacket finds the kind of the line
  // through it.
  if (kind && !request_.DirectivePathGiven) request_.TransferType = kind;
  slots_.arm(kSlotConnect, 10);
}

// The node sent what cannot be: the transfer is aborted at the node and the
// step fails. `letter` is that of the transfer abort, or 0 for the abort
// request.
void CHoxleyDlg::abortForBadPacket(const std::string& what, const std::string& why, char letter) {
  // Drops the partly received file before the node is told, so nothing incomplete is left under
  // its name.
  closeOutputFile();
  exchange_ = Exchange::Idle;
  LogServerStatus(what + " failed: the node sent a packet that does not hold what it says (" +
                  PrintableNodeText(why) + ").");
  if (letter) {
    SendAbortPacket(letter, lp::kAbortStatus);
  } else {
    LogServerStatus("Sending Abort packet to Zep");
    sendPacket(lp::AbortRequest{});
  }
  // The cause is logged above, hence text choice 0. In a directive or list the run goes on with
  // the next entry.
  EndEntry(0, kOutcomeFailed);
}

void CHoxleyDlg::OnDataAvailable() {
  const std::int32_t n = link_.ReadLinkData(receiveBuffer_, static_cast<std::int32_t>(kReceiveBufferSize));
  if (n <= 0) return;
  // Any data counts as a sign of life, even a packet that is dropped below for its letter.
  slots_.setCounter(kSlotWatchdog, 0);
  const std::span<const std::uint8_t> packet(receiveBuffer_.data(), static_cast<std::size_t>(n));
  // Each handler takes its own letter and, while its operation runs, the
  // status and step packets ('E').
  const char letter = static_cast<char>(packet[0]);
  switch (operation_) {
    case Operation::Receive:
      if (letter == 'R' || letter == 'E') receivePacket(packet);
      break;
    case Operation::Send:
      if (letter == 'S' || letter == 'E') sendStepPacket(packet);
      break;
    case Operation::Catalog:
      if (letter == 'C' || letter == 'E') catalogPacket(packet);
      break;
    case Operation::Media:
      // Unlike the other operations, a media request does not take 'E' packets.
      if (letter == 'C') catalogPacket(packet);
      break;
    case Operation::Memory:
      if (letter == 'M' || letter == 'E') memoryPacket(packet);
      break;
    case Operation::Delete:
    case Operation::Rename:
      if (letter == 'S' || letter == 'E') fileOperationPacket(packet);
      break;
    case Operation::None:
      break;
  }
}

// ---- slots ---------------------------------------------------------------------

void CHoxleyDlg::entryEnded() {
  slots_.disarm(kSlotEntryEnded);
  // finishReceivedFile has closed a complete file by now, so this drops only what an entry left
  // unfinished.
  closeOutputFile();
  if (multipleReceiveRunning_) slots_.arm(kSlotNextReceiveEntry);
  else if (directiveRunning_ && directiveFile_.isOpen()) slots_.arm(kSlotNextDirectiveLine, 10);
}

void CHoxleyDlg::abortRequest() {
  slots_.disarm(kSlotAbort);
  sendPacket(lp::AbortRequest{});
  // The link stays open for another 1.5 seconds after the abort packet before endOfWork closes it.
  // The result of the send is not looked at, as the end follows either way.
  slots_.arm(kSlotEndOfWork, 15);
}

// Final step of an abort or a close, and of a scheduled run. A single request or an operator's
// directive closes the window. A scheduled run is reported to the executive and the window stays,
// ready for the next run.
void CHoxleyDlg::endOfWork() {
  slots_.disarm(kSlotEndOfWork);
  closeLink();
  closeOutputFile();
  endOfRequest();
  if (endingSession_) {
    // The process ends: the request's client hears of the end, and the
    // window closes once this has returned.
    endingSession_ = false;
    if (scheduledDirective()) {
      reportRunEnd();
    } else {
      NotifyClient(WM_FT_PHASE_DONE);
      NotifyClient(WM_FT_REQUEST_ENDED);
    }
    closeDirectiveFile();
    return;
  }
  if (!directiveRunning_) {
    NotifyClient(WM_FT_PHASE_DONE);
    host_.postSelf(WM_CLOSE);
  } else if (request_.ManualDirective) {
    host_.postSelf(WM_CLOSE);
  } else {
    reportRunEnd();
    // Emptied so that the next scheduled run does not begin with the texts of this one.
    request_.ServerStatusText.clear();
    request_.ErrorStatusText.clear();
    closeDirectiveFile();
  }
}

void CHoxleyDlg::unrecoverableEnd() {
  slots_.disarm(kSlotUnrecoverable);
  closeLink();
  closeOutputFile();
  // endOfRequest does not disarm the directive slots; with the file closed, RunDirective returns
  // at once should one still fire.
  closeDirectiveFile();
  endOfRequest();
  NotifyClient(WM_FT_PHASE_DONE);
  // Comes last: for a scheduled directive it arms endOfWork, which then reports the run's end.
  NotifyClient(WM_FT_REQUEST_ENDED);
}

// Runs when the node has been silent for too long. A directive tries its line again after a
// second, over a new link because this one is closed. Other requests, a list of receives included,
// end through unrecoverableEnd.
void CHoxleyDlg::watchdog() {
  slots_.disarm(kSlotWatchdog);
  closeLink();
  closeOutputFile();
  exchange_ = Exchange::Idle;
  LogServerStatus("Watchdog was triggered - attempting recovery...");
  if (directiveRunning_) {
    request_.ServerStatusText.clear();
    request_.ErrorStatusText.clear();
    slots_.arm(kSlotRetryDirectiveLine, 10);
  } else {
    slots_.arm(kSlotUnrecoverable, 10);
  }
}

// ---- receive -------------------------------------------------------------------

void CHoxleyDlg::setCorrectedName() { request_.CorrectedNTFileName = paths::join(request_.NTPath, ntName_); }

void CHoxleyDlg::receiveStart() {
  // Works on a copy, so that the name in request_ stays as the client or the directive gave it.
  std::string name = request_.NTFile;
  ConvertNTName(name, [this](const std::string& l) { LogServerStatus(l); });
  ntName_ = name;
  // The extension is chosen from the first block, so a known one has to go first: "ABC.TXT"
  // becomes "ABC" here and would otherwise end up with two.
  StripKnownExtension(ntName_);
  // Failure lines use this name even before the first block has settled the final one.
  setCorrectedName();
  armOperation(Operation::Receive, 0);
}

bool CHoxleyDlg::sendReceiveRequest() {
  if (!checkZepFields()) {
    request_.ErrorStatusText.clear();
    EndEntry(1, kOutcomeFailed);
    return false;
  }
  // Link load always asks with 1. Otherwise the stripping flags are added: 3 with records
  // stripped, 17 with control characters stripped, 19 with both.
  const std::uint8_t option = request_.LinkLoadFlag ? 1
                                                    : static_cast<std::uint8_t>(1 + (request_.StripRecordFlag ? 2 : 0) +
                                                                                (request_.StripContrlChar ? 16 : 0));
  std::int32_t error = 0;
  if (!sendPacket(lp::ReceiveRequest{option, field6(request_.ZepFileName), field6(request_.ZepPassword),
                                     field6(request_.ZepVolume)},
                  &error)) {
    request_.ErrorStatusText =
        fmt::format("Failed to Xmit Init R0 Packet Err = {}-{}", link_.GetLinkErrorText(error), error);
    EndEntry(3, kOutcomeUnrecoverable);
    return false;
  }
  exchange_ = Exchange::AwaitFirst;
  nextBlock_ = 1;
  return true;
}

// Step 0 starts the list, 1 goes to the next entry and 2 repeats the current one. retryMark_
// allows one repeat for each entry; a second step 2 in a row moves on.
void CHoxleyDlg::NextReceiveEntry(int step) {
  if (step == 0) {
    request_.ReceiveListNumber = 0;
    retryMark_ = false;
  } else if (step == 1) {
    ++request_.ReceiveListNumber;
    retryMark_ = false;
  } else if (!retryMark_) {
    retryMark_ = true;
  } else {
    ++request_.ReceiveListNumber;
    retryMark_ = false;
  }
  if (request_.ReceiveList.empty()) {
    LogServerStatus("Multiple Receive requested but found no entries to process");
    NotifyClient(WM_FT_REQUEST_ENDED);
    endOfRequest();
    return;
  }
  // Running past the last entry is the normal end of the list.
  if (request_.ReceiveListNumber < 0 ||
      static_cast<std::size_t>(request_.ReceiveListNumber) >= request_.ReceiveList.size()) {
    LogServerStatus("******* DONE PROCESSING MULTIPLE RECEIVE FILE ******");
    NotifyClient(WM_FT_REQUEST_ENDED);
    endOfRequest();
    return;
  }
  const std::string& item = request_.ReceiveList[static_cast<std::size_t>(request_.ReceiveListNumber)];
  // Only the part before ":" counts; without a colon it is the whole item.
  const std::string entry = item.substr(0, item.find(':'));
  // Fields of six characters stand at 0, 7 and 14 with one separator between them:
  // "ABCDEF.PW1234.D00001" gives the three parts, and the file name ABCDEF_PW1234_D00001. The
  // length test keeps substr from throwing on a short entry, whose missing fields become empty.
  const auto part = [&](std::size_t at) { return at < entry.size() ? entry.substr(at, 6) : std::string(); };
  request_.ZepFileName = part(0);
  request_.ZepPassword = part(7);
  request_.ZepVolume = part(14);
  request_.NTFile = SafeNameFromFields(trimmed(request_.ZepFileName) + "_" + trimmed(request_.ZepPassword) + "_" +
                                       trimmed(request_.ZepVolume));
  receiveStart();
}

void CHoxleyDlg::receivePacket(std::span<const std::uint8_t> packet) {
  // Late packets of a transfer that has failed, ended or been aborted stop here.
  if (exchange_ == Exchange::Idle) return;
  const KeptBlock kept(block_);
  std::string error;
  if (!lp::decodeNodePacket(packet, kept.packet, error)) return badReceivePacket(error);
  if (const auto* status = std::get_if<lp::StatusPacket>(&kept.packet)) {
    closeOutputFile();
    exchange_ = Exchange::Idle;
    const std::uint32_t code = lp::statusCode(status->status);
    std::int32_t outcome = ReportNodeStatus(code);
    // A directive then repeats the line after half a second and a list its entry after fifteen; a
    // single receive ends.
    if (code == kNodeBusy) outcome = kOutcomeRetry;
    EndEntry(2, outcome);
    return;
  }
  if (const auto* block = std::get_if<lp::ReceiveBlock>(&kept.packet)) receiveBlock(*block);
}

void CHoxleyDlg::badReceivePacket(const std::string& why) { abortForBadPacket("Receive", why, 'R'); }

// Blocks must come numbered from 1 without a gap or a repeat. The first one also names and opens
// the output file before its records are written like those of any other block.
void CHoxleyDlg::receiveBlock(const lp::ReceiveBlock& block) {
  if (exchange_ == Exchange::AwaitFirst) {
    if (block.block != 1) return badReceivePacket(fmt::format("the first block is numbered {}", block.block));
    if (!firstBlock(block)) return;
    exchange_ = Exchange::Running;
  }
  if (block.block != nextBlock_)
    return badReceivePacket(fmt::format("block {} came where block {} was due", block.block, nextBlock_));
  ++nextBlock_;
  // The acknowledgement follows the writing, so the node never gets one for records that could not
  // be written.
  if (!writeRecords(block)) return;
  SendAck('R');
  if (block.last) finishReceivedFile();
}

bool CHoxleyDlg::firstBlock(const lp::ReceiveBlock& block) {
  if (const std::string refused = RefusedFileDate(block.date); !refused.empty()) {
    exchange_ = Exchange::Idle;
    SendAbortPacket('R', lp::kAbortStatus);
    request_.ErrorStatusText = "Receive failed: " + refused;
    EndEntry(1, kOutcomeFailed);
    return false;
  }
  const std::string_view date(block.date);
  // The date is read as year, month and day: "19991231" gives 1999, 12 and 31. A part without
  // digits becomes 0, and finishReceivedFile then leaves the file's times alone.
  fileYear_ = leadingNumber(date.substr(0, 4));
  fileMonth_ = leadingNumber(date.substr(4, 2));
  fileDay_ = leadingNumber(date.substr(6, 2));
  const std::tm now = localNow(clock_);
  // The block brings a date but no time of day, so the server's own clock at the first block
  // supplies it.
  receivedHour_ = now.tm_hour;
  receivedMinute_ = now.tm_min;
  receivedSecond_ = now.tm_sec;

  const auto log = [this](const std::string& l) { LogServerStatus(l); };
  // Added before the extension, as in "ABC_19991231.TXT". receiveStart builds ntName_ anew for
  // each try, so a retry does not add the date twice.
  if (request_.AppendDateFlag) ntName_ += "_" + SafeNameFromFields(block.date);
  request_.ZepFileType = static_cast<std::int32_t>(block.fileType & 0xFFFF);
  TextOptions options{request_.LinkLoadFlag, request_.StripRecordFlag, request_.StripContrlChar};
  const std::span<const std::uint8_t> firstRecord =
      block.records.empty() ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(block.records.front());
  const ExtensionChoice choice =
      ChooseReceiveExtension(static_cast<std::uint32_t>(request_.ZepFileType), firstRecord, options, log);
  // The choice of the extension may change the stripping options; writeRecords reads them from
  // request_, so they have to go back there.
  request_.StripRecordFlag = options.stripRecord;
  request_.StripContrlChar = options.stripControl;
  ntName_ += choice.extension;
  setCorrectedName();
  linkLoad_.reset(choice.linkLoadMark);
  NotifyClient(WM_FT_FILE_NAMED);
  LogServerStatus("Saving file: from-" + request_.ZepFileName + "." + request_.ZepPassword + "." +
                  request_.ZepVolume + " to-" + request_.CorrectedNTFileName);

  std::string cause;
  // Only a single receive may stop to ask the operator. Directives and lists skip an existing
  // file, as nobody may be there to answer.
  const OpenResult opened = openOutputFile(request_.TransferType == kReceive, "", &cause);
  if (opened != OpenResult::Opened) {
    // The entry's last line names why, after the abort's own lines.
    exchange_ = Exchange::Idle;
    SendAbortPacket('R', lp::kAbortStatus);
    host_.pause(2s);
    if (opened == OpenResult::Failed)
      request_.ErrorStatusText = "Receive failed, " + request_.CorrectedNTFileName + " could not be created: " + cause;
    // Reported as done, so a list logs no "failed" line for a skipped file. After a skip the error
    // text is normally empty and adds nothing.
    EndEntry(1, kOutcomeDone);
    return false;
  }
  if (request_.ZepFileType != static_cast<std::int32_t>(kTextFileType)) {
    // The type was cut to 16 bits above, so it fits the five digits and the header is always 28
    // bytes: type 42 gives "QX710 binary file type:00042".
    const std::string header = fmt::sprintf("QX710 binary file type:%05i", request_.ZepFileType);
    std::string error;
    if (!output_.write(std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()), error)) {
      output_.discard();
      exchange_ = Exchange::Idle;
      request_.ErrorStatusText = "Receive failed with I/O exception: " + error;
      EndEntry(1, kOutcomeFailed);
      return false;
    }
  }
  // Widened to 64 bits before multiplying. The total is an estimate: a size of 10 gives 16384 for
  // text and 7680 for other types. The division comes last so that little is lost to rounding.
  const std::int64_t size = block.size;
  const std::int64_t total = request_.ZepFileType == static_cast<std::int32_t>(kTextFileType)
                                 ? size * 1024 * 160 / 100
                                 : size * 768;
  NotifyClient(WM_FT_TOTAL, total);
  progress_ = 0;
  NotifyClient(WM_FT_PROGRESS, 0);
  return true;
}

// Asks the operator before an existing file is replaced, or skips it with a
// warning (a step of a longer run); a failure's text goes after `prefix`.
CHoxleyDlg::OpenResult CHoxleyDlg::openOutputFile(bool askOperator, const std::string& prefix, std::string* cause) {
  std::filesystem::path path;
  std::string error;
  const auto failed = [&] {
    // Handed back separately because logging clears ErrorStatusText, and firstBlock needs the
    // cause for its final line.
    if (cause) *cause = error;
    request_.ErrorStatusText += prefix + error;
    LogServerStatus(request_.ErrorStatusText);
    return OpenResult::Failed;
  };
  if (!ResolveNTFile(request_.NTPath, ntName_, path, error)) return failed();
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as an
  // existing file.
  if (!request_.OverWriteFlag && std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    if (!askOperator) {
      LogServerStatus("WARNING - file exists and overwrite flag not set. Skipping.");
      // A receive names the directive line it skips; a memory read does not.
      if (directiveRunning_ && operation_ == Operation::Receive)
        LogServerStatus("No overwrite permission for: " + directiveLine_);
      return OpenResult::Skipped;
    }
    const int answer = host_.showMessageBox("Overwrite file - " + request_.CorrectedNTFileName,
                                    ui::kYesNo | ui::kIconInformation | ui::kSetForeground | ui::kDefaultButton2,
                                    "Hoxley File Exists");
    if (answer != ui::kAnswerYes) {
      LogServerStatus("Skipping - user selected to not overwrite");
      return OpenResult::Skipped;
    }
  }
  if (!output_.create(path, error)) return failed();
  return OpenResult::Opened;
}

bool CHoxleyDlg::writeRecords(const lp::ReceiveBlock& block) {
  static constexpr std::uint8_t kLineEnd[2] = {'\r', '\n'};
  const bool text = request_.ZepFileType == static_cast<std::int32_t>(kTextFileType);
  const auto log = [this](const std::string& l) { LogServerStatus(l); };
  std::string error;
  bool ok = true;
  int index = 0;
  for (const auto& received : block.records) {
    ++index;
    const std::size_t length = received.size();
    if (text) {
      // Cleaning and conversion change the record in place; `received` stays whole for a second
      // pass.
      std::vector<std::uint8_t> record = received;
      int n = 0;
      if (linkLoad_.mark() && request_.LinkLoadFlag) {
        n = linkLoad_.ConvertLinkLoadRecord(record, log);
        // The conversion may drop the mark when a record turns out not to fit. This record is then
        // taken again from the original as plain text, and so are all that follow.
        if (!linkLoad_.mark()) {
          record = received;
          n = CleanTextRecord(record, request_.StripRecordFlag, request_.StripContrlChar);
        }
      } else if (linkLoad_.mark()) {
        // Marked as link load, but no conversion was asked for: the record is written unchanged.
        n = static_cast<int>(length);
      } else {
        n = CleanTextRecord(record, request_.StripRecordFlag, request_.StripContrlChar);
      }
      if (n > 0) ok = output_.write(std::span(record.data(), static_cast<std::size_t>(n)), error);
      // A length of 0 still writes an empty line; a negative one leaves the record out, line end
      // included.
      if (ok && n >= 0) ok = output_.write(kLineEnd, error);
    } else {
      // Other types get a two-byte length in front of each record, low byte first: 300 is written
      // as 2C 01 in hex.
      const std::uint8_t size[2] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
      ok = output_.write(size, error) && output_.write(received, error);
    }
    if (!ok) {
      output_.discard();
      exchange_ = Exchange::Idle;
      request_.ErrorStatusText = "Receive failed with I/O exception: " + error;
      EndEntry(1, kOutcomeFailed);
      return false;
    }
    // Counts bytes as received and not as written, so stripping does not hold the progress back.
    progress_ += static_cast<std::int64_t>(length);
    // index starts anew with each block: 25 records send two notices, and the last five show up in
    // the next one.
    if (index % 10 == 0) NotifyClient(WM_FT_PROGRESS, progress_);
  }
  return true;
}

void CHoxleyDlg::finishReceivedFile() {
  exchange_ = Exchange::Idle;
  // Taken while the file is still open, since the times are set on it after the close.
  const std::filesystem::path path = output_.path();
  std::string error;
  // Success is said once the file is on the disk under its name with its
  // times: a full disk shows itself only when the last bytes are written.
  if (!output_.close(error)) {
    request_.ErrorStatusText = "Receive failed with I/O exception: " + error;
    EndEntry(1, kOutcomeFailed);
    return;
  }
  if (fileYear_ != 0 && fileMonth_ != 0 && fileDay_ != 0)
    SetFileTimes(path, fileYear_, fileMonth_, fileDay_, receivedHour_, receivedMinute_, receivedSecond_);
  LogServerStatus("Receive successful!");
  EndEntry(0, kOutcomeDone);
}

// Meant for cleaning up: an output file still open here is discarded and not kept. A complete one
// goes through output_.close in finishReceivedFile instead.
void CHoxleyDlg::closeOutputFile() {
  output_.discard();
  sendFile_.close();
}

}  // namespace vor::hoxley
