/*
 * Opens, creates and closes SQLite files behind a DAO-style interface and runs statements and
 * transactions on them. Calls on a Workspace or Database go to a DatabaseImpl, which lends
 * prepared statements to Statement objects from a cache keyed by SQL text. When a statement fails,
 * DatabaseImpl::fail turns the SQLite code into a DbError. transDepth_ counts the transaction
 * levels begun by callers and has to agree with SQLite's own state, so noteAutoRollback corrects
 * it when SQLite has ended a transaction by itself. WriteScope and ReadScope bracket single
 * operations and fit into a transaction that is already open. A null db_ marks a closed
 * connection.
 */
#include "platform/db/impl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace vor::db {
namespace detail {
namespace {

// Identifies files made by this layer; a SQLite file without it is refused.
constexpr std::int64_t kFormatVersion = 1;

// Names compare without regard to ASCII case, so "Orders" and "ORDERS" cannot both be tables.
// AUTOINCREMENT keeps the id of a deleted table or index from being given out again. create() runs
// this text inside one transaction together with the format mark.
constexpr const char* kMetadataDdl =
    "CREATE TABLE _vor_meta(key TEXT PRIMARY KEY, value);"
    "CREATE TABLE _vor_tables(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL UNIQUE COLLATE NOCASE);"
    "CREATE TABLE _vor_fields(table_name TEXT NOT NULL COLLATE NOCASE, position INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, size INTEGER NOT NULL,"
    " attributes INTEGER NOT NULL, required INTEGER NOT NULL, allow_zero_length INTEGER NOT NULL,"
    " default_value, PRIMARY KEY(table_name, name));"
    "CREATE TABLE _vor_indexes(id INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT NOT NULL COLLATE NOCASE,"
    " name TEXT NOT NULL COLLATE NOCASE, is_primary INTEGER NOT NULL, is_unique INTEGER NOT NULL,"
    " ignore_nulls INTEGER NOT NULL, required INTEGER NOT NULL, UNIQUE(table_name, name));"
    "CREATE TABLE _vor_index_fields(table_name TEXT NOT NULL COLLATE NOCASE, index_name TEXT NOT NULL COLLATE NOCASE,"
    " position INTEGER NOT NULL, field_name TEXT NOT NULL COLLATE NOCASE, descending INTEGER NOT NULL,"
    " PRIMARY KEY(table_name, index_name, position));";

// SQLite counts the memory it holds under a process-wide mutex taken around
// every allocation and free, and it allocates for every statement it
// prepares and every schema it reads. Nothing here reads those counts, so
// they are off. SQLite takes the setting only before it starts, so it is
// made while the program loads; a program that started SQLite earlier
// keeps the counts.
[[maybe_unused]] const bool kMemoryCountsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// The one wait time shared by all connections, in milliseconds. The environment is read once, on
// the first call; a later change to it has no effect.
std::atomic<long long>& lockWaitMs() {
  static std::atomic<long long> ms{[] {
    if (const char* env = std::getenv("VOR_DB_LOCK_WAIT_MS")) {
      char* end = nullptr;
      long long v = std::strtoll(env, &end, 10);
      // The whole text must be a number that is not negative: "250" gives 250, while "250ms", "-1"
      // and an empty value fall through to 5000.
      if (end != env && *end == '\0' && v >= 0) return v;
    }
    return 5000LL;
  }()};
  return ms;
}

}  // namespace

// ---- files and names -----------------------------------------------------

std::string parentFolder(const std::string& path) {
  // "/data/a.db" gives "/data", "/a.db" gives "/" and a bare "a.db" gives ".", so the result can
  // be passed to stat or access as it is.
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool isFolder(const std::string& path) {
  // Follows symbolic links, so a link to a folder counts as one. A path that cannot be examined,
  // for whatever reason, counts as no folder.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder matters for writing: it holds the journal.
bool canWrite(const std::string& path) {
  return ::access(path.c_str(), W_OK) == 0 && ::access(parentFolder(path).c_str(), W_OK | X_OK) == 0;
}

// Turns what is wrong with the path into the most specific error before SQLite is asked, whose own
// answer would be a general "cannot open". For "/data/x/a.db" a missing "/data/x" is reported as
// an invalid path naming that folder; if the folder is there, the file is reported as not found.
void checkFileForOpen(const std::string& path, bool readOnly) {
  if (path.empty()) raise(err::InvalidPath, path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Kept at once, because the stat inside isFolder may overwrite errno.
    const int e = errno;
    if (e == ENOENT) {
      const std::string folder = parentFolder(path);
      if (!isFolder(folder)) raise(err::InvalidPath, folder);
      raise(err::FileNotFound, path);
    }
    // ENOTDIR means that something used as a folder along the path is a plain file.
    if (e == ENOTDIR) raise(err::InvalidPath, parentFolder(path));
    raise(err::CannotOpenFile, path);
  }
  if (S_ISDIR(st.st_mode)) raise(err::InvalidPath, path);
  if (::access(path.c_str(), R_OK) != 0) raise(err::CannotOpenFile, path);
  if (!readOnly && !canWrite(path)) raise(err::CannotOpenFile, path);
}

// Changes only the bytes A to Z, so the bytes of multi-byte UTF-8 characters pass through
// untouched. That is the same folding SQLite's NOCASE does, so comparisons here agree with those
// in the metadata tables.
std::string lowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

std::string quoteName(std::string_view name) {
  std::string r;
  r.reserve(name.size() + 2);
  r += '"';
  for (char c : name) {
    // A quote inside the name is doubled, as SQL asks: a"b becomes "a""b". Without it the name
    // would end early and the rest would be read as SQL.
    if (c == '"') r += '"';
    r += c;
  }
  r += '"';
  return r;
}

void checkName(std::string_view name) {
  // The limit counts bytes, not characters: 64 ASCII letters fit, but only 32 letters that take
  // two bytes each.
  bool ok = !name.empty() && name.size() <= 64 && name.front() != ' ';
  for (char c : name) {
    // The cast matters where char is signed: bytes of non-ASCII characters would be negative there
    // and be refused as control characters.
    if (static_cast<unsigned char>(c) < 32 || c == '.' || c == '!' || c == '`' || c == '[' || c == ']') ok = false;
  }
  const std::string lower = lowerAscii(name);
  // Both prefixes are reserved: "_vor_" for the metadata tables and "sqlite_" for SQLite's own.
  // The test runs on the lower-case form, because table names ignore case and "_VOR_meta" would
  // otherwise pass.
  if (lower.rfind("_vor_", 0) == 0 || lower.rfind("sqlite_", 0) == 0) ok = false;
  if (!ok) raise(err::InvalidName, name);
}

int fixedSize(DataType type) {
  switch (type) {
    case DataType::Boolean:
    case DataType::Byte: return 1;
    case DataType::Integer: return 2;
    case DataType::Long:
    case DataType::Single: return 4;
    case DataType::Currency:
    case DataType::Double:
    case DataType::Date: return 8;
    // Zero stands for a type without a fixed size, such as Text, Memo or LongBinary.
    default: return 0;
  }
}

// ---- statements ----------------------------------------------------------

Statement::Statement(DatabaseImpl& db, const std::string& sql, Access access, std::string_view object,
                     StatementHint* hint)
    : db_(db), access_(access), object_(object) {
  // Noted before the statement is prepared, so a write that then fails has been noted too.
  if (access == Access::Write) db_.noteWrite();
  stmt_ = db_.acquire(sql, owned_, hint);
  // acquire returns null when the SQL does not compile, and the reason is still on the connection.
  // As fail throws out of the constructor, the destructor does not run and there is nothing to
  // release.
  if (!stmt_) db_.fail(sqlite3_errcode(db_.handle()), access_, object_);
}

Statement::~Statement() {
  if (stmt_) db_.release(stmt_, owned_);
}

// Sets how each type is stored, and value() must read it back the same way: Currency as its scaled
// integer, so no cents are lost to rounding, and a Date as its OLE number. Parameter indexes start
// at 1, as in SQLite.
void Statement::bind(int index, const Variant& v) {
  int rc = SQLITE_OK;
  switch (v.type()) {
    case values::VarType::Empty:
    case values::VarType::Null: rc = sqlite3_bind_null(stmt_, index); break;
    case values::VarType::Integer: rc = sqlite3_bind_int(stmt_, index, v.get<std::int16_t>()); break;
    case values::VarType::Long: rc = sqlite3_bind_int(stmt_, index, v.get<std::int32_t>()); break;
    case values::VarType::Byte: rc = sqlite3_bind_int(stmt_, index, v.get<std::uint8_t>()); break;
    // True is stored as -1. On reading, value() takes any number other than zero as True.
    case values::VarType::Boolean: rc = sqlite3_bind_int(stmt_, index, v.get<bool>() ? -1 : 0); break;
    case values::VarType::Single: rc = sqlite3_bind_double(stmt_, index, v.get<float>()); break;
    case values::VarType::Double: rc = sqlite3_bind_double(stmt_, index, v.get<double>()); break;
    case values::VarType::Currency: rc = sqlite3_bind_int64(stmt_, index, v.get<values::CurrencyValue>().scaled); break;
    case values::VarType::Date: rc = sqlite3_bind_double(stmt_, index, v.get<values::DateValue>().oleDate); break;
    case values::VarType::String: {
      const auto& s = v.get<std::string>();
      // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the Variant may be gone
      // before the statement is stepped.
      rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    case values::VarType::ByteArray: {
      const auto& b = v.get<values::Bytes>();
      // An empty blob bound from a null pointer would store Null.
      rc = b.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                     : sqlite3_bind_blob(stmt_, index, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
      break;
    }
  }
  if (rc != SQLITE_OK) db_.fail(rc, access_, object_);
}

void Statement::bindInt64(int index, std::int64_t v) {
  int rc = sqlite3_bind_int64(stmt_, index, v);
  if (rc != SQLITE_OK) db_.fail(rc, access_, object_);
}

void Statement::bindText(int index, std::string_view v) {
  int rc = sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) db_.fail(rc, access_, object_);
}

// True means the statement stands on a row whose columns can be read; false means it has finished.
// Any other result ends in an exception, because each path through fail raises.
bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.fail(rc, access_, object_);
}

void Statement::run() {
  while (step()) {
  }
}

std::string Statement::text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // The length is taken after the text, since fetching the text may convert the column and change
  // its byte count. Using the length rather than the ending zero keeps zero bytes inside a text. A
  // Null gives an empty string.
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
}

Variant Statement::value(int col, DataType type) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) {
    // A Yes/No field holds no Null; a column added to older rows reads No.
    return type == DataType::Boolean ? Variant(false) : Variant::null();
  }
  // The declared field type decides the result, not the way SQLite happened to store the value.
  switch (type) {
    case DataType::Text:
    case DataType::Memo: return Variant(text(col));
    case DataType::Boolean: return Variant(sqlite3_column_int64(stmt_, col) != 0);
    case DataType::Byte: return Variant(static_cast<std::uint8_t>(sqlite3_column_int64(stmt_, col)));
    case DataType::Integer: return Variant(static_cast<std::int16_t>(sqlite3_column_int64(stmt_, col)));
    case DataType::Long: return Variant(static_cast<std::int32_t>(sqlite3_column_int64(stmt_, col)));
    case DataType::Single: return Variant(static_cast<float>(sqlite3_column_double(stmt_, col)));
    case DataType::Double: return Variant(sqlite3_column_double(stmt_, col));
    case DataType::Currency: return Variant(values::CurrencyValue{sqlite3_column_int64(stmt_, col)});
    case DataType::Date: return Variant::date(sqlite3_column_double(stmt_, col));
    case DataType::LongBinary: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
      const int n = sqlite3_column_bytes(stmt_, col);
      // SQLite returns a null pointer for a blob of length zero. A true Null was dealt with above,
      // so a null pointer here becomes an empty byte array.
      return Variant(p ? values::Bytes(p, p + n) : values::Bytes());
    }
  }
  return Variant::null();
}

