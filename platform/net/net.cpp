/*
 * Translates Linux socket errors to Winsock numbers, reads and writes IPv4 texts, and runs a
 * non-blocking TCP client whose waits are bounded by the process clock. A caller connects, waits
 * for writability to learn how the connect ended, then sends and receives. Both wait methods go
 * through waitFor() and so through pollOnClock(), as does sendAll() when the send buffer is full.
 * The client's methods share the descriptor and lastError_.
 */
#include "platform/net/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <fmt/format.h>

#include "platform/clock/clock.h"

namespace vor::net {

// Several errnos may share one number, so the mapping cannot be reversed. Zero maps to kWsaOk, so
// a caller that knows something failed but holds a zero error must substitute one itself.
int wsaFromErrno(int err) {
  switch (err) {
    case 0: return kWsaOk;
    case EINTR: return kWsaEINTR;
    case EACCES: case EPERM: return kWsaEACCES;
    case EFAULT: return kWsaEFAULT;
    case EINVAL: return kWsaEINVAL;
    case EMFILE: case ENFILE: return kWsaEMFILE;
    // EWOULDBLOCK is the same value as EAGAIN on Linux; a case of its own would not compile.
    case EAGAIN: return kWsaEWOULDBLOCK;
    case EINPROGRESS: return kWsaEWOULDBLOCK;  // a pending connect, as Winsock reports it
    case EALREADY: return kWsaEALREADY;
    case ENOTSOCK: case EBADF: return kWsaENOTSOCK;
    case EMSGSIZE: return kWsaEMSGSIZE;
    case EADDRINUSE: return kWsaEADDRINUSE;
    case EADDRNOTAVAIL: return kWsaEADDRNOTAVAIL;
    case ENETDOWN: return kWsaENETDOWN;
    case ENETUNREACH: return kWsaENETUNREACH;
    case ENETRESET: return kWsaENETRESET;
    case ECONNABORTED: return kWsaECONNABORTED;
    case ECONNRESET: case EPIPE: return kWsaECONNRESET;
    case ENOBUFS: case ENOMEM: return kWsaENOBUFS;
    case EISCONN: return kWsaEISCONN;
    case ENOTCONN: return kWsaENOTCONN;
    case ESHUTDOWN: return kWsaESHUTDOWN;
    case ETIMEDOUT: return kWsaETIMEDOUT;
    case ECONNREFUSED: return kWsaECONNREFUSED;
    case EHOSTDOWN: return kWsaEHOSTDOWN;
    case EHOSTUNREACH: return kWsaEHOSTUNREACH;
    default: return kWsaEINVAL;
  }
}

std::string wsaName(int wsa) {
  switch (wsa) {
    case kWsaEINTR: return "WSAEINTR";
    case kWsaEACCES: return "WSAEACCES";
    case kWsaEFAULT: return "WSAEFAULT";
    case kWsaEINVAL: return "WSAEINVAL";
    case kWsaEMFILE: return "WSAEMFILE";
    case kWsaEWOULDBLOCK: return "WSAEWOULDBLOCK";
    case kWsaEINPROGRESS: return "WSAEINPROGRESS";
    case kWsaEALREADY: return "WSAEALREADY";
    case kWsaENOTSOCK: return "WSAENOTSOCK";
    case kWsaEMSGSIZE: return "WSAEMSGSIZE";
    case kWsaEADDRINUSE: return "WSAEADDRINUSE";
    case kWsaEADDRNOTAVAIL: return "WSAEADDRNOTAVAIL";
    case kWsaENETDOWN: return "WSAENETDOWN";
    case kWsaENETUNREACH: return "WSAENETUNREACH";
    case kWsaENETRESET: return "WSAENETRESET";
    case kWsaECONNABORTED: return "WSAECONNABORTED";
    case kWsaECONNRESET: return "WSAECONNRESET";
    case kWsaENOBUFS: return "WSAENOBUFS";
    case kWsaEISCONN: return "WSAEISCONN";
    case kWsaENOTCONN: return "WSAENOTCONN";
    case kWsaESHUTDOWN: return "WSAESHUTDOWN";
    case kWsaETIMEDOUT: return "WSAETIMEDOUT";
    case kWsaECONNREFUSED: return "WSAECONNREFUSED";
    case kWsaEHOSTDOWN: return "WSAEHOSTDOWN";
    case kWsaEHOSTUNREACH: return "WSAEHOSTUNREACH";
    case kWsaHOST_NOT_FOUND: return "WSAHOST_NOT_FOUND";
    // Zero has no case either, so kWsaOk comes out as "WSA0".
    default: return fmt::format("WSA{}", wsa);
  }
}

// `address` is written only on success and `why` only on refusal, so a caller's earlier value
// survives a bad text.
bool parseIPv4(std::string_view text, std::uint32_t& address, std::string* why) {
  auto refuse = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  // Bytes outside printable ASCII are spelt out, a line feed as \x0A, so the reason stays readable
  // on one line.
  auto shown = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7F ? std::string(1, c) : fmt::format("\\x{:02X}", u);
  };
  std::uint32_t value = 0;
  std::size_t start = 0;
  for (int group = 0; group < 4; ++group) {
    // The last group takes all the remaining text, so anything trailing is refused by the checks
    // below: "1.2.3.4.5" leaves "4.5", which holds a point.
    const std::size_t end = group < 3 ? text.find('.', start) : text.size();
    if (end == std::string_view::npos) return refuse("it needs four groups separated by points");
    const std::string_view g = text.substr(start, end - start);
    if (group == 3 && g.find('.') != std::string_view::npos) return refuse("it needs four groups separated by points");
    // The limit of three digits also keeps `part` at 999 or less, so it cannot overflow.
    if (g.empty() || g.size() > 3) return refuse(fmt::format("group {} must have one to three digits", group + 1));
    unsigned part = 0;
    for (char c : g) {
      if (c < '0' || c > '9') return refuse(fmt::format("group {} holds '{}', not a digit", group + 1, shown(c)));
      part = part * 10 + static_cast<unsigned>(c - '0');
    }
    if (part > 255) return refuse(fmt::format("group {} is {}, above 255", group + 1, part));
    value = (value << 8) | part;
    start = end + 1;
  }
  address = value;
  return true;
}

