// The windows of this process (internal to the windows library): their
// handles, captions and handlers, and the queue that carries posted messages
// to the UI thread. Shared by the public calls and the broker thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/windows/windows.h"

class QObject;

namespace vor::windows::detail {

inline constexpr unsigned kNumberBits = 9;
inline constexpr Handle kNumberMask = (Handle(1) << kNumberBits) - 1;  // n = 1..511

// A handle of the right shape: n not 0 and inside 31 bits.
inline bool wellFormed(Handle h) { return (h & kNumberMask) != 0 && h <= 0x7fffffffu && processOf(h) > 0; }

class Registry {
 public:
  // The process's registry, made on first use; needs a QCoreApplication.
  static Registry& instance();

  Handle add(std::string caption, Handler handler, WindowOptions options);
  bool setCaption(Handle h, std::string caption);
  bool remove(Handle h);

  // Top-level windows in registration order.
  std::vector<WindowInfo> topLevel() const;
  // Queues the message for the window's handler on the UI thread (message 0
  // only checks the handle). False when `h` is not a window of this process.
  // `sender` is the process it came from (0: unknown).
  bool post(Handle h, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam, pid_t sender);
  // The same for several messages in one event.
  bool post(Handle h, std::span<const Message> messages, pid_t sender);

  // The UI thread's end of the queue.
  void deliver(Handle h, std::uint64_t serial, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam,
               pid_t sender);

 private:
  Registry();

  struct Entry {
    std::string caption;
    std::shared_ptr<Handler> handler;
    Handle owner = 0;
    bool messageOnly = false;
    std::int64_t order = 0;
    // Tells this registration from an earlier one with the same handle.
    std::uint64_t serial = 0;
  };

  mutable std::mutex mutex_;
  std::map<Handle, Entry> windows_;
  pid_t pid_;
  Handle lastNumber_ = 0;
  std::int64_t lastOrder_ = 0;
  std::uint64_t lastSerial_ = 0;
  QObject* dispatcher_ = nullptr;
};

}  // namespace vor::windows::detail
