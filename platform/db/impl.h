// Inside the database layer: the SQLite connection with its statement cache
// and write scopes, the table metadata read from the file, and the state
// behind the public handles.
#pragma once

#include "platform/db/db.h"
#include "platform/db/query.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vor::db::detail {

inline constexpr const char* kWorkspaceSource = "DAO.Workspace";
inline constexpr const char* kDatabaseSource = "DAO.Database";
inline constexpr const char* kRecordsetSource = "DAO.Recordset";
inline constexpr const char* kFieldSource = "DAO.Field";
inline constexpr const char* kTableDefSource = "DAO.TableDef";

// Runs `fn`, giving any DbError it throws the object kind `source`.
template <class Fn>
decltype(auto) withSource(const char* source, Fn&& fn) {
  try {
    return fn();
  } catch (DbError& e) {
    e.setSource(source);
    throw;
  }
}

std::string lowerAscii(std::string_view s);
// A name as an SQL identifier: in double quotes, inner quotes doubled.
std::string quoteName(std::string_view name);
// Jet's rules for object names, plus the prefixes this layer keeps for
// itself; 3125 when broken.
void checkName(std::string_view name);
int fixedSize(DataType type);

std::string parentFolder(const std::string& path);
bool isFolder(const std::string& path);
// The checks made before a file is opened, so that each fault has its own
// number: 3044 when its folder is missing, 3024 when the file is, 3051 when
// the user may not read it (or write it and its folder, when `readOnly` is
// false).
void checkFileForOpen(const std::string& path, bool readOnly);
// Whether this user may write the file and make a journal beside it.
bool canWrite(const std::string& path);

// What an operation was doing when SQLite reported a fault, so that a lock
// conflict becomes the error of that place: 3356 opening, 3008 reading, 3260
// writing.
enum class Access { Open, Read, Write };

// The ordinals of a table's fields by name, found without regard to ASCII
// case and without copying the name asked for: open addressing on a hash of
// the name with each byte's 0x20 bit set, so that names differing only in
// the case of letters hash alike.
class FieldNames {
 public:
  void build(const std::vector<FieldDef>& fields);
  int find(const std::vector<FieldDef>& fields, std::string_view name) const;  // -1 when missing

 private:
  static std::uint64_t hash(std::string_view name);
  struct Slot {
    std::uint64_t hash = 0;
    int ordinal = -1;  // -1: empty
  };
  std::vector<Slot> slots_;  // a power of two, at most half full
};

// One table as the file describes it.
struct TableMeta {
  std::string name;
  std::vector<FieldDef> fields;
  std::vector<IndexDef> indexes;
  int autoField = -1;     // ordinal of the AutoNumber field, if any
  std::string rowidCol;   // quoted: the AutoNumber field or the hidden row id
  FieldNames byName;
  // Statements used on every row, built once.
  std::string selectRow;    // all fields of one row by id
  std::string selectWithId; // "SELECT id, fields FROM t" for seeks
  std::string insertRow;
  std::string deleteRow;
  std::string countRows;
  // The file's description of the table does not hold together (a field
  // the table lacks, an index on a field that is not there, a type or size
  // no field can have): nothing may read or write it through this
  // description. `damage` says what was found, for whoever looks into it.
  bool damaged = false;
  std::string damage;

  int fieldOrdinal(std::string_view name) const;  // -1 when missing
  int indexNumber(std::string_view name) const;   // -1 when missing
  // Whether a walk in the index `index` (-1: table order) meets the rows in
  // the order of their ids: table order, or an index of the AutoNumber
  // field alone, ascending.
  bool inIdOrder(int index) const;
  // The WHERE condition that leaves out rows an IgnoreNulls index skips
  // ("" when none), and the ORDER BY list of an index.
  std::string indexFilter(const IndexDef& ix) const;
  std::string indexOrder(const IndexDef& ix) const;
};

class DatabaseImpl;

// Where a user of a cached statement last found it, so that the next use
// skips the lookup by SQL text; good while the cache is not cleared.
struct StatementHint {
  sqlite3_stmt* stmt = nullptr;
  std::uint64_t generation = 0;
};

