/*
 * Keeps recent-entry lists in the user's settings and in memory, and checks a saved window
 * coordinate. SaveRecentList replaces a whole section and LoadRecentList reads it back.
 * UpdateRecentList changes only the caller's vector and text, so the result has to be saved
 * separately.
 */
#include "file_transfer/client/common/client_settings.h"

#include "file_transfer/client/common/client_state.h"
#include "platform/settings/user_settings.h"
#include "platform/values/strings.h"

namespace vor::pemblow {

std::vector<std::string> LoadRecentList(std::string_view section) {
  std::vector<std::string> entries;
  for (auto& [key, value] : settings::listUserSettings(kProgramName, section)) entries.push_back(std::move(value));
  return entries;
}

long SaveRecentList(std::string_view section, const std::vector<std::string>& entries) {
  // Whatever an earlier, longer list left goes first.
  settings::deleteUserSettings(kProgramName, section);
  long first = settings::kSuccess;
  for (std::size_t n = 0; n < entries.size() && n < static_cast<std::size_t>(kRecentListLimit); ++n) {
    const long r = settings::writeUserSetting(kProgramName, section, "ItemIndex" + std::to_string(n), entries[n]);
    // Later entries are still written after a failure; only the first failing result is kept.
    if (r != settings::kSuccess && first == settings::kSuccess) first = r;
  }
  return first;
}

double RestoredCoordinate(double saved, double screenExtent) {
  double at = 10;
  if (saved >= 0) at = saved;
  // With an extent of 1500, a saved 2000 or -5 becomes 10, while 0 and 1500 are kept.
  if (at > screenExtent || at < 0) at = 10;
  return at;
}

void UpdateRecentList(std::vector<std::string>& entries, std::string& text, bool keepLastEmpty, bool upperCase) {
  if (upperCase) text = values::toUpperCase(text);
  if (text.empty()) return;
  // The bound of the empty sweep stays where it began; a position past the
  // end reads as empty but is never removable.
  const std::size_t bound = entries.size();
  for (std::size_t p = 0; p < bound;) {
    const bool empty = p < entries.size() && entries[p].empty();
    // With keepLastEmpty, {"", "A", ""} loses its first entry and keeps the last, because 2 < 2
    // fails at p = 1.
    const bool removable = keepLastEmpty ? p + 1 < entries.size() : p < entries.size();
    if (empty && removable) {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(p));
      continue;
    }
    ++p;
  }
  for (std::size_t p = 0; p < entries.size();) {
    if (values::toUpperCase(entries[p]) == values::toUpperCase(text)) {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(p));
      continue;
    }
    ++p;
  }
  entries.insert(entries.begin(), text);
}

}  // namespace vor::pemblow
