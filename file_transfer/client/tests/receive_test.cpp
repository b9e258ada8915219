// The client against server processes: a receive from the simulated node
// started through the common start runs in a new Hoxley process and ends
// through the client's notices and slots; a stranger's notice changes
// nothing; the window after the receive, grabbed. Scripted notice orders
// from the shared recording server (testing/fakes). And the built program on
// the same install.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QPlainTextEdit>

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "file_transfer/client/pemblow/bus_objects.h"
#include "file_transfer/client/tests/pemblow_test_support.h"
#include "platform/settings/user_settings.h"
#include "platform/windows/windows.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/file_transfer.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"
#include "testing/support/screenshot.h"

namespace vor::pemblow::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testsupport::pumpUntil;

// The node's one volume and the later SetVolume call share this id; if they differed, RECV would
// be asked for on a volume the node does not have.
constexpr const char* kVolume = "D00001";

// Writes down the member of every call before it goes to the real object.
class Tap : public AutomationObject {
 public:
  // Keeps a reference to the log, so the vector must outlive the tap. The fixture's `calls` does:
  // the client is a local of the test body and goes before the fixture's members.
  Tap(std::shared_ptr<AutomationObject> inner, std::vector<std::string>& log) : inner_(std::move(inner)), log_(log) {}
  // The name is logged before the call goes on, so a call that throws or ends the server still
  // leaves its mark. Arguments are not logged.
  values::Variant Call(std::string_view member, std::vector<values::Variant> args) override {
    log_.emplace_back(member);
    return inner_->Call(member, std::move(args));
  }
  // Passed through to the real object, because the test compares the server's pid with its own.
  pid_t Process() const override { return inner_->Process(); }

 private:
  std::shared_ptr<AutomationObject> inner_;
  std::vector<std::string>& log_;
};

class AgainstTheServer : public PemblowTest {
 protected:
  void SetUp() override {
    PemblowTest::SetUp();
    // By Qt's default, closing the last visible window asks the application to quit, which would
    // disturb the later tests of this process.
    QApplication::setQuitOnLastWindowClosed(false);
    node = std::make_unique<nemsim::FileTransferNode>(
        std::vector<nemsim::ZepVolume>{{kVolume, {TextZepFile("RECV", {"LINE ONE", "LINE TWO"})}}});
    std::string error;
    // If this fails, the ASSERT leaves SetUp with `ports` null and the test body does not run.
    ports = ServeNode(*node, error);
    ASSERT_TRUE(ports) << error;
    in = Scratch("in");
    fs::create_directories(in);
  }
  void TearDown() override {
    // TearDown runs even after a failed SetUp, hence the null check.
    if (ports) ports->stop();
  }

  ObjectFactory tapped() {
    // The real factory is made once, when the lambda is built, and each object it yields gets its
    // own tap. All taps write into the one `calls`, so the lambda must not outlive the fixture.
    return [this, real = BusObjects()](std::string_view progId) -> std::shared_ptr<AutomationObject> {
      return std::make_shared<Tap>(real(progId), calls);
    };
  }

  // Declared before `ports`, so it is destroyed after them: the ports answer out of this node.
  std::unique_ptr<nemsim::FileTransferNode> node;
  std::unique_ptr<nemsim::DevicePorts> ports;
  std::string in;
  std::vector<std::string> calls;
};

