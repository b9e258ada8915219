#include "display_station/common/station_texts.h"

#include <algorithm>

#include "platform/vbrt/codepage.h"
#include "platform/vbrt/convert.h"
#include "platform/vbrt/variant.h"

namespace vor::station {

std::string printableNodeText(std::string text) {
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return vbrt::withoutControlCharacters(vbrt::isValidUtf8(text) ? text : vbrt::fromWindows1252(text));
}

std::int32_t VersionToNumber(std::string_view text) {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return -1;
  const std::string_view major = text.substr(0, point);
  std::string_view minor = text.substr(point + 1);
  if (!vbrt::IsNumeric(vbrt::Variant(std::string(minor))) && !minor.empty()) minor.remove_suffix(1);
  const double value = vbrt::Val(major) * 256 + vbrt::Val(minor);
  return static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

std::string numberText(std::int32_t n) { return n < 0 ? std::to_string(n) : " " + std::to_string(n); }

int StatusLines::next(bool& clear) {
  clear = line_ >= 47;
  line_ = clear ? 1 : line_ + 1;
  return line_;
}

int ConnectBackoff::next() {
  ticks_ = ticks_ == 0 ? kFirst : std::min(ticks_ * 2, kMost);
  return ticks_;
}

}  // namespace vor::station
