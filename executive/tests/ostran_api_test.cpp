// The executive's shared module on a scratch install: the start-up checks,
// the lookups, the engineer groups, the list and node address connections.
#include "executive/ostran/ostran_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "configurator/common/config_access.h"
#include "platform/db/errors.h"
#include "executive/tests/ostran_test_support.h"
#include "platform/settings/settings.h"
#include "platform/ui/hook.h"
#include "platform/values/convert.h"
#include "testing/support/run_program.h"

namespace vor::ostran {
namespace {

namespace fs = std::filesystem;

// Gives the tests a fresh scratch install, an OstranApi bound to a state they can change mid-test,
// and recorders for what the module reports: log lines, panel text, message boxes and calls of the
// last two hooks. The tests change a path or selection in the state and then call the module,
// which works from the new value.
class SharedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The install comes first because both paths in the state are built from its folder.
    // GoogleTest makes a new fixture object for each test, so the recorders start empty and the
    // counters at 0.
    install = testing::makeInstall();
    state.InstallPath = install.folder;
    state.ConfigDatabasePath = database();
  }
  std::string database() const { return install.folder + "Bin/MalvorDB.mdb"; }

  // A field of the configuration row of `emulatorId`, as stored.
  std::string rowField(std::int32_t emulatorId, const char* field) {
    // Reads the table directly instead of through the module, so the expected values in the lookup
    // tests don't come from the code they check. The index is chosen before Seek because the seek
    // compares against the current index.
    auto t = configdb::OpenTable(database(), "ConfigurationData");
    t.recordset.Index("PrimaryKey");
    t.recordset.Seek("=", emulatorId);
    std::string v = values::toText(t.recordset.Fields(field).Value());
    t.Close();
    return v;
  }
  void setDirective(std::int32_t emulatorId, std::int32_t directive) {
    auto t = configdb::OpenTable(database(), "ConfigurationData");
    t.recordset.Index("PrimaryKey");
    t.recordset.Seek("=", emulatorId);
    // Edit opens the found row for change and Update stores it. Closing the table afterwards
    // leaves the module to find the new directive through a connection of its own.
    t.recordset.Edit();
    t.recordset.Fields("DirectiveIDReference") = directive;
    t.recordset.Update();
    t.Close();
  }
  std::vector<std::string> boxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : ui.messageBoxes()) out.push_back(b.title + ": " + b.text);
    return out;
  }

  testing::Install install;
  ExecutiveState state;
  std::vector<std::string> logged;
  std::string panel;
  // The hooks only count, so a test goes on after the module has asked to end, and can check what
  // the failed call returned and left behind.
  int unhooked = 0, ended = 0;
  ui::ScriptedUi ui;
  // Declared last because its hooks write to the members above: members are built in order of
  // declaration and destroyed in reverse, so the recorders outlive the module. The panel has a
  // hook for writing and one for reading, both on the same string.
  OstranApi api{state, OstranApi::Hooks{[this](const std::string& s) { logged.push_back(s); },
                                        [this](const std::string& s) { panel = s; }, [this] { return panel; },
                                        [this] { ++unhooked; }, [this] { ++ended; }}};
};

