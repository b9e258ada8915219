/*
 * Pins down the frame layer of the link from both sides: the exact bytes the encoders write, the
 * payload sizes and hellos that are turned down, and how a FrameReader cuts a byte stream back
 * into frames. Expected bytes are written as hex text, which hex() turns into byte vectors. The
 * stream tests go through readInPieces(), which feeds one stream to a fresh reader in chosen piece
 * sizes, so that results can be compared across different splits. Those comparisons rest on a
 * reader keeping its first error, which the broken-frame test checks on its own.
 */
#include "outside/link_control/frames.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "outside/link_control/link_errors.h"

using namespace vor::linkcontrol;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Spaces may stand only between whole bytes, since two characters are taken at a time: "00000005
// 0D" gives 00 00 00 05 0D. A single digit left at the end is dropped without an error, and
// std::stoi throws when a pair does not start with a hex digit.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Feeds `stream` in pieces of the given sizes (cycled); the frames and the
// error at the end.
std::pair<std::vector<Frame>, std::int32_t> readInPieces(const Bytes& stream, const std::vector<std::size_t>& sizes) {
  // `sizes` must not be empty, and at least one size must be above 0, or the loop would never
  // reach the end of the stream.
  FrameReader reader;
  std::vector<Frame> frames;
  std::int32_t err = 0;
  for (std::size_t at = 0, i = 0; at < stream.size(); ++i) {
    // The last piece is cut to what is left: 16 bytes in pieces of 7 go in as 7, 7 and 2.
    const std::size_t n = std::min(sizes[i % sizes.size()], stream.size() - at);
    // Each feed overwrites `err`, and feeding goes on after an error. The value returned is still
    // the first error because a broken reader repeats it on every later feed.
    err = reader.feed(std::span(stream.data() + at, n), frames);
    at += n;
  }
  return {frames, err};
}

}  // namespace

