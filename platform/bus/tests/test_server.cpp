// The test servers. The name it was started under picks the kind:
//   bus_test_multi   multiple-use server of BusTest.Multi, ends 5 s after its last client
//   bus_test_single  single-use server of BusTest.Single
//   bus_test_window  "window program" serving BusTest.Window, ends on Quit
// With "-RegServer"/"-UnregServer" it (un)registers its class. With
// "--client PROGID" it is instead a client that creates one object, prints
// "ready", and waits to be killed. With "--ending MS" it stands for a
// window program that is ending: it owns BusTest.Window's name, refuses
// every creation as a server ending does, and lets the name go after MS
// milliseconds. Every start as a server is noted in
// $VOR_TEST_SCRATCH/started.log, and "serving" goes to standard output.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

#include "platform/bus/object.h"
#include "platform/bus/server.h"
#include "platform/bus/tests/test_classes.h"
#include "platform/bus/wire.h"

using namespace vor::bus;
using namespace vor::bus::testing;

namespace {

// The factory of a server past its end: every creation is refused.
class EndingFactory : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    connection.send(wire::errorReply(message, Error::serverUnavailable("the server is shutting down")));
    return true;
  }
};

int endingServer(int ms) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  EndingFactory factory;
  const QString name = wire::sharedServerName(QStringLiteral("bus_test_window"));
  if (!bus.registerVirtualObject(wire::kFactoryPath, &factory) || !bus.registerService(name)) return 4;
  std::printf("ending\n");
  std::fflush(stdout);
  QTimer::singleShot(ms, [&] { bus.unregisterService(name); });
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();

  if (args.size() == 3 && args[1] == QLatin1String("--client")) {
    Object o = Object::create(args[2].toStdString());
    std::printf("ready %d\n", o.call("Pid").toLong());
    std::fflush(stdout);
    return app.exec();
  }

  if (args.size() == 3 && args[1] == QLatin1String("--ending")) return endingServer(args[2].toInt());

  ClassKind kind = ClassKind::MultipleUse;
  ServedClass cls = thingClass(kMultiProgId, kMultiClsid);
  if (name == QLatin1String("bus_test_single")) {
    kind = ClassKind::SingleUse;
    cls = thingClass(kSingleProgId, kSingleClsid);
  } else if (name == QLatin1String("bus_test_window")) {
    kind = ClassKind::WindowProgram;
    cls = thingClass(kWindowProgId, kWindowClsid);
  } else if (name != QLatin1String("bus_test_multi")) {
    std::fprintf(stderr, "start me as bus_test_multi, bus_test_single or bus_test_window\n");
    return 2;
  }

  Server server(name.toStdString(), kind, {cls});
  const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
  if (auto code = server.handleRegistration(args, self.toStdString())) return *code;

  if (!server.start()) return 3;  // another copy serves already
  QFile log(qEnvironmentVariable("VOR_TEST_SCRATCH") + QStringLiteral("/started.log"));
  if (log.open(QIODevice::Append)) log.write(QStringLiteral("%1 %2\n").arg(name).arg(::getpid()).toUtf8());
  log.close();
  std::printf("serving\n");
  std::fflush(stdout);
  if (kind != ClassKind::WindowProgram) server.quitWhenIdle(std::chrono::seconds(5));
  return app.exec();
}
