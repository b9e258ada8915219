// The line printer server stand-in served in process, against the simulated
// node: the notices its client's window gets, the lines it hands out, the
// echo file, a node reset and the link made again.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "executive_services/tests/install_fixture.h"
#include "outside/brellan/brellan_app.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/query_service.h"
#include "executive_services/common/ring_log.h"
#include "testing/support/app_support.h"
#include "testing/support/file_size_limit.h"
#include "testing/support/run_program.h"
#include "testing/support/variable_for_a_while.h"
#include "testing/support/loop_clock.h"
#include "platform/bus/apartment.h"
#include "platform/bus/bus.h"
#include "platform/bus/object.h"
#include "platform/launch/launch.h"

namespace vor::brellan {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
constexpr int kPort = 50000;
constexpr std::int32_t kEmulatorId = 9;  // the demo configuration's first LINE PRINTER row

struct Notice {
  std::uint32_t msg;
  std::int64_t w, l;
  friend bool operator==(const Notice&, const Notice&) = default;
};

class BrellanTest : private testsupport::AppFirst<>, public ::testing::Test {
 protected:
  void SetUp() override {
    execsvc::testing::ScratchInstall scratch;
    execsvc::testing::makeScratchInstall(scratch);
    if (HasFatalFailure()) return;
    install = scratch.folder;
    configdb::CreateInstallDatabases(install, std::chrono::system_clock::now());
    configdb::AddDemoConfiguration(install, node.address(), "WS01");
    settings::Key k;
    ASSERT_EQ(settings::Key::create(settings::HKLM, std::string(install::kDefaultDbKey), settings::KEY_ALL_ACCESS, k),
              settings::kSuccess);
    ASSERT_EQ(k.setString(std::string(install::kDefaultDbValue), "TRUE"), settings::kSuccess);
    // As setup leaves an install.
    fs::create_directories(install + "EchoPrint");
    std::string error;
    ASSERT_TRUE(node.start({kPort}, &error)) << error;
    client = windows::Window("client", [this](std::uint32_t m, std::int64_t w, std::int64_t l) {
      notices.push_back({m, w, l});
      return true;
    });
  }

  bus::Value call(const char* member, std::vector<bus::Value>& args) {
    bus::CallArgs a(args);
    return server->invoke(member, a);
  }
  bus::Value call(const char* member) {
    std::vector<bus::Value> none;
    return call(member, none);
  }
  void start() {
    server = std::make_unique<BrellanApplication>();
    std::vector<bus::Value> args{std::string("caption"), static_cast<std::int32_t>(client.handle()), kEmulatorId,
                                 std::int32_t{0}, std::int32_t{0}};
    call("StartBrellan", args);
  }
  ::testing::AssertionResult seen(Notice n) {
    if (testsupport::pumpUntil([&] { return std::find(notices.begin(), notices.end(), n) != notices.end(); }))
      return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure() << "notices:";
    for (const auto& x : notices) r << fmt::format(" {:#x}/{}/{}", x.msg, x.w, x.l);
    return r;
  }
  // On the held clock, `count` of the server's passes (its ticks of 250 ms),
  // each one handled before the next is due: what a check that something
  // happens only once, or nothing more is written, looks past.
  bool passes(int count) {
    const testsupport::LoopClock::Paused held(clock);
    for (int i = 0; i < count; ++i) {
      clock.clock().advance(std::chrono::milliseconds(250));
      if (!testsupport::pumpQueued()) return false;
    }
    return true;
  }
  // Every line waiting, in order, and the counts given with them.
  std::vector<std::string> drain(std::vector<std::int32_t>* counts = nullptr) {
    std::vector<std::string> lines;
    for (;;) {
      std::vector<bus::Value> args{std::int32_t{0}};
      const std::string line = call("GetLPDisplayString", args).toString();
      const std::int32_t count = args[0].toLong();
      if (count == -1) break;
      if (counts) counts->push_back(count);
      lines.push_back(line);
    }
    return lines;
  }

