// The control's window: blinking on the process clock, the two views, the
// caret and SendRowCol, focus, persisted properties and the class table.
// Offscreen, on a manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QImage>

#include <chrono>
#include <functional>
#include <set>

#include "display_station/controls/zandorview/ly2_display.h"
#include "display_station/controls/zandorview/registration.h"
#include "display_station/controls/zandorview/tests/screen_support.h"
#include "platform/bus/class_table.h"
#include "platform/bus/error.h"
#include "platform/bus/in_process.h"
#include "platform/clock/clock.h"
#include "testing/support/app_support.h"

namespace vor::zandorview {
namespace {

using namespace std::chrono_literals;
using testing::put;

QImage picture(Ly2Display& d) { return d.grab().toImage().convertToFormat(QImage::Format_RGB32); }

using Cell = std::pair<int, int>;  // (column, line)

// The cells in which two pictures of the same view differ.
std::set<Cell> differingCells(const QImage& a, const QImage& b, int size) {
  std::set<Cell> cells;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) cells.insert({(x - kMargin) / size, (y - kMargin) / size});
  return cells;
}

bool onlyColor(const QImage& img, Cell cell, int size, QRgb color) {
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if ((img.pixel(cell.first * size + kMargin + x, cell.second * size + kMargin + y) & 0xFFFFFF) !=
          (color & 0xFFFFFF))
        return false;
  return true;
}

class Ly2DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ensureApp(testsupport::AppKind::Widgets);
    clock::Clock::install(&clock_);
  }
  void TearDown() override { clock::Clock::install(nullptr); }

  // Every display of a test is gone before the clock.
  clock::ManualClock clock_;
};

TEST_F(Ly2DisplayTest, BlinkingCellsAreHidden600msAndShown800ms) {
  Ly2Display d;
  d.UserHideCaret();
  put(d, 0x02, "plain text on line 4", 30, 4);
  put(d, 0x82, "ABC", 10, 4);  // blinking green
  put(d, 0x03, "D", 13, 4);    // its neighbour does not blink
  const QImage shown = picture(d);
  const std::set<Cell> group = {{10, 4}, {11, 4}, {12, 4}};
  auto expectHidden = [&] {
    const QImage now = picture(d);
    EXPECT_EQ(differingCells(shown, now, kFullCell), group);
    for (const Cell& c : group) EXPECT_TRUE(onlyColor(now, c, kFullCell, qRgb(0, 0, 0)));
    EXPECT_EQ(d.blinkTag(), "ON");
  };
  auto expectShown = [&] { EXPECT_EQ(picture(d), shown); };

  d.SetBlinkTimerEnabled(true);
  clock_.advance(599ms);
  expectShown();
  clock_.advance(1ms);
  expectHidden();
  clock_.advance(599ms);
  expectHidden();
  clock_.advance(1ms);
  expectShown();
  EXPECT_EQ(d.blinkTag(), "OFF");
  clock_.advance(799ms);
  expectShown();
  clock_.advance(1ms);
  expectHidden();

  // Cells that start blinking while the others are hidden show at once and
  // go with the next hiding tick.
  put(d, 0x84, "E", 20, 9);
  EXPECT_FALSE(onlyColor(picture(d), {20, 9}, kFullCell, qRgb(0, 0, 0)));
  clock_.advance(600ms);
  clock_.advance(800ms);
  EXPECT_TRUE(onlyColor(picture(d), {20, 9}, kFullCell, qRgb(0, 0, 0)));

  d.SetBlinkTimerEnabled(false);
  const QImage stopped = picture(d);
  clock_.advance(5s);
  EXPECT_EQ(picture(d), stopped);
}

TEST_F(Ly2DisplayTest, AScreenWithoutBlinkingCellsNeverChanges) {
  Ly2Display d;
  for (int line = 0; line < kLines; line += 3) put(d, static_cast<std::uint8_t>(line % 64), "no blinking here", 5, line);
  const QImage before = picture(d);
  d.SetBlinkTimerEnabled(true);
  for (int step = 0; step < 30; ++step) {
    clock_.advance(100ms);
    ASSERT_EQ(picture(d), before) << "after " << (step + 1) * 100 << " ms";
  }
  EXPECT_EQ(d.blinkTag(), "");
}

