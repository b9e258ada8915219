// The NT file a send reads, and the data blocks made of it. A file that
// begins with the header a receive writes ("QX710 binary file type:" and
// five digits) holds records of that type, each a 16-bit little-endian
// length and its bytes; any other file is text, one record per line.
//
// Text lines: CR LF or a lone LF ends a line and is dropped; a CR before
// anything else stays in the line. A line beginning "%%%%" takes CR LF and the next line
// into the same record. An empty line is one NUL byte. A record is filled
// with NUL bytes to whole 3-byte units, the unit in which records travel.
//
// Blocks hold about 6000 bytes of records: text records while 256 bytes of
// room are left, type 512 records while 384 are, one record of any other
// type. A record that does not fit in the room a block has left opens the
// next block; only a record bigger than a whole block cannot be sent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vor::hoxley {

inline constexpr std::string_view kBinaryHeaderText = "QX710 binary file type:";
inline constexpr std::size_t kBinaryHeaderSize = 28;
inline constexpr std::size_t kSendBlockRoom = 6000;
inline constexpr std::uint32_t kRecordFileType = 512;

// The cause number of a file error as operators know it (2 file not found,
// 3 bad path, 4 too many open files, 5 access denied, 13 disk full, 1 any
// other) for a system error number.
int FileErrorCause(int err);

class SendFile {
 public:
  SendFile() = default;
  ~SendFile();
  SendFile(const SendFile&) = delete;
  SendFile& operator=(const SendFile&) = delete;

  // Opens the file for reading; false with the cause number and the
  // system's text.
  bool open(const std::filesystem::path& path, int& cause, std::string& error);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // The file's length when it was opened.
  std::int64_t size() const { return size_; }
  // The bytes read so far.
  std::int64_t bytesRead() const { return consumed_; }

  enum class Header { Empty, Text, Records, Failed };
  // Reads the first 28 bytes: Records with `fileType` from the header (the
  // data follow it), Text (reading starts again at the beginning), Empty
  // for a file without a byte, Failed with the system's text in error().
  Header readHeader(std::uint32_t& fileType);

  enum class BlockEnd {
    More,     // the block is full; more follows
    Last,     // the file ended: the last block
    TooLong,  // a record bigger than a whole block
    Broken,   // a record file cut short, or a record not in 3-byte units
    Failed,   // the system could not read the file
  };
  // The records of the next block of a file of `fileType`, in `records`
  // (read into the storage of the records it held). After TooLong, Broken
  // or Failed the send cannot go on; error() says why for the last two.
  BlockEnd nextBlock(std::uint32_t fileType, std::vector<std::vector<std::uint8_t>>& records);
  const std::string& error() const { return error_; }

 private:
  enum class Read { Record, EndOfFile, TooLong, Broken, Failed };
  Read ReadSendLine(std::vector<std::uint8_t>& record);
  Read ReadSendRecord(std::vector<std::uint8_t>& record);
  // One byte: 0-255, kEnd at the end of the file, kError after a failure.
  int get();
  void unget();
  static constexpr int kEnd = -1;
  static constexpr int kError = -2;

  int fd_ = -1;
  std::int64_t size_ = 0;
  std::int64_t consumed_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  // A record read for a block that had no room left for it.
  std::vector<std::uint8_t> pending_;
  bool hasPending_ = false;
  std::uint64_t records_ = 0;  // records read, for the operator's texts
  std::string error_;
};

}  // namespace vor::hoxley
