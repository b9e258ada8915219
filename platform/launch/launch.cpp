#include "platform/launch/launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/clock/clock.h"
#include "platform/clock/wait_setting.h"
#include "platform/threads/thread_start.h"

namespace vor::launch {
namespace {

std::atomic<Hook*> g_hook{nullptr};
std::atomic<long long> g_settleMs{500};

// Exit of a child, filled by the thread that waits for it.
struct ChildExit {
  std::mutex mutex;
  std::condition_variable_any cv;
  bool ended = false;
  int code = 0;
};

std::mutex g_childrenMutex;
std::map<int, std::shared_ptr<ChildExit>> g_children;

std::string errnoText(int e) { return std::strerror(e); }

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A bare name is looked up in PATH here, in the parent, because the child
// may only make async-signal-safe calls between fork and exec.
std::string resolveProgram(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return program;
  const char* env = std::getenv("PATH");
  std::string_view path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = path.find(':');
    std::string dir(path.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return {};
}

// The signals of a child between fork and exec (async-signal-safe calls
// only): none blocked, and each at its default (a handler of ours would
// write into our signal pipe until the exec), SIGPIPE included, which every
// program of the suite ignores but a program it starts (a shell's pipeline
// above all) expects at its default. The terminal's signals that this
// process has ignored since it started (HUP under nohup, INT and QUIT in
// the background of a script) stay ignored, as they would across exec.
void childSignals() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction now {};
    const bool terminals = s == SIGHUP || s == SIGINT || s == SIGQUIT;
    if (terminals && ::sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &dfl, nullptr);
  }
}

// What the child reports through the pipe when it fails before exec.
struct ChildFailure {
  int stage;  // 1 working folder, 2 exec
  int error;
};

[[noreturn]] void childFail(int fd, int stage) {
  ChildFailure f{stage, errno};
  [[maybe_unused]] auto n = ::write(fd, &f, sizeof f);
  ::_exit(127);
}

void markEverythingCloseOnExec() {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) == 0) return;
#endif
  long max = ::sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void watchChild(int pid) {
  auto exit = std::make_shared<ChildExit>();
  {
    std::lock_guard lk(g_childrenMutex);
    g_children[pid] = exit;  // a reused pid replaces the entry of a long-gone child
  }
  threads::spawn("vor-child-wait", [pid, exit] {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    int code = 255;
    if (r == pid) {
      if (WIFEXITED(status)) code = WEXITSTATUS(status);
      else if (WIFSIGNALED(status)) code = 128 + WTERMSIG(status);
    }
    {
      std::lock_guard lk(exit->mutex);
      exit->ended = true;
      exit->code = code;
    }
    exit->cv.notify_all();
  }).detach();
}

std::shared_ptr<ChildExit> childExit(int pid) {
  std::lock_guard lk(g_childrenMutex);
  auto it = g_children.find(pid);
  return it == g_children.end() ? nullptr : it->second;
}

Launched startReal(const std::string& program, const std::vector<std::string>& args, const std::string& workDir) {
  Launched out;
  const std::string resolved = resolveProgram(program);
  if (resolved.empty()) {
    out.error = ENOENT;
    out.message = fmt::format("cannot start {}: not found in PATH", program.empty() ? "\"\"" : program);
    return out;
  }
  // Everything the child needs is built before fork.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const char* dir = workDir.empty() ? nullptr : workDir.c_str();

  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    out.error = errno;
    out.message = fmt::format("cannot start {}: {}", program, errnoText(out.error));
    return out;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    out.error = errno;
    out.message = fmt::format("cannot start {}: {}", program, errnoText(out.error));
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return out;
  }
  if (pid == 0) {
    ::close(pipefd[0]);
    childSignals();
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
      ::dup2(null, 0);
      if (null != 0) ::close(null);
    }
    markEverythingCloseOnExec();
    if (dir && ::chdir(dir) != 0) childFail(pipefd[1], 1);
    ::execv(resolved.c_str(), argv.data());
    childFail(pipefd[1], 2);
  }
  ::close(pipefd[1]);
  ChildFailure failure{};
  ssize_t n;
  do {
    n = ::read(pipefd[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  ::close(pipefd[0]);
  if (n == static_cast<ssize_t>(sizeof failure)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out.error = failure.error;
    out.message = failure.stage == 1
                      ? fmt::format("cannot start {}: working folder {}: {}", program, workDir, errnoText(failure.error))
                      : fmt::format("cannot start {}: {}", program, errnoText(failure.error));
    return out;
  }
  watchChild(pid);
  out.pid = pid;
  return out;
}

// Exit code of a child within the settle time; nullopt when still running.
std::optional<int> exitWithin(int pid, std::chrono::milliseconds t) {
  auto exit = childExit(pid);
  if (!exit) return std::nullopt;
  std::unique_lock lk(exit->mutex);
  if (!clock::Clock::current().waitFor(lk, exit->cv, t, [&] { return exit->ended; })) return std::nullopt;
  return exit->code;
}

// Standard output of a helper program (standard error dropped), with its
// end trimmed; nullopt when it cannot be run, fails, or runs past `limit`
// (it is then ended).
// How long a query of the desktop (xdg-mime) may take to answer before it
// counts as no answer. Test-only: VOR_DESKTOP_QUERY_WAIT_MS sets a longer
// wait, so that a busy machine's slow answer is not what a verdict hangs on.
std::chrono::milliseconds desktopQueryWait() {
  static const auto within = clock::waitSetting("VOR_DESKTOP_QUERY_WAIT_MS", std::chrono::seconds(10));
  return within;
}

std::optional<std::string> outputOf(const std::string& program, const std::vector<std::string>& args,
                                    std::chrono::milliseconds limit = desktopQueryWait()) {
  const std::string resolved = resolveProgram(program);
  if (resolved.empty()) return std::nullopt;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    childSignals();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 2);
    }
    ::dup2(out[1], 1);
    markEverythingCloseOnExec();
    ::execv(resolved.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      timedOut = r == 0;
      break;
    }
    char buf[512];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (text.size() < 65536) text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The folders that hold desktop files, most personal first.
std::vector<std::string> applicationFolders() {
  std::vector<std::string> out;
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && *dataHome) out.push_back(std::string(dataHome) + "/applications");
  else if (home && *home) out.push_back(std::string(home) + "/.local/share/applications");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string_view dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share/:/usr/share/";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    if (!dir.empty()) out.push_back(dir + "/applications");
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return out;
}