// Posts `msg` to `window` from a process of its own (gdbus), as a stranger.
void postFromAnotherProcess(std::uint32_t window, std::uint32_t msg) {
  QProcess gdbus;
  // The bus name is built from the pid of the window's owner, so a window of process 4242 is
  // reached at a name ending in p4242. The four closing arguments are the window, the message and
  // two zeros.
  gdbus.start(QStringLiteral("gdbus"),
              {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
               QStringLiteral("com.brakmoor.vor.proc.p%1").arg(windows::processOf(window)), QStringLiteral("--object-path"),
               QStringLiteral("/windows"), QStringLiteral("--method"), QStringLiteral("com.brakmoor.vor.Windows.Post"),
               QString::number(window), QString::number(msg), QStringLiteral("0"), QStringLiteral("0")});
  ASSERT_TRUE(gdbus.waitForStarted());
  // Pumps events rather than blocking: the call is addressed to the window's own process, which in
  // this test is the one waiting here, while gdbus waits for its reply.
  ASSERT_TRUE(pumpUntil([&] { return gdbus.state() == QProcess::NotRunning; }));
  ASSERT_EQ(gdbus.exitCode(), 0) << gdbus.readAllStandardError().toStdString();
  // Taken by the broker before gdbus had its answer; handled on the next pass.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The test starts the request through BeginServerRequest and hands the fields to the server object
// itself, without the window's buttons. From SetValidateandConnect on it only pumps events, so
// everything checked after the wait was done by the client in answer to the server's notices.
TEST_F(AgainstTheServer, AReceiveRunsInANewServerAndEndsThroughTheNoticesAndSlots) {
  if (QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty()) GTEST_SKIP() << "gdbus is not installed";
  Client client(tapped(), true);
  const std::int32_t ft = FileTransferEmulator();
  client.state.Main(std::to_string(ft) + ":FILE TRANSFER");
  QApplication::processEvents();
  auto& window = client.window();
  const std::string title = ConfiguredTitle(ft);
  ASSERT_EQ(window.Caption(), title);
  EXPECT_EQ(client.text("txtNemID"), "DEMO-NEM");

  ASSERT_TRUE(client.state.BeginServerRequest(kReceiveRequest, kReceiveRequest, true));
  const pid_t server = client.state.ServerProcess();
  // A pid above zero that is not this process's own shows that the server object lives in a
  // process of its own.
  ASSERT_GT(server, 0);
  ASSERT_NE(server, ::getpid());
  EXPECT_TRUE(client.state.ServerBusy);

  // A stranger's end-of-request notice arms nothing and renames nothing.
  postFromAnotherProcess(window.hWnd(), WM_FT_REQUEST_ENDED);
  // Posted while a real request is running, so the sender is what is left for the client to refuse
  // it by. An armed close slot would end the running server early.
  EXPECT_FALSE(client.state.ServerEvents.armed(kCloseServerSlot));
  EXPECT_EQ(window.Caption(), title);

  // This reference is good only until the request ends: the client then sets TransferServerApp to
  // null, as checked below.
  auto& app = *client.state.TransferServerApp;
  app.Call("SetVolume", {values::Variant(kVolume)});
  app.Call("SetFileName", {values::Variant("RECV")});
  app.Call("SetPassword", {values::Variant("PW")});
  app.Call("SetNTPath", {values::Variant(in + "/")});
  app.Call("SetNTFile", {values::Variant("RECV.TXT")});
  app.Call("SetTransferType", {values::Variant("MANUAL"), values::Variant(kReceiveRequest)});
  app.Call("SetValidateandConnect");

  ASSERT_TRUE(pumpUntil([&] { return client.text("ftStatusBar").starts_with(std::string(kTerminating)); }, 90))
      << client.messages();
  EXPECT_THAT(client.messages(), HasSubstr("Start RECEIVE REQUEST processing at"));
  EXPECT_THAT(calls, ::testing::Contains("CloseServerApp"));
  // The client dropping its object is not enough; the process itself has to end. The pid was taken
  // at the start because it cannot be asked for once the object is gone.
  EXPECT_TRUE(pumpUntil([&] { return !testsupport::processRunning(server); })) << "the server process lives on";
  EXPECT_FALSE(client.state.ServerBusy);
  EXPECT_EQ(client.state.TransferServerApp, nullptr);
  // The node's name is added to the title with no space between; a second append, or one for the
  // stranger's notice, would fail here.
  EXPECT_EQ(window.Caption(), title + "DEMO-NEM");
  std::ifstream received(in + "/RECV.TXT");
  const std::string content((std::istreambuf_iterator<char>(received)), {});
  EXPECT_THAT(content, HasSubstr("LINE ONE"));
  EXPECT_THAT(content, HasSubstr("LINE TWO"));
  // The test gave this name to the server alone and never wrote it into the window's field.
  EXPECT_EQ(client.text("cbNTFile"), "RECV.TXT");
  EXPECT_TRUE(ui.messageBoxes().empty());

  // The window after the receive, as the operator sees it.
  QApplication::processEvents();
  const QImage shot = window.grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "pemblow_main.png"));
  // Holds at a device pixel ratio of one; on a scaled display the grabbed image has more pixels
  // than the window has units.
  EXPECT_EQ(shot.size(), window.size());
  auto* pane = Named<QPlainTextEdit>(&window, "TransMsg");
  // The shot is in window coordinates, so the viewport's corner is mapped into the window first.
  // An unpainted area would show a single colour; drawn text brings in more than two.
  const QRect paneArea(pane->viewport()->mapTo(&window, QPoint(0, 0)), pane->viewport()->size());
  EXPECT_GT(testsupport::distinctColours(shot, paneArea, 2), 2);
  auto* tabBar = Named<QTabWidget>(&window, "FTTab")->tabBar();
  const QRect barArea(tabBar->mapTo(&window, QPoint(0, 0)), tabBar->size());
  EXPECT_GT(testsupport::distinctColours(shot, barArea, 2), 2);
}

