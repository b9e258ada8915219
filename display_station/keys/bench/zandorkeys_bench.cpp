// The key editors' Save and load over a configuration database made as
// setup makes it:
// - Save of the 72 rows (24 buttons and 48 function keys) through the key
//   store, each table in its transaction, against one SQLite transaction of
//   the same 72 UPDATE statements;
// - the function key editor's load (grid, list, key store read, fill)
//   against a plain QTableWidget filled from the same rows read with SQLite.
//
//   build/bench/zandorkeys_bench
#include <QApplication>
#include <QTableWidget>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "configurator/common/config_schema.h"
#include "display_station/keys/common/function_catalogue.h"
#include "display_station/keys/zandorkeys/frm_config_function_key.h"
#include "display_station/keys/zandorkeys/key_editors.h"
#include "testing/support/bench_scratch.h"

namespace {

using namespace vor;

// Builds the path and the database on the first call and hands back the same path afterwards, so
// all four benchmarks work on one file. The static's initialiser runs once, and whatever the save
// benchmarks commit is what a later load benchmark in the same run reads.
const std::string& database() {
  static const std::string path = [] {
    const std::string dir = testsupport::BenchScratch("zandorkeys_bench");
    const std::string p = dir + "/MalvorDB.mdb";
    configdb::CreateConfigurationDatabase(p, "2026-12-13 10:00:00");
    return p;
  }();
  return path;
}

void BM_KeyStoreSave72Rows(benchmark::State& state) {
  keys::ButtonEntries buttons{};
  keys::FunctionKeyEntries fkeys{};
  // The braces fill the members in the order the structs declare them: a button has its code
  // first, then the string to send, the caption and the tip, while a function key has its text
  // before its code. Reordering either struct changes what these lines store.
  for (auto& b : buttons) b = {72, "SEND", "CAPTION", "TIP"};
  for (auto& k : fkeys) k = {"TEXT", 72};
  int round = 0;
  for (auto _ : state) {
    // Button 1's caption differs in every round ("1", "2", ...); the other 71 rows are written
    // again with the values they had.
    buttons[0].ButtonCaption = std::to_string(++round);
    // The store is made, opened and closed inside the timed loop, so each round also pays for
    // opening the database and both tables. The plain SQLite version opens its connection once,
    // before its loop.
    keys::KeyStore store;
    const auto report = [](const std::string&) {};
    if (!store.Open(database(), report)) state.SkipWithError("no database");
    // A save returns a description on failure and an empty optional on success, so a true value
    // here means an error. After a failed button save the function keys are not tried.
    if (store.SaveButtons(buttons) || store.SaveFunctionKeys(fkeys)) state.SkipWithError("save failed");
    store.Close(report);
  }
}
BENCHMARK(BM_KeyStoreSave72Rows)->Unit(benchmark::kMillisecond);

void BM_PlainSqlite72Updates(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(database().c_str(), &db);
  int round = 0;
  for (auto _ : state) {
    // One transaction spans both tables, so a round has a single commit where the key store has
    // two. IMMEDIATE takes the write lock at the start instead of at the first UPDATE.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* b = nullptr;
    sqlite3_prepare_v2(db,
                       "UPDATE Buttons SET FunctionCode = ?, ButtonCaption = ?, StringToSend = ?, ToolTip = ? "
                       "WHERE ButtonNumber = ?",
                       -1, &b, nullptr);
    const std::string first = std::to_string(++round);
    for (int n = 1; n <= keys::kButtonCount; ++n) {
      sqlite3_bind_int(b, 1, 72);
      // TRANSIENT makes SQLite copy the text. The literals bound below can be STATIC because they
      // outlive the statement.
      sqlite3_bind_text(b, 2, n == 1 ? first.c_str() : "CAPTION", -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(b, 3, "SEND", -1, SQLITE_STATIC);
      sqlite3_bind_text(b, 4, "TIP", -1, SQLITE_STATIC);
      sqlite3_bind_int(b, 5, n);
      sqlite3_step(b);
      // A statement that has been stepped must be reset before it accepts new bindings; without
      // this the next row's binds would be refused.
      sqlite3_reset(b);
    }
    sqlite3_finalize(b);
    sqlite3_stmt* k = nullptr;
    sqlite3_prepare_v2(db, "UPDATE FunctionKeys SET FunctionCode = ?, FunctionKey_Text = ? WHERE keycodereference = ?",
                       -1, &k, nullptr);
    for (int n = 1; n <= keys::kFunctionKeyCount; ++n) {
      sqlite3_bind_int(k, 1, 72);
      sqlite3_bind_text(k, 2, "TEXT", -1, SQLITE_STATIC);
      sqlite3_bind_int(k, 3, n);
      sqlite3_step(k);
      sqlite3_reset(k);
    }
    sqlite3_finalize(k);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_PlainSqlite72Updates)->Unit(benchmark::kMillisecond);

void BM_FunctionKeyEditorLoad(benchmark::State& state) {
  auto& editors = keys::KeyEditors::instance();
  // The session is shared and ignores SetStartedByVorconfig while EditorOpen is true, so the flag
  // is cleared before the path is set.
  editors.session.EditorOpen = false;
  editors.session.SetStartedByVorconfig(database());
  for (auto _ : state) {
    auto* form = new keys::frmConfigFunctionKey(editors);
    form->Load();
    // Pending events are handled within the timed span, as in the plain table's loop.
    QApplication::processEvents();
    delete form;
  }
}
BENCHMARK(BM_FunctionKeyEditorLoad)->Unit(benchmark::kMillisecond);

void BM_PlainTableFromTheSameRows(benchmark::State& state) {
  (void)database();
  for (auto _ : state) {
    auto* table = new QTableWidget(keys::kFunctionKeyCount, 3);
    sqlite3* db = nullptr;
    sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT keycodereference, FunctionCode, FunctionKey_Text FROM FunctionKeys", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      // Keys 1 to 48 become rows 0 to 47; a number outside that range is skipped.
      const int r = sqlite3_column_int(s, 0) - 1;
      if (r < 0 || r >= keys::kFunctionKeyCount) continue;
      table->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(keys::KeyLabel(r + 1))));
      table->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(
                               keys::FunctionNameOfCode(static_cast<std::int16_t>(sqlite3_column_int(s, 1))))));
      // The column's text lasts only until the next step or finalize, and fromUtf8 makes the copy
      // the item keeps.
      table->setItem(r, 2, new QTableWidgetItem(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)))));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    table->show();
    QApplication::processEvents();
    delete table;
  }
}
BENCHMARK(BM_PlainTableFromTheSameRows)->Unit(benchmark::kMillisecond);

}  // namespace
