// The message log server end to end: real Mossel processes started through
// the class table on the test's own bus, writing into a scratch install's
// ring file.
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "executive_services/common/message_log_client.h"
#include "executive_services/common/ring_log.h"
#include "executive_services/tests/install_fixture.h"
#include "platform/bus/bus.h"
#include "platform/bus/class_table.h"
#include "platform/bus/server.h"
#include "platform/launch/launch.h"
#include "platform/settings/settings.h"
#include "testing/support/app_support.h"
#include "testing/support/loop_clock.h"
#include "testing/support/standard_error_to.h"
#include "testing/support/variable_for_a_while.h"

namespace fs = std::filesystem;
using vor::msglog::MessageLog;

namespace {

using vor::testsupport::ensureApp;
using vor::testsupport::pumpUntil;
using vor::bus::CallArgs;
using vor::bus::Method;
using vor::bus::Value;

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
    pumpUntil([&] { return !vor::testsupport::processRunning(pid); });
  }

  std::vector<std::string> records() const {
    std::vector<std::string> r;
    vor::ringlog::forEachRecord(ring, [&](std::string_view t) { r.emplace_back(t); });
    return r;
  }

  // Whether a record ends with " <text>".
  bool logged(const std::string& text) const {
    for (const auto& r : records())
      if (r.ends_with(" " + text)) return true;
    return false;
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
  ASSERT_TRUE(pumpUntil([&] { return records().size() == 3; }));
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
  ASSERT_TRUE(pumpUntil([&] { return !vor::testsupport::processRunning(pid); })) << "Mossel did not end";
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
  ASSERT_TRUE(pumpUntil([&] { return records().size() == 2; }));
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
  ASSERT_TRUE(pumpUntil([&] { return !records().empty() && records().back().ends_with("after"); }));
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
      // Its last client gone, the stopped server has nobody left to wait for.
      client.close();
      ASSERT_TRUE(pumpUntil([&] { return !vor::testsupport::processRunning(pid); })) << "Mossel did not end";
    }
    const auto r = records();
    ASSERT_EQ(r.size(), 100u);
    for (int i = 0; i < 100; ++i)
      EXPECT_TRUE(r[i].ends_with(std::string(c.name) + " line " + std::to_string(i))) << r[i];
  }
}

// Client programs and the server ended in one instant, as a session's end
// does: each client logs its last line as it goes, every such line is in
// the ring log, whether the ending server took it or the client had to
// start a new one, and the server ends once its clients have gone. The
// clients are this test executable again (the half below), each logging
// "<name> Started" and then, on TERM, "<name> Shut Down": at once, or once
// the server has begun to end, as a program's close that takes a moment
// does.
constexpr char kClientVariable[] = "VOR_MOSSEL_TEST_CLIENT";
// Set: the client logs its last line at once on TERM, as a program whose
// close has nothing to do first.
constexpr char kAtOnceVariable[] = "VOR_MOSSEL_TEST_CLIENT_AT_ONCE";
constexpr char kDrainVariable[] = "VOR_MOSSEL_DRAIN_MS";
constexpr char kDrainBeyondTheTest[] = "600000";
const QString kServerName = QStringLiteral("com.brakmoor.vor.Mossel");

TEST(MosselClientHalf, LogsItsLastLineOnTerm) {
  const char* name = std::getenv(kClientVariable);
  if (!name) GTEST_SKIP() << "the client half of MosselTest.ClientsEndedWithTheServerKeepTheirLastLines";
  ensureApp();
  const int stop = vor::launch::watchSignals({SIGTERM});
  ASSERT_GE(stop, 0);
  MessageLog log(vor::msglog::kEmulation);
  ASSERT_TRUE(log.log(std::string(name) + " Started")) << log.lastError();
  auto& bus = vor::bus::Bus::session();
  const QString server = bus.nameOwner(kServerName);
  ASSERT_TRUE(pumpUntil([&] {
    char byte = 0;
    return ::read(stop, &byte, 1) > 0;
  }, 110)) << "no TERM came";
  // A program's close takes a moment: its last line comes once the server,
  // told to stop at the same instant, has begun to end.
  if (!std::getenv(kAtOnceVariable)) {
    ASSERT_TRUE(pumpUntil([&] { return bus.nameOwner(kServerName) != server; }, 60)) << "the server never began to end";
  }
  ASSERT_TRUE(log.log(std::string(name) + " Shut Down")) << log.lastError();
  log.close();
}

