// A stand-in executive for tests: serves Ostran.C_OstranConnect as a window
// program does, under the name it was started as (the tests link it as
// "Ostran"), shows a window captioned as the executive's ("Vor Executive -
// Vor") to caption searches, and writes every start and every call it
// receives as one line into $VOR_TEST_SCRATCH/executive.log:
//   started <arguments>
//   <object number> <member> <arguments, each in brackets>
// With "-RegServer"/"-UnregServer" it (un)registers the class. IsUserEngineer
// answers true when VOR_TEST_ENGINEER is 1 in its environment.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "platform/bus/server.h"
#include "platform/windows/windows.h"

namespace {

using vor::bus::CallArgs;
using vor::bus::Method;
using vor::bus::Value;

void note(const QString& line) {
  QFile log(qEnvironmentVariable("VOR_TEST_SCRATCH") + QStringLiteral("/executive.log"));
  if (log.open(QIODevice::Append)) log.write((line + QLatin1Char('\n')).toUtf8());
}

int nextObject = 1;

class C_OstranConnect : public vor::bus::Dispatch<C_OstranConnect> {
 public:
  static std::span<const Method<C_OstranConnect>> methods() {
    static const Method<C_OstranConnect> table[] = {
        {"GetProductBuildVersion", 0x60030000, &C_OstranConnect::getProductBuildVersion, 0, 0},
        {"RefreshExeutiveDataBase", 0x60030001, &C_OstranConnect::refreshExeutiveDataBase, 0, 0},
        {"GetDetailForThisEmulator", 0x60030002, &C_OstranConnect::getDetailForThisEmulator, 1, 1},
        {"SetAutoModecleared", 0x60030003, &C_OstranConnect::setAutoModecleared, 0, 0},
        {"IsUserEngineer", 0x60030004, &C_OstranConnect::isUserEngineer, 0, 0},
        {"LogMessageToExecutive", 0x60030005, &C_OstranConnect::logMessageToExecutive, 2, 2},
    };
    return table;
  }

  Value getProductBuildVersion(CallArgs&) { return std::string(); }
  // VOR_TEST_ENGINEER=1 in its environment makes the user an engineer.
  Value isUserEngineer(CallArgs&) { return qEnvironmentVariable("VOR_TEST_ENGINEER") == QLatin1String("1"); }
  Value refreshExeutiveDataBase(CallArgs& a) { return record("RefreshExeutiveDataBase", a); }
  Value getDetailForThisEmulator(CallArgs& a) { return record("GetDetailForThisEmulator", a); }
  Value record(const char* member, CallArgs& a) {
    QString line = QStringLiteral("%1 %2").arg(number_).arg(QLatin1String(member));
    for (std::size_t i = 0; i < a.size(); ++i)
      line += QStringLiteral(" [%1]").arg(QString::fromStdString(describe(a[i])));
    note(line);
    return {};
  }
  Value setAutoModecleared(CallArgs&) {
    note(QStringLiteral("%1 SetAutoModecleared").arg(number_));
    return {};
  }
  Value logMessageToExecutive(CallArgs& a) {
    note(QStringLiteral("%1 LogMessageToExecutive [%2] [%3]")
             .arg(number_)
             .arg(QString::fromStdString(a.str(0)))
             .arg(a.lng(1)));
    return {};
  }

 private:
  int number_ = nextObject++;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QFileInfo self(QString::fromLocal8Bit(argv[0]));
  vor::bus::ServedClass cls{
      {"{EBBAAA7F-016B-44A0-9E65-88AFA191DC33}", {"Ostran.C_OstranConnect"}, {}, {}, "C_OstranConnect"},
      [] { return std::make_unique<C_OstranConnect>(); }};
  vor::bus::Server server(self.fileName().toStdString(), vor::bus::ClassKind::WindowProgram, {cls});
  if (auto code = server.handleRegistration(app.arguments(), self.absoluteFilePath().toStdString())) return *code;
  if (!server.start()) return 3;  // another copy serves already
  note(QStringLiteral("started ") + app.arguments().mid(1).join(QLatin1Char(' ')));
  vor::windows::Window frame("Vor Executive - Vor", {});
  // A window program lives on by itself; this one goes with its test's bus.
  return app.exec();
}
