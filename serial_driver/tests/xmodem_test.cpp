/*
 * Checks the XMODEM receiver by scripting the sender's side of the line and moving the clock by
 * hand, so quiet spells are tested to the millisecond without waiting. The tests build frames as
 * strings and feed them through Rx, which passes bytes and time to the receiver. What the receiver
 * does comes back through Recorder, which keeps the bytes it answers, the data it stores and the
 * progress it reports. Tests then compare those records with the exact expected traffic, so an
 * extra or missing answer fails as surely as wrong data.
 */
#include "serial_driver/pinwick/xmodem.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/serial/comm.h"
#include "testing/support/exact_input.h"

using namespace std::chrono_literals;
using namespace vor::pinwick;
using Time = XmodemReceiver::Time;

namespace {

// Builds a frame of 132 bytes: SOH, number, complement, 128 data bytes and a checksum that is
// their sum modulo 256. For number 2 the complement is 0xFD. Tests that damage a frame rely on
// these offsets: data at 3 to 130, checksum at 131.
std::string frame(std::uint8_t number, const std::string& data) {
  std::string f;
  f += static_cast<char>(SOH);
  f += static_cast<char>(number);
  f += static_cast<char>(0xFF - number);
  std::string block = data;
  // Pads short data with 0x1A up to a full block, and would cut longer data. The padding is part
  // of the checksum and is stored like data, so "tail" comes back with 124 padding bytes.
  block.resize(kXmodemBlockSize, '\x1A');
  std::uint8_t sum = 0;
  for (unsigned char c : block) sum = static_cast<std::uint8_t>(sum + c);
  return f + block + static_cast<char>(sum);
}

// Fills a block with a pattern that depends on i, so a block stored in the wrong place shows up.
// Block 1 starts 31, 38, 45. Contents repeat when i grows by 256, since only the low byte is kept.
std::string blockData(int i) {
  std::string d(kXmodemBlockSize, '\0');
  for (std::size_t k = 0; k < d.size(); ++k) d[k] = static_cast<char>((i * 31 + k * 7) & 0xFF);
  return d;
}

struct Recorder : XmodemSink {
  std::string sent;
  std::string stored;
  std::vector<std::int64_t> progressed;
  // Any nonzero value makes store() refuse every block with that error and keep nothing; zero
  // means storing works.
  std::uint32_t failStoreWith = 0;
  void send(const std::uint8_t* bytes, std::size_t count) override {
    sent.append(reinterpret_cast<const char*>(bytes), count);
  }
  std::uint32_t store(std::uint64_t offset, const std::uint8_t* data, std::size_t count) override {
    if (failStoreWith) return failStoreWith;
    EXPECT_EQ(offset, stored.size());  // blocks arrive in order, none twice
    stored.append(reinterpret_cast<const char*>(data), count);
    return 0;
  }
  void progress(std::int64_t received) override { progressed.push_back(received); }
};

std::string bytes(std::initializer_list<std::uint8_t> list) { return std::string(list.begin(), list.end()); }

// A receiver with its own clock, fed strings, each from a block of exactly
// its size. By default the sender shows no start text and the receiver's
// first NAK (after a quiet second) has gone out.
struct Rx {
  Recorder sink;
  // Built with a reference to sink, so sink must stay declared above it.
  XmodemReceiver rx{sink};
  Time now = Time{} + 1h;
  explicit Rx(bool started = true) {
    rx.start(now);
    if (started) pass(1s);
  }
  // Delivers the bytes at the current time without moving the clock, so successive feeds count as
  // back to back until pass() is called.
  void feed(const std::string& s) {
    const vor::testsupport::ExactInput piece(s);
    rx.feed(piece.data(), piece.size(), now);
  }
  // Moves the clock first and then ticks once, so a deadline that falls exactly at the new time is
  // seen in this call.
  void pass(std::chrono::milliseconds d) {
    now += d;
    rx.tick(now);
  }
};

}  // namespace

