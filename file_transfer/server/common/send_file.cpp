/*
 * Turns an open file into blocks of records for a send. open() takes the descriptor and resets all
 * reading state, readHeader() settles the file type and leaves the position at the first record,
 * and nextBlock() is then called with that type until it returns something other than More. Bytes
 * come in through one read buffer, of which at_ to end_ is still unread; get() refills it, and the
 * line and record readers draw on it. A record that did not fit its block waits in pending_ for
 * the next call.
 */
#include "file_transfer/server/common/send_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vor::hoxley {
namespace {

constexpr std::size_t kReadPiece = 256 * 1024;
constexpr std::size_t kTextHeadroom = 256;
constexpr std::size_t kRecordHeadroom = 384;
constexpr std::uint32_t kTextType = 130;

}  // namespace

int FileErrorCause(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;
    case ENOSPC:
    case EDQUOT: return 13;
    default: return 1;
  }
}

SendFile::~SendFile() { close(); }

// The members are set after the last check that can fail, so a failed open leaves the object
// closed, also when it held another file before.
bool SendFile::open(const std::filesystem::path& path, int& cause, std::string& error) {
  close();
  // Not blocking: a named pipe in the folder must not hold the server.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  const auto fail = [&](int err) {
    cause = FileErrorCause(err);
    error = std::strerror(err);
    return false;
  };
  if (fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Kept before ::close(), which may change errno.
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // Opening a directory read-only succeeds on Linux, so it is caught here rather than at
    // ::open(); EISDIR gives cause 5, access denied.
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    cause = 5;
    error = "Not a regular file";
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  size_ = st.st_size;
  consumed_ = 0;
  // The buffer needs its full size, not just capacity: get() reads up to buffer_.size() bytes, and
  // a size of 0 would look like the end of the file.
  buffer_.assign(kReadPiece, 0);
  at_ = end_ = 0;
  pending_.clear();
  hasPending_ = false;
  records_ = 0;
  error_.clear();
  return true;
}

// size_, consumed_ and error_ keep their values, so the reason for a failure can still be read
// after closing. A held-over record is dropped, or it would open the first block of the next file.
void SendFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  buffer_.shrink_to_fit();
  at_ = end_ = 0;
  pending_.clear();
  hasPending_ = false;
}