TEST_F(Ly2DisplayTest, QuarterScreenThenFullScreenKeepsEveryCell) {
  Ly2Display d;
  put(d, 0x02, "The quick brown fox", 0, 0);
  put(d, 0x2B, "LARGE REVERSE", 30, 20);
  put(d, 0xC5, "protected blinking", 60, 47);
  put(d, 0x91, "\xC2\xA0\xC2\xB0\xC3\x8F", 70, 10);  // graphics A0, B0, CF
  const auto cells = d.ScreenCells();
  const QImage full = picture(d);
  ASSERT_EQ(full.size(), QSize(80 * 14 + 4, 48 * 14 + 4));

  d.QuarterScreen();
  EXPECT_EQ(d.ScreenSize(), 7);
  EXPECT_TRUE(d.ScreenCells() == cells);
  const QImage quarter = picture(d);
  EXPECT_EQ(quarter.size(), QSize(80 * 7 + 4, 48 * 7 + 4));
  EXPECT_EQ(d.caret().kind, 3);

  d.FullScreen();
  EXPECT_EQ(d.ScreenSize(), 14);
  EXPECT_TRUE(d.ScreenCells() == cells);
  EXPECT_EQ(picture(d), full);
}

TEST_F(Ly2DisplayTest, SetCaretMovesTheCursorAndRaisesSendRowColUnlessNoFocus) {
  Ly2Display d;
  std::vector<Cell> rowCols;
  QObject::connect(&d, &Ly2Display::SendRowCol, [&](int row, int col) { rowCols.emplace_back(row, col); });
  d.setNoFocus(true);
  std::int32_t x = 5, y = 5;
  d.SetCaret(x, y);
  EXPECT_EQ(d.CursorCol(), 5);
  EXPECT_EQ(d.CursorLine(), 5);
  EXPECT_TRUE(rowCols.empty());

  d.setNoFocus(false);
  x = 6;
  y = 47;
  d.SetCaret(x, y);
  x = 99;  // defaults to the cursor's column
  y = 12;
  d.SetCaret(x, y);
  EXPECT_EQ(x, 6);
  EXPECT_EQ(rowCols, (std::vector<Cell>{{47, 6}, {12, 6}}));
  std::int32_t rx = -1, ry = -1;
  d.ReturnXandY(rx, ry);
  EXPECT_EQ(rx, 6);
  EXPECT_EQ(ry, 12);
  EXPECT_EQ(d.caret().x, 6 * 14 + 2);
  EXPECT_EQ(d.caret().y, 12 * 14 + 2);

  d.DisplayCaret();
  EXPECT_EQ(d.CursorCol(), 6);
  EXPECT_EQ(d.CursorLine(), 12);
  EXPECT_EQ(rowCols.size(), 3u);
}

TEST_F(Ly2DisplayTest, CaretKindFollowsProtectionAndView) {
  Ly2Display d;
  put(d, 0x42, "P", 20, 10);  // protected
  std::int32_t x = 19, y = 10;
  d.SetCaret(x, y);
  EXPECT_EQ(d.caret().kind, 1);
  x = 20;
  d.SetCaret(x, y);
  EXPECT_EQ(d.caret().kind, 2);
  d.QuarterScreen();
  EXPECT_EQ(d.caret().kind, 3);
  EXPECT_EQ(d.caret().x, 20 * 7 + 2);
  d.FullScreen();
  EXPECT_EQ(d.caret().kind, 2);

  // The caret is drawn over the cell and goes with UserHideCaret.
  const QImage with = picture(d);
  d.UserHideCaret();
  EXPECT_EQ(differingCells(with, picture(d), kFullCell), (std::set<Cell>{{20, 10}}));
  EXPECT_FALSE(d.caret().shown);
}

TEST_F(Ly2DisplayTest, FocusStartsBlinkingAndPlacesTheCaret) {
  Ly2Display d;
  int rowCols = 0;
  QObject::connect(&d, &Ly2Display::SendRowCol, [&](int, int) { ++rowCols; });
  d.UserHideCaret();
  EXPECT_FALSE(d.blinkTimerEnabled());
  QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(&d, &in);
  EXPECT_TRUE(d.blinkTimerEnabled());
  EXPECT_TRUE(d.caret().shown);
  EXPECT_EQ(rowCols, 1);
}

// --- persisted properties ------------------------------------------------------

struct Getter {
  const char* name;
  std::function<values::Variant(const Ly2Screen&)> get;
};

