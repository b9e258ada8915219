// Window geometry in twips, the suite's unit (15 per pixel; conversions in
// platform/values/twips.h): the screen's size, list view column widths, and a
// window's placement saved to and restored from the per-user settings.
#pragma once

#include <string_view>

class QHeaderView;
class QWidget;

namespace vor::ui {

// The width and height of the primary screen.
double screenWidthTwips();
double screenHeightTwips();

// List view (report view) column widths: a QTreeView's or QTableView's
// header.
void setColumnWidthTwips(QHeaderView& header, int column, double twips);
double columnWidthTwips(const QHeaderView& header, int column);

// A window's state, as placements store it.
inline constexpr int kWindowNormal = 0;
inline constexpr int kWindowMinimized = 1;
inline constexpr int kWindowMaximized = 2;

// A window's outer position and size in twips (frame included, as the
// stored placements keep it) and its state. For a minimized or
// maximized window the position and size are those it returns to.
struct Placement {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  int windowState = kWindowNormal;
  bool operator==(const Placement&) const = default;
};

Placement placementOf(const QWidget& window);
// Moves and sizes the window, then gives it the state.
void applyPlacement(QWidget& window, const Placement& placement);

// The placement through the per-user settings store: keys "Left", "Top",
// "Width", "Height" and "WindowState" of (app, section), numbers as text.
// loadPlacement takes each missing or non-numeric key from `defaults`; the
// programs' own corrections (a window off the screen) are theirs to apply.
// savePlacement gives the settings store's result number (0 when all five
// were written, else the first failure's).
long savePlacement(const Placement& placement, std::string_view app, std::string_view section);
Placement loadPlacement(std::string_view app, std::string_view section, const Placement& defaults);

}  // namespace vor::ui
