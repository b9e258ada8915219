/*
 * Keeps a picture of the screen between paints and changes it piece by piece: runs of characters
 * are painted over their own background, and rectangles are inverted in place. Each run takes its
 * font from a cache keyed by size and advance, filled on first use. Resizing to new dimensions
 * drops the picture, so the caller has to draw it again.
 */
#include "display_station/controls/yarrickview/ly1_image.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vor::yarrickview {

void Ly1Image::resize(int width, int height) {
  // An image of no width or height would be null and could not be painted on.
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (image_.width() == width && image_.height() == height) return;
  image_ = QImage(width, height, QImage::Format_RGB32);
  image_.fill(Qt::black);
}

void Ly1Image::clear(std::uint32_t background) { image_.fill(QColor::fromRgb(background)); }

const Ly1Image::Face& Ly1Image::face(int fontSize, int advance) {
  auto [it, made] = faces_.try_emplace({fontSize, advance});
  if (made) {
    QFont font(QString::fromLatin1(kFontFamily));
    font.setStyleHint(QFont::Monospace);
    // Points to pixels at 96 per inch: 9 becomes 12.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize * 4.0 / 3.0))));
    font.setBold(false);
    font.setItalic(false);
    font.setStrikeOut(false);
    font.setUnderline(false);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    // The font's own advance is stretched or squeezed to the cell's.
    const QFontMetricsF natural(font);
    font.setLetterSpacing(QFont::AbsoluteSpacing, advance - natural.horizontalAdvance(QLatin1Char('0')));
    const QFontMetricsF metrics(font);
    it->second = {font, static_cast<int>(std::ceil(metrics.ascent())), static_cast<int>(std::ceil(metrics.height()))};
  }
  // Map nodes stay where they are, so the reference outlives later insertions.
  return it->second;
}

void Ly1Image::drawRun(int left, int top, int right, int height, std::string_view text, int advance, std::uint32_t colour,
                       std::uint32_t background, int fontSize) {
  ++runs_;
  if (height <= 0) return;
  QPainter p(&image_);
  p.fillRect(QRect(left, top, right - left, height), QColor::fromRgb(background));
  const Face& f = face(fontSize, advance);
  p.setFont(f.font);
  p.setPen(QColor::fromRgb(colour));
  // Glyphs reaching past their cells would otherwise mark neighbours that are not redrawn.
  p.setClipRect(QRect(left, top, right - left, height));
  const int baseline = top + std::max(0, (height - f.height) / 2) + f.ascent;
  p.drawText(QPointF(left, baseline), QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void Ly1Image::invert(int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  QPainter p(&image_);
  // XOR with white flips the colour bits, so inverting the same rectangle twice restores it.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.fillRect(QRect(left, top, right - left, bottom - top), Qt::white);
}

}  // namespace vor::yarrickview
