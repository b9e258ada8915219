// Mossel: the message log server. One process serves every client of the
// class VorMsg; lines are queued and written into the ring log by the
// writer at its own pace. The process ends five seconds after its last
// client has gone, once every queued line is in the file. Told to stop
// (SIGTERM, SIGINT, SIGHUP) or left without a bus, it takes no more calls,
// writes every queued line at once and ends. Only SIGKILL loses lines: those
// still queued, at most MessageQueue::kMaxQueued, and for a burst of n
// lines, those the pace had not reached (n less four a second).
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>

#include <fmt/format.h>

#include "configurator/common/install_settings.h"
#include "executive_services/common/message_log.h"
#include "executive_services/common/ring_log.h"
#include "platform/bus/server.h"
#include "platform/launch/launch.h"

namespace {

using vor::bus::CallArgs;
using vor::bus::Method;
using vor::bus::Value;

// The server's error number for a text no client should send.
constexpr std::int32_t kTextTooLong = 5;  // invalid procedure call or argument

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
  std::unique_ptr<QSocketNotifier> stopSignal;
  if (const int fd = vor::launch::watchSignals({SIGTERM, SIGINT, SIGHUP}); fd >= 0)
    stopSignal = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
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
  // Without a bus no client can come back, and one told to stop must not
  // wait for the pace: write what is left at once.
  auto endNow = [&] {
    server.stop();
    queue.flush();
    QCoreApplication::quit();
  };
  server.setBusLostHandler(endNow);
  if (stopSignal) {
    QObject::connect(stopSignal.get(), &QSocketNotifier::activated, &app, [&] {
      stopSignal->setEnabled(false);
      endNow();
    });
  }
  return app.exec();
}
