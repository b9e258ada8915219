// Mossel: the message log server. One process serves every client of the
// class VorMsg; lines are queued and written into the ring log by the
// writer at its own pace. The process ends five seconds after its last
// client has gone, once every queued line is in the file.
//
// Told to stop (SIGTERM, SIGINT, SIGHUP), it gives its bus name up at once,
// so that a client coming now starts a new server, and writes every queued
// line without the pace. Its clients' objects are still served meanwhile:
// the lines of programs ending with it (a session's end closes them all at
// once) are written as they come, until every client has let go or left,
// for at most drainTime() from the signal; then it ends. A line taken is
// always written. A call that comes after that finds the server gone, and
// its client starts a new one. Left without a bus it writes what it holds and ends at once.
// Only SIGKILL loses lines: those still queued, at most
// MessageQueue::kMaxQueued, and for a burst of n lines, those the pace had
// not reached (n less four a second).
#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "configurator/common/install_settings.h"
#include "executive_services/common/message_log.h"
#include "executive_services/common/ring_log.h"
#include "platform/bus/server.h"
#include "platform/bus/stop_signals.h"
#include "platform/clock/wait_setting.h"

namespace {

using vor::bus::CallArgs;
using vor::bus::Method;
using vor::bus::Value;

// The server's error number for a text no client should send.
constexpr std::int32_t kTextTooLong = 5;  // invalid procedure call or argument

// How long a server told to stop still serves clients that hold an object:
// long enough for programs ending with it to log their last lines on a busy
// machine; a client that stays past it starts a new server for its next line.
// Tests lengthen it (VOR_MOSSEL_DRAIN_MS), so that a server that ends does so
// because its clients have gone, never because the bound ran out.
std::chrono::milliseconds drainTime() {
  return vor::clock::waitSetting("VOR_MOSSEL_DRAIN_MS", std::chrono::seconds(5));
}

class VorMsg : public vor::bus::Dispatch<VorMsg> {
 public:
  explicit VorMsg(vor::msglog::MessageQueue& queue) : queue_(queue) {}

  static std::span<const Method<VorMsg>> methods() {
    static const Method<VorMsg> table[] = {{"VorMsgLog", 1, &VorMsg::vorMsgLog, 4, 4}};
    return table;
  }

  // VorMsgLog(Msg, MsgType, Flags, Status [in, out])
  Value vorMsgLog(CallArgs& a) {
    std::string text = a.str(0);
    if (text.size() > vor::msglog::MessageQueue::kMaxTextBytes)
      throw vor::bus::Error::server(
          kTextTooLong, fmt::format("VorMsgLog refused a message of {} bytes: more than {} bytes are not taken",
                                    text.size(), vor::msglog::MessageQueue::kMaxTextBytes));
    a.set(3, queue_.add(std::move(text), a.lng(1), a.lng(2)));
    return {};
  }

 private:
  vor::msglog::MessageQueue& queue_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);

  // The server reads the install folder from the registry; without it the
  // ring file cannot be found and lines are dropped, as with a missing file.
  const std::string install = vor::install::RegistryInstallPath();
  vor::msglog::MessageQueue queue("Mossel", vor::ringlog::ringFilePath(install));

  // A call only queues its line (under the queue's own lock): it is served
  // where it arrives, without waiting for the main thread.
  vor::bus::ServedClass vorMsg{
      {"{134D1D19-A687-4512-98B8-35240EE9AEEB}", {"VorHndlr.Msg.1", "VorHndlr.Msg"}, {}, {}, "VorMsg Class"},
      [&queue] { return std::make_unique<VorMsg>(queue); },
      /*freeThreaded=*/true};
  vor::bus::Server server("Mossel", vor::bus::ClassKind::MultipleUse, {vorMsg});
  if (auto code = server.handleRegistration(app.arguments(), QCoreApplication::applicationFilePath().toStdString()))
    return *code;
  // Watched before any call can queue a line; acted on in the event loop.
  bool stopping = false;
  const bool watched = vor::bus::watchStopSignals([&](vor::clock::SteadyTime heard) {
    if (stopping) return;
    stopping = true;
    // From here on calls are served on this thread, and every line is
    // written as it comes. The bound counts from the signal, the writing of
    // what was queued included.
    server.endOnceClientsGo(drainTime(), heard);
    queue.flush();
  });
  if (!watched) std::fprintf(stderr, "Mossel: the stop signals cannot be watched; a stop loses the queued lines\n");
  // Another copy that serves already is no failure; no bus to serve on is.
  if (!server.start()) return server.offTheBus() ? vor::bus::kExitOffTheBus : 0;

  // Ending: stop taking clients, then leave once the queue is written.
  auto finish = [&] {
    server.stop();
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [&] {
      if (queue.pending() == 0) QCoreApplication::quit();
    });
    poll->start(50);
  };
  server.quitWhenIdle(std::chrono::seconds(5), finish);
  // Without a bus no client can come back: write what is left at once.
  server.setBusLostHandler([&] {
    server.stop();
    QCoreApplication::quit();
  });
  const int code = app.exec();
  // Lines taken in the loop's last turn, after the wind-down began, are
  // written too: every line a client was told was taken is in the file.
  queue.flush();
  return code;
}