TEST(XmodemReceiver, WholeTransferInAnyChunking) {
  const std::string stream = frame(1, blockData(1)) + frame(2, blockData(2)) + frame(3, "tail") + bytes({EOT});
  const std::string expected = blockData(1) + blockData(2) + std::string("tail") + std::string(124, '\x1A');
  std::mt19937 rng(7);
  // 0 feeds everything at once and 1 feeds single bytes. 2 and 3 both take the random branch, but
  // cut differently because they draw on from the same generator.
  for (int split : {0, 1, 2, 3}) {
    SCOPED_TRACE(split);
    Rx r;
    if (split == 0) {
      r.feed(stream);
    } else if (split == 1) {
      for (char c : stream) r.feed(std::string(1, c));
    } else {
      for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = std::min<std::size_t>(1 + rng() % 200, stream.size() - at);
        r.feed(stream.substr(at, n));
        r.pass(std::chrono::milliseconds(rng() % 900));  // gaps shorter than a quiet line
        at += n;
      }
    }
    EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Done);
    EXPECT_EQ(r.rx.error(), 0u);
    // The opening NAK, one ACK for each of the three blocks and one for the EOT.
    EXPECT_EQ(r.sink.sent, bytes({NAK, ACK, ACK, ACK, ACK}));
    EXPECT_EQ(r.sink.stored, expected);
    // Progress counts whole frames as sent, 132 bytes a block, not the 128 stored. The EOT adds
    // nothing.
    EXPECT_EQ(r.sink.progressed, (std::vector<std::int64_t>{132, 264, 396}));
    EXPECT_EQ(r.rx.received(), 396);
  }
}

TEST(XmodemReceiver, BlockNumbersWrapPast255) {
  Rx r;
  std::string expected;
  for (int i = 1; i <= 300; ++i) {
    // The cast wraps the number as the sender would: block 256 goes out as 0 and block 300 as 44.
    r.feed(frame(static_cast<std::uint8_t>(i), blockData(i)));
    expected += blockData(i);
  }
  r.feed(bytes({EOT}));
  EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Done);
  EXPECT_EQ(r.sink.stored, expected);
  EXPECT_EQ(r.rx.received(), 300 * 132);
}

TEST(XmodemReceiver, EmptyFileIsJustEot) {
  Rx r;
  r.feed(bytes({EOT}));
  EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Done);
  EXPECT_EQ(r.sink.sent, bytes({NAK, ACK}));
  EXPECT_EQ(r.sink.stored, "");
  EXPECT_EQ(r.rx.received(), 0);
}

TEST(XmodemReceiver, DamagedBlockIsRefusedOnceTheLineIsQuietAndSentAgain) {
  struct Case {
    const char* what;
    std::size_t at;
  };
  const Case cases[] = {{"SOH", 0}, {"block number", 1}, {"complement", 2}, {"first data byte", 3},
                        {"a data byte", 70}, {"last data byte", 130}, {"checksum", 131}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rx r;
    r.feed(frame(1, blockData(1)));
    std::string bad = frame(2, blockData(2));
    // Flipping one bit changes the byte for certain, and in the data it shifts the sum by 64, so
    // the checksum can't match by chance.
    bad[c.at] = static_cast<char>(bad[c.at] ^ 0x40);
    r.feed(bad);
    EXPECT_EQ(r.sink.sent, bytes({NAK, ACK}));  // nothing yet: the sender may still be sending
    r.pass(999ms);
    EXPECT_EQ(r.sink.sent, bytes({NAK, ACK}));
    // Completes one full second of silence since the last byte, which is when the NAK is due.
    r.pass(1ms);
    EXPECT_EQ(r.sink.sent, bytes({NAK, ACK, NAK}));
    r.feed(frame(2, blockData(2)) + frame(3, blockData(3)) + bytes({EOT}));
    EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Done);
    EXPECT_EQ(r.sink.stored, blockData(1) + blockData(2) + blockData(3));
    EXPECT_EQ(r.rx.received(), 3 * 132);
  }
}

TEST(XmodemReceiver, RepeatedBlockIsAcknowledgedAndStoredOnce) {
  Rx r;
  r.feed(frame(1, blockData(1)));
  r.feed(frame(2, blockData(2)));
  r.feed(frame(2, blockData(2)));  // our ACK was lost on the way
  r.feed(frame(3, blockData(3)) + bytes({EOT}));
  EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Done);
  // Five ACKs: blocks 1, 2, 2 again and 3, then the EOT. The repeat must be acknowledged or the
  // sender would go on resending it, yet it adds no data and no progress.
  EXPECT_EQ(r.sink.sent, bytes({NAK, ACK, ACK, ACK, ACK, ACK}));
  EXPECT_EQ(r.sink.stored, blockData(1) + blockData(2) + blockData(3));
  EXPECT_EQ(r.sink.progressed, (std::vector<std::int64_t>{132, 264, 396}));
}

