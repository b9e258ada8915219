// The emulation list, its connection state and the detail sheet: the
// window lookup and the row rules as tables, the sheet's layout per device
// type on the real window, the list in the executive's frame (in this
// process, offscreen, on an install made by `vor setup` and `vordb demo`,
// with a simulated node answering status queries and stub emulations for
// the programs), and the transfer results class from another process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QHeaderView>
#include <QTreeWidget>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "configurator/common/config_access.h"
#include "configurator/common/install_databases.h"
#include "executive/ostran/detail_sheet.h"
#include "executive/ostran/emulation_list.h"
#include "executive/ostran/executive.h"
#include "executive/ostran/mdi_main.h"
#include "executive/ostran/message_zone.h"
#include "executive/ostran/vor_main.h"
#include "executive/tests/ostran_test_support.h"
#include "file_transfer/client/common/client_state.h"
#include "file_transfer/client/pemblow/bus_objects.h"
#include "file_transfer/client/pemblow/frm_advanced.h"
#include "file_transfer/client/pemblow/frm_file_transfer.h"
#include "platform/bus/object.h"
#include "platform/launch/launch.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/geometry.h"
#include "platform/ui/hook.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"
#include "platform/values/twips.h"
#include "platform/windows/windows.h"
#include "platform/ui/item_choice.h"
#include "testing/nemsim/device_ports.h"
#include "testing/support/list_cases.h"
#include "testing/nemsim/file_transfer.h"
#include "testing/nemsim/query_service.h"
#include "testing/nemsim/scenario.h"
#include "testing/support/app_support.h"
#include "testing/support/cut_texts.h"
#include "testing/support/install_support.h"
#include "testing/support/screenshot.h"

