// The built typers as the executive starts them: their own process, their
// row on the command line, found by the window broker, ended by a posted
// close; a start-up that fails ends the program with one line.
#include <QProcess>
#include <QProcessEnvironment>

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

// A step of the start-up that throws (made to by the test-only variable,
// once the worker threads run) ends each typer program with one line naming
// it and the cause, and status 1: never an abort, and never an empty window
// left running.
TEST_F(TyperTest, AFailedStartUpIsSaidInOneLineAndEndsWithStatusOne) {
  for (const char* program : {"Brimso", "Tolvane", "Pelkin"}) {
    SCOPED_TRACE(program);
    QProcess typer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(CTolvaneDlg::kFailStartVariable), QStringLiteral("1"));
    typer.setProcessEnvironment(environment);
    typer.start(QString::fromStdString(testsupport::installedProgram(program)), {QString::fromLatin1(kCommandLine)});
    ASSERT_TRUE(typer.waitForStarted()) << program << " did not start";
    ASSERT_TRUE(pumpUntil([&] { return typer.state() == QProcess::NotRunning || typer.waitForFinished(10); }))
        << program << " still ran " << testsupport::kLongWaitSeconds << " s after its start, whose start-up fails";
    EXPECT_EQ(typer.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(typer.exitCode(), 1);
    EXPECT_EQ(typer.readAllStandardError().toStdString(),
              std::string(program) + ": cannot start: start-up failed for a test (" + CTolvaneDlg::kFailStartVariable +
                  ")\n");
    EXPECT_EQ(typer.readAllStandardOutput().toStdString(), "");
  }
}

}  // namespace
}  // namespace vor::typer::test
