// The file transfer client's start-up and notice path, each against the
// least a plain Qt program does for the same effect:
// - from nothing to the classic window shown on the demo's "File Transfer 1"
//   row (start-up, the window's load with its media copy, settings and
//   schedule page), against a QMainWindow that reads the same row with
//   SQLite and shows it (StartUpAgainstPlainWindowInTurn: both in turn);
// - one status notice (0x511) from the post to the line in the message
//   pane, against a bare post to a window whose handler only notes it
//   (StatusNoticeAgainstBarePostInTurn: both in turn, round by round);
// - the explorer from its first reference to shown, and one of its resize
//   layouts, against plain Qt windows with the same controls;
// - the explorer's "Files w/Properties" tab filled from a folder of 10,000
//   and of 100,000 files, against `ls -l` listing the same folder;
// - the explorer's Paste of 1,000 small files into a folder, against `cp`
//   copying the same files, and its Delete of 10,000 selected files in the
//   file list, against `rm` removing them.
//
//   build/bench/pemblow_bench          (uses a scratch install of its own)
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "file_transfer/client/common/client_state.h"
#include "file_transfer/client/common/explorer_settings.h"
#include "file_transfer/client/common/explorer_transfers.h"
#include "file_transfer/client/pemblow/frm_advanced.h"
#include "file_transfer/client/pemblow/frm_file_transfer.h"
#include "platform/settings/user_settings.h"
#include "platform/settings/settings.h"
#include "platform/ui/file_lists.h"
#include "platform/ui/hook.h"
#include "platform/ui/message_box.h"
#include "platform/windows/widget_window.h"
#include "platform/windows/windows.h"
#include "testing/support/bench_scratch.h"
#include "testing/support/in_turn.h"

