/*
 * Tests that drive workspaces, databases, recordsets and queries through their public calls
 * against a real file made anew for each test. A fixture creates the file with a device table and
 * a group table, and a derived fixture adds a catalog table with rows for the SQL cases. Rows go
 * in by AddNew, assignments and Update, and are read back by moving or seeking, so most tests
 * depend on where the preceding call left the current row. Expected auto-numbers follow from the
 * order of the adds, which makes inserting or reordering a row a change to the numbers below it.
 */
#include "platform/db/tests/db_test_support.h"

#include <fstream>

#include <sqlite3.h>

using namespace vor::db;
using namespace vor::db::testing;
using vor::values::Variant;

namespace {

// Holds the handles as members so that a test can close the database and open it again under the
// same name. Recordsets taken before such a close are dead and have to be opened again as well.
class Db : public ::testing::Test {
 protected:
  // The order matters: the workspace creates the database, and both table definitions are appended
  // to that open database. The tables start empty, so the first device added gets EmulatorID 1.
  void SetUp() override {
    dir = scratchFolder();
    path = (dir / "MalvorDB.mdb").string();
    ws = adminWorkspace();
    db = ws.CreateDatabase(path);
    addDeviceTable(db);
    addGroupTable(db);
  }

  // Asks for the table type explicitly, since Index and Seek are refused on a dynaset. The
  // recordset belongs to the database held in db at the time of the call.
  Recordset devices() { return db.OpenRecordset("ConfigurationData", dbOpenTable); }

  // Collects Device_Type from the first row to the last in the recordset's current order. The
  // count is checked first because MoveFirst on an empty recordset raises NoCurrentRecord. The
  // walk leaves the recordset at EOF, and being a move it drops a pending add or edit.
  std::vector<std::string> walkTypes(Recordset& rs) {
    std::vector<std::string> r;
    if (rs.RecordCount() > 0) rs.MoveFirst();
    while (!rs.Eof()) {
      r.push_back(rs.Fields("Device_Type").Value().get<std::string>());
      rs.MoveNext();
    }
    return r;
  }

