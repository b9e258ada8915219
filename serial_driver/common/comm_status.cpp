/*
 * Turns status codes, flow settings and times into display text, and translates between a port's
 * control block and one flow number. classifyFlow reads four fields of the block and setFlow
 * writes the same four, so a setting of 0 to 2 written by one is read back unchanged by the other.
 * The functions keep no state between calls.
 */
#include "serial_driver/common/comm_status.h"

#include <fmt/format.h>

#include "platform/values/dates.h"
#include "platform/values/format.h"

namespace vor::serialdriver {

// Codes without a case, among them 0, 1, -1 and the timeout failures -110 and -111, get the
// default text. 234 and 997 are system error numbers, not driver codes.
std::string statusDescription(std::int32_t code, std::uint32_t lastSystemError) {
  // Printed as signed: 0xFFFFFFFF shows as -1.
  auto withError = [&](const char* text) { return fmt::format("{}{}", text, static_cast<std::int32_t>(lastSystemError)); };
  switch (code) {
    case kNotInitialized: return "Comm Port not initialized";
    case kOpenFailed: return withError("Create file returned invalid file handle. Return code-");
    case kAlreadyInitialized: return "Comm Port already initialized";
    case kNoPortName: return "Comm Port argument not defined or is invalid.";
    case kBufferSetupFailed: return withError("Comm buffer size setup failed. Return code-");
    case kGetStateFailed: return withError("GetCommState WIN32 API failed. Return code-");
    case kSetStateFailed: return withError("SetCommState WIN32 API failed. Return code-");
    case kGetPropertiesFailed: return withError("GetCommProperties WIN32 API failed. Return code-");
    case kNotSetUp: return "Comm Port not setup or OpenConnection failed.";
    case kAlreadyOpen: return "Comm Port already open.";
    case 234: return "ERROR_MORE_DATA";
    case 997: return "ERROR_IO_PENDING";
    default: return "NO MATCHING DESCRIPTION";
  }
}

std::int32_t classifyFlow(const serial::Dcb& d) {
  // All four fields must match at once. CTS flow on together with fOutX, for example, fits none of
  // the three patterns and ends as kFlowBad.
  const auto is = [&](std::uint32_t cts, std::uint32_t outX, std::uint32_t inX, std::uint32_t rts) {
    return d.fOutxCtsFlow == cts && d.fOutX == outX && d.fInX == inX && d.fRtsControl == rts;
  };
  if (is(0, 1, 1, serial::RTS_CONTROL_ENABLE)) return kFlowXonXoff;
  if (is(1, 0, 0, serial::RTS_CONTROL_HANDSHAKE)) return kFlowHardware;
  if (is(0, 0, 0, serial::RTS_CONTROL_ENABLE)) return kFlowNone;
  return kFlowBad;
}

std::string flowText(std::int32_t flow) {
  switch (flow) {
    case kFlowXonXoff: return "Xon/Xoff";
    case kFlowHardware: return "hardware";
    case kFlowNone: return "none";
    default: return "BAD SETTING";
  }
}

void setFlow(serial::Dcb& d, std::int32_t flow) {
  switch (flow) {
    case kFlowXonXoff:
      d.fOutxCtsFlow = 0, d.fOutX = 1, d.fInX = 1, d.fRtsControl = serial::RTS_CONTROL_ENABLE;
      break;
    case kFlowHardware:
      d.fOutxCtsFlow = 1, d.fOutX = 0, d.fInX = 0, d.fRtsControl = serial::RTS_CONTROL_HANDSHAKE;
      break;
    case kFlowNone:
      d.fOutxCtsFlow = 0, d.fOutX = 0, d.fInX = 0, d.fRtsControl = serial::RTS_CONTROL_ENABLE;
      break;
    default: break;
  }
}

std::string timeStamp(clock::WallTime when) {
  const auto parts = values::fromOleDate(values::oleFromTimePoint(when));
  // Both halves come from one set of parts, so date and time cannot fall on different sides of
  // midnight.
  return values::formatDateParts(parts, "MM/dd/yy") + " " + values::formatTimeParts(parts, "hh':'mm':'ss tt");
}

}  // namespace vor::serialdriver
