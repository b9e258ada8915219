// The message log server end to end: real Mossel processes started through
// the class table on the test's own bus, writing into a scratch install's
// ring file.
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "executive_services/common/message_log_client.h"
#include "executive_services/common/ring_log.h"
#include "executive_services/tests/install_fixture.h"
#include "platform/bus/bus.h"
#include "platform/settings/settings.h"
#include "testing/support/app_support.h"
#include "testing/support/standard_error_to.h"
#include "testing/support/variable_for_a_while.h"

namespace fs = std::filesystem;
using vor::msglog::MessageLog;

namespace {

using vor::testsupport::ensureApp;
using vor::testsupport::pumpUntil;
class MosselTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    vor::execsvc::testing::ScratchInstall scratch;
    vor::execsvc::testing::makeScratchInstall(scratch);
    if (HasFatalFailure()) return;
    install = scratch.folder;
    ring = scratch.ring;
    const std::string mossel = std::string(std::getenv("VOR_BIN_DIR")) + "/Mossel";
    ASSERT_EQ(QProcess::execute(QString::fromStdString(mossel), {"/REGSERVER"}), 0);
  }

  // A server a case started writes that case's ring log until it ends: it
  // is stopped here (writing what it holds), so that the next case starts
  // one of its own instead of reaching this one within its idle time.
  void TearDown() override {
    const qint64 pid = serverPid();
    if (pid <= 0) return;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    pumpUntil([&] { return !vor::testsupport::processRunning(pid); }, 30);
  }

  std::vector<std::string> records() const {
    std::vector<std::string> r;
    vor::ringlog::forEachRecord(ring, [&](std::string_view t) { r.emplace_back(t); });
    return r;
  }

  static qint64 serverPid() {
    auto reply = vor::bus::Bus::session().connection().interface()->servicePid("com.brakmoor.vor.Mossel");
    return reply.isValid() ? static_cast<qint64>(reply.value()) : 0;
  }

  std::string install, ring;
};

const std::string& kStamp = vor::execsvc::testing::kStampPattern;

}  // namespace

TEST_F(MosselTest, ClientsOfEachTypeGetTheirRecords) {
  MessageLog server(vor::msglog::kFileTransferServer), exec(vor::msglog::kExecutive),
      typer(vor::msglog::kEmulation);
  auto first = server.log("Receive D0:FILE.PW done");
  ASSERT_TRUE(first) << server.lastError();
  EXPECT_EQ(*first, 1);
  ASSERT_TRUE(exec.log("Started emulation 3")) << exec.lastError();
  ASSERT_TRUE(typer.log(std::string(300, 'x'))) << typer.lastError();
  ASSERT_TRUE(pumpUntil([&] { return records().size() == 3; }, 20));
  const auto r = records();
  EXPECT_TRUE(std::regex_match(r[0], std::regex("Hoxley: " + kStamp + "  Receive D0:FILE\\.PW done"))) << r[0];
  EXPECT_TRUE(std::regex_match(r[1], std::regex("VorExec: " + kStamp + "  Started emulation 3"))) << r[1];
  // Untagged: stamp, one blank, then the text, cut at the record's 256 bytes.
  EXPECT_TRUE(std::regex_match(r[2], std::regex(kStamp + " x+"))) << r[2];
  EXPECT_EQ(r[2].size(), 256u);
}

TEST_F(MosselTest, ServerEndsAfterItsLastClientOnceItsQueueIsWritten) {
  qint64 pid = 0;
  {
    MessageLog client(vor::msglog::kEmulation);
    // More lines than five seconds of pacing can write: the idle rule must
    // wait for them.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(client.log("line " + std::to_string(i))) << client.lastError();
    pid = serverPid();
    ASSERT_GT(pid, 0);
    client.close();
  }
  ASSERT_TRUE(pumpUntil([&] { return !vor::testsupport::processRunning(pid); }, 40)) << "Mossel did not end";
  const auto r = records();
  ASSERT_EQ(r.size(), 30u);
  EXPECT_TRUE(std::regex_match(r.back(), std::regex(kStamp + " line 29"))) << r.back();
}

TEST_F(MosselTest, ASecondClientWithinTheIdleTimeKeepsTheSameProcess) {
  qint64 pid = 0;
  {
    MessageLog a(vor::msglog::kEmulation);
    ASSERT_TRUE(a.log("from a"));
    pid = serverPid();
  }
  MessageLog b(vor::msglog::kExecutive);
  ASSERT_TRUE(b.log("from b"));
  EXPECT_EQ(serverPid(), pid);
  ASSERT_TRUE(pumpUntil([&] { return records().size() == 2; }, 20));
}

