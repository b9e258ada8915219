#include "viewer/nisselkit/dmpsave.h"

namespace vor::nisselkit {

bool isQfileType(const unsigned char* header) { return header[25] == '5' && header[26] == '1' && header[27] == '3'; }

QfileLook qfileTest(WordReader& reader) {
  std::uint32_t count, first, second;
  if (!reader.ReadWord(count) || !reader.ReadWord(first) || !reader.ReadWord(second)) return QfileLook::TooFewWords;
  return count == 40 && first < 52 && ((second >> 20) & 0xF) == 4 ? QfileLook::Passes : QfileLook::Fails;
}

namespace {

constexpr unsigned kLiteral = 0;
constexpr unsigned kRepeat = 8;
constexpr unsigned kEndOfRecord = 12;

// Walks the records with two counters, the current record's word count and
// the words taken from it since its count, reading the next count when they
// meet.
class Expander {
 public:
  Expander(WordReader& reader, ListingLines& lines) : reader_(reader), lines_(lines) {}

  DmpsaveEnd run() {
    std::uint32_t w;
    if (!openRecord()) return end();
    for (;;) {
      if (!take(w)) return end();
      const unsigned kind = (w >> 20) & 0xF;
      const bool plain = ((w >> 15) & 0x1F) == 0;
      const std::uint32_t c = w & 0x7FFF;
      bool more = true;
      if (kind != kEndOfRecord && pos_ == len_) more = readCount();
      if (kind == kLiteral && plain) {
        for (std::uint32_t i = 0; i < c && more; ++i) {
          std::uint32_t data;
          if (!take(data)) {
            more = false;
            break;
          }
          if (pos_ == len_) more = readCount();
          lines_.put(data);
        }
        if (lines_.full()) lines_.writeFull();
        if (more && pos_ == len_) more = readCount();
      } else if (kind == kRepeat && plain) {
        std::uint32_t data;
        if (!more || !take(data)) return end();
        for (std::uint32_t i = 0; i < c; ++i) lines_.put(data);
        if (pos_ == len_) more = readCount();
      } else if (kind == kEndOfRecord) {
        std::uint32_t dropped;
        while (pos_ < len_)
          if (!take(dropped)) return end();
        if (!openRecord()) return end();
      }
      if (!more) return end();
    }
  }

 private:
  DmpsaveEnd end() const { return shortRecord_ ? DmpsaveEnd::ShortRecord : DmpsaveEnd::Listed; }

  // A word of the current record. False at the end of the input, and when
  // the record's count is already used up: the counters would never meet
  // again.
  bool take(std::uint32_t& w) {
    if (!reader_.ReadWord(w)) return false;
    if (++pos_ > len_) {
      shortRecord_ = true;
      return false;
    }
    return true;
  }

  bool readCount() {
    std::uint32_t count;
    if (!reader_.ReadWord(count)) return false;
    len_ = count;
    pos_ = 0;
    return true;
  }

  // A record's count and its two words of its own, which are not listed.
  bool openRecord() {
    std::uint32_t skipped;
    return readCount() && take(skipped) && take(skipped);
  }

  WordReader& reader_;
  ListingLines& lines_;
  std::int64_t len_ = 0;
  std::int64_t pos_ = 0;
  bool shortRecord_ = false;
};

}  // namespace

DmpsaveEnd ListDmpsave(ByteInput& in, TextOutput& out, ReaderState& s) {
  in.rewind();
  s.recordMode = true;
  s.recordBytesLeft = 0;
  s.sourceDataFormat = 24;
  s.startAddress = 0;
  s.memoryStartAddress = -1;
  unsigned char header[kBinHeaderSize];
  if (in.read(header, sizeof header) < sizeof header) return DmpsaveEnd::Listed;
  WordReader reader(in, s);
  ListingLines lines(out, ListingLines::Style::Octal, 0);
  const DmpsaveEnd result = Expander(reader, lines).run();
  if (!lines.empty()) lines.writeShort();
  return result;
}

}  // namespace vor::nisselkit