// Every frame starts with eight bytes: 56 4C, the version 01, the type, and the payload length
// with its most significant byte first. The hello's length 0x29 is 41: 1 byte of step, 8 arguments
// of 4 bytes, 4 of ticket, 1 of text length and the 3 characters of "WS1".
TEST(LinkFrames, EncodeToTheseBytes) {
  Hello hello;
  hello.step = HelloStep::Single;
  hello.args = {0x7F000001, 50020, 0, 1, 1, 0x0203, 1, 0};
  hello.workstation = "WS1";
  struct Case {
    const char* what;
    Bytes encoded;
    const char* bytes;
  } cases[] = {
      {"data", encodeFrame(FrameType::Data, hex("00 00 00 01 0D")), "56 4C 01 10 00000005 00000001 0D"},
      {"accept", encodeFrame(FrameType::Accept, Bytes{'N', 'E', 'M'}), "56 4C 01 02 00000003 4E454D"},
      {"accept without a name", encodeFrame(FrameType::Accept, Bytes{}), "56 4C 01 02 00000000"},
      {"refuse", encodeNumberFrame(FrameType::Refuse, 0x8030), "56 4C 01 04 00000004 00008030"},
      {"ticket", encodeNumberFrame(FrameType::Ticket, 4711), "56 4C 01 03 00000004 00001267"},
      {"poll", encodeNumberFrame(FrameType::Poll, 1), "56 4C 01 20 00000004 00000001"},
      {"poll reply", encodeNumberFrame(FrameType::PollReply, 1), "56 4C 01 21 00000004 00000001"},
      {"close", encodeNumberFrame(FrameType::Close, 0), "56 4C 01 30 00000004 00000000"},
      {"value", encodeFrame(FrameType::Value, Bytes{0x12, 0x34}), "56 4C 01 11 00000002 1234"},
      {"hello", encodeFrame(FrameType::Hello, encodeHello(hello)),
       "56 4C 01 01 00000029 00 7F000001 0000C364 00000000 00000001 00000001 00000203 00000001 00000000"
       " 00000000 03 575331"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encoded, hex(c.bytes)) << c.what;
}

TEST(LinkFrames, HelloRoundTripsAndRefusesWhatItCannotBe) {
  Hello h;
  h.step = HelloStep::Confirm;
  // -1 and 65535 show that an argument keeps its sign and all its 32 bits on the way through.
  h.args = {-1, 65535, 5, 1, 1, 0x7FFF, 1, 0};
  h.ticket = 123456;
  h.workstation = std::string(kMaxWorkstationSize, 'W');
  EXPECT_EQ(decodeHello(encodeHello(h)), h);

  h.workstation.push_back('X');
  EXPECT_THROW(encodeHello(h), std::length_error);
  EXPECT_THROW(encodeFrame(FrameType::Data, Bytes{}), std::length_error);
  EXPECT_THROW(encodeFrame(FrameType::Data, Bytes(kMaxDataSize + 1)), std::length_error);
  EXPECT_THROW(encodeFrame(FrameType::Value, Bytes{1}), std::length_error);

  // A default hello has no workstation text, so it is 38 bytes long and its last byte, index 37,
  // is the text length. The cases below change that byte or the bytes behind it.
  Bytes good = encodeHello(Hello{});
  struct Bad {
    const char* what;
    Bytes payload;
    const char* error;
  } bad[] = {
      {"short", Bytes(37), "hello of 37 bytes is too short"},
      {"step", [&] { auto b = good; b[0] = 3; return b; }(), "unknown hello step 3"},
      {"text longer than it says", [&] { auto b = good; b.push_back('x'); return b; }(),
       "hello announces a workstation text of 0 bytes but carries 1"},
      {"text shorter than it says", [&] { auto b = good; b[37] = 2; b.push_back('x'); return b; }(),
       "hello announces a workstation text of 2 bytes but carries 1"},
      {"text too long", [&] { auto b = good; b[37] = 65; b.resize(b.size() + 65, 'x'); return b; }(),
       "workstation text of 65 bytes; at most 64"},
  };
  for (const auto& b : bad) {
    std::string error;
    EXPECT_FALSE(decodeHello(b.payload, &error)) << b.what;
    EXPECT_EQ(error, b.error) << b.what;
  }
}

TEST(LinkFrames, ReaderGivesTheSameFramesHoweverTheBytesArrive) {
  Bytes stream;
  appendFrame(stream, FrameType::Accept, Bytes{'N', '1'});
  Bytes big(kMaxDataSize);
  // Neighbouring bytes differ by 31 modulo 256, so a byte lost or doubled where two pieces meet
  // shows up in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
  appendFrame(stream, FrameType::Data, big);
  appendFrame(stream, FrameType::Value, Bytes{0, 9});
  appendFrame(stream, FrameType::Data, Bytes{'x'});
  const std::vector<Frame> expected = {
      {FrameType::Accept, {'N', '1'}}, {FrameType::Data, big}, {FrameType::Value, {0, 9}}, {FrameType::Data, {'x'}}};
  // Pieces of 1 split every header and payload at each possible place, while the whole stream at
  // once makes a single feed return all four frames.
  for (const auto& sizes : std::vector<std::vector<std::size_t>>{{1}, {7}, {3, 5, 4096}, {stream.size()}}) {
    auto [frames, err] = readInPieces(stream, sizes);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(frames, expected) << "pieces of " << sizes[0];
  }
}

// Most inputs stop at the byte that decides the error, so the reader must report it without
// waiting for more. A wrong length is refused from the header alone: 0x2FF5 is 12277, one above
// the longest data payload. FFFFFFFF must count as too long, which a signed length would turn into
// -1.
TEST(LinkFrames, ReaderRefusesBrokenFramesAtTheirFirstBadByte) {
  struct Case {
    const char* what;
    const char* bytes;
    std::int32_t error;
    std::uint8_t version;
  } cases[] = {
      {"magic", "57", E_INVALID_MSG_IDENT, 0},
      {"second magic byte", "56 4D", E_INVALID_MSG_IDENT, 0},
      {"version", "56 4C 02", E_INVALID_MSG_IDENT, 2},
      {"version 0", "56 4C 00", E_INVALID_MSG_IDENT, 0},
      {"type", "56 4C 01 12", E_INVALID_MSG_TYPE, 0},
      {"type 0", "56 4C 01 00", E_INVALID_MSG_TYPE, 0},
      {"data too long", "56 4C 01 10 00002FF5", E_INVALID_MSG_DATALEN_HIGH, 0},
      {"length above 2^31", "56 4C 01 10 FFFFFFFF", E_INVALID_MSG_DATALEN_HIGH, 0},
      {"empty data", "56 4C 01 10 00000000", E_INVALID_MSG_DATALEN_LOW, 0},
      {"short number", "56 4C 01 04 00000003 000080", E_INVALID_MSG_DATALEN_LOW, 0},
      {"long number", "56 4C 01 20 00000005", E_INVALID_MSG_DATALEN_HIGH, 0},
      {"long name", "56 4C 01 02 00000041", E_INVALID_MSG_DATALEN_HIGH, 0},
      {"short hello", "56 4C 01 01 00000025", E_INVALID_MSG_DATALEN_LOW, 0},
      {"good frame, then garbage", "56 4C 01 11 00000002 0001 00", E_INVALID_MSG_IDENT, 0},
  };
  for (const auto& c : cases) {
    FrameReader reader;
    std::vector<Frame> frames;
    EXPECT_EQ(reader.feed(hex(c.bytes), frames), c.error) << c.what;
    // Only an unsupported version other than 0 leaves a number here; version 0 gives 0, the same
    // as errors that have nothing to do with the version.
    EXPECT_EQ(reader.badVersion(), c.version) << c.what;
    // Once broken, always broken: later good bytes change nothing.
    const auto more = encodeNumberFrame(FrameType::Close, 0);
    EXPECT_EQ(reader.feed(more, frames), c.error) << c.what;
    // Only the last case holds a whole frame ahead of its error; the Close frame fed afterwards
    // must not be added in any case.
    EXPECT_LE(frames.size(), 1u) << c.what;
  }
  // A header that has not all arrived is no error yet.
  FrameReader reader;
  std::vector<Frame> frames;
  // Six of the eight header bytes: all are valid so far, and the reader has to keep them until the
  // length is complete.
  EXPECT_EQ(reader.feed(hex("56 4C 01 10 0000"), frames), 0);
  EXPECT_EQ(reader.buffered(), 6u);
}

TEST(LinkFrames, FuzzedStreamsNeverCrashTheReaderAndReadAlikeInAnyPieces) {
  // The fixed seed repeats the same rounds on each run of a build, so the round number in a
  // failure message is enough to find the input again.
  std::mt19937 rng(20240611);
  Bytes base;
  appendFrame(base, FrameType::Accept, Bytes{'N', 'E', 'M'});
  appendFrame(base, FrameType::Data, Bytes(300, 0x41));
  appendFrame(base, FrameType::PollReply, Bytes{0, 0, 0, 1});
  appendFrame(base, FrameType::Data, Bytes{0x0D});
  appendFrame(base, FrameType::Close, Bytes{0, 0, 0x80, 0x30});
  for (int round = 0; round < 4000; ++round) {
    Bytes s = base;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 4) {
        case 0: s[rng() % s.size()] = static_cast<std::uint8_t>(rng()); break;
        case 1: s[rng() % s.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        // Cuts to between 1 byte and the present size. The stream never becomes empty, which the
        // `% s.size()` of later edits depends on, as a remainder by zero is undefined.
        case 2: s.resize(rng() % s.size() + 1); break;
        case 3: s.insert(s.begin() + static_cast<std::ptrdiff_t>(rng() % s.size()), static_cast<std::uint8_t>(rng())); break;
      }
    }
    auto [whole, wholeErr] = readInPieces(s, {s.size()});
    // The added 1 keeps both sizes above 0, so readInPieces() always moves on; pieces of up to 13
    // and up to 200 bytes take turns.
    auto [pieces, piecesErr] = readInPieces(s, {1 + rng() % 13, 1 + rng() % 200});
    ASSERT_EQ(wholeErr, piecesErr) << "round " << round;
    // Frames completed before an error count too: both readers must hand out the same ones, not
    // just end with the same error.
    ASSERT_EQ(whole, pieces) << "round " << round;
    for (const auto& f : whole) {
      const auto bounds = payloadBounds(static_cast<std::uint8_t>(f.type));
      // An edited type byte must never come out as a frame of unknown type. The assertion also
      // ends the test before the empty bounds would be dereferenced below.
      ASSERT_TRUE(bounds);
      ASSERT_GE(f.payload.size(), bounds->min);
      ASSERT_LE(f.payload.size(), bounds->max);
    }
  }
}
