// A temporary folder of a benchmark's own, removed with all it holds when
// the benchmark program ends, so that runs leave nothing behind.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace vor::testsupport {

// Makes <temp>/<name>.XXXXXX and returns its path.
inline std::string BenchFolder(const std::string& name) {
  static std::mutex lock;
  static std::vector<std::string> made;
  std::string pattern = (std::filesystem::temp_directory_path() / (name + ".XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder for the benchmark");
  std::lock_guard<std::mutex> hold(lock);
  if (made.empty()) {
    // Registered after `made` exists, so it runs before `made` goes.
    std::atexit([] {
      std::error_code ignored;
      for (const auto& folder : made) std::filesystem::remove_all(folder, ignored);
    });
  }
  made.push_back(pattern);
  return pattern;
}

}  // namespace vor::testsupport
