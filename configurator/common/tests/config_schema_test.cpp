// The three database files of a fresh install: every table, field, index and
// default row, checked against tables written out here; the vordb command
// that makes them and the demo configuration.
#include "configurator/common/config_schema.h"
#include "configurator/common/install_databases.h"
#include "configurator/common/tests/config_db_test_support.h"
#include "platform/print/print.h"
#include "platform/settings/settings.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace vor::configdb {
namespace {

using namespace testsupport;
using db::DataType;
using values::Variant;

// ---- the expected schema -----------------------------------------------------

struct F {
  // Name, type, size, autonumber and zero-length flag are compared one by one with what the engine
  // reports for the field at the same position, so the order of the fields in a table counts too.
  const char* name;
  DataType type;
  int size;           // text: its size; others: the engine's fixed size
  bool autoNumber;
  bool zeroLength;
};
struct I {
  // The field names are compared as an ordered list, because the order of an index's fields is
  // part of what it is.
  const char* name;
  bool primary;
  bool unique;
  std::vector<std::string> fields;
};
struct T {
  // Tables and indexes are matched by position as well. An entry put in the wrong place below
  // fails even when its content is right.
  const char* name;
  std::vector<F> fields;
  std::vector<I> indexes;
};

constexpr DataType Txt = DataType::Text, Lng = DataType::Long, Bool = DataType::Boolean, Dt = DataType::Date,
                   Mem = DataType::Memo;
// Covers the usual text field, 255 characters with zero-length text allowed. Fields that differ,
// such as EngineerGroup and ColorName, which refuse zero-length text, are written out in braces in
// the tables below.
F text(const char* n, int size = 255) { return {n, Txt, size, false, true}; }
F lng(const char* n) { return {n, Lng, 4, false, false}; }
F autoNo(const char* n) { return {n, Lng, 4, true, false}; }
F yesNo(const char* n) { return {n, Bool, 1, false, false}; }
F date(const char* n) { return {n, Dt, 8, false, false}; }

const std::vector<T>& expectedConfigurationTables() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The list is written by hand and not taken from ConfigurationTables(): a change to the
  // schema has to be made in both places, or the comparison fails.
  static const std::vector<T> tables = {
      {"ConfigurationData",
       {autoNo("EmulatorID"),         text("Device_Type"),         text("Kestra_Nem_IP_Address", 15),
        text("Kestra_Nem_ID"),        text("Device_Title"),        text("Port_Numbers"),
        text("Screen_Buffer_Size"),   text("Print_Buffer_Size"),   text("FileCapture_Path"),
        text("Workstation_ID"),       text("Lyr2_Channel"),        text("FormFeed"),
        text("Startup_Screen_Size"),  text("QRT_Size_Quadrant"),   text("Echo_Print"),
        text("Local_Printer"),        text("Auto_Start"),          text("User_Close"),
        text("Hide_Menu_Bar"),        text("File_Capture"),        yesNo("Tessly"),
        yesNo("AlWaysOnTop"),         text("ConfiguredWindowTitle"), lng("WindowHandle"),
        text("Lyr2KBD_Function"),     text("Lyr2KBD_Type"),        lng("DirectiveIDReference"),
        text("Input_Text_Color"),     text("Output_Text_Color"),   text("Background_Color"),
        text("Engineer_KBD_Map_File")},
       {{"PrimaryKey", true, true, {"EmulatorID"}}, {"DirectiveIDReference", false, false, {"DirectiveIDReference"}}}},
      {"FileTransferSchedule",
       {autoNo("FileTransferID"),       text("AssociatedIDDirective"), text("KestraNemid"),
        text("Kestra_Nem_IP_Address"),  text("FTPortNumber"),          text("DirectiveFilePath"),
        lng("DirectiveFileReference"),  lng("CountMinutes"),           lng("CountHours"),
        lng("MinutePulse"),             lng("EveryTimeAmout"),         lng("EveryTimeUnits"),
        lng("DayNumberOfEveryMonth"),   lng("DayOfWeek"),              lng("FileTransferDeviceTitle"),
        lng("StartTimeHour"),           lng("StartTimeMinute"),        lng("StartTimeAMPM"),
        date("CurrentStartTime"),       lng("StartDateMonth"),         lng("StartDateDay"),
        lng("StartDateYear"),           date("CurrentStartDate"),      yesNo("TransferActivate"),
        lng("DayofWeekSunday"),         lng("DayofWeekMonday"),        lng("DayofWeekTuesday"),
        lng("DayofWeekWednesday"),      lng("DayofWeekThursday"),      lng("DayofWeekFriday"),
        lng("DayofWeekSaturday"),       lng("WeekofMonthFirst"),       lng("WeekofMonthSecond"),
        lng("WeekofMonthThird"),        lng("WeekofMonthFourth"),      lng("WeekofMonthLast"),
        lng("RepeatIntervalType"),      yesNo("CurrentlyRunning"),     yesNo("OneShotComplete"),
        yesNo("RunThisDayofWeek"),      yesNo("RunThisWeekofMonth"),   yesNo("RunThisDayOfMonth"),
        lng("CurrentDayofWeek"),        lng("CurrentWeekofMonth"),     lng("CurrentMonthRun")},
       {{"PrimaryKey", true, true, {"FileTransferID"}}, {"AssociatedIDDirective", false, false, {"AssociatedIDDirective"}}}},
      {"SecurityGroup", {{"EngineerGroup", Txt, 255, false, false}}, {{"PrimaryKey", true, true, {"EngineerGroup"}}}},
      {"OperatorToolbarVisible", {autoNo("Button"), yesNo("Visible")}, {}},
      {"Lyr2PrintColorMap", {{"ColorName", Txt, 20, false, false}, lng("ColorValue")}, {}},
      {"Buttons", {lng("ButtonNumber"), text("ButtonCaption"), text("StringToSend"), text("ToolTip"), lng("FunctionCode")}, {}},
      {"FunctionKeys", {lng("keycodereference"), text("FunctionKey_Text"), lng("FunctionCode")}, {}},
      {"Ly1FunctionKeys", {autoNo("KeyCodeReference"), text("FunctionKey_Text"), yesNo("Transmit")}, {}},
      {"Version", {text("DBVersion"), text("LastUpDate")}, {}},
  };
  return tables;
}