// ---- connection ----------------------------------------------------------

std::shared_ptr<DatabaseImpl> DatabaseImpl::open(const std::string& path, bool exclusive, bool readOnly) {
  // A shared open of a file this user may read but not write (or whose
  // folder takes no journal) opens read-only: reading works everywhere the
  // file is readable, and a write fails with 3027. An exclusive open is
  // made to write, and still needs write access.
  checkFileForOpen(path, readOnly || !exclusive);
  // The shared pointer owns the object from the start: whatever raises below destroys it, and its
  // destructor closes the handle. SQLite can hand out a handle even when opening fails.
  std::shared_ptr<DatabaseImpl> d(new DatabaseImpl);
  d->path_ = path;
  d->readOnly_ = readOnly || !canWrite(path);
  // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use one
  // DatabaseImpl at the same time. Without the CREATE flag a missing file is an error and is not
  // made anew.
  const int flags = (d->readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &d->db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The file was there in checkFileForOpen but may have been removed since.
    if (::access(path.c_str(), F_OK) != 0) raise(err::FileNotFound, path);
    d->fail(rc, Access::Open);
  }
  // fail needs the extended codes to tell a duplicate key from other broken constraints.
  sqlite3_extended_result_codes(d->db_, 1);
  // The wait is fixed here for the life of the connection; a later SetLockWait reaches only
  // databases opened after it.
  sqlite3_busy_timeout(d->db_, static_cast<int>(lockWaitMs().load()));
  // Databases come from elsewhere too (an operator picks a catalog copy):
  // their schema may not run functions with side effects or virtual tables.
  sqlite3_db_config(d->db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, static_cast<int*>(nullptr));
  // This takes no lock yet. It makes SQLite keep the locks it gets from here on instead of
  // dropping them at the end of each transaction.
  if (exclusive) d->exec("PRAGMA locking_mode=EXCLUSIVE", Access::Open);

  {
    // The checks read the file under one read lock: the first statement
    // takes it (one that needs no schema, so that reading the schema does
    // not take a lock of its own).
    ReadScope scope(*d, Access::Open);
    {
      Statement first(*d, "PRAGMA schema_version", Access::Open);
      first.step();
    }
    // Reading the format mark proves the file is a SQLite database made by
    // this layer; a text file, an empty file or someone else's database
    // fails here, before anything else touches it.
    sqlite3_stmt* probe = nullptr;
    // Prepared directly and not through Statement, because a missing _vor_meta table gives plain
    // SQLITE_ERROR, which fail would report as a general engine error. Here it means that the file
    // is not one of ours.
    rc = sqlite3_prepare_v2(d->db_, "SELECT value FROM _vor_meta WHERE key='format'", -1, &probe, nullptr);
    if (rc == SQLITE_ERROR) raise(err::UnrecognizedFormat, path);
    if (rc != SQLITE_OK) d->fail(rc, Access::Open);
    rc = sqlite3_step(probe);
    // Read before the statement is finalized, which ends access to the row.
    const bool ours = rc == SQLITE_ROW && sqlite3_column_int64(probe, 0) == kFormatVersion;
    sqlite3_finalize(probe);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) d->fail(rc, Access::Open);
    if (!ours) raise(err::UnrecognizedFormat, path);
    // The tables themselves are read as they are first used.
    d->checkMetadata();
  }
  // The read scope above has to be over by now, as SQLite refuses a BEGIN inside an open
  // transaction.
  if (exclusive && !d->readOnly_) {
    // Takes the exclusive lock now; locking_mode keeps it until close.
    d->exec("BEGIN EXCLUSIVE", Access::Open);
    d->exec("COMMIT", Access::Open);
  }
  return d;
}

