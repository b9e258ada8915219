/*
 * Keeps one state number and derives each lamp's colour from it when painting, so a change needs
 * only a repaint.
 */
#include "platform/ui/status_lamp.h"

#include <QPainter>

namespace vor::ui {
namespace {

// 16-pixel lamps, 2 pixels apart, on a 62 by 20 background.
constexpr int kLampDiameter = 16;
constexpr int kLampGap = 2;
constexpr int kLampMargin = 2;

}  // namespace

StatusLamp::StatusLamp(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("StatusLamp"));
}

bool StatusLamp::setState(int state) {
  if (state < Connected || state > Dark) return false;
  // An unchanged state still returns true but schedules no repaint.
  if (state != state_) {
    state_ = state;
    update();
  }
  return true;
}

QColor StatusLamp::colorFor(int state, Lamp lamp) {
  // Each lamp lights for exactly one state, so Dark leaves all three dim.
  switch (lamp) {
    case Red: return state == Error ? QColor(255, 0, 0) : QColor(85, 0, 0);
    case Yellow: return state == Pending ? QColor(255, 255, 0) : QColor(85, 85, 0);
    default: return state == Connected ? QColor(0, 255, 0) : QColor(0, 85, 0);
  }
}

QSize StatusLamp::sizeHint() const {
  // Width 6 + 48 + 4 + 4 = 62, height 16 + 4 = 20.
  return {6 + 3 * kLampDiameter + 2 * kLampGap + 2 * kLampMargin, kLampDiameter + 2 * kLampMargin};
}

void StatusLamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The lamps start at x 6, 24 and 42.
  int x = 6;
  for (Lamp lamp : {Red, Yellow, Green}) {
    p.setBrush(lampColor(lamp));
    p.drawEllipse(x, kLampMargin, kLampDiameter, kLampDiameter);
    x += kLampDiameter + kLampGap;
  }
}

}  // namespace vor::ui
