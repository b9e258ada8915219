// The Lyr2 operator's tables over a database built here, the station key
// numbers and the request rules of keys and buttons.
#include "display_station/common/lyr2_operator.h"
#include "display_station/common/lyr2_panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "configurator/common/config_schema.h"
#include "display_station/controls/zandorview/ly2_cell.h"
#include "platform/db/tests/db_test_support.h"
#include "platform/values/errors.h"

namespace vor::station {
namespace {

using db::testing::field;
using values::Variant;
using Fields = std::vector<std::pair<const char*, Variant>>;

// Fixture that builds a fresh database file with the four tables, fills them through add, colours
// and toolbar, and reads them back through a ButtonDataBase of its own in load. What the read
// yields lands in tables, hidden and logged, where the cases check it.
class Lyr2OperatorRules : public ::testing::Test {
 public:  // the cases' lambdas reach in
  void SetUp() override {
    path = (db::testing::scratchFolder() / "MalvorDB.mdb").string();
    ws = db::testing::adminWorkspace();
    database = ws.CreateDatabase(path);
    // The code fields hold text here, so that a code that is no number can
    // be stored.
    table("Buttons", {field("ButtonNumber", db::dbLong), field("ButtonCaption", db::dbText, 50),
                      field("StringToSend", db::dbText, 50), field("ToolTip", db::dbText, 100),
                      field("FunctionCode", db::dbText, 20)});
    table("FunctionKeys", {field("keycodereference", db::dbLong), field("FunctionKey_Text", db::dbText, 50),
                           field("FunctionCode", db::dbText, 20)});
    table("OperatorToolbarVisible", {field("Button", db::dbLong), field("Visible", db::dbBoolean)});
    table("Lyr2PrintColorMap", {field("ColorName", db::dbText, 20), field("ColorValue", db::dbLong)});
  }

  // Takes each field by value because AllowZeroLength has to be set before the field is appended,
  // and the caller's list is const. The definition joins TableDefs last, once its fields are
  // complete.
  void table(const char* name, const std::vector<db::FieldDef>& fields) {
    db::TableDef td = database.CreateTableDef(name);
    for (auto f : fields) {
      f.AllowZeroLength = true;
      td.Fields().Append(f);
    }
    database.TableDefs().Append(td);
  }

  // Writes one row. Columns that values does not name are left unset and read back as Null, which
  // the cases use to store a button without a caption, code or number.
  void add(const char* name, const Fields& values) {
    db::Recordset rs = database.OpenRecordset(name, db::dbOpenTable);
    rs.AddNew();
    for (const auto& [f, v] : values) rs.Fields(f) = v;
    rs.Update();
    rs.Close();
  }

  // Row i holds 0x10 + i, so row 3 is 0x13 and row 15 is 0x1F, and a checked colour tells which
  // row it came from. The default negativeAt of -1 matches no row.
  void colours(int rows, int negativeAt = -1) {
    for (int i = 0; i < rows; ++i)
      add("Lyr2PrintColorMap", {{"ColorName", Variant("c" + std::to_string(i))},
                                {"ColorValue", Variant(static_cast<std::int32_t>(i == negativeAt ? -1 : 0x10 + i))}});
  }

  // The Button column counts from 1 while the positions in hidden count from 0: position 8 is the
  // row with Button 9. The parameter hides the fixture's member of the same name, which collects
  // what the read reports.
  void toolbar(int rows, std::set<int> hidden = {}) {
    for (int i = 0; i < rows; ++i)
      add("OperatorToolbarVisible", {{"Button", Variant(static_cast<std::int32_t>(i + 1))},
                                     {"Visible", hidden.count(i) ? Variant(false) : Variant(true)}});
  }

  // Opens, reads and closes as the station does; true when the open held.
  bool load(bool engineer = false) {
    ButtonDataBase base([this](const std::string& t) { logged.push_back(t); });
    if (!base.Open([this] { return path; })) return false;
    // Read fills the fixture's tables in place, so a second load in the same test works on top of
    // the first one's result.
    base.Read(tables, engineer, [this](int k) { hidden.push_back(k); });
    base.Close();
    return true;
  }