void DatabaseImpl::create(const std::string& path) {
  if (path.empty()) raise(err::InvalidPath, path);
  struct stat st {};
  // An early answer for the usual case. Another process may still make the file after this check,
  // and then the link below decides.
  if (::stat(path.c_str(), &st) == 0) raise(err::DatabaseExists);
  const std::string folder = parentFolder(path);
  if (!isFolder(folder)) raise(err::InvalidPath, folder);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) raise(err::CannotOpenFile, path);

  // Built under a private name and linked into place, so that nobody sees
  // a half-made database and two creators cannot both win.
  static std::atomic<int> counter{0};
  // Sits in the same folder as the target, because a link or rename works only within one file
  // system. For "/data/a.db" the name looks like "/data/a.db.creating.4711.0"; the process number
  // and the counter keep concurrent creators apart.
  const std::string tmp = fmt::format("{}.creating.{}.{}", path, ::getpid(), counter++);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::string failure;
  if (rc == SQLITE_OK) {
    // The journal mode comes before BEGIN, as it cannot be changed inside a transaction. The
    // tables and the format mark that open() looks for are committed together.
    const std::string ddl = fmt::format(
        "PRAGMA journal_mode=DELETE; BEGIN; {} INSERT INTO _vor_meta(key, value) VALUES('format', {}); COMMIT;",
        kMetadataDdl, kFormatVersion);
    rc = sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) failure = sqlite3_errmsg(db);
  } else {
    // SQLite leaves the handle null only when it could not get the memory for it.
    failure = db ? sqlite3_errmsg(db) : "out of memory";
  }
  // Closed before the file gets its real name. A failed open needs this too, since its handle
  // still has to be freed; a null handle is ignored. The message was copied first because it
  // belongs to the handle.
  sqlite3_close_v2(db);
  if (rc != SQLITE_OK) {
    ::unlink(tmp.c_str());
    ::unlink((tmp + "-journal").c_str());
    if ((rc & 0xff) == SQLITE_FULL) raise(err::DiskFull);
    if ((rc & 0xff) == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_READONLY) raise(err::CannotOpenFile, path);
    raise(err::EngineError, rc, failure);
  }
  // link fails with EEXIST if the name is taken, so of two creators one gets the file and the
  // other DatabaseExists. On success the file has both names, and removing the private one leaves
  // the real one.
  int linked = ::link(tmp.c_str(), path.c_str());
  // Saved before rename and unlink can overwrite errno; the choice of error below depends on it.
  const int e = errno;
  if (linked != 0 && e != EEXIST) linked = ::rename(tmp.c_str(), path.c_str());  // no hard links here
  ::unlink(tmp.c_str());
  if (linked != 0) {
    if (e == EEXIST) raise(err::DatabaseExists);
    raise(err::CannotOpenFile, path);
  }
}