namespace {

namespace fs = std::filesystem;
using namespace vor;

constexpr std::int32_t kTransferRow = 11;  // the demo's "File Transfer 1"

std::string& installDir() {
  static std::string dir;
  return dir;
}

// The run's scratch folder: the install with its hives, and the files the
// benchmarks copy, list and delete.
std::string& scratchDir() {
  static std::string dir;
  return dir;
}

// The application, the scratch folder and the install in it, made once for
// the whole run.
void prepare() {
  static const bool ready = [] {
    const std::string dir = testsupport::BenchScratch("pemblow_bench");
    scratchDir() = dir;
    QApplication::setQuitOnLastWindowClosed(false);
    ui::setHeadlessLog([](std::string_view) {});
    fs::create_directories(dir + "/ZepCatalogs");
    configdb::CreateInstallDatabases(dir, std::chrono::system_clock::now());
    configdb::AddDemoConfiguration(dir, "127.0.77.9", "BENCH");
    settings::setString(settings::HKLM, install::kInstallPathKey, install::kInstallPathValue, dir + "/",
                        settings::CreateKey::Yes);
    settings::setString(settings::HKLM, install::kDefaultDbKey, install::kDefaultDbValue, "TRUE",
                        settings::CreateKey::Yes);
    installDir() = dir + "/";
    return true;
  }();
  (void)ready;
}

const std::string& scratch() {
  prepare();
  return scratchDir();
}

// A server that answers every status notice with one line.
class StatusServer : public pemblow::AutomationObject {
 public:
  values::Variant Call(std::string_view member, std::vector<values::Variant>) override {
    if (member == "GetServerStatus") return values::Variant("Receiving record 1 of 1\r\n");
    return {};
  }
  pid_t Process() const override { return ::getpid(); }
};

pemblow::ClientState::Services services() {
  return {.clock = nullptr,
          .createObject = [](std::string_view) -> std::shared_ptr<pemblow::AutomationObject> {
            return std::make_shared<StatusServer>();
          },
          .createMainWindow = [](pemblow::ClientState& s) -> std::unique_ptr<pemblow::ClassicView> {
            return std::make_unique<pemblow::frmFileTransfer>(s);
          },
          .runTimer = false,
          .createExplorer = nullptr};
}

void waitShown(QWidget& w) {
  while (!w.isVisible()) QApplication::processEvents();
  QApplication::processEvents();
}

// The client from nothing to its classic window shown on the row.
std::unique_ptr<pemblow::ClientState> startUp() {
  auto client = std::make_unique<pemblow::ClientState>(services());
  client->Main(std::to_string(kTransferRow) + ":FILE TRANSFER");
  waitShown(dynamic_cast<pemblow::frmFileTransfer&>(client->frmFileTransfer()));
  return client;
}

void closeClient(std::unique_ptr<pemblow::ClientState>& client) {
  if (!client) return;
  dynamic_cast<QWidget&>(client->frmFileTransfer()).close();
  client.reset();
}

// The plain program: the row read with SQLite into a QMainWindow, shown.
struct PlainWindow {
  sqlite3* conn = nullptr;
  std::unique_ptr<QMainWindow> window;
  ~PlainWindow() {
    window.reset();
    sqlite3_close(conn);
  }
};

std::unique_ptr<PlainWindow> plainWindow() {
  const std::string db = installDir() + "Bin/MalvorDB.mdb";
  auto plain = std::make_unique<PlainWindow>();
  sqlite3_open_v2(db.c_str(), &plain->conn, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(plain->conn,
                     "SELECT ConfiguredWindowTitle, Kestra_Nem_ID, Kestra_Nem_IP_Address FROM ConfigurationData "
                     "WHERE EmulatorID = ?",
                     -1, &st, nullptr);
  sqlite3_bind_int(st, 1, kTransferRow);
  QString title, node, address;
  if (sqlite3_step(st) == SQLITE_ROW) {
    title = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    node = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    address = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
  }
  sqlite3_finalize(st);
  auto& w = plain->window;
  w = std::make_unique<QMainWindow>();
  w->setWindowTitle(title);
  auto* pane = new QPlainTextEdit;
  w->setCentralWidget(pane);
  (new QLineEdit(node, w.get()))->hide();
  (new QLineEdit(address, w.get()))->hide();
  windows::bindWidget(w.get());
  w->show();
  waitShown(*w);
  return plain;
}

void BM_ClientStartUpToTheWindowShown(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    auto client = startUp();
    state.PauseTiming();
    closeClient(client);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ClientStartUpToTheWindowShown)->Unit(benchmark::kMillisecond);

void BM_PlainWindowOnTheSameRow(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    auto plain = plainWindow();
    state.PauseTiming();
    plain.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlainWindowOnTheSameRow)->Unit(benchmark::kMillisecond);

// Both in turn, ten start-ups of each a round, every round printed with the
// client's share of the plain window's speed; each window is closed before
// the next run of its side, outside the time.
void BM_StartUpAgainstPlainWindowInTurn(benchmark::State& state) {
  prepare();
  constexpr int kEach = 10;
  std::vector<std::unique_ptr<pemblow::ClientState>> clients;
  std::vector<std::unique_ptr<PlainWindow>> plains;
  testsupport::InTurn turns("client start-up", "client", "plain");
  for (auto _ : state) {
    turns.round(
        [&] {
          for (auto& c : clients) closeClient(c);
          clients.clear();
        },
        [&] {
          for (int i = 0; i < kEach; ++i) clients.push_back(startUp());
        },
        [&] { plains.clear(); },
        [&] {
          for (int i = 0; i < kEach; ++i) plains.push_back(plainWindow());
        });
  }
  for (auto& c : clients) closeClient(c);
  turns.report(state);
}
BENCHMARK(BM_StartUpAgainstPlainWindowInTurn)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_StatusNoticeToAppendedLine(benchmark::State& state) {
  prepare();
  pemblow::ClientState client(services());
  client.Main(std::to_string(kTransferRow) + ":FILE TRANSFER");
  auto& w = dynamic_cast<pemblow::frmFileTransfer&>(client.frmFileTransfer());
  waitShown(w);
  client.BeginServerRequest(pemblow::kReceiveRequest, pemblow::kReceiveRequest, true);
  auto* pane = w.findChild<QPlainTextEdit*>(QStringLiteral("TransMsg"));
  int n = 0;
  for (auto _ : state) {
    const int before = pane->document()->blockCount();
    windows::post(w.hWnd(), pemblow::WM_FT_STATUS, 0, 0);
    while (pane->document()->blockCount() == before) QApplication::processEvents();
    if (++n % 1000 == 0) {
      state.PauseTiming();
      pane->clear();
      state.ResumeTiming();
    }
  }
  w.close();
}
BENCHMARK(BM_StatusNoticeToAppendedLine)->Unit(benchmark::kMicrosecond);

void BM_BarePost(benchmark::State& state) {
  prepare();
  int seen = 0;
  windows::Window w("bench window", [&](std::uint32_t, std::int64_t, std::int64_t) {
    ++seen;
    return true;
  });
  for (auto _ : state) {
    const int before = seen;
    windows::post(w.handle(), pemblow::WM_FT_STATUS, 0, 0);
    while (seen == before) QApplication::processEvents();
  }
}
BENCHMARK(BM_BarePost)->Unit(benchmark::kMicrosecond);

// The notice and the bare post in turn, 200 of each a round, every round
// printed with the notice's share of the bare post's speed.
void BM_StatusNoticeAgainstBarePostInTurn(benchmark::State& state) {
  prepare();
  pemblow::ClientState client(services());
  client.Main(std::to_string(kTransferRow) + ":FILE TRANSFER");
  auto& w = dynamic_cast<pemblow::frmFileTransfer&>(client.frmFileTransfer());
  waitShown(w);
  client.BeginServerRequest(pemblow::kReceiveRequest, pemblow::kReceiveRequest, true);
  auto* pane = w.findChild<QPlainTextEdit*>(QStringLiteral("TransMsg"));
  int seen = 0;
  windows::Window bare("bench window", [&](std::uint32_t, std::int64_t, std::int64_t) {
    ++seen;
    return true;
  });
  constexpr int kEach = 200;
  testsupport::InTurn turns("status notice", "notice", "bare");
  for (auto _ : state) {
    turns.round(
        [&] {
          for (int i = 0; i < kEach; ++i) {
            const int before = pane->document()->blockCount();
            windows::post(w.hWnd(), pemblow::WM_FT_STATUS, 0, 0);
            while (pane->document()->blockCount() == before) QApplication::processEvents();
          }
        },
        [&] {
          for (int i = 0; i < kEach; ++i) {
            const int before = seen;
            windows::post(bare.handle(), pemblow::WM_FT_STATUS, 0, 0);
            while (seen == before) QApplication::processEvents();
          }
        });
    state.PauseTiming();
    pane->clear();
    state.ResumeTiming();
  }
  turns.report(state);
  w.close();
}
BENCHMARK(BM_StatusNoticeAgainstBarePostInTurn)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- the explorer ----------------------------------------------------------------------
// From the first reference to the explorer shown, with every setting it
// reads present (twenty entries in each recent list, splitters, placement,
// column widths), against a plain QMainWindow with the same controls filled
// from the same settings; and one resize of the shown window laid out by
// the explorer's rules against the same controls in QSplitters.

void saveFullExplorerSettings() {
  static const bool saved = [] {
    for (const char* list : {"cbNTPath1", "cbNTFile1", "manDirectivePath", "cmbVolume"})
      for (int i = 0; i < 20; ++i)
        settings::writeUserSetting(pemblow::kProgramName, list, "ItemIndex" + std::to_string(i), "ENTRY" + std::to_string(i));
    settings::writeUserSetting(pemblow::kProgramName, "MsgSplitter", "MsgSplitter", "6000");
    settings::writeUserSetting(pemblow::kProgramName, "NTZepSplitter", "NTZepSplitter", "5200");
    settings::writeUserSetting(pemblow::kProgramName, "NTSplitter", "NTSplitter", "2200");
    const std::pair<const char*, const char*> placement[] = {
        {"Top", "30"}, {"Left", "30"}, {"Width", "12000"}, {"Height", "9000"}};
    for (auto [key, value] : placement) settings::writeUserSetting(pemblow::kProgramName, "FTAdvanced", key, value);
    for (const auto& c : pemblow::ZepColumns()) settings::writeUserSetting(pemblow::kProgramName, "ZepView", c.settingsKey, "1200");
    return true;
  }();
  (void)saved;
}

pemblow::ClientState::Services explorerServices() {
  auto s = services();
  s.createExplorer = [](pemblow::ClientState& c) -> std::unique_ptr<pemblow::ExplorerView> {
    return std::make_unique<pemblow::frmAdvanced>(c);
  };
  return s;
}

void BM_ExplorerFirstReferenceToShown(benchmark::State& state) {
  prepare();
  saveFullExplorerSettings();
  for (auto _ : state) {
    state.PauseTiming();
    auto client = std::make_unique<pemblow::ClientState>(explorerServices());
    client->InstallPath = installDir();
    client->frmFileTransfer();
    state.ResumeTiming();
    client->ShowExplorerView();
    waitShown(dynamic_cast<QWidget&>(*client->Explorer()));
    state.PauseTiming();
    client.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ExplorerFirstReferenceToShown)->Unit(benchmark::kMillisecond);

// The same controls as the explorer, in a plain window: its menus, lists,
// views, panels and combo boxes filled from the same settings.
std::unique_ptr<QMainWindow> plainExplorer(bool splitters) {
  auto w = std::make_unique<QMainWindow>();
  for (const char* m : {"&File", "&Editing", "&Options", "&View", "&Commands", "&Help"}) {
    auto* menu = w->menuBar()->addMenu(QString::fromUtf8(m));
    for (int i = 0; i < 6; ++i) menu->addAction(QStringLiteral("Item %1").arg(i));
  }
  auto* central = new QWidget;
  w->setCentralWidget(central);
  auto* nt = new QWidget;
  auto* zep = new QWidget;
  auto* msgs = new QTextEdit;
  auto* ntLists = new QVBoxLayout(nt);
  ntLists->addWidget(new QComboBox);
  auto* dirs = new QListWidget;
  for (const auto& e : fs::directory_iterator(QDir::homePath().toStdString()))
    dirs->addItem(QString::fromStdString(e.path().filename().string()));
  ntLists->addWidget(dirs);
  ntLists->addWidget(new QListWidget);
  for (int i = 0; i < 2; ++i) ntLists->addWidget(new QTreeWidget);
  for (const char* list : {"cbNTPath1", "cbNTFile1", "manDirectivePath"}) {
    auto* box = new QComboBox;
    for (auto& [key, value] : settings::listUserSettings(pemblow::kProgramName, list)) box->addItem(QString::fromStdString(value));
    ntLists->addWidget(box);
  }
  auto* zepLayout = new QVBoxLayout(zep);
  auto* volumes = new QComboBox;
  for (auto& [key, value] : settings::listUserSettings(pemblow::kProgramName, "cmbVolume")) volumes->addItem(QString::fromStdString(value));
  zepLayout->addWidget(volumes);
  auto* view = new QTreeWidget;
  view->setColumnCount(7);
  for (int i = 0; i < 7; ++i) view->header()->resizeSection(i, 80);
  zepLayout->addWidget(view);
  auto* outer = new QVBoxLayout(central);
  if (splitters) {
    auto* panes = new QSplitter(Qt::Horizontal);
    panes->addWidget(nt);
    panes->addWidget(zep);
    auto* rows = new QSplitter(Qt::Vertical);
    rows->addWidget(panes);
    rows->addWidget(msgs);
    outer->addWidget(rows);
  } else {
    auto* panes = new QHBoxLayout;
    panes->addWidget(nt);
    panes->addWidget(zep);
    outer->addLayout(panes);
    outer->addWidget(msgs);
  }
  w->resize(800, 600);
  return w;
}

void BM_PlainExplorerWindowShown(benchmark::State& state) {
  prepare();
  saveFullExplorerSettings();
  for (auto _ : state) {
    auto w = plainExplorer(false);
    windows::bindWidget(w.get());
    w->show();
    waitShown(*w);
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlainExplorerWindowShown)->Unit(benchmark::kMillisecond);

void resizeAndSettle(QWidget& w, QWidget& watched, int width) {
  w.resize(width, 600);
  while (watched.width() == 0 || w.width() != width) QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void BM_ExplorerResizeLayout(benchmark::State& state) {
  prepare();
  saveFullExplorerSettings();
  pemblow::ClientState client(explorerServices());
  client.InstallPath = installDir();
  client.ShowExplorerView();
  auto& w = dynamic_cast<QWidget&>(*client.Explorer());
  waitShown(w);
  auto* zep = w.findChild<QWidget*>(QStringLiteral("ZepHolder"));
  int n = 0;
  for (auto _ : state) resizeAndSettle(w, *zep, ++n % 2 ? 820 : 800);
  w.hide();
}
BENCHMARK(BM_ExplorerResizeLayout)->Unit(benchmark::kMicrosecond);

void BM_SplitterRelayout(benchmark::State& state) {
  prepare();
  saveFullExplorerSettings();
  auto w = plainExplorer(true);
  w->show();
  waitShown(*w);
  auto* splitter = w->findChild<QSplitter*>();
  int n = 0;
  for (auto _ : state) resizeAndSettle(*w, *splitter, ++n % 2 ? 820 : 800);
}
BENCHMARK(BM_SplitterRelayout)->Unit(benchmark::kMicrosecond);

// A folder of `count` empty files, made once.
std::string folderOfFiles(int count) {
  const std::string dir = scratch() + "/files-" + std::to_string(count);
  if (!fs::exists(dir)) {
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) std::ofstream(dir + "/N" + std::to_string(i) + "_PW_V00001.txt");
  }
  return dir;
}

void BM_ExplorerPropertiesTabFill(benchmark::State& state) {
  prepare();
  const std::string folder = folderOfFiles(static_cast<int>(state.range(0)));
  pemblow::ClientState client(explorerServices());
  client.InstallPath = installDir();
  client.ShowExplorerView();
  auto& w = dynamic_cast<pemblow::frmAdvanced&>(*client.Explorer());
  waitShown(w);
  auto* dir1 = w.findChild<ui::DirListBox*>(QStringLiteral("Dir1"));
  auto* view = w.findChild<QTreeWidget*>(QStringLiteral("FileSystemNTFS"));
  for (auto _ : state) {
    state.PauseTiming();
    // A folder change empties the view, so that the tab fills it again.
    dir1->SetPath(installDir());
    dir1->SetPath(folder);
    w.ViewSelect_Click(1);
    state.ResumeTiming();
    w.ViewSelect_Click(2);
  }
  if (view->topLevelItemCount() != state.range(0)) state.SkipWithError("not every file was listed");
  state.SetItemsProcessed(state.iterations() * state.range(0));
  w.hide();
}
BENCHMARK(BM_ExplorerPropertiesTabFill)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LsLongListingOfTheSameFolder(benchmark::State& state) {
  const std::string command = "ls -l '" + folderOfFiles(static_cast<int>(state.range(0))) + "' >/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("ls failed");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LsLongListingOfTheSameFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- paste and delete -------------------------------------------------------------------

// `count` small files (about 1 KB each) in a folder of their own, made once.
std::string smallFiles(int count) {
  const std::string dir = scratch() + "/small-" + std::to_string(count);
  if (!fs::exists(dir)) {
    fs::create_directories(dir);
    const std::string text(1000, 'x');
    for (int i = 0; i < count; ++i) std::ofstream(dir + "/S" + std::to_string(i) + "_PW_V00001") << text;
  }
  return dir;
}

void emptyFolder(const std::string& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

void BM_ExplorerPasteIntoAFolder(benchmark::State& state) {
  prepare();
  const int count = static_cast<int>(state.range(0));
  const std::string from = smallFiles(count);
  const std::string to = scratch() + "/paste-target";
  emptyFolder(to);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("S" + std::to_string(i) + "_PW_V00001");
  const std::string list = pemblow::BuildWorkstationList(from, names, false).text;
  pemblow::ClientState client(explorerServices());
  client.InstallPath = installDir();
  client.ShowExplorerView();
  auto& w = dynamic_cast<pemblow::frmAdvanced&>(*client.Explorer());
  waitShown(w);
  w.findChild<ui::DirListBox*>(QStringLiteral("Dir1"))->SetPath(to);
  for (auto _ : state) {
    state.PauseTiming();
    emptyFolder(to);
    client.seams.SetClipboardList(list);
    w.findChild<QWidget*>(QStringLiteral("Dir1"))->setFocus();
    state.ResumeTiming();
    w.mnuPaste_Click();
  }
  if (std::distance(fs::directory_iterator(to), fs::directory_iterator()) != count) state.SkipWithError("not every file was copied");
  state.SetItemsProcessed(state.iterations() * count);
  w.hide();
}
BENCHMARK(BM_ExplorerPasteIntoAFolder)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CpOfTheSameFiles(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string from = smallFiles(count);
  const std::string to = scratch() + "/cp-target";
  const std::string command = "cp '" + from + "'/* '" + to + "'/";
  for (auto _ : state) {
    state.PauseTiming();
    emptyFolder(to);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("cp failed");
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CpOfTheSameFiles)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

void makeEmptyFiles(const std::string& dir, int count) {
  emptyFolder(dir);
  for (int i = 0; i < count; ++i) std::ofstream(dir + "/D" + std::to_string(i) + "_PW_V00001");
}

void BM_ExplorerWorkstationDelete(benchmark::State& state) {
  prepare();
  const int count = static_cast<int>(state.range(0));
  const std::string dir = scratch() + "/delete-" + std::to_string(count);
  makeEmptyFiles(dir, count);
  ui::ScriptedUi answers;  // the question gets its default answer, Yes
  pemblow::ClientState client(explorerServices());
  client.InstallPath = installDir();
  client.ShowExplorerView();
  auto& w = dynamic_cast<pemblow::frmAdvanced&>(*client.Explorer());
  waitShown(w);
  auto* file1 = w.findChild<ui::FileListBox*>(QStringLiteral("File1"));
  auto* dir1 = w.findChild<ui::DirListBox*>(QStringLiteral("Dir1"));
  for (auto _ : state) {
    state.PauseTiming();
    makeEmptyFiles(dir, count);
    dir1->SetPath(installDir());
    dir1->SetPath(dir);
    file1->Refresh();
    file1->selectAll();
    file1->setFocus();
    state.ResumeTiming();
    w.mnuDelete_Click();
  }
  if (!fs::is_empty(dir)) state.SkipWithError("files were left");
  state.SetItemsProcessed(state.iterations() * count);
  w.hide();
}
BENCHMARK(BM_ExplorerWorkstationDelete)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RmOfTheSameFiles(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string dir = scratch() + "/rm-" + std::to_string(count);
  const std::string command = "rm -f '" + dir + "'/*";
  for (auto _ : state) {
    state.PauseTiming();
    makeEmptyFiles(dir, count);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("rm failed");
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RmOfTheSameFiles)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
