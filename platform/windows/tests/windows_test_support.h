// Shared pieces of the window tests: the application, waiting with the event
// loop running, a handler that records what it is posted, and peer
// processes (windows_test_peer) that own windows of their own.
#pragma once

#include <QProcess>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/windows.h"
#include "testing/support/app_support.h"

namespace vor::windows::testing {

// The test process needs a QApplication: some tests bind widgets.
inline void ensureApp() { vor::testsupport::ensureApp(vor::testsupport::AppKind::Widgets); }
using vor::testsupport::pumpUntil;

struct Seen {
  std::uint32_t msg;
  std::int64_t wParam;
  std::int64_t lParam;
  bool onUiThread;

  friend bool operator==(const Seen& a, const Seen& b) {
    return a.msg == b.msg && a.wParam == b.wParam && a.lParam == b.lParam && a.onUiThread == b.onUiThread;
  }
};

// A handler that notes every message; read it on the UI thread.
struct Recorder {
  Handler handler(bool takes = true);
  std::vector<Seen> seen;
};

struct PeerMessage {
  Handle window;
  std::uint32_t msg;
  std::int64_t wParam;
  std::int64_t lParam;
  friend bool operator==(const PeerMessage&, const PeerMessage&) = default;
};

// A windows_test_peer process with the windows named (see peer_protocol.h);
// the constructor returns once they are registered. Killed when it goes.
class Peer {
 public:
  explicit Peer(const std::vector<std::string>& windows);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  pid_t pid() const { return pid_; }
  Handle handle(std::size_t i) const { return handles_.at(i); }
  const std::vector<Handle>& handles() const { return handles_; }

  std::vector<std::string> lines() const;
  bool hasLine(const std::string& line) const;
  // Pumps until the report holds `line`.
  bool waitForLine(const std::string& line, int seconds = 30) const;
  std::vector<PeerMessage> messages() const;
  // Posts a sentinel to each window and waits until the peer has reported
  // it: whatever this thread posted before has arrived by then. Every call's
  // sentinels carry a number of their own, so an earlier call's never count.
  void settle(const std::vector<Handle>& windows) const;
  void settle() const { settle(handles_); }
  static constexpr std::uint32_t kSentinel = WM_USER + 0x3ff;
  // Lets a hung peer go on (see kHangMessage).
  void wake() const;

  void stop();      // SIGSTOP, returns once the process is stopped
  void kill();      // SIGKILL, returns once the process is reaped
  bool waitForExit(int seconds = 30);  // ends on its own
  int exitCode() const { return process_.exitCode(); }

 private:
  QProcess process_;
  std::string report_;
  pid_t pid_ = 0;
  std::vector<Handle> handles_;
};

}  // namespace vor::windows::testing
