// The message log server's queue and writer: clients' lines wait in memory
// and one writer thread moves them into the ring log, at most one record
// every 250 ms, oldest first. Qt-free, so the pacing and the draining on
// shutdown can be tested on a manual clock.
//
// What a line costs is bounded when it is taken: its text is cut to what a
// record can hold. Its time stamp is the moment its record is written, not
// the moment it was reported: the ring reads as the writer's own account.
// The queue holds at most `maxQueued` lines, less the records written since
// it was last empty (more would overwrite lines of the same burst in the
// ring); beyond that the oldest waiting lines give way to one record that
// says how many were dropped, so every line missing from a burst is counted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "executive_services/common/ring_log.h"
#include "platform/clock/clock.h"

namespace vor::msglog {

class MessageQueue {
 public:
  // More lines than the ring holds would only overwrite lines of the same
  // burst; at the writer's pace this is well over an hour of lines.
  static constexpr std::size_t kMaxQueued = ringlog::kRecordCount;
  static constexpr std::chrono::milliseconds kPace{250};
  // The longest text a client may hand over: clients cut their lines to a
  // record before the call, so anything near this is no log line.
  static constexpr std::size_t kMaxTextBytes = 64 * 1024;

  // Where the writer says that the ring file cannot be written, and that it
  // can again: a line without its end, standard error unless given.
  using Say = std::function<void(const std::string&)>;

  // Lines go to the ring file at `ringFile`; a line whose record cannot be
  // written (a missing file, a full disk) is lost. The first such line of a
  // run of failures is said through `say`, with the cause, and so is the
  // first record written after them, with how many lines were lost.
  // `program` names the program that serves the queue: its reports begin
  // with "<program>: ", and the record of dropped lines names it.
  MessageQueue(std::string program, std::string ringFile, std::size_t maxQueued = kMaxQueued, Say say = {});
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
  // for a process that must end and has no clients left to pace for. From
  // then on every line added is written as it comes.
  void flush();

  // Cuts a UTF-8 text to the characters a record could show of it: no
  // record holds more than 256 (each character is one byte in the ring's
  // code page). Bytes that are not UTF-8 count as a character each.
  static void cutToRecord(std::string& text);

 private:
  struct Entry {
    std::string text;
    std::int32_t type;
    std::int32_t flags;
    std::size_t dropped = 0;  // non-zero: the record telling of dropped lines
  };
  void run();
  void makeRoom();
  std::size_t room() const;

  const std::string program_;
  const std::string ringFile_;
  const std::size_t maxQueued_;
  const Say say_;
  std::size_t lost_ = 0;  // lines whose records could not be written, since the last one that could
  vor::clock::Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Entry> queue_;
  bool writingHead_ = false;  // the writer has the head in hand
  std::size_t burstWritten_ = 0;  // records written since the queue was empty
  bool stop_ = false;
  bool flushing_ = false;
  std::thread writer_;
};

}  // namespace vor::msglog
