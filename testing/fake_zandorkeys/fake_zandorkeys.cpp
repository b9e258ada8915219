// A stand-in Lyr2 button and function key editor for tests: serves
// Zandorkeys.Lyr2ConfigClass as a window program does, under the name it
// was started as (the tests link it as "Zandorkeys"), keeps the editor's
// process-wide state, and writes every start and call it receives as one
// line into $VOR_TEST_SCRATCH/zandorkeys.log:
//   started <arguments>
//   <member> <arguments, each in brackets>
//   notify <outcome>
// Two members of its own let a test act as the engineer:
//   CloseEditor      the open editor ends as by Save: when a window captioned
//                    "Kestra Vor Configuration.. DB=" and the database path
//                    given exists, it creates Malvor.C_VorConfigButton and
//                    calls AllfunctionsDone by name. Returns the outcome
//                    ("done", "no configurator", or "failed: <error>").
//   EndProcess       the process ends once the call has been answered.
// With "-RegServer"/"-UnregServer" it (un)registers the class.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "platform/bus/object.h"
#include "platform/bus/server.h"
#include "platform/windows/windows.h"

namespace {

using vor::bus::CallArgs;
using vor::bus::Method;
using vor::bus::Value;

void note(const QString& line) {
  QFile log(qEnvironmentVariable("VOR_TEST_SCRATCH") + QStringLiteral("/zandorkeys.log"));
  if (log.open(QIODevice::Append)) log.write((line + QLatin1Char('\n')).toUtf8());
}

// What the editor program keeps for all its objects.
struct Editor {
  bool startedByConfigurator = false;
  std::string databasePath;
  bool editorOpen = false;
} editor;

class Lyr2ConfigClass : public vor::bus::Dispatch<Lyr2ConfigClass> {
 public:
  static std::span<const Method<Lyr2ConfigClass>> methods() {
    static const Method<Lyr2ConfigClass> table[] = {
        {"ShowButtonConfig", 0x60030000, &Lyr2ConfigClass::show, 2, 2},
        {"ShowFKeyConfig", 0x60030001, &Lyr2ConfigClass::showKeys, 2, 2},
        {"UnloadForms", 0x60030002, &Lyr2ConfigClass::unloadForms, 0, 0},
        {"SetStartedByLyr2", 0x60030003, &Lyr2ConfigClass::startedByLyr2, 0, 0},
        {"SetStartedByVorconfig", 0x60030004, &Lyr2ConfigClass::startedByConfigurator, 1, 1},
        {"CloseEditor", 0x60040000, &Lyr2ConfigClass::closeEditor, 0, 0},
        {"EndProcess", 0x60040001, &Lyr2ConfigClass::endProcess, 0, 0},
    };
    return table;
  }

  Value show(CallArgs& a) { return open("ShowButtonConfig", a); }
  Value showKeys(CallArgs& a) { return open("ShowFKeyConfig", a); }
  Value open(const char* member, CallArgs& a) {
    note(QStringLiteral("%1 [%2] [%3]").arg(QLatin1String(member)).arg(a.lng(0)).arg(a.lng(1)));
    editor.editorOpen = true;
    return {};
  }
  Value unloadForms(CallArgs&) {
    note(QStringLiteral("UnloadForms"));
    editor.editorOpen = false;
    return {};
  }
  Value startedByLyr2(CallArgs&) {
    note(QStringLiteral("SetStartedByLyr2"));
    return {};
  }
  Value startedByConfigurator(CallArgs& a) {
    editor.startedByConfigurator = true;
    editor.databasePath = a.str(0);
    note(QStringLiteral("SetStartedByVorconfig [%1]").arg(QString::fromStdString(editor.databasePath)));
    return {};
  }
  Value closeEditor(CallArgs&) {
    std::string outcome;
    if (!vor::windows::findExact("Kestra Vor Configuration.. DB=" + editor.databasePath)) {
      outcome = "no configurator";
    } else {
      try {
        auto done = vor::bus::Object::create("Malvor.C_VorConfigButton");
        done.call("AllfunctionsDone");
        done.release();
        outcome = "done";
      } catch (const vor::bus::Error& e) {
        outcome = "failed: " + e.text();
      }
    }
    note(QStringLiteral("notify %1").arg(QString::fromStdString(outcome)));
    return outcome;
  }
  Value endProcess(CallArgs&) {
    note(QStringLiteral("EndProcess"));
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    return {};
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QFileInfo self(QString::fromLocal8Bit(argv[0]));
  vor::bus::ServedClass cls{{"{A5074BBD-1F86-4174-BC16-CE79562A4ECD}", {"Zandorkeys.Lyr2ConfigClass"}, {}, {}, "Lyr2ConfigClass"},
                            [] { return std::make_unique<Lyr2ConfigClass>(); }};
  vor::bus::Server server(self.fileName().toStdString(), vor::bus::ClassKind::WindowProgram, {cls});
  if (auto code = server.handleRegistration(app.arguments(), self.absoluteFilePath().toStdString())) return *code;
  if (!server.start()) return 3;  // another copy serves already
  note(QStringLiteral("started ") + app.arguments().mid(1).join(QLatin1Char(' ')));
  // A window program lives on by itself; this one goes with its test's bus.
  return app.exec();
}
