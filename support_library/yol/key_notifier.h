// Change notices on registry keys, in place of the platform's asynchronous
// key notification: a notice sets its event once, at the first change
// anywhere under its key (values or subkeys, the key's deletion included)
// after it was armed, and is then spent. One thread serves every notice of
// the process: it sleeps on inotify watches of the hive files and a wake-up
// descriptor, looks at each armed notice when a hive file changes, and
// looks again every second in case a change came by another way (a hive
// file replaced). It starts with the first notice and stops, cooperatively,
// with the library.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/settings/settings.h"

namespace vor::yol {

class Event;

class KeyNotifier {
 public:
  using Ticket = std::uint64_t;

  KeyNotifier();
  ~KeyNotifier();  // stops the thread; later arms are refused
  KeyNotifier(const KeyNotifier&) = delete;
  KeyNotifier& operator=(const KeyNotifier&) = delete;

  // Arms a notice on `key` and its subtree; the platform's error number
  // (1018 for a deleted key, 5 without notify access) when it cannot be.
  settings::Result arm(const settings::Key& key, std::shared_ptr<Event> event, Ticket& ticket);
  // A spent or unknown ticket is no error.
  void disarm(Ticket ticket);
  // Stops the thread and refuses further notices.
  void stop();

 private:
  struct Notice {
    settings::ChangeWatch watch;
    std::shared_ptr<Event> event;
  };
  void run();
  void watchHive(const std::string& hive);

  mutable std::mutex mutex_;
  std::map<Ticket, Notice> notices_;
  std::set<std::string> hives_;
  Ticket next_ = 1;
  int inotify_ = -1;
  int wake_ = -1;
  bool stopped_ = false;
  std::thread thread_;
};

// An armed notice, disarmed when the last holder lets it go.
class ArmedNotice {
 public:
  ArmedNotice(std::shared_ptr<KeyNotifier> notifier, KeyNotifier::Ticket ticket)
      : notifier_(std::move(notifier)), ticket_(ticket) {}
  ~ArmedNotice() { notifier_->disarm(ticket_); }
  ArmedNotice(const ArmedNotice&) = delete;
  ArmedNotice& operator=(const ArmedNotice&) = delete;

 private:
  std::shared_ptr<KeyNotifier> notifier_;
  KeyNotifier::Ticket ticket_;
};

}  // namespace vor::yol