std::string formatIPv4(std::uint32_t address) {
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
}

TcpClient::~TcpClient() { close(); }

void TcpClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int TcpClient::open() {
  close();
  // Non-blocking lets connect() return at once and makes a full send buffer show as EAGAIN, which
  // sendAll() relies on.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return lastError_ = wsaFromErrno(errno);
  // Turns off the delay that gathers small writes into larger segments. The result is not checked,
  // so a failure here does not fail open().
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return lastError_ = 0;
}

int TcpClient::connect(const std::string& address, std::uint16_t port) {
  std::uint32_t ip = 0;
  if (!parseIPv4(address, ip)) {
    // An unreadable address also closes a socket opened earlier, so isOpen() is false after this
    // failure as after a refused connect.
    close();
    return lastError_ = kWsaEADDRNOTAVAIL;
  }
  if (fd_ < 0 && open() != 0) return lastError_;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(ip);
  // Zero does not yet mean connected: with EINPROGRESS the outcome is known only after
  // waitWritable().
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 || errno == EINPROGRESS)
    return lastError_ = 0;
  lastError_ = wsaFromErrno(errno);
  close();
  return lastError_;
}

int pollOnClock(pollfd& p, std::chrono::milliseconds timeout) {
  auto& clock = vor::clock::Clock::current();
  const auto deadline = clock.steadyNow() + timeout;
  if (&clock == &vor::clock::Clock::system()) {
    for (;;) {
      const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.steadyNow());
      // 120 ms is waited as slices of about 50, 50 and 20 ms. The lower clamp keeps a negative
      // remainder from reaching poll(), which would take it as a wait without end.
      const int slice = static_cast<int>(std::clamp<std::int64_t>(remaining.count(), 0, 50));
      const int n = ::poll(&p, 1, slice);
      if (n < 0 && errno == EINTR) continue;
      if (n != 0) return n;
      // Checked after the poll, so a zero timeout still looks at the descriptor once.
      if (clock.steadyNow() >= deadline) return 0;
    }
  }
  // Simulated time: the wait is the clock's, each look at the descriptor
  // returns at once.
  int n = 0;
  // errno is kept from the last look and put back at the end, since the clock's own waiting may
  // change it in between.
  int err = 0;
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // An error ends the wait just as readiness does, because the predicate only asks for a non-zero
  // result. When the time runs out, `n` still holds the 0 of the last look.
  clock.waitFor(lock, cv, deadline - clock.steadyNow(), [&] {
    do n = ::poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    err = errno;
    return n != 0;
  });
  if (n < 0) errno = err;
  return n;
}