// A prepared statement from the connection's cache, reset and unbound when
// this goes out of scope, so that no read lock outlives the call.
class Statement {
 public:
  Statement(DatabaseImpl& db, const std::string& sql, Access access, std::string_view object = {},
            StatementHint* hint = nullptr);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(int index, const Variant& storedValue);
  void bindInt64(int index, std::int64_t v);
  void bindText(int index, std::string_view v);
  bool step();  // true: a row is there
  void run();   // steps to the end
  std::int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string text(int col) const;
  bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  Variant value(int col, DataType type) const;
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  DatabaseImpl& db_;
  sqlite3_stmt* stmt_ = nullptr;
  bool owned_ = false;
  Access access_;
  std::string_view object_;  // a name that outlives the statement
};

struct RecordsetImpl;

class DatabaseImpl : public std::enable_shared_from_this<DatabaseImpl> {
 public:
  // A column as the file's own schema has it.
  struct Column {
    std::string name;
    bool primaryKey = false;
  };

  static std::shared_ptr<DatabaseImpl> open(const std::string& path, bool exclusive, bool readOnly);
  static void create(const std::string& path);
  ~DatabaseImpl();

  const std::string& path() const { return path_; }
  bool readOnly() const { return readOnly_; }
  bool closed() const { return db_ == nullptr; }
  void close();
  void checkOpen() const;
  void checkWritable() const;
  sqlite3* handle() const { return db_; }

  // Statement cache.
  sqlite3_stmt* acquire(const std::string& sql, bool& owned, StatementHint* hint = nullptr);
  void release(sqlite3_stmt* stmt, bool owned);
  void exec(const char* sql, Access access);
  // Runs a one-off statement (DDL) without keeping it in the cache.
  void execOnce(const std::string& sql, Access access, std::string_view object = {});
  void clearCache();

  // Maps the connection's last fault to the engine's error and throws it.
  [[noreturn]] void fail(int rc, Access access, std::string_view object = {});

  // Transactions.
  void beginTrans();
  void commitTrans();
  void rollback();
  int transDepth() const { return transDepth_; }
  void noteAutoRollback();  // SQLite ended the transaction by itself

  // Metadata.
  // A table's metadata, read when first asked for; null when missing.
  std::shared_ptr<const TableMeta> table(std::string_view name);
  // The same for a table about to be used: a damaged one is refused with
  // 3049, as a database the engine cannot read.
  std::shared_ptr<const TableMeta> usableTable(std::string_view name);
  [[noreturn]] void refuseDamaged() const;
  std::vector<std::shared_ptr<const TableMeta>> tables();  // every table, in creation order
  void refreshSchema();
  // Checks that the file has the metadata tables, as an open does.
  void checkMetadata();
  void createTable(const std::string& name, const std::vector<FieldDef>& fields, const std::vector<IndexDef>& indexes);
  void deleteTable(std::string_view name);
  void appendField(std::string_view table, const FieldDef& field);
  void deleteField(std::string_view table, std::string_view field);
  void appendIndex(std::string_view table, const IndexDef& index);
  void deleteIndex(std::string_view table, std::string_view index);

  void track(const std::shared_ptr<RecordsetImpl>& rs);
  bool tableInUse(std::string_view table);

  // Moves on with every write of this connection (and its rollbacks), so
  // that rows read ahead before it are read again.
  std::uint64_t writeGeneration() const { return writeGeneration_; }
  void noteWrite() { ++writeGeneration_; }

 private:
  DatabaseImpl() = default;
  void loadSchema();
  void loadTable(const std::string& lowerName);
  void dropMetadata(std::int64_t version);
  std::int64_t schemaVersion();
  void checkTableFree(std::string_view table);
  std::shared_ptr<TableMeta> buildMeta(std::string name, std::vector<FieldDef> fields, std::vector<IndexDef> indexes,
                                       const std::vector<Column>* columns = nullptr);
  void writeIndex(const TableMeta& t, const IndexDef& ix);
  static std::vector<FieldDef> normalisedFields(const std::vector<FieldDef>& fields);

  std::string path_;
  sqlite3* db_ = nullptr;
  bool readOnly_ = false;
  int transDepth_ = 0;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  std::uint64_t cacheGeneration_ = 1;  // moves on whenever statements are finalized
  // The tables read so far, by lower-case name (null: no such table), all
  // of them at schemaVersion_; once every table was read, tableOrder_ holds
  // their names in creation order.
  std::map<std::string, std::shared_ptr<const TableMeta>> tables_;
  std::vector<std::string> tableOrder_;
  bool allTablesLoaded_ = false;
  std::int64_t schemaVersion_ = -1;
  std::vector<std::weak_ptr<RecordsetImpl>> recordsets_;
  std::uint64_t writeGeneration_ = 0;
};

