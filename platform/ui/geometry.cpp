/*
 * Converts between Qt's pixel geometry and twips, and carries window placements to and from the
 * settings store. placementOf adds the window frame to the client rectangle and applyPlacement
 * takes it off again, so the two mirror each other. savePlacement and loadPlacement do the same
 * for text: numbers are written and parsed without regard to locale. No state is kept between
 * calls.
 */
#include "platform/ui/geometry.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QWidget>

#include <charconv>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/settings/user_settings.h"
#include "platform/values/twips.h"

namespace vor::ui {
namespace {

QSize screenPixels() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().size() : QSize();
}

// The frame the window system adds around a window's client area; none
// before the window is shown, or on a platform without decorations.
QMargins frameMargins(const QWidget& w) {
  // Each margin is the gap between frame and client on that side. QRect's right() and bottom() lie
  // one pixel inside the true edge, but on both rectangles, so the differences come out exact.
  const QRect frame = w.frameGeometry();
  const QRect client = w.geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

std::optional<double> numberSetting(std::string_view app, std::string_view section, std::string_view key) {
  const std::string text = settings::readUserSetting(app, section, key);
  double v = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  // The whole text must be a number: "120" is taken, while "120px" stops before the end and counts
  // as no value, as does an empty text.
  if (r.ec != std::errc() || r.ptr != end || text.empty()) return std::nullopt;
  return v;
}

// fmt writes the shortest text that reads back as the same double, with a point whatever the
// locale, which is what from_chars expects.
std::string numberText(double v) { return fmt::format("{}", v); }

}  // namespace

double screenWidthTwips() { return values::twipsFromPixels(screenPixels().width()); }
double screenHeightTwips() { return values::twipsFromPixels(screenPixels().height()); }

void setColumnWidthTwips(QHeaderView& header, int column, double twips) {
  // A negative width counts as 0; 300 twips become 20 pixels.
  const int pixels = std::max(0, values::pixelsFromTwips(twips));
  // The list view took any width; the header's style minimum would widen a
  // narrow column.
  if (pixels > 0 && pixels < header.minimumSectionSize()) header.setMinimumSectionSize(pixels);
  // The lowered minimum belongs to the whole header and stays in force after this call, so other
  // columns can then be narrowed as far too.
  header.resizeSection(column, pixels);
}

double columnWidthTwips(const QHeaderView& header, int column) {
  // Widths come back in whole pixels, so a width set as 310 twips does not read back as 310.
  return values::twipsFromPixels(header.sectionSize(column));
}

Placement placementOf(const QWidget& window) {
  Placement p;
  const QMargins m = frameMargins(window);
  // normalGeometry() is the client rectangle the window returns to.
  QRect client = window.isMinimized() || window.isMaximized() ? window.normalGeometry() : window.geometry();
  // Falls back to the present rectangle when there is no normal geometry to return to.
  if (client.isEmpty()) client = window.geometry();
  const QRect outer = client.marginsAdded(m);
  p.left = values::twipsFromPixels(outer.x());
  p.top = values::twipsFromPixels(outer.y());
  p.width = values::twipsFromPixels(outer.width());
  p.height = values::twipsFromPixels(outer.height());
  // Minimized is tested first, so a window that is both minimized and maximized is stored as
  // minimized.
  p.windowState = window.isMinimized() ? kWindowMinimized : window.isMaximized() ? kWindowMaximized : kWindowNormal;
  return p;
}

void applyPlacement(QWidget& window, const Placement& placement) {
  const QMargins m = frameMargins(window);
  // The window must leave both states before it is moved and sized, so that the numbers apply to
  // its normal rectangle. Other state flags are kept.
  window.setWindowState(window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
  // move() places the frame; resize() sizes the client area.
  window.move(values::pixelsFromTwips(placement.left), values::pixelsFromTwips(placement.top));
  // The stored size includes the frame: 6000 twips are 400 pixels, and with 4 pixels of frame on
  // either side the client gets 392. A size smaller than the frame ends at 0.
  window.resize(std::max(0, values::pixelsFromTwips(placement.width) - m.left() - m.right()),
                std::max(0, values::pixelsFromTwips(placement.height) - m.top() - m.bottom()));
  // The state comes last, so the rectangle just set is the one the window returns to. Normal needs
  // no step, as both flags are already cleared.
  if (placement.windowState == kWindowMinimized) window.setWindowState(window.windowState() | Qt::WindowMinimized);
  else if (placement.windowState == kWindowMaximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

long savePlacement(const Placement& placement, std::string_view app, std::string_view section) {
  const std::pair<std::string_view, std::string> values[] = {
      {"Left", numberText(placement.left)},
      {"Top", numberText(placement.top)},
      {"Width", numberText(placement.width)},
      {"Height", numberText(placement.height)},
      {"WindowState", std::to_string(placement.windowState)},
  };
  long first = settings::kSuccess;
  for (const auto& [key, text] : values) {
    const long r = settings::writeUserSetting(app, section, key, text);
    // A failure does not stop the loop; the remaining keys are still written. Results 0, 5, 0, 7,
    // 0 give 5.
    if (first == settings::kSuccess) first = r;
  }
  return first;
}

Placement loadPlacement(std::string_view app, std::string_view section, const Placement& defaults) {
  Placement p = defaults;
  // Each key falls back by itself, so one bad number does not discard the others.
  p.left = numberSetting(app, section, "Left").value_or(defaults.left);
  p.top = numberSetting(app, section, "Top").value_or(defaults.top);
  p.width = numberSetting(app, section, "Width").value_or(defaults.width);
  p.height = numberSetting(app, section, "Height").value_or(defaults.height);
  const auto state = numberSetting(app, section, "WindowState");
  // Compared as doubles before the cast: "1.0" counts as minimized, while "1.5" or "3" leaves the
  // default state.
  if (state && (*state == kWindowNormal || *state == kWindowMinimized || *state == kWindowMaximized)) {
    p.windowState = static_cast<int>(*state);
  }
  return p;
}

}  // namespace vor::ui
