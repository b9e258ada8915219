// The configurator's start-up to a filled device list: a configuration of
// 1,000 emulations and 50 configuration databases in Bin (each of which the
// selection dialog opens to offer it), from making the main window through
// the administrator check, the selection and the list's fill, against a
// plain Qt program that reads the same rows with SQLite and fills a tree.
//
// The delete of a "FILE TRANSFER" device with its three schedule rows from
// that configuration, the press that arms it and the confirming press with
// the list's full refresh, against a plain SQLite transaction that deletes
// the same rows, followed by a select of the rows left.
//
// The ...InTurn benchmarks run each pair in turn, round by round, and print
// every round with the path's share of the plain program's speed.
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
#include <memory>

#include "configurator/common/config_access.h"
#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "configurator/common/schedule_record.h"
#include "configurator/malvor/frm_malvordata.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "outside/gatewick/gatewick.h"
#include "platform/settings/settings.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/ui/item_choice.h"
#include "testing/support/bench_scratch.h"
#include "testing/support/in_turn.h"
#include "platform/values/convert.h"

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
    const std::string dir = testsupport::BenchScratch("malvor_bench");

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

// Loads the main window over the bench's install, the selection dialog's
// OK pressed as soon as it is up.
void load(malvor::frmMalvordata& window) {
  QTimer::singleShot(0, [] {
    if (QWidget* dialog = QApplication::activeModalWidget())
      dialog->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
  });
  window.show();
  window.Load();
}

// The configurator from making the main window to the filled list, kept
// open until `close` (the window writes its settings as it goes).
struct Started {
  malvor::Malvor m;
  std::unique_ptr<malvor::frmMalvordata> window;
  int rows() const { return window->ListView1()->topLevelItemCount(); }
  void close() { m.connection.CloseConfigDatabaseIfOpen(); }
};

std::unique_ptr<Started> startUp() {
  auto s = std::make_unique<Started>();
  s->m.InstallPath = installDir();
  s->m.endProgram = [](int) {};
  s->window = std::make_unique<malvor::frmMalvordata>(s->m);
  load(*s->window);
  return s;
}

// The plain program: the same rows read with SQLite into a sorted tree, shown.
std::unique_ptr<QTreeWidget> plainTree() {
  const std::string shared = installDir() + "Bin/MalvorDB.mdb";
  auto tree = std::make_unique<QTreeWidget>();
  tree->setHeaderLabels({"Device Type", "Device Title", "Nem ID", "Window Title", "Emulator DataBaseID"});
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
    tree->addTopLevelItem(item);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  tree->sortItems(0, Qt::AscendingOrder);
  tree->show();
  QApplication::processEvents();
  return tree;
}

void BM_MalvorStartUpToFilledList(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    auto s = startUp();
    if (s->rows() != kRows) state.SkipWithError("the list is not filled");
    s->close();
  }
}
BENCHMARK(BM_MalvorStartUpToFilledList)->Unit(benchmark::kMillisecond);

void BM_PlainTreeFromTheSameRows(benchmark::State& state) {
  prepare();
  for (auto _ : state)
    if (plainTree()->topLevelItemCount() != kRows) state.SkipWithError("the tree is not filled");
}
BENCHMARK(BM_PlainTreeFromTheSameRows)->Unit(benchmark::kMillisecond);

// Both in turn, round by round; each side's window of the last run is
// closed before its next run, outside the time.
void BM_StartUpAgainstPlainTreeInTurn(benchmark::State& state) {
  prepare();
  std::unique_ptr<Started> started;
  std::unique_ptr<QTreeWidget> tree;
  testsupport::InTurn turns("list fill", "malvor", "plain");
  for (auto _ : state) {
    turns.round([&] { if (started) started->close(), started.reset(); }, [&] { started = startUp(); },
                [&] { tree.reset(); }, [&] { tree = plainTree(); });
    if (started->rows() != kRows || tree->topLevelItemCount() != kRows) state.SkipWithError("a list is not filled");
  }
  started->close();
  turns.report(state);
}
BENCHMARK(BM_StartUpAgainstPlainTreeInTurn)->Iterations(5)->Unit(benchmark::kMillisecond);

