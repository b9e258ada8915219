// The node connection status service end to end: real Stennet processes on
// the test's own bus, asking simulated nodes on loopback addresses and
// writing failures into a scratch install's ring file; its registration
// switches and its systemd user unit.
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "executive_services/common/ring_log.h"
#include "executive_services/tests/install_fixture.h"
#include "platform/bus/bus.h"
#include "platform/bus/class_table.h"
#include "platform/bus/object.h"
#include "platform/settings/settings.h"
#include "testing/nemsim/query_service.h"
#include "testing/nemsim/scenario.h"
#include "testing/support/app_support.h"

namespace fs = std::filesystem;
using vor::bus::Object;
using vor::bus::Value;
using vor::testsupport::processRunning;
using vor::testsupport::pumpUntil;

namespace {

// Tests create the server by this class id and by the ids "Zep.ConnectionStatus" and
// "Zep.ConnectionStatus.1", so the registration done in SetUp has to cover all three.
const char kClassId[] = "{D235731E-AEF8-11D6-AE19-0050040BDA13}";
// Must equal the bus name the server owns; with another name serverPid would find no owner and
// return 0.
const char kBusName[] = "com.brakmoor.vor.Stennet";
// Expected as the address of a free port, which has an answer but no holder. Ports without an
// answer leave the address output untouched instead.
const char kNoAddress[] = "---.---.---.---";

// Asks the bus daemon which process owns the name. An invalid reply, as when nobody owns it,
// becomes 0, which callers treat as no server.
qint64 serverPid() {
  auto reply = vor::bus::Bus::session().connection().interface()->servicePid(kBusName);
  return reply.isValid() ? static_cast<qint64>(reply.value()) : 0;
}

std::string escaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A file that cannot be opened reads as an empty string, so callers check for existence first
// where the difference matters.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// "MM/dd/yyyy hh:mm:ss tt" as the status service stamps its lines.
const std::string& kStamp = vor::execsvc::testing::kStampPattern;

class StennetTest : public ::testing::Test {
 protected:
  // The scratch install has to exist before the class is registered. A fatal failure inside
  // makeScratchInstall returns from that helper alone, hence the HasFatalFailure check before its
  // results are used.
  void SetUp() override {
    vor::testsupport::ensureApp();
    // A node that never answers holds a run for this long per wait.
    ::setenv("VOR_STENNET_NODE_WAIT_MS", "300", 1);
    vor::execsvc::testing::ScratchInstall scratch;
    vor::execsvc::testing::makeScratchInstall(scratch);
    if (HasFatalFailure()) return;
    install = scratch.folder;
    ring = scratch.ring;
    ASSERT_EQ(stennet({"/REGSERVER"}), 0);
  }

  // VOR_BIN_DIR has to be set in the environment: a std::string cannot be built from the null
  // pointer getenv gives otherwise.
  static std::string program() { return std::string(std::getenv("VOR_BIN_DIR")) + "/Stennet"; }

  // Blocks until the process ends and gives its exit code. Qt reports a crash or a failed start as
  // a negative number, so comparing with 0 catches those as well.
  static int stennet(const QStringList& args) {
    return QProcess::execute(QString::fromStdString(program()), args);
  }

  // NEMA: port 50020 held by a desk, 50030 free, Lyr2 channels 50441 and
  // 50443 held.
  std::unique_ptr<vor::nemsim::QueryService> answeringNode() {
    // The service listens on the loopback address; the 10.0.0.x addresses in the scenario are just
    // text carried in its answer. Failures are reported with EXPECT because ASSERT needs a
    // function returning void.
    auto node = std::make_unique<vor::nemsim::QueryService>(vor::nemsim::uniqueLoopbackAddress());
    std::string error;
    EXPECT_TRUE(node->start(&error)) << error;
    auto scenario = vor::nemsim::parseScenario(
        "node NEMA 10.0.0.1\n"
        "port 50020 10.0.0.5 WS-ONE DESK\n"
        "lyr2 50441 10.0.0.6 CONSOLE ONE\n"
        "lyr2 50443 10.0.0.7 CONSOLE THREE\n");
    EXPECT_TRUE(scenario.ok) << scenario.error;
    // The parsed scenario becomes the body the node answers with. The tests compare against its
    // names, ports and addresses literally, so both sides have to change together.
    node->setStatusBody(scenario.scenario.statusBody());
    return node;
  }

