// The console's text pipeline without the view: the display list that every
// thread queues text on and only the window's thread drains, and the line
// stamping of what is drained (time stamps per line, an unfinished line
// carried to the next item). Qt-free.
//
//   DisplayList list;
//   list.push({"AB", colour});                 // any thread
//   LineStamper stamper([] { return TimeStampText(now()); });
//   auto out = stamper.addStamped("AB", true); // nothing yet: "AB" is carried
//   out = stamper.addStamped("C\r\n", true);   // out.text == stamp + "ABC\r\n"
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system_emulator/drovik/console_texts.h"

namespace vor::drovik {

// One queued piece of text: any length, several lines or part of one.
struct DisplayItem {
  std::string text;
  std::int32_t colour = kDefaultTcpColour;  // 0x00BBGGRR; also decides the echo hand-off
  std::int32_t height = kCharHeight;        // twips, carried along
  bool echo = true;                         // false: shown, never echoed (the echo's own errors)
};

// A first-in first-out list of items under one lock (the display lock, which
// the drain holds while it works, so it is recursive). It holds at most
// kMaxQueuedBytes of text: an item that would pass that is refused and its
// bytes are counted, so the drain can say what was lost.
class DisplayList {
 public:
  static constexpr std::size_t kMaxQueuedBytes = std::size_t{16} << 20;

  // Appends the item; false when it was refused.
  bool push(DisplayItem item);
  std::optional<DisplayItem> pop();
  void clear();
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // Bytes refused since the last call, and the count back to 0.
  std::size_t takeDroppedBytes();

  // Producers that want a burst shown in one tick set this after queuing.
  void setNewData(bool on) { newData_ = on; }
  bool newData() const { return newData_; }

  std::recursive_mutex& lock() const { return mutex_; }

 private:
  mutable std::recursive_mutex mutex_;
  std::deque<DisplayItem> items_;
  std::size_t bytes_ = 0;
  std::size_t dropped_ = 0;
  std::atomic<bool> newData_{false};
};

// What one drained item becomes in the view: the text to insert (in the
// item's colour) and the texts handed to the echo outputs.
struct DisplayOutput {
  std::string text;
  std::vector<std::string> echo;
};

// The stamp buffer and the carry buffer of the view, and the stamping of
// complete lines. A line is complete at CR LF. A complete line other than a
// bare CR LF that does not begin like the stamp buffer (first 10 characters)
// gets the stamp buffer in front, and the buffer is refreshed for the next
// line, so each line carries the time the previous one was completed (or of
// the latest refresh by someone else). What is left without CR LF waits in
// the carry buffer for the next item; a line never reaches kBufferSize: at
// kMaxLineLength characters it ends with an added CR LF.
class LineStamper {
 public:
  static constexpr std::size_t kBufferSize = 50000;
  static constexpr std::size_t kMaxLineLength = kBufferSize - 3;  // room for CR LF and the end mark

  explicit LineStamper(std::function<std::string()> timeStamp) : timeStamp_(std::move(timeStamp)) {}

  // Refills the stamp buffer and returns it.
  const std::string& refresh();
  const std::string& stamp() const { return stamp_; }
  const std::string& carry() const { return carry_; }
  void clear();

  // Stamping on: the carry and `text` as complete stamped lines; each line
  // is also handed to the echo when `echo` holds.
  DisplayOutput addStamped(std::string_view text, bool echo);

 private:
  void completeLine(std::string& line, bool echo, DisplayOutput& out);

  std::function<std::string()> timeStamp_;
  std::string stamp_;
  std::string carry_;
};

}  // namespace vor::drovik
