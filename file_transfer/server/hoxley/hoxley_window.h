// The file transfer server's program around CHoxleyDlg: its hidden
// message-only window (private messages, the link control's notices and the
// slot ticks all arrive there, in order), the network link control, the
// configuration data control, the message log server and the operator's
// message boxes; and the automation object CHoxleyDlgAutoProxy that clients
// create as Hoxley.Application.
//
// Everything runs on the Qt main thread; the window is handled there.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "config_control/malvordata/kestra_data.h"
#include "executive_services/common/message_log_client.h"
#include "file_transfer/server/common/hoxley_dlg.h"
#include "file_transfer/server/common/server_host.h"
#include "outside/link_control/link_control.h"
#include "platform/bus/server.h"
#include "platform/windows/windows.h"

namespace vor::hoxley {

class HoxleyWindow final : public ServerHost, public NodeLink {
 public:
  // `executive` makes the executive's objects for the configuration data
  // control (Malvordata's busExecutive() in the program).
  explicit HoxleyWindow(kestra::ExecutiveFactory executive = {}, clock::Clock& clock = clock::Clock::current());
  ~HoxleyWindow() override;
  HoxleyWindow(const HoxleyWindow&) = delete;
  HoxleyWindow& operator=(const HoxleyWindow&) = delete;

  // Registers the window and initialises the server; false for a
  // registration run (the window then closes at once).
  bool create(const std::string& commandLine);
  CHoxleyDlg* dlg() { return destroyed_ ? nullptr : dlg_.get(); }
  bool destroyed() const { return destroyed_; }
  // Runs once the window is gone (after WM_CLOSE).
  void setDestroyedHandler(std::function<void()> handler) { onDestroyed_ = std::move(handler); }
  // Whether a question of the server to its operator is open.
  bool asking() const { return asking_ > 0; }
  // No client is left: link and files close, the window goes.
  void shutdown();
  // The process is told to end (TERM, INT or HUP). An open question ends as
  // a close from outside ends it (a Yes/No question answers No); a request
  // still running then ends as an abort ends it, with its client told, and
  // the handler below runs (the window stays, so that the client can still
  // read the request's last lines). With no request running the window
  // closes at once.
  void endSession();
  bool sessionEnding() const { return sessionEnding_; }
  void setSessionEndedHandler(std::function<void()> handler) { onSessionEnded_ = std::move(handler); }
  // Lives as long as this object: what is tied to it (the process's
  // signals, its timers) goes with it.
  QObject* anchor() { return &anchor_; }

  // ServerHost
  std::uint32_t selfWindow() const override { return window_.handle(); }
  void postSelf(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) override;
  void runLater(std::function<void()> job) override;
  void postTo(std::uint32_t window, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) override;
  bool createMessageLog(std::string& failure) override;
  bool logMessage(const std::string& line, std::string& failure) override;
  void pause(clock::Duration d) override { clock_.sleepFor(d); }
  int showMessageBox(const std::string& text, int style, const std::string& title) override;

  // NodeLink, through the link control.
  std::int32_t ConnectLink(std::int32_t address, std::int32_t port, std::int32_t deviceClass, std::int32_t arg4,
                           std::int32_t arg5, std::int32_t version, std::int32_t arg7, std::int32_t arg8) override;
  std::int32_t ConnectLinkShort(std::int32_t address, std::int32_t port, std::int32_t ticket,
                                const std::string& workstation) override;
  std::int32_t ReadLinkData(std::vector<std::uint8_t>& data, std::int32_t maxCount) override;
  std::int32_t SendLinkData(const std::vector<std::uint8_t>& data, std::int32_t count) override;
  std::int32_t CloseLink() override;
  std::string GetLinkNemid() const override;
  std::string GetLinkErrorText(std::int32_t code) const override;
  bool SetLinkWindow(std::uint32_t window) override;

 private:
  bool onMessage(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);
  // WM_CLOSE. With a question open, the question ends as cancelled (a
  // Yes/No question answers No), the request goes on from that answer to its
  // end, with its client told, and the window closes then.
  void close();
  // Goes on with a close once no question is open: the session's end first
  // aborts a running request; the close waits for the request's end.
  void closeAfterQuestion();
  void closeNow();
  // Closes the window once a close is waiting and no request runs.
  void closeIfDue();
  void destroyWindow();
  // Posts the notices held back, in their order.
  void flushNotices();

  clock::Clock& clock_;
  windows::Window window_;
  linkcontrol::LinkControl link_;
  kestra::KestraData config_;
  msglog::MessageLog log_;
  std::unique_ptr<CHoxleyDlg> dlg_;
  std::mutex jobsMutex_;
  std::deque<std::function<void()>> jobs_;
  bool destroyed_ = false;
  std::function<void()> onDestroyed_;
  int asking_ = 0;
  // A close waits for the request to end.
  bool closeWaiting_ = false;
  bool sessionEnding_ = false;
  // The session's end found a request running.
  bool sessionAborted_ = false;
  std::function<void()> onSessionEnded_;
  QObject anchor_;
  // Where a close from outside meets the open question: the close gate of
  // the boxes holds a window's close until its boxes have ended. A widget
  // never shown, made where boxes can be shown at all.
  std::unique_ptr<QWidget> closeAnchor_;
  // Notices not yet posted: progress notices wait for the next notice of
  // another kind or for the pace below, whichever comes first.
  struct HeldNotice {
    std::uint32_t window;
    windows::Message message;
  };
  std::vector<HeldNotice> held_;
  QTimer noticePace_;
};

// How long a progress notice may wait to go out with the ones after it: a
// transfer makes one every few records, far more often than a window can
// show them, and a post each would cost the block path a hand-over.
inline constexpr std::chrono::milliseconds kProgressPace{20};

// The life of a server process started for one client, around `window`:
// it serves while its client holds the object (a client that never comes
// is waited for `clientWait`), and ends once the client has let go of it or
// left the bus, with link and files closed; a window closed meanwhile ends
// it only once no client holds it. No box or window of its own closing ends
// it. TERM, INT and HUP end it through HoxleyWindow::endSession, with exit
// code 0: once a running request has ended, when its client has let go,
// closed the server or kLetGoWait has passed; with none, at once.
void liveForItsClient(bus::Server& server, HoxleyWindow& window, clock::Duration clientWait);

// How long a process at its session's end waits for a client told of its
// request's end to read the last lines and let go.
inline constexpr std::chrono::milliseconds kLetGoWait{2000};

// The class Hoxley.Application as a served class; each object is bound to
// the window `window` gives at its creation (which must outlive the
// object). Without a window the members do nothing.
bus::ServedClass hoxleyApplicationClass(std::function<HoxleyWindow*()> window);

}  // namespace vor::hoxley