// Whether the desktop file of this id exists: "a-b-c.desktop" is the file of
// that name, or one in a subfolder for each dash ("a/b-c.desktop", ...), in
// one of the application folders; an absolute path is that file.
bool desktopFileExists(const std::string& id) {
  // Some desktops name the file by its whole path.
  if (!id.empty() && id.front() == '/') return isRegularFile(id);
  if (id.empty() || id.find('/') != std::string::npos || id.find("..") != std::string::npos) return false;
  for (const auto& folder : applicationFolders()) {
    std::string relative = id;
    for (;;) {
      if (isRegularFile(folder + "/" + relative)) return true;
      const auto dash = relative.find('-');
      if (dash == std::string::npos) break;
      relative[dash] = '/';
    }
  }
  return false;
}

// Whether the desktop names an application for the document's type: its
// type (xdg-mime query filetype), the default application of that type
// (xdg-mime query default) and that application's desktop file.
bool handlerExists(const std::string& path) {
  const auto type = outputOf("xdg-mime", {"query", "filetype", path});
  if (!type || type->empty()) return false;
  const auto app = outputOf("xdg-mime", {"query", "default", *type});
  if (!app || app->empty()) return false;
  // Several may be named (";" or a line between them); one that exists is
  // enough.
  std::string_view ids = *app;
  while (!ids.empty()) {
    const auto semi = ids.find_first_of(";\n");
    std::string id(ids.substr(0, semi));
    while (!id.empty() && (id.back() == ' ' || id.back() == '\r')) id.pop_back();
    while (!id.empty() && id.front() == ' ') id.erase(id.begin());
    if (desktopFileExists(id)) return true;
    if (semi == std::string_view::npos) break;
    ids.remove_prefix(semi + 1);
  }
  return false;
}

int openReal(const std::string& path) {
  if (path.empty()) return kShellFileNotFound;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    if (e == EACCES) return kShellAccessDenied;
    if (e == ENOTDIR) return kShellPathNotFound;
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      struct stat dst {};
      if (::stat(path.substr(0, slash).c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) return kShellPathNotFound;
    }
    return kShellFileNotFound;
  }
  if (::access(path.c_str(), R_OK) != 0) return kShellAccessDenied;
  // xdg-open takes seconds to give up on a document that nothing opens, so
  // its silence says nothing: the document counts as opened only when an
  // application is set for its type.
  if (!handlerExists(path)) return kShellNoAssociation;
  const Launched l = startReal("xdg-open", {path}, {});
  if (!l) return kShellNoAssociation;
  const auto code = exitWithin(l.pid, openSettleTime());
  if (!code || *code == 0) return kShellOk;
  // xdg-open: 2 a file does not exist, 3 a required tool is missing, 4 the
  // action failed (no application took the document).
  return *code == 2 ? kShellFileNotFound : kShellNoAssociation;
}

// Splits an editor command into words: blanks separate, single quotes keep
// everything, double quotes keep everything but a backslash escape, a
// backslash outside quotes keeps the next character.
std::vector<std::string> splitCommand(std::string_view s) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
      else word += c;
    } else if (quote == '"') {
      if (c == '"') quote = 0;
      else if (c == '\\' && i + 1 < s.size()) word += s[++i];
      else word += c;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      inWord = true;
      if (c == '\'' || c == '"') quote = c;
      else if (c == '\\' && i + 1 < s.size()) word += s[++i];
      else word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

int editReal(const std::string& path, const std::string& workDir) {
  for (const char* var : {"VISUAL", "EDITOR"}) {
    const char* cmd = std::getenv(var);
    if (!cmd) continue;
    auto words = splitCommand(cmd);
    if (words.empty()) continue;
    std::string program = words.front();
    words.erase(words.begin());
    words.push_back(path);
    if (startReal(program, words, workDir)) return kShellOk;
  }
  const int r = openReal(path);
  if (r != kShellNoAssociation && r != kShellFileNotFound) return r;
  if (resolveProgram("x-terminal-emulator").empty() || resolveProgram("editor").empty()) return r;
  return startReal("x-terminal-emulator", {"-e", "editor", path}, workDir) ? kShellOk : r;
}

}  // namespace