TEST_F(SharedModule, StartUpChecksOfTheTwoDatabases) {
  const std::string catalog = install.folder + "ZepCatalogs/KestraCatalog.mdb";
  const std::string nodes = install.folder + "Bin/VorNemidAddrs.mdb";
  const std::string title = std::string(kMessageFromExecutive);
  const std::string catalogMissing = title + ": The Kestra catalog database(KestraCatalog.mdb)is missing.\r\nInstallationPath=" +
                                     install.folder + "\r\n";
  const std::string nodesMissing = title + ": The VorNemidAddrs database(VorNemidAddrs.mdb)is missing.\r\nInstallationPath=" +
                                   install.folder + "\r\n";
  struct Case {
    const char* name;
    std::function<void()> change;
    // The two checks answer separately. A read-only catalog template brings a warning and still
    // lets the start go on, while a read-only node address database stops it. A missing file stops
    // the start in either check.
    bool catalogGoesOn, nodesGoOn;
    std::vector<std::string> boxes;  // title: text
  };
  const Case cases[] = {
      {"both present", [] {}, true, true, {}},
      {"catalog template missing", [&] { fs::rename(catalog, catalog + ".away"); }, false, true, {catalogMissing}},
      {"catalog template read-only warns", [&] { fs::permissions(catalog, fs::perms::owner_read | fs::perms::group_read); },
       true, true,
       {title + ": The Kestra Catalog database has a problem.\r\nCheck for the following Database Issues:\r\n"
                "1.  File security or permissions for this database.\r\n2.  KestraCatalog database on local drive.\r\n"
                "3.  KestraCatalog database configured correctly.\r\n4.  KestraCatalog database is set to read only.\r\n"}},
      {"node address database missing", [&] { fs::rename(nodes, nodes + ".away"); }, true, false, {nodesMissing}},
      {"node address database read-only ends", [&] { fs::permissions(nodes, fs::perms::owner_read); }, true, false,
       {title + ": The Runtime database(VorNemidAddrs.mdb) has a problem\r\nCheck for the following Database Issues:\r\n"
                "1.  File security or permissions for this database.\r\n2.  Runtime database on local drive.\r\n"
                "3.  Runtime database configured correctly.\r\n4.  VorNemidAddrs database is set to read only.\r\n"}},
      {"folders spelled otherwise are found", [&] { fs::rename(install.folder + "ZepCatalogs", install.folder + "zepcatalogs"); },
       true, true, {}},
  };
  for (const Case& c : cases) {
    // The paths above, the expected texts and the state's InstallPath were fixed before the loop,
    // so the cases depend on makeInstall giving the same folder again after the last case removed
    // it.
    install = testing::makeInstall();
    c.change();
    // A scripted UI for this case alone, so the boxes of earlier cases don't add to its count.
    ui::ScriptedUi boxes;
    EXPECT_EQ(api.CheckCatalogTemplate(), c.catalogGoesOn) << c.name;
    EXPECT_EQ(api.CheckNodeAddressDatabase(), c.nodesGoOn) << c.name;
    const auto shown = boxes.messageBoxes();
    // Must be an ASSERT: the loop below indexes the shown boxes by the expected count and would
    // run past the end if fewer came.
    ASSERT_EQ(shown.size(), c.boxes.size()) << c.name;
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
      const auto& box = shown[i];
      EXPECT_EQ(box.title + ": " + box.text, c.boxes[i]) << c.name;
      EXPECT_EQ(box.style, ui::kIconExclamation | ui::kSetForeground) << c.name;
    }
    // Put the files back for the next case.
    fs::remove_all(install.folder);
  }
}

TEST_F(SharedModule, CaptionLookups) {
  const std::string title1 = rowField(1, "ConfiguredWindowTitle");
  ASSERT_FALSE(title1.empty());
  EXPECT_EQ(api.GetEmulatorAppTitle(1), title1);
  // The node is an optional second result, handed back through the pointer. The title is the same
  // with or without it.
  std::string node;
  EXPECT_EQ(api.GetEmulatorAppTitle(1, &node), title1);
  EXPECT_EQ(node, rowField(1, "Kestra_Nem_ID"));
  EXPECT_FALSE(node.empty());
  EXPECT_TRUE(panel.empty());
  EXPECT_TRUE(logged.empty());
  // The hold must be gone after a lookup that succeeds, and the same is checked below for one that
  // fails.
  EXPECT_FALSE(api.lookupHeld());

  // No row has this ID. The caller gets the text "NULL", not an empty string or an exception, and
  // the same failure text goes to the panel and, once, to the log.
  EXPECT_EQ(api.GetEmulatorAppTitle(999), "NULL");
  EXPECT_EQ(panel, std::string(kTitleLookupFailed));
  EXPECT_EQ(logged, std::vector<std::string>{std::string(kTitleLookupFailed)});
  EXPECT_FALSE(api.lookupHeld());

  setDirective(3, 424242);
  // 55 is a marker that matches neither result: a lookup that finds its row replaces it with 3,
  // and one that fails must leave it at 55.
  std::int32_t id = 55;
  EXPECT_EQ(api.GetEmulatorAppTitleFromDirectiveRef(424242, id), rowField(3, "ConfiguredWindowTitle"));
  EXPECT_EQ(id, 3);
  id = 55;
  EXPECT_EQ(api.GetEmulatorAppTitleFromDirectiveRef(777, id), "NULL");
  EXPECT_EQ(id, 55);
  EXPECT_EQ(panel, std::string(kTitleByDirectiveFailed));
  EXPECT_EQ(logged.back(), std::string(kTitleByDirectiveFailed));
  EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST_F(SharedModule, ALookupOnABrokenDatabaseReportsAndGivesNull) {
  state.ConfigDatabasePath = install.folder + "Bin/NotADatabase.mdb";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the lookup tries to open it.
  std::ofstream(state.ConfigDatabasePath) << "this is not a database";
  EXPECT_EQ(api.GetEmulatorAppTitle(1), "NULL");
  // The database and its table fail to open; each shows the box.
  const auto boxes = ui.messageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& b : boxes) {
    EXPECT_EQ(b.text, std::string(kLookupOpenFailed));
    EXPECT_EQ(b.title, std::string(kMessageFromExecutive));
  }
  EXPECT_EQ(panel, std::string(kTitleLookupFailed));
  // The order checked is loose in the middle: the failed open is logged first and the lookup's own
  // failure text last, while the error 91 line may stand anywhere. The minimum of three also
  // guards the access to logged[0].
  ASSERT_GE(logged.size(), 3u);
  EXPECT_NE(logged[0].find(", Err Number=3343"), std::string::npos) << logged[0];
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "GetEmulatorAppTitle-The object is not set., Err Number=91"),
            logged.end())
      << ::testing::PrintToString(logged);
  EXPECT_EQ(logged.back(), std::string(kTitleLookupFailed));
  EXPECT_FALSE(api.lookupHeld());
}

