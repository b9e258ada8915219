#include "viewer/nisselkit/listings.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vor::nisselkit {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Tables for listing whole lines of 24-bit words at a time: the three hex
// digits of 12 bits (and a fourth byte, so that each is copied as one
// 32-bit word and the next overwrites its spare) and the four octal digits of
// 12 bits.
constexpr auto kHexTriples = [] {
  std::array<char, 4096 * 4> t{};
  for (int v = 0; v < 4096; ++v) {
    t[4 * v] = kHexDigits[v >> 8];
    t[4 * v + 1] = kHexDigits[(v >> 4) & 15];
    t[4 * v + 2] = kHexDigits[v & 15];
    t[4 * v + 3] = ' ';
  }
  return t;
}();

constexpr auto kOctalQuads = [] {
  std::array<char, 4096 * 4> t{};
  for (int v = 0; v < 4096; ++v)
    for (int i = 0; i < 4; ++i) t[4 * v + i] = static_cast<char>('0' + ((v >> (3 * (3 - i))) & 7));
  return t;
}();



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

std::int32_t ParseOctalField(std::string_view field) { return parseField(field, 8); }
std::int32_t ParseDecimalField(std::string_view field) { return parseField(field, 10); }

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
  while (reader.ReadWord(word)) {
    lines.add(word);
    if (lines.full()) lines.writeFull();
  }
  if (!lines.empty()) lines.writeShort();
}

namespace {

constexpr std::size_t kLineWords = 8;
constexpr std::size_t kLineBytes = kLineWords * 3;
// An octal line, the longer: an address of up to 11 digits, 2 blanks, 8
// words of 9 characters, 24 characters and CR LF.
constexpr std::size_t kLongestLine = 11 + 2 + kLineWords * 9 + kLineBytes + 2;

// The 24 bytes of a line as the listing shows them, 16 at a time where the
// processor has the vector instructions every x86-64 has.
void putShown(char* p, const unsigned char* b) {
#if defined(__SSE2__)
  // Shown as they are: b - 0x20 below 0x5F, unsigned; SSE2 compares signed
  // bytes, hence both sides moved by 0x80. Bytes 8-15 are done twice.
  const __m128i low = _mm_set1_epi8(0x20);
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i limit = _mm_set1_epi8(static_cast<char>(0x5F ^ 0x80));
  const __m128i dot = _mm_set1_epi8('.');
  for (std::size_t at : {std::size_t{0}, std::size_t{8}}) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
    const __m128i shown = _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(v, low), flip), limit);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + at),
                     _mm_or_si128(_mm_and_si128(shown, v), _mm_andnot_si128(shown, dot)));
  }
#else
  for (std::size_t i = 0; i < kLineBytes; ++i)
    p[i] = static_cast<unsigned char>(b[i] - 0x20) < 0x5F ? static_cast<char>(b[i]) : '.';
#endif
}

// One full line of 8 words of 24 bits from their 24 bytes, as ListingLines
// writes it; returns its end.
char* putHexLine(char* p, std::uint32_t start, const unsigned char* b) {
  *p++ = kHexDigits[start >> 28];
  *p++ = kHexDigits[(start >> 24) & 15];
  std::memcpy(p, &kHexTriples[4 * ((start >> 12) & 0xFFF)], 4);
  std::memcpy(p + 3, &kHexTriples[4 * (start & 0xFFF)], 4);
  p += 6;
  *p++ = ' ';
  *p++ = ' ';
  for (std::size_t w = 0; w < kLineWords; ++w) {
    const std::uint32_t word = (std::uint32_t{b[3 * w]} << 16) | (std::uint32_t{b[3 * w + 1]} << 8) | b[3 * w + 2];
    std::memcpy(p, &kHexTriples[4 * (word >> 12)], 4);
    std::memcpy(p + 3, &kHexTriples[4 * (word & 0xFFF)], 4);  // its fourth byte is the blank after the word
    p += 7;
  }
  putShown(p, b);
  p += kLineBytes;
  *p++ = '\r';
  *p++ = '\n';
  return p;
}