  // The callback receives a view of each record, which is copied into a string so that the lines
  // outlive the walk through the ring file.
  std::vector<std::string> ringLines() const {
    std::vector<std::string> r;
    vor::ringlog::forEachRecord(ring, [&](std::string_view t) { r.emplace_back(t); });
    return r;
  }

  // The call to GetAllNemInfo has to come first: IsDataReady also answers -1 on a server that has
  // not run yet, so waiting alone would return at once. The ASSERT ends this helper but not the
  // calling test.
  static void runAndWait(const Object& status) {
    EXPECT_EQ(status.call("GetAllNemInfo", {std::int32_t{0}}), Value(std::int32_t{-1}));
    ASSERT_TRUE(pumpUntil([&] { return status.call("IsDataReady") == Value(std::int16_t{-1}); }));
  }

  std::string install, ring;
};

// The status is the call's return value; the other three are the by-reference arguments as they
// stand after the call.
struct Outputs {
  Value status;
  Value connected, description, address;
};

// The three outputs follow node, address and port, so they sit at indexes 3 to 5, and a caller's
// own list must hold three values. The default -1 differs from both 0 (free) and 1 (held), so an
// output left unwritten shows.
Outputs isDeviceConnected(const Object& o, const std::string& node, std::int32_t port,
                          std::vector<Value> outputs = {std::int32_t{-1}, "", ""}) {
  std::vector<Value> args{node, "10.0.0.1", port};
  args.insert(args.end(), outputs.begin(), outputs.end());
  Value status = o.callRef("IsDeviceConnected", args);
  return {status, args[3], args[4], args[5]};
}

}  // namespace

// Covers three outcomes in one run: a node that answers, one that accepts but stays silent, and an
// address where the connection is refused.
TEST_F(StennetTest, ARunOverAnsweringSilentAndRefusingNodes) {
  auto answering = answeringNode();
  auto silent = std::make_unique<vor::nemsim::QueryService>(vor::nemsim::uniqueLoopbackAddress());
  ASSERT_TRUE(silent->start());
  silent->setFault(vor::nemsim::QueryFault::Silence);
  const std::string refusing = vor::nemsim::uniqueLoopbackAddress();  // nothing listens there

  Object status = Object::create(kClassId);
  // The load order matters: the ring lines are checked below in the order the nodes were queried,
  // the silent one before the refusing one.
  for (const auto& [id, address] : {std::pair{"1", answering->address()}, std::pair{"2", silent->address()},
                                    std::pair{"3", refusing}})
    status.call("LoadNems", {id, address});
  EXPECT_EQ(status.call("GetAllNemInfo", {std::int32_t{0x1234}}), Value(std::int32_t{-1}));
  // Read right after the start, while the silent node still holds the run open for its wait; with
  // quick nodes alone the run could already be over.
  EXPECT_EQ(status.call("IsDataReady"), Value(std::int16_t{0}));
  ASSERT_TRUE(pumpUntil([&] { return status.call("IsDataReady") == Value(std::int16_t{-1}); }));

  // A typer port held and one free.
  auto held = isDeviceConnected(status, "NEMA", 50020);
  // Status 0 says the call had a finished run to look in; whether the port is held is told by the
  // connected output, 1 here and 0 for the free port.
  EXPECT_EQ(held.status, Value(std::int32_t{0}));
  EXPECT_EQ(held.connected, Value(std::int32_t{1}));
  EXPECT_EQ(held.description, Value("WS-ONE DESK"));
  EXPECT_EQ(held.address, Value("10.0.0.5"));
  auto free = isDeviceConnected(status, "NEMA", 50030);
  EXPECT_EQ(free.connected, Value(std::int32_t{0}));
  EXPECT_EQ(free.description, Value(""));
  EXPECT_EQ(free.address, Value(kNoAddress));

  // The four channels of the Lyr2 group at 50440.
  const struct {
    std::int32_t port;
    std::int32_t connected;
    const char* description;
    const char* address;
  } channels[] = {{50440, 0, "", kNoAddress},
                  {50441, 1, "CONSOLE ONE", "10.0.0.6"},
                  {50442, 0, "", kNoAddress},
                  {50443, 1, "CONSOLE THREE", "10.0.0.7"}};
  // 50440 and 50442 are absent from the scenario and still get an answer as free channels, because
  // the group has four places whether or not they are held.
  for (const auto& c : channels) {
    auto a = isDeviceConnected(status, "NEMA", c.port);
    EXPECT_EQ(a.status, Value(std::int32_t{0})) << c.port;
    EXPECT_EQ(a.connected, Value(c.connected)) << c.port;
    EXPECT_EQ(a.description, Value(c.description)) << c.port;
    EXPECT_EQ(a.address, Value(c.address)) << c.port;
  }

  // The failed nodes left their lines, in the order queried, and no record.
  const auto lines = ringLines();
  // Exactly two: the node that answered writes no line.
  ASSERT_EQ(lines.size(), 2u);
  // On Linux 110 is ETIMEDOUT, the silent node's expired wait, and 111 is ECONNREFUSED, the
  // address without a listener. regex_match has to cover the whole line, including the two spaces
  // after the stamp.
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex("ZepStatus: " + kStamp + "  Recv Err = 110 IPAddr = " + escaped(silent->address()))))
      << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex("ZepStatus: " + kStamp + "  Connect Err = 111 IPAddr = " + escaped(refusing))))
      << lines[1];
  // Six ports were asked about above, yet the node saw a single request: lookups read the finished
  // run's result and do not go back to the node.
  EXPECT_EQ(answering->requests().size(), 1u);
}

