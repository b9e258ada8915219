// Files the library reads whole: compound files and program images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vor::yol {

// Reads the regular file at `path` whole when it holds at most `max` bytes.
// 0, or an errno value: EISDIR for a folder, EINVAL for anything else that
// is not a regular file, EFBIG for a file over `max`.
int readWholeFile(const std::string& path, std::size_t max, std::vector<std::uint8_t>& out);

}  // namespace vor::yol