DatabaseImpl::~DatabaseImpl() { close(); }

// May be called again, as the destructor does after an explicit Close. Recordsets that are still
// alive are marked closed, so they can tell that their connection is gone.
void DatabaseImpl::close() {
  if (!db_) return;
  for (auto& w : recordsets_) {
    if (auto rs = w.lock()) rs->closed = true;
  }
  recordsets_.clear();
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  // Hints hold bare pointers to the statements just finalized. The new generation makes acquire
  // pass over them.
  ++cacheGeneration_;
  // Closing with a transaction open throws its changes away: sqlite3_close
  // rolls it back.
  sqlite3_close_v2(db_);
  db_ = nullptr;
  transDepth_ = 0;
  tables_.clear();
  tableOrder_.clear();
  allTablesLoaded_ = false;
}

void DatabaseImpl::checkOpen() const {
  if (!db_) raise(err::ObjectClosed);
}

void DatabaseImpl::checkWritable() const {
  checkOpen();
  if (readOnly_) raise(err::ReadOnly);
}

// Tries the caller's hint first, then the cache, then prepares a new statement. With `owned` false
// the statement belongs to the cache and is reset after use; with `owned` true it belongs to the
// caller and is finalized by release. Returns null if the SQL does not compile.
sqlite3_stmt* DatabaseImpl::acquire(const std::string& sql, bool& owned, StatementHint* hint) {
  checkOpen();
  owned = false;
  // The hint saves the lookup by text. It is not compared with `sql`, so one hint must be used
  // with one SQL text only.
  if (hint && hint->stmt && hint->generation == cacheGeneration_ && !sqlite3_stmt_busy(hint->stmt)) return hint->stmt;
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    if (!sqlite3_stmt_busy(it->second)) {
      if (hint) *hint = StatementHint{it->second, cacheGeneration_};
      return it->second;
    }
    owned = true;  // the cached one is in use further up the stack
  }
  sqlite3_stmt* stmt = nullptr;
  // PERSISTENT tells SQLite that the statement will be kept for long, which holds for cached ones
  // but not for an extra copy that goes after one use.
  const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                    owned ? 0 : SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  if (!owned) {
    cache_.emplace(sql, stmt);
    if (hint) *hint = StatementHint{stmt, cacheGeneration_};
  }
  return stmt;
}