// The slot timing of the notices that end a request, as another process
// posts them: the close comes two ticks after an end notice that follows a
// retried code report, five after a code report that follows the end.
TEST_F(PemblowTest, ScriptedNoticeOrdersFromAServerProcessSetTheClosingTick) {
  QApplication::setQuitOnLastWindowClosed(false);
  const std::string self = fs::read_symlink("/proc/self/exe").parent_path().string();
  ASSERT_EQ(testsupport::runProgram(self + "/fake_hoxley", {"-RegServer"}).exitCode, 0);
  const std::string log = StandInFile("hoxley.log"), script = StandInFile("hoxley.script");
  struct Case {
    const char* name;
    const char* notices;
    int closedAfter;
  };
  // The first piece of each entry has no member name because the script writer below puts
  // "SetValidateandConnect: " before it; the second piece brings its own. 0x512 is the end notice
  // and 0x535 the code report.
  const Case cases[] = {
      {"retried code report, then the end", "post 0x535 1 0x400\nSetValidateandConnect: post 0x512", 2},
      {"the end, then a retried code report", "post 0x512\nSetValidateandConnect: post 0x535 1 0x400", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A CloseServerApp left from the round before would make `closed` true at tick zero.
    fs::remove(log);
    // The temporary stream is closed at the end of this statement, so the whole script is on disk
    // before the client starts a server that reads it.
    std::ofstream(script) << "SetValidateandConnect: status Start RECEIVE REQUEST processing\n"
                          << "SetValidateandConnect: post 0x511\n"
                          << "SetValidateandConnect: " << c.notices << "\n"
                          << "GetNemid: answer FAKE-NEM\n";
    Client client(BusObjects());
    client.state.Main(std::to_string(FileTransferEmulator()) + ":FILE TRANSFER");
    QApplication::processEvents();
    ASSERT_TRUE(client.state.BeginServerRequest(kReceiveRequest, kReceiveRequest, true));
    const pid_t server = client.state.ServerProcess();
    ASSERT_GT(server, 0);
    client.state.TransferServerApp->Call("SetValidateandConnect");
    // All four notices handled: the status line, the code report, the end.
    ASSERT_TRUE(pumpUntil([&] {
      // Both signs are awaited because the two notices come in a different order in each case;
      // waiting for one alone could start the tick count too early.
      return client.window().Caption().ends_with("FAKE-NEM") &&
             client.messages().find(" Ferrule media not online.") != std::string::npos;
    })) << client.messages();
    ASSERT_TRUE(client.state.ServerEvents.armed(kCloseServerSlot));
    EXPECT_THAT(client.messages(), HasSubstr("Start RECEIVE REQUEST processing\n"));
    const auto closed = [&] {
      std::ifstream in(log);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      return text.find("CloseServerApp") != std::string::npos;
    };
    int ticks = 0;
    // Each pass is one tick driven by hand, so no real time enters the count. For the first case
    // the log is still without the call at 0 and 1 ticks and has it after the second pump, which
    // leaves 2. The limit of 10 ends the loop if the close never comes.
    while (!closed() && ticks < 10) {
      client.state.PumpServerEvents();
      ++ticks;
    }
    EXPECT_EQ(ticks, c.closedAfter);
    client.state.PumpServerEvents();
    EXPECT_FALSE(client.state.ServerBusy);
    EXPECT_TRUE(pumpUntil([&] { return !testsupport::processRunning(server); }));
  }
}

TEST_F(AgainstTheServer, TheProgramShowsTheEmulationsWindowAndSavesItsSettingsWhenClosed) {
  const std::int32_t ft = FileTransferEmulator();
  const std::string title = ConfiguredTitle(ft);
  QProcess program;
  // What the program writes to its error stream appears in the test's own output.
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(QString::fromStdString(Install() + "Bin/Pemblow"), {QString::fromStdString(std::to_string(ft) + ":FILE TRANSFER")});
  ASSERT_TRUE(program.waitForStarted());
  windows::Handle window = 0;
  ASSERT_TRUE(pumpUntil([&] { return (window = windows::findExact(title)) != 0; }));
  EXPECT_EQ(windows::processOf(window), program.processId());
  // Closed by a window message and not killed, so that the program takes its normal way out and
  // writes the settings read below.
  ASSERT_TRUE(windows::post(window, windows::WM_CLOSE));
  ASSERT_TRUE(pumpUntil([&] { return program.state() == QProcess::NotRunning; }));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);

  EXPECT_EQ(settings::readUserSetting(kProgramName, "DefaultView", "View"), "False");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "OverWrite", "Value"), "0");
  // The user hive holds the recent lists' names and passwords: the user's alone.
  const std::string hive = std::string(std::getenv("XDG_CONFIG_HOME")) + "/vor/user-registry";
  struct stat st {};
  ASSERT_EQ(::stat(hive.c_str(), &st), 0) << hive;
  // The mask drops the file type bits from st_mode; 0600 leaves reading and writing to the owner
  // and nothing to group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Its media copy went with it.
  const QStringList copies = QDir(QString::fromStdString(Install() + "ZepCatalogs")).entryList({QStringLiteral("KestraCatalog_*")});
  EXPECT_TRUE(copies.isEmpty()) << copies.join(QLatin1Char(' ')).toStdString();
}

}  // namespace
}  // namespace vor::pemblow::test