TEST_F(MosselTest, ClientsEndedWithTheServerKeepTheirLastLines) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  auto has = [&](const std::string& text) { return logged(text); };
  // The stopped server's bound on serving its clients outlasts every wait
  // here: it ends because its clients have gone, or not at all.
  vor::testsupport::VariableForAWhile drain(kDrainVariable, kDrainBeyondTheTest);
  constexpr int kRounds = 6, kClients = 4;
  // How the clients end, round by round: their last lines at once, or once
  // the server has begun to end; or killed, never letting go of their
  // objects and logging nothing more.
  enum class Ending { AtOnce, AsTheServerEnds, Killed };
  const std::pair<Ending, const char*> endings[] = {
      {Ending::AtOnce, "last lines at once"}, {Ending::AsTheServerEnds, "last lines as the server ends"}, {Ending::Killed, "killed"}};
  for (int round = 1; round <= kRounds; ++round) {
    const auto [ending, how] = endings[(round - 1) % std::size(endings)];
    const bool atOnce = ending == Ending::AtOnce;
    SCOPED_TRACE("round " + std::to_string(round) + ", " + how);
    std::vector<std::string> names;
    std::vector<int> pids;
    for (int i = 1; i <= kClients; ++i) {
      names.push_back("client-" + std::to_string(round) + "-" + std::to_string(i));
      vor::testsupport::VariableForAWhile client(kClientVariable, names.back().c_str());
      vor::testsupport::VariableForAWhile when(kAtOnceVariable, atOnce ? "1" : nullptr);
      const auto started = vor::launch::start(self, {"--gtest_filter=MosselClientHalf.LogsItsLastLineOnTerm"});
      ASSERT_TRUE(started) << started.message;
      pids.push_back(started.pid);
    }
    for (const auto& name : names)
      ASSERT_TRUE(pumpUntil([&] { return has(name + " Started"); }, 60)) << name << " never logged its start";
    const qint64 server = serverPid();
    ASSERT_GT(server, 0);
    for (int pid : pids) ::kill(pid, ending == Ending::Killed ? SIGKILL : SIGTERM);
    ::kill(static_cast<pid_t>(server), SIGTERM);
    for (std::size_t i = 0; i < pids.size(); ++i) {
      ASSERT_TRUE(pumpUntil([&] { return !vor::testsupport::processRunning(pids[i]); }, 60))
          << names[i] << " did not end on TERM";
      const auto status = vor::launch::waitForExit(pids[i]);
      if (ending != Ending::Killed) {
        EXPECT_EQ(status, 0) << names[i];
      }
    }
    // Every client gone, ended ones included: the server has nobody left
    // to serve.
    ASSERT_TRUE(pumpUntil([&] { return !vor::testsupport::processRunning(server); }))
        << "the stopped server stayed after its clients had gone";
    if (ending == Ending::Killed) continue;
    auto missing = [&] {
      std::string list;
      for (const auto& name : names)
        if (!has(name + " Shut Down")) list += " " + name;
      return list;
    };
    ASSERT_TRUE(pumpUntil([&] { return missing().empty(); }, 60)) << "last lines not in the ring log:" << missing();
  }
}

