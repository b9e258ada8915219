// A reference screen grabbed from the control as a user sees it, in the full
// and the quarter view (saved as test-artifacts/ly2display-full.png and
// ly2display-quarter.png), checked cell by cell: every written cell holds
// only its text colour on the background, every blank cell only the
// background.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>

#include <chrono>
#include <cstdlib>
#include <set>

#include "display_station/controls/zandorview/ly2_display.h"
#include "display_station/controls/zandorview/tests/screen_support.h"
#include "platform/clock/clock.h"
#include "testing/support/app_support.h"

namespace vor::zandorview {
namespace {

using namespace std::chrono_literals;
using testing::put;

constexpr int kCaretCol = 70, kCaretLine = 30;

QRgb rgb(std::uint32_t colorref) {
  return qRgb(static_cast<int>(colorref & 0xFF), static_cast<int>((colorref >> 8) & 0xFF),
              static_cast<int>((colorref >> 16) & 0xFF));
}

// The 16 colours, reverse and large variants, a protected field, the
// graphics 0xA0-0xDF and a blinking run.
void drawReference(Ly2Display& d) {
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t color = static_cast<std::uint8_t>((i & 7) | (i >= 8 ? attr::LowIntensity : 0));
    put(d, color, "H" + std::to_string(i), 2 + i * 4, 1);
    put(d, color | attr::Reverse, "Rv", 2 + i * 4, 3);
    put(d, color | attr::Large, "Lg", 2 + i * 4, 5);
    put(d, color | attr::Large | attr::Reverse, "LR", 2 + i * 4, 7);
  }
  put(d, attr::Protect | 3, "PROTECTED FIELD", 2, 9);
  std::string graphics;
  for (int code = 0xA0; code <= 0xDF; ++code) {
    graphics.push_back(static_cast<char>(0xC0 | (code >> 6)));
    graphics.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  put(d, 6, graphics, 2, 11);
  put(d, attr::Blink | 1, "BLINKING", 2, 13);
  put(d, 1, "X", 10, 13);
  put(d, 2, "Lyr2 screen control", 2, 15);
  std::int32_t x = kCaretCol, y = kCaretLine;
  d.SetCaret(x, y);
}

struct Look {
  std::function<std::uint32_t(std::int16_t)> text;  // text colour of a colour index
  QRgb background;
  bool blinkHidden = false;
};

// Checks every cell of `img` against the store; returns the number of
// written cells checked.
int checkCells(const Ly2Display& d, const QImage& img, const Look& look) {
  const int s = d.ScreenSize();
  int written = 0;
  for (int line = 0; line < kLines; ++line) {
    for (int col = 0; col < kColumns; ++col) {
      const Ly2Cell& c = d.cell(col, line);
      std::set<QRgb> colors;
      for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) colors.insert(img.pixel(col * s + kMargin + x, line * s + kMargin + y) | 0xFF000000);
      SCOPED_TRACE(::testing::Message() << "cell " << col << "," << line);
      if (col == kCaretCol && line == kCaretLine) {
        // The caret inverts the foot of the blank cell.
        EXPECT_EQ(colors, (std::set<QRgb>{look.background, look.background ^ 0x00FFFFFF}));
        continue;
      }
      const bool blank = c.Char == ' ' && (c.Font == 1 || c.Font == 3);
      if (blank || (c.Blink && look.blinkHidden)) {
        EXPECT_EQ(colors, std::set<QRgb>{look.background});
        continue;
      }
      ++written;
      const QRgb ink = rgb(look.text(c.Color));
      for (QRgb px : colors) EXPECT_TRUE(px == ink || px == look.background) << std::hex << px;
      EXPECT_TRUE(colors.count(ink)) << "no ink of colour " << c.Color;
    }
  }
  return written;
}

void save(const QImage& img, const char* name) {
  const char* dir = std::getenv("VOR_TEST_ARTIFACTS");
  if (!dir) return;
  ASSERT_TRUE(QDir().mkpath(dir));
  EXPECT_TRUE(img.save(QDir(dir).filePath(name)));
}

QImage grabOf(Ly2Display& d) { return d.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(Ly2DisplayScreenshot, ReferenceScreenInBothViewsAndEveryLook) {
  testsupport::ensureApp(testsupport::AppKind::Widgets);
  clock::ManualClock clock;
  clock::Clock::install(&clock);
  {
    Ly2Display d;
    drawReference(d);
    const Look table{[](std::int16_t i) { return kColorTable[static_cast<std::size_t>(i)]; }, qRgb(0, 0, 0)};

    const QImage full = grabOf(d);
    save(full, "ly2display-full.png");
    EXPECT_EQ(full.size(), QSize(80 * 14 + 4, 48 * 14 + 4));
    const int written = checkCells(d, full, table);
    // H0-H15, three variants of 16 pairs, the field without its space, the
    // graphics, the blinking run and its neighbour, the last line's words.
    EXPECT_EQ(written, 38 + 3 * 32 + 14 + 64 + 9 + 17);

    d.QuarterScreen();
    const QImage quarter = grabOf(d);
    save(quarter, "ly2display-quarter.png");
    // Half the full view's cells, with the same margins.
    EXPECT_EQ(quarter.size(), QSize((full.width() - 4) / 2 + 4, (full.height() - 4) / 2 + 4));
    EXPECT_EQ(checkCells(d, quarter, table), written);
    d.FullScreen();

    // The print colour map on white, as a screen print draws it.
    std::vector<values::Variant> map;
    for (int i = 0; i < 16; ++i) map.emplace_back(static_cast<std::int32_t>(0x100000 * (15 - i) + 0x000102 * i));
    d.LoadPrintColorMap(map);
    d.setUseColorMap(true);
    d.setBackColor(0xFFFFFF);
    d.RedrawScreen();
    checkCells(d, grabOf(d),
               {[&](std::int16_t i) { return d.PrintColorMap()[static_cast<std::size_t>(i)]; }, qRgb(255, 255, 255)});

    d.setUseColorMap(false);
    d.setBackColor(0x000000);
    d.setBlackAndWhite(true);
    d.RedrawScreen();
    checkCells(d, grabOf(d), {[](std::int16_t) { return 0xFFFFFFu; }, qRgb(0, 0, 0)});

    d.setBlackAndWhite(false);
    d.RedrawScreen();
    d.SetBlinkTimerEnabled(true);
    clock.advance(600ms);
    ASSERT_EQ(d.blinkTag(), "ON");
    checkCells(d, grabOf(d), {table.text, table.background, true});
  }
  clock::Clock::install(nullptr);
}

// An engineer drags over the reference screen with the mouse (saved as
// test-artifacts/ly2keys-selection.png): the selected cells show inverted,
// every other pixel as before.
TEST(Ly2KeysScreenshot, AnEngineersSelectionOverTheReferenceScreen) {
  testsupport::ensureApp(testsupport::AppKind::Widgets);
  clock::ManualClock clock;
  clock::Clock::install(&clock);
  {
    Ly2Display d;
    drawReference(d);
    d.setEngineerKB(true);
    d.UserHideCaret();
    const QImage before = grabOf(d);
    auto mouse = [&](QEvent::Type type, int col, int line, Qt::MouseButtons held) {
      const QPointF at(col * 14 + 9, line * 14 + 9);
      QMouseEvent e(type, at, d.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(&d, &e);
    };
    // From the reverse row across the colours, down to the graphics.
    mouse(QEvent::MouseButtonPress, 6, 2, Qt::LeftButton);
    mouse(QEvent::MouseMove, 30, 8, Qt::LeftButton);
    mouse(QEvent::MouseMove, 25, 11, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 25, 11, Qt::NoButton);
    d.UserHideCaret();  // the mouse-down placed it
    const QImage shot = grabOf(d);
    save(shot, "ly2keys-selection.png");
    ASSERT_TRUE(d.SelectionShown());
    const QRect block(6 * 14 + 2, 2 * 14 + 2, 20 * 14, 10 * 14);
    int insideChanged = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb now = shot.pixel(x, y) & 0xFFFFFF, was = before.pixel(x, y) & 0xFFFFFF;
        if (block.contains(x, y)) {
          ASSERT_EQ(now, was ^ 0xFFFFFF) << x << "," << y;
          ++insideChanged;
        } else {
          ASSERT_EQ(now, was) << x << "," << y;
        }
      }
    EXPECT_EQ(insideChanged, block.width() * block.height());
    // The inverted block no longer looks like its surroundings: black became
    // white.
    EXPECT_EQ(shot.pixel(block.left(), block.top()) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shot.pixel(block.left() - 1, block.top()) & 0xFFFFFF, 0x000000u);
  }
  clock::Clock::install(nullptr);
}

}  // namespace
}  // namespace vor::zandorview
