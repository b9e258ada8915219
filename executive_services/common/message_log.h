// The message log server's queue and writer: clients' lines wait in memory
// and one writer thread moves them into the ring log, at most one record
// every 250 ms, oldest first, each stamped when it is written. Qt-free, so
// the pacing and the draining on shutdown can be tested on a manual clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock/clock.h"

namespace vor::msglog {

class MessageQueue {
 public:
  // Lines go to the ring file at `ringFile`; a missing file drops them.
  explicit MessageQueue(std::string ringFile);
  ~MessageQueue();  // stops the writer; lines still queued are not written
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Queues a line; returns the number of lines queued after it was added
  // (1 when the queue was empty). `flags` are kept with the line and have
  // no effect on the record.
  std::int32_t add(std::string text, std::int32_t type, std::int32_t flags);
  std::size_t pending() const;

  // Blocks until the queue is empty (the writer keeps its pace).
  void drain();
  // Writes every queued line now, without the pace, and blocks until done:
  // for a process that must end and has no clients left to pace for.
  void flush();

  static constexpr std::chrono::milliseconds kPace{250};

 private:
  struct Entry {
    std::string text;
    std::int32_t type;
    std::int32_t flags;
  };
  void run();

  const std::string ringFile_;
  vor::clock::Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Entry> queue_;
  bool stop_ = false;
  bool flushing_ = false;
  std::thread writer_;
};

}  // namespace vor::msglog
