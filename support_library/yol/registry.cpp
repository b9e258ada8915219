// YolCRegistry: one key of the suite's registry, named by a path with its
// root's name in front, with the library's rules for missing values and
// types, and change notices through the frame's key notifier.
#include <algorithm>
#include <array>
#include <optional>

#include "platform/settings/settings.h"
#include "platform/sysinfo/sysinfo.h"
#include "support_library/yol/frame.h"
#include "support_library/yol/handles.h"
#include "support_library/yol/include/yol_registry.h"
#include "support_library/yol/key_notifier.h"
#include "support_library/yol/message_library.h"
#include "support_library/yol/text.h"

namespace vor::yol {

// What copies of a YolCRegistry share: the open key, and whether it was
// opened in the remote form (whose changes are polled, never notified).
class OpenKey {
 public:
  OpenKey(settings::Key k, bool r) : key(std::move(k)), remote(r) {}
  // Held behind a shared pointer, so the key stays open until the last YolCRegistry that refers to
  // it lets go.
  settings::Key key;
  bool remote;
};

namespace {

struct RootName {
  std::u16string_view name;
  // A root without a hive is still recognised as a name, but Init then answers kNotFound, as for
  // HKEY_USERS.
  std::optional<settings::Root> hive;  // none: no hive here
  bool remote;                         // accepted by the remote form
};

constexpr std::array<RootName, 4> kRootNames{{
    {u"HKEY_LOCAL_MACHINE", settings::HKLM, true},
    {u"HKEY_USERS", std::nullopt, true},
    {u"HKEY_CURRENT_USER", settings::HKCU, false},
    {u"HKEY_CLASSES_ROOT", settings::HKCR, false},
}};

constexpr std::uint32_t kBadNetPath = 53;            // ERROR_BAD_NETPATH
// Counted in UTF-16 bytes: 130 units fit, 131 make 262 bytes and are refused.
constexpr std::uint32_t kRegistryStringBytes = 260;  // GetValue's text buffer
constexpr std::uint32_t kRegistryNumberBytes = 4;

// Folds a to z and nothing else, so the comparison does not depend on the locale; other letters
// must match exactly.
char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool equalNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return asciiUpper(x) == asciiUpper(y); });
}

// The root whose name begins the path (compared without regard to case);
// -1 when none does, or the form does not take it.
std::int32_t rootOfPath(std::u16string_view path, bool remoteForm) {
  for (std::size_t i = 0; i < kRootNames.size(); ++i) {
    const RootName& r = kRootNames[i];
    if (path.size() >= r.name.size() && equalNoCase(path.substr(0, r.name.size()), r.name)) {
      // The result is an index into kRootNames. HKEY_CURRENT_USER gives 2 in the local form and -1
      // in the remote one.
      return remoteForm && !r.remote ? -1 : static_cast<std::int32_t>(i);
    }
  }
  return -1;
}

// What follows the first backslash: "HKEY_LOCAL_MACHINE\Software\A" gives "Software\A". Without a
// backslash the result is empty and Init works on the root itself.
std::u16string_view subkeyOfPath(std::u16string_view path) {
  const auto slash = path.find(u'\\');
  return slash == path.npos ? std::u16string_view() : path.substr(slash + 1);
}

// Accepts the name with or without two leading backslashes, so "\\localhost" and "localhost" are
// equal. An unknown computer name is empty and must not match an empty rest, hence the test below.
bool namesThisComputer(std::u16string_view machine) {
  if (machine.substr(0, 2) == u"\\\\") machine.remove_prefix(2);
  if (machine == u"." || machine == u"127.0.0.1" || equalNoCase(machine, u"localhost")) return true;
  const std::u16string self = fromUtf8(sysinfo::computerName());
  return !self.empty() && equalNoCase(machine, self);
}

bool isStringType(settings::ValueType type) {
  return type == settings::REG_SZ || type == settings::REG_EXPAND_SZ || type == settings::REG_MULTI_SZ;
}

// The size the value's data would have in the platform's wide form: text
// types as UTF-16, everything else as stored.
std::size_t wideDataBytes(const settings::Value& v) {
  // Five ASCII bytes of a text type count as 10, four bytes of a number as 4. The limits in
  // GetValue are compared with this size, not with the stored one.
  return isStringType(v.type) ? fromUtf8(v.data).size() * sizeof(char16_t) : v.data.size();
}

}  // namespace
}  // namespace vor::yol

using namespace vor::yol;
namespace settings = vor::settings;

// A copy shares the open key instead of opening it again. Init or Close on one object replaces
// only that object's reference.
YolCRegistry::YolCRegistry(const YolCRegistry& other) = default;
YolCRegistry::YolCRegistry() = default;
YolCRegistry::~YolCRegistry() { Close(); }
YolCRegistry& YolCRegistry::operator=(const YolCRegistry& other) = default;

