/*
 * Answers node queries over TCP, and can spoil its answers on purpose. start() binds the port and
 * runs serve() on a thread, which gives each accepted client a thread of its own; answer() reads
 * one request of fixed size, picks the reply and sends it in the manner of the fault set. Settings
 * and recorded requests are shared under mutex_, and each client works on a copy taken once its
 * request is complete. The wake pipe ends all waiting: stop() writes to it, joins, and only then
 * closes the descriptors. UnansweredPort is separate: a listening port whose queue is filled so
 * that further connections hang.
 */
#include "testing/nemsim/query_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "platform/net/net.h"

namespace vor::nemsim {

namespace {

// Clients served at once; one more is turned away at the door.
constexpr int kMaxClients = 32;
// A client has this long to send its whole request.
constexpr auto kRequestWithin = std::chrono::seconds(5);
// After a failed accept (no descriptors left, say) the port rests this long
// rather than spinning on a connection it cannot take.
constexpr int kAcceptRestMs = 100;

}  // namespace

using nodequery::kHeaderSize;
using nodequery::Request;

// Spreads processes and calls over the loopback network so that servers can use the same port side
// by side. Process 1234 with n = 1 gets 235, 4 and 2 as its last three numbers. Within a process
// the addresses repeat after 250 calls.
std::string uniqueLoopbackAddress() {
  static std::atomic<unsigned> counter{1};
  unsigned pid = static_cast<unsigned>(::getpid());
  unsigned n = counter++;
  return "127." + std::to_string(1 + pid % 250) + "." + std::to_string((pid / 250) % 256) + "." +
         std::to_string(1 + n % 250);
}

// Listens but never accepts. ok_ is set only at the very end, so any early return leaves the port
// marked as not usable.
UnansweredPort::UnansweredPort(const std::string& address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  std::uint32_t ip = 0;
  if (!net::parseIPv4(address, ip)) return;
  sa.sin_addr.s_addr = htonl(ip);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listenFd_, 0) != 0)
    return;
  // A backlog of 0 holds one connection; a few more make sure it is full.
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a connect to the full queue would otherwise hold up the constructor.
    // The descriptors stay open until the destructor, since closing them would give up their
    // places.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    fillers_.push_back(fd);
  }
  // The handshakes of the first ones complete at once on loopback.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ok_ = true;
}

UnansweredPort::~UnansweredPort() {
  for (int fd : fillers_) ::close(fd);
  if (listenFd_ >= 0) ::close(listenFd_);
}

// The builder's default body lets a status query be answered even if setStatusBody() is never
// called.
QueryService::QueryService(std::string address, std::uint16_t port)
    : address_(std::move(address)), port_(port), statusBody_(nodequery::StatusBodyBuilder().body()) {}

QueryService::~QueryService() { stop(); }

