/*
 * Connects CHoxleyDlg to its surroundings: messages and queued jobs come in through onMessage,
 * while notices to the client go out through postTo and flushNotices, which batch them. Closing
 * works in stages: close and endSession end an open question first, and closeIfDue, asked again
 * after each job or dialog message, acts once no question is open and no request runs. After
 * destroyWindow, dlg() answers null and later events are dropped. liveForItsClient ties these
 * endings to the bus server and the process.
 */
#include "file_transfer/server/hoxley/hoxley_window.h"

#include <QApplication>

#include <memory>

#include "file_transfer/server/common/automation_members.h"
#include "file_transfer/server/common/server_messages.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/ui/session_end.h"

namespace vor::hoxley {
namespace {

// The message that runs the jobs queued by runLater (the slot ticks): the
// timer message, as the window's timer 99 ticked.
constexpr std::uint32_t WM_TIMER = 0x0113;
// Only WM_TIMER with this ID runs a job; a timer message with another ID goes on to the dialog.
constexpr std::int64_t kTimerId = 99;

}  // namespace

// The dialog is made in the body because it is handed this host and config_, which must exist
// first. The link and configuration events go through dlg(), so those that come after the window's
// end are ignored.
HoxleyWindow::HoxleyWindow(kestra::ExecutiveFactory executive, clock::Clock& clock)
    : clock_(clock),
      window_("Hoxley", [this](std::uint32_t m, std::int64_t w, std::int64_t l) { return onMessage(m, w, l); },
              windows::WindowOptions{0, true}),
      config_(std::move(executive)),
      log_(msglog::kFileTransferServer) {
  dlg_ = std::make_unique<CHoxleyDlg>(*this, *this, config_, clock);
  link_.setEvents({
      .dataAvailable = [this](std::int32_t) { if (auto* d = dlg()) d->OnDataAvailable(); },
      .transmitReady = {},
      .linkError = [this](std::int32_t kind, std::int32_t code) { if (auto* d = dlg()) d->OnLinkError(kind, code); },
      .linkValue = {},
  });
  noticePace_.setSingleShot(true);
  noticePace_.setInterval(kProgressPace);
  QObject::connect(&noticePace_, &QTimer::timeout, [this] { flushNotices(); });
  config_.OnGetErr([this](const std::string& message, std::int32_t lParam) {
    if (auto* d = dlg()) d->OnGetErr(message, lParam);
  });
  // Qt allows widgets only under a QApplication; with a plain core application this stays null,
  // and close and endSession test for that.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) closeAnchor_ = std::make_unique<QWidget>();
}

// Notices made during the dialog's Shutdown still go out, as the flush comes after it. The
// destroyed handler is not called from here.
HoxleyWindow::~HoxleyWindow() {
  if (dlg_) dlg_->Shutdown();
  flushNotices();
  window_.reset();
}

bool HoxleyWindow::create(const std::string& commandLine) { return dlg_->OnInitDialog(commandLine); }

void HoxleyWindow::shutdown() {
  if (destroyed_) return;
  dlg_->Shutdown();
  destroyWindow();
}

// The flag is set first, so a nested call returns at once. Held notices are sent before the window
// goes, jobs still queued are dropped without running, and the handler comes last because it may
// stop the server.
void HoxleyWindow::destroyWindow() {
  if (destroyed_) return;
  destroyed_ = true;
  flushNotices();
  window_.reset();
  {
    std::lock_guard lk(jobsMutex_);
    jobs_.clear();
  }
  if (onDestroyed_) onDestroyed_();
}

bool HoxleyWindow::onMessage(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  if (destroyed_) return false;
  if (msg == WM_TIMER && wParam == kTimerId) {
    std::function<void()> job;
    {
      // One tick runs one job. It is taken out under the lock but run outside it, since a job that
      // calls runLater would otherwise lock the same mutex twice.
      std::lock_guard lk(jobsMutex_);
      if (jobs_.empty()) return true;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
    closeIfDue();
    return true;
  }
  if (msg == WM_CLOSE) {
    close();
    return true;
  }
  const bool taken = dlg_->WindowProc(static_cast<std::uint32_t>(msg), wParam, lParam);
  closeIfDue();
  return taken;
}

void HoxleyWindow::close() {
  if (closeWaiting_) return;
  if (!asking()) return closeNow();
  if (!closeAnchor_) {
    // No box is shown without widgets: the close waits for the answer.
    closeWaiting_ = true;
    return;
  }
  // The gate ends the question as cancelled and runs this once its loop has
  // returned; the answer has then been taken as the operator's.
  ui::closeFromOutside(closeAnchor_.get(), [this] { closeAfterQuestion(); });
}

void HoxleyWindow::endSession() {
  if (destroyed_ || sessionEnding_) return;
  // Set before anything can close the window, because the destroyed handler in liveForItsClient
  // reads it to decide whether to finish.
  sessionEnding_ = true;
  // The question ends as a close from outside ends it, and the request goes
  // on from that answer until the abort below.
  if (asking() && closeAnchor_) return ui::closeFromOutside(closeAnchor_.get(), [this] { closeAfterQuestion(); });
  closeAfterQuestion();
}

void HoxleyWindow::closeAfterQuestion() {
  if (destroyed_) return;
  // Once EndSession has answered true it is not called again, and closeIfDue then keeps the window
  // for the client's last reads.
  if (sessionEnding_ && !sessionAborted_) sessionAborted_ = dlg_->EndSession();
  closeWaiting_ = true;
  closeIfDue();
}

void HoxleyWindow::closeIfDue() {
  if (!closeWaiting_ || destroyed_ || asking() || dlg_->requestRunning()) return;
  if (sessionAborted_) {
    // Cleared so that the handler runs once and not after every later message.
    closeWaiting_ = false;
    if (onSessionEnded_) onSessionEnded_();
    return;
  }
  closeNow();
}

void HoxleyWindow::closeNow() {
  dlg_->OnClose();
  destroyWindow();
}

void HoxleyWindow::postSelf(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  if (window_.handle()) windows::post(window_.handle(), msg, wParam, lParam);
}

// The job is queued before its tick is posted, so the tick finds it.
void HoxleyWindow::runLater(std::function<void()> job) {
  {
    std::lock_guard lk(jobsMutex_);
    jobs_.push_back(std::move(job));
  }
  const auto handle = window_.handle();
  if (handle) windows::post(handle, WM_TIMER, kTimerId, 0);
}

// Progress at 0 ms starts the 20 ms timer; more progress at 15 ms does not restart it, so the
// first waits no longer for that. A notice of another kind at 18 ms sends all three at once, in
// order.
void HoxleyWindow::postTo(std::uint32_t window, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  held_.push_back({window, {msg, wParam, lParam}});
  // Every other notice goes at once, after the progress held before it.
  if (msg != WM_FT_PROGRESS) return flushNotices();
  if (!noticePace_.isActive()) noticePace_.start();
}

void HoxleyWindow::flushNotices() {
  noticePace_.stop();
  if (held_.empty()) return;
  // Taken out first: a post to another process waits on the bus, where a
  // call that makes a notice of its own may be served.
  std::vector<HeldNotice> notices;
  notices.swap(held_);
  std::vector<windows::Message> run;
  // Only neighbours for the same window share a post: notices for windows A, A, B, A go out as
  // three posts, which keeps the order across windows.
  for (std::size_t at = 0; at < notices.size();) {
    const std::uint32_t window = notices[at].window;
    run.clear();
    for (; at < notices.size() && notices[at].window == window; ++at) run.push_back(notices[at].message);
    windows::post(window, run);
  }
}

bool HoxleyWindow::createMessageLog(std::string& failure) {
  if (log_.open()) return true;
  failure = log_.lastError();
  return false;
}

bool HoxleyWindow::logMessage(const std::string& line, std::string& failure) {
  if (log_.log(line)) return true;
  failure = log_.lastError();
  return false;
}

int HoxleyWindow::showMessageBox(const std::string& text, int style, const std::string& title) {
  // A count and not a flag, so that with nested boxes asking() stays true until the last has been
  // answered.
  ++asking_;
  const int answer = ui::showMessageBox(text, style, title);
  --asking_;
  return answer;
}

std::int32_t HoxleyWindow::ConnectLink(std::int32_t address, std::int32_t port, std::int32_t deviceClass,
                                       std::int32_t arg4, std::int32_t arg5, std::int32_t version, std::int32_t arg7,
                                       std::int32_t arg8) {
  return link_.ConnectLink(address, port, deviceClass, arg4, arg5, version, arg7, arg8);
}

std::int32_t HoxleyWindow::ConnectLinkShort(std::int32_t address, std::int32_t port, std::int32_t ticket,
                                            const std::string& workstation) {
  return link_.ConnectLinkShort(address, port, ticket, workstation);
}

std::int32_t HoxleyWindow::ReadLinkData(std::vector<std::uint8_t>& data, std::int32_t maxCount) {
  return link_.ReadLinkData(data, maxCount);
}

std::int32_t HoxleyWindow::SendLinkData(const std::vector<std::uint8_t>& data, std::int32_t count) {
  return link_.SendLinkData(data, count);
}

std::int32_t HoxleyWindow::CloseLink() { return link_.CloseLink(); }

std::string HoxleyWindow::GetLinkNemid() const { return link_.GetLinkNemid(); }

std::string HoxleyWindow::GetLinkErrorText(std::int32_t code) const {
  std::string text;
  link_.GetLinkErrorText(code, text);
  return text;
}

bool HoxleyWindow::SetLinkWindow(std::uint32_t window) { return link_.SetLinkWindow(window); }

void liveForItsClient(bus::Server& server, HoxleyWindow& window, clock::Duration clientWait) {
  // Shared by all copies of finish. It is set before shutdown, whose destroyed handler may call
  // finish again.
  const auto finished = std::make_shared<bool>(false);
  const auto finish = [&server, &window, finished] {
    if (*finished) return;
    *finished = true;
    window.shutdown();
    server.stop();
    QCoreApplication::exit(0);
  };
  server.quitWhenIdle(clientWait, finish);
  // While a client still holds the object, the process outlives its window and the idle watch
  // above ends it later.
  window.setDestroyedHandler([&server, &window, finish] {
    if (server.objectCount() == 0 || window.sessionEnding()) finish();
  });
  // The client told of its request's end may still read the last lines and
  // close the server; its letting go ends the process at once.
  window.setSessionEndedHandler([&server, &window, finish] {
    if (server.objectCount() == 0) return finish();
    // The timer is tied to the anchor, so it cannot fire after the window object has gone.
    QTimer::singleShot(kLetGoWait, window.anchor(), finish);
  });
  ui::onSessionEnd(window.anchor(), [&window, finish] {
    // endSession does nothing on a destroyed window, so the process is finished directly.
    if (window.destroyed()) return finish();
    window.endSession();
  });
}

}  // namespace vor::hoxley