namespace vor::ostran {
namespace {

namespace fs = std::filesystem;
using testsupport::processRunning;
using testsupport::pumpUntil;
using values::Variant;

// ---- The window lookup and the row rules ------------------------------------------------

TEST(OstranListRules, WindowLookupTakesTheExactCaptionFirstThenATrailingTitle) {
  const std::vector<windows::WindowInfo> shown = {
      {11, "IO Typer 10", 1}, {12, "NEM-A IO Typer 1", 2}, {13, "IO Typer 1", 3},
      {14, "IO Typer 1 (old)", 4}, {15, "NULL", 5}, {16, "", 6}};
  const std::pair<const char*, windows::Handle> cases[] = {
      {"IO Typer 1", 13},   // exact, though a caption ending in it is older
      {"Typer 1", 12},      // no exact one: the oldest that ends with it
      {"IO Typer 10", 11},  {"Typer", 0},   // another title that goes on with a word
      {"", 0},              {"NULL", 0},   // never a window, whatever is open
      {"IO Typer 2", 0},
  };
  for (const auto& [title, handle] : cases) EXPECT_EQ(GetEmulatorHWNDID(title, shown), handle) << title;
  // Without the exact caption, the one that ends with the title.
  std::vector<windows::WindowInfo> fewer = shown;
  std::erase_if(fewer, [](const windows::WindowInfo& w) { return w.handle == 13; });
  EXPECT_EQ(GetEmulatorHWNDID("IO Typer 1", fewer), 12u);
}

// Where a configured title counts as found in a caption: the caption may
// carry the node's identity before it or the node's name after it, never
// another title that goes on with the same word or number.
TEST(EmulationWindowCaptions, ATitleCountsWhereItEndsAWord) {
  const std::string ft = "-WS1-File Transfer 1-Port:50530- IP:127.000.077.001";
  const struct {
    std::string caption, title, node;
    bool found;
  } cases[] = {
      {ft + "DEMO-NEM", ft, "DEMO-NEM", true},  // the client after a transfer
      {ft + "DEMO-NEM", ft, "", true},          // a node the row does not name
      {ft, ft, "DEMO-NEM", true},               // the client before one
      {"DEMO-NEM " + ft, ft, "", true},         // a node name in front
      {ft + "2NEM", ft, "2NEM", true},          // a node name that starts with a digit
      {ft + "2NEM", ft, "", false},             // ... is another number without the row's node
      {ft + "2NEM", ft, "3NEM", false},
      {"IO Typer 10", "IO Typer 1", "", false},
      {"IO Typer 10", "IO Typer 1", "NEM", false},
      {"IO Typer 1 (old)", "IO Typer 1", "", false},  // a blank and a word: another title
      {"IO Typer 1-NEM", "IO Typer 1", "", true},
      {"NEM1-Typer B", "NEM1-Typer", "NEM1", false},  // another emulation's caption
      {"NEM1 NEM1-Typer B", "NEM1-Typer", "NEM1", false},
      {"NEM1-Typer 1 B", "NEM1-Typer 1", "NEM1", false},
      {"NEM1 NEM1-Typer", "NEM1-Typer", "NEM1", true},
      {"Station A", "Station", "", false},
      {"Stations", "Station", "", false},
      {"Station AB", "Station A", "", false},
      {"Station A1", "Station A", "", false},
      {"Typer 1", "Typer 10", "", false},
      {"IO Typer 10 and IO Typer 1", "IO Typer 1", "", true},  // a later place counts too
  };
  for (const auto& c : cases) {
    const std::vector<windows::WindowInfo> shown = {{7, c.caption, 1}};
    EXPECT_EQ(GetEmulatorHWNDID(c.title, c.node, shown), c.found ? 7u : 0u)
        << c.caption << " / " << c.title << " / " << c.node;
  }
  // The row's own window is found even where another's, older, holds its
  // title followed by a word.
  const std::vector<windows::WindowInfo> both = {{7, "NEM1-Typer B", 1}, {8, "NEM1-Typer", 2}};
  EXPECT_EQ(GetEmulatorHWNDID("NEM1-Typer", "NEM1", both), 8u);
  EXPECT_EQ(GetEmulatorHWNDID("NEM1-Typer B", "NEM1", both), 7u);
}

TEST(OstranListRules, ImagesByKindAndState) {
  struct Case {
    const char* kind;
    int stopped, running, inUse;
  };
  const Case cases[] = {{"Lyr-1", 1, 8, 15},        {"Lyr-2", 2, 9, 16},        {"I/O TYPER", 3, 10, 17},
                        {"LINE PRINTER", 4, 11, 18}, {"RO TYPER", 5, 12, 19},    {"FILE TRANSFER", 6, 13, 21},
                        {"SIO TYPER", 20, 20, 20},   {"Lyr1EX", 22, 23, 24},     {"", 7, 7, 7},
                        {"sio typer", 7, 7, 7},      {"I/O TYPER ", 7, 7, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(RowImage(c.kind, RowState::NotRunning), c.stopped) << c.kind;
    EXPECT_EQ(RowImage(c.kind, RowState::Running), c.running) << c.kind;
    EXPECT_EQ(RowImage(c.kind, RowState::PortInUse), c.inUse) << c.kind;
  }
  for (RowState s : {RowState::NotRunning, RowState::Running, RowState::PortInUse})
    EXPECT_EQ(RowImage("FILE TRANSFER", s, true), 14);
  EXPECT_EQ(RowImage("Lyr-1", RowState::Running, true), 8);  // only a transfer has a schedule
  EXPECT_FALSE(HasConnectionCheck("SIO TYPER"));
  EXPECT_FALSE(HasConnectionCheck(""));
  EXPECT_TRUE(HasConnectionCheck("Lyr1EX"));
}

TEST(OstranListRules, ProgramTextsPerDeviceType) {
  struct Case {
    const char* type;
    const char* before;
    const char* logged;
    const char* panel;
  };
  const Case cases[] = {
      {"Lyr1EX", "Connecting and Validating Lyr1EX--T", "Started Emulator--T", ""},
      {"FILE TRANSFER", "", "Started Emulator--T", "Started Emulator--T"},
      {"Lyr-2", "Connecting and Validating Lyr-2--T", "Started Emulator--T", "Started Emulator--T"},
      {"Lyr-1", "Connecting and Validating Lyr-1--T", "Started Emulator--T", ""},
      {"RO TYPER", "Connecting and Validating RO-TYPER--T", "Started Emulator--T", ""},
      {"I/O TYPER", "Connecting and Validating IO-TYPER Emulator ID=7.....", "Started Emulator ID=7", ""},
      {"SIO TYPER", "", "", ""},
      {"LINE PRINTER", "Connecting and Validating LINE PRINTER--T", "Started Emulator ID=7", ""},
  };
  for (const Case& c : cases) {
    const EmulatorProgram* p = ProgramForType(c.type);
    ASSERT_NE(p, nullptr) << c.type;
    EXPECT_EQ(p->beforeStart("T", 7), c.before) << c.type;
    EXPECT_EQ(p->loggedAfterStart("T", 7), c.logged) << c.type;
    EXPECT_EQ(p->panelAfterStart("T", 7), c.panel) << c.type;
  }
  for (const char* none : {"", "Remote", "i/o typer"}) EXPECT_EQ(ProgramForType(none), nullptr) << none;
  EXPECT_EQ(EmulationArgument(12, "I/O TYPER"), "12:I/O TYPER");
  EXPECT_EQ(SelectedDeviceText("File Transfer 1", "FILE TRANSFER", true), "Selected Device= File Transfer 1-        ");
  EXPECT_EQ(SelectedDeviceText("RO 1", "RO TYPER", false), "Selected Device= RO 1-        STATUS NOT RUNNING");
}

// A process that did not answer counts for the row it was started for, as
// the programs read their arguments (the toolkit's options left out, as its
// platform has them), and for no other; one whose arguments cannot be read
// may be any row's of its program.
TEST(OstranListRules, AProcessThatDoesNotAnswerCountsOnlyForItsOwnRow) {
  using Args = std::optional<std::vector<std::string>>;
  const auto silent = [](const char* program, Args arguments, const char* platform = "") {
    return windows::SilentProcess{4242, program, std::move(arguments), platform};
  };
  // Row 1's typer stopped after it listed its window; row 4 is another
  // typer of the same program.
  const windows::WindowInfo typer1{(4242u << 9) | 1u, "WS1 RO Typer 1", 1, false};
  const EmulationRow row1{1, "RO TYPER", "RO Typer 1", {}};
  const EmulationRow row4{4, "RO TYPER", "RO Typer 2", {}};
  const EmulationRow row14{14, "RO TYPER", "RO Typer 3", {}};
  struct Case {
    const char* what;
    std::vector<windows::WindowInfo> windows;
    std::vector<windows::SilentProcess> silent;
    EmulationRow row;
    EmulationState expected;
  };
  const Case cases[] = {
      {"its window, as last listed", {typer1}, {silent("Tolvane", Args{{"1:RO TYPER"}})}, row1, EmulationState::Running},
      {"another row's silent copy", {typer1}, {silent("Tolvane", Args{{"1:RO TYPER"}})}, row4,
       EmulationState::NotRunning},
      {"its own, never seen answering", {}, {silent("Tolvane", Args{{"4:RO TYPER"}})}, row4,
       EmulationState::NotAnswering},
      {"an ID that begins with the row's", {}, {silent("Tolvane", Args{{"1:RO TYPER"}})}, row14,
       EmulationState::NotRunning},
      {"its own among others'", {},
       {silent("Tolvane", Args{{"1:RO TYPER"}}), silent("Tolvane", Args{{"4:RO TYPER"}})}, row4,
       EmulationState::NotAnswering},
      {"arguments split at the blank", {}, {silent("Tolvane", Args{{"4:RO", "TYPER"}})}, row4,
       EmulationState::NotAnswering},
      {"arguments that cannot be read", {}, {silent("Tolvane", std::nullopt)}, row4, EmulationState::NotAnswering},
      {"started for no row", {}, {silent("Tolvane", Args{std::vector<std::string>{}})}, row4,
       EmulationState::NotRunning},
      {"a caption for an argument", {}, {silent("Tolvane", Args{{"RO Typer 2"}})}, row4, EmulationState::NotRunning},
      {"another program for the same ID", {}, {silent("Brimso", Args{{"4:I/O TYPER"}})}, row4,
       EmulationState::NotRunning},
      {"another program, arguments unread", {}, {silent("Brimso", std::nullopt)}, row4, EmulationState::NotRunning},
      {"nothing", {}, {}, row4, EmulationState::NotRunning},
      // The toolkit's options before, after and inside the row.
      {"an option before its row", {}, {silent("Tolvane", Args{{"-style", "Fusion", "4:RO TYPER"}})}, row4,
       EmulationState::NotAnswering},
      {"an option's = form before its row", {}, {silent("Tolvane", Args{{"--style=Fusion", "4:RO TYPER"}})}, row4,
       EmulationState::NotAnswering},
      {"options after its row", {}, {silent("Tolvane", Args{{"4:RO TYPER", "-reverse", "-session", "s"}})}, row4,
       EmulationState::NotAnswering},
      {"its row split around an option", {}, {silent("Tolvane", Args{{"4:RO", "-style", "Fusion", "TYPER"}})}, row4,
       EmulationState::NotAnswering},
      {"another row behind an option", {}, {silent("Tolvane", Args{{"-style", "Fusion", "1:RO TYPER"}})}, row4,
       EmulationState::NotRunning},
      {"a row given as an option's value", {}, {silent("Tolvane", Args{{"-qwindowtitle", "4:RO TYPER"}})}, row4,
       EmulationState::NotRunning},
      {"an X option on the X platform", {},
       {silent("Tolvane", Args{{"-geometry", "500x400+0+0", "4:RO TYPER"}}, "xcb")}, row4,
       EmulationState::NotAnswering},
      {"an X option with no platform set", {}, {silent("Tolvane", Args{{"-display", ":7", "4:RO TYPER"}})}, row4,
       EmulationState::NotAnswering},
      {"an X option offscreen, where it stays", {},
       {silent("Tolvane", Args{{"-geometry", "500x400+0+0", "4:RO TYPER"}}, "offscreen")}, row4,
       EmulationState::NotRunning},
  };
  const auto name = [](EmulationState state) {
    switch (state) {
      case EmulationState::NotRunning: return "not running";
      case EmulationState::Running: return "running";
      case EmulationState::NotAnswering: return "not answering";
    }
    return "?";
  };
  for (const Case& c : cases) {
    const windows::Search search{c.windows, c.silent};
    EXPECT_STREQ(name(EmulationStateOf(search, c.row)), name(c.expected)) << c.what;
  }

  // The ID as the programs read it from the argument they are started with.
  EXPECT_EQ(EmulatorIdOfArguments({EmulationArgument(12, "I/O TYPER")}, ""), 12);
  EXPECT_EQ(EmulatorIdOfArguments({"12", ":I/O", "TYPER"}, ""), 12);
  EXPECT_EQ(EmulatorIdOfArguments({"-geometry", "500x400+0+0", EmulationArgument(1, "I/O TYPER")}, "xcb"), 1);
  for (const std::vector<std::string>& none : {std::vector<std::string>{"0:RO TYPER"}, {"x:RO TYPER"}, {":RO TYPER"},
                                               {"RO TYPER"}, {"-stylesheet", "12:RO TYPER"}, {}})
    EXPECT_EQ(EmulatorIdOfArguments(none, ""), std::nullopt) << (none.empty() ? "(none)" : none.front());
}

// The demo install's configuration table, for the row and sheet tables.
struct ConfigTable {
  testing::Install install = testing::makeInstall();
  configdb::OpenedTable table = configdb::OpenTable(install.folder + "Bin/MalvorDB.mdb", "ConfigurationData");
  ~ConfigTable() { table.Close(); }

  db::Recordset& rs() { return table.recordset; }
  // The EmulatorID of the row titled `title`.
  std::int32_t idOf(const std::string& title) {
    for (rs().MoveFirst(); !rs().Eof(); rs().MoveNext())
      if (values::toText(rs().Fields("Device_Title").Value()) == title) return values::toLong(rs().Fields("EmulatorID").Value());
    ADD_FAILURE() << "no row " << title;
    return 0;
  }
  void seek(std::int32_t id) {
    rs().MoveFirst();
    rs().Index("PrimaryKey");
    rs().Seek("=", id);
    ASSERT_FALSE(rs().NoMatch()) << id;
  }
  void set(std::int32_t id, const std::map<std::string, Variant>& fields) {
    seek(id);
    rs().Edit();
    for (const auto& [name, value] : fields) rs().Fields(name) = value;
    rs().Update();
  }
  std::int32_t add(const std::map<std::string, Variant>& fields) {
    rs().AddNew();
    for (const auto& [name, value] : fields) rs().Fields(name) = value;
    rs().Update();
    rs().MoveLast();
    return values::toLong(rs().Fields("EmulatorID").Value());
  }
};

TEST(OstranListRules, RowsWithFallbacksConnectionCellsAndNeutralFailures) {
  testsupport::ensureApp(testsupport::AppKind::Core);
  ConfigTable t;
  const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
  t.add({{"Device_Type", Variant::null()}, {"Device_Title", "no type"}});
  t.add({{"Device_Type", ""}, {"Device_Title", ""}, {"Port_Numbers", "1"}});
  t.add({{"Device_Type", "sio typer"}, {"Device_Title", "lower"}});
  t.add({{"Device_Type", "SIO TYPER"}, {"Device_Title", "sio"}, {"Port_Numbers", "50300"}});

  std::vector<std::string> logged, panel;
  RowSources s;
  s.running = [](const EmulationRow& row) { return row.title.find("IO Typer 1-") != std::string::npos; };
  s.scheduleActive = [](std::int32_t) -> bool { throw db::DbError(3021, "No current record."); };
  s.log = [&](const std::string& text) { logged.push_back(text); };
  s.setPanel1 = [&](const std::string& text) { panel.push_back(text); };
  s.isDeviceConnected = [&](const std::string& node, const std::string&, std::int32_t port, ConnectionAnswer& a) {
    EXPECT_EQ(node, configdb::kDemoNodeName);
    if (port == 50040) a = {0, 7, thirty, "10.0.0.5"};          // in use, a long description
    else if (port == 50060) a = {0, 0, "", "---.---.---.---"};  // answered, free
    else if (port == 50100) throw db::DbError(3265, "Item not found in this collection.");
    else if (port == 50000) a.status = -1;                      // the service holds nothing
  };

  const std::vector<ListRow> rows = BuildListRows(t.rs(), s, true);
  ASSERT_EQ(rows.size(), 15u);
  auto row = [&](const std::string& title) -> const ListRow& {
    for (const ListRow& r : rows)
      if (r.cells[1] == title) return r;
    ADD_FAILURE() << "no row " << title;
    return rows.front();
  };
  EXPECT_EQ(row("IO Typer 1").image, 10);                   // running: no check, a single blank
  EXPECT_EQ(row("IO Typer 1").cells[4], " ");
  EXPECT_EQ(row("IO Typer 2").image, 17);
  EXPECT_EQ(row("IO Typer 2").cells[4], "10.0.0.5 " + thirty.substr(0, 24));
  EXPECT_EQ(row("RO Typer 1").image, 5);
  EXPECT_EQ(row("RO Typer 1").cells[4], "---.---.---.--- ");
  EXPECT_EQ(row("Lyr1 Station 1").image, 1);                // the check failed: neutral
  EXPECT_EQ(row("Lyr1 Station 1").cells[4], " ");
  EXPECT_EQ(row("File Transfer 1").image, 6);               // no schedule record, silently
  EXPECT_EQ(row("sio").image, 20);
  EXPECT_EQ(row("sio").cells[4], " ");
  EXPECT_EQ(row("lower").image, 7);
  EXPECT_EQ(row("lower").text, "sio typer");
  EXPECT_EQ(row("no type").text, kNullDataType);
  EXPECT_EQ(row("no type").image, 7);
  EXPECT_EQ(row("no type").cells[0], kNullData);            // a null port
  EXPECT_EQ(row("").text, kNullDataType);                   // the empty type
  EXPECT_EQ(row("").cells[0], "1");
  EXPECT_EQ(row("").cells[2], kNullData);                   // a null node ID
  EXPECT_EQ(row("IO Typer 1").cells[5], std::to_string(t.idOf("IO Typer 1")));

  EXPECT_EQ(panel, std::vector<std::string>{std::string(kRefreshStatusFailed)});  // once, for the line printer
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "Item not found in this collection., Err Number=3265");

  // No status service object: every check fails, logged, rows stay not running.
  logged.clear();
  s.isDeviceConnected = nullptr;
  const std::vector<ListRow> without = BuildListRows(t.rs(), s, true);
  EXPECT_EQ(logged.size(), 10u);  // the 11 demo rows but the running one
  for (const std::string& line : logged) EXPECT_TRUE(line.ends_with(", Err Number=91")) << line;
  // SetViewData's walk makes no check and leaves cell 5 empty.
  logged.clear();
  const std::vector<ListRow> plain = BuildListRows(t.rs(), s, false);
  EXPECT_TRUE(logged.empty());
  EXPECT_EQ(plain[1].image, 3);
  EXPECT_EQ(plain[1].cells[4], "");
}

// ---- The detail sheet ----------------------------------------------------------------------------

enum class Is { On, Off, OffEmpty, Hidden, HiddenEmpty, Shown };

void expectState(frmDetail& sheet, const char* name, Is state, const std::string& where) {
  QWidget* w = sheet.control(name);
  ASSERT_NE(w, nullptr) << name;
  const bool empty = sheet.text(name).empty();
  const std::string at = where + " " + name;
  switch (state) {
    case Is::On: EXPECT_TRUE(w->isEnabled() && !w->isHidden()) << at; break;
    case Is::Off: EXPECT_TRUE(!w->isEnabled() && !w->isHidden()) << at; break;
    case Is::OffEmpty: EXPECT_TRUE(!w->isEnabled() && !w->isHidden() && empty) << at; break;
    case Is::Hidden: EXPECT_TRUE(w->isHidden()) << at; break;
    case Is::HiddenEmpty: EXPECT_TRUE(w->isHidden() && empty) << at; break;
    case Is::Shown: EXPECT_FALSE(w->isHidden()) << at; break;
  }
}

// The sheet's rows and their state per type: Lyr-2, Lyr-1, I/O TYPER,
// RO TYPER, LINE PRINTER, FILE TRANSFER, any other.
struct SheetRow {
  std::vector<const char*> controls;
  std::array<Is, 7> states;
};
const std::vector<SheetRow>& resultingSheet() {
  using enum Is;
  static const std::vector<SheetRow> rows = {
      {{"txtWS_ID", "combDeviceType", "txtDeviceTitle", "txtNem_ID_Name", "txtNem_IP_Addr", "txtWindowTitle"},
       {On, On, On, On, On, On, On}},
      {{"comboLyr2Chan"}, {On, OffEmpty, OffEmpty, OffEmpty, OffEmpty, Off, On}},
      {{"txtPortNumber", "combAutoStart", "comboUserClose", "comboStartScrnSize", "comboQTRScrn", "comboLocalPrinter"},
       {On, On, On, On, On, Off, On}},
      {{"comboHideMenu"}, {On, Off, Off, Off, Off, Off, On}},
      {{"txtScrnbuffer", "comboFFBehavior", "comboEchoPrint", "comboFileCapture", "txtFilePath"},
       {OffEmpty, On, On, On, On, Off, On}},
      {{"txtPrintBuffer"}, {Off, On, On, On, On, Off, On}},
      {{"txtTyperBeep", "lblTyperBeepBehavior"}, {On, Off, On, On, Off, Off, On}},
      {{"chkAlwaysOnTop"}, {Off, Off, Off, Off, Off, Off, Off}},
      {{"comboKeyType", "comboKeyUse"}, {On, HiddenEmpty, HiddenEmpty, HiddenEmpty, HiddenEmpty, HiddenEmpty, HiddenEmpty}},
      {{"lblKeyType", "lblKeyboard"}, {On, Hidden, Hidden, Hidden, Hidden, Hidden, Hidden}},
      {{"txtKeyboardLayout"}, {Hidden, HiddenEmpty, HiddenEmpty, HiddenEmpty, HiddenEmpty, HiddenEmpty, HiddenEmpty}},
      {{"comboInputText", "comboOutPutText", "comboOutPutBkgd"}, {OffEmpty, On, On, On, On, Hidden, On}},
      {{"lblInputText", "lblOutText", "lblOuputBkgd"}, {Off, On, On, On, On, Hidden, On}},
      {{"Input", "Output", "BackGround"}, {Shown, Shown, Shown, Shown, Shown, Hidden, Shown}},
  };
  return rows;
}

class OstranListDetail : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::ensureApp(testsupport::AppKind::Widgets); }
  void load(frmDetail& sheet, const std::string& title) { load(sheet, t.idOf(title)); }
  void load(frmDetail& sheet, std::int32_t id) {
    t.seek(id);
    LoadEmulatorDetail(t.rs(), sheet, [this](const std::string& line) { logged.push_back(line); });
  }
  static QColor swatch(frmDetail& sheet, const char* name) { return sheet.control(name)->palette().color(QPalette::Base); }

