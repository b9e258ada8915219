#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/clock/clock.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/launch/instance_guard.h"
#include "platform/launch/launch.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vor::launch::InstanceGuard;
using vor::launch::Request;

namespace {

std::string scratch() {
  const char* s = std::getenv("VOR_TEST_SCRATCH");
  return s ? s : fs::temp_directory_path().string();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

// Waits for a file that a detached helper writes (it renames it into place
// when complete). The test's own time-out bounds the wait.
std::string awaitFile(const std::string& path) {
  while (!fs::exists(path)) std::this_thread::sleep_for(10ms);
  return readFile(path);
}

// The arguments a child received, as it wrote them: each ended by a NUL.
std::vector<std::string> splitNul(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\0') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

// The child is a shell only so that it can write its argv back; the launch
// itself never goes through one.
TEST(LaunchStart, ArgumentsReachTheChildExactlyAsGiven) {
  const std::string out = scratch() + "/argv";
  const std::vector<std::string> tricky = {
      "two words", "it's \"quoted\"", "a;b && c", "$HOME", "`id`", "*", "", "back\\slash", "tab\there", "line\nbreak",
      "-dash", "ünïcode"};
  std::vector<std::string> args = {"-c", "out=$1; shift; for a; do printf '%s\\0' \"$a\"; done > \"$out\"", "sh", out};
  args.insert(args.end(), tricky.begin(), tricky.end());
  const auto l = vor::launch::start("/bin/sh", args);
  ASSERT_TRUE(l) << l.message;
  EXPECT_EQ(vor::launch::waitForExit(l.pid), 0);
  EXPECT_EQ(splitNul(readFile(out)), tricky);
}

TEST(LaunchStart, RunsInTheWorkingFolderAndReportsTheExitCode) {
  const std::string dir = scratch() + "/work folder";
  fs::create_directories(dir);
  const std::string out = scratch() + "/pwd";
  const auto l = vor::launch::start("sh", {"-c", "pwd -P > \"$1\"; exit 7", "sh", out}, dir);
  ASSERT_TRUE(l) << l.message;
  EXPECT_EQ(vor::launch::waitForExit(l.pid), 7);
  EXPECT_EQ(readFile(out), fs::canonical(dir).string() + "\n");
  // Waited for once; the pid is no longer ours to wait for.
  EXPECT_EQ(vor::launch::waitForExit(l.pid), std::nullopt);
}

TEST(LaunchStart, ABoundedWaitEndsOnTheClockAndLeavesTheChildToWaitFor) {
  vor::clock::ManualClock clock;
  vor::clock::Clock::install(&clock);
  const std::string gate = scratch() + "/gate";
  const auto l = vor::launch::start("sh", {"-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; exit 3", "sh", gate});
  ASSERT_TRUE(l) << l.message;
  std::optional<int> early = 0;
  std::thread waiter([&] { early = vor::launch::waitForExit(l.pid, std::chrono::seconds(30)); });
  while (clock.waiters() == 0) std::this_thread::yield();
  clock.advance(std::chrono::seconds(30));
  waiter.join();
  EXPECT_EQ(early, std::nullopt);
  std::ofstream(gate) << "go";
  EXPECT_EQ(vor::launch::waitForExit(l.pid, std::chrono::hours(1)), 3);
  EXPECT_EQ(vor::launch::waitForExit(l.pid, std::chrono::seconds(1)), std::nullopt);
  vor::clock::Clock::install(nullptr);
}

TEST(LaunchStart, FailuresAreClearErrorsNotChildren) {
  const std::string plain = scratch() + "/not-executable";
  std::ofstream(plain) << "data";
  struct Case {
    std::string program;
    std::string workDir;
    int error;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"/nonexistent/Ostran", "", ENOENT, "cannot start /nonexistent/Ostran: No such file or directory"},
      {"no-such-program-anywhere", "", ENOENT, "not found in PATH"},
      {plain, "", EACCES, "Permission denied"},
      {"/bin/sh", scratch() + "/missing", ENOENT, "working folder " + scratch() + "/missing: No such file"},
      {"", "", ENOENT, "not found"},
  };
  for (const auto& c : cases) {
    const auto l = vor::launch::start(c.program, {"-c", "exit 0"}, c.workDir);
    EXPECT_FALSE(l) << c.program;
    EXPECT_EQ(l.pid, -1);
    EXPECT_EQ(l.error, c.error) << c.program;
    EXPECT_NE(l.message.find(c.says), std::string::npos) << l.message;
  }
}

TEST(LaunchStart, ChildInheritsNoOpenFileOfOurs) {
  // An inherited descriptor would, for one, keep the single-instance lock of
  // the starting program alive in the programs it started.
  const int fd = ::open(scratch().c_str(), O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(fd, 3);
  const std::string out = scratch() + "/fd";
  const auto l = vor::launch::start(
      "/bin/sh", {"-c", "if [ -e /proc/self/fd/$1 ]; then echo open; else echo closed; fi > \"$2\"", "sh",
                  std::to_string(fd), out});
  ASSERT_TRUE(l) << l.message;
  vor::launch::waitForExit(l.pid);
  EXPECT_EQ(readFile(out), "closed\n");
  ::close(fd);
}

TEST(LaunchHook, RecordsLaunchesInsteadOfRunningThem) {
  const std::string marker = scratch() + "/ran";
  {
    vor::launch::RecordingHook hook;
    const auto l = vor::launch::start("/bin/sh", {"-c", "touch \"$1\"", "sh", marker}, "/tmp");
    EXPECT_EQ(l.pid, 4242);
    hook.setOpenResult(31);
    EXPECT_EQ(vor::launch::openDocument("/x/User_CH04_EXEC.pdf"), 31);
    EXPECT_EQ(vor::launch::openInEditor("/x/dir.txt", "/x"), 31);
    hook.setStartResult({-1, ENOENT, "cannot start"});
    EXPECT_FALSE(vor::launch::start("Brimso", {"12:I/O TYPER"}));

    const auto r = hook.requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].kind, Request::Kind::Start);
    EXPECT_EQ(r[0].program, "/bin/sh");
    EXPECT_EQ(r[0].args, (std::vector<std::string>{"-c", "touch \"$1\"", "sh", marker}));
    EXPECT_EQ(r[0].workDir, "/tmp");
    EXPECT_EQ(r[1].kind, Request::Kind::OpenDocument);
    EXPECT_EQ(r[1].program, "/x/User_CH04_EXEC.pdf");
    EXPECT_EQ(r[2].kind, Request::Kind::OpenInEditor);
    EXPECT_EQ(r[2].workDir, "/x");
    EXPECT_EQ(r[3].args, (std::vector<std::string>{"12:I/O TYPER"}));
  }
  EXPECT_FALSE(fs::exists(marker));
  // The hook gone, launches are real again.
  const auto l = vor::launch::start("/bin/sh", {"-c", "touch \"$1\"", "sh", marker});
  ASSERT_TRUE(l);
  vor::launch::waitForExit(l.pid);
  EXPECT_TRUE(fs::exists(marker));
}

// openDocument against a stand-in xdg-open that records its arguments and
// exits with the code under test.
class OpenDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = scratch() + "/bin";
    fs::create_directories(bin_);
    ::setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), 1);
    ::unsetenv("VISUAL");
    ::unsetenv("EDITOR");
    vor::launch::setOpenSettleTime(120s);  // a failure must never be mistaken for a slow success
    doc_ = scratch() + "/User Guide.pdf";
    std::ofstream(doc_) << "%PDF-1.4\n%%EOF\n";
    // A desktop of the test's own: applications and their types come from
    // these folders alone, whatever the machine has installed.
    data_ = scratch() + "/xdg-data";
    for (const char* d : {"/xdg-data/applications", "/xdg-system", "/xdg-config-system"})
      fs::create_directories(scratch() + d);
    ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (scratch() + "/xdg-system").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (scratch() + "/xdg-config-system").c_str(), 1);
    for (const char* v : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
      ::unsetenv(v);
    setHandlers({"application/pdf", "text/plain"}, "vor-test-reader.desktop", true);
  }
  // The application named for these types, and whether its desktop file is there.
  void setHandlers(const std::vector<std::string>& types, const std::string& id, bool installed) {
    std::ofstream list(data_ + "/applications/mimeapps.list");
    list << "[Default Applications]\n";
    for (const auto& t : types) list << t << "=" << id << "\n";
    const std::string desktop = data_ + "/applications/" + id;
    if (installed) {
      std::ofstream entry(desktop);
      entry << "[Desktop Entry]\nType=Application\nName=Reader\nExec=true %f\nMimeType=";
      for (const auto& t : types) entry << t << ";";
      entry << "\n";
    } else
      fs::remove(desktop);
  }
  void fakeXdgOpen(int exitCode) {
    writeScript(bin_ + "/xdg-open", "printf '%s\\n' \"$@\" > \"" + scratch() + "/xdg-args\"; exit " +
                                        std::to_string(exitCode));
  }
  std::string bin_;
  std::string doc_;
  std::string data_;
};

