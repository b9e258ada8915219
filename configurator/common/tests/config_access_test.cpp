// The configurator's database connection: testing, opening and closing a
// file, read-only files, the seek of an emulator's row with its messages,
// and the device editor's address and channel helpers.
#include "configurator/common/config_access.h"
#include "configurator/common/tests/config_db_test_support.h"
#include "platform/settings/tests/test_support.h"
#include "platform/ui/hook.h"

#include <sys/stat.h>

#include <sqlite3.h>

#include <fstream>
#include <iterator>

namespace vor::configdb {
namespace {

using namespace testsupport;
using values::Variant;

// 65600 is 65536 + 64: the Win32 flag that brings a message box to the front plus the information
// icon. No button bits are set, so the box has a plain OK.
constexpr int kInfoForeground = 65600;  // information icon, brought to the foreground
const std::string kReadOnlyAdvice = "\r\nUse Windows NT Explorer Properties to Change Read-Only Attributes";

// A connection whose message list and program end are recorded.
struct Recorded {
  // The hooks in connection capture this, so a Recorded must stay where it was built; a copy or a
  // move would leave them writing into the old object. lines and ends stand before connection
  // because members are built in that order and destroyed in reverse, so the hooks' targets
  // outlive it.
  std::vector<std::string> lines;
  int ends = 0;
  ConfigConnection connection{ConnectionHooks{[this](const std::string& t) { lines.push_back(t); }, [this] { ++ends; }}};
};

// GoogleTest builds a new fixture for each test, so every test works on its own install folder.
// The members are initialized before SetUp runs, so the three files already exist when the title
// is set.
class ConfigDbConnection : public ::testing::Test {
 protected:
  void SetUp() override { ui::setAppTitle("Malvor"); }
  void TearDown() override { ui::setAppTitle(""); }

  // Must stay the first member: the three paths below are built from it.
  fs::path dir = freshInstall();
  std::string config = (dir / "Bin" / "MalvorDB.mdb").string();
  std::string nodes = (dir / "Bin" / "VorNemidAddrs.mdb").string();
  std::string catalog = (dir / "ZepCatalogs" / "KestraCatalog.mdb").string();
  // Declared before rec, so it is in place before the connection is built and is still there while
  // the connection is destroyed.
  ui::ScriptedUi ui;
  Recorded rec;
};

TEST_F(ConfigDbConnection, OnlyAFileWithConfigurationDataIsAConfigurationDatabase) {
  ASSERT_TRUE(rec.connection.OpenConfigDatabase(config));
  const std::vector<std::pair<std::string, bool>> cases = {{config, true}, {nodes, false}, {catalog, false}};
  // The other two files are sound databases that merely lack the table ConfigurationData. That is
  // an answer of false, not an error, which is why no box and no program end may follow.
  for (const auto& [path, expected] : cases) EXPECT_EQ(rec.connection.TestConfigDatabase(path), expected) << path;
  EXPECT_TRUE(ui.messageBoxes().empty());
  EXPECT_EQ(rec.ends, 0);
  // Testing other files leaves the open connection as it was.
  EXPECT_TRUE(rec.connection.isOpen());
  EXPECT_EQ(rec.connection.recordset().Name(), "ConfigurationData");
}

TEST_F(ConfigDbConnection, AFileThatDoesNotOpenEndsTheProgramAfterItsMessage) {
  const std::string garbage = (dir / "Bin" / "Notes.mdb").string();
  { std::ofstream(garbage) << "not a database at all, just some text that is long enough"; }
  const std::string missing = (dir / "Bin" / "VorDB_nobody.mdb").string();
  // The lambdas capture by reference, so the paths above must outlive the cases. Each text is
  // compared whole, path and punctuation included.
  struct Case {
    std::function<bool()> call;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[&] { return rec.connection.TestConfigDatabase(missing); },
       "Error Opening DataBase=Could not find file '" + missing + "'."},
      {[&] { return rec.connection.TestConfigDatabase(garbage); },
       "Error Opening DataBase=Unrecognized database format '" + garbage + "'."},
      {[&] { return rec.connection.OpenConfigDatabase(missing); },
       "Error Opening DataBase=Could not find file '" + missing + "'."},
      // Opening a file that is a database but no configuration database is
      // fatal for the open, unlike for the test.
      {[&] { return rec.connection.OpenConfigDatabase(nodes); },
       "Error Opening DataBase=The database engine could not find the object 'ConfigurationData'. Make sure the "
       "object exists and that you spell its name and the path name correctly."},
  };
  // All cases share one connection and one ui, so boxes and ends add up: after case i there must
  // be i + 1 of each, for instance 3 after the case with index 2. That proves one box and one end
  // per call. The end hook only counts and returns, so the calls come back with false here.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(cases[i].call()) << i;
    ASSERT_EQ(ui.messageBoxes().size(), i + 1);
    const auto box = ui.messageBoxes().back();
    EXPECT_EQ(box.text, cases[i].text);
    EXPECT_EQ(box.title, "Open Data Base Error");
    EXPECT_EQ(box.style, kInfoForeground);
    EXPECT_EQ(rec.ends, static_cast<int>(i) + 1);
    EXPECT_FALSE(rec.connection.isOpen());
  }
}