  std::string install;
  nemsim::DevicePorts node{nemsim::uniqueLoopbackAddress(), "NEM01"};
  testsupport::LoopClock clock{std::chrono::milliseconds(10)};
  windows::Window client;
  std::vector<Notice> notices;
  std::unique_ptr<BrellanApplication> server;
};

TEST_F(BrellanTest, LinksUpAndHandsOutPrintedLinesInOrder) {
  start();
  ASSERT_TRUE(seen({WM_LP_CONNECTED, 1, 0}));
  const std::vector<Notice> first(notices.begin(), notices.begin() + 4);
  EXPECT_EQ(first, (std::vector<Notice>{{WM_LP_STARTED, 0, 0}, {WM_LP_LINK_UP, 0, 0}, {WM_LP_CONNECTED, 0, 0},
                                        {WM_LP_CONNECTED, 1, 0}}));
  EXPECT_EQ(call("GetStationId").toString(), "NEM01");
  std::vector<bus::Value> on{std::int16_t{1}};
  call("SetEchoToFile", on);

  // 1,000 lines in bursts of 200, a form feed after every 63rd.
  std::vector<std::string> expected;
  for (int burst = 0; burst < 5; ++burst) {
    std::string data;
    for (int i = burst * 200 + 1; i <= burst * 200 + 200; ++i) {
      const std::string text = "LINE " + std::to_string(i);
      data += text + "\r\n";
      expected.push_back(text);
      if (i % 63 == 0) {
        data += "\f";
        expected.push_back("\f");
      }
    }
    ASSERT_TRUE(node.send(kPort, Bytes(data.begin(), data.end())));
  }
  std::vector<std::string> got;
  std::vector<std::int32_t> counts;
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    for (auto& l : drain(&counts)) got.push_back(l);
    return got.size() >= expected.size();
  }));
  EXPECT_EQ(got, expected);
  // The count is what still waits after the line handed out.
  EXPECT_EQ(counts.back(), 0);

  // The echo file of the day, in CR LF lines, below the row's folder.
  const std::string path = call("GetCurrentEchoFilePath").toString();
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(install + "EchoPrint"));
  EXPECT_TRUE(fs::path(path).filename().string().starts_with("DEMO-NEM_LP50000_")) << path;
  ASSERT_TRUE(testsupport::pumpUntil([&] { return fs::exists(path) && fs::file_size(path) >= 9938; }))
      << fmt::format("{:#x}", notices.back().msg);
  std::vector<bus::Value> line{std::string("CLIENT LINE")};
  call("AddToEchoFileList", line);
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str().ends_with("LINE 1000\r\nCLIENT LINE\r\n");
  }));
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_TRUE(s.str().starts_with("LINE 1\r\nLINE 2\r\n"));

  call("CloseServerApp");
  EXPECT_TRUE(seen({WM_LP_TERMINATING, 0, 0}));
}

TEST_F(BrellanTest, NodeResetIsReportedAndTheLinkComesBack) {
  start();
  ASSERT_TRUE(seen({WM_LP_CONNECTED, 0, 0}));
  notices.clear();
  ASSERT_TRUE(node.inject(kPort, nemsim::LinkFault::Reset));
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    return std::any_of(notices.begin(), notices.end(), [](const Notice& n) { return n.msg == WM_LP_NODE_ERROR; });
  }));
  const auto error = *std::find_if(notices.begin(), notices.end(), [](const Notice& n) { return n.msg == WM_LP_NODE_ERROR; });
  EXPECT_EQ(error.w, 1);
  EXPECT_EQ(std::abs(error.l), 10054);
  EXPECT_EQ(notices.front(), (Notice{WM_LP_LINK_DOWN, 0, 0}));
  // Connected again (the station ID is the same, so no caption refresh).
  ASSERT_TRUE(seen({WM_LP_LINK_UP, 0, 0}));
  ASSERT_TRUE(seen({WM_LP_CONNECTED, 0, 0}));
  EXPECT_EQ(std::count(notices.begin(), notices.end(), Notice{WM_LP_CONNECTED, 1, 0}), 0);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return node.links(kPort) == 2 && node.linked(kPort); }));
  const std::string data = "AFTER\n";
  ASSERT_TRUE(node.send(kPort, Bytes(data.begin(), data.end())));
  std::vector<std::string> got;
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    for (auto& l : drain()) got.push_back(l);
    return !got.empty();
  }));
  EXPECT_EQ(got, std::vector<std::string>{"AFTER"});
}

