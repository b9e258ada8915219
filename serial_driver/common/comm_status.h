// What the serial port driver and its dialogs share: the driver's status
// codes and their texts, the reading of a port's flow control bits as one of
// the three flow settings operators choose from, and the settings holder a
// dialog fills for the driver.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock/clock.h"
#include "platform/serial/comm.h"

namespace vor::serialdriver {

// Status codes of the driver's members.
inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kSendAccepted = 1;
inline constexpr std::int32_t kSendPortClosed = -1;
inline constexpr std::int32_t kNotInitialized = -100;
inline constexpr std::int32_t kOpenFailed = -101;
inline constexpr std::int32_t kAlreadyInitialized = -102;
inline constexpr std::int32_t kReadTimeoutsFailed = -110;
inline constexpr std::int32_t kWriteTimeoutsFailed = -111;
inline constexpr std::int32_t kNoPortName = -112;
inline constexpr std::int32_t kBufferSetupFailed = -113;
inline constexpr std::int32_t kGetStateFailed = -114;
inline constexpr std::int32_t kSetStateFailed = -115;
inline constexpr std::int32_t kGetPropertiesFailed = -116;
inline constexpr std::int32_t kNotSetUp = -117;
inline constexpr std::int32_t kAlreadyOpen = -118;

// The text of a status code, with the last system error appended where the
// text ends in "Return code-" ("...Return code-2").
std::string statusDescription(std::int32_t code, std::uint32_t lastSystemError);

// Flow control settings: 0 Xon/Xoff, 1 hardware, 2 none, 3 anything else.
// Only fOutxCtsFlow, fOutX, fInX and fRtsControl decide.
inline constexpr std::int32_t kFlowXonXoff = 0;
inline constexpr std::int32_t kFlowHardware = 1;
inline constexpr std::int32_t kFlowNone = 2;
inline constexpr std::int32_t kFlowBad = 3;
std::int32_t classifyFlow(const serial::Dcb& dcb);
// "Xon/Xoff", "hardware", "none", "BAD SETTING".
std::string flowText(std::int32_t flow);
// Sets the four deciding fields for 0-2 (others stay); 3 and above change
// nothing.
void setFlow(serial::Dcb& dcb, std::int32_t flow);

// "03/14/01 02:05:09 PM": local time on the suite's clock, as the driver
// stamps its flow control reports.
std::string timeStamp(clock::WallTime when);

// What a dialog call hands back to the driver (one per call), with the
// values it starts with.
struct PortSettings {
  std::int32_t baudRate = 1200;
  std::uint8_t dataBits = 0;
  std::uint8_t stopBits = 7;
  std::uint8_t parity = 0;
  std::string portName = "COM1";
  std::int32_t flowControl = 0;
  serial::CommTimeouts timeouts{};
  // The port whose settings the line values above were read from; empty
  // while none could be read. The driver takes the line values only when
  // they belong to the port the dialog ended on.
  std::string settingsOf;
};

}  // namespace vor::serialdriver
