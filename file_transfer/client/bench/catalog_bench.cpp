// The explorer's catalog view filled from a catalog copy of 20,000 and of
// 50,000 rows (BuildCatalogItemList into a plain list of rows), and the
// catalog listing's window loaded from the 20,000-row copy, against the
// sqlite3 shell printing the same query on the same file; the listing's
// hand-over of 5,000 selected rows against the sqlite3 shell looking up the
// same 5,000 lines.
//
//   build/bench/pemblow_catalog_bench          (uses a folder of its own)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>

#include <filesystem>
#include <fstream>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "configurator/common/config_schema.h"
#include "file_transfer/client/common/client_state.h"
#include "file_transfer/client/pemblow/frm_catalog_listing.h"
#include "platform/db/db.h"
#include "testing/support/bench_folder.h"
#include "testing/support/bench_scratch.h"
#include "viewer/nisselkit/nissel.h"

namespace {

using namespace vor;
using namespace vor::pemblow;

// The listing benchmarks and the lookups share the copy of this size. kHandedOver must not exceed
// it, because rows 1 to kHandedOver are both selected in the window and looked up by the shell.
constexpr int kListed = 20000;
constexpr int kHandedOver = 5000;

// Row i's catalog line, as the server stores it.
std::string catalogLine(int i) {
  // For i = 20007 this gives "F20007 PW     20007    7  130 20040827 20040828 20040829", the 7
  // being 20007 % 500. The number keeps its five places up to 99999, so lines stay distinct and
  // equally long for both copy sizes. The lookup script searches for this same text, so the stored
  // lines and the script must come from this one function.
  char line[80];
  std::snprintf(line, sizeof line, "F%-5d PW     %5d %4d  130 20040827 20040828 20040829", i % 100000, i, i % 500);
  return line;
}

// The classic window as far as the fill touches it: the volume box.
class PlainClassicView : public ClassicView {
 public:
  void Load() override {}
  // A nonzero handle with no real window behind it; PostToSelf drops its messages to match.
  std::uint32_t hWnd() const override { return 1; }
  std::string Caption() const override { return {}; }
  void SetCaption(const std::string&) override {}
  void Show() override {}
  void Hide() override {}
  void Refresh() override {}
  void SetFocus() override {}
  void Unload() override {}
  void PostToSelf(std::uint32_t, std::int64_t, std::int64_t) override {}
  void AppendTransMsg(const std::string&) override {}
  void ScrollTransMsgToEnd() override {}
  // The control's name is ignored: whatever text is set last, for whichever control, is what every
  // read returns. That suffices while the volume box is the one control whose text matters.
  std::string Text(std::string_view) const override { return volume; }
  void SetText(std::string_view, const std::string& text) override { volume = text; }
  void SetEnabled(std::string_view, bool) override {}
  void SetVisible(std::string_view, bool) override {}
  bool Checked(std::string_view) const override { return false; }
  bool BoxTicked(std::string_view) const override { return false; }
  void SetChecked(std::string_view, bool) override {}
  void SetProgressRange(std::int64_t, std::int64_t) override {}
  void SetProgressValue(std::int64_t) override {}
  int SelectedTab() const override { return 0; }
  void SelectTab(int) override {}
  void SetTabEnabled(int, bool) override {}
  void FixNTFile1List() override {}
  // Handed out by reference, so the object has to be a member that lives as long as the view.
  nisselkit::Nissel& Nissel1() override { return nissel; }
  std::string volume;
  nisselkit::Nissel nissel;
};

// The catalog view as a plain list of rows.
class PlainListView : public ExplorerView {
 public:
  void SetCaption(const std::string&) override {}
  void SetIconImage(int) override {}
  void Show() override {}
  void SetFocus() override {}
  void Unload() override {}
  Geometry GetGeometry() const override { return {}; }
  void Move(const Geometry&) override {}
  void AppendFTmsgBox(const std::string&) override {}
  void SetPanelText(int, const std::string&) override {}
  void SetEnabled(std::string_view, bool) override {}
  void SetAbortPicture(int) override {}
  void RefreshFileList() override {}
  bool ZepViewHasColumns() const override { return true; }
  // Keeps the vector's capacity, so after the first fill the time holds little of the list's own
  // growth.
  void ClearZepView() override { rows.clear(); }
  // Copies seven strings per row; this copy is part of the measured fill.
  void AddZepViewRow(const std::array<std::string, 7>& cells) override { rows.push_back(cells); }
  std::vector<std::array<std::string, 7>> rows;
};

// A copy of `count` rows, made once.
const std::string& CatalogCopy(int count) {
  // Keeps the path per row count, so building a copy is paid once per process. References into a
  // std::map stay valid when other counts are added, which lets the function return one.
  static std::map<int, std::string> made;
  if (const auto it = made.find(count); it != made.end()) return it->second;
  // The right side of the assignment runs before made[count] creates its entry, so a build that
  // throws leaves no empty path behind for the next call to find.
  return made[count] = [count] {
    // The row count is part of the name, so the 20,000-row and 50,000-row copies are separate
    // files.
    const std::string file = testsupport::BenchFolder("pemblow_catalog_bench") + "/NODE_D" +
                             std::to_string(count) + "_KestraCatalog.mdb";
    // The file and its table have to exist before the workspace opens them.
    configdb::CreateCatalogTemplate(file);
    auto workspace = db::CreateWorkspace("", "admin", "");
    auto database = workspace.OpenDatabase(file);
    auto rows = database.OpenRecordset("KestraCatalogItems", db::dbOpenDynaset);
    // All rows are written in one transaction, committed before the closes below, so that the
    // sqlite3 shell finds the full table when it opens the same file.
    database.BeginTrans();
    for (int i = 1; i <= count; ++i) {
      rows.AddNew();
      rows.Fields("CataLogItem") = values::Variant(catalogLine(i));
      // The shell's query sorts on this column, so it carries the row's own number, counted from
      // 1.
      rows.Fields("CatNumber") = values::Variant(i);
      rows.Fields("CatName") = values::Variant("F" + std::to_string(i % 100000));
      rows.Fields("CatPassword") = values::Variant(std::string("PW"));
      rows.Fields("CatFileType") = values::Variant(130);
      rows.Fields("CatCreated") = values::Variant(20040827);
      rows.Fields("CatAccessed") = values::Variant(20040828);
      rows.Fields("CatWritten") = values::Variant(20040829);
      // The same value as the page column inside the catalog line; the two are computed separately
      // and have to stay in step.
      rows.Fields("CatPages") = values::Variant(i % 500);
      rows.Fields("CatVolume") = values::Variant(std::string("D00001"));
      rows.Update();
    }
    database.CommitTrans();
    rows.Close();
    database.Close();
    return file;
  }();
}

void BM_BuildCatalogItemList(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ClientState client({.clock = nullptr,
                      .createObject = {},
                      .createMainWindow = [](ClientState&) -> std::unique_ptr<ClassicView> {
                        return std::make_unique<PlainClassicView>();
                      },
                      .runTimer = false,
                      .createExplorer = {}});
  PlainListView view;
  client.BindExplorer(&view);
  client.ExplorerViewActive = true;
  // The copy is made and opened before the timing loop starts, so neither step counts towards the
  // fill.
  if (!client.OpenCatalogDatabase(CatalogCopy(count))) return state.SkipWithError("the copy did not open");
  for (auto _ : state) {
    client.BuildCatalogItemList();
    benchmark::DoNotOptimize(view.rows.data());
  }
  // Checks the last fill. The count also shows that each build clears the list first: without
  // that, two iterations over 20,000 rows would leave 40,000.
  if (view.rows.size() != static_cast<std::size_t>(count)) state.SkipWithError("not every row was listed");
  // Counts rows rather than fills, so the report gives rows per second, comparable with the
  // shell's benchmark at the same size.
  state.SetItemsProcessed(state.iterations() * count);
  client.CloseCatalogDatabase();
}
BENCHMARK(BM_BuildCatalogItemList)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_Sqlite3PrintsTheSameQuery(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  // The time includes starting the shell and sqlite3 and opening the file on each pass, while the
  // client's side works on a database already open. The output is formatted but thrown away.
  const std::string command =
      "sqlite3 '" + CatalogCopy(count) + "' 'SELECT * FROM KestraCatalogItems ORDER BY CatNumber ASC' >/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("sqlite3 failed");
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Sqlite3PrintsTheSameQuery)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A client over a plain classic window with the catalog copy open, and an
// application for the listing window.
std::unique_ptr<ClientState> OpenClient() {
  // The comma expression runs BenchScratch for its effect and leaves true; as a static it happens
  // once, on the first call, before a listing window is built.
  static const bool widgets = (testsupport::BenchScratch("pemblow_listing_bench"), true);
  (void)widgets;
  auto client = std::make_unique<ClientState>(ClientState::Services{
      .clock = nullptr,
      .createObject = nullptr,
      .createMainWindow = [](ClientState&) -> std::unique_ptr<ClassicView> { return std::make_unique<PlainClassicView>(); },
      .runTimer = false,
      .createExplorer = nullptr});
  // A null result tells the caller to skip its benchmark with an error.
  if (!client->OpenCatalogDatabase(CatalogCopy(kListed))) return nullptr;
  return client;
}

void BM_CatalogListingLoad(benchmark::State& state) {
  auto client = OpenClient();
  if (!client) return state.SkipWithError("the copy did not open");
  for (auto _ : state) {
    // The window is built and destroyed inside the loop, so both are timed. It is not shown, so
    // painting is not.
    frmCatalogListing listing(*client);
    if (listing.LoadFailed() || listing.RowCount() != kListed) return state.SkipWithError("the list did not load");
  }
  state.SetItemsProcessed(state.iterations() * kListed);
}
BENCHMARK(BM_CatalogListingLoad)->Unit(benchmark::kMillisecond);

void BM_CatalogListingHandOver(benchmark::State& state) {
  auto client = OpenClient();
  if (!client) return state.SkipWithError("the copy did not open");
  frmCatalogListing listing(*client);
  // Found by its object name; renaming the list widget would give a null pointer here.
  auto* list = listing.findChild<QListWidget*>(QStringLiteral("CatSelection"));
  // Both ends are included, so indexes 0 to 4999 make 5,000 rows.
  const QItemSelection rows(list->model()->index(0, 0), list->model()->index(kHandedOver - 1, 0));
  for (auto _ : state) {
    // Replaces the previous selection on each pass; selecting is timed together with the
    // hand-over.
    list->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    listing.listing().ProcessCatalogSelection();
    // Compared on each pass, because a hand-over that added to the last one's result would hold
    // 10,000 on the second.
    if (client->MultiSelectlist.size() != static_cast<std::size_t>(kHandedOver))
      return state.SkipWithError("not every row was handed over");
  }
  state.SetItemsProcessed(state.iterations() * kHandedOver);
}
BENCHMARK(BM_CatalogListingHandOver)->Unit(benchmark::kMillisecond);

void BM_Sqlite3LooksUpTheSameLines(benchmark::State& state) {
  static const std::string script = testsupport::BenchFolder("pemblow_catalog_bench") + "/lookups.sql";
  // An existing script is used as it is, so a change to catalogLine or kHandedOver needs the old
  // file gone. The stream closes at the end of the block, which puts the whole text on disk before
  // the shell reads it. The lines contain no quotes, so they fit into the SQL literals unescaped.
  if (!std::filesystem::exists(script)) {
    std::ofstream out(script);
    for (int i = 1; i <= kHandedOver; ++i)
      out << "SELECT CatName, CatPassword, CatFileType FROM KestraCatalogItems WHERE CataLogItem = '" << catalogLine(i)
          << "';\n";
  }
  // One sqlite3 process runs all 5,000 lookups, so its start is paid once per pass and not once
  // per line.
  const std::string command = "sqlite3 '" + CatalogCopy(kListed) + "' < '" + script + "' >/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("sqlite3 failed");
  state.SetItemsProcessed(state.iterations() * kHandedOver);
}
BENCHMARK(BM_Sqlite3LooksUpTheSameLines)->Unit(benchmark::kMillisecond);

}  // namespace
