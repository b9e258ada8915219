// The memory bias without a window: checking the operator's starting
// address, stepping octal addresses, finding the block that Locate selects,
// and the two renumbering passes. A listing line begins with a 9-character
// address and ends with CR LF; a pass replaces exactly those 9 characters
// line by line and looks at nothing else. Both passes run one line per
// step, so their window can yield between lines and stop at any line with
// the lines done kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/nissel/text_model.h"

namespace vor::nissel {

// The value of octal digits (blanks around them ignored); none for anything
// else or a value beyond 32 bits.
std::optional<std::uint32_t> octalValue(std::string_view text);

// Leading "0"s up to 9 characters; 9 or more stay as they are.
std::string PadOctalAddress(std::string address);
// The address plus octal 10, padded; it does not wrap at 9 digits. An
// address that is not octal throws std::invalid_argument.
std::string NextOctalAddress(std::string_view address);

// The bias entry as "Ok" checks it.
struct BiasEntry {
  bool ok = false;
  std::string value;     // accepted: padded to 9 digits
  std::uint32_t number = 0;
  std::string title;     // refused: the message box
  std::string message;
};
BiasEntry checkBiasEntry(std::string_view entry);

// The block Locate selects: from the line of `startAddress` through the
// line of that address plus `wordCount` (octal; empty counts 0), line end
// included.
struct LocateResult {
  bool ok = false;
  std::uint64_t start = 0, length = 0;
  std::string title, message;  // refused
};
LocateResult locateBlock(const TextModel& text, std::string_view startAddress, std::string_view wordCount);

// The All pass: renumbers every line of `source` from `bias` on, reading it
// in order and building the renumbered text beside it, so that the pass is
// linear in the text's length however many lines it has.
class AllLinesPass {
 public:
  AllLinesPass(const TextModel& source, std::string bias);
  // Renumbers the next line; false once there is none.
  bool step();
  std::uint64_t linesDone() const { return lines_; }
  // The text: the lines done renumbered, the rest as they were.
  std::string result() const;

 private:
  std::int64_t nextLineEnd(std::uint64_t from);
  std::string readRange(std::uint64_t from, std::uint64_t to);

  const TextModel& source_;
  std::uint64_t length_;
  std::string bias_;
  std::string out_;
  std::uint64_t copied_ = 0;  // source characters accounted for in out_
  std::int64_t lineEnd_ = -1;
  std::uint64_t lines_ = 0;
  bool ended_ = false;
  // Sequential reading window over the source.
  std::string window_;
  std::uint64_t windowStart_ = 0;
};

// The Selection pass over a scratch copy of the selected text, which ends
// in the marker "::" while the pass runs.
class ScratchPass {
 public:
  ScratchPass(std::string selected, std::string bias);
  // False (and the text unchanged) when the selection does not begin with
  // a 9-character address.
  bool valid() const { return valid_; }
  const std::string& startAddress() const { return start_; }
  // The address text at the start of the line just renumbered (for the
  // status bar).
  const std::string& current() const { return current_; }
  bool step();
  // The renumbered text, the marker removed.
  std::string result() const;

 private:
  std::string text_;
  std::string bias_;
  std::string start_;
  std::string current_;
  std::size_t lineStart_ = 0;
  bool valid_ = false;
  bool ended_ = false;
};

}  // namespace vor::nissel
