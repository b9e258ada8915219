#include "executive_services/common/message_log.h"

#include "executive_services/common/ring_log.h"

namespace vor::msglog {

MessageQueue::MessageQueue(std::string ringFile)
    : ringFile_(std::move(ringFile)), clock_(vor::clock::Clock::current()) {
  writer_ = std::thread([this] { run(); });
}

MessageQueue::~MessageQueue() {
  {
    std::lock_guard lk(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

std::int32_t MessageQueue::add(std::string text, std::int32_t type, std::int32_t flags) {
  std::lock_guard lk(mutex_);
  queue_.push_back({std::move(text), type, flags});
  return static_cast<std::int32_t>(queue_.size());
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
    // end of the process or a flush.
    if (!flushing_) clock_.waitFor(lk, changed_, kPace, [this] { return stop_ || flushing_; });
    if (stop_) return;
    if (queue_.empty()) {
      if (flushing_) changed_.wait(lk, [this] { return stop_ || !queue_.empty(); });
      continue;
    }
    Entry head = queue_.front();
    // The head stays queued while it is written, so that a drain waits for
    // the record to be in the file, not merely taken from the queue.
    lk.unlock();
    const auto stamp = ringlog::messageLogStamp(clock_.wallNow());
    ringlog::append(ringFile_, ringlog::messageLogRecord(head.text, head.type, stamp));
    lk.lock();
    queue_.pop_front();
    if (queue_.empty()) changed_.notify_all();
  }
}

}  // namespace vor::msglog
