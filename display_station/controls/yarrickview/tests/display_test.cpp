// The Lyr1 screen control as a window: one screen drawn in the three views
// and checked cell by cell, the screenshots of the views, the focus's
// background colour, the bell and the control's events.
#include <QApplication>
#include <QMetaProperty>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_station/controls/yarrickview/dispids.h"
#include "display_station/controls/yarrickview/lyr1_display.h"
#include "testing/support/app_support.h"
#include "testing/support/screenshot.h"

namespace vor::yarrickview {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The application base comes before the member d because bases are constructed before members, and
// a QWidget needs a running QApplication.
class Lyr1DisplayTest : private testsupport::AppFirst<>, public ::testing::Test {
 protected:
  void feed(const std::string& block, bool kb = false) {
    const Bytes b(block.begin(), block.end());
    d.ProcessInput(b, static_cast<std::int32_t>(b.size()), kb, false);
  }

  // A screen of host lines with keyboard cells among them: the station's
  // colours, red keyboard text, green host text.
  void fillScreen() {
    // The low byte is red and the high byte blue, the reverse of the usual RRGGBB notation.
    d.setKBColor(0x0000FF);
    d.setCMDColor(0x00FF00);
    feed("SYSTEM READY 0123456789 #@ ABCDEFGHIJKLMNOPQRSTUVWXYZ\n");
    feed("KEYED", true);
    feed(" HOST AFTER KEYS\n");
    std::string alternating;
    for (int col = 0; col < 80; ++col) alternating.push_back(static_cast<char>('A' + col % 26));
    for (int col = 0; col < 80; ++col) {
      const Bytes b{static_cast<std::uint8_t>(alternating[static_cast<std::size_t>(col)])};
      d.ProcessInput(b, 1, col % 2 == 1, false);
    }
    for (int line = 3; line < 48; line += 4) {
      std::string text = "LINE " + std::to_string(line) + " MW";
      feed("\x0b");
      for (int i = 0; i < line; ++i) feed("\n");
      feed(text + "\x03");
    }
    feed("\x0b");
    for (int i = 0; i < 47; ++i) feed("\n");
    feed(std::string(80, 'W'));
  }

  enum class Ink { None, Host, Keyboard };
  // One channel must be strong and the other two weak; faint edge pixels and mixed colours count
  // as no ink.
  static Ink inkOf(QRgb p) {
    if (qGreen(p) >= 80 && qRed(p) < 40 && qBlue(p) < 40) return Ink::Host;
    if (qRed(p) >= 80 && qGreen(p) < 40 && qBlue(p) < 40) return Ink::Keyboard;
    return Ink::None;
  }

  // Every cell: a drawn character shows ink of its colour and none of the
  // other inside its cell; a blank shows no ink.
  void checkCells(const QImage& img) {
    const int cw = d.CellWidth(), lh = d.LineHeight();
    int drawn = 0;
    for (int line = 0; line < 48; ++line)
      for (int col = 0; col < 80; ++col) {
        const Ly1Cell& c = d.cell(col, line);
        int own = 0, other = 0;
        const int x0 = col * cw + kLeftMargin, y0 = line * lh + kTopMargin;
        // The first and last pixel column of a cell are left out, so a glyph touching its border
        // is not counted against a neighbour.
        for (int y = y0; y < y0 + lh; ++y)
          for (int x = x0 + 1; x < x0 + cw - 1; ++x) {
            const Ink ink = inkOf(img.pixel(x, y));
            if (ink == Ink::None) continue;
            // For a blank cell this condition fails whatever the ink, so leftovers of an earlier
            // drawing are counted as foreign.
            if (c.Char != ' ' && ink == (c.Attr ? Ink::Keyboard : Ink::Host)) ++own;
            else ++other;
          }
        if (c.Char != ' ') {
          ++drawn;
          // A failed ASSERT leaves checkCells but not the test that called it, so the remaining
          // steps and views still run.
          ASSERT_GT(own, 0) << "no ink in cell " << col << "," << line << " '" << c.Char << "'";
        }
        ASSERT_EQ(other, 0) << "foreign ink in cell " << col << "," << line << " '" << c.Char << "'";
      }
    // Keeps the check from passing on an empty screen. The texts of fillScreen come to 49 + 18 +
    // 80 + 86 + 80 = 313 non-blank cells.
    EXPECT_GT(drawn, 300);
  }

  Lyr1_Display d;
};

// The screen is filled once, in the largest view, and then just switched, so the other views must
// redraw it from the stored cells.
TEST_F(Lyr1DisplayTest, OneScreenInTheThreeViewsCellByCell) {
  struct View {
    void (Ly1Screen::*set)();
    const char* file;
    int cellWidth, lineHeight;
  };
  d.SetViewMaximized();
  fillScreen();
  for (const View v : {View{&Ly1Screen::SetViewMaximized, "lyr1-wire-max.png", 14, 24},
                       View{&Ly1Screen::SetViewMidsized, "lyr1-wire-mid.png", 10, 16},
                       View{&Ly1Screen::SetViewQtrsized, "lyr1-wire-qtr.png", 7, 12}}) {
    SCOPED_TRACE(v.file);
    (d.*v.set)();
    const QImage& img = d.image();
    // In the largest view that is 80 * 14 + 8 = 1128 by 48 * 24 + 4 = 1156 pixels.
    ASSERT_EQ(img.size(), QSize(80 * v.cellWidth + 8, 48 * v.lineHeight + 4));
    checkCells(img);
    // The window shows the image as it is.
    const QImage shot = d.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.size(), img.size());
    EXPECT_TRUE(testsupport::saveScreenshot(shot, v.file));
    const QRect area(0, 0, shot.width(), shot.height());
    EXPECT_GT(testsupport::countColours(shot, area, Qt::black, QColor(0, 255, 0)).text, 1000);
    EXPECT_GT(testsupport::distinctColours(shot, area, 3), 2);
  }
}

