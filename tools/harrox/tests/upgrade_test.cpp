// The upgrade tool's routines without windows: the upgrade of one file with
// its exact log lines and what sqlite3 then finds in the file, the refusals,
// the file transfer repair, the workstation ID rewrite, the configuration
// database test, the catalog copies, the batch's choice of files, and the
// window layouts.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "configurator/common/config_schema.h"
#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "configurator/malvor/lyr2_tables.h"
#include "platform/clock/clock.h"
#include "platform/db/db.h"
#include "platform/settings/settings.h"
#include "platform/settings/tests/test_support.h"
#include "platform/ui/hook.h"
#include "platform/windows/windows.h"
#include "testing/support/app_support.h"
#include "tools/harrox/commands.h"
#include "tools/harrox/tests/harrox_test_support.h"
#include "tools/harrox/upgrade_apis.h"
#include "tools/harrox/window_layout.h"

namespace vor::harrox {
namespace {

namespace fs = std::filesystem;
using namespace test;
using ::testing::HasSubstr;

// This is 14:05:09 in twelve-hour form, without leading zeros. Rows written during one upgrade
// carry the same text, because the manual clock stands still until a test moves it.
const std::string kStamp = "3/7/2001--2:05:09 PM";  // the manual clock's start

// The cast to unsigned char keeps bytes above 127 within the range toupper accepts; passing a
// negative char would be undefined behaviour.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The wording comes from the db layer with the table's name filled in, so the expected log lines
// follow it and do not repeat it here.
std::string missing(const std::string& table) { return db::errorText(db::err::ObjectNotFound, table); }

class Upgrade : public HarroxTest {
 protected:

  bool upgrade(const std::string& path) { return UpgradeDatabase(h, path); }

