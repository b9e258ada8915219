/*
 * Reads the command-line switch, writes or deletes the systemd user unit, and reports state to the
 * service manager. Installing runs from the two paths through quoting and template filling to a
 * temporary file that is renamed into place, so the earlier stages can fail before an installed
 * unit is touched. The unit's path is worked out from the environment on every call, so install,
 * remove and the installed check agree only while that environment stays the same.
 */
#include "executive_services/stennet/service_unit.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vor::zepstat {
namespace {

namespace fs = std::filesystem;

// The unit file of the source tree, embedded at build time.
constexpr std::string_view kUnitTemplate =
#include "stennet_unit_template.inc"
    ;

// Folds A to Z alone and so does not depend on the locale: "REGSERVER" equals "RegServer".
bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Text inside a double-quoted word of a unit file: backslashes and quotes
// escaped, "%" doubled (a specifier otherwise) and, in a command line, "$"
// doubled (a variable otherwise).
std::optional<std::string> quotedWord(const std::string& text, bool commandLine) {
  std::string out;
  for (char c : text) {
    // A line break would end the setting it stands in, so control characters fail the whole text
    // instead of being escaped.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    // Example for a command line: a$5% becomes a$$5%%.
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    if (c == '$' && commandLine) out += '$';
    out += c;
  }
  return out;
}

void replaceAll(std::string& s, std::string_view what, const std::string& with) {
  // The search resumes behind the inserted text, so a path that itself contains the placeholder is
  // not expanded again and the loop ends.
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

std::string configHome() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return x;
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config";
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return std::string(pw->pw_dir) + "/.config";
  return "/tmp";
}

}  // namespace

Switch parseSwitch(const std::vector<std::string>& args) {
  static constexpr struct {
    std::string_view word;
    Switch value;
  } kSwitches[] = {{"RegServer", Switch::RegServer},   {"UnregServer", Switch::UnregServer},
                   {"Service", Switch::Service},       {"RunService", Switch::RunService},
                   {"Embedding", Switch::Embedding}};
  for (const auto& a : args) {
    // Other words are passed over, not refused: for the arguments x, -foo and /SERVICE the result
    // is Service.
    if (a.size() < 2 || (a[0] != '-' && a[0] != '/')) continue;
    const std::string_view word = std::string_view(a).substr(1);
    for (const auto& s : kSwitches)
      if (sameWord(word, s.word)) return s.value;
  }
  return Switch::None;
}

std::string unitFilePath() { return configHome() + "/systemd/user/" + std::string(kUnitName); }

std::optional<std::string> unitText(const std::string& program, const std::string& registry, std::string* error) {
  // The program path stands in a command line and the registry path does not, so /a$b becomes
  // /a$$b in the first and stays /a$b in the second.
  const auto prog = quotedWord(program, true);
  const auto reg = quotedWord(registry, false);
  if (!prog || !reg) {
    if (error) *error = "a path with a control character cannot be written into a unit file";
    return std::nullopt;
  }
  std::string text(kUnitTemplate);
  replaceAll(text, "@PROGRAM@", *prog);
  replaceAll(text, "@REGISTRY@", *reg);
  return text;
}

bool installUnit(const std::string& program, const std::string& registry, std::string* error) {
  auto text = unitText(program, registry, error);
  if (!text) return false;
  const fs::path target = unitFilePath();
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) {
    if (error) *error = "cannot create " + target.parent_path().string() + ": " + ec.message();
    return false;
  }
  // The temporary file sits in the target's own directory, so the rename stays within one file
  // system and swaps the unit in one step.
  const fs::path temp = target.string() + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << *text;
    // Closing flushes the buffer, so the test after it also catches a write that fails late, as on
    // a full disk.
    out.close();
    if (!out) {
      if (error) *error = "cannot write " + temp.string();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  ec);
  fs::rename(temp, target, ec);
  if (ec) {
    if (error) *error = "cannot install " + target.string() + ": " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

bool removeUnit(std::string* error) {
  std::error_code ec;
  // remove() sets no error for a file that is not there, so a missing unit counts as success.
  fs::remove(unitFilePath(), ec);
  if (ec) {
    if (error) *error = "cannot remove " + unitFilePath() + ": " + ec.message();
    return false;
  }
  return true;
}

bool unitInstalled() {
  std::error_code ec;
  return fs::exists(unitFilePath(), ec);
}

bool userManagerRunning() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return false;
  std::error_code ec;
  return fs::is_socket(fs::path(runtime) / "systemd" / "private", ec);
}

bool startedByServiceManager() {
  const char* s = std::getenv("NOTIFY_SOCKET");
  return s && (s[0] == '/' || s[0] == '@');
}

bool notifyServiceManager(std::string_view state) {
  if (!startedByServiceManager()) return false;
  const std::string path = std::getenv("NOTIFY_SOCKET");
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) return false;
  std::memcpy(sa.sun_path, path.data(), path.size());
  // "@name" is a socket in the abstract namespace.
  if (sa.sun_path[0] == '@') sa.sun_path[0] = '\0';
  // The length covers exactly the name, since in the abstract namespace trailing zeros would be
  // part of it: "@abc" counts 4 bytes, the leading zero and "abc".
  const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t n;
  do {
    n = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), len);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(state.size());
}

}  // namespace vor::zepstat
