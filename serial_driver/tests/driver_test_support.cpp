/*
 * Starts outside programs, joins them over pseudo terminals and supplies small file and event-loop
 * helpers to tests. The start methods of Process differ in the descriptors they prepare and end in
 * spawn, whose pid kill and wait use until the child is reaped. PtyPair holds socat as such a
 * Process while its links are in use, and lrzszReceive puts rx and sx on the two ends. Relay opens
 * both ends itself and copies between them on its own thread, with a mutex around the recorded
 * answers and a pipe to end the loop. MessageWindow records under a mutex too, while pumpUntil
 * keeps the event loop moving.
 */
#include "serial_driver/tests/driver_test_support.h"
#include "testing/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace vor::serialdriver::testsupport {

bool havePrograms(std::initializer_list<const char*> programs) {
  const char* path = std::getenv("PATH");
  for (const char* program : programs) {
    bool found = false;
    // An unset PATH falls back to the two usual folders, while an empty one yields no folder, so
    // nothing is found.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; !found && std::getline(dirs, dir, ':');)
      found = ::access((dir + "/" + program).c_str(), X_OK) == 0;
    if (!found) return false;
  }
  return true;
}

std::string scratch() {
  // An empty variable counts as unset; otherwise names built as scratch() + "/x" would land in the
  // root folder.
  if (const char* s = std::getenv("VOR_TEST_SCRATCH"); s && *s) return s;
  // Made on the first call that gets here and shared by later calls in the process. mkdtemp fills
  // in the X's in place, hence a writable array and not a literal.
  static const std::string own = [] {
    char tmpl[] = "/tmp/serial-driver-test.XXXXXX";
    return std::string(::mkdtemp(tmpl));
  }();
  return own;
}

Process::~Process() {
  // The signal has to go first, because wait blocks until the child has ended. Both do nothing for
  // a process not started or already reaped.
  kill(SIGTERM);
  wait();
}

