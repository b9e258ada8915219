// What the tests of compound files and version data share: the outside
// checkers (a python with olefile or pefile, file, the mingw resource
// tools) and small fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/support/run_program.h"

namespace yoltest {

// Runs a python script with the first python3 on PATH that has `module`.
inline vor::testsupport::ProgramRun runPython(const std::string& module, const std::string& script,
                                              const std::vector<std::string>& args = {}) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::vector<std::string> argv{"-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  vor::testsupport::ProgramRun last;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t colon = path.find(':', start);
    const std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    start = colon == std::string::npos ? path.size() + 1 : colon + 1;
    if (dir.empty()) continue;
    const std::string python = dir + "/python3";
    if (vor::testsupport::runProgram(python, {"-c", "import " + module}).exitCode != 0) continue;
    return vor::testsupport::runProgram(python, argv);
  }
  ADD_FAILURE() << "no python3 on PATH has " << module;
  return last;
}

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A PE library holding the resources of `rc` (resource script text), built
// with the mingw resource compiler and linker; its absolute path.
inline std::string buildPe(const std::string& dir, const std::string& name, const std::string& rc) {
  const std::string base = dir + "/" + name;
  std::ofstream(base + ".rc") << rc;
  auto r = vor::testsupport::runProgram("x86_64-w64-mingw32-windres",
                                        {"--preprocessor=cpp", base + ".rc", "-O", "coff", "-o", base + ".o"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = vor::testsupport::runProgram("x86_64-w64-mingw32-ld", {"-shared", "-e", "0", "-o", base + ".dll", base + ".o"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return base + ".dll";
}

}  // namespace yoltest
