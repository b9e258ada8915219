/*
 * Cuts the printer's bytes into display lines, keeps lines in a bounded queue, and builds texts,
 * file names and font steps. LpStream carries its unfinished line from one feed to the next and
 * gives finished ones to the caller's sink. BoundedLines counts what it had to drop, and its pop
 * turns that count into a line through lostLinesText. The other functions keep no state between
 * calls. Neither class takes a lock, so calls on one object must not overlap.
 */
#include "line_printer/common/lp_core.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include <fmt/format.h>

#include "serial_driver/common/node_errors.h"

namespace vor::lineprinter {

std::string NodeErrorText(std::int32_t kind, std::int32_t code) {
  const char* prefix = kind == 1 ? "RECVError " : kind == 2 ? "XMITError " : kind == 3 ? "NemError " : "";
  return prefix + nodeerrors::errorText(code, nodeerrors::Variant::LinePrinter);
}

// 0x7F fails the first test and is refused by the second, together with the control bytes.
bool printable1252(std::uint8_t b) {
  if (b >= 0x20 && b <= 0x7E) return true;
  if (b < 0x80) return false;
  return b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D;
}

void LpStream::feed(std::span<const std::uint8_t> bytes, const Sink& sink) {
  for (std::uint8_t b : bytes) {
    if (b == '\n') {
      // The exchange empties line_ before the sink runs, so partial() is already empty inside the
      // sink. An LF with nothing before it hands out an empty line.
      sink(std::exchange(line_, {}));
    } else if (b == '\f') {
      // A page break ends the line it interrupts and stands alone.
      if (!line_.empty()) sink(std::exchange(line_, {}));
      sink(std::string(1, kFormFeed));
    } else if (printable1252(b)) {
      line_.push_back(static_cast<char>(b));
      if (line_.size() >= kLineWidth) sink(std::exchange(line_, {}));
    }
  }
}

void BoundedLines::push(std::string line) {
  // With a bound of zero the deque is always empty, and the pop_front below would be undefined.
  if (bound_ == 0) {
    ++dropped_;
    return;
  }
  if (lines_.size() >= bound_) {
    lines_.pop_front();
    ++dropped_;
  }
  lines_.push_back(std::move(line));
}

std::optional<std::string> BoundedLines::pop() {
  // The lost lines were older than those still queued, so their notice comes first, and only once.
  // With bound 3 and five pushes, pop gives the notice for 2 lines, then the third, fourth and
  // fifth.
  if (dropped_ > 0) return lostLinesText(std::exchange(dropped_, 0));
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

void BoundedLines::clear() {
  lines_.clear();
  dropped_ = 0;
}

std::string lostLinesText(std::size_t count) {
  return fmt::format("*** {} lines lost: the reader fell behind ***", count);
}

std::string echoFileName(std::string_view filePath, std::string_view nodeId, std::int32_t port,
                         clock::WallTime when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0: tm_mon 2 with tm_mday 5 ends the name in 0305.
  return fmt::format("{}{}_LP{}_{:04}{:02}{:02}.txt", filePath, nodeId, port, tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday);
}

namespace {
// The size as the menu shows it: a blank where the sign would be, no
// trailing zeros.
std::string sizeText(double size) { return fmt::format(" {}", size); }
}  // namespace

FontStep increaseFont(double size) {
  FontStep step{size, false, {}};
  if (size < 14) {
    // The last step may be shorter than 2: 10.25 goes to 12.25, then to 14.
    step.size = size + 2 >= 14 ? 14 : size + 2;
    step.changed = true;
  }
  step.caption = "&Increase Font Size(" + sizeText(step.size) + ")";
  return step;
}

FontStep decreaseFont(double size) {
  FontStep step{size, false, {}};
  if (size > 8) {
    step.size = size - 2 <= 8 ? 8 : size - 2;
    step.changed = true;
  }
  step.caption = "&Decrease Font Size(" + sizeText(step.size) + ")";
  return step;
}

std::string clipboardLine(std::string_view row) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < row.size();) {
    // The lead byte gives the character's length, so the width counts characters and the cut never
    // splits one. substr stops at the row's end if the last character is incomplete.
    std::size_t len = 1;
    const auto c = static_cast<unsigned char>(row[i]);
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    if (chars == kClipboardWidth) break;
    out.append(row.substr(i, len));
    ++chars;
    i += len;
  }
  // The loop stops at kClipboardWidth, so this subtraction cannot wrap below zero.
  out.append(kClipboardWidth - chars, ' ');
  out += "\r\n";
  return out;
}

std::string folderBeforeTitle(std::string_view path, std::string_view title) {
  // An empty title would match at the very start and give an empty folder.
  if (title.empty()) return std::string(path);
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  const auto it = std::search(path.begin(), path.end(), title.begin(), title.end(),
                              [&](char a, char b) { return lower(a) == lower(b); });
  if (it == path.end()) return std::string(path);
  return std::string(path.begin(), it);
}

}  // namespace vor::lineprinter