// A client that never lets go (the client half above, stopped with SIGSTOP
// once it has logged its start: it holds its object and answers nothing):
// told to stop, the server ends once its bound has passed since the signal,
// with exit 0, and says that its bound ended it. The bound is short here;
// how soon after the signal the end comes is the bus library's test (a
// manual clock there). The end's rule comes first: the server gives its
// name up and its bound counts before it writes what it holds, so that a
// reader of the ring that holds the writing up (its lock here, taken as a
// reading pass takes it) neither keeps clients coming to a server that is
// ending nor puts its end off by a bound more. The reader holds the ring
// until the bound has run out several times over since the name went (the
// signal came before that, and the server's bound runs on the same steady
// clock): the server, counting from the signal, ends once the lines are
// written, and says it ended no sooner after the stop than the reader held
// them; one that armed its bound after the writing would say about one
// bound.
TEST_F(MosselTest, AStopEndsTheServerAtItsBoundWhenAClientIsStopped) {
  constexpr std::chrono::milliseconds kBound{500};
  constexpr auto kHeldFor = 4 * kBound;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string serverSaid = install + "server-stderr";
  // The server, started detached by the client, ends as a child of this
  // process, which so learns how.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int client = 0;
  {
    vor::testsupport::VariableForAWhile name(kClientVariable, "stopped-client");
    vor::testsupport::VariableForAWhile drain(kDrainVariable, std::to_string(kBound.count()).c_str());
    vor::testsupport::VariableForAWhile log("VOR_BUS_SERVER_LOG", serverSaid.c_str());
    const auto started = vor::launch::start(self, {"--gtest_filter=MosselClientHalf.LogsItsLastLineOnTerm"});
    ASSERT_TRUE(started) << started.message;
    client = started.pid;
  }
  vor::testsupport::KilledAtEnd ended{client, true};
  ASSERT_TRUE(pumpUntil([&] { return logged("stopped-client Started"); })) << "the client never logged its start";
  ASSERT_EQ(::kill(client, SIGSTOP), 0);
  ASSERT_TRUE(pumpUntil([&] { return vor::testsupport::processStopped(client); })) << "the client never stopped";
  const auto server = static_cast<pid_t>(serverPid());
  ASSERT_GT(server, 0);

  // A reader's lock on the ring: the server's writer waits for it with the
  // lines below queued.
  const int ringFile = ::open(ring.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(ringFile, 0) << ring << ": " << std::strerror(errno);
  struct ::flock shared {};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(ringFile, F_OFD_SETLK, &shared), 0) << std::strerror(errno);
  const std::vector<std::string> held = {"held 1", "held 2", "held 3"};
  {
    MessageLog writer(vor::msglog::kEmulation);
    for (const std::string& line : held) ASSERT_TRUE(writer.log(line)) << writer.lastError();
    writer.close();
  }
  ASSERT_EQ(::kill(server, SIGHUP), 0);
  const bool nameGone = pumpUntil([] { return serverPid() == 0; });
  // The signal came before the name went: from here the wait is for the
  // server's bound to have run out, on the steady clock it counts on.
  const auto gone = std::chrono::steady_clock::now();
  if (nameGone) std::this_thread::sleep_until(gone + kHeldFor);
  const bool heldWritten = logged(held.front());
  const auto heldUntil = std::chrono::steady_clock::now();
  ::close(ringFile);
  ASSERT_TRUE(nameGone) << "the stopped server kept its name while the ring's reader held its queued lines up";
  EXPECT_FALSE(heldWritten) << "a line was written while a reader held the ring";
  const auto heldMs = std::chrono::duration_cast<std::chrono::milliseconds>(heldUntil - gone).count();

  EXPECT_EQ(vor::testsupport::waitForEnd(server), "exit 0") << "Mossel (process " << server << ") with a client stopped";
  std::ifstream in(serverSaid);
  const std::string said((std::istreambuf_iterator<char>(in)), {});
  const std::regex boundSaid("Mossel: ended ([0-9]+) ms after the stop with 1 object still held by its client\n");
  std::smatch endSaid;
  ASSERT_TRUE(std::regex_search(said, endSaid, boundSaid))
      << "the server did not say that its bound ended it: " << said;
  EXPECT_GE(std::stoll(endSaid[1].str()), heldMs)
      << "the server says it ended " << endSaid[1] << " ms after the stop, but the ring's reader held its queued lines "
      << heldMs << " ms after it gave its name up: its bound of " << kBound.count()
      << " ms was counted from the end of that writing, not from the signal";
  for (const std::string& line : held) EXPECT_TRUE(logged(line)) << "\"" << line << "\" was lost in the stop";
}

