/*
 * Starts a peer process and turns the lines of its report file back into handles and messages that
 * a test can check. Control runs the other way through broker posts, signals and a wake file. The
 * constructor has to see the ready line before any handle is known, and the later queries read the
 * report afresh on each call. Waiting for report lines and state changes goes through pumpUntil,
 * so the test's own event loop keeps running meanwhile.
 */
#include "platform/windows/tests/windows_test_support.h"

#include <fmt/format.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace vor::windows::testing {

// The returned handler keeps a pointer to this Recorder, so the Recorder must stay in place and
// outlive it. Passing false records messages but leaves them to default handling.
Handler Recorder::handler(bool takes) {
  return [this, takes](std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
    seen.push_back(Seen{msg, wParam, lParam, QThread::currentThread() == QCoreApplication::instance()->thread()});
    return takes;
  };
}

namespace {

std::atomic<int> g_peers{0};

// The state letter follows the parenthesised program name, which may itself contain ")", so the
// last one is searched for: "25 (a) b) T 1" gives 'T'. An unreadable or short line gives '?'.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

}  // namespace

Peer::Peer(const std::vector<std::string>& windows) {
  ensureApp();
  report_ = qEnvironmentVariable("VOR_TEST_SCRATCH").toStdString() + "/peer-" + std::to_string(++g_peers) + ".log";
  QStringList args{QString::fromStdString(report_)};
  for (const auto& w : windows) args << QString::fromStdString(w);
  process_.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/windows_test_peer"));
  process_.setArguments(args);
  process_.setProcessChannelMode(QProcess::ForwardedChannels);
  process_.start();
  if (!process_.waitForStarted(30000)) {
    ADD_FAILURE() << "windows_test_peer did not start";
    return;
  }
  pid_ = static_cast<pid_t>(process_.processId());
  std::string ready;
  // On a timeout handles_ stays empty, so a later handle(i) throws instead of returning a wrong
  // window.
  if (!pumpUntil([&] {
        for (const auto& l : lines())
          if (l.rfind("ready", 0) == 0) ready = l;
        return !ready.empty();
      })) {
    ADD_FAILURE() << "windows_test_peer did not get ready";
    return;
  }
  std::istringstream in(ready.substr(5));
  for (Handle h; in >> h;) handles_.push_back(h);
  EXPECT_EQ(handles_.size(), windows.size());
}

Peer::~Peer() { kill(); }

std::vector<std::string> Peer::lines() const {
  // Whole lines only: the peer may be writing the last one.
  std::ifstream in(report_);
  std::stringstream all;
  all << in.rdbuf();
  std::vector<std::string> out;
  std::string text = all.str();
  // Text after the last newline is left out: "a\nb" yields just "a", and a later call picks up "b"
  // once its newline is there.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

bool Peer::hasLine(const std::string& line) const {
  for (const auto& l : lines())
    if (l == line) return true;
  return false;
}

bool Peer::waitForLine(const std::string& line, int seconds) const {
  return pumpUntil([&] { return hasLine(line); }, seconds);
}

void Peer::settle(const std::vector<Handle>& windows) const {
  static std::int64_t round = 0;
  ++round;
  // A failed ASSERT returns from settle only; the calling test runs on with the failure recorded.
  for (Handle h : windows) {
    ASSERT_TRUE(post(h, kSentinel, round, 0));
    ASSERT_TRUE(waitForLine(fmt::format("msg {} {} {} 0", h, kSentinel, round)));
  }
}

std::vector<PeerMessage> Peer::messages() const {
  std::vector<PeerMessage> out;
  for (const auto& l : lines()) {
    // Lines such as "ready" and "hung" are skipped, but the sentinels posted by settle are kept in
    // the result.
    if (l.rfind("msg ", 0) != 0) continue;
    std::istringstream in(l.substr(4));
    PeerMessage m{};
    in >> m.window >> m.msg >> m.wParam >> m.lParam;
    out.push_back(m);
  }
  return out;
}

void Peer::wake() const { QFile(QString::fromStdString(report_ + ".wake")).open(QIODevice::WriteOnly); }

void Peer::stop() {
  ::kill(pid_, SIGSTOP);
  // The signal call can return before the stop has taken effect, so the process state is polled.
  EXPECT_TRUE(pumpUntil([&] { return processState(pid_) == 'T'; }));
}

void Peer::kill() {
  // Makes a repeated call harmless, including the destructor's after an explicit kill.
  if (process_.state() == QProcess::NotRunning) return;
  ::kill(pid_, SIGKILL);
  process_.waitForFinished(30000);
}

bool Peer::waitForExit(int seconds) {
  return pumpUntil([&] { return process_.state() == QProcess::NotRunning; }, seconds);
}

}  // namespace vor::windows::testing