// The outputs start with recognisable values, so that a write shows even where the service would
// have written an empty text or a 0.
TEST_F(StennetTest, OutputsAreWrittenOnlyWhenThereIsAnAnswerAndAPlaceForIt) {
  auto node = answeringNode();
  Object status = Object::create("Zep.ConnectionStatus");

  // No run yet: -1, and nothing else changes.
  auto before = isDeviceConnected(status, "NEMA", 50020, {std::int32_t{-1}, "keep", "keep too"});
  EXPECT_EQ(before.status, Value(std::int32_t{-1}));
  EXPECT_EQ(before.connected, Value(std::int32_t{-1}));
  EXPECT_EQ(before.description, Value("keep"));
  EXPECT_EQ(before.address, Value("keep too"));

  status.call("LoadNems", {"1", node->address()});
  runAndWait(status);

  // Ports without an answer: outside the plan, channels that do not exist,
  // the node's own port, a node that was not asked, a name in lower case.
  const std::pair<const char*, std::int32_t> silentCases[] = {
      {"NEMA", 50444}, {"NEMA", 50449}, {"NEMA", 50550}, {"NEMA", 50025}, {"NEMA", 50640},
      {"NEMA", 49999}, {"NEMA", -1},    {"NEMX", 50020}, {"nema", 50020}};
  // Status is 0 although nothing is known about these ports. A caller tells this from a free port
  // by the connected output, which stays -1 here and would be 0 there.
  for (const auto& [name, port] : silentCases) {
    auto a = isDeviceConnected(status, name, port, {std::int32_t{-1}, "keep", "keep too"});
    EXPECT_EQ(a.status, Value(std::int32_t{0})) << name << " " << port;
    EXPECT_EQ(a.connected, Value(std::int32_t{-1})) << name << " " << port;
    EXPECT_EQ(a.description, Value("keep")) << name << " " << port;
    EXPECT_EQ(a.address, Value("keep too")) << name << " " << port;
  }

  // Texts passed as Missing stay Missing; the state still comes back.
  auto partial = isDeviceConnected(status, "NEMA", 50020, {std::int32_t{-1}, Value::missing(), Value::missing()});
  EXPECT_EQ(partial.connected, Value(std::int32_t{1}));
  EXPECT_TRUE(partial.description.isMissing());
  EXPECT_TRUE(partial.address.isMissing());
  // Outputs left off altogether.
  std::vector<Value> three{"NEMA", "", std::int32_t{50020}};
  // Called directly because isDeviceConnected reads indexes 3 to 5, which this list lacks. The
  // list keeps its three entries: omitted outputs are not appended.
  EXPECT_EQ(status.callRef("IsDeviceConnected", three), Value(std::int32_t{0}));
  EXPECT_EQ(three.size(), 3u);
}

