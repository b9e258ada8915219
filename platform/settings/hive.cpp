#include "platform/settings/hive.h"

#include "platform/clock/wait_setting.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace vor::settings::detail {

// ---------------------------------------------------------------- names

namespace {

char32_t upperOf(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 32;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137) return c & ~char32_t{1};
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : c - 1;
  if (c >= 0x14A && c <= 0x177) return c & ~char32_t{1};
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : c - 1;
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? char32_t{0x3A3} : c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string fold(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
      ++i;
      continue;
    }
    // Decode one UTF-8 sequence; bytes that are not valid UTF-8 stay as
    // they are (they then compare exactly).
    int len = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    char32_t c = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    appendUtf8(out, upperOf(c));
    i += len;
  }
  return out;
}

Result splitPath(std::string_view path, std::vector<std::string_view>& parts) {
  parts.clear();
  if (path.find('\0') != std::string_view::npos) return kInvalidParameter;
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return kSuccess;
  std::size_t start = 0;
  while (true) {
    const std::size_t bs = path.find('\\', start);
    const std::string_view part = path.substr(start, bs == std::string_view::npos ? bs : bs - start);
    if (part.empty()) return kInvalidParameter;
    parts.push_back(part);
    if (bs == std::string_view::npos) break;
    start = bs + 1;
  }
  return kSuccess;
}

// ---------------------------------------------------------------- results

Result resultFromErrno(int err) {
  switch (err) {
    case 0:
      return kSuccess;
    case EACCES:
    case EPERM:
    case EROFS:
      return kAccessDenied;
    case ENOENT:
      return kNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case ENOMEM:
      return kOutOfMemory;
    default:
      return kIoFailed;
  }
}

Result resultFromSqlite(int rc, int sysErrno) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
      return kSuccess;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kBusy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return kAccessDenied;
    case SQLITE_CANTOPEN:
      return sysErrno == ENOENT ? kNotFound : sysErrno ? resultFromErrno(sysErrno) : kAccessDenied;
    case SQLITE_FULL:
      return kDiskFull;
    case SQLITE_NOMEM:
      return kOutOfMemory;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:  // "no such table" and the like: not our schema
      return kBadDb;
    case SQLITE_IOERR:
      if (sysErrno == EACCES || sysErrno == EPERM || sysErrno == EROFS) return kAccessDenied;
      if (sysErrno == ENOSPC || sysErrno == EDQUOT) return kDiskFull;
      return kIoFailed;
    default:
      return kIoFailed;
  }
}

// ---------------------------------------------------------------- files

namespace {

std::string parentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// mkdir -p. New folders get 0777 less the umask, as mkdir(1) gives them,
// or exactly `privateMode` when that is given (the user's own settings,
// which no umask may open to others).
int makeFolders(const std::string& dir, mode_t privateMode) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  const std::string up = parentFolder(dir);
  if (up != dir) {
    if (int e = makeFolders(up, privateMode)) return e;
  }
  if (::mkdir(dir.c_str(), privateMode ? privateMode : 0777) != 0) return errno == EEXIST ? 0 : errno;
  if (privateMode && ::chmod(dir.c_str(), privateMode) != 0) return errno;
  return 0;
}

// Creates an empty hive file; an empty file is an empty SQLite database,
// which the first write transaction initialises. The machine hive gets mode
// 0664 less the umask (its group writes it); the user's hive, and the
// folders made for it, are the user's alone (0600 and 0700) whatever the
// umask.
Result createHiveFile(const std::string& hive) {
  const bool userHive = hive == hivePath(Root::CurrentUser);
  if (int e = makeFolders(parentFolder(hive), userHive ? 0700 : 0)) return resultFromErrno(e);
  const int fd = ::open(hive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, userHive ? 0600 : 0664);
  if (fd < 0) {
    if (errno == EEXIST) return kSuccess;
    return resultFromErrno(errno);
  }
  if (userHive && ::fchmod(fd, 0600) != 0) {
    const int e = errno;
    ::close(fd);
    return resultFromErrno(e);
  }
  ::close(fd);
  return kSuccess;
}

}  // namespace