// Can be called repeatedly, and the destructor calls it too. Afterwards the methods that need a
// key return kInvalidHandle until an Init succeeds.
std::uint32_t YolCRegistry::Close() {
  key_.reset();
  changeEvent_.reset();
  ownEvent_ = 0;
  notice_.reset();
  path_.clear();
  subscriptions_ = 0;
  return 0;
}

std::uint32_t YolCRegistry::Init(const std::u16string& path, YOL_BOOL create) {
  local_ = 1;
  // The old key goes before the path is checked, so a failed Init leaves the object without a key.
  // Its notice was armed on that key and goes too, while changeEvent_ stays for a later
  // Resubscribe.
  key_.reset();
  notice_.reset();
  const std::int32_t root = rootOfPath(path, false);
  if (root < 0) return settings::kNotFound;
  root_ = root;
  const auto hive = kRootNames[static_cast<std::size_t>(root_)].hive;
  if (!hive) return settings::kNotFound;
  const std::string subkey = toUtf8(subkeyOfPath(path));
  settings::Key key;
  auto open = [&](settings::Access access) {
    return create ? settings::Key::create(*hive, subkey, access, key) : settings::Key::open(*hive, subkey, access, key);
  };
  settings::Result r = open(settings::KEY_READ | settings::KEY_WRITE);
  // A key that may not be written is still opened for reading. Init then reports success, and a
  // refused write shows up later, in the result of the write itself.
  if (r == settings::kAccessDenied) r = open(settings::KEY_READ);
  if (r == settings::kSuccess) key_ = std::make_shared<OpenKey>(std::move(key), false);
  return static_cast<std::uint32_t>(r);
}

std::uint32_t YolCRegistry::Init(const std::u16string& path, const std::u16string& machine, YOL_BOOL create) {
  if (machine.empty()) return Init(path, create);
  local_ = 0;
  path_ = path;
  key_.reset();
  notice_.reset();
  const std::int32_t root = rootOfPath(path, true);
  if (root < 0) return settings::kNotFound;
  root_ = root;
  // The root is checked before the machine, so an unsuitable root gives kNotFound even when the
  // machine is another one.
  if (!namesThisComputer(machine)) return kBadNetPath;
  // This computer: its own hive, kept in the remote form.
  const std::uint32_t r = Init(path, create);
  // The local Init has just set local_ to 1 and marked the key as not remote, so both are put
  // right after it. On failure there is no key to mark.
  local_ = 0;
  if (key_) key_->remote = true;
  return r;
}

std::uint32_t YolCRegistry::Init(vor::settings::Key&& key) {
  // Checked before anything is dropped: a closed key leaves the object and its present key as they
  // were.
  if (!key.isOpen()) return settings::kInvalidHandle;
  notice_.reset();
  key_ = std::make_shared<OpenKey>(std::move(key), false);
  path_.clear();
  return 0;
}

std::uint32_t YolCRegistry::GetCurrentKey(std::u16string& path) {
  path = path_;
  return 0;
}

std::uint32_t YolCRegistry::GetValue(const std::u16string& name, std::u16string& text, YOL_BOOL expand) {
  if (!key_) return settings::kInvalidHandle;
  settings::Value v;
  if (const auto r = key_->key.getValue(toUtf8(name), v)) return static_cast<std::uint32_t>(r);
  // The size is tested before the type, so a large binary value gives kMoreData and a small one
  // YOL_E_REG_NOT_STRING. text is written only on success.
  if (wideDataBytes(v) > kRegistryStringBytes) return settings::kMoreData;
  if (v.type != settings::REG_SZ && v.type != settings::REG_EXPAND_SZ) {
    return static_cast<std::uint32_t>(YOL_E_REG_NOT_STRING);
  }
  std::u16string stored = fromUtf8(settings::textOf(v.data));
  // Expansion comes after the size test, so the expanded text may be longer than the limit.
  // Without expand, an expandable string is returned as stored.
  if (v.type == settings::REG_EXPAND_SZ && expand) {
    auto expanded = expandEnvironment(stored);
    if (!expanded) return YolGetLastError();
    stored = std::move(*expanded);
  }
  text = std::move(stored);
  return 0;
}

std::uint32_t YolCRegistry::GetValue(const std::u16string& name, std::uint32_t& value) {
  if (!key_) return settings::kInvalidHandle;
  settings::Value v;
  if (const auto r = key_->key.getValue(toUtf8(name), v)) return static_cast<std::uint32_t>(r);
  // Here too the size comes first: a text of three ASCII bytes counts as 6 and gives kMoreData,
  // one of two bytes counts as 4 and gives YOL_E_REG_NOT_DWORD.
  if (wideDataBytes(v) > kRegistryNumberBytes) return settings::kMoreData;
  if (v.type != settings::REG_DWORD) return static_cast<std::uint32_t>(YOL_E_REG_NOT_DWORD);
  value = littleEndian32(v.data);
  return 0;
}

