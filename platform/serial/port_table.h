// Which device a port name stands for, and the port state that outlives an
// open, both in the machine hive:
//
//   HKLM\SOFTWARE\BRAKMOOR\Vor\SerialPorts\COMn
//     Device    REG_SZ      device path ("/dev/ttyUSB0"); default for COM1..COM8
//                           is /dev/ttyS0../dev/ttyS7
//     DCB       REG_BINARY  the port's settings, the 28-byte Windows DCB
//     Timeouts  REG_BINARY  the port's time-outs, five 32-bit numbers
//     XmodemLimitKB REG_DWORD the largest file the serial driver's XMODEM
//                           receive takes on the port, in kilobytes; unset
//                           or 0: 16 MiB (serial_driver/pinwick/vek_comm.h)
//
// Windows keeps a port's settings and time-outs in its driver from one open
// to the next; here they are kept in the hive, so that they also survive the
// process and every program of the suite sees the same port state. A port
// never set has the node defaults (comm.h). A value of the wrong size reads
// as not set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/serial/comm.h"
#include "platform/settings/settings.h"

namespace vor::serial {

inline constexpr std::string_view kPortsKey = "SOFTWARE\\BRAKMOOR\\Vor\\SerialPorts";

// "COM<n>" for a port name (any case, n 1..255 without leading zeros);
// nullopt for anything else ("COM0", "", "/dev/ttyS0", "\\\\.\\COM1").
std::optional<std::string> canonicalPortName(std::string_view name);

// The device of a port: its Device value, or /dev/ttyS<n-1> for COM1..COM8.
// nullopt for a name that is no port or a port with no device.
std::optional<std::string> devicePath(std::string_view portName);
// Maps a port to a device (setup and tests).
settings::Result setDevicePath(std::string_view portName, std::string_view device);

struct KeptState {
  Dcb dcb;
  CommTimeouts timeouts;
  bool dcbKept = false;       // false: the node default
  bool timeoutsKept = false;
};
KeptState loadKeptState(std::string_view portName);
settings::Result keepDcb(std::string_view portName, const Dcb& dcb);
settings::Result keepTimeouts(std::string_view portName, const CommTimeouts& timeouts);

}  // namespace vor::serial
