#include "typer/common/echo_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace vor::typer {
namespace fs = std::filesystem;

namespace {

bool movesFolder(std::string_view part) {
  return part.find('/') != std::string_view::npos || part.find('\\') != std::string_view::npos ||
         part.find("..") != std::string_view::npos;
}

// Writes all of `data`; the bytes written before a failure in `*done`.
bool writeAll(int fd, std::string_view data, std::size_t* done) {
  *done = 0;
  while (*done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + *done, data.size() - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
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
  const bool ok = writeAll(fd, text, &done);
  return ::close(fd) == 0 && ok;
}

void EchoFileWriter::append(std::string text) {
  const auto asked = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  const auto waited = std::chrono::steady_clock::now() - asked;
  if (waited > longestWait_) longestWait_ = std::chrono::duration_cast<std::chrono::nanoseconds>(waited);
  if (list_.size() >= bound_) {
    list_.pop_front();
    ++dropped_;
  }
  list_.push_back(std::move(text));
}

void EchoFileWriter::clear() {
  std::lock_guard lock(mutex_);
  list_.clear();
  shown_ = Failure::None;
}

std::size_t EchoFileWriter::pending() const {
  std::lock_guard lock(mutex_);
  return list_.size();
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

EchoFileWriter::Outcome EchoFileWriter::pass(const paths::Result<fs::path>& target, const std::string& stamp,
                                             const std::string& shownName, const Report& report) {
  std::size_t dropped = 0;
  {
    std::lock_guard lock(mutex_);
    if (list_.empty()) return Outcome::Nothing;
    dropped = std::exchange(dropped_, 0);
  }
  if (dropped > 0)
    report(fmt::format("{} Echo file - {} older lines were dropped while they could not be written \r\n", stamp,
                       dropped));
  // A failure of the kind last said is not said again.
  const auto failed = [&](Failure kind, int code, std::string cause, const std::string& line) {
    {
      std::lock_guard lock(mutex_);
      cause_ = code != 0 ? std::strerror(code) : std::move(cause);
      code_ = code;
      if (shown_ == kind) return Outcome::Failing;
      shown_ = kind;
    }
    report(line);
    return Outcome::NewFailure;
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
    std::deque<std::string> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(list_);
    }
    if (batch.empty()) break;
    std::string data;
    std::size_t size = 0;
    for (const auto& t : batch) size += t.size();
    data.reserve(size);
    for (const auto& t : batch) data += t;
    std::size_t done = 0;
    errno = 0;
    if (writeAll(fd, data, &done)) continue;
    const int cause = errno != 0 ? errno : EIO;
    // What was not written goes back in front of what came meanwhile: the
    // first text cut by the failure keeps only its unwritten rest.
    while (!batch.empty() && done >= batch.front().size()) {
      done -= batch.front().size();
      batch.pop_front();
    }
    if (!batch.empty()) batch.front().erase(0, done);
    {
      std::lock_guard lock(mutex_);
      for (auto it = batch.rbegin(); it != batch.rend(); ++it) list_.push_front(std::move(*it));
    }
    ::close(fd);
    return failed(Failure::Write, cause, {}, fmt::format("{} Echo write file failed- {} \r\n", stamp, shownName));
  }
  // A file system that holds the data back until the close may fail there.
  if (::close(fd) != 0 && errno != EINTR)
    return failed(Failure::Write, errno, {}, fmt::format("{} Echo write file failed- {} \r\n", stamp, shownName));
  std::lock_guard lock(mutex_);
  shown_ = Failure::None;
  cause_.clear();
  code_ = 0;
  return Outcome::Written;
}

}  // namespace vor::typer
