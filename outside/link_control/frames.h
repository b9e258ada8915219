// The link transport between the network link control and a device port of
// a Nem node (PROTOCOL.md beside this file): frames on TCP, the hello and
// its answers, and a reader that takes bytes as they come off the socket and
// never believes a length beyond what the frame's type allows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vor::linkcontrol {

inline constexpr std::uint8_t kFrameMagic0 = 'V';
inline constexpr std::uint8_t kFrameMagic1 = 'L';
inline constexpr std::uint8_t kFrameVersion = 1;
inline constexpr std::size_t kFrameHeaderSize = 8;
// The largest data frame: one packet of the file transfer, which is also
// the largest buffer a host reads into.
inline constexpr std::size_t kMaxDataSize = 12276;
inline constexpr std::size_t kMaxWorkstationSize = 64;
inline constexpr std::size_t kMaxNemidSize = 64;

enum class FrameType : std::uint8_t {
  Hello = 0x01,      // station -> node: who connects, and to what
  Accept = 0x02,     // node -> station: the link is up; the node's identification
  Ticket = 0x03,     // node -> station: first step of a two-step connect done
  Refuse = 0x04,     // node -> station: no link, with the node's ERR_ code
  Data = 0x10,       // both ways: device bytes, or one packet of a packet link
  Value = 0x11,      // node -> station: a 16-bit value for the host
  Poll = 0x20,       // station -> node: are you there?
  PollReply = 0x21,  // node -> station: the poll's number echoed
  Close = 0x30,      // both ways: the sender ends the link, with a reason
};

struct Frame {
  FrameType type{};
  std::vector<std::uint8_t> payload;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// Smallest and largest payload of a type; nullopt for a type that is none
// of the above.
struct PayloadBounds {
  std::size_t min;
  std::size_t max;
};
std::optional<PayloadBounds> payloadBounds(std::uint8_t type);

// Appends one frame. Throws std::length_error for a payload outside the
// type's bounds: a frame we could not read back ourselves is never sent.
void appendFrame(std::vector<std::uint8_t>& out, FrameType type, std::span<const std::uint8_t> payload);
std::vector<std::uint8_t> encodeFrame(FrameType type, std::span<const std::uint8_t> payload);
// A frame whose payload is one 32-bit number (Ticket, Refuse, Poll,
// PollReply, Close).
std::vector<std::uint8_t> encodeNumberFrame(FrameType type, std::int32_t value);
// The number of such a payload; nullopt when it is not exactly 4 bytes.
std::optional<std::int32_t> payloadNumber(std::span<const std::uint8_t> payload);

// What the three connect operations of the control carry to the node.
enum class HelloStep : std::uint8_t {
  Single = 0,   // one step: the node answers Accept or Refuse
  Open = 1,     // first of two steps: the node answers Ticket or Refuse
  Confirm = 2,  // second step, with the ticket: Accept or Refuse
};

struct Hello {
  HelloStep step = HelloStep::Single;
  // The connect arguments in the control's order: node address, node port,
  // device class, three constants, version number, one more constant.
  std::array<std::int32_t, 8> args{};
  std::int32_t ticket = 0;  // Confirm only
  std::string workstation;  // at most kMaxWorkstationSize bytes

  std::int32_t deviceClass() const { return args[2]; }
  std::int32_t version() const { return args[5]; }
  friend bool operator==(const Hello&, const Hello&) = default;
};

// Throws std::length_error for a workstation text that is too long.
std::vector<std::uint8_t> encodeHello(const Hello& hello);
// Nullopt, with the reason in `error`, for a payload that is not a hello.
std::optional<Hello> decodeHello(std::span<const std::uint8_t> payload, std::string* error = nullptr);

// Cuts a byte stream into frames. Once a frame is broken (bad magic or
// version, unknown type, a length outside the type's bounds) the reader
// keeps the reason and takes nothing more: the stream cannot be trusted past
// that point.
class FrameReader {
 public:
  // Takes the next bytes and appends every frame they complete to `out`.
  // Returns 0, or the node link error code of the broken frame
  // (E_INVALID_MSG_IDENT, E_INVALID_MSG_TYPE, E_INVALID_MSG_DATALEN_LOW or
  // _HIGH), the same on every later call.
  std::int32_t feed(std::span<const std::uint8_t> bytes, std::vector<Frame>& out);
  // The same, handing each frame to `take` as it is found, its payload read
  // in place (valid during the call only); `take` returns false to stop
  // reading (the rest of `bytes` is then dropped). Only the part of a frame
  // still incomplete at the end of `bytes` is copied and kept.
  using FrameTaker = std::function<bool(FrameType type, std::span<const std::uint8_t> payload)>;
  std::int32_t feed(std::span<const std::uint8_t> bytes, const FrameTaker& take);

  std::int32_t error() const { return error_; }
  // The version byte of the broken frame when error() is
  // E_INVALID_MSG_IDENT because of the version (a node answers a newer
  // station with ERR_HDR_REV); 0 otherwise.
  std::uint8_t badVersion() const { return badVersion_; }
  // Whether the stream broke on its version byte (whatever that byte was,
  // 0 included).
  bool wrongVersion() const { return wrongVersion_; }
  // Bytes held that do not make a whole frame yet.
  std::size_t buffered() const { return buffer_.size(); }

 private:
  // Judges the start of a frame, each header field as soon as it has
  // arrived: 0 with `size` (header and payload) once the header is whole,
  // 0 with size 0 before, or the error.
  std::int32_t judge(const std::uint8_t* p, std::size_t have, std::size_t& size);

  std::vector<std::uint8_t> buffer_;  // the start of an incomplete frame
  std::int32_t error_ = 0;
  std::uint8_t badVersion_ = 0;
  bool wrongVersion_ = false;
};

}  // namespace vor::linkcontrol