  ConfigTable t;
  std::vector<std::string> logged;
};

TEST_F(OstranListDetail, ResultingSheetPerDeviceTypeOnAFreshWindow) {
  t.set(t.idOf("IO Typer 2"), {{"Device_Type", "SIO TYPER"}});
  const char* titles[] = {"Lyr2 Station 1", "Lyr1 Station 1", "IO Typer 1", "RO Typer 1",
                          "Line Printer 1", "File Transfer 1", "IO Typer 2"};
  for (int type = 0; type < 7; ++type) {
    frmDetail sheet;
    load(sheet, titles[type]);
    for (const SheetRow& row : resultingSheet())
      for (const char* control : row.controls) expectState(sheet, control, row.states[type], titles[type]);
  }
  EXPECT_TRUE(logged.empty()) << logged.front();

  // The values themselves: the address through its mask, the labels' captions.
  frmDetail sheet;
  load(sheet, "Lyr2 Station 1");
  EXPECT_EQ(sheet.text("txtNem_IP_Addr"), "127-000-077-001");
  EXPECT_EQ(sheet.text("txtPrintBuffer"), "");
  EXPECT_EQ(sheet.text("comboKeyUse"), "Standard Orq");
  EXPECT_EQ(sheet.text("lblPortNumber"), "Nem Port No.:");
  EXPECT_EQ(sheet.text("lblEchoPrint"), "Echo Print");
  EXPECT_EQ(sheet.text("lblKeyLayout"), "Engr Kbd Record:");
  t.set(t.idOf("IO Typer 1"), {{"Kestra_Nem_IP_Address", "010001002003"}});
  load(sheet, "IO Typer 1");
  EXPECT_EQ(sheet.text("txtNem_IP_Addr"), "010-001-002-003");
}

// Every label and button of the detail sheet shows its text whole, for
// every device type's layout (the file transfer's shortened sheet too).
class ExecutiveWholeTextsOfTheDetailSheet : public OstranListDetail {};

TEST_F(ExecutiveWholeTextsOfTheDetailSheet, EveryLayoutShowsItsLabelsWhole) {
  for (const char* title : {"Lyr2 Station 1", "Lyr1 Station 1", "IO Typer 1", "RO Typer 1", "Line Printer 1",
                            "File Transfer 1"}) {
    SCOPED_TRACE(title);
    frmDetail sheet;
    load(sheet, title);
    sheet.show();
    sheet.Activate();
    EXPECT_THAT(testsupport::CutTexts(&sheet), ::testing::IsEmpty());
  }
}

