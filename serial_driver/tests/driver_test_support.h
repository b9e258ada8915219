// Helpers of the serial driver tests: pty pairs made by socat, peer
// programs (sx, rx) started on a pty, a relay of our own between two ptys
// that can change, drop or stop what passes, and a client window that
// records the driver's messages.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/windows.h"

namespace vor::serialdriver::testsupport {

// Whether `program` is found on PATH.
bool havePrograms(std::initializer_list<const char*> programs);

// The test's scratch folder ($VOR_TEST_SCRATCH, else a folder of its own).
std::string scratch();

// A started program, killed (if still running) and reaped at the end.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Starts `args` (no shell) with standard input and output on `ioFd` when
  // it is not -1, and standard error on `errFd` when not -1 (else
  // /dev/null). False when it could not be started.
  bool start(const std::vector<std::string>& args, int ioFd = -1, int errFd = -1, const std::string& cwd = {});
  // As above with standard input and output from two opens of one pty, as
  // a shell's "< tty > tty" gives them (programs that change the flags of
  // their input then leave their output alone).
  bool startOnPty(const std::vector<std::string>& args, const std::string& ptyPath, const std::string& cwd = {});
  // Standard input from the pty only; output and errors go to /dev/null.
  bool startReadingPty(const std::vector<std::string>& args, const std::string& ptyPath, const std::string& cwd = {});
  void kill(int signal = 9);
  // Waits for the end; the exit status as waitpid gives it.
  int wait();
  pid_t pid() const { return pid_; }

 private:
  // Spawns with the file actions set up so far (and destroys them).
  bool spawn(posix_spawn_file_actions_t& fa, const std::vector<std::string>& args, const std::string& cwd);

  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Runs a program to its end (no shell); its standard output, and its exit
// status in `status` when given.
std::string capture(const std::vector<std::string>& args, int* status = nullptr);

// socat -d -d pty,raw,echo=0,link=A pty,raw,echo=0,link=B
class PtyPair {
 public:
  // Links `name`-a and `name`-b in the scratch folder. False when socat did
  // not make both within 10 s.
  bool start(const std::string& name);
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }

 private:
  Process socat_;
  std::string a_, b_;
};

// lrzsz's rx taking `file` (in the scratch folder, `size` bytes) from
// `sx -X` on a pty pair of its own named `lineName`, into rx.out there: the
// seconds from the start of both until rx has ended with the whole file. sx
// is ended then (on a pty it often misses rx's last ACK and waits on it).
struct LrzszReceive {
  double seconds = 0;
  std::string error;  // empty when rx got the whole file
};
LrzszReceive lrzszReceive(const std::string& file, std::size_t size, const std::string& lineName);

// Opens a pty end for a peer: read and write, no controlling tty.
int openPty(const std::string& path);

// Copies bytes between the sender's pty and the receiver's pty on a thread
// of its own. `fromSender` may change a chunk (or empty it) before it is
// passed on; `fromReceiver` likewise for the answers. Offsets count the
// bytes that came from that side so far, before the chunk.
class Relay {
 public:
  using Hook = std::function<void(std::string& chunk, std::uint64_t offset)>;
  Relay(const std::string& senderPath, const std::string& receiverPath, Hook fromSender, Hook fromReceiver);
  ~Relay();
  // Everything the receiver sent, as it came (before the hook).
  std::string answers() const;

 private:
  void run();
  int sender_ = -1, receiver_ = -1, wake_[2] = {-1, -1};
  Hook fromSender_, fromReceiver_;
  mutable std::mutex mutex_;
  std::string answers_;
  std::thread thread_;
};

struct Message {
  std::uint32_t msg;
  std::int64_t wParam;
  std::int64_t lParam;
};

// A window in the broker that records what it is posted (on the UI thread).
// Needs the application object (testsupport::ensureApp).
class MessageWindow {
 public:
  MessageWindow();
  windows::Handle handle() const { return window_.handle(); }
  std::vector<Message> messages() const;
  std::vector<Message> messages(std::uint32_t msg) const;
  bool has(std::uint32_t msg) const { return !messages(msg).empty(); }
  // The message numbers in the order they came.
  std::vector<std::uint32_t> order() const {
    std::vector<std::uint32_t> numbers;
    for (const Message& m : messages()) numbers.push_back(m.msg);
    return numbers;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  windows::Window window_;
};

// Pumps the event loop until `done`, calling `each` between rounds (a test
// moves its manual clock there). False after `seconds` of real time.
bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& each = {}, int seconds = 60);

// The file XMODEM delivers for `content`: padded with 0x1A to whole blocks.
std::string padded(const std::string& content);
std::string randomBytes(std::size_t size, unsigned seed);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

}  // namespace vor::serialdriver::testsupport