  // Declared before h, which keeps hold of it, so it is built first and destroyed last. The tests
  // empty it by assigning a new TextLogs to it: the object stays where it is, and h goes on
  // writing into the same one.
  TextLogs logs;
  Harrox h{logs};
  // Collects the message boxes of the whole test. A test that wants a count from zero for each
  // round puts a second ScriptedUi in scope, which then receives the boxes in place of this one.
  ui::ScriptedUi ui;
};

// ---- one file -----------------------------------------------------------------

TEST_F(Upgrade, OldFileGetsTheFourTablesOnceWithEveryLine) {
  const std::string path = Bin() + "VorDB_alice.mdb";
  // Device 5 and row "5:1" fit each other, so the file transfer repair has nothing to mend. The
  // lines in the error log, apart from its own "PROCESSING" heading, therefore come from the steps
  // that look for tables.
  MakeOldDatabase(path, {{{"FILE TRANSFER", 5}}, {"5:1"}});
  ASSERT_TRUE(upgrade(path));
  EXPECT_TRUE(h.MigrationErrorsReported);
  // The whole log is compared byte by byte, including the order of the steps. The path appears in
  // two forms: in capitals in the heading, and as it was given in the "Adding ... table to;"
  // lines.
  EXPECT_EQ(logs.detail,
            "\r\n"
            "PROCESSING " + upper(path) + "\r\n"
            "\r\nChecking if KeyboardFileNames table is deleted.\r\n"
            "    Deleting KeyboardFileNames table.\r\n"
            "\r\n"
            "Checking if Version table exists.\r\n"
            "Adding Version table to; " + path + "\r\n"
            "Creating new Version table.\r\n"
            "Checking if Ly1FunctionKeys table exists.\r\n"
            "Creating Ly1FunctionKeys table.\r\n"
            "Creating Ly1FunctionKeys fields and attributes.\r\n"
            "Adding Ly1FunctionKeys table to; " + path + "\r\n"
            "Creating Ly1FunctionKeys record items.\r\n"
            "Checking if OperatorToolbarVisible table exists.\r\n"
            "Creating OperatorToolbar table\r\n"
            "Adding OperatorToolbar table to; " + path + "\r\n"
            "Checking if Lyr2PrintColorMap table exists.\r\n"
            "Creating Lyr2PrintColorMap table.\r\n"
            "Checking file transfer tables.\r\n"
            "    checking for duplicate file transfer table entries\r\n"
            "No duplicate file transfer entries.  Table OK.\r\n"
            "    Checking file transfer for incomplete database entries.\r\n"
            "    Checking file transfer schedule tables for corruption.\r\n"
            "    Checking File Transfer Malvordata table for corruption.\r\n"
            "Finished file transfer database checks.\r\n"
            "Upgrade done.\r\n");
  // Each missing table is found by an attempt to open it that fails, and that failure is itself
  // logged, which is why a successful upgrade still lists errors. The missing blank in the Version
  // line and the spelling "Initialializing" are part of the expected text; a change to either in
  // the tool has to be made here too.
  EXPECT_EQ(logs.error,
            "***ERROR***" + missing("Version") + "\r\n"
            "***ERROR*** " + missing("Ly1FunctionKeys") + "\r\n"
            "***ERROR*** Database does not have a Ly1FunctionKeys table\r\n"
            "***ERROR*** Initialializing Ly1FunctionKeys table complete\r\n"
            "***ERROR*** " + missing("OperatorToolbarVisible") + "\r\n"
            "***ERROR*** Updating Version table with OperatorToolbar info.\r\n"
            "***ERROR*** " + missing("Lyr2PrintColorMap") + "\r\n"
            "***ERROR*** Database does not have a Lyr2PrintColorMap table\r\n"
            "PROCESSING " + upper(path) + "\r\n");
  EXPECT_TRUE(ui.messageBoxes().empty());

  // What sqlite3 finds: the two steps with one time stamp, the default rows
  // in order, no KeyboardFileNames.
  EXPECT_EQ(Sql(path, "SELECT DBVersion, LastUpDate FROM Version ORDER BY rowid"),
            "2.2.10 Upgrade New Lyr1 Function Key Table|" + kStamp + "\n" +
            "2.2.11 Upgrade Added OperatorToolbarVisible table|" + kStamp);
  // Count, lowest, highest and number of distinct codes are 48, 1, 48 and 48, which together mean
  // the codes 1 to 48 without a gap or a double. Each sum adds 1 for a row that meets its
  // condition, so 48 there means that all rows have an empty text and Transmit 0.
  EXPECT_EQ(Sql(path, "SELECT count(*), min(KeyCodeReference), max(KeyCodeReference), count(DISTINCT KeyCodeReference),"
                      " sum(FunctionKey_Text = ''), sum(Transmit = 0) FROM Ly1FunctionKeys"),
            "48|1|48|48|48|48");
  // A yes/no field holds -1 for yes, so the last 22 says that all of the 22 buttons start out
  // visible.
  EXPECT_EQ(Sql(path, "SELECT count(*), min(Button), max(Button), sum(Visible = -1) FROM OperatorToolbarVisible"),
            "22|1|22|22");
  // Built from the schema's own colour list, so a changed default colour needs no change here; the
  // order of the rows is checked along with the values.
  std::string colours;
  for (const auto& c : configdb::kLyr2PrintColorMap)
    colours += (colours.empty() ? "" : "\n") + std::string(c.name) + "|" + std::to_string(c.value);
  EXPECT_EQ(Sql(path, "SELECT ColorName, ColorValue FROM Lyr2PrintColorMap ORDER BY rowid"), colours);
  EXPECT_EQ(Sql(path, "SELECT count(*) FROM sqlite_master WHERE name = 'KeyboardFileNames'"), "0");

  // Again: every table is there, nothing is added, nothing is reported.
  logs = TextLogs();
  // Still true from the first pass, so it has to be cleared by hand for the second result to mean
  // anything.
  h.MigrationErrorsReported = false;
  // Moves the clock to 20:05:09 on the next day. A step that added its Version row again would
  // leave a third row with a new stamp, and the count below would no longer be 2.
  clock_.advance(std::chrono::hours(30));
  ASSERT_TRUE(upgrade(path));
  EXPECT_FALSE(h.MigrationErrorsReported);
  EXPECT_EQ(logs.error, "PROCESSING " + upper(path) + "\r\n");
  EXPECT_THAT(logs.detail, HasSubstr("Version table OK. Will update entries.\r\n\r\n"
                                     "Checking if Ly1FunctionKeys table exists.\r\n"
                                     "Ly1FunctionKey table already created.\r\nNo table action needed.\r\n\r\n"
                                     "Checking if OperatorToolbarVisible table exists.\r\n"
                                     "OperatorToolbarVisible table already created.\r\n"
                                     "No OperatorToolbarVisible table action needed.\r\n\r\n"
                                     "Checking if Lyr2PrintColorMap table exists.\r\n"
                                     "Lyr2PrintColorMap table already created.\r\n"
                                     "No Lyr2PrintColorMap table action needed.\r\n\r\n"));
  // The log alone could claim that no action was needed; the row counts show that the tables were
  // in fact not filled a second time.
  EXPECT_EQ(Sql(path, "SELECT count(*) FROM Version"), "2");
  EXPECT_EQ(Sql(path, "SELECT count(*) FROM Ly1FunctionKeys"), "48");
}

// A step is recorded in Version when its own table had to be made. In the first case Version is
// absent along with OperatorToolbarVisible: the new Version table gets the 2.2.11 row, but no
// 2.2.10 row, because Ly1FunctionKeys was there. In the second case no step has work that is
// recorded, so the new Version table stays empty. In the third the two rows are the default ones
// MakeOldDatabase wrote, still there and not doubled.
TEST_F(Upgrade, EachStepDecidesByItsOwnTable) {
  struct Case {
    std::vector<std::string> keep;
    std::string versionRows;  // what the Version table holds afterwards
    bool reported;
  };
  const Case cases[] = {
      // Only the toolbar table missing: only its step is recorded.
      {{"Ly1FunctionKeys", "Lyr2PrintColorMap"}, "2.2.11 Upgrade Added OperatorToolbarVisible table", true},
      // Only Version missing: an empty Version table.
      {{"Ly1FunctionKeys", "OperatorToolbarVisible", "Lyr2PrintColorMap"}, "", true},
      // All four there (Version with its two rows): only KeyboardFileNames
      // goes, and that alone is reported.
      {{"Version", "Ly1FunctionKeys", "OperatorToolbarVisible", "Lyr2PrintColorMap"},
       "2.2.10 Upgrade New Lyr1 Function Key Table\n2.2.11 Upgrade Added OperatorToolbarVisible table", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    const std::string path = Bin() + "VorDB_case" + std::to_string(n++) + ".mdb";
    // With a device that is no transfer device and no schedule rows, the repair takes its short
    // way through emptySchedule() and finds nothing to say. The flag checked below is therefore
    // set by the table steps and not by the repair.
    MakeOldDatabase(path, {{{"I/O TYPER", 0}}, {}}, c.keep);
    h.MigrationErrorsReported = false;
    ASSERT_TRUE(upgrade(path));
    EXPECT_EQ(h.MigrationErrorsReported, c.reported);
    EXPECT_EQ(Sql(path, "SELECT DBVersion FROM Version ORDER BY rowid"), c.versionRows);
    for (const char* table : {"Version", "Ly1FunctionKeys", "OperatorToolbarVisible", "Lyr2PrintColorMap"})
      EXPECT_EQ(Sql(path, std::string("SELECT count(*) FROM sqlite_master WHERE name = '") + table + "'"), "1") << table;
    // The same 22 holds for a table the upgrade made and for one that was kept, as both carry the
    // default rows.
    EXPECT_EQ(Sql(path, "SELECT count(*) FROM OperatorToolbarVisible"), "22");
  }
}

TEST_F(Upgrade, RefusedAndForeignFilesAreLeftAsTheyWere) {
  // Keeps the wait short for the file that another program holds; the refusal comes after the wait
  // has run out.
  db::SetLockWait(std::chrono::milliseconds(100));
  const std::string good = Bin() + "VorDB_good.mdb";
  // An old file that could be upgraded, so that unchanged bytes after a refusal mean something.
  // The end of the test upgrades this same file, which shows that the circumstances caused the
  // refusals and not the file.
  MakeOldDatabase(good, {{{"FILE TRANSFER", 5}}, {"5:1"}});
  const std::string text = Bin() + "VorDB_text.mdb";
  // The stream is a temporary, so the file is written out and closed by the end of this statement,
  // before anything opens it.
  std::ofstream(text) << "not a database\n";
  const std::string nodes = Bin() + "VorNemidAddrs.mdb";
  configdb::CreateNodeAddressDatabase(nodes);
  const std::string notVor = "***ERROR*** The database selected is not a Vor database.\r\n";
  const std::string running = "Vor Configuration is Running. You must close Vor Configuration to upgrade data base.";
  const std::string notFound = "Vor Configuration data base could not be located. Will terminate upgrade.";

  struct Case {
    const char* what;
    std::string path;
    // Returning shared_ptr<void> lets one column of the table hold a window, an open database or
    // nothing. The pointer still remembers how to destroy what it was made from, so the window
    // closes or the file is released as soon as the pointer goes.
    std::function<std::shared_ptr<void>()> arrange;  // what holds while the call runs
    std::string detail, error, box;  // the box's text; "" none
  };
  auto none = [] { return std::shared_ptr<void>(); };
  auto window = [](std::string caption) {
    return [caption] { return std::shared_ptr<void>(std::make_shared<windows::Window>(caption, windows::Handler{})); };
  };
  // Another program holding the file exclusively.
  struct Holder {
    // Declared before database, which is opened from it; members are built in the order of their
    // declaration. The destructor closes them the other way round, the database first and then its
    // workspace.
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    db::Database database;
    // The second argument asks for exclusive use, which makes the tool's own attempt to open the
    // file fail.
    explicit Holder(const std::string& path) : database(ws.OpenDatabase(path, true)) {}
    ~Holder() {
      database.Close();
      ws.Close();
    }
  };
  // The heading is the first line an upgrade logs once it turns to the file itself. The cases
  // without it below are refused earlier, for a running configurator or a missing file.
  auto heading = [](const std::string& p) { return "\r\nPROCESSING " + upper(p) + "\r\n"; };
  // The refusals differ in where they speak. A running configurator gives an error line and a box,
  // a missing file a detail line and a box, and the remaining three an error line but no box. The
  // missing file's detail text has no line end, unlike the other lines. All of them have to set
  // MigrationErrorsReported, whichever way they report.
  const std::vector<Case> cases = {
      {"configurator with a database", good, window("Kestra Vor Configuration.. DB=" + good), "",
       "***ERROR*** " + running + "\r\n", running},
      {"configurator without one", good, window("Kestra Vor Configuration"), "", "***ERROR*** " + running + "\r\n",
       running},
      {"missing file", Bin() + "VorDB_gone.mdb", none, notFound, "", notFound},
      {"no database", text, none, heading(text),
       "***ERROR*** " + db::errorText(db::err::UnrecognizedFormat, text) + "\r\n" + notVor, ""},
      {"no ConfigurationData", nodes, none, heading(nodes), "***ERROR*** " + missing("ConfigurationData") + "\r\n" + notVor,
       ""},
      {"held by another program", good, [&] { return std::shared_ptr<void>(std::make_shared<Holder>(good)); },
       heading(good),
       "***ERROR*** " + good + " is in use by another program and was left as it was: " +
           db::errorText(db::err::OpenedExclusively) + "\r\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // For the missing file this is an empty string both before and after, so the comparison below
    // holds for that case as well.
    const std::string before = FileBytes(c.path);
    logs = TextLogs();
    h.MigrationErrorsReported = false;
    // Takes over from the fixture's ScriptedUi for this round, so the number of boxes counted is
    // that of one case.
    ui::ScriptedUi boxes;
    {
      // Holds the window or the exclusive lock during the call. The inner block ends before the
      // bytes are read again, so the lock is gone and the comparison sees the file as it was
      // finally left.
      const auto held = c.arrange();
      EXPECT_FALSE(upgrade(c.path));
    }
    EXPECT_EQ(logs.detail, c.detail);
    EXPECT_EQ(logs.error, c.error);
    EXPECT_TRUE(h.MigrationErrorsReported);
    EXPECT_EQ(FileBytes(c.path), before);
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.messageBoxes().empty());
    } else {
      ASSERT_EQ(boxes.messageBoxes().size(), 1u);
      EXPECT_EQ(boxes.messageBoxes()[0].text, c.box);
      EXPECT_EQ(boxes.messageBoxes()[0].title, "Configuration Message");
      EXPECT_EQ(boxes.messageBoxes()[0].style, ui::kIconInformation | ui::kSetForeground);
    }
  }
  // A caption that only holds the words is no configurator.
  windows::Window other("Notes on Kestra Vor Configuration", {});
  // The window is still open here, and its caption ends with the configurator's title. The two
  // refused captions above begin with that title, so the place of the words decides and not merely
  // their presence.
  logs = TextLogs();
  EXPECT_TRUE(upgrade(good));
  EXPECT_THAT(logs.detail, HasSubstr("Upgrade done."));
}

TEST(HarroxReadOnly, AReadOnlyFileIsRefusedAndLeftAsItWas) {
  // Permission bits do not stop root, so a root run checks as "nobody".
  settings::testsupport::OpenFolder open;
  // Made outside the case's install folder, in a place the child can still reach after it has
  // given up root.
  const std::string path = open.path() + "/VorDB_ro.mdb";
  MakeOldDatabase(path, {{{"FILE TRANSFER", 5}}, {"5:1"}});
  ::chmod(path.c_str(), 0444);
  const std::string before = FileBytes(path);
  // The findings are collected as text, because a failed EXPECT in a child process would not count
  // in the parent. The text that comes back must be empty; otherwise it names each check that
  // failed.
  const std::string failures = settings::testsupport::inChild(
      [&](std::vector<std::string>& fail) {
        testsupport::ensureApp(testsupport::AppKind::Core);
        ui::ScriptedUi ui;
        TextLogs logs;
        Harrox h(logs);
        // The text has no line end of its own, so after the second refusal the log is expected to
        // be this text twice, with nothing between.
        const std::string text = "Database-" + path + " is set to Read-only.\r\nRemove Read-only attribute and try again.";
        if (UpgradeDatabase(h, path)) fail.push_back("the upgrade went on");
        if (logs.detail != text) fail.push_back("detail log: " + logs.detail);
        if (!logs.error.empty()) fail.push_back("error log: " + logs.error);
        // A new ID has to be set first: without one the workstation change stops with a different
        // message and never gets as far as the read-only check.
        h.NewWorkStationID = "WS7";
        ChangeDatabaseWorkstationID(h, path);
        if (logs.detail != text + text) fail.push_back("workstation change: " + logs.detail);
        const auto boxes = ui.messageBoxes();
        if (boxes.size() != 2 || boxes[0].text != text || boxes[1].text != text ||
            boxes[0].title != "Configuration Message")
          fail.push_back("boxes");
      },
      /*dropRoot=*/true);
  EXPECT_EQ(failures, "");
  EXPECT_EQ(FileBytes(path), before);
}

// ---- the file transfer repair ----------------------------------------------------------

struct RepairCase {
  const char* what;
  Content content;
  std::string findings;  // the error log after its "PROCESSING" line
  std::string kept;      // FileTransferID of the rows left, by ","
  std::string directives;  // DirectiveIDReference of the devices left, by ","
  bool reported;
};

// Row and emulator numbers start at 1 in list order, and a positive number is written with a
// leading blank, hence "idx= 2". In the third case the links form the groups "5:1" with rows 1 and
// 4 and "6:1" with rows 2 and 3, so 4 is reported before 3. Only orphans() sets
// MigrationErrorsReported in the repair, which is why cases with duplicates or a reset device
// alone expect false although they log errors. A link of three parts has an owner, but does not
// count as linking its device.
TEST_F(Upgrade, RepairTable) {
  const std::vector<RepairCase> cases = {
      {"first of three equal links stays; a link to no device goes",
       {{{"FILE TRANSFER", 5}}, {"5:1", "5:1", "5:1", "7:2"}},
       "***ERROR*** Removing duplicate table entries idx= 2\r\n"
       "***ERROR*** Removing duplicate table entries idx= 3\r\n"
       "***ERROR*** Found corrupted file transfer schedule record. Deleted record id- 4\r\n",
       "1", "5", true},
      {"a device without its row loses its link",
       {{{"FILE TRANSFER", 5}, {"FILE TRANSFER", 9}}, {"5:1"}},
       "***ERROR*** Found corrupted file transfer record. Set DirectiveIDReference =0; EmulatorID= 2\r\n", "1", "5,0",
       false},
      {"duplicates go group by group in the order of their first row",
       {{{"FILE TRANSFER", 5}, {"FILE TRANSFER", 6}}, {"5:1", "6:1", "6:1", "5:1"}},
       "***ERROR*** Removing duplicate table entries idx= 4\r\n"
       "***ERROR*** Removing duplicate table entries idx= 3\r\n",
       "1,2", "5,6", false},
      {"links without a slot, without a number or to 0 belong to nobody",
       {{{"FILE TRANSFER", 5}}, {"5:1", "0:1", "5", "x:1", std::nullopt, ""}},
       "***ERROR*** Found corrupted file transfer schedule record. Deleted record id- 2\r\n"
       "***ERROR*** Found corrupted file transfer schedule record. Deleted record id- 3\r\n"
       "***ERROR*** Found corrupted file transfer schedule record. Deleted record id- 4\r\n"
       "***ERROR*** Found corrupted file transfer schedule record. Deleted record id- 5\r\n"
       "***ERROR*** Found corrupted file transfer schedule record. Deleted record id- 6\r\n",
       "1", "5", true},
      {"a link of three parts keeps its row but links nothing",
       {{{"FILE TRANSFER", 9}}, {"9:1:4"}},
       "***ERROR*** Found corrupted file transfer record. Set DirectiveIDReference =0; EmulatorID= 1\r\n", "1", "0",
       false},
      {"another device type keeps rows alive but is never a transfer device",
       {{{"File Transfer", 0}, {"I/O TYPER", 7}}, {"7:1"}}, "", "1", "0,7", false},
      {"an unfinished transfer device is only warned about",
       {{{"FILE TRANSFER", 0}, {"FILE TRANSFER", 5}}, {"5:1"}},
       "***WARNING*** FILE TRANSFER ID= 1 database entries incomplete. Use Advanced Button to finish entries.\r\n", "1",
       "0,5", false},
      {"no devices: every row goes", {{}, {"5:1", "6:1"}},
       "***ERROR*** Found corrupted file transfer schedule record. Deleted record id- 1\r\n"
       "***ERROR*** Found corrupted file transfer schedule record. Deleted record id- 2\r\n",
       "", "", true},
      {"no rows: only the warnings", {{{"FILE TRANSFER", 0}, {"FILE TRANSFER", std::nullopt}}, {}},
       "***WARNING*** FILE TRANSFER ID= 1 database entries incomplete. Use Advanced Button to finish entries.\r\n", "",
       "0,", false},
      {"nothing at all", {{}, {}},
       "***ERROR*** The database selected has no emulator record entries.\r\n"
       "            Use Vor Configurator to enter your emulator data.\r\n",
       "", "", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Scratch("repair" + std::to_string(n++) + ".mdb");
    MakeCurrentDatabase(path, c.content);
    logs = TextLogs();
    h.MigrationErrorsReported = false;
    {
      // Calls the repair directly on an open database, so the logs hold its lines without those of
      // the table steps. The block closes the database again before sqlite3 reads the file.
      db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
      db::Database database = ws.OpenDatabase(path);
      CheckFileTransferTables(h, database, path);
      database.Close();
      ws.Close();
    }
    EXPECT_EQ(logs.error, "PROCESSING " + upper(path) + "\r\n" + c.findings);
    EXPECT_EQ(h.MigrationErrorsReported, c.reported);
    // The inner SELECT fixes the order before the numbers are joined. With no rows left the result
    // is Null, which sqlite3 prints as an empty line, so an empty string is expected there.
    EXPECT_EQ(Sql(path, "SELECT group_concat(FileTransferID, ',') FROM (SELECT FileTransferID FROM FileTransferSchedule "
                        "ORDER BY FileTransferID)"),
              c.kept);
    // Null is turned into an empty text, since group_concat would leave it out: a 0 followed by a
    // Null reads "0,", and the two devices can still be told apart.
    EXPECT_EQ(Sql(path, "SELECT group_concat(ifnull(DirectiveIDReference, ''), ',') FROM (SELECT DirectiveIDReference "
                        "FROM ConfigurationData ORDER BY EmulatorID)"),
              c.directives);
    EXPECT_THAT(logs.detail, ::testing::EndsWith("Finished file transfer database checks.\r\n"));
    // Taken from the rows the file began with, as the repair chooses its way by them. The line
    // about missing emulators needs both lists to be empty; with rows but no devices the full way
    // is taken, and orphans() removes the rows.
    const bool empty = c.content.schedules.empty();
    EXPECT_EQ(logs.detail.find("No emulators entered in database.") != std::string::npos,
              empty && c.content.devices.empty());
    EXPECT_EQ(logs.detail.find("checking for duplicate") != std::string::npos, !empty);
  }
}

TEST_F(Upgrade, RepairLeavesNoDuplicateNoOrphanAndNoDanglingDevice) {
  // Random schedules and devices (fixed seed): whatever the texts, the
  // repair leaves each link once, every row owned by a device, and every
  // transfer device with a row that links to it.
  std::mt19937 random(20010307);
  // The colon is listed twice, so a quarter of the pieces are separators and many links come out
  // with two or more parts. "12" is a number no device can have, as directives run from 0 to 3,
  // and "x" makes a part that is no number.
  const char* alphabet[] = {"1", "2", "3", "0", ":", ":", "x", "12"};
  // A second, independent reading of a link, so that the check does not use the code it is
  // checking. "9:1:4" gives three parts, "5" gives one, and an empty link gives one empty part, so
  // parts[0] can always be read.
  auto split = [](const std::string& link) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = link.find(':', from)) != std::string::npos; from = at + 1) parts.push_back(link.substr(from, at - from));
    parts.push_back(link.substr(from));
    return parts;
  };
  // Accepts digits only; an empty part or one with an "x" yields nothing. A link has at most four
  // pieces of at most two digits each, so stol cannot overflow.
  auto number = [](const std::string& part) -> std::optional<long> {
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stol(part);
  };
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    Content content;
    const int devices = static_cast<int>(random() % 5);
    // The engine's sequence is fixed by the C++ standard, and the values in a braced list are
    // drawn from left to right, so a failing round number leads back to the same data.
    for (int d = 0; d < devices; ++d)
      content.devices.push_back({random() % 3 ? "FILE TRANSFER" : "I/O TYPER", static_cast<std::int32_t>(random() % 4)});
    const int rows = static_cast<int>(random() % 12);
    for (int r = 0; r < rows; ++r) {
      if (random() % 10 == 0) {
        content.schedules.push_back(std::nullopt);
        continue;
      }
      std::string link;
      // Zero to four pieces are joined, so empty links occur too; they are different from the Null
      // links made above.
      for (int k = static_cast<int>(random() % 5); k > 0; --k) link += alphabet[random() % std::size(alphabet)];
      content.schedules.push_back(link);
    }
    const std::string path = Scratch("fuzz" + std::to_string(round) + ".mdb");
    logs = TextLogs();
    MakeCurrentDatabase(path, content);
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    db::Database database = ws.OpenDatabase(path);
    CheckFileTransferTables(h, database, path);
    database.Close();
    ws.Close();