TEST_F(OstranListDetail, AReusedSheetKeepsWhatAnEarlierLoadTurnedOff) {
  {
    frmDetail sheet;
    load(sheet, "Lyr2 Station 1");
    load(sheet, "IO Typer 1");
    for (const char* c : {"comboInputText", "comboOutPutText", "comboOutPutBkgd", "lblInputText"})
      expectState(sheet, c, Is::Off, "Lyr-2 then I/O TYPER");
    EXPECT_EQ(sheet.text("comboInputText"), "Blue");  // the names are written again
    expectState(sheet, "comboKeyType", Is::HiddenEmpty, "Lyr-2 then I/O TYPER");
    expectState(sheet, "txtScrnbuffer", Is::On, "Lyr-2 then I/O TYPER");
    expectState(sheet, "comboLyr2Chan", Is::OffEmpty, "Lyr-2 then I/O TYPER");
  }
  {
    frmDetail sheet;
    load(sheet, "File Transfer 1");
    load(sheet, "Lyr1 Station 1");
    for (const char* c : {"comboInputText", "lblOutText", "comboOutPutBkgd", "Input", "Output", "BackGround"})
      expectState(sheet, c, Is::Hidden, "FILE TRANSFER then Lyr-1");
    expectState(sheet, "txtPortNumber", Is::On, "FILE TRANSFER then Lyr-1");
    expectState(sheet, "txtTyperBeep", Is::Off, "FILE TRANSFER then Lyr-1");
  }
}

TEST_F(OstranListDetail, ColoursBeepsAndNullFields) {
  const std::int32_t id = t.idOf("IO Typer 1");
  frmDetail sheet;
  const QColor white(255, 255, 255), blue(0, 0, 255);
  t.set(id, {{"Background_Color", "Blue"}});
  load(sheet, "IO Typer 1");
  ASSERT_EQ(swatch(sheet, "BackGround"), blue);
  struct Case {
    Variant stored;
    QColor expected;
    const char* why;
  };
  const Case cases[] = {
      {Variant("Magenta"), QColor(255, 0, 255), "a name"},
      {Variant("magenta"), QColor(255, 0, 255), "no name, not Custom: unchanged"},
      {Variant("Custom:"), white, "Custom: alone"},
      {Variant("Custom:255"), QColor(255, 0, 0), "a number, red in the low byte"},
      {Variant("Custom:abc"), QColor(0, 0, 0), "no digits"},
      {Variant("Custom:16777216"), QColor(0, 0, 0), "no colour: unchanged, logged"},
      {Variant::null(), white, "null: white"},
  };
  for (const Case& c : cases) {
    logged.clear();
    t.set(id, {{"Background_Color", c.stored}});
    load(sheet, "IO Typer 1");
    EXPECT_EQ(swatch(sheet, "BackGround"), c.expected) << c.why;
    EXPECT_EQ(logged.size(), std::string_view(c.why).ends_with("logged") ? 1u : 0u) << c.why;
  }
  EXPECT_EQ(sheet.text("comboOutPutBkgd"), "");

  // The typer beep: a number outside the table keeps the text, null empties it.
  const std::pair<Variant, const char*> beeps[] = {
      {Variant(std::int32_t{0}), "Never Beep"}, {Variant(std::int32_t{1}), "Always Beep"},
      {Variant(std::int32_t{2}), "Beep when not minimized"}, {Variant(std::int32_t{3}), "Beep when not minimized"},
      {Variant::null(), ""}};
  for (const auto& [stored, text] : beeps) {
    t.set(id, {{"WindowHandle", stored}});
    load(sheet, "IO Typer 1");
    EXPECT_EQ(sheet.text("txtTyperBeep"), text) << (stored.isNull() ? std::string("Null") : values::toText(stored));
  }

  // Null text fields: the window title's default, the check box unticked.
  t.set(id, {{"ConfiguredWindowTitle", Variant::null()}, {"AlWaysOnTop", Variant::null()},
             {"Device_Title", Variant::null()}});
  load(sheet, id);
  EXPECT_EQ(sheet.text("txtWindowTitle"), "Window Title");
  EXPECT_EQ(sheet.text("txtDeviceTitle"), "IO Typer 1");  // not written: the previous value stays
  auto* check = qobject_cast<QCheckBox*>(sheet.control("chkAlwaysOnTop"));
  EXPECT_FALSE(check->isChecked());
  EXPECT_FALSE(check->isEnabled());
}

// ---- The list in the executive's frame ----------------------------------------------------------

// A stub emulation's window, as its own process.
struct Stub {
  QProcess process;
  windows::Handle handle = 0;
  // `program`: the stub under an emulation program's name (a file of its
  // own, as installs have them), else the stub itself; `before` and
  // `after`: the toolkit's options around the caption.
  Stub(const std::string& caption, bool refuse = false, const std::string& program = {}, const QStringList& before = {},
       const QStringList& after = {}) {
    QStringList args;
    if (refuse) args << QStringLiteral("--refuse-close");
    args << before << QString::fromStdString(caption) << after;
    process.start(QString::fromStdString(program.empty() ? testing::testProgram("stub_emulation") : program), args);
    pumpUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; });
    const QByteArray line = process.readLine().trimmed();
    if (line.startsWith("ready ")) handle = line.mid(6).toUInt();
  }
  ~Stub() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  bool running() const { return process.state() != QProcess::NotRunning; }
};

class OstranListWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ensureApp(testsupport::AppKind::Widgets);
    node = std::make_unique<nemsim::QueryService>(nemsim::uniqueLoopbackAddress());
    std::string error;
    ASSERT_TRUE(node->start(&error)) << error;
    auto scenario = nemsim::parseScenario(fmt::format("node {} {}\nport 50040 10.0.0.5 WS-TWO DESK\n",
                                                      configdb::kDemoNodeName, node->address()));
    ASSERT_TRUE(scenario.ok) << scenario.error;
    node->setStatusBody(scenario.scenario.statusBody());
    install.folder = testsupport::SetupDemoInstall(testing::scratch() + "/setup", node->address());
    // The emulation programs are stubs that record how they were started.
    for (const char* program : {"Brimso", "Pemblow"}) {
      fs::remove(install.bin() + "/" + program);
      fs::create_symlink(testing::testProgram("stub_emulation"), install.bin() + "/" + program);
    }
    captionsFile = testing::scratch() + "/captions.txt";
    ::setenv("VOR_STUB_CAPTIONS", captionsFile.c_str(), 1);
    // Titles and IDs of the demo rows.
    auto table = configdb::OpenTable(install.bin() + "/MalvorDB.mdb", "ConfigurationData");
    std::ofstream captions(captionsFile);
    for (table.recordset.MoveFirst(); !table.recordset.Eof(); table.recordset.MoveNext()) {
      const std::string name = values::toText(table.recordset.Fields("Device_Title").Value());
      ids[name] = values::toLong(table.recordset.Fields("EmulatorID").Value());
      titles[name] = values::toText(table.recordset.Fields("ConfiguredWindowTitle").Value());
      captions << ids[name] << " " << titles[name] << "\n";
    }
    table.Close();
  }
  void TearDown() override { exec.reset(); }

  void start() {
    settings::writeUserSetting(QCoreApplication::applicationName().toStdString(), "StartUpPos", "State", "1");
    Executive::Options o;
    o.programFolder = install.bin();
    o.endProgram = [] { ADD_FAILURE() << "the executive ended"; };
    o.frameUnloaded = [] {};
    exec = std::make_unique<Executive>(o);
    ASSERT_TRUE(exec->Main());
  }
  frmVorMain* list() const { return exec->frame()->vorMain(); }
  std::string panel1() const { return exec->frame()->messageZone()->panelText(1).toStdString(); }
  int rowOf(const std::string& title) const {
    for (int i = 0; i < list()->ListView1->topLevelItemCount(); ++i)
      if (list()->ListView1->topLevelItem(i)->text(2).toStdString() == title) return i + 1;
    ADD_FAILURE() << "no row " << title;
    return 0;
  }
  int imageOf(const std::string& title) const {
    return list()->ListView1->topLevelItem(rowOf(title) - 1)->data(0, Qt::UserRole).toInt();
  }
  void select(const std::string& title) {
    list()->ItemClick(rowOf(title));
    list()->Click();
  }
  // Waits for the running status query to end.
  void awaitRefresh() { ASSERT_TRUE(pumpUntil([&] { return list()->cmdRefresh->isEnabled(); }, 60)); }
  bool logged(const std::string& text) const {
    for (const std::string& r : testing::ringRecords(install))
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  bool awaitLogged(const std::string& text) const { return pumpUntil([&] { return logged(text); }); }
  // The RO typer's program in the install: the stub under its name, a file
  // of its own (as installs have them), so that a search names it Tolvane.
  std::string roTyperProgram() const {
    const std::string tolvane = install.bin() + "/Tolvane";
    fs::remove(tolvane);
    fs::copy_file(testing::testProgram("stub_emulation"), tolvane);
    return tolvane;
  }
  // How many times the stub ran as `program` with an emulation's argument.
  static int startsOf(const std::string& program) {
    const std::string log = testing::readScratchFile("stub.log");
    int n = 0;
    for (std::size_t at = log.find(program + "\t"); at != std::string::npos; at = log.find(program + "\t", at + 1))
      if (at == 0 || log[at - 1] == '\n') ++n;
    return n;
  }
  // Stops process `pid` (SIGSTOP) and waits until the system shows it so.
  static bool stopProcess(pid_t pid) {
    ::kill(pid, SIGSTOP);
    return pumpUntil([pid] {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
    });
  }

  std::unique_ptr<nemsim::QueryService> node;
  testing::Install install;
  std::string captionsFile;
  std::map<std::string, std::int32_t> ids;
  std::map<std::string, std::string> titles;
  ui::ScriptedUi ui;
  std::unique_ptr<Executive> exec;
};