const std::vector<Getter>& getters() {
  static const std::vector<Getter> all = {
      {"OrqType", [](const Ly2Screen& s) { return values::Variant(s.OrqType()); }},
      {"ScreenSize", [](const Ly2Screen& s) { return values::Variant(s.ScreenSize()); }},
      {"KBColor", [](const Ly2Screen& s) { return values::Variant(s.KBColor()); }},
      {"CMDColor", [](const Ly2Screen& s) { return values::Variant(s.CMDColor()); }},
      {"KBfont", [](const Ly2Screen& s) { return values::Variant(s.KBfont()); }},
      {"CMDFont", [](const Ly2Screen& s) { return values::Variant(s.CMDFont()); }},
  };
  return all;
}

TEST_F(Ly2DisplayTest, PropertiesFromAnEmptyBagTakeTheDefaults) {
  QWidget form;
  form.setFont(QFont("DejaVu Sans", 9));
  auto* d = new Ly2Display(&form);
  // Values a loaded control must not keep.
  d->setOrqType(4);
  d->setKBColor(9);
  d->setCMDFont(3);
  d->setEditMode(true);
  d->setNoFocus(true);
  d->setFontSize(20);
  d->setForeColor(0xFF);
  d->setDrawMode(4);
  d->readProperties(MemoryPropertyBag());
  EXPECT_EQ(d->OrqType(), 2);
  EXPECT_EQ(d->ScreenSize(), 14);
  EXPECT_EQ(d->KBColor(), 2);
  EXPECT_EQ(d->CMDColor(), 2);
  EXPECT_EQ(d->KBfont(), 1);
  EXPECT_EQ(d->CMDFont(), 1);
  EXPECT_EQ(d->Lyr2KBType(), 0);
  EXPECT_EQ(d->FontSize(), 11.0f);
  EXPECT_EQ(d->ForeColor(), 0x80000012u);
  EXPECT_EQ(d->DrawWidth(), 1);
  EXPECT_EQ(d->DrawStyle(), 0);
  EXPECT_EQ(d->DrawMode(), 13);
  EXPECT_EQ(d->Font(), form.font().toString().toStdString());
  for (bool flag : {d->Protect(), d->Blinking(), d->Reverse(), d->LowIntensity(), d->LargeChars(), d->Insert(),
                    d->BlackAndWhite(), d->VRUp(), d->VRDown(), d->CMDBlinking(), d->CMDProtect(),
                    d->CMDLargeChars(), d->CMDReverse(), d->CMDLowIntensity(), d->EditMode(), d->EngineerKB(),
                    d->ShapeMove(), d->NoFocus(), d->RightToLeft()})
    EXPECT_FALSE(flag);
}

TEST_F(Ly2DisplayTest, SavingAndReloadingKeepsEveryEntryButFont) {
  Ly2Display saved;
  saved.setForeColor(0x123456);
  saved.setRightToLeft(true);
  saved.setDrawWidth(3);
  saved.setDrawStyle(2);
  saved.setDrawMode(7);
  saved.setProtect(true);
  saved.setBlinking(true);
  saved.setReverse(true);
  saved.setLowIntensity(true);
  saved.setLargeChars(true);
  saved.setInsert(true);
  saved.setKBfont(4);
  saved.setBlackAndWhite(true);
  saved.setVRUp(true);
  saved.setVRDown(true);
  saved.setFontObject("Saved Font,12");
  saved.setScreenSize(7);
  saved.setFontSize(9.5f);
  saved.setCMDBlinking(true);
  saved.setCMDProtect(true);
  saved.setCMDLargeChars(true);
  saved.setCMDReverse(true);
  saved.setCMDLowIntensity(true);
  saved.setCMDFont(3);
  saved.setKBColor(13);
  saved.setCMDColor(15);
  saved.setEditMode(true);
  saved.setEngineerKB(true);
  saved.setShapeMove(true);
  saved.setOrqType(4);
  saved.setLyr2KBType(3);
  saved.setNoFocus(true);
  MemoryPropertyBag bag;
  saved.writeProperties(bag);

  std::vector<std::string> names;
  for (const auto& [name, value] : bag.entries()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "ForeColor", "RightToLeft", "DrawWidth", "DrawStyle", "DrawMode", "Protect", "Blinking",
                       "Reverse", "LowIntensity", "LargeChars", "Insert", "KBfont", "BlackAndWhite", "VRUp",
                       "VRDown", "ScreenSize", "FontSize", "CMDBlinking", "CMDProtect", "CMDLargeChars",
                       "CMDReverse", "CMDLowIntensity", "CMDFont", "KBColor", "CMDColor", "EditMode",
                       "EngineerKB", "ShapeMove", "OrqType", "Lyr2KBType", "NoFocus"}));

  Ly2Display loaded;
  loaded.readProperties(bag, "Ambient Font,8");
  MemoryPropertyBag again;
  loaded.writeProperties(again);
  EXPECT_EQ(again.entries(), bag.entries());
  EXPECT_EQ(loaded.Font(), "Ambient Font,8");
  EXPECT_EQ(loaded.ForeColor(), 0x123456u);
  EXPECT_EQ(loaded.FontSize(), 9.5f);
}