Launched start(const std::string& program, const std::vector<std::string>& args, const std::string& workDir) {
  if (Hook* hook = g_hook.load()) return hook->start(Request{Request::Kind::Start, program, args, workDir});
  return startReal(program, args, workDir);
}

std::optional<int> waitForExit(int pid) {
  auto exit = childExit(pid);
  if (!exit) return std::nullopt;
  int code;
  {
    std::unique_lock lk(exit->mutex);
    exit->cv.wait(lk, [&] { return exit->ended; });
    code = exit->code;
  }
  std::lock_guard lk(g_childrenMutex);
  auto it = g_children.find(pid);
  if (it != g_children.end() && it->second == exit) g_children.erase(it);
  return code;
}

std::optional<int> waitForExit(int pid, std::chrono::nanoseconds within) {
  auto exit = childExit(pid);
  if (!exit) return std::nullopt;
  {
    std::unique_lock lk(exit->mutex);
    if (!clock::Clock::current().waitFor(lk, exit->cv, within, [&] { return exit->ended; })) return std::nullopt;
  }
  return waitForExit(pid);
}

std::string_view shellErrorText(int result) {
  switch (result) {
    case 5: return "SE_ERR_ACCESSDENIED A file accessed denied.";
    case 11: return "ERROR_BAD_FORMAT ShellExecute format incorrect.";
    case 26: return "SE_ERR_SHARE file sharing violation.";
    case 27: return "SE_ERR_ASSOCINCOMPLETE No file association is incomplete or incorrect.";
    case 31: return "SE_ERR_NOASSOC No file association . A device attached to the system is not functioning.";
    case 32: return "SE_ERR_DLLNOTFOUND A file association or system dll could not be located.";
    default: return {};
  }
}

int openDocument(const std::string& path) {
  if (Hook* hook = g_hook.load()) return hook->open(Request{Request::Kind::OpenDocument, path, {}, {}});
  return openReal(path);
}

int openInEditor(const std::string& path, const std::string& workDir) {
  if (Hook* hook = g_hook.load()) return hook->open(Request{Request::Kind::OpenInEditor, path, {}, workDir});
  return editReal(path, workDir);
}

std::chrono::milliseconds openSettleTime() { return std::chrono::milliseconds(g_settleMs.load()); }
void setOpenSettleTime(std::chrono::milliseconds t) { g_settleMs.store(t.count()); }

void installHook(Hook* hook) { g_hook.store(hook); }

struct RecordingHook::State {
  mutable std::mutex mutex;
  std::vector<Request> requests;
  Launched startResult{4242, 0, {}};
  int openResult = kShellOk;
};

RecordingHook::RecordingHook() : state_(new State) { installHook(this); }

RecordingHook::~RecordingHook() {
  Hook* self = this;
  g_hook.compare_exchange_strong(self, nullptr);
  delete state_;
}

Launched RecordingHook::start(const Request& request) {
  std::lock_guard lk(state_->mutex);
  state_->requests.push_back(request);
  return state_->startResult;
}

int RecordingHook::open(const Request& request) {
  std::lock_guard lk(state_->mutex);
  state_->requests.push_back(request);
  return state_->openResult;
}

std::vector<Request> RecordingHook::requests() const {
  std::lock_guard lk(state_->mutex);
  return state_->requests;
}

void RecordingHook::setStartResult(Launched result) {
  std::lock_guard lk(state_->mutex);
  state_->startResult = std::move(result);
}

void RecordingHook::setOpenResult(int result) {
  std::lock_guard lk(state_->mutex);
  state_->openResult = result;
}

namespace {
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_endAtOnce = 0;
volatile std::sig_atomic_t g_endAtOnceStatus = 0;
void onWatchedSignal(int) {
  if (g_endAtOnce) ::_exit(int(g_endAtOnceStatus));
  const int saved = errno;
  const char c = 1;
  (void)!::write(signalPipe[1], &c, 1);
  errno = saved;
}
}  // namespace

int watchSignals(std::initializer_list<int> signalNumbers) {
  if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction sa {};
  sa.sa_handler = onWatchedSignal;
  ::sigemptyset(&sa.sa_mask);
  for (int s : signalNumbers) {
    struct sigaction before {};
    if (s != SIGTERM && ::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &sa, nullptr);
  }
  return signalPipe[0];
}

void endAtOnceOnSignal(int status) {
  g_endAtOnceStatus = status;
  g_endAtOnce = 1;
}

void stopEndingAtOnceOnSignal() { g_endAtOnce = 0; }

}  // namespace vor::launch
