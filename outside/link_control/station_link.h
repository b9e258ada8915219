// The station's end of one link to a device port of a node: the TCP
// connection and the hello, then a worker thread that reads frames into a
// queue for the host, writes what the host sends, and polls a node that has
// gone quiet. What the worker learns reaches the owner through callbacks on
// the worker thread; the link control turns them into notices and events.
//
// An owner with an event loop of its own may take the reading over
// (hostTakesReading): it then watches fd() and calls readHere() on its own
// thread when the socket has bytes, so what the node sends reaches the host
// without a hand-over between threads. The worker still writes, polls and
// ends the link, and reads again only while a poll of its own waits for its
// answer, so that a host held up in a long call does not lose the link.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "outside/link_control/frames.h"
#include "platform/clock/clock.h"
#include "platform/net/net.h"

namespace vor::linkcontrol {

// How long each step may take, on the process clock. A link that has heard
// no whole frame for pollAfter gets a poll; one that has heard none for
// pollAfter + pollAnswer is dead, so a silent node (or one that trickles a
// frame it never finishes) is found within that sum.
struct LinkTimings {
  std::chrono::milliseconds connect{10000};
  std::chrono::milliseconds answer{10000};
  std::chrono::milliseconds pollAfter{5000};
  std::chrono::milliseconds pollAnswer{10000};
  // How long closing may spend handing queued bytes to the node.
  std::chrono::milliseconds flush{2000};
};

// Which notice a failure gives the host window.
enum class FailureClass { Lost, NoAnswer, Refused };
// The side that failed, as the LinkError event names it.
enum class FailureKind : std::int32_t { Receive = 1, Transmit = 2, Node = 3 };

struct LinkFailure {
  FailureKind kind = FailureKind::Receive;
  FailureClass cls = FailureClass::Lost;
  std::int32_t code = 0;     // negative: -(E_ code), -(Winsock number), -(ERR_ code)
  bool established = false;  // the link had been up
};

struct GreetResult {
  bool ok = false;
  std::int32_t ticket = 0;  // after an Open step
  std::string nemid;        // after a Single or Confirm step: its printable characters
  LinkFailure failure;      // when !ok
};

// "a.b.c.d" of an address with its first group in the most significant byte.
std::string addressText(std::uint32_t address);

class StationLink {
 public:
  struct Callbacks {
    std::function<void(const std::string& nemid)> up;  // start() got its acceptance
    std::function<void()> data;                         // more bytes or a packet to read
    std::function<void()> drained;                      // everything the host sent is written
    std::function<void(std::uint16_t)> value;
    std::function<void(const LinkFailure&)> failed;     // the link is down
  };
  enum class State { Idle, Connecting, Opened, Up, Down };

  // Most that waits unread before the link stops reading the socket (the
  // node is then held back by TCP itself), and most the host may have
  // queued for sending.
  static constexpr std::size_t kMaxUnread = 1 << 20;
  static constexpr std::size_t kMaxQueued = 1 << 20;
  // Most taken off the socket at once.
  static constexpr std::size_t kReadChunk = 64 * 1024;

  // `packets`: every data frame is one packet, read whole; otherwise the
  // frames make one byte stream.
  StationLink(std::uint32_t address, std::uint16_t port, bool packets, Callbacks callbacks, LinkTimings timings = {});
  ~StationLink();
  StationLink(const StationLink&) = delete;
  StationLink& operator=(const StationLink&) = delete;

  // Connects (or, for a Confirm step, uses the connection an Open step left
  // open) and greets the node, on the caller's thread. Accepted: call run().
  GreetResult greet(const Hello& hello);
  // Runs an accepted link on the worker thread.
  void run();
  // Connects, greets and runs on the worker thread; the outcome comes as
  // up() or failed().
  void start(const Hello& hello);
  // Ends the link: what the host queued is handed over (bounded), the node
  // is told, the worker stops. No callback follows.
  void close();

  State state() const;
  // How many of the link's polls the node has answered.
  std::uint32_t pollsAnswered() const { return pollAnswered_.load(); }
  std::uint32_t address() const { return address_; }
  std::uint16_t port() const { return port_; }
  bool packets() const { return packets_; }

  // Queues bytes for the node: 0, or -E_NOT_CONNECTED, -E_MESSAGE_TOO_LONG
  // (a packet above kMaxDataSize), -E_SEND_QUE_FULL.
  std::int32_t send(std::span<const std::uint8_t> bytes);
  // Bytes waiting (stream) or the size of the next packet (packets).
  std::size_t available() const;
  // Moves up to `maxCount` bytes, or the next packet, to the start of
  // `into` (grown when smaller). The count, 0 when nothing waits, or
  // -E_MESSAGE_TOO_LONG when the next packet is longer than `maxCount` (it
  // stays queued).
  std::int32_t read(std::vector<std::uint8_t>& into, std::int32_t maxCount);
  // The owner's thread reads the socket from now on (see above); false when
  // the link is not up (or is ending), and the worker reads on.
  bool hostTakesReading();
  // The socket to watch for bytes once the owner reads.
  int fd() const { return socket_.fd(); }
  struct HostRead {
    // Bytes (or packets) came whose DataAvailable is the owner's to raise
    // now; data that came behind a value is told through the data callback
    // instead, so that the events keep the order of the frames.
    bool data = false;
    // Whether to keep watching the socket: false at the unread limit (watch
    // again once wantsHostRead()) and for good once the link has ended.
    bool more = true;
  };
  // The owner's thread, after hostTakesReading: takes what the socket has,
  // a few reads at most, up to the unread limit. A failure it finds ends the
  // link on the worker, with the usual callbacks.
  HostRead readHere();
  // Whether the owner should watch the socket: it reads, the link is up and
  // less than the unread limit waits.
  bool wantsHostRead() const;
  // Counts reads that moved something, so the owner can tell whether a
  // handler made progress.
  std::uint64_t reads() const { return reads_.load(); }
  // Counts the times the worker told the owner of new data.
  std::uint64_t arrivals() const { return arrivals_.load(); }