Result checkWritable(const std::string& hive) {
  if (::faccessat(AT_FDCWD, hive.c_str(), W_OK, AT_EACCESS) == 0) {
    // The rollback journal is created beside the hive.
    const std::string dir = parentFolder(hive);
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return resultFromErrno(errno);
    return kSuccess;
  }
  if (errno != ENOENT) return resultFromErrno(errno);
  // No hive yet: the nearest existing folder must let us create it.
  std::string dir = parentFolder(hive);
  while (true) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return kPathNotFound;
      if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return resultFromErrno(errno);
      return kSuccess;
    }
    if (errno != ENOENT) return resultFromErrno(errno);
    const std::string up = parentFolder(dir);
    if (up == dir) return kPathNotFound;
    dir = up;
  }
}

bool hiveIdentity(const std::string& hive, dev_t& dev, ino_t& ino) {
  struct stat st {};
  if (::stat(hive.c_str(), &st) != 0) return false;
  dev = st.st_dev;
  ino = st.st_ino;
  return true;
}

// ---------------------------------------------------------------- journal files

// SQLite gives a new rollback journal the hive's mode, but the group of the
// process that writes. After a crash that journal is "hot", and SQLite opens
// a hot journal only when it can write it: a journal the hive's group cannot
// write would lock every other member of the group out of the hive until its
// owner came back. So this VFS, the default one in all else, gives a journal
// it creates the hive's group (and mode) the moment it is made. A writer is a
// member of the hive's group (that is how it may write the hive), and the
// owner of a file may give it any group it belongs to.
namespace {

sqlite3_vfs* baseVfs = nullptr;
sqlite3_vfs hiveVfsStruct;

int hiveVfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  const int rc = baseVfs->xOpen(baseVfs, name, file, flags, outFlags);
  if (rc == SQLITE_OK && name && (flags & SQLITE_OPEN_MAIN_JOURNAL)) {
    const std::string_view journal(name);
    constexpr std::string_view suffix = "-journal";
    if (journal.size() > suffix.size() && journal.substr(journal.size() - suffix.size()) == suffix) {
      const std::string hive(journal.substr(0, journal.size() - suffix.size()));
      struct stat h {}, j {};
      if (::stat(hive.c_str(), &h) == 0 && ::stat(name, &j) == 0) {
        if (j.st_gid != h.st_gid) (void)::chown(name, static_cast<uid_t>(-1), h.st_gid);
        if ((j.st_mode & 07777) != (h.st_mode & 0777)) (void)::chmod(name, h.st_mode & 0777);
      }
    }
  }
  return rc;
}

}  // namespace

const char* hiveVfs() {
  static const char* name = [] {
    baseVfs = sqlite3_vfs_find(nullptr);
    hiveVfsStruct = *baseVfs;  // every other method is the default VFS's
    hiveVfsStruct.zName = "vor-hive";
    hiveVfsStruct.xOpen = hiveVfsOpen;
    hiveVfsStruct.pNext = nullptr;
    sqlite3_vfs_register(&hiveVfsStruct, 0);
    return hiveVfsStruct.zName;
  }();
  return name;
}

// ---------------------------------------------------------------- connections

// How long a transaction waits for another process's lock before it gives
// kBusy. Settings transactions last milliseconds, so this only ends waits on
// a process that hangs inside one. Test-only: VOR_HIVE_LOCK_WAIT_MS sets a
// longer wait, so that a test whose verdict is not about this bound does not
// hang on how often a busy machine lets a waiting writer in.
std::chrono::milliseconds busyTimeout() {
  static const auto within = vor::clock::waitSetting("VOR_HIVE_LOCK_WAIT_MS", std::chrono::seconds(10));
  return within;
}

struct Conn {
  sqlite3* db = nullptr;
  dev_t dev = 0;
  ino_t ino = 0;
  bool known = false;     // found to be a hive of ours (a file is never turned into another)
  bool unmarked = false;  // ... one written before hives carried their mark
  std::map<const char*, sqlite3_stmt*> stmts;  // keyed by the SQL literal
  std::chrono::steady_clock::time_point busySince{};
  std::minstd_rand jitter{static_cast<unsigned>(::getpid())};

  ~Conn() {
    for (auto& [sql, s] : stmts) sqlite3_finalize(s);
    if (db) sqlite3_close_v2(db);
  }

  [[noreturn]] void fail(int rc) { throw SqlError{rc, db ? sqlite3_system_errno(db) : 0}; }

  void exec(const char* sql) {
    char* msg = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    sqlite3_free(msg);
    if (rc != SQLITE_OK) fail(rc);
  }

