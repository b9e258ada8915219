#include "platform/echo/echo_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Opens a regular file at `path` with `flags`, its status in `*status` when
// asked; -1 with errno set otherwise.
int openRegular(const fs::path& path, int flags, struct stat* status = nullptr) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  struct stat own {};
  struct stat& st = status != nullptr ? *status : own;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  // Non-blocking only for the open (a FIFO must not hang the writer).
  ::fcntl(fd, F_SETFL, flags & (O_ACCMODE | O_APPEND));
  return fd;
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

int openForAppend(const fs::path& path) { return openRegular(path, O_WRONLY | O_APPEND | O_CREAT); }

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

std::string droppedText(const EchoFileWriter::Pass& pass, std::string_view file) {
  return fmt::format("{}: {}", droppedText(pass.dropped), pass.droppedFrom.empty() ? file : pass.droppedFrom);
}

std::string unwrittenText(std::size_t lines, std::string_view cause, std::string_view file) {
  return fmt::format("{} lines of the echo file were not written{}: {}", lines,
                     cause.empty() ? std::string() : fmt::format(" ({})", cause), file);
}

std::string notWrittenText(std::string_view cause, std::string_view file) {
  return fmt::format("Echo file not written ({}){}", cause, file.empty() ? std::string() : fmt::format(": {}", file));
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
  return list_.sizes.size() + dropped_ + cutOff_;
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

void EchoFileWriter::meetFile(int fd, const struct stat& st, const fs::path& path, const std::string& shownName) {
  file_ = path;
  fileShown_ = shownName.empty() ? path.string() : shownName;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  end_ = st.st_size;
  floor_ = st.st_size;
  lineEndOwed_.clear();
  openTexts_ = 0;
  char last = '\n';
  // A file this writer may not read is taken as it stands.
  if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
    lineEndOwed_ = last == '\r' ? "\n" : "\r\n";
}

bool EchoFileWriter::sameFile(const fs::path& path, const struct stat& st) const {
  return !file_.empty() && path == file_ && st.st_dev == device_ && st.st_ino == inode_ && st.st_size == end_;
}

void EchoFileWriter::dropRest(const std::string& from) {
  std::lock_guard lock(mutex_);
  if (!restFirst_ || list_.sizes.empty()) return;
  list_.head += list_.sizes.front();
  list_.sizes.pop_front();
  restFirst_ = false;
  ++dropped_;
  if (!from.empty()) droppedFrom_ = from;
}

void EchoFileWriter::countOpenTexts(std::string_view written, const std::deque<std::size_t>& sizes, std::size_t texts) {
  std::size_t end = written.size();
  std::size_t open = 0;
  for (std::size_t i = texts; i-- > 0;) {
    const std::size_t begin = end - sizes[i];
    if (::memrchr(written.data() + begin, '\n', sizes[i]) != nullptr) {
      openTexts_ = open;
      return;
    }
    ++open;
    end = begin;
  }
  openTexts_ += open;
}

void EchoFileWriter::cutBack(const fs::path& path, bool closing) {
  // Only a file this writer has written, and never what it found there.
  if (file_.empty() || path != file_) return;
  struct stat st {};
  const int fd = openRegular(path, O_RDWR, &st);
  if (fd < 0) return;
  off_t cutTo = -1;
  // The file as it is now: one made anew in its place since the last pass
  // holds nothing of this writer's to cut.
  if (st.st_dev == device_ && st.st_ino == inode_ && st.st_size > floor_) {
    // The last line end above the floor, looked for backwards a block at a
    // time: what follows it is the cut line.
    cutTo = floor_;
    char block[4096];
    for (off_t end = st.st_size; end > floor_;) {
      const off_t from = std::max<off_t>(floor_, end - static_cast<off_t>(sizeof block));
      const auto size = static_cast<std::size_t>(end - from);
      if (::pread(fd, block, size, from) != static_cast<ssize_t>(size)) {
        cutTo = -1;
        break;
      }
      if (const void* at = ::memrchr(block, '\n', size)) {
        cutTo = from + (static_cast<const char*>(at) - block) + 1;
        break;
      }
      end = from;
    }
  }
  if (cutTo >= 0 && cutTo < st.st_size && ::ftruncate(fd, cutTo) == 0) {
    std::lock_guard lock(mutex_);
    // The rest of the text the file held in part can no longer complete it.
    std::size_t taken = openTexts_;
    if (restFirst_ && !list_.sizes.empty()) {
      list_.head += list_.sizes.front();
      list_.sizes.pop_front();
      ++taken;
    }
    restFirst_ = false;
    openTexts_ = 0;
    // The close counts them with what it could not write; after a change of
    // day the next pass says them as lines let go, naming the file they
    // were cut from.
    (closing ? cutOff_ : dropped_) += taken;
    if (!closing && taken > 0) droppedFrom_ = fileShown_;
    end_ = cutTo;
  }
  ::close(fd);
  // The next pass looks at the file's end again.
  file_.clear();
}

EchoFileWriter::Pass EchoFileWriter::finish(const paths::Result<fs::path>& target, const std::string& stamp,
                                            const std::string& shownName, const Report& report) {
  const Pass result = pass(target, stamp, shownName, report);
  if (target && pending() > 0) cutBack(*target, true);
  return result;
}

EchoFileWriter::Pass EchoFileWriter::pass(const paths::Result<fs::path>& target, const std::string& stamp,
                                          const std::string& shownName, const Report& report) {
  Pass result;
  // The day's file changed while the last one holds a line in part: its
  // rest cannot end that line in the new file, so the old file is cut back
  // to its last whole line as at a close.
  std::string lastShown;  // the last day's file, named when its rest goes
  if (target && !file_.empty() && *target != file_) {
    lastShown = fileShown_;
    bool rest = false;
    {
      std::lock_guard lock(mutex_);
      rest = restFirst_ && !list_.sizes.empty();
    }
    if (rest) cutBack(file_, false);
  }
  {
    std::lock_guard lock(mutex_);
    if (list_.sizes.empty()) return result;
  }
  errno = 0;
  // Read as well as written where the file allows it: the first pass looks
  // at how the file ends.
  int fd = -1;
  struct stat st {};
  if (target) {
    fd = openRegular(*target, O_RDWR | O_APPEND | O_CREAT, &st);
    if (fd < 0 && errno == EACCES) fd = openRegular(*target, O_WRONLY | O_APPEND | O_CREAT, &st);
  }
  const int openError = errno != 0 ? errno : EIO;
  // Another file than the one this writer left (the day's name changed, or
  // the user removed, emptied or replaced it, or something else wrote to
  // it): the rest of a line cut in the last file cannot complete that line
  // here, so it goes, counted with the lines let go, and the file's end is
  // looked at anew.
  if (fd >= 0 && !sameFile(*target, st)) {
    dropRest(lastShown);
    meetFile(fd, st, *target, shownName);
  }
  {
    std::lock_guard lock(mutex_);
    result.dropped = std::exchange(dropped_, 0);
    if (result.dropped > 0) result.droppedFrom = std::exchange(droppedFrom_, {});
  }
  if (result.dropped > 0 && report) report(fmt::format("{} {} \r\n", stamp, droppedText(result.dropped)));
  // A failure of the kind last said is not said again.
  const auto failed = [&](Failure kind, int code, std::string cause) {
    result.failure = kind;
    {
      std::lock_guard lock(mutex_);
      cause_ = code != 0 ? std::strerror(code) : std::move(cause);
      code_ = code;
      result.outcome = shown_ == kind ? Outcome::Failing : Outcome::NewFailure;
      shown_ = kind;
    }
    if (result.outcome == Outcome::NewFailure && report) {
      if (kind == Failure::Open)
        report(fmt::format("{} {} - {} \r\n", stamp, openFailure_, shownName));
      else if (writeFailureLine_)
        report(writeFailureLine_(stamp, failure(), shownName));
      else
        report(fmt::format("{} Echo write file failed- {} \r\n", stamp, shownName));
    }
    return result;
  };
  if (fd < 0) return failed(Failure::Open, target ? openError : 0, target ? std::string() : target.error().message);
  if (!lineEndOwed_.empty()) {
    std::size_t done = 0;
    const bool ok = writeAll(write_, fd, lineEndOwed_, &done);
    const int cause = errno;
    end_ += static_cast<off_t>(done);
    lineEndOwed_.erase(0, done);
    if (!ok) {
      ::close(fd);
      return failed(Failure::Write, cause, {});
    }
    openTexts_ = 0;
  }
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
    const std::string_view bytes = std::string_view(batch.buffer).substr(batch.head);
    std::size_t done = 0;
    const bool ok = writeAll(write_, fd, bytes, &done);
    const int cause = errno;
    end_ += static_cast<off_t>(done);
    // The texts written whole, and whether their last line end is closed.
    std::size_t whole = ok ? batch.sizes.size() : 0;
    std::size_t wholeBytes = ok ? bytes.size() : 0;
    while (!ok && whole < batch.sizes.size() && wholeBytes + batch.sizes[whole] <= done) wholeBytes += batch.sizes[whole++];
    countOpenTexts(bytes.substr(0, wholeBytes), batch.sizes, whole);
    const std::size_t partDone = done - wholeBytes;
    if (partDone > 0 && bytes.substr(wholeBytes, partDone).find('\n') != std::string_view::npos) openTexts_ = 0;
    if (ok) continue;
    // What was not written goes back in front of what came meanwhile: the
    // first text cut by the failure keeps only its unwritten rest, which the
    // next pass writes first, completing the line.
    batch.head += done;
    if (whole > 0) {
      batch.sizes.erase(batch.sizes.begin(), batch.sizes.begin() + static_cast<std::ptrdiff_t>(whole));
      restFirst = false;
    }
    if (!batch.sizes.empty() && partDone > 0) {
      batch.sizes.front() -= partDone;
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
    return failed(Failure::Write, cause, {});
  }
  // A file system that holds the data back until the close may fail there.
  if (::close(fd) != 0 && errno != EINTR) {
    const int cause = errno;
    return failed(Failure::Write, cause, {});
  }
  std::lock_guard lock(mutex_);
  shown_ = Failure::None;
  cause_.clear();
  code_ = 0;
  result.outcome = Outcome::Written;
  return result;
}

}  // namespace vor::echo
