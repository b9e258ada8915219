/*
 * Exercises how tables, fields and indexes are defined, stored and changed in a database file that
 * SQLite keeps underneath. The fixture creates an empty database for each of its tests; a test
 * builds a definition in memory, appends it to the database, and then checks it through the
 * definition collections, through recordsets or through a second connection. The last test does
 * without the fixture, because it has to close the file, alter the stored definitions with plain
 * SQLite and open the file again. Recordsets are closed before a table is altered or dropped,
 * since an open one makes the change fail with TableInUse.
 */
#include "platform/db/tests/db_test_support.h"

#include <sqlite3.h>

#include <fstream>
#include <iterator>

using namespace vor::db;
using namespace vor::db::testing;
using vor::values::Variant;

namespace {

class Schema : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new folder is taken for each test, and CreateDatabase hands back an open database, so the
    // tests use db at once without opening it.
    dir = scratchFolder();
    path = (dir / "VorDB_7.mdb").string();
    ws = adminWorkspace();
    db = ws.CreateDatabase(path);
  }

  // Names come back in collection order and callers compare whole vectors, so the tests also pin
  // that order: tables are expected in the order they were appended. The database is a parameter
  // so that a second connection can be asked too.
  std::vector<std::string> tableNames(Database& d) {
    std::vector<std::string> r;
    auto defs = d.TableDefs();
    for (int i = 0; i < defs.Count(); ++i) r.push_back(defs[i].Name());
    return r;
  }

  bool present(const std::string& table) {
    try {
      // The recordset is closed at once because one left open would make a following
      // TableDefs().Delete fail with TableInUse.
      db.OpenRecordset(table, dbOpenTable).Close();
      return true;
    } catch (const DbError& e) {
      // Absence is one particular error. Any other number marks the test as failed, though the
      // caller still gets false.
      EXPECT_EQ(e.number(), err::ObjectNotFound);
      return false;
    }
  }

  fs::path dir;
  std::string path;
  // Members are destroyed in reverse order, so db goes before the workspace it came from.
  Workspace ws;
  Database db;
};

