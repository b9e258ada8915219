// The suite's database engine: workspaces, databases, recordsets and table
// definitions shaped like the DAO objects the programs were described with,
// over SQLite files. Member names follow DAO (OpenRecordset, Seek, NoMatch,
// MoveNext, AddNew, Update) so that code reads like the procedures it
// implements.
//
// What the files keep beyond plain SQLite: field types and sizes, index
// names and flags and field order live in metadata tables inside each file;
// names and text compare without regard to case; auto-numbers are never
// reused; Yes/No is -1/0; dates are OLE dates; a missing file is never
// created by opening it.
//
// Sharing between processes: a recordset holds no SQLite statement open
// between calls. It reads the row ids it walks (its keyset) when it is
// opened, when its index changes, and (table-type) on the first move after a
// Seek, MoveFirst or MoveLast, which go to the table as it is now; a
// table-type recordset opens on its first row as MoveFirst does. It reads
// rows in batches, the next rows of its walk (up to 64, fewer at the start of
// a walk) with one short statement when it moves onto the first of them, and
// hands each row read once. So an open recordset never blocks a writer
// elsewhere, and a row another process changes or deletes shows so by the
// walk's next batch at the latest: its new values, or (deleted after the
// keyset was read) "Record is deleted" (3167). A row is never older than the
// batch it came with; moving back onto a row reads it again; any write
// through the same database (any of its recordsets, a transaction's
// rollback) drops the rows read ahead, so a program always sees its own
// changes at once. Edit reads the row as it is now. Opening a database
// reads only what shows it is one of ours; a table's definition is read when
// the table is first used. The reads of an open, and those of opening a
// recordset (schema, definition, first rows), are made under one read lock
// that is let go before the call returns.
// Every write takes the write lock (BEGIN IMMEDIATE) for one statement, or
// for the whole transaction between BeginTrans and CommitTrans; Update
// writes only the fields assigned since Edit. A lock held by another process
// is waited for up to LockWait() and then fails with 3260 (3356 when opening
// a database held exclusively, 3008 when reading).
//
// Text compares without case for ASCII letters only (SQLite's NOCASE).
//
// Objects are handles: copies refer to the same object, a default-made handle
// holds no object (error 91), and a closed one fails with 3420. One family of
// workspace, databases and recordsets is used by one thread at a time.
#pragma once

#include "platform/db/errors.h"
#include "platform/values/variant.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::db {

using values::Variant;

// DAO field type numbers.
enum class DataType : int {
  Boolean = 1,  // Yes/No
  Byte = 2,
  Integer = 3,  // 16-bit
  Long = 4,     // 32-bit; with dbAutoIncrField an AutoNumber
  Currency = 5,
  Single = 6,
  Double = 7,
  Date = 8,  // Date/Time, an OLE date
  Text = 10,
  LongBinary = 11,
  Memo = 12,
};
inline constexpr DataType dbBoolean = DataType::Boolean;
inline constexpr DataType dbByte = DataType::Byte;
inline constexpr DataType dbInteger = DataType::Integer;
inline constexpr DataType dbLong = DataType::Long;
inline constexpr DataType dbCurrency = DataType::Currency;
inline constexpr DataType dbSingle = DataType::Single;
inline constexpr DataType dbDouble = DataType::Double;
inline constexpr DataType dbDate = DataType::Date;
inline constexpr DataType dbText = DataType::Text;
inline constexpr DataType dbLongBinary = DataType::LongBinary;
inline constexpr DataType dbMemo = DataType::Memo;

// Field attributes (FieldDef::Attributes).
inline constexpr int dbFixedField = 1;
inline constexpr int dbVariableField = 2;
inline constexpr int dbAutoIncrField = 16;

enum class RecordsetType : int { Table = 1, Dynaset = 2, Snapshot = 4 };
inline constexpr RecordsetType dbOpenTable = RecordsetType::Table;
inline constexpr RecordsetType dbOpenDynaset = RecordsetType::Dynaset;
inline constexpr RecordsetType dbOpenSnapshot = RecordsetType::Snapshot;

inline constexpr int dbUseJet = 2;

// A field of a table definition. Text sizes run from 1 to 255 (0 means 255);
// the other types have a fixed size, which listings report.
struct FieldDef {
  std::string Name;
  DataType Type = DataType::Text;
  int Size = 0;
  int Attributes = 0;
  bool Required = false;
  bool AllowZeroLength = false;
  Variant DefaultValue;     // Empty: none
  int OrdinalPosition = 0;  // set by the table: 0, 1, ... in field order
};

struct IndexField {
  std::string Name;
  bool Descending = false;
};

// An index of a table definition. A primary index is also unique and
// refuses Null in its fields; IgnoreNulls leaves rows with a Null in any of
// the index's fields out of the index (and out of a walk in its order).
struct IndexDef {
  std::string Name;
  bool Primary = false;
  bool Unique = false;
  bool IgnoreNulls = false;
  bool Required = false;
  std::vector<IndexField> Fields;
};

