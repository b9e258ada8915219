// The calling discipline of a COM apartment, kept by hand (internal to the
// bus library). The thread that runs the application's event loop is the
// apartment thread: every incoming call and event is served there, one at a
// time. While that thread waits for the reply to one of its own calls it
// still serves incoming calls and events (so that A calling B calling A back
// completes), flushes pending repaints, and does nothing else: no user input,
// no timers, no posted work, no deferred deletions, which all wait until the
// outermost call has returned. Other threads that call out simply wait.
//
// Replies, incoming calls and events are taken off the bus on QtDBus's own
// thread, which hands them over here; name changes and the loss of a
// connection come through a thread of ours (the bus thread).
#pragma once

#include <QDBusMessage>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/clock/clock.h"

class QObject;

namespace vor::bus::detail {

class Apartment {
 public:
  // The process's apartment; needs a QCoreApplication.
  static Apartment& instance();

  QThread* busThread() { return &busThread_; }
  // A QObject of the bus thread, to run work there.
  QObject* busContext() { return busContext_; }
  bool onApartmentThread() const;

  // Queues work for the apartment thread: it runs in the next wait of that
  // thread or from its event loop, whichever comes first, in posting order.
  // May be called from any thread.
  void post(std::function<void()> job);

  // Reply slots for outgoing calls.
  std::uint64_t openCall();
  void completeCall(std::uint64_t id, const QDBusMessage& reply);  // any thread
  void dropCall(std::uint64_t id);
  // Waits for the reply of `id` until `deadline` of the clock (none: no
  // limit). nullopt when the deadline passed first.
  std::optional<QDBusMessage> waitReply(std::uint64_t id, std::optional<clock::SteadyTime> deadline);
  // Ends every wait for a reply in progress now, on any thread (the one
  // this job runs inside included), as though its deadline had passed;
  // later waits are not touched. For a process whose end has come: a
  // client that never answers does not hold it up.
  void endWaitsInProgress();

  // Waits about `d` of real time, serving as any wait does. For polls.
  void pause(std::chrono::milliseconds d);

  // Whether the apartment thread is inside a wait (a call's, a pause) now,
  // serving incoming calls there; what runs then may be nested in any work
  // of the thread. On the apartment thread only.
  bool insideWait() const { return waitsInProgress_ > 0; }

 private:
  Apartment();
  // Runs one queued job if this thread may; returns false when none ran.
  bool runJob(std::unique_lock<std::mutex>& lk);
  void drain();

  friend class Drainer;

  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  std::deque<std::function<void()>> jobs_;
  std::unordered_map<std::uint64_t, std::optional<QDBusMessage>> replies_;
  std::uint64_t nextCall_ = 1;
  std::uint64_t waitsEnded_ = 0;  // how many times endWaitsInProgress() ran
  bool drainPosted_ = false;
  int waitsInProgress_ = 0;  // the apartment thread's, nested
  QObject* drainer_ = nullptr;
  QObject* busContext_ = nullptr;
  QThread* appThread_ = nullptr;
  QThread busThread_;
};

}  // namespace vor::bus::detail