char* putOctalLine(char* p, std::uint32_t start, const unsigned char* b) {
  if (start < (1u << 27)) {
    *p++ = static_cast<char>('0' + (start >> 24));
    std::memcpy(p, &kOctalQuads[4 * ((start >> 12) & 0xFFF)], 4);
    std::memcpy(p + 4, &kOctalQuads[4 * (start & 0xFFF)], 4);
    p += 8;
  } else {
    p = putOctal(p, start, 9);
  }
  *p++ = ' ';
  *p++ = ' ';
  for (std::size_t w = 0; w < kLineWords; ++w) {
    const std::uint32_t word = (std::uint32_t{b[3 * w]} << 16) | (std::uint32_t{b[3 * w + 1]} << 8) | b[3 * w + 2];
    std::memcpy(p, &kOctalQuads[4 * (word >> 12)], 4);
    std::memcpy(p + 4, &kOctalQuads[4 * (word & 0xFFF)], 4);
    p[8] = ' ';
    p += 9;
  }
  putShown(p, b);
  p += kLineBytes;
  *p++ = '\r';
  *p++ = '\n';
  return p;
}

// The words of a memory image of 24-bit words, listed as listWords does,
// whole lines at a time straight from the input's buffer; the last, short
// line goes through ListingLines.
void listWords24(ByteInput& in, TextOutput& out, ListingLines::Style style, std::uint32_t start) {
  auto putLine = [&](const unsigned char* b) {
    char* p = out.room(kLongestLine);
    char* end = style == ListingLines::Style::Hex ? putHexLine(p, start, b) : putOctalLine(p, start, b);
    out.commit(static_cast<std::size_t>(end - p));
    start += kLineWords;
  };
  for (;;) {
    std::size_t n = 0;
    const unsigned char* ahead = in.ahead(n);
    if (n >= kLineBytes) {
      const std::size_t lines = n / kLineBytes;
      for (std::size_t i = 0; i < lines; ++i) putLine(ahead + i * kLineBytes);
      in.skip(lines * kLineBytes);
      continue;
    }
    // A line across the end of what was read ahead, or the last one.
    unsigned char line[kLineBytes];
    const std::size_t got = in.read(line, sizeof line);
    if (got == sizeof line) {
      putLine(line);
      continue;
    }
    ListingLines last(out, style, start);
    for (std::size_t i = 0; i + 3 <= got; i += 3)
      last.add((std::uint32_t{line[i]} << 16) | (std::uint32_t{line[i + 1]} << 8) | line[i + 2]);
    if (!last.empty()) last.writeShort();
    return;
  }
}

}  // namespace

void ListRawHex(ByteInput& in, TextOutput& out) {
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

MemResult ParseMemFile(ByteInput& in, TextOutput& out, ReaderState& s) {
  unsigned char raw[kMemHeaderSize];
  if (in.read(raw, sizeof raw) < sizeof raw) return MemResult::NoHeader;
  const std::string_view header(reinterpret_cast<const char*>(raw), sizeof raw);

  s.logicalDevice = ParseDecimalField(header.substr(0, 2));
  if (!validDevice(s.logicalDevice)) return MemResult::BadDevice;
  s.startAddress = ParseOctalField(header.substr(3, 9));
  // Device 1 is read from octal 12000000 up, which is its word 0.
  if (s.logicalDevice == 1 && s.startAddress == 012000000) s.startAddress = 0;
  if (s.startAddress < 0) return MemResult::BadStartAddress;
  s.dataLength = ParseOctalField(header.substr(13, 9));
  if (s.dataLength < 0) return MemResult::BadDataLength;
  s.sourceDataFormat = ParseDecimalField(header.substr(23, 2));
  if (s.sourceDataFormat != 24 && s.sourceDataFormat != 32) return MemResult::BadFormat;
  s.recordMode = false;
  s.recordBytesLeft = 0;

  WordReader reader(in, s);
  const bool words24 = s.sourceDataFormat == 24;
  switch (s.outPutFormat) {
    case 1:
      if (words24)
        listWords24(in, out, ListingLines::Style::Octal, takeOctalStart(s));
      else
        listWords(reader, out, ListingLines::Style::Octal, takeOctalStart(s));
      break;
    case 2:
      if (words24)
        listWords24(in, out, ListingLines::Style::Hex, static_cast<std::uint32_t>(s.startAddress));
      else
        listWords(reader, out, ListingLines::Style::Hex, static_cast<std::uint32_t>(s.startAddress));
      break;
    case 3:
      ListRawHex(in, out);
      break;
    default:
      break;
  }
  return MemResult::Listed;
}

bool isBinHeader(const unsigned char* header, std::size_t size) {
  return size >= kBinHeaderSize && std::memcmp(header, kBinHeaderTag.data(), kBinHeaderTag.size()) == 0;
}

bool ParseBinFile(ByteInput& in, TextOutput& out, ReaderState& s) {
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
