#include "executive_services/common/message_log.h"
#include "platform/threads/thread_start.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace vor::msglog {

MessageQueue::MessageQueue(std::string program, std::string ringFile, std::size_t maxQueued, Say say)
    : program_(std::move(program)), ringFile_(std::move(ringFile)), maxQueued_(std::max<std::size_t>(maxQueued, 3)),
      say_(say ? std::move(say) : Say([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); })),
      clock_(vor::clock::Clock::current()) {
  writer_ = vor::threads::spawn("vor-message-log", [this] { run(); });
}

MessageQueue::~MessageQueue() {
  {
    std::lock_guard lk(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void MessageQueue::cutToRecord(std::string& text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) == 0x80) continue;  // within a character
    if (++characters > ringlog::kRecordSize) {
      text.resize(i);
      return;
    }
  }
}

// Called with the queue full: the oldest waiting line gives way. The
// record of dropped lines takes the place of the first line dropped, so it
// is written where those lines would have been.
void MessageQueue::makeRoom() {
  const std::size_t first = writingHead_ ? 1 : 0;
  Entry& oldest = queue_[first];
  if (oldest.dropped > 0) {
    ++oldest.dropped;
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(first + 1));
    return;
  }
  // The line here and the one after it go; one record stands for both.
  oldest.dropped = 2;
  oldest.type = 0;
  oldest.flags = 0;
  queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(first + 1));
}

std::size_t MessageQueue::room() const {
  return maxQueued_ - std::min(burstWritten_, maxQueued_ - 3);
}

std::int32_t MessageQueue::add(std::string text, std::int32_t type, std::int32_t flags) {
  cutToRecord(text);
  std::lock_guard lk(mutex_);
  while (queue_.size() >= room() && queue_.size() >= (writingHead_ ? 3u : 2u)) makeRoom();
  queue_.push_back({std::move(text), type, flags});
  const auto queued = static_cast<std::int32_t>(queue_.size());
  // A flushing writer waits for lines, not for the pace: each goes in as it
  // comes.
  if (flushing_) changed_.notify_all();
  return queued;
}

std::size_t MessageQueue::pending() const {
  std::lock_guard lk(mutex_);
  return queue_.size();
}

void MessageQueue::drain() {
  std::unique_lock lk(mutex_);
  changed_.wait(lk, [this] { return queue_.empty() || stop_; });
}

void MessageQueue::flush() {
  std::unique_lock lk(mutex_);
  flushing_ = true;
  changed_.notify_all();
  changed_.wait(lk, [this] { return queue_.empty() || stop_; });
}

void MessageQueue::run() {
  std::unique_lock lk(mutex_);
  for (;;) {
    // Each wait lasts its full time: nothing wakes the writer early but the
    // end of the process or a flush; once flushing, every line added wakes it.
    if (!flushing_) clock_.waitFor(lk, changed_, kPace, [this] { return stop_ || flushing_; });
    if (stop_) return;
    if (queue_.empty()) {
      if (flushing_) changed_.wait(lk, [this] { return stop_ || !queue_.empty(); });
      continue;
    }
    Entry head = queue_.front();
    if (head.dropped > 0)
      head.text = fmt::format("{} dropped {} message lines: more than {} were waiting", program_, head.dropped,
                              maxQueued_);
    // The head stays queued while it is written, so that a drain waits for
    // the record to be in the file, not merely taken from the queue.
    writingHead_ = true;
    lk.unlock();
    const auto stamp = ringlog::messageLogStamp(clock_.wallNow());
    errno = 0;
    const bool written = ringlog::append(ringFile_, ringlog::messageLogRecord(head.text, head.type, stamp));
    const int cause = errno != 0 ? errno : EIO;
    // Said once for a run of failures, and once when records go in again:
    // the server's clients never hear of the ring file.
    if (!written && lost_++ == 0)
      say_(fmt::format("{}: message records cannot be written to {}: {}; lines are lost until it can be written again",
                       program_, ringFile_, std::strerror(cause)));
    if (written && lost_ > 0)
      say_(fmt::format("{}: message records are written to {} again; {} lines were lost", program_, ringFile_,
                       std::exchange(lost_, 0)));
    lk.lock();
    writingHead_ = false;
    queue_.pop_front();
    ++burstWritten_;
    if (queue_.empty()) {
      burstWritten_ = 0;
      changed_.notify_all();
    }
  }
}

}  // namespace vor::msglog
