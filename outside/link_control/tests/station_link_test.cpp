// The station's end of a link against a node played by hand byte for byte:
// what counts as a sign of life, what is kept of the node's identification,
// and a stream of frames arriving split and trickled at random.
#include "outside/link_control/station_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "outside/link_control/link_errors.h"
#include "platform/clock/clock.h"
#include "platform/threads/thread_start.h"
#include "testing/nemsim/query_service.h"

using namespace std::chrono_literals;
using namespace vor::linkcontrol;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint16_t kPort = 50020;

// A node's port that the test answers for itself.
class HandNode {
 public:
  HandNode() : address_(vor::nemsim::uniqueLoopbackAddress()) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kPort);
    ::inet_pton(AF_INET, address_.c_str(), &sa.sin_addr);
    ok_ = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(listenFd_, 4) == 0;
    ip_ = ntohl(sa.sin_addr.s_addr);
  }
  ~HandNode() {
    hangUp();
    ::close(listenFd_);
  }

  bool ok() const { return ok_; }
  std::uint32_t ip() const { return ip_; }

  // Takes the station's connection and its hello.
  bool take() {
    hangUp();
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return false;
    fd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    reader_ = FrameReader();
    pending_.clear();
    const auto hello = next();
    return hello && hello->type == FrameType::Hello;
  }
  void send(const Bytes& b) { ASSERT_TRUE(trySend(b)); }
  // False once the station has let the connection go.
  bool trySend(const Bytes& b) { return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size()); }
  void sendFrame(FrameType t, const Bytes& payload) { send(encodeFrame(t, payload)); }
  // The station's next frame (5 s at most).
  std::optional<Frame> next() {
    while (pending_.empty()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) return std::nullopt;
      std::uint8_t buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0 || reader_.feed(std::span(buf, static_cast<std::size_t>(n)), pending_)) return std::nullopt;
    }
    Frame f = std::move(pending_.front());
    pending_.erase(pending_.begin());
    return f;
  }
  void hangUp() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string address_;
  int listenFd_ = -1;
  int fd_ = -1;
  bool ok_ = false;
  std::uint32_t ip_ = 0;
  FrameReader reader_;
  std::vector<Frame> pending_;
};

// What the station's owner hears, gathered from the worker thread.
struct Heard {
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::string> nemid;
  std::vector<std::uint16_t> values;
  std::optional<std::int32_t> failure;

  template <class F>
  bool waitFor(F done, std::chrono::milliseconds bound = 5000ms) {
    std::unique_lock lk(m);
    return cv.wait_for(lk, bound, [&] { return done(); });
  }
  StationLink::Callbacks callbacks() {
    StationLink::Callbacks c;
    c.up = [this](const std::string& n) { note([&] { nemid = n; }); };
    c.value = [this](std::uint16_t v) { note([&] { values.push_back(v); }); };
    c.failed = [this](const LinkFailure& f) { note([&] { failure = f.code; }); };
    c.data = [this] { note([] {}); };
    return c;
  }

 private:
  template <class F>
  void note(F change) {
    {
      std::lock_guard lk(m);
      change();
    }
    cv.notify_all();
  }
};

Hello helloFor(std::uint32_t ip) {
  Hello h;
  h.args = {static_cast<std::int32_t>(ip), kPort, 0, 1, 1, 0x0102, 1, 0};
  h.workstation = "WS-ONE";
  return h;
}

Bytes readAll(StationLink& link) {
  Bytes out, chunk;
  while (link.available() > 0) {
    const std::int32_t n = link.read(chunk, 1 << 20);
    if (n <= 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
  }
  return out;
}

}  // namespace

// Bytes of a frame that never completes are no sign of life: the link is
// found dead once no whole frame has come for the poll's time and its
// answer's.
TEST(StationLinkLiveness, AFrameTrickledButNeverFinishedDoesNotKeepTheLinkUp) {
  HandNode node;
  ASSERT_TRUE(node.ok());
  vor::clock::ManualClock clock;
  vor::clock::Clock::install(&clock);
  Heard heard;
  {
    StationLink link(node.ip(), kPort, false, heard.callbacks());
    link.start(helloFor(node.ip()));
    ASSERT_TRUE(node.take());
    node.sendFrame(FrameType::Accept, Bytes{'N', '1'});
    ASSERT_TRUE(heard.waitFor([&] { return heard.nemid.has_value(); }));

    // A data frame announcing 100 bytes, then a byte now and then.
    Bytes header = encodeFrame(FrameType::Data, Bytes(100, 'x'));
    header.resize(kFrameHeaderSize + 1);
    node.send(header);
    std::this_thread::sleep_for(50ms);
    clock.advance(6s);
    const auto poll = node.next();
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->type, FrameType::Poll);
    node.send(Bytes{'x'});
    std::this_thread::sleep_for(50ms);
    clock.advance(6s);
    node.send(Bytes{'x'});
    std::this_thread::sleep_for(50ms);
    clock.advance(4s);  // 16 s without a whole frame
    ASSERT_TRUE(heard.waitFor([&] { return heard.failure.has_value(); })) << "the link stayed up";
    EXPECT_EQ(*heard.failure, -E_POLL_TIMEOUT);
    link.close();
  }
  vor::clock::Clock::install(nullptr);
}