const std::vector<T>& expectedNodeAddressTables() {
  // The address is a plain 255-character text here, while the Kestra_Nem_IP_Address of a device is
  // limited to 15, the length of four padded groups with their dots.
  static const std::vector<T> tables = {
      {"NemData", {autoNo("NemDBid"), text("NemidDescription"), text("Nem_IP_Address")}, {{"PrimaryKey", true, true, {"NemDBid"}}}}};
  return tables;
}

const std::vector<T>& expectedCatalogTables() {
  // The memo fields are spelled out with size 0 because the helpers above cover no memo type.
  // Neither table has an index, so expectSchema also checks that none is there.
  static const std::vector<T> tables = {
      {"KestraCatalogItems",
       {{"CataLogItem", Mem, 0, false, true}, lng("CatNumber"), text("CatName"), text("CatPassword"), lng("CatPages"),
        lng("CatFileType"), lng("CatCreated"), lng("CatAccessed"), lng("CatWritten"), text("CatVolume"),
        date("CatTimeStamp")},
       {}},
      {"MediaItems", {{"MediaStastusItem", Mem, 0, false, true}, date("MediaTimeStamp"), lng("MediaIndex")}, {}}};
  return tables;
}

// Compares the tables of the file at `path` with `expected`, in order.
void expectSchema(const fs::path& path, const std::vector<T>& expected) {
  // Several files and dozens of fields go through the same lines, so the file, table and field
  // names are stacked as traces to tell which one failed.
  SCOPED_TRACE(path.string());
  db::Workspace ws = adminWorkspace();
  db::Database database = ws.OpenDatabase(path.string(), false, true);
  db::TableDefCollection tables = database.TableDefs();
  // The counts are asserted and not just expected, since the loops index both sides by position. A
  // failed ASSERT leaves only this function; the calling test goes on to its next file.
  ASSERT_EQ(tables.Count(), static_cast<int>(expected.size()));
  for (std::size_t t = 0; t < expected.size(); ++t) {
    const T& want = expected[t];
    db::TableDef have = tables[static_cast<int>(t)];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(have.Name(), want.name);
    ASSERT_EQ(have.Fields().Count(), static_cast<int>(want.fields.size()));
    for (std::size_t i = 0; i < want.fields.size(); ++i) {
      const F& wf = want.fields[i];
      const db::FieldDef hf = have.Fields()[static_cast<int>(i)];
      SCOPED_TRACE(wf.name);
      EXPECT_EQ(hf.Name, wf.name);
      EXPECT_EQ(hf.Type, wf.type);
      EXPECT_EQ(hf.Size, wf.size);
      // Only the autonumber bit is looked at, so other attribute bits do not matter.
      EXPECT_EQ((hf.Attributes & db::dbAutoIncrField) != 0, wf.autoNumber);
      EXPECT_EQ(hf.AllowZeroLength, wf.zeroLength);
      EXPECT_FALSE(hf.Required);
      // The one default: a device has no schedule until the editor gives it one.
      const bool hasDefault = std::string(want.name) == "ConfigurationData" && std::string(wf.name) == "DirectiveIDReference";
      EXPECT_EQ(hf.DefaultValue, hasDefault ? Variant(std::int32_t{0}) : Variant());
    }
    ASSERT_EQ(have.Indexes().Count(), static_cast<int>(want.indexes.size()));
    for (std::size_t i = 0; i < want.indexes.size(); ++i) {
      const I& wi = want.indexes[i];
      const db::IndexDef hi = have.Indexes()[static_cast<int>(i)];
      EXPECT_EQ(hi.Name, wi.name);
      EXPECT_EQ(hi.Primary, wi.primary) << wi.name;
      EXPECT_EQ(hi.Unique, wi.unique) << wi.name;
      // Gathers the names in the index's own order, so that a single comparison covers their
      // number, their spelling and their order.
      std::vector<std::string> fields;
      for (const auto& f : hi.Fields) fields.push_back(f.Name);
      EXPECT_EQ(fields, wi.fields) << wi.name;
    }
  }
}

