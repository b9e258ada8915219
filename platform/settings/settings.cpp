/*
 * Implements a registry-like store of keys and values on top of the hive transactions. A key
 * handle is plain data (hive path, hive uuid, row id, granted rights) and holds no open file or
 * transaction; each operation on it opens its own transaction and first checks that the key is
 * still there. The free helpers at the end mostly open a short-lived handle and call it, while a
 * batch skips handles and applies its queued steps in one write transaction. A watch compares the
 * hive's generation counter with the one it last examined, and uses inotify only to wake up
 * sooner.
 */
#include "platform/settings/settings.h"

#include "platform/settings/hive.h"

#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

namespace vor::settings {

using detail::readTxn;
using detail::splitPath;
using detail::Txn;
using detail::writeTxn;

// ---------------------------------------------------------------- names and texts

std::string resultText(Result r) {
  // A number without a text of its own is still reported, by value, so callers can print any
  // result without checking it first.
  switch (r) {
    case kSuccess: return "The operation completed successfully.";
    case kNotFound: return "The system cannot find the file specified.";
    case kPathNotFound: return "The system cannot find the path specified.";
    case kAccessDenied: return "Access is denied.";
    case kInvalidHandle: return "The handle is invalid.";
    case kInvalidData: return "The data is invalid.";
    case kOutOfMemory: return "Not enough memory resources are available to complete this operation.";
    case kInvalidParameter: return "The parameter is incorrect.";
    case kDiskFull: return "There is not enough space on the disk.";
    case kBusy: return "The requested resource is in use.";
    case kMoreData: return "More data is available.";
    case kNoMoreItems: return "No more data is available.";
    case kBadDb: return "The configuration registry database is corrupt.";
    case kIoFailed:
      return "An I/O operation initiated by the registry failed unrecoverably.";
    case kKeyDeleted: return "Illegal operation attempted on a registry key that has been marked for deletion.";
    case kUnsupportedType: return "Data of this type is not supported.";
    default: return fmt::format("Error {}.", r);
  }
}

// The return after the switch is reached only by a value outside the three enumerators, for
// instance one cast from an integer.
std::string_view rootName(Root root) {
  switch (root) {
    case Root::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case Root::CurrentUser: return "HKEY_CURRENT_USER";
    case Root::ClassesRoot: return "HKEY_CLASSES_ROOT";
  }
  return "HKEY_LOCAL_MACHINE";
}

// Only the current user's root has a hive of its own; the other two roots share one file and are
// told apart there by their root rows. The environment is read on every call, so a later change of
// a variable moves new opens to another file, while open handles keep the path they were opened
// with. An empty VOR_REGISTRY counts as unset.
std::string hivePath(Root root) {
  if (root == Root::CurrentUser) {
    std::string base;
    // XDG: a relative XDG_CONFIG_HOME is invalid and is ignored.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') {
      base = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
      base = std::string(h) + "/.config";
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
      base = std::string(pw->pw_dir) + "/.config";
    } else {
      base = "/tmp";
    }
    return base + "/vor/user-registry";
  }
  const char* r = std::getenv("VOR_REGISTRY");
  return r && *r ? std::string(r) : std::string("/etc/vor/registry");
}

// Types are stored as the plain numbers the writer passed, so unknown ones do turn up here. They
// are shown in hexadecimal: type 16 gives "REG_0x10".
std::string typeName(ValueType type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case 5: return "REG_DWORD_BIG_ENDIAN";
    case 6: return "REG_LINK";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case 11: return "REG_QWORD";
    default: return fmt::format("REG_0x{:x}", type);
  }
}

// Stored strings carry their terminating NUL as part of the data: "ab" becomes 3 bytes and an
// empty text 1 byte. textOf is the way back.
std::string stringData(std::string_view text) {
  std::string d(text);
  d.push_back('\0');
  return d;
}