TEST_F(Schema, DefinitionsRoundTripThroughTheFile) {
  TableDef td = db.CreateTableDef("Everything");
  td.Fields().Append(field("Id", dbLong, 0, dbAutoIncrField));
  auto name = td.CreateField("Name", dbText, 24);
  name.Required = true;
  name.AllowZeroLength = true;
  td.Fields().Append(name);
  const std::pair<const char*, DataType> rest[] = {
      {"Flag", dbBoolean}, {"Small", dbByte},   {"Count", dbInteger}, {"Big", dbLong},
      {"Money", dbCurrency}, {"Ratio", dbSingle}, {"Exact", dbDouble},  {"When", dbDate},
      {"Notes", dbMemo},   {"Blob", dbLongBinary}};
  // No size is passed for these ten fields. The expected list further down shows what the type
  // alone gives: 2 for dbInteger, 8 for dbDate, 0 for dbMemo and dbLongBinary.
  for (auto [n, t] : rest) td.Fields().Append(td.CreateField(n, t));
  auto status = td.CreateField("Status", dbText, 10);
  status.DefaultValue = "NEW";
  td.Fields().Append(status);
  auto beep = td.CreateField("Beep", dbInteger);
  // The default is given as text although the field is an integer; it has to read back as the
  // 16-bit number 2, not as the string.
  beep.DefaultValue = "2";
  td.Fields().Append(beep);

  td.Indexes().Append(index("PrimaryKey", {{"Id"}}, true));
  IndexDef byName = td.CreateIndex("ByName");
  byName.Unique = true;
  // The second member of an index field is Descending, so When is sorted downwards within equal
  // names.
  byName.Fields = {{"Name"}, {"When", true}};
  td.Indexes().Append(byName);
  IndexDef sparse = td.CreateIndex("Sparse");
  sparse.IgnoreNulls = true;
  sparse.Fields = {{"Big"}};
  td.Indexes().Append(sparse);
  db.TableDefs().Append(td);

  TableDef other = db.CreateTableDef("Another");
  other.Fields().Append(field("x", dbLong));
  db.TableDefs().Append(other);

  // A fresh connection sees what the first one made.
  Database again = adminWorkspace().OpenDatabase(path, false, true);
  EXPECT_EQ(tableNames(again), (std::vector<std::string>{"Everything", "Another"}));
  // Lookup ignores case, yet the name that comes back keeps the spelling used at creation.
  TableDef t = again.TableDefs()["everything"];
  EXPECT_EQ(t.Name(), "Everything");
  auto fields = t.Fields();
  // Two fields, ten from the rest array and two with defaults make 14. The check is fatal because
  // the loop below uses the same index into expected.
  ASSERT_EQ(fields.Count(), 14);
  const std::vector<std::tuple<std::string, DataType, int>> expected = {
      {"Id", dbLong, 4},        {"Name", dbText, 24},     {"Flag", dbBoolean, 1}, {"Small", dbByte, 1},
      {"Count", dbInteger, 2},  {"Big", dbLong, 4},       {"Money", dbCurrency, 8}, {"Ratio", dbSingle, 4},
      {"Exact", dbDouble, 8},   {"When", dbDate, 8},      {"Notes", dbMemo, 0},   {"Blob", dbLongBinary, 0},
      {"Status", dbText, 10},   {"Beep", dbInteger, 2}};
  for (int i = 0; i < fields.Count(); ++i) {
    FieldDef f = fields[i];
    EXPECT_EQ(f.Name, std::get<0>(expected[i]));
    EXPECT_EQ(f.Type, std::get<1>(expected[i])) << f.Name;
    EXPECT_EQ(f.Size, std::get<2>(expected[i])) << f.Name;
    EXPECT_EQ(f.OrdinalPosition, i);
  }
  // Masking with the flag lets the field carry other attribute bits without failing here.
  EXPECT_EQ(fields["ID"].Attributes & dbAutoIncrField, dbAutoIncrField);
  EXPECT_TRUE(fields["Name"].Required);
  EXPECT_TRUE(fields["Name"].AllowZeroLength);
  EXPECT_FALSE(fields["Notes"].Required);
  EXPECT_FALSE(fields["Notes"].AllowZeroLength);
  EXPECT_EQ(fields["Status"].DefaultValue, Variant("NEW"));
  EXPECT_EQ(fields["Beep"].DefaultValue, Variant(std::int16_t{2}));
  EXPECT_DB_ERROR(err::ItemNotFound, fields["Nope"]);

  auto indexes = t.Indexes();
  ASSERT_EQ(indexes.Count(), 3);
  IndexDef pk = indexes["primarykey"];
  // A primary index must read back as unique and required as well.
  EXPECT_TRUE(pk.Primary);
  EXPECT_TRUE(pk.Unique);
  EXPECT_TRUE(pk.Required);
  ASSERT_EQ(pk.Fields.size(), 1u);
  EXPECT_EQ(pk.Fields[0].Name, "Id");
  IndexDef bn = indexes[1];
  EXPECT_EQ(bn.Name, "ByName");
  EXPECT_TRUE(bn.Unique);
  EXPECT_FALSE(bn.Primary);
  ASSERT_EQ(bn.Fields.size(), 2u);
  EXPECT_EQ(bn.Fields[1].Name, "When");
  EXPECT_TRUE(bn.Fields[1].Descending);
  EXPECT_TRUE(indexes["Sparse"].IgnoreNulls);

  // Defaults fill a new row.
  Recordset rs = db.OpenRecordset("Everything");
  rs.AddNew();
  // Defaults are visible straight after AddNew, before Update stores the row. Flag was given no
  // default and still reads false rather than Null.
  EXPECT_EQ(rs.Fields("Status").Value(), Variant("NEW"));
  EXPECT_EQ(rs.Fields("Beep").Value(), Variant(std::int16_t{2}));
  EXPECT_EQ(rs.Fields("Flag").Value(), Variant(false));
  // Name is both Required and AllowZeroLength, so the empty string has to pass as a value.
  rs.Fields("Name") = "";
  rs.Update();
  EXPECT_EQ(rs.RecordCount(), 1);
}