TEST_F(Lyr1DisplayTest, TheFocusGivesTheBackgroundColourAndKeepsTheText) {
  d.SetViewMidsized();
  feed("ON BLUE");
  d.setBackGndColor(0xFF0000);  // blue
  d.EnterFocus();
  EXPECT_EQ(d.BackColor(), 0xFF0000u);
  const QImage& img = d.image();
  // A pixel near the bottom right corner, away from the text, shows the background alone.
  EXPECT_EQ(img.pixel(img.width() - 2, img.height() - 2), qRgb(0, 0, 255));
  int green = 0;
  // The seven characters of "ON BLUE" at 10 pixels each, 70 in all, by one line of 16.
  for (int y = 2; y < 18; ++y)
    for (int x = 4; x < 74; ++x) green += qGreen(img.pixel(x, y)) > 150 ? 1 : 0;
  EXPECT_GT(green, 20);
  EXPECT_TRUE(d.caret().exists);
  EXPECT_EQ(d.caret().height, 12);
}

TEST_F(Lyr1DisplayTest, BellEventsAndRefreshes) {
  d.SetViewQtrsized();
  QSignalSpy items(&d, &Lyr1_Display::ItemToProcess);
  QSignalSpy sends(&d, &Lyr1_Display::SendDataToForm);
  QSignalSpy yellow(&d, &Lyr1_Display::LightYellow);
  QSignalSpy errors(&d, &Lyr1_Display::LogError);
  feed("\x07");
  EXPECT_EQ(d.bells(), 1);
  // With this window state the second bell must stay silent, so the count remains 1.
  d.setWindowState(1);
  feed("\x07");
  EXPECT_EQ(d.bells(), 1);
  const Bytes b{'O', 'K', '\n', 'R', 'E', 17, 'X'};
  d.ProcessInput(b, 7, false, true);
  // The line feed completes one item, padded to the 80 columns; the characters behind it have no
  // line end and raise none.
  ASSERT_EQ(items.count(), 1);
  EXPECT_EQ(items.at(0).at(0).toString(), QString("OK").leftJustified(80));
  ASSERT_EQ(sends.count(), 1);
  EXPECT_EQ(sends.at(0).at(1).toInt(), 7);
  EXPECT_EQ(yellow.count(), 1);
  // A count of 8 for 7 bytes must end as a logged error and not as an exception reaching the
  // caller.
  d.ProcessInput(b, 8, false, true);
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.at(0).at(0).toString(), "Display.ProcessInput The index is out of range   Number: 9");
}

// The window and drawing surface handles, read by member name as a
// container that binds late reads them: read-only, the same for the life of
// the control, and distinct between two controls.
TEST(Lyr1DisplayHandles, HwndAndHdcAnswerByName) {
  // This test has no fixture, so the application must be made before the two widgets.
  testsupport::ensureApp(testsupport::AppKind::Widgets);
  Lyr1_Display first, second;
  auto read = [](QObject& control, const char* member) {
    const QMetaObject* meta = control.metaObject();
    const int at = meta->indexOfProperty(member);
    EXPECT_GE(at, 0) << member;
    // The lambda returns a value, which rules out ASSERT; the invalid QVariant makes the caller's
    // ASSERT stop instead.
    if (at < 0) return QVariant();
    EXPECT_FALSE(meta->property(at).isWritable()) << member;
    return meta->property(at).read(&control);
  };
  // The members the dispatch IDs name.
  const std::pair<std::int32_t, const char*> members[] = {{dispid::hwnd, "hwnd"}, {dispid::hdc, "hdc"}};
  EXPECT_EQ(dispid::hwnd, 0x68030002);
  EXPECT_EQ(dispid::hdc, 0x68030001);
  for (const auto& [id, name] : members) {
    SCOPED_TRACE(name);
    const QVariant a = read(first, name), b = read(second, name);
    ASSERT_TRUE(a.isValid() && b.isValid());
    EXPECT_NE(a.toInt(), 0);
    EXPECT_NE(a.toInt(), b.toInt());
    EXPECT_EQ(read(first, name).toInt(), a.toInt());
    // setProperty also answers false for a name that is not declared, which is why read checks the
    // property's index first.
    EXPECT_FALSE(first.setProperty(name, a.toInt() + 1));
    EXPECT_EQ(read(first, name).toInt(), a.toInt());
  }
  EXPECT_EQ(read(first, "hwnd").toInt(), first.hwnd());
  EXPECT_EQ(read(first, "hdc").toInt(), first.hdc());
}

}  // namespace
}  // namespace vor::yarrickview