// Writes the low byte first whatever the byte order of the machine: 0x12345678 becomes 78 56 34
// 12. getDword reassembles it in the same order, so change the two together.
std::string dwordData(std::uint32_t v) {
  std::string d(4, '\0');
  for (int i = 0; i < 4; ++i) d[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return d;
}

// Cuts at the first NUL, so "ab\0cd\0" gives "ab". Data written without a terminator are taken
// whole.
std::string textOf(std::string_view data) {
  const auto nul = data.find('\0');
  return std::string(nul == std::string_view::npos ? data : data.substr(0, nul));
}

// ---------------------------------------------------------------- Key

namespace {

// Asking for even one of these bits makes openOrCreate test whether the hive can be written.
constexpr Access kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | KEY_DELETE |
                                0x00040000 /* WRITE_DAC */ | 0x00080000 /* WRITE_OWNER */;

}  // namespace

// The state behind a handle. A row id means something only within the hive that issued it, so id
// and uuid have to be stored and checked as a pair.
struct Key::Impl {
  Root root = Root::LocalMachine;
  std::string hive;
  std::int64_t uuid = 0;
  std::int64_t id = 0;
  Access access = 0;
  std::string path;

  // Runs `body` on this key inside a transaction, after checking the rights
  // the handle was opened with and that the key still exists.
  Result run(Access need, bool write, const std::function<Result(Txn&)>& body) const {
    // Every bit in `need` must have been granted at open; a `need` of 0 passes for any handle. The
    // test comes first, so a refused call never touches the hive.
    if ((access & need) != need) return kAccessDenied;
    auto onKey = [&](Txn& t) -> Result {
      // The uuid is compared before the id is looked up, because in a replaced hive the same id
      // could belong to an unrelated key. The check runs in the same transaction as `body`, so the
      // key cannot vanish between the two.
      if (t.uuid() != uuid || !t.exists(id)) return kKeyDeleted;
      return body(t);
    };
    // `create` is false: a handle whose hive file has gone reports a deleted key and does not
    // bring an empty hive into being.
    return write ? writeTxn(hive, false, kKeyDeleted, onKey) : readTxn(hive, kKeyDeleted, onKey);
  }
};

namespace {

// An empty side adds no backslash, so opening "" below "A" keeps "A", and "B\C" below "A" gives
// "A\B\C".
std::string joinPath(std::string_view base, std::string_view sub) {
  if (base.empty()) return std::string(sub);
  if (sub.empty()) return std::string(base);
  return fmt::format("{}\\{}", base, sub);
}

// RegOpenKeyEx / RegCreateKeyEx below a root (base == nullptr) or below an
// open key.
Result openOrCreate(Root root, const Key::Impl* base, std::string_view path, Access access, bool create,
                    Key::Impl& out, Disposition* disposition) {
  std::vector<std::string_view> parts;
  if (Result r = splitPath(path, parts)) return r;
  const std::string hive = base ? base->hive : hivePath(root);
  const Result ifMissing = base ? kKeyDeleted : kNotFound;
  // Finds the row the path starts from. No result means a dead handle when there is a base, and a
  // root without a row otherwise; the latter happens only when reading, since a writer creates the
  // root row.
  auto baseOf = [&](Txn& t, bool write) -> std::optional<std::int64_t> {
    if (base) {
      if (t.uuid() != base->uuid || !t.exists(base->id)) return std::nullopt;
      return base->id;
    }
    return write ? std::optional<std::int64_t>(t.ensureRoot(root)) : t.rootId(root);
  };

  std::int64_t id = 0, uuid = 0;
  // Even a create looks for the key by reading first, so a key that already exists is opened
  // without taking the write lock or needing write access to the hive.
  Result r = readTxn(hive, ifMissing, [&](Txn& t) -> Result {
    auto b = baseOf(t, false);
    if (!b) return base ? kKeyDeleted : kNotFound;
    auto k = t.resolve(*b, parts);
    if (!k) return kNotFound;
    id = *k;
    uuid = t.uuid();
    return kSuccess;
  });
  if (r == kSuccess) {
    if (disposition) *disposition = Disposition::OpenedExistingKey;
  } else if (r == kNotFound && create) {
    // The right to create subkeys is demanded only once the key has proved missing; creating over
    // an existing key just opens it. A dead base gives kKeyDeleted rather than kNotFound and so
    // never gets this far.
    if (base && !(base->access & KEY_CREATE_SUB_KEY)) return kAccessDenied;
    bool created = false;
    // The read transaction has ended, so another process may have made the key meanwhile. The path
    // is therefore walked again under the write lock, and `created` stays false if nothing was
    // missing, which reports the key as opened. Only a create from a root may make the hive file
    // itself.
    r = writeTxn(hive, base == nullptr, ifMissing, [&](Txn& t) -> Result {
      auto b = baseOf(t, true);
      if (!b) return kKeyDeleted;
      id = t.createPath(*b, parts, created);
      uuid = t.uuid();
      return kSuccess;
    });
    if (r != kSuccess) return r;
    if (disposition) *disposition = created ? Disposition::CreatedNewKey : Disposition::OpenedExistingKey;
  } else {
    return r;
  }

  // MAXIMUM_ALLOWED is replaced by the concrete rights it stands for, because run() compares
  // single bits. The caller gets read rights in any case, and the write rights when the hive
  // proves writable.
  if (access & MAXIMUM_ALLOWED) {
    access = (access & ~MAXIMUM_ALLOWED) | KEY_READ;
    if (detail::checkWritable(hive) == kSuccess) access |= kWriteRights | KEY_READ;
  } else if (access & kWriteRights) {
    // Reports a hive that cannot be written when the key is opened, not at the first write through
    // the handle.
    if (Result w = detail::checkWritable(hive)) return w;
  }
  out.root = base ? base->root : root;
  out.hive = hive;
  out.uuid = uuid;
  out.id = id;
  out.access = access;
  out.path = base ? joinPath(base->path, path) : std::string(path);
  return kSuccess;
}

}  // namespace

Key::Key() = default;
Key::~Key() = default;
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

Result Key::open(Root root, std::string_view path, Access access, Key& out) {
  // The new state is built aside and moved into `out` only on success, so a failed open leaves
  // whatever handle `out` held before. The other three open and create methods do the same.
  auto impl = std::make_unique<Impl>();
  if (Result r = openOrCreate(root, nullptr, path, access, false, *impl, nullptr)) return r;
  out.d_ = std::move(impl);
  return kSuccess;
}

Result Key::openSubKey(std::string_view path, Access access, Key& out) const {
  if (!d_) return kInvalidHandle;
  auto impl = std::make_unique<Impl>();
  if (Result r = openOrCreate(d_->root, d_.get(), path, access, false, *impl, nullptr)) return r;
  out.d_ = std::move(impl);
  return kSuccess;
}

Result Key::create(Root root, std::string_view path, Access access, Key& out, Disposition* disposition) {
  auto impl = std::make_unique<Impl>();
  if (Result r = openOrCreate(root, nullptr, path, access, true, *impl, disposition)) return r;
  out.d_ = std::move(impl);
  return kSuccess;
}

Result Key::createSubKey(std::string_view path, Access access, Key& out, Disposition* disposition) const {
  if (!d_) return kInvalidHandle;
  auto impl = std::make_unique<Impl>();
  if (Result r = openOrCreate(d_->root, d_.get(), path, access, true, *impl, disposition)) return r;
  out.d_ = std::move(impl);
  return kSuccess;
}

bool Key::isOpen() const { return d_ != nullptr; }

Result Key::close() {
  if (!d_) return kInvalidHandle;
  d_.reset();
  return kSuccess;
}

Root Key::root() const { return d_ ? d_->root : Root::LocalMachine; }

// The shared empty string gives a closed key something valid to refer to. For an open key the
// reference points into the handle's state and ends with close() or with assigning another key.
const std::string& Key::path() const {
  static const std::string none;
  return d_ ? d_->path : none;
}

Access Key::access() const { return d_ ? d_->access : 0; }

Result Key::getValue(std::string_view name, Value& out) const {
  if (!d_) return kInvalidHandle;
  return d_->run(KEY_QUERY_VALUE, false, [&](Txn& t) -> Result {
    auto v = t.value(d_->id, name);
    if (!v) return kNotFound;
    out = std::move(*v);
    return kSuccess;
  });
}

// `data` may be null to ask only for type and size. With a buffer that is too small, nothing is
// copied, but `type` and the needed size are still set: a 10-byte value and *size of 4 give
// kMoreData and *size of 10.
Result Key::queryValue(std::string_view name, ValueType* type, void* data, std::uint32_t* size) const {
  if (!d_) return kInvalidHandle;
  if (data && !size) return kInvalidParameter;
  Value v;
  if (Result r = getValue(name, v)) return r;
  if (type) *type = v.type;
  const auto need = static_cast<std::uint32_t>(v.data.size());
  if (data) {
    if (*size < need) {
      *size = need;
      return kMoreData;
    }
    if (need) std::memcpy(data, v.data.data(), need);
  }
  if (size) *size = need;
  return kSuccess;
}

Result Key::setValue(std::string_view name, ValueType type, std::string_view data) const {
  const ValueWrite one{name, type, data};
  return setValues(std::span<const ValueWrite>(&one, 1));
}

Result Key::setValue(std::string_view name, ValueType type, const void* data, std::uint32_t size) const {
  if (!data && size) return kInvalidParameter;
  return setValue(name, type, std::string_view(static_cast<const char*>(data), data ? size : 0));
}

Result Key::setValues(std::span<const ValueWrite> values) const {
  if (!d_) return kInvalidHandle;
  // Names are checked before the transaction starts. All values then go into one transaction, so
  // either the whole set is stored or none of it.
  for (const auto& v : values)
    if (v.name.find('\0') != std::string_view::npos) return kInvalidParameter;
  return d_->run(KEY_SET_VALUE, true, [&](Txn& t) -> Result {
    for (const auto& v : values) t.setValue(d_->id, v.name, v.type, v.data);
    return kSuccess;
  });
}

Result Key::setString(std::string_view name, std::string_view text) const {
  return setValue(name, REG_SZ, stringData(text));
}

Result Key::setDword(std::string_view name, std::uint32_t v) const { return setValue(name, REG_DWORD, dwordData(v)); }

Result Key::deleteValue(std::string_view name) const {
  if (!d_) return kInvalidHandle;
  return d_->run(KEY_SET_VALUE, true,
                 [&](Txn& t) -> Result { return t.deleteValue(d_->id, name) ? kSuccess : kNotFound; });
}

Result Key::deleteSubKey(std::string_view path) const {
  if (!d_) return kInvalidHandle;
  std::vector<std::string_view> parts;
  if (Result r = splitPath(path, parts)) return r;
  // The lookup, the test for subkeys and the deletion share one write transaction, so no other
  // writer can add a subkey in between.
  return d_->run(0, true, [&](Txn& t) -> Result {
    auto k = t.resolve(d_->id, parts);
    if (!k) return kNotFound;
    if (t.parentOf(*k).value_or(0) == 0) return kAccessDenied;  // a root
    if (t.subKeyCount(*k) > 0) return kAccessDenied;
    t.deleteKey(*k);
    return kSuccess;
  });
}

Result Key::deleteTree(std::string_view path) const {
  if (!d_) return kInvalidHandle;
  std::vector<std::string_view> parts;
  if (Result r = splitPath(path, parts)) return r;
  return d_->run(0, true, [&](Txn& t) -> Result {
    auto k = t.resolve(d_->id, parts);
    if (!k) return kNotFound;
    // With an empty path the target is the key this handle stands for: its contents go, but the
    // key stays and the handle remains usable.
    const bool keepSelf = parts.empty();
    if (!keepSelf && t.parentOf(*k).value_or(0) == 0) return kAccessDenied;
    t.deleteTree(*k, keepSelf);
    return kSuccess;
  });
}

// Every call is a transaction of its own, so indexes can shift if another writer changes the key
// during a loop. values() and subKeys() read the whole list in one transaction.
Result Key::enumValue(std::uint32_t index, Value& out) const {
  if (!d_) return kInvalidHandle;
  return d_->run(KEY_QUERY_VALUE, false, [&](Txn& t) -> Result {
    auto v = t.valueAt(d_->id, index);
    if (!v) return kNoMoreItems;
    out = std::move(*v);
    return kSuccess;
  });
}

Result Key::enumKey(std::uint32_t index, std::string& name) const {
  if (!d_) return kInvalidHandle;
  return d_->run(KEY_ENUMERATE_SUB_KEYS, false, [&](Txn& t) -> Result {
    auto k = t.subKeyAt(d_->id, index);
    if (!k) return kNoMoreItems;
    name = std::move(*k);
    return kSuccess;
  });
}

Result Key::values(std::vector<Value>& out) const {
  if (!d_) return kInvalidHandle;
  return d_->run(KEY_QUERY_VALUE, false, [&](Txn& t) -> Result {
    out = t.values(d_->id);
    return kSuccess;
  });
}

Result Key::subKeys(std::vector<std::string>& out) const {
  if (!d_) return kInvalidHandle;
  return d_->run(KEY_ENUMERATE_SUB_KEYS, false, [&](Txn& t) -> Result {
    out = t.subKeys(d_->id);
    return kSuccess;
  });
}

// ---------------------------------------------------------------- ChangeWatch

struct ChangeWatch::Impl {
  std::string hive;
  std::int64_t uuid = 0;
  std::int64_t id = 0;
  bool subtree = false;
  std::int64_t base = 0;  // generation up to which changes have been examined
  // Stays set until start() runs again, so a change once seen is reported by every later check.
  bool fired = false;
  dev_t dev = 0;
  ino_t ino = 0;
  int fd = -1;  // inotify on the hive file

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  // Called again on each rearm, hence the close first. If inotify is unavailable fd stays -1, and
  // wait() falls back to short sleeps.
  void watchFile() {
    if (fd >= 0) ::close(fd);
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 &&
        ::inotify_add_watch(fd, hive.c_str(),
                            IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
      ::close(fd);
      fd = -1;
    }
  }

  // Takes "now" as the new starting point.
  Result start() {
    fired = false;
    watchFile();  // before reading the generation, so no change slips between
    if (!detail::hiveIdentity(hive, dev, ino)) {
      fired = true;
      return kKeyDeleted;
    }
    const Result r = readTxn(hive, kKeyDeleted, [&](Txn& t) -> Result {
      if (t.uuid() != uuid || !t.exists(id)) return kKeyDeleted;
      base = t.generation();
      return kSuccess;
    });
    if (r == kKeyDeleted) fired = true;
    return r;
  }

  bool check() {
    if (fired) return true;
    dev_t d = 0;
    ino_t i = 0;
    // A replaced file shows as another device or inode. The uuid test below also catches a new
    // hive that happens to have been given the old inode number.
    if (!detail::hiveIdentity(hive, d, i) || d != dev || i != ino) return fired = true;
    const Result r = readTxn(hive, kKeyDeleted, [&](Txn& t) -> Result {
      if (t.uuid() != uuid) return kKeyDeleted;
      const std::int64_t g = t.generation();
      if (g == base) return kSuccess;
      // Example: base is 7 and the hive is at 9. If nothing watched changed after 7, base moves to
      // 9 and the next check asks only about later generations; otherwise the watch fires and base
      // no longer matters.
      if (t.changedSince(id, base, subtree)) {
        fired = true;
      } else {
        base = g;  // everything up to g was looked at and did not concern us
      }
      return kSuccess;
    });
    if (r == kKeyDeleted) fired = true;
    // Other failures (a busy hive) count as "nothing seen yet".
    return fired;
  }
};

ChangeWatch::ChangeWatch() = default;
ChangeWatch::~ChangeWatch() = default;
ChangeWatch::ChangeWatch(ChangeWatch&&) noexcept = default;
ChangeWatch& ChangeWatch::operator=(ChangeWatch&&) noexcept = default;

Result ChangeWatch::arm(Root root, std::string_view path, bool subtree) {
  Key k;
  if (Result r = Key::open(root, path, KEY_NOTIFY, k)) return r;
  return arm(k, subtree);
}

Result ChangeWatch::arm(const Key& key, bool subtree) {
  if (!key.d_) return kInvalidHandle;
  if (!(key.d_->access & KEY_NOTIFY)) return kAccessDenied;
  // A failed arm leaves an earlier watch in place, since d_ is replaced only after start()
  // succeeds. rearm() instead resets the existing state directly.
  auto impl = std::make_unique<Impl>();
  impl->hive = key.d_->hive;
  impl->uuid = key.d_->uuid;
  impl->id = key.d_->id;
  impl->subtree = subtree;
  if (Result r = impl->start()) return r;
  d_ = std::move(impl);
  return kSuccess;
}

Result ChangeWatch::rearm() {
  if (!d_) return kInvalidHandle;
  return d_->start();
}

bool ChangeWatch::isArmed() const { return d_ != nullptr; }

bool ChangeWatch::changed() { return d_ && d_->check(); }

bool ChangeWatch::wait(std::chrono::milliseconds timeout) {
  if (!d_) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (d_->check()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Rounded up so that a remainder of, say, 0.4 ms waits 1 ms; rounded down it would be 0 and
    // the loop would spin until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    // The cap makes check() run at least about every 200 ms, so a change that raises no event on
    // the watched file, or a hive that was busy at the last check, is still noticed.
    const auto slice = std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(200));
    if (d_->fd >= 0) {
      pollfd p{d_->fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(slice.count())) > 0) {
        char buf[4096];
        // Empties the queue, or the next poll would return at once for old events. The descriptor
        // is non-blocking, so the loop ends when nothing is left. The events' content is ignored;
        // check() decides.
        while (::read(d_->fd, buf, sizeof buf) > 0) {
        }
      }
    } else {
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(slice, std::chrono::milliseconds(20)));
    }
  }
}

