// vorreg: reads and writes the suite's registry hives from the command line,
// for setup scripts and tests. Works on the machine hive ($VOR_REGISTRY)
// unless --user or a HKCU\ key says otherwise. Exit 0 on success, 1 when
// the operation failed (the reason on stderr), 2 on bad usage.
#include "platform/settings/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace {

using namespace vor::settings;

// Stays a string literal: usage and --help hand data() to fputs, which needs the terminating NUL.
constexpr std::string_view kUsage =
    "usage: vorreg [--user] get KEY VALUE\n"
    "       vorreg [--user] set [--dword] KEY VALUE DATA\n"
    "       vorreg [--user] mkkey KEY\n"
    "       vorreg [--user] del [--tree] KEY [VALUE]\n"
    "       vorreg [--user] list KEY\n"
    "KEY is a path such as 'SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH' below HKEY_LOCAL_MACHINE\n"
    "(the machine hive, $VOR_REGISTRY), or below HKEY_CURRENT_USER with --user (the user\n"
    "hive); a leading HKLM\\, HKCU\\ or HKCR\\ (or HKEY_...\\) names the root. VALUE \"\"\n"
    "is the key's default value. set stores DATA as a string with its terminating NUL,\n"
    "as the suite's programs do (--dword: a DWORD, decimal or 0x hex), into an existing\n"
    "key (mkkey creates a key and its missing parents). del removes a value, or a key\n"
    "that has no subkeys (--tree: with everything below it). get prints the data.\n";

// Returns the exit code for bad usage, so callers can return its result directly.
int usage() {
  std::fputs(kUsage.data(), stderr);
  return 2;
}

// Folds ASCII letters only ('a' is 97, 97 - 32 = 65 is 'A') and does not depend on the locale.
// Other bytes must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto l = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (l(a[i]) != l(b[i])) return false;
  }
  return true;
}

// A key argument split into its root and the path below it. An empty path means the root key
// itself.
struct Target {
  Root root;
  std::string path;
  std::string shown;  // for messages: HKEY_LOCAL_MACHINE\path
};

// The whole first component is compared, so a key that merely begins with the letters HKCU is not
// taken for a root. A root named in the key wins over --user.
Target target(std::string_view key, bool user) {
  Target t{user ? HKCU : HKLM, {}, {}};
  std::string_view first = key.substr(0, key.find('\\'));
  const struct {
    std::string_view a, b;
    Root root;
  } roots[] = {{"HKLM", "HKEY_LOCAL_MACHINE", HKLM},
               {"HKCU", "HKEY_CURRENT_USER", HKCU},
               {"HKCR", "HKEY_CLASSES_ROOT", HKCR}};
  for (const auto& r : roots) {
    if (equalsNoCase(first, r.a) || equalsNoCase(first, r.b)) {
      t.root = r.root;
      // Drops the root name and its backslash: for "hklm\SOFTWARE\X", 4 + 1 characters, leaving
      // "SOFTWARE\X". For "HKLM" alone the min keeps the count at 4, and the path becomes empty.
      key.remove_prefix(std::min(key.size(), first.size() + 1));
      break;
    }
  }
  t.path = std::string(key);
  t.shown = t.path.empty() ? std::string(rootName(t.root)) : fmt::format("{}\\{}", rootName(t.root), t.path);
  return t;
}

// Turns a value's data into the text that get and list print: strings as text, a DWORD in decimal,
// the rest as hex bytes such as "01 ff".
std::string shownData(const Value& v) {
  if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) return textOf(v.data);
  // A DWORD whose data is not 4 bytes long falls through to the hex form, so the loop below never
  // reads past the data.
  if (v.type == REG_DWORD && v.data.size() == 4) {
    std::uint32_t n = 0;
    // The lowest byte is stored first, so the loop starts at the last: 2a 01 00 00 becomes 0x12a,
    // printed as 298.
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(v.data[i]);
    return std::to_string(n);
  }
  std::string hex;
  for (unsigned char c : v.data) hex += fmt::format("{}{:02x}", hex.empty() ? "" : " ", c);
  return hex;
}

// The common end of a failed operation: the reason goes to stderr and 1 comes back as the exit
// code. The precision in %.*s is needed because a string_view need not end in a NUL.
int fail(std::string_view what, const Target& t, Result r) {
  std::fprintf(stderr, "vorreg: %.*s %s: %s (%ld)\n", static_cast<int>(what.size()), what.data(), t.shown.c_str(),
               resultText(r).c_str(), r);
  return 1;
}

int keyMissing(const Target& t) {
  std::fprintf(stderr, "vorreg: key %s does not exist\n", t.shown.c_str());
  return 1;
}

int valueMissing(const Target& t, std::string_view value) {
  std::fprintf(stderr, "vorreg: value \"%.*s\" does not exist in key %s\n", static_cast<int>(value.size()),
               value.data(), t.shown.c_str());
  return 1;
}

