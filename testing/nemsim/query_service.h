// The query service of a simulated Nem node: listens on a loopback address
// (port 50640 by default), answers status requests with a body built from a
// scenario, answers other commands with replies set by the test, and can
// misbehave on purpose (silence, a reset in mid-reply, a reply in pieces, a
// length field that lies).
#pragma once

#include <atomic>
#include <cstdint>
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

  // Requests received so far, in order.
  std::vector<nodequery::Request> requests() const;
  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }

 private:
  void serve();
  void answer(int fd);
  std::vector<std::uint8_t> replyFor(const nodequery::Request& request) const;

  std::string address_;
  std::uint16_t port_;
  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> statusBody_;
  std::map<std::uint8_t, std::vector<std::uint8_t>> replies_;
  QueryFault fault_ = QueryFault::None;
  std::uint16_t lyingLength_ = 0;
  std::vector<nodequery::Request> requests_;
};

// A loopback address of its own for a test, so that tests in parallel never
// share a node: 127.<pid-derived>.<n>.
std::string uniqueLoopbackAddress();

}  // namespace vor::nemsim