// ---------------------------------------------------------------- Batch

struct Batch::Step {
  // One queued operation. `name` is used by the two value kinds, `type` and `data` only by
  // SetValue. The strings are copies, so the caller's buffers need not live until commit().
  enum Kind { CreateKey, SetValue, DeleteValue, DeleteTree } kind;
  std::string path;
  std::string name;
  ValueType type = REG_NONE;
  std::string data;
};

Batch::Batch(Root root) : root_(root) {}
Batch::~Batch() = default;

Batch& Batch::createKey(std::string_view path) {
  steps_.push_back(Step{Step::CreateKey, std::string(path), {}, REG_NONE, {}});
  return *this;
}

Batch& Batch::setValue(std::string_view path, std::string_view name, ValueType type, std::string_view data) {
  steps_.push_back(Step{Step::SetValue, std::string(path), std::string(name), type, std::string(data)});
  return *this;
}

Batch& Batch::setString(std::string_view path, std::string_view name, std::string_view text) {
  return setValue(path, name, REG_SZ, stringData(text));
}

Batch& Batch::setDword(std::string_view path, std::string_view name, std::uint32_t v) {
  return setValue(path, name, REG_DWORD, dwordData(v));
}

Batch& Batch::deleteValue(std::string_view path, std::string_view name) {
  steps_.push_back(Step{Step::DeleteValue, std::string(path), std::string(name), REG_NONE, {}});
  return *this;
}