int SendFile::get() {
  // Everything buffered has been handed out, so the refill may overwrite it. At the end of the
  // file both positions are 0.
  if (at_ == end_) {
    if (fd_ < 0) return kEnd;
    ssize_t n = 0;
    do {
      n = ::read(fd_, buffer_.data(), buffer_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      error_ = std::strerror(errno);
      return kError;
    }
    at_ = 0;
    end_ = static_cast<std::size_t>(n);
    if (n == 0) return kEnd;
  }
  ++consumed_;
  return buffer_[at_++];
}

// Only ever the byte get() returned last, which is still in the buffer.
void SendFile::unget() {
  // After kEnd at_ is 0 and this would wrap round, so a caller must not step back over the end of
  // the file.
  --at_;
  --consumed_;
}

SendFile::Header SendFile::readHeader(std::uint32_t& fileType) {
  std::string head;
  while (head.size() < kBinaryHeaderSize) {
    const int c = get();
    if (c == kError) return Header::Failed;
    if (c == kEnd) break;
    head.push_back(static_cast<char>(c));
  }
  if (head.empty()) return Header::Empty;
  // The length is tested first: with a shorter head the iterator past the 23 text bytes could lie
  // beyond its end. A file of 1 to 27 bytes is therefore text.
  const bool digits = head.size() == kBinaryHeaderSize &&
                      std::all_of(head.begin() + kBinaryHeaderText.size(), head.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  if (digits && head.starts_with(kBinaryHeaderText)) {
    fileType = 0;
    // "00512" gives 512; the highest value, 99999, fits easily but is more than the 16 bits a send
    // has for it.
    for (std::size_t i = kBinaryHeaderText.size(); i < kBinaryHeaderSize; ++i)
      fileType = fileType * 10 + static_cast<std::uint32_t>(head[i] - '0');
    return Header::Records;
  }
  // A text file: read it again from its first byte.
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    error_ = std::strerror(errno);
    return Header::Failed;
  }
  // Without emptying the buffer get() would go on with the bytes after the 28th instead of reading
  // from the new position.
  at_ = end_ = 0;
  consumed_ = 0;
  fileType = kTextType;
  return Header::Text;
}

SendFile::Read SendFile::ReadSendLine(std::vector<std::uint8_t>& record) {
  record.clear();
  const std::size_t room = kSendBlockRoom;
  // Tells an empty line from the end of the file: a lone LF sets it though the record stays empty,
  // and after the last line end no further record is made.
  bool any = false;
  int last = kEnd;
  // One line into the record: Ended by CR LF or LF, AtEnd of the file, Full room.
  enum class Stop { Ended, AtEnd, Full, Failed };
  const auto line = [&]() {
    while (record.size() < room) {
      const int c = get();
      if (c == kError) return Stop::Failed;
      if (c == kEnd) return Stop::AtEnd;
      any = true;
      last = c;
      // A lone LF ends a line as CR LF does: the line end of most text files here.
      if (c == '\n') return Stop::Ended;
      if (c == '\r') {
        const int next = get();
        if (next == kError) return Stop::Failed;
        if (next == '\n') {
          last = next;
          return Stop::Ended;
        }
        // A lone CR stays; what follows it is looked at afresh.
        if (next != kEnd) unget();
      }
      record.push_back(static_cast<std::uint8_t>(c));
    }
    return Stop::Full;
  };
  Stop stop = line();
  if (stop == Stop::Failed) return Read::Failed;
  if (!any) return Read::EndOfFile;
  if (stop == Stop::Ended && record.size() >= 4 && std::equal(record.begin(), record.begin() + 4, "%%%%")) {
    // A record-type line carries the next line with it.
    if (record.size() + 2 > room) return Read::TooLong;
    record.push_back('\r');
    record.push_back('\n');
    stop = line();
    if (stop == Stop::Failed) return Read::Failed;
  }
  // Full with a line end read last is no overlong line: a "%%%%" line of 5998 bytes and its CR LF
  // make exactly 6000, so the second call reads nothing and the record stands.
  if (stop == Stop::Full && last != '\r' && last != '\n') return Read::TooLong;
  ++records_;
  // The padding below then makes this three NULs; a line of 4 bytes becomes 6. As 6000 is a
  // multiple of 3, stopping at the room still leaves whole units.
  if (record.empty()) record.push_back(0);
  while (record.size() < room && record.size() % 3) record.push_back(0);
  return Read::Record;
}

SendFile::Read SendFile::ReadSendRecord(std::vector<std::uint8_t>& record) {
  record.clear();
  const int low = get();
  if (low == kError) return Read::Failed;
  if (low == kEnd) return Read::EndOfFile;
  const std::uint64_t number = ++records_;
  const int high = get();
  if (high == kError) return Read::Failed;
  if (high == kEnd) {
    error_ = fmt::format("the file ends inside the length of record {}", number);
    return Read::Broken;
  }
  const std::size_t length = static_cast<std::size_t>(low) | (static_cast<std::size_t>(high) << 8);
  // Bytes 2C 01 give 300, which passes. This test precedes the one for size, so a length of 7000
  // is Broken while 7002 is TooLong.
  if (length % 3) {
    error_ = fmt::format("record {} of {} bytes is not in whole 3-byte units", number, length);
    return Read::Broken;
  }
  if (length > kSendBlockRoom) return Read::TooLong;
  record.reserve(length);
  while (record.size() < length) {
    // get() refills the buffer and hands over one byte; the next round copies the rest in one
    // piece.
    if (at_ == end_) {
      const int c = get();
      if (c == kError) return Read::Failed;
      if (c == kEnd) {
        error_ = fmt::format("the file ends {} bytes into record {} of {} bytes", record.size(), number, length);
        return Read::Broken;
      }
      record.push_back(static_cast<std::uint8_t>(c));
      continue;
    }
    const std::size_t n = std::min(length - record.size(), end_ - at_);
    record.insert(record.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    // The copy bypasses get(), so the count behind bytesRead() is kept here.
    consumed_ += static_cast<std::int64_t>(n);
  }
  return Read::Record;
}

SendFile::BlockEnd SendFile::nextBlock(std::uint32_t fileType, std::vector<std::vector<std::uint8_t>>& records) {
  const bool text = fileType == kTextType;
  const bool several = text || fileType == kRecordFileType;
  const std::size_t headroom = text ? kTextHeadroom : kRecordHeadroom;
  std::size_t used = 0;
  // Records are read into the storage of those `records` held before.
  std::size_t n = 0;
  const auto end = [&](BlockEnd e) {
    records.resize(n);
    return e;
  };
  for (;;) {
    // With 5744 bytes used a text block is closed, with 5616 one of type 512. At the start used is
    // 0, so a record is tried in each call.
    if (several && used + headroom >= kSendBlockRoom) return end(BlockEnd::More);
    if (n == records.size()) records.emplace_back();
    std::vector<std::uint8_t>& record = records[n];
    Read read = Read::Record;
    if (hasPending_) {
      record.swap(pending_);
      hasPending_ = false;
    } else {
      read = text ? ReadSendLine(record) : ReadSendRecord(record);
    }
    switch (read) {
      case Read::Record: break;
      // The block may be empty here: types sent one record at a time return More after each
      // record, and the end shows at the following call.
      case Read::EndOfFile: return end(BlockEnd::Last);
      case Read::TooLong: return end(BlockEnd::TooLong);
      case Read::Broken: return end(BlockEnd::Broken);
      case Read::Failed: return end(BlockEnd::Failed);
    }
    // Each record costs 3 bytes beyond its own. With 5001 used, one of 996 just fits and one of
    // 999 is held over. The first record is exempt, so one of 6000 bytes still goes out, alone.
    if (n > 0 && used + 3 + record.size() > kSendBlockRoom) {
      pending_.swap(record);
      hasPending_ = true;
      return end(BlockEnd::More);
    }
    used += 3 + record.size();
    ++n;
    if (!several) return end(BlockEnd::More);
  }
}

}  // namespace vor::hoxley