    // Devices of any type with a number go into held, because any of them can own a schedule row.
    // The list below takes just the FILE TRANSFER devices with a number other than 0, which are
    // the ones that need a row linking to them.
    std::set<long> held;
    std::vector<long> transfer;  // directives of the transfer devices, 0 left out
    std::istringstream deviceRows(Sql(path, "SELECT Device_Type || '|' || ifnull(DirectiveIDReference, '') FROM ConfigurationData"));
    for (std::string row; std::getline(deviceRows, row);) {
      const std::string type = row.substr(0, row.find('|'));
      const auto directive = number(row.substr(row.find('|') + 1));
      if (directive) held.insert(*directive);
      if (type == "FILE TRANSFER" && directive && *directive != 0) transfer.push_back(*directive);
    }
    std::set<std::string> seen;
    std::set<long> linked;
    // A Null link is given a visible text, so that a row with one would show up as a line that has
    // no number and fail the check below.
    std::istringstream links(Sql(path, "SELECT ifnull(AssociatedIDDirective, '<null>') FROM FileTransferSchedule"));
    for (std::string link; std::getline(links, link);) {
      EXPECT_TRUE(seen.insert(link).second) << "twice: " << link;
      const auto parts = split(link);
      const auto n = number(parts[0]);
      EXPECT_TRUE(parts.size() >= 2 && n && *n != 0 && held.contains(*n)) << "kept without its device: " << link;
      if (parts.size() == 2 && n) linked.insert(*n);
    }
    // (A file without schedule rows only gets the warnings.)
    if (!content.schedules.empty()) {
      for (long d : transfer) EXPECT_TRUE(linked.contains(d)) << "device " << d << " links to no row";
    }
  }
}