TEST_F(BrellanTest, MissingRowIsFatal) {
  server = std::make_unique<BrellanApplication>();
  std::vector<bus::Value> args{std::string("caption"), static_cast<std::int32_t>(client.handle()), std::int32_t{77},
                               std::int32_t{0}, std::int32_t{0}};
  call("StartBrellan", args);
  ASSERT_TRUE(seen({WM_LP_FATAL_ERROR, 0, 0}));
  EXPECT_EQ(node.links(kPort), 0);
  std::vector<bus::Value> count{std::int32_t{5}};
  call("GetLPDisplayString", count);
  EXPECT_EQ(count[0].toLong(), -1);
}

TEST_F(BrellanTest, UnwritableEchoFolderTurnsEchoOff) {
  // The echo folder is a file: nothing can be written below it.
  fs::remove_all(install + "EchoPrint");
  std::ofstream(install + "EchoPrint") << "not a folder";
  start();
  ASSERT_TRUE(seen({WM_LP_CONNECTED, 0, 0}));
  std::vector<bus::Value> on{std::int16_t{1}};
  call("SetEchoToFile", on);
  const std::string data = "ECHOED\n";
  ASSERT_TRUE(node.send(kPort, Bytes(data.begin(), data.end())));
  ASSERT_TRUE(seen({WM_LP_ECHO_FILE_OFF, 0, 0}));
  // The display still gets the line.
  std::vector<std::string> got;
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    for (auto& l : drain()) got.push_back(l);
    return !got.empty();
  }));
  EXPECT_EQ(got, std::vector<std::string>{"ECHOED"});
}

// An echo file that cannot be written, whether it cannot be opened (its
// folder is a file) or only its writes fail (a full disk): the client is
// told once and the message log says why once, however many passes meet it;
// the failure never becomes a line of the capture. A file that cannot be
// opened turns echo off and the log counts the lines that went; a close
// while writes fail counts the lines not written.
TEST_F(BrellanTest, AnUnwritableCaptureIsSaidOnceAndNeverWrittenIntoIt) {
  ASSERT_EQ(testsupport::runProgram(testsupport::installedProgram("Mossel"), {"/REGSERVER"}).exitCode, 0);
  const std::string ring = ringlog::ringFilePath(install);
  const auto ringCount = [&](const std::string& text) {
    int n = 0;
    ringlog::forEachRecord(ring, [&](std::string_view r) { n += r.find(text) != std::string_view::npos; });
    return n;
  };
  constexpr std::size_t kFull = 1 << 20;
  std::optional<testsupport::FileSizeLimit> full;
  std::string file;
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    Notice notice;
    std::string logged;
  };
  const Case cases[] = {
      {"folder is a file",
       [&] {
         fs::remove_all(install + "EchoPrint");
         std::ofstream(install + "EchoPrint") << "not a folder";
       },
       {WM_LP_ECHO_FILE_OFF, 0, 0}, "1 lines of the echo file were not written (Not a directory): "},
      {"full disk",
       [&] {
         std::ofstream(file) << std::string(kFull, 'x');
         full.emplace(kFull);
       },
       {WM_LP_ECHO_FILE_ERROR, EFBIG, 0}, "Echo file not written (File too large): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    fs::remove(install + "EchoPrint");
    fs::create_directories(install + "EchoPrint");
    start();
    ASSERT_TRUE(seen({WM_LP_CONNECTED, 0, 0}));
    std::vector<bus::Value> on{std::int16_t{1}};
    call("SetEchoToFile", on);
    file = call("GetCurrentEchoFilePath").toString();
    c.breakIt();
    ASSERT_TRUE(node.send(kPort, Bytes{'O', 'N', 'E', '\n'}));
    ASSERT_TRUE(seen(c.notice));
    // Several passes later, still once.
    ASSERT_TRUE(passes(8));
    EXPECT_EQ(std::count(notices.begin(), notices.end(), c.notice), 1);
    const auto records = [&] {
      std::vector<std::string> r;
      ringlog::forEachRecord(ring, [&](std::string_view t) { r.emplace_back(t); });
      return ::testing::PrintToString(r);
    };
    EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(c.logged) > 0; })) << c.logged << records();
    EXPECT_EQ(ringCount(c.logged), 1);
    if (c.notice.msg == WM_LP_ECHO_FILE_ERROR) {
      // Room again: the line goes in, and nothing else.
      full.reset();
      ASSERT_TRUE(testsupport::pumpUntil([&] { return fs::file_size(file) > kFull; }));
      ASSERT_TRUE(passes(4));
      std::ifstream in(file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      // It starts on a new line: what it found ends without one.
      EXPECT_EQ(text.str(), std::string(kFull, 'x') + "\r\nONE\r\n");
      // Full again two bytes on, and closed while it is: the close cuts the
      // line it could not finish and counts what is lost.
      full.emplace(fs::file_size(file) + 2);
      ASSERT_TRUE(node.send(kPort, Bytes{'T', 'W', 'O', '\n'}));
      ASSERT_TRUE(testsupport::pumpUntil([&] { return std::count(notices.begin(), notices.end(), c.notice) == 2; }));
      call("CloseServerApp");
      full.reset();
      EXPECT_TRUE(testsupport::pumpUntil(
          [&] { return ringCount(" 1 lines of the echo file were not written (File too large): ") == 1; }))
          << records();
      std::ifstream after(file, std::ios::binary);
      std::stringstream kept;
      kept << after.rdbuf();
      EXPECT_EQ(kept.str(), std::string(kFull, 'x') + "\r\nONE\r\n");
    }
    server.reset();
  }
  const pid_t logServer = bus::Bus::session().processOf(QStringLiteral("com.brakmoor.vor.Mossel"), std::chrono::seconds(2));
  if (logServer > 0) ::kill(logServer, SIGTERM);
}

