// The Lyr2 operator's requests and tables:
// - a function key from the key event on the station window's screen
//   control to the bytes handed to the link control (the entry sends the
//   cursor line), against building the same bytes from the same cells in a
//   plain loop;
// - the reload of the four button and function key tables (open, read,
//   close) over a configuration database made as setup makes it, against a
//   plain sqlite3 read of the same rows.
//
//   build/bench/lyr2_operator_bench
#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "configurator/common/config_schema.h"
#include "display_station/common/lyr2_operator.h"
#include "display_station/lyr2/frm_main.h"
#include "testing/support/bench_scratch.h"

namespace {

using namespace vor;

const std::string& folder() {
  static const std::string dir = testsupport::BenchScratch("lyr2_operator_bench");
  return dir;
}

const std::string& database() {
  static const std::string path = [] {
    const std::string p = folder() + "/MalvorDB.mdb";
    configdb::CreateConfigurationDatabase(p, "2026-12-13 10:00:00");
    return p;
  }();
  return path;
}

void BM_FunctionKeyToTheLink(benchmark::State& state) {
  (void)folder();
  lyr2::frmMain win;
  std::int32_t x = 3, y = 20;
  win.Display()->CmdPut("A LINE OF THE SCREEN", x, y);
  const std::size_t before = win.Reply().lastMessage().size();
  for (auto _ : state) {
    std::int32_t col = 3, line = 20;
    win.Display()->SetCaret(col, line);
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent e(type, Qt::Key_F5, Qt::NoModifier);
      QApplication::sendEvent(win.Display(), &e);
    }
    // The posted Alt+Page Down belongs to the key's work.
    QApplication::processEvents();
  }
  if (win.Reply().lastMessage().size() == before) state.SkipWithError("nothing was sent");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FunctionKeyToTheLink);

void BM_SameBytesInAPlainLoop(benchmark::State& state) {
  zandorview::Ly2Screen screen;
  std::int32_t x = 3, y = 20;
  screen.CmdPut("A LINE OF THE SCREEN", x, y);
  std::vector<std::uint8_t> buffer(9217);
  for (auto _ : state) {
    std::size_t n = 0;
    for (std::uint8_t b : {0, 0, 0, 0x80, 1, 0, 0x79}) buffer[n++] = b;
    buffer[n++] = static_cast<std::uint8_t>(0xE0 | (20 >> 1));
    buffer[n++] = static_cast<std::uint8_t>(3 | ((20 & 1) ? 0x80 : 0));
    for (std::uint8_t b : {0x1B, 0, 0x19, 2}) buffer[n++] = b;
    for (int col = 0; col < 80; ++col) buffer[n++] = static_cast<std::uint8_t>(screen.cell(col, 20).Char);
    buffer[n++] = 3;
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SameBytesInAPlainLoop);

void BM_TablesReloaded(benchmark::State& state) {
  const std::string path = database();
  station::ButtonTables tables;
  for (auto _ : state) {
    station::ButtonDataBase base([&](const std::string&) { state.SkipWithError("a step failed"); });
    if (base.Open([&] { return path; })) {
      base.Read(tables, false, [](int) {});
      base.Close();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TablesReloaded)->Unit(benchmark::kMillisecond);

void BM_SameRowsBySqlite(benchmark::State& state) {
  const std::string path = database();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::size_t cells = 0;
    for (const char* sql : {"SELECT ButtonNumber, ButtonCaption, StringToSend, ToolTip, FunctionCode FROM Buttons",
                            "SELECT keycodereference, FunctionKey_Text, FunctionCode FROM FunctionKeys",
                            "SELECT ColorValue FROM Lyr2PrintColorMap LIMIT 16",
                            "SELECT Visible FROM OperatorToolbarVisible LIMIT 22"}) {
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
      while (sqlite3_step(s) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(s); ++c) cells += sqlite3_column_bytes(s, c) + 1;
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    benchmark::DoNotOptimize(cells);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SameRowsBySqlite)->Unit(benchmark::kMillisecond);

}  // namespace