Batch& Batch::deleteTree(std::string_view path) {
  steps_.push_back(Step{Step::DeleteTree, std::string(path), {}, REG_NONE, {}});
  return *this;
}

Result Batch::commit() {
  // These views point into the path strings held by steps_, which therefore must not change until
  // the transaction is done.
  std::vector<std::vector<std::string_view>> parts(steps_.size());
  bool creates = false;
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    if (Result r = splitPath(steps_[i].path, parts[i])) return r;
    if (steps_[i].name.find('\0') != std::string::npos) return kInvalidParameter;
    // The hive file may be created only if some step creates a key. Without one, a missing hive
    // gives kNotFound, even for a batch that only deletes.
    creates |= steps_[i].kind == Step::CreateKey;
  }
  if (steps_.empty()) return kSuccess;
  return writeTxn(hivePath(root_), creates, kNotFound, [&](Txn& t) -> Result {
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      const Step& s = steps_[i];
      if (s.kind == Step::CreateKey) {
        bool created = false;
        t.createPath(t.ensureRoot(root_), parts[i], created);
        continue;
      }
      // Looked up afresh for each step, because an earlier step of the same batch may have created
      // or deleted the root row or the key.
      auto rootId = t.rootId(root_);
      auto k = rootId ? t.resolve(*rootId, parts[i]) : std::nullopt;
      switch (s.kind) {
        case Step::SetValue:
          // Setting a value does not create its key; that takes an earlier createKey step. The
          // error rolls back the steps already applied, whereas deleting something absent counts
          // as done.
          if (!k) return kNotFound;
          t.setValue(*k, s.name, s.type, s.data);
          break;
        case Step::DeleteValue:
          if (k) t.deleteValue(*k, s.name);
          break;
        case Step::DeleteTree:
          if (k) {
            if (parts[i].empty()) return kAccessDenied;  // never a root
            t.deleteTree(*k, false);
          }
          break;
        case Step::CreateKey:
          break;
      }
    }
    return kSuccess;
  });
}

