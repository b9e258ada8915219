// Where the controls of the tool's two windows go, in twips (the forms' unit,
// 15 per pixel), from the window's outer size: the main window's two log
// panes with the bar between them, which the operator drags, and the
// progress window's boxes and buttons.
#pragma once

#include <optional>

namespace vor::harrox {

struct TwipsRect {
  double left = 0, top = 0, width = 0, height = 0;
  bool operator==(const TwipsRect&) const = default;
};

// frmHarrox: txtMessage above, SplitterBar, txtErrorMsgs below.
struct PaneLayout {
  TwipsRect message, bar, errors;
  double barLower = 0, barUpper = 0;  // where the bar may be dragged (exclusive limits)
  bool operator==(const PaneLayout&) const = default;
};

inline constexpr double kMainClientWidth = 7935;   // the client area when first shown
inline constexpr double kMainClientHeight = 4425;
inline constexpr double kBarHeight = 90;
inline constexpr double kBarLowerLimit = 500;

// The layout of the window's load.
PaneLayout LoadPanes(double windowWidth, double windowHeight);
// After a resize: widths from the window, the lower pane below the bar. A
// step that would give a size below zero is left out (the control keeps
// that value).
PaneLayout ResizePanes(PaneLayout panes, double windowWidth, double windowHeight);
// The bar dragged with the left button held, the mouse `mouseY` twips below
// the bar's top (negative above it): the bar moves when its new top lies
// strictly between the limits; the panes follow the bar either way.
PaneLayout DragBar(PaneLayout panes, double windowHeight, double mouseY);

// frmInstallMessage: the two log boxes (same place) and the buttons.
struct ProgressLayout {
  TwipsRect boxes;
  double buttonTop = 0;
  double exitLeft = 0;    // cmdExit ("Continue")
  double detailLeft = 0;  // cmdDetail
  bool operator==(const ProgressLayout&) const = default;
};
inline constexpr double kProgressMinWidth = 7170;
inline constexpr double kProgressMinHeight = 3735;
// `exitWidth` is the width of cmdExit.
ProgressLayout LayoutProgress(double windowWidth, double windowHeight, double exitWidth);

}  // namespace vor::harrox