bool Process::start(const std::vector<std::string>& args, int ioFd, int errFd, const std::string& cwd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (ioFd >= 0) {
    // dup2 leaves close-on-exec off on the copies, so a descriptor from openPty still reaches the
    // child as 0 and 1.
    posix_spawn_file_actions_adddup2(&fa, ioFd, 0);
    posix_spawn_file_actions_adddup2(&fa, ioFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  if (errFd >= 0)
    posix_spawn_file_actions_adddup2(&fa, errFd, 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  return spawn(fa, args, cwd);
}

// Takes over `fa`: it is destroyed on success and on failure, so a caller must not use it
// afterwards. `args` needs at least the program name, which is looked up on PATH.
bool Process::spawn(posix_spawn_file_actions_t& fa, const std::vector<std::string>& args, const std::string& cwd) {
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which outlive the spawn call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // A failed posix_spawnp leaves the pid unspecified; -1 turns later kill and wait calls into
  // no-ops.
  if (rc != 0) pid_ = -1;
  reaped_ = false;
  return rc == 0;
}

bool Process::startOnPty(const std::vector<std::string>& args, const std::string& ptyPath, const std::string& cwd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, ptyPath.c_str(), O_RDONLY | O_NOCTTY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, ptyPath.c_str(), O_WRONLY | O_NOCTTY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  return spawn(fa, args, cwd);
}

bool Process::startReadingPty(const std::vector<std::string>& args, const std::string& ptyPath, const std::string& cwd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, ptyPath.c_str(), O_RDONLY | O_NOCTTY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  return spawn(fa, args, cwd);
}

void Process::kill(int signal) {
  // After the reaping the kernel may give the number to another process, and a pid of 0 or less
  // would address a group, so neither is signalled.
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

int Process::wait() {
  // The status can be had once: a second call gives -1, as does a process that was not started.
  if (pid_ <= 0 || reaped_) return -1;
  int status = -1;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return status;
}

std::string capture(const std::vector<std::string>& args, int* status) {
  // at(0) throws on an empty list.
  const auto run = vor::testsupport::runProgram(args.at(0), {args.begin() + 1, args.end()});
  if (status) *status = run.exitCode;
  return run.out;
}

bool PtyPair::start(const std::string& name) {
  a_ = scratch() + "/" + name + "-a";
  b_ = scratch() + "/" + name + "-b";
  if (!socat_.start({"socat", "-d", "-d", "pty,raw,echo=0,link=" + a_, "pty,raw,echo=0,link=" + b_})) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    // A successful start means that socat was launched, not that its links exist, so both are
    // polled. access follows a link, so one whose pty is gone does not count.
    if (::access(a_.c_str(), F_OK) == 0 && ::access(b_.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

LrzszReceive lrzszReceive(const std::string& file, std::size_t size, const std::string& lineName) {
  LrzszReceive result;
  PtyPair line;
  if (!line.start(lineName)) {
    result.error = "socat made no pty pair";
    return result;
  }
  // A file left by an earlier receive could be measured in place of the new one, so it is removed
  // before rx starts.
  const std::string out = scratch() + "/rx.out";
  ::unlink(out.c_str());
  const auto start = std::chrono::steady_clock::now();
  // Declared after `line`, so both programs are ended before socat takes the ptys away.
  Process rx, sx;
  rx.startOnPty({"rx", "-X", "rx.out"}, line.a(), scratch());
  sx.startOnPty({"sx", "-X", file}, line.b(), scratch());
  const int status = rx.wait();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sx.kill(SIGTERM);
  sx.wait();
  // Nonzero covers an error exit, death by a signal and the -1 of an rx that did not start. Below,
  // the length is compared and not the content.
  if (status != 0)
    result.error = "rx failed";
  else if (readFile(out).size() != size)
    result.error = "rx's file came short";
  return result;
}

int openPty(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }

Relay::Relay(const std::string& senderPath, const std::string& receiverPath, Hook fromSender, Hook fromReceiver)
    : fromSender_(std::move(fromSender)), fromReceiver_(std::move(fromReceiver)) {
  sender_ = openPty(senderPath);
  receiver_ = openPty(receiverPath);
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  // Started last, since run uses the descriptors and hooks at once.
  thread_ = std::thread([this] { run(); });
}

Relay::~Relay() {
  // The byte wakes run from its endless poll. The join must come before the closes, or the thread
  // could poll numbers already closed or reused.
  if (wake_[1] >= 0) (void)::write(wake_[1], "x", 1);
  thread_.join();
  for (int fd : {sender_, receiver_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

std::string Relay::answers() const {
  std::lock_guard lk(mutex_);
  return answers_;
}

void Relay::run() {
  std::uint64_t fromSenderCount = 0, fromReceiverCount = 0;
  char buf[4096];
  for (;;) {
    pollfd fds[3] = {{sender_, POLLIN, 0}, {receiver_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the data, so bytes still waiting when the relay is ended are not passed on.
    if (fds[2].revents) return;
    for (int side = 0; side < 2; ++side) {
      if (!(fds[side].revents & POLLIN)) continue;
      const ssize_t n = ::read(fds[side].fd, buf, sizeof buf);
      if (n <= 0) continue;
      std::string chunk(buf, static_cast<std::size_t>(n));
      if (side == 0) {
        // The offset grows by what was read, not by what the hook left: after a first chunk of 132
        // bytes the next is told 132, even if the first was emptied.
        if (fromSender_) fromSender_(chunk, fromSenderCount);
        fromSenderCount += static_cast<std::uint64_t>(n);
        if (!chunk.empty()) (void)::write(receiver_, chunk.data(), chunk.size());
      } else {
        {
          // The lock ends before the hook runs, so a hook may call answers() without blocking on
          // itself.
          std::lock_guard lk(mutex_);
          answers_ += chunk;
        }
        if (fromReceiver_) fromReceiver_(chunk, fromReceiverCount);
        fromReceiverCount += static_cast<std::uint64_t>(n);
        if (!chunk.empty()) (void)::write(sender_, chunk.data(), chunk.size());
      }
    }
    // A hung-up side would keep poll busy; nothing more can pass then.
    if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR | POLLNVAL)) {
      // No sleep while either side has bytes to read, so the rest of a closed line drains without
      // delay.
      if (!(fds[0].revents & POLLIN) && !(fds[1].revents & POLLIN)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

// window_ is the last member, so the mutex and list its handler uses are built before it and
// outlive it.
MessageWindow::MessageWindow()
    : window_("Pinwick test client", [this](std::uint32_t msg, std::int64_t wp, std::int64_t lp) {
        std::lock_guard lk(mutex_);
        messages_.push_back({msg, wp, lp});
        return true;
      }) {}

std::vector<Message> MessageWindow::messages() const {
  std::lock_guard lk(mutex_);
  return messages_;
}

std::vector<Message> MessageWindow::messages(std::uint32_t msg) const {
  std::lock_guard lk(mutex_);
  std::vector<Message> out;
  for (const auto& m : messages_)
    if (m.msg == msg) out.push_back(m);
  return out;
}

bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& each, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked before the deadline is looked at, so a condition met in the last round counts, and
    // with 0 seconds it is still asked once.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    if (each) each();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string padded(const std::string& content) {
  std::string out = content;
  // 130 bytes gain 126 to make 256; 128 bytes, or none, gain nothing.
  if (out.size() % 128) out.append(128 - out.size() % 128, '\x1A');
  return out;
}

std::string randomBytes(std::size_t size, unsigned seed) {
  // The standard fixes this generator's sequence, so a seed gives the same bytes in each run.
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& content) {
  // The temporary stream closes at the end of the statement, so the file can be read back right
  // after.
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace vor::serialdriver::testsupport
