// File times (100-nanosecond intervals since 1601-01-01) of the summary
// information and the version resources.
#pragma once

#include <cstdint>
#include <string>

namespace vor::yol {

// The machine's local time now (on vor::clock) as a file time.
std::uint64_t nowFileTime();
// "MM/DD/YYYY hh:mm:ss" of a file time taken as it stands (no zone
// conversion); "" for a value beyond the platform's range (bit 63 set).
std::string fileTimeText(std::uint64_t fileTime);

}  // namespace vor::yol
