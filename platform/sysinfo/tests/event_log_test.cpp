#include "platform/sysinfo/event_log.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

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
    vor::clock::Clock::install(&clock_);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    setEventLogSocket({});
    vor::clock::Clock::install(nullptr);
  }

  void listen(int type) {
    path_ = std::string(std::getenv("VOR_TEST_SCRATCH")) + "/log";
    fd_ = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd_, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    ASSERT_LT(path_.size(), sizeof sa.sun_path);
    std::copy(path_.begin(), path_.end(), sa.sun_path);
    ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    if (type == SOCK_STREAM) {
      ASSERT_EQ(::listen(fd_, 1), 0);
    }
    setEventLogSocket(path_);
  }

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
    EXPECT_EQ(receive(), fmt::format(fmt::runtime(c.expected), ::getpid()));
  }
}

TEST_F(SysinfoEventLog, StreamSocketTakesNulTerminatedEntries) {
  listen(SOCK_STREAM);
  ASSERT_TRUE(reportEvent("Stennet", EventType::Information, "Bad service request"));
  int peer = ::accept(fd_, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = ::recv(peer, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  ::close(peer);
  EXPECT_EQ(got, fmt::format("<14>Mar  7 14:05:09 Stennet[{}]: Bad service request", ::getpid()) + std::string(1, '\0'));
}

TEST_F(SysinfoEventLog, NoSystemLogIsAFailureNotACrash) {
  setEventLogSocket(std::string(std::getenv("VOR_TEST_SCRATCH")) + "/no-log-here");
  EXPECT_FALSE(reportEvent("Stennet", EventType::Error, "lost"));
}
