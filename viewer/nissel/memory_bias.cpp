/*
 * Renumbers the octal addresses at the start of a listing's lines, counting up by 8 a line from a
 * given bias, and finds the block between two addresses. checkBiasEntry brings an entry into the
 * nine-digit form that the passes write. Both passes do one line per step(), so a caller can stop
 * between lines, and result() then gives the finished lines followed by the rest as it was.
 * AllLinesPass reads from a model piece by piece; ScratchPass edits its own copy of a selection.
 */
#include "viewer/nissel/memory_bias.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "viewer/nissel/text_search.h"

namespace vor::nissel {

namespace {

constexpr std::uint64_t kChunk = 1 << 20;

// Removes spaces only, not tabs or line ends. The result points into the caller's text.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> octalDigits(std::string_view s, std::uint64_t max) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '7') return std::nullopt;
    v = v * 8 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps v small enough that the next v * 8 + 7 can't overflow, given
    // the limits used here. "17" gives 15; "18" gives nothing.
    if (v > max) return std::nullopt;
  }
  return v;
}

LocateResult locateFailure(std::string message) {
  LocateResult r;
  r.title = "Starting Address Error";
  r.message = std::move(message);
  return r;
}

}  // namespace

std::optional<std::uint32_t> octalValue(std::string_view text) {
  const auto v = octalDigits(trimBlanks(text), UINT32_MAX);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::string PadOctalAddress(std::string address) {
  // "1750" becomes "000001750"; nine digits or more stay as they are.
  if (address.size() < 9) address.insert(0, 9 - address.size(), '0');
  return address;
}

std::string NextOctalAddress(std::string_view address) {
  // The limit leaves room for the 8 added below. "000000770" is 504, and 512 is written as
  // "000001000".
  const auto v = octalDigits(trimBlanks(address), UINT64_MAX / 16);
  if (!v) throw std::invalid_argument(fmt::format("\"{}\" is not an octal address", address));
  return PadOctalAddress(fmt::format("{:o}", *v + 8));
}

BiasEntry checkBiasEntry(std::string_view entry) {
  BiasEntry r;
  // An empty entry counts as 0, but one of blanks only is refused, since octalValue finds no
  // digits in it.
  const auto v = octalValue(entry.empty() ? std::string_view("0") : entry);
  if (!v) {
    r.title = "Error on Start Address";
    r.message = "Value entered is not a valid octal number.";
    return r;
  }
  std::string digits = fmt::format("{:o}", *v);
  if (digits.back() != '0') {
    r.title = "Error on entry";
    r.message = "Value entered for bias does not end with a zero.";
    return r;
  }
  digits = PadOctalAddress(std::move(digits));
  // A 32-bit value can have up to 11 octal digits, so an entry that octalValue accepts can still
  // be too long.
  if (digits.size() > 9) {
    r.title = "Error on entry";
    r.message = "Value entered for bias is larger than 9 digits.";
    return r;
  }
  r.ok = true;
  r.value = std::move(digits);
  r.number = *v;
  return r;
}

LocateResult locateBlock(const TextModel& text, std::string_view startAddress, std::string_view wordCount) {
  const std::string_view s = trimBlanks(startAddress);
  if (s.size() != 9) return locateFailure("Start Addr not a valid starting octal reference.");
  const std::string invalid = "Initial selection not a valid staring address";
  const std::int64_t p1 = findText(text, s, 0, kFindMatchCase);
  const auto a = octalValue(s);
  const auto w = trimBlanks(wordCount).empty() ? std::optional<std::uint32_t>(0) : octalValue(wordCount);
  if (p1 < 0 || !a || !w) return locateFailure(invalid);
  // Added in 64 bits so the sum can't wrap. Start 000001000 with count 20 looks for 000001020; a
  // blank count looks for the start address itself.
  const std::string e = PadOctalAddress(fmt::format("{:o}", std::uint64_t{*a} + *w));
  const std::int64_t p2 = findText(text, e, static_cast<std::uint64_t>(p1), kFindMatchCase);
  if (p2 < 0) return locateFailure(invalid);
  const std::int64_t p3 = findText(text, "\r\n", static_cast<std::uint64_t>(p2), kFindMatchCase);
  if (p3 < 0) return locateFailure(invalid);
  LocateResult r;
  r.ok = true;
  r.start = static_cast<std::uint64_t>(p1);
  // The 2 takes in the closing CR LF: a start at 100 and a line end at 180 give 82.
  r.length = static_cast<std::uint64_t>(p3 - p1 + 2);
  return r;
}

// ---------------------------------------------------------------------------

AllLinesPass::AllLinesPass(const TextModel& source, std::string bias)
    : source_(source), length_(source.length()), bias_(std::move(bias)) {
  out_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length_ + length_ / 64, 1ull << 32)));
}