Wait TcpClient::waitFor(short events, std::chrono::milliseconds timeout) {
  if (fd_ < 0) {
    lastError_ = kWsaENOTSOCK;
    return Wait::Failed;
  }
  pollfd p{fd_, events, 0};
  const int n = pollOnClock(p, timeout);
  if (n < 0) {
    lastError_ = wsaFromErrno(errno);
    return Wait::Failed;
  }
  if (n == 0) return Wait::TimedOut;
  // poll() reports these two even when not asked for. SO_ERROR tells the cause and is cleared by
  // reading it; if it holds none, the descriptor itself is taken to be bad.
  if (p.revents & (POLLERR | POLLNVAL)) {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    lastError_ = err ? wsaFromErrno(err) : kWsaENOTSOCK;
    return Wait::Failed;
  }
  // Only a wait for writing fails on a hang-up. A wait for reading reports Ready, so the caller
  // can still fetch the data left and then see the close.
  if ((events & POLLOUT) && (p.revents & POLLHUP)) {
    // A connect refused or reset before it finished.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    lastError_ = wsaFromErrno(err ? err : ECONNRESET);
    return Wait::Failed;
  }
  return Wait::Ready;
}

// Writability only shows that a connect has ended, not how, so Ready is returned only once
// SO_ERROR is found empty.
Wait TcpClient::waitWritable(std::chrono::milliseconds timeout) {
  Wait w = waitFor(POLLOUT, timeout);
  if (w == Wait::Ready) {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err) {
      lastError_ = wsaFromErrno(err);
      return Wait::Failed;
    }
  }
  return w;
}

Wait TcpClient::waitReadable(std::chrono::milliseconds timeout) { return waitFor(POLLIN, timeout); }

// `sent` carries the progress over partial sends: if 600 of 1000 bytes are taken, the next call
// offers the 400 from offset 600. After an error some bytes may already have gone out, and the
// caller is not told how many. Empty data succeeds without touching the socket.
int TcpClient::sendAll(std::span<const std::uint8_t> data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, reported as 10054, instead of
    // a SIGPIPE that would by default end the process.
    ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      // The socket is non-blocking underneath; a full send buffer waits
      // (bounded) for room rather than failing.
      Wait w = waitFor(POLLOUT, std::chrono::seconds(30));
      // The 30 seconds bound each stall, not the whole transfer; every wait that ends in Ready
      // starts afresh.
      if (w == Wait::Ready) continue;
      // waitFor() sets lastError_ when it fails but not on a time-out, so the number is supplied
      // here; otherwise an old value, perhaps 0, would be returned.
      if (w == Wait::TimedOut) lastError_ = kWsaETIMEDOUT;
      return lastError_;
    }
    return lastError_ = wsaFromErrno(errno);
  }
  return lastError_ = 0;
}

// Does not wait: with nothing queued it returns -1 and 10035, so waitReadable() belongs before it.
long TcpClient::receive(std::span<std::uint8_t> buffer) {
  for (;;) {
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    lastError_ = wsaFromErrno(errno);
    return -1;
  }
}

}  // namespace vor::net
