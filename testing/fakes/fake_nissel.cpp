// A recording stand-in for the file viewer's class Nissel.C_FTConnection,
// for the tests of the programs that show logs and documents in the
// viewer. It serves the class as a window program does and writes every
// call as one line to $VOR_FAKE_NISSEL_LOG (default nissel.log in
// $VOR_TEST_SCRATCH):
//   p<pid> <Member> [<argument>]...
// "-RegServer"/"-UnregServer" (un)register the class with this program as
// its server.
#include "testing/fakes/fake_support.h"

namespace {

using vor::bus::CallArgs;
using vor::bus::Method;
using vor::bus::Value;

QString logFile() { return vor::fakes::scratchFile("VOR_FAKE_NISSEL_LOG", "nissel.log"); }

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
    vor::fakes::record(logFile(), vor::fakes::callLine(methods()[I].name, a));
    return {};
  }
};

}  // namespace

int main(int argc, char** argv) {
  vor::bus::ServedClass cls{
      {"{26A0E0AE-3748-42A9-BC94-59BCF8677E28}", {"Nissel.C_FTConnection"}, {}, {}, "C_FTConnection"},
      [] { return std::make_unique<C_FTConnection>(); }};
  // A window program lives on by itself; this one goes with its test's bus.
  return vor::fakes::serve(argc, argv, std::move(cls), vor::bus::ClassKind::WindowProgram, logFile());
}
