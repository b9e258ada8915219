// The Lyr1 station's echo lines on their way to the echo file: kept in
// order until a batch writes them, and kept on when the file cannot take
// them, within a bound beyond which the oldest give way and are counted.
// The file holds the station's lines alone: how many went is said by the
// caller. Qt-free.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>

#include "platform/paths/paths.h"

namespace vor::lyr1 {

class EchoBatch {
 public:
  // Bytes of lines kept while the file cannot be written.
  static constexpr std::size_t kKeptBytes = 1 << 20;

  explicit EchoBatch(std::size_t keptBytes = kKeptBytes) : keptBytes_(keptBytes) {}

  // One echoed line; it is written followed by CR LF.
  void add(const std::string& item);
  bool empty() const { return lengths_.empty(); }
  std::size_t lines() const { return lengths_.size(); }
  std::size_t dropped() const { return dropped_; }
  // Why the last batch was not written, or "" after one that was.
  const std::string& cause() const { return cause_; }
  // What the next batch writes.
  const std::string& text() const { return text_; }

  struct Outcome {
    bool written = false;
    std::string cause;          // why not
    bool firstFailure = false;  // the first failure since the last batch that was written
    std::size_t dropped = 0;    // lines that gave way before this batch was written
  };
  // Appends every kept line to the file at `target` (created when missing);
  // the lines go only once the file took them all.
  Outcome write(const paths::Result<std::filesystem::path>& target);

 private:
  std::size_t keptBytes_;
  // The kept lines end to end, each with its CR LF, and their lengths.
  std::string text_;
  std::deque<std::size_t> lengths_;
  std::size_t dropped_ = 0;
  bool failing_ = false;
  std::string cause_;
};

}  // namespace vor::lyr1
