// What the line printer client and its server share, without a window or a
// bus: the texts of node errors as the client shows them, the printer's byte
// stream cut into display lines, a bounded queue of lines that says how
// many it lost, and the name of the day's echo file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"

namespace vor::lineprinter {

// The text of a node error notice: the code's text (unknown codes give
// "NULL_ERROR_DESCRIPTION") after the kind's prefix, "RECVError ",
// "XMITError ", "NemError " for kinds 1, 2, 3 and none for any other.
std::string NodeErrorText(std::int32_t kind, std::int32_t code);

// The printer's bytes (Windows-1252) as lines. LF ends a line, CR is
// dropped, FF is a line of its own (the single character 12), a line that
// reaches kLineWidth characters goes on as the next line, bytes that are
// neither printable nor one of these are dropped.
class LpStream {
 public:
  static constexpr std::size_t kLineWidth = 132;
  static constexpr char kFormFeed = '\f';
  using Sink = std::function<void(std::string line)>;

  void feed(std::span<const std::uint8_t> bytes, const Sink& sink);
  // The unfinished line so far (not yet handed out).
  const std::string& partial() const { return line_; }

 private:
  std::string line_;
};

// True for the Windows-1252 bytes that print: 0x20-0x7E and 0x80-0xFF
// without the five that the code page leaves undefined.
bool printable1252(std::uint8_t byte);

// A queue of lines with a bound: beyond it the oldest lines go, and the
// next line taken out is one that says how many went.
class BoundedLines {
 public:
  explicit BoundedLines(std::size_t bound) : bound_(bound) {}
  void push(std::string line);
  // The next line, or nothing. After a loss, first the line that tells it.
  std::optional<std::string> pop();
  // Lines waiting, the loss line counted.
  std::size_t size() const { return lines_.size() + (dropped_ > 0 ? 1 : 0); }
  void clear();
  std::size_t dropped() const { return dropped_; }
  std::size_t bound() const { return bound_; }

 private:
  std::deque<std::string> lines_;
  std::size_t bound_;
  std::size_t dropped_ = 0;
};

// The loss line: "*** <n> lines lost: the reader fell behind ***".
std::string lostLinesText(std::size_t count);

// "<FilePath><node id>_LP<port>_<YYYYMMDD>.txt", the date in local time;
// FilePath as it stands (it ends in its separator).
std::string echoFileName(std::string_view filePath, std::string_view nodeId, std::int32_t port,
                         clock::WallTime when);

// The display font's size commands: up in steps of 2 to at most 14, down to
// at least 8. `changed` false: the size stays and only the caption is set.
struct FontStep {
  double size = 0;
  bool changed = false;
  std::string caption;  // "&Increase Font Size( 10.25)"
};
FontStep increaseFont(double size);
FontStep decreaseFont(double size);

// A display row as a line of the clipboard file: exactly 180 characters
// (cut or padded with blanks; the row is UTF-8) and CR LF.
std::string clipboardLine(std::string_view row);
inline constexpr std::size_t kClipboardWidth = 180;

// The folder part of a chosen file: the path before the first place where
// its title occurs (without regard to case); the whole path when it does
// not occur.
std::string folderBeforeTitle(std::string_view path, std::string_view title);

}  // namespace vor::lineprinter