  // Counts messages that contain text anywhere, so a case can match a message without its whole
  // wording.
  int loggedWith(const std::string& text) const {
    return static_cast<int>(std::count_if(logged.begin(), logged.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }

  std::string path;
  db::Workspace ws;
  db::Database database;
  ButtonTables tables;
  std::vector<int> hidden;
  std::vector<std::string> logged;
};

TEST_F(Lyr2OperatorRules, TablesAsTheStationReadsThem) {
  // One round of the loop below: rows fills the emptied tables, engineer is passed to the read,
  // and check looks at the result.
  struct Case {
    const char* name;
    std::function<void(Lyr2OperatorRules&)> rows;
    bool engineer;
    std::function<void(Lyr2OperatorRules&)> check;
  };
  const Case cases[] = {
      {"codes and Null texts",
       [](Lyr2OperatorRules& t) {
         t.add("Buttons", {{"ButtonNumber", Variant(1)}, {"ButtonCaption", Variant("One")}, {"StringToSend", Variant("XX1")},
                           {"ToolTip", Variant("first")}, {"FunctionCode", Variant("12")}});
         // "F1" is no number, and the next row has no code at all; both must come out as -1
         // without a log entry, while the missing texts become a single blank.
         t.add("Buttons", {{"ButtonNumber", Variant(2)}, {"FunctionCode", Variant("F1")}});
         t.add("Buttons", {{"ButtonNumber", Variant(3)}});
         t.add("FunctionKeys", {{"keycodereference", Variant(48)}, {"FunctionCode", Variant("130")}});
         t.colours(16);
         t.toolbar(22);
       },
       false,
       [](Lyr2OperatorRules& t) {
         // ButtonNumber counts from 1 and the array from 0, so button 1 is buttons[0].
         EXPECT_EQ(t.tables.buttons[0], (UserButton{"One", "first", 12, "XX1"}));
         EXPECT_EQ(t.tables.buttons[1], (UserButton{" ", " ", -1, " "}));
         EXPECT_EQ(t.tables.buttons[2].FunctionCode, -1);
         EXPECT_EQ(*t.tables.keys.entry(48), (FunctionKeyEntry{" ", 130}));
         // No row names button 4, so its entry keeps the default and does not get the blanks and
         // -1 of a row full of Nulls.
         EXPECT_EQ(t.tables.buttons[3], UserButton{});
         // The streamed message is evaluated only when the expectation fails, so front() is not
         // called on an empty log.
         EXPECT_TRUE(t.logged.empty()) << t.logged.front();
       }},
      {"a later row of the same button wins",
       [](Lyr2OperatorRules& t) {
         t.add("Buttons", {{"ButtonNumber", Variant(5)}, {"ButtonCaption", Variant("early")}, {"FunctionCode", Variant("1")}});
         t.add("Buttons", {{"ButtonNumber", Variant(5)}, {"ButtonCaption", Variant("late")}, {"FunctionCode", Variant("2")}});
         t.colours(16);
         t.toolbar(22);
       },
       false,
       [](Lyr2OperatorRules& t) {
         EXPECT_EQ(t.tables.buttons[4].Caption, "late");
         EXPECT_EQ(t.tables.buttons[4].FunctionCode, 2);
       }},
      {"a negative colour is black",
       [](Lyr2OperatorRules& t) {
         t.colours(16, 3);
         t.toolbar(22);
       },
       false,
       [](Lyr2OperatorRules& t) {
         // A failed ASSERT inside a lambda leaves only that lambda. It guards the dereferences
         // below, but the remaining cases still run.
         ASSERT_TRUE(t.tables.printColors);
         EXPECT_EQ((*t.tables.printColors)[3], 0u);
         EXPECT_EQ((*t.tables.printColors)[15], 0x1Fu);
       }},
      {"ten colour rows leave six blacks and say so",
       [](Lyr2OperatorRules& t) {
         t.add("Buttons", {{"ButtonNumber", Variant(1)}});
         t.add("FunctionKeys", {{"keycodereference", Variant(1)}});
         t.colours(10);
         t.toolbar(22);
       },
       false,
       [](Lyr2OperatorRules& t) {
         const PrintColorMap& map = *t.tables.printColors;
         EXPECT_EQ(map[9], 0x19u);
         EXPECT_TRUE(std::all_of(map.begin() + 10, map.end(), [](std::uint32_t c) { return c == 0; }));
         // Each of the six reads past the end, and each move past it.
         EXPECT_EQ(t.loggedWith(" Lyr2 Error Reading Database =  3021"), 12);
       }},
      {"an engineer sees every operator button",
       [](Lyr2OperatorRules& t) {
         t.colours(16);
         // Three positions are set to No, the first and last among them, so an empty hidden list
         // shows that the engineer flag overrides the table.
         t.toolbar(22, {0, 8, 21});
       },
       true, [](Lyr2OperatorRules& t) { EXPECT_TRUE(t.hidden.empty()); }},
      {"a non-engineer loses the positions set to No",
       [](Lyr2OperatorRules& t) {
         t.colours(16);
         t.toolbar(22, {8, 21});
       },
       false, [](Lyr2OperatorRules& t) { EXPECT_EQ(t.hidden, (std::vector<int>{8, 21})); }},
      {"rows naming no button or key change nothing",
       [](Lyr2OperatorRules& t) {
         // 0 and 25 lie just outside the valid button numbers 1 to 24.
         for (int n : {0, 25})
           t.add("Buttons", {{"ButtonNumber", Variant(n)}, {"ButtonCaption", Variant("out")}, {"FunctionCode", Variant("7")}});
         t.add("Buttons", {{"ButtonCaption", Variant("no number")}});
         for (int n : {0, 49, -3})
           t.add("FunctionKeys", {{"keycodereference", Variant(n)}, {"FunctionKey_Text", Variant("out")}, {"FunctionCode", Variant("7")}});
         t.colours(16);
         t.toolbar(22);
       },
       false,
       [](Lyr2OperatorRules& t) {
         EXPECT_TRUE(std::all_of(t.tables.buttons.begin(), t.tables.buttons.end(), [](const UserButton& b) { return b == UserButton{}; }));
         for (int n = 1; n <= kFunctionKeys; ++n) EXPECT_EQ(*t.tables.keys.entry(n), FunctionKeyEntry{}) << n;
         // Three button rows and three key rows, one message each; an exact total also rules out
         // any further errors.
         EXPECT_EQ(t.logged.size(), 6u);
         EXPECT_EQ(t.loggedWith("Buttons row with ButtonNumber 25 names no button"), 1);
         EXPECT_EQ(t.loggedWith("Buttons row with ButtonNumber Null names no button"), 1);
         EXPECT_EQ(t.loggedWith("FunctionKeys row with keycodereference 49 names no key"), 1);
       }},
      {"a code that does not fit a key is a read error",
       [](Lyr2OperatorRules& t) {
         t.add("FunctionKeys", {{"keycodereference", Variant(2)}, {"FunctionKey_Text", Variant("big")}, {"FunctionCode", Variant("70000")}});
         t.add("Buttons", {{"ButtonNumber", Variant(24)}, {"FunctionCode", Variant("70000")}});
         t.colours(16);
         t.toolbar(22);
       },
       false,
       [](Lyr2OperatorRules& t) {
         // The text was stored before the code failed, so the entry is half filled: "big" from the
         // row and the 0 it had before.
         EXPECT_EQ(*t.tables.keys.entry(2), (FunctionKeyEntry{"big", 0}));
         // The same 70000 fits a button's wider code field, so the single message below comes from
         // the key row alone.
         EXPECT_EQ(t.tables.buttons[23].FunctionCode, 70000);
         EXPECT_EQ(t.logged, (std::vector<std::string>{" Lyr2 Error Reading Database =  6"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    database.BeginTrans();  // one write for the whole fixture
    for (const char* name : {"Buttons", "FunctionKeys", "OperatorToolbarVisible", "Lyr2PrintColorMap"}) {
      db::Recordset rs = database.OpenRecordset(name, db::dbOpenTable);
      // Deletes from the front until the table is empty, because the cases share one database and
      // rows of an earlier case would otherwise be read again.
      while (rs.RecordCount() > 0) {
        rs.MoveFirst();
        rs.Delete();
      }
      rs.Close();
    }
    // Read leaves entries alone that no row names, so results of the previous case would survive
    // without this reset.
    tables = {};
    hidden.clear();
    logged.clear();
    c.rows(*this);
    // load opens the file by its path on its own, so the rows have to be committed first.
    database.CommitTrans();
    ASSERT_TRUE(load(c.engineer));
    c.check(*this);
  }
}

// Pins that a second read merges into the tables: a deleted row leaves its key as it was, and a
// changed row replaces its entry.
TEST_F(Lyr2OperatorRules, AReloadKeepsWhatARowNoLongerSays) {
  add("FunctionKeys", {{"keycodereference", Variant(5)}, {"FunctionKey_Text", Variant("XX15")}, {"FunctionCode", Variant("9")}});
  add("FunctionKeys", {{"keycodereference", Variant(6)}, {"FunctionKey_Text", Variant("ABC")}, {"FunctionCode", Variant("24")}});
  colours(16);
  toolbar(22);
  ASSERT_TRUE(load());
  db::Recordset rs = database.OpenRecordset("FunctionKeys", db::dbOpenTable);
  rs.MoveFirst();
  rs.Delete();
  // After Delete the removed row is still the current one; the move is needed to reach the row of
  // key 6 before Edit.
  rs.MoveNext();
  rs.Edit();
  rs.Fields("FunctionKey_Text") = Variant("DEF");
  rs.Update();
  rs.Close();
  ASSERT_TRUE(load());
  EXPECT_EQ(*tables.keys.entry(5), (FunctionKeyEntry{"XX15", 9}));
  EXPECT_EQ(*tables.keys.entry(6), (FunctionKeyEntry{"DEF", 24}));
}

// Open reports each failing step on its own and still returns false. With one table gone, the
// other steps succeed and a single message remains.
TEST_F(Lyr2OperatorRules, AFailedOpenSaysWhichStepsFailed) {
  database.TableDefs().Delete("OperatorToolbarVisible");
  ButtonDataBase base([this](const std::string& t) { logged.push_back(t); });
  EXPECT_FALSE(base.Open([this] { return path; }));
  EXPECT_EQ(logged, (std::vector<std::string>{" Lyr2 Error Opening DataBase =  3011"}));
  logged.clear();
  // The lambda needs its return type spelled out, since a body that only throws would be deduced
  // as void and not convert to a path source. Without a path the later steps fail too, which gives
  // six messages.
  EXPECT_FALSE(base.Open([]() -> std::string { throw values::RuntimeError(5); }));
  // The path, the database and the four tables.
  EXPECT_EQ(loggedWith(" Lyr2 Error Opening DataBase = "), 6);
  EXPECT_EQ(logged.front(), " Lyr2 Error Opening DataBase =  5");
}

TEST_F(Lyr2OperatorRules, StationKeyNumbersAndRequests) {
  // The pairs sit at the edges of each run of numbers: 1 to 36 add 31 (36 gives 67), 37 to 48 add
  // 43, 49 and 50 add 51, 51 to 60 add 53, and 128 to 255 stay as they are. Blanks around the
  // number are ignored; anything else gives 0.
  struct Key {
    const char* text;
    std::int16_t code;
  };
  for (const Key& k : {Key{"1", 32}, Key{" 36 ", 67}, Key{"37", 80}, Key{"48", 91}, Key{"49", 100}, Key{"50", 101},
                       Key{"51", 104}, Key{"60", 113}, Key{"61", 0}, Key{"127", 0}, Key{"128", 128}, Key{"255", 255},
                       Key{"256", 0}, Key{"0", 0}, Key{"-5", 0}, Key{"ABC", 0}, Key{"", 0}, Key{"70000", 0}})
    EXPECT_EQ(FunctionKeyNumberToCode(k.text), k.code) << '"' << k.text << '"';

  // Key codes 112 to 123 give entries 1 to 12, and shift 1, 2 or 4 adds 12, 24 or 36, so 123 with
  // shift 4 is 12 + 36 = 48. Combined shifts such as 3 and codes outside the range give 0, no
  // entry.
  struct Press {
    std::int16_t keyCode, shift;
    int entry;
  };
  for (const Press& p : {Press{112, 0, 1}, Press{123, 0, 12}, Press{112, 1, 13}, Press{112, 2, 25}, Press{123, 4, 48},
                         Press{112, 3, 0}, Press{111, 0, 0}, Press{124, 0, 0}})
    EXPECT_EQ(FunctionKeyNumber(p.keyCode, p.shift), p.entry) << p.keyCode << "/" << p.shift;

  // What a key or button press should turn into. When send is false the remaining columns are only
  // fillers.
  struct Request {
    const char* what;
    OperatorRequest got;
    bool send;
    std::uint8_t fc;
    bool cursorLine;
    const char* text;
  };
  // Code 256 takes the station key number from the text: "5" gives 5 + 31 = 36, and a number that
  // maps to 0 sends nothing. Other codes keep their low byte, so 300 becomes 300 - 256 = 44. A
  // blank text asks for the cursor line on function keys and user buttons, but a panel button
  // sends a lone blank as text and only an empty tag means the cursor line.
  const Request requests[] = {
      {"key with a text", FunctionKeyRequest({"XX15", 9}), true, 9, false, "XX15"},
      {"key with a blank text", FunctionKeyRequest({"  ", 130}), true, 130, true, ""},
      {"key not configured", FunctionKeyRequest({"XX15", -1}), false, 0, false, ""},
      {"station key 5", FunctionKeyRequest({"5", 256}), true, 36, true, ""},
      {"station key 0", FunctionKeyRequest({"0", 256}), false, 0, false, ""},
      {"station key 61", FunctionKeyRequest({"61", 256}), false, 0, false, ""},
      {"station key ABC", FunctionKeyRequest({"ABC", 256}), false, 0, false, ""},
      {"panel tag", PanelButtonRequest(9, "XX15"), true, 9, false, "XX15"},
      {"panel without tag", PanelButtonRequest(78, ""), true, 78, true, ""},
      {"panel tag of a blank", PanelButtonRequest(24, " "), true, 24, false, " "},
      {"user button tag of a blank", UserButtonRequest(24, " "), true, 24, true, ""},
      {"user button code 300", UserButtonRequest(300, "ABC"), true, 44, false, "ABC"},
      {"user button without code", UserButtonRequest(-1, "ABC"), false, 0, false, ""},
      {"user button station key", UserButtonRequest(256, "37"), true, 80, true, ""},
  };
  for (const Request& r : requests) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.got.send, r.send);
    // The other fields of a request that is not sent are left unchecked.
    if (!r.send) continue;
    EXPECT_EQ(r.got.fc, r.fc);
    EXPECT_EQ(r.got.cursorLine, r.cursorLine);
    EXPECT_EQ(r.got.text, r.text);
  }
}

}  // namespace
}  // namespace vor::station

namespace vor::station {
namespace {

// A station on a newly made configuration database prints every colour of
// its screen as the colour it shows: print colour i is display colour i.
TEST(PrintColourMapOfANewDatabase, PrintsEachColourAsItself) {
  const std::string path = (db::testing::scratchFolder() / "MalvorDB.mdb").string();
  configdb::CreateConfigurationDatabase(path, "2026-12-13 10:00:00");
  std::vector<std::string> logged;
  ButtonDataBase base([&](const std::string& t) { logged.push_back(t); });
  ASSERT_TRUE(base.Open([&] { return path; }));
  ButtonTables tables;
  // Reads as an engineer with a callback that does nothing, since only the colours matter here.
  base.Read(tables, true, [](int) {});
  base.Close();
  EXPECT_TRUE(logged.empty()) << logged.front();
  ASSERT_TRUE(tables.printColors.has_value());
  // Compares with the screen's own table instead of literal values, so a change to either the new
  // database's colours or the display's alone fails here.
  for (std::size_t i = 0; i < zandorview::kColorTable.size(); ++i)
    EXPECT_EQ((*tables.printColors)[i], zandorview::kColorTable[i]) << "colour " << i;
}

}  // namespace
}  // namespace vor::station
