// Makes the eight station fonts "Lyr2 14 1" to "Lyr2 7 4" as bitmap atlases
// and writes them as a C++ source file: ly2_glyphgen OUTPUT.cpp
//
// Printable ASCII comes from DejaVu Sans Mono (fonts-dejavu-core), rendered
// without anti-aliasing so that every pixel is ink or background; the
// graphics 0xA0-0xDF (line and block pieces, the tab stop 0xBF) are drawn
// here. Variants: 1 normal, 2 reverse video, 3 large, 4 large reverse.
// Codes without a glyph draw as blanks. Run at build time with the offscreen
// platform, so the bytes depend only on the installed packages.
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr const char* kFamily = "DejaVu Sans Mono";

// One glyph: `size` rows of `size` pixels, true where there is ink.
struct Bitmap {
  int size;
  std::vector<bool> px;
  explicit Bitmap(int s) : size(s), px(static_cast<std::size_t>(s * s), false) {}
  void set(int x, int y) {
    if (x >= 0 && y >= 0 && x < size && y < size) px[static_cast<std::size_t>(y * size + x)] = true;
  }
  bool at(int x, int y) const { return px[static_cast<std::size_t>(y * size + x)]; }
  void fill(int x0, int y0, int x1, int y1) {  // inclusive
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) set(x, y);
  }
};

// How ASCII is rendered at one cell size: pixel size, horizontal stretch
// (percent) and weight, normal and large.
struct TextStyle {
  int pixelSize;
  int stretch;
  bool bold;
};

TextStyle textStyle(int size, bool large) {
  if (size == 14) return large ? TextStyle{16, 120, true} : TextStyle{13, 140, false};
  return large ? TextStyle{8, 150, true} : TextStyle{7, 150, false};
}