void DatabaseImpl::release(sqlite3_stmt* stmt, bool owned) {
  if (owned) {
    sqlite3_finalize(stmt);
    return;
  }
  // The reset ends the statement's hold on its read lock. It keeps the bound values, so these are
  // cleared apart; otherwise the next user of the cached statement could run with old parameters.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

void DatabaseImpl::exec(const char* sql, Access access) {
  Statement st(*this, sql, access);
  st.run();
}

// Runs SQL without leaving it in the cache, for texts not worth keeping. Only the first statement
// in `sql` is run, as SQLite compiles one at a time.
void DatabaseImpl::execOnce(const std::string& sql, Access access, std::string_view object) {
  checkOpen();
  if (access == Access::Write) noteWrite();
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_OK) fail(rc, access, object);
}

// Finalizes the cached statements that are idle. One still being stepped stays, because a caller
// further up is using it. The generation moves on in either case, so all older hints miss and are
// renewed from the cache.
void DatabaseImpl::clearCache() {
  ++cacheGeneration_;
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (sqlite3_stmt_busy(it->second)) {
      ++it;
      continue;
    }
    sqlite3_finalize(it->second);
    it = cache_.erase(it);
  }
}

void DatabaseImpl::fail(int rc, Access access, std::string_view object) {
  // Copied first, as further calls on the connection may replace the message.
  const std::string message = db_ ? sqlite3_errmsg(db_) : "";
  // The depth is put right before anything is thrown, so whoever catches the error sees whether a
  // transaction is still open.
  noteAutoRollback();
  const std::string what = object.empty() ? path_ : std::string(object);
  // The low byte of an extended code is its general class: 2067, a broken UNIQUE constraint, gives
  // 19, SQLITE_CONSTRAINT. The test for duplicate keys below needs the full code.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      // The same lock conflict gets a different error according to what was tried: opening the
      // file, reading a table or writing.
      if (access == Access::Open) raise(err::OpenedExclusively);
      if (access == Access::Read) raise(err::TableLocked, what);
      raise(err::Locked);
    case SQLITE_READONLY: raise(err::ReadOnly);
    case SQLITE_CONSTRAINT:
      if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) raise(err::DuplicateKey);
      raise(err::EngineError, rc, message);
    case SQLITE_NOTADB: raise(err::UnrecognizedFormat, path_);
    case SQLITE_CORRUPT: raise(err::CorruptDatabase, path_);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH: raise(err::CannotOpenFile, path_);
    case SQLITE_FULL: raise(err::DiskFull);
    case SQLITE_IOERR: raise(err::DiskError);
    default: raise(err::EngineError, rc, message);
  }
}

