// Reads a tty's line settings straight from the kernel (termios2), apart
// from the port code under test, so that tests can check what the device
// was really set to, baud rates without a Bxxx constant included.
#pragma once

#include <cstdint>

namespace vor::serial::testsupport {

struct LineSettings {
  bool ok = false;
  std::uint32_t ispeed = 0, ospeed = 0;
  int dataBits = 0;
  bool parity = false, oddParity = false, markSpace = false, twoStopBits = false;
  bool crtscts = false, ixon = false, ixoff = false, inpck = false, raw = false;
  std::uint8_t startChar = 0, stopChar = 0;
};

LineSettings readLine(int fd);

}  // namespace vor::serial::testsupport
