/*
 * Turns a line-based script into steps of bytes and pauses, and plays them on a descriptor while a
 * second thread reads what comes back. open() and adopt() start that reader; each byte then goes
 * from readLoop() to onByte(), which records it, gathers lines and may send a reply. Script steps
 * and replies both go out through write(), where writeLock_ keeps their bytes apart, while lock_
 * guards the received bytes, the unfinished line and the answer function.
 */
#include "testing/serialpeer/serial_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace vor::serialpeer {
namespace {

std::optional<int> hexByte(std::string_view two) {
  int v = 0;
  if (two.size() != 2) return std::nullopt;
  // from_chars stops quietly at the first character it cannot use, so without the end check "4G"
  // would pass as 4.
  const auto r = std::from_chars(two.data(), two.data() + 2, v, 16);
  if (r.ec != std::errc() || r.ptr != two.data() + 2) return std::nullopt;
  return v;
}

std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    switch (s[i]) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        // A cut-off escape gives a short substr, which hexByte refuses. After a good one, i += 2
        // lands on the second digit and the loop's ++i steps past it.
        const auto v = hexByte(s.substr(i + 1, 2));
        if (!v) return std::nullopt;
        out += static_cast<char>(*v);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::optional<std::vector<Step>> parseScript(std::string_view script, std::string* error) {
  std::vector<Step> steps;
  int number = 0;
  while (!script.empty()) {
    const auto end = script.find('\n');
    std::string_view line = script.substr(0, end);
    script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
    // Skipped lines count too, so the number in an error matches the script's own line.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const auto space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    const auto fail = [&](const char* why) {
      if (error) *error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    Step step;
    if (word == "text") {
      auto bytes = unescape(rest);
      if (!bytes) return fail("bad escape");
      // play() takes a step without bytes for a pause, so an empty text must not become a step.
      if (bytes->empty()) return fail("no text");
      step.bytes = std::move(*bytes);
    } else if (word == "hex") {
      std::string_view r = rest;
      while (!r.empty()) {
        while (!r.empty() && r.front() == ' ') r.remove_prefix(1);
        if (r.empty()) break;
        const auto v = hexByte(r.substr(0, 2));
        // Bytes must be parted by spaces: "0D 0A" gives two, "0D0A" fails on its third character.
        if (!v || (r.size() > 2 && r[2] != ' ')) return fail("bad hex byte");
        step.bytes += static_cast<char>(*v);
        r.remove_prefix(std::min<std::size_t>(2, r.size()));
      }
      if (step.bytes.empty()) return fail("no bytes");
    } else if (word == "pause") {
      int ms = -1;
      const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), ms);
      if (r.ec != std::errc() || r.ptr != rest.data() + rest.size() || ms < 0 || ms > 600000) return fail("bad pause");
      step.pause = std::chrono::milliseconds(ms);
    } else if (word == "clear" && rest.empty()) {
      step.bytes = "\x1b[2J";
    } else if (word == "turn" && rest.empty()) {
      // The literal is split because "\x02AB" would be read as one long hex escape.
      step.bytes = std::string("\x02" "AB", 3);
    } else {
      return fail("unknown step");
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

SerialPeer::~SerialPeer() { close(); }

bool SerialPeer::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  termios t{};
  // Raw mode stops the terminal layer from turning CR into LF; onByte() needs the CR to end a
  // line. A descriptor that is no terminal is used as it is.
  if (::tcgetattr(fd, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
  }
  adopt(fd, true);
  return true;
}

void SerialPeer::adopt(int fd, bool own) {
  // The old reader must be gone before fd_ and own_ change, and run_ must be true before the new
  // thread first tests it. received_ is kept across descriptors.
  close();
  fd_ = fd;
  own_ = own;
  run_ = true;
  reader_ = std::thread([this] { readLoop(); });
}

void SerialPeer::close() {
  run_ = false;
  // Join before closing: the reader still uses fd_ until it sees run_ false, and a closed number
  // could be reused by another open.
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0 && own_) ::close(fd_);
  fd_ = -1;
}

void SerialPeer::setAnswer(Answer answer) {
  std::lock_guard lock(lock_);
  answer_ = std::move(answer);
}

bool SerialPeer::write(std::string_view bytes) {
  std::lock_guard lock(writeLock_);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    // A short write is normal, so the loop sends the remainder until nothing is left.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool SerialPeer::play(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.bytes.empty()) {
      // A pause adds to the gap of the write before it: with a gap of 250 ms, "pause 200" puts 450
      // ms between two writes.
      std::this_thread::sleep_for(step.pause);
      continue;
    }
    if (!write(step.bytes)) return false;
    std::this_thread::sleep_for(gap_);
  }
  return true;
}

std::string SerialPeer::received() const {
  std::lock_guard lock(lock_);
  return received_;
}

bool SerialPeer::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(lock_);
  // The count is a total since the peer was made, not since this call, so it may be met at once.
  return grew_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

void SerialPeer::readLoop() {
  char buf[4096];
  while (run_) {
    pollfd p{fd_, POLLIN, 0};
    // The 50 ms limit lets a quiet line notice that run_ went false.
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) {
      // A pty whose other side is not open yet reports a hang-up.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    for (ssize_t i = 0; i < n; ++i) onByte(buf[i]);
  }
}

void SerialPeer::onByte(char c) {
  std::string reply;
  {
    std::lock_guard lock(lock_);
    received_ += c;
    grew_.notify_all();
    if (c != '\r') {
      // A line longer than any node input is kept only by its end.
      if (line_.size() < 4096) line_ += c;
      return;
    }
    const std::string line = std::move(line_);
    line_.clear();
    if (echo_) reply = line + "\r\n";
    // The answer runs on the reader thread with lock_ held, so it must not call received(),
    // waitForReceived(), setAnswer() or close() on this peer.
    if (answer_) reply += answer_(line);
  }
  // Sent after lock_ is released, so a slow write does not hold up callers of received().
  if (!reply.empty()) write(reply);
}

}  // namespace vor::serialpeer