bool QueryService::start(std::string* error) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Lets a restarted service bind again while connections of the former one still linger in the
  // system.
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port_);
  std::uint32_t ip = 0;
  std::string why;
  if (!net::parseIPv4(address_, ip, &why)) {
    if (error) *error = "cannot listen on " + address_ + ": " + why;
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  sa.sin_addr.s_addr = htonl(ip);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listenFd_, 64) != 0) {
    // The text is made before the close, which may set errno itself.
    if (error) *error = "cannot listen on " + address_ + ":" + std::to_string(port_) + ": " + std::strerror(errno);
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  // The pipe has to exist before the thread starts, as serve() and every client poll it. If it
  // cannot be made, the listening socket stays open until stop(), which the destructor calls.
  if (::pipe2(wakeFd_, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  thread_ = std::thread([this] { serve(); });
  return true;
}

void QueryService::stop() {
  if (thread_.joinable()) {
    // The pipe stays readable: every client thread sees it too.
    char c = 'q';
    (void)!::write(wakeFd_[1], &c, 1);
    // serve() joins all client threads before it returns, so after this no thread uses the
    // descriptors closed below. They are set to -1 so that a second stop() closes nothing twice.
    thread_.join();
  }
  for (int* fd : {&listenFd_, &wakeFd_[0], &wakeFd_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void QueryService::setStatusBody(std::vector<std::uint8_t> body) {
  std::lock_guard lk(mutex_);
  statusBody_ = std::move(body);
}

void QueryService::setReply(std::uint8_t command, std::vector<std::uint8_t> reply) {
  std::lock_guard lk(mutex_);
  replies_[command] = std::move(reply);
}

// Applies to requests completed from now on; a reply under way keeps the fault it began with. The
// length is used by LyingLength and, unless 0, by Trickle.
void QueryService::setFault(QueryFault fault, std::uint16_t lyingLength) {
  std::lock_guard lk(mutex_);
  fault_ = fault;
  lyingLength_ = lyingLength;
}

void QueryService::setDelivery(const Delivery& delivery) {
  std::lock_guard lk(mutex_);
  delivery_ = delivery;
}

void QueryService::setOnRequest(std::function<void(const Request&)> hook) {
  std::lock_guard lk(mutex_);
  onRequest_ = std::move(hook);
}

std::vector<Request> QueryService::requests() const {
  std::lock_guard lk(mutex_);
  return requests_;
}

// Takes no lock itself: the caller must hold mutex_. A reply set for the command goes first, even
// for the status command; a command with neither gets a bare header whose length is the header's
// own.
std::vector<std::uint8_t> QueryService::replyFor(const Request& request) const {
  const std::uint8_t command = request[5];
  if (auto it = replies_.find(command); it != replies_.end()) return it->second;
  if (command == nodequery::kCommandStatus) {
    auto header = nodequery::makeReplyHeader(static_cast<std::uint16_t>(kHeaderSize + statusBody_.size()));
    std::vector<std::uint8_t> r(header.begin(), header.end());
    r.insert(r.end(), statusBody_.begin(), statusBody_.end());
    return r;
  }
  auto header = nodequery::makeReplyHeader(kHeaderSize);
  return {header.begin(), header.end()};
}

// Runs on the serve() thread only, which is why clients_ needs no lock. Without `all` it joins
// just the threads that have set their flag, so it hardly waits.
void QueryService::reap(bool all) {
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (all || *it->done) {
      it->thread.join();
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

void QueryService::serve() {
  int rest = -1;
  for (;;) {
    reap(false);
    // poll ignores a negative descriptor, so during a rest the port is not watched while the wake
    // pipe still is.
    pollfd p[2] = {{rest < 0 ? listenFd_ : -1, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    // With no clients it waits without limit; with some it wakes every 50 ms so that finished
    // threads are joined even if nobody connects.
    const int n = ::poll(p, 2, rest < 0 ? (clients_.empty() ? -1 : 50) : rest);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    rest = -1;
    if (p[1].revents) break;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // These three errors concern a single call or connection and are tried again at once; others
      // would probably recur, so the port rests for one round.
      if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
        ++acceptFailures_;
        rest = kAcceptRestMs;
      }
      continue;
    }
    if (active_.load() >= kMaxClients) {
      ::close(fd);
      continue;
    }
    // Shared by the thread and its entry in clients_, so the flag lives as long as either needs
    // it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Counted before the thread starts, so the limit check for the next connection already
    // includes this one.
    ++active_;
    clients_.push_back({std::thread([this, fd, done] {
                          answer(fd);
                          ::close(fd);
                          --active_;
                          *done = true;
                        }),
                        done});
  }
  reap(true);
}

void QueryService::answer(int fd) {
  Request request{};
  std::size_t got = 0;
  // One deadline for the whole request, not one per read: a client sending a byte every second
  // does not extend it.
  const auto deadline = std::chrono::steady_clock::now() + kRequestWithin;
  while (got < request.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    // Timeout, error and stop all end without a reply; the caller closes the connection.
    if (::poll(p, 2, static_cast<int>(left.count())) <= 0 || p[1].revents) return;
    ssize_t n = ::recv(fd, request.data() + got, request.size() - got, 0);
    if (n <= 0) return;
    got += static_cast<std::size_t>(n);
  }
  std::vector<std::uint8_t> reply;
  QueryFault fault;
  std::uint16_t lying;
  Delivery delivery;
  std::function<void(const Request&)> hook;
  {
    // Everything is taken under one lock, so fault, length and delivery belong together, and the
    // slow sending below holds up no setter.
    std::lock_guard lk(mutex_);
    requests_.push_back(request);
    reply = replyFor(request);
    fault = fault_;
    lying = lyingLength_;
    delivery = delivery_;
    hook = onRequest_;
  }
  // Called without the lock, so the hook may call the setters or requests(), which already lists
  // this request. It runs on the client's thread, and several may run at once.
  if (hook) hook(request);
  // Holds the connection open without a word until the client gives up or
  // the service stops.
  auto holdSilent = [this, fd] {
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    char sink[64];
    while (::poll(p, 2, -1) > 0 && !p[1].revents && ::recv(fd, sink, sizeof sink, 0) > 0) {
    }
  };
  // Pauses that end early when the service stops.
  auto pause = [this](std::chrono::microseconds d) {
    // Returns false when the service is stopping. poll counts whole milliseconds, so 1500 µs is
    // rounded up to 2 ms; pauses of up to 1 ms are slept exactly and the pipe is looked at
    // afterwards.
    pollfd w{wakeFd_[0], POLLIN, 0};
    const int ms = static_cast<int>((d.count() + 999) / 1000);
    if (ms > 1) return ::poll(&w, 1, ms) == 0;
    if (d.count() > 0) std::this_thread::sleep_for(d);
    return ::poll(&w, 1, 0) == 0;
  };
  auto sendAll = [fd](const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      // MSG_NOSIGNAL turns a client that has gone into a failed send instead of a signal that
      // would end the process. A send may take only part of the data, hence the loop.
      ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  };
  switch (fault) {
    case QueryFault::None:
      sendAll(reply.data(), reply.size());
      break;
    case QueryFault::Silence:
      holdSilent();
      break;
    case QueryFault::ResetMidReply:
    case QueryFault::CloseMidReply:
      sendAll(reply.data(), reply.size() / 2);
      if (fault == QueryFault::ResetMidReply) {
        // Lingering for zero seconds makes the close that follows answer() send a reset instead of
        // an orderly end.
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      break;
    case QueryFault::Pieces:
      for (std::size_t at = 0; at < reply.size(); at += 7) {
        if (!sendAll(reply.data() + at, std::min<std::size_t>(7, reply.size() - at))) break;
        // Only the pieces starting at 0, 7, up to 63 are followed by a pause, ten at most, so a
        // long reply is not slowed throughout.
        if (at < 64) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      break;
    case QueryFault::LyingLength:
      // High byte first: a length of 300 is written as 1 and 44.
      reply[6] = static_cast<std::uint8_t>(lying >> 8);
      reply[7] = static_cast<std::uint8_t>(lying);
      sendAll(reply.data(), reply.size());
      break;
    case QueryFault::Trickle: {
      if (lying != 0 && reply.size() >= kHeaderSize) {
        reply[6] = static_cast<std::uint8_t>(lying >> 8);
        reply[7] = static_cast<std::uint8_t>(lying);
      }
      const std::size_t end = std::min(reply.size(), delivery.stopAfter);
      bool sent = true;
      // One byte at a time, with the gap between bytes but not after the last.
      for (std::size_t at = 0; sent && at < end; ++at)
        sent = sendAll(reply.data() + at, 1) && (at + 1 == end || pause(delivery.gap));
      // A reply cut short by stopAfter leaves the client waiting on an open connection; after a
      // failed send or a stop there is nothing to hold.
      if (sent && end < reply.size()) holdSilent();
      break;
    }
    case QueryFault::Split: {
      // The seed fixes the pieces and pauses, so a run can be repeated exactly for the same reply
      // and settings.
      std::mt19937 rng(delivery.seed);
      const std::size_t end = std::min(reply.size(), delivery.stopAfter);
      bool sent = true;
      for (std::size_t at = 0; sent && at < end;) {
        // From 1 to maxPiece bytes, but no more than are left; a maxPiece of 0 counts as 1.
        const std::size_t piece =
            std::min<std::size_t>(end - at, 1 + rng() % std::max<std::size_t>(1, delivery.maxPiece));
        sent = sendAll(reply.data() + at, piece);
        at += piece;
        const auto wait = std::chrono::microseconds(rng() % (delivery.maxPause.count() + 1));
        if (sent && at < end) sent = pause(wait);
      }
      if (sent && end < reply.size()) holdSilent();
      break;
    }
  }
}

}  // namespace vor::nemsim