// The upgrade tool's steps on a configuration database that lacks its newer
// tables: drop the obsolete one, create the missing ones with their rows.
TEST_F(Schema, UpgradeStepsCreateTablesAndNumberTheirRows) {
  TableDef old = db.CreateTableDef("KeyboardFileNames");
  old.Fields().Append(field("Keyboard_File_Name", dbText, 255));
  // The index has the same name as its field, which must be accepted; dropping the table later has
  // to work with the index still on it.
  old.Indexes().Append(index("Keyboard_File_Name", {{"Keyboard_File_Name"}}));
  db.TableDefs().Append(old);
  addDeviceTable(db);

  ASSERT_TRUE(present("KeyboardFileNames"));
  db.TableDefs().Delete("KeyboardFileNames");
  EXPECT_FALSE(present("KeyboardFileNames"));
  EXPECT_FALSE(present("Version"));

  TableDef version = db.CreateTableDef("Version");
  for (const char* n : {"DBVersion", "LastUpDate"}) {
    FieldDef f = version.CreateField(n, dbText, 255);
    f.AllowZeroLength = true;
    f.Required = false;
    version.Fields().Append(f);
  }
  db.TableDefs().Append(version);
  // This recordset stays open while the next table is created and filled, so use of one table must
  // not block the creation of another.
  Recordset versionRows = db.OpenRecordset("Version", dbOpenTable);

  TableDef keys = db.CreateTableDef("Ly1FunctionKeys");
  FieldDef ref = keys.CreateField("KeyCodeReference", dbLong);
  ref.Attributes = dbAutoIncrField;
  FieldDef text = keys.CreateField("FunctionKey_Text", dbText, 255);
  text.AllowZeroLength = true;
  keys.Fields().Append(ref);
  keys.Fields().Append(text);
  keys.Fields().Append(keys.CreateField("Transmit", dbBoolean));
  db.TableDefs().Append(keys);
  Recordset k = db.OpenRecordset("Ly1FunctionKeys", dbOpenTable);
  ASSERT_EQ(k.RecordCount(), 0);
  // KeyCodeReference is not assigned; the engine numbers the rows. Starting from an empty table,
  // 48 rows must get 1 to 48 without gaps.
  for (int i = 0; i < 48; ++i) {
    k.AddNew();
    k.Fields("FunctionKey_Text") = "";
    k.Fields("Transmit") = false;
    k.Update();
  }
  k.Close();
  versionRows.AddNew();
  versionRows.Fields("DBVersion") = "2.2.10 Upgrade New Lyr1 Function Key Table";
  // The field was created as LastUpDate, so this write also relies on field names ignoring case.
  versionRows.Fields("LastUpdate") = "3/7/2001--2:05:09 PM";
  versionRows.Update();

  Recordset check = db.OpenRecordset("ly1functionkeys");
  std::vector<int> refs;
  while (!check.Eof()) {
    refs.push_back(check.Fields("keycodereference").Value().get<std::int32_t>());
    EXPECT_EQ(check.Fields("FunctionKey_Text").Value(), Variant(""));
    EXPECT_EQ(check.Fields("Transmit").Value(), Variant(false));
    check.MoveNext();
  }
  // Fatal, because the loop below reads refs[0] to refs[47].
  ASSERT_EQ(refs.size(), 48u);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(refs[i], i + 1);
  // The recordset was opened while the table was empty, and its count must include the row added
  // through it.
  EXPECT_EQ(versionRows.RecordCount(), 1);

  // A second run finds every table present.
  EXPECT_TRUE(present("Version"));
  EXPECT_TRUE(present("Ly1FunctionKeys"));
  // The dropped table leaves no entry, and the new ones follow the device table in order of
  // creation.
  EXPECT_EQ(tableNames(db), (std::vector<std::string>{"ConfigurationData", "Version", "Ly1FunctionKeys"}));
}

