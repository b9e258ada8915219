// Screenshot tests of the programs' windows: saving the grab where the test
// run keeps its artifacts, and counting the pixels of a log box that show
// its background and its text colour.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

namespace vor::testsupport {

// Saves `shot` as $VOR_TEST_ARTIFACTS/<fileName> when the run keeps
// artifacts; false only when that save failed.
bool saveScreenshot(const QImage& shot, const char* fileName);

// In `area` of `shot`: pixels exactly of `background`, and pixels close to
// `text` (each channel within 55), as antialiased text leaves them.
struct ColourCount {
  int background = 0;
  int text = 0;
};
ColourCount countColours(const QImage& shot, const QRect& area, const QColor& background, const QColor& text);

}  // namespace vor::testsupport
