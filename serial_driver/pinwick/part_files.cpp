/*
 * Builds part file names and recovers the process id from them; the parser accepts only the shape
 * the builder writes.
 */
#include "serial_driver/pinwick/part_files.h"

#include <algorithm>

#include <fmt/format.h>

namespace vor::pinwick {

std::string PartFileName(pid_t pid, unsigned count, std::uint32_t tag) {
  return fmt::format("{}{}-{}-{:08x}{}", kPartPrefix, pid, count, tag, kPartSuffix);
}

pid_t PartFileOwner(std::string_view name) {
  if (!name.starts_with(kPartPrefix) || !name.ends_with(kPartSuffix)) return 0;
  // The lengths cannot wrap below zero, since the prefix and suffix cannot overlap.
  // ".pinwick-1234-0-00ab12cd.part" leaves "1234-0-00ab12cd", which yields 1234.
  name = name.substr(kPartPrefix.size(), name.size() - kPartPrefix.size() - kPartSuffix.size());
  const auto digits = [](std::string_view s, bool hex) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [hex](char c) {
      return (c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f');
    });
  };
  const auto first = name.find('-');
  const auto second = first == std::string_view::npos ? first : name.find('-', first + 1);
  if (second == std::string_view::npos) return 0;
  const std::string_view pid = name.substr(0, first), count = name.substr(first + 1, second - first - 1),
                         tag = name.substr(second + 1);
  // Nine digits at most keep the id within 32 bits, so stol cannot throw.
  if (!digits(pid, false) || pid.size() > 9 || !digits(count, false) || tag.size() != 8 || !digits(tag, true))
    return 0;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

}  // namespace vor::pinwick
