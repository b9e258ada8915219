// The built Brimso as the executive starts it: its own process, its row on
// the command line, found by the window broker, ended by a posted close.
#include <QProcess>

#include "config_control/malvordata/kestra_data.h"
#include "platform/windows/windows.h"
#include "testing/support/run_program.h"
#include "typer/tests/typer_fixture.h"

namespace vor::typer::test {
namespace {

using testsupport::pumpUntil;

TEST_F(TyperTest, BuiltProgramLinksUpIsListedAndEndsOnAPostedClose) {
  kestra::KestraData row;
  ASSERT_EQ(row.LoadEmulatorData(kCommandLine), 1);
  const std::string caption = std::string(kNodeId) + " " + row.WindowTitle();

  QProcess typer;
  ASSERT_TRUE(startProgram(typer, "Brimso", kCommandLine));
  ASSERT_TRUE(pumpUntil([&] { return !node.hellos(kPort).empty(); }));
  const auto hello = node.hellos(kPort).front().hello;
  EXPECT_EQ(hello.args[2], 0);       // a typer's device class
  EXPECT_EQ(hello.args[5], 0x0201);  // "BRIMSO" release 2.1
  EXPECT_EQ(hello.args[1], kPort);

  windows::Handle window = 0;
  ASSERT_TRUE(pumpUntil([&] { return (window = windows::findExact(caption)) != 0; }));
  EXPECT_EQ(windows::processOf(window), typer.processId());

  EXPECT_TRUE(closedByBroker(typer, window));
}

}  // namespace
}  // namespace vor::typer::test
