/*
 * Buffers the bytes going in and out of the listings. readSlow refills its buffer through fill(),
 * and writeSlow and flush() pass collected text on through drain(). Outputs must be ended with
 * close(): the destructor releases the descriptor but drops text still buffered.
 */
#include "viewer/nisselkit/streams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vor::nisselkit {

namespace {

constexpr std::size_t kInputBuffer = 64 * 1024;
// A listing writes about four bytes for each it reads, and the file system
// takes quarter-megabyte writes at a clearly better rate than 64 KiB ones.
constexpr std::size_t kOutputBuffer = 256 * 1024;

[[noreturn]] void fail(const char* what, int error) {
  throw FileError(std::string(what) + ": " + std::strerror(error));
}

}  // namespace

ByteInput::ByteInput() : buffer_(kInputBuffer) {}

// Returns fewer than n bytes only at the end. With 5 bytes left, reads of 3 give 3, then 2; the
// next one first calls readAfterEnd(1).
std::size_t ByteInput::readSlow(unsigned char* out, std::size_t n) {
  if (endSeen_) readAfterEnd(++readsAfterEnd_);
  std::size_t done = 0;
  while (done < n) {
    if (pos_ == end_) {
      if (atEnd_) break;
      pos_ = 0;
      end_ = fill(buffer_.data(), buffer_.size());
      if (end_ == 0) {
        atEnd_ = true;
        continue;
      }
    }
    const std::size_t take = std::min(n - done, end_ - pos_);
    std::memcpy(out + done, buffer_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  if (done < n) endSeen_ = true;
  return done;
}

void ByteInput::rewind() {
  seekStart();
  pos_ = end_ = 0;
  atEnd_ = endSeen_ = false;
}

FileInput::~FileInput() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileInput::fill(unsigned char* to, std::size_t cap) {
  for (;;) {
    const ssize_t n = ::read(fd_, to, cap);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) fail("read", errno);
  }
}

void FileInput::seekStart() {
  if (::lseek(fd_, 0, SEEK_SET) != 0) fail("seek", errno);
}

std::size_t MemoryInput::fill(unsigned char* to, std::size_t cap) {
  // With 10 bytes and failAt_ 4, the first fill gives 4 bytes and the second throws.
  if (at_ >= failAt_) throw FileError("read: Input/output error");
  std::size_t n = std::min(cap, bytes_.size() - at_);
  if (failAt_ < bytes_.size()) n = std::min(n, failAt_ - at_);
  std::memcpy(to, bytes_.data() + at_, n);
  at_ += n;
  return n;
}

TextOutput::TextOutput() : buffer_(kOutputBuffer) {}

void TextOutput::flush() {
  if (used_ == 0) return;
  const std::size_t n = used_;
  // Cleared before drain, so that a close() after a failed write does not send the same text
  // again.
  used_ = 0;
  drain(buffer_.data(), n);
}

void TextOutput::writeSlow(const char* p, std::size_t n) {
  flush();
  if (n >= buffer_.size()) {
    drain(p, n);
    return;
  }
  std::memcpy(buffer_.data(), p, n);
  used_ = n;
}

FileOutput::~FileOutput() {
  if (fd_ >= 0) ::close(fd_);
}

void FileOutput::drain(const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as an error, otherwise the loop might not end.
    if (w <= 0) fail("write", w < 0 ? errno : EIO);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void FileOutput::close() {
  flush();
  const int fd = fd_;
  // Given up before ::close, so the destructor cannot close a number that has since been reused.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fail("close", errno);
}

}  // namespace vor::nisselkit
