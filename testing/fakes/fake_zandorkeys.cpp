// A recording stand-in for the Lyr2 button and function key editor's class
// Lyr2ConfigClass, for the tests of the Lyr2 station. It serves the class as
// the editor's program does and writes every call as one line to
// $VOR_FAKE_ZANDORKEYS_LOG (default zandorkeys.log in $VOR_TEST_SCRATCH):
//   p<pid> <Member> [<argument>]...
// On cue (the file $VOR_FAKE_ZANDORKEYS_CUE, default zandorkeys.cue in
// $VOR_TEST_SCRATCH, exists) an editor shown is at once closed again, and
// the editor's notice goes to the Lyr2 windows through the API library:
// WM_BUTTON_CONFIG_DONE with 357 (saved), and with 358 (window closed) as
// well when the cue file says "closed". Nothing is posted while the
// configurator has started the editor.
#include <QFile>
#include <QTimer>

#include "executive_services/ostrankit/ostrankit.h"
#include "platform/bus/in_process.h"
#include "testing/fakes/fake_support.h"

namespace {

using vor::bus::CallArgs;
using vor::bus::Method;
using vor::bus::Value;

QString logFile() { return vor::fakes::scratchFile("VOR_FAKE_ZANDORKEYS_LOG", "zandorkeys.log"); }
QString cueFile() { return vor::fakes::scratchFile("VOR_FAKE_ZANDORKEYS_CUE", "zandorkeys.cue"); }

bool configuratorStarted = false;

void post(std::int32_t lParam) {
  try {
    auto api = vor::bus::createInProcess<vor::ostrankit::VorAPICustom>(vor::ostrankit::kVersionIndependentProgId);
    api->PostLyr2ButtonDoneMessage("Port:", lParam);
    vor::fakes::record(logFile(), QStringLiteral("posted WM_BUTTON_CONFIG_DONE %1").arg(lParam));
  } catch (const std::exception& e) {
    vor::fakes::record(logFile(), QStringLiteral("cannot post: %1").arg(QString::fromStdString(e.what())));
  }
}

class Lyr2ConfigClass : public vor::bus::Dispatch<Lyr2ConfigClass> {
 public:
  static std::span<const Method<Lyr2ConfigClass>> methods() {
    static const Method<Lyr2ConfigClass> table[] = {
        {"ShowButtonConfig", 0x60030000, &Lyr2ConfigClass::show<0>, 2, 2},
        {"ShowFKeyConfig", 0x60030001, &Lyr2ConfigClass::show<1>, 2, 2},
        {"UnloadForms", 0x60030002, &Lyr2ConfigClass::note<2>, 0, 0},
        {"SetStartedByLyr2", 0x60030003, &Lyr2ConfigClass::note<3>, 0, 0},
        {"SetStartedByVorconfig", 0x60030004, &Lyr2ConfigClass::startedByConfigurator, 1, 1},
    };
    return table;
  }

  template <int I>
  Value show(CallArgs& a) {
    vor::fakes::record(logFile(), vor::fakes::callLine(methods()[I].name, a));
    QFile cue(cueFile());
    if (!configuratorStarted && cue.open(QIODevice::ReadOnly)) {
      const bool closed = cue.readAll().contains("closed");
      // The editor's end, after the call has returned to the station.
      QTimer::singleShot(0, [closed] {
        post(357);
        if (closed) post(358);
      });
    }
    return {};
  }

  template <int I>
  Value note(CallArgs& a) {
    vor::fakes::record(logFile(), vor::fakes::callLine(methods()[I].name, a));
    return {};
  }

  Value startedByConfigurator(CallArgs& a) {
    configuratorStarted = true;
    return note<4>(a);
  }
};

}  // namespace

int main(int argc, char** argv) {
  vor::ostrankit::offerClass();
  vor::bus::ServedClass cls{{"{A5074BBD-1F86-4174-BC16-CE79562A4ECD}", {"Zandorkeys.Lyr2ConfigClass"}, {}, {}, "Lyr2ConfigClass"},
                            [] { return std::make_unique<Lyr2ConfigClass>(); }};
  return vor::fakes::serve(argc, argv, std::move(cls), vor::bus::ClassKind::WindowProgram, logFile());
}