void DatabaseImpl::noteAutoRollback() {
  // After some errors, such as a full disk, SQLite rolls the whole transaction back by itself and
  // returns to autocommit. With the depth at zero, the next commit reports that there is no
  // transaction.
  if (db_ && transDepth_ > 0 && sqlite3_get_autocommit(db_)) transDepth_ = 0;
}

// ---- transactions --------------------------------------------------------

void DatabaseImpl::beginTrans() {
  checkOpen();
  if (transDepth_ == 0) {
    // The write lock is taken now, not at the first write: a transaction
    // that read first and then found the lock taken could not go on.
    exec(readOnly_ ? "BEGIN" : "BEGIN IMMEDIATE", Access::Write);
  } else {
    // The savepoint is named after the depth before it: the second level is vor_t1 and the third
    // vor_t2. Commit and rollback find the name again as transDepth_ - 1.
    exec(fmt::format("SAVEPOINT vor_t{}", transDepth_).c_str(), Access::Write);
  }
  // Raised only after the statement worked, so a failed begin leaves the depth as it was.
  ++transDepth_;
}

void DatabaseImpl::commitTrans() {
  checkOpen();
  noteAutoRollback();
  if (transDepth_ == 0) raise(err::NoTransaction);
  if (transDepth_ == 1) {
    try {
      exec("COMMIT", Access::Write);
    } catch (const DbError&) {
      // All or nothing: a commit that cannot complete leaves nothing behind.
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      noteWrite();
      transDepth_ = 0;
      throw;
    }
  } else {
    // Releasing a savepoint only hands its changes to the level around it. They reach the file
    // with the outermost COMMIT, and an outer rollback still undoes them.
    exec(fmt::format("RELEASE vor_t{}", transDepth_ - 1).c_str(), Access::Write);
  }
  --transDepth_;
}

void DatabaseImpl::rollback() {
  checkOpen();
  noteAutoRollback();
  if (transDepth_ == 0) raise(err::NoTransaction);
  if (transDepth_ == 1) {
    exec("ROLLBACK", Access::Write);
  } else {
    const std::string name = fmt::format("vor_t{}", transDepth_ - 1);
    // ROLLBACK TO undoes the changes but leaves the savepoint standing. The RELEASE after it takes
    // it away, so SQLite's levels match transDepth_ again.
    exec(("ROLLBACK TO " + name).c_str(), Access::Write);
    exec(("RELEASE " + name).c_str(), Access::Write);
  }
  --transDepth_;
}

// Makes one operation all or nothing. Inside a caller's transaction it sets a savepoint, so a
// failure undoes this operation alone; otherwise it opens a transaction of its own. The depth is
// checked against SQLite first, since the choice rests on it.
WriteScope::WriteScope(DatabaseImpl& db) : db_(db) {
  db_.checkWritable();
  db_.noteAutoRollback();
  nested_ = db_.transDepth() > 0;
  db_.exec(nested_ ? "SAVEPOINT vor_w" : "BEGIN IMMEDIATE", Access::Write);
}