std::int64_t AllLinesPass::nextLineEnd(std::uint64_t from) {
  while (from + 1 < length_) {
    // The window is read again unless it holds both characters at `from`, enough for a CR LF.
    if (from < windowStart_ || from + 2 > windowStart_ + window_.size()) {
      windowStart_ = from;
      window_ = source_.text(from, kChunk);
    }
    const std::size_t i = window_.find("\r\n", static_cast<std::size_t>(from - windowStart_));
    if (i != std::string::npos) return static_cast<std::int64_t>(windowStart_ + i);
    // The window's last character may be the CR of a line end.
    from = windowStart_ + window_.size() - 1;
  }
  return -1;
}

std::string AllLinesPass::readRange(std::uint64_t from, std::uint64_t to) {
  if (from >= windowStart_ && to <= windowStart_ + window_.size())
    return window_.substr(static_cast<std::size_t>(from - windowStart_), static_cast<std::size_t>(to - from));
  return source_.text(from, to - from);
}

bool AllLinesPass::step() {
  if (ended_) return false;
  if (lines_ == 0) {
    out_ += bias_;
    // copied_ is how far the source has been used up; the old address is skipped by moving past
    // its nine characters.
    copied_ = std::min<std::uint64_t>(9, length_);
    lineEnd_ = nextLineEnd(copied_);
    lines_ = 1;
    return true;
  }
  // A line end with at least one character after it.
  if (lineEnd_ < 0 || lineEnd_ + 2 >= static_cast<std::int64_t>(length_)) {
    ended_ = true;
    return false;
  }
  const auto lineStart = static_cast<std::uint64_t>(lineEnd_) + 2;
  // This can throw, so it comes before out_ and copied_ change; result() then still fits the last
  // finished line.
  bias_ = NextOctalAddress(bias_);
  out_ += readRange(copied_, lineStart);
  out_ += bias_;
  // With a line end at 70 the next line starts at 72 and its text after the address at 81.
  copied_ = lineStart + std::min<std::uint64_t>(9, length_ - lineStart);
  lineEnd_ = nextLineEnd(copied_);
  ++lines_;
  return true;
}

std::string AllLinesPass::result() const { return out_ + source_.text(copied_, length_ - copied_); }

// ---------------------------------------------------------------------------

ScratchPass::ScratchPass(std::string selected, std::string bias) : text_(std::move(selected)), bias_(std::move(bias)) {
  // The added "::" marks the end of the text, so step() can tell a closing CR LF from one with
  // another line after it.
  text_ += "::";
  start_ = std::string(trimBlanks(std::string_view(text_).substr(0, 9)));
  valid_ = start_.size() == 9;
  if (!valid_) {
    ended_ = true;
    return;
  }
  text_.replace(0, std::min<std::size_t>(9, text_.size()), bias_);
  current_ = start_;
}

bool ScratchPass::step() {
  if (ended_) return false;
  const std::size_t e = text_.find("\r\n", lineStart_);
  if (e == std::string::npos) {
    ended_ = true;
    return false;
  }
  current_ = text_.substr(e + 2, 9);
  if (current_ == "::") {
    // The selection ended with a line end, so the marker goes and no address is written after it.
    text_.erase(e + 2, 2);
    ended_ = true;
    return false;
  }
  bias_ = NextOctalAddress(bias_);
  text_.replace(e + 2, std::min<std::size_t>(9, text_.size() - (e + 2)), bias_);
  lineStart_ = e + 2;
  return true;
}

std::string ScratchPass::result() const {
  if (!valid_) return text_.substr(0, text_.size() - 2);
  std::string t = text_;
  // step() may have removed the marker already, so it is cut only where it still stands.
  if (t.size() >= 2 && t.compare(t.size() - 2, 2, "::") == 0) t.resize(t.size() - 2);
  return t;
}

}  // namespace vor::nissel