  fs::path dir;
  std::string path;
  Workspace ws;
  Database db;
};

// ---- opening -------------------------------------------------------------

TEST_F(Db, OpeningRefusesWhatIsNotOneOfOurDatabasesAndNeverCreatesAFile) {
  // Closing leaves the file on disk, which is why CreateDatabase on the same path at the end still
  // reports DatabaseExists.
  db.Close();
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  // The length 16 is given because the header ends in a zero byte, at which a plain C string would
  // stop. With 4080 filler bytes the file is 4096 long: the signature is right, but nothing valid
  // follows it. Either the format check or the engine's own corruption check may refuse it, so the
  // case accepts both numbers.
  std::string sqliteHeaderThenJunk = std::string("SQLite format 3\0", 16) + std::string(4080, '\x5a');
  std::string foreign = (dir / "foreign.db").string();
  {
    // A sound SQLite file made with the library directly, without going through CreateDatabase. It
    // shows that being readable by the engine is not enough to be accepted as one of our
    // databases.
    sqlite3* h = nullptr;
    sqlite3_open(foreign.c_str(), &h);
    sqlite3_exec(h, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
    sqlite3_close(h);
  }
  struct Case {
    std::string path;
    std::vector<int> numbers;  // accepted error numbers
  };
  const Case cases[] = {
      {(dir / "missing.mdb").string(), {err::FileNotFound}},
      {(dir / "no-folder" / "x.mdb").string(), {err::InvalidPath}},
      {dir.string(), {err::InvalidPath}},
      {"", {err::InvalidPath}},
      {write("text.mdb", "Standard Jet DB, or so it says\r\n"), {err::UnrecognizedFormat}},
      {write("empty.mdb", ""), {err::UnrecognizedFormat}},
      {write("junk.mdb", sqliteHeaderThenJunk), {err::UnrecognizedFormat, err::CorruptDatabase}},
      {foreign, {err::UnrecognizedFormat}},
  };
  for (const auto& c : cases) {
    // Both modes are tried because a writable open is the one that could create or initialise a
    // file, while the read-only one must give the same error numbers.
    for (bool readOnly : {false, true}) {
      try {
        ws.OpenDatabase(c.path, false, readOnly);
        ADD_FAILURE() << c.path << " opened";
      } catch (const DbError& e) {
        EXPECT_NE(std::find(c.numbers.begin(), c.numbers.end(), e.number()), c.numbers.end())
            << c.path << ": " << e.number() << " " << e.description();
        EXPECT_FALSE(e.description().empty());
      }
    }
  }
  EXPECT_FALSE(fs::exists(dir / "missing.mdb"));
  EXPECT_FALSE(fs::exists(dir / "no-folder"));
  // SQLite takes a file of zero bytes for a new, empty database and would fill it on the first
  // write, so the size shows that the refused open wrote nothing.
  EXPECT_EQ(fs::file_size(dir / "empty.mdb"), 0u);

  // The loop has already required this open to fail; here the wording and the source of the error
  // are compared, with the full path inside the quotes.
  try {
    ws.OpenDatabase((dir / "missing.mdb").string());
  } catch (const DbError& e) {
    EXPECT_EQ(e.description(), "Could not find file '" + (dir / "missing.mdb").string() + "'.");
    EXPECT_EQ(e.source(), "DAO.Workspace");
  }
  EXPECT_DB_ERROR(err::DatabaseExists, ws.CreateDatabase(path));
}

TEST_F(Db, WorkspaceKnowsOnlyTheAdminAccount) {
  // The account name is compared without regard to case. A password, another name or a fourth
  // argument of 1 is refused, each with the number expected below.
  EXPECT_NO_THROW(CreateWorkspace("", "ADMIN", ""));
  EXPECT_DB_ERROR(err::BadAccount, CreateWorkspace("", "operator", ""));
  EXPECT_DB_ERROR(err::BadAccount, CreateWorkspace("", "admin", "secret"));
  EXPECT_DB_ERROR(err::InvalidArgument, CreateWorkspace("", "admin", "", 1));
}

TEST_F(Db, HandlesThatAreNothingOrClosedFailAsTheRuntimeDid) {
  Recordset nothing;
  EXPECT_DB_ERROR(err::ObjectNotSet, nothing.MoveFirst());
  Recordset rs = devices();
  // Copying a handle does not copy the recordset: after Close through one of them, the other
  // reports ObjectClosed too, and a second Close is an error and not ignored.
  Recordset copy = rs;
  EXPECT_EQ(copy.Name(), "ConfigurationData");
  rs.Close();
  EXPECT_DB_ERROR(err::ObjectClosed, copy.Name());
  EXPECT_DB_ERROR(err::ObjectClosed, rs.Close());

  Recordset other = db.OpenRecordset("SecurityGroup");
  // The field is fetched while everything is open, so that its later failure comes from closing
  // the database and not from the lookup. Closing the database reaches down to its recordsets and
  // their fields; the workspace stays usable until it is closed itself.
  Field f = other.Fields("EngineerGroup");
  db.Close();
  EXPECT_DB_ERROR(err::ObjectClosed, other.MoveFirst());
  EXPECT_DB_ERROR(err::ObjectClosed, f.Value());
  EXPECT_DB_ERROR(err::ObjectClosed, db.OpenRecordset("SecurityGroup"));
  ws.Close();
  EXPECT_DB_ERROR(err::ObjectClosed, ws.OpenDatabase(path));
}

// ---- seek ----------------------------------------------------------------

TEST_F(Db, SeekFindsTheRowOnANamedIndexAndReportsNoMatch) {
  Recordset rs = devices();
  // The last argument is the key of the DirectiveIDReference index. The rows get the ids 1, 2 and
  // 3 with keys 300, 200 and 300, so that index runs 2, 1, 3 and holds one pair of equal keys.
  addDevice(rs, "I/O TYPER", 2001, 300);
  addDevice(rs, "FILE TRANSFER", 2002, 200);
  addDevice(rs, "Lyr-2", 2003, 300);

  rs.MoveFirst();
  rs.Index("PrimaryKey");
  rs.Seek("=", 2);
  ASSERT_FALSE(rs.NoMatch());
  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant("FILE TRANSFER"));

  // A Seek without a match also gives up the row found before: reading a field afterwards raises
  // NoCurrentRecord instead of returning the old row.
  rs.Seek("=", 99);
  EXPECT_TRUE(rs.NoMatch());
  EXPECT_DB_ERROR(err::NoCurrentRecord, rs.Fields("Device_Type").Value());

  // The first row in index order among equal keys, then the walk goes on
  // in that order from it.
  rs.Index("DirectiveIDReference");
  rs.Seek("=", 300);
  ASSERT_FALSE(rs.NoMatch());
  EXPECT_EQ(rs.Fields("EmulatorID").Value(), Variant(std::int32_t{1}));
  rs.MoveNext();
  EXPECT_EQ(rs.Fields("EmulatorID").Value(), Variant(std::int32_t{3}));
  rs.MoveNext();
  EXPECT_TRUE(rs.Eof());
  rs.MovePrevious();
  EXPECT_EQ(rs.Fields("EmulatorID").Value(), Variant(std::int32_t{3}));

  // A key given as text converts to the index field's type; one that cannot
  // be stored matches nothing.
  rs.Seek("=", "200");
  EXPECT_FALSE(rs.NoMatch());
  // The number is far beyond a 32-bit Long, so no row can hold it. That counts as no match, while
  // text that is not a number at all, as in SeekErrors, raises CriteriaMismatch.
  rs.Seek("=", 1e12);
  EXPECT_TRUE(rs.NoMatch());

  // Deleting the row a Seek found, then moving on, follows the index.
  rs.Seek("=", 200);
  // Id 2 with key 200 is first in this index. After its deletion MoveNext arrives at id 1, the
  // first of the 300s, and from there MovePrevious finds nothing in front and reaches BOF.
  rs.Delete();
  rs.MoveNext();
  EXPECT_EQ(rs.Fields("EmulatorID").Value(), Variant(std::int32_t{1}));
  rs.MovePrevious();
  EXPECT_TRUE(rs.Bof());
}

TEST_F(Db, AnIndexSetMakesItsFirstRowCurrentForWhateverComesNext) {
  Recordset rs = devices();
  addDevice(rs, "b", 2, 20);
  addDevice(rs, "a", 1, 30);
  addDevice(rs, "c", 3, 10);
  auto type = [&] { return rs.Fields("Device_Type").Value().get<std::string>(); };
  const std::string order = "DirectiveIDReference";

  // With keys 10 for c, 20 for b and 30 for a the index order is c, b, a. The index is set again
  // before each following step so that every kind of call, be it a read, a move, an end test or an
  // edit, is tried as the first one after it.
  rs.Index(order);
  EXPECT_EQ(type(), "c");
  rs.Index(order);
  rs.MoveNext();
  EXPECT_EQ(type(), "b");
  rs.Index(order);
  EXPECT_FALSE(rs.Eof());
  EXPECT_FALSE(rs.Bof());
  rs.MovePrevious();
  EXPECT_TRUE(rs.Bof());
  rs.Index(order);
  rs.Edit();
  rs.Fields("Device_Type") = "c2";
  rs.Update();
  EXPECT_EQ(type(), "c2");
  // A row added in front of the first stays behind it: the current row is
  // the one that was first when the index was set.
  rs.Index(order);
  addDevice(rs, "d", 4, 5);
  EXPECT_EQ(type(), "c2");
  // Setting the index again now makes d current, whose key 5 precedes the 10 of c2. The Delete
  // therefore removes d, the following read reports it as deleted, and three rows remain.
  rs.Index(order);
  rs.Delete();
  EXPECT_DB_ERROR(err::RecordDeleted, rs.Fields("Device_Type").Value());
  rs.MoveNext();
  EXPECT_EQ(type(), "c2");
  EXPECT_EQ(rs.RecordCount(), 3);

  // An empty table: at its end and start at once, no current row.
  while (rs.RecordCount() > 0) {
    // MoveFirst is needed on each pass because a deleted row stays current, and deleting it a
    // second time raises RecordDeleted.
    rs.MoveFirst();
    rs.Delete();
  }
  rs.Index(order);
  EXPECT_TRUE(rs.Eof());
  EXPECT_TRUE(rs.Bof());
  rs.Index(order);
  EXPECT_DB_ERROR(err::NoCurrentRecord, rs.Fields("Device_Type").Value());
  rs.Index(order);
  EXPECT_DB_ERROR(err::NoCurrentRecord, rs.MoveNext());
}

TEST_F(Db, SeekErrors) {
  Recordset rs = devices();
  addDevice(rs, "Lyr-1", 1);
  // This has to come before the first successful Index call, since it checks a Seek with no index
  // chosen. The refused name on the next line does not set one either.
  EXPECT_DB_ERROR(err::NoCurrentIndex, rs.Seek("=", 1));
  EXPECT_DB_ERROR(err::NotAnIndex, rs.Index("NoSuchIndex"));
  rs.Index("PrimaryKey");
  EXPECT_DB_ERROR(err::CriteriaMismatch, rs.Seek("=", "one"));
  // The primary key has one field, so two key values are an argument error. The operators differ
  // as well: "~" is unknown and therefore invalid, whereas ">=" is recognised and reported as not
  // supported.
  EXPECT_DB_ERROR(err::InvalidArgument, rs.Seek("=", 1, 2));
  EXPECT_DB_ERROR(err::InvalidArgument, rs.Seek("~", 1));
  EXPECT_DB_ERROR(err::NotSupported, rs.Seek(">=", 1));
  Recordset dyn = db.OpenRecordset("ConfigurationData", dbOpenDynaset);
  EXPECT_DB_ERROR(err::NotSupported, dyn.Index("PrimaryKey"));
  EXPECT_DB_ERROR(err::NotSupported, dyn.Seek("=", 1));
}

// ---- auto-numbers, Null and text -----------------------------------------

TEST_F(Db, AutoNumbersAreAssignedOnUpdateAndNeverReused) {
  Recordset rs = devices();
  for (int i = 0; i < 3; ++i) {
    rs.AddNew();
    // The number is given out by Update, so the field reads Null while the add is pending. The
    // refused assignment does not end the add; the row is completed and written afterwards.
    EXPECT_TRUE(rs.Fields("EmulatorID").Value().isNull());
    EXPECT_DB_ERROR(err::FieldNotUpdatable, rs.Fields("EmulatorID") = 7);
    rs.Fields("Device_Type") = "RO TYPER";
    rs.Update();
  }
  rs.MoveLast();
  EXPECT_EQ(rs.Fields("EmulatorID").Value(), Variant(std::int32_t{3}));
  // Number 3 goes away with its row, yet the next add gets 4: the counter does not fall back to
  // the highest id left in the table.
  rs.Delete();
  addDevice(rs, "RO TYPER", 1);
  rs.MoveLast();
  EXPECT_EQ(rs.Fields("EmulatorID").Value(), Variant(std::int32_t{4}));

  // A cancelled add costs no number; a closed and reopened file goes on.
  rs.AddNew();
  rs.CancelUpdate();
  db.Close();
  db = ws.OpenDatabase(path);
  // Recordsets of the closed database cannot be used again, so a new one is taken. The add yields
  // 5; had the cancelled one used up a number, it would be 6.
  rs = devices();
  addDevice(rs, "RO TYPER", 1);
  rs.MoveLast();
  EXPECT_EQ(rs.Fields("EmulatorID").Value(), Variant(std::int32_t{5}));
}

TEST_F(Db, NullAndEmptyTextAreDistinct) {
  Recordset rs = devices();
  rs.AddNew();
  rs.Fields("Device_Type") = "";
  rs.Update();
  rs.MoveFirst();
  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant(""));
  EXPECT_TRUE(rs.Fields("Kestra_Nem_IP_Address").Value().isNull());
  EXPECT_TRUE(rs.Fields("Port_Numbers").Value().isNull());
  EXPECT_EQ(rs.Fields("Tessly").Value(), Variant(false));  // a Yes/No field is never Null
  rs.Edit();
  rs.Fields("Device_Type") = Variant::null();
  rs.Update();
  EXPECT_TRUE(rs.Fields("Device_Type").Value().isNull());