TEST_F(OpenDocument, ResultsFollowTheShellConvention) {
  struct Case {
    int xdgExit;
    int result;
  };
  for (const Case c : {Case{0, vor::launch::kShellOk}, Case{2, 2}, Case{3, 31}, Case{4, 31}, Case{1, 31}}) {
    fakeXdgOpen(c.xdgExit);
    EXPECT_EQ(vor::launch::openDocument(doc_), c.result) << "xdg-open exit " << c.xdgExit;
    EXPECT_EQ(readFile(scratch() + "/xdg-args"), doc_ + "\n");
  }
  EXPECT_FALSE(vor::launch::shellOpenFailed(vor::launch::kShellOk));
  EXPECT_TRUE(vor::launch::shellOpenFailed(32));
}

TEST_F(OpenDocument, MissingFilesAndMissingOpenerAreFailureCodes) {
  fakeXdgOpen(0);
  EXPECT_EQ(vor::launch::openDocument(scratch() + "/User_CH03_CONFIG.pdf"), 2);
  EXPECT_EQ(vor::launch::openDocument(scratch() + "/no folder/User_CH03_CONFIG.pdf"), 3);
  EXPECT_EQ(vor::launch::openDocument(""), 2);
  fs::remove(bin_ + "/xdg-open");
  ::setenv("PATH", bin_.c_str(), 1);
  EXPECT_EQ(vor::launch::openDocument(doc_), 31);
}