TEST_F(ConfigDbConnection, ClosingIfOpenClosesOnceAndShowsNothing) {
  EXPECT_FALSE(rec.connection.CloseConfigDatabaseIfOpen());
  ASSERT_TRUE(rec.connection.OpenConfigDatabase(config));
  EXPECT_TRUE(rec.connection.CloseConfigDatabaseIfOpen());
  EXPECT_FALSE(rec.connection.CloseConfigDatabaseIfOpen());
  EXPECT_TRUE(rec.lines.empty());
  EXPECT_TRUE(ui.messageBoxes().empty());

  // A plain close with nothing open reports each object it could not close.
  EXPECT_FALSE(rec.connection.CloseConfigDatabase());
  // One line for each of three objects that could not be closed. They go to the message list
  // alone; the box count stays at zero.
  EXPECT_EQ(rec.lines, std::vector<std::string>(3, "Error Closing DataBase=The object is not set."));
  EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST_F(ConfigDbConnection, ReopenOpensTheChosenPathAfresh) {
  // ReopenConfigDatabase takes no path, so the chosen one is put here before the call.
  rec.connection.ConfigDatabasePath = config;
  ASSERT_TRUE(rec.connection.OpenConfigDatabase(config));
  db::Recordset before = rec.connection.recordset();
  EXPECT_TRUE(rec.connection.ReopenConfigDatabase());
  EXPECT_TRUE(rec.connection.isOpen());
  EXPECT_TRUE(rec.lines.empty());
  // The old recordset was closed, not merely let go.
  EXPECT_THROW((void)before.Name(), db::DbError);
}

class ConfigDbSeek : public ConfigDbConnection {
 protected:
  // The base SetUp has to run first, since it sets the title that one of the seek tests expects.
  // The rows are added through the connection's own recordset, and ids keeps their EmulatorIDs in
  // the order of adding. addDevice ends on the last row, so each test starts on "Printer 3".
  void SetUp() override {
    ConfigDbConnection::SetUp();
    ASSERT_TRUE(rec.connection.OpenConfigDatabase(config));
    db::Recordset& rs = rec.connection.recordset();
    for (const char* title : {"Typer 1", "Station 2", "Printer 3"}) ids.push_back(addDevice(rs, "Lyr-2", title));
  }
  std::vector<std::int32_t> ids;
};

TEST_F(ConfigDbSeek, MakesTheEmulatorsRowCurrent) {
  // Row two and then row one are sought, both before the row SetUp left current, so neither title
  // can come from a seek that did not move.
  EXPECT_TRUE(rec.connection.SeekEmulatorRecord(ids[1]));
  EXPECT_EQ(rec.connection.recordset().Fields("Device_Title").Value(), Variant("Station 2"));
  EXPECT_TRUE(rec.connection.SeekEmulatorRecord(ids[0]));
  EXPECT_EQ(rec.connection.recordset().Fields("Device_Title").Value(), Variant("Typer 1"));
  EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST_F(ConfigDbSeek, EmulatorZeroIsNoSeekAtAll) {
  // Puts a known row under the cursor first, so that the title check below can show that ID 0 did
  // not move it.
  ASSERT_TRUE(rec.connection.SeekEmulatorRecord(ids[2]));
  EXPECT_FALSE(rec.connection.SeekEmulatorRecord(0));
  EXPECT_EQ(rec.connection.recordset().Fields("Device_Title").Value(), Variant("Printer 3"));
  EXPECT_TRUE(ui.messageBoxes().empty());
  EXPECT_TRUE(rec.lines.empty());
}

TEST_F(ConfigDbSeek, AMissingEmulatorIsNamedInABoxUnderTheProgramsTitle) {
  // No added row has this ID. A row that is not found is an ordinary result: it gives a plain OK
  // box under the application title and no line in the message list, unlike the failure tested
  // below.
  EXPECT_FALSE(rec.connection.SeekEmulatorRecord(4242));
  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  EXPECT_EQ(ui.messageBoxes()[0].text, "Could Not Find This Emulator in DataBase,  EmulatorID Seek=4242");
  EXPECT_EQ(ui.messageBoxes()[0].title, "Malvor");
  EXPECT_EQ(ui.messageBoxes()[0].style, ui::kOkOnly);
  EXPECT_TRUE(rec.lines.empty());
}

TEST_F(ConfigDbSeek, AFailureGoesToTheMessageListAndABox) {
  // With the recordset closed, even an ID that exists cannot be sought. The same text must reach
  // both the list and the box, and the box has its own title and style here instead of the
  // application's.
  rec.connection.CloseConfigDatabase();
  EXPECT_FALSE(rec.connection.SeekEmulatorRecord(ids[0]));
  const std::string text = "Error Finding Record=The object is not set.";
  EXPECT_EQ(rec.lines, std::vector<std::string>{text});
  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  EXPECT_EQ(ui.messageBoxes()[0].text, text);
  EXPECT_EQ(ui.messageBoxes()[0].title, "Message From Configuration");
  EXPECT_EQ(ui.messageBoxes()[0].style, kInfoForeground);
}

TEST_F(ConfigDbConnection, SeekInAnEmptyTableFailsOnTheMoveToTheFirstRow) {
  // Uses the base fixture on purpose: ConfigDbSeek would have added rows, and the table has to be
  // empty for this error.
  ASSERT_TRUE(rec.connection.OpenConfigDatabase(config));
  EXPECT_FALSE(rec.connection.SeekEmulatorRecord(1));
  EXPECT_EQ(rec.lines, std::vector<std::string>{"Error Finding Record=No current record."});
}

// ---- read-only files ------------------------------------------------------------

TEST(ConfigDbReadOnly, AFileOrFolderTheUserCannotWriteIsReadOnly) {
  // Permission bits do not stop root, so a root run checks as "nobody".
  settings::testsupport::OpenFolder open;
  const fs::path folder = fs::path(open.path()) / "Bin";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0777);
  const std::string locked = (folder / "MalvorDB.mdb").string();
  // The databases are made while the folder is still open, and the modes are set afterwards. The
  // explicit 0666 below matters because the umask may have taken write permission from the new
  // file.
  CreateInstallDatabases(open.path(), fixedNow());
  ::chmod(locked.c_str(), 0444);
  const std::string writable = (folder / "VorNemidAddrs.mdb").string();
  ::chmod(writable.c_str(), 0666);
  // The file in here is writable by everyone and only its folder refuses writing, so a check of
  // the file's own bits would miss it. The copy has to come before the folder is shut.
  const fs::path shut = fs::path(open.path()) / "Shut";
  fs::create_directories(shut);
  fs::copy_file(writable, shut / "MalvorDB.mdb");
  ::chmod((shut / "MalvorDB.mdb").c_str(), 0666);
  ::chmod(shut.c_str(), 0555);

  // The checks run in a child process, where a failed GoogleTest macro would not count in the
  // parent. They are therefore gathered as texts, and the parent compares the result with an empty
  // string.
  const std::string failures = settings::testsupport::inChild(
      [&](std::vector<std::string>& fail) {
        auto expect = [&](bool ok, const std::string& what) {
          if (!ok) fail.push_back(what);
        };
        expect(IsReadOnlyDatabaseFile(locked), "a file without write permission is read-only");
        expect(IsReadOnlyDatabaseFile((shut / "MalvorDB.mdb").string()), "a file in a shut folder is read-only");
        expect(!IsReadOnlyDatabaseFile(writable), "a writable file is not read-only");
        expect(!IsReadOnlyDatabaseFile((folder / "VorDB_x.mdb").string()), "a missing file is not read-only");

        ui::ScriptedUi ui;
        int ends = 0;
        ConfigConnection connection(ConnectionHooks{{}, [&] { ++ends; }});
        expect(!connection.TestConfigDatabase(locked), "test of a read-only file is false");
        expect(!connection.OpenConfigDatabase(locked), "open of a read-only file is false");
        const auto boxes = ui.messageBoxes();
        expect(ends == 2, "both end the program");
        // Leaves before boxes[0] and boxes[1] are read when either is not there.
        if (boxes.size() != 2) {
          fail.push_back("two boxes expected, got " + std::to_string(boxes.size()));
          return;
        }
        expect(boxes[0].text == "Data Base Set as Read Only" + kReadOnlyAdvice, "test box: " + boxes[0].text);
        expect(boxes[1].text == "Malvordata Data Base Set as Read Only" + kReadOnlyAdvice, "open box: " + boxes[1].text);
        for (const auto& b : boxes) {
          expect(b.title == "Open Data Base Error" && b.style == kInfoForeground, "box title and style: " + b.title);
        }
      },
      /*dropRoot=*/true);
  EXPECT_EQ(failures, "");
  ::chmod(shut.c_str(), 0755);
}

// ---- device editor helpers --------------------------------------------------------

TEST(ConfigDbFormatIPAddressByte, PadsDigitsSkipsPromptsAndStopsAtABlank) {
  // Prompts and other non-digits are skipped and the digits padded to three: "1a2" gives "012" and
  // "9.9" gives "099". A fourth digit is dropped. A blank ends the group and also stops the
  // padding, so "1 5" gives "1" and "12 " gives "12". A group without digits stays empty and does
  // not become "000".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"7__", "007"}, {"12_", "012"},  {"255", "255"}, {"1 5", "1"},   {"___", ""},   {"", ""},
      {"_7_", "007"}, {"__9", "009"},  {"0", "000"},   {"000", "000"}, {" 12", ""},   {"12 ", "12"},
      {"1a2", "012"}, {"1234", "123"}, {"99", "099"},  {"9.9", "099"},
  };
  for (const auto& [group, expected] : cases) EXPECT_EQ(FormatIPAddressByte(group), expected) << "'" << group << "'";
}

