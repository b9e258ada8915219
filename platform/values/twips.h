// Twips, the unit the suite keeps window geometry in (1/1440 inch): 15 per
// pixel at the 96 dpi the suite assumes everywhere.
//
// | direction        | rule                                                        |
// |------------------|-------------------------------------------------------------|
// | pixels -> twips  | exact: px x 15                                              |
// | twips -> pixels  | nearest pixel, a half rounded away from zero: 7 -> 0,       |
// |                  | 8 -> 1 (7.5 tw is half a pixel), 22 -> 1, 23 -> 2, -8 -> -1;|
// |                  | beyond the int range (or NaN) it is held at the range's     |
// |                  | ends (NaN 0)                                                |
// Code that divides by 15 and rounds on its own (the key editors'
// placement) uses toLong(twips / 15), banker's rounding, not this function.
#pragma once

#include <cmath>
#include <limits>

namespace vor::values {

inline constexpr int kTwipsPerPixel = 15;

inline double twipsFromPixels(int pixels) { return static_cast<double>(pixels) * kTwipsPerPixel; }

inline int pixelsFromTwips(double twips) {
  if (std::isnan(twips)) return 0;
  const double px = std::round(twips / kTwipsPerPixel);  // std::round: half away from zero
  if (px >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (px <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(px);
}

}  // namespace vor::values
