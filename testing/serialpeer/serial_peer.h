// A node at the far end of a serial line, for tests and demos: it opens a
// pty (or takes an open descriptor), plays a script of writes and pauses,
// echoes each line it receives, answers lines a test picks out, and keeps
// every byte it read.
//
//   serialpeer::SerialPeer peer;
//   peer.open("/tmp/x/com2-b");
//   peer.setEcho(true);                        // "ABC\r" comes back "ABC\r\n"
//   peer.play(serialpeer::parseScript("text Hello\\n\npause 200\nclear\n"));
//   peer.waitForReceived(4);
//
// Script lines (one step each; blank lines and lines starting with # are
// skipped):
//   text <characters>   the characters, with \r \n \t \\ and \xNN escapes
//   hex <NN NN ...>     the bytes, two hex digits each
//   pause <ms>          a pause
//   clear               ESC [ 2 J
//   turn                STX A B, the node's turn to the operator
// Each write is one delivery: the peer waits `gap` after it, longer than a
// reader's interval time-out, so the next write arrives on its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vor::serialpeer {

struct Step {
  std::string bytes;                    // written when not empty
  std::chrono::milliseconds pause{0};   // else waited
};

// The steps of a script; nullopt with the line's number and why in `error`
// when a line is not understood.
std::optional<std::vector<Step>> parseScript(std::string_view script, std::string* error = nullptr);

class SerialPeer {
 public:
  // The answer to one received line (its CR dropped); empty for none.
  using Answer = std::function<std::string(const std::string& line)>;

  SerialPeer() = default;
  ~SerialPeer();
  SerialPeer(const SerialPeer&) = delete;
  SerialPeer& operator=(const SerialPeer&) = delete;

  // Opens the pty at `path` raw, or takes `fd` (closed at the end when
  // `own`), and starts reading.
  bool open(const std::string& path);
  void adopt(int fd, bool own);
  void close();

  void setEcho(bool on) { echo_ = on; }
  void setAnswer(Answer answer);
  void setGap(std::chrono::milliseconds gap) { gap_ = gap; }

  // One delivery.
  bool write(std::string_view bytes);
  // The steps in order; false at the first failed write.
  bool play(const std::vector<Step>& steps);

  // Everything read so far.
  std::string received() const;
  // Waits until at least `count` bytes were read; false on time-out.
  bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void readLoop();
  void onByte(char c);

  int fd_ = -1;
  bool own_ = false;
  std::atomic<bool> run_{false};
  std::atomic<bool> echo_{false};
  std::chrono::milliseconds gap_{250};
  std::thread reader_;
  mutable std::mutex lock_;
  mutable std::condition_variable grew_;
  std::string received_;
  std::string line_;
  Answer answer_;
  std::mutex writeLock_;
};

}  // namespace vor::serialpeer
