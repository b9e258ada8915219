// YolCDataVal: a memory location of the Ulv control system as its memory
// monitor publishes it in the registry, and the thread that tells the
// value's subscribers of its changes.
//
// Everything the subscription thread and the callers' threads share is in
// one core, guarded by its mutex; callbacks and event signals run outside
// it. The thread stops cooperatively: the one that ends the last
// subscription sets the thread's exit flag, wakes it and joins it (or, when
// that is the thread itself, from within a callback, lets it finish on its
// own). Copies of a YolCDataVal share the core through one handle, whose
// end closes the value.
#include <chrono>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/settings/settings.h"
#include "platform/threads/thread_start.h"
#include "support_library/yol/frame.h"
#include "support_library/yol/handles.h"
#include "support_library/yol/include/yol_registry.h"

namespace vor::yol {
namespace {

constexpr std::u16string_view kMonitorKeyPath = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Brakmoor\\Ulv MemoryMonitor";
constexpr auto kRemotePollPeriod = std::chrono::milliseconds(1000);

std::u16string monitorPath(std::u16string_view below) { return std::u16string(kMonitorKeyPath) + u"\\" + std::u16string(below); }
std::u16string valuesPath() { return monitorPath(u"Values"); }
std::u16string valuePath(const std::u16string& name) { return monitorPath(u"Values\\" + name); }
std::u16string locationsPath() { return monitorPath(u"Source\\Locations"); }
std::u16string requestPath(const std::u16string& name) { return monitorPath(u"Source\\Locations\\" + name); }

constexpr std::uint32_t kDataValMissing = static_cast<std::uint32_t>(YOL_E_REG_MISSING);
constexpr std::uint32_t kDataValConflict = static_cast<std::uint32_t>(YOL_E_SECOND_SUBSCRIBER);

}  // namespace

// One run of the subscription thread.
struct DataValThread {
  std::shared_ptr<EventHold> wait;  // wakes the thread
  bool exit = false;                // guarded by the core's mutex
  std::thread::id id;
  clock::Clock* timerClock = nullptr;
  clock::TimerId timer = 0;
};

class DataValCore : public std::enable_shared_from_this<DataValCore> {
 public:
  bool isSetUp() const {
    std::lock_guard lk(mutex_);
    return state_ != 0;
  }
  bool isSetUpAs(const std::u16string& name, const std::u16string& machine) const {
    std::lock_guard lk(mutex_);
    return state_ != 0 && name_ == name && machine_ == machine;
  }
  std::pair<std::u16string, std::u16string> target() const {
    std::lock_guard lk(mutex_);
    return {name_, machine_};
  }
  int state() const {
    std::lock_guard lk(mutex_);
    return state_;
  }
  bool remote() const {
    std::lock_guard lk(mutex_);
    return !machine_.empty();
  }
  bool subscribed() const {
    std::lock_guard lk(mutex_);
    return subscriptions_ > 0;
  }

  std::uint32_t attach(const std::u16string& name, const std::u16string& machine) {
    std::lock_guard lk(mutex_);
    name_ = name;
    machine_ = machine;
    startMonitoring();
    return 0;
  }

  std::uint32_t request(const std::u16string& name, const std::u16string& machine, std::uint32_t ulvNumber,
                        std::uint32_t address, std::uint32_t kind) {
    std::lock_guard lk(mutex_);
    name_ = name;
    machine_ = machine;
    if (const auto r = requestMonitoring(ulvNumber, address, kind)) return r;
    startMonitoring();
    return 0;
  }

  std::uint32_t getVal(std::uint32_t& value) {
    std::lock_guard lk(mutex_);
    return getValLocked(value);
  }

  std::uint32_t subscribeVal(YolDataValCallback callback, YOL_HANDLE* event) {
    std::lock_guard lk(mutex_);
    if (state_ == 0) return kDataValMissing;
    if (callback) {
      if (subscriptions_ > 0 && (mode_ != 1 || callback_ != callback)) return kDataValConflict;
      callback_ = callback;
      mode_ = 1;
    } else {
      if (!event) return kDataValConflict;
      if (subscriptions_ > 0 && (mode_ != 0 || !subscriberEvent_ || *event != subscriberEvent_->handle())) {
        return kDataValConflict;
      }
      if (subscriptions_ == 0) {
        ownSubscriberEvent_ = *event == nullptr;
        subscriberEvent_ = ownSubscriberEvent_ ? EventHold::create() : EventHold::take(*event);
        if (!subscriberEvent_) return settings::kInvalidHandle;
      }
      mode_ = 0;
      *event = subscriberEvent_->handle();
    }
    if (subscriptions_ > 0) {
      ++subscriptions_;
      return 0;
    }
    subscriptions_ = 1;
    if (const auto r = openThread()) {
      subscriptions_ = 0;
      return r;
    }
    return 0;
  }