TEST(ConfigDbNodeAddressText, GivesFourGroupsOfThreeDigits) {
  // An address already in the padded form comes back unchanged, so converting twice does no harm.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"127.0.77.1", "127.000.077.001"},
      {"0.0.0.0", "000.000.000.000"},
      {"255.255.255.255", "255.255.255.255"},
      {"10.1.2.3", "010.001.002.003"},
      {"010.001.002.003", "010.001.002.003"},
  };
  for (const auto& [dotted, expected] : cases) {
    std::string why;
    EXPECT_EQ(NodeAddressText(dotted, &why), std::optional<std::string>(expected)) << dotted << ": " << why;
  }
  std::string why;
  // A trailing blank is refused here, while FormatIPAddressByte takes a blank as the end of its
  // group. The reason counts groups from 1.
  EXPECT_FALSE(NodeAddressText("1.2.3.4 ", &why));
  EXPECT_EQ(why, "'1.2.3.4 ' is not a node address: group 4 holds ' ', not a digit");
}

TEST(ConfigDbLyr2ChannelIndexForPort, FollowsThePortOnlyForALyr2Device) {
  // added picks which type decides: chosen while the device is not yet stored, current once it is.
  // An empty channel means the port does not set one, which differs from the value -1 in the last
  // case.
  struct Case {
    bool added;
    const char* chosen;
    const char* current;
    int port;
    std::optional<int> channel;
  };
  const std::vector<Case> cases = {
      {false, "Lyr-2", "Lyr-2", 5, 5},        // being added: the dialog's choice counts
      {false, "I/O TYPER", "Lyr-2", 5, {}},   // ... even while the stored type says Lyr-2
      {true, "I/O TYPER", "Lyr-2", 6, 6},     // stored: the stored type counts
      {true, "Lyr-2", "LINE PRINTER", 6, {}},
      {false, "lyr-2", "", 1, {}},            // the type text is compared exactly
      {false, "Lyr-2", "", -1, -1},           // no port chosen: no channel either
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Lyr2ChannelIndexForPort(c.added, c.chosen, c.current, c.port), c.channel) << c.chosen << "/" << c.current;
  }
}

}  // namespace
}  // namespace vor::configdb