namespace detail {
struct WorkspaceImpl;
struct DatabaseImpl;
struct RecordsetImpl;
struct TableDefState;
}  // namespace detail

// The fields of a table definition. On a definition that belongs to a
// database, Append and Delete change the table at once.
class FieldDefCollection {
 public:
  int Count() const;
  FieldDef operator[](int index) const;
  FieldDef operator[](std::string_view name) const;  // 3265 when missing
  void Append(const FieldDef& field);
  void Delete(std::string_view name);

 private:
  friend class TableDef;
  explicit FieldDefCollection(std::shared_ptr<detail::TableDefState> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::TableDefState> s_;
};

class IndexDefCollection {
 public:
  int Count() const;
  IndexDef operator[](int index) const;
  IndexDef operator[](std::string_view name) const;  // 3265 when missing
  void Append(const IndexDef& index);
  void Delete(std::string_view name);

 private:
  friend class TableDef;
  explicit IndexDefCollection(std::shared_ptr<detail::TableDefState> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::TableDefState> s_;
};

// A table definition: a new one from Database::CreateTableDef (made real by
// TableDefs().Append), or an existing table's from TableDefs().
class TableDef {
 public:
  TableDef() = default;  // no object
  const std::string& Name() const;
  FieldDef CreateField(std::string name, DataType type, int size = 0) const;
  IndexDef CreateIndex(std::string name) const;
  FieldDefCollection Fields() const;
  IndexDefCollection Indexes() const;

 private:
  friend class TableDefCollection;
  friend class Database;
  explicit TableDef(std::shared_ptr<detail::TableDefState> s) : s_(std::move(s)) {}
  const std::shared_ptr<detail::TableDefState>& state() const;
  std::shared_ptr<detail::TableDefState> s_;
};

// The tables of a database, in the order they were created.
class TableDefCollection {
 public:
  int Count() const;
  TableDef operator[](int index) const;
  TableDef operator[](std::string_view name) const;  // 3265 when missing
  void Append(const TableDef& table);
  void Delete(std::string_view name);

 private:
  friend class Database;
  explicit TableDefCollection(std::shared_ptr<detail::DatabaseImpl> db) : db_(std::move(db)) {}
  std::shared_ptr<detail::DatabaseImpl> db_;
};

// One field of a recordset's current row. Reading gives the row's value (or
// the pending value during Edit/AddNew); assigning needs Edit or AddNew and
// converts the value to the field's type at once, failing with 3421 when it
// does not convert, 3163 when a text is longer than the field, 3349 when a
// number is out of the field's range, 3164 for an AutoNumber.
class Field {
 public:
  const std::string& Name() const;
  DataType Type() const;
  int Size() const;
  // The reference holds until the recordset moves or changes the row.
  const Variant& Value() const;
  operator const Variant&() const { return Value(); }
  Field& operator=(const Variant& value);
  // Assigns the other field's value (a field is never re-seated).
  Field& operator=(const Field& other) { return *this = other.Value(); }
  Field(const Field&) = default;

 private:
  friend class Recordset;
  Field(std::shared_ptr<detail::RecordsetImpl> rs, int ordinal) : rs_(std::move(rs)), ordinal_(ordinal) {}
  std::shared_ptr<detail::RecordsetImpl> rs_;
  int ordinal_;
};

// A table-type recordset (one table, Seek on a named index, table or index
// order), a dynaset (a "SELECT * FROM t [ORDER BY ...]" query, updatable) or
// a snapshot (the same, read-only).
class Recordset {
 public:
  Recordset() = default;  // no object

  const std::string& Name() const;  // the table, or the query text
  RecordsetType Type() const;
  bool Updatable() const;
  void Close();

  // The current index of a table-type recordset ("" for table order).
  // Setting it makes the first row in the new order current.
  std::string Index() const;
  void Index(std::string_view name);

  // Finds the first row of the current index whose leading index fields
  // equal `keys` (text without regard to case). Only "=" is supported.
  template <class K1, class... K>
  void Seek(std::string_view comparison, const K1& key, const K&... keys) {
    const Variant v[] = {Variant(key), Variant(keys)...};
    seek(comparison, v, 1 + sizeof...(K));
  }
  bool NoMatch() const;

  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();
  // EOF and BOF (the C library defines EOF as a macro).
  bool Eof() const;
  bool Bof() const;
  // Table-type: the rows in the table now. Others: the rows of the query,
  // less those deleted and plus those added through this recordset.
  int RecordCount() const;

  void Edit();
  void AddNew();
  void Update();
  void CancelUpdate();
  void Delete();

  Field Fields(std::string_view name) const;  // 3265 when there is no such field
  Field Fields(int index) const;
  int FieldCount() const;