  void unsubscribeVal() {
    std::unique_lock lk(mutex_);
    if (subscriptions_ == 0 || --subscriptions_ > 0) return;
    endSubscriptions(lk);
  }

  void close() {
    std::unique_lock lk(mutex_);
    endSubscriptions(lk);
    valueKey_.Close();
    parentKey_.Close();
    parentOpen_ = false;
    state_ = 0;
    name_.clear();
    machine_.clear();
  }

 private:
  // All below with the mutex held.

  void setState(int state) {
    if (state == state_) return;
    state_ = state;
    // A caller that moved the value between waiting and monitoring wakes
    // the thread, which would otherwise wait for a notice that its keys
    // no longer carry.
    if (thread_ && thread_->id != std::this_thread::get_id()) thread_->wait->event()->set();
  }

  std::uint32_t startMonitoring() {
    std::uint32_t r = valueKey_.Init(valuePath(name_), machine_, 0);
    std::uint32_t value = 0;
    if (r == 0) r = valueKey_.GetValue(u"Value", value);
    setState(r == 0 ? 2 : 1);
    if (parentOpen_ && state_ == 2) {
      parentKey_.Close();
      parentOpen_ = false;
    }
    return r;
  }

  std::uint32_t requestMonitoring(std::uint32_t ulvNumber, std::uint32_t address, std::uint32_t kind) {
    YolCRegistry requestKey;
    if (requestKey.Init(requestPath(name_), machine_, 0) == 0) {
      requestKey.Close();
      YolCRegistry locations;
      if (locations.Init(locationsPath(), machine_, 0) == 0) locations.DeleteKey(name_);
    }
    if (const auto r = requestKey.Init(requestPath(name_), machine_, 1)) return r;
    const std::pair<const char16_t*, std::uint32_t> values[] = {
        {u"UlvA#", ulvNumber}, {u"Address", address}, {u"Type", kind}, {u"Rate", 1}, {u"Start", 1}};
    for (const auto& [valueName, value] : values) {
      if (const auto r = requestKey.SetValue(valueName, value, 1)) return r;
    }
    return 0;
  }

  std::uint32_t getValLocked(std::uint32_t& value) {
    if (state_ == 0) return kDataValMissing;
    if (state_ != 2) {
      startMonitoring();
      if (state_ != 2) return kDataValMissing;
    }
    const std::uint32_t r = valueKey_.GetValue(u"Value", value);
    if (r == 0) return 0;
    valueKey_.Close();
    setState(1);
    startMonitoring();
    return r;
  }

  // Ends every subscription and the thread.
  void endSubscriptions(std::unique_lock<std::mutex>& lk) {
    subscriptions_ = 0;
    subscriberEvent_.reset();
    ownSubscriberEvent_ = false;
    callback_ = nullptr;
    closeThread(lk);
  }

  // A thread that cannot start ends the program (thread_start.h): its
  // subscribers would wait for notices that never come.
  std::uint32_t openThread() {
    auto run = std::make_shared<DataValThread>();
    run->wait = EventHold::create();
    std::thread t = threads::spawn("vor-data-value", [self = shared_from_this(), run] { self->threadLoop(run); });
    run->id = t.get_id();
    thread_ = run;
    threadObject_ = std::move(t);
    return 0;
  }

  // Sets the exit flag, lets go of the keys' watches (the thread looks at
  // the flag before it touches anything again), wakes the thread and waits
  // for it, unless this is the thread itself.
  void closeThread(std::unique_lock<std::mutex>& lk) {
    if (!thread_) return;
    const auto run = std::move(thread_);
    std::thread t = std::move(threadObject_);
    run->exit = true;
    closeThreadStuff(*run);
    lk.unlock();
    run->wait->event()->set();
    if (t.joinable()) {
      if (t.get_id() == std::this_thread::get_id()) t.detach();
      else t.join();
    }
    lk.lock();
  }

