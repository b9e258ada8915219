// Loading a configuration row from the command line: the command line's
// emulator ID, each property from its field over a fixture database with a
// row of each device type and rows with missing, empty and malformed
// values, the failure reports, the location of the database, and the
// kestradump tool that prints what a program gets.
#include "config_control/malvordata/options.h"
#include "config_control/tests/kestra_test_support.h"
#include "configurator/common/config_schema.h"
#include "platform/values/errors.h"
#include "testing/support/run_program.h"

#include <gmock/gmock.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>

namespace vor::kestra {
namespace {

using namespace test;
using namespace ::testing;

// Rows 1 to 13 of the fixture, in EmulatorID order.
constexpr std::int32_t kNullRow = 10;
// IDs follow from the order in which SetUp adds the rows: the nine entries of kDeviceRows take 1
// to 9, then come the row without values (10), the row of empty texts (11), the typer row (12) and
// the malformed row (13). Adding or removing a device row shifts these constants and the literal
// 12 in many command lines below.
constexpr std::int32_t kEmptyRow = 11;
constexpr std::int32_t kTyperRow = 12;
constexpr std::int32_t kMalformedRow = 13;

// Device type text and the kind expected for it; an entry's position plus one is its EmulatorID.
// The last three show the matching rule: an unknown text gives -1, letter case is ignored, and a
// leading blank spoils the match.
const std::vector<std::pair<std::string, std::int32_t>> kDeviceRows = {
    {"Lyr-1", 1},     {"LINE PRINTER", 2}, {"Lyr-2", 3},     {"RO TYPER", 4},    {"FILE TRANSFER", 5},
    {"SIO TYPER", 6}, {"Lyr1EX", -1},      {"i/o typer", 0}, {" I/O TYPER", -1},
};

// The columns that hold text. Tessly, AlWaysOnTop and WindowHandle are left out because they take
// a Boolean or a number, so the row of empty texts leaves those three without a value.
const char* const kTextFields[] = {"Device_Type",       "Kestra_Nem_IP_Address",
                                   "Kestra_Nem_ID",     "Device_Title",
                                   "Port_Numbers",      "Screen_Buffer_Size",
                                   "Print_Buffer_Size", "FileCapture_Path",
                                   "Workstation_ID",    "Lyr2_Channel",
                                   "FormFeed",          "Startup_Screen_Size",
                                   "QRT_Size_Quadrant", "Echo_Print",
                                   "Local_Printer",     "Auto_Start",
                                   "User_Close",        "Hide_Menu_Bar",
                                   "File_Capture",      "ConfiguredWindowTitle",
                                   "Lyr2KBD_Function",  "Lyr2KBD_Type",
                                   "Input_Text_Color",  "Output_Text_Color",
                                   "Background_Color",  "Engineer_KBD_Map_File"};

// Stored in the row as finished text and expected back unchanged, so editing the title, port or
// address in typerRow does not alter it.
const std::string kTyperTitle = "-WS1-Typer 12-Port:50020- IP:010.020.030.040";

// A row whose values all decode, apart from the deliberately empty Lyr2_Channel. Letter case
// varies between fields so that a match depending on case would show. Any change here needs the
// same change in typerData.
Fields typerRow() {
  return {{"Device_Type", "I/O TYPER"},
          {"Kestra_Nem_IP_Address", "010.020.030.040"},
          {"Kestra_Nem_ID", "NEM-A"},
          {"Device_Title", "Typer 12"},
          {"Port_Numbers", "50020"},
          {"Screen_Buffer_Size", "2000"},
          {"Print_Buffer_Size", "500"},
          {"FileCapture_Path", "/srv/echo/"},
          {"Workstation_ID", "WS1"},
          {"Lyr2_Channel", ""},
          {"FormFeed", "IGNORE ALL"},
          {"Startup_Screen_Size", "QTR SIZE"},
          {"QRT_Size_Quadrant", "2-UPPER RIGHT"},
          {"Echo_Print", "ON"},
          {"Local_Printer", "User Selectable"},
          {"Auto_Start", "YES"},
          {"User_Close", "NO"},
          {"Hide_Menu_Bar", "Disabled"},
          {"File_Capture", "LOCKED ON"},
          {"Tessly", false},
          {"AlWaysOnTop", true},
          {"ConfiguredWindowTitle", kTyperTitle},
          {"WindowHandle", std::int32_t{2}},
          {"Lyr2KBD_Function", "Zep Orq"},
          {"Lyr2KBD_Type", "dax"},
          {"Input_Text_Color", "Custom:255"},
          {"Output_Text_Color", "GREEN"},
          {"Background_Color", "black"},
          {"Engineer_KBD_Map_File", "map.kbd"}};
}

// What typerRow must decode to. Option texts become their place in their list, counted from 0:
// "LOCKED ON" gives 2, "QTR SIZE" gives 1 and "2-UPPER RIGHT" gives 1. The WindowHandle column
// ends up in TyperBeepBehavior.
EmulatorData typerData() {
  EmulatorData d;
  d.TyperBeepBehavior = 2;
  d.FileCapture = 2;
  // Filled with blanks to 25 characters: 3 of text and 22 of fill.
  d.WorkStationID = "WS1" + std::string(22, ' ');
  d.DeviceType = kIOTyper;
  d.DeviceTitle = "Typer 12";
  // One byte for each group, the first on top: 010, 020, 030 and 040 are 0x0A, 0x14, 0x1E and
  // 0x28.
  d.KestraIPAddress = 0x0A141E28;
  d.Kestra_Nem_ID = "NEM-A";
  d.PortNo = 50020;
  d.Lyr2_Channel = 0;  // empty text: not a number
  d.AutoStart = true;
  d.UserClose = false;
  // The column tells the state of the menu bar, so "Disabled" is the text that turns hiding on.
  d.HideMenu = true;
  d.ScreeBufferSize = 2000;
  d.PrintBufferSize = 500;
  d.FFBehavior = 0;
  d.StartScreenSize = 1;
  d.QTRScreenSize = 1;
  d.EchoPrint = 1;
  d.EchoPrinterID = "User Selectable";
  d.FilePath = "/srv/echo/";
  // Taken from the digits after "Custom:", while the two colours below are found by name.
  d.InputTextColor = 255;
  d.OutputTextColor = 0x00FF00;
  d.BackGroundColor = 0;
  d.Lyr2KBD_Type = 1;
  d.Lyr2KBD_Function = 1;
  d.Engineer_KBD_Map_File = "map.kbd";
  d.WindowTitle = kTyperTitle;
  d.AlwaysOntop = true;
  d.TesslyManaged = false;
  return d;
}

// Values that just miss a rule: a stray blank, a missing digit, an unknown word, a number too
// large. Nearly all of them fall back quietly to a default; only Screen_Buffer_Size raises an
// error that the loader reports.
Fields malformedRow() {
  return {{"Device_Type", "Lyr-2"},
          {"Kestra_Nem_IP_Address", "10.20.30.40"},
          {"Kestra_Nem_ID", "  spaced  "},
          {"Device_Title", "Ärger"},
          {"Port_Numbers", "ABC"},
          {"Screen_Buffer_Size", "99999999999"},
          {"Print_Buffer_Size", "12.5"},
          {"FileCapture_Path", ""},
          {"Workstation_ID", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
          {"Lyr2_Channel", " 7 "},
          {"FormFeed", "ignore for screen (send to printer)"},
          {"Startup_Screen_Size", "Mid Size"},
          {"QRT_Size_Quadrant", "4-lower right"},
          {"Echo_Print", "locked on"},
          {"Local_Printer", ""},
          {"Auto_Start", "Y"},
          {"User_Close", "yes"},
          {"Hide_Menu_Bar", "Enabled"},
          {"File_Capture", "on "},
          {"Tessly", true},
          {"AlWaysOnTop", false},
          {"ConfiguredWindowTitle", "x"},
          {"WindowHandle", std::int32_t{7}},
          {"Lyr2KBD_Function", "Gaf "},
          {"Lyr2KBD_Type", "Hex"},
          {"Input_Text_Color", "Teal"},
          {"Output_Text_Color", "custom:"},
          {"Background_Color", "Custom:99999999999"},
          {"Engineer_KBD_Map_File", ""}};
}

// Gives each test a configuration database with the thirteen rows and a fresh control. Tests that
// need another database state change the file or the registry themselves before they load.
class LoadEmulatorData : public InstallTest {
 protected:
  // The base class prepares the installation first, and the rows then go into the database at
  // config(). The order of the push_back calls fixes the IDs named at the top.
  void SetUp() override {
    InstallTest::SetUp();
    std::vector<Fields> rows;
    // The title repeats the type text, so a test can tell from DeviceTitle that the intended row
    // was read even where two types share a kind.
    for (const auto& [type, kind] : kDeviceRows) rows.push_back({{"Device_Type", type}, {"Device_Title", type}});
    rows.push_back({});  // every field without value
    Fields empty;
    for (const char* f : kTextFields) empty.emplace_back(f, "");
    rows.push_back(empty);
    rows.push_back(typerRow());
    rows.push_back(malformedRow());
    addRows(config(), "ConfigurationData", rows);
  }

  // Holds the control under test and the reports it raised. Reports add up over several loads, so
  // tests that need a clean list clear it or make a Recorded of their own.
  Recorded rec;
};

// The version and the product build do not come from a row: they answer before any load, the build
// with -1.
TEST_F(LoadEmulatorData, BeforeAnyLoadEveryPropertyIsZeroFalseOrEmpty) {
  EXPECT_EQ(rec.control.Data(), EmulatorData{});
  EXPECT_EQ(rec.control.DeviceType(), 0);
  EXPECT_EQ(rec.control.WorkStationID(), "");
  EXPECT_FALSE(rec.control.AutoStart());
  EXPECT_EQ(rec.control.KestraDataControlVersion(), "3.1.48");
  EXPECT_EQ(rec.control.GetEmulatorProductBuild(), -1);
}

// On success the return value is the row's ID and no report is raised.
TEST_F(LoadEmulatorData, AFullRowFillsEveryProperty) {
  EXPECT_EQ(rec.control.LoadEmulatorData("12:I/O TYPER"), kTyperRow);
  EXPECT_EQ(rec.control.Data(), typerData());
  EXPECT_THAT(rec.reports, IsEmpty());
  // The getters read the same values.
  EXPECT_EQ(rec.control.KestraIPAddress(), 0x0A141E28);
  EXPECT_EQ(rec.control.WindowTitle(), kTyperTitle);
  EXPECT_EQ(rec.control.TyperBeepBehavior(), 2);
  EXPECT_EQ(rec.control.InstallFolder(), installText);
}

// The ID is the text before the first colon, converted like any number: "12:I/O TYPER:more" gives
// "12", and the blanks around " 12 " do no harm.
TEST_F(LoadEmulatorData, CommandLinesTakeTheIdBeforeTheFirstColon) {
  struct Case {
    std::string commandLine;
    std::int32_t result;
    std::optional<std::int32_t> error;  // the lParam of the one report, when there is one
  };
  // There are three outcomes: the ID itself, -1 in silence (no colon, zero, negative or no such
  // row), and -1 with one report when the text is no number or does not fit. In the case with
  // "1\0002" the octal escape ends after three digits, so the text is 1, a null character, 2,
  // colon, x; the explicit length 5 keeps what follows the null.
  const std::vector<Case> cases = {
      {"12:I/O TYPER", 12, {}},
      {"12:", 12, {}},
      {"12:ANYTHING", 12, {}},  // the row's own device type counts
      {"12:I/O TYPER:more", 12, {}},
      {" 12 :x", 12, {}},
      {"12.5:x", 12, {}},     // rounded, a tie to the even number
      {"I/O TYPER", -1, {}},  // no colon: nothing opened
      {"", -1, {}},
      {"0:Lyr-2", -1, {}},
      {"99:...", -1, {}},  // no such row: the host reports it
      {"-3:x", -1, {}},
      {"ABC:x", -1, values::err::TypeMismatch},
      {":x", -1, values::err::TypeMismatch},
      {"1 2:x", -1, values::err::TypeMismatch},
      {std::string("1\0002:x", 5), -1, values::err::TypeMismatch},
      {"\xff\xfe:x", -1, values::err::TypeMismatch},
      {"99999999999:x", -1, values::err::Overflow},
  };
  // Each case gets its own control, so neither data nor reports from an earlier case can satisfy a
  // later check.
  for (const auto& c : cases) {
    Recorded r;
    EXPECT_EQ(r.control.LoadEmulatorData(c.commandLine), c.result) << c.commandLine;
    // Data is not compared for these cases, since some of them load a row and others do not.
    if (!c.error) {
      EXPECT_THAT(r.reports, IsEmpty()) << c.commandLine;
      continue;
    }
    // Stops the test when the count is wrong, because the next lines index the first report.
    ASSERT_EQ(r.reports.size(), 1u) << c.commandLine;
    EXPECT_EQ(r.reports[0].lParam, *c.error) << c.commandLine;
    // The number stands in the message as well as in lParam: a type mismatch ends in "-13-" before
    // the source line.
    EXPECT_THAT(r.reports[0].message, EndsWith(fmt::format("-{}-\r\nSource=Malvordata", *c.error)));
    EXPECT_EQ(r.control.Data(), EmulatorData{}) << c.commandLine;
  }
  // The full wording once, on a fresh control: it quotes both the rejected ID and the whole
  // command line.
  Recorded r;
  r.control.LoadEmulatorData("ABC:I/O TYPER");
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0].message,
            "The emulator ID 'ABC' of the command line 'ABC:I/O TYPER' is not a whole number: Type mismatch-13-\r\n"
            "Source=Malvordata");
}

// One control loads all nine rows in turn, so a type left over from the row before would show
// wherever the kinds differ.
TEST_F(LoadEmulatorData, EachDeviceTypeTextGivesItsKind) {
  for (std::size_t i = 0; i < kDeviceRows.size(); ++i) {
    const std::int32_t id = static_cast<std::int32_t>(i + 1);
    // Stops at a row that fails to load, as the checks below would otherwise read the previous
    // row's values.
    ASSERT_EQ(rec.control.LoadEmulatorData(fmt::format("{}:x", id)), id);
    EXPECT_EQ(rec.control.DeviceType(), kDeviceRows[i].second) << kDeviceRows[i].first;
    EXPECT_EQ(rec.control.DeviceTitle(), kDeviceRows[i].first);
  }
  EXPECT_THAT(rec.reports, IsEmpty());
}

// The default depends on the kind of field: -9999 for whole numbers, -1 for most option lists, the
// word NULL for texts and 0 for the address. Members not set here, such as AutoStart, are expected
// to stay false.
TEST_F(LoadEmulatorData, FieldsWithoutValueGiveEachRulesDefault) {
  ASSERT_EQ(rec.control.LoadEmulatorData(fmt::format("{}:x", kNullRow)), kNullRow);
  EmulatorData d;
  d.TyperBeepBehavior = 0;
  d.FileCapture = -1;
  d.WorkStationID = "NULL";  // not filled
  d.DeviceType = -1;
  d.DeviceTitle = "NULL";
  d.KestraIPAddress = 0;
  d.Kestra_Nem_ID = "NULL";
  // -9999 keeps a missing number apart from a text that is no number, which gives 0.
  d.PortNo = d.Lyr2_Channel = d.ScreeBufferSize = d.PrintBufferSize = -9999;
  d.FFBehavior = d.StartScreenSize = d.QTRScreenSize = d.EchoPrint = -1;
  d.EchoPrinterID = d.FilePath = d.Engineer_KBD_Map_File = d.WindowTitle = "NULL";
  // The three colours have defaults of their own, the same numbers that the options tests check as
  // kNoInputColor, kNoOutputColor and kNoBackgroundColor.
  d.InputTextColor = 0;
  d.OutputTextColor = 0xFF0000;
  d.BackGroundColor = 0xFFFFFF;
  // An option list need not fall back to -1: the keyboard type takes its first entry, 0, while the
  // keyboard use below takes -1.
  d.Lyr2KBD_Type = 0;
  d.Lyr2KBD_Function = -1;
  EXPECT_EQ(rec.control.Data(), d);
  EXPECT_THAT(rec.reports, IsEmpty());
}

// Set against the row without values, whole numbers turn from -9999 to 0, the address from 0 to
// -1, the colours from their defaults to -1, and the texts from NULL to empty.
TEST_F(LoadEmulatorData, EmptyTextsAreValuesNotMissingOnes) {
  ASSERT_EQ(rec.control.LoadEmulatorData(fmt::format("{}:x", kEmptyRow)), kEmptyRow);
  EmulatorData d;
  // An empty workstation ID is still filled, unlike a missing one.
  d.WorkStationID = std::string(25, ' ');
  d.DeviceType = -1;
  d.KestraIPAddress = -1;  // no groups
  d.PortNo = d.Lyr2_Channel = d.ScreeBufferSize = d.PrintBufferSize = 0;
  d.FileCapture = d.FFBehavior = d.StartScreenSize = d.QTRScreenSize = d.EchoPrint = -1;
  d.Lyr2KBD_Type = 0;
  d.Lyr2KBD_Function = -1;
  d.InputTextColor = d.OutputTextColor = d.BackGroundColor = -1;
  EXPECT_EQ(rec.control.Data(), d);
  EXPECT_THAT(rec.reports, IsEmpty());
}

// Two loads on one control are needed: the typer row first puts 2000 into the screen buffer size,
// so that a kept value can be told from a default. The second load still returns its ID, because
// one bad field does not fail the row.
TEST_F(LoadEmulatorData, AValueThatDoesNotConvertIsReportedAndKeepsTheEarlierValue) {
  ASSERT_EQ(rec.control.LoadEmulatorData("12:x"), kTyperRow);
  ASSERT_EQ(rec.control.LoadEmulatorData(fmt::format("{}:x", kMalformedRow)), kMalformedRow);
  EmulatorData d;
  d.TyperBeepBehavior = 7;
  d.FileCapture = -1;
  // 26 characters, one more than the fill width: the text is neither filled nor cut.
  d.WorkStationID = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  d.DeviceType = kLyr2;
  d.DeviceTitle = "Ärger";
  d.KestraIPAddress = -1;
  d.Kestra_Nem_ID = "  spaced  ";
  // "ABC" is no number and gives 0 without a report; only a number that is too large is reported.
  d.PortNo = 0;
  d.Lyr2_Channel = 7;
  // "Y" is not the whole word YES, so it counts as no.
  d.AutoStart = false;
  d.UserClose = true;
  d.HideMenu = false;
  d.ScreeBufferSize = 2000;  // too large for a Long: the typer row's value stays
  // 12.5 is a tie and goes to the even number, 12.
  d.PrintBufferSize = 12;
  d.FFBehavior = 1;
  d.StartScreenSize = 3;
  d.QTRScreenSize = 3;
  d.EchoPrint = 2;
  d.EchoPrinterID = "";
  d.FilePath = "";
  d.InputTextColor = -1;
  // "custom:" carries no number after the colon, so it counts as an unknown colour.
  d.OutputTextColor = -1;
  // A custom colour too large for a Long gives 0 without a report, unlike the buffer size above.
  d.BackGroundColor = 0;
  d.Lyr2KBD_Type = 0;
  // The blank after "Gaf" stops the match, which would have given 4.
  d.Lyr2KBD_Function = -1;
  d.Engineer_KBD_Map_File = "";
  d.WindowTitle = "x";
  d.AlwaysOntop = false;
  d.TesslyManaged = true;
  EXPECT_EQ(rec.control.Data(), d);
  EXPECT_THAT(rec.reports,
              ElementsAre(Report{
                  "Fill Data Structure Err=The value is out of range for its type-Checking_m_ScreeBufferSize", 6}));
}

// The typer row is loaded first so that there is something to keep. The return value of -1 is the
// only sign that the properties still belong to the earlier row.
TEST_F(LoadEmulatorData, AMissingRowLeavesThePropertiesAndRaisesNothing) {
  ASSERT_EQ(rec.control.LoadEmulatorData("12:I/O TYPER"), kTyperRow);
  EXPECT_EQ(rec.control.LoadEmulatorData("99:I/O TYPER"), -1);
  EXPECT_EQ(rec.control.Data(), typerData());
  EXPECT_THAT(rec.reports, IsEmpty());
}

TEST_F(LoadEmulatorData, AFieldMissingFromTheTableIsReportedAndTheOthersFilled) {
  // A configuration table without Lyr2_Channel.
  fs::remove(config());
  // A copy of the shared table description, so removing the column affects only this test.
  configdb::TableSpec table = *configdb::FindTable(configdb::ConfigurationTables(), "ConfigurationData");
  std::erase_if(table.columns, [](const configdb::ColumnSpec& c) { return c.name == "Lyr2_Channel"; });
  {
    db::Workspace ws = admin();
    db::Database database = ws.CreateDatabase(config().string());
    configdb::CreateTable(database, table);
    // Closed here, and the workspace after it, before addRows and the loader open the same file.
    database.Close();
    ws.Close();
  }
  Fields row = typerRow();
  // The row has to lose the field too, since the new table has no column to store it in.
  std::erase_if(row, [](const auto& f) { return f.first == "Lyr2_Channel"; });
  addRows(config(), "ConfigurationData", {row});

  // The table is new, so its single row has ID 1 instead of 12.
  ASSERT_EQ(rec.control.LoadEmulatorData("1:I/O TYPER"), 1);
  EmulatorData expected = typerData();
  expected.Lyr2_Channel = -9999;  // as if it had no value
  EXPECT_EQ(rec.control.Data(), expected);
  ASSERT_EQ(rec.reports.size(), 1u);
  // A column that does not exist is an error with a report, whereas a column without a value is
  // not, although both leave -9999.
  EXPECT_EQ(rec.reports[0].lParam, db::err::ItemNotFound);
  EXPECT_THAT(rec.reports[0].message, StartsWith("Fill Data Structure Err="));
  EXPECT_THAT(rec.reports[0].message, EndsWith("-Checking_m_Lyr2_Channel"));
}

// The factory throws in place of supplying a library. Only what depends on the library suffers:
// the user's name and the packing of the address.
TEST_F(LoadEmulatorData, WithoutTheApiLibraryTheAddressIsNotPacked) {
  Recorded r({}, []() -> std::unique_ptr<ApiLibrary> { throw values::RuntimeError(values::err::CannotCreateObject); });
  ASSERT_EQ(r.control.LoadEmulatorData("12:x"), kTyperRow);
  EXPECT_EQ(r.control.KestraIPAddress(), -1);
  EXPECT_EQ(r.control.PortNo(), 50020);  // the rest loads
  // The database location asks for the user's name, the loader for the packing.
  EXPECT_THAT(
      r.reports,
      ElementsAre(
          Report{"The object cannot be created-429-\r\nSource=Malvordata", 429},
          Report{"Fill Data Structure Err=The object cannot be created-Checking_m_KestraIPAddress", 429}));
  // The factory still throws, yet a row without an address gives 0 and not -1, so the default for
  // a missing value does not depend on the packing.
  r.reports.clear();
  ASSERT_EQ(r.control.LoadEmulatorData(fmt::format("{}:x", kNullRow)), kNullRow);
  EXPECT_EQ(r.control.KestraIPAddress(), 0);
}

// The cases build on each other's registry and files: the first selects the per-user database, so
// the later ones must set the shared one again before they replace its file.
TEST_F(LoadEmulatorData, DatabaseFailuresAreReportedInTheNumberedForm) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::int32_t firstError;
  };
  const std::vector<Case> cases = {
      // The per-user database, which this user has not got.
      {"missing file", [] { setRegistry(install::kDefaultDbKey, install::kDefaultDbValue, "FALSE"); },
       db::err::FileNotFound},
      {"empty table",
       [this] {
         setRegistry(install::kDefaultDbKey, install::kDefaultDbValue, "TRUE");
         fs::remove(config());
         // A database with its tables but no rows: the file opens, and the failure is that there
         // is no current record.
         configdb::CreateConfigurationDatabase(config().string(), "stamp");
       },
       db::err::NoCurrentRecord},
      {"not a database",
       [this] {
         setRegistry(install::kDefaultDbKey, install::kDefaultDbValue, "TRUE");
         fs::remove(config());
         // The unnamed stream is destroyed at the end of the statement, so the text is written and
         // the file closed before the load.
         std::ofstream(config()) << "this is no database, only some text long enough to be read as a header";
       },
       db::err::UnrecognizedFormat},
  };
  // Matches a whole message such as "...-429-\r\nSource=Malvordata". The class [\s\S] is used
  // because a dot does not match line breaks.
  const std::regex numbered(R"([\s\S]*-\d+-\r\nSource=\S+)");
  for (const auto& c : cases) {
    c.arrange();
    Recorded r;
    EXPECT_EQ(r.control.LoadEmulatorData("12:I/O TYPER"), -1) << c.name;
    ASSERT_FALSE(r.reports.empty()) << c.name;
    // Only the first report has a fixed number; any that follow need only keep the numbered form.
    EXPECT_EQ(r.reports[0].lParam, c.firstError) << c.name;
    for (const auto& report : r.reports) EXPECT_TRUE(std::regex_match(report.message, numbered)) << report;
    EXPECT_EQ(r.control.Data(), EmulatorData{}) << c.name;
  }
}