 private:
  friend class Database;
  friend class Field;
  explicit Recordset(std::shared_ptr<detail::RecordsetImpl> impl) : impl_(std::move(impl)) {}
  detail::RecordsetImpl& impl() const;
  void seek(std::string_view comparison, const Variant* keys, std::size_t count);
  std::shared_ptr<detail::RecordsetImpl> impl_;
};

// Which file a database is and how far its committed content has come:
// SQLite's change counter, which every committed write that changes the file
// moves on by one, whoever makes it. Two equal states of one path mean that
// nothing was committed to the file in between.
struct FileState {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t changeCounter = 0;
  bool operator==(const FileState&) const = default;
};

class Database {
 public:
  Database() = default;  // no object

  const std::string& Name() const;  // the path it was opened with
  bool Updatable() const;
  void Close();  // closes its recordsets; rolls back an open transaction

  // `source` is a table name or "SELECT * FROM <table> [ORDER BY <field>
  // [ASC|DESC], ...][;]". Without a type, a table opens table-type and a
  // query as a dynaset. A table that does not exist fails with 3011
  // (table-type) or 3078 (query).
  Recordset OpenRecordset(std::string_view source, std::optional<RecordsetType> type = {});

  TableDef CreateTableDef(std::string name) const;
  TableDefCollection TableDefs() const;

  // The file's committed state, read under a short read lock (inside this
  // database's transaction: the state it began on, until the first write);
  // nothing when it cannot be read, for instance while another process
  // holds the file.
  std::optional<FileState> CommittedState() const;

  // Transactions nest. A transaction holds the database's write lock from
  // BeginTrans to its outermost CommitTrans or Rollback; a commit that
  // cannot complete rolls everything back and fails.
  void BeginTrans();
  void CommitTrans();
  void Rollback();

 private:
  friend class Workspace;
  friend class TableDefCollection;
  explicit Database(std::shared_ptr<detail::DatabaseImpl> impl) : impl_(std::move(impl)) {}
  detail::DatabaseImpl& impl() const;
  std::shared_ptr<detail::DatabaseImpl> impl_;
};

class Workspace {
 public:
  Workspace() = default;  // no object

  const std::string& Name() const;
  const std::string& UserName() const;

  // Opens an existing database. A missing file fails with 3024 (3044 when
  // its folder is missing) and is not created; a file that is not one of
  // our databases fails with 3343; a file the user cannot read with 3051. A
  // shared open of a file the user can read but not write (file or folder)
  // opens read-only (Updatable() false, writes fail with 3027); an exclusive
  // one fails with 3051. A database held exclusively elsewhere fails with
  // 3356.
  Database OpenDatabase(const std::string& path, bool exclusive = false, bool readOnly = false);
  // Makes a new, empty database (3204 when the file exists) and opens it.
  Database CreateDatabase(const std::string& path);

  // Transactions over every database open in this workspace.
  void BeginTrans();
  void CommitTrans();
  void Rollback();
  void Close();  // closes its databases

 private:
  friend Workspace CreateWorkspace(std::string_view, std::string_view, std::string_view, int);
  explicit Workspace(std::shared_ptr<detail::WorkspaceImpl> impl) : impl_(std::move(impl)) {}
  detail::WorkspaceImpl& impl() const;
  std::shared_ptr<detail::WorkspaceImpl> impl_;
};

// The engine knows the one account "admin" with an empty password (3029
// otherwise) and the one workspace type dbUseJet.
Workspace CreateWorkspace(std::string_view name, std::string_view user, std::string_view password,
                          int type = dbUseJet);

// Copies the database `source` over `target` (replacing it whole, never
// leaving a partial file behind) as one consistent state, while other
// processes may be writing the source. A kept copy is on the disk before it
// takes the target's name; a scratch copy (a file its process makes for its
// own use and deletes when done) is left to the system to write back, so
// after a system crash its file may be empty.
enum class CopyKind { Kept, Scratch };
void CopyDatabase(const std::string& source, const std::string& target, CopyKind kind = CopyKind::Kept);

// How long a lock held by another process is waited for before the
// operation fails. The default is 5 s, or VOR_DB_LOCK_WAIT_MS from the
// environment when set. Applies to databases opened afterwards.
std::chrono::milliseconds LockWait();
void SetLockWait(std::chrono::milliseconds wait);

// `text` held to what a text field of `size` takes, counted as the engine
// counts a text's length: in UTF-16 units, so a character beyond the Basic
// Multilingual Plane takes two. A byte that is not part of a well-formed
// UTF-8 character (a text of another code page, written by other software)
// becomes U+FFFD, one per byte as the windows show it, so that the count is
// the one a save of the shown text meets. A character that would not fit
// whole is left out, never split. `cut` tells whether anything was left out.
std::string HeldToFieldSize(std::string_view text, int size, bool* cut = nullptr);

}  // namespace vor::db
