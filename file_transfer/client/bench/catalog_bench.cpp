// The explorer's catalog view filled from a catalog copy of 20,000 and of
// 50,000 rows (BuildCatalogItemList into a plain list of rows), against the
// sqlite3 shell printing the same query on the same file.
//
//   build/bench/pemblow_catalog_bench          (uses a folder of its own)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "configurator/common/config_schema.h"
#include "file_transfer/client/common/client_state.h"
#include "platform/db/db.h"
#include "testing/support/bench_folder.h"
#include "viewer/nisselkit/nissel.h"

namespace {

using namespace vor;
using namespace vor::pemblow;


// The classic window as far as the fill touches it: the volume box.
class PlainClassicView : public ClassicView {
 public:
  void Load() override {}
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
  void ClearZepView() override { rows.clear(); }
  void AddZepViewRow(const std::array<std::string, 7>& cells) override { rows.push_back(cells); }
  std::vector<std::array<std::string, 7>> rows;
};

// A copy of `kRows` rows, made once.
const std::string& CatalogCopy(int kRows) {
  static std::map<int, std::string> made;
  if (const auto it = made.find(kRows); it != made.end()) return it->second;
  return made[kRows] = [kRows] {
    const std::string file = testsupport::BenchFolder("pemblow_catalog_bench") + "/NODE_D" +
                             std::to_string(kRows) + "_KestraCatalog.mdb";
    configdb::CreateCatalogTemplate(file);
    auto workspace = db::CreateWorkspace("", "admin", "");
    auto database = workspace.OpenDatabase(file);
    auto rows = database.OpenRecordset("KestraCatalogItems", db::dbOpenDynaset);
    database.BeginTrans();
    for (int i = 1; i <= kRows; ++i) {
      rows.AddNew();
      rows.Fields("CatNumber") = vbrt::Variant(i);
      rows.Fields("CatName") = vbrt::Variant("F" + std::to_string(i % 100000));
      rows.Fields("CatPassword") = vbrt::Variant(std::string("PW"));
      rows.Fields("CatFileType") = vbrt::Variant(130);
      rows.Fields("CatCreated") = vbrt::Variant(20040827);
      rows.Fields("CatAccessed") = vbrt::Variant(20040828);
      rows.Fields("CatWritten") = vbrt::Variant(20040829);
      rows.Fields("CatPages") = vbrt::Variant(i % 500);
      rows.Fields("CatVolume") = vbrt::Variant(std::string("D00001"));
      rows.Update();
    }
    database.CommitTrans();
    rows.Close();
    database.Close();
    return file;
  }();
}

void BM_BuildCatalogItemList(benchmark::State& state) {
  const int kRows = static_cast<int>(state.range(0));
  ClientState client({.createMainWindow = [](ClientState&) -> std::unique_ptr<ClassicView> {
                        return std::make_unique<PlainClassicView>();
                      },
                      .runTimer = false});
  PlainListView view;
  client.BindExplorer(&view);
  client.ExplorerViewActive = true;
  if (!client.OpenCatalogDatabase(CatalogCopy(kRows))) return state.SkipWithError("the copy did not open");
  for (auto _ : state) {
    client.BuildCatalogItemList();
    benchmark::DoNotOptimize(view.rows.data());
  }
  if (view.rows.size() != static_cast<std::size_t>(kRows)) state.SkipWithError("not every row was listed");
  state.SetItemsProcessed(state.iterations() * kRows);
  client.CloseCatalogDatabase();
}
BENCHMARK(BM_BuildCatalogItemList)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_Sqlite3PrintsTheSameQuery(benchmark::State& state) {
  const int kRows = static_cast<int>(state.range(0));
  const std::string command =
      "sqlite3 '" + CatalogCopy(kRows) + "' 'SELECT * FROM KestraCatalogItems ORDER BY CatNumber ASC' >/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("sqlite3 failed");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Sqlite3PrintsTheSameQuery)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
