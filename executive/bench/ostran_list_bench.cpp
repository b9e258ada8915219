// The emulation list's rebuild against its baseline: SetViewData over a
// configuration table of 1,000 rows with 20 emulation windows open (each
// row's run state asked of one window listing), against a plain Qt tree of
// the same seven columns filled from the same rows read with sqlite3.
// Run inside a bus of its own:
//   dbus-run-session -- build/bench/ostran_list_bench [--short_round]
// (--short_round, the tests' run: 100 rows, 5 windows, one round after one
// warm-up.)
// It makes a scratch install in-process, with its own machine hive, user
// settings and runtime folder, offscreen.
#include <QApplication>
#include <QTreeWidget>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "configurator/common/config_access.h"
#include "configurator/common/install_databases.h"
#include "executive/ostran/executive.h"
#include "executive/ostran/mdi_main.h"
#include "executive/ostran/vor_main.h"
#include "platform/settings/settings.h"
#include "platform/windows/windows.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Values of the full run. main replaces all four together for --short_round, before anything reads
// them.
int g_rows = 1000;
int g_windows = 20;
int g_rounds = 15;
int g_warmUps = 2;

// Six entries, matching the modulus in main: row 7 takes index 1, "RO TYPER". Change the two
// together.
const char* const kTypes[] = {"I/O TYPER", "RO TYPER", "Lyr-1", "Lyr-2", "LINE PRINTER", "FILE TRANSFER"};

void setMachineValue(const std::string& key, const std::string& value, const std::string& data) {
  vor::settings::Key k;
  vor::settings::Key::create(vor::settings::HKLM, key, vor::settings::KEY_ALL_ACCESS, k);
  k.setString(value, data);
}