  // Where zero length is not allowed, "" fails on Update; a required field
  // needs a value.
  TableDef td = db.CreateTableDef("Strict");
  auto name = field("Name", dbText, 20);
  name.Required = true;
  td.Fields().Append(name);
  td.Fields().Append(field("Note", dbText, 20));
  db.TableDefs().Append(td);
  Recordset strict = db.OpenRecordset("Strict");
  // One AddNew serves all three Updates. A refused Update keeps the pending row with its values,
  // so each fault is corrected in place and the table ends with a single row.
  strict.AddNew();
  try {
    strict.Update();
    ADD_FAILURE();
  } catch (const DbError& e) {
    EXPECT_EQ(e.number(), err::RequiredField);
    EXPECT_NE(e.description().find("'Strict.Name'"), std::string::npos) << e.description();
  }
  strict.Fields("Name") = "x";
  strict.Fields("Note") = "";
  EXPECT_DB_ERROR(err::ZeroLength, strict.Update());
  strict.Fields("Note") = "y";
  strict.Update();
  EXPECT_EQ(strict.RecordCount(), 1);
}

TEST_F(Db, FieldNamesAndTextKeysIgnoreCase) {
  Recordset groups = db.OpenRecordset("securitygroup");
  groups.AddNew();
  groups.Fields("engineergroup") = "Admin";
  groups.Update();
  groups.AddNew();
  groups.Fields("ENGINEERGROUP") = "ADMIN";
  // The unique key ignores case, so ADMIN collides with the stored Admin.
  EXPECT_DB_ERROR(err::DuplicateKey, groups.Update());
  // The failed row is still pending and can be corrected or dropped.
  groups.Fields("EngineerGroup") = "Operators";
  groups.Update();
  EXPECT_EQ(groups.RecordCount(), 2);

  groups.Index("primarykey");
  groups.Seek("=", "aDmIn");
  ASSERT_FALSE(groups.NoMatch());
  EXPECT_EQ(groups.Fields("EngineerGroup").Value(), Variant("Admin"));  // stored as first written
  EXPECT_EQ(groups.Fields("EngineerGroup").Name(), "EngineerGroup");
  EXPECT_DB_ERROR(err::ItemNotFound, groups.Fields("Engineer_Group"));

  // Editing a row onto another's key is refused the same way.
  groups.Seek("=", "operators");
  groups.Edit();
  groups.Fields("EngineerGroup") = "admin";
  EXPECT_DB_ERROR(err::DuplicateKey, groups.Update());
  // The refused Update left the edit open, so this cancel has something to drop. The second cancel
  // finds no edit and says so.
  groups.CancelUpdate();
  EXPECT_DB_ERROR(err::NoEditInProgress, groups.CancelUpdate());
}