// A client lists its own lines for the echo file as soon as it has switched
// echo on, which may be before it starts the server: they wait for the start
// (the row names the file) instead of failing to open and switching echo off.
TEST_F(BrellanTest, EchoLinesListedBeforeTheStartWaitForIt) {
  server = std::make_unique<BrellanApplication>();
  std::vector<bus::Value> on{std::int16_t{1}};
  call("SetEchoToFile", on);
  std::vector<bus::Value> line{std::string("BEFORE START")};
  call("AddToEchoFileList", line);
  // Several of the server's echo passes go by unstarted.
  ASSERT_TRUE(passes(8));
  std::vector<bus::Value> args{std::string("caption"), static_cast<std::int32_t>(client.handle()), kEmulatorId,
                               std::int32_t{0}, std::int32_t{0}};
  call("StartBrellan", args);
  ASSERT_TRUE(seen({WM_LP_CONNECTED, 0, 0}));
  const std::string path = call("GetCurrentEchoFilePath").toString();
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str() == "BEFORE START\r\n";
  })) << path;
  EXPECT_EQ(std::count_if(notices.begin(), notices.end(), [](const Notice& n) { return n.msg == WM_LP_ECHO_FILE_OFF; }),
            0);
}

// The built server as a client creates it: a process of its own per
// object, under its own bus name, gone when its object is released.
TEST_F(BrellanTest, OneProcessPerObjectEndingWithItsClient) {
  // The servers run in real time: the bounds on this process's clock (each
  // server's start, each call, the node's wait for a hello) wait for them
  // however long a busy machine keeps them.
  const testsupport::LoopClock::Paused held(clock);
  const auto reg = testsupport::runProgram(testsupport::installedProgram("Brellan"), {"-RegServer"});
  ASSERT_EQ(reg.exitCode, 0) << reg.err;
  auto first = bus::Object::create(kProgId);
  auto second = bus::Object::create(kProgId);
  std::vector<pid_t> senders;
  windows::Window other("other", [&](std::uint32_t m, std::int64_t, std::int64_t) {
    if (m == WM_LP_STARTED) senders.push_back(windows::messageSender());
    return true;
  });
  std::vector<bus::Value> args{std::string("caption"), static_cast<std::int32_t>(client.handle()), kEmulatorId,
                               std::int32_t{0}, std::int32_t{0}};
  client = windows::Window("client", [&](std::uint32_t m, std::int64_t w, std::int64_t l) {
    notices.push_back({m, w, l});
    if (m == WM_LP_STARTED) senders.push_back(windows::messageSender());
    return true;
  });
  args[1] = static_cast<std::int32_t>(client.handle());
  first.callRef("StartBrellan", args);
  ASSERT_TRUE(seen({WM_LP_CONNECTED, 0, 0}));
  ASSERT_EQ(senders.size(), 1u);
  const pid_t pid = senders[0];
  EXPECT_NE(pid, ::getpid());
  EXPECT_EQ(bus::Bus::session().processOf(QString("com.brakmoor.vor.Brellan.p%1").arg(pid)), pid);
  args[1] = static_cast<std::int32_t>(other.handle());
  second.callRef("StartBrellan", args);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return senders.size() == 2; }));
  EXPECT_NE(senders[1], pid);

  const std::string data = "FROM THE NODE\n";
  ASSERT_TRUE(node.send(kPort, Bytes(data.begin(), data.end())));
  std::string line;
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    std::vector<bus::Value> count{std::int32_t{0}};
    line = first.callRef("GetLPDisplayString", count).toString();
    return count[0].toLong() != -1;
  }));
  EXPECT_EQ(line, "FROM THE NODE");

  first.release();
  EXPECT_TRUE(testsupport::pumpUntil([&] { return !testsupport::processRunning(pid); }));
  EXPECT_TRUE(testsupport::processRunning(senders[1]));
  second.call("CloseServerApp");
  EXPECT_TRUE(testsupport::pumpUntil([&] { return !testsupport::processRunning(senders[1]); }));
}