// ---- workstation ID, database test, catalog copies -------------------------------------

TEST_F(Upgrade, WorkstationIdRewritesEveryRecordAndItsCaption) {
  const std::string path = Scratch("ws.mdb");
  MakeCurrentDatabase(path, {{{"I/O TYPER", 0, "TYPER 1", "50020"}, {"FILE TRANSFER", 5, "FT 2", "50080"}}, {"5:1"}});
  h.NewWorkStationID = "WS7";
  EXPECT_TRUE(ChangeDatabaseWorkstationID(h, path));
  // The spelling "competed" is the tool's own text and is compared as it stands.
  EXPECT_EQ(logs.detail, "Changing record item:1\r\nChanging record item:2\r\nRequest competed..\r\n");
  EXPECT_EQ(Sql(path, "SELECT Workstation_ID, ConfiguredWindowTitle FROM ConfigurationData ORDER BY EmulatorID"),
            "WS7|-WS7-TYPER 1-Port:50020- IP:127.000.077.001\nWS7|-WS7-FT 2-Port:50080- IP:127.000.077.001");

  // No ID (the editor cancelled or left empty): nothing is touched.
  const std::string before = FileBytes(path);
  logs = TextLogs();
  h.NewWorkStationID.clear();
  EXPECT_FALSE(ChangeDatabaseWorkstationID(h, path));
  EXPECT_EQ(logs.detail, "No new workstation ID was given; " + path + " was not changed.\r\n");
  EXPECT_EQ(FileBytes(path), before);
  EXPECT_TRUE(ui.messageBoxes().empty());
}

