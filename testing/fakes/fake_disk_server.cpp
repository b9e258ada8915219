// A recording stand-in for the two programs of the companion disk server,
// for the uninstaller's tests. Copied into a disk server's program folder
// under the names of its server program and its control program, it serves
// ZepCP.DSCP when its file name begins with "ZepCP" (any case) and
// ZepServer.DiskConfig otherwise, and writes every call and every
// registration switch as one line to $VOR_FAKE_DISK_SERVER_LOG (default
// disk_server.log in $VOR_TEST_SCRATCH):
//   p<pid> <file name> <Member> [<argument>]...
//   p<pid> <file name> /Unregserver
// GetServerConnectionStatus answers the number in
// $VOR_TEST_SCRATCH/disk_server_status (0 when there is none). A program
// whose file name is a line of $VOR_TEST_SCRATCH/disk_server_unreg_fails
// fails its "UnregServer" (exit 1) and leaves its registration.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "testing/fakes/fake_support.h"

namespace {

using vor::bus::CallArgs;
using vor::bus::Method;
using vor::bus::Value;

QString logFile() { return vor::fakes::scratchFile("VOR_FAKE_DISK_SERVER_LOG", "disk_server.log"); }

QString scratchText(const char* name) {
  QFile f(qEnvironmentVariable("VOR_TEST_SCRATCH") + QLatin1Char('/') + QLatin1String(name));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString g_self;  // this program's file name

class DiskServerObject : public vor::bus::Dispatch<DiskServerObject> {
 public:
  static std::span<const Method<DiskServerObject>> methods() {
    static const Method<DiskServerObject> table[] = {
        {"GetServerConnectionStatus", 1, &DiskServerObject::status, 0, 0},
        {"StopZepDSService", 2, &DiskServerObject::stop<2>, 0, 0},
        {"StopZepCPService", 3, &DiskServerObject::stop<3>, 0, 0},
    };
    return table;
  }

  Value status(CallArgs& a) {
    vor::fakes::record(logFile(), g_self + QLatin1Char(' ') + vor::fakes::callLine("GetServerConnectionStatus", a));
    return std::int32_t(scratchText("disk_server_status").trimmed().toInt());
  }
  template <int Id>
  Value stop(CallArgs& a) {
    vor::fakes::record(logFile(), g_self + QLatin1Char(' ') + vor::fakes::callLine(methods()[Id - 1].name, a));
    return std::int32_t(0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  g_self = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
  const bool control = g_self.startsWith(QLatin1String("ZepCP"), Qt::CaseInsensitive);
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  if (vor::bus::serverSwitch(QStringList{g_self} + args) == vor::bus::ServerSwitch::UnregServer) {
    vor::fakes::record(logFile(), g_self + QLatin1Char(' ') + args.join(QLatin1Char(' ')));
    if (scratchText("disk_server_unreg_fails").split(QLatin1Char('\n')).contains(g_self)) return 1;
  }
  vor::bus::ServedClass cls{
      control ? vor::bus::ClassEntry{"{5C0D4A61-2B7E-4F38-9A51-7E2C3B9D0A12}", {"ZepCP.DSCP"}, {}, {}, "DSCP"}
              : vor::bus::ClassEntry{"{5C0D4A60-2B7E-4F38-9A51-7E2C3B9D0A11}", {"ZepServer.DiskConfig"}, {}, {},
                                     "DiskConfig"},
      [] { return std::make_unique<DiskServerObject>(); }};
  return vor::fakes::serve(argc, argv, std::move(cls), vor::bus::ClassKind::MultipleUse, logFile(),
                           std::chrono::seconds(5));
}
