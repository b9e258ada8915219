// A folder of the running test case's own: made empty when the case begins
// and removed when it ends, below the scratch folder the test runner gives
// ($VOR_TEST_SCRATCH) or the system's temporary folder. Cases that keep
// their files there pass alike run one per process and all in one process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "testing/support/case_name.h"

namespace vor::execsvc::testing {

class CaseScratch {
 public:
  CaseScratch() {
    const char* root = std::getenv("VOR_TEST_SCRATCH");
    const std::string name = vor::testsupport::caseName("case");
    folder_ = std::filesystem::path(root ? std::string(root) : std::filesystem::temp_directory_path().string()) /
              ("case-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  ~CaseScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  CaseScratch(const CaseScratch&) = delete;
  CaseScratch& operator=(const CaseScratch&) = delete;

  // The folder, without a trailing "/".
  std::string path() const { return folder_.string(); }

 private:
  std::filesystem::path folder_;
};

}  // namespace vor::execsvc::testing
