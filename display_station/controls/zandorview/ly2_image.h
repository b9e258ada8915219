// The control's persistent image: what has been drawn stays until drawn over,
// and the window shows it on refresh. Pixels are 0xFFRRGGBB, row by row, so
// a QImage of Format_RGB32 can wrap them without a copy. Characters are drawn
// from the station font bitmaps, opaque, one per cell.
#pragma once

#include <cstdint>
#include <vector>

#include "display_station/controls/zandorview/ly2_cell.h"

namespace vor::zandorview {

class Ly2Image {
 public:
  // Large enough for the full view; the quarter view uses its top left.
  static constexpr int kWidth = kColumns * kFullCell + 2 * kMargin;
  static constexpr int kHeight = kLines * kFullCell + 2 * kMargin;

  Ly2Image();

  int width() const { return kWidth; }
  int height() const { return kHeight; }
  const std::uint32_t* pixels() const { return pixels_.data(); }
  std::uint32_t pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y * kWidth + x)]; }

  // Colours here are 0x00BBGGRR values.
  void fill(std::uint32_t color);
  void fillRect(int x, int y, int w, int h, std::uint32_t color);
  // The glyph of `code` in font variant 1-4 at cell side `size` (14 or 7),
  // ink in `text` on `back`, with the cell's top left at (x, y). Whatever
  // lies outside the image is cut off.
  void drawCell(int x, int y, int size, int variant, std::uint8_t code, std::uint32_t text, std::uint32_t back);
  // Inverts every pixel of [left, right) x [top, bottom); twice restores it.
  void invertRect(int left, int top, int right, int bottom);

  static constexpr std::uint32_t toPixel(std::uint32_t color) {
    return 0xFF000000u | ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
  }

 private:
  std::vector<std::uint32_t> pixels_;
};

}  // namespace vor::zandorview
