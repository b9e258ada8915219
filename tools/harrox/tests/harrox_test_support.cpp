/*
 * Builds what the upgrade tests stand on and reads back what they left behind. SetUp prepares the
 * application, the folder and hive of the running case, the group that lets the user in, and the
 * manual clock. Database files are then written through the db layer but read through the sqlite3
 * program, so a check does not depend on the code that wrote the data.
 */
#include "tools/harrox/tests/harrox_test_support.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "configurator/common/config_schema.h"
#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "outside/gatewick/gatewick.h"
#include "platform/db/db.h"
#include "platform/settings/settings.h"
#include "platform/sysinfo/sysinfo.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"
#include "testing/support/case_name.h"

namespace vor::harrox::test {

namespace fs = std::filesystem;

std::string Scratch(const std::string& name) {
  const char* base = std::getenv("VOR_TEST_SCRATCH");
  return (fs::path(base ? base : "/tmp") / name).string();
}

std::string PrimaryGroup() {
  const auto user = sysinfo::userName();
  // The first group stands for the user's primary one. The list must not be empty when the user is
  // known, as front() needs an element.
  return user ? sysinfo::userGroups(*user).front() : std::string();
}

void SetAdministratorGroup(const std::string& group) {
  // A failed ASSERT leaves this helper alone; the calling test runs on with the failure recorded.
  ASSERT_EQ(settings::setString(settings::HKLM, gatewick::kSecurityKey, gatewick::kAdministratorGroupValue, group,
                                settings::CreateKey::Yes),
            settings::kSuccess);
}

const std::string& Install() {
  // A folder of the running case's own, so that cases run one after the
  // other in one process never find another's databases.
  static std::string install;
  static std::string madeFor;
  const std::string caseName = vor::testsupport::caseName("install");
  // Built once for each case name: later calls in the same case return the same folder, and a new
  // case rewrites the hive's keys, which also undoes paths an earlier case has put there.
  if (install.empty() || madeFor != caseName) {
    // The closing slash matters, because Bin() and the tests append names directly.
    const std::string dir = Scratch("cases/" + caseName + "/install") + "/";
    fs::create_directories(dir + "Bin");
    using settings::CreateKey;
    settings::setString(settings::HKLM, install::kInstallPathKey, install::kInstallPathValue, dir, CreateKey::Yes);
    settings::setString(settings::HKLM, install::kWorkStationIdKey, install::kWorkStationIdValue, "WS1", CreateKey::Yes);
    gatewick::registerServer();
    install = dir;
    madeFor = caseName;
  }
  return install;
}

std::string Bin() { return Install() + "Bin/"; }

namespace {

const std::vector<std::string> kNewTables = {"Version", "Ly1FunctionKeys", "OperatorToolbarVisible",
                                             "Lyr2PrintColorMap"};

void fill(db::Database& database, const Content& content) {
  db::Recordset devices = database.OpenRecordset("ConfigurationData", db::dbOpenTable);
  // Rows go in one by one in list order, and the tests count on that: the first schedule link gets
  // FileTransferID 1, the second 2.
  for (const auto& d : content.devices) {
    devices.AddNew();
    devices.Fields("Device_Type") = d.type;
    devices.Fields("Device_Title") = d.title;
    devices.Fields("Port_Numbers") = d.port;
    devices.Fields("Kestra_Nem_IP_Address") = "127.000.077.001";
    devices.Fields("Workstation_ID") = "WS1";
    devices.Fields("DirectiveIDReference") = d.directive ? values::Variant(*d.directive) : values::Variant::null();
    devices.Update();
  }
  devices.Close();
  db::Recordset schedules = database.OpenRecordset("FileTransferSchedule", db::dbOpenTable);
  for (const auto& link : content.schedules) {
    schedules.AddNew();
    schedules.Fields("AssociatedIDDirective") = link ? values::Variant(*link) : values::Variant::null();
    schedules.Update();
  }
  schedules.Close();
}

}  // namespace

void MakeOldDatabase(const std::string& path, const Content& content, const std::vector<std::string>& keep) {
  db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
  db::Database database = ws.CreateDatabase(path);
  for (const auto& table : configdb::ConfigurationTables()) {
    const bool isNew = std::find(kNewTables.begin(), kNewTables.end(), table.name) != kNewTables.end();
    const bool kept = std::find(keep.begin(), keep.end(), table.name) != keep.end();
    if (isNew && !kept) continue;
    configdb::CreateTable(database, table);
    // A kept table also gets its default rows, so it looks like one an earlier upgrade completed;
    // the other tables are created without rows.
    if (kept) configdb::WriteRows(database, table.name, configdb::DefaultRows(table.name, "1/1/2000--1:00:00 AM"));
  }
  fill(database, content);
  database.Close();
  ws.Close();
}

void MakeCurrentDatabase(const std::string& path, const Content& content) {
  configdb::CreateConfigurationDatabase(path, "1/1/2000--1:00:00 AM");
  db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
  db::Database database = ws.OpenDatabase(path);
  fill(database, content);
  database.Close();
  ws.Close();
}

std::string Sql(const std::string& path, const std::string& sql) {
  const auto run = testsupport::runProgram("sqlite3", {"-batch", path, sql});
  if (run.exitCode != 0) ADD_FAILURE() << "sqlite3 " << sql << ": " << run.err;
  // Trailing line ends are cut, so an expected answer is written without one. A failed run is
  // recorded and its output still returned.
  std::string out = run.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void AnswerModal(std::string name, std::function<void(QDialog*)> action, int polls) {
  // The timer fires inside the dialog's own event loop and starts itself again until the name
  // matches; 2000 polls of 5 ms give about ten seconds. The lambda is mutable so that name and
  // action can be moved on to the next poll.
  QTimer::singleShot(5, [name = std::move(name), action = std::move(action), polls]() mutable {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog && dialog->objectName().toStdString() == name) {
      action(dialog);
      if (dialog->isVisible()) {
        ADD_FAILURE() << name << " is still open after the answer";
        // Without this the dialog's loop would go on and the test would hang instead of failing.
        dialog->reject();
      }
    } else if (polls == 0) {
      ADD_FAILURE() << name << " never came up";
      if (dialog) dialog->reject();
    } else {
      AnswerModal(std::move(name), std::move(action), polls - 1);
    }
  });
}

void HarroxTest::SetUp() {
  testsupport::ensureApp(testsupport::AppKind::Widgets);
  gatewick::offerClass();
  Install();
  SetAdministratorGroup(PrimaryGroup());
  clock::Clock::install(&clock_);
}

// The clock is a member of the fixture, so it must be taken out before the fixture is destroyed.
void HarroxTest::TearDown() { clock::Clock::install(nullptr); }

}  // namespace vor::harrox::test