// xdg-open takes seconds to give up on a document that nothing opens; its
// silence meanwhile must not pass for success. A document counts as opened
// only when an application is set for its type and is there.
class OpenDocumentNoApplication : public OpenDocument {};

TEST_F(OpenDocumentNoApplication, NoApplicationForTheTypeIsAFailureHoweverLongXdgOpenTakes) {
  const std::string args = scratch() + "/xdg-args";
  fs::remove(args);
  writeScript(bin_ + "/xdg-open", "printf '%s\\n' \"$@\" > \"" + args + ".tmp\"; mv \"" + args + ".tmp\" \"" + args +
                                      "\"; sleep 5; exit 4");
  vor::launch::setOpenSettleTime(0ms);
  struct Case {
    const char* what;
    std::vector<std::string> types;
    bool installed;
    int result;
  };
  // In order: xdg-open, which answers late, is started by the last alone.
  const Case cases[] = {
      {"no application for PDF documents", {"text/plain"}, true, vor::launch::kShellNoAssociation},
      {"the named application is not installed", {"application/pdf"}, false, vor::launch::kShellNoAssociation},
      {"an application is set and installed", {"application/pdf"}, true, vor::launch::kShellOk},
  };
  for (const auto& c : cases) {
    setHandlers(c.types, "vor-test-reader.desktop", c.installed);
    EXPECT_EQ(vor::launch::openDocument(doc_), c.result) << c.what;
  }
  // xdg-open was asked only for the last, where something takes the document.
  EXPECT_EQ(awaitFile(args), doc_ + "\n");
  // An empty desktop: no application at all.
  fs::remove(data_ + "/applications/mimeapps.list");
  fs::remove(data_ + "/applications/vor-test-reader.desktop");
  EXPECT_EQ(vor::launch::openDocument(doc_), vor::launch::kShellNoAssociation);
}

