// The configurator's start-up to a filled device list: a configuration of
// 1,000 emulations and 50 configuration databases in Bin (each of which the
// selection dialog opens to offer it), from making the main window through
// the administrator check, the selection and the list's fill, against a
// plain Qt program that reads the same rows with SQLite and fills a tree.
//
//   build/bench/malvor_bench          (uses a scratch install of its own)
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "configurator/common/config_access.h"
#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "configurator/malvor/frm_malvordata.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "outside/gatewick/gatewick.h"
#include "platform/settings/settings.h"
#include "platform/sysinfo/sysinfo.h"

namespace {

namespace fs = std::filesystem;
using namespace vor;

constexpr int kRows = 1000;
constexpr int kDatabases = 50;

std::string& installDir() {
  static std::string dir;
  return dir;
}

bool prepare() {
  static const bool ready = [] {
    char pattern[] = "/tmp/malvor_bench.XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    ::setenv("VOR_REGISTRY", (dir + "/registry").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "malvor_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);

    configdb::CreateInstallDatabases(dir, std::chrono::system_clock::now());
    const std::string shared = dir + "/Bin/MalvorDB.mdb";
    {
      auto t = configdb::OpenTable(shared, configdb::kConfigurationTable);
      t.workspace.BeginTrans();
      const char* const types[] = {"RO TYPER", "I/O TYPER", "Lyr-2", "Lyr-1", "LINE PRINTER", "FILE TRANSFER"};
      for (int i = 0; i < kRows; ++i) {
        auto& rs = t.recordset;
        rs.AddNew();
        rs.Fields("Device_Type") = std::string(types[i % 6]);
        rs.Fields("Device_Title") = "Device " + std::to_string(i);
        rs.Fields("Kestra_Nem_ID") = std::string("NEM-") + std::to_string(i % 17);
        rs.Fields("ConfiguredWindowTitle") = "-WS-Device " + std::to_string(i) + "-Port:" + std::to_string(50000 + i);
        rs.Update();
      }
      t.workspace.CommitTrans();
      t.Close();
    }
    for (int i = 1; i < kDatabases; ++i) fs::copy_file(shared, dir + "/Bin/VorDB_user" + std::to_string(i) + ".mdb");
    settings::createKey(settings::HKLM, install::kDefaultDbKey);
    settings::setString(settings::HKLM, install::kDefaultDbKey, install::kDefaultDbValue, "TRUE");
    const auto user = sysinfo::userName();
    settings::setString(settings::HKLM, gatewick::kSecurityKey, gatewick::kAdministratorGroupValue,
                        user ? sysinfo::userGroups(*user).front() : "root", settings::CreateKey::Yes);
    gatewick::registerServer();
    ostrankit::registerServer();
    gatewick::offerClass();
    ostrankit::offerClass();
    installDir() = dir + "/";
    return true;
  }();
  return ready;
}

void BM_MalvorStartUpToFilledList(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    malvor::Malvor m;
    m.InstallPath = installDir();
    m.endProgram = [](int) {};
    malvor::frmMalvordata window(m);
    // The selection dialog's OK as soon as it is up.
    QTimer::singleShot(0, [] {
      if (QWidget* dialog = QApplication::activeModalWidget())
        dialog->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    });
    window.show();
    window.Load();
    if (window.ListView1()->topLevelItemCount() != kRows) state.SkipWithError("the list is not filled");
    m.connection.CloseConfigDatabaseIfOpen();
  }
}
BENCHMARK(BM_MalvorStartUpToFilledList)->Unit(benchmark::kMillisecond);

void BM_PlainTreeFromTheSameRows(benchmark::State& state) {
  prepare();
  const std::string shared = installDir() + "Bin/MalvorDB.mdb";
  for (auto _ : state) {
    QTreeWidget tree;
    tree.setHeaderLabels({"Device Type", "Device Title", "Nem ID", "Window Title", "Emulator DataBaseID"});
    sqlite3* db = nullptr;
    sqlite3_open_v2(shared.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT Device_Type, Device_Title, Kestra_Nem_ID, ConfiguredWindowTitle, EmulatorID "
                       "FROM ConfigurationData",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      auto* item = new QTreeWidgetItem;
      for (int c = 0; c < 5; ++c)
        item->setText(c, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))));
      tree.addTopLevelItem(item);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    tree.sortItems(0, Qt::AscendingOrder);
    tree.show();
    QApplication::processEvents();
    if (tree.topLevelItemCount() != kRows) state.SkipWithError("the tree is not filled");
  }
}
BENCHMARK(BM_PlainTreeFromTheSameRows)->Unit(benchmark::kMillisecond);

}  // namespace
