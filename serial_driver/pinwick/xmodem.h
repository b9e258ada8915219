// The receiving side of XMODEM (128-byte blocks, arithmetic checksum) as a
// state machine of its own: it is fed the bytes that arrive and the passing
// of time, and answers through a sink (bytes to send, blocks to store,
// progress). The thread that owns the port drives it; tests drive it with
// bytes and times of their own.
//
// What it holds to:
//  - it starts the sender with NAK when the node has shown its start text
//    (69 bytes of it, or the pair SOH LF in it); a sender that shows no
//    such text gets its NAK once the line has been quiet for a moment, and
//    again every few seconds until it answers;
//  - a block is SOH, block number, its complement, 128 data bytes and the
//    checksum; all are checked. A good block is stored and answered ACK; the
//    previous block again (the sender missed our ACK) is answered ACK and
//    not stored twice; a damaged block or stray bytes are answered NAK once
//    the line has been quiet for a moment; after ten failures in a row the
//    transfer is cancelled (CAN CAN);
//  - a block number that is neither the next nor the previous one means the
//    two sides lost step: the transfer is cancelled;
//  - the end is EOT, answered ACK; CAN CAN from the sender cancels;
//  - silence (by the clock, never by a count of empty polls) inside a block
//    makes it a failed block; silence of some seconds between blocks ends
//    the transfer as failed: the sender has gone;
//  - the padding of the last block (0x1A) stays in the file, as XMODEM has
//    no length.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vor::pinwick {

inline constexpr std::uint8_t SOH = 0x01;
inline constexpr std::uint8_t EOT = 0x04;
inline constexpr std::uint8_t ACK = 0x06;
inline constexpr std::uint8_t NAK = 0x15;
inline constexpr std::uint8_t CAN = 0x18;
inline constexpr std::size_t kXmodemBlockSize = 128;
inline constexpr std::size_t kXmodemFrameSize = 132;  // SOH, number, complement, data, checksum
// The node's text before a transfer ends with this many bytes, or holds
// SOH LF; either is the sign that it waits for our NAK.
inline constexpr std::size_t kXmodemStartTextSize = 69;

struct XmodemTimings {
  std::chrono::milliseconds startInterval{3000};  // NAK again while the sender has not begun
                                                   // (also after start text too short to count)
  int startTries = 20;                             // NAKs before we give up waiting
  std::chrono::milliseconds quiet{1000};           // silence that ends a broken block or stray text
  std::chrono::milliseconds endSilence{5000};      // silence after which the sender is taken as gone
  int maxErrors = 10;                              // failed tries in a row before cancelling
};

class XmodemSink {
 public:
  virtual ~XmodemSink() = default;
  // Bytes to send to the sender, in order.
  virtual void send(const std::uint8_t* bytes, std::size_t count) = 0;
  // Stores one block's data at `offset`. 0, or the Windows error that makes
  // the transfer fail (the sender is then cancelled).
  virtual std::uint32_t store(std::uint64_t offset, const std::uint8_t* data, std::size_t count) = 0;
  // After each stored block: the received count (132 per block).
  virtual void progress(std::int64_t received) = 0;
};

class XmodemReceiver {
 public:
  using Time = std::chrono::steady_clock::time_point;
  enum class State { Idle, Starting, InBlock, BetweenBlocks, Resync, Draining, Done, Failed };

  explicit XmodemReceiver(XmodemSink& sink, XmodemTimings timings = {});

  // Waits for the sender's start text; sends nothing yet.
  void start(Time now);
  void feed(const std::uint8_t* bytes, std::size_t count, Time now);
  // Lets time pass: acts on the deadline when it has come.
  void tick(Time now);
  // The client gives up: CAN CAN now, then wait for the line to go quiet
  // and end as cancelled.
  void cancel(Time now);
  // Ends at once as failed with `error` (the port is closing), sending
  // nothing.
  void abort(std::uint32_t error);

  State state() const { return state_; }
  bool finished() const { return state_ == State::Done || state_ == State::Failed; }
  // When tick() next has something to do.
  Time deadline() const;
  // Received count: 132 for each block stored.
  std::int64_t received() const { return received_; }
  std::uint64_t bytesStored() const { return offset_; }
  // 0 when Done; else the Windows error of the failure: 1460 the sender
  // never began or went silent, 1223 cancelled (by either side), 23 ten
  // failed tries, 13 out of step, or the sink's storage error.
  std::uint32_t error() const { return error_; }

 private:
  void sendByte(std::uint8_t b, Time now);
  void sendCancel(Time now);
  void fail(std::uint32_t error);
  void failedTry(Time now);
  void frameComplete(Time now);

  XmodemSink& sink_;
  XmodemTimings t_;
  State state_ = State::Idle;
  std::array<std::uint8_t, kXmodemFrameSize> frame_{};
  std::size_t fill_ = 0;
  std::uint8_t expected_ = 1;
  bool anyBlock_ = false;
  int errors_ = 0;
  int naks_ = 0;
  std::size_t startText_ = 0;  // bytes of start text since the last NAK
  bool lastWasCan_ = false;
  std::uint64_t offset_ = 0;
  std::int64_t received_ = 0;
  std::uint32_t error_ = 0;
  Time lastNak_{};
  Time lastByte_{};
  Time quietSince_{};  // when Resync or Draining began
};

}  // namespace vor::pinwick