// TERM (a tear-down, the session's end), INT and HUP close the server as
// its client's CloseServerApp does: the lines still waiting for the echo
// file are written and the client is told. The server then serves its
// client on, as a window ending in the same session's end lists its last
// lines: each is in the file as soon as the call returns. Once the client
// lets go, the process ends with exit 0.
TEST_F(BrellanTest, EachStopSignalWritesTheHeldEchoLinesAndTheClientsLastOnes) {
  // As above: the clock waits for the servers.
  const testsupport::LoopClock::Paused held(clock);
  // The stopped server's bound on serving its client outlasts every wait
  // here: it ends because its client has let go, or not at all.
  testsupport::VariableForAWhile drain("VOR_BRELLAN_DRAIN_MS", "600000");
  const auto reg = testsupport::runProgram(testsupport::installedProgram("Brellan"), {"-RegServer"});
  ASSERT_EQ(reg.exitCode, 0) << reg.err;
  // The bus starts its servers detached: as their subreaper this process
  // learns how they end.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // A server keeps an ignore of INT or HUP it inherits (a run started with
  // `&` or nohup); this test is about a server that hears them, so this
  // process passes none on, however it was started.
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGHUP, SIG_DFL);
  const auto fileText = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    notices.clear();
    pid_t pid = 0;
    client = windows::Window("client", [&](std::uint32_t m, std::int64_t w, std::int64_t l) {
      notices.push_back({m, w, l});
      if (m == WM_LP_STARTED) pid = windows::messageSender();
      return true;
    });
    auto object = bus::Object::create(kProgId);
    std::vector<bus::Value> on{std::int16_t{1}};
    object.callRef("SetEchoToFile", on);
    std::vector<bus::Value> args{std::string("caption"), static_cast<std::int32_t>(client.handle()), kEmulatorId,
                                 std::int32_t{0}, std::int32_t{0}};
    object.callRef("StartBrellan", args);
    ASSERT_TRUE(seen({WM_LP_CONNECTED, 0, 0}));
    ASSERT_GT(pid, 0);
    const std::string path = object.call("GetCurrentEchoFilePath").toString();
    std::string expected;
    for (int i = 1; i <= 50; ++i) {
      const std::string text = fmt::format("HELD {} {}", signal, i);
      std::vector<bus::Value> line{text};
      object.callRef("AddToEchoFileList", line);
      expected += text + "\r\n";
    }
    // At once: the server writes its echo lines a few times a second.
    ASSERT_EQ(::kill(pid, signal), 0);
    ASSERT_TRUE(seen({WM_LP_TERMINATING, 0, 0}));
    EXPECT_TRUE(fileText(path).ends_with(expected)) << path;
    for (int i = 1; i <= 3; ++i) {
      const std::string text = fmt::format("LAST {} {}", signal, i);
      std::vector<bus::Value> line{text};
      ASSERT_NO_THROW(object.callRef("AddToEchoFileList", line)) << text;
      expected += text + "\r\n";
      EXPECT_TRUE(fileText(path).ends_with(expected)) << text << " is not in " << path;
    }
    EXPECT_TRUE(testsupport::processRunning(pid)) << "the server ended while its client held its object";
    object.release();
    int status = 0;
    pid_t ended = -1;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return (ended = ::waitpid(pid, &status, WNOHANG)) != 0; }, 60))
        << "Brellan did not end once its client let go";
    ASSERT_EQ(ended, pid) << std::strerror(errno);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                : "exit " + std::to_string(WEXITSTATUS(status)));
    const std::string text = fileText(path);
    EXPECT_TRUE(text.ends_with(expected)) << path;
    EXPECT_EQ(text.find(expected), text.size() - expected.size()) << "a line is in " << path << " twice";
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A client that never lets go: this test executable again (the half below)
// starts its server, waits for the link to come up, writes the server's
// process id into the file the variable names and stops itself (SIGSTOP),
// as a program stopped by its terminal or a debugger is: it holds its
// object and answers nothing, the server's notices included.
constexpr char kStoppedClientVariable[] = "VOR_BRELLAN_TEST_STOPPED_CLIENT";

