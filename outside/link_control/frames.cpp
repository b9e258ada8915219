/*
 * Turns link messages into bytes and back. A frame is an eight-byte header (two magic bytes,
 * version, type, 32-bit payload length) followed by the payload. One table of payload sizes per
 * type serves both directions: appendFrame refuses what falls outside it, and FrameReader::judge
 * applies the same limits to incoming headers. FrameReader::feed keeps state between calls, namely
 * the start of an unfinished frame and the first error, so pieces of one stream must go to one
 * reader in order.
 */
#include "outside/link_control/frames.h"

#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "outside/link_control/link_errors.h"

namespace vor::linkcontrol {
namespace {

// Hello payload: step, eight arguments, ticket, workstation length, text.
constexpr std::size_t kHelloFixedSize = 1 + 8 * 4 + 4 + 1;

// Most significant byte first: 0x01020304 goes out as 01 02 03 04. Every number in a header or
// hello uses this order, and getU32 reverses it.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

std::uint32_t getU32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

// Takes the raw byte because judge calls it with whatever the wire delivered. A value outside the
// enum matches no case and falls through to nullopt.
std::optional<PayloadBounds> payloadBounds(std::uint8_t type) {
  switch (static_cast<FrameType>(type)) {
    case FrameType::Hello: return PayloadBounds{kHelloFixedSize, kHelloFixedSize + kMaxWorkstationSize};
    case FrameType::Accept: return PayloadBounds{0, kMaxNemidSize};
    case FrameType::Ticket:
    case FrameType::Refuse:
    case FrameType::Poll:
    case FrameType::PollReply:
    case FrameType::Close: return PayloadBounds{4, 4};
    case FrameType::Data: return PayloadBounds{1, kMaxDataSize};
    case FrameType::Value: return PayloadBounds{2, 2};
  }
  return std::nullopt;
}

void appendFrame(std::vector<std::uint8_t>& out, FrameType type, std::span<const std::uint8_t> payload) {
  const auto bounds = payloadBounds(static_cast<std::uint8_t>(type));
  // Checked before the first push_back, so a throw leaves frames already gathered in `out`
  // untouched.
  if (!bounds || payload.size() < bounds->min || payload.size() > bounds->max)
    throw std::length_error(fmt::format("a frame of type {:#04x} cannot carry {} bytes", static_cast<int>(type),
                                        payload.size()));
  out.push_back(kFrameMagic0);
  out.push_back(kFrameMagic1);
  out.push_back(kFrameVersion);
  out.push_back(static_cast<std::uint8_t>(type));
  putU32(out, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<std::uint8_t> encodeFrame(FrameType type, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  out.reserve(kFrameHeaderSize + payload.size());
  appendFrame(out, type, payload);
  return out;
}

std::vector<std::uint8_t> encodeNumberFrame(FrameType type, std::int32_t value) {
  std::vector<std::uint8_t> payload;
  // Negative values keep their bit pattern: -1 travels as FF FF FF FF and payloadNumber gives -1
  // back.
  putU32(payload, static_cast<std::uint32_t>(value));
  return encodeFrame(type, payload);
}

std::optional<std::int32_t> payloadNumber(std::span<const std::uint8_t> payload) {
  if (payload.size() != 4) return std::nullopt;
  return static_cast<std::int32_t>(getU32(payload.data()));
}

std::vector<std::uint8_t> encodeHello(const Hello& hello) {
  if (hello.workstation.size() > kMaxWorkstationSize)
    throw std::length_error(fmt::format("workstation text of {} bytes; at most {}", hello.workstation.size(),
                                        kMaxWorkstationSize));
  std::vector<std::uint8_t> out;
  out.reserve(kHelloFixedSize + hello.workstation.size());
  out.push_back(static_cast<std::uint8_t>(hello.step));
  for (auto a : hello.args) putU32(out, static_cast<std::uint32_t>(a));
  putU32(out, static_cast<std::uint32_t>(hello.ticket));
  // One byte is enough for the length, as the check above caps it at 64.
  out.push_back(static_cast<std::uint8_t>(hello.workstation.size()));
  out.insert(out.end(), hello.workstation.begin(), hello.workstation.end());
  return out;
}

std::optional<Hello> decodeHello(std::span<const std::uint8_t> payload, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<Hello> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  // The fixed part is 38 bytes; having them all is what permits the constant offsets below and
  // keeps the later size subtraction from wrapping.
  if (payload.size() < kHelloFixedSize) return fail(fmt::format("hello of {} bytes is too short", payload.size()));
  Hello h;
  if (payload[0] > static_cast<std::uint8_t>(HelloStep::Confirm)) return fail(fmt::format("unknown hello step {}", payload[0]));
  h.step = static_cast<HelloStep>(payload[0]);
  // The arguments start at offsets 1, 5 and so on to 29, which puts the ticket at 33, the text
  // length at 37 and the text at 38.
  for (std::size_t i = 0; i < h.args.size(); ++i) h.args[i] = static_cast<std::int32_t>(getU32(&payload[1 + 4 * i]));
  h.ticket = static_cast<std::int32_t>(getU32(&payload[33]));
  const std::size_t textSize = payload[37];
  if (textSize > kMaxWorkstationSize) return fail(fmt::format("workstation text of {} bytes; at most {}", textSize, kMaxWorkstationSize));
  // Must match exactly, so trailing bytes are refused as well as a cut-off text: with a length
  // byte of 5 only a 43-byte payload passes.
  if (payload.size() != kHelloFixedSize + textSize)
    return fail(fmt::format("hello announces a workstation text of {} bytes but carries {}", textSize,
                            payload.size() - kHelloFixedSize));
  h.workstation.assign(payload.begin() + kHelloFixedSize, payload.end());
  return h;
}

std::int32_t FrameReader::judge(const std::uint8_t* p, std::size_t have, std::size_t& size) {
  size = 0;
  // Each header field is judged as soon as it has arrived, so a stream of
  // garbage is refused at its first byte rather than after a length's worth.
  if (have >= 1 && p[0] != kFrameMagic0) return E_INVALID_MSG_IDENT;
  if (have >= 2 && p[1] != kFrameMagic1) return E_INVALID_MSG_IDENT;
  if (have >= 3 && p[2] != kFrameVersion) {
    badVersion_ = p[2];
    wrongVersion_ = true;
    return E_INVALID_MSG_IDENT;
  }
  if (have >= 4 && !payloadBounds(p[3])) return E_INVALID_MSG_TYPE;
  if (have < kFrameHeaderSize) return 0;
  // Has a value here: a type without bounds was refused above.
  const auto bounds = *payloadBounds(p[3]);
  const std::uint32_t length = getU32(p + 4);
  if (length > bounds.max) return E_INVALID_MSG_DATALEN_HIGH;
  if (length < bounds.min) return E_INVALID_MSG_DATALEN_LOW;
  // Counting the header keeps size nonzero even for an empty Accept, so feed can read 0 as "header
  // not whole yet". The bound check limits it to 8 + 12276 = 12284.
  size = kFrameHeaderSize + length;
  return 0;
}

std::int32_t FrameReader::feed(std::span<const std::uint8_t> bytes, const FrameTaker& take) {
  if (error_) return error_;
  std::size_t at = 0;
  // First the frame begun in an earlier piece, completed from this one.
  if (!buffer_.empty()) {
    std::size_t size = 0;
    for (;;) {
      // Stores the error and returns it. Frames handed over before the broken one stay delivered.
      if (const std::int32_t err = judge(buffer_.data(), buffer_.size(), size)) return error_ = err;
      if (size != 0 && buffer_.size() >= size) break;
      // A field at a time before the header is whole, so each is judged as
      // it arrives; then the rest of the frame.
      const std::size_t want = size != 0 ? size : buffer_.size() + 1;
      const std::size_t n = std::min(want - buffer_.size(), bytes.size() - at);
      // This piece is used up; what was gathered waits in buffer_ for the next call.
      if (n == 0) return 0;
      buffer_.insert(buffer_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
    }
    const bool more = take(static_cast<FrameType>(buffer_[3]),
                           std::span(buffer_.data() + kFrameHeaderSize, size - kFrameHeaderSize));
    // Only after `take` returns, since its payload points into buffer_. For that reason `take`
    // must not feed or destroy this reader.
    buffer_.clear();
    if (!more) return 0;
  }
  // Then every frame wholly inside this piece, where it lies.
  while (at < bytes.size()) {
    const std::uint8_t* p = bytes.data() + at;
    const std::size_t have = bytes.size() - at;
    std::size_t size = 0;
    if (const std::int32_t err = judge(p, have, size)) return error_ = err;
    if (size == 0 || have < size) {
      // If 10 bytes of a 12-byte frame are here, they are kept and the next call fetches just the
      // missing 2.
      buffer_.assign(p, p + have);
      return 0;
    }
    at += size;
    if (!take(static_cast<FrameType>(p[3]), std::span(p + kFrameHeaderSize, size - kFrameHeaderSize))) return 0;
  }
  return 0;
}

// Copies each payload, because the view handed to the callback does not outlive it.
std::int32_t FrameReader::feed(std::span<const std::uint8_t> bytes, std::vector<Frame>& out) {
  return feed(bytes, [&](FrameType type, std::span<const std::uint8_t> payload) {
    out.push_back(Frame{type, std::vector<std::uint8_t>(payload.begin(), payload.end())});
    return true;
  });
}

}  // namespace vor::linkcontrol