// The rows of `table` in table order, each field as text ("<Null>" for Null).
std::vector<std::vector<std::string>> rowsOf(const fs::path& path, const std::string& table) {
  db::Workspace ws = adminWorkspace();
  db::Database database = ws.OpenDatabase(path.string(), false, true);
  db::Recordset rs = database.OpenRecordset(table, db::dbOpenTable);
  std::vector<std::vector<std::string>> rows;
  // MoveFirst needs a row to move to and an empty table has none, so the empty result is returned
  // before the loop.
  if (rs.RecordCount() == 0) return rows;
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
    std::vector<std::string> row;
    for (int i = 0; i < rs.FieldCount(); ++i) {
      const Variant& v = rs.Fields(i).Value();
      // Null is tested first, which keeps it apart from an empty text. Whatever is neither yes/no
      // nor a 32-bit number is read as a string, so this helper suits rows whose filled fields are
      // of those three kinds; the tables with date fields are read with it only while they are
      // empty.
      if (v.isNull()) {
        row.push_back("<Null>");
      } else if (const auto* b = v.getIf<bool>()) {
        row.push_back(*b ? "True" : "False");
      } else if (const auto* n = v.getIf<std::int32_t>()) {
        row.push_back(std::to_string(*n));
      } else {
        row.push_back(v.get<std::string>());
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

class ConfigDbFreshInstall : public ::testing::Test {
 protected:
  // Comes first because the three paths are built from it. Making the folder here also means that
  // the files exist before the SetUp of a derived fixture runs.
  fs::path dir = freshInstall();
  fs::path config = dir / "Bin" / "MalvorDB.mdb";
  fs::path nodes = dir / "Bin" / "VorNemidAddrs.mdb";
  fs::path catalog = dir / "ZepCatalogs" / "KestraCatalog.mdb";
};

TEST_F(ConfigDbFreshInstall, EveryFileHoldsExactlyItsTablesFieldsAndIndexes) {
  expectSchema(config, expectedConfigurationTables());
  expectSchema(nodes, expectedNodeAddressTables());
  expectSchema(catalog, expectedCatalogTables());
}

TEST_F(ConfigDbFreshInstall, TheConfigurationDatabaseStartsWithTheUpgradeStepsDefaultRows) {
  std::vector<std::vector<std::string>> ly1;
  // The key numbers come from the autonumber field and so must run from 1 to 48 without a gap. The
  // text is empty, not Null, which rowsOf would show as "<Null>".
  for (int k = 1; k <= 48; ++k) ly1.push_back({std::to_string(k), "", "False"});
  EXPECT_EQ(rowsOf(config, "Ly1FunctionKeys"), ly1);

  std::vector<std::vector<std::string>> toolbar;
  for (int b = 1; b <= 22; ++b) toolbar.push_back({std::to_string(b), "True"});
  EXPECT_EQ(rowsOf(config, "OperatorToolbarVisible"), toolbar);

  // The values hold red in the low byte, then green, then blue, as a Windows COLORREF does: Green
  // is 255 * 256 = 65280 and lYellow is 128 * 256 + 128 = 32896. The table has no index, so the
  // rows are expected in the order they were put in.
  const std::vector<std::vector<std::string>> colors = {
      {"Black", "0"},          {"Red", "255"},         {"Green", "65280"},    {"Yellow", "65535"},
      {"Blue", "16711680"},    {"Magenta", "16711935"}, {"Cyan", "16776960"}, {"White", "16777215"},
      {"lBlack", "0"},         {"lRed", "180"},        {"lGreen", "32768"},   {"lYellow", "32896"},
      {"lBlue", "11796480"},   {"lMagenta", "8388736"}, {"lCyan", "8421376"}, {"lWhite", "12632256"}};
  EXPECT_EQ(rowsOf(config, "Lyr2PrintColorMap"), colors);

  // Both upgrade steps, stamped with the creation's local date and time.
  const std::vector<std::vector<std::string>> versions = {
      {"2.2.10 Upgrade New Lyr1 Function Key Table", "3/7/2001--2:05:09 PM"},
      {"2.2.11 Upgrade Added OperatorToolbarVisible table", "3/7/2001--2:05:09 PM"}};
  // freshInstall passes fixedNow(), so 14:05:09 on 7 March 2001 becomes "3/7/2001--2:05:09 PM",
  // with a 12-hour clock and no leading zero in month, day or hour. In another time zone than UTC
  // the text would differ.
  EXPECT_EQ(rowsOf(config, "Version"), versions);
}

TEST_F(ConfigDbFreshInstall, EveryButtonAndFunctionKeyHasItsRowAndTheOtherTablesStartEmpty) {
  std::vector<std::vector<std::string>> buttons;
  // ButtonNumber is a plain number and not an autonumber, so these rows show that creation writes
  // 1 to 24 itself. Caption, text to send and tool tip are empty texts, and the function code
  // starts at -1.
  for (int b = 1; b <= 24; ++b) buttons.push_back({std::to_string(b), "", "", "", "-1"});
  EXPECT_EQ(rowsOf(config, "Buttons"), buttons);
  std::vector<std::vector<std::string>> keys;
  for (int k = 1; k <= 48; ++k) keys.push_back({std::to_string(k), "", "-1"});
  EXPECT_EQ(rowsOf(config, "FunctionKeys"), keys);
  // These tables must exist and be empty. rowsOf opens each by name, so a missing table is not
  // taken for an empty one.
  for (const char* table : {"ConfigurationData", "FileTransferSchedule", "SecurityGroup"}) {
    EXPECT_TRUE(rowsOf(config, table).empty()) << table;
  }
  EXPECT_TRUE(rowsOf(nodes, "NemData").empty());
  EXPECT_TRUE(rowsOf(catalog, "KestraCatalogItems").empty());
  EXPECT_TRUE(rowsOf(catalog, "MediaItems").empty());
}

TEST_F(ConfigDbFreshInstall, TheFileListsEveryTableAndNamedIndexToPlainSqliteTools) {
  // Goes past the database layer and reads the file with SQLite alone, as any other SQLite tool
  // would.
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open_v2(config.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::set<std::string> names;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "SELECT name FROM sqlite_master WHERE type IN ('table', 'index')", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) names.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  // The statement has to be finalized before the close: sqlite3_close refuses a connection that
  // still has one.
  sqlite3_finalize(st);
  sqlite3_close(h);
  for (const auto& t : expectedConfigurationTables()) {
    EXPECT_TRUE(names.count(t.name)) << t.name;
    // SQLite keeps index names unique in the whole file, and three of these tables have an index
    // called PrimaryKey. The table name in front keeps them apart, as in
    // "SecurityGroup.PrimaryKey".
    for (const auto& i : t.indexes) EXPECT_TRUE(names.count(std::string(t.name) + "." + i.name)) << i.name;
  }
  // The obsolete keyboard file table is for older files only.
  EXPECT_FALSE(names.count("KeyboardFileNames"));
}

TEST_F(ConfigDbFreshInstall, ANewDeviceHasNoScheduleUntilOneIsGiven) {
  db::Workspace ws = adminWorkspace();
  db::Database database = ws.OpenDatabase(config.string());
  db::Recordset rs = database.OpenRecordset("ConfigurationData");
  // DirectiveIDReference is left unset on purpose, so that the 0 read back below can only come
  // from the field's default. A Null would mean that the default had not been applied.
  rs.AddNew();
  rs.Fields("Device_Type") = "FILE TRANSFER";
  rs.Fields("Screen_Buffer_Size") = "";  // the device editor's value for a transfer device
  rs.Update();
  // Makes the new row current before it is read. It is the only row of the table, so the first one
  // is the right one, and its autonumber is 1.
  rs.MoveFirst();
  EXPECT_EQ(rs.Fields("EmulatorID").Value(), Variant(std::int32_t{1}));
  EXPECT_EQ(rs.Fields("DirectiveIDReference").Value(), Variant(std::int32_t{0}));
}

TEST(ConfigDbSchemaData, TheLegacyKeyboardTableIsDescribedForOlderFiles) {
  // The name is given in lower case to show that the lookup ignores letter case. The ASSERT below
  // it has to come before the pointer is used, since an unknown name gives nullptr, as the last
  // check shows.
  const TableSpec* keyboard = FindTable(ConfigurationTables(), "keyboardfilenames");
  ASSERT_NE(keyboard, nullptr);
  EXPECT_TRUE(keyboard->legacy);
  ASSERT_EQ(keyboard->indexes.size(), 1u);
  EXPECT_EQ(keyboard->indexes[0].name, "Keyboard_File_Name");
  EXPECT_EQ(FindTable(ConfigurationTables(), "NoSuchTable"), nullptr);
}

// ---- vordb create ------------------------------------------------------------------

std::string bytesOf(const fs::path& p) {
  // Binary mode keeps every byte as it is. A file that cannot be opened gives an empty string and
  // no error, so two missing files would compare as equal.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ConfigDbVordbCreate, MakesTheThreeFilesAndLeavesExistingOnesAlone) {
  const fs::path dir = scratchFolder();
  // Runs the command itself and not CreateInstallDatabases, so the exit code and the printed lines
  // are checked along with the files.
  VordbRun first = vordb({"create", dir.string()});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  expectSchema(dir / "Bin" / "MalvorDB.mdb", expectedConfigurationTables());
  expectSchema(dir / "ZepCatalogs" / "KestraCatalog.mdb", expectedCatalogTables());
  EXPECT_NE(first.out.find("created"), std::string::npos) << first.out;

  // A second run keeps what the first made and what was put in since, and
  // makes again only what has gone.
  {
    db::Workspace ws = adminWorkspace();
    // Puts a row of its own into the first file, which a second run that made the file anew would
    // lose. The inner scope lets go of the recordset and the database before that run starts.
    db::Database database = ws.OpenDatabase((dir / "Bin" / "MalvorDB.mdb").string());
    db::Recordset rs = database.OpenRecordset("SecurityGroup");
    rs.AddNew();
    rs.Fields("EngineerGroup") = "VorEngineers";
    rs.Update();
  }
  // The three files each stand for one case: the configuration has been changed, the node file is
  // untouched and must stay the same to the byte, and the catalog is removed so that the second
  // run has something to make.
  const std::string nodes = bytesOf(dir / "Bin" / "VorNemidAddrs.mdb");
  fs::remove(dir / "ZepCatalogs" / "KestraCatalog.mdb");
  VordbRun second = vordb({"create", dir.string()});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.out.find("kept existing"), std::string::npos) << second.out;
  EXPECT_EQ(rowsOf(dir / "Bin" / "MalvorDB.mdb", "SecurityGroup"), (std::vector<std::vector<std::string>>{{"VorEngineers"}}));
  expectSchema(dir / "ZepCatalogs" / "KestraCatalog.mdb", expectedCatalogTables());
  EXPECT_EQ(bytesOf(dir / "Bin" / "VorNemidAddrs.mdb"), nodes);
  // No scratch folder is left beside the files.
  for (const auto& sub : {dir / "Bin", dir / "ZepCatalogs"}) {
    for (const auto& e : fs::directory_iterator(sub)) EXPECT_EQ(e.path().extension(), ".mdb") << e.path();
  }
}

// A file at one of the names that is no suite database (a wrong folder, or
// someone's data) fails the command, which changes nothing at all.
TEST(ConfigDbVordbCreate, AFileThatIsNoSuiteDatabaseFailsItAndNothingIsMade) {
  // Each make function writes one kind of foreign file to the path it is given. The second is a
  // sound SQLite database without the suite's tables, so being readable by SQLite is not enough to
  // be kept.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a text file", [](const fs::path& p) { std::ofstream(p) << "site data"; }},
      {"another program's database",
       [](const fs::path& p) {
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
         sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
      {"an empty file", [](const fs::path& p) { std::ofstream(p).flush(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratchFolder();
    fs::create_directories(dir / "Bin");
    // Only the node file is foreign; the other two names are free. Since neither MalvorDB.mdb nor
    // the catalog folder may exist afterwards, the command has to check all names before it makes
    // the first file.
    c.make(dir / "Bin" / "VorNemidAddrs.mdb");
    const std::string before = bytesOf(dir / "Bin" / "VorNemidAddrs.mdb");
    VordbRun r = vordb({"create", dir.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find((dir / "Bin" / "VorNemidAddrs.mdb").string() + " is not a suite database"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("kept existing"), std::string::npos) << r.out;
    EXPECT_EQ(bytesOf(dir / "Bin" / "VorNemidAddrs.mdb"), before);
    EXPECT_FALSE(fs::exists(dir / "Bin" / "MalvorDB.mdb"));
    EXPECT_FALSE(fs::exists(dir / "ZepCatalogs"));
  }
}

TEST(ConfigDbVordbCreate, FindsFoldersAndFilesWhateverTheirLetterCase) {
  const fs::path dir = scratchFolder();
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "zepcatalogs");
  // The older file is made under a differently cased name, and its bytes are kept to show that the
  // command recognizes it and does not replace it.
  CreateConfigurationDatabase((dir / "bin" / "malvordb.MDB").string(), "older file");
  const std::string older = bytesOf(dir / "bin" / "malvordb.MDB");
  ASSERT_EQ(vordb({"create", dir.string()}).exitCode, 0);
  // On a file system that tells upper from lower case, a folder "Bin" here would mean that a
  // second one had been made beside "bin". The missing files must go into the folders as they are
  // spelled on disk.
  EXPECT_FALSE(fs::exists(dir / "Bin"));
  EXPECT_EQ(bytesOf(dir / "bin" / "malvordb.MDB"), older);
  EXPECT_TRUE(fs::exists(dir / "bin" / "VorNemidAddrs.mdb"));
  EXPECT_TRUE(fs::exists(dir / "zepcatalogs" / "KestraCatalog.mdb"));
}

TEST(ConfigDbVordbCreate, RefusesAWrongCommandLineOrAMissingFolder) {
  // The exit code tells two kinds of refusal apart: 2 with the usage text for a wrong command
  // line, 1 for a well-formed command that cannot be carried out. "demo" without an address
  // belongs to the first kind.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // The parent is a new scratch folder, so the path is sure not to exist. The last check makes
  // certain that the command did not create it either.
  const fs::path missing = scratchFolder() / "nowhere";
  const std::vector<Case> cases = {
      {{}, 2, "usage: vordb"},
      {{"create"}, 2, "usage: vordb"},
      {{"make", "/tmp"}, 2, "usage: vordb"},
      {{"demo", "/tmp"}, 2, "usage: vordb"},
      {{"create", missing.string()}, 1, "does not exist"},
  };
  for (const auto& c : cases) {
    VordbRun r = vordb(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(missing));
}

// ---- vordb demo ----------------------------------------------------------------------

class ConfigDbVordbDemo : public ConfigDbFreshInstall {
 protected:
  void SetUp() override {
    // The demo captions begin with the workstation ID, here "-WS3-". vordb runs as a process of
    // its own, so the value has to be in the settings before the command starts. The three
    // database files are already made by then, in the base class's members.
    ASSERT_EQ(settings::setString(settings::HKLM, "SOFTWARE\\BRAKMOOR\\Kestra\\WorkStationID", "ID", "WS3",
                                  settings::CreateKey::Yes),
              settings::kSuccess);
  }
};

TEST_F(ConfigDbVordbDemo, AddsTheDemoNodeAndEmulationsOnceOnly) {
  VordbRun first = vordb({"demo", dir.string(), "127.0.77.1"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(rowsOf(nodes, "NemData"), (std::vector<std::vector<std::string>>{{"1", "DEMO-NEM", "127.000.077.001"}}));

  db::Workspace ws = adminWorkspace();
  db::Database database = ws.OpenDatabase(config.string(), false, true);
  db::Recordset rs = database.OpenRecordset("ConfigurationData");
  // Groups the ports by device type. Within a type they stay in table order, so the comparison
  // with plan also fails when two rows of a type are swapped, or when a row is missing or extra.
  std::map<std::string, std::vector<std::string>> portsByType;
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
    const std::string type = rs.Fields("Device_Type").Value().get<std::string>();
    const std::string port = rs.Fields("Port_Numbers").Value().get<std::string>();
    portsByType[type].push_back(port);
    const std::string title = rs.Fields("Device_Title").Value().get<std::string>();
    EXPECT_EQ(rs.Fields("ConfiguredWindowTitle").Value().get<std::string>(),
              "-WS3-" + title + "-Port:" + port + "- IP:127.000.077.001");
    EXPECT_EQ(rs.Fields("Kestra_Nem_ID").Value(), Variant("DEMO-NEM"));
    EXPECT_EQ(rs.Fields("DirectiveIDReference").Value(), Variant(std::int32_t{0}));
    if (type == "Lyr-2") {
      // The channel is the last digit of the Lyr-2 port.
      EXPECT_EQ(rs.Fields("Lyr2_Channel").Value().get<std::string>(), port.substr(4));
    }
  }
  const std::map<std::string, std::vector<std::string>> plan = {
      {"I/O TYPER", {"50020", "50040"}},     {"RO TYPER", {"50060", "50080"}}, {"Lyr-1", {"50100", "50120"}},
      {"Lyr-2", {"50440", "50441"}},         {"LINE PRINTER", {"50000", "50010"}},
      {"FILE TRANSFER", {"50530"}}};
  EXPECT_EQ(portsByType, plan);
  // Both are closed before the command runs again on the same file.
  rs.Close();
  database.Close();

  // Equal bytes in both files show more than equal rows would: the second run may not even rewrite
  // a row with the values it already has.
  const std::string before = bytesOf(config) + bytesOf(nodes);
  VordbRun again = vordb({"demo", dir.string(), "127.0.77.1"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(bytesOf(config) + bytesOf(nodes), before);
}

// The printer each demo row names: the PDF printer every install has where
// the device type takes a printer name, a Lyr-2 station's choice per print,
// and none for the file transfer.
class DemoRowPrinters : public ConfigDbVordbDemo {};

TEST_F(DemoRowPrinters, EachRowNamesAPrinterItsProgramFinds) {
  ASSERT_EQ(vordb({"demo", dir.string(), "127.0.77.1"}).exitCode, 0);
  db::Workspace ws = adminWorkspace();
  db::Database database = ws.OpenDatabase(config.string(), false, true);
  db::Recordset rs = database.OpenRecordset("ConfigurationData");
  // Every type of the demo plan is listed. The ASSERT in the loop catches a type that is not here
  // before at() would throw.
  const std::map<std::string, std::string> printerOf = {
      {"I/O TYPER", std::string(print::kPdfPrinterName)}, {"RO TYPER", std::string(print::kPdfPrinterName)},
      {"Lyr-1", std::string(print::kPdfPrinterName)},     {"LINE PRINTER", std::string(print::kPdfPrinterName)},
      {"Lyr-2", "User Selectable"},                        {"FILE TRANSFER", ""}};
  int rows = 0;
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext(), ++rows) {
    const std::string type = rs.Fields("Device_Type").Value().get<std::string>();
    ASSERT_TRUE(printerOf.count(type)) << type;
    EXPECT_EQ(rs.Fields("Local_Printer").Value(), Variant(printerOf.at(type))) << type;
  }
  // Two rows for each of five types and one file transfer make 11. Without this count, rows
  // missing from the table would go unnoticed.
  EXPECT_EQ(rows, 11);
  rs.Close();
  database.Close();
}

TEST_F(ConfigDbVordbDemo, LeavesAConfigurationThatHoldsEmulationsAlone) {
  {
    db::Workspace ws = adminWorkspace();
    db::Database database = ws.OpenDatabase(config.string());
    db::Recordset rs = database.OpenRecordset("ConfigurationData");
    // One row of the site's own is enough for the command to add no demo device. It still ends
    // with 0: finding a configuration in use is no failure.
    addDevice(rs, "Lyr-2", "Site station");
  }
  ASSERT_EQ(vordb({"demo", dir.string(), "127.0.77.1"}).exitCode, 0);
  EXPECT_EQ(rowsOf(config, "ConfigurationData").size(), 1u);
}

// A demo folder set up for one node address and run again with another:
// the demo node and the rows that named its old address move to the new
// one, and the one line says so; a row on another node stays where it is.
TEST_F(ConfigDbVordbDemo, AnotherAddressMovesTheDemoNodeAndOnlyTheRowsThatNamedIt) {
  ASSERT_EQ(vordb({"demo", dir.string(), "127.0.77.1"}).exitCode, 0);
  const std::string old = "127.000.077.001";
  // Kept apart from both demo addresses, so a row that carries it must come through unchanged. The
  // site row below has it in its address field and also in its caption.
  const std::string other = "010.000.000.005";
  {
    db::Workspace ws = adminWorkspace();
    db::Database database = ws.OpenDatabase(config.string());
    db::Recordset rs = database.OpenRecordset("ConfigurationData", db::dbOpenTable);
    rs.AddNew();
    rs.Fields("Device_Type") = std::string("Lyr-2");
    rs.Fields("Device_Title") = std::string("Site station");
    rs.Fields("Kestra_Nem_IP_Address") = other;
    rs.Fields("ConfiguredWindowTitle") = "-WS3-Site station-Port:50440- IP:" + other;
    rs.Update();
    rs.Close();
    db::Recordset schedules = database.OpenRecordset("FileTransferSchedule", db::dbOpenTable);
    // One schedule on the demo node and one on the other. The keys are only labels that name the
    // address at the start; they let the check below find each row after its address field has
    // changed.
    for (const std::string& address : {old, other}) {
      schedules.AddNew();
      schedules.Fields("AssociatedIDDirective") = "on " + address;
      schedules.Fields("Kestra_Nem_IP_Address") = address;
      schedules.Update();
    }
    schedules.Close();
    database.Close();
  }

  VordbRun moved = vordb({"demo", dir.string(), "127.0.77.2"});
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  // The 12 are the 11 demo devices and the one schedule on the old address. The node's own row,
  // the site row and the other schedule are not counted. The line shows the addresses without the
  // padding they are stored with.
  EXPECT_NE(moved.out.find("node DEMO-NEM moved from 127.0.77.1 to 127.0.77.2, with the 12 rows that named that address"),
            std::string::npos)
      << moved.out;
  // Still a single row with ID 1, so the node was changed in place and not added a second time.
  EXPECT_EQ(rowsOf(nodes, "NemData"), (std::vector<std::vector<std::string>>{{"1", "DEMO-NEM", "127.000.077.002"}}));

  db::Workspace ws = adminWorkspace();
  db::Database database = ws.OpenDatabase(config.string(), false, true);
  db::Recordset rs = database.OpenRecordset("ConfigurationData", db::dbOpenTable);
  int demoRows = 0;
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
    const std::string title = rs.Fields("Device_Title").Value().get<std::string>();
    const std::string address = rs.Fields("Kestra_Nem_IP_Address").Value().get<std::string>();
    const std::string caption = rs.Fields("ConfiguredWindowTitle").Value().get<std::string>();
    // The site row is checked for no change and then left out of the count, so demoRows ends at
    // the 11 rows the demo made.
    if (title == "Site station") {
      EXPECT_EQ(address, other);
      EXPECT_EQ(caption, "-WS3-Site station-Port:50440- IP:" + other);
      continue;
    }
    ++demoRows;
    EXPECT_EQ(address, "127.000.077.002") << title;
    const std::string port = rs.Fields("Port_Numbers").Value().get<std::string>();
    // The caption contains the address as text, so it has to be rewritten together with the
    // address field; otherwise the two would name different nodes.
    EXPECT_EQ(caption, "-WS3-" + title + "-Port:" + port + "- IP:127.000.077.002");
  }
  EXPECT_EQ(demoRows, 11);
  rs.Close();
  db::Recordset schedules = database.OpenRecordset("FileTransferSchedule", db::dbOpenTable);
  std::map<std::string, std::string> scheduleAddresses;
  for (schedules.MoveFirst(); !schedules.Eof(); schedules.MoveNext()) {
    scheduleAddresses[schedules.Fields("AssociatedIDDirective").Value().get<std::string>()] =
        schedules.Fields("Kestra_Nem_IP_Address").Value().get<std::string>();
  }
  EXPECT_EQ(scheduleAddresses,
            (std::map<std::string, std::string>{{"on " + old, "127.000.077.002"}, {"on " + other, other}}));
  schedules.Close();
  database.Close();

  // Run again on the same address: nothing moves and nothing changes.
  const std::string before = bytesOf(config) + bytesOf(nodes);
  VordbRun again = vordb({"demo", dir.string(), "127.0.77.2"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // When the address is the same, no line about a move may appear, and the bytes of both files
  // stay equal.
  EXPECT_EQ(again.out.find("moved"), std::string::npos) << again.out;
  EXPECT_EQ(bytesOf(config) + bytesOf(nodes), before);
}

TEST_F(ConfigDbVordbDemo, RefusesWhatIsNoNodeAddressAndWritesNothing) {
  // Each expected text is the first reason the command gives. The number of groups comes first, so
  // "localhost" is refused for having one group and not for its letters. Then each group, counted
  // from 1, must have one to three digits and be at most 255: "1270" fails on its length and "256"
  // on its value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "four groups"},
      {"127.0.77", "four groups"},
      {"127.0.77.1.5", "four groups"},
      {"127..77.1", "group 2 must have one to three digits"},
      {"127.0.77.", "group 4 must have one to three digits"},
      {"1270.0.77.1", "group 1 must have one to three digits"},
      {"127.0.256.1", "group 3 is 256, above 255"},
      {"127.0.7x.1", "group 3 holds 'x'"},
      {"-1.0.0.1", "group 1 holds '-'"},
      {"localhost", "four groups"},
  };
  // Taken once before all cases, so the comparison after the loop covers every refused address
  // together.
  const std::string before = bytesOf(config) + bytesOf(nodes);
  for (const auto& [address, why] : cases) {
    VordbRun r = vordb({"demo", dir.string(), address});
    EXPECT_EQ(r.exitCode, 1) << address;
    EXPECT_NE(r.err.find(why), std::string::npos) << address << ": " << r.err;
  }
  EXPECT_EQ(bytesOf(config) + bytesOf(nodes), before);
}

TEST(ConfigDbVordbDemoWithoutFiles, AsksForTheFilesFirst) {
  // The folder exists but is empty, so the address is acceptable and only the databases are
  // missing. The command must not make them itself; it names the step that does.
  const fs::path dir = scratchFolder();
  VordbRun r = vordb({"demo", dir.string(), "127.0.77.1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("run \"vordb create\" first"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vor::configdb
