// The schedule evaluation's cost: one re-initialisation pass and one walk
// pass over 1,000 and 10,000 schedule rows, against a plain sqlite3 program
// that reads the same rows and writes the same three run-time fields of
// each in one transaction, twice (the two passes' share of plain work).
//   build/bench/schedule_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "configurator/common/config_access.h"
#include "configurator/common/install_databases.h"
#include "executive/ostran/schedule_evaluation.h"
#include "testing/support/bench_folder.h"

namespace {

using namespace vor;

// Reports that a server exists and turns each request into a no-op, so no transfer work enters the
// measurement.
struct NullServer : ostran::TransferServerPort {
  bool exists() const override { return true; }
  void create() override {}
  void release() override {}
  void GetRunningStatus() override {}
  void StartFileTransfer(const std::string&, std::uint32_t, std::int32_t) override {}
  void SetDirectivePath(const std::string&) override {}
  void SetTransferType(const std::string&, std::int32_t) override {}
  void SetValidateandConnect() override {}
  void AbortServerApp() override {}
};

// A configuration database with `rows` active rows, every 30 minutes from
// 1 January 2000, none of them due in the next half hour.
std::string scheduleDatabase(int rows) {
  const std::string folder = testsupport::BenchFolder("schedule_bench");
  configdb::CreateInstallDatabases(folder, std::chrono::system_clock::now());
  const std::string path = folder + "/Bin/MalvorDB.mdb";
  auto t = configdb::OpenTable(path, "FileTransferSchedule");
  for (int i = 0; i < rows; ++i) {
    auto& rs = t.recordset;
    rs.AddNew();
    // Gives each row a distinct value: row 5 becomes "200005:1".
    rs.Fields("AssociatedIDDirective") = std::to_string(200000 + i) + ":1";
    rs.Fields("DirectiveFilePath") = "NULL";
    rs.Fields("TransferActivate") = true;
    rs.Fields("RepeatIntervalType") = std::int32_t{2};
    rs.Fields("EveryTimeAmout") = std::int32_t{30};
    rs.Fields("EveryTimeUnits") = std::int32_t{1};
    rs.Fields("StartDateYear") = std::int32_t{2000};
    rs.Fields("StartDateMonth") = std::int32_t{1};
    rs.Fields("StartDateDay") = std::int32_t{1};
    rs.Fields("StartTimeHour") = std::int32_t{0};
    rs.Fields("StartTimeMinute") = std::int32_t{0};
    rs.Update();
  }
  // Closed before the path is handed out, so the benchmark starts without this table still open.
  t.Close();
  return path;
}

// The library times only the range-for loop, so filling the database and building the evaluation
// object are not counted.
void EvaluationPasses(benchmark::State& state) {
  const std::string path = scheduleDatabase(static_cast<int>(state.range(0)));
  ostran::ExecutiveState es;
  es.ConfigDatabasePath = path;
  NullServer server;
  ostran::ScheduleEvaluation eval(es, server, {});
  for (auto _ : state) {
    // Set again in each iteration; otherwise later iterations would not begin with a
    // re-initialisation pass.
    es.ResyncSchedules = true;
    eval.EvaluateTransferSchedules();  // re-initialisation
    eval.EvaluateTransferSchedules();  // walk
  }
  // A row counts once per iteration although two passes handle it. PlainSqlite counts the same
  // way, so the two rates can be compared.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// SQLITE_ROW and SQLITE_DONE are the successful results of a step, so they pass as well. The
// message belongs to the connection's latest call, so check must directly follow the call it
// tests.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

void PlainSqlite(benchmark::State& state) {
  const std::string path = scheduleDatabase(static_cast<int>(state.range(0)));
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db), db);
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* write = nullptr;
  // Both statements are prepared once, outside the timed loop; the loop only steps, binds and
  // resets them.
  check(sqlite3_prepare_v2(db,
                           "SELECT FileTransferID, StartTimeHour, StartTimeMinute, EveryTimeAmout, EveryTimeUnits, "
                           "StartDateYear, StartDateMonth, StartDateDay, TransferActivate, RepeatIntervalType, "
                           "CurrentStartDate, CurrentStartTime, CurrentlyRunning FROM FileTransferSchedule",
                           -1, &read, nullptr),
        db);
  check(sqlite3_prepare_v2(db,
                           "UPDATE FileTransferSchedule SET CurrentStartDate = ?, CurrentStartTime = ?, "
                           "CurrentlyRunning = 0 WHERE FileTransferID = ?",
                           -1, &write, nullptr),
        db);
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      // IMMEDIATE takes the write lock at the start, so the transaction does not have to move up
      // from a read lock at its first update.
      check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
      while (sqlite3_step(read) == SQLITE_ROW) {
        const auto id = sqlite3_column_int64(read, 0);
        // Minutes after midnight plus one repeat amount. The rows made above give 0 * 60 + 0 + 30
        // = 30.
        const double minutes = sqlite3_column_int(read, 1) * 60.0 + sqlite3_column_int(read, 2) + sqlite3_column_int(read, 3);
        sqlite3_bind_double(write, 1, 46000.0);
        // Stored as a fraction of a day: 30 / 1440 is about 0.0208.
        sqlite3_bind_double(write, 2, minutes / 1440.0);
        sqlite3_bind_int64(write, 3, id);
        check(sqlite3_step(write), db);
        // A stepped statement must be reset before new values can be bound to it; the next row's
        // binds would fail otherwise.
        sqlite3_reset(write);
      }
      // Rewinds the query so that the next pass starts at the first row again.
      sqlite3_reset(read);
      check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
  }
  // Both statements go before the connection: sqlite3_close refuses to close while a prepared
  // statement remains.
  sqlite3_finalize(read);
  sqlite3_finalize(write);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A fixed count of three iterations replaces the library's own choice, so both benchmarks do the
// same number of rounds.
BENCHMARK(EvaluationPasses)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PlainSqlite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
