#include "platform/bus/tests/bus_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <fstream>
#include <thread>

#include "platform/bus/tests/test_classes.h"
#include "platform/bus/wire.h"

namespace vor::bus::testing {

std::string testServerDir() { return qEnvironmentVariable("VOR_TEST_SCRATCH").toStdString() + "/bin"; }

std::string testServerPath(const char* name) { return testServerDir() + "/" + name; }

int runTestServer(const char* name, const QStringList& args) {
  QProcess p;
  p.setProgram(QString::fromStdString(testServerPath(name)));
  p.setArguments(args);
  p.start();
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void registerTestServers() {
  ensureApp();
  QDir().mkpath(QString::fromStdString(testServerDir()));
  const QString real = QCoreApplication::applicationDirPath() + QStringLiteral("/bus_test_server");
  for (const char* name : {"bus_test_multi", "bus_test_single", "bus_test_window"}) {
    QFile::link(real, QString::fromStdString(testServerPath(name)));
    ASSERT_EQ(runTestServer(name, {QStringLiteral("-RegServer")}), 0) << name;
  }
}

int startsOf(const char* name) {
  std::ifstream log(qEnvironmentVariable("VOR_TEST_SCRATCH").toStdString() + "/started.log");
  int n = 0;
  for (std::string line; std::getline(log, line);)
    if (line.rfind(std::string(name) + " ", 0) == 0) ++n;
  return n;
}

void LocalServerTest::SetUp() {
  ensureApp();
  // A case that served the same program on the session connection
  // (BusCallBackTest) leaves its name there: a server destroyed without
  // stop() keeps it until its connection goes.
  Bus::session().releaseName(wire::sharedServerName(QStringLiteral("bus_tests")));
  serverBus = Bus::open();
  server = std::make_unique<Server>("bus_tests", ClassKind::WindowProgram,
                                    std::vector<ServedClass>{thingClass(kPeerProgId, kPeerClsid)}, *serverBus);
  ASSERT_TRUE(server->start());
}

void LocalServerTest::TearDown() {
  // The server's name is given up before the connection closes: the bus
  // daemon frees a closed connection's names only when it gets to it, after
  // the next case may already have asked for the same name.
  const QString name = server ? server->busName() : QString();
  server.reset();
  if (serverBus && !name.isEmpty()) serverBus->releaseName(name);
  serverBus.reset();
}

void BusActivationTest::SetUp() {
  ensureApp();
  registerTestServers();
}

std::int32_t BusActivationTest::pidOf(const Object& o) { return o.call("Pid").toLong(); }

bool BusActivationTest::nameOwned(const QString& name) { return !Bus::session().nameOwner(name).isEmpty(); }

Object LocalServerTest::create() { return Object::createOn(server->busName(), kPeerProgId); }

}  // namespace vor::bus::testing