TEST(StationLinkGreeting, TheNodesIdentificationKeepsItsPrintableCharactersOnly) {
  HandNode node;
  ASSERT_TRUE(node.ok());
  struct Case {
    Bytes sent;
    std::string kept;
  } cases[] = {
      {{'N', 'E', 'M', '0', '1'}, "NEM01"},
      {{'N', 0x1B, '[', '2', 'J', 'E', '\r', '\n', 'M', 0x00, 0x7F, 0xFF, 0x9B}, "N[2JEM"},
      {{}, ""},
      {Bytes(64, 0x07), ""},
  };
  for (const auto& c : cases) {
    Heard heard;
    StationLink link(node.ip(), kPort, false, heard.callbacks());
    link.start(helloFor(node.ip()));
    ASSERT_TRUE(node.take());
    node.sendFrame(FrameType::Accept, c.sent);
    ASSERT_TRUE(heard.waitFor([&] { return heard.nemid.has_value(); }));
    EXPECT_EQ(*heard.nemid, c.kept);
    link.close();
  }
}

// A link whose worker cannot start (the system has no task left for it)
// ends the program in one line naming it, both where it greets the node and
// where it takes an opened connection on: never an abort or a core.
TEST(StationLinkStart, AWorkerThatCannotStartEndsTheProgramInOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* said = "^link_control_tests: cannot start its thread vor-link: refused for a test\n$";
  auto startWith = [](bool greet) {
    ::setenv(vor::threads::kFailStartVariable, "vor-link", 1);
    Heard heard;
    // No node is asked: the worker that would connect never starts.
    constexpr std::uint32_t kLoopback = 0x7F000001;
    StationLink link(kLoopback, kPort, false, heard.callbacks());
    if (greet) link.start(helloFor(kLoopback));
    else link.run();
    std::_Exit(0);  // went on: the start was not refused
  };
  EXPECT_EXIT(startWith(true), testing::ExitedWithCode(vor::threads::kThreadStartFailedStatus), said);
  EXPECT_EXIT(startWith(false), testing::ExitedWithCode(vor::threads::kThreadStartFailedStatus), said);
}

// Fixed-seed fuzzing of how a node's stream arrives: the acceptance, data
// and value frames split at random places and trickled with random pauses,
// ending with a Close, a frame cut off by a hang-up, a garbled frame, or
// nothing. The host gets exactly the data and values sent before the end,
// in order, and the failure that end calls for.
TEST(StationLinkFuzz, SplitAndTrickledStreamsArriveWholeAndInOrder) {
  HandNode node;
  ASSERT_TRUE(node.ok());
  std::mt19937 rng(1101);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    Heard heard;
    StationLink link(node.ip(), kPort, false, heard.callbacks());
    link.start(helloFor(node.ip()));
    ASSERT_TRUE(node.take());

    // Byte-sized pieces get short frames, so the loop stays quick.
    const std::size_t maxPiece = rng() % 3 == 0 ? 1 + rng() % 4 : 1 + rng() % 5000;
    const std::size_t maxPayload = maxPiece < 5 ? 200 : rng() % 3 == 0 ? kMaxDataSize : 300;
    Bytes stream = encodeFrame(FrameType::Accept, Bytes{'N', 'O', 'D', 'E'});
    Bytes data;
    std::vector<std::uint16_t> values;
    const int frames = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < frames; ++i) {
      if (rng() % 4 == 0) {
        const auto v = static_cast<std::uint16_t>(rng());
        values.push_back(v);
        const Bytes f =
            encodeFrame(FrameType::Value, Bytes{static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
        stream.insert(stream.end(), f.begin(), f.end());
      } else {
        Bytes payload(1 + rng() % maxPayload);
        for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
        data.insert(data.end(), payload.begin(), payload.end());
        const Bytes f = encodeFrame(FrameType::Data, payload);
        stream.insert(stream.end(), f.begin(), f.end());
      }
    }
    std::optional<std::int32_t> expected;
    bool hangUp = false;
    switch (rng() % 4) {
      case 0: {  // the node ends the link with a reason
        const std::int32_t code = rng() % 2 ? 0 : 0x8030;
        const Bytes f = encodeNumberFrame(FrameType::Close, code);
        stream.insert(stream.end(), f.begin(), f.end());
        expected = code ? -code : -E_Nem_CLOSED_CONNECTION;
        break;
      }
      case 1: {  // a frame cut off by a hang-up
        Bytes f = encodeFrame(FrameType::Data, Bytes(50, 'z'));
        f.resize(1 + rng() % (f.size() - 1));
        stream.insert(stream.end(), f.begin(), f.end());
        hangUp = true;
        expected = -E_CONNECTION_CLOSED;
        break;
      }
      case 2: {  // a frame with a garbled start
        Bytes f = encodeFrame(FrameType::Data, Bytes(20, 'g'));
        f[0] = 'X';
        stream.insert(stream.end(), f.begin(), f.end());
        expected = -E_INVALID_MSG_IDENT;
        break;
      }
      default:  // nothing more: the host closes the link
        break;
    }

    // A garbled frame ends the link at its first byte, so the rest of it
    // may find the connection gone.
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t piece = std::min<std::size_t>(stream.size() - at, 1 + rng() % maxPiece);
      if (!node.trySend(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                              stream.begin() + static_cast<std::ptrdiff_t>(at + piece))))
        break;
      at += piece;
      if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
    }
    if (hangUp) node.hangUp();

    Bytes got;
    ASSERT_TRUE(heard.waitFor([&] {
      // Data is read off as it comes, as a host would.
      const Bytes more = readAll(link);
      got.insert(got.end(), more.begin(), more.end());
      return got.size() >= data.size() && heard.values.size() == values.size() &&
             (!expected || heard.failure.has_value());
    }, 10000ms)) << got.size() << " of " << data.size() << " bytes; up " << heard.nemid.has_value() << ", failure " << heard.failure.value_or(0) << ", state " << static_cast<int>(link.state());
    const Bytes rest = readAll(link);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(heard.nemid, std::optional<std::string>("NODE"));
    EXPECT_EQ(got, data);
    EXPECT_EQ(heard.values, values);
    EXPECT_EQ(heard.failure, expected);
    link.close();
  }
}
