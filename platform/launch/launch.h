// Starting other programs: a program with an argument vector and a working
// folder (fork and exec, never through a shell, so blanks, quotes and
// semicolons in an argument reach the program as they are), a document with
// its default application, a text file in the user's editor. Tests install a
// Hook that records the launches instead of running them.
//
// Opening a document answers with the shell's open result, so that callers
// check it one way: above 32 is success, 32 or less a failure code.
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::launch {

// Result of start(): the child's pid, or why it could not be started.
struct Launched {
  int pid = -1;
  int error = 0;        // errno of the failure; 0 when started
  std::string message;  // "cannot start /x/y: No such file or directory"
  explicit operator bool() const { return pid > 0; }
};

// Starts `program` (a path, or a bare name looked up in PATH) with `args`
// after argv[0], in `workDir` (empty: this process's folder). The child gets
// /dev/null as standard input, this process's standard output and error, and
// no other open file of ours. Its exit is collected in the background, so a
// child nobody waits for leaves no zombie.
Launched start(const std::string& program, const std::vector<std::string>& args, const std::string& workDir = {});

// A descriptor that turns readable when one of `signalNumbers` arrives, for a
// program's event loop to watch: the handler does no more than write a byte
// into a pipe, and the program winds down in its own time. -1 when the pipe
// cannot be made. A signal the process has ignored since it started (HUP
// under nohup, INT in the background of a script) stays ignored; TERM is
// caught whatever. Handlers stay for the life of the process; children that
// start() launches get the default handlers back, SIGPIPE's default too, and
// keep an ignored HUP, INT or QUIT ignored.
int watchSignals(std::initializer_list<int> signalNumbers);

// From now until stopEndingAtOnceOnSignal(), a signal that watchSignals
// watches ends the process in its handler (_exit(status)) instead of
// writing to the pipe: for a start-up that can block where no event loop
// takes the signal (the toolkit connecting to a display that does not
// answer), while there is nothing to save yet.
void endAtOnceOnSignal(int status);
void stopEndingAtOnceOnSignal();

// Waits for a child that start() launched to end: its exit code, or 128 + the
// signal that ended it. nullopt for a pid that start() did not launch, or that
// has already been waited for.
std::optional<int> waitForExit(int pid);
// The same, waiting at most `within` on the process's clock (vor::clock):
// nullopt also when the child still runs then (it is left running, and can
// be waited for again).
std::optional<int> waitForExit(int pid, std::chrono::nanoseconds within);

// The shell's open results the suite's programs test for.
inline constexpr int kShellOk = 42;               // any value above 32 means success
inline constexpr int kShellFileNotFound = 2;      // SE_ERR_FNF
inline constexpr int kShellPathNotFound = 3;      // SE_ERR_PNF
inline constexpr int kShellAccessDenied = 5;      // SE_ERR_ACCESSDENIED
inline constexpr int kShellNoAssociation = 31;    // SE_ERR_NOASSOC
inline constexpr bool shellOpenFailed(int result) { return result <= 32; }
// The text the programs show for a failure code, for the six codes that have
// one ("SE_ERR_NOASSOC No file association . ..."); empty for the others.
std::string_view shellErrorText(int result);

// Opens `path` with the desktop's default application for its type
// (xdg-open). Answers 2 when the file does not exist, 3 when its folder does
// not, 5 when it cannot be reached, 31 when nothing can open it (no
// application is set for the document's type, as xdg-mime tells it and with
// its desktop file present; no xdg-open; or xdg-open reports a failure),
// otherwise kShellOk. xdg-open is given openSettleTime() to report a
// failure; one still running after that has handed the document to the
// application (in some desktops it runs until the application ends), and
// the document counts as opened.
int openDocument(const std::string& path);

// Opens a text file for editing in the system's text editor: the command
// in $VISUAL, else $EDITOR (split into words; quotes group words, no other
// shell syntax), with the path as its last argument; when neither is set or
// neither can be started, the default application (openDocument); when that
// finds none, Debian's system editor in a terminal
// ("x-terminal-emulator -e editor <path>"). Same results as openDocument.
// A file that does not exist yet goes to the editor, which creates it; only
// the default application needs an existing file.
int openInEditor(const std::string& path, const std::string& workDir = {});

// How long openDocument waits for xdg-open to report a failure (default
// 500 ms). Tests that check the failure codes raise it so that a slow machine
// cannot turn a failure into a success.
std::chrono::milliseconds openSettleTime();
void setOpenSettleTime(std::chrono::milliseconds t);

// Test seam: every launch of this library goes to the installed hook instead
// of the system.
struct Request {
  enum class Kind { Start, OpenDocument, OpenInEditor };
  Kind kind = Kind::Start;
  std::string program;            // Start: the program; Open*: the path
  std::vector<std::string> args;  // Start only
  std::string workDir;            // Start and OpenInEditor
};

class Hook {
 public:
  virtual ~Hook() = default;
  virtual Launched start(const Request& request) = 0;
  virtual int open(const Request& request) = 0;  // OpenDocument and OpenInEditor
};

// Installs `hook` for the whole process; nullptr restores real launching.
void installHook(Hook* hook);

// A hook that records every request and answers with scripted results. It
// installs itself on construction and restores real launching on destruction.
class RecordingHook : public Hook {
 public:
  RecordingHook();
  ~RecordingHook() override;
  RecordingHook(const RecordingHook&) = delete;
  RecordingHook& operator=(const RecordingHook&) = delete;

  Launched start(const Request& request) override;
  int open(const Request& request) override;

  std::vector<Request> requests() const;
  // The answer to the following starts (default: pid 4242) and opens
  // (default: kShellOk).
  void setStartResult(Launched result);
  void setOpenResult(int result);

 private:
  struct State;
  State* state_;
};

}  // namespace vor::launch
