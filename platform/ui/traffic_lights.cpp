/*
 * Draws a three-lamp status frame and matching window icons from one integer state.
 * SetTrafficLights passes the state to the frame, which recolours its lamps through
 * StatusLamp::colorFor, and only then looks up a window icon in the given plan. A state the frame
 * rejects changes neither lamps nor window.
 */
#include "platform/ui/traffic_lights.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>

#include "platform/ui/status_lamp.h"

namespace vor::ui {
namespace {

QIcon lampIcon(const QColor& colour) {
  QPixmap pixmap(32, 32);
  // A new pixmap's contents are undefined, so without this the corners outside the rounded square
  // could show garbage.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 40, 40));
  p.drawRoundedRect(0, 0, 32, 32, 6, 6);
  p.setBrush(colour);
  p.drawEllipse(6, 6, 20, 20);
  return QIcon(pixmap);
}

}  // namespace

LampShape::LampShape(const QString& name, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  setFixedSize(16, 16);
}

void LampShape::setFillColor(const QColor& c) {
  // An unchanged colour schedules no repaint, so setting the same state repeatedly costs little.
  if (c == fill_) return;
  fill_ = c;
  update();
}

void LampShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(20, 20, 20));
  p.setBrush(fill_);
  // The inset leaves room for the outline: the 16 by 16 widget gets a 14 by 14 circle.
  p.drawEllipse(rect().adjusted(1, 1, -1, -1));
}

TrafficLights::TrafficLights(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("TrafficFrame"));
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(3, 2, 3, 2);
  row->setSpacing(3);
  red_ = new LampShape(QStringLiteral("RedLite"), this);
  yellow_ = new LampShape(QStringLiteral("YellowLite"), this);
  green_ = new LampShape(QStringLiteral("GreenLite"), this);
  for (LampShape* l : {red_, yellow_, green_}) row->addWidget(l);
  // Must follow the creation of all three lamps, since setLamps dereferences each.
  setLamps(StatusLamp::Dark);
}

bool TrafficLights::setLamps(int state) {
  if (state < StatusLamp::Connected || state > StatusLamp::Dark) return false;
  green_->setFillColor(StatusLamp::colorFor(state, StatusLamp::Green));
  yellow_->setFillColor(StatusLamp::colorFor(state, StatusLamp::Yellow));
  red_->setFillColor(StatusLamp::colorFor(state, StatusLamp::Red));
  return true;
}

QIcon connectedIcon() {
  // Built on the first call rather than at program start, because a QPixmap needs the application
  // object to exist.
  static const QIcon icon = lampIcon(QColor(0, 255, 0));
  return icon;
}

QIcon notConnectedIcon() {
  static const QIcon icon = lampIcon(QColor(255, 0, 0));
  return icon;
}

QIcon pendingIcon() {
  static const QIcon icon = lampIcon(QColor(255, 255, 0));
  return icon;
}

const IconPlan& IconPlan::stations() {
  static const IconPlan plan = [] {
    IconPlan p;
    p.icons[1] = connectedIcon();
    p.icons[2] = notConnectedIcon();
    return p;
  }();
  return plan;
}

bool SetTrafficLights(int state, TrafficLights& lights, QWidget* window, const IconPlan& plan) {
  // This range check must come before the state is used as an index below.
  if (!lights.setLamps(state)) return false;
  const auto& icon = plan.icons[static_cast<std::size_t>(state)];
  // A state without an icon in the plan, or a null window, still succeeds; the window keeps its
  // earlier icon and property.
  if (icon && window) {
    window->setWindowIcon(*icon);
    window->setProperty("trafficIcon", state);
  }
  return true;
}

}  // namespace vor::ui