  void closeThreadStuff(DataValThread& run) {
    poll(run, false);
    parentKey_.Close();
    parentOpen_ = false;
    endValueWatch();
  }

  // The 1000 ms timer that wakes the thread where no change notice can:
  // for a remote value, and for a local one while no key can be watched.
  void poll(DataValThread& run, bool wanted) {
    if (wanted && !run.timer) {
      run.timerClock = &clock::Clock::current();
      run.timer = run.timerClock->startTimer(kRemotePollPeriod, [event = run.wait->event()] { event->set(); });
    } else if (!wanted && run.timer) {
      run.timerClock->stopTimer(run.timer);
      run.timer = 0;
    }
  }

  bool stopping(const DataValThread& run) const { return run.exit || subscriptions_ == 0 || state_ == 0; }

  // Waits for the wake-up outside the lock; false when the thread is to end.
  bool waitForWake(std::unique_lock<std::mutex>& lk, const DataValThread& run) {
    const auto event = run.wait->event();
    lk.unlock();
    event->wait(std::nullopt);
    lk.lock();
    return !stopping(run);
  }

  // Tells the subscribers, outside the lock; false when the thread is to end.
  bool notify(std::unique_lock<std::mutex>& lk, const DataValThread& run, std::uint32_t value) {
    const int mode = mode_;
    const YolDataValCallback callback = callback_;
    const auto event = subscriberEvent_;
    lk.unlock();
    if (mode == 1 && callback) {
      std::uint32_t current = value;
      callback(current);
    } else if (mode == 0 && event) {
      event->event()->set();
    }
    lk.lock();
    return !stopping(run);
  }

  void threadLoop(const std::shared_ptr<DataValThread>& run) {
    std::unique_lock lk(mutex_);
    while (!stopping(*run)) {
      if (state_ == 2) monitorSubscribed(lk, *run);
      else waitParentKey(lk, *run);
    }
  }

  void openParentKey(DataValThread& run) {
    if (parentOpen_) return;
    if (parentKey_.Init(valuesPath(), machine_, 0) != 0) return;
    parentOpen_ = true;
    if (machine_.empty()) {
      YOL_HANDLE wait = run.wait->handle();
      if (parentKey_.Subscribe(&wait) != 0) {
        parentKey_.Close();
        parentOpen_ = false;
      }
    }
  }

  // Waits for the value key to appear below "Values" (watched when local;
  // polled while that key is missing too).
  void waitParentKey(std::unique_lock<std::mutex>& lk, DataValThread& run) {
    const bool local = machine_.empty();
    openParentKey(run);
    startMonitoring();
    poll(run, !local || (state_ != 2 && !parentOpen_));
    while (state_ == 1) {
      if (!waitForWake(lk, run)) return;
      if (parentOpen_ && local && parentKey_.Resubscribe() != 0) {
        parentKey_.Close();
        parentOpen_ = false;
      }
      openParentKey(run);
      startMonitoring();
      poll(run, !local || (state_ != 2 && !parentOpen_));
    }
  }

  void monitorSubscribed(std::unique_lock<std::mutex>& lk, DataValThread& run) {
    const bool local = machine_.empty();
    // Armed before the first read, and again after each wake-up before the
    // next, so that no change between a read and the arming goes unseen.
    if (local) {
      YOL_HANDLE wait = run.wait->handle();
      valueWatched_ = valueKey_.Subscribe(&wait) == 0;
    }
    poll(run, !local || !valueWatched_);
    std::uint32_t value = 0;
    if (getValLocked(value) != 0) {
      endValueWatch();
      return;
    }
    std::uint32_t last = value;
    if (!notify(lk, run, value)) return;
    while (state_ == 2) {
      if (local || value != last) {
        if (!notify(lk, run, value)) return;
      }
      last = value;
      if (!waitForWake(lk, run)) return;
      if (local && valueWatched_ && valueKey_.Resubscribe() != 0) valueWatched_ = false;
      if (getValLocked(value) != 0 || state_ != 2) break;
    }
    endValueWatch();
  }

  void endValueWatch() {
    if (valueWatched_) valueKey_.Unsubscribe();
    valueWatched_ = false;
  }

