/*
 * Gives hive tests a scratch folder, runs the built vorreg and moves checks into forked child
 * processes. The folder is passed on through environment variables, so the test process, its
 * children and the programs it starts agree on where the hives are. A child shares no memory with
 * its parent after the fork, so its failures travel back over a pipe as text, one per line.
 */
#include "platform/settings/tests/test_support.h"

#include "platform/settings/settings.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vor::settings::testsupport {

namespace fs = std::filesystem;

std::string HiveTest::scratch() {
  // The static's initializer runs once per process; later calls return the same folder. A
  // non-empty VOR_TEST_SCRATCH is taken as it stands and is not removed at exit.
  static std::string dir = [] {
    if (const char* s = std::getenv("VOR_TEST_SCRATCH"); s && *s) return std::string(s);
    // Run by hand, outside testing/vor-test-env: never touch real hives.
    char tmpl[] = "/tmp/vorsettings.XXXXXX";
    std::string d = ::mkdtemp(tmpl);
    ::setenv("VOR_REGISTRY", (d + "/registry").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (d + "/config").c_str(), 1);
    ::setenv("HOME", (d + "/home").c_str(), 1);
    ::setenv("VOR_TEST_SCRATCH", d.c_str(), 1);
    // Static because atexit takes a plain function, so the lambda cannot capture the path.
    static std::string own = d;  // removed at exit (forked children leave by _exit)
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(own, ec);
    });
    return d;
  }();
  return dir;
}

void HiveTest::SetUp() {
  // Must precede the unlinks: until the environment names the scratch folder, the hive paths could
  // be the user's real ones.
  scratch();
  ::unlink(hivePath(Root::LocalMachine).c_str());
  ::unlink(hivePath(Root::CurrentUser).c_str());
}

std::string vorregPath() { return vor::testsupport::installedProgram("vorreg"); }

Run vorreg(const std::vector<std::string>& args) { return vor::testsupport::runProgram(vorregPath(), args); }

namespace {

struct Identity {
  unsigned uid, gid;
  std::vector<unsigned> groups;
};

std::string runChild(const std::function<void(std::vector<std::string>& fail)>& fn, const Identity* as);

}  // namespace

std::string inChild(const std::function<void(std::vector<std::string>& fail)>& fn, bool dropRoot) {
  // Without root the identity cannot be changed, so dropRoot then has no effect and fn runs as the
  // current user.
  if (dropRoot && ::geteuid() == 0) {
    const Identity nobody{kNobody, kNobody, {}};
    return runChild(fn, &nobody);
  }
  return runChild(fn, nullptr);
}

std::string inChildAs(unsigned uid, unsigned gid, const std::vector<unsigned>& groups,
                      const std::function<void(std::vector<std::string>& fail)>& fn) {
  const Identity who{uid, gid, groups};
  return runChild(fn, &who);
}

namespace {

std::string runChild(const std::function<void(std::vector<std::string>& fail)>& fn, const Identity* as) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::vector<std::string> fail;
    if (as) {
      std::vector<gid_t> groups(as->groups.begin(), as->groups.end());
      // The user id goes last: once root is given up, the process may no longer set its groups. If
      // a step fails, fn is not run with the wrong rights.
      if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0)
        fail.push_back("could not change to the test user");
    }
    if (fail.empty()) fn(fail);
    std::string text;
    for (const auto& f : fail) text += f + "\n";
    ssize_t off = 0;
    while (off < static_cast<ssize_t>(text.size())) {
      const ssize_t n = ::write(fds[1], text.data() + off, text.size() - off);
      if (n <= 0) break;
      off += n;
    }
    ::close(fds[1]);
    // Skips the exit handlers inherited from the parent, one of which would remove the scratch
    // folder still in use.
    _exit(0);
  }
  ::close(fds[1]);
  // Read to end of file before waiting: a child with more text than the pipe holds blocks until it
  // is read, so waiting first could hang both.
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A crashed child may have sent nothing, and empty text would count as success.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "child did not exit normally\n";
  return text;
}

}  // namespace

// mkdtemp creates the folder for its owner alone; 0755 lets other users enter and list it, but not
// write.
OpenFolder::OpenFolder() {
  char tmpl[] = "/tmp/vorsettings-open.XXXXXX";
  path_ = ::mkdtemp(tmpl);
  ::chmod(path_.c_str(), 0755);
}

OpenFolder::~OpenFolder() {
  std::error_code ec;
  // A test may have taken rights away from the folder or its direct entries; the owner needs them
  // back before the contents can be removed.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (const auto& e : fs::directory_iterator(path_, ec))
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

}  // namespace vor::settings::testsupport