TEST(XmodemReceiver, OutOfStepCancels) {
  // After block 1 the receiver can take 2 as the next block or 1 as a repeat. These numbers are
  // neither, and as the frames are otherwise valid, asking again wouldn't help: the transfer ends
  // at once.
  for (std::uint8_t number : {std::uint8_t(3), std::uint8_t(0), std::uint8_t(200)}) {
    Rx r;
    r.feed(frame(1, blockData(1)));
    r.feed(frame(number, blockData(3)));
    EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Failed) << int(number);
    EXPECT_EQ(r.rx.error(), vor::serial::kErrorInvalidData);
    EXPECT_EQ(r.sink.sent, bytes({NAK, ACK, CAN, CAN}));
    EXPECT_EQ(r.sink.stored, blockData(1));
  }
  // Block 0 before any block is no repeat either.
  Rx r;
  // Block 1 is expected first, so 0 is the number just before it, but nothing has been stored that
  // it could repeat.
  r.feed(frame(0, blockData(0)));
  EXPECT_EQ(r.rx.error(), vor::serial::kErrorInvalidData);
}

TEST(XmodemReceiver, TenBadTriesInARowCancel) {
  Rx r;
  std::string bad = frame(1, blockData(1));
  bad[131] = static_cast<char>(bad[131] + 1);
  for (int i = 1; i <= 10; ++i) {
    r.feed(bad);
    r.pass(1s);
  }
  EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Failed);
  EXPECT_EQ(r.rx.error(), vor::serial::kErrorCrc);
  // The opening NAK, then a NAK for each of the first nine bad tries. The tenth is answered with
  // two CANs instead.
  EXPECT_EQ(r.sink.sent, bytes({NAK}) + std::string(9, static_cast<char>(NAK)) + bytes({CAN, CAN}));
  EXPECT_EQ(r.sink.stored, "");

  // A good block in between starts the count again.
  Rx g;
  for (int i = 1; i <= 9; ++i) {
    g.feed(bad);
    g.pass(1s);
  }
  g.feed(frame(1, blockData(1)));
  std::string bad2 = frame(2, blockData(2));
  bad2[50] ^= 1;
  for (int i = 1; i <= 9; ++i) {
    g.feed(bad2);
    g.pass(1s);
  }
  // Eighteen bad tries in all, but never more than nine in a row, so the transfer is still alive.
  EXPECT_FALSE(g.rx.finished());
  EXPECT_EQ(g.sink.stored, blockData(1));
}

TEST(XmodemReceiver, SenderCancels) {
  Rx r;
  r.feed(frame(1, blockData(1)));
  r.feed(bytes({CAN}));
  EXPECT_FALSE(r.rx.finished());  // one CAN may be noise
  // The pair counts even when its two bytes arrive in separate feeds. The receiver sends no CAN of
  // its own in return.
  r.feed(bytes({CAN}));
  EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Failed);
  EXPECT_EQ(r.rx.error(), vor::serial::kErrorCancelled);
  EXPECT_EQ(r.sink.sent, bytes({NAK, ACK}));
}

TEST(XmodemReceiver, TheNodesStartTextAsksForTheFirstNak) {
  const std::string text69(kXmodemStartTextSize, 'S');
  struct Case {
    const char* what;
    std::vector<std::string> pieces;  // fed 100 ms apart
    std::size_t nakAfterPiece;        // the piece after which the NAK is out
  };
  const Case cases[] = {
      {"69 bytes at once", {text69}, 0},
      {"68 bytes wait for one more", {text69.substr(1), "x"}, 1},
      {"69 bytes in pieces", {text69.substr(0, 20), text69.substr(20, 40), text69.substr(60)}, 2},
      {"SOH LF anywhere", {"Nem file send\x01\n"}, 0},
      {"SOH LF split", {"ready\x01", "\n"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts without the quiet second. The pieces take at most 300 ms together, so a NAK here can
    // come only from the text itself and not from the timer.
    Rx r(false);
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      r.feed(c.pieces[i]);
      EXPECT_EQ(r.sink.sent, i < c.nakAfterPiece ? "" : bytes({NAK})) << i;
      r.pass(100ms);
    }
    r.feed(frame(1, "x") + bytes({EOT}));
    EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Done);
    EXPECT_EQ(r.sink.sent, bytes({NAK, ACK, ACK}));
    EXPECT_EQ(r.sink.stored, "x" + std::string(127, '\x1A'));
  }
}

