// The window broker: window handles, finding windows by their caption and
// posting them messages, across the processes of one machine.
//
// Every top-level window and message-only window of a program registers here
// and gets a handle; other processes list the top-level windows, find them
// by a text their caption contains, and post them (message, wParam, lParam).
// A posted message is queued and handled later on the owning process's UI
// thread (the Qt main thread) by the window's handler; the poster never waits
// for the handling.
//
//   constexpr std::uint32_t kReconnect = vor::windows::WM_USER + 0x127;
//   vor::windows::Window w("Typer Port:50020", [](std::uint32_t msg, std::int64_t wp, std::int64_t lp) {
//     if (msg != kReconnect) return false;     // not ours: default handling
//     ...                                      // runs on the UI thread
//     return true;
//   });
//   if (auto h = vor::windows::findFirst("Port:50020")) vor::windows::post(h, kReconnect, 3505, ip);
//
// Everything here needs a QCoreApplication. On the bus each process serves
// path /windows of com.brakmoor.vor.proc.p<pid>, interface
// com.brakmoor.vor.Windows:
//   List() -> a(usx)                 top-level windows: handle, caption, order
//   Post(u handle, u msg, x wparam, x lparam)
//   PostMany(u handle, au msgs, ax wparams, ax lparams)   several in one call
// from a thread of its own, so that a program whose UI thread is busy or hung
// is still found and still takes posts (handled once the UI thread is back).
// Post fails with com.brakmoor.vor.Error.Server, number 1400 ("Invalid
// window handle."), for a handle that is not one of that process's windows,
// and with com.brakmoor.vor.Error.BadArguments for arguments of other types
// (PostMany also for arrays of different lengths).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vor::windows {

// (pid << 9) | n with n = 1..511: unique on the machine without anyone to
// hand handles out, never 0, always positive in 31 bits (pids stay below
// 2^22), so handles can be kept in signed 32-bit numbers and file names.
// 0 means "no window".
//
// n counts on from the last number given out, wrapping after 511 and
// skipping numbers in use, so a freed number is given out again only after
// the process has registered every other free number once; a message still
// queued for a window that has gone is dropped, never handed to a later
// window with the same number. 511 windows registered at once is the limit.
using Handle = std::uint32_t;

inline constexpr std::uint32_t WM_CLOSE = 0x0010;
// The first number of the suite's private messages; the senders' libraries
// define theirs from it.
inline constexpr std::uint32_t WM_USER = 0x0400;

// A window's message handler, called on the UI thread. Returns true when it
// took the message, false to leave it to the default handling (which exists
// only for windows of widgets, see widget_window.h; elsewhere false just
// drops the message). A handler may register, unregister and post. Message
// 0 is never delivered (see isWindow).
using Handler = std::function<bool(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam)>;

struct WindowOptions {
  // The window that owns this one (a dialog of a program's main window); a
  // window of this process. Unregistering an owner unregisters the windows
  // it owns too.
  Handle owner = 0;
  // A window that exists only to receive messages: it takes posts but no
  // listing or search ever shows it.
  bool messageOnly = false;
};

// Registers a window of this process. Throws std::invalid_argument for an
// owner that is not a window of this process, std::runtime_error when 511
// windows are registered already. Callable from any thread.
Handle registerWindow(std::string caption, Handler handler, WindowOptions options = {});
// The caption others see from now on. False when `window` is not a window of
// this process.
bool setCaption(Handle window, std::string caption);
// The window goes (with the windows it owns); messages still queued for it
// are dropped. False when it was not registered.
bool unregisterWindow(Handle window);

