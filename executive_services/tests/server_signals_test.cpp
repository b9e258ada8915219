// The servers started for clients end cleanly on each stop signal: TERM (a
// session's end, a service manager's stop), INT (Ctrl+C) and HUP (the
// terminal gone) end the message log server, the node connection status
// service and the line printer server with exit 0, never by the signal.
#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/prctl.h>
#include <sys/wait.h>

#include "executive_services/tests/install_fixture.h"
#include "platform/bus/bus.h"
#include "platform/bus/object.h"
#include "testing/support/app_support.h"

namespace {

using vor::testsupport::pumpUntil;

std::string program(const char* name) { return std::string(std::getenv("VOR_BIN_DIR")) + "/" + name; }

TEST(ServerStopSignals, EachServerEndsWithExitZeroOnTermIntAndHup) {
  vor::testsupport::ensureApp();
  vor::execsvc::testing::ScratchInstall scratch;
  vor::execsvc::testing::makeScratchInstall(scratch);
  if (HasFatalFailure()) return;
  const struct {
    const char* program;
    const char* progId;
  } servers[] = {{"Mossel", "VorHndlr.Msg"}, {"Stennet", "Zep.ConnectionStatus"}, {"Brellan", "BrellanApp.Application"}};
  for (const auto& s : servers)
    ASSERT_EQ(QProcess::execute(QString::fromStdString(program(s.program)), {"-RegServer"}), 0) << s.program;
  // The bus starts its servers detached: as their subreaper this process
  // learns how they end.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::pair<int, const char*> stopSignals[] = {{SIGTERM, "TERM"}, {SIGINT, "INT"}, {SIGHUP, "HUP"}};
  for (const auto& s : servers) {
    for (const auto& [signal, signalName] : stopSignals) {
      SCOPED_TRACE(std::string(s.program) + " on " + signalName);
      auto object = vor::bus::Object::create(s.progId);
      const pid_t pid = vor::bus::Bus::session().processOf(object.serverName());
      ASSERT_GT(pid, 0);
      ASSERT_EQ(::kill(pid, signal), 0);
      int status = 0;
      pid_t ended = 0;
      ASSERT_TRUE(pumpUntil([&] { return (ended = ::waitpid(pid, &status, WNOHANG)) != 0; }, 60))
          << s.program << " (process " << pid << ") did not end";
      ASSERT_EQ(ended, pid);
      EXPECT_TRUE(WIFEXITED(status)) << s.program << " ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
      }
      object.release();
    }
  }
}

}  // namespace
