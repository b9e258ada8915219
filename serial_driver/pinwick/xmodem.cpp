#include "serial_driver/pinwick/xmodem.h"

#include <algorithm>

#include "platform/serial/comm.h"

namespace vor::pinwick {

namespace {
constexpr std::uint8_t kLineFeed = 0x0A;
}  // namespace

XmodemReceiver::XmodemReceiver(XmodemSink& sink, XmodemTimings timings) : sink_(sink), t_(timings) {}

void XmodemReceiver::start(Time now) {
  state_ = State::Starting;
  lastByte_ = lastNak_ = now;
}

void XmodemReceiver::sendByte(std::uint8_t b, Time now) {
  sink_.send(&b, 1);
  if (b == NAK) {
    lastNak_ = now;
    ++naks_;
    startText_ = 0;
  }
}

void XmodemReceiver::sendCancel(Time) {
  const std::uint8_t cancel[] = {CAN, CAN};
  sink_.send(cancel, sizeof cancel);
}

void XmodemReceiver::fail(std::uint32_t error) {
  state_ = State::Failed;
  error_ = error;
}

void XmodemReceiver::abort(std::uint32_t error) {
  if (!finished()) fail(error);
}

void XmodemReceiver::cancel(Time now) {
  if (finished() || state_ == State::Draining || state_ == State::Idle) return;
  sendCancel(now);
  state_ = State::Draining;
  lastByte_ = quietSince_ = now;
}

// A damaged block, stray bytes or a block cut short: NAK once the line is
// quiet, unless this was one try too many.
void XmodemReceiver::failedTry(Time now) {
  fill_ = 0;
  if (++errors_ >= t_.maxErrors) {
    sendCancel(now);
    fail(serial::kErrorCrc);
    return;
  }
  state_ = State::Resync;
  quietSince_ = now;
}

void XmodemReceiver::frameComplete(Time now) {
  const std::uint8_t number = frame_[1];
  std::uint8_t sum = 0;
  for (std::size_t i = 3; i < 3 + kXmodemBlockSize; ++i) sum = static_cast<std::uint8_t>(sum + frame_[i]);
  fill_ = 0;
  if (static_cast<std::uint8_t>(number + frame_[2]) != 0xFF || sum != frame_[kXmodemFrameSize - 1]) {
    failedTry(now);
    return;
  }
  if (number == expected_) {
    if (const std::uint32_t e = sink_.store(offset_, frame_.data() + 3, kXmodemBlockSize); e != 0) {
      sendCancel(now);
      fail(e);
      return;
    }
    offset_ += kXmodemBlockSize;
    received_ += static_cast<std::int64_t>(kXmodemFrameSize);
    ++expected_;
    anyBlock_ = true;
    errors_ = 0;
    state_ = State::BetweenBlocks;
    sendByte(ACK, now);
    sink_.progress(received_);
    return;
  }
  if (anyBlock_ && number == static_cast<std::uint8_t>(expected_ - 1)) {
    // Our ACK of this block was lost: the sender has it again.
    state_ = State::BetweenBlocks;
    sendByte(ACK, now);
    return;
  }
  sendCancel(now);
  fail(serial::kErrorInvalidData);
}

void XmodemReceiver::feed(const std::uint8_t* bytes, std::size_t count, Time now) {
  for (std::size_t i = 0; i < count && !finished(); ++i) {
    const std::uint8_t b = bytes[i];
    lastByte_ = now;
    switch (state_) {
      case State::Idle:
      case State::Done:
      case State::Failed: return;
      case State::Resync:
      case State::Draining: break;  // dropped until the line is quiet
      case State::InBlock:
        if (fill_ == 1 && !anyBlock_ && b == kLineFeed) {
          // SOH LF before any block is the node's start pair, not a block.
          fill_ = 0;
          state_ = State::Starting;
          sendByte(NAK, now);
          break;
        }
        frame_[fill_++] = b;
        if (fill_ == kXmodemFrameSize) frameComplete(now);
        break;
      case State::Starting:
      case State::BetweenBlocks: {
        const bool wasCan = lastWasCan_;
        lastWasCan_ = b == CAN;
        if (b == SOH) {
          frame_[0] = b;
          fill_ = 1;
          state_ = State::InBlock;
        } else if (b == EOT) {
          sendByte(ACK, now);
          state_ = State::Done;
        } else if (b == CAN) {
          if (wasCan) fail(serial::kErrorCancelled);
        } else if (state_ == State::Starting && naks_ == 0) {
          // The node's start text: a whole one asks for our NAK now.
          if (++startText_ >= kXmodemStartTextSize) sendByte(NAK, now);
        } else {
          // After our NAK only a block will do (a 1K block, say, is refused
          // once the line is quiet).
          failedTry(now);
        }
        break;
      }
    }
  }
}

XmodemReceiver::Time XmodemReceiver::deadline() const {
  switch (state_) {
    case State::Starting:
      // Nothing from the sender yet: ask once the line has been quiet a
      // moment. Then ask again every few seconds of quiet; text too short
      // to be a start text puts the question off.
      if (naks_ == 0 && startText_ == 0) return lastNak_ + t_.quiet;
      return std::max(lastNak_, lastByte_) + t_.startInterval;
    case State::InBlock: return lastByte_ + t_.quiet;
    case State::BetweenBlocks: return lastByte_ + t_.endSilence;
    case State::Resync:
    case State::Draining: {
      // A line that never goes quiet is given up on, too.
      const Time quiet = lastByte_ + t_.quiet;
      const Time limit = quietSince_ + t_.endSilence * 2;
      return quiet < limit ? quiet : limit;
    }
    default: return Time::max();
  }
}

void XmodemReceiver::tick(Time now) {
  if (finished() || state_ == State::Idle || now < deadline()) return;
  switch (state_) {
    case State::Starting:
      if (naks_ >= t_.startTries) {
        fail(serial::kErrorTimeout);
        return;
      }
      sendByte(NAK, now);
      break;
    case State::InBlock:
      // The rest of the block never came; the line is quiet already.
      failedTry(now);
      if (state_ == State::Resync) tick(now);
      break;
    case State::BetweenBlocks:
      fail(serial::kErrorTimeout);
      break;
    case State::Resync:
      if (now >= quietSince_ + t_.endSilence * 2 && now < lastByte_ + t_.quiet) {
        sendCancel(now);
        fail(serial::kErrorCrc);
        return;
      }
      state_ = anyBlock_ ? State::BetweenBlocks : State::Starting;
      lastByte_ = now;
      sendByte(NAK, now);
      break;
    case State::Draining:
      fail(serial::kErrorCancelled);
      break;
    default: break;
  }
}

}  // namespace vor::pinwick
