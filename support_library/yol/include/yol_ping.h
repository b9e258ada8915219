// Yol: ping. YolCPing tells whether a host answers an ICMP echo request,
// trying a given number of times. Each attempt resolves the host name (else
// reads it as a dotted IPv4 address; else the attempt ends sending
// nothing), sends one 44-byte echo request (sequence 0, 1, 2, ... within a
// call) and waits up to one second for the echo reply from that host with
// our identifier and sequence; other packets are passed over. Failed
// attempts are 1000 ms apart.
//
// Datagram ICMP sockets are used where this user may open them, raw ones
// otherwise; a machine that allows neither makes Ping FALSE with the last
// error set to the socket error (10013).
#pragma once

#include <cstdint>
#include <string>

#include "yol_base.h"

class YOL_API YolCPing {
 public:
  YolCPing& operator=(const YolCPing&) = default;
  // TRUE when an attempt was answered; FALSE at once for fewer than 1.
  YOL_BOOL Ping(const std::u16string& host, std::int32_t attempts);
};
