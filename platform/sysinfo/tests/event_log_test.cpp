/*
 * Sends entries through reportEvent to a Unix-domain socket that the fixture binds in the scratch
 * folder, and compares what arrives with the expected syslog text. Cases that need a log call
 * listen() first, which creates the socket and points the library at its path. Datagrams are read
 * back with receive(), while stream connections are accepted and cut into entries at their NUL
 * ends. The manual clock and the UTC time zone fix the timestamp, so only the process ID has to be
 * filled in at run time.
 */
#include "platform/sysinfo/event_log.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/clock/clock.h"

using namespace vor::sysinfo;

namespace {

// A syslog socket of our own in the scratch folder, at the manual clock's
// default time (2001-03-07 14:05:09 UTC).
class SysinfoEventLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The clock is handed over by address, so TearDown takes it out again before clock_ is
    // destroyed with the fixture.
    vor::clock::Clock::install(&clock_);
  }
  void TearDown() override {
    // The restart case closes the socket itself and sets fd_ back to -1, which keeps this from
    // closing a descriptor number twice.
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());  // the next case binds the same path
    setEventLogSocket({});
    vor::clock::Clock::install(nullptr);
  }

  void listen(int type) {
    path_ = std::string(std::getenv("VOR_TEST_SCRATCH")) + "/log";
    fd_ = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd_, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // Strictly less, so that the zeroed sun_path keeps a NUL after the path.
    ASSERT_LT(path_.size(), sizeof sa.sun_path);
    std::copy(path_.begin(), path_.end(), sa.sun_path);
    ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // A datagram socket receives as soon as it is bound. A stream socket needs the backlog, which
    // lets a client connect and send before the test calls accept; the cases rely on that to
    // report and accept in one thread.
    if (type == SOCK_STREAM) {
      ASSERT_EQ(::listen(fd_, 1), 0);
    }
    setEventLogSocket(path_);
  }

  // Does not wait: an entry that was never sent gives an empty string and a failed comparison
  // instead of a hung test.
  std::string receive() {
    char buffer[4096];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

  vor::clock::ManualClock clock_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace

// The number in angle brackets is facility times 8 plus severity: 14 is 1 * 8 + 6 (informational),
// 11 ends in 3 (error), 12 in 4 (warning), 13 in 5 (notice). In the tag the space, colon and
// brackets each become an underscore, and an empty source becomes Vor.
TEST_F(SysinfoEventLog, EntriesCarrySeverityTimeTagAndText) {
  listen(SOCK_DGRAM);
  struct Case {
    std::string source;
    EventType type;
    std::string text;
    std::string expected;  // {} stands for the pid
  } cases[] = {
      {"Stennet", EventType::Information, "Service stopped", "<14>Mar  7 14:05:09 Stennet[{}]: Service stopped"},
      {"Stennet", EventType::Error, "Handler not installed", "<11>Mar  7 14:05:09 Stennet[{}]: Handler not installed"},
      {"Mossel", EventType::Warning, "w", "<12>Mar  7 14:05:09 Mossel[{}]: w"},
      {"Mossel", EventType::AuditSuccess, "a", "<13>Mar  7 14:05:09 Mossel[{}]: a"},
      {"Mossel", EventType::AuditFailure, "a", "<12>Mar  7 14:05:09 Mossel[{}]: a"},
      {"Mossel", EventType::Success, "s", "<14>Mar  7 14:05:09 Mossel[{}]: s"},
      {"Vor Executive: [main]", EventType::Information, "t", "<14>Mar  7 14:05:09 Vor_Executive___main_[{}]: t"},
      {"", EventType::Information, "", "<14>Mar  7 14:05:09 Vor[{}]: "},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(reportEvent(c.source, c.type, c.text)) << c.source;
    // The expected text is a run-time value, so fmt needs fmt::runtime to accept it as a format
    // string.
    EXPECT_EQ(receive(), fmt::format(fmt::runtime(c.expected), ::getpid()));
  }
}

TEST_F(SysinfoEventLog, StreamSocketTakesNulTerminatedEntries) {
  listen(SOCK_STREAM);
  ASSERT_TRUE(reportEvent("Stennet", EventType::Information, "Bad service request"));
  int peer = ::accept(fd_, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  // The connection stays for the next entry: read up to the entry's end.
  std::string got;
  char buffer[256];
  // A stream keeps no entry boundaries, so one entry may come in several pieces; only the NUL
  // tells that it is complete.
  while (got.empty() || got.back() != '\0') {
    const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(peer);
  // The NUL is added as a counted string, because a plain literal would be taken as ending before
  // it.
  EXPECT_EQ(got, fmt::format("<14>Mar  7 14:05:09 Stennet[{}]: Bad service request", ::getpid()) + std::string(1, '\0'));
}

// Nothing is bound at this path, so the report has to come back as false.
TEST_F(SysinfoEventLog, NoSystemLogIsAFailureNotACrash) {
  setEventLogSocket(std::string(std::getenv("VOR_TEST_SCRATCH")) + "/no-log-here");
  EXPECT_FALSE(reportEvent("Stennet", EventType::Error, "lost"));
}

namespace {

// Entries of a stream connection, split at their NUL ends.
std::vector<std::string> readEntries(int peer, std::size_t count) {
  // The bytes "a NUL b NUL c" give the entries a and b, and c stays pending until its NUL arrives.
  // The result is shorter than count when the peer closes or recv fails, and may be longer when
  // the last chunk holds more entries.
  std::vector<std::string> entries;
  std::string pending;
  char buffer[4096];
  while (entries.size() < count) {
    const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\0')) != std::string::npos;) {
      entries.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  return entries;
}

// A listening socket polls readable while a connection waits to be accepted; the zero timeout
// makes this a pure check.
bool anotherConnectionWaits(int listener) {
  pollfd p{listener, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace

// The process keeps one connection to the log: a thousand entries come over
// the one connection the log accepted, in order.
TEST_F(SysinfoEventLog, EventLogSocketServesAThousandEntries) {
  listen(SOCK_STREAM);
  constexpr std::size_t kEntries = 1000;
  ASSERT_TRUE(reportEvent("Stennet", EventType::Information, "entry 0"));
  const int peer = ::accept(fd_, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  // Read as the log does, so that the connection's buffer never fills.
  std::vector<std::string> entries;
  // The thread alone writes to entries until join, and the test looks at them only afterwards.
  std::thread log([&] { entries = readEntries(peer, kEntries); });
  for (std::size_t i = 1; i < kEntries; ++i) {
    if (!reportEvent("Stennet", EventType::Information, fmt::format("entry {}", i))) {
      // An ASSERT would return here and destroy a thread that is still joinable, which ends the
      // program. The shutdown wakes the reader from recv so that join can finish.
      ADD_FAILURE() << "entry " << i << " lost";
      ::shutdown(peer, SHUT_RDWR);
      break;
    }
  }
  log.join();
  ::close(peer);
  ASSERT_EQ(entries.size(), kEntries);
  // Steps of 333 check entries 0, 333, 666 and 999, so the first and the last are among them.
  for (std::size_t i = 0; i < kEntries; i += 333) {
    EXPECT_EQ(entries[i], fmt::format("<14>Mar  7 14:05:09 Stennet[{}]: entry {}", ::getpid(), i));
  }
  EXPECT_FALSE(anotherConnectionWaits(fd_));
}

// A log daemon that restarts on the same path gets the entries after its
// restart, for both kinds of socket; a daemon that is gone loses them.
TEST_F(SysinfoEventLog, EventLogSocketFollowsARestartedDaemon) {
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    SCOPED_TRACE(type == SOCK_DGRAM ? "datagram" : "stream");
    listen(type);
    ASSERT_TRUE(reportEvent("Mossel", EventType::Warning, "before"));
    int peer = type == SOCK_STREAM ? ::accept(fd_, nullptr, nullptr) : -1;
    if (type == SOCK_STREAM) {
      ASSERT_GE(peer, 0);
      EXPECT_EQ(readEntries(peer, 1).size(), 1u);
      ::close(peer);
    } else {
      EXPECT_NE(receive(), "");
    }
    // The daemon goes away ...
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
    // With the path unlinked there is nothing to reconnect to, so this entry must be reported as
    // lost.
    EXPECT_FALSE(reportEvent("Mossel", EventType::Warning, "while gone"));
    // ... and comes back.
    listen(type);
    // The very first report after the restart has to arrive, with no failed attempt in between.
    ASSERT_TRUE(reportEvent("Mossel", EventType::Warning, "after"));
    const std::string expected = fmt::format("<12>Mar  7 14:05:09 Mossel[{}]: after", ::getpid());
    if (type == SOCK_STREAM) {
      peer = ::accept(fd_, nullptr, nullptr);
      ASSERT_GE(peer, 0);
      const auto entries = readEntries(peer, 1);
      ::close(peer);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0], expected);
    } else {
      EXPECT_EQ(receive(), expected);
    }
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
  }
}
