#pragma once
// Counts the paint events a widget receives, for tests and benchmarks that
// bound how often a window repaints.
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace vor::testsupport {

class PaintCount : public QObject {
 public:
  explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
  long paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace vor::testsupport
