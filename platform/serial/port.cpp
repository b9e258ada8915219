/*
 * Opens a tty, locks it, sets it from a DCB and then moves bytes over it with non-blocking calls,
 * turning errno values into Windows error codes. Settings go through applyToDevice, both when open
 * restores the kept record and when setState changes it; the copies in dcb_ and timeouts_ answer
 * the getters. read and write try the descriptor first and sleep in waitDevice when it has nothing
 * to give or take, so that an abort event or a deadline can end them. write and flush set
 * txEmpty_, and waitEvent resets it when it reports EV_TXEMPTY. Calls that need the device refuse
 * a negative fd_ with kErrorInvalidHandle.
 */
#include "platform/serial/port.h"

// The kernel's termios2 (any baud rate) clashes with glibc's <termios.h>,
// so this library speaks to the tty with ioctls alone and never includes it.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/serial/port_table.h"

namespace vor::serial {
namespace {

struct BaudCode {
  std::uint32_t rate;
  unsigned int code;
};
// Rates that have a Bxxx constant. applyToDevice searches by exact rate, so a rate missing here
// still works, through BOTHER.
constexpr BaudCode kBaudCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

using SteadyTime = clock::SteadyTime;

// How long a wait on the suite's clock may sleep in one go, so that a test's
// manual clock is seen moving.
constexpr std::chrono::milliseconds kClockSlice{100};

enum class Ready { Device, Aborted, TimedOut, Failed };

// Waits for `events` on `fd` or for `abort`, until `deadline` on the suite's
// clock (none: for ever).
Ready waitDevice(int fd, short events, const Event* abort, std::optional<SteadyTime> deadline, short* revents,
                 int* error) {
  // Sleeps in slices and reads the suite's clock again before each one: with 250 ms left on a
  // clock that runs normally, the polls get 100, 100 and 50. Without a deadline ms stays -1 and
  // poll sleeps until something happens.
  auto& clk = clock::Clock::current();
  for (;;) {
    int ms = -1;
    if (deadline) {
      const auto now = clk.steadyNow();
      if (now >= *deadline) return Ready::TimedOut;
      // Rounded up: 0.3 ms left would otherwise become a poll of 0 ms, and the loop would spin
      // until the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
      ms = static_cast<int>(std::min(left, kClockSlice).count());
    }
    pollfd fds[2] = {{fd, events, 0}, {abort ? abort->fd() : -1, POLLIN, 0}};
    const int r = ::poll(fds, abort ? 2 : 1, ms);
    if (r < 0) {
      // The deadline is a point in time, so starting again after a signal does not lengthen the
      // wait.
      if (errno == EINTR) continue;
      *error = errno;
      return Ready::Failed;
    }
    // When both are ready in the same poll, the abort wins. When the slice merely ran out, both
    // revents are 0 and the loop goes back to the deadline check.
    if (abort && (fds[1].revents & POLLIN)) return Ready::Aborted;
    if (fds[0].revents) {
      *revents = fds[0].revents;
      return Ready::Device;
    }
  }
}

// 0 means no time-out at all, as in COMMTIMEOUTS, and not a deadline that has already passed.
std::optional<SteadyTime> deadlineAfter(std::uint64_t ms) {
  if (ms == 0) return std::nullopt;
  return clock::Clock::current().steadyNow() + std::chrono::milliseconds(ms);
}

// A failed ioctl counts as an empty queue, so flush ends instead of looping on a device that has
// gone.
std::uint32_t queued(int fd, unsigned long request) {
  int n = 0;
  if (::ioctl(fd, request, &n) != 0 || n < 0) return 0;
  return static_cast<std::uint32_t>(n);
}

}  // namespace

Port::Port() = default;

Port::~Port() { close(); }

Error Port::open(std::string_view portName) {
  close();
  const auto canonical = canonicalPortName(portName);
  if (!canonical) return kErrorFileNotFound;
  const auto device = devicePath(*canonical);
  if (!device) return kErrorFileNotFound;

  // O_NONBLOCK keeps the open from waiting for a carrier and makes read and write give EAGAIN,
  // which leaves the waiting to poll. O_NOCTTY stops the line from becoming the process's
  // controlling terminal. O_CLOEXEC matters for the lock: a program started from here would
  // otherwise inherit the descriptor and keep the flock after close().
  const int fd = ::open(device->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errorFromErrno(errno);
  // The error is worked out by the caller before this runs, so the ::close here cannot overwrite
  // the errno it came from.
  auto fail = [fd](Error e) {
    ::close(fd);
    return e;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errorFromErrno(errno));
  if (!S_ISCHR(st.st_mode)) return fail(kErrorInvalidFunction);
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return fail(kErrorInvalidFunction);
  // Locked before any setting is touched, so a port that another open holds is not reconfigured
  // under it. LOCK_NB makes a held port fail at once.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? kErrorAccessDenied : errorFromErrno(errno));

  // Set before applyToDevice, which works on fd_. From here on a failure has to go through
  // close(), which also clears the names.
  fd_ = fd;
  name_ = *canonical;
  device_ = *device;
  KeptState kept = loadKeptState(name_);
  // A kept record the device cannot take (written by hand, say) is not worth
  // a port that cannot be opened.
  if (checkDcb(kept.dcb) != kOk) kept.dcb = nodeDefaultDcb();
  if (const Error e = applyToDevice(kept.dcb); e != kOk) {
    close();
    return e;
  }
  dcb_ = kept.dcb;
  timeouts_ = kept.timeouts;
  // The event lives as long as the object, so a set left from an earlier open would be reported as
  // this port's EV_TXEMPTY.
  txEmpty_.reset();
  return kOk;
}

void Port::close() {
  if (fd_ < 0) return;
  ::close(fd_);  // also releases the flock
  fd_ = -1;
  name_.clear();
  device_.clear();
}

Error Port::applyToDevice(const Dcb& d) {
  termios2 t{};
  if (::ioctl(fd_, TCGETS2, &t) != 0) return errorFromErrno(errno);
  // The four flag words are built from nothing, not added to what TCGETS2 read: echo, line
  // editing, signal keys or newline mapping left by another program would alter binary data.
  // IGNBRK drops a break instead of delivering it as a zero byte.
  t.c_iflag = IGNBRK;
  if (d.fParity && d.Parity != NOPARITY) t.c_iflag |= INPCK;
  if (d.fOutX) t.c_iflag |= IXON;
  if (d.fInX) t.c_iflag |= IXOFF;
  t.c_oflag = 0;
  t.c_lflag = 0;
  // CREAD turns the receiver on. CLOCAL ignores the carrier line, so a device that does not drive
  // it is not taken for hung up.
  tcflag_t c = CREAD | CLOCAL;
  switch (d.ByteSize) {
    case 5: c |= CS5; break;
    case 6: c |= CS6; break;
    case 7: c |= CS7; break;
    default: c |= CS8; break;
  }
  switch (d.Parity) {
    case ODDPARITY: c |= PARENB | PARODD; break;
    case EVENPARITY: c |= PARENB; break;
    // CMSPAR makes the parity bit constant: 1 together with PARODD (mark), 0 without it (space).
    case MARKPARITY: c |= PARENB | PARODD | CMSPAR; break;
    case SPACEPARITY: c |= PARENB | CMSPAR; break;
    default: break;
  }
  if (d.StopBits != ONESTOPBIT) c |= CSTOPB;
  if (d.fOutxCtsFlow || d.fRtsControl == RTS_CONTROL_HANDSHAKE) c |= CRTSCTS;
  const auto* code = std::find_if(std::begin(kBaudCodes), std::end(kBaudCodes),
                                  [&](const BaudCode& b) { return b.rate == d.BaudRate; });
  // 9600 is found and gives B9600; 14400 is not in the table, so BOTHER tells the kernel to take
  // the number from c_ispeed and c_ospeed.
  c |= code != std::end(kBaudCodes) ? code->code : BOTHER;
  t.c_cflag = c;
  t.c_ispeed = t.c_ospeed = d.BaudRate;
  // With VMIN 1 an empty queue gives EAGAIN on the non-blocking descriptor, which leaves a return
  // of 0 to mean a hang-up. read depends on that difference.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  t.c_cc[VSTART] = d.XonChar;
  t.c_cc[VSTOP] = d.XoffChar;
  if (::ioctl(fd_, TCSETS2, &t) != 0) return errorFromErrno(errno);

  // The modem lines follow the DTR and RTS controls; a pty has none, which
  // is no failure of the settings.
  const int dtr = TIOCM_DTR, rts = TIOCM_RTS;
  ::ioctl(fd_, d.fDtrControl == DTR_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &dtr);
  // Under handshake the driver moves RTS itself through CRTSCTS, so it is left alone here.
  if (d.fRtsControl != RTS_CONTROL_HANDSHAKE)
    ::ioctl(fd_, d.fRtsControl == RTS_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &rts);
  return kOk;
}

Error Port::getState(Dcb& out) const {
  if (fd_ < 0) return kErrorInvalidHandle;
  out = dcb_;
  return kOk;
}

Error Port::setState(const Dcb& dcb) {
  if (fd_ < 0) return kErrorInvalidHandle;
  if (const Error e = checkDcb(dcb); e != kOk) return e;
  // The order decides what a failure leaves behind: a refused record changes neither dcb_ nor the
  // hive, while a failed hive write comes after the device and dcb_ have taken the new settings.
  if (const Error e = applyToDevice(dcb); e != kOk) return e;
  dcb_ = dcb;
  const auto r = keepDcb(name_, dcb);
  return r == settings::kSuccess ? kOk : static_cast<Error>(r);
}

Error Port::getTimeouts(CommTimeouts& out) const {
  if (fd_ < 0) return kErrorInvalidHandle;
  out = timeouts_;
  return kOk;
}

Error Port::setTimeouts(const CommTimeouts& timeouts) {
  if (fd_ < 0) return kErrorInvalidHandle;
  // The one combination Windows refuses.
  if (timeouts.ReadIntervalTimeout == MAXDWORD && timeouts.ReadTotalTimeoutMultiplier == MAXDWORD &&
      timeouts.ReadTotalTimeoutConstant == MAXDWORD)
    return kErrorInvalidParameter;
  timeouts_ = timeouts;
  const auto r = keepTimeouts(name_, timeouts);
  return r == settings::kSuccess ? kOk : static_cast<Error>(r);
}

Error Port::setupComm(std::uint32_t, std::uint32_t) { return fd_ < 0 ? kErrorInvalidHandle : kOk; }

Error Port::getProperties(CommProp& out) const {
  if (fd_ < 0) return kErrorInvalidHandle;
  out = CommProp{};
  out.PacketLength = 64;     // sizeof(COMMPROP)
  out.PacketVersion = 2;
  out.ServiceMask = 1;       // SP_SERIALCOMM
  out.MaxTxQueue = 0;        // no fixed maximum
  out.MaxRxQueue = 0;
  out.MaxBaud = 0x10000000;  // BAUD_USER: any rate
  out.ProvSubType = 1;       // PST_RS232
  // PCF_RTSCTS | PCF_PARITY_CHECK | PCF_XONXOFF | PCF_SETXCHAR |
  // PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS
  out.ProvCapabilities = 0x02 | 0x08 | 0x10 | 0x20 | 0x40 | 0x80;
  out.CurrentTxQueue = 4096;  // the tty layer's buffers
  out.CurrentRxQueue = 4096;
  return kOk;
}

Error Port::purge(std::uint32_t flags) {
  if (fd_ < 0) return kErrorInvalidHandle;
  const bool rx = flags & PURGE_RXCLEAR, tx = flags & PURGE_TXCLEAR;
  if (!rx && !tx) return kOk;
  // The TCFLSH argument names the queue to drop: both, input only or output only. With neither
  // flag the call has returned above.
  if (::ioctl(fd_, TCFLSH, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) != 0) return errorFromErrno(errno);
  return kOk;
}

Error Port::clearError(std::uint32_t* errors, std::uint32_t* inQueue, std::uint32_t* outQueue) {
  if (fd_ < 0) return kErrorInvalidHandle;
  if (errors) *errors = 0;
  if (inQueue) *inQueue = queued(fd_, FIONREAD);
  if (outQueue) *outQueue = queued(fd_, TIOCOUTQ);
  return kOk;
}

Error Port::escape(std::uint32_t function) {
  if (fd_ < 0) return kErrorInvalidHandle;
  int bits = 0;
  unsigned long request = 0;
  switch (function) {
    case SETDTR: bits = TIOCM_DTR; request = TIOCMBIS; break;
    case CLRDTR: bits = TIOCM_DTR; request = TIOCMBIC; break;
    case SETRTS: bits = TIOCM_RTS; request = TIOCMBIS; break;
    case CLRRTS: bits = TIOCM_RTS; request = TIOCMBIC; break;
    default: return kErrorInvalidParameter;
  }
  // A device without modem lines answers EINVAL or ENOTTY, which is told apart from a real I/O
  // failure.
  if (::ioctl(fd_, request, &bits) != 0) return errno == EINVAL || errno == ENOTTY ? kErrorInvalidFunction : errorFromErrno(errno);
  return kOk;
}

Port::Io Port::read(void* buffer, std::size_t size, const Event* abort) {
  Io io;
  if (fd_ < 0) {
    io.error = kErrorInvalidHandle;
    return io;
  }
  if (size == 0) return io;
  auto* out = static_cast<std::uint8_t*>(buffer);
  const CommTimeouts& t = timeouts_;
  const bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                         t.ReadTotalTimeoutConstant == 0;
  // Interval MAXDWORD with multiplier MAXDWORD: return as soon as anything
  // is there, waiting at most the constant for the first byte.
  const bool firstByte = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
                         t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD;
  // The sum is made in 64 bits, because multiplier times size can pass 32. With multiplier 10,
  // constant 500 and size 20 the whole read has 700 ms. Both values 0 leave total empty, which
  // means no limit.
  std::optional<SteadyTime> total;
  if (firstByte)
    total = deadlineAfter(t.ReadTotalTimeoutConstant);
  else if (!immediate)
    total = deadlineAfter(std::uint64_t(t.ReadTotalTimeoutMultiplier) * size + t.ReadTotalTimeoutConstant);
  const bool useInterval = !immediate && !firstByte && t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD;

  // Stays empty until the first bytes arrive, so silence before them is limited by the total
  // alone. Example: interval 50, total 1000, first byte after 300 ms and then nothing; the read
  // ends at 350 ms with kOk and count 1.
  std::optional<SteadyTime> interval;
  for (;;) {
    const ssize_t n = ::read(fd_, out + io.count, size - io.count);
    if (n > 0) {
      io.count += static_cast<std::size_t>(n);
      if (io.count == size || immediate || firstByte) return io;
      if (useInterval) interval = deadlineAfter(t.ReadIntervalTimeout);
      // Reads again before waiting, so bytes already queued are taken without a poll. EAGAIN is
      // what leads on to the wait.
      continue;
    }
    if (n == 0) {
      io.error = kErrorDeviceNotConnected;
      return io;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      // EIO is what a tty gives once its line has hung up or the other end of a pty is closed.
      // Bytes read before it stay in count.
      io.error = errno == EIO ? kErrorDeviceNotConnected : errorFromErrno(errno);
      return io;
    }
    if (immediate) return io;
    std::optional<SteadyTime> deadline = total;
    // The earlier of the two deadlines ends the wait; with neither set, only input, a hang-up or
    // the abort does.
    if (interval && (!deadline || *interval < *deadline)) deadline = interval;
    short revents = 0;
    int err = 0;
    switch (waitDevice(fd_, POLLIN, abort, deadline, &revents, &err)) {
      case Ready::Device: break;  // read tells data from hang-up
      case Ready::TimedOut: return io;
      case Ready::Aborted: io.error = kErrorOperationAborted; return io;
      case Ready::Failed: io.error = errorFromErrno(err); return io;
    }
  }
}

Port::Io Port::write(const void* data, std::size_t size, const Event* abort) {
  Io io;
  if (fd_ < 0) {
    io.error = kErrorInvalidHandle;
    return io;
  }
  const auto* in = static_cast<const std::uint8_t*>(data);
  // One deadline for the whole write, fixed before the first byte goes out; partial writes do not
  // extend it.
  const auto total =
      deadlineAfter(std::uint64_t(timeouts_.WriteTotalTimeoutMultiplier) * size + timeouts_.WriteTotalTimeoutConstant);
  while (io.count < size) {
    const ssize_t n = ::write(fd_, in + io.count, size - io.count);
    if (n > 0) {
      io.count += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      io.error = errno == EIO ? kErrorDeviceNotConnected : errorFromErrno(errno);
      return io;
    }
    short revents = 0;
    int err = 0;
    switch (waitDevice(fd_, POLLOUT, abort, total, &revents, &err)) {
      case Ready::Device:
        // A line that hung up and takes no more output would make poll return at once each time,
        // so it ends the write here.
        if ((revents & (POLLHUP | POLLERR)) && !(revents & POLLOUT)) {
          io.error = kErrorDeviceNotConnected;
          return io;
        }
        break;
      case Ready::TimedOut: io.error = kErrorTimeout; return io;
      case Ready::Aborted: io.error = kErrorOperationAborted; return io;
      case Ready::Failed: io.error = errorFromErrno(err); return io;
    }
  }
  // Reached only when all bytes were handed over. They may still wait in the kernel's queue, and
  // then the event is left for flush to set.
  if (queued(fd_, TIOCOUTQ) == 0) txEmpty_.set();
  return io;
}

Error Port::flush(const Event* abort) {
  if (fd_ < 0) return kErrorInvalidHandle;
  // tcdrain cannot be ended by another thread; watching the queue can.
  while (queued(fd_, TIOCOUTQ) != 0) {
    if (abort) {
      // The abort event doubles as the 2 ms sleep between looks at the queue, so setting it ends
      // the flush without delay.
      if (abort->wait(std::chrono::milliseconds(2))) return kErrorOperationAborted;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  txEmpty_.set();
  return kOk;
}

Error Port::waitEvent(std::uint32_t mask, std::uint32_t& events, const Event* abort) {
  events = 0;
  if (fd_ < 0) return kErrorInvalidHandle;
  for (;;) {
    // poll skips an entry whose descriptor is -1, which keeps the three positions fixed whatever
    // the mask asks for. The device stays in the set even with events 0, since poll reports
    // hang-ups and errors unasked.
    pollfd fds[3] = {{fd_, static_cast<short>((mask & EV_RXCHAR) ? POLLIN : 0), 0},
                     {(mask & EV_TXEMPTY) ? txEmpty_.fd() : -1, POLLIN, 0},
                     {abort ? abort->fd() : -1, POLLIN, 0}};
    const int r = ::poll(fds, 3, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errorFromErrno(errno);
    }
    if (fds[2].revents & POLLIN) return kErrorOperationAborted;
    if (fds[1].revents & POLLIN) {
      // Taken back as it is reported, so one emptied queue gives one EV_TXEMPTY.
      txEmpty_.reset();
      events |= EV_TXEMPTY;
    }
    const short dev = fds[0].revents;
    if (dev & (POLLHUP | POLLERR | POLLNVAL)) {
      // Input still queued is delivered before the hang-up is told.
      if ((mask & EV_RXCHAR) && queued(fd_, FIONREAD) > 0) {
        events |= EV_RXCHAR;
        return kOk;
      }
      // An EV_TXEMPTY already taken back above would be lost if the hang-up were returned now. The
      // next call finds the hang-up again.
      if (events) return kOk;
      return kErrorDeviceNotConnected;
    }
    if (dev & POLLIN) events |= EV_RXCHAR;
    if (events) return kOk;
  }
}

Error Port::waitInput(std::chrono::milliseconds timeout, const Event* abort) {
  if (fd_ < 0) return kErrorInvalidHandle;
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {abort ? abort->fd() : -1, POLLIN, 0}};
    const int r = ::poll(fds, 2, static_cast<int>(timeout.count()));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errorFromErrno(errno);
    }
    if (r == 0) return kErrorTimeout;
    if (fds[1].revents & POLLIN) return kErrorOperationAborted;
    // Looked at before the hang-up flags, so that the last bytes of a line that has gone can still
    // be read.
    if (queued(fd_, FIONREAD) > 0) return kOk;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return kErrorDeviceNotConnected;
    return kOk;
  }
}

}  // namespace vor::serial
