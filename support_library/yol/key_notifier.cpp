/*
 * Turns registry key changes into event signals. Arming a notice records a key watch and watches
 * the key's hive file; one background thread, started by the first successful arm, wakes on file
 * activity or after a second and asks each watch whether its key changed. A notice fires once and
 * is then dropped, so callers must arm again. The mutex guards the notices, hives and stop flag.
 */
#include "support_library/yol/key_notifier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/threads/thread_start.h"
#include "support_library/yol/handles.h"

namespace vor::yol {

KeyNotifier::KeyNotifier() {
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

KeyNotifier::~KeyNotifier() {
  stop();
  if (inotify_ >= 0) ::close(inotify_);
  if (wake_ >= 0) ::close(wake_);
}

void KeyNotifier::stop() {
  {
    std::lock_guard lk(mutex_);
    if (stopped_) return;
    stopped_ = true;
    notices_.clear();
  }
  if (wake_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
  }
  // Joined without the lock, because run() needs it to see stopped_ and return.
  if (thread_.joinable()) thread_.join();
}

// With the lock held. Watching a file again is cheap and picks up a hive
// file that was replaced since.
void KeyNotifier::watchHive(const std::string& hive) {
  if (inotify_ >= 0) {
    ::inotify_add_watch(inotify_, hive.c_str(),
                        IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
  }
}

settings::Result KeyNotifier::arm(const settings::Key& key, std::shared_ptr<Event> event, Ticket& ticket) {
  std::lock_guard lk(mutex_);
  if (stopped_) return settings::kInvalidHandle;
  // The file watch first, so that no change between arming and watching
  // goes by unseen.
  const std::string hive = settings::hivePath(key.root());
  hives_.insert(hive);
  watchHive(hive);
  Notice notice;
  // On failure the ticket stays unset and no notice is stored.
  if (const auto r = notice.watch.arm(key, true)) return r;
  notice.event = std::move(event);
  ticket = next_++;
  notices_.emplace(ticket, std::move(notice));
  if (!thread_.joinable()) thread_ = threads::spawn("vor-key-notices", [this] { run(); });
  return settings::kSuccess;
}

void KeyNotifier::disarm(Ticket ticket) {
  std::lock_guard lk(mutex_);
  notices_.erase(ticket);
}

void KeyNotifier::run() {
  for (;;) {
    // poll skips negative descriptors, so if inotify is unavailable the 1000 ms timeout still
    // drives the checks.
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    ::poll(fds, 2, 1000);
    char buffer[4096];
    if (inotify_ >= 0) {
      // Event contents are discarded: they only wake the thread, and changed() decides what fires.
      while (::read(inotify_, buffer, sizeof buffer) > 0) {
      }
    }
    std::vector<std::shared_ptr<Event>> fired;
    {
      std::lock_guard lk(mutex_);
      if (stopped_) return;
      for (auto it = notices_.begin(); it != notices_.end();) {
        if (it->second.watch.changed()) {
          fired.push_back(std::move(it->second.event));
          it = notices_.erase(it);
        } else {
          ++it;
        }
      }
      for (const std::string& hive : hives_) watchHive(hive);
    }
    // Signalled after unlocking; a disarm arriving now is too late to stop it.
    for (const auto& event : fired) event->set();
  }
}

}  // namespace vor::yol