TEST_F(StennetTest, BadCallsFailWithTheirErrorAndTheServerGoesOn) {
  Object status = Object::create(kClassId);
  // Read from the table, 450 goes with a wrong argument count, 13 with a wrong type, 94 with Null,
  // 449 with Missing in a required place, 6 with a number too large for 32 bits (1e12) and 438
  // with an unknown member.
  struct Case {
    const char* member;
    std::vector<Value> args;
    long number;
  } cases[] = {
      {"LoadNems", {"1"}, 450},
      {"LoadNems", {"1", "10.0.0.1", "x"}, 450},
      {"LoadNems", {vor::values::Variant::null(), "10.0.0.1"}, 94},
      {"LoadNems", {std::int32_t{1}, "10.0.0.1"}, 13},
      {"GetAllNemInfo", {}, 450},
      {"GetAllNemInfo", {"window"}, 13},
      {"IsDeviceConnected", {"NEMA", "10.0.0.1"}, 450},
      {"IsDeviceConnected", {"NEMA", "10.0.0.1", "50020"}, 13},
      {"IsDeviceConnected", {"NEMA", "10.0.0.1", 1e12}, 6},
      {"IsDeviceConnected", {vor::values::Variant::null(), "10.0.0.1", std::int32_t{50020}}, 94},
      {"IsDeviceConnected", {"NEMA", "10.0.0.1", Value::missing()}, 449},
      {"IsDataReady", {std::int32_t{1}}, 450},
      {"IsConnected", {}, 438},
  };
  for (const auto& c : cases) {
    // A call that does not throw is recorded without ending the loop, so one wrong case does not
    // hide the later ones.
    try {
      status.call(c.member, c.args);
      ADD_FAILURE() << c.member << " with " << c.args.size() << " arguments did not fail";
    } catch (const vor::bus::Error& e) {
      EXPECT_EQ(e.number(), c.number) << c.member << ": " << e.text();
    }
  }
  // Members can also be called by number: 5 is refused, while 4 still answers, which shows the
  // server outlived the failures above.
  EXPECT_THROW(status.call(vor::bus::DispId{5}), vor::bus::Error);
  EXPECT_EQ(status.call(vor::bus::DispId{4}), Value(std::int16_t{-1}));
}

TEST_F(StennetTest, ObjectsShareOneProcessWhichEndsWithTheLastRelease) {
  auto node = answeringNode();
  Object loader = Object::create(kClassId);
  Object reader = Object::create("Zep.ConnectionStatus.1");
  const qint64 pid = serverPid();
  // A pid of 0 would mean no owner was found and would make the checks on the running process
  // below meaningless.
  ASSERT_GT(pid, 0);
  EXPECT_EQ(loader.serverName(), reader.serverName());

  // What one object loads and runs, the other reads.
  loader.call("LoadNems", {"1", node->address()});
  // One object loads the node and the other starts the run, so this works only if the list and the
  // result belong to the process, not to the object.
  reader.call("GetAllNemInfo", {std::int32_t{0}});
  ASSERT_TRUE(pumpUntil([&] { return loader.call("IsDataReady") == Value(std::int16_t{-1}); }));
  EXPECT_EQ(isDeviceConnected(reader, "NEMA", 50020).description, Value("WS-ONE DESK"));

  loader.release();
  EXPECT_EQ(reader.call("IsDataReady"), Value(std::int16_t{-1}));
  EXPECT_TRUE(processRunning(pid));
  reader.release();
  // The process ends some time after the release returns, so its end is waited for rather than
  // checked once.
  ASSERT_TRUE(pumpUntil([&] { return !processRunning(pid); })) << "Stennet did not end";
}

