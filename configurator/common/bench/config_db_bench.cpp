// What every program does at start-up: find its emulator's ConfigurationData
// row with SeekEmulatorRecord and read the whole row by field name, against
// a plain prepared SQLite lookup of the same row. Each pair is measured on
// an open connection and as the whole open-seek-read-close of a start-up.
#include "configurator/common/config_access.h"
#include "configurator/common/config_schema.h"
#include "configurator/common/install_databases.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace vor;
using namespace vor::configdb;

namespace {

// The rows in the table; idFor keeps its ids within 1 to this number.
constexpr int kDevices = 200;

// One database in a temporary folder of its own, filled once and then shared by all the
// benchmarks, which only read it. names and types run in parallel, in the schema's column order.
struct Fixture {
  std::filesystem::path dir;
  std::string path;
  std::vector<std::string> names;
  std::vector<db::DataType> types;

  Fixture() {
    // mkdtemp writes the folder's real name over the X's, so it needs a string that can be
    // changed, and that string is the path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "vor_configdb_bench.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    path = (dir / "MalvorDB.mdb").string();
    CreateConfigurationDatabase(path, "3/7/2001--2:05:09 PM");
    // Taking the columns from the schema makes both sides of each comparison read the same
    // complete row, also after a column is added.
    for (const auto& c : FindTable(ConfigurationTables(), "ConfigurationData")->columns) {
      names.push_back(c.name);
      types.push_back(c.type);
    }
    OpenedTable t = OpenTable(path, "ConfigurationData");
    // One transaction around all the inserts, so that the 200 rows are committed together and not
    // one at a time.
    t.database.BeginTrans();
    for (int i = 0; i < kDevices; ++i) {
      auto& rs = t.recordset;
      // The ports cycle through 21 values: row 0 gets 50020, row 20 gets 50420 and row 21 gets
      // 50020 again.
      const std::string port = std::to_string(50020 + 20 * (i % 21));
      // The values set from here on belong to a new row, which is stored by Update. EmulatorID is
      // not among them; the lookups count on the rows being numbered from 1.
      rs.AddNew();
      rs.Fields("Device_Type") = "I/O TYPER";
      rs.Fields("Kestra_Nem_IP_Address") = "127.000.077.001";
      rs.Fields("Kestra_Nem_ID") = "DEMO-NEM";
      rs.Fields("Device_Title") = "Typer " + std::to_string(i);
      rs.Fields("Port_Numbers") = port;
      rs.Fields("Screen_Buffer_Size") = "100";
      rs.Fields("Print_Buffer_Size") = "60";
      rs.Fields("FileCapture_Path") = "/srv/vor/EchoPrint/";
      rs.Fields("Workstation_ID") = "WS3";
      rs.Fields("Lyr2_Channel") = "";
      rs.Fields("FormFeed") = "Ignore All";
      rs.Fields("Startup_Screen_Size") = "FULL Size";
      rs.Fields("QRT_Size_Quadrant") = "1-Upper Left";
      rs.Fields("Echo_Print") = "OFF";
      rs.Fields("Local_Printer") = "User Selectable";
      rs.Fields("Auto_Start") = "NO";
      rs.Fields("User_Close") = "YES";
      rs.Fields("Hide_Menu_Bar") = "Enabled";
      rs.Fields("File_Capture") = "ON";
      rs.Fields("Tessly") = false;
      rs.Fields("AlWaysOnTop") = false;
      // Made from the same workstation, title, port and address as the fields above, so the row is
      // consistent in itself.
      rs.Fields("ConfiguredWindowTitle") = EmulationWindowTitle("WS3", "Typer " + std::to_string(i), port, "127.000.077.001");
      rs.Fields("WindowHandle") = std::int32_t{1};
      rs.Fields("Lyr2KBD_Function") = "NULL Data";
      rs.Fields("Lyr2KBD_Type") = "NULL Data";
      rs.Fields("DirectiveIDReference") = std::int32_t{0};
      rs.Fields("Input_Text_Color") = "Blue";
      rs.Fields("Output_Text_Color") = "Black";
      rs.Fields("Background_Color") = "White";
      rs.Fields("Engineer_KBD_Map_File") = "NULL Data";
      rs.Update();
    }
    // Must come before Close, so that the rows are in the file for the connections the benchmarks
    // open.
    t.database.CommitTrans();
    t.Close();
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

// Built at the first call and removed at program exit. Every benchmark calls this ahead of its
// timing loop, so filling the table is never part of a measurement.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Scatters the lookups so that successive ones do not hit neighbouring rows: i = 0, 1, 2, 3 give
// ids 1, 120, 39, 158. As 7919 and 200 have no common factor, all 200 ids come up before one
// repeats. The 1 is added because SeekEmulatorRecord turns down id 0. The product is formed in 64
// bits, so a long run does not overflow it.
std::int32_t idFor(std::int64_t i) { return static_cast<std::int32_t>((i * 7919) % kDevices) + 1; }

// Looks each field up by name, as the programs do, so the cost of the name lookup is included.
// DoNotOptimize keeps the compiler from dropping reads whose result is unused.
void readRow(const Fixture& fx, db::Recordset& rs) {
  for (const auto& name : fx.names) benchmark::DoNotOptimize(&rs.Fields(name).Value());
}

// The plain counterpart of readRow, by column number. Column c of the statement must be the one
// types[c] describes, which selectRowSql ensures.
void readColumns(const Fixture& fx, sqlite3_stmt* st) {
  for (int c = 0; c < static_cast<int>(fx.types.size()); ++c) {
    if (fx.types[c] == db::DataType::Text) {
      const auto* p = sqlite3_column_text(st, c);
      // SQLite returns a null pointer for a NULL text, which must not reach the string
      // constructor. Copying into a string makes the plain side pay for owning its text too.
      std::string s = p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, c)))
                        : std::string();
      benchmark::DoNotOptimize(s);
    } else {
      benchmark::DoNotOptimize(sqlite3_column_int64(st, c));
    }
  }
}