  sqlite3_stmt* prepare(const char* sql) {
    auto it = stmts.find(sql);
    if (it != stmts.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) fail(rc);
    stmts.emplace(sql, s);
    return s;
  }
};

namespace {

// Short sleeps first, then longer ones, until the busy timeout: two writers
// each doing many small transactions take turns quickly.
int busyHandler(void* p, int count) {
  auto* c = static_cast<Conn*>(p);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) c->busySince = now;
  if (now - c->busySince > busyTimeout()) return 0;
  const int base = count < 20 ? 100 : count < 200 ? 500 : 2000;
  std::this_thread::sleep_for(std::chrono::microseconds(base + static_cast<int>(c->jitter() % base)));
  return 1;
}

// A statement borrowed from the connection's cache, reset when done.
class Stmt {
 public:
  Stmt(Conn& c, const char* sql) : c_(c), s_(c.prepare(sql)) {}
  ~Stmt() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, std::int64_t v) {
    check(sqlite3_bind_int64(s_, i, v));
    return *this;
  }
  Stmt& bindText(int i, std::string_view v) {
    check(sqlite3_bind_text(s_, i, v.data() ? v.data() : "", static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Stmt& bindBlob(int i, std::string_view v) {
    // A null pointer would bind SQL NULL; a zero-byte value is an empty blob.
    check(sqlite3_bind_blob(s_, i, v.data() ? v.data() : "", static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  bool step() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    c_.fail(rc);
  }
  void run() {
    while (step()) {
    }
  }
  std::int64_t i64(int col) { return sqlite3_column_int64(s_, col); }
  std::string text(int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col))) : std::string();
  }
  std::string blob(int col) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(s_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col))) : std::string();
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) c_.fail(rc);
  }
  Conn& c_;
  sqlite3_stmt* s_;
};

// One cached connection per hive file per process, used under its mutex.
struct Slot {
  std::mutex m;
  std::unique_ptr<Conn> conn;
};

struct Registry {
  std::mutex m;
  pid_t pid = ::getpid();
  std::map<std::string, std::shared_ptr<Slot>> slots;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: used until exit
  return *r;
}

std::shared_ptr<Slot> slotFor(const std::string& hive) {
  Registry& r = registry();
  std::lock_guard lk(r.m);
  if (r.pid != ::getpid()) {
    // A forked child must not use its parent's SQLite connections (their
    // locks belong to the parent): leave them unused and open afresh.
    static auto* orphans = new std::vector<std::shared_ptr<Slot>>;
    for (auto& [path, slot] : r.slots) {
      (void)slot->conn.release();
      orphans->push_back(slot);
    }
    r.slots.clear();
    r.pid = ::getpid();
  }
  auto& slot = r.slots[hive];
  if (!slot) slot = std::make_shared<Slot>();
  return slot;
}

Result openConn(const std::string& hive, std::unique_ptr<Conn>& out) {
  auto c = std::make_unique<Conn>();
  if (!hiveIdentity(hive, c->dev, c->ino)) return resultFromErrno(errno);
  // Read-write without create: SQLite opens a write-protected file read-only.
  const int rc = sqlite3_open_v2(hive.c_str(), &c->db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, hiveVfs());
  if (rc != SQLITE_OK) {
    const int sysErr = c->db ? sqlite3_system_errno(c->db) : 0;
    if (::access(hive.c_str(), F_OK) != 0 && errno == ENOENT) return kNotFound;
    if (::faccessat(AT_FDCWD, hive.c_str(), R_OK, AT_EACCESS) != 0) return resultFromErrno(errno);
    return resultFromSqlite(rc, sysErr);
  }
  sqlite3_busy_handler(c->db, busyHandler, c.get());
  out = std::move(c);
  return kSuccess;
}

// The slot's connection, (re)opened when the hive file is new or was
// replaced since. Called with the slot locked.
Result connFor(Slot& slot, const std::string& hive, bool needWrite) {
  dev_t dev = 0;
  ino_t ino = 0;
  if (!hiveIdentity(hive, dev, ino)) {
    slot.conn.reset();
    return resultFromErrno(errno);
  }
  if (slot.conn && (slot.conn->dev != dev || slot.conn->ino != ino)) slot.conn.reset();
  if (slot.conn && needWrite && sqlite3_db_readonly(slot.conn->db, "main") == 1) slot.conn.reset();
  if (!slot.conn) {
    if (Result r = openConn(hive, slot.conn)) return r;
  }
  if (needWrite && sqlite3_db_readonly(slot.conn->db, "main") == 1) return kAccessDenied;
  return kSuccess;
}

