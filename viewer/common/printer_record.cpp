/*
 * Reads one fixed-size record at a position computed from its number and, separately, turns such
 * raw bytes into text.
 */
#include "viewer/common/printer_record.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/values/codepage.h"

namespace vor::viewer {

std::optional<std::string> readPrinterRecord(int fd, std::int32_t number) {
  if (fd < 0 || number <= 0) return std::nullopt;
  // Widened to off_t before the multiplication, so high record numbers do not overflow 32 bits.
  // Record 3 starts at 2 * 132 = 264.
  const auto offset = static_cast<off_t>(number - 1) * static_cast<off_t>(kPrinterRecordSize);
  std::string bytes(kPrinterRecordSize, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::string printerRecordText(std::string_view bytes) {
  return values::fromWindows1252(bytes.substr(0, ::strnlen(bytes.data(), bytes.size())));
}

}  // namespace vor::viewer
