// One exchange with a node's query service: connect, send one 12-byte
// request, read the reply header and as much of the body as it announces,
// close. The connect has its wait and the whole reply one deadline, so a
// node that trickles its reply cannot hold the caller longer than the two
// together; the caller learns which step failed and the Winsock error, and
// turns that into its own report.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "executive_services/common/node_query.h"

namespace vor::nodequery {

enum class Step {
  None,
  Socket,         // creating the socket
  Connect,        // the connect call itself
  WritableWait,   // waiting for the connection to complete
  Option,         // setting the don't-linger option
  Send,           // sending the request
  HeaderWait,     // waiting for header bytes
  HeaderReceive,  // receiving header bytes
  RestWait,       // waiting for the rest of the reply
  RestReceive,    // receiving the rest of the reply
};

struct ExchangeOptions {
  std::uint16_t port = kQueryPort;
  // The wait for the connection to be made. One that runs out ends the
  // exchange (WSAETIMEDOUT at Step::WritableWait): nothing could be sent
  // over a connection that is not there.
  std::chrono::milliseconds writableWait{30000};
  // The deadline for the whole reply, counted from the send: however the
  // node spreads its bytes, one that runs out ends the exchange with
  // WSAETIMEDOUT at the step it was waiting in.
  std::chrono::milliseconds readableWait{30000};
  // Reply expected at all (commands the node does not answer are sent and
  // the connection closed).
  bool expectReply = true;
};

struct ExchangeResult {
  bool ok = false;
  Step failedStep = Step::None;
  int error = 0;  // Winsock number; WSAETIMEDOUT for a wait that ran out,
                  // WSAEDISCON when the node closed before the reply was
                  // complete, WSAEMSGSIZE for an impossible announced length
  std::string detail;               // a readable account of the failure
  std::vector<std::uint8_t> reply;  // header and body as received
};

ExchangeResult exchangeWithNode(const std::string& address, const Request& request, const ExchangeOptions& options = {});

}  // namespace vor::nodequery