TEST_F(MosselTest, ClientStartsANewServerWhenTheOldOneHasGone) {
  MessageLog client(vor::msglog::kEmulation);
  ASSERT_TRUE(client.log("before"));
  const qint64 pid = serverPid();
  ASSERT_GT(pid, 0);
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  ASSERT_TRUE(pumpUntil([&] { return !vor::testsupport::processRunning(pid); }));
  auto status = client.log("after");
  ASSERT_TRUE(status) << client.lastError();
  EXPECT_NE(serverPid(), pid);
  ASSERT_TRUE(pumpUntil([&] { return !records().empty() && records().back().ends_with("after"); }, 20));
}

// Told to stop, the server writes every line it still holds, at once, and
// ends; it does not wait out the pace of four lines a second.
TEST_F(MosselTest, AStopSignalWritesEveryQueuedLineThenEnds) {
  struct Case {
    int signal;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(vor::ringlog::clear(ring));
    qint64 pid = 0;
    {
      MessageLog client(vor::msglog::kEmulation);
      for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(client.log(std::string(c.name) + " line " + std::to_string(i))) << client.lastError();
      pid = serverPid();
      ASSERT_GT(pid, 0);
      ::kill(static_cast<pid_t>(pid), c.signal);
      ASSERT_TRUE(pumpUntil([&] { return !vor::testsupport::processRunning(pid); })) << "Mossel did not end";
    }
    const auto r = records();
    ASSERT_EQ(r.size(), 100u);
    for (int i = 0; i < 100; ++i)
      EXPECT_TRUE(r[i].ends_with(std::string(c.name) + " line " + std::to_string(i))) << r[i];
  }
}

// With the ring log gone, the server's report that lines are lost reaches
// the standard error of the program that started it (a file here, as a
// terminal or a session's journal would be), and so does its report that
// records go in again.
TEST_F(MosselTest, ItsReportsReachTheStandardErrorOfItsStarter) {
  const std::string starters = install + "starter-stderr";
  std::filesystem::rename(ring, ring + ".away");
  vor::testsupport::VariableForAWhile noServerLog("VOR_BUS_SERVER_LOG", nullptr);
  auto said = [&] {
    std::ifstream in(starters);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  MessageLog client(vor::msglog::kEmulation);
  {
    vor::testsupport::StandardErrorTo file(starters);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(client.log("lost line")) << client.lastError();
  }
  const std::string lost = "Mossel: message records cannot be written to " + ring +
                           ": No such file or directory; lines are lost until it can be written again\n";
  EXPECT_TRUE(pumpUntil([&] { return said().find(lost) != std::string::npos; }, 20)) << said();
  std::filesystem::rename(ring + ".away", ring);
  ASSERT_TRUE(client.log("kept line")) << client.lastError();
  const std::string back = "Mossel: message records are written to " + ring + " again; 1 lines were lost\n";
  EXPECT_TRUE(pumpUntil([&] { return said().find(back) != std::string::npos; }, 20)) << said();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_TRUE(records()[0].ends_with(" kept line")) << records()[0];
}

// A huge line is cut by the client before the call; a call that brings one
// anyway is refused by the server with an error that says so, and the
// server goes on serving.
using MosselOverlongLines = MosselTest;
TEST_F(MosselOverlongLines, OverlongLinesAreCutByTheClientAndRefusedByTheServer) {
  MessageLog client(vor::msglog::kEmulation);
  ASSERT_TRUE(client.log(std::string(1 << 20, 'y'))) << client.lastError();
  ASSERT_TRUE(pumpUntil([&] { return records().size() == 1; }, 20));
  EXPECT_TRUE(std::regex_match(records()[0], std::regex(kStamp + " y+"))) << records()[0];

  auto object = vor::bus::Object::create(MessageLog::kProgId);
  std::vector<vor::bus::Value> args{std::string(1 << 20, 'z'), std::int32_t{0}, std::int32_t{0}, std::int32_t{0}};
  try {
    object.callRef("VorMsgLog", args);
    ADD_FAILURE() << "an over-long call was taken";
  } catch (const vor::bus::Error& e) {
    EXPECT_EQ(e.kind(), vor::bus::ErrorKind::Server);
    EXPECT_NE(std::string(e.what()).find("VorMsgLog refused a message of 1048576 bytes: more than 65536 bytes are not taken"),
              std::string::npos)
        << e.what();
  }
  ASSERT_TRUE(client.log("still here")) << client.lastError();
  ASSERT_TRUE(pumpUntil([&] { return records().size() == 2; }, 20));
  EXPECT_TRUE(std::regex_match(records()[1], std::regex(kStamp + " still here"))) << records()[1];
}