// Adds a FILE TRANSFER device with directive number `reference` and its
// three schedule rows; its emulator ID.
std::int32_t addScheduledDevice(const std::string& database, std::int32_t reference) {
  auto t = configdb::OpenTable(database, configdb::kConfigurationTable);
  t.workspace.BeginTrans();
  t.recordset.AddNew();
  t.recordset.Fields("Device_Type") = std::string("FILE TRANSFER");
  t.recordset.Fields("Device_Title") = std::string("Scheduled");
  t.recordset.Fields("DirectiveIDReference") = reference;
  t.recordset.Update();
  t.recordset.MoveLast();
  const std::int32_t id = values::toLong(t.recordset.Fields("EmulatorID").Value());
  auto schedules = t.database.OpenRecordset(configdb::kScheduleTable, db::RecordsetType::Table);
  for (int slot = 1; slot <= 3; ++slot) {
    schedules.AddNew();
    schedules.Fields("AssociatedIDDirective") = configdb::ScheduleKey(reference, slot);
    schedules.Update();
  }
  schedules.Close();
  t.workspace.CommitTrans();
  t.Close();
  return id;
}

// A scheduled device added to the list's database and the list refreshed,
// the device's row as the list's click leaves it.
void armDelete(Started& s, std::int32_t reference) {
  const std::int32_t id = addScheduledDevice(installDir() + "Bin/MalvorDB.mdb", reference);
  s.window->RefreshDataView(1);
  QTreeWidget* list = s.window->ListView1();
  ui::highlightItem(list, ui::itemWithKey(list, 4, QString::number(id)));
}

// The press that arms the delete and the confirming press with the list's
// refresh.
void deleteWithRefresh(Started& s) {
  s.window->cmdDelete_MouseDown();
  s.window->cmdConfirmDelete_MouseDown(1);
}

// The plain program's delete of the device's rows in one transaction and
// select of the rows left; the number of rows it read.
int plainDeleteAndSelect(const std::string& database, std::int32_t reference, std::int32_t id) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "DELETE FROM FileTransferSchedule WHERE AssociatedIDDirective IN (?, ?, ?)", -1, &st, nullptr);
  for (int slot = 1; slot <= 3; ++slot) {
    const std::string key = configdb::ScheduleKey(reference, slot);
    sqlite3_bind_text(st, slot, key.c_str(), -1, SQLITE_TRANSIENT);
  }
  sqlite3_step(st);
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "DELETE FROM ConfigurationData WHERE EmulatorID = ?", -1, &st, nullptr);
  sqlite3_bind_int(st, 1, id);
  sqlite3_step(st);
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(db,
                     "SELECT Device_Type, Device_Title, Kestra_Nem_ID, ConfiguredWindowTitle, EmulatorID "
                     "FROM ConfigurationData",
                     -1, &st, nullptr);
  int rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < 5; ++c) benchmark::DoNotOptimize(sqlite3_column_text(st, c));
    ++rows;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

void BM_MalvorDeleteWithRefresh(benchmark::State& state) {
  prepare();
  auto s = startUp();
  std::int32_t reference = 300000;
  for (auto _ : state) {
    state.PauseTiming();
    armDelete(*s, ++reference);
    state.ResumeTiming();
    deleteWithRefresh(*s);
    if (s->rows() != kRows) state.SkipWithError("the device was not deleted");
  }
  s->close();
}
BENCHMARK(BM_MalvorDeleteWithRefresh)->Unit(benchmark::kMillisecond);

void BM_PlainDeleteAndSelect(benchmark::State& state) {
  prepare();
  const std::string shared = installDir() + "Bin/MalvorDB.mdb";
  std::int32_t reference = 600000;
  for (auto _ : state) {
    state.PauseTiming();
    const std::int32_t id = addScheduledDevice(shared, ++reference);
    state.ResumeTiming();
    if (plainDeleteAndSelect(shared, reference, id) != kRows) state.SkipWithError("the rows were not deleted");
  }
}
BENCHMARK(BM_PlainDeleteAndSelect)->Unit(benchmark::kMillisecond);

// Both deletes in turn, round by round, each device added outside the time.
// The plain program works on a copy of the same database outside Bin, so
// that neither side's device shows in the other's rows.
void BM_DeleteAgainstPlainInTurn(benchmark::State& state) {
  prepare();
  const std::string copy = installDir() + "PlainDelete.mdb";
  if (!fs::exists(copy)) fs::copy_file(installDir() + "Bin/MalvorDB.mdb", copy);
  auto s = startUp();
  std::int32_t reference = 900000, plainId = 0;
  int plainRows = kRows;
  testsupport::InTurn turns("delete with refresh", "malvor", "plain");
  for (auto _ : state) {
    turns.round([&] { armDelete(*s, ++reference); }, [&] { deleteWithRefresh(*s); },
                [&] { plainId = addScheduledDevice(copy, ++reference); },
                [&] { plainRows = plainDeleteAndSelect(copy, reference, plainId); });
    if (s->rows() != kRows || plainRows != kRows) state.SkipWithError("a device was not deleted");
  }
  s->close();
  turns.report(state);
}
BENCHMARK(BM_DeleteAgainstPlainInTurn)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