 private:
  enum class Wait { Ready, TimedOut, Stopped, Failed };

  // The connect's time runs from `started`, when the host asked.
  GreetResult greetHere(const Hello& hello, clock::SteadyTime started);
  Wait waitSocket(short events, clock::SteadyTime deadline, short* revents = nullptr);
  bool stopping() const;
  void wake();
  void drainWake();
  void loop();
  // With readMutex_ held: what the socket has, frame by frame; the failure
  // that ends the link, if one came.
  std::optional<LinkFailure> readSocket();
  // Handles one frame of a running link; false when it ends the link (the
  // failure is then in ending_).
  bool take(FrameType type, std::span<const std::uint8_t> payload);
  // Tells the owner of data taken since it was last told.
  void tellData();
  std::size_t unread() const;  // with mutex_ held
  // Host's thread, after a read that took all: the next bytes go where the
  // last ones were read, still in the cache, rather than further on.
  void rewindEmptyStream();
  void fail(const LinkFailure& f);
  void fail(FailureKind kind, FailureClass cls, std::int32_t code);
  void setState(State s);
  void closeSocketGently();

  const std::uint32_t address_;
  const std::uint16_t port_;
  const bool packets_;
  const Callbacks callbacks_;
  const LinkTimings timings_;

  int wakeFd_ = -1;
  net::TcpClient socket_;
  std::vector<Frame> early_;  // frames that came with the hello's answer
  std::thread worker_;

  // Whoever reads the socket (the worker, or the owner's thread once it
  // reads) holds readMutex_ while it does; the order is readMutex_, then
  // mutex_.
  std::mutex readMutex_;
  FrameReader reader_;
  std::vector<std::uint8_t> chunk_;
  std::size_t framesTaken_ = 0;
  std::optional<LinkFailure> ending_;
  bool byHost_ = false;      // the owner's thread reads now
  bool hostData_ = false;    // data of this read for the owner to raise
  bool hostPosted_ = false;  // this read told the owner something through a callback
  bool readEnded_ = false;   // the owner's reading found the end of the link
  std::atomic<bool> hostReads_{false};

  mutable std::mutex mutex_;
  State state_ = State::Idle;
  bool stop_ = false;
  bool closing_ = false;
  // The bytes of a stream link as they came, for the host to read: the
  // worker writes, the host's thread reads, neither takes a lock. Large
  // enough for all that may be unread plus one read from the socket and one
  // frame begun before it.
  class StreamBuffer {
   public:
    static constexpr std::size_t kCapacity = kMaxUnread + kReadChunk + 2 * kMaxDataSize;
    std::size_t size() const { return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire); }
    // Worker: appends bytes that fit (the worker reads no more than fits).
    void push(std::span<const std::uint8_t> bytes);
    // Host's thread: moves `n` bytes (no more than size()) to `out`.
    void pop(std::uint8_t* out, std::size_t n);
    // With both locks held, so that nobody writes or counts meanwhile: an
    // empty buffer starts again at its beginning.
    void rewind();

   private:
    std::unique_ptr<std::uint8_t[]> data_;  // made by the first push
    std::atomic<std::uint64_t> head_{0};    // bytes read so far
    std::atomic<std::uint64_t> tail_{0};    // bytes written so far
  };
  StreamBuffer stream_;
  // A packet link's packets, whole, and their bytes in all.
  std::deque<std::vector<std::uint8_t>> received_;
  std::size_t unread_ = 0;
  // To send: frames the host queued; the worker takes them whole.
  std::vector<std::uint8_t> pending_;
  bool hostSent_ = false;
  // A failure the owner's reading found, for the worker to end the link with.
  std::optional<LinkFailure> hostFailure_;
  std::atomic<std::size_t> inFlight_{0};
  std::atomic<std::uint64_t> reads_{0};
  std::atomic<std::uint64_t> arrivals_{0};

  // Whoever reads writes these; the worker's poll timing reads them.
  std::atomic<clock::SteadyTime> lastHeard_{};
  std::atomic<std::uint32_t> pollSent_{0};
  std::atomic<std::uint32_t> pollAnswered_{0};

  // With readMutex_ held.
  bool dataTaken_ = false;  // data taken since the owner was last told

  // Worker only.
  std::vector<std::uint8_t> writing_;
  std::size_t written_ = 0;
};

}  // namespace vor::linkcontrol