TEST_F(Schema, FieldsAndIndexesChangeOnAnExistingTable) {
  addDeviceTable(db);
  Recordset rs = db.OpenRecordset("ConfigurationData");
  // Both rows pass 5 as the last argument. That shared value is what the unique index further down
  // must trip over.
  addDevice(rs, "Lyr-2", 1, 5);
  addDevice(rs, "Lyr-2", 2, 5);
  rs.Close();

  TableDef t = db.TableDefs()["ConfigurationData"];
  FieldDef color = t.CreateField("Input_Text_Color", dbText, 40);
  // This definition came from the database, so the append alters the stored table directly. The
  // two existing rows get Null in the new field.
  t.Fields().Append(color);
  EXPECT_EQ(t.Fields().Count(), 7);
  EXPECT_EQ(t.Fields()[6].Name, "Input_Text_Color");

  // A unique index over duplicate data is refused and leaves nothing.
  IndexDef unique = t.CreateIndex("UniqueDirective");
  unique.Unique = true;
  unique.Fields = {{"DirectiveIDReference"}};
  EXPECT_DB_ERROR(err::DuplicateKey, t.Indexes().Append(unique));
  EXPECT_EQ(t.Indexes().Count(), 2);
  // A second primary index, or a primary index over Null values, likewise.
  IndexDef pk = t.CreateIndex("ColorKey");
  pk.Primary = true;
  pk.Fields = {{"Input_Text_Color"}};
  // The new field is Null in both rows, so this index breaks two rules. While the old primary
  // index exists, the error is PrimaryKeyExists; once that is deleted, the same definition gets as
  // far as the Null check.
  EXPECT_DB_ERROR(err::PrimaryKeyExists, t.Indexes().Append(pk));
  t.Indexes().Delete("PrimaryKey");
  EXPECT_DB_ERROR(err::NullInKey, t.Indexes().Append(pk));
  // Two indexes came with the table and one was deleted, so a count of 1 shows that the refused
  // ones left nothing behind.
  EXPECT_EQ(t.Indexes().Count(), 1);

  IndexDef byColor = t.CreateIndex("ByColor");
  byColor.Fields = {{"Input_Text_Color", true}};
  t.Indexes().Append(byColor);
  EXPECT_DB_ERROR(err::FieldInIndex, t.Fields().Delete("Input_Text_Color"));
  // PrimaryKey is already gone here, so the refusal comes from the other index that the table was
  // created with.
  EXPECT_DB_ERROR(err::FieldInIndex, t.Fields().Delete("EmulatorID"));
  t.Indexes().Delete("ByColor");

  rs = db.OpenRecordset("ConfigurationData");
  EXPECT_TRUE(rs.Fields("Input_Text_Color").Value().isNull());
  // Edit works on the current row, which is the first after opening, so one of the two rows
  // becomes Blue and the other stays Null.
  rs.Edit();
  rs.Fields("Input_Text_Color") = "Blue";
  rs.Update();
  rs.Close();

  // Removing a field must keep the rows and the values of the remaining fields, which is why Blue
  // and the row count are checked afterwards.
  t.Fields().Delete("Kestra_Nem_IP_Address");
  std::vector<std::string> names;
  for (int i = 0; i < t.Fields().Count(); ++i) names.push_back(t.Fields()[i].Name);
  EXPECT_EQ(names, (std::vector<std::string>{"EmulatorID", "Device_Type", "Port_Numbers", "Tessly",
                                             "DirectiveIDReference", "Input_Text_Color"}));
  rs = db.OpenRecordset("ConfigurationData");
  EXPECT_EQ(rs.Fields("Input_Text_Color").Value(), Variant("Blue"));
  EXPECT_DB_ERROR(err::ItemNotFound, rs.Fields("Kestra_Nem_IP_Address"));
  EXPECT_EQ(rs.RecordCount(), 2);
}