// Undoes the work unless commit() succeeded. It calls sqlite3_exec directly and ignores the
// result, because exec could throw and this often runs while another exception is under way.
WriteScope::~WriteScope() {
  if (done_ || db_.closed()) return;
  db_.noteWrite();
  sqlite3* h = db_.handle();
  if (sqlite3_get_autocommit(h)) return;  // SQLite already rolled back
  if (nested_) {
    sqlite3_exec(h, "ROLLBACK TO vor_w; RELEASE vor_w", nullptr, nullptr, nullptr);
  } else {
    sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  db_.noteAutoRollback();
}

void WriteScope::commit() {
  // A commit that fails (the lock could not be had in time) leaves the
  // transaction open; the destructor then rolls it back.
  db_.exec(nested_ ? "RELEASE vor_w" : "COMMIT", Access::Write);
  done_ = true;
}

// Several reads inside the scope see one state of the file. If a transaction is already open it
// gives that, and SQLite allows no second BEGIN, so the scope then does nothing at either end. The
// plain BEGIN takes no lock; the first read does.
ReadScope::ReadScope(DatabaseImpl& db, Access access)
    : db_(db), own_(!db.closed() && sqlite3_get_autocommit(db.handle()) != 0) {
  if (own_) db_.exec("BEGIN", access);
}

ReadScope::~ReadScope() {
  // Nothing was written: ending it is only letting the read lock go.
  if (!own_ || db_.closed() || sqlite3_get_autocommit(db_.handle())) return;
  try {
    db_.exec("COMMIT", Access::Read);
  } catch (...) {
    // A COMMIT that fails leaves the read transaction open; nothing is
    // thrown from a destructor.
  }
}

// Only weak pointers are held, so the list does not keep a recordset alive. Dead entries are
// dropped on each call, which stops the list from growing.
void DatabaseImpl::track(const std::shared_ptr<RecordsetImpl>& rs) {
  std::erase_if(recordsets_, [](const std::weak_ptr<RecordsetImpl>& w) { return w.expired(); });
  recordsets_.push_back(rs);
}

// Looks at the open recordsets of this connection only; other connections and processes are not
// seen here.
bool DatabaseImpl::tableInUse(std::string_view table) {
  const std::string lower = lowerAscii(table);
  for (auto& w : recordsets_) {
    auto rs = w.lock();
    if (rs && !rs->closed && lowerAscii(rs->meta->name) == lower) return true;
  }
  return false;
}

void DatabaseImpl::checkTableFree(std::string_view table) {
  if (tableInUse(table)) raise(err::TableInUse, table);
}

// ---- workspace -----------------------------------------------------------

void WorkspaceImpl::checkOpen() const {
  if (closed) raise(err::ObjectClosed);
}

// The strong pointers returned keep each connection alive while the caller loops over them.
// Databases that were closed but are still referenced elsewhere are left out.
std::vector<std::shared_ptr<DatabaseImpl>> WorkspaceImpl::openDatabases() {
  std::vector<std::shared_ptr<DatabaseImpl>> r;
  std::erase_if(databases, [](const std::weak_ptr<DatabaseImpl>& w) { return w.expired(); });
  for (auto& w : databases) {
    auto d = w.lock();
    if (d && !d->closed()) r.push_back(std::move(d));
  }
  return r;
}

}  // namespace detail

using detail::withSource;

// ---- public: Workspace ---------------------------------------------------

Workspace CreateWorkspace(std::string_view name, std::string_view user, std::string_view password, int type) {
  return withSource(detail::kWorkspaceSource, [&] {
    if (type != dbUseJet) raise(err::InvalidArgument);
    // The user name is accepted in any case, such as "Admin", and the password must be empty.
    if (detail::lowerAscii(user) != "admin" || !password.empty()) raise(err::BadAccount);
    auto impl = std::make_shared<detail::WorkspaceImpl>();
    impl->name = std::string(name);
    impl->user = std::string(user);
    return Workspace(std::move(impl));
  });
}

detail::WorkspaceImpl& Workspace::impl() const {
  // Thrown with its source filled in, because Name and UserName call this outside withSource.
  if (!impl_) throw DbError(err::ObjectNotSet, errorText(err::ObjectNotSet), detail::kWorkspaceSource);
  return *impl_;
}

const std::string& Workspace::Name() const { return impl().name; }
const std::string& Workspace::UserName() const { return impl().user; }

Database Workspace::OpenDatabase(const std::string& path, bool exclusive, bool readOnly) {
  return withSource(detail::kWorkspaceSource, [&] {
    auto& ws = impl();
    ws.checkOpen();
    auto d = detail::DatabaseImpl::open(path, exclusive, readOnly);
    // The list holds weak pointers, so the returned Database keeps the connection open; it closes
    // when its last owner goes. A database opened after Workspace::BeginTrans does not take part
    // in that transaction.
    ws.databases.push_back(d);
    return Database(std::move(d));
  });
}

Database Workspace::CreateDatabase(const std::string& path) {
  return withSource(detail::kWorkspaceSource, [&] {
    impl().checkOpen();
    detail::DatabaseImpl::create(path);
    return OpenDatabase(path, false, false);
  });
}

// Begins on every open database or on none. If the third of three fails, `begun` is 2 and the
// first two are rolled back.
void Workspace::BeginTrans() {
  withSource(detail::kWorkspaceSource, [&] {
    auto& ws = impl();
    ws.checkOpen();
    auto dbs = ws.openDatabases();
    std::size_t begun = 0;
    try {
      for (; begun < dbs.size(); ++begun) dbs[begun]->beginTrans();
    } catch (...) {
      for (std::size_t i = 0; i < begun; ++i) {
        // A failing rollback is passed over, so the others still get their turn and the caller
        // receives the first error.
        try {
          dbs[i]->rollback();
        } catch (const DbError&) {
        }
      }
      throw;
    }
  });
}

