#include "platform/bus/apartment.h"
#include "platform/threads/thread_start.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QtGlobal>
#include <exception>

namespace vor::bus::detail {

// Receives the "jobs are waiting" event in the apartment thread's event loop.
class Drainer : public QObject {
 public:
  static QEvent::Type eventType() {
    static const int type = QEvent::registerEventType();
    return static_cast<QEvent::Type>(type);
  }
  bool event(QEvent* e) override {
    if (e->type() != eventType()) return QObject::event(e);
    Apartment::instance().drain();
    return true;
  }
};

namespace {

// Counts a wait of the apartment thread while it lasts.
class WaitCount {
 public:
  WaitCount(int& count, bool counted) : count_(counted ? &count : nullptr) {
    if (count_) ++*count_;
  }
  ~WaitCount() {
    if (count_) --*count_;
  }
  WaitCount(const WaitCount&) = delete;
  WaitCount& operator=(const WaitCount&) = delete;

 private:
  int* count_;
};

void stopBusThread() {
  QThread* t = Apartment::instance().busThread();
  t->quit();
  t->wait();
}

void runGuarded(const std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    qWarning("vor::bus: a served call or event ended with an exception: %s", e.what());
  } catch (...) {
    qWarning("vor::bus: a served call or event ended with an unknown exception");
  }
}

}  // namespace

Apartment& Apartment::instance() {
  // Never destroyed: clients may still drop references during static
  // destruction, and the bus thread is stopped by a post routine instead.
  static Apartment* a = new Apartment();
  return *a;
}

Apartment::Apartment() {
  auto* app = QCoreApplication::instance();
  if (!app) qFatal("vor::bus needs a QCoreApplication");
  appThread_ = app->thread();
  drainer_ = new Drainer();
  drainer_->moveToThread(appThread_);
  busContext_ = new QObject();
  busContext_->moveToThread(&busThread_);
  busThread_.setObjectName(QStringLiteral("vor-bus"));
  threads::start(busThread_);
  qAddPostRoutine(stopBusThread);
}

bool Apartment::onApartmentThread() const { return QThread::currentThread() == appThread_; }

void Apartment::post(std::function<void()> job) {
  bool postEvent = false;
  {
    std::lock_guard lk(mutex_);
    jobs_.push_back(std::move(job));
    if (!drainPosted_) drainPosted_ = postEvent = true;
  }
  cv_.notify_all();
  if (postEvent) QCoreApplication::postEvent(drainer_, new QEvent(Drainer::eventType()));
}

void Apartment::drain() {
  std::unique_lock lk(mutex_);
  // Cleared before running anything: a job that runs a nested event loop (a
  // modal dialog) must still see later jobs posted and served.
  drainPosted_ = false;
  while (runJob(lk)) {
  }
}

bool Apartment::runJob(std::unique_lock<std::mutex>& lk) {
  if (jobs_.empty() || !onApartmentThread()) return false;
  auto job = std::move(jobs_.front());
  jobs_.pop_front();
  lk.unlock();
  runGuarded(job);
  // A served call may have changed what windows show; let them repaint
  // although the thread is still inside a wait.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  lk.lock();
  return true;
}

std::uint64_t Apartment::openCall() {
  std::lock_guard lk(mutex_);
  std::uint64_t id = nextCall_++;
  replies_.emplace(id, std::nullopt);
  return id;
}

void Apartment::completeCall(std::uint64_t id, const QDBusMessage& reply) {
  {
    std::lock_guard lk(mutex_);
    auto it = replies_.find(id);
    if (it == replies_.end()) return;  // given up by its caller
    it->second = reply;
  }
  cv_.notify_all();
}

void Apartment::dropCall(std::uint64_t id) {
  std::lock_guard lk(mutex_);
  replies_.erase(id);
}

std::optional<QDBusMessage> Apartment::waitReply(std::uint64_t id, std::optional<clock::SteadyTime> deadline) {
  auto& clock = clock::Clock::current();
  const bool serve = onApartmentThread();
  const WaitCount counted(waitsInProgress_, serve);
  std::unique_lock lk(mutex_);
  auto ready = [&] {
    auto it = replies_.find(id);
    return it == replies_.end() || it->second.has_value();
  };
  const std::uint64_t endedBefore = waitsEnded_;
  const auto ended = [&] { return waitsEnded_ != endedBefore; };
  // Work queued before the wait runs in it even when the reply is there
  // already: whether a reply came before the wait began is a matter of
  // scheduling, and what a caller posted for this wait must not depend on it.
  std::size_t queuedBefore = serve ? jobs_.size() : 0;
  for (;;) {
    if (queuedBefore > 0 && runJob(lk)) {
      --queuedBefore;
      continue;
    }
    queuedBefore = 0;
    if (ready() || ended()) break;
    if (runJob(lk)) continue;
    const auto wake = [&] { return ready() || ended() || (serve && !jobs_.empty()); };
    if (!deadline) {
      cv_.wait(lk, wake);
      continue;
    }
    const auto now = clock.steadyNow();
    if (now >= *deadline) break;
    // The bound is on the server's work, which runs in real time.
    const clock::OtherProcessWait onServer;
    clock.waitFor(lk, cv_, *deadline - now, wake);
  }
  auto it = replies_.find(id);
  if (it == replies_.end() || !it->second) return std::nullopt;
  QDBusMessage reply = std::move(*it->second);
  replies_.erase(it);
  return reply;
}

void Apartment::endWaitsInProgress() {
  {
    std::lock_guard lk(mutex_);
    ++waitsEnded_;
  }
  cv_.notify_all();
}

void Apartment::pause(std::chrono::milliseconds d) {
  const auto until = std::chrono::steady_clock::now() + d;
  const bool serve = onApartmentThread();
  const WaitCount counted(waitsInProgress_, serve);
  std::unique_lock lk(mutex_);
  for (;;) {
    if (runJob(lk)) continue;
    if (std::chrono::steady_clock::now() >= until) return;
    cv_.wait_until(lk, until, [&] { return serve && !jobs_.empty(); });
  }
}

}  // namespace vor::bus::detail
