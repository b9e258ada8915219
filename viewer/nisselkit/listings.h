// Text listings of the documents the file transfer server receives from the
// process computer:
//
// Memory image (.MEM): a 48-byte text header, no line end
//   bytes 0-1 logical device (decimal), 3-11 start address in words
//   (octal), 13-21 data length in words (octal), 23-24 word size "24" or
//   "32"; the rest (date, time, blanks) is not read.
//   Then the words: 3 bytes most significant first (24), or 32-bit
//   little-endian (32).
// Binary file (.BIN): the 28-byte header "QX710 binary file type:" and the
//   file type as 5 digits, no line end; then records of a 16-bit
//   little-endian byte count n and n bytes holding n/3 words of 3 bytes,
//   most significant first.
//
// Listing lines (8-bit text):
//   octal:    address as 9+ octal digits, 2 blanks, 8 words as 8+ octal
//             digits and a blank, 3 characters per word
//   hex:      address as 8+ hex digits, 2 blanks, 8 words as 6+ hex digits
//             and a blank, 3 characters per word
//   raw hex:  byte offset as 8 hex digits, 2 blanks, 16 bytes as 2 hex
//             digits and a blank, 1 character per byte
// A word's characters are its bytes 2, 1, 0; a byte outside 0x20-0x7E shows
// as ".". A full line ends in CR LF; a short last line is padded with
// blanks (9, 7 or 3 per missing item) so its characters line up, and has no
// CR LF. The addresses count words (bytes for raw hex) from the first.
#pragma once

#include <cstdint>
#include <string_view>

#include "viewer/nisselkit/streams.h"

namespace vor::nisselkit {

constexpr std::size_t kMemHeaderSize = 48;
constexpr std::size_t kBinHeaderSize = 28;
constexpr std::string_view kBinHeaderTag = "QX710 binary file type:";

// What the control keeps about the document being read and how to list it.
struct ReaderState {
  std::int32_t logicalDevice = 0;
  std::int32_t startAddress = 0;
  std::int32_t dataLength = 0;
  std::int32_t sourceDataFormat = 24;  // word size: 24 or 32
  std::int32_t outPutFormat = 1;       // 1 octal, 2 hex, 3 raw hex, else none
  std::int32_t memoryStartAddress = -1;  // first address of the next octal listing; -1 none
  bool recordMode = false;             // words come in .BIN records
  std::int32_t recordBytesLeft = 0;
};

// Delivers the words of a document. In record mode a record's byte count,
// divided by 3, comes out as a word of its own ahead of the record's words.
class WordReader {
 public:
  WordReader(ByteInput& in, ReaderState& state) : in_(in), s_(state) {}

  // False when no further whole word exists.
  bool ReadWord(std::uint32_t& word) {
    unsigned char b[4];
    if (s_.recordMode && s_.recordBytesLeft <= 0) {
      if (in_.read(b, 2) < 2) return false;
      s_.recordBytesLeft = b[0] | (b[1] << 8);
      word = static_cast<std::uint32_t>(s_.recordBytesLeft / 3);
      return true;
    }
    if (s_.sourceDataFormat == 24) {
      if (in_.read(b, 3) < 3) return false;
      word = (std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2];
      if (s_.recordMode) s_.recordBytesLeft -= 3;
      return true;
    }
    if (in_.read(b, 4) < 4) return false;
    word = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
           (std::uint32_t{b[3]} << 24);
    return true;
  }

 private:
  ByteInput& in_;
  ReaderState& s_;
};

// A fixed-width number of a header: every character multiplies the value by
// the base, a digit then adds its value and a blank adds nothing (counts as
// 0); any other character makes the field -1. An empty field is 0.
std::int32_t ParseOctalField(std::string_view field);
std::int32_t ParseDecimalField(std::string_view field);

// Builds listing lines and writes them to the output.
class ListingLines {
 public:
  enum class Style { Octal, Hex, RawHex };

  ListingLines(TextOutput& out, Style style, std::uint32_t firstStart);

  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == perLine_; }
  // Appends a word (a byte for raw hex) to the line; the line is not full.
  void add(std::uint32_t item);
  // Writes the full line with CR LF and starts the next one.
  void writeFull();
  // Writes the line begun, padded to a whole line, without CR LF.
  void writeShort();
  // The listing's way of putting a word where lines are written only once
  // the next word needs room: a full line is written first.
  void put(std::uint32_t item) {
    if (full()) writeFull();
    add(item);
  }

 private:
  void writeLine(bool crlf);

  TextOutput& out_;
  Style style_;
  std::size_t perLine_;
  std::uint32_t start_;
  std::size_t count_ = 0;
  char items_[8 * 12 + 4];
  std::size_t itemsLen_ = 0;
  char chars_[24];
  std::size_t charsLen_ = 0;
};

// Lists the words of the reader: lines of 8, a full line written at once.
void listWords(WordReader& reader, TextOutput& out, ListingLines::Style style, std::uint32_t firstStart);

// Lists every byte of the input from byte 0 (the header included).
void ListRawHex(ByteInput& in, TextOutput& out);

enum class MemResult { Listed, NoHeader, BadDevice, BadStartAddress, BadDataLength, BadFormat };

// Reads a memory image's header into the state and lists its words as the
// state's output format asks. The listing runs to the end of the input
// whatever the header's data length says; a trailing partial word is
// dropped. Throws FileError.
MemResult ParseMemFile(ByteInput& in, TextOutput& out, ReaderState& state);

// Checks a binary file's header (from byte 0) and lists it in octal, record
// word counts among the words, followed by CR LF. False when the header is
// missing or wrong (nothing written). Throws FileError.
bool ParseBinFile(ByteInput& in, TextOutput& out, ReaderState& state);

// Whether 28 header bytes begin a binary file.
bool isBinHeader(const unsigned char* header, std::size_t size);

}  // namespace vor::nisselkit
