/*
 * A one-shot built on a repeating clock timer: the tick stops that timer and posts the fire
 * function. Shared state under a mutex holds the clock and id, while a generation number decides
 * whether a posted call still counts.
 */
#include "viewer/nissel/one_shot_timer.h"

#include <mutex>

namespace vor::nissel {

// What the clock's timer context shares with the window's thread.
struct OneShotTimer::Shared {
  std::mutex mutex;
  clock::Clock* clock = nullptr;
  clock::TimerId id = 0;
};

OneShotTimer::OneShotTimer(Post post, std::function<void()> fire)
    : post_(std::move(post)), fire_(std::move(fire)), shared_(std::make_shared<Shared>()) {}

OneShotTimer::~OneShotTimer() { disarm(); }

void OneShotTimer::arm(clock::Duration interval) {
  disarm();
  interval_ = interval;
  if (interval <= clock::Duration::zero()) return;
  armed_ = true;
  const std::uint64_t generation = ++generation_;
  clock::Clock& clock = clock::Clock::current();
  // Held across startTimer, so an early tick waits until the id is stored.
  std::lock_guard lock(shared_->mutex);
  shared_->clock = &clock;
  // The first period's end is the one tick; the timer stops itself there.
  shared_->id = clock.startTimer(interval, [shared = shared_, post = post_, generation, this] {
    {
      std::lock_guard inner(shared->mutex);
      if (shared->id == 0) return;
      shared->clock->stopTimer(shared->id);
      shared->id = 0;
    }
    post([this, generation] {
      // Drops calls queued before a re-arm: the first arm posts generation 2, the next makes it 4.
      if (!armed_ || generation != generation_) return;
      fire_();
    });
  });
}

void OneShotTimer::disarm() {
  armed_ = false;
  ++generation_;
  clock::Clock* clock = nullptr;
  clock::TimerId id = 0;
  {
    std::lock_guard lock(shared_->mutex);
    clock = shared_->clock;
    id = shared_->id;
    shared_->id = 0;
  }
  // Called with the mutex released, since the tick takes it too.
  if (id) clock->stopTimer(id);
}

}  // namespace vor::nissel