TEST_F(LoadEmulatorData, AnUnknownInstallFolderNeverOpensADatabaseBesideTheProgram) {
  // Each case runs in a folder that holds a configuration database where
  // the relative path would find it.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    // Chosen so that a relative path would succeed: without a prefix, Bin/MalvorDB.mdb is found
    // from the install folder, and with the prefix "install/" from its parent.
    fs::path folder;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"no key", [] { deleteRegistryKey("SOFTWARE\\BRAKMOOR\\Vor", "INSTALLPATH"); }, install,
       "registry key SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH is missing"},
      {"no value",
       [] {
         // Setting a value named Other afterwards creates the key again, so the key exists but has
         // no PATH.
         deleteRegistryKey("SOFTWARE\\BRAKMOOR\\Vor", "INSTALLPATH");
         setRegistry(install::kInstallPathKey, "Other", "x");
       },
       install, "has no value PATH"},
      {"relative", [] { setRegistry(install::kInstallPathKey, install::kInstallPathValue, "install/"); }, scratch(),
       "'install/' is not an absolute folder"},
  };
  for (const auto& c : cases) {
    c.arrange();
    Recorded r;
    // The database within reach holds row 12, so opening it would return 12 here; -1 and the
    // unchanged data show that it was left alone.
    inFolder(c.folder, [&] { EXPECT_EQ(r.control.LoadEmulatorData("12:I/O TYPER"), -1) << c.name; });
    ASSERT_FALSE(r.reports.empty()) << c.name;
    EXPECT_EQ(r.reports[0].lParam, db::err::InvalidPath) << c.name;
    EXPECT_THAT(r.reports[0].message, HasSubstr(c.says)) << c.name;
    EXPECT_THAT(r.reports[0].message, HasSubstr("MalvorDB.mdb' cannot be found")) << c.name;
    EXPECT_EQ(r.control.Data(), EmulatorData{}) << c.name;
  }
}