TEST_F(OstranListWindow, RowsShowRunStateScheduleAndNodeConnections) {
  Stub typer(titles["IO Typer 1"]);
  ASSERT_NE(typer.handle, 0u);
  {
    auto schedules = configdb::OpenTable(install.bin() + "/MalvorDB.mdb", "FileTransferSchedule");
    schedules.recordset.AddNew();
    schedules.recordset.Fields("AssociatedIDDirective") = "0:1";  // the demo transfer's directive reference 0
    schedules.recordset.Fields("TransferActivate") = true;
    schedules.recordset.Update();
    schedules.Close();
  }
  start();
  QTreeWidget* view = list()->ListView1;
  ASSERT_EQ(view->topLevelItemCount(), 11);
  ASSERT_EQ(view->columnCount(), 7);
  EXPECT_EQ(view->headerItem()->text(6), "Emulator DataBaseID");
  EXPECT_TRUE(view->isColumnHidden(6));
  EXPECT_TRUE(list()->caption().starts_with(std::string(kListCaptionPrefix)));
  // The frame keeps the caption other programs look for.
  EXPECT_EQ(exec->frame()->windowTitle().toStdString(), kFrameCaption);
  EXPECT_EQ(windows::findExact(kFrameCaption), exec->frame()->MainWindowHandle());
  const std::pair<const char*, int> stopped[] = {{"Lyr1 Station 1", 1}, {"Lyr2 Station 1", 2}, {"IO Typer 2", 3},
                                                 {"Line Printer 1", 4}, {"RO Typer 1", 5}};
  for (const auto& [title, image] : stopped) EXPECT_EQ(imageOf(title), image) << title;
  EXPECT_EQ(imageOf("IO Typer 1"), 10);
  EXPECT_EQ(imageOf("File Transfer 1"), 14);
  const QTreeWidgetItem* first = view->topLevelItem(rowOf("IO Typer 1") - 1);
  EXPECT_EQ(first->text(6).toStdString(), std::to_string(ids["IO Typer 1"]));
  EXPECT_EQ(first->text(4).toStdString(), titles["IO Typer 1"]);

  // The load's own query; then Refresh Status again: the port the node
  // reports in use turns its stopped row grey.
  awaitRefresh();
  list()->cmdRefresh->click();
  EXPECT_FALSE(list()->cmdRefresh->isEnabled());
  awaitRefresh();
  EXPECT_EQ(imageOf("IO Typer 2"), 17);
  EXPECT_EQ(view->topLevelItem(rowOf("IO Typer 2") - 1)->text(5), "10.0.0.5 WS-TWO DESK");
  EXPECT_EQ(view->topLevelItem(rowOf("RO Typer 1") - 1)->text(5).toStdString().front(), '-');
  EXPECT_EQ(imageOf("IO Typer 1"), 10);
  EXPECT_EQ(view->topLevelItem(rowOf("IO Typer 1") - 1)->text(5), " ");
  EXPECT_FALSE(list()->ConnectionStatusObject);  // every refresh needs a new query

  // The screenshot: the list with its bands of rows and drawn images.
  exec->frame()->resize(1000, 600);
  ASSERT_TRUE(testsupport::pumpUntilGeometryRests(*exec->frame())) << "the frame's geometry still changed 60 s on";
  const QImage shot = exec->frame()->grab().toImage();
  ASSERT_TRUE(testsupport::saveScreenshot(shot, "ostran_list.png"));
  EXPECT_EQ(shot.size(), exec->frame()->size());
  const QRect firstRow = view->visualItemRect(view->topLevelItem(0));
  const QRect lastRow = view->visualItemRect(view->topLevelItem(10));
  EXPECT_GE(firstRow.height(), 32);
  EXPECT_GT(lastRow.top(), firstRow.bottom());
  const QImage listShot = view->viewport()->grab().toImage();
  EXPECT_GT(testsupport::distinctColours(listShot, QRect(firstRow.topLeft(), QSize(32, 32))), 2);
  for (const QIcon& icon : ImageList2())
    EXPECT_GT(testsupport::distinctColours(icon.pixmap(32, 32).toImage(), QRect(0, 0, 32, 32)), 1);
}

TEST_F(OstranListWindow, StartRecordsTheCommandLineAndRefusesASecondCopy) {
  start();
  awaitRefresh();
  const std::string id = std::to_string(ids["IO Typer 1"]);
  select("IO Typer 1");
  EXPECT_EQ(panel1(), "Selected Device= IO Typer 1-        STATUS NOT RUNNING");
  list()->cmdButton[0]->click();
  const std::string connecting = "Connecting and Validating IO-TYPER Emulator ID=" + id + ".....";
  EXPECT_EQ(panel1(), connecting);
  EXPECT_EQ(exec->state.SelectedDeviceType, "I/O TYPER");  // the row stays chosen
  ASSERT_TRUE(pumpUntil([&] { return windows::findExact(titles["IO Typer 1"]) != 0; }));
  EXPECT_EQ(testing::readScratchFile("stub.log"), "Brimso\t" + id + ":I/O TYPER\t" + install.bin() + "\n");
  EXPECT_TRUE(awaitLogged(connecting));
  EXPECT_TRUE(awaitLogged("Started Emulator ID=" + id));

  // A click beside the rows ends the choice.
  list()->Click();
  list()->cmdButton[0]->click();
  EXPECT_EQ(panel1(), kNoDeviceToStart);
  select("IO Typer 1");
  EXPECT_EQ(panel1(), "Selected Device= IO Typer 1-        STATUS RUNNING");
  list()->cmdButton[0]->click();
  EXPECT_EQ(panel1(), "This IO TYPER Emulator Already Running");

  // A file transfer whose window is up asks first; No starts nothing.
  Stub transfer(titles["File Transfer 1"]);
  select("File Transfer 1");
  EXPECT_EQ(panel1(), "Selected Device= File Transfer 1-        ");
  ui.answerMessageBox(ui::kAnswerNo);
  list()->cmdButton[0]->click();
  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  EXPECT_EQ(ui.messageBoxes()[0].title, kFtWarningTitle);
  EXPECT_EQ(ui.messageBoxes()[0].text, kFtWarningText);
  EXPECT_EQ(ui.messageBoxes()[0].style & ui::kDefaultButton2, ui::kDefaultButton2);
  EXPECT_EQ(panel1(), "This File Transfer Already Running");
  // A start runs its program inside the click.
  EXPECT_EQ(testsupport::childrenRunning("Pemblow"), 0);
  EXPECT_EQ(testing::readScratchFile("stub.log").find("Pemblow"), std::string::npos);

  // The typer the list started shares this test's output: it goes with the test.
  const windows::Handle typer = windows::findExact(titles["IO Typer 1"]);
  ASSERT_NE(typer, 0u);
  const pid_t pid = windows::processOf(typer);
  windows::post(typer, windows::WM_CLOSE);
  if (!pumpUntil([&] { return !processRunning(pid); }, 10)) ::kill(pid, SIGKILL);
}

// The operator clicks a row and moves to the next one with the keys: Start
// starts the highlighted row's emulation, and Shutdown, after the same
// click and key, stops it.
TEST_F(OstranListWindow, StartAndShutdownActOnTheRowReachedByTheKeys) {
  start();
  awaitRefresh();
  QTreeWidget* view = list()->ListView1;
  ASSERT_TRUE(view->viewport()->isVisible()) << "the list is not shown";
  // The row below the clicked one: a typer, whose program is the stub.
  const std::string device = "IO Typer 2";
  const int target = rowOf(device);
  ASSERT_GT(target, 1) << "no row above " << device << " to click first";
  const std::string id = std::to_string(ids[device]);
  const auto clickAboveThenDown = [&] {
    QTreeWidgetItem* above = view->topLevelItem(target - 2);
    view->scrollToItem(above);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(above).center());
    ASSERT_EQ(view->currentItem(), above) << "the click did not reach row " << target - 1;
    QTest::keyClick(view, Qt::Key_Down);
    ASSERT_EQ(view->currentItem(), view->topLevelItem(target - 1)) << "Down did not move the highlight";
  };

  clickAboveThenDown();
  EXPECT_EQ(panel1(), "Selected Device= " + device + "-        STATUS NOT RUNNING");
  list()->cmdButton[0]->click();
  EXPECT_EQ(panel1(), "Connecting and Validating IO-TYPER Emulator ID=" + id + ".....");
  ASSERT_TRUE(pumpUntil([&] { return windows::findExact(titles[device]) != 0; }))
      << "the highlighted row's emulation never showed its window";
  EXPECT_EQ(testing::readScratchFile("stub.log"), "Brimso\t" + id + ":I/O TYPER\t" + install.bin() + "\n");
  const pid_t pid = windows::processOf(windows::findExact(titles[device]));

  clickAboveThenDown();
  EXPECT_EQ(panel1(), "Selected Device= " + device + "-        STATUS RUNNING");
  list()->cmdButton[1]->click();
  EXPECT_TRUE(pumpUntil([&] { return !processRunning(pid); })) << "the highlighted row's emulation did not end";
  EXPECT_TRUE(awaitLogged(StoppedText(ids[device])));
  if (processRunning(pid)) ::kill(pid, SIGKILL);
}