int cmdGet(const Target& t, std::string_view name) {
  Value v;
  Missing missing = Missing::Nothing;
  const Result r = getValue(t.root, t.path, name, v, &missing);
  // Not found can mean the key or the value; `missing` tells which, so that the message names the
  // right one.
  if (r == kNotFound) return missing == Missing::Value ? valueMissing(t, name) : keyMissing(t);
  if (r) return fail("reading", t, r);
  const std::string shown = shownData(v);
  // Written by length, so a NUL inside the data does not cut the output short.
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

int cmdSet(const Target& t, std::string_view name, std::string_view data, bool dword) {
  std::string bytes;
  ValueType type = REG_SZ;
  if (dword) {
    const std::string text(data);
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an older ERANGE would
    // be mistaken for one from this number.
    errno = 0;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    // The minus sign needs its own test because strtoull accepts it and wraps the number round.
    // The whole text must be used up, so "12x" is refused; 4294967295 is the largest number taken,
    // 4294967296 is refused.
    if (text.empty() || text[0] == '-' || *end != '\0' || errno == ERANGE || n > 0xFFFFFFFFull) {
      std::fprintf(stderr, "vorreg: not a DWORD: %s\n", text.c_str());
      return usage();
    }
    type = REG_DWORD;
    bytes = dwordData(static_cast<std::uint32_t>(n));
  } else {
    bytes = stringData(data);
  }
  Key k;
  // Opens and does not create, so a mistyped path gives an error and not a new key. The data was
  // checked before this, so a bad number never touches the hive.
  Result r = Key::open(t.root, t.path, KEY_SET_AND_CREATE, k);
  if (r == kNotFound) {
    std::fprintf(stderr, "vorreg: key %s does not exist (create it with vorreg mkkey)\n", t.shown.c_str());
    return 1;
  }
  if (r == kSuccess) r = k.setValue(name, type, bytes);
  return r ? fail("writing", t, r) : 0;
}

int cmdMkkey(const Target& t) {
  Key k;
  const Result r = Key::create(t.root, t.path, KEY_ALL_ACCESS, k);
  return r ? fail("creating", t, r) : 0;
}

// A null `name` means the key itself is to be deleted; a pointer to an empty string means its
// default value. This is why the name comes as a pointer.
int cmdDel(const Target& t, const std::string* name, bool tree) {
  if (name) {
    Key k;
    Result r = Key::open(t.root, t.path, KEY_SET_VALUE, k);
    if (r == kNotFound) return keyMissing(t);
    if (r == kSuccess) r = k.deleteValue(*name);
    // A missing key has already returned above, so not found can only mean the value here.
    if (r == kNotFound) return valueMissing(t, *name);
    return r ? fail("deleting a value of", t, r) : 0;
  }
  if (t.path.empty()) {
    std::fprintf(stderr, "vorreg: a root key is never deleted\n");
    return 1;
  }
  Result r = tree ? deleteTree(t.root, t.path) : deleteKey(t.root, t.path);
  if (r == kNotFound) return keyMissing(t);
  // A refused deletion may be due to subkeys or to missing rights. Looking for subkeys gives the
  // more helpful message; if none are found or the key cannot be read, the plain error below is
  // shown.
  if (r == kAccessDenied && !tree) {
    Key k;
    std::vector<std::string> subs;
    if (Key::open(t.root, t.path, KEY_READ, k) == kSuccess && k.subKeys(subs) == kSuccess && !subs.empty()) {
      std::fprintf(stderr, "vorreg: key %s has subkeys and is not deleted (--tree deletes them too)\n",
                   t.shown.c_str());
      return 1;
    }
  }
  return r ? fail("deleting", t, r) : 0;
}

int cmdList(const Target& t) {
  Key k;
  Result r = Key::open(t.root, t.path, KEY_READ, k);
  if (r == kNotFound) return keyMissing(t);
  // Values and subkeys are both read before anything is printed, so a failure leaves no partial
  // list on stdout.
  std::vector<Value> values;
  std::vector<std::string> subs;
  if (r == kSuccess) r = k.values(values);
  if (r == kSuccess) r = k.subKeys(subs);
  if (r) return fail("listing", t, r);
  for (const auto& v : values) {
    // One line per value: name, type and data, separated by tabs. Subkeys follow with a trailing
    // backslash, which tells them from values.
    const std::string line = fmt::format("{}\t{}\t{}\n", v.name.empty() ? "(Default)" : v.name, typeName(v.type),
                                         shownData(v));
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  for (const auto& s : subs) std::printf("%s\\\n", s.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool user = false, dword = false, tree = false;
  std::vector<std::string> args;
  // Options are recognised anywhere on the line, also after the command, until "--" turns this
  // off. DATA such as "--x" therefore needs a "--" somewhere before it.
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--user") {
      user = true;
    } else if (options && a == "--dword") {
      dword = true;
    } else if (options && a == "--tree") {
      tree = true;
    } else if (options && (a == "--help" || a == "-h")) {
      std::fputs(kUsage.data(), stdout);
      return 0;
    } else if (options && a.size() > 1 && a[0] == '-' && a[1] == '-') {
      // Only a double dash makes an unknown option; "-5" or "-" is passed on as an ordinary
      // argument.
      std::fprintf(stderr, "vorreg: unknown option %s\n", argv[i]);
      return usage();
    } else {
      args.emplace_back(a);
    }
  }
  if (args.empty()) return usage();
  const std::string cmd = args[0];
  // Counts the arguments after the command. Each command below demands its exact number, so an
  // unquoted path with spaces ends in usage.
  const std::size_t n = args.size() - 1;
  // An option that the command does not use is refused, not ignored.
  if (dword && cmd != "set") return usage();
  if (tree && cmd != "del") return usage();
  if (cmd == "get" && n == 2) return cmdGet(target(args[1], user), args[2]);
  if (cmd == "set" && n == 3) return cmdSet(target(args[1], user), args[2], args[3], dword);
  if (cmd == "mkkey" && n == 1) return cmdMkkey(target(args[1], user));
  if (cmd == "del" && (n == 1 || n == 2)) {
    // --tree applies to a key and what lies below it, so it cannot go with a value name.
    if (tree && n == 2) return usage();
    return cmdDel(target(args[1], user), n == 2 ? &args[2] : nullptr, tree);
  }
  if (cmd == "list" && n == 1) return cmdList(target(args[1], user));
  return usage();
}
