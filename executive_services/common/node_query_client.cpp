/*
 * Runs one request and reply with a node as a straight line of steps, where the first that fails
 * ends the exchange with its step, error and text. The reply is read in two passes into one
 * buffer, first the fixed header and then up to the length it announces. Both passes share one
 * deadline, and on failure the bytes read so far go back with the error.
 */
#include "executive_services/common/node_query_client.h"

#include <sys/socket.h>

#include <fmt/format.h>

#include "platform/clock/clock.h"
#include "platform/net/net.h"

namespace vor::nodequery {
namespace {

constexpr int kWsaEDISCON = 10094;

// Leaves ok false and reply empty; a caller that already holds reply bytes moves them in
// afterwards.
ExchangeResult failure(Step step, int error, std::string detail) {
  ExchangeResult r;
  r.failedStep = step;
  r.error = error;
  r.detail = std::move(detail);
  return r;
}

// Reads until `buffer` holds `want` bytes or `deadline` has passed; a
// closed connection before then is a failure.
ExchangeResult readUpTo(net::TcpClient& socket, std::vector<std::uint8_t>& buffer, std::size_t want,
                        clock::SteadyTime deadline, std::chrono::milliseconds allowed, Step waitStep,
                        Step receiveStep) {
  auto& clock = clock::Clock::current();
  while (buffer.size() < want) {
    // Worked out anew on each pass, so every partial receive shortens the next wait; a deadline
    // already passed gives 0, not a negative wait.
    const auto left =
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.steadyNow()),
                 std::chrono::milliseconds(0));
    switch (socket.waitReadable(left)) {
      // Leaves only the switch; the loop goes on to the receive below.
      case net::Wait::Ready: break;
      case net::Wait::TimedOut:
        return failure(waitStep, net::kWsaETIMEDOUT,
                       fmt::format("reply not complete within {} ms ({} of {} bytes in)", allowed.count(),
                                   buffer.size(), want));
      case net::Wait::Failed:
        return failure(waitStep, socket.lastError(), "wait for reply data failed");
    }
    std::size_t have = buffer.size();
    // Grown so the receive can write straight behind the bytes already held, then trimmed to what
    // came. With 5 of 12 bytes in and 4 received, the size goes 5, 12, 9 and the loop runs again.
    // Stopping at want keeps the header pass from taking body bytes.
    buffer.resize(want);
    long n = socket.receive(std::span<std::uint8_t>(buffer).subspan(have));
    if (n < 0) {
      buffer.resize(have);
      return failure(receiveStep, socket.lastError(), "receive failed");
    }
    buffer.resize(have + static_cast<std::size_t>(n));
    if (n == 0)
      return failure(receiveStep, kWsaEDISCON,
                     fmt::format("node closed the connection after {} of {} bytes", have, want));
  }
  ExchangeResult ok;
  ok.ok = true;
  return ok;
}

}  // namespace

ExchangeResult exchangeWithNode(const std::string& address, const Request& request, const ExchangeOptions& options) {
  net::TcpClient socket;
  if (int err = socket.open(); err != 0) return failure(Step::Socket, err, "cannot create a socket");
  if (int err = socket.connect(address, options.port); err != 0)
    return failure(Step::Connect, err, fmt::format("cannot connect to {} port {}", address, options.port));

  // A connect that returned 0 may still be under way; the socket turning writable marks its end.
  switch (socket.waitWritable(options.writableWait)) {
    case net::Wait::Ready: break;
    case net::Wait::Failed:
      return failure(Step::WritableWait, socket.lastError(), fmt::format("connection to {} failed", address));
    case net::Wait::TimedOut:
      return failure(Step::WritableWait, net::kWsaETIMEDOUT,
                     fmt::format("connection to {} not made within {} ms", address, options.writableWait.count()));
  }

  // Closing must not linger on unsent data.
  linger off{0, 0};
  if (::setsockopt(socket.fd(), SOL_SOCKET, SO_LINGER, &off, sizeof off) != 0)
    return failure(Step::Option, net::wsaFromErrno(errno), "cannot set the don't-linger option");

  if (int err = socket.sendAll(request); err != 0) return failure(Step::Send, err, "sending the request failed");

  ExchangeResult result;
  if (!options.expectReply) {
    result.ok = true;
    return result;
  }

  std::vector<std::uint8_t>& reply = result.reply;
  reply.reserve(kMaxReplySize);
  const auto deadline = clock::Clock::current().steadyNow() + options.readableWait;
  ExchangeResult part =
      readUpTo(socket, reply, kHeaderSize, deadline, options.readableWait, Step::HeaderWait, Step::HeaderReceive);
  if (!part.ok) {
    part.reply = std::move(reply);
    return part;
  }

  // The length may be read only now, as announcedLength needs all 12 header bytes.
  const LengthCheck length = checkAnnouncedLength(announcedLength(reply));
  if (!length.ok) {
    ExchangeResult bad = failure(Step::HeaderReceive, net::kWsaEMSGSIZE, length.error);
    bad.reply = std::move(reply);
    return bad;
  }
  // An announced 6936 leaves 6924 bytes to read; a total of 12 is already in, so the loop does not
  // run and the body is empty.
  part = readUpTo(socket, reply, length.total, deadline, options.readableWait, Step::RestWait, Step::RestReceive);
  if (!part.ok) {
    part.reply = std::move(reply);
    return part;
  }
  result.ok = true;
  return result;
}

}  // namespace vor::nodequery
