// MessageZone, the executive frame's status bar: three panels (objects
// "Panel1" to "Panel3"), a picture that panel 1 can carry in front of its
// text ("Panel1Picture"), and panel clicks that report which panel was hit
// after the mouse press the bar recorded.
#pragma once

#include <QStatusBar>
#include <QString>

#include <functional>

#include "executive/ostran/frame_rules.h"

class QLabel;

namespace vor::ostran {

class MessageZone : public QStatusBar {
 public:
  explicit MessageZone(QWidget* parent = nullptr);

  QString panelText(int panel) const;
  void setPanelText(int panel, const QString& text);
  QLabel* panel(int panel) const;
  // Shows `picture` in front of panel 1's text (a null pixmap hides it).
  void setPanel1Picture(const QPixmap& picture);
  QLabel* panel1Picture() const { return picture_; }

  // The clicks, after the press was recorded: panel 1-3.
  std::function<void(int panel)> onPanelClick;
  StatusBarClicks clicks;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int panelAt(const QPoint& pos) const;

  QLabel* panels_[3] = {};
  QLabel* picture_ = nullptr;
};

}  // namespace vor::ostran