TEST_F(Upgrade, WorkstationIdOnOtherFilesReportsEachFailure) {
  const std::string nodes = Scratch("VorNemidAddrs.mdb");
  configdb::CreateNodeAddressDatabase(nodes);
  const std::string empty = Scratch("empty.mdb");
  MakeCurrentDatabase(empty, {});
  h.NewWorkStationID = "WS7";

  // A real database without a ConfigurationData table. The failure is told twice, once in the
  // error log and once in a box that adds the error number 3011 and its source.
  EXPECT_FALSE(ChangeDatabaseWorkstationID(h, nodes));
  EXPECT_EQ(logs.error, "***ERROR*** " + missing("ConfigurationData") + "\r\nThe database selected is not a Vor database.\r\n");
  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  EXPECT_EQ(ui.messageBoxes()[0].title, "Database Error");
  EXPECT_EQ(ui.messageBoxes()[0].text, missing("ConfigurationData") + "-\r\nErr Number = 3011\r\nSource=DAO.Database");

  // A table without records: the move to the first fails once, then the end.
  logs = TextLogs();
  // The failed move to the first record is logged and shown, and the loop then finds the end at
  // once, so the closing line still appears. The boxes are counted over the whole test: the one
  // from the first file and this one make 2.
  ChangeDatabaseWorkstationID(h, empty);
  EXPECT_EQ(logs.error, "***ERROR*** " + db::errorText(db::err::NoCurrentRecord) + "\r\n");
  EXPECT_EQ(logs.detail, "Request competed..\r\n");
  EXPECT_EQ(ui.messageBoxes().size(), 2u);
}

