// The station fonts "Lyr2 14 1" to "Lyr2 7 4" as bitmaps, made at build time
// by glyphgen/ly2_glyphgen. Index [variant - 1][code][row]; bit x of a row is
// set where column x of the cell is ink. Variants: 1 normal, 2 reverse video,
// 3 large characters, 4 large characters in reverse video.
#pragma once

#include <cstdint>

namespace vor::zandorview::glyphs {

extern const std::uint16_t kFull[4][256][14];    // 14-pixel cells
extern const std::uint16_t kQuarter[4][256][7];  // 7-pixel cells

}  // namespace vor::zandorview::glyphs
