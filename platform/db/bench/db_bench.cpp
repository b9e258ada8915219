// Seek on a primary key and reading every field of a 60-field row: through
// the database layer, and as a plain prepared SQLite lookup of the same row.
// The ratio of the two is the layer's cost.
#include "platform/db/db.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace vor::db;

namespace {

constexpr int kRows = 1000;
constexpr int kFields = 60;

// The database both benchmarks read: 1000 rows whose Id comes from the auto-increment, in a
// temporary directory of its own. The lists of names and types run in column order, so that one
// index serves for both.
struct Fixture {
  std::string path;
  std::vector<std::string> names;
  std::vector<DataType> types;

  Fixture() {
    std::string dir = (std::filesystem::temp_directory_path() / "vor_db_bench.XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, hence the writable buffer.
    if (!::mkdtemp(dir.data())) std::abort();
    path = dir + "/Wide.mdb";
    Workspace ws = CreateWorkspace("", "admin", "");
    Database db = ws.CreateDatabase(path);
    TableDef td = db.CreateTableDef("Wide");
    FieldDef id = td.CreateField("Id", dbLong);
    id.Attributes = dbAutoIncrField;
    td.Fields().Append(id);
    names.push_back("Id");
    types.push_back(dbLong);
    const DataType cycle[] = {dbText, dbLong, dbDouble, dbBoolean, dbText, dbDate, dbInteger};
    for (int i = 1; i < kFields; ++i) {
      // Field 1 is thus a Long and field 7 a Text, the first entry of the cycle.
      const DataType t = cycle[i % 7];
      FieldDef f = td.CreateField("Field_" + std::to_string(i), t, t == dbText ? 40 : 0);
      td.Fields().Append(f);
      names.push_back(f.Name);
      types.push_back(t);
    }
    IndexDef pk = td.CreateIndex("PrimaryKey");
    pk.Primary = true;
    pk.Fields = {{"Id"}};
    td.Indexes().Append(pk);
    db.TableDefs().Append(td);

    Recordset rs = db.OpenRecordset("Wide");
    db.BeginTrans();
    for (int r = 0; r < kRows; ++r) {
      rs.AddNew();
      for (int i = 1; i < kFields; ++i) {
        switch (types[i]) {
          case DataType::Text: rs.Fields(i) = "value " + std::to_string(r * 100 + i); break;
          case DataType::Long: rs.Fields(i) = r * i; break;
          case DataType::Double: rs.Fields(i) = r * 0.5 + i; break;
          case DataType::Boolean: rs.Fields(i) = (r + i) % 2 == 0; break;
          // 38449.25 is 2005-04-07 at 6:00 AM; each row lies a day later.
          case DataType::Date: rs.Fields(i) = Variant::date(38449.25 + r); break;
          default: rs.Fields(i) = static_cast<std::int16_t>(i); break;
        }
      }
      rs.Update();
    }
    db.CommitTrans();
  }
  // Removes the whole directory made by mkdtemp, so path must stay directly inside it.
  ~Fixture() { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// 7919 shares no factor with 1000, so 1000 successive values of i reach every key from 1 to 1000
// once, in scattered order: 0 gives 1, 1 gives 920, 2 gives 839.
int keyFor(std::int64_t i) { return static_cast<int>((i * 7919) % kRows) + 1; }

void BM_LayerSeekAndReadAllFields(benchmark::State& state) {
  Fixture& fx = fixture();
  Workspace ws = CreateWorkspace("", "admin", "");
  Database db = ws.OpenDatabase(fx.path);
  Recordset rs = db.OpenRecordset("Wide", dbOpenTable);
  rs.Index("PrimaryKey");
  std::int64_t i = 0;
  for (auto _ : state) {
    rs.Seek("=", keyFor(i++));
    if (rs.NoMatch()) state.SkipWithError("no match");
    for (const auto& name : fx.names) benchmark::DoNotOptimize(&rs.Fields(name).Value());
  }
}
BENCHMARK(BM_LayerSeekAndReadAllFields);

void BM_PlainSqliteLookupOfTheSameRow(benchmark::State& state) {
  Fixture& fx = fixture();
  sqlite3* h = nullptr;
  sqlite3_open_v2(fx.path.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
  std::string sql = "SELECT ";
  // Quotes every name and keeps the order of names, so that result column c has the type
  // fx.types[c].
  for (std::size_t c = 0; c < fx.names.size(); ++c) sql += (c ? ", \"" : "\"") + fx.names[c] + "\"";
  sql += " FROM \"Wide\" WHERE \"Id\" = ?1";
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr);
  std::int64_t i = 0;
  for (auto _ : state) {
    sqlite3_bind_int(st, 1, keyFor(i++));
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("no row");
    for (int c = 0; c < kFields; ++c) {
      switch (fx.types[c]) {
        case DataType::Text: {
          // SQLite's text pointer lasts only until the next step or reset; the copy gives this
          // side the cost of an owned string as well.
          std::string s(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                        static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
          benchmark::DoNotOptimize(s);
          break;
        }
        case DataType::Double:
        case DataType::Date: benchmark::DoNotOptimize(sqlite3_column_double(st, c)); break;
        default: benchmark::DoNotOptimize(sqlite3_column_int64(st, c)); break;
      }
    }
    // A statement that has been stepped must be reset before the next bind, which SQLite would
    // otherwise refuse.
    sqlite3_reset(st);
  }
  // The statement goes first: sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(h);
}
BENCHMARK(BM_PlainSqliteLookupOfTheSameRow);

}  // namespace
