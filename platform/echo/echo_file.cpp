#include "platform/echo/echo_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace vor::echo {
namespace fs = std::filesystem;

namespace {

bool movesFolder(std::string_view part) {
  return part.find('/') != std::string_view::npos || part.find('\\') != std::string_view::npos ||
         part.find("..") != std::string_view::npos;
}

ssize_t systemWrite(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }

// Writes all of `data` through `write`; the bytes written before a failure
// in `*done`, errno set (EIO when the system gave none).
bool writeAll(const EchoFileWriter::Write& write, int fd, std::string_view data, std::size_t* done) {
  *done = 0;
  while (*done < data.size()) {
    errno = 0;
    const ssize_t n = write(fd, data.data() + *done, data.size() - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (errno == 0) errno = EIO;
      return false;
    }
    *done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

paths::Result<fs::path> echoFilePath(std::string_view echoFileName, std::string_view nodeId, std::string_view typeWord,
                                     const fs::path& base) {
  if (movesFolder(nodeId) || movesFolder(typeWord))
    return paths::PathError{paths::PathErrc::ParentComponent,
                            fmt::format("the node ID \"{}\" or type word \"{}\" would move the echo file", nodeId, typeWord)};
  const std::string folderText = paths::folderOf(echoFileName);
  const std::string name = paths::fileName(echoFileName);
  if (folderText.empty()) return paths::PathError{paths::PathErrc::Empty, "no echo file folder is configured"};
  auto folder = paths::toLinux(folderText, base);
  if (!folder) return folder.error();
  // Never a folder below wherever the program happened to start.
  if (!folder->is_absolute())
    return paths::PathError{paths::PathErrc::BadFolder, fmt::format("the echo folder \"{}\" is relative and no install folder is known", folderText)};
  return paths::confine(*folder, name);
}

int openForAppend(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  // Non-blocking only for the open (a FIFO must not hang the writer).
  ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  return fd;
}

bool appendToFile(const fs::path& path, std::string_view text) {
  const int fd = openForAppend(path);
  if (fd < 0) return false;
  std::size_t done = 0;
  const bool ok = writeAll(systemWrite, fd, text, &done);
  const int cause = errno;
  const bool closed = ::close(fd) == 0;
  if (!ok) errno = cause;
  return closed && ok;
}

std::string droppedText(std::size_t lines) {
  return fmt::format("Echo file - {} older lines were dropped while they could not be written", lines);
}

std::string unwrittenText(std::size_t lines, std::string_view cause, std::string_view file) {
  return fmt::format("{} lines of the echo file were not written{}: {}", lines,
                     cause.empty() ? std::string() : fmt::format(" ({})", cause), file);
}

EchoFileWriter::EchoFileWriter(Bounds bounds) : bounds_(bounds), write_(systemWrite) {}

void EchoFileWriter::trimLocked() {
  // The newest text always stays, and so does the rest of a text the file
  // holds in part: dropping it would leave that line cut in the file.
  List& l = list_;
  while (l.sizes.size() > bounds_.texts || l.bytes() > bounds_.bytes) {
    const std::size_t oldest = restFirst_ ? 1 : 0;
    if (l.sizes.size() < oldest + 2) break;
    const std::size_t size = l.sizes[oldest];
    if (oldest == 1) {
      // The rest (a line at most) moves up over the text that goes.
      const std::size_t rest = l.sizes.front();
      std::memmove(l.buffer.data() + l.head + size, l.buffer.data() + l.head, rest);
      l.sizes.erase(l.sizes.begin() + 1);
    } else {
      l.sizes.pop_front();
    }
    l.head += size;
    ++dropped_;
  }
  // What has gone is given back once it is most of the buffer.
  if (l.head > 4096 && l.head > l.buffer.size() / 2) {
    l.buffer.erase(0, l.head);
    l.head = 0;
  }
}

void EchoFileWriter::append(std::string_view text, std::string_view end) {
  // The clock is read only when the lock is held elsewhere: a producer
  // that never waits pays for no time stamps.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    const auto asked = std::chrono::steady_clock::now();
    lock.lock();
    const auto waited = std::chrono::steady_clock::now() - asked;
    if (waited > longestWait_) longestWait_ = std::chrono::duration_cast<std::chrono::nanoseconds>(waited);
  }
  list_.buffer.append(text);
  list_.buffer.append(end);
  list_.sizes.push_back(text.size() + end.size());
  trimLocked();
}

void EchoFileWriter::clear() {
  std::lock_guard lock(mutex_);
  if (restFirst_ && !list_.sizes.empty()) {
    list_.buffer.resize(list_.head + list_.sizes.front());
    list_.sizes.resize(1);
  } else {
    list_ = List{};
  }
  shown_ = Failure::None;
}

std::size_t EchoFileWriter::pending() const {
  std::lock_guard lock(mutex_);
  return list_.sizes.size();
}

std::size_t EchoFileWriter::unwritten() const {
  std::lock_guard lock(mutex_);
  return list_.sizes.size() + dropped_;
}

std::chrono::nanoseconds EchoFileWriter::longestWait() const {
  std::lock_guard lock(mutex_);
  return longestWait_;
}

std::string EchoFileWriter::failure() const {
  std::lock_guard lock(mutex_);
  return cause_;
}

int EchoFileWriter::failureCode() const {
  std::lock_guard lock(mutex_);
  return code_;
}

EchoFileWriter::Pass EchoFileWriter::pass(const paths::Result<fs::path>& target, const std::string& stamp,
                                          const std::string& shownName, const Report& report) {
  Pass result;
  {
    std::lock_guard lock(mutex_);
    if (list_.sizes.empty()) return result;
    result.dropped = std::exchange(dropped_, 0);
  }
  if (result.dropped > 0 && report) report(fmt::format("{} {} \r\n", stamp, droppedText(result.dropped)));
  // A failure of the kind last said is not said again.
  const auto failed = [&](Failure kind, int code, std::string cause, const std::string& line) {
    result.failure = kind;
    {
      std::lock_guard lock(mutex_);
      cause_ = code != 0 ? std::strerror(code) : std::move(cause);
      code_ = code;
      result.outcome = shown_ == kind ? Outcome::Failing : Outcome::NewFailure;
      shown_ = kind;
    }
    if (result.outcome == Outcome::NewFailure && report) report(line);
    return result;
  };
  errno = 0;
  const int fd = target ? openForAppend(*target) : -1;
  const int openError = errno != 0 ? errno : EIO;
  if (fd < 0)
    return failed(Failure::Open, target ? openError : 0, target ? std::string() : target.error().message,
                  fmt::format("{} {} - {} \r\n", stamp, openFailure_, shownName));
  // What producers add while a batch is written joins the batch; the rounds
  // are bounded so that a producer faster than the disk cannot keep the
  // writer here for ever.
  for (int round = 0; round < 64; ++round) {
    List batch;
    bool restFirst = false;
    {
      std::lock_guard lock(mutex_);
      std::swap(batch, list_);
      restFirst = std::exchange(restFirst_, false);
    }
    if (batch.sizes.empty()) break;
    std::size_t done = 0;
    if (writeAll(write_, fd, std::string_view(batch.buffer).substr(batch.head), &done)) continue;
    const int cause = errno;
    // What was not written goes back in front of what came meanwhile: the
    // first text cut by the failure keeps only its unwritten rest, which the
    // next pass writes first, completing the line.
    batch.head += done;
    while (!batch.sizes.empty() && done >= batch.sizes.front()) {
      done -= batch.sizes.front();
      batch.sizes.pop_front();
      restFirst = false;
    }
    if (!batch.sizes.empty() && done > 0) {
      batch.sizes.front() -= done;
      restFirst = true;
    }
    {
      std::lock_guard lock(mutex_);
      batch.buffer.erase(0, batch.head);
      batch.head = 0;
      batch.buffer.append(list_.buffer, list_.head);
      batch.sizes.insert(batch.sizes.end(), list_.sizes.begin(), list_.sizes.end());
      list_ = std::move(batch);
      if (!list_.sizes.empty()) restFirst_ = restFirst;
      trimLocked();
    }
    ::close(fd);
    return failed(Failure::Write, cause, {}, fmt::format("{} Echo write file failed- {} \r\n", stamp, shownName));
  }
  // A file system that holds the data back until the close may fail there.
  if (::close(fd) != 0 && errno != EINTR) {
    const int cause = errno;
    return failed(Failure::Write, cause, {}, fmt::format("{} Echo write file failed- {} \r\n", stamp, shownName));
  }
  std::lock_guard lock(mutex_);
  shown_ = Failure::None;
  cause_.clear();
  code_ = 0;
  result.outcome = Outcome::Written;
  return result;
}

}  // namespace vor::echo