// Works on its own copy, so the caller's samples keep their order. With 15 samples it returns
// index 7, the middle one; with an even count, the upper of the two middle ones. The vector must
// not be empty.
double median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// The baseline: the same rows and cells through sqlite3 into a plain tree.
void plainTree(QTreeWidget& tree, const std::string& database, const std::vector<QIcon>& icons) {
  // Deletes the previous round's items, so their destruction is part of each round's time.
  tree.clear();
  tree.setColumnCount(7);
  tree.setHeaderLabels({"Device Type", "Port", "Device Title", "Nem ID", "Window Title", "Connected ID",
                        "Emulator DataBaseID"});
  // The database is opened, queried and closed again in each call, so the baseline's time covers
  // the whole read.
  sqlite3* db = nullptr;
  sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT Device_Type, Port_Numbers, Device_Title, Kestra_Nem_ID, ConfiguredWindowTitle, "
                     "EmulatorID FROM ConfigurationData",
                     -1, &st, nullptr);
  // Collected first and added in one call at the end, so the tree handles one insertion instead of
  // one per row.
  QList<QTreeWidgetItem*> items;
  // sqlite3 returns a null pointer for an SQL NULL, shown here as "NULLData". Its text is valid
  // only until the next step, so it is copied into a QString at once.
  auto text = [&](int c) {
    const auto* t = sqlite3_column_text(st, c);
    return t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QStringLiteral("NULLData");
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    // Six selected columns fill seven cells. "Connected ID" has no column in the query and stays
    // empty, so query column 5, EmulatorID, lands in cell 6.
    auto* item = new QTreeWidgetItem(QStringList{text(0), text(1), text(2), text(3), text(4), QString(), text(5)});
    // The size is read before the item is appended: the first row gets icon 0, the seventh icon 0
    // again. The icons vector needs at least six entries.
    item->setIcon(0, icons[static_cast<std::size_t>(items.size() % 6)]);
    items << item;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  // Ownership of the items passes to the tree here.
  tree.addTopLevelItems(items);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--short_round") g_rows = 100, g_windows = 5, g_rounds = 1, g_warmUps = 1;
  // Tested before the scratch folder is made, so this early return leaves nothing on disk.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::fprintf(stderr, "run inside dbus-run-session\n");
    return 2;
  }
  // The process id keeps runs at the same time in separate folders.
  const fs::path scratch = fs::temp_directory_path() / ("ostran-list-bench." + std::to_string(::getpid()));
  fs::create_directories(scratch / "runtime");
  fs::create_directories(scratch / "install/Bin");
  // Mode 0700, which the XDG rules require of a runtime folder.
  fs::permissions(scratch / "runtime", fs::perms::owner_all);
  ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (scratch / "runtime").c_str(), 1);
  ::setenv("VOR_REGISTRY", (scratch / "registry").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The trailing slash matters: the paths below are formed by plain concatenation, as in install +
  // "Bin".
  const std::string install = (scratch / "install").string() + "/";
  vor::configdb::CreateInstallDatabases(install, std::chrono::system_clock::now());
  vor::configdb::AddDemoConfiguration(install, "127.0.77.1", "WS1");
  setMachineValue("SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH", "PATH", install);
  setMachineValue("SOFTWARE\\BRAKMOOR\\Vor\\DEFAULTDB", "DEFAULT", "TRUE");
  const std::string database = install + "Bin/MalvorDB.mdb";
  {
    auto table = vor::configdb::OpenTable(database, "ConfigurationData");
    // Counts on from the rows the demo configuration has already added, so the total comes to
    // g_rows. With 3 rows present, the first one added is "Device 3" on port 50003.
    for (int i = static_cast<int>(table.recordset.RecordCount()); i < g_rows; ++i) {
      table.recordset.AddNew();
      table.recordset.Fields("Device_Type") = std::string(kTypes[i % 6]);
      table.recordset.Fields("Device_Title") = "Device " + std::to_string(i);
      table.recordset.Fields("Port_Numbers") = std::to_string(50000 + i);
      table.recordset.Fields("Kestra_Nem_ID") = std::string("DEMO-NEM");
      // The same "-WS1-Device <n>-" text appears in the titles of the windows opened below, which
      // ties a row to its window.
      table.recordset.Fields("ConfiguredWindowTitle") = "-WS1-Device " + std::to_string(i) + "-";
      table.recordset.Fields("DirectiveIDReference") = std::int32_t{i};
      table.recordset.Update();
    }
    table.Close();
  }

  // Constructed after the setenv calls because Qt chooses its platform plugin here, and before any
  // widget, which needs the application object.
  QApplication app(argc, argv);
  std::vector<vor::windows::Window> open;
  // Window numbers go up in sevens: 0 to 133 for 20 windows, 0 to 28 for 5, so they stay below the
  // row count in both modes.
  for (int i = 0; i < g_windows; ++i)
    open.emplace_back("NEM-A -WS1-Device " + std::to_string(i * 7) + "-", vor::windows::Handler{});

  vor::ostran::Executive::Options options;
  options.programFolder = install + "Bin";
  options.frameUnloaded = [] {};
  vor::ostran::Executive exec(options);
  if (!exec.Main()) {
    std::fprintf(stderr, "the executive did not start\n");
    return 1;
  }
  vor::ostran::frmVorMain* list = exec.frame()->vorMain();
  QTreeWidget tree;
  // Shown so that event processing has layout and painting to do for the baseline too.
  tree.show();

  std::vector<double> listMs, plainMs;
  for (int round = 0; round < g_rounds + g_warmUps; ++round) {
    auto t0 = Clock::now();
    list->SetViewData(database);
    // Layout and repaint work that was queued by the rebuild runs here, inside the timed span.
    QCoreApplication::processEvents();
    const double a = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    t0 = Clock::now();
    plainTree(tree, database, vor::ostran::ImageList2());
    QCoreApplication::processEvents();
    const double b = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (round >= g_warmUps) listMs.push_back(a), plainMs.push_back(b);  // the first rounds warm the caches
  }
  std::printf("rows %d (list shows %d), windows %d\n", g_rows, list->ListView1->topLevelItemCount(), g_windows);
  std::printf("%-40s median %8.1f ms\n", "SetViewData", median(listMs));
  std::printf("%-40s median %8.1f ms\n", "plain Qt tree from sqlite3", median(plainMs));
  // Above 1 the emulation list is slower than the plain tree; 2.00 means twice the time.
  std::printf("%-40s %8.2f\n", "ratio (median)", median(listMs) / median(plainMs));
  // Done by hand because _Exit below runs no destructors.
  open.clear();
  fs::remove_all(scratch);
  // _Exit need not write out stdio buffers, so without this the results could be lost when stdout
  // is a pipe or a file.
  std::fflush(stdout);
  std::_Exit(0);
}
