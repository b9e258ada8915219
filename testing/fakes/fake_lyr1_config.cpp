// A recording stand-in for the Lyr1 function key configurator's class
// Lyr1ConfigClass, for the tests of the Lyr1 station. It serves the class as
// the configurator's program does and writes every call as one line to
// $VOR_FAKE_LYR1_CONFIG_LOG (default lyr1config.log in $VOR_TEST_SCRATCH):
//   p<pid> <Member> [<argument>]...
// On cue (the file $VOR_FAKE_LYR1_CONFIG_CUE, default lyr1config.cue in
// $VOR_TEST_SCRATCH, exists) ShowLyr1FKeyConfig is followed by the editor's
// notice to the Lyr1 windows, WM_FKEY_CONFIG_DONE through the API library.
// "-RegServer"/"-UnregServer" (un)register the class with this program as
// its server.
#include <QFile>
#include <QTimer>

#include "executive_services/ostrankit/ostrankit.h"
#include "platform/bus/in_process.h"
#include "testing/fakes/fake_support.h"

namespace {

using vor::bus::CallArgs;
using vor::bus::Method;
using vor::bus::Value;

QString logFile() { return vor::fakes::scratchFile("VOR_FAKE_LYR1_CONFIG_LOG", "lyr1config.log"); }
QString cueFile() { return vor::fakes::scratchFile("VOR_FAKE_LYR1_CONFIG_CUE", "lyr1config.cue"); }

class Lyr1ConfigClass : public vor::bus::Dispatch<Lyr1ConfigClass> {
 public:
  static std::span<const Method<Lyr1ConfigClass>> methods() {
    static const Method<Lyr1ConfigClass> table[] = {
        {"ShowLyr1FKeyConfig", 0x60030000, &Lyr1ConfigClass::show, 2, 2},
        {"UnloadLyr1Forms", 0x60030001, &Lyr1ConfigClass::note<1>, 0, 0},
        {"SetLyr1StartedByVorconfig", 0x60030003, &Lyr1ConfigClass::note<2>, 1, 1},
    };
    return table;
  }

  Value show(CallArgs& a) {
    vor::fakes::record(logFile(), vor::fakes::callLine(methods()[0].name, a));
    if (QFile::exists(cueFile())) {
      // The editor's end, after the call has returned to the station.
      QTimer::singleShot(0, [] {
        try {
          auto api = vor::bus::createInProcess<vor::ostrankit::VorAPICustom>(vor::ostrankit::kVersionIndependentProgId);
          api->PostLyr1ConfigDoneMessage("Port:", 357);
          vor::fakes::record(logFile(), QStringLiteral("posted WM_FKEY_CONFIG_DONE"));
        } catch (const std::exception& e) {
          vor::fakes::record(logFile(), QStringLiteral("cannot post: %1").arg(QString::fromStdString(e.what())));
        }
      });
    }
    return {};
  }

  template <int I>
  Value note(CallArgs& a) {
    vor::fakes::record(logFile(), vor::fakes::callLine(methods()[I].name, a));
    return {};
  }
};

}  // namespace

int main(int argc, char** argv) {
  vor::ostrankit::offerClass();
  vor::bus::ServedClass cls{
      {"{1B79C74E-A123-45BA-AEA7-3311D2B9DBBD}", {"Lyr1Config.Lyr1ConfigClass"}, {}, {}, "Lyr1ConfigClass"},
      [] { return std::make_unique<Lyr1ConfigClass>(); }};
  return vor::fakes::serve(argc, argv, std::move(cls), vor::bus::ClassKind::WindowProgram, logFile());
}
