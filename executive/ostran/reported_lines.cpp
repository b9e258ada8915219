/*
 * Formats reported messages and holds them in a bounded queue until drain() takes them, counting
 * those that did not fit.
 */
#include "executive/ostran/reported_lines.h"

#include <fmt/format.h>

namespace vor::ostran {

std::string ReportedLines::LoggedLine(std::string_view message, std::int32_t number) {
  const std::size_t crlf = message.find("\r\n");
  std::string line(crlf == std::string_view::npos ? message : message.substr(0, crlf));
  line += "-RefNumber=";
  if (number >= 0) line += ' ';
  line += std::to_string(number);
  return line;
}

void ReportedLines::push(std::string line) {
  // A full queue keeps its older lines: with 1000 waiting, the next push only raises dropped_.
  if (lines_.size() >= kCapacity) {
    ++dropped_;
    return;
  }
  lines_.push_back(std::move(line));
}

std::vector<std::string> ReportedLines::drain() {
  std::vector<std::string> out(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
  lines_.clear();
  // The notice comes on top of the capacity, so one drain can return 1001 lines.
  if (dropped_ > 0) out.push_back(DroppedNotice(dropped_));
  dropped_ = 0;
  return out;
}

std::string ReportedLines::DroppedNotice(std::size_t dropped) {
  return fmt::format("LogMessageToExecutive: {} reported line(s) dropped, more than {} were waiting to be logged",
                     dropped, kCapacity);
}

}  // namespace vor::ostran