TEST_F(Schema, BadDefinitionsAreRefused) {
  addDeviceTable(db);
  // Builds a whole definition and appends it. The callers wrap the entire call, so a bad
  // definition may be refused while it is being assembled or when the table is appended; both
  // count.
  auto tableWith = [&](const std::string& name, std::vector<FieldDef> fields, std::vector<IndexDef> indexes = {}) {
    TableDef td = db.CreateTableDef(name);
    for (auto& f : fields) td.Fields().Append(f);
    for (auto& ix : indexes) td.Indexes().Append(ix);
    db.TableDefs().Append(td);
  };
  const FieldDef x = field("x", dbLong);
  EXPECT_DB_ERROR(err::TableExists, tableWith("configurationdata", {x}));
  // The list covers special characters, a leading space, the prefix of the library's own catalog
  // tables, the prefix SQLite reserves, an empty name and an overlong one. Each is tried as a
  // table name and as a field name, so both must follow the same rule.
  for (const char* bad : {"a.b", "[x]", "a!b", "back`tick", " lead", "_vor_tables", "sqlite_master", "",
                          "0123456789012345678901234567890123456789012345678901234567890123456789"}) {
    SCOPED_TRACE(bad);
    EXPECT_DB_ERROR(err::InvalidName, tableWith(bad, {x}));
    EXPECT_DB_ERROR(err::InvalidName, tableWith("T", {field(bad, dbLong)}));
  }
  EXPECT_DB_ERROR(err::NoFieldDefined, tableWith("T", {}));
  EXPECT_DB_ERROR(err::FieldExists, tableWith("T", {x, field("X", dbText)}));
  // One past the limit: the upgrade test above creates text fields of 255.
  EXPECT_DB_ERROR(err::InvalidArgument, tableWith("T", {field("t", dbText, 256)}));
  EXPECT_DB_ERROR(err::InvalidArgument,
                  tableWith("T", {field("a", dbLong, 0, dbAutoIncrField), field("b", dbLong, 0, dbAutoIncrField)}));
  EXPECT_DB_ERROR(err::InvalidArgument, tableWith("T", {field("a", dbText, 10, dbAutoIncrField)}));
  EXPECT_DB_ERROR(err::InvalidFieldType, tableWith("T", {field("a", static_cast<DataType>(99))}));
  EXPECT_DB_ERROR(err::InvalidFieldInIndex, tableWith("T", {x}, {index("I", {{"y"}})}));
  // Field names ignore case, so x and X are the same field listed twice.
  EXPECT_DB_ERROR(err::InvalidFieldInIndex, tableWith("T", {x}, {index("I", {{"x"}, {"X"}})}));
  EXPECT_DB_ERROR(err::NoFieldDefined, tableWith("T", {x}, {index("I", std::vector<IndexField>{})}));
  EXPECT_DB_ERROR(err::IndexExists, tableWith("T", {x}, {index("I", {{"x"}}), index("i", {{"x"}})}));
  EXPECT_DB_ERROR(err::PrimaryKeyExists,
                  tableWith("T", {x, field("y", dbLong)}, {index("P", {{"x"}}, true), index("Q", {{"y"}}, true)}));
  FieldDef badDefault = field("d", dbInteger);
  badDefault.DefaultValue = "lots";
  // A default that cannot be converted is refused when the table is defined, not when the first
  // row is added.
  EXPECT_DB_ERROR(err::ConversionError, tableWith("T", {badDefault}));
  // None of the refused attempts may leave a table T behind, not even an empty one.
  EXPECT_EQ(tableNames(db), std::vector<std::string>{"ConfigurationData"});

  EXPECT_DB_ERROR(err::ItemNotFound, db.TableDefs().Delete("Nope"));
  EXPECT_DB_ERROR(err::ItemNotFound, db.TableDefs()["Nope"]);
  EXPECT_DB_ERROR(err::ItemNotFound, db.TableDefs()[5]);
  TableDef t = db.TableDefs()["ConfigurationData"];
  EXPECT_DB_ERROR(err::FieldExists, t.Fields().Append(field("device_type", dbText)));
  // The table already has its AutoNumber, EmulatorID, and adding another later gives the same
  // error as two in one new definition.
  EXPECT_DB_ERROR(err::InvalidArgument, t.Fields().Append(field("Another", dbLong, 0, dbAutoIncrField)));
  EXPECT_DB_ERROR(err::ItemNotFound, t.Fields().Delete("Nope"));
  EXPECT_DB_ERROR(err::ItemNotFound, t.Indexes().Delete("Nope"));
  EXPECT_DB_ERROR(err::TableExists, db.TableDefs().Append(t));

  // A table open in a recordset cannot be changed or dropped under it.
  Recordset open = db.OpenRecordset("ConfigurationData");
  // The recordset belongs to the same connection, so a connection is held back by its own open
  // recordsets too. After Close the same Delete succeeds.
  EXPECT_DB_ERROR(err::TableInUse, db.TableDefs().Delete("ConfigurationData"));
  EXPECT_DB_ERROR(err::TableInUse, t.Fields().Append(field("More", dbLong)));
  open.Close();
  db.TableDefs().Delete("ConfigurationData");
  EXPECT_TRUE(tableNames(db).empty());
}