std::int64_t userVersion(Conn& c) {
  Stmt s(c, "PRAGMA user_version");
  return s.step() ? s.i64(0) : 0;
}

std::int64_t newUuid() {
  std::random_device rd;
  std::uint64_t v = (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^
                    static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return static_cast<std::int64_t>(v & 0x7FFFFFFFFFFFFFFFull) | 1;
}

constexpr std::int64_t kSchemaVersion = 1;
// The hive's mark in the database header (application_id), "VorH".
constexpr std::int64_t kHiveMark = 0x566F7248;

void initialise(Conn& c) {
  c.exec(
      "CREATE TABLE hive(one INTEGER PRIMARY KEY CHECK (one = 1), uuid INTEGER NOT NULL,"
      " generation INTEGER NOT NULL);"
      "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
      " name TEXT NOT NULL, fold TEXT NOT NULL, stamp INTEGER NOT NULL, UNIQUE (parent, fold));"
      "CREATE TABLE vals(seq INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
      " name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
      " UNIQUE (key, fold));"
      "CREATE INDEX vals_in_order ON vals(key, seq);");
  {
    Stmt s(c, "INSERT INTO hive(one, uuid, generation) VALUES (1, ?1, 1)");
    s.bind(1, newUuid()).run();
  }
  // Root rows (parent 0) are made by the first write below each root.
  c.exec("PRAGMA user_version = 1; PRAGMA application_id = 1450144328");
}

// What an open file holds, judged inside a transaction. Only an empty
// database becomes a hive, and only a hive of ours in a format we know is
// read or written: anything else is left exactly as it is.
enum class Contents {
  Empty,     // no schema at all (a new, zero-byte file)
  Hive,      // our mark and format
  Unmarked,  // our format and tables, written before hives carried the mark
  Foreign,   // someone else's database, or a format we do not know
};

Contents contentsOf(Conn& c) {
  std::int64_t mark = 0;
  {
    Stmt s(c, "PRAGMA application_id");
    if (s.step()) mark = s.i64(0);
  }
  const std::int64_t version = userVersion(c);
  bool ours = true, hive = false, keys = false, vals = false, any = false;
  {
    Stmt s(c, "SELECT type, name, tbl_name FROM sqlite_master");
    while (s.step()) {
      any = true;
      const std::string table = s.text(2);
      if (s.text(0) == "table") {
        hive = hive || table == "hive";
        keys = keys || table == "keys";
        vals = vals || table == "vals";
      }
      if (table != "hive" && table != "keys" && table != "vals" && table != "sqlite_sequence") ours = false;
    }
  }
  if (!any && mark == 0 && version == 0) return Contents::Empty;
  if (version != kSchemaVersion || !ours || !hive || !keys || !vals) return Contents::Foreign;
  if (mark == kHiveMark) return Contents::Hive;
  return mark == 0 ? Contents::Unmarked : Contents::Foreign;
}

}  // namespace

Result readTxn(const std::string& hive, Result ifMissing, const std::function<Result(Txn&)>& body) {
  std::shared_ptr<Slot> slot = slotFor(hive);
  std::lock_guard lk(slot->m);
  if (Result r = connFor(*slot, hive, false)) return r == kNotFound ? ifMissing : r;
  Conn& c = *slot->conn;
  bool open = false;
  try {
    c.exec("BEGIN");
    open = true;
    if (!c.known) {
      const Contents contents = contentsOf(c);
      c.unmarked = contents == Contents::Unmarked;
      switch (contents) {
        case Contents::Empty:
          c.exec("COMMIT");
          return ifMissing;
        case Contents::Foreign:
          c.exec("COMMIT");
          return kBadDb;
        case Contents::Hive:
        case Contents::Unmarked:
          c.known = true;
          break;
      }
    }
    Txn t(c, false);
    const Result r = body(t);
    open = false;
    c.exec("COMMIT");
    return r;
  } catch (const SqlError& e) {
    if (open || !sqlite3_get_autocommit(c.db)) sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
    return resultFromSqlite(e.rc, e.sysErrno);
  } catch (const std::bad_alloc&) {
    if (!sqlite3_get_autocommit(c.db)) sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
    return kOutOfMemory;
  }
}

