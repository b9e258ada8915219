// The query service of a simulated Nem node: listens on a loopback address
// (port 50640 by default), answers status requests with a body built from a
// scenario, answers other commands with replies set by the test, and can
// misbehave on purpose (silence, a reset in mid-reply, a reply in pieces, a
// length field that lies, a reply trickled or split at random). Each client
// is served on a thread of its own, so a slow one holds up nobody else.
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "executive_services/common/node_query.h"

namespace vor::nemsim {

enum class QueryFault {
  None,
  Silence,        // accept, read the request, never answer
  ResetMidReply,  // send half the reply, then reset the connection
  CloseMidReply,  // send half the reply, then close in order
  Pieces,         // send the reply in small pieces with pauses between
  LyingLength,    // announce `lyingLength` bytes in the header
  Trickle,        // one byte at a time, `Delivery::gap` apart (with a
                  // non-zero `lyingLength`, announcing that)
  Split,          // pieces and pauses drawn from `Delivery::seed`
};

// How Trickle and Split spread a reply.
struct Delivery {
  std::chrono::microseconds gap{500000};    // Trickle: between bytes
  std::uint32_t seed = 1;                   // Split: pieces and pauses
  std::size_t maxPiece = 64;                // Split: 1 to this many bytes a piece
  std::chrono::microseconds maxPause{500};  // Split: 0 to this long after a piece
  std::size_t stopAfter = SIZE_MAX;  // both: fall silent once this many bytes are out,
                                    // holding the connection until the client goes
};

class QueryService {
 public:
  explicit QueryService(std::string address, std::uint16_t port = nodequery::kQueryPort);
  ~QueryService();
  QueryService(const QueryService&) = delete;
  QueryService& operator=(const QueryService&) = delete;

  // Binds and listens; false with `error` set when the address is taken or
  // cannot be bound.
  bool start(std::string* error = nullptr);
  void stop();

  void setStatusBody(std::vector<std::uint8_t> body);
  // The whole reply (header included) for a command other than status.
  void setReply(std::uint8_t command, std::vector<std::uint8_t> reply);
  void setFault(QueryFault fault, std::uint16_t lyingLength = 0);
  void setDelivery(const Delivery& delivery);
  // Called (on the service's thread) with each request as it arrives,
  // before it is answered.
  void setOnRequest(std::function<void(const nodequery::Request&)> hook);

  // Requests received so far, in order.
  std::vector<nodequery::Request> requests() const;
  // Connections it could not take (no descriptors left, say).
  int acceptFailures() const { return acceptFailures_.load(); }
  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }

 private:
  void serve();
  void answer(int fd);
  void reap(bool all);
  std::vector<std::uint8_t> replyFor(const nodequery::Request& request) const;

  std::string address_;
  std::uint16_t port_;
  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  std::thread thread_;
  struct Client {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Client> clients_;  // the serving thread's own
  std::atomic<int> active_{0};
  std::atomic<int> acceptFailures_{0};
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> statusBody_;
  std::map<std::uint8_t, std::vector<std::uint8_t>> replies_;
  QueryFault fault_ = QueryFault::None;
  std::uint16_t lyingLength_ = 0;
  Delivery delivery_;
  std::vector<nodequery::Request> requests_;
  std::function<void(const nodequery::Request&)> onRequest_;
};

// A port whose connects are never answered: a listener that never accepts,
// its backlog filled, so the kernel drops every further SYN and a connect
// stays under way until its caller gives up.
class UnansweredPort {
 public:
  UnansweredPort(const std::string& address, std::uint16_t port);
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  bool ok() const { return ok_; }

 private:
  int listenFd_ = -1;
  std::vector<int> fillers_;
  bool ok_ = false;
};

// A loopback address of its own for a test, so that tests in parallel never
// share a node: 127.<pid-derived>.<n>.
std::string uniqueLoopbackAddress();

}  // namespace vor::nemsim