// ---- the database location ----------------------------------------------------------

struct NamedUser : ApiLibrary {
  // A fixed name makes the per-user file name predictable: VorDB_alice.mdb.
  std::string GetUserName() override { return "alice"; }
  std::int32_t GetKestraIPAddress(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override { return 0; }
};

// Only the exact text TRUE selects the shared database. "True", "FALSE" and a missing key all lead
// to the user's own, so letter case counts here, unlike in the option texts of a row.
TEST_F(LoadEmulatorData, TheDatabaseIsTheSharedOneOrTheUsersOwn) {
  const ApiLibraryFactory alice = [] { return std::make_unique<NamedUser>(); };
  struct Case {
    std::optional<std::string> choice;  // nothing: no DEFAULTDB key
    std::string file;
  };
  const std::vector<Case> cases = {{"TRUE", "Bin/MalvorDB.mdb"},
                                   {"FALSE", "Bin/VorDB_alice.mdb"},
                                   {"True", "Bin/VorDB_alice.mdb"},
                                   {std::nullopt, "Bin/VorDB_alice.mdb"}};
  for (const auto& c : cases) {
    if (c.choice) {
      setRegistry(install::kDefaultDbKey, install::kDefaultDbValue, *c.choice);
    } else {
      deleteRegistryKey("SOFTWARE\\BRAKMOOR\\Vor", "DEFAULTDB");
    }
    Recorded r({}, alice);
    EXPECT_EQ(r.control.GetUSERidFullDatabasePATH(), installText + c.file);
    EXPECT_THAT(r.reports, IsEmpty());
  }
  // Without the API library the user's name is missing, and that is said.
  setRegistry(install::kDefaultDbKey, install::kDefaultDbValue, "FALSE");
  Recorded r({}, []() -> std::unique_ptr<ApiLibrary> { throw values::RuntimeError(values::err::CannotCreateObject); });
  // The path is still returned, with nothing where the name belongs.
  EXPECT_EQ(r.control.GetUSERidFullDatabasePATH(), installText + "Bin/VorDB_.mdb");
  EXPECT_THAT(r.reports, ElementsAre(Report{"The object cannot be created-429-\r\nSource=Malvordata", 429}));
}

// ---- the tool -------------------------------------------------------------------------

using ToolRun = vor::testsupport::ProgramRun;

// Runs the installed tool as a process of its own, so tests see only its exit code, its output and
// its error text.
ToolRun kestradump(const std::vector<std::string>& args) {
  return vor::testsupport::runProgram(vor::testsupport::installedProgram("kestradump"), args);
}

// Exit code 0 means a row was loaded, 1 that the load returned -1, and 2 that the number of
// arguments was wrong.
TEST_F(LoadEmulatorData, KestradumpPrintsWhatAProgramGets) {
  const ToolRun typer = kestradump({"12:I/O TYPER"});
  EXPECT_EQ(typer.exitCode, 0) << typer.err;
  EXPECT_EQ(typer.err, "");
  // The closing line break in each text pins the end of the value, so "DeviceType=0" cannot match
  // a longer number. The address is shown both ways: 10, 20, 30 and 40 packed make 169090600.
  for (const std::string& line : std::vector<std::string>{
           "LoadEmulatorData=12\n", "Database=" + installText + "Bin/MalvorDB.mdb\n", "DeviceType=0\n",
           "WorkStationID=\"WS1                      \"\n", "KestraIPAddress=169090600 (0x0A141E28)\n",
           "OutputTextColor=65280 (0x0000FF00)\n", "AlwaysOntop=True\n", "PortNo=50020\n",
           "WindowTitle=\"" + kTyperTitle + "\"\n", "KestraDataControlVersion=\"3.1.48\"\n"})
    EXPECT_THAT(typer.out, HasSubstr(line));

  // A missing row is told only by the exit code and the -1, with no error text, just as the
  // control raises no report.
  const ToolRun missing = kestradump({"99:..."});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.out, StartsWith("LoadEmulatorData=-1\n"));
  EXPECT_EQ(missing.err, "");

  const ToolRun bad = kestradump({"ABC:x"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_THAT(bad.err, HasSubstr("GetErr 13: The emulator ID 'ABC' of the command line 'ABC:x' is not a whole number"));
  // The line break inside the message is printed as " | ", which keeps a report on one line.
  EXPECT_THAT(bad.err, HasSubstr("-13- | Source=Malvordata"));

  EXPECT_EQ(kestradump({}).exitCode, 2);
  EXPECT_EQ(kestradump({"1:x", "2:x"}).exitCode, 2);
}

}  // namespace
}  // namespace vor::kestra
