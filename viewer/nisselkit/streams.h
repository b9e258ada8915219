// Buffered byte input and text output for the document readers: a file or,
// for tests and fuzzing, bytes in memory. Reading is streaming, so a
// document of any size is listed with the same fixed buffers. A failing
// read, seek or write throws FileError; the end of the input is not an
// error, and once it is reached the input is never read again until
// rewound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vor::nisselkit {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ByteInput {
 public:
  virtual ~ByteInput() = default;

  // Up to `n` bytes into `out`; fewer only at the end of the input.
  std::size_t read(unsigned char* out, std::size_t n) {
    if (end_ - pos_ >= n) {
      std::memcpy(out, buffer_.data() + pos_, n);
      pos_ += n;
      return n;
    }
    return readSlow(out, n);
  }
  // The bytes already read ahead and not yet taken, to be looked at in
  // place; skip(n) takes n of them. Empty when read() must fetch more.
  const unsigned char* ahead(std::size_t& n) const {
    n = end_ - pos_;
    return buffer_.data() + pos_;
  }
  void skip(std::size_t n) { pos_ += n; }
  // Back to byte 0.
  void rewind();
  // Reads asked for after one had come back short (a rewind starts a new
  // pass; the count goes on). A reader that asks again at the end could go
  // on asking for ever; tests watch this number.
  std::uint64_t readsAfterEnd() const { return readsAfterEnd_; }

 protected:
  ByteInput();
  // Up to `cap` bytes into `to`; 0 at the end. Throws FileError.
  virtual std::size_t fill(unsigned char* to, std::size_t cap) = 0;
  // Throws FileError.
  virtual void seekStart() = 0;
  // Called for every read after the end; tests stop a runaway reader here.
  virtual void readAfterEnd(std::uint64_t /*count*/) {}

 private:
  std::size_t readSlow(unsigned char* out, std::size_t n);

  std::vector<unsigned char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
  bool endSeen_ = false;
  std::uint64_t readsAfterEnd_ = 0;
};

// An open file; the descriptor is closed with the object.
class FileInput : public ByteInput {
 public:
  explicit FileInput(int fd) : fd_(fd) {}
  ~FileInput() override;
  FileInput(const FileInput&) = delete;
  FileInput& operator=(const FileInput&) = delete;

 protected:
  std::size_t fill(unsigned char* to, std::size_t cap) override;
  void seekStart() override;

 private:
  int fd_;
};

// Bytes in memory (kept by the caller). `failAt` makes a read that reaches
// that offset fail, as a damaged disk would.
class MemoryInput : public ByteInput {
 public:
  explicit MemoryInput(std::string_view bytes, std::size_t failAt = SIZE_MAX) : bytes_(bytes), failAt_(failAt) {}

 protected:
  std::size_t fill(unsigned char* to, std::size_t cap) override;
  void seekStart() override { at_ = 0; }

 private:
  std::string_view bytes_;
  std::size_t failAt_;
  std::size_t at_ = 0;
};

class TextOutput {
 public:
  virtual ~TextOutput() = default;

  void write(const char* p, std::size_t n) {
    if (buffer_.size() - used_ < n) {
      writeSlow(p, n);
      return;
    }
    std::memcpy(buffer_.data() + used_, p, n);
    used_ += n;
  }
  void write(std::string_view s) { write(s.data(), s.size()); }
  // Room for `n` bytes (at most the buffer's size) to be written in place
  // and then handed on with commit(k), k <= n.
  char* room(std::size_t n) {
    if (buffer_.size() - used_ < n) flush();
    return buffer_.data() + used_;
  }
  void commit(std::size_t k) { used_ += k; }
  // Hands everything written so far on. Throws FileError.
  void flush();

 protected:
  TextOutput();
  // Throws FileError.
  virtual void drain(const char* p, std::size_t n) = 0;

 private:
  void writeSlow(const char* p, std::size_t n);

  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

// An open file; the descriptor is closed with the object. What is still
// buffered when the object goes without close() is dropped.
class FileOutput : public TextOutput {
 public:
  explicit FileOutput(int fd) : fd_(fd) {}
  ~FileOutput() override;
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;
  // Flushes and closes. Throws FileError.
  void close();

 protected:
  void drain(const char* p, std::size_t n) override;

 private:
  int fd_;
};

// Collects the text in memory.
class StringOutput : public TextOutput {
 public:
  const std::string& text() {
    flush();
    return text_;
  }

 protected:
  void drain(const char* p, std::size_t n) override { text_.append(p, n); }

 private:
  std::string text_;
};

}  // namespace vor::nisselkit
