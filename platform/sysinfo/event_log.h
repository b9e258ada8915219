// The event log of the suite's services and servers: entries go to the
// system log (syslog, facility user) under the source's name, with the
// Windows event type turned into a syslog severity.
#pragma once

#include <string>
#include <string_view>

namespace vor::sysinfo {

// The Windows event types the programs report with.
enum class EventType : int {
  Success = 0,
  Error = 1,
  Warning = 2,
  Information = 4,
  AuditSuccess = 8,
  AuditFailure = 16,
};

// Syslog severity of an event type: Error 3, Warning and AuditFailure 4,
// AuditSuccess 5 (notice), Success and Information 6. Unknown numbers count
// as Information.
int severityOf(EventType type);

// Writes one entry, "<PRI>Mmm dd hh:mm:ss SOURCE[PID]: TEXT" as syslog(3)
// sends it (local time of the process clock). The source becomes the tag:
// blanks, colons, brackets and control characters in it turn into "_", and
// an empty source is "Vor". False when the system log could not be reached
// (no syslog socket); the entry is then lost, as with syslog(3).
bool reportEvent(std::string_view source, EventType type, std::string_view text);

// The datagram or stream socket entries go to: /dev/log unless a test points
// elsewhere; an empty path restores /dev/log.
void setEventLogSocket(std::string path);

}  // namespace vor::sysinfo