TEST(BrellanStoppedClientHalf, StartsItsServerAndStops) {
  const char* file = std::getenv(kStoppedClientVariable);
  if (!file) GTEST_SKIP() << "the client half of BrellanTest.AStopEndsTheServerAtItsBoundWhenItsClientIsStopped";
  testsupport::ensureApp();
  bool connected = false;
  windows::Window window("stopped client", [&](std::uint32_t m, std::int64_t w, std::int64_t) {
    if (m == WM_LP_CONNECTED && w == 0) connected = true;
    return true;
  });
  auto object = bus::Object::create(kProgId);
  std::vector<bus::Value> args{std::string("caption"), static_cast<std::int32_t>(window.handle()), kEmulatorId,
                               std::int32_t{0}, std::int32_t{0}};
  object.callRef("StartBrellan", args);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return connected; })) << "the server's link never came up";
  const pid_t server = bus::Bus::session().processOf(object.serverName());
  ASSERT_GT(server, 0);
  const std::string written = std::string(file) + ".part";
  std::ofstream(written) << server << "\n";
  ASSERT_EQ(std::rename(written.c_str(), file), 0) << std::strerror(errno);
  ::raise(SIGSTOP);
  // Resumed only to be ended.
  for (;;) ::pause();
}

// Told to stop while its client is stopped (it holds its object, never
// lets go and answers no notice, the close's notice included), the server
// ends once its bound has passed since the signal, with exit 0, and says
// that its bound ended it. The bound is short here; how soon after the
// signal the end comes is the bus library's test (a manual clock there).
// The close's wait for the stopped client to take its notice outlasts the
// test (VOR_WINDOW_POST_WAIT_MS): only a bound already counting when the
// close begins to wait ends that wait, so a server that sets its bound
// after the close never ends here.
TEST_F(BrellanTest, AStopEndsTheServerAtItsBoundWhenItsClientIsStopped) {
  // As above: the clock waits for the servers.
  const testsupport::LoopClock::Paused held(clock);
  const auto reg = testsupport::runProgram(testsupport::installedProgram("Brellan"), {"-RegServer"});
  ASSERT_EQ(reg.exitCode, 0) << reg.err;
  // The server, started detached by the client, ends as a child of this
  // process, which so learns how.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  ::signal(SIGHUP, SIG_DFL);
  const std::string pidFile = install + "stopped-client-server-pid";
  const std::string serverSaid = install + "server-stderr";
  pid_t client = 0;
  {
    testsupport::VariableForAWhile half(kStoppedClientVariable, pidFile.c_str());
    testsupport::VariableForAWhile drain("VOR_BRELLAN_DRAIN_MS", "500");
    testsupport::VariableForAWhile postWait("VOR_WINDOW_POST_WAIT_MS", "600000");
    testsupport::VariableForAWhile log("VOR_BUS_SERVER_LOG", serverSaid.c_str());
    const auto started = launch::start(fs::read_symlink("/proc/self/exe").string(),
                                       {"--gtest_filter=BrellanStoppedClientHalf.StartsItsServerAndStops"});
    ASSERT_TRUE(started) << started.message;
    client = started.pid;
  }
  testsupport::KilledAtEnd ended{client, true};
  pid_t server = 0;
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    std::ifstream in(pidFile);
    return static_cast<bool>(in >> server);
  })) << "the client never said which process serves it";
  ASSERT_TRUE(testsupport::pumpUntil([&] { return testsupport::processStopped(client); }))
      << "the client never stopped";
  ASSERT_EQ(::kill(server, SIGHUP), 0);
  EXPECT_EQ(testsupport::waitForEnd(server), "exit 0")
      << "Brellan (process " << server << ") with its client stopped: its bound did not end the close's wait";
  std::ifstream in(serverSaid);
  const std::string said((std::istreambuf_iterator<char>(in)), {});
  std::smatch endSaid;
  ASSERT_TRUE(std::regex_search(
      said, endSaid, std::regex("Brellan: ended ([0-9]+) ms after the stop with 1 object still held by its client\n")))
      << "the server did not say that its bound ended it: " << said;
  EXPECT_GE(std::stoll(endSaid[1].str()), 500) << "the server ended before its bound: " << said;
}