namespace vor::configdb {
namespace {

// Adds nothing to the fixture; it only gives the test below a suite name of its own.
class ConfigDbDamagedDeviceTable : public ConfigDbConnection {};

TEST_F(ConfigDbDamagedDeviceTable, ADamagedDeviceTableIsRefusedAsADamagedDatabaseAndLeftAsItWas) {
  // Edits the file through SQLite itself, beneath the database layer. The ASSERT leaves only this
  // lambda, not the test.
  const auto run = [&](const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(config.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  };
  // The index list names a field the field list does not hold.
  run("DELETE FROM _vor_fields WHERE table_name = 'ConfigurationData' AND name = 'EmulatorID';");
  // Read after the damage is done, so the comparison at the end shows that neither the test nor
  // the open wrote to the file.
  std::string before;
  {
    std::ifstream in(config, std::ios::binary);
    before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The selection's test says no without a word; the open says why and ends.
  EXPECT_FALSE(rec.connection.TestConfigDatabase(config));
  EXPECT_TRUE(ui.messageBoxes().empty());
  EXPECT_FALSE(rec.connection.OpenConfigDatabase(config));
  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  EXPECT_EQ(ui.messageBoxes().back().text,
            "Error Opening DataBase=Cannot open database '" + config +
                "'. It may not be a database that your application recognizes, or the file may be corrupt.");
  EXPECT_EQ(ui.messageBoxes().back().title, "Open Data Base Error");
  EXPECT_EQ(rec.ends, 1);
  EXPECT_FALSE(rec.connection.isOpen());
  std::ifstream in(config, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), before);
}

}  // namespace
}  // namespace vor::configdb