// ---- values --------------------------------------------------------------

TEST_F(Db, EveryFieldTypeRoundTripsWithItsVariantType) {
  TableDef td = db.CreateTableDef("AllTypes");
  const std::pair<const char*, DataType> types[] = {
      {"fBool", dbBoolean}, {"fByte", dbByte},   {"fInt", dbInteger}, {"fLong", dbLong},
      {"fCur", dbCurrency}, {"fSng", dbSingle},  {"fDbl", dbDouble},  {"fDate", dbDate},
      {"fText", dbText},    {"fMemo", dbMemo},   {"fBin", dbLongBinary}};
  for (auto [n, t] : types) td.Fields().Append(field(n, t));
  db.TableDefs().Append(td);

  const std::string longText(5000, 'm');
  const vor::values::Bytes bytes{0, 1, 2, 255};
  Recordset rs = db.OpenRecordset("AllTypes");
  rs.AddNew();
  // Values are given at the edges of their types where there is one: -32768 is the lowest Integer
  // and 2147483647 the highest Long. A currency value counts ten-thousandths, so 123456 stands for
  // 12.3456, and the .5 in the date is noon.
  rs.Fields("fBool") = std::int32_t{-1};
  rs.Fields("fByte") = std::uint8_t{200};
  rs.Fields("fInt") = std::int16_t{-32768};
  rs.Fields("fLong") = std::int32_t{2147483647};
  rs.Fields("fCur") = vor::values::CurrencyValue{123456};
  rs.Fields("fSng") = 1.5f;
  rs.Fields("fDbl") = 0.1;
  rs.Fields("fDate") = Variant::date(38449.5);
  rs.Fields("fText") = "Zep \xc3\xa9t\xc3\xa9";
  rs.Fields("fMemo") = longText;
  rs.Fields("fBin") = bytes;
  rs.Update();

  // Closing and opening again makes the comparisons below read from the file and not from values
  // kept in memory.
  db.Close();
  db = ws.OpenDatabase(path);
  rs = db.OpenRecordset("AllTypes");
  EXPECT_EQ(rs.Fields("fBool").Value(), Variant(true));
  EXPECT_EQ(rs.Fields("fByte").Value(), Variant(std::uint8_t{200}));
  EXPECT_EQ(rs.Fields("fInt").Value(), Variant(std::int16_t{-32768}));
  EXPECT_EQ(rs.Fields("fLong").Value(), Variant(std::int32_t{2147483647}));
  EXPECT_EQ(rs.Fields("fCur").Value(), Variant(vor::values::CurrencyValue{123456}));
  EXPECT_EQ(rs.Fields("fSng").Value(), Variant(1.5f));
  EXPECT_EQ(rs.Fields("fDbl").Value(), Variant(0.1));
  EXPECT_EQ(rs.Fields("fDate").Value(), Variant::date(38449.5));
  EXPECT_EQ(rs.Fields("fText").Value(), Variant("Zep \xc3\xa9t\xc3\xa9"));
  EXPECT_EQ(rs.Fields("fMemo").Value(), Variant(longText));
  EXPECT_EQ(rs.Fields("fBin").Value(), Variant(bytes));
}