// A client's window in a process of its own, as a client's window is: this
// test executable again (the half below) shows it, writes its handle into
// the file the variable names, and waits to be ended.
constexpr char kWindowHalfVariable[] = "VOR_BRELLAN_TEST_WINDOW_HALF";

TEST(BrellanWindowHalf, ShowsAWindowUntilEnded) {
  const char* file = std::getenv(kWindowHalfVariable);
  if (!file) GTEST_SKIP() << "the window half of BrellanTest.AClientLettingGoInTheStopsCloseEndsTheObjectAfterIt";
  testsupport::ensureApp();
  windows::Window window("client window", [](std::uint32_t, std::int64_t, std::int64_t) { return true; });
  const std::string written = std::string(file) + ".part";
  std::ofstream(written) << window.handle() << "\n";
  ASSERT_EQ(std::rename(written.c_str(), file), 0) << std::strerror(errno);
  // The window's posts are taken on a thread of the window library.
  for (;;) ::pause();
}

// A session's end closes the client in the same instant as the server: the
// client's release comes while the stop's close waits (for the client's
// window to take the close's notice), and is served in that wait. The
// release counts at once, so the server's end rule sees it; the object
// itself goes only after its close, and a line the client lists in that
// wait is in the echo file with the held ones.
TEST_F(BrellanTest, AClientLettingGoInTheStopsCloseEndsTheObjectAfterIt) {
  const std::string handleFile = install + "client-window";
  pid_t windowProcess = 0;
  {
    testsupport::VariableForAWhile half(kWindowHalfVariable, handleFile.c_str());
    const auto started =
        launch::start(fs::read_symlink("/proc/self/exe").string(), {"--gtest_filter=BrellanWindowHalf.*"});
    ASSERT_TRUE(started) << started.message;
    windowProcess = started.pid;
  }
  testsupport::KilledAtEnd ended{windowProcess};
  windows::Handle window = 0;
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    std::ifstream in(handleFile);
    return static_cast<bool>(in >> window);
  })) << "the window half never said its window";

  // Served as the program serves it, in this process on a connection of its
  // own; this process is its client.
  struct Counted : BrellanApplication {
    explicit Counted(int& gone) : gone(gone) {}
    ~Counted() override { ++gone; }
    int& gone;
  };
  int gone = 0;
  bus::ServedClass served = brellanClass({});
  served.create = [&gone] { return std::make_unique<Counted>(gone); };
  auto serverBus = bus::Bus::open();
  auto server = std::make_unique<bus::Server>("Brellan", bus::ClassKind::SingleUse,
                                              std::vector<bus::ServedClass>{served}, *serverBus);
  ASSERT_TRUE(server->start());
  auto object = bus::Object::createOn(server->busName(), kProgId);
  std::vector<bus::Value> on{std::int16_t{1}};
  object.callRef("SetEchoToFile", on);
  std::vector<bus::Value> args{std::string("caption"), static_cast<std::int32_t>(window), kEmulatorId,
                               std::int32_t{0}, std::int32_t{0}};
  object.callRef("StartBrellan", args);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return object.call("GetStationId").toString() == "NEM01"; }))
      << "the server's link never came up";
  const std::string path = object.call("GetCurrentEchoFilePath").toString();
  std::string expected;
  const auto list = [&](const std::string& text) {
    std::vector<bus::Value> line{text};
    object.callRef("AddToEchoFileList", line);
    expected += text + "\r\n";
  };
  for (int i = 1; i <= 3; ++i) list(fmt::format("HELD {}", i));

  // What the program does on a stop signal, with the client's last line and
  // its release due in the close's first wait.
  bool endRuleRan = false;
  server->endOnceClientsGo(std::chrono::minutes(10), std::nullopt, [&] { endRuleRan = true; });
  bool released = false;
  int goneInTheWait = -1;
  bus::detail::Apartment::instance().post([&] {
    list("IN THE WAIT");
    object.release();
    // Served in this wait, which the event loop must not run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(testsupport::kLongWaitSeconds);
    while (server->objectCount() != 0 && std::chrono::steady_clock::now() < until)
      bus::detail::Apartment::instance().pause(std::chrono::milliseconds(10));
    released = server->objectCount() == 0;
    goneInTheWait = gone;
  });
  ASSERT_TRUE(BrellanApplication::closeAll());
  ASSERT_TRUE(released) << "the client's release was not served in the close's wait";
  EXPECT_EQ(goneInTheWait, 0) << "the object went inside its close's wait";
  EXPECT_EQ(gone, 0) << "the object went while its close ran";
  EXPECT_TRUE(endRuleRan) << "the end rule did not count the release";
  EXPECT_TRUE(testsupport::pumpUntil([&] { return gone == 1; })) << "the object never went";
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, expected) << path;
}

