/*
 * Works out where the controls of both windows go by arithmetic alone, keeping no state between
 * calls. LoadPanes builds the first pane layout; ResizePanes and DragBar take the latest one by
 * value and return a changed copy, so the caller has to store each result and pass it to the next
 * call. Sizes go through setIfValid, so a window too small for a pane leaves that pane's former
 * size, which is zero during the load.
 */
#include "tools/harrox/window_layout.h"

#include <cmath>

namespace vor::harrox {

namespace {

constexpr double kPaneLeft = 20;
constexpr double kWidthMargin = 140;
constexpr double kMessageHeight = 3200;
constexpr double kUpperMargin = 1400;

// The lower pane's height as the load and a drag give it, and as a resize
// gives it (ten twips less).
constexpr double kLowerMargin = 700;
constexpr double kResizeLowerMargin = 710;

// A size the control takes: none below zero.
void setIfValid(double& field, double value) {
  if (value >= 0) field = value;
}

}  // namespace

PaneLayout LoadPanes(double windowWidth, double windowHeight) {
  PaneLayout p;
  const double width = windowWidth - kWidthMargin;
  p.message = {kPaneLeft, 0, 0, kMessageHeight};
  setIfValid(p.message.width, width);
  p.bar = {kPaneLeft, p.message.height, 0, kBarHeight};
  setIfValid(p.bar.width, width);
  p.errors = {kPaneLeft, p.bar.top + p.bar.height, 0, 0};
  setIfValid(p.errors.width, width);
  setIfValid(p.errors.height, windowHeight - p.message.height - p.bar.height - kLowerMargin);
  p.barLower = kBarLowerLimit;
  p.barUpper = windowHeight - kUpperMargin;
  return p;
}

PaneLayout ResizePanes(PaneLayout p, double windowWidth, double windowHeight) {
  const double width = windowWidth - kWidthMargin;
  setIfValid(p.message.width, width);
  setIfValid(p.errors.width, width);
  setIfValid(p.errors.height, windowHeight - p.message.height - p.bar.height - kResizeLowerMargin);
  // Copied from the upper pane rather than from `width`, so a width refused above is refused for
  // the bar too.
  p.bar.width = p.message.width;
  p.bar.top = p.message.height;
  p.errors.top = p.bar.top + p.bar.height;
  return p;
}

PaneLayout DragBar(PaneLayout p, double windowHeight, double mouseY) {
  p.barUpper = windowHeight - kUpperMargin;
  const double top = std::round(p.bar.top + mouseY);
  // With a window height of 6000 the upper limit is 4600: from top 3200, a mouseY of 100.4 moves
  // the bar to 3300, while 1400 gives exactly 4600 and leaves it where it was.
  if (top > p.barLower && top < p.barUpper) p.bar.top = top;
  setIfValid(p.message.height, p.bar.top);
  p.errors.top = p.bar.top + p.bar.height;
  setIfValid(p.errors.height, windowHeight - p.message.height - p.bar.height - kLowerMargin);
  return p;
}

ProgressLayout LayoutProgress(double windowWidth, double windowHeight, double exitWidth) {
  ProgressLayout l;
  l.boxes = {2325, 150, windowWidth - 2500, windowHeight - 1500};
  l.buttonTop = windowHeight - 1230;
  l.exitLeft = windowWidth - exitWidth - 200;
  l.detailLeft = l.exitLeft - exitWidth - 20;
  return l;
}

}  // namespace vor::harrox