TEST_F(OpenDocument, EditorComesFromVisualThenEditorThenTheDefaultApplication) {
  fakeXdgOpen(0);
  const std::string editor = bin_ + "/my editor";
  writeScript(editor, "out=\"" + scratch() + "/edited\"; printf '%s\\n' \"$PWD\" \"$@\" > \"$out.tmp\"; mv \"$out.tmp\" \"$out\"");
  const std::string file = scratch() + "/dir file.txt";
  const std::string work = fs::canonical(scratch()).string();

  ::setenv("VISUAL", ("'" + editor + "' --new-window").c_str(), 1);
  EXPECT_EQ(vor::launch::openInEditor(file, work), vor::launch::kShellOk);
  EXPECT_EQ(awaitFile(scratch() + "/edited"), work + "\n--new-window\n" + file + "\n");
  fs::remove(scratch() + "/edited");

  ::setenv("VISUAL", "/nonexistent/editor", 1);
  ::setenv("EDITOR", ("\"" + editor + "\"").c_str(), 1);
  EXPECT_EQ(vor::launch::openInEditor(file, work), vor::launch::kShellOk);
  EXPECT_EQ(awaitFile(scratch() + "/edited"), work + "\n" + file + "\n");

  ::unsetenv("VISUAL");
  ::unsetenv("EDITOR");
  std::ofstream(file) << "[DIR]";
  EXPECT_EQ(vor::launch::openInEditor(file), vor::launch::kShellOk);
  EXPECT_EQ(readFile(scratch() + "/xdg-args"), file + "\n");
}