TEST_F(Schema, PrimaryAndIgnoreNullsIndexesTreatNullAsTheEngineDid) {
  TableDef td = db.CreateTableDef("Nodes");
  td.Fields().Append(field("Code", dbText, 10));
  td.Fields().Append(field("Alias", dbText, 10));
  td.Indexes().Append(index("PrimaryKey", {{"Code"}}, true));
  IndexDef alias = td.CreateIndex("Alias");
  // Unique together with IgnoreNulls lets several rows have a Null alias: N2 and N4 below must
  // both be stored.
  alias.IgnoreNulls = true;
  alias.Unique = true;
  alias.Fields = {{"Alias"}};
  td.Indexes().Append(alias);
  db.TableDefs().Append(td);

  Recordset rs = db.OpenRecordset("Nodes");
  rs.AddNew();
  rs.Fields("Alias") = "x";
  EXPECT_DB_ERROR(err::NullInKey, rs.Update());
  // The refused row is still pending after the failed Update, so it is dropped before the loop
  // adds new ones.
  rs.CancelUpdate();
  for (auto [code, a] : {std::pair<const char*, const char*>{"N1", "b"}, {"N2", nullptr}, {"N3", "a"}, {"N4", nullptr}}) {
    rs.AddNew();
    rs.Fields("Code") = code;
    if (a) rs.Fields("Alias") = a;
    rs.Update();
  }
  // Choosing an index also moves to its first row, so the walk needs no MoveFirst. Order is by
  // alias: a gives N3, then b gives N1. N2 and N4 are Null there, so the index leaves them out.
  rs.Index("Alias");
  std::vector<std::string> walk;
  while (!rs.Eof()) {
    walk.push_back(rs.Fields("Code").Value().get<std::string>());
    rs.MoveNext();
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"N3", "N1"}));
  // The count covers the whole table, not just the two rows the current index reaches.
  EXPECT_EQ(rs.RecordCount(), 4);
  rs.Seek("=", Variant::null());
  EXPECT_TRUE(rs.NoMatch());
  rs.Index("PrimaryKey");
  // Key comparison ignores case, and N2, which the Alias index skipped, is reachable through the
  // primary key.
  rs.Seek("=", "n2");
  EXPECT_FALSE(rs.NoMatch());
}

