#include "testing/nemsim/query_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vor::nemsim {

using nodequery::kHeaderSize;
using nodequery::Request;

std::string uniqueLoopbackAddress() {
  static std::atomic<unsigned> counter{1};
  unsigned pid = static_cast<unsigned>(::getpid());
  unsigned n = counter++;
  return "127." + std::to_string(1 + pid % 250) + "." + std::to_string((pid / 250) % 256) + "." +
         std::to_string(1 + n % 250);
}

QueryService::QueryService(std::string address, std::uint16_t port)
    : address_(std::move(address)), port_(port), statusBody_(nodequery::StatusBodyBuilder().body()) {}

QueryService::~QueryService() { stop(); }

bool QueryService::start(std::string* error) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port_);
  if (::inet_pton(AF_INET, address_.c_str(), &sa.sin_addr) != 1 ||
      ::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listenFd_, 8) != 0) {
    if (error) *error = "cannot listen on " + address_ + ":" + std::to_string(port_) + ": " + std::strerror(errno);
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  if (::pipe2(wakeFd_, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  thread_ = std::thread([this] { serve(); });
  return true;
}

void QueryService::stop() {
  if (thread_.joinable()) {
    char c = 'q';
    (void)!::write(wakeFd_[1], &c, 1);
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

void QueryService::setFault(QueryFault fault, std::uint16_t lyingLength) {
  std::lock_guard lk(mutex_);
  fault_ = fault;
  lyingLength_ = lyingLength;
}

std::vector<Request> QueryService::requests() const {
  std::lock_guard lk(mutex_);
  return requests_;
}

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

void QueryService::serve() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (p[0].revents & POLLIN) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        answer(fd);
        ::close(fd);
      }
    }
  }
}

void QueryService::answer(int fd) {
  Request request{};
  std::size_t got = 0;
  while (got < request.size()) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    if (::poll(p, 2, 5000) <= 0 || p[1].revents) return;
    ssize_t n = ::recv(fd, request.data() + got, request.size() - got, 0);
    if (n <= 0) return;
    got += static_cast<std::size_t>(n);
  }
  std::vector<std::uint8_t> reply;
  QueryFault fault;
  std::uint16_t lying;
  {
    std::lock_guard lk(mutex_);
    requests_.push_back(request);
    reply = replyFor(request);
    fault = fault_;
    lying = lyingLength_;
  }
  auto sendAll = [fd](const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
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
    case QueryFault::Silence: {
      // Hold the connection open without a word until the client gives up
      // or the service stops.
      pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
      char sink[64];
      while (::poll(p, 2, -1) > 0 && !p[1].revents && ::recv(fd, sink, sizeof sink, 0) > 0) {
      }
      break;
    }
    case QueryFault::ResetMidReply:
    case QueryFault::CloseMidReply:
      sendAll(reply.data(), reply.size() / 2);
      if (fault == QueryFault::ResetMidReply) {
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      break;
    case QueryFault::Pieces:
      for (std::size_t at = 0; at < reply.size(); at += 7) {
        if (!sendAll(reply.data() + at, std::min<std::size_t>(7, reply.size() - at))) break;
        if (at < 64) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      break;
    case QueryFault::LyingLength:
      reply[6] = static_cast<std::uint8_t>(lying >> 8);
      reply[7] = static_cast<std::uint8_t>(lying);
      sendAll(reply.data(), reply.size());
      break;
  }
}

}  // namespace vor::nemsim
