/*
 * Starts programs without a shell and gathers what they write. runProgram forks and execs, drains
 * both pipes to their end and only then reaps the child; runOnOwnXServer goes through it with a
 * script as the program.
 */
#include "testing/support/run_program.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace vor::testsupport {

std::string installedProgram(const std::string& name) {
  if (const char* bin = std::getenv("VOR_BIN_DIR"); bin && *bin) return std::string(bin) + "/" + name;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A test at build/tests/x gives build/vor/Bin/<name>: the first parent drops the file, the
  // second its folder.
  return (self.parent_path().parent_path() / "vor" / "Bin" / name).string();
}

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args) {
  ProgramRun run;
  int out[2], err[2];
  if (::pipe(out) != 0) return run;
  if (::pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  // A failed fork needs no branch of its own: once the write ends are closed below, both pipes
  // read as ended and the exit code becomes -1.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Both pipes at once, so a child filling one never blocks on the other.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll passes over a negative descriptor, so a finished pipe is not reported again while
        // the other is still read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // Reaped after the pipes are drained: waiting first would hang on a child blocked writing to a
  // full pipe.
  if (pid > 0) ::waitpid(pid, &status, 0);
  run.exitCode = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

ProgramRun runOnOwnXServer(const std::vector<std::string>& command) {
  return runProgram(VOR_SOURCE_DIR "/testing/x_server.sh", command);
}

}  // namespace vor::testsupport
