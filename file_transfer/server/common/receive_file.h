// The NT file a receive writes: where it may lie (inside the request's NT
// folder, never outside it), writing it in large pieces, and its times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vor::hoxley {

// The Linux path of `name` inside the folder text `ntPath` (a Windows-style
// path through the drive map, or a Linux path). False with an operator's
// text when the folder does not convert or the name would leave it.
bool ResolveNTFile(const std::string& ntPath, const std::string& name, std::filesystem::path& out,
                   std::string& error);

// The most a received file may hold: a DWORD in kilobytes under the machine
// hive's key; unset or 0 means 4 GiB. An endless node stops there instead of
// filling the disk.
inline constexpr std::string_view kReceiveLimitKey = "SOFTWARE\\BRAKMOOR\\Vor\\Hoxley";
inline constexpr std::string_view kReceiveLimitValue = "ReceiveLimitKB";
std::uint64_t ReceiveLimitBytes();

// Text from the node as a status line may show it: control bytes as "?".
std::string PrintableNodeText(std::string_view text);

// Why a date or time field of the node cannot be used (it names files and
// goes into headers), or "" when it is as the node writes it: a file date
// of eight digits YYYYMMDD; a memory date MM/DD/YYYY and time HH:MM:SS.
std::string RefusedFileDate(std::string_view date);
std::string RefusedMemoryDateTime(std::string_view date, std::string_view time);

// A received file: written under a temporary name in the target folder and
// renamed over the target only when complete, so that a failed receive
// leaves neither a partial file nor a truncated old one. The temporary file
// goes whichever way its receive ends: discarded, the object destroyed, or
// the process ending through exit() with the receive still open.
class ReceiveFile {
 public:
  ReceiveFile() = default;
  ~ReceiveFile();
  ReceiveFile(const ReceiveFile&) = delete;
  ReceiveFile& operator=(const ReceiveFile&) = delete;

  // Starts the file that will replace `path`; false with the system's text.
  bool create(const std::filesystem::path& path, std::string& error);
  // False with the system's text, or when the file would pass the receive
  // limit (named in the text).
  bool write(std::span<const std::uint8_t> bytes, std::string& error);
  // Writes what is buffered, closes and puts the file in place; false with
  // the system's text (the target then as it was).
  bool close(std::string& error);
  // Drops the new file without caring for errors (the entry has failed
  // already); the target stays as it was.
  void discard();
  bool isOpen() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }

 private:
  bool flush(std::string& error);

  int fd_ = -1;
  std::filesystem::path path_;
  std::filesystem::path temporary_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;  // including what is buffered
  std::uint64_t limit_ = 0;
};

// Sets the last-access and last-write times of `path` to the local date and
// time given; false when they make no date or the system refuses.
bool SetFileTimes(const std::filesystem::path& path, int year, int month, int day, int hour, int minute, int second);

}  // namespace vor::hoxley
