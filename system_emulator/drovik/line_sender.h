// What the operator types reaches the serial port through this: a break
// (STX CR) in one write, an entered line one byte per write with a pause
// after each byte, all in the order typed, on a thread of its own so that
// the window goes on while a line is paced out. Qt-free.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock/clock.h"

namespace vor::drovik {

class LineSender {
 public:
  // The driver's write: 1 accepted, -1 the port is not open.
  using Send = std::function<std::int32_t(const std::uint8_t* data, std::int32_t count)>;
  static constexpr std::chrono::milliseconds kBytePause{5};
  static constexpr std::int32_t kPortClosed = -1;

  // `notConnected` runs (on the sender's thread) when a write that reports
  // failures gave kPortClosed.
  LineSender(clock::Clock& clock, Send send, std::function<void()> notConnected);
  ~LineSender();
  LineSender(const LineSender&) = delete;
  LineSender& operator=(const LineSender&) = delete;

  // STX CR in one write; `report`: tell when the port is closed.
  void sendBreak(bool report);
  // The bytes one per write, kBytePause of the clock after each; told when
  // the last write found the port closed.
  void sendLine(std::string bytes);

  // Stops taking work and ends a pause at once; what is queued is dropped.
  void requestStop();
  // requestStop, then waits for the thread (a write under way ends first).
  void stop();
  // Whether nothing is queued or being written (tests).
  bool idle();

 private:
  struct Job {
    std::string bytes;
    bool perByte = false;
    bool report = false;
  };
  void add(Job job);
  void run();

  clock::Clock& clock_;
  Send send_;
  std::function<void()> notConnected_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vor::drovik