// Told to stop, the server gives its name up and still serves the client
// that holds its object: each line it takes then is in the file at once,
// while it serves on, and it ends as its last client lets go. The class is
// unregistered first, so that no other server can take these lines.
TEST_F(MosselTest, AStoppedServerWritesEachLineAsItTakesItAndEndsWithItsLastClient) {
  vor::testsupport::VariableForAWhile drain(kDrainVariable, kDrainBeyondTheTest);
  MessageLog client(vor::msglog::kEmulation);
  ASSERT_TRUE(client.log("before the stop")) << client.lastError();
  const qint64 pid = serverPid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(vor::bus::ClassTable::remove(MessageLog::kProgId));
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
  ASSERT_TRUE(pumpUntil([] { return serverPid() == 0; })) << "the stopped server kept its name";
  ASSERT_TRUE(pumpUntil([&] { return logged("before the stop"); })) << "the stop did not write the queued line";
  for (const std::string line : {"while it ends 1", "while it ends 2"}) {
    ASSERT_TRUE(client.log(line)) << client.lastError();
    ASSERT_TRUE(pumpUntil([&] { return logged(line); })) << "\"" << line << "\" stayed unwritten";
    EXPECT_TRUE(vor::testsupport::processRunning(pid)) << "the server ended while its client held its object";
  }
  client.close();
  ASSERT_TRUE(pumpUntil([&] { return !vor::testsupport::processRunning(pid); }))
      << "the stopped server stayed after its last client let go";
  EXPECT_EQ(records().size(), 3u);
}

// A server on its way out that has taken its objects down while it still
// runs: a line that meets it goes to a new server. The server here is a
// stand-in in this process, serving the class until it lets go of its
// objects.
TEST_F(MosselTest, ALineThatMeetsAServerWithItsObjectsGoneGoesToANewServer) {
  struct Taken {
    std::vector<std::string> lines;
  } taken;
  class StandIn : public vor::bus::Dispatch<StandIn> {
   public:
    explicit StandIn(Taken& taken) : taken_(taken) {}
    static std::span<const Method<StandIn>> methods() {
      static const Method<StandIn> table[] = {{"VorMsgLog", 1, &StandIn::vorMsgLog, 4, 4}};
      return table;
    }
    Value vorMsgLog(CallArgs& a) {
      taken_.lines.push_back(a.str(0));
      a.set(3, std::int32_t{1});
      return {};
    }

   private:
    Taken& taken_;
  };
  // On a connection of its own, as another process would serve.
  const std::unique_ptr<vor::bus::Bus> standInBus = vor::bus::Bus::open();
  auto standIn = std::make_unique<vor::bus::Server>(
      "Mossel", vor::bus::ClassKind::MultipleUse,
      std::vector<vor::bus::ServedClass>{{{"{134D1D19-A687-4512-98B8-35240EE9AEEB}", {"VorHndlr.Msg.1", "VorHndlr.Msg"},
                                           {}, {}, "VorMsg Class"},
                                          [&taken] { return std::make_unique<StandIn>(taken); }}},
      *standInBus);
  ASSERT_TRUE(standIn->start());
  MessageLog client(vor::msglog::kEmulation);
  ASSERT_TRUE(client.log("to the stand-in")) << client.lastError();
  ASSERT_EQ(taken.lines, std::vector<std::string>{"to the stand-in"});
  // Its name given up and its objects taken down, this process still runs.
  standIn->stop();
  standIn.reset();
  ASSERT_TRUE(client.log("to a new server")) << client.lastError();
  EXPECT_GT(serverPid(), 0);
  EXPECT_EQ(taken.lines.size(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return logged("to a new server"); })) << "the new server never wrote the line";
}

// A server that takes a line and never answers: the client cannot know
// whether the line is lost, and says that it may not have been taken, never
// that it was not. The server is this test executable again (the half
// below): it serves the class under the server's name, writes each line it
// takes into the file the variable names, and then holds its one thread.
// The test waits out the client's bounds in real time, about a minute: the
// line's call its 30 s, and then, the server being alive but silent, the
// creation of a new object on it its 30 s start bound. Each is a bound on
// another process's work, which the loop clock moves through no faster than
// real time: a bound that ran out sooner would take a slow server on a busy
// machine for a silent one.
constexpr char kSilentServerVariable[] = "VOR_MOSSEL_TEST_SILENT_SERVER";