TEST_F(SharedModule, IsThisEmulatorRunning) {
  setDirective(4, 4711);
  const std::string title = rowField(4, "ConfiguredWindowTitle");
  const std::string node = rowField(4, "Kestra_Nem_ID");
  const std::string type = rowField(4, "Device_Type");
  std::vector<std::string> searched;
  auto windowOf = [&](bool runs) {
    // The inner lambda holds `runs` by value because that parameter is gone once windowOf returns.
    // The other captures are locals of the test and outlive the calls.
    return [&searched, &node, &type, runs](const EmulationRow& row) {
      searched.push_back(std::string(row.title));
      EXPECT_EQ(row.id, 4);
      EXPECT_EQ(row.type, type);
      EXPECT_EQ(row.node, node);
      return runs;
    };
  };
  // The number before the colon selects the row: "4711:x" leads to row 4, which was given
  // directive 4711 above. The answer is then whatever the window search returns for that row.
  EXPECT_TRUE(api.IsThisEmulatorRunning("4711:x", windowOf(true)));
  EXPECT_FALSE(api.IsThisEmulatorRunning("4711:x", windowOf(false)));
  EXPECT_FALSE(api.IsThisEmulatorRunning("4712:x", windowOf(true)));  // no such row
  // Two entries for three calls: with 4712 no row matches, so the window search isn't run,
  // although it would have answered true.
  EXPECT_EQ(searched, (std::vector<std::string>{title, title}));
  EXPECT_FALSE(api.lookupHeld());

  // Without ":" nothing is opened: not even a missing database is noticed.
  state.ConfigDatabasePath = install.folder + "Bin/Missing.mdb";
  EXPECT_FALSE(api.IsThisEmulatorRunning("4711", windowOf(true)));
  EXPECT_EQ(logged.back(), std::string(kBadDirectiveReference));
  EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST_F(SharedModule, EngineerGroups) {
  std::vector<std::string> list;
  state.UserIsEngineer = true;
  api.LoadEngineerGroups(list);
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(state.UserIsEngineer);  // an empty table takes the engineer's rights away

  auto t = configdb::OpenTable(database(), "SecurityGroup");
  for (const char* g : {"Ops", "Eng"}) {
    t.recordset.AddNew();
    t.recordset.Fields("EngineerGroup") = g;
    t.recordset.Update();
  }
  t.Close();
  list = {"kept"};
  // Set again because the load from the empty table cleared it. With groups present the load
  // leaves it true.
  state.UserIsEngineer = true;
  api.LoadEngineerGroups(list);
  // The load appends to the caller's list in the order the rows were added and doesn't clear it,
  // so loading twice into one list would repeat the groups.
  EXPECT_EQ(list, (std::vector<std::string>{"kept", "Ops", "Eng"}));
  EXPECT_TRUE(state.UserIsEngineer);

  state.ConfigDatabasePath = install.folder + "Bin/Missing.mdb";
  EXPECT_THROW(api.LoadEngineerGroups(list), std::exception);  // its failures go to the caller
}

TEST_F(SharedModule, ListConnection) {
  EXPECT_FALSE(api.listOpen());
  EXPECT_TRUE(api.OpenUserDatabase(database()));
  EXPECT_TRUE(api.listOpen());
  state.SelectedEmulatorID = 2;
  // Moves the open list recordset to the row named by SelectedEmulatorID, so the selection has to
  // be set before this call.
  api.SeekSelectedEmulator();
  EXPECT_EQ(values::toLong(api.ConfigRecordset().Fields("EmulatorID").Value()), 2);
  EXPECT_TRUE(api.CloseConfigurationDatabase());
  EXPECT_FALSE(api.listOpen());
  EXPECT_TRUE(api.CloseConfigurationDatabase());  // closing what is closed is harmless

  state.SelectedDeviceType = "Remote";
  api.ClearDetailSource();
  EXPECT_EQ(state.SelectedEmulatorID, 0);
  EXPECT_EQ(state.SelectedDeviceType, "");

  const std::string missing = install.folder + "Bin/VorDB_nobody.mdb";
  EXPECT_FALSE(api.OpenUserDatabase(missing));
  // A failed open runs both hooks once and still returns false, with the list left closed.
  EXPECT_EQ(unhooked, 1);
  EXPECT_EQ(ended, 1);
  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  const std::string text = ui.messageBoxes()[0].text;
  // The text before item 4 is compared exactly. Item 4 carries the database error itself, so only
  // its beginning is checked.
  EXPECT_EQ(text.substr(0, text.find("4.  ")),
            "An Error occured trying to open your USERid database.\r\nDatabase =" + missing +
                "\r\n\r\nCheck for the following Database Issues:\r\n"
                "1.  File Security or permissions for this database.\r\n"
                "2.  Database missing or not located in correct path.\r\n"
                "3.  Database not configured correctly.\r\n");
  EXPECT_NE(text.find("4.  Could not find file"), std::string::npos) << text;
  EXPECT_FALSE(api.listOpen());
}

TEST_F(SharedModule, NodeAddressConnection) {
  api.OpenNemDatabase();
  api.NemRecordset().MoveFirst();
  EXPECT_EQ(values::toText(api.NemRecordset().Fields("NemidDescription").Value()), "DEMO-NEM");
  EXPECT_EQ(OstranApi::TrimIPAddress(values::toText(api.NemRecordset().Fields("Nem_IP_Address").Value())), "127.0.77.1");
  api.CloseNemDatabase();
  EXPECT_TRUE(ui.messageBoxes().empty());

  fs::remove(install.folder + "Bin/VorNemidAddrs.mdb");
  // Unlike the list's open, this one returns normally after a failure and only shows its box, with
  // the information icon. The failure reaches the caller as an exception at the close that
  // follows.
  api.OpenNemDatabase();
  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  EXPECT_EQ(ui.messageBoxes()[0].title, "Message From IPAddress DataBase OpenDB function");
  EXPECT_EQ(ui.messageBoxes()[0].style, ui::kIconInformation | ui::kSetForeground);
  EXPECT_THROW(api.CloseNemDatabase(), std::exception);  // its failures go to the caller
}

TEST_F(SharedModule, ReleaseText) {
  EXPECT_EQ(OstranApi::GetVorExutiveRegistryVersion(), "1.0.0");
  settings::Key key;
  ASSERT_EQ(settings::Key::open(settings::HKLM, "SOFTWARE\\BRAKMOOR\\Kestra\\Release Numbers\\Ostran",
                                settings::KEY_ALL_ACCESS, key),
            settings::kSuccess);
  // The second call sees the deletion, so the version is read from the settings on each call and
  // not remembered. With the value gone, a fixed text stands in for it.
  key.deleteValue("Ostran");
  EXPECT_EQ(OstranApi::GetVorExutiveRegistryVersion(), "NO_REGISTRY_VERSION");
}

// The list's connection on a configuration database whose device table's
// index list names a field the table does not have: refused with the
// damaged-database error in the executive's box, the file left as it was.
class SharedModuleDamagedTable : public SharedModule {};

TEST_F(SharedModuleDamagedTable, ADamagedDeviceTableIsRefusedWithTheDamagedDatabaseError) {
  const auto run = testsupport::runProgram(
      "sqlite3", {database(), "UPDATE _vor_index_fields SET field_name = 'Gone' WHERE table_name = 'ConfigurationData';"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Reads the whole file afresh on each call, in binary mode so that no byte is translated.
  auto bytes = [&] {
    std::ifstream in(database(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Taken after the damage was done, so the comparison at the end covers only what the refused
  // open and the seek do to the file.
  const std::string before = bytes();
  EXPECT_FALSE(api.OpenUserDatabase(database()));
  EXPECT_FALSE(api.listOpen());
  EXPECT_EQ(ended, 1);
  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  const std::string text = ui.messageBoxes()[0].text;
  EXPECT_NE(text.find("An Error occured trying to open your USERid database."), std::string::npos) << text;
  EXPECT_NE(text.find("4.  " + db::errorText(db::err::CorruptDatabase, database())), std::string::npos) << text;
  // What the list's selection does next finds nothing to seek in and ends nothing.
  state.SelectedEmulatorID = 2;
  api.SeekSelectedEmulator();
  EXPECT_EQ(bytes(), before);
}

}  // namespace
}  // namespace vor::ostran
