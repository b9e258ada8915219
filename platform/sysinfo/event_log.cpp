#include "platform/sysinfo/event_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/clock/clock.h"

namespace vor::sysinfo {
namespace {

constexpr int kFacilityUser = 1 << 3;

std::mutex g_socketMutex;
std::string g_socketPath;

// The entry's head, "<PRI>Mmm dd hh:mm:ss " (the day space-padded, as
// syslog(3) writes it), written into `out` (at least kHeadSize chars); its
// end. Put together by hand: a format parsed anew for every entry would cost
// more than sending the entry.
constexpr std::size_t kHeadSize = 32;
char* writeHead(char* out, int priority) {
  static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::time_t t = std::chrono::system_clock::to_time_t(vor::clock::Clock::current().wallNow());
  std::tm tm{};
  ::localtime_r(&t, &tm);
  auto two = [&out](int value, char lead) {
    *out++ = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : lead;
    *out++ = static_cast<char>('0' + value % 10);
  };
  *out++ = '<';
  out = std::to_chars(out, out + 8, priority).ptr;
  *out++ = '>';
  const char* month = kMonths + 3 * (tm.tm_mon % 12);
  out = std::copy(month, month + 3, out);
  *out++ = ' ';
  two(tm.tm_mday, ' ');
  *out++ = ' ';
  two(tm.tm_hour, '0');
  *out++ = ':';
  two(tm.tm_min, '0');
  *out++ = ':';
  two(tm.tm_sec, '0');
  *out++ = ' ';
  return out;
}

// The tag of `source`: blanks, colons, brackets and control characters as
// "_", "Vor" for none.
void appendTag(std::string& out, std::string_view source) {
  if (source.empty()) {
    out += "Vor";
    return;
  }
  const std::size_t at = out.size();
  out.append(source);
  for (std::size_t i = at; i < out.size(); ++i) {
    const auto u = static_cast<unsigned char>(out[i]);
    if (u <= 0x20 || u == 0x7F || out[i] == ':' || out[i] == '[' || out[i] == ']') out[i] = '_';
  }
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
  char head[kHeadSize];
  const char* headEnd = writeHead(head, kFacilityUser | severityOf(type));
  char pidText[16];
  const char* pidEnd = std::to_chars(pidText, pidText + sizeof pidText, pid).ptr;
  std::string entry;
  entry.reserve(kHeadSize + source.size() + sizeof pidText + text.size() + 8);
  entry.append(head, static_cast<std::size_t>(headEnd - head));
  appendTag(entry, source);
  entry += '[';
  entry.append(pidText, static_cast<std::size_t>(pidEnd - pidText));
  entry += "]: ";
  entry += text;
  std::lock_guard lk(g_socketMutex);
  return sendEntry(g_socketPath.empty() ? "/dev/log" : g_socketPath, entry, pid);
}

void setEventLogSocket(std::string path) {
  std::lock_guard lk(g_socketMutex);
  g_socketPath = std::move(path);
  g_connection.close();
}

}  // namespace vor::sysinfo