TEST(MosselSilentServerHalf, TakesALineAndNeverAnswers) {
  const char* file = std::getenv(kSilentServerVariable);
  if (!file) GTEST_SKIP() << "the server half of MosselTest.ALineWhoseCallWasNeverAnsweredIsNotSaidToBeLost";
  ensureApp();
  class Silent : public vor::bus::Dispatch<Silent> {
   public:
    explicit Silent(std::string file) : file_(std::move(file)) {}
    static std::span<const Method<Silent>> methods() {
      static const Method<Silent> table[] = {{"VorMsgLog", 1, &Silent::vorMsgLog, 4, 4}};
      return table;
    }
    Value vorMsgLog(CallArgs& a) {
      std::ofstream(file_, std::ios::app) << a.str(0) << "\n";
      for (;;) ::pause();  // ended by the test
    }

   private:
    std::string file_;
  };
  vor::bus::Server server("Mossel", vor::bus::ClassKind::MultipleUse,
                          {{{"{134D1D19-A687-4512-98B8-35240EE9AEEB}", {"VorHndlr.Msg.1", "VorHndlr.Msg"}, {}, {}, "VorMsg Class"},
                            [f = std::string(file)] { return std::make_unique<Silent>(f); }}});
  ASSERT_TRUE(server.start());
  QCoreApplication::exec();
}

TEST_F(MosselTest, ALineWhoseCallWasNeverAnsweredIsNotSaidToBeLost) {
  const std::string taken = install + "silent-server-took";
  const std::string said = install + "client-stderr";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  int pid = 0;
  {
    vor::testsupport::VariableForAWhile silent(kSilentServerVariable, taken.c_str());
    const auto started = vor::launch::start(self, {"--gtest_filter=MosselSilentServerHalf.TakesALineAndNeverAnswers"});
    ASSERT_TRUE(started) << started.message;
    pid = started.pid;
  }
  vor::testsupport::KilledAtEnd ended{pid};
  ASSERT_TRUE(pumpUntil([&] { return serverPid() == pid; })) << "the silent server never took the server's name";
  std::string text;
  {
    vor::testsupport::LoopClock clock;
    MessageLog client(vor::msglog::kEmulation);
    vor::testsupport::StandardErrorTo file(said);
    ASSERT_TRUE(file.ok());
    EXPECT_FALSE(client.log("a line without an answer"));
  }
  std::ifstream in(said);
  text.assign(std::istreambuf_iterator<char>(in), {});
  std::ifstream took(taken);
  const std::string lines(std::istreambuf_iterator<char>(took), {});
  EXPECT_EQ(lines.substr(0, lines.find('\n') + 1), "a line without an answer\n") << "the server never took the line";
  EXPECT_NE(text.find("the message log may not have taken the line \"a line without an answer\": "), std::string::npos)
      << text;
  EXPECT_EQ(text.find("did not take"), std::string::npos) << text;
}

// A line that no server takes is not lost in silence: the program says it,
// and why, on its standard error.
TEST_F(MosselTest, ALineNoServerTakesIsSaidOnStandardError) {
  const std::string said = install + "client-stderr";
  ASSERT_TRUE(vor::bus::ClassTable::remove(MessageLog::kProgId));
  MessageLog client(vor::msglog::kEmulation);
  {
    vor::testsupport::StandardErrorTo file(said);
    ASSERT_TRUE(file.ok());
    EXPECT_FALSE(client.log("a line with nowhere to go"));
  }
  std::ifstream in(said);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(text.find("the message log did not take the line \"a line with nowhere to go\": "), std::string::npos)
      << text;
  EXPECT_NE(text.find(client.lastError()), std::string::npos) << text;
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
  EXPECT_TRUE(pumpUntil([&] { return said().find(lost) != std::string::npos; })) << said();
  std::filesystem::rename(ring + ".away", ring);
  ASSERT_TRUE(client.log("kept line")) << client.lastError();
  const std::string back = "Mossel: message records are written to " + ring + " again; 1 lines were lost\n";
  EXPECT_TRUE(pumpUntil([&] { return said().find(back) != std::string::npos; })) << said();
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
  ASSERT_TRUE(pumpUntil([&] { return records().size() == 1; }));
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
  ASSERT_TRUE(pumpUntil([&] { return records().size() == 2; }));
  EXPECT_TRUE(std::regex_match(records()[1], std::regex(kStamp + " still here"))) << records()[1];
}