Result writeTxn(const std::string& hive, bool create, Result ifMissing,
                const std::function<Result(Txn&)>& body) {
  if (Result r = checkWritable(hive)) return r;
  std::shared_ptr<Slot> slot = slotFor(hive);
  std::lock_guard lk(slot->m);
  if (::access(hive.c_str(), F_OK) != 0) {
    if (!create) return ifMissing;
    if (Result r = createHiveFile(hive)) return r;
  }
  if (Result r = connFor(*slot, hive, true)) return r == kNotFound ? ifMissing : r;
  Conn& c = *slot->conn;
  try {
    c.exec("BEGIN IMMEDIATE");
    bool stamp = c.known && c.unmarked;
    if (!c.known) {
      switch (contentsOf(c)) {
        case Contents::Empty:
          if (!create) {
            c.exec("ROLLBACK");
            return ifMissing;
          }
          initialise(c);
          break;
        case Contents::Foreign:
          c.exec("ROLLBACK");
          return kBadDb;
        case Contents::Unmarked:
          stamp = true;
          break;
        case Contents::Hive:
          break;
      }
    }
    if (stamp) c.exec("PRAGMA application_id = 1450144328");
    Txn t(c, true);
    const Result r = body(t);
    c.exec(r == kSuccess ? "COMMIT" : "ROLLBACK");
    // Known once what made it ours is committed.
    if (r == kSuccess) {
      c.known = true;
      c.unmarked = false;
    }
    return r;
  } catch (const SqlError& e) {
    if (!sqlite3_get_autocommit(c.db)) sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
    return resultFromSqlite(e.rc, e.sysErrno);
  } catch (const std::bad_alloc&) {
    if (!sqlite3_get_autocommit(c.db)) sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
    return kOutOfMemory;
  }
}

// ---------------------------------------------------------------- Txn

std::int64_t Txn::uuid() {
  Stmt s(c_, "SELECT uuid FROM hive WHERE one = 1");
  return s.step() ? s.i64(0) : 0;
}

std::int64_t Txn::generation() {
  Stmt s(c_, "SELECT generation FROM hive WHERE one = 1");
  return s.step() ? s.i64(0) : 0;
}

std::optional<std::int64_t> Txn::rootId(Root root) { return child(0, rootName(root)); }

std::int64_t Txn::ensureRoot(Root root) {
  bool created = false;
  return createPath(0, {rootName(root)}, created);
}

bool Txn::exists(std::int64_t key) {
  Stmt s(c_, "SELECT 1 FROM keys WHERE id = ?1");
  return s.bind(1, key).step();
}

std::optional<std::int64_t> Txn::parentOf(std::int64_t key) {
  Stmt s(c_, "SELECT parent FROM keys WHERE id = ?1");
  if (!s.bind(1, key).step()) return std::nullopt;
  return s.i64(0);
}

