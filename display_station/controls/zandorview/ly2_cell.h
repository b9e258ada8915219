// One character cell of the Lyr2 screen, the screen's shape, its colour
// table and the host attribute byte.
#pragma once

#include <array>
#include <cstdint>

#include "display_station/controls/common/screen_shape.h"

namespace vor::zandorview {

using controls::kColumns;
using controls::kLines;
inline constexpr int kCells = kColumns * kLines;
inline constexpr int kFullCell = 14;     // cell side in pixels, full view
inline constexpr int kQuarterCell = 7;   // cell side in pixels, quarter view
inline constexpr int kMargin = 2;        // pixels left of column 0 and above line 0

// The store keeps the screen column by column.
constexpr int cellIndex(int col, int line) { return col * kLines + line; }

// `Font` and `Color` alone decide how a cell looks; the three flags beside
// them are kept so that attributes can be compared and read back.
struct Ly2Cell {
  std::uint8_t Char = ' ';      // code in the station's 8-bit character set
  std::int16_t Font = 1;        // 1 normal, 2 reverse, 3 large, 4 large reverse
  std::int16_t Color = 2;       // colour table index 0-15
  bool Protect = false;
  bool Blink = false;
  bool LowIntensity = false;    // folded into Color
  bool Reverse = false;         // folded into Font
  bool LargeChars = false;      // folded into Font

  friend bool operator==(const Ly2Cell&, const Ly2Cell&) = default;
};

// Colours are 0x00BBGGRR values. 8-15 are the low-intensity forms of 0-7.
inline constexpr std::array<std::uint32_t, 16> kColorTable = {
    0x000000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
    0x000000, 0x0000B4, 0x008000, 0x008080, 0xB40000, 0x800080, 0x808000, 0xC0C0C0,
};

// The host attribute byte.
namespace attr {
inline constexpr std::uint8_t Blink = 0x80;
inline constexpr std::uint8_t Protect = 0x40;
inline constexpr std::uint8_t Large = 0x20;
inline constexpr std::uint8_t LowIntensity = 0x10;
inline constexpr std::uint8_t Reverse = 0x08;
inline constexpr std::uint8_t ColorBits = 0x07;
}  // namespace attr

}  // namespace vor::zandorview