// A registered window for as long as the object lives.
class Window {
 public:
  Window() = default;
  Window(std::string caption, Handler handler, WindowOptions options = {})
      : handle_(registerWindow(std::move(caption), std::move(handler), options)) {}
  ~Window() { reset(); }
  Window(Window&& o) noexcept : handle_(o.handle_) { o.handle_ = 0; }
  Window& operator=(Window&& o) noexcept {
    if (this != &o) {
      reset();
      handle_ = o.handle_;
      o.handle_ = 0;
    }
    return *this;
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Handle handle() const { return handle_; }
  bool setCaption(std::string caption) const { return windows::setCaption(handle_, std::move(caption)); }
  void reset() {
    if (handle_) unregisterWindow(handle_);
    handle_ = 0;
  }

 private:
  Handle handle_ = 0;
};

struct WindowInfo {
  Handle handle = 0;
  std::string caption;
  // Orders the listing: nanoseconds of the machine's monotonic clock at
  // registration, strictly rising within a process.
  std::int64_t order = 0;
  // False for a window of a process that still exists but did not answer
  // this search in time (stopped, swapping, hung): the window as that
  // process last listed it to this one.
  bool answered = true;

  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

// The process a handle belongs to.
inline pid_t processOf(Handle window) { return static_cast<pid_t>(window >> 9); }

// A suite process that exists and did not answer a search in time.
struct SilentProcess {
  pid_t pid = 0;
  // The file name of the program it runs ("Tolvane"), read from the system
  // without asking the process; empty when it cannot be read.
  std::string program;
  // The arguments it was started with, its program's name left out, read
  // from the system as `program` is; nullopt when they cannot be read.
  std::optional<std::vector<std::string>> arguments;
  // The toolkit's platform setting it started with (QT_QPA_PLATFORM of its
  // environment), which decides the toolkit's options among `arguments`;
  // empty when it has none or it cannot be read.
  std::string toolkitPlatform;

  friend bool operator==(const SilentProcess&, const SilentProcess&) = default;
};

// What one search found.
struct Search {
  // As listWindows says.
  std::vector<WindowInfo> windows;
  // Every process that exists and did not answer, whether or not its last
  // windows are among `windows` (they are not when this process has not
  // seen it answer yet).
  std::vector<SilentProcess> silent;
};

// The top-level windows of all suite processes, in the order they were
// registered on this machine (ties between processes, which the clock
// hardly allows, by handle), so the first window of a search is the oldest
// one that matches. All processes are asked at once and none is waited for
// longer than about 250 ms (of the process clock), so a hung or stopped
// program never stalls another's search. A process that has not answered by then but
// still exists is not taken for gone: its windows are listed as it listed
// them last (to this process; `answered` false), and it is named in the
// search's `silent`. A process that has ended is left out. The calling
// thread waits as for any bus call (see platform/bus/apartment.h): the UI
// thread serves incoming calls meanwhile, and messages posted to its
// windows wait until the outermost wait has returned.
Search searchWindows();
std::vector<WindowInfo> listWindows();
// The first / every window whose caption contains `text` (case-sensitive;
// an empty text matches every window), or whose caption is exactly
// `caption`. 0 / none when there is no such window.
Handle findFirst(std::string_view text);
std::vector<Handle> findAll(std::string_view text);
Handle findExact(std::string_view caption);

// Queues the message for the window's handler and returns without waiting
// for it to be handled. Messages from one thread to one process arrive in
// the order posted. A window of this process is posted to directly, from any
// thread; another process's broker is asked on the bus and must accept the
// post within about 250 ms. False when the handle is no window (never was,
// or its window or process has gone) or its process did not answer; a
// process that was stopped may still get such a message when it resumes.
bool post(Handle window, std::uint32_t msg, std::int64_t wParam = 0, std::int64_t lParam = 0);

// One message of several posted at once.
struct Message {
  std::uint32_t msg = 0;
  std::int64_t wParam = 0;
  std::int64_t lParam = 0;
};
// Posts `messages` to one window as a post of each in turn would, in their
// order; a window of this process gets them in one hand-over to the UI
// thread rather than one each. False when any did not go (as post says);
// messages 0 are checks only, as in post.
bool post(Handle window, std::span<const Message> messages);
// Inside a window's handler: the process the message being handled was
// posted from, as the bus daemon names the poster's connection (this
// process's id for its own posts, from any thread). 0 when it could not be
// told, and outside a handler. A window that acts only on its peers'
// messages compares it with the peer's process.
pid_t messageSender();

// Whether `window` is a window now, message-only windows included. Asks the
// owning process with a post of message 0, which brokers check and never
// deliver.
bool isWindow(Handle window);

// What became of a post.
enum class Delivery {
  Queued,    // the window's process took it
  NoWindow,  // no such window: never was, or it or its process has gone
  NoAnswer,  // its process exists and did not take it within about 2 s; a
             // stopped process gets it once it resumes
};
// Posts as post() does and says which it was (message 0 only checks).
Delivery deliver(Handle window, std::uint32_t msg, std::int64_t wParam = 0, std::int64_t lParam = 0);

// Whether process `pid` exists (not ended, nor ended and waiting to be
// reaped), read from the system without asking it.
bool processExists(pid_t pid);

}  // namespace vor::windows
