/*
 * Writes a window grab to the folder the environment names, and tallies the pixels of part of a
 * grab by colour.
 */
#include "testing/support/screenshot.h"

#include <QDir>
#include <QString>

#include <cstdlib>

namespace vor::testsupport {

bool saveScreenshot(const QImage& shot, const char* fileName) {
  const char* artifacts = std::getenv("VOR_TEST_ARTIFACTS");
  // No folder named means nothing to save, which counts as success, so a test can assert the
  // result in either kind of run.
  if (!artifacts) return true;
  const QString dir = QString::fromLocal8Bit(artifacts);
  QDir().mkpath(dir);
  return shot.save(dir + QLatin1Char('/') + QLatin1String(fileName));
}

ColourCount countColours(const QImage& shot, const QRect& area, const QColor& background, const QColor& text) {
  ColourCount n;
  // For a wanted 200, values from 145 to 255 match.
  auto near = [](int a, int b) { return std::abs(a - b) <= 55; };
  for (int y = area.top(); y < area.bottom(); ++y)
    for (int x = area.left(); x < area.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      n.background += c == background;
      n.text += near(c.red(), text.red()) && near(c.green(), text.green()) && near(c.blue(), text.blue());
    }
  return n;
}

}  // namespace vor::testsupport
