/*
 * Asks the kernel for the line's state with one ioctl and unpacks its flag words into plain
 * numbers and booleans that tests can compare.
 */
#include "platform/serial/tests/line_probe.h"

// Only the kernel's termios2 here: glibc's <termios.h> cannot share a file
// with it.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace vor::serial::testsupport {

LineSettings readLine(int fd) {
  LineSettings s;
  termios2 t{};
  // On failure, as with a descriptor that is no tty, ok stays false and the speeds stay 0.
  if (::ioctl(fd, TCGETS2, &t) != 0) return s;
  s.ok = true;
  s.ispeed = t.c_ispeed;
  s.ospeed = t.c_ospeed;
  switch (t.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
  }
  s.parity = t.c_cflag & PARENB;
  s.oddParity = t.c_cflag & PARODD;
  s.markSpace = t.c_cflag & CMSPAR;
  s.twoStopBits = t.c_cflag & CSTOPB;
  s.crtscts = t.c_cflag & CRTSCTS;
  s.ixon = t.c_iflag & IXON;
  s.ixoff = t.c_iflag & IXOFF;
  s.inpck = t.c_iflag & INPCK;
  // One flag left on, say ECHO, makes this false.
  s.raw = !(t.c_lflag & (ICANON | ECHO | ISIG)) && !(t.c_oflag & OPOST);
  s.startChar = t.c_cc[VSTART];
  s.stopChar = t.c_cc[VSTOP];
  return s;
}

}  // namespace vor::serial::testsupport