// After the close a line the client lists is written while the call runs,
// or the call fails with the echo failure's text and the line goes: the
// client can say it, and no later write puts it in the file after all.
TEST_F(BrellanTest, AfterTheStopEachListedLineIsWrittenOrTheCallFails) {
  // The message log server the failure is said to runs before the full
  // disk: a process started under it would inherit the limit.
  ASSERT_EQ(testsupport::runProgram(testsupport::installedProgram("Mossel"), {"/REGSERVER"}).exitCode, 0);
  msglog::MessageLog logClient(msglog::kEmulation);
  ASSERT_TRUE(logClient.log("before the full disk")) << logClient.lastError();
  start();
  ASSERT_TRUE(seen({WM_LP_CONNECTED, 0, 0}));
  std::vector<bus::Value> on{std::int16_t{1}};
  call("SetEchoToFile", on);
  const std::string path = call("GetCurrentEchoFilePath").toString();
  call("CloseServerApp");
  ASSERT_TRUE(seen({WM_LP_TERMINATING, 0, 0}));
  const auto list = [&](const std::string& text) {
    std::vector<bus::Value> line{text};
    call("AddToEchoFileList", line);
  };
  const auto fileText = [&] {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  list("AFTER ONE");
  ASSERT_EQ(fileText(), "AFTER ONE\r\n");
  {
    // A full disk.
    testsupport::FileSizeLimit full(fs::file_size(path));
    try {
      list("AFTER TWO");
      ADD_FAILURE() << "a line the full disk refused was taken without a word";
    } catch (const bus::Error& e) {
      EXPECT_EQ(e.number(), kEchoLineNotWritten);
      EXPECT_NE(std::string(e.what()).find(echo::notWrittenText("File too large", path)), std::string::npos)
          << e.what();
    }
  }
  const std::string said = echo::notWrittenText("File too large", path);
  int logged = 0;
  EXPECT_TRUE(testsupport::pumpUntil([&] {
    logged = 0;
    ringlog::forEachRecord(ringlog::ringFilePath(install),
                           [&](std::string_view r) { logged += r.find(said) != std::string_view::npos; });
    return logged > 0;
  })) << "the message log never said: " << said;
  EXPECT_EQ(logged, 1);
  list("AFTER THREE");
  EXPECT_EQ(fileText(), "AFTER ONE\r\nAFTER THREE\r\n");
  // With echo to file off nothing can take a line.
  std::vector<bus::Value> off{std::int16_t{0}};
  call("SetEchoToFile", off);
  try {
    list("AFTER FOUR");
    ADD_FAILURE() << "a line listed with echo to file off was taken without a word";
  } catch (const bus::Error& e) {
    EXPECT_EQ(e.number(), kEchoLineNotWritten);
  }
  EXPECT_EQ(fileText(), "AFTER ONE\r\nAFTER THREE\r\n");
  logClient.close();
  const pid_t logServer = bus::Bus::session().processOf(QStringLiteral("com.brakmoor.vor.Mossel"), std::chrono::seconds(2));
  if (logServer > 0) ::kill(logServer, SIGTERM);
}

}  // namespace
}  // namespace vor::brellan
