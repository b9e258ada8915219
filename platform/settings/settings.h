// The registry stand-in: keys holding typed values under the roots HKLM, HKCU
// and HKCR, with the Windows result numbers, open-key handles shaped after the
// registry calls the programs make, one-shot change notification and
// a few one-call helpers. The per-user settings store of the window programs
// (readUserSetting and the others) is in user_settings.h.
//
// Storage: one SQLite file per hive, through the sqlite3 C API.
//  - Machine hive (HKLM, and HKCR under a root of its own, where the COM
//    stand-in keeps its class table): $VOR_REGISTRY, default /etc/vor/registry.
//  - User hive (HKCU): $XDG_CONFIG_HOME/vor/user-registry (fallback
//    $HOME/.config/vor/user-registry).
// Why SQLite and not a locked text file: every change is an atomic
// transaction across processes (BEGIN IMMEDIATE, so two writers never both
// read-then-write and lose one's update), a crash mid-write leaves the
// rollback journal to undo it instead of a torn file, concurrent readers and
// writers wait a bounded time (busy timeout) instead of failing, and the file
// is updated in place, so its owner, group and mode are never lost to a
// write-temp-and-rename. The rollback journal (DELETE mode) exists only
// during a write, with the hive's own mode (SQLite copies it), and is removed
// at commit, so it never leaves a file that the hive's group cannot write.
// Ordinary users of the suite write the machine hive: give its folder and
// file the suite's group with group write (setgid folder, mode 2775/0664).
// The user hive is made 0600 in folders made 0700, whatever the umask.
// A file at a hive's path that is neither empty nor a hive of ours (another
// program's database, a suite database, a newer hive format) gives 1009
// (kBadDb) to readers and writers and is left byte for byte as it is.
//
// Semantics kept from the registry:
//  - key and value names compare without regard to case (ASCII and the
//    Windows-1252 letters); the spelling first written is kept and listed;
//  - a value's data are the raw bytes the writer gave, with its type number:
//    a string is stored with whatever terminating NUL the writer included, so
//    a size query counts it, and a zero-byte string value can exist. Strings
//    of the suite are UTF-8;
//  - values are listed in the order first written (rewriting a value keeps
//    its place); subkeys are listed sorted without regard to case, as Windows
//    lists them;
//  - a key with subkeys is not deleted (5, as RegDeleteKey);
//  - reading never creates a hive file; reading a missing hive finds nothing
//    (2); writing a hive that cannot be written (read-only file or folder)
//    gives 5.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vor::settings {

// Windows result numbers (winerror.h), as the programs show them.
using Result = long;
inline constexpr Result kSuccess = 0;            // ERROR_SUCCESS
inline constexpr Result kNotFound = 2;           // ERROR_FILE_NOT_FOUND
inline constexpr Result kPathNotFound = 3;       // ERROR_PATH_NOT_FOUND (hive folder unusable)
inline constexpr Result kAccessDenied = 5;       // ERROR_ACCESS_DENIED
inline constexpr Result kInvalidHandle = 6;      // ERROR_INVALID_HANDLE
inline constexpr Result kOutOfMemory = 14;       // ERROR_OUTOFMEMORY
inline constexpr Result kInvalidData = 13;       // ERROR_INVALID_DATA
inline constexpr Result kInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
inline constexpr Result kDiskFull = 112;         // ERROR_DISK_FULL
inline constexpr Result kBusy = 170;             // ERROR_BUSY (hive locked longer than the busy timeout)
inline constexpr Result kMoreData = 234;         // ERROR_MORE_DATA
inline constexpr Result kNoMoreItems = 259;      // ERROR_NO_MORE_ITEMS
inline constexpr Result kBadDb = 1009;           // ERROR_BADDB (hive file is not a registry)
inline constexpr Result kIoFailed = 1016;        // ERROR_REGISTRY_IO_FAILED
inline constexpr Result kKeyDeleted = 1018;      // ERROR_KEY_DELETED (handle to a deleted key)
inline constexpr Result kUnsupportedType = 1630; // ERROR_UNSUPPORTED_TYPE

// The system's text for a result number ("The system cannot find the file
// specified."), for messages.
std::string resultText(Result r);

enum class Root { LocalMachine, CurrentUser, ClassesRoot };
inline constexpr Root HKLM = Root::LocalMachine;
inline constexpr Root HKCU = Root::CurrentUser;
inline constexpr Root HKCR = Root::ClassesRoot;
// "HKEY_LOCAL_MACHINE" and so on.
std::string_view rootName(Root root);