  mutable std::mutex mutex_;
  YolCRegistry valueKey_;
  YolCRegistry parentKey_;
  bool parentOpen_ = false;
  bool valueWatched_ = false;
  std::u16string name_;
  std::u16string machine_;
  int state_ = 0;
  std::shared_ptr<EventHold> subscriberEvent_;
  bool ownSubscriberEvent_ = false;
  YolDataValCallback callback_ = nullptr;
  int subscriptions_ = 0;
  int mode_ = 0;  // 1 callback, 0 event
  std::shared_ptr<DataValThread> thread_;
  std::thread threadObject_;
};

// What copies of a YolCDataVal share; its end closes the value.
class DataValHandle {
 public:
  DataValHandle() : core(std::make_shared<DataValCore>()) {}
  ~DataValHandle() { core->close(); }
  DataValHandle(const DataValHandle&) = delete;
  DataValHandle& operator=(const DataValHandle&) = delete;
  const std::shared_ptr<DataValCore> core;
};

}  // namespace vor::yol

using vor::yol::DataValHandle;

YOL_BOOL ValidUlvAddress(std::uint32_t address, std::uint32_t kind) {
  constexpr std::uint64_t kEnd = 0x1080000;
  const std::uint64_t a = address;
  if (a < 0xE000 || (a >= 0xE8F1 && a < 0x80000)) return YOL_FALSE;
  switch (kind) {
    case 1: return a + 1 <= kEnd ? YOL_TRUE : YOL_FALSE;
    case 2: return a % 2 == 0 && a + 2 <= kEnd ? YOL_TRUE : YOL_FALSE;
    case 3: return a % 2 == 0 && a + 4 <= kEnd ? YOL_TRUE : YOL_FALSE;
    default: return YOL_FALSE;
  }
}

YolCDataVal::YolCDataVal(const YolCDataVal& other) = default;
YolCDataVal::YolCDataVal() : d_(std::make_shared<DataValHandle>()) {}
YolCDataVal::~YolCDataVal() = default;
YolCDataVal& YolCDataVal::operator=(const YolCDataVal& other) = default;

void YolCDataVal::Close() { d_ = std::make_shared<DataValHandle>(); }

std::uint32_t YolCDataVal::Delete() {
  const auto [name, machine] = d_->core->target();
  if (name.empty()) return vor::yol::kDataValMissing;
  Close();
  YolCRegistry locations;
  if (const auto r = locations.Init(vor::yol::locationsPath(), machine, 1)) return r;
  return locations.DeleteKey(name);
}

std::uint32_t YolCDataVal::GetVal(std::uint32_t& value) { return d_->core->getVal(value); }

std::uint32_t YolCDataVal::Init(const std::u16string& name, const std::u16string& machine) {
  if (name.empty()) return vor::yol::kDataValMissing;
  if (d_->core->isSetUpAs(name, machine)) return 0;
  if (d_->core->isSetUp()) Close();
  return d_->core->attach(name, machine);
}

std::uint32_t YolCDataVal::Init(const std::u16string& name, const std::u16string& machine, std::uint32_t ulvNumber,
                                std::uint32_t address, std::uint32_t kind) {
  if (d_->core->isSetUp()) Delete();
  if (!ValidUlvAddress(address, kind) || name.empty()) return vor::yol::kDataValMissing;
  return d_->core->request(name, machine, ulvNumber, address, kind);
}

std::uint32_t YolCDataVal::Init(const std::u16string& name, std::uint32_t ulvNumber, std::uint32_t address,
                                std::uint32_t kind) {
  return Init(name, std::u16string(), ulvNumber, address, kind);
}

YOL_BOOL YolCDataVal::IsMonitoring() const { return d_->core->state() == 2 ? YOL_TRUE : YOL_FALSE; }
YOL_BOOL YolCDataVal::IsRemote() const { return d_->core->remote() ? YOL_TRUE : YOL_FALSE; }
YOL_BOOL YolCDataVal::IsSubscribed() const { return d_->core->subscribed() ? YOL_TRUE : YOL_FALSE; }

std::uint32_t YolCDataVal::SubscribeVal(YolDataValCallback callback, YOL_HANDLE* event) {
  return d_->core->subscribeVal(callback, event);
}

void YolCDataVal::UnsubscribeVal() { d_->core->unsubscribeVal(); }