// Every way people move the highlight, then Detail: it shows the emulation
// highlighted when it is given, or says none is chosen when none is.
TEST_F(OstranListWindow, DetailActsOnTheRowHighlightedHoweverItGotThere) {
  start();
  awaitRefresh();
  // A frame tall enough that every row shows with room below.
  exec->frame()->resize(1400, 1200);
  QApplication::processEvents();
  QTreeWidget* view = list()->ListView1;
  ASSERT_TRUE(view->viewport()->isVisible()) << "the list is not shown";
  std::string shown;
  list()->showDetail = [&] { shown = std::to_string(exec->state.SelectedEmulatorID); };
  testsupport::ListUnderTest cases;
  cases.view = view;
  cases.keyOf = [view](const QModelIndex& index) {
    return std::to_string(values::toLong(values::Variant{values::leadingNumber(view->itemFromIndex(index)->text(6).toStdString())}));
  };
  cases.command = [&] {
    shown.clear();
    list()->cmdDetail->click();
    return shown;
  };
  cases.sort = [view] {
    QTest::mouseClick(view->header()->viewport(), Qt::LeftButton, {},
                      QPoint(view->header()->sectionViewportPosition(2) + 10, view->header()->height() / 2));
  };
  cases.refill = [&] { list()->RefreshListWithNemConnectionData(exec->state.ConfigDatabasePath); };
  testsupport::runListCases(cases);
}

// Row 1 clicked, a right-click on a typer's row, Escape, Start: the typer
// whose row is highlighted starts.
TEST_F(OstranListWindow, StartStartsTheRowARightClickHighlighted) {
  start();
  awaitRefresh();
  QTreeWidget* view = list()->ListView1;
  const std::string device = "IO Typer 2";
  QTreeWidgetItem* target = view->topLevelItem(rowOf(device) - 1);
  ASSERT_NE(target, view->topLevelItem(0)) << device << " is the first row: the click proves nothing";
  view->scrollToTop();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, testsupport::list_cases::middleOf(view, 0));
  view->scrollToItem(target);
  QTest::mouseClick(view->viewport(), Qt::RightButton, {}, testsupport::list_cases::shownPoint(view, target));
  QTest::keyClick(view, Qt::Key_Escape);
  ASSERT_EQ(ui::highlightedItem(view), target) << "the right-click did not move the highlight";
  list()->cmdButton[0]->click();
  const std::string id = std::to_string(ids[device]);
  ASSERT_TRUE(pumpUntil([&] { return windows::findExact(titles[device]) != 0; }))
      << "the highlighted row's emulation never showed its window";
  EXPECT_EQ(testing::readScratchFile("stub.log"), "Brimso\t" + id + ":I/O TYPER\t" + install.bin() + "\n");
  if (const pid_t pid = windows::processOf(windows::findExact(titles[device])); pid > 0) ::kill(pid, SIGTERM);
}

TEST_F(OstranListWindow, AProgramThatCannotStartIsReportedNotStarted) {
  {
    auto table = configdb::OpenTable(install.bin() + "/MalvorDB.mdb", "ConfigurationData");
    table.recordset.Index("PrimaryKey");
    table.recordset.Seek("=", ids["Lyr1 Station 2"]);
    table.recordset.Edit();
    table.recordset.Fields("Device_Type") = "Lyr1EX";
    table.recordset.Update();
    table.Close();
  }
  start();
  select("Lyr1 Station 2");
  list()->cmdButton[0]->click();
  const std::string failed = "Failed to start Emulator--" + titles["Lyr1 Station 2"] + ": ";
  EXPECT_TRUE(panel1().starts_with(failed)) << panel1();
  EXPECT_TRUE(awaitLogged(failed));
  EXPECT_FALSE(logged("Started Emulator--" + titles["Lyr1 Station 2"]));
}

TEST_F(OstranListWindow, ShutdownClosesOnlyTheEmulationsOwnWindow) {
  auto first = std::make_unique<Stub>(titles["IO Typer 1"]);
  Stub second(titles["IO Typer 1"] + "0");
  ASSERT_NE(first->handle, 0u);
  ASSERT_NE(second.handle, 0u);
  start();
  const std::string id = std::to_string(ids["IO Typer 1"]);
  select("IO Typer 1");
  list()->cmdButton[1]->click();
  EXPECT_TRUE(pumpUntil([&] { return !first->running(); }));
  EXPECT_TRUE(awaitLogged("Stopped Emulator ID=" + id));
  EXPECT_TRUE(second.running());

  select("IO Typer 1");
  list()->cmdButton[1]->click();
  EXPECT_EQ(panel1(), "I/O TYPER-Emulator Not Running.");
  EXPECT_TRUE(awaitLogged("I/O TYPER-Emulator Not Running."));
  list()->Click();
  list()->cmdButton[1]->click();
  EXPECT_EQ(panel1(), kNoDeviceToStop);

  // A window that refuses the close stays.
  Stub stubborn(titles["RO Typer 1"], true);
  select("RO Typer 1");
  list()->cmdButton[1]->click();
  EXPECT_TRUE(pumpUntil([&] { return stubborn.process.canReadLine(); }));
  EXPECT_EQ(stubborn.process.readLine().trimmed(), "refused");
  EXPECT_TRUE(stubborn.running());
  EXPECT_TRUE(second.running());
}

// An emulation whose process exists but does not answer (stopped, as a
// debugger or a swapping machine holds it) is not taken for one that does
// not run: its row stays running, Start starts no second copy, Shutdown
// says it does not answer (and the close it asked for lands once the
// process goes on); only once it has ended is it "Not Running".
TEST_F(OstranListWindow, AnEmulationThatDoesNotAnswerIsNeitherStartedAgainNorTakenForGone) {
  const std::string id = std::to_string(ids["RO Typer 1"]);
  Stub typer(id + ":RO TYPER", false, roTyperProgram());
  ASSERT_NE(typer.handle, 0u);
  const pid_t pid = static_cast<pid_t>(typer.process.processId());
  const auto stop = [&] { ASSERT_TRUE(stopProcess(pid)) << "the typer did not stop"; };
  const auto startedAgain = [&] { return startsOf("Tolvane") > 1; };

  // Stopped before the executive has ever seen it answer.
  stop();
  start();
  EXPECT_EQ(imageOf("RO Typer 1"), 12);
  select("RO Typer 1");
  EXPECT_EQ(panel1(), "Selected Device= RO Typer 1-        STATUS RUNNING");
  list()->cmdButton[0]->click();
  EXPECT_EQ(panel1(), NotStartedAgainText("RO TYPER"));
  list()->cmdButton[1]->click();
  EXPECT_EQ(panel1(), "RO TYPER-Emulator Not Answering.");
  EXPECT_TRUE(awaitLogged("RO TYPER-Emulator Not Answering."));

  // Seen answering once, then stopped again: its window is still known.
  ::kill(pid, SIGCONT);
  select("RO Typer 1");
  EXPECT_EQ(panel1(), "Selected Device= RO Typer 1-        STATUS RUNNING");
  stop();
  select("RO Typer 1");
  EXPECT_EQ(panel1(), "Selected Device= RO Typer 1-        STATUS RUNNING");
  exec->frame()->RefreshDataBaseAfterConfigurationRequest();
  EXPECT_EQ(imageOf("RO Typer 1"), 12);
  list()->cmdButton[0]->click();
  EXPECT_EQ(panel1(), "This RO TYPER Emulator Already Running");
  EXPECT_FALSE(startedAgain()) << "a second copy was started";
  // Shutdown asks it to close, says it does not answer; the close lands
  // once it goes on.
  list()->cmdButton[1]->click();
  EXPECT_EQ(panel1(), "RO TYPER-Emulator Not Answering.");
  ::kill(pid, SIGCONT);
  EXPECT_TRUE(pumpUntil([&] { return !typer.running(); })) << "the typer did not close once it went on";
  EXPECT_TRUE(awaitLogged("Stopped Emulator ID=" + id));

  // Ended: not running.
  select("RO Typer 1");
  EXPECT_EQ(panel1(), "Selected Device= RO Typer 1-        STATUS NOT RUNNING");
  list()->cmdButton[1]->click();
  EXPECT_EQ(panel1(), "RO TYPER-Emulator Not Running.");
  EXPECT_FALSE(startedAgain()) << "a second copy was started";
}