// The hive file that holds a root, from the environment at the time of the
// call (tests point VOR_REGISTRY and XDG_CONFIG_HOME at scratch files).
std::string hivePath(Root root);

// Value types (REG_*).
using ValueType = std::uint32_t;
inline constexpr ValueType REG_NONE = 0;
inline constexpr ValueType REG_SZ = 1;
inline constexpr ValueType REG_EXPAND_SZ = 2;
inline constexpr ValueType REG_BINARY = 3;
inline constexpr ValueType REG_DWORD = 4;
inline constexpr ValueType REG_MULTI_SZ = 7;
// "REG_SZ" and so on; "REG_0x..." for a number without a name.
std::string typeName(ValueType type);

// Access masks as the programs pass them to RegOpenKeyEx/RegCreateKeyEx.
using Access = std::uint32_t;
inline constexpr Access KEY_QUERY_VALUE = 0x0001;
inline constexpr Access KEY_SET_VALUE = 0x0002;
inline constexpr Access KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr Access KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr Access KEY_NOTIFY = 0x0010;
inline constexpr Access KEY_CREATE_LINK = 0x0020;
inline constexpr Access KEY_DELETE = 0x00010000;  // DELETE
inline constexpr Access KEY_READ = 0x20019;
inline constexpr Access KEY_WRITE = 0x20006;
// The value the suite's programs declared as "all access".
inline constexpr Access KEY_ALL_ACCESS = 0x2003F;
inline constexpr Access MAXIMUM_ALLOWED = 0x02000000;
// What the suite's registry writers ask for: set value and create subkey.
inline constexpr Access KEY_SET_AND_CREATE = 0x0006;

// RegCreateKeyEx's disposition.
enum class Disposition { CreatedNewKey = 1, OpenedExistingKey = 2 };

struct Value {
  std::string name;       // as first written
  ValueType type = REG_NONE;
  std::string data;       // the raw bytes, exactly as written
};

// One value of a multi-value write.
struct ValueWrite {
  std::string_view name;
  ValueType type;
  std::string_view data;  // raw bytes
};

// Data of a string value as the suite's writers store it: text and NUL.
std::string stringData(std::string_view text);
// Data of a DWORD value: four bytes, little-endian as on Windows.
std::string dwordData(std::uint32_t v);
// Text of string data: the bytes up to the first NUL (all when none).
std::string textOf(std::string_view data);

// An open key, in place of an HKEY. Movable, closes itself. A handle stays
// bound to the key it opened: when that key is deleted (by anyone), calls on
// the handle give kKeyDeleted. Calls need the access the handle was opened
// with, as on Windows (a handle opened with 6 cannot query: 5).
class Key {
 public:
  Key();
  ~Key();
  Key(Key&&) noexcept;
  Key& operator=(Key&&) noexcept;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // RegOpenKeyEx: opens an existing key; `path` is relative to the root,
  // components separated by backslashes ("" opens the root itself). Asking
  // for write access (KEY_SET_VALUE, KEY_CREATE_SUB_KEY, DELETE, ...) on a
  // hive that cannot be written gives 5; a missing key gives 2.
  static Result open(Root root, std::string_view path, Access access, Key& out);
  Result openSubKey(std::string_view path, Access access, Key& out) const;

  // RegCreateKeyEx: opens the key, creating it and any missing parents.
  static Result create(Root root, std::string_view path, Access access, Key& out,
                       Disposition* disposition = nullptr);
  Result createSubKey(std::string_view path, Access access, Key& out,
                      Disposition* disposition = nullptr) const;

  bool isOpen() const;
  Result close();  // RegCloseKey; closing a closed handle gives 6
  Root root() const;
  // Path below the root as opened (the caller's spelling).
  const std::string& path() const;
  Access access() const;

  // RegQueryValueEx. With data == nullptr only the size is asked: *size is
  // set to the data's byte count. With a buffer, *size holds its capacity on
  // entry; too small gives kMoreData with *size set to what is needed. type
  // and size may be null when not wanted (a buffer needs size).
  Result queryValue(std::string_view name, ValueType* type, void* data, std::uint32_t* size) const;
  // The whole value in one call.
  Result getValue(std::string_view name, Value& out) const;

  // RegSetValueEx: stores the bytes as given.
  Result setValue(std::string_view name, ValueType type, const void* data, std::uint32_t size) const;
  Result setValue(std::string_view name, ValueType type, std::string_view data) const;
  // Several values in one transaction: all are written or none.
  Result setValues(std::span<const ValueWrite> values) const;
  // Convenience: a string stored with its terminator, a DWORD.
  Result setString(std::string_view name, std::string_view text) const;
  Result setDword(std::string_view name, std::uint32_t v) const;

