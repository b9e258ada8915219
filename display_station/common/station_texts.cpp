/*
 * Turns version texts and numbers into the forms the stations use and steps two small counters.
 * The functions keep nothing between calls; StatusLines and ConnectBackoff each hold one number,
 * where 0 means a fresh start.
 */
#include "display_station/common/station_texts.h"

#include <algorithm>

#include "platform/values/codepage.h"
#include "platform/values/convert.h"
#include "platform/values/variant.h"

namespace vor::station {

std::string printableNodeText(const std::string& text) { return values::nodeTextShown(text); }

std::int32_t VersionToNumber(std::string_view text) {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return -1;
  const std::string_view major = text.substr(0, point);
  std::string_view minor = text.substr(point + 1);
  // The test for an empty minor part matters, since removing a character from an empty view is
  // undefined. So "3." keeps its empty part, while "4a" becomes "4".
  if (!values::isNumber(values::Variant(std::string(minor))) && !minor.empty()) minor.remove_suffix(1);
  const double value = values::leadingNumber(major) * 256 + values::leadingNumber(minor);
  // Clamped while still a double, because converting a value outside the 32-bit range would be
  // undefined.
  return static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

std::string numberText(std::int32_t n) { return n < 0 ? std::to_string(n) : " " + std::to_string(n); }

int StatusLines::next(bool& clear) {
  clear = line_ >= 47;
  line_ = clear ? 1 : line_ + 1;
  return line_;
}

int ConnectBackoff::next() {
  // Doubling stops at the cap: after 24 comes 30, not 48.
  ticks_ = ticks_ == 0 ? kFirst : std::min(ticks_ * 2, kMost);
  return ticks_;
}

}  // namespace vor::station
