#include "platform/sysinfo/event_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "platform/clock/clock.h"

namespace vor::sysinfo {
namespace {

constexpr int kFacilityUser = 1 << 3;

std::mutex g_socketMutex;
std::string g_socketPath;

std::string tagOf(std::string_view source) {
  if (source.empty()) return "Vor";
  std::string tag(source);
  for (char& c : tag) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == ':' || c == '[' || c == ']') c = '_';
  }
  return tag;
}

std::string timestamp() {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = std::chrono::system_clock::to_time_t(vor::clock::Clock::current().wallNow());
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return fmt::format("{} {:>2} {:02}:{:02}:{:02}", kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec);
}

// The process's one connection to the system log, kept from entry to entry
// as syslog(3) keeps its own. It is made again when the path changes, in a
// forked child, or when a send fails (the log daemon restarted).
struct LogConnection {
  std::string path;
  int fd = -1;
  int type = 0;
  pid_t owner = 0;

  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  bool connect(const std::string& to, pid_t pid) {
    close();
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (to.size() >= sizeof sa.sun_path) return false;
    std::memcpy(sa.sun_path, to.c_str(), to.size() + 1);
    for (int kind : {SOCK_DGRAM, SOCK_STREAM}) {
      int made = ::socket(AF_UNIX, kind | SOCK_CLOEXEC, 0);
      if (made < 0) return false;
      if (::connect(made, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        const int err = errno;
        ::close(made);
        if (err == EPROTOTYPE) continue;
        return false;
      }
      fd = made;
      type = kind;
      path = to;
      owner = pid;
      return true;
    }
    return false;
  }

  // A stream socket takes entries NUL-terminated, as syslog(3) writes them
  // there. The bytes that went out.
  std::size_t send(const std::string& entry) {
    const std::size_t whole = size(entry);
    std::size_t sent = 0;
    while (sent < whole) {
      ssize_t n = ::send(fd, entry.c_str() + sent, whole - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    return sent;
  }
  std::size_t size(const std::string& entry) const { return entry.size() + (type == SOCK_STREAM ? 1 : 0); }
};

LogConnection g_connection;  // guarded by g_socketMutex

// Sends one entry, connecting first when there is no usable connection and
// once more when the kept one no longer reaches the log. A stream entry that
// went out in part is not sent again (the daemon would see it twice).
bool sendEntry(const std::string& path, const std::string& entry, pid_t pid) {
  LogConnection& c = g_connection;
  const bool fresh = c.fd < 0 || c.path != path || c.owner != pid;
  if (fresh && !c.connect(path, pid)) return false;
  const std::size_t sent = c.send(entry);
  if (sent == c.size(entry)) return true;
  if (fresh || sent > 0) {
    c.close();
    return false;
  }
  if (!c.connect(path, pid)) return false;
  if (c.send(entry) == c.size(entry)) return true;
  c.close();
  return false;
}

}  // namespace

int severityOf(EventType type) {
  switch (type) {
    case EventType::Error: return 3;
    case EventType::Warning:
    case EventType::AuditFailure: return 4;
    case EventType::AuditSuccess: return 5;
    default: return 6;
  }
}

bool reportEvent(std::string_view source, EventType type, std::string_view text) {
  const pid_t pid = ::getpid();
  const std::string entry = fmt::format("<{}>{} {}[{}]: {}", kFacilityUser | severityOf(type), timestamp(),
                                        tagOf(source), pid, text);
  std::lock_guard lk(g_socketMutex);
  return sendEntry(g_socketPath.empty() ? "/dev/log" : g_socketPath, entry, pid);
}

void setEventLogSocket(std::string path) {
  std::lock_guard lk(g_socketMutex);
  g_socketPath = std::move(path);
  g_connection.close();
}

}  // namespace vor::sysinfo