TEST(XmodemReceiver, AOneKilobyteBlockIsRefusedWithOneNakEachTime) {
  Rx r;
  // 1029 bytes that open with 0x02 instead of SOH. The receiver must let the whole of it pass and
  // answer once the line is quiet, or one block would draw several NAKs.
  const std::string big = bytes({0x02, 1, 0xFE}) + std::string(1024, 'k') + bytes({0, 0});
  for (int i = 1; i <= 3; ++i) {
    r.feed(big);
    r.pass(1s);
    EXPECT_EQ(r.sink.sent, std::string(1 + i, static_cast<char>(NAK))) << i;
  }
  r.feed(frame(1, "x") + bytes({EOT}));
  EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Done);
  EXPECT_EQ(r.sink.stored, "x" + std::string(127, '\x1A'));
}

TEST(XmodemReceiver, ShortTextBeforeTheFirstBlockIsAnsweredAfterAQuietSpell) {
  Rx r(false);
  // Too short to count as start text and without SOH LF, so only silence can trigger the NAK. Once
  // text has come, that takes three seconds instead of one.
  r.feed("Nem ready to send file\r\n");
  r.pass(2999ms);
  EXPECT_EQ(r.sink.sent, "");
  // Restarts the wait: almost six seconds go by in total without a NAK, because neither gap
  // reaches three.
  r.feed("more text");
  r.pass(2999ms);
  EXPECT_EQ(r.sink.sent, "");
  r.pass(1ms);
  EXPECT_EQ(r.sink.sent, bytes({NAK}));
  r.feed(frame(1, "x") + bytes({EOT}));
  EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Done);
  EXPECT_EQ(r.sink.stored, "x" + std::string(127, '\x1A'));
}

TEST(XmodemReceiver, ASenderThatNeverBeginsIsGivenUpOn) {
  Rx r(false);
  r.pass(999ms);
  EXPECT_EQ(r.sink.sent, "");
  r.pass(1ms);
  EXPECT_EQ(r.sink.sent, bytes({NAK}));
  // The first NAK comes after 1 s and the others every 3 s, so the twentieth goes out at 58 s and
  // the receiver gives up at 61 s.
  for (int i = 1; i < 20; ++i) {
    r.pass(2999ms);
    EXPECT_EQ(r.sink.sent.size(), std::size_t(i));
    r.pass(1ms);
    EXPECT_EQ(r.sink.sent.size(), std::size_t(i + 1));
  }
  EXPECT_EQ(r.sink.sent, std::string(20, static_cast<char>(NAK)));
  EXPECT_FALSE(r.rx.finished());
  r.pass(3s);
  EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Failed);
  EXPECT_EQ(r.rx.error(), vor::serial::kErrorTimeout);
}

TEST(XmodemReceiver, SilenceEndsAStartedTransferAsFailed) {
  Rx r;
  r.feed(frame(1, blockData(1)));
  // Between blocks silence is allowed for five seconds and draws no NAK, unlike silence in the
  // middle of a block, which is refused after one.
  r.pass(4999ms);
  EXPECT_FALSE(r.rx.finished());
  r.pass(1ms);
  EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Failed);
  EXPECT_EQ(r.rx.error(), vor::serial::kErrorTimeout);
  EXPECT_EQ(r.sink.stored, blockData(1));
  EXPECT_EQ(r.sink.sent, bytes({NAK, ACK}));  // no ACK for an EOT that never came
}

TEST(XmodemReceiver, ABlockCutShortIsRefused) {
  Rx r;
  r.feed(frame(1, blockData(1)).substr(0, 60));
  r.pass(999ms);
  EXPECT_EQ(r.sink.sent, bytes({NAK}));
  r.pass(1ms);
  EXPECT_EQ(r.sink.sent, bytes({NAK, NAK}));
  // The 60 bytes already received must be forgotten by now, or the start of this frame would be
  // taken as the rest of the broken one.
  r.feed(frame(1, blockData(1)) + bytes({EOT}));
  EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Done);
  EXPECT_EQ(r.sink.stored, blockData(1));
}