Bitmap renderAscii(int size, bool large, char c) {
  const TextStyle style = textStyle(size, large);
  QFont font(kFamily);
  font.setPixelSize(style.pixelSize);
  font.setStretch(style.stretch);
  font.setBold(style.bold);
  font.setStyleStrategy(QFont::NoAntialias);
  font.setHintingPreference(QFont::PreferFullHinting);
  QImage img(size, size, QImage::Format_RGB32);
  img.fill(Qt::black);
  {
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::white);
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(QChar(c));
    // Large glyphs stand on a baseline that lets capitals fill the cell.
    const int baseline = large ? size * 6 / 7 : (size - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
    p.drawText((size - width) / 2, baseline, QString(QChar(c)));
  }
  Bitmap b(size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (qGray(img.pixel(x, y)) > 127) b.set(x, y);
  return b;
}

// Line pieces: which arms leave the centre (left, up, right, down).
struct Arms {
  bool left, up, right, down;
};

void drawArms(Bitmap& b, Arms a, int width, bool doubled) {
  const int s = b.size;
  const int mid = s / 2;
  const int lo = mid - width / 2;
  const int hi = lo + width - 1;
  auto bar = [&](int offset) {
    const int l = lo + offset, h = hi + offset;
    if (a.left) b.fill(0, l, h, h);
    if (a.right) b.fill(l, l, s - 1, h);
    if (a.up) b.fill(l, 0, h, h);
    if (a.down) b.fill(l, l, h, s - 1);
  };
  if (!doubled) {
    bar(0);
    return;
  }
  const int gap = s >= 14 ? 2 : 1;
  // Two strokes either side of the centre line. Corners join the outer and
  // the inner strokes so that frames close.
  bar(-gap);
  bar(gap);
}

void drawArrow(Bitmap& b, int dir, int width) {  // 0 left, 1 up, 2 right, 3 down
  const int s = b.size;
  const int mid = s / 2;
  const int head = s / 3;
  for (int i = 0; i < s; ++i) {
    for (int w = 0; w < width; ++w) {
      // the shaft
      if (dir == 0 || dir == 2) b.set(i, mid - width / 2 + w);
      else b.set(mid - width / 2 + w, i);
    }
  }
  for (int k = 0; k <= head; ++k) {
    for (int w = 0; w < width; ++w) {
      switch (dir) {
        case 0: b.set(k + w, mid - k); b.set(k + w, mid + k); break;
        case 2: b.set(s - 1 - k - w, mid - k); b.set(s - 1 - k - w, mid + k); break;
        case 1: b.set(mid - k, k + w); b.set(mid + k, k + w); break;
        default: b.set(mid - k, s - 1 - k - w); b.set(mid + k, s - 1 - k - w); break;
      }
    }
  }
}

// The station's graphic symbols 0xA0-0xDF.
//   A0-AE  2x2 block mosaics 1-15 (bit 0 top left, 1 top right, 2 bottom left, 3 bottom right)
//   AF     checkerboard
//   B0-BA  single lines: horizontal, vertical, four corners, four tees, cross
//   BB-BE  arrows left, up, right, down
//   BF     the tab stop mark
//   C0-CA  double lines, in the order of B0-BA
//   CB-CE  upper, lower, left, right half blocks
//   CF     full block
//   D0-D6  lower 1/8 to 7/8 bars
//   D7     light shade
//   D8-DE  left 1/8 to 7/8 bars
//   DF     dark shade
Bitmap renderGraphic(int size, bool large, int code) {
  Bitmap b(size);
  const int s = size;
  const int half = s / 2;
  const int line = large ? (s >= 14 ? 3 : 2) : (s >= 14 ? 2 : 1);
  static constexpr Arms kPieces[11] = {
      {true, false, true, false},  {false, true, false, true}, {false, false, true, true},
      {true, false, false, true},  {false, true, true, false}, {true, true, false, false},
      {false, true, true, true},   {true, true, false, true},  {true, false, true, true},
      {true, true, true, false},   {true, true, true, true},
  };
  if (code >= 0xA0 && code <= 0xAE) {
    const int bits = code - 0xA0 + 1;
    if (bits & 1) b.fill(0, 0, half - 1, half - 1);
    if (bits & 2) b.fill(half, 0, s - 1, half - 1);
    if (bits & 4) b.fill(0, half, half - 1, s - 1);
    if (bits & 8) b.fill(half, half, s - 1, s - 1);
  } else if (code == 0xAF) {
    const int step = s >= 14 ? 2 : 1;
    for (int y = 0; y < s; ++y)
      for (int x = 0; x < s; ++x)
        if (((x / step) + (y / step)) % 2 == 0) b.set(x, y);
  } else if (code >= 0xB0 && code <= 0xBA) {
    drawArms(b, kPieces[code - 0xB0], line, false);
  } else if (code >= 0xBB && code <= 0xBE) {
    drawArrow(b, code - 0xBB, line);
  } else if (code == 0xBF) {
    // Tab stop: a solid triangle pointing right into the field it opens.
    const int top = s / 5, bottom = s - 1 - s / 5;
    const int span = bottom - top;
    for (int y = top; y <= bottom; ++y) {
      const int reach = (span / 2) - std::abs(y - (top + span / 2));
      b.fill(s / 4, y, s / 4 + reach + (s >= 14 ? reach / 2 : 0), y);
    }
  } else if (code >= 0xC0 && code <= 0xCA) {
    drawArms(b, kPieces[code - 0xC0], large && s >= 14 ? 2 : 1, true);
  } else if (code == 0xCB) {
    b.fill(0, 0, s - 1, half - 1);
  } else if (code == 0xCC) {
    b.fill(0, half, s - 1, s - 1);
  } else if (code == 0xCD) {
    b.fill(0, 0, half - 1, s - 1);
  } else if (code == 0xCE) {
    b.fill(half, 0, s - 1, s - 1);
  } else if (code == 0xCF) {
    b.fill(0, 0, s - 1, s - 1);
  } else if (code >= 0xD0 && code <= 0xD6) {
    const int h = (s * (code - 0xD0 + 1) + 4) / 8;
    b.fill(0, s - std::max(h, 1), s - 1, s - 1);
  } else if (code == 0xD7 || code == 0xDF) {
    const int every = code == 0xD7 ? 4 : 2;
    for (int y = 0; y < s; ++y)
      for (int x = 0; x < s; ++x)
        if (code == 0xD7 ? (x % every == 0 && y % 2 == 0 && (x / every + y / 2) % 2 == 0)
                         : !(x % every == 0 && y % 2 == 0))
          b.set(x, y);
  } else if (code >= 0xD8 && code <= 0xDE) {
    const int w = (s * (code - 0xD8 + 1) + 4) / 8;
    b.fill(0, 0, std::max(w, 1) - 1, s - 1);
  }
  return b;
}

Bitmap glyph(int size, int variant, int code) {
  const bool large = variant >= 3;
  const bool reverse = variant == 2 || variant == 4;
  Bitmap b(size);
  if (code > 0x20 && code < 0x7F) b = renderAscii(size, large, static_cast<char>(code));
  else if (code >= 0xA0 && code <= 0xDF) b = renderGraphic(size, large, code);
  if (reverse)
    for (auto&& p : b.px) p = !p;
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ly2_glyphgen OUTPUT.cpp\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (QFontInfo(QFont(kFamily)).family() != kFamily) {
    std::fprintf(stderr, "ly2_glyphgen: the font \"%s\" is not installed (./vor deps installs fonts-dejavu-core)\n",
                 kFamily);
    return 1;
  }
  QString text;
  QTextStream out(&text);
  out << "// Generated by ly2_glyphgen at build time: the station fonts \"Lyr2 14 1\" to \"Lyr2 7 4\".\n"
         "#include \"display_station/controls/zandorview/ly2_glyphs.h\"\n\n"
         "namespace vor::zandorview::glyphs {\n";
  for (int size : {14, 7}) {
    out << "const std::uint16_t " << (size == 14 ? "kFull" : "kQuarter") << "[4][256][" << size << "] = {\n";
    for (int variant = 1; variant <= 4; ++variant) {
      out << " {\n";
      for (int code = 0; code < 256; ++code) {
        const Bitmap b = glyph(size, variant, code);
        out << "  {";
        for (int y = 0; y < size; ++y) {
          unsigned row = 0;
          for (int x = 0; x < size; ++x)
            if (b.at(x, y)) row |= 1u << x;
          out << "0x" << QString::number(row, 16) << (y + 1 < size ? "," : "");
        }
        out << "},\n";
      }
      out << " },\n";
    }
    out << "};\n";
  }
  out << "}  // namespace vor::zandorview::glyphs\n";
  out.flush();
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) {
    std::fprintf(stderr, "ly2_glyphgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
