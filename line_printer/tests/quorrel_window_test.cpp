// The line printer window in process against its own Brellan process and
// the simulated node: lines shown in order, green lamps, the caption the
// broker lists, notices from strangers ignored, a killed server re-created,
// and the screenshot.
#include <gtest/gtest.h>

#include <QApplication>

#include <csignal>
#include <filesystem>

#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "executive_services/tests/install_fixture.h"
#include "line_printer/quorrel/lp_form.h"
#include "outside/brellan/brellan_app.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"
#include "testing/support/running_clock.h"
#include "testing/support/screenshot.h"

namespace vor::quorrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
constexpr int kPort = 50000;
const std::string kEnd = "\xC2\xA0";

class QuorrelWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ensureApp(testsupport::AppKind::Widgets);
    execsvc::testing::ScratchInstall scratch;
    execsvc::testing::makeScratchInstall(scratch);
    if (HasFatalFailure()) return;
    install = scratch.folder;
    configdb::CreateInstallDatabases(install, std::chrono::system_clock::now());
    configdb::AddDemoConfiguration(install, node.address(), "WS01");
    fs::create_directories(install + "EchoPrint");
    settings::Key k;
    ASSERT_EQ(settings::Key::create(settings::HKLM, std::string(install::kDefaultDbKey), settings::KEY_ALL_ACCESS, k),
              settings::kSuccess);
    ASSERT_EQ(k.setString(std::string(install::kDefaultDbValue), "TRUE"), settings::kSuccess);
    const auto reg = testsupport::runProgram(testsupport::installedProgram("Brellan"), {"-RegServer"});
    ASSERT_EQ(reg.exitCode, 0) << reg.err;
    std::string error;
    ASSERT_TRUE(node.start({kPort}, &error)) << error;
  }
  void TearDown() override { form.reset(); }

  // The display rows from `from` on that are printer lines.
  std::vector<std::string> printed() const {
    std::vector<std::string> out;
    for (const auto& l : form->displayLines())
      if (l.starts_with("LINE ") || l == "\f" + kEnd) out.push_back(l);
    return out;
  }
  bool hasLine(const std::string& text) const {
    const auto lines = form->displayLines();
    return std::find(lines.begin(), lines.end(), text + kEnd) != lines.end();
  }

  std::string install;
  nemsim::DevicePorts node{nemsim::uniqueLoopbackAddress(), "NEM01"};
  testsupport::RunningClock clock{std::chrono::milliseconds(10)};
  std::unique_ptr<LPForm> form;
};

TEST_F(QuorrelWindowTest, LinesFlowInOrderUnderGreenLamps) {
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  form->show();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1; }));
  ASSERT_NE(form->serverProcess(), 0);
  ASSERT_NE(form->serverProcess(), ::getpid());
  // The broker lists the caption "<node id><title>".
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->windowTitle().startsWith("NEM01-WS01-"); }));
  EXPECT_NE(windows::findFirst("NEM01-WS01-Line Printer 1-"), 0);

  // 1,000 lines in bursts of 200, a form feed after every 63rd.
  std::vector<std::string> expected;
  for (int burst = 0; burst < 5; ++burst) {
    std::string data;
    for (int i = burst * 200 + 1; i <= burst * 200 + 200; ++i) {
      data += "LINE " + std::to_string(i) + "\r\n";
      expected.push_back("LINE " + std::to_string(i) + kEnd);
      if (i % 63 == 0) {
        data += "\f";
        expected.push_back("\f" + kEnd);
      }
    }
    ASSERT_TRUE(node.send(kPort, Bytes(data.begin(), data.end())));
  }
  ASSERT_TRUE(testsupport::pumpUntil([&] { return printed().size() >= expected.size(); }, 60))
      << printed().size();
  EXPECT_EQ(printed(), expected);

  // A notice from a process other than the server changes nothing.
  windows::post(form->handle(), brellan::WM_LP_LINK_DOWN);
  testsupport::pumpUntil([] { return false; }, 1);
  EXPECT_EQ(form->lampState(), 1);

  const QImage shot = form->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "quorrel_core.png"));
}

TEST_F(QuorrelWindowTest, AKilledServerIsReplacedAndLinesFlowAgain) {
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1; }));
  const pid_t first = form->serverProcess();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return hasLine("Created Brellan sucessfully..."); }, 60));
  EXPECT_TRUE(hasLine("WARNING Brellan not responding"));
  EXPECT_TRUE(hasLine("Re-Creating Brellan please standby..."));
  EXPECT_NE(form->serverProcess(), first);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1 && node.linked(kPort); }, 60));
  const std::string data = "LINE AGAIN\n";
  ASSERT_TRUE(node.send(kPort, Bytes(data.begin(), data.end())));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return hasLine("LINE AGAIN"); }));
}

TEST_F(QuorrelWindowTest, NodeResetShowsTheReceiveErrorLine) {
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1; }));
  ASSERT_TRUE(node.inject(kPort, nemsim::LinkFault::Reset));
  const std::string tail = " RECVError WSAECONNRESET - connection reset by peer Error Code =  10054" + kEnd;
  EXPECT_TRUE(testsupport::pumpUntil([&] {
    for (const auto& l : form->displayLines())
      if (l.ends_with(tail)) return true;
    return false;
  }));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 2; }));
}

}  // namespace
}  // namespace vor::quorrel