TEST_F(Db, AssignmentConvertsToTheFieldTypeOrFailsLeavingTheFieldAsItWas) {
  TableDef td = db.CreateTableDef("Conv");
  td.Fields().Append(field("fText5", dbText, 5));
  td.Fields().Append(field("fText", dbText, 30));
  td.Fields().Append(field("fInt", dbInteger));
  td.Fields().Append(field("fByte", dbByte));
  td.Fields().Append(field("fLong", dbLong));
  td.Fields().Append(field("fBool", dbBoolean));
  td.Fields().Append(field("fDate", dbDate));
  td.Fields().Append(field("fCur", dbCurrency));
  db.TableDefs().Append(td);
  Recordset rs = db.OpenRecordset("Conv");
  // A single pending row takes all the assignments below. Conversion happens at the assignment, so
  // the converted value can be read back before Update.
  rs.AddNew();

  struct Ok {
    const char* field;
    Variant in;
    Variant stored;
  };
  // Among the less obvious cases, a date with no day part prints as a time alone and one with no
  // time part as a date alone. One second is 1/86400 of a day. Rounding goes half to even, 2.5 to
  // 2 and 3.5 to 4, and 32767.4 still fits because it is rounded before the range is judged. True
  // becomes -1 as a number.
  const Ok ok[] = {
      {"fText5", "abcde", "abcde"},
      {"fText5", std::int32_t{12}, "12"},
      {"fText5", true, "True"},
      {"fText", Variant::date(38449), "4/7/2005"},
      {"fText", Variant::date(38449 + 0.5), "4/7/2005 12:00:00 PM"},
      {"fText", Variant::date(1.0 / 86400), "12:00:01 AM"},
      {"fText", 0.1, "0.1"},
      {"fText", 1e20, "1E+20"},
      {"fText", vor::values::CurrencyValue{-15000}, "-1.5"},
      {"fInt", " 42 ", std::int16_t{42}},
      {"fInt", 2.5, std::int16_t{2}},  // half to even
      {"fInt", 3.5, std::int16_t{4}},
      {"fInt", 32767.4, std::int16_t{32767}},
      {"fByte", std::int32_t{255}, std::uint8_t{255}},
      {"fLong", "-7", std::int32_t{-7}},
      {"fLong", true, std::int32_t{-1}},
      {"fBool", std::int32_t{0}, false},
      {"fBool", std::int16_t{5}, true},
      {"fBool", "Yes", true},
      {"fBool", "off", false},
      {"fDate", "4/7/2005", Variant::date(38449)},
      {"fDate", "4/7/2005 12:00:01 AM", Variant::date(38449 + 1.0 / 86400)},
      {"fCur", "1.23455", vor::values::CurrencyValue{12346}},
      {"fCur", std::int32_t{3}, vor::values::CurrencyValue{30000}},
  };
  for (const auto& c : ok) {
    rs.Fields(c.field) = c.in;
    EXPECT_EQ(rs.Fields(c.field).Value(), c.stored) << c.field;
  }

  struct Bad {
    const char* field;
    Variant in;
    int number;
  };
  // The numeric cases lie outside their type's range: -32769 is one below an Integer, 256 and -1
  // are one past either end of a Byte, and 2147483648 is one above a Long. Text that is no number,
  // an impossible day and raw bytes fail as conversions instead.
  const Bad bad[] = {
      {"fText5", "abcdef", err::FieldTooSmall},
      {"fText5", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", err::FieldTooSmall},
      {"fInt", std::int32_t{40000}, err::NumericOverflow},
      {"fInt", std::int32_t{-32769}, err::NumericOverflow},
      {"fByte", std::int32_t{256}, err::NumericOverflow},
      {"fByte", std::int32_t{-1}, err::NumericOverflow},
      {"fLong", 2147483648.0, err::NumericOverflow},
      {"fLong", "12abc", err::ConversionError},
      {"fLong", "", err::ConversionError},
      {"fBool", "maybe", err::ConversionError},
      {"fDate", "2/30/2005", err::ConversionError},
      {"fInt", vor::values::Bytes{1}, err::ConversionError},
  };
  // Gives the fields known valid values first, so that a refused assignment which cleared or
  // altered its field would show in the comparison with the value before.
  rs.Fields("fText5") = "keep";
  rs.Fields("fInt") = std::int16_t{9};
  rs.Fields("fByte") = std::uint8_t{9};
  rs.Fields("fLong") = std::int32_t{9};
  rs.Fields("fBool") = true;
  rs.Fields("fDate") = Variant::date(1);
  for (const auto& c : bad) {
    const Variant before = rs.Fields(c.field).Value();
    EXPECT_DB_ERROR(c.number, rs.Fields(c.field) = c.in);
    EXPECT_EQ(rs.Fields(c.field).Value(), before) << c.field;
  }
  // The refused assignments leave the add itself usable, and the kept values are what is written.
  rs.Update();
  rs.MoveFirst();
  EXPECT_EQ(rs.Fields("fText5").Value(), Variant("keep"));
  EXPECT_EQ(rs.Fields("fLong").Value(), Variant(std::int32_t{9}));
}

// ---- moving --------------------------------------------------------------

TEST_F(Db, EmptyRecordsetIsAtBothEndsAndHasNoCurrentRecord) {
  Recordset rs = devices();
  EXPECT_TRUE(rs.Eof());
  EXPECT_TRUE(rs.Bof());
  EXPECT_EQ(rs.RecordCount(), 0);
  // Even MoveFirst fails without rows, so callers check the count first. Update and field
  // assignments report the missing AddNew or Edit instead, because that is what they need and not
  // a current row.
  EXPECT_DB_ERROR(err::NoCurrentRecord, rs.MoveFirst());
  EXPECT_DB_ERROR(err::NoCurrentRecord, rs.MoveNext());
  EXPECT_DB_ERROR(err::NoCurrentRecord, rs.MovePrevious());
  EXPECT_DB_ERROR(err::NoCurrentRecord, rs.Edit());
  EXPECT_DB_ERROR(err::NoCurrentRecord, rs.Delete());
  EXPECT_DB_ERROR(err::NoEditInProgress, rs.Update());
  EXPECT_DB_ERROR(err::NoEditInProgress, rs.Fields("Device_Type") = "x");
}

TEST_F(Db, TableOrderIsInsertionOrderAndAnIndexGivesItsOwnOrder) {
  Recordset rs = devices();
  addDevice(rs, "b", 2, 20);
  addDevice(rs, "a", 1, 30);
  addDevice(rs, "c", 3, 10);
  EXPECT_EQ(walkTypes(rs), (std::vector<std::string>{"b", "a", "c"}));
  // The keys are 20 for b, 30 for a and 10 for c, hence c, b, a. An empty index name goes back to
  // insertion order.
  rs.Index("DirectiveIDReference");
  EXPECT_EQ(walkTypes(rs), (std::vector<std::string>{"c", "b", "a"}));
  rs.Index("");
  EXPECT_EQ(walkTypes(rs), (std::vector<std::string>{"b", "a", "c"}));

  // Past the end: EOF, then no current record; back from EOF to the last.
  EXPECT_TRUE(rs.Eof());
  EXPECT_DB_ERROR(err::NoCurrentRecord, rs.MoveNext());
  rs.MovePrevious();
  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant("c"));
  rs.MoveFirst();
  // Stepping back from the first row gives BOF without EOF, unlike an empty recordset, where both
  // hold. MoveNext from there returns to the first row.
  rs.MovePrevious();
  EXPECT_TRUE(rs.Bof());
  EXPECT_FALSE(rs.Eof());
  rs.MoveNext();
  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant("b"));
}

