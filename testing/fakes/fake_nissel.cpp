// A recording stand-in for the file viewer's class Nissel.C_FTConnection,
// for the tests of the programs that show logs and documents in the
// viewer. It serves the class as a window program does and writes every
// call as one line to $VOR_FAKE_NISSEL_LOG (default nissel.log in
// $VOR_TEST_SCRATCH):
//   p<pid> <Member> [<argument>]...
// "-RegServer"/"-UnregServer" (un)register the class with this program as
// its server.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include "platform/bus/server.h"

namespace {

using vor::bus::CallArgs;
using vor::bus::Method;
using vor::bus::Value;

void record(const QString& line) {
  QString path = qEnvironmentVariable("VOR_FAKE_NISSEL_LOG");
  if (path.isEmpty()) path = qEnvironmentVariable("VOR_TEST_SCRATCH") + QStringLiteral("/nissel.log");
  QFile log(path);
  if (log.open(QIODevice::Append))
    log.write((QStringLiteral("p%1 ").arg(::getpid()) + line + QLatin1Char('\n')).toUtf8());
}

// An argument as recorded: a text in full between quotes, anything else as
// the bus describes it.
QString argumentText(const vor::bus::Value& v) {
  if (v.isVariant())
    if (const std::string* text = v.variant().getIf<std::string>()) return QLatin1Char('"') + QString::fromStdString(*text) + QLatin1Char('"');
  return QString::fromStdString(vor::bus::describe(v));
}

class C_FTConnection : public vor::bus::Dispatch<C_FTConnection> {
 public:
  static std::span<const Method<C_FTConnection>> methods() {
    static const Method<C_FTConnection> table[] = {
        {"ViewSelectedDocument", 0x60030000, &C_FTConnection::note<0>, 1, 1},
        {"ViewSelectedMessageList", 0x60030001, &C_FTConnection::note<1>, 1, 1},
        {"SetFormatASCII", 0x60030002, &C_FTConnection::note<2>, 0, 0},
        {"UpdateMessageList", 0x60030003, &C_FTConnection::note<3>, 1, 1},
        {"ViewLogFile", 0x60030004, &C_FTConnection::note<4>, 2, 2},
        {"ViewDiskServerLogFile", 0x60030005, &C_FTConnection::note<5>, 2, 2},
    };
    return table;
  }

  template <int I>
  Value note(CallArgs& a) {
    const std::string_view name = methods()[I].name;
    QString line = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
    for (std::size_t i = 0; i < a.size(); ++i)
      line += QStringLiteral(" [%1]").arg(argumentText(a[i]));
    record(line);
    return {};
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QFileInfo self(QString::fromLocal8Bit(argv[0]));
  vor::bus::ServedClass cls{
      {"{26A0E0AE-3748-42A9-BC94-59BCF8677E28}", {"Nissel.C_FTConnection"}, {}, {}, "C_FTConnection"},
      [] { return std::make_unique<C_FTConnection>(); }};
  vor::bus::Server server(self.fileName().toStdString(), vor::bus::ClassKind::WindowProgram, {cls});
  if (auto code = server.handleRegistration(app.arguments(), self.absoluteFilePath().toStdString())) return *code;
  if (!server.start()) return 3;
  record(QStringLiteral("started"));
  // A window program lives on by itself; this one goes with its test's bus.
  return app.exec();
}
