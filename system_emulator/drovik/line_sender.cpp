/*
 * Queues jobs from any thread and writes them in order on one worker thread. The mutex guards the
 * queue and the busy and stopping flags, and the worker lets go of it around each write and
 * callback, so callers can add work or request a stop meanwhile. Stopping is final: later jobs are
 * dropped silently.
 */
#include "system_emulator/drovik/line_sender.h"
#include "platform/threads/thread_start.h"

namespace vor::drovik {

LineSender::LineSender(clock::Clock& clock, Send send, std::function<void()> notConnected)
    : clock_(clock), send_(std::move(send)), notConnected_(std::move(notConnected)) {
  thread_ = threads::spawn("vor-line-send", [this] { run(); });
}

LineSender::~LineSender() { stop(); }

void LineSender::sendBreak(bool report) { add({std::string("\x02\r", 2), false, report}); }

void LineSender::sendLine(std::string bytes) { add({std::move(bytes), true, true}); }

void LineSender::add(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void LineSender::requestStop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
}

void LineSender::stop() {
  requestStop();
  // The joinable check lets the destructor follow an explicit stop. The sender's own thread must
  // not come here, so notConnected may call requestStop but not stop.
  if (thread_.joinable()) thread_.join();
}

bool LineSender::idle() {
  std::lock_guard lock(mutex_);
  return jobs_.empty() && !busy_;
}

void LineSender::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    const Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // Set before the lock is first released, so idle does not answer true while the job, already
    // off the queue, is still being written.
    busy_ = true;
    std::int32_t last = 0;
    if (job.perByte) {
      for (const char c : job.bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        lock.unlock();
        last = send_(&byte, 1);
        lock.lock();
        // A newly added job also notifies wake_, but the predicate looks at stopping_ alone, so
        // new work does not shorten the pause.
        clock_.waitFor(lock, wake_, kBytePause, [this] { return stopping_; });
        if (stopping_) break;
      }
    } else {
      lock.unlock();
      last = send_(reinterpret_cast<const std::uint8_t*>(job.bytes.data()), static_cast<std::int32_t>(job.bytes.size()));
      lock.lock();
    }
    // For a line, last holds the status of its final byte, so at most one notice comes per job.
    if (job.report && last == kPortClosed && !stopping_ && notConnected_) {
      lock.unlock();
      notConnected_();
      lock.lock();
    }
    busy_ = false;
  }
}

}  // namespace vor::drovik