  // RegDeleteValue.
  Result deleteValue(std::string_view name) const;
  // RegDeleteKey: deletes the subkey at `path` (with its values) when it has
  // no subkeys of its own; a key with subkeys gives 5 and stays. "" deletes
  // this key itself; a root is never deleted (5).
  Result deleteSubKey(std::string_view path) const;
  // RegDeleteTree: deletes the subkey at `path` with everything below it;
  // "" empties this key (its values and subkeys) and keeps it.
  Result deleteTree(std::string_view path) const;

  // RegEnumValue / RegEnumKeyEx: item `index` from 0; past the end 259.
  Result enumValue(std::uint32_t index, Value& out) const;
  Result enumKey(std::uint32_t index, std::string& name) const;
  // All values in the order first written; all subkey names.
  Result values(std::vector<Value>& out) const;
  Result subKeys(std::vector<std::string>& out) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> d_;
  friend class ChangeWatch;
};

// In place of RegNotifyChangeKeyValue: armed on a key (optionally its whole
// subtree), it tells, by polling or by a blocking wait, whether anything
// under it changed since it was armed: a value set or deleted, a subkey
// created or deleted, the key itself deleted, the hive file replaced. It is
// one-shot: once it has fired it stays fired until the caller re-arms it.
// Writes from any process count, this one's included.
class ChangeWatch {
 public:
  ChangeWatch();
  ~ChangeWatch();
  ChangeWatch(ChangeWatch&&) noexcept;
  ChangeWatch& operator=(ChangeWatch&&) noexcept;

  // Arms on an existing key (2 when it is missing).
  Result arm(Root root, std::string_view path, bool subtree);
  Result arm(const Key& key, bool subtree);
  // Arms again from now on the same key; gives kKeyDeleted when it is gone
  // (the watch then stays fired).
  Result rearm();
  bool isArmed() const;

  // True once a change has happened since arming (stays true until rearm).
  bool changed();
  // Blocks until changed() or until `timeout` has passed; returns changed().
  // This is a wait on the hive file (inotify, re-checked at least every
  // 200 ms), so it runs in real time, not on the suite's clock.
  bool wait(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// A set of changes written in one transaction, all or nothing: the first
// failing step (say a value for a key that does not exist: 2) leaves the
// hive as it was. Steps run in the order given.
class Batch {
 public:
  explicit Batch(Root root);
  ~Batch();
  Batch& createKey(std::string_view path);
  Batch& setValue(std::string_view path, std::string_view name, ValueType type, std::string_view data);
  Batch& setString(std::string_view path, std::string_view name, std::string_view text);
  Batch& setDword(std::string_view path, std::string_view name, std::uint32_t v);
  // Missing values and keys are no failure in a batch.
  Batch& deleteValue(std::string_view path, std::string_view name);
  Batch& deleteTree(std::string_view path);
  Result commit();

 private:
  struct Step;
  Root root_;
  std::vector<Step> steps_;
};

// One-call helpers by root, path and value name (the key is opened and
// closed inside). For reads, `missing` (when given) tells which of key and
// value was absent when the result is 2.
enum class Missing { Nothing, Key, Value };
enum class CreateKey { No, Yes };

Result getValue(Root root, std::string_view path, std::string_view name, Value& out,
                Missing* missing = nullptr);
// String and expandable string values: the text up to the first NUL.
// Another type gives kUnsupportedType.
Result getString(Root root, std::string_view path, std::string_view name, std::string& out,
                 Missing* missing = nullptr);
// A DWORD value (type 4, four bytes); another type or size gives kUnsupportedType.
Result getDword(Root root, std::string_view path, std::string_view name, std::uint32_t& out,
                Missing* missing = nullptr);
// Writes a string with its terminator / a DWORD. The key must exist unless
// `create` is Yes (as the suite's writers: they open the key, never create it).
Result setString(Root root, std::string_view path, std::string_view name, std::string_view text,
                 CreateKey create = CreateKey::No);
Result setDword(Root root, std::string_view path, std::string_view name, std::uint32_t v,
                CreateKey create = CreateKey::No);
Result setValue(Root root, std::string_view path, std::string_view name, ValueType type,
                std::string_view data, CreateKey create = CreateKey::No);
Result createKey(Root root, std::string_view path);
Result deleteValue(Root root, std::string_view path, std::string_view name);
Result deleteKey(Root root, std::string_view path);   // as Key::deleteSubKey
Result deleteTree(Root root, std::string_view path);  // as Key::deleteTree
bool keyExists(Root root, std::string_view path);

}  // namespace vor::settings