TEST_F(Db, AddedRowLeavesTheCurrentRowAloneAndIsTheLastRow) {
  Recordset rs = devices();
  addDevice(rs, "first", 1);
  rs.MoveFirst();
  addDevice(rs, "second", 2);
  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant("first"));
  EXPECT_EQ(rs.RecordCount(), 2);
  rs.MoveNext();
  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant("second"));
  // The same again after the recordset has moved over its rows: a row added later must still be
  // found by MoveLast.
  rs.MoveFirst();
  addDevice(rs, "third", 3);
  rs.MoveLast();
  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant("third"));
}

TEST_F(Db, MovingDropsAPendingAddOrEdit) {
  Recordset rs = devices();
  addDevice(rs, "kept", 1);
  rs.AddNew();
  rs.Fields("Device_Type") = "dropped";
  rs.MoveFirst();
  EXPECT_EQ(rs.RecordCount(), 1);
  rs.Edit();
  rs.Fields("Device_Type") = "changed";
  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant("changed"));
  // With one row in the table this move ends on the row it started from, and the edit is dropped
  // all the same: the stored text is read again.
  rs.MoveLast();
  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant("kept"));
}

TEST_F(Db, DeletedRowStaysCurrentUntilTheNextMove) {
  Recordset rs = devices();
  for (const char* t : {"a", "b", "c"}) addDevice(rs, t, 1);
  rs.MoveFirst();
  rs.MoveNext();
  rs.Delete();
  EXPECT_DB_ERROR(err::RecordDeleted, rs.Fields("Device_Type").Value());
  EXPECT_DB_ERROR(err::RecordDeleted, rs.Edit());
  EXPECT_DB_ERROR(err::RecordDeleted, rs.Delete());
  EXPECT_EQ(rs.RecordCount(), 2);
  rs.MoveNext();
  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant("c"));
  // From c the walk goes straight to a. A row deleted through this recordset leaves its sequence,
  // whereas one deleted by another connection is still met and reads as deleted.
  rs.MovePrevious();
  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant("a"));

  // Emptying a table the way the catalog control does.
  while (rs.RecordCount() != 0) {
    rs.MoveLast();
    rs.Delete();
  }
  // With the deleted row still current this move is allowed and ends at both ends at once. On a
  // recordset that was empty when opened it would raise NoCurrentRecord.
  rs.MoveNext();
  EXPECT_TRUE(rs.Eof());
  EXPECT_TRUE(rs.Bof());

  // A row found by Seek and deleted keeps its place in the index's order,
  // in the AutoNumber's own index (ids order it) as in another one.
  struct Case {
    const char* index;
    bool forward;
    const char* arrivesAt;
  };
  // By id the rows run p, q, r, s and by directive r, p, q, s. After q is deleted the way forward
  // leads to r in the first order and to s in the second, which tells the two apart; the way back
  // leads to p in both.
  for (const Case& c : {Case{"PrimaryKey", true, "r"}, Case{"PrimaryKey", false, "p"},
                        Case{"DirectiveIDReference", true, "s"}, Case{"DirectiveIDReference", false, "p"}}) {
    SCOPED_TRACE(std::string(c.index) + (c.forward ? " forward" : " back"));
    rs.Index("");
    // In the index of directives: r, p, q, s.
    addDevice(rs, "p", 1, 20);
    addDevice(rs, "q", 1, 30);
    rs.MoveLast();
    // Without an index the newest row is the last one, so MoveLast stands on q. Its id is read and
    // not written as a constant because numbers go on rising from round to round.
    const Variant q = rs.Fields("EmulatorID").Value();
    addDevice(rs, "r", 1, 10);
    addDevice(rs, "s", 1, 40);
    rs.Index(c.index);
    if (std::string_view(c.index) == "PrimaryKey") rs.Seek("=", q);
    else rs.Seek("=", 30);
    ASSERT_EQ(rs.Fields("Device_Type").Value(), Variant("q"));
    rs.Delete();
    c.forward ? rs.MoveNext() : rs.MovePrevious();
    EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant(c.arrivesAt));
    while (rs.RecordCount() > 0) {
      rs.MoveFirst();
      rs.Delete();
    }
  }
}

