// The upgrade tool's two heavy jobs against a plain SQL script that makes the
// same changes to the same tables with sqlite3 (on copies of the same files):
//   - the batch over 200 old configuration databases (drop KeyboardFileNames,
//     the four new tables with their rows, the schedule checks);
//   - the schedule repair of one database with 10,000 schedule rows.
// The script writes only the tables; the engine also keeps its own field and
// index records for every table it makes. Each job runs three times.
//   harrox_bench [--short_round]
//   (--short_round, the tests' run: 20 databases and 1,000 schedule rows,
//   each job once)
#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "configurator/common/config_schema.h"
#include "configurator/common/install_settings.h"
#include "platform/db/db.h"
#include "platform/settings/settings.h"
#include "tools/harrox/upgrade_apis.h"

using namespace vor;
namespace fs = std::filesystem;

namespace {

int g_databases = 200;
int g_scheduleRows = 10000;
int g_scheduleDevices = 2500;

const char* const kNewTables[] = {"Version", "Ly1FunctionKeys", "OperatorToolbarVisible", "Lyr2PrintColorMap"};

// An old configuration database: the current tables less the four the
// upgrade makes, KeyboardFileNames, `devices` transfer devices and
// `rows` schedule rows of which about one in ten repeats a link, one in ten
// links to no device, and one device in twenty has no row.
void makeOld(const std::string& path, int devices, int rows) {
  db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
  db::Database database = ws.CreateDatabase(path);
  database.BeginTrans();
  for (const auto& table : configdb::ConfigurationTables()) {
    bool isNew = false;
    for (const char* n : kNewTables) isNew = isNew || table.name == n;
    if (!isNew) configdb::CreateTable(database, table);
  }
  db::Recordset c = database.OpenRecordset("ConfigurationData", db::dbOpenTable);
  for (int d = 1; d <= devices; ++d) {
    c.AddNew();
    c.Fields("Device_Type") = "FILE TRANSFER";
    c.Fields("Device_Title") = "FT " + std::to_string(d);
    c.Fields("DirectiveIDReference") = std::int32_t{d};
    c.Update();
  }
  c.Close();
  db::Recordset s = database.OpenRecordset("FileTransferSchedule", db::dbOpenTable);
  for (int r = 0; r < rows; ++r) {
    int device = 1 + (r / 3) % devices;
    if (device % 20 == 0) device = 1;  // these devices keep no row
    std::string link = std::to_string(device) + ":" + std::to_string(1 + r % 3);
    if (r % 10 == 7) link = std::to_string(devices + 1 + r) + ":1";  // a vanished device
    if (r % 10 == 3 && r > 0) link = "1:1";                           // a repeated link
    s.AddNew();
    s.Fields("AssociatedIDDirective") = link;
    s.Update();
  }
  s.Close();
  database.CommitTrans();
  database.Close();
  ws.Close();
}

struct Fixture {
  fs::path dir;
  fs::path originals, install;
  std::string bigOriginal;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "vor_harrox_bench.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    originals = dir / "originals";
    install = dir / "install";
    fs::create_directories(originals);
    fs::create_directories(install / "Bin");
    ::setenv("VOR_REGISTRY", (dir / "registry").c_str(), 1);
    settings::setString(settings::HKLM, install::kInstallPathKey, install::kInstallPathValue,
                        install.string() + "/", settings::CreateKey::Yes);
    for (int i = 0; i < g_databases; ++i)
      makeOld((originals / ("VorDB_user" + std::to_string(i) + ".mdb")).string(), 6, 12);
    bigOriginal = (dir / "big.mdb").string();
    makeOld(bigOriginal, g_scheduleDevices, g_scheduleRows);
  }
  ~Fixture() { fs::remove_all(dir); }

  // Fresh copies of the old files in Bin.
  void resetBin() const {
    fs::remove_all(install / "Bin");
    fs::copy(originals, install / "Bin");
  }
  std::string bigCopy() const {
    const std::string copy = (dir / "big-copy.mdb").string();
    fs::copy_file(bigOriginal, copy, fs::copy_options::overwrite_existing);
    return copy;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "harrox_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication a(argc, argv);
  return a;
}

const std::string kRepairScript = R"(
DELETE FROM FileTransferSchedule WHERE FileTransferID NOT IN
  (SELECT min(FileTransferID) FROM FileTransferSchedule GROUP BY AssociatedIDDirective COLLATE BINARY);
DELETE FROM FileTransferSchedule WHERE instr(AssociatedIDDirective, ':') = 0
  OR CAST(substr(AssociatedIDDirective, 1, instr(AssociatedIDDirective, ':') - 1) AS INTEGER) = 0
  OR CAST(substr(AssociatedIDDirective, 1, instr(AssociatedIDDirective, ':') - 1) AS INTEGER) NOT IN
     (SELECT DirectiveIDReference FROM ConfigurationData WHERE DirectiveIDReference IS NOT NULL);
UPDATE ConfigurationData SET DirectiveIDReference = 0
  WHERE Device_Type = 'FILE TRANSFER' COLLATE BINARY AND DirectiveIDReference <> 0
  AND DirectiveIDReference NOT IN
     (SELECT CAST(substr(AssociatedIDDirective, 1, instr(AssociatedIDDirective, ':') - 1) AS INTEGER)
      FROM FileTransferSchedule WHERE AssociatedIDDirective GLOB '*:*' AND AssociatedIDDirective NOT GLOB '*:*:*');
)";

