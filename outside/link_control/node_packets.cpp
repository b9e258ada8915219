/*
 * Turns packet structs into link bytes and back, for what the server sends and for what the node
 * sends. Encoding goes from encode through std::visit to the encodeOne of the packet's type, which
 * fills a Writer at fixed offsets and ends with finish; a value that does not fit throws
 * std::invalid_argument. Decoding checks sizes first, then reads the same offsets through a
 * Reader, and reports a bad packet as an error text instead of throwing. Encoder and decoder share
 * the layout only through these offsets and constants, so a change to one side needs the same
 * change on the other. Nothing is kept between calls except in the NodePacket a caller passes in
 * again to reuse its storage.
 */
#include "outside/link_control/node_packets.h"

#include <stdexcept>

#include <fmt/format.h>

namespace vor::linkpackets {
namespace {

// The length words of the requests are constants written little-endian.
constexpr std::uint32_t kCatalogRequestLength = 6;
// Three names of 6 bytes. The send request writes 18 too, although its operation word makes 21
// bytes follow the header.
constexpr std::uint32_t kNamedRequestLength = 18;
// Five 3-byte numbers at bytes 12-26. The packet itself is 30 bytes; bytes 27-29 are zero and not
// counted.
constexpr std::uint32_t kMemoryRequestLength = 15;
// Every S2/S4 packet starts its area with these three bytes.
constexpr std::uint8_t kSendAreaMark[3] = {0x4C, 0x00, 0x00};
constexpr std::size_t kSendAreaSize = 30;  // bytes 12-41
// Each of these three offsets comes right after the block's 3-byte item count (at 30, 51 and 57),
// so it is also the smallest size a block of that kind can have.
constexpr std::size_t kCatalogEntriesAt = 33;
constexpr std::size_t kReceiveRecordsAt = 54;
constexpr std::size_t kMemoryWordsAt = 60;

constexpr std::uint32_t kMax24 = 0xFFFFFF;

// The encoders and nameField report bad values through this, so their callers must expect
// std::invalid_argument.
[[noreturn]] void refuse(const std::string& why) { throw std::invalid_argument(why); }

// A letter or phase byte for an error text: the character when printable.
std::string shown(char c) {
  // Made unsigned first: where char is signed, a byte such as 0x9C would be negative and would not
  // print as 0x9c.
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x7F ? fmt::format("'{}'", c) : fmt::format("{:#04x}", u);
}

// Bytes start as zero, so gaps between the fields go out as zeros. The put methods write in place
// without a bounds check of their own, so the fixed part must be sized by the constructor; the
// append methods grow the end. Append first, then write a length word taken from size(), then call
// finish.
class Writer {
 public:
  explicit Writer(std::size_t size) : bytes_(size, 0) {}
  // `size` bytes of header and `extra` to come: the packet is made in one
  // allocation.
  Writer(std::size_t size, std::size_t extra) {
    // Reserving before the resize lets the later appends stay in this allocation. An `extra` that
    // is too small costs a reallocation, not correctness.
    bytes_.reserve(size + extra);
    bytes_.resize(size);
  }
  // Leaves byte 3 at zero, as decodeServerPacket demands, and leaves the length word at 8 to the
  // encoder, because requests write it little-endian and blocks big-endian.
  void header(char letter, char phase, std::uint8_t option, std::uint32_t status) {
    bytes_[0] = static_cast<std::uint8_t>(letter);
    bytes_[1] = static_cast<std::uint8_t>(phase);
    bytes_[2] = option;
    putBE32(4, status);
  }
  // A length of 30 becomes 00 00 00 1E here and 1E 00 00 00 in putLE32.
  void putBE32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
  void putLE32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  // High byte first: 0x070102 becomes 07 01 02. A larger value is refused rather than cut, since a
  // cut count or block number would still look valid to the receiver.
  void put24(std::size_t at, std::uint32_t v, const char* what) {
    if (v > kMax24) refuse(fmt::format("{} {} does not fit 24 bits", what, v));
    bytes_[at] = static_cast<std::uint8_t>(v >> 16);
    bytes_[at + 1] = static_cast<std::uint8_t>(v >> 8);
    bytes_[at + 2] = static_cast<std::uint8_t>(v);
  }
  void putName(std::size_t at, std::string_view text) {
    const std::string field = nameField(text);
    std::copy(field.begin(), field.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Unlike putName this does not pad: a date or time of any other length is refused.
  void putText(std::size_t at, std::string_view text, std::size_t width, const char* what) {
    if (text.size() != width) refuse(fmt::format("{} must be {} characters, not {}", what, width, text.size()));
    std::copy(text.begin(), text.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Units of 3 bytes: a 3-byte count and the bytes.
  void appendUnits(std::span<const std::uint8_t> data, const char* what) {
    // The count is in units, not bytes: 6 bytes go out as 00 00 02 and the data, an empty record
    // as 00 00 00 alone. A length that is no multiple of 3 could not be expressed.
    if (data.size() % 3) refuse(fmt::format("{} of {} bytes is not in 3-byte units", what, data.size()));
    const std::size_t at = bytes_.size();
    bytes_.resize(at + 3);
    put24(at, static_cast<std::uint32_t>(data.size() / 3), what);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  void append24(std::uint32_t v, const char* what) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + 3);
    put24(at, v, what);
  }
  std::vector<std::uint8_t> finish() {
    // The size limit is checked here, after the packet has been built. The bytes are moved out, so
    // a Writer is finished once.
    if (bytes_.size() > kMaxPacketSize)
      refuse(fmt::format("packet of {} bytes; at most {}", bytes_.size(), kMaxPacketSize));
    return std::move(bytes_);
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A view of the caller's bytes, which must outlive it. None of the reads checks its offset, so the
// size has to be checked before the first one.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
  std::size_t size() const { return b_.size(); }
  std::uint8_t at(std::size_t i) const { return b_[i]; }
  std::uint32_t be32(std::size_t i) const {
    // Widened before shifting, so that a top byte of 0x80 or more does not land in the sign bit of
    // an int.
    return (std::uint32_t(b_[i]) << 24) | (std::uint32_t(b_[i + 1]) << 16) | (std::uint32_t(b_[i + 2]) << 8) | b_[i + 3];
  }
  std::uint32_t le32(std::size_t i) const {
    return (std::uint32_t(b_[i + 3]) << 24) | (std::uint32_t(b_[i + 2]) << 16) | (std::uint32_t(b_[i + 1]) << 8) | b_[i];
  }
  std::uint32_t n24(std::size_t i) const {
    return (std::uint32_t(b_[i]) << 16) | (std::uint32_t(b_[i + 1]) << 8) | b_[i + 2];
  }
  // Keeps the padding: a name sent as "ABC" comes back as "ABC" and three spaces.
  std::string text(std::size_t i, std::size_t n) const { return std::string(b_.begin() + i, b_.begin() + i + n); }
  // The end is exclusive: zero(12, 30) looks at bytes 12 to 29.
  bool zero(std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to; ++i)
      if (b_[i]) return false;
    return true;
  }
  std::span<const std::uint8_t> span(std::size_t i, std::size_t n) const { return b_.subspan(i, n); }

 private:
  std::span<const std::uint8_t> b_;
};

// Reads `count` items of 3-byte units from `at` to the very end of the
// packet; an error text when the count or a length does not match.
template <class Take>
std::string readUnits(const Reader& r, std::size_t at, std::uint32_t count, const char* what, Take take) {
  // The count comes from the packet, but each item uses at least 3 bytes, so a count that is too
  // high stops with an error where the data ends. Items before the error have already gone to
  // `take`; the caller has to discard them.
  for (std::uint32_t i = 0; i < count; ++i) {
    // `at` must not start beyond the end, or this subtraction would wrap. Inside the loop it stays
    // within the packet because each step is checked before `at` moves.
    if (r.size() - at < 3) return fmt::format("{} {} of {} is cut off", what, i + 1, count);
    const std::size_t n = std::size_t(r.n24(at)) * 3;
    at += 3;
    if (r.size() - at < n) return fmt::format("{} {} announces {} bytes, {} are left", what, i + 1, n, r.size() - at);
    take(r.span(at, n));
    at += n;
  }
  if (at != r.size()) return fmt::format("{} bytes follow the last {}", r.size() - at, what);
  return {};
}

// For the blocks, whose length word is big-endian: a 42-byte packet must say 30. Needs a whole
// header, or the subtraction wraps.
std::string checkLengthWord(const Reader& r) {
  const std::uint32_t word = r.be32(8);
  if (word != r.size() - kHeaderSize)
    return fmt::format("length word says {} bytes follow the header, {} do", word, r.size() - kHeaderSize);
  return {};
}

// An exact size also puts the fixed offsets read afterwards within the packet.
std::string checkSize(const Reader& r, std::size_t expected, const char* what) {
  if (r.size() != expected) return fmt::format("{} of {} bytes, not {}", what, r.size(), expected);
  return {};
}

// ---- encoders --------------------------------------------------------------

// The bytes records take as units: a count and the bytes of each.
std::size_t unitsSize(const std::vector<std::vector<std::uint8_t>>& records) {
  std::size_t n = 0;
  // Records of 6 and 9 bytes take 3 + 6 + 3 + 9 = 21 bytes.
  for (const auto& r : records) n += 3 + r.size();
  return n;
}

// The visit in encode picks among these overloads by type, so a new kind of packet in either
// variant needs its own.
std::vector<std::uint8_t> encodeOne(const CatalogRequest& p) {
  Writer w(18);
  w.header('C', '0', 0, 0);
  w.putLE32(8, kCatalogRequestLength);
  w.putName(12, p.volume);
  return w.finish();
}

std::vector<std::uint8_t> encodeOne(const ReceiveRequest& p) {
  Writer w(30);
  w.header('R', '0', p.option, 0);
  w.putLE32(8, kNamedRequestLength);
  w.putName(12, p.name);
  w.putName(18, p.password);
  w.putName(24, p.volume);
  return w.finish();
}

std::vector<std::uint8_t> encodeOne(const MemoryRequest& p) {
  Writer w(30);
  w.header('M', '0', p.flags, 0);
  w.putLE32(8, kMemoryRequestLength);
  w.put24(12, p.device, "device number");
  // Addresses and counts are 25-bit values split over two 24-bit fields: 0x1234567 goes out as 1
  // and 0x234567. decodeServerPacket joins them again.
  w.put24(15, (p.startAddress >> 24) & 1, "start address");
  w.put24(18, p.startAddress & kMax24, "start address");
  w.put24(21, (p.wordCount >> 24) & 1, "word count");
  w.put24(24, p.wordCount & kMax24, "word count");
  return w.finish();
}

std::vector<std::uint8_t> encodeOne(const SendRequest& p) {
  Writer w(33);
  w.header('S', '0', p.option, 0);
  w.putLE32(8, kNamedRequestLength);
  w.put24(12, p.operation, "operation word");
  w.putName(15, p.name);
  w.putName(21, p.password);
  w.putName(27, p.volume);
  return w.finish();
}

// Fills bytes 12-41, shared by send blocks and confirmations. The Writer must already hold at
// least 42 bytes.
void putSendArea(Writer& w, std::uint32_t operation, const std::string& name, const std::string& password,
                 const std::string& volume, std::uint32_t block, std::uint32_t records) {
  // Lays down the same three bytes that decodeSendArea compares with kSendAreaMark.
  w.put24(12, 0x4C0000, "mark");
  w.put24(15, operation, "operation word");
  w.putName(18, name);
  w.putName(24, password);
  w.putName(30, volume);
  w.put24(36, block, "block number");
  w.put24(39, records, "record count");
}

std::vector<std::uint8_t> encodeOne(const SendBlock& p) {
  Writer w(kHeaderSize + kSendAreaSize, unitsSize(p.records));
  w.header('S', p.last ? '4' : '2', 0, 0);
  putSendArea(w, p.operation, p.name, p.password, p.volume, p.block, static_cast<std::uint32_t>(p.records.size()));
  for (const auto& rec : p.records) w.appendUnits(rec, "record");
  // Has to come after the records, because the size is final only then.
  w.putBE32(8, static_cast<std::uint32_t>(w.size() - kHeaderSize));
  return w.finish();
}

// `rename` must agree with the operation: decodeSendArea has no such flag and tells the two apart
// by the operation's high byte, 0x84 for a rename and 0x44 for a delete.
std::vector<std::uint8_t> encodeOne(const Confirmation& p) {
  Writer w(p.rename ? 54 : 42);
  // The option byte repeats the low byte of the operation, 0x05 for operation 0x840105, and
  // decodeSendArea insists on the match.
  w.header('S', '4', static_cast<std::uint8_t>(p.operation), 0);
  // Says block 1 with 1 record, although no units follow: a rename carries its two texts as plain
  // name fields instead.
  putSendArea(w, p.operation, p.name, p.password, p.volume, 1, 1);
  if (p.rename) {
    w.putName(42, p.renameText1);
    w.putName(48, p.renameText2);
  }
  w.putBE32(8, p.rename ? 42 : 30);
  return w.finish();
}

std::vector<std::uint8_t> encodeOne(const Acknowledgement& p) {
  if (p.letter != 'C' && p.letter != 'R' && p.letter != 'M')
    refuse(fmt::format("no acknowledgement for '{}' packets", p.letter));
  Writer w(12);
  w.header(p.letter, '3', 0, 0);
  return w.finish();
}

// Has the letter, phase and 30-byte size of a receive or memory request. The abort status and the
// length word left at zero are what tell it apart.
std::vector<std::uint8_t> encodeOne(const TransferAbort& p) {
  if (p.letter != 'R' && p.letter != 'M') refuse(fmt::format("no transfer abort with letter '{}'", p.letter));
  Writer w(30);
  w.header(p.letter, '0', p.flags, kAbortStatus);
  return w.finish();
}

std::vector<std::uint8_t> encodeOne(const AbortRequest&) {
  Writer w(12);
  w.header('E', '0', 0, kAbortStatus);
  return w.finish();
}

std::vector<std::uint8_t> encodeOne(const CatalogBlock& p) {
  // The entries are appended without reserving room for them; bytes 12-17 stay zero.
  Writer w(kCatalogEntriesAt);
  w.header('C', p.last ? '2' : '1', 0, 0);
  w.putName(18, p.volume);
  w.put24(24, p.totalEntries, "entry total");
  w.put24(27, p.block, "block number");
  w.put24(30, static_cast<std::uint32_t>(p.entries.size()), "entry count");
  for (const auto& e : p.entries)
    w.appendUnits(std::span(reinterpret_cast<const std::uint8_t*>(e.data()), e.size()), "entry");
  w.putBE32(8, static_cast<std::uint32_t>(w.size() - kHeaderSize));
  return w.finish();
}

std::vector<std::uint8_t> encodeOne(const ReceiveBlock& p) {
  Writer w(kReceiveRecordsAt, unitsSize(p.records));
  w.header('R', p.last ? '2' : '1', 0, 0);
  w.put24(15, p.fileType, "file type");
  w.putText(37, p.date, 8, "file date");
  w.put24(45, p.size, "file size");
  w.put24(48, p.block, "block number");
  w.put24(51, static_cast<std::uint32_t>(p.records.size()), "record count");
  for (const auto& rec : p.records) w.appendUnits(rec, "record");
  w.putBE32(8, static_cast<std::uint32_t>(w.size() - kHeaderSize));
  return w.finish();
}

// Words have a fixed width, so there are no unit counts and the whole size is known at the start:
// 100 words make 360 bytes and a length word of 348.
std::vector<std::uint8_t> encodeOne(const MemoryBlock& p) {
  Writer w(kMemoryWordsAt + 3 * p.words.size());
  w.header('M', p.last ? '2' : '1', 0, 0);
  w.putText(18, p.date, 10, "date");
  w.putText(30, p.time, 8, "time");
  w.put24(39, p.device, "device number");
  w.put24(42, p.startHigh, "start address");
  w.put24(45, p.startLow, "start address");
  w.put24(48, p.countHigh, "word count");
  w.put24(51, p.countLow, "word count");
  w.put24(54, p.block, "block number");
  w.put24(57, static_cast<std::uint32_t>(p.words.size()), "word count of the block");
  for (std::size_t i = 0; i < p.words.size(); ++i) w.put24(kMemoryWordsAt + 3 * i, p.words[i], "word");
  w.putBE32(8, static_cast<std::uint32_t>(w.size() - kHeaderSize));
  return w.finish();
}

std::vector<std::uint8_t> encodeOne(const StepPacket& p) {
  if ((p.letter != 'S' && p.letter != 'E') || (p.phase != '1' && p.phase != '5'))
    refuse(fmt::format("no step packet {}{}", p.letter, p.phase));
  Writer w(12);
  w.header(p.letter, p.phase, 0, 0);
  return w.finish();
}

std::vector<std::uint8_t> encodeOne(const StatusPacket& p) {
  // With a code of 0, decodeNodePacket would take the packet for a step packet or a data block,
  // since the status is all that marks this kind.
  if (statusCode(p.status) == 0) refuse("a status packet needs a status code other than 0");
  Writer w(12);
  w.header(p.letter, p.phase, 0, p.status);
  return w.finish();
}

// ---- decoders --------------------------------------------------------------

template <class T>
Decoded<T> failed(std::string why) {
  // Sets the error text and leaves the packet as Decoded makes it.
  Decoded<T> d;
  d.error = std::move(why);
  return d;
}

// Reads two shapes that share bytes 12-41: a delete or rename confirmation of fixed size, and a
// block of records.
Decoded<ServerPacket> decodeSendArea(const Reader& r, bool last) {
  using D = Decoded<ServerPacket>;
  if (r.size() < kHeaderSize + kSendAreaSize) return failed<ServerPacket>(fmt::format("S{} packet of {} bytes is cut off", last ? 4 : 2, r.size()));
  if (r.at(12) != kSendAreaMark[0] || r.at(13) != kSendAreaMark[1] || r.at(14) != kSendAreaMark[2])
    return failed<ServerPacket>("send area does not start with 4C 00 00");
  const std::uint32_t operation = r.n24(15);
  const std::uint32_t kind = operation >> 16;
  // Just an S4 can be a confirmation; an S2 with the same operation is read as a block. The flags
  // flagByte makes are odd and at most 0x17, so a send operation built from them cannot be
  // mistaken for 0x44 or 0x84.
  if (last && (kind == 0x44 || kind == 0x84)) {
    const bool rename = kind == 0x84;
    if (auto e = checkSize(r, rename ? 54 : 42, rename ? "rename confirmation" : "delete confirmation"); !e.empty())
      return failed<ServerPacket>(e);
    if (r.be32(8) != (rename ? 42u : 30u)) return failed<ServerPacket>("confirmation with a wrong length word");
    if (r.at(2) != static_cast<std::uint8_t>(operation))
      return failed<ServerPacket>("confirmation option byte is not the operation's low byte");
    if (r.n24(36) != 1 || r.n24(39) != 1) return failed<ServerPacket>("confirmation must carry block 1 and 1 record");
    Confirmation c{operation, r.text(18, 6), r.text(24, 6), r.text(30, 6), rename, {}, {}};
    if (rename) {
      c.renameText1 = r.text(42, 6);
      c.renameText2 = r.text(48, 6);
    }
    return D{c, {}};
  }
  if (r.at(2) != 0) return failed<ServerPacket>("send block with an option byte");
  if (auto e = checkLengthWord(r); !e.empty()) return failed<ServerPacket>(e);
  SendBlock b{last, operation, r.text(18, 6), r.text(24, 6), r.text(30, 6), r.n24(36), {}};
  // The spans point into the caller's bytes, so each record is copied.
  auto e = readUnits(r, kHeaderSize + kSendAreaSize, r.n24(39), "record",
                     [&](std::span<const std::uint8_t> s) { b.records.emplace_back(s.begin(), s.end()); });
  if (!e.empty()) return failed<ServerPacket>(e);
  return D{std::move(b), {}};
}

}  // namespace

// Bit 0 is set whatever the arguments are. Stripping records and overwriting gives 1 + 2 + 4 = 7;
// the value 8 is left out.
std::uint8_t flagByte(bool stripRecord, bool overwrite, bool stripControl) {
  return static_cast<std::uint8_t>(1 | (stripRecord ? 2 : 0) | (overwrite ? 4 : 0) | (stripControl ? 16 : 0));
}

// Flags 7 and file type 0x0102 make 0x070102. One byte over two cannot exceed 24 bits, so put24
// accepts every result.
std::uint32_t sendOperation(std::uint8_t flags, std::uint16_t fileType) { return (std::uint32_t(flags) << 16) | fileType; }
std::uint32_t deleteOperation(std::uint16_t fileType) { return (0x44u << 16) | fileType; }
std::uint32_t renameOperation(std::uint16_t fileType) { return (0x84u << 16) | fileType; }

// Pads with spaces at the end, an empty name to a field of spaces. A name that is too long throws
// instead of being shortened into a different name.
std::string nameField(std::string_view text) {
  if (text.size() > kNameSize) refuse(fmt::format("name '{}' is longer than {} characters", text, kNameSize));
  std::string f(text);
  f.resize(kNameSize, ' ');
  return f;
}

std::string padToUnits(std::string text, char fill) {
  // Rounds the length up to a multiple of 3, as appendUnits requires: 7 characters become 9, while
  // 6 or none stay as they are.
  text.resize((text.size() + 2) / 3 * 3, fill);
  return text;
}

std::vector<std::uint8_t> encode(const ServerPacket& packet) {
  return std::visit([](const auto& p) { return encodeOne(p); }, packet);
}

std::vector<std::uint8_t> encode(const NodePacket& packet) {
  return std::visit([](const auto& p) { return encodeOne(p); }, packet);
}

// Encodes a block directly, without putting it and its records into a ServerPacket first.
std::vector<std::uint8_t> encode(const SendBlock& block) { return encodeOne(block); }

// The order of the tests matters: aborts carry a status other than 0, so they are recognized
// before the general refusal of such packets, and a transfer abort before the request with the
// same letter and phase.
Decoded<ServerPacket> decodeServerPacket(std::span<const std::uint8_t> bytes) {
  using D = Decoded<ServerPacket>;
  const Reader r(bytes);
  if (r.size() < kHeaderSize) return failed<ServerPacket>(fmt::format("packet of {} bytes has no whole header", r.size()));
  if (r.size() > kMaxPacketSize) return failed<ServerPacket>(fmt::format("packet of {} bytes; at most {}", r.size(), kMaxPacketSize));
  const char letter = static_cast<char>(r.at(0));
  const char phase = static_cast<char>(r.at(1));
  const std::uint8_t option = r.at(2);
  const std::uint32_t status = r.be32(4);
  if (r.at(3) != 0) return failed<ServerPacket>("header byte 3 is not 0");
  // Requests write their length little-endian, but zero reads the same in either order, so be32
  // serves for this test.
  const bool abortShape = status == kAbortStatus && r.be32(8) == 0;

  if (phase == '0' && (letter == 'R' || letter == 'M') && abortShape) {
    if (auto e = checkSize(r, 30, "transfer abort"); !e.empty()) return failed<ServerPacket>(e);
    if (!r.zero(12, 30)) return failed<ServerPacket>("transfer abort with bytes after the header");
    return D{TransferAbort{letter, option}, {}};
  }
  if (letter == 'E' && phase == '0') {
    if (auto e = checkSize(r, 12, "abort request"); !e.empty()) return failed<ServerPacket>(e);
    if (status != kAbortStatus || option != 0 || r.be32(8) != 0) return failed<ServerPacket>("abort request must carry status 132 and nothing else");
    return D{AbortRequest{}, {}};
  }
  if (phase == '3') {
    if (letter != 'C' && letter != 'R' && letter != 'M') return failed<ServerPacket>(fmt::format("no acknowledgement for {}", shown(letter)));
    if (auto e = checkSize(r, 12, "acknowledgement"); !e.empty()) return failed<ServerPacket>(e);
    // Covers the option, the status and the length word in one test.
    if (!r.zero(2, 12)) return failed<ServerPacket>("acknowledgement with bytes 2-11 not zero");
    return D{Acknowledgement{letter}, {}};
  }
  if (status != 0) return failed<ServerPacket>(fmt::format("{}{} packet with status {}", letter, phase, status));
  if (phase == '0') {
    switch (letter) {
      case 'C':
        if (auto e = checkSize(r, 18, "catalog request"); !e.empty()) return failed<ServerPacket>(e);
        if (r.le32(8) != kCatalogRequestLength || option != 0) return failed<ServerPacket>("catalog request with a wrong length word or option");
        return D{CatalogRequest{r.text(12, 6)}, {}};
      case 'R':
        if (auto e = checkSize(r, 30, "receive request"); !e.empty()) return failed<ServerPacket>(e);
        if (r.le32(8) != kNamedRequestLength) return failed<ServerPacket>("receive request with a wrong length word");
        return D{ReceiveRequest{option, r.text(12, 6), r.text(18, 6), r.text(24, 6)}, {}};
      case 'M': {
        if (auto e = checkSize(r, 30, "memory request"); !e.empty()) return failed<ServerPacket>(e);
        if (r.le32(8) != kMemoryRequestLength) return failed<ServerPacket>("memory request with a wrong length word");
        // A larger high part would give a value beyond 25 bits, which the encoder cannot produce.
        if (r.n24(15) > 1 || r.n24(21) > 1) return failed<ServerPacket>("memory request with a high part other than 0 or 1");
        if (!r.zero(27, 30)) return failed<ServerPacket>("memory request with bytes 27-29 not zero");
        return D{MemoryRequest{option, r.n24(12), (r.n24(15) << 24) | r.n24(18), (r.n24(21) << 24) | r.n24(24)}, {}};
      }
      case 'S':
        if (auto e = checkSize(r, 33, "send request"); !e.empty()) return failed<ServerPacket>(e);
        if (r.le32(8) != kNamedRequestLength) return failed<ServerPacket>("send request with a wrong length word");
        return D{SendRequest{option, r.n24(12), r.text(15, 6), r.text(21, 6), r.text(27, 6)}, {}};
      default:
        break;
    }
  }
  if (letter == 'S' && (phase == '2' || phase == '4')) return decodeSendArea(r, phase == '4');
  return failed<ServerPacket>(fmt::format("no server packet {} {}", shown(letter), shown(phase)));
}

// Starts from an empty packet each time. A caller decoding a long run of blocks can avoid the
// repeated allocations with the overload below.
Decoded<NodePacket> decodeNodePacket(std::span<const std::uint8_t> bytes) {
  Decoded<NodePacket> d;
  NodePacket packet;
  if (decodeNodePacket(bytes, packet, d.error)) d.packet = std::move(packet);
  return d;
}

// On false, `into` must not be used: a receive block may already hold new header fields beside old
// records. On success `error` is left as it was, so the result is what tells, not the text.
bool decodeNodePacket(std::span<const std::uint8_t> bytes, NodePacket& into, std::string& error) {
  const auto fail = [&](std::string why) {
    error = std::move(why);
    return false;
  };
  // The block of the kind asked for, holding what the packet held before.
  const auto reuse = [&into]<class T>(std::in_place_type_t<T>) -> T& {
    // Keeping the block that is there keeps the memory of its vectors. A packet of another kind is
    // replaced by an empty block.
    if (auto* b = std::get_if<T>(&into)) return *b;
    return into.emplace<T>();
  };
  const Reader r(bytes);
  if (r.size() < kHeaderSize) return fail(fmt::format("packet of {} bytes has no whole header", r.size()));
  if (r.size() > kMaxPacketSize) return fail(fmt::format("packet of {} bytes; at most {}", r.size(), kMaxPacketSize));
  const char letter = static_cast<char>(r.at(0));
  const char phase = static_cast<char>(r.at(1));
  if (letter != 'C' && letter != 'R' && letter != 'M' && letter != 'S' && letter != 'E')
    return fail(fmt::format("no node packet with letter {}", shown(letter)));
  const std::uint32_t status = r.be32(4);
  // Comes before the checks of phase and size, so a status is reported whatever the phase and
  // whatever follows the header.
  if (statusCode(status) != 0) {
    into = StatusPacket{letter, phase, status};
    return true;
  }

  if (letter == 'S' || letter == 'E') {
    if (phase != '1' && phase != '5') return fail(fmt::format("no step packet {} {}", letter, shown(phase)));
    if (auto e = checkSize(r, 12, "step packet"); !e.empty()) return fail(e);
    into = StepPacket{letter, phase};
    return true;
  }
  if (phase != '1' && phase != '2') return fail(fmt::format("no data block {} {}", letter, shown(phase)));
  const bool last = phase == '2';
  // Guards both the fixed offsets read below and the first subtraction in readUnits.
  const std::size_t minimum = letter == 'C' ? kCatalogEntriesAt : letter == 'R' ? kReceiveRecordsAt : kMemoryWordsAt;
  if (r.size() < minimum) return fail(fmt::format("{}{} block of {} bytes is cut off", letter, phase, r.size()));
  if (auto e = checkLengthWord(r); !e.empty()) return fail(e);

  if (letter == 'C') {
    // Built aside and moved in at the end, so a bad catalog block leaves `into` untouched.
    CatalogBlock b{last, r.text(18, 6), r.n24(24), r.n24(27), {}};
    auto e = readUnits(r, kCatalogEntriesAt, r.n24(30), "entry", [&](std::span<const std::uint8_t> s) {
      b.entries.emplace_back(s.begin(), s.end());
    });
    if (!e.empty()) return fail(e);
    into = std::move(b);
    return true;
  }
  if (letter == 'R') {
    ReceiveBlock& b = reuse(std::in_place_type<ReceiveBlock>);
    b.last = last;
    b.fileType = r.n24(15);
    b.date = r.text(37, 8);
    b.size = r.n24(45);
    b.block = r.n24(48);
    // Each record into the storage the record at its place had before.
    std::size_t n = 0;
    auto e = readUnits(r, kReceiveRecordsAt, r.n24(51), "record", [&](std::span<const std::uint8_t> s) {
      if (n < b.records.size()) b.records[n].assign(s.begin(), s.end());
      else b.records.emplace_back(s.begin(), s.end());
      ++n;
    });
    if (!e.empty()) return fail(e);
    // Drops what is left of a longer block before: with 10 old records and 7 new ones, the last 3
    // would otherwise be passed on as part of this block.
    b.records.resize(n);
    return true;
  }
  const std::uint32_t words = r.n24(57);
  // Checked before the resize below, so the announced count cannot ask for more words than the
  // packet holds.
  if ((r.size() - kMemoryWordsAt) != std::size_t(words) * 3)
    return fail(fmt::format("block announces {} words, {} bytes follow", words, r.size() - kMemoryWordsAt));
  MemoryBlock& b = reuse(std::in_place_type<MemoryBlock>);
  b.last = last;
  b.date = r.text(18, 10);
  b.time = r.text(30, 8);
  b.device = r.n24(39);
  b.startHigh = r.n24(42);
  b.startLow = r.n24(45);
  b.countHigh = r.n24(48);
  b.countLow = r.n24(51);
  b.block = r.n24(54);
  b.words.resize(words);
  // The check above makes the bytes from here exactly 3 per word, so the pointer ends at the end
  // of the packet.
  const std::uint8_t* from = bytes.data() + kMemoryWordsAt;
  for (std::uint32_t& w : b.words) {
    w = (std::uint32_t(from[0]) << 16) | (std::uint32_t(from[1]) << 8) | from[2];
    from += 3;
  }
  return true;
}

}  // namespace vor::linkpackets
