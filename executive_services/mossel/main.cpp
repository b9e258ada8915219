// Mossel: the message log server. One process serves every client of the
// class VorMsg; lines are queued and written into the ring log by the
// writer at its own pace. The process ends five seconds after its last
// client has gone, once every queued line is in the file.
#include <QCoreApplication>
#include <QTimer>

#include "configurator/common/install_settings.h"
#include "executive_services/common/message_log.h"
#include "executive_services/common/ring_log.h"
#include "platform/bus/server.h"

namespace {

using vor::bus::CallArgs;
using vor::bus::Method;
using vor::bus::Value;

class VorMsg : public vor::bus::Dispatch<VorMsg> {
 public:
  explicit VorMsg(vor::msglog::MessageQueue& queue) : queue_(queue) {}

  static std::span<const Method<VorMsg>> methods() {
    static const Method<VorMsg> table[] = {{"VorMsgLog", 1, &VorMsg::vorMsgLog, 4, 4}};
    return table;
  }

  // VorMsgLog(Msg, MsgType, Flags, Status [in, out])
  Value vorMsgLog(CallArgs& a) {
    a.set(3, queue_.add(a.str(0), a.lng(1), a.lng(2)));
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
  vor::msglog::MessageQueue queue(vor::ringlog::ringFilePath(install));

  vor::bus::ServedClass vorMsg{
      {"{134D1D19-A687-4512-98B8-35240EE9AEEB}", {"VorHndlr.Msg.1", "VorHndlr.Msg"}, {}, {}, "VorMsg Class"},
      [&queue] { return std::make_unique<VorMsg>(queue); }};
  vor::bus::Server server("Mossel", vor::bus::ClassKind::MultipleUse, {vorMsg});
  if (auto code = server.handleRegistration(app.arguments(), QCoreApplication::applicationFilePath().toStdString()))
    return *code;
  if (!server.start()) return 0;  // another copy serves already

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
    queue.flush();
    QCoreApplication::quit();
  });
  return app.exec();
}
