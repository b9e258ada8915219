// The lines other programs report to the executive (LogMessageToExecutive)
// on their way to the message log: the call only formats and queues its
// line, and scheduler slot 6 drains the queue on its next tick, in the
// order the lines came. Nothing is replaced by a later report; only when
// more than kCapacity lines wait are further ones dropped, and the drain
// then ends with one line saying how many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace vor::ostran {

class ReportedLines {
 public:
  static constexpr std::size_t kCapacity = 1000;

  // The logged form of a report: `message` up to its first CR LF (all of it
  // when there is none), "-RefNumber=" and the number as
  // values::signedNumberText writes it (a blank before one that is not negative):
  // ("a\r\nb", 7) -> "a-RefNumber= 7", ("c", -5) -> "c-RefNumber=-5".
  static std::string LoggedLine(std::string_view message, std::int32_t number);

  // Queues a line; beyond kCapacity waiting lines it is counted and dropped.
  void push(std::string line);
  // Every waiting line in order, then the dropped-lines notice when lines
  // were dropped; the queue is empty afterwards.
  std::vector<std::string> drain();

  std::size_t size() const { return lines_.size(); }
  std::size_t dropped() const { return dropped_; }

  static std::string DroppedNotice(std::size_t dropped);

 private:
  std::deque<std::string> lines_;
  std::size_t dropped_ = 0;
};

}  // namespace vor::ostran
