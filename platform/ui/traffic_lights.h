// The traffic lights of the emulation windows: three filled shapes in a
// frame (GreenLite, YellowLite, RedLite in TrafficFrame) and the window
// icon, set together by state: 1 connected, 2 error or not connected,
// 3 pending, 4 all dark (the colours of StatusLamp). Which icon a state
// puts on the window is a plan that a program may replace; the stations'
// plan shows the connected icon at 1 and the not-connected icon at 2 and
// leaves it at 3 and 4.
#pragma once

#include <QFrame>
#include <QIcon>

#include <array>
#include <optional>

namespace vor::ui {

// One lamp: a filled circle.
class LampShape : public QWidget {
 public:
  explicit LampShape(const QString& name, QWidget* parent = nullptr);
  void setFillColor(const QColor& c);
  QColor fillColor() const { return fill_; }
  QSize sizeHint() const override { return {16, 16}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
};

class TrafficLights : public QFrame {
 public:
  explicit TrafficLights(QWidget* parent = nullptr);
  LampShape* GreenLite() const { return green_; }
  LampShape* YellowLite() const { return yellow_; }
  LampShape* RedLite() const { return red_; }
  // Only the lamps: state 1 to 4, anything else changes nothing.
  bool setLamps(int state);

 private:
  LampShape* green_;
  LampShape* yellow_;
  LampShape* red_;
};

// The window icon for each state 1 to 4; an empty entry leaves the icon.
struct IconPlan {
  std::array<std::optional<QIcon>, 5> icons;
  // 1: the connected icon, 2: the not-connected icon.
  static const IconPlan& stations();
};

// The connected, not-connected and pending icons of the suite's emulation
// windows.
QIcon connectedIcon();
QIcon notConnectedIcon();
QIcon pendingIcon();

// Sets lamps and icon; false (nothing changed) for a state outside 1 to 4.
// The window's property "trafficIcon" names the state whose icon it shows.
bool SetTrafficLights(int state, TrafficLights& lights, QWidget* window, const IconPlan& plan = IconPlan::stations());

}  // namespace vor::ui
