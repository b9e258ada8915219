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

}  // namespace vor::testsupport