// The answer depends on ConfigurationData being there, not on the file being a database: the node
// address file is a real one and still gives false. A file that cannot be read as a database gives
// false without a word, and only the missing file brings up a box.
TEST_F(Upgrade, IsVorDatabaseTable) {
  const std::string config = Scratch("config.mdb");
  MakeCurrentDatabase(config, {});
  const std::string nodes = Scratch("nodes.mdb");
  configdb::CreateNodeAddressDatabase(nodes);
  const std::string text = Scratch("text.mdb");
  std::ofstream(text) << "text";
  struct Case {
    std::string path;
    bool vor;
    std::string box;
  } cases[] = {{config, true, ""},
               {nodes, false, ""},
               {text, false, ""},
               {Scratch("gone.mdb"), false, "Database error = The file was not found"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ui::ScriptedUi boxes;
    EXPECT_EQ(IsVorDatabase(h, c.path), c.vor);
    ASSERT_EQ(boxes.messageBoxes().size(), c.box.empty() ? 0u : 1u);
    if (!c.box.empty()) {
      EXPECT_EQ(boxes.messageBoxes()[0].text, c.box);
      EXPECT_EQ(boxes.messageBoxes()[0].title, "Database validation error");
    }
  }
}

TEST_F(Upgrade, CatalogCopiesGoToZepCatalogsEveryTime) {
  // The case's folder keeps its path from one test run to the next, so a ZepCatalogs left behind
  // would suppress the "Creating:" line expected first.
  fs::remove_all(Install() + "ZepCatalogs");
  configdb::CreateCatalogTemplate(Bin() + "KestraCatalog.mdb");
  std::ofstream(Bin() + "KestraCatalogOld.mdb") << "no database";
  std::ofstream(Bin() + "Other.mdb") << "left alone";
  const std::string catalogs = Install() + "ZepCatalogs";
  // The copies are listed in name order, and the unreadable one is listed as well: the error it
  // causes does not stop the run.
  const std::string copies = "Copy: " + Bin() + "KestraCatalog.mdb-to- " + catalogs + "/KestraCatalog.mdb\r\n" +
                             "Copy: " + Bin() + "KestraCatalogOld.mdb-to- " + catalogs + "/KestraCatalogOld.mdb\r\n";
  const std::string failed = db::errorText(db::err::UnrecognizedFormat, Bin() + "KestraCatalogOld.mdb") + " 3343\r\n";

  // Stands for lines already in the log. Creating the folder replaces the log's text, so this line
  // is gone after the first run; the second run creates nothing and adds its lines behind it.
  logs.detail = "earlier lines\r\n";
  CreateCatalogDatabases(h);
  EXPECT_EQ(logs.detail, "Creating:  " + catalogs + "\r\n" + copies);
  EXPECT_EQ(logs.error, failed);
  EXPECT_EQ(Sql(catalogs + "/KestraCatalog.mdb", "SELECT count(*) FROM sqlite_master WHERE name = 'KestraCatalogItems'"), "1");

  // Again: the folder is there (no news), the template is copied over.
  logs = TextLogs();
  logs.detail = "earlier lines\r\n";
  CreateCatalogDatabases(h);
  EXPECT_EQ(logs.detail, "earlier lines\r\n" + copies);
  EXPECT_EQ(logs.error, failed);
  // The name does not contain KestraCatalog, so the file is left out of both runs.
  EXPECT_FALSE(fs::exists(catalogs + "/Other.mdb"));
}

// ---- the print colour map -----------------------------------------------------------

class PrintColourMapUpgrade : public Upgrade {};

// A created map holds print colour i in row i, named after display colour i:
// the values the configurator's form restores, so every colour prints as
// itself. A map that is there already keeps its rows, whatever they hold.
TEST_F(PrintColourMapUpgrade, ACreatedMapPrintsEachColourAsItselfAndAnExistingOneIsKept) {
  const std::string created = Bin() + "VorDB_created.mdb";
  MakeOldDatabase(created, {{{"I/O TYPER", 0}}, {}});
  ASSERT_TRUE(upgrade(created));
  // The names are spelled out here and the values taken from the configurator, so the check ties
  // the two together row by row. The list has to hold at least kPrintColorCount names, since the
  // loop reads it by the same index.
  std::string expected;
  const char* const names[] = {"Black", "Red",    "Green",  "Yellow",  "Blue",     "Magenta", "Cyan",  "White",
                               "lBlack", "lRed",  "lGreen", "lYellow", "lBlue",    "lMagenta", "lCyan", "lWhite"};
  for (int i = 0; i < malvor::kPrintColorCount; ++i)
    expected += (i ? "\n" : "") + std::string(names[i]) + "|" +
                std::to_string(malvor::kDefaultPrintColors[static_cast<std::size_t>(i)]);
  EXPECT_EQ(Sql(created, "SELECT ColorName, ColorValue FROM Lyr2PrintColorMap ORDER BY rowid"), expected);

  // An older install's map, in whatever order it was written, stays so.
  const std::string kept = Bin() + "VorDB_kept.mdb";
  MakeOldDatabase(kept, {{{"I/O TYPER", 0}}, {}});
  {
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    db::Database database = ws.OpenDatabase(kept);
    // Made by hand because naming the table in `keep` would fill it with the default rows, and a
    // kept map could then not be told from one written afresh.
    configdb::CreateTable(database, *configdb::FindTable(configdb::ConfigurationTables(), "Lyr2PrintColorMap"));
    // Three rows in an order unlike the default one: a map that was filled up, sorted or rewritten
    // would differ. The numbers hold red in the lowest byte, so 255 is red, 255 * 65536 = 16711680
    // is blue, and blue with green added (65280) is 16776960, cyan.
    configdb::WriteRows(database, "Lyr2PrintColorMap",
                        {{{"ColorName", values::Variant("Red")}, {"ColorValue", values::Variant(std::int32_t{255})}},
                         {{"ColorName", values::Variant("Cyan")}, {"ColorValue", values::Variant(std::int32_t{16776960})}},
                         {{"ColorName", values::Variant("Blue")}, {"ColorValue", values::Variant(std::int32_t{16711680})}}});
    database.Close();
    ws.Close();
  }
  ASSERT_TRUE(upgrade(kept));
  EXPECT_EQ(Sql(kept, "SELECT ColorName, ColorValue FROM Lyr2PrintColorMap ORDER BY rowid"),
            "Red|255\nCyan|16776960\nBlue|16711680");
}

// ---- the verdict ------------------------------------------------------------------------

class UpgradeVerdict : public Upgrade {};

// The automatic run's summary names errors whenever its detail lists an
// error line, also one the file transfer checks write on a file whose schema
// is current.
TEST_F(UpgradeVerdict, CountsEveryErrorLineTheDetailLists) {
  // The three cases with an error are ones where the repair logs "***ERROR***" without setting
  // MigrationErrorsReported itself, since only orphans() does that. Their schema is current, so
  // the table steps add no error lines. A verdict that went by the repair's flag alone would call
  // them clean.
  struct Case {
    const char* name;
    Content content;
    const char* errorLine;  // nullptr: a clean file
  };
  const Case cases[] = {
      {"a clean file", {{{"FILE TRANSFER", 5}}, {"5:1"}}, nullptr},
      {"no emulators", {}, "***ERROR*** The database selected has no emulator record entries."},
      {"a duplicate schedule row", {{{"FILE TRANSFER", 5}}, {"5:1", "5:1"}},
       "***ERROR*** Removing duplicate table entries idx="},
      {"a transfer device without its schedule", {{{"FILE TRANSFER", 5}, {"FILE TRANSFER", 9, "FT 2"}}, {"5:1"}},
       "***ERROR*** Found corrupted file transfer record. Set DirectiveIDReference =0; EmulatorID="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties Bin, so that the batch finds one database and the findings of an earlier round
    // cannot decide this round's verdict.
    for (const auto& name : ListFolder(Bin())) fs::remove(Bin() + name);
    MakeCurrentDatabase(Bin() + "VorDB_case.mdb", c.content);
    logs = TextLogs();
    UpgradeAllDatabases(h);
    AppendVerdict(h);
    if (c.errorLine) {
      EXPECT_THAT(logs.error, HasSubstr(c.errorLine));
      EXPECT_THAT(logs.summary, ::testing::EndsWith("\r\nMigration errors reported..\r\nDatabase update complete..\r\n"));
    } else {
      EXPECT_THAT(logs.error, ::testing::Not(HasSubstr("***ERROR***")));
      EXPECT_THAT(logs.summary, ::testing::EndsWith("\r\nNo migration errors reported..\r\nDatabase update complete..\r\n"));
    }
  }
}

// ---- the batch -------------------------------------------------------------------------

TEST_F(Upgrade, BatchTakesNamesThatHoldItsTextsAnywhereInAnyCase) {
  // Each name tests one rule. "VorDB_a.mdb.bak" holds both texts without ending in the second,
  // "vordb_B.MDB" differs in case, "oldMalvorDB.mdb" is taken though its text is not at the start,
  // "VorDB_c.txt" lacks ".mdb", and the last begins with a dot and is passed over. The old files
  // have no Version table, so its presence afterwards shows which ones were upgraded.
  for (const char* name : {"VorDB_a.mdb.bak", "oldMalvorDB.mdb", "vordb_B.MDB", "VorDB_c.txt", ".VorDB_hidden.mdb"})
    MakeOldDatabase(Bin() + name, {{{"I/O TYPER", 0}}, {}});
  // A folder whose name would pass; it must not turn up in the summary below.
  fs::create_directories(Bin() + "VorDB_folder.mdb");
  UpgradeAllDatabases(h);
  for (const auto& [name, upgraded] : std::vector<std::pair<std::string, bool>>{{"VorDB_a.mdb.bak", true},
                                                                               {"oldMalvorDB.mdb", true},
                                                                               {"vordb_B.MDB", true},
                                                                               {"VorDB_c.txt", false},
                                                                               {".VorDB_hidden.mdb", false}})
    EXPECT_EQ(Sql(Bin() + name, "SELECT count(*) FROM sqlite_master WHERE name = 'Version'"), upgraded ? "1" : "0")
        << name;
  // Listed: the per-user names with ".mdb", in name order without case.
  EXPECT_EQ(logs.summary, Bin() + "VorDB_a.mdb.bak\r\n" + Bin() + "vordb_B.MDB\r\n");
  EXPECT_TRUE(h.MigrationErrorsReported);

  // A second batch finds nothing to do: its verdict is clean.
  logs = TextLogs();
  UpgradeAllDatabases(h);
  AppendVerdict(h);
  EXPECT_THAT(logs.summary, ::testing::EndsWith("No migration errors reported..\r\nDatabase update complete..\r\n"));
}

TEST_F(Upgrade, BatchWithoutUsableFoldersSaysWhy) {
  // An empty Bin: only the verdict.
  UpgradeAllDatabases(h);
  // The verdict begins without an empty line here, as no file has been listed before it.
  AppendVerdict(h);
  EXPECT_EQ(logs.summary, "No migration errors reported..\r\nDatabase update complete..\r\n");
  EXPECT_EQ(logs.error, "");

  // No Bin folder.
  fs::remove_all(Bin());
  logs = TextLogs();
  UpgradeAllDatabases(h);
  EXPECT_THAT(logs.error, ::testing::StartsWith("***ERROR*** The folder " + Bin() + " cannot be listed: "));
  EXPECT_TRUE(h.MigrationErrorsReported);

  // No install folder in the registry, or none that exists.
  for (const std::string& value : {std::string("NO PATH"), std::string("relative/"), Scratch("nowhere") + "/"}) {
    // "NO PATH" plays two parts: it tells the test to delete the value, and it is what InstallPath
    // must hold when the value is missing. The other two are a path that is not absolute and a
    // folder that does not exist. The hive stays changed afterwards, but Install() writes the path
    // again for the next case.
    SCOPED_TRACE(value);
    if (value == "NO PATH")
      settings::deleteValue(settings::HKLM, install::kInstallPathKey, install::kInstallPathValue);
    else
      settings::setString(settings::HKLM, install::kInstallPathKey, install::kInstallPathValue, value);
    logs = TextLogs();
    ui::ScriptedUi boxes;
    UpgradeAllDatabases(h);
    EXPECT_EQ(h.InstallPath, value);
    EXPECT_THAT(logs.error, ::testing::StartsWith("***ERROR*** The install folder \"" + value + "\" cannot be used: "));
    ASSERT_EQ(boxes.messageBoxes().size(), 1u);
    EXPECT_THAT(boxes.messageBoxes()[0].text, HasSubstr("\"Run migration for all databases\" was not carried out."));
    EXPECT_TRUE(h.MigrationErrorsReported);
  }
}

// ---- start-up, file choice, layouts ---------------------------------------------------

TEST(HarroxRules, OnlyTheTwoExactCommandLinesRunAutomatically) {
  // The whole line is compared, so a capital letter, another order, or a blank too many or too few
  // starts the ordinary window. That matters because an automatic run upgrades the databases
  // without asking.
  for (const char* line : {"/s /a", "/a"}) EXPECT_TRUE(IsAutomaticRun(line)) << line;
  for (const char* line : {"", "/A", "/s/a", " /a", "/a /s", "/s  /a", "/s /a ", "-a"}) EXPECT_FALSE(IsAutomaticRun(line)) << line;
  const char* argv[] = {"Harrox", "/s", "/a"};
  // The program's own name is left out and the rest is joined with single blanks, which gives the
  // form the comparison above expects.
  EXPECT_EQ(JoinArguments(3, argv), "/s /a");
  EXPECT_EQ(NotAdministratorText("3/7/2001 2:05:09 PM", "VorAdministrator"),
            "3/7/2001 2:05:09 PM Current user is not a member of VorAdministrator group\r\n"
            "Program will terminate.. Good bye..");
}

// The file name is cut from the end of the path: "/srv/vor/Bin/malvordb.MDB" less its twelve
// characters leaves "/srv/vor/Bin/", though the case differs. The install folder is returned as it
// is. A path that is neither gives an empty string, which means that no folder is suggested.
TEST(HarroxRules, InitialFolderOfTheFileChoice) {
  struct Case {
    const char* folder;
    const char* name;
    const char* install;
    const char* initial;
  } cases[] = {
      {"/srv/vor/Bin/MalvorDB.mdb", "MalvorDB.mdb", "/srv/vor/", "/srv/vor/Bin/"},
      {"/srv/vor/Bin/malvordb.MDB", "MalvorDB.mdb", "/srv/vor/", "/srv/vor/Bin/"},  // case aside
      {"Brakmoor\\Kestra\\bin", "KestraCatalog.mdb", "/srv/vor/", ""},              // the default: none
      {"/srv/vor/", "MalvorDB.mdb", "/srv/vor/", "/srv/vor/"},                      // the install folder itself
      {"", "MalvorDB.mdb", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(InitialFolder(c.folder, c.name, c.install), c.initial) << c.folder;
}

// A TwipsRect is given as left, top, width and height. The width is the window's less 140, and the
// parts stand on one another: the message pane ends at 3200, where the bar of 90 begins, and the
// lower pane starts at 3290. Its height of 1110 is 5100 less 3290, less another 700 kept free at
// the bottom.
TEST(HarroxLayout, PanesAndTheirBar) {
  const PaneLayout load = LoadPanes(8100, 5100);
  EXPECT_EQ(load.message, (TwipsRect{20, 0, 7960, 3200}));
  EXPECT_EQ(load.bar, (TwipsRect{20, 3200, 7960, 90}));
  EXPECT_EQ(load.errors, (TwipsRect{20, 3290, 7960, 1110}));
  EXPECT_EQ(load.barUpper, 3700);

  // mouseY is relative to the bar, which starts at 3200, so -2000 takes it to 1200. The limits
  // themselves are refused: -2700 would give 500 and 500 would give 3700, the barUpper, and both
  // leave the bar at 3200, while -2699 and 499 are accepted as 501 and 3699. A refused drag puts
  // the bar back where it was and not at the limit.
  struct Drag {
    double mouseY;
    double barTop;  // where the bar ends up
  } drags[] = {{-2000, 1200}, {-2700, 3200}, {-2699, 501}, {-1000, 2200}, {499, 3699}, {500, 3200}, {0.4, 3200}};
  for (const auto& d : drags) {
    SCOPED_TRACE(d.mouseY);
    const PaneLayout p = DragBar(load, 5100, d.mouseY);
    EXPECT_EQ(p.bar.top, d.barTop);
    // The panes follow the bar whether it moved or not.
    EXPECT_EQ(p.message.height, d.barTop);
    EXPECT_EQ(p.errors.top, d.barTop + 90);
    EXPECT_EQ(p.errors.height, 5100 - d.barTop - 90 - 700);
  }
  // A window too small for the lower pane: its height stays, the rest follows.
  const PaneLayout small = ResizePanes(load, 100, 3000);
  // Both sizes would turn negative here, 100 - 140 = -40 and 3000 - 3290 - 710 = -1000, so the
  // earlier values of 7960 and 1110 stay.
  EXPECT_EQ(small.message.width, 7960);
  EXPECT_EQ(small.errors.height, 1110);
  const PaneLayout wide = ResizePanes(load, 10140, 6000);
  EXPECT_EQ(wide.message.width, 10000);
  EXPECT_EQ(wide.bar.width, 10000);
  // Resizing keeps 710 free below the lower pane, where dragging the bar keeps 700, so the two
  // heights differ by 10 for the same window. Here 2000 is left.
  EXPECT_EQ(wide.errors.height, 6000 - 3200 - 90 - 710);

  // The numbers hang together from the right edge: 7170 less the button width of 1215 and a margin
  // of 200 gives 5755 for the exit button, and another 1215 and a gap of 20 give 4520 for the
  // detail button. The boxes end at 150 + 2235 = 2385, which is 120 above the buttons at 2505.
  const ProgressLayout progress = LayoutProgress(7170, 3735, 1215);
  EXPECT_EQ(progress.boxes, (TwipsRect{2325, 150, 4670, 2235}));
  EXPECT_EQ(progress.buttonTop, 2505);
  EXPECT_EQ(progress.exitLeft, 5755);
  EXPECT_EQ(progress.detailLeft, 4520);
}

}  // namespace
}  // namespace vor::harrox