std::string upgradeScript() {
  std::string colours;
  for (const auto& c : configdb::kLyr2PrintColorMap)
    colours += std::string(colours.empty() ? "" : ",") + "('" + std::string(c.name) + "'," + std::to_string(c.value) + ")";
  return std::string(R"(
DROP TABLE IF EXISTS KeyboardFileNames;
CREATE TABLE Version (DBVersion TEXT COLLATE NOCASE, LastUpDate TEXT COLLATE NOCASE);
CREATE TABLE Ly1FunctionKeys (KeyCodeReference INTEGER PRIMARY KEY AUTOINCREMENT, FunctionKey_Text TEXT COLLATE NOCASE,
  Transmit INTEGER);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 48)
  INSERT INTO Ly1FunctionKeys(FunctionKey_Text, Transmit) SELECT '', 0 FROM n;
INSERT INTO Version VALUES ('2.2.10 Upgrade New Lyr1 Function Key Table', '3/7/2001--2:05:09 PM');
CREATE TABLE OperatorToolbarVisible (Button INTEGER PRIMARY KEY AUTOINCREMENT, Visible INTEGER);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 22)
  INSERT INTO OperatorToolbarVisible(Visible) SELECT -1 FROM n;
INSERT INTO Version VALUES ('2.2.11 Upgrade Added OperatorToolbarVisible table', '3/7/2001--2:05:09 PM');
CREATE TABLE Lyr2PrintColorMap (ColorName TEXT COLLATE NOCASE, ColorValue INTEGER);
INSERT INTO Lyr2PrintColorMap VALUES )") +
         colours + ";\n" + kRepairScript;
}

// The script in one transaction on the file, with an exclusive lock as the
// tool holds one.
void runScript(const std::string& path, const std::string& script, benchmark::State& state) {
  sqlite3* h = nullptr;
  sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
  const std::string sql = "BEGIN EXCLUSIVE;" + script + "COMMIT;";
  char* error = nullptr;
  if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    state.SkipWithError(error ? error : "script failed");
    sqlite3_free(error);
  }
  sqlite3_close(h);
}

void BM_UpgradeAllDatabases(benchmark::State& state) {
  app();
  const Fixture& fx = fixture();
  harrox::TextLogs logs;
  harrox::Harrox h(logs);
  for (auto _ : state) {
    state.PauseTiming();
    fx.resetBin();
    logs = harrox::TextLogs();
    state.ResumeTiming();
    harrox::UpgradeAllDatabases(h);
  }
  if (logs.summary.empty()) state.SkipWithError("no database listed");
}

void BM_PlainSqlScript(benchmark::State& state) {
  const Fixture& fx = fixture();
  const std::string script = upgradeScript();
  for (auto _ : state) {
    state.PauseTiming();
    fx.resetBin();
    state.ResumeTiming();
    for (const auto& entry : fs::directory_iterator(fx.install / "Bin")) runScript(entry.path().string(), script, state);
  }
}

void BM_ScheduleRepair(benchmark::State& state) {
  app();
  const Fixture& fx = fixture();
  harrox::TextLogs logs;
  harrox::Harrox h(logs);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = fx.bigCopy();
    logs = harrox::TextLogs();
    state.ResumeTiming();
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    db::Database database = ws.OpenDatabase(path, true);
    database.BeginTrans();
    harrox::CheckFileTransferTables(h, database, path);
    database.CommitTrans();
    database.Close();
    ws.Close();
  }
}

void BM_PlainSqlRepair(benchmark::State& state) {
  const Fixture& fx = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = fx.bigCopy();
    state.ResumeTiming();
    runScript(path, kRepairScript, state);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--short_round") continue;
    g_databases = 20;
    g_scheduleRows = 1000;
    g_scheduleDevices = 250;
    iterations = 1;
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    break;
  }
  // Named after their sizes: BM_UpgradeAllDatabases200, BM_ScheduleRepair10000, ...
  const std::pair<std::string, void (*)(benchmark::State&)> jobs[] = {
      {fmt::format("BM_UpgradeAllDatabases{}", g_databases), BM_UpgradeAllDatabases},
      {fmt::format("BM_PlainSqlScript{}", g_databases), BM_PlainSqlScript},
      {fmt::format("BM_ScheduleRepair{}", g_scheduleRows), BM_ScheduleRepair},
      {fmt::format("BM_PlainSqlRepair{}", g_scheduleRows), BM_PlainSqlRepair},
  };
  for (const auto& [name, job] : jobs)
    benchmark::RegisterBenchmark(name.c_str(), job)->Unit(benchmark::kMillisecond)->Iterations(iterations);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