// A copy started with the toolkit's options around its row, stopped so that
// it misses the window searches, counts for its row as it counts without
// them: the row shows running and Start starts no second copy. Each copy is
// stopped before an executive starts, so that no search of the executive's
// has seen it answer: its row is told by its arguments alone.
TEST_F(OstranListWindow, AStoppedCopyStartedWithToolkitOptionsKeepsItsRowRunning) {
  const std::string argument = std::to_string(ids["RO Typer 1"]) + ":RO TYPER";
  const std::string program = roTyperProgram();
  const struct {
    QStringList before, after;
  } cases[] = {
      {{"-style", "Fusion"}, {}},
      {{"--style=Fusion", "-reverse"}, {}},
      {{"-qwindowgeometry", "500x400+0+0"}, {"-session", "s"}},
  };
  int copies = 0;
  for (const auto& c : cases) {
    const std::string what = (c.before + QStringList{"ROW"} + c.after).join(QLatin1Char(' ')).toStdString();
    exec.reset();
    Stub typer(argument, false, program, c.before, c.after);
    ASSERT_NE(typer.handle, 0u) << what << ": the typer did not come up";
    ++copies;
    ASSERT_TRUE(stopProcess(static_cast<pid_t>(typer.process.processId()))) << what << ": the typer did not stop";
    start();
    EXPECT_EQ(imageOf("RO Typer 1"), 12) << what;
    select("RO Typer 1");
    EXPECT_EQ(panel1(), "Selected Device= RO Typer 1-        STATUS RUNNING") << what;
    list()->cmdButton[0]->click();
    EXPECT_EQ(panel1(), NotStartedAgainText("RO TYPER")) << what;
    EXPECT_EQ(startsOf("Tolvane"), copies) << what << ": a second copy was started";
  }
}

// A stopped copy of one RO typer keeps only its own row running: the other
// RO typer's row shows not running, says so when chosen and at Shutdown,
// and Start starts it.
TEST_F(OstranListWindow, AStoppedCopyKeepsOnlyItsOwnRowRunning) {
  Stub typer1(std::to_string(ids["RO Typer 1"]) + ":RO TYPER", false, roTyperProgram());
  ASSERT_NE(typer1.handle, 0u);
  ASSERT_TRUE(stopProcess(static_cast<pid_t>(typer1.process.processId()))) << "the typer did not stop";

  start();
  EXPECT_EQ(imageOf("RO Typer 1"), 12);
  EXPECT_EQ(imageOf("RO Typer 2"), 5);
  // A scheduled transfer's check of its emulation asks the same state: the
  // stopped copy is not gone, the other row's emulation is.
  {
    auto table = configdb::OpenTable(install.bin() + "/MalvorDB.mdb", "ConfigurationData");
    table.recordset.Index("PrimaryKey");
    for (const auto& [title, directive] : {std::pair{"RO Typer 1", 8081}, std::pair{"RO Typer 2", 8082}}) {
      table.recordset.Seek("=", std::int32_t{ids[title]});
      ASSERT_FALSE(table.recordset.NoMatch()) << title;
      table.recordset.Edit();
      table.recordset.Fields("DirectiveIDReference") = std::int32_t{directive};
      table.recordset.Update();
    }
    table.Close();
  }
  EXPECT_TRUE(exec->api.IsThisEmulatorRunning("8081:x", EmulationNotGone));
  EXPECT_FALSE(exec->api.IsThisEmulatorRunning("8082:x", EmulationNotGone));
  select("RO Typer 1");
  EXPECT_EQ(panel1(), "Selected Device= RO Typer 1-        STATUS RUNNING");
  list()->cmdButton[0]->click();
  EXPECT_EQ(panel1(), NotStartedAgainText("RO TYPER"));

  select("RO Typer 2");
  EXPECT_EQ(panel1(), "Selected Device= RO Typer 2-        STATUS NOT RUNNING");
  list()->cmdButton[1]->click();
  EXPECT_EQ(panel1(), "RO TYPER-Emulator Not Running.");
  list()->cmdButton[0]->click();
  ASSERT_TRUE(pumpUntil([&] { return windows::findExact(titles["RO Typer 2"]) != 0; }))
      << "Start brought up no window of RO Typer 2";
  const pid_t started = windows::processOf(windows::findExact(titles["RO Typer 2"]));
  EXPECT_EQ(startsOf("Tolvane"), 2);
  EXPECT_NE(testing::readScratchFile("stub.log").find("Tolvane\t" + std::to_string(ids["RO Typer 2"]) + ":RO TYPER\t"),
            std::string::npos);
  exec->frame()->RefreshDataBaseAfterConfigurationRequest();
  EXPECT_EQ(imageOf("RO Typer 2"), 12);
  EXPECT_EQ(imageOf("RO Typer 1"), 12);
  ::kill(started, SIGKILL);
  ASSERT_TRUE(pumpUntil([&] { return !processRunning(started); })) << "the started RO Typer 2 did not end";

  // The automatic start skips the stopped row only.
  {
    auto table = configdb::OpenTable(install.bin() + "/MalvorDB.mdb", "ConfigurationData");
    for (table.recordset.MoveFirst(); !table.recordset.Eof(); table.recordset.MoveNext()) {
      const std::string title = values::toText(table.recordset.Fields("Device_Title").Value());
      table.recordset.Edit();
      table.recordset.Fields("Auto_Start") = title == "RO Typer 1" || title == "RO Typer 2" ? "YES" : "NO";
      table.recordset.Update();
    }
    table.Close();
  }
  exec->autoStart.AutoStartEmulators();
  const std::string skipped = fmt::format("(AUTO START)-Emulator ID={} not started: {}", ids["RO Typer 1"],
                                          NotAnsweringText("RO TYPER"));
  EXPECT_TRUE(awaitLogged(skipped)) << "not logged: " << skipped;
  const std::string autoStarted = fmt::format("(AUTO START)-Started Emulator ID={}", ids["RO Typer 2"]);
  EXPECT_TRUE(awaitLogged(autoStarted)) << "not logged: " << autoStarted;
  ASSERT_TRUE(pumpUntil([&] { return windows::findExact(titles["RO Typer 2"]) != 0; }))
      << "the automatic start brought up no window of RO Typer 2";
  EXPECT_EQ(startsOf("Tolvane"), 3);
  ::kill(windows::processOf(windows::findExact(titles["RO Typer 2"])), SIGKILL);
}

// The file transfer client puts the node's name after its title once a
// transfer has run from its explorer. The executive still finds its window
// (the client runs here, in the test's process, against the real server and
// a simulated node): the row shows it running, Start asks before a second
// copy, and Shutdown closes it.
class FileTransferClientFoundByItsCaption : public OstranListWindow {};

TEST_F(FileTransferClientFoundByItsCaption, AfterAMediaStatusFromTheExplorer) {
  nemsim::FileTransferNode transfers(std::vector<nemsim::ZepVolume>{{"D00001", {}}});
  nemsim::DevicePorts ports(node->address(), std::string(configdb::kDemoNodeName));
  ports.setPacketAnswerer(nemsim::kFileTransferPort,
                          [&transfers](const std::vector<std::uint8_t>& p) { return transfers.answer(p); });
  std::string error;
  ASSERT_TRUE(ports.start({nemsim::kFileTransferPort}, &error)) << error;

  const std::string title = titles["File Transfer 1"];
  const std::string id = std::to_string(ids["File Transfer 1"]);
  auto client = std::make_unique<pemblow::ClientState>(pemblow::ClientState::Services{
      .clock = nullptr,
      .createObject = pemblow::BusObjects(),
      .createMainWindow = [](pemblow::ClientState& state) -> std::unique_ptr<pemblow::ClassicView> {
        return std::make_unique<pemblow::frmFileTransfer>(state);
      },
      .runTimer = true,
      .createExplorer = [](pemblow::ClientState& state) -> std::unique_ptr<pemblow::ExplorerView> {
        return std::make_unique<pemblow::frmAdvanced>(state);
      },
  });
  client->Main(id + ":FILE TRANSFER");
  const auto explorer = [&] { return dynamic_cast<pemblow::frmAdvanced*>(client->Explorer()); };
  ASSERT_TRUE(pumpUntil([&] { return explorer() && explorer()->isVisible(); }));
  explorer()->findChild<QToolButton*>(QStringLiteral("cmdMediaStatus"))->click();
  const std::string caption = title + std::string(configdb::kDemoNodeName);
  ASSERT_TRUE(pumpUntil([&] { return !client->ServerBusy && explorer()->windowTitle().toStdString() == caption; }, 90))
      << explorer()->windowTitle().toStdString();

  start();
  awaitRefresh();
  list()->cmdRefresh->click();
  awaitRefresh();
  EXPECT_EQ(imageOf("File Transfer 1"), 13);

  select("File Transfer 1");
  ui.answerMessageBox(ui::kAnswerNo);
  list()->cmdButton[0]->click();
  const auto boxes = ui.messageBoxes();
  EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), [](const auto& box) { return box.title == kFtWarningTitle; }), 1);
  EXPECT_EQ(panel1(), "This File Transfer Already Running");
  // A start runs its program inside the click.
  EXPECT_EQ(testsupport::childrenRunning("Pemblow"), 0);
  EXPECT_EQ(testing::readScratchFile("stub.log").find("Pemblow"), std::string::npos);

  // The client's windows close (its program would end then; here the
  // test's process stays).
  const auto clientShown = [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle().toStdString().find(title) != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(clientShown());
  select("File Transfer 1");
  list()->cmdButton[1]->click();
  EXPECT_NE(panel1(), "FILE TRANSFER-Emulator Not Running.");
  EXPECT_TRUE(pumpUntil([&] { return !clientShown(); }));
  client.reset();
}

