/*
 * Software drawing into one row-major buffer of opaque 32-bit pixels, allocated at full size at
 * construction and never resized here. The fill and glyph methods convert their colours with
 * toPixel and overwrite what was there, while the inversion works on the pixels already present.
 * Rectangles and cells are clipped to the buffer first.
 */
#include "display_station/controls/zandorview/ly2_image.h"

#include <algorithm>

#include "display_station/controls/zandorview/ly2_glyphs.h"

namespace vor::zandorview {

Ly2Image::Ly2Image() : pixels_(static_cast<std::size_t>(kWidth * kHeight), toPixel(0)) {}

void Ly2Image::fill(std::uint32_t color) { std::fill(pixels_.begin(), pixels_.end(), toPixel(color)); }

void Ly2Image::fillRect(int x, int y, int w, int h, std::uint32_t color) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, kWidth), y1 = std::min(y + h, kHeight);
  const std::uint32_t p = toPixel(color);
  // The inner max turns a rectangle wholly to the left into an empty range: x = -10, w = 4 gives
  // x0 = 0 and x1 = -6.
  for (int row = y0; row < y1; ++row)
    std::fill(pixels_.begin() + row * kWidth + x0, pixels_.begin() + row * kWidth + std::max(x0, x1), p);
}

void Ly2Image::drawCell(int x, int y, int size, int variant, std::uint8_t code, std::uint32_t text,
                        std::uint32_t back) {
  const std::uint16_t* rows = size == kQuarterCell ? glyphs::kQuarter[variant - 1][code]
                                                   : glyphs::kFull[variant - 1][code];
  const std::uint32_t ink = toPixel(text), paper = toPixel(back);
  const int x0 = std::max(x, 0), x1 = std::min(x + size, kWidth);
  const int y0 = std::max(y, 0), y1 = std::min(y + size, kHeight);
  for (int row = y0; row < y1; ++row) {
    // Counted from the unclipped top, so at y = -3 image row 0 shows glyph row 3.
    const unsigned bits = rows[row - y];
    std::uint32_t* out = pixels_.data() + row * kWidth;
    for (int col = x0; col < x1; ++col) out[col] = (bits >> (col - x)) & 1u ? ink : paper;
  }
}

void Ly2Image::invertRect(int left, int top, int right, int bottom) {
  const int x0 = std::max(left, 0), x1 = std::min(right, kWidth);
  const int y0 = std::max(top, 0), y1 = std::min(bottom, kHeight);
  for (int row = y0; row < y1; ++row) {
    std::uint32_t* out = pixels_.data() + row * kWidth;
    // The mask spares the top byte, which stays 0xFF.
    for (int col = x0; col < x1; ++col) out[col] ^= 0x00FFFFFFu;
  }
}

}  // namespace vor::zandorview
