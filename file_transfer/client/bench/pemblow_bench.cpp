// The file transfer client's start-up and notice path, each against the
// least a plain Qt program does for the same effect:
// - from nothing to the classic window shown on the demo's "File Transfer 1"
//   row (start-up, the window's load with its media copy, settings and
//   schedule page), against a QMainWindow that reads the same row with
//   SQLite and shows it;
// - one status notice (0x511) from the post to the line in the message
//   pane, against a bare post to a window whose handler only notes it.
//
//   build/bench/pemblow_bench          (uses a scratch install of its own)
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "file_transfer/client/common/client_state.h"
#include "file_transfer/client/pemblow/frm_file_transfer.h"
#include "platform/settings/settings.h"
#include "platform/ui/msgbox.h"
#include "platform/windows/widget_window.h"
#include "platform/windows/windows.h"
#include "testing/support/bench_scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace vor;

constexpr std::int32_t kTransferRow = 11;  // the demo's "File Transfer 1"

std::string& installDir() {
  static std::string dir;
  return dir;
}

void prepare() {
  static const bool ready = [] {
    const std::string dir = testsupport::BenchScratch("pemblow_bench");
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

// A server that answers every status notice with one line.
class StatusServer : public pemblow::AutomationObject {
 public:
  vbrt::Variant Call(std::string_view member, std::vector<vbrt::Variant>) override {
    if (member == "GetServerStatus") return vbrt::Variant("Receiving record 1 of 1\r\n");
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
          .runTimer = false};
}

void waitShown(QWidget& w) {
  while (!w.isVisible()) QApplication::processEvents();
  QApplication::processEvents();
}

void BM_ClientStartUpToTheWindowShown(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    auto client = std::make_unique<pemblow::ClientState>(services());
    client->Main(std::to_string(kTransferRow) + ":FILE TRANSFER");
    auto& w = dynamic_cast<pemblow::frmFileTransfer&>(client->frmFileTransfer());
    waitShown(w);
    state.PauseTiming();
    w.close();
    client.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ClientStartUpToTheWindowShown)->Unit(benchmark::kMillisecond);

void BM_PlainWindowOnTheSameRow(benchmark::State& state) {
  prepare();
  const std::string db = installDir() + "Bin/MalvorDB.mdb";
  for (auto _ : state) {
    sqlite3* conn = nullptr;
    sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(conn,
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
    auto w = std::make_unique<QMainWindow>();
    w->setWindowTitle(title);
    auto* pane = new QPlainTextEdit;
    w->setCentralWidget(pane);
    (new QLineEdit(node, w.get()))->hide();
    (new QLineEdit(address, w.get()))->hide();
    windows::bindWidget(w.get());
    w->show();
    waitShown(*w);
    state.PauseTiming();
    w.reset();
    sqlite3_close(conn);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlainWindowOnTheSameRow)->Unit(benchmark::kMillisecond);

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

}  // namespace
