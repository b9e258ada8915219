#include "outside/link_control/station_link.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "outside/link_control/link_errors.h"
#include "platform/threads/thread_start.h"

namespace vor::linkcontrol {
namespace {

// Waits are cut into slices this long so that a test's clock, not only real
// time, can end them.
constexpr int kSliceMs = 50;
// Reads from the socket in a row, while it has more, before the worker
// looks at its other work again.
constexpr int kReadsPerWake = 16;

clock::SteadyTime now() { return clock::Clock::current().steadyNow(); }

int socketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

LinkFailure failure(FailureKind kind, FailureClass cls, std::int32_t code, bool established = false) {
  return LinkFailure{kind, cls, code, established};
}

// The node's identification as hosts may show it in captions and log lines:
// printable ASCII only, at most what an acceptance can carry.
std::string printableNemid(std::span<const std::uint8_t> payload) {
  std::string out;
  for (std::uint8_t b : payload)
    if (b >= 0x20 && b < 0x7F && out.size() < kMaxNemidSize) out.push_back(static_cast<char>(b));
  return out;
}

}  // namespace

std::string addressText(std::uint32_t a) {
  return fmt::format("{}.{}.{}.{}", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
}

StationLink::StationLink(std::uint32_t address, std::uint16_t port, bool packets, Callbacks callbacks,
                         LinkTimings timings)
    : address_(address), port_(port), packets_(packets), callbacks_(std::move(callbacks)), timings_(timings) {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

StationLink::~StationLink() {
  close();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

StationLink::State StationLink::state() const {
  std::lock_guard lk(mutex_);
  return state_;
}

void StationLink::setState(State s) {
  std::lock_guard lk(mutex_);
  state_ = s;
}

bool StationLink::stopping() const {
  std::lock_guard lk(mutex_);
  return stop_;
}

void StationLink::wake() {
  const std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

void StationLink::drainWake() {
  std::uint64_t n;
  (void)!::read(wakeFd_, &n, sizeof n);
}

StationLink::Wait StationLink::waitSocket(short events, clock::SteadyTime deadline, short* revents) {
  for (;;) {
    if (stopping()) return Wait::Stopped;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now()).count();
    pollfd p[2] = {{socket_.fd(), events, 0}, {wakeFd_, POLLIN, 0}};
    const int n = ::poll(p, 2, static_cast<int>(std::clamp<std::int64_t>(left, 0, kSliceMs)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    if (p[1].revents) drainWake();
    if (p[0].revents) {
      if (revents) *revents = p[0].revents;
      return Wait::Ready;
    }
    if (now() >= deadline) return Wait::TimedOut;
  }
}

GreetResult StationLink::greet(const Hello& hello) {
  GreetResult r = greetHere(hello, now());
  if (!r.ok) {
    socket_.close();
    setState(State::Down);
  } else {
    setState(hello.step == HelloStep::Open ? State::Opened : State::Up);
  }
  return r;
}

GreetResult StationLink::greetHere(const Hello& hello, clock::SteadyTime started) {
  GreetResult r;
  auto fail = [&](FailureClass cls, std::int32_t code) {
    r.ok = false;
    r.failure = failure(FailureKind::Receive, cls, code);
    return r;
  };

  // A Confirm goes over the connection its Open left; anything else, or a
  // Confirm without one, starts afresh (the node then refuses the ticket).
  const bool reuse = hello.step == HelloStep::Confirm && socket_.isOpen() && state() == State::Opened;
  if (!reuse) {
    socket_.close();
    reader_ = FrameReader();
    early_.clear();
    setState(State::Connecting);
    if (int err = socket_.connect(addressText(address_), port_)) return fail(FailureClass::Lost, -err);
    short ev = 0;
    switch (waitSocket(POLLOUT, started + timings_.connect, &ev)) {
      case Wait::Ready: {
        if (int err = socketError(socket_.fd())) return fail(FailureClass::Lost, -net::wsaFromErrno(err));
        if (ev & (POLLERR | POLLHUP)) return fail(FailureClass::Lost, -net::kWsaECONNREFUSED);
        break;
      }
      case Wait::TimedOut: return fail(FailureClass::NoAnswer, -net::kWsaETIMEDOUT);
      case Wait::Stopped: return fail(FailureClass::Lost, -E_NOT_CONNECTED);
      case Wait::Failed: return fail(FailureClass::Lost, -net::wsaFromErrno(errno));
    }
  }

  std::vector<std::uint8_t> frame;
  try {
    frame = encodeFrame(FrameType::Hello, encodeHello(hello));
  } catch (const std::length_error&) {
    return fail(FailureClass::Lost, -E_MESSAGE_TOO_LONG);
  }
  const auto deadline = now() + timings_.answer;
  for (std::size_t sent = 0; sent < frame.size();) {
    const ssize_t n = ::send(socket_.fd(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return fail(FailureClass::Lost, -net::wsaFromErrno(errno));
    const Wait w = waitSocket(POLLOUT, deadline);
    if (w == Wait::TimedOut) return fail(FailureClass::NoAnswer, -E_CONNECT_NO_RESPONSE);
    if (w != Wait::Ready) return fail(FailureClass::Lost, -E_NOT_CONNECTED);
  }

  std::vector<std::uint8_t> chunk(4096);
  while (early_.empty()) {
    const Wait w = waitSocket(POLLIN, deadline);
    if (w == Wait::TimedOut) return fail(FailureClass::NoAnswer, -E_CONNECT_NO_RESPONSE);
    if (w == Wait::Stopped) return fail(FailureClass::Lost, -E_NOT_CONNECTED);
    if (w == Wait::Failed) return fail(FailureClass::Lost, -net::wsaFromErrno(errno));
    const long n = socket_.receive(chunk);
    if (n == 0) return fail(FailureClass::Lost, -E_CONNECTION_CLOSED);
    if (n < 0) {
      if (socket_.lastError() == net::kWsaEWOULDBLOCK || socket_.lastError() == net::kWsaEINTR) continue;
      return fail(FailureClass::Lost, -socket_.lastError());
    }
    // A broken frame behind the answer, in the same read, breaks the link
    // only after the answer and the frames before it have been taken.
    if (std::int32_t err = reader_.feed(std::span(chunk.data(), static_cast<std::size_t>(n)), early_);
        err && early_.empty())
      return fail(FailureClass::Lost, -err);
  }

  Frame answer = std::move(early_.front());
  early_.erase(early_.begin());
  switch (answer.type) {
    case FrameType::Accept:
      if (hello.step == HelloStep::Open) break;
      r.ok = true;
      r.nemid = printableNemid(answer.payload);
      return r;
    case FrameType::Ticket: {
      if (hello.step != HelloStep::Open) break;
      const std::int32_t ticket = *payloadNumber(answer.payload);
      if (ticket < 0) return fail(FailureClass::Lost, -E_BAD_BUFFER_RECEIVED);
      r.ok = true;
      r.ticket = ticket;
      return r;
    }
    case FrameType::Refuse: {
      const std::int32_t code = *payloadNumber(answer.payload);
      if (code <= 0) return fail(FailureClass::Lost, -E_BAD_BUFFER_RECEIVED);
      return fail(FailureClass::Refused, -code);
    }
    case FrameType::Close: {
      const std::int32_t code = *payloadNumber(answer.payload);
      return fail(FailureClass::Refused, code > 0 ? -code : -E_Nem_CLOSED_CONNECTION);
    }
    default:
      break;
  }
  return fail(FailureClass::Lost, -E_EXPECTED_CONNECT_MSG);
}

void StationLink::run() {
  if (worker_.joinable()) return;
  worker_ = threads::spawn("vor-link", [this] { loop(); });
}

void StationLink::start(const Hello& hello) {
  if (worker_.joinable()) return;
  setState(State::Connecting);
  worker_ = threads::spawn("vor-link", [this, hello, started = now()] {
    GreetResult r;
    {
      // The reader is the worker's while it greets; the lock hands it to
      // the owner's thread, should that read later.
      std::lock_guard rl(readMutex_);
      r = greetHere(hello, started);
    }
    if (stopping()) return;
    if (!r.ok) {
      socket_.close();
      setState(State::Down);
      if (callbacks_.failed) callbacks_.failed(r.failure);
      return;
    }
    setState(State::Up);
    if (callbacks_.up) callbacks_.up(r.nemid);
    loop();
  });
}

void StationLink::close() {
  {
    std::lock_guard lk(mutex_);
    if (state_ == State::Up && worker_.joinable()) closing_ = true;  // the worker flushes, then ends
    else stop_ = true;
  }
  wake();
  if (worker_.joinable()) worker_.join();
  {
    std::lock_guard lk(mutex_);
    stop_ = true;
  }
  // An Open step's connection has no worker; tell the node ourselves.
  if (socket_.isOpen() && state() == State::Opened) closeSocketGently();
  socket_.close();
  setState(State::Down);
}

void StationLink::closeSocketGently() {
  const auto frame = encodeNumberFrame(FrameType::Close, 0);
  (void)!::send(socket_.fd(), frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(socket_.fd(), SHUT_WR);
}

std::int32_t StationLink::send(std::span<const std::uint8_t> bytes) {
  bool drained = false;
  {
    std::lock_guard lk(mutex_);
    if (state_ != State::Up || closing_ || stop_) return -E_NOT_CONNECTED;
    if (packets_ && bytes.size() > kMaxDataSize) return -E_MESSAGE_TOO_LONG;
    const std::size_t frames = (bytes.size() + kMaxDataSize - 1) / kMaxDataSize;
    if (pending_.size() + inFlight_.load() + bytes.size() + frames * kFrameHeaderSize > kMaxQueued)
      return -E_SEND_QUE_FULL;
    const bool idle = pending_.empty() && inFlight_.load() == 0;
    for (std::size_t at = 0; at < bytes.size(); at += kMaxDataSize)
      appendFrame(pending_, FrameType::Data, bytes.subspan(at, std::min(kMaxDataSize, bytes.size() - at)));
    if (idle) {
      // Nothing of the worker's is on its way, so the frames go out from
      // here, in order, without waking it; it takes only what the socket
      // would not. The lock keeps the worker from closing the socket, or
      // queuing a poll, meanwhile.
      const ssize_t put = ::send(socket_.fd(), pending_.data(), pending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put > 0) pending_.erase(pending_.begin(), pending_.begin() + put);
      if (pending_.empty()) {
        drained = true;
      } else {
        hostSent_ = true;
      }
    } else {
      hostSent_ = true;
    }
  }
  if (drained) {
    if (callbacks_.drained) callbacks_.drained();
    return 0;
  }
  wake();
  return 0;
}

void StationLink::StreamBuffer::push(std::span<const std::uint8_t> bytes) {
  if (!data_) data_.reset(new std::uint8_t[kCapacity]);
  const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  const std::size_t at = static_cast<std::size_t>(tail % kCapacity);
  const std::size_t first = std::min(bytes.size(), kCapacity - at);
  std::memcpy(data_.get() + at, bytes.data(), first);
  std::memcpy(data_.get(), bytes.data() + first, bytes.size() - first);
  tail_.store(tail + bytes.size(), std::memory_order_release);
}

void StationLink::StreamBuffer::pop(std::uint8_t* out, std::size_t n) {
  const std::uint64_t head = head_.load(std::memory_order_relaxed);
  const std::size_t at = static_cast<std::size_t>(head % kCapacity);
  const std::size_t first = std::min(n, kCapacity - at);
  std::memcpy(out, data_.get() + at, first);
  std::memcpy(out + first, data_.get(), n - first);
  head_.store(head + n, std::memory_order_release);
}

void StationLink::StreamBuffer::rewind() {
  if (tail_.load(std::memory_order_relaxed) != head_.load(std::memory_order_relaxed)) return;
  head_.store(0, std::memory_order_relaxed);
  tail_.store(0, std::memory_order_relaxed);
}

void StationLink::rewindEmptyStream() {
  // Not while a reader of the socket is at work: it may be writing.
  std::unique_lock rl(readMutex_, std::try_to_lock);
  if (!rl) return;
  std::lock_guard lk(mutex_);
  stream_.rewind();
}

std::size_t StationLink::unread() const { return packets_ ? unread_ : stream_.size(); }

std::size_t StationLink::available() const {
  if (!packets_) return stream_.size();
  std::lock_guard lk(mutex_);
  return received_.empty() ? 0 : received_.front().size();
}

std::int32_t StationLink::read(std::vector<std::uint8_t>& into, std::int32_t maxCount) {
  if (maxCount <= 0) return 0;
  std::size_t n = 0;
  bool resume = false;
  if (!packets_) {
    // The host's thread alone takes bytes out, so what waits now stays.
    const std::size_t waiting = stream_.size();
    if (waiting == 0) return 0;
    n = std::min<std::size_t>(static_cast<std::size_t>(maxCount), waiting);
    if (into.size() < n) into.resize(n);
    stream_.pop(into.data(), n);
    resume = waiting >= kMaxUnread && waiting - n < kMaxUnread;
    if (n == waiting) rewindEmptyStream();
  } else {
    std::lock_guard lk(mutex_);
    if (received_.empty()) return 0;
    auto& p = received_.front();
    if (p.size() > static_cast<std::size_t>(maxCount)) return -E_MESSAGE_TOO_LONG;
    const bool wasFull = unread_ >= kMaxUnread;
    n = p.size();
    if (into.size() < n) into.resize(n);
    std::copy(p.begin(), p.end(), into.begin());
    received_.pop_front();
    unread_ -= n;
    resume = wasFull && unread_ < kMaxUnread;
  }
  // Only the host's thread reads (and counts), so no locked increment.
  reads_.store(reads_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  // The worker reads again below the limit; once the owner reads, it needs
  // to hear of it only while its poll waits for the answer.
  if (resume && (!hostReads_ || pollSent_ != pollAnswered_)) wake();
  return static_cast<std::int32_t>(n);
}

void StationLink::fail(FailureKind kind, FailureClass cls, std::int32_t code) {
  fail(failure(kind, cls, code, true));
}

void StationLink::fail(const LinkFailure& f) {
  bool quiet;
  bool ownerReads;
  {
    std::lock_guard lk(mutex_);
    // Down before the socket closes: the host writes to it only while up.
    state_ = State::Down;
    // A link the host is closing ends without a word.
    quiet = stop_ || closing_;
    ownerReads = hostReads_;
  }
  // The owner's thread may be reading the socket, so its descriptor stays
  // ours until close(); the node sees the end all the same.
  if (ownerReads) ::shutdown(socket_.fd(), SHUT_RDWR);
  else socket_.close();
  if (!quiet && callbacks_.failed) callbacks_.failed(f);
}

void StationLink::tellData() {
  if (!dataTaken_) return;
  dataTaken_ = false;
  ++arrivals_;
  // The owner raises the event of its own read when it returns, unless this
  // read already told it something through a callback (the events then
  // keep the frames' order through the callbacks).
  if (byHost_ && !hostPosted_) {
    hostData_ = true;
    return;
  }
  if (callbacks_.data) callbacks_.data();
}

bool StationLink::take(FrameType type, std::span<const std::uint8_t> payload) {
  if (type == FrameType::Data) {
    if (packets_) {
      std::lock_guard lk(mutex_);
      unread_ += payload.size();
      received_.emplace_back(payload.begin(), payload.end());
    } else {
      stream_.push(payload);
    }
    // The owner hears once for all the data of one read from the socket.
    dataTaken_ = true;
    return true;
  }
  // Whatever comes after data reaches the owner after it.
  if (byHost_ && type == FrameType::Value) {
    // The value is posted; data of this read that waits for the owner's
    // own raise would come after it, so it is posted first.
    hostPosted_ = true;
    if (std::exchange(hostData_, false) && callbacks_.data) callbacks_.data();
  }
  tellData();
  switch (type) {
    case FrameType::Value:
      if (callbacks_.value) callbacks_.value(static_cast<std::uint16_t>((payload[0] << 8) | payload[1]));
      return true;
    case FrameType::PollReply: {
      // Any poll sent and not yet answered may be answered; answers come in order.
      const auto id = static_cast<std::uint32_t>(*payloadNumber(payload));
      if (id <= pollAnswered_ || id > pollSent_) {
        ending_ = failure(FailureKind::Receive, FailureClass::Lost, -E_POLL_BAD_ID, true);
        return false;
      }
      pollAnswered_ = id;
      return true;
    }
    case FrameType::Close: {
      const std::int32_t code = *payloadNumber(payload);
      ending_ = failure(FailureKind::Node, FailureClass::Refused, code > 0 ? -code : -E_Nem_CLOSED_CONNECTION, true);
      return false;
    }
    default:
      ending_ = failure(FailureKind::Receive, FailureClass::Lost, -E_INVALID_MSG_TYPE, true);
      return false;
  }
}

std::optional<LinkFailure> StationLink::readSocket() {
  auto lost = [](std::int32_t code) { return failure(FailureKind::Receive, FailureClass::Lost, code, true); };
  if (chunk_.empty()) chunk_.resize(kReadChunk);
  const FrameReader::FrameTaker taker = [this](FrameType type, std::span<const std::uint8_t> payload) {
    ++framesTaken_;
    return take(type, payload);
  };
  // While the socket has more, it is read again without a poll between, up
  // to the unread limit and a few reads per wake.
  for (int more = 0; more < kReadsPerWake; ++more) {
    const ssize_t got = ::recv(socket_.fd(), chunk_.data(), chunk_.size(), MSG_DONTWAIT);
    if (got == 0) return lost(-E_CONNECTION_CLOSED);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
      return lost(-net::wsaFromErrno(errno));
    }
    framesTaken_ = 0;
    const std::int32_t err = reader_.feed(std::span(chunk_.data(), static_cast<std::size_t>(got)), taker);
    if (ending_) return std::exchange(ending_, std::nullopt);
    // Whole frames are the signs of life: a node trickling a frame it
    // never finishes must not keep the link up.
    if (framesTaken_ > 0) lastHeard_ = now();
    tellData();
    if (err) return lost(-err);
    if (static_cast<std::size_t>(got) < chunk_.size()) break;
    std::lock_guard lk(mutex_);
    if (stop_ || closing_ || unread() >= kMaxUnread) break;
  }
  return std::nullopt;
}

bool StationLink::hostTakesReading() {
  {
    std::lock_guard rl(readMutex_);
    std::lock_guard lk(mutex_);
    if (state_ != State::Up || stop_ || closing_ || !worker_.joinable()) return false;
    hostReads_ = true;
  }
  // The worker stops watching the socket for bytes.
  wake();
  return true;
}

bool StationLink::wantsHostRead() const {
  if (!hostReads_) return false;
  std::lock_guard lk(mutex_);
  return state_ == State::Up && !stop_ && !closing_ && unread() < kMaxUnread;
}

StationLink::HostRead StationLink::readHere() {
  HostRead r;
  std::lock_guard rl(readMutex_);
  {
    std::lock_guard lk(mutex_);
    if (!hostReads_ || readEnded_ || state_ != State::Up || stop_ || closing_) {
      r.more = false;
      return r;
    }
  }
  byHost_ = true;
  hostPosted_ = false;
  hostData_ = false;
  const std::optional<LinkFailure> failed = readSocket();
  byHost_ = false;
  r.data = std::exchange(hostData_, false);
  if (failed) {
    // The worker ends the link: it owns the socket's other uses and the
    // callbacks of a failure.
    readEnded_ = true;
    {
      std::lock_guard lk(mutex_);
      if (!hostFailure_) hostFailure_ = failed;
    }
    wake();
    r.more = false;
    return r;
  }
  std::lock_guard lk(mutex_);
  r.more = unread() < kMaxUnread;
  return r;
}

void StationLink::loop() {
  lastHeard_ = now();
  std::optional<LinkFailure> failed;
  {
    std::lock_guard rl(readMutex_);
    for (auto& f : early_) {
      if (take(f.type, f.payload)) continue;
      failed = std::exchange(ending_, std::nullopt);
      break;
    }
    early_.clear();
    if (!failed) {
      tellData();
      if (std::int32_t err = reader_.error()) failed = failure(FailureKind::Receive, FailureClass::Lost, -err, true);
    }
  }
  if (failed) return fail(*failed);

  clock::SteadyTime flushUntil{};
  bool closeQueued = false;
  for (;;) {
    bool wantRead;
    bool heldBack;
    bool closing;
    bool drained = false;
    std::optional<LinkFailure> ownerFound;
    {
      std::lock_guard lk(mutex_);
      if (stop_) return;
      ownerFound = std::exchange(hostFailure_, std::nullopt);
      closing = closing_;
      heldBack = unread() >= kMaxUnread;
      // Once the owner reads, the worker reads only while its poll waits
      // for the answer: a host held up in a long call keeps its link.
      wantRead = !heldBack && !closing && (!hostReads_ || pollSent_ != pollAnswered_);
      if (writing_.empty() && !pending_.empty()) {
        writing_.swap(pending_);
        written_ = 0;
        inFlight_ = writing_.size();
      }
      if (writing_.empty() && hostSent_) {
        hostSent_ = false;
        drained = true;
      }
    }
    if (ownerFound) return fail(*ownerFound);
    if (drained && callbacks_.drained) callbacks_.drained();

    if (closing) {
      if (flushUntil == clock::SteadyTime{}) flushUntil = now() + timings_.flush;
      if (writing_.empty()) {
        if (closeQueued) {
          ::shutdown(socket_.fd(), SHUT_WR);
          socket_.close();
          setState(State::Down);
          return;
        }
        writing_ = encodeNumberFrame(FrameType::Close, 0);
        written_ = 0;
        closeQueued = true;
      }
      if (now() >= flushUntil) {
        // The node does not take what is left; let it go.
        socket_.close();
        setState(State::Down);
        return;
      }
    }

    const bool wantWrite = !writing_.empty();
    short events = static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
    pollfd p[2] = {{events ? socket_.fd() : -1, events, 0}, {wakeFd_, POLLIN, 0}};
    const int n = ::poll(p, 2, kSliceMs);
    if (n < 0 && errno != EINTR) return fail(FailureKind::Receive, FailureClass::Lost, -net::wsaFromErrno(errno));
    if (n > 0 && p[1].revents) drainWake();
    if (stopping()) return;
    const short rev = n > 0 ? p[0].revents : 0;

    if (rev & POLLERR) {
      const int err = socketError(socket_.fd());
      return fail(wantWrite ? FailureKind::Transmit : FailureKind::Receive, FailureClass::Lost,
                  -net::wsaFromErrno(err ? err : ECONNRESET));
    }
    if (wantRead && (rev & (POLLIN | POLLHUP))) {
      std::optional<LinkFailure> failed;
      {
        std::lock_guard rl(readMutex_);
        // The owner may have read what woke us, or found the end itself.
        if (!readEnded_) failed = readSocket();
      }
      if (failed) return fail(*failed);
    }
    if (wantWrite && (rev & POLLOUT)) {
      const ssize_t put = ::send(socket_.fd(), writing_.data() + written_, writing_.size() - written_, MSG_NOSIGNAL);
      if (put < 0 && errno != EAGAIN && errno != EINTR)
        return fail(FailureKind::Transmit, FailureClass::Lost, -net::wsaFromErrno(errno));
      if (put > 0) {
        written_ += static_cast<std::size_t>(put);
        if (written_ == writing_.size()) {
          writing_.clear();
          written_ = 0;
        }
        inFlight_ = writing_.size() - written_;
      }
    }

    if (closing) continue;
    if (heldBack) {
      // Held back by the host: the node cannot be heard, and is not blamed.
      lastHeard_ = now();
      continue;
    }
    const auto quiet = now() - lastHeard_.load();
    if (quiet >= timings_.pollAfter + timings_.pollAnswer)
      return fail(FailureKind::Receive, FailureClass::NoAnswer, -E_POLL_TIMEOUT);
    if (quiet >= timings_.pollAfter && pollSent_ == pollAnswered_) {
      const auto poll = encodeNumberFrame(FrameType::Poll, static_cast<std::int32_t>(++pollSent_));
      std::lock_guard lk(mutex_);
      pending_.insert(pending_.end(), poll.begin(), poll.end());
    }
  }
}

}  // namespace vor::linkcontrol
