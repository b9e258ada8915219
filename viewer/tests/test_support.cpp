/*
 * Builds test input byte by byte, puts it in scratch folders and reads results back for
 * comparison. The builders return plain strings that may hold NULs, so a document is made by
 * joining a header and its records and passing the whole to writeFile. Binary mode on both sides
 * keeps those bytes unchanged. runTool feeds such a file to an installed program and returns its
 * output, for checking against an independent reader.
 */
#include "viewer/tests/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

extern char** environ;

namespace vor::viewertest {

namespace fs = std::filesystem;

std::string scratch() {
  const char* s = std::getenv("VOR_TEST_SCRATCH");
  return s ? s : fs::temp_directory_path().string();
}

std::string freshFolder(std::string_view name) {
  const fs::path folder = fs::path(scratch()) / name;
  // Deletes whatever the folder held, so two users of one name must not overlap. The name must be
  // relative: an absolute one would replace the scratch path.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder.string();
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory iteration has no set order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened reads as "", just like an empty one; fileExists tells them apart.
  s << f.rdbuf();
  return s.str();
}

bool fileExists(const std::string& path) { return fs::exists(path); }

std::string memHeader(int device, std::uint32_t start, std::uint32_t length, int wordSize, std::string_view date,
                      std::string_view time) {
  // Addresses are octal. The total is 48 bytes only with a two-digit word size such as 24, as that
  // field is not padded.
  return fmt::format("{:02d} {:9o} {:9o} {} {} {} {:>2}", device, start, length, wordSize, date, time, " ");
}

std::string memHeaderFields(std::string_view device, std::string_view start, std::string_view length,
                            std::string_view wordSize) {
  return fmt::format("{:2} {:>9} {:>9} {:2} 08/27/2004 14:03:22   ", device, start, length, wordSize);
}

std::string words24(const std::vector<std::uint32_t>& words) {
  std::string s;
  // High byte first, top 8 bits dropped: 0x800041 becomes 80 00 41.
  for (std::uint32_t w : words) {
    s += static_cast<char>(w >> 16);
    s += static_cast<char>(w >> 8);
    s += static_cast<char>(w);
  }
  return s;
}

// The explicit vector picks the other overload; passing the list on would call this function
// again.
std::string words24(std::initializer_list<std::uint32_t> words) { return words24(std::vector<std::uint32_t>(words)); }

std::string words32(std::initializer_list<std::uint32_t> words) {
  std::string s;
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) s += static_cast<char>(w >> (8 * i));
  return s;
}

std::string binHeader(int type) { return fmt::format("QX710 binary file type:{:05d}", type); }

std::string binRecord(const std::vector<std::uint32_t>& words) {
  const std::size_t n = words.size() * 3;
  // Low byte first: 100 words make 300 bytes, 0x012C, stored as 2C 01. Two bytes count at most
  // 21845 words.
  std::string s{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)};
  return s + words24(words);
}

RecordingNissel::RecordingNissel() {
  // The handler holds this object's address, so the object must stay where it was built.
  nissel.GetErrorDescription.connect([this](std::string& text) { events.push_back(text); });
}

std::optional<std::string> runTool(const std::vector<std::string>& argv, const std::string& inputFile) {
  std::string program;
  // posix_spawn does not search PATH, so the program needs its full path.
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    if (::access((folder + argv[0]).c_str(), X_OK) == 0) {
      program = folder + argv[0];
      break;
    }
  }
  if (program.empty()) return std::nullopt;
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  // Reading ends once every write end is closed, hence the parent's close above. Waiting first
  // could hang on a tool whose output overfills the pipe.
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace vor::viewertest
