/*
 * Sets up the surroundings a window test of the configurator runs in and reads back what the
 * window did. ShellTest::SetUp readies the application, the offered classes, the install and the
 * administrator group, and only then can a Shell build its window over Install(). Shell::Load arms
 * the answer to the selection dialog before it starts the load that opens it. ColumnOf reads a
 * database directly, while Screenshot and RowBands judge the painted picture.
 */
#include "configurator/malvor/tests/malvor_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>

#include "configurator/common/config_access.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "outside/gatewick/gatewick.h"
#include "platform/settings/settings.h"
#include "platform/settings/user_settings.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/values/convert.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"
#include "testing/support/screenshot.h"
#include "testing/support/case_name.h"

namespace vor::malvor::test {

namespace fs = std::filesystem;

std::string Scratch(const std::string& name) {
  const char* base = std::getenv("VOR_TEST_SCRATCH");
  return (fs::path(base ? base : "/tmp") / name).string();
}

const std::string& Install() {
  // A fresh install for each case, so that cases run one after the other in
  // one process never find another's database, machine hive or files.
  static std::string install;
  static std::string madeFor;
  const std::string caseName = vor::testsupport::caseName("install");
  // Repeated calls within one case return the same folder, so files a test adds or damages stay
  // there until the case name changes.
  if (install.empty() || madeFor != caseName) {
    install = testsupport::SetupDemoInstall(Scratch("cases/" + caseName + "/install"), "127.0.77.9");
    madeFor = caseName;
  }
  return install;
}

void SetAdministratorGroup(const std::string& group) {
  ASSERT_EQ(settings::setString(settings::HKLM, gatewick::kSecurityKey, gatewick::kAdministratorGroupValue, group,
                                settings::CreateKey::Yes),
            settings::kSuccess);
}

std::string PrimaryGroup() {
  // A user whose name cannot be found gives an empty text; a known user must have at least one
  // group, because front() needs an element.
  const auto user = sysinfo::userName();
  return user ? sysinfo::userGroups(*user).front() : std::string();
}

void WhenModal(const char* name, std::function<void(QDialog*)> action) {
  testsupport::WhenModal(name, std::move(action));
}

Shell::Shell() {
  m.InstallPath = Install();
  // The callback holds this Shell's address and notes the exit code, so the test goes on after the
  // program would have ended.
  m.endProgram = [this](int code) { ends.push_back(code); };
  window = std::make_unique<frmMalvordata>(m);
}

Shell::~Shell() {
  // Whatever the test left open goes without the close-down.
  m.connection.CloseConfigDatabaseIfOpen();
  // Hiding sends no close event, so the close path with its saving of settings does not run here.
  window->hide();
}

void Shell::Load(std::function<void(QDialog*)> answer) {
  if (!answer) answer = [](QDialog* d) { Named<QPushButton>(d, "cmdOK")->click(); };
  // Armed before Load, because the modal dialog keeps control in its own event loop until
  // something answers it.
  WhenModal("frmDataBaseSelection", answer);
  window->show();
  window->Load();
}

void ShellTest::SetUp() {
  testsupport::ensureApp(testsupport::AppKind::Widgets);
  ui::setAppTitle("Malvor");
  ostrankit::offerClass();
  gatewick::offerClass();
  Install();
  SetAdministratorGroup(PrimaryGroup());
  // The user's settings of the configurator (list sort, recent workstations,
  // window places) start empty in every case, as in a fresh process.
  settings::deleteUserSettings(kProgramName);
}

std::vector<std::string> ColumnOf(const std::string& database, const std::string& field, const std::string& tableName) {
  std::vector<std::string> values;
  auto table = configdb::OpenTable(database, tableName, true);
  // An empty table skips the walk and gives an empty vector.
  if (table.recordset.RecordCount() > 0) {
    table.recordset.MoveFirst();
    while (!table.recordset.Eof()) {
      const auto v = table.recordset.Fields(field).Value();
      values.push_back(v.isNull() ? "<null>" : values::toText(v));
      table.recordset.MoveNext();
    }
  }
  table.Close();
  return values;
}

QImage Screenshot(QWidget* window, const char* name) {
  QApplication::processEvents();
  const QImage shot = window->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, (std::string(name) + ".png").c_str()));
  return shot;
}

int RowBands(const QImage& shot, QWidget* window, QTreeWidget* list) {
  const QRect area(list->viewport()->mapTo(window, QPoint(0, 0)), list->viewport()->size());
  auto dark = [&](int x, int y) { return qGray(shot.pixel(x, y)) < 60; };
  int edge = area.left(), most = -1;
  for (int x = area.left(); x < area.left() + 24; ++x) {
    int n = 0;
    for (int y = area.top(); y < area.bottom(); ++y) n += dark(x, y);
    // Starting from -1 the first column is taken even without a dark pixel, and the strict
    // comparison keeps the leftmost column on a tie.
    if (n > most) most = n, edge = x;
  }
  int bands = 0;
  bool inside = false;
  for (int y = area.top(); y < area.bottom(); ++y) {
    // Counts changes from light to dark: light, dark, dark, light, dark makes 2 bands.
    if (dark(edge, y) && !inside) ++bands;
    inside = dark(edge, y);
  }
  return bands;
}

}  // namespace vor::malvor::test