TEST_F(Schema, OtherConnectionsSeeChangesAndRolledBackChangesVanish) {
  Database other = adminWorkspace().OpenDatabase(path);
  EXPECT_TRUE(tableNames(other).empty());
  addGroupTable(db);
  // The second connection was opened before the table existed and had already listed no tables, so
  // it must notice the change instead of answering from an earlier list.
  EXPECT_EQ(tableNames(other), std::vector<std::string>{"SecurityGroup"});
  Recordset rs = other.OpenRecordset("SecurityGroup");
  EXPECT_EQ(rs.RecordCount(), 0);
  rs.Close();

  db.BeginTrans();
  addDeviceTable(db);
  EXPECT_EQ(tableNames(db).size(), 2u);
  // Creating a table is part of the transaction. The connection that made it sees two tables until
  // the rollback and must then forget the second, for OpenRecordset as well as for the list.
  db.Rollback();
  EXPECT_EQ(tableNames(db), std::vector<std::string>{"SecurityGroup"});
  EXPECT_DB_ERROR(err::ObjectNotFound, db.OpenRecordset("ConfigurationData"));
}

}  // namespace

// ---- a file whose own description of a table is damaged ----------------------

namespace {

// Reads the file in binary mode so that no byte is translated. A file that cannot be opened gives
// an empty string.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs SQL through SQLite itself, bypassing the library's checks on definitions. The function
// returns void because a fatal assertion needs that, and such an assertion leaves this function
// without stopping the caller.
void rawSql(const std::string& path, const std::string& sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "") << sql;
  // SQLite allocates the message, so it has to be released with sqlite3_free, which accepts null
  // when there was no error.
  sqlite3_free(message);
  sqlite3_close(raw);
}

}  // namespace