// Holds the write lock for one change: BEGIN IMMEDIATE ... COMMIT outside a
// transaction, a savepoint inside one. Anything not committed is rolled
// back when it goes out of scope.
class WriteScope {
 public:
  explicit WriteScope(DatabaseImpl& db);
  ~WriteScope();
  void commit();

 private:
  DatabaseImpl& db_;
  bool nested_;
  bool done_ = false;
};

// Holds one read transaction over several statements when none is open, so
// that they take the file's read lock once and see one state of it. Ended
// (without writing anything) when it goes out of scope.
class ReadScope {
 public:
  ReadScope(DatabaseImpl& db, Access access);
  ~ReadScope();
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  DatabaseImpl& db_;
  bool own_;
};

struct RecordsetImpl : std::enable_shared_from_this<RecordsetImpl> {
  enum class Pos { Bof, Row, Deleted, Eof };
  enum class Mode { None, Edit, Add };

  std::shared_ptr<DatabaseImpl> db;
  std::shared_ptr<const TableMeta> meta;
  RecordsetType type = RecordsetType::Table;
  std::string name;
  std::vector<OrderTerm> order;  // query order (field names as in the table)
  int index = -1;                // table-type: current index, -1 for table order
  bool closed = false;

  std::vector<std::int64_t> keys;
  bool keysValid = false;
  Pos pos = Pos::Bof;
  std::size_t at = 0;  // Row: position in keys; Deleted: position of the next row
  std::int64_t currentId = 0;
  std::vector<Variant> row;
  bool rowGone = false;  // the current row was not there when it was read
  bool noMatch = false;
  // Index() made the first row in the new order current; it is found when
  // something first looks at the position (a Seek that follows never does).
  bool firstPending = false;

  Mode mode = Mode::None;
  std::vector<Variant> buffer;
  std::vector<bool> dirty;

  // Rows read ahead: the next rows of the walk read in one statement, each
  // handed out once, all dropped when this connection writes. The batch
  // grows from one row to kBatchRows while the walk uses what it read, and
  // starts again from one after a write dropped rows unused, so that a walk
  // that edits or deletes as it goes reads no more than a row-by-row walk.
  static constexpr std::size_t kBatchRows = 64;
  struct AheadRow {
    std::int64_t id = 0;
    bool present = false;  // false: the row was gone when the batch was read
    bool used = false;
    std::vector<Variant> values;
  };
  std::vector<AheadRow> ahead;
  std::uint64_t aheadGeneration = 0;
  std::size_t batchSize = 1;
  std::string batchSql;
  StatementHint batchHint;
  std::string rowSql;  // the same for one row
  StatementHint rowHint;

  struct SeekStatement {
    std::string sql;
    StatementHint hint;
  };
  std::unordered_map<std::string, SeekStatement> seekSql;  // by index and Null pattern

  void checkOpen() const;
  void checkUpdatable() const;
  std::string keysetSql() const;
  void loadKeys();
  void ensureKeys();
  void fetch(std::size_t position, bool forward = true);
  bool takeAhead(std::int64_t id);
  void readAhead(std::size_t position, bool forward);
  void positionFirst();
  void settle();
  void cancelEdit();

  void setIndex(std::string_view name);
  void seek(std::string_view comparison, const Variant* keys, std::size_t count);
  void moveToEdge(bool last);
  bool readEdge(bool last);
  void moveFirst();
  void moveLast();
  void moveNext();
  void movePrevious();
  int recordCount();
  void edit();
  void addNew();
  void update();
  void cancelUpdate();
  void remove();
  const Variant& value(int ordinal);
  void assign(int ordinal, const Variant& v);
};

struct WorkspaceImpl {
  std::string name;
  std::string user;
  bool closed = false;
  std::vector<std::weak_ptr<DatabaseImpl>> databases;

  void checkOpen() const;
  std::vector<std::shared_ptr<DatabaseImpl>> openDatabases();
};

struct TableDefState {
  std::string name;
  std::vector<FieldDef> fields;
  std::vector<IndexDef> indexes;
  std::weak_ptr<DatabaseImpl> db;  // set once the table exists in a database
  bool attached = false;

  std::shared_ptr<DatabaseImpl> database() const;  // 3420 when it was closed
  void reload();                                    // from the database's metadata
};

}  // namespace vor::db::detail