TEST_F(StennetTest, ServiceSwitchInstallsAUnitThatSystemdAccepts) {
  const std::string unit = std::string(std::getenv("XDG_CONFIG_HOME")) + "/systemd/user/Stennet.service";
  ASSERT_EQ(stennet({"-Service"}), 0);
  ASSERT_TRUE(fs::exists(unit));
  const std::string text = readFile(unit);
  // The closing newline in the searched text makes sure nothing follows the switch, and the quotes
  // keep a path with spaces as one word.
  EXPECT_NE(text.find("ExecStart=\"" + program() + "\" -RunService\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"VOR_REGISTRY=" + std::string(std::getenv("VOR_REGISTRY")) + "\""), std::string::npos)
      << text;
  EXPECT_NE(text.find("Type=notify"), std::string::npos);
  // systemd replaces %t with the runtime directory, so the unit has no fixed user id in its bus
  // address. User= is absent because a user manager already runs its units as that user.
  EXPECT_NE(text.find("unix:path=%t/bus"), std::string::npos);
  EXPECT_EQ(text.find("User="), std::string::npos);
  ASSERT_TRUE(vor::bus::ClassTable::find(kClassId));

  // A negative result means the tool could not be started or crashed. The skip leaves the test
  // here, so the switches further down are tried only where systemd-analyze runs.
  if (QProcess::execute(QStringLiteral("systemd-analyze"), {QStringLiteral("--version")}) < 0) {
    GTEST_SKIP() << "systemd-analyze is not installed: the unit file was not verified";
  }
  QProcess verify;
  verify.start(QStringLiteral("systemd-analyze"), {"--user", "verify", QString::fromStdString(unit)});
  ASSERT_TRUE(verify.waitForFinished(60000));
  EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardError().toStdString();

  // Back to a local server: the unit goes, the class stays.
  ASSERT_EQ(stennet({"/RegServer"}), 0);
  EXPECT_FALSE(fs::exists(unit));
  EXPECT_TRUE(vor::bus::ClassTable::find(kClassId));
  // Unregistering removes both.
  ASSERT_EQ(stennet({"/SERVICE"}), 0);
  // Switches are accepted with a slash or a hyphen and in differing letter case, as the calls in
  // this test and in SetUp show.
  ASSERT_EQ(stennet({"-unregserver"}), 0);
  EXPECT_FALSE(fs::exists(unit));
  EXPECT_FALSE(vor::bus::ClassTable::find(kClassId));
}

// Stands in for systemd's notification socket.
class NotifySocket {
 public:
  // Has to be bound before the service starts, or its first message has no receiver. The path must
  // fit sun_path with its terminating zero; a longer one is cut, and path() would then name
  // another file.
  explicit NotifySocket(std::string path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path_.c_str());
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~NotifySocket() { ::close(fd_); }
  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }
  // Every message received so far.
  const std::vector<std::string>& messages() {
    char buffer[4096];
    // The socket does not block, so the loop takes what is queued and stops when recv returns -1.
    // One datagram becomes one entry.
    for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;) messages_.emplace_back(buffer, n);
    return messages_;
  }
  // Drains the socket first and then searches the whole history, so a message read by an earlier
  // call is still found.
  bool received(const std::string& prefix) {
    for (const auto& m : messages())
      if (m.starts_with(prefix)) return true;
    return false;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
  std::vector<std::string> messages_;
};

TEST_F(StennetTest, ServiceReportsReadyOnceItsClassIsServedAndRunsUntilStopped) {
  NotifySocket notify(std::string(std::getenv("VOR_TEST_SCRATCH")) + "/notify");
  ASSERT_TRUE(notify.bound());
  QProcess service;
  auto env = QProcessEnvironment::systemEnvironment();
  // Set in the child's environment alone; the test's own process keeps its variables.
  env.insert("NOTIFY_SOCKET", QString::fromStdString(notify.path()));
  service.setProcessEnvironment(env);
  service.start(QString::fromStdString(program()), {"-RunService"});
  ASSERT_TRUE(service.waitForStarted());

  ASSERT_TRUE(pumpUntil([&] { return notify.received("READY=1"); })) << "no readiness report";
  // Ready means served: creation reaches this process, nothing is started.
  EXPECT_EQ(serverPid(), service.processId());
  Object first = Object::create(kClassId);
  // No run has taken place in this process, and -1 is already the answer.
  EXPECT_EQ(first.call("IsDataReady"), Value(std::int16_t{-1}));
  first.release();
  // A service outlives its objects: the next client finds the same process.
  Object second = Object::create(kClassId);
  EXPECT_EQ(serverPid(), service.processId());
  second.release();

  ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
  // waitForFinished(10) gives QProcess a short turn to notice the end; the state check covers an
  // end seen earlier, for which waitForFinished would return false.
  ASSERT_TRUE(pumpUntil([&] { return service.state() == QProcess::NotRunning || service.waitForFinished(10); }));
  // A process killed by the signal would show CrashExit, so this and the exit code together prove
  // the service handled SIGTERM itself.
  EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(service.exitCode(), 0);
  EXPECT_TRUE(notify.received("STOPPING=1"));
  EXPECT_NE(service.readAllStandardOutput().toStdString().find("Service stopped"), std::string::npos);
}
