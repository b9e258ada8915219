// Running one of the suite's built programs from a test, the way an
// operator or a setup script would: argument vector, no shell, standard
// output and error captured, exit status returned.
#pragma once

#include <string>
#include <vector>

namespace vor::testsupport {

struct ProgramRun {
  int exitCode = -1;  // -1 when it could not run or did not exit normally
  std::string out;
  std::string err;
};

// An installed program: $VOR_BIN_DIR/<name>, or, for a test run by hand,
// build/vor/Bin/<name> next to the build's tests folder.
std::string installedProgram(const std::string& name);

// `path` without a "/" is looked up on PATH, like a shell would (but none runs).
ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args);

// `command` (a program, as runProgram takes it, and its arguments) run on an
// X server of its own, which DISPLAY names for it (VOR_X_SERVER_PID names
// its process, for a command that takes the display away under a program):
// the start the script tests and the demo run share (testing/x_server.sh),
// which never resets under a connecting client and tries again when it lost
// a race with another server. It ends with the command.
ProgramRun runOnOwnXServer(const std::vector<std::string>& command);

}  // namespace vor::testsupport
