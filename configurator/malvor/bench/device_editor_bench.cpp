// The device editor's Edit of a Lyr-2 device to a filled dialog, with a
// node address book of 500 nodes, against a plain Qt dialog that fills the
// same lists from the same files with SQLite.
//
// The editor's Apply of a new typer against one prepared SQLite INSERT of
// the same columns.
//
//   build/bench/device_editor_bench     (uses a scratch install of its own)
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>

#include "configurator/common/config_access.h"
#include "configurator/common/install_databases.h"
#include "configurator/malvor/device_form_rules.h"
#include "configurator/malvor/frm_add_edit.h"
#include "configurator/malvor/malvor.h"
#include "platform/print/print.h"
#include "platform/values/convert.h"
#include "testing/support/bench_scratch.h"

namespace {

using namespace vor;

// Number of nodes put in the address book. The dialog benchmarks compare their node list's count
// with it, so a list left empty or filled twice over fails the run.
constexpr int kNodes = 500;

// Empty until prepare() has run. It then ends in a slash, so callers append "Bin/..." directly.
std::string& installDir() {
  static std::string dir;
  return dir;
}

// EmulatorID of the one Lyr-2 row that prepare() adds, 0 before that. Both dialog benchmarks load
// this row.
std::int32_t& lyr2Row() {
  static std::int32_t id = 0;
  return id;
}

// The initializer of a function-local static does the work, so the install is built once per
// process by whichever benchmark runs first, and later calls return at once. The benchmarks
// therefore share one MalvorDB.mdb, and rows inserted by one stay there for those after it.
void prepare() {
  static const bool ready = [] {
    const std::string dir = testsupport::BenchScratch("device_editor_bench");
    configdb::CreateInstallDatabases(dir, std::chrono::system_clock::now());
    {
      auto t = configdb::OpenTable(dir + "/Bin/VorNemidAddrs.mdb", "NemData");
      // One transaction around the loop, so the 500 rows are committed together and not one by
      // one.
      t.workspace.BeginTrans();
      for (int i = 0; i < kNodes; ++i) {
        t.recordset.AddNew();
        t.recordset.Fields("NemidDescription") = "NEM-" + std::to_string(i);
        t.recordset.Fields("Nem_IP_Address") = "127.000." + std::to_string(100 + i / 250) + "." + std::to_string(100 + i % 100);
        t.recordset.Update();
      }
      t.workspace.CommitTrans();
      t.Close();
    }
    {
      auto t = configdb::OpenTable(dir + "/Bin/MalvorDB.mdb", configdb::kConfigurationTable);
      t.recordset.AddNew();
      t.recordset.Fields("Device_Type") = std::string("Lyr-2");
      t.recordset.Fields("Device_Title") = std::string("Station");
      // Must name a node of the book (0 to kNodes - 1), or the plain dialog's setCurrentText finds
      // no match and leaves its first entry selected.
      t.recordset.Fields("Kestra_Nem_ID") = std::string("NEM-400");
      t.recordset.Fields("Port_Numbers") = std::string("50452");
      t.recordset.Update();
      // The ID is not set above, so it is read back from the stored row, before the table is
      // closed.
      t.recordset.MoveLast();
      lyr2Row() = values::toLong(t.recordset.Fields("EmulatorID").Value());
      t.Close();
    }
    // A fixed printer list keeps the fill independent of the printers set up on the machine.
    print::setSystemPrintersForTesting(std::vector<std::string>{"Office Laser"});
    installDir() = dir + "/";
    return true;
  }();
  (void)ready;
}

// An editor form with its own program state and open configuration database. The path and the
// connection are set before the form is made from that state, and endProgram does nothing, so a
// call to it cannot end the benchmark process.
struct Editor {
  malvor::Malvor m;
  std::unique_ptr<malvor::frmAddEdit> form;
  Editor() {
    m.InstallPath = installDir();
    m.endProgram = [](int) {};
    m.connection.OpenConfigDatabase(installDir() + "Bin/MalvorDB.mdb");
    form = std::make_unique<malvor::frmAddEdit>(m);
  }
  // The form goes before its database is closed. Left to member destruction, it would go after
  // this body, with the connection already closed.
  ~Editor() {
    form.reset();
    m.connection.CloseConfigDatabaseIfOpen();
  }
};

// The form is made once, outside the loop, so the time covers refilling an existing dialog from
// the stored row, not building its widgets.
void BM_EditorEditToFilledDialog(benchmark::State& state) {
  prepare();
  Editor e;
  for (auto _ : state) {
    e.m.DeviceEditMode = 1;
    e.m.CurrentEmulatorID = lyr2Row();
    e.m.CurrentDeviceType = "Lyr-2";
    e.form->SetAddEditValues();
    if (e.form->findChild<QComboBox*>("txtNem_ID_Name")->count() != kNodes) state.SkipWithError("the book is not filled");
  }
}
BENCHMARK(BM_EditorEditToFilledDialog)->Unit(benchmark::kMillisecond);

// SQL NULL comes back as a null pointer and becomes an empty string. The text is copied because
// SQLite's pointer does not outlive the next step or finalize.
std::string column(sqlite3_stmt* st, int c) {
  const auto* t = sqlite3_column_text(st, c);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// The widgets are made once, as the editor's form is, while both databases are opened, read and
// closed again in each iteration.
void BM_PlainDialogFilledFromSqlite(benchmark::State& state) {
  prepare();
  QDialog dialog;
  auto* type = new QComboBox(&dialog);
  auto* port = new QComboBox(&dialog);
  auto* channel = new QComboBox(&dialog);
  auto* node = new QComboBox(&dialog);
  auto* printers = new QComboBox(&dialog);
  auto* names = new QListWidget(&dialog);
  auto* addresses = new QListWidget(&dialog);
  auto* title = new QLineEdit(&dialog);
  QComboBox* options[10];
  for (auto*& o : options) o = new QComboBox(&dialog);
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((installDir() + "Bin/MalvorDB.mdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT Device_Type, Device_Title, Kestra_Nem_ID, Port_Numbers FROM ConfigurationData WHERE EmulatorID = ?", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, lyr2Row());
    sqlite3_step(st);
    const std::string rowType = column(st, 0), rowTitle = column(st, 1), rowNode = column(st, 2), rowPort = column(st, 3);
    sqlite3_finalize(st);
    sqlite3_close(db);
    // The widgets outlive the iteration, so each list is cleared before its fill or its entries
    // would pile up.
    type->clear();
    for (auto t : malvor::kDeviceTypes) type->addItem(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())));
    type->setCurrentText(QString::fromStdString(rowType));
    for (auto* o : options) {
      o->clear();
      o->addItems({"OFF", "ON", "LOCKED ON", "YES"});
      o->setCurrentIndex(0);
    }
    printers->clear();
    printers->addItem("User Selectable");
    for (const auto& p : print::printerNames()) printers->addItem(QString::fromStdString(p));
    port->clear();
    for (const auto& p : malvor::Lyr2Ports()) port->addItem(QString::fromStdString(p));
    port->setCurrentText(QString::fromStdString(rowPort));
    channel->clear();
    for (const auto& c : malvor::ChannelEntries()) channel->addItem(QString::fromStdString(c));
    // Channels are matched to ports by position, so the port has to be selected first.
    channel->setCurrentIndex(port->currentIndex());
    sqlite3_open_v2((installDir() + "Bin/VorNemidAddrs.mdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(db, "SELECT NemidDescription, Nem_IP_Address FROM NemData ORDER BY NemDBid", -1, &st, nullptr);
    names->clear();
    addresses->clear();
    node->clear();
    // The three lists are filled from the same row, so one index means the same node in all of
    // them.
    while (sqlite3_step(st) == SQLITE_ROW) {
      names->addItem(QString::fromStdString(column(st, 0)));
      addresses->addItem(QString::fromStdString(column(st, 1)));
      node->addItem(QString::fromStdString(column(st, 0)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    node->setCurrentText(QString::fromStdString(rowNode));
    title->setText(QString::fromStdString(rowTitle));
    if (node->count() != kNodes) state.SkipWithError("the book is not filled");
  }
}
BENCHMARK(BM_PlainDialogFilledFromSqlite)->Unit(benchmark::kMillisecond);

// Resetting the form and choosing type and port happen with the clock paused, so only Apply is
// timed. The choices follow SetAddEditValues, which loads the form's values.
void BM_EditorApplyOfANewTyper(benchmark::State& state) {
  prepare();
  Editor e;
  for (auto _ : state) {
    state.PauseTiming();
    e.m.DeviceEditMode = 0;
    e.m.DeviceAdded = false;
    e.m.CurrentEmulatorID = 0;
    e.m.CurrentDeviceType = "Lyr-2";
    e.form->SetAddEditValues();
    e.form->findChild<QComboBox*>("combDeviceType")->setCurrentText("I/O TYPER");
    e.form->findChild<QComboBox*>("txtPortNumber")->setCurrentIndex(3);
    state.ResumeTiming();
    e.form->Apply();
  }
}
BENCHMARK(BM_EditorApplyOfANewTyper)->Unit(benchmark::kMillisecond);

// Connection and statement are made once, outside the loop. With no explicit transaction, each
// insert commits by itself, and that commit is part of the time.
void BM_PlainPreparedInsert(benchmark::State& state) {
  prepare();
  sqlite3* db = nullptr;
  sqlite3_open_v2((installDir() + "Bin/MalvorDB.mdb").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO ConfigurationData (Device_Type, Kestra_Nem_IP_Address, Kestra_Nem_ID, Device_Title,"
                     " Port_Numbers, Screen_Buffer_Size, Print_Buffer_Size, FileCapture_Path, Workstation_ID,"
                     " Lyr2_Channel, FormFeed, Startup_Screen_Size, QRT_Size_Quadrant, Echo_Print, Local_Printer,"
                     " Auto_Start, User_Close, Hide_Menu_Bar, File_Capture, Tessly, AlWaysOnTop,"
                     " ConfiguredWindowTitle, WindowHandle, Input_Text_Color, Output_Text_Color, Background_Color)"
                     " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                     -1, &st, nullptr);
  // In the order of the first 19 columns, Device_Type to File_Capture, since binding goes by
  // position.
  const char* texts[] = {"I/O TYPER", "___.___.___.___", "", "", "50080", "100", "60", "/tmp/EchoPrint/", "WS",
                         "", "Ignore All", "FULL Size", "1-Upper Left", "OFF", "NO PRINTERS SETUP", "NO", "YES",
                         "Enabled", "OFF"};
  for (auto _ : state) {
    // SQLite numbers parameters from 1. The texts take 1 to 19, Tessly and AlWaysOnTop 20 and 21,
    // the window title 22, WindowHandle 23 and the colors 24 to 26.
    int i = 1;
    // SQLITE_STATIC spares a copy, which holds because the literals outlive the statement.
    for (const char* t : texts) sqlite3_bind_text(st, i++, t, -1, SQLITE_STATIC);
    sqlite3_bind_int(st, i++, 0);
    sqlite3_bind_int(st, i++, 0);
    sqlite3_bind_text(st, i++, "-WS--Port:50080- IP:___.___.___.___", -1, SQLITE_STATIC);
    sqlite3_bind_int(st, i++, 0);
    for (const char* c : {"Blue", "Black", "White"}) sqlite3_bind_text(st, i++, c, -1, SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
    // A stepped statement must be reset before it takes new bindings for the next round.
    sqlite3_reset(st);
  }
  // The statement goes first, as sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(BM_PlainPreparedInsert)->Unit(benchmark::kMillisecond);

}  // namespace
