// The line printer window's tests in process: a scratch install with a
// LINE PRINTER row on port 50000 of a simulated node, Brellan registered,
// and a test clock that moves while the test waits (in its event loop or on
// the clock).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "executive_services/tests/install_fixture.h"
#include "line_printer/quorrel/lp_form.h"
#include "platform/db/db.h"
#include "platform/settings/settings.h"
#include "platform/values/convert.h"
#include "platform/values/variant.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"
#include "testing/support/loop_clock.h"
#include "testing/support/tick_until.h"

namespace vor::quorrel {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
constexpr int kPort = 50000;
const std::string kEnd = "\xC2\xA0";

class QuorrelFixture : private testsupport::AppFirst<>, public ::testing::Test {
 protected:
  void SetUp() override {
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

  void setRow(const std::string& field, values::Variant value) {
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    db::Database database = ws.OpenDatabase((fs::path(install) / "Bin" / "MalvorDB.mdb").string());
    db::Recordset rs = database.OpenRecordset("ConfigurationData", db::dbOpenTable);
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
      if (values::toLong(rs.Fields("EmulatorID").Value()) != 9) continue;
      rs.Edit();
      rs.Fields(field) = value;
      rs.Update();
    }
    rs.Close();
    database.Close();
    ws.Close();
  }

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

  // Holds the clock and gives the window its ticks one at a time
  // (testsupport::tickUntil) until `done`: the clock moves a tick's period
  // only once the window has run the last tick, so no bound on it (a call
  // to the server, the print job's wait for more lines, the node's wait for
  // a hello) runs out while a busy machine keeps the server or this thread
  // waiting. False once `seconds` have passed without `done`, or, given
  // `progress`, without `progress` changing: a long run of work that keeps
  // moving is waited for to its end.
  bool ticked(const std::function<bool()>& done, int seconds = 60,
              const std::function<std::size_t()>& progress = {}) {
    const testsupport::LoopClock::Paused held(clock);
    for (;;) {
      const std::size_t before = progress ? progress() : 0;
      const bool moved = testsupport::tickUntil(
          clock.clock(), form->softTimers(), [&] { return done() || (progress && progress() != before); }, seconds);
      if (!moved) return false;
      if (done()) return true;
    }
  }

  std::string install;
  nemsim::DevicePorts node{nemsim::uniqueLoopbackAddress(), "NEM01"};
  testsupport::LoopClock clock{std::chrono::milliseconds(10)};
  std::unique_ptr<LPForm> form;
};

}  // namespace vor::quorrel
