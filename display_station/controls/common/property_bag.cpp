/*
 * Looks entries up by a linear search on the exact name, so the order of first writing is kept.
 */
#include "display_station/controls/common/property_bag.h"

namespace vor::controls {

std::optional<values::Variant> MemoryPropertyBag::ReadProperty(const std::string& name) const {
  for (const auto& [key, value] : entries_)
    if (key == name) return value;
  return std::nullopt;
}

void MemoryPropertyBag::WriteProperty(const std::string& name, const values::Variant& value) {
  for (auto& [key, old] : entries_)
    if (key == name) {
      // Overwriting in place keeps the entry's position.
      old = value;
      return;
    }
  entries_.emplace_back(name, value);
}

}  // namespace vor::controls
