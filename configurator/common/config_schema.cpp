/*
 * Holds the layouts of the configuration, node address and catalog databases as lists of table
 * specs and builds new files from them. Each list is made at the first request and then shared as
 * one constant copy. The three file-creating functions at the end hand their list to a common
 * builder, which turns specs into tables and, for the configuration database alone, fills them
 * with start rows in a second pass. The same specs can be looked up by table name, and names are
 * compared without regard to ASCII letter case.
 */
#include "configurator/common/config_schema.h"

#include "platform/values/dates.h"
#include "platform/values/format.h"

#include <algorithm>

namespace vor::configdb {

using db::DataType;
using values::Variant;

namespace {

// Texts the programs write are of any length up to the engine's 255, and
// many are legitimately empty (a Lyr-2 row has no echo folder or buffer
// sizes), so the columns of the installed tables take zero-length text.
ColumnSpec text(std::string name, int size = 255) {
  // The values are positional: name, type, size, attributes, required, zero-length allowed,
  // default. A member inserted into the middle of ColumnSpec would shift their meaning in each of
  // these helpers.
  return ColumnSpec{std::move(name), DataType::Text, size, 0, false, true, {}};
}
ColumnSpec memo(std::string name) { return ColumnSpec{std::move(name), DataType::Memo, 0, 0, false, true, {}}; }
ColumnSpec longField(std::string name) { return ColumnSpec{std::move(name), DataType::Long, 0, 0, false, false, {}}; }
ColumnSpec autoNumber(std::string name) {
  // The engine numbers this field when a row is added, which is why DefaultRows leaves Button and
  // KeyCodeReference out of its rows.
  return ColumnSpec{std::move(name), DataType::Long, 0, db::dbAutoIncrField, false, false, {}};
}
ColumnSpec yesNo(std::string name) { return ColumnSpec{std::move(name), DataType::Boolean, 0, 0, false, false, {}}; }
ColumnSpec dateTime(std::string name) { return ColumnSpec{std::move(name), DataType::Date, 0, 0, false, false, {}}; }

// The two flags at the end are primary and unique, in that order; plainIndex clears both, so its
// field may repeat from row to row.
IndexSpec primaryKey(std::string field) { return IndexSpec{"PrimaryKey", {std::move(field)}, true, true}; }
IndexSpec plainIndex(std::string name, std::string field) { return IndexSpec{std::move(name), {std::move(field)}, false, false}; }

std::vector<TableSpec> makeConfigurationTables() {
  std::vector<TableSpec> t;

  // The device editor writes Port_Numbers, the buffer sizes and the Lyr-2
  // channel from its text boxes, and stores the empty text in them for the
  // device types that have none; the Lyr-2 station keeps its toolbar state
  // in the buffer sizes and FormFeed. Readers convert them to numbers, so
  // they are text columns.
  ColumnSpec directive = longField("DirectiveIDReference");
  // The default must be set before the push_back below, because the column list takes a copy of
  // this spec; a later change here would not reach the table.
  directive.defaultValue = Variant(std::int32_t{0});  // "no schedule" until the editor gives one
  t.push_back({"ConfigurationData",
               {autoNumber("EmulatorID"),
                text("Device_Type"),
                text("Kestra_Nem_IP_Address", 15),
                text("Kestra_Nem_ID"),
                text("Device_Title"),
                text("Port_Numbers"),
                text("Screen_Buffer_Size"),
                text("Print_Buffer_Size"),
                text("FileCapture_Path"),
                text("Workstation_ID"),
                text("Lyr2_Channel"),
                text("FormFeed"),
                text("Startup_Screen_Size"),
                text("QRT_Size_Quadrant"),
                text("Echo_Print"),
                text("Local_Printer"),
                text("Auto_Start"),
                text("User_Close"),
                text("Hide_Menu_Bar"),
                text("File_Capture"),
                yesNo("Tessly"),
                yesNo("AlWaysOnTop"),
                text("ConfiguredWindowTitle"),
                longField("WindowHandle"),
                text("Lyr2KBD_Function"),
                text("Lyr2KBD_Type"),
                directive,
                text("Input_Text_Color"),
                text("Output_Text_Color"),
                text("Background_Color"),
                text("Engineer_KBD_Map_File")},
               {primaryKey("EmulatorID"), plainIndex("DirectiveIDReference", "DirectiveIDReference")}});

  // The executive compares the current start time and date as date values;
  // the editor's "h:mm:ss AM" and "m/d/yyyy" texts convert on assignment.
  // "AssociatedIDDirective" is not unique: the upgrade tool repairs
  // duplicates that older files hold.
  t.push_back({"FileTransferSchedule",
               {autoNumber("FileTransferID"),
                text("AssociatedIDDirective"),
                text("KestraNemid"),
                text("Kestra_Nem_IP_Address"),
                text("FTPortNumber"),
                text("DirectiveFilePath"),
                longField("DirectiveFileReference"),
                longField("CountMinutes"),
                longField("CountHours"),
                longField("MinutePulse"),
                longField("EveryTimeAmout"),
                longField("EveryTimeUnits"),
                longField("DayNumberOfEveryMonth"),
                longField("DayOfWeek"),
                longField("FileTransferDeviceTitle"),
                longField("StartTimeHour"),
                longField("StartTimeMinute"),
                longField("StartTimeAMPM"),
                dateTime("CurrentStartTime"),
                longField("StartDateMonth"),
                longField("StartDateDay"),
                longField("StartDateYear"),
                dateTime("CurrentStartDate"),
                yesNo("TransferActivate"),
                longField("DayofWeekSunday"),
                longField("DayofWeekMonday"),
                longField("DayofWeekTuesday"),
                longField("DayofWeekWednesday"),
                longField("DayofWeekThursday"),
                longField("DayofWeekFriday"),
                longField("DayofWeekSaturday"),
                longField("WeekofMonthFirst"),
                longField("WeekofMonthSecond"),
                longField("WeekofMonthThird"),
                longField("WeekofMonthFourth"),
                longField("WeekofMonthLast"),
                longField("RepeatIntervalType"),
                yesNo("CurrentlyRunning"),
                yesNo("OneShotComplete"),
                yesNo("RunThisDayofWeek"),
                yesNo("RunThisWeekofMonth"),
                yesNo("RunThisDayOfMonth"),
                longField("CurrentDayofWeek"),
                longField("CurrentWeekofMonth"),
                longField("CurrentMonthRun")},
               {primaryKey("FileTransferID"), plainIndex("AssociatedIDDirective", "AssociatedIDDirective")}});

  // The group name is the table's primary key, so the zero-length text that text() allows is
  // switched off for it.
  ColumnSpec group = text("EngineerGroup");
  group.allowZeroLength = false;
  t.push_back({"SecurityGroup", {group}, {primaryKey("EngineerGroup")}});

  // The tables the 2.2.10 and 2.2.11 upgrades create have no index and take
  // the engine's defaults where the upgrade sets nothing.
  t.push_back({"OperatorToolbarVisible", {autoNumber("Button"), yesNo("Visible")}, {}});
  // The longest name in kLyr2PrintColorMap, "lMagenta", has 8 characters, well within the 20 given
  // here.
  ColumnSpec colorName = text("ColorName", 20);
  colorName.allowZeroLength = false;
  t.push_back({"Lyr2PrintColorMap", {colorName, longField("ColorValue")}, {}});

  t.push_back({"Buttons",
               {longField("ButtonNumber"), text("ButtonCaption"), text("StringToSend"), text("ToolTip"),
                longField("FunctionCode")},
               {}});
  // The key number is an ordinary long here but an auto-number in Ly1FunctionKeys, so DefaultRows
  // has to write 1 to 48 for this table and leaves the numbering of the other to the engine.
  t.push_back({"FunctionKeys", {longField("keycodereference"), text("FunctionKey_Text"), longField("FunctionCode")}, {}});
  t.push_back({"Ly1FunctionKeys", {autoNumber("KeyCodeReference"), text("FunctionKey_Text"), yesNo("Transmit")}, {}});
  t.push_back({"Version", {text("DBVersion"), text("LastUpDate")}, {}});

  // The legacy mark makes buildDatabase pass over this table in both of its loops, while FindTable
  // still finds it for code that compares an older file with the list.
  TableSpec keyboard{"KeyboardFileNames", {text("Keyboard_File_Name")}, {plainIndex("Keyboard_File_Name", "Keyboard_File_Name")}};
  keyboard.legacy = true;
  t.push_back(std::move(keyboard));
  return t;
}

std::vector<TableSpec> makeNodeAddressTables() {
  return {{"NemData", {autoNumber("NemDBid"), text("NemidDescription"), text("Nem_IP_Address")}, {primaryKey("NemDBid")}}};
}

// A catalog or media line is stored whole, however long the node made it.
std::vector<TableSpec> makeCatalogTables() {
  return {{"KestraCatalogItems",
           {memo("CataLogItem"), longField("CatNumber"), text("CatName"), text("CatPassword"), longField("CatPages"),
            longField("CatFileType"), longField("CatCreated"), longField("CatAccessed"), longField("CatWritten"),
            text("CatVolume"), dateTime("CatTimeStamp")},
           {}},
          {"MediaItems", {memo("MediaStastusItem"), dateTime("MediaTimeStamp"), longField("MediaIndex")}, {}}};
}

bool sameName(std::string_view a, std::string_view b) {
  // The sizes must be compared first: this form of std::equal reads as many characters from b as a
  // has and would run past the end of a shorter b. Only A to Z are folded, so the result does not
  // depend on the locale, and other bytes must match exactly.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Builds a file from `tables` (and their default rows) in one transaction,
// so that a failure leaves no half-filled tables behind in it.
void buildDatabase(const std::string& path, const std::vector<TableSpec>& tables, const std::string* stamp) {
  db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
  db::Database database = ws.CreateDatabase(path);
  // The file is created before the transaction starts, so a rollback takes back tables and rows
  // but not the file. createIfMissing allows for that by building in a scratch folder, which is
  // removed whatever the outcome.
  database.BeginTrans();
  try {
    for (const auto& table : tables) {
      if (!table.legacy) CreateTable(database, table);
    }
    // A null stamp means the file starts with empty tables. Otherwise rows go in only after the
    // whole list of tables has been created.
    if (stamp) {
      for (const auto& table : tables) {
        if (!table.legacy) WriteRows(database, table.name, DefaultRows(table.name, *stamp));
      }
    }
    database.CommitTrans();
  } catch (...) {
    database.Rollback();
    // The rethrow keeps a failed build from looking finished: createIfMissing then never gets as
    // far as putting the file at its target.
    throw;
  }
  database.Close();
  ws.Close();
}

}  // namespace

const std::vector<TableSpec>& ConfigurationTables() {
  // Initialised once, at the first call, even if several threads arrive together. The list lives
  // until the program ends, so references to it and pointers that FindTable takes from it stay
  // valid.
  static const std::vector<TableSpec> tables = makeConfigurationTables();
  return tables;
}

const std::vector<TableSpec>& NodeAddressTables() {
  static const std::vector<TableSpec> tables = makeNodeAddressTables();
  return tables;
}

const std::vector<TableSpec>& CatalogTables() {
  static const std::vector<TableSpec> tables = makeCatalogTables();
  return tables;
}

const TableSpec* FindTable(const std::vector<TableSpec>& tables, std::string_view table) {
  for (const auto& t : tables) {
    // The pointer leads into the caller's vector, so it is good only while that vector lives and
    // is not changed.
    if (sameName(t.name, table)) return &t;
  }
  return nullptr;
}

void CreateTable(db::Database& database, const TableSpec& table) {
  db::TableDef def = database.CreateTableDef(table.name);
  for (const auto& c : table.columns) {
    // The size is passed for every type; the helpers above give 0 for all but text.
    db::FieldDef f = def.CreateField(c.name, c.type, c.size);
    f.Attributes = c.attributes;
    f.Required = c.required;
    f.AllowZeroLength = c.allowZeroLength;
    // Assigned even when the spec has no default; an Empty variant stands for none.
    f.DefaultValue = c.defaultValue;
    def.Fields().Append(f);
  }
  for (const auto& i : table.indexes) {
    db::IndexDef ix = def.CreateIndex(i.name);
    ix.Primary = i.primary;
    ix.Unique = i.unique;
    for (const auto& f : i.fields) ix.Fields.push_back(db::IndexField{f, false});
    def.Indexes().Append(ix);
  }
  // The table goes to the database last, once its definition holds all fields and indexes.
  database.TableDefs().Append(def);
}

std::vector<RowValues> DefaultRows(std::string_view table, const std::string& stamp) {
  std::vector<RowValues> rows;
  if (sameName(table, "Ly1FunctionKeys")) {
    for (int i = 0; i < kLy1FunctionKeyRows; ++i) rows.push_back({{"FunctionKey_Text", Variant("")}, {"Transmit", Variant(false)}});
  } else if (sameName(table, "OperatorToolbarVisible")) {
    for (int i = 0; i < kOperatorToolbarRows; ++i) rows.push_back({{"Visible", Variant(true)}});
  } else if (sameName(table, "Lyr2PrintColorMap")) {
    for (const auto& c : kLyr2PrintColorMap) {
      // The table has no number column, so insertion order carries the meaning: the ninth entry,
      // "lBlack", is row 8 counted from 0 and so stands for print colour 8. Sorting or regrouping
      // these rows would change which colour each one sets.
      rows.push_back({{"ColorName", Variant(std::string(c.name))}, {"ColorValue", Variant(c.value)}});
    }
  } else if (sameName(table, "Version")) {
    // A new file is born at the schema both upgrade steps produce.
    rows.push_back({{"DBVersion", Variant(std::string(kVersionLy1FunctionKeys))}, {"LastUpDate", Variant(stamp)}});
    // Both steps get the same stamp, with the 2.2.10 row ahead of the 2.2.11 row.
    rows.push_back({{"DBVersion", Variant(std::string(kVersionOperatorToolbar))}, {"LastUpDate", Variant(stamp)}});
  } else if (sameName(table, "Buttons")) {
    // The key editors and the Lyr2 station match rows by number and never
    // add any, so every button and key has its row from the start.
    for (std::int32_t n = 1; n <= kButtonRows; ++n) {
      rows.push_back({{"ButtonNumber", Variant(n)},
                      {"ButtonCaption", Variant("")},
                      {"StringToSend", Variant("")},
                      {"ToolTip", Variant("")},
                      {"FunctionCode", Variant(kNoFunctionCode)}});
    }
  } else if (sameName(table, "FunctionKeys")) {
    for (std::int32_t n = 1; n <= kFunctionKeyRows; ++n) {
      rows.push_back({{"keycodereference", Variant(n)}, {"FunctionKey_Text", Variant("")}, {"FunctionCode", Variant(kNoFunctionCode)}});
    }
  }
  // A name that matches no branch gives an empty list, just like a table that starts empty, such
  // as ConfigurationData. A misspelt name is therefore not reported.
  return rows;
}

void WriteRows(db::Database& database, std::string_view table, const std::vector<RowValues>& rows) {
  // Most tables have no start rows, so this return saves opening a recordset for them.
  if (rows.empty()) return;
  db::Recordset rs = database.OpenRecordset(table, db::dbOpenTable);
  for (const auto& row : rows) {
    rs.AddNew();
    // Only the fields a row names are assigned; auto-numbers and column defaults are left to the
    // engine. The names must be those of the table's columns, and nothing here checks them
    // beforehand.
    for (const auto& [field, value] : row) rs.Fields(field) = value;
    rs.Update();
  }
  rs.Close();
}

std::string VersionTimeStamp(std::chrono::system_clock::time_point when) {
  // Date and time are both formatted from this one value, so the two halves of the stamp cannot
  // fall on either side of midnight.
  const Variant now = Variant::date(values::oleFromTimePoint(when));
  return values::formatPicture(now, "Short Date") + "--" + values::formatPicture(now, "Long Time");
}

void CreateConfigurationDatabase(const std::string& path, const std::string& stamp) {
  buildDatabase(path, ConfigurationTables(), &stamp);
}

// The null stamp skips the start rows, so NemData is created empty; AddDemoConfiguration can add a
// node to it later.
void CreateNodeAddressDatabase(const std::string& path) { buildDatabase(path, NodeAddressTables(), nullptr); }

void CreateCatalogTemplate(const std::string& path) { buildDatabase(path, CatalogTables(), nullptr); }

}  // namespace vor::configdb