std::optional<std::int64_t> Txn::child(std::int64_t parent, std::string_view name) {
  Stmt s(c_, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
  if (!s.bind(1, parent).bindText(2, fold(name)).step()) return std::nullopt;
  return s.i64(0);
}

std::optional<std::int64_t> Txn::resolve(std::int64_t base, const std::vector<std::string_view>& parts) {
  std::int64_t id = base;
  for (auto part : parts) {
    auto next = child(id, part);
    if (!next) return std::nullopt;
    id = *next;
  }
  return id;
}

std::int64_t Txn::bump() {
  if (gen_ == 0) {
    Stmt s(c_, "UPDATE hive SET generation = generation + 1 WHERE one = 1 RETURNING generation");
    gen_ = s.step() ? s.i64(0) : 1;
    s.run();
  }
  return gen_;
}

void Txn::touch(std::int64_t key) {
  bump();
  Stmt s(c_, "UPDATE keys SET stamp = ?2 WHERE id = ?1");
  s.bind(1, key).bind(2, gen_).run();
}

std::int64_t Txn::createPath(std::int64_t base, const std::vector<std::string_view>& parts, bool& created) {
  std::int64_t id = base;
  for (auto part : parts) {
    if (auto next = child(id, part)) {
      id = *next;
      continue;
    }
    bump();
    if (id != 0) touch(id);
    {
      Stmt s(c_, "INSERT INTO keys(parent, name, fold, stamp) VALUES (?1, ?2, ?3, ?4)");
      s.bind(1, id).bindText(2, part).bindText(3, fold(part)).bind(4, gen_).run();
    }
    id = sqlite3_last_insert_rowid(c_.db);
    created = true;
  }
  return id;
}

std::optional<Value> Txn::value(std::int64_t key, std::string_view name) {
  Stmt s(c_, "SELECT name, type, data FROM vals WHERE key = ?1 AND fold = ?2");
  if (!s.bind(1, key).bindText(2, fold(name)).step()) return std::nullopt;
  return Value{s.text(0), static_cast<ValueType>(s.i64(1)), s.blob(2)};
}

std::optional<Value> Txn::valueAt(std::int64_t key, std::int64_t index) {
  Stmt s(c_, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY seq LIMIT 1 OFFSET ?2");
  if (!s.bind(1, key).bind(2, index).step()) return std::nullopt;
  return Value{s.text(0), static_cast<ValueType>(s.i64(1)), s.blob(2)};
}

std::vector<Value> Txn::values(std::int64_t key) {
  std::vector<Value> out;
  Stmt s(c_, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY seq");
  s.bind(1, key);
  while (s.step()) out.push_back(Value{s.text(0), static_cast<ValueType>(s.i64(1)), s.blob(2)});
  return out;
}

void Txn::setValue(std::int64_t key, std::string_view name, ValueType type, std::string_view data) {
  // Rewriting keeps the value's place in the list and its first spelling.
  Stmt s(c_,
         "INSERT INTO vals(key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5)"
         " ON CONFLICT (key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
  s.bind(1, key).bindText(2, name).bindText(3, fold(name)).bind(4, type).bindBlob(5, data).run();
  touch(key);
}

bool Txn::deleteValue(std::int64_t key, std::string_view name) {
  Stmt s(c_, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
  s.bind(1, key).bindText(2, fold(name)).run();
  if (sqlite3_changes(c_.db) == 0) return false;
  touch(key);
  return true;
}

std::optional<std::string> Txn::subKeyAt(std::int64_t key, std::int64_t index) {
  Stmt s(c_, "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
  if (!s.bind(1, key).bind(2, index).step()) return std::nullopt;
  return s.text(0);
}

std::vector<std::string> Txn::subKeys(std::int64_t key) {
  std::vector<std::string> out;
  Stmt s(c_, "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold");
  s.bind(1, key);
  while (s.step()) out.push_back(s.text(0));
  return out;
}

std::int64_t Txn::subKeyCount(std::int64_t key) {
  Stmt s(c_, "SELECT count(*) FROM keys WHERE parent = ?1");
  return s.bind(1, key).step() ? s.i64(0) : 0;
}

void Txn::deleteKey(std::int64_t key) {
  const auto parent = parentOf(key);
  {
    Stmt s(c_, "DELETE FROM vals WHERE key = ?1");
    s.bind(1, key).run();
  }
  {
    Stmt s(c_, "DELETE FROM keys WHERE id = ?1");
    s.bind(1, key).run();
  }
  if (parent && *parent != 0) touch(*parent);
}

void Txn::deleteTree(std::int64_t key, bool keepSelf) {
  std::vector<std::int64_t> below;
  {
    Stmt s(c_,
           "WITH RECURSIVE t(id) AS (SELECT id FROM keys WHERE parent = ?1"
           " UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) SELECT id FROM t");
    s.bind(1, key);
    while (s.step()) below.push_back(s.i64(0));
  }
  for (auto it = below.rbegin(); it != below.rend(); ++it) {
    Stmt v(c_, "DELETE FROM vals WHERE key = ?1");
    v.bind(1, *it).run();
    Stmt k(c_, "DELETE FROM keys WHERE id = ?1");
    k.bind(1, *it).run();
  }
  if (keepSelf) {
    Stmt v(c_, "DELETE FROM vals WHERE key = ?1");
    v.bind(1, key).run();
    touch(key);
  } else {
    deleteKey(key);
  }
}

bool Txn::changedSince(std::int64_t key, std::int64_t since, bool subtree) {
  if (!subtree) {
    Stmt s(c_, "SELECT stamp FROM keys WHERE id = ?1");
    if (!s.bind(1, key).step()) return true;
    return s.i64(0) > since;
  }
  if (!exists(key)) return true;
  Stmt s(c_,
         "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id)"
         " SELECT 1 FROM t JOIN keys k ON k.id = t.id WHERE k.stamp > ?2 LIMIT 1");
  return s.bind(1, key).bind(2, since).step();
}

}  // namespace vor::settings::detail
