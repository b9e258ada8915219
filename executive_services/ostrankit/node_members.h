// What the API library asks of Nem nodes, without Qt: the connection status
// listing, the node's name after a ping, the ping itself, and the texts the
// members return for every failure. VorAPICustom's node members are these.
//
// Waits: the listing waits up to 3 s for the connection and 3 s for the
// whole reply; the name request 30 s for each; the ping 2 s for
// each of its two echoes, 250 ms apart. All of them run on vor::clock::Clock::current(), so a
// test with a manual clock lets them run out without waiting.
#pragma once

#include <cstdint>
#include <string>

#include "executive_services/common/node_query.h"
#include "executive_services/common/node_query_client.h"

namespace vor::ostrankit {

// The listing of a status body: three heading lines, then one line per
// device port from 50000 to 50630 (not the node's own 50550), the Lyr2 ports
// as their four channels; every line ends in CR LF.
std::string statusListing(const nodequery::StatusBody& body);

// The listing of the node at `address` (dotted text), or the text of the
// step that failed ("Err on connect call = 10061").
std::string nodeStatusListing(const std::string& address);

struct NodeName {
  bool ok = false;
  std::string text;  // the node's name, or what went wrong
};
// Pings the node, then asks for its name. Failures: "<address> PING failed",
// " Err on connect call = %d", " Err on writefd select call = %d".
NodeName nodeName(const std::string& address);

// An address text as the name request uses it: split at the points, up to
// four parts read as decimal numbers (a missing or empty part is 0), joined
// as "%d.%d.%d.%d". "010.001.002.003" is "10.1.2.3".
std::string canonicalAddress(const std::string& text);

struct PingResult {
  bool ok = false;
  int answered = 0;  // echo requests answered by their own reply
  int error = 0;     // Winsock number of the failure that ended the ping, else 0
};
// Two echo requests of 44 bytes to `address` (dotted text). A request counts
// as answered only by an echo reply from that address carrying our
// identifier and the request's sequence number; other packets are passed
// over while the 2 s wait lasts. Succeeds when both are answered.
PingResult pingNode(const std::string& address);

// The texts the listing and the name request give for a failed exchange.
std::string listingErrorText(const nodequery::ExchangeResult& failure);
std::string nameErrorText(const nodequery::ExchangeResult& failure);

}  // namespace vor::ostrankit
