/*
 * Queues console text between threads and turns drained text into stamped lines. The DisplayList
 * methods here hold the lock throughout and keep bytes_ equal to the text in items_. LineStamper
 * takes no lock; between calls it keeps an unfinished line in carry_ and the next line's stamp in
 * stamp_.
 */
#include "system_emulator/drovik/display_list.h"

namespace vor::drovik {

bool DisplayList::push(DisplayItem item) {
  std::lock_guard lock(mutex_);
  // bytes_ never passes the limit, so the subtraction cannot wrap, and an item that exactly fills
  // the remaining room is accepted.
  if (item.text.size() > kMaxQueuedBytes - bytes_) {
    dropped_ += item.text.size();
    return false;
  }
  bytes_ += item.text.size();
  items_.push_back(std::move(item));
  return true;
}

std::optional<DisplayItem> DisplayList::pop() {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  DisplayItem item = std::move(items_.front());
  items_.pop_front();
  bytes_ -= item.text.size();
  return item;
}

void DisplayList::clear() {
  std::lock_guard lock(mutex_);
  items_.clear();
  bytes_ = 0;
}

std::size_t DisplayList::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

std::size_t DisplayList::takeDroppedBytes() {
  std::lock_guard lock(mutex_);
  return std::exchange(dropped_, 0);
}

const std::string& LineStamper::refresh() {
  stamp_ = timeStamp_ ? timeStamp_() : std::string();
  return stamp_;
}

void LineStamper::clear() {
  stamp_.clear();
  carry_.clear();
}

void LineStamper::completeLine(std::string& line, bool echo, DisplayOutput& out) {
  // While the stamp is still empty, a line goes out bare and the refresh supplies the stamp for
  // the next.
  if (line != "\r\n" && line.compare(0, 10, stamp_, 0, 10) != 0) {
    line.insert(0, stamp_);
    refresh();
  }
  out.text += line;
  if (echo) out.echo.push_back(line);
  line.clear();
}

DisplayOutput LineStamper::addStamped(std::string_view text, bool echo) {
  std::string work = std::move(carry_);
  carry_.clear();
  work.append(text);
  DisplayOutput out;
  out.text.reserve(work.size() + work.size() / 8);
  std::string line;
  for (std::size_t i = 0; i < work.size(); ++i) {
    const char c = work[i];
    // A CR at the very end is carried, so an LF opening the next item still completes the line.
    if (c == '\r' && i + 1 < work.size() && work[i + 1] == '\n') {
      line += "\r\n";
      ++i;
      completeLine(line, echo, out);
      continue;
    }
    if (line.size() >= kMaxLineLength) {
      line += "\r\n";
      completeLine(line, echo, out);
    }
    line += c;
  }
  carry_ = std::move(line);
  return out;
}

}  // namespace vor::drovik
