// Work handed to another thread through Qt's event queue. The queue's locks
// live inside Qt, where a thread sanitizer cannot see them unless Qt itself
// was built with it, so every queued call would look like a race between
// what the poster wrote and what the call reads. These marks tell the
// sanitizer what the queue guarantees: everything the poster did before
// posting happens before the call runs. They cost nothing in other builds.
//
//   QMetaObject::invokeMethod(window, vor::handOver([this] { drain(); }), Qt::QueuedConnection);
//   QCoreApplication::postEvent(receiver, vor::handOverEvent(new MyEvent(...)));  // and in event():
//   vor::takeOver(e);
#pragma once

#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace vor {

inline void handOverMark(void* at) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(at);
#else
  (void)at;
#endif
}

inline void takeOver(void* at) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(at);
#else
  (void)at;
#endif
}

// A function object that marks itself each time it is made (the last time
// inside Qt's slot object, after the poster's last write) and takes the mark
// over when it runs and when it goes.
template <class F>
class HandedOver {
 public:
  explicit HandedOver(F f) : f_(std::move(f)) { handOverMark(this); }
  HandedOver(HandedOver&& other) noexcept : f_(std::move(other.f_)) { handOverMark(this); }
  HandedOver(const HandedOver& other) : f_(other.f_) { handOverMark(this); }
  HandedOver& operator=(const HandedOver&) = delete;
  HandedOver& operator=(HandedOver&&) = delete;
  // Qt frees the call where its last reference goes, which may be back in
  // the poster's thread: that is handed back too.
  ~HandedOver() { takeOver(this); }

  void operator()() {
    takeOver(this);
    f_();
    handOverMark(this);
  }

 private:
  F f_;
};

template <class F>
HandedOver<F> handOver(F f) {
  return HandedOver<F>(std::move(f));
}

// An event made by the poster: marked before it is posted.
template <class E>
E* handOverEvent(E* event) {
  handOverMark(event);
  return event;
}

}  // namespace vor
