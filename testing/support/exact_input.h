// A reader's input in the tests, copied into a heap block of exactly its
// size. The byte after a std::string's data is its terminator (and a short
// string lives inside the string object), and a vector may hold spare
// capacity, so a reader that reads one byte past what it was handed would
// read its caller's memory unseen; past this block lies memory the address
// sanitizer watches, so the sanitizer stage reports such a read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace vor::testsupport {

class ExactInput {
 public:
  explicit ExactInput(std::string_view bytes)
      : ExactInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) {}
  explicit ExactInput(std::span<const std::uint8_t> bytes) : ExactInput(bytes.data(), bytes.size()) {}
  ExactInput(const std::uint8_t* bytes, std::size_t size)
      : size_(size), block_(std::make_unique_for_overwrite<std::uint8_t[]>(size)) {
    std::copy_n(bytes, size, block_.get());
  }

  const std::uint8_t* data() const { return block_.get(); }
  std::size_t size() const { return size_; }
  std::span<const std::uint8_t> bytes() const { return {block_.get(), size_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(block_.get()), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> block_;
};

}  // namespace vor::testsupport
