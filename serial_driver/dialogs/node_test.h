// The serial test of a node from the port setup dialog: three ICMP echoes,
// then the node's name from the status reply of its query service. Both give
// the texts the dialog shows. Every wait is bounded (2 s per echo, 30 s per
// step of the query) and runs on the suite's clock.
#pragma once

#include <string>

#include "executive_services/common/node_query_client.h"

namespace vor::pinwick {

struct EchoResult {
  std::string text;  // "IPAddr 10.0.0.1 ready..\r\n", "... failed..\r\n" or an error text
  bool passed = false;
};

// Three echo requests (sequence 0, 1, 2); passes when each got its reply.
EchoResult echoTest(const std::string& address);

// The text of the step an exchange with a node's query service failed in
// (" Err on connect call = 10061", " Read select failed err=10060 closing
// socket.\n", ...).
std::string exchangeFailureText(const nodequery::ExchangeResult& r);

// The node's name (the status reply's node description), or the text of
// the step that failed (" Err on connect call = 10061").
std::string nameRequest(const std::string& address, const nodequery::ExchangeOptions& options = {});

// The same, telling the name from the failure text.
struct NameReply {
  bool ok = false;
  std::string text;  // the name, or the failure text
};
NameReply nameReply(const std::string& address, const nodequery::ExchangeOptions& options = {});

}  // namespace vor::pinwick
