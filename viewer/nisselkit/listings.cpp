#include "viewer/nisselkit/listings.h"

#include <cstring>

namespace vor::nisselkit {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// At least `width` octal digits, more when the value needs them.
char* putOctal(char* p, std::uint32_t v, int width) {
  char digits[11];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + (v & 7));
    v >>= 3;
  } while (v != 0);
  while (n < width) digits[n++] = '0';
  while (n > 0) *p++ = digits[--n];
  return p;
}

char* putHex(char* p, std::uint32_t v, int width) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kHexDigits[v & 15];
    v >>= 4;
  } while (v != 0);
  while (n < width) digits[n++] = '0';
  while (n > 0) *p++ = digits[--n];
  return p;
}

// The common case, a 24-bit word, without the loop's bookkeeping.
char* putOctalWord(char* p, std::uint32_t v) {
  if (v >= (1u << 24)) return putOctal(p, v, 8);
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<char>('0' + (v & 7));
    v >>= 3;
  }
  return p + 8;
}

char* putHexWord(char* p, std::uint32_t v) {
  if (v >= (1u << 24)) return putHex(p, v, 6);
  for (int i = 5; i >= 0; --i) {
    p[i] = kHexDigits[v & 15];
    v >>= 4;
  }
  return p + 6;
}

char shown(std::uint32_t byte) {
  byte &= 0xFF;
  return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
}

std::int32_t parseField(std::string_view field, int base) {
  std::int64_t value = 0;
  for (char c : field) {
    value *= base;
    if (c >= '0' && c < '0' + base) value += c - '0';
    else if (c != ' ') return -1;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t parseOctalField(std::string_view field) { return parseField(field, 8); }
std::int32_t parseDecimalField(std::string_view field) { return parseField(field, 10); }

ListingLines::ListingLines(TextOutput& out, Style style, std::uint32_t firstStart)
    : out_(out), style_(style), perLine_(style == Style::RawHex ? 16 : 8), start_(firstStart) {}

void ListingLines::add(std::uint32_t item) {
  char* p = items_ + itemsLen_;
  switch (style_) {
    case Style::Octal:
      p = putOctalWord(p, item);
      break;
    case Style::Hex:
      p = putHexWord(p, item);
      break;
    case Style::RawHex:
      *p++ = kHexDigits[(item >> 4) & 15];
      *p++ = kHexDigits[item & 15];
      break;
  }
  *p++ = ' ';
  itemsLen_ = static_cast<std::size_t>(p - items_);
  if (style_ == Style::RawHex) {
    chars_[charsLen_++] = shown(item);
  } else {
    chars_[charsLen_++] = shown(item >> 16);
    chars_[charsLen_++] = shown(item >> 8);
    chars_[charsLen_++] = shown(item);
  }
  ++count_;
}

void ListingLines::writeFull() {
  writeLine(true);
  start_ += static_cast<std::uint32_t>(perLine_);
}

void ListingLines::writeShort() { writeLine(false); }

void ListingLines::writeLine(bool crlf) {
  char line[16 + 2 + sizeof items_ + 16 * 9 + sizeof chars_ + 2];
  char* p = style_ == Style::Octal ? putOctal(line, start_, 9) : putHex(line, start_, 8);
  *p++ = ' ';
  *p++ = ' ';
  std::memcpy(p, items_, itemsLen_);
  p += itemsLen_;
  const std::size_t blanks = style_ == Style::Octal ? 9 : style_ == Style::Hex ? 7 : 3;
  const std::size_t padding = (perLine_ - count_) * blanks;
  std::memset(p, ' ', padding);
  p += padding;
  std::memcpy(p, chars_, charsLen_);
  p += charsLen_;
  if (crlf) {
    *p++ = '\r';
    *p++ = '\n';
  }
  out_.write(line, static_cast<std::size_t>(p - line));
  count_ = itemsLen_ = charsLen_ = 0;
}

void listWords(WordReader& reader, TextOutput& out, ListingLines::Style style, std::uint32_t firstStart) {
  ListingLines lines(out, style, firstStart);
  std::uint32_t word;
  while (reader.readWord(word)) {
    lines.add(word);
    if (lines.full()) lines.writeFull();
  }
  if (!lines.empty()) lines.writeShort();
}

void listRawHex(ByteInput& in, TextOutput& out) {
  in.rewind();
  ListingLines lines(out, ListingLines::Style::RawHex, 0);
  unsigned char block[4096];
  std::size_t got;
  do {
    got = in.read(block, sizeof block);
    for (std::size_t i = 0; i < got; ++i) {
      lines.add(block[i]);
      if (lines.full()) lines.writeFull();
    }
  } while (got == sizeof block);
  if (!lines.empty()) lines.writeShort();
}

namespace {

// The octal listing's first address, consumed: an address set for the next
// octal listing is used once.
std::uint32_t takeOctalStart(ReaderState& s) {
  const std::int32_t start = s.memoryStartAddress != -1 ? s.memoryStartAddress : s.startAddress;
  s.memoryStartAddress = -1;
  return static_cast<std::uint32_t>(start);
}

bool validDevice(std::int32_t device) {
  return (device >= 0 && device <= 27) || device == 90 || device == 91 || device == 99;
}

}  // namespace

MemResult listMemFile(ByteInput& in, TextOutput& out, ReaderState& s) {
  unsigned char raw[kMemHeaderSize];
  if (in.read(raw, sizeof raw) < sizeof raw) return MemResult::NoHeader;
  const std::string_view header(reinterpret_cast<const char*>(raw), sizeof raw);

  s.logicalDevice = parseDecimalField(header.substr(0, 2));
  if (!validDevice(s.logicalDevice)) return MemResult::BadDevice;
  s.startAddress = parseOctalField(header.substr(3, 9));
  // Device 1 is read from octal 12000000 up, which is its word 0.
  if (s.logicalDevice == 1 && s.startAddress == 012000000) s.startAddress = 0;
  if (s.startAddress < 0) return MemResult::BadStartAddress;
  s.dataLength = parseOctalField(header.substr(13, 9));
  if (s.dataLength < 0) return MemResult::BadDataLength;
  s.sourceDataFormat = parseDecimalField(header.substr(23, 2));
  if (s.sourceDataFormat != 24 && s.sourceDataFormat != 32) return MemResult::BadFormat;
  s.recordMode = false;
  s.recordBytesLeft = 0;

  WordReader reader(in, s);
  switch (s.outPutFormat) {
    case 1:
      listWords(reader, out, ListingLines::Style::Octal, takeOctalStart(s));
      break;
    case 2:
      listWords(reader, out, ListingLines::Style::Hex, static_cast<std::uint32_t>(s.startAddress));
      break;
    case 3:
      listRawHex(in, out);
      break;
    default:
      break;
  }
  return MemResult::Listed;
}

bool isBinHeader(const unsigned char* header, std::size_t size) {
  return size >= kBinHeaderSize && std::memcmp(header, kBinHeaderTag.data(), kBinHeaderTag.size()) == 0;
}

bool listBinFile(ByteInput& in, TextOutput& out, ReaderState& s) {
  in.rewind();
  unsigned char header[kBinHeaderSize];
  if (!isBinHeader(header, in.read(header, sizeof header))) return false;
  s.recordMode = true;
  s.recordBytesLeft = 0;
  s.sourceDataFormat = 24;
  s.startAddress = 0;
  WordReader reader(in, s);
  listWords(reader, out, ListingLines::Style::Octal, takeOctalStart(s));
  out.write("\r\n");
  return true;
}

}  // namespace vor::nisselkit