TEST(XmodemReceiver, StorageFailureCancelsTheSender) {
  Rx r;
  // The receiver passes the sink's error on as its own, and sends two CANs where the ACK would
  // have gone.
  r.sink.failStoreWith = vor::serial::kErrorDiskFull;
  r.feed(frame(1, blockData(1)));
  EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Failed);
  EXPECT_EQ(r.rx.error(), vor::serial::kErrorDiskFull);
  EXPECT_EQ(r.sink.sent, bytes({NAK, CAN, CAN}));
  EXPECT_TRUE(r.sink.progressed.empty());
}

TEST(XmodemReceiver, ClientCancelSendsCanAndEndsWhenTheLineIsQuiet) {
  Rx r;
  r.feed(frame(1, blockData(1)));
  // The CANs go out at once, but the receiver isn't finished until the line has been quiet for a
  // second. The block fed 500 ms later restarts that second.
  r.rx.cancel(r.now);
  EXPECT_EQ(r.sink.sent, bytes({NAK, ACK, CAN, CAN}));
  r.pass(500ms);
  r.feed(frame(2, blockData(2)));  // still under way: dropped
  r.pass(999ms);
  EXPECT_FALSE(r.rx.finished());
  r.pass(1ms);
  EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Failed);
  EXPECT_EQ(r.rx.error(), vor::serial::kErrorCancelled);
  EXPECT_EQ(r.sink.stored, blockData(1));
  EXPECT_EQ(r.sink.sent, bytes({NAK, ACK, CAN, CAN}));
}

TEST(XmodemReceiver, ALineThatNeverGoesQuietIsGivenUpOn) {
  Rx r;
  r.feed(frame(1, blockData(1)));
  r.feed("noise");
  // A byte every half second keeps the line from ever being quiet for the second a NAK needs. The
  // limit of 25 rounds, 12.5 s, makes a receiver that never gives up fail the test instead of
  // hanging it.
  for (int i = 0; i < 25 && !r.rx.finished(); ++i) {
    r.pass(500ms);
    r.feed("z");
  }
  EXPECT_EQ(r.rx.state(), XmodemReceiver::State::Failed);
  EXPECT_EQ(r.sink.sent.substr(r.sink.sent.size() - 2), bytes({CAN, CAN}));
}

TEST(XmodemReceiver, RandomLinesNeverStoreUncheckedDataAndAlwaysEnd) {
  // A fixed seed, so a failing round can be run again with the same input.
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    Rx r;
    std::string stream;
    const int pieces = 1 + static_cast<int>(rng() % 12);
    for (int p = 0; p < pieces; ++p) {
      switch (rng() % 4) {
        // A valid frame whose number, 0 to 3, may be the next one, a repeat or out of step.
        case 0: stream += frame(static_cast<std::uint8_t>(rng() % 4), blockData(p)); break;
        case 1: {
          std::string f = frame(static_cast<std::uint8_t>(1 + p), blockData(p));
          // Overwrites one byte anywhere in the frame. The random value may equal the old one, so
          // now and then the frame stays valid.
          f[rng() % f.size()] = static_cast<char>(rng());
          stream += f;
          break;
        }
        case 2: stream += static_cast<char>("\x01\x04\x18\x02"[rng() % 4]); break;
        default:
          for (int k = rng() % 40; k > 0; --k) stream += static_cast<char>(rng());
      }
    }
    for (std::size_t at = 0; at < stream.size() && !r.rx.finished();) {
      const std::size_t n = std::min<std::size_t>(1 + rng() % 300, stream.size() - at);
      r.feed(stream.substr(at, n));
      // Gaps of up to 1499 ms fall on both sides of the quiet second, so some streams are refused
      // midway and others run on.
      r.pass(std::chrono::milliseconds(rng() % 1500));
      at += n;
    }
    // Silence alone must end whatever state the stream left behind. 100 s is more than the 61 s a
    // sender that never begins is given.
    for (int i = 0; i < 100 && !r.rx.finished(); ++i) r.pass(1s);
    ASSERT_TRUE(r.rx.finished()) << round;
    ASSERT_EQ(r.sink.stored.size() % kXmodemBlockSize, 0u);
    ASSERT_EQ(r.rx.received(), static_cast<std::int64_t>(r.sink.stored.size() / 128 * 132));
    // Whatever was stored was a block that passed its checks: each stored
    // block is one of the test's block contents.
    for (std::size_t at = 0; at < r.sink.stored.size(); at += 128) {
      bool known = false;
      for (int p = 0; p < pieces && !known; ++p) known = r.sink.stored.compare(at, 128, blockData(p)) == 0;
      ASSERT_TRUE(known) << round;
    }
  }
}