// The list's rows and log around a start: a shutdown right after the start,
// a refused close and a completed one-shot run.
class EmulationRows : public OstranListWindow {
 protected:
  // Whether a record ends with `text` (so that ID 1 is not found in ID 10).
  bool loggedAsLast(const std::string& text) const {
    for (const std::string& r : testing::ringRecords(install))
      if (std::string_view(r).ends_with(text)) return true;
    return false;
  }
};

TEST_F(EmulationRows, ShutdownRightAfterStartFindsItsRow) {
  start();
  awaitRefresh();
  const std::int32_t id = ids["IO Typer 1"];
  select("IO Typer 1");
  list()->cmdButton[0]->click();
  ASSERT_TRUE(pumpUntil([&] { return windows::findExact(titles["IO Typer 1"]) != 0; }));
  const pid_t pid = windows::processOf(windows::findExact(titles["IO Typer 1"]));
  // The list is built afresh meanwhile: by a status query and by a
  // configuration change; the row stays selected and chosen through both.
  list()->cmdRefresh->click();
  awaitRefresh();
  exec->frame()->RefreshDataBaseAfterConfigurationRequest();
  ASSERT_NE(list()->ListView1->currentItem(), nullptr);
  EXPECT_EQ(list()->ListView1->currentItem()->text(2).toStdString(), "IO Typer 1");
  list()->cmdButton[1]->click();
  EXPECT_NE(panel1(), kNoDeviceToStop);
  EXPECT_TRUE(pumpUntil([&] { return !processRunning(pid); }));
  EXPECT_TRUE(pumpUntil([&] { return loggedAsLast(StoppedText(id)); }));
  if (processRunning(pid)) ::kill(pid, SIGKILL);

  // A row removed from the configuration ends the choice with it.
  select("IO Typer 2");
  {
    auto table = configdb::OpenTable(install.bin() + "/MalvorDB.mdb", "ConfigurationData");
    table.recordset.Index("PrimaryKey");
    table.recordset.Seek("=", ids["IO Typer 2"]);
    table.recordset.Delete();
    table.Close();
  }
  exec->frame()->RefreshDataBaseAfterConfigurationRequest();
  EXPECT_EQ(exec->state.SelectedDeviceType, "");
  EXPECT_EQ(exec->state.SelectedEmulatorID, 0);
}

TEST_F(EmulationRows, ARefusedCloseIsLoggedAsRefused) {
  Stub stubborn(titles["RO Typer 1"], true);
  Stub willing(titles["IO Typer 1"]);
  ASSERT_NE(stubborn.handle, 0u);
  ASSERT_NE(willing.handle, 0u);
  start();
  const std::int32_t refusing = ids["RO Typer 1"], closing = ids["IO Typer 1"];
  select("RO Typer 1");
  list()->cmdButton[1]->click();
  select("IO Typer 1");
  list()->cmdButton[1]->click();
  EXPECT_TRUE(pumpUntil([&] { return !willing.running(); }));
  EXPECT_TRUE(pumpUntil([&] { return loggedAsLast(StoppedText(closing)); }));
  ASSERT_TRUE(pumpUntil([&] { return loggedAsLast(StopRefusedText(refusing)); }));
  EXPECT_EQ(panel1(), StopRefusedText(refusing));
  EXPECT_FALSE(loggedAsLast(StoppedText(refusing)));
  EXPECT_TRUE(stubborn.running());
}

TEST_F(EmulationRows, ACompletedOneShotLeavesTheRowNotBlue) {
  const auto oneShot = [&](bool complete) {
    auto schedules = configdb::OpenTable(install.bin() + "/MalvorDB.mdb", "FileTransferSchedule");
    if (schedules.recordset.RecordCount() > 0) {
      schedules.recordset.MoveFirst();
      schedules.recordset.Edit();
    } else {
      schedules.recordset.AddNew();
    }
    schedules.recordset.Fields("AssociatedIDDirective") = "0:1";  // the demo transfer's directive reference 0
    schedules.recordset.Fields("TransferActivate") = true;
    schedules.recordset.Fields("RepeatIntervalType") = std::int32_t{1};
    schedules.recordset.Fields("OneShotComplete") = complete;
    schedules.recordset.Update();
    schedules.Close();
  };
  oneShot(true);
  start();
  // Not the scheduled picture, whatever its run state.
  EXPECT_NE(imageOf("File Transfer 1"), 14);
  // Before it has run it counts as scheduled.
  oneShot(false);
  exec->frame()->RefreshDataBaseAfterConfigurationRequest();
  EXPECT_EQ(imageOf("File Transfer 1"), 14);
}

TEST_F(OstranListWindow, DetailSheetFromTheListAndFromAnotherProgram) {
  start();
  // A click beside the rows takes the highlight off: no device is chosen.
  list()->Click();
  list()->cmdDetail->click();
  EXPECT_EQ(panel1(), kNoDeviceForViewing);
  select("File Transfer 1");
  list()->cmdDetail->click();
  frmDetail* sheet = list()->detailSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->windowTitle().toStdString(), kDetailCaption);
  EXPECT_EQ(sheet->text("txtDeviceTitle"), "File Transfer 1");
  // A transfer's sheet is short, its OK button under the window-title frame.
  const ui::Placement p = ui::placementOf(*sheet);
  EXPECT_EQ(p.left, 0);
  EXPECT_EQ(p.top, 0);
  EXPECT_NEAR(p.width, kDetailWidthTwips, 15);
  EXPECT_NEAR(p.height, kTransferDetailHeightTwips, 15);
  QWidget* frame1 = sheet->control("Frame1");
  QWidget* ok = sheet->control("cmdOK");
  EXPECT_EQ(ok->y(), frame1->y() + frame1->height() + values::pixelsFromTwips(100));

  // Another program asks for a typer: the same sheet, filled anew.
  exec->GetDetailForThisEmulator(ids["IO Typer 2"]);
  EXPECT_EQ(list()->detailSheet(), sheet);
  EXPECT_EQ(sheet->text("txtDeviceTitle"), "IO Typer 2");
  EXPECT_EQ(exec->state.SelectedDeviceType, "Remote");

  ASSERT_TRUE(testsupport::pumpUntilGeometryRests(*sheet)) << "the sheet's geometry still changed 60 s on";
  const QImage shot = sheet->grab().toImage();
  ASSERT_TRUE(testsupport::saveScreenshot(shot, "ostran_list_detail.png"));
  EXPECT_EQ(shot.size(), sheet->size());
  EXPECT_GT(testsupport::distinctColours(shot, shot.rect(), 4), 2);

  // An ID without a row opens nothing.
  qobject_cast<QPushButton*>(ok)->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(list()->detailSheet(), nullptr);
  exec->GetDetailForThisEmulator(99999);
  EXPECT_EQ(list()->detailSheet(), nullptr);
  EXPECT_EQ(panel1(), "No device 99999 in the data base");
  EXPECT_TRUE(awaitLogged("No device 99999 in the data base"));
}

// ---- The transfer results class -------------------------------------------------------------

TEST(OstranListProcess, TransferResultsAreLoggedWholeAtOnce) {
  testsupport::ensureApp(testsupport::AppKind::Core);
  const testing::Install install = testing::setupInstall();
  bus::Object results = bus::Object::create("Ostran.C_FileTransferResults");
  windows::Handle frame = 0;
  ASSERT_TRUE(pumpUntil([&] { return (frame = windows::findExact(kFrameCaption)) != 0; }, 60));
  const auto from = std::chrono::system_clock::now();
  results.call("SetThisEmulatorData", {std::string("abc"), std::int32_t{5}});
  results.call(bus::DispId{0x60030001}, {std::string("one\r\ntwo"), std::int32_t{-3}});
  auto reported = [&] {
    std::vector<std::string> out;
    for (const auto& r : testing::ringRecords(install))
      if (r.find("-RefNumber=") != std::string::npos) out.push_back(r);
    return out;
  };
  ASSERT_TRUE(pumpUntil([&] { return reported().size() >= 2; }));
  const auto to = std::chrono::system_clock::now();
  const auto records = reported();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(testing::isExecutiveRecord(records[0], "Executive DataArrival=abc-Index=5-RefNumber=999", from, to))
      << records[0];
  EXPECT_TRUE(testing::isExecutiveRecord(records[1], "one\r\ntwo-RefNumber=-3", from, to)) << records[1];
  results.release();
  const pid_t pid = windows::processOf(frame);
  ASSERT_TRUE(windows::post(frame, windows::WM_CLOSE));
  if (!pumpUntil([&] { return !processRunning(pid); }, 60)) ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace vor::ostran
