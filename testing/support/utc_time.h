// A date and time of day as the wall time tests set their clocks to.
#pragma once

#include <chrono>
#include <ctime>

#include "platform/clock/clock.h"

namespace vor::testsupport {

// The wall time of a date and time of day given in UTC (tests run with
// TZ=UTC, so it is also the local time they expect).
inline vor::clock::WallTime utcTime(int year, int month, int day, int h, int m, int s) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

}  // namespace vor::testsupport