namespace {

// Ends the open transaction of every database of the workspace with `end`;
// a workspace with none open is Jet's "commit or rollback without begin".
template <class End>
void endWorkspaceTransactions(detail::WorkspaceImpl& ws, End end) {
  ws.checkOpen();
  auto dbs = ws.openDatabases();
  bool any = false;
  for (auto& d : dbs) any = any || d->transDepth() > 0;
  if (!any) raise(err::NoTransaction);
  // Databases without a transaction are skipped, for instance one opened after the begin; their
  // commitTrans would raise NoTransaction. One level is ended in each of the others.
  for (auto& d : dbs)
    if (d->transDepth() > 0) end(*d);
}

}  // namespace

void Workspace::CommitTrans() {
  withSource(detail::kWorkspaceSource,
             [&] { endWorkspaceTransactions(impl(), [](detail::DatabaseImpl& d) { d.commitTrans(); }); });
}

void Workspace::Rollback() {
  withSource(detail::kWorkspaceSource,
             [&] { endWorkspaceTransactions(impl(), [](detail::DatabaseImpl& d) { d.rollback(); }); });
}

void Workspace::Close() {
  withSource(detail::kWorkspaceSource, [&] {
    auto& ws = impl();
    ws.checkOpen();
    // Transactions still open are not committed: each close throws its changes away.
    for (auto& d : ws.openDatabases()) d->close();
    ws.databases.clear();
    ws.closed = true;
  });
}

// ---- public: Database ----------------------------------------------------

detail::DatabaseImpl& Database::impl() const {
  if (!impl_) throw DbError(err::ObjectNotSet, errorText(err::ObjectNotSet), detail::kDatabaseSource);
  return *impl_;
}

const std::string& Database::Name() const {
  auto& d = impl();
  // The path outlives close(), so this check is what refuses the name of a closed database.
  withSource(detail::kDatabaseSource, [&] { d.checkOpen(); });
  return d.path();
}

bool Database::Updatable() const {
  return withSource(detail::kDatabaseSource, [&] {
    impl().checkOpen();
    // Also false when a shared open fell back to read-only for lack of write access.
    return !impl().readOnly();
  });
}

void Database::Close() {
  withSource(detail::kDatabaseSource, [&] {
    // A second Close on the same database raises ObjectClosed, although the inner close() may be
    // repeated.
    impl().checkOpen();
    impl().close();
  });
}

// Gives a value to compare later: device and inode change when another file is renamed into place,
// as CopyDatabase does, and the counter changes when a commit writes to the same file. Any failure
// after the open check gives nullopt, which means unknown and not unchanged.
std::optional<FileState> Database::CommittedState() const {
  return withSource(detail::kDatabaseSource, [&]() -> std::optional<FileState> {
    auto& d = impl();
    d.checkOpen();
    struct stat st {};
    if (::stat(d.path().c_str(), &st) != 0) return std::nullopt;
    try {
      // A statement standing on its row keeps its read lock, so no writer
      // can change the header while it is read.
      detail::Statement cookie(d, "PRAGMA schema_version", detail::Access::Read);
      if (!cookie.step()) return std::nullopt;
      sqlite3_file* file = nullptr;
      if (sqlite3_file_control(d.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
          !file->pMethods)
        return std::nullopt;
      unsigned char counter[4] = {};
      // Bytes 24 to 27 of a SQLite file hold its change counter, highest byte first: 00 00 01 02
      // reads as 258. It is read through SQLite's own file handle, as copyPages does, to keep the
      // locks of this process.
      if (file->pMethods->xRead(file, counter, 4, 24) != SQLITE_OK) return std::nullopt;
      return FileState{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::uint32_t>(counter[0]) << 24 | static_cast<std::uint32_t>(counter[1]) << 16 |
                           static_cast<std::uint32_t>(counter[2]) << 8 | counter[3]};
    } catch (const DbError&) {
      return std::nullopt;
    }
  });
}

void Database::BeginTrans() {
  withSource(detail::kDatabaseSource, [&] { impl().beginTrans(); });
}
void Database::CommitTrans() {
  withSource(detail::kDatabaseSource, [&] { impl().commitTrans(); });
}
void Database::Rollback() {
  withSource(detail::kDatabaseSource, [&] { impl().rollback(); });
}

std::chrono::milliseconds LockWait() { return std::chrono::milliseconds(detail::lockWaitMs().load()); }

void SetLockWait(std::chrono::milliseconds wait) {
  // A negative wait becomes zero, which makes a lock conflict fail at once. Connections already
  // open keep the wait they started with.
  detail::lockWaitMs().store(wait.count() < 0 ? 0 : static_cast<long long>(wait.count()));
}

}  // namespace vor::db
