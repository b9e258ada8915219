// A temporary folder of a benchmark's own, removed with all it holds when
// the benchmark program ends, so that runs leave nothing behind; and the
// work a benchmark program does once its benchmarks are over.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace vor::testsupport {

namespace detail {

struct BenchEnd {
  std::mutex lock;
  std::vector<std::function<void()>> steps;
};

inline BenchEnd& benchEnd() {
  // Never destroyed: the steps may still run from an exit handler.
  static BenchEnd* end = new BenchEnd;
  return *end;
}

}  // namespace detail

// Runs the steps given to AtBenchEnd, the last given first, each once. The
// benchmark main calls it when the benchmarks are over, while the program's
// static objects (Qt's among them) still live, so that the application
// object goes before them and the folders go after what used them. An exit
// handler calls it too, for a program that ends another way.
inline void RunBenchEnd() {
  auto& end = detail::benchEnd();
  for (;;) {
    std::function<void()> step;
    {
      std::lock_guard<std::mutex> hold(end.lock);
      if (end.steps.empty()) return;
      step = std::move(end.steps.back());
      end.steps.pop_back();
    }
    step();
  }
}

inline void AtBenchEnd(std::function<void()> step) {
  auto& end = detail::benchEnd();
  std::lock_guard<std::mutex> hold(end.lock);
  static const bool registered = (std::atexit(RunBenchEnd), true);
  (void)registered;
  end.steps.push_back(std::move(step));
}

// Makes <temp>/<name>.XXXXXX and returns its path; it goes at the bench's end
// after everything registered after it.
inline std::string BenchFolder(const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / (name + ".XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder for the benchmark");
  AtBenchEnd([pattern] {
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
  });
  return pattern;
}

}  // namespace vor::testsupport
