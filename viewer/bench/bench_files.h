// What the listing and viewer benchmarks share: the memory images they
// list and the timing of the outside tools they are compared with.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace vor::viewerbench {

// A memory image of 24-bit words as the file transfer server writes one:
// its 48-byte header, then random words with some printable bytes among
// them, written 1 MB at a time.
inline bool makeImage(const std::string& path, std::size_t bytes) {
  const std::size_t words = (bytes - 48) / 3;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const std::string header = fmt::format("{:02d} {:9o} {:9o} {} {} {} {:>2}", 3, 01000, words & 0777777777, 24,
                                         "08/27/2004", "14:03:22", " ");
  std::fwrite(header.data(), 1, header.size(), f);
  std::mt19937 rng(7);
  std::vector<unsigned char> chunk((1 << 20) / 3 * 3);
  std::size_t left = words * 3;
  while (left > 0) {
    const std::size_t n = std::min(left, chunk.size());
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned r = rng();
      chunk[i] = static_cast<unsigned char>((r & 3) == 0 ? 0x20 + (r >> 8) % 95 : r >> 16);
    }
    std::fwrite(chunk.data(), 1, n, f);
    left -= n;
  }
  return std::fclose(f) == 0;
}

// Runs a program with its output to `out` (created or emptied); the seconds
// it took, or a negative number when it could not be run or failed.
inline double timeTool(const std::vector<std::string>& argv, const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace vor::viewerbench