TEST(SchemaDamagedMetadata, ADamagedTableIsRefusedAsACorruptDatabaseAndNothingIsWritten) {
  struct Damage {
    const char* what;
    std::string sql;
  };
  // Begins with a space and ends without a semicolon, so it can follow a table name or a SET
  // clause and still take a further AND condition.
  const std::string where = " WHERE table_name = 'ConfigurationData'";
  // Each statement is valid SQL that SQLite must accept, but leaves the stored description
  // contradicting itself or the real table. The printf calls make SQLite build the very long
  // strings, so they need not be written out here.
  const Damage damages[] = {
      {"an index names a field the field list lacks",
       "DELETE FROM _vor_fields" + where + " AND name = 'DirectiveIDReference'"},
      {"an index names a field that does not exist",
       "UPDATE _vor_index_fields SET field_name = 'Gone'" + where + " AND index_name = 'PrimaryKey'"},
      {"an index without fields", "DELETE FROM _vor_index_fields" + where + " AND index_name = 'PrimaryKey'"},
      {"a field the table lacks",
       "INSERT INTO _vor_fields(table_name, position, name, type, size, attributes, required, allow_zero_length)"
       " VALUES('ConfigurationData', 9, 'Ghost', 10, 50, 0, 0, 1)"},
      {"a type no field has", "UPDATE _vor_fields SET type = 99" + where + " AND name = 'Device_Type'"},
      {"a type that is text", "UPDATE _vor_fields SET type = 'Text'" + where + " AND name = 'Port_Numbers'"},
      {"a text size beyond 255", "UPDATE _vor_fields SET size = 1000000" + where + " AND name = 'Device_Type'"},
      {"a text size of 0", "UPDATE _vor_fields SET size = 0" + where + " AND name = 'Kestra_Nem_IP_Address'"},
      {"a huge field name", "UPDATE _vor_fields SET name = printf('%.*c', 1000000, 'x')" + where +
                                " AND name = 'Port_Numbers'"},
      {"a huge index name", "UPDATE _vor_indexes SET name = printf('%.*c', 1000000, 'x')" + where +
                                " AND name = 'DirectiveIDReference'"},
      {"a default longer than its field", "UPDATE _vor_fields SET default_value = printf('%.*c', 100000, 'x')" +
                                              where + " AND name = 'Kestra_Nem_IP_Address'"},
      {"the row id is no longer the AutoNumber", "UPDATE _vor_fields SET attributes = 0" + where +
                                                     " AND name = 'EmulatorID'"},
      {"two AutoNumbers", "UPDATE _vor_fields SET attributes = 16, type = 4" + where + " AND name = 'Port_Numbers'"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // A new folder for each case keeps one damage from adding to the next.
    const fs::path dir = scratchFolder();
    const std::string path = (dir / "MalvorDB.mdb").string();
    {
      // The inner block ends the connection and its recordsets before the file is altered from
      // outside.
      Workspace ws = adminWorkspace();
      Database db = ws.CreateDatabase(path);
      addDeviceTable(db);
      addGroupTable(db);
      Recordset rs = db.OpenRecordset("ConfigurationData");
      addDevice(rs, "Lyr-2", 50440, 7);
      rs.Close();
      Recordset groups = db.OpenRecordset("SecurityGroup");
      groups.AddNew();
      groups.Fields("EngineerGroup") = "Engineers";
      groups.Update();
      groups.Close();
      db.Close();
    }
    rawSql(path, d.sql);
    // Taken after the damage, so any later difference comes from the library and not from the SQL
    // above.
    const std::string before = fileBytes(path);

    Workspace ws = adminWorkspace();
    // Opening the database is outside the try block and must succeed: the damage is reported when
    // the table is used, so the other tables stay reachable.
    Database db = ws.OpenDatabase(path);
    try {
      Recordset rs = db.OpenRecordset("ConfigurationData", dbOpenTable);
      ADD_FAILURE() << "the damaged table opened";
      // What the programs do next: find their row by its index.
      rs.Index("PrimaryKey");
      // Reached if the damaged table opens and accepts its index. The failure is already recorded,
      // and the remaining checks for this case are skipped.
      continue;
    } catch (const DbError& e) {
      EXPECT_EQ(e.number(), err::CorruptDatabase);
      // The error text includes the path, so the user can tell which file is damaged.
      EXPECT_EQ(e.description(), errorText(err::CorruptDatabase, path));
    }
    EXPECT_DB_ERROR(err::CorruptDatabase, db.OpenRecordset("SELECT * FROM ConfigurationData ORDER BY Port_Numbers"));
    EXPECT_DB_ERROR(err::CorruptDatabase, db.TableDefs()["ConfigurationData"]);
    // The device table was created first, so position 0 must fail just like the lookup by name.
    EXPECT_DB_ERROR(err::CorruptDatabase, db.TableDefs()[0]);
    EXPECT_DB_ERROR(err::CorruptDatabase,
                    db.TableDefs()["ConfigurationData"].Fields().Append(field("More", dbLong)));
    // The sound table beside it still works.
    Recordset groups = db.OpenRecordset("SecurityGroup", dbOpenTable);
    groups.Index("PrimaryKey");
    // The row was stored as Engineers; the search also shows that key lookup still ignores case
    // here.
    groups.Seek("=", Variant("ENGINEERS"));
    EXPECT_FALSE(groups.NoMatch());
    groups.Close();
    // Everything is closed before the comparison so that anything written on closing would show up
    // as well.
    db.Close();
    ws.Close();
    EXPECT_EQ(fileBytes(path), before) << "the file changed";
    // SQLite keeps its rollback journal under this name, so one left behind would point to a write
    // that had been started.
    EXPECT_FALSE(fs::exists(path + "-journal"));
  }
}