TEST_F(Db, RowsDeletedByADifferentConnectionReadAsDeleted) {
  Recordset rs = devices();
  for (const char* t : {"a", "b", "c", "d"}) addDevice(rs, t, 1);
  rs.MoveFirst();
  rs.MoveNext();  // on b; the keyset is read
  Database other = adminWorkspace().OpenDatabase(path);
  Recordset theirs = other.OpenRecordset("ConfigurationData");
  // This recordset opened on its first row, a, so one move brings it to b.
  theirs.MoveNext();
  theirs.Delete();  // b, our current row
  theirs.MoveNext();
  theirs.Delete();  // c

  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant("b"));  // read when we moved onto it
  EXPECT_DB_ERROR(err::RecordDeleted, rs.Edit());
  EXPECT_DB_ERROR(err::RecordDeleted, rs.Delete());
  // The keys were read before the deletions, so c keeps its place in the walk and reads as deleted
  // instead of being skipped.
  rs.MoveNext();
  EXPECT_DB_ERROR(err::RecordDeleted, rs.Fields("Device_Type").Value());
  rs.MoveNext();
  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant("d"));

  // An edit whose row goes away before Update is not written anywhere.
  rs.Edit();
  rs.Fields("Device_Type") = "edited";
  theirs.MoveLast();
  theirs.Delete();  // d
  // Update finds its row gone and does not add it anew: the count is 1, which is a alone.
  EXPECT_DB_ERROR(err::RecordDeleted, rs.Update());
  EXPECT_EQ(rs.RecordCount(), 1);

  // A walk that starts after the deletions never meets them.
  rs.MoveFirst();
  EXPECT_EQ(walkTypes(rs), std::vector<std::string>{"a"});
}

// ---- transactions --------------------------------------------------------

TEST_F(Db, FailedTransactionLeavesNothingBehind) {
  Recordset groups = db.OpenRecordset("SecurityGroup");
  db.BeginTrans();
  for (const char* g : {"Engineers", "Operators"}) {
    groups.AddNew();
    groups.Fields("EngineerGroup") = g;
    groups.Update();
  }
  groups.AddNew();
  // The key clashes with the Engineers row that this same transaction has not yet committed. The
  // failed Update does not end the transaction, so Rollback still has one to undo, and the two
  // calls after it find none.
  groups.Fields("EngineerGroup") = "ENGINEERS";
  EXPECT_DB_ERROR(err::DuplicateKey, groups.Update());
  groups.CancelUpdate();
  db.Rollback();
  EXPECT_EQ(groups.RecordCount(), 0);
  EXPECT_DB_ERROR(err::NoTransaction, db.CommitTrans());
  EXPECT_DB_ERROR(err::NoTransaction, db.Rollback());

  // Nested: the inner rollback undoes only its own rows.
  Recordset dev = devices();
  // Transactions begun on the workspace cover the writes to its database. The second BeginTrans
  // nests, so Rollback ends the inner level and CommitTrans then commits the outer one.
  ws.BeginTrans();
  addDevice(dev, "outer", 1);
  ws.BeginTrans();
  addDevice(dev, "inner", 2);
  ws.Rollback();
  ws.CommitTrans();
  EXPECT_EQ(walkTypes(dev), std::vector<std::string>{"outer"});

  // A database closed in the middle of a transaction keeps none of it.
  db.BeginTrans();
  addDevice(dev, "lost", 3);
  db.Close();
  db = ws.OpenDatabase(path);
  Recordset again = devices();
  EXPECT_EQ(walkTypes(again), std::vector<std::string>{"outer"});
}

// ---- read-only -----------------------------------------------------------

TEST_F(Db, ReadOnlyDatabaseReadsAndRefusesEveryWrite) {
  Recordset rs = devices();
  addDevice(rs, "Lyr-1", 1);
  db.Close();
  Database ro = ws.OpenDatabase(path, false, true);
  EXPECT_FALSE(ro.Updatable());
  Recordset r = ro.OpenRecordset("ConfigurationData");
  EXPECT_FALSE(r.Updatable());
  EXPECT_EQ(r.Fields("Device_Type").Value(), Variant("Lyr-1"));
  EXPECT_DB_ERROR(err::ReadOnly, r.Edit());
  EXPECT_DB_ERROR(err::ReadOnly, r.AddNew());
  EXPECT_DB_ERROR(err::ReadOnly, r.Delete());
  // The definition can be built without write access, since nothing reaches the file until it is
  // appended. Append and Delete are the steps refused.
  TableDef td = ro.CreateTableDef("New");
  td.Fields().Append(field("x", dbLong));
  EXPECT_DB_ERROR(err::ReadOnly, ro.TableDefs().Append(td));
  EXPECT_DB_ERROR(err::ReadOnly, ro.TableDefs().Delete("SecurityGroup"));

  Database rw = ws.OpenDatabase(path);
  // A snapshot is not updatable by its own nature: the database here is open for writing and Edit
  // still fails with the read-only error.
  Recordset snap = rw.OpenRecordset("SELECT * FROM ConfigurationData", dbOpenSnapshot);
  EXPECT_FALSE(snap.Updatable());
  EXPECT_DB_ERROR(err::ReadOnly, snap.Edit());
}

// ---- queries -------------------------------------------------------------