std::uint32_t YolCRegistry::SetValue(const std::u16string& name, const std::u16string& text, YOL_BOOL create,
                                     YOL_BOOL expandable) {
  if (!key_) return settings::kInvalidHandle;
  const std::string valueName = toUtf8(name);
  settings::Value existing;
  settings::ValueType type;
  if (key_->key.getValue(valueName, existing) == settings::kSuccess) {
    // Text bytes under another type would spoil the value for its readers.
    if (existing.type != settings::REG_SZ && existing.type != settings::REG_EXPAND_SZ) {
      return static_cast<std::uint32_t>(YOL_E_REG_NOT_STRING);
    }
    // An existing value keeps its type; expandable matters only for a value that is created now.
    type = existing.type;
  } else if (!create) {
    return static_cast<std::uint32_t>(YOL_E_REG_MISSING);
  } else {
    type = expandable ? settings::REG_EXPAND_SZ : settings::REG_SZ;
  }
  // Stops at the first zero character: a string holding "ab", a zero and "cd" is stored as "ab".
  const std::u16string_view upToTerminator(text.c_str());
  return static_cast<std::uint32_t>(key_->key.setValue(valueName, type, settings::stringData(toUtf8(upToTerminator))));
}

std::uint32_t YolCRegistry::SetValue(const std::u16string& name, const std::uint32_t& value, YOL_BOOL create) {
  if (!key_) return settings::kInvalidHandle;
  const std::string valueName = toUtf8(name);
  settings::Value existing;
  // With create set the value is not read first. Otherwise a failed read, for whatever reason,
  // counts as missing.
  if (!create && key_->key.getValue(valueName, existing) != settings::kSuccess) {
    return static_cast<std::uint32_t>(YOL_E_REG_MISSING);
  }
  return static_cast<std::uint32_t>(key_->key.setDword(valueName, value));
}

std::uint32_t YolCRegistry::DeleteKey(const std::u16string& subkey) {
  if (!key_) return settings::kInvalidHandle;
  return static_cast<std::uint32_t>(key_->key.deleteSubKey(toUtf8(subkey)));
}

std::uint32_t YolCRegistry::DeleteValue(const std::u16string& name) {
  if (!key_) return settings::kInvalidHandle;
  return static_cast<std::uint32_t>(key_->key.deleteValue(toUtf8(name)));
}

// The event is passed both ways: a null handle asks for the library's event, another one is taken
// into use, and success writes back the handle in use. Calls are counted, so two calls need two of
// Unsubscribe. If arming fails the handle becomes null, but changeEvent_ is kept.
std::uint32_t YolCRegistry::Subscribe(YOL_HANDLE* event) {
  if (!event) return static_cast<std::uint32_t>(YOL_E_SECOND_SUBSCRIBER);
  // Another event than the one held is refused, also while subscribed.
  if (changeEvent_ && *event && *event != changeEvent_->handle()) {
    return static_cast<std::uint32_t>(YOL_E_SECOND_SUBSCRIBER);
  }
  // A further subscriber shares the event and the notice already armed; nothing is armed twice.
  if (subscriptions_ > 0 && changeEvent_) {
    ++subscriptions_;
    *event = changeEvent_->handle();
    return 0;
  }
  if (!changeEvent_ && *event) {
    changeEvent_ = EventHold::take(*event);
    if (!changeEvent_) return settings::kInvalidHandle;
    ownEvent_ = 0;
  } else if (!changeEvent_) {
    changeEvent_ = EventHold::create();
    ownEvent_ = 1;
  } else {
    // The event was left by an earlier attempt or a subscription whose arming failed, and is used
    // again.
    ownEvent_ = 0;
  }
  const std::uint32_t r = Resubscribe();
  if (r == 0) {
    subscriptions_ = 1;
    *event = changeEvent_->handle();
  } else {
    *event = nullptr;
  }
  return r;
}

std::uint32_t YolCRegistry::Resubscribe() {
  // Without an event there is nothing to arm, and that counts as success.
  if (!changeEvent_) return 0;
  if (!key_) return settings::kInvalidHandle;
  // The platform's notices do not reach keys of other machines.
  if (key_->remote) return settings::kInvalidParameter;
  // The old notice is released before the new one is armed. If arming then fails, the object has
  // no notice, though event and count remain.
  notice_.reset();
  const auto& notifier = Frame::get().notifier();
  KeyNotifier::Ticket ticket = 0;
  if (const auto r = notifier->arm(key_->key, changeEvent_->event(), ticket)) return static_cast<std::uint32_t>(r);
  notice_ = std::make_shared<ArmedNotice>(notifier, ticket);
  return 0;
}

std::uint32_t YolCRegistry::Unsubscribe() {
  if (subscriptions_ <= 0) return 0;
  // Only the last subscriber releases the event and the notice; surplus calls end at the test
  // above and also return 0.
  if (--subscriptions_ > 0) return 0;
  changeEvent_.reset();
  ownEvent_ = 0;
  notice_.reset();
  return 0;
}
