// The connection lamps of the emulation windows: red, yellow and green in a
// row, lit by state: 1 connected (green), 2 error or not connected (red),
// 3 pending (yellow), 4 all dark. Any other state changes nothing. The
// programs whose own lamp rules differ map their states onto these.
#pragma once

#include <QColor>
#include <QWidget>

namespace vor::ui {

class StatusLamp : public QWidget {
 public:
  enum State { Connected = 1, Error = 2, Pending = 3, Dark = 4 };
  enum Lamp { Red, Yellow, Green };

  explicit StatusLamp(QWidget* parent = nullptr);

  // Returns false (and changes nothing) for a state outside 1 to 4.
  bool setState(int state);
  int state() const { return state_; }
  // The colour a lamp is drawn in now: lit RGB(255,0,0), RGB(255,255,0),
  // RGB(0,255,0); dark RGB(85,0,0), RGB(85,85,0), RGB(0,85,0).
  QColor lampColor(Lamp lamp) const { return colorFor(state_, lamp); }
  // The colour of a lamp in a state (1 to 4).
  static QColor colorFor(int state, Lamp lamp);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int state_ = Dark;
};

}  // namespace vor::ui