class CatalogDb : public Db {
 protected:
  // The base set-up runs first because it creates the database the table is appended to. The rows
  // are inserted as 42, 7, 130, which is neither ascending nor descending, so an ignored ORDER BY
  // would show. Two rows share 5 pages to give a second sort field a tie to settle.
  void SetUp() override {
    Db::SetUp();
    TableDef td = db.CreateTableDef("KestraCatalogItems");
    td.Fields().Append(field("CataLogItem", dbText, 255));
    td.Fields().Append(field("CatNumber", dbLong));
    td.Fields().Append(field("CatName", dbText, 50));
    td.Fields().Append(field("CatPages", dbLong));
    db.TableDefs().Append(td);
    Recordset rs = db.OpenRecordset("KestraCatalogItems");
    const std::tuple<int, const char*, int> rows[] = {{42, "beta", 5}, {7, "Alpha", 5}, {130, "gamma", 1}};
    for (auto [n, name, pages] : rows) {
      rs.AddNew();
      rs.Fields("CatNumber") = n;
      rs.Fields("CatName") = name;
      rs.Fields("CatPages") = pages;
      rs.Update();
    }
  }

  // Runs the statement as a dynaset and returns CatNumber row by row, which stands for the row
  // order. An error in the statement leaves through OpenRecordset.
  std::vector<int> numbers(const std::string& sql) {
    Recordset q = db.OpenRecordset(sql, dbOpenDynaset);
    std::vector<int> r;
    if (q.RecordCount() > 0) q.MoveFirst();
    while (!q.Eof()) {
      r.push_back(q.Fields("CatNumber").Value().get<std::int32_t>());
      q.MoveNext();
    }
    return r;
  }
};

TEST_F(CatalogDb, QueryRecordsetsFollowTheirOrderBy) {
  EXPECT_EQ(numbers("SELECT * FROM KestraCatalogItems ORDER BY CatNumber ASC"), (std::vector<int>{7, 42, 130}));
  EXPECT_EQ(numbers("SELECT * FROM KestraCatalogItems ORDER BY CatNumber DESC"), (std::vector<int>{130, 42, 7}));
  EXPECT_EQ(numbers("select * from kestracatalogitems order by catname;"), (std::vector<int>{7, 42, 130}));
  // The row with 1 page, 130, comes first; the tie at 5 pages is settled by the descending number,
  // 42 before 7.
  EXPECT_EQ(numbers("SELECT * FROM [KestraCatalogItems] ORDER BY [CatPages] ASC, CatNumber DESC"),
            (std::vector<int>{130, 42, 7}));
  EXPECT_EQ(numbers("SELECT * FROM KestraCatalogItems"), (std::vector<int>{42, 7, 130}));

  // A dynaset is updatable and keeps its rows where they were.
  Recordset q = db.OpenRecordset("SELECT * FROM KestraCatalogItems ORDER BY CatNumber ASC");
  EXPECT_EQ(q.Type(), dbOpenDynaset);
  q.MoveFirst();
  q.Edit();
  q.Fields("CatNumber") = 500;
  q.Update();
  EXPECT_EQ(q.Fields("CatNumber").Value(), Variant(std::int32_t{500}));
  q.MoveNext();
  EXPECT_EQ(q.Fields("CatNumber").Value(), Variant(std::int32_t{42}));
  EXPECT_EQ(numbers("SELECT * FROM KestraCatalogItems ORDER BY CatNumber"), (std::vector<int>{42, 130, 500}));
}

TEST_F(CatalogDb, BadSourcesFailWithTheEnginesErrors) {
  // The number depends on how far the statement was understood. An unknown table is ObjectNotFound
  // when named alone but InputTableNotFound inside SQL, and surplus text is charged to the clause
  // it follows, FROM or ORDER BY. A second statement after the semicolon counts as such surplus
  // text.
  const std::pair<const char*, int> cases[] = {
      {"NoSuchTable", err::ObjectNotFound},
      {"SELECT * FROM NoSuchTable", err::InputTableNotFound},
      {"SELECT * FROM KestraCatalogItems ORDER BY NoSuchField", err::UnknownQueryField},
      {"SELECT CatName FROM KestraCatalogItems", err::NotSupported},
      {"SELECT * FROM KestraCatalogItems WHERE CatNumber = 7", err::NotSupported},
      {"SELECT", err::BadSqlStatement},
      {"SELECT *", err::SyntaxFrom},
      {"SELECT * KestraCatalogItems", err::SyntaxFrom},
      {"SELECT * FROM", err::SyntaxFrom},
      {"SELECT * FROM [KestraCatalogItems", err::SyntaxFrom},
      {"SELECT * FROM KestraCatalogItems junk", err::SyntaxFrom},
      {"SELECT * FROM KestraCatalogItems ORDER CatNumber", err::SyntaxOrderBy},
      {"SELECT * FROM KestraCatalogItems ORDER BY", err::SyntaxOrderBy},
      {"SELECT * FROM KestraCatalogItems ORDER BY CatNumber,", err::SyntaxOrderBy},
      {"SELECT * FROM KestraCatalogItems ORDER BY CatNumber ASC DESC", err::SyntaxOrderBy},
      {"SELECT * FROM KestraCatalogItems; DROP TABLE KestraCatalogItems", err::SyntaxFrom},
      {"SELECT * FROM KestraCatalogItems ORDER BY CatNumber; DELETE", err::SyntaxOrderBy},
  };
  for (auto [sql, number] : cases) EXPECT_DB_ERROR(number, db.OpenRecordset(sql));
  EXPECT_DB_ERROR(err::InputTableNotFound, db.OpenRecordset("NoSuchTable", dbOpenDynaset));
  EXPECT_DB_ERROR(err::InvalidOperation, db.OpenRecordset("SELECT * FROM KestraCatalogItems", dbOpenTable));
  // All three rows are still there, so the refused DROP TABLE was not carried out.
  EXPECT_EQ(numbers("SELECT * FROM KestraCatalogItems").size(), 3u);
}

}  // namespace
