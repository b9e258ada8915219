// The tab bar of the classic window's tab control: each tab as wide as its
// caption, the caption shown on two lines broken at a blank, so that the
// four tabs fit the control's width whole in the platform's font and no
// caption is cut short. The tabs keep their captions as given; only the
// way they are shown is this class's.
#pragma once

#include <QString>
#include <QTabBar>

namespace vor::pemblow {

class CaptionTabBar : public QTabBar {
 public:
  explicit CaptionTabBar(QWidget* parent = nullptr);
  // The caption of tab `index` as drawn: its words (runs of blanks count as
  // one) on two lines of about equal width; one word stays on one line.
  QString ShownText(int index) const;

 protected:
  QSize tabSizeHint(int index) const override;
  QSize minimumTabSizeHint(int index) const override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vor::pemblow
