// The NT file a receive writes: where it may lie (inside the request's NT
// folder, never outside it), writing it in large pieces, and its times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vor::hoxley {

// The Linux path of `name` inside the folder text `ntPath` (a Windows-style
// path through the drive map, or a Linux path). False with an operator's
// text when the folder does not convert or the name would leave it.
bool ResolveNTFile(const std::string& ntPath, const std::string& name, std::filesystem::path& out,
                   std::string& error);

class ReceiveFile {
 public:
  ReceiveFile() = default;
  ~ReceiveFile();
  ReceiveFile(const ReceiveFile&) = delete;
  ReceiveFile& operator=(const ReceiveFile&) = delete;

  // Creates the file anew or truncates it; false with the system's text.
  bool create(const std::filesystem::path& path, std::string& error);
  bool write(std::span<const std::uint8_t> bytes, std::string& error);
  // Writes what is buffered and closes; false with the system's text.
  bool close(std::string& error);
  // Closes without caring for errors (the entry has failed already).
  void discard();
  bool isOpen() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }

 private:
  bool flush(std::string& error);

  int fd_ = -1;
  std::filesystem::path path_;
  std::vector<std::uint8_t> buffer_;
};

// Sets the last-access and last-write times of `path` to the local date and
// time given; false when they make no date or the system refuses.
bool SetFileTimes(const std::filesystem::path& path, int year, int month, int day, int hour, int minute, int second);

}  // namespace vor::hoxley