// ---------------------------------------------------------------- helpers

Result getValue(Root root, std::string_view path, std::string_view name, Value& out, Missing* missing) {
  // Assumes the key is missing until the lookup gets past it, so a missing hive file or root row
  // also reports Missing::Key.
  Missing m = Missing::Key;
  std::vector<std::string_view> parts;
  Result r = splitPath(path, parts);
  if (r == kSuccess) {
    r = readTxn(hivePath(root), kNotFound, [&](Txn& t) -> Result {
      auto base = t.rootId(root);
      auto k = base ? t.resolve(*base, parts) : std::nullopt;
      if (!k) return kNotFound;
      auto v = t.value(*k, name);
      if (!v) {
        m = Missing::Value;
        return kNotFound;
      }
      out = std::move(*v);
      return kSuccess;
    });
  }
  // `missing` is meaningful only with kNotFound; success and every other failure set it to
  // Nothing.
  if (missing) *missing = r == kNotFound ? m : Missing::Nothing;
  return r;
}

Result getString(Root root, std::string_view path, std::string_view name, std::string& out, Missing* missing) {
  Value v;
  if (Result r = getValue(root, path, name, v, missing)) return r;
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return kUnsupportedType;
  out = textOf(v.data);
  return kSuccess;
}

Result getDword(Root root, std::string_view path, std::string_view name, std::uint32_t& out, Missing* missing) {
  Value v;
  if (Result r = getValue(root, path, name, v, missing)) return r;
  if (v.type != REG_DWORD || v.data.size() != 4) return kUnsupportedType;
  out = 0;
  // Goes from the last byte to the first: 78 56 34 12 builds 0x12, 0x1234, 0x123456 and finally
  // 0x12345678. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended.
  for (int i = 3; i >= 0; --i) out = (out << 8) | static_cast<unsigned char>(v.data[i]);
  return kSuccess;
}