// Names the columns one by one, in the order of fx.names, and quotes them. The first gets only a
// quote in front and the others a comma as well: "A", "B".
std::string selectRowSql(const Fixture& fx) {
  std::string sql = "SELECT ";
  for (std::size_t c = 0; c < fx.names.size(); ++c) sql += (c ? ", \"" : "\"") + fx.names[c] + "\"";
  return sql + " FROM \"ConfigurationData\" WHERE \"EmulatorID\" = ?1";
}

void BM_SeekEmulatorRecordAndReadRow(benchmark::State& state) {
  Fixture& fx = fixture();
  // Opened outside the loop, so only the seek and the reading of the row are timed.
  ConfigConnection connection;
  if (!connection.OpenConfigDatabase(fx.path)) state.SkipWithError("open failed");
  std::int64_t i = 0;
  for (auto _ : state) {
    if (!connection.SeekEmulatorRecord(idFor(i++))) state.SkipWithError("not found");
    readRow(fx, connection.recordset());
  }
}
BENCHMARK(BM_SeekEmulatorRecordAndReadRow);

void BM_PlainSqlitePreparedLookup(benchmark::State& state) {
  Fixture& fx = fixture();
  sqlite3* h = nullptr;
  sqlite3_open_v2(fx.path.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* st = nullptr;
  // Prepared once for the whole run; each pass only binds another id.
  sqlite3_prepare_v2(h, selectRowSql(fx).c_str(), -1, &st, nullptr);
  std::int64_t i = 0;
  for (auto _ : state) {
    sqlite3_bind_int(st, 1, idFor(i++));
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("no row");
    readColumns(fx, st);
    // A statement that has been stepped must be reset before it takes a new binding, or the next
    // bind fails.
    sqlite3_reset(st);
  }
  // The statement goes first, since sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(h);
}
BENCHMARK(BM_PlainSqlitePreparedLookup);

// Both lookups in turn, each timed alone, so that a busy machine weighs on
// both alike; the counters are their mean times and the ratio.
void BM_SeekAgainstPlainLookupInTurn(benchmark::State& state) {
  Fixture& fx = fixture();
  ConfigConnection connection;
  if (!connection.OpenConfigDatabase(fx.path)) state.SkipWithError("open failed");
  sqlite3* h = nullptr;
  sqlite3_open_v2(fx.path.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, selectRowSql(fx).c_str(), -1, &st, nullptr);
  using Clock = std::chrono::steady_clock;
  // Running totals of the two sides, kept apart from the benchmark's own time, which covers both
  // together.
  Clock::duration layer{}, plain{};
  std::int64_t i = 0;
  for (auto _ : state) {
    // One id for both lookups, so that they fetch the same row.
    const auto id = idFor(i++);
    const auto t0 = Clock::now();
    if (!connection.SeekEmulatorRecord(id)) state.SkipWithError("not found");
    readRow(fx, connection.recordset());
    const auto t1 = Clock::now();
    sqlite3_bind_int(st, 1, id);
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("no row");
    readColumns(fx, st);
    sqlite3_reset(st);
    // t1 ends the first interval and starts the second. The clock is read here before either total
    // is updated, so the bookkeeping falls outside both.
    plain += Clock::now() - t1;
    layer += t1 - t0;
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  const double n = static_cast<double>(state.iterations());
  const double layerNs = std::chrono::duration<double, std::nano>(layer).count() / n;
  const double plainNs = std::chrono::duration<double, std::nano>(plain).count() / n;
  state.counters["layer_ns"] = layerNs;
  state.counters["plain_ns"] = plainNs;
  // Above 1 the layer is the slower: means of 3000 ns and 1500 ns give 2.
  state.counters["ratio"] = layerNs / plainNs;
}
BENCHMARK(BM_SeekAgainstPlainLookupInTurn);

// The whole start-up: open workspace, database and table, seek, read, close.
void BM_StartUpOpenSeekReadClose(benchmark::State& state) {
  Fixture& fx = fixture();
  std::int64_t i = 0;
  for (auto _ : state) {
    // Constructed, opened and closed within each pass, so that nothing is carried over from one
    // start-up to the next.
    ConfigConnection connection;
    connection.OpenConfigDatabase(fx.path);
    if (!connection.SeekEmulatorRecord(idFor(i++))) state.SkipWithError("not found");
    readRow(fx, connection.recordset());
    connection.CloseConfigDatabase();
  }
}
BENCHMARK(BM_StartUpOpenSeekReadClose);

void BM_StartUpPlainSqlite(benchmark::State& state) {
  Fixture& fx = fixture();
  // Built ahead of the loop, so putting the text together does not count against the plain side.
  const std::string sql = selectRowSql(fx);
  std::int64_t i = 0;
  for (auto _ : state) {
    sqlite3* h = nullptr;
    sqlite3_open_v2(fx.path.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    // A statement belongs to its connection, so it is prepared again in each pass, and the first
    // one on a new connection also has SQLite read the schema.
    sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_int(st, 1, idFor(i++));
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("no row");
    readColumns(fx, st);
    sqlite3_finalize(st);
    sqlite3_close(h);
  }
}
BENCHMARK(BM_StartUpPlainSqlite);

}  // namespace
