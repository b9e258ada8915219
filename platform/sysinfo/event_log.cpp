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

// Sends one entry to a syslog socket of either kind. A stream socket takes
// entries NUL-terminated, as syslog(3) writes them there.
bool sendEntry(const std::string& path, const std::string& entry) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) return false;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EPROTOTYPE) continue;
      return false;
    }
    const std::size_t size = entry.size() + (type == SOCK_STREAM ? 1 : 0);
    std::size_t sent = 0;
    while (sent < size) {
      ssize_t n = ::send(fd, entry.c_str() + sent, size - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return sent == size;
  }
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
  std::string path;
  {
    std::lock_guard lk(g_socketMutex);
    path = g_socketPath.empty() ? "/dev/log" : g_socketPath;
  }
  const std::string entry = fmt::format("<{}>{} {}[{}]: {}", kFacilityUser | severityOf(type), timestamp(),
                                        tagOf(source), ::getpid(), text);
  return sendEntry(path, entry);
}

void setEventLogSocket(std::string path) {
  std::lock_guard lk(g_socketMutex);
  g_socketPath = std::move(path);
}

}  // namespace vor::sysinfo
