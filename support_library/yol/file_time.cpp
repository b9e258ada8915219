/*
 * Converts between the clock and file times, shifting by the seconds between 1601 and 1970 and
 * counting in ticks of 100 nanoseconds.
 */
#include "support_library/yol/file_time.h"

#include <ctime>

#include <fmt/format.h>

#include "platform/clock/clock.h"

namespace vor::yol {

namespace {
constexpr std::int64_t kEpochDifference = 11644473600;  // seconds from 1601 to 1970
constexpr std::int64_t kTicksPerSecond = 10000000;
}  // namespace

std::uint64_t nowFileTime() {
  const auto now = vor::clock::Clock::current().wallNow();
  const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() / 100;
  std::time_t seconds = static_cast<std::time_t>(ticks / kTicksPerSecond);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return 0;
  // The local wall-clock fields counted as if they were universal time.
  const std::int64_t localSeconds = ::timegm(&local);
  // The remainder puts back the fraction of a second that the calendar fields lose. Midnight of
  // 1970-01-01 local time gives 11644473600 * 10000000 = 116444736000000000.
  return static_cast<std::uint64_t>((localSeconds + kEpochDifference) * kTicksPerSecond + ticks % kTicksPerSecond);
}

std::string fileTimeText(std::uint64_t fileTime) {
  if (fileTime >> 63) return {};
  // Signed, so that times before 1970 come out negative: file time 0 gives -11644473600, the start
  // of 1601.
  const std::time_t seconds = static_cast<std::time_t>(static_cast<std::int64_t>(fileTime / kTicksPerSecond) - kEpochDifference);
  std::tm tm{};
  if (::gmtime_r(&seconds, &tm) == nullptr) return {};
  return fmt::format("{:02}/{:02}/{:02} {:02}:{:02}:{:02}", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

}  // namespace vor::yol
