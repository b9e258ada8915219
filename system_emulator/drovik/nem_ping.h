// The console's ping of a node: three ICMP echoes, 2 s waits, one line per
// echo into the display, in four variants that differ in their colours,
// their pause after a reply, the wording of their lines and whether they
// report a result. Runs on the caller's thread; waits and pauses run on
// vor::clock. Qt-free.
#pragma once

#include <string>

#include "platform/net/icmp.h"
#include "system_emulator/drovik/nem_query.h"

namespace vor::drovik {

enum class PingVariant {
  Query,        // NemPingThread: New query and Last command with command 245
  QueryDialog,  // the query dialog's Ping
  NodeDialog,   // the node selection dialog's Ping IP
  Sync,         // PingNemAddress, for the connection test
};

struct PingOutcome {
  bool ok = false;        // every echo answered (only Sync reports it)
  std::string lastLine;   // the last line queued
};

PingOutcome PingNem(const std::string& address, PingVariant variant, QuerySink& sink);

// The line of one received packet: a reply to us (" %d bytes from %s
// icmp_seq = %d.time: %d ms "), someone else's echo reply, or another type.
// `size` counts the IPv4 packet as received, header included.
std::string DecodeEchoReply(const net::IcmpPacket& packet, std::size_t size, std::uint16_t ourIdentifier,
                            std::uint32_t nowTick);

}  // namespace vor::drovik