Result setValue(Root root, std::string_view path, std::string_view name, ValueType type, std::string_view data,
                CreateKey create) {
  // Opening the key and writing the value are separate transactions, so a key deleted in between
  // gives kKeyDeleted. Use a Batch when both must happen together.
  Key k;
  const Result r = create == CreateKey::Yes ? Key::create(root, path, KEY_SET_VALUE, k)
                                            : Key::open(root, path, KEY_SET_VALUE, k);
  if (r) return r;
  return k.setValue(name, type, data);
}

Result setString(Root root, std::string_view path, std::string_view name, std::string_view text, CreateKey create) {
  return setValue(root, path, name, REG_SZ, stringData(text), create);
}

Result setDword(Root root, std::string_view path, std::string_view name, std::uint32_t v, CreateKey create) {
  return setValue(root, path, name, REG_DWORD, dwordData(v), create);
}

Result createKey(Root root, std::string_view path) {
  Key k;
  return Key::create(root, path, KEY_READ, k);
}

Result deleteValue(Root root, std::string_view path, std::string_view name) {
  Key k;
  if (Result r = Key::open(root, path, KEY_SET_VALUE, k)) return r;
  return k.deleteValue(name);
}

Result deleteKey(Root root, std::string_view path) {
  Key k;
  // Opens the root and passes the whole path on, so the target is found and deleted within a
  // single transaction.
  if (Result r = Key::open(root, "", KEY_READ, k)) return r;
  return k.deleteSubKey(path);
}

Result deleteTree(Root root, std::string_view path) {
  Key k;
  if (Result r = Key::open(root, "", KEY_READ, k)) return r;
  std::vector<std::string_view> parts;
  if (Result r = splitPath(path, parts)) return r;
  // Needed because Key::deleteTree takes an empty path as "clear this key", which here would empty
  // the root. A lone backslash has no components either and is refused too.
  if (parts.empty()) return kAccessDenied;  // never a whole root
  return k.deleteTree(path);
}

// False means the key could not be opened for whatever reason, a busy hive or a malformed path
// included, not just that it is absent.
bool keyExists(Root root, std::string_view path) {
  Key k;
  return Key::open(root, path, KEY_READ, k) == kSuccess;
}

}  // namespace vor::settings
