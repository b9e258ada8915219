// Send File without a window: the file read in blocks of 1024 bytes, each
// handed to a writer (the serial port driver's SendData), stopping at the
// first write the writer refuses. Qt-free.
//
//   std::atomic<std::int64_t> sent{0};
//   SendOutcome r = SendFileInBlocks(path, [&](const std::uint8_t* p, std::int32_t n) { return driver.SendData(p, n); }, sent);
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace vor::drovik {

inline constexpr std::int32_t kSendBlock = 1024;

struct SendOutcome {
  bool opened = false;       // false: `error` says why (errno)
  bool readFailed = false;   // the file could not be read on
  bool writeFailed = false;  // the writer refused a block
  int error = 0;
  std::int64_t sent = 0;     // bytes the writer took
  std::int64_t size = 0;     // the file's length
};

// `write` answers a negative status for a block it could not take. `sent`
// follows the bytes handed over (read by a progress display); `stop` ends
// the send before the next block.
using WriteBlock = std::function<std::int32_t(const std::uint8_t* data, std::int32_t count)>;
SendOutcome SendFileInBlocks(const std::filesystem::path& path, const WriteBlock& write, std::atomic<std::int64_t>& sent,
                             const std::atomic<bool>* stop = nullptr);

}  // namespace vor::drovik