// A holder of a guard in another process, told over pipes when to end.
class GuardHolder {
 public:
  explicit GuardHolder(const std::string& program, bool viaAnotherCopyRuns = false) {
    int ready[2], go[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(go), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      char verdict;
      if (viaAnotherCopyRuns) {
        verdict = vor::launch::anotherCopyRuns(program) ? 'n' : 'y';
        char c;
        [[maybe_unused]] auto w = ::write(ready[1], &verdict, 1);
        [[maybe_unused]] auto r = ::read(go[0], &c, 1);
        ::_exit(0);
      }
      InstanceGuard guard(program);
      verdict = guard.first() ? 'y' : 'n';
      char c;
      [[maybe_unused]] auto w = ::write(ready[1], &verdict, 1);
      [[maybe_unused]] auto r = ::read(go[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char verdict = 0;
    EXPECT_EQ(::read(ready[0], &verdict, 1), 1);
    ::close(ready[0]);
    holds_ = verdict == 'y';
  }
  ~GuardHolder() { end(SIGTERM); }
  bool holds() const { return holds_; }
  // Ends the holder with `sig` (0: an orderly exit) and reaps it.
  void end(int sig) {
    if (pid_ <= 0) return;
    if (sig) ::kill(pid_, sig);
    ::close(go_);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool holds_ = false;
};

TEST(InstanceGuard, SecondCopySeesTheFirstUntilTheFirstEnds) {
  GuardHolder first("Ostran");
  ASSERT_TRUE(first.holds());
  {
    InstanceGuard second("Ostran");
    EXPECT_FALSE(second.first());
    EXPECT_TRUE(second.error().empty());
    EXPECT_FALSE(InstanceGuard("OSTRAN").first()) << "names compare without regard to case";
    EXPECT_TRUE(InstanceGuard("Malvor").first()) << "each program has a guard of its own";
  }
  first.end(0);
  InstanceGuard afterExit("Ostran");
  EXPECT_TRUE(afterExit.first());
}

TEST(InstanceGuard, ReleasedWhenTheHolderIsKilled) {
  GuardHolder first("Malvor");
  ASSERT_TRUE(first.holds());
  EXPECT_FALSE(InstanceGuard("Malvor").first());
  first.end(SIGKILL);
  EXPECT_TRUE(InstanceGuard("Malvor").first());
}

TEST(InstanceGuard, AnotherCopyRunsTakesTheGuardOnceAtStartUp) {
  GuardHolder first("Malvor", true);
  ASSERT_TRUE(first.holds());
  EXPECT_TRUE(vor::launch::anotherCopyRuns("Malvor"));
  first.end(0);
  // The answer is taken once, at start-up: it stays true after the first
  // instance has ended.
  EXPECT_TRUE(vor::launch::anotherCopyRuns("Malvor"));
}

TEST(InstanceGuard, LockFilesStayInTheUsersRuntimeFolder) {
  const std::string folder = vor::launch::runtimeFolder();
  ASSERT_EQ(folder, std::string(std::getenv("XDG_RUNTIME_DIR")) + "/vor");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* name : {"../../evil", "a/b", "", ".hidden"}) {
    InstanceGuard g(name);
    EXPECT_TRUE(g.first());
    EXPECT_EQ(fs::path(g.lockPath()).parent_path().string(), folder) << name;
  }
}

TEST(InstanceGuard, FolderOpenToOthersIsRefusedAndStartIsNotBlocked) {
  const std::string runtime = scratch() + "/shared-runtime";
  fs::create_directories(runtime + "/vor");
  ::chmod((runtime + "/vor").c_str(), 0777);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::string why;
  EXPECT_EQ(vor::launch::runtimeFolder(&why), "");
  EXPECT_NE(why.find("not a private folder"), std::string::npos) << why;
  InstanceGuard g("Ostran");
  EXPECT_TRUE(g.first());
  EXPECT_FALSE(g.error().empty());
}

namespace {

// The dispositions of the signals `mask` (a SigIgn or SigCgt line's value of
// /proc/PID/status) holds, among HUP, INT, TERM and PIPE.
std::string signalsIn(unsigned long long mask) {
  std::string out;
  for (auto [number, name] : {std::pair{SIGHUP, "HUP"}, {SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGPIPE, "PIPE"}}) {
    if (mask & (1ULL << (number - 1))) out += std::string(out.empty() ? "" : " ") + name;
  }
  return out;
}

std::string disposition(int signal) {
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  if (now.sa_handler == SIG_IGN) return "ignored";
  if (now.sa_handler == SIG_DFL) return "default";
  return "caught";
}

}  // namespace

// Started with HUP, INT and TERM ignored (nohup, a script's &), a program
// that watches the three keeps HUP and INT ignored and catches TERM; what it
// starts keeps HUP and INT ignored as well, and gets SIGPIPE (which the
// suite's programs ignore) and TERM at their defaults.
TEST(LaunchSignals, ChildHalfStartedWithSignalsIgnored) {
  const char* report = std::getenv("VOR_LAUNCH_SIGNALS_REPORT");
  if (!report) GTEST_SKIP() << "the child half of LaunchSignals.AnInheritedIgnoreStaysAndGoesOnToChildren";
  ASSERT_GE(vor::launch::watchSignals({SIGTERM, SIGINT, SIGHUP}), 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  std::string text = "HUP " + disposition(SIGHUP) + ", INT " + disposition(SIGINT) + ", TERM " + disposition(SIGTERM);
  const std::string status = std::string(report) + ".child";
  const auto l = vor::launch::start("/bin/sh", {"-c", "grep '^SigIgn:' /proc/$$/status > \"$1\"", "sh", status});
  ASSERT_TRUE(l) << l.message;
  ASSERT_EQ(vor::launch::waitForExit(l.pid), 0);
  std::istringstream line(readFile(status));
  std::string key;
  unsigned long long mask = 0;
  line >> key >> std::hex >> mask;
  text += "; its child ignores: " + signalsIn(mask);
  std::ofstream(report) << text;
}

TEST(LaunchSignals, AnInheritedIgnoreStaysAndGoesOnToChildren) {
  const std::string report = scratch() + "/launch-signals-report";
  fs::remove(report);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const auto l = vor::launch::start(
      "/bin/sh", {"-c", "trap '' HUP INT TERM; VOR_LAUNCH_SIGNALS_REPORT=\"$1\" exec \"$2\" --gtest_filter=\"$3\"", "sh",
                  report, self, "LaunchSignals.ChildHalfStartedWithSignalsIgnored"});
  ASSERT_TRUE(l) << l.message;
  ASSERT_EQ(vor::launch::waitForExit(l.pid), 0);
  EXPECT_EQ(readFile(report), "HUP ignored, INT ignored, TERM caught; its child ignores: HUP INT");
}
