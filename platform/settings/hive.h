// Internal: one hive file as a SQLite database, the transactions that read
// and write it, and the key/value operations inside a transaction. Only the
// settings library uses this header.
//
// Schema (user_version 1, application_id 0x566F7248 "VorH", the hive's mark;
// hives written before the mark have the tables without it and get it on
// their next write). Only an empty file becomes a hive; any other database
// or file gives 1009 and is never written.
//   hive(one=1, uuid, generation)  uuid tells a replaced hive file apart;
//                                  generation counts write transactions
//   keys(id, parent, name, fold, stamp)
//                                  parent 0 marks a root row; fold is the
//                                  case-folded name; stamp is the generation
//                                  that last changed the key's values or its
//                                  list of subkeys (change notification)
//   vals(seq, key, name, fold, type, data)
//                                  seq keeps the order values were first
//                                  written; data are the writer's raw bytes
// Row ids are never reused (AUTOINCREMENT), so a handle to a deleted key
// never finds another key that was created later.
#pragma once

#include "platform/settings/settings.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vor::settings::detail {

// Case folding of key and value names: upper case for ASCII, Latin-1 and
// Latin Extended-A letters (the Windows-1252 repertoire), Greek and Cyrillic.
std::string fold(std::string_view name);

// Splits "A\B\C" into its components. One leading and one trailing
// backslash are tolerated; an empty component inside ("A\\B") or a NUL
// gives kInvalidParameter. "" gives no components (the root itself).
Result splitPath(std::string_view path, std::vector<std::string_view>& parts);

// errno of a failed file operation as a result number.
Result resultFromErrno(int err);

// Whether this process can write the hive (file and folder, or the nearest
// existing folder when the file does not exist yet): 0 or 5 (or 3).
Result checkWritable(const std::string& hive);

// Thrown inside a transaction on a SQLite failure; turned into a result
// number by readTxn/writeTxn.
struct SqlError {
  int rc;
  int sysErrno;
};
Result resultFromSqlite(int rc, int sysErrno);

struct Conn;

// The operations on an open transaction. Every key is named by its row id.
class Txn {
 public:
  Txn(Conn& c, bool write) : c_(c), write_(write) {}

  std::int64_t uuid();
  std::int64_t generation();
  // The row of a root; roots are created by the first write below them.
  std::optional<std::int64_t> rootId(Root root);
  std::int64_t ensureRoot(Root root);
  bool exists(std::int64_t key);
  std::optional<std::int64_t> parentOf(std::int64_t key);
  std::optional<std::int64_t> child(std::int64_t parent, std::string_view name);
  std::optional<std::int64_t> resolve(std::int64_t base, const std::vector<std::string_view>& parts);
  // Creates what is missing along `parts`; sets `created` when anything was.
  std::int64_t createPath(std::int64_t base, const std::vector<std::string_view>& parts, bool& created);

  std::optional<Value> value(std::int64_t key, std::string_view name);
  std::optional<Value> valueAt(std::int64_t key, std::int64_t index);
  std::vector<Value> values(std::int64_t key);
  void setValue(std::int64_t key, std::string_view name, ValueType type, std::string_view data);
  bool deleteValue(std::int64_t key, std::string_view name);

  std::optional<std::string> subKeyAt(std::int64_t key, std::int64_t index);
  std::vector<std::string> subKeys(std::int64_t key);
  std::int64_t subKeyCount(std::int64_t key);
  // Deletes a key without subkeys, with its values.
  void deleteKey(std::int64_t key);
  // Deletes everything below `key` and its values; the key itself too unless
  // `keepSelf`.
  void deleteTree(std::int64_t key, bool keepSelf);

  // Change notification: whether `key` (and with `subtree` anything below
  // it) changed after generation `since`.
  bool changedSince(std::int64_t key, std::int64_t since, bool subtree);

 private:
  std::int64_t bump();  // this transaction's generation, counted once
  void touch(std::int64_t key);

  Conn& c_;
  bool write_;
  std::int64_t gen_ = 0;  // this transaction's generation once it has written
};

// Runs `body` in a read transaction on the hive file. A missing hive file,
// or one that no writer has initialised yet, gives `ifMissing` without
// calling `body`. Never creates the file.
Result readTxn(const std::string& hive, Result ifMissing, const std::function<Result(Txn&)>& body);

// Runs `body` in a BEGIN IMMEDIATE transaction; a non-zero result of `body`
// rolls back. With `create` a missing hive file (and its folder) is created
// (mode 0664 less the umask; the user hive 0600 and its new folders 0700)
// and initialised; without, a missing file gives `ifMissing`.
Result writeTxn(const std::string& hive, bool create, Result ifMissing,
                const std::function<Result(Txn&)>& body);

// The name of the SQLite VFS the hives are opened with: the default VFS,
// except that a rollback journal it creates gets the hive's group and mode.
const char* hiveVfs();

// Identity of the hive file (device and inode); false when it is missing.
bool hiveIdentity(const std::string& hive, dev_t& dev, ino_t& ino);

}  // namespace vor::settings::detail