TEST_F(Ly2DisplayTest, PersistedValuesOfTheWrongTypeOrRangeKeepTheCurrentValue) {
  struct Case {
    const char* entry;
    values::Variant value;
    const char* error;
  };
  const Case cases[] = {
      {"CMDColor", values::Variant(std::int16_t{16}), "Display.Initialize Invalid property value (CMDColor)   Number: 380"},
      {"KBColor", values::Variant(std::int16_t{-2}), "Display.Initialize Invalid property value (KBColor)   Number: 380"},
      {"KBfont", values::Variant(std::int16_t{0}), "Display.Initialize Invalid property value (KBfont)   Number: 380"},
      {"CMDFont", values::Variant("5"), "Display.Initialize Invalid property value (CMDFont)   Number: 380"},
      {"ScreenSize", values::Variant(std::int16_t{28}), "Display.Initialize Invalid property value (ScreenSize)   Number: 380"},
      {"OrqType", values::Variant("four"), "Display.Initialize Type mismatch   Number: 13"},
      {"CMDColor", values::Variant::null(), "Display.Initialize A Null value cannot be used here   Number: 94"},
      {"KBColor", values::Variant(std::int32_t{70000}),
       "Display.Initialize The value is out of range for its type   Number: 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Ly2Display d;
    std::vector<std::string> errors;
    QObject::connect(&d, &Ly2Display::LogError, [&](const QString& text) { errors.push_back(text.toStdString()); });
    d.setOrqType(3);
    d.setScreenSize(7);
    d.setKBColor(5);
    d.setCMDColor(6);
    d.setKBfont(2);
    d.setCMDFont(4);
    std::vector<values::Variant> before;
    for (const Getter& g : getters()) before.push_back(g.get(d));
    MemoryPropertyBag bag;
    bag.WriteProperty(c.entry, c.value);
    d.readProperties(bag, "");
    EXPECT_THAT(errors, ::testing::ElementsAre(c.error));
    for (std::size_t i = 0; i < getters().size(); ++i) {
      if (getters()[i].name == std::string(c.entry)) {
        EXPECT_EQ(getters()[i].get(d), before[i]);
      }
    }
  }
}

TEST_F(Ly2DisplayTest, EntersTheClassTableAndIsCreatedThroughIt) {
  offerClass();
  EXPECT_THROW(bus::createInProcess<Ly2Display>("Zandorview.Ly2Display"), bus::Error);
  registerServer();
  const auto entry = bus::ClassTable::find("Zandorview.Ly2Display");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->clsid, "{13055087-1A9C-4D66-98CF-D15F1FDED915}");
  EXPECT_EQ(entry->kind, bus::ClassKind::InProcess);
  for (const char* id : {"Zandorview.Ly2Display", "{13055087-1a9c-4d66-98cf-d15f1fded915}"}) {
    auto control = bus::createInProcess<Ly2Display>(id);
    ASSERT_TRUE(control) << id;
    EXPECT_EQ(control->ScreenSize(), 14);
  }
  {
    // A control placed on a window goes with it; the reference left over
    // then deletes nothing.
    auto control = bus::createInProcess<Ly2Display>("Zandorview.Ly2Display");
    auto* form = new QWidget;
    control->setParent(form);
    delete form;
  }
  EXPECT_TRUE(unregisterServer());
  try {
    bus::createInProcess<Ly2Display>("Zandorview.Ly2Display");
    ADD_FAILURE() << "created after unregistration";
  } catch (const bus::Error& e) {
    EXPECT_EQ(e.number(), 429);
  }
}

}  // namespace
}  // namespace vor::zandorview
